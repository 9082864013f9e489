// The core ticker: delegates called from the game thread's frame, optionally after a delay.
#pragma once

#include "CoreTypes.h"
#include "Delegates/Delegate.h"
#include "Templates/Function.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Returns true to be called again, false to be removed.
DECLARE_DELEGATE_RetVal_OneParam(bool, FTickerDelegate, float);

// Delays are measured on the process clock (FPlatformTime::Seconds). A delegate added while
// the ticker ticks runs on the next Tick at the earliest, and never inside AddTicker. Adding
// and removing is safe from any thread; Tick runs on the game thread.
class CORE_API FTicker
{
public:
	static FTicker& GetCoreTicker();

	FTicker();
	~FTicker();
	FTicker(const FTicker&) = delete;
	FTicker& operator=(const FTicker&) = delete;

	// Calls Delegate on each Tick once Delay seconds have passed, then every Delay seconds
	// (every Tick when Delay is 0) until it returns false or is removed.
	FDelegateHandle AddTicker(const FTickerDelegate& Delegate, float Delay = 0.0f);
	FDelegateHandle AddTicker(const TCHAR* Name, float Delay, TFunction<bool(float)> Function);
	// Removes the entry; when called from inside a ticker delegate the entry is not called again.
	void RemoveTicker(FDelegateHandle Handle);
	// Passes DeltaTime to each due delegate.
	void Tick(float DeltaTime);
	// The number of entries that are neither removed nor finished.
	int32 GetNumTickers() const;

private:
	struct FElement;
	mutable std::mutex Mutex;
	std::vector<std::shared_ptr<FElement>> Elements;
	// The entries of the pass under way, kept between passes so that a pass allocates nothing;
	// a pass that finds it taken (a nested or concurrent one) uses a list of its own. While no
	// entry was added, removed or finished since, the next pass walks it as it is: taking the
	// entries again would take the lock and touch every entry's reference count each frame.
	std::vector<std::shared_ptr<FElement>> PassElements;
	std::atomic<bool> bPassElementsTaken{false};
	// Moves (with the lock held) whenever Elements changes.
	std::atomic<uint64> Version{0};
	// The Version that PassElements was taken at; only the holder of bPassElementsTaken touches it.
	uint64 PassVersion = StalePass;
	static constexpr uint64 StalePass = ~uint64(0);
};

// An object ticked by the core ticker while it exists.
class CORE_API FTickerObjectBase
{
public:
	explicit FTickerObjectBase(float InTickFrequency = 0.0f, FTicker& InTicker = FTicker::GetCoreTicker());
	virtual ~FTickerObjectBase();
	FTickerObjectBase(const FTickerObjectBase&) = delete;
	FTickerObjectBase& operator=(const FTickerObjectBase&) = delete;

	// Return false to stop being ticked.
	virtual bool Tick(float DeltaTime) = 0;

private:
	FTicker& Ticker;
	FDelegateHandle TickHandle;
};
