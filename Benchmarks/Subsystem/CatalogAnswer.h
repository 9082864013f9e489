// The catalog answers of the benchmarks: offers with their items, key images, categories and
// custom attributes in the backend's form, the same text in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CoreMinimal.h"

namespace KovoBench
{
// xorshift64: the same answers in every run for one seed.
struct FRandom
{
	explicit FRandom(uint64_t Seed) : State(Seed) {}
	uint64_t Next()
	{
		State ^= State << 13;
		State ^= State >> 7;
		State ^= State << 17;
		return State;
	}
	uint64_t Below(uint64_t Bound) { return Next() % Bound; }
	std::string Hex(int Digits)
	{
		static const char Chars[] = "0123456789abcdef";
		std::string Out;
		for (int Index = 0; Index < Digits; ++Index)
		{
			Out += Chars[Below(16)];
		}
		return Out;
	}

private:
	uint64_t State;
};

// Offers until MaxOffers are written or the text reaches StopAtBytes; OutOffers, when given,
// receives how many were written.
std::string MakeCatalogAnswer(int32 MaxOffers, size_t StopAtBytes = SIZE_MAX, int32* OutOffers = nullptr);
} // namespace KovoBench
