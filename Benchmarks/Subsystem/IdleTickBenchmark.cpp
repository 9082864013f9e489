// The subsystem's tick with every service made and nothing to do: what each frame of a game
// that is not talking to the backend pays. Limits: 2 us per tick and no heap block at all.
// For scale, the same with one logged-in user whose one request has completed (no limit). Then
// the busy idle tick, with the same limits: two users logged in, a hosted session advertised on
// the LAN beacon, nothing happening. It runs with XMPP off: the chat server is too heavy to start
// here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "BaseServiceKovo.h"
#include "BenchmarkSubsystem.h"
#include "BenchmarkSummary.h"
#include "CoreMinimal.h"
#include "HeapCounter.h"
#include "OnlineHttpRequestKovo.h"
#include "OnlineIdentityKovo.h"
#include "Interfaces/OnlineSessionInterface.h"

using namespace KovoBench;

namespace
{
constexpr double TickLimitSeconds = 2e-6;
constexpr int32 CountedTicks = 100000;

FOnlineSubsystemKovoPtr Subsystem;

// Runs frames until no request has been in flight for a while (start-up may send some).
bool SettleUntilIdle()
{
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	int32 QuietFrames = 0;
	while (QuietFrames < 200)
	{
		if (std::chrono::steady_clock::now() > Deadline)
		{
			return false;
		}
		TickEngine();
		Subsystem->Tick(0.016f);
		QuietFrames = GetHttpRequestsInFlight() == 0 ? QuietFrames + 1 : 0;
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	}
	return true;
}

// Heap blocks that CountedTicks ticks allocate on the game thread, as "per tick (total)".
std::string CountAllocations(int64_t& OutTotal)
{
	Heap::Open(Heap::EScope::CallingThread);
	for (int32 Index = 0; Index < CountedTicks; ++Index)
	{
		Subsystem->Tick(0.016f);
	}
	OutTotal = Heap::Close().Allocations;
	char PerTick[64];
	std::snprintf(PerTick, sizeof(PerTick), "%.3f (%lld in %d ticks)", static_cast<double>(OutTotal) / CountedTicks,
		static_cast<long long>(OutTotal), CountedTicks);
	return PerTick;
}

// A user as after a login: an account with a valid token that needs no check for an hour.
TSharedPtr<FUserOnlineAccountKovo> AddLoggedInUser(int32 LocalUserNum, const FString& AccountId)
{
	const FOnlineIdentityKovoPtr Identity = Subsystem->GetKovoIdentityService();
	Identity->AddUserAccount(LocalUserNum, AccountId, FString::Printf(TEXT("bench-idle-access-token-%d-0123456789abcdef"), LocalUserNum));
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(AccountId));
	if (Account.IsValid())
	{
		Account->UserToken.State = EAuthTokenState::Valid;
		Account->UserToken.ExpiresIn = 3600.0;
		Account->UserToken.VerifyTimer = 3600.0;
	}
	return Account;
}

// A user as after a login, with one request of theirs gone through the queue.
bool LogInOneUserWithOneRequest()
{
	const FGameServiceKovoPtr Service = Subsystem->GetKovoGameService();
	const TSharedPtr<FUserOnlineAccountKovo> Account = AddLoggedInUser(0, TEXT("7a6b5c4d3e2f10a9b8c7d6e5f4a3b2c1"));
	if (!Account.IsValid() || !Service.IsValid())
	{
		return false;
	}

	bool bDone = false;
	const TSharedRef<FOnlineHttpRequest> Request = Service->CreateOnlineHttpRequest();
	Request->SetURL(Service->GetBaseUrl() + TEXT("/idle/profile"));
	Request->SetVerb(TEXT("GET"));
	Request->OnProcessRequestComplete().BindLambda([&bDone](FHttpRequestPtr, FHttpResponsePtr, bool) { bDone = true; });
	FString Error;
	if (!Subsystem->ProcessRequestAsUser(*Service, *Account->UserId, Request, Error))
	{
		return false;
	}
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!bDone && std::chrono::steady_clock::now() < Deadline)
	{
		TickEngine();
		Subsystem->Tick(0.016f);
	}
	return bDone && SettleUntilIdle();
}

void BM_IdleTick(benchmark::State& State)
{
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(Subsystem->Tick(0.016f));
	}
}

bool bOneUserReady = false;

void BM_IdleTickOneUser(benchmark::State& State)
{
	if (!bOneUserReady)
	{
		bOneUserReady = LogInOneUserWithOneRequest();
		if (!bOneUserReady)
		{
			State.SkipWithError("could not log the user in");
			return;
		}
		int64_t Total = 0;
		AddInfo("heap allocations per tick, one user after one request", CountAllocations(Total));
	}
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(Subsystem->Tick(0.016f));
	}
}
// The first user (with their request), a second one, and a session the first hosts on the LAN
// beacon, created and started. Empty on success, else what went wrong.
std::string MakeBusy()
{
	if (!bOneUserReady && !(bOneUserReady = LogInOneUserWithOneRequest()))
	{
		return "could not log the first user in";
	}
	if (!AddLoggedInUser(1, TEXT("0f1e2d3c4b5a69788796a5b4c3d2e1f0")).IsValid())
	{
		return "could not log the second user in";
	}
	const IOnlineSessionPtr Sessions = Subsystem->GetSessionInterface();
	if (!Sessions.IsValid())
	{
		return "the subsystem has no session interface";
	}
	const FName SessionName(TEXT("GameSession"));
	FOnlineSessionSettings Settings;
	Settings.NumPublicConnections = 8;
	Settings.bIsLANMatch = true;
	Settings.bShouldAdvertise = true;
	Settings.bAllowJoinInProgress = true;
	if (!Sessions->CreateSession(0, SessionName, Settings) || !Sessions->StartSession(SessionName))
	{
		return "could not host the session";
	}
	const FNamedOnlineSession* Session = Sessions->GetNamedSession(SessionName);
	if (Session == nullptr || Session->SessionState != EOnlineSessionState::InProgress)
	{
		return "the hosted session is not in progress";
	}
	return SettleUntilIdle() ? std::string() : "requests stayed in flight after hosting the session";
}

void BM_IdleTickBusy(benchmark::State& State)
{
	static bool bReady = false;
	if (!bReady)
	{
		const std::string Error = MakeBusy();
		if (!Error.empty())
		{
			Fail("busy idle tick: " + Error);
			State.SkipWithError(Error.c_str());
			return;
		}
		bReady = true;
		int64_t Total = 0;
		const std::string PerTick = CountAllocations(Total);
		AddFigure("heap allocations per busy idle tick", PerTick, "limit 0", -1.0, "0", Total == 0);
	}
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(Subsystem->Tick(0.016f));
	}
}
} // namespace

int main(int Argc, char** Argv)
{
	InitEngine();
	int Result = 0;
	{
		FLoopbackServer Server;
		if (!Server.IsRunning())
		{
			Fail("the loopback server did not start");
		}
		else if (!(Subsystem = StartSubsystem(Server, TEXT("KovoIdleTickBenchmark"))))
		{
			Fail("the subsystem did not start");
		}
		else
		{
			const bool bIdle = SettleUntilIdle();
			AddInfo("requests the start-up sent to the backend", std::to_string(Server.GetRequestCount()));
			if (!bIdle)
			{
				Fail("requests stayed in flight after start-up: " + std::to_string(GetHttpRequestsInFlight()));
			}
			else
			{
				int64_t Total = 0;
				const std::string PerTick = CountAllocations(Total);
				AddFigure("heap allocations per idle tick", PerTick, "limit 0", -1.0, "0", Total == 0);
				benchmark::RegisterBenchmark("IdleTick/Ours", BM_IdleTick)->Unit(benchmark::kNanosecond)->UseRealTime();
				benchmark::RegisterBenchmark("IdleTick/OneUserAfterRequest", BM_IdleTickOneUser)->Unit(benchmark::kNanosecond)->UseRealTime();
				AddTimeLimit("idle tick, every service made, XMPP off", "IdleTick/Ours", TickLimitSeconds);
				AddSpeedComparison("tick, one user after one request", "IdleTick/OneUserAfterRequest", "", 0.0);
				benchmark::RegisterBenchmark("IdleTick/Busy", BM_IdleTickBusy)->Unit(benchmark::kNanosecond)->UseRealTime();
				AddTimeLimit("busy idle tick: two users, a hosted LAN session, XMPP off", "IdleTick/Busy", TickLimitSeconds);
			}
		}
		Result = RunAndReport(Argc, Argv, "idle tick");
		StopSubsystem(Subsystem);
	}
	FModuleManager::Get().UnloadModulesAtShutdown();
	return Result;
}
