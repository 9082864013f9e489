// A received HTTP response and the status codes the system names.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpBase.h"

namespace EHttpResponseCodes
{
	enum Type
	{
		Unknown = 0,
		Continue = 100,
		SwitchProtocol = 101,
		Ok = 200,
		Created = 201,
		Accepted = 202,
		Partial = 203,
		NoContent = 204,
		ResetContent = 205,
		PartialContent = 206,
		Ambiguous = 300,
		Moved = 301,
		Redirect = 302,
		RedirectMethod = 303,
		NotModified = 304,
		UseProxy = 305,
		RedirectKeepVerb = 307,
		BadRequest = 400,
		Denied = 401,
		PaymentReq = 402,
		Forbidden = 403,
		NotFound = 404,
		BadMethod = 405,
		NotAcceptable = 406,
		ProxyAuthReq = 407,
		RequestTimeout = 408,
		Conflict = 409,
		Gone = 410,
		LengthRequired = 411,
		PrecondFailed = 412,
		RequestTooLarge = 413,
		UriTooLong = 414,
		UnsupportedMedia = 415,
		TooManyRequests = 429,
		RetryWith = 449,
		ServerError = 500,
		NotSupported = 501,
		BadGateway = 502,
		ServiceUnavail = 503,
		GatewayTimeout = 504,
		VersionNotSup = 505,
	};

	// 200 to 206.
	inline bool IsOk(int32 StatusCode)
	{
		return StatusCode >= Ok && StatusCode <= PartialContent;
	}
}

// What a request's response reader made of a response (see IHttpRequest::SetResponseReader).
class HTTP_API IHttpResponseReadResult
{
public:
	virtual ~IHttpResponseReadResult() = default;
};
typedef TSharedPtr<IHttpResponseReadResult, ESPMode::ThreadSafe> FHttpResponseReadResultPtr;

// What a request's response reader is given along with the response: values its caller copied
// when it made the request, never the caller's live state. Shared with the reader's worker, so
// it is read-only once given.
class HTTP_API IHttpResponseReadContext
{
public:
	virtual ~IHttpResponseReadContext() = default;
};
typedef TSharedPtr<const IHttpResponseReadContext, ESPMode::ThreadSafe> FHttpResponseReadContextPtr;

class HTTP_API IHttpResponse : public IHttpBase
{
public:
	// The status code; 0 when none was received.
	virtual int32 GetResponseCode() const = 0;
	// The body decoded from UTF-8.
	virtual FString GetContentAsString() const = 0;
	// What the request's response reader returned for this response; null when none ran.
	virtual FHttpResponseReadResultPtr GetReadResult() const { return nullptr; }
	// The context the request's reader was given with it (see IHttpRequest::SetResponseReader).
	virtual FHttpResponseReadContextPtr GetReadContext() const { return nullptr; }
};
