#include "Misc/EngineLoop.h"

#include "Containers/Ticker.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"

#include <algorithm>

void FEngineLoop::Init()
{
	SetGameThreadToCurrent();
	LastTime = FPlatformTime::Seconds();
	LastDeltaTime = 0.0;
	bInitialized = true;
}

void FEngineLoop::Tick()
{
	if (!bInitialized)
	{
		Init();
	}
	const double Now = FPlatformTime::Seconds();
	LastDeltaTime = std::max(0.0, Now - LastTime);
	LastTime = Now;
	FTicker::GetCoreTicker().Tick(static_cast<float>(LastDeltaTime));
}
