// The chat service against a real XMPP server: the local user (through the subsystem) and two
// other users (connections of the module alone) in rooms and in private chat.
#include <gtest/gtest.h>

#include <string>

#include "IdentityKovoXmppTestFixture.h"
#include "OnlineChatKovo.h"
#include "OnlineFriendsKovo.h"
#include "OnlinePresenceKovo.h"
#include "TestMessageSanitizer.h"
#include "XmppMessages.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

using namespace IdentityKovoRestTests;

namespace
{
// Needs no server: the parser is static and gets a hand-built address. It splits only when the
// resource holds two colons. The first ends the nickname, the second ends the account id, and
// later colons belong to the resource.
TEST(ChatKovoRecords, MemberNamesSplitAtTheFirstTwoColons)
{
	// Resource is the input; the other three fields are the values expected in the out parameters.
	struct FCase
	{
		const TCHAR* Resource;
		const TCHAR* Nickname;
		const TCHAR* AccountId;
		const TCHAR* OutResource;
	};
	const FCase Cases[] = {
		{TEXT("Ann:1234:V2"), TEXT("Ann"), TEXT("1234"), TEXT("V2")},
		{TEXT("Ann:1234:V2:x:y"), TEXT("Ann"), TEXT("1234"), TEXT("V2:x:y")},
		{TEXT("Ann:1234"), TEXT("Ann:1234"), TEXT("room@muc.d/Ann:1234"), TEXT("kept")},
		{TEXT("Ann"), TEXT("Ann"), TEXT("room@muc.d/Ann"), TEXT("kept")},
		{TEXT("::"), TEXT(""), TEXT(""), TEXT("")},
	};
	for (const FCase& Case : Cases)
	{
		FString Nickname;
		FString AccountId;
		// Preset so that a parameter left alone ("kept") can be told from one that was set to
		// empty, as in the "::" case.
		FString Resource = TEXT("kept");
		FOnlineChatKovo::ParseRoomMemberJid(Nickname, AccountId, Resource, FXmppUserJid(TEXT("room"), TEXT("muc.d"), Case.Resource));
		EXPECT_EQ(Utf8(Nickname), Utf8(Case.Nickname)) << Utf8(Case.Resource);
		EXPECT_EQ(Utf8(AccountId), Utf8(Case.AccountId)) << Utf8(Case.Resource);
		EXPECT_EQ(Utf8(Resource), Utf8(Case.OutResource)) << Utf8(Case.Resource);
	}
}

// Works on a bare room record through the static helpers, without a connection. It covers two
// rules of that record: how many lines it holds, and which key a member is stored under.
TEST(ChatKovoRecords, ARoomKeepsItsNewestFiftyLinesAndAMemberClaimingAnotherAccountIsItself)
{
	FChatRoomKovo Room;
	for (int32 Index = 0; Index < 51; ++Index)
	{
		FXmppChatMessage Line;
		Line.FromJid = FXmppUserJid(TEXT("room"), TEXT("muc.d"), TEXT("Ann:ann:r"));
		Line.Body = FString::Printf(TEXT("line %d"), Index);
		FOnlineChatKovo::AddRoomMessage(Room, Line);
	}
	ASSERT_EQ(Room.Messages.Num(), 50);
	EXPECT_EQ(Utf8(Room.Messages[0]->GetBody()), "line 1");
	EXPECT_EQ(Utf8(Room.Messages.Last()->GetBody()), "line 50");
	// The author's account and nickname come out of the sender's resource "Ann:ann:r", split by
	// the same rule as member names.
	EXPECT_EQ(Utf8(Room.Messages[0]->GetUserId()->ToString()), "ann");
	EXPECT_EQ(Utf8(Room.Messages[0]->GetNickname()), "Ann");

	FXmppChatMember Honest;
	Honest.MemberJid = FXmppUserJid(TEXT("room"), TEXT("muc.d"), TEXT("Ann:ann:r"));
	Honest.RealJid = FXmppUserJid(TEXT("ann"), TEXT("d"), TEXT("r"));
	// Claims the account "ann" in the room name while the real address says mallory@d. The real
	// address has to win, so the member is stored as "mallory".
	FXmppChatMember Poser;
	Poser.MemberJid = FXmppUserJid(TEXT("room"), TEXT("muc.d"), TEXT("Ann2:ann:r"));
	Poser.RealJid = FXmppUserJid(TEXT("mallory"), TEXT("d"), TEXT("r"));
	bool bIsNew = false;
	// The last argument is the local user's own domain. Both real addresses are on it, so the
	// accounts are plain ids without a domain part.
	FOnlineChatKovo::AddOrUpdateRoomMember(Room, Honest, bIsNew, TEXT("d"));
	EXPECT_TRUE(bIsNew);
	TSharedRef<FChatRoomMemberKovo> Member = FOnlineChatKovo::AddOrUpdateRoomMember(Room, Poser, bIsNew, TEXT("d"));
	EXPECT_TRUE(bIsNew);
	EXPECT_EQ(Utf8(Member->GetUserId()->ToString()), "mallory");
	// If the claimed account were the key, the second call would have overwritten Ann's record:
	// one member, with the nickname "Ann2".
	EXPECT_EQ(Room.Members.Num(), 2);
	EXPECT_EQ(Utf8(Room.Members.FindChecked(TEXT("ann"))->GetNickname()), "Ann");

	// The same member under a changed nickname is announced again; the record stays the same.
	Member->SanitizedNickname = TEXT("An*2");
	Poser.MemberJid.Resource = TEXT("Ann3:mallory:r");
	TSharedRef<FChatRoomMemberKovo> Again = FOnlineChatKovo::AddOrUpdateRoomMember(Room, Poser, bIsNew, TEXT("d"));
	EXPECT_TRUE(bIsNew);
	// The same object is updated in place, so code that already holds a reference to the member
	// sees the new nickname.
	EXPECT_EQ(&Again.Get(), &Member.Get());
	// The sanitized name was the answer for "Ann2". It must go when the nickname changes, or
	// GetNickname would go on returning "An*2" instead of "Ann3".
	EXPECT_TRUE(Again->SanitizedNickname.IsEmpty());
	EXPECT_EQ(Utf8(Again->GetNickname()), "Ann3");
}

// The own domain is "d" in each case and the room name always claims "ann"; only the real address
// varies. A foreign domain becomes part of the account id, so the same id on two domains gives two
// different accounts.
TEST(ChatKovoRecords, AMemberIsTheAccountItClaimsOnlyWhenItsRealAddressIsThatAccountOnTheOwnDomain)
{
	struct FCase
	{
		const TCHAR* RealId;
		const TCHAR* RealDomain;
		const char* Account;
	};
	// "ANN" on "D" still counts as ann on d, so case does not matter. With no real address to
	// compare, the claim is accepted. "other.d" and "d.other" end and begin with the own domain,
	// which shows that the whole domain has to match, not a part of it.
	const FCase Cases[] = {
		{TEXT("ann"), TEXT("d"), "ann"},
		{TEXT("ANN"), TEXT("D"), "ann"},
		{TEXT(""), TEXT(""), "ann"}, // the room hides real addresses
		{TEXT("ann"), TEXT("other.d"), "ann@other.d"},
		{TEXT("ann"), TEXT("d.other"), "ann@d.other"},
		{TEXT("mallory"), TEXT("other.d"), "mallory@other.d"},
	};
	for (const FCase& Case : Cases)
	{
		FChatRoomKovo Room;
		FXmppChatMember Member;
		Member.MemberJid = FXmppUserJid(TEXT("room"), TEXT("muc.d"), TEXT("Ann:ann:r"));
		Member.RealJid = FXmppUserJid(Case.RealId, Case.RealDomain, TEXT("r"));
		bool bIsNew = false;
		const TSharedRef<FChatRoomMemberKovo> Stored = FOnlineChatKovo::AddOrUpdateRoomMember(Room, Member, bIsNew, TEXT("d"));
		EXPECT_EQ(Utf8(Stored->GetUserId()->ToString()), Case.Account) << Utf8(Member.RealJid.GetBareJid());
		// The key in the member map has to be the same account as the member's user id, because
		// members are looked up by account.
		EXPECT_TRUE(Room.Members.Contains(FString(Case.Account)));
	}
}

// Alice is the subsystem's user 0, and her chat service is what is tested. Bob and Carol act from
// outside through module connections. The service's delegates are turned into text lines in
// Events, and the tests wait for an exact line or compare the whole list.
class FChatKovoTest : public FIdentityXmppTest
{
protected:
	void SetUp() override
	{
		FIdentityXmppTest::SetUp();
		// A fatal failure in the base SetUp only leaves that function, so it has to be checked
		// here before the subsystem is used.
		if (HasFatalFailure())
		{
			return;
		}
		// Several tests wait for log lines, and the check for secrets means most when the chat
		// category writes everything it can.
		Log.SetCategoryVerbosity(LogOnlineChat, ELogVerbosity::VeryVerbose);
		Chat = Subsystem->GetKovoChatService();
		Friends = Subsystem->GetKovoFriendsService();
		Sanitizer = MakeShared<FTestMessageSanitizer>();
		// Set before any room exists, so the nicknames of all members go through the test
		// sanitizer.
		Subsystem->SetMessageSanitizer(Sanitizer);
		AliceId = NewAccount(AlicePassword);
		LogInUser(0, AliceId, AlicePassword);
		AddSecret(FString(FXmppServerFixture::Shared().GetAdminPassword()));
		// The delegates are bound before Alice's connection logs in, so no chat event of the
		// session is missed.
		RecordEvents();

		AliceConnection = LogInSubsystemConnection(AliceId, AlicePassword);
		ASSERT_TRUE(AliceConnection.IsValid());
		BobId = NewAccount(BobPassword);
		CarolId = NewAccount(CarolPassword);
		Bob = Other(BobId, BobPassword);
		Carol = Other(CarolId, CarolPassword);
		// Records what Bob receives as "senderId body", which lets a test check the receiving end
		// of a private message Alice sends.
		Bob->PrivateChat()->OnReceiveChat().AddLambda([this](const IXmppConnectionRef&, const FXmppUserJid& From, const FXmppChatMessageRef& Line)
			{ BobReceived.Add(From.Id + TEXT(" ") + Line->Body); });
	}

	void TearDown() override
	{
		// Alice's connection is released first, then the test's own references to the services, so
		// that this class does not keep them alive past the base teardown.
		ReleaseXmpp({AliceId});
		Chat.Reset();
		Friends.Reset();
		FIdentityXmppTest::TearDown();
	}

	// Binds the service's delegates to lambdas that write one line per event. The tests compare
	// these lines as whole strings, so a change of format here has to be made in the expectations
	// too.
	void RecordEvents()
	{
		// Makes a handler for events that carry a result: "Created Room-1 ok", or "Exit Room-1 ok
		// some text" when there is a message. The space before the message is added only with it,
		// so a plain success ends exactly in "ok". What is kept as a pointer, which works because
		// the callers pass string literals.
		auto Result = [this](const TCHAR* What)
		{
			return [this, What](const FUniqueNetId&, const FChatRoomId& Room, bool bOk, const FString& Error)
			{ Events.Add(FString::Printf(TEXT("%s %s %s%s%s"), What, *Room, bOk ? TEXT("ok") : TEXT("fail"), Error.IsEmpty() ? TEXT("") : TEXT(" "), *Error)); };
		};
		// Makes a handler for member events, in the form "MemberJoin room account". The nickname
		// is left out, so a test for it has to ask GetMember.
		auto Member = [this](const TCHAR* What)
		{
			return [this, What](const FUniqueNetId&, const FChatRoomId& Room, const FUniqueNetId& MemberId)
			{ Events.Add(FString::Printf(TEXT("%s %s %s"), What, *Room, *MemberId.ToString())); };
		};
		Chat->AddOnChatRoomCreatedDelegate_Handle(FOnChatRoomCreatedDelegate::CreateLambda(Result(TEXT("Created"))));
		Chat->AddOnChatRoomConfiguredDelegate_Handle(FOnChatRoomConfiguredDelegate::CreateLambda(Result(TEXT("Configured"))));
		Chat->AddOnChatRoomJoinPublicDelegate_Handle(FOnChatRoomJoinPublicDelegate::CreateLambda(Result(TEXT("JoinPublic"))));
		Chat->AddOnChatRoomJoinPrivateDelegate_Handle(FOnChatRoomJoinPrivateDelegate::CreateLambda(Result(TEXT("JoinPrivate"))));
		Chat->AddOnChatRoomExitDelegate_Handle(FOnChatRoomExitDelegate::CreateLambda(Result(TEXT("Exit"))));
		Chat->AddOnChatRoomMemberJoinDelegate_Handle(FOnChatRoomMemberJoinDelegate::CreateLambda(Member(TEXT("MemberJoin"))));
		Chat->AddOnChatRoomMemberExitDelegate_Handle(FOnChatRoomMemberExitDelegate::CreateLambda(Member(TEXT("MemberExit"))));
		Chat->AddOnChatRoomMemberUpdateDelegate_Handle(FOnChatRoomMemberUpdateDelegate::CreateLambda(Member(TEXT("MemberChanged"))));
		// Holds room, account, nickname and body in that order. The nickname is the one the
		// message carries on delivery, so these lines also show whether sanitizing was applied.
		Chat->AddOnChatRoomMessageReceivedDelegate_Handle(FOnChatRoomMessageReceivedDelegate::CreateLambda(
			[this](const FUniqueNetId&, const FChatRoomId& Room, const TSharedRef<FChatMessage>& Line)
			{ Events.Add(FString::Printf(TEXT("RoomChat %s %s %s %s"), *Room, *Line->GetUserId()->ToString(), *Line->GetNickname(), *Line->GetBody())); }));
		Chat->AddOnChatPrivateMessageReceivedDelegate_Handle(FOnChatPrivateMessageReceivedDelegate::CreateLambda(
			[this](const FUniqueNetId&, const TSharedRef<FChatMessage>& Line)
			{ Events.Add(FString::Printf(TEXT("PrivateChat %s %s %s"), *Line->GetUserId()->ToString(), *Line->GetNickname(), *Line->GetBody())); }));
	}

	FString NewAccount(const FString& Password)
	{
		return NewXmppAccount(TEXT("ch"), Password);
	}

	// These users run as "OtherGame", not as the subsystem's application. Tests in which a player
	// must count as being in the game call ModuleConnection with the subsystem's app id instead.
	IXmppConnectionRef Other(const FString& Id, const FString& Password)
	{
		return ModuleConnection(Id, Id, Password, FXmppServerFixture::Shared().GetDomain(), TEXT("OtherGame"));
	}

	/** Joins a room as another user under Nickname:AccountId:resource; waits for its result. */
	void OtherJoins(const IXmppConnectionRef& Connection, const FString& RoomId, const FString& Nickname, const FString& AccountId, const FString& Password = FString())
	{
		bool bDone = false;
		bool bOk = false;
		// One handler serves both join events, since the password decides which of them reports.
		// Results for other rooms are ignored.
		auto OnResult = [&](const IXmppConnectionRef&, bool bSuccess, const FString& Room, const FString&)
		{
			if (Room == RoomId)
			{
				bDone = true;
				bOk = bSuccess;
			}
		};
		// Bound before the request is sent, so the answer cannot arrive unheard.
		const FDelegateHandle Public = Connection->MultiUserChat()->OnJoinPublicRoom().AddLambda(OnResult);
		const FDelegateHandle Private = Connection->MultiUserChat()->OnJoinPrivateRoom().AddLambda(OnResult);
		// AccountId need not be the account of the connection: tests pass another user's id here
		// to enter under a false claim.
		const FString Name = Nickname + TEXT(":") + AccountId + TEXT(":") + Connection->GetUserJid().Resource;
		ASSERT_TRUE(Password.IsEmpty() ? Connection->MultiUserChat()->JoinPublicRoom(RoomId, Name) : Connection->MultiUserChat()->JoinPrivateRoom(RoomId, Name, Password));
		EXPECT_TRUE(Pump([&] { return bDone; }));
		EXPECT_TRUE(bOk);
		// The handlers refer to local variables of this call, so they must be gone before it
		// returns; a later join on the same connection would otherwise write to dead variables.
		Connection->MultiUserChat()->OnJoinPublicRoom().Remove(Public);
		Connection->MultiUserChat()->OnJoinPrivateRoom().Remove(Private);
	}

	// Looks for the whole line anywhere in Events. A line recorded earlier satisfies it at once,
	// so a test that expects the same event a second time has to reset Events first.
	bool WaitFor(const FString& Event)
	{
		const bool bSeen = Pump([&] { return Events.Contains(Event); });
		EXPECT_TRUE(bSeen) << "no " << Utf8(Event) << " in " << Dump(Events);
		return bSeen;
	}

	/** Creates a public room as Alice and waits until it is known. */
	FString AliceCreatesRoom(const FChatRoomConfig& Config = FChatRoomConfig())
	{
		// A fresh id for each room keeps members and history of other tests on the same server out
		// of this one.
		const FString RoomId = TEXT("Room-") + FGuid::NewGuid().ToString();
		EXPECT_TRUE(Chat->CreateRoom(FStringNetId(AliceId), RoomId, TEXT("Alice"), Config));
		WaitFor(TEXT("Created ") + RoomId + TEXT(" ok"));
		return RoomId;
	}

	void Say(const IXmppConnectionRef& Connection, const FString& RoomId, const FString& Body)
	{
		// Chat text counts as a secret: if a body shows up in the log, a later
		// ExpectNoSecretsInLog fails.
		AddSecret(Body);
		ASSERT_TRUE(Connection->MultiUserChat()->SendChat(RoomId, Body));
	}

	// Copies the matching events in order and leaves them in Events. A short prefix gathers
	// several kinds: "Member" takes MemberJoin, MemberExit and MemberChanged.
	TArray<FString> Take(const TCHAR* Prefix)
	{
		TArray<FString> Out;
		for (const FString& Event : Events)
		{
			if (Event.StartsWith(Prefix, ESearchCase::CaseSensitive))
			{
				Out.Add(Event);
			}
		}
		return Out;
	}

	// Returns the bodies of the newest Count lines, oldest first; -1 asks for the whole history.
	TArray<FString> History(const FString& RoomId, int32 Count = -1)
	{
		TArray<TSharedRef<FChatMessage>> Lines;
		EXPECT_TRUE(Chat->GetLastMessages(FStringNetId(AliceId), RoomId, Count, Lines));
		TArray<FString> Out;
		for (const TSharedRef<FChatMessage>& Line : Lines)
		{
			Out.Add(Line->GetBody());
		}
		return Out;
	}

	static std::string Dump(const TArray<FString>& List) { return Utf8(FString::Join(List, TEXT(" | "))); }

	const FString AlicePassword = TEXT("chat-alice-") + FGuid::NewGuid().ToString();
	const FString BobPassword = TEXT("chat-bob-") + FGuid::NewGuid().ToString();
	const FString CarolPassword = TEXT("chat-carol-") + FGuid::NewGuid().ToString();
	FOnlineChatKovoPtr Chat;
	FOnlineFriendsKovoPtr Friends;
	TSharedPtr<FTestMessageSanitizer, ESPMode::ThreadSafe> Sanitizer;
	FString AliceId;
	FString BobId;
	FString CarolId;
	// Pointers rather than references, because the connections do not exist until SetUp has run;
	// hence the ToSharedRef calls in the tests.
	TSharedPtr<IXmppConnection> AliceConnection;
	TSharedPtr<IXmppConnection> Bob;
	TSharedPtr<IXmppConnection> Carol;
	TArray<FString> Events;
	TArray<FString> BobReceived;
};
} // namespace

TEST_F(FChatKovoTest, RoomLifecycleWithMembersMessagesAndSanitizedNames)
{
	// Has to be known before Bob enters, because his name is sent to the sanitizer when he joins.
	Sanitizer->Replacements.Add({TEXT("Bob"), TEXT("B*b")});
	const FString RoomId = AliceCreatesRoom();
	const FStringNetId Alice(AliceId);
	TArray<FChatRoomId> Joined;
	Chat->GetJoinedRooms(Alice, Joined);
	EXPECT_EQ(Joined, TArray<FChatRoomId>{RoomId});
	TSharedPtr<FChatRoomInfo> Info = Chat->GetRoomInfo(Alice, RoomId);
	ASSERT_TRUE(Info.IsValid());
	EXPECT_TRUE(Info->IsJoined());
	EXPECT_EQ(Utf8(Info->GetRoomId()), Utf8(RoomId));
	EXPECT_TRUE(Log.HasLine(TEXT("OSS::Chat: FOnlineChatKovo::CreateRoom - success - user(") + AliceId + TEXT(") room(") + RoomId + TEXT(")")));

	// Alice herself is a member, never sanitized.
	TSharedPtr<FChatRoomMember> Self = Chat->GetMember(Alice, RoomId, Alice);
	ASSERT_TRUE(Self.IsValid());
	EXPECT_EQ(Utf8(Self->GetNickname()), "Alice");

	OtherJoins(Bob.ToSharedRef(), RoomId, TEXT("Bob"), BobId);
	WaitFor(TEXT("MemberJoin ") + RoomId + TEXT(" ") + BobId);
	TSharedPtr<FChatRoomMember> BobMember = Chat->GetMember(Alice, RoomId, FStringNetId(BobId));
	ASSERT_TRUE(BobMember.IsValid());
	EXPECT_EQ(Utf8(BobMember->GetNickname()), "B*b");

	Say(Bob.ToSharedRef(), RoomId, TEXT("first line"));
	Say(Bob.ToSharedRef(), RoomId, TEXT("second line"));
	// The room keeps the order of lines, so once the second has arrived the first must be there
	// too, and the list can be compared as a whole.
	WaitFor(FString::Printf(TEXT("RoomChat %s %s B*b second line"), *RoomId, *BobId));
	EXPECT_EQ(Take(TEXT("RoomChat")), (TArray<FString>{FString::Printf(TEXT("RoomChat %s %s B*b first line"), *RoomId, *BobId),
		FString::Printf(TEXT("RoomChat %s %s B*b second line"), *RoomId, *BobId)}));

	// A new nickname is sanitized again, and the sanitizing announces the member as joined.
	// An empty answer leaves the name as it is.
	Sanitizer->Replacements.Add({TEXT("Robert"), TEXT("")});
	// Bob's first MemberJoin line is the same text as the one expected next; without the reset the
	// wait would end at once.
	Events.Reset();
	// Joining a room he is already in under another name changes Bob's nickname rather than adding
	// a second member, since the account stays the same.
	OtherJoins(Bob.ToSharedRef(), RoomId, TEXT("Robert"), BobId);
	WaitFor(TEXT("MemberJoin ") + RoomId + TEXT(" ") + BobId);
	EXPECT_EQ(Utf8(Chat->GetMember(Alice, RoomId, FStringNetId(BobId))->GetNickname()), "Robert");

	// A second refresh (configured after created) replaces the history instead of repeating it.
	FChatRoomConfig Config;
	EXPECT_TRUE(Chat->ConfigureRoom(Alice, RoomId, Config));
	WaitFor(TEXT("Configured ") + RoomId + TEXT(" ok"));
	// If the refresh appended instead of replacing, the list would hold four lines here.
	EXPECT_EQ(History(RoomId), (TArray<FString>{TEXT("first line"), TEXT("second line")}));
	EXPECT_EQ(History(RoomId, 1), TArray<FString>{TEXT("second line")});

	// Alice's own line is sent to the room and comes back with her own name.
	AddSecret(TEXT("alice says hi"));
	EXPECT_TRUE(Chat->SendRoomChat(Alice, RoomId, TEXT("alice says hi")));
	WaitFor(FString::Printf(TEXT("RoomChat %s %s Alice alice says hi"), *RoomId, *AliceId));

	Bob->MultiUserChat()->ExitRoom(RoomId);
	WaitFor(TEXT("MemberExit ") + RoomId + TEXT(" ") + BobId);
	EXPECT_FALSE(Chat->GetMember(Alice, RoomId, FStringNetId(BobId)).IsValid());

	Chat->DumpChatState();
	EXPECT_TRUE(Log.HasLine(TEXT("OSS::Chat:   Room: ") + RoomId, ELogVerbosity::Display));

	EXPECT_TRUE(Chat->ExitRoom(Alice, RoomId));
	WaitFor(TEXT("Exit ") + RoomId + TEXT(" ok"));
	// Joined still holds the room from the first call, so an empty array also shows that
	// GetJoinedRooms clears what it is given.
	Chat->GetJoinedRooms(Alice, Joined);
	EXPECT_TRUE(Joined.IsEmpty());
	ExpectNoSecretsInLog();
}

// Follows a private room through creation, a password change, the loss of the connection and the
// automatic rejoin, with a public room beside it that must not come back.
TEST_F(FChatKovoTest, PrivateRoomsNeedAPasswordAndAreRejoinedAfterAReconnect)
{
	const FStringNetId Alice(AliceId);
	FChatRoomConfig Open;
	// Requires a password but gives none. CreateRoom refuses this within the call, so there is no
	// event to wait for, only the return value and two log lines.
	Open.bPasswordRequired = true;
	const FString Refused = TEXT("Room-") + FGuid::NewGuid().ToString();
	EXPECT_FALSE(Chat->CreateRoom(Alice, Refused, TEXT("Alice"), Open));
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlineChatKovo::CreateRoom - privacy configuration is broken"), ELogVerbosity::Error));
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlineChatKovo::CreateRoom - failure - user(") + AliceId + TEXT(") room(") + Refused + TEXT(")"), ELogVerbosity::Warning));

	FChatRoomConfig Private;
	Private.bPasswordRequired = true;
	Private.bRejoinOnDisconnect = true;
	Private.Password = TEXT("room-secret-") + FGuid::NewGuid().ToString();
	AddSecret(Private.Password);
	const FString RoomId = AliceCreatesRoom(Private);
	// Made with the default configuration as a contrast: Alice is in both rooms when the
	// connection drops, but only the other one asks for the rejoin.
	const FString PublicRoom = AliceCreatesRoom();

	// A new password the service makes up; the rejoin must present it.
	FChatRoomConfig Reconfigured;
	// No password is given here either, but configuring an existing room accepts that where
	// creating one did not. The rejoin flag is not set again, and the room is still expected to
	// come back.
	Reconfigured.bPasswordRequired = true;
	EXPECT_TRUE(Chat->ConfigureRoom(Alice, RoomId, Reconfigured));
	WaitFor(TEXT("Configured ") + RoomId + TEXT(" ok"));

	// Carol keeps the room alive (it is not persistent) while Alice is away.
	bool bCarolDone = false;
	Carol->MultiUserChat()->OnJoinPrivateRoom().AddLambda([&](const IXmppConnectionRef&, bool, const FString&, const FString&) { bCarolDone = true; });
	Carol->MultiUserChat()->JoinPrivateRoom(RoomId, TEXT("Carol:") + CarolId + TEXT(":r"), Private.Password);
	ASSERT_TRUE(Pump([&] { return bCarolDone; }));
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlineChatKovo::OnXmppRoomConfigured - success")));

	// Clears the events so far, so that the count of two exits below stands for one exit per room,
	// caused by the logout.
	Events.Reset();
	AliceConnection->Logout();
	ASSERT_TRUE(Pump([&] { return AliceConnection->GetLoginStatus() == EXmppLoginStatus::LoggedOut && Take(TEXT("Exit")).Num() == 2; }));
	// The exit is reported as a success with a reason attached, which is why text follows "ok"
	// here and not after an ordinary ExitRoom.
	EXPECT_TRUE(Events.Contains(TEXT("Exit ") + RoomId + TEXT(" ok OnXmppLoginChanged: Room left")));
	EXPECT_TRUE(Events.Contains(TEXT("Exit ") + PublicRoom + TEXT(" ok OnXmppLoginChanged: Room left")));
	TArray<FChatRoomId> Joined;
	Chat->GetJoinedRooms(Alice, Joined);
	EXPECT_TRUE(Joined.IsEmpty());

	ASSERT_TRUE(LogInXmpp(AliceConnection.ToSharedRef(), AliceId, AlicePassword));
	// Only the room cached with the rejoin flag comes back, privately, with the room's new password.
	WaitFor(TEXT("JoinPrivate ") + RoomId + TEXT(" ok"));
	// A rejoin of the public room would show up as a JoinPublic event.
	EXPECT_TRUE(Take(TEXT("JoinPublic")).IsEmpty());
	Chat->GetJoinedRooms(Alice, Joined);
	EXPECT_EQ(Joined, TArray<FChatRoomId>{RoomId});
	Chat->DumpChatState();
	ExpectNoSecretsInLog();
}

TEST_F(FChatKovoTest, MessagesWaitForTheSanitizerWhicheverWayItAnswers)
{
	// In manual mode the sanitizer keeps its requests until Flush, so the test decides when the
	// answers come.
	Sanitizer->Mode = FTestMessageSanitizer::EMode::Manual;
	Sanitizer->Replacements.Add({TEXT("Bob"), TEXT("B*b")});
	Sanitizer->Replacements.Add({TEXT("Bobby"), TEXT("B*bby")});
	const FString RoomId = AliceCreatesRoom();
	OtherJoins(Bob.ToSharedRef(), RoomId, TEXT("Bob"), BobId);
	for (int32 Index = 1; Index <= 11; ++Index)
	{
		Say(Bob.ToSharedRef(), RoomId, FString::Printf(TEXT("held %d"), Index));
	}
	// The history fills without waiting for the sanitizer; only the events are held back. All 11
	// lines are stored while neither Bob's join nor any of his lines has been announced.
	ASSERT_TRUE(Pump([&] { return History(RoomId).Num() == 11; }));
	EXPECT_TRUE(Take(TEXT("MemberJoin")).IsEmpty());
	EXPECT_TRUE(Take(TEXT("RoomChat")).IsEmpty());

	// The nickname changes before the answer: the answer for the old name is not used, and the
	// new name is asked for.
	OtherJoins(Bob.ToSharedRef(), RoomId, TEXT("Bobby"), BobId);
	// The request for "Bob" is still open when the one for "Bobby" is added, so Flush answers
	// both, the outdated one included.
	ASSERT_TRUE(Pump([&] { return Sanitizer->NumPending() == 2; }));
	Sanitizer->Flush();
	ASSERT_EQ(Take(TEXT("MemberJoin")), TArray<FString>{TEXT("MemberJoin ") + RoomId + TEXT(" ") + BobId});
	const TArray<FString> Delivered = Take(TEXT("RoomChat"));
	// The lines waiting for a name are limited to the newest ten. Of "held 1" to "held 11" the
	// first is dropped, so delivery starts at "held 2", although the history had all 11.
	ASSERT_EQ(Delivered.Num(), 10);
	EXPECT_EQ(Delivered[0], FString::Printf(TEXT("RoomChat %s %s B*bby held 2"), *RoomId, *BobId));
	EXPECT_EQ(Delivered[9], FString::Printf(TEXT("RoomChat %s %s B*bby held 11"), *RoomId, *BobId));

	// A failed answer leaves the name as it is.
	Events.Reset();
	// From here on the sanitizer reports failure, one frame after it is asked. A failure must not
	// hold back Carol's join or her line.
	Sanitizer->bFail = true;
	Sanitizer->Mode = FTestMessageSanitizer::EMode::NextTick;
	OtherJoins(Carol.ToSharedRef(), RoomId, TEXT("Carol"), CarolId);
	Say(Carol.ToSharedRef(), RoomId, TEXT("carol here"));
	WaitFor(FString::Printf(TEXT("RoomChat %s %s Carol carol here"), *RoomId, *CarolId));
	EXPECT_EQ(Take(TEXT("MemberJoin")), TArray<FString>{TEXT("MemberJoin ") + RoomId + TEXT(" ") + CarolId});
	EXPECT_EQ(Utf8(Chat->GetMember(FStringNetId(AliceId), RoomId, FStringNetId(CarolId))->GetNickname()), "Carol");
}

// Private messages come from users outside any room, so the service has to ask for each sender's
// name itself and hold that sender's lines until the answer is there.
TEST_F(FChatKovoTest, PrivateChatIsSanitizedPerSenderAndArrivesInOrder)
{
	Sanitizer->Mode = FTestMessageSanitizer::EMode::Manual;
	auto SendToAlice = [&](const IXmppConnectionRef& From, const FString& Body)
	{
		AddSecret(Body);
		FXmppChatMessage Line;
		Line.Body = Body;
		ASSERT_TRUE(From->PrivateChat()->SendChat(AliceId, Line));
	};
	SendToAlice(Bob.ToSharedRef(), TEXT("bob one"));
	SendToAlice(Bob.ToSharedRef(), TEXT("bob two"));
	SendToAlice(Carol.ToSharedRef(), TEXT("carol one"));
	// No event fires while the lines are held, so the log is what shows that all three have
	// arrived.
	ASSERT_TRUE(Pump([&] { return Log.CountLines(TEXT("FOnlineChatKovo::OnXmppPrivateChatReceived - success")) == 3; }));
	// Three messages but two senders: Bob's second line joins the queue behind his first instead
	// of asking again.
	EXPECT_EQ(Sanitizer->NumPending(), 2);
	EXPECT_TRUE(Take(TEXT("PrivateChat")).IsEmpty());
	Sanitizer->Flush();
	// Each sender's lines in the order sent; the senders' answers come in their own order.
	EXPECT_EQ(Take(*(TEXT("PrivateChat ") + BobId)), (TArray<FString>{FString::Printf(TEXT("PrivateChat %s unknown bob one"), *BobId),
		FString::Printf(TEXT("PrivateChat %s unknown bob two"), *BobId)})) << Dump(Events);
	EXPECT_EQ(Take(*(TEXT("PrivateChat ") + CarolId)), TArray<FString>{FString::Printf(TEXT("PrivateChat %s unknown carol one"), *CarolId)});

	// Known senders are delivered at once.
	Events.Reset();
	// The sanitizer is still in manual mode and nobody calls Flush, so this line can only arrive
	// because the answer for Carol was kept. NumCalls staying at 2 confirms it.
	SendToAlice(Carol.ToSharedRef(), TEXT("carol two"));
	WaitFor(FString::Printf(TEXT("PrivateChat %s unknown carol two"), *CarolId));
	EXPECT_EQ(Sanitizer->NumCalls, 2);

	AddSecret(TEXT("alice to bob"));
	EXPECT_TRUE(Chat->SendPrivateChat(FStringNetId(AliceId), FStringNetId(BobId), TEXT("alice to bob")));
	ASSERT_TRUE(Pump([&] { return BobReceived.Contains(AliceId + TEXT(" alice to bob")); }));
	ExpectNoSecretsInLog();
}

TEST_F(FChatKovoTest, BlockedPlayersAreFilteredEvenUnderAnotherName)
{
	const FXmppServerFixture& Server = FXmppServerFixture::Shared();
	IXmppConnectionRef Admin = Other(TEXT("xmpp-admin"), FString(Server.GetAdminPassword()));
	// The block reaches Alice as a server message with a JSON payload. The test goes on only when
	// the friends service reports Carol as blocked, since the chat filter depends on that.
	FXmppMessage Block;
	Block.ToJid.Domain = FString(Server.GetDomain());
	Block.Type = TEXT("com.dravikgames.friends.core.apiobjects.BlockListEntryAdded");
	Block.Payload = FString::Printf(TEXT("{\"accountId\":\"%s\"}"), *CarolId);
	ASSERT_TRUE(Admin->Messages()->SendMessage(AliceId, Block));
	ASSERT_TRUE(Pump([&] { return Friends->IsPlayerBlocked(FStringNetId(AliceId), FStringNetId(CarolId)); }));

	const FString RoomId = AliceCreatesRoom();
	OtherJoins(Bob.ToSharedRef(), RoomId, TEXT("Bob"), BobId);
	// Carol enters under a name that claims Bob's account.
	OtherJoins(Carol.ToSharedRef(), RoomId, TEXT("Bob"), BobId);
	// The join is reported for Carol's own account, because her real address overrides the claim.
	// Filtering by the claimed account would let her speak as Bob.
	WaitFor(TEXT("MemberJoin ") + RoomId + TEXT(" ") + CarolId);
	EXPECT_TRUE(Log.HasLine(TEXT("claims account(") + BobId + TEXT(")"), ELogVerbosity::Warning));
	EXPECT_EQ(Utf8(Chat->GetMember(FStringNetId(AliceId), RoomId, FStringNetId(BobId))->GetNickname()), "Bob");

	// Carol speaks first and Bob second. Once Bob's line is in, hers would have arrived before it,
	// so a count of one means it was filtered and not just late.
	Say(Carol.ToSharedRef(), RoomId, TEXT("carol posing"));
	Say(Bob.ToSharedRef(), RoomId, TEXT("bob real"));
	WaitFor(FString::Printf(TEXT("RoomChat %s %s Bob bob real"), *RoomId, *BobId));
	EXPECT_EQ(Take(TEXT("RoomChat")).Num(), 1);
	EXPECT_EQ(History(RoomId), TArray<FString>{TEXT("bob real")});
	// Shows that Carol's line did reach the service and was dropped there; the count above could
	// not tell that from a line that was lost.
	EXPECT_TRUE(Pump([&] { return Log.HasLine(TEXT("Ignoring message for blocked user"), ELogVerbosity::Warning); }));

	// Alice joins again after the lines were said: the history she takes over has no blocked lines either.
	Events.Reset();
	EXPECT_TRUE(Chat->JoinPublicRoom(FStringNetId(AliceId), RoomId, TEXT("Alice2"), FChatRoomConfig()));
	WaitFor(TEXT("JoinPublic ") + RoomId + TEXT(" ok"));
	EXPECT_EQ(History(RoomId), TArray<FString>{TEXT("bob real")});

	FXmppChatMessage Line;
	Line.Body = TEXT("carol private");
	ASSERT_TRUE(Carol->PrivateChat()->SendChat(AliceId, Line));
	Line.Body = TEXT("bob private");
	ASSERT_TRUE(Bob->PrivateChat()->SendChat(AliceId, Line));
	WaitFor(FString::Printf(TEXT("PrivateChat %s unknown bob private"), *BobId));
	EXPECT_EQ(Take(TEXT("PrivateChat")).Num(), 1);
	// Bob and Carol use separate connections, so Bob's message does not prove that Carol's has
	// been handled. The log line does.
	EXPECT_TRUE(Pump([&] { return Log.HasLine(TEXT("sender(") + CarolId + TEXT("). Ignoring message for filtered user"), ELogVerbosity::Warning); }));
	// The block works in both directions: Alice may not write to Carol either, and SendPrivateChat
	// refuses within the call.
	EXPECT_FALSE(Chat->IsChatAllowed(FStringNetId(AliceId), FStringNetId(CarolId)));
	EXPECT_FALSE(Chat->SendPrivateChat(FStringNetId(AliceId), FStringNetId(CarolId), TEXT("no")));
	EXPECT_TRUE(Log.HasLine(TEXT("Not allowed to chat with user"), ELogVerbosity::Warning));
}

// An answer given within the call arrives while the join is still being handled, a later one after
// it. The test runs the same join and rename both ways to catch an event that fires twice in one
// of them.
TEST_F(FChatKovoTest, EachRoomEventFiresOnceWhicheverWayTheSanitizerAnswers)
{
	const FTestMessageSanitizer::EMode Modes[] = {FTestMessageSanitizer::EMode::Synchronous, FTestMessageSanitizer::EMode::NextTick};
	for (const FTestMessageSanitizer::EMode Mode : Modes)
	{
		SCOPED_TRACE(Mode == FTestMessageSanitizer::EMode::Synchronous ? "answer within the call" : "answer on the next frame");
		Sanitizer->Mode = Mode;
		Sanitizer->Replacements.Add({TEXT("Bob"), TEXT("B*b")});
		const FString RoomId = AliceCreatesRoom();
		// Drops the events of the room's creation, so the comparisons below see only what Bob
		// causes.
		Events.Reset();
		const FString Joined = TEXT("MemberJoin ") + RoomId + TEXT(" ") + BobId;
		OtherJoins(Bob.ToSharedRef(), RoomId, TEXT("Bob"), BobId);
		WaitFor(Joined);
		// There is no replacement for "Bobby", so the name is expected unchanged in the line
		// below.
		OtherJoins(Bob.ToSharedRef(), RoomId, TEXT("Bobby"), BobId);
		// Bob's line comes after his presences: once it is seen, their events have all fired.
		Say(Bob.ToSharedRef(), RoomId, TEXT("bob done"));
		WaitFor(FString::Printf(TEXT("RoomChat %s %s Bobby bob done"), *RoomId, *BobId));
		// A few more frames give a duplicate event that is still on its way the chance to show up
		// before the lists are compared.
		PumpFrames(3);
		// The join and the rename each announce him once, as joined (the sanitizing's event).
		EXPECT_EQ(Take(TEXT("Member")), (TArray<FString>{Joined, Joined})) << Dump(Events);
		EXPECT_EQ(Take(TEXT("RoomChat")).Num(), 1);
	}
}

TEST_F(FChatKovoTest, ARoomMemberFromAnotherDomainWithAFriendsIdIsNotThatFriend)
{
	// Mallory has Bob's id on the server's other domain and enters Alice's room on Alice's room
	// service under a name that claims Bob's account.
	FXmppServerFixture& Server = FXmppServerFixture::Shared();
	const FString MalloryPassword = TEXT("chat-mallory-") + FGuid::NewGuid().ToString();
	AddSecret(MalloryPassword);
	ASSERT_TRUE(Server.RegisterUserOn(Server.GetSecondDomain(), Utf8(BobId), Utf8(MalloryPassword)));
	// The last argument points her at the room service of Alice's domain; her own login is on the
	// second domain.
	IXmppConnectionRef Mallory = ModuleConnection(TEXT("mallory"), BobId, MalloryPassword, Server.GetSecondDomain(), TEXT("OtherGame"), FString(Server.GetMucDomain()));
	// The form an account from a foreign domain takes: the id followed by "@" and the domain. It
	// is what keeps her apart from Bob, whose id she shares.
	const FString MalloryAccount = BobId + TEXT("@") + FString(Server.GetSecondDomain());

	const FString RoomId = AliceCreatesRoom();
	OtherJoins(Mallory, RoomId, TEXT("Bob"), BobId);
	WaitFor(TEXT("MemberJoin ") + RoomId + TEXT(" ") + MalloryAccount);
	// Bob is not in the room, so any member found under his plain id would be Mallory taken for
	// him.
	EXPECT_FALSE(Chat->GetMember(FStringNetId(AliceId), RoomId, FStringNetId(BobId)).IsValid());
	EXPECT_TRUE(Chat->GetMember(FStringNetId(AliceId), RoomId, FStringNetId(MalloryAccount)).IsValid());

	Say(Mallory, RoomId, TEXT("mallory as bob"));
	WaitFor(FString::Printf(TEXT("RoomChat %s %s Bob mallory as bob"), *RoomId, *MalloryAccount));
	EXPECT_EQ(Take(TEXT("RoomChat")).Num(), 1);

	// A room she made is not Bob's either.
	const FString HerRoom = TEXT("Room-") + FGuid::NewGuid().ToString();
	bool bCreated = false;
	const FDelegateHandle Created = Mallory->MultiUserChat()->OnRoomCreated().AddLambda(
		[&](const IXmppConnectionRef&, bool bOk, const FString& Room, const FString&) { bCreated |= bOk && Room == HerRoom; });
	// The creator's room name makes the same false claim, so the owner too has to be worked out
	// from the real address.
	ASSERT_TRUE(Mallory->MultiUserChat()->CreateRoom(HerRoom, TEXT("Bob:") + BobId + TEXT(":") + Mallory->GetUserJid().Resource, FXmppRoomConfig()));
	ASSERT_TRUE(Pump([&] { return bCreated; }));
	// The handler writes to the local bCreated, so it is removed as soon as the room exists.
	Mallory->MultiUserChat()->OnRoomCreated().Remove(Created);
	ASSERT_TRUE(Chat->JoinPublicRoom(FStringNetId(AliceId), HerRoom, TEXT("Alice"), FChatRoomConfig()));
	WaitFor(TEXT("JoinPublic ") + HerRoom + TEXT(" ok"));
	const TSharedPtr<FChatRoomInfo> Info = Chat->GetRoomInfo(FStringNetId(AliceId), HerRoom);
	ASSERT_TRUE(Info.IsValid());
	// Alice did not create this room, so its owner is learned on joining. The plain id here would
	// name Bob as the owner.
	EXPECT_EQ(Utf8(Info->GetOwnerId()->ToString()), Utf8(MalloryAccount));
}

namespace
{
// The same setup with chat restricted to players of the same game; the setting is added to the
// base configuration instead of replacing it.
class FRestrictedChatKovoTest : public FChatKovoTest
{
protected:
	FString ExtraIni() const override { return FChatKovoTest::ExtraIni() + TEXT("[OnlineSubsystemKovo.OnlineChatKovo]\nbRestrictedGameOnly=true\n"); }
};
} // namespace

TEST_F(FRestrictedChatKovoTest, AFriendWhoLeftTheGameCannotBeWrittenTo)
{
	// The server loads a roster when a user's first session starts: both are new, so they log in
	// after the group exists.
	FXmppServerFixture& Server = FXmppServerFixture::Shared();
	const FString ErinPassword = TEXT("chat-erin-") + FGuid::NewGuid().ToString();
	const FString DanPassword = TEXT("chat-dan-") + FGuid::NewGuid().ToString();
	const FString ErinId = NewAccount(ErinPassword);
	const FString DanId = NewAccount(DanPassword);
	// Puts Erin and Dan on each other's roster, which is how Erin comes to receive Dan's presence.
	ASSERT_TRUE(Server.AddSharedRosterGroup(Utf8(ErinId), {Utf8(ErinId), Utf8(DanId)}));
	// Slot 1, because SetUp has already logged Alice in as user 0.
	LogInUser(1, ErinId, ErinPassword);
	TSharedPtr<IXmppConnection> ErinConnection = LogInSubsystemConnection(ErinId, ErinPassword);
	ASSERT_TRUE(ErinConnection.IsValid());
	// A login by hand sends no presence, and the server tells friends' presence only to an available resource.
	FXmppUserPresence Available;
	Available.Status = EXmppPresenceStatus::Online;
	Available.bIsAvailable = true;
	ASSERT_TRUE(ErinConnection->Presence()->UpdatePresence(Available));
	// Logged in with the subsystem's own app id, so Dan counts as playing this game, unlike the
	// users made by Other.
	IXmppConnectionRef DanInGame = ModuleConnection(TEXT("dan-in-game"), DanId, DanPassword, Server.GetDomain(), *Subsystem->GetAppId());
	// Taken while he is logged in, because the handler needs his address to recognise the notice
	// of his leaving.
	const FXmppUserJid DanInGameJid = DanInGame->GetUserJid();
	bool bDanLeft = false;
	ErinConnection->Presence()->OnPresenceReceived().AddLambda([&](const IXmppConnectionRef&, const FXmppUserJid& From, const FXmppUserPresenceRef& Presence)
		{ bDanLeft |= From == DanInGameJid && !Presence->bIsAvailable; });

	const FStringNetId Erin(ErinId);
	const FStringNetId Dan(DanId);
	// Chat becomes allowed only once Dan's presence has arrived, so this is polled and not checked
	// once.
	ASSERT_TRUE(Pump([&] { return Chat->IsChatAllowed(Erin, Dan); })) << "Dan in the game can be written to";
	AddSecret(TEXT("erin in game"));
	EXPECT_TRUE(Chat->SendPrivateChat(Erin, Dan, TEXT("erin in game")));

	DanInGame->Logout();
	// The checks below hold only after Erin's side has heard that he left; until then his old
	// presence would still allow the chat.
	ASSERT_TRUE(Pump([&] { return bDanLeft; }));
	EXPECT_FALSE(Chat->IsChatAllowed(Erin, Dan)) << "offline in the application";
	EXPECT_FALSE(Chat->SendPrivateChat(Erin, Dan, TEXT("no")));
	TArray<FXmppUserPresencePtr> Roster;
	ErinConnection->Presence()->GetRosterPresence(DanId, Roster);
	EXPECT_TRUE(Roster.IsEmpty()) << "the resource that left is gone";
	// The base list in TearDown names only Alice, so Erin's connection has to be released here.
	ReleaseXmpp({ErinId});
}

TEST_F(FRestrictedChatKovoTest, AnAccountOnAnotherDomainWithAFriendsIdIsNotThatFriend)
{
	// Erin's roster holds Mallory, who has Dan's id on the server's other domain and runs the game;
	// Dan himself is offline. The server loads a roster when a user's first session starts, so
	// both log in after the group exists.
	FXmppServerFixture& Server = FXmppServerFixture::Shared();
	const FString ErinPassword = TEXT("chat-erin-") + FGuid::NewGuid().ToString();
	const FString MalloryPassword = TEXT("chat-mallory-") + FGuid::NewGuid().ToString();
	AddSecret(MalloryPassword);
	const FString ErinId = NewAccount(ErinPassword);
	const FString DanId = NewAccount(TEXT("chat-dan-") + FGuid::NewGuid().ToString());
	ASSERT_TRUE(Server.RegisterUserOn(Server.GetSecondDomain(), Utf8(DanId), Utf8(MalloryPassword)));
	// The roster entry carries the full address on the second domain, while Erin is listed by her
	// plain id.
	ASSERT_TRUE(Server.AddSharedRosterGroup(Utf8(ErinId), {Utf8(ErinId), Utf8(DanId) + "@" + Server.GetSecondDomain()}));
	LogInUser(1, ErinId, ErinPassword);
	TSharedPtr<IXmppConnection> ErinConnection = SubsystemConnection(ErinId);
	ASSERT_TRUE(ErinConnection.IsValid());
	ASSERT_TRUE(LogInXmpp(ErinConnection.ToSharedRef(), ErinId, ErinPassword));
	FXmppUserPresence Available;
	Available.Status = EXmppPresenceStatus::Online;
	Available.bIsAvailable = true;
	ASSERT_TRUE(ErinConnection->Presence()->UpdatePresence(Available));
	// Held by the handler, which outlives the test's frame.
	const TSharedRef<bool> bMallorySeen = MakeShared<bool>(false);
	ErinConnection->Presence()->OnPresenceReceived().AddLambda(
		[bMallorySeen, MallorySays = FXmppUserJid(DanId, FString(Server.GetSecondDomain()))](const IXmppConnectionRef&, const FXmppUserJid& From, const FXmppUserPresenceRef& Presence)
		{ *bMallorySeen |= From.Id == MallorySays.Id && From.Domain == MallorySays.Domain && Presence->bIsAvailable; });
	IXmppConnectionRef Mallory = ModuleConnection(TEXT("mallory"), DanId, MalloryPassword, Server.GetSecondDomain(), *Subsystem->GetAppId());
	// Her presence has to have arrived first. Without it the checks below would pass simply
	// because nothing was known yet.
	ASSERT_TRUE(Pump([&] { return *bMallorySeen; }));

	// Her presence is not Dan's: Dan is not reachable in the game, nor shown as present.
	const FStringNetId Erin(ErinId);
	const FStringNetId Dan(DanId);
	TArray<FXmppUserPresencePtr> Roster;
	// The lookup uses the plain id that Mallory shares with Dan; a match on the id alone would
	// return her presence here.
	ErinConnection->Presence()->GetRosterPresence(DanId, Roster);
	EXPECT_TRUE(Roster.IsEmpty());
	// Mallory is in the game and Dan is not. Allowing this chat would mean that her presence had
	// been counted as his.
	EXPECT_FALSE(Chat->IsChatAllowed(Erin, Dan));
	EXPECT_FALSE(Chat->SendPrivateChat(Erin, Dan, TEXT("for dan")));
	TSharedPtr<FOnlineUserPresence> Cached;
	EXPECT_EQ(Subsystem->GetKovoPresenceService()->GetCachedPresence(Dan, Cached), EOnlineCachedResult::NotFound);

	// What she writes is not shown as Dan's.
	FXmppChatMessage Line;
	// The recipient's domain is given because Mallory is logged in on the other one, and Erin's id
	// alone does not say where she lives.
	Line.ToJid.Domain = FString(Server.GetDomain());
	Line.Body = TEXT("mallory as dan");
	AddSecret(Line.Body);
	ASSERT_TRUE(Mallory->PrivateChat()->SendChat(ErinId, Line));
	// Waiting for the refusal in the log proves that the message came in, so the missing
	// PrivateChat event below means it was filtered.
	EXPECT_TRUE(Pump([&] { return Log.HasLine(TEXT("sender(") + DanId + TEXT("). Ignoring message for filtered user"), ELogVerbosity::Warning); }));
	EXPECT_TRUE(Take(TEXT("PrivateChat")).IsEmpty());
	ReleaseXmpp({ErinId});
}
