// Messages: an inbox (list, read, delete) and an outbox (send) of typed messages with a payload.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineKeyValuePair.h"
#include "OnlineSubsystemTypes.h"

// Messages are named by ids of their own.
typedef FUniqueNetId FUniqueMessageId;

// The payload of a message: named values.
class FOnlineMessagePayload
{
public:
	void SetAttribute(const FString& AttrName, const FVariantData& AttrValue);
	// False, leaving OutAttrValue, when there is no such attribute.
	bool GetAttribute(const FString& AttrName, FVariantData& OutAttrValue) const;
	const TMap<FString, FVariantData>& GetAttributes() const { return KeyValData; }

	// Byte form, all numbers little-endian: a uint32 count, then per attribute its name (a uint32
	// byte count and UTF-8 bytes), its type byte and its value (Int32, UInt32, Float 4 bytes;
	// Int64, UInt64, Double 8 bytes; Bool 1 byte; String and Blob a uint32 byte count and the
	// bytes; Empty nothing).
	void ToBytes(TArray<uint8>& OutBytes) const;
	// Reads the byte form (remote data): every length is checked against what is left. False,
	// with the payload emptied, when the bytes are short, malformed or carry an unknown type.
	bool FromBytes(const TArray<uint8>& InBytes);

private:
	TMap<FString, FVariantData> KeyValData;
};

class FOnlineMessageHeader
{
public:
	FUniqueNetIdRef FromUserId;
	FString FromName;
	TSharedRef<const FUniqueMessageId> MessageId;
	// As the service sends it.
	FString TimeStamp;
	FString Type;

	FOnlineMessageHeader(const FUniqueNetIdRef& InFromUserId, const TSharedRef<const FUniqueMessageId>& InMessageId)
		: FromUserId(InFromUserId), MessageId(InMessageId)
	{
	}
	virtual ~FOnlineMessageHeader() = default;
};

class FOnlineMessage
{
public:
	TSharedRef<const FUniqueMessageId> MessageId;
	FOnlineMessagePayload Payload;

	explicit FOnlineMessage(const TSharedRef<const FUniqueMessageId>& InMessageId) : MessageId(InMessageId) {}
	virtual ~FOnlineMessage() = default;
};

// (local user, bWasSuccessful, error)
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnEnumerateMessagesComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FString& /*ErrorStr*/);
typedef FOnEnumerateMessagesComplete::FDelegate FOnEnumerateMessagesCompleteDelegate;
// (local user, bWasSuccessful, message id, error)
DECLARE_MULTICAST_DELEGATE_FourParams(FOnReadMessageComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueMessageId& /*MessageId*/, const FString& /*ErrorStr*/);
typedef FOnReadMessageComplete::FDelegate FOnReadMessageCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnSendMessageComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FString& /*ErrorStr*/);
typedef FOnSendMessageComplete::FDelegate FOnSendMessageCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnDeleteMessageComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueMessageId& /*MessageId*/, const FString& /*ErrorStr*/);
typedef FOnDeleteMessageComplete::FDelegate FOnDeleteMessageCompleteDelegate;

class IOnlineMessage
{
public:
	virtual ~IOnlineMessage() = default;

	virtual bool EnumerateMessages(int32 LocalUserNum) = 0;
	DEFINE_ONLINE_PLAYER_DELEGATE_TWO_PARAM(OnEnumerateMessagesComplete, bool, const FString&);
	virtual bool GetCachedMessageHeaders(int32 LocalUserNum, TArray<TSharedRef<FOnlineMessageHeader>>& OutHeaders) = 0;
	virtual bool ClearMessageHeaders(int32 LocalUserNum) = 0;

	virtual bool ReadMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) = 0;
	DEFINE_ONLINE_PLAYER_DELEGATE_THREE_PARAM(OnReadMessageComplete, bool, const FUniqueMessageId&, const FString&);
	virtual TSharedPtr<FOnlineMessage> GetCachedMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) = 0;
	virtual bool ClearMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) = 0;
	virtual bool ClearMessages(int32 LocalUserNum) = 0;

	virtual bool SendMessage(int32 LocalUserNum, const TArray<FUniqueNetIdRef>& RecipientIds, const FString& MessageType,
		const FOnlineMessagePayload& Payload) = 0;
	DEFINE_ONLINE_PLAYER_DELEGATE_TWO_PARAM(OnSendMessageComplete, bool, const FString&);

	virtual bool DeleteMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) = 0;
	DEFINE_ONLINE_PLAYER_DELEGATE_THREE_PARAM(OnDeleteMessageComplete, bool, const FUniqueMessageId&, const FString&);
};

typedef TSharedPtr<IOnlineMessage, ESPMode::ThreadSafe> IOnlineMessagePtr;
