// A request's response reader: big bodies are read on a worker before the completion, which
// keeps the order in which transfers ended; a cancel during the read drops what it made.
#include "HttpTestSupport.h"

#include "Async/QueuedThreadPool.h"
#include "HttpManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int32 MinBodyBytes = 1024;

// Values a reader is given with its request.
struct FReadContext : IHttpResponseReadContext
{
	explicit FReadContext(int32 InValue) : Value(InValue) {}
	int32 Value = 0;
};

struct FRead : IHttpResponseReadResult
{
	explicit FRead(const IHttpResponse& Response)
		: Bytes(Response.GetContentLength())
		, Thread(std::this_thread::get_id())
	{
		if (const FReadContext* Context = dynamic_cast<const FReadContext*>(Response.GetReadContext().Get()))
		{
			ContextValue = Context->Value;
		}
		++Alive;
		++Made;
	}
	~FRead() override
	{
		bLastGoneOnGameThread = IsInGameThread();
		--Alive;
	}

	int32 Bytes = 0;
	// The context's value as the reader saw it; -1 for none.
	int32 ContextValue = -1;
	std::thread::id Thread;
	static inline std::atomic<int32> Alive{0};
	static inline std::atomic<int32> Made{0};
	static inline std::atomic<bool> bLastGoneOnGameThread{false};
};

// The held reader waits at a gate the test opens; the other reads at once.
struct FGate
{
	std::mutex Mutex;
	std::condition_variable Changed;
	bool bOpen = false;
	bool bEntered = false;
	int32 QuickReads = 0;

	void Reset()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		bOpen = false;
		bEntered = false;
		QuickReads = 0;
	}
	void Open()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		bOpen = true;
		Changed.notify_all();
	}
	template <typename FCondition>
	bool WaitFor(FCondition Condition)
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		return Changed.wait_for(Lock, std::chrono::seconds(30), Condition);
	}
};
FGate Gate;

FHttpResponseReadResultPtr ReadHeld(const IHttpResponse& Response)
{
	std::unique_lock<std::mutex> Lock(Gate.Mutex);
	Gate.bEntered = true;
	Gate.Changed.notify_all();
	Gate.Changed.wait(Lock, [] { return Gate.bOpen; });
	return MakeShared<FRead, ESPMode::ThreadSafe>(Response);
}

FHttpResponseReadResultPtr ReadQuick(const IHttpResponse& Response)
{
	std::lock_guard<std::mutex> Lock(Gate.Mutex);
	++Gate.QuickReads;
	Gate.Changed.notify_all();
	return MakeShared<FRead, ESPMode::ThreadSafe>(Response);
}

class FHttpResponseReaderTest : public ::testing::Test
{
protected:
	void SetUp() override { Gate.Reset(); }
	void TearDown() override
	{
		// A reader still held would outlive the test.
		GThreadPool->SetPaused(false);
		Gate.Open();
		EXPECT_TRUE(KovoTesting::PumpUntil([] { return FRead::Alive == 0; }));
	}

	TSharedRef<IHttpRequest> MakeRequest(const FString& Path, FHttpResponseReader Reader)
	{
		TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Backend.Url(Path));
		if (Reader)
		{
			Request->SetResponseReader(Reader, MinBodyBytes);
		}
		return Request;
	}

	FLoopbackBackend Backend;
	const std::string BigBody = "[" + std::string(4 * MinBodyBytes, ' ') + "]";
};

TEST_F(FHttpResponseReaderTest, BigBodiesAreReadOnAWorkerSmallOnesAreLeftToTheCompletion)
{
	Backend.SetReply("GET", "/big", FLoopbackReply::Json(200, BigBody));
	Backend.SetReply("GET", "/small", FLoopbackReply::Json(200, std::string(MinBodyBytes - 1, ' ')));
	Backend.SetReply("GET", "/edge", FLoopbackReply::Json(200, std::string(MinBodyBytes, ' ')));
	Backend.SetReply("GET", "/missing", FLoopbackReply::Json(404, BigBody));
	struct FCase
	{
		const TCHAR* Path;
		bool bRead;
	};
	for (const FCase& Case : {FCase{TEXT("/big"), true}, FCase{TEXT("/small"), false}, FCase{TEXT("/edge"), true}, FCase{TEXT("/missing"), true}})
	{
		SCOPED_TRACE(FString(Case.Path).ToUtf8());
		TSharedRef<IHttpRequest> Request = MakeRequest(Case.Path, &ReadQuick);
		auto Record = RecordCompletion(*Request);
		ASSERT_TRUE(Request->ProcessRequest());
		ASSERT_TRUE(PumpUntilCompleted(*Record));
		ASSERT_TRUE(Record->Response.IsValid());
		EXPECT_TRUE(Record->bAllOnGameThread);
		const FRead* Read = static_cast<const FRead*>(Record->Response->GetReadResult().Get());
		ASSERT_EQ(Read != nullptr, Case.bRead);
		if (Read)
		{
			EXPECT_NE(Read->Thread, std::this_thread::get_id());
			// The response the reader saw is the one the completion gets, body and all.
			EXPECT_EQ(Read->Bytes, Record->Response->GetContentLength());
			EXPECT_EQ(Record->Response->GetURL(), Backend.Url(Case.Path));
		}
	}
	// A request without a reader reads nothing.
	TSharedRef<IHttpRequest> Plain = MakeRequest(TEXT("/big"), nullptr);
	auto Record = RecordCompletion(*Plain);
	ASSERT_TRUE(Plain->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));
	ASSERT_TRUE(Record->Response.IsValid());
	EXPECT_FALSE(Record->Response->GetReadResult().IsValid());
	EXPECT_EQ(ToStdString(Record->Response->GetContent()), BigBody);
}

TEST_F(FHttpResponseReaderTest, AReaderReadsTheContextGivenWithItAndAReaderSetAgainReplacesIt)
{
	Backend.SetReply("GET", "/big", FLoopbackReply::Json(200, BigBody));
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("/big"), nullptr);
	Request->SetResponseReader(&ReadQuick, MinBodyBytes, MakeShared<const FReadContext, ESPMode::ThreadSafe>(7));
	struct FStep
	{
		const char* Name;
		std::function<void()> Set;
		int32 ContextValue;
	};
	const FStep Steps[] = {
		{"with a context", [] {}, 7},
		{"set again without one", [&Request] { Request->SetResponseReader(&ReadQuick, MinBodyBytes); }, -1},
		{"with another", [&Request] { Request->SetResponseReader(&ReadQuick, MinBodyBytes, MakeShared<const FReadContext, ESPMode::ThreadSafe>(8)); }, 8},
	};
	for (const FStep& Step : Steps)
	{
		SCOPED_TRACE(Step.Name);
		Step.Set();
		auto Record = RecordCompletion(*Request);
		ASSERT_TRUE(Request->ProcessRequest());
		ASSERT_TRUE(PumpUntilCompleted(*Record));
		ASSERT_TRUE(Record->Response.IsValid());
		const FRead* Read = static_cast<const FRead*>(Record->Response->GetReadResult().Get());
		ASSERT_NE(Read, nullptr);
		EXPECT_NE(Read->Thread, std::this_thread::get_id());
		EXPECT_EQ(Read->ContextValue, Step.ContextValue);
	}
}

TEST_F(FHttpResponseReaderTest, ACompletionWaitsForTheReadOfEveryTransferThatEndedBeforeIt)
{
	Backend.SetReply("GET", "/held", FLoopbackReply::Json(200, BigBody));
	Backend.SetReply("GET", "/quick", FLoopbackReply::Json(200, BigBody));
	Backend.SetReply("GET", "/plain", FLoopbackReply::Json(200, "{}"));
	std::vector<FString> Order;
	auto Track = [&Order](TSharedRef<IHttpRequest>& Request, const TCHAR* Name) {
		Request->OnProcessRequestComplete().BindLambda([&Order, Name](FHttpRequestPtr, FHttpResponsePtr, bool) { Order.push_back(Name); });
	};
	TSharedRef<IHttpRequest> Held = MakeRequest(TEXT("/held"), &ReadHeld);
	TSharedRef<IHttpRequest> Quick = MakeRequest(TEXT("/quick"), &ReadQuick);
	Track(Held, TEXT("held"));
	Track(Quick, TEXT("quick"));

	ASSERT_TRUE(Held->ProcessRequest());
	ASSERT_TRUE(Gate.WaitFor([] { return Gate.bEntered; }));
	ASSERT_TRUE(Quick->ProcessRequest());
	ASSERT_TRUE(Gate.WaitFor([] { return Gate.QuickReads == 1; }));
	// Read and ready, the quick one waits behind the held one; so does one without a reader.
	TSharedRef<IHttpRequest> Plain = MakeRequest(TEXT("/plain"), nullptr);
	Track(Plain, TEXT("plain"));
	ASSERT_TRUE(Plain->ProcessRequest());
	ASSERT_TRUE(Backend.WaitForRequestCount(3));
	KovoTesting::PumpFrames(10);
	EXPECT_TRUE(Order.empty());

	Gate.Open();
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { return Order.size() == 3; }));
	EXPECT_EQ(Order, (std::vector<FString>{TEXT("held"), TEXT("quick"), TEXT("plain")}));
	ASSERT_TRUE(Held->GetResponse().IsValid());
	EXPECT_TRUE(Held->GetResponse()->GetReadResult().IsValid());
}

TEST_F(FHttpResponseReaderTest, ACancelDuringTheReadCompletesAsACancelAndDropsTheRead)
{
	Backend.SetReply("GET", "/held", FLoopbackReply::Json(200, BigBody));
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("/held"), &ReadHeld);
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(Gate.WaitFor([] { return Gate.bEntered; }));

	Request->CancelRequest();
	ASSERT_TRUE(PumpUntilCompleted(*Record));
	EXPECT_FALSE(Record->bSucceeded);
	EXPECT_FALSE(Record->Response.IsValid());
	EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);

	const int32 MadeBefore = FRead::Made;
	Gate.Open();
	// The read ends and is let go without a second completion.
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { return FRead::Made == MadeBefore + 1 && FRead::Alive == 0; }));
	KovoTesting::PumpFrames(5);
	EXPECT_EQ(Record->Count, 1);
	EXPECT_FALSE(Request->GetResponse().IsValid());
}
TEST_F(FHttpResponseReaderTest, WaitingForTheReadsTakesBackQueuedOnesAndWaitsForRunningOnes)
{
	Backend.SetReply("GET", "/queued", FLoopbackReply::Json(200, BigBody));
	Backend.SetReply("GET", "/held", FLoopbackReply::Json(200, BigBody));

	// A read the pool has not started is taken back; its completion reads the response itself.
	GThreadPool->SetPaused(true);
	TSharedRef<IHttpRequest> Queued = MakeRequest(TEXT("/queued"), &ReadQuick);
	auto QueuedRecord = RecordCompletion(*Queued);
	ASSERT_TRUE(Queued->ProcessRequest());
	ASSERT_TRUE(KovoTesting::PumpUntil([] { return FHttpManager::GetNumResponsesBeingRead() == 1; }));
	FHttpManager::WaitForResponsesBeingRead();
	EXPECT_EQ(FHttpManager::GetNumResponsesBeingRead(), 0);
	GThreadPool->SetPaused(false);
	ASSERT_TRUE(PumpUntilCompleted(*QueuedRecord));
	ASSERT_TRUE(QueuedRecord->Response.IsValid());
	EXPECT_TRUE(QueuedRecord->bSucceeded);
	EXPECT_FALSE(QueuedRecord->Response->GetReadResult().IsValid());
	EXPECT_EQ(ToStdString(QueuedRecord->Response->GetContent()), BigBody);
	EXPECT_EQ(Gate.QuickReads, 0);

	// A running read is waited for: the waiter returns only after the reader made its result.
	TSharedRef<IHttpRequest> Held = MakeRequest(TEXT("/held"), &ReadHeld);
	auto HeldRecord = RecordCompletion(*Held);
	ASSERT_TRUE(Held->ProcessRequest());
	ASSERT_TRUE(Gate.WaitFor([] { return Gate.bEntered; }));
	const int32 MadeBefore = FRead::Made;
	std::atomic<bool> bReadMadeWhenWaitEnded{false};
	std::thread Waiter([&] {
		FHttpManager::WaitForResponsesBeingRead();
		bReadMadeWhenWaitEnded = FRead::Made == MadeBefore + 1;
	});
	Gate.Open();
	Waiter.join();
	EXPECT_TRUE(bReadMadeWhenWaitEnded);
	ASSERT_TRUE(PumpUntilCompleted(*HeldRecord));
	ASSERT_TRUE(HeldRecord->Response.IsValid());
	EXPECT_TRUE(HeldRecord->Response->GetReadResult().IsValid());
}
TEST_F(FHttpResponseReaderTest, AReadResultLetGoWithItsResponseOnTheGameThreadGoesOnAWorker)
{
	Backend.SetReply("GET", "/big", FLoopbackReply::Json(200, BigBody));
	// Completes a request and lets go of everything that holds its response; true when it came.
	auto CompleteAndLetGo = [this](bool bPauseThePool) {
		TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("/big"), &ReadQuick);
		auto Record = RecordCompletion(*Request);
		if (!Request->ProcessRequest() || !PumpUntilCompleted(*Record) || !Record->Response.IsValid() ||
			!Record->Response->GetReadResult().IsValid())
		{
			return false;
		}
		GThreadPool->SetPaused(bPauseThePool);
		Record->Response.Reset();
		return true;
	};

	ASSERT_TRUE(CompleteAndLetGo(false));
	ASSERT_TRUE(KovoTesting::PumpUntil([] { return FRead::Alive == 0; }));
	EXPECT_FALSE(FRead::bLastGoneOnGameThread);

	// A release the pool has not started is taken back by the wait for reads, and done there.
	ASSERT_TRUE(CompleteAndLetGo(true));
	EXPECT_EQ(FRead::Alive, 1);
	FHttpManager::WaitForResponsesBeingRead();
	EXPECT_EQ(FRead::Alive, 0);
	EXPECT_TRUE(FRead::bLastGoneOnGameThread);
	GThreadPool->SetPaused(false);
}

// A pool that holds each work it is given until the test lets it in, then keeps it queued; it
// runs nothing by itself.
class FGatedPool final : public FQueuedThreadPool
{
public:
	bool Create(uint32, uint32, EThreadPriority, const TCHAR*) override { return false; }
	void Destroy() override {}
	void AddQueuedWork(IQueuedWork* Work) override
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		++Arrived;
		Changed.notify_all();
		Changed.wait(Lock, [this] { return bLetIn; });
		Queue.push_back(Work);
	}
	bool RetractQueuedWork(IQueuedWork* Work) override
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		++RetractsAsked;
		Changed.notify_all();
		const auto Found = std::find(Queue.begin(), Queue.end(), Work);
		if (Found == Queue.end())
		{
			return false;
		}
		Queue.erase(Found);
		return true;
	}
	int32 GetNumThreads() const override { return 1; }
	void SetPaused(bool) override {}

	template <typename FCondition>
	bool WaitFor(FCondition Condition)
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		return Changed.wait_for(Lock, std::chrono::seconds(30), [&] { return Condition(*this); });
	}
	void LetIn()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		bLetIn = true;
		Changed.notify_all();
	}
	// Runs what is still queued, here.
	void RunQueued()
	{
		std::vector<IQueuedWork*> Taken;
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			Taken.swap(Queue);
		}
		for (IQueuedWork* Work : Taken)
		{
			Work->DoThreadedWork();
		}
	}

	std::mutex Mutex;
	std::condition_variable Changed;
	std::vector<IQueuedWork*> Queue;
	int32 Arrived = 0;
	int32 RetractsAsked = 0;
	bool bLetIn = false;
};

// The HTTP thread counts a read before it hands the read to the pool: a wait that looks in
// between finds nothing to take back yet, and must be told when the read is queued.
TEST_F(FHttpResponseReaderTest, AWaitTakesBackAReadQueuedWhileItWaits)
{
	Backend.SetReply("GET", "/late", FLoopbackReply::Json(200, BigBody));
	FGatedPool Pool;
	FQueuedThreadPool* const SavedPool = GThreadPool;
	// Set before the request goes to the HTTP thread, which reads it only after that.
	GThreadPool = &Pool;
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("/late"), &ReadQuick);
	auto Record = RecordCompletion(*Request);
	const bool bStarted = Request->ProcessRequest();
	// The read is counted and on its way into the pool.
	const bool bArrived = bStarted && Pool.WaitFor([](const FGatedPool& P) { return P.Arrived == 1; });

	std::mutex DoneMutex;
	std::condition_variable DoneChanged;
	bool bWaitEnded = false;
	std::thread Waiter([&] {
		FHttpManager::WaitForResponsesBeingRead();
		std::lock_guard<std::mutex> Lock(DoneMutex);
		bWaitEnded = true;
		DoneChanged.notify_all();
	});
	// The wait has looked for the read in the pool and not found it; only then does it arrive.
	const bool bLooked = bArrived && Pool.WaitFor([](const FGatedPool& P) { return P.RetractsAsked >= 1; });
	Pool.LetIn();
	bool bEndedByItself = false;
	{
		std::unique_lock<std::mutex> Lock(DoneMutex);
		bEndedByItself = DoneChanged.wait_for(Lock, std::chrono::seconds(20), [&] { return bWaitEnded; });
	}
	bool bRetracted = false;
	{
		std::lock_guard<std::mutex> Lock(Pool.Mutex);
		bRetracted = Pool.Queue.empty();
	}
	// A wait that missed the read ends once the read has run.
	Pool.RunQueued();
	Waiter.join();
	GThreadPool = SavedPool;

	ASSERT_TRUE(bStarted);
	ASSERT_TRUE(bArrived);
	ASSERT_TRUE(bLooked);
	EXPECT_TRUE(bEndedByItself) << "the wait never heard of the read queued while it waited";
	EXPECT_TRUE(bRetracted);
	ASSERT_TRUE(PumpUntilCompleted(*Record));
	ASSERT_TRUE(Record->Response.IsValid());
	EXPECT_TRUE(Record->bSucceeded);
	EXPECT_EQ(Record->Count, 1);
	if (bEndedByItself)
	{
		// Taken back: the completion read the response itself.
		EXPECT_FALSE(Record->Response->GetReadResult().IsValid());
		EXPECT_EQ(Gate.QuickReads, 0);
	}
	EXPECT_EQ(FHttpManager::GetNumResponsesBeingRead(), 0);
}
} // namespace
