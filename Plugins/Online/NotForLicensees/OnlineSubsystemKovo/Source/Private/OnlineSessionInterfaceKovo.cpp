/*
 * Keeps the table of named sessions and carries out what the game asks of them, over the LAN
 * beacon or through the matchmaking service. A front-end call checks the session's state, then
 * either finishes at once and fires its completion delegates, or sets a transitional state, queues
 * a task and leaves the outcome to that task. Tasks send their HTTP requests back through
 * SendSessionRequest, whose gate joins the queueing on the task thread to the completion on the
 * game thread. Tick drives the LAN beacon, an invite given on the command line and the heartbeats
 * of hosted sessions. One search runs at a time, held in CurrentSessionSearch, and SessionLock
 * guards walks and changes of the session table.
 */
#include "OnlineSessionInterfaceKovo.h"

#include "HAL/PlatformProcess.h"
#include "LANBeacon.h"
#include "NboSerializerKovo.h"
#include "Interfaces/VoiceInterface.h"
#include "Math/Math.h"
#include "Misc/Guid.h"
#include "OnlineFriendsKovo.h"
#include "OnlineIdentityKovo.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSessionAsyncKovo.h"
#include "OnlineSessionJsonKovo.h"
#include "OnlineSubsystemKovo.h"
#include "Serialization/JsonWriter.h"
#include "SocketSubsystem.h"
#include "XmppMessages.h"

#include <random>

namespace
{
	// Results of the front-ends: done, pending (a task was queued), failed.
	constexpr int32 ResultDone = 0;
	constexpr uint32 ResultPending = 997;
	constexpr int32 ResultFailed = -1;
	// The failure value for functions that return uint32. It has the same bits as ResultFailed,
	// since -1 converted to uint32 is 0xFFFFFFFF, and it equals neither 0 nor 997, so callers that
	// test for done or pending take it as a failure.
	constexpr uint32 ResultFailedCode = 0xFFFFFFFFu;

	// Makes an owned id from its text. The session's player list and the queued tasks keep
	// references to ids after the call returns, while the caller's id is only borrowed for the
	// length of the call.
	FUniqueNetIdRef CopyId(const FUniqueNetId& Id)
	{
		return MakeShared<FUniqueNetIdString>(Id.ToString());
	}

}

// ---------------------------------------------------------------------------------------------
// Session information

void FOnlineSessionInfoKovo::Init(const FOnlineSessionKovo& SessionInterface)
{
	// Without a socket subsystem HostAddr is not set here. IsValid then reports false for a new
	// info, and OnValidQueryPacketReceived passes over a session whose info has no host address.
	if (ISocketSubsystem* Sockets = ISocketSubsystem::Get(FName(TEXT("WINDOWS"))))
	{
		bool bCanBindAll = false;
		HostAddr = Sockets->GetLocalHostAddr(*GLog, bCanBindAll);
		HostAddr->SetPort(SessionInterface.GetUrlConfig().DefaultPort);
	}
	// Each call makes a new id, so running Init again for the same session gives it a new identity
	// on the network.
	SessionId = MakeShared<FUniqueNetIdString>(FGuid::NewGuid().ToString());
}

// Only the ids are compared: infos with the same id are equal even when their host addresses
// differ. Infos without an id both read as "Invalid" through GetSessionId and therefore compare
// equal too.
bool FOnlineSessionInfoKovo::operator==(const FOnlineSessionInfo& Other) const
{
	return GetSessionId().ToString().Equals(Other.GetSessionId().ToString(), ESearchCase::CaseSensitive);
}

// Needs both halves, an id and a host address. GetConnectStringFromSessionInfo asks for the
// address alone, so an info can give a connect string and still be invalid here.
bool FOnlineSessionInfoKovo::IsValid() const
{
	return SessionId.IsValid() && SessionId->IsValid() && HostAddr.IsValid() && HostAddr->IsValid();
}

FString FOnlineSessionInfoKovo::ToString() const
{
	return SessionId.IsValid() ? SessionId->ToString() : FString(TEXT("INVALID"));
}

FString FOnlineSessionInfoKovo::ToDebugString() const
{
	return FString::Printf(TEXT("HostIP: %s SessionId: %s"), HostAddr.IsValid() ? *HostAddr->ToString(true) : TEXT("INVALID"),
		SessionId.IsValid() ? *SessionId->ToDebugString() : TEXT("INVALID"));
}

const FUniqueNetId& FOnlineSessionInfoKovo::GetSessionId() const
{
	if (SessionId.IsValid())
	{
		return *SessionId;
	}
	// The function returns a reference, so the answer for a missing id must outlive the call; one
	// static object serves all of them.
	static const FUniqueNetIdString InvalidId(TEXT("Invalid"));
	return InvalidId;
}

// ---------------------------------------------------------------------------------------------
// Named sessions

FNamedOnlineSessionKovo::FNamedOnlineSessionKovo(FName InSessionName, const FOnlineSession& Session)
	: FNamedOnlineSession(InSessionName, Session)
{
	InitBookkeeping();
}

FNamedOnlineSessionKovo::FNamedOnlineSessionKovo(FName InSessionName, const FOnlineSessionSettings& InSessionSettings)
	: FNamedOnlineSession(InSessionName, InSessionSettings)
{
	InitBookkeeping();
}

// The lock lets the create's outcome be stored on one thread while a task that waited for the id
// reads it on another.
void FSessionCreateOutcome::SetSessionId(const FString& InSessionId)
{
	FScopeLock ScopeLock(&Lock);
	SessionId = InSessionId;
}

FString FSessionCreateOutcome::GetSessionId() const
{
	// The returned copy is made before the lock is released, so the caller holds its own string
	// and a later SetSessionId cannot change it.
	FScopeLock ScopeLock(&Lock);
	return SessionId;
}

// Sets the last beat between zero and one interval into the future. TickHeartbeats waits a full
// interval from there, so the first beat falls one to two intervals after creation: were the
// interval 30 seconds and the random draw 0.5, it would be due after 45 seconds.
void FNamedOnlineSessionKovo::InitBookkeeping()
{
	// Spread the first heartbeats of many sessions over one interval.
	LastHeartbeatTime = FPlatformTime::Seconds() + HeartbeatInterval * static_cast<double>(FMath::FRand());
}

bool FNamedOnlineSessionKovo::HasPendingOperations() const
{
	// The count has no lock; keeping its readers and writers on the game thread is what protects
	// it.
	check(IsInGameThread());
	return PendingOperationCount > 0;
}

// Additions and removals must pair up. A removal that is left out keeps the count above zero, and
// TickHeartbeats then skips the session from that point on.
void FNamedOnlineSessionKovo::UpdatePendingOperationCount(bool bAdd)
{
	check(IsInGameThread());
	PendingOperationCount += bAdd ? 1 : -1;
}

// A positive Offset puts the next beat off: with 10 it is due one interval and 10 seconds from
// now.
void FNamedOnlineSessionKovo::ResetHeartbeatTime(double Offset)
{
	LastHeartbeatTime = FPlatformTime::Seconds() + Offset;
}

// Builds the owner name of a dedicated server from the machine and the process, so that two
// servers on one machine differ by process id. A host called alpha with process 4242 gives
// "[DS]alpha-4242"; with no socket subsystem the host part stays "Unknown".
FString GetDedicatedServerName()
{
	FString HostText = TEXT("Unknown");
	if (ISocketSubsystem* Sockets = ISocketSubsystem::Get())
	{
		FString HostName;
		if (Sockets->GetHostName(HostName))
		{
			HostText = HostName;
		}
		else
		{
			bool bCanBindAll = false;
			const TSharedRef<FInternetAddr> Addr = Sockets->GetLocalHostAddr(*GLog, bCanBindAll);
			// The port is not opened or listened on. It only goes into the text, to tell apart
			// servers that have no host name to show.
			Addr->SetPort(32768 + FMath::Rand());
			HostText = Addr->ToString(true);
		}
	}
	return FString::Printf(TEXT("[DS]%s-%d"), *HostText, static_cast<int32>(FPlatformProcess::GetCurrentProcessId()));
}

// ---------------------------------------------------------------------------------------------
// Construction

FOnlineSessionKovo::FOnlineSessionKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineSessionKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("CreateSessionUrl"), CreateSessionUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("ExistingSessionUrl"), ExistingSessionUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("ExistingSessionHeartbeatUrl"), ExistingSessionHeartbeatUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RegisterPlayerUrl"), RegisterPlayerUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("FindSessionsUrl"), FindSessionsUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("FindPlayerUrl"), FindPlayerUrl);
	UrlConfig.Init();
	FParse::Value(FCommandLine::Get(), TEXT("SortWeight="), SortWeight);

	// Both arguments are needed; with only one of them no invite is noted. Nothing is looked up
	// here, because the user is not yet known to be logged in and no handler may be bound:
	// TickPendingInvite waits for both.
	FString InviteSessionId;
	FString InviteFromId;
	if (FParse::Value(FCommandLine::Get(), TEXT("invitesession="), InviteSessionId) &&
		FParse::Value(FCommandLine::Get(), TEXT("invitefrom="), InviteFromId))
	{
		PendingInviteSessionId = MakeShared<FUniqueNetIdString>(InviteSessionId);
		PendingInviteFromId = MakeShared<FUniqueNetIdString>(InviteFromId);
		bPendingInvite = true;
	}
	// Hands out a raw pointer to this object under the instance name, which is why the destructor
	// has to unregister it.
	OnlineSessionJsonKovo::RegisterSessionInterface(InSubsystem ? InSubsystem->GetInstanceName() : NAME_None, this);
}

FOnlineSessionKovo::~FOnlineSessionKovo()
{
	// The beacon's delegates hold raw pointers to this object, so the beacon must be gone before
	// the object is.
	DestroyLANBeacon();
	OnlineSessionJsonKovo::UnregisterSessionInterface(this);
}

void FOnlineSessionKovo::Tick(float DeltaTime)
{
	KOVO_SCOPE_CYCLE_COUNTER(STAT_Session_Interface);
	// The states above NotUsingLanBeacon are hosting and searching; an idle beacon has nothing to
	// tick.
	if (LANSession && LANSession->GetBeaconState() > ELanBeaconState::NotUsingLanBeacon)
	{
		LANSession->Tick(DeltaTime);
	}
	TickPendingInvite(DeltaTime);
	TickHeartbeats(DeltaTime);
}

// ---------------------------------------------------------------------------------------------
// The named-session table

FNamedOnlineSession* FOnlineSessionKovo::AddNamedSession(FName SessionName, const FOnlineSession& Session)
{
	FScopeLock Lock(&SessionLock);
	// Names are not checked for duplicates here. CreateSession and JoinSession look the name up
	// first; a second entry of the same name would be hidden behind the first, since look-ups
	// return the first match. Each session is allocated on its own, so pointers to it stay good
	// when the array grows or is reordered.
	Sessions.Add(std::make_unique<FNamedOnlineSessionKovo>(SessionName, Session));
	return Sessions.Last().get();
}

FNamedOnlineSession* FOnlineSessionKovo::AddNamedSession(FName SessionName, const FOnlineSessionSettings& SessionSettings)
{
	FScopeLock Lock(&SessionLock);
	Sessions.Add(std::make_unique<FNamedOnlineSessionKovo>(SessionName, SessionSettings));
	return Sessions.Last().get();
}

FNamedOnlineSession* FOnlineSessionKovo::GetNamedSession(FName SessionName)
{
	return GetNamedSessionKovo(SessionName);
}

FNamedOnlineSessionKovo* FOnlineSessionKovo::GetNamedSessionKovo(FName SessionName)
{
	// The lock covers the search of the table, not the use of the result. The returned pointer is
	// good until RemoveNamedSession takes the session out.
	FScopeLock Lock(&SessionLock);
	for (const std::unique_ptr<FNamedOnlineSessionKovo>& Session : Sessions)
	{
		if (Session->SessionName == SessionName)
		{
			return Session.get();
		}
	}
	return nullptr;
}

void FOnlineSessionKovo::RemoveNamedSession(FName SessionName)
{
	// Declared before the lock on purpose: locals are destroyed in reverse order, so the lock is
	// released first and the session's destructor runs outside it.
	std::unique_ptr<FNamedOnlineSessionKovo> Removed;
	FScopeLock Lock(&SessionLock);
	for (int32 Index = 0; Index < Sessions.Num(); ++Index)
	{
		if (Sessions[Index]->SessionName == SessionName)
		{
			Removed = std::move(Sessions[Index]);
			// The last session moves into the gap, so the order of the table changes: removing A
			// from A, B, C leaves C, B. Look-ups go by name and do not depend on the order.
			Sessions.RemoveAtSwap(Index);
			return;
		}
	}
}

bool FOnlineSessionKovo::HasPresenceSession()
{
	FScopeLock Lock(&SessionLock);
	for (const std::unique_ptr<FNamedOnlineSessionKovo>& Session : Sessions)
	{
		if (Session->SessionSettings.bUsesPresence)
		{
			return true;
		}
	}
	return false;
}

EOnlineSessionState::Type FOnlineSessionKovo::GetSessionState(FName SessionName) const
{
	FScopeLock Lock(&SessionLock);
	for (const std::unique_ptr<FNamedOnlineSessionKovo>& Session : Sessions)
	{
		if (Session->SessionName == SessionName)
		{
			// The state is copied out under the lock. An unknown name yields NoSession, not an
			// error.
			return Session->SessionState;
		}
	}
	return EOnlineSessionState::NoSession;
}

int32 FOnlineSessionKovo::GetNumSessions()
{
	FScopeLock Lock(&SessionLock);
	return Sessions.Num();
}

FOnlineSessionSettings* FOnlineSessionKovo::GetSessionSettings(FName SessionName)
{
	FNamedOnlineSession* Session = GetNamedSession(SessionName);
	// Points into the stored session, so a caller's changes act on the session directly, and the
	// pointer ends with it.
	return Session ? &Session->SessionSettings : nullptr;
}

bool FOnlineSessionKovo::IsPlayerInSession(FName SessionName, const FUniqueNetId& UniqueId)
{
	return IsPlayerInSessionImpl(this, SessionName, UniqueId);
}

void FOnlineSessionKovo::DumpSessionState()
{
	FScopeLock Lock(&SessionLock);
	for (const std::unique_ptr<FNamedOnlineSessionKovo>& Session : Sessions)
	{
		DumpNamedSession(Session.get());
	}
}

// ---------------------------------------------------------------------------------------------
// Ownership, status, users

bool FOnlineSessionKovo::OwnsSession(const FNamedOnlineSession* Session) const
{
	if (KovoSubsystem == nullptr || Session == nullptr)
	{
		return false;
	}
	// A dedicated server owns its sessions by being the server; the owner id is not looked at. The
	// same answer serves when there is no identity interface to compare users with.
	const bool bIsServer = KovoSubsystem->IsServer();
	if (KovoSubsystem->IsDedicated())
	{
		return bIsServer;
	}
	const IOnlineIdentityPtr Identity = KovoSubsystem->GetIdentityInterface();
	if (!Identity.IsValid())
	{
		return bIsServer;
	}
	// Otherwise the user who now sits at HostingPlayerNum must be the recorded owner. A client
	// that joined has its own player number there but the remote host's id as owner, so it does
	// not own the session; nor does anyone when no user is at that index.
	const FUniqueNetIdPtr HostId = Identity->GetUniquePlayerId(Session->HostingPlayerNum);
	if (!HostId.IsValid())
	{
		return false;
	}
	return Session->OwningUserId.IsValid() && *Session->OwningUserId == *HostId;
}

void FOnlineSessionKovo::SetConnectionStatus(EOnlineServerConnectionStatus::Type NewStatus)
{
	const EOnlineServerConnectionStatus::Type OldStatus = ConnectionStatus;
	// Stored before the notification, so a handler that reads the status back sees the new one.
	// Setting the same status again notifies nobody.
	ConnectionStatus = NewStatus;
	if (OldStatus != NewStatus && KovoSubsystem)
	{
		KovoSubsystem->ServiceStatusUpdated(*this, NewStatus);
	}
}

int32 FOnlineSessionKovo::GetLocalUserNumFromId(const FUniqueNetId& UserId) const
{
	// Player 0 is the answer when there is no subsystem or identity service to ask.
	int32 LocalUserNum = 0;
	if (KovoSubsystem)
	{
		if (const FOnlineIdentityKovoPtr Identity = KovoSubsystem->GetKovoIdentityService())
		{
			Identity->GetLocalUserIdx(UserId, LocalUserNum);
		}
	}
	return LocalUserNum;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

bool FOnlineSessionKovo::CreateSession(const FUniqueNetId& HostingPlayerId, FName SessionName, const FOnlineSessionSettings& NewSessionSettings)
{
	return CreateSession(GetLocalUserNumFromId(HostingPlayerId), SessionName, NewSessionSettings);
}

bool FOnlineSessionKovo::CreateSession(int32 HostingPlayerNum, FName SessionName, const FOnlineSessionSettings& NewSessionSettings)
{
	// Wide enough to hold both result types unchanged: int32 -1 stays -1 and uint32 997 stays 997,
	// so the comparisons below need no sign conversion.
	int64 Result = ResultFailed;
	const IOnlineIdentityPtr Identity = KovoSubsystem ? KovoSubsystem->GetIdentityInterface() : nullptr;
	// The two refusals here leave the table alone. In the first, the name belongs to a session
	// that already exists and must not be removed by a failed second create.
	if (GetNamedSession(SessionName) != nullptr)
	{
		KOVO_LOG(Warning, TEXT("Cannot create session '%s': session already exists."), *SessionName.ToString());
	}
	else if (!Identity.IsValid() || Identity->GetLoginStatus(HostingPlayerNum) < ELoginStatus::UsingLocalProfile)
	{
		KOVO_LOG(Warning, TEXT("Cannot create session '%s': user not logged in (%d)."), *SessionName.ToString(), HostingPlayerNum);
	}
	else
	{
		// The session is in the table before anything can fail, so the failure path further down
		// has to take it out again. The cast holds because AddNamedSession makes this type.
		FNamedOnlineSessionKovo* Session = static_cast<FNamedOnlineSessionKovo*>(AddNamedSession(SessionName, NewSessionSettings));
		// While it is Creating, the session cannot be started or ended, and it gets no heartbeat,
		// as that state comes before Pending.
		Session->SessionState = EOnlineSessionState::Creating;

		if (!KovoSubsystem->IsDedicated())
		{
			Session->OwningUserId = Identity->GetUniquePlayerId(HostingPlayerNum);
			Session->OwningUserName = Identity->GetPlayerNickname(HostingPlayerNum);
		}
		else
		{
			// One owner for every session of this server process.
			static FString DedicatedServerId;
			static FString DedicatedServerOwnerName;
			// The id and name are made at the first dedicated create and reused afterwards, so
			// later sessions of the process show the same owner.
			static bool bDedicatedOwnerMade = false;
			if (!bDedicatedOwnerMade)
			{
				DedicatedServerId = FGuid::NewGuid().ToString();
				DedicatedServerOwnerName = GetDedicatedServerName();
				bDedicatedOwnerMade = true;
			}
			Session->OwningUserId = MakeShared<FUniqueNetIdString>(DedicatedServerId);
			Session->OwningUserName = DedicatedServerOwnerName;
			// Set on the session's own copy of the settings, before the session is written to JSON
			// or announced on the LAN, whatever the caller's settings said.
			Session->SessionSettings.bIsDedicated = true;
		}

		// Checked after both branches, since the identity interface may have no user at this
		// index. The failure falls through to the common path, which removes the half-made
		// session.
		if (!Session->OwningUserId.IsValid() || !Session->OwningUserId->IsValid())
		{
			KOVO_LOG(Warning, TEXT("Cannot create session '%s': invalid user (%d)."), *SessionName.ToString(), HostingPlayerNum);
			Result = ResultFailed;
		}
		else
		{
			Session->NumOpenPrivateConnections = NewSessionSettings.NumPrivateConnections;
			Session->NumOpenPublicConnections = NewSessionSettings.NumPublicConnections;
			Session->HostingPlayerNum = HostingPlayerNum;
			// Hosts and searchers must agree on this number: OnValidResponsePacketReceived drops
			// LAN answers that carry a different one. It is therefore set before the session is
			// announced.
			Session->SessionSettings.BuildUniqueId = FApp::GetBuildUniqueId();

			if (NewSessionSettings.bIsLANMatch)
			{
				Result = CreateLANSession(HostingPlayerNum, Session);
			}
			else
			{
				Result = CreateInternetSession(HostingPlayerNum, Session);
			}
			// A queued task now carries the create on. The session stays in Creating, and neither
			// the player registration nor the delegates below run here.
			if (Result == ResultPending)
			{
				return true;
			}
		}

		// Reached when the outcome is already known: a LAN create that worked or a create that
		// failed. RegisterLocalPlayers needs the session in the table and its SessionInfo set,
		// which CreateLANSession has done by now.
		Session->SessionState = EOnlineSessionState::Pending;
		if (Result == ResultDone)
		{
			RegisterLocalPlayers(Session);
		}
		else
		{
			// Frees the name for another attempt. Session points to a deleted object after this
			// line.
			RemoveNamedSession(SessionName);
		}
	}
	// Handlers run inside this call, so for an immediate outcome the caller hears the result
	// through the delegate before it sees the return value.
	TriggerOnCreateSessionCompleteDelegates(SessionName, Result == ResultDone);
	return Result == ResultDone;
}

bool FOnlineSessionKovo::StartSession(FName SessionName)
{
	int64 Result = ResultFailed;
	FNamedOnlineSessionKovo* Session = GetNamedSessionKovo(SessionName);
	if (Session == nullptr)
	{
		KOVO_LOG(Warning, TEXT("Can't start an online game for session (%s) that hasn't been created"), *SessionName.ToString());
	}
	else if (Session->SessionState != EOnlineSessionState::Pending && Session->SessionState != EOnlineSessionState::Ended)
	{
		KOVO_LOG(Warning, TEXT("Can't start an online session (%s) in state %s"), *SessionName.ToString(),
			EOnlineSessionState::ToString(Session->SessionState));
	}
	else if (Session->SessionSettings.bIsLANMatch)
	{
		// A LAN session that takes nobody once it is running stops answering queries. EndSession
		// can bring the beacon back.
		if (!Session->SessionSettings.bAllowJoinInProgress && LANSession)
		{
			LANSession->StopLANSession();
		}
		Result = ResultDone;
		Session->SessionState = EOnlineSessionState::InProgress;
	}
	else
	{
		// The return value true means that the request was queued, not that the session has
		// started; the state is Starting until the task ends.
		StartInternetSession(Session);
		return true;
	}
	TriggerOnStartSessionCompleteDelegates(SessionName, Result == ResultDone);
	return Result == ResultDone;
}

bool FOnlineSessionKovo::UpdateSession(FName SessionName, FOnlineSessionSettings& UpdatedSessionSettings, bool bShouldRefreshOnlineData)
{
	int64 Result = ResultFailed;
	FNamedOnlineSessionKovo* Session = GetNamedSessionKovo(SessionName);
	if (Session == nullptr)
	{
		KOVO_LOG(Warning, TEXT("No session (%s) found for update!"), *SessionName.ToString());
	}
	else if (Session->SessionSettings.bIsLANMatch)
	{
		// No request is needed for a LAN session: answers to later queries are written from the
		// stored settings and so carry the new ones.
		Session->SessionSettings = UpdatedSessionSettings;
		Result = ResultDone;
	}
	else
	{
		const TSharedPtr<FOnlineSessionInfo> KeepInfo = Session->SessionInfo;
		Session->SessionSettings = UpdatedSessionSettings;
		if (bShouldRefreshOnlineData)
		{
			const bool bOwns = OwnsSession(Session);
			FString Body;
			const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer =
				TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Body);
			// The body is written now, on the game thread, from the settings just stored. Changes
			// made while the task waits its turn are not part of this request.
			OnlineSessionJsonKovo::WriteNamedSessionToJson(KovoSubsystem->GetInstanceName(), *Writer, Session);
			Writer->Close();
			// The last flag makes the update count as a pending operation, so TickHeartbeats holds
			// the session's beats back until the task has finished.
			KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoUpdateSession(KovoSubsystem, *Session, bOwns, true, Body));
			return true;
		}
		KOVO_LOG(Verbose, TEXT("UpdateInternetSession complete, skipping online refresh."));
		Result = ResultDone;
	}
	TriggerOnUpdateSessionCompleteDelegates(SessionName, Result == ResultDone);
	return Result == ResultDone;
}

bool FOnlineSessionKovo::EndSession(FName SessionName)
{
	int64 Result = ResultFailed;
	FNamedOnlineSessionKovo* Session = GetNamedSessionKovo(SessionName);
	if (Session == nullptr)
	{
		KOVO_LOG(Warning, TEXT("Can't end an online game for session (%s) that hasn't been created"), *SessionName.ToString());
	}
	else if (Session->SessionState != EOnlineSessionState::InProgress)
	{
		// Refused: the session keeps its state, so that a refusal cannot end a session that is
		// still being created, started or destroyed.
		KOVO_LOG(Warning, TEXT("Can't end session (%s) in state %s"), *SessionName.ToString(), EOnlineSessionState::ToString(Session->SessionState));
	}
	else if (!Session->SessionSettings.bIsLANMatch)
	{
		// Only a session that is InProgress gets here, as EndInternetSession checks; every other
		// state was refused above.
		EndInternetSession(Session);
		return true;
	}
	else
	{
		// An advertised LAN session of a server answers queries again, under a new session id.
		if (Session->SessionSettings.bShouldAdvertise && LANSession && LANSession->GetBeaconState() == ELanBeaconState::NotUsingLanBeacon &&
			KovoSubsystem->IsServer())
		{
			// Needed when StartSession stopped the beacon because joining in progress was not
			// allowed. A failure to host again changes what the delegates report, but the session
			// still becomes Ended below.
			Result = CreateLANSession(Session->HostingPlayerNum, Session);
		}
		else
		{
			Result = ResultDone;
		}
		Session->SessionState = EOnlineSessionState::Ended;
	}
	TriggerOnEndSessionCompleteDelegates(SessionName, Result == ResultDone);
	return Result == ResultDone;
}

bool FOnlineSessionKovo::DestroySession(FName SessionName, const FOnDestroySessionCompleteDelegate& CompletionDelegate)
{
	FNamedOnlineSessionKovo* Session = GetNamedSessionKovo(SessionName);
	if (Session == nullptr)
	{
		KOVO_LOG(Warning, TEXT("Can't destroy a null online session (%s)"), *SessionName.ToString());
		// An unknown session is reported both to the caller's own delegate and to the general
		// ones.
		CompletionDelegate.ExecuteIfBound(SessionName, false);
		TriggerOnDestroySessionCompleteDelegates(SessionName, false);
		return false;
	}
	// The first destroy is still on its way and reports for itself. The second call gets only the
	// return value: neither its CompletionDelegate nor the general delegates run.
	if (Session->SessionState == EOnlineSessionState::Destroying)
	{
		KOVO_LOG(Warning, TEXT("Already in process of destroying session (%s)"), *SessionName.ToString());
		return false;
	}
	int64 Result = ResultDone;
	if (!Session->SessionSettings.bIsLANMatch)
	{
		// A running session is ended before it is destroyed, so the end request is queued ahead of
		// the destroy request. The state goes from InProgress to Ending and at once to Destroying.
		if (Session->SessionState == EOnlineSessionState::InProgress)
		{
			EndInternetSession(Session);
		}
		DestroyInternetSession(Session, CompletionDelegate);
		return true;
	}
	// The beacon is shared: it stays while another LAN session or a LAN search uses it.
	if (LANSession && !IsLANBeaconInUse(Session))
	{
		DestroyLANBeacon();
	}
	// Removed before the delegates run, so a handler may create a session under the same name
	// straight away.
	RemoveNamedSession(SessionName);
	CompletionDelegate.ExecuteIfBound(SessionName, Result == ResultDone);
	TriggerOnDestroySessionCompleteDelegates(SessionName, Result == ResultDone);
	return Result == ResultDone;
}

bool FOnlineSessionKovo::StartMatchmaking(const FUniqueNetIdRefList&, FName SessionName, const FOnlineSessionSettings&, TSharedRef<FOnlineSessionSearch>&)
{
	LOG_LINE(LogOnline, Warning, TEXT("StartMatchmaking is not supported on this platform. Use FindSessions or FindSessionById."));
	// The failure is reported at once, so a caller waiting for the completion delegate is not left
	// waiting.
	TriggerOnMatchmakingCompleteDelegates(SessionName, false);
	return false;
}

bool FOnlineSessionKovo::CancelMatchmaking(int32, FName SessionName)
{
	LOG_LINE(LogOnline, Warning, TEXT("CancelMatchmaking is not supported on this platform. Use CancelFindSessions."));
	TriggerOnCancelMatchmakingCompleteDelegates(SessionName, false);
	return false;
}

bool FOnlineSessionKovo::CancelMatchmaking(const FUniqueNetId&, FName SessionName)
{
	LOG_LINE(LogOnline, Warning, TEXT("CancelMatchmaking is not supported on this platform. Use CancelFindSessions."));
	TriggerOnCancelMatchmakingCompleteDelegates(SessionName, false);
	return false;
}

// ---------------------------------------------------------------------------------------------
// Hosting creators

uint32 FOnlineSessionKovo::CreateInternetSession(int32 /*HostingPlayerNum*/, FNamedOnlineSessionKovo* Session)
{
	// Written at the time of the call; the task gets finished text and need not read the session
	// to build its body.
	FString Body;
	const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Body);
	OnlineSessionJsonKovo::WriteNamedSessionToJson(KovoSubsystem->GetInstanceName(), *Writer, Session);
	Writer->Close();
	// Shared with tasks made for this session while the create is under way. They hold this object
	// rather than an id, because the service has not yet given one, and take the id from it when
	// their turn comes.
	Session->PendingCreate = MakeShared<FSessionCreateOutcome, ESPMode::ThreadSafe>();
	KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoCreateSession(KovoSubsystem, *Session, Body));
	return ResultPending;
}

uint32 FOnlineSessionKovo::StartInternetSession(FNamedOnlineSessionKovo* Session)
{
	const bool bOwns = OwnsSession(Session);
	// Set before the request is queued, so a second StartSession in the meantime is refused: it
	// accepts only Pending and Ended.
	Session->SessionState = EOnlineSessionState::Starting;
	KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoStartSession(KovoSubsystem, *Session, bOwns));
	return ResultPending;
}

uint32 FOnlineSessionKovo::EndInternetSession(FNamedOnlineSessionKovo* Session)
{
	check(Session && Session->SessionState == EOnlineSessionState::InProgress);
	// Leaving InProgress right away stops a second EndSession from queueing another request.
	Session->SessionState = EOnlineSessionState::Ending;
	const bool bOwns = OwnsSession(Session);
	KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoEndSession(KovoSubsystem, *Session, bOwns));
	return ResultPending;
}

uint32 FOnlineSessionKovo::DestroyInternetSession(FNamedOnlineSessionKovo* Session, const FOnDestroySessionCompleteDelegate& CompletionDelegate)
{
	// This state makes DestroySession refuse repeats and takes the session out of the range that
	// gets heartbeats.
	Session->SessionState = EOnlineSessionState::Destroying;
	const bool bOwns = OwnsSession(Session);
	KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoDestroySession(KovoSubsystem, *Session, bOwns, CompletionDelegate));
	return ResultPending;
}

void FOnlineSessionKovo::TickHeartbeats(float /*DeltaTime*/)
{
	if (KovoSubsystem == nullptr)
	{
		return;
	}
	// The identity and the clock are looked at for the first backend session that could be due:
	// LAN sessions never beat, so a frame with none of those does neither.
	double Now = 0.0;
	// The clock is read at most once per call, so all sessions are measured against the same
	// moment.
	bool bHaveNow = false;
	FScopeLock Lock(&SessionLock);
	for (const std::unique_ptr<FNamedOnlineSessionKovo>& Owned : Sessions)
	{
		FNamedOnlineSessionKovo& Session = *Owned;
		// A request already under way for the session makes a beat needless, because its success
		// counts as one.
		if (Session.SessionSettings.bIsLANMatch || Session.HasPendingOperations())
		{
			continue;
		}
		if (!bHaveNow)
		{
			if (!KovoSubsystem->GetIdentityInterface().IsValid())
			{
				// Without an identity interface no session is looked at further; the next tick
				// tries again.
				return;
			}
			Now = FPlatformTime::Seconds();
			bHaveNow = true;
		}
		// Relies on the order of the engine's states: Pending, Starting, InProgress, Ending and
		// Ended lie in the range, while Creating and Destroying fall outside it.
		const bool bBeatingState = Session.SessionState >= EOnlineSessionState::Pending && Session.SessionState <= EOnlineSessionState::Ended;
		// The cheap tests come first and OwnsSession, which asks the identity interface, comes
		// last, so it is called only for sessions that are due. Joined sessions are not beaten by
		// the client; that is the host's task.
		if (Now - Session.LastHeartbeatTime >= HeartbeatInterval && bBeatingState && Session.SessionInfo.IsValid() && OwnsSession(&Session))
		{
			KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoUpdateSessionHeartbeat(KovoSubsystem, Session));
		}
	}
}

// ---------------------------------------------------------------------------------------------
// Players

bool FOnlineSessionKovo::RegisterPlayer(FName SessionName, const FUniqueNetId& PlayerId, bool bWasInvited)
{
	FUniqueNetIdRefList Players;
	Players.Add(CopyId(PlayerId));
	return RegisterPlayers(SessionName, Players, bWasInvited);
}

bool FOnlineSessionKovo::RegisterPlayers(FName SessionName, const FUniqueNetIdRefList& Players, bool bWasInvited)
{
	FNamedOnlineSessionKovo* Session = GetNamedSessionKovo(SessionName);
	if (Session == nullptr)
	{
		KOVO_LOG(Warning, TEXT("No game present to join for session (%s)"), *SessionName.ToString());
		TriggerOnRegisterPlayersCompleteDelegates(SessionName, Players, false);
		return false;
	}
	if (!Session->SessionInfo.IsValid())
	{
		KOVO_LOG(Warning, TEXT("No session info to join for session (%s)"), *SessionName.ToString());
		TriggerOnRegisterPlayersCompleteDelegates(SessionName, Players, false);
		return false;
	}

	FUniqueNetIdRefList NewPlayers;
	for (const FUniqueNetIdRef& Player : Players)
	{
		// Compares the ids themselves, not the references, since equal ids often live in different
		// objects.
		const bool bRegistered = Session->RegisteredPlayers.ContainsByPredicate([&Player](const FUniqueNetIdRef& Existing) { return *Existing == *Player; });
		if (bRegistered)
		{
			// A player who is already registered still has voice set up again, but costs no
			// request.
			RegisterVoice(*Player);
			KOVO_LOG(Verbose, TEXT("Player %s already registered in session %s"), *Player->ToDebugString(), *SessionName.ToString());
			continue;
		}
		++Session->PendingRegistrationCount;
		// Added before the service has answered. This also settles duplicates in the list: for A,
		// B, A with B already registered, the first A is added, and B and the second A are found
		// registered, so the request names A once.
		Session->RegisteredPlayers.Add(Player);
		RegisterVoice(*Player);
		NewPlayers.Add(Player);
	}

	if (NewPlayers.Num() > 0)
	{
		const bool bOwns = OwnsSession(Session);
		// One task covers all the new players. They are passed without those already registered,
		// while the immediate outcomes in this method report the caller's whole list.
		KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoRegisterPlayers(KovoSubsystem, *Session, NewPlayers, bWasInvited, bOwns));
		return true;
	}
	// Nobody new, or an empty list, counts as success and is reported without a request.
	TriggerOnRegisterPlayersCompleteDelegates(SessionName, Players, true);
	return true;
}

bool FOnlineSessionKovo::UnregisterPlayer(FName SessionName, const FUniqueNetId& PlayerId)
{
	FUniqueNetIdRefList Players;
	Players.Add(CopyId(PlayerId));
	return UnregisterPlayers(SessionName, Players);
}

bool FOnlineSessionKovo::UnregisterPlayers(FName SessionName, const FUniqueNetIdRefList& Players)
{
	FNamedOnlineSessionKovo* Session = GetNamedSessionKovo(SessionName);
	if (Session == nullptr)
	{
		KOVO_LOG(Warning, TEXT("No game present to leave for session (%s)"), *SessionName.ToString());
		TriggerOnUnregisterPlayersCompleteDelegates(SessionName, Players, false);
		return false;
	}
	if (!Session->SessionInfo.IsValid())
	{
		KOVO_LOG(Warning, TEXT("No session info to leave for session (%s)"), *SessionName.ToString());
		TriggerOnUnregisterPlayersCompleteDelegates(SessionName, Players, false);
		return false;
	}

	FUniqueNetIdRefList RemovedPlayers;
	for (const FUniqueNetIdRef& Player : Players)
	{
		// A player who is not registered is logged and skipped, and the rest go on. The second
		// mention of a player in one list ends here too, because the first removed them.
		const int32 Index = Session->RegisteredPlayers.IndexOfByPredicate([&Player](const FUniqueNetIdRef& Existing) { return *Existing == *Player; });
		if (Index == INDEX_NONE)
		{
			KOVO_LOG(Warning, TEXT("Player %s is not part of session (%s)"), *Player->ToDebugString(), *SessionName.ToString());
			continue;
		}
		++Session->PendingUnregistrationCount;
		// Swapping disturbs only the order of the session's player list, on which neither this
		// method nor RegisterPlayers depends.
		Session->RegisteredPlayers.RemoveAtSwap(Index);
		UnregisterVoice(*Player);
		RemovedPlayers.Add(Player);
	}

	if (RemovedPlayers.Num() > 0)
	{
		const bool bOwns = OwnsSession(Session);
		KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoUnregisterPlayers(KovoSubsystem, *Session, RemovedPlayers, bOwns));
		return true;
	}
	// When none of the players were registered the call still succeeds, with a warning logged for
	// each of them.
	TriggerOnUnregisterPlayersCompleteDelegates(SessionName, Players, true);
	return true;
}

void FOnlineSessionKovo::RegisterLocalPlayer(const FUniqueNetId& PlayerId, FName, const FOnRegisterLocalPlayerCompleteDelegate& Delegate)
{
	// Nothing is registered by this call; the delegate is answered within it. Local players enter
	// the session's list through RegisterLocalPlayers.
	Delegate.ExecuteIfBound(PlayerId, EOnJoinSessionCompleteResult::Success);
}

void FOnlineSessionKovo::UnregisterLocalPlayer(const FUniqueNetId& PlayerId, FName, const FOnUnregisterLocalPlayerCompleteDelegate& Delegate)
{
	Delegate.ExecuteIfBound(PlayerId, true);
}

void FOnlineSessionKovo::RegisterLocalPlayers(FNamedOnlineSession* Session)
{
	// A dedicated server has no local player to register and no voice to set up.
	if (KovoSubsystem == nullptr || KovoSubsystem->IsDedicated() || Session == nullptr)
	{
		return;
	}
	const IOnlineIdentityPtr Identity = KovoSubsystem->GetIdentityInterface();
	if (Identity.IsValid())
	{
		// Player 0 is registered, whatever the session's HostingPlayerNum is.
		if (const FUniqueNetIdPtr LocalId = Identity->GetUniquePlayerId(0))
		{
			FUniqueNetIdRefList Players;
			Players.Add(LocalId.ToSharedRef());
			// RegisterPlayers looks the session up by name and refuses one without SessionInfo, so
			// this must run after the session was added and its info set.
			RegisterPlayers(Session->SessionName, Players, false);
		}
	}
	if (const IOnlineVoicePtr Voice = KovoSubsystem->GetVoiceInterface())
	{
		Voice->RegisterLocalTalker(0);
	}
}

void FOnlineSessionKovo::RegisterVoice(const FUniqueNetId& PlayerId)
{
	if (KovoSubsystem == nullptr || KovoSubsystem->IsDedicated() || !PlayerId.IsValid())
	{
		return;
	}
	if (const IOnlineVoicePtr Voice = KovoSubsystem->GetVoiceInterface())
	{
		// A local player is no remote talker. For them the voice interface is told to apply the
		// mute list anew, while others are registered as talkers who can be heard.
		if (KovoSubsystem->IsLocalPlayer(PlayerId))
		{
			Voice->ProcessMuteChangeNotification();
		}
		else
		{
			Voice->RegisterRemoteTalker(PlayerId);
		}
	}
}

void FOnlineSessionKovo::UnregisterVoice(const FUniqueNetId& PlayerId)
{
	if (KovoSubsystem == nullptr || KovoSubsystem->IsDedicated())
	{
		return;
	}
	if (const IOnlineVoicePtr Voice = KovoSubsystem->GetVoiceInterface())
	{
		// The counterpart of RegisterVoice for remote players only: a local player leaving a
		// session remains a local talker.
		if (PlayerId.IsValid() && !KovoSubsystem->IsLocalPlayer(PlayerId))
		{
			Voice->UnregisterRemoteTalker(PlayerId);
		}
	}
}

// ---------------------------------------------------------------------------------------------
// Requests

bool FOnlineSessionKovo::SendSessionRequest(const FBaseServiceKovo& Config, int32 RequestingPlayerNum, const FUniqueNetIdPtr& RequestingUserId,
	const FString& Url, const FString& Verb, const FString& Content, const TSharedRef<FSessionRequestGate>& Gate,
	const TFunction<void(IHttpRequest&)>& ReadOffGameThread)
{
	// The request is sent on behalf of a player slot, so the caller has to supply a real one.
	check(RequestingPlayerNum != INDEX_NONE);

	// Built from Config, the copy that the task took when it was made. This runs on the task
	// thread, where the live service's settings could be changing.
	const TSharedRef<FOnlineHttpRequest> Request = Config.CreateOnlineHttpRequest();
	// The lambda owns a share of the gate and holds nothing of the task. The gate thus lives as
	// long as the request may still complete, even when the task is already deleted.
	Request->OnProcessRequestComplete().BindLambda([Gate](FHttpRequestPtr InRequest, FHttpResponsePtr InResponse, bool bSucceeded) {
		Gate->Complete(InRequest, InResponse, bSucceeded);
	});
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(Verb);
	// Requests without content, such as a plain look-up, go out with no body set.
	if (!Content.IsEmpty())
	{
		Request->SetContentAsString(Content);
	}
	if (ReadOffGameThread)
	{
		ReadOffGameThread(*Request);
	}

	FString Error;
	bool bQueued = false;
	// A server signs its requests with its client identity, while a game client sends them as the
	// user looked up when the task was made.
	if (KovoSubsystem->IsServer())
	{
		bQueued = KovoSubsystem->ProcessRequestAsClient(Config, KovoSubsystem->GetClientId(), Request, Error);
	}
	else
	{
		// The call takes a reference and needs some id object, so an empty id is passed when no
		// user was found at the player's index.
		const FUniqueNetIdRef UserId = RequestingUserId.IsValid() ? RequestingUserId.ToSharedRef() : MakeShared<FUniqueNetIdString>();
		bQueued = KovoSubsystem->ProcessRequestAsUser(Config, *UserId, Request, Error);
	}
	// Must be reached on success and on refusal alike. A completion waits in the gate for this
	// decision, so a path that left it out would block the game thread.
	Gate->Decide(bQueued);
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("Could not start session request Error: %s."), *Error);
	}
	return bQueued;
}

// ---------------------------------------------------------------------------------------------
// Searching

namespace
{
	// Each search over the service gets the next number; an answer counts only for its own search.
	uint32 GSessionSearchId = 0;

	// The failure delegates take a result by reference even when there is none; this one static
	// object is passed in that case.
	const FOnlineSessionSearchResult& EmptySearchResult()
	{
		static const FOnlineSessionSearchResult Empty;
		return Empty;
	}
}

FOnlineSessionSearchKovo::FOnlineSessionSearchKovo()
{
	QuerySettings.Set(SEARCH_KEY_MAPNAME, FString(), EOnlineComparisonOp::Equals);
	QuerySettings.Set(SEARCH_KEY_DEDICATED_ONLY, false, EOnlineComparisonOp::Equals);
	QuerySettings.Set(SEARCH_KEY_EMPTY_SERVERS_ONLY, false, EOnlineComparisonOp::Equals);
	QuerySettings.Set(SEARCH_KEY_SECURE_SERVERS_ONLY, false, EOnlineComparisonOp::Equals);
}

bool FOnlineSessionKovo::FindSessions(const FUniqueNetId& SearchingPlayerId, const TSharedRef<FOnlineSessionSearch>& SearchSettings)
{
	return FindSessions(GetLocalUserNumFromId(SearchingPlayerId), SearchSettings);
}

bool FOnlineSessionKovo::FindSessions(int32 SearchingPlayerNum, const TSharedRef<FOnlineSessionSearch>& SearchSettings)
{
	if (CurrentSessionSearch.IsValid() || SearchSettings->SearchState == EOnlineAsyncTaskState::InProgress)
	{
		// Refused, not reported as started: no completion would ever follow for this search.
		KOVO_LOG(Warning, TEXT("Ignoring game search request while another search is pending"));
		return false;
	}
	// Results left in the object from an earlier search go before the new one starts; a refused
	// search keeps them.
	SearchSettings->SearchResults.Empty();
	// Must be set before the search starts: FindLANSession's failure path marks this object as
	// failed and releases it.
	CurrentSessionSearch = SearchSettings;
	const uint32 Result = SearchSettings->bIsLanQuery ? FindLANSession() : FindInternetSession(SearchingPlayerNum, SearchSettings);
	if (Result == ResultPending)
	{
		SearchSettings->SearchState = EOnlineAsyncTaskState::InProgress;
		return true;
	}
	// FindLANSession has already released the search and fired the completion delegates when it
	// gets here, so nothing more is reported.
	return false;
}

uint32 FOnlineSessionKovo::FindInternetSession(int32 SearchingPlayerNum, const TSharedRef<FOnlineSessionSearch>& SearchSettings)
{
	FString Payload;
	const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Payload);
	OnlineSessionJsonKovo::WriteSessionSearchToJson(*Writer, *SearchSettings);
	Writer->Close();
	const uint32 SearchId = ++GSessionSearchId;
	// Marks the settings object with the number the task also carries. When one object is
	// searched, cancelled and searched again, it might hold 2 while the first task still carries
	// 1, which tells the late answer from the current one.
	SearchSettings->PlatformHash = SearchId;
	KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoFindSession(KovoSubsystem, SearchingPlayerNum, Payload, SearchId, SearchSettings));
	return ResultPending;
}

bool FOnlineSessionKovo::CancelFindSessions()
{
	bool bCancelled = false;
	if (CurrentSessionSearch.IsValid() && CurrentSessionSearch->SearchState == EOnlineAsyncTaskState::InProgress)
	{
		if (CurrentSessionSearch->bIsLanQuery && LANSession)
		{
			LANSession->StopLANSession();
		}
		CurrentSessionSearch->SearchState = EOnlineAsyncTaskState::Failed;
		// Lets a new search start at once. A task already queued for the service is not withdrawn
		// here; its search has merely stopped being the current one.
		CurrentSessionSearch.Reset();
		bCancelled = true;
	}
	else
	{
		KOVO_LOG(Warning, TEXT("Can't cancel a search that isn't in progress"));
	}
	// Reports what happened: nothing cancelled is no success.
	TriggerOnCancelFindSessionsCompleteDelegates(bCancelled);
	return bCancelled;
}

OnlineSessionJsonKovo::FSearchResultReadContext FOnlineSessionKovo::MakeSearchResultReadContext(const FOnlineSessionSearch& Search) const
{
	// Gathers on the game thread what reading an answer needs, so the reading itself can run on
	// another thread without touching the search object, the socket subsystem or the build id.
	OnlineSessionJsonKovo::FSearchResultReadContext Context;
	if (const TSharedPtr<FOnlineSessionSettings> Defaults = Search.GetDefaultSessionSettings())
	{
		// A copy, not a share of the search's own defaults, so changes to those cannot reach a
		// reading under way. It stays null when the search has no defaults.
		Context.DefaultSettings = MakeShared<const FOnlineSessionSettings, ESPMode::ThreadSafe>(*Defaults);
	}
	if (ISocketSubsystem* Sockets = ISocketSubsystem::Get())
	{
		Context.BlankHostAddr = Sockets->CreateInternetAddr();
	}
	Context.bReadOwnerIds = OnlineSessionJsonKovo::CanReadOwnerIds(KovoSubsystem->GetInstanceName());
	Context.BuildUniqueId = FApp::GetBuildUniqueId();
	return Context;
}

bool FOnlineSessionKovo::FindSessionById(const FUniqueNetId& SearchingUserId, const FUniqueNetId& SessionId, const FUniqueNetId& /*FriendId*/,
	const FOnSingleSessionResultCompleteDelegate& CompletionDelegate)
{
	const int32 LocalUserNum = GetLocalUserNumFromId(SearchingUserId);
	// The check covers all kinds of search, since they share CurrentSessionSearch. Unlike
	// FindSessions, this refusal is also reported to the caller's delegate.
	if (CurrentSessionSearch.IsValid())
	{
		KOVO_LOG(Warning, TEXT("Ignoring single search request while another search is pending"));
		CompletionDelegate.ExecuteIfBound(LocalUserNum, false, EmptySearchResult());
		return false;
	}
	const TSharedRef<FOnlineSessionSearchKovo> Search = MakeShared<FOnlineSessionSearchKovo>();
	CurrentSessionSearch = Search;
	// Set before the task is queued, so CancelFindSessions accepts this look-up from the moment it
	// starts.
	Search->SearchState = EOnlineAsyncTaskState::InProgress;
	KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoFindSingleSession(KovoSubsystem, LocalUserNum, SessionId, Search, CompletionDelegate));
	return true;
}

bool FOnlineSessionKovo::FindFriendSession(const FUniqueNetId& LocalUserId, const FUniqueNetId& Friend)
{
	return FindFriendSession(GetLocalUserNumFromId(LocalUserId), Friend);
}

bool FOnlineSessionKovo::FindFriendSession(int32 LocalUserNum, const FUniqueNetId& Friend)
{
	if (CurrentSessionSearch.IsValid())
	{
		KOVO_LOG(Warning, TEXT("Ignoring friend search request while another search is pending"));
		TriggerOnFindFriendSessionCompleteDelegates(LocalUserNum, false, EmptySearchResult());
		return false;
	}
	const TSharedRef<FOnlineSessionSearchKovo> Search = MakeShared<FOnlineSessionSearchKovo>();
	// A friend look-up takes the same single slot as the other searches, so those are refused
	// until it is released.
	CurrentSessionSearch = Search;
	Search->SearchState = EOnlineAsyncTaskState::InProgress;
	KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoFindFriendSession(KovoSubsystem, LocalUserNum, Friend, Search));
	return true;
}

// ---------------------------------------------------------------------------------------------
// Joining

bool FOnlineSessionKovo::JoinSession(const FUniqueNetId& PlayerId, FName SessionName, const FOnlineSessionSearchResult& DesiredSession)
{
	return JoinSession(GetLocalUserNumFromId(PlayerId), SessionName, DesiredSession);
}

bool FOnlineSessionKovo::JoinSession(int32 PlayerNum, FName SessionName, const FOnlineSessionSearchResult& DesiredSession)
{
	uint32 Result = ResultFailedCode;
	if (GetNamedSession(SessionName) != nullptr)
	{
		KOVO_LOG(Warning, TEXT("Session (%s) already exists, can't join twice"), *SessionName.ToString());
	}
	else
	{
		// The named session starts as a copy of the search result, settings and owner included. It
		// is in the table from here on and is removed below if the join fails.
		FNamedOnlineSessionKovo* Session = static_cast<FNamedOnlineSessionKovo*>(AddNamedSession(SessionName, DesiredSession.Session));
		Session->HostingPlayerNum = PlayerNum;
		// Null when the result carries no session info, which the service branch checks below and
		// JoinLANSession checks for itself.
		const FOnlineSessionInfoKovo* SearchInfo = static_cast<const FOnlineSessionInfoKovo*>(DesiredSession.Session.SessionInfo.Get());
		if (!Session->SessionSettings.bIsLANMatch)
		{
			if (SearchInfo == nullptr)
			{
				KOVO_LOG(Warning, TEXT("Invalid session info on search result"));
			}
			else
			{
				// The copied session still shares the info object of the search result. A new one
				// with the same id takes its place, so later changes to the joined session do not
				// show up in the caller's result. Without an id the empty info is turned down by
				// JoinInternetSession.
				Session->SessionInfo = SearchInfo->SessionId.IsValid() ? MakeShared<FOnlineSessionInfoKovo>(SearchInfo->SessionId.ToSharedRef())
																	   : MakeShared<FOnlineSessionInfoKovo>();
				Result = JoinInternetSession(PlayerNum, Session, &DesiredSession.Session);
			}
		}
		else
		{
			Session->SessionInfo = MakeShared<FOnlineSessionInfoKovo>();
			Result = JoinLANSession(PlayerNum, Session, &DesiredSession.Session);
		}

		if (Result == ResultPending)
		{
			return true;
		}
		// Only a LAN join is done at this point. A join through the service is pending and has
		// already returned.
		if (Result == ResultDone)
		{
			RegisterLocalPlayers(Session);
		}
		else
		{
			RemoveNamedSession(SessionName);
		}
	}
	TriggerOnJoinSessionCompleteDelegates(SessionName, Result == ResultDone ? EOnJoinSessionCompleteResult::Success : EOnJoinSessionCompleteResult::UnknownError);
	return Result == ResultDone;
}

uint32 FOnlineSessionKovo::JoinInternetSession(int32 PlayerNum, FNamedOnlineSessionKovo* Session, const FOnlineSession* SearchSession)
{
	// Set before the checks; when one of them fails, JoinSession removes the whole session, so the
	// early state does no harm.
	Session->SessionState = EOnlineSessionState::Pending;
	FOnlineSessionInfoKovo* Info = static_cast<FOnlineSessionInfoKovo*>(Session->SessionInfo.Get());
	if (Info == nullptr)
	{
		KOVO_LOG(Warning, TEXT("Session (%s) has invalid session info"), *Session->SessionName.ToString());
		return ResultFailedCode;
	}
	if (!Info->SessionId.IsValid())
	{
		KOVO_LOG(Warning, TEXT("Session (%s) has invalid session id"), *Session->SessionName.ToString());
		return ResultFailedCode;
	}
	const FOnlineSessionInfoKovo* SearchInfo = static_cast<const FOnlineSessionInfoKovo*>(SearchSession->SessionInfo.Get());
	check(SearchInfo);
	// Both infos now share one address object; JoinLANSession builds a separate one.
	Info->HostAddr = SearchInfo->HostAddr;
	const IOnlineIdentityPtr Identity = KovoSubsystem->GetIdentityInterface();
	if (!Identity.IsValid())
	{
		KOVO_LOG(Warning, TEXT("No identity interface trying to join session (%s)"), *Session->SessionName.ToString());
		return ResultFailedCode;
	}
	// The join names the account that joins, so a valid user must sit at PlayerNum, not just a
	// valid number.
	const FUniqueNetIdPtr UserId = Identity->GetUniquePlayerId(PlayerNum);
	if (!UserId.IsValid() || !UserId->IsValid())
	{
		KOVO_LOG(Warning, TEXT("Session (%s) invalid user id (%d)"), *Session->SessionName.ToString(), PlayerNum);
		return ResultFailedCode;
	}
	KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoJoinSession(KovoSubsystem, *Session, UserId->ToString()));
	return ResultPending;
}

uint32 FOnlineSessionKovo::JoinLANSession(int32 /*PlayerNum*/, FNamedOnlineSessionKovo* Session, const FOnlineSession* SearchSession)
{
	Session->SessionState = EOnlineSessionState::Pending;
	FOnlineSessionInfoKovo* Info = static_cast<FOnlineSessionInfoKovo*>(Session->SessionInfo.Get());
	const FOnlineSessionInfoKovo* SearchInfo = static_cast<const FOnlineSessionInfoKovo*>(SearchSession->SessionInfo.Get());
	if (Info == nullptr)
	{
		KOVO_LOG(Warning, TEXT("Session (%s) has invalid session info"), *Session->SessionName.ToString());
		return ResultFailedCode;
	}
	// A LAN result always carries where its host is; one that does not cannot be joined.
	if (SearchInfo == nullptr || !SearchInfo->HostAddr.IsValid())
	{
		KOVO_LOG(Warning, TEXT("Session (%s) has no host address to join"), *Session->SessionName.ToString());
		return ResultFailedCode;
	}
	uint32 Ip = 0;
	SearchInfo->HostAddr->GetIp(Ip);
	ISocketSubsystem* Sockets = ISocketSubsystem::Get();
	// The joined session gets its own address, rebuilt from IP and port. Without a socket
	// subsystem the host's address is cloned, which serves the same end.
	Info->HostAddr = Sockets ? Sockets->CreateInternetAddr(Ip, static_cast<uint32>(SearchInfo->HostAddr->GetPort())) : SearchInfo->HostAddr->Clone();
	return ResultDone;
}

namespace
{
	// Writes host and port as text. With PortOverride 0 the address's own port is used: a host on
	// port 7777 gives "host:7777", and "host:15000" with an override of 15000. On failure
	// ConnectInfo is left as it was.
	bool GetConnectStringFromSessionInfo(const TSharedPtr<FOnlineSessionInfoKovo>& SessionInfo, FString& ConnectInfo, int32 PortOverride = 0)
	{
		if (!SessionInfo.IsValid() || !SessionInfo->HostAddr.IsValid() || !SessionInfo->HostAddr->IsValid())
		{
			return false;
		}
		ConnectInfo = PortOverride != 0 ? FString::Printf(TEXT("%s:%d"), *SessionInfo->HostAddr->ToString(false), PortOverride)
										: SessionInfo->HostAddr->ToString(true);
		return true;
	}
}

bool FOnlineSessionKovo::GetResolvedConnectString(const FOnlineSessionSearchResult& SearchResult, FName PortType, FString& ConnectInfo)
{
	bool bSuccess = false;
	if (SearchResult.Session.SessionInfo.IsValid())
	{
		const TSharedPtr<FOnlineSessionInfoKovo> Info = StaticCastSharedPtr<FOnlineSessionInfoKovo>(SearchResult.Session.SessionInfo);
		// Beacons listen on a port of their own, which the host publishes as a setting. A missing,
		// zero or negative value falls back to 15000. A port type that is neither beacon nor game
		// gives no string and fails.
		if (PortType == SESSION_PORT_BEACON)
		{
			int32 BeaconPort = -1;
			if (!SearchResult.Session.SessionSettings.Get(SETTING_KEY_BEACON_PORT, BeaconPort) || BeaconPort <= 0)
			{
				BeaconPort = 15000;
			}
			bSuccess = GetConnectStringFromSessionInfo(Info, ConnectInfo, BeaconPort);
		}
		else if (PortType == SESSION_PORT_GAME)
		{
			bSuccess = GetConnectStringFromSessionInfo(Info, ConnectInfo);
		}
		if (bSuccess && !ConnectInfo.IsEmpty())
		{
			return true;
		}
	}
	KOVO_LOG(Warning, TEXT("Invalid session info in search result to GetResolvedConnectString()"));
	return bSuccess;
}

bool FOnlineSessionKovo::GetResolvedConnectString(FName SessionName, FString& ConnectInfo, FName /*PortType*/)
{
	FNamedOnlineSession* Session = GetNamedSession(SessionName);
	if (Session == nullptr)
	{
		KOVO_LOG(Warning, TEXT("Unknown session name (%s) specified to GetResolvedConnectString()"), *SessionName.ToString());
		return false;
	}
	// Uses the port of the session's host address, whatever port type was asked for.
	const bool bSuccess = GetConnectStringFromSessionInfo(StaticCastSharedPtr<FOnlineSessionInfoKovo>(Session->SessionInfo), ConnectInfo);
	if (!bSuccess)
	{
		KOVO_LOG(Warning, TEXT("Invalid session info for session %s in GetResolvedConnectString()"), *SessionName.ToString());
	}
	return bSuccess;
}

// ---------------------------------------------------------------------------------------------
// LAN

int32 FOnlineSessionKovo::CreateLANSession(int32 /*HostingPlayerNum*/, FNamedOnlineSessionKovo* Session)
{
	TSharedRef<FOnlineSessionInfoKovo> Info = MakeShared<FOnlineSessionInfoKovo>();
	Info->Init(*this);
	// Replaces an earlier info whole, so a session hosted again after its end is announced under
	// the new id with a freshly read host address.
	Session->SessionInfo = Info;
	// A session that is not advertised is complete without a beacon; it exists but answers no
	// queries.
	if (!Session->SessionSettings.bShouldAdvertise)
	{
		return ResultDone;
	}
	if (LANSession == nullptr)
	{
		// The beacon is made when first needed, shared by hosting and searching, and owned through
		// this raw pointer until DestroyLANBeacon.
		LANSession = new FLANSession();
	}
	return LANSession->Host(FOnValidQueryPacketDelegate::CreateRaw(this, &FOnlineSessionKovo::OnValidQueryPacketReceived)) ? ResultDone : ResultFailed;
}

bool FOnlineSessionKovo::IsLANBeaconInUse(const FNamedOnlineSession* Ignored) const
{
	// A running LAN search needs the beacon as much as a host does; stopping it would leave the
	// search without its timeout.
	if (CurrentSessionSearch.IsValid() && CurrentSessionSearch->bIsLanQuery && CurrentSessionSearch->SearchState == EOnlineAsyncTaskState::InProgress)
	{
		return true;
	}
	FScopeLock Lock(&SessionLock);
	for (const std::unique_ptr<FNamedOnlineSessionKovo>& Session : Sessions)
	{
		// Ignored is the session being destroyed, which is still in the table at that time and
		// would otherwise keep its own beacon alive.
		if (Session.get() != Ignored && Session->SessionSettings.bIsLANMatch)
		{
			return true;
		}
	}
	return false;
}

void FOnlineSessionKovo::DestroyLANBeacon()
{
	if (LANSession)
	{
		LANSession->StopLANSession();
		delete LANSession;
		// Cleared so that the next LAN create or search makes a new beacon, and a second call does
		// nothing.
		LANSession = nullptr;
	}
}

void FOnlineSessionKovo::OnValidQueryPacketReceived(uint8* /*PacketData*/, int32 /*PacketLength*/, uint64 ClientNonce)
{
	FScopeLock Lock(&SessionLock);
	for (const std::unique_ptr<FNamedOnlineSessionKovo>& Owned : Sessions)
	{
		const FNamedOnlineSessionKovo& Session = *Owned;
		const FOnlineSessionSettings& Settings = Session.SessionSettings;
		const bool bInProgress = Session.SessionState == EOnlineSessionState::InProgress;
		// At least one public slot must exist, and a match in progress must also allow late
		// joining: 8 public slots in progress without it stay silent. The total is tested, not the
		// free slots, so a full session still answers, and the searcher sees its open count in the
		// packet.
		const bool bJoinable = Settings.bIsLANMatch &&
			((!bInProgress && Settings.NumPublicConnections >= 1) || (bInProgress && Settings.bAllowJoinInProgress && Settings.NumPublicConnections > 0));
		// A record that cannot describe its host has nothing to announce.
		if (!bJoinable || !Session.OwningUserId.IsValid() || !Session.SessionInfo.IsValid() ||
			!static_cast<const FOnlineSessionInfoKovo&>(*Session.SessionInfo).SessionId.IsValid() ||
			!static_cast<const FOnlineSessionInfoKovo&>(*Session.SessionInfo).HostAddr.IsValid())
		{
			continue;
		}
		// Each joinable session gets its own packet, because a searcher reads exactly one session
		// from an answer; two LAN sessions send two.
		FNboSerializeToBuffer Packet(LAN_BEACON_MAX_PACKET_SIZE);
		// The nonce from the query goes back in the reply, so the asking client can match the
		// answer to its own search.
		LANSession->CreateHostResponsePacket(Packet, ClientNonce);
		AppendSessionToPacket(Packet, &Session);
		LANSession->BroadcastPacket(Packet.GetRawBuffer(0), Packet.GetByteCount());
	}
}

void FOnlineSessionKovo::AppendSessionToPacket(FNboSerializeToBuffer& Packet, const FOnlineSession* Session)
{
	// The order and types here form the packet's layout. ReadSessionFromPacket must read the same
	// fields in the same order, so a change on one side needs the matching change on the other.
	Packet << Session->OwningUserId->ToString() << Session->OwningUserName << Session->NumOpenPrivateConnections << Session->NumOpenPublicConnections;
	WriteSessionInfoToPacket(Packet, static_cast<const FOnlineSessionInfoKovo&>(*Session->SessionInfo));
	AppendSessionSettingsToPacket(Packet, &Session->SessionSettings);
}

void FOnlineSessionKovo::AppendSessionSettingsToPacket(FNboSerializeToBuffer& Packet, const FOnlineSessionSettings* Settings)
{
	auto Flag = [](bool bValue) { return static_cast<uint8>(bValue ? 1 : 0); };
	Packet << Settings->NumPublicConnections << Settings->NumPrivateConnections;
	// One byte for each flag, in the order in which ReadGameSettingsFromPacket reads them.
	// Swapping two would not be noticed by the overflow check, only by wrong values.
	Packet << Flag(Settings->bShouldAdvertise) << Flag(Settings->bIsLANMatch) << Flag(Settings->bIsDedicated) << Flag(Settings->bUsesStats)
		   << Flag(Settings->bAllowJoinInProgress) << Flag(Settings->bAllowInvites) << Flag(Settings->bUsesPresence) << Flag(Settings->bAllowJoinViaPresence)
		   << Flag(Settings->bAllowJoinViaPresenceFriendsOnly) << Flag(Settings->bAntiCheatProtected);
	Packet << Settings->BuildUniqueId;
	// The number of settings goes ahead of them, so the reader knows when to stop. This pass must
	// use the same test as the writing pass below: of three settings, one of them not advertised,
	// it writes 2 and then two entries.
	int32 Count = 0;
	for (const auto& Pair : Settings->Settings)
	{
		Count += Pair.Value.AdvertisementType >= EOnlineDataAdvertisementType::ViaOnlineService ? 1 : 0;
	}
	Packet << Count;
	for (const auto& Pair : Settings->Settings)
	{
		if (Packet.HasOverflow())
		{
			KOVO_LOG(Warning, TEXT("Overflow serializing session settings in LAN broadcast packet."));
			break;
		}
		if (Pair.Value.AdvertisementType >= EOnlineDataAdvertisementType::ViaOnlineService)
		{
			Packet << Pair.Key << Pair.Value.Data << static_cast<uint8>(Pair.Value.AdvertisementType);
		}
	}
}

void FOnlineSessionKovo::ReadSessionFromPacket(FNboSerializeFromBuffer& Packet, FOnlineSession* Session)
{
	FString OwnerId;
	Packet >> OwnerId >> Session->OwningUserName >> Session->NumOpenPrivateConnections >> Session->NumOpenPublicConnections;
	Session->OwningUserId = MakeShared<FUniqueNetIdString>(OwnerId);
	TSharedRef<FOnlineSessionInfoKovo> Info = MakeShared<FOnlineSessionInfoKovo>();
	if (ISocketSubsystem* Sockets = ISocketSubsystem::Get())
	{
		// Gives the info an address object before the packet is read into it.
		Info->HostAddr = Sockets->CreateInternetAddr();
	}
	ReadSessionInfoFromPacket(Packet, &Info.Get());
	Session->SessionInfo = Info;
	ReadGameSettingsFromPacket(Packet, &Session->SessionSettings);
}

void FOnlineSessionKovo::ReadGameSettingsFromPacket(FNboSerializeFromBuffer& Packet, FOnlineSessionSettings* Settings)
{
	// Defaults are cleared first, so the map holds only what the packet carried and can be
	// compared with its count.
	Settings->Settings.Empty();
	auto ReadFlag = [&Packet](bool& bOut) {
		uint8 Byte = 0;
		Packet >> Byte;
		bOut = Byte != 0;
	};
	Packet >> Settings->NumPublicConnections >> Settings->NumPrivateConnections;
	ReadFlag(Settings->bShouldAdvertise);
	ReadFlag(Settings->bIsLANMatch);
	ReadFlag(Settings->bIsDedicated);
	ReadFlag(Settings->bUsesStats);
	ReadFlag(Settings->bAllowJoinInProgress);
	ReadFlag(Settings->bAllowInvites);
	ReadFlag(Settings->bUsesPresence);
	ReadFlag(Settings->bAllowJoinViaPresence);
	ReadFlag(Settings->bAllowJoinViaPresenceFriendsOnly);
	ReadFlag(Settings->bAntiCheatProtected);
	Packet >> Settings->BuildUniqueId;
	int32 Count = 0;
	Packet >> Count;
	if (Count > 0 && !Packet.HasOverflow())
	{
		// Count comes from the network and is not trusted as a length. The overflow test ends the
		// loop once the packet runs out, and a zero or negative count reads nothing.
		for (int32 Index = 0; Index < Count && !Packet.HasOverflow(); ++Index)
		{
			FName Name;
			FOnlineSessionSetting Setting;
			Packet >> Name >> Setting.Data;
			uint8 AdvertisementType = 0;
			if (!Packet.HasOverflow())
			{
				Packet >> AdvertisementType;
			}
			if (Packet.HasOverflow())
			{
				// A setting whose bytes ran out is dropped instead of being stored half read.
				break;
			}
			Setting.AdvertisementType = static_cast<EOnlineDataAdvertisementType::Type>(AdvertisementType);
			Settings->Set(Name, Setting);
		}
	}
	// Names are unique in the map, so two entries with one name also show up here: a count of 2
	// against 1 stored. This only logs; the settings that were read are kept.
	if (Count != Settings->Settings.Num())
	{
		KOVO_LOG(Warning, TEXT("Number of advertised settings read mismatch ReadGameSettingsFromPacket()"));
	}
	if (Packet.HasOverflow())
	{
		// After an overflow none of the custom settings are kept. OnValidResponsePacketReceived
		// then drops the whole answer by the same test.
		Settings->Settings.Empty();
		KOVO_LOG(VeryVerbose, TEXT("Packet overflow detected in ReadGameSettingsFromPacket()"));
	}
}

uint32 FOnlineSessionKovo::FindLANSession()
{
	if (LANSession == nullptr)
	{
		LANSession = new FLANSession();
	}
	// The nonce ties answers to this search: an unpredictable one, so that no one can answer for a host.
	std::random_device Random;
	// The nonce is renewed before the query packet is built, since the packet carries it; answers
	// to an earlier search then no longer match.
	for (uint8& Byte : LANSession->LanNonce)
	{
		Byte = static_cast<uint8>(Random() & 0xFF);
	}
	FNboSerializeToBuffer Packet(LAN_BEACON_MAX_PACKET_SIZE);
	LANSession->CreateClientQueryPacket(Packet, LANSession->GetNonce());
	// The overflow test comes first, so a query that did not fit is not sent. Both callbacks point
	// to this object without keeping it alive, as the hosting callback does.
	if (!Packet.HasOverflow() &&
		LANSession->Search(Packet, FOnValidResponsePacketDelegate::CreateRaw(this, &FOnlineSessionKovo::OnValidResponsePacketReceived),
			FOnSearchingTimeoutDelegate::CreateRaw(this, &FOnlineSessionKovo::OnLANSearchTimeout)))
	{
		return ResultPending;
	}
	DestroyLANBeacon();
	if (CurrentSessionSearch.IsValid())
	{
		// The search is failed and released before the delegates run, so a handler may start
		// another one from inside its callback.
		CurrentSessionSearch->SearchState = EOnlineAsyncTaskState::Failed;
		CurrentSessionSearch.Reset();
	}
	TriggerOnFindSessionsCompleteDelegates(false);
	return ResultFailedCode;
}

void FOnlineSessionKovo::OnValidResponsePacketReceived(uint8* PacketData, int32 PacketLength)
{
	// An answer can arrive after the search was cancelled or had ended; there is then no list to
	// put it in.
	if (!CurrentSessionSearch.IsValid())
	{
		KOVO_LOG(Warning, TEXT("Failed to create new online game settings object"));
		return;
	}
	FOnlineSessionSearchResult Result;
	Result.PingInMs = 9999;
	FNboSerializeFromBuffer Packet(PacketData, PacketLength);
	ReadSessionFromPacket(Packet, &Result.Session);
	// Short, long or damaged answers and answers of another build are dropped whole.
	if (Packet.HasOverflow() || Packet.GetBytesLeft() != 0)
	{
		KOVO_LOG(Warning, TEXT("Dropped a LAN answer of %d bytes that does not hold one session"), PacketLength);
		return;
	}
	// A different build may lay out its session differently or be unable to play together, so its
	// answer is not offered to the game.
	if (Result.Session.SessionSettings.BuildUniqueId != FApp::GetBuildUniqueId() || !Result.IsValid())
	{
		KOVO_LOG(Warning, TEXT("Dropped a LAN answer for session [%s]: build %d or its host address is not valid"), *Result.GetSessionIdStr(),
			Result.Session.SessionSettings.BuildUniqueId);
		return;
	}
	// Results gather here while the search runs; sorting and the completion wait for
	// OnLANSearchTimeout.
	CurrentSessionSearch->SearchResults.Add(MoveTemp(Result));
}

void FOnlineSessionKovo::OnLANSearchTimeout()
{
	// The beacon either hosts or searches, so searching took it away from any LAN session this
	// server advertises. Such a session needs it back once the search is over.
	bool bRehost = false;
	if (KovoSubsystem && KovoSubsystem->IsServer())
	{
		FScopeLock Lock(&SessionLock);
		for (const std::unique_ptr<FNamedOnlineSessionKovo>& Session : Sessions)
		{
			if (Session->SessionSettings.bShouldAdvertise && Session->SessionSettings.bIsLANMatch)
			{
				bRehost = true;
				break;
			}
		}
	}
	if (LANSession)
	{
		if (bRehost)
		{
			if (!LANSession->Host(FOnValidQueryPacketDelegate::CreateRaw(this, &FOnlineSessionKovo::OnValidQueryPacketReceived)))
			{
				KOVO_LOG(Warning, TEXT("Failed to restart hosted LAN session after search completion"));
			}
		}
		else
		{
			// With nothing to host, the beacon stops but is kept for the next search or session.
			LANSession->StopLANSession();
		}
	}
	if (CurrentSessionSearch.IsValid())
	{
		if (CurrentSessionSearch->SearchResults.Num() > 0)
		{
			CurrentSessionSearch->SortSearchResults();
		}
		// Marked done and released before the delegates, so a handler finds the search finished
		// and can begin the next.
		CurrentSessionSearch->SearchState = EOnlineAsyncTaskState::Done;
		CurrentSessionSearch.Reset();
	}
	// Running out of time is the normal end of a LAN search, so it counts as a success even when
	// no host answered.
	TriggerOnFindSessionsCompleteDelegates(true);
}

bool FOnlineSessionKovo::PingSearchResults(const FOnlineSessionSearchResult&)
{
	return false;
}

// ---------------------------------------------------------------------------------------------
// XMPP

void FOnlineSessionKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlineSessionKovo::HandleXmppConnectionCreated"));
	const IXmppMessagesPtr Messages = Connection->Messages();
	// One handler for each connection: a repeated notice for the same connection adds nothing,
	// which would otherwise deliver each invite twice. The binding is weak and does not keep this
	// object alive.
	if (Messages.IsValid() && !XmppMessageReceivedHandles.Contains(&Connection.Get()))
	{
		XmppMessageReceivedHandles.Add(&Connection.Get(), Messages->OnMessageReceived().AddThreadSafeSP(this, &FOnlineSessionKovo::OnXmppMessageReceived));
	}
}

void FOnlineSessionKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlineSessionKovo::HandleXmppConnectionRemoved"));
	FDelegateHandle Handle;
	// The entry is forgotten even when the connection no longer has a messages interface, so the
	// same connection can be registered again later.
	if (XmppMessageReceivedHandles.RemoveAndCopyValue(&Connection.Get(), Handle))
	{
		if (const IXmppMessagesPtr Messages = Connection->Messages())
		{
			Messages->OnMessageReceived().Remove(Handle);
		}
	}
}

// ---------------------------------------------------------------------------------------------
// Invites

bool FGameInviteKovo::FromJson(const TSharedPtr<FJsonObject>& Json)
{
	if (!Json.IsValid())
	{
		return false;
	}
	const TSharedPtr<FJsonObject>* Settings = nullptr;
	// Presence and type of all the fields are checked before any is read, so a refusal here leaves
	// the invite unchanged.
	if (!Json->HasTypedField<EJson::String>(TEXT("fromId")) || !Json->HasTypedField<EJson::String>(TEXT("sessionName")) ||
		!Json->HasTypedField<EJson::String>(TEXT("clientId")) || !Json->TryGetObjectField(TEXT("sessionSettings"), Settings) || Settings == nullptr)
	{
		return false;
	}
	FromId = Json->GetStringField(TEXT("fromId"));
	SessionName = Json->GetStringField(TEXT("sessionName"));
	ClientId = Json->GetStringField(TEXT("clientId"));
	// An empty client id passes here and is turned down by OnXmppMessageReceived. From this point
	// on a false return can leave fields filled in, so the invite should be used only when the
	// result is true.
	if (FromId.IsEmpty() || SessionName.IsEmpty() || !Settings->IsValid())
	{
		return false;
	}
	SearchResult.PingInMs = 1;
	TSharedRef<FOnlineSessionInfoKovo> Info = MakeShared<FOnlineSessionInfoKovo>();
	if (ISocketSubsystem* Sockets = ISocketSubsystem::Get())
	{
		Info->HostAddr = Sockets->CreateInternetAddr();
	}
	SearchResult.Session.SessionInfo = Info;
	OnlineSessionJsonKovo::ReadSessionFromJson(InstanceName, *Settings, &SearchResult.Session, false);
	// The invite is usable only if the session that was read names its owner and has both an id
	// and a host address. Info is the same object that was put into the session above.
	return SearchResult.Session.OwningUserId.IsValid() && Info->IsValid();
}

bool FOnlineSessionKovo::SendSessionInviteToFriend(int32 LocalUserNum, FName SessionName, const FUniqueNetId& Friend)
{
	FUniqueNetIdRefList Friends;
	Friends.Add(CopyId(Friend));
	return SendSessionInviteToFriends(LocalUserNum, SessionName, Friends);
}

bool FOnlineSessionKovo::SendSessionInviteToFriend(const FUniqueNetId& LocalUserId, FName SessionName, const FUniqueNetId& Friend)
{
	return SendSessionInviteToFriend(GetLocalUserNumFromId(LocalUserId), SessionName, Friend);
}

bool FOnlineSessionKovo::SendSessionInviteToFriends(const FUniqueNetId& LocalUserId, FName SessionName, const FUniqueNetIdRefList& Friends)
{
	return SendSessionInviteToFriends(GetLocalUserNumFromId(LocalUserId), SessionName, Friends);
}

bool FOnlineSessionKovo::SendSessionInviteToFriends(int32 LocalUserNum, FName SessionName, const FUniqueNetIdRefList& Friends)
{
	// An empty list is refused quietly, with no request and no log line.
	if (Friends.Num() == 0)
	{
		return false;
	}
	FNamedOnlineSessionKovo* Session = GetNamedSessionKovo(SessionName);
	if (Session == nullptr || !Session->SessionInfo.IsValid())
	{
		KOVO_LOG(Warning, TEXT("Missing or invalid session %s for invite request"), *SessionName.ToString());
		return false;
	}
	if (!static_cast<const FOnlineSessionInfoKovo&>(*Session->SessionInfo).SessionId.IsValid())
	{
		KOVO_LOG(Warning, TEXT("Invalid session info for invite %s"), *SessionName.ToString());
		return false;
	}
	const IOnlineIdentityPtr Identity = KovoSubsystem->GetIdentityInterface();
	const FUniqueNetIdPtr Inviter = Identity.IsValid() ? Identity->GetUniquePlayerId(LocalUserNum) : nullptr;
	if (!Inviter.IsValid() || !Inviter->IsValid())
	{
		return false;
	}
	TArray<FString> FriendIds;
	for (const FUniqueNetIdRef& Friend : Friends)
	{
		// The ids are copied as text, so the task does not depend on the caller's list while it
		// waits.
		FriendIds.Add(Friend->ToString());
	}
	KovoSubsystem->QueueAsyncTask(new FOnlineAsyncTaskKovoInviteToSession(KovoSubsystem, *Session, Inviter->ToString(), FriendIds));
	// Queued: the caller learns that the invite is on its way (failures are logged by the task).
	return true;
}

void FOnlineSessionKovo::OnXmppMessageReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppMessage>& Message)
{
	const FXmppUserJid& OwnJid = Connection->GetUserJid();
	// For logging only, and broader than the tests below: it ignores case and accepts the whole
	// family of message types, while an invite must match its full type exactly.
	if (Message->Type.StartsWith(TEXT("com.dravikgames.modules.matchmaking"), ESearchCase::IgnoreCase))
	{
		KOVO_LOG(VeryVerbose, TEXT("FOnlineSessionKovo::OnXmppMessageReceived user=%s from=%s [%s] [%s]"), *OwnJid.GetFullPath(), *FromJid.GetFullPath(),
			*Message->Type, *Message->Payload);
	}
	// Only the service itself, on the user's own domain, sends game invites.
	if (!FromJid.Id.Equals(TEXT("xmpp-admin"), ESearchCase::IgnoreCase) || !FromJid.Domain.Equals(OwnJid.Domain, ESearchCase::IgnoreCase))
	{
		return;
	}
	if (!Message->Type.Equals(TEXT("com.dravikgames.modules.matchmaking.core.manager.GameInvite"), ESearchCase::CaseSensitive))
	{
		return;
	}
	TSharedPtr<FJsonObject> Json;
	FGameInviteKovo Invite(KovoSubsystem->GetInstanceName());
	// The tests run from left to right, and each needs the one before: the parse, then a real
	// object, then an invite read from it, then a client id. Failing any of them leads to the
	// warning at the end.
	if (FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Message->Payload), Json) && Json.IsValid() && Invite.FromJson(Json) &&
		!Invite.ClientId.IsEmpty())
	{
		const FUniqueNetIdString Inviter(Invite.FromId);
		const FUniqueNetIdString LocalUser(OwnJid.Id);
		const FOnlineFriendsKovoPtr Friends = KovoSubsystem->GetKovoFriendsService();
		// An invite from a player whom the user has blocked is dropped without telling the game.
		// With no friends service there is no block list to ask, and the invite goes on.
		if (Friends.IsValid() && Friends->IsPlayerBlocked(LocalUser, Inviter))
		{
			KOVO_LOG(VeryVerbose, TEXT("FOnlineSessionKovo::OnXmppMessageReceived user=%s from=%s [%s] Ignoring because player is blocked"),
				*OwnJid.GetFullPath(), *FromJid.GetFullPath(), *Message->Type);
			return;
		}
		TriggerOnSessionInviteReceivedDelegates(LocalUser, Inviter, Invite.ClientId, Invite.SearchResult);
		return;
	}
	KOVO_LOG(Warning, TEXT("FOnlineSessionKovo::OnXmppPresenceReceived Error parsing payload user=%s from=%s [%s] [%s]"), *OwnJid.GetFullPath(),
		*FromJid.GetFullPath(), *Message->Type, *Message->Payload);
}

void FOnlineSessionKovo::TickPendingInvite(float /*DeltaTime*/)
{
	// The invite waits for the single search slot, since FindSessionById would refuse it while
	// another search runs. The flag stays set, so each tick tries again until the conditions are
	// met.
	if (!bPendingInvite || CurrentSessionSearch.IsValid() || KovoSubsystem == nullptr)
	{
		return;
	}
	const IOnlineIdentityPtr Identity = KovoSubsystem->GetIdentityInterface();
	// Also waits until player 0 is logged in and somebody listens for accepted invites;
	// broadcasting earlier would lose the invite.
	if (!Identity.IsValid() || !OnSessionUserInviteAcceptedDelegates.IsBound() || Identity->GetLoginStatus(0) != ELoginStatus::LoggedIn)
	{
		return;
	}
	const FUniqueNetIdPtr LocalUserId = Identity->GetUniquePlayerId(0);
	if (!LocalUserId.IsValid())
	{
		return;
	}
	// The handlers bound now are the ones that hear of this invite.
	const FOnSessionUserInviteAccepted Accepted = OnSessionUserInviteAcceptedDelegates;
	// The look-up may finish after this object is gone. The lambda therefore holds a weak pointer
	// and does nothing when it can no longer be pinned.
	const TWeakPtr<FOnlineSessionKovo, ESPMode::ThreadSafe> WeakThis = AsShared();
	const FOnSingleSessionResultCompleteDelegate Completion = FOnSingleSessionResultCompleteDelegate::CreateLambda(
		[WeakThis, Accepted](int32 LocalUserNum, bool bWasSuccessful, const FOnlineSessionSearchResult& SearchResult) {
			if (const TSharedPtr<FOnlineSessionKovo, ESPMode::ThreadSafe> This = WeakThis.Pin())
			{
				This->OnFindInviteSessionComplete(LocalUserNum, bWasSuccessful, SearchResult, Accepted);
			}
		});
	FindSessionById(*LocalUserId, *PendingInviteSessionId, *PendingInviteFromId, Completion);
	// One attempt only: the flag is cleared whatever the look-up brings, and a failed one is
	// reported to the handlers instead of being repeated.
	bPendingInvite = false;
}

void FOnlineSessionKovo::OnFindInviteSessionComplete(int32 LocalUserNum, bool bWasSuccessful, const FOnlineSessionSearchResult& SearchResult,
	FOnSessionUserInviteAccepted Accepted)
{
	const IOnlineIdentityPtr Identity = KovoSubsystem ? KovoSubsystem->GetIdentityInterface() : nullptr;
	if (Identity.IsValid())
	{
		// Handlers are called after a failed look-up too, with bWasSuccessful false, so the game
		// learns that the accepted invite led nowhere. Without an identity interface nobody is
		// told.
		Accepted.Broadcast(bWasSuccessful, LocalUserNum, Identity->GetUniquePlayerId(LocalUserNum), SearchResult);
	}
}
