// The party's room on the real XMPP server: a leader that did not make it gets back in after its
// session drops, and a room that someone outside the party made first is refused, reported and
// asked for again within a bound, while the party goes on without it.
#include "PartyKovoJoinXmppFixture.h"

#include "ManualClock.h"
#include "XmppMultiUserChat.h"

using namespace KovoPartyJoinTests;

namespace
{
class FPartyRoomTest : public FPartyJoinXmppTest
{
protected:
	KovoTesting::FScopedManualClock Clock;

	static bool InRoom(const FPartyPeer& Peer, const FString& RoomId)
	{
		FXmppRoomInfo Info;
		return Peer.Connection->MultiUserChat()->GetRoomInfo(RoomId, Info);
	}
	int32 Refusals(const FString& PartyId) const { return Log.CountLines(TEXT("OnXmppJoinRoom party room refused. party=") + PartyId); }
	/** Frames of every peer and the engine, the party clock standing still. */
	void PumpPeers(int32 Frames)
	{
		int32 Done = 0;
		Pump([&] { return ++Done > Frames; });
	}
	/**
	 * Seconds of the peer's party tick alone, in the steps the tick takes at most. The clock moves
	 * a little too: a message sent after them carries another stamp than one sent before, as
	 * it would (repeats of one stanza are told by their stamp).
	 */
	void TickFor(const FPartyPeer& Peer, double Seconds)
	{
		for (double Done = 0.0; Done < Seconds; Done += 1.0)
		{
			Clock.Advance(0.001);
			Peer.Party->Tick(1.0f);
		}
	}

	/** Eve enters the room through the XMPP module alone, making it (with the module's settings when bCreate). */
	bool EnterRoom(FRawUser& Eve, const FString& RoomId, bool bCreate)
	{
		const IXmppMultiUserChatPtr Muc = Eve.Connection->MultiUserChat();
		bool bDone = false;
		bool bOk = false;
		auto OnResult = [&](const IXmppConnectionRef&, bool bSuccess, const FString& Room, const FString&) {
			bDone |= Room == RoomId;
			bOk = bSuccess;
		};
		const FDelegateHandle Created = Muc->OnRoomCreated().AddLambda(OnResult);
		const FDelegateHandle Joined = Muc->OnJoinPublicRoom().AddLambda(OnResult);
		const bool bAsked = bCreate ? Muc->CreateRoom(RoomId, TEXT("Eve"), FXmppRoomConfig()) : Muc->JoinPublicRoom(RoomId, TEXT("Eve"));
		const bool bIn = bAsked && Pump([&] { return bDone; }) && bOk;
		Muc->OnRoomCreated().Remove(Created);
		Muc->OnJoinPublicRoom().Remove(Joined);
		return bIn;
	}

	/** Ann's party, its chat on, with Bob admitted; Eve made its room before Bob came. */
	FString PartyWhoseRoomEveMade(FPartyPeer& Ann, FPartyPeer& Bob, FRawUser& Eve, bool bEveCreates)
	{
		FPartyConfiguration Config = OpenConfig();
		Config.bChatEnabled = true;
		const FString PartyId = CreateParty(Ann, Config);
		// The room's name is the party id, which presence and invitations hand out.
		EXPECT_TRUE(EnterRoom(Eve, MakePartyRoomId(PartyId), bEveCreates));
		FJoinProbe Join;
		EXPECT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *JoinInfoOf(Ann, PartyId), JoinDelegate(Join)));
		// Ann's create finds the room made; she joins it, finds it unfit and leaves it.
		EXPECT_TRUE(Pump([&] { return Join.bDone && Refusals(PartyId) == 1 && !InRoom(Ann, MakePartyRoomId(PartyId)); }));
		EXPECT_EQ(Join.Result, 1);
		EXPECT_TRUE(Log.HasLine(TEXT("OnXmppJoinRoom unhandled message. error: The room exists already"), ELogVerbosity::Warning));
		EXPECT_EQ(RoomState(Ann, PartyId), EPartyMucStateKovo::Disconnected);
		return PartyId;
	}

	/** The leader, who did not make the room, loses its session and comes back into the room. */
	void ALeaderThatDidNotMakeTheRoomReconnects(bool bElected)
	{
		FPartyPeer& Ann = AddPlayer(TEXT("Ann"));
		FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
		FPartyPeer& Cat = AddPlayer(TEXT("Cat"));
		const FString PartyId = FormPartyInItsRoom(Ann, Bob, Cat, false);
		ASSERT_FALSE(HasFailure());
		const FString RoomId = MakePartyRoomId(PartyId);
		const FOnlinePartyIdKovo Id(PartyId);
		FPartyPeer* Leader = &Bob;
		FPartyPeer* Member = &Cat;
		if (bElected)
		{
			// Ann, who made the room, leaves the party and the room; the others elect one of them.
			int32 Left = 0;
			ASSERT_TRUE(Ann.Party->LeaveParty(Ann.UserId(), Id, FOnLeavePartyComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, int32 Result) { Left = Result; })));
			ASSERT_TRUE(Pump([&] {
				return Left == 1 && !InRoom(Ann, RoomId) && MemberIds(Bob, PartyId).Num() == 2 && MemberIds(Cat, PartyId).Num() == 2 &&
					LeaderAt(Bob, PartyId) == LeaderAt(Cat, PartyId) && (LeaderAt(Bob, PartyId) == Bob.Id || LeaderAt(Bob, PartyId) == Cat.Id);
			}));
			if (LeaderAt(Bob, PartyId) == Cat.Id)
			{
				Swap(Leader, Member);
			}
		}
		else
		{
			bool bPromoted = false;
			ASSERT_TRUE(Ann.Party->PromoteMember(Ann.UserId(), Id, Bob.UserId(),
				FOnPromotePartyMemberComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&, int32 Result) { bPromoted = Result == 1; })));
			ASSERT_TRUE(Pump([&] { return bPromoted && LeaderAt(Ann, PartyId) == Bob.Id && LeaderAt(Bob, PartyId) == Bob.Id && LeaderAt(Cat, PartyId) == Bob.Id; }));
		}

		Leader->Connection->Logout();
		ASSERT_TRUE(Pump([&] {
			return Leader->Connection->GetLoginStatus() == EXmppLoginStatus::LoggedOut && MemberState(*Member, PartyId, *Leader) == EPartyMemberStateKovo::Disconnecting;
		}));
		ASSERT_TRUE(LogIn(Leader->Connection.ToSharedRef(), Leader->Id, Leader->Password));
		// Its create finds the room that others keep; it joins it instead.
		ASSERT_TRUE(Pump([&] {
			const TSharedPtr<FOnlinePartyInfoKovo> Party = Leader->Party->FindParty(PartyId);
			return Party.IsValid() && Party->State == EPartyStateKovo::Active && Party->MucState == EPartyMucStateKovo::Connected;
		}));
		EXPECT_TRUE(Log.HasLine(TEXT("OnXmppJoinRoom unhandled message. error: The room exists already"), ELogVerbosity::Warning));
		EXPECT_EQ(Refusals(PartyId), 0);
		EXPECT_TRUE(Leader->Party->FindParty(PartyId)->bHasMucRoom);

		// Back in the room, the leader sees a member drop out.
		Member->Connection->Logout();
		EXPECT_TRUE(Pump([&] { return MemberState(*Leader, PartyId, *Member) == EPartyMemberStateKovo::Disconnecting; }));
		ExpectNoSecretsInLog();
	}
};
} // namespace

TEST_F(FPartyRoomTest, APromotedLeaderGetsBackIntoThePartyRoomAfterItsSessionDrops)
{
	ALeaderThatDidNotMakeTheRoomReconnects(false);
}

TEST_F(FPartyRoomTest, AnElectedLeaderGetsBackIntoThePartyRoomAfterItsSessionDrops)
{
	ALeaderThatDidNotMakeTheRoomReconnects(true);
}

TEST_F(FPartyRoomTest, AnOutsidersRoomIsRefusedAndAskedForWithinABoundWhileThePartyGoesOnWithoutIt)
{
	// The retries move only with the ticks below.
	PumpManualStep = 0.0;
	FPartyPeer& Ann = AddPlayer(TEXT("Ann"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FRawUser& Eve = AddRawUser(FString());
	const FString PartyId = PartyWhoseRoomEveMade(Ann, Bob, Eve, true);
	ASSERT_FALSE(HasFailure());
	const FString RoomId = MakePartyRoomId(PartyId);
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("OnXmppJoinRoom party room refused. party=%s user=%s cause: occupant %s is not a party member"), *PartyId,
		*Ann.Id, *Eve.Connection->GetUserJid().GetBareJid()), ELogVerbosity::Warning));

	// Each try waits for its delay: a create that finds the room, then a join that finds Eve.
	TickFor(Ann, FOnlinePartySystemKovo::PartyRoomRetrySeconds - 1.0);
	PumpPeers(20);
	EXPECT_EQ(Refusals(PartyId), 1);
	EXPECT_EQ(Log.CountLines(TEXT("Tick - Creating Muc room. party=") + PartyId), 1);
	for (int32 Round = 2; Round <= FOnlinePartySystemKovo::MaxPartyRoomFailures / 2; ++Round)
	{
		TickFor(Ann, FOnlinePartySystemKovo::PartyRoomRetrySeconds);
		ASSERT_TRUE(Pump([&] { return Refusals(PartyId) == Round && !InRoom(Ann, RoomId); })) << Round;
	}
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("Giving up on the party room after %d failed requests"), FOnlinePartySystemKovo::MaxPartyRoomFailures),
		ELogVerbosity::Warning));

	// Past the bound nothing more is asked; the game reads the room state.
	TickFor(Ann, 4 * FOnlinePartySystemKovo::PartyRoomRetrySeconds);
	PumpPeers(20);
	EXPECT_EQ(Log.CountLines(TEXT("Tick - Creating Muc room. party=") + PartyId), FOnlinePartySystemKovo::MaxPartyRoomFailures / 2);
	EXPECT_EQ(Log.CountLines(FString::Printf(TEXT("Tick - Joining Muc room. party=%s user=%s"), *PartyId, *Ann.Id)), FOnlinePartySystemKovo::MaxPartyRoomFailures / 2);
	EXPECT_EQ(RoomState(Ann, PartyId), EPartyMucStateKovo::Disconnected);
	EXPECT_FALSE(InRoom(Ann, RoomId));

	// Nobody was asked into Eve's room, and the members are served without it.
	EXPECT_FALSE(Ann.Party->FindParty(PartyId)->bHasMucRoom);
	EXPECT_FALSE(Bob.Party->FindParty(PartyId)->bHasMucRoom);
	EXPECT_FALSE(InRoom(Bob, RoomId));
	FOnlinePartyData Data;
	Data.SetAttribute(TEXT("map"), FVariantData(FString(TEXT("harbour"))));
	ASSERT_TRUE(Ann.Party->UpdatePartyData(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Data));
	ASSERT_TRUE(Pump([&] {
		FVariantData Value;
		FString Text;
		const TSharedPtr<FOnlinePartyData> AtBob = Bob.Party->GetPartyData(Bob.UserId(), FOnlinePartyIdKovo(PartyId));
		if (!AtBob.IsValid() || !AtBob->GetAttribute(TEXT("map"), Value))
		{
			return false;
		}
		Value.GetValue(Text);
		return Text == TEXT("harbour");
	}));
	EXPECT_TRUE(Eve.Received.IsEmpty());

	// A new session asks again, with the whole bound.
	Ann.Connection->Logout();
	ASSERT_TRUE(Pump([&] { return Ann.Connection->GetLoginStatus() == EXmppLoginStatus::LoggedOut; }));
	ASSERT_TRUE(LogIn(Ann.Connection.ToSharedRef(), Ann.Id, Ann.Password));
	ASSERT_TRUE(Pump([&] { return Refusals(PartyId) == FOnlinePartySystemKovo::MaxPartyRoomFailures / 2 + 1; }));
	ExpectNoSecretsInLog();
}

TEST_F(FPartyRoomTest, ARoomThatHidesItsOccupantsIsRefusedAndOnceItsMakerLeftTheLeaderMakesItAtTheNextTry)
{
	PumpManualStep = 0.0;
	FPartyPeer& Ann = AddPlayer(TEXT("Ann"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FRawUser& Eve = AddRawUser(FString());
	// Entered without a create, the room has the server's own settings: addresses only for moderators.
	const FString PartyId = PartyWhoseRoomEveMade(Ann, Bob, Eve, false);
	ASSERT_FALSE(HasFailure());
	const FString RoomId = MakePartyRoomId(PartyId);
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("OnXmppJoinRoom party room refused. party=%s user=%s cause: the room hides who its occupants are"), *PartyId,
		*Ann.Id), ELogVerbosity::Warning));

	// Eve goes, and the room with her: Ann's next try makes it, and Bob follows her in.
	bool bEveOut = false;
	Eve.Connection->MultiUserChat()->OnExitRoom().AddLambda([&](const IXmppConnectionRef&, bool, const FString& Room, const FString&) { bEveOut |= Room == RoomId; });
	ASSERT_TRUE(Eve.Connection->MultiUserChat()->ExitRoom(RoomId));
	ASSERT_TRUE(Pump([&] { return bEveOut; }));
	TickFor(Ann, FOnlinePartySystemKovo::PartyRoomRetrySeconds);
	ASSERT_TRUE(Pump([&] { return RoomState(Ann, PartyId) == EPartyMucStateKovo::Connected && RoomState(Bob, PartyId) == EPartyMucStateKovo::Connected; }));
	EXPECT_EQ(Refusals(PartyId), 1);
	FXmppRoomInfo Info;
	ASSERT_TRUE(Ann.Connection->MultiUserChat()->GetRoomInfo(RoomId, Info));
	EXPECT_EQ(Info.OwnerId, Ann.Id);
	EXPECT_EQ(Ann.Party->FindParty(PartyId)->RoomFailures, 0);
	ExpectNoSecretsInLog();
}

TEST_F(FPartyRoomTest, AStrangerInThePartysRoomKeepsTheReturningLeaderOutUntilItLeavesAndTheMembersHearOfIt)
{
	FPartyPeer& Ann = AddPlayer(TEXT("Ann"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FPartyPeer& Cat = AddPlayer(TEXT("Cat"));
	const FString PartyId = FormPartyInItsRoom(Ann, Bob, Cat, false);
	ASSERT_FALSE(HasFailure());
	const FString RoomId = MakePartyRoomId(PartyId);
	PumpManualStep = 0.0;

	// While Ann is away, Eve walks into the open room.
	Ann.Connection->Logout();
	ASSERT_TRUE(Pump([&] { return Ann.Connection->GetLoginStatus() == EXmppLoginStatus::LoggedOut && MemberState(Bob, PartyId, Ann) == EPartyMemberStateKovo::Disconnecting; }));
	FRawUser& Eve = AddRawUser(FString());
	ASSERT_TRUE(EnterRoom(Eve, RoomId, false));

	// Ann, the room's owner, gets back in, finds Eve, leaves, and no longer announces the room.
	ASSERT_TRUE(LogIn(Ann.Connection.ToSharedRef(), Ann.Id, Ann.Password));
	ASSERT_TRUE(Pump([&] {
		return Refusals(PartyId) == 1 && !InRoom(Ann, RoomId) && !Bob.Party->FindParty(PartyId)->bHasMucRoom && !Cat.Party->FindParty(PartyId)->bHasMucRoom;
	}));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("cause: occupant %s is not a party member"), *Eve.Connection->GetUserJid().GetBareJid()), ELogVerbosity::Warning));
	EXPECT_FALSE(Log.HasLine(TEXT("The room exists already")));
	EXPECT_EQ(RoomState(Ann, PartyId), EPartyMucStateKovo::Disconnected);
	EXPECT_FALSE(Ann.Party->FindParty(PartyId)->bHasMucRoom);

	// Eve goes: Ann's next try takes her back in, and the members hear of the room again.
	bool bEveOut = false;
	Eve.Connection->MultiUserChat()->OnExitRoom().AddLambda([&](const IXmppConnectionRef&, bool, const FString& Room, const FString&) { bEveOut |= Room == RoomId; });
	ASSERT_TRUE(Eve.Connection->MultiUserChat()->ExitRoom(RoomId));
	ASSERT_TRUE(Pump([&] { return bEveOut; }));
	TickFor(Ann, FOnlinePartySystemKovo::PartyRoomRetrySeconds);
	ASSERT_TRUE(Pump([&] {
		return RoomState(Ann, PartyId) == EPartyMucStateKovo::Connected && Bob.Party->FindParty(PartyId)->bHasMucRoom && Cat.Party->FindParty(PartyId)->bHasMucRoom;
	}));
	EXPECT_EQ(Refusals(PartyId), 1);
	ExpectNoSecretsInLog();
}
