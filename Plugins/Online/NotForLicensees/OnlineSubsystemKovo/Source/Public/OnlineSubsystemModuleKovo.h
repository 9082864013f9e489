// The plug-in's module: registers the subsystem factory with the "OnlineSubsystem" module under
// the platform-service name "KOVO".
#pragma once

#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"

class FOnlineFactoryKovo;

class FOnlineSubsystemModuleKovo : public IModuleInterface
{
public:
	FOnlineSubsystemModuleKovo() = default;
	/** The factory is deleted by ShutdownModule, not here. */
	virtual ~FOnlineSubsystemModuleKovo() override = default;

	virtual void StartupModule() override;
	virtual void PreUnloadCallback() override {}
	virtual void PostLoadCallback() override {}
	virtual void ShutdownModule() override;
	virtual bool SupportsDynamicReloading() override { return false; }
	virtual bool SupportsAutomaticShutdown() override { return false; }
	virtual bool IsGameModule() const override { return false; }

private:
	FOnlineFactoryKovo* KovoFactory = nullptr;
};
