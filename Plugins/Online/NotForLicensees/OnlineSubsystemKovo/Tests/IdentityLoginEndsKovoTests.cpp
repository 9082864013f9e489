// How logins end when answers come late, when a second login of a logged-in account fails, and
// when a logout comes in the middle: the newer state always wins, and every event fires once,
// in order.
#include <gtest/gtest.h>

#include "IdentityKovoTestFixture.h"

using namespace KovoIdentityTests;

namespace
{
class FIdentityLoginEndsTest : public FIdentityKovoTest
{
protected:
	FOnlineAccountCredentials Password()
	{
		return FOnlineAccountCredentials(TEXT("dravik"), TEXT("player@example.test"), Secret(TEXT("pa55-Ends-7d8e9f")));
	}

	bool LogInAndWait(const FTokenAnswer& Answer)
	{
		const int32 Before = CountEvents(TEXT("LoginComplete"));
		ScriptLogin(Answer);
		return Identity->Login(0, Password()) && PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) > Before; });
	}
};

struct FLateAnswerCase
{
	const char* Name;
	bool bRefresh;
	int Status;
};
} // namespace

class FIdentityLateAnswerTest : public FIdentityLoginEndsTest, public ::testing::WithParamInterface<FLateAnswerCase>
{
};

TEST_P(FIdentityLateAnswerTest, AnAnswerAboutAnEarlierLoginLeavesTheNewOneAlone)
{
	const FLateAnswerCase& Case = GetParam();
	ASSERT_TRUE(LogInAndWait(UserToken(TEXT("acct-late"), TEXT("acc-LateOld-1a2b"), TEXT("rfr-LateOld-3c4d"))));
	TSharedPtr<FUserOnlineAccountKovo> Old = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-late")));
	ASSERT_TRUE(Old.IsValid());

	// The refresh or verification of the first login hangs until the user has logged in again.
	const std::string HeldPath = Case.bRefresh ? Path(TEXT("/api/oauth/token")) : Path(TEXT("/api/oauth/verify"));
	const std::string Method = Case.bRefresh ? "POST" : "GET";
	FLoopbackReply Late = Case.Status == 200
		? (Case.bRefresh ? TokenReply(UserToken(TEXT("acct-late"), TEXT("acc-LateStale-5e6f"), TEXT("rfr-LateStale-7a8b")))
						 : FLoopbackReply::Json(200, "{\"account_id\":\"acct-late\",\"client_id\":\"x\",\"expires_in\":5}"))
		: FLoopbackReply::Json(Case.Status, MakeErrorBody("errors.com.dravikgames.common.oauth.invalid_token", "gone", 1014));
	Backend.QueueReply(Method, HeldPath, Late.Held());
	if (Case.bRefresh)
	{
		Identity->RefreshAuth(Old->UserToken);
	}
	else
	{
		Identity->VerifyAuth(Old->UserToken);
	}
	ASSERT_TRUE(Backend.WaitForHeldCount(1));

	ASSERT_TRUE(Identity->Logout(0));
	ASSERT_TRUE(LogInAndWait(UserToken(TEXT("acct-late"), TEXT("acc-LateNew-9c0d"), TEXT("rfr-LateNew-1e2f"))));
	const TSharedPtr<FUserOnlineAccountKovo> New = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-late")));
	ASSERT_TRUE(New.IsValid());
	const int32 LogoutsBefore = CountEvents(TEXT("LogoutComplete"));

	ASSERT_TRUE(Backend.ReleaseHeld(HeldPath));
	ASSERT_TRUE(PumpUntil([&] { return Log.HasLine(TEXT("answer dropped: the token of acct-late was replaced meanwhile.")); }));
	PumpFrame();
	EXPECT_EQ(CountEvents(TEXT("LogoutComplete")), LogoutsBefore) << EventLog();
	EXPECT_EQ(Utf8(New->UserToken.AccessToken), "acc-LateNew-9c0d");
	EXPECT_EQ(New->UserToken.State, EAuthTokenState::Valid);
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::LoggedIn);
}

INSTANTIATE_TEST_SUITE_P(Answers, FIdentityLateAnswerTest,
	::testing::Values(FLateAnswerCase{"RefreshFails", true, 400}, FLateAnswerCase{"RefreshSucceeds", true, 200},
		FLateAnswerCase{"VerifyRejects", false, 401}, FLateAnswerCase{"VerifySucceeds", false, 200}),
	[](const ::testing::TestParamInfo<FLateAnswerCase>& Info) { return std::string(Info.param.Name); });

TEST_F(FIdentityLoginEndsTest, AFailedSecondLoginKeepsTheFirstAndEndsItsOwnSession)
{
	ASSERT_TRUE(LogInAndWait(UserToken(TEXT("acct-twice"), TEXT("acc-TwiceOne-1a2b"))));
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-twice")));
	ASSERT_TRUE(Account.IsValid());
	EXPECT_EQ(Utf8(Account->GetDisplayName()), "Player");

	// The second grant succeeds, its user info fails.
	const FTokenAnswer Second = UserToken(TEXT("acct-twice"), TEXT("acc-TwiceTwo-3c4d"));
	ScriptLogin(Second);
	Backend.SetReply("GET", Path(TEXT("/api/public/account/acct-twice")),
		FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "down", 1000)));
	const int32 Before = CountEvents(TEXT("LoginComplete"));
	Events.Empty();
	ASSERT_TRUE(Identity->Login(0, Password()));
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) > 0; }));
	(void)Before;
	EXPECT_EQ(EventsOf(TEXT("LoginComplete 0 0 acct-twice")).Num(), 1) << EventLog();
	EXPECT_EQ(CountEvents(TEXT("LoginStatusChanged")), 0) << EventLog();

	const TSharedPtr<FUserOnlineAccountKovo> After = Identity->GetUserAccountKovo(FUniqueNetIdString(TEXT("acct-twice")));
	ASSERT_TRUE(After.IsValid());
	EXPECT_EQ(Utf8(After->UserToken.AccessToken), "acc-TwiceOne-1a2b");
	EXPECT_EQ(After->UserToken.State, EAuthTokenState::Valid);
	EXPECT_EQ(Utf8(After->GetDisplayName()), "Player");
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::LoggedIn);
	ASSERT_TRUE(PumpUntil([&] { return RequestsTo("DELETE", Path(TEXT("/api/oauth/sessions/kill/acc-TwiceTwo-3c4d"))).size() == 1; }));
	EXPECT_EQ(RequestsTo("DELETE", Path(TEXT("/api/oauth/sessions/kill/acc-TwiceOne-1a2b"))).size(), 0u);
}

TEST_F(FIdentityLoginEndsTest, ALogoutInsideTheLoginCompleteHandlerIsTheLastWord)
{
	Identity->AddOnLoginCompleteDelegate_Handle(0, FOnLoginCompleteDelegate::CreateLambda(
		[this](int32 LocalUserNum, bool bOk, const FUniqueNetId&, const FString&) {
			if (bOk)
			{
				Identity->Logout(LocalUserNum);
			}
		}));
	ASSERT_TRUE(LogInAndWait(UserToken(TEXT("acct-brief"), TEXT("acc-Brief-5e6f"))));
	PumpFrame();
	// Listeners last hear "logged out": the login's own status change and login change are not
	// fired after the logout.
	EXPECT_EQ(EventsOf(TEXT("LoginComplete")), TArray<FString>({TEXT("LoginComplete 0 1 acct-brief ")})) << EventLog();
	EXPECT_EQ(EventsOf(TEXT("LoginStatusChanged")), TArray<FString>({TEXT("LoginStatusChanged 0 2 0 acct-brief")})) << EventLog();
	EXPECT_EQ(CountEvents(TEXT("LoginChanged")), 1) << EventLog();
	EXPECT_EQ(Identity->GetLoginStatus(0), ELoginStatus::NotLoggedIn);
}

TEST_F(FIdentityLoginEndsTest, AutoLoginOnAGameClientFailsAndRecordsNobody)
{
	EXPECT_FALSE(Identity->AutoLogin(0));
	ASSERT_EQ(CountEvents(TEXT("LoginComplete")), 1) << EventLog();
	EXPECT_TRUE(Events[0].StartsWith(TEXT("LoginComplete 0 0  AutoLogin failed. Only a server logs in with its client credentials"))) << EventLog();
	EXPECT_FALSE(Identity->GetUniquePlayerId(0).IsValid());
	EXPECT_EQ(Identity->GetAllUserAccounts().Num(), 0);
	PumpFrame();
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}
