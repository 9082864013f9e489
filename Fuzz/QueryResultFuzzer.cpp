// The parse of every backend answer into a query result: any status, content type and body.
#include "FuzzResponse.h"
#include "FuzzSupport.h"
#include "KovoQueryResult.h"

namespace
{
const TCHAR* const ContentTypes[] = {TEXT("application/json"), TEXT("application/json; charset=utf-8"),
									 TEXT("text/html"), TEXT(""), TEXT("APPLICATION/JSON")};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	if (Size < 3)
	{
		return 0;
	}
	auto Response = MakeShared<KovoFuzz::FFuzzResponse>();
	Response->Code = 100 + (Data[0] | (Data[1] << 8)) % 500;
	Response->ContentType = ContentTypes[Data[2] % (sizeof(ContentTypes) / sizeof(ContentTypes[0]))];
	Response->Body.Append(Data + 3, static_cast<int32>(Size - 3));

	FKovoQueryResult Result;
	const TSharedPtr<FJsonValue> Json = Result.Parse(Response);
	if (Result.bSucceeded)
	{
		KOVO_FUZZ_REQUIRE(Response->Code >= 200 && Response->Code <= 206);
	}
	// No answer at all is the other road into the parse.
	FKovoQueryResult NoAnswer;
	NoAnswer.Parse(FHttpResponsePtr());
	KOVO_FUZZ_REQUIRE(!NoAnswer.bSucceeded);
	return 0;
}
