// The malloc family of the benchmark programs: each call goes on to the C library's own
// allocator and, while a window is open, is counted. glibc lets a program replace these
// functions; its own internal allocations and those of every shared library then come here
// as well. Sizes are the blocks' usable sizes, read the same way on allocation and release.
#include "HeapCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <malloc.h>
#include <pthread.h>

extern "C"
{
	void* __libc_malloc(size_t Size);
	void __libc_free(void* Block);
	void* __libc_calloc(size_t Count, size_t Size);
	void* __libc_realloc(void* Block, size_t Size);
	void* __libc_memalign(size_t Alignment, size_t Size);
}

namespace
{
std::atomic<bool> bCounting{false};
std::atomic<bool> bCallingThreadOnly{false};
pthread_t WindowThread;

std::atomic<int64_t> Allocations{0};
std::atomic<int64_t> Frees{0};
std::atomic<int64_t> NetBytes{0};
std::atomic<int64_t> PeakBytes{0};

bool Counts()
{
	if (!bCounting.load(std::memory_order_relaxed))
	{
		return false;
	}
	return !bCallingThreadOnly.load(std::memory_order_relaxed) || pthread_equal(pthread_self(), WindowThread);
}

void NoteAllocation(void* Block)
{
	if (Block == nullptr || !Counts())
	{
		return;
	}
	Allocations.fetch_add(1, std::memory_order_relaxed);
	const int64_t Size = static_cast<int64_t>(malloc_usable_size(Block));
	const int64_t Now = NetBytes.fetch_add(Size, std::memory_order_relaxed) + Size;
	int64_t Peak = PeakBytes.load(std::memory_order_relaxed);
	while (Now > Peak && !PeakBytes.compare_exchange_weak(Peak, Now, std::memory_order_relaxed))
	{
	}
}

void NoteRelease(void* Block)
{
	if (Block == nullptr || !Counts())
	{
		return;
	}
	Frees.fetch_add(1, std::memory_order_relaxed);
	NetBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(Block)), std::memory_order_relaxed);
}
} // namespace

extern "C"
{
	void* malloc(size_t Size)
	{
		void* Block = __libc_malloc(Size);
		NoteAllocation(Block);
		return Block;
	}

	void free(void* Block)
	{
		NoteRelease(Block);
		__libc_free(Block);
	}

	void* calloc(size_t Count, size_t Size)
	{
		void* Block = __libc_calloc(Count, Size);
		NoteAllocation(Block);
		return Block;
	}

	void* realloc(void* Block, size_t Size)
	{
		// Counted as a release of the old block and an allocation of the new one.
		if (Block != nullptr && Size == 0)
		{
			NoteRelease(Block);
			__libc_free(Block);
			return nullptr;
		}
		const int64_t OldSize = Block != nullptr ? static_cast<int64_t>(malloc_usable_size(Block)) : 0;
		void* NewBlock = __libc_realloc(Block, Size);
		if (NewBlock != nullptr && Counts())
		{
			if (Block != nullptr)
			{
				Frees.fetch_add(1, std::memory_order_relaxed);
				NetBytes.fetch_sub(OldSize, std::memory_order_relaxed);
			}
			NoteAllocation(NewBlock);
		}
		return NewBlock;
	}

	void* reallocarray(void* Block, size_t Count, size_t Size)
	{
		size_t Bytes = 0;
		if (__builtin_mul_overflow(Count, Size, &Bytes))
		{
			errno = ENOMEM;
			return nullptr;
		}
		return realloc(Block, Bytes);
	}

	void* memalign(size_t Alignment, size_t Size)
	{
		void* Block = __libc_memalign(Alignment, Size);
		NoteAllocation(Block);
		return Block;
	}

	void* aligned_alloc(size_t Alignment, size_t Size)
	{
		return memalign(Alignment, Size);
	}

	int posix_memalign(void** Out, size_t Alignment, size_t Size)
	{
		if (Alignment < sizeof(void*) || (Alignment & (Alignment - 1)) != 0)
		{
			return EINVAL;
		}
		void* Block = memalign(Alignment, Size);
		if (Block == nullptr)
		{
			return ENOMEM;
		}
		*Out = Block;
		return 0;
	}

	void* valloc(size_t Size)
	{
		return memalign(4096, Size);
	}

	void* pvalloc(size_t Size)
	{
		return memalign(4096, (Size + 4095) & ~static_cast<size_t>(4095));
	}
}

namespace KovoBench::Heap
{
void Open(EScope Scope)
{
	bCounting.store(false);
	Allocations.store(0);
	Frees.store(0);
	NetBytes.store(0);
	PeakBytes.store(0);
	WindowThread = pthread_self();
	bCallingThreadOnly.store(Scope == EScope::CallingThread);
	bCounting.store(true);
}

FWindow Read()
{
	FWindow Window;
	Window.Allocations = Allocations.load();
	Window.Frees = Frees.load();
	Window.NetBytes = NetBytes.load();
	Window.PeakBytes = PeakBytes.load();
	return Window;
}

FWindow Close()
{
	bCounting.store(false);
	return Read();
}
} // namespace KovoBench::Heap
