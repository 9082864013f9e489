// Operations cut off by their connection going, on the real XMPP server: what they leave behind
// is what their time-out would have left, so nothing stays blocked once the player reconnects.
#include "PartyKovoJoinXmppFixture.h"

using namespace KovoPartyJoinTests;

namespace
{
class FPartyDroppedConnectionTest : public FPartyJoinXmppTest
{
protected:
	static TSharedPtr<FOnlinePartyInfoKovo> PartyAt(const FPartyPeer& Peer, const FString& PartyId) { return Peer.Party->FindParty(PartyId); }
};
} // namespace

TEST_F(FPartyDroppedConnectionTest, AJoinCutOffByTheConnectionGoingBlocksNoLaterPartyOfItsType)
{
	FPartyPeer& Ann = AddPlayer(TEXT("Ann"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	// Ann's game never answers, so Bob's join waits.
	const FString PartyId = CreateParty(Ann, OpenConfig(EJoinRequestAction::Manual));
	StopListeningToJoinRequests(Ann);
	FJoinProbe Join;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *JoinInfoOf(Ann, PartyId), JoinDelegate(Join)));
	ASSERT_TRUE(Pump([&] { return PartyAt(Ann, PartyId)->PendingJoinRequests.Num() == 1; }));

	Bob.Subsystem->RemoveXmppConnection(Bob.UserId());
	EXPECT_TRUE(Join.bDone);
	EXPECT_EQ(Join.Result, -87);
	ASSERT_TRUE(PartyAt(Bob, PartyId).IsValid());
	EXPECT_EQ(PartyAt(Bob, PartyId)->State, EPartyStateKovo::CleanUp);
	EXPECT_FALSE(Bob.Party->GetParty(Bob.UserId(), FOnlinePartyTypeId(0x11111111)).IsValid());

	// Back online, Bob is free to make a party of that type; the old record is gone at the next tick.
	ConnectPeer(Bob);
	const FString Own = CreateParty(Bob, OpenConfig());
	EXPECT_FALSE(Own.IsEmpty());
	ASSERT_TRUE(Pump([&] { return !PartyAt(Bob, PartyId).IsValid(); }));
	EXPECT_TRUE(PartyAt(Bob, Own).IsValid());
}

TEST_F(FPartyDroppedConnectionTest, AKickCutOffByTheConnectionGoingRemovesItsTarget)
{
	FPartyPeer& Ann = AddPlayer(TEXT("Ann"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FPartyPeer& Cat = AddPlayer(TEXT("Cat"));
	const FString PartyId = CreateParty(Ann, OpenConfig());
	for (FPartyPeer* Joiner : {&Bob, &Cat})
	{
		FJoinProbe Join;
		ASSERT_TRUE(Joiner->Party->JoinParty(Joiner->UserId(), *JoinInfoOf(Ann, PartyId), JoinDelegate(Join)));
		ASSERT_TRUE(Pump([&] { return Join.bDone && MemberState(Ann, PartyId, *Joiner) == EPartyMemberStateKovo::Active; }));
	}

	// The kick request to Ann's own address goes nowhere: her connection is removed first.
	int32 KickResult = 0;
	ASSERT_TRUE(Ann.Party->KickMember(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Bob.UserId(),
		FOnKickPartyMemberComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&, int32 Result) { KickResult = Result; })));
	EXPECT_EQ(MemberState(Ann, PartyId, Bob), EPartyMemberStateKovo::Kicking);
	Ann.Subsystem->RemoveXmppConnection(Ann.UserId());
	EXPECT_EQ(KickResult, -94);
	EXPECT_EQ(MemberState(Ann, PartyId, Bob), EPartyMemberStateKovo::Kicked);

	// Once Ann is back, Bob is gone from her party and nothing she sends addresses him.
	ConnectPeer(Ann);
	ASSERT_TRUE(Pump([&] { return PartyAt(Ann, PartyId).IsValid() && PartyAt(Ann, PartyId)->State == EPartyStateKovo::Active && !PartyAt(Ann, PartyId)->HasMember(Bob.Id, true); }));
	EXPECT_TRUE(Ann.Party->KickMember(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Cat.UserId()));
	ASSERT_TRUE(Pump([&] { return !PartyAt(Ann, PartyId)->HasMember(Cat.Id, true); }));
	ExpectNoSecretsInLog();
}
