// Conversions between the UTF-16 of FString and the UTF-8 the JSON module stores and parses.
// Lone surrogates are carried as their three-byte forms (ED A0..BF xx) in both directions, so
// that a string survives UTF-16 -> UTF-8 -> UTF-16 unchanged; the reader rejects such forms.
#pragma once

#include "CoreMinimal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <string>
#include <string_view>

namespace JsonUtf
{
	inline bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
	inline bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

	// Whether the four code units at P are all ASCII.
	inline bool AsciiQuad(const char16_t* P)
	{
		uint64 Word;
		std::memcpy(&Word, P, 8);
		return (Word & 0xFF80FF80FF80FF80ull) == 0;
	}

	inline SIZE_T Utf8Length(std::u16string_view In)
	{
		SIZE_T Bytes = 0;
		const char16_t* P = In.data();
		const char16_t* const E = P + In.size();
		while (P != E)
		{
			if (E - P >= 4 && AsciiQuad(P))
			{
				P += 4;
				Bytes += 4;
				continue;
			}
			const char16_t C = *P++;
			if (C < 0x80)
			{
				Bytes += 1;
			}
			else if (C < 0x800)
			{
				Bytes += 2;
			}
			else if (IsHighSurrogate(C) && P != E && IsLowSurrogate(*P))
			{
				++P;
				Bytes += 4;
			}
			else
			{
				Bytes += 3;
			}
		}
		return Bytes;
	}

	// Writes exactly Utf8Length(In) bytes at W.
	inline void EncodeUtf8(std::u16string_view In, char* W)
	{
		const char16_t* P = In.data();
		const char16_t* const E = P + In.size();
		while (P != E)
		{
			if (E - P >= 4 && AsciiQuad(P))
			{
				W[0] = static_cast<char>(P[0]);
				W[1] = static_cast<char>(P[1]);
				W[2] = static_cast<char>(P[2]);
				W[3] = static_cast<char>(P[3]);
				P += 4;
				W += 4;
				continue;
			}
			const uint32 C = *P++;
			if (C < 0x80)
			{
				*W++ = static_cast<char>(C);
			}
			else if (C < 0x800)
			{
				*W++ = static_cast<char>(0xC0 | (C >> 6));
				*W++ = static_cast<char>(0x80 | (C & 0x3F));
			}
			else if (IsHighSurrogate(static_cast<char16_t>(C)) && P != E && IsLowSurrogate(*P))
			{
				const uint32 Code = 0x10000 + ((C - 0xD800) << 10) + (static_cast<uint32>(*P++) - 0xDC00);
				*W++ = static_cast<char>(0xF0 | (Code >> 18));
				*W++ = static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
				*W++ = static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
				*W++ = static_cast<char>(0x80 | (Code & 0x3F));
			}
			else
			{
				*W++ = static_cast<char>(0xE0 | (C >> 12));
				*W++ = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
				*W++ = static_cast<char>(0x80 | (C & 0x3F));
			}
		}
	}

	inline void AppendUtf8(std::u16string_view In, std::string& Out)
	{
		const SIZE_T Start = Out.size();
		Out.resize(Start + Utf8Length(In));
		EncodeUtf8(In, Out.data() + Start);
	}

	// The offset of the first byte that does not start a valid UTF-8 sequence (overlong forms,
	// surrogates and code points beyond U+10FFFF are invalid), or the size when all is valid.
	inline SIZE_T FindInvalidUtf8(std::string_view In) { return StringConv::FindInvalidUtf8(In); }

	inline std::string ToUtf8(std::u16string_view In)
	{
		std::string Out;
		AppendUtf8(In, Out);
		return Out;
	}

	// Decodes one sequence at P (P < E) and advances P. Malformed or truncated input gives
	// U+FFFD for its first byte, so reading never leaves the buffer.
	inline uint32 DecodeOne(const unsigned char*& P, const unsigned char* E)
	{
		const uint32 B0 = *P;
		if (B0 < 0x80)
		{
			++P;
			return B0;
		}
		auto Cont = [&](SIZE_T I) -> int32 {
			return (P + I < E && (P[I] & 0xC0) == 0x80) ? static_cast<int32>(P[I] & 0x3F) : -1;
		};
		if (B0 >= 0xC2 && B0 < 0xE0)
		{
			const int32 C1 = Cont(1);
			if (C1 >= 0)
			{
				P += 2;
				return ((B0 & 0x1F) << 6) | static_cast<uint32>(C1);
			}
		}
		else if (B0 >= 0xE0 && B0 < 0xF0)
		{
			const int32 C1 = Cont(1);
			const int32 C2 = Cont(2);
			if (C1 >= 0 && C2 >= 0)
			{
				const uint32 Code = ((B0 & 0x0F) << 12) | (static_cast<uint32>(C1) << 6) | static_cast<uint32>(C2);
				if (Code >= 0x800)
				{
					P += 3;
					return Code;
				}
			}
		}
		else if (B0 >= 0xF0 && B0 < 0xF5)
		{
			const int32 C1 = Cont(1);
			const int32 C2 = Cont(2);
			const int32 C3 = Cont(3);
			if (C1 >= 0 && C2 >= 0 && C3 >= 0)
			{
				const uint32 Code = ((B0 & 0x07) << 18) | (static_cast<uint32>(C1) << 12) | (static_cast<uint32>(C2) << 6) |
									static_cast<uint32>(C3);
				if (Code >= 0x10000 && Code <= 0x10FFFF)
				{
					P += 4;
					return Code;
				}
			}
		}
		++P;
		return 0xFFFD;
	}

	// Decodes In into W, which has room for In.size() units; returns the end of the output.
	inline char16_t* DecodeUtf16(std::string_view In, char16_t* W)
	{
		const unsigned char* P = reinterpret_cast<const unsigned char*>(In.data());
		const unsigned char* const E = P + In.size();
		while (P != E)
		{
			// Plain ASCII, the usual field name, widened eight bytes at a time.
			if (E - P >= 8)
			{
#if defined(__SSE2__)
				const __m128i Bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P));
				if (_mm_movemask_epi8(Bytes) == 0)
				{
					_mm_storeu_si128(reinterpret_cast<__m128i*>(W), _mm_unpacklo_epi8(Bytes, _mm_setzero_si128()));
					P += 8;
					W += 8;
					continue;
				}
#else
				uint64 Word;
				std::memcpy(&Word, P, 8);
				if ((Word & 0x8080808080808080ull) == 0)
				{
					for (int32 Index = 0; Index < 8; ++Index)
					{
						W[Index] = P[Index];
					}
					P += 8;
					W += 8;
					continue;
				}
#endif
			}
			if (*P < 0x80)
			{
				*W++ = *P++;
				continue;
			}
			const uint32 Code = DecodeOne(P, E);
			if (Code >= 0x10000)
			{
				*W++ = static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10));
				*W++ = static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF));
			}
			else
			{
				*W++ = static_cast<char16_t>(Code);
			}
		}
		return W;
	}

	inline void AppendUtf16(std::string_view In, std::u16string& Out)
	{
		// Each byte gives at most one UTF-16 unit (a four-byte sequence gives two).
		const SIZE_T Start = Out.size();
		Out.resize(Start + In.size());
		char16_t* const End = DecodeUtf16(In, Out.data() + Start);
		Out.resize(static_cast<SIZE_T>(End - Out.data()));
	}

	inline FString ToFString(std::string_view In)
	{
		// Short text (field names) goes through a buffer on the stack: the string is then made
		// at its final size in one step.
		constexpr SIZE_T BufferUnits = 128;
		if (In.size() <= BufferUnits)
		{
			char16_t Buffer[BufferUnits];
			char16_t* const End = DecodeUtf16(In, Buffer);
			return FString(static_cast<int32>(End - Buffer), Buffer);
		}
		// Each byte gives at most one UTF-16 unit (a four-byte sequence gives two).
		FString Result;
		char16_t* const Start = Result.AppendUninitialized(static_cast<int32>(In.size()));
		Result.LeftInline(static_cast<int32>(DecodeUtf16(In, Start) - Start));
		return Result;
	}
}
