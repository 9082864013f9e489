// The backend version query, through the client queue to the loopback backend.
#include <gtest/gtest.h>

#include "KovoRequestTestFixtures.h"
#include "HttpServiceTracker.h"
#include "ManualClock.h"

using namespace KovoRequestTests;

namespace
{
struct FVersionAnswer
{
	int32 Calls = 0;
	bool bSuccess = false;
	FBackendVersion Version;
	FString Error;
};

class FBackendVersionTest : public FKovoSubsystemTest
{
protected:
	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		Identity->SetClientToken(ClientId, TEXT("version-client-token"), EAuthTokenState::Valid);
		Tracker = MakeShared<FHttpServiceTracker>(FHttpServiceTrackerConfig());
		FOnlineSubsystemKovoTestAccess::ServiceTracker(*Subsystem) = Tracker;
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::Verbose);
	}

	FOnQueryBackendVersionComplete Into(FVersionAnswer& Answer)
	{
		return FOnQueryBackendVersionComplete::CreateLambda([&Answer](bool bSuccess, const FBackendVersion& Version, const FString& Error) {
			++Answer.Calls;
			Answer.bSuccess = bSuccess;
			Answer.Version = Version;
			Answer.Error = Error;
		});
	}

	/** Runs the subsystem's queues and HTTP until the answer came (bounded). */
	bool Await(const FVersionAnswer& Answer, double ManualStepSeconds = KovoTesting::DefaultManualStepSeconds)
	{
		return KovoTesting::PumpUntil([&] {
			FOnlineSubsystemKovoTestAccess::TickClientRequests(*Subsystem);
			RetryManager().Update();
			return Answer.Calls > 0;
		}, 30.0, ManualStepSeconds);
	}

	TSharedPtr<FHttpServiceTracker> Tracker;
};
} // namespace

TEST_F(FBackendVersionTest, AnswerWithSomeFieldsFillsThoseAndIsKept)
{
	Backend.SetReply("GET", "/qo/api/version", FLoopbackReply::Json(200, "{\"app\":\"qo\",\"version\":\"1.2.3\",\"cln\":17}"));
	FVersionAnswer Answer;
	GameService().QueryBackendVersion(Into(Answer));
	ASSERT_TRUE(Await(Answer));

	EXPECT_EQ(Answer.Calls, 1);
	EXPECT_TRUE(Answer.bSuccess);
	EXPECT_TRUE(Answer.Error.IsEmpty());
	EXPECT_EQ(Utf8(Answer.Version.App), "qo");
	EXPECT_EQ(Utf8(Answer.Version.Version), "1.2.3");
	// A number is not a string: the field stays empty, like the absent ones.
	EXPECT_TRUE(Answer.Version.Cln.IsEmpty());
	EXPECT_TRUE(Answer.Version.Branch.IsEmpty());
	EXPECT_EQ(Utf8(GameService().GetBackendVersion().Version), "1.2.3");

	const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
	ASSERT_EQ(Requests.size(), 1u);
	EXPECT_EQ(Requests[0].Method, "GET");
	EXPECT_EQ(Requests[0].Target, "/qo/api/version");
	EXPECT_EQ(Requests[0].GetHeader("Content-Type"), "application/json");
	EXPECT_EQ(Requests[0].GetHeader("Authorization"), "bearer version-client-token");
	EXPECT_EQ(Tracker->GetTrackedCount(FName(TEXT("BaseServiceKovo.QueryBackendVersion"))), 1);
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Started QueryBackendVersion request as application client."), ELogVerbosity::Verbose));
	EXPECT_TRUE(Log.HasLine(TEXT("QueryBackendVersion request complete. url=") + Backend.Url(TEXT("/qo/api/version")) + TEXT(" code=200"),
		ELogVerbosity::Verbose));
}

TEST_F(FBackendVersionTest, ASecondQueryWhilePendingFailsAtOnceAndTheFirstStillAnswers)
{
	Backend.SetReply("GET", "/qo/api/version", FLoopbackReply::Json(200, "{\"version\":\"9\"}"));
	FVersionAnswer First;
	FVersionAnswer Second;
	GameService().QueryBackendVersion(Into(First));
	GameService().QueryBackendVersion(Into(Second));

	EXPECT_EQ(Second.Calls, 1);
	EXPECT_FALSE(Second.bSuccess);
	EXPECT_EQ(Utf8(Second.Error), "Version request already pending for service=qo");
	EXPECT_TRUE(Log.HasLine(TEXT("QueryBackendVersion request failed. Version request already pending for service=qo"), ELogVerbosity::Warning));
	EXPECT_EQ(First.Calls, 0);

	ASSERT_TRUE(Await(First));
	EXPECT_TRUE(First.bSuccess);
	EXPECT_EQ(Utf8(First.Version.Version), "9");
	EXPECT_EQ(Second.Calls, 1);

	// Once answered, a new query may start.
	FVersionAnswer Third;
	GameService().QueryBackendVersion(Into(Third));
	ASSERT_TRUE(Await(Third));
	EXPECT_TRUE(Third.bSuccess);
}

TEST_F(FBackendVersionTest, ACallerMayStartTheNextQueryFromItsCompletion)
{
	Backend.SetReply("GET", "/qo/api/version", FLoopbackReply::Json(200, "{\"version\":\"7\"}"));
	FVersionAnswer Second;
	FVersionAnswer First;
	GameService().QueryBackendVersion(FOnQueryBackendVersionComplete::CreateLambda(
		[&](bool bSuccess, const FBackendVersion&, const FString&) {
			++First.Calls;
			First.bSuccess = bSuccess;
			GameService().QueryBackendVersion(Into(Second));
		}));
	ASSERT_TRUE(Await(First));
	EXPECT_TRUE(First.bSuccess);
	// The follow-up was accepted, not refused as pending, and answers in its own time.
	EXPECT_EQ(Second.Calls, 0);
	ASSERT_TRUE(Await(Second));
	EXPECT_TRUE(Second.bSuccess);
	EXPECT_EQ(Utf8(Second.Version.Version), "7");
	EXPECT_EQ(Backend.CountRequests("GET", "/qo/api/version"), 2u);
}

TEST_F(FBackendVersionTest, UnreadableOrFailedAnswersReportTheirError)
{
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const char* Error;
	};
	const FCase Cases[] = {
		{"NotJson", FLoopbackReply::Text(200, "version one", "text/plain"), "Invalid response payload=version one"},
		{"BackendError", FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "Boom", 1000)), "Boom"},
		{"NoResponse", FLoopbackReply::Drop(), "Connection to the server failed."},
	};
	// A dropped connection is retried with back-off first: let the manual clock run it.
	KovoTesting::FScopedManualClock Clock;
	for (const FCase& Case : Cases)
	{
		Backend.SetReply("GET", "/qo/api/version", Case.Reply);
		FVersionAnswer Answer;
		GameService().QueryBackendVersion(Into(Answer));
		ASSERT_TRUE(Await(Answer, 1.0)) << Case.Name;
		EXPECT_EQ(Answer.Calls, 1) << Case.Name;
		EXPECT_FALSE(Answer.bSuccess) << Case.Name;
		EXPECT_EQ(Utf8(Answer.Error), Case.Error) << Case.Name;
		EXPECT_TRUE(Answer.Version.Version.IsEmpty()) << Case.Name;
		EXPECT_TRUE(Log.HasLine(FString(TEXT("QueryBackendVersion request failed. ")) + Answer.Error, ELogVerbosity::Warning)) << Case.Name;
	}
}

TEST_F(FBackendVersionTest, AServiceDestroyedWhileItsQueryIsQueuedHearsNothing)
{
	FGameServiceKovo* Doomed = new FGameServiceKovo(Subsystem.Get(), TEXT("OnlineSubsystemKovo.OnlineDoomedKovo"));
	Doomed->Init();
	FVersionAnswer Answer;
	Doomed->QueryBackendVersion(Into(Answer));
	TArray<TSharedRef<IHttpRequest>>* Queued = FOnlineSubsystemKovoTestAccess::ClientRequests(*Subsystem).Find(ClientId);
	ASSERT_TRUE(Queued && Queued->Num() == 1);
	const TSharedRef<IHttpRequest> Request = (*Queued)[0];
	EXPECT_TRUE(Request->OnProcessRequestComplete().IsBound());

	delete Doomed;
	EXPECT_FALSE(Request->OnProcessRequestComplete().IsBound());
	FOnlineSubsystemKovoTestAccess::CleanupPendingRequests(*Subsystem);
	RetryManager().Update();
	EXPECT_EQ(Answer.Calls, 0);
}
