// Presence over libstrophe (the wire form is in XmppPresence.h).
#pragma once

#include "XmppConnectionThread.h"
#include "XmppPresence.h"

class FXmppConnectionStrophe;

class FXmppPresenceStrophe : public IXmppPresence, public IXmppStanzaHandler
{
public:
	explicit FXmppPresenceStrophe(FXmppConnectionStrophe& InConnection) : Connection(InConnection) {}

	// IXmppPresence, game thread.
	bool UpdatePresence(const FXmppUserPresence& Presence) override;
	const FXmppUserPresence& GetPresence() const override { return OwnPresence; }
	bool QueryPresence(const FString& UserId) override;
	void GetRosterPresence(const FString& UserId, TArray<FXmppUserPresencePtr>& OutPresence) override;
	FOnXmppPresenceReceived& OnPresenceReceived() override { return PresenceReceivedEvent; }

	// Game thread: the session has ended; what was known of others is forgotten.
	void OnLoggedOut();

	// Connection thread: available and unavailable presence of users (not of room occupants).
	bool HandleStanza(FXmppConnectionThread& Thread, xmpp_stanza_t* Stanza) override;
	// Connection thread: the initial presence, which makes the server deliver messages sent to
	// the bare address.
	void OnSessionStarted(FXmppConnectionThread& Thread) override;

private:
	// Game thread.
	void Publish(const FXmppUserPresence& Presence);
	void Store(const TSharedRef<FXmppUserPresence, ESPMode::ThreadSafe>& Presence);

	FXmppConnectionStrophe& Connection;
	FOnXmppPresenceReceived PresenceReceivedEvent;
	FXmppUserPresence OwnPresence;

	struct FUserEntry
	{
		FString UserId;
		FString Domain;
		// Available resources only.
		TArray<TSharedRef<FXmppUserPresence, ESPMode::ThreadSafe>> Resources;
	};
	TArray<FUserEntry> Roster;
};
