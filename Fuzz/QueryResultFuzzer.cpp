// The parse of every backend answer into a query result: any status, content type and body.
#include "FuzzSupport.h"
#include "KovoQueryResult.h"

namespace
{
class FFuzzResponse : public IHttpResponse
{
public:
	int32 Code = 200;
	FString ContentType;
	TArray<uint8> Body;

	FString GetURL() const override { return TEXT("https://fuzz.invalid/api"); }
	FString GetHeader(const FString& Name) const override
	{
		return Name.Equals(TEXT("Content-Type")) ? ContentType : FString();
	}
	TArray<FString> GetAllHeaders() const override
	{
		TArray<FString> Headers;
		Headers.Add(FString(TEXT("Content-Type: ")) + ContentType);
		return Headers;
	}
	FString GetContentType() const override { return ContentType; }
	int32 GetContentLength() const override { return Body.Num(); }
	const TArray<uint8>& GetContent() const override { return Body; }
	int32 GetResponseCode() const override { return Code; }
	FString GetContentAsString() const override
	{
		return FString::FromUtf8(reinterpret_cast<const ANSICHAR*>(Body.GetData()), Body.Num());
	}
};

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
	auto Response = MakeShared<FFuzzResponse>();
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
