// Exchange codes through the user queue, the redirect URL of the web exchange page, and the
// single-sign-on domains that decide which destinations may get one.
#include <gtest/gtest.h>

#include <iterator>

#include "IdentityKovoRestTestFixtures.h"

using namespace IdentityKovoRestTests;

namespace
{
constexpr const TCHAR* UserToken = TEXT("UserAccessTokenSecret");
constexpr const char* ExchangeCodeBody =
	R"({"code":"ExchangeCodeSecret","expiresInSeconds":300,"creatingClientId":"creator","consumingClientId":"consumer"})";

class FIdentityExchangeTest : public FIdentityRestTest
{
protected:
	FString ExtraIni() const override
	{
		return FString(TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\nRedirectUrl=web.example/portal\n"));
	}

	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		AddSecret(TEXT("ExchangeCodeSecret"));
		Backend.SetReply("GET", PathUtf8(TEXT("/api/oauth/exchange")), FLoopbackReply::Json(200, ExchangeCodeBody));
		Identity->AddOnGenerateExchangeCodeCompleteDelegate_Handle(FOnGenerateExchangeCodeCompleteDelegate::CreateLambda(
			[this](bool bWasSuccessful, const FUniqueNetId& UserId, const FAuthTokenExchangeCodeKovo& Code, const FString& Error) {
				Codes.Add({bWasSuccessful, UserId.ToString(), Code.Code, Code.ExpiresInSeconds, Error});
			}));
	}

	/** Fills the domain list the way a login does, from the backend's answer. */
	void LoadDomains(const std::string& Answer)
	{
		Backend.QueueReply("GET", PathUtf8(TEXT("/api/dravikdomains/ssodomains")), FLoopbackReply::Json(200, Answer));
		const int32 Before = Log.CountLines(TEXT("QuerySSODomains request complete."));
		ASSERT_TRUE(Identity->QuerySSODomains(FUniqueNetIdString(TEXT("acct"))));
		ASSERT_TRUE(Pump([&] { return Log.CountLines(TEXT("QuerySSODomains request complete.")) > Before; }));
	}

	FOnGenerateAuthRedirectUrlComplete RecordRedirect()
	{
		return FOnGenerateAuthRedirectUrlComplete::CreateLambda([this](bool bWasSuccessful, const FUniqueNetId& UserId, const FString& Url) {
			Redirects.Add({bWasSuccessful, UserId.ToString(), Url});
		});
	}

	struct FCodeReport
	{
		bool bWasSuccessful;
		FString UserId;
		FString Code;
		double ExpiresInSeconds;
		FString Error;
	};
	struct FRedirectReport
	{
		bool bWasSuccessful;
		FString UserId;
		FString Url;
	};
	TArray<FCodeReport> Codes;
	TArray<FRedirectReport> Redirects;
};
} // namespace

TEST_F(FIdentityExchangeTest, ExchangeCodesGoThroughTheUserQueueAndReportEachCall)
{
	LogInUser(0, TEXT("acct"), UserToken);
	ASSERT_TRUE(Identity->GenerateExchangeCode(FUniqueNetIdString(TEXT("acct"))));
	ASSERT_TRUE(Identity->GenerateExchangeCode(FUniqueNetIdString(TEXT("acct"))));
	// Queued, not sent: the user queue starts them from the tick.
	EXPECT_EQ(QueuedForUser(TEXT("acct")), 2);
	EXPECT_TRUE(Codes.IsEmpty());

	ASSERT_TRUE(Pump([this] { return Codes.Num() == 2; }));
	for (const FCodeReport& Report : Codes)
	{
		EXPECT_TRUE(Report.bWasSuccessful);
		EXPECT_EQ(Utf8(Report.UserId), "acct");
		EXPECT_EQ(Utf8(Report.Code), "ExchangeCodeSecret");
		EXPECT_EQ(Report.ExpiresInSeconds, 300.0);
		EXPECT_TRUE(Report.Error.IsEmpty());
	}
	const std::vector<FLoopbackRequest> Sent = RequestsTo("GET", PathUtf8(TEXT("/api/oauth/exchange")));
	ASSERT_EQ(Sent.size(), 2u);
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer UserAccessTokenSecret");
	EXPECT_EQ(Sent[0].GetHeader("Content-Type"), "application/json");
	EXPECT_EQ(Sent[0].GetHeader("X-Dravik-Correlation-ID").rfind("Tarnel-", 0), 0u);
	EXPECT_TRUE(Redirects.IsEmpty());
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityExchangeTest, AnswersThatAreNotACodeAndRefusedRequestsReportOnce)
{
	LogInUser(0, TEXT("acct"), UserToken);
	Backend.QueueReply("GET", PathUtf8(TEXT("/api/oauth/exchange")), FLoopbackReply::Json(200, "[1,2]"));
	Backend.QueueReply("GET", PathUtf8(TEXT("/api/oauth/exchange")), FLoopbackReply::Json(200, "{}"));
	Backend.QueueReply("GET", PathUtf8(TEXT("/api/oauth/exchange")),
		FLoopbackReply::Json(403, MakeErrorBody("errors.com.dravikgames.common.missing_permission", "no exchange for you", 1023)));
	for (int32 Index = 0; Index < 3; ++Index)
	{
		ASSERT_TRUE(Identity->GenerateExchangeCode(FUniqueNetIdString(TEXT("acct"))));
		ASSERT_TRUE(Pump([this, Index] { return Codes.Num() == Index + 1; }));
	}
	EXPECT_FALSE(Codes[0].bWasSuccessful);
	EXPECT_EQ(Utf8(Codes[0].Error), "Invalid response payload");
	// An object without "code" is an answer all the same.
	EXPECT_TRUE(Codes[1].bWasSuccessful);
	EXPECT_TRUE(Codes[1].Code.IsEmpty());
	EXPECT_FALSE(Codes[2].bWasSuccessful);
	EXPECT_EQ(Utf8(Codes[2].Error), "no exchange for you");
	EXPECT_TRUE(Log.HasLine(TEXT("Generate exchange code request failed. no exchange for you"), ELogVerbosity::Warning));

	// Nobody logged in: the queue refuses, and the refusal is the only report.
	Identity->RemoveUser(TEXT("acct"));
	Codes.Empty();
	EXPECT_FALSE(Identity->GenerateExchangeCode(FUniqueNetIdString(TEXT("nobody"))));
	ASSERT_EQ(Codes.Num(), 1);
	EXPECT_FALSE(Codes[0].bWasSuccessful);
	EXPECT_EQ(Utf8(Codes[0].UserId), "nobody");
	EXPECT_EQ(Utf8(Codes[0].Error), "Invalid user auth for id=nobody. Need to login first");
	PumpFrames(10);
	EXPECT_EQ(Codes.Num(), 1);
	EXPECT_EQ(RequestsTo("GET", PathUtf8(TEXT("/api/oauth/exchange"))).size(), 3u);
}

TEST_F(FIdentityExchangeTest, RedirectUrlCarriesTheCodeAndTheEncodedDestination)
{
	LogInUser(0, TEXT("acct"), UserToken);
	LoadDomains(R"(["sso.example"])");
	const FString Dest(TEXT("https://shop.sso.example/buy?item=1&qty=2"));
	ASSERT_TRUE(Identity->GenerateAuthRedirectUrl(FUniqueNetIdString(TEXT("acct")), Dest, RecordRedirect(), false));
	EXPECT_TRUE(Redirects.IsEmpty());
	ASSERT_TRUE(Pump([this] { return Redirects.Num() == 1; }));

	EXPECT_TRUE(Redirects[0].bWasSuccessful);
	EXPECT_EQ(Utf8(Redirects[0].UserId), "acct");
	EXPECT_EQ(Utf8(Redirects[0].Url),
		"http://web.example/portal/exchange?exchangeCode=ExchangeCodeSecret&redirectUrl="
		"https%3A%2F%2Fshop.sso.example%2Fbuy%3Fitem%3D1%26qty%3D2");
	// The redirect has its own delegate; the exchange-code listeners hear nothing of it.
	EXPECT_TRUE(Codes.IsEmpty());
	EXPECT_EQ(RequestsTo("GET", PathUtf8(TEXT("/api/oauth/exchange")))[0].GetHeader("Authorization"), "bearer UserAccessTokenSecret");
	ExpectNoSecretsInLog();
}

TEST_F(FIdentityExchangeTest, RedirectFailuresReturnTheDestinationUnchanged)
{
	LogInUser(0, TEXT("acct"), UserToken);
	const FString Dest(TEXT("https://a.sso.example/x"));

	// No domains known yet: refused at once, nothing sent.
	EXPECT_FALSE(Identity->GenerateAuthRedirectUrl(FUniqueNetIdString(TEXT("acct")), Dest, RecordRedirect(), false));
	ASSERT_EQ(Redirects.Num(), 1);
	EXPECT_FALSE(Redirects[0].bWasSuccessful);
	EXPECT_EQ(Redirects[0].Url, Dest);
	EXPECT_TRUE(Log.HasLine(TEXT("GenerateAuthRedirectUrl request failed. URL does not require single sign-on"), ELogVerbosity::Warning));
	EXPECT_EQ(QueuedForUser(TEXT("acct")), 0);

	// The caller may skip the check.
	ASSERT_TRUE(Identity->GenerateAuthRedirectUrl(FUniqueNetIdString(TEXT("acct")), Dest, RecordRedirect(), true));
	ASSERT_TRUE(Pump([this] { return Redirects.Num() == 2; }));
	EXPECT_TRUE(Redirects[1].bWasSuccessful);

	// A failed answer hands the destination back.
	Backend.QueueReply("GET", PathUtf8(TEXT("/api/oauth/exchange")), FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "down", 1000)));
	ASSERT_TRUE(Identity->GenerateAuthRedirectUrl(FUniqueNetIdString(TEXT("acct")), Dest, RecordRedirect(), true));
	ASSERT_TRUE(Pump([this] { return Redirects.Num() == 3; }));
	EXPECT_FALSE(Redirects[2].bWasSuccessful);
	EXPECT_EQ(Redirects[2].Url, Dest);
	EXPECT_TRUE(Codes.IsEmpty());
	EXPECT_EQ(RequestsTo("GET", PathUtf8(TEXT("/api/oauth/exchange"))).size(), 2u);
}

class FIdentityExchangeWithoutRedirectTest : public FIdentityExchangeTest
{
protected:
	FString ExtraIni() const override { return FString(); }
};

TEST_F(FIdentityExchangeWithoutRedirectTest, NothingIsRequested)
{
	LogInUser(0, TEXT("acct"), UserToken);
	EXPECT_FALSE(Identity->GenerateAuthRedirectUrl(FUniqueNetIdString(TEXT("acct")), TEXT("https://x.example/"), RecordRedirect(), true));
	ASSERT_EQ(Redirects.Num(), 1);
	EXPECT_FALSE(Redirects[0].bWasSuccessful);
	EXPECT_EQ(Utf8(Redirects[0].Url), "https://x.example/");
	EXPECT_TRUE(Log.HasLine(TEXT("GenerateAuthRedirectUrl request failed. No redirect URL is configured"), ELogVerbosity::Warning));
	EXPECT_EQ(QueuedForUser(TEXT("acct")), 0);
}

TEST_F(FIdentityExchangeTest, OnlyHostsOnASingleSignOnDomainGetACode)
{
	LogInUser(0, TEXT("acct"), UserToken);
	LoadDomains(R"(["sso-domain.example", ".dotted.example", "Mixed.Example", ""])");

	struct FCase
	{
		const TCHAR* Url;
		bool bAccepted;
	};
	const FCase Cases[] = {
		{TEXT("https://sso-domain.example/path"), true},
		{TEXT("https://SSO-DOMAIN.example"), true},
		{TEXT("https://shop.sso-domain.example/"), true},
		{TEXT("http://a.b.sso-domain.example?x=1"), true},
		{TEXT("https://mixed.example/"), true},
		{TEXT("https://www.dotted.example/"), true},
		{TEXT("https://dotted.example/"), false},
		{TEXT("https://evilsso-domain.example/"), false},
		{TEXT("https://sso-domain.example.evil.example/"), false},
		// The host ends where a browser ends it: at "#", "\", "/" or "?".
		{TEXT("https://a.example#.sso-domain.example"), false},
		{TEXT("https://a.example\\.sso-domain.example/"), false},
		{TEXT("https://a.example?.sso-domain.example"), false},
		// The port and user information are not part of the host.
		{TEXT("https://shop.sso-domain.example:8443/buy"), true},
		{TEXT("https://sso-domain.example:notaport/"), false},
		// User information is refused, wherever a reader would end it.
		{TEXT("https://user:pass@shop.sso-domain.example/"), false},
		{TEXT("https://shop.sso-domain.example@evil.example/"), false},
		{TEXT("https://shop.sso-domain.example:443@evil.example/"), false},
		{TEXT("https://x.sso-domain.example\\@evil.example/"), false},
		{TEXT("https://x.sso-domain.example\\/"), false},
		{TEXT("https://shop.sso-domain.example/\tpath"), false},
		// Only web destinations; without a scheme the text is host and path.
		{TEXT("javascript://shop.sso-domain.example/%0aalert(1)"), false},
		{TEXT("ftp://shop.sso-domain.example/"), false},
		{TEXT("https:shop.sso-domain.example"), false},
		{TEXT("shop.sso-domain.example/path"), true},
		// A browser reads the text before a first ":" as the scheme.
		{TEXT("shop.sso-domain.example:443/path"), false},
		{TEXT("JavaScript:443//shop.sso-domain.example/"), false},
		{TEXT("evil.example/?u=https://shop.sso-domain.example"), false},
		// Percent escapes of unreserved characters name the same host for every reader.
		{TEXT("https://shop%2esso-domain.example/"), true},
		{TEXT("https:/shop.sso-domain.example/"), false},
		{TEXT("https:///shop.sso-domain.example/"), false},
		{TEXT("https://evil.example%2f.sso-domain.example/"), false},
		{TEXT("https://evil.example./"), false},
		{TEXT(""), false},
	};
	int32 Accepted = 0;
	for (const FCase& Case : Cases)
	{
		const int32 RedirectsBefore = Redirects.Num();
		const bool bQueued = Identity->GenerateAuthRedirectUrl(FUniqueNetIdString(TEXT("acct")), Case.Url, RecordRedirect(), false);
		EXPECT_EQ(bQueued, Case.bAccepted) << Utf8(Case.Url);
		if (bQueued)
		{
			++Accepted;
		}
		else
		{
			EXPECT_EQ(Redirects.Num(), RedirectsBefore + 1) << Utf8(Case.Url);
		}
	}
	ASSERT_TRUE(Pump([&] { return RequestsTo("GET", PathUtf8(TEXT("/api/oauth/exchange"))).size() == static_cast<size_t>(Accepted); }));
	ASSERT_TRUE(Pump([&] { return Redirects.Num() == static_cast<int32>(std::size(Cases)); }));
}

TEST_F(FIdentityExchangeTest, DomainListIsReplacedByEachAnswerAndEmptiedByABadOne)
{
	LogInUser(0, TEXT("acct"), UserToken);
	const FString Dest(TEXT("https://a.sso.example/"));

	LoadDomains(R"(["sso.example"])");
	const std::vector<FLoopbackRequest> Sent = RequestsTo("GET", PathUtf8(TEXT("/api/dravikdomains/ssodomains")));
	ASSERT_EQ(Sent.size(), 1u);
	// The list is public: no token goes with it.
	EXPECT_FALSE(Sent[0].HasHeader("Authorization"));
	EXPECT_EQ(Sent[0].GetHeader("Content-Type"), "application/json");
	EXPECT_TRUE(Identity->GenerateAuthRedirectUrl(FUniqueNetIdString(TEXT("acct")), Dest, RecordRedirect(), false));

	Log.Clear();
	LoadDomains("[]");
	EXPECT_FALSE(Log.HasLine(TEXT("QuerySSODomains request failed."), ELogVerbosity::Warning));
	EXPECT_FALSE(Identity->GenerateAuthRedirectUrl(FUniqueNetIdString(TEXT("acct")), Dest, RecordRedirect(), false));

	LoadDomains(R"(["sso.example"])");
	Log.Clear();
	LoadDomains(R"({"domains":["sso.example"]})");
	EXPECT_TRUE(Log.HasLine(TEXT("QuerySSODomains request failed. Invalid response payload={\"domains\":[\"sso.example\"]}"), ELogVerbosity::Warning));
	EXPECT_FALSE(Identity->GenerateAuthRedirectUrl(FUniqueNetIdString(TEXT("acct")), Dest, RecordRedirect(), false));
	Pump([this] { return Redirects.Num() == 3; });
}
