// The groups service: player groups on the game backend's groups service, the JSON records of
// its requests and answers, and the per-user caches the getters answer from.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineGroupsInterface.h"
#include "Serialization/JsonSerializerMacros.h"
#include "BaseServiceKovo.h"

namespace GroupsKovoJson
{
	/**
	 * An id field: read as a new string id of the JSON string (empty text when the key is
	 * missing or not a string); written as the id's text, empty without an id.
	 */
	void SerializeId(FJsonSerializerBase& Serializer, const TCHAR* Name, FUniqueNetIdPtr& Id);
	/** A date field: read only from an ISO 8601 string; the zero date is not written. */
	void SerializeDate(FJsonSerializerBase& Serializer, const TCHAR* Name, FDateTime& Date);
	FUniqueNetIdRef EmptyId();
}

// ---------------------------------------------------------------------------------------------
// Entries of the lists, as the backend sends them

struct FGroupRosterEntryKovo : public FGroupRosterEntry, public FJsonSerializable
{
	FGroupRosterEntryKovo() { AccountId = GroupsKovoJson::EmptyId(); }
	BEGIN_JSON_SERIALIZER
		GroupsKovoJson::SerializeId(Serializer, TEXT("accountId"), AccountId);
		JSON_SERIALIZE("admin", bAdmin);
		JSON_SERIALIZE("isOwner", bIsOwner);
		GroupsKovoJson::SerializeDate(Serializer, TEXT("joinedAt"), JoinedAt);
	END_JSON_SERIALIZER
};

struct FGroupInviteEntryKovo : public FGroupInviteEntry, public FJsonSerializable
{
	FGroupInviteEntryKovo()
	{
		AccountId = GroupsKovoJson::EmptyId();
		GroupHost = GroupsKovoJson::EmptyId();
	}
	BEGIN_JSON_SERIALIZER
		GroupsKovoJson::SerializeId(Serializer, TEXT("accountId"), AccountId);
		GroupsKovoJson::SerializeId(Serializer, TEXT("groupHost"), GroupHost);
		GroupsKovoJson::SerializeDate(Serializer, TEXT("sentAt"), SentAt);
	END_JSON_SERIALIZER
};

struct FGroupApplicationEntryKovo : public FGroupApplicationEntry, public FJsonSerializable
{
	FGroupApplicationEntryKovo() { AccountId = GroupsKovoJson::EmptyId(); }
	BEGIN_JSON_SERIALIZER
		GroupsKovoJson::SerializeId(Serializer, TEXT("accountId"), AccountId);
		GroupsKovoJson::SerializeDate(Serializer, TEXT("sentAt"), SentAt);
	END_JSON_SERIALIZER
};

struct FGroupBlacklistEntryKovo : public FGroupBlacklistEntry, public FJsonSerializable
{
	FGroupBlacklistEntryKovo() { AccountId = GroupsKovoJson::EmptyId(); }
	BEGIN_JSON_SERIALIZER
		GroupsKovoJson::SerializeId(Serializer, TEXT("accountId"), AccountId);
		JSON_SERIALIZE("applicant", bApplicant);
	END_JSON_SERIALIZER
};

struct FUserApplicationEntryKovo : public FUserApplicationEntry, public FJsonSerializable
{
	FUserApplicationEntryKovo()
	{
		AccountId = GroupsKovoJson::EmptyId();
		GroupId = GroupsKovoJson::EmptyId();
	}
	BEGIN_JSON_SERIALIZER
		GroupsKovoJson::SerializeId(Serializer, TEXT("accountId"), AccountId);
		GroupsKovoJson::SerializeDate(Serializer, TEXT("sentAt"), SentAt);
		GroupsKovoJson::SerializeId(Serializer, TEXT("groupId"), GroupId);
		JSON_SERIALIZE("namespace", Namespace);
		JSON_SERIALIZE("name", Name);
	END_JSON_SERIALIZER
};

struct FUserInvitationEntryKovo : public FUserInvitationEntry, public FJsonSerializable
{
	FUserInvitationEntryKovo()
	{
		AccountId = GroupsKovoJson::EmptyId();
		GroupHost = GroupsKovoJson::EmptyId();
		GroupId = GroupsKovoJson::EmptyId();
	}
	BEGIN_JSON_SERIALIZER
		GroupsKovoJson::SerializeId(Serializer, TEXT("accountId"), AccountId);
		GroupsKovoJson::SerializeId(Serializer, TEXT("groupHost"), GroupHost);
		GroupsKovoJson::SerializeDate(Serializer, TEXT("sentAt"), SentAt);
		GroupsKovoJson::SerializeId(Serializer, TEXT("groupId"), GroupId);
		JSON_SERIALIZE("namespace", Namespace);
		JSON_SERIALIZE("name", Name);
	END_JSON_SERIALIZER
};

struct FUserMembershipEntryKovo : public FUserMembershipEntry, public FJsonSerializable
{
	FUserMembershipEntryKovo()
	{
		AccountId = GroupsKovoJson::EmptyId();
		GroupId = GroupsKovoJson::EmptyId();
		Owner = GroupsKovoJson::EmptyId();
	}
	BEGIN_JSON_SERIALIZER
		GroupsKovoJson::SerializeId(Serializer, TEXT("accountId"), AccountId);
		JSON_SERIALIZE("admin", bAdmin);
		JSON_SERIALIZE("isOwner", bIsOwner);
		GroupsKovoJson::SerializeDate(Serializer, TEXT("joinedAt"), JoinedAt);
		JSON_SERIALIZE("namespace", Namespace);
		GroupsKovoJson::SerializeId(Serializer, TEXT("groupId"), GroupId);
		JSON_SERIALIZE("name", Name);
		GroupsKovoJson::SerializeId(Serializer, TEXT("owner"), Owner);
	END_JSON_SERIALIZER
};

// ---------------------------------------------------------------------------------------------
// Lists: one group's or one user's entries, read from {"elements": [...]}

template <typename EntryType, typename JsonEntryType>
class TGroupEntryListKovo : public IGroupEntryListView<EntryType>, public FJsonSerializable
{
public:
	/** The list of the group or user whose id text is KeyText, with no entries. */
	explicit TGroupEntryListKovo(const FString& KeyText) : ListId(MakeShared<FStringNetId>(KeyText)) {}

	virtual const EntryType* FindEntry(const FUniqueNetId& EntryId) const override
	{
		for (const JsonEntryType& Entry : Entries)
		{
			if (Entry.AccountId.IsValid() && *Entry.AccountId == EntryId)
			{
				return &Entry;
			}
		}
		return nullptr;
	}
	virtual EntryType* FindEntry(const FUniqueNetId& EntryId) override
	{
		return const_cast<EntryType*>(static_cast<const TGroupEntryListKovo*>(this)->FindEntry(EntryId));
	}
	virtual FUniqueNetIdRef GetListId() const override { return ListId; }
	virtual void CopyEntries(TArray<EntryType>& OutEntries) const override
	{
		OutEntries.Empty(Entries.Num());
		for (const JsonEntryType& Entry : Entries)
		{
			OutEntries.Add(static_cast<const EntryType&>(Entry));
		}
	}

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("elements", Entries, JsonEntryType);
	END_JSON_SERIALIZER

	FUniqueNetIdRef ListId;
	TArray<JsonEntryType> Entries;
};

typedef TGroupEntryListKovo<FGroupRosterEntry, FGroupRosterEntryKovo> FGroupRosterKovo;
typedef TGroupEntryListKovo<FGroupInviteEntry, FGroupInviteEntryKovo> FGroupInvitesKovo;
typedef TGroupEntryListKovo<FGroupApplicationEntry, FGroupApplicationEntryKovo> FGroupApplicationsKovo;
typedef TGroupEntryListKovo<FGroupBlacklistEntry, FGroupBlacklistEntryKovo> FGroupBlacklistKovo;
typedef TGroupEntryListKovo<FUserApplicationEntry, FUserApplicationEntryKovo> FUserApplicationsKovo;
typedef TGroupEntryListKovo<FUserInvitationEntry, FUserInvitationEntryKovo> FUserInvitationsKovo;
typedef TGroupEntryListKovo<FUserMembershipEntry, FUserMembershipEntryKovo> FUserMembershipsKovo;

// ---------------------------------------------------------------------------------------------
// Groups

/** The body of a create or an update. */
struct FGroupDisplayFieldsKovo : public FGroupDisplayFields, public FJsonSerializable
{
	FString Namespace;

	FGroupDisplayFieldsKovo() = default;
	FGroupDisplayFieldsKovo(const FGroupDisplayFields& Fields, const FString& InNamespace)
		: FGroupDisplayFields(Fields), Namespace(InNamespace)
	{
	}

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("name", Name);
		JSON_SERIALIZE("namespace", Namespace);
		JSON_SERIALIZE("motto", Motto);
		JSON_SERIALIZE("lang", Language);
		JSON_SERIALIZE("description", Description);
		JSON_SERIALIZE("inviteOnly", bInviteOnly);
	END_JSON_SERIALIZER
};

/** One group. Reading "id" and "owner" rewrites the texts of the two ids it already holds. */
class FGroupInfoKovo : public IGroupInfoView, public FJsonSerializable
{
public:
	/** A group whose id text is KeyText, with an owner of empty text. */
	explicit FGroupInfoKovo(const FString& KeyText);

	virtual FUniqueNetIdRef GetGroupId() const override { return GroupId; }
	virtual const FString& GetNamespace() const override { return Namespace; }
	virtual const FGroupDisplayFields& GetDisplayFields() const override { return DisplayFields; }
	virtual FUniqueNetIdRef GetOwner() const override { return Owner; }
	virtual uint32 GetSize() const override { return Size; }
	virtual const FDateTime& GetCreatedAt() const override { return CreatedAt; }
	virtual const FDateTime& GetUpdatedAt() const override { return UpdatedAt; }
	virtual FString GetKeyText() const override { return GroupId->ToString(); }

	virtual void Serialize(FJsonSerializerBase& Serializer, bool bFlatObject) override;

	TSharedRef<FStringNetId> GroupId;
	FString Namespace;
	FGroupDisplayFields DisplayFields;
	TSharedRef<FStringNetId> Owner;
	uint32 Size = 0;
	FDateTime CreatedAt;
	FDateTime UpdatedAt;
};

/** The answer of a search: {"elements": [group, ...]}. */
struct FGroupSearchResultKovo : public FJsonSerializable
{
	FGroupSearchResult SearchResult;

	virtual void Serialize(FJsonSerializerBase& Serializer, bool bFlatObject) override;
};

// ---------------------------------------------------------------------------------------------
// The service

/** What one context user's requests cached; keys are id texts and ignore letter case. */
struct FGroupsUserCacheKovo
{
	TMap<FString, TSharedRef<FGroupInfoKovo>> GroupInfos;
	TMap<FString, TSharedRef<FGroupRosterKovo>> Rosters;
	TMap<FString, TSharedRef<FGroupInvitesKovo>> GroupInvites;
	TMap<FString, TSharedRef<FGroupApplicationsKovo>> GroupRequests;
	TMap<FString, TSharedRef<FGroupBlacklistKovo>> Blacklists;
	TMap<FString, TSharedRef<FUserMembershipsKovo>> Memberships;
	/** The applications a user sent. */
	TMap<FString, TSharedRef<FUserApplicationsKovo>> UserApplications;
	/** The applications to the groups a user manages, kept apart from the ones it sent. */
	TMap<FString, TSharedRef<FUserApplicationsKovo>> UserIncomingApplications;
	/** Outgoing or incoming, whichever completed last. */
	TMap<FString, TSharedRef<FUserInvitationsKovo>> UserInvitations;
	/** The service's namespace limits, shared by every user. */
	TSharedRef<TMap<FString, TSharedRef<FGroupConfigValue>>> ConfigValues;

	explicit FGroupsUserCacheKovo(const TSharedRef<TMap<FString, TSharedRef<FGroupConfigValue>>>& InConfigValues)
		: ConfigValues(InConfigValues)
	{
	}
};

typedef TSharedRef<FGroupsUserCacheKovo, ESPMode::ThreadSafe> FGroupsUserCacheKovoRef;

class FOnlineGroupsKovo
	: public IOnlineGroups
	, public FGameServiceKovo
	, public TSharedFromThis<FOnlineGroupsKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineGroupsKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineGroupsKovo() override = default;

	/** The base's start, then the namespace and the URL templates from the ini. */
	virtual void Init() override;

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
	/** The applications the user sent. */
	virtual TSharedPtr<const IUserApplications> GetUserApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId) override;
	virtual void QueryOutgoingInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void QueryIncomingInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual TSharedPtr<const IUserInvitations> GetUserInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId) override;
	virtual void UpdateGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FGroupDisplayFields& GroupInfo, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void AcceptUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void DeclineUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	virtual void InviteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted) override;
	/** The flag is accepted and not used. */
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
	/** The next request built takes the new namespace; a later Init reads the ini's again. */
	virtual void SetNamespace(const FString& Ns) override;
	virtual const FString& GetNamespace() const override;

	/** The applications to the groups the user manages (QueryIncomingApplications). */
	TSharedPtr<const IUserApplications> GetUserIncomingApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId);

	/** The cache of a context user, made empty on first use. */
	FGroupsUserCacheKovoRef GetUserCache(const FUniqueNetId& ContextUserId);

protected:
	typedef TFunction<void(const FString& /*Error*/)> FOnGroupsRequestRefused;

	/** Base URL, path append of the template, then the namespace (percent-encoded). */
	FString BuildNamespaceUrl(const FString& Template) const;
	/** BuildNamespaceUrl, then the group's and the account's id texts (percent-encoded). */
	FString BuildGroupUserUrl(const FString& Template, const FUniqueNetId* GroupId, const FUniqueNetId* AccountId) const;

	/**
	 * Creates, binds and queues one request for the context user. A request the subsystem
	 * refuses loses its completion and OnRefused answers the caller on the next tick.
	 */
	void SendGroupsRequest(FName RequestName, const TCHAR* Verb, const FUniqueNetId& ContextUserId, const FString& Url,
		const FString& Body, const TFunction<void(const TSharedRef<FOnlineHttpRequest>&, const FGroupsUserCacheKovoRef&)>& BindCompletion,
		const FOnGroupsRequestRefused& OnRefused);

	/** Stores the record of a list answer under its key; false when the answer is no list. */
	typedef TFunction<bool(const FGroupsUserCacheKovoRef&, const FHttpResponsePtr&, const TSharedPtr<FJsonValue>&, const FString&)> FStoreGroupsRecord;

	/** A GET of a list; its answer is read by the reader ReadOffGameThread sets, StoreRecord applies it. */
	void SendListQuery(FName RequestName, const FUniqueNetId& ContextUserId, const FString& Url, const FString& KeyText,
		const FOnGroupsRequestDone& OnCompleted, void (*ReadOffGameThread)(IHttpRequest&), const FStoreGroupsRecord& StoreRecord);
	template <typename RecordType>
	void SendListQueryFor(FName RequestName, const FUniqueNetId& ContextUserId, const FString& Url, const FString& KeyText,
		TMap<FString, TSharedRef<RecordType>> FGroupsUserCacheKovo::*Map, const FOnGroupsRequestDone& OnCompleted);
	void SendGroupInfoQuery(FName RequestName, const TCHAR* Verb, const FUniqueNetId& ContextUserId, const FString& Url,
		const FString& KeyText, const FString& Body, bool bRequireId, const FOnGroupsRequestDone& OnCompleted);
	template <typename RecordType>
	void SendAction(FName RequestName, const TCHAR* Verb, const FUniqueNetId& ContextUserId, const FString& Url,
		const FString& KeyText, TMap<FString, TSharedRef<RecordType>> FGroupsUserCacheKovo::*Map, const FOnGroupsRequestDone& OnCompleted);
	void SendConfigQuery(FName RequestName, const FUniqueNetId& ContextUserId, const FString& Url, const FString& KeyText,
		const FOnGroupsRequestDone& OnCompleted);

	/**
	 * A completion's common start: tracks the request and parses the answer (not for the config queries).
	 * OutContent, when given, receives the body read as JSON.
	 */
	bool ProcessGroupsResponse(FName RequestName, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, int32& OutStatus,
		TSharedPtr<FJsonValue>* OutContent = nullptr);
	static FString GetResponseErrorText(const FHttpResponsePtr& Response);
	void AnswerRefusal(const FOnGroupsRequestDone& OnCompleted, const FString& Error) const;

	/** Context user's id text -> that user's cache. */
	TMap<FString, FGroupsUserCacheKovoRef> UserCaches;
	/** "Headcount" and "Membership" -> the namespace's limits, shared by every user. */
	TSharedRef<TMap<FString, TSharedRef<FGroupConfigValue>>> ConfigValues;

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
