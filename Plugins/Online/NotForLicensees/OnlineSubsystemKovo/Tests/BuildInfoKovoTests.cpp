// The build information client against the loopback backend: self-patch builds, signed
// downloads, URL parameters and signature redaction.
#include "KovoRequestTestFixtures.h"

#include "OnlineBuildInfoServiceKovoV2.h"

namespace BuildInfoKovoTests
{
using namespace KovoRequestTests;

namespace
{
// Holds the service and what its two delegates report. A test starts a query, pumps until an array
// grows, then reads its last entry, so several queries in one test stay apart by count alone.
class FBuildInfoTest : public FKovoSubsystemTest
{
protected:
	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		// A fatal assertion in the base SetUp returns from that function alone. Without this check
		// the lines below would run on with a Subsystem or Identity that may not be set.
		if (HasFatalFailure())
		{
			return;
		}
		// The redaction tests search the captured log for response bodies, so the category is
		// opened to its most detailed level before the first query is sent.
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		// The client and user tokens differ, so the Authorization header shows which credential a
		// request used: the self-patch query sends the client's, the signed download query the
		// user's.
		Identity->SetClientToken(ClientId, TEXT("BuildClientToken"), EAuthTokenState::Valid);
		Identity->AddLoggedInUser(0, TEXT("acct1"), TEXT("BuildUserToken"));
		BuildInfo = Subsystem->GetKovoBuildInfoServiceV2();
		ASSERT_TRUE(BuildInfo.IsValid());
		BuildInfo->AddQuerySelfPatchBuildCompleteDelegate_Handle(FQuerySelfPatchBuildCompleteDelegate::CreateLambda([this](bool bOk, const FString& Error) {
			SelfPatch.Add(TPair<bool, FString>(bOk, Error));
		}));
		BuildInfo->AddQuerySignedDownloadCompleteDelegate_Handle(FQuerySignedDownloadCompleteDelegate::CreateLambda(
			[this](const FUniqueNetId& User, const FOnlineBuildInfoKovo& Build, bool bOk, const FString& Error) {
				Downloads.Add({User.ToString(), Build, bOk, Error});
			}));
	}

	void TearDown() override
	{
		// The fixture lets go of its reference first, before the base class takes down the
		// subsystem the service came from.
		BuildInfo.Reset();
		FKovoSubsystemTest::TearDown();
	}

	// Ticks the subsystem before each look at the condition, so an answer delivered by that tick
	// is seen in the same round.
	bool Pump(const std::function<bool()>& Condition)
	{
		return KovoTesting::PumpUntil([this, &Condition] {
			Subsystem->Tick(0.0f);
			return Condition();
		});
	}

	// Sets the reply, runs one self-patch query and returns the success flag it reported. The
	// fixed platform and label hold a space and an ampersand, so each use also puts URL encoding
	// to work.
	bool SelfPatchAnswer(FLoopbackReply Reply, const FString& SubLabel = FString())
	{
		Backend.SetPrefixReply("GET", "/qo/api/public/assets/", std::move(Reply));
		// Counted before the call, since a refused query can report before it returns. With one
		// earlier result the wait is for a second.
		const int32 Before = SelfPatch.Num();
		EXPECT_TRUE(BuildInfo->QuerySelfPatchBuild(TEXT("Windows 64"), TEXT("Live&Beta"), SubLabel));
		EXPECT_TRUE(Pump([&] { return SelfPatch.Num() > Before; }));
		// A failed EXPECT does not leave the function, so the count is tested again: Last() on an
		// empty array would be an error of its own.
		return SelfPatch.Num() > Before && SelfPatch.Last().Key;
	}

	// One signed download report. The delegate fills it by brace initialisation, so the order of
	// the fields must match the order of the values there.
	struct FDownload
	{
		FString User;
		FOnlineBuildInfoKovo Build;
		bool bOk;
		FString Error;
	};

	FOnlineBuildInfoServiceKovoV2Ptr BuildInfo;
	TArray<TPair<bool, FString>> SelfPatch;
	TArray<FDownload> Downloads;
};

// The second signature has spaces around its colon and an escaped quote in its value: valid JSON
// that a search for the compact form would miss.
const std::string BuildBody = "{\"appName\":\"Launcher\",\"labelName\":\"Live\",\"namespace\":\"ns\",\"buildVersion\":\"1.2.3\",\"catalogItemId\":\"item1\","
							  "\"expires\":\"2030-02-01T00:00:00.000Z\",\"items\":{\"Manifest\":{\"signature\":\"SigSecretOne\",\"distribution\":\"https://cdn/\","
							  "\"path\":\"a/b.manifest\",\"hash\":\"abc\",\"additionalDistributions\":[\"https://cdn2/\"]},"
							  "\"Chunk\":{\"signature\" : \"SigSecret\\\"Two\"}}}";
} // namespace

TEST_F(FBuildInfoTest, SelfPatchBuildIsReadWholeAndItsSignaturesRedacted)
{
	ASSERT_TRUE(SelfPatchAnswer(FLoopbackReply::Json(200, BuildBody), TEXT("Sub 1")));
	const FLoopbackRequest Sent = Backend.GetRequests().back();
	// The ampersand in "Live&Beta" must become %26, or the label would end at "Live" and "Beta"
	// would be read as another parameter. The catalog item segment is a plain "x" in this query.
	EXPECT_EQ(Sent.Target, "/qo/api/public/assets/Windows%2064/x/DravikGamesLauncher?label=Live%26Beta&subLabel=Sub%201");
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer BuildClientToken");
	const FOnlineBuildInfoKovo& Build = BuildInfo->GetSelfPatchBuild();
	EXPECT_EQ(Build.BuildVersion, TEXT("1.2.3"));
	// Platform and SubLabel do not occur in the answer, so these values can only come from the
	// query's arguments.
	EXPECT_EQ(Build.Platform, TEXT("Windows 64"));
	EXPECT_EQ(Build.SubLabel, TEXT("Sub 1"));
	ASSERT_TRUE(Build.SignedDownload.IsValid());
	EXPECT_EQ(Build.SignedDownload->Expires, FDateTime(2030, 2, 1));
	ASSERT_EQ(Build.SignedDownload->Items.Num(), 2);
	// The answer spells the key "Manifest": items are found without regard to case.
	EXPECT_EQ(Build.SignedDownload->Items.FindChecked(TEXT("manifest")).AdditionalDistributions, (TArray<FString>{TEXT("https://cdn2/")}));
	const FString Text = Log.GetText();
	// Both signature values start with "SigSecret", so one search covers the two.
	EXPECT_FALSE(Text.Contains(TEXT("SigSecret"), ESearchCase::CaseSensitive));
	// Shows that the body did reach the log with its value replaced. Without this, the check above
	// would also pass if no body were logged.
	EXPECT_TRUE(Text.Contains(TEXT("\"signature\":\"[REDACTED]\""), ESearchCase::CaseSensitive));

	// A later answer replaces the record: what it leaves out is not carried over.
	ASSERT_TRUE(SelfPatchAnswer(FLoopbackReply::Json(200, "{\"appName\":\"Launcher\"}")));
	EXPECT_TRUE(BuildInfo->GetSelfPatchBuild().BuildVersion.IsEmpty());
	// An empty sub label leaves the parameter out instead of sending "subLabel=".
	EXPECT_EQ(Backend.GetRequests().back().Query, "label=Live%26Beta");

	// An answer that is not JSON fails and changes nothing; an empty one empties the record.
	ASSERT_FALSE(SelfPatchAnswer(FLoopbackReply::Text(200, "{\"signature\":\"SigSecretThree\" broken", "text/plain")));
	// This body is cut off and cannot be parsed as JSON, yet its signature must still be replaced
	// in the error text.
	EXPECT_TRUE(SelfPatch.Last().Value.StartsWith(TEXT("Invalid response payload={\"signature\":\"[REDACTED]\"")));
	EXPECT_EQ(BuildInfo->GetSelfPatchBuild().AppName, TEXT("Launcher"));
	EXPECT_TRUE(Log.HasLine(TEXT("QuerySelfPatchBuild request failed."), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("Response:"), ELogVerbosity::Warning));
	EXPECT_FALSE(Log.GetText().Contains(TEXT("SigSecretThree"), ESearchCase::CaseSensitive));
	ASSERT_TRUE(SelfPatchAnswer(FLoopbackReply::Text(200, "", "text/plain")));
	EXPECT_TRUE(BuildInfo->GetSelfPatchBuild().AppName.IsEmpty());
	EXPECT_FALSE(BuildInfo->GetSelfPatchBuild().SignedDownload.IsValid());
}

TEST_F(FBuildInfoTest, ASignatureTheRecordReadsNeverReachesTheLogWhateverItsSpelling)
{
	// The reader takes keys without regard to case and decodes escapes: so does the redaction.
	const std::string Body = "{\"items\":{\"A\":{\"Signature\":\"SigSecretUpper\",\"path\":\"a\"},\"B\":{\"sign\\u0061ture\":\"SigSecretEscaped\"},"
							 "\"C\":{\"SIGNATURE\":\"SigSecretShout\"}}}";
	ASSERT_TRUE(SelfPatchAnswer(FLoopbackReply::Json(200, Body)));
	const FOnlineBuildInfoKovo& Build = BuildInfo->GetSelfPatchBuild();
	ASSERT_TRUE(Build.SignedDownload.IsValid());
	EXPECT_EQ(Build.SignedDownload->Items.FindChecked(TEXT("A")).Signature, TEXT("SigSecretUpper"));
	EXPECT_EQ(Build.SignedDownload->Items.FindChecked(TEXT("B")).Signature, TEXT("SigSecretEscaped"));
	// The neighbouring field is still logged: the signature's value is replaced, not the whole
	// item.
	EXPECT_TRUE(Log.HasLine(TEXT("\"path\":\"a\"")));
	EXPECT_FALSE(Log.GetText().Contains(TEXT("SigSecret"), ESearchCase::IgnoreCase));

	// An answer the record refuses reports its body the same way.
	ASSERT_FALSE(SelfPatchAnswer(FLoopbackReply::Json(200, "[{\"Signature\":\"SigSecretInArray\"}]")));
	// The key keeps the spelling it had in the answer; its value alone is replaced.
	EXPECT_EQ(SelfPatch.Last().Value, TEXT("Invalid response payload=[{\"Signature\":\"[REDACTED]\"}]"));
	EXPECT_FALSE(Log.GetText().Contains(TEXT("SigSecret"), ESearchCase::IgnoreCase));
}

TEST_F(FBuildInfoTest, SignedDownloadFillsTheBuildCopy)
{
	FOnlineBuildInfoKovo Build;
	Build.Label = TEXT("Live");
	Build.Platform = TEXT("Win/64");
	Build.CatalogItemId = TEXT("item?1");
	Build.AppName = TEXT("Game App");
	Build.SubLabel = TEXT("s");
	Backend.SetPrefixReply("GET", "/qo/api/public/assets/", FLoopbackReply::Json(200, BuildBody));
	ASSERT_TRUE(BuildInfo->QuerySignedDownload(FUniqueNetIdString(TEXT("acct1")), Build));
	ASSERT_TRUE(Pump([&] { return Downloads.Num() == 1; }));
	// Unencoded, the slash in "Win/64" would add a path segment and the question mark in "item?1"
	// would start the query early.
	EXPECT_EQ(Backend.GetRequests().back().Target, "/qo/api/public/assets/Win%2F64/item%3F1/Game%20App?label=Live&subLabel=s");
	EXPECT_EQ(Backend.GetRequests().back().GetHeader("Authorization"), "bearer BuildUserToken");
	ASSERT_TRUE(Downloads[0].bOk);
	EXPECT_EQ(Downloads[0].User, TEXT("acct1"));
	ASSERT_TRUE(Downloads[0].Build.SignedDownload.IsValid());
	EXPECT_EQ(Downloads[0].Build.SignedDownload->Items.Num(), 2);
	// The answer names no platform, so the reported record has kept the one from the caller's
	// record.
	EXPECT_EQ(Downloads[0].Build.Platform, TEXT("Win/64"));

	// Items as an array: no items, still a success. Not an object: a failure.
	struct FCase
	{
		std::string Body;
		bool bOk;
	};
	const FCase Cases[] = {{"{\"items\":[1,2]}", true}, {"[1]", false}};
	for (const FCase& Case : Cases)
	{
		Backend.SetPrefixReply("GET", "/qo/api/public/assets/", FLoopbackReply::Json(200, Case.Body));
		const int32 Before = Downloads.Num();
		ASSERT_TRUE(BuildInfo->QuerySignedDownload(FUniqueNetIdString(TEXT("acct1")), Build));
		ASSERT_TRUE(Pump([&] { return Downloads.Num() > Before; }));
		EXPECT_EQ(Downloads.Last().bOk, Case.bOk) << Case.Body;
		// SignedDownload is read for the successful case alone, since a refused answer need not
		// have set it.
		if (Case.bOk)
		{
			EXPECT_EQ(Downloads.Last().Build.SignedDownload->Items.Num(), 0);
		}
	}

	// An invalid user is refused at once and nothing is sent.
	const size_t Sent = Backend.GetRequestCount();
	EXPECT_FALSE(BuildInfo->QuerySignedDownload(FUniqueNetIdString(), Build));
	// Read without pumping: the refusal is reported before the call returns.
	EXPECT_EQ(Downloads.Last().Error, TEXT("Invalid userid"));
	EXPECT_EQ(Backend.GetRequestCount(), Sent);
}
namespace
{
// Same setup with an empty Domain for the service, so its requests have no host to go to and fail
// before anything is sent.
class FBuildInfoNoHostTest : public FBuildInfoTest
{
	FString ExtraIni() const override { return TEXT("[OnlineSubsystemKovo.OnlineBuildInfoKovoV2]\nDomain=\n"); }
};
} // namespace

TEST_F(FBuildInfoNoHostTest, RequestsTheRoadRefusesAnswerOnce)
{
	// The two queries differ in what they return here: this one gives true although it fails, the
	// signed download false. Both have reported through their delegates by the time the counts are
	// checked, with no pumping between.
	EXPECT_TRUE(BuildInfo->QuerySelfPatchBuild(TEXT("Windows"), TEXT("Live"), FString()));
	EXPECT_FALSE(BuildInfo->QuerySignedDownload(FStringNetId(TEXT("acct1")), FOnlineBuildInfoKovo()));
	ASSERT_EQ(SelfPatch.Num(), 1);
	EXPECT_FALSE(SelfPatch[0].Key);
	EXPECT_TRUE(SelfPatch[0].Value.Contains(TEXT("names no host"))) << Utf8(SelfPatch[0].Value);
	ASSERT_EQ(Downloads.Num(), 1);
	EXPECT_FALSE(Downloads[0].bOk);
	EXPECT_TRUE(Log.HasLine(TEXT("QuerySelfPatchBuild request failed."), ELogVerbosity::Warning));
	// Five more frames give a second, late report the time to show itself before the counts are
	// checked again.
	for (int32 Frame = 0; Frame < 5; ++Frame)
	{
		Subsystem->Tick(0.0f);
		KovoTesting::PumpFrames(1);
	}
	EXPECT_EQ(SelfPatch.Num(), 1);
	EXPECT_EQ(Downloads.Num(), 1);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

} // namespace BuildInfoKovoTests
