// How long the game thread's frames get while a login meets answers of a megabyte: a 1 MiB
// account id, access token or refresh token in the grant, a 1 MiB display name in the account
// record, a 1 MiB error message, and a grant that is valid but carries a megabyte of a field
// nobody reads. Each login runs in a fresh subsystem against a scripted loopback backend, with
// the engine loop and the subsystem ticked in real time from Login to its completion; the figure
// is the longest frame of the login, averaged over the logins of the run. Limit: 5 ms, a frame
// hitch a player does not notice. Every refused answer must end the login with its own error,
// never as a logout.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "BenchmarkLogin.h"
#include "BenchmarkSubsystem.h"
#include "BenchmarkSummary.h"
#include "CoreMinimal.h"
#include "LoopbackBackend.h"
#include "OnlineIdentityKovo.h"

using namespace KovoBench;

namespace
{
constexpr double FrameLimitSeconds = 5e-3;
constexpr size_t Big = size_t{1} << 20;
const char* const AccountId = "9d8c7b6a5f4e3d2c1b0a99887766554f";

FLoopbackBackend* Backend = nullptr;
double WorstFrameSeconds = 0.0;

struct FCase
{
	const char* Name;
	FLoopbackReply Grant;
	std::string AccountRecord;
	bool bSucceeds;
};

const std::vector<FCase>& Cases()
{
	static const std::vector<FCase> All = {
		{"a 1 MiB account id", FLoopbackReply::Json(200, MakeGrant(std::string(Big, 'a'), "acc-Big-1a2b", "rfr-Big-3c4d")), "", false},
		{"a 1 MiB access token", FLoopbackReply::Json(200, MakeGrant(AccountId, std::string(Big, 't'), "rfr-Big-5e6f")), "", false},
		{"a 1 MiB refresh token", FLoopbackReply::Json(200, MakeGrant(AccountId, "acc-Big-7a8b", std::string(Big, 'r'))), "", false},
		{"a 1 MiB display name", FLoopbackReply::Json(200, MakeGrant(AccountId, "acc-Big-9c0d", "rfr-Big-1e2f")),
			std::string("{\"id\":\"") + AccountId + "\",\"displayName\":\"" + std::string(Big, 'n') + "\"}", false},
		{"a 1 MiB error message",
			FLoopbackReply::Json(400, MakeErrorBody("errors.com.dravikgames.account.invalid_account_credentials", std::string(Big, 'e'), 18031)), "",
			false},
		{"a valid grant with 1 MiB of an unread field",
			FLoopbackReply::Json(200, MakeGrant(AccountId, "acc-Big-3a4b", "rfr-Big-5c6d", ",\"padding\":\"" + std::string(Big, 'p') + "\"")), "", true},
	};
	return All;
}

// One login to its completion; the longest frame it took, or a negative value after skipping.
double LogInOnce(const FCase& Case, benchmark::State& State)
{
	Backend->ClearScripts();
	Backend->QueueReply("POST", "/account/api/oauth/token", Case.Grant);
	SetLoginReplies(*Backend, AccountId, Case.AccountRecord);

	FOnlineSubsystemKovoPtr Subsystem =
		StartSubsystem(Backend->GetPort(), TEXT("KovoOversizedAnswerBenchmark"), TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\nServiceName=account\n"));
	if (!Subsystem.IsValid())
	{
		State.SkipWithError("the subsystem did not start");
		return -1.0;
	}
	const FOnlineIdentityKovoPtr Identity = Subsystem->GetKovoIdentityService();
	int32 Completions = 0;
	int32 Logouts = 0;
	bool bSucceeded = false;
	FString Error;
	Identity->AddOnLoginCompleteDelegate_Handle(0, FOnLoginCompleteDelegate::CreateLambda(
		[&](int32, bool bOk, const FUniqueNetId&, const FString& InError) {
			++Completions;
			bSucceeded = bOk;
			Error = InError;
		}));
	Identity->AddOnLogoutCompleteDelegate_Handle(0, FOnLogoutCompleteDelegate::CreateLambda([&](int32, bool) { ++Logouts; }));

	const auto Since = std::chrono::steady_clock::now();
	Identity->Login(0, FOnlineAccountCredentials(TEXT("dravik"), TEXT("player@example.test"), TEXT("pa55-Oversized-7e8f")));
	// The frames right after the completion still belong to the login (its clean-up).
	const double Longest = LongestFrameUntil(*Subsystem, Since, [&] { return Completions != 0; }, std::chrono::seconds(30));
	const bool bAsExpected = Completions == 1 && bSucceeded == Case.bSucceeds && Logouts == 0 &&
		(Case.bSucceeds || (!Error.IsEmpty() && !Error.Contains(TEXT("canceled by logout"))));
	const std::string Outcome = "completions " + std::to_string(Completions) + ", success " + std::to_string(bSucceeded) + ", logouts " +
		std::to_string(Logouts) + ", error \"" + Error.Left(200).ToUtf8() + "\"";
	StopSubsystem(Subsystem);
	if (!bAsExpected)
	{
		State.SkipWithError(("the login did not end as it should: " + Outcome).c_str());
		return -1.0;
	}
	return Longest;
}

void BM_LongestFrame(benchmark::State& State, const FCase* Case)
{
	for (auto _ : State)
	{
		const double Longest = LogInOnce(*Case, State);
		if (Longest < 0.0)
		{
			return;
		}
		WorstFrameSeconds = std::max(WorstFrameSeconds, Longest);
		State.SetIterationTime(Longest);
	}
}
} // namespace

int main(int Argc, char** Argv)
{
	InitEngine();
	int Result = 0;
	{
		FLoopbackBackend Server;
		Backend = &Server;
		for (const FCase& Case : Cases())
		{
			const std::string Name = std::string("OversizedAnswer/LongestFrame/") + Case.Name;
			benchmark::RegisterBenchmark(Name.c_str(), BM_LongestFrame, &Case)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
			AddTimeLimit(std::string("longest frame of a login with ") + Case.Name, Name, FrameLimitSeconds);
		}
		Result = RunAndReport(Argc, Argv, "oversized answers");
		std::printf("Worst single frame of the run: %s\n", FormatSeconds(WorstFrameSeconds).c_str());
	}
	FModuleManager::Get().UnloadModulesAtShutdown();
	return Result;
}
