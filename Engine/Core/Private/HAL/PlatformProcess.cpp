/*
 * Wraps Linux process and thread services: thread ids, sleeping, the executable's path and
 * waitable events. The two paths are worked out on first use and kept in function-local statics,
 * so later calls return the same pointer without asking the system again. An event is a flag
 * guarded by a mutex and a condition variable; one obtained from FPlatformProcess is handed back
 * there, which deletes it, so the pointer is dead afterwards.
 */
#include "HAL/PlatformProcess.h"

#include "Strings/String.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

std::atomic<uint32> GGameThreadId{0};
std::atomic<bool> GIsGameThreadIdInitialized{false};

uint32 FPlatformTLS::GetCurrentThreadId()
{
	static thread_local const uint32 ThreadId = static_cast<uint32>(::syscall(SYS_gettid));
	return ThreadId;
}

bool IsInGameThread()
{
	return GIsGameThreadIdInitialized.load() && GGameThreadId.load() == FPlatformTLS::GetCurrentThreadId();
}

void SetGameThreadToCurrent()
{
	GGameThreadId.store(FPlatformTLS::GetCurrentThreadId());
	// Set after the id, so a thread that reads true here also finds the id stored.
	GIsGameThreadIdInitialized.store(true);
}

void FPlatformProcess::Sleep(float Seconds)
{
	if (Seconds > 0.0f)
	{
		std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
	}
	else
	{
		std::this_thread::yield();
	}
}

uint32 FPlatformProcess::GetCurrentProcessId()
{
	return static_cast<uint32>(::getpid());
}

const TCHAR* FPlatformProcess::ExecutablePath()
{
	static const FString Path = []
	{
		char Buffer[PATH_MAX];
		// readlink writes no terminator, so the returned length is what marks the end of the path.
		const ssize_t Length = ::readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
		return Length > 0 ? FString::FromUtf8(Buffer, static_cast<int32>(Length)) : FString();
	}();
	return *Path;
}

const TCHAR* FPlatformProcess::BaseDir()
{
	static const FString Dir = []
	{
		FString Path(ExecutablePath());
		int32 Slash = INDEX_NONE;
		// The slash is kept: /opt/app/run gives /opt/app/. An empty path has no slash and gives ./
		// instead.
		return Path.FindLastChar(u'/', Slash) ? Path.Left(Slash + 1) : FString(TEXT("./"));
	}();
	return *Dir;
}

namespace
{
	class FEventImpl final : public FEvent
	{
	public:
		bool Create(bool bInIsManualReset) override
		{
			bManualReset = bInIsManualReset;
			return true;
		}
		bool IsManualReset() override { return bManualReset; }

		void Trigger() override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			bTriggered = true;
			if (bManualReset)
			{
				Condition.notify_all();
			}
			else
			{
				Condition.notify_one();
			}
		}

		void Reset() override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			bTriggered = false;
		}

		bool Wait(uint32 WaitTime, const bool) override
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			const auto IsTriggered = [this] { return bTriggered; };
			bool bResult;
			if (WaitTime == MAX_uint32)
			{
				Condition.wait(Lock, IsTriggered);
				bResult = true;
			}
			else
			{
				// A WaitTime of 0 just polls the flag.
				bResult = Condition.wait_for(Lock, std::chrono::milliseconds(WaitTime), IsTriggered);
			}
			// An auto-reset event takes the signal back under the same lock, so one Trigger lets
			// one waiter through, and two before a Wait count as one.
			if (bResult && !bManualReset)
			{
				bTriggered = false;
			}
			return bResult;
		}

	private:
		std::mutex Mutex;
		std::condition_variable Condition;
		bool bTriggered = false;
		bool bManualReset = false;
	};
}

FEvent* FPlatformProcess::GetSynchEventFromPool(bool bIsManualReset)
{
	FEvent* Event = new FEventImpl();
	Event->Create(bIsManualReset);
	return Event;
}

void FPlatformProcess::ReturnSynchEventToPool(FEvent* Event)
{
	delete Event;
}
