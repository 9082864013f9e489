// GetTypeHash for the built-in types, and hash mixing.
#pragma once

#include "CoreTypes.h"

#include <cstring>
#include <type_traits>

// Turns integers, enums, floating-point values and pointers into 32-bit hashes and mixes hashes
// together. Integers of up to four bytes pass through unchanged, while pointers lose their low
// four bits and go through MixTypeHash. Both combiners depend on argument order, so swapping the
// inputs generally changes the result.
inline constexpr uint32 HashCombine(uint32 A, uint32 C)
{
	// Bob Jenkins' 96-bit mix, reduced to two inputs.
	uint32 B = 0x9e3779b9u;
	A += B;
	A -= B; A -= C; A ^= (C >> 13);
	B -= C; B -= A; B ^= (A << 8);
	C -= A; C -= B; C ^= (B >> 13);
	A -= B; A -= C; A ^= (C >> 12);
	B -= C; B -= A; B ^= (A << 16);
	C -= A; C -= B; C ^= (B >> 5);
	A -= B; A -= C; A ^= (C >> 3);
	B -= C; B -= A; B ^= (A << 10);
	C -= A; C -= B; C ^= (B >> 15);
	return C;
}

inline constexpr uint32 HashCombineFast(uint32 A, uint32 B)
{
	return A ^ (B + 0x9e3779b9u + (A << 6) + (A >> 2));
}

// Final avalanche so that keys differing only in high bits spread over the buckets.
inline constexpr uint32 MixTypeHash(uint32 H)
{
	// Each step is reversible, so distinct inputs keep distinct outputs; 0 stays 0.
	H ^= H >> 16;
	H *= 0x85ebca6bu;
	H ^= H >> 13;
	H *= 0xc2b2ae35u;
	H ^= H >> 16;
	return H;
}

template <typename T>
	requires(std::is_integral_v<T> || std::is_enum_v<T>)
inline constexpr uint32 GetTypeHash(T Value)
{
	if constexpr (std::is_enum_v<T>)
	{
		return GetTypeHash(static_cast<std::underlying_type_t<T>>(Value));
	}
	else if constexpr (sizeof(T) <= 4)
	{
		return static_cast<uint32>(Value);
	}
	else
	{
		const uint64 V = static_cast<uint64>(Value);
		// Folds in the high half: 0x200000005 gives 5 + 2 * 23 = 51.
		return static_cast<uint32>(V) + static_cast<uint32>(V >> 32) * 23u;
	}
}

inline uint32 GetTypeHash(float Value)
{
	uint32 Bits;
	// memcpy reads the bits without breaking the aliasing rules.
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return Bits;
}

inline uint32 GetTypeHash(double Value)
{
	uint64 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return GetTypeHash(Bits);
}

inline uint32 GetTypeHash(const void* Ptr)
{
	const UPTRINT V = reinterpret_cast<UPTRINT>(Ptr);
	return MixTypeHash(static_cast<uint32>(V >> 4) ^ static_cast<uint32>(static_cast<uint64>(V) >> 32));
}

template <typename T>
inline uint32 GetTypeHash(T* Ptr)
{
	return GetTypeHash(static_cast<const void*>(Ptr));
}

inline uint32 GetTypeHash(std::nullptr_t)
{
	// Matches a null typed pointer, whose zero address also mixes to 0.
	return 0;
}
