// Invitations between players on the real XMPP server: a second invitation replaces the first,
// rejection and acceptance reach the right user, invitations that cannot be taken are answered
// (or dropped), and a late sanitiser stores the invitation only when it answers.
#include "PartyKovoJoinXmppFixture.h"

#include "Misc/App.h"
#include "OnlineFriendsKovo.h"

using namespace KovoPartyJoinTests;

namespace
{
class FPartyKovoInviteXmppTest : public FPartyJoinXmppTest
{
protected:
	/** Sends an invitation and returns its completion's code. */
	int32 Invite(FPartyPeer& From, const FString& PartyId, const FPartyPeer& To, const FOnlinePartyData& ClientData = FOnlinePartyData())
	{
		int32 Code = 0;
		From.Party->SendInvitation(From.UserId(), FOnlinePartyIdKovo(PartyId), FPartyInvitationRecipient(MakeShared<const FStringNetId>(To.Id)), ClientData,
			FOnSendPartyInvitationComplete::CreateLambda([&Code](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&, int32 Result) { Code = Result; }));
		return Code;
	}

	static TArray<TSharedRef<IOnlinePartyJoinInfo>> PendingOf(const FPartyPeer& Peer)
	{
		TArray<TSharedRef<IOnlinePartyJoinInfo>> Invites;
		Peer.Party->GetPendingInvites(Peer.UserId(), Invites);
		return Invites;
	}

	/** Bob joins Leader's party straight away (AutoApprove). */
	void Join(FPartyPeer& Member, FPartyPeer& Leader, const FString& PartyId)
	{
		FJoinProbe Probe;
		ASSERT_TRUE(Member.Party->JoinParty(Member.UserId(), *JoinInfoOf(Leader, PartyId), JoinDelegate(Probe)));
		ASSERT_TRUE(Pump([&] { return Probe.bDone && Leader.Party->FindParty(PartyId)->FindMember(Member.Id, true)->State == EPartyMemberStateKovo::Active; }));
		ASSERT_EQ(Probe.Result, 1);
	}
};
} // namespace

TEST_F(FPartyKovoInviteXmppTest, ASecondInvitationReplacesTheFirstAndRejectionAndAcceptanceReachTheirUsers)
{
	FPartyPeer& Leader = AddPlayer(TEXT("Lea"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FPartyPeer& Carol = AddPlayer(TEXT("Carol"));
	const FString PartyId = CreateParty(Leader, OpenConfig());
	const TSharedPtr<FOnlinePartyInfoKovo> Party = Leader.Party->FindParty(PartyId);
	Join(Bob, Leader, PartyId);
	const TSharedPtr<FOnlinePartyInfoKovo> BobsParty = Bob.Party->FindParty(PartyId);

	// Bob (anyone may invite) invites Carol; her acceptance goes to the leader the invitation
	// names, who never invited her: refused there, and Bob still counts her as invited.
	EXPECT_EQ(Invite(Bob, PartyId, Carol), 1);
	ASSERT_TRUE(Pump([&] { return PendingOf(Carol).Num() == 1; }));
	EXPECT_EQ(PendingOf(Carol)[0]->GetSourceUserId()->ToString(), Bob.Id);
	EXPECT_EQ(PendingOf(Carol)[0]->GetLeaderUserId()->ToString(), Leader.Id);
	ASSERT_TRUE(Carol.Party->AcceptInvitation(Carol.UserId(), Bob.UserId()));
	EXPECT_EQ(PendingOf(Carol).Num(), 0);
	ASSERT_TRUE(Pump([&] { return Log.HasLine(FString::Printf(TEXT("message with no record of an invite issued from user %s for party %s"), *Carol.Id, *PartyId)); }));
	EXPECT_TRUE(BobsParty->IsUserInvited(Carol.UserId()));
	EXPECT_FALSE(Carol.Party->AcceptInvitation(Carol.UserId(), Bob.UserId()));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("AcceptInvitation request failed. user(%s) error(Couldn't find valid invite item for invite from %s)"), *Carol.Id, *Bob.Id)));

	// The leader invites her twice: one entry, the newer one; invite-received once.
	EventsOf(Carol).Empty();
	FOnlinePartyData First;
	First.SetAttribute(TEXT("round"), FVariantData(1));
	FOnlinePartyData Second;
	Second.SetAttribute(TEXT("round"), FVariantData(2));
	EXPECT_EQ(Invite(Leader, PartyId, Carol, First), 1);
	ASSERT_TRUE(Pump([&] { return CountEvents(Carol, TEXT("invitationschanged")) == 1; }));
	EXPECT_EQ(Invite(Leader, PartyId, Carol, Second), 1);
	ASSERT_TRUE(Pump([&] { return CountEvents(Carol, TEXT("invitationschanged")) == 2; }));
	EXPECT_EQ(CountEvents(Carol, TEXT("invitereceived ")), 1);
	const TArray<TSharedRef<IOnlinePartyJoinInfo>> Invites = PendingOf(Carol);
	ASSERT_EQ(Invites.Num(), 1);
	FVariantData Round;
	ASSERT_TRUE(Invites[0]->GetClientData().GetAttribute(TEXT("round"), Round));
	EXPECT_EQ(Round, FVariantData(2));
	EXPECT_EQ(Party->InvitedUsers.Num(), 2) << "the inviter keeps one entry per invitation sent";

	// Rejected: the leader hears 2 and forgets one of its two entries; a second reject finds nothing.
	ASSERT_TRUE(Carol.Party->RejectInvitation(Carol.UserId(), Leader.UserId()));
	EXPECT_EQ(PendingOf(Carol).Num(), 0);
	ASSERT_TRUE(Pump([&] { return HasEvent(Leader, FString::Printf(TEXT("inviteresponse %s %s 2"), *PartyId, *Carol.Id)); }));
	EXPECT_EQ(Party->InvitedUsers.Num(), 1);
	EXPECT_FALSE(Carol.Party->RejectInvitation(Carol.UserId(), Leader.UserId()));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("RejectInvitation request failed. user(%s) error()"), *Carol.Id)));

	// Invited again and accepted: the leader hears 3, and she joins with it.
	EXPECT_EQ(Invite(Leader, PartyId, Carol), 1);
	ASSERT_TRUE(Pump([&] { return PendingOf(Carol).Num() == 1; }));
	const TSharedRef<IOnlinePartyJoinInfo> Accepted = PendingOf(Carol)[0];
	ASSERT_TRUE(Carol.Party->AcceptInvitation(Carol.UserId(), Leader.UserId()));
	ASSERT_TRUE(Pump([&] { return HasEvent(Leader, FString::Printf(TEXT("inviteresponse %s %s 3"), *PartyId, *Carol.Id)); }));
	FJoinProbe CarolJoin;
	ASSERT_TRUE(Carol.Party->JoinParty(Carol.UserId(), *Accepted, JoinDelegate(CarolJoin)));
	ASSERT_TRUE(Pump([&] { return CarolJoin.bDone; }));
	EXPECT_EQ(CarolJoin.Result, 1);

	// A member is not invited again; an invitation to a party she is in is answered with 1.
	EXPECT_EQ(Invite(Leader, PartyId, Carol), -98);
	FRawUser& Xavier = AddRawUser(FString());
	FPartyInvitationMessageKovo Stale(PartyId);
	Stale.PartyTypeId = 0x11111111;
	Stale.DisplayName = TEXT("Xavier");
	Stale.LeaderUserId = Xavier.Id;
	Stale.AccessKey = TEXT("some-key");
	Stale.AppId = PartyAppId;
	Stale.BuildId = FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId());
	ASSERT_TRUE(SendRaw(Xavier, Carol, EPartyMessageTypeKovo::Invitation, Stale.ToPayload()));
	ASSERT_TRUE(Pump([&] { return CountOf(Xavier, EPartyMessageTypeKovo::InvitationResponse) == 1; }));
	FPartyInvitationResponseMessageKovo Answer;
	ASSERT_TRUE(LastOf(Xavier, EPartyMessageTypeKovo::InvitationResponse, Answer));
	EXPECT_EQ(Answer.Response, 1u);
	EXPECT_EQ(PendingOf(Carol).Num(), 0);
	ExpectNoSecretsInLog();
}

TEST_F(FPartyKovoInviteXmppTest, InvitationsOfOtherBuildsApplicationsAndBlockedSendersAndALateSanitiser)
{
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FRawUser& Xavier = AddRawUser(FString());
	KovoSanitizerTests::FTestMessageSanitizer& Sanitizer = GiveSanitizer(Bob);

	auto InvitationPayload = [&](const FString& PartyId, const FString& AppId, const FString& BuildId) {
		FPartyInvitationMessageKovo Invitation(PartyId);
		Invitation.PartyTypeId = 3;
		Invitation.DisplayName = TEXT("Xavier");
		Invitation.LeaderUserId = Xavier.Id;
		Invitation.AccessKey = TEXT("key-of-") + PartyId;
		Invitation.AppId = AppId;
		Invitation.BuildId = BuildId;
		return Invitation.ToPayload();
	};

	// Same application, other build: answered with 0 and not kept.
	ASSERT_TRUE(SendRaw(Xavier, Bob, EPartyMessageTypeKovo::Invitation, InvitationPayload(TEXT("p1"), PartyAppId, TEXT("4242"))));
	ASSERT_TRUE(Pump([&] { return CountOf(Xavier, EPartyMessageTypeKovo::InvitationResponse) == 1; }));
	FPartyInvitationResponseMessageKovo Answer;
	ASSERT_TRUE(LastOf(Xavier, EPartyMessageTypeKovo::InvitationResponse, Answer));
	EXPECT_EQ(Answer.Response, 0u);
	EXPECT_TRUE(Log.HasLine(TEXT("not blocked, same app (local PartyTestApp - remote PartyTestApp), different build, not in party already")));
	EXPECT_EQ(Sanitizer.Calls.Num(), 0);

	// Another application's build is not compared. The name goes to the sanitiser, and the
	// invitation is kept only when it answers, with the cleaned name.
	ASSERT_TRUE(SendRaw(Xavier, Bob, EPartyMessageTypeKovo::Invitation, InvitationPayload(TEXT("p2"), TEXT("OtherGame"), TEXT("4242"))));
	ASSERT_TRUE(Pump([&] { return Sanitizer.HeldAnswers() == 1; }));
	EXPECT_EQ(PendingOf(Bob).Num(), 0);
	Sanitizer.AnswerAll();
	const TArray<TSharedRef<IOnlinePartyJoinInfo>> Invites = PendingOf(Bob);
	ASSERT_EQ(Invites.Num(), 1);
	EXPECT_EQ(Invites[0]->GetSourceDisplayName(), TEXT("clean-Xavier"));
	EXPECT_EQ(Invites[0]->GetAppId(), TEXT("OtherGame"));
	EXPECT_TRUE(HasEvent(Bob, FString::Printf(TEXT("invitereceived p2 %s"), *Xavier.Id)));

	// A failed clean keeps the name as it came.
	Sanitizer.bFail = true;
	ASSERT_TRUE(SendRaw(Xavier, Bob, EPartyMessageTypeKovo::Invitation, InvitationPayload(TEXT("p3"), PartyAppId, FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId()))));
	ASSERT_TRUE(Pump([&] { return Sanitizer.HeldAnswers() == 1; }));
	Sanitizer.AnswerAll();
	ASSERT_EQ(PendingOf(Bob).Num(), 2);
	EXPECT_EQ(PendingOf(Bob)[1]->GetSourceDisplayName(), TEXT("Xavier"));

	// Once Bob blocks Xavier, an invitation to the main party type is dropped unanswered.
	const FXmppServerFixture& Server = FXmppServerFixture::Shared();
	FRawUser& Admin = AddRawUser(FString(), TEXT("xmpp-admin"), FString(Server.GetAdminPassword()));
	Secrets.Add(FString(Server.GetAdminPassword()));
	ASSERT_TRUE(RawSend(Admin, Bob, TEXT("com.dravikgames.friends.core.apiobjects.BlockListEntryAdded"), FString::Printf(TEXT("{\"accountId\":\"%s\"}"), *Xavier.Id)));
	const FOnlineFriendsKovoPtr BobsFriends = Bob.Subsystem->GetKovoFriendsService();
	ASSERT_TRUE(Pump([&] { return BobsFriends->IsPlayerBlocked(Bob.UserId(), FStringNetId(Xavier.Id)); }));
	const FString Build = FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId());
	FPartyInvitationMessageKovo Main;
	ASSERT_TRUE(Main.FromJson(InvitationPayload(TEXT("p4"), PartyAppId, Build)));
	Main.PartyTypeId = 0x11111111;
	ASSERT_TRUE(SendRaw(Xavier, Bob, EPartyMessageTypeKovo::Invitation, Main.ToPayload()));
	ASSERT_TRUE(Pump([&] { return Log.HasLine(TEXT("to party p4 (286331153): blocked, same app")); }));
	EXPECT_EQ(CountOf(Xavier, EPartyMessageTypeKovo::InvitationResponse), 1) << "no answer to a blocked sender";
	EXPECT_EQ(Sanitizer.HeldAnswers(), 0);
	// Other party types still take the blocked sender's invitations.
	ASSERT_TRUE(SendRaw(Xavier, Bob, EPartyMessageTypeKovo::Invitation, InvitationPayload(TEXT("p5"), TEXT("ThirdGame"), Build)));
	ASSERT_TRUE(Pump([&] { return Sanitizer.HeldAnswers() == 1; }));
	Sanitizer.AnswerAll();
	EXPECT_EQ(PendingOf(Bob).Num(), 3);
}
