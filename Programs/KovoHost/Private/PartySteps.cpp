// The scenario's party steps, against the party system of each player's own instance.
#include "PartySteps.h"
#include "SocialStepHelpers.h"

#include "OnlinePartyKovo.h"
#include "OnlineSubsystemKovo.h"

#include <cstdio>
#include <functional>
#include <vector>
#include <sys/stat.h>

using namespace SocialStepHelpers;

namespace
{
// The pair that ShareData sets. The data handler in Bind and the check in ShareData look for the
// same two values, so a change here reaches all three.
const FString DataKey = TEXT("map");
const FString DataValue = TEXT("harbour");

// What one player's game heard from its party system during the party steps.
struct FPartyHeard
{
	// Ids are kept as text, so the steps can look for a player with Contains.
	TArray<FString> InvitesFrom;
	TArray<FString> JoinedMembers;
	// Entries are "id reason", with the reason as a number; LeaderLeaves builds the same form to
	// look one up.
	TArray<FString> ExitedMembers;
	TArray<FString> PromotedMembers;
	// Set once the expected key and value have arrived, and not reset afterwards.
	bool bDataReceived = false;
};

// One completion's code (1 is success).
struct FPartyCall
{
	bool bDone = false;
	// Starts at 0, which is not the success code, so a call without an answer cannot pass for a
	// success.
	int32 Result = 0;
};
using FPartyCallRef = TSharedRef<FPartyCall>;

std::string CodeText(int32 Result)
{
	return Printf("%d", Result);
}
} // namespace

// The party as the steps share it, and the events bound for its lifetime.
class FDemoParty
{
public:
	// Binds the events of both players at once, so that what happens from the first step on is
	// recorded. A player without a subsystem or party service leaves a null system here, which
	// Create reports as a failure.
	FDemoParty(const FDemoUser& Leader, const FDemoUser& Member)
	{
		for (const FDemoUser* User : {&Leader, &Member})
		{
			const FOnlinePartySystemKovoPtr System = User->Kovo ? User->Kovo->GetKovoPartyService() : nullptr;
			(User == &Leader ? LeaderSystem : MemberSystem) = System;
			if (System.IsValid())
			{
				Bind(*System, User == &Leader ? LeaderHeard : MemberHeard);
			}
		}
	}

	// Takes the handlers off both systems, so nothing is recorded for steps that are over.
	~FDemoParty()
	{
		for (const FBinding& Binding : Bindings)
		{
			Binding.Unbind();
		}
	}

	FOnlinePartySystemKovoPtr LeaderSystem;
	FOnlinePartySystemKovoPtr MemberSystem;
	// Both records exist before the constructor's body runs, which hands them to Bind. They are
	// shared because the handlers keep references of their own.
	TSharedRef<FPartyHeard> LeaderHeard = MakeShared<FPartyHeard>();
	TSharedRef<FPartyHeard> MemberHeard = MakeShared<FPartyHeard>();
	// Set by Create. The later steps dereference it without a check, so they may run only after
	// Create has stored an id.
	TSharedPtr<const FOnlinePartyId> PartyId;
	TSharedPtr<IOnlinePartyJoinInfo> Invitation;

private:
	struct FBinding
	{
		// Removes the handlers that one Bind call added to one system.
		std::function<void()> Unbind;
	};

	// Adds five handlers that do no more than write to Heard. The steps poll that record through
	// Runner.Wait, so no step runs inside a callback of the party system.
	void Bind(FOnlinePartySystemKovo& System, const TSharedRef<FPartyHeard>& Heard)
	{
		// The system outlives the steps (the instances shut down last); the handles go with them.
		FOnlinePartySystemKovo* Target = &System;
		FDelegateHandle Invite = System.AddOnPartyInviteReceivedDelegate_Handle(FOnPartyInviteReceivedDelegate::CreateLambda(
			[Heard](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& SenderId) { Heard->InvitesFrom.Add(SenderId.ToString()); }));
		FDelegateHandle Joined = System.AddOnPartyMemberJoinedDelegate_Handle(FOnPartyMemberJoinedDelegate::CreateLambda(
			[Heard](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& MemberId) { Heard->JoinedMembers.Add(MemberId.ToString()); }));
		FDelegateHandle Exited = System.AddOnPartyMemberExitedDelegate_Handle(FOnPartyMemberExitedDelegate::CreateLambda(
			[Heard](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& MemberId, EMemberExitedReason::Type Reason) {
				// The reason is part of the entry so that leaving can be told from other ways of
				// going: the same id with another reason number does not match.
				Heard->ExitedMembers.Add(FString::Printf(TEXT("%s %d"), *MemberId.ToString(), static_cast<int32>(Reason)));
			}));
		FDelegateHandle Changed = System.AddOnPartyMemberChangedDelegate_Handle(FOnPartyMemberChangedDelegate::CreateLambda(
			[Heard](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& MemberId, EMemberChangedReason::Type Reason) {
				// Member changes of other kinds are ignored; Promote waits for this one on both
				// sides.
				if (Reason == EMemberChangedReason::Promoted)
				{
					Heard->PromotedMembers.Add(MemberId.ToString());
				}
			}));
		FDelegateHandle Data = System.AddOnPartyDataReceivedDelegate_Handle(FOnPartyDataReceivedDelegate::CreateLambda(
			[Heard](const FUniqueNetId&, const FOnlinePartyId&, const FOnlinePartyData& PartyData) {
				FVariantData Value;
				// Data without the key, or with another value under it, leaves the flag as it is,
				// so unrelated party data does not count as the shared pair.
				if (PartyData.GetAttribute(DataKey, Value) && Value.ToString() == DataValue)
				{
					Heard->bDataReceived = true;
				}
			}));
		// The lambda is mutable so that the Clear calls get handles they may modify. It holds
		// copies of the handles, since the locals are gone when the destructor runs it.
		Bindings.push_back({[Target, Invite, Joined, Exited, Changed, Data]() mutable {
			Target->ClearOnPartyInviteReceivedDelegate_Handle(Invite);
			Target->ClearOnPartyMemberJoinedDelegate_Handle(Joined);
			Target->ClearOnPartyMemberExitedDelegate_Handle(Exited);
			Target->ClearOnPartyMemberChangedDelegate_Handle(Changed);
			Target->ClearOnPartyDataReceivedDelegate_Handle(Data);
		}});
	}

	std::vector<FBinding> Bindings;
};

namespace
{
// Waits for a completion; false with the step's outcome when the call did not start, did not
// end in time or ended with another code than 1.
bool WaitCode(FStepRunner& Runner, bool bStarted, const FPartyCall& Call, const std::string& What, FStepResult& OutFailure)
{
	// A call may answer false and still have run its completion. Then the code it gave is the
	// better report: with bStarted false, bDone true and Result 3, the failure reads "ended with
	// code 3", not "refused to start".
	if (!bStarted && !Call.bDone)
	{
		OutFailure = Runner.FailWithReason(What + " refused to start");
		return false;
	}
	if (Runner.Wait([&] { return Call.bDone; }) == FStepRunner::EWait::TimedOut)
	{
		OutFailure = Runner.FailWithReason("no answer to " + What + " in time");
		return false;
	}
	// Also catches a wait that ended without an answer and without timing out, because Result is
	// then still 0.
	if (Call.Result != 1)
	{
		OutFailure = FStepResult::Fail(What + " ended with code " + CodeText(Call.Result));
		return false;
	}
	return true;
}

// Gives an empty text when the party is unknown to this system or has no leader yet, so a poll can
// compare the result with a player's id without checking first.
FString LeaderOf(const FOnlinePartySystemKovoPtr& System, const FDemoUser& User, const FOnlinePartyId& PartyId)
{
	const TSharedPtr<const FOnlineParty> Party = System->GetParty(*User.UserId, PartyId);
	return Party.IsValid() && Party->LeaderId.IsValid() ? Party->LeaderId->ToString() : FString();
}

// Appends the party's secrets for the leak sweep; the file is the test's own, never shown.
bool ReportSecrets(const FString& File, const FOnlinePartyInfoKovo& Party)
{
	// No file was asked for, which counts as success, so Create goes on.
	if (File.IsEmpty())
	{
		return true;
	}
	// Under this mask a newly created file is readable and writable by its owner alone (0666
	// without 077 is 0600). The mask belongs to the whole process, so it is put back right after
	// the open, even if that failed. An existing file keeps its permissions.
	const mode_t Previous = umask(077);
	std::FILE* Out = std::fopen(Utf8(File).c_str(), "a");
	umask(Previous);
	if (!Out)
	{
		return false;
	}
	std::fprintf(Out, "party-access-key\t%s\nparty-room-password\t%s\n", Utf8(Party.AccessKey).c_str(), Utf8(Party.RoomPassword).c_str());
	// Buffered text may reach the file only on closing, so a write error can first show here.
	return std::fclose(Out) == 0;
}
} // namespace

// Creating State already binds the events, before any step is called, and they stay bound until
// this object is destroyed.
FPartySteps::FPartySteps(FStepRunner& InRunner, const FDemoUser& InLeader, const FDemoUser& InMember, const FString& InSecretsFile)
	: Runner(InRunner), Leader(InLeader), Member(InMember), SecretsFile(InSecretsFile), State(std::make_unique<FDemoParty>(InLeader, InMember))
{
}

// Defined here, where FDemoParty is a complete type, as the unique_ptr needs in order to delete
// it.
FPartySteps::~FPartySteps() = default;

// Has the leader create the party and stores its id for the steps that follow. It then checks that
// the leader's own table holds the party and names the right leader.
FStepResult FPartySteps::Create()
{
	// Checked here once; the other steps use both systems without testing them again.
	if (!State->LeaderSystem.IsValid() || !State->MemberSystem.IsValid())
	{
		return FStepResult::Fail("the subsystem has no party system");
	}
	FPartyConfiguration Config;
	// Joins are approved without the leader's game taking part, so ReceiveAndJoin needs no
	// approval step on the leader's side.
	Config.JoinRequestAction = EJoinRequestAction::AutoApprove;
	Config.bIsAcceptingMembers = true;
	// The pass text below spells out "open to 4", so the two must change together.
	Config.MaxMembers = 4;
	Config.InvitePermissions = EPartyInvitePermissions::Leader;
	// Presence shows who leads the party, never its access key: only an invitation carries it.
	Config.PresencePermissions = EPartyPresencePermissions::AnyonePublishIdNonePublishKey;
	Config.Nickname = TEXT("Evening party");

	const FPartyCallRef Call = MakeShared<FPartyCall>();
	// The id is received in a shared holder, not in a local, because the completion may still run
	// after this step has timed out and returned.
	TSharedPtr<TSharedPtr<const FOnlinePartyId>> Created = MakeShared<TSharedPtr<const FOnlinePartyId>>();
	const bool bStarted = State->LeaderSystem->CreateParty(*Leader.UserId, IOnlinePartySystem::GetPrimaryPartyTypeId(), Config,
		FOnCreatePartyComplete::CreateLambda([Call, Created](const FUniqueNetId&, const TSharedPtr<const FOnlinePartyId>& PartyId, int32 Result) {
			Call->bDone = true;
			Call->Result = Result;
			*Created = PartyId;
		}));
	FStepResult Failure;
	if (!WaitCode(Runner, bStarted, *Call, "CreateParty", Failure))
	{
		return Failure;
	}
	// A success code does not prove that an id came with it, and the lines below dereference the
	// id.
	if (!Created->IsValid())
	{
		return FStepResult::Fail("the party was created without an id");
	}
	// Stored before the remaining checks, so the id is kept even if one of them fails.
	State->PartyId = *Created;
	// Fetches the plug-in's own record of the party, which has the access key and room password
	// that ReportSecrets writes out.
	const TSharedPtr<FOnlinePartyInfoKovo> Party = State->LeaderSystem->FindParty(State->PartyId->ToString());
	if (!Party.IsValid())
	{
		return FStepResult::Fail("the created party is not in the leader's table");
	}
	if (!ReportSecrets(SecretsFile, *Party))
	{
		return FStepResult::Fail("the party's secrets could not be reported");
	}
	if (!State->LeaderSystem->IsMemberLeader(*Leader.UserId, *State->PartyId, *Leader.UserId))
	{
		return FStepResult::Fail(Utf8(Leader.DisplayName) + " does not lead the new party");
	}
	return FStepResult::Pass(Printf("party %s led by %s, open to 4, presence shows the leader but not the key", Utf8(State->PartyId->ToString()).c_str(),
		Utf8(Leader.DisplayName).c_str()));
}

// Sends the invitation and checks two things around it: the leader's system lists the member as
// invited, and the member's system sees the party in the leader's presence without its real key.
FStepResult FPartySteps::Invite()
{
	const FPartyCallRef Call = MakeShared<FPartyCall>();
	// ToSharedRef needs a valid pointer, so the member must be logged in with an id by now.
	const bool bStarted = State->LeaderSystem->SendInvitation(*Leader.UserId, *State->PartyId, FPartyInvitationRecipient(Member.UserId.ToSharedRef()),
		FOnlinePartyData(), FOnSendPartyInvitationComplete::CreateLambda([Call](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&, int32 Result) {
			Call->bDone = true;
			Call->Result = Result;
		}));
	FStepResult Failure;
	if (!WaitCode(Runner, bStarted, *Call, "SendInvitation", Failure))
	{
		return Failure;
	}
	TArray<FUniqueNetIdRef> Invited;
	State->LeaderSystem->GetPendingInvitedUsers(*Leader.UserId, *State->PartyId, Invited);
	// Both sides are dereferenced so that the ids themselves are compared, not their addresses.
	if (!Invited.ContainsByPredicate([&](const FUniqueNetIdRef& Id) { return *Id == *Member.UserId; }))
	{
		return FStepResult::Fail(Utf8(Member.DisplayName) + " is not among the party's invited users");
	}
	// A friend sees the party in the leader's presence, with the leader named and the key held back.
	const TSharedPtr<FOnlinePartyInfoKovo> Party = State->LeaderSystem->FindParty(State->PartyId->ToString());
	const FString PartyText = State->PartyId->ToString();
	TSharedPtr<IOnlinePartyJoinInfo> Advertised;
	// Presence arrives in its own time, so the lookup is repeated. Advertised keeps the result of
	// the last poll and, once the condition has held, is valid for the code below.
	auto SeesParty = [&] {
		Advertised = State->MemberSystem->GetAdvertisedParty(*Member.UserId, *Leader.UserId, IOnlinePartySystem::GetPrimaryPartyTypeId());
		return Advertised.IsValid() && Advertised->IsValid() && Advertised->GetPartyId()->ToString() == PartyText;
	};
	if (Runner.Wait(SeesParty) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail(Utf8(Member.DisplayName) + " does not see the party in " + Utf8(Leader.DisplayName) + "'s presence");
	}
	// The cast is not checked at run time: it relies on the member's system handing out the
	// plug-in's own join info type.
	const FOnlinePartyJoinInfoKovo& Shown = static_cast<const FOnlinePartyJoinInfoKovo&>(*Advertised);
	// The key shown must differ from the one in the leader's record; without that record there is
	// nothing to compare with, and the step fails too.
	if (!Party.IsValid() || Shown.AccessKey == Party->AccessKey || Shown.GetLeaderUserId()->ToString() != IdText(Leader))
	{
		return FStepResult::Fail(Utf8(Leader.DisplayName) + "'s presence shows the party's key or not its leader");
	}
	return FStepResult::Pass(Printf("invitation to %s sent over XMPP; %s sees the party in %s's presence, its key held back", Utf8(Member.DisplayName).c_str(),
		Utf8(Member.DisplayName).c_str(), Utf8(Leader.DisplayName).c_str()));
}

// Follows the invitation on the member's side: wait for it, check what it carries, accept it, join
// with it, and then wait until both systems agree on the membership.
FStepResult FPartySteps::ReceiveAndJoin()
{
	const FString LeaderText = IdText(Leader);
	const FString MemberText = IdText(Member);
	const FString PartyText = State->PartyId->ToString();
	// Looks for an invitation to this party from this leader, so others on the pending list are
	// passed over. A null result means it has not come yet.
	auto FindInvitation = [&]() -> TSharedPtr<IOnlinePartyJoinInfo> {
		TArray<TSharedRef<IOnlinePartyJoinInfo>> Invites;
		State->MemberSystem->GetPendingInvites(*Member.UserId, Invites);
		for (const TSharedRef<IOnlinePartyJoinInfo>& Invite : Invites)
		{
			if (Invite->GetPartyId()->ToString() == PartyText && Invite->GetSourceUserId()->ToString() == LeaderText)
			{
				return Invite;
			}
		}
		return nullptr;
	};
	// Wants both the event and the list entry: the event proves the game was told, and the entry
	// holds the join info. One without the other keeps the wait going.
	if (Runner.Wait([&] { return State->MemberHeard->InvitesFrom.Contains(LeaderText) && FindInvitation().IsValid(); }) == FStepRunner::EWait::TimedOut)
	{
		return Runner.FailWithReason(Utf8(Member.DisplayName) + " received no invitation from " + Utf8(Leader.DisplayName) + " in time");
	}
	// The join goes with what the invitation carried: accepting takes it off the pending list.
	const TSharedPtr<IOnlinePartyJoinInfo> Invitation = FindInvitation();
	// The key is what presence held back, so an invitation without it fails here, before a join is
	// tried.
	if (!Invitation->IsValid() || !Invitation->HasKey() || Invitation->GetLeaderUserId()->ToString() != LeaderText)
	{
		return FStepResult::Fail("the invitation does not name the leader or carries no key");
	}
	if (!State->MemberSystem->AcceptInvitation(*Member.UserId, *Leader.UserId))
	{
		return Runner.FailWithReason("AcceptInvitation refused");
	}
	// The shared pointer taken above keeps the join info alive for JoinParty after the pending
	// list has let go of it.
	const FPartyCallRef Call = MakeShared<FPartyCall>();
	const bool bStarted = State->MemberSystem->JoinParty(*Member.UserId, *Invitation,
		FOnJoinPartyComplete::CreateLambda([Call](const FUniqueNetId&, const FOnlinePartyId&, int32 Result, int32) {
			Call->bDone = true;
			Call->Result = Result;
		}));
	FStepResult Failure;
	if (!WaitCode(Runner, bStarted, *Call, "JoinParty", Failure))
	{
		return Failure;
	}
	// Both sides list both players once the leader has the new member's acknowledgement.
	auto BothListBoth = [&] {
		// Three signs have to hold in the same poll: the leader's game heard of the join, and
		// either system counts 2. A leader at 2 with the member still at 1 keeps waiting.
		return State->LeaderHeard->JoinedMembers.Contains(MemberText) && State->LeaderSystem->GetPartyMemberCount(*Leader.UserId, *State->PartyId) == 2 &&
			State->MemberSystem->GetPartyMemberCount(*Member.UserId, *State->PartyId) == 2;
	};
	if (Runner.Wait(BothListBoth) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail(Printf("the leader counts %u member(s) and %s %u, not both players",
			State->LeaderSystem->GetPartyMemberCount(*Leader.UserId, *State->PartyId), Utf8(Member.DisplayName).c_str(),
			State->MemberSystem->GetPartyMemberCount(*Member.UserId, *State->PartyId)));
	}
	return FStepResult::Pass(Printf("the invitation arrived, was accepted, and %s joined with its join info; both list 2 members",
		Utf8(Member.DisplayName).c_str()));
}

// Has the leader set one attribute and waits for it on the member's side. UpdatePartyData is given
// no completion here, so its arrival at the member is the proof that it worked.
FStepResult FPartySteps::ShareData()
{
	FOnlinePartyData Data;
	Data.SetAttribute(DataKey, FVariantData(DataValue));
	if (!State->LeaderSystem->UpdatePartyData(*Leader.UserId, *State->PartyId, Data))
	{
		return Runner.FailWithReason("UpdatePartyData refused");
	}
	// Checks the event and the stored data separately, since a system could announce the data
	// without keeping it, or keep it without telling the game.
	auto MemberHasIt = [&] {
		const TSharedPtr<FOnlinePartyData> Seen = State->MemberSystem->GetPartyData(*Member.UserId, *State->PartyId);
		FVariantData Value;
		return State->MemberHeard->bDataReceived && Seen.IsValid() && Seen->GetAttribute(DataKey, Value) && Value.ToString() == DataValue;
	};
	if (Runner.Wait(MemberHasIt) == FStepRunner::EWait::TimedOut)
	{
		return Runner.FailWithReason(Utf8(Member.DisplayName) + " did not receive the party data in time");
	}
	return FStepResult::Pass(Printf("%s=%s set by %s, received by %s", Utf8(DataKey).c_str(), Utf8(DataValue).c_str(), Utf8(Leader.DisplayName).c_str(),
		Utf8(Member.DisplayName).c_str()));
}

// Hands the lead to the member, who must have joined already. The completion answers just the
// leader's call, so the step then waits for both systems to show the change.
FStepResult FPartySteps::Promote()
{
	const FString MemberText = IdText(Member);
	const FPartyCallRef Call = MakeShared<FPartyCall>();
	const bool bStarted = State->LeaderSystem->PromoteMember(*Leader.UserId, *State->PartyId, *Member.UserId,
		FOnPromotePartyMemberComplete::CreateLambda([Call](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&, int32 Result) {
			Call->bDone = true;
			Call->Result = Result;
		}));
	FStepResult Failure;
	if (!WaitCode(Runner, bStarted, *Call, "PromoteMember", Failure))
	{
		return Failure;
	}
	// Per player, the promotion event must have been heard and the party record must name the
	// member as leader. If one record still names the old leader, the wait goes on.
	auto BothFollow = [&] {
		return State->LeaderHeard->PromotedMembers.Contains(MemberText) && State->MemberHeard->PromotedMembers.Contains(MemberText) &&
			LeaderOf(State->LeaderSystem, Leader, *State->PartyId) == MemberText && LeaderOf(State->MemberSystem, Member, *State->PartyId) == MemberText;
	};
	if (Runner.Wait(BothFollow) == FStepRunner::EWait::TimedOut)
	{
		// A side whose party has no known leader shows as an empty text in this message.
		return FStepResult::Fail(Printf("%s sees %s as leader, %s sees %s", Utf8(Leader.DisplayName).c_str(), Utf8(LeaderOf(State->LeaderSystem, Leader, *State->PartyId)).c_str(),
			Utf8(Member.DisplayName).c_str(), Utf8(LeaderOf(State->MemberSystem, Member, *State->PartyId)).c_str()));
	}
	return FStepResult::Pass(Printf("both see %s as the new leader", Utf8(Member.DisplayName).c_str()));
}

FStepResult FPartySteps::LeaderLeaves()
{
	// Built in the form that the exit handler records, the id, a space and the reason's number, so
	// that Contains finds a voluntary exit of the leader and no other kind.
	const FString Exit = IdText(Leader) + FString::Printf(TEXT(" %d"), static_cast<int32>(EMemberExitedReason::Left));
	const FPartyCallRef Call = MakeShared<FPartyCall>();
	const bool bStarted = State->LeaderSystem->LeaveParty(*Leader.UserId, *State->PartyId,
		FOnLeavePartyComplete::CreateLambda([Call](const FUniqueNetId&, const FOnlinePartyId&, int32 Result) {
			Call->bDone = true;
			Call->Result = Result;
		}));
	FStepResult Failure;
	if (!WaitCode(Runner, bStarted, *Call, "LeaveParty", Failure))
	{
		return Failure;
	}
	// Looks at the leaving from both ends: the member heard the exit and counts 1, itself, while
	// the system of the player who left no longer knows the party.
	auto MemberAlone = [&] {
		return State->MemberHeard->ExitedMembers.Contains(Exit) && State->MemberSystem->GetPartyMemberCount(*Member.UserId, *State->PartyId) == 1 &&
			!State->LeaderSystem->GetParty(*Leader.UserId, *State->PartyId).IsValid();
	};
	if (Runner.Wait(MemberAlone) == FStepRunner::EWait::TimedOut)
	{
		// The number of exits heard helps to tell the cases apart: 0 exits points to a missing
		// event, 1 exit with a count of 2 to a member list that did not follow.
		return FStepResult::Fail(Printf("%s heard %d member exit(s) and counts %u member(s)", Utf8(Member.DisplayName).c_str(), State->MemberHeard->ExitedMembers.Num(),
			State->MemberSystem->GetPartyMemberCount(*Member.UserId, *State->PartyId)));
	}
	return FStepResult::Pass(Printf("%s left; %s saw the exit and leads the party alone", Utf8(Leader.DisplayName).c_str(), Utf8(Member.DisplayName).c_str()));
}
