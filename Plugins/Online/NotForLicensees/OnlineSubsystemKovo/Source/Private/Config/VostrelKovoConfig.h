// The game's backend configuration: from one override name ("VostrelDevLatest") it picks the
// game's backend and environment and fills every service's configuration and the XMPP server.
//
// The hosts and the OAuth client credentials belong to the deployment: they are read from
// section [VostrelKovoConfig] of the engine ini, never built in.
#pragma once

#include "CoreMinimal.h"
#include "ServiceConfigKovo.h"

struct FXmppServer;

struct FVostrelKovoConfig
{
	/** The ini section that holds the deployment's hosts and client credentials. */
	static const TCHAR* const SettingsSection;

	/** Body of the service configuration delegate. */
	static void ConfigureGameService(const FString& ServiceSection, const FString& OverrideName, const FName& InstanceName, FServiceConfigKovo& OutConfig);
	/** Body of the XMPP configuration delegate. */
	static void ConfigureGameXmpp(const FString& OverrideName, FXmppServer& OutServer);
	/** The environment table: the override name (the default one when empty) to backend and environment. */
	static void SelectGameEnvironment(const FString& OverrideName, FString& OutGameBackend, FString& OutBackendEnvironment);

	static bool IsAccountServiceSection(const FString& ServiceSection);
	static bool IsFriendsServiceSection(const FString& ServiceSection);
	static bool IsPersonaServiceSection(const FString& ServiceSection);
	static bool IsImageServiceSection(const FString& ServiceSection);

	/** Binds both delegates when the engine runs this game; otherwise leaves them alone. Runs at module load. */
	static void BindDelegates();
};
