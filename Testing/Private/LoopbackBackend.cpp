/*
 * Runs a scripted HTTP or HTTPS server on the loopback address inside the test process. Tests add
 * routes with queued replies or handlers; each incoming request is recorded, matched to a route
 * under the lock, answered outside it, and then optionally held, delayed or dropped before the
 * response is filled in. One mutex guards the routes, recorded requests, held entries and stop
 * flag, and one condition variable announces changes to them. Server workers and test threads meet
 * only through that state, so shutdown has to wake waiting workers before it joins the listener.
 */
#include "LoopbackBackend.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <deque>


namespace
{
bool EqualsIgnoreCase(const std::string& A, const std::string& B)
{
	return A.size() == B.size() &&
		std::equal(A.begin(), A.end(), B.begin(), [](unsigned char X, unsigned char Y) { return std::tolower(X) == std::tolower(Y); });
}

std::string JsonEscape(const std::string& In)
{
	std::string Out;
	// Reading bytes as unsigned keeps UTF-8 bytes from 0x80 up out of the control-character
	// branch, so they are copied unchanged.
	for (unsigned char C : In)
	{
		switch (C)
		{
		case '"': Out += "\\\""; break;
		case '\\': Out += "\\\\"; break;
		case '\n': Out += "\\n"; break;
		case '\r': Out += "\\r"; break;
		case '\t': Out += "\\t"; break;
		default:
			if (C < 0x20)
			{
				char Buf[8];
				std::snprintf(Buf, sizeof(Buf), "\\u%04x", C);
				Out += Buf;
			}
			else
			{
				Out += static_cast<char>(C);
			}
		}
	}
	return Out;
}

// Gives the port in host byte order, or -1 for other address families, which equals no bound port.
int SocketPort(const sockaddr_storage& Addr)
{
	if (Addr.ss_family == AF_INET)
	{
		return ntohs(reinterpret_cast<const sockaddr_in&>(Addr).sin_port);
	}
	if (Addr.ss_family == AF_INET6)
	{
		return ntohs(reinterpret_cast<const sockaddr_in6&>(Addr).sin6_port);
	}
	return -1;
}
} // namespace

FLoopbackReply FLoopbackReply::Json(int InStatus, std::string InBody)
{
	FLoopbackReply Reply;
	Reply.Status = InStatus;
	Reply.Body = std::move(InBody);
	return Reply;
}

FLoopbackReply FLoopbackReply::Text(int InStatus, std::string InBody, std::string InContentType)
{
	FLoopbackReply Reply;
	Reply.Status = InStatus;
	Reply.Body = std::move(InBody);
	Reply.ContentType = std::move(InContentType);
	return Reply;
}

FLoopbackReply FLoopbackReply::Empty(int InStatus)
{
	FLoopbackReply Reply;
	Reply.Status = InStatus;
	// With no content type here, Handle sends that header only if WithHeader supplied one.
	Reply.ContentType.clear();
	return Reply;
}

FLoopbackReply FLoopbackReply::Drop()
{
	FLoopbackReply Reply;
	// Handle returns before it reads the status, headers or body of such a reply; a hold or delay
	// still applies first.
	Reply.bDropConnection = true;
	return Reply;
}

FLoopbackReply& FLoopbackReply::WithHeader(std::string Name, std::string Value)
{
	Headers.emplace_back(std::move(Name), std::move(Value));
	return *this;
}

FLoopbackReply& FLoopbackReply::WithDelay(std::chrono::milliseconds InDelay)
{
	Delay = InDelay;
	return *this;
}

FLoopbackReply& FLoopbackReply::Held()
{
	bHold = true;
	return *this;
}

// The first match wins. A missing header and an empty one both give an empty string; HasHeader
// tells them apart.
std::string FLoopbackRequest::GetHeader(const std::string& Name) const
{
	for (const auto& [Key, Value] : Headers)
	{
		if (EqualsIgnoreCase(Key, Name))
		{
			return Value;
		}
	}
	return std::string();
}

bool FLoopbackRequest::HasHeader(const std::string& Name) const
{
	return std::any_of(Headers.begin(), Headers.end(), [&](const auto& Header) { return EqualsIgnoreCase(Header.first, Name); });
}

FString FLoopbackRequest::GetBodyAsString() const
{
	return FString::FromUtf8(Body);
}

// One script entry, identified by method, path and kind of match. Queued replies are used up one
// per request, and the handler answers whenever the queue is empty.
struct FLoopbackBackend::FRoute
{
	std::string Method;
	std::string Path;
	bool bPrefix = false;
	std::deque<FLoopbackReply> Queue;
	FLoopbackHandler Handler; // answers when the queue is empty

	bool Matches(const FLoopbackRequest& Request) const
	{
		if (Method != AnyMethod && !EqualsIgnoreCase(Method, Request.Method))
		{
			return false;
		}
		// The prefix is plain text with no regard to path segments: "/account" also matches
		// "/accounts/7". A request path shorter than the prefix compares unequal.
		return bPrefix ? Request.Path.compare(0, Path.size(), Path) == 0 : Request.Path == Path;
	}

	// A route whose queue has run out and which has no handler no longer counts, so the request
	// can fall through to a later route.
	bool HasAnswer() const { return !Queue.empty() || static_cast<bool>(Handler); }
};

namespace
{
// TLS needs both files; if either name is empty the server speaks plain HTTP. The constructor
// derives bTls from the same condition, and the two must stay in step for the base URL to carry
// the right scheme.
std::unique_ptr<httplib::Server> MakeServer(const FLoopbackBackendOptions& Options)
{
	if (Options.TlsCertFile.empty() || Options.TlsKeyFile.empty())
	{
		return std::make_unique<httplib::Server>();
	}
	auto Tls = std::make_unique<httplib::SSLServer>(Options.TlsCertFile.c_str(), Options.TlsKeyFile.c_str());
	if (!Tls->is_valid())
	{
		std::fprintf(stderr, "FLoopbackBackend: cannot use the certificate %s\n", Options.TlsCertFile.c_str());
		std::abort();
	}
	return Tls;
}
} // namespace

FLoopbackBackend::FLoopbackBackend(FLoopbackBackendOptions Options)
	: Server(MakeServer(Options))
	, bTls(!Options.TlsCertFile.empty() && !Options.TlsKeyFile.empty())
{
	// A client that hangs up early makes the reply's write fail; that must not end the process.
	signal(SIGPIPE, SIG_IGN);

	// Set without the lock, as no other thread can reach this object until the listener starts
	// below.
	DefaultReply = FLoopbackReply::Json(404, MakeErrorBody("errors.com.loopback.not_found", "No route for this request", 1004));

	// A held or delayed reply keeps its worker busy: with two threads, two held requests leave
	// none for a third. At least one worker is always made.
	const size_t Threads = std::max<size_t>(Options.ThreadCount, 1);
	Server->new_task_queue = [Threads] { return new httplib::ThreadPool(Threads); };
	Server->set_keep_alive_max_count(std::max<size_t>(Options.KeepAliveMaxCount, 1));
	Server->set_keep_alive_timeout(1);
	Server->set_read_timeout(5, 0);

	auto Dispatch = [this](const httplib::Request& Req, httplib::Response& Res) { Handle(Req, Res); };
	const std::string All = ".*";
	Server->Get(All, Dispatch); // GET and HEAD
	Server->Post(All, Dispatch);
	Server->Put(All, Dispatch);
	Server->Patch(All, Dispatch);
	Server->Delete(All, Dispatch);
	Server->Options(All, Dispatch);

	// Binding before the thread starts makes the port known to this thread, and the system picks a
	// free one.
	Port = Server->bind_to_any_port("127.0.0.1");
	if (Port <= 0)
	{
		std::fprintf(stderr, "FLoopbackBackend: cannot bind 127.0.0.1\n");
		std::abort();
	}
	ListenThread = std::thread([this] { Server->listen_after_bind(); });

	// Waits until the listener reports that it is running, for ten seconds at most.
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!Server->is_running() && std::chrono::steady_clock::now() < Deadline)
	{
		std::this_thread::yield();
	}
}

FLoopbackBackend::~FLoopbackBackend()
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		// Set under the mutex so that a worker between testing its condition and going to sleep
		// cannot miss the change. This has to come before the join, since the listener waits for
		// its workers and a held one would otherwise never finish.
		bStopping = true;
	}
	Changed.notify_all();
	Server->stop();
	if (ListenThread.joinable())
	{
		ListenThread.join();
	}
}

FString FLoopbackBackend::GetBaseUrl() const
{
	return FString::FromUtf8(GetBaseUrlUtf8());
}

FString FLoopbackBackend::Url(const FString& Path) const
{
	return GetBaseUrl() + Path;
}

std::string FLoopbackBackend::GetBaseUrlUtf8() const
{
	return (bTls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(Port);
}

// The caller must hold Mutex. Setting up the same method, path and kind again reuses the route and
// its place in the order, so a queue and a handler can share one route.
FLoopbackBackend::FRoute& FLoopbackBackend::FindOrAddRoute(const std::string& Method, const std::string& Path, bool bPrefix)
{
	for (auto& Route : Routes)
	{
		if (Route->bPrefix == bPrefix && Route->Path == Path && Route->Method == Method)
		{
			return *Route;
		}
	}
	auto Route = std::make_unique<FRoute>();
	Route->Method = Method;
	Route->Path = Path;
	Route->bPrefix = bPrefix;
	Routes.push_back(std::move(Route));
	return *Routes.back();
}

void FLoopbackBackend::QueueReply(const std::string& Method, const std::string& Path, FLoopbackReply Reply)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	FindOrAddRoute(Method, Path, false).Queue.push_back(std::move(Reply));
}

void FLoopbackBackend::QueuePrefixReply(const std::string& Method, const std::string& PathPrefix, FLoopbackReply Reply)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	FindOrAddRoute(Method, PathPrefix, true).Queue.push_back(std::move(Reply));
}

void FLoopbackBackend::SetReply(const std::string& Method, const std::string& Path, FLoopbackReply Reply)
{
	// No lock is taken here: SetHandler takes it, and the mutex is not recursive. The reply is
	// kept in the handler and copied out for every request.
	SetHandler(Method, Path, [Reply = std::move(Reply)](const FLoopbackRequest&) { return Reply; });
}

void FLoopbackBackend::SetPrefixReply(const std::string& Method, const std::string& PathPrefix, FLoopbackReply Reply)
{
	SetPrefixHandler(Method, PathPrefix, [Reply = std::move(Reply)](const FLoopbackRequest&) { return Reply; });
}

void FLoopbackBackend::SetHandler(const std::string& Method, const std::string& Path, FLoopbackHandler Handler)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	FindOrAddRoute(Method, Path, false).Handler = std::move(Handler);
}

void FLoopbackBackend::SetPrefixHandler(const std::string& Method, const std::string& PathPrefix, FLoopbackHandler Handler)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	FindOrAddRoute(Method, PathPrefix, true).Handler = std::move(Handler);
}

void FLoopbackBackend::SetDefaultReply(FLoopbackReply Reply)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	DefaultReply = std::move(Reply);
}

// Recorded requests and held entries stay. Handlers already running are unaffected, because
// ChooseReply gave them out by value.
void FLoopbackBackend::ClearScripts()
{
	std::lock_guard<std::mutex> Lock(Mutex);
	Routes.clear();
	DefaultReply = FLoopbackReply::Json(404, MakeErrorBody("errors.com.loopback.not_found", "No route for this request", 1004));
}

std::vector<FLoopbackRequest> FLoopbackBackend::GetRequests() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return Requests;
}

size_t FLoopbackBackend::GetRequestCount() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return Requests.size();
}

// The path is compared without its query, so "/a?x=1" counts as "/a".
size_t FLoopbackBackend::CountRequests(const std::string& Method, const std::string& Path) const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return static_cast<size_t>(std::count_if(Requests.begin(), Requests.end(), [&](const FLoopbackRequest& Request) {
		return (Method == AnyMethod || EqualsIgnoreCase(Request.Method, Method)) && Request.Path == Path;
	}));
}

void FLoopbackBackend::ClearRequests()
{
	std::lock_guard<std::mutex> Lock(Mutex);
	Requests.clear();
}

// Counts everything recorded since the last ClearRequests and returns true at once if enough are
// there. A request is recorded before it is answered, so its reply may still be pending.
bool FLoopbackBackend::WaitForRequestCount(size_t Count, std::chrono::milliseconds Timeout) const
{
	std::unique_lock<std::mutex> Lock(Mutex);
	return Changed.wait_for(Lock, Timeout, [&] { return Requests.size() >= Count; });
}

std::vector<std::string> FLoopbackBackend::GetHeldPaths() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	std::vector<std::string> Paths;
	for (const FHeld& Entry : Held)
	{
		Paths.push_back(Entry.Path);
	}
	return Paths;
}

bool FLoopbackBackend::WaitForHeldCount(size_t Count, std::chrono::milliseconds Timeout) const
{
	std::unique_lock<std::mutex> Lock(Mutex);
	return Changed.wait_for(Lock, Timeout, [&] { return Held.size() >= Count; });
}

// Releases one request, the longest held of those with this path, or of all when the path is
// empty. Erasing the entry is the signal its worker waits for.
bool FLoopbackBackend::ReleaseHeld(const std::string& Path)
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		auto Found = std::find_if(Held.begin(), Held.end(), [&](const FHeld& Entry) { return Path.empty() || Entry.Path == Path; });
		if (Found == Held.end())
		{
			return false;
		}
		Held.erase(Found);
	}
	Changed.notify_all();
	return true;
}

void FLoopbackBackend::ReleaseAllHeld()
{
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Held.clear();
	}
	Changed.notify_all();
}

// The caller must hold Mutex. The result is a self-contained copy, so it can be called after
// unlocking even if the routes change meanwhile. Say "/a" has one queued reply and no handler, and
// the prefix "/" has a handler: the first request for "/a" gets the queued reply, the second gets
// the prefix handler's.
FLoopbackHandler FLoopbackBackend::ChooseReply(const FLoopbackRequest& Request)
{
	// Exact routes first, then prefixes; within each kind, older routes first.
	for (const bool bPrefix : {false, true})
	{
		for (auto& Route : Routes)
		{
			if (Route->bPrefix != bPrefix || !Route->HasAnswer() || !Route->Matches(Request))
			{
				continue;
			}
			if (!Route->Queue.empty())
			{
				FLoopbackReply Reply = std::move(Route->Queue.front());
				Route->Queue.pop_front();
				return [Reply = std::move(Reply)](const FLoopbackRequest&) { return Reply; };
			}
			return Route->Handler;
		}
	}
	return [Reply = DefaultReply](const FLoopbackRequest&) { return Reply; };
}

void FLoopbackBackend::Handle(const httplib::Request& Req, httplib::Response& Res)
{
	FLoopbackRequest Request;
	Request.Method = Req.method;
	Request.Target = Req.target;
	const size_t QueryStart = Req.target.find('?');
	// Without a '?', the position is npos and substr takes the whole target.
	Request.Path = Req.target.substr(0, QueryStart);
	if (QueryStart != std::string::npos)
	{
		Request.Query = Req.target.substr(QueryStart + 1);
	}
	for (const auto& [Name, Value] : Req.headers)
	{
		// cpp-httplib adds these itself; they were not on the wire.
		if (Name == "REMOTE_ADDR" || Name == "REMOTE_PORT" || Name == "LOCAL_ADDR" || Name == "LOCAL_PORT")
		{
			continue;
		}
		Request.Headers.emplace_back(Name, Value);
	}
	Request.Body = Req.body;
	Request.RemotePort = Req.remote_port;

	FLoopbackHandler Answer;
	{
		// Recording and choosing share one lock, so queued replies are given out in the order in
		// which requests are recorded.
		std::lock_guard<std::mutex> Lock(Mutex);
		Requests.push_back(Request);
		Answer = ChooseReply(Request);
	}
	Changed.notify_all();
	// Handlers run unlocked so that they may use the backend themselves.
	FLoopbackReply Reply = Answer(Request);
	if (Reply.bHold)
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		// The ticket tells apart held requests with the same path, so releasing one wakes its own
		// worker and the others go back to waiting.
		const uint64_t Ticket = NextTicket++;
		Held.push_back(FHeld{Ticket, Request.Path});
		Changed.notify_all();
		Changed.wait(Lock, [&] {
			return bStopping || std::none_of(Held.begin(), Held.end(), [&](const FHeld& Entry) { return Entry.Ticket == Ticket; });
		});
	}
	if (Reply.Delay.count() > 0)
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		// Other changes also wake this wait, but the predicate sends it back until the delay has
		// passed or the backend is stopping.
		Changed.wait_for(Lock, Reply.Delay, [this] { return bStopping; });
	}

	if (Reply.bDropConnection)
	{
		DropConnection(Req);
		return;
	}

	Res.status = Reply.Status;
	bool bHasContentType = false;
	for (const auto& [Name, Value] : Reply.Headers)
	{
		// A Content-Type among the reply's own headers takes precedence over its ContentType
		// field.
		bHasContentType |= EqualsIgnoreCase(Name, "Content-Type");
		Res.headers.emplace(Name, Value);
	}
	if (!bHasContentType && !Reply.ContentType.empty())
	{
		Res.set_header("Content-Type", Reply.ContentType);
	}
	Res.body = std::move(Reply.Body);
}

void FLoopbackBackend::DropConnection(const httplib::Request& Req)
{
	// cpp-httplib does not hand out the connection's socket, so find it by its two ports and shut
	// it down; the server's own write then fails and it closes the descriptor as usual. Other
	// descriptors may close while they are looked at; only one whose two ports match this live
	// connection is touched, and that one cannot be reused while its handler runs.
	DIR* Dir = opendir("/proc/self/fd");
	if (!Dir)
	{
		return;
	}
	while (dirent* Entry = readdir(Dir))
	{
		const int Fd = std::atoi(Entry->d_name);
		// Skips the standard streams and the descriptor of this directory listing. The "." and
		// ".." entries turn into 0 and are skipped too.
		if (Fd <= 2 || Fd == dirfd(Dir))
		{
			continue;
		}
		struct stat Info;
		if (fstat(Fd, &Info) != 0 || !S_ISSOCK(Info.st_mode))
		{
			continue;
		}
		sockaddr_storage Local{};
		sockaddr_storage Peer{};
		socklen_t LocalLen = sizeof(Local);
		socklen_t PeerLen = sizeof(Peer);
		// The listening socket has no peer, so it drops out here.
		if (getsockname(Fd, reinterpret_cast<sockaddr*>(&Local), &LocalLen) != 0 ||
			getpeername(Fd, reinterpret_cast<sockaddr*>(&Peer), &PeerLen) != 0)
		{
			continue;
		}
		// Which end is local matters, as the client may live in this same process. With server
		// port 8080 and client port 50000, the server's socket has 8080 local and 50000 remote;
		// the client's has them reversed and is left alone.
		if (SocketPort(Local) == Port && SocketPort(Peer) == Req.remote_port)
		{
			shutdown(Fd, SHUT_RDWR);
			break;
		}
	}
	closedir(Dir);
}

// Both strings are escaped and the number is written bare: ("a", "b", 5) gives
// {"errorCode":"a","errorMessage":"b","numericErrorCode":5}.
std::string MakeErrorBody(const std::string& ErrorCode, const std::string& ErrorMessage, int NumericErrorCode)
{
	return "{\"errorCode\":\"" + JsonEscape(ErrorCode) + "\",\"errorMessage\":\"" + JsonEscape(ErrorMessage) +
		"\",\"numericErrorCode\":" + std::to_string(NumericErrorCode) + "}";
}
