// Conversions between TCHAR (UTF-16) text and UTF-8 or 7-bit narrow text.
#pragma once

#include "CoreTypes.h"

#include <string>
#include <string_view>

namespace StringConv
{
	// Malformed input (a lone surrogate, an invalid or truncated UTF-8 sequence) becomes U+FFFD.
	CORE_API std::string Utf16ToUtf8(std::u16string_view Source);
	CORE_API std::u16string Utf8ToUtf16(std::string_view Source);
	// Writes the units at Dest, which has room for Source.size() of them (no sequence gives more
	// units than it has bytes), and returns how many there are.
	CORE_API SIZE_T Utf8ToUtf16(std::string_view Source, char16_t* Dest);

	// The offset of the first byte that does not begin a well-formed UTF-8 sequence (overlong
	// forms, surrogates, code points above U+10FFFF and truncated sequences included), or
	// Source.size() when the whole text is well formed.
	CORE_API SIZE_T FindInvalidUtf8(std::string_view Source);

	// The index of the first unit of Text equal to Unit, or npos; eight units at a time, for
	// texts of megabytes.
	CORE_API SIZE_T FindUnit(std::u16string_view Text, char16_t Unit);

	// Narrow 7-bit text: characters above 127 become '?'; bReplaced tells whether any did.
	CORE_API std::string Utf16ToAnsi(std::u16string_view Source, bool* bReplaced = nullptr);
	CORE_API std::u16string AnsiToUtf16(std::string_view Source, bool* bReplaced = nullptr);

	inline std::u16string_view ViewOf(const TCHAR* Str, int32 Len)
	{
		if (Str == nullptr)
		{
			return {};
		}
		return Len < 0 ? std::u16string_view(Str) : std::u16string_view(Str, static_cast<SIZE_T>(Len));
	}
	inline std::string_view ViewOf(const ANSICHAR* Str, int32 Len)
	{
		if (Str == nullptr)
		{
			return {};
		}
		return Len < 0 ? std::string_view(Str) : std::string_view(Str, static_cast<SIZE_T>(Len));
	}
}

// TCHAR text as UTF-8; Get() stays valid while the converter lives. Length() is in bytes,
// without the terminating zero.
class FTCHARToUTF8
{
public:
	explicit FTCHARToUTF8(const TCHAR* Source, int32 SourceLen = -1)
		: Converted(StringConv::Utf16ToUtf8(StringConv::ViewOf(Source, SourceLen)))
	{
	}
	const ANSICHAR* Get() const { return Converted.c_str(); }
	int32 Length() const { return static_cast<int32>(Converted.size()); }

private:
	std::string Converted;
};

// UTF-8 text as TCHAR; Length() is in UTF-16 code units.
class FUTF8ToTCHAR
{
public:
	explicit FUTF8ToTCHAR(const ANSICHAR* Source, int32 SourceLen = -1)
		: Converted(StringConv::Utf8ToUtf16(StringConv::ViewOf(Source, SourceLen)))
	{
	}
	explicit FUTF8ToTCHAR(const UTF8CHAR* Source, int32 SourceLen = -1)
		: FUTF8ToTCHAR(reinterpret_cast<const ANSICHAR*>(Source), SourceLen)
	{
	}
	const TCHAR* Get() const { return Converted.c_str(); }
	int32 Length() const { return static_cast<int32>(Converted.size()); }

private:
	std::u16string Converted;
};

// TCHAR text as 7-bit narrow text: characters 0-127 are kept, any other character (a
// surrogate pair counts as one) becomes '?'. HadReplacements() lets the caller report it.
class FTCHARToANSI
{
public:
	explicit FTCHARToANSI(const TCHAR* Source, int32 SourceLen = -1)
		: Converted(StringConv::Utf16ToAnsi(StringConv::ViewOf(Source, SourceLen), &bReplaced))
	{
	}
	const ANSICHAR* Get() const { return Converted.c_str(); }
	int32 Length() const { return static_cast<int32>(Converted.size()); }
	bool HadReplacements() const { return bReplaced; }

private:
	bool bReplaced = false;
	std::string Converted;
};

// Narrow text widened byte by byte; bytes above 127 become '?'.
class FANSIToTCHAR
{
public:
	explicit FANSIToTCHAR(const ANSICHAR* Source, int32 SourceLen = -1)
		: Converted(StringConv::AnsiToUtf16(StringConv::ViewOf(Source, SourceLen), &bReplaced))
	{
	}
	const TCHAR* Get() const { return Converted.c_str(); }
	int32 Length() const { return static_cast<int32>(Converted.size()); }
	bool HadReplacements() const { return bReplaced; }

private:
	bool bReplaced = false;
	std::u16string Converted;
};

// The converted pointer lives until the end of the full expression.
#define TCHAR_TO_UTF8(str) (const_cast<ANSICHAR*>(FTCHARToUTF8((const TCHAR*)(str)).Get()))
#define UTF8_TO_TCHAR(str) (const_cast<TCHAR*>(FUTF8ToTCHAR((const ANSICHAR*)(str)).Get()))
#define TCHAR_TO_ANSI(str) (const_cast<ANSICHAR*>(FTCHARToANSI((const TCHAR*)(str)).Get()))
#define ANSI_TO_TCHAR(str) (const_cast<TCHAR*>(FANSIToTCHAR((const ANSICHAR*)(str)).Get()))
