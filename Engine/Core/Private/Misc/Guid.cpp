/*
 * Creates guids from random words, prints them and parses them back. NewGuid draws 16 bytes at a
 * time from a buffer owned by the calling thread, which TakeRandom refills from the system when it
 * runs out. Printing and parsing share the same set of formats: ToString writes the words A to D
 * in order, highest digit first, while parsing matches the text against a pattern, collects its
 * hex digits and rebuilds the four words. A new format therefore needs a case in ToString, one in
 * PatternOf and, if its pattern is new, an entry in Parse.
 */
#include "Misc/Guid.h"

#include "Misc/Check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <pthread.h>

#include <sys/random.h>

namespace
{
// Random bytes from the system's secure source, fetched a block at a time: one system call
// per request made its correlation id cost more than the rest of queuing it.
struct FGuidRandomBuffer
{
	uint8 Bytes[512];
	// Starts as fully used, so a thread's first request fills the buffer.
	size_t Used = sizeof(Bytes);
};

// One buffer per thread lets TakeRandom work without a lock.
thread_local FGuidRandomBuffer GuidRandom;

// Runs in the child on the thread that called fork, the only one that lives on there, so resetting
// this one buffer is enough.
void ForgetRandomAfterFork()
{
	// A child process must not hand out the parent's bytes again.
	GuidRandom.Used = sizeof(GuidRandom.Bytes);
}

void FillRandom(uint8* Dest, size_t Count)
{
	size_t Filled = 0;
	while (Filled < Count)
	{
		// The call may deliver fewer bytes than asked, so each round continues behind those
		// already filled.
		const ssize_t Got = ::getrandom(Dest + Filled, Count - Filled, 0);
		if (Got < 0)
		{
			// Only an interrupted call is worth retrying; anything else means no secure source.
			check(errno == EINTR);
			continue;
		}
		Filled += static_cast<size_t>(Got);
	}
}

void TakeRandom(uint32 (&Values)[4])
{
	// Registered once for the process, and before this thread buffers any bytes; registering on
	// each call would pile up handlers.
	static std::once_flag ForkHandler;
	std::call_once(ForkHandler, [] { pthread_atfork(nullptr, nullptr, &ForgetRandomAfterFork); });
	FGuidRandomBuffer& Buffer = GuidRandom;
	// 512 bytes serve 32 guids: at Used = 496 the last 16 still fit, at 512 the buffer is
	// refilled.
	if (Buffer.Used + sizeof(Values) > sizeof(Buffer.Bytes))
	{
		FillRandom(Buffer.Bytes, sizeof(Buffer.Bytes));
		Buffer.Used = 0;
	}
	std::memcpy(Values, Buffer.Bytes + Buffer.Used, sizeof(Values));
	// Bytes handed out are not left behind.
	std::memset(Buffer.Bytes + Buffer.Used, 0, sizeof(Values));
	Buffer.Used += sizeof(Values);
}

// Fills exactly eight characters from the last to the first, with leading zeros and no terminator:
// 0x1A becomes "0000001A".
void AppendHex(uint32 Value, TCHAR* Dest)
{
	static constexpr char Digits[] = "0123456789ABCDEF";
	for (int32 Index = 7; Index >= 0; --Index)
	{
		Dest[Index] = static_cast<TCHAR>(Digits[Value & 0xF]);
		Value >>= 4;
	}
}
} // namespace

FGuid FGuid::NewGuid()
{
	FGuid Guid;
	// Draws again in case the random words form a guid that IsValid rejects.
	do
	{
		uint32 Values[4];
		TakeRandom(Values);
		Guid = FGuid(Values[0], Values[1], Values[2], Values[3]);
	} while (!Guid.IsValid());
	return Guid;
}

uint32& FGuid::operator[](int32 Index)
{
	check(Index >= 0 && Index < 4);
	return Index == 0 ? A : Index == 1 ? B : Index == 2 ? C : D;
}

const uint32& FGuid::operator[](int32 Index) const
{
	check(Index >= 0 && Index < 4);
	return Index == 0 ? A : Index == 1 ? B : Index == 2 ? C : D;
}

FString FGuid::ToString(EGuidFormats Format) const
{
	switch (Format)
	{
	case EGuidFormats::DigitsLower:
		return FString::Printf(TEXT("%08x%08x%08x%08x"), A, B, C, D);
	// B and C are split into halves, so the words 01234567, 89ABCDEF, 01234567, 89ABCDEF print as
	// 01234567-89AB-CDEF-0123-456789ABCDEF.
	case EGuidFormats::DigitsWithHyphens:
		return FString::Printf(TEXT("%08X-%04X-%04X-%04X-%04X%08X"), A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::DigitsWithHyphensLower:
		return FString::Printf(TEXT("%08x-%04x-%04x-%04x-%04x%08x"), A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::DigitsWithHyphensInBraces:
		return FString::Printf(TEXT("{%08X-%04X-%04X-%04X-%04X%08X}"), A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::DigitsWithHyphensInParentheses:
		return FString::Printf(TEXT("(%08X-%04X-%04X-%04X-%04X%08X)"), A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::HexValuesInBraces:
		return FString::Printf(TEXT("{0x%08X,0x%04X,0x%04X,{0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X}}"), A,
			B >> 16, B & 0xFFFF, C >> 24, (C >> 16) & 0xFF, (C >> 8) & 0xFF, C & 0xFF, D >> 24, (D >> 16) & 0xFF,
			(D >> 8) & 0xFF, D & 0xFF);
	case EGuidFormats::UniqueObjectGuid:
		return FString::Printf(TEXT("%08X-%08X-%08X-%08X"), A, B, C, D);
	case EGuidFormats::Digits:
	default:
	{
		// No room for a terminator, hence the explicit length of 32 below.
		TCHAR Text[32];
		AppendHex(A, Text);
		AppendHex(B, Text + 8);
		AppendHex(C, Text + 16);
		AppendHex(D, Text + 24);
		return FString(std::u16string_view(Text, 32));
	}
	}
}

namespace
{
	// Reads the hex digits of Text (skipping the listed separator characters) into a guid;
	// requires exactly 32 of them.
	bool HexDigitsToGuid(const std::u16string& Digits, FGuid& Out)
	{
		if (Digits.size() != 32)
		{
			return false;
		}
		uint32 Parts[4] = {0, 0, 0, 0};
		for (size_t Index = 0; Index < 32; ++Index)
		{
			const TCHAR Char = Digits[Index];
			if (!FChar::IsHexDigit(Char))
			{
				return false;
			}
			const uint32 Value = FChar::IsDigit(Char) ? Char - u'0' : (FChar::ToUpper(Char) - u'A' + 10);
			// Eight digits make one word, each shifting the earlier ones up by four bits; digit 8
			// is the first of Parts[1].
			Parts[Index / 8] = (Parts[Index / 8] << 4) | Value;
		}
		// Written only after all digits have passed, so a failed parse leaves Out as it was.
		Out = FGuid(Parts[0], Parts[1], Parts[2], Parts[3]);
		return true;
	}

	// Checks Text against a pattern where 'X' stands for a hex digit and every other
	// character must match exactly; collects the digits.
	bool MatchPattern(const FString& Text, const char16_t* Pattern, std::u16string& OutDigits)
	{
		const std::u16string_view S = Text.GetView();
		const std::u16string_view P(Pattern);
		if (S.size() != P.size())
		{
			return false;
		}
		OutDigits.clear();
		for (size_t Index = 0; Index < S.size(); ++Index)
		{
			// Capital 'X' is taken as the digit marker, so the prefix "0x" has a small 'x' in the
			// patterns; the branch below accepts it in either case.
			if (P[Index] == u'X')
			{
				if (!FChar::IsHexDigit(S[Index]))
				{
					return false;
				}
				OutDigits += S[Index];
			}
			else if (S[Index] != P[Index] && !(P[Index] == u'x' && S[Index] == u'X'))
			{
				return false;
			}
		}
		return true;
	}

	// Upper and lower case formats share a pattern because digits match in both cases.
	const char16_t* PatternOf(EGuidFormats Format)
	{
		switch (Format)
		{
		case EGuidFormats::Digits:
		case EGuidFormats::DigitsLower:
			return u"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
		case EGuidFormats::DigitsWithHyphens:
		case EGuidFormats::DigitsWithHyphensLower:
			return u"XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
		case EGuidFormats::DigitsWithHyphensInBraces:
			return u"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
		case EGuidFormats::DigitsWithHyphensInParentheses:
			return u"(XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)";
		case EGuidFormats::HexValuesInBraces:
			return u"{0xXXXXXXXX,0xXXXX,0xXXXX,{0xXX,0xXX,0xXX,0xXX,0xXX,0xXX,0xXX,0xXX}}";
		case EGuidFormats::UniqueObjectGuid:
			return u"XXXXXXXX-XXXXXXXX-XXXXXXXX-XXXXXXXX";
		}
		// An unknown format matches only empty text, which HexDigitsToGuid then refuses for having
		// no digits.
		return u"";
	}
}

bool FGuid::ParseExact(const FString& GuidString, EGuidFormats Format, FGuid& OutGuid)
{
	std::u16string Digits;
	return MatchPattern(GuidString, PatternOf(Format), Digits) && HexDigitsToGuid(Digits, OutGuid);
}

// The patterns differ in length or in brackets, so at most one can match and their order doesn't
// change the result.
bool FGuid::Parse(const FString& GuidString, FGuid& OutGuid)
{
	static const EGuidFormats Formats[] = {EGuidFormats::Digits, EGuidFormats::DigitsWithHyphens,
		EGuidFormats::DigitsWithHyphensInBraces, EGuidFormats::DigitsWithHyphensInParentheses,
		EGuidFormats::HexValuesInBraces, EGuidFormats::UniqueObjectGuid};
	for (EGuidFormats Format : Formats)
	{
		if (ParseExact(GuidString, Format, OutGuid))
		{
			return true;
		}
	}
	return false;
}
