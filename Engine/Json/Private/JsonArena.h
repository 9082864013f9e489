// Memory for the values of one parsed document. The reader makes a document's values and
// their text from a few large chunks instead of one heap block each, which roughly halves the
// cost of parsing and of releasing a large answer. The chunks are given back together when the
// last value made from them is released, so a value kept from a document keeps the memory of
// all the document's values alive (not that of its containers' element storage).
#pragma once

#include "CoreMinimal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace JsonDetail
{
	class FArena
	{
	public:
		// ExpectedBytes sizes the chunks (the input's size is a good guess).
		static FArena* Create(SIZE_T ExpectedBytes)
		{
			const SIZE_T ChunkSize = std::clamp<SIZE_T>(ExpectedBytes * 2, 1024, MaxChunkSize);
			return new FArena(ChunkSize);
		}

		FArena(const FArena&) = delete;
		FArena& operator=(const FArena&) = delete;

		// Builder thread only. Memory covered by the node it belongs to; takes no reference.
		void* Allocate(SIZE_T Size, SIZE_T Align)
		{
			// Aligning may step past the chunk's end, so compare before subtracting.
			char* Aligned = Cursor != nullptr ? AlignUp(Cursor, Align) : nullptr;
			if (Aligned != nullptr && Aligned <= Limit && Size <= static_cast<SIZE_T>(Limit - Aligned))
			{
				Cursor = Aligned + Size;
				return Aligned;
			}
			if (Size + Align > ChunkSize / 4)
			{
				// An outsized block gets a chunk of its own; carving goes on in the current one.
				return AlignUp(NewChunk(Size + Align), Align);
			}
			char* Start = NewChunk(ChunkSize);
			Limit = Start + ChunkSize;
			Aligned = AlignUp(Start, Align);
			Cursor = Aligned + Size;
			return Aligned;
		}

		// Builder thread only: memory for one reference-counted node.
		void* AllocateNode(SIZE_T Size, SIZE_T Align)
		{
			++NodesMade;
			return Allocate(Size, Align);
		}

		// Any thread: a node made here was released.
		void ReleaseNode()
		{
			if (Refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
			{
				delete this;
			}
		}

		// Ends building. Until now the builder's hold kept the count from reaching zero; from
		// now on it is the number of nodes alive, and the arena goes with the last of them.
		void FinishBuilding()
		{
			const int64 Drop = BuilderHold - NodesMade;
			if (Refs.fetch_sub(Drop, std::memory_order_acq_rel) == Drop)
			{
				delete this;
			}
		}

	private:
		static constexpr SIZE_T MaxChunkSize = 4u << 20;
		static constexpr int64 BuilderHold = int64(1) << 62;

		struct FChunk
		{
			FChunk* Next;
		};

		explicit FArena(SIZE_T InChunkSize) : ChunkSize(InChunkSize) {}

		~FArena()
		{
			while (Chunks != nullptr)
			{
				FChunk* Next = Chunks->Next;
				std::free(Chunks);
				Chunks = Next;
			}
		}

		static char* AlignUp(char* P, SIZE_T Align)
		{
			return reinterpret_cast<char*>((reinterpret_cast<UPTRINT>(P) + (Align - 1)) & ~static_cast<UPTRINT>(Align - 1));
		}

		// A chunk with Usable bytes after its header.
		char* NewChunk(SIZE_T Usable)
		{
			FChunk* Chunk = static_cast<FChunk*>(std::malloc(sizeof(FChunk) + Usable));
			if (Chunk == nullptr)
			{
				throw std::bad_alloc();
			}
			Chunk->Next = Chunks;
			Chunks = Chunk;
			return reinterpret_cast<char*>(Chunk + 1);
		}

		std::atomic<int64> Refs{BuilderHold};
		int64 NodesMade = 0;
		FChunk* Chunks = nullptr;
		char* Cursor = nullptr;
		char* Limit = nullptr;
		const SIZE_T ChunkSize;
	};

	// Allocator that takes nodes from an arena; for std::allocate_shared.
	template <typename T>
	struct TArenaAllocator
	{
		using value_type = T;

		explicit TArenaAllocator(FArena* InArena) : Arena(InArena) {}
		template <typename U>
		TArenaAllocator(const TArenaAllocator<U>& Other) : Arena(Other.Arena)
		{
		}

		T* allocate(SIZE_T Count) { return static_cast<T*>(Arena->AllocateNode(Count * sizeof(T), alignof(T))); }
		void deallocate(T*, SIZE_T) { Arena->ReleaseNode(); }

		template <typename U>
		bool operator==(const TArenaAllocator<U>& Other) const
		{
			return Arena == Other.Arena;
		}

		FArena* Arena;
	};
}
