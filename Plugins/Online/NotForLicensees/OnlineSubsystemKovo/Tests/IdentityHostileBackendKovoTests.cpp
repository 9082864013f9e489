// Identity against a broken or hostile backend: wrong clocks, hanging verifications, answers for
// another client or account, ids that cannot go into a URL, oversized answers and redirects.
// Each ends in one clear failure, never in a flood, a hang or a wrong account.
#include <gtest/gtest.h>

#include "Http.h"
#include "IdentityKovoTestFixture.h"

using namespace KovoIdentityTests;

namespace
{
// Common steps for the misbehaving-backend tests. LogInAndWait scripts and runs a login to its
// end, RunClock moves the test clock through upkeep without outrunning the requests, and TheLogin
// with ExpectFailed check that a login ended exactly once and for the stated reason.
class FIdentityHostileTest : public FIdentityKovoTest
{
protected:
	FOnlineAccountCredentials Password()
	{
		return FOnlineAccountCredentials(TEXT("dravik"), TEXT("player@example.test"), Secret(TEXT("pa55-Hostile-3e4f5a")));
	}

	/** Logs in local user 0 with Answer and the login's scripted answers; false when it did not end. */
	bool LogInAndWait(const FTokenAnswer& Answer, const std::string& UserInfo = std::string())
	{
		ScriptLogin(Answer, UserInfo);
		// Taken before Login, so a completion raised inside that call is counted too. A failed
		// login also gives true here; the caller has to look at the event or the status for the
		// outcome.
		const int32 Before = CountEvents(TEXT("LoginComplete"));
		return Identity->Login(0, Password()) && PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) > Before; });
	}

	/** Runs the clock forward in steps, letting every request answer before the next step. */
	void RunClock(double Seconds, double Step)
	{
		// For example 60 s in steps of 0.25 s makes 240 passes. Time moves after outstanding
		// requests have settled, so the number of requests depends on the code's schedule and not
		// on how fast the loopback answers. Step must be above zero.
		for (double Done = 0.0; Done < Seconds; Done += Step)
		{
			PumpUntil([this] { return RequestsInRetryManager() == 0; });
			AdvanceAndTick(Step);
		}
		// Lets the requests started by the last step finish, so counts taken afterwards are
		// complete.
		PumpUntil([this] { return RequestsInRetryManager() == 0; });
	}

	// Counts logins, refreshes and client grants alike, so tests take a baseline and compare
	// differences.
	size_t TokenRequests() const { return RequestsTo("POST", Path(TEXT("/api/oauth/token"))).size(); }

	/** After a frame, the one login completion since the events were emptied; the test fails when there is not exactly one. */
	FString TheLogin()
	{
		// The extra frame gives a surplus completion the chance to appear; without it a login that
		// ended twice could pass as having ended once.
		PumpFrame();
		const TArray<FString> Logins = EventsOf(TEXT("LoginComplete"));
		EXPECT_EQ(Logins.Num(), 1) << EventLog();
		// An empty string on failure lets the checks that follow fail normally instead of indexing
		// into an empty array.
		return Logins.Num() == 1 ? Logins[0] : FString();
	}

	/** Login is a failed completion of local user 0 whose error holds Error. */
	void ExpectFailed(const FString& Login, const TCHAR* Error)
	{
		EXPECT_TRUE(Login.StartsWith(TEXT("LoginComplete 0 0 "))) << EventLog();
		EXPECT_TRUE(Login.Contains(Error)) << EventLog();
	}
};

// The same helpers on a dedicated server, where the login under test is an auto-login by client
// grant.
class FServerHostileTest : public FIdentityHostileTest
{
protected:
	bool IsDedicated() const override { return true; }
};
} // namespace

TEST_F(FIdentityHostileTest, GrantsAlreadyExpiredOnArrivalDoNotStartARefreshStorm)
{
	ASSERT_TRUE(LogInAndWait(UserToken(TEXT("acct-clock"), TEXT("acc-Clock-1a2b"), TEXT("rfr-Clock-3c4d"))));
	// From now on every grant the backend hands out is expired on arrival.
	FTokenAnswer Expired = UserToken(TEXT("acct-clock"), TEXT("acc-ClockStale-5e6f"), TEXT("rfr-ClockStale-7a8b"));
	// A negative lifetime dates the expiry 30 s before the answer, as a backend with a wrong clock
	// would.
	Expired.ExpiresIn = -30.0;
	// A standing answer instead of a queued one: however many refreshes are sent, each gets an
	// expired grant, so the loop cannot end through a good answer.
	Backend.SetReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(Expired));
	const size_t Before = TokenRequests();

	// The login's token comes due; then a minute of upkeep.
	AdvanceAndTick(3550.0);
	RunClock(60.0, 0.25);
	const size_t Refreshes = TokenRequests() - Before;
	// The lower bound shows that refreshing continues, the upper one that it is spaced out: one
	// refresh per step would give up to 240 in this minute.
	EXPECT_GE(Refreshes, 2u);
	EXPECT_LE(Refreshes, 6u) << "refreshes back off while every answer is already expired";
	// The error is logged once for the whole run and not again with each stale answer.
	EXPECT_EQ(Log.CountLines(TEXT("is already due for refresh on arrival"), ELogVerbosity::Error), 1);
}

TEST_F(FIdentityHostileTest, GrantsDatedInThePastEndTheLoginInsteadOfAStorm)
{
	// Both expiries lie decades back: "expires_at" and "refresh_expires_at" before 1970.
	const double LongAgo = -2.0e9;
	struct FCase
	{
		const char* Name;
		bool bFirstGrantInThePast;
	};
	for (const FCase& Case : {FCase{"the login's own grant", true}, FCase{"a refresh's grant", false}})
	{
		SCOPED_TRACE(Case.Name);
		FTokenAnswer Good = UserToken(TEXT("acct-past"), TEXT("acc-Past-1a2b"), TEXT("rfr-Past-3c4d"));
		FTokenAnswer Past = UserToken(TEXT("acct-past"), TEXT("acc-PastStale-5e6f"), TEXT("rfr-PastStale-7a8b"));
		Past.ExpiresIn = LongAgo;
		Past.RefreshExpiresIn = LongAgo;
		// The login has to end in both cases, even when its own grant is long expired; whether it
		// holds is decided by the upkeep that follows.
		ASSERT_TRUE(LogInAndWait(Case.bFirstGrantInThePast ? Past : Good));
		Backend.SetReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(Past));
		const size_t Before = TokenRequests();
		if (!Case.bFirstGrantInThePast)
		{
			// Only the good token needs time to come due. The first case starts out expired, so
			// upkeep can act on it at once.
			AdvanceAndTick(3550.0);
		}
		// Ten minutes of upkeep: the login ends once, with its reason, and nothing more is asked.
		RunClock(600.0, 0.25);
		// With the first grant in the past the refresh token has expired as well, so no refresh is
		// tried. In the second case one refresh is allowed, the one that brings back the stale
		// grant.
		EXPECT_LE(TokenRequests() - Before, Case.bFirstGrantInThePast ? 0u : 1u);
		EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::NotLoggedIn);
		EXPECT_EQ(Log.CountLines(TEXT("Logout user 0. Auth no longer valid. The refresh token has expired.")), 1);
		// The log and the events are emptied so that the exact counts of the second case do not
		// include the first.
		Log.Clear();
		Events.Empty();
	}
}

TEST_F(FIdentityHostileTest, ClientGrantsDatedInThePastBackOff)
{
	FTokenAnswer Past;
	Past.AccessToken = Secret(TEXT("cli-Past-9c0d"));
	Past.ClientId = ClientId;
	Past.ExpiresIn = -2.0e9;
	Backend.SetReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(Past));
	Backend.SetReply("GET", "/qo/api/ping", FLoopbackReply::Json(200, "{}"));
	// The game keeps sending client requests; each needs the client token.
	const auto SendClientRequest = [this] {
		// No completion handler is bound, because the test looks at the token requests and not at
		// what becomes of the pings.
		const TSharedRef<FOnlineHttpRequest> Request = Identity->CreateOnlineHttpRequest();
		Request->SetURL(Backend.GetBaseUrl() + TEXT("/qo/api/ping"));
		Request->SetVerb(TEXT("GET"));
		FString Error;
		// Queuing must succeed on every step, including those where the client token is stale and
		// the next grant is still being held back.
		EXPECT_TRUE(Subsystem->ProcessRequestAsClient(*Identity, ClientId, Request, Error)) << Utf8(Error);
	};
	// 480 steps of 0.25 s make 120 s.
	for (int32 Step = 0; Step < 480; ++Step)
	{
		SendClientRequest();
		PumpUntil([this] { return RequestsInRetryManager() == 0; });
		AdvanceAndTick(0.25);
	}
	PumpUntil([this] { return RequestsInRetryManager() == 0; });
	// Two minutes: grants back off (5, 10, 20, 40, 80 s), not one a tick.
	EXPECT_GE(TokenRequests(), 2u);
	// With waits of 5, 10, 20 and 40 s, grants fall at about 0, 5, 15, 35 and 75 s, and the next
	// would come at 155 s, after the end. That is about five, and the bounds leave some room on
	// either side.
	EXPECT_LE(TokenRequests(), 7u);
	EXPECT_EQ(Log.CountLines(TEXT("is already due for renewal on arrival"), ELogVerbosity::Error), 1);
}

TEST_F(FIdentityHostileTest, ADueRefreshGoesAheadOfAVerificationThatHangs)
{
	ASSERT_TRUE(LogInAndWait(UserToken(TEXT("acct-hang"), TEXT("acc-Hang-1a2b"), TEXT("rfr-Hang-3c4d"))));
	// Held means the backend receives the request and withholds the answer until ReleaseHeld,
	// which keeps the verification open for as long as the test needs.
	Backend.QueueReply("GET", Path(TEXT("/api/oauth/verify")),
		FLoopbackReply::Json(200, "{\"account_id\":\"acct-hang\",\"client_id\":\"x\",\"expires_in\":3000}").Held());
	// A little over a minute is enough for upkeep to start a verification of the token.
	AdvanceAndTick(61.0);
	ASSERT_TRUE(Backend.WaitForHeldCount(1));
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-hang")));
	ASSERT_TRUE(Account.IsValid());
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Verify_InProgress);

	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(UserToken(TEXT("acct-hang"), TEXT("acc-HangNew-5e6f"), TEXT("rfr-HangNew-7a8b"))));
	const size_t Before = TokenRequests();
	// Together with the 61 s above, the token is now about 3511 s old and due for a refresh while
	// the verification is still unanswered.
	AdvanceAndTick(3450.0);
	// Both conditions are needed: the count proves that a refresh was sent, and the state that its
	// answer has been taken in.
	ASSERT_TRUE(PumpUntil([&] { return TokenRequests() > Before && Account->UserToken.State == EAuthTokenState::Valid; }));
	EXPECT_EQ(Utf8(Account->UserToken.AccessToken), "acc-HangNew-5e6f");

	// The verification's late answer is about the old token and changes nothing.
	ASSERT_TRUE(Backend.ReleaseHeld());
	// A dropped answer changes no state, so the log line is the one sign that it was handled. The
	// answer names the right account, which means the account alone is not enough to accept it;
	// the token must also be the one it was asked about.
	ASSERT_TRUE(PumpUntil([&] { return Log.HasLine(TEXT("Verify auth answer dropped: the token of acct-hang was replaced meanwhile.")); }));
	EXPECT_EQ(Utf8(Account->UserToken.AccessToken), "acc-HangNew-5e6f");
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Valid);
}

TEST_F(FIdentityHostileTest, TokenUpkeepAndLogoutGetThroughWhileAnotherServiceHangs)
{
	ASSERT_TRUE(LogInAndWait(UserToken(TEXT("acct-starve"), TEXT("acc-Starve-1a2b"), TEXT("rfr-Starve-3c4d"))));
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-starve")));
	ASSERT_TRUE(Account.IsValid());

	// Every connection the server allows is taken by a service that never answers, and more of
	// its requests wait.
	FHttpModule& Http = FHttpModule::Get();
	// The HTTP module is shared by the whole process, so the limit is saved here and put back at
	// the end.
	const int32 SavedLimit = Http.GetHttpMaxConnectionsPerServer();
	Http.SetHttpMaxConnectionsPerServer(2);
	Backend.SetPrefixReply("GET", "/hung/", FLoopbackReply::Json(200, "{}").Held());
	std::vector<TSharedRef<IHttpRequest>> Hung;
	// With two connections allowed, two of the four requests occupy them and two wait.
	for (int32 Index = 0; Index < 4; ++Index)
	{
		Hung.push_back(Http.CreateRequest());
		Hung.back()->SetURL(Backend.Url(*FString::Printf(TEXT("/hung/%d"), Index)));
		ASSERT_TRUE(Hung.back()->ProcessRequest());
	}
	// From here until the limit is restored, results are stored and checked later. A failing
	// ASSERT returns at once and would leave the reduced limit and the held requests behind for
	// the following tests.
	const bool bHung = Backend.WaitForHeldCount(2);

	Backend.QueueReply("GET", Path(TEXT("/api/oauth/verify")),
		FLoopbackReply::Json(200, Utf8(FString::Printf(TEXT("{\"account_id\":\"acct-starve\",\"client_id\":\"%s\",\"expires_in\":3000}"), ClientId))));
	AdvanceAndTick(61.0);
	const bool bVerified = PumpUntil([&] {
		// The token is already Valid before the verification starts, so the state alone would end
		// the wait too early; the request must have been seen as well.
		return !RequestsTo("GET", Path(TEXT("/api/oauth/verify"))).empty() && Account->UserToken.State == EAuthTokenState::Valid;
	});

	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(UserToken(TEXT("acct-starve"), TEXT("acc-StarveNew-5e6f"), TEXT("rfr-StarveNew-7a8b"))));
	AdvanceAndTick(3450.0);
	// Here the new access token makes the difference, since Valid by itself also fits the old one.
	const bool bRefreshed = PumpUntil([&] { return Account->UserToken.State == EAuthTokenState::Valid && Account->UserToken.AccessToken == TEXT("acc-StarveNew-5e6f"); });

	const bool bLoggedOut = Identity->Logout(0);
	// Logout ends the session on the backend with the refreshed token in the path, not with the
	// one from the login.
	const bool bTokenEnded = PumpUntil([&] { return !RequestsTo("DELETE", Path(TEXT("/api/oauth/sessions/kill/acc-StarveNew-5e6f"))).empty(); });
	// Counted before anything is released, to prove that the hung requests kept both connections
	// throughout the verification, the refresh and the logout.
	const size_t HungSent = RequestsTo("GET", "/hung/0").size() + RequestsTo("GET", "/hung/1").size() + RequestsTo("GET", "/hung/2").size() +
		RequestsTo("GET", "/hung/3").size();

	// Changed before the release: the two waiting requests connect as soon as there is room, and
	// under the old reply they would be held again.
	Backend.SetPrefixReply("GET", "/hung/", FLoopbackReply::Json(200, "{}"));
	Backend.ReleaseAllHeld();
	const bool bHungDone = PumpUntil([&] {
		for (const TSharedRef<IHttpRequest>& Request : Hung)
		{
			if (Request->GetStatus() == EHttpRequestStatus::Processing)
			{
				return false;
			}
		}
		return true;
	});
	Http.SetHttpMaxConnectionsPerServer(SavedLimit);
	// Checked first, because without both connections taken the remaining results would prove
	// nothing.
	ASSERT_TRUE(bHung);
	EXPECT_TRUE(bVerified);
	EXPECT_TRUE(bRefreshed);
	EXPECT_TRUE(bLoggedOut);
	EXPECT_TRUE(bTokenEnded);
	EXPECT_EQ(HungSent, 2u) << "the others still wait for a connection";
	EXPECT_TRUE(bHungDone);
}

TEST_F(FServerHostileTest, AnAutoLoginAnsweredForAnotherClientFailsOnce)
{
	struct FCase
	{
		const char* Name;
		std::string Body;
		const TCHAR* Error;
	};
	const std::string Other = "{\"access_token\":\"" + Utf8(Secret(TEXT("cli-Foreign-1a2b"))) + "\",\"expires_in\":3600,\"client_id\":\"" +
		Utf8(OtherClientId) + "\"}";
	// The bytes 0xFF and 0xFE cannot occur in valid UTF-8, so this client_id cannot be decoded
	// into any client's id.
	const std::string Garbled = "{\"access_token\":\"" + Utf8(Secret(TEXT("cli-Garbled-3c4d"))) + "\",\"expires_in\":3600,\"client_id\":\"\xff\xfe" +
		"\"}";
	const FCase Cases[] = {
		{"another client", Other, TEXT("Invalid response: the token is for client")},
		{"invalid UTF-8", Garbled, TEXT("Invalid response")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Events.Empty();
		Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), FLoopbackReply::Json(200, Case.Body));
		// The return value is not examined; the completion event and its error decide the case.
		Identity->AutoLogin(0);
		ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) == 1; })) << EventLog();
		// TheLogin pumps one more frame and fails on a second completion, which covers the "once"
		// in the test's name.
		ExpectFailed(TheLogin(), Case.Error);
	}
}

TEST_F(FIdentityHostileTest, LoginAnswersThatCannotBeThePlayersFailClearly)
{
	struct FCase
	{
		const char* Name;
		FString AccountId;
		FString AccessToken;
		std::string UserInfo;
		const TCHAR* Error;
	};
	// The sizes sit one above their limits: 1025 against 1024 characters, and 64 * 1024 + 1 =
	// 65537 against 65536. The doubled backslash puts a JSON escape into the answer, so the
	// control character first appears when the answer is parsed. An empty UserInfo is the same as
	// leaving that argument out.
	const FCase Cases[] = {
		{"another account's record", TEXT("acct-mine"), TEXT("acc-Mine-1a2b"), "{\"id\":\"acct-theirs\",\"displayName\":\"Theirs\"}",
			TEXT("Invalid response: the account record is not the logged-in account's")},
		{"a record without an id", TEXT("acct-noid"), TEXT("acc-NoId-3c4d"), "{\"displayName\":\"Nobody\"}",
			TEXT("Invalid response: the account record is not the logged-in account's")},
		{"a control character in the id", TEXT("acct\\u0001ctl"), TEXT("acc-Ctl-5e6f"), std::string(),
			TEXT("Invalid response: account_id holds a control character or bytes that are not UTF-8")},
		{"a replacement character in the id", TEXT("acct\uFFFDbad"), TEXT("acc-Bad-7a8b"), std::string(),
			TEXT("Invalid response: account_id holds a control character or bytes that are not UTF-8")},
		{"an id over 1 KiB", FString::ChrN(1025, TEXT('a')), TEXT("acc-Long-9c0d"), std::string(),
			TEXT("Invalid response: account_id is longer than 1024 characters")},
		{"a token over 64 KiB", TEXT("acct-bigtoken"), FString::ChrN(64 * 1024 + 1, TEXT('t')), std::string(),
			TEXT("Invalid response: a token is longer than 65536 characters")},
		{"a name over 1 KiB", TEXT("acct-bigname"), TEXT("acc-BigName-1e2f"),
			"{\"id\":\"acct-bigname\",\"displayName\":\"" + std::string(1025, 'n') + "\"}",
			TEXT("Invalid response: a name is longer than 1024 characters")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Events.Empty();
		// Clears the earlier cases' requests, so the URL checks below look at this login alone.
		Backend.ClearRequests();
		ASSERT_TRUE(LogInAndWait(UserToken(Case.AccountId, Case.AccessToken), Case.UserInfo));
		const FString Login = TheLogin();
		ExpectFailed(Login, Case.Error);
		// The reason must be the refusal itself. Cleaning up a half-finished login must not
		// replace it with a cancellation or raise a logout event.
		EXPECT_FALSE(Login.Contains(TEXT("canceled by logout"))) << EventLog();
		EXPECT_EQ(CountEvents(TEXT("LogoutComplete")), 0) << EventLog();
		// Neither the local user nor the account list keeps anything of the refused login.
		EXPECT_FALSE(Identity->GetUniquePlayerId(0).IsValid());
		EXPECT_EQ(Identity->GetAllUserAccounts().Num(), 0);
		// Nothing of a refused id reached a URL.
		for (const FLoopbackRequest& Request : Backend.GetRequests())
		{
			// These three bytes are U+FFFD in UTF-8, and the next check looks for a control
			// character in percent-encoded form.
			EXPECT_EQ(Request.Path.find("/api/public/account/acct\xef\xbf\xbd"), std::string::npos) << Request.Path;
			EXPECT_EQ(Request.Path.find("%01"), std::string::npos) << Request.Path;
		}
	}
}

TEST_F(FIdentityHostileTest, LengthLimitsCountCharactersWhateverTheirSizeInBytes)
{
	// Oversized values are refused from their size in UTF-8 where that settles it: these sit on
	// either side of the limits in two-, three- and four-byte characters.
	const auto Repeat = [](int32 Count, const char* Utf8Char) {
		std::string Text;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// Utf8Char is one whole character of several bytes, so Repeat(1024, ...) with three
			// bytes gives 3072 bytes.
			Text += Utf8Char;
		}
		return Text;
	};
	struct FCase
	{
		const char* Name;
		FString AccountId;
		FString ClientIdOfGrant;
		std::string DisplayName;
		const TCHAR* Error;
	};
	const FString Euro = FString::FromUtf8("\xe2\x82\xac");
	// The limit counts UTF-16 units, not bytes. 1024 three-byte characters are 3072 bytes and
	// pass. A four-byte character takes two units, so 512 make 1024 and pass, while 513 make 1026
	// and fail. A unit needs at most three bytes, so anything above 3072 bytes, such as the
	// 4000-letter client id, is too long without counting. With a bad account id and an oversized
	// client id together, the account id is reported.
	const FCase Cases[] = {
		{"a name of 1024 three-byte characters", TEXT("acct-n3"), FString(), Repeat(1024, "\xe2\x82\xac"), nullptr},
		{"a name of 1025 three-byte characters", TEXT("acct-n3x"), FString(), Repeat(1025, "\xe2\x82\xac"),
			TEXT("Invalid response: a name is longer than 1024 characters")},
		{"a name of 512 four-byte characters", TEXT("acct-n4"), FString(), Repeat(512, "\xf0\x9f\x8e\xae"), nullptr},
		{"a name of 513 four-byte characters", TEXT("acct-n4x"), FString(), Repeat(513, "\xf0\x9f\x8e\xae"),
			TEXT("Invalid response: a name is longer than 1024 characters")},
		{"an id of 1025 two-byte characters", FString::ChrN(1025, TCHAR(0xE9)), FString(), std::string(),
			TEXT("Invalid response: account_id is longer than 1024 characters")},
		{"an id of 1025 three-byte characters", FString::ChrN(1025, Euro[0]), FString(), std::string(),
			TEXT("Invalid response: account_id is longer than 1024 characters")},
		{"an oversized client id after a control character in the account id", TEXT("acct\\u0001ctl"), FString::ChrN(4000, TEXT('c')),
			std::string(), TEXT("Invalid response: account_id holds a control character or bytes that are not UTF-8")},
		{"an oversized client id", TEXT("acct-bigclient"), FString::ChrN(4000, TEXT('c')), std::string(),
			TEXT("Invalid response: client_id is longer than 1024 characters")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Events.Empty();
		FTokenAnswer Answer = UserToken(Case.AccountId, TEXT("acc-Sized-3a4b"));
		// An empty value keeps the client id that UserToken filled in.
		if (!Case.ClientIdOfGrant.IsEmpty())
		{
			Answer.ClientId = Case.ClientIdOfGrant;
		}
		const std::string UserInfo =
			Case.DisplayName.empty() ? std::string() : "{\"id\":\"" + Utf8(Case.AccountId) + "\",\"displayName\":\"" + Case.DisplayName + "\"}";
		ASSERT_TRUE(LogInAndWait(Answer, UserInfo));
		const FString Login = TheLogin();
		// A null Error marks a case that must be accepted.
		if (Case.Error == nullptr)
		{
			EXPECT_TRUE(Login.StartsWith(TEXT("LoginComplete 0 1"))) << EventLog();
			// Local user 0 is used again by the next case, so an accepted login is ended here,
			// with a frame for the logout to take effect.
			EXPECT_TRUE(Identity->Logout(0));
			PumpFrame();
			continue;
		}
		ExpectFailed(Login, Case.Error);
		EXPECT_EQ(Identity->GetAllUserAccounts().Num(), 0);
	}
}

TEST_F(FIdentityHostileTest, AnErrorMessageKeepsWhatFollowsANul)
{
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")),
		FLoopbackReply::Json(400, R"({"errorCode":"errors.com.dravikgames.account.invalid_account_credentials","errorMessage":"Sorry\u0000 the rest","numericErrorCode":18031})"));
	ASSERT_TRUE(Identity->Login(0, Password()));
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) == 1; }));
	// Text handled as a C string would stop after "Sorry", so the part behind the NUL is the part
	// to look for.
	EXPECT_TRUE(EventsOf(TEXT("LoginComplete"))[0].Contains(TEXT(" the rest"))) << EventLog();
}

TEST_F(FIdentityHostileTest, ARedirectIsNotFollowedAndSaysWhereItPointed)
{
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")),
		FLoopbackReply::Empty(302).WithHeader("Location", "http://elsewhere.example/api/oauth/token"));
	// True because the request was started; the redirect shows up later as a failed completion.
	ASSERT_TRUE(Identity->Login(0, Password()));
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) == 1; }));
	const FString Login = EventsOf(TEXT("LoginComplete"))[0];
	EXPECT_TRUE(Login.Contains(TEXT("The backend redirected the request (status 302) to http://elsewhere.example/api/oauth/token"))) << Utf8(Login);
	// The redirect has an explanation of its own and does not fall back to the general error for
	// an answer without a known code.
	EXPECT_FALSE(Login.Contains(TEXT("JsonErrorUnknownCode"))) << Utf8(Login);
	// Not followed: the one request went to the backend, none elsewhere with the credentials.
	EXPECT_EQ(TokenRequests(), 1u);
}
