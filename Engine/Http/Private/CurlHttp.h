// The request and response of the HTTP module over libcurl.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class FHttpManager;
struct FCurlTransfer;

class FCurlHttpResponse : public IHttpResponse
{
public:
	// Takes the transfer's body and headers.
	FCurlHttpResponse(const FString& InURL, FCurlTransfer& Transfer);
	// A read result goes on a worker when the response goes on the game thread.
	~FCurlHttpResponse() override;

	FString GetURL() const override { return URL; }
	FString GetHeader(const FString& HeaderName) const override;
	TArray<FString> GetAllHeaders() const override;
	FString GetContentType() const override { return GetHeader(TEXT("Content-Type")); }
	int32 GetContentLength() const override { return Content.Num(); }
	const TArray<uint8>& GetContent() const override { return Content; }
	int32 GetResponseCode() const override { return ResponseCode; }
	FString GetContentAsString() const override;
	FHttpResponseReadResultPtr GetReadResult() const override { return ReadResult; }
	FHttpResponseReadContextPtr GetReadContext() const override { return ReadContext; }
	// The reader's worker, before the transfer is handed back.
	void SetReadResult(FHttpResponseReadResultPtr InReadResult) { ReadResult = MoveTemp(InReadResult); }

private:
	const TMap<FString, FString>& GetHeaders() const;

	FString URL;
	int32 ResponseCode = 0;
	// The header lines as the HTTP thread kept them, until they are split into Headers.
	mutable std::string HeaderText;
	mutable std::once_flag HeadersSplit;
	// Keys compare without regard to case; repeated headers are joined with ", ".
	mutable TMap<FString, FString> Headers;
	TArray<uint8> Content;
	// Set by the reader's worker before the transfer is handed back; read-only afterwards.
	FHttpResponseReadResultPtr ReadResult;
	FHttpResponseReadContextPtr ReadContext;
};

class FCurlHttpRequest : public IHttpRequest
{
public:
	explicit FCurlHttpRequest(FHttpManager& InManager);
	~FCurlHttpRequest() override;

	FString GetURL() const override;
	FString GetHeader(const FString& HeaderName) const override;
	TArray<FString> GetAllHeaders() const override;
	FString GetContentType() const override { return GetHeader(TEXT("Content-Type")); }
	int32 GetContentLength() const override;
	const TArray<uint8>& GetContent() const override { return Payload; }

	FString GetVerb() const override;
	void SetVerb(const FString& InVerb) override;
	void SetURL(const FString& InURL) override;
	void SetContent(const TArray<uint8>& ContentPayload) override;
	void SetContentAsString(const FString& ContentString) override;
	void SetHeader(const FString& HeaderName, const FString& HeaderValue) override;
	void AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue) override;

	void SetTimeout(float InTimeoutSecs) override;
	void SetConnectionTimeout(float InTimeoutSecs) override;
	void ClearTimeout() override;
	TOptional<float> GetTimeout() const override;

	bool ProcessRequest() override;
	void CancelRequest() override;
	void SetResponseReader(FHttpResponseReader Reader, int32 MinBodyBytes, FHttpResponseReadContextPtr Context = nullptr) override;
	void SetUrgent(bool bInUrgent) override { bUrgent = bInUrgent; }
	FHttpRequestCompleteDelegate& OnProcessRequestComplete() override { return CompleteDelegate; }
	FHttpRequestProgressDelegate& OnRequestProgress() override { return ProgressDelegate; }

	EHttpRequestStatus::Type GetStatus() const override;
	const FHttpResponsePtr GetResponse() const override;
	void Tick(float DeltaSeconds) override;
	float GetElapsedTime() const override;

private:
	friend class FHttpManager;

	// Where the request is in its life; Status is what callers see.
	enum class EPhase
	{
		Idle,      // never started, or finished and its completion has run
		Running,   // the transfer is on the HTTP thread
		Finishing, // finished or cancelled; the completion runs on the next tick
	};

	TSharedRef<FCurlHttpRequest> SharedSelf();
	// Game thread, from the manager's tick. FromTransfer is the transfer the result belongs
	// to (null for a cancel before start); a stale one is ignored.
	void Finish(const std::shared_ptr<FCurlTransfer>& FromTransfer, bool bFromCancel);
	void ReportProgress();
	// Game thread, from the manager's tick: counts the frame's time and says whether progress
	// is waiting to be reported. Takes no lock.
	bool AdvanceTick(float DeltaSeconds);

	FHttpManager& Manager;

	FString URL;
	FString Verb;
	TMap<FString, FString> Headers;
	TArray<uint8> Payload;
	TOptional<float> TotalTimeout;
	TOptional<float> ConnectionTimeout;
	FHttpResponseReader ResponseReader = nullptr;
	int32 ResponseReaderMinBytes = 0;
	FHttpResponseReadContextPtr ResponseReadContext;
	bool bUrgent = false;

	FHttpRequestCompleteDelegate CompleteDelegate;
	FHttpRequestProgressDelegate ProgressDelegate;

	// Guards the state below; Phase, bCancelled and ElapsedTime are also read without it (they
	// are written under it, or by the game thread alone while running).
	mutable FCriticalSection StateLock;
	std::atomic<EPhase> Phase{EPhase::Idle};
	std::atomic<bool> bCancelled{false};
	EHttpRequestStatus::Type Status = EHttpRequestStatus::NotStarted;
	std::shared_ptr<FCurlTransfer> Transfer;
	FHttpResponsePtr Response;
	std::atomic<float> ElapsedTime{0.0f};
	int64 ReportedBytesSent = 0;
	int64 ReportedBytesReceived = 0;

	// Where the manager holds this request in its list, or INDEX_NONE; guarded by the
	// manager's lock. With thousands in flight, looking for the request on every start and
	// finish would cost more than the rest of the frame.
	int32 ManagerIndex = INDEX_NONE;
};
