// The "OnlineSubsystem" module: the registry of platform-service factories and of the
// subsystem instances they made, ticked from the core ticker. Registered with the module
// manager as an engine module; every operation belongs to the game thread.
#pragma once

#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"
#include "OnlineSubsystem.h"

class FOnlineSubsystemModule : public IModuleInterface
{
public:
	// The instance name used when a caller names none.
	static FName GetDefaultInstanceName();

	FOnlineSubsystemModule() = default;
	virtual ~FOnlineSubsystemModule() override;

	// Starts ticking the held subsystems from the core ticker.
	virtual void StartupModule() override;
	// Shuts down and drops every held subsystem and forgets every factory.
	virtual void ShutdownModule() override;
	virtual bool SupportsDynamicReloading() override { return false; }
	virtual bool SupportsAutomaticShutdown() override { return false; }

	// The factory stays the caller's; it must outlive its registration. Registering a name
	// again replaces the factory (instances already made are kept).
	void RegisterPlatformService(const FName FactoryName, IOnlineFactory* Factory);
	// Shuts down and drops the instances of that service, then forgets its factory.
	void UnregisterPlatformService(const FName FactoryName);

	// The held instance of (service, instance); made through the service's factory on the
	// first ask and held from then on. NAME_None as the service asks for the configured
	// default service ([OnlineSubsystem] DefaultPlatformService); NAME_None as the instance is
	// the default instance. Null when the service is not registered or its factory made
	// nothing (the next ask tries again). The module owns the instance; the pointer is valid
	// until the instance is destroyed or its service unregistered.
	IOnlineSubsystem* GetOnlineSubsystem(const FName InSubsystemName = NAME_None, const FName InInstanceName = NAME_None);
	// Shuts down and drops one held instance.
	void DestroyOnlineSubsystem(const FName InSubsystemName, const FName InInstanceName = NAME_None);

	// Ticks every held subsystem, in the order they were made. Called by the core ticker each
	// frame (game thread); always asks to be ticked again.
	bool Tick(float DeltaTime);

private:
	struct FInstanceEntry
	{
		FName SubsystemName;
		FName InstanceName;
		IOnlineSubsystemPtr Subsystem;
	};

	FName ResolveSubsystemName(const FName InSubsystemName) const;
	int32 FindInstance(const FName InSubsystemName, const FName InInstanceName) const;
	// Takes the entries out first, so that a subsystem's Shutdown may ask the module again.
	void ShutdownInstances(TArray<FInstanceEntry>&& Removed);

	TMap<FName, IOnlineFactory*> Factories;
	TArray<FInstanceEntry> Instances;
	FDelegateHandle TickHandle;
};
