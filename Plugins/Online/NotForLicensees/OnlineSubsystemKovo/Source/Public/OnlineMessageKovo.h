// The message service: the user's inbox and outbox on the backend.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineMessageInterface.h"
#include "Serialization/JsonSerializerMacros.h"
#include "BaseServiceKovo.h"

/** One inbox header: {fromDravikId, fromName, messageId, messageType, timestamp}. */
class FOnlineMessageHeaderKovo : public FOnlineMessageHeader, public FJsonSerializable
{
public:
	FOnlineMessageHeaderKovo(const FString& FromId, const FString& InMessageId)
		: FOnlineMessageHeader(MakeShared<FStringNetId>(FromId), MakeShared<FStringNetId>(InMessageId))
	{
	}

	BEGIN_JSON_SERIALIZER
		SerializeIds(Serializer);
		JSON_SERIALIZE("messageType", Type);
		JSON_SERIALIZE("timestamp", TimeStamp);
	END_JSON_SERIALIZER

private:
	void SerializeIds(FJsonSerializerBase& Serializer);
};

/** One message read: {messageId, body} with the body's payload decoded. */
class FOnlineMessageKovo : public FOnlineMessage, public FJsonSerializable
{
public:
	explicit FOnlineMessageKovo(const FString& InMessageId) : FOnlineMessage(MakeShared<FStringNetId>(InMessageId)) {}

	BEGIN_JSON_SERIALIZER
		SerializeId(Serializer);
		JSON_SERIALIZE("body", Body);
	END_JSON_SERIALIZER

	/** The Base64 text of the payload as the backend sent it; empty once decoded. */
	FString Body;

private:
	void SerializeId(FJsonSerializerBase& Serializer);
};

/** The body of a send. */
struct FOnlineMessageSendKovo : public FJsonSerializable
{
	FString Type;
	TArray<FString> ToAccountIds;
	FString FromName;
	FString ValidUntil;
	FString PushMessage = TEXT("None");
	FString Body;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("type", Type);
		JSON_SERIALIZE("toAccountIds", ToAccountIds);
		JSON_SERIALIZE("fromName", FromName);
		JSON_SERIALIZE("validUntil", ValidUntil);
		JSON_SERIALIZE("pushMessage", PushMessage);
		JSON_SERIALIZE("body", Body);
	END_JSON_SERIALIZER
};

struct FMessageRequestKovo
{
	int32 LocalUserNum = 0;
	FStringNetId MessageId;
	/** The id text of the user who made the request: its answer is his alone. */
	FString UserId;
};

class FOnlineMessagesKovo
	: public IOnlineMessage
	, public FGameServiceKovo
	, public TSharedFromThis<FOnlineMessagesKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineMessagesKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineMessagesKovo() override = default;

	// IOnlineMessage
	virtual bool EnumerateMessages(int32 LocalUserNum) override;
	virtual bool GetCachedMessageHeaders(int32 LocalUserNum, TArray<TSharedRef<FOnlineMessageHeader>>& OutHeaders) override;
	virtual bool ClearMessageHeaders(int32 LocalUserNum) override { return false; }
	virtual bool ReadMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) override;
	virtual TSharedPtr<FOnlineMessage> GetCachedMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) override;
	virtual bool ClearMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) override { return false; }
	virtual bool ClearMessages(int32 LocalUserNum) override { return false; }
	virtual bool SendMessage(int32 LocalUserNum, const TArray<FUniqueNetIdRef>& RecipientIds, const FString& MessageType, const FOnlineMessagePayload& Payload) override;
	virtual bool DeleteMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) override;

protected:
	bool CanStartRequest(int32 LocalUserNum, FUniqueNetIdPtr& OutUserId, FString& OutError) const;
	/**
	 * Creates, records and queues one request; false (pending entry removed, error filled) when
	 * refused. ReadOffGameThread, when given, lets its answer be read into records on a worker.
	 */
	bool StartRequest(const TCHAR* Name, int32 LocalUserNum, const FString& MessageId, const FString& Template, const TCHAR* Verb, const FString& Body,
		void (FOnlineMessagesKovo::*Completion)(FHttpRequestPtr, FHttpResponsePtr, bool), FString& OutError,
		void (*ReadOffGameThread)(IHttpRequest& Request) = nullptr);
	/**
	 * Takes the pending entry; TrackRequest and ProcessConnectionStatus; logs the completion line.
	 * OutContent, when given, receives the body read as JSON. An answer that arrives when another
	 * account is logged in at the request's local user number is dropped (false).
	 */
	bool FinishRequest(const TCHAR* Name, ELogVerbosity::Type Verbosity, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
		FMessageRequestKovo& OutPending, FString& OutError, TSharedPtr<FJsonValue>* OutContent = nullptr);
	TSharedPtr<FOnlineMessageKovo> FindCachedMessage(int32 LocalUserNum, const FString& MessageId, bool bAdd);
	bool RemoveCachedMessageHeader(int32 LocalUserNum, const FString& MessageId);
	bool RemoveCachedMessage(int32 LocalUserNum, const FString& MessageId);
	FUniqueNetIdPtr GetUserId(int32 LocalUserNum) const;

	void EnumerateMessages_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void ReadMessage_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void SendMessage_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void DeleteMessage_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);

	FString EnumerateMessagesUrl;
	FString ReadMessageUrl;
	FString SendMessageUrl;
	FString DeleteMessageUrl;

	TMap<FString, TArray<TSharedRef<FOnlineMessageHeaderKovo>>> CachedHeaders;
	TMap<FString, TArray<TSharedRef<FOnlineMessageKovo>>> CachedMessages;
	TMap<FHttpRequestPtr, FMessageRequestKovo> PendingRequests;
};

typedef TSharedPtr<FOnlineMessagesKovo, ESPMode::ThreadSafe> FOnlineMessagesKovoPtr;
