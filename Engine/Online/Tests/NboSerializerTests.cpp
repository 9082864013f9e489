/*
 * Checks the big-endian packet writer and reader, both against literal bytes and against each
 * other. Most tests fill an FNboSerializeToBuffer of fixed size, then hand its raw bytes and count
 * to an FNboSerializeFromBuffer, which must read the values in the order they were written. The
 * rest feed handmade bytes to the reader or its UTF-8 decoder, or fill the writer past its end.
 * Both sides report trouble through HasOverflow, not through a result of each operation.
 */
#include "NboSerializer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
	std::vector<uint8> Bytes(const FNboSerializeToBuffer& Packet)
	{
		return std::vector<uint8>(Packet.GetRawBuffer(0), Packet.GetRawBuffer(0) + Packet.GetByteCount());
	}
}

TEST(NboSerializerTest, ValuesTravelMostSignificantByteFirstAndReadBack)
{
	FNboSerializeToBuffer Packet(64);
	// A string travels as a four-byte count of its UTF-8 bytes, then those bytes without a
	// terminator: two characters here give 3, because the second takes C3 A9. An empty string is
	// just four zero bytes, so the total is 4 + 4 + 1 + 8 + 7 + 4 = 28.
	Packet << static_cast<int32>(-2) << static_cast<uint32>(0x01020304u) << static_cast<uint8>(7) << static_cast<uint64>(0x0102030405060708ull)
		   << FString(TEXT("h\u00e9")) << FString();
	EXPECT_EQ(Bytes(Packet), (std::vector<uint8>{0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 7, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 3, 'h', 0xC3, 0xA9, 0, 0, 0, 0}));

	FNboSerializeFromBuffer Reader(Packet.GetRawBuffer(0), Packet.GetByteCount());
	int32 Signed = 0;
	uint32 Unsigned = 0;
	uint8 Byte = 0;
	uint64 Wide = 0;
	FString Text;
	// Starts non-empty, so the read has to clear it for the check below to pass.
	FString Empty = TEXT("x");
	Reader >> Signed >> Unsigned >> Byte >> Wide >> Text >> Empty;
	EXPECT_FALSE(Reader.HasOverflow());
	EXPECT_EQ(Signed, -2);
	EXPECT_EQ(Unsigned, 0x01020304u);
	EXPECT_EQ(Byte, 7);
	EXPECT_EQ(Wide, 0x0102030405060708ull);
	EXPECT_EQ(Text, FString(TEXT("h\u00e9")));
	EXPECT_TRUE(Empty.IsEmpty());
	EXPECT_EQ(Reader.GetBytesLeft(), 0);
}

TEST(NboSerializerTest, VariantsCarryTheirTypeByteAndValue)
{
	TArray<uint8> Blob;
	Blob.Add(9);
	Blob.Add(8);
	// The empty value after the unsigned one shows that the reader is still in step once the
	// unsigned value has been skipped.
	const FVariantData Values[] = {FVariantData(static_cast<int32>(-5)), FVariantData(static_cast<int64>(-6)), FVariantData(2.5),
		FVariantData(TEXT("s")), FVariantData(1.5f), FVariantData(Blob), FVariantData(true), FVariantData(static_cast<uint32>(3)), FVariantData()};
	FNboSerializeToBuffer Packet(256);
	for (const FVariantData& Value : Values)
	{
		Packet << Value;
	}
	FNboSerializeFromBuffer Reader(Packet.GetRawBuffer(0), Packet.GetByteCount());
	for (const FVariantData& Value : Values)
	{
		FVariantData Read;
		Reader >> Read;
		ASSERT_FALSE(Reader.HasOverflow());
		if (Value.GetType() == EOnlineKeyValuePairDataType::UInt32)
		{
			// Unsigned values carry nothing on the wire.
			EXPECT_EQ(Read.GetType(), EOnlineKeyValuePairDataType::Empty);
			continue;
		}
		EXPECT_EQ(Read.GetType(), Value.GetType());
		EXPECT_EQ(Read.ToString(), Value.ToString());
	}
	EXPECT_EQ(Reader.GetBytesLeft(), 0);
}

TEST(NboSerializerTest, TheReaderStaysInsideTheBytesItWasGiven)
{
	struct FCase
	{
		const char* Name;
		std::vector<uint8> Data;
	};
	const FCase Cases[] = {
		{"short integer", {0, 0, 1}},
		{"string longer than the packet", {0, 0, 0, 9, 'a', 'b'}},
		{"huge string length", {0x7F, 0xFF, 0xFF, 0xFF, 'a'}},
		{"blob longer than the packet", {8, 0, 0, 1, 0, 1}},
		{"negative blob length", {8, 0xFF, 0xFF, 0xFF, 0xFF}},
		{"unknown variant type", {200, 0, 0, 0, 0}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A copy of exactly the bytes, so that ASan sees any read past them.
		std::vector<uint8> Data = Case.Data;
		FNboSerializeFromBuffer Reader(Data.data(), static_cast<int32>(Data.size()));
		if (Data[0] >= 8)
		{
			FVariantData Value;
			Reader >> Value;
		}
		else
		{
			FString Text;
			Reader >> Text;
		}
		EXPECT_TRUE(Reader.HasOverflow());
		int32 After = 0;
		Reader >> After;
		EXPECT_TRUE(Reader.HasOverflow());
	}
}

TEST(NboSerializerTest, Utf8BeyondSixteenBitsOrMalformedReadsAsQuestionMarks)
{
	struct FCase
	{
		std::vector<uint8> Utf8;
		const TCHAR* Text;
	};
	// The four-byte sequence becomes one question mark, while the overlong C0 AF and the encoded
	// surrogate ED A0 80 give one for each byte. E2 82 AC is well formed and decodes to U+20AC.
	const FCase Cases[] = {
		{{'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}, TEXT("a?b")},
		{{0xC3}, TEXT("?")},
		{{0xC0, 0xAF}, TEXT("??")},
		{{0xED, 0xA0, 0x80}, TEXT("???")},
		{{0xE2, 0x82, 0xAC}, TEXT("\u20ac")},
		{{0xFF, 'x'}, TEXT("?x")},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FNboSerializeFromBuffer::DecodeUtf8(Case.Utf8.data(), static_cast<int32>(Case.Utf8.size())), FString(Case.Text)) << Case.Utf8.size();
	}
}

TEST(NboSerializerTest, TheWriterStopsAtItsBufferAndSaysSo)
{
	// Room for one integer and two spare bytes. The second integer would need 8 bytes, so none of
	// it is written and the count stays 4. The single byte after it would fit, yet is refused,
	// because an overflow lasts.
	FNboSerializeToBuffer Packet(6);
	Packet << static_cast<int32>(1);
	EXPECT_FALSE(Packet.HasOverflow());
	Packet << static_cast<int32>(2);
	EXPECT_TRUE(Packet.HasOverflow());
	EXPECT_EQ(Packet.GetByteCount(), 4);
	Packet << static_cast<uint8>(3);
	EXPECT_EQ(Packet.GetByteCount(), 4) << "nothing after an overflow";
}
