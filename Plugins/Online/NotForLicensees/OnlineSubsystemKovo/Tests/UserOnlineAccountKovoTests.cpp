// The account record of a logged-in user, and the identity's records made without a login.
#include <gtest/gtest.h>

#include "IdentityKovoTestFixture.h"
#include "UserOnlineAccountKovo.h"

using namespace KovoIdentityTests;

namespace
{
FUserOnlineAccountKovo MakeAccount()
{
	FUserOnlineAccountKovo Account(TEXT("acct-rec"));
	Account.UserToken.RefreshToken = TEXT("rfr-value");
	Account.UserToken.AdditionalInformation.Add(TEXT("Region"), TEXT("EU"));
	Account.UserToken.Perms.Add(FAuthTokenPermissionKovo(TEXT("friends:acct-rec")));
	return Account;
}

class FIdentityAccountTest : public FIdentityKovoTest
{
};
} // namespace

TEST(FUserOnlineAccountKovoTest, AuthAttributesComeFromTheRefreshTokenInformationAndPermissions)
{
	const FUserOnlineAccountKovo Account = MakeAccount();
	struct FCase
	{
		const TCHAR* Name;
		bool bFound;
		const char* Value;
	};
	const FCase Cases[] = {
		{TEXT("REFRESH_TOKEN"), true, "rfr-value"},
		{TEXT("region"), true, "EU"},
		// A permission answers yes and leaves the value alone.
		{TEXT("FRIENDS:acct-rec"), true, "untouched"},
		{TEXT("friends"), false, "untouched"},
	};
	for (const FCase& Case : Cases)
	{
		FString Value(TEXT("untouched"));
		EXPECT_EQ(Account.GetAuthAttribute(Case.Name, Value), Case.bFound) << Utf8(Case.Name);
		EXPECT_EQ(Utf8(Value), Case.Value) << Utf8(Case.Name);
	}
	EXPECT_FALSE(Account.HasPermission(TEXT("friends:acct")));
	EXPECT_FALSE(FUserOnlineAccountKovo().HasPermission(TEXT("")));
}

TEST(FUserOnlineAccountKovoTest, AccountDataIgnoresChangesOfLetterCaseAlone)
{
	FUserOnlineAccountKovo Account(TEXT("acct-data"));
	EXPECT_TRUE(Account.GetDisplayName(TEXT("anyplatform")).IsEmpty());
	EXPECT_TRUE(Account.SetAccountData(TEXT("displayName"), TEXT("bob")));
	EXPECT_FALSE(Account.SetUserAttribute(TEXT("DISPLAYNAME"), TEXT("Bob")));
	EXPECT_EQ(Utf8(Account.GetDisplayName()), "bob");
	EXPECT_TRUE(Account.SetAccountData(TEXT("displayName"), TEXT("Bobby")));
	EXPECT_EQ(Utf8(Account.GetDisplayName()), "Bobby");
	FString Value(TEXT("untouched"));
	EXPECT_FALSE(Account.GetUserAttribute(TEXT("country"), Value));
	EXPECT_EQ(Utf8(Value), "untouched");
}

TEST(FUserOnlineAccountKovoTest, CohortsAreStablePerAccountAndExperiment)
{
	EXPECT_EQ(FUserOnlineAccountKovo(TEXT("abc")).SelectCohort(5000), 2);
	for (const TCHAR* Id : {TEXT("abc"), TEXT("someone-else"), TEXT("")})
	{
		EXPECT_EQ(FUserOnlineAccountKovo(Id).SelectCohort(1999), 0) << Utf8(Id);
		const int32 Cohort = FUserOnlineAccountKovo(Id).SelectCohort(7000);
		EXPECT_GE(Cohort, 0);
		EXPECT_LT(Cohort, 7);
		EXPECT_EQ(FUserOnlineAccountKovo(Id).SelectCohort(7000), Cohort);
	}
	EXPECT_EQ(FUserOnlineAccountKovo(TEXT("abc")).SelectCohort(999), INDEX_NONE);
}

TEST_F(FIdentityAccountTest, RecordsMadeWithoutALoginReplaceEarlierOnesAndHideTheirTokens)
{
	Identity->AddUserAccount(0, TEXT(""), Secret(TEXT("acc-NoId-6a7b8c")));
	EXPECT_TRUE(Log.HasLine(TEXT("No valid user id or token id= token=[REDACTED]"), ELogVerbosity::Warning));
	EXPECT_TRUE(Identity->GetAllUserAccounts().IsEmpty());
	EXPECT_FALSE(Identity->GetUniquePlayerId(0).IsValid());

	Identity->AddUserAccount(0, TEXT("acct-twice"), Secret(TEXT("acc-First-9d0e1f")));
	Identity->AddUserAccount(0, TEXT("acct-twice"), Secret(TEXT("acc-Second-2a3b4c")));
	ASSERT_EQ(Identity->GetAllUserAccounts().Num(), 1);
	EXPECT_EQ(Utf8(Identity->GetAuthToken(0)), "acc-Second-2a3b4c");
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-twice")));
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::NotStarted);
	EXPECT_EQ(Utf8(Account->UserToken.ClientId), Utf8(ClientId));

	Identity->AddUserAccount(0, FString::Printf(TEXT("{\"access_token\":\"%s\",\"refresh_token\":\"%s\"}"),
		*Secret(TEXT("acc-Json-5d6e7f")), *Secret(TEXT("rfr-Json-8a9b0c"))));
	EXPECT_TRUE(Log.HasLine(TEXT("Could not parse Json auth token from json="), ELogVerbosity::Warning));
	Identity->AddUserAccount(0, FString::Printf(TEXT("{\"access_token\":\"%s\",\"account_id\":\"acct-json\",\"expires_in\":60}"),
		*Secret(TEXT("acc-Json2-1c2d3e"))));
	EXPECT_EQ(Utf8(Identity->GetAuthToken(0)), "acc-Json2-1c2d3e");
	EXPECT_DOUBLE_EQ(Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-json")))->UserToken.ExpiresIn, 60.0);
}
