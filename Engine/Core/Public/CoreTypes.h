// Basic types, character classes and C-string helpers shared by every module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Integer and character types

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::ptrdiff_t;
using PTRINT = std::intptr_t;
using UPTRINT = std::uintptr_t;

// Text is UTF-16 on every platform.
using TCHAR = char16_t;
using ANSICHAR = char;
using WIDECHAR = char16_t;
using UTF8CHAR = char8_t;
using UTF16CHAR = char16_t;
using UTF32CHAR = char32_t;

// Two levels so that a macro argument (such as a namespace macro) is expanded before pasting.
#define KOVO_TEXT_PASTE(x) u##x
#define TEXT(x) KOVO_TEXT_PASTE(x)

#define FORCEINLINE inline __attribute__((always_inline))
#define FORCENOINLINE __attribute__((noinline))

// Every symbol has default visibility; the export macro exists for the declarations' sake.
#define CORE_API

inline constexpr int32 INDEX_NONE = -1;

inline constexpr uint8 MIN_uint8 = 0;
inline constexpr uint16 MIN_uint16 = 0;
inline constexpr uint32 MIN_uint32 = 0;
inline constexpr uint64 MIN_uint64 = 0;
inline constexpr int8 MIN_int8 = INT8_MIN;
inline constexpr int16 MIN_int16 = INT16_MIN;
inline constexpr int32 MIN_int32 = INT32_MIN;
inline constexpr int64 MIN_int64 = INT64_MIN;
inline constexpr uint8 MAX_uint8 = UINT8_MAX;
inline constexpr uint16 MAX_uint16 = UINT16_MAX;
inline constexpr uint32 MAX_uint32 = UINT32_MAX;
inline constexpr uint64 MAX_uint64 = UINT64_MAX;
inline constexpr int8 MAX_int8 = INT8_MAX;
inline constexpr int16 MAX_int16 = INT16_MAX;
inline constexpr int32 MAX_int32 = INT32_MAX;
inline constexpr int64 MAX_int64 = INT64_MAX;
inline constexpr float MAX_flt = 3.402823466e+38F;
inline constexpr double MAX_dbl = 1.7976931348623158e+308;

namespace ESearchCase
{
	enum Type
	{
		CaseSensitive,
		IgnoreCase,
	};
}

namespace ESearchDir
{
	enum Type
	{
		FromStart,
		FromEnd,
	};
}

// ---------------------------------------------------------------------------------------------
// Assertion used by the containers and pointers (the full check/ensure family lives elsewhere).

[[noreturn]] CORE_API void CoreAssertFailed(const char* Expr, const char* File, int Line);

#define CORE_ASSERT(expr) \
	((expr) ? static_cast<void>(0) : ::CoreAssertFailed(#expr, __FILE__, __LINE__))

// ---------------------------------------------------------------------------------------------
// Move helpers in the engine's spelling.

template <typename T>
constexpr std::remove_reference_t<T>&& MoveTemp(T&& Value) noexcept
{
	return static_cast<std::remove_reference_t<T>&&>(Value);
}

template <typename T>
constexpr T&& Forward(std::remove_reference_t<T>& Value) noexcept
{
	return static_cast<T&&>(Value);
}

template <typename T>
constexpr T&& Forward(std::remove_reference_t<T>&& Value) noexcept
{
	return static_cast<T&&>(Value);
}

template <typename T>
constexpr T CopyTemp(const T& Value)
{
	return Value;
}

template <typename T>
constexpr void Swap(T& A, T& B) noexcept(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>)
{
	T Temp = MoveTemp(A);
	A = MoveTemp(B);
	B = MoveTemp(Temp);
}

// ---------------------------------------------------------------------------------------------
// Character classes: ASCII rules plus Latin-1 letters; every other code unit is left alone.

struct FChar
{
	static constexpr bool IsUpper(TCHAR C)
	{
		return (C >= u'A' && C <= u'Z') || (C >= 0xC0 && C <= 0xDE && C != 0xD7);
	}
	static constexpr bool IsLower(TCHAR C)
	{
		return (C >= u'a' && C <= u'z') || (C >= 0xDF && C <= 0xFF && C != 0xF7);
	}
	static constexpr bool IsAlpha(TCHAR C) { return IsUpper(C) || IsLower(C) || C == 0xAA || C == 0xB5 || C == 0xBA; }
	static constexpr bool IsDigit(TCHAR C) { return C >= u'0' && C <= u'9'; }
	static constexpr bool IsAlnum(TCHAR C) { return IsAlpha(C) || IsDigit(C); }
	static constexpr bool IsHexDigit(TCHAR C)
	{
		return IsDigit(C) || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
	}
	static constexpr bool IsOctDigit(TCHAR C) { return C >= u'0' && C <= u'7'; }
	static constexpr bool IsWhitespace(TCHAR C)
	{
		return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r' || C == u'\v' || C == u'\f';
	}
	static constexpr bool IsLinebreak(TCHAR C) { return C == u'\n' || C == u'\r' || C == u'\v' || C == u'\f'; }
	static constexpr bool IsPunct(TCHAR C)
	{
		return (C >= 0x21 && C <= 0x2F) || (C >= 0x3A && C <= 0x40) || (C >= 0x5B && C <= 0x60) ||
			   (C >= 0x7B && C <= 0x7E);
	}
	static constexpr TCHAR ToUpper(TCHAR C)
	{
		// 0xDF (sharp s) and 0xFF have no upper-case form inside Latin-1.
		if ((C >= u'a' && C <= u'z') || (C >= 0xE0 && C <= 0xFE && C != 0xF7))
		{
			return static_cast<TCHAR>(C - 0x20);
		}
		return C;
	}
	static constexpr TCHAR ToLower(TCHAR C)
	{
		if ((C >= u'A' && C <= u'Z') || (C >= 0xC0 && C <= 0xDE && C != 0xD7))
		{
			return static_cast<TCHAR>(C + 0x20);
		}
		return C;
	}
	static constexpr int32 ConvertCharDigitToInt(TCHAR C) { return static_cast<int32>(C) - u'0'; }
};

// ---------------------------------------------------------------------------------------------
// C-string helpers over TCHAR. Null pointers are treated as empty strings.

struct CORE_API FCString
{
	static int32 Strlen(const TCHAR* S);
	static int32 Strcmp(const TCHAR* A, const TCHAR* B);
	static int32 Stricmp(const TCHAR* A, const TCHAR* B);
	static int32 Strncmp(const TCHAR* A, const TCHAR* B, SIZE_T Count);
	static int32 Strnicmp(const TCHAR* A, const TCHAR* B, SIZE_T Count);
	static const TCHAR* Strstr(const TCHAR* Str, const TCHAR* Find);
	static const TCHAR* Stristr(const TCHAR* Str, const TCHAR* Find);
	static const TCHAR* Strchr(const TCHAR* Str, TCHAR C);
	static const TCHAR* Strrchr(const TCHAR* Str, TCHAR C);

	// atoi style: leading blanks and a sign, then digits up to the first other character;
	// 0 when there are no digits. Out-of-range values saturate at 64 bits (Atoi then keeps
	// the low 32 bits, as the C runtime's atoi over strtol does).
	static int32 Atoi(const TCHAR* S);
	static int64 Atoi64(const TCHAR* S);
	static float Atof(const TCHAR* S);
	static double Atod(const TCHAR* S);

	// strtol style with base 0 (auto: 0x / leading 0) or 2..36; End receives the first
	// unparsed character (Start when nothing was parsed).
	static int32 Strtoi(const TCHAR* Start, TCHAR** End, int32 Base);
	static int64 Strtoi64(const TCHAR* Start, TCHAR** End, int32 Base);
	static uint64 Strtoui64(const TCHAR* Start, TCHAR** End, int32 Base);
};

#include "Templates/TypeHash.h"
