// External auths: the backend's list cached in the account record, adds and removes by type,
// and the answers from the cache.
#include <gtest/gtest.h>

#include "IdentityKovoRestTestFixtures.h"

using namespace IdentityKovoRestTests;

namespace
{
constexpr const TCHAR* UserToken = TEXT("UserAccessTokenSecret");

constexpr const char* TwoAuths =
	R"([{"type":"partner","externalAuthId":"p-1","dateAdded":"2029-05-01T10:00:00.000Z","lastLogin":"2029-06-01T10:00:00.000Z",)"
	R"("regionInfo":"EU","externalDisplayName":"Bob at partner"},{"type":"console","externalAuthId":"c-9"}])";

class FIdentityExternalAuthsTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		AddSecret(TEXT("PartnerTokenSecret"));
		Account = LogInUser(0, TEXT("acct"), UserToken);
		Identity->AddOnQueryExternalAuthsCompleteDelegate_Handle(FOnQueryExternalAuthsCompleteDelegate::CreateLambda(
			[this](bool bWasSuccessful, const FUniqueNetId& UserId, const FString& Error) {
				Queries.Add({bWasSuccessful, UserId.ToString(), FAuthExternalKovo(), Error});
			}));
		Identity->AddOnAddExternalAuthCompleteDelegate_Handle(FOnAddExternalAuthCompleteDelegate::CreateLambda(
			[this](bool bWasSuccessful, const FUniqueNetId& UserId, const FAuthExternalKovo& ExternalAuth, const FString& Error) {
				Adds.Add({bWasSuccessful, UserId.ToString(), ExternalAuth, Error});
			}));
		Identity->AddOnRemoveExternalAuthCompleteDelegate_Handle(FOnRemoveExternalAuthCompleteDelegate::CreateLambda(
			[this](bool bWasSuccessful, const FUniqueNetId& UserId, const FAuthExternalKovo& ExternalAuth, const FString& Error) {
				Removes.Add({bWasSuccessful, UserId.ToString(), ExternalAuth, Error});
			}));
	}

	std::string ListPath() const { return PathUtf8(TEXT("/api/public/account/acct/externalAuths")); }

	void Query(const std::string& Answer, const char* ContentType = "application/json")
	{
		Backend.QueueReply("GET", ListPath(), FLoopbackReply::Text(200, Answer, ContentType));
		const int32 Before = Queries.Num();
		ASSERT_TRUE(Identity->QueryExternalAuths(FUniqueNetIdString(TEXT("acct")), false));
		ASSERT_TRUE(Pump([this, Before] { return Queries.Num() == Before + 1; }));
	}

	TArray<FString> CachedTypes() const
	{
		TArray<FString> Types;
		for (const FAuthExternalKovo& ExternalAuth : Account->ExternalAuths)
		{
			Types.Add(ExternalAuth.Type);
		}
		return Types;
	}

	static FAuthExternalKovo Cached(const TCHAR* Type, const TCHAR* Id)
	{
		FAuthExternalKovo ExternalAuth;
		ExternalAuth.Type = Type;
		ExternalAuth.ExternalAuthId = Id;
		return ExternalAuth;
	}

	struct FReport
	{
		bool bWasSuccessful;
		FString UserId;
		FAuthExternalKovo ExternalAuth;
		FString Error;
	};
	TSharedPtr<FUserOnlineAccountKovo> Account;
	TArray<FReport> Queries;
	TArray<FReport> Adds;
	TArray<FReport> Removes;
};
} // namespace

TEST_F(FIdentityExternalAuthsTest, QueryReplacesTheCacheWithTheBackendsList)
{
	Account->ExternalAuths.Add(Cached(TEXT("stale"), TEXT("s-1")));
	Query(TwoAuths);
	ASSERT_TRUE(Queries[0].bWasSuccessful);
	EXPECT_TRUE(Queries[0].Error.IsEmpty());
	EXPECT_EQ(Utf8(Queries[0].UserId), "acct");
	ASSERT_EQ(Account->ExternalAuths.Num(), 2);
	const FAuthExternalKovo& Partner = Account->ExternalAuths[0];
	EXPECT_EQ(Utf8(Partner.Type), "partner");
	EXPECT_EQ(Utf8(Partner.ExternalAuthId), "p-1");
	EXPECT_EQ(Utf8(Partner.RegionInfo), "EU");
	EXPECT_EQ(Utf8(Partner.ExternalDisplayName), "Bob at partner");
	EXPECT_EQ(Partner.DateAdded, FDateTime(2029, 5, 1, 10));
	EXPECT_EQ(Partner.LastLogin, FDateTime(2029, 6, 1, 10));
	EXPECT_EQ(Utf8(Account->ExternalAuths[1].Type), "console");

	const std::vector<FLoopbackRequest> Sent = RequestsTo("GET", ListPath());
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer UserAccessTokenSecret");
	EXPECT_EQ(Sent[0].GetHeader("Content-Type"), "application/json");
	// Started directly, not through the user queue.
	EXPECT_FALSE(Sent[0].HasHeader("X-Dravik-Correlation-ID"));
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityExternalAuthsTest, QueryAnswersAndWhatTheyLeaveInTheCache)
{
	struct FCase
	{
		const char* Body;
		const char* ContentType;
		bool bSuccess;
		const char* Error;
		std::vector<std::string> Cache;
	};
	const FCase Cases[] = {
		{"[]", "application/json", true, "", {}},
		{R"([{"type":"partner"},{"type":"console","externalAuthId":"c-9"}])", "application/json", true, "No user id", {"console"}},
		{R"([{"externalAuthId":"x-1"},7,{"type":"console","externalAuthId":"c-9"}])", "application/json", true, "No type", {"console"}},
		// Not an array: the cache stays as it was.
		{R"({"type":"partner","externalAuthId":"p-1"})", "application/json", true, "", {"console"}},
		{"not json", "text/plain", false, "Invalid response payload=not json", {"console"}},
		{"", "text/plain", false, "Invalid response payload=", {"console"}},
		// The body reaches the caller; the warning, like every identity line, hides it.
		{"{\"externalAuthToken\":\"LeakedPartnerTokenSecret\"", "text/plain", false,
			"Invalid response payload={\"externalAuthToken\":\"LeakedPartnerTokenSecret\"", {"console"}},
	};
	for (const FCase& Case : Cases)
	{
		Query(Case.Body, Case.ContentType);
		const FReport& Report = Queries.Last();
		EXPECT_EQ(Report.bWasSuccessful, Case.bSuccess) << Case.Body;
		EXPECT_EQ(Utf8(Report.Error), Case.Error) << Case.Body;
		std::vector<std::string> Cache;
		for (const FString& Type : CachedTypes())
		{
			Cache.push_back(Utf8(Type));
		}
		EXPECT_EQ(Cache, Case.Cache) << Case.Body;
		if (!Case.bSuccess)
		{
			EXPECT_TRUE(Log.HasLine(TEXT("QueryExternalAuths request failed. Invalid response payload=[REDACTED]"), ELogVerbosity::Warning));
		}
		else if (*Case.Error)
		{
			EXPECT_TRUE(Log.HasLine(FString(TEXT("QueryExternalAuths request failed. ")) + FString::FromUtf8(Case.Error), ELogVerbosity::Warning));
		}
	}
	EXPECT_FALSE(Log.GetText().Contains(TEXT("not json"), ESearchCase::CaseSensitive));
	AddSecret(TEXT("LeakedPartnerTokenSecret"));
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityExternalAuthsTest, QueryWithoutAuthFailsAtOnceAndALateAnswerCachesNothing)
{
	EXPECT_FALSE(Identity->QueryExternalAuths(FUniqueNetIdString(TEXT("stranger")), false));
	ASSERT_EQ(Queries.Num(), 1);
	EXPECT_FALSE(Queries[0].bWasSuccessful);
	EXPECT_EQ(Utf8(Queries[0].UserId), "stranger");
	EXPECT_EQ(Utf8(Queries[0].Error), "QueryExternalAuths request failed. No auth for user");

	// The user logs out while the query is on its way.
	Backend.QueueReply("GET", ListPath(), FLoopbackReply::Json(200, TwoAuths));
	ASSERT_TRUE(Identity->QueryExternalAuths(FUniqueNetIdString(TEXT("acct")), false));
	Identity->RemoveUser(TEXT("acct"));
	ASSERT_TRUE(Pump([this] { return Queries.Num() == 2; }));
	EXPECT_TRUE(Queries[1].bWasSuccessful);
	EXPECT_EQ(Utf8(Queries[1].Error), "No logged in user acct");
	EXPECT_TRUE(Account->ExternalAuths.IsEmpty());
}

TEST_F(FIdentityExternalAuthsTest, AddSendsTheCredentialsAndKeepsOneEntryPerType)
{
	Account->ExternalAuths.Add(Cached(TEXT("console"), TEXT("c-9")));
	Account->ExternalAuths.Add(Cached(TEXT("Partner"), TEXT("old")));
	Backend.SetReply("POST", ListPath(), FLoopbackReply::Json(200,
		R"({"type":"partner","externalAuthId":"p-2","externalDisplayName":"Bob again","dateAdded":"2029-07-01T00:00:00.000Z"})"));

	ASSERT_TRUE(Identity->AddExternalAuth(FUniqueNetIdString(TEXT("acct")), FOnlineAccountCredentials(TEXT("partner"), TEXT("ignored"), TEXT("PartnerTokenSecret"))));
	ASSERT_TRUE(Pump([this] { return Adds.Num() == 1; }));
	ASSERT_TRUE(Adds[0].bWasSuccessful);
	EXPECT_EQ(Utf8(Adds[0].ExternalAuth.ExternalAuthId), "p-2");
	EXPECT_EQ(Utf8(Adds[0].ExternalAuth.ExternalDisplayName), "Bob again");
	// Replaced in place, whatever the letter case of the cached type.
	ASSERT_EQ(Account->ExternalAuths.Num(), 2);
	EXPECT_EQ(Utf8(Account->ExternalAuths[1].Type), "partner");
	EXPECT_EQ(Utf8(Account->ExternalAuths[1].ExternalAuthId), "p-2");
	EXPECT_EQ(Account->ExternalAuths[1].DateAdded, FDateTime(2029, 7, 1));

	const std::vector<FLoopbackRequest> Sent = RequestsTo("POST", ListPath());
	ASSERT_EQ(Sent.size(), 1u);
	const FJsonBody Body(Sent[0].Body);
	ASSERT_TRUE(Body.bOk) << Sent[0].Body;
	EXPECT_EQ(Body.Keys, (std::vector<std::string>{"authType", "externalAuthToken"}));
	EXPECT_EQ(Body.String(TEXT("authType")), "partner");
	EXPECT_EQ(Body.String(TEXT("externalAuthToken")), "PartnerTokenSecret");
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer UserAccessTokenSecret");
	EXPECT_EQ(Sent[0].GetHeader("Content-Type"), "application/json");

	// A new type is appended.
	Backend.SetReply("POST", ListPath(), FLoopbackReply::Json(200, R"({"type":"store","externalAuthId":"s-1"})"));
	ASSERT_TRUE(Identity->AddExternalAuth(FUniqueNetIdString(TEXT("acct")), FOnlineAccountCredentials(TEXT("store"), TEXT(""), TEXT("PartnerTokenSecret"))));
	ASSERT_TRUE(Pump([this] { return Adds.Num() == 2; }));
	EXPECT_EQ(CachedTypes(), (TArray<FString>{TEXT("console"), TEXT("partner"), TEXT("store")}));
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityExternalAuthsTest, AnAddAnswerThatIsNotARecordReachesTheCallerButNotTheLog)
{
	Backend.SetReply("POST", ListPath(), FLoopbackReply::Text(200, "[\"PartnerEchoSecret\""));
	AddSecret(TEXT("PartnerEchoSecret"));
	ASSERT_TRUE(Identity->AddExternalAuth(FUniqueNetIdString(TEXT("acct")), FOnlineAccountCredentials(TEXT("partner"), TEXT(""), TEXT("PartnerTokenSecret"))));
	ASSERT_TRUE(Pump([this] { return Adds.Num() == 1; }));
	EXPECT_FALSE(Adds[0].bWasSuccessful);
	EXPECT_EQ(Utf8(Adds[0].Error), "Invalid response payload=[\"PartnerEchoSecret\"");
	EXPECT_TRUE(Log.HasLine(TEXT("AddExternalAuth request failed. Invalid response payload=[REDACTED]"), ELogVerbosity::Warning));
	EXPECT_TRUE(Account->ExternalAuths.IsEmpty());
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityExternalAuthsTest, AddAndRemoveRefuseWithoutAuthOrCredentials)
{
	struct FCase
	{
		bool bAdd;
		const TCHAR* User;
		FOnlineAccountCredentials Credentials;
		const char* Error;
	};
	const FCase Cases[] = {
		{true, TEXT("stranger"), FOnlineAccountCredentials(TEXT("partner"), TEXT(""), TEXT("PartnerTokenSecret")), "No auth for user"},
		{true, TEXT("acct"), FOnlineAccountCredentials(TEXT("partner"), TEXT(""), TEXT("")), "No valid credentials for external account"},
		{true, TEXT("acct"), FOnlineAccountCredentials(TEXT(""), TEXT(""), TEXT("PartnerTokenSecret")), "No valid credentials for external account"},
		{false, TEXT("stranger"), FOnlineAccountCredentials(TEXT("partner"), TEXT(""), TEXT("")), "No auth for user"},
		{false, TEXT("acct"), FOnlineAccountCredentials(TEXT(""), TEXT(""), TEXT("PartnerTokenSecret")), "No valid credentials for external account"},
	};
	for (const FCase& Case : Cases)
	{
		TArray<FReport>& Reports = Case.bAdd ? Adds : Removes;
		const int32 Before = Reports.Num();
		const bool bStarted = Case.bAdd ? Identity->AddExternalAuth(FUniqueNetIdString(Case.User), Case.Credentials)
										: Identity->RemoveExternalAuth(FUniqueNetIdString(Case.User), Case.Credentials);
		EXPECT_FALSE(bStarted) << Case.Error;
		ASSERT_EQ(Reports.Num(), Before + 1) << Case.Error;
		EXPECT_FALSE(Reports.Last().bWasSuccessful);
		EXPECT_EQ(Utf8(Reports.Last().Error), Case.Error);
		EXPECT_EQ(Reports.Last().UserId, FString(Case.User));
	}
	PumpFrames(3);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FIdentityExternalAuthsTest, RemoveDeletesByTypeAndTakesTheEntryOutOfTheCache)
{
	Account->ExternalAuths.Add(Cached(TEXT("console"), TEXT("c-9")));
	Account->ExternalAuths.Add(Cached(TEXT("partner"), TEXT("p-1")));
	Account->ExternalAuths.Add(Cached(TEXT("store"), TEXT("s-1")));
	Backend.SetPrefixReply("DELETE", ListPath() + "/", FLoopbackReply::Empty(204));

	// The token is not needed to remove.
	ASSERT_TRUE(Identity->RemoveExternalAuth(FUniqueNetIdString(TEXT("acct")), FOnlineAccountCredentials(TEXT("PARTNER"), TEXT(""), TEXT(""))));
	ASSERT_TRUE(Pump([this] { return Removes.Num() == 1; }));
	EXPECT_TRUE(Removes[0].bWasSuccessful);
	EXPECT_EQ(Utf8(Removes[0].ExternalAuth.Type), "partner");
	EXPECT_EQ(Utf8(Removes[0].ExternalAuth.ExternalAuthId), "p-1");
	EXPECT_EQ(CachedTypes(), (TArray<FString>{TEXT("console"), TEXT("store")}));

	// A type that is not cached still succeeds, with a record of its type only.
	ASSERT_TRUE(Identity->RemoveExternalAuth(FUniqueNetIdString(TEXT("acct")), FOnlineAccountCredentials(TEXT("other"), TEXT(""), TEXT(""))));
	ASSERT_TRUE(Pump([this] { return Removes.Num() == 2; }));
	EXPECT_TRUE(Removes[1].bWasSuccessful);
	EXPECT_EQ(Utf8(Removes[1].ExternalAuth.Type), "other");
	EXPECT_TRUE(Removes[1].ExternalAuth.ExternalAuthId.IsEmpty());
	EXPECT_EQ(Account->ExternalAuths.Num(), 2);

	const std::vector<FLoopbackRequest> Sent = RequestsTo("DELETE", ListPath() + "/");
	ASSERT_EQ(Sent.size(), 2u);
	EXPECT_EQ(Sent[0].Path, ListPath() + "/PARTNER");
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer UserAccessTokenSecret");
	EXPECT_FALSE(Sent[0].HasHeader("Content-Type"));
	EXPECT_TRUE(Sent[0].Body.empty());
}

TEST_F(FIdentityExternalAuthsTest, TypesAndIdsCannotReachAnotherPathOrTheQuery)
{
	LogInUser(-1, TEXT("odd/id?x=1"), TEXT("OddUserTokenSecret"));
	Backend.SetPrefixReply(FLoopbackBackend::AnyMethod, PathUtf8(TEXT("/api/public/account/")), FLoopbackReply::Json(200, "{}"));

	ASSERT_TRUE(Identity->RemoveExternalAuth(FUniqueNetIdString(TEXT("acct")), FOnlineAccountCredentials(TEXT("a/b?c=d#e"), TEXT(""), TEXT(""))));
	ASSERT_TRUE(Identity->QueryExternalAuths(FUniqueNetIdString(TEXT("odd/id?x=1")), false));
	ASSERT_TRUE(Pump([this] { return Removes.Num() == 1 && Queries.Num() == 1; }));

	const std::vector<FLoopbackRequest> Deletes = RequestsTo("DELETE", PathUtf8(TEXT("/api/public/account/")));
	const std::vector<FLoopbackRequest> Gets = RequestsTo("GET", PathUtf8(TEXT("/api/public/account/")));
	ASSERT_EQ(Deletes.size(), 1u);
	ASSERT_EQ(Gets.size(), 1u);
	EXPECT_EQ(Deletes[0].Target, PathUtf8(TEXT("/api/public/account/acct/externalAuths/a%2Fb%3Fc%3Dd%23e")));
	EXPECT_EQ(Gets[0].Target, PathUtf8(TEXT("/api/public/account/odd%2Fid%3Fx%3D1/externalAuths")));
	EXPECT_EQ(Utf8(Removes[0].ExternalAuth.Type), "a/b?c=d#e");
}

TEST_F(FIdentityExternalAuthsTest, LocalQueriesAnswerFromTheCache)
{
	const FUniqueNetIdString User(TEXT("acct"));
	const FUniqueNetIdString Stranger(TEXT("stranger"));
	EXPECT_FALSE(Identity->HasExternalAuth(User, TEXT("")));

	Account->ExternalAuths.Add(Cached(TEXT("console"), TEXT("c-9")));
	Account->ExternalAuths.Add(Cached(TEXT("partner"), TEXT("p-1")));
	EXPECT_TRUE(Identity->HasExternalAuth(User, TEXT("")));
	EXPECT_TRUE(Identity->HasExternalAuth(User, TEXT("PARTNER")));
	EXPECT_FALSE(Identity->HasExternalAuth(User, TEXT("part")));
	EXPECT_FALSE(Identity->HasExternalAuth(Stranger, TEXT("")));

	// Appends to what the caller holds.
	TArray<FAuthExternalKovo> Out;
	Out.Add(Cached(TEXT("mine"), TEXT("m-1")));
	Identity->GetExternalAuths(User, TEXT(""), Out);
	ASSERT_EQ(Out.Num(), 3);
	EXPECT_EQ(Utf8(Out[0].Type), "mine");
	Identity->GetExternalAuths(User, TEXT("Console"), Out);
	ASSERT_EQ(Out.Num(), 4);
	EXPECT_EQ(Utf8(Out[3].ExternalAuthId), "c-9");
	Identity->GetExternalAuths(Stranger, TEXT(""), Out);
	EXPECT_EQ(Out.Num(), 4);
}
