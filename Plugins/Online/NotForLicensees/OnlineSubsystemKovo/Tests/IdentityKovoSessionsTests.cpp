// Logout and the backend's auth sessions: the events of a logout, the kill of the user's own
// sessions, kills by scope, and the token descriptions that stand in for token values in logs.
#include <gtest/gtest.h>

#include <algorithm>

#include "IdentityKovoRestTestFixtures.h"
#include "GenericPlatform/GenericPlatformHttp.h"

using namespace IdentityKovoRestTests;

namespace
{
constexpr const TCHAR* UserToken = TEXT("UserAccessTokenSecret");
constexpr const TCHAR* PurchaseToken = TEXT("PurchaseAccessTokenSecret");

class FIdentitySessionsTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		AddSecret(PurchaseToken);
		Backend.SetPrefixReply("DELETE", KillPath(), FLoopbackReply::Json(200, R"({"killed":["UserAccessTokenSecret"]})"));
		Backend.SetReply("GET", PathUtf8(TEXT("/api/oauth/sessions")), FLoopbackReply::Json(200, R"([{"access_token":"UserAccessTokenSecret"}])"));
	}

	std::string KillPath() const { return PathUtf8(TEXT("/api/oauth/sessions/kill")); }

	/** Records the three logout events of local user 0, and whether the account was still there. */
	void RecordLogoutEvents()
	{
		Identity->AddOnLogoutCompleteDelegate_Handle(0, FOnLogoutCompleteDelegate::CreateLambda([this](int32, bool bWasSuccessful) {
			Events.Add(FString::Printf(TEXT("logout %d%s"), bWasSuccessful ? 1 : 0, *AccountState()));
		}));
		Identity->AddOnLoginStatusChangedDelegate_Handle(0, FOnLoginStatusChangedDelegate::CreateLambda(
			[this](int32, ELoginStatus::Type OldStatus, ELoginStatus::Type NewStatus, const FUniqueNetId& UserId) {
				Events.Add(FString::Printf(TEXT("status %d->%d %s%s"), static_cast<int32>(OldStatus), static_cast<int32>(NewStatus),
					*UserId.ToString(), *AccountState()));
			}));
		Identity->AddOnLoginChangedDelegate_Handle(FOnLoginChangedDelegate::CreateLambda([this](int32 LocalUserNum) {
			Events.Add(FString::Printf(TEXT("changed %d%s"), LocalUserNum, *AccountState()));
		}));
	}

	/** What listeners of a logout find of the account. */
	FString AccountState() const
	{
		const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct")));
		if (!Account.IsValid())
		{
			return TEXT(" gone");
		}
		return FString::Printf(TEXT(" found local=%d token=%s state=%s"), Identity->GetUniquePlayerId(0).IsValid() ? 1 : 0,
			Account->GetAccessToken().IsEmpty() ? TEXT("empty") : TEXT("set"), *FAuthTokenKovo::StateToString(Account->UserToken.State));
	}

	TArray<FString> Events;
};
} // namespace

TEST_F(FIdentitySessionsTest, LogoutFiresItsEventsInOrderAndKillsTheUsersSessionOnce)
{
	LogInUser(0, TEXT("acct"), UserToken);
	RecordLogoutEvents();

	EXPECT_TRUE(Identity->Logout(0));
	ASSERT_EQ(Events.Num(), 3);
	EXPECT_EQ(Utf8(Events[0]), "logout 1 found local=1 token=empty state=Failed");
	EXPECT_EQ(Utf8(Events[1]), "status 2->0 acct found local=1 token=empty state=Failed");
	EXPECT_EQ(Utf8(Events[2]), "changed 0 found local=1 token=empty state=Failed");
	EXPECT_FALSE(Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct"))).IsValid());
	EXPECT_FALSE(Identity->GetUniquePlayerId(0).IsValid());
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::NotLoggedIn);
	EXPECT_TRUE(Log.HasLine(TEXT("Logout user 0. Logout requested"), ELogVerbosity::Log));

	ASSERT_TRUE(Pump([this] { return Backend.GetRequestCount() >= 1; }));
	PumpFrames(5);
	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].Method, "DELETE");
	EXPECT_EQ(Sent[0].Target, KillPath() + "/UserAccessTokenSecret");
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer UserAccessTokenSecret");
	EXPECT_EQ(Sent[0].GetHeader("Content-Type"), "application/json");
	// Sent directly with the token it ends, not through the queues.
	EXPECT_FALSE(Sent[0].HasHeader("X-Dravik-Correlation-ID"));
	EXPECT_TRUE(Log.HasLine(FString(TEXT("KillAuthSessions request. url=")) + Identity->GetBaseUrl() + TEXT("/api/oauth/sessions/kill/[REDACTED], id=acct"),
		ELogVerbosity::VeryVerbose));
	ExpectNoSecretsInLog();
}

TEST_F(FIdentitySessionsTest, TheKillOfOneSessionNamesItsTokenAsOnePathSegment)
{
	// Base64 tokens hold '/', '+' and '='; taken as they are they would name another path.
	const FString Token(TEXT("eg1/Ab+Cd=Secret?x"));
	AddSecret(FGenericPlatformHttp::UrlEncode(Token));
	const TSharedRef<FUserOnlineAccountKovo> Account = LogInUser(0, TEXT("acct"), Token);
	ASSERT_TRUE(Identity->KillAuthSessionById(Account->UserToken));
	ASSERT_TRUE(Pump([this] { return Backend.GetRequestCount() >= 1; }));
	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].Target, KillPath() + "/" + Utf8(FGenericPlatformHttp::UrlEncode(Token)));
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer " + Utf8(Token));
	ExpectNoSecretsInLog();
}

TEST_F(FIdentitySessionsTest, LogoutKillsOnlyTheTokensThatAreStillValid)
{
	struct FCase
	{
		double UserExpiresIn;
		double PurchaseExpiresIn;
		std::vector<std::string> Killed;
	};
	const FCase Cases[] = {
		{3600.0, 0.0, {"UserAccessTokenSecret"}},
		{3600.0, 600.0, {"PurchaseAccessTokenSecret", "UserAccessTokenSecret"}},
		{0.0, 600.0, {"PurchaseAccessTokenSecret"}},
		{-5.0, -1.0, {}},
	};
	size_t Expected = 0;
	for (const FCase& Case : Cases)
	{
		const TSharedRef<FUserOnlineAccountKovo> Account = LogInUser(0, TEXT("acct"), UserToken);
		Account->UserToken.ExpiresIn = Case.UserExpiresIn;
		Account->PurchaseToken.AccessToken = PurchaseToken;
		Account->PurchaseToken.ExpiresIn = Case.PurchaseExpiresIn;
		Backend.ClearRequests();
		EXPECT_TRUE(Identity->Logout(0));
		EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::NotLoggedIn);
		Expected = Case.Killed.size();
		ASSERT_TRUE(Pump([&] { return Backend.GetRequestCount() >= Expected; }));
		PumpFrames(5);
		std::vector<std::string> Killed;
		for (const FLoopbackRequest& Request : Backend.GetRequests())
		{
			Killed.push_back(Request.Path.substr(KillPath().size() + 1));
		}
		std::sort(Killed.begin(), Killed.end());
		EXPECT_EQ(Killed, Case.Killed) << Case.UserExpiresIn << " " << Case.PurchaseExpiresIn;
	}
	ExpectNoSecretsInLog();
}

TEST_F(FIdentitySessionsTest, LogoutOfNobodyOnlyReportsFailure)
{
	RecordLogoutEvents();
	EXPECT_FALSE(Identity->Logout(0));
	ASSERT_EQ(Events.Num(), 1);
	EXPECT_EQ(Utf8(Events[0]), "logout 0 gone");
	EXPECT_TRUE(Log.HasLine(TEXT("No logged in user found for LocalUserNum=0."), ELogVerbosity::Warning));
	EXPECT_FALSE(Identity->Logout(1));
	PumpFrames(3);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FIdentitySessionsTest, KillsNameTheirScopeAndCarryTheTokenItself)
{
	const TSharedRef<FUserOnlineAccountKovo> Account = LogInUser(0, TEXT("acct"), UserToken);
	struct FCase
	{
		int32 KillType;
		const char* Query;
	};
	const FCase Cases[] = {
		{EAuthTokenKillType::ALL, "killType=ALL"},
		{EAuthTokenKillType::OTHERS, "killType=OTHERS"},
		{EAuthTokenKillType::ALL_ACCOUNT_CLIENT, "killType=ALL_ACCOUNT_CLIENT"},
		{EAuthTokenKillType::OTHERS_ACCOUNT_CLIENT, "killType=OTHERS_ACCOUNT_CLIENT"},
		{EAuthTokenKillType::OTHERS_ACCOUNT_CLIENT_SERVICE, "killType=OTHERS_ACCOUNT_CLIENT_SERVICE"},
		{7, "killType="},
	};
	for (const FCase& Case : Cases)
	{
		Backend.ClearRequests();
		Log.Clear();
		ASSERT_TRUE(Identity->KillAuthSessions(Account->UserToken, static_cast<EAuthTokenKillType::Type>(Case.KillType)));
		ASSERT_TRUE(Pump([this] { return Log.HasLine(TEXT("Kill auth sessions request complete.")); })) << Case.Query;
		const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
		ASSERT_EQ(Sent.size(), 1u);
		EXPECT_EQ(Sent[0].Method, "DELETE");
		EXPECT_EQ(Sent[0].Path, KillPath());
		EXPECT_EQ(Sent[0].Query, Case.Query);
		EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer UserAccessTokenSecret");
		// The answer is only logged, and only as redacted.
		EXPECT_TRUE(Log.HasLine(TEXT("response=[REDACTED]"), ELogVerbosity::Log));
	}

	Backend.ClearRequests();
	ASSERT_TRUE(Identity->QueryAuthSessions(Account->UserToken));
	ASSERT_TRUE(Pump([this] { return Log.HasLine(TEXT("Query auth sessions request complete.")); }));
	ASSERT_EQ(Backend.GetRequestCount(), 1u);
	EXPECT_EQ(Backend.GetRequests()[0].Method, "GET");
	EXPECT_EQ(Backend.GetRequests()[0].GetHeader("Authorization"), "bearer UserAccessTokenSecret");

	// A failed answer is logged and changes nothing.
	Backend.SetPrefixReply("DELETE", KillPath(), FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "kill broke", 1000)));
	ASSERT_TRUE(Identity->KillAuthSessions(Account->UserToken, EAuthTokenKillType::ALL));
	ASSERT_TRUE(Pump([this] { return Log.HasLine(TEXT("Kill auth sessions request failed. kill broke"), ELogVerbosity::Warning); }));
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::LoggedIn);
	ExpectNoSecretsInLog();
}

TEST_F(FIdentitySessionsTest, TokensWithoutAValidAccessTokenMakeNoRequest)
{
	FAuthTokenKovo Empty;
	Empty.ExpiresIn = 3600.0;
	FAuthTokenKovo Expired;
	Expired.AccessToken = UserToken;
	Expired.ExpiresIn = 0.0;
	for (FAuthTokenKovo* Token : {&Empty, &Expired})
	{
		EXPECT_FALSE(Identity->KillAuthSessions(*Token, EAuthTokenKillType::ALL));
		EXPECT_FALSE(Identity->KillAuthSessionById(*Token));
		EXPECT_FALSE(Identity->QueryAuthSessions(*Token));
	}
	PumpFrames(3);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
	EXPECT_FALSE(Log.HasLine(TEXT("KillAuthSessions request.")));
	EXPECT_FALSE(Log.HasLine(TEXT("QueryAuthSessions request.")));
}

TEST_F(FIdentitySessionsTest, TokenDescriptionsNameTheKindAndHoldNoTokenValue)
{
	FAuthTokenKovo Client;
	Client.Kind = EAuthTokenKind::Client;
	Client.ClientId = TEXT("cid");
	Client.AccessToken = TEXT("ClientValueSecret");
	Client.RefreshToken = TEXT("ClientRefreshSecret");
	Client.ExpiresIn = 12.5;
	Client.State = EAuthTokenState::Valid;
	const FString ClientText = Client.ToDebugString();
	EXPECT_EQ(Utf8(ClientText), "Client ClientId: cid  Access[Expires: " + Utf8(Client.ExpiresAt.ToString()) + " Remaining: 12.50]  State: Valid");

	FAuthTokenKovo User;
	User.ClientId = TEXT("cid");
	User.AccountId = TEXT("acct");
	User.AccessToken = TEXT("UserValueSecret");
	User.RefreshToken = TEXT("UserRefreshSecret");
	User.ExpiresIn = 1.0;
	User.RefreshExpiresIn = 2.0;
	User.State = EAuthTokenState::Refresh_InProgress;
	const FString UserText = User.ToDebugString();
	EXPECT_EQ(Utf8(UserText), "User ClientId: cid AccountId: acct Access[Expires: " + Utf8(User.ExpiresAt.ToString()) +
		" Remaining: 1.00] Refresh[Expires: " + Utf8(User.RefreshExpiresAt.ToString()) + " Remaining: 2.00] State: Refresh_InProgress");

	FAuthTokenVerifyKovo Verify;
	Verify.ClientId = TEXT("cid");
	Verify.ExpiresIn = 3.0;
	Verify.AuthMethod = TEXT("client_credentials");
	EXPECT_EQ(Utf8(Verify.ToDebugString()), "Client ClientId: cid  Access[Expires: " + Utf8(Verify.ExpiresAt.ToString()) +
		" Remaining: 3.00] Method: client_credentials");
	Verify.AccountId = TEXT("acct");
	EXPECT_TRUE(Verify.ToDebugString().StartsWith(TEXT("User ClientId: cid AccountId: acct Access[")));

	for (const FString& Text : {ClientText, UserText})
	{
		for (const TCHAR* Secret : {TEXT("ValueSecret"), TEXT("RefreshSecret")})
		{
			EXPECT_FALSE(Text.Contains(Secret)) << Utf8(Text);
		}
	}
}

TEST_F(FIdentitySessionsTest, DumpWritesTokenAndVerifyOfEachUserThenEachClientAtVerbose)
{
	LogInUser(0, TEXT("acct"), UserToken);
	Log.Clear();
	Identity->DumpAuthTokens();
	TArray<FString> Lines;
	for (const FCapturedLogLine& Line : Log.GetLines())
	{
		if (Line.Verbosity == ELogVerbosity::Verbose && Line.Category == LogOnline.GetCategoryName())
		{
			Lines.Add(Line.Text);
		}
	}
	ASSERT_EQ(Lines.Num(), 4);
	EXPECT_TRUE(Lines[0].Contains(TEXT("User ClientId:")));
	EXPECT_TRUE(Lines[1].Contains(TEXT("LastVerify: Client ClientId:")));
	EXPECT_TRUE(Lines[2].Contains(TEXT("Client ClientId: c0ffee00")));
	EXPECT_TRUE(Lines[3].Contains(TEXT("LastVerify: Client ClientId:")));

	Log.Clear();
	Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::Log);
	Identity->DumpAuthTokens();
	EXPECT_TRUE(Log.GetLines().IsEmpty());
	ExpectNoSecretsInLog();
}
