// One transfer as the HTTP thread sees it: a snapshot of the request taken when it was
// started, and the result the thread fills in. Only plain standard types, so that nothing
// here is shared with the game side's objects.
#pragma once

#include "CoreMinimal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

class FCurlHttpRequest;

struct FCurlTransfer
{
	// Set before the transfer reaches the HTTP thread; read-only afterwards.
	std::string Url;
	std::string Verb;
	std::vector<std::string> HeaderLines; // "Name: Value"
	std::string Body;
	long ConnectTimeoutMs = 0;
	long TotalTimeoutMs = 0;
	// Certificate authorities to check the server against; empty: the system's.
	std::string CaFile;

	// Game side only.
	TWeakPtr<FCurlHttpRequest> Owner;

	// Written by the HTTP thread while the transfer runs, read by the game side once the
	// thread has handed the transfer back.
	CURLcode Result = CURLE_OK;
	long ResponseCode = 0;
	std::vector<std::pair<std::string, std::string>> ResponseHeaders;
	std::vector<uint8> ResponseBody;
	std::string Error;

	// Progress, written by the HTTP thread at any time.
	std::atomic<int64_t> BytesSent{0};
	std::atomic<int64_t> BytesReceived{0};
	// Set by a cancel: the thread drops the transfer without handing it back.
	std::atomic<bool> bCancelled{false};

	// The HTTP thread's own.
	std::string Origin;
	// When the thread held the transfer back for a free connection; the wait counts against
	// the total timeout.
	std::chrono::steady_clock::time_point WaitingSince;
	bool bWaited = false;
	CURL* Easy = nullptr;
	curl_slist* Headers = nullptr;
	char ErrorBuffer[CURL_ERROR_SIZE] = {};
};
