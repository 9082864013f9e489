// The frame loop that hosts and tests pump: each Tick ticks the core ticker with the time
// since the previous Tick on the process clock.
#pragma once

#include "CoreTypes.h"

class CORE_API FEngineLoop
{
public:
	// Makes the calling thread the game thread and starts the frame clock.
	void Init();
	// Ticks the core ticker; DeltaTime is never negative (a clock stepped back gives 0).
	void Tick();
	// The DeltaTime of the last Tick, in seconds.
	double GetDeltaTime() const { return LastDeltaTime; }

private:
	double LastTime = 0.0;
	double LastDeltaTime = 0.0;
	bool bInitialized = false;
};
