// The date parsers that read the backend's texts: ISO 8601 (token expiries) and HTTP dates
// (the Date and Retry-After headers). What they accept lies in the calendar's range and
// writes back as an ISO 8601 text that reads back to the same text.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	const FString Text = FString::FromUtf8(KovoFuzz::Bytes(Data, Size));
	FDateTime Date;
	if (FDateTime::ParseIso8601(*Text, Date))
	{
		KOVO_FUZZ_REQUIRE(Date >= FDateTime::MinValue() && Date <= FDateTime::MaxValue());
		FDateTime Again;
		KOVO_FUZZ_REQUIRE(FDateTime::ParseIso8601(*Date.ToIso8601(), Again));
		KOVO_FUZZ_REQUIRE(Again.ToIso8601().Equals(Date.ToIso8601(), ESearchCase::CaseSensitive));
	}
	if (FDateTime::ParseHttpDate(Text, Date))
	{
		KOVO_FUZZ_REQUIRE(Date >= FDateTime::MinValue() && Date <= FDateTime::MaxValue());
	}
	return 0;
}
