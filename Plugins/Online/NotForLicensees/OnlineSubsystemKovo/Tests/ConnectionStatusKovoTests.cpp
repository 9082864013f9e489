// Completions feeding the connection status, and the token errors passed on to identity.
#include <gtest/gtest.h>

#include "KovoRequestTestFixtures.h"
#include "HttpModule.h"
#include "OnlineConnectionStatusKovo.h"

using namespace KovoRequestTests;

namespace
{
const std::string InvalidTokenCode = "errors.com.dravikgames.common.oauth.invalid_token";
const std::string VerificationFailedCode = "errors.com.dravikgames.common.authentication.token_verification_failed";

class FConnectionStatusTest : public FKovoSubsystemTest
{
protected:
	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::Verbose);
		StatusHandle = Subsystem->AddOnConnectionStatusChangedDelegate_Handle(FOnConnectionStatusChangedDelegate::CreateLambda(
			[this](EOnlineServerConnectionStatus::Type Old, EOnlineServerConnectionStatus::Type New) { Changes.Add({Old, New}); }));
	}
	void TearDown() override
	{
		Subsystem->ClearOnConnectionStatusChangedDelegate_Handle(StatusHandle);
		FKovoSubsystemTest::TearDown();
	}

	/**
	 * Sends a plain request (headers as given) to a backend answering Reply, and runs the
	 * game service's status processing on its completion.
	 */
	FKovoQueryResult Complete(FLoopbackReply Reply, const FString& Authorization = FString(), const FString& CorrelationId = FString())
	{
		Backend.SetReply("GET", "/qo/api/status", MoveTemp(Reply));
		TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(GameService().GetBaseUrl() + TEXT("/api/status"));
		if (!Authorization.IsEmpty())
		{
			Request->SetHeader(TEXT("Authorization"), Authorization);
		}
		if (!CorrelationId.IsEmpty())
		{
			Request->SetHeader(TEXT("X-Dravik-Correlation-ID"), CorrelationId);
		}
		FKovoQueryResult Result;
		bool bDone = false;
		Request->OnProcessRequestComplete().BindLambda([&](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
			bReturned = GameService().ProcessConnectionStatus(Req, Response, bSucceeded, Result);
			bDone = true;
		});
		EXPECT_TRUE(Request->ProcessRequest());
		EXPECT_TRUE(KovoTesting::PumpUntil([&] { return bDone; }));
		return Result;
	}

	EOnlineServerConnectionStatus::Type Status() const { return FOnlineSubsystemKovoTestAccess::GetConnectionStatus(*Subsystem); }

	struct FChange
	{
		EOnlineServerConnectionStatus::Type Old;
		EOnlineServerConnectionStatus::Type New;
	};
	TArray<FChange> Changes;
	FDelegateHandle StatusHandle;
	bool bReturned = false;
};
} // namespace

TEST_F(FConnectionStatusTest, EachChangeIsLoggedAndAnnouncedOnce)
{
	Complete(FLoopbackReply::Json(503, MakeErrorBody("errors.com.dravikgames.common.unavailable", "down", 1)));
	EXPECT_FALSE(bReturned);
	Complete(FLoopbackReply::Json(503, MakeErrorBody("errors.com.dravikgames.common.unavailable", "down", 1)));
	ASSERT_EQ(Changes.Num(), 1);
	EXPECT_EQ(Changes[0].Old, EOnlineServerConnectionStatus::Normal);
	EXPECT_EQ(Changes[0].New, EOnlineServerConnectionStatus::ServiceUnavailable);
	EXPECT_EQ(Log.CountLines(TEXT("KOVO: Service status updated [Normal] -> [ServiceUnavailable]"), ELogVerbosity::Log), 1);

	const FKovoQueryResult Success = Complete(FLoopbackReply::Json(200, "{}"));
	EXPECT_TRUE(bReturned);
	EXPECT_TRUE(Success.bSucceeded);
	ASSERT_EQ(Changes.Num(), 2);
	EXPECT_EQ(Changes[1].New, EOnlineServerConnectionStatus::Connected);
	EXPECT_EQ(Status(), EOnlineServerConnectionStatus::Connected);
	EXPECT_TRUE(Log.HasLine(TEXT("Service status updated [ServiceUnavailable] -> [Connected]")));
}

TEST_F(FConnectionStatusTest, FailureLogCarriesTheCorrelationIdOfTheRequestElseOfTheResponseElseZero)
{
	const std::string Body = MakeErrorBody("errors.com.dravikgames.common.missing", "not here", 1004);
	Complete(FLoopbackReply::Json(404, Body).WithHeader("X-Dravik-Correlation-ID", "from-response"), FString(), TEXT("from-request"));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Invalid response. CorrId=from-request code=404 errorcode=errors.com.dravikgames.common.missing errormessage=not here errorraw="),
		ELogVerbosity::Warning));

	Complete(FLoopbackReply::Json(404, Body).WithHeader("X-Dravik-Correlation-ID", "from-response"));
	EXPECT_TRUE(Log.HasLine(TEXT("Invalid response. CorrId=from-response code=404")));

	Complete(FLoopbackReply::Json(404, Body));
	EXPECT_TRUE(Log.HasLine(TEXT("Invalid response. CorrId=0 code=404")));

	Complete(FLoopbackReply::Drop());
	EXPECT_TRUE(Log.HasLine(TEXT("Invalid response. CorrId=0 code=0 errorcode=ConnectionFailure")));
	EXPECT_EQ(Status(), EOnlineServerConnectionStatus::ConnectionDropped);
}

TEST_F(FConnectionStatusTest, AnUnparsableBodyIsNotWrittenToTheLog)
{
	// A token answer cut short cannot be filtered field by field.
	const FKovoQueryResult Result = Complete(FLoopbackReply::Json(200, "{\"access_token\":\"cut-short-secret\""));
	EXPECT_EQ(Utf8(Result.ErrorCode), "InvalidJson");
	EXPECT_TRUE(Log.HasLine(TEXT("errorcode=InvalidJson"), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("errorraw=[REDACTED]"), ELogVerbosity::Warning));
	EXPECT_FALSE(Log.GetText().Contains(TEXT("cut-short-secret")));
}

TEST_F(FConnectionStatusTest, InvalidTokenOfSomeoneElseLeavesTheStatusAlone)
{
	Identity->AddLoggedInUser(0, TEXT("acct"), TEXT("our-user-token"));
	const std::string Upper = MakeErrorBody("ERRORS.COM.DRAVIKGAMES.COMMON.OAUTH.INVALID_TOKEN", "bad token", 1014);

	// Not our token: the service's own status (Normal) is reported, nothing changes.
	Complete(FLoopbackReply::Json(401, Upper), TEXT("bearer someone-elses-token"));
	EXPECT_EQ(Status(), EOnlineServerConnectionStatus::Normal);
	EXPECT_EQ(Changes.Num(), 0);

	// Our own token (matched ignoring case): the status derived from the answer.
	Complete(FLoopbackReply::Json(401, Upper), TEXT("bearer OUR-USER-TOKEN"));
	EXPECT_EQ(Status(), EOnlineServerConnectionStatus::NotAuthorized);
	// Identity only answers the question; its tokens are left as they were.
	EXPECT_EQ(Identity->DeniedCalls, 0);
	EXPECT_EQ(Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct")))->UserToken.State, EAuthTokenState::Valid);
	EXPECT_FALSE(Log.GetText().Contains(TEXT("our-user-token")));
}

TEST_F(FConnectionStatusTest, FailedTokenVerificationOnA401IsHandedToIdentity)
{
	TSharedRef<FUserOnlineAccountKovo> Account = Identity->AddLoggedInUser(0, TEXT("acct"), TEXT("user-token"));
	TSharedRef<FClientOnlineAuth> Client = Identity->SetClientToken(ClientId, TEXT("client-token"), EAuthTokenState::Valid);
	const std::string Body = MakeErrorBody(VerificationFailedCode, "verification failed", 1032);

	// A 403 with the same code is not a rejected token.
	Complete(FLoopbackReply::Json(403, Body), TEXT("bearer user-token"));
	EXPECT_EQ(Identity->DeniedCalls, 0);

	Complete(FLoopbackReply::Json(401, Body), TEXT("bearer user-token"));
	EXPECT_EQ(Identity->DeniedCalls, 1);
	EXPECT_EQ(Identity->VerifyCalls, 1);
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Verify_InProgress);
	EXPECT_EQ(Client->AuthToken.State, EAuthTokenState::Valid);
	EXPECT_EQ(Status(), EOnlineServerConnectionStatus::NotAuthorized);

	// A second rejection while the verification runs is ignored.
	Complete(FLoopbackReply::Json(401, Body), TEXT("bearer user-token"));
	EXPECT_EQ(Identity->VerifyCalls, 1);
	EXPECT_TRUE(Log.HasLine(TEXT("HandleInvalidAuth ignored, token in state Verify_InProgress")));

	// A client token is re-examined on its own; basic credentials match nothing.
	Complete(FLoopbackReply::Json(401, Body), TEXT("bearer client-token"));
	EXPECT_EQ(Identity->VerifyCalls, 2);
	EXPECT_EQ(Client->AuthToken.State, EAuthTokenState::Verify_InProgress);
	Complete(FLoopbackReply::Json(401, Body), TEXT("basic Y2lkOmtleQ=="));
	EXPECT_EQ(Identity->VerifyCalls, 2);
}

TEST_F(FConnectionStatusTest, PingSlotOnlyRestartsAHeldRequestWhenItsTimerRunsOut)
{
	FOnlineConnectionStatusKovo& Service = *FOnlineSubsystemKovoTestAccess::ConnectionStatusService(*Subsystem);
	EXPECT_TRUE(Service.bEnablePing);
	EXPECT_FLOAT_EQ(Service.HttpPingInterval, 60.0f);
	Service.Tick(1000.0f);
	Service.StopPing();
	EXPECT_FALSE(Service.PingRequest.IsValid());

	TSharedRef<IHttpRequest> Ping = FHttpModule::Get().CreateRequest();
	Ping->SetURL(GameService().GetBaseUrl() + TEXT("/api/ping"));
	bool bDone = false;
	Ping->OnProcessRequestComplete().BindLambda([&](FHttpRequestPtr, FHttpResponsePtr, bool) { bDone = true; });
	Service.PingRequest = Ping;
	Service.PingTimer = 1.0f;
	Service.Tick(0.5f);
	EXPECT_EQ(Ping->GetStatus(), EHttpRequestStatus::NotStarted);
	Service.Tick(0.5f);
	EXPECT_EQ(Ping->GetStatus(), EHttpRequestStatus::Processing);
	// In flight: the timer does not move.
	Service.Tick(5.0f);
	EXPECT_FLOAT_EQ(Service.PingTimer, 0.0f);
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { return bDone; }));
	Service.StopPing();
	EXPECT_FALSE(Service.PingRequest.IsValid());
}

TEST(ConnectionStatusKovo, ReadsItsSettingsFromItsSection)
{
	FScopedIni Ini(TEXT("[OnlineSubsystemKovo.OnlineConnectionStatusKovo]\nbEnablePing=false\nHttpPingInterval=12.5\n"));
	FOnlineSubsystemKovo Subsystem(FName(TEXT("PingSettings")));
	FOnlineConnectionStatusKovo Service(&Subsystem);
	EXPECT_FALSE(Service.bEnablePing);
	EXPECT_FLOAT_EQ(Service.HttpPingInterval, 12.5f);
	EXPECT_FLOAT_EQ(Service.PingTimer, 0.0f);
}
