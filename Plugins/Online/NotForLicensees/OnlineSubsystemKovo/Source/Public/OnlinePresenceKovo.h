// The presence service: publishes the local user's presence and reads others' over XMPP.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlinePresenceInterface.h"
#include "BaseServiceKovo.h"
#include "XmppConnection.h"

struct FXmppUserPresence;

class FOnlinePresenceKovo
	: public IOnlinePresence
	, public FBaseServiceKovo
	, public TSharedFromThis<FOnlinePresenceKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlinePresenceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePresenceKovo() override = default;

	// IOnlinePresence
	virtual void SetPresence(const FUniqueNetId& User, const FOnlineUserPresenceStatus& Status, const FOnPresenceTaskCompleteDelegate& Delegate = FOnPresenceTaskCompleteDelegate()) override;
	virtual void QueryPresence(const FUniqueNetId& User, const FOnPresenceTaskCompleteDelegate& Delegate = FOnPresenceTaskCompleteDelegate()) override;
	virtual EOnlineCachedResult::Type GetCachedPresence(const FUniqueNetId& User, TSharedPtr<FOnlineUserPresence>& OutPresence) override;
	virtual EOnlineCachedResult::Type GetCachedPresenceForApp(const FUniqueNetId& LocalUserId, const FUniqueNetId& User, const FString& AppId, TSharedPtr<FOnlineUserPresence>& OutPresence) override;

	// FBaseServiceKovo
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;
	/** A logout empties the whole presence cache. */
	virtual void HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus) override;

protected:
	void OnXmppPresenceReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppUserPresence>& Presence);

	/** Account id text -> the last presence received for it. */
	TMap<FString, TSharedRef<FOnlineUserPresence>> CachedPresence;

	FDelegateHandle XmppPresenceHandle;
};

typedef TSharedPtr<FOnlinePresenceKovo, ESPMode::ThreadSafe> FOnlinePresenceKovoPtr;
