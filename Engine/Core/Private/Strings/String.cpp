/*
 * Implements a UTF-16 string over one heap block, together with its searching, hashing and
 * printf-style formatting. A string without a block is empty; otherwise the block's Refs is 0
 * while a single string owns it and may write to it, or counts the owners once ShareStorage has
 * marked it shared. Writers obtain a block of their own through MakeRoom, which keeps the text,
 * and then set the length and the closing zero themselves. The inline cutting methods meet in
 * KeepRange, and most copying variants build a new string from a view. Formatting parses each
 * directive, rebuilds it as a narrow C format for numbers, and appends the finished text in one
 * go.
 */
#include "Strings/String.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <new>
#include <string>

namespace
{
	inline TCHAR Lower(TCHAR C) { return FChar::ToLower(C); }

	// Four UTF-16 code units packed in a word, for the ASCII fast paths of the case-insensitive
	// compare and hash.
	constexpr uint64 NonAsciiLanes = 0xFF80FF80FF80FF80ull;
	// The bit in which LowerAsciiUnits collects its range tests. Moved right by two places it
	// becomes 0x20, the difference between an upper-case and a lower-case ASCII letter.
	constexpr uint64 LaneBit7 = 0x0080008000800080ull;

	inline uint64 LoadUnits(const TCHAR* P)
	{
		uint64 Word;
		// Copied rather than read through a cast pointer, because P need not be aligned to eight
		// bytes.
		std::memcpy(&Word, P, sizeof(Word));
		return Word;
	}

	// Lower-cases 'A'..'Z' in each lane of a word whose lanes are all below 0x80 (as
	// FChar::ToLower does); no lane carries into the next.
	inline uint64 LowerAsciiUnits(uint64 Word)
	{
		// 'A' is 0x41 and gives 0x80, while '@' gives 0x7F. The highest lane, 0x7F, reaches only
		// 0xBE, so it stays inside its 16 bits.
		const uint64 AtLeastA = Word + 0x003F003F003F003Full; // lane >= 'A' sets bit 7
		// 'Z' is 0x5A and gives 0x7F, while '[' gives 0x80, so a lane with bit 7 set in the first
		// sum but not in this one holds a capital.
		const uint64 AboveZ = Word + 0x0025002500250025ull;	  // lane > 'Z' sets bit 7
		return Word | (((AtLeastA & ~AboveZ) & LaneBit7) >> 2);
	}

	// Both ranges must hold Count units; the callers compare lengths before they come here.
	bool EqualRange(const TCHAR* A, const TCHAR* B, SIZE_T Count, ESearchCase::Type SearchCase)
	{
		if (SearchCase == ESearchCase::CaseSensitive)
		{
			return std::char_traits<TCHAR>::compare(A, B, Count) == 0;
		}
		SIZE_T I = 0;
		// Four code units at a time while both sides are plain ASCII.
		for (; I + 4 <= Count; I += 4)
		{
			const uint64 WA = LoadUnits(A + I);
			const uint64 WB = LoadUnits(B + I);
			if (((WA | WB) & NonAsciiLanes) != 0)
			{
				break;
			}
			// Identical words need no lowering, so the cheap test comes first.
			if (WA != WB && LowerAsciiUnits(WA) != LowerAsciiUnits(WB))
			{
				return false;
			}
		}
		for (; I < Count; ++I)
		{
			if (Lower(A[I]) != Lower(B[I]))
			{
				return false;
			}
		}
		return true;
	}

	// Value is 64 bits wide so that callers can pass a difference such as Len() - Count without
	// overflow, even for the most negative Count.
	inline int32 ClampToLen(int64 Value, int32 Len)
	{
		return static_cast<int32>(std::clamp<int64>(Value, 0, Len));
	}

	// Over the lower-cased code units, four at a time; the buckets mix the result further.
	uint32 HashIgnoringCase(const TCHAR* P, SIZE_T Count)
	{
		// The length is part of the seed because the last word is padded with zeros: "a" and "a"
		// followed by a NUL would otherwise feed the same word.
		uint64 Hash = 0x9E3779B97F4A7C15ull ^ Count;
		auto Step = [&Hash](uint64 Word)
		{
			Hash = (Hash ^ Word) * 0xFF51AFD7ED558CCDull;
			Hash ^= Hash >> 32;
		};
		SIZE_T I = 0;
		for (; I + 4 <= Count; I += 4)
		{
			const uint64 Word = LoadUnits(P + I);
			if ((Word & NonAsciiLanes) == 0)
			{
				Step(LowerAsciiUnits(Word));
			}
			else
			{
				// The first unit goes into the lowest 16 bits, as a little-endian load places it,
				// so both branches give the same word for units that lower-case alike.
				Step(uint64(Lower(P[I])) | uint64(Lower(P[I + 1])) << 16 | uint64(Lower(P[I + 2])) << 32 | uint64(Lower(P[I + 3])) << 48);
			}
		}
		if (I < Count)
		{
			uint64 Word = 0;
			// The one to three units left over are packed the same way, with the unused upper
			// lanes left at zero.
			for (SIZE_T Shift = 0; I < Count; ++I, Shift += 16)
			{
				Word |= uint64(Lower(P[I])) << Shift;
			}
			Step(Word);
		}
		// Folds high bits into the low half before the upper 32 bits are cut off.
		return static_cast<uint32>(Hash ^ (Hash >> 29));
	}

	// The longest text a string holds: its block size must stay within an int32 of bytes.
	constexpr int64 MaxUnits = (static_cast<int64>(MAX_int32) - 64) / 2;

	// Tests the upper bound only, so Count must not be negative. It throws before its callers have
	// changed any text.
	int32 CheckedUnits(int64 Count)
	{
		if (Count > MaxUnits)
		{
			throw std::length_error("FString: text too long");
		}
		return static_cast<int32>(Count);
	}
}

// A lone terminator that needs no allocation. AppendUninitialized returns it when a string without
// a block is asked for no units, so nothing may be written through that pointer.
TCHAR FString::EmptyUnits[1] = {0};

// --- storage ---------------------------------------------------------------------------------

namespace
{
	// Capacity does not count the closing zero, which is the extra unit here: a capacity of 10
	// takes the header plus 22 bytes.
	SIZE_T BlockBytes(int32 Capacity, SIZE_T HeaderBytes)
	{
		return HeaderBytes + (static_cast<SIZE_T>(Capacity) + 1) * sizeof(TCHAR);
	}
}

// Leaves the caller's pointer as it was, so a caller that keeps its string must replace or clear
// Rep. The acquire-release decrement makes the last owner see the other owners' accesses as
// finished before it frees the block.
void FString::Release(FRep* Block)
{
	// A unique block has this string as its only owner; a shared one goes with its last.
	if (Block->Refs.load(std::memory_order_relaxed) == 0 || Block->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
	{
		// Blocks are built by placement new in malloc memory, which lets MakeRoom and Shrink use
		// realloc; they must therefore end with an explicit destructor call and free, not delete.
		Block->~FRep();
		std::free(Block);
	}
}

// Gives back several shares with a single atomic step. The block must be a shared one with at
// least Count owners; a unique block's count of 0 would wrap around instead of reaching the test.
void FString::ReleaseShares(const void* Block, uint32 Count)
{
	FRep* const Shared = const_cast<FRep*>(static_cast<const FRep*>(Block));
	if (Count != 0 && Shared->Refs.fetch_sub(Count, std::memory_order_acq_rel) == Count)
	{
		Shared->~FRep();
		std::free(Shared);
	}
}

// Returns writable units in a block that this string alone owns, with room for at least
// MinCapacity and the old text still in place. Rep->Len stays at the old length, so the caller
// sets the new length and terminator. With bGrow the block gets spare room for later appends. A
// failed allocation throws and leaves the text as it was, and on success earlier pointers into the
// text may be stale.
TCHAR* FString::MakeRoom(int32 MinCapacity, bool bGrow)
{
	const int32 OldLen = Len();
	// The relaxed load spares unique blocks the second one. The acquire load pairs with the
	// decrement in Release, so the former owners have finished reading before this string starts
	// to write.
	if (Rep && Rep->Refs.load(std::memory_order_relaxed) != 0 && Rep->Refs.load(std::memory_order_acquire) == 1)
	{
		// The other strings that shared the block are gone: it is this one's again.
		Rep->Refs.store(0, std::memory_order_relaxed);
	}
	const bool bUnique = Rep && Rep->Refs.load(std::memory_order_relaxed) == 0;
	if (bUnique && Rep->Capacity >= MinCapacity)
	{
		return Rep->Chars();
	}
	// A request below the current length must not cut the text, for instance a small Reserve on a
	// long shared string.
	int64 NewCapacity = std::max(MinCapacity, OldLen);
	if (bGrow)
	{
		if (Rep)
		{
			// Doubling keeps the cost of repeated appends low: a full block of 100 units asked for
			// 101 goes to 200. The product is 64-bit and capped at MaxUnits, so it cannot
			// overflow.
			NewCapacity = std::max<int64>(NewCapacity, std::min<int64>(static_cast<int64>(Rep->Capacity) * 2, MaxUnits));
		}
		// Up to the end of the allocator's size class (24 + 16k usable bytes with the usual
		// malloc), which the block takes up anyway.
		const int64 Wanted = static_cast<int64>(BlockBytes(static_cast<int32>(NewCapacity), sizeof(FRep)));
		// Rounds up to the next size of the form 24 + 16k: 50 wanted bytes give 73, then 64, then
		// 56, while 40 stays 40.
		const int64 Usable = std::max<int64>(24, ((Wanted + 23) & ~int64(15)) - 8);
		// Turns usable bytes back into units, less one for the terminator. The inner maximum keeps
		// rounding from lowering the capacity already chosen.
		NewCapacity = std::min<int64>(std::max<int64>(NewCapacity, (Usable - static_cast<int64>(sizeof(FRep))) / 2 - 1), MaxUnits);
	}
	// Reserve hands over its count unchecked, so an oversized request is refused here, before any
	// memory is requested.
	NewCapacity = CheckedUnits(NewCapacity);
	const SIZE_T Bytes = BlockBytes(static_cast<int32>(NewCapacity), sizeof(FRep));
	if (bUnique)
	{
		// Units only: realloc may grow the block where it lies.
		void* const Grown = std::realloc(static_cast<void*>(Rep), Bytes);
		// A failed realloc leaves the old block valid and Rep still points to it, so the string
		// survives the exception.
		if (!Grown)
		{
			throw std::bad_alloc();
		}
		Rep = static_cast<FRep*>(Grown);
		Rep->Capacity = static_cast<int32>(NewCapacity);
		return Rep->Chars();
	}
	// Reached without a block or with a shared one. The other owners keep the old block and this
	// string continues in a copy.
	void* const Memory = std::malloc(Bytes);
	if (!Memory)
	{
		throw std::bad_alloc();
	}
	FRep* const Fresh = new (Memory) FRep;
	Fresh->Refs.store(0, std::memory_order_relaxed);
	Fresh->Hash.store(0, std::memory_order_relaxed);
	Fresh->Len = OldLen;
	Fresh->Capacity = static_cast<int32>(NewCapacity);
	if (Rep)
	{
		std::memcpy(Fresh->Chars(), Rep->Chars(), static_cast<SIZE_T>(OldLen) * sizeof(TCHAR));
		// Released only after the copy, since this string's share is what keeps the old text alive
		// until then.
		Release(Rep);
	}
	// Reserve adds no text afterwards, so the terminator has to be right already at the old
	// length.
	Fresh->Chars()[OldLen] = 0;
	Rep = Fresh;
	return Fresh->Chars();
}

void FString::CopyFrom(const FString& Other)
{
	// Only called on an empty string.
	AssignUnits(Other.Rep->Chars(), static_cast<SIZE_T>(Other.Rep->Len));
}

// Replaces the whole text; Str may point into the text being replaced. A count of 0 gives up the
// block, so the string ends without one.
void FString::AssignUnits(const TCHAR* Str, SIZE_T Count)
{
	if (Count == 0)
	{
		if (Rep)
		{
			Release(Rep);
			Rep = nullptr;
		}
		return;
	}
	// Cut to one above the limit before the cast: a huge count would otherwise turn negative and
	// pass the check, whereas MaxUnits + 1 still throws.
	const int32 N = CheckedUnits(static_cast<int64>(std::min<SIZE_T>(Count, static_cast<SIZE_T>(MaxUnits) + 1)));
	if (Rep && Rep->Refs.load(std::memory_order_relaxed) == 0 && Rep->Capacity >= N)
	{
		// Room enough in a block of our own: the text may be ours too, so it moves, not copies.
		std::memmove(Rep->Chars(), Str, static_cast<SIZE_T>(N) * sizeof(TCHAR));
	}
	else
	{
		// The text is copied into a second string before the old block is let go, because Str may
		// lie in that block. The swap then leaves the old block to Fresh, and an exception before
		// it leaves this string untouched.
		FString Fresh;
		Fresh.MakeRoom(N, false);
		std::memcpy(Fresh.Rep->Chars(), Str, static_cast<SIZE_T>(N) * sizeof(TCHAR));
		std::swap(Rep, Fresh.Rep);
	}
	Rep->Len = N;
	Rep->Chars()[N] = 0;
}

void FString::AssignUtf8(std::string_view Str)
{
	if (Str.empty())
	{
		return;
	}
	// No UTF-8 sequence gives more UTF-16 units than it has bytes.
	TCHAR* const Units = MakeRoom(CheckedUnits(static_cast<int64>(Str.size())), false);
	// The decoder is given no limit; it relies on the room made above, one unit for each byte of
	// input.
	Rep->Len = static_cast<int32>(StringConv::Utf8ToUtf16(Str, Units));
	Units[Rep->Len] = 0;
	// Decoding may yield nothing, and then no block is kept. Otherwise the block is trimmed when
	// more than 32 units and more than a quarter of it are unused: 300 bytes of three-byte
	// characters become 100 units, leaving 200 spare, so it shrinks.
	if (Rep->Len == 0)
	{
		Empty();
	}
	else if (Rep->Capacity - Rep->Len > 32 && Rep->Len < Rep->Capacity - Rep->Capacity / 4)
	{
		// Mostly multi-byte text: give back what it did not use.
		Shrink();
	}
}

FString& FString::operator=(const FString& Other)
{
	// Equal Rep pointers cover two strings without blocks as well as two owners of one block.
	if (this == &Other || Rep == Other.Rep)
	{
		return *this;
	}
	if (Other.Rep && Other.Rep->Refs.load(std::memory_order_relaxed) != 0)
	{
		// Other is copied before this string lets go of its own block, which the swap passes to
		// Copy for release.
		FString Copy(Other);
		std::swap(Rep, Copy.Rep);
	}
	else
	{
		// Text in a unique block is copied unit by unit, into the block this string already has if
		// it is unique and large enough.
		AssignUnits(*Other, static_cast<SIZE_T>(Other.Len()));
	}
	return *this;
}

FString& FString::AppendUnits(const TCHAR* Str, SIZE_T Count)
{
	if (Count == 0)
	{
		return *this;
	}
	const int32 OldLen = Len();
	// The count is capped before the 64-bit sum, so neither the cast nor the addition can wrap,
	// and text that is too long throws before anything changes.
	const int32 NewLen = CheckedUnits(static_cast<int64>(OldLen) + static_cast<int64>(std::min<SIZE_T>(Count, static_cast<SIZE_T>(MaxUnits) + 1)));
	const int32 N = NewLen - OldLen;
	// The appended text may be this string's own, which a new block would leave behind.
	const TCHAR* const OldChars = Rep ? Rep->Chars() : nullptr;
	const bool bOwnText = OldChars && Str >= OldChars && Str <= OldChars + OldLen;
	// Remembered as an offset because MakeRoom may move or replace the block. Appending "abcd"
	// from its second unit gives offset 1, and Str is then pointed at Units + 1 in the new block.
	const SIZE_T Offset = bOwnText ? static_cast<SIZE_T>(Str - OldChars) : 0;
	TCHAR* const Units = MakeRoom(NewLen, true);
	if (bOwnText)
	{
		Str = Units + Offset;
	}
	std::memmove(Units + OldLen, Str, static_cast<SIZE_T>(N) * sizeof(TCHAR));
	Rep->Len = NewLen;
	Units[NewLen] = 0;
	return *this;
}

// Extends the length first and returns the start of the new units, whose contents are undefined
// until the caller fills all Count of them. The terminator is already set behind them. A count of
// 0 or less adds nothing.
TCHAR* FString::AppendUninitialized(int32 Count)
{
	const int32 OldLen = Len();
	if (Count <= 0)
	{
		return Rep ? MutableChars() + OldLen : EmptyUnits;
	}
	const int32 NewLen = CheckedUnits(static_cast<int64>(OldLen) + Count);
	TCHAR* const Units = MakeRoom(NewLen, true);
	Rep->Len = NewLen;
	Units[NewLen] = 0;
	return Units + OldLen;
}

// Builds the result in a single block of exactly the joined length. Both views stay readable
// throughout, as the result has its own block; two empty views give a string without one.
FString FString::Concat(std::u16string_view A, std::u16string_view B)
{
	FString Result;
	const int32 Total = CheckedUnits(static_cast<int64>(A.size()) + static_cast<int64>(B.size()));
	if (Total > 0)
	{
		TCHAR* const Units = Result.MakeRoom(Total, false);
		// Either side may be an empty view without a pointer.
		if (!A.empty())
		{
			std::memcpy(Units, A.data(), A.size() * sizeof(TCHAR));
		}
		if (!B.empty())
		{
			std::memcpy(Units + A.size(), B.data(), B.size() * sizeof(TCHAR));
		}
		Units[Total] = 0;
		Result.Rep->Len = Total;
	}
	return Result;
}

// Lets the block go even when it is unique, unlike Reset, and allocates again only for a positive
// Slack.
void FString::Empty(int32 Slack)
{
	if (Rep)
	{
		Release(Rep);
		Rep = nullptr;
	}
	Reserve(Slack);
}

// Keeps a unique block and its capacity for reuse. A shared block is given up instead, because its
// other owners still read the text.
void FString::Reset(int32 NewReservedSize)
{
	if (Rep && Rep->Refs.load(std::memory_order_relaxed) == 0)
	{
		Rep->Len = 0;
		Rep->Chars()[0] = 0;
	}
	else if (Rep)
	{
		Release(Rep);
		Rep = nullptr;
	}
	Reserve(NewReservedSize);
}

// CharacterCount is the total capacity wanted, not an addition to the length. On a shared block
// any positive count also makes a private copy, since MakeRoom returns only unique blocks.
void FString::Reserve(int32 CharacterCount)
{
	if (CharacterCount > 0)
	{
		MakeRoom(CharacterCount, false);
	}
}

void FString::Shrink()
{
	if (!Rep || Rep->Refs.load(std::memory_order_relaxed) != 0 || Rep->Capacity == Rep->Len)
	{
		// A shared block is exactly as others see it; it is not this string's to resize.
		return;
	}
	if (Rep->Len == 0)
	{
		Empty();
		return;
	}
	// If realloc fails, the larger block is still valid, so the failure is ignored and the string
	// merely keeps its spare room.
	void* const Smaller = std::realloc(static_cast<void*>(Rep), BlockBytes(Rep->Len, sizeof(FRep)));
	if (Smaller)
	{
		Rep = static_cast<FRep*>(Smaller);
		Rep->Capacity = Rep->Len;
	}
}

// Turns a unique block into a shared one with this string as its first owner. From then on writers
// leave the block alone until a single owner remains.
void FString::ShareStorage()
{
	if (!Rep || Rep->Refs.load(std::memory_order_relaxed) != 0)
	{
		return;
	}
	if (Rep->Len == 0)
	{
		// An empty string shares nothing: it holds no block.
		Empty();
		return;
	}
	// Must come before Refs is set, because Shrink leaves shared blocks alone.
	Shrink();
	// The block may have been shared before and changed since, so a hash kept from that time would
	// no longer match the text.
	Rep->Hash.store(0, std::memory_order_relaxed);
	Rep->Refs.store(1, std::memory_order_relaxed);
}

// Cuts the text down to the units from From up to, but not including, To. Callers pass positions
// already limited to the text; an empty range drops the block. "hello" with 1 and 3 becomes "el".
void FString::KeepRange(int32 From, int32 To)
{
	if (To <= From)
	{
		Empty();
		return;
	}
	if (From == 0 && To == Len())
	{
		return;
	}
	// Rep is not null here: a range that is not empty lies within the text. Other owners still see
	// a shared block whole, so the part is copied out and this string's share goes with Part.
	if (Rep->Refs.load(std::memory_order_relaxed) != 0)
	{
		FString Part(GetView().substr(static_cast<SIZE_T>(From), static_cast<SIZE_T>(To - From)));
		std::swap(Rep, Part.Rep);
		return;
	}
	TCHAR* const Units = Rep->Chars();
	if (From > 0)
	{
		// Source and target can overlap, which memcpy does not allow. The capacity stays as it
		// was.
		std::memmove(Units, Units + From, static_cast<SIZE_T>(To - From) * sizeof(TCHAR));
	}
	Rep->Len = To - From;
	Units[Rep->Len] = 0;
}

// --- access and comparison -------------------------------------------------------------------

TArray<TCHAR> FString::GetCharArray() const
{
	TArray<TCHAR> Result;
	if (!IsEmpty())
	{
		// Takes the terminator along, so the array is a complete C string. An empty string gives
		// an empty array, without even a zero.
		Result.Append(**this, Len() + 1);
	}
	return Result;
}

bool FString::Equals(const FString& Other, ESearchCase::Type SearchCase) const
{
	// Strings that share a block are equal without a look at the text.
	return Rep == Other.Rep || EqualsImpl(Other.GetView(), SearchCase);
}

int32 FString::Compare(const FString& Other, ESearchCase::Type SearchCase) const
{
	// Over the whole lengths: a NUL inside either string is a character like any other.
	const std::u16string_view Mine = GetView();
	const std::u16string_view Theirs = Other.GetView();
	const SIZE_T Common = std::min(Mine.size(), Theirs.size());
	for (SIZE_T I = 0; I < Common; ++I)
	{
		// Ordering follows the numeric value of single code units, not a language's alphabet or
		// whole code points.
		const TCHAR A = SearchCase == ESearchCase::CaseSensitive ? Mine[I] : Lower(Mine[I]);
		const TCHAR B = SearchCase == ESearchCase::CaseSensitive ? Theirs[I] : Lower(Theirs[I]);
		if (A != B)
		{
			return A < B ? -1 : 1;
		}
	}
	// With equal text over the common length the shorter string sorts first, so "ab" comes before
	// "abc".
	return Mine.size() == Theirs.size() ? 0 : (Mine.size() < Theirs.size() ? -1 : 1);
}

void FString::AppendInt(int64 Value)
{
	// The longest value, -9223372036854775808, takes 20 characters and a terminator.
	char Buffer[24];
	const int Count = std::snprintf(Buffer, sizeof(Buffer), "%lld", static_cast<long long>(Value));
	TCHAR* const Units = AppendUninitialized(Count);
	for (int I = 0; I < Count; ++I)
	{
		Units[I] = static_cast<TCHAR>(Buffer[I]);
	}
}

void FString::PathAppend(const TCHAR* Str, int32 StrLength)
{
	if (!Str || StrLength <= 0)
	{
		return;
	}
	const TCHAR* const Mine = **this;
	if (Str >= Mine && Str <= Mine + Len() && Rep)
	{
		// Str is this string's own text, which the separator could move.
		const FString Part(StrLength, Str);
		// Part has its own storage, so the nested call takes the ordinary path and recursion ends
		// after one step.
		PathAppend(*Part, Part.Len());
		return;
	}
	if (!IsEmpty())
	{
		const TCHAR Last = Rep->Chars()[Rep->Len - 1];
		// Adds a slash only where the two sides lack one: "Game" and "Maps" become "Game/Maps",
		// while "Game/" and "Maps" are simply joined. An empty string gets no leading slash.
		if (Last != u'/' && Last != u'\\' && Str[0] != u'/')
		{
			// Makes room for separator and text together, so the two appends below need no further
			// allocation.
			Reserve(CheckedUnits(static_cast<int64>(Len()) + 1 + StrLength));
			AppendChar(u'/');
		}
	}
	AppendUnits(Str, static_cast<SIZE_T>(StrLength));
}

// --- substrings ------------------------------------------------------------------------------

FString FString::Left(int32 Count) const
{
	return FString(GetView().substr(0, static_cast<SIZE_T>(ClampToLen(Count, Len()))));
}

// Drops Count units from the end, so "hello" less 2 is "hel". A negative Count drops nothing.
FString FString::LeftChop(int32 Count) const
{
	return FString(GetView().substr(0, static_cast<SIZE_T>(ClampToLen(static_cast<int64>(Len()) - Count, Len()))));
}

FString FString::Right(int32 Count) const
{
	const int32 N = ClampToLen(Count, Len());
	return FString(GetView().substr(static_cast<SIZE_T>(Len() - N)));
}

// Drops Count units from the front: "hello" less 2 is "llo".
FString FString::RightChop(int32 Count) const
{
	return FString(GetView().substr(static_cast<SIZE_T>(ClampToLen(Count, Len()))));
}

namespace
{
	// Mid's range: a negative start eats into the count, as if the string extended to the left.
	void MidRange(int32 Start, int32 Count, int32 Len, int32& From, int32& To)
	{
		// Start -2 with Count 5 ends at 3, so a text of length 10 yields the range 0 to 3. The
		// 64-bit sum also holds a very large Count.
		const int64 End = static_cast<int64>(Start) + Count;
		From = ClampToLen(Start, Len);
		// From is the lower bound, so a negative Count gives an empty range instead of one that
		// runs backwards.
		To = static_cast<int32>(std::clamp<int64>(End, From, Len));
	}
}

FString FString::Mid(int32 Start, int32 Count) const
{
	int32 From = 0;
	int32 To = 0;
	MidRange(Start, Count, Len(), From, To);
	return FString(GetView().substr(static_cast<SIZE_T>(From), static_cast<SIZE_T>(To - From)));
}

// The inline variants compute the same limits as their copying counterparts but cut this string
// itself, which lets a unique block be reused.
void FString::LeftInline(int32 Count)
{
	KeepRange(0, ClampToLen(Count, Len()));
}

void FString::LeftChopInline(int32 Count)
{
	KeepRange(0, ClampToLen(static_cast<int64>(Len()) - Count, Len()));
}

void FString::RightInline(int32 Count)
{
	KeepRange(Len() - ClampToLen(Count, Len()), Len());
}

void FString::RightChopInline(int32 Count)
{
	KeepRange(ClampToLen(Count, Len()), Len());
}

void FString::MidInline(int32 Start, int32 Count)
{
	int32 From = 0;
	int32 To = 0;
	MidRange(Start, Count, Len(), From, To);
	KeepRange(From, To);
}

// --- searching -------------------------------------------------------------------------------

int32 FString::Find(const TCHAR* SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	// A null SubStr becomes an empty view, which FindImpl reports as not found.
	return FindImpl(SubStr ? std::u16string_view(SubStr) : std::u16string_view(), SearchCase, SearchDir, StartPosition);
}

int32 FString::FindImpl(std::u16string_view SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	const int32 SubLen = static_cast<int32>(SubStr.size());
	const int32 MyLen = Len();
	if (SubLen == 0 || SubLen > MyLen)
	{
		return INDEX_NONE;
	}
	// Only where the first unit matches is the rest compared. Without regard to case, the units
	// that lower-case to the first one's lower case are that one and at most one upper case.
	const TCHAR FirstLower = SearchCase == ESearchCase::CaseSensitive ? SubStr[0] : Lower(SubStr[0]);
	// For 'a', 0x61, this gives 'A', which lowers back to 'a' and is accepted as the second
	// candidate. For '1', 0x31, it gives 0x11, which does not lower to '1', so only '1' itself is
	// tried.
	const TCHAR Shifted = static_cast<TCHAR>(FirstLower - 0x20);
	const TCHAR FirstOther = SearchCase == ESearchCase::CaseSensitive || Lower(Shifted) != FirstLower ? FirstLower : Shifted;
	const TCHAR* const Text = **this;
	const auto Matches = [&](int32 I) {
		return (Text[I] == FirstLower || Text[I] == FirstOther) &&
			EqualRange(Text + I, SubStr.data(), static_cast<SIZE_T>(SubLen), SearchCase);
	};
	if (SearchDir == ESearchDir::FromStart)
	{
		// Negative starts count as 0. A start too near or past the end skips the loop and finds
		// nothing.
		const int32 First = StartPosition == INDEX_NONE ? 0 : std::max(StartPosition, 0);
		for (int32 I = First; I <= MyLen - SubLen; ++I)
		{
			if (Matches(I))
			{
				return I;
			}
		}
		return INDEX_NONE;
	}
	// Backwards, StartPosition is the limit at which a match must end, not where it begins. "ab"
	// in "abab" with limit 3 is tried at 1 and then found at 0.
	const int32 EndLimit = (StartPosition == INDEX_NONE || StartPosition > MyLen) ? MyLen : StartPosition;
	for (int32 I = EndLimit - SubLen; I >= 0; --I)
	{
		if (Matches(I))
		{
			return I;
		}
	}
	return INDEX_NONE;
}

bool FString::FindChar(TCHAR Char, int32& Index) const
{
	const SIZE_T Pos = GetView().find(Char);
	// Index is written on failure too, so the caller's earlier value is lost.
	Index = Pos == std::u16string_view::npos ? INDEX_NONE : static_cast<int32>(Pos);
	return Index != INDEX_NONE;
}

bool FString::FindLastChar(TCHAR Char, int32& Index) const
{
	const SIZE_T Pos = GetView().rfind(Char);
	Index = Pos == std::u16string_view::npos ? INDEX_NONE : static_cast<int32>(Pos);
	return Index != INDEX_NONE;
}

bool FString::StartsWith(const TCHAR* Prefix, ESearchCase::Type SearchCase) const
{
	return StartsWithImpl(Prefix ? std::u16string_view(Prefix) : std::u16string_view(), SearchCase);
}

bool FString::EndsWith(const TCHAR* Suffix, ESearchCase::Type SearchCase) const
{
	return EndsWithImpl(Suffix ? std::u16string_view(Suffix) : std::u16string_view(), SearchCase);
}

bool FString::EqualsImpl(std::u16string_view Other, ESearchCase::Type SearchCase) const
{
	// The length test comes first and also guarantees that both ranges are long enough for
	// EqualRange.
	return static_cast<SIZE_T>(Len()) == Other.size() && EqualRange(**this, Other.data(), Other.size(), SearchCase);
}

bool FString::StartsWithImpl(std::u16string_view Prefix, ESearchCase::Type SearchCase) const
{
	// An empty prefix, including one made from a null pointer, counts as no match. EndsWithImpl
	// treats suffixes the same way.
	return !Prefix.empty() && Prefix.size() <= static_cast<SIZE_T>(Len()) && EqualRange(**this, Prefix.data(), Prefix.size(), SearchCase);
}

bool FString::EndsWithImpl(std::u16string_view Suffix, ESearchCase::Type SearchCase) const
{
	const SIZE_T MyLen = static_cast<SIZE_T>(Len());
	return !Suffix.empty() && Suffix.size() <= MyLen && EqualRange(**this + (MyLen - Suffix.size()), Suffix.data(), Suffix.size(), SearchCase);
}

FString FString::Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase) const
{
	FString Result(*this);
	Result.ReplaceInline(From, To, SearchCase);
	return Result;
}

int32 FString::ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase)
{
	const std::u16string_view FromView = From ? std::u16string_view(From) : std::u16string_view();
	if (FromView.empty() || IsEmpty())
	{
		return 0;
	}
	// Copies guard against From or To pointing into this string.
	const std::u16string FromCopy(FromView);
	// A null To acts as an empty text, so the matches are removed.
	const std::u16string ToCopy(To ? To : u"");
	// This view stays valid through the loop because the result grows in Out; the string itself
	// changes only at the final move.
	const std::u16string_view Text = GetView();
	FString Out;
	int32 Count = 0;
	int32 Pos = 0;
	for (;;)
	{
		const int32 Hit = FindImpl(FromCopy, SearchCase, ESearchDir::FromStart, Pos);
		if (Hit == INDEX_NONE)
		{
			break;
		}
		// Room is reserved at the first hit, so a search without matches allocates no result and
		// leaves the string as it is.
		if (Count == 0)
		{
			Out.Reserve(Len());
		}
		Out.AppendUnits(Text.data() + Pos, static_cast<SIZE_T>(Hit - Pos));
		Out.AppendUnits(ToCopy.data(), ToCopy.size());
		// The search resumes behind the match, so matches do not overlap and inserted text is not
		// searched again: "aaa" with "aa" replaced by "b" becomes "ba".
		Pos = Hit + static_cast<int32>(FromCopy.size());
		++Count;
	}
	if (Count > 0)
	{
		// Adds the rest of the text behind the last match.
		Out.AppendUnits(Text.data() + Pos, Text.size() - static_cast<SIZE_T>(Pos));
		*this = std::move(Out);
	}
	return Count;
}

bool FString::Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir) const
{
	const int32 Index = Find(InS, SearchCase, SearchDir);
	if (Index == INDEX_NONE)
	{
		return false;
	}
	// Both parts are cut before either output is written, since an output may be this very string.
	// Without a match the outputs keep their old values.
	const FString LeftPart = Left(Index);
	const FString RightPart = Mid(Index + InS.Len());
	if (LeftS)
	{
		*LeftS = LeftPart;
	}
	if (RightS)
	{
		*RightS = RightPart;
	}
	return true;
}

int32 FString::ParseIntoArray(TArray<FString>& OutArray, const TCHAR* Delim, bool bCullEmpty) const
{
	OutArray.Reset();
	const std::u16string_view DelimView = Delim ? std::u16string_view(Delim) : std::u16string_view();
	if (DelimView.empty())
	{
		// Without a delimiter the whole text is one field, unless it is empty and empty fields are
		// culled.
		if (!(bCullEmpty && IsEmpty()))
		{
			OutArray.Add(*this);
		}
		return OutArray.Num();
	}
	const std::u16string_view Text = GetView();
	SIZE_T Start = 0;
	for (;;)
	{
		// The delimiter is matched exactly, with regard to case. "a,,b" split at "," gives "a", ""
		// and "b", or just "a" and "b" with culling; a trailing delimiter leaves a last empty
		// field.
		const SIZE_T Hit = Text.find(DelimView, Start);
		const SIZE_T FieldEnd = Hit == std::u16string_view::npos ? Text.size() : Hit;
		if (!bCullEmpty || FieldEnd > Start)
		{
			OutArray.Add(FString(Text.substr(Start, FieldEnd - Start)));
		}
		if (Hit == std::u16string_view::npos)
		{
			break;
		}
		Start = Hit + DelimView.size();
	}
	return OutArray.Num();
}

namespace
{
	int32 ParseIntoArrayAny(std::u16string_view Data, TArray<FString>& OutArray, const TArray<std::u16string>& Delims, bool bCullEmpty)
	{
		OutArray.Reset();
		SIZE_T Start = 0;
		SIZE_T I = 0;
		// Runs one step beyond the last unit, so that the end of the text closes the final field
		// through the same branch as a delimiter.
		while (I <= Data.size())
		{
			SIZE_T MatchLen = 0;
			if (I < Data.size())
			{
				for (const std::u16string& D : Delims)
				{
					// The first delimiter in list order that matches wins, even if a later one is
					// longer.
					if (!D.empty() && Data.substr(I, D.size()) == D)
					{
						MatchLen = D.size();
						break;
					}
				}
			}
			if (MatchLen > 0 || I == Data.size())
			{
				if (!bCullEmpty || I > Start)
				{
					OutArray.Add(FString(Data.substr(Start, I - Start)));
				}
				if (I == Data.size())
				{
					break;
				}
				I += MatchLen;
				Start = I;
			}
			else
			{
				++I;
			}
		}
		return OutArray.Num();
	}
}

int32 FString::ParseIntoArrayWS(TArray<FString>& OutArray, const TCHAR* ExtraDelim, bool bCullEmpty) const
{
	// Each whitespace unit is a delimiter by itself, so "a\r\nb" has an empty field in the middle
	// unless empty fields are culled.
	TArray<std::u16string> Delims = {u" ", u"\t", u"\r", u"\n"};
	// ExtraDelim is one delimiter taken as a whole, not a set of single characters.
	if (ExtraDelim && *ExtraDelim)
	{
		Delims.Add(ExtraDelim);
	}
	return ParseIntoArrayAny(GetView(), OutArray, Delims, bCullEmpty);
}

// --- transforms ------------------------------------------------------------------------------

FString FString::TrimStart() const
{
	FString Result(*this);
	Result.TrimStartInline();
	return Result;
}

FString FString::TrimEnd() const
{
	FString Result(*this);
	Result.TrimEndInline();
	return Result;
}

FString FString::TrimStartAndEnd() const
{
	FString Result(*this);
	Result.TrimStartAndEndInline();
	return Result;
}

void FString::TrimStartInline()
{
	const std::u16string_view Text = GetView();
	SIZE_T I = 0;
	while (I < Text.size() && FChar::IsWhitespace(Text[I]))
	{
		++I;
	}
	// If all of the text is whitespace the range is empty, and KeepRange drops the block.
	KeepRange(static_cast<int32>(I), Len());
}

void FString::TrimEndInline()
{
	const std::u16string_view Text = GetView();
	SIZE_T N = Text.size();
	while (N > 0 && FChar::IsWhitespace(Text[N - 1]))
	{
		--N;
	}
	KeepRange(0, static_cast<int32>(N));
}

void FString::TrimStartAndEndInline()
{
	// The end goes first, so that trimming the start has fewer units to move.
	TrimEndInline();
	TrimStartInline();
}

FString FString::TrimQuotes(bool* bQuotesRemoved) const
{
	return TrimChar(u'"', bQuotesRemoved);
}

// Removes at most one Char from each end, so doubled quotes lose only their outer pair.
FString FString::TrimChar(TCHAR Char, bool* bCharRemoved) const
{
	const std::u16string_view Text = GetView();
	SIZE_T Start = 0;
	SIZE_T End = Text.size();
	if (End > 0 && Text[0] == Char)
	{
		++Start;
	}
	// Testing against Start keeps a single unit from being removed twice: a lone quote gives Start
	// 1 and End 1, which is an empty text.
	if (End > Start && Text[End - 1] == Char)
	{
		--End;
	}
	if (bCharRemoved)
	{
		*bCharRemoved = Start != 0 || End != Text.size();
	}
	if (Start == 0 && End == Text.size())
	{
		return *this;
	}
	return FString(Text.substr(Start, End - Start));
}

FString FString::ToLower() const
{
	FString Result(*this);
	Result.ToLowerInline();
	return Result;
}

FString FString::ToUpper() const
{
	FString Result(*this);
	Result.ToUpperInline();
	return Result;
}

// Maps unit by unit, so the length never changes.
void FString::ToLowerInline()
{
	for (TCHAR& C : *this)
	{
		C = FChar::ToLower(C);
	}
}

void FString::ToUpperInline()
{
	for (TCHAR& C : *this)
	{
		C = FChar::ToUpper(C);
	}
}

FString FString::Reverse() const
{
	FString Out(*this);
	std::reverse(Out.begin(), Out.end());
	TCHAR* const Units = Out.begin();
	const int32 N = Out.Len();
	for (int32 I = 0; I + 1 < N; ++I)
	{
		// After reversal a pair reads low, high: put it back.
		if (Units[I] >= 0xDC00 && Units[I] <= 0xDFFF && Units[I + 1] >= 0xD800 && Units[I + 1] <= 0xDBFF)
		{
			std::swap(Units[I], Units[I + 1]);
			// Skips the restored pair, so its second unit is not examined again as the start of
			// another.
			++I;
		}
	}
	return Out;
}

// Accepts one leading sign, digits and at most one dot. At least one digit is needed, so "+1",
// ".5" and "5." pass, while "", "-", "." and "1e5" do not.
bool FString::IsNumeric() const
{
	const std::u16string_view Data = GetView();
	SIZE_T I = 0;
	if (I < Data.size() && (Data[I] == u'+' || Data[I] == u'-'))
	{
		++I;
	}
	bool bSeenDot = false;
	bool bSeenDigit = false;
	for (; I < Data.size(); ++I)
	{
		if (Data[I] == u'.')
		{
			if (bSeenDot)
			{
				return false;
			}
			bSeenDot = true;
		}
		else if (FChar::IsDigit(Data[I]))
		{
			bSeenDigit = true;
		}
		else
		{
			return false;
		}
	}
	return bSeenDigit;
}

FString FString::FromInt(int64 Value)
{
	FString Result;
	Result.AppendInt(Value);
	return Result;
}

FString FString::ChrN(int32 Count, TCHAR Char)
{
	FString Result;
	if (Count > 0)
	{
		TCHAR* const Units = Result.AppendUninitialized(Count);
		// Fills in the units that AppendUninitialized has already counted in the length.
		std::fill(Units, Units + Count, Char);
	}
	return Result;
}

FString FString::SanitizeFloat(double Value, int32 MinFractionalDigits)
{
	if (std::isnan(Value))
	{
		return FString(TEXT("nan"));
	}
	if (std::isinf(Value))
	{
		return FString(Value < 0 ? TEXT("-inf") : TEXT("inf"));
	}
	// Large enough for the longest %f output of a double, which has 309 digits before the dot and
	// six after it.
	char Buffer[512];
	std::snprintf(Buffer, sizeof(Buffer), "%f", Value);
	std::string Text(Buffer);
	const SIZE_T Dot = Text.find('.');
	if (Dot != std::string::npos)
	{
		SIZE_T Keep = Text.size();
		// Drops trailing zeros up to the dot: "1.500000" becomes "1.5" and "2.000000" becomes
		// "2.", whose dot is removed next.
		while (Keep > Dot + 1 && Text[Keep - 1] == '0')
		{
			--Keep;
		}
		Text.resize(Keep);
		if (Text.back() == '.')
		{
			Text.pop_back();
		}
	}
	// Zeros are put back up to the requested minimum, with a dot added if needed: a minimum of 2
	// turns "1.5" into "1.50" and "2" into "2.00".
	const int32 MinDigits = std::clamp(MinFractionalDigits, 0, 16);
	if (MinDigits > 0)
	{
		SIZE_T CurrentDot = Text.find('.');
		if (CurrentDot == std::string::npos)
		{
			Text += '.';
			CurrentDot = Text.size() - 1;
		}
		const SIZE_T Have = Text.size() - CurrentDot - 1;
		if (Have < static_cast<SIZE_T>(MinDigits))
		{
			Text.append(static_cast<SIZE_T>(MinDigits) - Have, '0');
		}
	}
	// A tiny negative value such as -0.0000001 prints as "-0.000000" and is down to "-0" by now.
	if (Text == "-0" || Text.rfind("-0.", 0) == 0)
	{
		// Keep the sign only when some digit is not zero.
		if (Text.find_first_of("123456789") == std::string::npos)
		{
			Text.erase(0, 1);
		}
	}
	return FString(std::string_view(Text));
}

FString FString::Join(const TArray<FString>& Items, const TCHAR* Separator)
{
	FString Result;
	for (int32 I = 0; I < Items.Num(); ++I)
	{
		// The separator goes between items only. Empty items still count, so two separators can
		// stand side by side.
		if (I > 0)
		{
			Result += Separator;
		}
		Result += Items[I];
	}
	return Result;
}

namespace StringFormat
{
	// Declared ahead of its definition further down because AppendFormatted already calls it.
	template <typename OutType>
	void FormatInto(OutType& Out, const TCHAR* Fmt, const FArg* Args, int32 NumArgs);
}

void FString::AppendFormatted(const TCHAR* Fmt, const StringFormat::FArg* Args, int32 NumArgs)
{
	// Formatted into a buffer on the stack first (it spills to the heap only for long text):
	// the format or an argument may be this string's own text, and the result then takes one
	// block of its final size.
	alignas(std::max_align_t) char Stack[1024];
	std::pmr::monotonic_buffer_resource Arena(Stack, sizeof(Stack));
	std::pmr::u16string Scratch(&Arena);
	// With two-byte units this reserves 248 of them, inside Stack. Longer text makes Scratch grow
	// through Arena, which turns to the heap once Stack cannot serve a request.
	Scratch.reserve(sizeof(Stack) / sizeof(TCHAR) / 2 - 8);
	StringFormat::FormatInto(Scratch, Fmt, Args, NumArgs);
	AppendUnits(Scratch.data(), Scratch.size());
}

// Gives the same value as GetTypeHash for the same text, so a view can stand in for a string in a
// lookup. Texts that differ only in case share a hash.
uint32 GetTypeHashOfText(std::u16string_view Text)
{
	return HashIgnoringCase(Text.data(), Text.size());
}

uint32 GetTypeHash(const FString& Str)
{
	const FString::FRep* const Rep = Str.Rep;
	if (!Rep)
	{
		// The same value as for a block with no text, so both forms of the empty string hash
		// alike.
		return HashIgnoringCase(nullptr, 0);
	}
	// Only shared blocks keep their hash, since their text does not change while they are shared;
	// a unique block can be written at any time. Threads that race here compute the same number,
	// so relaxed access is enough.
	if (Rep->Refs.load(std::memory_order_relaxed) != 0)
	{
		uint32 Hash = Rep->Hash.load(std::memory_order_relaxed);
		if (Hash == 0)
		{
			// A text whose hash is 0 is hashed each time: correct, and one in four billion.
			Hash = HashIgnoringCase(Rep->Chars(), static_cast<SIZE_T>(Rep->Len));
			Rep->Hash.store(Hash, std::memory_order_relaxed);
		}
		return Hash;
	}
	return HashIgnoringCase(Rep->Chars(), static_cast<SIZE_T>(Rep->Len));
}

// ---------------------------------------------------------------------------------------------
// Printf

namespace
{
	using StringFormat::FArg;

	// One parsed directive. A Width or Precision of -1 means that none was given, which differs
	// from an explicit 0 as in "%.0f".
	struct FDirective
	{
		bool bLeft = false;
		bool bPlus = false;
		bool bSpace = false;
		bool bZero = false;
		bool bAlt = false;
		int32 Width = -1;
		int32 Precision = -1;
		char Conversion = 0;
	};

	// Large widths are cut to keep a stray format from allocating without bound.
	constexpr int32 MaxWidth = 1 << 16;

	// Writes the directive back as a format for the C library, with the length modifier that
	// matches the value actually passed. The zero flag, width 8, "ll" and 'x' give "%08llx".
	std::string NarrowDirective(const FDirective& Dir, const char* Length)
	{
		std::string S = "%";
		if (Dir.bLeft) S += '-';
		if (Dir.bPlus) S += '+';
		if (Dir.bSpace) S += ' ';
		if (Dir.bZero) S += '0';
		if (Dir.bAlt) S += '#';
		if (Dir.Width >= 0) S += std::to_string(Dir.Width);
		if (Dir.Precision >= 0)
		{
			S += '.';
			S += std::to_string(Dir.Precision);
		}
		S += Length;
		S += Dir.Conversion;
		return S;
	}

	// T must be the type CFormat names, because snprintf cannot check it. An output of up to 127
	// characters fits the first buffer; a longer one is formatted again at the size the first call
	// reported.
	template <typename T>
	void AppendC(auto& Out, const std::string& CFormat, T Value)
	{
		char Buffer[128];
		const int N = std::snprintf(Buffer, sizeof(Buffer), CFormat.c_str(), Value);
		if (N < 0)
		{
			return;
		}
		if (static_cast<SIZE_T>(N) < sizeof(Buffer))
		{
			Out.append(Buffer, Buffer + N);
			return;
		}
		std::string Big(static_cast<SIZE_T>(N) + 1, '\0');
		std::snprintf(Big.data(), Big.size(), CFormat.c_str(), Value);
		Out.append(Big.begin(), Big.begin() + N);
	}

	// Pads with spaces on the right for the left flag and on the left otherwise; the zero flag has
	// no effect here. A width shorter than the text does not cut it.
	void AppendPadded(auto& Out, std::u16string_view Text, const FDirective& Dir)
	{
		const SIZE_T Width = Dir.Width > 0 ? static_cast<SIZE_T>(Dir.Width) : 0;
		const SIZE_T Pad = Width > Text.size() ? Width - Text.size() : 0;
		if (!Dir.bLeft)
		{
			Out.append(Pad, u' ');
		}
		Out.append(Text);
		if (Dir.bLeft)
		{
			Out.append(Pad, u' ');
		}
	}

	// The value of an argument as a double, a signed or an unsigned integer.
	double AsDouble(const FArg& A)
	{
		switch (A.Kind)
		{
		case FArg::EKind::Signed: return static_cast<double>(A.I);
		case FArg::EKind::Unsigned: return static_cast<double>(A.U);
		case FArg::EKind::Double: return A.D;
		// Strings and pointers have no numeric reading here, so a '*' width taken from one becomes
		// 0.
		default: return 0.0;
		}
	}

	int64 DoubleToInt64(double D)
	{
		if (std::isnan(D)) return 0;
		// Converting a double outside the integer's range is undefined in C++, so it is limited
		// first. The bound is 2 to the power of 63, the nearest double to MAX_int64, and already
		// one too large, hence the "or equal".
		if (D >= 9.2233720368547758e18) return MAX_int64;
		if (D <= -9.2233720368547758e18) return MIN_int64;
		return static_cast<int64>(D);
	}

	// Bits of an integer argument at its own width, as C's %u/%x see a signed value.
	uint64 AsUnsignedBits(const FArg& A)
	{
		if (A.Kind == FArg::EKind::Signed)
		{
			const uint64 Bits = static_cast<uint64>(A.I);
			// A 32-bit -1 is stored as 64 one bits; the mask for Size 4 leaves 0xFFFFFFFF, so %x
			// prints ffffffff. Eight bytes are handled apart because shifting by 64 is undefined.
			return A.Size >= 8 ? Bits : (Bits & ((uint64(1) << (A.Size * 8)) - 1));
		}
		if (A.Kind == FArg::EKind::Unsigned)
		{
			return A.U;
		}
		if (A.Kind == FArg::EKind::Pointer)
		{
			return static_cast<uint64>(reinterpret_cast<UPTRINT>(A.P));
		}
		// A double is first cut to a signed integer, so -1.5 gives the bits of a 64-bit -1.
		return static_cast<uint64>(DoubleToInt64(A.D));
	}

	void AppendWideText(auto& Out, std::u16string_view Text, const FDirective& Dir)
	{
		if (Dir.Precision >= 0 && static_cast<SIZE_T>(Dir.Precision) < Text.size())
		{
			// Precision counts UTF-16 units. With a precision of 1, a character that needs two
			// units is left out entirely.
			SIZE_T Cut = static_cast<SIZE_T>(Dir.Precision);
			// Do not split a surrogate pair.
			if (Cut > 0 && Text[Cut - 1] >= 0xD800 && Text[Cut - 1] <= 0xDBFF)
			{
				--Cut;
			}
			Text = Text.substr(0, Cut);
		}
		AppendPadded(Out, Text, Dir);
	}

	void AppendString(auto& Out, const FArg& A, const FDirective& Dir)
	{
		switch (A.Kind)
		{
		case FArg::EKind::WideString:
			// The view runs to the terminator before the precision is applied, so the text must be
			// zero-terminated even when only its start is printed.
			AppendWideText(Out, A.W ? std::u16string_view(A.W) : std::u16string_view(u"(null)"), Dir);
			break;
		case FArg::EKind::NarrowString:
		{
			// Narrow text is decoded first, so precision and width count UTF-16 units here too,
			// not bytes.
			const std::u16string Wide = A.N ? StringConv::Utf8ToUtf16(A.N) : std::u16string(u"(null)");
			AppendWideText(Out, Wide, Dir);
			break;
		}
		default:
		{
			// A number passed for %s: print its value.
			std::u16string Text;
			// Starts from a blank directive, so the original flags and precision do not reach the
			// number; only width and alignment apply, in AppendPadded.
			FDirective NumberDirective;
			if (A.Kind == FArg::EKind::Double)
			{
				NumberDirective.Conversion = 'g';
				AppendC(Text, NarrowDirective(NumberDirective, ""), A.D);
			}
			else if (A.Kind == FArg::EKind::Signed)
			{
				NumberDirective.Conversion = 'd';
				AppendC(Text, NarrowDirective(NumberDirective, "ll"), static_cast<long long>(A.I));
			}
			else if (A.Kind == FArg::EKind::Unsigned)
			{
				NumberDirective.Conversion = 'u';
				AppendC(Text, NarrowDirective(NumberDirective, "ll"), static_cast<unsigned long long>(A.U));
			}
			else
			{
				NumberDirective.Conversion = 'p';
				AppendC(Text, NarrowDirective(NumberDirective, ""), A.P);
			}
			AppendPadded(Out, Text, Dir);
			break;
		}
		}
	}

	void AppendCodePoint(auto& Out, uint64 C)
	{
		if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
		{
			// Surrogates and values above the Unicode range become the replacement character, so
			// the output gains no unpaired half.
			C = 0xFFFD;
		}
		if (C < 0x10000)
		{
			Out += static_cast<char16_t>(C);
		}
		else
		{
			// U+1F600 leaves 0xF600; the upper bits 0x3D give 0xD83D and the lower 0x200 give
			// 0xDE00.
			C -= 0x10000;
			Out += static_cast<char16_t>(0xD800 + (C >> 10));
			Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
		}
	}

	// Lets the argument's own kind decide how it is read, with the conversion letter choosing the
	// presentation, so a mismatch does not misread memory in snprintf. Dir is a copy because some
	// branches alter it.
	void AppendArg(auto& Out, const FArg& A, FDirective Dir)
	{
		const bool bIsString = A.Kind == FArg::EKind::WideString || A.Kind == FArg::EKind::NarrowString;
		switch (Dir.Conversion)
		{
		case 's':
		case 'S':
			AppendString(Out, A, Dir);
			return;
		case 'c':
		{
			std::u16string Text;
			if (bIsString)
			{
				// A string given to %c contributes its first unit only.
				FDirective One;
				One.Precision = 1;
				AppendString(Text, A, One);
			}
			else
			{
				AppendCodePoint(Text, AsUnsignedBits(A));
			}
			Dir.Precision = -1;
			AppendPadded(Out, Text, Dir);
			return;
		}
		case 'd':
		case 'i':
			if (bIsString)
			{
				AppendString(Out, A, Dir);
			}
			else if (A.Kind == FArg::EKind::Unsigned)
			{
				// Print the true value of an unsigned argument, never a negative reading of it.
				Dir.Conversion = 'u';
				Dir.bPlus = Dir.bSpace = false;
				AppendC(Out, NarrowDirective(Dir, "ll"), static_cast<unsigned long long>(A.U));
			}
			else
			{
				// A double loses its fraction, so 3.9 prints as 3, and a pointer prints as its
				// address.
				const int64 V = A.Kind == FArg::EKind::Signed ? A.I
								: A.Kind == FArg::EKind::Double ? DoubleToInt64(A.D)
																: static_cast<int64>(reinterpret_cast<PTRINT>(A.P));
				Dir.Conversion = 'd';
				AppendC(Out, NarrowDirective(Dir, "ll"), static_cast<long long>(V));
			}
			return;
		case 'u':
		case 'x':
		case 'X':
		case 'o':
			if (bIsString)
			{
				AppendString(Out, A, Dir);
			}
			else
			{
				// C gives these two flags a meaning for signed conversions only.
				Dir.bPlus = Dir.bSpace = false;
				AppendC(Out, NarrowDirective(Dir, "ll"), static_cast<unsigned long long>(AsUnsignedBits(A)));
			}
			return;
		case 'f':
		case 'F':
		case 'e':
		case 'E':
		case 'g':
		case 'G':
		case 'a':
		case 'A':
			if (bIsString)
			{
				AppendString(Out, A, Dir);
			}
			else
			{
				// Integers are converted first, so %.1f with the integer 3 prints 3.0.
				AppendC(Out, NarrowDirective(Dir, ""), AsDouble(A));
			}
			return;
		case 'p':
		{
			char Buffer[32];
			// Written out by hand rather than with the library's %p, whose form varies between
			// platforms. A null pointer prints 0x0.
			std::snprintf(Buffer, sizeof(Buffer), "0x%llx", static_cast<unsigned long long>(AsUnsignedBits(A)));
			const std::string Text(Buffer);
			AppendPadded(Out, std::u16string(Text.begin(), Text.end()), Dir);
			return;
		}
		default:
			return;
		}
	}
}

// Appends to Out; text already there stays.
void StringFormat::Format(std::u16string& Out, const TCHAR* Fmt, const FArg* Args, int32 NumArgs)
{
	FormatInto(Out, Fmt, Args, NumArgs);
}

template <typename OutType>
void StringFormat::FormatInto(OutType& Out, const TCHAR* Fmt, const FArg* Args, int32 NumArgs)
{
	if (!Fmt)
	{
		return;
	}
	int32 NextArg = 0;
	// Hands out arguments from left to right and null once they run out, so a format with too many
	// directives never reads past Args.
	auto TakeArg = [&]() -> const FArg* { return NextArg < NumArgs ? &Args[NextArg++] : nullptr; };

	const TCHAR* P = Fmt;
	while (*P)
	{
		if (*P != u'%')
		{
			// Plain text up to the next percent sign is appended as one run.
			const TCHAR* Run = P;
			while (*P && *P != u'%')
			{
				++P;
			}
			Out.append(Run, static_cast<SIZE_T>(P - Run));
			continue;
		}
		// Kept so that an unknown directive can be echoed exactly as written.
		const TCHAR* DirectiveStart = P;
		++P;
		if (*P == u'%')
		{
			Out += u'%';
			++P;
			continue;
		}
		FDirective Dir;
		// Flags may come in any order and repeat. A leading 0 is taken here, so a width read below
		// starts with another digit.
		for (;; ++P)
		{
			if (*P == u'-') Dir.bLeft = true;
			else if (*P == u'+') Dir.bPlus = true;
			else if (*P == u' ') Dir.bSpace = true;
			else if (*P == u'0') Dir.bZero = true;
			else if (*P == u'#') Dir.bAlt = true;
			else break;
		}
		auto ReadNumber = [&P]() -> int32
		{
			int32 Value = 0;
			while (FChar::IsDigit(*P))
			{
				// Capped after each digit: the largest step is 65536 * 10 + 9, which fits an int32
				// however many digits follow.
				Value = std::min(Value * 10 + (*P - u'0'), MaxWidth);
				++P;
			}
			return Value;
		};
		if (*P == u'*')
		{
			++P;
			// Width, precision and value are taken in that order, as in C. A missing width counts
			// as 0, and a negative one asks for left alignment.
			const FArg* W = TakeArg();
			int64 Value = W ? DoubleToInt64(AsDouble(*W)) : 0;
			if (Value < 0)
			{
				Dir.bLeft = true;
				Value = -Value;
			}
			Dir.Width = static_cast<int32>(std::min<int64>(Value, MaxWidth));
		}
		else if (FChar::IsDigit(*P))
		{
			Dir.Width = ReadNumber();
		}
		if (*P == u'.')
		{
			++P;
			if (*P == u'*')
			{
				++P;
				const FArg* Pr = TakeArg();
				const int64 Value = Pr ? DoubleToInt64(AsDouble(*Pr)) : 0;
				// A negative precision counts as not given, as in C.
				Dir.Precision = Value < 0 ? -1 : static_cast<int32>(std::min<int64>(Value, MaxWidth));
			}
			else
			{
				// A dot without digits gives precision 0.
				Dir.Precision = ReadNumber();
			}
		}
		// Length modifiers carry no information: every argument knows its own type.
		while (*P == u'h' || *P == u'l' || *P == u'L' || *P == u'q' || *P == u'j' || *P == u'z' || *P == u't')
		{
			++P;
		}
		// Each further unit is read only after the one before it has matched, so the test cannot
		// run past the terminator.
		if (*P == u'I' && P[1] == u'6' && P[2] == u'4')
		{
			P += 3;
		}
		const TCHAR Conv = *P;
		static const std::u16string_view Known = u"diuxXocsSfFeEgGaAp";
		// An unknown letter, as in "%y", is echoed and takes no value argument. If the format ends
		// inside a directive, P stays on the terminator so that the outer loop stops.
		if (Conv == 0 || Known.find(Conv) == std::u16string_view::npos)
		{
			// Not a conversion we know: keep the text as written.
			if (Conv != 0)
			{
				++P;
			}
			Out.append(DirectiveStart, static_cast<SIZE_T>(P - DirectiveStart));
			continue;
		}
		++P;
		Dir.Conversion = static_cast<char>(Conv);
		const FArg* Arg = TakeArg();
		// When the arguments have run out, the directive prints nothing at all, not even its
		// padding.
		if (Arg)
		{
			AppendArg(Out, *Arg, Dir);
		}
	}
}
