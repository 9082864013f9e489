#include "Misc/SecureHash.h"

#include "Misc/Check.h"

#include <cstring>

#include <openssl/evp.h>

namespace
{
	const EVP_MD* DigestOf(FDigestContext::EAlgorithm Algorithm)
	{
		switch (Algorithm)
		{
		case FDigestContext::EAlgorithm::MD5: return EVP_md5();
		case FDigestContext::EAlgorithm::SHA1: return EVP_sha1();
		case FDigestContext::EAlgorithm::SHA256: return EVP_sha256();
		}
		return EVP_sha256();
	}

	FString BytesToHexImpl(const uint8* Bytes, int32 Count, const char* Digits)
	{
		std::u16string Out;
		Out.reserve(static_cast<size_t>(Count > 0 ? Count * 2 : 0));
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Out += static_cast<TCHAR>(Digits[Bytes[Index] >> 4]);
			Out += static_cast<TCHAR>(Digits[Bytes[Index] & 0xF]);
		}
		return FString(std::move(Out));
	}

	int32 HexValue(TCHAR C)
	{
		if (C >= u'0' && C <= u'9') return C - u'0';
		if (C >= u'a' && C <= u'f') return C - u'a' + 10;
		if (C >= u'A' && C <= u'F') return C - u'A' + 10;
		return -1;
	}

	void HashOnce(FDigestContext::EAlgorithm Algorithm, const void* Data, uint64 Size, uint8* Out)
	{
		FDigestContext Context(Algorithm);
		Context.Update(Data, Size);
		Context.Final(Out);
	}
}

FString BytesToHex(const uint8* Bytes, int32 Count)
{
	return BytesToHexImpl(Bytes, Count, "0123456789ABCDEF");
}

FString BytesToHexLower(const uint8* Bytes, int32 Count)
{
	return BytesToHexImpl(Bytes, Count, "0123456789abcdef");
}

int32 HexToBytes(const FString& HexString, uint8* OutBytes)
{
	const int32 Len = HexString.Len();
	if (Len % 2 != 0)
	{
		return 0;
	}
	for (int32 Index = 0; Index < Len; ++Index)
	{
		if (HexValue(HexString[Index]) < 0)
		{
			return 0;
		}
	}
	for (int32 Index = 0; Index < Len; Index += 2)
	{
		OutBytes[Index / 2] = static_cast<uint8>((HexValue(HexString[Index]) << 4) | HexValue(HexString[Index + 1]));
	}
	return Len / 2;
}

// ---------------------------------------------------------------------------------------------

FDigestContext::FDigestContext(EAlgorithm InAlgorithm) : Algorithm(InAlgorithm), Context(EVP_MD_CTX_new())
{
	check(Context != nullptr);
	Reset();
}

FDigestContext::FDigestContext(const FDigestContext& Other) : Algorithm(Other.Algorithm), Context(EVP_MD_CTX_new())
{
	check(Context != nullptr);
	check(EVP_MD_CTX_copy_ex(static_cast<EVP_MD_CTX*>(Context), static_cast<const EVP_MD_CTX*>(Other.Context)) == 1);
}

FDigestContext& FDigestContext::operator=(const FDigestContext& Other)
{
	if (this != &Other)
	{
		Algorithm = Other.Algorithm;
		check(EVP_MD_CTX_copy_ex(static_cast<EVP_MD_CTX*>(Context), static_cast<const EVP_MD_CTX*>(Other.Context)) == 1);
	}
	return *this;
}

FDigestContext::~FDigestContext()
{
	EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(Context));
}

void FDigestContext::Reset()
{
	check(EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(Context), DigestOf(Algorithm), nullptr) == 1);
}

void FDigestContext::Update(const void* Data, uint64 Length)
{
	if (Length > 0)
	{
		check(Data != nullptr);
		check(EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(Context), Data, static_cast<size_t>(Length)) == 1);
	}
}

void FDigestContext::Final(uint8* OutDigest)
{
	unsigned int Size = 0;
	check(EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(Context), OutDigest, &Size) == 1);
	Reset();
}

int32 FDigestContext::GetDigestSize() const
{
	return EVP_MD_get_size(DigestOf(Algorithm));
}

// ---------------------------------------------------------------------------------------------

FString FMD5::HashAnsiString(const TCHAR* String)
{
	const std::string Utf8 = FString(String).ToUtf8();
	return HashBytes(reinterpret_cast<const uint8*>(Utf8.data()), Utf8.size());
}

FString FMD5::HashBytes(const uint8* Input, uint64 InputLen)
{
	uint8 Digest[16];
	HashOnce(FDigestContext::EAlgorithm::MD5, Input, InputLen, Digest);
	return BytesToHexLower(Digest, 16);
}

FString FMD5Hash::ToString() const
{
	return bIsValid ? BytesToHexLower(Bytes, 16) : FString();
}

bool operator==(const FMD5Hash& A, const FMD5Hash& B)
{
	return A.bIsValid == B.bIsValid && (!A.bIsValid || std::memcmp(A.Bytes, B.Bytes, 16) == 0);
}

void FSHAHash::FromString(const FString& Src)
{
	uint8 Bytes[20];
	std::memset(Hash, 0, sizeof(Hash));
	if (Src.Len() == 40 && HexToBytes(Src, Bytes) == 20)
	{
		std::memcpy(Hash, Bytes, sizeof(Hash));
	}
}

bool operator==(const FSHAHash& X, const FSHAHash& Y)
{
	return std::memcmp(X.Hash, Y.Hash, sizeof(X.Hash)) == 0;
}

uint32 GetTypeHash(const FSHAHash& InHash)
{
	uint32 Value;
	std::memcpy(&Value, InHash.Hash, sizeof(Value));
	return Value;
}

void FSHA1::Reset()
{
	Context.Reset();
	std::memset(Digest, 0, sizeof(Digest));
}

void FSHA1::UpdateWithString(const TCHAR* Data, uint32 Len)
{
	// Code units as little-endian bytes, whatever the machine's order.
	for (uint32 Index = 0; Index < Len; ++Index)
	{
		const uint8 Bytes[2] = {static_cast<uint8>(Data[Index] & 0xFF), static_cast<uint8>(Data[Index] >> 8)};
		Context.Update(Bytes, 2);
	}
}

void FSHA1::Final()
{
	Context.Final(Digest);
}

void FSHA1::GetHash(uint8* OutDigest) const
{
	std::memcpy(OutDigest, Digest, sizeof(Digest));
}

FSHAHash FSHA1::Finalize()
{
	Final();
	FSHAHash Hash;
	GetHash(Hash.Hash);
	return Hash;
}

void FSHA1::HashBuffer(const void* Data, uint64 DataSize, uint8* OutHash)
{
	HashOnce(FDigestContext::EAlgorithm::SHA1, Data, DataSize, OutHash);
}

FSHAHash FSHA1::HashBuffer(const void* Data, uint64 DataSize)
{
	FSHAHash Hash;
	HashBuffer(Data, DataSize, Hash.Hash);
	return Hash;
}

bool operator==(const FSHA256Signature& X, const FSHA256Signature& Y)
{
	return std::memcmp(X.Signature, Y.Signature, sizeof(X.Signature)) == 0;
}

void FSHA256::HashBuffer(const void* Data, uint64 DataSize, uint8* OutHash)
{
	HashOnce(FDigestContext::EAlgorithm::SHA256, Data, DataSize, OutHash);
}

FSHA256Signature FSHA256::Hash(const void* Data, uint64 DataSize)
{
	FSHA256Signature Signature;
	HashBuffer(Data, DataSize, Signature.Signature);
	return Signature;
}

FString FSHA256::HashToHex(const void* Data, uint64 DataSize)
{
	return Hash(Data, DataSize).ToString();
}
