/*
 * Checks the build type override and the request tracker. The tracker test sends real requests to
 * a loopback backend through Finish, which pumps the engine until each completes, and then
 * compares the counts with the replies the backend was told to give.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AnalyticsBuildType.h"
#include "CoreMinimal.h"
#include "EnginePump.h"
#include "Http.h"
#include "HttpServiceTracker.h"
#include "LoopbackBackend.h"

namespace
{
TEST(FAnalyticsBuildTypeTest, DefaultsToTheBuildAndCanBeSetForTests)
{
	EXPECT_EQ(GetAnalyticsBuildType(), KOVO_BUILD_SHIPPING ? EAnalyticsBuildType::Release : EAnalyticsBuildType::Development);
	SetAnalyticsBuildType(EAnalyticsBuildType::Test);
	EXPECT_EQ(GetAnalyticsBuildType(), EAnalyticsBuildType::Test);
	EXPECT_EQ(FString(AnalyticsBuildTypeToString(GetAnalyticsBuildType())), TEXT("Test"));
	// The override belongs to the process, so leaving it set would change what later tests see.
	ResetAnalyticsBuildType();
	EXPECT_EQ(GetAnalyticsBuildType(), KOVO_BUILD_SHIPPING ? EAnalyticsBuildType::Release : EAnalyticsBuildType::Development);
}

// Runs one request to Url and returns it once its completion has run.
FHttpRequestPtr Finish(const FString& Url)
{
	TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Url);
	// Shared with the lambda, so a completion that comes after the pump gave up still writes to a
	// live flag.
	auto bDone = std::make_shared<bool>(false);
	Request->OnProcessRequestComplete().BindLambda([bDone](FHttpRequestPtr, FHttpResponsePtr, bool) { *bDone = true; });
	// EXPECT, not ASSERT: gtest's fatal assertions need a function that returns void.
	EXPECT_TRUE(Request->ProcessRequest());
	EXPECT_TRUE(KovoTesting::PumpUntil([&] { return *bDone; }));
	return Request;
}

TEST(FHttpServiceTrackerTest, RecordsRequestsByNameAndOutcome)
{
	FLoopbackBackend Backend;
	Backend.SetReply("GET", "/ok", FLoopbackReply::Json(200, "{}"));
	Backend.SetReply("GET", "/bad", FLoopbackReply::Json(500, "{}"));
	// A dropped connection stands for the request that ends without a response.
	Backend.SetReply("GET", "/gone", FLoopbackReply::Drop());

	const FHttpServiceTrackerConfig Config{TEXT("KovoServiceTracker.Vostrel.Windows.Dev"), TEXT("https://metrics.example.test"), FString(), 900.0};
	FHttpServiceTracker Tracker(Config);
	EXPECT_EQ(Tracker.GetConfig().AnalyticsKey, Config.AnalyticsKey);
	EXPECT_EQ(Tracker.GetConfig().AggregationIntervalSeconds, 900.0);

	const FName Login(TEXT("OnlineIdentity.Login"));
	const FName ReadFile(TEXT("OnlineUserCloud.ReadUserFile"));
	Tracker.TrackRequest(Finish(Backend.Url(TEXT("/ok"))), Login);
	Tracker.TrackRequest(Finish(Backend.Url(TEXT("/bad"))), Login);
	Tracker.TrackRequest(Finish(Backend.Url(TEXT("/gone"))), ReadFile);
	// The null request must leave no trace: ReadFile stays at 1 below.
	Tracker.TrackRequest(nullptr, ReadFile);

	EXPECT_EQ(Tracker.GetTrackedCount(Login), 2);
	EXPECT_EQ(Tracker.GetSuccessCount(Login), 1);
	EXPECT_EQ(Tracker.GetFailureCount(Login), 1);
	EXPECT_EQ(Tracker.GetTrackedCount(ReadFile), 1);
	EXPECT_EQ(Tracker.GetFailureCount(ReadFile), 1);
	EXPECT_EQ(Tracker.GetTrackedCount(FName(TEXT("Never.Tracked"))), 0);
	// Two for Login (200 and 500) and one for ReadFile.
	EXPECT_EQ(Tracker.GetTotalTrackedCount(), 3);

	const TArray<FHttpServiceTrackerEndpoint> Endpoints = Tracker.GetEndpoints();
	// Fatal, because the lines below index both entries.
	ASSERT_EQ(Endpoints.Num(), 2);
	EXPECT_EQ(Endpoints[0].EndpointName, Login);
	// Login was tracked with 200 and then 500, and the later code replaces the earlier one.
	EXPECT_EQ(Endpoints[0].LastResponseCode, 500);
	EXPECT_EQ(Endpoints[1].EndpointName, ReadFile);
	// No response is recorded as code 0.
	EXPECT_EQ(Endpoints[1].LastResponseCode, 0);
}
} // namespace
