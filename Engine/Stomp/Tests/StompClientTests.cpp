// The STOMP client against a real broker (RabbitMQ's Web-STOMP on loopback).
#include <gtest/gtest.h>

#include "EnginePump.h"
#include "LogCapture.h"
#include "StompBrokerFixture.h"
#include "StompModule.h"

#include <atomic>

using namespace KovoTesting;

namespace
{
// Upper limit for one wait on the broker. A wait that runs out gives false, so the test fails at
// that line and does not hang.
constexpr double BrokerTimeoutSeconds = 30.0;

// The fixture hands out std::string, the engine takes FString; the bytes are read as UTF-8.
FString Utf8(const std::string& Text)
{
	return FString::FromUtf8(std::string_view(Text));
}

// Records a client's events.
struct FClientEvents
{
	int32 Connected = 0;
	int32 ConnectionErrors = 0;
	int32 Errors = 0;
	int32 Closed = 0;
	FString Version;
	FString Session;
	FString Server;
	// Written by both OnConnectionError and OnError, so it holds whichever came last.
	FString LastError;
	FString CloseReason;

	// The lambdas keep a bare pointer to this object, so it must stay in place for as long as the
	// client can raise events. The tests declare their FClientEvents before the client, which
	// destroys it after the client.
	void Bind(IStompClient& Client)
	{
		Client.OnConnected().AddLambda([this](const FString& InVersion, const FString& InSession, const FString& InServer)
		{
			++Connected;
			Version = InVersion;
			Session = InSession;
			Server = InServer;
		});
		Client.OnConnectionError().AddLambda([this](const FString& Error)
		{
			++ConnectionErrors;
			LastError = Error;
		});
		Client.OnError().AddLambda([this](const FString& Error)
		{
			++Errors;
			LastError = Error;
		});
		Client.OnClosed().AddLambda([this](const FString& Reason)
		{
			++Closed;
			CloseReason = Reason;
		});
	}
};

// Records one completion delegate. Calls is a count and not a flag, so that a test can tell
// "never" from "once" and "once" from "twice".
struct FCompletion
{
	int32 Calls = 0;
	bool bSuccess = false;
	FString Error;
	bool bOnGameThread = false;

	// The delegate points back at this object, which must still exist when the completion runs.
	FStompRequestCompleted Make()
	{
		return FStompRequestCompleted::CreateLambda([this](bool bInSuccess, const FString& InError)
		{
			++Calls;
			bSuccess = bInSuccess;
			Error = InError;
			// Taken inside the callback, since the thread that runs it is what the tests ask
			// about.
			bOnGameThread = IsInGameThread();
		});
	}
};

class StompClientTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// A skip raised in SetUp keeps the test body from running, so the bodies below can count
		// on a broker.
		if (!Broker().IsRunning())
		{
			GTEST_SKIP() << "no STOMP broker";
		}
	}

	static FStompBrokerFixture& Broker() { return FStompBrokerFixture::Shared(); }

	static FStompHeader Credentials(const std::string& User, const std::string& Passcode)
	{
		FStompHeader Header;
		Header.Add(TEXT("login"), Utf8(User));
		Header.Add(TEXT("passcode"), Utf8(Passcode));
		return Header;
	}

	// Makes a client, binds Events and pumps until the broker has answered. It returns a client
	// even when the connect failed, since a function with a return value can only use EXPECT; a
	// test that cannot go on without a connection checks Events.Connected itself.
	TSharedRef<IStompClient> ConnectedClient(FClientEvents& Events, const std::string& User = "stomp-user-a")
	{
		TSharedRef<IStompClient> Client = FStompModule::Get().CreateClient(Utf8(Broker().GetUrl()));
		// Bound ahead of Connect, so that no event can come before its listener.
		Events.Bind(*Client);
		Client->Connect(Credentials(User, Broker().GetPassword(User)));
		// A refusal ends the wait too; otherwise a wrong password would cost the whole timeout
		// before it was reported.
		EXPECT_TRUE(PumpUntil([&] { return Events.Connected > 0 || Events.ConnectionErrors > 0; }, BrokerTimeoutSeconds));
		EXPECT_EQ(Events.Connected, 1) << TCHAR_TO_UTF8(*Events.LastError);
		return Client;
	}
};
} // namespace

TEST_F(StompClientTest, ConnectsWithLoginAndPasscodeAndKeepsThePasscodeOutOfTheLog)
{
	FLogCapture Log;
	// At the most detailed level even the chattiest log line is captured, which gives the passcode
	// check at the end its worth.
	Log.SetCategoryVerbosity(LogStomp, ELogVerbosity::VeryVerbose);
	FClientEvents Events;
	TSharedRef<IStompClient> Client = ConnectedClient(Events);
	EXPECT_TRUE(Client->IsConnected());
	EXPECT_EQ(Events.Version, TEXT("1.2"));
	EXPECT_FALSE(Events.Session.IsEmpty());
	EXPECT_TRUE(Events.Server.Contains(TEXT("RabbitMQ")));
	EXPECT_EQ(Events.ConnectionErrors, 0);
	EXPECT_FALSE(Log.GetText().Contains(Utf8(Broker().GetPassword("stomp-user-a"))));
}

TEST_F(StompClientTest, AWrongPasscodeIsAConnectionErrorAndTheClientEndsTheAttempt)
{
	FClientEvents Events;
	TSharedRef<IStompClient> Client = FStompModule::Get().CreateClient(Utf8(Broker().GetUrl()));
	Events.Bind(*Client);
	// The user exists, so the passcode is the only thing the broker can object to.
	Client->Connect(Credentials("stomp-user-a", "not-the-token"));
	ASSERT_TRUE(PumpUntil([&] { return Events.ConnectionErrors > 0; }, BrokerTimeoutSeconds));
	// The broker leaves its socket open after the ERROR; nothing more may come of the attempt.
	PumpFrames(50);
	EXPECT_EQ(Events.ConnectionErrors, 1);
	EXPECT_EQ(Events.Connected, 0);
	// An attempt that never reached CONNECTED has nothing to close: it ends in OnConnectionError
	// alone.
	EXPECT_EQ(Events.Closed, 0);
	EXPECT_FALSE(Client->IsConnected());

	// The same client connects once given the right passcode.
	Client->Connect(Credentials("stomp-user-a", Broker().GetPassword("stomp-user-a")));
	EXPECT_TRUE(PumpUntil([&] { return Events.Connected > 0; }, BrokerTimeoutSeconds));
}

TEST_F(StompClientTest, SubscribeSendAndReceiveOnTheGameThread)
{
	FClientEvents Events;
	TSharedRef<IStompClient> Client = ConnectedClient(Events);

	FCompletion Subscribed;
	TArray<FString> Bodies;
	FString MessageSubscription;
	FString MessageDestination;
	FString CustomHeader;
	bool bMessageOnGameThread = false;
	const FString Destination = TEXT("/topic/kovo.client.test");
	// The callback writes to the locals above by reference. The id is returned at once, while the
	// broker's answer comes later through the completion.
	const FString Id = Client->Subscribe(Destination, FStompSubscriptionEvent::CreateLambda([&](const IStompMessage& Message)
	{
		Bodies.Add(Message.GetBodyAsString());
		MessageSubscription = Message.GetSubscriptionId();
		MessageDestination = Message.GetDestination();
		if (const FString* Value = Message.GetHeader().Find(TEXT("x-kovo")))
		{
			CustomHeader = *Value;
		}
		bMessageOnGameThread = IsInGameThread();
	}), Subscribed.Make());
	EXPECT_EQ(Subscribed.Calls, 0) << "never inside the call";
	// The send has to wait for this: a topic hands a message only to subscriptions that already
	// exist, so one sent earlier could be lost.
	ASSERT_TRUE(PumpUntil([&] { return Subscribed.Calls > 0; }, BrokerTimeoutSeconds));
	EXPECT_TRUE(Subscribed.bSuccess) << TCHAR_TO_UTF8(*Subscribed.Error);
	EXPECT_TRUE(Subscribed.bOnGameThread);

	FCompletion Sent;
	FStompHeader Header;
	// A colon and a newline both have to be escaped in a frame. The value travels as a\cb\nc, with
	// the backslashes written out, and must come back as it was.
	Header.Add(TEXT("x-kovo"), TEXT("a:b\nc"));
	Client->Send(Destination, FString(TEXT("h\u00e9llo")), Header, Sent.Make());
	// Zero and 0xFF show that a body may hold a NUL and bytes that are not UTF-8.
	TArray<uint8> Binary = {0, 1, 2, 0xFF};
	Client->Emit(Destination, Binary);
	// Waits for the receipt and both messages, since the broker may send them in any order
	// relative to each other.
	ASSERT_TRUE(PumpUntil([&] { return Sent.Calls > 0 && Bodies.Num() >= 2; }, BrokerTimeoutSeconds));
	EXPECT_TRUE(Sent.bSuccess) << TCHAR_TO_UTF8(*Sent.Error);
	EXPECT_EQ(Bodies[0], FString(TEXT("h\u00e9llo")));
	EXPECT_EQ(MessageSubscription, Id);
	// Compared with case: the destination must come back letter for letter.
	EXPECT_TRUE(MessageDestination.Equals(Destination, ESearchCase::CaseSensitive));
	// The second message carries no x-kovo, so the value from the first one is still here.
	EXPECT_EQ(CustomHeader, TEXT("a:b\nc"));
	EXPECT_TRUE(bMessageOnGameThread);

	// After the unsubscribe's receipt nothing reaches the callback.
	FCompletion Unsubscribed;
	Client->Unsubscribe(Id, Unsubscribed.Make());
	ASSERT_TRUE(PumpUntil([&] { return Unsubscribed.Calls > 0; }, BrokerTimeoutSeconds));
	EXPECT_TRUE(Unsubscribed.bSuccess);
	FCompletion SentAfter;
	Client->Emit(Destination, FString(TEXT("late")), SentAfter.Make());
	// The receipt shows that the broker has dealt with the message. The frames pumped after it
	// give a stray delivery time to turn up before the count is checked.
	ASSERT_TRUE(PumpUntil([&] { return SentAfter.Calls > 0; }, BrokerTimeoutSeconds));
	PumpFrames(20);
	EXPECT_EQ(Bodies.Num(), 2);

	FCompletion Unknown;
	// Only one subscription was made here, so this id matches none. The failure needs no broker,
	// yet it still arrives on a later tick and not inside the call.
	Client->Unsubscribe(TEXT("sub-999"), Unknown.Make());
	EXPECT_EQ(Unknown.Calls, 0);
	PumpFrames(2);
	EXPECT_EQ(Unknown.Calls, 1);
	EXPECT_FALSE(Unknown.bSuccess);
}

TEST_F(StompClientTest, ALossAfterConnectedIsClosedAndFailsWhatIsOutstanding)
{
	FClientEvents Events;
	// A user of its own, so that closing this user's connections leaves the other tests' clients
	// alone.
	TSharedRef<IStompClient> Client = ConnectedClient(Events, "stomp-user-c");
	ASSERT_EQ(Events.Connected, 1);
	// Exactly one connection must be closed; 0 would leave the wait below with nothing to wait
	// for.
	ASSERT_EQ(Broker().CloseUserConnectionsOnceListed("stomp-user-c"), 1);
	ASSERT_TRUE(PumpUntil([&] { return Events.Closed > 0; }, BrokerTimeoutSeconds));
	EXPECT_EQ(Events.ConnectionErrors, 0);
	EXPECT_FALSE(Client->IsConnected());

	FCompletion Sent;
	// With the connection gone the frame is not kept for a later connect: its completion fails
	// within two frames.
	Client->Emit(TEXT("/topic/x"), FString(TEXT("x")), Sent.Make());
	PumpFrames(2);
	EXPECT_EQ(Sent.Calls, 1);
	EXPECT_EQ(Sent.Error, TEXT("Not connected"));
}

TEST_F(StompClientTest, AnErrorFrameAfterConnectedIsRaisedAsClosed)
{
	FClientEvents Events;
	TSharedRef<IStompClient> Client = ConnectedClient(Events);
	// A destination the broker refuses ends the session with an ERROR frame.
	FCompletion Subscribed;
	// The event is left unbound since no message is expected; only the completion matters.
	Client->Subscribe(TEXT("/nonsense/x"), FStompSubscriptionEvent(), Subscribed.Make());
	ASSERT_TRUE(PumpUntil([&] { return Events.Closed > 0; }, BrokerTimeoutSeconds));
	// One ERROR frame raises both OnError and OnClosed, but not OnConnectionError, as the session
	// had already been set up.
	EXPECT_EQ(Events.Errors, 1);
	EXPECT_EQ(Events.ConnectionErrors, 0);
	PumpFrames(2);
	// The receipt never comes, so the end of the session has to fail the completion, and only
	// once.
	EXPECT_EQ(Subscribed.Calls, 1);
	EXPECT_FALSE(Subscribed.bSuccess);
}

TEST_F(StompClientTest, DisconnectFailsOutstandingCompletionsAndRaisesNothing)
{
	FClientEvents Events;
	TSharedRef<IStompClient> Client = ConnectedClient(Events);
	FCompletion Sent;
	Client->Emit(TEXT("/topic/x"), FString(TEXT("x")), Sent.Make());
	// No frame is pumped between the send and this call, so the completion is still outstanding
	// even if the receipt has arrived already.
	Client->Disconnect();
	EXPECT_FALSE(Client->IsConnected());
	PumpFrames(20);
	EXPECT_EQ(Sent.Calls, 1);
	EXPECT_EQ(Sent.Error, TEXT("Disconnected"));
	// OnClosed reports a loss; an end the caller asked for is not one.
	EXPECT_EQ(Events.Closed, 0);
	EXPECT_EQ(Events.ConnectionErrors, 0);
}

TEST(StompClient, UnreachableAndMalformedEndpointsAreConnectionErrorsRaisedLater)
{
	// In turn: a scheme that is not WebSocket, no host, a well-formed address where no broker is
	// expected to listen, and a port above 65535.
	for (const TCHAR* Url : {TEXT("http://localhost:8080"), TEXT("ws://"), TEXT("ws://127.0.0.1:1/ws"), TEXT("ws://host:99999/")})
	{
		FClientEvents Events;
		TSharedRef<IStompClient> Client = FStompModule::Get().CreateClient(Url);
		Events.Bind(*Client);
		Client->Connect(FStompHeader());
		// Even a URL that can be refused on sight is not reported inside Connect, so a caller
		// never meets its own handler in the middle of the call.
		EXPECT_EQ(Events.ConnectionErrors, 0) << TCHAR_TO_UTF8(Url);
		EXPECT_TRUE(PumpUntil([&] { return Events.ConnectionErrors > 0; }, BrokerTimeoutSeconds)) << TCHAR_TO_UTF8(Url);
		EXPECT_FALSE(Client->IsConnected());
	}
}

TEST_F(StompClientTest, ATlsBrokerWithAnUntrustedCertificateIsRefused)
{
	if (Broker().GetTlsUrl().empty())
	{
		GTEST_SKIP() << "no TLS listener";
	}
	FClientEvents Events;
	TSharedRef<IStompClient> Client = FStompModule::Get().CreateClient(Utf8(Broker().GetTlsUrl()));
	Events.Bind(*Client);
	// The right credentials, so that a refusal can only come from the certificate.
	Client->Connect(Credentials("stomp-user-a", Broker().GetPassword("stomp-user-a")));
	ASSERT_TRUE(PumpUntil([&] { return Events.ConnectionErrors > 0 || Events.Connected > 0; }, BrokerTimeoutSeconds));
	EXPECT_EQ(Events.Connected, 0) << "a self-signed certificate must not be trusted";
	EXPECT_EQ(Events.ConnectionErrors, 1);
	// Refused in the TLS handshake, not for want of a listener.
	EXPECT_TRUE(Events.LastError.Contains(TEXT("SSL"))) << TCHAR_TO_UTF8(*Events.LastError);
}

TEST(StompModule, GetFollowsTheModuleThroughAnUnloadAndAReload)
{
	const FName Name(TEXT("Stomp"));
	FStompModule& First = FStompModule::Get();
	// Compared as IModuleInterface pointers, the type the module manager hands out.
	EXPECT_EQ(static_cast<IModuleInterface*>(&First), FModuleManager::Get().GetModule(Name));
	// First dangles from here on and is not used again. Code that outlives an unload has to call
	// Get anew, as the other tests do for each client.
	ASSERT_TRUE(FModuleManager::Get().UnloadModule(Name));
	EXPECT_FALSE(FStompModule::IsAvailable());
	// The module that was started is gone: Get loads a new one instead of handing out the old.
	FStompModule& Second = FStompModule::Get();
	EXPECT_TRUE(FStompModule::IsAvailable());
	EXPECT_EQ(static_cast<IModuleInterface*>(&Second), FModuleManager::Get().GetModule(Name));
	// With the module loaded, Get gives the same object and does not load another.
	EXPECT_EQ(&FStompModule::Get(), &Second);
	const TSharedRef<IStompClient> Client = Second.CreateClient(TEXT("ws://127.0.0.1:1/ws"));
	// Lets the new module run a frame while it has a client that was never asked to connect.
	PumpFrame();
}
