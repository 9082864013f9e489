// A backend's answer as the HTTP module hands it over, made from the fuzzer's bytes.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpResponse.h"

namespace KovoFuzz
{
// Answers the response interface from three public fields, which the caller fills before handing
// the object to a parser. Length, content and text all come from Body, so they cannot disagree.
class FFuzzResponse : public IHttpResponse
{
public:
	int32 Code = 200;
	FString ContentType;
	TArray<uint8> Body;

	FString GetURL() const override { return TEXT("https://fuzz.invalid/api"); }
	FString GetHeader(const FString& Name) const override
	{
		// The comparison is case-sensitive, so "content-type" gets an empty string.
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
		// The explicit length means Body needs no terminating zero.
		return FString::FromUtf8(reinterpret_cast<const ANSICHAR*>(Body.GetData()), Body.Num());
	}
};
} // namespace KovoFuzz
