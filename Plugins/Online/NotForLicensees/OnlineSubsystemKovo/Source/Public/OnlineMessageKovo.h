// The message service: the user's inbox and outbox on the backend.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineMessageInterface.h"
#include "BaseServiceKovo.h"

class FOnlineMessagesKovo : public IOnlineMessage, public FGameServiceKovo
{
public:
	explicit FOnlineMessagesKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineMessagesKovo() override = default;

	// IOnlineMessage
	virtual bool EnumerateMessages(int32 LocalUserNum) override;
	virtual bool GetCachedMessageHeaders(int32 LocalUserNum, TArray<TSharedRef<FOnlineMessageHeader>>& OutHeaders) override;
	virtual bool ClearMessageHeaders(int32 LocalUserNum) override;
	virtual bool ReadMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) override;
	virtual TSharedPtr<FOnlineMessage> GetCachedMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) override;
	virtual bool ClearMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) override;
	virtual bool ClearMessages(int32 LocalUserNum) override;
	virtual bool SendMessage(int32 LocalUserNum, const TArray<FUniqueNetIdRef>& RecipientIds, const FString& MessageType, const FOnlineMessagePayload& Payload) override;
	virtual bool DeleteMessage(int32 LocalUserNum, const FUniqueMessageId& MessageId) override;

protected:
	FString EnumerateMessagesUrl;
	FString ReadMessageUrl;
	FString SendMessageUrl;
	FString DeleteMessageUrl;
};

typedef TSharedPtr<FOnlineMessagesKovo, ESPMode::ThreadSafe> FOnlineMessagesKovoPtr;
