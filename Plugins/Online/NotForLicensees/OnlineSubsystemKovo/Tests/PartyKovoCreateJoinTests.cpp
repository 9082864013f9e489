// What creating, joining, inviting and answering decide before anything goes out (no XMPP
// connection here, so every send fails): the refusals with their codes and texts, the
// invitation permission table, what a failed send leaves behind, and the sender checks of the
// join handlers.
#include <gtest/gtest.h>

#include "CoreMinimal.h"
#include "Misc/App.h"
#include "PartyKovoTestFixture.h"

using namespace KovoPartyTests;

namespace
{
// Runs against a System without an XMPP connection. The tests plant parties, pending joins and
// invitations straight into its tables, make one call, then read the result code, the log line and
// what is left in the tables.
class PartyKovoCreateJoin : public FPartyKovoFixture
{
protected:
	void SetUp() override
	{
		FPartyKovoFixture::SetUp();
		// Raised before any test body runs. A check that no SendToParty line was written would
		// prove nothing if the category's threshold had hidden such a line.
		Log.SetCategoryVerbosity(LogOnlineParty, ELogVerbosity::VeryVerbose);
	}

	// What one CreateParty call returned and what its delegate reported. Calls tells one
	// completion from none or two, and Result starts at 0, which no test here expects from a
	// creation, so a delegate that never ran cannot pass for an answer.
	struct FCreated
	{
		bool bReturned = false;
		int32 Result = 0;
		int32 Calls = 0;
		FString PartyId;
	};

	// Relies on the completion running before CreateParty returns: the delegate writes into the
	// local through a reference, and the caller sees only what was written by then. Don't use it
	// for a creation that completes later.
	FCreated Create(const FString& LocalUser, uint32 TypeId, const FPartyConfiguration& Config = FPartyConfiguration())
	{
		FCreated Created;
		Created.bReturned = System->CreateParty(Id(LocalUser), FOnlinePartyTypeId(TypeId), Config,
			FOnCreatePartyComplete::CreateLambda([&Created](const FUniqueNetId&, const TSharedPtr<const FOnlinePartyId>& PartyId, int32 Result) {
				++Created.Calls;
				Created.Result = Result;
				// A null id is stored as an empty string, so a refused creation can be checked
				// with IsEmpty.
				Created.PartyId = PartyId.IsValid() ? PartyId->ToString() : FString();
			}));
		return Created;
	}

	// Join information that passes the checks made before a join starts. Each refusal case takes
	// it and spoils what it is about, so the expected code can only come from that change or from
	// the records planted beside it.
	static TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo(const FString& PartyId, uint32 TypeId = 1)
	{
		const TSharedRef<FOnlinePartyJoinInfoKovo> Info = MakeShared<FOnlinePartyJoinInfoKovo>();
		Info->PartyId = MakeShared<const FOnlinePartyIdKovo>(PartyId);
		Info->PartyTypeId = TypeId;
		Info->LeaderUserId = MakeShared<const FStringNetId>(TEXT("leader"));
		Info->SourceUserId = MakeShared<const FStringNetId>(TEXT("leader"));
		Info->AccessKey = TEXT("the-key");
		Info->AppId = TEXT("partytestapp");
		// Taken from the running build, so that it matches whatever build the tests are in; a
		// fixed number would end in the -99 of the "other build" case.
		Info->BuildId = FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId());
		Info->PartyFlags = FOnlinePartyJoinInfoKovo::AcceptingMembersFlag;
		return Info;
	}
};
} // namespace

TEST_F(PartyKovoCreateJoin, PartiesAreCreatedOncePerTypeWithTheCallersConfigurationAndAKeyOfTheirOwn)
{
	FPartyConfiguration Config;
	Config.MaxMembers = 0;
	Config.ClientConfigData.SetAttribute(TEXT("mode"), FVariantData(TEXT("duo")));
	const FCreated First = Create(TEXT("me"), 1, Config);
	ASSERT_TRUE(First.bReturned);
	EXPECT_EQ(First.Calls, 1);
	EXPECT_EQ(First.Result, 1);
	const TSharedPtr<FOnlinePartyInfoKovo> Party = System->FindParty(First.PartyId);
	ASSERT_TRUE(Party.IsValid());
	EXPECT_EQ(Party->Members.Num(), 1) << "a party of at most 0 members still has its creator";
	EXPECT_TRUE(Party->IsLeader(Id(TEXT("me"))));
	EXPECT_EQ(Party->AccessKey, Party->RoomPassword);
	// The id appears in log lines, such as the refusal checked below, so a key equal to it would
	// be given away.
	EXPECT_NE(Party->AccessKey, First.PartyId);
	FVariantData Mode;
	EXPECT_TRUE(Party->Config->ClientConfigData.GetAttribute(TEXT("mode"), Mode));
	EXPECT_FALSE(Party->bMembershipEstablished) << "no XMPP connection to carry its messages";

	const FCreated Second = Create(TEXT("me"), 2);
	EXPECT_TRUE(Second.bReturned);
	EXPECT_NE(Second.PartyId, First.PartyId);
	EXPECT_NE(System->FindParty(Second.PartyId)->AccessKey, Party->AccessKey);

	// Type 1 is still held by the first party. The call returns false, yet its delegate must run
	// exactly once, with -99 and no id.
	const FCreated Again = Create(TEXT("me"), 1);
	EXPECT_FALSE(Again.bReturned);
	EXPECT_EQ(Again.Calls, 1);
	EXPECT_EQ(Again.Result, -99);
	EXPECT_TRUE(Again.PartyId.IsEmpty());
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("CreateParty request failed. user=me error=You are already in a party of type 1 (id %s)"), *First.PartyId)));
	// The parties of type 1 and type 2; the refused attempt left no record behind.
	EXPECT_EQ(Parties().Num(), 2);

	// A disconnected party of the type does not stand in the way.
	Party->State = EPartyStateKovo::Disconnected;
	EXPECT_TRUE(Create(TEXT("me"), 1).bReturned);

	// Nor do another local user's parties of the type, joined or being joined.
	AddParty(TEXT("J"), 3, TEXT("host"), EPartyStateKovo::JoinPending);
	// Dan is not yet a member of J. Only this pending operation ties him to type 3, so it alone
	// must make his creation fail while the one by "me" succeeds.
	FOnlinePartySystemKovoTestAccess::PendingJoinOps(*System).Add(TEXT("J"), FPartyPendingJoinOpKovo(MakeShared<const FStringNetId>(TEXT("dan")),
		MakeShared<const FOnlinePartyIdKovo>(TEXT("J")), FOnJoinPartyComplete()));
	EXPECT_EQ(Create(TEXT("me"), 3).Result, 1);
	EXPECT_EQ(Create(TEXT("dan"), 3).Result, -99) << "its own join counts for the user making it";
	AddMember(*AddParty(TEXT("D"), 4, TEXT("dan")), TEXT("dan"));
	EXPECT_EQ(Create(TEXT("me"), 4).Result, 1);
}

TEST_F(PartyKovoCreateJoin, JoinsRefusedAtOnceCompleteBeforeTheyReturn)
{
	// One refused join. Setup is a function because its records must be planted after the loop has
	// emptied the tables. Line may be just a part of the log line, and bPartyKept says whether a
	// record of party P is there afterwards.
	struct FCase
	{
		const char* Name;
		TFunction<TSharedRef<FOnlinePartyJoinInfoKovo>()> Setup;
		int32 Result;
		FString Line;
		bool bPartyKept;
	};
	const FCase Cases[] = {
		{"invalid join information", [] { return MakeShared<FOnlinePartyJoinInfoKovo>(); }, -98,
			TEXT("FOnlinePartySystemKovo::JoinParty request failed. user=me error=JoinInfo invalid for join"), false},
		// As presence shows a party to a reader who may not see its leader or its key.
		{"hidden leader and key", [] {
			 // "<null>" is a string with characters in it, so a check for empty fields alone would
			 // let it through. The leader and the key must both be recognised as hidden.
			 auto Info = JoinInfo(TEXT("P"));
			 Info->LeaderUserId = MakeShared<const FStringNetId>(TEXT("<null>"));
			 Info->LeaderDisplayName = TEXT("<null>");
			 Info->AccessKey = TEXT("<null>");
			 return Info;
		 }, -98, TEXT("JoinInfo invalid for join"), false},
		{"hidden key", [] { auto Info = JoinInfo(TEXT("P")); Info->AccessKey = TEXT("<null>"); return Info; }, -98, TEXT("JoinInfo invalid for join"), false},
		// The leader would ignore a request without a key: no waiting for the time-out.
		{"no key", [] { auto Info = JoinInfo(TEXT("P")); Info->AccessKey.Empty(); return Info; }, -98, TEXT("JoinInfo invalid for join"), false},
		{"other application", [] { auto Info = JoinInfo(TEXT("P")); Info->AppId = TEXT("Other"); return Info; }, -99,
			TEXT("JoinInfo invalid for join"), false},
		{"other build", [] { auto Info = JoinInfo(TEXT("P")); Info->BuildId = TEXT("4242"); return Info; }, -99,
			TEXT("JoinInfo invalid for join"), false},
		{"a join already pending", [this] {
			 // The information returned is valid in itself, so the -96 comes from this operation,
			 // already waiting for the same party.
			 FOnlinePartySystemKovoTestAccess::PendingJoinOps(*System).Add(TEXT("P"), FPartyPendingJoinOpKovo(MakeShared<const FStringNetId>(TEXT("me")),
				 MakeShared<const FOnlinePartyIdKovo>(TEXT("P")), FOnJoinPartyComplete()));
			 return JoinInfo(TEXT("P"));
		 }, -96, TEXT("error=Attempting to join a party that already has a pending op for party P"), false},
		{"already a member", [this] { AddMember(*AddParty(TEXT("P")), TEXT("me")); return JoinInfo(TEXT("P")); }, -95,
			TEXT("error=You are already a member of party P"), true},
		{"in an active party of the type", [this] { AddMember(*AddParty(TEXT("Q")), TEXT("me")); return JoinInfo(TEXT("P")); }, -97,
			TEXT("InternalJoinParty request failed. user=me error="), false},
		{"stale record, then no connection", [this] { AddMember(*AddParty(TEXT("P"), 3), TEXT("me"), EPartyMemberStateKovo::Active, true); return JoinInfo(TEXT("P")); }, -94,
			TEXT("PartyInfo found for PartyId P but user is not in party."), false},
		{"disconnected party of the type, then no connection", [this] {
			 // Q has the type of the party being joined, as in the -97 case above, but it is
			 // Disconnected. The join therefore gets past the check on the type and fails only at
			 // sending, with -94.
			 AddMember(*AddParty(TEXT("Q"), 1, FString(), EPartyStateKovo::Disconnected), TEXT("me"));
			 return JoinInfo(TEXT("P"));
		 }, -94, TEXT("error=Failed to send message"), false},
	};
	FEnsureReports::Reset();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Parties().Empty();
		// An operation left over for P could turn the later joins to P into -96.
		FOnlinePartySystemKovoTestAccess::PendingJoinOps(*System).Empty();
		Log.Clear();
		const TSharedRef<FOnlinePartyJoinInfoKovo> Info = Case.Setup();
		int32 Calls = 0;
		int32 Result = 0;
		// An empty id is a valid expectation below, so the start value must differ from it to show
		// that the delegate ran.
		FString CompletedFor = TEXT("unset");
		const bool bReturned = System->JoinParty(Id(TEXT("me")), *Info, FOnJoinPartyComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId& PartyId, int32 InResult, int32) {
			++Calls;
			Result = InResult;
			CompletedFor = PartyId.ToString();
		}));
		EXPECT_FALSE(bReturned);
		EXPECT_EQ(Calls, 1);
		EXPECT_EQ(Result, Case.Result);
		// Codes -98 and -99 reject the information itself and complete with an empty id; the later
		// refusals name the party. So "no key" gives -98 and an empty string, "already a member"
		// gives -95 and P.
		EXPECT_EQ(CompletedFor, Case.Result == -98 || Case.Result == -99 ? FString() : FString(TEXT("P")));
		EXPECT_TRUE(Log.HasLine(Case.Line, ELogVerbosity::Warning)) << KovoRequestTests::Utf8(Log.GetText());
		// The stale record case starts with a record of P and must end without it. Only a user who
		// really is a member keeps the party.
		EXPECT_EQ(System->FindParty(TEXT("P")).IsValid(), Case.bPartyKept);
	}
	EXPECT_EQ(FEnsureReports::FailureCount(), 0) << "refused before the request is built";
}

TEST_F(PartyKovoCreateJoin, WhoMayInviteWhomByPermissionAndSpace)
{
	// One invitation to a party whose members are lead and mate, so a MaxMembers of 2 means full
	// and 4 leaves room. A null Error means that the success line is expected instead.
	struct FCase
	{
		const char* Name;
		const TCHAR* Inviter;
		const TCHAR* Recipient;
		EPartyInvitePermissions::Type Permission;
		int32 MaxMembers;
		bool bAlreadyInvited;
		bool bFriendOfLeader;
		int32 Code;
		bool bReturned;
		const TCHAR* Error;
	};
	// With no connection, an invitation that passes the checks ends in code 0 and false, which is
	// how the two allowed "friends" rows are told from a refusal. An earlier invitation outweighs
	// both a full party and a missing permission: those rows return true with -99.
	const FCase Cases[] = {
		{"self", TEXT("lead"), TEXT("lead"), EPartyInvitePermissions::Anyone, 4, false, false, -98, false, TEXT("Can't invite self to party P")},
		{"not a member", TEXT("stranger"), TEXT("guest"), EPartyInvitePermissions::Anyone, 4, false, false, -98, false, TEXT("Not a member of party id P")},
		{"already a member", TEXT("lead"), TEXT("mate"), EPartyInvitePermissions::Anyone, 4, false, false, -98, false, TEXT("user mate is already a member in party P")},
		{"leader only", TEXT("mate"), TEXT("guest"), EPartyInvitePermissions::Leader, 4, false, false, -96, false, TEXT("Cannot invite to party id P")},
		{"nobody, not even the leader", TEXT("lead"), TEXT("guest"), EPartyInvitePermissions::Noone, 4, false, false, -96, false, TEXT("Cannot invite to party id P")},
		{"friends: not the leader's friend", TEXT("mate"), TEXT("guest"), EPartyInvitePermissions::Friends, 4, false, false, -96, false, TEXT("Cannot invite to party id P")},
		{"friends: the leader's friend, no connection", TEXT("mate"), TEXT("guest"), EPartyInvitePermissions::Friends, 4, false, true, 0, false, TEXT("failed sending party invite P")},
		{"friends: the leader itself, no connection", TEXT("lead"), TEXT("guest"), EPartyInvitePermissions::Friends, 4, false, false, 0, false, TEXT("failed sending party invite P")},
		{"full", TEXT("lead"), TEXT("guest"), EPartyInvitePermissions::Anyone, 2, false, false, -97, false, TEXT("no space in party P")},
		{"full, already invited", TEXT("lead"), TEXT("guest"), EPartyInvitePermissions::Anyone, 2, true, false, -99, true, nullptr},
		{"no permission, already invited", TEXT("mate"), TEXT("guest"), EPartyInvitePermissions::Leader, 4, true, false, -99, true, nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Parties().Empty();
		Log.Clear();
		// Otherwise the friendship planted for one row would still let mate invite in the rows
		// after it.
		Friends->Friends.Empty();
		const TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("lead"));
		AddMember(*Party, TEXT("lead"));
		AddMember(*Party, TEXT("mate"));
		Party->Config->InvitePermissions = Case.Permission;
		Party->Config->MaxMembers = Case.MaxMembers;
		if (Case.bAlreadyInvited)
		{
			Party->InvitedUsers.Add(MakeShared<const FStringNetId>(Case.Recipient));
		}
		if (Case.bFriendOfLeader)
		{
			// The friendship is planted in the inviter's own list: mate has lead as a friend,
			// which is what lets mate invite under the Friends permission.
			Friends->Friends.Add(FString(Case.Inviter), TArray<FString>({TEXT("lead")}));
		}
		int32 Calls = 0;
		// Code 0 is a real outcome here, a failed send, so starting at 0 would hide a delegate
		// that never ran.
		int32 Code = 1234;
		const bool bReturned = System->SendInvitation(Id(Case.Inviter), FOnlinePartyIdKovo(TEXT("P")), FPartyInvitationRecipient(MakeShared<const FStringNetId>(Case.Recipient)),
			FOnlinePartyData(), FOnSendPartyInvitationComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&, int32 Result) {
				++Calls;
				Code = Result;
			}));
		EXPECT_EQ(bReturned, Case.bReturned);
		EXPECT_EQ(Calls, 1);
		EXPECT_EQ(Code, Case.Code);
		if (Case.Error != nullptr)
		{
			EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("SendInvite party request failure. user(%s) error(%s)"), Case.Inviter, Case.Error), ELogVerbosity::Warning));
		}
		else
		{
			EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("SendInvite party request success. user(%s)"), Case.Inviter)));
		}
		// If a failed send were recorded, the next try would be answered with -99 as already
		// invited, and the guest would never get the invitation.
		EXPECT_EQ(Party->InvitedUsers.Num(), Case.bAlreadyInvited ? 1 : 0) << "only a sent invitation is recorded";
	}
}

TEST_F(PartyKovoCreateJoin, AnswersThatCannotBeSentLeaveWhatTheUserCanRetry)
{
	// Invitations stay listed when neither the acceptance nor the rejection goes out.
	const TSharedRef<FOnlinePartyJoinInfoKovo> Invite = JoinInfo(TEXT("P"));
	// The sender now differs from the leader. The invitation is looked up by its sender, "friend",
	// while the answer is addressed to the leader.
	Invite->SourceUserId = MakeShared<const FStringNetId>(TEXT("friend"));
	Invites().FindOrAdd(TEXT("me")).Add(Invite);
	EXPECT_FALSE(System->AcceptInvitation(Id(TEXT("me")), Id(TEXT("friend"))));
	EXPECT_TRUE(Log.HasLine(TEXT("AcceptInvitation request failed. user(me) error(Couldn't send invite response to leader for party P)")));
	// Finding the invitation again shows that the failed acceptance did not remove it.
	EXPECT_FALSE(System->RejectInvitation(Id(TEXT("me")), Id(TEXT("friend"))));
	EXPECT_TRUE(Log.HasLine(TEXT("RejectInvitation request failed. user(me) error(Couldn't send invite response to leader for party P)")));
	EXPECT_EQ(Invites().FindChecked(TEXT("me")).Num(), 1);
	// FString's == ignores letter case, so the lookup needs a case-sensitive comparison to tell
	// "Friend" from "friend".
	EXPECT_FALSE(System->AcceptInvitation(Id(TEXT("me")), Id(TEXT("Friend")))) << "sender ids match exactly";
	EXPECT_TRUE(Log.HasLine(TEXT("Couldn't find valid invite item for invite from Friend")));

	// An answer to a join request that cannot be sent still decides it: no member is added.
	const TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("Q"), 1, TEXT("me"));
	AddMember(*Party, TEXT("me"));
	// One member out of four, so a lack of space cannot be why the approval fails.
	Party->Config->MaxMembers = 4;
	Party->PendingJoinRequests.Add(TEXT("joiner"), MakeShared<FPartyPendingJoinRequestKovo>(TEXT("joiner"), TEXT("Joe"), FString(), TEXT("res")));
	Invites().FindOrAdd(TEXT("me")).Add(JoinInfo(TEXT("R")));
	EXPECT_FALSE(System->ApproveJoinRequest(Id(TEXT("me")), FOnlinePartyIdKovo(TEXT("Q")), Id(TEXT("joiner")), true));
	EXPECT_TRUE(Log.HasLine(TEXT("ApproveJoinRequest request failed. user=me error=Failed to send message for to user joiner for PartyId Q")));
	// Unlike an invitation, the request is used up although the answer failed to go out; approving
	// it again would need a new request from the joiner.
	EXPECT_EQ(Party->PendingJoinRequests.Num(), 0);
	EXPECT_EQ(Party->Members.Num(), 1);
	// The invitation to P from the first half and the one to R added just above.
	EXPECT_EQ(Invites().FindChecked(TEXT("me")).Num(), 2) << "nothing dropped from the received invitations";
}

TEST_F(PartyKovoCreateJoin, JoinHandlersHearOnlyTheLeader)
{
	// A member that is not the leader can neither announce newcomers nor trigger our data send.
	const TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("lead"));
	AddMember(*Party, TEXT("lead"));
	AddMember(*Party, TEXT("me"));
	AddMember(*Party, TEXT("mate"));

	const TSharedRef<FPartyMemberJoinedMessageKovo> Joined = MakeShared<FPartyMemberJoinedMessageKovo>(TEXT("P"));
	Joined->NewMemberId = TEXT("intruder");
	Joined->NewMemberDisplayName = TEXT("Intruder");
	// The arguments after System are the receiving local user and then the sender: "me" hears this
	// from mate, a member of the party but not its leader.
	FOnlinePartySystemKovoTestAccess::Dispatch(*System, TEXT("me"), TEXT("mate"), Joined);
	EXPECT_TRUE(Log.HasLine(TEXT("OnPartyMemberJoinedMessageReceived unhandled.user = me error = message from non member user mate for party P")));
	EXPECT_FALSE(Party->HasMember(TEXT("intruder"), true));

	FOnlinePartySystemKovoTestAccess::Dispatch(*System, TEXT("me"), TEXT("mate"), MakeShared<FPartyJoinAcknowledgedResponseMessageKovo>(TEXT("P")));
	EXPECT_TRUE(Log.HasLine(TEXT("OnPartyJoinAcknowledgedResponseMessageReceived unhandled. user=me error=unexpected user for message from user mate for party P")));
	EXPECT_FALSE(Log.HasLine(TEXT("SendToParty")));

	// A joiner hears its answer only from the user it asked.
	const TSharedRef<FOnlinePartyInfoKovo> Joining = AddParty(TEXT("J"), 2, TEXT("lead"), EPartyStateKovo::JoinPending);
	FPartyPendingJoinOpKovo Op(MakeShared<const FStringNetId>(TEXT("me")), MakeShared<const FOnlinePartyIdKovo>(TEXT("J")), FOnJoinPartyComplete());
	// The user who was asked, against whom the sender of an answer is checked. It must be set
	// before the Add below, which stores a copy of Op.
	Op.LeaderId = MakeShared<const FStringNetId>(TEXT("lead"));
	FOnlinePartySystemKovoTestAccess::PendingJoinOps(*System).Add(TEXT("J"), Op);
	FOnlinePartySystemKovoTestAccess::Dispatch(*System, TEXT("me"), TEXT("mate"), MakeShared<FPartyJoinRequestApprovedMessageKovo>(TEXT("J")));
	EXPECT_TRUE(Log.HasLine(TEXT("OnPartyJoinRequestApprovedMessageReceived unhandled. user=me error=unexpected user for message from user mate for party J")));
	// The stray approval must leave the state, the pending operation and the very same party
	// object as they were, so that the real answer from lead still finds a join to complete.
	EXPECT_EQ(Joining->State, EPartyStateKovo::JoinPending);
	EXPECT_TRUE(FOnlinePartySystemKovoTestAccess::PendingJoinOps(*System).Contains(TEXT("J")));
	EXPECT_EQ(System->FindParty(TEXT("J")).Get(), &*Joining);
}
