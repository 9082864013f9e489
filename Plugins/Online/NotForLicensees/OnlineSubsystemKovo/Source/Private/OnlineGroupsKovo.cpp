#include "OnlineGroupsKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

FOnlineGroupsKovo::FOnlineGroupsKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineGroupsKovo"))
	, GroupsBaseUrl(TEXT("api/v1/groups/in/`ns"))
	, GroupsFindUrl(TEXT("api/v1/groups/in/`ns?q=`query"))
	, UserMembershipUrl(TEXT("api/v1/user/in/`ns/`accountId/membership"))
	, OutgoingApplicationsUrl(TEXT("api/v1/user/in/`ns/`accountId/applications/outgoing"))
	, IncomingApplicationsUrl(TEXT("api/v1/user/in/`ns/`accountId/applications/incoming"))
	, OutgoingInvitationsUrl(TEXT("api/v1/user/in/`ns/`accountId/invitations/outgoing"))
	, IncomingInvitationsUrl(TEXT("api/v1/user/in/`ns/`accountId/invitations/incoming"))
	, GroupUrl(TEXT("api/v1/groups/`groupId"))
	, GroupOwnershipUrl(TEXT("api/v1/groups/`groupId/owner/`accountId"))
	, GroupRosterUrl(TEXT("api/v1/groups/`groupId/members"))
	, GroupRosterUserUrl(TEXT("api/v1/groups/`groupId/members/`accountId"))
	, GroupAdminsUserUrl(TEXT("api/v1/groups/`groupId/admins/`accountId"))
	, InviteUrl(TEXT("api/v1/groups/`groupId/invitations"))
	, InviteUserUrl(TEXT("api/v1/groups/`groupId/invitations/`accountId"))
	, InviteUserAcceptUrl(TEXT("api/v1/groups/`groupId/invitations/`accountId/accept"))
	, InviteUserDeclineUrl(TEXT("api/v1/groups/`groupId/invitations/`accountId/reject"))
	, RequestUrl(TEXT("api/v1/groups/`groupId/applications"))
	, RequestUserUrl(TEXT("api/v1/groups/`groupId/applications/`accountId"))
	, RequestUserAcceptUrl(TEXT("api/v1/groups/`groupId/applications/`accountId/accept"))
	, RequestUserDeclineUrl(TEXT("api/v1/groups/`groupId/applications/`accountId/reject"))
	, BlacklistUrl(TEXT("api/v1/groups/`groupId/blacklist"))
	, BlacklistUserUrl(TEXT("api/v1/groups/`groupId/blacklist/`accountId"))
	, ConfigHeadcountUrl(TEXT("api/v1/config/`ns/limits/headcount"))
	, ConfigMembershipUrl(TEXT("api/v1/config/`ns/limits/membership"))
{
}

void FOnlineGroupsKovo::RefuseRequest(const TCHAR* Operation, const FOnGroupsRequestDone& OnCompleted)
{
	const FString Error = OnlineServiceKovo::RefuseNotImplemented(Operation);
	if (KovoSubsystem && OnCompleted.IsBound())
	{
		// No request was sent, so there is no HTTP status.
		KovoSubsystem->ExecuteNextTick([OnCompleted, Error]() { OnCompleted.ExecuteIfBound(FGroupsRequestResult(0, nullptr, Error)); });
	}
}

void FOnlineGroupsKovo::RefuseSearch(const TCHAR* Operation, const FOnGroupSearchDone& OnCompleted)
{
	OnlineServiceKovo::RefuseNotImplemented(Operation);
	if (KovoSubsystem && OnCompleted.IsBound())
	{
		KovoSubsystem->ExecuteNextTick([OnCompleted]() { OnCompleted.ExecuteIfBound(FGroupSearchResult()); });
	}
}

void FOnlineGroupsKovo::CreateGroup(const FUniqueNetId& /*ContextUserId*/, const FGroupDisplayFields& /*GroupInfo*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::CreateGroup"), OnCompleted);
}

void FOnlineGroupsKovo::FindGroups(const FUniqueNetId& /*ContextUserId*/, const FGroupSearchOptions& /*SearchOptions*/, const FOnGroupSearchDone& OnCompleted)
{
	RefuseSearch(TEXT("FOnlineGroupsKovo::FindGroups"), OnCompleted);
}

void FOnlineGroupsKovo::QueryGroupInfo(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryGroupInfo"), OnCompleted);
}

TSharedPtr<const IGroupInfoView> FOnlineGroupsKovo::GetGroupInfo(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/)
{
	return nullptr;
}

void FOnlineGroupsKovo::JoinGroup(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::JoinGroup"), OnCompleted);
}

void FOnlineGroupsKovo::LeaveGroup(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::LeaveGroup"), OnCompleted);
}

void FOnlineGroupsKovo::CancelJoinRequest(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::CancelJoinRequest"), OnCompleted);
}

void FOnlineGroupsKovo::AcceptInvite(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::AcceptInvite"), OnCompleted);
}

void FOnlineGroupsKovo::DeclineInvite(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::DeclineInvite"), OnCompleted);
}

void FOnlineGroupsKovo::QueryGroupRoster(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryGroupRoster"), OnCompleted);
}

TSharedPtr<const IGroupRoster> FOnlineGroupsKovo::GetGroupRoster(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/)
{
	return nullptr;
}

void FOnlineGroupsKovo::QueryUserMembership(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryUserMembership"), OnCompleted);
}

TSharedPtr<const IUserMembership> FOnlineGroupsKovo::GetUserMembership(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*UserId*/)
{
	return nullptr;
}

void FOnlineGroupsKovo::QueryOutgoingApplications(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryOutgoingApplications"), OnCompleted);
}

TSharedPtr<const IUserApplications> FOnlineGroupsKovo::GetUserApplications(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*UserId*/)
{
	return nullptr;
}

void FOnlineGroupsKovo::QueryOutgoingInvitations(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryOutgoingInvitations"), OnCompleted);
}

void FOnlineGroupsKovo::QueryIncomingInvitations(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryIncomingInvitations"), OnCompleted);
}

TSharedPtr<const IUserInvitations> FOnlineGroupsKovo::GetUserInvitations(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*UserId*/)
{
	return nullptr;
}

void FOnlineGroupsKovo::UpdateGroupInfo(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FGroupDisplayFields& /*GroupInfo*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::UpdateGroupInfo"), OnCompleted);
}

void FOnlineGroupsKovo::AcceptUser(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::AcceptUser"), OnCompleted);
}

void FOnlineGroupsKovo::DeclineUser(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::DeclineUser"), OnCompleted);
}

void FOnlineGroupsKovo::InviteUser(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::InviteUser"), OnCompleted);
}

void FOnlineGroupsKovo::InviteUser(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, bool /*bAllowBlocked*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::InviteUser"), OnCompleted);
}

void FOnlineGroupsKovo::CancelInvite(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::CancelInvite"), OnCompleted);
}

void FOnlineGroupsKovo::RemoveUser(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::RemoveUser"), OnCompleted);
}

void FOnlineGroupsKovo::PromoteUser(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::PromoteUser"), OnCompleted);
}

void FOnlineGroupsKovo::DemoteUser(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::DemoteUser"), OnCompleted);
}

void FOnlineGroupsKovo::BlockUser(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::BlockUser"), OnCompleted);
}

void FOnlineGroupsKovo::UnblockUser(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::UnblockUser"), OnCompleted);
}

void FOnlineGroupsKovo::QueryGroupInvites(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryGroupInvites"), OnCompleted);
}

TSharedPtr<const IGroupInvites> FOnlineGroupsKovo::GetGroupInvites(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/)
{
	return nullptr;
}

void FOnlineGroupsKovo::QueryGroupRequests(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryGroupRequests"), OnCompleted);
}

TSharedPtr<const IGroupRequests> FOnlineGroupsKovo::GetGroupRequests(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/)
{
	return nullptr;
}

void FOnlineGroupsKovo::QueryGroupBlacklist(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryGroupBlacklist"), OnCompleted);
}

TSharedPtr<const IGroupBlacklist> FOnlineGroupsKovo::GetGroupBlacklist(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/)
{
	return nullptr;
}

void FOnlineGroupsKovo::QueryIncomingApplications(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*UserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryIncomingApplications"), OnCompleted);
}

void FOnlineGroupsKovo::QueryConfigHeadcount(const FUniqueNetId& /*ContextUserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryConfigHeadcount"), OnCompleted);
}

void FOnlineGroupsKovo::QueryConfigMembership(const FUniqueNetId& /*ContextUserId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::QueryConfigMembership"), OnCompleted);
}

TSharedPtr<const FGroupConfigValue> FOnlineGroupsKovo::GetConfigValue(const FString& /*Key*/)
{
	return nullptr;
}

void FOnlineGroupsKovo::TransferGroup(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FUniqueNetId& /*NewOwnerId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::TransferGroup"), OnCompleted);
}

void FOnlineGroupsKovo::DeleteGroup(const FUniqueNetId& /*ContextUserId*/, const FUniqueNetId& /*GroupId*/, const FOnGroupsRequestDone& OnCompleted)
{
	RefuseRequest(TEXT("FOnlineGroupsKovo::DeleteGroup"), OnCompleted);
}

void FOnlineGroupsKovo::SetNamespace(const FString& Ns)
{
	Namespace = Ns;
}

const FString& FOnlineGroupsKovo::GetNamespace() const
{
	return Namespace;
}
