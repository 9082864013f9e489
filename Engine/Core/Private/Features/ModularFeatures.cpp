/*
 * Keeps a process-wide list of type and implementation pairs that callers can count, index or copy
 * out by type. One mutex guards the list, which holds pointers it never deletes. Registration and
 * removal change the list under the lock and broadcast after releasing it, so other threads can
 * use the list while event handlers run.
 */
#include "Features/ModularFeatures.h"

#include <algorithm>

IModularFeatures& IModularFeatures::Get()
{
	static IModularFeatures* Instance = new IModularFeatures();
	return *Instance;
}

void IModularFeatures::RegisterModularFeature(const FName Type, IModularFeature* ModularFeature)
{
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		// Duplicates are kept: a pair added twice needs two removals.
		Features.emplace_back(Type, ModularFeature);
	}
	RegisteredEvent.Broadcast(Type, ModularFeature);
}

void IModularFeatures::UnregisterModularFeature(const FName Type, IModularFeature* ModularFeature)
{
	bool bRemoved = false;
	{
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		const auto Found = std::find(Features.begin(), Features.end(), std::make_pair(Type, ModularFeature));
		if (Found != Features.end())
		{
			Features.erase(Found);
			bRemoved = true;
		}
	}
	if (bRemoved)
	{
		UnregisteredEvent.Broadcast(Type, ModularFeature);
	}
}

int32 IModularFeatures::GetModularFeatureImplementationCount(const FName Type)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	return static_cast<int32>(std::count_if(Features.begin(), Features.end(), [&Type](const auto& Entry) { return Entry.first == Type; }));
}

IModularFeature* IModularFeatures::GetModularFeatureImplementation(const FName Type, const int32 Index)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	int32 Seen = 0;
	for (const auto& Entry : Features)
	{
		// Seen advances only on a type match, so Index counts within the type, in registration
		// order; a negative or too large Index yields null.
		if (Entry.first == Type && Seen++ == Index)
		{
			return Entry.second;
		}
	}
	return nullptr;
}

std::vector<IModularFeature*> IModularFeatures::Snapshot(const FName& Type)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	std::vector<IModularFeature*> Result;
	for (const auto& Entry : Features)
	{
		if (Entry.first == Type)
		{
			Result.push_back(Entry.second);
		}
	}
	return Result;
}
