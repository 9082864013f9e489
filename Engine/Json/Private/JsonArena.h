// Memory for the values of one parsed document. The reader makes a document's values and
// their text from a few chunks instead of one heap block each, which roughly halves the cost
// of parsing and of releasing a large answer. The chunks are given back together when the
// last value made from them is released, so a value kept from a document keeps the memory of
// all the document's values alive (not that of its containers' element storage).
//
// Chunks are made of aligned pages, each starting with its arena's address, so a node finds
// its arena from its own address and carries no pointer to it. Nodes are carved upwards in pages from a chunk's start;
// other data (text, entry arrays), which never looks for its arena, downwards from its end
// across page bounds, so that neither leaves the tail of a page unused for the other.
#pragma once

#include "CoreMinimal.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace JsonDetail
{
	class FArena
	{
	public:
		static constexpr SIZE_T PageSize = 4096;

		// ExpectedBytes sizes the first chunk (the input's size is a good guess). The arena
		// lives in its own first page.
		static FArena* Create(SIZE_T ExpectedBytes)
		{
			const SIZE_T ChunkSize = RoundToPages(std::clamp<SIZE_T>(ExpectedBytes * 2, PageSize, FirstChunkCap));
			char* const Chunk = NewPagedChunk(ChunkSize);
			FArena* const Arena = ::new (Chunk + HeaderSize) FArena(ChunkSize);
			Arena->InitPage(Chunk, nullptr);
			Arena->Chunks = Chunk;
			Arena->DataTop = Chunk + ChunkSize;
			Arena->Cursor = Chunk + HeaderSize + sizeof(FArena);
			Arena->PageLimit = Chunk + PageSize;
			return Arena;
		}

		FArena(const FArena&) = delete;
		FArena& operator=(const FArena&) = delete;

		// Builder thread only: data covered by the node it belongs to; takes no reference.
		void* Allocate(SIZE_T Size, SIZE_T Align)
		{
			if (Size + Align > MaxData)
			{
				// An outsized block gets a heap block of its own; carving goes on in the chunks.
				return AlignUp(NewOutsized(Size + Align), Align);
			}
			// Compared as addresses: the chunk may not have room for Size below DataTop.
			UPTRINT At = (reinterpret_cast<UPTRINT>(DataTop) - Size) & ~static_cast<UPTRINT>(Align - 1);
			if (reinterpret_cast<UPTRINT>(DataTop) < Size || At < reinterpret_cast<UPTRINT>(Cursor))
			{
				NewChunk();
				At = (reinterpret_cast<UPTRINT>(DataTop) - Size) & ~static_cast<UPTRINT>(Align - 1);
			}
			DataTop = reinterpret_cast<char*>(At);
			return DataTop;
		}

		// Builder thread only: memory for one reference-counted node.
		void* AllocateNode(SIZE_T Size, SIZE_T Align)
		{
			check(Size + Align <= MaxNode);
			++NodesMade;
			char* Aligned = AlignUp(Cursor, Align);
			if (Aligned + Size > std::min(PageLimit, DataTop))
			{
				NextPage();
				Aligned = AlignUp(Cursor, Align);
			}
			Cursor = Aligned + Size;
			return Aligned;
		}

		// The arena that made the node at this address.
		static FArena* Of(const void* Node)
		{
			return *reinterpret_cast<FArena* const*>(reinterpret_cast<UPTRINT>(Node) & ~static_cast<UPTRINT>(PageSize - 1));
		}

		// Any thread: the node at this address, made by some arena, was released.
		static void ReleaseNodeAt(const void* Node) { Of(Node)->ReleaseNodes(1); }

		// Any thread: Count nodes this arena made were released.
		void ReleaseNodes(int64 Count)
		{
			if (Refs.fetch_sub(Count, std::memory_order_acq_rel) == Count)
			{
				Destroy(this);
			}
		}

		// Ends building. Until now the builder's hold kept the count from reaching zero; from
		// now on it is the number of nodes alive, and the arena goes with the last of them.
		void FinishBuilding()
		{
			const int64 Drop = BuilderHold - NodesMade;
			if (Refs.fetch_sub(Drop, std::memory_order_acq_rel) == Drop)
			{
				Destroy(this);
			}
		}

	private:
		static constexpr SIZE_T FirstChunkCap = 64u << 10;
		static constexpr SIZE_T MaxChunkSize = 256u << 10;
		// A page starts with its arena's address and, in a chunk's first page, the next chunk.
		static constexpr SIZE_T HeaderSize = 16;
		// Nodes are small; data blocks beyond a page's size take heap blocks of their own.
		static constexpr SIZE_T MaxNode = 512;
		static constexpr SIZE_T MaxData = PageSize;
		static constexpr int64 BuilderHold = int64(1) << 62;

		struct FPageHeader
		{
			FArena* Arena;
			char* NextChunk;
		};
		static_assert(sizeof(FPageHeader) <= HeaderSize);

		struct FOutsized
		{
			FOutsized* Next;
			// Keeps what follows aligned like a heap block.
			alignas(16) char Data[1];
		};

		explicit FArena(SIZE_T InChunkSize) : ChunkSize(InChunkSize) {}
		~FArena() = default;

		static void Destroy(FArena* Arena)
		{
			// The arena lives in its first chunk, which goes last.
			char* Chunk = Arena->Chunks;
			FOutsized* Outsized = Arena->OutsizedBlocks;
			Arena->~FArena();
			while (Outsized != nullptr)
			{
				FOutsized* const Next = Outsized->Next;
				std::free(Outsized);
				Outsized = Next;
			}
			while (Chunk != nullptr)
			{
				char* const Next = reinterpret_cast<FPageHeader*>(Chunk)->NextChunk;
				std::free(Chunk);
				Chunk = Next;
			}
		}

		static SIZE_T RoundToPages(SIZE_T Bytes) { return (Bytes + PageSize - 1) & ~(PageSize - 1); }

		static char* AlignUp(char* P, SIZE_T Align)
		{
			return reinterpret_cast<char*>((reinterpret_cast<UPTRINT>(P) + (Align - 1)) & ~static_cast<UPTRINT>(Align - 1));
		}

		static char* NewPagedChunk(SIZE_T Size)
		{
			void* const Chunk = std::aligned_alloc(PageSize, Size);
			if (Chunk == nullptr)
			{
				throw std::bad_alloc();
			}
			return static_cast<char*>(Chunk);
		}

		void InitPage(char* Page, char* NextChunk)
		{
			FPageHeader* const Header = reinterpret_cast<FPageHeader*>(Page);
			Header->Arena = this;
			Header->NextChunk = NextChunk;
		}

		// Moves the node cursor to the start of the next page, in this chunk while the data
		// carved from its end leaves a whole page, or else in a new chunk.
		void NextPage()
		{
			char* const Page = PageLimit;
			if (Page + PageSize > DataTop)
			{
				NewChunk();
				return;
			}
			InitPage(Page, nullptr);
			Cursor = Page + HeaderSize;
			PageLimit = Page + PageSize;
		}

		// Starts a new chunk for nodes and data both. Chunks double up to a cap, so that a
		// large document leaves at most one capped chunk's gap unused and a small one still
		// needs only one chunk.
		void NewChunk()
		{
			ChunkSize = std::min(ChunkSize * 2, MaxChunkSize);
			char* const Chunk = NewPagedChunk(ChunkSize);
			// The first chunk holds the arena, so new chunks go second in the list.
			FPageHeader* const First = reinterpret_cast<FPageHeader*>(Chunks);
			InitPage(Chunk, First->NextChunk);
			First->NextChunk = Chunk;
			Cursor = Chunk + HeaderSize;
			PageLimit = Chunk + PageSize;
			DataTop = Chunk + ChunkSize;
		}

		char* NewOutsized(SIZE_T Size)
		{
			FOutsized* const Block = static_cast<FOutsized*>(std::malloc(offsetof(FOutsized, Data) + Size));
			if (Block == nullptr)
			{
				throw std::bad_alloc();
			}
			Block->Next = OutsizedBlocks;
			OutsizedBlocks = Block;
			return Block->Data;
		}

		std::atomic<int64> Refs{BuilderHold};
		int64 NodesMade = 0;
		char* Chunks = nullptr;
		FOutsized* OutsizedBlocks = nullptr;
		char* Cursor = nullptr;
		char* PageLimit = nullptr;
		// Data is carved downwards from here.
		char* DataTop = nullptr;
		SIZE_T ChunkSize;
	};
}
