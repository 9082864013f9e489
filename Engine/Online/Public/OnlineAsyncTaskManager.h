// Asynchronous online tasks and the manager that runs them: one serial FIFO on the manager's
// own thread, results handed back to the game thread.
//
// A task's life: the game thread queues it (AddToInQueue, the manager takes ownership); the
// task thread takes the tasks one at a time in queue order, calls Initialize, then Tick until
// IsDone; the finished task goes to the out queue, and the next GameTick on the game thread
// calls its Finalize and TriggerDelegates and deletes it. Tasks finish in the order they were
// queued.
#pragma once

#include "CoreMinimal.h"
#include "HAL/Runnable.h"

#include <atomic>

class FOnlineAsyncItem
{
public:
	FOnlineAsyncItem();
	virtual ~FOnlineAsyncItem() = default;

	FOnlineAsyncItem(const FOnlineAsyncItem&) = delete;
	FOnlineAsyncItem& operator=(const FOnlineAsyncItem&) = delete;

	// A description for the log.
	virtual FString ToString() const = 0;
	// Game thread, before TriggerDelegates: applies the result.
	virtual void Finalize() {}
	// Game thread: reports the result.
	virtual void TriggerDelegates() {}

	// Seconds on the process clock since the item was made.
	double GetElapsedTime() const;

private:
	double StartTime;
};

class FOnlineAsyncTask : public FOnlineAsyncItem
{
public:
	// Task thread, once, when the task's turn comes.
	virtual void Initialize() {}
	// Polled on the task thread after Initialize and after every Tick.
	virtual bool IsDone() const = 0;
	virtual bool WasSuccessful() const = 0;
	// Task thread, while the task is not done.
	virtual void Tick() {}
};

// A task of a subsystem with the usual completion flags. bIsComplete may be set from any
// thread (HTTP completions arrive on the game thread); it is atomic for that reason.
// bWasSuccessful must be set before bIsComplete.
template <typename T>
class FOnlineAsyncTaskBasic : public FOnlineAsyncTask
{
public:
	explicit FOnlineAsyncTaskBasic(T* InSubsystem) : Subsystem(InSubsystem) {}

	virtual bool IsDone() const override { return bIsComplete; }
	virtual bool WasSuccessful() const override { return bWasSuccessful; }

protected:
	// Not owned.
	T* Subsystem;
	std::atomic<bool> bIsComplete{false};
	bool bWasSuccessful = false;
};

class FOnlineAsyncTaskManager : public FRunnable, public FSingleThreadRunnable
{
public:
	FOnlineAsyncTaskManager();
	// Deletes the tasks it still holds without finalising them. The thread must have ended
	// (deleting the thread object stops and joins it).
	virtual ~FOnlineAsyncTaskManager() override;

	// FRunnable: runs on the task thread.
	virtual bool Init() override;
	// Works until Stop: sleeps on WorkEvent while there is nothing to do, and polls the active
	// task every PollingIntervalMs while it waits for something outside the thread.
	virtual uint32 Run() override;
	// Any thread: Run returns after the task step in progress.
	virtual void Stop() override;
	virtual void Exit() override;
	virtual FSingleThreadRunnable* GetSingleThreadInterface() override { return this; }

	// FSingleThreadRunnable: one pass of the task thread's work, for platforms without threads.
	virtual void Tick() override;

	// Task thread, once per pass before the tasks: the subsystem's own work.
	virtual void OnlineTick() = 0;

	// Game thread: finalises, reports and deletes the tasks finished so far, in order. Items
	// that their delegates add to the out queue wait for the next GameTick.
	void GameTick();

	// Takes ownership; wakes the task thread.
	void AddToInQueue(FOnlineAsyncTask* NewTask);
	// Takes ownership of an item that needs only its game-thread half.
	void AddToOutQueue(FOnlineAsyncItem* CompletedItem);

protected:
	// The thread that runs the manager (set by Init).
	std::atomic<uint32> OnlineThreadId{0};
	// How often the task thread looks at an active task that is not done yet.
	uint32 PollingIntervalMs = 10;

private:
	// One pass: OnlineTick, then the active task and the ones after it that finish at once.
	void DoWork();

	FCriticalSection InQueueLock;
	TArray<FOnlineAsyncTask*> InQueue;
	// Touched by the task thread only (or by the caller of Tick without threads).
	FOnlineAsyncTask* ActiveTask = nullptr;

	FCriticalSection OutQueueLock;
	TArray<FOnlineAsyncItem*> OutQueue;
	// Raised with the lock held when an item is queued, so that a GameTick with nothing to
	// finish takes no lock.
	std::atomic<bool> bOutQueued{false};

	FEvent* WorkEvent = nullptr;
	std::atomic<bool> bRequestingExit{false};
};
