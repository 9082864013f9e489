// The identity interface: login, logout, user ids, accounts and privileges of local users.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineSubsystemTypes.h"

namespace EUserPrivileges
{
	// A plain enum inside a namespace: the type is written EUserPrivileges::Type and the values
	// EUserPrivileges::CanPlay and so on.
	enum Type
	{
		CanPlay = 0,
		CanPlayOnline = 1,
		// Numbering runs on from 1, giving 2, 3 and 4. These are ordinals, not bits to combine,
		// and inserting one shifts those after it.
		CanCommunicateOnline,
		CanUseUserGeneratedContent,
		CanUserCrossPlay,
	};
}

// Login events.
DECLARE_MULTICAST_DELEGATE_OneParam(FOnLoginChanged, int32 /*LocalUserNum*/);
// The single-cast type that a listener binds and adds to the event.
typedef FOnLoginChanged::FDelegate FOnLoginChangedDelegate;

DECLARE_MULTICAST_DELEGATE_FourParams(FOnLoginStatusChanged, int32 /*LocalUserNum*/,
	ELoginStatus::Type /*OldStatus*/, ELoginStatus::Type /*NewStatus*/, const FUniqueNetId& /*NewId*/);
typedef FOnLoginStatusChanged::FDelegate FOnLoginStatusChangedDelegate;

// UserId is a reference, so even a failed login has to supply an id object.
DECLARE_MULTICAST_DELEGATE_FourParams(FOnLoginComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueNetId& /*UserId*/, const FString& /*Error*/);
typedef FOnLoginComplete::FDelegate FOnLoginCompleteDelegate;

DECLARE_MULTICAST_DELEGATE_TwoParams(FOnLogoutComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/);
typedef FOnLogoutComplete::FDelegate FOnLogoutCompleteDelegate;

class IOnlineIdentity
{
public:
	// Flags of a privilege answer; 0 is a grant.
	enum EPrivilegeResults : uint32
	{
		// Test for a grant with == 0; masking with this value always gives 0.
		NoFailures = 0,
		// Each failure has its own bit, so several fit in one answer: AgeRestrictionFailure (4)
		// with UserNotLoggedIn (32) gives 36. Such sums aren't enumerators, which is why the
		// delegate passes a uint32.
		RequiredPatchAvailable = 1 << 0,
		RequiredSystemUpdate = 1 << 1,
		AgeRestrictionFailure = 1 << 2,
		AccountTypeFailure = 1 << 3,
		UserNotFound = 1 << 4,
		UserNotLoggedIn = 1 << 5,
		ChatRestriction = 1 << 6,
		UGCRestriction = 1 << 7,
		GenericFailure = 1 << 8,
	};

	// (user id, privilege, EPrivilegeResults flags)
	DECLARE_DELEGATE_ThreeParams(FOnGetUserPrivilegeCompleteDelegate, const FUniqueNetId& /*UserId*/,
		EUserPrivileges::Type /*Privilege*/, uint32 /*PrivilegeResults*/);

	virtual ~IOnlineIdentity() = default;

	// The return value is separate from the outcome that OnLoginComplete reports. Bind the
	// listener before calling, since nothing here rules out the event firing during the call.
	virtual bool Login(int32 LocalUserNum, const FOnlineAccountCredentials& AccountCredentials) = 0;
	virtual bool Logout(int32 LocalUserNum) = 0;
	virtual bool AutoLogin(int32 LocalUserNum) = 0;
	virtual TSharedPtr<FUserOnlineAccount> GetUserAccount(const FUniqueNetId& UserId) const = 0;
	virtual TArray<TSharedPtr<FUserOnlineAccount>> GetAllUserAccounts() const = 0;
	virtual FUniqueNetIdPtr GetUniquePlayerId(int32 LocalUserNum) const = 0;
	virtual FUniqueNetIdPtr CreateUniquePlayerId(const FString& Str) = 0;
	// Takes raw bytes with their count, where the other overload takes text. Either may return
	// null.
	virtual FUniqueNetIdPtr CreateUniquePlayerId(uint8* Bytes, int32 Size) = 0;
	virtual ELoginStatus::Type GetLoginStatus(const FUniqueNetId& UserId) const = 0;
	virtual ELoginStatus::Type GetLoginStatus(int32 LocalUserNum) const = 0;
	virtual FString GetPlayerNickname(const FUniqueNetId& UserId) const = 0;
	virtual FString GetPlayerNickname(int32 LocalUserNum) const = 0;
	// A secret: never log it.
	virtual FString GetAuthToken(int32 LocalUserNum) const = 0;
	virtual void GetUserPrivilege(const FUniqueNetId& UserId, EUserPrivileges::Type Privilege,
		const FOnGetUserPrivilegeCompleteDelegate& Delegate) = 0;
	virtual FPlatformUserId GetPlatformUserIdFromUniqueNetId(const FUniqueNetId& UniqueNetId) const = 0;
	virtual FString GetAuthType() const = 0;

	// The PLAYER macros list only the arguments after the local user index, in the order of the
	// matching delegate declaration.
	DEFINE_ONLINE_PLAYER_DELEGATE_THREE_PARAM(OnLoginComplete, bool, const FUniqueNetId&, const FString&);
	DEFINE_ONLINE_PLAYER_DELEGATE_THREE_PARAM(OnLoginStatusChanged, ELoginStatus::Type, ELoginStatus::Type,
		const FUniqueNetId&);
	// Not a PLAYER macro, so the user index is listed as an ordinary argument.
	DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnLoginChanged, int32);
	DEFINE_ONLINE_PLAYER_DELEGATE_ONE_PARAM(OnLogoutComplete, bool);
};

typedef TSharedPtr<IOnlineIdentity, ESPMode::ThreadSafe> IOnlineIdentityPtr;
