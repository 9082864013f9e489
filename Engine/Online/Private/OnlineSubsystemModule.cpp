/*
 * Owns the online subsystem instances and the table of factories that make them. A platform
 * registers its factory by name; GetOnlineSubsystem then creates an instance on first request and
 * hands out the same one afterwards, keyed by service and instance name. The core ticker drives
 * Tick, which passes each frame on to the instances. Whichever way instances are removed, they
 * leave the list first and are shut down after that.
 */
#include "OnlineSubsystemModule.h"

#include "Containers/Ticker.h"
#include "Misc/ConfigCacheIni.h"

IMPLEMENT_ENGINE_MODULE(FOnlineSubsystemModule, OnlineSubsystem)

FName FOnlineSubsystemModule::GetDefaultInstanceName()
{
	static const FName DefaultInstance(TEXT("DefaultInstance"));
	return DefaultInstance;
}

FOnlineSubsystemModule::~FOnlineSubsystemModule()
{
	// The module manager calls ShutdownModule first; this covers a module deleted without it.
	if (TickHandle.IsValid())
	{
		FTicker::GetCoreTicker().RemoveTicker(TickHandle);
		TickHandle.Reset();
	}
}

void FOnlineSubsystemModule::StartupModule()
{
	// CreateRaw keeps a bare pointer to this module, so the ticker must be removed before the
	// module goes away. The zero delay asks for a call on every pass of the core ticker.
	TickHandle = FTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateRaw(this, &FOnlineSubsystemModule::Tick), 0.0f);
}

void FOnlineSubsystemModule::ShutdownModule()
{
	// Ticking stops first, so no tick can reach instances that are being shut down.
	if (TickHandle.IsValid())
	{
		FTicker::GetCoreTicker().RemoveTicker(TickHandle);
		TickHandle.Reset();
	}
	ShutdownInstances(MoveTemp(Instances));
	Instances.Reset();
	Factories.Empty();
}

void FOnlineSubsystemModule::RegisterPlatformService(const FName FactoryName, IOnlineFactory* Factory)
{
	if (FactoryName == NAME_None || Factory == nullptr)
	{
		LOG_LINE(LogOnline, Warning, TEXT("RegisterPlatformService: ignored a registration without a name or a factory"));
		return;
	}
	// Adding under a name already present replaces the earlier factory; instances it made stay in
	// the list.
	Factories.Add(FactoryName, Factory);
}

void FOnlineSubsystemModule::UnregisterPlatformService(const FName FactoryName)
{
	TArray<FInstanceEntry> Removed;
	// The index advances only when nothing was removed, since RemoveAt shifts the next entry into
	// the same place. With services A, A, B and A unregistered, index 0 is removed twice and then
	// moves past B.
	for (int32 Index = 0; Index < Instances.Num();)
	{
		if (Instances[Index].SubsystemName == FactoryName)
		{
			Removed.Add(MoveTemp(Instances[Index]));
			Instances.RemoveAt(Index);
		}
		else
		{
			++Index;
		}
	}
	// Instances go down before their factory is dropped from the table.
	ShutdownInstances(MoveTemp(Removed));
	Factories.Remove(FactoryName);
}

FName FOnlineSubsystemModule::ResolveSubsystemName(const FName InSubsystemName) const
{
	if (InSubsystemName != NAME_None)
	{
		return InSubsystemName;
	}
	FString DefaultService;
	if (GConfig && GConfig->GetString(TEXT("OnlineSubsystem"), TEXT("DefaultPlatformService"), DefaultService, GEngineIni))
	{
		return FName(*DefaultService);
	}
	return NAME_None;
}

int32 FOnlineSubsystemModule::FindInstance(const FName InSubsystemName, const FName InInstanceName) const
{
	for (int32 Index = 0; Index < Instances.Num(); ++Index)
	{
		if (Instances[Index].SubsystemName == InSubsystemName && Instances[Index].InstanceName == InInstanceName)
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

IOnlineSubsystem* FOnlineSubsystemModule::GetOnlineSubsystem(const FName InSubsystemName, const FName InInstanceName)
{
	const FName ServiceName = ResolveSubsystemName(InSubsystemName);
	if (ServiceName == NAME_None)
	{
		return nullptr;
	}
	const FName InstanceName = InInstanceName == NAME_None ? GetDefaultInstanceName() : InInstanceName;

	const int32 Existing = FindInstance(ServiceName, InstanceName);
	if (Existing != INDEX_NONE)
	{
		// The caller gets a plain pointer while the list keeps the shared reference, so the
		// pointer must not be used after the instance is destroyed.
		return Instances[Existing].Subsystem.Get();
	}

	IOnlineFactory** Factory = Factories.Find(ServiceName);
	if (Factory == nullptr)
	{
		return nullptr;
	}
	IOnlineSubsystemPtr Created = (*Factory)->CreateSubsystem(InstanceName);
	if (!Created.IsValid())
	{
		LOG_LINE(LogOnline, Log, TEXT("Unable to create OnlineSubsystem instance %s:%s"), *ServiceName.ToString(), *InstanceName.ToString());
		return nullptr;
	}

	FInstanceEntry& Entry = Instances.AddDefaulted_GetRef();
	Entry.SubsystemName = ServiceName;
	Entry.InstanceName = InstanceName;
	Entry.Subsystem = Created;
	return Created.Get();
}

void FOnlineSubsystemModule::DestroyOnlineSubsystem(const FName InSubsystemName, const FName InInstanceName)
{
	// Names resolve as in GetOnlineSubsystem, so passing NAME_None for both destroys the default
	// instance of the default service.
	const FName ServiceName = ResolveSubsystemName(InSubsystemName);
	const FName InstanceName = InInstanceName == NAME_None ? GetDefaultInstanceName() : InInstanceName;
	const int32 Index = FindInstance(ServiceName, InstanceName);
	if (Index == INDEX_NONE)
	{
		return;
	}
	TArray<FInstanceEntry> Removed;
	Removed.Add(MoveTemp(Instances[Index]));
	Instances.RemoveAt(Index);
	ShutdownInstances(MoveTemp(Removed));
}

void FOnlineSubsystemModule::ShutdownInstances(TArray<FInstanceEntry>&& Removed)
{
	// Taking the entries into a local array empties the caller's list before any Shutdown runs, so
	// code called from there cannot find a half-closed instance.
	TArray<FInstanceEntry> ToShutdown = MoveTemp(Removed);
	for (FInstanceEntry& Entry : ToShutdown)
	{
		if (Entry.Subsystem.IsValid())
		{
			Entry.Subsystem->Shutdown();
			Entry.Subsystem.Reset();
		}
	}
}

bool FOnlineSubsystemModule::Tick(float DeltaTime)
{
	// A copy, so that a subsystem's tick may create or destroy instances.
	TArray<IOnlineSubsystemPtr> ToTick;
	ToTick.Reserve(Instances.Num());
	for (const FInstanceEntry& Entry : Instances)
	{
		// The shared pointers keep an instance alive through this pass, even when another one's
		// tick destroys it.
		ToTick.Add(Entry.Subsystem);
	}
	for (const IOnlineSubsystemPtr& Subsystem : ToTick)
	{
		Subsystem->Tick(DeltaTime);
	}
	// Returning true keeps the ticker registered.
	return true;
}
