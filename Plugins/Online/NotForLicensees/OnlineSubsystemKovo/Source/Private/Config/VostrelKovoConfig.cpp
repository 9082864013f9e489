#include "Config/VostrelKovoConfig.h"

#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "XmppConnection.h"

const TCHAR* const FVostrelKovoConfig::SettingsSection = TEXT("VostrelKovoConfig");

namespace
{
	const TCHAR* const GameNameText = TEXT("Vostrel");

	/** One deployment setting; empty when the deployment gives none. */
	FString Setting(const TCHAR* Key)
	{
		FString Value;
		if (GConfig)
		{
			GConfig->GetString(FVostrelKovoConfig::SettingsSection, Key, Value, GEngineIni);
		}
		return Value;
	}

	FString DefaultOverrideName()
	{
		return FBuildFlavour::IsShipping() ? FString(TEXT("VostrelDev")) : FString(TEXT("VostrelDevLatest"));
	}

	struct FEnvironmentRow
	{
		const TCHAR* Name;
		const TCHAR* GameBackend;
		const TCHAR* BackendEnvironment;
	};

	// Matched in this order; the public-facing flag follows from the backend name.
	const FEnvironmentRow EnvironmentTable[] = {
		{TEXT("CI"), TEXT("CI"), TEXT("CI")},
		{TEXT("Localhost"), TEXT("Localhost"), TEXT("GameDev")},
		{TEXT("MainTesting"), TEXT("MainTesting"), TEXT("GameDev")},
		{TEXT("IxMainTesting"), TEXT("MainTesting"), TEXT("GameDev")},
		{TEXT("IxDevTesting"), TEXT("MainTesting"), TEXT("GameDev")},
		{TEXT("IxReleaseTesting"), TEXT("IxReleaseTesting"), TEXT("GameDev")},
		{TEXT("DevLatest"), TEXT("DevLatest"), TEXT("GameDev")},
		{TEXT("DevTesting"), TEXT("DevTesting"), TEXT("GameDev")},
		{TEXT("ReleaseTesting"), TEXT("ReleaseTesting"), TEXT("GameDev")},
		{TEXT("LiveTesting"), TEXT("LiveTesting"), TEXT("GameDev")},
		{TEXT("DevStage"), TEXT("DevStage"), TEXT("Stage")},
		{TEXT("ReleaseStage"), TEXT("ReleaseStage"), TEXT("Stage")},
		{TEXT("LiveStage"), TEXT("LiveStage"), TEXT("Stage")},
		{TEXT("DevPlaytest"), TEXT("DevPlaytest"), TEXT("Prod")},
		{TEXT("PublicTest"), TEXT("PublicTest"), TEXT("Prod")},
		{TEXT("Dev"), TEXT("Dev"), TEXT("Prod")},
		{TEXT("Live"), TEXT("Live"), TEXT("Prod")},
	};

	struct FGameHostRow
	{
		const TCHAR* GameBackend;
		const TCHAR* HostSetting;
	};

	// "Stage" has a host of its own, though no row of the environment table yields that name.
	const FGameHostRow GameHostTable[] = {
		{TEXT("CI"), TEXT("CIGameHost")},
		{TEXT("MainTesting"), TEXT("MainTestingGameHost")},
		{TEXT("IxReleaseTesting"), TEXT("IxReleaseTestingGameHost")},
		{TEXT("DevLatest"), TEXT("DevGameHost")},
		{TEXT("DevTesting"), TEXT("DevGameHost")},
		{TEXT("ReleaseTesting"), TEXT("DevGameHost")},
		{TEXT("LiveTesting"), TEXT("DevGameHost")},
		{TEXT("DevPlaytest"), TEXT("PublicTestGameHost")},
		{TEXT("PublicTest"), TEXT("PublicTestGameHost")},
		{TEXT("Live"), TEXT("ProdGameHost")},
		{TEXT("Dev"), TEXT("ProdGameHost")},
		{TEXT("Stage"), TEXT("StageGameHost")},
	};

	bool GLoggedSelection = false;
}

void FVostrelKovoConfig::SelectGameEnvironment(const FString& OverrideName, FString& OutGameBackend, FString& OutBackendEnvironment)
{
	FString Name = OverrideName.IsEmpty() ? DefaultOverrideName() : OverrideName;
	if (Name.StartsWith(GameNameText, ESearchCase::IgnoreCase))
	{
		Name.RightChopInline(FCString::Strlen(GameNameText));
	}
	OutGameBackend = Name;

	bool bMatched = false;
	for (const FEnvironmentRow& Row : EnvironmentTable)
	{
		if (OutGameBackend.Equals(Row.Name, ESearchCase::IgnoreCase))
		{
			OutGameBackend = Row.GameBackend;
			OutBackendEnvironment = Row.BackendEnvironment;
			bMatched = true;
			break;
		}
	}
	if (!bMatched)
	{
		KOVO_LOG(Error, TEXT("Encountered unknown app name for configuring kovo environment: %s"), *Name);
		OutGameBackend.Empty();
		OutBackendEnvironment.Empty();
	}

	if (!GLoggedSelection)
	{
		GLoggedSelection = true;
		KOVO_LOG(Display, TEXT("KOVO CONFIG: Selected %s backend in %s environment, based on passed override \"%s\""),
			*OutGameBackend, *OutBackendEnvironment, *OverrideName);
	}
}

bool FVostrelKovoConfig::IsAccountServiceSection(const FString& ServiceSection)
{
	return ServiceSection.Equals(TEXT("OnlineSubsystemKovo.OnlineIdentityKovo"), ESearchCase::CaseSensitive) ||
		ServiceSection.Equals(TEXT("OnlineSubsystemKovo.OnlineAccountMappingKovo"), ESearchCase::CaseSensitive) ||
		ServiceSection.Equals(TEXT("OnlineSubsystemKovo.OnlineUsersKovo"), ESearchCase::CaseSensitive);
}

bool FVostrelKovoConfig::IsFriendsServiceSection(const FString& ServiceSection)
{
	return ServiceSection.Equals(TEXT("OnlineSubsystemKovo.OnlineFriendsKovo"), ESearchCase::CaseSensitive);
}

bool FVostrelKovoConfig::IsPersonaServiceSection(const FString& ServiceSection)
{
	return ServiceSection.Equals(TEXT("OnlineSubsystemKovo.OnlinePersonaKovo"), ESearchCase::CaseSensitive);
}

bool FVostrelKovoConfig::IsImageServiceSection(const FString& ServiceSection)
{
	return ServiceSection.Equals(TEXT("OnlineSubsystemKovo.OnlineImageServiceKovo"), ESearchCase::CaseSensitive);
}

void FVostrelKovoConfig::ConfigureGameService(const FString& ServiceSection, const FString& OverrideName, const FName& /*InstanceName*/, FServiceConfigKovo& OutConfig)
{
	SelectGameEnvironment(OverrideName, OutConfig.GameBackend, OutConfig.BackendEnvironment);

	OutConfig.GameName = GameNameText;
	OutConfig.Protocol = TEXT("https");
	OutConfig.AppName = OutConfig.GameName + OutConfig.GameBackend;
	OutConfig.bIsPublicFacing = OutConfig.GameBackend.Equals(TEXT("Dev"), ESearchCase::IgnoreCase) ||
		OutConfig.GameBackend.Equals(TEXT("Live"), ESearchCase::IgnoreCase);

	FString ServerId;
	FString ServerSecret;
	if (GConfig)
	{
		GConfig->GetString(TEXT("OnlineSubsystemKovo"), TEXT("ServerID"), ServerId, GEngineIni);
		GConfig->GetString(TEXT("OnlineSubsystemKovo"), TEXT("ServerSecret"), ServerSecret, GEngineIni);
	}

	FServicePermissionsKovo ClientPermissions(FServicePermissionsKovo::DefaultClient, Setting(TEXT("GameClientId")), FString());
	FServicePermissionsKovo ServerPermissions(FServicePermissionsKovo::DefaultServer, ServerId, FString());

	const FString& Environment = OutConfig.BackendEnvironment;
	if (Environment.Equals(TEXT("GameDev"), ESearchCase::IgnoreCase) || Environment.Equals(TEXT("CI"), ESearchCase::IgnoreCase))
	{
		ClientPermissions.Key = Setting(TEXT("DevClientSecret"));
		ServerPermissions.Key = Setting(TEXT("DevServerSecret"));

		FString ServerLevel;
		if (FParse::Value(FCommandLine::Get(), TEXT("-SLevel="), ServerLevel))
		{
			if (ServerLevel.Equals(TEXT("trusted"), ESearchCase::IgnoreCase))
			{
				ServerPermissions.Id = Setting(TEXT("TrustedServerClientId"));
				ServerPermissions.Key = Setting(TEXT("TrustedServerSecret"));
			}
			else if (ServerLevel.Equals(TEXT("dravik"), ESearchCase::IgnoreCase))
			{
				ServerPermissions.Id = Setting(TEXT("DravikServerClientId"));
				ServerPermissions.Key = Setting(TEXT("DravikServerSecret"));
			}
		}
	}
	else if (Environment.Equals(TEXT("Prod"), ESearchCase::IgnoreCase) || Environment.Equals(TEXT("Stage"), ESearchCase::IgnoreCase))
	{
		ClientPermissions.Key = Setting(TEXT("ProdClientSecret"));
		ServerPermissions.Key = ServerSecret;
	}

	OutConfig.ServicePermissions.Add(ClientPermissions);
	OutConfig.ServicePermissions.Add(ServerPermissions);

	// Only "GameDev" takes the development hosts of these services; "CI", "Stage" and "Prod" take production.
	const bool bDevHosts = Environment.Equals(TEXT("GameDev"), ESearchCase::IgnoreCase);
	if (IsAccountServiceSection(ServiceSection))
	{
		OutConfig.ServiceName = TEXT("account");
		OutConfig.Domain = Setting(bDevHosts ? TEXT("DevAccountHost") : TEXT("ProdAccountHost"));
	}
	else if (IsFriendsServiceSection(ServiceSection))
	{
		OutConfig.ServiceName = TEXT("friends");
		OutConfig.Domain = Setting(bDevHosts ? TEXT("DevFriendsHost") : TEXT("ProdFriendsHost"));
	}
	else if (IsPersonaServiceSection(ServiceSection))
	{
		OutConfig.ServiceName = TEXT("persona");
		OutConfig.Domain = Setting(bDevHosts ? TEXT("DevPersonaHost") : TEXT("ProdPersonaHost"));
	}
	else if (IsImageServiceSection(ServiceSection))
	{
		OutConfig.ServiceName = TEXT("imageservice");
		OutConfig.Protocol = TEXT("https");
		OutConfig.Domain = Setting(bDevHosts ? TEXT("DevImageHost") : TEXT("ProdImageHost"));
	}
	else
	{
		OutConfig.ServiceName = TEXT("qo");
		if (OutConfig.GameBackend.Equals(TEXT("Localhost"), ESearchCase::IgnoreCase))
		{
			OutConfig.Protocol = TEXT("http");
			OutConfig.Domain = TEXT("127.0.0.1:8080");
			return;
		}
		for (const FGameHostRow& Row : GameHostTable)
		{
			if (OutConfig.GameBackend.Equals(Row.GameBackend, ESearchCase::IgnoreCase))
			{
				OutConfig.Domain = Setting(Row.HostSetting);
				return;
			}
		}
		KOVO_LOG(Error, TEXT("Encountered unknown backend name for configuring QO backend URL: %s"), *OutConfig.GameBackend);
	}
}

void FVostrelKovoConfig::ConfigureGameXmpp(const FString& OverrideName, FXmppServer& OutServer)
{
	OutServer.bUseSSL = true;
	FString GameBackend;
	FString BackendEnvironment;
	SelectGameEnvironment(OverrideName, GameBackend, BackendEnvironment);
	const bool bProd = BackendEnvironment.Equals(TEXT("Prod"), ESearchCase::IgnoreCase);
	OutServer.ServerAddr = Setting(bProd ? TEXT("ProdXmppServer") : TEXT("DevXmppServer"));
	OutServer.Domain = Setting(bProd ? TEXT("ProdXmppDomain") : TEXT("DevXmppDomain"));
	OutServer.ServerPort = 5222;
}

void FVostrelKovoConfig::BindDelegates()
{
	if (!FString(GInternalGameName).Equals(GameNameText, ESearchCase::IgnoreCase))
	{
		return;
	}
	FServiceConfigKovo::GetKovoConfigurationDelegate().BindStatic(&FVostrelKovoConfig::ConfigureGameService);
	FOnlineSubsystemKovo::GetXmppConfigurationDelegate().BindStatic(&FVostrelKovoConfig::ConfigureGameXmpp);
}

namespace
{
	// Binds the game's configuration when the module loads.
	struct FVostrelKovoConfigBinding
	{
		FVostrelKovoConfigBinding()
		{
			FVostrelKovoConfig::BindDelegates();
		}
	};
	FVostrelKovoConfigBinding GVostrelKovoConfigBinding;
}
