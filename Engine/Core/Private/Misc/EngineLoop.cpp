#include "Misc/EngineLoop.h"

#include "Containers/Ticker.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"

#include <algorithm>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
	// The C library hands blocks of over 128 KiB back to the system when they are freed, and
	// gives back the top of the heap past 128 KiB free: each megabyte answer then faults its
	// buffers in afresh, page by page, inside a frame. Like a game's own allocator, the loop
	// keeps freed memory for reuse instead (up to a bound).
	void KeepFreedMemory()
	{
#if defined(__GLIBC__)
		static std::once_flag Once;
		std::call_once(Once, []
		{
			mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
			mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
		});
#endif
	}
}

void FEngineLoop::Init()
{
	KeepFreedMemory();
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
