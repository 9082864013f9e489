// The one thread that owns the libcurl multi handle and runs every transfer.
#pragma once

#include "CoreMinimal.h"
#include "HAL/Runnable.h"

#include <atomic>
#include <memory>
#include <mutex>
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
	// Transfers that finished since the last call, in the order they finished.
	std::vector<std::shared_ptr<FCurlTransfer>> TakeFinished();
	void SetMaxConnectionsPerHost(int32 MaxConnections);

	uint32 Run() override;
	void Stop() override;

private:
	void ApplySettings();
	void StartPending();
	void CancelPending();
	void CollectFinished();
	bool SetUpEasy(FCurlTransfer& Transfer);
	void Release(FCurlTransfer& Transfer);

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

	// Thread only.
	std::unordered_map<CURL*, std::shared_ptr<FCurlTransfer>> Running;

	FRunnableThread* Thread = nullptr;
};
