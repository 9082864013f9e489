// The users service: public account records of other users with sanitized display names, and
// the user lookups it forwards to the persona and account mapping services.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineUserInterface.h"
#include "BaseServiceKovo.h"

/** One user's public record; attribute names ignore letter case. */
class FOnlineUserInfoKovo : public FOnlineUser
{
public:
	explicit FOnlineUserInfoKovo(const FString& InUserId) : UserId(MakeShared<FStringNetId>(InUserId)) {}

	virtual FUniqueNetIdRef GetUserId() const override { return UserId; }
	/** The attribute "name". */
	virtual FString GetRealName() const override;
	/** "displayName", or "<platform>:displayname" for a platform. */
	virtual FString GetDisplayName(const FString& Platform = FString()) const override;
	virtual bool GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const override;

	FUniqueNetIdRef UserId;
	TMap<FString, FString> Attributes;
};

/** A record waiting for sanitized names: key "" is the display name, else the auth type. */
struct FUserInfoSanitizeEntryKovo
{
	TSharedRef<FOnlineUserInfoKovo> User;
	TMap<FString, FString> Names;
	/** The local account whose query it answers: only that account's cache takes it. */
	FString LocalUserIdStr;
};

struct FPendingUserInfoQueryKovo
{
	int32 LocalUserNum = 0;
	/** The local account that asked; its answer is cached for no other. */
	FString LocalUserIdStr;
	/** Every id of the call, not only this request's batch. */
	TArray<FUniqueNetIdRef> UserIds;
};

class FOnlineUsersKovo
	: public IOnlineUser
	, public FAccountServiceKovo
	, public TSharedFromThis<FOnlineUsersKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineUsersKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineUsersKovo() override = default;

	// IOnlineUser
	/** Up to 100 ids per request; one query per local user at a time. */
	virtual bool QueryUserInfo(int32 LocalUserNum, const FUniqueNetIdRefArray& UserIds) override;
	virtual bool GetAllUserInfo(int32 LocalUserNum, TArray<TSharedRef<FOnlineUser>>& OutUsers) override;
	/** The record that the local user's queries cached for UserId; empty without a local user or record. */
	virtual TSharedPtr<FOnlineUser> GetUserInfo(int32 LocalUserNum, const FUniqueNetId& UserId) override;
	/** Forwarded to the persona service. */
	virtual bool QueryUserIdMapping(const FUniqueNetId& UserId, const FString& DisplayNameOrEmail, const FOnQueryUserMappingComplete& Delegate = FOnQueryUserMappingComplete()) override;
	/** Forwarded to the account mapping service, as are the two getters below. */
	virtual bool QueryExternalIdMappings(const FUniqueNetId& UserId, const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds, const FOnQueryExternalIdMappingsComplete& Delegate = FOnQueryExternalIdMappingsComplete()) override;
	virtual void GetExternalIdMappings(const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds, TArray<FUniqueNetIdPtr>& OutIds) override;
	virtual FUniqueNetIdPtr GetExternalIdMapping(const FExternalIdQueryOptions& QueryOptions, const FString& ExternalId) override;

protected:
	friend class FOnlineUsersKovoTestAccess;

	/** The text id of a local user, empty when the local user has none. */
	FString GetLocalUserIdStr(int32 LocalUserNum) const;

	void QueryUserInfo_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void HandleSanitizedMessage(bool bSuccess, const TArray<FString>& SanitizedMessages, int32 LocalUserNum, TArray<FString> SanitizingNames);
	/** Puts Record in place of the user's earlier one. */
	static void ReplaceCachedUser(TArray<TSharedRef<FOnlineUser>>& Users, const TSharedRef<FOnlineUserInfoKovo>& Record);
	/** Fires the completion once nothing of the query waits any more. */
	void FireWhenDone(int32 LocalUserNum);
	void NoteFailure(const FString& Error);

	FString QueryUserAccountsUrl;

	/** Local account id text -> the records its queries cached; one record per user id. */
	TMap<FString, TArray<TSharedRef<FOnlineUser>>> UserInfoCache;
	TArray<TPair<TSharedRef<IHttpRequest>, FPendingUserInfoQueryKovo>> PendingUserInfoRequests;
	/** Ids cached since the completion last fired. */
	TArray<FUniqueNetIdRef> CompletedUserIds;
	TArray<FUserInfoSanitizeEntryKovo> PendingSanitizeEntries;
	/** The first failure since the completion last fired: one failed part fails the query. */
	FString QueryError;
	/** A sanitizer may answer inside its call; the completion then fires after the call. */
	bool bSendingToSanitizer = false;
};

typedef TSharedPtr<FOnlineUsersKovo, ESPMode::ThreadSafe> FOnlineUsersKovoPtr;
