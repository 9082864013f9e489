// The STOMP connection manager and its clients through the subsystem, against a real broker
// (RabbitMQ's Web-STOMP on loopback).
#include <gtest/gtest.h>

#include "EnginePump.h"
#include "ManualClock.h"
#include "OnlineStompClientKovo.h"
#include "OnlineStompConnectionManagerKovo.h"
#include "StompBrokerFixture.h"
#include "StompModule.h"
#include "SubsystemKovoTestFixture.h"

using namespace KovoTesting;

namespace
{
// Upper limit for each wait on the broker, not a fixed delay: a wait ends as soon as its condition
// holds.
constexpr double BrokerTimeoutSeconds = 30.0;

FString Utf8(const std::string& Text)
{
	return FString::FromUtf8(std::string_view(Text));
}

struct FCompletionData
{
	int32 Calls = 0;
	bool bSuccess = false;
	FString Error;
};

// Shared with its callback, so that a completion left over by a failed test hits no dead stack.
struct FCompletion
{
	// The callback shares this object, so tests read the outcome through Data, also after the
	// FCompletion itself is gone.
	TSharedRef<FCompletionData> Data = MakeShared<FCompletionData>();
	FStompRequestCompleted Make()
	{
		return FStompRequestCompleted::CreateLambda([Data = Data](bool bSuccess, const FString& Error)
		{
			++Data->Calls;
			Data->bSuccess = bSuccess;
			Data->Error = Error;
		});
	}
};

// Running totals over the life of a client, never reset: a test recognizes a reconnect by
// Connected going above 1.
struct FEventCounts
{
	int32 Connected = 0;
	int32 ConnectionErrors = 0;
	int32 Closed = 0;
};

// Runs the whole subsystem with a test identity swapped in, so that a test decides which tokens
// exist while the manager, the clients and the broker are real. A test calls Start, which needs
// the broker's port, before it uses Identity or Manager.
class StompManagerKovoTest : public KovoSubsystemTests::FKovoSubsystemFixture
{
protected:
	void SetUp() override
	{
		FKovoSubsystemFixture::SetUp();
		if (!FStompBrokerFixture::Shared().IsRunning())
		{
			// A skip in SetUp keeps the test body from running, but TearDown still runs, so Stop
			// has to cope with a subsystem that was never started.
			GTEST_SKIP() << "no STOMP broker";
		}
	}

	void TearDown() override
	{
		Stop();
		FKovoSubsystemFixture::TearDown();
	}

	// Shuts the subsystem down with its own identity back in place.
	void Stop()
	{
		// May be called more than once: after the first call SavedIdentity is empty, so the swap
		// is left out. That matters for a test that stops the subsystem itself and then reaches
		// TearDown.
		if (Subsystem.IsValid() && SavedIdentity.IsValid())
		{
			FOnlineSubsystemKovoTestAccess::Identity(*Subsystem) = SavedIdentity;
		}
		// Both references are dropped before the subsystem is stopped, so the fixture keeps no
		// identity alive beyond that point.
		SavedIdentity.Reset();
		Identity.Reset();
		StopSubsystem();
	}

	static FStompBrokerFixture& Broker() { return FStompBrokerFixture::Shared(); }

	void Start(bool bDedicated = false)
	{
		const FString Ini = FString::Printf(
			TEXT("[OnlineSubsystemKovo.StompServiceKovo]\nProtocol=ws\nDomain=127.0.0.1:%d\nServiceName=ws\n")
			TEXT("[OnlineSubsystemKovo.GameServiceKovo]\nServicePermissions=(Name=DedicatedServer,Id=server-id,Key=k)\n"),
			Broker().GetPort());
		StartSubsystem(Ini, TEXT("KovoStompTest"), bDedicated);
		UseTestIdentity();
	}

	// The test's identity in place of the subsystem's own, which Stop puts back.
	void UseTestIdentity()
	{
		Identity = MakeShareable(new KovoRequestTests::FTestIdentityKovo(Subsystem.Get()));
		// Saved before it is overwritten, since this is the only copy Stop can put back. The
		// subsystem must already exist, because the test identity is built on it.
		SavedIdentity = FOnlineSubsystemKovoTestAccess::Identity(*Subsystem);
		FOnlineSubsystemKovoTestAccess::Identity(*Subsystem) = Identity;
	}

	// Valid only while the subsystem runs: after Shutdown the getter returns an empty pointer,
	// which must not be dereferenced.
	FOnlineStompConnectionManagerKovo& Manager() { return *Subsystem->GetKovoStompConnectionManager(); }

	static void Count(IStompClient& Client, FEventCounts& Counts)
	{
		// The lambdas keep a reference to Counts and are not removed, so Counts has to outlive any
		// pumping in which the client can still raise events.
		Client.OnConnected().AddLambda([&Counts](const FString&, const FString&, const FString&) { ++Counts.Connected; });
		Client.OnConnectionError().AddLambda([&Counts](const FString&) { ++Counts.ConnectionErrors; });
		Client.OnClosed().AddLambda([&Counts](const FString&) { ++Counts.Closed; });
	}

	// User logged in with the broker's password for it, and the client the subsystem gives it,
	// its events counted in Counts.
	TSharedRef<IStompClient> LoggedInClient(const std::string& User, FEventCounts& Counts)
	{
		// The user is added before the client is asked for, so that the client finds a token and
		// connects without a login event. Counting starts afterwards, which is early enough
		// because no frame is pumped in between.
		Identity->AddLoggedInUser(0, Utf8(User), Utf8(Broker().GetPassword(User)));
		TSharedRef<IStompClient> Client = Subsystem->GetKovoStompClient(FUniqueNetIdString(Utf8(User)));
		Count(*Client, Counts);
		return Client;
	}

	// Kills User's connection from the broker's side and waits until the client saw it close.
	static bool KillUntilClosed(const std::string& User, const FEventCounts& Counts)
	{
		// Waits until the broker lists the connection, as killing it earlier would find nothing to
		// close. False means that none was closed or that the client never noticed. Closed must
		// still be 0 on entry, or the wait ends at once.
		return Broker().CloseUserConnectionsOnceListed(User) >= 1 && PumpUntil([&] { return Counts.Closed > 0; }, BrokerTimeoutSeconds, 0.0);
	}

	TSharedPtr<KovoRequestTests::FTestIdentityKovo> Identity;
	FOnlineIdentityKovoPtr SavedIdentity;
};
} // namespace

TEST_F(StompManagerKovoTest, AUserClientConnectsSubscribesSendsAndReceives)
{
	Start();
	const std::string User = "stomp-user-a";
	FEventCounts Counts;
	TSharedRef<IStompClient> Client = LoggedInClient(User, Counts);
	// Asking twice for the same user gives the same object, so its subscriptions and handlers are
	// shared.
	EXPECT_EQ(&Client.Get(), &Subsystem->GetKovoStompClient(FUniqueNetIdString(Utf8(User))).Get());
	// Waiting for either outcome lets a refused login fail at the next line instead of using up
	// the whole timeout.
	ASSERT_TRUE(PumpUntil([&] { return Counts.Connected > 0 || Counts.ConnectionErrors > 0; }, BrokerTimeoutSeconds));
	ASSERT_EQ(Counts.Connected, 1);

	const FString Destination = TEXT("/topic/kovo.manager.e2e");
	TArray<FString> Received;
	FCompletion Subscribed;
	const FString Id = Client->Subscribe(Destination, FStompSubscriptionEvent::CreateLambda([&](const IStompMessage& Message)
	{
		EXPECT_TRUE(IsInGameThread());
		Received.Add(Message.GetBodyAsString());
	}), Subscribed.Make());
	// The receipt has to arrive before anything is published: a topic does not keep messages for
	// subscribers that come later.
	ASSERT_TRUE(PumpUntil([&] { return Subscribed.Data->Calls > 0; }, BrokerTimeoutSeconds));
	EXPECT_TRUE(Subscribed.Data->bSuccess) << TCHAR_TO_UTF8(*Subscribed.Data->Error);

	// Published by another client of the broker.
	TSharedRef<IStompClient> Publisher = FStompModule::Get().CreateClient(Utf8(Broker().GetUrl()));
	FEventCounts PublisherCounts;
	Count(*Publisher, PublisherCounts);
	FStompHeader Credentials;
	Credentials.Add(TEXT("login"), TEXT("stomp-user-b"));
	Credentials.Add(TEXT("passcode"), Utf8(Broker().GetPassword("stomp-user-b")));
	Publisher->Connect(Credentials);
	ASSERT_TRUE(PumpUntil([&] { return PublisherCounts.Connected > 0; }, BrokerTimeoutSeconds));
	Publisher->Emit(Destination, FString(TEXT("from b")));
	// And sent by the wrapper itself, with a receipt.
	FCompletion Sent;
	Client->Send(Destination, FString(TEXT("from a")), FStompHeader(), Sent.Make());
	// The two messages come over separate connections, so their order is not fixed; the checks
	// below look only for their presence.
	ASSERT_TRUE(PumpUntil([&] { return Received.Num() >= 2 && Sent.Data->Calls > 0; }, BrokerTimeoutSeconds));
	EXPECT_TRUE(Sent.Data->bSuccess);
	EXPECT_TRUE(Received.Contains(TEXT("from b")));
	EXPECT_TRUE(Received.Contains(TEXT("from a")));

	// The last local subscriber leaving unsubscribes on the wire (with its receipt).
	FCompletion Unsubscribed;
	Client->Unsubscribe(Id, Unsubscribed.Make());
	ASSERT_TRUE(PumpUntil([&] { return Unsubscribed.Data->Calls > 0; }, BrokerTimeoutSeconds));
	EXPECT_TRUE(Unsubscribed.Data->bSuccess);
	FCompletion After;
	Publisher->Emit(Destination, FString(TEXT("late")), After.Make());
	// The receipt shows that the broker has taken the message. The extra frames then give a stray
	// delivery time to arrive, and the count has to stay at 2.
	ASSERT_TRUE(PumpUntil([&] { return After.Data->Calls > 0; }, BrokerTimeoutSeconds));
	PumpFrames(20);
	EXPECT_EQ(Received.Num(), 2);
	// The password served as the token for this whole exchange and must not appear in the log.
	EXPECT_FALSE(Log.GetText().Contains(Utf8(Broker().GetPassword(User))));
}

TEST_F(StompManagerKovoTest, AClientAskedForBeforeLoginConnectsAtLoginAndAWrongTokenIsRefused)
{
	Start();
	const std::string User = "stomp-user-b";
	const FUniqueNetIdString UserId(Utf8(User));
	TSharedRef<IStompClient> Client = Subsystem->GetKovoStompClient(UserId);
	FEventCounts Counts;
	Count(*Client, Counts);
	PumpFrames(5);
	// With nobody logged in there is no token, so not even a failed attempt may be made.
	EXPECT_EQ(Counts.Connected + Counts.ConnectionErrors, 0);

	// The token is stored before the manager hears of the login, because that call is what makes
	// the client connect with the identity's current token.
	Identity->AddLoggedInUser(0, Utf8(User), TEXT("not-the-token"));
	Manager().HandleLoginChanged(UserId, ELoginStatus::LoggedIn);
	ASSERT_TRUE(PumpUntil([&] { return Counts.ConnectionErrors > 0; }, BrokerTimeoutSeconds));
	EXPECT_EQ(Counts.Connected, 0);

	Identity->AddLoggedInUser(0, Utf8(User), Utf8(Broker().GetPassword(User)));
	// A second login event for the same user makes the same client try again, now with the right
	// token; the handlers added above still count its events.
	Manager().HandleLoginChanged(UserId, ELoginStatus::LoggedIn);
	ASSERT_TRUE(PumpUntil([&] { return Counts.Connected > 0; }, BrokerTimeoutSeconds));
}

TEST_F(StompManagerKovoTest, ABrokerKillReconnectsAfterTheBackOffResubscribesAndSendsWhatWaited)
{
	// With the clock set by hand the back-off passes only through Advance, however long the broker
	// takes to answer in real time.
	FScopedManualClock Clock;
	Start();
	const std::string User = "stomp-user-c";
	FEventCounts Counts;
	TSharedRef<IStompClient> Client = LoggedInClient(User, Counts);
	ASSERT_TRUE(PumpUntil([&] { return Counts.Connected > 0; }, BrokerTimeoutSeconds, 0.0));

	const FString Destination = TEXT("/topic/kovo.manager.reconnect");
	TArray<FString> Received;
	FCompletion Subscribed;
	const FString GameId = Client->Subscribe(Destination, FStompSubscriptionEvent::CreateLambda([&](const IStompMessage& Message)
	{
		Received.Add(Message.GetBodyAsString());
	}), Subscribed.Make());
	ASSERT_TRUE(PumpUntil([&] { return Subscribed.Data->Calls > 0; }, BrokerTimeoutSeconds, 0.0));

	ASSERT_TRUE(KillUntilClosed(User, Counts));
	FCompletion Waited;
	// Emitted with no connection open: it has to wait, and its completion stays silent until a
	// broker receipt comes over the next connection.
	Client->Emit(TEXT("/queue/kovo.manager.waited"), FString(TEXT("waited")), Waited.Make());
	PumpFrames(10, 0.0);
	EXPECT_EQ(Waited.Data->Calls, 0);
	EXPECT_EQ(Counts.Connected, 1) << "no reconnect before the back-off";

	// The first back-off step is 5 seconds, so this single advance is enough to start the
	// reconnect.
	Clock.Advance(5.0);
	ASSERT_TRUE(PumpUntil([&] { return Counts.Connected > 1; }, BrokerTimeoutSeconds, 0.0));
	ASSERT_TRUE(PumpUntil([&] { return Waited.Data->Calls > 0; }, BrokerTimeoutSeconds, 0.0));
	EXPECT_TRUE(Waited.Data->bSuccess);
	// The destination was subscribed again: the game's id still receives.
	FCompletion Sent;
	Client->Emit(Destination, FString(TEXT("after")), Sent.Make());
	// Received can only gain this text if the reconnect subscribed the destination again, since
	// the test itself never repeats the Subscribe call.
	ASSERT_TRUE(PumpUntil([&] { return Received.Contains(TEXT("after")); }, BrokerTimeoutSeconds, 0.0));
	FCompletion Unsubscribed;
	// The id dates from the first session, yet it must still find the subscription on the second
	// connection.
	Client->Unsubscribe(GameId, Unsubscribed.Make());
	ASSERT_TRUE(PumpUntil([&] { return Unsubscribed.Data->Calls > 0; }, BrokerTimeoutSeconds, 0.0));
	EXPECT_TRUE(Unsubscribed.Data->bSuccess);
}

TEST_F(StompManagerKovoTest, LogoutDuringTheBackOffStopsTheReconnect)
{
	FScopedManualClock Clock;
	Start();
	const std::string User = "stomp-user-c";
	FEventCounts Counts;
	TSharedRef<IStompClient> Client = LoggedInClient(User, Counts);
	const FUniqueNetIdString UserId(Utf8(User));
	ASSERT_TRUE(PumpUntil([&] { return Counts.Connected > 0; }, BrokerTimeoutSeconds, 0.0));
	ASSERT_TRUE(KillUntilClosed(User, Counts));

	Manager().HandleLoginChanged(UserId, ELoginStatus::NotLoggedIn);
	// Well beyond the longest back-off of 60 seconds, so a reconnect that survived the logout
	// would show up in the frames that follow.
	Clock.Advance(120.0);
	PumpFrames(20, 0.0);
	const FOnlineStompClientKovo& Wrapper = static_cast<const FOnlineStompClientKovo&>(Client.Get());
	EXPECT_FALSE(Wrapper.HasWrappedClient());
	// Still the one connection from before the kill; with ConnectionErrors at 0 this shows that no
	// attempt was made, not merely that none succeeded.
	EXPECT_EQ(Counts.Connected, 1);
	EXPECT_EQ(Counts.ConnectionErrors, 0);

	// The logout only stops the client and does not use it up: the same object connects again on
	// the next login.
	Manager().HandleLoginChanged(UserId, ELoginStatus::LoggedIn);
	ASSERT_TRUE(PumpUntil([&] { return Counts.Connected > 1; }, BrokerTimeoutSeconds, 0.0));
}

TEST_F(StompManagerKovoTest, ADedicatedServerHasOneClientThatConnectsOnceItsClientTokenIsValid)
{
	Start(true);
	// The token text is already right, but its state is InProgress, which has to keep the client
	// from connecting.
	Identity->SetClientToken(TEXT("server-id"), Utf8(Broker().GetPassword("dedicated-server")), EAuthTokenState::InProgress);
	TSharedRef<IStompClient> Client = Subsystem->GetKovoStompClient(FUniqueNetIdString(TEXT("someone")));
	// On a dedicated server the user id makes no difference: two different ids yield the same
	// client.
	EXPECT_EQ(&Client.Get(), &Subsystem->GetKovoStompClient(FUniqueNetIdString(TEXT("someone-else"))).Get());
	FEventCounts Counts;
	Count(*Client, Counts);

	Identity->SetClientToken(TEXT("server-id"), Utf8(Broker().GetPassword("dedicated-server")), EAuthTokenState::Valid);
	// The token is valid by now, yet neither event may start a connection: the first is for
	// another client id, the second reports a failure for the right one.
	Identity->TriggerOnAuthClientCompleteDelegates(true, TEXT("other-id"), FString());
	Identity->TriggerOnAuthClientCompleteDelegates(false, TEXT("server-id"), TEXT("failed"));
	PumpFrames(5);
	EXPECT_FALSE(static_cast<FOnlineStompClientKovo&>(Client.Get()).HasWrappedClient());

	// The configuration says server-id, so this also shows that the ids compare without regard to
	// case.
	Identity->TriggerOnAuthClientCompleteDelegates(true, TEXT("SERVER-ID"), FString());
	ASSERT_TRUE(PumpUntil([&] { return Counts.Connected > 0 || Counts.ConnectionErrors > 0; }, BrokerTimeoutSeconds));
	EXPECT_EQ(Counts.Connected, 1);
	EXPECT_EQ(static_cast<FOnlineStompClientKovo&>(Client.Get()).GetLogin(), TEXT("dedicated-server"));
}

TEST_F(StompManagerKovoTest, APlainUrlOutsideLoopbackIsRefused)
{
	// Does not use Start, because that always configures loopback. Without a ServiceName the
	// address ends after the host, as the expected log line shows.
	StartSubsystem(TEXT("[OnlineSubsystemKovo.StompServiceKovo]\nProtocol=ws\nDomain=stomp.example.com\n"), TEXT("KovoStompTest"));
	UseTestIdentity();
	Identity->AddLoggedInUser(0, TEXT("acc"), TEXT("secret-token"));
	TSharedRef<IStompClient> Client = Subsystem->GetKovoStompClient(FUniqueNetIdString(TEXT("acc")));
	// Checked without pumping a frame: the refusal happens while the client is being set up, so no
	// wire client exists at any point here.
	EXPECT_FALSE(static_cast<FOnlineStompClientKovo&>(Client.Get()).HasWrappedClient());
	EXPECT_TRUE(Log.HasLine(TEXT("refusing to send credentials to ws://stomp.example.com")));
	EXPECT_FALSE(Log.GetText().Contains(TEXT("secret-token")));
}

TEST_F(StompManagerKovoTest, AReconnectTakesTheTokenOfTheMomentNotTheOneTakenAtSetUp)
{
	// A refresh replaced the token the client was set up with, without a login change; the
	// broker refuses the old one. User and dedicated server alike.
	for (const bool bDedicated : {false, true})
	{
		SCOPED_TRACE(bDedicated ? "dedicated server" : "user");
		// Created anew for each pass, so the time advanced for the user does not carry over to the
		// dedicated server.
		FScopedManualClock Clock;
		Start(bDedicated);
		const std::string User = bDedicated ? "dedicated-server" : "stomp-user-b";
		// Keeps the account at hand so that its token can be replaced in place below, without a
		// login event that would itself cause a connect.
		TSharedPtr<FUserOnlineAccountKovo> Account;
		if (bDedicated)
		{
			Identity->SetClientToken(TEXT("server-id"), TEXT("token-before-the-refresh"), EAuthTokenState::Valid);
		}
		else
		{
			Account = Identity->AddLoggedInUser(0, Utf8(User), TEXT("token-before-the-refresh"));
		}
		TSharedRef<IStompClient> Client = Subsystem->GetKovoStompClient(FUniqueNetIdString(Utf8(User)));
		FEventCounts Counts;
		Count(*Client, Counts);
		// The first attempt uses the old token and is refused, which starts the 5 second back-off.
		// The token is replaced while that delay is running.
		ASSERT_TRUE(PumpUntil([&] { return Counts.ConnectionErrors > 0; }, BrokerTimeoutSeconds, 0.0));

		if (bDedicated)
		{
			Identity->SetClientToken(TEXT("server-id"), Utf8(Broker().GetPassword(User)), EAuthTokenState::Valid);
		}
		else
		{
			// Only the stored value changes and nobody is notified, so the reconnect succeeds only
			// if it reads the token again when it starts.
			Account->UserToken.AccessToken = Utf8(Broker().GetPassword(User));
		}
		Clock.Advance(5.0);
		ASSERT_TRUE(PumpUntil([&] { return Counts.Connected > 0 || Counts.ConnectionErrors > 1; }, BrokerTimeoutSeconds, 0.0));
		EXPECT_EQ(Counts.Connected, 1);
		// Exactly the one refusal from before the refresh: the very next attempt already used the
		// new token.
		EXPECT_EQ(Counts.ConnectionErrors, 1);
		EXPECT_FALSE(Log.GetText().Contains(Utf8(Broker().GetPassword(User))));
		// Ends this pass before the loop calls Start again. After the last pass TearDown calls
		// Stop once more, which then has no identity to put back.
		Stop();
	}
}

TEST_F(StompManagerKovoTest, ShutDownReleasesTheManagerAndEndsTheConnectionOfAClientTheGameStillHolds)
{
	FScopedManualClock Clock;
	Start();
	const std::string User = "stomp-user-a";
	FEventCounts Counts;
	TSharedRef<IStompClient> Client = LoggedInClient(User, Counts);
	const FUniqueNetIdString UserId(Utf8(User));
	ASSERT_TRUE(PumpUntil([&] { return Counts.Connected > 0; }, BrokerTimeoutSeconds, 0.0));

	// Does by hand what Stop would do, because Shutdown is called directly here and the subsystem
	// should end with its own identity. Clearing SavedIdentity then keeps Stop from repeating the
	// swap.
	FOnlineSubsystemKovoTestAccess::Identity(*Subsystem) = SavedIdentity;
	SavedIdentity.Reset();
	Subsystem->Shutdown();
	EXPECT_FALSE(Subsystem->GetKovoStompConnectionManager().IsValid());
	const FOnlineStompClientKovo& Wrapper = static_cast<const FOnlineStompClientKovo&>(Client.Get());
	// The test still holds Client, so the connection cannot end through its destruction; the
	// shutdown itself has to disconnect it and cancel any reconnect.
	EXPECT_FALSE(Wrapper.HasWrappedClient());
	EXPECT_FALSE(Wrapper.IsReconnectPending());
	// What the getter gives now never connects.
	TSharedRef<IStompClient> Late = Subsystem->GetKovoStompClient(UserId);
	// A new object rather than the old client, so the getter still returns a usable reference
	// after the manager is gone.
	EXPECT_NE(&Late.Get(), &Client.Get());
	EXPECT_FALSE(static_cast<const FOnlineStompClientKovo&>(Late.Get()).HasWrappedClient());

	Clock.Advance(120.0);
	PumpFrames(20, 0.0);
	EXPECT_FALSE(Wrapper.HasWrappedClient());
	EXPECT_EQ(Counts.Connected, 1);
	EXPECT_EQ(Counts.ConnectionErrors, 0);
	// Dropped here because it is already shut down; the validity check in Stop then finds no
	// subsystem during TearDown.
	Subsystem.Reset();
}
