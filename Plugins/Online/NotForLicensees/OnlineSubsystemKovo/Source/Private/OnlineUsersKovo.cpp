#include "OnlineUsersKovo.h"

#include "OnlineIdentityKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

FOnlineUsersKovo::FOnlineUsersKovo(FOnlineSubsystemKovo* InSubsystem)
	: FAccountServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineUsersKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryUserAccountsUrl"), QueryUserAccountsUrl);
}

FString FOnlineUsersKovo::GetLocalUserIdStr(int32 LocalUserNum) const
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	const FUniqueNetIdPtr LocalUserId = Identity.IsValid() ? Identity->GetUniquePlayerId(LocalUserNum) : nullptr;
	return LocalUserId.IsValid() ? LocalUserId->ToString() : FString();
}

bool FOnlineUsersKovo::QueryUserInfo(int32 /*LocalUserNum*/, const FUniqueNetIdRefArray& /*UserIds*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineUsersKovo::QueryUserInfo"));
	return false;
}

bool FOnlineUsersKovo::GetAllUserInfo(int32 LocalUserNum, TArray<TSharedRef<FOnlineUser>>& OutUsers)
{
	OutUsers.Empty();
	const FString LocalUserIdStr = GetLocalUserIdStr(LocalUserNum);
	if (LocalUserIdStr.IsEmpty())
	{
		return false;
	}
	if (const TArray<TSharedRef<FOnlineUser>>* Users = UserInfoCache.Find(LocalUserIdStr))
	{
		OutUsers = *Users;
	}
	return true;
}

TSharedPtr<FOnlineUser> FOnlineUsersKovo::GetUserInfo(int32 LocalUserNum, const FUniqueNetId& UserId)
{
	const FString LocalUserIdStr = GetLocalUserIdStr(LocalUserNum);
	if (LocalUserIdStr.IsEmpty())
	{
		return nullptr;
	}
	if (const TArray<TSharedRef<FOnlineUser>>* Users = UserInfoCache.Find(LocalUserIdStr))
	{
		for (const TSharedRef<FOnlineUser>& User : *Users)
		{
			if (*User->GetUserId() == UserId)
			{
				return User;
			}
		}
	}
	return nullptr;
}

bool FOnlineUsersKovo::QueryUserIdMapping(const FUniqueNetId& /*UserId*/, const FString& /*DisplayNameOrEmail*/, const FOnQueryUserMappingComplete& /*Delegate*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineUsersKovo::QueryUserIdMapping"));
	return false;
}

bool FOnlineUsersKovo::QueryExternalIdMappings(const FUniqueNetId& /*UserId*/, const FExternalIdQueryOptions& /*QueryOptions*/, const TArray<FString>& /*ExternalIds*/, const FOnQueryExternalIdMappingsComplete& /*Delegate*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineUsersKovo::QueryExternalIdMappings"));
	return false;
}

void FOnlineUsersKovo::GetExternalIdMappings(const FExternalIdQueryOptions& /*QueryOptions*/, const TArray<FString>& ExternalIds, TArray<FUniqueNetIdPtr>& OutIds)
{
	// No mapping is cached until mappings are queried: one empty entry per id.
	OutIds.Empty();
	for (int32 Index = 0; Index < ExternalIds.Num(); ++Index)
	{
		OutIds.Add(nullptr);
	}
}

FUniqueNetIdPtr FOnlineUsersKovo::GetExternalIdMapping(const FExternalIdQueryOptions& /*QueryOptions*/, const FString& /*ExternalId*/)
{
	return nullptr;
}
