// The party's side of its users' XMPP connections: the party room made by the leader and
// joined by the members, occupants leaving it, the connection logging out and in, and the
// display names coming back from the sanitiser.
#include "PartyKovoXmppTestFixture.h"

#include "ManualClock.h"
#include "OnlineChatKovo.h"
#include "XmppMultiUserChat.h"

using namespace KovoPartyXmppTests;

namespace
{
class FPartyConnectionTest : public FPartyXmppFixture
{
protected:
	void SetUp() override
	{
		FPartyXmppFixture::SetUp();
		// Party timers stand still: a member left Disconnecting stays so while the test looks.
		PumpManualStep = 0.0;
	}

	KovoTesting::FScopedManualClock Clock;

	TSharedRef<FOnlinePartyInfoKovo> PartyOf(FPartyPeer& Peer, const TCHAR* PartyId = TEXT("P1"))
	{
		return FOnlinePartySystemKovoTestAccess::Parties(*Peer.Party).FindChecked(PartyId);
	}

	static FString Nickname(const FPartyPeer& Peer, const FString& AccountId = FString())
	{
		return TEXT("Nick:") + (AccountId.IsEmpty() ? Peer.Id : AccountId) + TEXT(":") + Peer.Resource();
	}

	/** Enters a room through the XMPP module alone, waiting for the result. */
	bool Enter(FPartyPeer& Peer, const FString& RoomId, const FString& Nick)
	{
		bool bDone = false;
		bool bOk = false;
		const IXmppMultiUserChatPtr Muc = Peer.Connection->MultiUserChat();
		const FDelegateHandle Handle = Muc->OnJoinPublicRoom().AddLambda([&](const IXmppConnectionRef&, bool bSuccess, const FString& Room, const FString&) {
			if (Room == RoomId)
			{
				bDone = true;
				bOk = bSuccess;
			}
		});
		const bool bStarted = Muc->JoinPublicRoom(RoomId, Nick) && Pump([&] { return bDone; });
		Muc->OnJoinPublicRoom().Remove(Handle);
		return bStarted && bOk;
	}

	bool Leave(FPartyPeer& Peer, const FString& RoomId)
	{
		bool bDone = false;
		const IXmppMultiUserChatPtr Muc = Peer.Connection->MultiUserChat();
		const FDelegateHandle Handle = Muc->OnExitRoom().AddLambda([&](const IXmppConnectionRef&, bool, const FString& Room, const FString&) { bDone |= Room == RoomId; });
		const bool bLeft = Muc->ExitRoom(RoomId) && Pump([&] { return bDone; });
		Muc->OnExitRoom().Remove(Handle);
		return bLeft;
	}
};
} // namespace

TEST_F(FPartyConnectionTest, TheLeaderMakesTheRoomAndAnnouncesItMembersJoinItAndOnlyRealLeaversCount)
{
	FPartyPeer& Ann = AddPeer();
	FPartyPeer& Bob = AddPeer();
	FPartyPeer& Cat = AddPeer();
	FRawUser& Imp = AddRawUser(FString());
	for (FPartyPeer* Peer : {&Ann, &Bob, &Cat})
	{
		AddParty(*Peer, TEXT("P1"), Ann.Id, {&Ann, &Bob, &Cat})->GetConfig().MaxMembers = 4;
	}
	const FString RoomId = MakePartyRoomId(TEXT("P1"));

	// The tick opens the room at the leader; its configuration, now with the room's bit, brings
	// the members in after it.
	ASSERT_TRUE(Pump([&] {
		return PartyOf(Ann)->MucState == EPartyMucStateKovo::Connected && PartyOf(Bob)->MucState == EPartyMucStateKovo::Connected &&
			PartyOf(Cat)->MucState == EPartyMucStateKovo::Connected;
	}));
	for (FPartyPeer* Peer : {&Ann, &Bob, &Cat})
	{
		EXPECT_TRUE(PartyOf(*Peer)->bHasMucRoom) << Utf8(Peer->Id);
		EXPECT_EQ(PartyOf(*Peer)->RoomId, RoomId) << Utf8(Peer->Id);
	}
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom success."), ELogVerbosity::Verbose));
	EXPECT_EQ(Log.CountLines(FString::Printf(TEXT("SendToParty success type=%s user=%s"), *PartyType(TEXT("updatepartyconfiguration")), *Ann.Id)), 1);
	EXPECT_FALSE(Log.HasLine(FString::Printf(TEXT("SendToParty success type=%s user=%s"), *PartyType(TEXT("updatepartyconfiguration")), *Bob.Id)));

	// The room shows who each occupant really is.
	TArray<FXmppChatMemberRef> Occupants;
	ASSERT_TRUE(Bob.Connection->MultiUserChat()->GetMembers(RoomId, Occupants));
	EXPECT_TRUE(Occupants.ContainsByPredicate([&](const FXmppChatMemberRef& M) { return M->RealJid.Id == Ann.Id; }));

	// Someone enters under a name claiming Bob's account and leaves: Ann keeps Bob Active.
	FPartyPeer ImpPeer;
	ImpPeer.Id = Imp.Id;
	ImpPeer.Connection = Imp.Connection;
	ASSERT_TRUE(Enter(ImpPeer, RoomId, Nickname(ImpPeer, Bob.Id)));
	ASSERT_TRUE(Leave(ImpPeer, RoomId));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(FString::Printf(TEXT("OnlinePartyKovo::OnXmppRoomMemberExit room id %s error:Leaving occupant is not that member"), *RoomId)); }));
	EXPECT_EQ(PartyOf(Ann)->FindMember(Bob.Id, true)->State, EPartyMemberStateKovo::Active);

	// Bob really leaves: Disconnecting, its timer started.
	PartyOf(Ann)->FindMember(Bob.Id, true)->StateTimer = 3.0;
	ASSERT_TRUE(Bob.Subsystem->GetKovoChatService()->ExitRoom(Bob.UserId(), RoomId));
	ASSERT_TRUE(Pump([&] { return PartyOf(Ann)->FindMember(Bob.Id, true)->State == EPartyMemberStateKovo::Disconnecting; }));
	const TSharedPtr<FOnlinePartyMemberKovo> Gone = PartyOf(Ann)->FindMember(Bob.Id, true);
	EXPECT_EQ(Gone->PreviousState, EPartyMemberStateKovo::Active);
	EXPECT_EQ(Gone->StateTimer, 0.0);
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::OnXmppRoomMemberExit success userId=%s senderId=%s partyId=P1"), *Ann.Id, *Bob.Id), ELogVerbosity::Verbose));

	// A member that is not Active stays as it is; the line is written all the same.
	PartyOf(Ann)->FindMember(Cat.Id, true)->State = EPartyMemberStateKovo::Pending;
	Log.Clear();
	ASSERT_TRUE(Cat.Subsystem->GetKovoChatService()->ExitRoom(Cat.UserId(), RoomId));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(FString::Printf(TEXT("OnXmppRoomMemberExit success userId=%s senderId=%s partyId=P1"), *Ann.Id, *Cat.Id)); }));
	EXPECT_EQ(PartyOf(Ann)->FindMember(Cat.Id, true)->State, EPartyMemberStateKovo::Pending);
	ExpectNoSecretsInLog();
}

TEST_F(FPartyConnectionTest, RoomResultsForOtherRoomsAreIgnoredAndAFailedJoinIsNotConnected)
{
	FPartyPeer& Ann = AddPeer();
	AddParty(Ann, TEXT("P1"), Ann.Id, {&Ann})->GetConfig().MaxMembers = 4;
	const IXmppConnectionRef Connection = Ann.Connection.ToSharedRef();
	PartyOf(Ann)->MucState = EPartyMucStateKovo::Connecting;

	Log.Clear();
	FOnlinePartySystemKovoTestAccess::JoinRoomResult(*Ann.Party, Connection, true, TEXT("Party-Unknown"), FString());
	FOnlinePartySystemKovoTestAccess::JoinRoomResult(*Ann.Party, Connection, true, TEXT("Lobby"), FString());
	EXPECT_FALSE(Log.HasLine(TEXT("OnXmppJoinRoom")));
	EXPECT_EQ(PartyOf(Ann)->MucState, EPartyMucStateKovo::Connecting);

	// Not connecting: a warning with no error text, nothing else.
	PartyOf(Ann)->MucState = EPartyMucStateKovo::NotConnected;
	FOnlinePartySystemKovoTestAccess::JoinRoomResult(*Ann.Party, Connection, true, TEXT("Party-P1"), FString());
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom unhandled message. error: "), ELogVerbosity::Warning));
	EXPECT_EQ(PartyOf(Ann)->MucState, EPartyMucStateKovo::NotConnected);

	// The prefix in other letter case still names the party's room.
	PartyOf(Ann)->MucState = EPartyMucStateKovo::Connecting;
	FOnlinePartySystemKovoTestAccess::JoinRoomResult(*Ann.Party, Connection, true, TEXT("pARTY-P1"), FString());
	EXPECT_EQ(PartyOf(Ann)->MucState, EPartyMucStateKovo::Connected);
	EXPECT_EQ(PartyOf(Ann)->RoomId, TEXT("pARTY-P1"));

	// A failed result leaves the room unconnected and unannounced.
	PartyOf(Ann)->MucState = EPartyMucStateKovo::Connecting;
	PartyOf(Ann)->bHasMucRoom = false;
	Log.Clear();
	FOnlinePartySystemKovoTestAccess::JoinRoomResult(*Ann.Party, Connection, false, TEXT("Party-P1"), TEXT("Room is full"));
	EXPECT_EQ(PartyOf(Ann)->MucState, EPartyMucStateKovo::Disconnected);
	EXPECT_FALSE(PartyOf(Ann)->bHasMucRoom);
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom unhandled message. error: Room is full"), ELogVerbosity::Warning));
	EXPECT_FALSE(Log.HasLine(TEXT("SendToParty")));

	// Room exits outside party rooms and for parties the user is not in.
	const FXmppUserJid Occupant(TEXT("Lobby"), TEXT("muc.kovo.test"), TEXT("Nick:someone:r"));
	Log.Clear();
	TSharedPtr<FOnlineChatKovo> Chat = Ann.Subsystem->GetKovoChatService();
	ASSERT_TRUE(Connection->MultiUserChat()->OnRoomMemberExit().IsBound());
	Connection->MultiUserChat()->OnRoomMemberExit().Broadcast(Connection, TEXT("Lobby"), Occupant);
	Connection->MultiUserChat()->OnRoomMemberExit().Broadcast(Connection, TEXT("Party-PX"), FXmppUserJid(TEXT("Party-PX"), TEXT("muc.kovo.test"), TEXT("Nick:someone:r")));
	Connection->MultiUserChat()->OnRoomMemberExit().Broadcast(Connection, TEXT("Party-P1"), FXmppUserJid(TEXT("Party-P1"), TEXT("muc.kovo.test"), TEXT("Nick:someone:r")));
	EXPECT_TRUE(Log.HasLine(TEXT("OnlinePartyKovo::OnXmppRoomMemberExit room id Lobby warning:Not from party muc room"), ELogVerbosity::VeryVerbose));
	EXPECT_TRUE(Log.HasLine(TEXT("OnlinePartyKovo::OnXmppRoomMemberExit room id Party-PX error:Unknown party"), ELogVerbosity::Verbose));
	EXPECT_TRUE(Log.HasLine(TEXT("OnlinePartyKovo::OnXmppRoomMemberExit room id Party-P1 error:Leaving member not in party"), ELogVerbosity::Verbose));
}

TEST_F(FPartyConnectionTest, LoggingOutDisconnectsTheUsersPartiesAndLoggingInMakesThemReconnect)
{
	FPartyPeer& Ann = AddPeer();
	FPartyPeer& Bob = AddPeer();
	TSharedRef<FOnlinePartyInfoKovo> Own = AddParty(Ann, TEXT("P1"), Ann.Id, {&Ann, &Bob});
	Own->GetConfig().MaxMembers = 4;
	Own->MucState = EPartyMucStateKovo::Connected;
	// Another local user's party in the same table is that user's business.
	TSharedRef<FOnlinePartyInfoKovo> Others = AddParty(Ann, TEXT("P2"), Bob.Id, {&Bob});
	Others->MucState = EPartyMucStateKovo::Connected;
	Own->GetConfig().bChatEnabled = false;
	Others->GetConfig().bChatEnabled = false;
	const FString OldResource = Ann.Resource();
	// The tick is held back so that the hooks' own effect can be seen.
	bTickPeers = false;

	Ann.Connection->Logout();
	ASSERT_TRUE(Pump([&] { return Ann.Connection->GetLoginStatus() == EXmppLoginStatus::LoggedOut; }));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::OnXmppLoginChanged - logged out user %s"), *Ann.Id), ELogVerbosity::Verbose));
	EXPECT_EQ(Own->State, EPartyStateKovo::Disconnected);
	EXPECT_EQ(Own->MucState, EPartyMucStateKovo::NotConnected);
	EXPECT_FALSE(Own->bMembershipEstablished);
	EXPECT_EQ(Others->State, EPartyStateKovo::Active);
	EXPECT_EQ(Others->MucState, EPartyMucStateKovo::Connected);

	ASSERT_TRUE(LogIn(Ann.Connection.ToSharedRef(), Ann.Id, Ann.Password));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::OnXmppLoginChanged - logged in user %s"), *Ann.Id), ELogVerbosity::Verbose));
	EXPECT_EQ(Own->State, EPartyStateKovo::Reconnecting);
	EXPECT_EQ(Own->MucState, EPartyMucStateKovo::NotConnected);
	EXPECT_NE(Ann.Resource(), OldResource);
	EXPECT_EQ(Own->FindMember(Ann.Id, false)->XmppResource, Ann.Resource());
	EXPECT_EQ(Own->FindMember(Bob.Id, false)->XmppResource, Bob.Resource());
	EXPECT_EQ(Others->State, EPartyStateKovo::Active);

	// The tick then sends the configuration again and the party is Active once more.
	bTickPeers = true;
	EXPECT_TRUE(Pump([&] { return Own->State == EPartyStateKovo::Active; }));
	EXPECT_TRUE(Own->bMembershipEstablished);

	// Messages reach the party system again after the new login.
	FPartyJoinAcknowledgedMessageKovo Ping(TEXT("P1"));
	ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*Bob.Party, Bob.UserId(), Ann.UserId(), Ping, Ann.Resource()));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(FString::Printf(TEXT("OnReceived success type=%s user=%s"), *Ping.GetType(), *Ann.Connection->GetUserJid().GetFullPath())); }));
}
