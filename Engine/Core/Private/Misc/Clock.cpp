/*
 * Supplies UTC time and running seconds from either the system clocks or a manual clock that moves
 * only when told to. Switching in either direction keeps the seconds continuous, while UTC jumps
 * to the new source. FPlatformTime derives its seconds and cycle counts from the same reading, so
 * it follows the manual clock too.
 */
#include "Misc/Clock.h"

#include "HAL/PlatformTime.h"
#include "Logging/Log.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace
{
	// Ticks between 0001-01-01 and 1970-01-01.
	constexpr int64 UnixEpochTicks = 621355968000000000;

	// Written with the mutex held. On the system clock, readings take no lock (every service
	// reads the clock several times a frame, and other threads read it too): they look at the two
	// atomics only, which a switch of clocks publishes in order.
	struct FClockState
	{
		std::mutex Mutex;
		std::atomic<bool> bManual{false};
		int64 ManualUtcTicks = 0;
		double ManualSeconds = 0.0;
		// Added to the steady clock so that Seconds() goes on from the manual reading.
		std::atomic<double> SystemSecondsOffset{0.0};
	};

	FClockState& State()
	{
		static FClockState* Instance = new FClockState();
		return *Instance;
	}

	double SteadySeconds()
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
	}

	int64 SystemUtcTicks()
	{
		const auto SinceEpoch = std::chrono::system_clock::now().time_since_epoch();
		return UnixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(SinceEpoch).count() / 100;
	}

	// The caller holds the mutex, which is why relaxed loads are enough.
	double SecondsLocked(const FClockState& S)
	{
		return S.bManual.load(std::memory_order_relaxed) ? S.ManualSeconds : SteadySeconds() + S.SystemSecondsOffset.load(std::memory_order_relaxed);
	}
}

void FClock::UseManualClock(const FDateTime& Start)
{
	FClockState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	// Must be read before bManual is set, or SecondsLocked would return the old ManualSeconds
	// instead of the running value.
	S.ManualSeconds = SecondsLocked(S);
	S.ManualUtcTicks = Start.GetTicks();
	S.bManual.store(true, std::memory_order_release);
}

void FClock::UseSystemClock()
{
	FClockState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	if (S.bManual.load(std::memory_order_relaxed))
	{
		// If the manual clock stands at 120 and the steady clock at 100, the offset is 20 and the
		// next reading is 120. The offset is stored before the release store of bManual, so a
		// reader that sees false also sees the offset.
		S.SystemSecondsOffset.store(S.ManualSeconds - SteadySeconds(), std::memory_order_relaxed);
		S.bManual.store(false, std::memory_order_release);
	}
}

bool FClock::IsManual()
{
	return State().bManual.load(std::memory_order_acquire);
}

void FClock::Advance(double Seconds)
{
	FClockState& S = State();
	{
		// This scope ends before the warning below, so logging happens without the mutex.
		std::lock_guard<std::mutex> Lock(S.Mutex);
		if (S.bManual.load(std::memory_order_relaxed))
		{
			S.ManualSeconds += Seconds;
			S.ManualUtcTicks += static_cast<int64>(Seconds * ETimespan::TicksPerSecond);
			return;
		}
	}
	LOG_LINE(LogCore, Warning, TEXT("FClock::Advance ignored: the system clock is in use"));
}

void FClock::SetUtcNow(const FDateTime& NewNow)
{
	FClockState& S = State();
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		if (S.bManual.load(std::memory_order_relaxed))
		{
			// Seconds move by the same distance as UTC, at 1e-7 seconds a tick. An earlier NewNow
			// therefore moves them backwards.
			S.ManualSeconds += static_cast<double>(NewNow.GetTicks() - S.ManualUtcTicks) * 1e-7;
			S.ManualUtcTicks = NewNow.GetTicks();
			return;
		}
	}
	LOG_LINE(LogCore, Warning, TEXT("FClock::SetUtcNow ignored: the system clock is in use"));
}

FDateTime FClock::GetUtcNow()
{
	FClockState& S = State();
	if (!S.bManual.load(std::memory_order_acquire))
	{
		return FDateTime(SystemUtcTicks());
	}
	std::lock_guard<std::mutex> Lock(S.Mutex);
	// The clock may have been switched between the first test and taking the lock, so the mode is
	// read again.
	return FDateTime(S.bManual.load(std::memory_order_relaxed) ? S.ManualUtcTicks : SystemUtcTicks());
}

double FClock::GetSeconds()
{
	FClockState& S = State();
	if (!S.bManual.load(std::memory_order_acquire))
	{
		return SteadySeconds() + S.SystemSecondsOffset.load(std::memory_order_relaxed);
	}
	std::lock_guard<std::mutex> Lock(S.Mutex);
	return SecondsLocked(S);
}

double FPlatformTime::Seconds()
{
	return FClock::GetSeconds();
}

uint64 FPlatformTime::Cycles64()
{
	return static_cast<uint64>(FClock::GetSeconds() * 1e7);
}

uint32 FPlatformTime::Cycles()
{
	// Keeps the low 32 bits, which wrap about every 429 seconds at 1e7 cycles a second.
	return static_cast<uint32>(Cycles64());
}
