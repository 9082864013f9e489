/*
 * Carries an HTTP request from the game side to the HTTP thread and turns what comes back into a
 * response. ProcessRequest copies the settings into a fresh FCurlTransfer, publishes it under
 * StateLock and gives it to the manager. Ticks then compare the transfer's byte counts with those
 * last reported, and Finish picks the final status, lets go of the transfer and runs the
 * completion delegate. A cancel takes the same way out through Finish, so a request that is
 * accepted or cancelled ends there. Delegates run with StateLock released, and a request can be
 * started again once its phase is back to Idle.
 */
#include "CurlHttp.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "CurlTransfer.h"
#include "HttpLog.h"
#include "HttpManager.h"
#include "HttpModule.h"
#include "HttpThread.h"

namespace
{
long ToMilliseconds(float Seconds)
{
	// Zero, negative and NaN input give 0, and fractions of a millisecond are cut off: 1.5 gives
	// 1500, 0.0005 gives 0.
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

// Decides between Failed_ConnectionError and plain Failed in Finish. A timeout has a curl code of
// its own that is not listed here, so it counts as Failed even when it struck while connecting.
bool IsConnectionError(CURLcode Code)
{
	return Code == CURLE_COULDNT_RESOLVE_HOST || Code == CURLE_COULDNT_RESOLVE_PROXY || Code == CURLE_COULDNT_CONNECT;
}

// "scheme://host:port" of a URL, lower-cased: the key that connection limits go by.
std::string OriginOf(const std::string& Url)
{
	const size_t Scheme = Url.find("://");
	const size_t AuthorityStart = Scheme == std::string::npos ? 0 : Scheme + 3;
	const size_t AuthorityEnd = Url.find_first_of("/?#", AuthorityStart);
	std::string Origin = Url.substr(0, AuthorityEnd);
	for (char& C : Origin)
	{
		// The cast to unsigned char is needed: tolower is undefined for the negative values that
		// bytes from 0x80 up have where char is signed.
		C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
	}
	return Origin;
}

// Appends Text as UTF-8; header names and values are nearly always ASCII, copied as they are.
void AppendUtf8(const FString& Text, std::string& Out)
{
	const std::u16string_view View = Text.GetView();
	for (const char16_t Unit : View)
	{
		// One unit outside ASCII sends the whole text through the converter. Nothing has been
		// added to Out by then, so no part of the text is written twice.
		if (Unit >= 0x80)
		{
			Out += StringConv::Utf16ToUtf8(View);
			return;
		}
	}
	const size_t Start = Out.size();
	Out.resize(Start + View.size());
	for (size_t Index = 0; Index < View.size(); ++Index)
	{
		Out[Start + Index] = static_cast<char>(View[Index]);
	}
}

bool IsContentType(const FString& Name)
{
	static constexpr char Lower[] = "content-type";
	const std::u16string_view View = Name.GetView();
	// sizeof counts the closing NUL, so 13 - 1 = 12 characters have to match.
	if (View.size() != sizeof(Lower) - 1)
	{
		return false;
	}
	for (size_t Index = 0; Index < View.size(); ++Index)
	{
		const char16_t Unit = View[Index];
		// Folds only A to Z, so the outcome does not depend on the locale.
		const char16_t Folded = Unit >= u'A' && Unit <= u'Z' ? static_cast<char16_t>(Unit - u'A' + u'a') : Unit;
		if (Folded != static_cast<char16_t>(Lower[Index]))
		{
			return false;
		}
	}
	return true;
}

// Fills the transfer's header lines from these headers.
void MakeHeaderList(const TMap<FString, FString>& Headers, FCurlTransfer& Transfer)
{
	std::string& Text = Transfer.HeaderText;
	std::vector<size_t> Starts;
	// The 2 extra places are for the built-in "Expect:" and "Content-Type:" lines.
	Starts.reserve(static_cast<size_t>(Headers.Num()) + 2);
	auto EndLine = [&Text]() { Text.push_back('\0'); };
	// No "Expect: 100-continue" round trip for larger bodies, and no form content type that the
	// caller did not set (libcurl adds one to every body it sends as POST data).
	Starts.push_back(Text.size());
	Text.append("Expect:");
	EndLine();
	bool bHasContentType = false;
	for (const auto& Pair : Headers)
	{
		bHasContentType |= IsContentType(Pair.Key);
		// Offsets are kept instead of pointers because Text may move to a new block as it grows.
		Starts.push_back(Text.size());
		AppendUtf8(Pair.Key, Text);
		if (Pair.Value.IsEmpty())
		{
			// "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
			Text.push_back(';');
		}
		else
		{
			Text.append(": ");
			AppendUtf8(Pair.Value, Text);
		}
		EndLine();
	}
	if (!bHasContentType)
	{
		Starts.push_back(Text.size());
		Text.append("Content-Type:");
		EndLine();
	}
	// The text is complete: the nodes may point into it now.
	Transfer.HeaderNodes.resize(Starts.size());
	for (size_t Index = 0; Index < Starts.size(); ++Index)
	{
		Transfer.HeaderNodes[Index].data = Text.data() + Starts[Index];
		// Nodes point at their neighbours in the vector and into HeaderText, so neither may be
		// resized or changed from here on. FCurlTransfer cannot be copied, which keeps these
		// pointers from ending up in a second object.
		Transfer.HeaderNodes[Index].next = Index + 1 < Starts.size() ? &Transfer.HeaderNodes[Index + 1] : nullptr;
	}
}

// The verbs every service uses, as shared strings: a request takes one without a copy.
const FString* FindStandardVerb(std::u16string_view Verb)
{
	// Built once, on the first call, even if several threads arrive together. List is static as
	// well, so the pointers handed out stay good after the lambda returns.
	static const FString* const Verbs = [] {
		static FString List[] = {FString(TEXT("GET")), FString(TEXT("POST")), FString(TEXT("PUT")), FString(TEXT("PATCH")),
			FString(TEXT("DELETE")), FString(TEXT("HEAD"))};
		for (FString& Entry : List)
		{
			Entry.ShareStorage();
		}
		return List;
	}();
	for (int32 Index = 0; Index < 6; ++Index)
	{
		// The match is exact: "get" is not found here, and SetVerb then upper-cases it into a
		// string of its own.
		if (Verbs[Index].GetView() == Verb)
		{
			return &Verbs[Index];
		}
	}
	return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Response

FCurlHttpResponse::FCurlHttpResponse(const FString& InURL, FCurlTransfer& Transfer)
	: URL(InURL)
	, ResponseCode(static_cast<int32>(Transfer.ResponseCode))
	, HeaderText(std::move(Transfer.ResponseHeaderText))
	, Content(MoveTemp(Transfer.ResponseBody))
	, ReadContext(Transfer.ReaderContext)
{
}

FCurlHttpResponse::~FCurlHttpResponse()
{
	FHttpThread::ReleaseReadResult(MoveTemp(ReadResult));
}

// Threads that ask at the same time wait until the first has filled the map. The reference
// returned is valid for as long as the response lives.
const TMap<FString, FString>& FCurlHttpResponse::GetHeaders() const
{
	// Most completions never look at a header: the lines are split on the first look.
	std::call_once(HeadersSplit, [this] {
		// "Name:Value" lines, each already trimmed by the HTTP thread.
		const std::string& Text = HeaderText;
		size_t LineStart = 0;
		while (LineStart < Text.size())
		{
			size_t LineEnd = Text.find('\n', LineStart);
			if (LineEnd == std::string::npos)
			{
				LineEnd = Text.size();
			}
			const size_t Colon = Text.find(':', LineStart);
			// Also false when no colon is left, since npos is the largest size_t, or when the next
			// colon belongs to a later line; such a line is dropped. For "ETag:abc\n" the colon is
			// at 4 and the end at 8, so the key takes 4 bytes and the value the 3 from offset 5.
			// Only the first colon splits, so values may hold more.
			if (Colon < LineEnd)
			{
				const FString Key = FString::FromUtf8(Text.data() + LineStart, static_cast<int32>(Colon - LineStart));
				const FString Value = FString::FromUtf8(Text.data() + Colon + 1, static_cast<int32>(LineEnd - Colon - 1));
				if (FString* Existing = Headers.Find(Key))
				{
					*Existing += TEXT(", ");
					*Existing += Value;
				}
				else
				{
					Headers.Add(Key, Value);
				}
			}
			// After a last line without a newline this lands one past the size, which ends the
			// loop too.
			LineStart = LineEnd + 1;
		}
		HeaderText.clear();
		HeaderText.shrink_to_fit();
	});
	return Headers;
}

FString FCurlHttpResponse::GetHeader(const FString& HeaderName) const
{
	return FindHeader(GetHeaders(), HeaderName);
}

TArray<FString> FCurlHttpResponse::GetAllHeaders() const
{
	return HeaderLines(GetHeaders());
}

FString FCurlHttpResponse::GetContentAsString() const
{
	// Decodes as UTF-8 whatever charset the Content-Type names, and does so anew on each call.
	return FString::FromUtf8(reinterpret_cast<const ANSICHAR*>(Content.GetData()), Content.Num());
}

// ---------------------------------------------------------------------------------------------
// Request

FCurlHttpRequest::FCurlHttpRequest(FHttpManager& InManager)
	: Manager(InManager)
	, Verb(*FindStandardVerb(u"GET"))
{
}

FCurlHttpRequest::~FCurlHttpRequest() = default;

// Works only once a shared pointer holds the request, so it cannot be used from the constructor.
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
	if (const FString* Standard = FindStandardVerb(InVerb.GetView()))
	{
		Verb = *Standard;
		return;
	}
	// " patch " ends up as "PATCH". An empty verb stays empty here and is sent as GET by
	// ProcessRequest.
	Verb = InVerb.TrimStartAndEnd().ToUpper();
}

void FCurlHttpRequest::SetURL(const FString& InURL)
{
	// Shared: the road asks for the URL (a copy) several times per request.
	URL = InURL;
	URL.ShareStorage();
}

void FCurlHttpRequest::SetContent(const TArray<uint8>& ContentPayload)
{
	Payload = ContentPayload;
}

void FCurlHttpRequest::SetContentAsString(const FString& ContentString)
{
	const std::string Utf8 = ContentString.ToUtf8();
	// The length is in UTF-8 bytes, not characters: a lone "é" gives a payload of 2. No content
	// type is set along with it.
	Payload = TArray<uint8>(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int32>(Utf8.size()));
}

void FCurlHttpRequest::SetHeader(const FString& HeaderName, const FString& HeaderValue)
{
	Headers.Add(HeaderName, HeaderValue);
}

void FCurlHttpRequest::AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue)
{
	FString* Existing = Headers.Find(HeaderName);
	// An empty value is replaced rather than extended, so the result never starts with ", ".
	// "gzip" followed by "br" gives "gzip, br".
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
	// Zero is a set value as well: it takes the place of the module's default, and only
	// ClearTimeout brings that default back.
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
	// Holds only what was set on this request; it is unset while the module's default applies.
	return TotalTimeout;
}

void FCurlHttpRequest::SetResponseReader(FHttpResponseReader Reader, int32 MinBodyBytes, FHttpResponseReadContextPtr Context)
{
	ResponseReader = Reader;
	ResponseReaderMinBytes = FMath::Max(MinBodyBytes, 0);
	// Without a reader the context is dropped, so a request does not keep alive data that nothing
	// will read.
	ResponseReadContext = Reader ? MoveTemp(Context) : nullptr;
}

// Everything is prepared before the state is touched, so a refusal leaves the status and response
// of an earlier run as they were. A refused call brings no completion of its own; the caller has
// only the return value to go by.
bool FCurlHttpRequest::ProcessRequest()
{
	if (URL.IsEmpty())
	{
		LOG_LINE(LogHttp, Warning, TEXT("ProcessRequest refused: the request has no URL."));
		return false;
	}

	auto NewTransfer = std::make_shared<FCurlTransfer>();
	NewTransfer->Url = URL.ToUtf8();
	NewTransfer->Origin = OriginOf(NewTransfer->Url);
	NewTransfer->bUrgent = bUrgent;
	NewTransfer->Verb = Verb.IsEmpty() ? std::string("GET") : Verb.ToUtf8();
	MakeHeaderList(Headers, *NewTransfer);
	const int64 HeadBytes = static_cast<int64>(NewTransfer->Url.size() + NewTransfer->HeaderText.size());
	// Counts the built-in lines and the NUL after each line: with no headers set, HeaderText is
	// already 8 + 14 = 22 bytes. The body is not part of the sum.
	if (HeadBytes > FHttpModule::MaxRequestHeadBytes)
	{
		LOG_LINE(LogHttp, Warning, TEXT("ProcessRequest refused: %s %s takes %lld bytes of URL and headers, more than the %lld bytes a request can carry."),
			Verb.IsEmpty() ? TEXT("GET") : *Verb, *HttpLog::UrlOrigin(URL), static_cast<long long>(HeadBytes),
			static_cast<long long>(FHttpModule::MaxRequestHeadBytes));
		return false;
	}
	// The transfer gets its own copy, so setting new content during the run affects the next start
	// only.
	NewTransfer->Body.assign(reinterpret_cast<const char*>(Payload.GetData()), static_cast<size_t>(Payload.Num()));
	const FHttpModule& Module = FHttpModule::Get();
	NewTransfer->ConnectTimeoutMs = ToMilliseconds(ConnectionTimeout.IsSet() ? ConnectionTimeout.GetValue() : Module.GetHttpConnectionTimeout());
	NewTransfer->TotalTimeoutMs = ToMilliseconds(TotalTimeout.IsSet() ? TotalTimeout.GetValue() : Module.GetHttpTotalTimeout());
	if (!Module.GetHttpCaFile().IsEmpty())
	{
		NewTransfer->CaFile = Module.GetHttpCaFile().ToUtf8();
	}
	if (ResponseReader)
	{
		NewTransfer->Reader = ResponseReader;
		NewTransfer->ReaderMinBytes = ResponseReaderMinBytes;
		NewTransfer->ReaderUrl = URL;
		NewTransfer->ReaderContext = ResponseReadContext;
	}
	// A weak pointer: the transfer does not keep its request alive.
	NewTransfer->Owner = SharedSelf();

	{
		FScopeLock Guard(&StateLock);
		// Checked under the same lock that sets Running, so of two threads starting the request at
		// once only one gets through. Finishing is refused too: after a cancel, a restart has to
		// wait for the completion.
		if (Phase != EPhase::Idle)
		{
			Guard.Unlock();
			LOG_LINE(LogHttp, Warning, TEXT("ProcessRequest refused: %s %s is already in flight."), *Verb, *HttpLog::UrlOrigin(URL));
			return false;
		}
		bCancelled = false;
		Status = EHttpRequestStatus::Processing;
		Response.Reset();
		ElapsedTime.store(0.0f, std::memory_order_relaxed);
		ReportedBytesSent = 0;
		ReportedBytesReceived = 0;
		Transfer = NewTransfer;
		// Last: a tick that sees the request running sees all of the above.
		Phase.store(EPhase::Running, std::memory_order_release);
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
		// Idle has two meanings, and Status tells them apart. A request that was never started
		// goes on and gets a failed completion with no transfer.
		if (Phase == EPhase::Idle && Status != EHttpRequestStatus::NotStarted)
		{
			return; // finished: its completion has run
		}
		Phase = EPhase::Finishing;
		bCancelled = true;
		Current = Transfer;
	}
	LOG_LINE(LogHttp, Verbose, TEXT("Cancelled %s %s"), *Verb, *HttpLog::UrlOrigin(URL));
	// The completion is queued, not run here, so a caller never has its own delegate run from
	// inside CancelRequest.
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
	if (AdvanceTick(DeltaSeconds))
	{
		ReportProgress();
	}
}

bool FCurlHttpRequest::AdvanceTick(float DeltaSeconds)
{
	// No lock: every request in flight is ticked every frame. Only the game thread ticks and
	// finishes a request, and a start from another thread publishes the phase last (release),
	// so a running phase seen here comes with its transfer; a cancel seen late costs one
	// needless look (ReportProgress checks again under the lock).
	if (Phase.load(std::memory_order_acquire) != EPhase::Running)
	{
		return false;
	}
	ElapsedTime.store(ElapsedTime.load(std::memory_order_relaxed) + DeltaSeconds, std::memory_order_relaxed);
	if (!Transfer || bCancelled.load(std::memory_order_acquire))
	{
		return false;
	}
	// Only a change since the last report counts, so a frame without traffic never reaches
	// ReportProgress and its lock.
	return Transfer->BytesSent != ReportedBytesSent || Transfer->BytesReceived != ReportedBytesReceived;
}

float FCurlHttpRequest::GetElapsedTime() const
{
	return ElapsedTime.load(std::memory_order_relaxed);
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
		// Noted before the delegate runs, so the same pair of counts is not reported twice. With 0
		// and 0 noted and 100 bytes sent since, the delegate gets 100 and 0.
		ReportedBytesSent = Sent;
		ReportedBytesReceived = Received;
	}
	ProgressDelegate.ExecuteIfBound(SharedSelf(), static_cast<int32>(Sent), static_cast<int32>(Received));
}

void FCurlHttpRequest::Finish(const std::shared_ptr<FCurlTransfer>& FromTransfer, bool bFromCancel)
{
	{
		FScopeLock Guard(&StateLock);
		// Once a run is over Transfer is null, and a restart puts a new one there, so a late
		// result from an earlier run matches neither and cannot end the new run.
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
		// Read again because the lock was free during ReportProgress, and its delegate may have
		// called CancelRequest. The cancel then wins over a finished result, and the entry it
		// queued is ignored later by the check at the top.
		if (bCancelled)
		{
			Status = EHttpRequestStatus::Failed;
		}
		else if (Transfer->Result == CURLE_OK)
		{
			// A response made on a worker is used as it is. Otherwise one is made here, which
			// moves the body and header text out of the transfer.
			if (Transfer->ReadResponse.IsValid())
			{
				Response = MoveTemp(Transfer->ReadResponse);
			}
			else
			{
				Response = MakeShared<FCurlHttpResponse>(URL, *Transfer);
			}
			// Success means that libcurl completed the exchange. The response code has no say, so
			// a delivered 404 arrives here too, and callers have to look at the code themselves.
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
		// A local copy, because the delegate may restart the request, which resets Response. It is
		// null after a failure or a cancel, since the start cleared the old one.
		FinalResponse = Response;
		Phase = EPhase::Idle;
		Transfer.reset();
	}

	// Holds the request until the delegate has returned, even if the manager had the last other
	// reference.
	TSharedRef<FCurlHttpRequest> Self = SharedSelf();
	// Leave the manager first so that the completion may start this request again.
	Manager.RemoveRequest(Self);
	CompleteDelegate.ExecuteIfBound(Self, FinalResponse, bSucceeded);
}
