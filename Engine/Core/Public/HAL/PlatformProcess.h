// Process and thread facilities of the platform: ids, sleeping, events, affinity.
#pragma once

#include "CoreTypes.h"

#include <atomic>

enum EThreadPriority
{
	TPri_Normal,
	TPri_AboveNormal,
	TPri_BelowNormal,
	TPri_Highest,
	TPri_Lowest,
	TPri_SlightlyBelowNormal,
	TPri_TimeCritical,
};

struct CORE_API FPlatformAffinity
{
	static constexpr uint64 GetNoAffinityMask() { return ~static_cast<uint64>(0); }
};

struct CORE_API FPlatformTLS
{
	// The kernel's id of the calling thread (unique among the live threads of the process).
	static uint32 GetCurrentThreadId();
};

// A waitable event. Auto-reset events release one waiter per Trigger; manual-reset events
// stay signalled until Reset.
class CORE_API FEvent
{
public:
	virtual ~FEvent() = default;
	virtual bool Create(bool bIsManualReset = false) = 0;
	virtual bool IsManualReset() = 0;
	virtual void Trigger() = 0;
	virtual void Reset() = 0;
	// Waits up to WaitTime milliseconds (MAX_uint32: forever); true when the event was triggered.
	virtual bool Wait(uint32 WaitTime, const bool bIgnoreThreadIdleStats = false) = 0;
	bool Wait() { return Wait(MAX_uint32); }
};

struct CORE_API FPlatformProcess
{
	static bool SupportsMultithreading() { return true; }
	static void Sleep(float Seconds);
	static void SleepNoStats(float Seconds) { Sleep(Seconds); }
	static uint32 GetCurrentProcessId();
	// Folder of the running executable, ending in "/".
	static const TCHAR* BaseDir();
	static const TCHAR* ExecutablePath();

	static FEvent* GetSynchEventFromPool(bool bIsManualReset = false);
	static void ReturnSynchEventToPool(FEvent* Event);
	static FEvent* CreateSynchEvent(bool bIsManualReset = false) { return GetSynchEventFromPool(bIsManualReset); }
};

// The game thread: set by the engine loop's Init. Until then no thread is the game thread.
extern CORE_API std::atomic<uint32> GGameThreadId;
extern CORE_API std::atomic<bool> GIsGameThreadIdInitialized;

CORE_API bool IsInGameThread();
// Makes the calling thread the game thread.
CORE_API void SetGameThreadToCurrent();
