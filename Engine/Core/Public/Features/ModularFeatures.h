// Registry of named feature implementations that modules offer one another.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Delegates/Delegate.h"
#include "Strings/Name.h"

#include <mutex>
#include <utility>
#include <vector>

class IModularFeature
{
public:
	virtual ~IModularFeature() = default;
};

DECLARE_MULTICAST_DELEGATE_TwoParams(FOnModularFeatureRegistered, const FName&, IModularFeature*);
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnModularFeatureUnregistered, const FName&, IModularFeature*);

// Thread-safe; the events fire on the thread that registers or unregisters, after the
// registry has changed and outside its lock.
class CORE_API IModularFeatures
{
public:
	static IModularFeatures& Get();

	void RegisterModularFeature(const FName Type, IModularFeature* ModularFeature);
	void UnregisterModularFeature(const FName Type, IModularFeature* ModularFeature);
	int32 GetModularFeatureImplementationCount(const FName Type);
	// The Index-th implementation in registration order, or nullptr.
	IModularFeature* GetModularFeatureImplementation(const FName Type, const int32 Index);
	bool IsModularFeatureAvailable(const FName Type) { return GetModularFeatureImplementationCount(Type) > 0; }

	// The first implementation; there must be one (check IsModularFeatureAvailable first).
	template <typename TModularFeature>
	TModularFeature& GetModularFeature(const FName Type)
	{
		IModularFeature* Feature = GetModularFeatureImplementation(Type, 0);
		CORE_ASSERT(Feature != nullptr);
		return *static_cast<TModularFeature*>(Feature);
	}

	template <typename TModularFeature>
	TArray<TModularFeature*> GetModularFeatureImplementations(const FName Type)
	{
		TArray<TModularFeature*> Result;
		for (IModularFeature* Feature : Snapshot(Type))
		{
			Result.Add(static_cast<TModularFeature*>(Feature));
		}
		return Result;
	}

	FOnModularFeatureRegistered& OnModularFeatureRegistered() { return RegisteredEvent; }
	FOnModularFeatureUnregistered& OnModularFeatureUnregistered() { return UnregisteredEvent; }

private:
	std::vector<IModularFeature*> Snapshot(const FName& Type);

	std::recursive_mutex Mutex;
	std::vector<std::pair<FName, IModularFeature*>> Features;
	FOnModularFeatureRegistered RegisteredEvent;
	FOnModularFeatureUnregistered UnregisteredEvent;
};
