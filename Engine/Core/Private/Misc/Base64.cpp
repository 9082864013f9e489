/*
 * Turns bytes into padded Base64 text and back. Encoding packs three bytes at a time into four
 * characters; the array and string overloads feed the pointer one, strings as UTF-8. Both Decode
 * overloads run the same strict pass into a temporary buffer and write Dest only when the whole
 * text was accepted, so a failed call leaves Dest as it was.
 */
#include "Misc/Base64.h"

#include <string>
#include <vector>

namespace
{
	const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

	int32 DecodeChar(TCHAR C)
	{
		if (C >= u'A' && C <= u'Z') return C - u'A';
		if (C >= u'a' && C <= u'z') return C - u'a' + 26;
		if (C >= u'0' && C <= u'9') return C - u'0' + 52;
		if (C == u'+') return 62;
		if (C == u'/') return 63;
		return -1;
	}

	bool DecodeBytes(const FString& Source, std::vector<uint8>& Out)
	{
		const int32 Len = Source.Len();
		// Padding is required, so a length that is not a multiple of four fails at once. An empty
		// source passes and gives zero bytes.
		if (Len % 4 != 0)
		{
			return false;
		}
		Out.clear();
		Out.reserve(static_cast<size_t>(Len / 4 * 3));
		for (int32 Index = 0; Index < Len; Index += 4)
		{
			const bool bLast = Index + 4 == Len;
			int32 Values[4];
			int32 Padding = 0;
			for (int32 Offset = 0; Offset < 4; ++Offset)
			{
				const TCHAR C = Source[Index + Offset];
				if (C == u'=')
				{
					// Padding only at the end, and only in the last two places.
					if (!bLast || Offset < 2)
					{
						return false;
					}
					++Padding;
					Values[Offset] = 0;
					continue;
				}
				if (Padding > 0)
				{
					return false;
				}
				Values[Offset] = DecodeChar(C);
				if (Values[Offset] < 0)
				{
					return false;
				}
			}
			// Four 6-bit values make 24 bits. "TWE=" gives 19, 22, 4 and 0, so Triple is 0x4D6100;
			// its one '=' drops the last byte and leaves 0x4D 0x61.
			const uint32 Triple = (Values[0] << 18) | (Values[1] << 12) | (Values[2] << 6) | Values[3];
			Out.push_back(static_cast<uint8>(Triple >> 16));
			if (Padding < 2)
			{
				Out.push_back(static_cast<uint8>((Triple >> 8) & 0xFF));
			}
			if (Padding < 1)
			{
				Out.push_back(static_cast<uint8>(Triple & 0xFF));
			}
		}
		return true;
	}
}

FString FBase64::Encode(const uint8* Source, uint32 Length)
{
	std::u16string Out;
	Out.reserve(GetEncodedDataSize(Length));
	for (uint32 Index = 0; Index < Length; Index += 3)
	{
		const uint32 Remaining = Length - Index;
		// Absent bytes count as zero, and the Remaining tests keep the reads inside Source. For
		// the two bytes 0x4D 0x61 Triple is 0x4D6100, written as T, W, E and '='.
		const uint32 Triple = (Source[Index] << 16) | (Remaining > 1 ? Source[Index + 1] << 8 : 0) | (Remaining > 2 ? Source[Index + 2] : 0);
		Out += static_cast<TCHAR>(Alphabet[(Triple >> 18) & 0x3F]);
		Out += static_cast<TCHAR>(Alphabet[(Triple >> 12) & 0x3F]);
		Out += Remaining > 1 ? static_cast<TCHAR>(Alphabet[(Triple >> 6) & 0x3F]) : u'=';
		Out += Remaining > 2 ? static_cast<TCHAR>(Alphabet[Triple & 0x3F]) : u'=';
	}
	return FString(std::move(Out));
}

FString FBase64::Encode(const TArray<uint8>& Source)
{
	return Encode(Source.GetData(), static_cast<uint32>(Source.Num()));
}

FString FBase64::Encode(const FString& Source)
{
	const std::string Utf8 = Source.ToUtf8();
	return Encode(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<uint32>(Utf8.size()));
}

bool FBase64::Decode(const FString& Source, TArray<uint8>& Dest)
{
	std::vector<uint8> Bytes;
	if (!DecodeBytes(Source, Bytes))
	{
		return false;
	}
	Dest.Empty();
	for (uint8 Byte : Bytes)
	{
		Dest.Add(Byte);
	}
	return true;
}

bool FBase64::Decode(const FString& Source, FString& Dest)
{
	std::vector<uint8> Bytes;
	if (!DecodeBytes(Source, Bytes))
	{
		return false;
	}
	Dest = FString::FromUtf8(reinterpret_cast<const ANSICHAR*>(Bytes.data()), static_cast<int32>(Bytes.size()));
	return true;
}
