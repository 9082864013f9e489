// A pool of worker threads that runs queued work in order of arrival.
#pragma once

#include "CoreTypes.h"
#include "HAL/PlatformProcess.h"

class IQueuedWork
{
public:
	// Runs on a pool thread. The pool does not touch the work after this returns.
	virtual void DoThreadedWork() = 0;
	// Called instead of DoThreadedWork when the pool gives up work that is still queued.
	virtual void Abandon() = 0;

protected:
	virtual ~IQueuedWork() = default;
};

class CORE_API FQueuedThreadPool
{
public:
	static FQueuedThreadPool* Allocate();
	virtual ~FQueuedThreadPool() = default;

	// Starts NumThreads workers. False when it was created already or NumThreads is 0.
	virtual bool Create(uint32 NumThreads, uint32 StackSize = 0, EThreadPriority Priority = TPri_Normal,
		const TCHAR* Name = TEXT("UnknownThreadPool")) = 0;
	// Abandons the queued work and joins the workers; work already running finishes first.
	virtual void Destroy() = 0;
	virtual void AddQueuedWork(IQueuedWork* Work) = 0;
	// Takes work out of the queue when it has not started; true when it was taken out.
	virtual bool RetractQueuedWork(IQueuedWork* Work) = 0;
	virtual int32 GetNumThreads() const = 0;

	// Test hook: while paused, queued work waits and work already running goes on.
	virtual void SetPaused(bool bPaused) = 0;
};

// The engine's pool for background work. Always valid; its workers start with the first work.
extern CORE_API FQueuedThreadPool* GThreadPool;
