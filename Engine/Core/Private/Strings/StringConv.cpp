/*
 * Converts text between UTF-8, UTF-16 and seven-bit ASCII, and scans it for a given unit or for
 * malformed UTF-8. The UTF-16 readers draw code points from one shared decoder that moves the
 * caller's index, while the UTF-8 decoder and the UTF-8 checker walk bytes themselves and accept
 * the same sequences. Conversion does not fail: malformed input becomes U+FFFD, or a question mark
 * in the ASCII forms. Long ASCII runs take block paths, with SSE2 where the build has it, and the
 * scalar code gives the same results without it. No state is kept between calls.
 */
#include "Strings/StringConv.h"
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
	constexpr char32_t ReplacementChar = 0xFFFD;

	// Writes the shortest UTF-8 form, from one to four bytes. The lead byte carries the length and
	// the top bits, and each later byte carries six bits: U+20AC becomes E2 82 AC. Surrogate
	// values are not checked for here; NextUtf16 has already replaced them.
	void AppendUtf8(std::string& Out, char32_t C)
	{
		if (C < 0x80)
		{
			Out += static_cast<char>(C);
		}
		else if (C < 0x800)
		{
			Out += static_cast<char>(0xC0 | (C >> 6));
			Out += static_cast<char>(0x80 | (C & 0x3F));
		}
		else if (C < 0x10000)
		{
			Out += static_cast<char>(0xE0 | (C >> 12));
			Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (C & 0x3F));
		}
		else
		{
			Out += static_cast<char>(0xF0 | (C >> 18));
			Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
			Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (C & 0x3F));
		}
	}

	void AppendUtf16(std::u16string& Out, char32_t C)
	{
		if (C < 0x10000)
		{
			Out += static_cast<char16_t>(C);
		}
		else
		{
			C -= 0x10000;
			Out += static_cast<char16_t>(0xD800 + (C >> 10));
			Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
		}
	}

	// Decodes one code point at Index and advances it; unpaired surrogates give U+FFFD.
	char32_t NextUtf16(std::u16string_view S, SIZE_T& Index)
	{
		// The caller must pass Index below S.size(). At least one unit is consumed per call, so
		// loops over this function end.
		const char16_t C = S[Index++];
		if (C >= 0xD800 && C <= 0xDBFF)
		{
			// The low half is consumed only when it really is one. Otherwise Index stays on that
			// unit, and the next call decodes it by itself: D83D 0041 gives U+FFFD and then 'A'.
			if (Index < S.size() && S[Index] >= 0xDC00 && S[Index] <= 0xDFFF)
			{
				const char16_t Low = S[Index++];
				// Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10)
				// + 0x200 = U+1F600.
				return 0x10000 + ((static_cast<char32_t>(C) - 0xD800) << 10) + (Low - 0xDC00);
			}
			return ReplacementChar;
		}
		if (C >= 0xDC00 && C <= 0xDFFF)
		{
			return ReplacementChar;
		}
		return C;
	}

	inline bool IsContinuation(unsigned char B) { return (B & 0xC0) == 0x80; }
}

std::string StringConv::Utf16ToUtf8(std::u16string_view Source)
{
	// URLs, header lines and most text are ASCII: those units are copied in one pass, and the
	// general path takes over at the first other one.
	SIZE_T Ascii = 0;
	while (Ascii < Source.size() && Source[Ascii] < 0x80)
	{
		++Ascii;
	}
	std::string Out(Ascii, '\0');
	for (SIZE_T Index = 0; Index < Ascii; ++Index)
	{
		Out[Index] = static_cast<char>(Source[Index]);
	}
	if (Ascii == Source.size())
	{
		return Out;
	}
	// This is the worst case: a unit needs at most three bytes, and a surrogate pair needs four
	// for its two units. With 10 units of which 4 are leading ASCII, it reserves 10 + 6 * 2 = 22
	// bytes, which is 4 + 6 * 3.
	Out.reserve(Source.size() + (Source.size() - Ascii) * 2);
	for (SIZE_T Index = Ascii; Index < Source.size();)
	{
		AppendUtf8(Out, NextUtf16(Source, Index));
	}
	return Out;
}

std::u16string StringConv::Utf8ToUtf16(std::string_view Source)
{
	// One unit per source byte is enough, because no sequence gives more units than it has bytes:
	// four bytes give two units, and a bad byte gives one. The string is then cut to the count
	// really written.
	std::u16string Out(Source.size(), u'\0');
	Out.resize(Utf8ToUtf16(Source, Out.data()));
	return Out;
}

// Dest must have room for Source.size() units. No terminator is written, and the return value is
// the number of units stored.
SIZE_T StringConv::Utf8ToUtf16(std::string_view Source, char16_t* Dest)
{
	// ASCII runs go eight bytes at a time (answers of megabytes come this way).
	const SIZE_T Size = Source.size();
	const unsigned char* const Bytes = reinterpret_cast<const unsigned char*>(Source.data());
	// O never runs ahead of I, since every step writes no more units than it reads bytes. That is
	// why the block stores below, which write as many units as they read bytes, stay inside Dest.
	SIZE_T O = 0;
	SIZE_T I = 0;
	const auto Put = [Dest, &O](char32_t C)
	{
		if (C < 0x10000)
		{
			Dest[O++] = static_cast<char16_t>(C);
		}
		else
		{
			// Splits a code point above U+FFFF into a pair: U+1F600 leaves 0xF600, whose top ten
			// bits give D83D and whose low ten give DE00.
			C -= 0x10000;
			Dest[O++] = static_cast<char16_t>(0xD800 + (C >> 10));
			Dest[O++] = static_cast<char16_t>(0xDC00 + (C & 0x3FF));
		}
	};
	while (I < Size)
	{
#if defined(__SSE2__)
		while (I + 16 <= Size)
		{
			const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + I));
			// The mask gathers the top bit of each of the 16 bytes, so zero means that the whole
			// block is ASCII.
			if (_mm_movemask_epi8(Block) != 0)
			{
				break;
			}
			// Interleaving with zero bytes widens each ASCII byte to a 16-bit unit: the low eight
			// bytes go to the first store and the high eight to the second.
			_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + O), _mm_unpacklo_epi8(Block, _mm_setzero_si128()));
			_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + O + 8), _mm_unpackhi_epi8(Block, _mm_setzero_si128()));
			I += 16;
			O += 16;
		}
#endif
		while (I + 8 <= Size)
		{
			uint64 Word;
			// memcpy reads the word from any alignment; a cast pointer would need an aligned
			// address.
			std::memcpy(&Word, Bytes + I, sizeof(Word));
			if ((Word & 0x8080808080808080ull) != 0)
			{
				break;
			}
			for (int32 K = 0; K < 8; ++K)
			{
				Dest[O + K] = static_cast<char16_t>(Bytes[I + K]);
			}
			I += 8;
			O += 8;
		}
		if (I >= Size)
		{
			break;
		}
		const unsigned char B0 = Bytes[I];
		if (B0 < 0x80)
		{
			Dest[O++] = static_cast<char16_t>(B0);
			++I;
			continue;
		}
		// Each maximal ill-formed subsequence becomes one U+FFFD (the Unicode recommendation).
		int32 Needed = 0;
		char32_t C = 0;
		// Lo and Hi bound just the first continuation byte. They shut out overlong forms (after E0
		// and F0), surrogates (after ED) and values above U+10FFFF (after F4).
		unsigned char Lo = 0x80, Hi = 0xBF;
		if (B0 >= 0xC2 && B0 <= 0xDF) { Needed = 1; C = B0 & 0x1F; }
		else if (B0 == 0xE0) { Needed = 2; C = B0 & 0x0F; Lo = 0xA0; }
		else if (B0 >= 0xE1 && B0 <= 0xEC) { Needed = 2; C = B0 & 0x0F; }
		else if (B0 == 0xED) { Needed = 2; C = B0 & 0x0F; Hi = 0x9F; }
		else if (B0 >= 0xEE && B0 <= 0xEF) { Needed = 2; C = B0 & 0x0F; }
		else if (B0 == 0xF0) { Needed = 3; C = B0 & 0x07; Lo = 0x90; }
		else if (B0 >= 0xF1 && B0 <= 0xF3) { Needed = 3; C = B0 & 0x07; }
		else if (B0 == 0xF4) { Needed = 3; C = B0 & 0x07; Hi = 0x8F; }
		else
		{
			// Stray continuation bytes, C0 and C1 (which could begin only overlong forms) and F5
			// to FF cannot start a sequence, so each is replaced by itself.
			Put(ReplacementChar);
			++I;
			continue;
		}
		++I;
		bool bValid = true;
		for (int32 K = 0; K < Needed; ++K)
		{
			if (I >= Size)
			{
				bValid = false;
				break;
			}
			const unsigned char B = Bytes[I];
			const unsigned char MinB = K == 0 ? Lo : 0x80;
			const unsigned char MaxB = K == 0 ? Hi : 0xBF;
			if (!IsContinuation(B) || B < MinB || B > MaxB)
			{
				// The offending byte is not consumed, as it may start the next character: E2 82 41
				// gives one U+FFFD and then 'A'.
				bValid = false;
				break;
			}
			// Adds six bits per byte. For E2 82 AC, C goes from 0x2 to 0x82 to 0x20AC.
			C = (C << 6) | (B & 0x3F);
			++I;
		}
		Put(bValid ? C : ReplacementChar);
	}
	return O;
}

// Replacement works per code point, so a surrogate pair becomes a single question mark. bReplaced
// may be null; otherwise it is written on every call, false included.
std::string StringConv::Utf16ToAnsi(std::u16string_view Source, bool* bReplaced)
{
	std::string Out;
	Out.reserve(Source.size());
	bool bAny = false;
	for (SIZE_T Index = 0; Index < Source.size();)
	{
		const char32_t C = NextUtf16(Source, Index);
		if (C < 0x80)
		{
			Out += static_cast<char>(C);
		}
		else
		{
			Out += '?';
			bAny = true;
		}
	}
	if (bReplaced)
	{
		*bReplaced = bAny;
	}
	return Out;
}

// Works byte by byte, without decoding UTF-8, so a two-byte character such as C3 A9 becomes two
// question marks. The result has exactly as many units as the source has bytes.
std::u16string StringConv::AnsiToUtf16(std::string_view Source, bool* bReplaced)
{
	std::u16string Out;
	Out.reserve(Source.size());
	bool bAny = false;
	for (const char Ch : Source)
	{
		const unsigned char B = static_cast<unsigned char>(Ch);
		if (B < 0x80)
		{
			Out += static_cast<char16_t>(B);
		}
		else
		{
			Out += u'?';
			bAny = true;
		}
	}
	if (bReplaced)
	{
		*bReplaced = bAny;
	}
	return Out;
}

// Returns the offset where the first malformed or cut-off sequence starts, not the byte inside it
// that broke the rule. A result equal to In.size() means that the text is well formed, as it is
// for empty input.
SIZE_T StringConv::FindInvalidUtf8(std::string_view In)
{
	const unsigned char* const B = reinterpret_cast<const unsigned char*>(In.data());
	const SIZE_T N = In.size();
	SIZE_T I = 0;
	while (I < N)
	{
		// Plain ASCII sixty-four, sixteen or eight bytes at a time; a block with other bytes
		// is skipped up to the first of them, so text mixing scripts is not read a byte at a time.
#if defined(__SSE2__)
		if (I + 64 <= N)
		{
			const __m128i* const P = reinterpret_cast<const __m128i*>(B + I);
			const __m128i Any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(P), _mm_loadu_si128(P + 1)),
											 _mm_or_si128(_mm_loadu_si128(P + 2), _mm_loadu_si128(P + 3)));
			if (_mm_movemask_epi8(Any) == 0)
			{
				I += 64;
				continue;
			}
		}
		if (I + 16 <= N)
		{
			const int Mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(B + I)));
			if (Mask == 0)
			{
				I += 16;
				continue;
			}
			// Bit k of the mask stands for byte k, so the count of trailing zeros is the number of
			// ASCII bytes to step over. B[I] is then known to be 0x80 or more.
			I += static_cast<SIZE_T>(__builtin_ctz(static_cast<unsigned>(Mask)));
		}
		else
#endif
		if (I + 8 <= N)
		{
			uint64 Word;
			std::memcpy(&Word, B + I, 8);
			const uint64 High = Word & 0x8080808080808080ull;
			if (High == 0)
			{
				I += 8;
				continue;
			}
			// The first such byte in memory is the word's lowest one on a little-endian machine.
			I += static_cast<SIZE_T>((std::endian::native == std::endian::little ? std::countr_zero(High) : std::countl_zero(High)) / 8);
		}
		const unsigned char C = B[I];
		if (C < 0x80)
		{
			++I;
			continue;
		}
		SIZE_T Len = 0;
		unsigned char Low = 0x80;
		unsigned char High = 0xBF;
		if (C >= 0xC2 && C <= 0xDF)
		{
			Len = 2;
		}
		else if (C >= 0xE0 && C <= 0xEF)
		{
			Len = 3;
			Low = C == 0xE0 ? 0xA0 : 0x80;
			High = C == 0xED ? 0x9F : 0xBF;
		}
		else if (C >= 0xF0 && C <= 0xF4)
		{
			Len = 4;
			Low = C == 0xF0 ? 0x90 : 0x80;
			High = C == 0xF4 ? 0x8F : 0xBF;
		}
		else
		{
			return I;
		}
		// The length test comes first, so that the second byte is read only when the whole
		// sequence fits. That byte has the narrowed range; the later ones need only the 10xxxxxx
		// pattern.
		if (I + Len > N || B[I + 1] < Low || B[I + 1] > High)
		{
			return I;
		}
		for (SIZE_T K = 2; K < Len; ++K)
		{
			if ((B[I + K] & 0xC0) != 0x80)
			{
				return I;
			}
		}
		I += Len;
	}
	return N;
}

// Returns the index of the first equal unit, or npos. It compares raw units, so a surrogate half
// is matched like any other value.
SIZE_T StringConv::FindUnit(std::u16string_view Text, char16_t Unit)
{
	const char16_t* const P = Text.data();
	const SIZE_T N = Text.size();
	SIZE_T I = 0;
#if defined(__SSE2__)
	const __m128i Wanted = _mm_set1_epi16(static_cast<short>(Unit));
	for (; I + 8 <= N; I += 8)
	{
		const int Mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P + I)), Wanted));
		if (Mask != 0)
		{
			// The mask holds two bits per 16-bit unit, hence the division: a match at unit 3 sets
			// bits 6 and 7, and 6 / 2 = 3.
			return I + static_cast<SIZE_T>(std::countr_zero(static_cast<unsigned>(Mask))) / 2;
		}
	}
#endif
	// Handles the tail of fewer than eight units, or the whole text in a build without SSE2.
	for (; I < N; ++I)
	{
		if (P[I] == Unit)
		{
			return I;
		}
	}
	return std::u16string_view::npos;
}
