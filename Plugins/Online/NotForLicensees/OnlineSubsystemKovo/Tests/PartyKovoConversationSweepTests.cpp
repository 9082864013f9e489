// One whole party conversation on a real XMPP server, every log category at its most verbose:
// create, invite, join by invitation and by presence, a configuration with a new key and a
// password, data, a kick and a leave. No line may hold a key or a password of the party.
#include "PartyKovoJoinXmppFixture.h"

using namespace KovoPartyJoinTests;

namespace
{
class FPartyConversationSweepTest : public FPartyJoinXmppTest
{
protected:
	void SetUp() override
	{
		FPartyJoinXmppTest::SetUp();
		Log.SetCategoryVerbosity(LogOnlineParty, ELogVerbosity::VeryVerbose);
		Log.SetCategoryVerbosity(FName(TEXT("LogOnlineChat")), ELogVerbosity::VeryVerbose);
		Log.SetCategoryVerbosity(FName(TEXT("LogHttp")), ELogVerbosity::VeryVerbose);
	}
};
} // namespace

TEST_F(FPartyConversationSweepTest, NoLineOfAWholeConversationHoldsTheKeyOrThePassword)
{
	FPartyPeer& Leader = AddPlayer(TEXT("Lea"), false);
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FPartyPeer& Carol = AddPlayer(TEXT("Carol"), false);
	ASSERT_TRUE(FXmppServerFixture::Shared().AddSharedRosterGroup(Utf8(Leader.Id), {Utf8(Leader.Id), Utf8(Carol.Id)}));
	ConnectPeer(Leader);
	ConnectPeer(Carol);

	FPartyConfiguration Config = OpenConfig();
	Config.Password = TEXT("pw-") + FGuid::NewGuid().ToString();
	const FString PartyId = CreateParty(Leader, Config);
	const TSharedPtr<FOnlinePartyInfoKovo> Party = Leader.Party->FindParty(PartyId);
	ASSERT_TRUE(Party.IsValid());

	// Bob by invitation.
	ASSERT_TRUE(Leader.Party->SendInvitation(Leader.UserId(), FOnlinePartyIdKovo(PartyId), FPartyInvitationRecipient(MakeShared<const FStringNetId>(Bob.Id))));
	ASSERT_TRUE(Pump([&] { return HasEvent(Bob, FString::Printf(TEXT("invitereceived %s %s"), *PartyId, *Leader.Id)); }));
	TArray<TSharedRef<IOnlinePartyJoinInfo>> Invites;
	ASSERT_TRUE(Bob.Party->GetPendingInvites(Bob.UserId(), Invites));
	ASSERT_EQ(Invites.Num(), 1);
	const TSharedRef<IOnlinePartyJoinInfo> Invite = Invites[0];
	ASSERT_TRUE(Bob.Party->AcceptInvitation(Bob.UserId(), Leader.UserId()));
	FJoinProbe BobJoin;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *Invite, JoinDelegate(BobJoin)));
	ASSERT_TRUE(Pump([&] { return BobJoin.bDone; }));
	ASSERT_EQ(BobJoin.Result, 1);

	// Carol from the leader's presence.
	TSharedPtr<IOnlinePartyJoinInfo> Advertised;
	ASSERT_TRUE(Pump([&] {
		Advertised = Carol.Party->GetAdvertisedParty(Carol.UserId(), Leader.UserId(), FOnlinePartyTypeId(0x11111111));
		return Advertised.IsValid() && Advertised->IsValid() && Advertised->GetPartyId()->ToString() == PartyId;
	}));
	FJoinProbe CarolJoin;
	ASSERT_TRUE(Carol.Party->JoinParty(Carol.UserId(), *Advertised, JoinDelegate(CarolJoin)));
	ASSERT_TRUE(Pump([&] { return CarolJoin.bDone; }));
	ASSERT_EQ(CarolJoin.Result, 1);
	ASSERT_TRUE(Pump([&] {
		const TSharedPtr<FOnlinePartyInfoKovo> BobsParty = Bob.Party->FindParty(PartyId);
		return BobsParty.IsValid() && BobsParty->FindMember(Carol.Id, false).IsValid();
	}));

	// A new key and a new password reach everyone.
	FPartyConfiguration Changed = Config;
	Changed.Password = TEXT("pw2-") + FGuid::NewGuid().ToString();
	Secrets.Add(Changed.Password);
	ASSERT_TRUE(Leader.Party->UpdateParty(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Changed, true));
	const FString NewKey = Party->AccessKey;
	Secrets.Add(NewKey);
	ASSERT_TRUE(Pump([&] {
		const TSharedPtr<FOnlinePartyInfoKovo> CarolsParty = Carol.Party->FindParty(PartyId);
		return CarolsParty.IsValid() && CarolsParty->AccessKey == NewKey;
	}));

	// Party data from the leader and member data from Bob, sent by the tick.
	FOnlinePartyData Data;
	Data.SetAttribute(TEXT("mode"), FVariantData(FString(TEXT("duo"))));
	ASSERT_TRUE(Leader.Party->UpdatePartyData(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Data));
	FOnlinePartyData Ready;
	Ready.SetAttribute(TEXT("ready"), FVariantData(true));
	ASSERT_TRUE(Bob.Party->UpdatePartyMemberData(Bob.UserId(), FOnlinePartyIdKovo(PartyId), Ready));
	ASSERT_TRUE(Pump([&] {
		FVariantData Value;
		const TSharedPtr<FOnlinePartyInfoKovo> CarolsParty = Carol.Party->FindParty(PartyId);
		const TSharedPtr<FOnlinePartyMemberKovo> BobAtCarol = CarolsParty.IsValid() ? CarolsParty->FindMember(Bob.Id, false) : nullptr;
		return CarolsParty.IsValid() && CarolsParty->PartyData->GetAttribute(TEXT("mode"), Value) && BobAtCarol.IsValid() && BobAtCarol->bHasData;
	}));

	// Carol is kicked; Bob leaves.
	ASSERT_TRUE(Leader.Party->KickMember(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Carol.UserId()));
	ASSERT_TRUE(Pump([&] { return !Party->FindMember(Carol.Id, true).IsValid() && !Carol.Party->FindParty(PartyId).IsValid(); }));
	ASSERT_TRUE(Bob.Party->LeaveParty(Bob.UserId(), FOnlinePartyIdKovo(PartyId)));
	ASSERT_TRUE(Pump([&] { return !Party->FindMember(Bob.Id, true).IsValid() && !Bob.Party->FindParty(PartyId).IsValid(); }));

	EXPECT_TRUE(Log.HasLine(TEXT("\"accessKey\":\"[REDACTED]\""), ELogVerbosity::Verbose));
	ExpectNoSecretsInLog();
}
