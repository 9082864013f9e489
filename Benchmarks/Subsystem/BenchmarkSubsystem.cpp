/*
 * Runs a small HTTP server on loopback and drives one engine loop and the subsystems that talk to
 * that server. An accepting thread hands each connection to a thread of its own, which answers
 * until the peer leaves or the server is destroyed. StartSubsystem sets the engine up, rewrites
 * the shared engine ini and then initialises the subsystem. HTTP completions arrive while the loop
 * is ticked, so a caller that waits for one has to keep ticking.
 */
#include "BenchmarkSubsystem.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "HttpManager.h"
#include "HttpModule.h"

namespace KovoBench
{
namespace
{
// The backend's answer to a small query.
const char* const AnswerBody =
	R"({"accountId":"5f1c9b3e2d7a4c08a1b2c3d4e5f60718","displayName":"Benchmark Player","revision":42,"updated":"2026-01-01T00:00:00.000Z"})";

FEngineLoop& EngineLoop()
{
	static FEngineLoop Loop;
	return Loop;
}
} // namespace

FLoopbackServer::FLoopbackServer()
{
	// This holds for the whole process: a write to a closed socket now fails with an error instead
	// of ending the benchmark.
	std::signal(SIGPIPE, SIG_IGN);
	ListenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (ListenSocket < 0)
	{
		return;
	}
	// The port stays 0, so the kernel picks a free one; getsockname reads it back into Address.
	sockaddr_in Address{};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t Length = sizeof(Address);
	if (bind(ListenSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 || listen(ListenSocket, 256) != 0 ||
		getsockname(ListenSocket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
	{
		close(ListenSocket);
		// With -1 here and Port still 0, IsRunning is false and the destructor has nothing to shut
		// down or join.
		ListenSocket = -1;
		return;
	}
	Port = ntohs(Address.sin_port);
	AcceptThread = std::thread([this] { Accept(); });
}

// The order matters. Shutting the listener down wakes accept4, and once that thread is joined
// neither vector can grow. Shutting the connections down then wakes their recv calls. The joins
// come after the lock is released, because each connection thread takes Mutex to close its socket
// and would otherwise deadlock.
FLoopbackServer::~FLoopbackServer()
{
	bStopping = true;
	if (ListenSocket >= 0)
	{
		shutdown(ListenSocket, SHUT_RDWR);
	}
	if (AcceptThread.joinable())
	{
		AcceptThread.join();
	}
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		for (const int Socket : Connections)
		{
			if (Socket >= 0)
			{
				shutdown(Socket, SHUT_RDWR);
			}
		}
	}
	for (std::thread& Thread : ConnectionThreads)
	{
		Thread.join();
	}
	if (ListenSocket >= 0)
	{
		close(ListenSocket);
	}
}

void FLoopbackServer::Accept()
{
	while (!bStopping)
	{
		const int Socket = accept4(ListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
		if (Socket < 0)
		{
			if (errno == EINTR || errno == ECONNABORTED)
			{
				continue;
			}
			// The destructor's shutdown ends up here too. Connections already accepted are still
			// served.
			return;
		}
		const int One = 1;
		// Without this, Nagle's algorithm could hold small answers back and distort the timings.
		setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
		std::lock_guard<std::mutex> Guard(Mutex);
		Connections.push_back(Socket);
		ConnectionThreads.emplace_back([this, Socket] {
			Serve(Socket);
			// Closed here, under the lock, so that the destructor never shuts a reused number down.
			std::lock_guard<std::mutex> Closing(Mutex);
			for (int& Open : Connections)
			{
				if (Open == Socket)
				{
					close(Open);
					Open = -1;
				}
			}
		});
	}
}

void FLoopbackServer::Serve(int Socket)
{
	const std::string Response = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ") +
		std::to_string(std::strlen(AnswerBody)) + "\r\n\r\n" + AnswerBody;
	// Bytes left over between reads: a request may arrive in pieces, or several may arrive in one
	// read.
	std::string Pending;
	char Buffer[16384];
	while (!bStopping)
	{
		const ssize_t Read = recv(Socket, Buffer, sizeof(Buffer), 0);
		if (Read <= 0)
		{
			break;
		}
		Pending.append(Buffer, static_cast<size_t>(Read));
		// Every complete request in the buffer (headers, then as many body bytes as announced).
		for (;;)
		{
			const size_t HeaderEnd = Pending.find("\r\n\r\n");
			if (HeaderEnd == std::string::npos)
			{
				break;
			}
			size_t BodyLength = 0;
			const std::string Headers = Pending.substr(0, HeaderEnd);
			// Line stands on the CRLF before a header, so its name starts at Line + 2.
			// "content-length:" has 15 characters, which puts the value at Line + 17; strtoull
			// skips the space. Without the header the length stays 0.
			for (size_t Line = Headers.find("\r\n"); Line != std::string::npos; Line = Headers.find("\r\n", Line + 2))
			{
				if (strncasecmp(Headers.c_str() + Line + 2, "content-length:", 15) == 0)
				{
					BodyLength = std::strtoull(Headers.c_str() + Line + 17, nullptr, 10);
				}
			}
			// With HeaderEnd at 100 and a body of 20 bytes, the request is whole at 124 bytes:
			// 100, 4 for the blank line, 20.
			if (Pending.size() < HeaderEnd + 4 + BodyLength)
			{
				break;
			}
			Pending.erase(0, HeaderEnd + 4 + BodyLength);
			// Counted before the answer is sent, so a client holding its answer is already in the
			// count.
			Requests.fetch_add(1, std::memory_order_relaxed);
			if (send(Socket, Response.data(), Response.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Response.size()))
			{
				return;
			}
		}
	}
}

std::string FLoopbackServer::GetBaseUrl() const
{
	return "http://127.0.0.1:" + std::to_string(Port);
}

void InitEngine()
{
	static bool bDone = false;
	if (bDone)
	{
		return;
	}
	bDone = true;
	EngineLoop().Init();
	FOutputDeviceStdErr::Get().SetVerbosity(ELogVerbosity::Warning);
	FHttpModule::Get();
}

void TickEngine()
{
	EngineLoop().Tick();
}

// Longest covers the two ticks of each frame, not the evaluation of Done or the time before the
// first frame. The result doesn't tell a timeout from success, so a caller that cares must check
// its condition afterwards.
double LongestFrameUntil(FOnlineSubsystemKovo& Subsystem, std::chrono::steady_clock::time_point Since, const std::function<bool()>& Done,
	std::chrono::seconds Timeout)
{
	using FClock = std::chrono::steady_clock;
	const auto Seconds = [](FClock::duration Duration) { return std::chrono::duration<double>(Duration).count(); };
	double Longest = 0.0;
	const auto Deadline = Since + Timeout;
	auto Last = Since;
	while (!Done() && FClock::now() < Deadline)
	{
		const auto Start = FClock::now();
		TickEngine();
		// The delta runs from one frame's start to the next. The first counts from Since: a loop
		// entered 5 ms later passes 0.005.
		Subsystem.Tick(static_cast<float>(Seconds(Start - Last)));
		const auto End = FClock::now();
		Last = Start;
		Longest = std::max(Longest, Seconds(End - Start));
	}
	for (int32 Frame = 0; Frame < 20; ++Frame)
	{
		const auto Start = FClock::now();
		TickEngine();
		// A fixed step, as these frames run back to back without waiting for real time.
		Subsystem.Tick(0.001f);
		Longest = std::max(Longest, Seconds(FClock::now() - Start));
	}
	return Longest;
}

const TCHAR* GetClientId()
{
	return TEXT("b3c4d5e6f708192a3b4c5d6e7f80192a");
}

// ExtraIni is appended outside Printf, so a percent sign in it stays as it is. Keys placed before
// its first section header would fall into BaseServiceKovo.
FString MakeSubsystemIni(int BackendPort, bool bEnableXmpp, const FString& ExtraIni)
{
	return FString::Printf(TEXT("[OnlineSubsystemKovo]\nbEnabled=true\nbEnableXmpp=%s\n")
						   TEXT("bEnableNotificationHandler=true\nbEnableNotificationTransportManager=true\n")
						   TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nProtocol=http\nDomain=127.0.0.1:%d\nServiceName=qo\n")
						   TEXT("GameName=Vostrel\nServicePermissions=(Name=Client,Id=%s,Key=%s)\n"),
			   bEnableXmpp ? TEXT("true") : TEXT("false"), BackendPort, GetClientId(), TEXT("0a1b2c3d4e5f60718293a4b5c6d7e8f9")) +
		ExtraIni;
}

FString MakeSubsystemIni(const FLoopbackServer& Server, bool bEnableXmpp, const FString& ExtraIni)
{
	return MakeSubsystemIni(Server.GetPort(), bEnableXmpp, ExtraIni);
}

FOnlineSubsystemKovoPtr StartSubsystem(int BackendPort, const TCHAR* InstanceName, const FString& ExtraIni, bool bEnableXmpp)
{
	InitEngine();
	// GEngineIni is shared by the process; clearing it keeps an earlier subsystem's settings out
	// of this one.
	GConfig->Clear(GEngineIni);
	GConfig->LoadFromString(GEngineIni, MakeSubsystemIni(BackendPort, bEnableXmpp, ExtraIni));
	FOnlineSubsystemKovoPtr Subsystem = MakeShared<FOnlineSubsystemKovo, ESPMode::ThreadSafe>(FName(InstanceName));
	if (!Subsystem->Init())
	{
		Subsystem->Shutdown();
		return nullptr;
	}
	return Subsystem;
}

FOnlineSubsystemKovoPtr StartSubsystem(const FLoopbackServer& Server, const TCHAR* InstanceName, const FString& ExtraIni, bool bEnableXmpp)
{
	return StartSubsystem(Server.GetPort(), InstanceName, ExtraIni, bEnableXmpp);
}

// Takes the caller's pointer by reference and leaves it null, so a second call does no harm. The
// ini is cleared even when there was no subsystem.
void StopSubsystem(FOnlineSubsystemKovoPtr& Subsystem)
{
	if (Subsystem.IsValid())
	{
		Subsystem->PreUnload();
		Subsystem->Shutdown();
		Subsystem.Reset();
	}
	GConfig->Clear(GEngineIni);
}

int32 GetHttpRequestsInFlight()
{
	return FHttpModule::Get().GetHttpManager().GetNumRequests();
}
} // namespace KovoBench
