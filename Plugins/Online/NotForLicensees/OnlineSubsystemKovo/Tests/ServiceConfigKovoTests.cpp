// The service configuration record and how a service layers its sources.
#include <gtest/gtest.h>

#include <iterator>

#include "KovoRequestTestFixtures.h"
#include "BaseServiceKovo.h"
#include "CommerceServiceKovo.h"
#include "ServiceConfigKovo.h"

using namespace KovoRequestTests;

namespace
{
/** Unbinds both configuration delegates for the scope and puts the game's binding back after. */
class FScopedConfigDelegates
{
public:
	FScopedConfigDelegates()
		: SavedConfig(FServiceConfigKovo::GetKovoConfigurationDelegate())
		, SavedOverride(FServiceConfigKovo::GetKovoConfigOverrideDelegate())
	{
		FServiceConfigKovo::GetKovoConfigurationDelegate().Unbind();
		FServiceConfigKovo::GetKovoConfigOverrideDelegate().Unbind();
	}
	~FScopedConfigDelegates()
	{
		FServiceConfigKovo::GetKovoConfigurationDelegate() = SavedConfig;
		FServiceConfigKovo::GetKovoConfigOverrideDelegate() = SavedOverride;
	}

private:
	FGetKovoConfigurationDelegate SavedConfig;
	FGetKovoConfigOverrideDelegate SavedOverride;
};

/** A service that counts its restarts. */
template <typename BaseType>
class TCountingService : public BaseType
{
public:
	TCountingService(FOnlineSubsystemKovo* InSubsystem, const FString& Section) : BaseType(InSubsystem, Section) {}

	virtual void Init() override
	{
		++InitCount;
		BaseType::Init();
	}
	virtual void Shutdown() override { ++ShutdownCount; }

	int32 InitCount = 0;
	int32 ShutdownCount = 0;
};

class FServiceConfigTest : public ::testing::Test
{
protected:
	FScopedConfigDelegates Delegates;
	FScopedIni Ini;
	FScopedCommandLine CommandLine{TEXT("")};
	FOnlineSubsystemKovo Subsystem{FName(TEXT("ConfigTest"))};
	KovoTesting::FLogCapture Log;
};
} // namespace

TEST(ServicePermissionsKovo, ParsesTheThreePartsInAnyOrderAndRefusesALineWithoutOne)
{
	struct FCase
	{
		const TCHAR* Line;
		bool bParses;
		const TCHAR* Name;
		const TCHAR* Id;
		const TCHAR* Key;
	};
	const FCase Cases[] = {
		{TEXT("Name=Client,Id=abc,Key=def"), true, TEXT("Client"), TEXT("abc"), TEXT("def")},
		{TEXT("(Name=DedicatedServer, Id=0011, Key=\"k y\")"), true, TEXT("DedicatedServer"), TEXT("0011"), TEXT("k y")},
		{TEXT("Key=def,Id=abc,Name=Client"), true, TEXT("Client"), TEXT("abc"), TEXT("def")},
		{TEXT("Name=Client,Id=abc"), false, nullptr, nullptr, nullptr},
		{TEXT("Name=Client,Key=def"), false, nullptr, nullptr, nullptr},
		{TEXT("Id=abc,Key=def"), false, nullptr, nullptr, nullptr},
	};
	for (const FCase& Case : Cases)
	{
		FServicePermissionsKovo Permissions;
		EXPECT_EQ(Permissions.ParseConfig(Case.Line), Case.bParses) << Utf8(Case.Line);
		if (Case.bParses)
		{
			EXPECT_TRUE(Permissions.Name.Equals(Case.Name, ESearchCase::CaseSensitive)) << Utf8(Case.Line);
			EXPECT_TRUE(Permissions.Id.Equals(Case.Id, ESearchCase::CaseSensitive)) << Utf8(Case.Line);
			EXPECT_TRUE(Permissions.Key.Equals(Case.Key, ESearchCase::CaseSensitive)) << Utf8(Case.Line);
		}
	}
}

TEST(ServiceConfigKovo, EqualityIgnoresCaseRetrySettingsFlagsAndKeys)
{
	FServiceConfigKovo A;
	A.Domain = TEXT("api.example.test");
	A.ServicePermissions.Add(FServicePermissionsKovo(TEXT("Client"), TEXT("abc"), TEXT("secret-1")));
	FServiceConfigKovo B = A;

	B.Domain = TEXT("API.EXAMPLE.TEST");
	B.ServicePermissions[0].Key = TEXT("secret-2");
	B.HttpRetryResponseCodes.Add(503);
	B.HttpRetryLimit = 3u;
	B.HttpRetryTimeout = 2.0;
	B.bIsPublicFacing = true;
	B.bShouldCheckServiceAvailability = true;
	EXPECT_TRUE(A == B);

	B.GameName = TEXT("Other");
	EXPECT_TRUE(A != B);
	B = A;
	B.ServicePermissions.Add(FServicePermissionsKovo(TEXT("DedicatedServer"), TEXT("def"), TEXT("")));
	EXPECT_TRUE(A != B);
}

TEST_F(FServiceConfigTest, IniReadingKeepsEarlierValuesForAbsentOrInvalidKeysAndAccumulatesCodes)
{
	FScopedCommandLine Override(TEXT("-DRAVIKAPP=Ovr"));
	Ini.Set(TEXT("[Svc]\nAppName=App1\nHttpRetryLimit=4\nHttpRetryTimeout=2.5\n")
		TEXT("HttpRetryResponseCodes=503\nHttpRetryResponseCodes=503\nHttpRetryResponseCodes=busy\n")
		TEXT("ServicePermissions=(Name=Client,Id=first,Key=k1)\n")
		TEXT("ServicePermissions=(Name=client,Id=second,Key=k2)\n")
		TEXT("ServicePermissions=(Name=Client,Id=nokey)\n")
		TEXT("[Svc Ovr]\nHttpRetryLimit=-3\nHttpRetryTimeout=0\nHttpRetryResponseCodes=429\nHttpRetryResponseCodes=-5\n")
		TEXT("ServicePermissions=(Name=Client,Id=third,Key=k3)\n"));

	FServiceConfigKovo Config;
	Config.UpdateFromIni(TEXT("Svc"));

	EXPECT_EQ(Utf8(Config.OverrideName), "Ovr");
	EXPECT_EQ(Utf8(Config.AppName), "App1");
	ASSERT_TRUE(Config.HttpRetryLimit.IsSet());
	EXPECT_EQ(Config.HttpRetryLimit.GetValue(), 4u);
	ASSERT_TRUE(Config.HttpRetryTimeout.IsSet());
	EXPECT_DOUBLE_EQ(Config.HttpRetryTimeout.GetValue(), 2.5);
	EXPECT_EQ(Config.HttpRetryResponseCodes.Num(), 2);
	EXPECT_TRUE(Config.HttpRetryResponseCodes.Contains(503));
	EXPECT_TRUE(Config.HttpRetryResponseCodes.Contains(429));

	// "Client" and "client" are two entries; the override's "Client" replaced the first in place.
	ASSERT_EQ(Config.ServicePermissions.Num(), 2);
	EXPECT_EQ(Utf8(Config.ServicePermissions[0].Id), "third");
	EXPECT_EQ(Utf8(Config.ServicePermissions[1].Id), "second");
	const FServicePermissionsKovo* ByName = Config.GetServicePermissionsByName(TEXT("CLIENT"));
	ASSERT_NE(ByName, nullptr);
	EXPECT_EQ(Utf8(ByName->Id), "third");
	const FServicePermissionsKovo* ById = Config.GetServicePermissionsById(TEXT("SECOND"));
	ASSERT_NE(ById, nullptr);
	EXPECT_EQ(Utf8(ById->Name), "client");
	EXPECT_EQ(Config.GetServicePermissionsById(TEXT("nokey")), nullptr);

	// A section without permission lines leaves the list alone.
	Ini.Add(TEXT("[Other]\nAppName=App2\n"));
	Config.UpdateFromIni(TEXT("Other"));
	EXPECT_EQ(Config.ServicePermissions.Num(), 2);
}

TEST_F(FServiceConfigTest, OverrideNameComesFromTheDelegateElseTheFirstSwitchFound)
{
	FServiceConfigKovo Config;
	{
		FScopedCommandLine Switches(TEXT("-KOVOCONFIG=FromConfig -DRAVIKAPP=FromApp"));
		Config.UpdateFromIni(TEXT("Nothing"));
		EXPECT_EQ(Utf8(Config.OverrideName), "FromApp");
	}
	{
		FScopedCommandLine Switches(TEXT("-DRAVIKENV=FromEnv"));
		FServiceConfigKovo Fresh;
		Fresh.UpdateFromIni(TEXT("Nothing"));
		EXPECT_EQ(Utf8(Fresh.OverrideName), "FromEnv");
		// An absent switch keeps what an earlier read found.
		FScopedCommandLine NoSwitch(TEXT(""));
		Fresh.UpdateFromIni(TEXT("Nothing"));
		EXPECT_EQ(Utf8(Fresh.OverrideName), "FromEnv");
	}
	{
		FScopedCommandLine Switches(TEXT("-DRAVIKAPP=FromApp"));
		FServiceConfigKovo::GetKovoConfigOverrideDelegate().BindLambda([] { return FString(TEXT("FromDelegate")); });
		Config.UpdateFromIni(TEXT("Nothing"));
		EXPECT_EQ(Utf8(Config.OverrideName), "FromDelegate");
	}
}

namespace
{
// The seven sources in the order a service reads them; a source names its layer in AppName.
const TCHAR* const LayerSections[] = {
	TEXT("OnlineSubsystemKovo.BaseServiceKovo"),
	TEXT("OnlineSubsystemKovo.BaseServiceKovo Ovr"),
	TEXT("OnlineSubsystemKovo.GameServiceKovo"),
	TEXT("OnlineSubsystemKovo.GameServiceKovo Ovr"),
	TEXT("OnlineSubsystemKovo.OnlineLayerKovo"),
	TEXT("OnlineSubsystemKovo.OnlineLayerKovo Ovr"),
};
} // namespace

TEST_F(FServiceConfigTest, EachLaterSourceOverridesTheEarlierOnes)
{
	FScopedCommandLine Override(TEXT("-DRAVIKAPP=Ovr"));
	FString SeenSection;
	FString SeenOverride;
	FName SeenInstance;
	FServiceConfigKovo::GetKovoConfigurationDelegate().BindLambda(
		[&](const FString& Section, const FString& OverrideName, const FName& Instance, FServiceConfigKovo& Config) {
			SeenSection = Section;
			SeenOverride = OverrideName;
			SeenInstance = Instance;
			Config.AppName = TEXT("Delegate");
			Config.GameName = TEXT("DelegateGame");
		});

	// Layer N: the delegate and the first N sections set AppName; the last one present wins.
	for (int32 Layers = 0; Layers <= static_cast<int32>(std::size(LayerSections)); ++Layers)
	{
		FString Text;
		for (int32 Index = 0; Index < Layers; ++Index)
		{
			Text += FString::Printf(TEXT("[%s]\nAppName=Layer%d\n"), LayerSections[Index], Index);
		}
		Ini.Set(Text);

		TCountingService<FGameServiceKovo> Service(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineLayerKovo"));
		Service.Init();
		const FString Expected = Layers == 0 ? FString(TEXT("Delegate")) : FString::Printf(TEXT("Layer%d"), Layers - 1);
		EXPECT_EQ(Utf8(Service.GetAppName()), Utf8(Expected)) << "layers: " << Layers;
		// Keys no section sets keep the delegate's value.
		EXPECT_EQ(Utf8(Service.GetKovoConfiguration().GameName), "DelegateGame");
	}
	EXPECT_EQ(Utf8(SeenSection), "OnlineSubsystemKovo.OnlineLayerKovo");
	EXPECT_EQ(Utf8(SeenOverride), "Ovr");
	EXPECT_EQ(Utf8(SeenInstance.ToString()), "ConfigTest");
}

TEST_F(FServiceConfigTest, EachFamilyReadsOnlyItsOwnSection)
{
	Ini.Set(TEXT("[OnlineSubsystemKovo.AccountServiceKovo]\nServiceName=account\n")
		TEXT("[OnlineSubsystemKovo.GameServiceKovo]\nServiceName=game\n")
		TEXT("[OnlineSubsystemKovo.CommerceServiceKovo]\nServiceName=commerce\n"));

	FBaseServiceKovo Plain(&Subsystem, TEXT("OnlineSubsystemKovo.OnlinePlainKovo"));
	FAccountServiceKovo Account(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineAccountLikeKovo"));
	FGameServiceKovo Game(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineGameLikeKovo"));
	FCommerceServiceKovo Commerce(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineCommerceLikeKovo"));
	for (FBaseServiceKovo* Service : TArray<FBaseServiceKovo*>{&Plain, &Account, &Game, &Commerce})
	{
		Service->Init();
	}
	EXPECT_EQ(Utf8(Plain.GetKovoConfiguration().ServiceName), "");
	EXPECT_EQ(Utf8(Account.GetKovoConfiguration().ServiceName), "account");
	EXPECT_EQ(Utf8(Game.GetKovoConfiguration().ServiceName), "game");
	EXPECT_EQ(Utf8(Commerce.GetKovoConfiguration().ServiceName), "commerce");
}

TEST_F(FServiceConfigTest, AChangedConfigurationRestartsTheServiceAndAnUnchangedOneDoesNot)
{
	Ini.Set(TEXT("[OnlineSubsystemKovo.OnlineRestartKovo]\nDomain=one.example.test\n")
		TEXT("ServicePermissions=(Name=Client,Id=abc,Key=k)\n"));
	TCountingService<FGameServiceKovo> Service(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineRestartKovo"));
	Service.Init();
	ASSERT_EQ(Service.InitCount, 1);

	// Unchanged, or changed only in what equality ignores: re-read in place, no restart.
	Service.UpdateServiceConfig(false);
	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineRestartKovo]\nHttpRetryLimit=7\n"));
	Service.UpdateServiceConfig(false);
	EXPECT_EQ(Service.InitCount, 1);
	EXPECT_EQ(Service.ShutdownCount, 0);
	EXPECT_EQ(Service.GetKovoConfiguration().HttpRetryLimit.GetValue(), 7u);

	// A new domain restarts it once.
	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineRestartKovo]\nDomain=two.example.test\n"));
	Service.UpdateServiceConfig(false);
	EXPECT_EQ(Service.ShutdownCount, 1);
	EXPECT_EQ(Service.InitCount, 2);
	EXPECT_EQ(Utf8(Service.GetBaseUrl()), "http://two.example.test");

	// Permissions are rebuilt from the sources, so a line taken out is gone; that is a change too.
	Ini.Set(TEXT("[OnlineSubsystemKovo.OnlineRestartKovo]\nDomain=two.example.test\n"));
	Service.UpdateServiceConfig(false);
	EXPECT_EQ(Service.GetKovoConfiguration().ServicePermissions.Num(), 0);
	EXPECT_EQ(Service.InitCount, 3);
}

TEST_F(FServiceConfigTest, TheSubsystemReconfiguresEveryServiceInItsList)
{
	Ini.Set(TEXT("[OnlineSubsystemKovo.OnlineListedKovo]\nDomain=one.example.test\n"));
	TSharedPtr<TCountingService<FGameServiceKovo>, ESPMode::ThreadSafe> Service =
		MakeShared<TCountingService<FGameServiceKovo>>(&Subsystem, TEXT("OnlineSubsystemKovo.OnlineListedKovo"));
	Service->Init();
	FOnlineSubsystemKovoTestAccess::Services(Subsystem).Add(nullptr);
	FOnlineSubsystemKovoTestAccess::Services(Subsystem).Add(Service);

	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineListedKovo]\nDomain=two.example.test\n"));
	Subsystem.UpdateServiceConfig();
	EXPECT_EQ(Service->ShutdownCount, 1);
	EXPECT_EQ(Utf8(Service->GetKovoConfiguration().Domain), "two.example.test");
	FOnlineSubsystemKovoTestAccess::Services(Subsystem).Empty();
}
