/*
 * Drives the retry manager and its requests against a loopback backend, under a clock that the
 * tests move by hand. A test scripts the backend's replies, wraps a plain HTTP request in a
 * retrying one tied to a manager, starts it, then pumps frames until the completion record is
 * filled. Tests of the waiting itself first pump frames of zero length until the manager reports a
 * failing request, and only then advance the clock, so the time waited is exact. The fixture's
 * ticker updates only its own manager; a test that makes another must update that one itself.
 * Limits count retries, not attempts, so a limit of 2 allows 3 requests.
 */
#include "HttpTestSupport.h"

#include <memory>
#include <vector>

#include "ManualClock.h"

using namespace FHttpRetrySystem;

namespace
{
// The retry manager is driven every frame, as its owner's tick would, under a manual clock.
class FHttpRetryTest : public KovoTesting::FManualClockTest
{
protected:
	void SetUp() override
	{
		// A fixed seed makes the draws from FMath's random stream repeat from run to run.
		FMath::RandInit(1234);
		// The lambda returns true to stay registered, and a delay of 0 runs it on each tick. It
		// holds this, so TearDown has to take it off the ticker before the fixture goes.
		TickHandle = FTicker::GetCoreTicker().AddTicker(TEXT("RetryManagerUpdate"), 0.0f, [this](float) {
			Manager.Update();
			return true;
		});
	}

	void TearDown() override { FTicker::GetCoreTicker().RemoveTicker(TickHandle); }

	// Ties the request to the fixture's Manager. A Limit or Timeout left unset falls back to the
	// manager's default, while a limit of 0 is a set value and means no retry.
	TSharedRef<FRequest> MakeRetryRequest(const FString& Path, FRetryLimitCountSetting Limit, FRetryTimeoutRelativeSecondsSetting Timeout,
		FRetryResponseCodes Codes)
	{
		TSharedRef<FRequest> Request = MakeShared<FRequest>(Manager, FHttpModule::Get().CreateRequest(), Limit, Timeout, Codes);
		Request->SetURL(Backend.Url(Path));
		return Request;
	}

	// Frames without moving the clock, until the backend has seen Count requests (bounded).
	bool PumpUntilRequestCount(size_t Count)
	{
		return KovoTesting::PumpUntil([&] { return Backend.GetRequestCount() >= Count; }, KovoTesting::DefaultPumpTimeoutSeconds, 0.0);
	}

	// Requests of Target waiting for a retry.
	static uint32 CountWaiting(FManager& Target)
	{
		// This is a full Update and not a mere query: a retry that is due gets started by the
		// call, and no longer counts as waiting. Tests can therefore advance the clock and see the
		// effect here without pumping a frame.
		uint32 Failing = 0;
		Target.Update(nullptr, &Failing);
		return Failing;
	}
	uint32 CountWaiting() { return CountWaiting(Manager); }

	// Frames without moving the clock until a request of Target has judged its attempt and
	// waits for the retry (bounded).
	static bool PumpUntilWaiting(FManager& Target)
	{
		// The condition updates Target itself, so this also works for a manager that no ticker
		// drives. With the clock standing still, the back-off cannot run out between two polls.
		return KovoTesting::PumpUntil([&] { return CountWaiting(Target) > 0; }, KovoTesting::DefaultPumpTimeoutSeconds, 0.0);
	}
	bool PumpUntilWaiting() { return PumpUntilWaiting(Manager); }

	// Declared before Manager and so destroyed after it: the server is still there while the
	// manager goes.
	FLoopbackBackend Backend;
	// The defaults for requests that set none of their own: 5 retries and no timeout.
	FManager Manager{FRetryLimitCountSetting(5), FRetryTimeoutRelativeSecondsSetting()};
	FDelegateHandle TickHandle;
};

// One row of the outcome table: what the backend answers, how the request is set up, and what must
// come out.
struct FRetryCase
{
	const char* Name;
	std::vector<FLoopbackReply> Replies; // queued in order; later requests get the last one
	// Unset ({}) takes the manager's 5, which gives up to 6 requests.
	FRetryLimitCountSetting Limit;
	FRetryTimeoutRelativeSecondsSetting Timeout;
	// Response codes that are retried. A dropped connection is retried even when this set is
	// empty.
	FRetryResponseCodes Codes;
	size_t ExpectedRequests;
	// An answer whose code is not in Codes counts as a success, even a 503. A code in the set that
	// is still there when the retries run out counts as a failure, though its response is handed
	// over.
	bool bExpectSucceeded;
	int32 ExpectedCode; // 0: no response
};

TEST_F(FHttpRetryTest, RetryOutcomes)
{
	// Take the row with limit 2: the first attempt gets n=1, the two retries get n=2 and n=3, and
	// the request then fails with that last 500. The 200 queued behind them is never fetched,
	// which shows that the limit stopped the attempts.
	const std::vector<FRetryCase> Cases = {
		{"500 retried, then 200", {FLoopbackReply::Json(500, "{}"), FLoopbackReply::Json(200, "{\"ok\":1}")}, 5, {}, {500}, 2, true, 200},
		{"code not in the set ends it", {FLoopbackReply::Json(503, "{}"), FLoopbackReply::Json(200, "{}")}, 5, {}, {500}, 1, true, 503},
		{"dropped connection retried", {FLoopbackReply::Drop(), FLoopbackReply::Json(200, "{}")}, 5, {}, {}, 2, true, 200},
		{"limit reached keeps the last response", {FLoopbackReply::Json(500, "{\"n\":1}"), FLoopbackReply::Json(500, "{\"n\":2}"), FLoopbackReply::Json(500, "{\"n\":3}"), FLoopbackReply::Json(200, "{}")}, 2, {}, {500}, 3, false, 500},
		{"limit reached on connection failures", {FLoopbackReply::Drop(), FLoopbackReply::Drop(), FLoopbackReply::Drop(), FLoopbackReply::Json(200, "{}")}, 2, {}, {}, 3, false, 0},
		{"no limit set: manager default of 5", {FLoopbackReply::Json(429, "{}"), FLoopbackReply::Json(429, "{}"), FLoopbackReply::Json(429, "{}"), FLoopbackReply::Json(429, "{}"), FLoopbackReply::Json(429, "{}"), FLoopbackReply::Json(429, "{}"), FLoopbackReply::Json(200, "{}")}, {}, {}, {429}, 6, false, 429},
		{"limit 0 never retries", {FLoopbackReply::Json(500, "{}"), FLoopbackReply::Json(200, "{}")}, 0u, {}, {500}, 1, false, 500},
	};

	for (const FRetryCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Rows can leave replies unread, such as that last 200, and these share one path, so they
		// would answer the next row's request. The request count must start again from zero too.
		Backend.ClearScripts();
		Backend.ClearRequests();
		for (const FLoopbackReply& Reply : Case.Replies)
		{
			Backend.QueueReply("GET", "/retry", Reply);
		}
		TSharedRef<FRequest> Request = MakeRetryRequest(TEXT("/retry"), Case.Limit, Case.Timeout, Case.Codes);
		auto Record = RecordCompletion(*Request);

		ASSERT_TRUE(Request->ProcessRequest());
		ASSERT_TRUE(PumpUntilCompleted(*Record));
		// Extra frames after the completion give a second completion or a stray retry the time to
		// show up in the counts below.
		KovoTesting::PumpFrames(20);

		EXPECT_EQ(Record->Count, 1);
		EXPECT_TRUE(Record->bAllOnGameThread);
		// Callers must be handed the retrying request they started, not the plain one it wraps.
		EXPECT_EQ(Record->Request, static_cast<IHttpRequest*>(&Request.Get()));
		EXPECT_EQ(Backend.GetRequestCount(), Case.ExpectedRequests);
		EXPECT_EQ(Request->GetAttemptCount(), Case.ExpectedRequests);
		EXPECT_EQ(Record->bSucceeded, Case.bExpectSucceeded);
		EXPECT_EQ(Record->Response.IsValid() ? Record->Response->GetResponseCode() : 0, Case.ExpectedCode);
		EXPECT_EQ(Request->GetStatus(), Case.bExpectSucceeded ? EHttpRequestStatus::Succeeded : EHttpRequestStatus::Failed);
	}
}

TEST_F(FHttpRetryTest, LimitReachedHandsOverTheLastResponse)
{
	Backend.QueueReply("GET", "/last", FLoopbackReply::Json(500, "{\"n\":1}"));
	Backend.QueueReply("GET", "/last", FLoopbackReply::Json(500, "{\"n\":2}"));
	TSharedRef<FRequest> Request = MakeRetryRequest(TEXT("/last"), 1u, {}, {500});
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));

	ASSERT_TRUE(Record->Response.IsValid());
	// A limit of 1 gives two attempts. Their bodies differ because the code alone, 500 both times,
	// could not tell the last response from the first.
	EXPECT_EQ(Record->Response->GetContentAsString(), TEXT("{\"n\":2}"));
}

TEST_F(FHttpRetryTest, BackoffGrowsAndWaitsOnTheProcessClock)
{
	// One standing reply for all attempts, so the request keeps failing for as long as the test
	// needs.
	Backend.SetReply("GET", "/backoff", FLoopbackReply::Json(500, "{}"));
	TSharedRef<FRequest> Request = MakeRetryRequest(TEXT("/backoff"), 5u, {}, {500});
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());

	// First retry after 1 s +/- 25%, the second after 2 s +/- 25%: just short of the shortest
	// wait nothing starts, just past the longest one the retry is sent.
	const double Waits[][2] = {{0.74, 0.52}, {1.49, 1.02}};
	// The steps add up from the moment the failure was judged. First wait, 0.75 to 1.25 s: 0.74 is
	// just short, 0.74 + 0.52 = 1.26 just past. Second wait, 1.5 to 2.5 s: 1.49 is just short,
	// 1.49 + 1.02 = 2.51 just past.
	for (size_t Retry = 0; Retry < 2; ++Retry)
	{
		SCOPED_TRACE(Retry);
		ASSERT_TRUE(PumpUntilRequestCount(Retry + 1));
		// The clock may move only once the failure has been judged, as the back-off is measured
		// from there.
		ASSERT_TRUE(PumpUntilWaiting());
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Processing);

		Clock.Advance(Waits[Retry][0]);
		KovoTesting::PumpFrames(5, 0.0);
		EXPECT_EQ(CountWaiting(), 1u) << "retried before the shortest back-off";

		Clock.Advance(Waits[Retry][1]);
		EXPECT_EQ(CountWaiting(), 0u) << "not retried after the longest back-off";
		EXPECT_TRUE(PumpUntilRequestCount(Retry + 2));
	}
	// Two of the five retries are used, so no completion is due yet; the cancel ends the request
	// instead of playing out the rest.
	EXPECT_EQ(Record->Count, 0);
	Request->CancelRequest();
	ASSERT_TRUE(PumpUntilCompleted(*Record));
}

TEST_F(FHttpRetryTest, RetryAfterReplacesTheBackoff)
{
	struct FRetryAfterCase
	{
		const char* Name;
		bool bAsDate;
	};
	for (const FRetryAfterCase& Case : {FRetryAfterCase{"seconds", false}, FRetryAfterCase{"HTTP date", true}})
	{
		SCOPED_TRACE(Case.Name);
		Backend.ClearScripts();
		Backend.ClearRequests();
		// An HTTP date carries whole seconds only, so the wait it yields can fall up to a second
		// short of 20. The checks at 15 s and 21 s leave room for that.
		const std::string RetryAfter = Case.bAsDate ? (FDateTime::UtcNow() + FTimespan::FromSeconds(20.0)).ToHttpDate().ToUtf8() : std::string("20");
		Backend.QueueReply("GET", "/busy", FLoopbackReply::Json(503, "{}").WithHeader("Retry-After", RetryAfter));
		Backend.QueueReply("GET", "/busy", FLoopbackReply::Json(200, "{}"));
		TSharedRef<FRequest> Request = MakeRetryRequest(TEXT("/busy"), 3u, {}, {503});
		auto Record = RecordCompletion(*Request);
		ASSERT_TRUE(Request->ProcessRequest());

		ASSERT_TRUE(PumpUntilWaiting());
		// 15 s is far past the longest first back-off of 1.25 s, so a request still waiting here
		// is following the header.
		Clock.Advance(15.0);
		KovoTesting::PumpFrames(5, 0.0);
		EXPECT_EQ(CountWaiting(), 1u);
		EXPECT_EQ(Backend.GetRequestCount(), 1u);

		Clock.Advance(6.0);
		ASSERT_TRUE(PumpUntilCompleted(*Record));
		EXPECT_TRUE(Record->bSucceeded);
		EXPECT_EQ(Backend.GetRequestCount(), 2u);
	}
}

TEST_F(FHttpRetryTest, RetryAfterIsCapped)
{
	Backend.QueueReply("GET", "/capped", FLoopbackReply::Json(503, "{}").WithHeader("Retry-After", "86400"));
	Backend.QueueReply("GET", "/capped", FLoopbackReply::Json(200, "{}"));
	TSharedRef<FRequest> Request = MakeRetryRequest(TEXT("/capped"), 3u, {}, {503});
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilWaiting());
	// The header asks for a whole day, but the wait ends at the cap: still waiting 0.5 s before
	// it, sent 0.01 s after it.
	Clock.Advance(BackoffMaxSeconds - 0.5);
	EXPECT_EQ(CountWaiting(), 1u);
	Clock.Advance(0.51);
	ASSERT_TRUE(PumpUntilCompleted(*Record));
	EXPECT_EQ(Backend.GetRequestCount(), 2u);
}

TEST_F(FHttpRetryTest, RetryTimeoutStopsFurtherAttempts)
{
	Backend.SetReply("GET", "/timeout", FLoopbackReply::Json(500, "{}"));
	// With 100 retries allowed, it is the 3 s timeout that ends the request.
	TSharedRef<FRequest> Request = MakeRetryRequest(TEXT("/timeout"), 100u, 3.0, {500});
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));

	EXPECT_FALSE(Record->bSucceeded);
	ASSERT_TRUE(Record->Response.IsValid());
	EXPECT_EQ(Record->Response->GetResponseCode(), 500);
	// Waits of about 1 s and 2 s fit into 3 s; the 4 s one does not.
	EXPECT_GE(Backend.GetRequestCount(), 2u);
	// A range and not an exact count: with 25% either way on both waits, the second retry falls
	// due between 2.25 and 3.75 s, on either side of the timeout.
	EXPECT_LE(Backend.GetRequestCount(), 4u);
}

TEST_F(FHttpRetryTest, ManagerDefaultTimeoutAppliesWithoutOverride)
{
	// The 0.5 s timeout is shorter than the shortest first back-off, 0.75 s, so the request runs
	// out of time while it waits and its first retry is never sent.
	FManager TimedManager{FRetryLimitCountSetting(100), FRetryTimeoutRelativeSecondsSetting(0.5)};
	FDelegateHandle Handle = FTicker::GetCoreTicker().AddTicker(TEXT("TimedManager"), 0.0f, [&](float) {
		TimedManager.Update();
		return true;
	});
	Backend.SetReply("GET", "/t", FLoopbackReply::Json(500, "{}"));
	TSharedRef<FRequest> Request = MakeShared<FRequest>(TimedManager, FHttpModule::Get().CreateRequest(), FRetryLimitCountSetting(),
		FRetryTimeoutRelativeSecondsSetting(), FRetryResponseCodes{500});
	Request->SetURL(Backend.Url(TEXT("/t")));
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilWaiting(TimedManager));
	Clock.Advance(0.6); // past the timeout, before any back-off ends
	ASSERT_TRUE(PumpUntilCompleted(*Record));
	FTicker::GetCoreTicker().RemoveTicker(Handle);

	EXPECT_FALSE(Record->bSucceeded);
	EXPECT_EQ(Backend.GetRequestCount(), 1u);
}

TEST_F(FHttpRetryTest, ForcedFailureRate)
{
	// Rate 1: every attempt fails as a connection failure and nothing is sent.
	Manager.SetRandomFailureRate(1.0f);
	EXPECT_FLOAT_EQ(Manager.GetRandomFailureRate(), 1.0f);
	// The backend would answer 200, so a failure can only come from the forced rate.
	Backend.SetReply("GET", "/forced", FLoopbackReply::Json(200, "{}"));
	TSharedRef<FRequest> Failing = MakeRetryRequest(TEXT("/forced"), 2u, {}, {});
	auto FailingRecord = RecordCompletion(*Failing);
	ASSERT_TRUE(Failing->ProcessRequest());
	// Even an attempt that fails without being sent does not complete inside ProcessRequest; the
	// completion comes with later frames.
	EXPECT_EQ(FailingRecord->Count, 0);
	ASSERT_TRUE(PumpUntilCompleted(*FailingRecord));
	EXPECT_FALSE(FailingRecord->bSucceeded);
	EXPECT_FALSE(FailingRecord->Response.IsValid());
	// Forced failures use up attempts like real ones: the first plus 2 retries, while the backend
	// sees none of them.
	EXPECT_EQ(Failing->GetAttemptCount(), 3u);
	EXPECT_EQ(Failing->GetStatus(), EHttpRequestStatus::Failed_ConnectionError);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);

	// Rate 0: nothing is forced.
	Manager.SetRandomFailureRate(0.0f);
	TSharedRef<FRequest> Passing = MakeRetryRequest(TEXT("/forced"), 2u, {}, {});
	auto PassingRecord = RecordCompletion(*Passing);
	ASSERT_TRUE(Passing->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*PassingRecord));
	EXPECT_TRUE(PassingRecord->bSucceeded);
	EXPECT_EQ(Passing->GetAttemptCount(), 1u);
	EXPECT_EQ(Backend.GetRequestCount(), 1u);
}

TEST_F(FHttpRetryTest, CancelCompletesOnceWithoutResponse)
{
	// The three states a cancel can find a request in: not started, waiting for an answer, and
	// waiting out a back-off.
	enum class EWhen { BeforeStart, AttemptInFlight, WaitingToRetry };
	struct FCancelCase
	{
		const char* Name;
		EWhen When;
		size_t ExpectedRequests;
	};
	const std::vector<FCancelCase> Cases = {
		{"before start", EWhen::BeforeStart, 0},
		{"attempt in flight", EWhen::AttemptInFlight, 1},
		{"waiting to retry", EWhen::WaitingToRetry, 1},
	};
	for (const FCancelCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.ClearScripts();
		Backend.ClearRequests();
		// The 30 s delay keeps the attempt unanswered while it is cancelled; the 500 sends the
		// request into its back-off.
		Backend.SetReply("GET", "/cancel",
			Case.When == EWhen::AttemptInFlight ? FLoopbackReply::Json(200, "{}").WithDelay(std::chrono::seconds(30)) : FLoopbackReply::Json(500, "{}"));
		TSharedRef<FRequest> Request = MakeRetryRequest(TEXT("/cancel"), 5u, {}, {500});
		auto Record = RecordCompletion(*Request);

		if (Case.When != EWhen::BeforeStart)
		{
			ASSERT_TRUE(Request->ProcessRequest());
			ASSERT_TRUE(Backend.WaitForRequestCount(1));
			if (Case.When == EWhen::WaitingToRetry)
			{
				ASSERT_TRUE(PumpUntilWaiting());
			}
			EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Processing);
		}
		Request->CancelRequest();
		// A repeated cancel must not lead to a second completion.
		Request->CancelRequest();
		// A cancel does not call the completion itself; that follows from a later update.
		EXPECT_EQ(Record->Count, 0);

		ASSERT_TRUE(PumpUntilCompleted(*Record));
		// A minute is well past the first back-off, so a retry that survived the cancel would show
		// up as an extra request.
		Clock.Advance(60.0);
		KovoTesting::PumpFrames(20);
		EXPECT_EQ(Record->Count, 1);
		EXPECT_FALSE(Record->bSucceeded);
		EXPECT_FALSE(Record->Response.IsValid());
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
		EXPECT_EQ(Backend.GetRequestCount(), Case.ExpectedRequests);
	}
}

TEST_F(FHttpRetryTest, ForwardsToThePlainRequestAndRelaysProgress)
{
	// Echoes the body, so the response proves that the content reached the backend through the
	// wrapper.
	Backend.SetHandler("DELETE", "/fwd", [](const FLoopbackRequest& In) { return FLoopbackReply::Text(200, In.Body); });
	// Kept by the test so that it can check that the wrapper's setters reach the plain request.
	TSharedRef<IHttpRequest> Inner = FHttpModule::Get().CreateRequest();
	TSharedRef<FRequest> Request = MakeShared<FRequest>(Manager, Inner, FRetryLimitCountSetting(1), FRetryTimeoutRelativeSecondsSetting(), FRetryResponseCodes());
	Request->SetURL(Backend.Url(TEXT("/fwd")));
	Request->SetVerb(TEXT("DELETE"));
	Request->SetHeader(TEXT("X-Corr"), TEXT("abc"));
	Request->SetContentAsString(TEXT("bye"));
	EXPECT_EQ(Inner->GetURL(), Backend.Url(TEXT("/fwd")));
	EXPECT_EQ(Inner->GetVerb(), TEXT("DELETE"));
	// Set as X-Corr and read as x-corr: header names are matched without regard to case.
	EXPECT_EQ(Request->GetHeader(TEXT("x-corr")), TEXT("abc"));
	EXPECT_EQ(ToStdString(Request->GetContent()), "bye");

	IHttpRequest* ProgressRequest = nullptr;
	int32 Received = 0;
	Request->OnRequestProgress().BindLambda([&](FHttpRequestPtr From, int32, int32 InReceived) {
		ProgressRequest = From.Get();
		Received = InReceived;
	});
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));

	EXPECT_TRUE(Record->bSucceeded);
	EXPECT_EQ(Record->Response->GetContentAsString(), TEXT("bye"));
	EXPECT_EQ(Request->GetResponse(), Record->Response);
	// Progress comes from the plain request but must be reported in the name of the wrapper, as
	// the completion is.
	EXPECT_EQ(ProgressRequest, static_cast<IHttpRequest*>(&Request.Get()));
	// The three bytes of the echoed "bye".
	EXPECT_EQ(Received, 3);
	EXPECT_EQ(Backend.GetRequests().at(0).GetHeader("X-Corr"), "abc");
}

TEST_F(FHttpRetryTest, UpdateCountsFailingRequests)
{
	// No ticker drives this manager, so the Update calls below are the only ones and each set of
	// counts belongs to a known call.
	FManager Counted{FRetryLimitCountSetting(3), FRetryTimeoutRelativeSecondsSetting()};
	Backend.SetReply("GET", "/count", FLoopbackReply::Json(500, "{}"));
	TSharedRef<FRequest> Request = MakeShared<FRequest>(Counted, FHttpModule::Get().CreateRequest(), FRetryLimitCountSetting(),
		FRetryTimeoutRelativeSecondsSetting(), FRetryResponseCodes{500});
	Request->SetURL(Backend.Url(TEXT("/count")));
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());

	uint32 Files = 0, Failing = 0, Failed = 0, Completed = 0;
	bool bGreen = true;
	ASSERT_TRUE(KovoTesting::PumpUntil([&] {
		bGreen = Counted.Update(&Files, &Failing, &Failed, &Completed);
		return Failing == 1;
	}, KovoTesting::DefaultPumpTimeoutSeconds, 0.0));
	// Update returns false while a request is failing and true again once the cancel has ended it.
	EXPECT_FALSE(bGreen);
	EXPECT_EQ(Files, 1u);

	Request->CancelRequest();
	// No frame is pumped after the cancel, so this one call both counts the request as failed and
	// delivers its completion.
	EXPECT_TRUE(Counted.Update(&Files, &Failing, &Failed, &Completed));
	EXPECT_EQ(Failed, 1u);
	EXPECT_EQ(Completed, 0u);
	EXPECT_EQ(Record->Count, 1);
}
// Shut down, or destroyed with requests still held, the manager ends them all without a
// completion or progress, whatever each was doing; nothing more reaches the backend, and a
// request that outlives its manager is never called back (its answer comes afterwards).
TEST_F(FHttpRetryTest, AManagerShutDownOrGoneEndsItsRequestsWithoutCompletions)
{
	for (const bool bShutDown : {true, false})
	{
		SCOPED_TRACE(bShutDown ? "shut down" : "destroyed");
		Backend.ClearScripts();
		Backend.ClearRequests();
		Backend.SetReply("GET", "/held", FLoopbackReply::Json(200, "{}").Held());
		Backend.SetReply("GET", "/retry", FLoopbackReply::Json(500, "{}"));
		// Held by pointer so that the test can destroy the manager while its requests live on.
		auto Ending = std::make_unique<FManager>(FRetryLimitCountSetting(5), FRetryTimeoutRelativeSecondsSetting());
		// Counts completions and progress together, since neither may come once the manager has
		// ended.
		int32 Calls = 0;
		auto Make = [&](const TCHAR* Path, const TSharedRef<IHttpRequest>& Inner) {
			TSharedRef<FRequest> Request = MakeShared<FRequest>(*Ending, Inner, FRetryLimitCountSetting(), FRetryTimeoutRelativeSecondsSetting(), FRetryResponseCodes{500});
			Request->SetURL(Backend.Url(Path));
			Request->OnProcessRequestComplete().BindLambda([&Calls](FHttpRequestPtr, FHttpResponsePtr, bool) { ++Calls; });
			Request->OnRequestProgress().BindLambda([&Calls](FHttpRequestPtr, int32, int32) { ++Calls; });
			return Request;
		};
		// Kept apart from its wrapper: once the manager is gone, the plain request's status is
		// what shows that the held answer has arrived.
		TSharedRef<IHttpRequest> HeldInner = FHttpModule::Get().CreateRequest();
		TSharedRef<FRequest> InFlight = Make(TEXT("/held"), HeldInner);
		TSharedRef<FRequest> Waiting = Make(TEXT("/retry"), FHttpModule::Get().CreateRequest());
		TSharedRef<FRequest> Cancelled = Make(TEXT("/retry"), FHttpModule::Get().CreateRequest());
		ASSERT_TRUE(InFlight->ProcessRequest());
		ASSERT_TRUE(Waiting->ProcessRequest());
		ASSERT_TRUE(Backend.WaitForHeldCount(1));
		ASSERT_TRUE(PumpUntilWaiting(*Ending));
		// This cancel has to come after PumpUntilWaiting, whose updates would already deliver its
		// completion. As it stands, the completion is still owed when the manager ends, and must
		// be dropped. The request was never started, so it adds nothing to the /retry count.
		Cancelled->CancelRequest();
		// Progress of the attempts so far counts for nothing.
		Calls = 0;

		if (bShutDown)
		{
			Ending->Shutdown();
			EXPECT_TRUE(Ending->IsShutDown());
			for (const TSharedRef<FRequest>& Request : {InFlight, Waiting, Cancelled})
			{
				EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
			}
			// A start is refused, and a cancel completes nothing.
			TSharedRef<FRequest> Late = Make(TEXT("/retry"), FHttpModule::Get().CreateRequest());
			EXPECT_FALSE(Late->ProcessRequest());
			Late->CancelRequest();
			EXPECT_EQ(Late->GetStatus(), EHttpRequestStatus::Failed);
			// Far past the back-off, an update of the manager that was shut down must neither send
			// the waiting retry nor deliver an owed completion.
			Clock.Advance(60.0);
			Ending->Update();
		}
		// In the second round this is what ends the requests, with no Shutdown call before it.
		Ending.reset();

		// The answer is let go only now, so it reaches a request whose manager no longer exists.
		Backend.ReleaseAllHeld();
		ASSERT_TRUE(KovoTesting::PumpUntil([&] { return HeldInner->GetStatus() != EHttpRequestStatus::Processing; }));
		Clock.Advance(60.0);
		KovoTesting::PumpFrames(5);
		EXPECT_EQ(Calls, 0);
		// The one request is the first attempt of Waiting; Cancelled never started, and Late was
		// refused.
		EXPECT_EQ(Backend.CountRequests("GET", "/retry"), 1u) << "retried after its manager ended";
		EXPECT_EQ(Backend.CountRequests("GET", "/held"), 1u);
	}
}
} // namespace
