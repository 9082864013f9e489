// The presence service: publishes the local user's presence and reads others' over XMPP.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlinePresenceInterface.h"
#include "BaseServiceKovo.h"
#include "XmppConnection.h"
#include "XmppPresence.h"

/** One cached presence, with the XMPP presence it was last built from. */
class FOnlineUserPresenceKovo : public FOnlineUserPresence
{
public:
	FOnlineUserPresenceKovo()
	{
		XmppPresence.Status = EXmppPresenceStatus::Offline;
		XmppPresence.bIsAvailable = true;
	}

	FXmppUserPresence XmppPresence;
};

class FOnlinePresenceKovo
	: public IOnlinePresence
	, public FBaseServiceKovo
	, public TSharedFromThis<FOnlinePresenceKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlinePresenceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePresenceKovo() override = default;

	// IOnlinePresence
	/**
	 * Publishes the status on the user's XMPP connection. Without a logged-in connection the
	 * status is kept, an XMPP login is started (it publishes the status once connected) and the
	 * completion reports false; a refused update reports false too.
	 */
	virtual void SetPresence(const FUniqueNetId& User, const FOnlineUserPresenceStatus& Status, const FOnPresenceTaskCompleteDelegate& Delegate = FOnPresenceTaskCompleteDelegate()) override;
	virtual void QueryPresence(const FUniqueNetId& User, const FOnPresenceTaskCompleteDelegate& Delegate = FOnPresenceTaskCompleteDelegate()) override;
	virtual EOnlineCachedResult::Type GetCachedPresence(const FUniqueNetId& User, TSharedPtr<FOnlineUserPresence>& OutPresence) override;
	virtual EOnlineCachedResult::Type GetCachedPresenceForApp(const FUniqueNetId& LocalUserId, const FUniqueNetId& User, const FString& AppId, TSharedPtr<FOnlineUserPresence>& OutPresence) override;

	// FBaseServiceKovo
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;
	/** A logout empties the whole presence cache. */
	virtual void HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus) override;

	void OnXmppPresenceReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppUserPresence>& Presence);
	void OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState);

	/** The status text that carries Status (and the game session and voice state) in the XMPP presence. */
	FString BuildStatusText(const FOnlineUserPresenceStatus& Status) const;
	/** Rebuilds Out from an XMPP presence and its status text. */
	void BuildFromXmpp(const FXmppUserPresence& Xmpp, FOnlineUserPresenceKovo& Out) const;

	static const TCHAR* StateToString(int32 State);

protected:
	/** Account id text -> the account's presence. */
	TMap<FString, TSharedRef<FOnlineUserPresenceKovo>> CachedPresence;
	/** Status set while not connected, by account: the login publishes it as set, not as Online. */
	TMap<FString, FOnlineUserPresenceStatus> StatusAwaitingLogin;

	FDelegateHandle XmppPresenceHandle;
	FDelegateHandle XmppLoginChangedHandle;
};

typedef TSharedPtr<FOnlinePresenceKovo, ESPMode::ThreadSafe> FOnlinePresenceKovoPtr;
