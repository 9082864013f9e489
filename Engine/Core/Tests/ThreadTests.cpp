/*
 * Exercises locks, events, counters, threads, the thread pool and the math helpers, using real
 * threads where sharing matters. FLoopingRunnable and FGatedWork record what was done to them, and
 * the tests compare those records with the calling thread's view. Pooled events and joins set the
 * order of steps, so no test sleeps for a guessed time. The shared objects are locals of each
 * test, so a thread using them must finish before the test returns.
 */
#include "CoreTestSupport.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <pthread.h>

namespace
{
	TEST(Locks, CriticalSectionIsRecursive)
	{
		FCriticalSection Lock;
		FScopeLock Outer(&Lock);
		{
			FScopeLock Inner(&Lock);
			// This is a third hold by the same thread. The Unlock below must balance it, or the
			// lock stays held after both scopes end.
			EXPECT_TRUE(Lock.TryLock());
			Lock.Unlock();
		}
		std::atomic<bool> bOtherGotIt{true};
		std::thread Other([&] { bOtherGotIt = Lock.TryLock(); });
		Other.join();
		EXPECT_FALSE(bOtherGotIt) << "another thread must not get a held lock";
	}

	TEST(Locks, EventsManualAndAutoReset)
	{
		FEvent* Auto = FPlatformProcess::GetSynchEventFromPool(false);
		FEvent* Manual = FPlatformProcess::GetSynchEventFromPool(true);
		EXPECT_FALSE(Auto->Wait(0));
		Auto->Trigger();
		EXPECT_TRUE(Auto->Wait(0));
		EXPECT_FALSE(Auto->Wait(0)) << "an auto-reset event releases one wait";
		Manual->Trigger();
		EXPECT_TRUE(Manual->Wait(0));
		EXPECT_TRUE(Manual->Wait(0));
		Manual->Reset();
		EXPECT_FALSE(Manual->Wait(0));

		std::thread Signaller([Auto] { Auto->Trigger(); });
		EXPECT_TRUE(Auto->Wait());
		Signaller.join();
		FPlatformProcess::ReturnSynchEventToPool(Auto);
		FPlatformProcess::ReturnSynchEventToPool(Manual);
	}

	TEST(Locks, Counters)
	{
		FThreadSafeCounter64 Counter;
		std::vector<std::thread> Workers;
		for (int32 Index = 0; Index < 4; ++Index)
		{
			// 4 threads x 1000 additions x 3 = 12000; a lost update would leave a smaller total.
			Workers.emplace_back([&Counter] { for (int32 N = 0; N < 1000; ++N) Counter.Add(3); });
		}
		for (std::thread& Worker : Workers)
		{
			Worker.join();
		}
		EXPECT_EQ(Counter.GetValue(), 12000);
		EXPECT_EQ(Counter.Set(5), 12000);
		EXPECT_EQ(Counter.Increment(), 6);
		FThreadSafeBool Flag;
		EXPECT_FALSE(Flag.AtomicSet(true));
		EXPECT_TRUE(Flag);
	}

	// Runs until stopped, and records what the thread did.
	class FLoopingRunnable : public FRunnable
	{
	public:
		explicit FLoopingRunnable(bool bInInitResult = true) : bInitResult(bInInitResult) {}

		bool Init() override
		{
			// Init runs on the new thread, so these calls describe that thread and not its
			// creator. The fields are not atomic: the test reads them right after Create returns
			// and relies on Init having finished by then.
			InitThread = FPlatformTLS::GetCurrentThreadId();
			char Name[16] = {};
			pthread_getname_np(pthread_self(), Name, sizeof(Name));
			ThreadName = Name;
			pthread_attr_t Attributes;
			if (pthread_getattr_np(pthread_self(), &Attributes) == 0)
			{
				pthread_attr_getstacksize(&Attributes, &StackSize);
				pthread_attr_destroy(&Attributes);
			}
			return bInitResult;
		}
		uint32 Run() override
		{
			bRan = true;
			Started->Trigger();
			while (!bStop)
			{
				Wake->Wait(1000);
			}
			return 0;
		}
		void Stop() override
		{
			// The flag must be set before the trigger. Wake is auto-reset, so in the other order
			// the loop could use up the signal, still see bStop false and sleep until the timeout.
			bStop = true;
			Wake->Trigger();
		}
		void Exit() override { bExited = true; }

		~FLoopingRunnable() override
		{
			// The events go back to the pool here, so the thread must have ended before its
			// runnable is destroyed.
			FPlatformProcess::ReturnSynchEventToPool(Started);
			FPlatformProcess::ReturnSynchEventToPool(Wake);
		}

		FEvent* Started = FPlatformProcess::GetSynchEventFromPool(true);
		FEvent* Wake = FPlatformProcess::GetSynchEventFromPool(false);
		std::atomic<bool> bStop{false};
		std::atomic<bool> bRan{false};
		std::atomic<bool> bExited{false};
		bool bInitResult;
		uint32 InitThread = 0;
		std::string ThreadName;
		size_t StackSize = 0;
	};

	TEST(RunnableThread, DeletingTheThreadStopsAndJoins)
	{
		FLoopingRunnable Runnable;
		FRunnableThread* Thread = FRunnableThread::Create(&Runnable, TEXT("OnlineAsyncTaskThreadKovo Instance"), 131072, TPri_Normal,
			FPlatformAffinity::GetNoAffinityMask());
		ASSERT_NE(Thread, nullptr);
		EXPECT_EQ(Thread->GetThreadID(), Runnable.InitThread);
		EXPECT_NE(Thread->GetThreadID(), FPlatformTLS::GetCurrentThreadId());
		EXPECT_EQ(Thread->GetThreadName(), FString(TEXT("OnlineAsyncTaskThreadKovo Instance")));
		EXPECT_EQ(Runnable.ThreadName, "OnlineAsyncTask") << "the kernel name is cut to 15 characters";
		EXPECT_GE(Runnable.StackSize, 131072u);
		EXPECT_LT(Runnable.StackSize, 1024u * 1024u) << "the requested stack size is used, not the default";

		// Started shows that Run was entered. As bStop is still false, the loop cannot have ended,
		// so Exit cannot have run yet.
		ASSERT_TRUE(Runnable.Started->Wait());
		EXPECT_FALSE(Runnable.bExited);
		delete Thread;
		EXPECT_TRUE(Runnable.bStop);
		EXPECT_TRUE(Runnable.bExited) << "the destructor returns only after Run and Exit";
	}

	TEST(RunnableThread, FailedInitGivesNoThreadAndNoRun)
	{
		FLoopingRunnable Runnable(false);
		EXPECT_EQ(FRunnableThread::Create(&Runnable, TEXT("Failing")), nullptr);
		EXPECT_FALSE(Runnable.bRan);
		EXPECT_FALSE(Runnable.bExited);
		EXPECT_FALSE(Runnable.bStop);
	}

	TEST(RunnableThread, KillWithoutWaitOnlyStops)
	{
		FLoopingRunnable Runnable;
		FRunnableThread* Thread = FRunnableThread::Create(&Runnable, TEXT("Killed"));
		ASSERT_NE(Thread, nullptr);
		// Stop has been called when Kill returns, but the thread may still be running, so bExited
		// is checked only after WaitForCompletion. Stop may even come before Run, whose loop then
		// ends without waiting.
		Thread->Kill(false);
		EXPECT_TRUE(Runnable.bStop);
		Thread->WaitForCompletion();
		EXPECT_TRUE(Runnable.bExited);
		delete Thread;
	}

	TEST(GameThread, SetByTheEngineLoop)
	{
		FEngineLoop Loop;
		Loop.Init();
		EXPECT_TRUE(IsInGameThread());
		std::atomic<bool> bOther{true};
		std::thread Other([&] { bOther = IsInGameThread(); });
		Other.join();
		EXPECT_FALSE(bOther);
	}

	// Pool work that blocks until the test opens its gate.
	struct FGatedWork : FNonAbandonableTask
	{
		FGatedWork(FEvent* InGate, std::atomic<int32>* InRuns, FEvent* InStarted = nullptr)
			: Gate(InGate), Runs(InRuns), Started(InStarted)
		{
		}
		// Started and Gate are optional, but Runs must not be null. WorkThread is not atomic, so
		// read it only after the task has completed.
		void DoWork()
		{
			if (Started)
			{
				Started->Trigger();
			}
			if (Gate)
			{
				Gate->Wait();
			}
			WorkThread = FPlatformTLS::GetCurrentThreadId();
			++*Runs;
		}
		FEvent* Gate;
		std::atomic<int32>* Runs;
		FEvent* Started;
		uint32 WorkThread = 0;
	};

	TEST(ThreadPool, AsyncTaskRunsOnThePoolAndReportsDone)
	{
		FEvent* Gate = FPlatformProcess::GetSynchEventFromPool(true);
		FEvent* Started = FPlatformProcess::GetSynchEventFromPool(true);
		std::atomic<int32> Runs{0};
		FAsyncTask<FGatedWork> Task(Gate, &Runs, Started);
		Task.StartBackgroundTask();
		// Once Started is set, a pool thread has the work, so EnsureCompletion cannot take it back
		// and run it here. Without this wait, the thread id check below could fail.
		ASSERT_TRUE(Started->Wait());
		EXPECT_FALSE(Task.IsDone()) << "the work is held at its gate";
		EXPECT_FALSE(Task.IsWorkDone());
		Gate->Trigger();
		Task.EnsureCompletion();
		EXPECT_TRUE(Task.IsDone());
		EXPECT_EQ(Runs, 1);
		EXPECT_NE(Task.GetTask().WorkThread, FPlatformTLS::GetCurrentThreadId());
		FPlatformProcess::ReturnSynchEventToPool(Gate);
		FPlatformProcess::ReturnSynchEventToPool(Started);
	}

	TEST(ThreadPool, QueuedWorkIsTakenBackByEnsureCompletion)
	{
		// A paused pool leaves the work queued, so EnsureCompletion runs it on this thread. The
		// task has no gate because waiting at one would block the test itself. The pool is global
		// and must be resumed for later users.
		GThreadPool->SetPaused(true);
		std::atomic<int32> Runs{0};
		FAsyncTask<FGatedWork> Task(nullptr, &Runs);
		Task.StartBackgroundTask();
		EXPECT_FALSE(Task.IsDone());
		Task.EnsureCompletion();
		GThreadPool->SetPaused(false);
		EXPECT_TRUE(Task.IsDone());
		EXPECT_EQ(Runs, 1);
		EXPECT_EQ(Task.GetTask().WorkThread, FPlatformTLS::GetCurrentThreadId());
	}

	TEST(ThreadPool, NonAbandonableWorkRunsWhenThePoolGivesUp)
	{
		FQueuedThreadPool* Pool = FQueuedThreadPool::Allocate();
		ASSERT_TRUE(Pool->Create(1, 0, TPri_Normal, TEXT("TestPool")));
		Pool->SetPaused(true);
		std::atomic<int32> Runs{0};
		FAsyncTask<FGatedWork> Queued(nullptr, &Runs);
		Queued.StartBackgroundTask(Pool);
		(new FAutoDeleteAsyncTask<FGatedWork>(nullptr, &Runs))->StartBackgroundTask(Pool);
		// Both items are still queued, as the pool was paused before they were added. Destroy has
		// to run them instead of dropping them, so Runs reaches 2. The second task deletes itself,
		// so no pointer to it is kept.
		Pool->Destroy();
		EXPECT_EQ(Runs, 2);
		EXPECT_TRUE(Queued.IsDone());
		delete Pool;
	}

	TEST(Math, RandIsInRangeOnEveryThreadAndSeedable)
	{
		std::atomic<bool> bInRange{true};
		std::vector<std::thread> Workers;
		for (int32 Index = 0; Index < 4; ++Index)
		{
			Workers.emplace_back([&bInRange]
			{
				for (int32 N = 0; N < 5000; ++N)
				{
					const int32 R = FMath::Rand();
					const float F = FMath::FRand();
					if (R < 0 || R > 32767 || F < 0.0f || F >= 1.0f)
					{
						bInRange = false;
					}
				}
			});
		}
		for (std::thread& Worker : Workers)
		{
			Worker.join();
		}
		EXPECT_TRUE(bInRange);

		FMath::RandInit(1234);
		const int32 First = FMath::Rand();
		const int32 Ranged = FMath::RandRange(5, 7);
		// The same seed replays the same values only if the draws are repeated in the same order,
		// Rand and then RandRange.
		FMath::RandInit(1234);
		EXPECT_EQ(FMath::Rand(), First);
		EXPECT_EQ(FMath::RandRange(5, 7), Ranged);

		std::set<int32> Seen;
		for (int32 N = 0; N < 200; ++N)
		{
			const int32 Value = FMath::RandRange(-1, 1);
			ASSERT_GE(Value, -1);
			ASSERT_LE(Value, 1);
			Seen.insert(Value);
		}
		EXPECT_EQ(Seen.size(), 3u);
		EXPECT_EQ(FMath::RandRange(4, 4), 4);
		EXPECT_EQ(FMath::RandHelper(0), 0);
		FMath::SRandInit(7);
		const float S = FMath::SRand();
		FMath::SRandInit(7);
		EXPECT_EQ(FMath::SRand(), S);
	}

	TEST(Math, Helpers)
	{
		EXPECT_EQ(FMath::Clamp(5, 0, 3), 3);
		// Halves round towards positive infinity, as floor(x + 0.5) does: 2.5 gives floor(3.0) = 3
		// and -2.5 gives floor(-2.0) = -2.
		EXPECT_EQ(FMath::RoundToInt(2.5f), 3);
		EXPECT_EQ(FMath::RoundToInt(-2.5f), -2);
		EXPECT_EQ(FMath::FloorToInt(-0.5f), -1);
		EXPECT_EQ(FMath::CeilToInt(0.1f), 1);
		EXPECT_EQ(FMath::TruncToInt(-1.9f), -1);
		EXPECT_TRUE(FMath::IsPowerOfTwo(64));
		EXPECT_FALSE(FMath::IsPowerOfTwo(0));
		EXPECT_FLOAT_EQ(FMath::Fmod(5.5f, 2.0f), 1.5f);
		EXPECT_TRUE(FMath::IsNearlyEqual(0.1f + 0.2f, 0.3f, 1e-6f));
		EXPECT_FLOAT_EQ(FMath::Lerp(2.0f, 4.0f, 0.25f), 2.5f);
		EXPECT_EQ(FMath::Sign(-3), -1);
	}
}
