// Locks: a recursive critical section, a reader-writer lock and their scope guards.
#pragma once

#include "CoreTypes.h"
#include "HAL/PlatformProcess.h"
#include "HAL/ThreadSafeCounter.h"

#include <mutex>
#include <shared_mutex>

// Recursive: the owning thread may lock it again (callbacks fired under a lock may re-enter).
class CORE_API FCriticalSection
{
public:
	FCriticalSection() = default;
	FCriticalSection(const FCriticalSection&) = delete;
	FCriticalSection& operator=(const FCriticalSection&) = delete;

	void Lock() { Mutex.lock(); }
	bool TryLock() { return Mutex.try_lock(); }
	void Unlock() { Mutex.unlock(); }
	// The spin count of some platforms has no meaning here.
	void SetSpinCount(uint32) {}

private:
	std::recursive_mutex Mutex;
};

class FScopeLock
{
public:
	explicit FScopeLock(FCriticalSection* InSyncObject) : SyncObject(InSyncObject)
	{
		CORE_ASSERT(SyncObject != nullptr);
		SyncObject->Lock();
	}
	~FScopeLock() { Unlock(); }
	void Unlock()
	{
		if (SyncObject)
		{
			SyncObject->Unlock();
			SyncObject = nullptr;
		}
	}
	FScopeLock(const FScopeLock&) = delete;
	FScopeLock& operator=(const FScopeLock&) = delete;

private:
	FCriticalSection* SyncObject;
};

// Not recursive: a thread that holds the write lock must not lock again.
class CORE_API FRWLock
{
public:
	FRWLock() = default;
	FRWLock(const FRWLock&) = delete;
	FRWLock& operator=(const FRWLock&) = delete;

	void ReadLock() { Mutex.lock_shared(); }
	void ReadUnlock() { Mutex.unlock_shared(); }
	void WriteLock() { Mutex.lock(); }
	void WriteUnlock() { Mutex.unlock(); }
	bool TryReadLock() { return Mutex.try_lock_shared(); }
	bool TryWriteLock() { return Mutex.try_lock(); }

private:
	std::shared_mutex Mutex;
};

class FReadScopeLock
{
public:
	explicit FReadScopeLock(FRWLock& InLock) : Lock(InLock) { Lock.ReadLock(); }
	~FReadScopeLock() { Lock.ReadUnlock(); }
	FReadScopeLock(const FReadScopeLock&) = delete;
	FReadScopeLock& operator=(const FReadScopeLock&) = delete;

private:
	FRWLock& Lock;
};

class FWriteScopeLock
{
public:
	explicit FWriteScopeLock(FRWLock& InLock) : Lock(InLock) { Lock.WriteLock(); }
	~FWriteScopeLock() { Lock.WriteUnlock(); }
	FWriteScopeLock(const FWriteScopeLock&) = delete;
	FWriteScopeLock& operator=(const FWriteScopeLock&) = delete;

private:
	FRWLock& Lock;
};
