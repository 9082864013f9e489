// The scenario's groups step.
#include "SocialStepHelpers.h"
#include "SocialSteps.h"

#include "Interfaces/OnlineGroupsInterface.h"
#include "OnlineSubsystemKovo.h"

using namespace SocialStepHelpers;

namespace
{
// One groups request: its answer's status and the id it names.
struct FGroupCall : FCall
{
	// The answer's status code; it stays 0 until Completion's delegate runs.
	int32 Status = 0;
	FUniqueNetIdPtr Id;
};

// The delegate holds its own reference to Call, so an answer that comes after Request has given up
// waiting still writes to live memory.
FOnGroupsRequestDone Completion(const TSharedRef<FGroupCall>& Call)
{
	return FOnGroupsRequestDone::CreateLambda([Call](const FGroupsRequestResult& Result)
		{
			Call->bDone = true;
			// A reason means failure whatever the status says.
			Call->bOk = Result.Status >= 200 && Result.Status < 300 && Result.ErrorText.IsEmpty();
			Call->Status = Result.Status;
			Call->Id = Result.Id;
			// A failure without a text falls back to the number: status 403 with an empty
			// ErrorText gives "status 403", while status 200 with a text keeps the text and counts
			// as failed.
			Call->Error = Result.ErrorText.IsEmpty() ? FString::Printf(TEXT("status %d"), Result.Status) : Result.ErrorText;
		});
}

// Sends one request through Start and waits for its answer.
bool Request(FStepRunner& Runner, const std::string& What, const TFunction<void(const FOnGroupsRequestDone&)>& Start, FUniqueNetIdPtr* OutId, FStepResult& OutFailure)
{
	// Made anew per request, so a late answer to an earlier request cannot complete this one.
	const TSharedRef<FGroupCall> Call = MakeShared<FGroupCall>();
	Start(Completion(Call));
	// Start returns nothing, so the second argument is a fixed true, not a result of the request.
	if (!WaitCall(Runner, true, *Call, What, OutFailure))
	{
		return false;
	}
	// Callers that need no id pass null. On failure *OutId is left as it was.
	if (OutId)
	{
		*OutId = Call->Id;
	}
	return true;
}
} // namespace

namespace SocialSteps
{
// Plays both sides of one group's start: the owner creates it and invites, the member accepts,
// then the owner's roster and the member's memberships are read back. The requests run one after
// another, since later ones build on what earlier ones changed, and the first failure ends the
// step.
FStepResult FormGroup(FStepRunner& Runner, const FDemoUser& Owner, const FDemoUser& Member, const FString& Namespace)
{
	const IOnlineGroupsPtr OwnerGroups = Owner.Kovo->GetGroupsInterface();
	const IOnlineGroupsPtr MemberGroups = Member.Kovo->GetGroupsInterface();
	if (!OwnerGroups.IsValid() || !MemberGroups.IsValid())
	{
		return FStepResult::Fail("the subsystem has no groups service");
	}
	// The game's namespace, as a game sets it.
	OwnerGroups->SetNamespace(Namespace);
	MemberGroups->SetNamespace(Namespace);

	FGroupDisplayFields Fields;
	Fields.Name = FText::FromString(TEXT("Evening Crew"));
	Fields.Motto = FText::FromString(TEXT("One more round"));
	Fields.Description = FText::FromString(TEXT("Players of the demo evening"));
	Fields.Language = TEXT("en");
	Fields.bInviteOnly = true;

	FStepResult Failure;
	FUniqueNetIdPtr CreatedKey;
	// The lambda may capture locals by reference because Request calls it before returning.
	if (!Request(Runner, "CreateGroup", [&](const FOnGroupsRequestDone& Done) { OwnerGroups->CreateGroup(*Owner.UserId, Fields, Done); }, &CreatedKey, Failure))
	{
		return Failure;
	}
	// A created group is cached under its owner's id; its own id comes with the record.
	const TSharedPtr<const IGroupInfoView> Created = CreatedKey.IsValid() ? OwnerGroups->GetGroupInfo(*Owner.UserId, *CreatedKey) : nullptr;
	if (!Created.IsValid())
	{
		return FStepResult::Fail("the group was created but its record is not cached");
	}
	// From here on the group goes by the id in its record, not by CreatedKey, which served just to
	// find the cached record.
	const FUniqueNetIdRef GroupId = Created->GetGroupId();
	const FString GroupText = GroupId->ToString();

	// The || stops at the first request that fails, so the query is not sent after a failed
	// invitation and Failure describes the request that went wrong.
	if (!Request(Runner, "InviteUser", [&](const FOnGroupsRequestDone& Done) { OwnerGroups->InviteUser(*Owner.UserId, *GroupId, *Member.UserId, Done); }, nullptr,
			Failure) ||
		!Request(Runner, "QueryIncomingInvitations",
			[&](const FOnGroupsRequestDone& Done) { MemberGroups->QueryIncomingInvitations(*Member.UserId, *Member.UserId, Done); }, nullptr, Failure))
	{
		return Failure;
	}
	// Stays empty when there is no view, so a missing view fails below as 0 invitations.
	TArray<FUserInvitationEntry> Invitations;
	if (const TSharedPtr<const IUserInvitations> View = MemberGroups->GetUserInvitations(*Member.UserId, *Member.UserId))
	{
		View->CopyEntries(Invitations);
	}
	// Ids are compared by their text, because GroupId is a pointer and may belong to another
	// object for the same group.
	if (!Invitations.ContainsByPredicate([&](const FUserInvitationEntry& Entry) { return Entry.GroupId.IsValid() && Entry.GroupId->ToString() == GroupText; }))
	{
		return FStepResult::Fail(Printf("%s's %d incoming invitation(s) do not name the group", Utf8(Member.DisplayName).c_str(), Invitations.Num()));
	}

	// The acceptance has to come first: the roster and membership queries after it are expected to
	// show the new member.
	if (!Request(Runner, "AcceptInvite", [&](const FOnGroupsRequestDone& Done) { MemberGroups->AcceptInvite(*Member.UserId, *GroupId, Done); }, nullptr, Failure) ||
		!Request(Runner, "QueryGroupRoster", [&](const FOnGroupsRequestDone& Done) { OwnerGroups->QueryGroupRoster(*Owner.UserId, *GroupId, Done); }, nullptr,
			Failure) ||
		!Request(Runner, "QueryUserMembership",
			[&](const FOnGroupsRequestDone& Done) { MemberGroups->QueryUserMembership(*Member.UserId, *Member.UserId, Done); }, nullptr, Failure))
	{
		return Failure;
	}
	TArray<FGroupRosterEntry> Roster;
	if (const TSharedPtr<const IGroupRoster> View = OwnerGroups->GetGroupRoster(*Owner.UserId, *GroupId))
	{
		View->CopyEntries(Roster);
	}
	// Matches the account and its owner flag together, so a member wrongly listed as owner is not
	// found by InRoster(Member, false).
	auto InRoster = [&](const FDemoUser& User, bool bOwner) {
		return Roster.ContainsByPredicate([&](const FGroupRosterEntry& Entry) {
			return Entry.AccountId.IsValid() && Entry.AccountId->ToString() == IdText(User) && Entry.bIsOwner == bOwner;
		});
	};
	// The count of 2 rules out extra entries and the two lookups rule out wrong ones: a roster of
	// owner, member and a third account fails on the count alone.
	if (Roster.Num() != 2 || !InRoster(Owner, true) || !InRoster(Member, false))
	{
		return FStepResult::Fail(Printf("the roster holds %d member(s), not the owner and the new member", Roster.Num()));
	}
	TArray<FUserMembershipEntry> Memberships;
	if (const TSharedPtr<const IUserMembership> View = MemberGroups->GetUserMembership(*Member.UserId, *Member.UserId))
	{
		View->CopyEntries(Memberships);
	}
	// Points into Memberships, so that array must not change before the last use of the pointer in
	// the pass text.
	const FUserMembershipEntry* Membership =
		Memberships.FindByPredicate([&](const FUserMembershipEntry& Entry) { return Entry.GroupId.IsValid() && Entry.GroupId->ToString() == GroupText; });
	if (!Membership)
	{
		return FStepResult::Fail(Utf8(Member.DisplayName) + "'s memberships do not name the group");
	}
	return FStepResult::Pass(Printf("\"%s\" (%s, namespace %s) made by %s, who invited %s; the invitation was accepted and both are on the roster", Utf8(Membership->Name.ToString()).c_str(),
		Utf8(GroupText).c_str(), Utf8(Namespace).c_str(), Utf8(Owner.DisplayName).c_str(), Utf8(Member.DisplayName).c_str()));
}
} // namespace SocialSteps
