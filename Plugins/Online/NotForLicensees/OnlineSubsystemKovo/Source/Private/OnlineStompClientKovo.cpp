/*
 * Keeps a STOMP connection alive over replaceable wrapped clients, so that callers can subscribe
 * and send at any time, connected or not. Subscriptions to one destination share a single record
 * and a single broker subscription, and sends wait in a queue until they are answered. Connecting
 * flushes the queue and subscribes the waiting destinations; a close marks both as not sent and
 * schedules a reconnect with a growing delay. Each wrapped client gets a new generation number,
 * which the callbacks carry so that answers from an earlier connection can be told apart.
 */
#include "OnlineStompClientKovo.h"

#include "OnlineSubsystemKovoLog.h"
#include "StompModule.h"

namespace
{
// The wait doubles from the first value up to the second: 5, 10, 20, 40, 60, 60 seconds. A
// successful connection or new credentials start it again at 5.
const float InitialReconnectDelay = 5.0f;
const float MaxReconnectDelay = 60.0f;
} // namespace

FOnlineStompClientKovo::~FOnlineStompClientKovo()
{
	if (ReconnectHandle.IsValid())
	{
		FTicker::GetCoreTicker().RemoveTicker(ReconnectHandle);
	}
}

// Needs the object to be owned by a shared pointer already, so it cannot be used from the
// constructor or destructor.
TSharedPtr<FOnlineStompClientKovo> FOnlineStompClientKovo::SharedThis()
{
	return StaticCastSharedRef<FOnlineStompClientKovo>(AsShared());
}

TSharedPtr<FDestinationSubscription> FOnlineStompClientKovo::FindDestination(const FString& Destination) const
{
	for (const TPair<FString, TSharedPtr<FDestinationSubscription>>& Entry : Destinations)
	{
		// Case matters in a destination, while the == of FString ignores it: "/topic/A" and
		// "/topic/a" must get separate records.
		if (Entry.Key.Equals(Destination, ESearchCase::CaseSensitive))
		{
			return Entry.Value;
		}
	}
	return nullptr;
}

void FOnlineStompClientKovo::RemoveDestination(const TSharedPtr<FDestinationSubscription>& Record)
{
	// Matches the record itself, not the destination name, so a newer record for the same
	// destination stays.
	Destinations.RemoveAll([&Record](const TPair<FString, TSharedPtr<FDestinationSubscription>>& Entry) { return Entry.Value == Record; });
}

bool FOnlineStompClientKovo::IsWrappedConnected() const
{
	return WrappedClient.IsValid() && WrappedClient->IsConnected();
}

// Runs the completion from a later tick, once, so that a caller has its return value, such as a
// subscription id, before its callback fires.
void FOnlineStompClientKovo::CompleteLater(const FStompRequestCompleted& Completion, bool bSuccess, const FString& Error)
{
	FTicker::GetCoreTicker().AddTicker(TEXT("StompCompleteLater"), 0.0f, [Completion, bSuccess, Error](float)
	{
		Completion.ExecuteIfBound(bSuccess, Error);
		return false;
	});
}

// ---------------------------------------------------------------------------------------------
// Connection

void FOnlineStompClientKovo::ConnectWithCredentials(const FString& InUrl, const FString& InLogin, const FString& InPasscode)
{
	// Only a different URL drops the current client. With the same one ConnectWrapped keeps an
	// existing client, and the new login and passcode serve the next connect.
	if (!InUrl.Equals(Url, ESearchCase::IgnoreCase))
	{
		DisconnectWrapped();
	}
	Url = InUrl;
	Login = InLogin;
	Passcode = InPasscode;
	ReconnectDelay = InitialReconnectDelay;
	ConnectWrapped();
}

void FOnlineStompClientKovo::ConnectWrapped()
{
	// A client exists while connecting as well as once connected, so a second call does not open a
	// parallel connection.
	if (WrappedClient.IsValid())
	{
		return;
	}
	// Connecting now replaces a reconnect that is still waiting.
	if (ReconnectHandle.IsValid())
	{
		FTicker::GetCoreTicker().RemoveTicker(ReconnectHandle);
		ReconnectHandle.Reset();
	}
	FStompModule* Module = FModuleManager::LoadModulePtr<FStompModule>(TEXT("Stomp"));
	if (!Module)
	{
		KOVO_LOG(Error, TEXT("STOMP: the Stomp module cannot be loaded; no connection to %s"), *Url);
		return;
	}
	WrappedClient = Module->CreateClient(Url);
	// Marks everything sent from here on as belonging to this client; answers carrying a lower
	// number are then recognised as stale.
	++Generation;
	const TSharedPtr<FOnlineStompClientKovo> Self = SharedThis();
	WrappedClient->OnConnected().AddSP(Self, &FOnlineStompClientKovo::HandleConnected);
	WrappedClient->OnConnectionError().AddSP(Self, &FOnlineStompClientKovo::HandleConnectionError);
	WrappedClient->OnClosed().AddSP(Self, &FOnlineStompClientKovo::HandleClosed);

	// Asked on every connect, reconnects included, since the stored passcode may have been
	// replaced in the meantime. An empty answer keeps the last one.
	if (PasscodeSource)
	{
		FString Current = PasscodeSource();
		if (!Current.IsEmpty())
		{
			Passcode = MoveTemp(Current);
		}
	}
	// Unknown for a new connection until a subscription is confirmed; until then Unsubscribe does
	// not wait for the broker's answer.
	bServerSendsReceipts = false;
	FStompHeader Header;
	Header.Add(TEXT("login"), Login);
	Header.Add(TEXT("passcode"), Passcode);
	KOVO_LOG(Verbose, TEXT("STOMP: connecting to %s as %s"), *Url, *Login);
	WrappedClient->Connect(Header);
}

void FOnlineStompClientKovo::HandleConnected(const FString& ProtocolVersion, const FString& InSessionId, const FString& ServerString)
{
	ReconnectDelay = InitialReconnectDelay;
	// Without an id from the server the previous one stays, as Subscribe builds its ids from it.
	if (!InSessionId.IsEmpty())
	{
		SessionId = InSessionId;
	}
	KOVO_LOG(Log, TEXT("STOMP: connected to %s (version %s, session %s)"), *Url, *ProtocolVersion, *SessionId);
	ConnectedEvent.Broadcast(ProtocolVersion, SessionId, ServerString);
	// A handler may have disconnected meanwhile.
	if (IsWrappedConnected())
	{
		FlushPendingSends();
		SubscribePendingDestinations();
	}
}

// Leaves queued sends and destinations alone: they go out only on an established connection, so
// they are still marked as waiting.
void FOnlineStompClientKovo::HandleConnectionError(const FString& Error)
{
	KOVO_LOG(Warning, TEXT("STOMP: cannot connect to %s: %s"), *Url, *Error);
	ConnectionErrorEvent.Broadcast(Error);
	ReleaseWrapped();
	ScheduleReconnect();
}

void FOnlineStompClientKovo::HandleClosed(const FString& Reason)
{
	KOVO_LOG(Log, TEXT("STOMP: connection to %s closed: %s"), *Url, *Reason);
	ClosedEvent.Broadcast(Reason);
	// Unanswered sends stay queued and go out again on the next connection. One that the broker
	// had received before the close is therefore sent twice.
	for (const TSharedPtr<FPendingSend>& Send : PendingSends)
	{
		Send->State = 0;
	}
	for (const TPair<FString, TSharedPtr<FDestinationSubscription>>& Entry : Destinations)
	{
		Entry.Value->State = EDestinationState::Unsubscribed;
	}
	ReleaseWrapped();
	ScheduleReconnect();
}

// Unbinds the handlers before dropping the client, so that events it still raises while others
// hold it do not reach this object.
void FOnlineStompClientKovo::ReleaseWrapped()
{
	if (WrappedClient.IsValid())
	{
		WrappedClient->OnConnected().RemoveAll(this);
		WrappedClient->OnConnectionError().RemoveAll(this);
		WrappedClient->OnClosed().RemoveAll(this);
		WrappedClient.Reset();
	}
}

void FOnlineStompClientKovo::ScheduleReconnect()
{
	if (ReconnectHandle.IsValid())
	{
		FTicker::GetCoreTicker().RemoveTicker(ReconnectHandle);
	}
	// The ticker holds a weak pointer, so a waiting reconnect does not keep this object alive.
	const TWeakPtr<FOnlineStompClientKovo> WeakSelf = SharedThis();
	ReconnectHandle = FTicker::GetCoreTicker().AddTicker(TEXT("StompReconnect"), ReconnectDelay, [WeakSelf](float)
	{
		if (const TSharedPtr<FOnlineStompClientKovo> Self = WeakSelf.Pin())
		{
			// Cleared first, or ConnectWrapped would take this for a reconnect still waiting and
			// remove the ticker that is just running.
			Self->ReconnectHandle.Reset();
			Self->ConnectWrapped();
		}
		return false;
	});
	KOVO_LOG(Verbose, TEXT("STOMP: reconnecting to %s in %.0f s"), *Url, ReconnectDelay);
	// Doubled after use, so the new value applies to the next failure.
	ReconnectDelay = FMath::Min(ReconnectDelay * 2.0f, MaxReconnectDelay);
}

void FOnlineStompClientKovo::DisconnectWrapped()
{
	// A logout must also stop an attempt in progress and a waiting reconnect: neither may go on
	// with the logged-out user's token.
	if (ReconnectHandle.IsValid())
	{
		FTicker::GetCoreTicker().RemoveTicker(ReconnectHandle);
		ReconnectHandle.Reset();
	}
	if (!WrappedClient.IsValid())
	{
		return;
	}
	// Held locally because ReleaseWrapped drops the member. Releasing before Disconnect keeps the
	// resulting close event from reaching HandleClosed, which would schedule a reconnect.
	const TSharedPtr<IStompClient> Client = WrappedClient;
	ReleaseWrapped();
	Client->Disconnect(FStompHeader());
	for (const TPair<FString, TSharedPtr<FDestinationSubscription>>& Entry : Destinations)
	{
		Entry.Value->State = EDestinationState::Unsubscribed;
	}
	// What the closed connection had not confirmed goes out again on the next one.
	for (const TSharedPtr<FPendingSend>& Send : PendingSends)
	{
		Send->State = 0;
	}
	KOVO_LOG(Verbose, TEXT("STOMP: disconnected from %s"), *Url);
}

// ---------------------------------------------------------------------------------------------
// Subscriptions

FString FOnlineStompClientKovo::Subscribe(const FString& Destination, const FStompSubscriptionEvent& EventCallback,
	const FStompRequestCompleted& CompletionCallback)
{
	TSharedPtr<FSubscriber> Subscriber = MakeShared<FSubscriber>();
	Subscriber->Destination = Destination;
	// The caller's own handle, distinct from the id used on the wire: counter 7 and session "abc"
	// give "kovo-7-abc". The counter keeps several subscribers of one destination apart.
	Subscriber->SubscriptionId = FString::Printf(TEXT("kovo-%llu-%s"), static_cast<unsigned long long>(SubscriptionCounter), *SessionId);
	++SubscriptionCounter;

	TSharedPtr<FDestinationSubscription> Record = FindDestination(Destination);
	if (!Record.IsValid())
	{
		Record = MakeShared<FDestinationSubscription>();
		Destinations.Add(TPair<FString, TSharedPtr<FDestinationSubscription>>(Destination, Record));
		if (IsWrappedConnected())
		{
			SubscribePendingDestinations();
		}
	}

	if (CompletionCallback.IsBound())
	{
		// Read after the subscribe attempt above. A destination the broker has already confirmed
		// has no answer left to wait for, so success is reported on a later tick.
		if (Record->State != EDestinationState::Subscribed)
		{
			Subscriber->CompleteHandle = Record->OnComplete.Add(CompletionCallback);
		}
		else
		{
			CompleteLater(CompletionCallback, true, FString());
		}
	}
	Subscriber->MessageHandle = Record->OnMessage.Add(EventCallback);
	Subscribers.Add(Subscriber->SubscriptionId, Subscriber);
	return Subscriber->SubscriptionId;
}

void FOnlineStompClientKovo::SubscribePendingDestinations()
{
	if (!IsWrappedConnected())
	{
		return;
	}
	const TSharedPtr<FOnlineStompClientKovo> Self = SharedThis();
	// Walk a copy: a completion may change the list.
	const TArray<TPair<FString, TSharedPtr<FDestinationSubscription>>> Current = Destinations;
	for (const TPair<FString, TSharedPtr<FDestinationSubscription>>& Entry : Current)
	{
		const TSharedPtr<FDestinationSubscription>& Record = Entry.Value;
		if (Record->State != EDestinationState::Unsubscribed || !WrappedClient.IsValid())
		{
			continue;
		}
		// State and generation are set before the call, because HandleSubscriptionComplete ignores
		// an answer that does not match both.
		Record->State = EDestinationState::Subscribing;
		Record->Generation = Generation;
		Record->WireSubscriptionId = WrappedClient->Subscribe(Entry.Key,
			FStompSubscriptionEvent::CreateSP(Self, &FOnlineStompClientKovo::HandleSubscriptionMessage, Record, Generation),
			FStompRequestCompleted::CreateSP(Self, &FOnlineStompClientKovo::HandleSubscriptionComplete, Record, Generation));
	}
}

void FOnlineStompClientKovo::HandleSubscriptionComplete(bool bSuccess, const FString& Error, TSharedPtr<FDestinationSubscription> Record, uint64 InGeneration)
{
	// The answer of a connection that has since been closed; the destination went out again.
	if (InGeneration != Record->Generation || Record->State != EDestinationState::Subscribing)
	{
		return;
	}
	// Copied and cleared before the broadcast, so each waiter is told once and a callback may
	// subscribe or unsubscribe without changing the list being walked.
	const FStompDestinationComplete Waiting = Record->OnComplete;
	if (!bSuccess)
	{
		KOVO_LOG(Warning, TEXT("STOMP: subscription failed: %s"), *Error);
		// With the record gone, a later Subscribe to this destination makes a new one and asks the
		// broker again.
		RemoveDestination(Record);
		Record->OnComplete.Clear();
		Waiting.Broadcast(false, Error);
		return;
	}
	bServerSendsReceipts = true;
	Record->State = EDestinationState::Subscribed;
	Record->OnComplete.Clear();
	Waiting.Broadcast(true, FString());
}

void FOnlineStompClientKovo::HandleSubscriptionMessage(const IStompMessage& Message, TSharedPtr<FDestinationSubscription> Record, uint64 InGeneration)
{
	if (InGeneration != Record->Generation)
	{
		return;
	}
	if (Record->State != EDestinationState::Subscribed)
	{
		// The first message confirms a subscription whose receipt has not come.
		HandleSubscriptionComplete(true, FString(), Record, InGeneration);
		// The call above set this as if a receipt had come, but only a message did. Left true,
		// Unsubscribe would wait for a receipt that may not arrive.
		bServerSendsReceipts = false;
	}
	Record->OnMessage.Broadcast(Message);
}

void FOnlineStompClientKovo::Unsubscribe(const FString& Subscription, const FStompRequestCompleted& CompletionCallback)
{
	TSharedPtr<FSubscriber> Subscriber;
	if (const TSharedPtr<FSubscriber>* Found = Subscribers.Find(Subscription))
	{
		Subscriber = *Found;
	}
	if (!Subscriber.IsValid())
	{
		CompleteLater(CompletionCallback, false, TEXT("Invalid subscription"));
		return;
	}
	Subscribers.Remove(Subscription);

	const TSharedPtr<FDestinationSubscription> Record = FindDestination(Subscriber->Destination);
	// The record is already gone, for instance after a failed subscription, so there is nothing to
	// undo at the broker and this counts as success.
	if (!Record.IsValid())
	{
		CompleteLater(CompletionCallback, true, FString());
		return;
	}
	Record->OnMessage.Remove(Subscriber->MessageHandle);
	// Other subscribers still listen here, so the broker subscription stays and only this one's
	// callbacks are removed.
	if (Record->OnMessage.IsBound())
	{
		Record->OnComplete.Remove(Subscriber->CompleteHandle);
		CompleteLater(CompletionCallback, true, FString());
		return;
	}

	// The last subscriber has left. The record goes before the waiters are told, so a callback
	// that subscribes again gets a fresh one.
	RemoveDestination(Record);
	const FStompDestinationComplete Waiting = Record->OnComplete;
	Record->OnComplete.Clear();
	Waiting.Broadcast(false, TEXT("All subscribers were gone before subscription was established"));

	// A subscription the broker has not confirmed yet is on the wire as well: left there, each
	// subscribe-and-leave would add one more.
	const EDestinationState WasState = Record->State;
	// Also makes HandleSubscriptionComplete ignore a confirmation that arrives after this point.
	Record->State = EDestinationState::Unsubscribed;
	if (WasState != EDestinationState::Unsubscribed && IsWrappedConnected())
	{
		// Only a broker known to send receipts is trusted to answer; otherwise the request goes
		// out without a callback and success is reported on a later tick.
		if (WasState == EDestinationState::Subscribed && bServerSendsReceipts)
		{
			WrappedClient->Unsubscribe(Record->WireSubscriptionId, CompletionCallback);
		}
		else
		{
			WrappedClient->Unsubscribe(Record->WireSubscriptionId, FStompRequestCompleted());
			CompleteLater(CompletionCallback, true, FString());
		}
		return;
	}
	CompleteLater(CompletionCallback, true, FString());
}

// ---------------------------------------------------------------------------------------------
// Sends

void FOnlineStompClientKovo::Emit(const FString& Destination, const TArray<uint8>& Body, const FStompRequestCompleted& CompletionCallback)
{
	Send(Destination, Body, FStompHeader(), CompletionCallback);
}

void FOnlineStompClientKovo::Emit(const FString& Destination, const FString& Body, const FStompRequestCompleted& CompletionCallback)
{
	Send(Destination, Body, FStompHeader(), CompletionCallback);
}

void FOnlineStompClientKovo::Send(const FString& Destination, const FString& Body, const FStompHeader& Header, const FStompRequestCompleted& CompletionCallback)
{
	const std::string Bytes = Body.ToUtf8();
	TArray<uint8> Data;
	// The length is counted in UTF-8 bytes, not characters: "é" adds two.
	Data.Append(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
	Send(Destination, Data, Header, CompletionCallback);
}

void FOnlineStompClientKovo::Send(const FString& Destination, const TArray<uint8>& Body, const FStompHeader& Header, const FStompRequestCompleted& CompletionCallback)
{
	TSharedPtr<FPendingSend> Pending = MakeShared<FPendingSend>();
	Pending->Destination = Destination;
	Pending->Body = Body;
	Pending->Header = Header;
	Pending->Completion = CompletionCallback;
	// Queued even when connected, since the entry must outlive the call until HandleSendComplete
	// removes it. State 0 means waiting, 1 handed to the wrapped client.
	PendingSends.Add(Pending);
	if (IsWrappedConnected())
	{
		FlushPendingSends();
	}
}

void FOnlineStompClientKovo::FlushPendingSends()
{
	if (!ensure(WrappedClient.IsValid() && WrappedClient->IsConnected()))
	{
		return;
	}
	const TSharedPtr<FOnlineStompClientKovo> Self = SharedThis();
	// Walks a copy, as a completion may add or remove sends. The client is checked again for each
	// entry because a callback may also disconnect.
	const TArray<TSharedPtr<FPendingSend>> Current = PendingSends;
	for (const TSharedPtr<FPendingSend>& Pending : Current)
	{
		if (Pending->State != 0 || !WrappedClient.IsValid())
		{
			continue;
		}
		Pending->State = 1;
		Pending->Generation = Generation;
		WrappedClient->Send(Pending->Destination, Pending->Body, Pending->Header,
			FStompRequestCompleted::CreateSP(Self, &FOnlineStompClientKovo::HandleSendComplete, Pending, Generation));
	}
}

void FOnlineStompClientKovo::HandleSendComplete(bool bSuccess, const FString& Error, TSharedPtr<FPendingSend> Record, uint64 InGeneration)
{
	// A send put back in the queue by a close goes out again; the old connection's answer is stale.
	if (Record->State != 1 || Record->Generation != InGeneration)
	{
		return;
	}
	// Removed on failure too: an answered send is not retried, and the caller learns the result
	// from its completion.
	PendingSends.Remove(Record);
	Record->Completion.ExecuteIfBound(bSuccess, Error);
}
