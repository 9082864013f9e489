// Presence: what users publish about themselves (online, playing, joinable, a status).
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineKeyValuePair.h"
#include "OnlineSubsystemTypes.h"

namespace EOnlinePresenceState
{
	enum Type : uint8
	{
		Online = 0,
		Offline = 1,
		Away = 2,
		ExtendedAway = 3,
		DoNotDisturb = 4,
		Chat = 5,
	};

	// "Online" ... "Chat"; an empty text for any other value.
	const TCHAR* ToString(EOnlinePresenceState::Type EnumVal);
}

typedef TMap<FString, FVariantData> FPresenceProperties;

class FOnlineUserPresenceStatus
{
public:
	FString StatusStr;
	EOnlinePresenceState::Type State = EOnlinePresenceState::Online;
	FPresenceProperties Properties;

	FOnlineUserPresenceStatus() = default;
	void Reset()
	{
		StatusStr.Empty();
		State = EOnlinePresenceState::Online;
		Properties.Empty();
	}
};

class FOnlineUserPresence
{
public:
	FUniqueNetIdPtr SessionId;
	bool bIsOnline = false;
	bool bIsPlaying = false;
	bool bIsPlayingThisGame = false;
	bool bIsJoinable = false;
	bool bHasVoiceSupport = false;
	FOnlineUserPresenceStatus Status;

	FOnlineUserPresence() { Reset(); }
	virtual ~FOnlineUserPresence() = default;
	FOnlineUserPresence(const FOnlineUserPresence&) = default;
	FOnlineUserPresence& operator=(const FOnlineUserPresence&) = default;

	// No session, every flag false, no status text or properties, state Offline.
	void Reset()
	{
		SessionId.Reset();
		bIsOnline = false;
		bIsPlaying = false;
		bIsPlayingThisGame = false;
		bIsJoinable = false;
		bHasVoiceSupport = false;
		Status.Reset();
		Status.State = EOnlinePresenceState::Offline;
	}
};

DECLARE_MULTICAST_DELEGATE_TwoParams(FOnPresenceReceived, const FUniqueNetId& /*UserId*/,
	const TSharedRef<FOnlineUserPresence>& /*Presence*/);
typedef FOnPresenceReceived::FDelegate FOnPresenceReceivedDelegate;

typedef TArray<TSharedRef<FOnlineUserPresence>> FOnlineUserPresenceArray;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnPresenceArrayUpdated, const FUniqueNetId& /*UserId*/,
	const FOnlineUserPresenceArray& /*NewPresences*/);
typedef FOnPresenceArrayUpdated::FDelegate FOnPresenceArrayUpdatedDelegate;

class IOnlinePresence
{
public:
	// (user id, bWasSuccessful)
	DECLARE_DELEGATE_TwoParams(FOnPresenceTaskCompleteDelegate, const FUniqueNetId& /*UserId*/, const bool /*bWasSuccessful*/);

	virtual ~IOnlinePresence() = default;

	virtual void SetPresence(const FUniqueNetId& User, const FOnlineUserPresenceStatus& Status,
		const FOnPresenceTaskCompleteDelegate& Delegate = FOnPresenceTaskCompleteDelegate()) = 0;
	virtual void QueryPresence(const FUniqueNetId& User,
		const FOnPresenceTaskCompleteDelegate& Delegate = FOnPresenceTaskCompleteDelegate()) = 0;

	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnPresenceReceived, const FUniqueNetId&, const TSharedRef<FOnlineUserPresence>&);
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnPresenceArrayUpdated, const FUniqueNetId&, const FOnlineUserPresenceArray&);

	virtual EOnlineCachedResult::Type GetCachedPresence(const FUniqueNetId& User, TSharedPtr<FOnlineUserPresence>& OutPresence) = 0;
	virtual EOnlineCachedResult::Type GetCachedPresenceForApp(const FUniqueNetId& LocalUserId, const FUniqueNetId& User,
		const FString& AppId, TSharedPtr<FOnlineUserPresence>& OutPresence) = 0;
};

typedef TSharedPtr<IOnlinePresence, ESPMode::ThreadSafe> IOnlinePresencePtr;
