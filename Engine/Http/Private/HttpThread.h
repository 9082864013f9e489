// The one thread that owns the libcurl multi handle and runs every transfer.
#pragma once

#include "CoreMinimal.h"
#include "HAL/Runnable.h"
#include "Interfaces/IHttpResponse.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

struct FCurlTransfer;

class FHttpThread : public FRunnable
{
public:
	FHttpThread();
	~FHttpThread() override;

	// Any thread. The transfer runs until it finishes or is cancelled.
	void AddTransfer(std::shared_ptr<FCurlTransfer> Transfer);
	// Any thread. A cancelled transfer is never handed back.
	void CancelTransfer(std::shared_ptr<FCurlTransfer> Transfer);
	// Transfers that finished since the last call, in the order they finished, swapped into
	// Out (emptied first; its buffer goes to the thread for the next ones).
	void TakeFinished(std::vector<std::shared_ptr<FCurlTransfer>>& Out);
	void SetMaxConnectionsPerHost(int32 MaxConnections);
	// Reads queued or running on workers, of every thread.
	static int32 GetNumResponsesBeingRead();
	// Takes back the reads (and read-result releases) not started yet and waits for the
	// running ones to end.
	static void WaitForResponsesBeingRead();
	// Any thread: lets the result go, on a pool worker when this is the game thread.
	static void ReleaseReadResult(FHttpResponseReadResultPtr&& Result);

	uint32 Run() override;
	void Stop() override;

private:
	// The transfers of one origin (scheme, host and port) in this thread's hands. libcurl looks
	// again at every transfer that waits for a connection each time one frees up, which makes
	// thousands of waiting transfers cost more than the transfers themselves, and it never times
	// out a transfer that waits there; so only one per connection goes into the multi handle
	// and the rest wait here, in order, each on its own total time-out.
	// Urgent transfers have connections of their own beside the limit, and a queue that goes
	// first.
	struct FOrigin
	{
		int32 InMulti = 0;
		int32 UrgentInMulti = 0;
		std::deque<std::shared_ptr<FCurlTransfer>> Waiting;
		std::deque<std::shared_ptr<FCurlTransfer>> UrgentWaiting;

		bool IsIdle() const { return InMulti == 0 && UrgentInMulti == 0 && Waiting.empty() && UrgentWaiting.empty(); }
	};

	void ApplySettings();
	void StartPending();
	// Adds the transfer to the multi handle, or hands it back failed.
	void Launch(const std::shared_ptr<FCurlTransfer>& Transfer, FOrigin& Origin);
	// Launches waiting transfers of the origin while it has room.
	void LaunchWaiting(const std::string& OriginKey);
	// The transfer left the multi handle.
	void OnLeftMulti(const FCurlTransfer& Transfer);
	// How many (not urgent) transfers of one origin the multi handle holds at most; 0 for no limit.
	int32 GetOriginWindow() const;
	// Whether the origin has a place in the multi handle for one more transfer of that kind.
	bool HasRoom(const FOrigin& Origin, bool bUrgent) const;
	// Hands back failed every waiting transfer whose total time-out has passed (and drops the
	// cancelled ones), when the earliest deadline has come.
	void ExpireWaiting(std::chrono::steady_clock::time_point Now);
	void ExpireWaiting(std::deque<std::shared_ptr<FCurlTransfer>>& Waiting, std::chrono::steady_clock::time_point Now);
	// How long the loop may sleep: up to the next waiting transfer's deadline, at most a second.
	int GetPollTimeoutMs(std::chrono::steady_clock::time_point Now) const;
	void CancelPending();
	void CollectFinished();
	// Queues a transfer to hand back to the game side; HandBackFinished passes the queue on,
	// under one lock, in the order queued.
	void PushFinished(std::shared_ptr<FCurlTransfer> Transfer);
	// Has a worker read the finished transfer's response when its request asked for that.
	void StartRead(const std::shared_ptr<FCurlTransfer>& Transfer);
	void HandBackFinished();
	bool SetUpEasy(FCurlTransfer& Transfer);
	// Gives the transfer's easy handle back to the pool (or frees it).
	void Release(FCurlTransfer& Transfer);
	void AddRunning(const std::shared_ptr<FCurlTransfer>& Transfer);
	// The running transfer that owns Easy, taken out of the list; null when none does.
	std::shared_ptr<FCurlTransfer> TakeRunning(CURL* Easy);

	static size_t OnWrite(char* Data, size_t Size, size_t Count, void* UserData);
	static size_t OnHeader(char* Data, size_t Size, size_t Count, void* UserData);
	static int OnProgress(void* UserData, curl_off_t DownloadTotal, curl_off_t DownloadNow, curl_off_t UploadTotal, curl_off_t UploadNow);

	CURLM* Multi = nullptr;
	std::atomic<bool> bStopping{false};
	std::atomic<int32> MaxConnectionsPerHost{16};
	int32 AppliedMaxConnectionsPerHost = -1;

	std::mutex Mutex;
	std::vector<std::shared_ptr<FCurlTransfer>> ToStart;
	std::vector<std::shared_ptr<FCurlTransfer>> ToCancel;
	std::vector<std::shared_ptr<FCurlTransfer>> Finished;
	// Raised with the mutex held when Finished gets a transfer: a frame with none takes no lock.
	std::atomic<bool> bHasFinished{false};

	// Thread only.
	// The transfers in the multi handle; each knows its place (RunningIndex), and its easy
	// handle points back at it (CURLOPT_PRIVATE).
	std::vector<std::shared_ptr<FCurlTransfer>> Running;
	std::unordered_map<std::string, FOrigin> Origins;
	// The earliest deadline of the waiting transfers (none: max); it may be early, never late.
	std::chrono::steady_clock::time_point NextWaitDeadline = std::chrono::steady_clock::time_point::max();
	// Easy handles of finished transfers, reset and kept for the next ones: making and freeing
	// one per request costs more than the rest of the thread's part of it.
	std::vector<CURL*> IdleEasy;
	// The taken start and cancel lists, and what one pass of the loop hands back.
	std::vector<std::shared_ptr<FCurlTransfer>> StartScratch;
	std::vector<std::shared_ptr<FCurlTransfer>> CancelScratch;
	std::vector<std::shared_ptr<FCurlTransfer>> FinishedNow;

	FRunnableThread* Thread = nullptr;
};
