// URL helpers: percent-encoding and the components of URLs.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Optional.h"
#include "Strings/String.h"

class CORE_API FGenericPlatformHttp
{
public:
	// Keeps A-Z a-z 0-9 - _ . ~ and writes every other character as %XX (upper-case hex) of
	// each byte of its UTF-8 form; a blank becomes %20.
	static FString UrlEncode(const FString& UnencodedString);
	// %XX sequences become bytes and "+" a blank; the bytes are read as UTF-8. A "%" without
	// two hex digits is kept as it is.
	static FString UrlDecode(const FString& EncodedString);
	// The host of a URL: "https://a.b.com:443/x?y" -> "a.b.com".
	static FString GetUrlDomain(const FString& Url);
	// The decoded value of a query parameter; unset when the URL has no such parameter.
	static TOptional<FString> GetUrlParameter(const FString& Url, const FString& ParameterName);
	// Whether every byte could have come from UrlEncode or a form body (unreserved
	// characters, "%", "+", "=" and "&").
	static bool IsURLEncoded(const TArray<uint8>& Payload);
	static bool IsURLEncoded(const FString& Text);
};
