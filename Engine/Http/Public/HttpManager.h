// Keeps the requests in flight and brings their results to the game thread.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"

#include <memory>
#include <vector>

class FCurlHttpRequest;
class FHttpThread;
struct FCurlTransfer;

class HTTP_API FHttpManager
{
public:
	FHttpManager();
	~FHttpManager();

	FHttpManager(const FHttpManager&) = delete;
	FHttpManager& operator=(const FHttpManager&) = delete;

	// Game thread, once per frame (from the core ticker): ticks the requests in flight,
	// delivers progress and runs the completions of finished and cancelled requests.
	bool Tick(float DeltaSeconds);

	// True while the request has been started or cancelled and its completion has not run.
	bool IsValidRequest(const IHttpRequest* Request) const;
	int32 GetNumRequests() const;
	// Responses that a request's response reader has queued or is reading on a worker.
	static int32 GetNumResponsesBeingRead();
	// Any thread but a pool worker: returns once no response is being read. Reads not started
	// yet are taken back (their completions read the responses in place), running ones are
	// waited for; so are read results being let go on workers. A module whose code readers run
	// calls it before it unloads.
	static void WaitForResponsesBeingRead();
	// One line per request in flight: verb, the URL's origin (never the path, which may hold
	// a token) and the status; no headers.
	void DumpRequests(FOutputDevice& Ar) const;

	void SetMaxConnectionsPerServer(int32 MaxConnections);

private:
	friend class FCurlHttpRequest;

	// Any thread. The manager holds the request until its completion has run.
	void StartRequest(const TSharedRef<FCurlHttpRequest>& Request, const std::shared_ptr<FCurlTransfer>& Transfer);
	// Any thread: queue the request's completion for the next tick; stops the transfer if any.
	void FinishOnNextTick(const TSharedRef<FCurlHttpRequest>& Request, const std::shared_ptr<FCurlTransfer>& Transfer);
	void RemoveRequest(const TSharedRef<FCurlHttpRequest>& Request);
	// Caller holds Lock. Adds the request to Requests unless it is there.
	void HoldRequest(const TSharedRef<FCurlHttpRequest>& Request);

	struct FPendingFinish
	{
		TSharedRef<FCurlHttpRequest> Request;
		std::shared_ptr<FCurlTransfer> Transfer;
	};

	// What one tick works through; kept between ticks (emptied) so that a busy frame does not
	// allocate them anew. A tick inside a completion uses lists of its own.
	struct FTickLists
	{
		// Requests with progress to report.
		TArray<TSharedRef<FCurlHttpRequest>> Current;
		TArray<FPendingFinish> Cancels;
		std::vector<std::shared_ptr<FCurlTransfer>> Finished;
	};

	mutable FCriticalSection Lock;
	TArray<TSharedRef<FCurlHttpRequest>> Requests;
	TArray<FPendingFinish> PendingFinishes;
	std::unique_ptr<FHttpThread> Thread;
	// Game thread only.
	std::unique_ptr<FTickLists> TickLists;
	bool bTicking = false;
};
