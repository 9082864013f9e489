// Client authentication through the request queues, rejected tokens, and the auto-login of a
// dedicated server, against the loopback backend.
#include <gtest/gtest.h>

#include <regex>

#include "IdentityKovoTestFixture.h"

using namespace KovoIdentityTests;

namespace
{
// Shared ground for the client-credential tests. A token is obtained in one of two ways:
// QueueRequest sends a game request through the subsystem's queue and lets the queue ask for the
// token, while GrantClientToken calls AuthClient directly. In both cases the backend's answer has
// to be scripted before the call, because the grant goes out as a result of it.
class FClientAuthTest : public FIdentityKovoTest
{
protected:
	// Counts every POST to the token endpoint, whichever client or kind of grant it was for, so a
	// test that also logs a user in has to allow for that login's request.
	size_t GrantCount() const { return RequestsTo("POST", Path(TEXT("/api/oauth/token"))).size(); }

	// Leaves the refresh token and the other fields of the answer at their defaults; a test that
	// wants one in the answer sets it afterwards.
	FTokenAnswer ClientToken(const FString& AccessToken, const FString& ForClientId, double ExpiresIn = 3600.0)
	{
		FTokenAnswer Answer;
		Answer.AccessToken = Secret(AccessToken);
		Answer.ClientId = ForClientId;
		Answer.ExpiresIn = ExpiresIn;
		return Answer;
	}

	/** A GET of the game service, queued for the client id or the user; Done counts completions. */
	TSharedRef<FOnlineHttpRequest> QueueRequest(const TCHAR* RequestPath, int32& Done, const FUniqueNetId* User = nullptr)
	{
		// The request belongs to the game service, not to identity, so a refusal has to travel
		// from that service to the token's owner, as it does for ordinary game calls.
		FGameServiceKovo& GameService = *FOnlineSubsystemKovoTestAccess::GameService(*Subsystem);
		TSharedRef<FOnlineHttpRequest> Request = GameService.CreateOnlineHttpRequest();
		Request->SetURL(GameService.GetBaseUrl() + RequestPath);
		Request->SetVerb(TEXT("GET"));
		// Completed as a service completes its requests, so that refused tokens reach identity.
		FGameServiceKovo* Service = &GameService;
		// Done is captured by reference, so the caller's counter must outlive the request; the
		// tests ensure this by pumping until the count is reached. ProcessConnectionStatus runs
		// before the increment, so once Done reaches its target the token state already reflects
		// the answer.
		Request->OnProcessRequestComplete().BindLambda([&Done, Service](FHttpRequestPtr Completed, FHttpResponsePtr Response, bool bSucceeded) {
			FKovoQueryResult Result;
			Service->ProcessConnectionStatus(Completed, Response, bSucceeded, Result);
			++Done;
		});
		FString Error;
		// True means the request was accepted by the queue, not that it was sent: with no valid
		// token yet, it waits for the grant. Without a user it runs under the subsystem's own
		// client id.
		const bool bQueued = User ? Subsystem->ProcessRequestAsUser(GameService, *User, Request, Error)
								  : Subsystem->ProcessRequestAsClient(GameService, Subsystem->GetClientId(), Request, Error);
		EXPECT_TRUE(bQueued) << Utf8(Error);
		return Request;
	}

	// Queues one token answer, starts the grant and waits for its completion event. Comparing with
	// the count taken beforehand makes it usable repeatedly in one test. True says that a
	// completion arrived, not that it succeeded, so callers check the token or the events
	// themselves.
	bool GrantClientToken(const FTokenAnswer& Answer)
	{
		const int32 Before = CountEvents(TEXT("AuthClientComplete"));
		Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(Answer));
		EXPECT_TRUE(Identity->AuthClient(Answer.ClientId));
		return PumpUntil([&] { return CountEvents(TEXT("AuthClientComplete")) > Before; });
	}

	// The reference points into the entry that identity keeps, not into the local pointer, which
	// is gone on return. Fetch it again after pumping instead of holding it, since a grant may
	// change the entry.
	FAuthTokenKovo& ClientTokenOf(const FString& Id)
	{
		const TSharedPtr<FClientOnlineAuth> Auth = Identity->GetClientAuthTokenKovo(Id);
		EXPECT_TRUE(Auth.IsValid());
		return Auth->AuthToken;
	}
};

// Runs the same helpers with the subsystem set up as a dedicated server, where the subsystem's
// client id is ServerClientId and AutoLogin rests on a client grant instead of a user's
// credentials.
class FServerAutoLoginTest : public FClientAuthTest
{
protected:
	bool IsDedicated() const override { return true; }
};
} // namespace

TEST_F(FClientAuthTest, ConcurrentClientRequestsShareOneGrant)
{
	// The answer deliberately carries a refresh token, to show further down that it is discarded
	// for a client token.
	FTokenAnswer Answer = ClientToken(TEXT("cli-Acc-0a1b2c3d"), ClientId);
	Answer.RefreshToken = Secret(TEXT("cli-Rfr-4e5f6a7b"));
	// The 100 ms delay keeps the grant in flight while all three requests are queued. Answered at
	// once, it could be finished before the second request came, and sharing would not be tested.
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(Answer).WithDelay(std::chrono::milliseconds(100)));
	Backend.SetReply("GET", "/qo/api/thing", FLoopbackReply::Json(200, "{}"));

	int32 Done = 0;
	for (int32 Index = 0; Index < 3; ++Index)
	{
		QueueRequest(TEXT("/api/thing"), Done);
	}
	ASSERT_TRUE(PumpUntil([&] { return Done == 3; }));

	const std::vector<FLoopbackRequest> Grants = RequestsTo("POST", Path(TEXT("/api/oauth/token")));
	// Three requests, one grant: the second and third wait for the grant that the first one
	// started.
	ASSERT_EQ(Grants.size(), 1u);
	EXPECT_EQ(Grants[0].Body, "grant_type=client_credentials");
	EXPECT_EQ(Grants[0].GetHeader("Authorization"), "basic " + Utf8(BasicAuthValue(ClientId, ClientSecret)));
	EXPECT_EQ(Grants[0].GetHeader("Content-Type"), "application/x-www-form-urlencoded");
	EXPECT_FALSE(Grants[0].HasHeader("X-Dravik-Correlation-ID"));
	const std::vector<FLoopbackRequest> Things = RequestsTo("GET", "/qo/api/thing");
	ASSERT_EQ(Things.size(), 3u);
	for (const FLoopbackRequest& Thing : Things)
	{
		EXPECT_EQ(Thing.GetHeader("Authorization"), "bearer cli-Acc-0a1b2c3d");
	}

	const FAuthTokenKovo& Token = ClientTokenOf(ClientId);
	EXPECT_EQ(Token.State, EAuthTokenState::Valid);
	EXPECT_EQ(Token.Kind, EAuthTokenKind::Client);
	// A client token holds no refresh token, whatever the answer carried.
	EXPECT_TRUE(Token.RefreshToken.IsEmpty());
	// An event reads as name, 1 or 0 for success, client id, then the error. The trailing space is
	// the separator before an empty error.
	EXPECT_EQ(EventLog(), "AuthClientComplete 1 " + Utf8(ClientId) + " ");
}

TEST_F(FClientAuthTest, ASecondGrantForTheSameClientIsRefusedAndAnAnswerWithoutTokenFails)
{
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")),
		FLoopbackReply::Json(200, "{\"client_id\":\"" + Utf8(ClientId) + "\",\"expires_in\":60}").WithDelay(std::chrono::milliseconds(50)));
	// The scripted answer has a client_id and a lifetime but no access_token, and its 50 ms delay
	// leaves the grant in progress for the second call below.
	ASSERT_TRUE(Identity->AuthClient(ClientId));
	EXPECT_EQ(ClientTokenOf(ClientId).State, EAuthTokenState::InProgress);
	// The id in upper case counts as the same client, so case differences cannot start a second
	// grant beside the first.
	EXPECT_FALSE(Identity->AuthClient(FString(ClientId).ToUpper()));
	// Checked before any pumping: the refusal raises its event within the call and reports the id
	// as the caller spelled it.
	EXPECT_EQ(EventLog(), "AuthClientComplete 0 " + Utf8(FString(ClientId).ToUpper()) + " Client auth already in progress.");

	// Two completions are expected: the immediate refusal and the real end of the first grant,
	// which is therefore Events[1].
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("AuthClientComplete")) == 2; }));
	EXPECT_EQ(Utf8(Events[1]), "AuthClientComplete 0 " + Utf8(ClientId) + " No auth token");
	EXPECT_EQ(ClientTokenOf(ClientId).State, EAuthTokenState::Failed);
	EXPECT_TRUE(Log.HasLine(TEXT("Client auth request failed. No auth token"), ELogVerbosity::Warning));
	// The refused call sent nothing to the backend.
	EXPECT_EQ(GrantCount(), 1u);
}

TEST_F(FClientAuthTest, FailedGrantsNameTheirClient)
{
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")),
		FLoopbackReply::Json(401, MakeErrorBody("errors.com.dravikgames.common.oauth.invalid_client", "Bad client", 1011)));
	// Uses a client id other than the subsystem's own, so the event and the token entry must
	// follow the id passed in. The error text is the message from the backend's error body.
	ASSERT_TRUE(Identity->AuthClient(OtherClientId));
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("AuthClientComplete")) == 1; }));
	EXPECT_EQ(EventLog(), "AuthClientComplete 0 " + Utf8(OtherClientId) + " Bad client");
	EXPECT_EQ(ClientTokenOf(OtherClientId).State, EAuthTokenState::Failed);
}

TEST_F(FClientAuthTest, AClientTokenNearItsEndIsGrantedAgainWhenTheNextRequestComes)
{
	ASSERT_TRUE(GrantClientToken(ClientToken(TEXT("cli-Short-1c2d3e"), ClientId, 150.0)));
	// The token lives 150 s. At 49 s about 101 s remain and it is still used; at 51 s about 99 s
	// remain and it is given up. The renewal margin therefore lies around 100 s before expiry.
	AdvanceAndTick(49.0);
	EXPECT_EQ(ClientTokenOf(ClientId).State, EAuthTokenState::Valid);
	AdvanceAndTick(2.0);
	// Upkeep resets the token and asks for nothing by itself; the new grant waits until a request
	// needs it, which is why its answer is scripted only after this check.
	EXPECT_EQ(ClientTokenOf(ClientId).State, EAuthTokenState::NotStarted);

	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(ClientToken(TEXT("cli-Next-4f5a6b"), ClientId)));
	Backend.SetReply("GET", "/qo/api/later", FLoopbackReply::Json(200, "{}"));
	int32 Done = 0;
	QueueRequest(TEXT("/api/later"), Done);
	ASSERT_TRUE(PumpUntil([&] { return Done == 1; }));
	// One grant for the short token and one for the request that found it reset.
	EXPECT_EQ(GrantCount(), 2u);
	EXPECT_EQ(RequestsTo("GET", "/qo/api/later")[0].GetHeader("Authorization"), "bearer cli-Next-4f5a6b");
}

TEST_F(FClientAuthTest, AClientRefreshThatNeverAnswersLeadsToANewGrant)
{
	ASSERT_TRUE(GrantClientToken(ClientToken(TEXT("cli-Stuck-7c8d9e"), ClientId)));
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), FLoopbackReply::Drop());
	// A client token has no refresh token, so refreshing it repeats the client_credentials grant,
	// as the body checked below shows.
	ASSERT_TRUE(Identity->RefreshAuth(ClientTokenOf(ClientId)));
	EXPECT_EQ(ClientTokenOf(ClientId).State, EAuthTokenState::Refresh_InProgress);
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("RefreshAuthComplete")) == 1; }, 1e-5));

	const std::vector<FLoopbackRequest> Grants = RequestsTo("POST", Path(TEXT("/api/oauth/token")));
	// The first grant plus one attempt at refreshing; the lost answer is not followed by further
	// tries.
	ASSERT_EQ(Grants.size(), 2u);
	EXPECT_EQ(Grants[1].Body, "grant_type=client_credentials");
	EXPECT_EQ(Grants[1].GetHeader("Authorization"), "basic " + Utf8(BasicAuthValue(ClientId, ClientSecret)));
	// The state goes back to NotStarted, not Failed, which lets the next queued request start a
	// grant of its own.
	EXPECT_EQ(ClientTokenOf(ClientId).State, EAuthTokenState::NotStarted);

	// Not left waiting: the next client request gets a new grant and runs.
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(ClientToken(TEXT("cli-Fresh-0f1a2b"), ClientId)));
	Backend.SetReply("GET", "/qo/api/after", FLoopbackReply::Json(200, "{}"));
	int32 Done = 0;
	QueueRequest(TEXT("/api/after"), Done);
	ASSERT_TRUE(PumpUntil([&] { return Done == 1; }));
	EXPECT_EQ(RequestsTo("GET", "/qo/api/after")[0].GetHeader("Authorization"), "bearer cli-Fresh-0f1a2b");
}

TEST_F(FClientAuthTest, ARejectedTokenIsMarkedFailedAndVerifiedAgainOnce)
{
	// Granted only so that a second, unrelated token exists; the end of the test checks that the
	// refusal of the user's token left it alone.
	ASSERT_TRUE(GrantClientToken(ClientToken(TEXT("cli-Keep-3c4d5e"), ClientId)));
	const TSharedPtr<FUserOnlineAccountKovo> Account = LogIn(UserToken(TEXT("acct-denied"), TEXT("acc-Denied-6f7a8b"), TEXT("rfr-Denied-9c0d")));
	ASSERT_TRUE(Account.IsValid());
	// A standing answer, so both requests get the same 401. The verification answer is delayed by
	// 150 ms so that it is still running when the second refusal is handled.
	Backend.SetReply("GET", "/qo/api/secure",
		FLoopbackReply::Json(401, MakeErrorBody("errors.com.dravikgames.common.authentication.token_verification_failed", "Token check failed", 1032)));
	Backend.QueueReply("GET", Path(TEXT("/api/oauth/verify")),
		FLoopbackReply::Json(200, "{\"account_id\":\"acct-denied\",\"expires_in\":3000}").WithDelay(std::chrono::milliseconds(150)));

	// Two requests rejected in a row: the first sends the token to Failed and on to a verification,
	// the second arrives while that runs and changes nothing.
	int32 Done = 0;
	QueueRequest(TEXT("/api/secure"), Done, &*Account->UserId);
	QueueRequest(TEXT("/api/secure"), Done, &*Account->UserId);
	// Both refusals have been passed to identity by now, because the handler counts a request
	// after processing its status.
	ASSERT_TRUE(PumpUntil([&] { return Done == 2; }));
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Verify_InProgress);
	EXPECT_TRUE(Log.HasLine(TEXT("Invalid auth token User ClientId: ") + FString(ClientId) + TEXT(" AccountId: acct-denied"), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("HandleInvalidAuth ignored, token in state Verify_InProgress"), ELogVerbosity::Verbose));
	EXPECT_TRUE(Log.HasLine(TEXT("LastVerify: Client ClientId: "), ELogVerbosity::Verbose));

	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("VerifyAuthComplete")) == 1; }));
	const std::vector<FLoopbackRequest> Verifies = RequestsTo("GET", Path(TEXT("/api/oauth/verify")));
	ASSERT_EQ(Verifies.size(), 1u);
	EXPECT_EQ(Verifies[0].GetHeader("Authorization"), "bearer acc-Denied-6f7a8b");
	// The backend confirmed the token, so it returns to use as it is, without a new login or
	// refresh.
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Valid);
	// Only the token that was refused is re-examined.
	EXPECT_EQ(ClientTokenOf(ClientId).State, EAuthTokenState::Valid);
}

TEST_F(FClientAuthTest, CanAutoLoginNeedsALoginAndAKindOfCredential)
{
	struct FCase
	{
		const TCHAR* CommandLine;
		bool bExpected;
	};
	// A login name is required in every case. With it, JSON or a ticket is enough, while a
	// password also needs a type. The first row has every credential but no login and fails; the
	// last two have half of the password pair each and fail too.
	const FCase Cases[] = {
		{TEXT("-AUTH_JSON={} -AUTH_TICKET=t -AUTH_PASSWORD=p -AUTH_TYPE=dravik"), false},
		{TEXT("-AUTH_LOGIN=me -AUTH_JSON={}"), true},
		{TEXT("-AUTH_LOGIN=me -AUTH_TICKET=t"), true},
		{TEXT("-AUTH_LOGIN=me -AUTH_PASSWORD=p -AUTH_TYPE=dravik"), true},
		{TEXT("-AUTH_LOGIN=me -AUTH_PASSWORD=p"), false},
		{TEXT("-AUTH_LOGIN=me -AUTH_TYPE=dravik"), false},
	};
	for (const FCase& Case : Cases)
	{
		// Lives for one pass of the loop, so the switches of one case do not carry over to the
		// next.
		KovoRequestTests::FScopedCommandLine CommandLine(Case.CommandLine);
		EXPECT_EQ(Identity->CanAutoLogin(), Case.bExpected) << Utf8(Case.CommandLine);
	}
}

TEST_F(FServerAutoLoginTest, AutoLoginTakesOnlyItsOwnClientsGrantAndReportsThePlaceholderAccount)
{
	ASSERT_EQ(Utf8(Subsystem->GetClientId()), Utf8(ServerClientId));
	// Another client's grant is answered while the auto-login waits for its own.
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")),
		TokenReply(ClientToken(TEXT("cli-Other-1a2b3c"), OtherClientId)).WithDelay(std::chrono::milliseconds(100)));
	// Answers are taken in the order they were queued, and the delays of 100 and 300 ms make the
	// other client's grant finish well before the server's.
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")),
		TokenReply(ClientToken(TEXT("cli-Server-4d5e6f"), ServerClientId)).WithDelay(std::chrono::milliseconds(300)));
	ASSERT_TRUE(Identity->AuthClient(OtherClientId));
	// Waits until the backend has received the other client's request. Otherwise the auto-login's
	// grant could arrive first and take the answer meant for the other client.
	ASSERT_TRUE(WaitForRequests(1));
	ASSERT_TRUE(Identity->AutoLogin(0));

	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("AuthClientComplete")) == 1; }));
	// The first completion belongs to the other client, and the auto-login must not take it for
	// its own.
	EXPECT_EQ(CountEvents(TEXT("LoginComplete")), 0);
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) == 1; }));

	const FUniqueNetIdPtr Placeholder = Identity->GetUniquePlayerId(0);
	ASSERT_TRUE(Placeholder.IsValid());
	// A server has no player account, so the id is a generated one of 32 upper-case hexadecimal
	// digits.
	EXPECT_TRUE(std::regex_match(Utf8(Placeholder->ToString()), std::regex("[0-9A-F]{32}"))) << Utf8(Placeholder->ToString());
	EXPECT_EQ(Utf8(EventsOf(TEXT("LoginComplete"))[0]), "LoginComplete 0 1 " + Utf8(Placeholder->ToString()) + " ");
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::LoggedIn);
	// For this local user the auth token is the client token itself.
	EXPECT_EQ(Utf8(Identity->GetAuthToken(0)), "cli-Server-4d5e6f");
	// A server's grants carry its own credentials.
	for (const FLoopbackRequest& Grant : RequestsTo("POST", Path(TEXT("/api/oauth/token"))))
	{
		EXPECT_EQ(Grant.GetHeader("Authorization"), "basic " + Utf8(BasicAuthValue(ServerClientId, ServerSecret)));
	}

	// Later grants of the same client are no new logins.
	ASSERT_TRUE(GrantClientToken(ClientToken(TEXT("cli-Server2-7a8b9c"), ServerClientId)));
	EXPECT_EQ(CountEvents(TEXT("LoginComplete")), 1);
}

TEST_F(FServerAutoLoginTest, AutoLoginWaitsForAGrantOfItsClientAlreadyInFlight)
{
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")),
		FLoopbackReply::Json(400, MakeErrorBody("errors.com.dravikgames.common.oauth.invalid_client", "Bad server client", 1011))
			.WithDelay(std::chrono::milliseconds(100)));
	ASSERT_TRUE(Identity->AuthClient(ServerClientId));
	// AutoLogin accepts although AuthClient would refuse a second grant: it joins the one in
	// flight. The 100 ms delay above keeps that grant open until then.
	ASSERT_TRUE(Identity->AutoLogin(0));
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) == 1; }));

	// One request served both calls, and the failure text of that shared grant becomes the login's
	// error.
	EXPECT_EQ(GrantCount(), 1u);
	const FUniqueNetIdPtr Placeholder = Identity->GetUniquePlayerId(0);
	ASSERT_TRUE(Placeholder.IsValid());
	EXPECT_EQ(Utf8(EventsOf(TEXT("LoginComplete"))[0]), "LoginComplete 0 0 " + Utf8(Placeholder->ToString()) + " Bad server client");
	// The placeholder stays recorded; the server is not logged in while its token failed.
	EXPECT_TRUE(Identity->GetUserAccountKovo(*Placeholder).IsValid());
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::NotLoggedIn);
}

TEST_F(FServerAutoLoginTest, EachAutoLoginHearsOfOneGrantOnly)
{
	Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")),
		TokenReply(ClientToken(TEXT("cli-Twice-2e3f4a"), ServerClientId)).WithDelay(std::chrono::milliseconds(50)));
	ASSERT_TRUE(Identity->AutoLogin(0));
	// The second call for the same local user is accepted as well; both wait on one grant and each
	// gets its own completion, hence two events from one request.
	ASSERT_TRUE(Identity->AutoLogin(0));
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) == 2; }));
	EXPECT_EQ(GrantCount(), 1u);

	ASSERT_TRUE(GrantClientToken(ClientToken(TEXT("cli-Twice2-5b6c7d"), ServerClientId)));
	// Still two: both waiters were released by the first grant, so this one finds nobody left to
	// notify.
	EXPECT_EQ(CountEvents(TEXT("LoginComplete")), 2);
}
