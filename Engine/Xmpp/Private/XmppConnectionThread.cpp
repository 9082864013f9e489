#include "XmppConnectionThread.h"

#include "XmppConnectionStrophe.h"
#include "XmppModule.h"

#include "Logging/LogLimiter.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
const char* const PingNamespace = "urn:xmpp:ping";
// How long the thread waits for its socket while a connection exists and nothing is queued:
// the resolution of the ping and login timers (which follow the manual clock in tests).
std::atomic<int32> IdleWaitMilliseconds{10};
// How long it waits for a command while there is no connection.
constexpr int32 UnconnectedWaitMilliseconds = 1000;
// How long xmpp_run_once waits for the server while a session closes as the thread stops.
constexpr unsigned long ClosingPollMilliseconds = 10;
// Real-time bound on closing a live session when the thread stops.
constexpr std::chrono::milliseconds CloseOnStopBound(1000);
// Room for libstrophe's recursive walks over a stanza as deep as the stream guard lets through
// (under AddressSanitizer too), with the handlers' own frames on top.
constexpr uint32 ThreadStackSize = 4 * 1024 * 1024;
// RFC 7622: each part of an address holds at most 1023 bytes.
constexpr size_t MaxJidPartBytes = 1023;

// The socket of the current connection of this thread, learnt when libstrophe makes it.
thread_local int CurrentSocket = -1;

int RememberSocket(xmpp_conn_t* /*Conn*/, void* Socket)
{
	CurrentSocket = *static_cast<int*>(Socket);
	// Each stanza leaves as it is written: with Nagle's algorithm a stanza written while the one
	// before is unacknowledged waits for the server's delayed acknowledgement (tens of ms).
	const int On = 1;
	::setsockopt(CurrentSocket, IPPROTO_TCP, TCP_NODELAY, &On, sizeof(On));
	return 0;
}

// libstrophe reports a reset like an orderly close; the socket's state still tells them apart.
bool WasReset(int Socket)
{
	tcp_info Info{};
	socklen_t Length = sizeof(Info);
	return Socket >= 0 && ::getsockopt(Socket, IPPROTO_TCP, TCP_INFO, &Info, &Length) == 0 && Info.tcpi_state == TCP_CLOSE;
}

FString Utf8(std::string_view Text)
{
	return FString::FromUtf8(Text);
}

bool StartsWith(std::string_view Text, std::string_view Prefix)
{
	return Text.substr(0, Prefix.size()) == Prefix;
}

// libstrophe's lines that carry stanza traffic, which includes the authentication exchange.
bool IsTrafficLine(std::string_view Msg)
{
	for (std::string_view Prefix : {"SENT:", "RECV:", "QUEUED:", "DROPPED:", "Q_CONTENT:"})
	{
		if (StartsWith(Msg, Prefix))
		{
			return true;
		}
	}
	return false;
}
} // namespace

FXmppConnectionThread::FXmppConnectionThread(FXmppConnectionStrophe& InOwner)
	: Owner(InOwner)
{
	WakeHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (WakeHandle < 0)
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot make the XMPP thread's wake handle (%s): queued stanzas wait for its timed wait"),
			*Utf8(std::strerror(errno)));
	}
	WakeEvent = FPlatformProcess::GetSynchEventFromPool(false);
}

FXmppConnectionThread::~FXmppConnectionThread()
{
	StopAndWait();
	FPlatformProcess::ReturnSynchEventToPool(WakeEvent);
	if (WakeHandle >= 0)
	{
		::close(WakeHandle);
	}
}

void FXmppConnectionThread::SetIdleWaitMilliseconds(int32 Milliseconds)
{
	IdleWaitMilliseconds.store(Milliseconds > 0 ? Milliseconds : 0);
}

void FXmppConnectionThread::AddStanzaHandler(const char* StanzaName, IXmppStanzaHandler* Handler)
{
	Handlers.Add(FHandlerEntry{StanzaName, Handler});
}

bool FXmppConnectionThread::Start()
{
	if (!Thread)
	{
		Thread = FRunnableThread::Create(this, TEXT("XmppConnection"), ThreadStackSize);
	}
	return Thread != nullptr;
}

void FXmppConnectionThread::StopAndWait()
{
	if (Thread)
	{
		// Deleting the thread stops the runnable and joins it.
		delete Thread;
		Thread = nullptr;
	}
}

void FXmppConnectionThread::QueueCommand(TFunction<void(FXmppConnectionThread&)> Command)
{
	{
		FScopeLock Lock(&CommandLock);
		Commands.Add(MoveTemp(Command));
	}
	Wake();
}

void FXmppConnectionThread::Wake()
{
	if (bWakePending.exchange(true))
	{
		// The thread has been woken since it last looked and will see everything queued so far.
		return;
	}
	if (WakeHandle >= 0)
	{
		const uint64_t One = 1;
		// Only a full counter could refuse it, and then the handle is readable anyway.
		while (::write(WakeHandle, &One, sizeof(One)) < 0 && errno == EINTR)
		{
		}
	}
	else
	{
		WakeEvent->Trigger();
	}
}

void FXmppConnectionThread::WaitForWork(int32 TimeoutMilliseconds)
{
	pollfd Watched[2];
	nfds_t Count = 0;
	if (WakeHandle >= 0)
	{
		Watched[Count++] = pollfd{WakeHandle, POLLIN, 0};
	}
	const nfds_t SocketSlot = Count;
	int QueueLength = 0;
	if (Conn && CurrentSocket >= 0)
	{
		short Events = POLLIN;
		// libstrophe writes its queue at the start of each pass; it waits for a writable socket
		// while a connect is under way, and when a write would have blocked. A queue that a
		// writable socket did not shorten waits for the timed wait instead, so that whatever
		// keeps libstrophe from writing cannot make this loop spin.
		QueueLength = xmpp_conn_send_queue_len(Conn);
		const bool bQueueStuck = bLastWaitWritable && QueueLength >= LastQueueLength;
		if ((QueueLength > 0 && !bQueueStuck) || xmpp_conn_is_connecting(Conn))
		{
			Events |= POLLOUT;
		}
		Watched[Count++] = pollfd{CurrentSocket, Events, 0};
	}
	LastQueueLength = QueueLength;
	bLastWaitWritable = false;
	if (Count == 0)
	{
		WakeEvent->Wait(static_cast<uint32>(TimeoutMilliseconds));
		return;
	}
	if (::poll(Watched, Count, TimeoutMilliseconds) <= 0)
	{
		return;
	}
	if (WakeHandle >= 0 && (Watched[0].revents & POLLIN))
	{
		uint64_t Value = 0;
		// Empties the counter; the flag is lowered after this, before the commands are taken.
		(void)!::read(WakeHandle, &Value, sizeof(Value));
	}
	if (SocketSlot < Count)
	{
		const short Ready = Watched[SocketSlot].revents;
		if (Ready & POLLNVAL)
		{
			// Not a socket any more: wait on the clock until libstrophe makes its next one.
			CurrentSocket = -1;
		}
		bLastWaitWritable = (Ready & POLLOUT) != 0;
	}
}

bool FXmppConnectionThread::Init()
{
	LogConfig.handler = &FXmppConnectionThread::LogHandler;
	LogConfig.userdata = this;
	Guard = std::make_unique<FXmppStreamGuard>();
	Ctx = xmpp_ctx_new(Memory.Get(), &LogConfig);
	if (!Ctx)
	{
		LOG_LINE(LogXmpp, Error, TEXT("Cannot create a libstrophe context"));
		return false;
	}
	return true;
}

uint32 FXmppConnectionThread::Run()
{
	while (!bStopRequested.load())
	{
		LoopPasses.fetch_add(1, std::memory_order_relaxed);
		// Lowered before the commands are taken: a command queued after the take wakes the
		// next wait.
		bWakePending.store(false);
		RunCommands();
		if (!Conn)
		{
			WaitForWork(UnconnectedWaitMilliseconds);
			continue;
		}
		// libstrophe writes what is queued, then reads what the socket holds, without waiting:
		// the waiting is done below, where a queued command can end it.
		const uint64 BytesBefore = Guard->GetBytesOffered();
		const bool bWasConnecting = xmpp_conn_is_connecting(Conn) != 0;
		xmpp_run_once(Ctx, 0);
		// Another pass before any wait when this one moved: after a read, because TLS can hold
		// decrypted bytes that the socket no longer shows and handlers may have queued replies;
		// after the connect completed, because libstrophe has queued its stream header. Neither
		// is in the send queue's count.
		const bool bMoved = Guard->GetBytesOffered() != BytesBefore || (bWasConnecting && Conn && !xmpp_conn_is_connecting(Conn));
		ReportDroppedStanzas();
		if (Conn && !bReleasePending && !bRefusalHandled && Guard->IsRefused())
		{
			EndRefusedStream();
		}
		if (bReleasePending)
		{
			ReleaseConnection();
		}
		CheckTimers();
		if (Conn && !bMoved && !bStopRequested.load())
		{
			WaitForWork(IdleWaitMilliseconds.load());
		}
	}

	// A live session is closed cleanly when the server answers in time.
	if (Conn && bSessionUp && !bClosing)
	{
		bLogoutRequested = true;
		bClosing = true;
		xmpp_disconnect(Conn);
		const auto Deadline = std::chrono::steady_clock::now() + CloseOnStopBound;
		while (!bReleasePending && !Guard->IsRefused() && std::chrono::steady_clock::now() < Deadline)
		{
			xmpp_run_once(Ctx, ClosingPollMilliseconds);
		}
	}
	DropConnection();
	return 0;
}

void FXmppConnectionThread::Stop()
{
	bStopRequested.store(true);
	Wake();
}

void FXmppConnectionThread::Exit()
{
	if (Ctx)
	{
		xmpp_ctx_free(Ctx);
		Ctx = nullptr;
	}
	const size_t Leftover = Memory.FreeAll();
	if (Leftover > 0)
	{
		LOG_LINE(LogXmpp, Verbose, TEXT("Freed %d blocks that libstrophe left behind"), static_cast<int32>(Leftover));
	}
	Guard.reset();
}

void FXmppConnectionThread::RunCommands()
{
	TArray<TFunction<void(FXmppConnectionThread&)>> Pending;
	{
		FScopeLock Lock(&CommandLock);
		Pending = MoveTemp(Commands);
		Commands.Reset();
	}
	for (TFunction<void(FXmppConnectionThread&)>& Command : Pending)
	{
		Command(*this);
	}
}

void FXmppConnectionThread::Connect(FXmppLoginRequest InRequest)
{
	if (Conn)
	{
		DropConnection();
	}
	Request = MoveTemp(InRequest);
	bSessionUp = false;
	bClosing = false;
	bLogoutRequested = false;
	bReleasePending = false;
	bRefusalHandled = false;
	bAuthFailed = false;
	bNoAuthMechanism = false;
	bPeerClosedSocket = false;
	bPeerReset = false;
	LastFailure.clear();
	Guard->Clear();
	Guard->SetMaxStanzaSize(static_cast<uint64_t>(std::max<int32>(Request.Server.MaxStanzaSize, 0)));
	PendingPingId.clear();
	PingRetries = 0;

	const FXmppServer& Server = Request.Server;
	if (Request.Jid.Id.ToUtf8().size() > MaxJidPartBytes || Request.Jid.Domain.ToUtf8().size() > MaxJidPartBytes
		|| Request.Jid.Resource.ToUtf8().size() > MaxJidPartBytes)
	{
		Owner.QueueLoginResult(false, Request.Jid, FString::Printf(TEXT("The user id, domain or resource is longer than %d bytes"), static_cast<int32>(MaxJidPartBytes)));
		return;
	}
	Memory.SetGeneration(++ConnectionGeneration);
	Conn = xmpp_conn_new(Ctx);
	if (!Conn)
	{
		Memory.SetGeneration(0);
		Owner.QueueLoginResult(false, Request.Jid, TEXT("Cannot create a libstrophe connection"));
		return;
	}
	static std::atomic<bool> bReportedUnguarded{false};
	if (!Guard->IsWatchingAParser() && !bReportedUnguarded.exchange(true))
	{
		LOG_LINE(LogXmpp, Error, TEXT("The XMPP stream guard does not see libstrophe's parser: nesting and DTDs of the server's stream go unchecked"));
	}
	// TLS is required when asked for (the server's certificate is verified for the domain) and
	// never used otherwise.
	xmpp_conn_set_flags(Conn, Server.bUseSSL ? XMPP_CONN_FLAG_MANDATORY_TLS : XMPP_CONN_FLAG_DISABLE_TLS);
	if (Server.bUseSSL && !Server.CaFile.IsEmpty())
	{
		xmpp_conn_set_cafile(Conn, Server.CaFile.ToUtf8().c_str());
	}
	CurrentSocket = -1;
	xmpp_conn_set_sockopt_callback(Conn, &RememberSocket);
	xmpp_conn_set_jid(Conn, Request.Jid.GetFullPath().ToUtf8().c_str());
	xmpp_conn_set_pass(Conn, Request.Password.c_str());

	LoginDeadline = FPlatformTime::Seconds() + Server.LoginTimeout;
	const int Port = Server.ServerPort;
	if (Server.ServerAddr.IsEmpty() || Port <= 0 || Port > 65535
		|| xmpp_connect_client(Conn, Server.ServerAddr.ToUtf8().c_str(), static_cast<unsigned short>(Port), &FXmppConnectionThread::ConnectionHandler, this) != XMPP_EOK)
	{
		DropConnection();
		Owner.QueueLoginResult(false, Request.Jid, FString::Printf(TEXT("Cannot connect to %s:%d"), *Server.ServerAddr, Port));
		return;
	}
	LOG_LINE(LogXmpp, Verbose, TEXT("Connecting %s to %s:%d (%s)"), *Request.Jid.GetFullPath(), *Server.ServerAddr, Port,
		Server.bUseSSL ? TEXT("TLS") : TEXT("plain"));
}

void FXmppConnectionThread::Disconnect()
{
	if (!Conn || bClosing)
	{
		return;
	}
	bLogoutRequested = true;
	if (bSessionUp)
	{
		bClosing = true;
		xmpp_disconnect(Conn);
		return;
	}
	DropConnection();
	Owner.QueueLoginResult(false, Request.Jid, TEXT("Login cancelled by logout"));
}

bool FXmppConnectionThread::Send(XmppStanza::FOwned Stanza)
{
	if (!IsSessionActive())
	{
		LOG_LINE(LogXmpp, Verbose, TEXT("Dropping %s: no session"), *Utf8(XmppStanza::Describe(Stanza.get())));
		return false;
	}
	LOG_LINE(LogXmpp, VeryVerbose, TEXT("Sending %s"), *Utf8(XmppStanza::Describe(Stanza.get())));
	xmpp_send(Conn, Stanza.get());
	return true;
}

std::string FXmppConnectionThread::NewId(const char* Prefix)
{
	return std::string(Prefix) + "-" + std::to_string(NextStanzaId++);
}

void FXmppConnectionThread::ConnectionHandler(xmpp_conn_t* InConn, xmpp_conn_event_t Event, int Error, xmpp_stream_error_t* StreamError, void* UserData)
{
	static_cast<FXmppConnectionThread*>(UserData)->OnConnectionEvent(InConn, Event, Error, StreamError);
}

int FXmppConnectionThread::StanzaHandler(xmpp_conn_t* InConn, xmpp_stanza_t* Stanza, void* UserData)
{
	FXmppConnectionThread* Self = static_cast<FXmppConnectionThread*>(UserData);
	if (InConn == Self->Conn)
	{
		Self->OnStanza(Stanza);
	}
	return 1;
}

void FXmppConnectionThread::LogHandler(void* UserData, xmpp_log_level_t Level, const char* Area, const char* Msg)
{
	static_cast<FXmppConnectionThread*>(UserData)->OnLibraryLog(Level, Area ? Area : "", Msg ? Msg : "");
}

void FXmppConnectionThread::OnConnectionEvent(xmpp_conn_t* InConn, xmpp_conn_event_t Event, int Error, xmpp_stream_error_t* StreamError)
{
	if (InConn != Conn)
	{
		// A connection that was given up; its end has been reported already.
		return;
	}
	if (Event == XMPP_CONN_CONNECT)
	{
		bSessionUp = true;
		if (const char* Bound = xmpp_conn_get_bound_jid(Conn))
		{
			Request.Jid = FXmppUserJid::FromFullJid(Utf8(Bound));
		}
		// One handler for all stanzas: libstrophe keeps only one entry per function and user data.
		xmpp_handler_add(Conn, &FXmppConnectionThread::StanzaHandler, nullptr, nullptr, nullptr, this);
		const double Now = FPlatformTime::Seconds();
		NextPingTime = Now + Request.Server.PingInterval;
		for (const FHandlerEntry& Entry : Handlers)
		{
			Entry.Handler->OnSessionStarted(*this);
		}
		LOG_LINE(LogXmpp, Log, TEXT("Logged in as %s"), *Request.Jid.GetFullPath());
		Owner.QueueLoginResult(true, Request.Jid, FString());
		return;
	}
	if (Event != XMPP_CONN_DISCONNECT && Event != XMPP_CONN_FAIL)
	{
		return;
	}

	bReleasePending = true;
	ReportEnd(Error, StreamError);
}

void FXmppConnectionThread::ReportEnd(int Error, xmpp_stream_error_t* StreamError)
{
	if (!bSessionUp)
	{
		const FString Reason = bLogoutRequested ? FString(TEXT("Login cancelled by logout")) : DescribeLoginFailure(Error, StreamError);
		LOG_LINE(LogXmpp, Warning, TEXT("Login of %s failed: %s"), *Request.Jid.GetFullPath(), *Reason);
		Owner.QueueLoginResult(false, Request.Jid, Reason);
		return;
	}

	EXmppLogoutReason::Type Reason = EXmppLogoutReason::Requested;
	FString Detail;
	if (!bLogoutRequested)
	{
		Detail = DescribeSessionEnd(Error, StreamError, Reason);
	}
	if (Reason == EXmppLogoutReason::Requested)
	{
		LOG_LINE(LogXmpp, Log, TEXT("Logged out %s"), *Request.Jid.GetFullPath());
	}
	else
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Session of %s ended: %s"), *Request.Jid.GetFullPath(), *Detail);
	}
	bSessionUp = false;
	Owner.QueueLoggedOut(Reason, Detail);
}

void FXmppConnectionThread::ReportDroppedStanzas()
{
	for (FXmppStreamGuard::FDroppedStanza& Dropped : Guard->TakeDroppedStanzas())
	{
		// The sender is the peer's own text: one line, and no more of it than an address holds.
		for (char& C : Dropped.Sender)
		{
			if (static_cast<unsigned char>(C) < 0x20 || C == 0x7f)
			{
				C = '?';
			}
		}
		const FString Sender = Dropped.Sender.empty() ? FString(TEXT("the server")) : Utf8(Dropped.Sender);
		LOG_LINE_LIMITED(PeerWarnings, TEXT("Dropped a stanza over the size limit"), Sender, LogXmpp, Warning,
			TEXT("Dropped a stanza of %llu bytes from %s: over the limit of %llu bytes"), static_cast<unsigned long long>(Dropped.Size), *Sender,
			static_cast<unsigned long long>(Guard->GetMaxStanzaSize()));
	}
	PeerWarnings.Flush();
}

void FXmppConnectionThread::EndRefusedStream()
{
	// libstrophe has queued a stream error of its own; send it and the end of the stream, then
	// close at once: nothing more of this stream can be read.
	bRefusalHandled = true;
	LOG_LINE(LogXmpp, Warning, TEXT("Closing the stream of %s: %s"), *Request.Jid.GetFullPath(), *Utf8(Guard->GetDescription()));
	xmpp_disconnect(Conn);
	xmpp_run_once(Ctx, 0);
	if (!bReleasePending)
	{
		ReportEnd(0, nullptr);
	}
	DropConnection();
}

namespace
{
bool IsReset(int Error)
{
	return Error == ECONNRESET || Error == ECONNABORTED || Error == EPIPE;
}
} // namespace

FString FXmppConnectionThread::DescribeLoginFailure(int Error, xmpp_stream_error_t* StreamError) const
{
	// The first cause wins: a refused or malformed stream, then what the server said.
	if (Guard->IsRefused())
	{
		return Utf8(Guard->GetDescription());
	}
	if (bAuthFailed)
	{
		return TEXT("Authentication failed");
	}
	if (StreamError)
	{
		return DescribeStreamError(StreamError);
	}
	if (bNoAuthMechanism)
	{
		return TEXT("The server offers no authentication mechanism that this client supports");
	}
	if (!LastFailure.empty())
	{
		return TEXT("Connection failed: ") + Utf8(LastFailure);
	}
	if (Guard->HasStreamEnded())
	{
		return TEXT("The server closed the stream during login");
	}
	if (bPeerClosedSocket)
	{
		return TEXT("The server closed the connection during login");
	}
	if (bPeerReset || IsReset(Error))
	{
		return TEXT("The connection was reset during login");
	}
	if (Error != 0)
	{
		return TEXT("Connection failed: ") + Utf8(std::strerror(Error));
	}
	return TEXT("The server closed the connection during login");
}

FString FXmppConnectionThread::DescribeSessionEnd(int Error, xmpp_stream_error_t* StreamError, EXmppLogoutReason::Type& OutReason) const
{
	OutReason = EXmppLogoutReason::ServerDisconnect;
	if (Guard->IsRefused())
	{
		OutReason = EXmppLogoutReason::ConnectionError;
		return Utf8(Guard->GetDescription());
	}
	if (StreamError)
	{
		return DescribeStreamError(StreamError);
	}
	if (Guard->HasStreamEnded())
	{
		return TEXT("The server closed the stream");
	}
	if (bPeerClosedSocket)
	{
		return TEXT("The server closed the connection without closing the stream");
	}
	if (bPeerReset || Error != 0)
	{
		OutReason = EXmppLogoutReason::ConnectionError;
		return bPeerReset || IsReset(Error) ? FString(TEXT("The connection was reset")) : FString::Printf(TEXT("Connection error: %s"), *Utf8(std::strerror(Error)));
	}
	return TEXT("The server closed the connection");
}

FString FXmppConnectionThread::DescribeStreamError(xmpp_stream_error_t* StreamError)
{
	std::string Condition = "undefined-condition";
	for (xmpp_stanza_t* Child = StreamError->stanza ? xmpp_stanza_get_children(StreamError->stanza) : nullptr; Child;
		 Child = xmpp_stanza_get_next(Child))
	{
		const char* Name = xmpp_stanza_is_tag(Child) ? xmpp_stanza_get_name(Child) : nullptr;
		if (Name && std::strcmp(Name, "text") != 0)
		{
			Condition = Name;
			break;
		}
	}
	FString Text = TEXT("Stream error: ") + Utf8(Condition);
	if (StreamError->text && *StreamError->text)
	{
		Text += TEXT(" (") + Utf8(StreamError->text) + TEXT(")");
	}
	return Text;
}

void FXmppConnectionThread::OnStanza(xmpp_stanza_t* Stanza)
{
	if (Request.Server.bResetPingTimeoutOnReceiveStanza && !PendingPingId.empty())
	{
		PendingPingId.clear();
		PingRetries = 0;
	}
	const char* Name = xmpp_stanza_get_name(Stanza);
	if (!Name || (std::strcmp(Name, "message") != 0 && std::strcmp(Name, "presence") != 0 && std::strcmp(Name, "iq") != 0))
	{
		return;
	}
	LOG_LINE(LogXmpp, VeryVerbose, TEXT("Received %s"), *Utf8(XmppStanza::Describe(Stanza)));
	if (std::strcmp(Name, "iq") == 0 && HandleOwnIq(Stanza))
	{
		return;
	}
	for (const FHandlerEntry& Entry : Handlers)
	{
		if (Entry.StanzaName == Name && Entry.Handler->HandleStanza(*this, Stanza))
		{
			return;
		}
	}
	const std::string Type = XmppStanza::Attribute(Stanza, "type");
	if (std::strcmp(Name, "iq") == 0 && (Type == "get" || Type == "set"))
	{
		// Every request gets an answer.
		XmppStanza::FOwned Reply(xmpp_stanza_reply_error(Stanza, "cancel", "service-unavailable", nullptr));
		if (Reply)
		{
			Send(MoveTemp(Reply));
		}
		return;
	}
	LOG_LINE(LogXmpp, VeryVerbose, TEXT("No handler for %s"), *Utf8(XmppStanza::Describe(Stanza)));
}

bool FXmppConnectionThread::HandleOwnIq(xmpp_stanza_t* Stanza)
{
	const std::string Type = XmppStanza::Attribute(Stanza, "type");
	if ((Type == "result" || Type == "error") && !PendingPingId.empty() && XmppStanza::Attribute(Stanza, "id") == PendingPingId)
	{
		// Any answer, an error too, shows that the server is there.
		PendingPingId.clear();
		PingRetries = 0;
		return true;
	}
	if (Type == "get" && XmppStanza::Child(Stanza, "ping", PingNamespace))
	{
		XmppStanza::FOwned Reply(xmpp_stanza_reply(Stanza));
		xmpp_stanza_set_type(Reply.get(), "result");
		Send(MoveTemp(Reply));
		return true;
	}
	return false;
}

void FXmppConnectionThread::CheckTimers()
{
	if (!Conn || bReleasePending || bClosing)
	{
		return;
	}
	const double Now = FPlatformTime::Seconds();
	if (!bSessionUp)
	{
		if (Now >= LoginDeadline)
		{
			const FString Reason = FString::Printf(TEXT("Login timed out after %d seconds"), static_cast<int32>(Request.Server.LoginTimeout));
			LOG_LINE(LogXmpp, Warning, TEXT("Login of %s failed: %s"), *Request.Jid.GetFullPath(), *Reason);
			DropConnection();
			Owner.QueueLoginResult(false, Request.Jid, Reason);
		}
		return;
	}
	if (Request.Server.PingInterval <= 0.0f)
	{
		return;
	}
	if (!PendingPingId.empty())
	{
		if (Now < PingDeadline)
		{
			return;
		}
		if (PingRetries < Request.Server.MaxPingRetries)
		{
			++PingRetries;
			SendPing(Now);
			return;
		}
		const FString Detail = FString::Printf(TEXT("No answer to a keep-alive ping within %0.1f seconds"), Request.Server.PingTimeout);
		LOG_LINE(LogXmpp, Warning, TEXT("Session of %s ended: %s"), *Request.Jid.GetFullPath(), *Detail);
		DropConnection();
		Owner.QueueLoggedOut(EXmppLogoutReason::PingTimeout, Detail);
		return;
	}
	if (Now >= NextPingTime)
	{
		SendPing(Now);
	}
}

void FXmppConnectionThread::SendPing(double Now)
{
	PendingPingId = NewId("ping");
	PingDeadline = Now + Request.Server.PingTimeout;
	NextPingTime = Now + Request.Server.PingInterval;

	XmppStanza::FOwned Iq(xmpp_iq_new(Ctx, "get", PendingPingId.c_str()));
	xmpp_stanza_set_to(Iq.get(), Request.Jid.Domain.ToUtf8().c_str());
	XmppStanza::AddChild(Iq.get(), XmppStanza::NewElement(Ctx, "ping", PingNamespace));
	Send(MoveTemp(Iq));
}

void FXmppConnectionThread::DropConnection()
{
	bSessionUp = false;
	bClosing = false;
	bReleasePending = false;
	PendingPingId.clear();
	if (Conn)
	{
		// Releasing a live connection calls its handler once more; it ignores connections
		// that are no longer current.
		xmpp_conn_t* Old = Conn;
		Conn = nullptr;
		xmpp_conn_release(Old);
		// What libstrophe still holds for it (handler data of an unfinished authentication).
		Memory.SetGeneration(0);
		const size_t Leftover = Memory.FreeGeneration(ConnectionGeneration);
		if (Leftover > 0)
		{
			LOG_LINE(LogXmpp, Verbose, TEXT("Freed %d blocks that the released connection left behind"), static_cast<int32>(Leftover));
		}
	}
}

void FXmppConnectionThread::ReleaseConnection()
{
	DropConnection();
}

void FXmppConnectionThread::OnLibraryLog(xmpp_log_level_t Level, const char* Area, const char* Msg)
{
	const std::string_view AreaView(Area);
	const std::string_view MsgView(Msg);
	const bool bAuthArea = AreaView == "auth" || AreaView == "sasl";

	// Keep what explains a failed login; these lines carry no secrets.
	if (MsgView.find("auth failed") != std::string_view::npos)
	{
		// "SASL PLAIN auth failed": the server answered the credentials with <failure/>.
		bAuthFailed = true;
	}
	else if (bAuthArea && MsgView.find("Cannot authenticate") != std::string_view::npos)
	{
		bNoAuthMechanism = true;
	}
	else if (StartsWith(MsgView, "Socket closed by remote host"))
	{
		(WasReset(CurrentSocket) ? bPeerReset : bPeerClosedSocket) = true;
	}
	else if (AreaView == "tls" && StartsWith(MsgView, "Certificate verification FAILED"))
	{
		// "Certificate verification FAILED, result=X509_V_ERR_...(n)"
		LastFailure = "TLS certificate verification failed" + std::string(MsgView.substr(std::strlen("Certificate verification FAILED")));
	}
	else if (StartsWith(MsgView, "connection failed, error "))
	{
		LastFailure = std::strerror(std::atoi(Msg + std::strlen("connection failed, error ")));
	}
	else if (Level >= XMPP_LEVEL_ERROR && !IsTrafficLine(MsgView))
	{
		LastFailure = std::string(AreaView) + ": " + std::string(MsgView);
	}

	// Stanza traffic (and with it the authentication exchange) is never logged, nor the buffer
	// that a parse error quotes (the guard's verdict says what went wrong).
	if (IsTrafficLine(MsgView) || StartsWith(MsgView, "parse error") || (bAuthArea && Level < XMPP_LEVEL_WARN)
		|| (!Request.Password.empty() && MsgView.find(Request.Password) != std::string_view::npos))
	{
		return;
	}
	if (Level >= XMPP_LEVEL_WARN)
	{
		LOG_LINE(LogXmpp, Verbose, TEXT("libstrophe %s: %s"), *Utf8(AreaView), *Utf8(MsgView));
	}
	else
	{
		LOG_LINE(LogXmpp, VeryVerbose, TEXT("libstrophe %s: %s"), *Utf8(AreaView), *Utf8(MsgView));
	}
}
