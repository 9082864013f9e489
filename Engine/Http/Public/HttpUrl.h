// The parts of a URL as the HTTP module's transport reads them (RFC 3986), so that a check made
// on a URL holds for the request that is sent to it.
#pragma once

#include "CoreMinimal.h"

struct FHttpUrlParts
{
	// Lower case.
	FString Scheme;
	// As written in the URL (IPv6 addresses in brackets); empty when the URL names none.
	FString Host;
	FString Port;
	bool bHasUserInfo = false;
};

struct HTTP_API FHttpUrl
{
	// Splits an absolute URL. With bDefaultToHttps a URL without a scheme is read as
	// "https://" followed by it. False when the text is no URL the transport would accept
	// (the outputs are then unspecified).
	static bool Parse(const FString& Url, FHttpUrlParts& OutParts, bool bDefaultToHttps = false);
	// Whether Parse(Url) succeeds and names a host. The plain "http(s)://host[:port]/..." form
	// that every service request has is answered without the full parse.
	static bool NamesHost(const FString& Url);
};
