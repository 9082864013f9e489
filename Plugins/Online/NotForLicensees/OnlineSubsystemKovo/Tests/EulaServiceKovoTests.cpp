// End-user agreements: fetching with and without a user, accepting and declining, the record
// read from the answer, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "IdentityKovoRestTestFixtures.h"
#include "OnlineEulaServiceKovo.h"

using namespace IdentityKovoRestTests;

namespace
{
constexpr const TCHAR* UserToken = TEXT("EulaUserTokenSecret");
constexpr const char* Agreement =
	R"({"body":"Be nice","title":"Terms","createdTimestamp":"2029-04-05T06:07:08.000Z","wasDeclined":true,"HasResponse":true,)"
	R"("key":"terms","version":3,"locale":"de"})";

class FEulaServiceKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Eula = Subsystem->GetKovoEulaService();
		ASSERT_TRUE(Eula.IsValid());
		LogInUser(0, TEXT("me"), UserToken);
		FInternationalization::Get().SetCurrentCulture(TEXT("en"));
	}

	void TearDown() override
	{
		FInternationalization::Get().SetCurrentCulture(TEXT("en"));
		Eula.Reset();
		FIdentityRestTest::TearDown();
	}

	struct FGot
	{
		TSharedPtr<FOnlineEulaKovo> Eula;
		FString Error;
	};
	FOnGetAgreementComplete IntoGot()
	{
		return FOnGetAgreementComplete::CreateLambda([this](TSharedPtr<FOnlineEulaKovo> Record, const FString& Error) { Got.Add({Record, Error}); });
	}
	FOnAgreementResponseComplete IntoResponded()
	{
		return FOnAgreementResponseComplete::CreateLambda([this](bool bOk, const FString& Error) { Responded.Add({bOk, Error}); });
	}
	bool WaitFor(const std::function<bool()>& Condition)
	{
		const bool bOk = Pump(Condition);
		PumpFrames(2);
		return bOk;
	}

	FOnlineEulaServiceKovoPtr Eula;
	TArray<FGot> Got;
	TArray<TPair<bool, FString>> Responded;
	const FUniqueNetIdRef Me = MakeShared<FStringNetId>(FString(TEXT("me")));
};
} // namespace

TEST_F(FEulaServiceKovoTest, GetAgreementWithAUserReadsTheRecord)
{
	Backend.QueueReply("GET", "/qo/api/public/agreements/terms/account/me", FLoopbackReply::Json(200, Agreement));
	ASSERT_TRUE(Eula->GetAgreement(TEXT("terms"), Me, IntoGot()));
	ASSERT_TRUE(WaitFor([this] { return Got.Num() == 1; }));
	ASSERT_TRUE(Got[0].Eula.IsValid());
	EXPECT_TRUE(Got[0].Error.IsEmpty());
	const FOnlineEulaKovo& Record = *Got[0].Eula;
	EXPECT_EQ(Record.Body.ToString(), FString(TEXT("Be nice")));
	EXPECT_EQ(Record.Title.ToString(), FString(TEXT("Terms")));
	EXPECT_EQ(Record.CreatedTimestamp, FDateTime(2029, 4, 5, 6, 7, 8));
	EXPECT_TRUE(Record.bWasDeclined);
	EXPECT_TRUE(Record.bHasResponse);
	EXPECT_EQ(Record.Version, 3);
	EXPECT_EQ(Record.Locale, FString(TEXT("de")));
	const FLoopbackRequest Sent = Backend.GetRequests().back();
	EXPECT_EQ(Sent.Target, "/qo/api/public/agreements/terms/account/me?locale=en");
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer EulaUserTokenSecret");
	EXPECT_EQ(Sent.GetHeader("Content-Type"), "application/json");

	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		bool bRecord;
		const char* Error;
	};
	const FCase Cases[] = {
		{"no record", FLoopbackReply::Empty(204), false, ""},
		{"array", FLoopbackReply::Json(200, "[1]"), true, "Invalid response payload=[1]"},
		{"sparse", FLoopbackReply::Json(200, R"({"key":"terms"})"), true, ""},
		{"backend error", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.eula.not_found", "No terms", 6)), false, "No terms"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.QueueReply("GET", "/qo/api/public/agreements/terms/account/me", Case.Reply);
		const int32 Before = Got.Num();
		ASSERT_TRUE(Eula->GetAgreement(TEXT("terms"), Me, IntoGot()));
		ASSERT_TRUE(WaitFor([this, Before] { return Got.Num() == Before + 1; }));
		EXPECT_EQ(Got.Last().Eula.IsValid(), Case.bRecord);
		EXPECT_EQ(Utf8(Got.Last().Error), Case.Error);
		if (Case.bRecord)
		{
			// What the answer does not say has its starting value.
			EXPECT_FALSE(Got.Last().Eula->bHasResponse);
			EXPECT_EQ(Got.Last().Eula->CreatedTimestamp, FDateTime());
			EXPECT_EQ(Got.Last().Eula->Version, 0);
		}
	}
}

TEST_F(FEulaServiceKovoTest, GetAgreementWithoutAUserGoesAsTheClientWithLocaleFallback)
{
	struct FCase
	{
		const TCHAR* Culture;
		FLoopbackReply Reply;
		const char* Target;
		bool bRecord;
		const char* Error;
	};
	const FCase Cases[] = {
		{TEXT("en"), FLoopbackReply::Json(200, Agreement), "/qo/api/shared/agreements/terms?locale=en&withLocaleFallback=true", true, ""},
		{TEXT(""), FLoopbackReply::Empty(204), "/qo/api/shared/agreements/terms?withLocaleFallback=true", false, "No EULA found"},
		{TEXT("pt-BR"), FLoopbackReply::Empty(204), "/qo/api/shared/agreements/terms?locale=pt-BR&withLocaleFallback=true", false, "No EULA found"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Culture));
		FInternationalization::Get().SetCurrentCulture(Case.Culture);
		Backend.QueueReply("GET", "/qo/api/shared/agreements/terms", Case.Reply);
		const int32 Before = Got.Num();
		Eula->GetAgreement(TEXT("terms"), IntoGot());
		ASSERT_TRUE(WaitFor([this, Before] { return Got.Num() == Before + 1; }));
		EXPECT_EQ(Got.Last().Eula.IsValid(), Case.bRecord);
		EXPECT_EQ(Utf8(Got.Last().Error), Case.Error);
		const FLoopbackRequest Sent = Backend.GetRequests().back();
		EXPECT_EQ(Sent.Target, Case.Target);
		EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer ClientAccessTokenSecret");
	}
}

TEST_F(FEulaServiceKovoTest, AcceptAndDeclineSendTheirPathAndNoBody)
{
	Backend.SetDefaultReply(FLoopbackReply::Empty(204));
	ASSERT_TRUE(Eula->AcceptAgreement(TEXT("terms"), 0, FString(), Me, IntoResponded()));
	ASSERT_TRUE(Eula->DeclineAgreement(TEXT("terms"), 3, TEXT("de"), Me, IntoResponded()));
	TSharedRef<FOnlineEulaKovo> Record = MakeShared<FOnlineEulaKovo>();
	Record->Key = TEXT("k/../x");
	Record->Version = 7;
	Record->Locale = TEXT("fr&admin=1");
	ASSERT_TRUE(Eula->AcceptAgreement(Record, Me, IntoResponded()));
	ASSERT_TRUE(WaitFor([this] { return Responded.Num() == 3; }));
	for (const auto& Answer : Responded)
	{
		EXPECT_TRUE(Answer.Key) << Utf8(Answer.Value);
	}
	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	ASSERT_EQ(Sent.size(), 3u);
	std::vector<std::string> Targets;
	for (const FLoopbackRequest& Request : Sent)
	{
		EXPECT_EQ(Request.Method, "POST");
		EXPECT_TRUE(Request.Body.empty());
		Targets.push_back(Request.Target);
	}
	std::sort(Targets.begin(), Targets.end());
	EXPECT_EQ(Targets, (std::vector<std::string>{"/qo/api/public/agreements/k%2F..%2Fx/version/7/account/me/accept?locale=fr%26admin%3D1",
						   "/qo/api/public/agreements/terms/version/0/account/me/accept",
						   "/qo/api/public/agreements/terms/version/3/account/me/decline?locale=de"}));
}

TEST_F(FEulaServiceKovoTest, CallsThatFailAtOnce)
{
	const FUniqueNetIdRef Nobody = MakeShared<FStringNetId>(FString());
	EXPECT_FALSE(Eula->GetAgreement(FString(), Nobody, IntoGot()));
	EXPECT_FALSE(Eula->GetAgreement(FString(), Me, IntoGot()));
	EXPECT_FALSE(Eula->AcceptAgreement(TEXT("terms"), -1, FString(), Me, IntoResponded()));
	EXPECT_FALSE(Eula->DeclineAgreement(FString(), 1, FString(), Me, IntoResponded()));
	EXPECT_FALSE(Eula->AcceptAgreement(FString(), -1, FString(), Nobody, IntoResponded()));
	ASSERT_EQ(Got.Num(), 2);
	ASSERT_EQ(Responded.Num(), 3);
	EXPECT_EQ(Utf8(Got[0].Error), "The specified AccountId is not valid.");
	EXPECT_EQ(Utf8(Got[1].Error), "The specified agreement key must not be empty.");
	EXPECT_EQ(Utf8(Responded[0].Value), "The specified agreement version must be valid.");
	EXPECT_EQ(Utf8(Responded[1].Value), "The specified product key must not be empty.");
	EXPECT_EQ(Utf8(Responded[2].Value), "The specified AccountId is not valid.");
	EXPECT_TRUE(Log.HasLine(TEXT("EulaService::DeclineAgreement request failed. The specified product key must not be empty."), ELogVerbosity::Warning));

	Identity->RemoveUser(TEXT("me"));
	EXPECT_FALSE(Eula->AcceptAgreement(TEXT("terms"), 1, FString(), Me, IntoResponded()));
	ASSERT_EQ(Responded.Num(), 4);
	EXPECT_EQ(Utf8(Responded[3].Value), "Invalid user auth for id=me. Need to login first");
	PumpFrames(5);
	EXPECT_EQ(Responded.Num(), 4) << "the cancelled request answers nothing more";
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
	EXPECT_TRUE(Eula->AcceptAgreement(TEXT("terms"), 1, FString(), Me, FOnAgreementResponseComplete()) == false);
}

namespace
{
class FEulaServiceNoHostKovoTest : public FEulaServiceKovoTest
{
	FString ExtraIni() const override { return TEXT("[OnlineSubsystemKovo.OnlineEulaServiceKovo]\nDomain=\n"); }
};
} // namespace

TEST_F(FEulaServiceNoHostKovoTest, RequestsTheRoadRefusesAnswerOnce)
{
	// Both forms: the one without a user returns nothing, so its completion is its only answer.
	Eula->GetAgreement(TEXT("terms"), IntoGot());
	EXPECT_FALSE(Eula->GetAgreement(TEXT("terms"), Me, IntoGot()));
	EXPECT_FALSE(Eula->AcceptAgreement(TEXT("terms"), 1, FString(), Me, IntoResponded()));
	ASSERT_EQ(Got.Num(), 2);
	ASSERT_EQ(Responded.Num(), 1);
	for (const FGot& Answer : Got)
	{
		EXPECT_FALSE(Answer.Eula.IsValid());
		EXPECT_TRUE(Answer.Error.Contains(TEXT("names no host"))) << Utf8(Answer.Error);
	}
	EXPECT_TRUE(Log.HasLine(TEXT("EulaService::GetAgreement request failed. Request refused"), ELogVerbosity::Warning));
	PumpFrames(5);
	EXPECT_EQ(Got.Num(), 2);
	EXPECT_EQ(Responded.Num(), 1);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}
