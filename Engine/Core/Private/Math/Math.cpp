/*
 * Supplies random numbers from two separate Mersenne Twister generators, one behind SRand and one
 * behind the rest, so seeding one leaves the other's sequence alone. Both start from
 * random_device, are created on first use and are never destroyed. Each draw takes the generator's
 * lock, so threads can share it.
 */
#include "Math/Math.h"

#include <mutex>
#include <random>

namespace
{
	struct FGenerator
	{
		std::mutex Mutex;
		std::mt19937 Engine{std::random_device{}()};

		uint32 Next()
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			return static_cast<uint32>(Engine());
		}
		void Seed(int32 Seed)
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			Engine.seed(static_cast<uint32>(Seed));
		}
	};

	FGenerator& RandGenerator()
	{
		static FGenerator* Generator = new FGenerator();
		return *Generator;
	}

	FGenerator& SRandGenerator()
	{
		static FGenerator* Generator = new FGenerator();
		return *Generator;
	}

	// 24 random bits as a float in [0, 1).
	float ToUnitFloat(uint32 Bits)
	{
		return static_cast<float>(Bits >> 8) * (1.0f / 16777216.0f);
	}
}

int32 FMath::Rand()
{
	// Keeps the top 15 bits, giving 0 to 32767.
	return static_cast<int32>(RandGenerator().Next() >> 17);
}

void FMath::RandInit(int32 Seed)
{
	RandGenerator().Seed(Seed);
}

float FMath::FRand()
{
	return ToUnitFloat(RandGenerator().Next());
}

int32 FMath::RandHelper(int32 A)
{
	if (A <= 0)
	{
		return 0;
	}
	return static_cast<int32>(RandGenerator().Next() % static_cast<uint32>(A));
}

int32 FMath::RandRange(int32 Min, int32 Max)
{
	if (Max <= Min)
	{
		return Min;
	}
	// Both ends count, so 3 to 5 has a range of 3. In 64 bits even the full int32 span, 2^32,
	// fits.
	const uint64 Range = static_cast<uint64>(static_cast<int64>(Max) - Min) + 1;
	const uint64 Bits = (static_cast<uint64>(RandGenerator().Next()) << 32) | RandGenerator().Next();
	return static_cast<int32>(Min + static_cast<int64>(Bits % Range));
}

int64 FMath::RandRange(int64 Min, int64 Max)
{
	if (Max <= Min)
	{
		return Min;
	}
	// The full int64 span wraps to 0. Every value of Bits is then valid, and a modulo would divide
	// by zero.
	const uint64 Range = static_cast<uint64>(Max) - static_cast<uint64>(Min) + 1;
	const uint64 Bits = (static_cast<uint64>(RandGenerator().Next()) << 32) | RandGenerator().Next();
	return static_cast<int64>(static_cast<uint64>(Min) + (Range == 0 ? Bits : Bits % Range));
}

float FMath::RandRange(float Min, float Max)
{
	return Min + (Max - Min) * FRand();
}

double FMath::RandRange(double Min, double Max)
{
	const uint64 Bits = (static_cast<uint64>(RandGenerator().Next()) << 32) | RandGenerator().Next();
	// The 53 bits kept fit a double exactly, so the factor stays below 1.
	return Min + (Max - Min) * (static_cast<double>(Bits >> 11) * (1.0 / 9007199254740992.0));
}

void FMath::SRandInit(int32 Seed)
{
	SRandGenerator().Seed(Seed);
}

float FMath::SRand()
{
	return ToUnitFloat(SRandGenerator().Next());
}
