// High-resolution time of the process clock (see Misc/Clock.h).
#pragma once

#include "CoreTypes.h"

struct CORE_API FPlatformTime
{
	// Seconds on the process clock: monotonic under the system clock; under a manual clock it
	// moves only when the test moves it.
	static double Seconds();
	// The same clock in cycles of GetSecondsPerCycle() each.
	static uint32 Cycles();
	static uint64 Cycles64();
	static double GetSecondsPerCycle() { return 1.0e-7; }
	static double GetSecondsPerCycle64() { return 1.0e-7; }
	static float ToMilliseconds(uint32 CycleDiff) { return static_cast<float>(CycleDiff * 1.0e-4); }
	static float ToSeconds(uint32 CycleDiff) { return static_cast<float>(CycleDiff * 1.0e-7); }
	static double ToMilliseconds64(uint64 CycleDiff) { return static_cast<double>(CycleDiff) * 1.0e-4; }
	static double ToSeconds64(uint64 CycleDiff) { return static_cast<double>(CycleDiff) * 1.0e-7; }
};
