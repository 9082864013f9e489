// Users: information about other users, and lookups of users by display name or external id.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineSubsystemTypes.h"

struct FExternalIdQueryOptions
{
	// The kind of external account the ids belong to.
	FString AuthType;
	// The texts are display names rather than ids.
	bool bLookupByDisplayName = false;

	FExternalIdQueryOptions() = default;
	FExternalIdQueryOptions(const FString& InAuthType, bool bInLookupByDisplayName)
		: AuthType(InAuthType), bLookupByDisplayName(bInLookupByDisplayName)
	{
	}
};

typedef TArray<FUniqueNetIdRef> FUniqueNetIdRefArray;

// (local user, bWasSuccessful, ids answered, error)
DECLARE_MULTICAST_DELEGATE_FourParams(FOnQueryUserInfoComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueNetIdRefArray& /*UserIds*/, const FString& /*ErrorStr*/);
typedef FOnQueryUserInfoComplete::FDelegate FOnQueryUserInfoCompleteDelegate;

class IOnlineUser
{
public:
	// (bWasSuccessful, requesting user, the text looked up, the user found, error)
	DECLARE_DELEGATE_FiveParams(FOnQueryUserMappingComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/,
		const FString& /*DisplayNameOrEmail*/, const FUniqueNetId& /*FoundUserId*/, const FString& /*Error*/);
	// (bWasSuccessful, requesting user, options, the external ids asked for, error)
	DECLARE_DELEGATE_FiveParams(FOnQueryExternalIdMappingsComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/,
		const FExternalIdQueryOptions& /*QueryOptions*/, const TArray<FString>& /*ExternalIds*/, const FString& /*Error*/);

	virtual ~IOnlineUser() = default;

	virtual bool QueryUserInfo(int32 LocalUserNum, const FUniqueNetIdRefArray& UserIds) = 0;
	DEFINE_ONLINE_PLAYER_DELEGATE_THREE_PARAM(OnQueryUserInfoComplete, bool, const FUniqueNetIdRefArray&, const FString&);
	virtual bool GetAllUserInfo(int32 LocalUserNum, TArray<TSharedRef<FOnlineUser>>& OutUsers) = 0;
	// The cached information of a user, or an empty pointer.
	virtual TSharedPtr<FOnlineUser> GetUserInfo(int32 LocalUserNum, const FUniqueNetId& UserId) = 0;
	virtual bool QueryUserIdMapping(const FUniqueNetId& UserId, const FString& DisplayNameOrEmail,
		const FOnQueryUserMappingComplete& Delegate = FOnQueryUserMappingComplete()) = 0;
	virtual bool QueryExternalIdMappings(const FUniqueNetId& UserId, const FExternalIdQueryOptions& QueryOptions,
		const TArray<FString>& ExternalIds, const FOnQueryExternalIdMappingsComplete& Delegate = FOnQueryExternalIdMappingsComplete()) = 0;
	// One entry per external id, in order; an empty pointer where nothing is cached.
	virtual void GetExternalIdMappings(const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds,
		TArray<FUniqueNetIdPtr>& OutIds) = 0;
	virtual FUniqueNetIdPtr GetExternalIdMapping(const FExternalIdQueryOptions& QueryOptions, const FString& ExternalId) = 0;
};

typedef TSharedPtr<IOnlineUser, ESPMode::ThreadSafe> IOnlineUserPtr;
