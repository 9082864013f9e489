// An HTTP request: set it up, start it, and hear about its end on the game thread.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpBase.h"
#include "Interfaces/IHttpResponse.h"

class IHttpRequest;
class IHttpResponse;

typedef TSharedPtr<IHttpRequest> FHttpRequestPtr;
typedef TSharedRef<IHttpRequest> FHttpRequestRef;
typedef TSharedPtr<IHttpResponse> FHttpResponsePtr;

namespace EHttpRequestStatus
{
	enum Type
	{
		NotStarted,
		// Started and not finished yet.
		Processing = 1,
		// Finished without a usable result: cancelled, timed out, or the transfer broke off.
		Failed,
		// Finished without reaching the server.
		Failed_ConnectionError,
		// A response was received, whatever its status code.
		Succeeded,
	};

	inline const TCHAR* ToString(Type Status)
	{
		switch (Status)
		{
		case NotStarted: return TEXT("NotStarted");
		case Processing: return TEXT("Processing");
		case Failed: return TEXT("Failed");
		case Failed_ConnectionError: return TEXT("ConnectionError");
		case Succeeded: return TEXT("Succeeded");
		}
		return TEXT("Unknown");
	}

	inline bool IsFinished(Type Status)
	{
		return Status == Failed || Status == Failed_ConnectionError || Status == Succeeded;
	}
}

// (request, response or null, bSucceeded): bSucceeded is true when a response arrived.
DECLARE_DELEGATE_ThreeParams(FHttpRequestCompleteDelegate, FHttpRequestPtr /*Request*/, FHttpResponsePtr /*Response*/, bool /*bSucceeded*/);
// (request, bytes sent so far, bytes received so far)
DECLARE_DELEGATE_ThreeParams(FHttpRequestProgressDelegate, FHttpRequestPtr /*Request*/, int32 /*BytesSent*/, int32 /*BytesReceived*/);

// Reads a received response off the game thread, before the completion runs; its result is the
// response's GetReadResult(). A plain function, so that it can hold nothing of its caller: it may
// touch only the response it is given, and the context given with it (the response's
// GetReadContext()).
typedef FHttpResponseReadResultPtr (*FHttpResponseReader)(const IHttpResponse& Response);

// Completion and progress run on the game thread from the engine loop's tick, never from
// inside ProcessRequest or CancelRequest, and never on another thread.
class HTTP_API IHttpRequest : public IHttpBase, public TSharedFromThis<IHttpRequest>
{
public:
	// "GET" unless set.
	virtual FString GetVerb() const = 0;
	// GET, POST, PUT, DELETE, PATCH or HEAD; any verb may carry a body (a DELETE too).
	virtual void SetVerb(const FString& Verb) = 0;
	virtual void SetURL(const FString& URL) = 0;
	virtual void SetContent(const TArray<uint8>& ContentPayload) = 0;
	// Sent as UTF-8.
	virtual void SetContentAsString(const FString& ContentString) = 0;
	// Replaces the header's value.
	virtual void SetHeader(const FString& HeaderName, const FString& HeaderValue) = 0;
	// Adds ", Value" to a header that is set, else sets it.
	virtual void AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue) = 0;

	// Whole-transfer and connection timeouts in seconds for this request; 0 means no limit.
	// Unset, the module's defaults apply.
	virtual void SetTimeout(float InTimeoutSecs) = 0;
	virtual void SetConnectionTimeout(float InTimeoutSecs) = 0;
	virtual void ClearTimeout() = 0;
	virtual TOptional<float> GetTimeout() const = 0;

	// Starts the request. False, and nothing happens, when the URL is empty or the request
	// is in flight (including a cancel whose completion has not run yet). A finished request
	// may be started again.
	virtual bool ProcessRequest() = 0;
	// Ends a request that has not completed: its completion runs once, on a later tick,
	// with no response and bSucceeded false. Does nothing once the completion has run.
	virtual void CancelRequest() = 0;

	// Has the response of every later attempt whose body holds at least MinBodyBytes read by
	// Reader on a worker before its completion runs; smaller bodies are left to the completion,
	// which reads them cheaper in place. Completions keep the order in which their transfers
	// ended. Null stops it. A read result is let go on a worker when its response is let go on
	// the game thread (a big answer's parsed tree is costly to free), so it must be safe to
	// destroy on any thread, as it is made on one. Context, when given, is what Reader reads
	// besides the response; setting a reader again replaces both.
	virtual void SetResponseReader(FHttpResponseReader /*Reader*/, int32 /*MinBodyBytes*/, FHttpResponseReadContextPtr /*Context*/ = nullptr) {}
	// An urgent request has connections of its own beside the per-server limit and goes ahead
	// of the requests that wait for one, so that requests which hang cannot hold it up. For the
	// few small requests that keep a login valid or end it. Applies from the next start.
	virtual void SetUrgent(bool /*bUrgent*/) {}

	virtual FHttpRequestCompleteDelegate& OnProcessRequestComplete() = 0;
	virtual FHttpRequestProgressDelegate& OnRequestProgress() = 0;

	virtual EHttpRequestStatus::Type GetStatus() const = 0;
	// The response of the last finished attempt; null while processing or when none came.
	virtual const FHttpResponsePtr GetResponse() const = 0;
	// Called by the HTTP manager every frame while the request is in flight.
	virtual void Tick(float DeltaSeconds) = 0;
	// Seconds of ticks since the request was started.
	virtual float GetElapsedTime() const = 0;
};
