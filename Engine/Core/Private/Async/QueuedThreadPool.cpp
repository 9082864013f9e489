/*
 * Runs queued work on a set of worker threads, first in, first out, and lets other threads wait
 * for work to finish. AddQueuedWork puts work in a queue under the pool's mutex, and WorkerLoop
 * takes it out and runs it with the mutex released. Work that no worker will take is abandoned
 * instead. Completion waits are separate from the pools: one mutex and condition, shared by the
 * process, serve every counter passed to PublishDone and the WaitDone functions.
 */
#include "Async/QueuedThreadPool.h"

#include "Async/AsyncWork.h"
#include "HAL/Runnable.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
	// Allocated once and never freed, so threads that still publish or wait during static
	// destruction find it alive.
	std::mutex& CompletionMutex()
	{
		static std::mutex* Mutex = new std::mutex();
		return *Mutex;
	}
	std::condition_variable& CompletionCondition()
	{
		static std::condition_variable* Condition = new std::condition_variable();
		return *Condition;
	}

	class FQueuedThreadPoolImpl final : public FQueuedThreadPool
	{
	public:
		// A pool made for GThreadPool starts its workers with its first work.
		explicit FQueuedThreadPoolImpl(uint32 InLazyThreads = 0) : LazyThreads(InLazyThreads) {}
		~FQueuedThreadPoolImpl() override { Destroy(); }

		bool Create(uint32 NumThreads, uint32 StackSize, EThreadPriority Priority, const TCHAR* Name) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			return CreateLocked(NumThreads, StackSize, Priority, Name);
		}

		void Destroy() override
		{
			std::deque<IQueuedWork*> Abandoned;
			std::vector<std::unique_ptr<FRunnableThread>> ToJoin;
			std::vector<std::unique_ptr<FWorker>> ToDelete;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				bStopping = true;
				// Emptied under the lock: from here RetractQueuedWork finds nothing, and each item
				// is abandoned exactly once below.
				Abandoned.swap(Queue);
				ToJoin.swap(Threads);
				ToDelete.swap(Workers);
			}
			Condition.notify_all();
			// Runs without the mutex, so an Abandon that calls back into the pool does not
			// deadlock.
			for (IQueuedWork* Work : Abandoned)
			{
				Work->Abandon();
			}
			// The threads go first: deleting one stops and joins its worker.
			ToJoin.clear();
			// Safe to delete only now, since the joined threads were running these objects.
			ToDelete.clear();
			std::lock_guard<std::mutex> Lock(Mutex);
			bStopping = false;
			bCreated = false;
			// A destroyed pool does not start itself again: new work is abandoned until Create is
			// called.
			LazyThreads = 0;
		}

		void AddQueuedWork(IQueuedWork* Work) override
		{
			CORE_ASSERT(Work != nullptr);
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				if (!bCreated && LazyThreads > 0)
				{
					// Create would lock Mutex a second time, which std::mutex does not allow,
					// hence the Locked variant.
					CreateLocked(LazyThreads, 0, TPri_Normal, TEXT("BackgroundWorker"));
				}
				if (bCreated && !bStopping)
				{
					Queue.push_back(Work);
					Condition.notify_one();
					return;
				}
			}
			// No workers: the work is given up at once, as a destroyed pool gives up its queue.
			Work->Abandon();
		}

		// True means the work was still queued and the pool will neither run nor abandon it. False
		// means it is not in the queue, for instance because a worker has already taken it.
		bool RetractQueuedWork(IQueuedWork* Work) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			const auto Found = std::find(Queue.begin(), Queue.end(), Work);
			if (Found == Queue.end())
			{
				return false;
			}
			Queue.erase(Found);
			return true;
		}

		int32 GetNumThreads() const override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			// Before a lazy pool starts, this is the number of workers it is going to ask for.
			return static_cast<int32>(bCreated ? Threads.size() : LazyThreads);
		}

		void SetPaused(bool bInPaused) override
		{
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				bPaused = bInPaused;
			}
			Condition.notify_all();
		}

	private:
		class FWorker final : public FRunnable
		{
		public:
			explicit FWorker(FQueuedThreadPoolImpl& InPool) : Pool(InPool) {}
			uint32 Run() override
			{
				Pool.WorkerLoop();
				return 0;
			}

		private:
			FQueuedThreadPoolImpl& Pool;
		};

		// The caller holds Mutex. New workers block on it in WorkerLoop until the caller lets go,
		// so they see the finished setup.
		bool CreateLocked(uint32 NumThreads, uint32 StackSize, EThreadPriority Priority, const TCHAR* Name)
		{
			if (bCreated || NumThreads == 0)
			{
				return false;
			}
			bCreated = true;
			for (uint32 Index = 0; Index < NumThreads; ++Index)
			{
				Workers.push_back(std::make_unique<FWorker>(*this));
				const FString ThreadName = FString::Printf(TEXT("%s %u"), Name ? Name : TEXT("Pool"), Index);
				FRunnableThread* Thread = FRunnableThread::Create(Workers.back().get(), *ThreadName, StackSize, Priority);
				// A thread that could not be created is skipped, and one that started is enough
				// for success.
				if (Thread)
				{
					Threads.emplace_back(Thread);
				}
			}
			return !Threads.empty();
		}

		void WorkerLoop()
		{
			for (;;)
			{
				IQueuedWork* Work = nullptr;
				{
					std::unique_lock<std::mutex> Lock(Mutex);
					// Stopping is tested apart from the pause, so a paused pool can still be
					// destroyed. Pausing holds back queued work only; work already running carries
					// on.
					Condition.wait(Lock, [this] { return bStopping || (!bPaused && !Queue.empty()); });
					if (bStopping)
					{
						return;
					}
					Work = Queue.front();
					Queue.pop_front();
				}
				// Called unlocked, so other workers can take work meanwhile and this work may
				// queue more.
				Work->DoThreadedWork();
			}
		}

		mutable std::mutex Mutex;
		std::condition_variable Condition;
		std::deque<IQueuedWork*> Queue;
		std::vector<std::unique_ptr<FWorker>> Workers;
		std::vector<std::unique_ptr<FRunnableThread>> Threads;
		uint32 LazyThreads = 0;
		bool bCreated = false;
		bool bStopping = false;
		bool bPaused = false;
	};

	uint32 DefaultWorkerCount()
	{
		const uint32 Cores = std::thread::hardware_concurrency();
		// Leaves one core free within 2 to 8 workers: 6 cores give 5, 16 give 8, and 1 core or an
		// unknown count (0) gives 2.
		return std::clamp<uint32>(Cores > 1 ? Cores - 1 : 1, 2, 8);
	}
}

FQueuedThreadPool* FQueuedThreadPool::Allocate()
{
	return new FQueuedThreadPoolImpl();
}

// Never destroyed: work may still be queued from static destructors at exit.
FQueuedThreadPool* GThreadPool = new FQueuedThreadPoolImpl(DefaultWorkerCount());

namespace KovoAsyncWork
{
	void PublishDone(FThreadSafeCounter& Counter)
	{
		{
			// Setting the counter under the mutex keeps a waiter from testing it, missing the
			// notification and then sleeping on.
			std::lock_guard<std::mutex> Lock(CompletionMutex());
			Counter.Set(0);
		}
		// Counter is not touched after the unlock, as a waiter that saw 0 may already have
		// destroyed it.
		CompletionCondition().notify_all();
	}

	void WaitDone(const FThreadSafeCounter& Counter)
	{
		std::unique_lock<std::mutex> Lock(CompletionMutex());
		CompletionCondition().wait(Lock, [&Counter] { return Counter.GetValue() == 0; });
	}

	bool WaitDoneFor(const FThreadSafeCounter& Counter, float Seconds)
	{
		std::unique_lock<std::mutex> Lock(CompletionMutex());
		// A negative time becomes 0, which only tests the counter. The result is whether it
		// reached 0 in time.
		return CompletionCondition().wait_for(Lock, std::chrono::duration<double>(std::max(Seconds, 0.0f)),
			[&Counter] { return Counter.GetValue() == 0; });
	}
}
