// The identity lookups that the request road relies on.
#include <gtest/gtest.h>

#include "KovoRequestTestFixtures.h"
#include "HttpModule.h"

using namespace KovoRequestTests;

namespace
{
class FIdentityLookupTest : public FKovoSubsystemTest
{
protected:
	FHttpRequestPtr RequestWith(const TCHAR* Authorization)
	{
		TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		if (Authorization)
		{
			Request->SetHeader(TEXT("Authorization"), Authorization);
		}
		return Request;
	}
};
} // namespace

TEST_F(FIdentityLookupTest, LocalTokensAreFoundByTheValueAfterTheScheme)
{
	Identity->AddLoggedInUser(0, TEXT("acct"), TEXT("UserTok"));
	Identity->SetClientToken(ClientId, TEXT("ClientTok"), EAuthTokenState::Failed);

	struct FCase
	{
		const TCHAR* Authorization;
		bool bLocal;
	};
	const FCase Cases[] = {
		{TEXT("bearer UserTok"), true},
		{TEXT("bearer USERTOK"), true},
		{TEXT("bearer ClientTok"), true},
		{TEXT("basic ClientTok"), true},
		{TEXT("bearer other"), false},
		{TEXT("bearerUserTok"), false},
		{TEXT("bearer "), false},
		{nullptr, false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Identity->IsLocalAuthToken(RequestWith(Case.Authorization)), Case.bLocal)
			<< (Case.Authorization ? Utf8(Case.Authorization) : std::string("<none>"));
	}
	EXPECT_FALSE(Identity->IsLocalAuthToken(nullptr));
}

TEST_F(FIdentityLookupTest, OnlyLocalUserZeroHasAnId)
{
	TSharedRef<FUserOnlineAccountKovo> Account = Identity->AddLoggedInUser(0, TEXT("acct"), TEXT("tok"));
	ASSERT_TRUE(Identity->GetUniquePlayerId(0).IsValid());
	EXPECT_EQ(Utf8(Identity->GetUniquePlayerId(0)->ToString()), "acct");
	EXPECT_FALSE(Identity->GetUniquePlayerId(1).IsValid());
	int32 LocalUserNum = -1;
	EXPECT_TRUE(Identity->GetLocalUserIdx(*Account->UserId, LocalUserNum));
	EXPECT_EQ(LocalUserNum, 0);
	EXPECT_FALSE(Identity->GetLocalUserIdx(FUniqueNetIdString(TEXT("someone")), LocalUserNum));
	// Account ids are looked up without regard to case.
	EXPECT_TRUE(Identity->GetUserAccount(FUniqueNetIdString(TEXT("ACCT"))).IsValid());
}
