// The memory of one libstrophe context, with every live block on a list.
//
// libstrophe keeps per-login state as the user data of stanza handlers (the SCRAM context and
// its first message, for one) and frees it only when the handler runs; a connection released
// before that, because the stream died during authentication, would leak it. Every block is
// tagged with the connection that was current when it was made, so that what a released
// connection left behind can be freed with it.
#pragma once

#include <strophe.h>

#include <cstddef>
#include <cstdint>

class FXmppContextMemory
{
public:
	FXmppContextMemory();
	// Frees whatever is still live.
	~FXmppContextMemory();
	FXmppContextMemory(const FXmppContextMemory&) = delete;
	FXmppContextMemory& operator=(const FXmppContextMemory&) = delete;

	// The allocator to hand to xmpp_ctx_new.
	const xmpp_mem_t* Get() const { return &Mem; }

	// Blocks made from now on belong to Generation (0: to the context itself).
	void SetGeneration(uint64_t InGeneration) { Generation = InGeneration; }
	// Frees the live blocks of Generation (all of them when Generation is ~0); the number freed.
	size_t FreeGeneration(uint64_t InGeneration);
	size_t FreeAll() { return FreeGeneration(~uint64_t(0)); }
	size_t GetLiveBlocks() const { return LiveBlocks; }

private:
	struct alignas(16) FBlock
	{
		FBlock* Prev;
		FBlock* Next;
		uint64_t Generation;
	};

	static void* Alloc(size_t Size, void* UserData);
	static void Free(void* Pointer, void* UserData);
	static void* Realloc(void* Pointer, size_t Size, void* UserData);

	void Link(FBlock* Block);
	void Unlink(FBlock* Block);

	xmpp_mem_t Mem{};
	FBlock Head{};
	uint64_t Generation = 0;
	size_t LiveBlocks = 0;
};
