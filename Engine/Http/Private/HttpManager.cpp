#include "HttpManager.h"

#include "CurlHttp.h"
#include "CurlTransfer.h"
#include "HttpLog.h"
#include "HttpThread.h"

FHttpManager::FHttpManager()
	: Thread(std::make_unique<FHttpThread>())
{
}

FHttpManager::~FHttpManager()
{
	// Stop the transfers first; requests still held here are dropped without completions.
	Thread.reset();
	FScopeLock Guard(&Lock);
	PendingFinishes.Empty();
	for (const TSharedRef<FCurlHttpRequest>& Request : Requests)
	{
		Request->ManagerIndex = INDEX_NONE;
	}
	Requests.Empty();
}

void FHttpManager::HoldRequest(const TSharedRef<FCurlHttpRequest>& Request)
{
	if (Request->ManagerIndex == INDEX_NONE)
	{
		Request->ManagerIndex = Requests.Num();
		Requests.Add(Request);
	}
}

void FHttpManager::StartRequest(const TSharedRef<FCurlHttpRequest>& Request, const std::shared_ptr<FCurlTransfer>& Transfer)
{
	{
		FScopeLock Guard(&Lock);
		HoldRequest(Request);
	}
	Thread->AddTransfer(Transfer);
}

void FHttpManager::FinishOnNextTick(const TSharedRef<FCurlHttpRequest>& Request, const std::shared_ptr<FCurlTransfer>& Transfer)
{
	{
		FScopeLock Guard(&Lock);
		HoldRequest(Request);
		PendingFinishes.Add(FPendingFinish{Request, Transfer});
	}
	if (Transfer)
	{
		Thread->CancelTransfer(Transfer);
	}
}

void FHttpManager::RemoveRequest(const TSharedRef<FCurlHttpRequest>& Request)
{
	FScopeLock Guard(&Lock);
	const int32 Index = Request->ManagerIndex;
	if (Index == INDEX_NONE)
	{
		return;
	}
	// The last request takes the freed place; the order of the list means nothing.
	const int32 Last = Requests.Num() - 1;
	if (Index != Last)
	{
		Requests[Index] = Requests[Last];
		Requests[Index]->ManagerIndex = Index;
	}
	Requests.Pop();
	Request->ManagerIndex = INDEX_NONE;
}

bool FHttpManager::Tick(float DeltaSeconds)
{
	std::unique_ptr<FTickLists> Nested;
	FTickLists* Lists = TickLists.get();
	if (bTicking)
	{
		Nested = std::make_unique<FTickLists>();
		Lists = Nested.get();
	}
	else if (!Lists)
	{
		TickLists = std::make_unique<FTickLists>();
		Lists = TickLists.get();
	}
	const bool bOuter = !bTicking;
	bTicking = true;

	{
		// The held requests count the frame under the lock (which keeps them held; the step
		// takes no lock of its own); only those with progress to report are kept for the
		// delegates, which run outside it.
		FScopeLock Guard(&Lock);
		for (const TSharedRef<FCurlHttpRequest>& Request : Requests)
		{
			if (Request->AdvanceTick(DeltaSeconds))
			{
				Lists->Current.Add(Request);
			}
		}
		Swap(Lists->Cancels, PendingFinishes);
	}

	for (const TSharedRef<FCurlHttpRequest>& Request : Lists->Current)
	{
		Request->ReportProgress();
	}

	// Finished transfers first: one that finished before a cancel still reports the cancel.
	Thread->TakeFinished(Lists->Finished);
	for (const std::shared_ptr<FCurlTransfer>& Transfer : Lists->Finished)
	{
		if (TSharedPtr<FCurlHttpRequest> Owner = Transfer->Owner.Pin())
		{
			Owner->Finish(Transfer, false);
		}
	}
	for (const FPendingFinish& Cancel : Lists->Cancels)
	{
		Cancel.Request->Finish(Cancel.Transfer, true);
	}

	// Nothing of this tick is kept alive by the lists.
	Lists->Current.Reset();
	Lists->Cancels.Reset();
	Lists->Finished.clear();
	if (bOuter)
	{
		bTicking = false;
	}
	return true;
}

bool FHttpManager::IsValidRequest(const IHttpRequest* Request) const
{
	FScopeLock Guard(&Lock);
	for (const TSharedRef<FCurlHttpRequest>& Entry : Requests)
	{
		if (static_cast<const IHttpRequest*>(&Entry.Get()) == Request)
		{
			return true;
		}
	}
	return false;
}

int32 FHttpManager::GetNumResponsesBeingRead()
{
	return FHttpThread::GetNumResponsesBeingRead();
}

void FHttpManager::WaitForResponsesBeingRead()
{
	FHttpThread::WaitForResponsesBeingRead();
}

int32 FHttpManager::GetNumRequests() const
{
	FScopeLock Guard(&Lock);
	return Requests.Num();
}

void FHttpManager::DumpRequests(FOutputDevice& Ar) const
{
	TArray<TSharedRef<FCurlHttpRequest>> Current;
	{
		FScopeLock Guard(&Lock);
		Current = Requests;
	}
	Ar.Logf(TEXT("%d HTTP requests in flight"), Current.Num());
	for (const TSharedRef<FCurlHttpRequest>& Request : Current)
	{
		Ar.Logf(TEXT("  %s %s status=%s elapsed=%0.2fs"), *Request->GetVerb(), *HttpLog::UrlOrigin(Request->GetURL()),
			EHttpRequestStatus::ToString(Request->GetStatus()), Request->GetElapsedTime());
	}
}

void FHttpManager::SetMaxConnectionsPerServer(int32 MaxConnections)
{
	Thread->SetMaxConnectionsPerHost(MaxConnections);
}
