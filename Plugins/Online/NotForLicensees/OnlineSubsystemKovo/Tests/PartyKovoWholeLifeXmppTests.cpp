// Whole parties on the real XMPP server: three players live one party from its creation to the
// last leave, and a join that gets no answer in time ends on both sides.
#include "PartyKovoJoinXmppFixture.h"

#include "ManualClock.h"

using namespace KovoPartyJoinTests;

namespace
{
class FPartyWholeLifeTest : public FPartyJoinXmppTest
{
protected:
	/** A player whose exits, data and room also go into its event list. */
	FPartyPeer& AddLivingPlayer(const TCHAR* Name)
	{
		FPartyPeer& Peer = AddPlayer(Name);
		TArray<FString>* List = &EventsOf(Peer);
		FOnlinePartySystemKovo& System = *Peer.Party;
		System.AddOnPartyMemberExitedDelegate_Handle(FOnPartyMemberExitedDelegate::CreateLambda(
			[List](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& Member, EMemberExitedReason::Type Reason)
			{ List->Add(FString::Printf(TEXT("memberexited %s %d"), *Member.ToString(), static_cast<int32>(Reason))); }));
		System.AddOnPartyExitedDelegate_Handle(FOnPartyExitedDelegate::CreateLambda(
			[List](const FUniqueNetId&, const FOnlinePartyId& PartyId) { List->Add(TEXT("exited ") + PartyId.ToString()); }));
		System.AddOnPartyDataReceivedDelegate_Handle(FOnPartyDataReceivedDelegate::CreateLambda(
			[List](const FUniqueNetId&, const FOnlinePartyId&, const FOnlinePartyData& Data)
			{
				FVariantData Value;
				FString Text;
				if (Data.GetAttribute(TEXT("map"), Value))
				{
					Value.GetValue(Text);
				}
				List->Add(TEXT("data map=") + Text);
			}));
		return Peer;
	}

	static bool Has(const FPartyPeer& Peer, const FString& PartyId) { return Peer.Party->FindParty(PartyId).IsValid(); }

	/** Cat's connection drops: the others see it leave the room and give it the grace time. */
	void RoomExitAndGrace(bool bRemoveOnDisconnect)
	{
		KovoTesting::FScopedManualClock Clock;
		FPartyPeer& Ann = AddLivingPlayer(TEXT("Ann"));
		FPartyPeer& Bob = AddLivingPlayer(TEXT("Bob"));
		FPartyPeer& Cat = AddLivingPlayer(TEXT("Cat"));
		const FString PartyId = FormPartyInItsRoom(Ann, Bob, Cat, bRemoveOnDisconnect);
		ASSERT_FALSE(HasFailure());

		// Cat's own end of the logout and the others' sight of it reach the game in either order.
		Cat.Connection->Logout();
		ASSERT_TRUE(Pump([&] {
			return MemberState(Ann, PartyId, Cat) == EPartyMemberStateKovo::Disconnecting && MemberState(Bob, PartyId, Cat) == EPartyMemberStateKovo::Disconnecting &&
				Cat.Connection->GetLoginStatus() == EXmppLoginStatus::LoggedOut;
		}));
		auto TickOthers = [&](double Seconds)
		{
			Clock.Advance(Seconds);
			Ann.Party->Tick(static_cast<float>(Seconds));
			Bob.Party->Tick(static_cast<float>(Seconds));
		};
		for (int32 Second = 0; Second < 4; ++Second)
		{
			TickOthers(1.0);
		}
		EXPECT_EQ(MemberState(Ann, PartyId, Cat), EPartyMemberStateKovo::Disconnecting);
		TickOthers(1.0);

		for (const FPartyPeer* Other : {&Ann, &Bob})
		{
			if (bRemoveOnDisconnect)
			{
				EXPECT_FALSE(Other->Party->FindParty(PartyId)->HasMember(Cat.Id, true)) << Utf8(Other->Id);
				EXPECT_TRUE(HasEvent(*Other, TEXT("memberexited ") + Cat.Id + TEXT(" 2"))) << Utf8(Other->Id);
			}
			else
			{
				EXPECT_EQ(MemberState(*Other, PartyId, Cat), EPartyMemberStateKovo::Disconnected) << Utf8(Other->Id);
				EXPECT_FALSE(HasEvent(*Other, TEXT("memberexited ") + Cat.Id + TEXT(" 2"))) << Utf8(Other->Id);
			}
		}

		if (bRemoveOnDisconnect)
		{
			// Cat's own party removes on disconnect too: it is gone at Cat's next tick.
			ASSERT_TRUE(Pump([&] { return !Has(Cat, PartyId); }));
			EXPECT_TRUE(HasEvent(Cat, TEXT("exited ") + PartyId));
			return;
		}
		// Cat logs in again: its party is resent and Active, and it goes back into the room.
		EXPECT_EQ(Cat.Party->FindParty(PartyId)->State, EPartyStateKovo::Disconnected);
		ASSERT_TRUE(LogIn(Cat.Connection.ToSharedRef(), Cat.Id, Cat.Password));
		ASSERT_TRUE(Pump([&] {
			const TSharedPtr<FOnlinePartyInfoKovo> Party = Cat.Party->FindParty(PartyId);
			return Party.IsValid() && Party->State == EPartyStateKovo::Active && Party->MucState == EPartyMucStateKovo::Connected;
		}));
		EXPECT_TRUE(Cat.Party->FindParty(PartyId)->bMembershipEstablished);
		EXPECT_FALSE(Log.HasLine(TEXT("Failed to update reconnecting party")));
		EXPECT_FALSE(HasEvent(Cat, TEXT("exited ") + PartyId));
	}
};

TEST_F(FPartyWholeLifeTest, ThreePlayersLiveAPartyFromItsCreationToTheLastLeave)
{
	FPartyPeer& Ann = AddLivingPlayer(TEXT("Ann"));
	FPartyPeer& Bob = AddLivingPlayer(TEXT("Bob"));
	FPartyPeer& Cat = AddLivingPlayer(TEXT("Cat"));

	FPartyConfiguration Config = OpenConfig();
	Config.Password = TEXT("pw-") + FGuid::NewGuid().ToString();
	Config.bChatEnabled = true;
	const FString PartyId = CreateParty(Ann, Config);
	ASSERT_FALSE(PartyId.IsEmpty());
	const FOnlinePartyIdKovo Id(PartyId);

	// Bob comes through an invitation, Cat through the join information.
	ASSERT_TRUE(Ann.Party->SendInvitation(Ann.UserId(), Id, FPartyInvitationRecipient(MakeShared<const FStringNetId>(Bob.Id))));
	ASSERT_TRUE(Pump([&] { return HasEvent(Bob, FString::Printf(TEXT("invitereceived %s %s"), *PartyId, *Ann.Id)); }));
	TArray<TSharedRef<IOnlinePartyJoinInfo>> Invites;
	ASSERT_TRUE(Bob.Party->GetPendingInvites(Bob.UserId(), Invites));
	ASSERT_EQ(Invites.Num(), 1);
	const TSharedRef<IOnlinePartyJoinInfo> Invite = Invites[0];
	ASSERT_TRUE(Bob.Party->AcceptInvitation(Bob.UserId(), Ann.UserId()));
	FJoinProbe BobJoin;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *Invite, JoinDelegate(BobJoin)));
	// With two members the leader opens the party's room and the other follows into it.
	ASSERT_TRUE(Pump([&] {
		return BobJoin.bDone && RoomState(Ann, PartyId) == EPartyMucStateKovo::Connected && RoomState(Bob, PartyId) == EPartyMucStateKovo::Connected;
	}));
	EXPECT_EQ(BobJoin.Result, 1);
	// Cat, coming later, is told of the room on admission and goes in too. Each newcomer has the
	// party's data (still empty) from the leader, so the data set below reaches each of them once.
	FJoinProbe CatJoin;
	ASSERT_TRUE(Cat.Party->JoinParty(Cat.UserId(), *JoinInfoOf(Ann, PartyId), JoinDelegate(CatJoin)));
	ASSERT_TRUE(Pump([&] {
		return CatJoin.bDone && MemberIds(Ann, PartyId).Num() == 3 && MemberIds(Bob, PartyId).Num() == 3 && MemberIds(Cat, PartyId).Num() == 3 &&
			RoomState(Cat, PartyId) == EPartyMucStateKovo::Connected && HasEvent(Bob, TEXT("data map=")) && HasEvent(Cat, TEXT("data map="));
	}));
	EXPECT_EQ(CatJoin.Result, 1);

	// Party data goes to every member, once.
	FOnlinePartyData Data;
	Data.SetAttribute(TEXT("map"), FVariantData(FString(TEXT("harbour"))));
	ASSERT_TRUE(Ann.Party->UpdatePartyData(Ann.UserId(), Id, Data));
	ASSERT_TRUE(Pump([&] { return HasEvent(Bob, TEXT("data map=harbour")) && HasEvent(Cat, TEXT("data map=harbour")); }));
	EXPECT_EQ(CountEvents(Bob, TEXT("data map=harbour")), 1);
	EXPECT_EQ(CountEvents(Cat, TEXT("data map=harbour")), 1);

	// Ann hands the lead to Bob; everyone follows.
	bool bPromoted = false;
	ASSERT_TRUE(Ann.Party->PromoteMember(Ann.UserId(), Id, Bob.UserId(),
		FOnPromotePartyMemberComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&, int32 Result) { bPromoted = Result == 1; })));
	ASSERT_TRUE(Pump([&] { return bPromoted && LeaderAt(Ann, PartyId) == Bob.Id && LeaderAt(Bob, PartyId) == Bob.Id && LeaderAt(Cat, PartyId) == Bob.Id; }));

	// Bob kicks Cat: Cat's party ends; the others see Cat kicked.
	int32 KickResult = 0;
	ASSERT_TRUE(Bob.Party->KickMember(Bob.UserId(), Id, Cat.UserId(),
		FOnKickPartyMemberComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&, int32 Result) { KickResult = Result; })));
	ASSERT_TRUE(Pump([&] { return KickResult == 1 && !Has(Cat, PartyId) && MemberIds(Ann, PartyId).Num() == 2 && MemberIds(Bob, PartyId).Num() == 2; }));
	EXPECT_TRUE(HasEvent(Cat, TEXT("memberexited ") + Cat.Id + TEXT(" 3")));
	EXPECT_TRUE(HasEvent(Cat, TEXT("exited ") + PartyId));
	EXPECT_TRUE(HasEvent(Ann, TEXT("memberexited ") + Cat.Id + TEXT(" 3")));
	EXPECT_TRUE(HasEvent(Bob, TEXT("memberexited ") + Cat.Id + TEXT(" 3")));

	// The dumps of a live party show neither its key nor its password.
	Ann.Party->DumpPartyState();
	Bob.Party->DumpPartyState();
	EXPECT_TRUE(Log.HasLine(TEXT("OSS::Party:       Party: ") + PartyId, ELogVerbosity::Display));

	// The leader leaves: Ann, alone, leads and announces it to her game.
	int32 BobLeft = 0;
	ASSERT_TRUE(Bob.Party->LeaveParty(Bob.UserId(), Id, FOnLeavePartyComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, int32 Result) { BobLeft = Result; })));
	ASSERT_TRUE(Pump([&] { return BobLeft == 1 && !Has(Bob, PartyId) && LeaderAt(Ann, PartyId) == Ann.Id && MemberIds(Ann, PartyId).Num() == 1; }));
	EXPECT_TRUE(HasEvent(Ann, TEXT("memberexited ") + Bob.Id + TEXT(" 1")));
	EXPECT_TRUE(HasEvent(Ann, FString::Printf(TEXT("memberchanged %s %s 2"), *PartyId, *Ann.Id)));
	EXPECT_TRUE(HasEvent(Bob, TEXT("exited ") + PartyId));

	// The last one out ends the party.
	int32 AnnLeft = 0;
	ASSERT_TRUE(Ann.Party->LeaveParty(Ann.UserId(), Id, FOnLeavePartyComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, int32 Result) { AnnLeft = Result; })));
	ASSERT_TRUE(Pump([&] { return AnnLeft == 1 && !Has(Ann, PartyId); }));
	EXPECT_TRUE(HasEvent(Ann, TEXT("exited ") + PartyId));
	EXPECT_FALSE(Log.HasLine(TEXT("InternalCleanUpPartyMember failure")));

	ExpectNoSecretsInLog();
}

TEST_F(FPartyWholeLifeTest, AJoinWithoutAnAnswerEndsAndTheLateAdmissionExpiresAtTheLeader)
{
	KovoTesting::FScopedManualClock Clock;
	FPartyPeer& Ann = AddLivingPlayer(TEXT("Ann"));
	FPartyPeer& Cat = AddLivingPlayer(TEXT("Cat"));
	const FString PartyId = CreateParty(Ann, OpenConfig());
	const TSharedPtr<FOnlinePartyInfoKovo> Party = Ann.Party->FindParty(PartyId);
	ASSERT_TRUE(Party.IsValid());
	const TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = JoinInfoOf(Ann, PartyId);
	auto TickBoth = [&](double Seconds)
	{
		Clock.Advance(Seconds);
		Ann.Party->Tick(static_cast<float>(Seconds));
		Cat.Party->Tick(static_cast<float>(Seconds));
	};

	FJoinProbe CatJoin;
	ASSERT_TRUE(FXmppServerFixture::Shared().Suspend());
	const bool bStarted = Cat.Party->JoinParty(Cat.UserId(), *JoinInfo, JoinDelegate(CatJoin));
	for (int32 Second = 0; Second < 9; ++Second)
	{
		TickBoth(1.0);
	}
	const bool bDoneEarly = CatJoin.bDone;
	TickBoth(1.0);
	ASSERT_TRUE(FXmppServerFixture::Shared().Resume());
	ASSERT_TRUE(bStarted);
	EXPECT_FALSE(bDoneEarly);
	ASSERT_TRUE(CatJoin.bDone);
	EXPECT_EQ(CatJoin.Result, -87);
	EXPECT_EQ(CatJoin.Reason, 0);
	EXPECT_FALSE(Has(Cat, PartyId));
	EXPECT_TRUE(HasEvent(Cat, TEXT("exited ") + PartyId));

	// The request reaches the leader after all and is approved; the joiner no longer waits, so
	// nobody acknowledges, and the admitted member is dropped after the full time-out.
	ASSERT_TRUE(Pump([&] {
		const TSharedPtr<FOnlinePartyMemberKovo> Member = Party->FindMember(Cat.Id, true);
		return Member.IsValid() && Member->State == EPartyMemberStateKovo::Pending;
	}));
	for (int32 Second = 0; Second < 9; ++Second)
	{
		TickBoth(1.0);
	}
	EXPECT_TRUE(Party->HasMember(Cat.Id, true));
	TickBoth(1.0);
	EXPECT_FALSE(Party->HasMember(Cat.Id, true));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::Tick - Party join request timeout. party=%s user=%s"), *PartyId, *Cat.Id), ELogVerbosity::Log));
	EXPECT_FALSE(HasEvent(Ann, TEXT("memberexited ") + Cat.Id + TEXT(" 0")));
	ExpectNoSecretsInLog();
}

TEST_F(FPartyWholeLifeTest, AMemberWhoLeavesTheRoomIsKeptAfterTheGraceAndReconnectingRestoresItsParty)
{
	RoomExitAndGrace(false);
}

TEST_F(FPartyWholeLifeTest, AMemberWhoLeavesTheRoomIsRemovedAfterTheGraceWhenThePartySaysSo)
{
	RoomExitAndGrace(true);
}
} // namespace

TEST_F(FPartyWholeLifeTest, AMemberAdmittedBeforeTheRoomExistedHearsOfTheRoomWhenItAcknowledges)
{
	FPartyPeer& Ann = AddLivingPlayer(TEXT("Ann"));
	FPartyPeer& Bob = AddLivingPlayer(TEXT("Bob"));
	FPartyConfiguration Config = OpenConfig();
	Config.bChatEnabled = true;
	const FString PartyId = CreateParty(Ann, Config);
	ASSERT_FALSE(PartyId.IsEmpty());
	FJoinProbe BobJoin;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *JoinInfoOf(Ann, PartyId), JoinDelegate(BobJoin)));
	ASSERT_TRUE(Pump([&] {
		return BobJoin.bDone && RoomState(Ann, PartyId) == EPartyMucStateKovo::Connected && RoomState(Bob, PartyId) == EPartyMucStateKovo::Connected;
	}));

	// As when Ann's room came up between her approval and Bob's acknowledgement: the configuration
	// sent for the new room skipped Bob, who was still Pending, and his approval named no room.
	const TSharedPtr<FOnlinePartyMemberKovo> BobAtAnn = Ann.Party->FindParty(PartyId)->FindMember(Bob.Id, true);
	ASSERT_TRUE(BobAtAnn.IsValid());
	BobAtAnn->SetState(EPartyMemberStateKovo::Pending);
	BobAtAnn->bAdmittedBeforeRoom = true;
	int32 ConfigsAtBob = 0;
	Bob.Party->AddOnPartyConfigChangedDelegate_Handle(FOnPartyConfigChangedDelegate::CreateLambda(
		[&ConfigsAtBob](const FUniqueNetId&, const FOnlinePartyId&, const FPartyConfiguration&) { ++ConfigsAtBob; }));
	ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*Bob.Party, Bob.UserId(), Ann.UserId(), FPartyJoinAcknowledgedMessageKovo(PartyId), Ann.Resource()));

	EXPECT_TRUE(Pump([&] { return ConfigsAtBob == 1; }));
	EXPECT_EQ(BobAtAnn->State, EPartyMemberStateKovo::Active);
	EXPECT_FALSE(BobAtAnn->bAdmittedBeforeRoom);
	EXPECT_TRUE(Bob.Party->FindParty(PartyId)->bHasMucRoom);
}
