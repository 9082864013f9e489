// Token upkeep under the manual clock: refresh below the threshold, retries of unanswered
// refreshes and the logout that ends them, periodic verification and rejected verifications.
#include <gtest/gtest.h>

#include <regex>

#include "IdentityKovoTestFixture.h"

using namespace KovoIdentityTests;

namespace
{
class FTokenUpkeepTest : public FIdentityKovoTest
{
protected:
	size_t GrantCount() const { return RequestsTo("POST", Path(TEXT("/api/oauth/token"))).size(); }
	size_t VerifyCount() const { return RequestsTo("GET", Path(TEXT("/api/oauth/verify"))).size(); }

	bool WaitForEvents(const TCHAR* Prefix, int32 Count, double ManualStep = 0.0)
	{
		return PumpUntil([&] { return CountEvents(Prefix) >= Count; }, ManualStep);
	}

	/** A verification answer dated now, granting Perms for ExpiresIn more seconds. */
	FLoopbackReply VerifyReply(const FString& AccountId, double ExpiresIn, const TArray<FString>& Perms)
	{
		TArray<FString> PermTexts;
		for (const FString& Perm : Perms)
		{
			PermTexts.Add(FString::Printf(TEXT("{\"resource\":\"%s\"}"), *Perm));
		}
		const FDateTime Now = Clock.UtcNow();
		return FLoopbackReply::Json(200, Utf8(FString::Printf(
			TEXT("{\"client_id\":\"%s\",\"account_id\":\"%s\",\"expires_in\":%f,\"expires_at\":\"%s\",\"auth_method\":\"password\",\"perms\":[%s]}"),
			ClientId, *AccountId, ExpiresIn, *(Now + FTimespan::FromSeconds(ExpiresIn)).ToIso8601(), *FString::Join(PermTexts, TEXT(",")))))
			.WithHeader("Date", Utf8(Now.ToHttpDate()));
	}
};

class FTokenRetryTest : public FTokenUpkeepTest
{
protected:
	FString ExtraIni() const override
	{
		return TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\nRefreshTokenRetryInterval=5\nRefreshTokenMaxRetries=2\n");
	}
};
} // namespace

TEST_F(FTokenUpkeepTest, AUserTokenIsRefreshedOnceLessThanTheThresholdRemains)
{
	const TSharedPtr<FUserOnlineAccountKovo> Account = LogIn(UserToken(TEXT("acct-ref"), TEXT("acc-Ref-11aa22"), TEXT("rfr+Ref/=Tok-33bb")));
	ASSERT_TRUE(Account.IsValid());
	Account->UserToken.ExpiresIn = 150.0;
	Account->UserToken.VerifyTimer = 1000.0;

	// At exactly the threshold nothing happens; below it the refresh starts.
	AdvanceAndTick(25.0);
	AdvanceAndTick(25.0);
	EXPECT_DOUBLE_EQ(Account->UserToken.ExpiresIn, 100.0);
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Valid);
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(UserToken(TEXT("acct-ref"), TEXT("acc-Ref2-44cc55"), TEXT("rfr-Ref2-66dd"))));
	AdvanceAndTick(0.5);
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Refresh_InProgress);
	ASSERT_TRUE(WaitForEvents(TEXT("RefreshAuthComplete"), 1));

	const std::vector<FLoopbackRequest> Grants = RequestsTo("POST", Path(TEXT("/api/oauth/token")));
	ASSERT_EQ(Grants.size(), 2u);
	EXPECT_EQ(Grants[1].Body, "grant_type=refresh_token&refresh_token=rfr%2BRef%2F%3DTok-33bb&includePerms=true");
	EXPECT_EQ(Grants[1].GetHeader("Authorization"), "basic " + Utf8(BasicAuthValue(ClientId, ClientSecret)));
	EXPECT_TRUE(std::regex_match(Grants[1].GetHeader("X-Dravik-Correlation-ID"), std::regex("Tarnel-[0-9A-F]{32}")));
	EXPECT_EQ(Utf8(EventsOf(TEXT("RefreshAuthComplete"))[0]), "RefreshAuthComplete 1 ");
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Valid);
	EXPECT_EQ(Utf8(Identity->GetAuthToken(0)), "acc-Ref2-44cc55");
	EXPECT_NEAR(Account->UserToken.ExpiresIn, 3600.0, 1e-3);
	EXPECT_TRUE(Log.HasLine(TEXT("Payload=grant_type=refresh_token&refresh_token=[REDACTED]&includePerms=true"), ELogVerbosity::Verbose));
}

TEST_F(FTokenUpkeepTest, WithoutRetriesAnUnansweredRefreshLogsTheUserOut)
{
	const TSharedPtr<FUserOnlineAccountKovo> Account = LogIn(UserToken(TEXT("acct-once"), TEXT("acc-Once-77ee88"), TEXT("rfr-Once-99ff")));
	ASSERT_TRUE(Account.IsValid());
	Events.Empty();
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), FLoopbackReply::Drop());
	Account->UserToken.ExpiresIn = 10.0;
	AdvanceAndTick(0.5);
	ASSERT_TRUE(WaitForEvents(TEXT("RefreshAuthComplete"), 1, 1e-5));

	EXPECT_EQ(EventLog(),
		"LogoutComplete 0 1\n"
		"LoginStatusChanged 0 2 0 acct-once\n"
		"LoginChanged 0\n"
		"RefreshAuthComplete 0 Connection to the server failed.");
	EXPECT_TRUE(Log.HasLine(TEXT("Logout user 0. Auth no longer valid."), ELogVerbosity::Log));
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::NotLoggedIn);
}

TEST_F(FTokenRetryTest, UnansweredRefreshesAreRetriedOnTheIntervalUntilTheLimitThenLogOut)
{
	const TSharedPtr<FUserOnlineAccountKovo> Account = LogIn(UserToken(TEXT("acct-retry"), TEXT("acc-Retry-1a2b"), TEXT("rfr-Retry-3c4d")));
	ASSERT_TRUE(Account.IsValid());
	const std::string GrantPath = Path(TEXT("/api/oauth/token"));
	Backend.QueueReply("POST", GrantPath, FLoopbackReply::Drop());
	Backend.QueueReply("POST", GrantPath, TokenReply(UserToken(TEXT("acct-retry"), TEXT("acc-Retry2-5e6f"), TEXT("rfr-Retry2-7a8b"))));
	for (int32 Index = 0; Index < 3; ++Index)
	{
		Backend.QueueReply("POST", GrantPath, FLoopbackReply::Drop());
	}

	// First refresh: no answer, so a retry is due in five seconds.
	Account->UserToken.ExpiresIn = 50.0;
	AdvanceAndTick(0.5);
	ASSERT_TRUE(WaitForEvents(TEXT("RefreshAuthComplete"), 1, 1e-5));
	EXPECT_TRUE(Account->UserToken.bRefreshRetryPending);
	EXPECT_EQ(Account->UserToken.RefreshRetryCount, 1);
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Valid);
	AdvanceAndTick(4.5);
	EXPECT_EQ(GrantCount(), 2u);

	// The retry is answered: the count starts over.
	AdvanceAndTick(1.0);
	ASSERT_TRUE(WaitForEvents(TEXT("RefreshAuthComplete"), 2));
	EXPECT_EQ(GrantCount(), 3u);
	EXPECT_EQ(Account->UserToken.RefreshRetryCount, 0);
	EXPECT_FALSE(Account->UserToken.bRefreshRetryPending);
	EXPECT_EQ(Utf8(Account->UserToken.AccessToken), "acc-Retry2-5e6f");

	// Three unanswered refreshes in a row: two retries, then the user is logged out. A token
	// that a refresh has just replaced is held back for the floor first.
	Account->UserToken.ExpiresIn = 50.0;
	AdvanceAndTick(FAuthTokenKovo::RefreshHoldFloor - 0.5);
	EXPECT_EQ(GrantCount(), 3u);
	AdvanceAndTick(1.0);
	ASSERT_TRUE(WaitForEvents(TEXT("RefreshAuthComplete"), 3, 1e-5));
	AdvanceAndTick(5.5);
	ASSERT_TRUE(WaitForEvents(TEXT("RefreshAuthComplete"), 4, 1e-5));
	EXPECT_EQ(Account->UserToken.RefreshRetryCount, 2);
	EXPECT_EQ(CountEvents(TEXT("LogoutComplete")), 0);
	AdvanceAndTick(5.5);
	ASSERT_TRUE(WaitForEvents(TEXT("RefreshAuthComplete"), 5, 1e-5));

	EXPECT_EQ(GrantCount(), 6u);
	EXPECT_EQ(CountEvents(TEXT("LogoutComplete 0 1")), 1);
	EXPECT_TRUE(Log.HasLine(TEXT("Logout user 0. Auth no longer valid.")));
	EXPECT_FALSE(Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-retry"))).IsValid());
}

TEST_F(FTokenRetryTest, AnAnsweredRefreshFailureLogsOutWithoutRetry)
{
	const TSharedPtr<FUserOnlineAccountKovo> Account = LogIn(UserToken(TEXT("acct-deny"), TEXT("acc-Deny-9c0d"), TEXT("rfr-Deny-1e2f")));
	ASSERT_TRUE(Account.IsValid());
	// The error body names the refused token; identity bodies never reach the log.
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")),
		FLoopbackReply::Json(400, "{\"errorCode\":\"errors.com.dravikgames.account.auth_token.invalid_refresh_token\","
			"\"errorMessage\":\"Refresh token invalid\",\"messageVars\":[\"rfr-Deny-1e2f\"],\"numericErrorCode\":18036}"));
	Account->UserToken.ExpiresIn = 50.0;
	AdvanceAndTick(0.5);
	ASSERT_TRUE(WaitForEvents(TEXT("RefreshAuthComplete"), 1));

	EXPECT_EQ(Utf8(EventsOf(TEXT("RefreshAuthComplete"))[0]), "RefreshAuthComplete 0 Refresh token invalid");
	EXPECT_EQ(CountEvents(TEXT("LogoutComplete 0 1")), 1);
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Failed);
	EXPECT_TRUE(Log.HasLine(TEXT("errorcode=errors.com.dravikgames.account.auth_token.invalid_refresh_token errormessage=Refresh token invalid errorraw=[REDACTED]"), ELogVerbosity::Warning));
	AdvanceAndTick(10.0);
	PumpFrame();
	EXPECT_EQ(GrantCount(), 2u);
}

TEST_F(FTokenUpkeepTest, TheTokenIsVerifiedEveryIntervalAndTakesTheShorterExpiry)
{
	const FString MetaPerm(TEXT("account:accounts:acct-ver:metadata"));
	const TSharedPtr<FUserOnlineAccountKovo> Account = LogIn(UserToken(TEXT("acct-ver"), TEXT("acc-Ver-3a4b"), TEXT("rfr-Ver-5c6d")));
	ASSERT_TRUE(Account.IsValid());

	AdvanceAndTick(59.5);
	EXPECT_EQ(VerifyCount(), 0u);
	Backend.QueueReply("GET", Path(TEXT("/api/oauth/verify")), VerifyReply(TEXT("acct-ver"), 1800.0, {MetaPerm, TEXT("friends:acct-ver")}));
	AdvanceAndTick(1.0);
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Verify_InProgress);
	ASSERT_TRUE(WaitForEvents(TEXT("VerifyAuthComplete"), 1));

	const std::vector<FLoopbackRequest> Verifies = RequestsTo("GET", Path(TEXT("/api/oauth/verify")));
	ASSERT_EQ(Verifies.size(), 1u);
	EXPECT_EQ(Verifies[0].Query, "includePerms=true");
	EXPECT_EQ(Verifies[0].GetHeader("Authorization"), "bearer acc-Ver-3a4b");
	EXPECT_TRUE(Verifies[0].HasHeader("X-Dravik-Correlation-ID"));
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Valid);
	// The verification's expiry is the shorter one (HTTP dates have whole seconds).
	EXPECT_NEAR(Account->UserToken.ExpiresIn, 1800.0, 1.0);
	EXPECT_EQ(Utf8(Account->UserTokenVerify.AccountId), "acct-ver");
	EXPECT_TRUE(Account->HasPermission(TEXT("friends:acct-ver")));
	EXPECT_EQ(CountEvents(TEXT("AuthPermissionsUpdate acct-ver")), 1);

	// The next one follows a whole interval later; unchanged permissions announce nothing.
	Backend.QueueReply("GET", Path(TEXT("/api/oauth/verify")), VerifyReply(TEXT("acct-ver"), 1700.0, {MetaPerm, TEXT("friends:acct-ver")}));
	AdvanceAndTick(59.5);
	EXPECT_EQ(VerifyCount(), 1u);
	AdvanceAndTick(1.0);
	ASSERT_TRUE(WaitForEvents(TEXT("VerifyAuthComplete"), 2));
	EXPECT_EQ(VerifyCount(), 2u);
	EXPECT_EQ(CountEvents(TEXT("AuthPermissionsUpdate")), 1);
}

TEST_F(FTokenUpkeepTest, ARejectedVerificationHandsOverToARefreshOtherFailuresKeepTheToken)
{
	const TSharedPtr<FUserOnlineAccountKovo> Account = LogIn(UserToken(TEXT("acct-rej"), TEXT("acc-Rej-7e8f"), TEXT("rfr-Rej-9a0b")));
	ASSERT_TRUE(Account.IsValid());

	struct FCase
	{
		int Status;
		const char* ErrorCode;
		bool bRefresh;
	};
	const FCase Cases[] = {
		{401, "errors.com.dravikgames.common.oauth.invalid_token", true},
		{403, "ERRORS.COM.DRAVIKGAMES.account.denied", true},
		{401, "errors.com.otherco.denied", false},
		{500, "errors.com.dravikgames.common.server_error", false},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.ErrorCode);
		++Index;
		Account->UserToken.State = EAuthTokenState::Valid;
		Account->UserToken.ExpiresIn = 3000.0;
		Backend.QueueReply("GET", Path(TEXT("/api/oauth/verify")), FLoopbackReply::Json(Case.Status, MakeErrorBody(Case.ErrorCode, "No", 1)));
		const FString NextToken = FString::Printf(TEXT("acc-Rej-Next-%d-c1d2"), Index);
		Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(UserToken(TEXT("acct-rej"), NextToken, TEXT("rfr-Rej-e3f4"))));
		const size_t GrantsBefore = GrantCount();

		ASSERT_TRUE(Identity->VerifyAuth(Account->UserToken));
		ASSERT_TRUE(WaitForEvents(TEXT("VerifyAuthComplete"), Index));
		if (Case.bRefresh)
		{
			// Failed, then straight on to a refresh within the same completion.
			EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Refresh_InProgress);
			ASSERT_TRUE(WaitForEvents(TEXT("RefreshAuthComplete"), CountEvents(TEXT("RefreshAuthComplete")) + 1));
			EXPECT_EQ(GrantCount(), GrantsBefore + 1);
			EXPECT_EQ(Account->UserToken.AccessToken, NextToken);
		}
		else
		{
			Backend.ClearScripts();
			EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Valid);
			EXPECT_DOUBLE_EQ(Account->UserToken.ExpiresIn, 3000.0);
			EXPECT_EQ(GrantCount(), GrantsBefore);
		}
	}
	EXPECT_EQ(CountEvents(TEXT("LogoutComplete")), 0);
}

TEST_F(FTokenUpkeepTest, ALapsedPurchaseTokenIsReportedOnce)
{
	Identity->AddUserAccount(0, TEXT("acct-buy"), Secret(TEXT("acc-Buy-5a6b")));
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-buy")));
	ASSERT_TRUE(Account.IsValid());
	Account->PurchaseToken.AccessToken = Secret(TEXT("pur-Buy-7c8d"));
	Account->PurchaseToken.ExpiresIn = 10.0;
	Account->PurchaseToken.State = EAuthTokenState::Valid;

	AdvanceAndTick(9.5);
	EXPECT_EQ(CountEvents(TEXT("LoginPurchaseComplete")), 0);
	AdvanceAndTick(0.5);
	AdvanceAndTick(100.0);
	EXPECT_EQ(EventLog(), "LoginPurchaseComplete 0 0 acct-buy Token expired");
	EXPECT_EQ(Account->PurchaseToken.State, EAuthTokenState::NotStarted);
	EXPECT_DOUBLE_EQ(Account->PurchaseToken.ExpiresIn, 0.0);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}
