#include "CurlHttp.h"

#include <algorithm>

#include "CurlTransfer.h"
#include "HttpLog.h"
#include "HttpManager.h"
#include "HttpModule.h"

namespace
{
long ToMilliseconds(float Seconds)
{
	return Seconds > 0.0f ? static_cast<long>(Seconds * 1000.0f) : 0L;
}

FString FindHeader(const TMap<FString, FString>& Headers, const FString& HeaderName)
{
	const FString* Value = Headers.Find(HeaderName);
	return Value ? *Value : FString();
}

TArray<FString> HeaderLines(const TMap<FString, FString>& Headers)
{
	TArray<FString> Result;
	for (const auto& Pair : Headers)
	{
		Result.Add(Pair.Key + TEXT(": ") + Pair.Value);
	}
	return Result;
}

bool IsCertificateError(CURLcode Code)
{
	return Code == CURLE_PEER_FAILED_VERIFICATION || Code == CURLE_SSL_CACERT_BADFILE || Code == CURLE_SSL_CERTPROBLEM
		|| Code == CURLE_SSL_ISSUER_ERROR;
}

bool IsConnectionError(CURLcode Code)
{
	return Code == CURLE_COULDNT_RESOLVE_HOST || Code == CURLE_COULDNT_RESOLVE_PROXY || Code == CURLE_COULDNT_CONNECT;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Response

FCurlHttpResponse::FCurlHttpResponse(const FString& InURL, const FCurlTransfer& Transfer)
	: URL(InURL)
	, ResponseCode(static_cast<int32>(Transfer.ResponseCode))
	, Content(Transfer.ResponseBody.data(), static_cast<int32>(Transfer.ResponseBody.size()))
{
	for (const auto& [Name, Value] : Transfer.ResponseHeaders)
	{
		const FString Key = FString::FromUtf8(Name);
		if (FString* Existing = Headers.Find(Key))
		{
			*Existing += TEXT(", ");
			*Existing += FString::FromUtf8(Value);
		}
		else
		{
			Headers.Add(Key, FString::FromUtf8(Value));
		}
	}
}

FString FCurlHttpResponse::GetHeader(const FString& HeaderName) const
{
	return FindHeader(Headers, HeaderName);
}

TArray<FString> FCurlHttpResponse::GetAllHeaders() const
{
	return HeaderLines(Headers);
}

FString FCurlHttpResponse::GetContentAsString() const
{
	return FString::FromUtf8(reinterpret_cast<const ANSICHAR*>(Content.GetData()), Content.Num());
}

// ---------------------------------------------------------------------------------------------
// Request

FCurlHttpRequest::FCurlHttpRequest(FHttpManager& InManager)
	: Manager(InManager)
{
}

FCurlHttpRequest::~FCurlHttpRequest() = default;

TSharedRef<FCurlHttpRequest> FCurlHttpRequest::SharedSelf()
{
	return StaticCastSharedRef<FCurlHttpRequest>(AsShared());
}

FString FCurlHttpRequest::GetURL() const
{
	return URL;
}

FString FCurlHttpRequest::GetHeader(const FString& HeaderName) const
{
	return FindHeader(Headers, HeaderName);
}

TArray<FString> FCurlHttpRequest::GetAllHeaders() const
{
	return HeaderLines(Headers);
}

int32 FCurlHttpRequest::GetContentLength() const
{
	return Payload.Num();
}

FString FCurlHttpRequest::GetVerb() const
{
	return Verb;
}

void FCurlHttpRequest::SetVerb(const FString& InVerb)
{
	Verb = InVerb.TrimStartAndEnd().ToUpper();
}

void FCurlHttpRequest::SetURL(const FString& InURL)
{
	URL = InURL;
}

void FCurlHttpRequest::SetContent(const TArray<uint8>& ContentPayload)
{
	Payload = ContentPayload;
}

void FCurlHttpRequest::SetContentAsString(const FString& ContentString)
{
	const std::string Utf8 = ContentString.ToUtf8();
	Payload = TArray<uint8>(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int32>(Utf8.size()));
}

void FCurlHttpRequest::SetHeader(const FString& HeaderName, const FString& HeaderValue)
{
	Headers.Add(HeaderName, HeaderValue);
}

void FCurlHttpRequest::AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue)
{
	FString* Existing = Headers.Find(HeaderName);
	if (Existing && !Existing->IsEmpty())
	{
		*Existing += TEXT(", ");
		*Existing += AdditionalHeaderValue;
	}
	else
	{
		Headers.Add(HeaderName, AdditionalHeaderValue);
	}
}

void FCurlHttpRequest::SetTimeout(float InTimeoutSecs)
{
	TotalTimeout = InTimeoutSecs;
}

void FCurlHttpRequest::SetConnectionTimeout(float InTimeoutSecs)
{
	ConnectionTimeout = InTimeoutSecs;
}

void FCurlHttpRequest::ClearTimeout()
{
	TotalTimeout.Reset();
	ConnectionTimeout.Reset();
}

TOptional<float> FCurlHttpRequest::GetTimeout() const
{
	return TotalTimeout;
}

bool FCurlHttpRequest::ProcessRequest()
{
	if (URL.IsEmpty())
	{
		LOG_LINE(LogHttp, Warning, TEXT("ProcessRequest refused: the request has no URL."));
		return false;
	}

	auto NewTransfer = std::make_shared<FCurlTransfer>();
	NewTransfer->Url = URL.ToUtf8();
	NewTransfer->Verb = Verb.IsEmpty() ? std::string("GET") : Verb.ToUtf8();
	for (const auto& Pair : Headers)
	{
		// "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
		NewTransfer->HeaderLines.push_back(Pair.Value.IsEmpty() ? Pair.Key.ToUtf8() + ";" : Pair.Key.ToUtf8() + ": " + Pair.Value.ToUtf8());
	}
	NewTransfer->Body.assign(reinterpret_cast<const char*>(Payload.GetData()), static_cast<size_t>(Payload.Num()));
	const FHttpModule& Module = FHttpModule::Get();
	NewTransfer->ConnectTimeoutMs = ToMilliseconds(ConnectionTimeout.IsSet() ? ConnectionTimeout.GetValue() : Module.GetHttpConnectionTimeout());
	NewTransfer->TotalTimeoutMs = ToMilliseconds(TotalTimeout.IsSet() ? TotalTimeout.GetValue() : Module.GetHttpTotalTimeout());
	if (!Module.GetHttpCaFile().IsEmpty())
	{
		NewTransfer->CaFile = Module.GetHttpCaFile().ToUtf8();
	}
	NewTransfer->Owner = SharedSelf();

	{
		FScopeLock Guard(&StateLock);
		if (Phase != EPhase::Idle)
		{
			Guard.Unlock();
			LOG_LINE(LogHttp, Warning, TEXT("ProcessRequest refused: %s %s is already in flight."), *Verb, *HttpLog::UrlOrigin(URL));
			return false;
		}
		Phase = EPhase::Running;
		bCancelled = false;
		Status = EHttpRequestStatus::Processing;
		Response.Reset();
		ElapsedTime = 0.0f;
		ReportedBytesSent = 0;
		ReportedBytesReceived = 0;
		Transfer = NewTransfer;
	}

	LOG_LINE(LogHttp, Verbose, TEXT("Started %s %s"), *Verb, *HttpLog::UrlOrigin(URL));
	Manager.StartRequest(SharedSelf(), NewTransfer);
	return true;
}

void FCurlHttpRequest::CancelRequest()
{
	std::shared_ptr<FCurlTransfer> Current;
	{
		FScopeLock Guard(&StateLock);
		if (Phase == EPhase::Finishing)
		{
			return; // already cancelled; its completion is queued
		}
		if (Phase == EPhase::Idle && Status != EHttpRequestStatus::NotStarted)
		{
			return; // finished: its completion has run
		}
		Phase = EPhase::Finishing;
		bCancelled = true;
		Current = Transfer;
	}
	LOG_LINE(LogHttp, Verbose, TEXT("Cancelled %s %s"), *Verb, *HttpLog::UrlOrigin(URL));
	Manager.FinishOnNextTick(SharedSelf(), Current);
}

EHttpRequestStatus::Type FCurlHttpRequest::GetStatus() const
{
	FScopeLock Guard(&StateLock);
	return Status;
}

const FHttpResponsePtr FCurlHttpRequest::GetResponse() const
{
	FScopeLock Guard(&StateLock);
	return Response;
}

void FCurlHttpRequest::Tick(float DeltaSeconds)
{
	// Every request in flight is ticked every frame, so this takes the lock once (as
	// ReportProgress would again).
	int64 Sent = 0;
	int64 Received = 0;
	{
		FScopeLock Guard(&StateLock);
		if (Phase != EPhase::Running)
		{
			return;
		}
		ElapsedTime += DeltaSeconds;
		if (!Transfer || bCancelled)
		{
			return;
		}
		Sent = Transfer->BytesSent;
		Received = Transfer->BytesReceived;
		if (Sent == ReportedBytesSent && Received == ReportedBytesReceived)
		{
			return;
		}
		ReportedBytesSent = Sent;
		ReportedBytesReceived = Received;
	}
	ProgressDelegate.ExecuteIfBound(SharedSelf(), static_cast<int32>(Sent), static_cast<int32>(Received));
}

float FCurlHttpRequest::GetElapsedTime() const
{
	FScopeLock Guard(&StateLock);
	return ElapsedTime;
}

void FCurlHttpRequest::ReportProgress()
{
	int64 Sent = 0;
	int64 Received = 0;
	{
		FScopeLock Guard(&StateLock);
		if (!Transfer || bCancelled)
		{
			return;
		}
		Sent = Transfer->BytesSent;
		Received = Transfer->BytesReceived;
		if (Sent == ReportedBytesSent && Received == ReportedBytesReceived)
		{
			return;
		}
		ReportedBytesSent = Sent;
		ReportedBytesReceived = Received;
	}
	ProgressDelegate.ExecuteIfBound(SharedSelf(), static_cast<int32>(Sent), static_cast<int32>(Received));
}

void FCurlHttpRequest::Finish(const std::shared_ptr<FCurlTransfer>& FromTransfer, bool bFromCancel)
{
	{
		FScopeLock Guard(&StateLock);
		if (Phase == EPhase::Idle || FromTransfer != Transfer)
		{
			return; // a stale result: the completion has run already
		}
		if (bFromCancel && !bCancelled)
		{
			return;
		}
	}

	// Progress reaches its final counts before the completion.
	ReportProgress();

	FHttpResponsePtr FinalResponse;
	bool bSucceeded = false;
	{
		FScopeLock Guard(&StateLock);
		if (bCancelled)
		{
			Status = EHttpRequestStatus::Failed;
		}
		else if (Transfer->Result == CURLE_OK)
		{
			Response = MakeShared<FCurlHttpResponse>(URL, *Transfer);
			Status = EHttpRequestStatus::Succeeded;
			bSucceeded = true;
		}
		else
		{
			Status = IsConnectionError(Transfer->Result) ? EHttpRequestStatus::Failed_ConnectionError : EHttpRequestStatus::Failed;
			LOG_LINE(LogHttp, Warning, TEXT("%s %s failed: %s%s (curl %d)"), *Verb, *HttpLog::UrlOrigin(URL),
				IsCertificateError(Transfer->Result) ? TEXT("the server's TLS certificate was refused, nothing was sent: ") : TEXT(""),
				*FString::FromUtf8(Transfer->Error), static_cast<int32>(Transfer->Result));
		}
		FinalResponse = Response;
		Phase = EPhase::Idle;
		Transfer.reset();
	}

	TSharedRef<FCurlHttpRequest> Self = SharedSelf();
	// Leave the manager first so that the completion may start this request again.
	Manager.RemoveRequest(Self);
	CompleteDelegate.ExecuteIfBound(Self, FinalResponse, bSucceeded);
}
