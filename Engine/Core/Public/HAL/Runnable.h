// Runnable objects and the threads that run them.
#pragma once

#include "CoreTypes.h"
#include "HAL/CriticalSection.h"
#include "HAL/PlatformProcess.h"
#include "Strings/String.h"

class FSingleThreadRunnable
{
public:
	virtual ~FSingleThreadRunnable() = default;
	virtual void Tick() = 0;
};

class CORE_API FRunnable
{
public:
	virtual ~FRunnable() = default;
	// Runs on the new thread before Run; false ends the thread without Run or Exit.
	virtual bool Init() { return true; }
	virtual uint32 Run() = 0;
	// Asks Run to return early; called from another thread.
	virtual void Stop() {}
	// Runs on the thread after Run.
	virtual void Exit() {}
	// The interface to tick the work on the calling thread where threads are not available.
	virtual FSingleThreadRunnable* GetSingleThreadInterface() { return nullptr; }
};

class CORE_API FRunnableThread
{
public:
	// Starts a thread running Runnable: Init, then Run, then Exit. Returns after Init has
	// finished on the new thread; nullptr when the thread cannot be started or Init returns
	// false. StackSize 0 takes the platform default; the name is cut to 15 characters for
	// the kernel.
	static FRunnableThread* Create(FRunnable* InRunnable, const TCHAR* ThreadName, uint32 InStackSize = 0,
		EThreadPriority InThreadPri = TPri_Normal, uint64 InThreadAffinityMask = FPlatformAffinity::GetNoAffinityMask());

	// Calls the runnable's Stop and waits for the thread to end.
	virtual ~FRunnableThread() = default;

	// With bShouldWait the runnable is stopped and the thread joined; otherwise only Stop is
	// called. Always true.
	virtual bool Kill(bool bShouldWait = true) = 0;
	// Waits until the thread has ended (without asking it to stop).
	virtual void WaitForCompletion() = 0;
	virtual void SetThreadPriority(EThreadPriority NewPriority) = 0;

	uint32 GetThreadID() const { return ThreadID; }
	const FString& GetThreadName() const { return ThreadName; }
	EThreadPriority GetThreadPriority() const { return ThreadPriority; }

protected:
	FRunnableThread() = default;

	FString ThreadName;
	FRunnable* Runnable = nullptr;
	uint32 ThreadID = 0;
	EThreadPriority ThreadPriority = TPri_Normal;
};

#include "Async/AsyncWork.h"
