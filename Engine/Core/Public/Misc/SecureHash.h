// MD5, SHA-1 and SHA-256 digests, and hexadecimal text of bytes.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Strings/String.h"

// Upper-case hexadecimal digits, two per byte.
CORE_API FString BytesToHex(const uint8* Bytes, int32 Count);
// Lower-case hexadecimal digits, two per byte.
CORE_API FString BytesToHexLower(const uint8* Bytes, int32 Count);
// Reads pairs of hex digits (either case) into OutBytes, which must hold Len/2 bytes; returns
// the number of bytes written, or 0 when the text has an odd length or a non-hex character.
CORE_API int32 HexToBytes(const FString& HexString, uint8* OutBytes);

// Incremental digest over one OpenSSL message-digest context.
class CORE_API FDigestContext
{
public:
	enum class EAlgorithm
	{
		MD5,
		SHA1,
		SHA256,
	};
	explicit FDigestContext(EAlgorithm InAlgorithm);
	FDigestContext(const FDigestContext& Other);
	FDigestContext& operator=(const FDigestContext& Other);
	~FDigestContext();

	void Reset();
	void Update(const void* Data, uint64 Length);
	// Writes the digest and resets the context for new data.
	void Final(uint8* OutDigest);
	int32 GetDigestSize() const;

private:
	EAlgorithm Algorithm;
	void* Context = nullptr;
};

class CORE_API FMD5
{
public:
	static constexpr int32 DigestSize = 16;

	FMD5() : Context(FDigestContext::EAlgorithm::MD5) {}
	void Update(const uint8* Input, uint64 InputLen) { Context.Update(Input, InputLen); }
	// Writes the 16 bytes of the digest; the object then starts over.
	void Final(uint8* Digest) { Context.Final(Digest); }

	// Lower-case hex of the MD5 of the text's UTF-8 bytes.
	static FString HashAnsiString(const TCHAR* String);
	// Lower-case hex of the MD5 of the bytes.
	static FString HashBytes(const uint8* Input, uint64 InputLen);

private:
	FDigestContext Context;
};

class CORE_API FMD5Hash
{
public:
	FMD5Hash() = default;
	bool IsValid() const { return bIsValid; }
	void Set(FMD5& MD5)
	{
		MD5.Final(Bytes);
		bIsValid = true;
	}
	const uint8* GetBytes() const { return Bytes; }
	static constexpr int32 GetSize() { return 16; }
	// Lower-case hex; empty when not set.
	FString ToString() const;
	friend bool operator==(const FMD5Hash& A, const FMD5Hash& B);
	friend bool operator!=(const FMD5Hash& A, const FMD5Hash& B) { return !(A == B); }
	friend FString LexToString(const FMD5Hash& Hash) { return Hash.ToString(); }

private:
	bool bIsValid = false;
	uint8 Bytes[16] = {};
};

class CORE_API FSHAHash
{
public:
	uint8 Hash[20] = {};

	// Upper-case hex, 40 digits.
	FString ToString() const { return BytesToHex(Hash, 20); }
	// Reads 40 hex digits; any other text leaves the hash zero.
	void FromString(const FString& Src);

	friend bool operator==(const FSHAHash& X, const FSHAHash& Y);
	friend bool operator!=(const FSHAHash& X, const FSHAHash& Y) { return !(X == Y); }
	friend uint32 GetTypeHash(const FSHAHash& InHash);
	friend FString LexToString(const FSHAHash& InHash) { return InHash.ToString(); }
};

class CORE_API FSHA1
{
public:
	static constexpr int32 DigestSize = 20;

	FSHA1() : Context(FDigestContext::EAlgorithm::SHA1) {}
	void Reset();
	void Update(const uint8* Data, uint64 Len) { Context.Update(Data, Len); }
	// Hashes Len characters of the text's UTF-16 code units (as stored, little-endian).
	void UpdateWithString(const TCHAR* Data, uint32 Len);
	// Ends the digest; GetHash and Finalize then give it until the next Reset.
	void Final();
	void GetHash(uint8* Digest) const;
	FSHAHash Finalize();

	static void HashBuffer(const void* Data, uint64 DataSize, uint8* OutHash);
	static FSHAHash HashBuffer(const void* Data, uint64 DataSize);

private:
	FDigestContext Context;
	uint8 Digest[20] = {};
};

struct CORE_API FSHA256Signature
{
	uint8 Signature[32] = {};

	// Lower-case hex, 64 digits.
	FString ToString() const { return BytesToHexLower(Signature, 32); }
	friend bool operator==(const FSHA256Signature& X, const FSHA256Signature& Y);
};

struct CORE_API FSHA256
{
	static constexpr int32 DigestSize = 32;
	static void HashBuffer(const void* Data, uint64 DataSize, uint8* OutHash);
	static FSHA256Signature Hash(const void* Data, uint64 DataSize);
	// Lower-case hex of the SHA-256 of the bytes.
	static FString HashToHex(const void* Data, uint64 DataSize);
};
