// Retrying HTTP requests.
//
// An FRequest wraps a plain request and runs it once or more under its FManager:
// - An attempt is retried when it got no response at all (no connection, a dropped
//   connection, a transfer timeout, a forced failure) or when its response code is in the
//   request's retried codes. Any other response ends the request.
// - At most RetryLimitCount retries follow the first attempt (the request's override, else
//   the manager's default, else none).
// - No retry starts once RetryTimeoutRelativeSeconds have passed since the first attempt
//   began (override, else default, else no limit); a wait for a retry that is overtaken by
//   the timeout ends the request then. An attempt in flight is never cut short by it.
// - Before retry n the request waits min(BackoffBaseSeconds * 2^(n-1), BackoffMaxSeconds),
//   scaled by a random factor within +/- BackoffJitter. A Retry-After header on the last
//   response (seconds, or an HTTP date) replaces that wait, capped at BackoffMaxSeconds.
// - All waits are measured on the process clock (FPlatformTime::Seconds), so a manual
//   clock drives them in tests.
// - The completion runs once, after the last attempt, from FManager::Update on the game
//   thread: bSucceeded true with the response when a response ended the request; false with
//   the last response (or none) when the retries ran out or the timeout passed; false with
//   no response after a cancel.
// - FManager::Shutdown ends every request it holds without a completion (see there).
#pragma once

#include "CoreMinimal.h"

#include <atomic>
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"

namespace FHttpRetrySystem
{
	typedef TOptional<uint32> FRetryLimitCountSetting;
	typedef TOptional<double> FRetryTimeoutRelativeSecondsSetting;
	typedef TSet<int32> FRetryResponseCodes;

	inline constexpr double BackoffBaseSeconds = 1.0;
	inline constexpr double BackoffMaxSeconds = 30.0;
	inline constexpr double BackoffJitter = 0.25;

	class FManager;

	class HTTP_API FRequest : public IHttpRequest
	{
	public:
		FRequest(FManager& InManager, const TSharedRef<IHttpRequest>& HttpRequest,
			const FRetryLimitCountSetting& InRetryLimitCountOverride = FRetryLimitCountSetting(),
			const FRetryTimeoutRelativeSecondsSetting& InRetryTimeoutRelativeSecondsOverride = FRetryTimeoutRelativeSecondsSetting(),
			const FRetryResponseCodes& InRetryResponseCodes = FRetryResponseCodes());
		~FRequest() override;

		// Forwarded to the plain request.
		FString GetURL() const override { return HttpRequest->GetURL(); }
		FString GetHeader(const FString& HeaderName) const override { return HttpRequest->GetHeader(HeaderName); }
		TArray<FString> GetAllHeaders() const override { return HttpRequest->GetAllHeaders(); }
		FString GetContentType() const override { return HttpRequest->GetContentType(); }
		int32 GetContentLength() const override { return HttpRequest->GetContentLength(); }
		const TArray<uint8>& GetContent() const override { return HttpRequest->GetContent(); }
		FString GetVerb() const override { return HttpRequest->GetVerb(); }
		void SetVerb(const FString& Verb) override { HttpRequest->SetVerb(Verb); }
		void SetURL(const FString& URL) override { HttpRequest->SetURL(URL); }
		void SetContent(const TArray<uint8>& ContentPayload) override { HttpRequest->SetContent(ContentPayload); }
		void SetContentAsString(const FString& ContentString) override { HttpRequest->SetContentAsString(ContentString); }
		void SetHeader(const FString& HeaderName, const FString& HeaderValue) override { HttpRequest->SetHeader(HeaderName, HeaderValue); }
		void AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue) override { HttpRequest->AppendToHeader(HeaderName, AdditionalHeaderValue); }
		void SetTimeout(float InTimeoutSecs) override { HttpRequest->SetTimeout(InTimeoutSecs); }
		void SetConnectionTimeout(float InTimeoutSecs) override { HttpRequest->SetConnectionTimeout(InTimeoutSecs); }
		void ClearTimeout() override { HttpRequest->ClearTimeout(); }
		TOptional<float> GetTimeout() const override { return HttpRequest->GetTimeout(); }
		const FHttpResponsePtr GetResponse() const override { return HttpRequest->GetResponse(); }
		void Tick(float DeltaSeconds) override { HttpRequest->Tick(DeltaSeconds); }
		float GetElapsedTime() const override { return HttpRequest->GetElapsedTime(); }
		void SetResponseReader(FHttpResponseReader Reader, int32 MinBodyBytes, FHttpResponseReadContextPtr Context = nullptr) override
		{
			HttpRequest->SetResponseReader(Reader, MinBodyBytes, MoveTemp(Context));
		}
		void SetUrgent(bool bUrgent) override { HttpRequest->SetUrgent(bUrgent); }

		// The retrying request's own.
		bool ProcessRequest() override;
		void CancelRequest() override;
		FHttpRequestCompleteDelegate& OnProcessRequestComplete() override { return CompleteDelegate; }
		FHttpRequestProgressDelegate& OnRequestProgress() override { return ProgressDelegate; }
		// Processing from ProcessRequest until the completion has run (waits between attempts
		// included); then the outcome that the completion reported.
		EHttpRequestStatus::Type GetStatus() const override;

		// Attempts made since the last start, the first included.
		uint32 GetAttemptCount() const;

	protected:
		friend class FManager;

		enum class EState
		{
			Idle,       // not started, or its completion has run
			Attempting, // an attempt is in flight, or ended and waits for the next Update
			Waiting,    // between attempts
			Cancelled,  // the completion runs at the next Update
		};

		// Caller holds the manager's lock: makes the state just set what GetStatus says.
		void PublishStatus()
		{
			PublicStatus.store(State == EState::Idle ? Status : EHttpRequestStatus::Processing, std::memory_order_release);
		}

		void OnAttemptComplete(FHttpResponsePtr Response, bool bSucceeded);
		void OnAttemptProgress(int32 BytesSent, int32 BytesReceived);

		FManager& RetryManager;
		TSharedRef<IHttpRequest> HttpRequest;
		FRetryLimitCountSetting RetryLimitCountOverride;
		FRetryTimeoutRelativeSecondsSetting RetryTimeoutRelativeSecondsOverride;
		FRetryResponseCodes RetryResponseCodes;

		FHttpRequestCompleteDelegate CompleteDelegate;
		FHttpRequestProgressDelegate ProgressDelegate;

		// Guarded by the manager's lock.
		EState State = EState::Idle;
		EHttpRequestStatus::Type Status = EHttpRequestStatus::NotStarted;
		// What GetStatus reports, set at the end of every locked change of the two above, so
		// that the request road's queues (which ask every queued request each frame) take no lock.
		std::atomic<EHttpRequestStatus::Type> PublicStatus{EHttpRequestStatus::NotStarted};
		bool bAttemptDone = false;
		bool bAttemptSucceeded = false;
		bool bAttemptForcedFailure = false;
		FHttpResponsePtr AttemptResponse;
		uint32 AttemptCount = 0;
		double FirstAttemptTime = 0.0;
		double NextAttemptTime = 0.0;
	};

	class HTTP_API FManager
	{
	public:
		FManager(const FRetryLimitCountSetting& InRetryLimitCountDefault, const FRetryTimeoutRelativeSecondsSetting& InRetryTimeoutRelativeSecondsDefault);
		~FManager();

		FManager(const FManager&) = delete;
		FManager& operator=(const FManager&) = delete;

		// Game thread, every frame: judges finished attempts, starts retries whose wait is
		// over and runs the completions of requests that are done. The counts, when asked
		// for: requests held at the start of the call; of those, requests waiting for a
		// retry; requests that completed failed; requests that completed succeeded. True
		// when no request is waiting for a retry.
		bool Update(uint32* FileCount = nullptr, uint32* FailingCount = nullptr, uint32* FailedCount = nullptr, uint32* CompletedCount = nullptr);

		// Game thread. Ends every request held here without its completion: completion and
		// progress are let go, an attempt in flight is cancelled (with its transfer and any read
		// of its response), a wait for a retry ends, and each reports Failed. From then on a
		// start is refused and a cancel completes nothing. The destructor does the same with
		// what is still held, so that no attempt calls back into a manager that is gone.
		void Shutdown();
		bool IsShutDown() const;

		// The fraction of attempts, 0 to 1, that fail at once as connection failures without
		// being sent (values outside are clamped).
		void SetRandomFailureRate(float Value);
		float GetRandomFailureRate() const;

		const FRetryLimitCountSetting& GetRetryLimitCountDefault() const { return RetryLimitCountDefault; }
		const FRetryTimeoutRelativeSecondsSetting& GetRetryTimeoutRelativeSecondsDefault() const { return RetryTimeoutRelativeSecondsDefault; }

	protected:
		friend class FRequest;

		bool ProcessRequest(const TSharedRef<FRequest>& Request);
		void CancelRequest(const TSharedRef<FRequest>& Request);

		// Caller holds Lock. False when the attempt could not be started.
		bool StartAttempt(FRequest& Request);
		uint32 GetRetryLimit(const FRequest& Request) const;
		bool HasTimedOut(const FRequest& Request, double Now) const;
		double GetRetryDelay(const FRequest& Request) const;

		FRetryLimitCountSetting RetryLimitCountDefault;
		FRetryTimeoutRelativeSecondsSetting RetryTimeoutRelativeSecondsDefault;
		float RandomFailureRate = 0.0f;
		// Guarded by Lock.
		bool bShutDown = false;

		mutable FCriticalSection Lock;
		TArray<TSharedRef<FRequest>> Requests;
	};
}
