// Game sessions: hosting, finding, joining, invitations and registered players.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineSessionSettings.h"
#include "OnlineSubsystemTypes.h"

namespace ESessionFailure
{
	enum Type
	{
		ServiceConnectionLost,
	};
}

typedef TArray<FUniqueNetIdRef> FUniqueNetIdRefList;

DECLARE_MULTICAST_DELEGATE_TwoParams(FOnCreateSessionComplete, FName /*SessionName*/, bool /*bWasSuccessful*/);
typedef FOnCreateSessionComplete::FDelegate FOnCreateSessionCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnStartSessionComplete, FName /*SessionName*/, bool /*bWasSuccessful*/);
typedef FOnStartSessionComplete::FDelegate FOnStartSessionCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnUpdateSessionComplete, FName /*SessionName*/, bool /*bWasSuccessful*/);
typedef FOnUpdateSessionComplete::FDelegate FOnUpdateSessionCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnEndSessionComplete, FName /*SessionName*/, bool /*bWasSuccessful*/);
typedef FOnEndSessionComplete::FDelegate FOnEndSessionCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnDestroySessionComplete, FName /*SessionName*/, bool /*bWasSuccessful*/);
typedef FOnDestroySessionComplete::FDelegate FOnDestroySessionCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnMatchmakingComplete, FName /*SessionName*/, bool /*bWasSuccessful*/);
typedef FOnMatchmakingComplete::FDelegate FOnMatchmakingCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnCancelMatchmakingComplete, FName /*SessionName*/, bool /*bWasSuccessful*/);
typedef FOnCancelMatchmakingComplete::FDelegate FOnCancelMatchmakingCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_OneParam(FOnFindSessionsComplete, bool /*bWasSuccessful*/);
typedef FOnFindSessionsComplete::FDelegate FOnFindSessionsCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_OneParam(FOnCancelFindSessionsComplete, bool /*bWasSuccessful*/);
typedef FOnCancelFindSessionsComplete::FDelegate FOnCancelFindSessionsCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_OneParam(FOnPingSearchResultsComplete, bool /*bWasSuccessful*/);
typedef FOnPingSearchResultsComplete::FDelegate FOnPingSearchResultsCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnJoinSessionComplete, FName /*SessionName*/, EOnJoinSessionCompleteResult::Type /*Result*/);
typedef FOnJoinSessionComplete::FDelegate FOnJoinSessionCompleteDelegate;
// Per local user: (local user, bWasSuccessful, the friend's session).
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnFindFriendSessionComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FOnlineSessionSearchResult& /*FriendSearchResult*/);
typedef FOnFindFriendSessionComplete::FDelegate FOnFindFriendSessionCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnSessionUserInviteAccepted, bool /*bWasSuccessful*/, int32 /*ControllerId*/,
	FUniqueNetIdPtr /*UserId*/, const FOnlineSessionSearchResult& /*InviteResult*/);
typedef FOnSessionUserInviteAccepted::FDelegate FOnSessionUserInviteAcceptedDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnSessionInviteReceived, const FUniqueNetId& /*UserId*/, const FUniqueNetId& /*FromId*/,
	const FString& /*AppId*/, const FOnlineSessionSearchResult& /*InviteResult*/);
typedef FOnSessionInviteReceived::FDelegate FOnSessionInviteReceivedDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnRegisterPlayersComplete, FName /*SessionName*/, const FUniqueNetIdRefList& /*Players*/,
	bool /*bWasSuccessful*/);
typedef FOnRegisterPlayersComplete::FDelegate FOnRegisterPlayersCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnUnregisterPlayersComplete, FName /*SessionName*/, const FUniqueNetIdRefList& /*Players*/,
	bool /*bWasSuccessful*/);
typedef FOnUnregisterPlayersComplete::FDelegate FOnUnregisterPlayersCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnSessionFailure, const FUniqueNetId& /*PlayerId*/, ESessionFailure::Type /*FailureType*/);
typedef FOnSessionFailure::FDelegate FOnSessionFailureDelegate;

DECLARE_DELEGATE_ThreeParams(FOnSingleSessionResultCompleteDelegate, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FOnlineSessionSearchResult& /*SearchResult*/);
DECLARE_DELEGATE_TwoParams(FOnRegisterLocalPlayerCompleteDelegate, const FUniqueNetId& /*UserId*/,
	EOnJoinSessionCompleteResult::Type /*Result*/);
DECLARE_DELEGATE_TwoParams(FOnUnregisterLocalPlayerCompleteDelegate, const FUniqueNetId& /*UserId*/, const bool /*bWasSuccessful*/);

// The port names of GetResolvedConnectString.
#define SESSION_PORT_GAME FName(TEXT("GamePort"))
#define SESSION_PORT_BEACON FName(TEXT("BeaconPort"))

class IOnlineSession
{
public:
	// The named-session table. The returned record belongs to the interface.
	virtual FNamedOnlineSession* AddNamedSession(FName SessionName, const FOnlineSession& Session) = 0;
	virtual FNamedOnlineSession* AddNamedSession(FName SessionName, const FOnlineSessionSettings& SessionSettings) = 0;

	virtual ~IOnlineSession() = default;

	virtual FNamedOnlineSession* GetNamedSession(FName SessionName) = 0;
	virtual void RemoveNamedSession(FName SessionName) = 0;
	virtual bool HasPresenceSession() = 0;
	virtual EOnlineSessionState::Type GetSessionState(FName SessionName) const = 0;

	virtual bool CreateSession(const FUniqueNetId& HostingPlayerId, FName SessionName, const FOnlineSessionSettings& NewSessionSettings) = 0;
	virtual bool CreateSession(int32 HostingPlayerNum, FName SessionName, const FOnlineSessionSettings& NewSessionSettings) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnCreateSessionComplete, FName, bool);
	virtual bool StartSession(FName SessionName) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnStartSessionComplete, FName, bool);
	virtual bool UpdateSession(FName SessionName, FOnlineSessionSettings& UpdatedSessionSettings, bool bShouldRefreshOnlineData = true) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnUpdateSessionComplete, FName, bool);
	virtual bool EndSession(FName SessionName) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnEndSessionComplete, FName, bool);
	virtual bool DestroySession(FName SessionName,
		const FOnDestroySessionCompleteDelegate& CompletionDelegate = FOnDestroySessionCompleteDelegate()) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnDestroySessionComplete, FName, bool);
	virtual bool IsPlayerInSession(FName SessionName, const FUniqueNetId& UniqueId) = 0;
	virtual bool StartMatchmaking(const FUniqueNetIdRefList& LocalPlayers, FName SessionName,
		const FOnlineSessionSettings& NewSessionSettings, TSharedRef<FOnlineSessionSearch>& SearchSettings) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnMatchmakingComplete, FName, bool);
	virtual bool CancelMatchmaking(int32 SearchingPlayerNum, FName SessionName) = 0;
	virtual bool CancelMatchmaking(const FUniqueNetId& SearchingPlayerId, FName SessionName) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnCancelMatchmakingComplete, FName, bool);
	virtual bool FindSessions(int32 SearchingPlayerNum, const TSharedRef<FOnlineSessionSearch>& SearchSettings) = 0;
	virtual bool FindSessions(const FUniqueNetId& SearchingPlayerId, const TSharedRef<FOnlineSessionSearch>& SearchSettings) = 0;
	DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnFindSessionsComplete, bool);
	virtual bool FindSessionById(const FUniqueNetId& SearchingUserId, const FUniqueNetId& SessionId, const FUniqueNetId& FriendId,
		const FOnSingleSessionResultCompleteDelegate& CompletionDelegate) = 0;
	virtual bool CancelFindSessions() = 0;
	DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnCancelFindSessionsComplete, bool);
	virtual bool PingSearchResults(const FOnlineSessionSearchResult& SearchResult) = 0;
	DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnPingSearchResultsComplete, bool);
	virtual bool JoinSession(int32 PlayerNum, FName SessionName, const FOnlineSessionSearchResult& DesiredSession) = 0;
	virtual bool JoinSession(const FUniqueNetId& PlayerId, FName SessionName, const FOnlineSessionSearchResult& DesiredSession) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnJoinSessionComplete, FName, EOnJoinSessionCompleteResult::Type);
	virtual bool FindFriendSession(int32 LocalUserNum, const FUniqueNetId& Friend) = 0;
	virtual bool FindFriendSession(const FUniqueNetId& LocalUserId, const FUniqueNetId& Friend) = 0;
	DEFINE_ONLINE_PLAYER_DELEGATE_TWO_PARAM(OnFindFriendSessionComplete, bool, const FOnlineSessionSearchResult&);
	virtual bool SendSessionInviteToFriend(int32 LocalUserNum, FName SessionName, const FUniqueNetId& Friend) = 0;
	virtual bool SendSessionInviteToFriend(const FUniqueNetId& LocalUserId, FName SessionName, const FUniqueNetId& Friend) = 0;
	virtual bool SendSessionInviteToFriends(int32 LocalUserNum, FName SessionName, const FUniqueNetIdRefList& Friends) = 0;
	virtual bool SendSessionInviteToFriends(const FUniqueNetId& LocalUserId, FName SessionName, const FUniqueNetIdRefList& Friends) = 0;
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnSessionUserInviteAccepted, bool, int32, FUniqueNetIdPtr, const FOnlineSessionSearchResult&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnSessionInviteReceived, const FUniqueNetId&, const FUniqueNetId&, const FString&,
		const FOnlineSessionSearchResult&);
	virtual bool GetResolvedConnectString(FName SessionName, FString& ConnectInfo, FName PortType = SESSION_PORT_GAME) = 0;
	virtual bool GetResolvedConnectString(const FOnlineSessionSearchResult& SearchResult, FName PortType, FString& ConnectInfo) = 0;
	virtual FOnlineSessionSettings* GetSessionSettings(FName SessionName) = 0;
	virtual bool RegisterPlayer(FName SessionName, const FUniqueNetId& PlayerId, bool bWasInvited) = 0;
	virtual bool RegisterPlayers(FName SessionName, const FUniqueNetIdRefList& Players, bool bWasInvited = false) = 0;
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnRegisterPlayersComplete, FName, const FUniqueNetIdRefList&, bool);
	virtual bool UnregisterPlayer(FName SessionName, const FUniqueNetId& PlayerId) = 0;
	virtual bool UnregisterPlayers(FName SessionName, const FUniqueNetIdRefList& Players) = 0;
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnUnregisterPlayersComplete, FName, const FUniqueNetIdRefList&, bool);
	virtual void RegisterLocalPlayer(const FUniqueNetId& PlayerId, FName SessionName, const FOnRegisterLocalPlayerCompleteDelegate& Delegate) = 0;
	virtual void UnregisterLocalPlayer(const FUniqueNetId& PlayerId, FName SessionName,
		const FOnUnregisterLocalPlayerCompleteDelegate& Delegate) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnSessionFailure, const FUniqueNetId&, ESessionFailure::Type);
	virtual int32 GetNumSessions() = 0;
	virtual void DumpSessionState() = 0;
};

typedef TSharedPtr<IOnlineSession, ESPMode::ThreadSafe> IOnlineSessionPtr;
