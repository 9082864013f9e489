/*
 * Drives one process-wide engine loop for tests: it is initialised once, then ticked frame by
 * frame, with a manual clock moved forward before each tick so that the frame runs at the new
 * time.
 */
#include "EnginePump.h"

#include <chrono>
#include <thread>

namespace KovoTesting
{
namespace
{
// Pacing between frames; not a wait for any timer.
constexpr auto FramePacing = std::chrono::microseconds(500);
}

FEngineLoop& GetEngineLoop()
{
	static FEngineLoop Loop;
	return Loop;
}

void InitEngineLoop()
{
	static bool bInitialized = false;
	if (!bInitialized)
	{
		GetEngineLoop().Init();
		bInitialized = true;
	}
}

void PumpFrame(double ManualStepSeconds)
{
	if (FClock::IsManual() && ManualStepSeconds > 0.0)
	{
		FClock::Advance(ManualStepSeconds);
	}
	GetEngineLoop().Tick();
}

void PumpFrames(int32 Count, double ManualStepSeconds)
{
	for (int32 Index = 0; Index < Count; ++Index)
	{
		PumpFrame(ManualStepSeconds);
	}
}

// The condition is checked before the deadline, so one that already holds succeeds even with a
// zero timeout. The deadline follows real time, not the manual clock.
bool PumpUntil(const std::function<bool()>& Condition, double TimeoutSeconds, double ManualStepSeconds)
{
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(TimeoutSeconds);
	while (!Condition())
	{
		if (std::chrono::steady_clock::now() >= Deadline)
		{
			return false;
		}
		PumpFrame(ManualStepSeconds);
		std::this_thread::sleep_for(FramePacing);
	}
	return true;
}
} // namespace KovoTesting
