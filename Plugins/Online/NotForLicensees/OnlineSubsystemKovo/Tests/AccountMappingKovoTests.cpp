// Account mapping: external accounts of a user and their cache, the user id of a display name,
// and the external id mappings with their batches, against the loopback backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AnswerReadTestFixtures.h"
#include "IdentityKovoRestTestFixtures.h"
#include "OnlineAccountMappingKovo.h"

using namespace IdentityKovoRestTests;
using namespace KovoAnswerReadTests;

namespace
{
constexpr const TCHAR* UserToken = TEXT("MappingUserTokenSecret");
constexpr const TCHAR* PartnerToken = TEXT("PartnerAuthTokenSecret");

class FAccountMappingKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Mapping = Subsystem->GetKovoAccountMappingService();
		ASSERT_TRUE(Mapping.IsValid());
		LogInUser(0, TEXT("acct"), UserToken);
		AddSecret(PartnerToken);
		Mapping->AddOnAddExternalAccountCompleteDelegate_Handle(FOnAddExternalAccountCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& Id, const FExternalOnlineAccount& Account, const FString& Error) {
				Reports.Add({TEXT("add"), bOk, Id.ToString(), Account, Error});
			}));
		Mapping->AddOnRemoveExternalAccountCompleteDelegate_Handle(FOnRemoveExternalAccountCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& Id, const FExternalOnlineAccount& Account, const FString& Error) {
				Reports.Add({TEXT("remove"), bOk, Id.ToString(), Account, Error});
			}));
		Mapping->AddOnQueryExternalAccountsCompleteDelegate_Handle(FOnQueryExternalAccountsCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& Id, const FString& Error) { Reports.Add({TEXT("query"), bOk, Id.ToString(), {}, Error}); }));
		Mapping->AddOnQueryUserIdFromDisplayNameCompleteDelegate_Handle(FOnQueryUserIdFromDisplayNameCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& Id, const FString& Name, const FUniqueNetId& Found, const FString& Error) {
				Reports.Add({TEXT("name"), bOk, Id.ToString(), FExternalOnlineAccount(Name, Found.ToString()), Error});
			}));
	}

	void TearDown() override
	{
		Mapping.Reset();
		FIdentityRestTest::TearDown();
	}

	struct FReport
	{
		FString Kind;
		bool bOk;
		FString UserId;
		FExternalOnlineAccount Account;
		FString Error;
	};

	/** Waits for the next report and returns it. */
	FReport Next(int32 Before)
	{
		EXPECT_TRUE(Pump([this, Before] { return Reports.Num() > Before; }));
		PumpFrames(2);
		EXPECT_EQ(Reports.Num(), Before + 1) << "reported more than once";
		return Reports.Num() > Before ? Reports[Before] : FReport{TEXT("none"), false, {}, {}, {}};
	}

	TArray<FExternalOnlineAccount> Cached(const TCHAR* AccountId) const
	{
		TArray<FExternalOnlineAccount> Accounts;
		Mapping->GetExternalAccounts(FStringNetId(AccountId), Accounts);
		return Accounts;
	}

	FOnlineAccountMappingKovoPtr Mapping;
	TArray<FReport> Reports;
	const FStringNetId User{TEXT("acct")};
};
} // namespace

TEST_F(FAccountMappingKovoTest, AddSendsTheTokenOnceAndKeepsItNowhere)
{
	Backend.QueueReply("POST", "/qo/api/public/account/acct/externalAuths", FLoopbackReply::Json(200, R"({"ok":true})"));
	ASSERT_TRUE(Mapping->AddExternalAccount(User, FExternalOnlineAccount(TEXT("partner"), TEXT("p-1"), PartnerToken)));
	const FReport Added = Next(0);
	ASSERT_TRUE(Added.bOk) << Utf8(Added.Error);
	EXPECT_EQ(Utf8(Added.UserId), "acct");
	EXPECT_EQ(Utf8(Added.Account.AuthType), "partner");
	EXPECT_EQ(Utf8(Added.Account.ExternalId), "p-1");
	EXPECT_TRUE(Added.Account.ExternalAuthToken.IsEmpty()) << "listeners never see the token";

	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].Method, "POST");
	EXPECT_EQ(Sent[0].GetHeader("Content-Type"), "application/json");
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer MappingUserTokenSecret");
	const FJsonBody Body(Sent[0].Body);
	EXPECT_EQ(Body.Keys, (std::vector<std::string>{"authType", "externalAuthToken"}));
	EXPECT_EQ(Body.String(TEXT("externalAuthToken")), "PartnerAuthTokenSecret");
	EXPECT_NE(Sent[0].Body.find("\r\n\t\"authType\": \"partner\""), std::string::npos) << "pretty-printed";

	const TArray<FExternalOnlineAccount> Accounts = Cached(TEXT("acct"));
	ASSERT_EQ(Accounts.Num(), 1);
	EXPECT_TRUE(Accounts[0].ExternalAuthToken.IsEmpty());

	// The same account in other letter case is already there.
	Backend.QueueReply("POST", "/qo/api/public/account/acct/externalAuths", FLoopbackReply::Empty(204));
	ASSERT_TRUE(Mapping->AddExternalAccount(User, FExternalOnlineAccount(TEXT("PARTNER"), TEXT("P-1"), PartnerToken)));
	EXPECT_TRUE(Next(1).bOk);
	EXPECT_EQ(Cached(TEXT("acct")).Num(), 1);
	ExpectNoSecretsInLog();
}

TEST_F(FAccountMappingKovoTest, RemoveAndQueryUseTheirPathsAndUpdateTheCache)
{
	Backend.QueueReply("GET", "/qo/api/public/account/acct/externalAuths",
		FLoopbackReply::Json(200, R"([{"dravikId":"acct","externalAccounts":[{"externalId":"p-1","type":"partner"},)"
								  R"({"externalId":"p-2","type":"Partner"},{"externalId":"c-1","type":"console"},{"type":"noid"}]},)"
								  R"({"dravikId":"other","externalAccounts":[{"externalId":"o-1","type":"partner"}]},{"externalAccounts":[]},7])"));
	ASSERT_TRUE(Mapping->QueryExternalAccounts(User, FString()));
	ASSERT_TRUE(Next(0).bOk);
	EXPECT_EQ(Cached(TEXT("acct")).Num(), 3);
	EXPECT_EQ(Cached(TEXT("other")).Num(), 1) << "an answer fills the entry of every account it names";

	Backend.QueueReply("DELETE", "/qo/api/public/account/acct/externalAuths/partner", FLoopbackReply::Empty(204));
	ASSERT_TRUE(Mapping->RemoveExternalAccount(User, FExternalOnlineAccount(TEXT("partner"), FString())));
	ASSERT_TRUE(Next(1).bOk);
	const TArray<FExternalOnlineAccount> Left = Cached(TEXT("acct"));
	ASSERT_EQ(Left.Num(), 1);
	EXPECT_EQ(Utf8(Left[0].AuthType), "console");

	Backend.QueueReply("GET", "/qo/api/public/account/acct/externalAuths/console", FLoopbackReply::Json(200, "[]"));
	ASSERT_TRUE(Mapping->QueryExternalAccounts(User, TEXT("console")));
	ASSERT_TRUE(Next(2).bOk);
	EXPECT_EQ(Cached(TEXT("acct")).Num(), 1) << "an answer that names nobody changes nothing";

	// A remove for a user without an entry makes none.
	LogInUser(-1, TEXT("fresh"), TEXT("FreshTokenSecret"));
	Backend.QueueReply("DELETE", "/qo/api/public/account/fresh/externalAuths/partner", FLoopbackReply::Empty(204));
	ASSERT_TRUE(Mapping->RemoveExternalAccount(FStringNetId(TEXT("fresh")), FExternalOnlineAccount(TEXT("partner"), FString())));
	ASSERT_TRUE(Next(3).bOk);
	TArray<FExternalOnlineAccount> None;
	EXPECT_FALSE(Mapping->GetExternalAccounts(FStringNetId(TEXT("fresh")), None));
}

// External accounts that arrive after the account logged out, or after another logged in at the
// same number, change no cache.
TEST_F(FAccountMappingKovoTest, AnswersThatArriveAfterTheAccountLeftAreDropped)
{
	Backend.QueueReply("GET", "/qo/api/public/account/acct/externalAuths",
		FLoopbackReply::Json(200, R"([{"dravikId":"acct","externalAccounts":[{"externalId":"p-1","type":"partner"}]}])"));
	ASSERT_TRUE(Mapping->QueryExternalAccounts(User, FString()));
	ASSERT_TRUE(Next(0).bOk);
	struct FCase
	{
		const char* Name;
		std::string Method;
		std::string Path;
		FLoopbackReply Reply;
		std::function<bool()> Start;
	};
	const FCase Cases[] = {
		{"query", "GET", "/qo/api/public/account/acct/externalAuths",
			FLoopbackReply::Json(200, R"([{"dravikId":"acct","externalAccounts":[{"externalId":"late","type":"late"}]}])"),
			[&] { return Mapping->QueryExternalAccounts(User, FString()); }},
		{"add", "POST", "/qo/api/public/account/acct/externalAuths", FLoopbackReply::Json(200, R"({"ok":true})"),
			[&] { return Mapping->AddExternalAccount(User, FExternalOnlineAccount(TEXT("console"), TEXT("c-1"), PartnerToken)); }},
		{"remove", "DELETE", "/qo/api/public/account/acct/externalAuths/partner", FLoopbackReply::Empty(204),
			[&] { return Mapping->RemoveExternalAccount(User, FExternalOnlineAccount(TEXT("partner"), FString())); }},
	};
	for (const bool bSwitch : {true, false})
	{
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Case.Name) + (bSwitch ? " after an account switch" : " after a logout"));
			Backend.QueueReply(Case.Method, Case.Path, FLoopbackReply(Case.Reply).Held());
			const int32 Before = Reports.Num();
			ASSERT_TRUE(Case.Start());
			ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
			Identity->RemoveLocalUser(0);
			if (bSwitch)
			{
				LogInUser(0, TEXT("second"), TEXT("SecondUserTokenSecret"));
			}
			Backend.ReleaseAllHeld();
			const FReport Report = Next(Before);
			EXPECT_FALSE(Report.bOk);
			EXPECT_EQ(Utf8(Report.Error), "Answer dropped: UserId=acct is no longer logged in at LocalUserNum=0");
			const TArray<FExternalOnlineAccount> Accounts = Cached(TEXT("acct"));
			ASSERT_EQ(Accounts.Num(), 1);
			EXPECT_EQ(Utf8(Accounts[0].ExternalId), "p-1");
			EXPECT_TRUE(Cached(TEXT("second")).IsEmpty());
			Identity->RemoveLocalUser(0);
			LogInUser(0, TEXT("acct"), UserToken);
		}
	}
}

TEST_F(FAccountMappingKovoTest, QueryAnswersThatFailLeaveTheCache)
{
	Backend.QueueReply("GET", "/qo/api/public/account/acct/externalAuths",
		FLoopbackReply::Json(200, R"([{"dravikId":"acct","externalAccounts":[{"externalId":"p-1","type":"partner"}]}])"));
	ASSERT_TRUE(Mapping->QueryExternalAccounts(User, FString()));
	ASSERT_TRUE(Next(0).bOk);
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const char* Error;
	};
	const FCase Cases[] = {
		{"not json", FLoopbackReply::Text(200, "nope"), "Invalid response payload=nope"},
		{"empty", FLoopbackReply::Text(200, ""), "Invalid response payload="},
		{"an object", FLoopbackReply::Json(200, R"({"dravikId":"acct"})"), R"(Invalid response payload={"dravikId":"acct"})"},
		{"backend error", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.account.not_found", "No account", 1)), "No account"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.QueueReply("GET", "/qo/api/public/account/acct/externalAuths", Case.Reply);
		const int32 Before = Reports.Num();
		ASSERT_TRUE(Mapping->QueryExternalAccounts(User, FString()));
		const FReport Report = Next(Before);
		EXPECT_FALSE(Report.bOk);
		EXPECT_EQ(Utf8(Report.Error), Case.Error);
		EXPECT_EQ(Cached(TEXT("acct")).Num(), 1);
	}
	EXPECT_TRUE(Log.HasLine(TEXT("QueryExternalAccountMappings request failed. Invalid response payload=nope"), ELogVerbosity::Warning));
}

TEST_F(FAccountMappingKovoTest, StartersRefuseBadArgumentsAPendingUserAndAnUnknownUser)
{
	const FStringNetId Nobody{FString()};
	struct FCase
	{
		const char* Name;
		std::function<bool()> Start;
		const char* Kind;
		const char* Error;
	};
	const std::vector<FCase> Cases = {
		{"add invalid user", [&] { return Mapping->AddExternalAccount(Nobody, FExternalOnlineAccount(TEXT("p"), TEXT("x"), TEXT("t"))); }, "add", "Invalid userid"},
		{"add no type", [&] { return Mapping->AddExternalAccount(User, FExternalOnlineAccount(FString(), TEXT("x"), TEXT("t"))); }, "add", "Invalid external account info specified"},
		{"add no token", [&] { return Mapping->AddExternalAccount(User, FExternalOnlineAccount(TEXT("p"), TEXT("x"))); }, "add", "Invalid external account info specified"},
		{"remove no type", [&] { return Mapping->RemoveExternalAccount(User, FExternalOnlineAccount()); }, "remove", "Invalid external account info specified"},
		{"query invalid user", [&] { return Mapping->QueryExternalAccounts(Nobody, FString()); }, "query", "Invalid userid"},
		{"name invalid user", [&] { return Mapping->QueryUserIdFromDisplayName(Nobody, TEXT("Bob")); }, "name", "Invalid requesting userid"},
		{"name empty", [&] { return Mapping->QueryUserIdFromDisplayName(User, FString()); }, "name", "Empty identification string request"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const int32 Before = Reports.Num();
		EXPECT_FALSE(Case.Start());
		ASSERT_EQ(Reports.Num(), Before + 1) << "fires inside the call";
		EXPECT_EQ(Utf8(Reports.Last().Kind), Case.Kind);
		EXPECT_FALSE(Reports.Last().bOk);
		EXPECT_EQ(Utf8(Reports.Last().Error), Case.Error);
	}

	// One external-account request per user across the three kinds; other users and lookups go on.
	Backend.SetDefaultReply(FLoopbackReply::Json(200, "[]"));
	ASSERT_TRUE(Mapping->QueryExternalAccounts(User, FString()));
	const int32 Before = Reports.Num();
	EXPECT_FALSE(Mapping->AddExternalAccount(User, FExternalOnlineAccount(TEXT("p"), TEXT("x"), TEXT("t"))));
	EXPECT_EQ(Utf8(Reports.Last().Error), "Already pending for user=acct");
	EXPECT_FALSE(Mapping->RemoveExternalAccount(User, FExternalOnlineAccount(TEXT("p"), FString())));
	EXPECT_EQ(Reports.Num(), Before + 2);
	LogInUser(-1, TEXT("second"), TEXT("SecondTokenSecret"));
	EXPECT_TRUE(Mapping->QueryExternalAccounts(FStringNetId(TEXT("second")), FString()));
	Backend.SetDefaultReply(FLoopbackReply::Json(200, R"({"id":"u9"})"));
	EXPECT_TRUE(Mapping->QueryUserIdFromDisplayName(User, TEXT("Bob")));
	EXPECT_FALSE(Mapping->QueryUserIdFromDisplayName(User, TEXT("Bob")));
	EXPECT_EQ(Utf8(Reports.Last().Error), "Already pending for requesting user=acct");
	ASSERT_TRUE(Pump([this, Before] { return Reports.Num() == Before + 6; }));
	// Free again once answered.
	EXPECT_TRUE(Mapping->QueryExternalAccounts(User, FString()));
	ASSERT_TRUE(Pump([this, Before] { return Reports.Num() == Before + 7; }));

	// Nobody is logged in: the subsystem's refusal reaches the caller once.
	Identity->RemoveUser(TEXT("acct"));
	Identity->RemoveUser(TEXT("second"));
	const int32 BeforeRefusal = Reports.Num();
	EXPECT_FALSE(Mapping->AddExternalAccount(User, FExternalOnlineAccount(TEXT("p"), TEXT("x"), PartnerToken)));
	EXPECT_FALSE(Mapping->QueryUserIdFromDisplayName(User, TEXT("Bob")));
	ASSERT_EQ(Reports.Num(), BeforeRefusal + 2);
	EXPECT_EQ(Utf8(Reports[BeforeRefusal].Error), "Invalid user auth for id=acct. Need to login first");
	EXPECT_TRUE(Reports[BeforeRefusal].Account.ExternalAuthToken.IsEmpty());
	PumpFrames(5);
	EXPECT_EQ(Reports.Num(), BeforeRefusal + 2) << "the cancelled request reports nothing more";
	ExpectNoSecretsInLog();
}

TEST_F(FAccountMappingKovoTest, HostileIdsAndTypesStayInTheirPathSegment)
{
	const FStringNetId Hostile(TEXT("a/b?c#d"));
	LogInUser(-1, TEXT("a/b?c#d"), TEXT("HostileTokenSecret"));
	Backend.SetDefaultReply(FLoopbackReply::Empty(204));
	ASSERT_TRUE(Mapping->RemoveExternalAccount(Hostile, FExternalOnlineAccount(TEXT("x&y=../z"), FString())));
	ASSERT_TRUE(Next(0).bOk);
	ASSERT_TRUE(Mapping->QueryExternalAccounts(Hostile, TEXT("t/`id")));
	Next(1);
	ASSERT_TRUE(Mapping->QueryUserIdFromDisplayName(User, TEXT("Bob /?#&=x")));
	Next(2);
	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	ASSERT_EQ(Sent.size(), 3u);
	EXPECT_EQ(Sent[0].Target, "/qo/api/public/account/a%2Fb%3Fc%23d/externalAuths/x%26y%3D..%2Fz");
	EXPECT_EQ(Sent[1].Target, "/qo/api/public/account/a%2Fb%3Fc%23d/externalAuths/t%2F%60id");
	EXPECT_EQ(Sent[2].Target, "/qo/api/public/account/displayName/Bob%20%2F%3F%23%26%3Dx");
	EXPECT_EQ(Sent[2].GetHeader("Content-Type"), "text/plain");
}

TEST_F(FAccountMappingKovoTest, DisplayNameAnswers)
{
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		bool bOk;
		const char* Found;
		const char* Error;
	};
	const FCase Cases[] = {
		{"found", FLoopbackReply::Json(200, R"({"id":"u9","displayName":"Bob"})"), true, "u9", ""},
		{"empty body", FLoopbackReply::Text(200, ""), false, "", "Empty response payload"},
		{"empty id", FLoopbackReply::Json(200, R"({"id":""})"), false, "", R"(Empty user id in payload={"id":""})"},
		{"no id", FLoopbackReply::Json(200, R"({"displayName":"Bob"})"), false, "", R"(Invalid response payload={"displayName":"Bob"})"},
		{"array", FLoopbackReply::Json(200, R"([{"id":"u9"}])"), false, "", R"(Invalid response payload=[{"id":"u9"}])"},
		{"not found", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.account.not_found", "No such name", 2)), false, "", "No such name"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.QueueReply("GET", "/qo/api/public/account/displayName/Bob", Case.Reply);
		const int32 Before = Reports.Num();
		ASSERT_TRUE(Mapping->QueryUserIdFromDisplayName(User, TEXT("Bob")));
		const FReport Report = Next(Before);
		EXPECT_EQ(Report.bOk, Case.bOk);
		EXPECT_EQ(Utf8(Report.UserId), "acct");
		EXPECT_EQ(Utf8(Report.Account.AuthType), "Bob");
		EXPECT_EQ(Utf8(Report.Account.ExternalId), Case.Found);
		EXPECT_EQ(Utf8(Report.Error), Case.Error);
	}
}

TEST_F(FAccountMappingKovoTest, MappingsGoInBatchesOfAHundredAndReportOnceWithEveryFailure)
{
	TArray<FString> Ids;
	for (int32 Index = 0; Index < 250; ++Index)
	{
		Ids.Add(FString::Printf(TEXT("ext-%d"), Index));
	}
	// The first batch fails; the others answer.
	Backend.QueueReply("POST", "/qo/api/public/account/lookup/externalId", FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "Batch broke", 3)));
	Backend.QueueReply("POST", "/qo/api/public/account/lookup/externalId", FLoopbackReply::Json(200, R"({"EXT-100":{"accountId":"a100"},"ext-101":[],"ext-102":{"accountId":""}})"));
	Backend.QueueReply("POST", "/qo/api/public/account/lookup/externalId", FLoopbackReply::Json(200, R"({"ext-200":{"accountId":"a200"}})"));
	int32 Calls = 0;
	bool bOk = true;
	FString Error;
	const FExternalIdQueryOptions ById(TEXT("partner"), false);
	ASSERT_TRUE(Mapping->QueryExternalIdMappings(User, ById, Ids,
		FOnQueryExternalIdMappingsComplete::CreateLambda([&](bool bWasOk, const FUniqueNetId&, const FExternalIdQueryOptions&, const TArray<FString>& Asked, const FString& InError) {
			++Calls;
			bOk = bWasOk;
			Error = InError;
			EXPECT_EQ(Asked.Num(), 250);
		})));
	ASSERT_TRUE(Pump([&] { return Calls > 0; }));
	PumpFrames(3);
	EXPECT_EQ(Calls, 1);
	EXPECT_FALSE(bOk) << "a query with a failed batch is a failed query";
	EXPECT_EQ(Utf8(Error), "Batch broke");

	const std::vector<FLoopbackRequest> Sent = RequestsTo("POST", "/qo/api/public/account/lookup/externalId");
	ASSERT_EQ(Sent.size(), 3u);
	std::vector<size_t> Sizes;
	for (const FLoopbackRequest& Request : Sent)
	{
		const FJsonBody Body(Request.Body);
		const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
		ASSERT_TRUE(Body.bOk && Body.Object->TryGetArrayField(TEXT("ids"), Array));
		EXPECT_EQ(Body.Keys, (std::vector<std::string>{"authType", "ids"}));
		Sizes.push_back(Array->Num());
	}
	std::sort(Sizes.begin(), Sizes.end());
	EXPECT_EQ(Sizes, (std::vector<size_t>{50, 100, 100}));

	// Cached under the answer's names, ignoring case; skipped members leave gaps.
	EXPECT_EQ(Mapping->GetExternalIdMapping(ById, TEXT("ext-100"))->ToString(), FString(TEXT("a100")));
	EXPECT_FALSE(Mapping->GetExternalIdMapping(ById, TEXT("ext-101")).IsValid());
	EXPECT_FALSE(Mapping->GetExternalIdMapping(ById, TEXT("ext-0")).IsValid());
	TArray<FUniqueNetIdPtr> Out;
	Mapping->GetExternalIdMappings(ById, {TEXT("Ext-200"), TEXT("nothing")}, Out);
	ASSERT_EQ(Out.Num(), 2);
	EXPECT_EQ(Out[0]->ToString(), FString(TEXT("a200")));
	EXPECT_FALSE(Out[1].IsValid());
	TArray<FUniqueNetIdPtr> Unknown;
	Mapping->GetExternalIdMappings(FExternalIdQueryOptions(TEXT("never"), false), {TEXT("a"), TEXT("b")}, Unknown);
	EXPECT_EQ(Unknown.Num(), 2);
}

TEST_F(FAccountMappingKovoTest, DisplayNameMappingsKeepEveryUserOfAName)
{
	const FExternalIdQueryOptions ByName(TEXT("partner"), true);
	auto Query = [&](const char* Answer) {
		Backend.QueueReply("POST", "/qo/api/public/account/lookup/externalDisplayName", FLoopbackReply::Json(200, Answer));
		bool bDone = false;
		bool bOk = false;
		ASSERT_TRUE(Mapping->QueryExternalIdMappings(User, ByName, {TEXT("Bob")},
			FOnQueryExternalIdMappingsComplete::CreateLambda([&](bool bWasOk, const FUniqueNetId&, const FExternalIdQueryOptions&, const TArray<FString>&, const FString&) {
				bDone = true;
				bOk = bWasOk;
			})));
		ASSERT_TRUE(Pump([&] { return bDone; }));
		EXPECT_TRUE(bOk);
	};
	Query(R"({"Bob":[{"accountId":"u1"},{"accountId":"U1"}],"Eve":{"accountId":"u5"}})");
	Query(R"({"bob":[{"accountId":"u2"}]})");
	const FJsonBody Body(Backend.GetRequests().back().Body);
	EXPECT_EQ(Body.Keys, (std::vector<std::string>{"authType", "displayNames"}));
	EXPECT_EQ(Mapping->GetExternalIdMapping(ByName, TEXT("BOB"))->ToString(), FString(TEXT("u2"))) << "the one added last";
	EXPECT_FALSE(Mapping->GetExternalIdMapping(ByName, TEXT("Eve")).IsValid());
	EXPECT_FALSE(Mapping->GetExternalIdMapping(FExternalIdQueryOptions(TEXT("partner"), false), TEXT("Bob")).IsValid());
}

TEST_F(FAccountMappingKovoTest, MappingStarterFailures)
{
	TArray<FString> Errors;
	const FOnQueryExternalIdMappingsComplete Record = FOnQueryExternalIdMappingsComplete::CreateLambda(
		[&Errors](bool, const FUniqueNetId&, const FExternalIdQueryOptions&, const TArray<FString>&, const FString& Error) { Errors.Add(Error); });
	EXPECT_FALSE(Mapping->QueryExternalIdMappings(FStringNetId(), FExternalIdQueryOptions(), {TEXT("x")}, Record));
	EXPECT_FALSE(Mapping->QueryExternalIdMappings(User, FExternalIdQueryOptions(), {}, Record));
	Identity->RemoveUser(TEXT("acct"));
	EXPECT_FALSE(Mapping->QueryExternalIdMappings(User, FExternalIdQueryOptions(), {TEXT("x")}, Record));
	ASSERT_EQ(Errors.Num(), 3);
	EXPECT_EQ(Utf8(Errors[0]), "Invalid requesting userid");
	EXPECT_EQ(Utf8(Errors[1]), "No external ids to query for");
	EXPECT_EQ(Utf8(Errors[2]), "Failed to process http request");
	PumpFrames(5);
	EXPECT_EQ(Errors.Num(), 3);
}

TEST_F(FAccountMappingKovoTest, AnswerAfterTheServiceIsGoneReachesNobody)
{
	TSharedPtr<FOnlineAccountMappingKovo, ESPMode::ThreadSafe> Own = MakeShared<FOnlineAccountMappingKovo, ESPMode::ThreadSafe>(Subsystem.Get());
	Own->Init();
	int32 Calls = 0;
	Own->AddOnQueryExternalAccountsCompleteDelegate_Handle(
		FOnQueryExternalAccountsCompleteDelegate::CreateLambda([&Calls](bool, const FUniqueNetId&, const FString&) { ++Calls; }));
	Backend.SetDefaultReply(FLoopbackReply::Json(200, "[]"));
	ASSERT_TRUE(Own->QueryExternalAccounts(User, FString()));
	const TArray<TSharedRef<IHttpRequest>> Queued = FOnlineSubsystemKovoTestAccess::UserRequests(*Subsystem).FindRef(TEXT("acct"));
	ASSERT_EQ(Queued.Num(), 1);
	const TSharedRef<IHttpRequest> Request = Queued[0];
	Own.Reset();
	ASSERT_TRUE(PumpUntilEnded(Request));
	PumpFrames(3);
	EXPECT_EQ(Calls, 0);
}

// Mappings read on the pool are the ones read in place, by id and by display name, with members
// that name nobody among them; answers that are no objects fail alike.
TEST_F(FAccountMappingKovoTest, MappingsReadOffTheGameThreadAreAppliedAsOnesReadInPlace)
{
	std::string ById = R"({"n1":7,"n2":{"accountId":""},"n3":{"accountId":5},"n4":[{"accountId":"x"}],)";
	std::string ByName = R"({"Eve":{"accountId":"u5"},"n1":7,"n2":[7,{"accountId":""},{"accountId":5},null],)";
	TArray<FString> Keys = {TEXT("n1"), TEXT("n2"), TEXT("n3"), TEXT("n4"), TEXT("Eve")};
	for (int Index = 0; Index < 100; ++Index)
	{
		const std::string N = std::to_string(Index);
		ById += R"("ext-)" + N + R"(":{"accountId":"a)" + N + R"("},)";
		ByName += R"("name-)" + N + R"(":[{"accountId":"a)" + N + R"("},{"accountId":"A)" + N + R"("},{"accountId":"b)" + N + R"("}],)";
		Keys.Add(FString::Printf(TEXT("ext-%d"), Index));
		Keys.Add(FString::Printf(TEXT("name-%d"), Index));
	}
	ById += R"("EXT-1":{"accountId":"again"}})";
	ByName += R"("NAME-1":[{"accountId":"c1"}]})";
	struct FCase
	{
		const char* Name;
		std::string Body;
		bool bByName;
		const char* Completion;
	};
	const FCase Cases[] = {
		{"by id", ById, false, "1 "},
		{"by display name", ByName, true, "1 "},
		{"an array by id", "[1]", false, "0 Invalid response payload=[1]"},
		{"a number by display name", "42", true, "0 Invalid response payload=42"},
	};
	int32 Run = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Path = Case.bByName ? "/qo/api/public/account/lookup/externalDisplayName" : "/qo/api/public/account/lookup/externalId";
		Backend.SetReply("POST", Path, FLoopbackReply::Json(200, Case.Body));
		// Each run looks up a type of its own: the mappings are cached for the module.
		FExternalIdQueryOptions Options(FString(), Case.bByName);
		TArray<FString> Done;
		const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log,
			{[&] {
				 Done.Reset();
				 Options.AuthType = FString::Printf(TEXT("partner%d"), ++Run);
			 },
				[&] {
					Mapping->QueryExternalIdMappings(User, Options, {TEXT("Bob")},
						FOnQueryExternalIdMappingsComplete::CreateLambda([&Done](bool bOk, const FUniqueNetId&, const FExternalIdQueryOptions&, const TArray<FString>&, const FString& Error) {
							Done.Add(FString::Printf(TEXT("%d %s"), bOk ? 1 : 0, *Error));
						}));
				},
				[&Done] { return Done.Num() == 1; },
				[&] {
					TArray<FString> Out = Done;
					for (const FString& Key : Keys)
					{
						const FUniqueNetIdPtr Found = Mapping->GetExternalIdMapping(Options, Key);
						Out.Add(Key + TEXT(" ") + (Found.IsValid() ? Found->ToString() : FString(TEXT("<none>"))));
					}
					return Out;
				}});
		ASSERT_FALSE(Transcript.IsEmpty());
		EXPECT_EQ(Utf8(Transcript[0]), Case.Completion);
		if (Case.Body.size() > 100)
		{
			EXPECT_EQ(Utf8(Mapping->GetExternalIdMapping(Options, Case.bByName ? TEXT("name-1") : TEXT("ext-1"))->ToString()), Case.bByName ? "c1" : "again");
			EXPECT_EQ(Utf8(Mapping->GetExternalIdMapping(Options, Case.bByName ? TEXT("name-7") : TEXT("ext-7"))->ToString()), Case.bByName ? "b7" : "a7");
		}
	}
}
