/*
 * Checks digests, Base64, URL encoding and GUIDs against fixed expected values, in several tests
 * by walking a local table of cases with one loop. Two helpers turn a byte string into a hex
 * digest so that table rows can be compared as text. Several tests feed bad input too and check
 * what is left in the output. The objects under test are locals, except for the SHA-256
 * availability switch, which is set through static calls and has to be put back by the test that
 * turns it off.
 */
#include "CoreTestSupport.h"

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
	// Passes the size along with the pointer, so the length comes from the string object and not
	// from a terminating zero.
	FString Md5Hex(const std::string& Bytes)
	{
		return FMD5::HashBytes(reinterpret_cast<const uint8*>(Bytes.data()), Bytes.size());
	}

	// HashBuffer fills a raw 20-byte digest, which is then written as lower-case hex to match the
	// form of the table below.
	FString Sha1Hex(const std::string& Bytes)
	{
		uint8 Digest[20];
		FSHA1::HashBuffer(Bytes.data(), Bytes.size(), Digest);
		return BytesToHexLower(Digest, 20);
	}

	TEST(Hash, KnownVectors)
	{
		// All three hashes work on 64-byte blocks, and 1,000,000 / 64 is exactly 15,625. The input
		// therefore ends on a block boundary and the padding needs a block of its own, which the
		// short cases don't exercise.
		const std::string Million(1000000, 'a');
		struct FCase
		{
			std::string Input;
			const TCHAR* Md5;
			const TCHAR* Sha1;
			const TCHAR* Sha256;
		} Cases[] = {
			{"", TEXT("d41d8cd98f00b204e9800998ecf8427e"), TEXT("da39a3ee5e6b4b0d3255bfef95601890afd80709"),
				TEXT("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")},
			{"abc", TEXT("900150983cd24fb0d6963f7d28e17f72"), TEXT("a9993e364706816aba3e25717850c26c9cd0d89d"),
				TEXT("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")},
			{"The quick brown fox jumps over the lazy dog", TEXT("9e107d9d372bb6826bd81d3542a419d6"),
				TEXT("2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"), TEXT("d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592")},
			{Million, TEXT("7707d6ae4e027c70eea2a935c2296f21"), TEXT("34aa973cd4c4daa4f61eeb2bdbad27316534016f"),
				TEXT("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Md5Hex(Case.Input), FString(Case.Md5));
			EXPECT_EQ(Sha1Hex(Case.Input), FString(Case.Sha1));
			EXPECT_EQ(FSHA256::HashToHex(Case.Input.data(), Case.Input.size()), FString(Case.Sha256));
		}
	}

	TEST(Hash, Md5CheckValueAndIncrementalUpdates)
	{
		const uint8 Bytes[] = {0x88, 0x13, 0x00, 0x61, 0x62, 0x63};
		FMD5 Md5;
		// The six bytes go in as 2 + 4, so the second call must carry on from a partly filled
		// block.
		Md5.Update(Bytes, 2);
		Md5.Update(Bytes + 2, 4);
		uint8 Digest[16];
		Md5.Final(Digest);
		// Three bytes are checked by value; the whole digest is then checked against the one-shot
		// call over the same six bytes.
		EXPECT_EQ(Digest[0], 0x8b);
		EXPECT_EQ(Digest[1], 0x6d);
		EXPECT_EQ(Digest[2], 0x54);
		EXPECT_EQ(BytesToHexLower(Digest, 16), FMD5::HashBytes(Bytes, sizeof(Bytes)));

		// After Final the object starts over.
		Md5.Update(reinterpret_cast<const uint8*>("abc"), 3);
		Md5.Final(Digest);
		EXPECT_EQ(BytesToHexLower(Digest, 16), FString(TEXT("900150983cd24fb0d6963f7d28e17f72")));
		// The argument is wide text, yet the digest equals that of the three single bytes, so the
		// characters are narrowed before they are hashed.
		EXPECT_EQ(FMD5::HashAnsiString(TEXT("abc")), FString(TEXT("900150983cd24fb0d6963f7d28e17f72")));

		FMD5 Again;
		Again.Update(reinterpret_cast<const uint8*>("abc"), 3);
		FMD5Hash Hash;
		// A default-constructed hash holds no digest and says so until Set gives it one.
		EXPECT_FALSE(Hash.IsValid());
		// Again has had no Final call: Set takes the running object and ends up with the finished
		// digest.
		Hash.Set(Again);
		EXPECT_EQ(LexToString(Hash), FString(TEXT("900150983cd24fb0d6963f7d28e17f72")));
	}

	TEST(Hash, Sha1StreamingAndHashText)
	{
		FSHA1 Sha;
		Sha.Update(reinterpret_cast<const uint8*>("ab"), 2);
		Sha.Update(reinterpret_cast<const uint8*>("c"), 1);
		const FSHAHash Hash = Sha.Finalize();
		EXPECT_EQ(Hash.ToString(), FString(TEXT("A9993E364706816ABA3E25717850C26C9CD0D89D")));
		FSHAHash Parsed;
		// ToString writes upper case, while FromString also reads lower case, so both spellings
		// lead to the same hash.
		Parsed.FromString(TEXT("a9993e364706816aba3e25717850c26c9cd0d89d"));
		EXPECT_EQ(Parsed, Hash);
		FSHAHash Bad;
		// Text that is no digest leaves the object equal to a default one.
		Bad.FromString(TEXT("xyz"));
		EXPECT_EQ(Bad, FSHAHash());

		uint8 Out[4];
		// The result is the number of bytes written: six digits in mixed case give 0x0A, 0xFF and
		// 0x10, so 3.
		EXPECT_EQ(HexToBytes(TEXT("0aFf10"), Out), 3);
		EXPECT_EQ(Out[1], 0xFF);
		// A character that is no hex digit and an odd number of digits both give 0.
		EXPECT_EQ(HexToBytes(TEXT("0g"), Out), 0);
		EXPECT_EQ(HexToBytes(TEXT("abc"), Out), 0);
	}

	TEST(Hash, PlatformSha256CanBeSwitchedOff)
	{
		FSHA256Signature Signature;
		ASSERT_TRUE(FPlatformMisc::GetSHA256Signature("abc", 3, Signature));
		EXPECT_EQ(Signature.ToString(), FString(TEXT("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")));
		// The switch outlives this test, so it must be turned on again below. An ASSERT between
		// the two calls would return early on failure and leave it off for later tests; EXPECT
		// carries on.
		FGenericPlatformMisc::SetSHA256SignatureAvailableForTest(false);
		EXPECT_FALSE(FGenericPlatformMisc::GetSHA256Signature("abc", 3, Signature));
		FGenericPlatformMisc::SetSHA256SignatureAvailableForTest(true);
	}

	TEST(Base64, EncodeDecodeTable)
	{
		// The rows step through the input lengths modulo 3: one byte left over gives two padding
		// signs, two give one, and a multiple of three gives none. The row 0xFB 0xFF splits into
		// the values 62, 63 and 60, which covers both + and /.
		struct FCase
		{
			const char* Bytes;
			const TCHAR* Encoded;
		} Cases[] = {
			{"", TEXT("")}, {"f", TEXT("Zg==")}, {"fo", TEXT("Zm8=")}, {"foo", TEXT("Zm9v")},
			{"foob", TEXT("Zm9vYg==")}, {"fooba", TEXT("Zm9vYmE=")}, {"foobar", TEXT("Zm9vYmFy")},
			{"client:secret", TEXT("Y2omKI43ZpFnQ3UtnX==")}, {"\xfb\xff", TEXT("+/8=")},
		};
		for (const FCase& Case : Cases)
		{
			TArray<uint8> Bytes;
			// The loop ends at the first zero byte, so a row can't hold one inside its data.
			for (const char* P = Case.Bytes; *P; ++P)
			{
				Bytes.Add(static_cast<uint8>(*P));
			}
			EXPECT_EQ(FBase64::Encode(Bytes), FString(Case.Encoded));
			TArray<uint8> Decoded;
			ASSERT_TRUE(FBase64::Decode(FString(Case.Encoded), Decoded));
			EXPECT_EQ(Decoded, Bytes);
		}
		EXPECT_EQ(FBase64::Encode(FString(TEXT("\u00E9t\u00E9"))), FString(TEXT("w6l0w6k=")));
		FString Text;
		ASSERT_TRUE(FBase64::Decode(TEXT("w6l0w6k="), Text));
		EXPECT_EQ(Text, FString(TEXT("\u00E9t\u00E9")));
	}

	TEST(Base64, InvalidInputIsRefusedAndLeavesTheOutputAlone)
	{
		// The rows cover lengths that are no multiple of four, three padding signs, padding
		// followed by more data, a character outside the alphabet and a blank.
		const TCHAR* Invalid[] = {TEXT("Zg="), TEXT("Zg"), TEXT("Z==="), TEXT("Zg==Zg=="), TEXT("Zm9v!A=="), TEXT("Zm 9v"), TEXT("Zg=a")};
		for (const TCHAR* Text : Invalid)
		{
			TArray<uint8> Bytes;
			// The marker shows up a decoder that clears or appends to the array before it has
			// accepted the whole input.
			Bytes.Add(42);
			EXPECT_FALSE(FBase64::Decode(FString(Text), Bytes)) << FString(Text).ToUtf8();
			ASSERT_EQ(Bytes.Num(), 1);
			EXPECT_EQ(Bytes[0], 42);
		}
	}

	TEST(UrlEncode, ReservedBlankAndNonAscii)
	{
		// Every row is checked in both directions. The non-ASCII rows grow with their UTF-8
		// length: two, three and four escaped bytes.
		struct FCase
		{
			const TCHAR* Plain;
			const TCHAR* Encoded;
		} Cases[] = {
			{TEXT("a b"), TEXT("a%20b")}, {TEXT("a:b"), TEXT("a%3Ab")}, {TEXT("a?b"), TEXT("a%3Fb")}, {TEXT("a&b"), TEXT("a%26b")},
			{TEXT("a/b"), TEXT("a%2Fb")}, {TEXT("#=+@%"), TEXT("%23%3D%2B%40%25")}, {TEXT("AZaz09-_.~"), TEXT("AZaz09-_.~")},
			{TEXT("\u00E9"), TEXT("%C3%A9")}, {TEXT("\u20AC"), TEXT("%E2%82%AC")}, {TEXT("\U0001F600"), TEXT("%F0%9F%98%80")},
			{TEXT(""), TEXT("")},
		};
		for (const FCase& Case : Cases)
		{
			// The case-sensitive comparison makes the upper-case hex digits of the escapes part of
			// the expected result.
			EXPECT_TRUE(FGenericPlatformHttp::UrlEncode(Case.Plain).Equals(Case.Encoded, ESearchCase::CaseSensitive))
				<< FString(Case.Plain).ToUtf8();
			EXPECT_TRUE(FGenericPlatformHttp::UrlDecode(Case.Encoded).Equals(Case.Plain, ESearchCase::CaseSensitive))
				<< FString(Case.Encoded).ToUtf8();
			EXPECT_TRUE(FGenericPlatformHttp::IsURLEncoded(FGenericPlatformHttp::UrlEncode(Case.Plain)));
		}
		// Decoding accepts more than encoding produces: a plus becomes a blank, and the cut-off
		// escape %2 stays as it is.
		EXPECT_EQ(FGenericPlatformHttp::UrlDecode(TEXT("a+b%2")), FString(TEXT("a b%2")));
		EXPECT_FALSE(FGenericPlatformHttp::IsURLEncoded(FString(TEXT("a b"))));
	}

	TEST(UrlEncode, UrlComponents)
	{
		// The user part, port, path and query are dropped, the scheme may be missing, and an IPv6
		// address comes back without its brackets.
		EXPECT_EQ(FGenericPlatformHttp::GetUrlDomain(TEXT("https://user@api.example.com:8443/v1/x?y=1")), FString(TEXT("api.example.com")));
		EXPECT_EQ(FGenericPlatformHttp::GetUrlDomain(TEXT("host.example.com/path")), FString(TEXT("host.example.com")));
		EXPECT_EQ(FGenericPlatformHttp::GetUrlDomain(TEXT("http://[::1]:80/")), FString(TEXT("::1")));

		// The value is unescaped and ends before the fragment. A missing parameter gives an unset
		// optional, with or without a query.
		const TOptional<FString> Code = FGenericPlatformHttp::GetUrlParameter(TEXT("http://h/cb?state=1&code=a%20b#frag"), TEXT("code"));
		ASSERT_TRUE(Code.IsSet());
		EXPECT_EQ(*Code, FString(TEXT("a b")));
		EXPECT_FALSE(FGenericPlatformHttp::GetUrlParameter(TEXT("http://h/cb?state=1"), TEXT("code")).IsSet());
		EXPECT_FALSE(FGenericPlatformHttp::GetUrlParameter(TEXT("http://h/cb"), TEXT("code")).IsSet());
	}

	TEST(Guid, FormatsParseAndRandomness)
	{
		// Each word prints as eight digits in order. The hyphenated forms split the second and
		// third words in half, so 0x89ABCDEF reads 89AB-CDEF, while UniqueObjectGuid keeps one
		// group per word.
		const FGuid Guid(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
		EXPECT_EQ(Guid.ToString(), FString(TEXT("0123456789ABCDEFFEDCBA9876543210")));
		EXPECT_TRUE(Guid.ToString(EGuidFormats::DigitsWithHyphens).Equals(TEXT("01234567-89AB-CDEF-FEDC-BA9876543210"), ESearchCase::CaseSensitive));
		EXPECT_EQ(Guid.ToString(EGuidFormats::DigitsWithHyphensInBraces), FString(TEXT("{01234567-89AB-CDEF-FEDC-BA9876543210}")));
		EXPECT_TRUE(Guid.ToString(EGuidFormats::DigitsLower).Equals(TEXT("0123456789abcdeffedcba9876543210"), ESearchCase::CaseSensitive));
		EXPECT_EQ(Guid.ToString(EGuidFormats::UniqueObjectGuid), FString(TEXT("01234567-89ABCDEF-FEDCBA98-76543210")));

		for (EGuidFormats Format : {EGuidFormats::Digits, EGuidFormats::DigitsWithHyphens, EGuidFormats::DigitsWithHyphensInBraces,
				 EGuidFormats::DigitsWithHyphensInParentheses, EGuidFormats::HexValuesInBraces, EGuidFormats::UniqueObjectGuid,
				 EGuidFormats::DigitsWithHyphensLower})
		{
			FGuid Parsed;
			// Parse is not told the format and has to recognise it from the text.
			EXPECT_TRUE(FGuid::Parse(Guid.ToString(Format), Parsed)) << Guid.ToString(Format).ToUtf8();
			EXPECT_EQ(Parsed, Guid);
		}
		// One text has 31 digits, the other 32 characters ending in a G. Neither may change the
		// guid passed in.
		FGuid Untouched(1, 2, 3, 4);
		EXPECT_FALSE(FGuid::Parse(TEXT("0123456789ABCDEFFEDCBA987654321"), Untouched));
		EXPECT_FALSE(FGuid::Parse(TEXT("0123456789ABCDEFFEDCBA987654321G"), Untouched));
		EXPECT_EQ(Untouched, FGuid(1, 2, 3, 4));

		const FGuid A = FGuid::NewGuid();
		const FGuid B = FGuid::NewGuid();
		EXPECT_TRUE(A.IsValid());
		EXPECT_NE(A, B);
		EXPECT_EQ(A.ToString().Len(), 32);
		FGuid C = A;
		C.Invalidate();
		EXPECT_FALSE(C.IsValid());
		// A guid rebuilt from the same four words must hash alike, or equal keys would miss each
		// other in a hashed container.
		EXPECT_EQ(GetTypeHash(A), GetTypeHash(FGuid(A.A, A.B, A.C, A.D)));
	}

	// Random bytes are fetched a block at a time per thread: across many blocks and threads no
	// value may come out twice.
	TEST(Guid, NewGuidsStayDistinctAcrossBlocksAndThreads)
	{
		constexpr int32 PerThread = 2000;
		std::vector<FGuid> First;
		std::vector<FGuid> Second;
		// Each thread fills a vector of its own, so no lock is needed; Second is read only after
		// the join.
		std::thread Other([&Second] {
			for (int32 Index = 0; Index < PerThread; ++Index)
			{
				Second.push_back(FGuid::NewGuid());
			}
		});
		for (int32 Index = 0; Index < PerThread; ++Index)
		{
			First.push_back(FGuid::NewGuid());
		}
		Other.join();
		std::set<std::tuple<uint32, uint32, uint32, uint32>> Seen;
		for (const std::vector<FGuid>* List : {&First, &Second})
		{
			for (const FGuid& Guid : *List)
			{
				EXPECT_TRUE(Guid.IsValid());
				// emplace reports false in second when the tuple is already there, so a repeated
				// guid fails at the moment it is met.
				EXPECT_TRUE(Seen.emplace(Guid.A, Guid.B, Guid.C, Guid.D).second);
			}
		}
		EXPECT_EQ(Seen.size(), static_cast<size_t>(2 * PerThread));
	}
}
