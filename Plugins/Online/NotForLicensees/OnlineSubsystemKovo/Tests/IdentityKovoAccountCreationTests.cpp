// Account creation: the body sent as the game's client, and the credentials and account record
// that a creation leaves for the next login.
#include <gtest/gtest.h>

#include "IdentityKovoRestTestFixtures.h"

using namespace IdentityKovoRestTests;

namespace
{
constexpr const char* CreatedBody =
	R"({"accountInfo":{"id":"newacct","headless":true},"internalAuthKey":"InternalKeySecret",)"
	R"("oauthSession":{"access_token":"SessionAccessSecret","refresh_token":"SessionRefreshSecret","expires_in":7200,"account_id":"newacct"}})";

class FIdentityAccountCreationTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		for (const TCHAR* Secret : {TEXT("InternalKeySecret"), TEXT("SessionAccessSecret"), TEXT("SessionRefreshSecret"), TEXT("ExternalTokenSecret")})
		{
			AddSecret(Secret);
		}
		Identity->AddOnCreateAccountCompleteDelegate_Handle(FOnCreateAccountCompleteDelegate::CreateLambda(
			[this](bool bWasSuccessful, const FUniqueNetId& UserId, const FOnlineAccountCredentials& Credentials, const FString& Error) {
				Reports.Add({bWasSuccessful, UserId.ToString(), Credentials, Error});
			}));
	}

	static FCreateAccountInfoKovo Info(const TCHAR* DisplayName, const TCHAR* Name = TEXT(""), const TCHAR* LastName = TEXT(""),
		const TCHAR* Email = TEXT(""), const TCHAR* AuthType = TEXT(""), const TCHAR* AuthToken = TEXT(""))
	{
		FCreateAccountInfoKovo Result;
		Result.DisplayName = DisplayName;
		Result.Name = Name;
		Result.LastName = LastName;
		Result.Email = Email;
		Result.ExternalAuth = FAuthExternalCredentialsKovo(AuthType, AuthToken);
		return Result;
	}

	/** Creates with Info against Answer and waits for the report. */
	void Create(int32 LocalUserNum, const FCreateAccountInfoKovo& CreateInfo, FLoopbackReply Answer)
	{
		Backend.QueueReply("POST", PathUtf8(TEXT("/api/public/account")), MoveTemp(Answer));
		const int32 Before = Reports.Num();
		ASSERT_TRUE(Identity->CreateAccount(LocalUserNum, CreateInfo));
		// Queued for the client and reported only from the completion.
		EXPECT_EQ(Reports.Num(), Before);
		ASSERT_TRUE(Pump([this, Before] { return Reports.Num() == Before + 1; }));
	}

	struct FReport
	{
		bool bWasSuccessful;
		FString UserId;
		FOnlineAccountCredentials Credentials;
		FString Error;
	};
	TArray<FReport> Reports;
};
} // namespace

TEST_F(FIdentityAccountCreationTest, TheBodyHoldsOnlyTheMembersThatHaveAValue)
{
	struct FCase
	{
		FCreateAccountInfoKovo Info;
		std::vector<std::string> Keys;
		const char* Query;
	};
	const FCase Cases[] = {
		{Info(TEXT("Bob")), {"displayName"}, "authenticate=false"},
		{Info(TEXT("Bob"), TEXT("Robert"), TEXT("Smith"), TEXT("bob@example.com")), {"displayName", "name", "lastName", "email"}, "authenticate=false"},
		{Info(TEXT(""), TEXT(""), TEXT("Smith"), TEXT(""), TEXT("partner"), TEXT("ExternalTokenSecret")), {"lastName", "externalAuth"}, "authenticate=true"},
		// The token decides: a type alone sends nothing, a token without type sends both members.
		{Info(TEXT("Bob"), TEXT(""), TEXT(""), TEXT(""), TEXT("partner"), TEXT("")), {"displayName"}, "authenticate=false"},
		{Info(TEXT(""), TEXT(""), TEXT(""), TEXT(""), TEXT(""), TEXT("ExternalTokenSecret")), {"externalAuth"}, "authenticate=true"},
		{Info(TEXT("")), {}, "authenticate=false"},
	};
	for (const FCase& Case : Cases)
	{
		Create(0, Case.Info, FLoopbackReply::Json(200, CreatedBody));
	}

	const std::vector<FLoopbackRequest> Sent = RequestsTo("POST", PathUtf8(TEXT("/api/public/account")));
	ASSERT_EQ(Sent.size(), std::size(Cases));
	for (size_t Index = 0; Index < Sent.size(); ++Index)
	{
		const FJsonBody Body(Sent[Index].Body);
		ASSERT_TRUE(Body.bOk) << Sent[Index].Body;
		EXPECT_EQ(Body.Keys, Cases[Index].Keys) << Sent[Index].Body;
		EXPECT_EQ(Sent[Index].Query, Cases[Index].Query);
		EXPECT_EQ(Sent[Index].GetHeader("Content-Type"), "application/json");
		// Sent as the game's client: nobody has an account yet.
		EXPECT_EQ(Sent[Index].GetHeader("Authorization"), "bearer ClientAccessTokenSecret");
	}
	const FJsonBody Full(Sent[1].Body);
	EXPECT_EQ(Full.String(TEXT("displayName")), "Bob");
	EXPECT_EQ(Full.String(TEXT("name")), "Robert");
	EXPECT_EQ(Full.String(TEXT("lastName")), "Smith");
	EXPECT_EQ(Full.String(TEXT("email")), "bob@example.com");

	const FJsonBody External(Sent[4].Body);
	const TSharedPtr<FJsonObject>* ExternalAuth = nullptr;
	ASSERT_TRUE(External.Object->TryGetObjectField(TEXT("externalAuth"), ExternalAuth));
	std::vector<std::string> ExternalKeys;
	for (const auto& Pair : (*ExternalAuth)->Values)
	{
		ExternalKeys.push_back(Utf8(Pair.Key));
	}
	EXPECT_EQ(ExternalKeys, (std::vector<std::string>{"authType", "externalAuthToken"}));
	EXPECT_EQ(Utf8((*ExternalAuth)->GetStringField(TEXT("externalAuthToken"))), "ExternalTokenSecret");
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityAccountCreationTest, SuccessHandsOverInternalCredentialsWithoutLoggingIn)
{
	Create(0, Info(TEXT("Bob")), FLoopbackReply::Json(200, CreatedBody));
	ASSERT_EQ(Reports.Num(), 1);
	EXPECT_TRUE(Reports[0].bWasSuccessful);
	EXPECT_TRUE(Reports[0].Error.IsEmpty());
	EXPECT_EQ(Utf8(Reports[0].UserId), "newacct");
	EXPECT_EQ(Utf8(Reports[0].Credentials.Type), "internal");
	EXPECT_EQ(Utf8(Reports[0].Credentials.Id), "newacct");
	EXPECT_EQ(Utf8(Reports[0].Credentials.Token), "InternalKeySecret");

	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("newacct")));
	ASSERT_TRUE(Account.IsValid());
	EXPECT_TRUE(Account->bHeadless);
	EXPECT_EQ(Utf8(Account->LoginCredentials.Token), "InternalKeySecret");
	// The answer's session is not taken: the game logs in with the credentials.
	EXPECT_TRUE(Account->GetAccessToken().IsEmpty());
	ASSERT_TRUE(Identity->GetUniquePlayerId(0).IsValid());
	EXPECT_EQ(Utf8(Identity->GetUniquePlayerId(0)->ToString()), "newacct");
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::NotLoggedIn);
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityAccountCreationTest, ALoggedInUserKeepsTheirLogin)
{
	LogInUser(0, TEXT("current"), TEXT("CurrentUserTokenSecret"));

	// Another account for the same local user: the current login stands.
	Create(0, Info(TEXT("Bob")), FLoopbackReply::Json(200, CreatedBody));
	ASSERT_TRUE(Reports[0].bWasSuccessful);
	ASSERT_TRUE(Identity->GetUniquePlayerId(0).IsValid());
	EXPECT_EQ(Utf8(Identity->GetUniquePlayerId(0)->ToString()), "current");
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::LoggedIn);
	EXPECT_TRUE(Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("newacct"))).IsValid());

	// The same account as the logged-in one keeps its tokens and takes the new credentials.
	Create(0, Info(TEXT("Bob")), FLoopbackReply::Json(200,
		R"({"accountInfo":{"id":"current","headless":false},"internalAuthKey":"InternalKeySecret","oauthSession":{"access_token":"SessionAccessSecret"}})"));
	ASSERT_TRUE(Reports[1].bWasSuccessful);
	const TSharedPtr<FUserOnlineAccountKovo> Current = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("current")));
	ASSERT_TRUE(Current.IsValid());
	EXPECT_EQ(Utf8(Current->GetAccessToken()), "CurrentUserTokenSecret");
	EXPECT_EQ(Current->UserToken.State, EAuthTokenState::Valid);
	EXPECT_EQ(Utf8(Current->LoginCredentials.Type), "internal");
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::LoggedIn);

	// A free local user takes the new account.
	Create(1, Info(TEXT("Bob")), FLoopbackReply::Json(200, CreatedBody));
	int32 LocalUserNum = -1;
	EXPECT_TRUE(Identity->GetLocalUserIdx(FUniqueNetIdString(TEXT("newacct")), LocalUserNum));
	EXPECT_EQ(LocalUserNum, 1);
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityAccountCreationTest, FailuresDeliverNoIdAndNoCredentials)
{
	struct FCase
	{
		FLoopbackReply Answer;
		const char* Error;
	};
	const FCase Cases[] = {
		{FLoopbackReply::Json(400, MakeErrorBody("errors.com.dravikgames.account.invalid_email", "Email is not valid", 18001)), "Email is not valid"},
		{FLoopbackReply::Json(200, "[]"), "Invalid response payload"},
		{FLoopbackReply::Json(200, R"({"internalAuthKey":"InternalKeySecret"})"), "No user id"},
		{FLoopbackReply::Json(200, R"({"accountInfo":{"headless":true},"internalAuthKey":"InternalKeySecret"})"), "No user id"},
	};
	for (const FCase& Case : Cases)
	{
		Create(0, Info(TEXT("Bob")), Case.Answer);
		const FReport& Report = Reports.Last();
		EXPECT_FALSE(Report.bWasSuccessful) << Case.Error;
		EXPECT_EQ(Utf8(Report.Error), Case.Error);
		EXPECT_TRUE(Report.UserId.IsEmpty());
		EXPECT_TRUE(Report.Credentials.Type.IsEmpty() && Report.Credentials.Id.IsEmpty() && Report.Credentials.Token.IsEmpty());
		EXPECT_TRUE(Log.HasLine(FString(TEXT("CreateAccount request failed. ")) + FString::FromUtf8(Case.Error), ELogVerbosity::Warning));
	}
	EXPECT_TRUE(Identity->GetAllUserAccounts().IsEmpty());
	EXPECT_FALSE(Identity->GetUniquePlayerId(0).IsValid());
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityAccountCreationTest, SecretsStayOutOfTheLogWhateverThePayloadSetting)
{
	for (int32 Verbose : {1, 0})
	{
		FScopedVerbosePayloads Payloads(Verbose);
		Create(0, Info(TEXT("Bob"), TEXT(""), TEXT(""), TEXT(""), TEXT("partner"), TEXT("ExternalTokenSecret")), FLoopbackReply::Json(200, CreatedBody));
		EXPECT_TRUE(Reports.Last().bWasSuccessful);
	}
	EXPECT_EQ(Log.CountLines(TEXT("CreateAccount request complete.")), 2);
	ExpectNoSecretsInLog();
}
