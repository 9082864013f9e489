// The session interface: named game sessions on the backend's matchmaking service, on the LAN,
// and the invites that lead to them.
#pragma once

#include "CoreMinimal.h"
#include "HAL/ConsoleManager.h"
#include "Interfaces/OnlineSessionInterface.h"
#include "OnlineSessionSettings.h"
#include "OnlineSubsystemUtils.h"
#include "BaseServiceKovo.h"
#include "IPAddress.h"
#include "XmppConnection.h"

#include <memory>

struct FXmppMessage;
class FOnlineSessionKovo;
class FLANSession;
class FSessionRequestGate;
class FNboSerializeToBuffer;
class FNboSerializeFromBuffer;
class FJsonObject;
namespace OnlineSessionJsonKovo
{
	struct FSearchResultReadContext;
}

/** Seconds between two heartbeats of a hosted backend session. */
inline constexpr double HeartbeatInterval = 30.0;

/** Where a backend or LAN session is and what the backend calls it. */
class FOnlineSessionInfoKovo : public FOnlineSessionInfo
{
public:
	FOnlineSessionInfoKovo() = default;
	explicit FOnlineSessionInfoKovo(const FUniqueNetIdRef& InSessionId) : SessionId(InSessionId) {}
	virtual ~FOnlineSessionInfoKovo() override = default;

	/** A LAN session hosted here: the local host address on the URL port, a new GUID as id. */
	void Init(const FOnlineSessionKovo& SessionInterface);

	/** The records carry no bytes to compare: two infos are one session when their ids are. */
	virtual bool operator==(const FOnlineSessionInfo& Other) const override;
	virtual const uint8* GetBytes() const override { return nullptr; }
	virtual int32 GetSize() const override { return sizeof(FOnlineSessionInfoKovo); }
	virtual bool IsValid() const override;
	/** The session id's text, or "INVALID". */
	virtual FString ToString() const override;
	virtual FString ToDebugString() const override;
	/** The id, or a process-wide id with the text "Invalid" when there is none. */
	virtual const FUniqueNetId& GetSessionId() const override;

	TSharedPtr<FInternetAddr> HostAddr;
	/** The backend's "lastUpdated" text, as received. */
	FString LastUpdated;
	FUniqueNetIdPtr SessionId;
};

/** A named session with the bookkeeping of its tasks and heartbeats. Game thread. */
/**
 * The backend id a session's create received, for the tasks queued behind the create: they start
 * after it (the task queue is serial) but may start before its Finalize gives the session its
 * information. Written on the game thread before the create completes, read on the task thread.
 */
class FSessionCreateOutcome
{
public:
	void SetSessionId(const FString& InSessionId);
	/** Empty while the create has not received one (and for good when it failed). */
	FString GetSessionId() const;

private:
	mutable FCriticalSection Lock;
	FString SessionId;
};

class FNamedOnlineSessionKovo : public FNamedOnlineSession
{
public:
	FNamedOnlineSessionKovo(FName InSessionName, const FOnlineSession& Session);
	FNamedOnlineSessionKovo(FName InSessionName, const FOnlineSessionSettings& InSessionSettings);
	virtual ~FNamedOnlineSessionKovo() override = default;

	bool HasPendingOperations() const;
	void UpdatePendingOperationCount(bool bAdd);
	/** The last heartbeat counts as sent at now + Offset. */
	void ResetHeartbeatTime(double Offset);

	/** Session tasks on this session that have not finalised yet. */
	int32 PendingOperationCount = 0;
	/** Platform seconds. */
	double LastHeartbeatTime = 0.0;
	int32 HeartbeatFailureCount = 0;
	/** Players registered locally whose register task has not finished. */
	int32 PendingRegistrationCount = 0;
	/** Players unregistered locally whose unregister task has not finished. */
	int32 PendingUnregistrationCount = 0;
	/** Set while the session's create task is under way. */
	TSharedPtr<FSessionCreateOutcome, ESPMode::ThreadSafe> PendingCreate;

private:
	void InitBookkeeping();
};

/** Bodies in start and completion lines, or "<Payload>" unless the console variable asks for them. */
const FString& GetOutgoingPayloadForLog(const FString& Payload);
const FString& GetIncomingPayloadForLog(const FString& Payload);

/** "[DS]<host>-<process id>": the owner name of a dedicated server's sessions. */
FString GetDedicatedServerName();

/** One game invite as the service pushes it over XMPP. */
class FGameInviteKovo
{
public:
	/** The instance whose identity makes the owner id of the invite's session. */
	explicit FGameInviteKovo(FName InInstanceName = NAME_None) : InstanceName(InInstanceName) {}
	virtual ~FGameInviteKovo() = default;

	/** True when the session of the invite has an owner and a valid session information. */
	bool FromJson(const TSharedPtr<FJsonObject>& Json);

	FString FromId;
	FString SessionName;
	FString ClientId;
	FOnlineSessionSearchResult SearchResult;

private:
	FName InstanceName;
};

/** The search of the look-ups: it only holds their state and results. */
class FOnlineSessionSearchKovo : public FOnlineSessionSearch
{
public:
	FOnlineSessionSearchKovo();
	virtual ~FOnlineSessionSearchKovo() override = default;
};

class FOnlineSessionKovo
	: public IOnlineSession
	, public FGameServiceKovo
	, public TSharedFromThis<FOnlineSessionKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineSessionKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineSessionKovo() override;

	/** Game thread, every subsystem tick: the LAN beacon, a pending command-line invite, heartbeats. */
	void Tick(float DeltaTime);

	// IOnlineSession
	virtual FNamedOnlineSession* AddNamedSession(FName SessionName, const FOnlineSession& Session) override;
	virtual FNamedOnlineSession* AddNamedSession(FName SessionName, const FOnlineSessionSettings& SessionSettings) override;
	virtual FNamedOnlineSession* GetNamedSession(FName SessionName) override;
	virtual void RemoveNamedSession(FName SessionName) override;
	virtual bool HasPresenceSession() override;
	virtual EOnlineSessionState::Type GetSessionState(FName SessionName) const override;
	virtual bool CreateSession(const FUniqueNetId& HostingPlayerId, FName SessionName, const FOnlineSessionSettings& NewSessionSettings) override;
	virtual bool CreateSession(int32 HostingPlayerNum, FName SessionName, const FOnlineSessionSettings& NewSessionSettings) override;
	virtual bool StartSession(FName SessionName) override;
	virtual bool UpdateSession(FName SessionName, FOnlineSessionSettings& UpdatedSessionSettings, bool bShouldRefreshOnlineData = true) override;
	virtual bool EndSession(FName SessionName) override;
	virtual bool DestroySession(FName SessionName, const FOnDestroySessionCompleteDelegate& CompletionDelegate = FOnDestroySessionCompleteDelegate()) override;
	virtual bool IsPlayerInSession(FName SessionName, const FUniqueNetId& UniqueId) override;
	virtual bool StartMatchmaking(const FUniqueNetIdRefList& LocalPlayers, FName SessionName, const FOnlineSessionSettings& NewSessionSettings, TSharedRef<FOnlineSessionSearch>& SearchSettings) override;
	virtual bool CancelMatchmaking(int32 SearchingPlayerNum, FName SessionName) override;
	virtual bool CancelMatchmaking(const FUniqueNetId& SearchingPlayerId, FName SessionName) override;
	virtual bool FindSessions(int32 SearchingPlayerNum, const TSharedRef<FOnlineSessionSearch>& SearchSettings) override;
	virtual bool FindSessions(const FUniqueNetId& SearchingPlayerId, const TSharedRef<FOnlineSessionSearch>& SearchSettings) override;
	virtual bool FindSessionById(const FUniqueNetId& SearchingUserId, const FUniqueNetId& SessionId, const FUniqueNetId& FriendId, const FOnSingleSessionResultCompleteDelegate& CompletionDelegate) override;
	virtual bool CancelFindSessions() override;
	virtual bool PingSearchResults(const FOnlineSessionSearchResult& SearchResult) override;
	virtual bool JoinSession(int32 PlayerNum, FName SessionName, const FOnlineSessionSearchResult& DesiredSession) override;
	virtual bool JoinSession(const FUniqueNetId& PlayerId, FName SessionName, const FOnlineSessionSearchResult& DesiredSession) override;
	virtual bool FindFriendSession(int32 LocalUserNum, const FUniqueNetId& Friend) override;
	virtual bool FindFriendSession(const FUniqueNetId& LocalUserId, const FUniqueNetId& Friend) override;
	virtual bool SendSessionInviteToFriend(int32 LocalUserNum, FName SessionName, const FUniqueNetId& Friend) override;
	virtual bool SendSessionInviteToFriend(const FUniqueNetId& LocalUserId, FName SessionName, const FUniqueNetId& Friend) override;
	virtual bool SendSessionInviteToFriends(int32 LocalUserNum, FName SessionName, const FUniqueNetIdRefList& Friends) override;
	virtual bool SendSessionInviteToFriends(const FUniqueNetId& LocalUserId, FName SessionName, const FUniqueNetIdRefList& Friends) override;
	virtual bool GetResolvedConnectString(FName SessionName, FString& ConnectInfo, FName PortType = SESSION_PORT_GAME) override;
	virtual bool GetResolvedConnectString(const FOnlineSessionSearchResult& SearchResult, FName PortType, FString& ConnectInfo) override;
	virtual FOnlineSessionSettings* GetSessionSettings(FName SessionName) override;
	virtual bool RegisterPlayer(FName SessionName, const FUniqueNetId& PlayerId, bool bWasInvited) override;
	virtual bool RegisterPlayers(FName SessionName, const FUniqueNetIdRefList& Players, bool bWasInvited = false) override;
	virtual bool UnregisterPlayer(FName SessionName, const FUniqueNetId& PlayerId) override;
	virtual bool UnregisterPlayers(FName SessionName, const FUniqueNetIdRefList& Players) override;
	virtual void RegisterLocalPlayer(const FUniqueNetId& PlayerId, FName SessionName, const FOnRegisterLocalPlayerCompleteDelegate& Delegate) override;
	virtual void UnregisterLocalPlayer(const FUniqueNetId& PlayerId, FName SessionName, const FOnUnregisterLocalPlayerCompleteDelegate& Delegate) override;
	virtual int32 GetNumSessions() override;
	virtual void DumpSessionState() override;

	// FBaseServiceKovo
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;

	/** The named session as this subsystem's record; null when there is none. */
	FNamedOnlineSessionKovo* GetNamedSessionKovo(FName SessionName);
	/** Whether this process hosts the session. */
	bool OwnsSession(const FNamedOnlineSession* Session) const;
	/** Stores the status; a change is reported to the subsystem. */
	void SetConnectionStatus(EOnlineServerConnectionStatus::Type NewStatus);
	/** The local user number of a logged-in user's id; 0 for any other id. */
	int32 GetLocalUserNumFromId(const FUniqueNetId& UserId) const;

	/**
	 * Creates and queues one matchmaking request for a session task (task thread). Config is the
	 * task's copy of this service, taken on the game thread when the task was made: the request's
	 * retry settings and headers come from it, not from this service, which the game thread may
	 * reconfigure meanwhile. RequestingUserId is the user at RequestingPlayerNum, looked up then too.
	 * The completion reaches the task through Gate, which drops it when the queue refused the request.
	 * ReadOffGameThread, when given, sets the request's response reader.
	 */
	bool SendSessionRequest(const FBaseServiceKovo& Config, int32 RequestingPlayerNum, const FUniqueNetIdPtr& RequestingUserId, const FString& Url, const FString& Verb,
		const FString& Content, const TSharedRef<FSessionRequestGate>& Gate,
		const TFunction<void(IHttpRequest&)>& ReadOffGameThread = TFunction<void(IHttpRequest&)>());

	/** Registers local user 0 and its voice after a create or join. */
	void RegisterLocalPlayers(FNamedOnlineSession* Session);
	void RegisterVoice(const FUniqueNetId& PlayerId);
	void UnregisterVoice(const FUniqueNetId& PlayerId);

	/** Backend creators of the hosting tasks; each queues its task and returns 997 (pending). */
	uint32 CreateInternetSession(int32 HostingPlayerNum, FNamedOnlineSessionKovo* Session);
	uint32 StartInternetSession(FNamedOnlineSessionKovo* Session);
	uint32 EndInternetSession(FNamedOnlineSessionKovo* Session);
	uint32 DestroyInternetSession(FNamedOnlineSessionKovo* Session, const FOnDestroySessionCompleteDelegate& CompletionDelegate);
	/** 0 or -1. */
	int32 CreateLANSession(int32 HostingPlayerNum, FNamedOnlineSessionKovo* Session);

	/** Backend joins; 0 done, 997 pending, 0xFFFFFFFF failed. */
	uint32 JoinInternetSession(int32 PlayerNum, FNamedOnlineSessionKovo* Session, const FOnlineSession* SearchSession);
	uint32 JoinLANSession(int32 PlayerNum, FNamedOnlineSessionKovo* Session, const FOnlineSession* SearchSession);
	/** Writes the matchmaking request and queues the search task; 997. */
	uint32 FindInternetSession(int32 SearchingPlayerNum, const TSharedRef<FOnlineSessionSearch>& SearchSettings);
	/** Starts the LAN search; 997, or 0xFFFFFFFF when it could not start (the search then failed). */
	uint32 FindLANSession();
	/** Game thread: what reading Search's results needs of the game, as plain values the reading can take anywhere. */
	OnlineSessionJsonKovo::FSearchResultReadContext MakeSearchResultReadContext(const FOnlineSessionSearch& Search) const;
	const TSharedPtr<FOnlineSessionSearch>& GetCurrentSessionSearch() const { return CurrentSessionSearch; }
	/** Empties the search slot when it still holds that search. */
	void ReleaseCurrentSessionSearch(const FOnlineSessionSearch* Search)
	{
		if (CurrentSessionSearch.Get() == Search)
		{
			CurrentSessionSearch.Reset();
		}
	}

	// The LAN beacon's delegates and the answer packet.
	void OnValidQueryPacketReceived(uint8* PacketData, int32 PacketLength, uint64 ClientNonce);
	void OnValidResponsePacketReceived(uint8* PacketData, int32 PacketLength);
	void OnLANSearchTimeout();
	void AppendSessionToPacket(FNboSerializeToBuffer& Packet, const FOnlineSession* Session);
	void AppendSessionSettingsToPacket(FNboSerializeToBuffer& Packet, const FOnlineSessionSettings* Settings);
	void ReadSessionFromPacket(FNboSerializeFromBuffer& Packet, FOnlineSession* Session);
	void ReadGameSettingsFromPacket(FNboSerializeFromBuffer& Packet, FOnlineSessionSettings* Settings);

	const FUrlConfig& GetUrlConfig() const { return UrlConfig; }
	int32 GetSortWeight() const { return SortWeight; }
	FOnlineSubsystemKovo* GetKovoSubsystem() const { return KovoSubsystem; }

	/** Matchmaking paths; "`id" (and "`accountId") are filled in by the tasks. Fixed after construction. */
	FString CreateSessionUrl = TEXT("/api/matchmaking/session");
	FString ExistingSessionUrl = TEXT("/api/matchmaking/session/`id");
	FString ExistingSessionHeartbeatUrl = TEXT("/api/matchmaking/session/`id/heartbeat");
	FString JoinSessionUrl = TEXT("/api/matchmaking/session/`id/join?accountId=`accountId");
	FString StartSessionUrl = TEXT("/api/matchmaking/session/`id/start");
	FString EndSessionUrl = TEXT("/api/matchmaking/session/`id/stop");
	FString InviteSessionUrl = TEXT("/api/matchmaking/session/`id/invite");
	FString RegisterPlayerUrl = TEXT("/api/matchmaking/session/`id/players");
	FString FindSessionsUrl = TEXT("/api/matchmaking/session/matchMakingRequest");
	FString FindPlayerUrl = TEXT("/api/matchmaking/session/findPlayer/`id");

protected:
	/** A session invite from the command line, once the first local user has logged in. */
	void TickPendingInvite(float DeltaTime);
	/** Queues a heartbeat task for every hosted session that is due. */
	void TickHeartbeats(float DeltaTime);

	/** The command-line invite's look-up: tells the invite-accepted handlers that were bound when it started. */
	void OnFindInviteSessionComplete(int32 LocalUserNum, bool bWasSuccessful, const FOnlineSessionSearchResult& SearchResult,
		FOnSessionUserInviteAccepted Accepted);

	/** Whether a LAN session other than Ignored, or a LAN search, still needs the beacon. */
	bool IsLANBeaconInUse(const FNamedOnlineSession* Ignored) const;
	void DestroyLANBeacon();

	/** Game invites arrive as XMPP messages. */
	void OnXmppMessageReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppMessage>& Message);

	/** Written into every session document the service sends. */
	int32 SortWeight = 0;

	/** One binding per local user's connection, so that each is removed with its own connection. */
	TMap<const IXmppConnection*, FDelegateHandle> XmppMessageReceivedHandles;
	/** The LAN beacon, shared by every LAN session and the LAN search. */
	FLANSession* LANSession = nullptr;

	FUniqueNetIdPtr PendingInviteSessionId;
	FUniqueNetIdPtr PendingInviteFromId;
	bool bPendingInvite = false;

	/** Guards which records Sessions holds; the records themselves belong to the game thread. */
	mutable FCriticalSection SessionLock;
	/**
	 * Each record lives on its own, so that a pointer handed out stays valid until that session
	 * is removed, whatever else is added or removed meanwhile.
	 */
	TArray<std::unique_ptr<FNamedOnlineSessionKovo>> Sessions;

	/** The one search or look-up in flight. */
	TSharedPtr<FOnlineSessionSearch> CurrentSessionSearch;

	FUrlConfig UrlConfig;

	friend class FOnlineSessionKovoTestAccess;
};

typedef TSharedPtr<FOnlineSessionKovo, ESPMode::ThreadSafe> FOnlineSessionKovoPtr;
