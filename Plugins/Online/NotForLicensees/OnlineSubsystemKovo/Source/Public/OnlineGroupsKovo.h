// The groups service: player groups on the game backend's groups service.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineGroupsInterface.h"
#include "BaseServiceKovo.h"

class FOnlineGroupsKovo
	: public IOnlineGroups
	, public FGameServiceKovo
	, public TSharedFromThis<FOnlineGroupsKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineGroupsKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineGroupsKovo() override = default;

	// IOnlineGroups
	virtual void CreateGroup(const FUniqueNetId& ContextUserId, const FGroupDisplayFields& GroupInfo, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void FindGroups(const FUniqueNetId& ContextUserId, const FGroupSearchOptions& SearchOptions, const FOnGroupSearchDone& OnCompleted) override;
	virtual void QueryGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const IGroupInfoView> GetGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) override;
	virtual void JoinGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void LeaveGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void CancelJoinRequest(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void AcceptInvite(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void DeclineInvite(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void QueryGroupRoster(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const IGroupRoster> GetGroupRoster(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) override;
	virtual void QueryUserMembership(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const IUserMembership> GetUserMembership(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId) override;
	virtual void QueryOutgoingApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const IUserApplications> GetUserApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId) override;
	virtual void QueryOutgoingInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void QueryIncomingInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const IUserInvitations> GetUserInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId) override;
	virtual void UpdateGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FGroupDisplayFields& GroupInfo, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void AcceptUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void DeclineUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void InviteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void InviteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, bool bAllowBlocked, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void CancelInvite(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void RemoveUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void PromoteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void DemoteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void BlockUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void UnblockUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void QueryGroupInvites(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const IGroupInvites> GetGroupInvites(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) override;
	virtual void QueryGroupRequests(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const IGroupRequests> GetGroupRequests(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) override;
	virtual void QueryGroupBlacklist(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const IGroupBlacklist> GetGroupBlacklist(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) override;
	virtual void QueryIncomingApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void QueryConfigHeadcount(const FUniqueNetId& ContextUserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void QueryConfigMembership(const FUniqueNetId& ContextUserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const FGroupConfigValue> GetConfigValue(const FString& Key) override;
	virtual void TransferGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& NewOwnerId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void DeleteGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void SetNamespace(const FString& Ns) override;
	virtual const FString& GetNamespace() const override;

protected:
	/** A refused operation reports its failure on the next tick, never inside the call. */
	void RefuseRequest(const TCHAR* Operation, const FOnGroupsRequestDone& OnCompleted);
	void RefuseSearch(const TCHAR* Operation, const FOnGroupSearchDone& OnCompleted);

	/** Put in place of "`ns" in the templates. */
	FString Namespace;

	// Paths below the service's base URL; "`ns", "`groupId", "`accountId" and "`query" are replaced.
	FString GroupsBaseUrl;
	FString GroupsFindUrl;
	FString UserMembershipUrl;
	FString OutgoingApplicationsUrl;
	FString IncomingApplicationsUrl;
	FString OutgoingInvitationsUrl;
	FString IncomingInvitationsUrl;
	FString GroupUrl;
	FString GroupOwnershipUrl;
	FString GroupRosterUrl;
	FString GroupRosterUserUrl;
	FString GroupAdminsUserUrl;
	FString InviteUrl;
	FString InviteUserUrl;
	FString InviteUserAcceptUrl;
	FString InviteUserDeclineUrl;
	FString RequestUrl;
	FString RequestUserUrl;
	FString RequestUserAcceptUrl;
	FString RequestUserDeclineUrl;
	FString BlacklistUrl;
	FString BlacklistUserUrl;
	FString ConfigHeadcountUrl;
	FString ConfigMembershipUrl;
};

typedef TSharedPtr<FOnlineGroupsKovo, ESPMode::ThreadSafe> FOnlineGroupsKovoPtr;
