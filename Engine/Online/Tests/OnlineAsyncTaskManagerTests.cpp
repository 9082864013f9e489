/*
 * Checks how the async task manager moves tasks between the task thread and the game thread, which
 * is the test's own thread here. A task is initialized on the task thread, holds up the in queue
 * until it is complete, then goes to the out queue, where GameTick finalizes it, triggers its
 * delegates and deletes it. FTestTask writes each of these steps to a shared FStepLog together
 * with the thread that ran it, and the tests compare the log with the expected order. FSignal lets
 * a test wait until the task thread has reached a known point.
 */
#include "OnlineAsyncTaskManager.h"

#include "OnlineTestPrinters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
	// Bounded waits for the task thread's progress (never for a timer).
	class FSignal
	{
	public:
		void Set()
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			bSet = true;
			Condition.notify_all();
		}
		bool Wait()
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			// The predicate makes a Set that came before the wait count and ignores spurious
			// wake-ups. The result is false when 30 seconds pass without a Set, so a stuck thread
			// fails the test instead of hanging it here.
			return Condition.wait_for(Lock, std::chrono::seconds(30), [this]() { return bSet; });
		}

	private:
		std::mutex Mutex;
		std::condition_variable Condition;
		bool bSet = false;
	};

	struct FStep
	{
		FString What;
		uint32 ThreadId;
	};

	class FStepLog
	{
	public:
		void Add(const FString& What)
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			// The id is read on the calling thread, so each entry tells who ran the step.
			Steps.Add({What, FPlatformTLS::GetCurrentThreadId()});
		}
		TArray<FStep> Get()
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			// Returns a copy made under the lock, so the caller can walk it while the task thread
			// goes on adding. Names relies on this and must not hold the lock itself, since the
			// mutex is not recursive.
			return Steps;
		}
		TArray<FString> Names()
		{
			TArray<FString> Out;
			for (const FStep& Step : Get())
			{
				Out.Add(Step.What);
			}
			return Out;
		}

	private:
		std::mutex Mutex;
		TArray<FStep> Steps;
	};

	struct FNoSubsystem
	{
	};

	// A task that logs its life. The log is held by reference and even the destructor writes to
	// it, so the log must outlive the task and therefore the manager that may delete it.
	class FTestTask : public FOnlineAsyncTaskBasic<FNoSubsystem>
	{
	public:
		FTestTask(int32 InNumber, FStepLog& InLog, bool bInCompleteAtOnce, FSignal* InInitialized = nullptr)
			: FOnlineAsyncTaskBasic(nullptr), Number(InNumber), Log(InLog), bCompleteAtOnce(bInCompleteAtOnce), Initialized(InInitialized)
		{
		}
		~FTestTask() override { Log.Add(FString::Printf(TEXT("delete %d"), Number)); }

		FString ToString() const override { return FString::Printf(TEXT("FTestTask %d"), Number); }
		void Initialize() override
		{
			Log.Add(FString::Printf(TEXT("init %d"), Number));
			if (bCompleteAtOnce)
			{
				Complete();
			}
			if (Initialized)
			{
				// Signalled last, so a waiting test finds the init step logged and, for a task
				// that completes at once, the completion already set.
				Initialized->Set();
			}
		}
		void Finalize() override { Log.Add(FString::Printf(TEXT("finalize %d"), Number)); }
		void TriggerDelegates() override { Log.Add(FString::Printf(TEXT("trigger %d"), Number)); }

		// As an HTTP completion would, from the game thread.
		void Complete()
		{
			// The outcome comes before the completion flag, because the task may be moved on to
			// finishing once the flag is seen.
			bWasSuccessful = true;
			bIsComplete = true;
		}

	private:
		int32 Number;
		FStepLog& Log;
		bool bCompleteAtOnce;
		FSignal* Initialized;
	};

	class FTestTaskManager : public FOnlineAsyncTaskManager
	{
	public:
		void OnlineTick() override
		{
			if (FPlatformTLS::GetCurrentThreadId() != OnlineThreadId)
			{
				bTickedOffThread = true;
			}
			// Set again on each pass, which changes nothing after the first, as a signal stays
			// set.
			FirstPass.Set();
		}
		void Exit() override { bExited = true; }

		uint32 GetOnlineThreadId() const { return OnlineThreadId; }

		FSignal FirstPass;
		std::atomic<bool> bTickedOffThread{false};
		std::atomic<bool> bExited{false};
	};

	TArray<FString> NamesOnThread(const TArray<FStep>& Steps, uint32 ThreadId, bool bOnThread)
	{
		TArray<FString> Out;
		for (const FStep& Step : Steps)
		{
			// With bOnThread true this picks the steps run by ThreadId, with false those run by
			// other threads.
			if ((Step.ThreadId == ThreadId) == bOnThread)
			{
				Out.Add(Step.What);
			}
		}
		return Out;
	}
}

TEST(OnlineAsyncTaskManager, RunsTasksOneAtATimeInQueueOrderAndFinishesThemOnTheGameThread)
{
	const uint32 GameThreadId = FPlatformTLS::GetCurrentThreadId();
	// The log and the signals are declared before the manager, so they are destroyed after it and
	// can still be used while it deletes leftover tasks.
	FStepLog Log;
	FSignal FirstInitialized;
	FSignal SentinelInitialized;
	FTestTaskManager Manager;
	FRunnableThread* Thread = FRunnableThread::Create(&Manager, TEXT("OnlineAsyncTaskThreadTest"), 128 * 1024);
	ASSERT_NE(Thread, nullptr);

	// The manager deletes this task once it is finished, so the pointer may be used only up to the
	// GameTick that follows Complete.
	FTestTask* Waiting = new FTestTask(1, Log, false, &FirstInitialized);
	Manager.AddToInQueue(Waiting);
	Manager.AddToInQueue(new FTestTask(2, Log, true));
	Manager.AddToInQueue(new FTestTask(3, Log, true));
	// Taken only after the three before it have gone to the out queue.
	Manager.AddToInQueue(new FTestTask(4, Log, true, &SentinelInitialized));

	ASSERT_TRUE(FirstInitialized.Wait());
	// The first task is not done: nothing after it has started, nothing is finished.
	Manager.GameTick();
	EXPECT_EQ(Log.Names(), (TArray<FString>{TEXT("init 1")}));

	Waiting->Complete();
	ASSERT_TRUE(SentinelInitialized.Wait());
	Manager.GameTick();

	const TArray<FStep> Steps = Log.Get();
	EXPECT_EQ(NamesOnThread(Steps, Manager.GetOnlineThreadId(), true),
		(TArray<FString>{TEXT("init 1"), TEXT("init 2"), TEXT("init 3"), TEXT("init 4")}));
	TArray<FString> OnGameThread = NamesOnThread(Steps, GameThreadId, true);
	// The sentinel may or may not have reached the out queue before this GameTick.
	while (OnGameThread.Num() > 9)
	{
		// Three finished tasks leave 3 x 3 = 9 steps. If the sentinel was finished too there are
		// 12, and its three are cut from the end.
		OnGameThread.RemoveAt(OnGameThread.Num() - 1);
	}
	EXPECT_EQ(OnGameThread, (TArray<FString>{TEXT("finalize 1"), TEXT("trigger 1"), TEXT("delete 1"), TEXT("finalize 2"),
								TEXT("trigger 2"), TEXT("delete 2"), TEXT("finalize 3"), TEXT("trigger 3"), TEXT("delete 3")}));
	EXPECT_NE(Manager.GetOnlineThreadId(), GameThreadId);
	EXPECT_FALSE(Manager.bTickedOffThread);

	// The thread runs on the manager, so it must be joined before the manager goes out of scope.
	delete Thread;
}

TEST(OnlineAsyncTaskManager, DeletingTheThreadWhileIdleStopsAndJoinsIt)
{
	FTestTaskManager Manager;
	FRunnableThread* Thread = FRunnableThread::Create(&Manager, TEXT("OnlineAsyncTaskThreadIdle"));
	ASSERT_NE(Thread, nullptr);
	// After its first pass the thread sleeps until work arrives or Stop wakes it.
	ASSERT_TRUE(Manager.FirstPass.Wait());

	delete Thread;

	EXPECT_TRUE(Manager.bExited);
}

TEST(OnlineAsyncTaskManager, TasksStillHeldAtDestructionAreDeletedWithoutReporting)
{
	FStepLog Log;
	FSignal Initialized;
	{
		FTestTaskManager Manager;
		FRunnableThread* Thread = FRunnableThread::Create(&Manager, TEXT("OnlineAsyncTaskThreadHeld"));
		ASSERT_NE(Thread, nullptr);
		Manager.AddToInQueue(new FTestTask(1, Log, false, &Initialized));
		// Never started, because task 1 ahead of it does not complete; its only logged step is the
		// deletion.
		Manager.AddToInQueue(new FTestTask(2, Log, true));
		ASSERT_TRUE(Initialized.Wait());
		delete Thread;
	}

	TArray<FString> Steps = Log.Names();
	EXPECT_EQ(Steps, (TArray<FString>{TEXT("init 1"), TEXT("delete 1"), TEXT("delete 2")}));
}

TEST(OnlineAsyncTaskManager, WithoutAThreadEachTickIsOnePassOnTheCaller)
{
	FStepLog Log;
	FTestTaskManager Manager;
	Manager.AddToInQueue(new FTestTask(1, Log, true));
	Manager.AddToInQueue(new FTestTask(2, Log, true));
	FTestTask* Waiting = new FTestTask(3, Log, false);
	Manager.AddToInQueue(Waiting);
	// Put straight into the out queue, so it is never initialized and is finished ahead of tasks 1
	// and 2, which get there only during the Tick below.
	Manager.AddToOutQueue(new FTestTask(4, Log, true));

	ASSERT_NE(Manager.GetSingleThreadInterface(), nullptr);
	Manager.GetSingleThreadInterface()->Tick();
	Manager.GameTick();
	EXPECT_EQ(Log.Names(), (TArray<FString>{TEXT("init 1"), TEXT("init 2"), TEXT("init 3"), TEXT("finalize 4"), TEXT("trigger 4"),
							   TEXT("delete 4"), TEXT("finalize 1"), TEXT("trigger 1"), TEXT("delete 1"), TEXT("finalize 2"),
							   TEXT("trigger 2"), TEXT("delete 2")}));

	Waiting->Complete();
	Manager.GetSingleThreadInterface()->Tick();
	Manager.GameTick();
	const TArray<FString> Steps = Log.Names();
	// The first round logged 3 inits and 3 x 3 finishing steps, 12 in all. Task 3 adds three more
	// at indices 12 to 14, with no second init from the second Tick.
	ASSERT_EQ(Steps.Num(), 15);
	EXPECT_EQ(Steps[12], TEXT("finalize 3"));
	EXPECT_EQ(Steps[14], TEXT("delete 3"));
}
