// The STOMP client the game gets for a user (or a dedicated server): always "connected" towards
// the game, it holds subscriptions and sends while the backend connection is down, subscribes
// again after every reconnect, re-sends what was not confirmed, and reconnects by itself with a
// growing delay. Game subscriptions to one destination share one wire subscription.
#pragma once

#include "CoreMinimal.h"
#include "IStompClient.h"

enum class EDestinationState : int32
{
	Unsubscribed = 0,
	Subscribing = 1,
	Subscribed = 2,
};

DECLARE_MULTICAST_DELEGATE_OneParam(FStompDestinationMessage, const IStompMessage& /*Message*/);
DECLARE_MULTICAST_DELEGATE_TwoParams(FStompDestinationComplete, bool /*bSuccess*/, const FString& /*Error*/);

/** The shared state of one destination. */
struct FDestinationSubscription
{
	EDestinationState State = EDestinationState::Unsubscribed;
	FString WireSubscriptionId;
	FStompDestinationMessage OnMessage;
	FStompDestinationComplete OnComplete;
	/** The wrapped connection the subscription was sent on; answers of older ones are stale. */
	uint64 Generation = 0;
};

/** One game subscription. */
struct FSubscriber
{
	FString Destination;
	FString SubscriptionId;
	FDelegateHandle MessageHandle;
	FDelegateHandle CompleteHandle;
};

/** One send not yet confirmed. */
struct FPendingSend
{
	FString Destination;
	/** 0 queued, 1 handed to the wrapped client. */
	int32 State = 0;
	TArray<uint8> Body;
	FStompHeader Header;
	FStompRequestCompleted Completion;
	/** The wrapped connection it was handed to; answers of older ones are stale. */
	uint64 Generation = 0;
};

class FOnlineStompClientKovo : public IStompClient
{
public:
	FOnlineStompClientKovo() = default;
	/** The wrapped client is released, not disconnected. */
	virtual ~FOnlineStompClientKovo() override;

	// IStompClient: Connect and Disconnect do nothing; the manager decides about the connection.
	virtual void Connect(const FStompHeader& /*Header*/ = FStompHeader()) override {}
	virtual void Disconnect(const FStompHeader& /*Header*/ = FStompHeader()) override {}
	virtual bool IsConnected() override { return true; }
	virtual FString Subscribe(const FString& Destination, const FStompSubscriptionEvent& EventCallback,
		const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) override;
	virtual void Unsubscribe(const FString& Subscription, const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) override;
	virtual void Emit(const FString& Destination, const TArray<uint8>& Body, const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) override;
	virtual void Emit(const FString& Destination, const FString& Body, const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) override;
	virtual void Send(const FString& Destination, const TArray<uint8>& Body, const FStompHeader& Header,
		const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) override;
	virtual void Send(const FString& Destination, const FString& Body, const FStompHeader& Header,
		const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) override;
	virtual FStompClientConnectedEvent& OnConnected() override { return ConnectedEvent; }
	virtual FStompClientConnectionErrorEvent& OnConnectionError() override { return ConnectionErrorEvent; }
	virtual FStompClientErrorEvent& OnError() override { return ErrorEvent; }
	virtual FStompClientClosedEvent& OnClosed() override { return ClosedEvent; }

	/** Takes the endpoint and credentials and connects; a new URL ends the current connection first. */
	void ConnectWithCredentials(const FString& InUrl, const FString& InLogin, const FString& InPasscode);
	/** Ends the connection, or the attempt or reconnect in progress; no reconnect follows. */
	void DisconnectWrapped();

	/**
	 * Where each connection attempt takes the current passcode (a token is refreshed without a
	 * login change); an empty answer keeps the last passcode given.
	 */
	void SetPasscodeSource(TFunction<FString()> InSource) { PasscodeSource = MoveTemp(InSource); }

	const FString& GetUrl() const { return Url; }
	const FString& GetLogin() const { return Login; }
	float GetReconnectDelay() const { return ReconnectDelay; }
	bool HasWrappedClient() const { return WrappedClient.IsValid(); }
	bool IsReconnectPending() const { return ReconnectHandle.IsValid(); }

private:
	TSharedPtr<FOnlineStompClientKovo> SharedThis();
	TSharedPtr<FDestinationSubscription> FindDestination(const FString& Destination) const;
	void RemoveDestination(const TSharedPtr<FDestinationSubscription>& Record);
	bool IsWrappedConnected() const;

	void ConnectWrapped();
	void HandleConnected(const FString& ProtocolVersion, const FString& InSessionId, const FString& ServerString);
	void HandleConnectionError(const FString& Error);
	void HandleClosed(const FString& Reason);
	void ScheduleReconnect();
	void ReleaseWrapped();
	void SubscribePendingDestinations();
	void HandleSubscriptionComplete(bool bSuccess, const FString& Error, TSharedPtr<FDestinationSubscription> Record, uint64 InGeneration);
	void HandleSubscriptionMessage(const IStompMessage& Message, TSharedPtr<FDestinationSubscription> Record, uint64 InGeneration);
	void FlushPendingSends();
	void HandleSendComplete(bool bSuccess, const FString& Error, TSharedPtr<FPendingSend> Record, uint64 InGeneration);
	static void CompleteLater(const FStompRequestCompleted& Completion, bool bSuccess, const FString& Error);

	FStompClientConnectedEvent ConnectedEvent;
	FStompClientConnectionErrorEvent ConnectionErrorEvent;
	FStompClientErrorEvent ErrorEvent;
	FStompClientClosedEvent ClosedEvent;
	uint64 SubscriptionCounter = 0;
	FString SessionId = TEXT("nil");
	float ReconnectDelay = 5.0f;
	FString Login;
	FString Passcode;
	TFunction<FString()> PasscodeSource;
	FString Url;
	TSharedPtr<IStompClient> WrappedClient;
	/** Destination names compare exactly: brokers treat them case-sensitively. In call order. */
	TArray<TPair<FString, TSharedPtr<FDestinationSubscription>>> Destinations;
	TMap<FString, TSharedPtr<FSubscriber>> Subscribers;
	TArray<TSharedPtr<FPendingSend>> PendingSends;
	bool bServerSendsReceipts = false;
	/** Counts wrapped clients made; tells current answers from those of a connection gone. */
	uint64 Generation = 0;
	FDelegateHandle ReconnectHandle;
};
