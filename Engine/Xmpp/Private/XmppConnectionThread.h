// The thread of one connection: it owns the libstrophe context and connection and makes every
// libstrophe call. The game thread reaches it through queued commands; it reports back through
// the owner's event queue.
#pragma once

#include "CoreMinimal.h"
#include "Logging/LogLimiter.h"
#include "XmppConnection.h"
#include "XmppContextMemory.h"
#include "XmppStanza.h"
#include "XmppStreamGuard.h"

#include <atomic>
#include <memory>
#include <string>

class FXmppConnectionStrophe;
class FXmppConnectionThread;

// A part of a connection that takes incoming stanzas on the connection thread.
class IXmppStanzaHandler
{
public:
	virtual ~IXmppStanzaHandler() = default;
	// True when the stanza was this part's; the rest are offered to the next part.
	virtual bool HandleStanza(FXmppConnectionThread& Thread, xmpp_stanza_t* Stanza) = 0;
	// The session has been established: the server bound the resource.
	virtual void OnSessionStarted(FXmppConnectionThread& /*Thread*/) {}
};

struct FXmppLoginRequest
{
	FXmppUserJid Jid;
	std::string Password;
	FXmppServer Server;
};

class FXmppConnectionThread : public FRunnable
{
public:
	explicit FXmppConnectionThread(FXmppConnectionStrophe& InOwner);
	~FXmppConnectionThread() override;

	// Game thread, before Start.
	void AddStanzaHandler(const char* StanzaName, IXmppStanzaHandler* Handler);
	bool Start();
	// Game thread: stops the thread, closing a live session (bounded), and waits for it.
	void StopAndWait();

	// Any thread: Command runs on the connection thread, in the order queued.
	void QueueCommand(TFunction<void(FXmppConnectionThread&)> Command);

	// Connection thread only, from here on.
	void Connect(FXmppLoginRequest InRequest);
	// A session closes cleanly; a login in progress is abandoned.
	void Disconnect();
	bool IsSessionActive() const { return Conn != nullptr && bSessionUp && !bClosing; }
	xmpp_ctx_t* GetContext() const { return Ctx; }
	// Sends when the session is active; otherwise the stanza is dropped and false returned.
	bool Send(XmppStanza::FOwned Stanza);
	std::string NewId(const char* Prefix);
	// The address of the session (the server's bound one once established).
	const FXmppUserJid& GetSessionJid() const { return Request.Jid; }
	// The settings of the current login.
	const FXmppServer& GetServerSettings() const { return Request.Server; }

	// How long the thread waits on its socket when nothing is queued (10 ms unless set): the
	// resolution of the ping and login timers. Queued commands end the wait at once. For all
	// threads; tests lengthen it.
	static void SetIdleWaitMilliseconds(int32 Milliseconds);
	// Passes of the thread's loop so far: each one a wait that ended, or work that kept it going.
	uint64 GetLoopPasses() const { return LoopPasses.load(std::memory_order_relaxed); }

	// FRunnable
	bool Init() override;
	uint32 Run() override;
	void Stop() override;
	void Exit() override;

private:
	static void ConnectionHandler(xmpp_conn_t* InConn, xmpp_conn_event_t Event, int Error, xmpp_stream_error_t* StreamError, void* UserData);
	static int StanzaHandler(xmpp_conn_t* InConn, xmpp_stanza_t* Stanza, void* UserData);
	static void LogHandler(void* UserData, xmpp_log_level_t Level, const char* Area, const char* Msg);

	void OnConnectionEvent(xmpp_conn_t* InConn, xmpp_conn_event_t Event, int Error, xmpp_stream_error_t* StreamError);
	void OnStanza(xmpp_stanza_t* Stanza);
	bool HandleOwnIq(xmpp_stanza_t* Stanza);
	void OnLibraryLog(xmpp_log_level_t Level, const char* Area, const char* Msg);

	void RunCommands();
	// Ends a wait of the thread, or the next one; cheap when a wake is already under way.
	void Wake();
	// Waits until a command is queued, the socket is ready for what libstrophe has to do, or
	// TimeoutMilliseconds pass.
	void WaitForWork(int32 TimeoutMilliseconds);
	void CheckTimers();
	// One warning for each stanza the guard dropped for its size (limited per sender).
	void ReportDroppedStanzas();
	// The guard refused the server's stream, or expat found it malformed: the connection ends.
	void EndRefusedStream();
	// Reports the end of the current connection (login failure or end of session).
	void ReportEnd(int Error, xmpp_stream_error_t* StreamError);
	void SendPing(double Now);
	// Gives the connection up at once; nothing more is reported for it.
	void DropConnection();
	void ReleaseConnection();
	FString DescribeLoginFailure(int Error, xmpp_stream_error_t* StreamError) const;
	FString DescribeSessionEnd(int Error, xmpp_stream_error_t* StreamError, EXmppLogoutReason::Type& OutReason) const;
	static FString DescribeStreamError(xmpp_stream_error_t* StreamError);

	FXmppConnectionStrophe& Owner;
	FRunnableThread* Thread = nullptr;
	// Readable while a wake is pending: the thread waits in poll(2) on it and the socket. When it
	// cannot be made, the event stands in and queued sends wait for the timed wait to end.
	int WakeHandle = -1;
	FEvent* WakeEvent = nullptr;
	// Raised by the first Wake after the thread last looked; lowered by the thread before it
	// takes the commands, so that one queued after the take wakes it again.
	std::atomic<bool> bWakePending{false};
	std::atomic<bool> bStopRequested{false};
	std::atomic<uint64> LoopPasses{0};
	// libstrophe's send queue at the last wait, and whether that wait ended on a writable socket.
	int LastQueueLength = 0;
	bool bLastWaitWritable = false;

	FCriticalSection CommandLock;
	TArray<TFunction<void(FXmppConnectionThread&)>> Commands;

	struct FHandlerEntry
	{
		std::string StanzaName;
		IXmppStanzaHandler* Handler;
	};
	TArray<FHandlerEntry> Handlers;

	// Connection thread state.
	xmpp_log_t LogConfig{};
	// Declared before the context, which lives in it.
	FXmppContextMemory Memory;
	// Made on the connection thread, which it watches.
	std::unique_ptr<FXmppStreamGuard> Guard;
	FLogLimiter PeerWarnings;
	// Tags the memory of each connection.
	uint64 ConnectionGeneration = 0;
	xmpp_ctx_t* Ctx = nullptr;
	xmpp_conn_t* Conn = nullptr;
	FXmppLoginRequest Request;
	bool bSessionUp = false;
	bool bClosing = false;
	bool bLogoutRequested = false;
	bool bReleasePending = false;
	double LoginDeadline = 0.0;
	double NextPingTime = 0.0;
	double PingDeadline = 0.0;
	std::string PendingPingId;
	int32 PingRetries = 0;
	uint64 NextStanzaId = 1;
	bool bRefusalHandled = false;
	// What libstrophe's log said about a failing login or a closed socket.
	bool bAuthFailed = false;
	bool bNoAuthMechanism = false;
	bool bPeerClosedSocket = false;
	bool bPeerReset = false;
	std::string LastFailure;
};
