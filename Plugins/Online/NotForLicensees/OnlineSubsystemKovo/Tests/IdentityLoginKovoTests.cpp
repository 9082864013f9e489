// Login against the loopback backend: grant bodies, failures, the server's clock, the session
// kill and the post-login steps with the events that end a login.
#include <gtest/gtest.h>

#include <algorithm>

#include <limits>

#include "IdentityKovoTestFixture.h"

using namespace KovoIdentityTests;

namespace
{
const std::string BadCredentialsBody = MakeErrorBody("errors.com.dravikgames.account.invalid_account_credentials",
	"Sorry the account credentials you are using are invalid", 18031);

class FIdentityLoginTest : public FIdentityKovoTest
{
protected:
	FOnlineAccountCredentials Password(const TCHAR* Id = TEXT("player@example.test"))
	{
		return FOnlineAccountCredentials(TEXT("dravik"), Id, Secret(TEXT("pa55-w0rd-Login-7q")));
	}

	bool WaitForLoginComplete(int32 Count = 1, double ManualStep = 0.0)
	{
		return PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) >= Count; }, ManualStep);
	}
};

class FIdentityMultiLoginTest : public FIdentityLoginTest
{
protected:
	FString ExtraIni() const override { return TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\nbAllowMultiLogin=true\n"); }
};
} // namespace

TEST_F(FIdentityLoginTest, EachCredentialTypeSendsItsEncodedGrantWithTheClientsBasicAuthorization)
{
	struct FCase
	{
		const TCHAR* Type;
		const TCHAR* Id;
		const TCHAR* Token;
		const char* Body;
	};
	const FCase Cases[] = {
		{TEXT("DrAvIk"), TEXT("player one@example.test"), TEXT("p&ss=w rd+1"),
			"grant_type=password&username=player%20one%40example.test&password=p%26ss%3Dw%20rd%2B1&includePerms=true"},
		{TEXT("internal"), TEXT("acct id"), TEXT("intKey:Secret9"),
			"grant_type=external_auth&external_auth_type=internal&external_auth_token=acct%20id%3AintKey%3ASecret9&includePerms=true"},
		{TEXT("authcode"), TEXT("unused-id"), TEXT("auth/Code?77"), "grant_type=authorization_code&code=auth%2FCode%3F77&includePerms=true"},
		{TEXT("ExchangeCode"), TEXT(""), TEXT("exch-Code~55"), "grant_type=exchange_code&exchange_code=exch-Code~55&includePerms=true"},
		{TEXT("REFRESH"), TEXT(""), TEXT("rfr+/=Tok3n"), "grant_type=refresh_token&refresh_token=rfr%2B%2F%3DTok3n&includePerms=true"},
		{TEXT("XBL"), TEXT(""), TEXT("xbl tok&en=1"), "grant_type=external_auth&external_auth_type=XBL&external_auth_token=xbl%20tok%26en%3D1&includePerms=true"},
	};
	Backend.SetReply("POST", Path(TEXT("/api/oauth/token")), FLoopbackReply::Json(400, BadCredentialsBody));

	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Type));
		Backend.ClearRequests();
		Events.Empty();
		if (FCString::Strlen(Case.Id) > 0)
		{
			Secret(Case.Id);
		}
		ASSERT_TRUE(Identity->Login(0, FOnlineAccountCredentials(Case.Type, Case.Id, Secret(Case.Token))));
		ASSERT_TRUE(WaitForLoginComplete());

		const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
		ASSERT_EQ(Requests.size(), 1u);
		EXPECT_EQ(Requests[0].Method, "POST");
		EXPECT_EQ(Requests[0].Target, "/account/api/oauth/token");
		EXPECT_EQ(Requests[0].Body, Case.Body);
		EXPECT_EQ(Requests[0].GetHeader("Authorization"), "basic " + Utf8(BasicAuthValue(ClientId, ClientSecret)));
		EXPECT_EQ(Requests[0].GetHeader("Content-Type"), "application/x-www-form-urlencoded");
		EXPECT_FALSE(Requests[0].HasHeader("X-Dravik-Correlation-ID"));
		ASSERT_EQ(Events.Num(), 2);
		EXPECT_EQ(Utf8(Events[0]), "LoginComplete 0 0  errormessage=Sorry the account credentials you are using are invalid errorcode=18031");
	}
	EXPECT_TRUE(Log.HasLine(TEXT("Sending Login request. url=") + Backend.GetBaseUrl() + TEXT("/account, type=XBL, id=[REDACTED]"), ELogVerbosity::Log));
}

TEST_F(FIdentityLoginTest, RefusedLoginsAnswerAtOnceAndSendNothing)
{
	EXPECT_FALSE(Identity->Login(1, Password()));
	EXPECT_TRUE(Log.HasLine(TEXT("Login request failed. Invalid LocalUserNum=1"), ELogVerbosity::Warning));

	EXPECT_FALSE(Identity->Login(0, FOnlineAccountCredentials(TEXT("dravik"), TEXT("someone"), TEXT(""))));
	ASSERT_EQ(Events.Num(), 1);
	EXPECT_EQ(Utf8(Events[0]), "LoginComplete 0 0  Empty auth token");

	// A second login while the first waits for its grant, then while its user info is pending.
	FTokenAnswer Token = UserToken(TEXT("acct-pending"), TEXT("acc-Pending-0a1b2c"));
	Token.Perms.Empty();
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(Token).WithDelay(std::chrono::milliseconds(200)));
	Backend.SetReply("GET", Path(TEXT("/api/public/account/acct-pending")),
		FLoopbackReply::Json(200, "{\"id\":\"acct-pending\"}").WithDelay(std::chrono::milliseconds(300)));
	Backend.SetReply("DELETE", Path(TEXT("/api/oauth/sessions/kill")), FLoopbackReply::Empty(204));
	Events.Empty();
	ASSERT_TRUE(Identity->Login(0, Password(TEXT("pending@example.test"))));
	EXPECT_FALSE(Identity->Login(0, Password(TEXT("pending@example.test"))));
	ASSERT_TRUE(PumpUntil([&] { return RequestsTo("GET", Path(TEXT("/api/public/account/acct-pending"))).size() == 1; }));
	EXPECT_FALSE(Identity->Login(0, Password(TEXT("pending@example.test"))));
	ASSERT_TRUE(WaitForLoginComplete(3));

	EXPECT_EQ(Utf8(Events[0]), "LoginComplete 0 0  Already pending auth for user=[REDACTED] type=dravik");
	EXPECT_EQ(Utf8(Events[1]), "LoginComplete 0 0  Already pending user info for user=[REDACTED] type=dravik");
	EXPECT_EQ(Utf8(Events[2]), "LoginComplete 0 1 acct-pending ");
	EXPECT_EQ(RequestsTo("POST", Path(TEXT("/api/oauth/token"))).size(), 1u);
}

TEST_F(FIdentityLoginTest, FailedGrantsReachTheCallerDecoratedAndLeaveNobodyLoggedIn)
{
	struct FCase
	{
		FLoopbackReply Reply;
		const char* Error;
		const char* UserId;
	};
	const FCase Cases[] = {
		{FLoopbackReply::Json(200, "{\"access_token\":\"acc-NoUser-93jd\",\"expires_in\":60}"), "errormessage=No user id errorcode=0", ""},
		{FLoopbackReply::Json(200, "{\"account_id\":\"acct-notoken\",\"expires_in\":60}"), "errormessage=No auth token errorcode=0", "acct-notoken"},
		{FLoopbackReply::Text(200, "not a token"), "errormessage=Invalid response payload errorcode=0", ""},
		{FLoopbackReply::Json(400, BadCredentialsBody), "errormessage=Sorry the account credentials you are using are invalid errorcode=18031", ""},
		{FLoopbackReply::Json(400, MakeErrorBody("errors.com.dravikgames.x", "errormessage=Already told errorcode=7", 7)),
			"errormessage=Already told errorcode=7", ""},
		// The code's key is found without regard to case; a '=' with no key before it is not it.
		{FLoopbackReply::Json(400, MakeErrorBody("errors.com.dravikgames.x", "ErrorCode=8 said so", 8)), "errormessage=ErrorCode=8 said so", ""},
		{FLoopbackReply::Json(400, MakeErrorBody("errors.com.dravikgames.x", "a=b, code= errorcode =9", 9)),
			"errormessage=a=b, code= errorcode =9 errorcode=9", ""},
		{FLoopbackReply::Drop(), "errormessage=Connection to the server failed. errorcode=0", ""},
	};
	Secret(TEXT("acc-NoUser-93jd"));

	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Error);
		Events.Empty();
		Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), Case.Reply);
		ASSERT_TRUE(Identity->Login(0, Password()));
		ASSERT_TRUE(WaitForLoginComplete(1, 1e-5));

		ASSERT_EQ(Events.Num(), 2);
		EXPECT_EQ(Utf8(Events[0]), std::string("LoginComplete 0 0 ") + Case.UserId + " " + Case.Error);
		EXPECT_EQ(Utf8(Events[1]), std::string("LoginPurchaseComplete 0 0 ") + Case.UserId + " " + Case.Error);
		EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::NotLoggedIn);
		EXPECT_FALSE(Identity->GetUniquePlayerId(0).IsValid());
		EXPECT_TRUE(Log.HasLine(FString(TEXT("Login request failed. ")) + Case.Error, ELogVerbosity::Warning));
	}
	EXPECT_EQ(RequestsTo("DELETE", Path(TEXT("/api/oauth/sessions/kill"))).size(), 0u);
}

TEST_F(FIdentityLoginTest, SuccessfulLoginKillsOtherSessionsRunsTheStepsAndThenAnnouncesTheLogin)
{
	const FTokenAnswer Token = UserToken(TEXT("acct-full"), TEXT("acc-Full-5d6e7f"), TEXT("rfr-Full-8a9b0c"));
	ScriptLogin(Token,
		"{\"id\":\"acct-full\",\"displayName\":\"Full Player\",\"name\":\"Real Name\",\"lastLogin\":\"2029-12-31T10:00:00.000Z\","
		"\"headless\":true,\"age\":3,\"verified\":false,\"tags\":[\"a\"],\"nested\":{\"x\":1},\"gone\":null}",
		"{\"favorite\":\"blue\",\"level\":3}");

	ASSERT_TRUE(Identity->Login(0, Password()));
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginChanged")) == 1 && Log.HasLine(TEXT("Kill auth sessions request complete.")); }));

	// Announced once every step reported: completion first, then the status, then the change.
	const std::string Expected = "LoginComplete 0 1 acct-full \n"
		"LoginStatusChanged 0 0 2 acct-full\n"
		"LoginChanged 0";
	EXPECT_EQ(EventLog(), Expected);
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::LoggedIn);
	EXPECT_EQ(Utf8(Identity->GetAuthToken(0)), "acc-Full-5d6e7f");
	EXPECT_TRUE(FOnlineIdentityKovoTestAccess::AsyncLoginTasks(*Identity).IsEmpty());

	const std::vector<FLoopbackRequest> Kills = RequestsTo("DELETE", Path(TEXT("/api/oauth/sessions/kill")));
	ASSERT_EQ(Kills.size(), 1u);
	EXPECT_EQ(Kills[0].Query, "killType=OTHERS_ACCOUNT_CLIENT_SERVICE");
	EXPECT_EQ(Kills[0].GetHeader("Authorization"), "bearer acc-Full-5d6e7f");
	EXPECT_FALSE(Kills[0].HasHeader("X-Dravik-Correlation-ID"));
	for (const TCHAR* StepPath : {TEXT("/api/public/account/acct-full"), TEXT("/api/accounts/acct-full/metadata")})
	{
		const std::vector<FLoopbackRequest> Step = RequestsTo("GET", Path(StepPath));
		ASSERT_EQ(Step.size(), 1u) << Utf8(StepPath);
		EXPECT_EQ(Step[0].GetHeader("Authorization"), "bearer acc-Full-5d6e7f");
	}

	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-full")));
	ASSERT_TRUE(Account.IsValid());
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Valid);
	EXPECT_TRUE(Account->bHeadless);
	EXPECT_EQ(Utf8(Account->LastLoginTime), "2029-12-31T10:00:00.000Z");
	EXPECT_EQ(Utf8(Account->GetRealName()), "Real Name");
	EXPECT_EQ(Utf8(Account->GetDisplayName()), "Full Player");
	FString Value;
	EXPECT_TRUE(Account->GetAccountData(TEXT("age"), Value));
	EXPECT_EQ(Utf8(Value), "3.000000");
	EXPECT_TRUE(Account->GetAccountData(TEXT("verified"), Value));
	EXPECT_EQ(Utf8(Value), "false");
	EXPECT_TRUE(Account->GetAccountData(TEXT("favorite"), Value));
	EXPECT_EQ(Utf8(Value), "blue");
	for (const TCHAR* Skipped : {TEXT("tags"), TEXT("nested"), TEXT("gone"), TEXT("level")})
	{
		EXPECT_FALSE(Account->GetAccountData(Skipped, Value)) << Utf8(Skipped);
	}
	// The credentials live only as long as the steps.
	EXPECT_TRUE(Account->LoginCredentials.Token.IsEmpty());
	EXPECT_TRUE(Account->LoginCredentials.Id.IsEmpty());
}

TEST_F(FIdentityLoginTest, WithoutTheMetaDataPermissionOnlyTheUserInfoDecides)
{
	FTokenAnswer Token = UserToken(TEXT("acct-noperm"), TEXT("acc-NoPerm-1f2e3d"));
	Token.Perms = {TEXT("account:accounts:acct-noperm:metadatax")};
	ScriptLogin(Token);

	ASSERT_TRUE(Identity->Login(0, Password()));
	ASSERT_TRUE(WaitForLoginComplete());

	// Steps 1 to 3 all failed (no permission, no XMPP, no external auths query): still a success.
	EXPECT_EQ(Utf8(Events[0]), "LoginComplete 0 1 acct-noperm ");
	EXPECT_EQ(RequestsTo("GET", Path(TEXT("/api/accounts/acct-noperm/metadata"))).size(), 0u);
}

TEST_F(FIdentityMultiLoginTest, AllowedMultiLoginKillsNoSession)
{
	ASSERT_TRUE(FOnlineIdentityKovoTestAccess::AllowMultiLogin(*Identity));
	LogIn(UserToken(TEXT("acct-multi"), TEXT("acc-Multi-4c5b6a")));
	EXPECT_EQ(Utf8(Events[0]), "LoginComplete 0 1 acct-multi ");
	EXPECT_EQ(RequestsTo("DELETE", Path(TEXT("/api/oauth/sessions/kill"))).size(), 0u);
}

TEST_F(FIdentityLoginTest, FailedUserInfoFailsTheLoginWithItsErrorAndLeavesNoTokenBehind)
{
	const FTokenAnswer Token = UserToken(TEXT("acct-noinfo"), TEXT("acc-NoInfo-7e8d9c"), TEXT("rfr-NoInfo-0f1e2d"));
	ScriptLogin(Token);
	// The meta data answers first with its own failure; the caller still hears the user info's.
	Backend.SetReply("GET", Path(TEXT("/api/public/account/acct-noinfo")),
		FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "Info broke", 1000))
			.WithDelay(std::chrono::milliseconds(100)));
	Backend.SetReply("GET", Path(TEXT("/api/accounts/acct-noinfo/metadata")),
		FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "Meta broke", 1000)));

	ASSERT_TRUE(Identity->Login(0, Password()));
	ASSERT_TRUE(WaitForLoginComplete());

	const std::string Expected = "LoginComplete 0 0 acct-noinfo Info broke";
	EXPECT_EQ(EventLog(), Expected);
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::NotLoggedIn);
	EXPECT_EQ(Identity->GetLoginStatus(FUniqueNetIdString(TEXT("acct-noinfo"))), ELoginStatus::NotLoggedIn);
	EXPECT_FALSE(Identity->GetUniquePlayerId(0).IsValid());
	EXPECT_FALSE(Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-noinfo"))).IsValid());
	EXPECT_TRUE(Identity->GetAuthToken(0).IsEmpty());

	// Nothing of the failed login is kept up: no refresh or verification follows. (The login's
	// other steps may still reach the backend under load, so only token upkeep is counted.)
	ASSERT_TRUE(PumpUntil([this] { return RequestsInRetryManager() == 0; }));
	const size_t RequestsBefore = Backend.GetRequestCount();
	const size_t TokenRequests = RequestsTo("POST", Path(TEXT("/api/oauth/token"))).size();
	const size_t Verifications = RequestsTo("GET", Path(TEXT("/api/oauth/verify"))).size();
	AdvanceAndTick(4000.0);
	PumpFrame();
	std::string Late;
	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	for (size_t Index = RequestsBefore; Index < Sent.size(); ++Index)
	{
		Late += Sent[Index].Method + " " + Sent[Index].Target + "\n";
	}
	EXPECT_EQ(RequestsTo("POST", Path(TEXT("/api/oauth/token"))).size(), TokenRequests) << Late;
	EXPECT_EQ(RequestsTo("GET", Path(TEXT("/api/oauth/verify"))).size(), Verifications) << Late;
}

TEST_F(FIdentityLoginTest, LogoutBeforeTheLastStepEndsTheLoginWithOneFailure)
{
	const FTokenAnswer Token = UserToken(TEXT("acct-quit"), TEXT("acc-Quit-2b3c4d"));
	ScriptLogin(Token);
	Backend.SetReply("GET", Path(TEXT("/api/public/account/acct-quit")),
		FLoopbackReply::Json(200, "{\"id\":\"acct-quit\"}").WithDelay(std::chrono::milliseconds(200)));

	ASSERT_TRUE(Identity->Login(0, Password()));
	ASSERT_TRUE(PumpUntil([&] { return RequestsTo("GET", Path(TEXT("/api/public/account/acct-quit"))).size() == 1; }));
	ASSERT_TRUE(Identity->Logout(0));

	// The logout's own events first, then the one failed completion of the login.
	const std::string Expected = "LogoutComplete 0 1\n"
		"LoginStatusChanged 0 2 0 acct-quit\n"
		"LoginChanged 0\n"
		"LoginComplete 0 0 acct-quit Login canceled by logout. Logout requested";
	EXPECT_EQ(EventLog(), Expected);

	// The late user info finds no login to end.
	ASSERT_TRUE(PumpUntil([&] { return Log.HasLine(TEXT("QueryLoggedInUserInfo request complete.")); }));
	PumpFrame();
	EXPECT_EQ(EventLog(), Expected);

	// The logout ended the token's own session; the token shows in the log only as "[REDACTED]".
	EXPECT_EQ(RequestsTo("DELETE", Path(TEXT("/api/oauth/sessions/kill/acc-Quit-2b3c4d"))).size(), 1u);
	EXPECT_TRUE(Log.HasLine(TEXT("/api/oauth/sessions/kill/[REDACTED], id=acct-quit"), ELogVerbosity::VeryVerbose));
}

TEST_F(FIdentityLoginTest, LifetimesAreMeasuredAgainstTheServersDate)
{
	// The server's clock runs a minute ahead of ours: a minute less of both lifetimes is left.
	FTokenAnswer Token = UserToken(TEXT("acct-skew"), TEXT("acc-Skew-6f7a8b"), TEXT("rfr-Skew-9c0d1e"));
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(Token, 60.0));
	ScriptLogin(Token);
	ASSERT_TRUE(Identity->Login(0, Password()));
	ASSERT_TRUE(WaitForLoginComplete());
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-skew")));
	ASSERT_TRUE(Account.IsValid());
	EXPECT_NEAR(Account->UserToken.ExpiresIn, 3540.0, 1e-3);
	EXPECT_NEAR(Account->UserToken.RefreshExpiresIn, 7140.0, 1e-3);
}

TEST_F(FIdentityLoginTest, AGrantWithoutAnAbsoluteExpiryKeepsItsSecondsAndIsNotRefreshedAtOnce)
{
	FTokenAnswer Token = UserToken(TEXT("acct-secs"), TEXT("acc-Secs-3a4b5c"), TEXT("rfr-Secs-6d7e8f"));
	Token.bWithExpiresAt = false;
	Token.ExpiresIn = 1800.0;
	const TSharedPtr<FUserOnlineAccountKovo> Account = LogIn(Token);
	ASSERT_TRUE(Account.IsValid());
	EXPECT_DOUBLE_EQ(Account->UserToken.ExpiresIn, 1800.0);
	EXPECT_EQ(Account->UserToken.ExpiresAt, Clock.UtcNow() + FTimespan::FromSeconds(1800.0));

	AdvanceAndTick(1.0);
	PumpFrame();
	EXPECT_EQ(RequestsTo("POST", Path(TEXT("/api/oauth/token"))).size(), 1u);
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Valid);
}

TEST_F(FIdentityLoginTest, ServerTimeFallsBackToTheLocalClockWithAWarning)
{
	struct FCase
	{
		FString Date;
		const TCHAR* Warning;
		double ExpectedExpiresIn;
	};
	const FDateTime Now = Clock.UtcNow();
	const FCase Cases[] = {
		{(Now + FTimespan::FromSeconds(30.0)).ToHttpDate(), nullptr, 570.0},
		{FString(), TEXT("No date in response header, using local calculation"), 600.0},
		{TEXT("yesterday at noon"), TEXT("Failed to parse response UTC time, using local calculation"), 600.0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Date));
		Log.Clear();
		FAuthTokenKovo Token;
		Token.ExpiresIn = 123.0;
		Token.ExpiresAt = Now + FTimespan::FromSeconds(600.0);
		Token.RefreshExpiresAt = Now + FTimespan::FromSeconds(900.0);
		FOnlineIdentityKovo::ApplyServerTimeToAuthToken(Case.Date, Token);
		EXPECT_NEAR(Token.ExpiresIn, Case.ExpectedExpiresIn, 1e-3);
		EXPECT_NEAR(Token.RefreshExpiresIn, Case.ExpectedExpiresIn + 300.0, 1e-3);
		if (Case.Warning)
		{
			EXPECT_TRUE(Log.HasLine(Case.Warning, ELogVerbosity::Warning));
		}
		EXPECT_TRUE(Log.HasLine(TEXT(" drift: "), ELogVerbosity::Verbose));
	}
}

TEST_F(FIdentityLoginTest, OutlandishLifetimesAreBoundedBeforeDateArithmetic)
{
	const FDateTime Now = Clock.UtcNow();
	for (const double Lifetime : {1e12, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN()})
	{
		SCOPED_TRACE(Lifetime);
		FAuthTokenKovo Token;
		Token.ExpiresIn = Lifetime;
		Token.RefreshExpiresIn = Lifetime;
		FOnlineIdentityKovo::ApplyServerTimeToAuthToken(Now.ToHttpDate(), Token);
		EXPECT_LE(FMath::Abs(Token.ExpiresIn), 10.0 * 366 * 24 * 3600);
		EXPECT_NEAR((Token.ExpiresAt - Now).GetTotalSeconds(), Token.ExpiresIn, 1.0);
		EXPECT_NEAR((Token.RefreshExpiresAt - Now).GetTotalSeconds(), Token.RefreshExpiresIn, 1.0);
	}
}

TEST_F(FIdentityLoginTest, ANewerPostOfAKeyCancelsTheOlderOne)
{
	Identity->AddUserAccount(0, TEXT("acct-post"), Secret(TEXT("acc-Post-0e1f2a")));
	Backend.SetReply("POST", Path(TEXT("/api/accounts/acct-post/metadata")),
		FLoopbackReply::Json(200, "{}").WithDelay(std::chrono::milliseconds(100)));

	ASSERT_TRUE(Identity->PostLoggedInUserMetaData(FUniqueNetIdString(TEXT("acct-post")), TEXT("color"), TEXT("red")));
	ASSERT_TRUE(Identity->PostLoggedInUserMetaData(FUniqueNetIdString(TEXT("acct-post")), TEXT("COLOR"), TEXT("blue")));
	ASSERT_TRUE(PumpUntil([&] {
		return Log.HasLine(TEXT("PostLoggedInUserMetaData request failed."), ELogVerbosity::Warning) &&
			Log.HasLine(TEXT("PostLoggedInUserMetaData request complete."));
	}));

	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-post")));
	FString Value;
	ASSERT_TRUE(Account->GetAccountData(TEXT("color"), Value));
	EXPECT_EQ(Utf8(Value), "blue");

	// The cancelled post may still reach the backend, and after the newer one: find the newer.
	const std::vector<FLoopbackRequest> Posts = RequestsTo("POST", Path(TEXT("/api/accounts/acct-post/metadata")));
	const auto Newer = std::find_if(Posts.begin(), Posts.end(),
		[](const FLoopbackRequest& Post) { return Post.Body.find("\"key\": \"COLOR\"") != std::string::npos; });
	ASSERT_NE(Newer, Posts.end());
	const std::string& Body = Newer->Body;
	EXPECT_LT(Body.find("\"value\": \"blue\""), Body.find("\"key\": \"COLOR\"")) << Body;
	EXPECT_EQ(Newer->GetHeader("Authorization"), "bearer acc-Post-0e1f2a");
}

TEST_F(FIdentityLoginTest, TheUserIdGoesIntoAccountUrlsPercentEncoded)
{
	// An id that holds URL syntax must stay one path segment.
	const FString Id(TEXT("a b/c?d#e"));
	Identity->AddUserAccount(0, Id, Secret(TEXT("acc-Encode-5d6e7f")));
	Identity->GetUserAccountKovo(FUniqueNetIdString(Id))->UserToken.Perms.Add(FAuthTokenPermissionKovo(FString::Printf(TEXT("account:accounts:%s:metadata"), *Id)));
	const FString Encoded = FGenericPlatformHttp::UrlEncode(Id);
	Backend.SetPrefixReply("GET", Path(TEXT("/api/")), FLoopbackReply::Json(200, "{}"));
	Backend.SetPrefixReply("POST", Path(TEXT("/api/")), FLoopbackReply::Json(200, "{}"));

	ASSERT_TRUE(Identity->QueryLoggedInUserInfo(0, FUniqueNetIdString(Id), false));
	ASSERT_TRUE(Identity->QueryLoggedInUserMetaData(0, FUniqueNetIdString(Id), false));
	ASSERT_TRUE(Identity->PostLoggedInUserMetaData(FUniqueNetIdString(Id), TEXT("color"), TEXT("red")));
	ASSERT_TRUE(WaitForRequests(3));

	EXPECT_EQ(RequestsTo("GET", Path(*(TEXT("/api/public/account/") + Encoded))).size(), 1u);
	EXPECT_EQ(RequestsTo("GET", Path(*FString::Printf(TEXT("/api/accounts/%s/metadata"), *Encoded))).size(), 1u);
	EXPECT_EQ(RequestsTo("POST", Path(*FString::Printf(TEXT("/api/accounts/%s/metadata"), *Encoded))).size(), 1u);
	for (const FLoopbackRequest& Request : Backend.GetRequests())
	{
		EXPECT_TRUE(Request.Query.empty()) << Request.Target;
	}
}
