// Running the engine loop from a test on the game thread.
#pragma once

#include <functional>

#include "CoreMinimal.h"

namespace KovoTesting
{
// Real seconds a pump waits for its condition before it gives up: only a net against a hang,
// generous because a loaded machine or a sanitizer build runs many times slower.
inline constexpr double DefaultPumpTimeoutSeconds = 60.0;
// Manual-clock seconds each pumped frame adds while the manual clock is on.
inline constexpr double DefaultManualStepSeconds = 0.01;

// The process's engine loop; the test main initialises it on the main thread.
FEngineLoop& GetEngineLoop();
// Makes the calling thread the game thread (idempotent).
void InitEngineLoop();

// One frame: under the manual clock it first moves the clock by ManualStepSeconds.
void PumpFrame(double ManualStepSeconds = DefaultManualStepSeconds);
void PumpFrames(int32 Count, double ManualStepSeconds = DefaultManualStepSeconds);

// Pumps frames until Condition holds (checked before each frame) or TimeoutSeconds of real
// time have passed; true when the condition held. Frames are paced by a short wait so that
// the manual clock does not race far ahead of real transfers.
bool PumpUntil(const std::function<bool()>& Condition, double TimeoutSeconds = DefaultPumpTimeoutSeconds,
	double ManualStepSeconds = DefaultManualStepSeconds);
} // namespace KovoTesting
