/*
 * Sends typed messages and presence between connections logged in to the test server and checks
 * what comes out at the other end. Each test logs its users in, binds a handler on the receiving
 * side, sends, and then pumps until the expected count or state has arrived. Handlers fill local
 * arrays and counters by reference, and the assertions read those after the pump. A refused send
 * shows at once in its return value, while delivery shows only in a handler, so the handler has to
 * be bound before the first send.
 */
#include "XmppTestSupport.h"

#include <iterator>

using namespace XmppTest;
using KovoTesting::PumpUntil;

namespace
{
class XmppMessagesTest : public FXmppServerTest
{
protected:
	// What one handler call was given. The thread flag has to be sampled inside the handler,
	// because the assertions run later in the test body, where the answer would say nothing about
	// the delivery.
	struct FReceived
	{
		FXmppUserJid From;
		FXmppMessageRef Message;
		bool bOnGameThread;
	};

	// Out is captured by reference, so the array must stay alive for as long as messages are
	// pumped to this connection. The connection itself is captured only as an address, to check
	// that the event names the connection it was bound on.
	static FDelegateHandle Record(const IXmppConnectionRef& Connection, TArray<FReceived>& Out)
	{
		return Connection->Messages()->OnMessageReceived().AddLambda(
			[&Out, Expected = &Connection.Get()](const IXmppConnectionRef& From, const FXmppUserJid& FromJid, const FXmppMessageRef& Message)
			{
				EXPECT_EQ(&From.Get(), Expected);
				Out.Add(FReceived{FromJid, Message, IsInGameThread()});
			});
	}
};

TEST_F(XmppMessagesTest, TypedMessagesArriveWithTypeAndPayloadIntact)
{
	const FUser Alice = NewUser();
	const FUser Bob = NewUser();
	IXmppConnectionRef Sender = LogIn(Alice);
	IXmppConnectionRef Receiver = LogIn(Bob);
	// Messages to the bare address need Bob available at the server.
	Barrier(Receiver);
	TArray<FReceived> Received;
	Record(Receiver, Received);

	struct FCase
	{
		const TCHAR* Type;
		FString Payload;
		// To Bob's full address rather than the bare one.
		bool bToResource;
	};
	// The order matters: the message received at index N is compared with the case at index N. The
	// payloads are chosen to expose rewriting on the way: 2.50 would become 2.5 if the JSON were
	// parsed and printed again, the markup would break an unescaped body, and the empty string
	// must still arrive as a message.
	const FCase Cases[] = {
		{TEXT("com.dravikgames.party.invitation"), FString(u"{\"partyId\":\"P-1\",\"displayName\":\"Zoë 日本 🎮\",\"n\":[1,2.50]}"), true},
		{TEXT("com.dravikgames.friends.core.apiobjects.Friend"), FString(u"{\"accountId\":\"a1\",\"status\":\"ACCEPTED\"}"), false},
		{TEXT("com.example.text"), FString(u"</body><b>&amp; \"not JSON\" ünïcode"), false},
		{TEXT("com.example.empty"), FString(), true},
	};
	const FDateTime Before = FDateTime::UtcNow();
	for (const FCase& Case : Cases)
	{
		FXmppMessage Message;
		Message.Type = Case.Type;
		Message.Payload = Case.Payload;
		// An empty domain means the connection's own.
		Message.ToJid = FXmppUserJid(Bob.Id, FString(), Case.bToResource ? Receiver->GetUserJid().Resource : FString());
		EXPECT_TRUE(Sender->Messages()->SendMessage(Bob.Id, Message));
	}
	// This has to be an ASSERT, since the loop below indexes Cases by the number received.
	ASSERT_TRUE(PumpUntil([&] { return Received.Num() == static_cast<int32>(std::size(Cases)); }));

	for (int32 Index = 0; Index < Received.Num(); ++Index)
	{
		const FReceived& Got = Received[Index];
		SCOPED_TRACE(FString(Cases[Index].Type).ToUtf8());
		EXPECT_TRUE(Got.Message->Type.Equals(Cases[Index].Type, ESearchCase::CaseSensitive));
		EXPECT_TRUE(Got.Message->Payload.Equals(Cases[Index].Payload, ESearchCase::CaseSensitive)) << Got.Message->Payload.ToUtf8();
		EXPECT_TRUE(Got.From == Sender->GetUserJid()) << Got.From.GetFullPath().ToUtf8();
		EXPECT_TRUE(Got.Message->FromJid == Sender->GetUserJid());
		EXPECT_TRUE(Got.Message->ToJid.Id.Equals(Bob.Id, ESearchCase::CaseSensitive));
		// One second of slack allows for a stamp coarser than the local clock: with Before at
		// 12:00:05.4, a stamp of 12:00:05 still passes.
		EXPECT_GE(Got.Message->Timestamp, Before - FTimespan::FromSeconds(1.0)) << "the sender's stamp";
		EXPECT_TRUE(Got.bOnGameThread);
	}
}

TEST_F(XmppMessagesTest, AMessageToOnesOwnAddressComesBack)
{
	const FUser User = NewUser();
	IXmppConnectionRef Connection = LogIn(User);
	TArray<FReceived> Received;
	Record(Connection, Received);

	FXmppMessage Message;
	Message.Type = TEXT("com.dravikgames.party.leaverequest");
	Message.Payload = TEXT("{\"partyId\":\"P-2\"}");
	// With the resource filled in, the message is addressed to this very session, so the test does
	// not depend on the server already counting the user as available.
	Message.ToJid = FXmppUserJid(User.Id, FString(), Connection->GetUserJid().Resource);
	ASSERT_TRUE(Connection->Messages()->SendMessage(User.Id, Message));
	ASSERT_TRUE(PumpUntil([&] { return Received.Num() == 1; }));
	EXPECT_TRUE(Received[0].From == Connection->GetUserJid());
	EXPECT_TRUE(Received[0].Message->Payload.Equals(Message.Payload, ESearchCase::CaseSensitive));
}

TEST_F(XmppMessagesTest, AQueuedMessageLeavesWithoutWaitingForTheSocket)
{
	// The threads wait a minute on their sockets when nothing is queued, far past the pump's
	// bound: every message below leaves only because queueing it ended its thread's wait.
	struct FLongWait
	{
		FLongWait() { FXmppConnectionThread::SetIdleWaitMilliseconds(60 * 1000); }
		// Running this in a destructor restores a short wait even when an ASSERT leaves the test
		// early. The setting is static, so it would otherwise carry over into the tests that
		// follow.
		~FLongWait() { FXmppConnectionThread::SetIdleWaitMilliseconds(10); }
	} LongWait;
	const FUser Alice = NewUser();
	const FUser Bob = NewUser();
	IXmppConnectionRef AliceConnection = LogIn(Alice);
	IXmppConnectionRef BobConnection = LogIn(Bob);

	// Each side answers what it receives at once, from the game thread, until the last round.
	constexpr int32 Rounds = 25;
	int32 Received = 0;
	// The payload is the round number, counted from 1, which lets the receiver notice a lost,
	// repeated or reordered message.
	const auto Send = [](IXmppConnection& From, IXmppConnection& To, int32 Round)
	{
		FXmppMessage Message;
		Message.Type = TEXT("com.kovo.test.rally");
		Message.Payload = FString::Printf(TEXT("%d"), Round);
		Message.ToJid = To.GetUserJid();
		EXPECT_TRUE(From.Messages()->SendMessage(To.GetUserJid().Id, Message));
	};
	// The handler keeps raw pointers to both connections and references to Received and Send, all
	// locals of this test. That is why the handles are kept and removed before the test can
	// return.
	const auto Answer = [&](IXmppConnection& Self, IXmppConnection& Other)
	{
		return Self.Messages()->OnMessageReceived().AddLambda(
			[&Received, &Send, From = &Self, To = &Other](const IXmppConnectionRef&, const FXmppUserJid&, const FXmppMessageRef& Message)
			{
				// Received is shared by both sides and counts the messages before this one, so the
				// payload must be one more. Round 1 finds 0 and expects "1", then raises the count
				// to 1 and answers with "2". At round 25 the count reaches Rounds and no answer
				// goes out.
				EXPECT_TRUE(Message->Payload.Equals(FString::Printf(TEXT("%d"), Received + 1), ESearchCase::CaseSensitive)) << Message->Payload.ToUtf8();
				if (++Received < Rounds)
				{
					Send(*From, *To, Received + 1);
				}
			});
	};
	const FDelegateHandle AliceAnswers = Answer(AliceConnection.Get(), BobConnection.Get());
	const FDelegateHandle BobAnswers = Answer(BobConnection.Get(), AliceConnection.Get());

	// Read after both logins, so that the passes spent on logging in are not charged to the
	// messages.
	const uint64 PassesBefore = Impl(AliceConnection).GetConnectionThreadPasses() + Impl(BobConnection).GetConnectionThreadPasses();
	Send(AliceConnection.Get(), BobConnection.Get(), 1);
	// The result is stored rather than asserted here, so that both handlers are unbound before a
	// failure can end the test.
	const bool bAllArrived = PumpUntil([&] { return Received == Rounds; });
	AliceConnection->Messages()->OnMessageReceived().Remove(AliceAnswers);
	BobConnection->Messages()->OnMessageReceived().Remove(BobAnswers);
	ASSERT_TRUE(bAllArrived) << Received << " of " << Rounds << " messages arrived";
	// A handful of passes per message and thread: the threads waited, and never spun.
	const uint64 Passes = Impl(AliceConnection).GetConnectionThreadPasses() + Impl(BobConnection).GetConnectionThreadPasses() - PassesBefore;
	// The bound is 25 rounds times 2 threads times 6 passes, or 300 in total. A thread that polled
	// instead of waiting would soon exceed it.
	EXPECT_LE(Passes, static_cast<uint64>(Rounds * 2 * 6));

	// Logging out needs no timer either.
	AliceConnection->Logout();
	ASSERT_TRUE(PumpUntil([&] { return AliceConnection->GetLoginStatus() == EXmppLoginStatus::LoggedOut; }));
}

TEST_F(XmppMessagesTest, SendingNeedsALoggedInConnectionARecipientAndAType)
{
	const FUser User = NewUser();
	IXmppConnectionRef Idle = MakeConnection(User, MakeSettings(), TEXT("idle"));
	// Each refusal below has a single cause: first only the login is absent, then only the
	// recipient, then only the type.
	FXmppMessage Message;
	Message.Type = TEXT("T");
	EXPECT_FALSE(Idle->Messages()->SendMessage(TEXT("someone"), Message));

	IXmppConnectionRef Connection = LogIn(User);
	EXPECT_FALSE(Connection->Messages()->SendMessage(FString(), Message));
	Message.Type.Empty();
	EXPECT_FALSE(Connection->Messages()->SendMessage(TEXT("someone"), Message));
}

class XmppPresenceTest : public FXmppServerTest
{
};

TEST_F(XmppPresenceTest, OtherResourcesOfTheUserSeeItsPresence)
{
	const FUser User = NewUser();
	IXmppConnectionRef Watcher = LogIn(User, TEXT("watcher"));
	// The publisher's app and platform differ from the watcher's, so a presence filled in from the
	// receiver's own settings would be caught.
	FXmppServer PublisherSettings = MakeSettings();
	PublisherSettings.AppId = TEXT("OtherApp");
	PublisherSettings.Platform = TEXT("OtherPlatform");
	IXmppConnectionRef Publisher = LogIn(User, PublisherSettings, TEXT("publisher"));
	const FXmppUserJid PublisherJid = Publisher->GetUserJid();

	TArray<FXmppUserPresenceRef> Received;
	Watcher->Presence()->OnPresenceReceived().AddLambda(
		[&](const IXmppConnectionRef&, const FXmppUserJid& From, const FXmppUserPresenceRef& Presence)
		{
			// The watcher may also be told of other resources, its own among them, and those must
			// not count.
			if (From == PublisherJid)
			{
				Received.Add(Presence);
			}
		});

	FXmppUserPresence Away;
	Away.Status = EXmppPresenceStatus::Away;
	Away.bIsAvailable = true;
	Away.StatusStr = FString(u"{\"Status\":\"In a match – 3/4\",\"bIsPlaying\":true}");
	ASSERT_TRUE(Publisher->Presence()->UpdatePresence(Away));
	// Checked without pumping: the publisher's own copy changes within the call. Away never sets
	// an AppId, so the value found here comes from the connection's settings.
	EXPECT_EQ(Publisher->Presence()->GetPresence().Status, EXmppPresenceStatus::Away);
	EXPECT_TRUE(Publisher->Presence()->GetPresence().AppId.Equals(TEXT("OtherApp"), ESearchCase::CaseSensitive));

	// Waits for the latest status and not for a count, because the presence sent at login may
	// arrive first.
	ASSERT_TRUE(PumpUntil([&] { return !Received.IsEmpty() && Received.Last()->Status == EXmppPresenceStatus::Away; }));
	const FXmppUserPresence& Got = *Received.Last();
	EXPECT_TRUE(Got.bIsAvailable);
	EXPECT_TRUE(Got.StatusStr.Equals(Away.StatusStr, ESearchCase::CaseSensitive)) << Got.StatusStr.ToUtf8();
	EXPECT_TRUE(Got.AppId.Equals(TEXT("OtherApp"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Got.Platform.Equals(TEXT("OtherPlatform"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Got.UserJid == PublisherJid);

	TArray<FXmppUserPresencePtr> Roster;
	Watcher->Presence()->GetRosterPresence(User.Id, Roster);
	bool bFound = false;
	for (const FXmppUserPresencePtr& Entry : Roster)
	{
		// Entries are pointers that may be null, so validity is tested before the address is read.
		bFound |= Entry.IsValid() && Entry->UserJid == PublisherJid && Entry->Status == EXmppPresenceStatus::Away;
	}
	EXPECT_TRUE(bFound) << "one entry per resource, the latest presence";

	Publisher->Logout();
	ASSERT_TRUE(PumpUntil([&] { return Received.Last()->Status == EXmppPresenceStatus::Offline; }));
	EXPECT_FALSE(Received.Last()->bIsAvailable);
}
} // namespace
