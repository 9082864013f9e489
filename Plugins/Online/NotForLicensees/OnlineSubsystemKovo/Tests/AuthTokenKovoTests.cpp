// The OAuth token records' JSON forms and their class-wide timer settings.
#include <gtest/gtest.h>

#include "AuthTokenKovo.h"
#include "KovoRequestTestFixtures.h"

using namespace KovoRequestTests;

TEST(AuthTokenKovo, ReadsOnlyThePresentKeysOfTheExpectedKind)
{
	FAuthTokenKovo Token;
	ASSERT_TRUE(Token.FromJson(TEXT("{\"access_token\":\"tok\",\"expires_in\":3600}")));
	EXPECT_EQ(Utf8(Token.AccessToken), "tok");
	EXPECT_DOUBLE_EQ(Token.ExpiresIn, 3600.0);
	EXPECT_TRUE(Token.RefreshToken.IsEmpty());
	EXPECT_DOUBLE_EQ(Token.RefreshExpiresIn, 0.0);
	EXPECT_EQ(Token.ExpiresAt, FDateTime());
	EXPECT_EQ(Token.State, EAuthTokenState::NotStarted);
	EXPECT_EQ(Token.Kind, EAuthTokenKind::User);
	EXPECT_TRUE(Token.HasValidAccessToken());
	EXPECT_FALSE(Token.HasValidRefreshToken());

	// A refresh answer without some keys keeps what the record had; a string lifetime is not a number.
	ASSERT_TRUE(Token.FromJson(TEXT("{\"refresh_token\":\"ref\",\"refresh_expires\":7200,\"expires_in\":\"60\",")
		TEXT("\"expires_at\":\"2030-01-02T03:04:05.000Z\",\"additionalInformation\":{\"country\":\"NZ\"},")
		TEXT("\"perms\":[{\"resource\":\"account:public\"},{}]}")));
	EXPECT_EQ(Utf8(Token.AccessToken), "tok");
	EXPECT_DOUBLE_EQ(Token.ExpiresIn, 3600.0);
	EXPECT_TRUE(Token.HasValidRefreshToken());
	EXPECT_EQ(Token.ExpiresAt, FDateTime(2030, 1, 2, 3, 4, 5));
	EXPECT_EQ(Utf8(Token.AdditionalInformation.FindRef(TEXT("country"))), "NZ");
	ASSERT_EQ(Token.Perms.Num(), 2);
	EXPECT_EQ(Utf8(Token.Perms[0].Resource), "account:public");
	EXPECT_TRUE(Token.Perms[1].Resource.IsEmpty());

	// Permissions add to those already held; an object in place of the array is ignored.
	ASSERT_TRUE(Token.FromJson(TEXT("{\"perms\":[{\"resource\":\"more\"}]}")));
	ASSERT_TRUE(Token.FromJson(TEXT("{\"perms\":{\"resource\":\"not-an-array\"}}")));
	ASSERT_EQ(Token.Perms.Num(), 3);
	EXPECT_EQ(Utf8(Token.Perms[2].Resource), "more");

	EXPECT_FALSE(Token.FromJson(TEXT("not json")));
}

TEST(AuthTokenKovo, WritesEveryKeyInOrderWithEmptyMapAndArray)
{
	FAuthTokenKovo Token;
	const FString Json = Token.ToJson(false);
	const char* const Keys[] = {"\"access_token\"", "\"expires_in\"", "\"expires_at\"", "\"token_type\"", "\"refresh_token\"",
		"\"refresh_expires\"", "\"refresh_expires_at\"", "\"account_id\"", "\"client_id\"", "\"client_service\"",
		"\"additionalInformation\":{}", "\"perms\":[]"};
	const std::string Text = Utf8(Json);
	size_t Last = 0;
	for (const char* Key : Keys)
	{
		const size_t At = Text.find(Key);
		ASSERT_NE(At, std::string::npos) << Key << " in " << Text;
		EXPECT_GE(At, Last) << Key;
		Last = At;
	}
	// Upkeep fields stay out of the wire form.
	EXPECT_EQ(Text.find("State"), std::string::npos);
	EXPECT_EQ(Text.find("VerifyTimer"), std::string::npos);

	// What is written reads back the same.
	Token.AccessToken = TEXT("abc");
	Token.ExpiresIn = 12.5;
	Token.Perms.Add(FAuthTokenPermissionKovo(TEXT("r1")));
	FAuthTokenKovo Back;
	ASSERT_TRUE(Back.FromJson(Token.ToJson()));
	EXPECT_EQ(Utf8(Back.AccessToken), "abc");
	EXPECT_DOUBLE_EQ(Back.ExpiresIn, 12.5);
	ASSERT_EQ(Back.Perms.Num(), 1);
}

TEST(AuthTokenKovo, NewRecordsTakeTheTimerSettingsOfTheirMoment)
{
	const float SavedVerify = FAuthTokenKovo::VerifyTokenInterval;
	const float SavedRetry = FAuthTokenKovo::RefreshTokenRetryInterval;
	const FAuthTokenKovo Before;
	FAuthTokenKovo::VerifyTokenInterval = 30.0f;
	FAuthTokenKovo::RefreshTokenRetryInterval = 5.0f;
	const FAuthTokenKovo After;
	FAuthTokenKovo::VerifyTokenInterval = SavedVerify;
	FAuthTokenKovo::RefreshTokenRetryInterval = SavedRetry;

	EXPECT_DOUBLE_EQ(Before.VerifyTimer, 60.0);
	EXPECT_DOUBLE_EQ(Before.RefreshRetryTimer, 0.0);
	EXPECT_DOUBLE_EQ(After.VerifyTimer, 30.0);
	EXPECT_DOUBLE_EQ(After.RefreshRetryTimer, 5.0);
}

TEST(AuthTokenKovo, StateNames)
{
	EXPECT_EQ(Utf8(FAuthTokenKovo::StateToString(EAuthTokenState::Verify_InProgress)), "Verify_InProgress");
	EXPECT_EQ(Utf8(FAuthTokenKovo::StateToString(EAuthTokenState::Failed)), "Failed");
	EXPECT_EQ(Utf8(FAuthTokenKovo::StateToString(6)), "Unknown");
	EXPECT_EQ(Utf8(FAuthTokenKovo::StateToString(-1)), "Unknown");
}

TEST(AuthTokenVerifyKovo, ReadsTheVerificationAnswer)
{
	FAuthTokenVerifyKovo Verify;
	ASSERT_TRUE(Verify.FromJson(TEXT("{\"client_id\":\"c\",\"client_service\":\"s\",\"account_id\":\"a\",\"expires_in\":99.5,")
		TEXT("\"expires_at\":\"2030-01-01T00:00:00.000Z\",\"auth_method\":\"exchange_code\",\"perms\":[{\"resource\":\"x\"}]}")));
	EXPECT_EQ(Utf8(Verify.ClientId), "c");
	EXPECT_EQ(Utf8(Verify.AccountId), "a");
	EXPECT_DOUBLE_EQ(Verify.ExpiresIn, 99.5);
	EXPECT_EQ(Verify.ExpiresAt, FDateTime(2030, 1, 1));
	EXPECT_EQ(Utf8(Verify.AuthMethod), "exchange_code");
	ASSERT_EQ(Verify.Perms.Num(), 1);

	const std::string Text = Utf8(FAuthTokenVerifyKovo().ToJson(false));
	EXPECT_LT(Text.find("\"client_id\""), Text.find("\"expires_in\""));
	EXPECT_LT(Text.find("\"expires_in\""), Text.find("\"expires_at\""));
	EXPECT_NE(Text.find("\"perms\":[]"), std::string::npos);
}
