#include "OnlinePresenceKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "XmppPresence.h"

namespace
{
	/** A refused presence task reports its failure on the next tick, never inside the call. */
	void RefusePresenceTask(FOnlineSubsystemKovo* Subsystem, const TCHAR* Operation, const FUniqueNetId& User,
		const IOnlinePresence::FOnPresenceTaskCompleteDelegate& Delegate)
	{
		OnlineServiceKovo::RefuseNotImplemented(Operation);
		if (Subsystem && Delegate.IsBound())
		{
			Subsystem->ExecuteNextTick([UserId = FUniqueNetIdString(User), Delegate]() { Delegate.ExecuteIfBound(UserId, false); });
		}
	}
}

FOnlinePresenceKovo::FOnlinePresenceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePresenceKovo"))
{
}

void FOnlinePresenceKovo::SetPresence(const FUniqueNetId& User, const FOnlineUserPresenceStatus& /*Status*/, const FOnPresenceTaskCompleteDelegate& Delegate)
{
	RefusePresenceTask(KovoSubsystem, TEXT("FOnlinePresenceKovo::SetPresence"), User, Delegate);
}

void FOnlinePresenceKovo::QueryPresence(const FUniqueNetId& User, const FOnPresenceTaskCompleteDelegate& Delegate)
{
	RefusePresenceTask(KovoSubsystem, TEXT("FOnlinePresenceKovo::QueryPresence"), User, Delegate);
}

EOnlineCachedResult::Type FOnlinePresenceKovo::GetCachedPresence(const FUniqueNetId& User, TSharedPtr<FOnlineUserPresence>& OutPresence)
{
	if (const TSharedRef<FOnlineUserPresence>* Presence = CachedPresence.Find(User.ToString()))
	{
		OutPresence = *Presence;
		return EOnlineCachedResult::Success;
	}
	return EOnlineCachedResult::NotFound;
}

EOnlineCachedResult::Type FOnlinePresenceKovo::GetCachedPresenceForApp(const FUniqueNetId& /*LocalUserId*/, const FUniqueNetId& /*User*/, const FString& /*AppId*/, TSharedPtr<FOnlineUserPresence>& /*OutPresence*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlinePresenceKovo::GetCachedPresenceForApp"));
	return EOnlineCachedResult::NotFound;
}

void FOnlinePresenceKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlinePresenceKovo::HandleXmppConnectionCreated"));
	if (const IXmppPresencePtr Presence = Connection->Presence())
	{
		XmppPresenceHandle = Presence->OnPresenceReceived().AddThreadSafeSP(this, &FOnlinePresenceKovo::OnXmppPresenceReceived);
	}
}

void FOnlinePresenceKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlinePresenceKovo::HandleXmppConnectionRemoved"));
	if (const IXmppPresencePtr Presence = Connection->Presence())
	{
		Presence->OnPresenceReceived().Remove(XmppPresenceHandle);
	}
	XmppPresenceHandle.Reset();
}

void FOnlinePresenceKovo::HandleLoginChanged(const FUniqueNetId& /*UserId*/, ELoginStatus::Type LoginStatus)
{
	if (LoginStatus == ELoginStatus::NotLoggedIn)
	{
		CachedPresence.Empty();
	}
}

void FOnlinePresenceKovo::OnXmppPresenceReceived(const TSharedRef<IXmppConnection>& /*Connection*/, const FXmppUserJid& /*FromJid*/, const TSharedRef<FXmppUserPresence>& /*Presence*/)
{
	// Received presence is not turned into the engine's presence records yet.
}
