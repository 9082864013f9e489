// The identity's side of each user's XMPP connection: it logs the connection in with the user's
// access token as the XMPP step of a login, logs it out, drops it once it has logged out, and
// arms the reconnect countdown after a logout that it did not ask for.
#include "OnlineIdentityKovo.h"

#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "XmppConnection.h"

void FOnlineIdentityKovo::LoginXmpp(const FUniqueNetId& UserId)
{
	int32 LocalUserNum = 0;
	if (KovoSubsystem && GetLocalUserIdx(UserId, LocalUserNum) && GetLoginStatus(UserId) == ELoginStatus::LoggedIn)
	{
		// The user's own token: GetAuthToken answers for local user 0 only (and with the client
		// token on a server), which would send an empty or foreign password.
		const TSharedPtr<FUserOnlineAccountKovo> Account = GetUserAccountKovo(UserId);
		const FString AccessToken = Account.IsValid() ? Account->GetAccessToken() : FString();
		// A fresh connection: one the user still has is removed first.
		const TSharedPtr<IXmppConnection> Connection = AccessToken.IsEmpty() ? nullptr : KovoSubsystem->CreateXmppConnection(UserId, false);
		if (Connection.IsValid())
		{
			bXmppLoginRequested = true;
			Connection->Login(UserId.ToString(), AccessToken);
			return;
		}
	}

	// No connection: XMPP is off, the module is missing or the user is not logged in.
	SetAsyncLoginStep(UserId, FAsyncLoginSteps::XmppLogin, false, TEXT("xmpp login skipped"));
}

void FOnlineIdentityKovo::LogoutXmpp(const FUniqueNetId& UserId)
{
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(UserId) : nullptr;
	// A connection that is still logging in is left alone; see OnXmppLoginChanged.
	if (Connection.IsValid() && Connection->GetLoginStatus() == EXmppLoginStatus::LoggedIn)
	{
		// Cleared first: the logged-out event that follows must not count as a drop.
		bXmppLoginRequested = false;
		Connection->Logout();
	}
}

void FOnlineIdentityKovo::TryPendingXmppConnectionNow()
{
	if (bXmppLoginRequested && bShouldReconnectXmpp && ReconnectXmppTimer > 0.0f)
	{
		ReconnectXmppTimer = 0.0f;
	}
}

void FOnlineIdentityKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Log, TEXT("FOnlineIdentityKovo::HandleXmppConnectionCreated"));
	XmppLoginChangedHandle = Connection->OnLoginChanged().AddThreadSafeSP(this, &FOnlineIdentityKovo::OnXmppLoginChanged);
	XmppLoginCompleteHandle = Connection->OnLoginComplete().AddThreadSafeSP(this, &FOnlineIdentityKovo::OnXmppLoginComplete);
}

void FOnlineIdentityKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Log, TEXT("FOnlineIdentityKovo::HandleXmppConnectionRemoved"));
	Connection->OnLoginChanged().Remove(XmppLoginChangedHandle);
	Connection->OnLoginComplete().Remove(XmppLoginCompleteHandle);
}

void FOnlineIdentityKovo::OnXmppLoginComplete(const FXmppUserJid& UserJid, bool bWasSuccess, const FString& Error)
{
	// Also after the login has ended (a reconnect): then no step table is left and nothing happens.
	SetAsyncLoginStep(FUniqueNetIdString(UserJid.Id), FAsyncLoginSteps::XmppLogin, bWasSuccess, Error);
}

void FOnlineIdentityKovo::OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginStatus)
{
	KOVO_LOG(Log, TEXT("FOnlineIdentityKovo::OnXmppLoginChanged %s %s"), *UserJid.GetFullPath(),
		LoginStatus == EXmppLoginStatus::LoggedIn ? TEXT("loggedin") : TEXT("loggedout"));
	const FUniqueNetIdString UserId(UserJid.Id);
	if (LoginStatus == EXmppLoginStatus::LoggedOut)
	{
		if (KovoSubsystem)
		{
			KovoSubsystem->RemoveXmppConnection(UserId);
		}
		if (!bXmppLoginRequested)
		{
			ReconnectXmppTimer = -1.0f;
		}
		else if (bShouldReconnectXmpp)
		{
			// Not asked for: the next tick logs every user in again.
			ReconnectXmppTimer = 0.0f;
		}
	}
	else if (LoginStatus == EXmppLoginStatus::LoggedIn)
	{
		ReconnectXmppTimer = -1.0f;
		// The user logged out of the backend while this session was still being set up, when
		// LogoutXmpp could not close it; a session must not outlive its user.
		if (!GetUserAccountKovo(UserId).IsValid())
		{
			LogoutXmpp(UserId);
		}
	}
}
