#include "OnlineSessionInterfaceKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"

namespace
{
	bool RefuseSession(const TCHAR* Operation)
	{
		OnlineServiceKovo::RefuseNotImplemented(Operation);
		return false;
	}
}

FOnlineSessionKovo::FOnlineSessionKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineSessionKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("CreateSessionUrl"), CreateSessionUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("ExistingSessionUrl"), ExistingSessionUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("ExistingSessionHeartbeatUrl"), ExistingSessionHeartbeatUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("FindSessionsUrl"), FindSessionsUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("FindPlayerUrl"), FindPlayerUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RegisterPlayerUrl"), RegisterPlayerUrl);
	FParse::Value(FCommandLine::Get(), TEXT("SortWeight="), SortWeight);
}

void FOnlineSessionKovo::Tick(float DeltaTime)
{
	KOVO_SCOPE_CYCLE_COUNTER(STAT_Session_Interface);
	TickPendingInvite(DeltaTime);
	TickHeartbeats(DeltaTime);
}

void FOnlineSessionKovo::TickPendingInvite(float /*DeltaTime*/)
{
	// Command-line invites are not read yet, so none can be pending.
}

void FOnlineSessionKovo::TickHeartbeats(float /*DeltaTime*/)
{
	// No session can be hosted yet, so no heartbeat is due.
}

FNamedOnlineSession* FOnlineSessionKovo::AddNamedSession(FName /*SessionName*/, const FOnlineSession& /*Session*/)
{
	RefuseSession(TEXT("FOnlineSessionKovo::AddNamedSession"));
	return nullptr;
}

FNamedOnlineSession* FOnlineSessionKovo::AddNamedSession(FName /*SessionName*/, const FOnlineSessionSettings& /*SessionSettings*/)
{
	RefuseSession(TEXT("FOnlineSessionKovo::AddNamedSession"));
	return nullptr;
}

FNamedOnlineSession* FOnlineSessionKovo::GetNamedSession(FName /*SessionName*/)
{
	return nullptr;
}

void FOnlineSessionKovo::RemoveNamedSession(FName /*SessionName*/)
{
}

bool FOnlineSessionKovo::HasPresenceSession()
{
	return false;
}

EOnlineSessionState::Type FOnlineSessionKovo::GetSessionState(FName /*SessionName*/) const
{
	return EOnlineSessionState::NoSession;
}

bool FOnlineSessionKovo::CreateSession(const FUniqueNetId&, FName, const FOnlineSessionSettings&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::CreateSession"));
}

bool FOnlineSessionKovo::CreateSession(int32, FName, const FOnlineSessionSettings&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::CreateSession"));
}

bool FOnlineSessionKovo::StartSession(FName)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::StartSession"));
}

bool FOnlineSessionKovo::UpdateSession(FName, FOnlineSessionSettings&, bool)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::UpdateSession"));
}

bool FOnlineSessionKovo::EndSession(FName)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::EndSession"));
}

bool FOnlineSessionKovo::DestroySession(FName, const FOnDestroySessionCompleteDelegate&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::DestroySession"));
}

bool FOnlineSessionKovo::IsPlayerInSession(FName, const FUniqueNetId&)
{
	return false;
}

bool FOnlineSessionKovo::StartMatchmaking(const FUniqueNetIdRefList&, FName, const FOnlineSessionSettings&, TSharedRef<FOnlineSessionSearch>&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::StartMatchmaking"));
}

bool FOnlineSessionKovo::CancelMatchmaking(int32, FName)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::CancelMatchmaking"));
}

bool FOnlineSessionKovo::CancelMatchmaking(const FUniqueNetId&, FName)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::CancelMatchmaking"));
}

bool FOnlineSessionKovo::FindSessions(int32, const TSharedRef<FOnlineSessionSearch>&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::FindSessions"));
}

bool FOnlineSessionKovo::FindSessions(const FUniqueNetId&, const TSharedRef<FOnlineSessionSearch>&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::FindSessions"));
}

bool FOnlineSessionKovo::FindSessionById(const FUniqueNetId&, const FUniqueNetId&, const FUniqueNetId&, const FOnSingleSessionResultCompleteDelegate&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::FindSessionById"));
}

bool FOnlineSessionKovo::CancelFindSessions()
{
	return RefuseSession(TEXT("FOnlineSessionKovo::CancelFindSessions"));
}

bool FOnlineSessionKovo::PingSearchResults(const FOnlineSessionSearchResult&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::PingSearchResults"));
}

bool FOnlineSessionKovo::JoinSession(int32, FName, const FOnlineSessionSearchResult&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::JoinSession"));
}

bool FOnlineSessionKovo::JoinSession(const FUniqueNetId&, FName, const FOnlineSessionSearchResult&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::JoinSession"));
}

bool FOnlineSessionKovo::FindFriendSession(int32, const FUniqueNetId&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::FindFriendSession"));
}

bool FOnlineSessionKovo::FindFriendSession(const FUniqueNetId&, const FUniqueNetId&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::FindFriendSession"));
}

bool FOnlineSessionKovo::SendSessionInviteToFriend(int32, FName, const FUniqueNetId&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::SendSessionInviteToFriend"));
}

bool FOnlineSessionKovo::SendSessionInviteToFriend(const FUniqueNetId&, FName, const FUniqueNetId&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::SendSessionInviteToFriend"));
}

bool FOnlineSessionKovo::SendSessionInviteToFriends(int32, FName, const FUniqueNetIdRefList&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::SendSessionInviteToFriends"));
}

bool FOnlineSessionKovo::SendSessionInviteToFriends(const FUniqueNetId&, FName, const FUniqueNetIdRefList&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::SendSessionInviteToFriends"));
}

bool FOnlineSessionKovo::GetResolvedConnectString(FName, FString&, FName)
{
	return false;
}

bool FOnlineSessionKovo::GetResolvedConnectString(const FOnlineSessionSearchResult&, FName, FString&)
{
	return false;
}

FOnlineSessionSettings* FOnlineSessionKovo::GetSessionSettings(FName)
{
	return nullptr;
}

bool FOnlineSessionKovo::RegisterPlayer(FName, const FUniqueNetId&, bool)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::RegisterPlayer"));
}

bool FOnlineSessionKovo::RegisterPlayers(FName, const FUniqueNetIdRefList&, bool)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::RegisterPlayers"));
}

bool FOnlineSessionKovo::UnregisterPlayer(FName, const FUniqueNetId&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::UnregisterPlayer"));
}

bool FOnlineSessionKovo::UnregisterPlayers(FName, const FUniqueNetIdRefList&)
{
	return RefuseSession(TEXT("FOnlineSessionKovo::UnregisterPlayers"));
}

void FOnlineSessionKovo::RegisterLocalPlayer(const FUniqueNetId& PlayerId, FName, const FOnRegisterLocalPlayerCompleteDelegate& Delegate)
{
	RefuseSession(TEXT("FOnlineSessionKovo::RegisterLocalPlayer"));
	// Reported on the next tick, never inside the call.
	if (KovoSubsystem && Delegate.IsBound())
	{
		KovoSubsystem->ExecuteNextTick([Delegate, Id = FUniqueNetIdString(PlayerId)]() { Delegate.ExecuteIfBound(Id, EOnJoinSessionCompleteResult::UnknownError); });
	}
}

void FOnlineSessionKovo::UnregisterLocalPlayer(const FUniqueNetId& PlayerId, FName, const FOnUnregisterLocalPlayerCompleteDelegate& Delegate)
{
	RefuseSession(TEXT("FOnlineSessionKovo::UnregisterLocalPlayer"));
	if (KovoSubsystem && Delegate.IsBound())
	{
		KovoSubsystem->ExecuteNextTick([Delegate, Id = FUniqueNetIdString(PlayerId)]() { Delegate.ExecuteIfBound(Id, false); });
	}
}

int32 FOnlineSessionKovo::GetNumSessions()
{
	return 0;
}

void FOnlineSessionKovo::DumpSessionState()
{
	KOVO_LOG(Log, TEXT("No named sessions"));
}

void FOnlineSessionKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlineSessionKovo::HandleXmppConnectionCreated"));
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		XmppMessageHandle = Messages->OnMessageReceived().AddThreadSafeSP(this, &FOnlineSessionKovo::OnXmppMessageReceived);
	}
}

void FOnlineSessionKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlineSessionKovo::HandleXmppConnectionRemoved"));
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		Messages->OnMessageReceived().Remove(XmppMessageHandle);
	}
	XmppMessageHandle.Reset();
}

void FOnlineSessionKovo::OnXmppMessageReceived(const TSharedRef<IXmppConnection>& /*Connection*/, const FXmppUserJid& /*FromJid*/, const TSharedRef<FXmppMessage>& /*Message*/)
{
	// Game invites are not read yet.
}
