/*
 * Wraps plain HTTP requests so that a failed attempt is repeated after a delay until it succeeds,
 * runs out of retries or times out. ProcessRequest starts the first attempt and puts the request
 * on the manager's list. The plain request's completion delegate then just records the outcome,
 * and Update, which has to be called repeatedly, judges it, schedules or starts the next attempt
 * and reports the end. The manager's Lock guards the list and the requests' state, while
 * completion and progress delegates run outside it. Cancelling also goes through Update, whereas
 * Shutdown ends what is held without completions.
 */
#include "HttpRetrySystem.h"

#include <algorithm>
#include <cmath>

#include "HttpLog.h"

namespace FHttpRetrySystem
{
namespace
{
// Seconds asked for by a Retry-After value (delta seconds or an HTTP date); unset when the
// value is neither.
TOptional<double> ParseRetryAfter(const FString& Value)
{
	const FString Trimmed = Value.TrimStartAndEnd();
	if (Trimmed.IsEmpty())
	{
		return TOptional<double>();
	}
	bool bAllDigits = true;
	for (int32 Index = 0; Index < Trimmed.Len(); ++Index)
	{
		bAllDigits &= FChar::IsDigit(Trimmed[Index]);
	}
	if (bAllDigits)
	{
		// "120" gives 120.0. A sign or a decimal point is no digit, so "-5" goes on to the date
		// parser instead.
		return static_cast<double>(FCString::Atoi64(*Trimmed));
	}
	FDateTime When;
	if (FDateTime::ParseHttpDate(Trimmed, When))
	{
		// A date already past gives a negative number here; GetRetryDelay clamps it to 0.
		return (When - FDateTime::UtcNow()).GetTotalSeconds();
	}
	return TOptional<double>();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// FRequest

FRequest::FRequest(FManager& InManager, const TSharedRef<IHttpRequest>& InHttpRequest,
	const FRetryLimitCountSetting& InRetryLimitCountOverride,
	const FRetryTimeoutRelativeSecondsSetting& InRetryTimeoutRelativeSecondsOverride,
	const FRetryResponseCodes& InRetryResponseCodes)
	: RetryManager(InManager)
	, HttpRequest(InHttpRequest)
	, RetryLimitCountOverride(InRetryLimitCountOverride)
	, RetryTimeoutRelativeSecondsOverride(InRetryTimeoutRelativeSecondsOverride)
	, RetryResponseCodes(InRetryResponseCodes)
{
}

FRequest::~FRequest()
{
	// The plain request may outlive this one in other hands.
	HttpRequest->OnProcessRequestComplete().Unbind();
	HttpRequest->OnRequestProgress().Unbind();
}

bool FRequest::ProcessRequest()
{
	if (HttpRequest->GetURL().IsEmpty())
	{
		LOG_LINE(LogHttp, Warning, TEXT("ProcessRequest refused: the request has no URL."));
		return false;
	}

	// The delegates hold a weak pointer: a strong one would make a cycle, since this request owns
	// the plain request that stores them. AsShared also means the request must already be owned by
	// a shared pointer.
	TWeakPtr<FRequest> WeakThis = StaticCastSharedRef<FRequest>(AsShared());
	HttpRequest->OnProcessRequestComplete().BindLambda([WeakThis](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded) {
		if (TSharedPtr<FRequest> This = WeakThis.Pin())
		{
			This->OnAttemptComplete(Response, bSucceeded);
		}
	});
	HttpRequest->OnRequestProgress().BindLambda([WeakThis](FHttpRequestPtr, int32 BytesSent, int32 BytesReceived) {
		if (TSharedPtr<FRequest> This = WeakThis.Pin())
		{
			This->OnAttemptProgress(BytesSent, BytesReceived);
		}
	});
	return RetryManager.ProcessRequest(StaticCastSharedRef<FRequest>(AsShared()));
}

void FRequest::CancelRequest()
{
	RetryManager.CancelRequest(StaticCastSharedRef<FRequest>(AsShared()));
}

EHttpRequestStatus::Type FRequest::GetStatus() const
{
	// Takes no lock, so a change of State or Status has to be followed by PublishStatus to become
	// visible here. StartAttempt leaves that to its callers.
	return PublicStatus.load(std::memory_order_acquire);
}

uint32 FRequest::GetAttemptCount() const
{
	FScopeLock Guard(&RetryManager.Lock);
	return AttemptCount;
}

void FRequest::OnAttemptComplete(FHttpResponsePtr Response, bool bSucceeded)
{
	FScopeLock Guard(&RetryManager.Lock);
	// Only the attempt this request is waiting for counts; the completion of a cancelled
	// attempt arrives when the request has moved on.
	if (State != EState::Attempting || bAttemptDone)
	{
		return;
	}
	// Records the outcome and nothing more; the next Update decides between success, retry and
	// giving up.
	bAttemptDone = true;
	bAttemptSucceeded = bSucceeded && Response.IsValid();
	bAttemptForcedFailure = false;
	AttemptResponse = Response;
}

void FRequest::OnAttemptProgress(int32 BytesSent, int32 BytesReceived)
{
	{
		FScopeLock Guard(&RetryManager.Lock);
		// Progress of a cancelled or ended attempt is dropped. The lock is released before the
		// delegate runs, so user code is not called under it.
		if (State != EState::Attempting)
		{
			return;
		}
	}
	ProgressDelegate.ExecuteIfBound(AsShared(), BytesSent, BytesReceived);
}

// ---------------------------------------------------------------------------------------------
// FManager

FManager::FManager(const FRetryLimitCountSetting& InRetryLimitCountDefault, const FRetryTimeoutRelativeSecondsSetting& InRetryTimeoutRelativeSecondsDefault)
	: RetryLimitCountDefault(InRetryLimitCountDefault)
	, RetryTimeoutRelativeSecondsDefault(InRetryTimeoutRelativeSecondsDefault)
{
}

FManager::~FManager()
{
	Shutdown();
}

// Runs no completion delegates. A second call, such as the destructor's after an explicit one,
// finds an empty list and does nothing more.
void FManager::Shutdown()
{
	TArray<TSharedRef<FRequest>> Ended;
	TArray<TSharedRef<IHttpRequest>> AttemptsInFlight;
	{
		FScopeLock Guard(&Lock);
		// Set in the same locked step that empties the list, so ProcessRequest cannot add a
		// request that nobody would end.
		bShutDown = true;
		Ended = MoveTemp(Requests);
		Requests.Reset();
		for (const TSharedRef<FRequest>& Request : Ended)
		{
			// An attempt already done, a forced failure included, has nothing left to cancel.
			if (Request->State == FRequest::EState::Attempting && !Request->bAttemptDone)
			{
				AttemptsInFlight.Add(Request->HttpRequest);
			}
			Request->State = FRequest::EState::Idle;
			Request->Status = EHttpRequestStatus::Failed;
			Request->AttemptResponse.Reset();
			Request->PublishStatus();
		}
	}
	// Outside the lock: letting a delegate go may release what its owner captured.
	for (const TSharedRef<FRequest>& Request : Ended)
	{
		Request->HttpRequest->OnProcessRequestComplete().Unbind();
		Request->HttpRequest->OnRequestProgress().Unbind();
		Request->CompleteDelegate.Unbind();
		Request->ProgressDelegate.Unbind();
	}
	// Cancelled after the unbinding above, so that these cancels report to nobody.
	for (const TSharedRef<IHttpRequest>& Attempt : AttemptsInFlight)
	{
		Attempt->CancelRequest();
	}
}

bool FManager::IsShutDown() const
{
	FScopeLock Guard(&Lock);
	return bShutDown;
}

void FManager::SetRandomFailureRate(float Value)
{
	FScopeLock Guard(&Lock);
	RandomFailureRate = std::clamp(Value, 0.0f, 1.0f);
}

float FManager::GetRandomFailureRate() const
{
	FScopeLock Guard(&Lock);
	return RandomFailureRate;
}

uint32 FManager::GetRetryLimit(const FRequest& Request) const
{
	if (Request.RetryLimitCountOverride.IsSet())
	{
		return Request.RetryLimitCountOverride.GetValue();
	}
	// 0 means no retries: the first attempt is the last one.
	return RetryLimitCountDefault.IsSet() ? RetryLimitCountDefault.GetValue() : 0;
}

bool FManager::HasTimedOut(const FRequest& Request, double Now) const
{
	const FRetryTimeoutRelativeSecondsSetting& Timeout =
		Request.RetryTimeoutRelativeSecondsOverride.IsSet() ? Request.RetryTimeoutRelativeSecondsOverride : RetryTimeoutRelativeSecondsDefault;
	// The time counts from the first attempt, not the latest: with a timeout of 30, a request
	// first tried at 100 is out of time from 130 on, however many attempts that took.
	return Timeout.IsSet() && Now - Request.FirstAttemptTime >= Timeout.GetValue();
}

double FManager::GetRetryDelay(const FRequest& Request) const
{
	if (Request.AttemptResponse.IsValid())
	{
		// The server's wish goes before the computed backoff and gets no jitter.
		const TOptional<double> RetryAfter = ParseRetryAfter(Request.AttemptResponse->GetHeader(TEXT("Retry-After")));
		if (RetryAfter.IsSet())
		{
			return std::clamp(RetryAfter.GetValue(), 0.0, BackoffMaxSeconds);
		}
	}
	// AttemptCount attempts so far: the next one is retry number AttemptCount.
	const double Exponent = static_cast<double>(std::max<uint32>(Request.AttemptCount, 1) - 1);
	// The wait doubles with each attempt: BackoffBaseSeconds after the first, twice that after the
	// second, four times after the third, up to BackoffMaxSeconds. The exponent stops at 30 to
	// keep the power within bounds.
	const double Backoff = std::min(BackoffBaseSeconds * std::pow(2.0, std::min(Exponent, 30.0)), BackoffMaxSeconds);
	// Maps a random number from 0 to 1 onto 1 - BackoffJitter to 1 + BackoffJitter, so that
	// requests that failed together do not all retry together.
	const double Jitter = 1.0 + BackoffJitter * (2.0 * FMath::FRand() - 1.0);
	return Backoff * Jitter;
}

// Needs the manager's Lock held. False means the plain request refused to start; the attempt is
// then already marked done and failed, so Update can judge it like any other.
bool FManager::StartAttempt(FRequest& Request)
{
	// Set before the plain request starts: OnAttemptComplete ignores a completion that finds the
	// request in another state.
	Request.State = FRequest::EState::Attempting;
	Request.bAttemptDone = false;
	Request.bAttemptSucceeded = false;
	Request.bAttemptForcedFailure = false;
	Request.AttemptResponse.Reset();
	++Request.AttemptCount;

	if (RandomFailureRate > 0.0f && FMath::FRand() < RandomFailureRate)
	{
		// Judged as a connection failure at the next Update; nothing is sent.
		LOG_LINE(LogHttp, Verbose, TEXT("Forced failure of attempt %u of %s %s"), Request.AttemptCount, *Request.GetVerb(),
			*HttpLog::UrlOrigin(Request.GetURL()));
		Request.bAttemptDone = true;
		Request.bAttemptForcedFailure = true;
		return true;
	}
	if (!Request.HttpRequest->ProcessRequest())
	{
		Request.bAttemptDone = true;
		return false;
	}
	return true;
}

bool FManager::ProcessRequest(const TSharedRef<FRequest>& Request)
{
	FScopeLock Guard(&Lock);
	if (bShutDown)
	{
		LOG_LINE(LogHttp, Warning, TEXT("ProcessRequest refused: %s %s was made after its retry manager shut down."), *Request->GetVerb(),
			*HttpLog::UrlOrigin(Request->GetURL()));
		return false;
	}
	if (Request->State != FRequest::EState::Idle)
	{
		LOG_LINE(LogHttp, Warning, TEXT("ProcessRequest refused: %s %s is already in flight."), *Request->GetVerb(),
			*HttpLog::UrlOrigin(Request->GetURL()));
		return false;
	}
	// Count and clock start afresh, so a request that has completed can be run again with its full
	// allowance of retries and time.
	Request->AttemptCount = 0;
	Request->FirstAttemptTime = FPlatformTime::Seconds();
	Request->Status = EHttpRequestStatus::Processing;
	if (!StartAttempt(*Request))
	{
		// Back to the state before the call: the request was never put on the list, gets no
		// completion and may be started again.
		Request->State = FRequest::EState::Idle;
		Request->Status = EHttpRequestStatus::NotStarted;
		Request->PublishStatus();
		return false;
	}
	Request->PublishStatus();
	// An idle request is never held, so there is nothing to look for.
	Requests.Add(Request);
	return true;
}

void FManager::CancelRequest(const TSharedRef<FRequest>& Request)
{
	bool bCancelAttempt = false;
	{
		FScopeLock Guard(&Lock);
		if (bShutDown)
		{
			// Nothing is held any more, so nothing would complete it: it just ends.
			if (Request->State == FRequest::EState::Idle && Request->Status == EHttpRequestStatus::NotStarted)
			{
				Request->Status = EHttpRequestStatus::Failed;
				Request->PublishStatus();
			}
			return;
		}
		switch (Request->State)
		{
		case FRequest::EState::Cancelled:
			return;
		case FRequest::EState::Idle:
			if (Request->Status != EHttpRequestStatus::NotStarted)
			{
				return; // its completion has run
			}
			// A request never started is cancelled too: it joins the list below and the next
			// Update completes it as failed.
			break;
		case FRequest::EState::Attempting:
			bCancelAttempt = !Request->bAttemptDone;
			break;
		case FRequest::EState::Waiting:
			break;
		}
		// Set before the plain request is cancelled, so that OnAttemptComplete drops the
		// completion this causes.
		Request->State = FRequest::EState::Cancelled;
		Request->PublishStatus();
		// A request attempting or waiting is on the list already; one that was never started is
		// not.
		Requests.AddUnique(Request);
	}
	if (bCancelAttempt)
	{
		// Called after the lock is released, since cancelling may run the plain request's
		// delegates.
		Request->HttpRequest->CancelRequest();
	}
}

bool FManager::Update(uint32* FileCount, uint32* FailingCount, uint32* FailedCount, uint32* CompletedCount)
{
	struct FCompletion
	{
		TSharedRef<FRequest> Request;
		FHttpResponsePtr Response;
		bool bSucceeded;
	};
	TArray<FCompletion> Completions;
	uint32 Failing = 0;
	uint32 Failed = 0;
	uint32 Completed = 0;
	uint32 Files = 0;

	{
		FScopeLock Guard(&Lock);
		// Counted before the walk, so requests that complete in this call are included.
		Files = static_cast<uint32>(Requests.Num());
		// Read only when a request needs it: an idle frame leaves the clock alone.
		const double Now = Files > 0 ? FPlatformTime::Seconds() : 0.0;
		// Response comes by value because callers pass the request's own AttemptResponse, which is
		// reset here. The request is idle before its delegate runs, so the delegate may start it
		// again.
		auto Complete = [&](const TSharedRef<FRequest>& Request, FHttpResponsePtr Response, bool bSucceeded, EHttpRequestStatus::Type Status) {
			Request->State = FRequest::EState::Idle;
			Request->Status = Status;
			Request->PublishStatus();
			Request->AttemptResponse.Reset();
			Completions.Add(FCompletion{Request, Response, bSucceeded});
			++(bSucceeded ? Completed : Failed);
		};
		auto FailedStatus = [](const FRequest& Request) {
			// A response means the server was reached, so the failure is not one of connection,
			// even if its code asked for a retry.
			if (Request.AttemptResponse.IsValid())
			{
				return EHttpRequestStatus::Failed;
			}
			const EHttpRequestStatus::Type Inner = Request.HttpRequest->GetStatus();
			return Request.bAttemptForcedFailure || Inner == EHttpRequestStatus::Failed_ConnectionError
				? EHttpRequestStatus::Failed_ConnectionError
				: EHttpRequestStatus::Failed;
		};

		// The walk goes over the held requests themselves, not a copy: completions run after it
		// and nothing in it removes a request. Only a retry whose plain request is itself one of
		// this manager's could add one, at the end; that one waits for the next Update.
		for (int32 Index = 0, Count = Requests.Num(); Index < Count; ++Index)
		{
			const TSharedRef<FRequest>& Request = Requests[Index];
			// R names the request itself, not its place in the list. StartAttempt may add to the
			// list and move its storage, so the code after it uses R and not Request.
			FRequest& R = *Request;
			if (R.State == FRequest::EState::Cancelled)
			{
				// A cancel wins over an attempt that succeeded in the meantime: the response is
				// not passed on.
				Complete(Request, nullptr, false, EHttpRequestStatus::Failed);
				continue;
			}

			if (R.State == FRequest::EState::Attempting)
			{
				if (!R.bAttemptDone)
				{
					// The timeout is not looked at here, so it does not cut short an attempt in
					// flight.
					continue;
				}
				const bool bGotResponse = R.bAttemptSucceeded && R.AttemptResponse.IsValid();
				const int32 Code = bGotResponse ? R.AttemptResponse->GetResponseCode() : 0;
				const bool bRetryable = !bGotResponse || R.RetryResponseCodes.Contains(Code);
				if (!bRetryable)
				{
					// Success means a response whose code is not in RetryResponseCodes; a 404
					// outside that set counts as succeeded.
					Complete(Request, R.AttemptResponse, true, EHttpRequestStatus::Succeeded);
					continue;
				}
				const uint32 Limit = GetRetryLimit(R);
				// The limit counts retries, not attempts: with a limit of 2, attempts 1 and 2 may
				// be followed by another, and the third (3 > 2) is the last.
				if (R.AttemptCount > Limit || HasTimedOut(R, Now))
				{
					LOG_LINE(LogHttp, Log, TEXT("%s %s gave up after %u attempts (last code %d)"), *R.GetVerb(),
						*HttpLog::UrlOrigin(R.GetURL()), R.AttemptCount, Code);
					Complete(Request, R.AttemptResponse, false, FailedStatus(R));
					continue;
				}
				R.NextAttemptTime = Now + GetRetryDelay(R);
				R.State = FRequest::EState::Waiting;
				R.PublishStatus();
				LOG_LINE(LogHttp, Verbose, TEXT("%s %s will retry in %0.2fs (attempt %u, code %d)"), *R.GetVerb(),
					*HttpLog::UrlOrigin(R.GetURL()), R.NextAttemptTime - Now, R.AttemptCount, Code);
			}

			// Not an else: a request set to wait just above comes through here in the same pass,
			// so a delay of 0 starts the next attempt at once.
			if (R.State == FRequest::EState::Waiting)
			{
				if (HasTimedOut(R, Now))
				{
					// The response of the last attempt is still there to hand over, since it is
					// kept until StartAttempt clears it.
					Complete(Request, R.AttemptResponse, false, FailedStatus(R));
					continue;
				}
				if (Now >= R.NextAttemptTime)
				{
					// A plain request that cannot start is a failed attempt; the next Update judges it.
					StartAttempt(R);
					R.PublishStatus();
				}
				else
				{
					++Failing;
				}
			}
		}

		// Exactly the requests completed above are idle: one pass instead of a search for each.
		if (Completions.Num() > 0)
		{
			Requests.RemoveAll([](const TSharedRef<FRequest>& Request) { return Request->State == FRequest::EState::Idle; });
		}
	}

	for (const FCompletion& Completion : Completions)
	{
		// Runs without the lock and after the list is cleaned up, so a delegate may start or
		// cancel requests. The copies in Completions keep the requests alive until then.
		Completion.Request->CompleteDelegate.ExecuteIfBound(Completion.Request, Completion.Response, Completion.bSucceeded);
	}

	if (FileCount) *FileCount = Files;
	if (FailingCount) *FailingCount = Failing;
	if (FailedCount) *FailedCount = Failed;
	if (CompletedCount) *CompletedCount = Completed;
	// True when no request is left waiting for its retry time; attempts still in flight do not
	// make it false.
	return Failing == 0;
}
}
