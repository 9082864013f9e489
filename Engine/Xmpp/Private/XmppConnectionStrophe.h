// IXmppConnection over libstrophe: the game-thread side of a connection. Its thread
// (FXmppConnectionThread) does the network work; results wait in the event queue until the
// module's tick calls ProcessEvents.
#pragma once

#include <atomic>
#include "CoreMinimal.h"
#include "XmppConnection.h"
#include "XmppConnectionThread.h"

#include <memory>

class FXmppMessagesStrophe;
class FXmppPresenceStrophe;
class FXmppChatStrophe;
class FXmppMultiUserChatStrophe;

class FXmppConnectionStrophe : public IXmppConnection
{
public:
	FXmppConnectionStrophe();
	~FXmppConnectionStrophe() override;

	// IXmppConnection
	void SetServer(const FXmppServer& InServer) override;
	const FXmppServer& GetServer() const override { return Server; }
	void Login(const FString& UserId, const FString& Password) override;
	void Logout() override;
	EXmppLoginStatus::Type GetLoginStatus() const override { return LoginStatus; }
	EXmppLogoutReason::Type GetLogoutReason() const override { return LogoutReason; }
	const FXmppUserJid& GetUserJid() const override { return UserJid; }
	FOnXmppLoginComplete& OnLoginComplete() override { return LoginCompleteEvent; }
	FOnXmppLogoutComplete& OnLogoutComplete() override { return LogoutCompleteEvent; }
	FOnXmppLoginChanged& OnLoginChanged() override { return LoginChangedEvent; }
	TSharedPtr<IXmppMessages, ESPMode::ThreadSafe> Messages() override;
	TSharedPtr<IXmppPresence, ESPMode::ThreadSafe> Presence() override;
	TSharedPtr<IXmppChat, ESPMode::ThreadSafe> PrivateChat() override;
	TSharedPtr<IXmppMultiUserChat, ESPMode::ThreadSafe> MultiUserChat() override;

	// Game thread: delivers the queued events in order. Stops early when a handler shuts the
	// connection down.
	void ProcessEvents();
	// Game thread: stops the thread (closing a live session) and drops undelivered events.
	// Nothing fires afterwards; Login fails.
	void Shutdown();
	bool IsShutDown() const { return bShutDown; }
	// Game thread: the module no longer lists the connection; no event is delivered any more.
	void MarkRemoved() { bRemoved = true; }
	// Whether events wait for the next ProcessEvents.
	bool HasPendingEvents() const;
	// Passes of the connection thread's loop so far (0 before its first login).
	uint64 GetConnectionThreadPasses() const { return ConnectionThread ? ConnectionThread->GetLoopPasses() : 0; }

	// Any thread: Event runs on the game thread at the next ProcessEvents.
	void QueueEvent(TFunction<void()> Event);
	// Game thread: Command runs on the connection thread.
	void QueueCommand(TFunction<void(FXmppConnectionThread&)> Command);

	// Connection thread: results of a login and the end of a session.
	void QueueLoginResult(bool bSuccess, const FXmppUserJid& Jid, const FString& Error);
	void QueueLoggedOut(EXmppLogoutReason::Type Reason, const FString& Detail);

private:
	void HandleLoginResult(bool bSuccess, const FXmppUserJid& Jid, const FString& Error);
	void HandleLoggedOut(EXmppLogoutReason::Type Reason, const FString& Detail);
	bool EnsureThread();
	bool IsLive() const { return !bShutDown && !bRemoved; }

	FXmppServer Server;
	EXmppLoginStatus::Type LoginStatus = EXmppLoginStatus::LoggedOut;
	EXmppLogoutReason::Type LogoutReason = EXmppLogoutReason::None;
	// LoggedIn was announced for the current session.
	bool bLoginAnnounced = false;
	bool bShutDown = false;
	bool bRemoved = false;
	FXmppUserJid UserJid;

	FOnXmppLoginComplete LoginCompleteEvent;
	FOnXmppLogoutComplete LogoutCompleteEvent;
	FOnXmppLoginChanged LoginChangedEvent;

	TSharedRef<FXmppMessagesStrophe, ESPMode::ThreadSafe> MessagesImpl;
	TSharedRef<FXmppPresenceStrophe, ESPMode::ThreadSafe> PresenceImpl;
	TSharedRef<FXmppChatStrophe, ESPMode::ThreadSafe> ChatImpl;
	TSharedRef<FXmppMultiUserChatStrophe, ESPMode::ThreadSafe> MultiUserChatImpl;

	mutable FCriticalSection EventLock;
	TArray<TFunction<void()>> Events;
	// Set with the lock held whenever Events gains one: a frame with nothing queued looks at this
	// alone and takes no lock.
	std::atomic<bool> bEventsQueued{false};

	// Last member: stopped first.
	std::unique_ptr<FXmppConnectionThread> ConnectionThread;
};
