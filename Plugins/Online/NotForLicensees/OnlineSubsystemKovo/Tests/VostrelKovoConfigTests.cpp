// The game's backend configuration: environments, credentials and hosts from the deployment's settings.
#include <gtest/gtest.h>

#include "KovoRequestTestFixtures.h"
#include "Config/VostrelKovoConfig.h"
#include "XmppConnection.h"

using namespace KovoRequestTests;

namespace
{
// Distinct values for every deployment setting, so that each lookup is visible.
const TCHAR* const DeploymentIni =
	TEXT("[OnlineSubsystemKovo]\nServerID=ini-server-id\nServerSecret=ini-server-secret\n")
	TEXT("[VostrelKovoConfig]\n")
	TEXT("GameClientId=game-client-id\nDevClientSecret=dev-client-secret\nProdClientSecret=prod-client-secret\n")
	TEXT("DevServerSecret=dev-server-secret\nTrustedServerClientId=trusted-id\nTrustedServerSecret=trusted-secret\n")
	TEXT("DravikServerClientId=maker-id\nDravikServerSecret=maker-secret\n")
	TEXT("CIGameHost=ci.game\nMainTestingGameHost=maintesting.game\nIxReleaseTestingGameHost=ixrelease.game\n")
	TEXT("DevGameHost=dev.game\nPublicTestGameHost=publictest.game\nProdGameHost=prod.game\nStageGameHost=stage.game\n")
	TEXT("DevAccountHost=dev.account\nProdAccountHost=prod.account\nDevFriendsHost=dev.friends\nProdFriendsHost=prod.friends\n")
	TEXT("DevPersonaHost=dev.persona\nProdPersonaHost=prod.persona\nDevImageHost=dev.image\nProdImageHost=prod.cdn\n")
	TEXT("DevXmppServer=dev.xmpp\nDevXmppDomain=dev.domain\nProdXmppServer=prod.xmpp\nProdXmppDomain=prod.domain\n");

const TCHAR* const GameSection = TEXT("OnlineSubsystemKovo.OnlineSessionKovo");

class FVostrelConfigTest : public ::testing::Test
{
protected:
	FServiceConfigKovo Configure(const TCHAR* Section, const TCHAR* OverrideName)
	{
		FServiceConfigKovo Config;
		Config.Domain = TEXT("earlier.domain");
		FVostrelKovoConfig::ConfigureGameService(Section, OverrideName, FName(TEXT("Test")), Config);
		return Config;
	}

	static std::string Entry(const FServiceConfigKovo& Config, const FString& Name)
	{
		const FServicePermissionsKovo* Permissions = Config.GetServicePermissionsByName(Name);
		return Permissions ? Utf8(Permissions->Id) + ":" + Utf8(Permissions->Key) : std::string("<none>");
	}

	FScopedIni Ini{DeploymentIni};
	FScopedCommandLine CommandLine{TEXT("")};
	KovoTesting::FLogCapture Log;
};

struct FEnvironmentCase
{
	const TCHAR* OverrideName;
	const TCHAR* CommandLine;
	const char* GameBackend;
	const char* Environment;
	bool bPublicFacing;
	const char* Protocol;
	const char* GameDomain;
	const char* Client;
	const char* Server;
};

const FEnvironmentCase EnvironmentCases[] = {
	{TEXT("vostrelLive"), TEXT(""), "Live", "Prod", true, "https", "prod.game", "game-client-id:prod-client-secret", "ini-server-id:ini-server-secret"},
	{TEXT("vostrelLive"), TEXT("-SLevel=trusted"), "Live", "Prod", true, "https", "prod.game", "game-client-id:prod-client-secret", "ini-server-id:ini-server-secret"},
	{TEXT("VostrelDev"), TEXT(""), "Dev", "Prod", true, "https", "prod.game", "game-client-id:prod-client-secret", "ini-server-id:ini-server-secret"},
	{TEXT("IxDevTesting"), TEXT(""), "MainTesting", "GameDev", false, "https", "maintesting.game", "game-client-id:dev-client-secret", "ini-server-id:dev-server-secret"},
	{TEXT("VostrelIxDevTesting"), TEXT(""), "MainTesting", "GameDev", false, "https", "maintesting.game", "game-client-id:dev-client-secret", "ini-server-id:dev-server-secret"},
	{TEXT(""), TEXT(""), "DevLatest", "GameDev", false, "https", "dev.game", "game-client-id:dev-client-secret", "ini-server-id:dev-server-secret"},
	{TEXT("VostrelDevLatest"), TEXT("-SLevel=TRUSTED"), "DevLatest", "GameDev", false, "https", "dev.game", "game-client-id:dev-client-secret", "trusted-id:trusted-secret"},
	{TEXT("VostrelCI"), TEXT("-SLevel=dravik"), "CI", "CI", false, "https", "ci.game", "game-client-id:dev-client-secret", "maker-id:maker-secret"},
	{TEXT("VostrelReleaseTesting"), TEXT("-SLevel=other"), "ReleaseTesting", "GameDev", false, "https", "dev.game", "game-client-id:dev-client-secret", "ini-server-id:dev-server-secret"},
	{TEXT("VostrelIxReleaseTesting"), TEXT(""), "IxReleaseTesting", "GameDev", false, "https", "ixrelease.game", "game-client-id:dev-client-secret", "ini-server-id:dev-server-secret"},
	{TEXT("VostrelLocalhost"), TEXT(""), "Localhost", "GameDev", false, "http", "127.0.0.1:8080", "game-client-id:dev-client-secret", "ini-server-id:dev-server-secret"},
	{TEXT("VostrelPublicTest"), TEXT(""), "PublicTest", "Prod", false, "https", "publictest.game", "game-client-id:prod-client-secret", "ini-server-id:ini-server-secret"},
	// Stage backends have no game host of their own: the earlier domain stays.
	{TEXT("VostrelLiveStage"), TEXT(""), "LiveStage", "Stage", false, "https", "earlier.domain", "game-client-id:prod-client-secret", "ini-server-id:ini-server-secret"},
	{TEXT("VostrelMoon"), TEXT(""), "", "", false, "https", "earlier.domain", "game-client-id:", "ini-server-id:"},
};
} // namespace

TEST_F(FVostrelConfigTest, EnvironmentTableGivesBackendEnvironmentHostsAndCredentials)
{
	for (const FEnvironmentCase& Case : EnvironmentCases)
	{
		FScopedCommandLine Switches(Case.CommandLine);
		const FServiceConfigKovo Config = Configure(GameSection, Case.OverrideName);
		const std::string Label = Utf8(Case.OverrideName) + " " + Utf8(Case.CommandLine);
		EXPECT_EQ(Utf8(Config.GameBackend), Case.GameBackend) << Label;
		EXPECT_EQ(Utf8(Config.BackendEnvironment), Case.Environment) << Label;
		EXPECT_EQ(Config.bIsPublicFacing, Case.bPublicFacing) << Label;
		EXPECT_EQ(Utf8(Config.AppName), std::string("Vostrel") + Case.GameBackend) << Label;
		EXPECT_EQ(Utf8(Config.GameName), "Vostrel") << Label;
		EXPECT_EQ(Utf8(Config.Protocol), Case.Protocol) << Label;
		EXPECT_EQ(Utf8(Config.ServiceName), "qo") << Label;
		EXPECT_EQ(Utf8(Config.Domain), Case.GameDomain) << Label;
		EXPECT_EQ(Entry(Config, TEXT("Client")), Case.Client) << Label;
		EXPECT_EQ(Entry(Config, TEXT("DedicatedServer")), Case.Server) << Label;
	}
	EXPECT_TRUE(Log.HasLine(TEXT("Encountered unknown app name for configuring kovo environment: Moon"), ELogVerbosity::Error));
	EXPECT_TRUE(Log.HasLine(TEXT("Encountered unknown backend name for configuring QO backend URL: LiveStage"), ELogVerbosity::Error));
	EXPECT_TRUE(Log.HasLine(TEXT("Encountered unknown backend name for configuring QO backend URL: "), ELogVerbosity::Error));
	// The deployment's secrets are data: none of them is written to the log.
	for (const TCHAR* Secret : {TEXT("dev-client-secret"), TEXT("prod-client-secret"), TEXT("ini-server-secret"), TEXT("trusted-secret")})
	{
		EXPECT_FALSE(Log.GetText().Contains(Secret)) << Utf8(Secret);
	}
}

TEST_F(FVostrelConfigTest, AShippingBuildDefaultsToTheDevBackend)
{
	FBuildFlavour::SetShippingForTest(true);
	const FServiceConfigKovo Config = Configure(GameSection, TEXT(""));
	FBuildFlavour::ResetForTest();
	EXPECT_EQ(Utf8(Config.GameBackend), "Dev");
	EXPECT_EQ(Utf8(Config.BackendEnvironment), "Prod");
}

TEST_F(FVostrelConfigTest, AccountFriendsPersonaAndImageServicesHaveTheirOwnHostsByEnvironment)
{
	struct FCase
	{
		const TCHAR* Section;
		const TCHAR* OverrideName;
		const char* ServiceName;
		const char* Domain;
	};
	const FCase Cases[] = {
		{TEXT("OnlineSubsystemKovo.OnlineIdentityKovo"), TEXT("VostrelDevLatest"), "account", "dev.account"},
		{TEXT("OnlineSubsystemKovo.OnlineAccountMappingKovo"), TEXT("VostrelLive"), "account", "prod.account"},
		{TEXT("OnlineSubsystemKovo.OnlineUsersKovo"), TEXT("VostrelCI"), "account", "prod.account"},
		{TEXT("OnlineSubsystemKovo.OnlineFriendsKovo"), TEXT("VostrelDevLatest"), "friends", "dev.friends"},
		{TEXT("OnlineSubsystemKovo.OnlineFriendsKovo"), TEXT("VostrelDevStage"), "friends", "prod.friends"},
		{TEXT("OnlineSubsystemKovo.OnlinePersonaKovo"), TEXT("VostrelDevTesting"), "persona", "dev.persona"},
		{TEXT("OnlineSubsystemKovo.OnlineImageServiceKovo"), TEXT("VostrelLocalhost"), "imageservice", "dev.image"},
		{TEXT("OnlineSubsystemKovo.OnlineImageServiceKovo"), TEXT("VostrelLive"), "imageservice", "prod.cdn"},
		// The section tests count letter case: this is a game service.
		{TEXT("onlinesubsystemkovo.onlinefriendskovo"), TEXT("VostrelDevLatest"), "qo", "dev.game"},
	};
	for (const FCase& Case : Cases)
	{
		const FServiceConfigKovo Config = Configure(Case.Section, Case.OverrideName);
		EXPECT_EQ(Utf8(Config.ServiceName), Case.ServiceName) << Utf8(Case.Section);
		EXPECT_EQ(Utf8(Config.Domain), Case.Domain) << Utf8(Case.Section);
		EXPECT_EQ(Utf8(Config.Protocol), "https") << Utf8(Case.Section);
	}
}

TEST_F(FVostrelConfigTest, XmppServerIsTheProductionOneOnlyInProd)
{
	struct FCase
	{
		const TCHAR* OverrideName;
		const char* Server;
		const char* Domain;
	};
	const FCase Cases[] = {
		{TEXT("VostrelLive"), "prod.xmpp", "prod.domain"},
		{TEXT("VostrelReleaseStage"), "dev.xmpp", "dev.domain"},
		{TEXT("VostrelDevLatest"), "dev.xmpp", "dev.domain"},
		{TEXT("VostrelCI"), "dev.xmpp", "dev.domain"},
	};
	for (const FCase& Case : Cases)
	{
		FXmppServer Server;
		Server.bUseSSL = false;
		Server.ServerPort = 1;
		FVostrelKovoConfig::ConfigureGameXmpp(Case.OverrideName, Server);
		EXPECT_EQ(Utf8(Server.ServerAddr), Case.Server) << Utf8(Case.OverrideName);
		EXPECT_EQ(Utf8(Server.Domain), Case.Domain) << Utf8(Case.OverrideName);
		EXPECT_EQ(Server.ServerPort, 5222);
		EXPECT_TRUE(Server.bUseSSL);
	}
}

TEST_F(FVostrelConfigTest, BindsTheDelegatesOnlyForThisGame)
{
	const FGetKovoConfigurationDelegate SavedConfig = FServiceConfigKovo::GetKovoConfigurationDelegate();
	const FOnConfigureXmppKovo SavedXmpp = FOnlineSubsystemKovo::GetXmppConfigurationDelegate();
	const FString SavedGame(GInternalGameName);

	FServiceConfigKovo::GetKovoConfigurationDelegate().Unbind();
	FOnlineSubsystemKovo::GetXmppConfigurationDelegate().Unbind();
	FApp::SetInternalGameName(TEXT("SomeOtherGame"));
	FVostrelKovoConfig::BindDelegates();
	EXPECT_FALSE(FServiceConfigKovo::GetKovoConfigurationDelegate().IsBound());
	EXPECT_FALSE(FOnlineSubsystemKovo::GetXmppConfigurationDelegate().IsBound());

	FApp::SetInternalGameName(TEXT("VOSTREL"));
	FVostrelKovoConfig::BindDelegates();
	EXPECT_TRUE(FServiceConfigKovo::GetKovoConfigurationDelegate().IsBound());
	EXPECT_TRUE(FOnlineSubsystemKovo::GetXmppConfigurationDelegate().IsBound());

	FApp::SetInternalGameName(*SavedGame);
	FServiceConfigKovo::GetKovoConfigurationDelegate() = SavedConfig;
	FOnlineSubsystemKovo::GetXmppConfigurationDelegate() = SavedXmpp;
}

TEST_F(FVostrelConfigTest, AServiceWithoutIniOverridesTalksToTheSelectedBackend)
{
	const FGetKovoConfigurationDelegate Saved = FServiceConfigKovo::GetKovoConfigurationDelegate();
	FServiceConfigKovo::GetKovoConfigurationDelegate().BindStatic(&FVostrelKovoConfig::ConfigureGameService);
	FScopedCommandLine Switches(TEXT("-DRAVIKENV=VostrelDevTesting"));

	FOnlineSubsystemKovo Subsystem(FName(TEXT("VostrelTest")));
	FGameServiceKovo Game(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineSessionKovo"));
	FAccountServiceKovo Account(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineIdentityKovo"));
	Game.Init();
	Account.Init();
	EXPECT_EQ(Utf8(Game.GetBaseUrl()), "https://dev.game/qo");
	EXPECT_EQ(Utf8(Account.GetBaseUrl()), "https://dev.account/account");
	EXPECT_EQ(Utf8(Game.GetAppName()), "VostrelDevTesting");
	EXPECT_EQ(Utf8(Game.GetKovoConfiguration().OverrideName), "VostrelDevTesting");

	FServiceConfigKovo::GetKovoConfigurationDelegate() = Saved;
}
