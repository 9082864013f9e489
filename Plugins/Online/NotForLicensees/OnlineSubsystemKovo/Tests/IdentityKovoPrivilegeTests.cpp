// User privileges: playing online is the build-version check's answer, sent as the game's client.
#include <gtest/gtest.h>

#include "IdentityKovoRestTestFixtures.h"
#include "Misc/App.h"

using namespace IdentityKovoRestTests;

namespace
{
class FIdentityPrivilegeTest : public FIdentityRestTest
{
protected:
	FString ExtraIni() const override
	{
		// The service's own retry setting must not reach the version check.
		return FString(TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\nHttpRetryLimit=10\n+HttpRetryResponseCodes=503\n"));
	}

	void SetUp() override
	{
		SavedBuildVersion = FApp::GetBuildVersion();
		FApp::SetBuildVersion(TEXT("1.2.3"));
		FIdentityRestTest::SetUp();
	}

	void TearDown() override
	{
		FIdentityRestTest::TearDown();
		FApp::SetBuildVersion(SavedBuildVersion);
	}

	IOnlineIdentity::FOnGetUserPrivilegeCompleteDelegate Record()
	{
		return IOnlineIdentity::FOnGetUserPrivilegeCompleteDelegate::CreateLambda(
			[this](const FUniqueNetId& UserId, EUserPrivileges::Type Privilege, uint32 PrivilegeResults) {
				Answers.Add({UserId.ToString(), Privilege, PrivilegeResults});
			});
	}

	void Check(const TCHAR* User)
	{
		Identity->GetUserPrivilege(FUniqueNetIdString(User), EUserPrivileges::CanPlayOnline, Record());
	}

	std::string VersionCheckPath() const { return PathUtf8(TEXT("/api/versioncheck")); }

	struct FAnswer
	{
		FString UserId;
		EUserPrivileges::Type Privilege;
		uint32 Result;
	};
	TArray<FAnswer> Answers;
	FString SavedBuildVersion;
};
} // namespace

TEST_F(FIdentityPrivilegeTest, OtherPrivilegesAreGrantedAtOnce)
{
	for (EUserPrivileges::Type Privilege : {EUserPrivileges::CanPlay, EUserPrivileges::CanCommunicateOnline,
			 EUserPrivileges::CanUseUserGeneratedContent, EUserPrivileges::CanUserCrossPlay})
	{
		Identity->GetUserPrivilege(FUniqueNetIdString(TEXT("acct")), Privilege, Record());
	}
	ASSERT_EQ(Answers.Num(), 4);
	for (const FAnswer& Answer : Answers)
	{
		EXPECT_EQ(Answer.Result, 0u);
		EXPECT_EQ(Utf8(Answer.UserId), "acct");
	}
	EXPECT_EQ(QueuedForClient(ClientId), 0);
	PumpFrames(3);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FIdentityPrivilegeTest, VersionCheckAnswersBecomePrivilegeResults)
{
	struct FCase
	{
		const char* Body;
		uint32 Result;
		const TCHAR* Warning;
	};
	const FCase Cases[] = {
		{R"({"type":"NO_UPDATE"})", 0, nullptr},
		{R"({"type":"NOT_ENABLED"})", 0, nullptr},
		{R"({"type":"SOFT_UPDATE"})", 1, nullptr},
		{R"({"type":"HARD_UPDATE"})", 1, nullptr},
		// Compared exactly; an unknown type grants the privilege.
		{R"({"type":"hard_update"})", 0, nullptr},
		{R"({"type":"SOMETHING_NEW","extra":1})", 0, nullptr},
		{R"({"version":"1.2.3"})", 256, TEXT("GetUserPrivilege request failed. Payload missing required field={\"version\":\"1.2.3\"}")},
		{R"({"type":2})", 256, TEXT("GetUserPrivilege request failed. Payload field of wrong type={\"type\":2}")},
		{R"(["NO_UPDATE"])", 256, TEXT("GetUserPrivilege request failed. Invalid response payload=[\"NO_UPDATE\"]")},
	};
	for (const FCase& Case : Cases)
	{
		Backend.QueueReply("GET", VersionCheckPath(), FLoopbackReply::Json(200, Case.Body));
	}
	for (int32 Index = 0; Index < static_cast<int32>(std::size(Cases)); ++Index)
	{
		Check(TEXT("acct"));
		ASSERT_TRUE(Pump([this, Index] { return Answers.Num() == Index + 1; })) << Cases[Index].Body;
		EXPECT_EQ(Answers[Index].Result, Cases[Index].Result) << Cases[Index].Body;
		EXPECT_EQ(Answers[Index].Privilege, EUserPrivileges::CanPlayOnline);
		EXPECT_EQ(Utf8(Answers[Index].UserId), "acct");
		if (Cases[Index].Warning)
		{
			EXPECT_TRUE(Log.HasLine(Cases[Index].Warning, ELogVerbosity::Warning)) << Cases[Index].Body;
		}
	}

	const std::vector<FLoopbackRequest> Sent = RequestsTo("GET", VersionCheckPath());
	ASSERT_EQ(Sent.size(), std::size(Cases));
	EXPECT_EQ(Sent[0].Query, "version=1.2.3-Windows");
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer ClientAccessTokenSecret");
	EXPECT_EQ(Sent[0].GetHeader("Content-Type"), "application/x-www-form-urlencoded");
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityPrivilegeTest, TheVersionTextIsEncoded)
{
	FApp::SetBuildVersion(TEXT("1.2 beta&x=y"));
	Backend.SetReply("GET", VersionCheckPath(), FLoopbackReply::Json(200, R"({"type":"NO_UPDATE"})"));
	Check(TEXT("acct"));
	ASSERT_TRUE(Pump([this] { return Answers.Num() == 1; }));
	EXPECT_EQ(RequestsTo("GET", VersionCheckPath())[0].Query, "version=1.2%20beta%26x%3Dy-Windows");
}

TEST_F(FIdentityPrivilegeTest, ASecondCheckForTheSameUserIsRefusedWhileTheFirstRuns)
{
	Backend.SetReply("GET", VersionCheckPath(), FLoopbackReply::Json(200, R"({"type":"SOFT_UPDATE"})"));
	Check(TEXT("acct"));
	Check(TEXT("acct"));
	ASSERT_EQ(Answers.Num(), 1);
	EXPECT_EQ(Answers[0].Result, 256u);
	EXPECT_TRUE(Log.HasLine(TEXT("User Privilege request failed. Already pending privilege request for user=acct"), ELogVerbosity::Warning));
	// Another user is not held up.
	Check(TEXT("other"));
	ASSERT_TRUE(Pump([this] { return Answers.Num() == 3; }));
	EXPECT_EQ(Answers[1].Result, 1u);
	EXPECT_EQ(Answers[2].Result, 1u);
	EXPECT_EQ(RequestsTo("GET", VersionCheckPath()).size(), 2u);

	// Once answered, the user may ask again.
	Check(TEXT("acct"));
	ASSERT_TRUE(Pump([this] { return Answers.Num() == 4; }));
	EXPECT_EQ(Answers[3].Result, 1u);
}

TEST_F(FIdentityPrivilegeTest, TheCheckIsRetriedThreeTimesAtMost)
{
	Backend.SetReply("GET", VersionCheckPath(),
		FLoopbackReply::Json(503, MakeErrorBody("errors.com.dravikgames.common.server_error", "busy", 1000)).WithHeader("Retry-After", "0"));
	Check(TEXT("acct"));
	ASSERT_TRUE(Pump([this] { return Answers.Num() == 1; }));
	EXPECT_EQ(Answers[0].Result, 256u);
	EXPECT_EQ(RequestsTo("GET", VersionCheckPath()).size(), 4u);
	EXPECT_TRUE(Log.HasLine(TEXT("GetUserPrivilege request failed. busy"), ELogVerbosity::Warning));
}

TEST_F(FIdentityPrivilegeTest, WithoutAGameServiceNothingIsSent)
{
	FGameServiceKovoPtr& GameService = FOnlineSubsystemKovoTestAccess::GameService(*Subsystem);
	const FGameServiceKovoPtr Saved = GameService;
	GameService.Reset();
	Check(TEXT("acct"));
	GameService = Saved;
	ASSERT_EQ(Answers.Num(), 1);
	EXPECT_EQ(Answers[0].Result, 256u);
	EXPECT_TRUE(Log.HasLine(TEXT("User Privilege request failed. Game Service Not Configured"), ELogVerbosity::Warning));
	EXPECT_EQ(QueuedForClient(ClientId), 0);
}
