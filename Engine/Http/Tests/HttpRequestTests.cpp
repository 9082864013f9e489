/*
 * Sends real requests through FHttpModule to a loopback server and checks both ends: what the
 * server saw, and what the completion delivered. A test usually scripts a reply, makes a request,
 * attaches a record with RecordCompletion, starts the request and pumps frames until the record
 * counts a completion, because completions run only from the game thread's tick. Delayed or held
 * replies keep connections busy where a test needs requests to overlap or wait. The tests share
 * one module, so those that lower its connection limit put the saved value back once pumping ends,
 * before they assert on the outcome.
 */
#include "HttpTestSupport.h"

#include <set>
#include <vector>

#include "LogCapture.h"

namespace
{
// googletest builds a new fixture for each TEST_F, so the server's scripted replies and its list
// of seen requests do not carry over from one test to the next.
class FHttpRequestTest : public ::testing::Test
{
protected:
	// Returns a request that is set up but not started, so the caller can still add headers, a
	// body or a timeout and attach its completion record before ProcessRequest. Path may hold a
	// query; Backend.Url puts the server's address in front.
	TSharedRef<IHttpRequest> MakeRequest(const FString& Verb, const FString& Path)
	{
		TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetVerb(Verb);
		Request->SetURL(Backend.Url(Path));
		return Request;
	}

	FLoopbackBackend Backend;
};

struct FVerbCase
{
	// Handed to SetVerb as written, in any letter case; the method expected at the server is its
	// upper-case form.
	const TCHAR* Verb;
	// Handed to SetContentAsString even when empty, so the rows without a body set empty content
	// rather than leaving the content untouched.
	std::string Body;
	// Whether the body must reach the server (HEAD and a body-less GET send none).
	bool bBodyOnWire;
};

TEST_F(FHttpRequestTest, VerbsAndBodiesReachTheServer)
{
	// DELETE appears with and without a body because both are allowed. The last row checks that
	// the verb's case is evened out: "post" must reach the server as "POST".
	const std::vector<FVerbCase> Cases = {
		{TEXT("GET"), "", false},
		{TEXT("POST"), "{\"a\":1}", true},
		{TEXT("PUT"), "put-body", true},
		{TEXT("PATCH"), "patch-body", true},
		{TEXT("DELETE"), "{\"unregister\":true}", true},
		{TEXT("DELETE"), "", false},
		{TEXT("HEAD"), "", false},
		{TEXT("post"), "lower-case verb", true},
	};
	// The path "/verb/item" falls under this prefix, so one scripted reply answers every row
	// whatever its method.
	Backend.SetPrefixReply(FLoopbackBackend::AnyMethod, "/verb", FLoopbackReply::Json(200, "{\"ok\":true}"));

	for (const FVerbCase& Case : Cases)
	{
		SCOPED_TRACE(FString(Case.Verb).ToUtf8() + " with body '" + Case.Body + "'");
		// Forgets the previous row's request, so that the size check and Seen[0] below speak of
		// this row alone.
		Backend.ClearRequests();
		TSharedRef<IHttpRequest> Request = MakeRequest(Case.Verb, TEXT("/verb/item?x=1&y=a%20b"));
		Request->SetContentAsString(FString::FromUtf8(Case.Body));
		auto Record = RecordCompletion(*Request);

		ASSERT_TRUE(Request->ProcessRequest());
		ASSERT_TRUE(PumpUntilCompleted(*Record));

		const std::vector<FLoopbackRequest> Seen = Backend.GetRequests();
		// An ASSERT rather than an EXPECT, since Seen[0] must not be read when nothing arrived.
		ASSERT_EQ(Seen.size(), 1u);
		EXPECT_EQ(Seen[0].Method, FString(Case.Verb).ToUpper().ToUtf8());
		EXPECT_EQ(Seen[0].Path, "/verb/item");
		// The query is compared in its escaped form: "a%20b" must arrive neither decoded to "a b"
		// nor escaped again to "a%2520b".
		EXPECT_EQ(Seen[0].Query, "x=1&y=a%20b");
		EXPECT_EQ(Seen[0].Body, Case.bBodyOnWire ? Case.Body : std::string());
		if (Case.bBodyOnWire)
		{
			// The length counts bytes of the UTF-8 body; for {"a":1} the header must read "7".
			EXPECT_EQ(Seen[0].GetHeader("Content-Length"), std::to_string(Case.Body.size()));
		}
		// libcurl can add "Expect: 100-continue" and a form content type to a request with a body
		// by itself. This check and the next hold that neither goes out when the caller did not
		// set it.
		EXPECT_FALSE(Seen[0].HasHeader("Expect"));
		EXPECT_FALSE(Seen[0].HasHeader("Content-Type")) << "a content type nobody set";

		EXPECT_TRUE(Record->bSucceeded);
		ASSERT_TRUE(Record->Response.IsValid());
		EXPECT_EQ(Record->Response->GetResponseCode(), 200);
		// A HEAD response carries no body, so its content must be empty although the same JSON
		// reply is scripted for it.
		EXPECT_EQ(Record->Response->GetContentAsString(), FString(Case.Verb).Equals(TEXT("HEAD"), ESearchCase::IgnoreCase) ? FString() : FString(TEXT("{\"ok\":true}")));
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Succeeded);
	}
}

TEST_F(FHttpRequestTest, HeadersRoundTrip)
{
	// X-Reply is sent twice on purpose: the response must join the two values in order as "first,
	// second" instead of keeping one of them.
	Backend.QueueReply("GET", "/headers",
		FLoopbackReply::Json(201, "{}").WithHeader("X-Reply", "first").WithHeader("X-Reply", "second").WithHeader("Content-Type", "application/json; charset=UTF-8"));

	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), TEXT("/headers"));
	Request->SetHeader(TEXT("X-Custom"), TEXT("one"));
	// The same header in other letter case: it must replace "one", not add a second line.
	Request->SetHeader(TEXT("x-custom"), TEXT("replaced"));
	// The first append finds no X-List and sets it to "a"; the second makes it "a, b".
	Request->AppendToHeader(TEXT("X-List"), TEXT("a"));
	Request->AppendToHeader(TEXT("X-List"), TEXT("b"));
	Request->SetHeader(TEXT("User-Agent"), TEXT("game=Test, engine=Tarnel, build=1"));
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	EXPECT_EQ(Request->GetContentType(), TEXT("application/json"));
	EXPECT_EQ(Request->GetHeader(TEXT("X-CUSTOM")), TEXT("replaced"));
	EXPECT_TRUE(Request->GetAllHeaders().Contains(FString(TEXT("X-List: a, b"))));
	auto Record = RecordCompletion(*Request);

	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));

	// at(0) throws when the server saw no request, which fails the test instead of reading past an
	// empty list.
	const FLoopbackRequest Seen = Backend.GetRequests().at(0);
	EXPECT_EQ(Seen.GetHeader("X-Custom"), "replaced");
	EXPECT_EQ(Seen.GetHeader("X-List"), "a, b");
	EXPECT_EQ(Seen.GetHeader("User-Agent"), "game=Test, engine=Tarnel, build=1");
	EXPECT_EQ(Seen.GetHeader("Content-Type"), "application/json");

	ASSERT_TRUE(Record->Response.IsValid());
	const FHttpResponsePtr Response = Record->Response;
	EXPECT_EQ(Response->GetResponseCode(), 201);
	// Looked up in lower case although the server sent "X-Reply", since names compare without
	// regard to case.
	EXPECT_EQ(Response->GetHeader(TEXT("x-reply")), TEXT("first, second"));
	EXPECT_EQ(Response->GetContentType(), TEXT("application/json; charset=UTF-8"));
	// The two bytes of "{}".
	EXPECT_EQ(Response->GetContentLength(), 2);
	EXPECT_EQ(Response->GetURL(), Backend.Url(TEXT("/headers")));
	EXPECT_TRUE(Response->GetAllHeaders().Contains(FString(TEXT("X-Reply: first, second"))));
	EXPECT_TRUE(Response->GetHeader(TEXT("X-Absent")).IsEmpty());
}

// The header lines are built in one block before the transfer starts: text beyond ASCII and a
// long list arrive as set, and a header with an empty value (which the test server does not
// report) takes none of the others with it.
TEST_F(FHttpRequestTest, EveryHeaderLineArrivesAsSet)
{
	Backend.SetPrefixReply(FLoopbackBackend::AnyMethod, "/lines", FLoopbackReply::Json(200, "{}"));
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("POST"), TEXT("/lines"));
	Request->SetContentAsString(TEXT("{}"));
	// Set ahead of the other headers, so that any of them lost because of the empty value would be
	// missed by the checks below.
	Request->SetHeader(TEXT("X-Empty"), FString());
	// Six characters that take nine bytes in UTF-8: three for "caf", two for the accented letter,
	// one for the space and three for the euro sign. A block sized by characters would cut the
	// value short.
	Request->SetHeader(TEXT("X-Text"), FString::FromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
	// Forty lines of 50 to 52 bytes each, a little over 2000 bytes in all before line ends, so the
	// block has to hold far more than a handful of short headers.
	for (int32 Index = 0; Index < 40; ++Index)
	{
		Request->SetHeader(FString::Printf(TEXT("X-Many-%d"), Index), FString::Printf(TEXT("value-%d-%s"), Index, TEXT("0123456789abcdef0123456789abcdef")));
	}
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));

	const std::vector<FLoopbackRequest> Seen = Backend.GetRequests();
	ASSERT_EQ(Seen.size(), 1u);
	EXPECT_EQ(Seen[0].GetHeader("X-Text"), "caf\xc3\xa9 \xe2\x82\xac");
	for (int32 Index = 0; Index < 40; ++Index)
	{
		EXPECT_EQ(Seen[0].GetHeader("X-Many-" + std::to_string(Index)), "value-" + std::to_string(Index) + "-0123456789abcdef0123456789abcdef");
	}
	EXPECT_FALSE(Seen[0].HasHeader("Content-Type")) << "a content type nobody set";
	EXPECT_FALSE(Seen[0].HasHeader("Expect"));
}

TEST_F(FHttpRequestTest, BinaryAndUtf8BodiesRoundTrip)
{
	// The server returns the body it received, so one transfer tests both directions: the stored
	// request shows the upload, the response shows the download.
	Backend.SetHandler("POST", "/echo", [](const FLoopbackRequest& In) { return FLoopbackReply::Text(200, In.Body, "application/octet-stream"); });

	TArray<uint8> Bytes;
	// Every byte value once, then 0 and 255 again, 258 bytes in all. The zeros at the start and
	// near the end would shorten the body if any step treated it as zero-terminated text.
	for (int32 Value = 0; Value < 256; ++Value)
	{
		Bytes.Add(static_cast<uint8>(Value));
	}
	Bytes.Add(0);
	Bytes.Add(255);

	TSharedRef<IHttpRequest> Binary = MakeRequest(TEXT("POST"), TEXT("/echo"));
	Binary->SetContent(Bytes);
	EXPECT_EQ(Binary->GetContentLength(), Bytes.Num());
	auto BinaryRecord = RecordCompletion(*Binary);
	ASSERT_TRUE(Binary->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*BinaryRecord));
	ASSERT_TRUE(BinaryRecord->Response.IsValid());
	EXPECT_EQ(ToStdString(BinaryRecord->Response->GetContent()), ToStdString(Bytes));
	EXPECT_EQ(Backend.GetRequests().at(0).Body, ToStdString(Bytes));

	// The literal is split after \x9F because the following "e" is a hexadecimal digit and would
	// otherwise be read as part of the escape. The text mixes characters of one, two, three and
	// four UTF-8 bytes.
	const FString Text = FString::FromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x8E\xAE");
	TSharedRef<IHttpRequest> Utf8 = MakeRequest(TEXT("POST"), TEXT("/echo"));
	Utf8->SetContentAsString(Text);
	auto Utf8Record = RecordCompletion(*Utf8);
	ASSERT_TRUE(Utf8->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Utf8Record));
	// Index 1 because the binary request is still first in the server's list; nothing clears it
	// between the two.
	EXPECT_EQ(Backend.GetRequests().at(1).Body, Text.ToUtf8());
	ASSERT_TRUE(Utf8Record->Response.IsValid());
	EXPECT_EQ(Utf8Record->Response->GetContentAsString(), Text);
}

TEST_F(FHttpRequestTest, CompletionRunsLaterOnTheGameThread)
{
	// A refused connection fails at once on the HTTP thread; the completion still waits for a tick.
	const std::vector<FString> Urls = {Backend.Url(TEXT("/ok")), MakeRefusedUrl()};
	// One URL that is answered and one that is refused go through the same checks: the way a
	// transfer ends must not change when, where or how often its completion runs.
	for (const FString& Url : Urls)
	{
		SCOPED_TRACE(Url.ToUtf8());
		TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Url);
		auto Record = RecordCompletion(*Request);
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::NotStarted);

		ASSERT_TRUE(Request->ProcessRequest());
		// No frame has been pumped since the start, so even an attempt that has already failed
		// must not have reported yet.
		EXPECT_EQ(Record->Count, 0);
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Processing);
		// The manager knows the request by its address while it is in flight, and must have
		// dropped it by the time the completion has been seen.
		EXPECT_TRUE(FHttpModule::Get().GetHttpManager().IsValidRequest(&Request.Get()));

		ASSERT_TRUE(PumpUntilCompleted(*Record));
		EXPECT_TRUE(Record->bAllOnGameThread);
		EXPECT_EQ(Record->Request, &Request.Get());
		EXPECT_FALSE(FHttpModule::Get().GetHttpManager().IsValidRequest(&Request.Get()));
		// The extra frames give a second completion the chance to show; without them a count of 1
		// would prove little.
		KovoTesting::PumpFrames(5);
		EXPECT_EQ(Record->Count, 1);
	}
}

TEST_F(FHttpRequestTest, ProcessRequestRefusesNoUrlAndSecondStart)
{
	TSharedRef<IHttpRequest> NoUrl = FHttpModule::Get().CreateRequest();
	auto NoUrlRecord = RecordCompletion(*NoUrl);
	// A new request has no URL. The refused start must leave it untouched: still NotStarted, and
	// its completion never runs, as checked after the frames below.
	EXPECT_FALSE(NoUrl->ProcessRequest());

	// The delay keeps the first attempt in flight while the second start is tried.
	Backend.QueueReply("GET", "/slow", FLoopbackReply::Json(200, "{}").WithDelay(std::chrono::milliseconds(200)));
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), TEXT("/slow"));
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	EXPECT_FALSE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));
	KovoTesting::PumpFrames(5);

	EXPECT_EQ(Record->Count, 1);
	EXPECT_EQ(NoUrlRecord->Count, 0);
	EXPECT_EQ(NoUrl->GetStatus(), EHttpRequestStatus::NotStarted);
	// A single request at the server shows that the refused second start sent nothing.
	EXPECT_EQ(Backend.GetRequestCount(), 1u);
}

// libcurl cannot send a request whose URL and headers pass about a mebibyte; such a request is
// refused at the start with that reason, not failed later as "out of memory".
TEST_F(FHttpRequestTest, ARequestTooLargeToSendIsRefusedWithItsSize)
{
	// The refusal is visible to the caller only as false, so its reason is checked in the log.
	KovoTesting::FLogCapture Log;
	struct FCase
	{
		const char* Name;
		// Length of the filler after "/long/"; the server address and that prefix come on top.
		size_t PathBytes;
		// Length of the X-Big value; 0 sets no such header.
		size_t HeaderBytes;
		bool bSent;
	};
	// The limit is 1000000 bytes. The first URL, at about 900000, stays below it; the second, at
	// 1048576, passes it alone. In the last row URL and header fit singly, but 600000 + 600000 =
	// 1200000 does not, so the two must be counted together.
	const FCase Cases[] = {
		{"a long URL that fits", 900 * 1000, 0, true},
		{"a URL of a mebibyte", 1024 * 1024, 0, false},
		{"headers that do not fit beside the URL", 600 * 1000, 600 * 1000, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.ClearRequests();
		Log.Clear();
		TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), FString(TEXT("/long/")) + FString::FromUtf8(std::string(Case.PathBytes, 'i')));
		if (Case.HeaderBytes > 0)
		{
			Request->SetHeader(TEXT("X-Big"), FString::FromUtf8(std::string(Case.HeaderBytes, 'h')));
		}
		auto Record = RecordCompletion(*Request);
		EXPECT_EQ(Request->ProcessRequest(), Case.bSent);
		if (Case.bSent)
		{
			// The server may refuse so long a URI itself; what matters is that it was sent.
			ASSERT_TRUE(PumpUntilCompleted(*Record));
			EXPECT_TRUE(Record->bSucceeded);
			// 27 is libcurl's out-of-memory code, the error a request over its own limit would end
			// with.
			EXPECT_FALSE(Log.HasLine(TEXT("curl 27")));
			continue;
		}
		KovoTesting::PumpFrames(5);
		// A refused start is no attempt: the completion does not run, the status stays NotStarted
		// and nothing reaches the server.
		EXPECT_EQ(Record->Count, 0);
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::NotStarted);
		EXPECT_EQ(Log.CountLines(TEXT("ProcessRequest refused: GET http://127.0.0.1"), ELogVerbosity::Warning), 1) << Log.GetText().ToUtf8();
		EXPECT_TRUE(Log.HasLine(TEXT("more than the 1000000 bytes a request can carry")));
		EXPECT_EQ(Backend.GetRequestCount(), 0u);
	}
}

TEST_F(FHttpRequestTest, FinishedRequestCanStartAgain)
{
	// Queued replies are used up in order, so the code 202 further down can only come from the
	// second attempt.
	Backend.QueueReply("GET", "/again", FLoopbackReply::Json(200, "{\"n\":1}"));
	Backend.QueueReply("GET", "/again", FLoopbackReply::Json(202, "{\"n\":2}"));
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), TEXT("/again"));
	auto Record = RecordCompletion(*Request);

	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));
	ASSERT_TRUE(Request->ProcessRequest());
	EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Processing);
	// The restart must drop the first attempt's response at once, so that a caller cannot take it
	// for the new one.
	EXPECT_FALSE(Request->GetResponse().IsValid());
	// The record already counts the first completion, so the wait is for a count of 2.
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { return Record->Count == 2; }));

	EXPECT_EQ(Record->Response->GetResponseCode(), 202);
	EXPECT_EQ(Backend.GetRequestCount(), 2u);
}

TEST_F(FHttpRequestTest, CancelBeforeStartCompletesOnceLaterWithoutResponse)
{
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), TEXT("/never"));
	auto Record = RecordCompletion(*Request);

	// Cancelling a request that was never started still owes its completion, and a second cancel
	// must not add another one.
	Request->CancelRequest();
	Request->CancelRequest();
	EXPECT_EQ(Record->Count, 0);
	EXPECT_FALSE(Request->ProcessRequest()); // its cancel has not completed yet

	ASSERT_TRUE(PumpUntilCompleted(*Record));
	KovoTesting::PumpFrames(5);
	EXPECT_EQ(Record->Count, 1);
	EXPECT_FALSE(Record->bSucceeded);
	EXPECT_FALSE(Record->Response.IsValid());
	EXPECT_TRUE(Record->bAllOnGameThread);
	EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);

	// Once completed, a cancel does nothing.
	Request->CancelRequest();
	// The count must stay at 1 through these frames: the third cancel comes after the completion
	// has run.
	KovoTesting::PumpFrames(5);
	EXPECT_EQ(Record->Count, 1);
}

TEST_F(FHttpRequestTest, CancelInFlightCompletesOnceLaterWithoutResponse)
{
	Backend.QueueReply("GET", "/hang", FLoopbackReply::Json(200, "{}").WithDelay(std::chrono::seconds(30)));
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), TEXT("/hang"));
	auto Record = RecordCompletion(*Request);

	ASSERT_TRUE(Request->ProcessRequest());
	// Waits until the server has the request, so that the cancel meets a transfer under way and
	// not one still to be sent. The 30 second delay keeps the reply from coming first.
	ASSERT_TRUE(Backend.WaitForRequestCount(1));
	Request->CancelRequest();
	// CancelRequest must not run the completion from inside itself; it is left to a later tick.
	EXPECT_EQ(Record->Count, 0);

	ASSERT_TRUE(PumpUntilCompleted(*Record));
	KovoTesting::PumpFrames(5);
	EXPECT_EQ(Record->Count, 1);
	EXPECT_FALSE(Record->bSucceeded);
	EXPECT_FALSE(Record->Response.IsValid());
	EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
	EXPECT_FALSE(Request->GetResponse().IsValid());
}

TEST_F(FHttpRequestTest, CancelAfterTheTransferEndedButBeforeItsTickReportsTheCancel)
{
	// No reply is scripted for this path, because the answer does not matter: the caller must not
	// see it.
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), TEXT("/quick"));
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(Backend.WaitForRequestCount(1));
	// The reply is most likely back on the HTTP thread by now; no tick has delivered it.
	Request->CancelRequest();

	ASSERT_TRUE(PumpUntilCompleted(*Record));
	KovoTesting::PumpFrames(5);
	EXPECT_EQ(Record->Count, 1);
	// The cancel wins over a response that arrived but was not delivered. The result is the same
	// whether or not the transfer had ended by then, so the test does not depend on that timing.
	EXPECT_FALSE(Record->bSucceeded);
	EXPECT_FALSE(Record->Response.IsValid());
}

struct FFailureCase
{
	const char* Name;
	bool bRefused; // else the server drops the connection
	// Tells the two failures apart: ConnectionError when the server was never reached, Failed when
	// the connection broke after it was made.
	EHttpRequestStatus::Type ExpectedStatus;
};

TEST_F(FHttpRequestTest, TransportFailuresCompleteWithoutResponse)
{
	const std::vector<FFailureCase> Cases = {
		{"refused", true, EHttpRequestStatus::Failed_ConnectionError},
		{"dropped", false, EHttpRequestStatus::Failed},
	};
	Backend.SetReply("GET", "/drop", FLoopbackReply::Drop());
	for (const FFailureCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Case.bRefused ? MakeRefusedUrl() : Backend.Url(TEXT("/drop")));
		auto Record = RecordCompletion(*Request);
		ASSERT_TRUE(Request->ProcessRequest());
		ASSERT_TRUE(PumpUntilCompleted(*Record));
		EXPECT_FALSE(Record->bSucceeded);
		EXPECT_FALSE(Record->Response.IsValid());
		EXPECT_EQ(Request->GetStatus(), Case.ExpectedStatus);
	}
}

TEST_F(FHttpRequestTest, ErrorStatusStillCountsAsAResponse)
{
	Backend.QueueReply("GET", "/err", FLoopbackReply::Text(503, "<html>down</html>", "text/html"));
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), TEXT("/err"));
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));

	// bSucceeded says that a response arrived, not that the server was content: 503 sets it, while
	// IsOk, which takes 200 to 206, is false.
	EXPECT_TRUE(Record->bSucceeded);
	ASSERT_TRUE(Record->Response.IsValid());
	EXPECT_EQ(Record->Response->GetResponseCode(), 503);
	EXPECT_FALSE(EHttpResponseCodes::IsOk(Record->Response->GetResponseCode()));
	EXPECT_EQ(Record->Response->GetContentAsString(), TEXT("<html>down</html>"));
	EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Succeeded);
}

TEST_F(FHttpRequestTest, TotalTimeoutEndsASlowTransfer)
{
	Backend.QueueReply("GET", "/slow", FLoopbackReply::Json(200, "{}").WithDelay(std::chrono::seconds(30)));
	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), TEXT("/slow"));
	// Far below the reply's 30 second delay, so only the timeout can end this transfer.
	Request->SetTimeout(0.3f);
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));

	EXPECT_FALSE(Record->bSucceeded);
	EXPECT_FALSE(Record->Response.IsValid());
	// The server was reached and merely slow, so the status is Failed and not
	// Failed_ConnectionError.
	EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
}

TEST_F(FHttpRequestTest, HundredConcurrentRequestsCompleteOnceEach)
{
	constexpr int32 RequestCount = 100;
	// Each reply repeats the path of its own request, so a response handed to the wrong request
	// shows: number 37 must read "/many/37".
	Backend.SetPrefixHandler("GET", "/many/", [](const FLoopbackRequest& In) { return FLoopbackReply::Text(200, In.Path); });

	std::vector<TSharedRef<IHttpRequest>> Requests;
	std::vector<std::shared_ptr<FCompletionRecord>> Records;
	for (int32 Index = 0; Index < RequestCount; ++Index)
	{
		Requests.push_back(MakeRequest(TEXT("GET"), FString::Printf(TEXT("/many/%d"), Index)));
		Records.push_back(RecordCompletion(*Requests.back()));
		ASSERT_TRUE(Requests.back()->ProcessRequest());
	}
	ASSERT_TRUE(PumpUntilAllCompleted(Records));
	KovoTesting::PumpFrames(5);

	for (int32 Index = 0; Index < RequestCount; ++Index)
	{
		SCOPED_TRACE(Index);
		EXPECT_EQ(Records[Index]->Count, 1);
		EXPECT_TRUE(Records[Index]->bSucceeded);
		ASSERT_TRUE(Records[Index]->Response.IsValid());
		EXPECT_EQ(Records[Index]->Response->GetContentAsString(), FString::Printf(TEXT("/many/%d"), Index));
	}
	EXPECT_EQ(Backend.GetRequestCount(), static_cast<size_t>(RequestCount));
	// Once all have completed, the manager must hold none of them any more.
	EXPECT_EQ(FHttpModule::Get().GetHttpManager().GetNumRequests(), 0);
}

TEST_F(FHttpRequestTest, RequestsBeyondTheConnectionLimitWaitInOrderAndCanBeCancelled)
{
	// One connection: the HTTP thread holds back all but a couple of the requests.
	FHttpModule& Module = FHttpModule::Get();
	const int32 SavedLimit = Module.GetHttpMaxConnectionsPerServer();
	Module.SetHttpMaxConnectionsPerServer(1);
	// The delay keeps the requests ahead busy long enough for the last ones to be still waiting
	// when one of them is cancelled.
	Backend.SetPrefixReply("GET", "/queued/", FLoopbackReply::Text(200, "ok").WithDelay(std::chrono::milliseconds(50)));

	constexpr int32 RequestCount = 6;
	constexpr int32 Cancelled = 4;
	std::vector<TSharedRef<IHttpRequest>> Requests;
	std::vector<std::shared_ptr<FCompletionRecord>> Records;
	for (int32 Index = 0; Index < RequestCount; ++Index)
	{
		Requests.push_back(MakeRequest(TEXT("GET"), FString::Printf(TEXT("/queued/%d"), Index)));
		Records.push_back(RecordCompletion(*Requests.back()));
		ASSERT_TRUE(Requests.back()->ProcessRequest());
	}
	// Still waiting behind the first ones when it is cancelled.
	Requests[Cancelled]->CancelRequest();
	const bool bAllDone = PumpUntilAllCompleted(Records);
	// Restored before the ASSERT, which returns from the test when it fails and would leave the
	// limit at 1 for the tests that follow.
	Module.SetHttpMaxConnectionsPerServer(SavedLimit);
	ASSERT_TRUE(bAllDone);

	std::vector<std::string> Paths;
	for (const FLoopbackRequest& Seen : Backend.GetRequests())
	{
		Paths.push_back(Seen.Path);
	}
	// With a single connection the order of arrival is the order of sending. Number 4 is missing
	// because it was cancelled before its turn, and 5 keeps its place behind 3.
	EXPECT_EQ(Paths, (std::vector<std::string>{"/queued/0", "/queued/1", "/queued/2", "/queued/3", "/queued/5"}));
	for (int32 Index = 0; Index < RequestCount; ++Index)
	{
		SCOPED_TRACE(Index);
		EXPECT_EQ(Records[Index]->Count, 1);
		EXPECT_EQ(Records[Index]->bSucceeded, Index != Cancelled);
		EXPECT_EQ(Records[Index]->Response.IsValid(), Index != Cancelled);
	}
}

TEST_F(FHttpRequestTest, AWaitForAConnectionCountsAgainstTheTotalTimeout)
{
	FHttpModule& Module = FHttpModule::Get();
	const int32 SavedLimit = Module.GetHttpMaxConnectionsPerServer();
	Module.SetHttpMaxConnectionsPerServer(1);
	Backend.SetReply("GET", "/slow", FLoopbackReply::Text(200, "ok").WithDelay(std::chrono::milliseconds(300)));
	Backend.SetReply("GET", "/fast", FLoopbackReply::Text(200, "ok"));
	Backend.SetReply("GET", "/medium", FLoopbackReply::Text(200, "ok").WithDelay(std::chrono::milliseconds(100)));

	// The slow request holds the one connection for 0.3 s, the fast one is next; the last, which
	// may take 0.2 s in all, would be answered in time once sent, but it has waited too long.
	std::vector<TSharedRef<IHttpRequest>> Requests = {MakeRequest(TEXT("GET"), TEXT("/slow")),
		MakeRequest(TEXT("GET"), TEXT("/fast")), MakeRequest(TEXT("GET"), TEXT("/medium"))};
	// Once sent, the request needs only about 0.1 s, but the connection is taken for 0.3 s. Its
	// clock runs from the start, so 0.2 s are over before its turn comes.
	Requests[2]->SetTimeout(0.2f);
	std::vector<std::shared_ptr<FCompletionRecord>> Records;
	for (const TSharedRef<IHttpRequest>& Request : Requests)
	{
		Records.push_back(RecordCompletion(*Request));
		ASSERT_TRUE(Request->ProcessRequest());
	}
	const bool bAllDone = KovoTesting::PumpUntil([&] { return Records[1]->Count > 0 && Records[2]->Count > 0; }, 30.0);
	Module.SetHttpMaxConnectionsPerServer(SavedLimit);
	ASSERT_TRUE(bAllDone);

	EXPECT_TRUE(Records[1]->bSucceeded);
	EXPECT_FALSE(Records[2]->bSucceeded);
	EXPECT_FALSE(Records[2]->Response.IsValid());
	// It must end without being sent at all, not be sent late and then dropped.
	EXPECT_EQ(Backend.CountRequests("GET", "/medium"), 0u);
}

// A request held back for a connection times out on its own clock even while every request
// ahead of it hangs, and the others neither fail nor lose their turn.
TEST_F(FHttpRequestTest, ARequestWaitingBehindHungOnesTimesOutWhileTheyHang)
{
	FHttpModule& Module = FHttpModule::Get();
	const int32 SavedLimit = Module.GetHttpMaxConnectionsPerServer();
	Module.SetHttpMaxConnectionsPerServer(1);
	// A held reply is kept back until the test releases it, so the connection hangs for as long as
	// needed without depending on a delay.
	Backend.SetPrefixReply("GET", "/held/", FLoopbackReply::Text(200, "late").Held());
	Backend.SetPrefixReply("GET", "/waiting/", FLoopbackReply::Text(200, "ok"));
	KovoTesting::FLogCapture Log;

	struct FCase
	{
		const TCHAR* Path;
		float Timeout; // 0: the module's default
		bool bTimesOut;
	};
	// The first hangs on the one connection; the rest wait for it, one of them behind a request
	// that waits longer than itself.
	const std::vector<FCase> Cases = {
		{TEXT("/held/first"), 0.0f, false},
		{TEXT("/waiting/second"), 0.3f, true},
		{TEXT("/waiting/third"), 0.0f, false},
		{TEXT("/waiting/fourth"), 0.3f, true},
		{TEXT("/waiting/fifth"), 0.0f, false},
	};
	std::vector<TSharedRef<IHttpRequest>> Requests;
	std::vector<std::shared_ptr<FCompletionRecord>> Records;
	for (const FCase& Case : Cases)
	{
		Requests.push_back(MakeRequest(TEXT("GET"), Case.Path));
		if (Case.Timeout > 0.0f)
		{
			Requests.back()->SetTimeout(Case.Timeout);
		}
		Records.push_back(RecordCompletion(*Requests.back()));
		ASSERT_TRUE(Requests.back()->ProcessRequest());
	}
	// True once each row that should time out has completed; the other rows are not looked at,
	// since they cannot finish while the first is held.
	auto TimedOutDone = [&] {
		for (size_t Index = 0; Index < Cases.size(); ++Index)
		{
			if (Cases[Index].bTimesOut && Records[Index]->Count == 0)
			{
				return false;
			}
		}
		return true;
	};
	const bool bTimedOut = KovoTesting::PumpUntil(TimedOutDone, 30.0);
	// Checked before the release: the first request still hangs, so the timeouts above ended on
	// their own and not because the connection became free.
	const bool bStillHeld = Backend.WaitForHeldCount(1);
	Backend.ReleaseAllHeld();
	const bool bAllDone = PumpUntilAllCompleted(Records);
	KovoTesting::PumpFrames(3);
	// The results are kept in flags and asserted only from here on, so that a failure leaves
	// neither a held reply nor the lowered limit behind.
	Module.SetHttpMaxConnectionsPerServer(SavedLimit);
	ASSERT_TRUE(bTimedOut);
	ASSERT_TRUE(bStillHeld);
	ASSERT_TRUE(bAllDone);

	for (size_t Index = 0; Index < Cases.size(); ++Index)
	{
		SCOPED_TRACE(FString(Cases[Index].Path).ToUtf8());
		EXPECT_EQ(Records[Index]->Count, 1);
		EXPECT_TRUE(Records[Index]->bAllOnGameThread);
		EXPECT_EQ(Records[Index]->bSucceeded, !Cases[Index].bTimesOut);
		EXPECT_EQ(Records[Index]->Response.IsValid(), !Cases[Index].bTimesOut);
		// The rows that timed out were never sent; each of the others was sent exactly once.
		EXPECT_EQ(Backend.CountRequests("GET", FString(Cases[Index].Path).ToUtf8()), Cases[Index].bTimesOut ? 0u : 1u);
	}
	EXPECT_EQ(Log.CountLines(TEXT("failed: timed out while waiting for a connection")), 2);
	std::vector<std::string> Paths;
	for (const FLoopbackRequest& Seen : Backend.GetRequests())
	{
		Paths.push_back(Seen.Path);
	}
	EXPECT_EQ(Paths, (std::vector<std::string>{"/held/first", "/waiting/third", "/waiting/fifth"}));
}

// Urgent requests get through while every connection of the server hangs, and those that wait
// for a connection go ahead of the others.
TEST_F(FHttpRequestTest, UrgentRequestsHaveConnectionsOfTheirOwnAndGoFirst)
{
	FHttpModule& Module = FHttpModule::Get();
	const int32 SavedLimit = Module.GetHttpMaxConnectionsPerServer();
	Module.SetHttpMaxConnectionsPerServer(1);
	Backend.SetPrefixReply("GET", "/held/", FLoopbackReply::Text(200, "late").Held());
	Backend.SetPrefixReply("GET", "/now/", FLoopbackReply::Text(200, "ok"));

	std::vector<TSharedRef<IHttpRequest>> Requests;
	std::vector<std::shared_ptr<FCompletionRecord>> Records;
	// Sets the urgency before the start because it applies from the next start. It returns the
	// result of ProcessRequest so that the ASSERT stands in the test itself, where it can end it.
	auto Start = [&](const TCHAR* Path, bool bUrgent) {
		Requests.push_back(MakeRequest(TEXT("GET"), Path));
		Requests.back()->SetUrgent(bUrgent);
		Records.push_back(RecordCompletion(*Requests.back()));
		return Requests.back()->ProcessRequest();
	};
	// The one connection hangs and a request waits for it; two urgent ones take the connections
	// beside the limit and hang too; a third waits.
	ASSERT_TRUE(Start(TEXT("/held/plain"), false));
	// The plain request must hold the only regular connection before the others start, or the next
	// one could take it.
	ASSERT_TRUE(Backend.WaitForHeldCount(1));
	ASSERT_TRUE(Start(TEXT("/now/plain"), false));
	ASSERT_TRUE(Start(TEXT("/held/urgent-1"), true));
	ASSERT_TRUE(Start(TEXT("/held/urgent-2"), true));
	// Three held replies: the plain one and two urgent ones beside the limit of 1.
	const bool bUrgentHeld = Backend.WaitForHeldCount(3);
	ASSERT_TRUE(Start(TEXT("/held/urgent-3"), true));
	// Gives the third urgent request and the waiting plain one time to be sent if nothing held
	// them back; the count taken next must still be 3.
	KovoTesting::PumpFrames(3);
	const size_t SentWhileFull = Backend.GetRequestCount();

	// The plain connection frees: the urgent request that waits takes it, the plain one still
	// waits.
	const bool bReleased = Backend.ReleaseHeld("/held/plain");
	// The release leaves two held, so a count of 3 means that urgent-3 took the freed connection.
	const bool bUrgentSent = Backend.WaitForHeldCount(3);
	KovoTesting::PumpFrames(3);
	const bool bPlainStillWaits = Records[1]->Count == 0 && Backend.CountRequests("GET", "/now/plain") == 0;
	Backend.ReleaseAllHeld();
	const bool bAllDone = PumpUntilAllCompleted(Records);
	Module.SetHttpMaxConnectionsPerServer(SavedLimit);
	ASSERT_TRUE(bUrgentHeld);
	EXPECT_EQ(SentWhileFull, 3u);
	ASSERT_TRUE(bReleased);
	ASSERT_TRUE(bUrgentSent);
	EXPECT_TRUE(bPlainStillWaits);
	ASSERT_TRUE(bAllDone);
	for (size_t Index = 0; Index < Records.size(); ++Index)
	{
		SCOPED_TRACE(Index);
		EXPECT_EQ(Records[Index]->Count, 1);
		EXPECT_TRUE(Records[Index]->bSucceeded);
	}
	// The plain request was started second and must still arrive last, behind the urgent one that
	// was started after it.
	EXPECT_EQ(Backend.GetRequests().back().Path, "/now/plain");
}

// One request after another goes through the same reused transfer machinery: nothing of the
// last request (verb, body, headers, no-body mode) may leak into the next.
TEST_F(FHttpRequestTest, ARequestCarriesNothingOfTheOneBeforeIt)
{
	struct FStep
	{
		const TCHAR* Verb;
		std::string Body;
		const TCHAR* Header; // sent as "X-Step: <Verb>" when set
	};
	// The order is the test: each GET follows a step whose settings could stick. After HEAD its
	// reply body must arrive again; after PUT neither body nor content type may go out. The
	// closing DELETE must be sent without a body too.
	const std::vector<FStep> Steps = {
		{TEXT("HEAD"), "", TEXT("X-Step")},
		{TEXT("GET"), "", nullptr},
		{TEXT("PUT"), "put-body", TEXT("Content-Type")},
		{TEXT("GET"), "", nullptr},
		{TEXT("DELETE"), "", nullptr},
	};
	Backend.SetPrefixReply(FLoopbackBackend::AnyMethod, "/step", FLoopbackReply::Json(200, "{\"ok\":true}"));
	for (const FStep& Step : Steps)
	{
		SCOPED_TRACE(FString(Step.Verb).ToUtf8());
		Backend.ClearRequests();
		TSharedRef<IHttpRequest> Request = MakeRequest(Step.Verb, TEXT("/step"));
		// Content is set only where there is some, so the other steps start from a request whose
		// content was never touched.
		if (!Step.Body.empty())
		{
			Request->SetContentAsString(FString::FromUtf8(Step.Body));
		}
		if (Step.Header)
		{
			Request->SetHeader(Step.Header, TEXT("text/plain"));
		}
		auto Record = RecordCompletion(*Request);
		ASSERT_TRUE(Request->ProcessRequest());
		ASSERT_TRUE(PumpUntilCompleted(*Record));

		const std::vector<FLoopbackRequest> Seen = Backend.GetRequests();
		ASSERT_EQ(Seen.size(), 1u);
		EXPECT_EQ(Seen[0].Method, FString(Step.Verb).ToUtf8());
		EXPECT_EQ(Seen[0].Body, Step.Body);
		EXPECT_EQ(Seen[0].HasHeader("X-Step"), Step.Header && FString(Step.Header) == TEXT("X-Step"));
		EXPECT_EQ(Seen[0].HasHeader("Content-Type"), Step.Header && FString(Step.Header) == TEXT("Content-Type"));
		// A Content-Length on a step without a body would be left over from the PUT.
		EXPECT_EQ(Seen[0].HasHeader("Content-Length"), !Step.Body.empty());
		ASSERT_TRUE(Record->Response.IsValid());
		EXPECT_EQ(Record->Response->GetContentAsString(), FString(Step.Verb) == TEXT("HEAD") ? FString() : FString(TEXT("{\"ok\":true}")));
	}
}

TEST(FHttpConnectionTest, SequentialRequestsReuseTheConnection)
{
	FLoopbackBackendOptions Options;
	// Lets the server keep a connection open for more than the two requests sent here; the test
	// has its own server instead of the fixture's because of this option.
	Options.KeepAliveMaxCount = 10;
	FLoopbackBackend KeepAlive(Options);
	for (int32 Index = 0; Index < 2; ++Index)
	{
		TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(KeepAlive.Url(TEXT("/reuse")));
		auto Record = RecordCompletion(*Request);
		ASSERT_TRUE(Request->ProcessRequest());
		// The second request starts only after the first has completed, so the first connection is
		// free to be used again.
		ASSERT_TRUE(PumpUntilCompleted(*Record));
	}
	const std::vector<FLoopbackRequest> Seen = KeepAlive.GetRequests();
	ASSERT_EQ(Seen.size(), 2u);
	// The client's port stands for the connection: the same port on both requests means that no
	// second one was opened.
	EXPECT_EQ(Seen[0].RemotePort, Seen[1].RemotePort);
}

TEST_F(FHttpRequestTest, ProgressReachesTheFinalCountsBeforeCompletion)
{
	// The two directions have different sizes, 300000 down and 200000 up, so swapped counts would
	// be noticed.
	const std::string Big(300000, 'x');
	Backend.SetHandler("PUT", "/big", [Big](const FLoopbackRequest&) { return FLoopbackReply::Text(200, Big); });

	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("PUT"), TEXT("/big"));
	Request->SetContentAsString(FString::FromUtf8(std::string(200000, 'u')));
	int32 LastSent = 0;
	int32 LastReceived = 0;
	bool bProgressOnGameThread = true;
	bool bProgressAfterCompletion = false;
	auto Record = RecordCompletion(*Request);
	// The lambda refers to the locals above, Record included, which is why the record is made
	// first. Each call overwrites the counts, so what remains is the last report, and that must
	// carry the full sizes.
	Request->OnRequestProgress().BindLambda([&](FHttpRequestPtr, int32 Sent, int32 Received) {
		LastSent = Sent;
		LastReceived = Received;
		bProgressOnGameThread &= IsInGameThread();
		bProgressAfterCompletion |= Record->Count > 0;
	});

	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(PumpUntilCompleted(*Record));
	// A progress call that comes after the completion would set bProgressAfterCompletion during
	// these frames.
	KovoTesting::PumpFrames(3);
	ASSERT_TRUE(Record->Response.IsValid());
	EXPECT_EQ(Record->Response->GetContentLength(), 300000);
	EXPECT_EQ(LastSent, 200000);
	EXPECT_EQ(LastReceived, 300000);
	EXPECT_TRUE(bProgressOnGameThread);
	EXPECT_FALSE(bProgressAfterCompletion);
}

TEST_F(FHttpRequestTest, ConsoleCommandsListAndSendWithoutSecrets)
{
	KovoTesting::FLogCapture Log;
	// Captures the HTTP log at its most detailed, so that the check at the end covers the lines
	// that are normally left out as well.
	Log.SetCategoryVerbosity(FName(TEXT("LogHttp")), ELogVerbosity::VeryVerbose);
	// The secret sits in the path here and in a header below, the two places from which a listing
	// or log line could repeat it. The delay keeps the request in flight while it is listed.
	Backend.QueueReply("GET", "/api/oauth/sessions/kill/secret-token-123",
		FLoopbackReply::Json(200, "{}").WithDelay(std::chrono::seconds(30)));

	TSharedRef<IHttpRequest> Request = MakeRequest(TEXT("GET"), TEXT("/api/oauth/sessions/kill/secret-token-123"));
	Request->SetHeader(TEXT("Authorization"), TEXT("bearer secret-token-123"));
	auto Record = RecordCompletion(*Request);
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(Backend.WaitForRequestCount(1));

	FStringOutputDevice Dump;
	EXPECT_TRUE(FHttpModule::Get().Exec(nullptr, TEXT("HTTP DUMPREQ"), Dump));
	// The listing still has to be of use: verb and server are shown, and only the secret is left
	// out.
	EXPECT_TRUE(Dump.Contains(TEXT("GET ") + Backend.GetBaseUrl()));
	EXPECT_FALSE(Dump.Contains(TEXT("secret-token-123")));
	FStringOutputDevice ConsoleDump;
	// The same command through the engine's console route and in lower case, which shows that the
	// module is registered there and that letter case does not matter.
	EXPECT_TRUE(FSelfRegisteringExec::StaticExec(nullptr, TEXT("http dumpreq"), ConsoleDump));
	EXPECT_TRUE(ConsoleDump.Contains(TEXT("1 HTTP requests in flight")));

	FStringOutputDevice Out;
	// TEST takes a count and a URL, so this sends two requests. The test has no handle on them and
	// follows them through their log lines.
	EXPECT_TRUE(FHttpModule::Get().HandleHTTPCommand(*(TEXT("TEST 2 ") + Backend.Url(TEXT("/console"))), Out));
	// An unknown command, and a first word that merely begins with HTTP, must be reported as not
	// handled.
	EXPECT_FALSE(FHttpModule::Get().HandleHTTPCommand(TEXT("NOSUCHCOMMAND"), Out));
	EXPECT_FALSE(FHttpModule::Get().Exec(nullptr, TEXT("HTTPX DUMPREQ"), Out));
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { return Log.CountLines(TEXT("HTTP TEST request")) == 2; }));
	EXPECT_EQ(Backend.CountRequests("GET", "/console"), 2u);

	// Ends the delayed request instead of waiting out its 30 seconds; the log check comes last so
	// that it also covers what is logged about the cancel.
	Request->CancelRequest();
	ASSERT_TRUE(PumpUntilCompleted(*Record));
	EXPECT_FALSE(Log.HasLine(TEXT("secret-token-123")));
}
} // namespace
