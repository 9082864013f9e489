// Shut-down with requests under way: once Shutdown has returned, nothing the subsystem started
// completes, retries or has its answer read, whoever still holds a service; and Shutdown does
// not wait for a server that holds its answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "Async/QueuedThreadPool.h"
#include "AnswerReadTestFixtures.h"
#include "HttpManager.h"
#include "HttpModule.h"
#include "IdentityKovoRestTestFixtures.h"
#include "Interfaces/OnlineTimeInterface.h"
#include "OnlineFriendsKovo.h"

using namespace IdentityKovoRestTests;
using KovoAnswerReadTests::FScopedReadMode;

namespace
{
constexpr const TCHAR* UserToken = TEXT("ShutdownUserTokenSecret");
const std::string FriendsPath = "/qo/api/public/friends/me";
const std::string TimePath = "/qo/api/3/timestamp";

/** A response reader that the test can hold at a gate while it reads. */
struct FReaderGate
{
	std::mutex Mutex;
	std::condition_variable Changed;
	bool bOpen = true;
	int32 Entered = 0;

	void Reset(bool bInOpen)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		bOpen = bInOpen;
		Entered = 0;
	}
	void Open()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		bOpen = true;
		Changed.notify_all();
	}
	bool WaitForEntered()
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		return Changed.wait_for(Lock, std::chrono::seconds(60), [this] { return Entered > 0; });
	}
	int32 GetEntered()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		return Entered;
	}
};
FReaderGate Gate;

struct FGatedRead : IHttpResponseReadResult
{
	FGatedRead() { ++Alive; }
	~FGatedRead() override { --Alive; }
	static inline std::atomic<int32> Alive{0};
};

FHttpResponseReadResultPtr ReadAtTheGate(const IHttpResponse&)
{
	std::unique_lock<std::mutex> Lock(Gate.Mutex);
	++Gate.Entered;
	Gate.Changed.notify_all();
	Gate.Changed.wait(Lock, [] { return Gate.bOpen; });
	return MakeShared<FGatedRead, ESPMode::ThreadSafe>();
}

class FSubsystemShutdownTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		Gate.Reset(true);
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		LogInUser(0, TEXT("me"), UserToken);
	}

	void TearDown() override
	{
		GThreadPool->SetPaused(false);
		Gate.Open();
		Backend.ReleaseAllHeld();
		EXPECT_TRUE(KovoTesting::PumpUntil([] { return FGatedRead::Alive == 0 && FHttpManager::GetNumResponsesBeingRead() == 0; }));
		FIdentityRestTest::TearDown();
	}

	/** Shuts the subsystem down with nobody else holding its identity; true when Shutdown returned true. */
	bool ShutDown()
	{
		Identity.Reset();
		return Subsystem->Shutdown();
	}

	/** Frames of the engine loop (the subsystem is shut down) until the HTTP module has let go of every request to the backend. */
	bool PumpUntilHttpLetGo()
	{
		return KovoTesting::PumpUntil([this] { return !HttpHoldsRequestsTo(Backend) && FHttpManager::GetNumResponsesBeingRead() == 0; });
	}

	/**
	 * A friends list and a server time whose answers the backend holds, and a request still
	 * queued behind a token refresh, at Shutdown; the subsystem then goes and the answers come.
	 * When bGameKeepsServices, the game still holds the two services meanwhile.
	 */
	void ShutDownWithAnswersHeld(bool bGameKeepsServices)
	{
		Backend.SetReply("GET", FriendsPath, FLoopbackReply::Json(200, R"([{"accountId":"f1","status":"ACCEPTED"}])").Held());
		Backend.SetReply("GET", TimePath, FLoopbackReply::Text(200, "2031-01-01T00:00:00.000Z").Held());
		// An account (not a local user) whose token is being refreshed: its request waits in the queue.
		AddSecret(TEXT("WaitingUserTokenSecret"));
		Identity->AddLoggedInUser(-1, TEXT("waiting"), TEXT("WaitingUserTokenSecret"), EAuthTokenState::Refresh_InProgress);

		FOnlineFriendsKovoPtr Friends = Subsystem->GetKovoFriendsService();
		IOnlineTimePtr Time = Subsystem->GetTimeInterface();
		ASSERT_TRUE(Friends.IsValid() && Time.IsValid());
		TArray<FString> Events;
		auto Record = [&Events](const TCHAR* Name) {
			return FOnReadFriendsListComplete::CreateLambda([&Events, Name](int32, bool bOk, const FString&, const FString& Error)
				{ Events.Add(FString::Printf(TEXT("%s %d %s"), Name, bOk ? 1 : 0, *Error)); });
		};
		Friends->AddOnFriendsChangeDelegate_Handle(0, FOnFriendsChangeDelegate::CreateLambda([&Events](int32) { Events.Add(TEXT("FriendsChange")); }));
		Time->AddOnQueryServerTimeCompleteDelegate_Handle(
			FOnQueryServerTimeCompleteDelegate::CreateLambda([&Events](bool, const FString&, const FString&) { Events.Add(TEXT("Time")); }));
		{
			FScopedReadMode Mode(true);
			ASSERT_TRUE(Friends->ReadFriendsList(0, TEXT("held"), Record(TEXT("Held"))));
		}
		TSharedRef<FOnlineHttpRequest> Queued = GameService().CreateOnlineHttpRequest();
		Queued->SetURL(GameService().GetBaseUrl() + TEXT("/api/queued"));
		Queued->OnProcessRequestComplete().BindLambda([&Events](FHttpRequestPtr, FHttpResponsePtr, bool) { Events.Add(TEXT("Queued")); });
		FString Error;
		ASSERT_TRUE(Subsystem->ProcessRequestAsUser(GameService(), FUniqueNetIdString(TEXT("waiting")), Queued, Error)) << Utf8(Error);
		ASSERT_TRUE(Time->QueryServerTime());
		// Someone else's request: not the subsystem's to end.
		Backend.SetReply("GET", "/other", FLoopbackReply::Json(200, "{}").Held());
		TSharedRef<IHttpRequest> Other = FHttpModule::Get().CreateRequest();
		Other->SetURL(Backend.Url(TEXT("/other")));
		int32 OtherCode = 0;
		Other->OnProcessRequestComplete().BindLambda([&OtherCode](FHttpRequestPtr, FHttpResponsePtr Response, bool)
			{ OtherCode = Response.IsValid() ? Response->GetResponseCode() : -1; });
		ASSERT_TRUE(Other->ProcessRequest());
		ASSERT_TRUE(Pump([this] { return Backend.GetHeldPaths().size() == 3; }));
		ASSERT_EQ(QueuedForUser(TEXT("waiting")), 1);
		const int32 ReadsBefore = FKovoQueryResult::GetNumAnswersReadIntoRecords();

		TWeakPtr<FOnlineFriendsKovo, ESPMode::ThreadSafe> WeakFriends = Friends;
		TWeakPtr<IOnlineTime, ESPMode::ThreadSafe> WeakTime = Time;
		if (!bGameKeepsServices)
		{
			Friends.Reset();
			Time.Reset();
		}
		ASSERT_TRUE(ShutDown());
		EXPECT_EQ(Backend.GetHeldPaths().size(), 3u) << "Shutdown waited for the server";
		EXPECT_EQ(WeakFriends.IsValid(), bGameKeepsServices);
		EXPECT_EQ(WeakTime.IsValid(), bGameKeepsServices);
		Subsystem.Reset();

		Backend.ReleaseAllHeld();
		ASSERT_TRUE(PumpUntilHttpLetGo());
		KovoTesting::PumpFrames(5);
		EXPECT_EQ(Utf8(FString::Join(Events, TEXT(" | "))), "") << "a completion ran after Shutdown";
		EXPECT_EQ(FKovoQueryResult::GetNumAnswersReadIntoRecords(), ReadsBefore) << "an answer was read after Shutdown";
		EXPECT_EQ(OtherCode, 200);
		EXPECT_EQ(Backend.CountRequests("GET", "/qo/api/queued"), 0u) << "the queued request went out";
		EXPECT_EQ(Queued->GetStatus(), EHttpRequestStatus::Failed);
	}

	/**
	 * A request on the user road whose answer is being read at Shutdown (bRunning: the reader is
	 * held at the gate) or waits for a worker (the pool is paused). The subsystem stays after
	 * Shutdown, so nothing it holds may keep the read.
	 */
	void ShutDownDuringRead(bool bRunning)
	{
		Backend.SetReply("GET", "/qo/api/gated", FLoopbackReply::Json(200, R"({"read":"gated"})"));
		Gate.Reset(!bRunning);
		GThreadPool->SetPaused(!bRunning);
		int32 Completions = 0;
		TSharedRef<FOnlineHttpRequest> Request = MakeGatedRequest(Completions);
		FString Error;
		ASSERT_TRUE(Subsystem->ProcessRequestAsUser(GameService(), FUniqueNetIdString(TEXT("me")), Request, Error)) << Utf8(Error);
		if (bRunning)
		{
			ASSERT_TRUE(Pump([] { return Gate.GetEntered() == 1; }));
		}
		else
		{
			ASSERT_TRUE(Pump([] { return FHttpManager::GetNumResponsesBeingRead() == 1; }));
		}

		ASSERT_TRUE(ShutDown());
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
		GThreadPool->SetPaused(false);
		Gate.Open();
		ASSERT_TRUE(KovoTesting::PumpUntil([this] { return FGatedRead::Alive == 0 && !HttpHoldsRequestsTo(Backend) && FHttpManager::GetNumResponsesBeingRead() == 0; }))
			<< "the read is kept";
		KovoTesting::PumpFrames(3);
		EXPECT_EQ(Gate.GetEntered(), bRunning ? 1 : 0);
		EXPECT_EQ(Completions, 0);
		EXPECT_FALSE(Request->GetResponse().IsValid());

		// Nothing starts on the road once it is shut down, nor does a cancel complete.
		int32 LateCompletions = 0;
		TSharedRef<FOnlineHttpRequest> Late = MakeGatedRequest(LateCompletions);
		EXPECT_FALSE(Late->ProcessRequest());
		Late->CancelRequest();
		FOnlineSubsystemKovoTestAccess::HttpRetryManager(*Subsystem)->Update();
		EXPECT_EQ(LateCompletions, 0);
		EXPECT_EQ(Backend.CountRequests("GET", "/qo/api/gated"), 1u);
	}

	TSharedRef<FOnlineHttpRequest> MakeGatedRequest(int32& OutCompletions)
	{
		// The road's own making: the game service is released by Shutdown.
		TSharedRef<FOnlineHttpRequest> Request = Subsystem->CreateRequest(FHttpRetrySystem::FRetryLimitCountSetting(),
			FHttpRetrySystem::FRetryTimeoutRelativeSecondsSetting(), FHttpRetrySystem::FRetryResponseCodes());
		Request->SetURL(Backend.Url(TEXT("/qo/api/gated")));
		Request->SetVerb(TEXT("GET"));
		Request->SetResponseReader(&ReadAtTheGate, 0);
		Request->OnProcessRequestComplete().BindLambda([&OutCompletions](FHttpRequestPtr, FHttpResponsePtr, bool) { ++OutCompletions; });
		return Request;
	}
};
} // namespace

TEST_F(FSubsystemShutdownTest, AnswersHeldAtShutdownNeverCompleteNorAreReadAfterIt)
{
	ShutDownWithAnswersHeld(false);
}

// The services live on with the game, but the subsystem they point back to is gone.
TEST_F(FSubsystemShutdownTest, AnswersHeldAtShutdownNeverReachServicesTheGameStillHolds)
{
	ShutDownWithAnswersHeld(true);
}

// A read under way at Shutdown finishes on its worker and is let go; one still waiting for a
// worker never runs. Neither reaches the completion, and the request reports it failed.
TEST_F(FSubsystemShutdownTest, AReadRunningAtShutdownIsDropped)
{
	ShutDownDuringRead(true);
}

TEST_F(FSubsystemShutdownTest, AReadWaitingForAWorkerAtShutdownNeverRuns)
{
	ShutDownDuringRead(false);
}
