/*
 * Keeps the login state of one connection on the game thread and passes work to and from its
 * network thread. Commands go out through QueueCommand; results come back as closures through
 * QueueEvent and run in ProcessEvents. LoginStatus therefore changes only on the game thread and
 * needs no lock, while the event queue is guarded by EventLock. The thread is started by the first
 * accepted login and stopped by Shutdown, which is final.
 */
#include "XmppConnectionStrophe.h"

#include "XmppChatStrophe.h"
#include "XmppMessagesStrophe.h"
#include "XmppModule.h"
#include "XmppMultiUserChatStrophe.h"
#include "XmppPresenceStrophe.h"

FXmppConnectionStrophe::FXmppConnectionStrophe()
	: MessagesImpl(MakeShared<FXmppMessagesStrophe, ESPMode::ThreadSafe>(*this))
	, PresenceImpl(MakeShared<FXmppPresenceStrophe, ESPMode::ThreadSafe>(*this))
	, ChatImpl(MakeShared<FXmppChatStrophe, ESPMode::ThreadSafe>(*this))
	, MultiUserChatImpl(MakeShared<FXmppMultiUserChatStrophe, ESPMode::ThreadSafe>(*this))
{
}

// The network thread holds raw pointers to the service objects and a reference to this one, so it
// has to be stopped before any member goes away.
FXmppConnectionStrophe::~FXmppConnectionStrophe()
{
	Shutdown();
}

TSharedPtr<IXmppMessages, ESPMode::ThreadSafe> FXmppConnectionStrophe::Messages()
{
	return MessagesImpl;
}

TSharedPtr<IXmppPresence, ESPMode::ThreadSafe> FXmppConnectionStrophe::Presence()
{
	return PresenceImpl;
}

TSharedPtr<IXmppChat, ESPMode::ThreadSafe> FXmppConnectionStrophe::PrivateChat()
{
	return ChatImpl;
}

TSharedPtr<IXmppMultiUserChat, ESPMode::ThreadSafe> FXmppConnectionStrophe::MultiUserChat()
{
	return MultiUserChatImpl;
}

void FXmppConnectionStrophe::SetServer(const FXmppServer& InServer)
{
	Server = InServer;
}

// Starts the thread on first use and keeps it for later logins. After Shutdown it refuses, so a
// late login cannot bring the thread back.
bool FXmppConnectionStrophe::EnsureThread()
{
	if (ConnectionThread)
	{
		return true;
	}
	if (bShutDown)
	{
		return false;
	}
	// The handlers are registered before Start, so the list is complete when the thread begins to
	// run.
	ConnectionThread = std::make_unique<FXmppConnectionThread>(*this);
	// The room service's stanzas first: rooms speak presence and messages of their own.
	ConnectionThread->AddStanzaHandler("message", &MultiUserChatImpl.Get());
	ConnectionThread->AddStanzaHandler("presence", &MultiUserChatImpl.Get());
	ConnectionThread->AddStanzaHandler("iq", &MultiUserChatImpl.Get());
	ConnectionThread->AddStanzaHandler("message", &MessagesImpl.Get());
	ConnectionThread->AddStanzaHandler("message", &ChatImpl.Get());
	ConnectionThread->AddStanzaHandler("presence", &PresenceImpl.Get());
	ConnectionThread->AddStanzaHandler("iq", &PresenceImpl.Get());
	if (!ConnectionThread->Start())
	{
		// Dropping the thread that did not start lets the next login try again; otherwise the
		// check at the top would take it for a running one.
		ConnectionThread.reset();
		return false;
	}
	return true;
}

void FXmppConnectionStrophe::Login(const FString& UserId, const FString& Password)
{
	FString Refusal;
	if (!IsLive())
	{
		Refusal = TEXT("The connection has been removed");
	}
	else if (LoginStatus != EXmppLoginStatus::LoggedOut)
	{
		Refusal = FString::Printf(TEXT("Cannot log in while %s"), EXmppLoginStatus::ToString(LoginStatus));
	}
	else if (UserId.IsEmpty() || Server.Domain.IsEmpty() || Server.ServerAddr.IsEmpty())
	{
		Refusal = TEXT("A user id, a domain and a server address are needed to log in");
	}

	// The address is built even for a refused login, because the log line and the failure event
	// both carry it. Without a configured resource a new GUID keeps two sessions of the same user
	// apart.
	const FString Platform = Server.Platform.IsEmpty() ? FString(FPlatformProperties::IniPlatformName()) : Server.Platform;
	const FString Unique = Server.ClientResource.IsEmpty() ? FGuid::NewGuid().ToString() : Server.ClientResource;
	const FXmppUserJid Jid(UserId, Server.Domain, FXmppUserJid::MakeResource(Server.AppId, Platform, Unique));

	// Tested last, so a login refused for another reason does not start a thread.
	if (Refusal.IsEmpty() && !EnsureThread())
	{
		Refusal = TEXT("Cannot start the connection thread");
	}
	if (!Refusal.IsEmpty())
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Login of %s refused: %s"), *Jid.GetFullPath(), *Refusal);
		// Delivered by the tick like every result; the status stays as it is.
		QueueEvent([this, Jid, Refusal]() { LoginCompleteEvent.Broadcast(Jid, false, Refusal); });
		return;
	}

	UserJid = Jid;
	// Set before the command is queued, so a second Login in the same frame is refused and a
	// Logout is treated as cancelling this attempt.
	LoginStatus = EXmppLoginStatus::ProcessingLogin;
	bLoginAnnounced = false;
	FXmppLoginRequest Request{Jid, Password.ToUtf8(), Server};
	QueueCommand([Request = MoveTemp(Request)](FXmppConnectionThread& Thread) mutable { Thread.Connect(MoveTemp(Request)); });
}

void FXmppConnectionStrophe::Logout()
{
	if (LoginStatus == EXmppLoginStatus::LoggedOut)
	{
		const FXmppUserJid Jid = UserJid;
		QueueEvent([this, Jid]() { LogoutCompleteEvent.Broadcast(Jid, false, TEXT("Not logged in")); });
		return;
	}
	// A repeated logout raises no event of its own; the completion of the first one answers both.
	if (LoginStatus == EXmppLoginStatus::ProcessingLogout)
	{
		return;
	}
	// This also covers a login still in progress: HandleLoginResult sees the new status and
	// reports the login as cancelled.
	LoginStatus = EXmppLoginStatus::ProcessingLogout;
	QueueCommand([](FXmppConnectionThread& Thread) { Thread.Disconnect(); });
}

// Runs on the game thread from the event queue, so the status may have moved on since the result
// was queued. A result that finds the status at LoggedIn or LoggedOut only updates UserJid.
void FXmppConnectionStrophe::HandleLoginResult(bool bSuccess, const FXmppUserJid& Jid, const FString& Error)
{
	UserJid = Jid;
	if (LoginStatus == EXmppLoginStatus::ProcessingLogin)
	{
		if (bSuccess)
		{
			LoginStatus = EXmppLoginStatus::LoggedIn;
			LogoutReason = EXmppLogoutReason::None;
			bLoginAnnounced = true;
			LoginCompleteEvent.Broadcast(UserJid, true, FString());
			// A handler of the event just fired may have shut the connection down or had it
			// removed, and then nothing more may fire.
			if (IsLive())
			{
				LoginChangedEvent.Broadcast(UserJid, EXmppLoginStatus::LoggedIn);
			}
		}
		else
		{
			LoginStatus = EXmppLoginStatus::LoggedOut;
			LoginCompleteEvent.Broadcast(UserJid, false, Error);
		}
		return;
	}
	if (LoginStatus == EXmppLoginStatus::ProcessingLogout)
	{
		// Logout came while logging in. A session that came up anyway is being closed; its end
		// completes the logout.
		LoginCompleteEvent.Broadcast(UserJid, false, bSuccess ? FString(TEXT("Login cancelled by logout")) : Error);
		// A failed login leaves no session whose end could complete the logout, so it is completed
		// here. After a success the status stays ProcessingLogout until HandleLoggedOut runs.
		if (!bSuccess)
		{
			LoginStatus = EXmppLoginStatus::LoggedOut;
			LogoutReason = EXmppLogoutReason::Requested;
			if (IsLive())
			{
				LogoutCompleteEvent.Broadcast(UserJid, true, FString());
			}
		}
	}
}

void FXmppConnectionStrophe::HandleLoggedOut(EXmppLogoutReason::Type Reason, const FString& Detail)
{
	// With no session up or closing there is nothing to end, so the report is ignored.
	if (LoginStatus != EXmppLoginStatus::LoggedIn && LoginStatus != EXmppLoginStatus::ProcessingLogout)
	{
		return;
	}
	// A logout asked for on the game thread counts as requested even when the server closed
	// the session first.
	const bool bRequested = LoginStatus == EXmppLoginStatus::ProcessingLogout;
	LoginStatus = EXmppLoginStatus::LoggedOut;
	LogoutReason = bRequested ? EXmppLogoutReason::Requested : Reason;
	// The services are told before any event fires, so a logout handler that asks them finds them
	// already informed.
	PresenceImpl->OnLoggedOut();
	MultiUserChatImpl->OnLoggedOut();
	if (bRequested)
	{
		LogoutCompleteEvent.Broadcast(UserJid, true, FString());
	}
	else
	{
		LOG_LINE(LogXmpp, Log, TEXT("%s logged out without a request (%s): %s"), *UserJid.GetFullPath(), EXmppLogoutReason::ToString(LogoutReason), *Detail);
	}
	// A session cancelled during login never announced LoggedIn, so its end does not announce
	// LoggedOut either.
	if (bLoginAnnounced && IsLive())
	{
		bLoginAnnounced = false;
		LoginChangedEvent.Broadcast(UserJid, EXmppLoginStatus::LoggedOut);
	}
}

void FXmppConnectionStrophe::QueueEvent(TFunction<void()> Event)
{
	FScopeLock Lock(&EventLock);
	Events.Add(MoveTemp(Event));
	bEventsQueued.store(true, std::memory_order_release);
}

bool FXmppConnectionStrophe::HasPendingEvents() const
{
	FScopeLock Lock(&EventLock);
	return !Events.IsEmpty();
}

void FXmppConnectionStrophe::QueueCommand(TFunction<void(FXmppConnectionThread&)> Command)
{
	// Before the first login and after Shutdown there is no thread, and the command is dropped
	// silently.
	if (ConnectionThread)
	{
		ConnectionThread->QueueCommand(MoveTemp(Command));
	}
}

void FXmppConnectionStrophe::QueueLoginResult(bool bSuccess, const FXmppUserJid& Jid, const FString& Error)
{
	// Jid and Error are copied into the closure, as the caller's references may be gone when it
	// runs.
	QueueEvent([this, bSuccess, Jid, Error]() { HandleLoginResult(bSuccess, Jid, Error); });
}

void FXmppConnectionStrophe::QueueLoggedOut(EXmppLogoutReason::Type Reason, const FString& Detail)
{
	QueueEvent([this, Reason, Detail]() { HandleLoggedOut(Reason, Detail); });
}

void FXmppConnectionStrophe::ProcessEvents()
{
	if (!bEventsQueued.load(std::memory_order_acquire))
	{
		return;
	}
	// The batch is moved out so that events run without the lock: a handler may call QueueEvent,
	// which takes it. What a handler queues waits for the next call, so a handler that keeps
	// queueing cannot hold up the frame.
	TArray<TFunction<void()>> Pending;
	{
		FScopeLock Lock(&EventLock);
		Pending = MoveTemp(Events);
		Events.Reset();
		// Cleared under the same lock that QueueEvent holds while setting it, so an event added
		// just after the swap raises the flag again.
		bEventsQueued.store(false, std::memory_order_relaxed);
	}
	for (TFunction<void()>& Event : Pending)
	{
		// A removed connection is silent: what is left of the batch is dropped.
		if (!IsLive())
		{
			return;
		}
		Event();
	}
}

void FXmppConnectionStrophe::Shutdown()
{
	if (bShutDown)
	{
		return;
	}
	// Set first, so that IsLive is false and no new thread can start while the old one is being
	// stopped.
	bShutDown = true;
	if (ConnectionThread)
	{
		ConnectionThread->StopAndWait();
		ConnectionThread.reset();
	}
	// The status is corrected without any broadcast. If the session had already ended, its earlier
	// logout reason is kept.
	if (LoginStatus != EXmppLoginStatus::LoggedOut)
	{
		LoginStatus = EXmppLoginStatus::LoggedOut;
		LogoutReason = EXmppLogoutReason::Requested;
	}
	FScopeLock Lock(&EventLock);
	// Emptied only after the thread has stopped, since it can queue events until then. When a
	// handler calls Shutdown, the event being run is in the local batch of ProcessEvents and is
	// not destroyed here.
	Events.Reset();
	bEventsQueued.store(false, std::memory_order_relaxed);
}
