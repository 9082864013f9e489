// Reading real HTTP answers (libcurl, loopback backend) into query results.
#include <gtest/gtest.h>

#include "KovoRequestTestFixtures.h"
#include "HttpModule.h"
#include "KovoQueryResult.h"
#include "BaseServiceKovo.h"
#include "Dom/JsonObject.h"

#include <atomic>

using namespace KovoRequestTests;

namespace
{
class FQueryResultTest : public ::testing::Test
{
protected:
	/** Sends a GET to the backend, which answers with Reply; the response, or null when none came. */
	FHttpResponsePtr Fetch(FLoopbackReply Reply, FHttpResponseReader Reader = nullptr)
	{
		Backend.SetReply("GET", "/answer", MoveTemp(Reply));
		TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetResponseReader(Reader, 0);
		Request->SetURL(Backend.Url(TEXT("/answer")));
		Request->SetVerb(TEXT("GET"));
		bool bDone = false;
		FHttpResponsePtr Result;
		Request->OnProcessRequestComplete().BindLambda([&](FHttpRequestPtr, FHttpResponsePtr Response, bool) {
			Result = Response;
			bDone = true;
		});
		EXPECT_TRUE(Request->ProcessRequest());
		EXPECT_TRUE(KovoTesting::PumpUntil([&] { return bDone; }));
		return Result;
	}

	void TearDown() override { FInternationalization::Get().SetCurrentCulture(TEXT("en")); }

	FLoopbackBackend Backend;
	KovoTesting::FLogCapture Log;
};

std::string Message(const FOnlineError& Error)
{
	return Utf8(Error.ErrorMessage.ToString());
}

// What the releasing reader saw: whether the parsed tree was gone after it, and its thread.
std::atomic<bool> bTreeGone{false};
std::atomic<bool> bReadOnWorker{false};

// A reader that has taken its records and lets the tree go, as a service's reader does.
FHttpResponseReadResultPtr ReadAndRelease(const IHttpResponse& Response)
{
	TSharedPtr<FKovoAnswerRead, ESPMode::ThreadSafe> Read = MakeShared<FKovoAnswerRead, ESPMode::ThreadSafe>();
	if (!FKovoQueryResult::ReadAnswerInto(*Read, Response))
	{
		return nullptr;
	}
	const TWeakPtr<FJsonValue> Tree = Read->Content;
	Read->ReleaseContent();
	bTreeGone = !Tree.IsValid();
	bReadOnWorker = !IsInGameThread();
	return Read;
}

const std::string InvalidTokenBody =
	MakeErrorBody("errors.com.dravikgames.common.oauth.invalid_token", "Sorry, your token is no good", 1014);
} // namespace

TEST_F(FQueryResultTest, SuccessfulAnswers)
{
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		bool bExpectJson;
	};
	const FCase Cases[] = {
		// 204 is a success whatever the body claims to be: it is not read.
		{"NoContent", FLoopbackReply::Text(204, "", "application/json"), false},
		{"JsonInCapitals", FLoopbackReply::Text(200, "{\"answer\":42}", "APPLICATION/JSON"), true},
		{"JsonWithCharset", FLoopbackReply::Text(206, "{\"answer\":42}", "application/json; charset=utf-8"), true},
		{"PlainText", FLoopbackReply::Text(201, "created", "text/plain"), false},
	};
	for (const FCase& Case : Cases)
	{
		FKovoQueryResult Result;
		Result.ErrorRaw = TEXT("left over");
		const TSharedPtr<FJsonValue> Json = Result.Parse(Fetch(Case.Reply));
		EXPECT_TRUE(Result.bSucceeded) << Case.Name;
		EXPECT_EQ(Result.HttpResult, Case.Reply.Status) << Case.Name;
		EXPECT_TRUE(Result.ErrorCode.IsEmpty()) << Case.Name;
		EXPECT_TRUE(Result.ErrorMessage.IsEmpty()) << Case.Name;
		EXPECT_EQ(Json.IsValid(), Case.bExpectJson) << Case.Name;
		if (Case.bExpectJson)
		{
			ASSERT_EQ(Json->Type, EJson::Object) << Case.Name;
			EXPECT_EQ(Json->AsObject()->GetIntegerField(TEXT("answer")), 42) << Case.Name;
			// A JSON success keeps no raw text.
			EXPECT_TRUE(Result.ErrorRaw.IsEmpty()) << Case.Name;
		}
		else
		{
			EXPECT_EQ(Utf8(Result.ErrorRaw), "left over") << Case.Name;
		}
	}
}

TEST_F(FQueryResultTest, FailedAnswers)
{
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const char* ErrorCode;
		EJson JsonType;
		std::string ErrorRaw;
	};
	const std::string Page = "<html><body>Down for maintenance</body></html>";
	const FCase Cases[] = {
		{"BadJsonOnSuccessCode", FLoopbackReply::Json(200, "{\"access_token\": "), "InvalidJson", EJson::None, "{\"access_token\": "},
		{"ArrayOnServerError", FLoopbackReply::Json(500, "[1,2]"), "NonObjectJson", EJson::Array, "[1,2]"},
		{"HtmlPage", FLoopbackReply::Text(503, Page, "text/html"), "NonJsonErrorResponse", EJson::None, Page},
		{"ErrorWithoutCode", FLoopbackReply::Json(400, "{\"errorMessage\":5}"), "JsonErrorUnknownCode", EJson::Object, "{\"errorMessage\":5}"},
	};
	for (const FCase& Case : Cases)
	{
		FKovoQueryResult Result;
		Result.NumericErrorCode = 77;
		const TSharedPtr<FJsonValue> Json = Result.Parse(Fetch(Case.Reply));
		EXPECT_FALSE(Result.bSucceeded) << Case.Name;
		EXPECT_EQ(Result.HttpResult, Case.Reply.Status) << Case.Name;
		EXPECT_EQ(Utf8(Result.ErrorCode), Case.ErrorCode) << Case.Name;
		EXPECT_EQ(Json.IsValid() ? Json->Type : EJson::None, Case.JsonType) << Case.Name;
		EXPECT_EQ(Utf8(Result.ErrorRaw), Case.ErrorRaw) << Case.Name;
		// Only a numeric "numericErrorCode" replaces the code.
		EXPECT_EQ(Result.NumericErrorCode, 77) << Case.Name;
	}

	FKovoQueryResult BadJson;
	BadJson.Parse(Fetch(FLoopbackReply::Json(200, "{\"access_token\": ")));
	EXPECT_EQ(Message(BadJson).rfind("Unable to parse server response. Bad JSON. Error ", 0), 0u) << Message(BadJson);
	EXPECT_GT(Message(BadJson).size(), std::string("Unable to parse server response. Bad JSON. Error ").size());

	FKovoQueryResult Array;
	Array.Parse(Fetch(FLoopbackReply::Json(500, "[1,2]")));
	EXPECT_EQ(Message(Array), "Unable to parse server response. Not a JSON object.");

	FKovoQueryResult Html;
	Html.Parse(Fetch(FLoopbackReply::Text(503, Page, "text/html")));
	EXPECT_EQ(Message(Html), "HTTP 503 response from " + Backend.GetBaseUrlUtf8() + "/answer");

	FKovoQueryResult NoCode;
	NoCode.Parse(Fetch(FLoopbackReply::Json(400, "{\"errorMessage\":5}")));
	EXPECT_EQ(Message(NoCode), "Server error of type JsonErrorUnknownCode");
}

TEST_F(FQueryResultTest, AnAnswerWhoseTreeWasLetGoOnTheWorkerReadsAsTheSameSuccess)
{
	std::string Big = "{\"elements\":[";
	for (int32 Index = 0; Index < 2000; ++Index)
	{
		Big += (Index ? ",{\"id\":" : "{\"id\":") + std::to_string(Index) + ",\"name\":\"offer\"}";
	}
	Big += "]}";
	struct FCase
	{
		const char* Name;
		std::string Body;
		EJson Kind;
	};
	const FCase Cases[] = {
		{"Object", Big, EJson::Object},
		{"Array", "[1,[2],{\"a\":3}]", EJson::Array},
		// A scalar is no tree to speak of: it is kept.
		{"Number", "42", EJson::Number},
	};
	for (const FCase& Case : Cases)
	{
		bTreeGone = false;
		bReadOnWorker = false;
		const FHttpResponsePtr Response = Fetch(FLoopbackReply::Json(200, Case.Body), &ReadAndRelease);
		ASSERT_TRUE(Response.IsValid()) << Case.Name;
		EXPECT_TRUE(bReadOnWorker) << Case.Name;
		EXPECT_EQ(bTreeGone, Case.Kind != EJson::Number) << Case.Name;
		FKovoQueryResult Result;
		const TSharedPtr<FJsonValue> Json = Result.Parse(Response);
		EXPECT_TRUE(Result.bSucceeded) << Case.Name;
		EXPECT_TRUE(Result.ErrorRaw.IsEmpty()) << Case.Name;
		ASSERT_TRUE(Json.IsValid()) << Case.Name;
		EXPECT_EQ(Json->Type, Case.Kind) << Case.Name;
		EXPECT_EQ(FBaseServiceKovo::GetContentObject(Json).IsValid(), Case.Kind == EJson::Object) << Case.Name;
		if (Case.Kind == EJson::Object)
		{
			EXPECT_EQ(Json->AsObject()->Values.Num(), 0) << Case.Name;
		}
		if (Case.Kind == EJson::Array)
		{
			EXPECT_EQ(Json->AsArray().Num(), 0) << Case.Name;
		}
		if (Case.Kind == EJson::Number)
		{
			EXPECT_EQ(Json->AsNumber(), 42.0) << Case.Name;
		}
	}
}

TEST_F(FQueryResultTest, BackendErrorBodyGivesCodeNumberAndMessageByCulture)
{
	FKovoQueryResult English;
	English.Parse(Fetch(FLoopbackReply::Json(400, InvalidTokenBody)));
	EXPECT_FALSE(English.bSucceeded);
	EXPECT_EQ(Utf8(English.ErrorCode), "errors.com.dravikgames.common.oauth.invalid_token");
	EXPECT_EQ(English.NumericErrorCode, 1014);
	EXPECT_EQ(Message(English), "Sorry, your token is no good");
	EXPECT_FALSE(Log.HasLine(TEXT("Non-Localized Error")));

	ASSERT_TRUE(FInternationalization::Get().SetCurrentCulture(TEXT("fr")));
	FKovoQueryResult French;
	French.Parse(Fetch(FLoopbackReply::Json(400, InvalidTokenBody)));
	EXPECT_EQ(Utf8(French.ErrorCode), "errors.com.dravikgames.common.oauth.invalid_token");
	EXPECT_EQ(French.NumericErrorCode, 1014);
	EXPECT_EQ(Message(French),
		"An error occurred while communicating with the game servers (errors.com.dravikgames.common.oauth.invalid_token).");
	EXPECT_EQ(Log.CountLines(TEXT("Non-Localized Error - Sorry, your token is no good"), ELogVerbosity::Display), 1);
}

TEST_F(FQueryResultTest, NoResponseIsAConnectionFailure)
{
	FKovoQueryResult Dropped;
	const TSharedPtr<FJsonValue> Json = Dropped.Parse(Fetch(FLoopbackReply::Drop()));
	EXPECT_FALSE(Json.IsValid());
	EXPECT_FALSE(Dropped.bSucceeded);
	EXPECT_EQ(Dropped.HttpResult, 0);
	EXPECT_EQ(Utf8(Dropped.ErrorCode), "ConnectionFailure");
	EXPECT_EQ(Utf8(Dropped.ErrorRaw), "ConnectionFailure");
	EXPECT_EQ(Message(Dropped), "Connection to the server failed.");
}

TEST(KovoQueryResult, HandledFlagIsSetThroughAConstReference)
{
	FOnlineError Error(true);
	Error.ErrorCode = TEXT("kept");
	const FKovoQueryResult Result(Error);
	EXPECT_TRUE(Result.bSucceeded);
	EXPECT_EQ(Utf8(Result.ErrorCode), "kept");
	EXPECT_FALSE(Result.HasBeenHandled());
	Result.SetAsHandled();
	EXPECT_TRUE(Result.HasBeenHandled());

	const FKovoQueryResult Copy(Result);
	EXPECT_TRUE(Copy.HasBeenHandled());
	EXPECT_FALSE(FKovoQueryResult().HasBeenHandled());
}
