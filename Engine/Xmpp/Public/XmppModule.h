// The XMPP module ("XMPP"): XMPP connections over libstrophe, kept per user id.
//
// Threads. Each connection has its own libstrophe context and its own thread, which makes
// every libstrophe call of that connection. Calls on the game thread (Login, Logout, sending)
// are queued to it. What the thread learns (login results, logouts, received stanzas) waits
// in the connection's event queue until the module's tick on the core ticker delivers it on
// the game thread; no event fires anywhere else.
//
// Wire forms that this module defines, used by every service on top of it:
// - The resource of a connection: "V2:<AppId>:<Platform>:<Unique>" (FXmppUserJid in
//   XmppConnection.h).
// - Typed messages (type + JSON payload): a "normal" message whose body is
//   {"type":...,"payload":...,"timestamp":...} (XmppMessages.h).
// - Presence: show, status and delay elements (XmppPresence.h).
//
// The password of a login (an OAuth access token) is never logged: neither libstrophe's
// stanza traffic nor the authentication exchange reach the log, and message bodies are not
// logged at any verbosity.
#pragma once

#include "CoreMinimal.h"
#include "XmppConnection.h"
#include "XmppMessages.h"
#include "XmppPresence.h"
#include "XmppChat.h"
#include "XmppMultiUserChat.h"

DECLARE_LOG_CATEGORY_EXTERN(LogXmpp, Log, All);

class FXmppConnectionStrophe;

class XMPP_API FXmppModule : public IModuleInterface
{
public:
	// The loaded module; loads it when needed.
	static FXmppModule& Get();
	static bool IsAvailable();

	void StartupModule() override;
	void ShutdownModule() override;

	// The user's connection; empty when there is none or it has been removed.
	IXmppConnectionPtr GetConnection(const FString& UserId) const;
	// The user's connection, made when the user has none (or only one that has been removed).
	IXmppConnectionRef CreateConnection(const FString& UserId);
	// Removes the connection that is the user's at the time of the call: from then on
	// GetConnection no longer finds it, and ProcessPendingRemovals closes it and lets it go. A
	// connection created for the same user afterwards, even in the same frame, is not affected.
	void RemoveConnection(const FString& UserId);
	void RemoveConnection(const IXmppConnectionRef& Connection);
	// Closes and drops the connections removed so far. The module's tick calls it, and so may
	// the owner of the connections in its own tick.
	void ProcessPendingRemovals();

	// Console commands, "XMPP" followed by:
	//   DUMP    every connection with its address and login status.
	// True when the command was understood.
	bool HandleXmppCommand(const TCHAR* Cmd, FOutputDevice& Ar);

private:
	bool Tick(float DeltaTime);

	struct FConnectionEntry
	{
		FString UserId;
		TSharedRef<FXmppConnectionStrophe, ESPMode::ThreadSafe> Connection;
	};

	// In creation order, so that ticks and dumps are deterministic.
	TArray<FConnectionEntry> Connections;
	TArray<TSharedRef<FXmppConnectionStrophe, ESPMode::ThreadSafe>> PendingRemovals;
	// The connections a tick walks; a member, so that a frame with nothing to do allocates nothing.
	TArray<TSharedRef<FXmppConnectionStrophe, ESPMode::ThreadSafe>> TickingConnections;
	bool bTicking = false;
	FDelegateHandle TickHandle;
};
