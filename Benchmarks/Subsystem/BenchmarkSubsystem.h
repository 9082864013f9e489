// What the subsystem benchmarks share: the engine set up on the main thread, a loopback HTTP
// server with keep-alive that answers every request at once, and a started subsystem whose
// services talk to it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreMinimal.h"
#include "OnlineSubsystemKovo.h"

namespace KovoBench
{
// Answers every request with 200 and a small JSON body; connections stay open, one thread each.
// Written for the benchmark because cpp-httplib's keep-alive loop sleeps a millisecond whenever
// a connection is idle, which caps 16 busy connections near 4,000 requests a second and would
// make both roads measure the server.
class FLoopbackServer
{
public:
	FLoopbackServer();
	~FLoopbackServer();
	FLoopbackServer(const FLoopbackServer&) = delete;
	FLoopbackServer& operator=(const FLoopbackServer&) = delete;

	bool IsRunning() const { return Port > 0; }
	int GetPort() const { return Port; }
	// "http://127.0.0.1:<port>"
	std::string GetBaseUrl() const;
	uint64_t GetRequestCount() const { return Requests.load(); }

private:
	void Accept();
	void Serve(int Socket);

	int ListenSocket = -1;
	int Port = 0;
	std::thread AcceptThread;
	std::atomic<bool> bStopping{false};
	std::mutex Mutex;
	std::vector<int> Connections;
	std::vector<std::thread> ConnectionThreads;
	std::atomic<uint64_t> Requests{0};
};

// Makes the calling thread the game thread, quiets the log and loads the HTTP module (once).
void InitEngine();
// One frame of the engine loop: the core ticker, so HTTP completions reach the game thread.
void TickEngine();

// The engine ini for a subsystem whose services all use Server, with XMPP off unless asked,
// followed by ExtraIni (sections of its own, e.g. another endpoint for one service).
FString MakeSubsystemIni(const FLoopbackServer& Server, bool bEnableXmpp = false, const FString& ExtraIni = FString());
// The same for a backend on another loopback port.
FString MakeSubsystemIni(int BackendPort, bool bEnableXmpp = false, const FString& ExtraIni = FString());

// A started subsystem (every service made), or null after logging why.
FOnlineSubsystemKovoPtr StartSubsystem(const FLoopbackServer& Server, const TCHAR* InstanceName, const FString& ExtraIni = FString(),
	bool bEnableXmpp = false);
FOnlineSubsystemKovoPtr StartSubsystem(int BackendPort, const TCHAR* InstanceName, const FString& ExtraIni = FString(),
	bool bEnableXmpp = false);

// The longest frame, in seconds, of the engine loop and Subsystem ticked in real time from Since
// until Done holds or Timeout has passed since then, and of the 20 frames after (what the work let
// go of still belongs to it).
double LongestFrameUntil(FOnlineSubsystemKovo& Subsystem, std::chrono::steady_clock::time_point Since, const std::function<bool()>& Done,
	std::chrono::seconds Timeout);

// The client id of the subsystem that these make.
const TCHAR* GetClientId();
void StopSubsystem(FOnlineSubsystemKovoPtr& Subsystem);

// Requests that the HTTP manager holds (started, or finished with the completion not yet run).
int32 GetHttpRequestsInFlight();
} // namespace KovoBench
