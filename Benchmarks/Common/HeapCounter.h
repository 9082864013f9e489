// Heap accounting for the benchmark programs. The program's own malloc family (HeapCounter.cpp)
// sits in front of the C library's, so every block is seen: operator new, the JSON arena's
// chunks, libcurl's and the loopback server's. Counting costs an atomic or two per call, so it
// runs only inside a window that a benchmark opens around what it measures, never while a
// benchmark is being timed.
#pragma once

#include <cstdint>

namespace KovoBench::Heap
{
enum class EScope
{
	AllThreads,
	// Only blocks that the thread which opened the window allocates or frees.
	CallingThread,
};

struct FWindow
{
	int64_t Allocations = 0;
	int64_t Frees = 0;
	// Bytes allocated minus bytes freed inside the window (blocks freed here that were made
	// before it count as well, so this can be negative).
	int64_t NetBytes = 0;
	// The highest NetBytes reached inside the window.
	int64_t PeakBytes = 0;
};

// Zeroes the counts and starts counting.
void Open(EScope Scope = EScope::AllThreads);
// The counts so far; the window stays open.
FWindow Read();
// Stops counting and returns the counts.
FWindow Close();

// Opens a window for its scope.
class FScopedWindow
{
public:
	explicit FScopedWindow(EScope Scope = EScope::AllThreads) { Open(Scope); }
	~FScopedWindow()
	{
		if (!bClosed)
		{
			Close();
		}
	}
	FScopedWindow(const FScopedWindow&) = delete;
	FScopedWindow& operator=(const FScopedWindow&) = delete;

	FWindow Read() const { return Heap::Read(); }
	FWindow Close()
	{
		bClosed = true;
		return Heap::Close();
	}

private:
	bool bClosed = false;
};
} // namespace KovoBench::Heap
