// The party's side of its users' XMPP connections: the party room made by the leader and
// joined by the members, occupants leaving it, the connection logging out and in, and the
// display names coming back from the sanitiser.
#include "PartyKovoXmppTestFixture.h"

#include "OnlineChatKovo.h"
#include "XmppMultiUserChat.h"

using namespace KovoPartyXmppTests;

namespace
{
class FPartyConnectionTest : public FPartyXmppFixture
{
protected:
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
	for (FPartyPeer* Peer : {&Ann, &Bob, &Cat})
	{
		AddParty(*Peer, TEXT("P1"), Ann.Id, {&Ann, &Bob, &Cat})->GetConfig().MaxMembers = 4;
	}
	const FString RoomId = MakePartyRoomId(TEXT("P1"));

	// The leader's room: connected, flagged, and the configuration goes out with bit 8.
	PartyOf(Ann)->MucState = EPartyMucStateKovo::Connecting;
	ASSERT_TRUE(Ann.Subsystem->GetKovoChatService()->CreateRoom(Ann.UserId(), RoomId, Nickname(Ann), FChatRoomConfig()));
	ASSERT_TRUE(Pump([&] { return PartyOf(Ann)->MucState == EPartyMucStateKovo::Connected; }));
	EXPECT_TRUE(PartyOf(Ann)->bHasMucRoom);
	EXPECT_EQ(PartyOf(Ann)->RoomId, RoomId);
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom success."), ELogVerbosity::Verbose));
	EXPECT_TRUE(Pump([&] { return PartyOf(Bob)->bHasMucRoom && PartyOf(Cat)->bHasMucRoom; }));

	// A member joins (the prefix in other letter case is still the party's room) and sends nothing.
	const FString BobRoom = TEXT("party-P1");
	PartyOf(Bob)->MucState = EPartyMucStateKovo::Connecting;
	Log.Clear();
	ASSERT_TRUE(Bob.Subsystem->GetKovoChatService()->JoinPublicRoom(Bob.UserId(), BobRoom, Nickname(Bob), FChatRoomConfig()));
	ASSERT_TRUE(Pump([&] { return PartyOf(Bob)->MucState == EPartyMucStateKovo::Connected; }));
	EXPECT_EQ(PartyOf(Bob)->RoomId, BobRoom);
	EXPECT_FALSE(Log.HasLine(FString::Printf(TEXT("SendToParty success type=%s user=%s"), *PartyType(TEXT("updatepartyconfiguration")), *Bob.Id)));

	// The room shows who each occupant really is.
	TArray<FXmppChatMemberRef> Occupants;
	ASSERT_TRUE(Bob.Connection->MultiUserChat()->GetMembers(BobRoom, Occupants));
	ASSERT_TRUE(Occupants.ContainsByPredicate([&](const FXmppChatMemberRef& M) { return M->RealJid.Id == Ann.Id; }));

	// Cat enters claiming to be Bob (Cat's own party room is not connecting: a warning there)
	// and leaves: Ann keeps Bob Active.
	Log.Clear();
	ASSERT_TRUE(Enter(Cat, RoomId, Nickname(Cat, Bob.Id)));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom unhandled message. error: "), ELogVerbosity::Warning); }));
	ASSERT_TRUE(Leave(Cat, RoomId));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(FString::Printf(TEXT("OnlinePartyKovo::OnXmppRoomMemberExit room id %s error:Leaving occupant is not that member"), *RoomId)); }));
	EXPECT_EQ(PartyOf(Ann)->FindMember(Bob.Id, true)->State, EPartyMemberStateKovo::Active);

	// Bob really leaves: Disconnecting, its timer started.
	PartyOf(Ann)->FindMember(Bob.Id, true)->StateTimer = 3.0;
	ASSERT_TRUE(Bob.Subsystem->GetKovoChatService()->ExitRoom(Bob.UserId(), BobRoom));
	ASSERT_TRUE(Pump([&] { return PartyOf(Ann)->FindMember(Bob.Id, true)->State == EPartyMemberStateKovo::Disconnecting; }));
	const TSharedPtr<FOnlinePartyMemberKovo> Gone = PartyOf(Ann)->FindMember(Bob.Id, true);
	EXPECT_EQ(Gone->PreviousState, EPartyMemberStateKovo::Active);
	EXPECT_EQ(Gone->StateTimer, 0.0);
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::OnXmppRoomMemberExit success userId=%s senderId=%s partyId=P1"), *Ann.Id, *Bob.Id), ELogVerbosity::Verbose));

	// A member that is not Active stays as it is; the line is written all the same.
	PartyOf(Ann)->FindMember(Cat.Id, true)->State = EPartyMemberStateKovo::Pending;
	ASSERT_TRUE(Enter(Cat, RoomId, Nickname(Cat)));
	Log.Clear();
	ASSERT_TRUE(Leave(Cat, RoomId));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(FString::Printf(TEXT("OnXmppRoomMemberExit success userId=%s senderId=%s partyId=P1"), *Ann.Id, *Cat.Id)); }));
	EXPECT_EQ(PartyOf(Ann)->FindMember(Cat.Id, true)->State, EPartyMemberStateKovo::Pending);
	ExpectNoSecretsInLog();
}

TEST_F(FPartyConnectionTest, RoomResultsForOtherRoomsAreIgnoredAndAFailedJoinIsNotConnected)
{
	FPartyPeer& Ann = AddPeer();
	AddParty(Ann, TEXT("P1"), Ann.Id, {&Ann});
	const IXmppConnectionRef Connection = Ann.Connection.ToSharedRef();
	PartyOf(Ann)->MucState = EPartyMucStateKovo::Connecting;

	Log.Clear();
	FOnlinePartySystemKovoTestAccess::JoinRoomResult(*Ann.Party, Connection, true, TEXT("Party-Unknown"), FString());
	FOnlinePartySystemKovoTestAccess::JoinRoomResult(*Ann.Party, Connection, true, TEXT("Lobby"), FString());
	EXPECT_FALSE(Log.HasLine(TEXT("OnXmppJoinRoom")));
	EXPECT_EQ(PartyOf(Ann)->MucState, EPartyMucStateKovo::Connecting);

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
	Own->MucState = EPartyMucStateKovo::Connected;
	// Another local user's party in the same table is that user's business.
	TSharedRef<FOnlinePartyInfoKovo> Others = AddParty(Ann, TEXT("P2"), Bob.Id, {&Bob});
	Others->MucState = EPartyMucStateKovo::Connected;
	const FString OldResource = Ann.Resource();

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

	// Messages reach the party system again after the new login.
	FPartyJoinAcknowledgedMessageKovo Ping(TEXT("P1"));
	ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*Bob.Party, Bob.UserId(), Ann.UserId(), Ping, Ann.Resource()));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(FString::Printf(TEXT("OnReceived success type=%s user=%s"), *Ping.GetType(), *Ann.Connection->GetUserJid().GetFullPath())); }));
}
