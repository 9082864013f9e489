// Percent-decoding and Base64 decoding of texts the backend sends; what encodes must decode
// back to itself.
#include "FuzzSupport.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Misc/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	const FString Text = FString::FromUtf8(KovoFuzz::Bytes(Data, Size));

	FGenericPlatformHttp::UrlDecode(Text);
	const FString Encoded = FGenericPlatformHttp::UrlEncode(Text);
	KOVO_FUZZ_REQUIRE(FGenericPlatformHttp::UrlDecode(Encoded).Equals(Text, ESearchCase::CaseSensitive));

	TArray<uint8> Decoded;
	FBase64::Decode(Text, Decoded);
	const TArray<uint8> Raw(Data, static_cast<int32>(Size));
	TArray<uint8> Back;
	KOVO_FUZZ_REQUIRE(FBase64::Decode(FBase64::Encode(Raw), Back));
	KOVO_FUZZ_REQUIRE(Back == Raw);
	return 0;
}
