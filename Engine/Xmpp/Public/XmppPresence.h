// Presence: the own presence published to the server, and the presence of other users and of
// the user's other resources as the server delivers it.
//
// On the wire: <presence> with <show> away (Away), xa (ExtendedAway), dnd (DoNotDisturb),
// chat (Chat) or none (Online); Offline is <presence type="unavailable">. <status> carries
// StatusStr as it is. <delay xmlns="urn:xmpp:delay" stamp="..."/> carries the sender's time,
// read back into SentTime (the time of arrival when it is missing).
//
// Roster. Which users see each other's presence is the server's roster (the backend makes
// friends subscribe to each other); the connection answers the server's roster pushes and
// neither asks for nor grants subscriptions itself, so a stranger's subscription request is
// left unanswered.
#pragma once

#include "XmppConnection.h"

namespace EXmppPresenceStatus
{
	enum Type
	{
		Online = 0,
		Offline = 1,
		Away = 2,
		ExtendedAway = 3,
		DoNotDisturb = 4,
		Chat = 5,
	};

	XMPP_API const TCHAR* ToString(Type Status);
}

struct FXmppUserPresence
{
	EXmppPresenceStatus::Type Status = EXmppPresenceStatus::Offline;
	bool bIsAvailable = false;
	// The sender's stamp.
	FDateTime SentTime;
	// From the sender's resource (FXmppUserJid::ParseResource); empty when it has another form.
	FString AppId;
	FString Platform;
	FString StatusStr;
	// The sender's full address.
	FXmppUserJid UserJid;
};

typedef TSharedRef<FXmppUserPresence, ESPMode::ThreadSafe> FXmppUserPresenceRef;
typedef TSharedPtr<FXmppUserPresence, ESPMode::ThreadSafe> FXmppUserPresencePtr;

DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnXmppPresenceReceived, const IXmppConnectionRef& /*Connection*/, const FXmppUserJid& /*FromJid*/,
	const FXmppUserPresenceRef& /*Presence*/);

class XMPP_API IXmppPresence
{
public:
	virtual ~IXmppPresence() = default;

	// Publishes Status, bIsAvailable and StatusStr (Offline: unavailable). The module fills in
	// the rest. True when the connection is logged in and the presence was queued.
	virtual bool UpdatePresence(const FXmppUserPresence& Presence) = 0;
	// The last presence published, with UserJid, AppId, Platform and SentTime filled in.
	virtual const FXmppUserPresence& GetPresence() const = 0;
	// Asks the server for the current presence of UserId (on the connection's domain) with a
	// presence probe; the server answers, for a user whose presence the own user may see, with
	// the presence of each of its resources, which arrives as any presence does. True when the
	// probe was queued.
	virtual bool QueryPresence(const FString& UserId) = 0;
	// The latest presence received from each available resource of UserId on the connection's
	// domain (the same id on another domain is another user), in order of first arrival. A resource that goes unavailable leaves the list; an unavailable presence from the
	// bare address empties it.
	virtual void GetRosterPresence(const FString& UserId, TArray<FXmppUserPresencePtr>& OutPresence) = 0;

	// Presence received (also the user's own, from each of its resources), on the game thread.
	virtual FOnXmppPresenceReceived& OnPresenceReceived() = 0;
};

typedef TSharedPtr<IXmppPresence, ESPMode::ThreadSafe> IXmppPresencePtr;
