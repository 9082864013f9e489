// Creating, joining and admitting on the real XMPP server: three players (and, where a peer must
// say what a correct one never says, a hand-driven connection) build a party through an
// invitation and through the leader's join information; the leader refuses each kind of bad
// request, the requester reads each kind of refusal, follows one redirect; the three ways a
// leader decides, the sanitiser answering late, and a request the game never answers expiring.
#include "PartyKovoJoinXmppFixture.h"

#include <iterator>

#include "ManualClock.h"
#include "Misc/App.h"

using namespace KovoPartyJoinTests;

namespace
{
// Requests carry the build id as decimal text. One written by hand needs the running build's own
// id, or the leader refuses it with type 8 before looking at anything else the test wants to try.
FString BuildIdText()
{
	return FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId());
}

// The defaults describe a requester of the same application and build, so a case spells out only
// the part it wants wrong. The display name is the same in each payload.
FString JoinRequestPayload(const FString& PartyId, const FString& AccessKey, const FString& AppId = PartyAppId, const FString& BuildId = BuildIdText())
{
	FPartyJoinRequestMessageKovo Request(PartyId);
	Request.DisplayName = TEXT("Xavier");
	Request.AccessKey = AccessKey;
	Request.AppId = AppId;
	Request.BuildId = BuildId;
	return Request.ToPayload();
}

// What Param holds depends on Type: for type 1 it is the reason as a number in text, for type 4
// the user id of the leader to ask instead.
FString RejectionPayload(const FString& PartyId, int32 Type, const FString& Param)
{
	FPartyJoinRequestRejectedMessageKovo Rejection(PartyId);
	Rejection.RejectionType = Type;
	Rejection.ResultParam = Param;
	return Rejection.ToPayload();
}

// Requires the exact length and nothing but hex digits of either case, so a GUID written with
// hyphens fails: it has 36 characters, not 32.
bool IsHexDigits(const FString& Text, int32 Length)
{
	if (Text.Len() != Length)
	{
		return false;
	}
	for (const TCHAR Char : Text)
	{
		if (!FChar::IsHexDigit(Char))
		{
			return false;
		}
	}
	return true;
}
} // namespace

TEST_F(FPartyJoinXmppTest, APartyIsCreatedAndJoinedThroughAnInvitationAndThroughPresence)
{
	// Lea and Carol stay offline until the roster group below exists, so they already know each
	// other when their first presence goes out. Bob needs no roster, since he comes in through an
	// invitation.
	FPartyPeer& Leader = AddPlayer(TEXT("Lea"), false);
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FPartyPeer& Carol = AddPlayer(TEXT("Carol"), false);
	// Carol sees the leader's presence, as a friend does.
	ASSERT_TRUE(FXmppServerFixture::Shared().AddSharedRosterGroup(Utf8(Leader.Id), {Utf8(Leader.Id), Utf8(Carol.Id)}));
	ConnectPeer(Leader);
	ConnectPeer(Carol);

	FPartyConfiguration Config = OpenConfig();
	Config.Password = TEXT("pw-") + FGuid::NewGuid().ToString();
	const FString PartyId = CreateParty(Leader, Config);
	const TSharedPtr<FOnlinePartyInfoKovo> Party = Leader.Party->FindParty(PartyId);
	ASSERT_TRUE(Party.IsValid());
	EXPECT_TRUE(IsHexDigits(PartyId, 32)) << Utf8(PartyId);
	EXPECT_TRUE(IsHexDigits(Party->AccessKey, 32));
	// One secret serves both for asking the leader and for entering the room. It must differ from
	// the party id, which is used openly in the room's name and in log lines.
	EXPECT_EQ(Party->AccessKey, Party->RoomPassword);
	EXPECT_NE(Party->AccessKey, PartyId);
	EXPECT_EQ(Party->State, EPartyStateKovo::Active);
	EXPECT_TRUE(Party->IsLeader(Leader.UserId()));
	EXPECT_EQ(Party->RoomId, TEXT("Party-") + PartyId);
	EXPECT_TRUE(Party->bMembershipEstablished);
	EXPECT_EQ(MemberIds(Leader, PartyId), TArray<FString>({Leader.Id}));
	EXPECT_EQ(Party->Config->Password, Config.Password) << "the caller's configuration is copied";

	// Bob is invited, accepts (the answer goes to the leader) and joins with the invitation.
	int32 InviteResult = 0;
	ASSERT_TRUE(Leader.Party->SendInvitation(Leader.UserId(), FOnlinePartyIdKovo(PartyId), FPartyInvitationRecipient(MakeShared<const FStringNetId>(Bob.Id)),
		FOnlinePartyData(), FOnSendPartyInvitationComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&, int32 Result) { InviteResult = Result; })));
	// Checked without pumping: the completion reports that the invitation was sent, not that Bob
	// has it. His side is awaited separately below.
	EXPECT_EQ(InviteResult, 1);
	ASSERT_TRUE(Pump([&] { return HasEvent(Bob, FString::Printf(TEXT("invitereceived %s %s"), *PartyId, *Leader.Id)); }));
	TArray<TSharedRef<IOnlinePartyJoinInfo>> Invites;
	ASSERT_TRUE(Bob.Party->GetPendingInvites(Bob.UserId(), Invites));
	ASSERT_EQ(Invites.Num(), 1);
	// Held on to here because accepting empties Bob's pending list, and the join further down
	// still needs the party id and key the invitation carries.
	const TSharedRef<IOnlinePartyJoinInfo> Invite = Invites[0];
	EXPECT_EQ(Invite->GetLeaderUserId()->ToString(), Leader.Id);
	EXPECT_EQ(Invite->GetSourceDisplayName(), TEXT("Lea"));

	// Accepting only answers the leader and clears the invitation; it does not join. JoinParty has
	// to follow as a step of its own.
	ASSERT_TRUE(Bob.Party->AcceptInvitation(Bob.UserId(), Leader.UserId()));
	ASSERT_TRUE(Bob.Party->GetPendingInvites(Bob.UserId(), Invites));
	EXPECT_EQ(Invites.Num(), 0);
	// The trailing 3 is the recorded response value for an acceptance. Once it has arrived the
	// leader drops Bob from the invited users, which the next check reads.
	ASSERT_TRUE(Pump([&] { return HasEvent(Leader, FString::Printf(TEXT("inviteresponse %s %s 3"), *PartyId, *Bob.Id)); }));
	EXPECT_EQ(Party->InvitedUsers.Num(), 0);

	FJoinProbe BobJoin;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *Invite, JoinDelegate(BobJoin)));
	// The party is already in Bob's records before any answer has come, marked JoinPending. A
	// refusal has to remove it again.
	EXPECT_EQ(Bob.Party->FindParty(PartyId)->State, EPartyStateKovo::JoinPending);
	// Two ends are awaited. Bob's completion can come before the leader has his acknowledgement,
	// and until then the leader holds him as Pending. The member may also be missing at first,
	// hence the validity check.
	ASSERT_TRUE(Pump([&] {
		const TSharedPtr<FOnlinePartyMemberKovo> Member = Party->FindMember(Bob.Id, true);
		return BobJoin.bDone && Member.IsValid() && Member->State == EPartyMemberStateKovo::Active;
	}));
	EXPECT_EQ(BobJoin.Result, 1);
	EXPECT_EQ(BobJoin.PartyId, PartyId);
	const TSharedPtr<FOnlinePartyInfoKovo> BobsParty = Bob.Party->FindParty(PartyId);
	ASSERT_TRUE(BobsParty.IsValid());
	EXPECT_EQ(BobsParty->State, EPartyStateKovo::Active);
	EXPECT_EQ(BobsParty->AccessKey, Party->AccessKey);
	// Bob never set this number: 4 is the limit from the leader's configuration, so it shows that
	// the configuration reached him with the join.
	EXPECT_EQ(BobsParty->Config->MaxMembers, 4);
	EXPECT_EQ(MemberIds(Bob, PartyId), MemberIds(Leader, PartyId));
	// The completion, then the party, then its members, then the leader as leader.
	const int32 Joined = EventsOf(Bob).IndexOfByKey(TEXT("joined ") + PartyId);
	const int32 LeaderJoined = EventsOf(Bob).IndexOfByKey(FString::Printf(TEXT("memberjoined %s %s"), *PartyId, *Leader.Id));
	const int32 LeaderChanged = EventsOf(Bob).IndexOfByKey(FString::Printf(TEXT("memberchanged %s %s 2"), *PartyId, *Leader.Id));
	// Only Joined needs the explicit INDEX_NONE test. That constant is -1, so a missing first
	// event would pass as the smallest index, while a missing later one fails its comparison: with
	// Joined at 0, 0 < -1 is false.
	EXPECT_TRUE(Joined != INDEX_NONE && Joined < LeaderJoined && LeaderJoined < LeaderChanged) << Utf8(FString::Join(EventsOf(Bob), TEXT(" | ")));
	ASSERT_TRUE(Pump([&] { return HasEvent(Leader, FString::Printf(TEXT("memberjoined %s %s"), *PartyId, *Bob.Id)); }));

	// Carol finds the party in the leader's presence and joins it; Bob learns of her.
	TSharedPtr<IOnlinePartyJoinInfo> Advertised;
	// Polled because presence arrives in its own time, and one sent before the party was created
	// carries no party. The type id has to be the one CreateParty uses by default, or the lookup
	// finds nothing.
	ASSERT_TRUE(Pump([&] {
		Advertised = Carol.Party->GetAdvertisedParty(Carol.UserId(), Leader.UserId(), FOnlinePartyTypeId(0x11111111));
		return Advertised.IsValid() && Advertised->IsValid() && Advertised->HasKey();
	})) << "the leader's presence never carried the party";
	EXPECT_EQ(Advertised->GetPartyId()->ToString(), PartyId);
	EXPECT_EQ(Advertised->GetLeaderUserId()->ToString(), Leader.Id);
	FJoinProbe CarolJoin;
	ASSERT_TRUE(Carol.Party->JoinParty(Carol.UserId(), *Advertised, JoinDelegate(CarolJoin)));
	ASSERT_TRUE(Pump([&] {
		// The order of the conditions matters: FindMember is dereferenced without a check, which
		// holds only because the leader already lists three members, Carol among them, when it is
		// reached.
		return CarolJoin.bDone && MemberIds(Bob, PartyId).Num() == 3 && MemberIds(Leader, PartyId).Num() == 3 &&
			Party->FindMember(Carol.Id, true)->State == EPartyMemberStateKovo::Active;
	}));
	EXPECT_EQ(CarolJoin.Result, 1);
	const TArray<FString> All = MemberIds(Leader, PartyId);
	EXPECT_EQ(MemberIds(Bob, PartyId), All);
	EXPECT_EQ(MemberIds(Carol, PartyId), All);
	EXPECT_TRUE(HasEvent(Bob, FString::Printf(TEXT("memberjoined %s %s"), *PartyId, *Carol.Id)));
	// Bob never exchanged a message with Carol directly before this, so her name has to reach him
	// with the news that she joined.
	EXPECT_EQ(Bob.Party->FindParty(PartyId)->FindMember(Carol.Id, false)->GetDisplayName(), TEXT("Carol"));

	// Neither the key nor the password reached any line, at any verbosity.
	ExpectNoSecretsInLog();
}

TEST_F(FPartyJoinXmppTest, TheLeaderRefusesEachKindOfBadRequestAndRedirectsToItself)
{
	FPartyPeer& Leader = AddPlayer(TEXT("Lea"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FPartyPeer& Carol = AddPlayer(TEXT("Carol"));
	FRawUser& Xavier = AddRawUser(FString());

	FPartyConfiguration Config = OpenConfig(EJoinRequestAction::Manual);
	Config.Password = TEXT("pw-") + FGuid::NewGuid().ToString();
	const FString PartyId = CreateParty(Leader, Config);
	const TSharedPtr<FOnlinePartyInfoKovo> Party = Leader.Party->FindParty(PartyId);
	ASSERT_TRUE(Party.IsValid());
	const FString Key = Party->AccessKey;

	// Manual: the game hears of Bob's request, sees it listed, and admits him.
	FJoinProbe BobJoin;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *JoinInfoOf(Leader, PartyId), JoinDelegate(BobJoin)));
	ASSERT_TRUE(Pump([&] { return HasEvent(Leader, FString::Printf(TEXT("joinrequest %s %s"), *PartyId, *Bob.Id)); }));
	TArray<TSharedRef<IOnlinePartyPendingJoinRequestInfo>> Requests;
	ASSERT_TRUE(Leader.Party->GetPendingJoinRequests(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Requests));
	ASSERT_EQ(Requests.Num(), 1);
	EXPECT_EQ(Requests[0]->GetSenderDisplayName(), TEXT("Bob"));
	// Approving takes the request off the pending list and adds Bob as a Pending member at once.
	// That is why the same call repeated finds no request and returns false.
	EXPECT_TRUE(Leader.Party->ApproveJoinRequest(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Bob.UserId(), true));
	EXPECT_EQ(Party->FindMember(Bob.Id, true)->State, EPartyMemberStateKovo::Pending) << "until his acknowledgement";
	EXPECT_FALSE(Leader.Party->ApproveJoinRequest(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Bob.UserId(), true)) << "the request is gone";
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("no pending join request for user %s in PartyId %s"), *Bob.Id, *PartyId)));
	ASSERT_TRUE(Pump([&] { return BobJoin.bDone && Party->FindMember(Bob.Id, true)->State == EPartyMemberStateKovo::Active; }));
	ASSERT_EQ(BobJoin.Result, 1);

	// Requests by hand, each answered with its rejection (or recorded).
	struct FCase
	{
		const char* Name;
		const FPartyPeer* To;
		FString Payload;
		int32 Rejection; // 0: recorded, no answer
		FString Param;
	};
	// The order of the cases is part of the test. The password is accepted in place of the key, so
	// that request is recorded, and only because of it is the next, correct one refused with 6.
	// The two requests to Bob differ only in the application: the wrong one gives 9, the right one
	// gives 4 with the leader's id, so the application is compared first.
	const FCase Cases[] = {
		{"unknown party", &Leader, JoinRequestPayload(TEXT("0123456789abcdef0123456789abcdef"), Key), 5, FString()},
		{"other application", &Leader, JoinRequestPayload(PartyId, Key, TEXT("OtherGame")), 9, FString()},
		{"other build", &Leader, JoinRequestPayload(PartyId, Key, PartyAppId, TEXT("4242")), 8, FString()},
		{"application checked before membership", &Bob, JoinRequestPayload(PartyId, Key, TEXT("OtherGame")), 9, FString()},
		{"a member who is not the leader", &Bob, JoinRequestPayload(PartyId, Key), 4, Leader.Id},
		{"someone in no party", &Carol, JoinRequestPayload(PartyId, Key), 5, FString()},
		{"wrong key", &Leader, JoinRequestPayload(PartyId, TEXT("not-the-key")), 2, FString()},
		{"the password instead of the key", &Leader, JoinRequestPayload(PartyId, Config.Password), 0, FString()},
		{"again while recorded", &Leader, JoinRequestPayload(PartyId, Key), 6, FString()},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Without this count LastOf could hand back the previous case's rejection, and a case with
		// the same expected type would pass before its own answer arrived.
		const int32 Before = CountOf(Xavier, EPartyMessageTypeKovo::JoinRequestRejected);
		ASSERT_TRUE(SendRaw(Xavier, *Case.To, EPartyMessageTypeKovo::JoinRequest, Case.Payload));
		if (Case.Rejection == 0)
		{
			ASSERT_TRUE(Pump([&] { return HasEvent(Leader, FString::Printf(TEXT("joinrequest %s %s"), *PartyId, *Xavier.Id)); }));
			continue;
		}
		ASSERT_TRUE(Pump([&] { return CountOf(Xavier, EPartyMessageTypeKovo::JoinRequestRejected) > Before; }));
		FPartyJoinRequestRejectedMessageKovo Rejection;
		ASSERT_TRUE(LastOf(Xavier, EPartyMessageTypeKovo::JoinRequestRejected, Rejection));
		EXPECT_EQ(Rejection.RejectionType, Case.Rejection);
		EXPECT_EQ(Rejection.ResultParam, Case.Param);
	}
	// Bob's request went when he was approved and the refused ones were never stored, so the one
	// left is Xavier's, recorded when he sent the password.
	ASSERT_TRUE(Leader.Party->GetPendingJoinRequests(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Requests));
	EXPECT_EQ(Requests.Num(), 1) << "refused requests leave nothing";

	// A member that lost the lead may no longer admit anyone.
	const FUniqueNetIdPtr RealLeader = Party->LeaderId;
	// Changes only this peer's own record, to make it a plain member for one call. The failed
	// approval must leave Xavier's request in place, since it is approved further down after the
	// leader is put back.
	Party->LeaderId = MakeShared<const FStringNetId>(Bob.Id);
	EXPECT_FALSE(Leader.Party->ApproveJoinRequest(Leader.UserId(), FOnlinePartyIdKovo(PartyId), FStringNetId(Xavier.Id), true));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("ApproveJoinRequest request failed. user=%s error=Failed to find PartyId %s"), *Leader.Id, *PartyId)));
	Party->LeaderId = RealLeader;

	// Admitted, Xavier holds a member record: one more request is refused as already in the party.
	const int32 Before = CountOf(Xavier, EPartyMessageTypeKovo::JoinRequestRejected);
	// Taken before the approval, so it holds Lea and Bob. The approval must list these two and not
	// Xavier himself.
	const TArray<FString> MembersBefore = MemberIds(Leader, PartyId);
	EXPECT_TRUE(Leader.Party->ApproveJoinRequest(Leader.UserId(), FOnlinePartyIdKovo(PartyId), FStringNetId(Xavier.Id), true));
	ASSERT_TRUE(Pump([&] { return CountOf(Xavier, EPartyMessageTypeKovo::JoinRequestApproved) == 1; }));
	FPartyJoinRequestApprovedMessageKovo Approval;
	ASSERT_TRUE(LastOf(Xavier, EPartyMessageTypeKovo::JoinRequestApproved, Approval));
	TArray<FString> Listed = Approval.MemberUserIds;
	Listed.Sort();
	EXPECT_EQ(Listed, MembersBefore) << "the members before the newcomer";
	EXPECT_EQ(Approval.AccessKey, Key);
	// Xavier is driven by hand and never acknowledges, so he does not become Active. His member
	// record is enough: the answer is now 7, where a request still waiting for a decision gave 6.
	ASSERT_TRUE(SendRaw(Xavier, Leader, EPartyMessageTypeKovo::JoinRequest, JoinRequestPayload(PartyId, Key)));
	ASSERT_TRUE(Pump([&] { return CountOf(Xavier, EPartyMessageTypeKovo::JoinRequestRejected) > Before; }));
	FPartyJoinRequestRejectedMessageKovo Rejection;
	ASSERT_TRUE(LastOf(Xavier, EPartyMessageTypeKovo::JoinRequestRejected, Rejection));
	EXPECT_EQ(Rejection.RejectionType, 7);

	// Carol asks Bob, who is not the leader; his answer names the leader, and she joins there.
	const TSharedRef<FOnlinePartyJoinInfoKovo> ViaBob = JoinInfoOf(Leader, PartyId);
	// Only the leader is changed; the party id and key stay right. Bob therefore recognises the
	// party and answers with type 4 and Lea's id, which sends Carol on to her.
	ViaBob->LeaderUserId = MakeShared<const FStringNetId>(Bob.Id);
	FJoinProbe CarolJoin;
	ASSERT_TRUE(Carol.Party->JoinParty(Carol.UserId(), *ViaBob, JoinDelegate(CarolJoin)));
	ASSERT_TRUE(Pump([&] { return HasEvent(Leader, FString::Printf(TEXT("joinrequest %s %s"), *PartyId, *Carol.Id)); }));
	// The redirected request goes through the same manual decision as a direct one. There is room
	// for her even if Xavier's unfinished record counts: Lea, Bob, Xavier and Carol make four, the
	// limit.
	EXPECT_TRUE(Leader.Party->ApproveJoinRequest(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Carol.UserId(), true));
	ASSERT_TRUE(Pump([&] { return CarolJoin.bDone; }));
	EXPECT_EQ(CarolJoin.Result, 1);
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("NotLeader, re-attempting join to new leader %s, number of redirects attempts 1/1. user=%s"), *Leader.Id, *Carol.Id)));
	EXPECT_TRUE(Carol.Party->FindParty(PartyId)->IsLeader(Leader.UserId())) << "the leader is the one that admitted her";
	ExpectNoSecretsInLog();
}

TEST_F(FPartyJoinXmppTest, TheRequesterReadsEachRefusalAndFollowsOneRedirectOnly)
{
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FRawUser& Xavier = AddRawUser(FString());
	FRawUser& Yves = AddRawUser(FString());

	// A party only Xavier claims to lead: he answers as the test says.
	const FString PartyId = TEXT("feedfacefeedfacefeedfacefeedface");
	// Filled in by hand because no peer really holds this party, so there is no owner for
	// JoinInfoOf to read. The application and build match Bob's own.
	FOnlinePartyJoinInfoKovo JoinInfo;
	JoinInfo.PartyId = MakeShared<const FOnlinePartyIdKovo>(PartyId);
	JoinInfo.PartyTypeId = 7;
	JoinInfo.LeaderUserId = MakeShared<const FStringNetId>(Xavier.Id);
	JoinInfo.SourceUserId = MakeShared<const FStringNetId>(Xavier.Id);
	JoinInfo.AccessKey = TEXT("key-") + FGuid::NewGuid().ToString();
	JoinInfo.AppId = PartyAppId;
	JoinInfo.BuildId = BuildIdText();
	JoinInfo.PartyFlags = FOnlinePartyJoinInfoKovo::AcceptingMembersFlag;
	// CreateParty registers keys by itself, but no party is created here, so this key has to be
	// added for the final log check to look for it.
	Secrets.Add(JoinInfo.AccessKey);

	struct FCase
	{
		int32 Type;
		FString Param;
		int32 Result;
		int32 Reason;
	};
	// Type 1 is the only one whose parameter becomes the reason: the text "5" arrives as the
	// number 5. Type 4 gives -88 at once when it names Bob himself or Xavier, who was just asked,
	// since neither is a new leader to try. Types 8 and 9 share -99, and type 12 ends with 0.
	const FCase Cases[] = {
		{1, TEXT("5"), -90, 5},
		{2, FString(), -98, 0},
		{3, FString(), -91, 0},
		{4, Bob.Id, -88, 0},
		{4, Xavier.Id, -88, 0},
		{5, FString(), -89, 0},
		{6, FString(), -96, 0},
		{7, FString(), -95, 0},
		{8, FString(), -99, 0},
		{9, FString(), -99, 0},
		{12, FString(), 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(FString::Printf(TEXT("rejection %d %s"), Case.Type, *Case.Param)));
		// Xavier's list keeps the requests of earlier rounds, so the wait is for one more than
		// there were, and LastOf then reads the request of this round.
		const int32 Asked = CountOf(Xavier, EPartyMessageTypeKovo::JoinRequest);
		FJoinProbe Probe;
		ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), JoinInfo, JoinDelegate(Probe)));
		ASSERT_TRUE(Pump([&] { return CountOf(Xavier, EPartyMessageTypeKovo::JoinRequest) > Asked; }));
		FPartyJoinRequestMessageKovo Request;
		ASSERT_TRUE(LastOf(Xavier, EPartyMessageTypeKovo::JoinRequest, Request));
		EXPECT_EQ(Request.AccessKey, JoinInfo.AccessKey);
		EXPECT_EQ(Request.DisplayName, TEXT("Bob"));
		ASSERT_TRUE(SendRaw(Xavier, Bob, EPartyMessageTypeKovo::JoinRequestRejected, RejectionPayload(PartyId, Case.Type, Case.Param)));
		ASSERT_TRUE(Pump([&] { return Probe.bDone; }));
		EXPECT_EQ(Probe.Result, Case.Result);
		EXPECT_EQ(Probe.Reason, Case.Reason);
		// Each round joins the same party id again, so a refusal has to leave no record behind for
		// the next JoinParty to start from nothing.
		EXPECT_FALSE(Bob.Party->FindParty(PartyId).IsValid());
	}

	// Redirected once to Yves; a stray answer from Xavier is no longer heard; Yves's own
	// redirect is not followed.
	const int32 NumCases = static_cast<int32>(std::size(Cases));
	FJoinProbe Probe;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), JoinInfo, JoinDelegate(Probe)));
	// The eleven cases caused exactly one request each, the two of type 4 included, so this is the
	// twelfth. The exact number would expose a redirect wrongly followed back to Xavier.
	ASSERT_TRUE(Pump([&] { return CountOf(Xavier, EPartyMessageTypeKovo::JoinRequest) == NumCases + 1; }));
	ASSERT_TRUE(SendRaw(Xavier, Bob, EPartyMessageTypeKovo::JoinRequestRejected, RejectionPayload(PartyId, 4, Yves.Id)));
	ASSERT_TRUE(Pump([&] { return CountOf(Yves, EPartyMessageTypeKovo::JoinRequest) == 1; }));
	// If Bob still listened to Xavier, this type 3 would end the join with -91. Being ignored has
	// no visible effect, so the log line is awaited first; only then does an unset bDone prove
	// anything.
	ASSERT_TRUE(SendRaw(Xavier, Bob, EPartyMessageTypeKovo::JoinRequestRejected, RejectionPayload(PartyId, 3, FString())));
	ASSERT_TRUE(Pump([&] { return Log.HasLine(FString::Printf(TEXT("unexpected user for message from user %s for party %s"), *Xavier.Id, *PartyId)); }));
	EXPECT_FALSE(Probe.bDone);
	// The one redirect is used up, so being sent on again ends the join with -88, and Xavier's
	// count stays at twelve.
	ASSERT_TRUE(SendRaw(Yves, Bob, EPartyMessageTypeKovo::JoinRequestRejected, RejectionPayload(PartyId, 4, Xavier.Id)));
	ASSERT_TRUE(Pump([&] { return Probe.bDone; }));
	EXPECT_EQ(Probe.Result, -88);
	EXPECT_EQ(CountOf(Xavier, EPartyMessageTypeKovo::JoinRequest), NumCases + 1) << "no second redirect";

	// An approval whose lists disagree in length is unusable.
	FJoinProbe Broken;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), JoinInfo, JoinDelegate(Broken)));
	ASSERT_TRUE(Pump([&] { return CountOf(Xavier, EPartyMessageTypeKovo::JoinRequest) == NumCases + 2; }));
	FPartyJoinRequestApprovedMessageKovo Approval(PartyId);
	// Three of the lists have one entry and the XMPP resources are left empty, giving the lengths
	// 1, 1, 1 and 0. Bob gives the join up with result 0 and drops the party instead of using the
	// part that matches.
	Approval.MemberUserIds = {Xavier.Id};
	Approval.MemberDisplayNames = {TEXT("Xavier")};
	Approval.MemberPlatforms = {FString()};
	ASSERT_TRUE(SendRaw(Xavier, Bob, EPartyMessageTypeKovo::JoinRequestApproved, Approval.ToPayload()));
	ASSERT_TRUE(Pump([&] { return Broken.bDone; }));
	EXPECT_EQ(Broken.Result, 0);
	EXPECT_FALSE(Bob.Party->FindParty(PartyId).IsValid());
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("received invalid parameters from leader (%s): UserIds 1, Names 1, Platforms 1, XmppResources 0"), *Xavier.Id)));
	ExpectNoSecretsInLog();
}

TEST_F(FPartyJoinXmppTest, AutoRejectRefusesWithoutTheSanitiserAndALateSanitiserDelaysTheRequest)
{
	FPartyPeer& Leader = AddPlayer(TEXT("Lea"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	FPartyPeer& Carol = AddPlayer(TEXT("Carol"));
	// Given to the leader, whose side handles the names in incoming requests. Its answers are held
	// until AnswerAll, which lets the test look at the state in between.
	KovoSanitizerTests::FTestMessageSanitizer& Sanitizer = GiveSanitizer(Leader);

	// AutoReject: refused by the leader with reason 0; the name never goes to the sanitiser.
	const FString Closed = CreateParty(Leader, OpenConfig(EJoinRequestAction::AutoReject), 5);
	FJoinProbe Refused;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *JoinInfoOf(Leader, Closed), JoinDelegate(Refused)));
	ASSERT_TRUE(Pump([&] { return Refused.bDone; }));
	// The same result that rejection type 1 gives in the table of refusals, there with the reason
	// 5 and here with 0. This party has type id 5, apart from the default type of the second party
	// Lea creates below.
	EXPECT_EQ(Refused.Result, -90);
	EXPECT_EQ(Refused.Reason, 0);
	EXPECT_EQ(Sanitizer.Calls.Num(), 0);

	// Manual, with the sanitiser answering later: nothing is recorded until it answers; then
	// the game sees the cleaned name and admits that.
	const FString PartyId = CreateParty(Leader, OpenConfig(EJoinRequestAction::Manual));
	const TSharedPtr<FOnlinePartyInfoKovo> Party = Leader.Party->FindParty(PartyId);
	FJoinProbe BobJoin;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *JoinInfoOf(Leader, PartyId), JoinDelegate(BobJoin)));
	// A held answer is the sign that Bob's request has reached the leader. Checking for an empty
	// pending list any earlier would pass simply because nothing had arrived.
	ASSERT_TRUE(Pump([&] { return Sanitizer.HeldAnswers() == 1; }));
	EXPECT_EQ(Sanitizer.Calls.Last(), TArray<FString>({TEXT("Bob")}));
	EXPECT_EQ(Party->PendingJoinRequests.Num(), 0);
	EXPECT_FALSE(HasEvent(Leader, FString::Printf(TEXT("joinrequest %s %s"), *PartyId, *Bob.Id)));
	Sanitizer.AnswerAll();
	// No pumping in between: AnswerAll runs the waiting callbacks before it returns, so the
	// request is recorded and announced by now.
	EXPECT_TRUE(HasEvent(Leader, FString::Printf(TEXT("joinrequest %s %s"), *PartyId, *Bob.Id)));
	TArray<TSharedRef<IOnlinePartyPendingJoinRequestInfo>> Requests;
	ASSERT_TRUE(Leader.Party->GetPendingJoinRequests(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Requests));
	ASSERT_EQ(Requests.Num(), 1);
	EXPECT_EQ(Requests[0]->GetSenderDisplayName(), TEXT("clean-Bob"));
	EXPECT_TRUE(Leader.Party->ApproveJoinRequest(Leader.UserId(), FOnlinePartyIdKovo(PartyId), Bob.UserId(), true));
	ASSERT_TRUE(Pump([&] { return BobJoin.bDone && Party->FindMember(Bob.Id, true)->State == EPartyMemberStateKovo::Active; }));
	EXPECT_EQ(BobJoin.Result, 1);
	// The name is carried from the recorded request into the member record, so the raw "Bob" must
	// not come back once he is admitted.
	EXPECT_EQ(Party->FindMember(Bob.Id, false)->GetDisplayName(), TEXT("clean-Bob"));

	// The answer is checked again on arrival: a party that filled up meanwhile refuses.
	Party->Config->MaxMembers = 2;
	// Changed directly on the leader's live record. With Lea and Bob in it and a limit of 2 the
	// party is full, and approving automatically leaves no game decision that could be the cause
	// of a refusal. Carol's request still goes to the sanitiser first; the lack of space is found
	// when the answer comes back.
	Party->Config->JoinRequestAction = EJoinRequestAction::AutoApprove;
	FJoinProbe CarolJoin;
	ASSERT_TRUE(Carol.Party->JoinParty(Carol.UserId(), *JoinInfoOf(Leader, PartyId), JoinDelegate(CarolJoin)));
	ASSERT_TRUE(Pump([&] { return Sanitizer.HeldAnswers() == 1; }));
	Sanitizer.AnswerAll();
	ASSERT_TRUE(Pump([&] { return CarolJoin.bDone; }));
	// The same result as rejection type 3 in the table of refusals, and the leader keeps no record
	// of Carol, not even an unsettled one.
	EXPECT_EQ(CarolJoin.Result, -91) << "no space in the party";
	EXPECT_FALSE(Party->HasMember(Carol.Id, true));
}

TEST_F(FPartyJoinXmppTest, AManualRequestTheGameNeverAnswersExpires)
{
	// Put in place before any peer exists, so that request times and the expiry check follow this
	// clock and the test need not really wait.
	KovoTesting::FScopedManualClock Clock;
	FPartyPeer& Leader = AddPlayer(TEXT("Lea"));
	FRawUser& Xavier = AddRawUser(FString());
	StopListeningToJoinRequests(Leader);
	const FString PartyId = CreateParty(Leader, OpenConfig(EJoinRequestAction::Manual));
	const TSharedPtr<FOnlinePartyInfoKovo> Party = Leader.Party->FindParty(PartyId);
	const FString Key = Party->AccessKey;

	// No listener: the request stays recorded, unanswered, and a retry is refused as already joining.
	ASSERT_TRUE(SendRaw(Xavier, Leader, EPartyMessageTypeKovo::JoinRequest, JoinRequestPayload(PartyId, Key)));
	ASSERT_TRUE(Pump([&] { return Party->PendingJoinRequests.Num() == 1; }));
	ASSERT_TRUE(SendRaw(Xavier, Leader, EPartyMessageTypeKovo::JoinRequest, JoinRequestPayload(PartyId, Key)));
	// The repeat is refused with 6 and does not replace the first request, whose time is read
	// below.
	ASSERT_TRUE(Pump([&] { return CountOf(Xavier, EPartyMessageTypeKovo::JoinRequestRejected) == 1; }));
	FPartyJoinRequestRejectedMessageKovo Rejection;
	ASSERT_TRUE(LastOf(Xavier, EPartyMessageTypeKovo::JoinRequestRejected, Rejection));
	EXPECT_EQ(Rejection.RejectionType, 6);

	// Past the time-out the old request is gone: the next one is recorded afresh.
	const double FirstAt = Party->PendingJoinRequests.FindChecked(Xavier.Id)->RequestedAt;
	// Moves past the time-out of the first request in one step. The request sent next must then
	// find no live one in its way, where the repeat above was refused.
	Clock.Advance(10.5);
	ASSERT_TRUE(SendRaw(Xavier, Leader, EPartyMessageTypeKovo::JoinRequest, JoinRequestPayload(PartyId, Key)));
	ASSERT_TRUE(Pump([&] {
		// The new request is stored under the same user id as the old one, so finding an entry is
		// not enough: only a later RequestedAt tells them apart. The entry may also be missing for
		// a moment, hence the null check.
		const TSharedRef<FPartyPendingJoinRequestKovo>* Request = Party->PendingJoinRequests.Find(Xavier.Id);
		return Request != nullptr && (*Request)->RequestedAt > FirstAt;
	}));
	// Still the one rejection from before the time-out, so the request after it was recorded and
	// not refused.
	EXPECT_EQ(CountOf(Xavier, EPartyMessageTypeKovo::JoinRequestRejected), 1);

	// The game answering too late finds nothing to answer.
	Clock.Advance(10.5);
	// The second request is now too old as well. The approval itself must notice that: it returns
	// false, leaves the list empty and creates no member, although no further message came in to
	// trigger a clean-up.
	EXPECT_FALSE(Leader.Party->ApproveJoinRequest(Leader.UserId(), FOnlinePartyIdKovo(PartyId), FStringNetId(Xavier.Id), true));
	EXPECT_EQ(Party->PendingJoinRequests.Num(), 0);
	EXPECT_FALSE(Party->HasMember(Xavier.Id, true));
}

TEST_F(FPartyJoinXmppTest, MembersWhoseNamesAreAtTheSanitiserSettleWhenItAnswers)
{
	FPartyPeer& Leader = AddPlayer(TEXT("Lea"));
	FPartyPeer& Bob = AddPlayer(TEXT("Bob"));
	// This time the joining side has the sanitiser, so it is the names of members already in the
	// party that wait, not the name in a join request.
	KovoSanitizerTests::FTestMessageSanitizer& Sanitizer = GiveSanitizer(Bob);
	const FString PartyId = CreateParty(Leader, OpenConfig());

	// Joined, but the leader is hidden and unannounced until the cleaned name comes back.
	FJoinProbe Join;
	ASSERT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *JoinInfoOf(Leader, PartyId), JoinDelegate(Join)));
	// Both conditions must hold together: the join completes while the leader's name is still out,
	// so completion does not wait for the sanitiser.
	ASSERT_TRUE(Pump([&] { return Join.bDone && Sanitizer.HeldAnswers() == 1; }));
	EXPECT_EQ(Join.Result, 1);
	EXPECT_EQ(Sanitizer.Calls.Last(), TArray<FString>({TEXT("Lea")}));
	// Bob lists himself alone: the leader is left out until her name is back. Code that reads the
	// members right after a join has to expect such a short list.
	EXPECT_EQ(MemberIds(Bob, PartyId), TArray<FString>({Bob.Id}));
	const FString LeaderJoined = FString::Printf(TEXT("memberjoined %s %s"), *PartyId, *Leader.Id);
	// Ends in 2, the reason the first test also sees when the leader is announced as leader.
	const FString LeaderChanged = FString::Printf(TEXT("memberchanged %s %s 2"), *PartyId, *Leader.Id);
	EXPECT_FALSE(HasEvent(Bob, LeaderJoined));
	EXPECT_FALSE(HasEvent(Bob, LeaderChanged));

	Sanitizer.AnswerAll();
	// Both held-back announcements are made within AnswerAll, so they are checked without pumping,
	// and the leader can now be looked up like any other member.
	EXPECT_TRUE(HasEvent(Bob, LeaderJoined));
	EXPECT_TRUE(HasEvent(Bob, LeaderChanged));
	const TSharedPtr<FOnlinePartyMember> Seen = Bob.Party->GetPartyMember(Bob.UserId(), FOnlinePartyIdKovo(PartyId), Leader.UserId());
	ASSERT_TRUE(Seen.IsValid());
	EXPECT_EQ(Seen->GetDisplayName(), TEXT("clean-Lea"));
}
