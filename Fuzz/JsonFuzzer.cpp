// The JSON reader on any bytes; whatever it accepts must write out and read back to the same
// text, in both layouts, and its parser alone must read the bytes to the same value or error.
#include "FuzzSupport.h"
#include "JsonTestHelpers.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace
{
template <class Policy>
FString Write(const TSharedPtr<FJsonValue>& Value)
{
	FString Out;
	auto Writer = TJsonWriterFactory<TCHAR, Policy>::Create(&Out);
	KOVO_FUZZ_REQUIRE(FJsonSerializer::Serialize(Value, FString(), Writer));
	return Out;
}

template <class Policy>
void CheckRoundTrip(const TSharedPtr<FJsonValue>& Value)
{
	const FString First = Write<Policy>(Value);
	TSharedPtr<FJsonValue> Again;
	KOVO_FUZZ_REQUIRE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(First), Again));
	KOVO_FUZZ_REQUIRE(Again.IsValid());
	const FString Second = Write<Policy>(Again);
	KOVO_FUZZ_REQUIRE(First.Equals(Second, ESearchCase::CaseSensitive));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	KOVO_FUZZ_REQUIRE(JsonTest::CompareReadings(std::string(reinterpret_cast<const char*>(Data), Size)).empty());
	auto Reader = TJsonReaderFactory<>::CreateFromUtf8(reinterpret_cast<const ANSICHAR*>(Data), static_cast<int64>(Size));
	TSharedPtr<FJsonValue> Value;
	if (!FJsonSerializer::Deserialize(Reader, Value))
	{
		KOVO_FUZZ_REQUIRE(!Reader->GetErrorMessage().IsEmpty());
		KOVO_FUZZ_REQUIRE(Reader->GetErrorOffset() >= 0 && Reader->GetErrorOffset() <= static_cast<int64>(Size));
		return 0;
	}
	KOVO_FUZZ_REQUIRE(Value.IsValid());
	CheckRoundTrip<TCondensedJsonPrintPolicy<TCHAR>>(Value);
	CheckRoundTrip<TPrettyJsonPrintPolicy<TCHAR>>(Value);
	return 0;
}
