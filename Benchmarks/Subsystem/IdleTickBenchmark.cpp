// The subsystem's tick with every service made and nothing to do: what each frame of a game
// that is not talking to the backend pays. Limits: 2 us per tick and no heap block at all.
// For scale, the same with one logged-in user whose one request has completed (no limit).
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

// A user as after a login, with one request of theirs gone through the queue.
bool LogInOneUserWithOneRequest()
{
	const FOnlineIdentityKovoPtr Identity = Subsystem->GetKovoIdentityService();
	const FGameServiceKovoPtr Service = Subsystem->GetKovoGameService();
	const FString AccountId = TEXT("7a6b5c4d3e2f10a9b8c7d6e5f4a3b2c1");
	Identity->AddUserAccount(0, AccountId, TEXT("bench-idle-access-token-0123456789abcdef"));
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(AccountId));
	if (!Account.IsValid() || !Service.IsValid())
	{
		return false;
	}
	Account->UserToken.State = EAuthTokenState::Valid;
	Account->UserToken.ExpiresIn = 3600.0;
	Account->UserToken.VerifyTimer = 3600.0;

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

void BM_IdleTickOneUser(benchmark::State& State)
{
	static bool bReady = false;
	if (!bReady)
	{
		bReady = LogInOneUserWithOneRequest();
		if (!bReady)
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
			}
		}
		Result = RunAndReport(Argc, Argv, "idle tick");
		StopSubsystem(Subsystem);
	}
	FModuleManager::Get().UnloadModulesAtShutdown();
	return Result;
}
