/*
 * Supplies the assertion exit and null-tolerant string primitives for TCHAR text. Integer parsing
 * runs through one scanner that yields magnitude, sign, overflow and stop position; the public
 * parsers turn that result into signed or unsigned values, and the 32-bit ones cut the 64-bit
 * answer down. Floating-point parsing narrows the text and hands it to strtod. Comparisons and
 * number parsing treat a null pointer as empty text, while searches return null for it.
 */
#include "CoreTypes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void CoreAssertFailed(const char* Expr, const char* File, int Line)
{
	std::fprintf(stderr, "Assertion failed: %s [%s:%d]\n", Expr, File, Line);
	// abort need not flush open streams, so the message is pushed out first.
	std::fflush(stderr);
	std::abort();
}

namespace
{
	const TCHAR EmptyText[] = {0};

	inline const TCHAR* OrEmpty(const TCHAR* S) { return S ? S : EmptyText; }

	// Letters count on from 10 in either case, so 'f' gives 15 and 'z' gives 35. The 99 for
	// anything else, the terminator included, exceeds every accepted base and so ends the digit
	// loop.
	inline int32 DigitValue(TCHAR C)
	{
		if (C >= u'0' && C <= u'9') return C - u'0';
		if (C >= u'a' && C <= u'z') return C - u'a' + 10;
		if (C >= u'A' && C <= u'Z') return C - u'A' + 10;
		return 99;
	}

	// strtoull-style scan: magnitude saturates at MAX_uint64, bOverflow tells when it did.
	struct FScan
	{
		uint64 Magnitude = 0;
		bool bNegative = false;
		bool bOverflow = false;
		const TCHAR* End = nullptr;
	};

	FScan ScanInteger(const TCHAR* Start, int32 Base)
	{
		FScan Result;
		const TCHAR* S = OrEmpty(Start);
		// End stays at the start of the text until a digit is consumed, which is how callers
		// recognise that no number was found.
		Result.End = S;
		if (Base != 0 && (Base < 2 || Base > 36))
		{
			return Result;
		}
		while (FChar::IsWhitespace(*S))
		{
			++S;
		}
		if (*S == u'+' || *S == u'-')
		{
			Result.bNegative = *S == u'-';
			++S;
		}
		// The prefix counts only when a hex digit follows: "0x1F" gives 31, while "0xg" parses
		// just the "0" and stops at the x.
		if ((Base == 0 || Base == 16) && S[0] == u'0' && (S[1] == u'x' || S[1] == u'X') && DigitValue(S[2]) < 16)
		{
			S += 2;
			Base = 16;
		}
		else if (Base == 0)
		{
			Base = S[0] == u'0' ? 8 : 10;
		}
		const TCHAR* DigitsStart = S;
		while (DigitValue(*S) < Base)
		{
			const uint64 Digit = static_cast<uint64>(DigitValue(*S));
			// Tested by division because the multiplication itself would wrap. In base 10 a
			// magnitude of 1844674407370955161 still accepts a 5 but not a 6. Digits after an
			// overflow are still consumed, so End lands behind the whole number.
			if (Result.Magnitude > (MAX_uint64 - Digit) / static_cast<uint64>(Base))
			{
				Result.bOverflow = true;
				Result.Magnitude = MAX_uint64;
			}
			else if (!Result.bOverflow)
			{
				Result.Magnitude = Result.Magnitude * static_cast<uint64>(Base) + Digit;
			}
			++S;
		}
		if (S != DigitsStart)
		{
			Result.End = S;
		}
		else
		{
			Result.bNegative = false;
		}
		return Result;
	}

	// Clamps to the int64 range. A magnitude of 2^63 with a minus sign takes the MIN_int64 branch,
	// since it does not fit a positive int64 that could be negated.
	int64 ToSigned64(const FScan& Scan)
	{
		if (Scan.bNegative)
		{
			return Scan.Magnitude > static_cast<uint64>(MAX_int64) ? MIN_int64 : -static_cast<int64>(Scan.Magnitude);
		}
		return Scan.Magnitude > static_cast<uint64>(MAX_int64) ? MAX_int64 : static_cast<int64>(Scan.Magnitude);
	}

	std::string Narrow(const TCHAR* S)
	{
		// Only ASCII matters for number parsing; anything else ends the number.
		std::string Out;
		for (S = OrEmpty(S); *S; ++S)
		{
			Out += *S < 128 ? static_cast<char>(*S) : '\x7f';
		}
		return Out;
	}
}

int32 FCString::Strlen(const TCHAR* S)
{
	if (!S)
	{
		return 0;
	}
	const TCHAR* P = S;
	while (*P)
	{
		++P;
	}
	return static_cast<int32>(P - S);
}

int32 FCString::Strcmp(const TCHAR* A, const TCHAR* B)
{
	A = OrEmpty(A);
	B = OrEmpty(B);
	for (;; ++A, ++B)
	{
		if (*A != *B)
		{
			return *A < *B ? -1 : 1;
		}
		if (!*A)
		{
			return 0;
		}
	}
}

int32 FCString::Stricmp(const TCHAR* A, const TCHAR* B)
{
	A = OrEmpty(A);
	B = OrEmpty(B);
	for (;; ++A, ++B)
	{
		const TCHAR LA = FChar::ToLower(*A);
		const TCHAR LB = FChar::ToLower(*B);
		if (LA != LB)
		{
			return LA < LB ? -1 : 1;
		}
		if (!LA)
		{
			return 0;
		}
	}
}

int32 FCString::Strncmp(const TCHAR* A, const TCHAR* B, SIZE_T Count)
{
	A = OrEmpty(A);
	B = OrEmpty(B);
	for (; Count > 0; --Count, ++A, ++B)
	{
		if (*A != *B)
		{
			return *A < *B ? -1 : 1;
		}
		if (!*A)
		{
			return 0;
		}
	}
	return 0;
}

int32 FCString::Strnicmp(const TCHAR* A, const TCHAR* B, SIZE_T Count)
{
	A = OrEmpty(A);
	B = OrEmpty(B);
	for (; Count > 0; --Count, ++A, ++B)
	{
		const TCHAR LA = FChar::ToLower(*A);
		const TCHAR LB = FChar::ToLower(*B);
		if (LA != LB)
		{
			return LA < LB ? -1 : 1;
		}
		if (!LA)
		{
			return 0;
		}
	}
	return 0;
}

const TCHAR* FCString::Strstr(const TCHAR* Str, const TCHAR* Find)
{
	if (!Str || !Find)
	{
		return nullptr;
	}
	const SIZE_T FindLen = static_cast<SIZE_T>(Strlen(Find));
	for (; *Str; ++Str)
	{
		if (Strncmp(Str, Find, FindLen) == 0)
		{
			return Str;
		}
	}
	// An empty Find matches at once; this line covers an empty Str, where the loop never runs.
	return FindLen == 0 ? Str : nullptr;
}

const TCHAR* FCString::Stristr(const TCHAR* Str, const TCHAR* Find)
{
	if (!Str || !Find)
	{
		return nullptr;
	}
	const SIZE_T FindLen = static_cast<SIZE_T>(Strlen(Find));
	for (; *Str; ++Str)
	{
		if (Strnicmp(Str, Find, FindLen) == 0)
		{
			return Str;
		}
	}
	return FindLen == 0 ? Str : nullptr;
}

const TCHAR* FCString::Strchr(const TCHAR* Str, TCHAR C)
{
	if (!Str)
	{
		return nullptr;
	}
	for (;; ++Str)
	{
		// Tested before the terminator check, so searching for 0 returns the end of the string.
		if (*Str == C)
		{
			return Str;
		}
		if (!*Str)
		{
			return nullptr;
		}
	}
}

const TCHAR* FCString::Strrchr(const TCHAR* Str, TCHAR C)
{
	if (!Str)
	{
		return nullptr;
	}
	const TCHAR* Last = nullptr;
	for (;; ++Str)
	{
		if (*Str == C)
		{
			Last = Str;
		}
		if (!*Str)
		{
			return Last;
		}
	}
}

int32 FCString::Atoi(const TCHAR* S)
{
	// Keeps the low 32 bits of the clamped 64-bit value: "4294967297" gives 1, not MAX_int32.
	return static_cast<int32>(static_cast<uint32>(static_cast<uint64>(Atoi64(S))));
}

int64 FCString::Atoi64(const TCHAR* S)
{
	return ToSigned64(ScanInteger(S, 10));
}

float FCString::Atof(const TCHAR* S)
{
	return static_cast<float>(Atod(S));
}

double FCString::Atod(const TCHAR* S)
{
	const std::string N = Narrow(S);
	return std::strtod(N.c_str(), nullptr);
}

int32 FCString::Strtoi(const TCHAR* Start, TCHAR** End, int32 Base)
{
	return static_cast<int32>(static_cast<uint32>(static_cast<uint64>(Strtoi64(Start, End, Base))));
}

int64 FCString::Strtoi64(const TCHAR* Start, TCHAR** End, int32 Base)
{
	const FScan Scan = ScanInteger(Start, Base);
	// When nothing was parsed, End gets the caller's own Start back, so a null Start yields null
	// instead of the internal empty string.
	if (End)
	{
		*End = const_cast<TCHAR*>(Scan.End == OrEmpty(Start) ? Start : Scan.End);
	}
	return ToSigned64(Scan);
}

uint64 FCString::Strtoui64(const TCHAR* Start, TCHAR** End, int32 Base)
{
	const FScan Scan = ScanInteger(Start, Base);
	if (End)
	{
		*End = const_cast<TCHAR*>(Scan.End == OrEmpty(Start) ? Start : Scan.End);
	}
	// Checked before negating, otherwise a minus sign would turn the saturated magnitude into 1.
	if (Scan.bOverflow)
	{
		return MAX_uint64;
	}
	// As strtoull: a minus sign negates in unsigned arithmetic.
	return Scan.bNegative ? (~Scan.Magnitude + 1) : Scan.Magnitude;
}
