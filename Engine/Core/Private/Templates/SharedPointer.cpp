#include "Templates/SharedPointer.h"

#include <mutex>
#include <unordered_map>

namespace SharedPointerInternals
{
	// Guarded by the registry's lock: an object's last release marks it gone under the lock
	// before destroying it, so a pin under the lock never touches a destroyed object.
	struct FWatch
	{
		bool bAlive = true;
	};

	namespace
	{
		struct FRegistry
		{
			std::mutex Lock;
			std::unordered_map<const void*, std::weak_ptr<FWatch>> Watches;
		};

		// Never destroyed: objects may be released during static destruction.
		FRegistry& Registry()
		{
			static FRegistry* const Instance = new FRegistry();
			return *Instance;
		}
	}

	std::shared_ptr<FWatch> Watch(const void* Object, std::atomic<uint32>& CountWord)
	{
		FRegistry& R = Registry();
		const std::lock_guard<std::mutex> Guard(R.Lock);
		std::weak_ptr<FWatch>& Entry = R.Watches[Object];
		std::shared_ptr<FWatch> Existing = Entry.lock();
		if (Existing == nullptr)
		{
			Existing = std::make_shared<FWatch>();
			Entry = Existing;
		}
		// The caller holds a reference, so the last release comes after this and sees the flag.
		CountWord.fetch_or(WatchedFlag, std::memory_order_relaxed);
		return Existing;
	}

	bool TryPinWatched(const FWatch& Watched, std::atomic<uint32>& CountWord)
	{
		const std::lock_guard<std::mutex> Guard(Registry().Lock);
		if (!Watched.bAlive)
		{
			return false;
		}
		uint32 Count = CountWord.load(std::memory_order_relaxed);
		while ((Count & ~WatchedFlag) != 0)
		{
			if (CountWord.compare_exchange_weak(Count, Count + 1, std::memory_order_acquire, std::memory_order_relaxed))
			{
				return true;
			}
		}
		return false;
	}

	bool IsWatchedAlive(const FWatch& Watched, const std::atomic<uint32>& CountWord)
	{
		const std::lock_guard<std::mutex> Guard(Registry().Lock);
		return Watched.bAlive && (CountWord.load(std::memory_order_relaxed) & ~WatchedFlag) != 0;
	}

	void ForgetWatched(const void* Object)
	{
		FRegistry& R = Registry();
		const std::lock_guard<std::mutex> Guard(R.Lock);
		const auto Found = R.Watches.find(Object);
		if (Found == R.Watches.end())
		{
			return;
		}
		if (const std::shared_ptr<FWatch> Watched = Found->second.lock())
		{
			Watched->bAlive = false;
		}
		R.Watches.erase(Found);
	}
}
