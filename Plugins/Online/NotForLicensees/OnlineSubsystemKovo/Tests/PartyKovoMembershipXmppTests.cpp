// Who is in the party, on the real XMPP server, when joins overlap: a joiner that is approved but
// has not yet acknowledged (played by a bare connection that answers only when told) against
// players who join meanwhile. Every member must end up holding the leader's member list, and a
// joiner the leader no longer admits must be told so.
#include "PartyKovoJoinXmppFixture.h"

#include "Misc/App.h"

using namespace KovoPartyJoinTests;

namespace
{
class FPartyMembershipTest : public FPartyJoinXmppTest
{
protected:
	static EPartyMemberStateKovo MemberState(const FPartyPeer& Peer, const FString& PartyId, const FString& MemberId)
	{
		const TSharedPtr<FOnlinePartyInfoKovo> Party = Peer.Party->FindParty(PartyId);
		const TSharedPtr<FOnlinePartyMemberKovo> Found = Party.IsValid() ? Party->FindMember(MemberId, true) : nullptr;
		return Found.IsValid() ? Found->State : EPartyMemberStateKovo::Unknown;
	}

	/** Raw asks Leader to join the party, as a player's party system would. */
	bool RequestToJoin(FRawUser& Raw, const FPartyPeer& Leader, const FString& PartyId)
	{
		FPartyJoinRequestMessageKovo Request(PartyId);
		Request.DisplayName = TEXT("Rob");
		Request.AccessKey = Leader.Party->FindParty(PartyId)->AccessKey;
		Request.AppId = PartyAppId;
		Request.BuildId = FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId());
		return SendRaw(Raw, Leader, EPartyMessageTypeKovo::JoinRequest, Request.ToPayload());
	}

	bool Join(FPartyPeer& Joiner, const FPartyPeer& Leader, const FString& PartyId)
	{
		FJoinProbe Probe;
		EXPECT_TRUE(Joiner.Party->JoinParty(Joiner.UserId(), *JoinInfoOf(Leader, PartyId), JoinDelegate(Probe)));
		return Pump([&] { return Probe.bDone && MemberState(Leader, PartyId, Joiner.Id) == EPartyMemberStateKovo::Active; }) && Probe.Result == 1;
	}
};
} // namespace

TEST_F(FPartyMembershipTest, MembersAdmittedOrDroppedWhileAJoinerIsPendingEndTheSameForEveryone)
{
	FPartyPeer& Ann = AddPlayer(TEXT("Ann"));
	FPartyPeer& Cat = AddPlayer(TEXT("Cat"));
	FRawUser& Rob = AddRawUser(FString());
	const FString PartyId = CreateParty(Ann, OpenConfig());

	// Rob is approved and stays Pending: he does not acknowledge yet.
	ASSERT_TRUE(RequestToJoin(Rob, Ann, PartyId));
	ASSERT_TRUE(Pump([&] { return CountOf(Rob, EPartyMessageTypeKovo::JoinRequestApproved) == 1; }));
	EXPECT_EQ(MemberState(Ann, PartyId, Rob.Id), EPartyMemberStateKovo::Pending);

	// Cat joins meanwhile: her approval does not list Rob, and Rob hears that Cat joined.
	ASSERT_TRUE(Join(Cat, Ann, PartyId));
	TArray<FString> AnnAndCat{Ann.Id, Cat.Id};
	AnnAndCat.Sort();
	EXPECT_EQ(MemberIds(Cat, PartyId), AnnAndCat);
	ASSERT_TRUE(Pump([&] { return CountOf(Rob, EPartyMessageTypeKovo::MemberJoined) == 1; }));
	FPartyMemberJoinedMessageKovo Joined;
	ASSERT_TRUE(LastOf(Rob, EPartyMessageTypeKovo::MemberJoined, Joined));
	EXPECT_EQ(Joined.NewMemberId, Cat.Id);

	// Rob's admission expires at Ann: Cat still holds what Ann holds, and Rob is told to leave.
	for (int32 Second = 0; Second < 10; ++Second)
	{
		Ann.Party->Tick(1.0f);
	}
	EXPECT_EQ(MemberState(Ann, PartyId, Rob.Id), EPartyMemberStateKovo::Unknown);
	ASSERT_TRUE(Pump([&] { return CountOf(Rob, EPartyMessageTypeKovo::MemberExited) == 1; }));
	EXPECT_EQ(MemberIds(Ann, PartyId), MemberIds(Cat, PartyId));

	// His acknowledgement comes late: Ann answers it with his removal rather than saying nothing.
	ASSERT_TRUE(SendRaw(Rob, Ann, EPartyMessageTypeKovo::JoinAcknowledged, FString::Printf(TEXT("{\"partyId\":\"%s\"}"), *PartyId)));
	ASSERT_TRUE(Pump([&] { return CountOf(Rob, EPartyMessageTypeKovo::MemberExited) == 2; }));
	FPartyMemberExitedMessageKovo Exited;
	ASSERT_TRUE(LastOf(Rob, EPartyMessageTypeKovo::MemberExited, Exited));
	EXPECT_EQ(Exited.PartyId, PartyId);
	EXPECT_EQ(Exited.MemberId, Rob.Id);
	EXPECT_EQ(MemberState(Ann, PartyId, Rob.Id), EPartyMemberStateKovo::Unknown) << "a late acknowledgement admits nobody";
	ExpectNoSecretsInLog();
}

TEST_F(FPartyMembershipTest, AJoinerTheLeaderDropsLeavesThePartyItWasApprovedInto)
{
	FPartyPeer& Ann = AddPlayer(TEXT("Ann"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	const FString PartyId = CreateParty(Ann, OpenConfig(EJoinRequestAction::Manual));
	FJoinProbe Probe;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *JoinInfoOf(Ann, PartyId), JoinDelegate(Probe)));
	ASSERT_TRUE(Pump([&] { return Ann.Party->FindParty(PartyId)->PendingJoinRequests.Num() == 1; }));

	// Ann approves, and Bob's admission expires before his acknowledgement can come back.
	ASSERT_TRUE(Ann.Party->ApproveJoinRequest(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Bob.UserId(), true));
	for (int32 Second = 0; Second < 10; ++Second)
	{
		Ann.Party->Tick(1.0f);
	}
	ASSERT_TRUE(Pump([&] { return Probe.bDone && !Bob.Party->FindParty(PartyId).IsValid(); }));
	EXPECT_EQ(Probe.Result, 1) << "the approval itself was given";
	EXPECT_TRUE(HasEvent(Bob, TEXT("joined ") + PartyId));
	EXPECT_EQ(MemberIds(Ann, PartyId), TArray<FString>{Ann.Id});
	// Bob is free to join again, and then he is in.
	ASSERT_TRUE(Ann.Party->FindParty(PartyId)->PendingJoinRequests.IsEmpty());
	Ann.Party->FindParty(PartyId)->Config->JoinRequestAction = EJoinRequestAction::AutoApprove;
	ASSERT_TRUE(Join(Bob, Ann, PartyId));
	ASSERT_TRUE(Pump([&] { return MemberIds(Bob, PartyId).Num() == 2; }));
	EXPECT_EQ(MemberIds(Ann, PartyId), MemberIds(Bob, PartyId));

	// A second approval (a leader retrying) leaves Bob's party as it is.
	Log.Clear();
	ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*Ann.Party, Ann.UserId(), Bob.UserId(),
		FPartyJoinRequestApprovedMessageKovo(*Ann.Party->FindParty(PartyId)), Bob.Resource()));
	ASSERT_TRUE(Pump([&] { return Log.HasLine(TEXT("OnPartyJoinRequestApprovedMessageReceived unhandled")); }));
	ASSERT_TRUE(Bob.Party->FindParty(PartyId).IsValid());
	EXPECT_EQ(Bob.Party->FindParty(PartyId)->State, EPartyStateKovo::Active);
	EXPECT_EQ(MemberIds(Ann, PartyId), MemberIds(Bob, PartyId));
	EXPECT_FALSE(HasEvent(Bob, TEXT("exited ") + PartyId));
}
