// One transfer as the HTTP thread sees it: a snapshot of the request taken when it was
// started, and the result the thread fills in. Nothing here points into the game side's
// objects, so that either side may drop it last.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"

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
	FCurlTransfer() = default;
	FCurlTransfer(const FCurlTransfer&) = delete;
	FCurlTransfer& operator=(const FCurlTransfer&) = delete;

	// The list handed to CURLOPT_HTTPHEADER; null when there are no lines.
	curl_slist* GetRequestHeaders() { return HeaderNodes.empty() ? nullptr : HeaderNodes.data(); }

	// Set before the transfer reaches the HTTP thread; read-only afterwards.
	std::string Url;
	std::string Verb;
	// The header lines libcurl sends, built on the caller's thread ("Expect:" and the
	// content-type suppression included), so that the HTTP thread only hands them over: the
	// lines one after another, each ending in a NUL, and a list whose nodes point into them
	// (libcurl only reads the list; two blocks instead of two per line).
	std::string HeaderText;
	std::vector<curl_slist> HeaderNodes;
	std::string Body;
	long ConnectTimeoutMs = 0;
	long TotalTimeoutMs = 0;
	// Certificate authorities to check the server against; empty: the system's.
	std::string CaFile;
	// "scheme://host:port" of Url, lower-cased: the key that connection limits go by.
	std::string Origin;
	// Has connections of its own and goes ahead of the others (IHttpRequest::SetUrgent).
	bool bUrgent = false;

	// Reads the response on a worker when the body holds at least ReaderMinBytes; the response
	// is then made there, for the URL the request had.
	FHttpResponseReader Reader = nullptr;
	int64_t ReaderMinBytes = 0;
	FString ReaderUrl;
	// Given to the reader through the response (IHttpResponse::GetReadContext).
	FHttpResponseReadContextPtr ReaderContext;

	// Game side only.
	TWeakPtr<FCurlHttpRequest> Owner;

	// Written by the HTTP thread while the transfer runs, read by the game side once the
	// thread has handed the transfer back (which may then take them).
	CURLcode Result = CURLE_OK;
	long ResponseCode = 0;
	// The header lines of the last response as received ("Name: Value\r\n" each); split up
	// on the game side.
	std::string ResponseHeaderText;
	TArray<uint8> ResponseBody;
	std::string Error;
	// The response made and read on a worker (null when none was); the game side may take it
	// once ReadPending is down.
	FHttpResponsePtr ReadResponse;
	std::atomic<bool> bReadPending{false};

	// Progress, written by the HTTP thread at any time.
	std::atomic<int64_t> BytesSent{0};
	std::atomic<int64_t> BytesReceived{0};
	// Set by a cancel: the thread drops the transfer without handing it back.
	std::atomic<bool> bCancelled{false};

	// The HTTP thread's own.
	// When the thread held the transfer back for a free connection; the wait counts against
	// the total timeout.
	std::chrono::steady_clock::time_point WaitingSince;
	// WaitingSince plus the total timeout, when there is one.
	std::chrono::steady_clock::time_point WaitDeadline;
	bool bWaited = false;
	CURL* Easy = nullptr;
	// Where the thread's list of running transfers holds this one, or -1.
	int32 RunningIndex = -1;
	char ErrorBuffer[CURL_ERROR_SIZE] = {};
};
