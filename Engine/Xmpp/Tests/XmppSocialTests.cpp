// Private chat, presence between friends and presence queries, and the backend's account,
// against the real server.
#include "XmppTestSupport.h"

#include "LogCapture.h"

using namespace XmppTest;
using KovoTesting::PumpUntil;

namespace
{
class XmppSocialTest : public FXmppServerTest
{
protected:
	// Starts from the fixture's settings and changes only the resource part, so that one user can
	// hold several sessions side by side.
	FXmppServer SettingsWithResource(const TCHAR* Unique) const
	{
		FXmppServer Settings = MakeSettings();
		Settings.ClientResource = Unique;
		return Settings;
	}
};

TEST_F(XmppSocialTest, PrivateChatBetweenTwoUsers)
{
	const FUser Alice = NewUser();
	const FUser Bob = NewUser();
	IXmppConnectionRef A = LogIn(Alice);
	IXmppConnectionRef B = LogIn(Bob);
	// Chat lines to the bare addresses need both available at the server.
	Barrier(A);
	Barrier(B);

	struct FGot
	{
		FXmppUserJid From;
		FXmppChatMessageRef Chat;
		bool bOnGameThread;
	};
	// Two lists, one for each direction, so a line delivered to its own sender would upset the
	// counts awaited below.
	TArray<FGot> AtBob;
	TArray<FGot> AtAlice;
	B->PrivateChat()->OnReceiveChat().AddLambda([&](const IXmppConnectionRef& Conn, const FXmppUserJid& From, const FXmppChatMessageRef& Chat)
		{
			EXPECT_EQ(&Conn.Get(), &B.Get());
			AtBob.Add(FGot{From, Chat, IsInGameThread()});
		});
	A->PrivateChat()->OnReceiveChat().AddLambda([&](const IXmppConnectionRef&, const FXmppUserJid& From, const FXmppChatMessageRef& Chat)
		{ AtAlice.Add(FGot{From, Chat, IsInGameThread()}); });
	// A typed message is not a chat line.
	FXmppMessage Typed;
	Typed.Type = TEXT("com.kovo.test.typed");
	// Sent before the chat lines on purpose: if it were taken for chat, it would be the first
	// entry at Bob, and the comparison with Lines[0] would fail.
	ASSERT_TRUE(A->Messages()->SendMessage(Bob.Id, Typed));

	// The first line goes to the bare address and the second to Bob's full one. Between them they
	// cover markup, characters outside ASCII and a line break.
	const FString Lines[] = {FString(u"Hi Bob </body> & <b>ünïcode</b> 🎮"), FString(u"to the resource\nsecond line")};
	FXmppChatMessage Chat;
	Chat.Body = Lines[0];
	ASSERT_TRUE(A->PrivateChat()->SendChat(Bob.Id, Chat));
	Chat.Body = Lines[1];
	Chat.ToJid = FXmppUserJid(Bob.Id, FString(), B->GetUserJid().Resource);
	ASSERT_TRUE(A->PrivateChat()->SendChat(Bob.Id, Chat));
	// Starting afresh also clears ToJid, which still names Bob's resource and would go along with
	// the reply to Alice.
	Chat = FXmppChatMessage();
	Chat.Body = TEXT("back");
	ASSERT_TRUE(B->PrivateChat()->SendChat(Alice.Id, Chat));

	ASSERT_TRUE(PumpUntil([&] { return AtBob.Num() == 2 && AtAlice.Num() == 1; }));
	for (int32 Index = 0; Index < 2; ++Index)
	{
		EXPECT_TRUE(AtBob[Index].Chat->Body.Equals(Lines[Index], ESearchCase::CaseSensitive)) << AtBob[Index].Chat->Body.ToUtf8();
		EXPECT_TRUE(AtBob[Index].From == A->GetUserJid());
		EXPECT_TRUE(AtBob[Index].Chat->FromJid == A->GetUserJid());
		EXPECT_TRUE(AtBob[Index].Chat->ToJid.Id.Equals(Bob.Id, ESearchCase::CaseSensitive));
		EXPECT_TRUE(AtBob[Index].bOnGameThread);
	}
	EXPECT_TRUE(AtAlice[0].Chat->Body.Equals(TEXT("back"), ESearchCase::CaseSensitive));

	// Refusals: an empty line or recipient, and a connection that is not logged in.
	Chat.Body.Empty();
	EXPECT_FALSE(A->PrivateChat()->SendChat(Bob.Id, Chat));
	Chat.Body = TEXT("x");
	EXPECT_FALSE(A->PrivateChat()->SendChat(FString(), Chat));
	A->Logout();
	ASSERT_TRUE(PumpUntil([&] { return A->GetLoginStatus() == EXmppLoginStatus::LoggedOut; }));
	EXPECT_FALSE(A->PrivateChat()->SendChat(Bob.Id, Chat));
}

TEST_F(XmppSocialTest, FriendsInASharedRosterSeeEachResourcesPresenceAndCanQueryIt)
{
	const FUser Alice = NewUser();
	const FUser Bob = NewUser();
	const FUser Stranger = NewUser();
	// Membership in the group is what lets Alice see Bob's presence. It is set up before either
	// logs in, and the stranger is left out for contrast.
	ASSERT_TRUE(Server().AddSharedRosterGroup("friends-" + Alice.Id.ToUtf8(), {Alice.Id.ToUtf8(), Bob.Id.ToUtf8()}));

	IXmppConnectionRef A = LogIn(Alice);
	IXmppConnectionRef S = LogIn(Stranger);
	int32 FromBobAtAlice = 0;
	int32 FromBobAtStranger = 0;
	A->Presence()->OnPresenceReceived().AddLambda([&](const IXmppConnectionRef&, const FXmppUserJid& From, const FXmppUserPresenceRef&)
		{ FromBobAtAlice += From.Id.Equals(Bob.Id, ESearchCase::CaseSensitive) ? 1 : 0; });
	S->Presence()->OnPresenceReceived().AddLambda([&](const IXmppConnectionRef&, const FXmppUserJid& From, const FXmppUserPresenceRef&)
		{ FromBobAtStranger += From.Id.Equals(Bob.Id, ESearchCase::CaseSensitive) ? 1 : 0; });

	FXmppServer PcSettings = SettingsWithResource(TEXT("pc"));
	// Two sessions of one account. Each gets its own resource and its own connection name, which
	// keeps them apart on the server and on the client.
	IXmppConnectionRef BobPc = LogIn(Bob, PcSettings, Bob.Id + TEXT("-pc"));
	FXmppServer ConsoleSettings = SettingsWithResource(TEXT("console"));
	ConsoleSettings.AppId = TEXT("ConsoleApp");
	ConsoleSettings.Platform = TEXT("Console");
	IXmppConnectionRef BobConsole = LogIn(Bob, ConsoleSettings, Bob.Id + TEXT("-console"));

	const FDateTime Before = FDateTime::UtcNow() - FTimespan::FromSeconds(1.0);
	FXmppUserPresence Dnd;
	Dnd.Status = EXmppPresenceStatus::DoNotDisturb;
	Dnd.bIsAvailable = true;
	Dnd.StatusStr = TEXT("{\"Status\":\"Busy\"}");
	ASSERT_TRUE(BobConsole->Presence()->UpdatePresence(Dnd));

	// Returns a new snapshot at each call, so a wait that uses it sees the changes made by the
	// pump.
	auto RosterOf = [&](const IXmppConnectionRef& Connection)
	{
		TArray<FXmppUserPresencePtr> Roster;
		Connection->Presence()->GetRosterPresence(Bob.Id, Roster);
		return Roster;
	};
	ASSERT_TRUE(PumpUntil([&]
		{
			const TArray<FXmppUserPresencePtr> Roster = RosterOf(A);
			// The size is tested first, so index 1 is read only when it exists. Waiting for the
			// status as well skips the presence that the console session sent at login.
			return Roster.Num() == 2 && Roster[1]->Status == EXmppPresenceStatus::DoNotDisturb;
		}));
	const TArray<FXmppUserPresencePtr> Roster = RosterOf(A);
	EXPECT_TRUE(Roster[0]->UserJid == BobPc->GetUserJid());
	EXPECT_EQ(Roster[0]->Status, EXmppPresenceStatus::Online);
	EXPECT_TRUE(Roster[0]->AppId.Equals(TEXT("KovoTestApp"), ESearchCase::CaseSensitive));
	const FXmppUserPresence& Console = *Roster[1];
	EXPECT_TRUE(Console.UserJid == BobConsole->GetUserJid());
	EXPECT_TRUE(Console.bIsAvailable);
	EXPECT_TRUE(Console.StatusStr.Equals(Dnd.StatusStr, ESearchCase::CaseSensitive));
	EXPECT_TRUE(Console.AppId.Equals(TEXT("ConsoleApp"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Console.Platform.Equals(TEXT("Console"), ESearchCase::CaseSensitive));
	// The sending time must fall between just before the update and now, with a second of slack at
	// both ends for clock rounding.
	EXPECT_GE(Console.SentTime, Before);
	EXPECT_LE(Console.SentTime, FDateTime::UtcNow() + FTimespan::FromSeconds(1.0));

	// A query makes the server send every resource's presence again; a stranger learns nothing.
	const int32 Seen = FromBobAtAlice;
	ASSERT_TRUE(A->Presence()->QueryPresence(Bob.Id));
	ASSERT_TRUE(PumpUntil([&] { return FromBobAtAlice >= Seen + 2; }));
	// The stranger's query is accepted and sent, because the client cannot tell who may see whom.
	// The barrier comes before the count, as a zero read straight after the call would prove
	// nothing.
	ASSERT_TRUE(S->Presence()->QueryPresence(Bob.Id));
	Barrier(S);
	EXPECT_EQ(FromBobAtStranger, 0);
	TArray<FXmppUserPresencePtr> StrangerRoster;
	S->Presence()->GetRosterPresence(Bob.Id, StrangerRoster);
	EXPECT_TRUE(StrangerRoster.IsEmpty());

	EXPECT_FALSE(A->Presence()->QueryPresence(FString()));
	// An id is only the part before the @, so a complete address is refused.
	EXPECT_FALSE(A->Presence()->QueryPresence(TEXT("someone@elsewhere")));

	// Going offline reaches the friend per resource: that resource leaves the list.
	BobConsole->Logout();
	ASSERT_TRUE(PumpUntil([&] { return RosterOf(A).Num() == 1; }));
	EXPECT_TRUE(RosterOf(A)[0]->UserJid == BobPc->GetUserJid());
	EXPECT_EQ(RosterOf(A)[0]->Status, EXmppPresenceStatus::Online);
}

TEST_F(XmppSocialTest, AnIdThatCannotBeAnAddressIsRefusedByEverySendAndTheSessionGoesOn)
{
	const FUser Alice = NewUser();
	KovoTesting::FLogCapture Capture;
	IXmppConnectionRef A = LogIn(Alice);
	// The limit is 1023 bytes of UTF-8, not characters: 511 two-byte letters and one x make 1022 +
	// 1 = 1023 and pass, while 512 such letters make 1024 and fail. The remaining refusals are the
	// empty id, control characters, the space, address separators, markup characters and the two
	// noncharacters.
	const struct
	{
		FString Id;
		bool bAccepted;
	} Cases[] = {
		{TEXT("plain"), true},
		{TEXT("with:colon"), true},
		{FString::ChrN(1023, TEXT('x')), true},
		{FString::ChrN(511, TCHAR(0xE9)) + TEXT("x"), true}, // U+00E9 takes two bytes
		{FString(), false},
		{FString::ChrN(1024, TEXT('x')), false},
		{FString::ChrN(512, TCHAR(0xE9)), false},
		{TEXT("bad\x01id"), false},
		{TEXT("tab\tid"), false},
		{TEXT("del\x7Fid"), false},
		{TEXT("has space"), false},
		{TEXT("a@b"), false},
		{TEXT("a/b"), false},
		{TEXT("a<b"), false},
		{TEXT("a>b"), false},
		{TEXT("a&b"), false},
		{TEXT("a\"b"), false},
		{TEXT("a'b"), false},
		{FString(TEXT("non")) + TCHAR(0xFFFE), false},
		{FString(TEXT("non")) + TCHAR(0xFFFF), false},
	};
	FXmppChatMessage Chat;
	Chat.Body = TEXT("hello");
	FXmppMessage Message;
	Message.Type = TEXT("com.kovo.test.probe");
	Message.Payload = TEXT("{}");
	for (const auto& Case : Cases)
	{
		// Names the failing case by its first 20 characters and its length. Without the cut, the
		// longest ids would fill the output, and without the length they would look alike.
		const std::string Shown = Case.Id.Left(20).ToUtf8() + " (" + std::to_string(Case.Id.Len()) + ")";
		// All three senders must give the same verdict, so an id rule changed in just one of them
		// fails here.
		EXPECT_EQ(A->Presence()->QueryPresence(Case.Id), Case.bAccepted) << Shown;
		EXPECT_EQ(A->PrivateChat()->SendChat(Case.Id, Chat), Case.bAccepted) << Shown;
		EXPECT_EQ(A->Messages()->SendMessage(Case.Id, Message), Case.bAccepted) << Shown;
	}
	// A bad domain or resource in the address is refused the same way.
	Chat.ToJid = FXmppUserJid(FString(), TEXT("bad domain"));
	EXPECT_FALSE(A->PrivateChat()->SendChat(TEXT("plain"), Chat));
	Message.ToJid = FXmppUserJid(FString(), A->GetUserJid().Domain, TEXT("bad\x02resource"));
	EXPECT_FALSE(A->Messages()->SendMessage(TEXT("plain"), Message));
	// The control character must appear escaped in the warning, not raw, so the log stays
	// readable.
	EXPECT_TRUE(Capture.HasLine(TEXT("Cannot query the presence of 'bad\\u0001id': not a user id"), ELogVerbosity::Warning));

	// Everything that went out was writable: the server still answers.
	Barrier(A);
	EXPECT_EQ(A->GetLoginStatus(), EXmppLoginStatus::LoggedIn);
	EXPECT_FALSE(Capture.HasLine(TEXT("Stream error")));
}

TEST_F(XmppSocialTest, TheBackendAccountSendsTypedMessagesFromEachDomain)
{
	const FUser User = NewUser();
	IXmppConnectionRef Connection = LogIn(User);
	IXmppConnectionRef Admin = LogIn(AdminUser(), TEXT("admin-own"));
	FXmppServer SecondSettings = MakeSettings();
	SecondSettings.Domain = FString(Server().GetSecondDomain());
	IXmppConnectionRef OtherAdmin = LogIn(AdminUser(true), SecondSettings, TEXT("admin-second"));

	TArray<FXmppUserJid> Senders;
	Connection->Messages()->OnMessageReceived().AddLambda([&](const IXmppConnectionRef&, const FXmppUserJid& From, const FXmppMessageRef& Message)
		{
			EXPECT_TRUE(Message->Type.Equals(TEXT("com.dravikgames.friends.core.apiobjects.BlockListReset"), ESearchCase::CaseSensitive));
			Senders.Add(From);
		});
	FXmppMessage Message;
	Message.Type = TEXT("com.dravikgames.friends.core.apiobjects.BlockListReset");
	Message.Payload = TEXT("{}");
	ASSERT_TRUE(Admin->Messages()->SendMessage(User.Id, Message));
	// This account is logged in on the second domain, and an empty domain would mean that one. The
	// user lives on the first, so it has to be named.
	Message.ToJid.Domain = FString(Server().GetDomain());
	ASSERT_TRUE(OtherAdmin->Messages()->SendMessage(User.Id, Message));
	ASSERT_TRUE(PumpUntil([&] { return Senders.Num() == 2; }));
	// Two senders: their messages may arrive in either order.
	TArray<FString> From;
	for (const FXmppUserJid& Sender : Senders)
	{
		From.Add(Sender.GetBareJid());
	}
	From.Sort();
	// Sorting removes the order of arrival. The expected list puts the second domain first, so it
	// holds only while that name sorts before the main one.
	EXPECT_EQ(From, (TArray<FString>{TEXT("xmpp-admin@") + FString(Server().GetSecondDomain()), TEXT("xmpp-admin@") + FString(Server().GetDomain())}));
}
} // namespace
