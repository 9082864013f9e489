// The STOMP client wrapper over a scripted stand-in of the engine's Stomp module.
#include <gtest/gtest.h>

#include "EnginePump.h"
#include "ManualClock.h"
#include "OnlineStompClientKovo.h"
#include "OnlineStompConnectionManagerKovo.h"
#include "StompModule.h"

using namespace KovoTesting;

namespace
{
// Records each call the wrapper makes on the wire and does nothing by itself: a test plays the
// broker by calling AcceptConnect or Close, broadcasting an event, or executing a stored delegate.
// State belongs to one connection, so an instance that replaces another starts with empty lists.
class FFakeStompClient : public IStompClient
{
public:
	// Keeps both delegates of a subscription, so that a test can deliver a message through Event
	// or a receipt through Completion in the order it chooses.
	struct FSubscribeCall
	{
		FString Destination;
		FString Id;
		FStompSubscriptionEvent Event;
		FStompRequestCompleted Completion;
	};
	struct FSendCall
	{
		FString Destination;
		FString Body;
		FStompRequestCompleted Completion;
	};

	explicit FFakeStompClient(const FString& InUrl) : Url(InUrl) {}

	virtual void Connect(const FStompHeader& Header) override
	{
		++Connects;
		ConnectHeader = Header;
	}
	virtual void Disconnect(const FStompHeader&) override
	{
		// No closed event is broadcast here; a test that needs one calls Close.
		++Disconnects;
		bConnected = false;
	}
	virtual bool IsConnected() override { return bConnected; }
	virtual FString Subscribe(const FString& Destination, const FStompSubscriptionEvent& Event, const FStompRequestCompleted& Completion) override
	{
		// Numbering restarts for each instance: the first subscription of any connection is
		// wire-0, the fourth wire-3.
		const FString Id = FString::Printf(TEXT("wire-%d"), NextId++);
		SubscribeCalls.Add(FSubscribeCall{Destination, Id, Event, Completion});
		return Id;
	}
	virtual void Unsubscribe(const FString& Id, const FStompRequestCompleted& Completion) override
	{
		UnsubscribeCalls.Add(Id);
		UnsubscribeCompletions.Add(Completion);
	}
	// Both Emit overloads end in the byte array Send, so SendCalls holds everything sent,
	// whichever of the four entry points was used.
	virtual void Emit(const FString& D, const TArray<uint8>& B, const FStompRequestCompleted& C) override { Send(D, B, FStompHeader(), C); }
	virtual void Emit(const FString& D, const FString& B, const FStompRequestCompleted& C) override { Send(D, B, FStompHeader(), C); }
	virtual void Send(const FString& D, const TArray<uint8>& B, const FStompHeader&, const FStompRequestCompleted& C) override
	{
		// The length is passed explicitly because a byte array carries no terminator.
		SendCalls.Add(FSendCall{D, FString::FromUtf8(reinterpret_cast<const char*>(B.GetData()), B.Num()), C});
	}
	virtual void Send(const FString& D, const FString& B, const FStompHeader& H, const FStompRequestCompleted& C) override
	{
		const std::string Bytes = B.ToUtf8();
		TArray<uint8> Data;
		Data.Append(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
		Send(D, Data, H, C);
	}
	virtual FStompClientConnectedEvent& OnConnected() override { return Connected; }
	virtual FStompClientConnectionErrorEvent& OnConnectionError() override { return ConnectionError; }
	virtual FStompClientErrorEvent& OnError() override { return Error; }
	virtual FStompClientClosedEvent& OnClosed() override { return Closed; }

	void AcceptConnect(const FString& Session = TEXT("s1"))
	{
		// Set before the broadcast, so that a handler asking IsConnected during the event already
		// sees the new state. Close keeps the same order.
		bConnected = true;
		Connected.Broadcast(TEXT("1.2"), Session, TEXT("Fake"));
	}
	void Close()
	{
		bConnected = false;
		Closed.Broadcast(TEXT("gone"));
	}

	FString Url;
	bool bConnected = false;
	int32 Connects = 0;
	int32 Disconnects = 0;
	int32 NextId = 0;
	FStompHeader ConnectHeader;
	TArray<FSubscribeCall> SubscribeCalls;
	TArray<FString> UnsubscribeCalls;
	TArray<FStompRequestCompleted> UnsubscribeCompletions;
	TArray<FSendCall> SendCalls;
	FStompClientConnectedEvent Connected;
	FStompClientConnectionErrorEvent ConnectionError;
	FStompClientErrorEvent Error;
	FStompClientClosedEvent Closed;
};

// Holds a shared reference to every client the fake module made, in order of creation. A test can
// therefore still inspect a connection that the wrapper has already dropped.
TArray<TSharedRef<FFakeStompClient>>& MadeClients()
{
	static TArray<TSharedRef<FFakeStompClient>> Clients;
	return Clients;
}

// Replaces the engine's module under the same name, so that the wrapper gets recorded fakes
// instead of sockets.
class FFakeStompModule : public FStompModule
{
public:
	virtual void StartupModule() override {}
	virtual void ShutdownModule() override {}
	virtual TSharedRef<IStompClient> CreateClient(const FString& Url) override
	{
		TSharedRef<FFakeStompClient> Client = MakeShared<FFakeStompClient>(Url);
		MadeClients().Add(Client);
		return Client;
	}
};

struct FResultData
{
	int32 Calls = 0;
	bool bSuccess = false;
	FString Error;
};

// Shared with its callback, so that a completion left over by a failed test hits no dead stack.
struct FResult
{
	TSharedRef<FResultData> Data = MakeShared<FResultData>();
	// The references bind to the heap object of Data, so Data has to stay declared first: members
	// are initialized in order of declaration.
	int32& Calls = Data->Calls;
	bool& bSuccess = Data->bSuccess;
	FString& Error = Data->Error;
	FStompRequestCompleted Make()
	{
		// Captures the shared reference by value, not this. Calls counts every execution, which
		// lets a test tell a completion that ran twice from one that ran once.
		return FStompRequestCompleted::CreateLambda([Data = Data](bool bInSuccess, const FString& InError)
		{
			++Data->Calls;
			Data->bSuccess = bInSuccess;
			Data->Error = InError;
		});
	}
};

class StompClientKovoTest : public FManualClockTest
{
protected:
	void SetUp() override
	{
		// An instance already loaded has to go first, and the fake must be registered before a
		// test connects, because the wire client comes from the module found under this name.
		FModuleManager::Get().UnloadModule(TEXT("Stomp"));
		FModuleManager::Get().RegisterStaticModule(TEXT("Stomp"), [] { return new FFakeStompModule(); });
		MadeClients().Reset();
		Client = MakeShared<FOnlineStompClientKovo>();
	}
	void TearDown() override
	{
		// The wrapper and the recorded clients are released first, and two frames let deferred
		// work run out while the fake module is still loaded. After that the real module is
		// registered again for tests that follow in this process.
		Client.Reset();
		MadeClients().Reset();
		PumpFrames(2);
		FModuleManager::Get().UnloadModule(TEXT("Stomp"));
		FModuleManager::Get().RegisterStaticModule(TEXT("Stomp"), [] { return new FStompModule(); });
	}

	// Without an index this is the newest connection, so its meaning shifts each time the wrapper
	// connects again; keep a reference to go on talking to an older one. At least one client must
	// have been made.
	FFakeStompClient& Wire(int32 Index = -1) { return *MadeClients()[Index < 0 ? MadeClients().Num() - 1 : Index]; }

	void ConnectAndAccept(const FString& Session = TEXT("s1"))
	{
		Client->ConnectWithCredentials(TEXT("ws://127.0.0.1:1/ws"), TEXT("acc"), TEXT("tok"));
		Wire().AcceptConnect(Session);
	}

	static FStompSubscriptionEvent Counter(int32& Count)
	{
		// Count is captured by reference, unlike the data of FResult: no message may be delivered
		// once the caller's integer is out of scope.
		return FStompSubscriptionEvent::CreateLambda([&Count](const IStompMessage&) { ++Count; });
	}

	TSharedPtr<FOnlineStompClientKovo> Client;
};

// A minimal message with a fixed destination and id, matching a connection's first subscription
// when that is to /topic/a.
class FTextMessage : public IStompMessage
{
public:
	virtual FString GetDestination() const override { return TEXT("/topic/a"); }
	virtual FString GetSubscriptionId() const override { return TEXT("wire-0"); }
	virtual const FStompMessageHeader& GetHeader() const override { return Header; }
	virtual const TArray<uint8>& GetRawBody() const override { return Body; }
	virtual FString GetBodyAsString() const override { return FString(); }
	FStompMessageHeader Header;
	TArray<uint8> Body;
};
} // namespace

TEST_F(StompClientKovoTest, SendsMadeBeforeAnyConnectionGoOutInOrderOnceConnected)
{
	// The wrapper answers true with no wire client at all, since it queues what it is given.
	EXPECT_TRUE(Client->IsConnected());
	Client->Emit(TEXT("/queue/a"), FString(TEXT("one")));
	Client->ConnectWithCredentials(TEXT("ws://127.0.0.1:1/ws"), TEXT("acc"), TEXT("tok"));
	EXPECT_EQ(*Wire().ConnectHeader.Find(TEXT("login")), TEXT("acc"));
	EXPECT_EQ(*Wire().ConnectHeader.Find(TEXT("passcode")), TEXT("tok"));
	Client->Emit(TEXT("/queue/a"), FString(TEXT("two")));
	// The connection was requested but not yet accepted, so both sends have to be held back.
	EXPECT_TRUE(Wire().SendCalls.IsEmpty());
	Wire().AcceptConnect();
	Client->Emit(TEXT("/queue/a"), FString(TEXT("three")));
	ASSERT_EQ(Wire().SendCalls.Num(), 3);
	EXPECT_EQ(Wire().SendCalls[0].Body, TEXT("one"));
	EXPECT_EQ(Wire().SendCalls[1].Body, TEXT("two"));
	EXPECT_EQ(Wire().SendCalls[2].Body, TEXT("three"));
}

TEST_F(StompClientKovoTest, SubscribersOfOneDestinationShareOneWireSubscriptionNamesCompareExactly)
{
	ConnectAndAccept(TEXT("sess"));
	int32 First = 0;
	int32 Second = 0;
	int32 OtherCase = 0;
	FResult FirstDone;
	const FString IdA = Client->Subscribe(TEXT("/topic/a"), Counter(First), FirstDone.Make());
	const FString IdB = Client->Subscribe(TEXT("/topic/a"), Counter(Second));
	Client->Subscribe(TEXT("/topic/A"), Counter(OtherCase));
	// Ids given to the game consist of a running number and the session name. They are separate
	// from the wire ids: these two share wire-0.
	EXPECT_EQ(IdA, TEXT("kovo-0-sess"));
	EXPECT_EQ(IdB, TEXT("kovo-1-sess"));
	// Three subscribers make two wire subscriptions, because /topic/a and /topic/A count as
	// different destinations.
	ASSERT_EQ(Wire().SubscribeCalls.Num(), 2);

	// A first message before the receipt confirms the subscription.
	FTextMessage Message;
	// One wire message is handed to both local subscribers of /topic/a, and the completion
	// succeeds though no receipt was executed.
	Wire().SubscribeCalls[0].Event.ExecuteIfBound(Message);
	EXPECT_EQ(FirstDone.Calls, 1);
	EXPECT_TRUE(FirstDone.bSuccess);
	EXPECT_EQ(First, 1);
	EXPECT_EQ(Second, 1);
	EXPECT_EQ(OtherCase, 0);

	// Subscribing to a confirmed destination completes on the next ticker pass.
	FResult Late;
	const FString IdLate = Client->Subscribe(TEXT("/topic/a"), Counter(Second), Late.Make());
	EXPECT_EQ(Late.Calls, 0);
	PumpFrame();
	EXPECT_EQ(Late.Calls, 1);

	FResult Gone1;
	Client->Unsubscribe(IdA, Gone1.Make());
	// Two other subscribers of /topic/a remain, so the wire subscription has to stay.
	EXPECT_TRUE(Wire().UnsubscribeCalls.IsEmpty());
	FResult Gone2;
	Client->Unsubscribe(IdB, Gone2.Make());
	// The third and last subscriber leaves, and only this call reaches the wire. The empty
	// delegate shows that a completion is optional.
	Client->Unsubscribe(IdLate, FStompRequestCompleted());
	ASSERT_EQ(Wire().UnsubscribeCalls.Num(), 1);
	EXPECT_EQ(Wire().UnsubscribeCalls[0], TEXT("wire-0"));
	PumpFrame();
	EXPECT_EQ(Gone1.Calls, 1);
	EXPECT_TRUE(Gone1.bSuccess);

	FResult Invalid;
	Client->Unsubscribe(TEXT("kovo-99-sess"), Invalid.Make());
	PumpFrame();
	EXPECT_FALSE(Invalid.bSuccess);
	EXPECT_EQ(Invalid.Error, TEXT("Invalid subscription"));
}

TEST_F(StompClientKovoTest, LeavingBeforeTheReceiptFailsTheWaitingCompletions)
{
	ConnectAndAccept();
	FResult Waiting;
	const FString Id = Client->Subscribe(TEXT("/topic/a"), FStompSubscriptionEvent(), Waiting.Make());
	FResult Left;
	Client->Unsubscribe(Id, Left.Make());
	// This failure is reported within the Unsubscribe call, before any frame is pumped, while the
	// success of the unsubscribe itself comes with the next frame.
	EXPECT_EQ(Waiting.Calls, 1);
	EXPECT_EQ(Waiting.Error, TEXT("All subscribers were gone before subscription was established"));
	PumpFrame();
	EXPECT_TRUE(Left.bSuccess);
	// The unconfirmed subscription leaves the wire too, however often the game comes and goes.
	EXPECT_EQ(Wire().UnsubscribeCalls, (TArray<FString>{TEXT("wire-0")}));
	// A late receipt for the dropped destination changes nothing.
	Wire().SubscribeCalls[0].Completion.ExecuteIfBound(true, FString());
	EXPECT_EQ(Waiting.Calls, 1);
	for (int32 Cycle = 0; Cycle < 3; ++Cycle)
	{
		Client->Unsubscribe(Client->Subscribe(TEXT("/topic/a"), FStompSubscriptionEvent()));
	}
	// One subscription from above plus three cycles gives four of each, with wire ids wire-0 to
	// wire-3. A destination that was dropped must be subscribed anew each time.
	EXPECT_EQ(Wire().SubscribeCalls.Num(), 4);
	EXPECT_EQ(Wire().UnsubscribeCalls.Num(), 4);
	EXPECT_EQ(Wire().UnsubscribeCalls.Last(), TEXT("wire-3"));
}

TEST_F(StompClientKovoTest, AfterACloseItReconnectsWithBackOffResubscribesAndResends)
{
	ConnectAndAccept();
	int32 Messages = 0;
	const FString GameId = Client->Subscribe(TEXT("/topic/a"), Counter(Messages));
	FResult Sent;
	Client->Emit(TEXT("/queue/a"), FString(TEXT("x")), Sent.Make());
	// Taken as a reference because Wire() moves on to the next connection; MadeClients keeps the
	// object alive.
	FFakeStompClient& First = Wire();
	First.SubscribeCalls[0].Completion.ExecuteIfBound(true, FString());
	First.Close();
	// The old connection's late failure is stale: the send waits for the next connection.
	First.SendCalls[0].Completion.ExecuteIfBound(false, TEXT("Connection closed"));
	EXPECT_EQ(Sent.Calls, 0);
	EXPECT_FALSE(Client->HasWrappedClient());

	// Failed attempts back off 5, 10, 20, 40, 60, 60 seconds.
	const float Expected[] = {5.0f, 10.0f, 20.0f, 40.0f, 60.0f, 60.0f};
	for (int32 Index = 0; Index < 6; ++Index)
	{
		const float Delay = Expected[Index];
		const int32 Made = MadeClients().Num();
		// Checks both sides of each limit. With a delay of 5 the clock stands at 4.5 seconds,
		// where no client may appear, then at 5.1, where exactly one must.
		Clock.Advance(Delay - 0.5);
		PumpFrame(0.0);
		EXPECT_EQ(MadeClients().Num(), Made) << Delay;
		Clock.Advance(0.6);
		PumpFrame(0.0);
		ASSERT_EQ(MadeClients().Num(), Made + 1) << Delay;
		// The sixth attempt is left open so that it can be accepted below. Each refusal starts the
		// next delay from the current clock time.
		if (Index < 5)
		{
			Wire().ConnectionError.Broadcast(TEXT("refused"));
		}
	}
	Wire().AcceptConnect(TEXT("s2"));
	// A successful connection resets the delay to its first step, so a later close starts at 5
	// seconds again and not at 60.
	EXPECT_EQ(Client->GetReconnectDelay(), 5.0f);
	ASSERT_EQ(Wire().SubscribeCalls.Num(), 1);
	EXPECT_EQ(Wire().SubscribeCalls[0].Destination, TEXT("/topic/a"));
	// The send had no successful receipt on the first connection, so it is handed to this one as
	// well, and its completion runs only for the receipt that arrives here.
	ASSERT_EQ(Wire().SendCalls.Num(), 1);
	Wire().SendCalls[0].Completion.ExecuteIfBound(true, FString());
	EXPECT_EQ(Sent.Calls, 1);
	EXPECT_TRUE(Sent.bSuccess);
	// The id the game holds still works, and new ids take the new session.
	FResult Gone;
	Client->Unsubscribe(GameId, Gone.Make());
	PumpFrame();
	EXPECT_TRUE(Gone.bSuccess);
	EXPECT_TRUE(Client->Subscribe(TEXT("/topic/b"), FStompSubscriptionEvent()).EndsWith(TEXT("-s2")));
}

TEST_F(StompClientKovoTest, DisconnectStopsAnAttemptOrAWaitingReconnectAndKeepsUnconfirmedSends)
{
	// While connecting.
	Client->ConnectWithCredentials(TEXT("ws://127.0.0.1:1/ws"), TEXT("acc"), TEXT("tok"));
	Client->DisconnectWrapped();
	EXPECT_FALSE(Client->HasWrappedClient());
	// The wrapper has let go of this client, but MadeClients still holds it, so Wire() can show
	// that it was disconnected.
	EXPECT_EQ(Wire().Disconnects, 1);

	// While waiting to reconnect.
	ConnectAndAccept();
	FResult Sent;
	Client->Emit(TEXT("/queue/a"), FString(TEXT("x")), Sent.Make());
	Wire().Close();
	EXPECT_TRUE(Client->IsReconnectPending());
	Client->DisconnectWrapped();
	const int32 Made = MadeClients().Num();
	// Twice the longest back-off of 60 seconds, so a reconnect still scheduled would have fired.
	Clock.Advance(120.0);
	PumpFrames(3);
	EXPECT_EQ(MadeClients().Num(), Made);

	// A send handed over when the user logged out goes out on the next login.
	ConnectAndAccept();
	ASSERT_EQ(Wire().SendCalls.Num(), 1);
	Client->DisconnectWrapped();
	ConnectAndAccept();
	// The previous connection had the send but gave no receipt before the disconnect, so the next
	// one gets it again. Over three connections the completion still runs once.
	ASSERT_EQ(Wire().SendCalls.Num(), 1);
	Wire().SendCalls[0].Completion.ExecuteIfBound(true, FString());
	EXPECT_EQ(Sent.Calls, 1);
}

TEST_F(StompClientKovoTest, ANewUrlWhileConnectingReplacesTheAttempt)
{
	Client->ConnectWithCredentials(TEXT("ws://127.0.0.1:1/ws"), TEXT("acc"), TEXT("tok"));
	Client->ConnectWithCredentials(TEXT("ws://127.0.0.1:2/ws"), TEXT("acc"), TEXT("tok2"));
	ASSERT_EQ(MadeClients().Num(), 2);
	// The first attempt has to be disconnected explicitly, otherwise two connections would be open
	// for one wrapper.
	EXPECT_EQ(Wire(0).Disconnects, 1);
	EXPECT_EQ(Wire(1).Url, TEXT("ws://127.0.0.1:2/ws"));
}

TEST_F(StompClientKovoTest, AMissingStompModuleLeavesTheClientWithoutAConnection)
{
	FModuleManager::Get().UnloadModule(TEXT("Stomp"));
	// Unloading alone would leave the factory from SetUp registered, from which the module could
	// be created again. TearDown registers the real one.
	FModuleManager::Get().UnregisterStaticModule(TEXT("Stomp"));
	Client->ConnectWithCredentials(TEXT("ws://127.0.0.1:1/ws"), TEXT("acc"), TEXT("tok"));
	EXPECT_FALSE(Client->HasWrappedClient());
	EXPECT_TRUE(MadeClients().IsEmpty());
}

TEST(StompConnectionManagerKovo, SendsCredentialsOnlyOverTlsOrToLoopback)
{
	struct FCase
	{
		const TCHAR* Url;
		bool bAllowed;
	};
	const FCase Cases[] = {
		{TEXT("wss://stomp.example.com/ws"), true},
		{TEXT("WSS://stomp.example.com"), true},
		{TEXT("ws://127.0.0.1:15674/ws"), true},
		{TEXT("ws://localhost/ws"), true},
		{TEXT("ws://[::1]:80/ws"), true},
		{TEXT("ws://stomp.example.com/ws"), false},
		{TEXT("ws://127.0.0.1.example.com/ws"), false},
		{TEXT("ws://localhost.example.com/ws"), false},
		{TEXT("ws://user@evil.example.com/ws"), false},
		{TEXT("ws://localhost@evil.example.com/ws"), false},
		{TEXT("http://prod.example.com:8080"), false},
		{TEXT("not a url"), false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FOnlineStompConnectionManagerKovo::IsAllowedUrl(Case.Url), Case.bAllowed) << TCHAR_TO_UTF8(Case.Url);
	}
}
