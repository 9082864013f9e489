/*
 * Writes values to a byte buffer and reads them back in network byte order, so machines of either
 * endianness agree on a packet. Strings and blobs carry their byte count in front, and a variant
 * starts with a byte for its type. Both directions check the space left and set bHasOverflowed
 * when it runs out; from then on WriteBytes and ReadBytes do nothing. Callers can therefore chain
 * many values and test for overflow once at the end. The stream does not describe its fields, so
 * writer and reader must keep the same order and widths.
 */
#include "NboSerializer.h"

#include <cstring>

// Writes all of the bytes or none: with 2 bytes free, a 4-byte value sets the flag and leaves the
// buffer as it was. Comparing Count with the space left avoids a sum that could overflow.
void FNboSerializeToBuffer::WriteBytes(const void* Bytes, int32 Count)
{
	if (bHasOverflowed || Count < 0 || Count > GetBufferSize() - NumBytes)
	{
		bHasOverflowed = true;
		return;
	}
	// An empty array may have a null data pointer, which memcpy must not be given even for zero
	// bytes.
	if (Count > 0)
	{
		std::memcpy(Data.data() + NumBytes, Bytes, static_cast<size_t>(Count));
		NumBytes += Count;
	}
}

// High byte first: 0x01020304 goes out as 01 02 03 04.
FNboSerializeToBuffer& FNboSerializeToBuffer::operator<<(uint32 Value)
{
	const uint8 Bytes[4] = {static_cast<uint8>(Value >> 24), static_cast<uint8>(Value >> 16), static_cast<uint8>(Value >> 8), static_cast<uint8>(Value)};
	WriteBytes(Bytes, 4);
	return *this;
}

FNboSerializeToBuffer& FNboSerializeToBuffer::operator<<(uint64 Value)
{
	uint8 Bytes[8];
	for (int32 Index = 0; Index < 8; ++Index)
	{
		Bytes[Index] = static_cast<uint8>(Value >> (56 - 8 * Index));
	}
	WriteBytes(Bytes, 8);
	return *this;
}

// Sends the bit pattern, not a converted number: 1.0f goes out as 3F 80 00 00.
FNboSerializeToBuffer& FNboSerializeToBuffer::operator<<(float Value)
{
	uint32 Bits = 0;
	std::memcpy(&Bits, &Value, 4);
	return *this << Bits;
}

FNboSerializeToBuffer& FNboSerializeToBuffer::operator<<(double Value)
{
	uint64 Bits = 0;
	std::memcpy(&Bits, &Value, 8);
	return *this << Bits;
}

FNboSerializeToBuffer& FNboSerializeToBuffer::operator<<(const FString& Value)
{
	const std::string Utf8 = Value.ToUtf8();
	// Compared as size_t before the cast to int32, so a huge string cannot become a negative
	// count. The count is in UTF-8 bytes, not characters, and no terminator follows.
	if (Utf8.size() > static_cast<size_t>(GetBufferSize()))
	{
		bHasOverflowed = true;
		return *this;
	}
	*this << static_cast<int32>(Utf8.size());
	WriteBytes(Utf8.data(), static_cast<int32>(Utf8.size()));
	return *this;
}

FNboSerializeToBuffer& FNboSerializeToBuffer::operator<<(const FVariantData& Value)
{
	*this << static_cast<uint8>(Value.GetType());
	switch (Value.GetType())
	{
	case EOnlineKeyValuePairDataType::Int32:
	{
		int32 V = 0;
		Value.GetValue(V);
		*this << V;
		break;
	}
	case EOnlineKeyValuePairDataType::Int64:
	{
		int64 V = 0;
		Value.GetValue(V);
		*this << V;
		break;
	}
	case EOnlineKeyValuePairDataType::Double:
	{
		double V = 0.0;
		Value.GetValue(V);
		*this << V;
		break;
	}
	case EOnlineKeyValuePairDataType::String:
	{
		FString V;
		Value.GetValue(V);
		*this << V;
		break;
	}
	case EOnlineKeyValuePairDataType::Float:
	{
		float V = 0.0f;
		Value.GetValue(V);
		*this << V;
		break;
	}
	case EOnlineKeyValuePairDataType::Blob:
	{
		TArray<uint8> V;
		Value.GetValue(V);
		*this << static_cast<int32>(V.Num());
		WriteBytes(V.GetData(), V.Num());
		break;
	}
	case EOnlineKeyValuePairDataType::Bool:
	{
		bool V = false;
		Value.GetValue(V);
		*this << static_cast<uint8>(V ? 1 : 0);
		break;
	}
	// Only the type byte goes out. For Empty, UInt32 and UInt64 the reader likewise expects
	// nothing after it.
	default:
		break;
	}
	return *this;
}

// On failure neither Out nor Position changes, and the flag makes later reads fail too, even ones
// that would fit.
bool FNboSerializeFromBuffer::ReadBytes(void* Out, int32 Count)
{
	if (bHasOverflowed || Count < 0 || Count > Size - Position)
	{
		bHasOverflowed = true;
		return false;
	}
	if (Count > 0)
	{
		std::memcpy(Out, Data + Position, static_cast<size_t>(Count));
		Position += Count;
	}
	return true;
}

FNboSerializeFromBuffer& FNboSerializeFromBuffer::operator>>(uint32& Value)
{
	uint8 Bytes[4] = {};
	if (ReadBytes(Bytes, 4))
	{
		Value = (static_cast<uint32>(Bytes[0]) << 24) | (static_cast<uint32>(Bytes[1]) << 16) | (static_cast<uint32>(Bytes[2]) << 8) | Bytes[3];
	}
	return *this;
}

FNboSerializeFromBuffer& FNboSerializeFromBuffer::operator>>(int32& Value)
{
	// Starts from the old value, so a failed read hands it back unchanged. The int64, float and
	// double readers do the same.
	uint32 Bits = static_cast<uint32>(Value);
	*this >> Bits;
	Value = static_cast<int32>(Bits);
	return *this;
}

FNboSerializeFromBuffer& FNboSerializeFromBuffer::operator>>(uint64& Value)
{
	uint8 Bytes[8] = {};
	if (ReadBytes(Bytes, 8))
	{
		uint64 Result = 0;
		for (const uint8 Byte : Bytes)
		{
			Result = (Result << 8) | Byte;
		}
		Value = Result;
	}
	return *this;
}

FNboSerializeFromBuffer& FNboSerializeFromBuffer::operator>>(int64& Value)
{
	uint64 Bits = static_cast<uint64>(Value);
	*this >> Bits;
	Value = static_cast<int64>(Bits);
	return *this;
}

FNboSerializeFromBuffer& FNboSerializeFromBuffer::operator>>(float& Value)
{
	uint32 Bits = 0;
	std::memcpy(&Bits, &Value, 4);
	*this >> Bits;
	std::memcpy(&Value, &Bits, 4);
	return *this;
}

FNboSerializeFromBuffer& FNboSerializeFromBuffer::operator>>(double& Value)
{
	uint64 Bits = 0;
	std::memcpy(&Bits, &Value, 8);
	*this >> Bits;
	std::memcpy(&Value, &Bits, 8);
	return *this;
}

// A malformed byte becomes one '?' and decoding resumes at the very next byte. So 41 C3 28 gives
// "A?(": C3 wants a continuation byte, 28 is none, and 28 is then read as '('.
FString FNboSerializeFromBuffer::DecodeUtf8(const uint8* Bytes, int32 Count)
{
	FString Result;
	int32 Index = 0;
	while (Index < Count)
	{
		const uint8 Lead = Bytes[Index];
		int32 Length = 0;
		uint32 CodePoint = 0;
		if (Lead < 0x80)
		{
			Length = 1;
			CodePoint = Lead;
		}
		else if ((Lead & 0xE0) == 0xC0)
		{
			Length = 2;
			CodePoint = Lead & 0x1F;
		}
		else if ((Lead & 0xF0) == 0xE0)
		{
			Length = 3;
			CodePoint = Lead & 0x0F;
		}
		else if ((Lead & 0xF8) == 0xF0)
		{
			Length = 4;
			CodePoint = Lead & 0x07;
		}
		// Length is still 0 for a byte that cannot start a sequence. The second test keeps a
		// sequence cut off at the end from being read past Count.
		bool bValid = Length > 0 && Index + Length <= Count;
		for (int32 Next = 1; bValid && Next < Length; ++Next)
		{
			const uint8 Byte = Bytes[Index + Next];
			bValid = (Byte & 0xC0) == 0x80;
			// Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
			CodePoint = (CodePoint << 6) | (Byte & 0x3F);
		}
		// Overlong forms and surrogates are malformed too.
		static const uint32 MinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
		if (bValid && (CodePoint < MinForLength[Length] || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF) || CodePoint > 0x10FFFF))
		{
			bValid = false;
		}
		if (!bValid)
		{
			Result.AppendChar(TEXT('?'));
			++Index;
			continue;
		}
		// A valid code point above 0xFFFF does not go into a single character here, so it becomes
		// one '?' for all four bytes.
		Result.AppendChar(CodePoint > 0xFFFF ? TEXT('?') : static_cast<TCHAR>(CodePoint));
		Index += Length;
	}
	return Result;
}

FNboSerializeFromBuffer& FNboSerializeFromBuffer::operator>>(FString& Value)
{
	int32 Length = 0;
	*this >> Length;
	if (bHasOverflowed)
	{
		return *this;
	}
	// A zero or negative count gives an empty string and is no overflow.
	if (Length < 1)
	{
		Value.Empty();
		return *this;
	}
	// Must come before decoding, which trusts the count it is given.
	if (Length > GetBytesLeft())
	{
		bHasOverflowed = true;
		return *this;
	}
	Value = DecodeUtf8(Data + Position, Length);
	Position += Length;
	return *this;
}

FNboSerializeFromBuffer& FNboSerializeFromBuffer::operator>>(FName& Value)
{
	FString Text;
	*this >> Text;
	if (!bHasOverflowed)
	{
		Value = FName(*Text);
	}
	return *this;
}

// When the data after the type byte is cut short, Value may still be set to a zero or empty value,
// so check for overflow before using it.
FNboSerializeFromBuffer& FNboSerializeFromBuffer::operator>>(FVariantData& Value)
{
	uint8 Type = 0;
	*this >> Type;
	if (bHasOverflowed)
	{
		return *this;
	}
	switch (Type)
	{
	case EOnlineKeyValuePairDataType::Empty:
	case EOnlineKeyValuePairDataType::UInt32:
	case EOnlineKeyValuePairDataType::UInt64:
		Value = FVariantData();
		break;
	case EOnlineKeyValuePairDataType::Int32:
	{
		int32 V = 0;
		*this >> V;
		Value.SetValue(V);
		break;
	}
	case EOnlineKeyValuePairDataType::Int64:
	{
		int64 V = 0;
		*this >> V;
		Value.SetValue(V);
		break;
	}
	case EOnlineKeyValuePairDataType::Double:
	{
		double V = 0.0;
		*this >> V;
		Value.SetValue(V);
		break;
	}
	case EOnlineKeyValuePairDataType::String:
	{
		FString V;
		*this >> V;
		Value.SetValue(V);
		break;
	}
	case EOnlineKeyValuePairDataType::Float:
	{
		float V = 0.0f;
		*this >> V;
		Value.SetValue(V);
		break;
	}
	case EOnlineKeyValuePairDataType::Blob:
	{
		int32 Length = 0;
		*this >> Length;
		// Tested before the array is sized, so a count of 1000000 with 20 bytes left allocates
		// nothing.
		if (!bHasOverflowed && (Length < 0 || Length > GetBytesLeft()))
		{
			bHasOverflowed = true;
		}
		if (!bHasOverflowed)
		{
			TArray<uint8> V;
			V.SetNumUninitialized(Length);
			ReadBytes(V.GetData(), Length);
			Value.SetValue(V);
		}
		break;
	}
	case EOnlineKeyValuePairDataType::Bool:
	{
		uint8 V = 0;
		*this >> V;
		Value.SetValue(V != 0);
		break;
	}
	default:
		// The length of an unknown type's data is unknown as well, so nothing after it could be
		// read in step.
		bHasOverflowed = true;
		break;
	}
	return *this;
}
