// The records of game sessions: settings, session information, named sessions, searches.
#pragma once

#include "CoreMinimal.h"
#include "OnlineKeyValuePair.h"
#include "OnlineSubsystemTypes.h"

// Keys of search parameters and session settings.
#define SEARCH_KEY_MAPNAME FName(TEXT("MAPNAME"))
#define SEARCH_KEY_DEDICATED_ONLY FName(TEXT("DEDICATEDONLY"))
#define SEARCH_KEY_EMPTY_SERVERS_ONLY FName(TEXT("EMPTYONLY"))
#define SEARCH_KEY_NONEMPTY_SERVERS_ONLY FName(TEXT("NONEMPTYONLY"))
#define SEARCH_KEY_SECURE_SERVERS_ONLY FName(TEXT("SECUREONLY"))
#define SEARCH_KEY_PRESENCE FName(TEXT("PRESENCESEARCH"))
#define SEARCH_KEY_MIN_SLOTS_AVAILABLE FName(TEXT("MINSLOTSAVAILABLE"))
#define SEARCH_KEY_EXCLUDE_UNIQUE_IDS FName(TEXT("EXCLUDEUNIQUEIDS"))
#define SETTING_KEY_BEACON_PORT FName(TEXT("BEACONPORT"))

namespace EOnlineDataAdvertisementType
{
	enum Type : uint8
	{
		DontAdvertise = 0,
		ViaPingOnly = 1,
		ViaOnlineService = 2,
		ViaOnlineServiceAndPing = 3,
	};

	// "DontAdvertise", "ViaPingOnly", "OnlineService", "OnlineServiceAndPing"; an empty text for
	// any other value.
	const TCHAR* ToString(EOnlineDataAdvertisementType::Type EnumVal);
}

namespace EOnlineComparisonOp
{
	enum Type : uint8
	{
		Equals = 0,
		NotEquals,
		GreaterThan,
		GreaterThanEquals,
		LessThan,
		LessThanEquals,
		Near,
		In,
		NotIn,
	};

	// "Equals" ... "NotIn"; an empty text for any other value.
	const TCHAR* ToString(EOnlineComparisonOp::Type EnumVal);
}

namespace EOnlineSessionState
{
	enum Type
	{
		NoSession = 0,
		Creating,
		Pending,
		Starting,
		InProgress,
		Ending,
		Ended,
		Destroying,
	};

	// "NoSession" ... "Destroying"; an empty text for any other value.
	const TCHAR* ToString(EOnlineSessionState::Type EnumVal);
}

namespace EOnJoinSessionCompleteResult
{
	enum Type
	{
		Success = 0,
		SessionIsFull,
		SessionDoesNotExist,
		CouldNotRetrieveAddress,
		AlreadyInSession,
		UnknownError,
	};

	const TCHAR* ToString(EOnJoinSessionCompleteResult::Type EnumVal);
}

class FOnlineSessionSetting
{
public:
	FVariantData Data;
	EOnlineDataAdvertisementType::Type AdvertisementType = EOnlineDataAdvertisementType::DontAdvertise;

	FOnlineSessionSetting() = default;
	template <typename ValueType>
	FOnlineSessionSetting(const ValueType& InData, EOnlineDataAdvertisementType::Type InAdvertisementType)
		: Data(InData), AdvertisementType(InAdvertisementType)
	{
	}

	// "<value text> :<advertisement type>"
	FString ToString() const;
};

typedef TMap<FName, FOnlineSessionSetting> FSessionSettings;

class FOnlineSessionSettings
{
public:
	int32 NumPublicConnections = 0;
	int32 NumPrivateConnections = 0;
	bool bShouldAdvertise = false;
	bool bAllowJoinInProgress = false;
	bool bIsLANMatch = false;
	bool bIsDedicated = false;
	bool bUsesStats = false;
	bool bAllowInvites = false;
	bool bUsesPresence = false;
	bool bAllowJoinViaPresence = false;
	bool bAllowJoinViaPresenceFriendsOnly = false;
	bool bAntiCheatProtected = false;
	int32 BuildUniqueId = 0;
	FSessionSettings Settings;

	FOnlineSessionSettings() = default;
	virtual ~FOnlineSessionSettings() = default;
	FOnlineSessionSettings(const FOnlineSessionSettings&) = default;
	FOnlineSessionSettings& operator=(const FOnlineSessionSettings&) = default;

	// Adds or replaces a setting.
	template <typename ValueType>
	void Set(FName Key, const ValueType& Value, EOnlineDataAdvertisementType::Type InType)
	{
		FOnlineSessionSetting& Setting = Settings.FindOrAdd(Key);
		Setting.Data.SetValue(Value);
		Setting.AdvertisementType = InType;
	}
	void Set(FName Key, const FOnlineSessionSetting& SrcSetting) { Settings.Add(Key, SrcSetting); }

	// False, leaving Value, when there is no such setting (or it has another type).
	template <typename ValueType>
	bool Get(FName Key, ValueType& Value) const
	{
		const FOnlineSessionSetting* Setting = Settings.Find(Key);
		if (Setting == nullptr || Setting->Data.GetType() != FVariantData(Value).GetType())
		{
			return false;
		}
		Setting->Data.GetValue(Value);
		return true;
	}

	bool Remove(FName Key) { return Settings.Remove(Key) > 0; }
};

// Where a session is and what it is called; each subsystem derives its own.
class FOnlineSessionInfo
{
public:
	virtual ~FOnlineSessionInfo() = default;

	// Each subsystem decides what makes two infos the same session; the default compares the
	// session ids' texts.
	virtual bool operator==(const FOnlineSessionInfo& Other) const;
	virtual const uint8* GetBytes() const = 0;
	virtual int32 GetSize() const = 0;
	virtual bool IsValid() const = 0;
	virtual FString ToString() const = 0;
	virtual FString ToDebugString() const = 0;
	virtual const FUniqueNetId& GetSessionId() const = 0;

protected:
	FOnlineSessionInfo() = default;
	FOnlineSessionInfo(const FOnlineSessionInfo&) = default;
	FOnlineSessionInfo& operator=(const FOnlineSessionInfo&) = default;
};

class FOnlineSession
{
public:
	FUniqueNetIdPtr OwningUserId;
	FString OwningUserName;
	FOnlineSessionSettings SessionSettings;
	TSharedPtr<FOnlineSessionInfo> SessionInfo;
	int32 NumOpenPrivateConnections = 0;
	int32 NumOpenPublicConnections = 0;

	FOnlineSession() = default;
	explicit FOnlineSession(const FOnlineSessionSettings& InSessionSettings) : SessionSettings(InSessionSettings) {}
	virtual ~FOnlineSession() = default;
	FOnlineSession(const FOnlineSession&) = default;
	FOnlineSession& operator=(const FOnlineSession&) = default;

	FString GetSessionIdStr() const;
};

class FNamedOnlineSession : public FOnlineSession
{
public:
	FName SessionName;
	int32 HostingPlayerNum = INDEX_NONE;
	TArray<FUniqueNetIdRef> RegisteredPlayers;
	EOnlineSessionState::Type SessionState = EOnlineSessionState::NoSession;

	FNamedOnlineSession(FName InSessionName, const FOnlineSessionSettings& InSessionSettings)
		: FOnlineSession(InSessionSettings), SessionName(InSessionName)
	{
	}
	FNamedOnlineSession(FName InSessionName, const FOnlineSession& Session)
		: FOnlineSession(Session), SessionName(InSessionName)
	{
	}
	virtual ~FNamedOnlineSession() override = default;
	FNamedOnlineSession(const FNamedOnlineSession&) = default;
	FNamedOnlineSession& operator=(const FNamedOnlineSession&) = default;
};

class FOnlineSessionSearchParam
{
public:
	FVariantData Data;
	EOnlineComparisonOp::Type ComparisonOp = EOnlineComparisonOp::Equals;

	FOnlineSessionSearchParam() = default;
	template <typename ValueType>
	FOnlineSessionSearchParam(const ValueType& InData, EOnlineComparisonOp::Type InComparisonOp)
		: Data(InData), ComparisonOp(InComparisonOp)
	{
	}
};

typedef TMap<FName, FOnlineSessionSearchParam> FSearchParams;

class FOnlineSearchSettings
{
public:
	FSearchParams SearchParams;

	template <typename ValueType>
	void Set(FName Key, const ValueType& Value, EOnlineComparisonOp::Type InType)
	{
		FOnlineSessionSearchParam& Param = SearchParams.FindOrAdd(Key);
		Param.Data.SetValue(Value);
		Param.ComparisonOp = InType;
	}

	// False, leaving Value, when there is no such parameter (or it has another type).
	template <typename ValueType>
	bool Get(FName Key, ValueType& Value) const
	{
		const FOnlineSessionSearchParam* Param = SearchParams.Find(Key);
		if (Param == nullptr || Param->Data.GetType() != FVariantData(Value).GetType())
		{
			return false;
		}
		Param->Data.GetValue(Value);
		return true;
	}
};

class FOnlineSessionSearchResult
{
public:
	FOnlineSession Session;
	int32 PingInMs = 9999;

	FOnlineSessionSearchResult() = default;
	bool IsValid() const { return Session.SessionInfo.IsValid() && Session.SessionInfo->IsValid(); }
	FString GetSessionIdStr() const { return Session.GetSessionIdStr(); }
};

class FOnlineSessionSearch
{
public:
	TArray<FOnlineSessionSearchResult> SearchResults;
	EOnlineAsyncTaskState::Type SearchState = EOnlineAsyncTaskState::NotStarted;
	int32 MaxSearchResults = 1;
	FOnlineSearchSettings QuerySettings;
	bool bIsLanQuery = false;
	int32 PingBucketSize = 0;
	// Free for the subsystem's use (the search's id).
	uint32 PlatformHash = 0;
	float TimeoutInSeconds = 0.0f;

	FOnlineSessionSearch() = default;
	virtual ~FOnlineSessionSearch() = default;

	// Called when the results are in; the default keeps them in the order they came.
	virtual void SortSearchResults() {}
	// Settings of a result before the service's values are read into it.
	virtual TSharedPtr<FOnlineSessionSettings> GetDefaultSessionSettings() const { return MakeShared<FOnlineSessionSettings>(); }
};

class IOnlineSession;

// True when the named session of SessionInterface has the player among its registered players.
bool IsPlayerInSessionImpl(IOnlineSession* SessionInterface, FName SessionName, const FUniqueNetId& UniqueId);
// Writes a named session to the log (Verbose, LogOnline).
void DumpNamedSession(const FNamedOnlineSession* NamedSession);
