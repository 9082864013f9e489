// Math helpers and the engine's random numbers.
#pragma once

#include "CoreTypes.h"

#include <cmath>
#include <type_traits>

#undef PI
inline constexpr float PI = 3.1415926535897932f;
inline constexpr float SMALL_NUMBER = 1.e-8f;
inline constexpr float KINDA_SMALL_NUMBER = 1.e-4f;
inline constexpr float BIG_NUMBER = 3.4e+38f;
inline constexpr double DOUBLE_SMALL_NUMBER = 1.e-8;
inline constexpr double DOUBLE_KINDA_SMALL_NUMBER = 1.e-4;

struct CORE_API FMath
{
	// Random numbers. Rand, FRand and RandRange share one generator, SRand another; both are
	// safe to call from any thread and seedable for tests.

	// 0 to 32767 inclusive, whatever the C library's RAND_MAX.
	static int32 Rand();
	static constexpr int32 RandMax = 32767;
	static void RandInit(int32 Seed);
	// [0, 1)
	static float FRand();
	// Min to Max inclusive; Min when Max < Min.
	static int32 RandRange(int32 Min, int32 Max);
	static int64 RandRange(int64 Min, int64 Max);
	// [Min, Max)
	static float RandRange(float Min, float Max);
	static float FRandRange(float Min, float Max) { return RandRange(Min, Max); }
	static double RandRange(double Min, double Max);
	// 0 to A-1; 0 when A <= 0.
	static int32 RandHelper(int32 A);
	static void SRandInit(int32 Seed);
	// [0, 1) from the second generator.
	static float SRand();

	template <typename T>
	static constexpr T Min(const T A, const T B) { return (A <= B) ? A : B; }
	template <typename T>
	static constexpr T Max(const T A, const T B) { return (A >= B) ? A : B; }
	template <typename T>
	static constexpr T Min3(const T A, const T B, const T C) { return Min(Min(A, B), C); }
	template <typename T>
	static constexpr T Max3(const T A, const T B, const T C) { return Max(Max(A, B), C); }
	template <typename T>
	static constexpr T Clamp(const T X, const T MinValue, const T MaxValue)
	{
		return X < MinValue ? MinValue : (X < MaxValue ? X : MaxValue);
	}
	template <typename T>
	static constexpr T Abs(const T A) { return (A >= static_cast<T>(0)) ? A : -A; }
	template <typename T>
	static constexpr T Sign(const T A)
	{
		return (A > static_cast<T>(0)) ? static_cast<T>(1) : ((A < static_cast<T>(0)) ? static_cast<T>(-1) : static_cast<T>(0));
	}
	template <typename T>
	static constexpr T Square(const T A) { return A * A; }
	template <typename T>
	static constexpr T DivideAndRoundUp(T Dividend, T Divisor) { return (Dividend + Divisor - 1) / Divisor; }
	template <typename T>
	static constexpr bool IsPowerOfTwo(T Value) { return Value > 0 && (Value & (Value - 1)) == 0; }
	template <typename T, typename U>
	static constexpr T Lerp(const T& A, const T& B, const U& Alpha) { return static_cast<T>(A + Alpha * (B - A)); }

	static int32 TruncToInt(float F) { return static_cast<int32>(F); }
	static int32 TruncToInt(double F) { return static_cast<int32>(F); }
	static float TruncToFloat(float F) { return std::trunc(F); }
	static int32 FloorToInt(float F) { return static_cast<int32>(std::floor(F)); }
	static int32 FloorToInt(double F) { return static_cast<int32>(std::floor(F)); }
	static float FloorToFloat(float F) { return std::floor(F); }
	static double FloorToDouble(double F) { return std::floor(F); }
	static int32 CeilToInt(float F) { return static_cast<int32>(std::ceil(F)); }
	static int32 CeilToInt(double F) { return static_cast<int32>(std::ceil(F)); }
	static float CeilToFloat(float F) { return std::ceil(F); }
	// Halves round up (towards positive infinity).
	static int32 RoundToInt(float F) { return FloorToInt(F + 0.5f); }
	static int32 RoundToInt(double F) { return FloorToInt(F + 0.5); }
	static float RoundToFloat(float F) { return FloorToFloat(F + 0.5f); }
	static float Fractional(float F) { return F - TruncToFloat(F); }
	static float Fmod(float X, float Y) { return Y == 0.0f ? 0.0f : std::fmod(X, Y); }
	static double Fmod(double X, double Y) { return Y == 0.0 ? 0.0 : std::fmod(X, Y); }
	static float Pow(float A, float B) { return std::pow(A, B); }
	static double Pow(double A, double B) { return std::pow(A, B); }
	static float Sqrt(float F) { return std::sqrt(F); }
	static double Sqrt(double F) { return std::sqrt(F); }
	static float InvSqrt(float F) { return 1.0f / std::sqrt(F); }
	static float Exp(float F) { return std::exp(F); }
	static float Loge(float F) { return std::log(F); }
	static double Loge(double F) { return std::log(F); }
	static float LogX(float Base, float F) { return Loge(F) / Loge(Base); }
	static float Log2(float F) { return std::log2(F); }
	static float Sin(float F) { return std::sin(F); }
	static float Cos(float F) { return std::cos(F); }
	static bool IsNaN(float F) { return std::isnan(F); }
	static bool IsNaN(double F) { return std::isnan(F); }
	static bool IsFinite(float F) { return std::isfinite(F); }
	static bool IsFinite(double F) { return std::isfinite(F); }

	static bool IsNearlyEqual(float A, float B, float ErrorTolerance = SMALL_NUMBER) { return Abs(A - B) <= ErrorTolerance; }
	static bool IsNearlyEqual(double A, double B, double ErrorTolerance = DOUBLE_SMALL_NUMBER) { return Abs(A - B) <= ErrorTolerance; }
	static bool IsNearlyZero(float Value, float ErrorTolerance = SMALL_NUMBER) { return Abs(Value) <= ErrorTolerance; }
	static bool IsNearlyZero(double Value, double ErrorTolerance = DOUBLE_SMALL_NUMBER) { return Abs(Value) <= ErrorTolerance; }
};
