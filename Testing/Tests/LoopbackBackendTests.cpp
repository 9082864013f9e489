/*
 * Drives a loopback HTTP backend with real requests and checks how it picks, holds, drops and logs
 * its replies. Each fixture test scripts replies on its own backend, sends blocking requests
 * through libcurl, then compares the response or the backend's request log with what was scripted.
 * The tests with held replies send from extra threads, because a blocking request cannot return
 * until its reply is released. The last test needs no server: it checks the text of an error body
 * directly.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackBackend.h"

namespace
{
struct FPlainResponse
{
	// Tells a transport failure from an HTTP error: a 404 still gives CURLE_OK here, while a
	// connection that ends without a response leaves Status at 0.
	CURLcode Result = CURLE_OK;
	long Status = 0;
	std::string Body;
	std::string Headers;
};

// Serves as both the body and the header callback, with Out naming the string to fill. libcurl may
// call it several times per response, so it appends, and it must return the full byte count or the
// transfer is aborted.
size_t Append(char* Data, size_t Size, size_t Count, void* Out)
{
	static_cast<std::string*>(Out)->append(Data, Size * Count);
	return Size * Count;
}

// A blocking request straight through libcurl, independent of the HTTP module.
FPlainResponse Send(const std::string& Method, const std::string& Url, const std::string& Body = std::string(),
	const std::vector<std::string>& Headers = {})
{
	FPlainResponse Response;
	CURL* Easy = curl_easy_init();
	curl_slist* List = nullptr;
	for (const std::string& Header : Headers)
	{
		List = curl_slist_append(List, Header.c_str());
	}
	curl_easy_setopt(Easy, CURLOPT_URL, Url.c_str());
	// Keeps libcurl from using signals for timeouts, which matters because some tests call Send
	// from several threads.
	curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
	// Bounds the whole transfer, so a held reply has to be released within 10 seconds of its
	// request.
	curl_easy_setopt(Easy, CURLOPT_TIMEOUT, 10L);
	curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, Method.c_str());
	// POST, PUT and PATCH take this branch even with an empty body, so that they go out with an
	// explicit length of zero. Setting POSTFIELDS implies POST, but CUSTOMREQUEST keeps the given
	// verb, which is how a DELETE can carry a body.
	if (!Body.empty() || Method == "POST" || Method == "PUT" || Method == "PATCH")
	{
		curl_easy_setopt(Easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(Body.size()));
		// libcurl keeps this pointer without copying the bytes; Body outlives the transfer below.
		curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, Body.c_str());
	}
	curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, List);
	curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &Append);
	curl_easy_setopt(Easy, CURLOPT_WRITEDATA, &Response.Body);
	curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &Append);
	curl_easy_setopt(Easy, CURLOPT_HEADERDATA, &Response.Headers);
	Response.Result = curl_easy_perform(Easy);
	curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &Response.Status);
	curl_slist_free_all(List);
	curl_easy_cleanup(Easy);
	return Response;
}

// GoogleTest builds a new fixture object for each test, so scripts, held replies and logged
// requests do not carry over.
class FLoopbackBackendTest : public ::testing::Test
{
protected:
	std::string Url(const std::string& Path) const { return Backend.GetBaseUrlUtf8() + Path; }
	FLoopbackBackend Backend;
};

TEST_F(FLoopbackBackendTest, QueuedRepliesAnswerInOrderThenTheDefault)
{
	Backend.QueueReply("GET", "/q", FLoopbackReply::Json(201, "{\"n\":1}").WithHeader("X-Step", "one"));
	Backend.QueueReply("GET", "/q", FLoopbackReply::Text(503, "busy", "text/html"));

	const FPlainResponse First = Send("GET", Url("/q"));
	EXPECT_EQ(First.Status, 201);
	EXPECT_EQ(First.Body, "{\"n\":1}");
	EXPECT_NE(First.Headers.find("X-Step: one"), std::string::npos);
	EXPECT_NE(First.Headers.find("Content-Type: application/json"), std::string::npos);

	const FPlainResponse Second = Send("GET", Url("/q"));
	EXPECT_EQ(Second.Status, 503);
	EXPECT_NE(Second.Headers.find("Content-Type: text/html"), std::string::npos);

	// Both queued replies are used up and no route is set, so the default 404 with its JSON error
	// body answers.
	const FPlainResponse Third = Send("GET", Url("/q"));
	EXPECT_EQ(Third.Status, 404);
	EXPECT_NE(Third.Body.find("\"errorCode\""), std::string::npos);
	EXPECT_NE(Third.Body.find("\"numericErrorCode\""), std::string::npos);
}

TEST_F(FLoopbackBackendTest, RoutesMatchMethodExactPathBeforePrefix)
{
	// Registered before the exact routes, yet they win below: precedence does not follow
	// registration order.
	Backend.SetPrefixReply(FLoopbackBackend::AnyMethod, "/api/", FLoopbackReply::Text(200, "prefix"));
	Backend.SetReply("POST", "/api/exact", FLoopbackReply::Text(200, "exact"));
	Backend.SetHandler("PUT", "/api/echo", [](const FLoopbackRequest& In) { return FLoopbackReply::Text(200, In.Method + " " + In.Body); });

	// The query takes no part in matching: "/api/exact?x=1" finds the route "/api/exact".
	EXPECT_EQ(Send("POST", Url("/api/exact?x=1")).Body, "exact");
	EXPECT_EQ(Send("GET", Url("/api/exact")).Body, "prefix"); // method differs: the prefix route takes it
	EXPECT_EQ(Send("PUT", Url("/api/echo"), "payload").Body, "PUT payload");
	EXPECT_EQ(Send("DELETE", Url("/api/other")).Body, "prefix");
	EXPECT_EQ(Send("GET", Url("/elsewhere")).Status, 404);

	Backend.ClearScripts();
	EXPECT_EQ(Send("POST", Url("/api/exact")).Status, 404);
}

TEST_F(FLoopbackBackendTest, LogsEveryRequestAsSent)
{
	Send("DELETE", Url("/a%20b/c?id=x%2By&n=2"), "{\"body\":true}", {"Authorization: bearer tok", "X-Dravik-Correlation-ID: Tarnel-1"});
	Send("GET", Url("/second"));

	const std::vector<FLoopbackRequest> Log = Backend.GetRequests();
	ASSERT_EQ(Log.size(), 2u);
	EXPECT_EQ(Log[0].Method, "DELETE");
	// Target, Path and Query keep their percent-encoding: "%20" and "%2B" arrive undecoded.
	EXPECT_EQ(Log[0].Target, "/a%20b/c?id=x%2By&n=2");
	EXPECT_EQ(Log[0].Path, "/a%20b/c");
	EXPECT_EQ(Log[0].Query, "id=x%2By&n=2");
	EXPECT_EQ(Log[0].Body, "{\"body\":true}");
	// Sent as "Authorization", found as "authorization": the lookup ignores case.
	EXPECT_EQ(Log[0].GetHeader("authorization"), "bearer tok");
	EXPECT_EQ(Log[0].GetHeader("X-Dravik-Correlation-ID"), "Tarnel-1");
	EXPECT_FALSE(Log[0].HasHeader("REMOTE_ADDR"));
	EXPECT_EQ(Log[1].Path, "/second");
	EXPECT_EQ(Backend.CountRequests("GET", "/second"), 1u);
	EXPECT_EQ(Backend.CountRequests(FLoopbackBackend::AnyMethod, "/a%20b/c"), 1u);

	Backend.ClearRequests();
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
	// The wait is expected to run out, so a short bound keeps the test quick.
	EXPECT_FALSE(Backend.WaitForRequestCount(1, std::chrono::milliseconds(20)));
}

TEST_F(FLoopbackBackendTest, DroppedConnectionSendsNothing)
{
	Backend.QueueReply("GET", "/drop", FLoopbackReply::Drop());
	const FPlainResponse Dropped = Send("GET", Url("/drop"));
	// libcurl's result for a connection closed before any response byte; the request itself is
	// still logged.
	EXPECT_EQ(Dropped.Result, CURLE_GOT_NOTHING);
	EXPECT_TRUE(Dropped.Headers.empty());
	EXPECT_EQ(Backend.GetRequestCount(), 1u);

	// The server goes on serving other connections.
	EXPECT_EQ(Send("GET", Url("/drop")).Status, 404);
}

TEST_F(FLoopbackBackendTest, HeldRepliesWaitUntilReleasedInTheOrderTheTestChooses)
{
	Backend.SetReply("GET", "/first", FLoopbackReply::Json(200, "{\"n\":1}").Held());
	Backend.SetReply("GET", "/second", FLoopbackReply::Json(200, "{\"n\":2}").Held());
	std::mutex Mutex;
	std::vector<std::string> Done;
	auto Fetch = [&](const std::string& Path)
	{
		const FPlainResponse Response = Send("GET", Url(Path));
		std::lock_guard<std::mutex> Lock(Mutex);
		Done.push_back(Path + " " + std::to_string(Response.Status) + " " + Response.Body);
	};
	std::thread First(Fetch, "/first");
	// Waiting here before the second thread starts fixes the order of the held paths checked
	// below.
	ASSERT_TRUE(Backend.WaitForHeldCount(1));
	std::thread Second(Fetch, "/second");
	ASSERT_TRUE(Backend.WaitForHeldCount(2));
	EXPECT_EQ(Backend.GetHeldPaths(), (std::vector<std::string>{"/first", "/second"}));

	EXPECT_TRUE(Backend.ReleaseHeld("/second"));
	Second.join();
	{
		// The first thread is still running and may append to Done, so reading it needs the lock
		// until both threads are joined.
		std::lock_guard<std::mutex> Lock(Mutex);
		EXPECT_EQ(Done, (std::vector<std::string>{"/second 200 {\"n\":2}"}));
	}
	EXPECT_FALSE(Backend.ReleaseHeld("/second")) << "nothing of that path is held";
	// Without a path, this releases the reply still held, "/first".
	EXPECT_TRUE(Backend.ReleaseHeld());
	First.join();
	EXPECT_EQ(Done.back(), "/first 200 {\"n\":1}");
	EXPECT_TRUE(Backend.GetHeldPaths().empty());
}

TEST_F(FLoopbackBackendTest, AStoppingBackendLetsHeldRequestsGo)
{
	// A separate backend, so that the test can destroy it while a request is held.
	auto Stopping = std::make_unique<FLoopbackBackend>();
	Stopping->SetReply("GET", "/held", FLoopbackReply::Json(200, "{}").Held());
	// Copied out beforehand, so the client thread never touches the backend being destroyed.
	const std::string HeldUrl = Stopping->GetBaseUrlUtf8() + "/held";
	std::thread Client([&] { Send("GET", HeldUrl); });
	ASSERT_TRUE(Stopping->WaitForHeldCount(1));
	Stopping.reset();
	Client.join();
}

TEST(FErrorBodyTest, EscapesItsTexts)
{
	// The quotes, the newline and the backslash must each come out as a two-character JSON escape,
	// while 1014 stays an unquoted number.
	EXPECT_EQ(MakeErrorBody("errors.com.x", "say \"hi\"\n\\", 1014),
		"{\"errorCode\":\"errors.com.x\",\"errorMessage\":\"say \\\"hi\\\"\\n\\\\\",\"numericErrorCode\":1014}");
}
} // namespace
