// The request road at load: 20 logged-in users queue 200 requests each through
// ProcessRequestAsUser; the subsystem's tick starts one per user per tick, libcurl carries them
// to a loopback server and the completions come back on the game thread, which ticks as fast as
// it can. Reference: the same 4,000 requests with the same headers through one raw libcurl multi
// handle with the same connection limit, fed a couple of requests per connection at a time (and,
// for scale, all 4,000 at once). Also checks that a second batch leaves no more memory behind
// than the first.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BaseServiceKovo.h"
#include "BenchmarkSubsystem.h"
#include "BenchmarkSummary.h"
#include "CoreMinimal.h"
#include "HeapCounter.h"
#include "HttpModule.h"
#include "OnlineHttpRequestKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovo.h"

using namespace KovoBench;

namespace
{
constexpr int32 NumUsers = 20;
constexpr int32 RequestsPerUser = 200;
constexpr int32 RequestsPerBatch = NumUsers * RequestsPerUser;
constexpr double BatchTimeoutSeconds = 120.0;
// Memory that a second batch may leave behind before it counts as growth: room for allocator
// and connection-cache noise, yet only 16 bytes for each of the batch's requests.
constexpr int64_t GrowthAllowanceBytes = 64 * 1024;

struct FRoadUser
{
	FString AccountId;
	FString AccessToken;
	FUniqueNetIdPtr UserId;
};

struct FRoad
{
	FOnlineSubsystemKovoPtr Subsystem;
	FGameServiceKovoPtr Service;
	std::vector<FRoadUser> Users;
	// Header lines ("Name: Value") that our requests carry apart from the authorization.
	std::vector<std::string> CommonHeaders;
	long MaxConnectionsPerServer = 0;
};

FRoad Road;

std::string Utf8(const FString& Text)
{
	return Text.ToUtf8();
}

FString RequestUrl(int32 User, int32 Index)
{
	return Road.Service->GetBaseUrl() + FString::Printf(TEXT("/road/users/%d/items/%d"), User, Index);
}

bool LogInUsers()
{
	const FOnlineIdentityKovoPtr Identity = Road.Subsystem->GetKovoIdentityService();
	if (!Identity.IsValid())
	{
		return false;
	}
	for (int32 Index = 0; Index < NumUsers; ++Index)
	{
		FRoadUser User;
		User.AccountId = FString::Printf(TEXT("0e1f2a3b4c5d6e7f8091a2b3c4d5e6%02d"), Index);
		User.AccessToken = FString::Printf(TEXT("bench-access-token-%02d-0123456789abcdef0123456789abcdef"), Index);
		Identity->AddUserAccount(Index, User.AccountId, User.AccessToken);
		const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(User.AccountId));
		if (!Account.IsValid())
		{
			return false;
		}
		// As after a login: a usable token for the next hour.
		Account->UserToken.State = EAuthTokenState::Valid;
		Account->UserToken.ExpiresIn = 3600.0;
		Account->UserToken.VerifyTimer = 3600.0;
		User.UserId = Account->UserId;
		Road.Users.push_back(User);
	}
	return true;
}

// The header set of one of our requests as the services send it.
void TakeCommonHeaders()
{
	const TSharedRef<FOnlineHttpRequest> Sample = Road.Service->CreateOnlineHttpRequest();
	Sample->SetHeader(TEXT("User-Agent"), Road.Service->GetUserAgent());
	Road.Service->SetCommonRequestHeaders(Sample);
	for (const FString& Line : Sample->GetAllHeaders())
	{
		Road.CommonHeaders.push_back(Utf8(Line));
	}
}

struct FBatchResult
{
	int32 Completed = 0;
	int32 Succeeded = 0;
	bool bTimedOut = false;
	// What the first failed request ended with.
	std::string FirstFailure;

	void Note(bool bSucceeded, long Code, const std::string& Detail)
	{
		++Completed;
		if (bSucceeded && Code == 200)
		{
			++Succeeded;
		}
		else if (FirstFailure.empty())
		{
			FirstFailure = Detail.empty() ? "status " + std::to_string(Code) : Detail;
		}
	}
};

// Runs the engine and the subsystem until nothing of the batch is left in flight.
void Settle()
{
	for (int32 Frame = 0; Frame < 50 || GetHttpRequestsInFlight() > 0; ++Frame)
	{
		TickEngine();
		Road.Subsystem->Tick(0.0f);
		if (Frame > 100000)
		{
			break;
		}
	}
}

FBatchResult RunOurBatch()
{
	FBatchResult Result;
	FBatchResult* Counts = &Result;
	for (int32 User = 0; User < NumUsers; ++User)
	{
		for (int32 Index = 0; Index < RequestsPerUser; ++Index)
		{
			const TSharedRef<FOnlineHttpRequest> Request = Road.Service->CreateOnlineHttpRequest();
			Request->SetURL(RequestUrl(User, Index));
			Request->SetVerb(TEXT("GET"));
			Request->OnProcessRequestComplete().BindLambda([Counts](FHttpRequestPtr Done, FHttpResponsePtr Response, bool bSucceeded) {
				const long Code = Response.IsValid() ? Response->GetResponseCode() : 0;
				Counts->Note(bSucceeded, Code,
					Response.IsValid() ? std::string() : "no response, request status " + std::to_string(static_cast<int>(Done->GetStatus())));
			});
			FString Error;
			if (!Road.Subsystem->ProcessRequestAsUser(*Road.Service, *Road.Users[static_cast<size_t>(User)].UserId, Request, Error))
			{
				Fail("ProcessRequestAsUser refused a request: " + Utf8(Error));
			}
		}
	}
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(BatchTimeoutSeconds);
	while (Result.Completed < RequestsPerBatch)
	{
		TickEngine();
		Road.Subsystem->Tick(0.0f);
		if (std::chrono::steady_clock::now() > Deadline)
		{
			Result.bTimedOut = true;
			break;
		}
	}
	return Result;
}

struct FRawTransfer
{
	std::string Body;
	std::string Headers;
	curl_slist* RequestHeaders = nullptr;
};

size_t CollectBytes(char* Data, size_t Size, size_t Count, void* Target)
{
	static_cast<std::string*>(Target)->append(Data, Size * Count);
	return Size * Count;
}

// One easy handle per request, as our HTTP thread makes them, at most Window of them in the
// multi handle at a time (0: all at once). With thousands waiting for one of the connections,
// libcurl re-examines every waiting transfer whenever a connection frees up, so a client that
// knows its limit keeps the multi handle small.
FBatchResult RunRawCurlBatch(int32 Window)
{
	FBatchResult Result;
	CURLM* Multi = curl_multi_init();
	curl_multi_setopt(Multi, CURLMOPT_MAX_HOST_CONNECTIONS, Road.MaxConnectionsPerServer);
	if (Window <= 0)
	{
		Window = RequestsPerBatch;
	}
	std::vector<FRawTransfer> Transfers(static_cast<size_t>(RequestsPerBatch));
	int32 Added = 0;
	auto AddNext = [&]() {
		const int32 User = Added / RequestsPerUser;
		const int32 Index = Added % RequestsPerUser;
		FRawTransfer& Transfer = Transfers[static_cast<size_t>(Added)];
		++Added;
		for (const std::string& Line : Road.CommonHeaders)
		{
			Transfer.RequestHeaders = curl_slist_append(Transfer.RequestHeaders, Line.c_str());
		}
		const std::string Authorization = "Authorization: bearer " + Utf8(Road.Users[static_cast<size_t>(User)].AccessToken);
		Transfer.RequestHeaders = curl_slist_append(Transfer.RequestHeaders, Authorization.c_str());
		Transfer.RequestHeaders = curl_slist_append(Transfer.RequestHeaders, "Expect:");
		CURL* Easy = curl_easy_init();
		curl_easy_setopt(Easy, CURLOPT_URL, Utf8(RequestUrl(User, Index)).c_str());
		curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
		curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
		curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
		curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Transfer.RequestHeaders);
		curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &CollectBytes);
		curl_easy_setopt(Easy, CURLOPT_WRITEDATA, &Transfer.Body);
		curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &CollectBytes);
		curl_easy_setopt(Easy, CURLOPT_HEADERDATA, &Transfer.Headers);
		curl_easy_setopt(Easy, CURLOPT_PRIVATE, &Transfer);
		curl_multi_add_handle(Multi, Easy);
	};
	while (Added < RequestsPerBatch && Added < Window)
	{
		AddNext();
	}
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(BatchTimeoutSeconds);
	int Running = 1;
	while (Result.Completed < RequestsPerBatch)
	{
		curl_multi_perform(Multi, &Running);
		int Left = 0;
		while (CURLMsg* Message = curl_multi_info_read(Multi, &Left))
		{
			if (Message->msg != CURLMSG_DONE)
			{
				continue;
			}
			CURL* Easy = Message->easy_handle;
			long Code = 0;
			curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &Code);
			FRawTransfer* Transfer = nullptr;
			curl_easy_getinfo(Easy, CURLINFO_PRIVATE, &Transfer);
			Result.Note(Message->data.result == CURLE_OK, Code,
				Message->data.result == CURLE_OK ? std::string() : curl_easy_strerror(Message->data.result));
			curl_multi_remove_handle(Multi, Easy);
			curl_easy_cleanup(Easy);
			curl_slist_free_all(Transfer->RequestHeaders);
			Transfer->RequestHeaders = nullptr;
			if (Added < RequestsPerBatch)
			{
				AddNext();
			}
		}
		if (std::chrono::steady_clock::now() > Deadline)
		{
			Result.bTimedOut = true;
			break;
		}
		if (Result.Completed < RequestsPerBatch)
		{
			curl_multi_poll(Multi, nullptr, 0, 1000, nullptr);
		}
	}
	curl_multi_cleanup(Multi);
	return Result;
}

bool Check(const FBatchResult& Result, const char* What)
{
	if (Result.bTimedOut || Result.Succeeded != RequestsPerBatch)
	{
		Fail(std::string(What) + ": " + std::to_string(Result.Succeeded) + " of " + std::to_string(RequestsPerBatch) +
			" requests succeeded" + (Result.bTimedOut ? " before the time-out" : "") +
			(Result.FirstFailure.empty() ? "" : "; the first failure: " + Result.FirstFailure));
		return false;
	}
	return true;
}

void BM_OurRoad(benchmark::State& State)
{
	for (auto _ : State)
	{
		if (!Check(RunOurBatch(), "our road"))
		{
			State.SkipWithError("requests failed");
			break;
		}
		State.PauseTiming();
		Settle();
		State.ResumeTiming();
	}
	State.SetItemsProcessed(State.iterations() * RequestsPerBatch);
}

// Two requests per connection in the multi handle: one on the wire, one ready behind it.
int32 RawWindow()
{
	return static_cast<int32>(2 * Road.MaxConnectionsPerServer);
}

void BM_RawCurl(benchmark::State& State)
{
	for (auto _ : State)
	{
		if (!Check(RunRawCurlBatch(RawWindow()), "raw libcurl"))
		{
			State.SkipWithError("requests failed");
			break;
		}
	}
	State.SetItemsProcessed(State.iterations() * RequestsPerBatch);
}

void BM_RawCurlAllAtOnce(benchmark::State& State)
{
	for (auto _ : State)
	{
		if (!Check(RunRawCurlBatch(0), "raw libcurl, all at once"))
		{
			State.SkipWithError("requests failed");
			break;
		}
	}
	State.SetItemsProcessed(State.iterations() * RequestsPerBatch);
}

// Memory that a batch leaves behind once a first batch has warmed everything up.
template <typename BatchType>
void MeasureGrowth(benchmark::State& State, BatchType RunBatch, const std::string& What, Heap::FWindow& OutSecondBatch)
{
	for (auto _ : State)
	{
		if (!Check(RunBatch(), What.c_str()))
		{
			State.SkipWithError("requests failed");
			return;
		}
		Settle();
		Heap::Open(Heap::EScope::AllThreads);
		const bool bOk = Check(RunBatch(), What.c_str());
		Settle();
		OutSecondBatch = Heap::Close();
		if (!bOk)
		{
			State.SkipWithError("requests failed");
			return;
		}
	}
}

Heap::FWindow OurSecondBatch;
Heap::FWindow RawSecondBatch;

void ReportGrowth()
{
	const int64_t Growth = OurSecondBatch.NetBytes;
	AddFigure("memory left by a second batch of 4,000", FormatBytes(static_cast<double>(Growth)),
		FormatBytes(static_cast<double>(RawSecondBatch.NetBytes)), -1.0, "<= " + FormatBytes(GrowthAllowanceBytes),
		Growth <= GrowthAllowanceBytes);
	char PerRequest[64];
	std::snprintf(PerRequest, sizeof(PerRequest), "%.1f", static_cast<double>(OurSecondBatch.Allocations) / RequestsPerBatch);
	char RawPerRequest[64];
	std::snprintf(RawPerRequest, sizeof(RawPerRequest), "%.1f", static_cast<double>(RawSecondBatch.Allocations) / RequestsPerBatch);
	AddInfo("heap blocks per request, all threads (server included)", PerRequest, RawPerRequest);
	AddInfo("peak heap over a batch of 4,000", FormatBytes(static_cast<double>(OurSecondBatch.PeakBytes)),
		FormatBytes(static_cast<double>(RawSecondBatch.PeakBytes)));
}

void BM_OurGrowth(benchmark::State& State)
{
	MeasureGrowth(State, RunOurBatch, "our road (memory)", OurSecondBatch);
}

void BM_RawGrowth(benchmark::State& State)
{
	MeasureGrowth(State, [] { return RunRawCurlBatch(RawWindow()); }, "raw libcurl (memory)", RawSecondBatch);
	ReportGrowth();
}
} // namespace

int main(int Argc, char** Argv)
{
	InitEngine();
	curl_global_init(CURL_GLOBAL_DEFAULT);
	int Result = 0;
	{
		FLoopbackServer Server;
		if (!Server.IsRunning())
		{
			Fail("the loopback server did not start");
		}
		else if (!(Road.Subsystem = StartSubsystem(Server, TEXT("KovoRequestRoadBenchmark"))))
		{
			Fail("the subsystem did not start");
		}
		else if (!(Road.Service = Road.Subsystem->GetKovoGameService()) || !LogInUsers())
		{
			Fail("could not log the users in");
		}
		else
		{
			TakeCommonHeaders();
			Road.MaxConnectionsPerServer = FHttpModule::Get().GetHttpMaxConnectionsPerServer();
			AddInfo("connections per server, both roads", std::to_string(Road.MaxConnectionsPerServer));
			benchmark::RegisterBenchmark("RequestRoad/Ours", BM_OurRoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
			benchmark::RegisterBenchmark("RequestRoad/RawCurl", BM_RawCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
			benchmark::RegisterBenchmark("RequestRoad/RawCurlAllAtOnce", BM_RawCurlAllAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
			benchmark::RegisterBenchmark("RequestRoad/MemoryGrowth/Ours", BM_OurGrowth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
			benchmark::RegisterBenchmark("RequestRoad/MemoryGrowth/RawCurl", BM_RawGrowth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
			AddSpeedComparison("20 users x 200 requests to completion", "RequestRoad/Ours", "RequestRoad/RawCurl", 0.7);
			AddSpeedComparison("the same vs raw libcurl given all 4,000 at once", "RequestRoad/Ours", "RequestRoad/RawCurlAllAtOnce", 0.0);
		}
		Result = RunAndReport(Argc, Argv, "request road");
		Road.Service.Reset();
		StopSubsystem(Road.Subsystem);
	}
	curl_global_cleanup();
	FModuleManager::Get().UnloadModulesAtShutdown();
	return Result;
}
