// What requests and responses have in common: a URL, headers and content.
#pragma once

#include "CoreMinimal.h"

class HTTP_API IHttpBase
{
public:
	virtual ~IHttpBase() = default;

	virtual FString GetURL() const = 0;
	// Header names compare without regard to letter case; empty when absent.
	virtual FString GetHeader(const FString& HeaderName) const = 0;
	// Every header as "Name: Value".
	virtual TArray<FString> GetAllHeaders() const = 0;
	virtual FString GetContentType() const = 0;
	virtual int32 GetContentLength() const = 0;
	virtual const TArray<uint8>& GetContent() const = 0;
};
