// The users service: public account records of other users, and user lookups.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineUserInterface.h"
#include "BaseServiceKovo.h"

class FOnlineUsersKovo
	: public IOnlineUser
	, public FAccountServiceKovo
	, public TSharedFromThis<FOnlineUsersKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineUsersKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineUsersKovo() override = default;

	// IOnlineUser
	virtual bool QueryUserInfo(int32 LocalUserNum, const FUniqueNetIdRefArray& UserIds) override;
	virtual bool GetAllUserInfo(int32 LocalUserNum, TArray<TSharedRef<FOnlineUser>>& OutUsers) override;
	/** The record that the local user's queries cached for UserId; empty without a local user or record. */
	virtual TSharedPtr<FOnlineUser> GetUserInfo(int32 LocalUserNum, const FUniqueNetId& UserId) override;
	virtual bool QueryUserIdMapping(const FUniqueNetId& UserId, const FString& DisplayNameOrEmail, const FOnQueryUserMappingComplete& Delegate = FOnQueryUserMappingComplete()) override;
	virtual bool QueryExternalIdMappings(const FUniqueNetId& UserId, const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds, const FOnQueryExternalIdMappingsComplete& Delegate = FOnQueryExternalIdMappingsComplete()) override;
	virtual void GetExternalIdMappings(const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds, TArray<FUniqueNetIdPtr>& OutIds) override;
	virtual FUniqueNetIdPtr GetExternalIdMapping(const FExternalIdQueryOptions& QueryOptions, const FString& ExternalId) override;

protected:
	/** The text id of a local user, empty when the local user has none. */
	FString GetLocalUserIdStr(int32 LocalUserNum) const;

	FString QueryUserAccountsUrl;

	/** Local account id text -> the records its queries cached; one record per user id. */
	TMap<FString, TArray<TSharedRef<FOnlineUser>>> UserInfoCache;
};

typedef TSharedPtr<FOnlineUsersKovo, ESPMode::ThreadSafe> FOnlineUsersKovoPtr;
