// 128-bit globally unique identifiers.
#pragma once

#include "CoreTypes.h"
#include "Strings/String.h"

enum class EGuidFormats
{
	// "00000000000000000000000000000000"
	Digits,
	// "00000000000000000000000000000000" in lower case
	DigitsLower,
	// "00000000-0000-0000-0000-000000000000"
	DigitsWithHyphens,
	// "00000000-0000-0000-0000-000000000000" in lower case
	DigitsWithHyphensLower,
	// "{00000000-0000-0000-0000-000000000000}"
	DigitsWithHyphensInBraces,
	// "(00000000-0000-0000-0000-000000000000)"
	DigitsWithHyphensInParentheses,
	// "{0x00000000,0x0000,0x0000,{0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00}}"
	HexValuesInBraces,
	// "00000000-00000000-00000000-00000000"
	UniqueObjectGuid,
};

struct CORE_API FGuid
{
	constexpr FGuid() = default;
	constexpr FGuid(uint32 InA, uint32 InB, uint32 InC, uint32 InD) : A(InA), B(InB), C(InC), D(InD) {}

	// Random, from the system's cryptographically secure generator; never the zero guid.
	static FGuid NewGuid();

	bool IsValid() const { return (A | B | C | D) != 0; }
	void Invalidate() { A = B = C = D = 0; }

	// Digits (32 upper-case hexadecimal digits).
	FString ToString() const { return ToString(EGuidFormats::Digits); }
	FString ToString(EGuidFormats Format) const;

	// Any of the formats above, hex digits in either case. OutGuid is left alone on failure.
	static bool Parse(const FString& GuidString, FGuid& OutGuid);
	static bool ParseExact(const FString& GuidString, EGuidFormats Format, FGuid& OutGuid);

	uint32& operator[](int32 Index);
	const uint32& operator[](int32 Index) const;

	friend bool operator==(const FGuid& X, const FGuid& Y) { return ((X.A ^ Y.A) | (X.B ^ Y.B) | (X.C ^ Y.C) | (X.D ^ Y.D)) == 0; }
	friend bool operator!=(const FGuid& X, const FGuid& Y) { return !(X == Y); }
	friend bool operator<(const FGuid& X, const FGuid& Y)
	{
		return X.A != Y.A ? X.A < Y.A : X.B != Y.B ? X.B < Y.B : X.C != Y.C ? X.C < Y.C : X.D < Y.D;
	}
	friend uint32 GetTypeHash(const FGuid& Guid) { return HashCombine(HashCombine(Guid.A, Guid.B), HashCombine(Guid.C, Guid.D)); }

	uint32 A = 0;
	uint32 B = 0;
	uint32 C = 0;
	uint32 D = 0;
};
