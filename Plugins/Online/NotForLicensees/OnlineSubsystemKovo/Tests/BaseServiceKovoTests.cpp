// What the base service turns its configuration into: URLs, user agent, headers, authorization.
#include <gtest/gtest.h>

#include "KovoRequestTestFixtures.h"
#include "BaseServiceKovo.h"
#include "CommerceServiceKovo.h"
#include "HttpModule.h"
#include "ManualClock.h"

using namespace KovoRequestTests;

namespace
{
class FConfiguredService : public FAccountServiceKovo
{
public:
	FConfiguredService(FOnlineSubsystemKovo* InSubsystem) : FAccountServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineUrlTestKovo")) {}
	FServiceConfigKovo& Config() { return KovoConfig; }
};

class FBaseServiceTest : public ::testing::Test
{
protected:
	FScopedIni Ini;
	FOnlineSubsystemKovo Subsystem{FName(TEXT("BaseServiceTest"))};
	FConfiguredService Service{&Subsystem};
	KovoTesting::FLogCapture Log;
};
} // namespace

TEST_F(FBaseServiceTest, BaseUrlIsProtocolDomainAndServiceNameWhenThereIsOne)
{
	Service.Config().Protocol = TEXT("https");
	Service.Config().Domain = TEXT("api.example.test:8443");
	Service.Config().ServiceName.Empty();
	EXPECT_EQ(Utf8(Service.GetBaseUrl()), "https://api.example.test:8443");
	Service.Config().ServiceName = TEXT("account");
	EXPECT_EQ(Utf8(Service.GetBaseUrl()), "https://api.example.test:8443/account");

	EXPECT_EQ(Utf8(Service.GetRedirectUrl()), "");
	Service.Config().RedirectUrl = TEXT("www.example.test/web");
	EXPECT_EQ(Utf8(Service.GetRedirectUrl()), "https://www.example.test/web");
}

TEST_F(FBaseServiceTest, PageAndRegionAreAppendedAsQueryParameters)
{
	struct FPageCase
	{
		const TCHAR* Url;
		FPagedQuery Query;
		const char* Expected;
	};
	const FPageCase PageCases[] = {
		{TEXT("/api/list?x=1"), FPagedQuery(0, 20), "/api/list?x=1&start=0&count=20"},
		{TEXT("/api/list"), FPagedQuery(40, 20), "/api/list?start=40&count=20"},
		{TEXT("/api/list"), FPagedQuery(0, -1), "/api/list"},
		{TEXT("/api/list"), FPagedQuery(-1, 5), "/api/list"},
	};
	for (const FPageCase& Case : PageCases)
	{
		EXPECT_EQ(Utf8(Service.AppendPageUrl(Case.Url, Case.Query)), Case.Expected);
	}

	struct FRegionCase
	{
		const TCHAR* Url;
		FRegionInfo Region;
		const char* Expected;
	};
	const FRegionCase RegionCases[] = {
		{TEXT("/api/offers"), FRegionInfo(TEXT(""), TEXT("en-NZ")), "/api/offers?locale=en-NZ"},
		{TEXT("/api/offers?a=b"), FRegionInfo(TEXT(""), TEXT("en-NZ")), "/api/offers?a=b&locale=en-NZ"},
		{TEXT("/api/offers"), FRegionInfo(TEXT("NZ"), TEXT("")), "/api/offers?country=NZ"},
		{TEXT("/api/offers"), FRegionInfo(TEXT("NZ"), TEXT("en-NZ")), "/api/offers?country=NZ&locale=en-NZ"},
		{TEXT("/api/offers"), FRegionInfo(), "/api/offers"},
		// A value cannot add parameters of its own.
		{TEXT("/api/offers"), FRegionInfo(TEXT("NZ&admin=1"), TEXT("en NZ")), "/api/offers?country=NZ%26admin%3D1&locale=en%20NZ"},
	};
	for (const FRegionCase& Case : RegionCases)
	{
		EXPECT_EQ(Utf8(Service.AppendRegionUrl(Case.Url, Case.Region)), Case.Expected);
	}
}

TEST_F(FBaseServiceTest, UserAgentAndCorrelationId)
{
	Service.Config().GameName = TEXT("Vostrel");
	EXPECT_EQ(Utf8(Service.GetUserAgent()), "game=Vostrel, engine=Tarnel, build=" + Utf8(FApp::GetBuildVersion()));

	TSharedRef<IHttpRequest> Fresh = FHttpModule::Get().CreateRequest();
	Service.SetCommonRequestHeaders(Fresh);
	const FString First = Fresh->GetHeader(TEXT("X-Dravik-Correlation-ID"));
	EXPECT_TRUE(First.StartsWith(TEXT("Tarnel-"), ESearchCase::CaseSensitive));
	EXPECT_EQ(First.Len(), 7 + 32);
	// A second call, or one on a request that carries an id, keeps the id.
	Service.SetCommonRequestHeaders(Fresh);
	EXPECT_TRUE(Fresh->GetHeader(TEXT("X-Dravik-Correlation-ID")).Equals(First, ESearchCase::CaseSensitive));

	TSharedRef<IHttpRequest> Other = FHttpModule::Get().CreateRequest();
	Service.SetCommonRequestHeaders(Other);
	EXPECT_FALSE(Other->GetHeader(TEXT("X-Dravik-Correlation-ID")).Equals(First, ESearchCase::CaseSensitive));
}

TEST_F(FBaseServiceTest, BasicAuthUsesTheServerEntryOnAServerElseTheEntryOfTheClientId)
{
	Service.Config().ServicePermissions.Add(FServicePermissionsKovo(TEXT("Client"), TEXT("cid"), TEXT("csecret")));
	const FString ClientBasic = FString(TEXT("basic ")) + FBase64::Encode(FString(TEXT("cid:csecret")));

	EXPECT_EQ(Utf8(Service.GetBasicAuth(TEXT("CID"))), Utf8(ClientBasic));
	EXPECT_EQ(Utf8(Service.GetBasicAuth(TEXT("unknown"))), "basic ");
	EXPECT_TRUE(Log.HasLine(TEXT("Missing client permissions. id=unknown"), ELogVerbosity::Warning));

	// A server without its own entry says so and falls back to the client entry.
	Subsystem.SetForceDedicated(true);
	EXPECT_EQ(Utf8(Service.GetBasicAuth(TEXT("cid"))), Utf8(ClientBasic));
	EXPECT_TRUE(Log.HasLine(TEXT("Missing server permissions. id=cid"), ELogVerbosity::Warning));

	Service.Config().ServicePermissions.Add(FServicePermissionsKovo(TEXT("DedicatedServer"), TEXT("sid"), TEXT("ssecret")));
	EXPECT_EQ(Utf8(Service.GetBasicAuth(TEXT("cid"))), Utf8(FString(TEXT("basic ")) + FBase64::Encode(FString(TEXT("sid:ssecret")))));
	Subsystem.SetForceDedicated(false);

	// The credentials never reach the log.
	EXPECT_FALSE(Log.GetText().Contains(TEXT("csecret")));
	EXPECT_FALSE(Log.GetText().Contains(TEXT("ssecret")));
}

TEST(CommerceServiceKovo, StoreNameFromTheSectionOrTheSwitchTagsEveryRequest)
{
	FScopedIni Ini(TEXT("[OnlineSubsystemKovo.OnlineShopKovo]\nDravikStore=IniStore\n"));
	FOnlineSubsystemKovo Subsystem(FName(TEXT("CommerceTest")));
	{
		FScopedCommandLine Switch(TEXT("-DRAVIKSTORE=SwitchStore"));
		FCommerceServiceKovo FromSwitch(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineShopKovo"));
		EXPECT_EQ(Utf8(FromSwitch.GetDravikStore()), "SwitchStore");
	}
	FScopedCommandLine NoSwitch(TEXT(""));
	FCommerceServiceKovo FromIni(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineShopKovo"));
	EXPECT_EQ(Utf8(FromIni.GetDravikStore()), "IniStore");
	FCommerceServiceKovo NoStore(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineOtherShopKovo"));
	EXPECT_TRUE(NoStore.GetDravikStore().IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Authorization values from identity's tokens, on a started subsystem.

namespace
{
class FServiceAuthTest : public FKovoSubsystemTest
{
};
} // namespace

TEST_F(FServiceAuthTest, ClientAndUserAuthorizationComeFromIdentitysTokens)
{
	FString Auth(TEXT("untouched"));
	EXPECT_FALSE(GameService().GetClientAuth(ClientId, Auth));
	EXPECT_EQ(Utf8(Auth), "untouched");
	Identity->SetClientToken(ClientId, TEXT("client-tok"), EAuthTokenState::Failed);
	EXPECT_TRUE(GameService().GetAppClientAuth(Auth));
	EXPECT_EQ(Utf8(Auth), "bearer client-tok");

	EXPECT_FALSE(GameService().GetUserAuth(FUniqueNetIdString(TEXT("acct")), Auth));
	EXPECT_TRUE(Auth.IsEmpty());
	TSharedRef<FUserOnlineAccountKovo> Account = Identity->AddLoggedInUser(0, TEXT("acct"), TEXT("user-tok"));
	EXPECT_TRUE(GameService().GetUserAuth(FUniqueNetIdString(TEXT("acct")), Auth));
	EXPECT_EQ(Utf8(Auth), "bearer user-tok");

	// The purchase token counts only while it has time left.
	EXPECT_FALSE(GameService().GetUserPurchaseAuth(FUniqueNetIdString(TEXT("acct")), Auth));
	Account->PurchaseToken.AccessToken = TEXT("buy-tok");
	Account->PurchaseToken.ExpiresIn = 30.0;
	EXPECT_TRUE(GameService().GetUserPurchaseAuth(FUniqueNetIdString(TEXT("acct")), Auth));
	EXPECT_EQ(Utf8(Auth), "bearer buy-tok");
	Account->PurchaseToken.ExpiresIn = 0.0;
	EXPECT_FALSE(GameService().GetUserPurchaseAuth(FUniqueNetIdString(TEXT("acct")), Auth));
	EXPECT_TRUE(Auth.IsEmpty());
}

TEST_F(FServiceAuthTest, ADedicatedServerAuthorisesUserRequestsWithItsOwnClientToken)
{
	Ini.Add(TEXT("[OnlineSubsystemKovo.GameServiceKovo]\nServicePermissions=(Name=DedicatedServer,Id=server-id,Key=k)\n"));
	GameService().UpdateServiceConfig(true);
	Identity->SetClientToken(TEXT("server-id"), TEXT("server-tok"), EAuthTokenState::Valid);
	Identity->AddLoggedInUser(0, TEXT("acct"), TEXT("user-tok"));
	Subsystem->SetForceDedicated(true);

	FString Auth;
	EXPECT_TRUE(GameService().GetUserAuth(FUniqueNetIdString(TEXT("acct")), Auth));
	EXPECT_EQ(Utf8(Auth), "bearer server-tok");
	EXPECT_EQ(Utf8(Subsystem->GetClientId()), "server-id");
	Subsystem->SetForceDedicated(false);
}

TEST_F(FServiceAuthTest, RequestsCarryTheServicesRetrySettingsAndCommerceTagsTheStore)
{
	FScopedCommandLine Switch(TEXT("-DRAVIKSTORE=TestStore"));
	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineTaggedShopKovo]\nHttpRetryLimit=2\nHttpRetryResponseCodes=503\n"));
	FCommerceServiceKovo Shop(Subsystem.Get(), TEXT("OnlineSubsystemKovo.OnlineTaggedShopKovo"));
	Shop.Init();
	ASSERT_TRUE(Shop.GetKovoConfiguration().HttpRetryLimit.IsSet());

	// Two 503 answers are retried, the third answer ends the request; the back-off runs on the manual clock.
	KovoTesting::FScopedManualClock Clock;
	Backend.QueueReply("GET", "/qo/api/shop", FLoopbackReply::Json(503, "{}"));
	Backend.QueueReply("GET", "/qo/api/shop", FLoopbackReply::Json(503, "{}"));
	Backend.SetReply("GET", "/qo/api/shop", FLoopbackReply::Json(200, "{}"));
	TSharedRef<FOnlineHttpRequest> Request = Shop.CreateOnlineHttpRequest();
	EXPECT_EQ(Utf8(Request->GetHeader(TEXT("X-Dravik-Env"))), "TestStore");
	Request->SetURL(Shop.GetBaseUrl() + TEXT("/api/shop"));
	bool bDone = false;
	int32 Code = 0;
	Request->OnProcessRequestComplete().BindLambda([&](FHttpRequestPtr, FHttpResponsePtr Response, bool) {
		bDone = true;
		Code = Response.IsValid() ? Response->GetResponseCode() : 0;
	});
	ASSERT_TRUE(Request->ProcessRequest());
	ASSERT_TRUE(KovoTesting::PumpUntil([&] {
		RetryManager().Update();
		return bDone;
	}, 30.0, 1.0));
	EXPECT_EQ(Code, 200);
	EXPECT_EQ(Backend.CountRequests("GET", "/qo/api/shop"), 3u);
	EXPECT_EQ(Backend.GetRequests()[0].GetHeader("X-Dravik-Env"), "TestStore");
}
