/*
 * Serves a libstrophe context from malloc, putting an FBlock header in front of each allocation
 * and chaining the headers in a circular list through Head. The static callbacks get their object
 * back from userdata and step between header and payload by one FBlock, while Link and Unlink keep
 * list and count in step. FreeGeneration walks that list to release what one connection left
 * behind. Nothing here locks, so calls on one object must not overlap.
 */
#include "XmppContextMemory.h"

#include <cstdlib>

FXmppContextMemory::FXmppContextMemory()
{
	// An empty list is Head pointing at itself, so Link and Unlink need no null checks.
	Head.Prev = Head.Next = &Head;
	Mem.alloc = &FXmppContextMemory::Alloc;
	Mem.free = &FXmppContextMemory::Free;
	Mem.realloc = &FXmppContextMemory::Realloc;
	Mem.userdata = this;
}

FXmppContextMemory::~FXmppContextMemory()
{
	FreeAll();
}

void FXmppContextMemory::Link(FBlock* Block)
{
	Block->Generation = Generation;
	Block->Prev = &Head;
	Block->Next = Head.Next;
	Head.Next->Prev = Block;
	Head.Next = Block;
	++LiveBlocks;
}

void FXmppContextMemory::Unlink(FBlock* Block)
{
	Block->Prev->Next = Block->Next;
	Block->Next->Prev = Block->Prev;
	--LiveBlocks;
}

size_t FXmppContextMemory::FreeGeneration(uint64_t InGeneration)
{
	size_t Freed = 0;
	for (FBlock* Block = Head.Next; Block != &Head;)
	{
		// Read before the block is freed, since the link lives inside it.
		FBlock* Next = Block->Next;
		if (InGeneration == ~uint64_t(0) || Block->Generation == InGeneration)
		{
			Unlink(Block);
			std::free(Block);
			++Freed;
		}
		Block = Next;
	}
	return Freed;
}

void* FXmppContextMemory::Alloc(size_t Size, void* UserData)
{
	FBlock* Block = static_cast<FBlock*>(std::malloc(sizeof(FBlock) + Size));
	if (!Block)
	{
		return nullptr;
	}
	static_cast<FXmppContextMemory*>(UserData)->Link(Block);
	return Block + 1;
}

void FXmppContextMemory::Free(void* Pointer, void* UserData)
{
	if (Pointer)
	{
		FBlock* Block = static_cast<FBlock*>(Pointer) - 1;
		static_cast<FXmppContextMemory*>(UserData)->Unlink(Block);
		std::free(Block);
	}
}

void* FXmppContextMemory::Realloc(void* Pointer, size_t Size, void* UserData)
{
	if (!Pointer)
	{
		return Alloc(Size, UserData);
	}
	FXmppContextMemory* Self = static_cast<FXmppContextMemory*>(UserData);
	FBlock* Block = static_cast<FBlock*>(Pointer) - 1;
	const uint64_t BlockGeneration = Block->Generation;
	// Unlinked before realloc: a move would leave the neighbours pointing at freed memory.
	Self->Unlink(Block);
	FBlock* Moved = static_cast<FBlock*>(std::realloc(Block, sizeof(FBlock) + Size));
	if (!Moved)
	{
		// The old block is still valid and stays listed.
		Self->Link(Block);
		Block->Generation = BlockGeneration;
		return nullptr;
	}
	Self->Link(Moved);
	// Link stamped the current generation, so the old one is put back: a block made under 3 and
	// grown under 4 still goes with 3.
	Moved->Generation = BlockGeneration;
	return Moved + 1;
}
