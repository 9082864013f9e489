// The smallest host of the online plug-ins: settings from an ini, the engine loop, the
// modules loaded by name, the online subsystem asked for, everything shut down again.
//
//   ConsumerHost FILE.ini
#include "CoreMinimal.h"
#include "Misc/EngineLoop.h"
#include "Modules/ModuleManager.h"
#include "OnlineSubsystem.h"

#include <cstdio>

static_assert(__cplusplus >= 202002L, "the package passes C++20 on to its consumers");

int main(int Argc, char** Argv)
{
	if (Argc != 2)
	{
		std::fprintf(stderr, "usage: ConsumerHost FILE.ini\n");
		return 2;
	}
	FCommandLine::SetFromArguments(Argc, Argv);
	if (!GConfig->LoadFile(FString(Argv[1]), GEngineIni))
	{
		std::fprintf(stderr, "ConsumerHost: cannot read %s\n", Argv[1]);
		return 2;
	}
	FEngineLoop Loop;
	Loop.Init();

	for (const TCHAR* Name : {TEXT("HTTP"), TEXT("OnlineSubsystem"), TEXT("XMPP"), TEXT("OnlineSubsystemKovo"), TEXT("VoiceChatPlugin"),
			 TEXT("QoKovoProfile")})
	{
		if (FModuleManager::Get().LoadModule(FName(Name)) == nullptr)
		{
			std::fprintf(stderr, "ConsumerHost: the module %s did not load\n", TCHAR_TO_UTF8(Name));
			return 1;
		}
	}
	IOnlineSubsystem* Online = IOnlineSubsystem::Get(FName(TEXT("KOVO")));
	if (Online == nullptr || !Online->GetIdentityInterface().IsValid())
	{
		std::fprintf(stderr, "ConsumerHost: no KOVO subsystem with an identity service\n");
		return 1;
	}
	Loop.Tick();
	std::printf("ConsumerHost: %s subsystem ready, identity service present\n", TCHAR_TO_UTF8(*Online->GetSubsystemName().ToString()));

	FModuleManager::Get().UnloadModulesAtShutdown();
	return 0;
}
