// Groups: creating and finding groups, their members, invitations, applications and
// blacklists, and the service's configuration values.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"

// Declares the contract between a game and a groups service: plain entry structs, read-only views
// over cached data, and an abstract class of requests. A request names the acting user and reports
// through a single-cast delegate whose result holds a status, an id and an error text, but not the
// data queried. That data is read with the matching Get call, so a Query normally has to finish
// before its Get is useful. A group search is the exception, since its delegate delivers the
// groups themselves.
struct FGroupDisplayFields
{
	FText Name;
	FText Description;
	FText Motto;
	FString Language;
	bool bInviteOnly = false;
};

struct FGroupRosterEntry
{
	// Null in a default-constructed entry, so check it before dereferencing. FindEntry matches on
	// this field.
	FUniqueNetIdPtr AccountId;
	bool bAdmin = false;
	bool bIsOwner = false;
	FDateTime JoinedAt;
};

struct FGroupInviteEntry
{
	FUniqueNetIdPtr AccountId;
	FUniqueNetIdPtr GroupHost;
	FDateTime SentAt;
};

struct FGroupApplicationEntry
{
	FUniqueNetIdPtr AccountId;
	FDateTime SentAt;
};

struct FGroupBlacklistEntry
{
	FUniqueNetIdPtr AccountId;
	bool bApplicant = false;
};

// Holds what FGroupApplicationEntry holds plus the group's id, namespace and name, because a list
// kept per user must say which group each entry concerns. FindEntry compares AccountId, not
// GroupId, so finding one group here means walking the entries from CopyEntries.
struct FUserApplicationEntry
{
	FUniqueNetIdPtr AccountId;
	FDateTime SentAt;
	FUniqueNetIdPtr GroupId;
	FString Namespace;
	FText Name;
};

struct FUserInvitationEntry
{
	FUniqueNetIdPtr AccountId;
	FUniqueNetIdPtr GroupHost;
	FDateTime SentAt;
	FUniqueNetIdPtr GroupId;
	FString Namespace;
	FText Name;
};

struct FUserMembershipEntry
{
	FUniqueNetIdPtr AccountId;
	bool bAdmin = false;
	bool bIsOwner = false;
	FDateTime JoinedAt;
	FString Namespace;
	FUniqueNetIdPtr GroupId;
	FText Name;
	FUniqueNetIdPtr Owner;
};

struct FGroupConfigValue
{
	FUniqueNetIdPtr Id;
	FString Key;
	// A stored 0 looks the same as this default; only the pointer from GetConfigValue can be null
	// to tell the two apart.
	int32 Value = 0;
};

// A cached group, as the game reads it.
class IGroupInfoView
{
public:
	virtual ~IGroupInfoView() = default;
	// Returns a shared reference, which can't be null, unlike the FUniqueNetIdPtr fields of the
	// entry structs. An implementation therefore needs a real id object from the start.
	virtual FUniqueNetIdRef GetGroupId() const = 0;
	virtual const FString& GetNamespace() const = 0;
	// The reference points at data outside the caller's control, so keep the shared pointer to the
	// view while using it, or copy the fields.
	virtual const FGroupDisplayFields& GetDisplayFields() const = 0;
	virtual FUniqueNetIdRef GetOwner() const = 0;
	virtual uint32 GetSize() const = 0;
	virtual const FDateTime& GetCreatedAt() const = 0;
	virtual const FDateTime& GetUpdatedAt() const = 0;
	// The key under which the view is cached.
	virtual FString GetKeyText() const = 0;
};

// A cached list (roster, invitations, ...), as the game reads it.
template <typename EntryType>
class IGroupEntryListView
{
public:
	virtual ~IGroupEntryListView() = default;
	// The first entry whose AccountId equals the id, or null.
	virtual const EntryType* FindEntry(const FUniqueNetId& EntryId) const = 0;
	// Allows editing an entry in place. The getters of IOnlineGroups hand out pointers to const
	// lists, so callers there get the const overload. Nothing here promises that the pointer
	// outlives a change of the list; use CopyEntries for entries that must be kept.
	virtual EntryType* FindEntry(const FUniqueNetId& EntryId) = 0;
	// The group or user the list belongs to.
	virtual FUniqueNetIdRef GetListId() const = 0;
	// Replaces OutEntries with copies of all entries, in order.
	virtual void CopyEntries(TArray<EntryType>& OutEntries) const = 0;
};

// These names are aliases of template instances, not classes, so they can't be forward-declared
// with "class IGroupRoster;". Lists with different entry types are unrelated types and don't
// convert to each other.
typedef IGroupEntryListView<FGroupRosterEntry> IGroupRoster;
typedef IGroupEntryListView<FGroupInviteEntry> IGroupInvites;
typedef IGroupEntryListView<FGroupApplicationEntry> IGroupRequests;
typedef IGroupEntryListView<FGroupBlacklistEntry> IGroupBlacklist;
typedef IGroupEntryListView<FUserApplicationEntry> IUserApplications;
typedef IGroupEntryListView<FUserInvitationEntry> IUserInvitations;
typedef IGroupEntryListView<FUserMembershipEntry> IUserMembership;

struct FGroupsRequestResult
{
	// The HTTP status of the answer.
	int32 Status = 0;
	// May be null, as it is after default construction.
	FUniqueNetIdPtr Id;
	FString ErrorText;

	FGroupsRequestResult() = default;
	// The id is taken by value and moved into place, so passing a temporary costs no extra
	// reference count. The error text may be left out.
	FGroupsRequestResult(int32 InStatus, FUniqueNetIdPtr InId, const FString& InErrorText = FString())
		: Status(InStatus), Id(MoveTemp(InId)), ErrorText(InErrorText)
	{
	}
};

struct FGroupSearchOptions
{
	// The text to search for.
	FString Query;
};

struct FGroupSearchResult
{
	int32 Status = 0;
	// Elements are shared references and so never null. Copying the array keeps the views alive
	// after the delegate returns.
	TArray<TSharedRef<const IGroupInfoView>> Groups;
	// Paging of the answer.
	int32 PageOffset = 0;
	// Starts at -1, which can't be a real size, so an unset field differs from a page of 0. The
	// paging fields only describe the answer: FGroupSearchOptions has no place to send them back.
	int32 PageSize = -1;
	FString Cursor;
};

// The result is passed by reference, so a listener that needs it later must copy it. Executing an
// unbound single-cast delegate is an error, so implementations should use ExecuteIfBound or check
// first.
DECLARE_DELEGATE_OneParam(FOnGroupsRequestDone, const FGroupsRequestResult& /*Result*/);
DECLARE_DELEGATE_OneParam(FOnGroupSearchDone, const FGroupSearchResult& /*Result*/);

// Raised when cached group data changes (group id).
DECLARE_MULTICAST_DELEGATE_OneParam(FOnGroupUpdated, const FUniqueNetId& /*GroupId*/);

class IOnlineGroups
{
public:
	// The caller has no group id yet; the Id of the result is the only field of the answer that
	// can carry one.
	virtual void CreateGroup(const FUniqueNetId& ContextUserId, const FGroupDisplayFields& GroupInfo,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void FindGroups(const FUniqueNetId& ContextUserId, const FGroupSearchOptions& SearchOptions,
		const FOnGroupSearchDone& OnCompleted) = 0;
	virtual void QueryGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	// Answers at once with a pointer that may be null, so test it even after a query has
	// completed.
	virtual TSharedPtr<const IGroupInfoView> GetGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) = 0;
	virtual void JoinGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void LeaveGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void CancelJoinRequest(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void AcceptInvite(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void DeclineInvite(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void QueryGroupRoster(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual TSharedPtr<const IGroupRoster> GetGroupRoster(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) = 0;
	virtual void QueryUserMembership(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual TSharedPtr<const IUserMembership> GetUserMembership(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId) = 0;
	virtual void QueryOutgoingApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual TSharedPtr<const IUserApplications> GetUserApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId) = 0;
	virtual void QueryOutgoingInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void QueryIncomingInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	// Two queries deal with invitations, outgoing and incoming, but this getter has no argument to
	// choose between them.
	virtual TSharedPtr<const IUserInvitations> GetUserInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId) = 0;
	virtual void UpdateGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FGroupDisplayFields& GroupInfo,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	// ContextUserId is the user who acts and UserId the one acted on. All three ids have the same
	// type, so swapped arguments still compile.
	virtual void AcceptUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void DeclineUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void InviteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	// The flag sits before the delegate, and the overloads differ by argument count. A class that
	// overrides only one of them hides the other from calls made through its own type.
	virtual void InviteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		bool bAllowBlocked, const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void CancelInvite(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void RemoveUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void PromoteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void DemoteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void BlockUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void UnblockUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void QueryGroupInvites(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual TSharedPtr<const IGroupInvites> GetGroupInvites(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) = 0;
	virtual void QueryGroupRequests(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual TSharedPtr<const IGroupRequests> GetGroupRequests(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) = 0;
	virtual void QueryGroupBlacklist(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual TSharedPtr<const IGroupBlacklist> GetGroupBlacklist(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId) = 0;
	virtual void QueryIncomingApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	// Neither config query takes a key or returns a value in its result; the number is read with
	// GetConfigValue, whose key the caller must know.
	virtual void QueryConfigHeadcount(const FUniqueNetId& ContextUserId, const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void QueryConfigMembership(const FUniqueNetId& ContextUserId, const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual TSharedPtr<const FGroupConfigValue> GetConfigValue(const FString& Key) = 0;
	// The third id is the future owner, not the acting user.
	virtual void TransferGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& NewOwnerId,
		const FOnGroupsRequestDone& OnCompleted) = 0;
	virtual void DeleteGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted) = 0;

	virtual ~IOnlineGroups() = default;

	virtual void SetNamespace(const FString& Ns) = 0;
	// The reference may be to the very string that SetNamespace replaces, so copy it if the old
	// value is needed afterwards.
	virtual const FString& GetNamespace() const = 0;

	// Not raised by the groups service of this project; kept for games that listen to it.
	FOnGroupUpdated OnGroupUpdated;
};

// Thread-safe mode makes the reference count atomic; it doesn't make calls on the interface safe
// from several threads.
typedef TSharedPtr<IOnlineGroups, ESPMode::ThreadSafe> IOnlineGroupsPtr;
