// Base64 with the standard alphabet and "=" padding.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Strings/String.h"

struct CORE_API FBase64
{
	// Encodes the text's UTF-8 bytes.
	static FString Encode(const FString& Source);
	static FString Encode(const TArray<uint8>& Source);
	static FString Encode(const uint8* Source, uint32 Length);

	// False on a length that is not a multiple of 4, a character outside the alphabet or
	// misplaced padding; Dest is then left unchanged.
	static bool Decode(const FString& Source, TArray<uint8>& Dest);
	// Decodes to bytes and reads them as UTF-8.
	static bool Decode(const FString& Source, FString& Dest);

	static uint32 GetEncodedDataSize(uint32 Size) { return ((Size + 2) / 3) * 4; }
};
