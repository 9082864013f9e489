#include "HAL/Runnable.h"

#include "Logging/Log.h"
#include "Strings/StringConv.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
	class FRunnableThreadPosix final : public FRunnableThread
	{
	public:
		~FRunnableThreadPosix() override
		{
			if (bStarted)
			{
				Kill(true);
			}
		}

		bool Start(FRunnable* InRunnable, const TCHAR* InThreadName, uint32 InStackSize, EThreadPriority InPriority)
		{
			Runnable = InRunnable;
			ThreadName = InThreadName ? InThreadName : TEXT("Unnamed");
			ThreadPriority = InPriority;

			pthread_attr_t Attributes;
			if (pthread_attr_init(&Attributes) != 0)
			{
				return false;
			}
			if (InStackSize > 0)
			{
				const size_t PageSize = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
				size_t StackSize = std::max<size_t>(InStackSize, PTHREAD_STACK_MIN);
				StackSize = (StackSize + PageSize - 1) / PageSize * PageSize;
				if (pthread_attr_setstacksize(&Attributes, StackSize) != 0)
				{
					LOG_LINE(LogCore, Warning, TEXT("Thread %s: stack size %u refused, using the default"), *ThreadName, InStackSize);
				}
			}
			const int Result = pthread_create(&Thread, &Attributes, &FRunnableThreadPosix::ThreadEntry, this);
			pthread_attr_destroy(&Attributes);
			if (Result != 0)
			{
				LOG_LINE(LogCore, Error, TEXT("Thread %s could not be created (error %d)"), *ThreadName, Result);
				return false;
			}
			bStarted = true;

			// Wait until Init has run so the caller sees the id and the outcome of Init.
			std::unique_lock<std::mutex> Lock(InitMutex);
			InitDone.wait(Lock, [this] { return bInitFinished; });
			if (!bInitSucceeded)
			{
				Lock.unlock();
				WaitForCompletion();
				Runnable = nullptr;
				return false;
			}
			return true;
		}

		bool Kill(bool bShouldWait) override
		{
			if (Runnable)
			{
				Runnable->Stop();
			}
			if (bShouldWait)
			{
				WaitForCompletion();
			}
			return true;
		}

		void WaitForCompletion() override
		{
			std::lock_guard<std::mutex> Lock(JoinMutex);
			if (bStarted && !bJoined)
			{
				if (pthread_equal(pthread_self(), Thread))
				{
					// A runnable that deletes its own thread object cannot join itself.
					pthread_detach(Thread);
				}
				else
				{
					pthread_join(Thread, nullptr);
				}
				bJoined = true;
			}
		}

		void SetThreadPriority(EThreadPriority NewPriority) override { ThreadPriority = NewPriority; }

	private:
		static void* ThreadEntry(void* Parameter)
		{
			static_cast<FRunnableThreadPosix*>(Parameter)->Run();
			return nullptr;
		}

		void SetOwnName()
		{
			// The kernel keeps at most 15 bytes of a thread name.
			std::string Name = FTCHARToUTF8(*ThreadName).Get();
			if (Name.size() > 15)
			{
				Name.resize(15);
				// Do not leave half of a multi-byte character.
				while (!Name.empty() && (static_cast<unsigned char>(Name.back()) & 0xC0) == 0x80)
				{
					Name.pop_back();
				}
				if (!Name.empty() && (static_cast<unsigned char>(Name.back()) & 0xC0) == 0xC0)
				{
					Name.pop_back();
				}
			}
			pthread_setname_np(pthread_self(), Name.c_str());
		}

		void Run()
		{
			// The name's buffer is freed before the runnable runs: a thread that runs until the
			// process ends (a pool worker) keeps nothing of its own on the heap.
			SetOwnName();
			ThreadID = FPlatformTLS::GetCurrentThreadId();

			const bool bInit = Runnable->Init();
			{
				std::lock_guard<std::mutex> Lock(InitMutex);
				bInitSucceeded = bInit;
				bInitFinished = true;
			}
			InitDone.notify_all();
			if (bInit)
			{
				Runnable->Run();
				Runnable->Exit();
			}
		}

		pthread_t Thread{};
		bool bStarted = false;
		bool bJoined = false;
		std::mutex JoinMutex;
		std::mutex InitMutex;
		std::condition_variable InitDone;
		bool bInitFinished = false;
		bool bInitSucceeded = false;
	};
}

FRunnableThread* FRunnableThread::Create(FRunnable* InRunnable, const TCHAR* ThreadName, uint32 InStackSize,
	EThreadPriority InThreadPri, uint64 /*InThreadAffinityMask*/)
{
	if (InRunnable == nullptr)
	{
		return nullptr;
	}
	FRunnableThreadPosix* Thread = new FRunnableThreadPosix();
	if (!Thread->Start(InRunnable, ThreadName, InStackSize, InThreadPri))
	{
		// Init failed (the thread has ended or is ending) or the thread never started.
		delete Thread;
		return nullptr;
	}
	return Thread;
}
