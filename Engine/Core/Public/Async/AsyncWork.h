// Tasks for the thread pool: FAsyncTask (owned by the caller, polled and waited for) and
// FAutoDeleteAsyncTask (deletes itself when done). The task type T provides DoWork(), and
// CanAbandon()/Abandon() (FNonAbandonableTask gives the forms that always run the work).
#pragma once

#include "CoreTypes.h"
#include "Async/QueuedThreadPool.h"
#include "HAL/ThreadSafeCounter.h"
#include "Stats/StatScope.h"

#include <utility>

class FNonAbandonableTask
{
public:
	bool CanAbandon() { return false; }
	void Abandon() {}
};

namespace KovoAsyncWork
{
	// Completion is published and waited for under one process-wide lock, so the pool
	// thread never touches a task after it has been seen as done.
	CORE_API void PublishDone(FThreadSafeCounter& Counter);
	CORE_API void WaitDone(const FThreadSafeCounter& Counter);
	CORE_API bool WaitDoneFor(const FThreadSafeCounter& Counter, float Seconds);
}

template <typename TTask>
class FAsyncTask final : private IQueuedWork
{
public:
	template <typename... ArgTypes>
	explicit FAsyncTask(ArgTypes&&... Args) : Task(std::forward<ArgTypes>(Args)...)
	{
	}

	// Deleting a task that is still queued or running is a fault.
	~FAsyncTask() override { CORE_ASSERT(IsIdle()); }

	FAsyncTask(const FAsyncTask&) = delete;
	FAsyncTask& operator=(const FAsyncTask&) = delete;

	TTask& GetTask() { return Task; }
	const TTask& GetTask() const { return Task; }

	void StartSynchronousTask()
	{
		CORE_ASSERT(IsIdle());
		WorkNotFinishedCounter.Set(1);
		QueuedPool = nullptr;
		DoWork();
	}

	void StartBackgroundTask(FQueuedThreadPool* InQueuedPool = GThreadPool)
	{
		CORE_ASSERT(IsIdle());
		CORE_ASSERT(InQueuedPool != nullptr);
		WorkNotFinishedCounter.Set(1);
		QueuedPool = InQueuedPool;
		QueuedPool->AddQueuedWork(this);
	}

	// Returns once the work has run and the pool has let go of the task. Work that has not
	// started yet is taken back and run here when bDoWorkOnThisThreadIfNotStarted.
	void EnsureCompletion(bool bDoWorkOnThisThreadIfNotStarted = true)
	{
		if (QueuedPool && bDoWorkOnThisThreadIfNotStarted && QueuedPool->RetractQueuedWork(this))
		{
			QueuedPool = nullptr;
			DoWork();
		}
		KovoAsyncWork::WaitDone(WorkNotFinishedCounter);
		QueuedPool = nullptr;
	}

	bool WaitCompletionWithTimeout(float TimeLimitSeconds)
	{
		if (KovoAsyncWork::WaitDoneFor(WorkNotFinishedCounter, TimeLimitSeconds))
		{
			QueuedPool = nullptr;
			return true;
		}
		return false;
	}

	// Takes queued work back without running it (abandonable tasks only); true on success.
	bool Cancel()
	{
		if (QueuedPool && Task.CanAbandon() && QueuedPool->RetractQueuedWork(this))
		{
			QueuedPool = nullptr;
			Task.Abandon();
			KovoAsyncWork::PublishDone(WorkNotFinishedCounter);
			return true;
		}
		return false;
	}

	// True when the work has finished (its done-counter is zero).
	bool IsWorkDone() const { return WorkNotFinishedCounter.GetValue() == 0; }
	bool IsDone()
	{
		if (!IsWorkDone())
		{
			return false;
		}
		EnsureCompletion(false);
		return true;
	}
	bool IsIdle() const { return IsWorkDone(); }

private:
	void DoWork()
	{
		Task.DoWork();
		KovoAsyncWork::PublishDone(WorkNotFinishedCounter);
	}

	void DoThreadedWork() override { DoWork(); }

	void Abandon() override
	{
		if (Task.CanAbandon())
		{
			Task.Abandon();
			KovoAsyncWork::PublishDone(WorkNotFinishedCounter);
		}
		else
		{
			DoWork();
		}
	}

	TTask Task;
	FThreadSafeCounter WorkNotFinishedCounter;
	FQueuedThreadPool* QueuedPool = nullptr;
};

template <typename TTask>
class FAutoDeleteAsyncTask final : private IQueuedWork
{
public:
	template <typename... ArgTypes>
	explicit FAutoDeleteAsyncTask(ArgTypes&&... Args) : Task(std::forward<ArgTypes>(Args)...)
	{
	}

	// The task deletes itself when the work is done.
	void StartSynchronousTask() { DoWork(); }
	void StartBackgroundTask(FQueuedThreadPool* InQueuedPool = GThreadPool) { InQueuedPool->AddQueuedWork(this); }

	TTask& GetTask() { return Task; }

private:
	~FAutoDeleteAsyncTask() override = default;

	void DoWork()
	{
		Task.DoWork();
		delete this;
	}

	void DoThreadedWork() override { DoWork(); }

	void Abandon() override
	{
		if (Task.CanAbandon())
		{
			Task.Abandon();
			delete this;
		}
		else
		{
			DoWork();
		}
	}

	TTask Task;
};
