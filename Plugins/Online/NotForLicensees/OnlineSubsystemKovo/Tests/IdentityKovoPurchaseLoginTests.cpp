// The purchase login: a second grant of the login's credentials for the purchase client, after
// the login has completed, kept as the account's purchase token.
#include <gtest/gtest.h>

#include "IdentityKovoRestTestFixtures.h"
#include "Misc/Base64.h"

using namespace IdentityKovoRestTests;

namespace
{
constexpr const TCHAR* PurchaseClientId = TEXT("purchase0client0id");
constexpr const TCHAR* PurchaseClientSecret = TEXT("PurchaseClientSecret");
constexpr const TCHAR* Password = TEXT("Pass word&Secret");

std::string BasicAuth(const TCHAR* Id, const TCHAR* Key)
{
	return "basic " + Utf8(FBase64::Encode(FString(Id) + TEXT(":") + Key));
}

std::string TokenBody(const char* AccessToken, const char* AccountId)
{
	return std::string(R"({"access_token":")") + AccessToken + R"(","expires_in":3600,"refresh_token":"RefreshTokenSecret",)"
		R"("refresh_expires":7200,"token_type":"bearer","account_id":")" + AccountId + R"(","client_id":"c"})";
}

class FIdentityPurchaseLoginTest : public FIdentityRestTest
{
protected:
	FString ExtraIni() const override
	{
		return bPurchaseClient
			? FString::Printf(TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\n+ServicePermissions=(Name=PurchaseClient,Id=%s,Key=%s)\n"),
				  PurchaseClientId, PurchaseClientSecret)
			: FString();
	}

	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		for (const TCHAR* Secret : {Password, PurchaseClientSecret, TEXT("UserAccessTokenSecret"), TEXT("PurchaseAccessTokenSecret"),
				 TEXT("RefreshTokenSecret")})
		{
			AddSecret(Secret);
		}
		Identity->AddOnLoginCompleteDelegate_Handle(0, FOnLoginCompleteDelegate::CreateLambda(
			[this](int32, bool bWasSuccessful, const FUniqueNetId&, const FString& Error) {
				Events.Add(FString::Printf(TEXT("login %d %s"), bWasSuccessful ? 1 : 0, *Error));
			}));
		Identity->AddOnLoginPurchaseCompleteDelegate_Handle(0, FOnLoginPurchaseCompleteDelegate::CreateLambda(
			[this](int32 LocalUserNum, bool bWasSuccessful, const FUniqueNetId& UserId, const FString& Error) {
				Events.Add(FString::Printf(TEXT("purchase %d %d %s %s"), LocalUserNum, bWasSuccessful ? 1 : 0, *UserId.ToString(), *Error));
			}));
	}

	/** The backend's side of a whole login of "acct": grants by client, account info, no links. */
	void ScriptLogin()
	{
		const std::string ClientAuth = BasicAuth(ClientId, ClientSecret);
		const std::string PurchaseAuth = BasicAuth(PurchaseClientId, PurchaseClientSecret);
		Backend.SetHandler("POST", PathUtf8(TEXT("/api/oauth/token")), [ClientAuth, PurchaseAuth](const FLoopbackRequest& Request) {
			if (Request.GetHeader("Authorization") == ClientAuth)
			{
				return FLoopbackReply::Json(200, TokenBody("UserAccessTokenSecret", "acct"));
			}
			if (Request.GetHeader("Authorization") == PurchaseAuth)
			{
				return FLoopbackReply::Json(200, TokenBody("PurchaseAccessTokenSecret", "acct"));
			}
			return FLoopbackReply::Json(401, MakeErrorBody("errors.com.dravikgames.common.oauth.invalid_client", "bad client", 1011));
		});
		Backend.SetReply("GET", PathUtf8(TEXT("/api/public/account/acct")), FLoopbackReply::Json(200, R"({"id":"acct","displayName":"Bob"})"));
		Backend.SetReply("GET", PathUtf8(TEXT("/api/public/account/acct/externalAuths")),
			FLoopbackReply::Json(200, R"([{"type":"partner","externalAuthId":"p-1"}])"));
		Backend.SetPrefixReply("DELETE", PathUtf8(TEXT("/api/oauth/sessions/kill")), FLoopbackReply::Empty(204));
		Backend.SetReply("GET", PathUtf8(TEXT("/api/dravikdomains/ssodomains")), FLoopbackReply::Json(200, "[]"));
	}

	FOnlineAccountCredentials PasswordCredentials() const
	{
		return FOnlineAccountCredentials(TEXT("dravik"), TEXT("bob@example.com"), Password);
	}

	std::vector<FLoopbackRequest> Grants() const { return RequestsTo("POST", PathUtf8(TEXT("/api/oauth/token"))); }

	bool bPurchaseClient = true;
	TArray<FString> Events;
};

class FIdentityWithoutPurchaseClientTest : public FIdentityPurchaseLoginTest
{
protected:
	FIdentityWithoutPurchaseClientTest() { bPurchaseClient = false; }
};
} // namespace

TEST_F(FIdentityPurchaseLoginTest, PurchaseGrantFollowsTheCompletedLogin)
{
	ScriptLogin();
	ASSERT_TRUE(Identity->Login(0, PasswordCredentials()));
	ASSERT_TRUE(Pump([this] { return Events.Num() == 2; }));
	EXPECT_EQ(Utf8(Events[0]), "login 1 ");
	EXPECT_EQ(Utf8(Events[1]), "purchase 0 1 acct ");

	// Both grants carry the same credentials; only the client differs.
	const std::vector<FLoopbackRequest> Sent = Grants();
	ASSERT_EQ(Sent.size(), 2u);
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), BasicAuth(ClientId, ClientSecret));
	EXPECT_EQ(Sent[1].GetHeader("Authorization"), BasicAuth(PurchaseClientId, PurchaseClientSecret));
	EXPECT_EQ(Sent[1].Body, "grant_type=password&username=bob%40example.com&password=Pass%20word%26Secret&includePerms=true");
	EXPECT_EQ(Sent[1].Body, Sent[0].Body);
	EXPECT_EQ(Sent[1].GetHeader("Content-Type"), "application/x-www-form-urlencoded");

	// The purchase grant goes out only after the post-login steps have answered.
	const std::vector<FLoopbackRequest> All = Backend.GetRequests();
	size_t UserInfoAt = All.size();
	size_t PurchaseAt = All.size();
	for (size_t Index = 0; Index < All.size(); ++Index)
	{
		if (All[Index].Path == PathUtf8(TEXT("/api/public/account/acct")))
		{
			UserInfoAt = Index;
		}
		if (All[Index].GetHeader("Authorization") == BasicAuth(PurchaseClientId, PurchaseClientSecret))
		{
			PurchaseAt = Index;
		}
	}
	EXPECT_LT(UserInfoAt, PurchaseAt);

	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct")));
	ASSERT_TRUE(Account.IsValid());
	EXPECT_EQ(Utf8(Account->GetAccessToken()), "UserAccessTokenSecret");
	EXPECT_EQ(Utf8(Account->PurchaseToken.AccessToken), "PurchaseAccessTokenSecret");
	EXPECT_EQ(Account->PurchaseToken.State, EAuthTokenState::Valid);
	FString PurchaseAuth;
	EXPECT_TRUE(Identity->GetUserPurchaseAuth(FUniqueNetIdString(TEXT("acct")), PurchaseAuth));
	EXPECT_EQ(Utf8(PurchaseAuth), "bearer PurchaseAccessTokenSecret");

	// The external auths were fetched as a login step with the user's token.
	const std::vector<FLoopbackRequest> Links = RequestsTo("GET", PathUtf8(TEXT("/api/public/account/acct/externalAuths")));
	ASSERT_EQ(Links.size(), 1u);
	EXPECT_EQ(Links[0].GetHeader("Authorization"), "bearer UserAccessTokenSecret");
	EXPECT_TRUE(Identity->HasExternalAuth(FUniqueNetIdString(TEXT("acct")), TEXT("partner")));
	EXPECT_TRUE(Log.HasLine(TEXT("Sending LoginPurchase request. url=") + Identity->GetBaseUrl() + TEXT(", type=dravik, id=[REDACTED]"), ELogVerbosity::Log));
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityWithoutPurchaseClientTest, ALoginMakesNoSecondGrant)
{
	ScriptLogin();
	ASSERT_TRUE(Identity->Login(0, PasswordCredentials()));
	ASSERT_TRUE(Pump([this] { return Events.Num() == 1; }));
	PumpFrames(10);
	EXPECT_EQ(Events.Num(), 1);
	EXPECT_EQ(Grants().size(), 1u);
	EXPECT_TRUE(Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct")))->PurchaseToken.AccessToken.IsEmpty());
}

TEST_F(FIdentityPurchaseLoginTest, RefusalsReportAtOnceAndSendNothing)
{
	struct FCase
	{
		const TCHAR* Ini;
		bool bLoggedIn;
		int32 LocalUserNum;
		FOnlineAccountCredentials Credentials;
		const char* Error;
	};
	const FOnlineAccountCredentials Good(TEXT("dravik"), TEXT("bob"), Password);
	const FCase Cases[] = {
		{nullptr, true, 1, Good, "Invalid LocalUserNum=1"},
		{nullptr, false, 0, Good, "No logged in user. Must loggin first"},
		{TEXT(""), true, 0, Good, "No valid purchasing auth setup"},
		{TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\n+ServicePermissions=(Name=PurchaseClient,Id=purchase0client0id,Key=)\n"), true, 0, Good,
			"No valid purchasing auth setup"},
		{nullptr, true, 0, FOnlineAccountCredentials(TEXT("ReFresh"), TEXT(""), TEXT("RefreshTokenSecret")), "Can't refresh purchase auth"},
		{nullptr, true, 0, FOnlineAccountCredentials(TEXT("dravik"), TEXT("bob"), TEXT("")), "Empty auth token"},
	};
	for (const FCase& Case : Cases)
	{
		Ini.Set(BaseIni() + (Case.Ini ? FString(Case.Ini) : ExtraIni()));
		Identity->Init();
		if (Case.bLoggedIn)
		{
			LogInUser(0, TEXT("acct"), TEXT("UserAccessTokenSecret"));
		}
		else
		{
			Identity->RemoveUser(TEXT("acct"));
		}
		Events.Empty();
		EXPECT_FALSE(Identity->LoginPurchase(Case.LocalUserNum, Case.Credentials)) << Case.Error;
		// Only local user 0 has listeners; for the others the report goes nowhere.
		if (Case.LocalUserNum == 0)
		{
			ASSERT_EQ(Events.Num(), 1) << Case.Error;
			EXPECT_EQ(Utf8(Events[0]), std::string("purchase 0 0  ") + Case.Error);
		}
		EXPECT_TRUE(Log.HasLine(FString(TEXT("LoginPurchase request failed. ")) + FString::FromUtf8(Case.Error), ELogVerbosity::Warning));
	}
	PumpFrames(3);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FIdentityPurchaseLoginTest, AnswersThatCannotBeKeptLeaveTheOldPurchaseToken)
{
	const TSharedRef<FUserOnlineAccountKovo> Account = LogInUser(0, TEXT("acct"), TEXT("UserAccessTokenSecret"));
	Account->PurchaseToken.AccessToken = TEXT("OldPurchaseTokenSecret");
	AddSecret(TEXT("OldPurchaseTokenSecret"));

	struct FCase
	{
		FLoopbackReply Answer;
		const char* Event;
	};
	const FCase Cases[] = {
		{FLoopbackReply::Json(200, TokenBody("PurchaseAccessTokenSecret", "other")), "purchase 0 0 other No user account entry found for id=other"},
		{FLoopbackReply::Json(200, R"({"access_token":"PurchaseAccessTokenSecret"})"), "purchase 0 0  No user id"},
		{FLoopbackReply::Json(200, R"({"account_id":"acct"})"), "purchase 0 0 acct No auth token"},
		{FLoopbackReply::Json(200, "[]"), "purchase 0 0  Invalid response payload"},
		{FLoopbackReply::Json(400, MakeErrorBody("errors.com.dravikgames.account.invalid_account_credentials", "Sorry", 18031)), "purchase 0 0  Sorry"},
	};
	for (const FCase& Case : Cases)
	{
		Backend.QueueReply("POST", PathUtf8(TEXT("/api/oauth/token")), Case.Answer);
		Events.Empty();
		ASSERT_TRUE(Identity->LoginPurchase(0, FOnlineAccountCredentials(TEXT("dravik"), TEXT("bob"), Password)));
		ASSERT_TRUE(Pump([this] { return Events.Num() == 1; })) << Case.Event;
		EXPECT_EQ(Utf8(Events[0]), Case.Event);
		EXPECT_EQ(Utf8(Account->PurchaseToken.AccessToken), "OldPurchaseTokenSecret");
	}
	EXPECT_TRUE(Log.HasLine(TEXT("Login (for purchase) request failed. No user account entry found for id=other"), ELogVerbosity::Warning));
	EXPECT_EQ(Utf8(Account->GetAccessToken()), "UserAccessTokenSecret");
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityPurchaseLoginTest, ALoginWaitsForThePurchaseLoginInFlight)
{
	LogInUser(0, TEXT("acct"), TEXT("UserAccessTokenSecret"));
	Backend.SetReply("POST", PathUtf8(TEXT("/api/oauth/token")), FLoopbackReply::Json(200, TokenBody("PurchaseAccessTokenSecret", "acct")));
	ASSERT_TRUE(Identity->LoginPurchase(0, PasswordCredentials()));
	EXPECT_FALSE(Identity->Login(0, PasswordCredentials()));
	ASSERT_EQ(Events.Num(), 1);
	EXPECT_TRUE(Events[0].StartsWith(TEXT("login 0 Already pending auth for user=")));
	ASSERT_TRUE(Pump([this] { return Events.Num() == 2; }));
	EXPECT_EQ(Utf8(Events[1]), "purchase 0 1 acct ");
	EXPECT_EQ(Grants().size(), 1u);
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityPurchaseLoginTest, ALogoutInTheLoginCompleteHandlerCallsThePurchaseLoginOff)
{
	ScriptLogin();
	Identity->AddOnLoginCompleteDelegate_Handle(0, FOnLoginCompleteDelegate::CreateLambda(
		[this](int32 LocalUserNum, bool bWasSuccessful, const FUniqueNetId&, const FString&) {
			if (bWasSuccessful)
			{
				Identity->Logout(LocalUserNum);
			}
		}));
	int32 PermissionUpdates = 0;
	Identity->AddOnAuthPermissionsUpdateDelegate_Handle(FOnAuthPermissionsUpdateDelegate::CreateLambda(
		[&PermissionUpdates](const TSharedRef<FUserOnlineAccountKovo>&) { ++PermissionUpdates; }));

	ASSERT_TRUE(Identity->Login(0, PasswordCredentials()));
	ASSERT_TRUE(Pump([this] { return Events.Num() >= 1; }));
	PumpFrames(10);
	// The logged-out user gets neither a purchase grant nor a refused purchase login.
	ASSERT_EQ(Events.Num(), 1) << Utf8(FString::Join(Events, TEXT("\n")));
	EXPECT_EQ(Utf8(Events[0]), "login 1 ");
	EXPECT_EQ(Grants().size(), 1u);
	EXPECT_EQ(PermissionUpdates, 0);
	EXPECT_FALSE(Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct"))).IsValid());
	ExpectNoSecretsInLog();
}
