// Rooms on the real server's room service, seen by three users.
#include "XmppTestSupport.h"

#include "LogCapture.h"

using namespace XmppTest;
using KovoTesting::PumpUntil;

namespace
{
// Everything one connection's room interface announced, as text: "Created ok <room>",
// "JoinPublic fail <room> <error>", "MemberJoin <room> <nick>", "Chat <room> <nick> <body>".
class FRoomEvents
{
public:
	// The handlers capture this, so the object must stay where it was built while events are
	// pumped. Create it before the first request, since an event raised earlier is not recorded.
	explicit FRoomEvents(const IXmppConnectionRef& Connection)
	{
		IXmppMultiUserChatPtr Muc = Connection->MultiUserChat();
		// Builds one handler per result event. What is kept as a bare pointer, so it has to be a
		// string literal. An empty error adds nothing, not even a space, and the waits rely on
		// that: a success reads "Created ok <room>" with no trailing blank.
		auto Result = [this](const char* What)
		{
			return [this, What](const IXmppConnectionRef&, bool bSuccess, const FString& RoomId, const FString& Error)
			{
				// Once false it stays false, so a single result event on another thread is enough
				// to fail the check at the end.
				bAllOnGameThread &= IsInGameThread();
				Events.push_back(std::string(What) + (bSuccess ? " ok " : " fail ") + RoomId.ToUtf8() + (Error.IsEmpty() ? "" : " " + Error.ToUtf8()));
			};
		};
		auto Member = [this](const char* What)
		{
			return [this, What](const IXmppConnectionRef&, const FString& RoomId, const FXmppUserJid& Jid)
			{ Events.push_back(std::string(What) + " " + RoomId.ToUtf8() + " " + Jid.Resource.ToUtf8()); };
		};
		Muc->OnRoomCreated().AddLambda(Result("Created"));
		Muc->OnRoomConfigured().AddLambda(Result("Configured"));
		Muc->OnJoinPublicRoom().AddLambda(Result("JoinPublic"));
		Muc->OnJoinPrivateRoom().AddLambda(Result("JoinPrivate"));
		Muc->OnExitRoom().AddLambda(Result("Exit"));
		Muc->OnRoomMemberJoin().AddLambda(Member("MemberJoin"));
		Muc->OnRoomMemberExit().AddLambda(Member("MemberExit"));
		Muc->OnRoomMemberChanged().AddLambda(Member("MemberChanged"));
		Muc->OnRoomChatReceived().AddLambda([this](const IXmppConnectionRef&, const FString& RoomId, const FXmppUserJid& From, const FXmppChatMessageRef& Chat)
			{ Events.push_back("Chat " + RoomId.ToUtf8() + " " + From.Resource.ToUtf8() + " " + Chat->Body.ToUtf8()); });
	}

	// Matches the full text against everything recorded so far, so an old event satisfies a later
	// wait for the same text. A test that repeats a request has to clear Events first.
	bool Has(const std::string& Event) const { return std::find(Events.begin(), Events.end(), Event) != Events.end(); }
	bool WaitFor(const std::string& Event) const { return PumpUntil([&] { return Has(Event); }); }

	std::vector<std::string> Events;
	bool bAllOnGameThread = true;
};

class XmppMultiUserChatTest : public FXmppServerTest
{
protected:
	// A fresh GUID for each room keeps tests apart on a server that they share.
	static FString NewRoomId()
	{
		return TEXT("Room-") + FGuid::NewGuid().ToString();
	}

	// Returns null both when no member has the nickname and when the room is unknown to this
	// connection, because the list then stays empty. The comparison is case-sensitive, so a
	// nickname returned in altered case is not found.
	static FXmppChatMemberPtr MemberNamed(const IXmppConnectionRef& Connection, const FString& RoomId, const FString& Nick)
	{
		TArray<FXmppChatMemberRef> Members;
		Connection->MultiUserChat()->GetMembers(RoomId, Members);
		for (const FXmppChatMemberRef& Member : Members)
		{
			if (Member->Nickname.Equals(Nick, ESearchCase::CaseSensitive))
			{
				return Member;
			}
		}
		return nullptr;
	}
};

TEST_F(XmppMultiUserChatTest, ThreeUsersInOneRoom)
{
	const FUser Alice = NewUser();
	const FUser Bob = NewUser();
	const FUser Carol = NewUser();
	IXmppConnectionRef A = LogIn(Alice);
	IXmppConnectionRef B = LogIn(Bob);
	IXmppConnectionRef C = LogIn(Carol);
	FRoomEvents AtA(A);
	FRoomEvents AtB(B);
	FRoomEvents AtC(C);
	const FString Room = NewRoomId();
	const std::string R = Room.ToUtf8();
	// Member names as the chat service makes them: nickname:accountId:resource.
	const FString NickA = TEXT("Alice:") + Alice.Id + TEXT(":") + A->GetUserJid().Resource;
	const FString NickB = TEXT("Bob:") + Bob.Id + TEXT(":") + B->GetUserJid().Resource;
	const FString NickC = TEXT("Carol:") + Carol.Id + TEXT(":") + C->GetUserJid().Resource;

	FXmppRoomConfig Config;
	Config.RoomName = Room;
	Config.RoomDesc = TEXT("Default OnlineChatKovo createroom description");
	ASSERT_TRUE(A->MultiUserChat()->CreateRoom(Room, NickA, Config));
	// Asked again before any pumping, so the refusal comes from the client's own record of the
	// pending request and not from the server.
	EXPECT_FALSE(A->MultiUserChat()->CreateRoom(Room, NickA, Config)) << "already on the way in";
	ASSERT_TRUE(AtA.WaitFor("Created ok " + R));

	FXmppRoomInfo Info;
	ASSERT_TRUE(A->MultiUserChat()->GetRoomInfo(Room, Info));
	EXPECT_TRUE(Info.Id.Equals(Room, ESearchCase::CaseSensitive));
	EXPECT_TRUE(Info.OwnerId.Equals(Alice.Id, ESearchCase::CaseSensitive));
	EXPECT_FALSE(Info.bIsPrivate);
	FXmppChatMemberPtr Owner = MemberNamed(A, Room, NickA);
	ASSERT_TRUE(Owner.IsValid());
	EXPECT_EQ(Owner->Affiliation, EXmppChatMemberAffiliation::Owner);
	EXPECT_EQ(Owner->Role, EXmppChatMemberRole::Moderator);
	EXPECT_TRUE(Owner->RealJid == A->GetUserJid());
	// A member has two addresses. The real one is the user's own session, while the member address
	// is made of the room, the chat domain and the nickname as its resource.
	EXPECT_TRUE(Owner->MemberJid == FXmppUserJid(Room, FString(Server().GetMucDomain()), NickA));

	// History: lines said before the others come in.
	for (int32 Index = 1; Index <= 3; ++Index)
	{
		ASSERT_TRUE(A->MultiUserChat()->SendChat(Room, FString::Printf(TEXT("line %d"), Index)));
	}
	// The room sends a line back to its speaker. Once the third has returned, the server has taken
	// all three, so the history that Bob gets on joining is complete.
	ASSERT_TRUE(AtA.WaitFor("Chat " + R + " " + NickA.ToUtf8() + " line 3"));

	ASSERT_TRUE(B->MultiUserChat()->JoinPublicRoom(Room, NickB));
	ASSERT_TRUE(AtB.WaitFor("JoinPublic ok " + R));
	TArray<FXmppChatMessageRef> History;
	B->MultiUserChat()->GetLastMessages(Room, -1, History);
	ASSERT_EQ(History.Num(), 3);
	EXPECT_TRUE(History[0]->Body.Equals(TEXT("line 1"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(History[0]->FromJid.Resource.Equals(NickA, ESearchCase::CaseSensitive));
	B->MultiUserChat()->GetLastMessages(Room, 2, History);
	ASSERT_EQ(History.Num(), 2);
	EXPECT_TRUE(History[0]->Body.Equals(TEXT("line 2"), ESearchCase::CaseSensitive));
	EXPECT_FALSE(AtB.Has("Chat " + R + " " + NickA.ToUtf8() + " line 1")) << "history is not announced as new lines";

	// Members with roles and the real addresses the room reveals.
	FXmppChatMemberPtr OwnerAtB = MemberNamed(B, Room, NickA);
	FXmppChatMemberPtr SelfAtB = MemberNamed(B, Room, NickB);
	ASSERT_TRUE(OwnerAtB.IsValid() && SelfAtB.IsValid());
	EXPECT_TRUE(OwnerAtB->RealJid == A->GetUserJid());
	EXPECT_EQ(OwnerAtB->Affiliation, EXmppChatMemberAffiliation::Owner);
	EXPECT_TRUE(SelfAtB->RealJid == B->GetUserJid());
	EXPECT_EQ(SelfAtB->Role, EXmppChatMemberRole::Participant);
	EXPECT_EQ(SelfAtB->Affiliation, EXmppChatMemberAffiliation::None);
	// Bob's own join event says nothing about Alice's connection, which learns of him separately.
	// Reading her member list without this wait would be a race.
	ASSERT_TRUE(AtA.WaitFor("MemberJoin " + R + " " + NickB.ToUtf8()));
	FXmppChatMemberPtr BAtA = A->MultiUserChat()->GetMember(Room, FXmppUserJid(Room, FString(Server().GetMucDomain()), NickB));
	ASSERT_TRUE(BAtA.IsValid());
	EXPECT_TRUE(BAtA->RealJid == B->GetUserJid());

	ASSERT_TRUE(C->MultiUserChat()->JoinPublicRoom(Room, NickC));
	ASSERT_TRUE(AtC.WaitFor("JoinPublic ok " + R));
	TArray<FXmppChatMemberRef> Members;
	ASSERT_TRUE(C->MultiUserChat()->GetMembers(Room, Members));
	EXPECT_EQ(Members.Num(), 3);

	// Room chat reaches everyone.
	ASSERT_TRUE(C->MultiUserChat()->SendChat(Room, FString(u"hello all <&> ✓")));
	// The body holds markup characters and a non-ASCII one, and the whole event text is compared,
	// so wrong escaping on either side makes both waits fail.
	const std::string Line = "Chat " + R + " " + NickC.ToUtf8() + " " + FString(u"hello all <&> ✓").ToUtf8();
	ASSERT_TRUE(AtA.WaitFor(Line));
	ASSERT_TRUE(AtB.WaitFor(Line));

	// A nickname change is a change of the member for the others.
	const FString NewNickB = TEXT("Bobby:") + Bob.Id + TEXT(":") + B->GetUserJid().Resource;
	// Joining a room that one is already in, under another nickname, acts as a rename.
	ASSERT_TRUE(B->MultiUserChat()->JoinPublicRoom(Room, NewNickB));
	ASSERT_TRUE(AtB.WaitFor("JoinPublic ok " + R));
	ASSERT_TRUE(AtA.WaitFor("MemberChanged " + R + " " + NewNickB.ToUtf8()));
	// The old name must vanish without an exit event, and the new entry must keep the real
	// address. Otherwise the others would take a rename for one user leaving and a stranger coming
	// in.
	EXPECT_FALSE(AtA.Has("MemberExit " + R + " " + NickB.ToUtf8()));
	EXPECT_FALSE(MemberNamed(A, Room, NickB).IsValid());
	ASSERT_TRUE(MemberNamed(A, Room, NewNickB).IsValid());
	EXPECT_TRUE(MemberNamed(A, Room, NewNickB)->RealJid == B->GetUserJid());

	// Exit.
	ASSERT_TRUE(C->MultiUserChat()->ExitRoom(Room));
	ASSERT_TRUE(AtC.WaitFor("Exit ok " + R));
	ASSERT_TRUE(AtA.WaitFor("MemberExit " + R + " " + NickC.ToUtf8()));
	// After the exit the client holds nothing about the room, so these calls are refused locally,
	// with no request sent.
	EXPECT_FALSE(C->MultiUserChat()->GetRoomInfo(Room, Info));
	EXPECT_FALSE(C->MultiUserChat()->ExitRoom(Room)) << "not in the room any more";
	EXPECT_FALSE(C->MultiUserChat()->SendChat(Room, TEXT("gone")));

	// The room existing already: only its owner may create it.
	ASSERT_TRUE(C->MultiUserChat()->CreateRoom(Room, NickC, Config));
	ASSERT_TRUE(AtC.WaitFor("Created fail " + R + " The room exists already"));

	// At logout rooms are forgotten without events.
	const size_t Before = AtB.Events.size();
	B->Logout();
	ASSERT_TRUE(PumpUntil([&] { return B->GetLoginStatus() == EXmppLoginStatus::LoggedOut; }));
	EXPECT_EQ(AtB.Events.size(), Before);
	EXPECT_FALSE(B->MultiUserChat()->GetMembers(Room, Members));
	// The server reports the departure under the nickname in use at that time, so the new name is
	// expected here.
	ASSERT_TRUE(AtA.WaitFor("MemberExit " + R + " " + NewNickB.ToUtf8()));
	EXPECT_TRUE(AtA.bAllOnGameThread && AtB.bAllOnGameThread && AtC.bAllOnGameThread);
}

TEST_F(XmppMultiUserChatTest, PrivateRoomsNeedTheirPasswordWhichNeverReachesTheLog)
{
	KovoTesting::FLogCapture Log;
	// Set before the logins and at the most detailed level, so the search for the password covers
	// all that this category logs during the test.
	Log.SetCategoryVerbosity(LogXmpp, ELogVerbosity::VeryVerbose);
	const FUser Owner = NewUser();
	const FUser Guest = NewUser();
	IXmppConnectionRef O = LogIn(Owner);
	IXmppConnectionRef G = LogIn(Guest);
	FRoomEvents AtO(O);
	FRoomEvents AtG(G);
	const FString Room = NewRoomId();
	const std::string R = Room.ToUtf8();
	// The random part makes sure that a match in the log can only come from this password.
	const FString Password = TEXT("room-secret-") + FGuid::NewGuid().ToString();

	FXmppRoomConfig Config;
	Config.RoomName = Room;
	Config.bIsPrivate = true;
	Config.Password = Password;
	ASSERT_TRUE(O->MultiUserChat()->CreateRoom(Room, TEXT("owner"), Config));
	ASSERT_TRUE(AtO.WaitFor("Created ok " + R));
	FXmppRoomInfo Info;
	ASSERT_TRUE(O->MultiUserChat()->GetRoomInfo(Room, Info));
	EXPECT_TRUE(Info.bIsPrivate);

	// The client cannot judge a password, so the call succeeds and the refusal arrives as an
	// event. Joining without a password ends in the same error.
	ASSERT_TRUE(G->MultiUserChat()->JoinPrivateRoom(Room, TEXT("guest"), TEXT("wrong")));
	ASSERT_TRUE(AtG.WaitFor("JoinPrivate fail " + R + " not-authorized"));
	ASSERT_TRUE(G->MultiUserChat()->JoinPublicRoom(Room, TEXT("guest")));
	ASSERT_TRUE(AtG.WaitFor("JoinPublic fail " + R + " not-authorized"));
	EXPECT_FALSE(G->MultiUserChat()->GetRoomInfo(Room, Info)) << "a refused join leaves nothing behind";
	ASSERT_TRUE(G->MultiUserChat()->JoinPrivateRoom(Room, TEXT("guest"), Password));
	ASSERT_TRUE(AtG.WaitFor("JoinPrivate ok " + R));
	ASSERT_TRUE(G->MultiUserChat()->GetRoomInfo(Room, Info));
	EXPECT_TRUE(Info.bIsPrivate);

	// A new configuration (a new password) by the owner; a guest may not configure.
	Config.Password = Password + TEXT("-2");
	ASSERT_TRUE(O->MultiUserChat()->ConfigureRoom(Room, Config));
	ASSERT_TRUE(AtO.WaitFor("Configured ok " + R));
	// Being in the room is enough for the client to send the request. It is the server that knows
	// the guest is not the owner.
	ASSERT_TRUE(G->MultiUserChat()->ConfigureRoom(Room, Config));
	ASSERT_TRUE(AtG.WaitFor("Configured fail " + R + " forbidden"));

	O->MultiUserChat()->DumpMultiUserChatState();
	G->MultiUserChat()->DumpMultiUserChatState();
	// Proves that the dump did write about this room, since otherwise finding no password in the
	// log would mean little.
	EXPECT_TRUE(Log.HasLine(TEXT("Room ") + Room));
	EXPECT_FALSE(Log.GetText().Contains(Password)) << "room passwords never reach the log";
}

TEST_F(XmppMultiUserChatTest, ACreateThatFindsTheRoomMadeLeavesItBeforeTheNextRequestOfThatRoomGoesOut)
{
	const FUser Alice = NewUser();
	const FUser Bob = NewUser();
	IXmppConnectionRef A = LogIn(Alice);
	IXmppConnectionRef B = LogIn(Bob);
	FRoomEvents AtA(A);
	FRoomEvents AtB(B);
	const FString Room = NewRoomId();
	const std::string R = Room.ToUtf8();
	const FString NickA = TEXT("Alice:") + Alice.Id + TEXT(":") + A->GetUserJid().Resource;
	const FString NickB = TEXT("Bob:") + Bob.Id + TEXT(":") + B->GetUserJid().Resource;
	FXmppRoomConfig Config;
	ASSERT_TRUE(A->MultiUserChat()->CreateRoom(Room, NickA, Config));
	ASSERT_TRUE(AtA.WaitFor("Created ok " + R));

	// Bob's create finds Alice's room; the join he asks for straight away, while his first entry
	// is still being left, gets him in.
	B->MultiUserChat()->OnRoomCreated().AddLambda([&](const IXmppConnectionRef&, bool bSuccess, const FString& RoomId, const FString&) {
		if (!bSuccess && RoomId == Room)
		{
			// The result is not wanted, so a temporary serves as the output argument; it lives
			// until the end of the full expression.
			EXPECT_FALSE(B->MultiUserChat()->GetRoomInfo(Room, *MakeShared<FXmppRoomInfo>())) << "the failed entry is not shown";
			EXPECT_TRUE(B->MultiUserChat()->JoinPublicRoom(Room, NickB));
		}
	});
	ASSERT_TRUE(B->MultiUserChat()->CreateRoom(Room, NickB, Config));
	ASSERT_TRUE(AtB.WaitFor("Created fail " + R + " The room exists already"));
	// Waits for either outcome, so that a failed join ends the wait at once and is reported by the
	// next check instead of by a timeout.
	ASSERT_TRUE(PumpUntil([&] { return AtB.Has("JoinPublic ok " + R) || AtB.Has("JoinPublic fail " + R + " Removed from the room"); }));
	EXPECT_TRUE(AtB.Has("JoinPublic ok " + R));
	EXPECT_FALSE(AtB.Has("Exit ok " + R)) << "the failed create's own leave is not an exit of the caller's";
	TArray<FXmppChatMemberRef> Members;
	ASSERT_TRUE(B->MultiUserChat()->GetMembers(Room, Members));
	EXPECT_EQ(Members.Num(), 2);
	ASSERT_TRUE(B->MultiUserChat()->SendChat(Room, TEXT("in")));
	ASSERT_TRUE(AtA.WaitFor("Chat " + R + " " + NickB.ToUtf8() + " in"));

	// Again, but the user leaves before the queued join went out, or logs out: each request ends.
	ASSERT_TRUE(B->MultiUserChat()->ExitRoom(Room));
	ASSERT_TRUE(AtB.WaitFor("Exit ok " + R));
	// The log already holds "JoinPublic ok" and "Exit ok" for this room, and the waits and checks
	// below would otherwise match those.
	AtB.Events.clear();
	bool bExitAtOnce = true;
	// This also unbinds AtB's own handler for the event, so no "Created" line is recorded from
	// here on. The waits below use only join and exit events, whose handlers stay bound.
	B->MultiUserChat()->OnRoomCreated().Clear();
	B->MultiUserChat()->OnRoomCreated().AddLambda([&](const IXmppConnectionRef&, bool bSuccess, const FString& RoomId, const FString&) {
		if (!bSuccess && RoomId == Room)
		{
			EXPECT_TRUE(B->MultiUserChat()->JoinPublicRoom(Room, NickB));
			// Captured by reference, so the one handler serves both passes: it exits the room in
			// the first and logs out in the second.
			if (bExitAtOnce)
			{
				EXPECT_TRUE(B->MultiUserChat()->ExitRoom(Room));
			}
			else
			{
				B->Logout();
			}
		}
	});
	ASSERT_TRUE(B->MultiUserChat()->CreateRoom(Room, NickB, Config));
	ASSERT_TRUE(AtB.WaitFor("JoinPublic fail " + R + " Exited before the room was entered"));
	ASSERT_TRUE(AtB.WaitFor("Exit ok " + R));
	// The room must be gone from the client before the second pass asks to create it again, or
	// that request could meet the remains of the first.
	ASSERT_TRUE(PumpUntil([&] { return !B->MultiUserChat()->GetRoomInfo(Room, *MakeShared<FXmppRoomInfo>()); }));

	bExitAtOnce = false;
	AtB.Events.clear();
	ASSERT_TRUE(B->MultiUserChat()->CreateRoom(Room, NickB, Config));
	ASSERT_TRUE(AtB.WaitFor("JoinPublic fail " + R + " Logged out"));
	// The logout ends the queued join with its own error and announces no exit, since the caller
	// never asked for one.
	EXPECT_FALSE(AtB.Has("Exit ok " + R));
}

TEST_F(XmppMultiUserChatTest, RequestsThatCannotBeSentAreRefused)
{
	const FUser User = NewUser();
	IXmppConnectionRef Idle = MakeConnection(User, MakeSettings(), TEXT("idle"));
	FXmppRoomConfig Config;
	EXPECT_FALSE(Idle->MultiUserChat()->CreateRoom(TEXT("room"), TEXT("nick"), Config)) << "not logged in";
	EXPECT_FALSE(Idle->MultiUserChat()->JoinPublicRoom(TEXT("room"), TEXT("nick")));

	IXmppConnectionRef Connection = LogIn(User);
	IXmppMultiUserChatPtr Muc = Connection->MultiUserChat();
	// The connection is logged in and the nickname is valid, so only the room name can cause the
	// refusal. The names are the empty one and ones holding a space or a character that separates
	// the parts of an address, is markup, or is the colon used inside member names.
	for (const TCHAR* BadRoom : {TEXT(""), TEXT("a b"), TEXT("a@b"), TEXT("a/b"), TEXT("a:b"), TEXT("<x>"), TEXT("a'b")})
	{
		EXPECT_FALSE(Muc->JoinPublicRoom(BadRoom, TEXT("nick"))) << FString(BadRoom).ToUtf8();
	}
	EXPECT_FALSE(Muc->JoinPublicRoom(TEXT("room"), FString())) << "a nickname is needed";
	EXPECT_FALSE(Muc->ConfigureRoom(TEXT("room"), Config)) << "not in the room";
	EXPECT_FALSE(Muc->ExitRoom(TEXT("room")));
	EXPECT_FALSE(Muc->SendChat(TEXT("room"), TEXT("x")));
	TArray<FXmppChatMessageRef> Messages;
	// This call has no result to report a failure with, so an unknown room shows as an empty list.
	Muc->GetLastMessages(TEXT("room"), -1, Messages);
	EXPECT_TRUE(Messages.IsEmpty());
	EXPECT_FALSE(Muc->GetMember(TEXT("room"), FXmppUserJid(TEXT("room"), TEXT("muc"), TEXT("nick"))).IsValid());
}
} // namespace
