#include "OnlineAsyncTaskManager.h"

#include "HAL/PlatformTime.h"
#include "OnlineSubsystemTypes.h"

FOnlineAsyncItem::FOnlineAsyncItem() : StartTime(FPlatformTime::Seconds())
{
}

double FOnlineAsyncItem::GetElapsedTime() const
{
	return FPlatformTime::Seconds() - StartTime;
}

FOnlineAsyncTaskManager::FOnlineAsyncTaskManager() : WorkEvent(FPlatformProcess::GetSynchEventFromPool(false))
{
}

FOnlineAsyncTaskManager::~FOnlineAsyncTaskManager()
{
	TArray<FOnlineAsyncTask*> Queued;
	{
		FScopeLock Lock(&InQueueLock);
		Queued = MoveTemp(InQueue);
		InQueue.Reset();
	}
	TArray<FOnlineAsyncItem*> Finished;
	{
		FScopeLock Lock(&OutQueueLock);
		Finished = MoveTemp(OutQueue);
		OutQueue.Reset();
		bOutQueued.store(false, std::memory_order_relaxed);
	}
	delete ActiveTask;
	ActiveTask = nullptr;
	for (FOnlineAsyncTask* Task : Queued)
	{
		delete Task;
	}
	for (FOnlineAsyncItem* Item : Finished)
	{
		delete Item;
	}
	FPlatformProcess::ReturnSynchEventToPool(WorkEvent);
	WorkEvent = nullptr;
}

bool FOnlineAsyncTaskManager::Init()
{
	OnlineThreadId = FPlatformTLS::GetCurrentThreadId();
	return true;
}

uint32 FOnlineAsyncTaskManager::Run()
{
	while (!bRequestingExit)
	{
		DoWork();
		if (bRequestingExit)
		{
			break;
		}
		// An active task waits for something outside this thread (an HTTP answer on the game
		// thread, say), which does not signal WorkEvent: look again after the polling interval.
		// With nothing active, sleep until AddToInQueue or Stop.
		WorkEvent->Wait(ActiveTask != nullptr ? PollingIntervalMs : MAX_uint32);
	}
	return 0;
}

void FOnlineAsyncTaskManager::Stop()
{
	bRequestingExit = true;
	WorkEvent->Trigger();
}

void FOnlineAsyncTaskManager::Exit()
{
}

void FOnlineAsyncTaskManager::Tick()
{
	// Without threads the caller's thread plays the task thread.
	if (OnlineThreadId == 0)
	{
		OnlineThreadId = FPlatformTLS::GetCurrentThreadId();
	}
	DoWork();
}

void FOnlineAsyncTaskManager::DoWork()
{
	OnlineTick();

	while (!bRequestingExit)
	{
		if (ActiveTask == nullptr)
		{
			FScopeLock Lock(&InQueueLock);
			if (InQueue.Num() == 0)
			{
				return;
			}
			ActiveTask = InQueue[0];
			InQueue.RemoveAt(0);
			Lock.Unlock();
			ActiveTask->Initialize();
		}
		else
		{
			ActiveTask->Tick();
		}

		if (!ActiveTask->IsDone())
		{
			return;
		}
		FOnlineAsyncTask* Finished = ActiveTask;
		ActiveTask = nullptr;
		AddToOutQueue(Finished);
	}
}

void FOnlineAsyncTaskManager::GameTick()
{
	TArray<FOnlineAsyncItem*> Finished;
	if (bOutQueued.load(std::memory_order_acquire))
	{
		FScopeLock Lock(&OutQueueLock);
		Finished = MoveTemp(OutQueue);
		OutQueue.Reset();
		bOutQueued.store(false, std::memory_order_relaxed);
	}
	for (FOnlineAsyncItem* Item : Finished)
	{
		LOG_LINE(LogOnline, Verbose, TEXT("Async task '%s' completed in %f seconds"), *Item->ToString(), Item->GetElapsedTime());
		Item->Finalize();
		Item->TriggerDelegates();
		delete Item;
	}
}

void FOnlineAsyncTaskManager::AddToInQueue(FOnlineAsyncTask* NewTask)
{
	if (NewTask == nullptr)
	{
		return;
	}
	{
		FScopeLock Lock(&InQueueLock);
		InQueue.Add(NewTask);
	}
	WorkEvent->Trigger();
}

void FOnlineAsyncTaskManager::AddToOutQueue(FOnlineAsyncItem* CompletedItem)
{
	if (CompletedItem == nullptr)
	{
		return;
	}
	FScopeLock Lock(&OutQueueLock);
	OutQueue.Add(CompletedItem);
	bOutQueued.store(true, std::memory_order_release);
}
