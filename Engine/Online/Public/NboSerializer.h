// Packets in network byte order: a writer over a fixed buffer and a reader over received bytes.
// Neither ever touches a byte outside its buffer; both set an overflow flag instead.
#pragma once

#include "CoreMinimal.h"
#include "OnlineKeyValuePair.h"

class FNboSerializeToBuffer
{
public:
	explicit FNboSerializeToBuffer(int32 Size = 1024) : Data(Size, 0) {}

	/** The bytes written so far. */
	const uint8* GetRawBuffer(int32 Offset) const { return Data.data() + Offset; }
	uint8* GetRawBuffer(int32 Offset) { return Data.data() + Offset; }
	int32 GetByteCount() const { return NumBytes; }
	int32 GetBufferSize() const { return static_cast<int32>(Data.size()); }
	bool HasOverflow() const { return bHasOverflowed; }

	/** Raw bytes; all or nothing. */
	void WriteBytes(const void* Bytes, int32 Count);

	FNboSerializeToBuffer& operator<<(uint8 Value) { WriteBytes(&Value, 1); return *this; }
	FNboSerializeToBuffer& operator<<(char Value) { return *this << static_cast<uint8>(Value); }
	FNboSerializeToBuffer& operator<<(int32 Value) { return *this << static_cast<uint32>(Value); }
	FNboSerializeToBuffer& operator<<(uint32 Value);
	FNboSerializeToBuffer& operator<<(int64 Value) { return *this << static_cast<uint64>(Value); }
	FNboSerializeToBuffer& operator<<(uint64 Value);
	FNboSerializeToBuffer& operator<<(float Value);
	FNboSerializeToBuffer& operator<<(double Value);
	/** A 32-bit UTF-8 byte length, then the bytes, no terminator. */
	FNboSerializeToBuffer& operator<<(const FString& Value);
	FNboSerializeToBuffer& operator<<(const FName& Value) { return *this << Value.ToString(); }
	/** A type byte, then the value (32-bit and 64-bit integers, double, string, float, blob, bool). */
	FNboSerializeToBuffer& operator<<(const FVariantData& Value);

private:
	std::vector<uint8> Data;
	int32 NumBytes = 0;
	bool bHasOverflowed = false;
};

class FNboSerializeFromBuffer
{
public:
	FNboSerializeFromBuffer(const uint8* InData, int32 InSize) : Data(InData), Size(InData ? FMath::Max(InSize, 0) : 0) {}

	bool HasOverflow() const { return bHasOverflowed; }
	int32 GetBytesLeft() const { return Size - Position; }

	/** Count bytes, or none (and the overflow flag) when fewer are left. */
	bool ReadBytes(void* Out, int32 Count);

	FNboSerializeFromBuffer& operator>>(uint8& Value) { ReadBytes(&Value, 1); return *this; }
	FNboSerializeFromBuffer& operator>>(int32& Value);
	FNboSerializeFromBuffer& operator>>(uint32& Value);
	FNboSerializeFromBuffer& operator>>(int64& Value);
	FNboSerializeFromBuffer& operator>>(uint64& Value);
	FNboSerializeFromBuffer& operator>>(float& Value);
	FNboSerializeFromBuffer& operator>>(double& Value);
	/** A length below 1 is the empty string; one beyond the bytes left overflows before anything is allocated. */
	FNboSerializeFromBuffer& operator>>(FString& Value);
	FNboSerializeFromBuffer& operator>>(FName& Value);
	/** An unknown type byte overflows (the packet is damaged). */
	FNboSerializeFromBuffer& operator>>(FVariantData& Value);

	/** UTF-8 to text: characters beyond 16 bits and malformed sequences become '?'. */
	static FString DecodeUtf8(const uint8* Bytes, int32 Count);

private:
	const uint8* Data;
	int32 Size;
	int32 Position = 0;
	bool bHasOverflowed = false;
};
