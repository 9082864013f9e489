#include "HttpThread.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "CurlTransfer.h"
#include "HttpLog.h"

namespace
{
// Upper bound for one wait in curl_multi_poll; a wake-up call ends it earlier.
constexpr int PollTimeoutMs = 1000;

std::string Trim(const std::string& Text)
{
	size_t Start = 0;
	size_t End = Text.size();
	while (Start < End && std::isspace(static_cast<unsigned char>(Text[Start])))
	{
		++Start;
	}
	while (End > Start && std::isspace(static_cast<unsigned char>(Text[End - 1])))
	{
		--End;
	}
	return Text.substr(Start, End - Start);
}
// Whether a "Name: Value" (or "Name;") line names the header LowerName.
bool IsHeader(const std::string& Line, const char* LowerName)
{
	const size_t Length = std::char_traits<char>::length(LowerName);
	if (Line.size() <= Length || (Line[Length] != ':' && Line[Length] != ';'))
	{
		return false;
	}
	for (size_t Index = 0; Index < Length; ++Index)
	{
		if (std::tolower(static_cast<unsigned char>(Line[Index])) != LowerName[Index])
		{
			return false;
		}
	}
	return true;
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
		C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
	}
	return Origin;
}
} // namespace

FHttpThread::FHttpThread()
{
	Multi = curl_multi_init();
	Thread = FRunnableThread::Create(this, TEXT("HttpManagerThread"));
	if (!Thread)
	{
		LOG_LINE(LogHttp, Error, TEXT("Could not start the HTTP thread; requests will not be sent."));
	}
}

FHttpThread::~FHttpThread()
{
	// Deleting the thread stops and joins it.
	delete Thread;
	Thread = nullptr;
	for (auto& [Easy, Transfer] : Running)
	{
		curl_multi_remove_handle(Multi, Easy);
		Release(*Transfer);
	}
	Running.clear();
	curl_multi_cleanup(Multi);
}

void FHttpThread::AddTransfer(std::shared_ptr<FCurlTransfer> Transfer)
{
	bool bFirst = false;
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		bFirst = ToStart.empty();
		ToStart.push_back(std::move(Transfer));
	}
	// One wake-up per batch (it is a system call): the thread takes the whole list at once, and
	// the list is only non-empty while a wake-up for it is pending.
	if (bFirst)
	{
		curl_multi_wakeup(Multi);
	}
}

void FHttpThread::CancelTransfer(std::shared_ptr<FCurlTransfer> Transfer)
{
	Transfer->bCancelled = true;
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		ToCancel.push_back(std::move(Transfer));
	}
	curl_multi_wakeup(Multi);
}

std::vector<std::shared_ptr<FCurlTransfer>> FHttpThread::TakeFinished()
{
	std::vector<std::shared_ptr<FCurlTransfer>> Result;
	if (!bHasFinished.load(std::memory_order_acquire))
	{
		return Result;
	}
	std::lock_guard<std::mutex> Guard(Mutex);
	Result.swap(Finished);
	bHasFinished.store(false, std::memory_order_relaxed);
	return Result;
}

void FHttpThread::SetMaxConnectionsPerHost(int32 MaxConnections)
{
	MaxConnectionsPerHost = MaxConnections;
	curl_multi_wakeup(Multi);
}

void FHttpThread::Stop()
{
	bStopping = true;
	curl_multi_wakeup(Multi);
}

uint32 FHttpThread::Run()
{
	while (!bStopping)
	{
		ApplySettings();
		StartPending();
		CancelPending();

		int StillRunning = 0;
		curl_multi_perform(Multi, &StillRunning);
		CollectFinished();

		if (bStopping)
		{
			break;
		}
		curl_multi_poll(Multi, nullptr, 0, PollTimeoutMs, nullptr);
	}
	return 0;
}

void FHttpThread::ApplySettings()
{
	const int32 Wanted = MaxConnectionsPerHost;
	if (Wanted != AppliedMaxConnectionsPerHost)
	{
		curl_multi_setopt(Multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(std::max(Wanted, 0)));
		AppliedMaxConnectionsPerHost = Wanted;
		// A raised limit makes room for transfers that wait.
		std::vector<std::string> Keys;
		for (const auto& [Key, Origin] : Origins)
		{
			Keys.push_back(Key);
		}
		for (const std::string& Key : Keys)
		{
			LaunchWaiting(Key);
		}
	}
}

int32 FHttpThread::GetOriginWindow() const
{
	// Two per connection: one on the wire and the next one ready behind it.
	return AppliedMaxConnectionsPerHost > 0 ? 2 * AppliedMaxConnectionsPerHost : 0;
}

void FHttpThread::Launch(const std::shared_ptr<FCurlTransfer>& Transfer, FOrigin& Origin)
{
	long TotalTimeoutMs = Transfer->TotalTimeoutMs;
	if (Transfer->bWaited && TotalTimeoutMs > 0)
	{
		const auto Waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Transfer->WaitingSince);
		TotalTimeoutMs -= static_cast<long>(Waited.count());
		if (TotalTimeoutMs <= 0)
		{
			Transfer->Result = CURLE_OPERATION_TIMEDOUT;
			Transfer->Error = "timed out while waiting for a connection";
			std::lock_guard<std::mutex> Guard(Mutex);
			Finished.push_back(Transfer);
			bHasFinished.store(true, std::memory_order_release);
			return;
		}
	}
	if (!SetUpEasy(*Transfer) || curl_easy_setopt(Transfer->Easy, CURLOPT_TIMEOUT_MS, TotalTimeoutMs) != CURLE_OK ||
		curl_multi_add_handle(Multi, Transfer->Easy) != CURLM_OK)
	{
		Transfer->Result = CURLE_FAILED_INIT;
		Transfer->Error = "could not set up the transfer";
		Release(*Transfer);
		std::lock_guard<std::mutex> Guard(Mutex);
		Finished.push_back(Transfer);
		bHasFinished.store(true, std::memory_order_release);
		return;
	}
	Running.emplace(Transfer->Easy, Transfer);
	++Origin.InMulti;
}

void FHttpThread::LaunchWaiting(const std::string& OriginKey)
{
	auto It = Origins.find(OriginKey);
	if (It == Origins.end())
	{
		return;
	}
	FOrigin& Origin = It->second;
	const int32 Window = GetOriginWindow();
	while (!Origin.Waiting.empty() && (Window <= 0 || Origin.InMulti < Window))
	{
		std::shared_ptr<FCurlTransfer> Transfer = std::move(Origin.Waiting.front());
		Origin.Waiting.pop_front();
		if (!Transfer->bCancelled)
		{
			Launch(Transfer, Origin);
		}
	}
	if (Origin.InMulti == 0 && Origin.Waiting.empty())
	{
		Origins.erase(It);
	}
}

void FHttpThread::OnLeftMulti(const std::string& OriginKey)
{
	auto It = Origins.find(OriginKey);
	if (It != Origins.end())
	{
		--It->second.InMulti;
		LaunchWaiting(OriginKey);
	}
}

void FHttpThread::StartPending()
{
	std::vector<std::shared_ptr<FCurlTransfer>> Pending;
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		Pending.swap(ToStart);
	}
	const int32 Window = GetOriginWindow();
	for (auto& Transfer : Pending)
	{
		if (Transfer->bCancelled)
		{
			continue;
		}
		Transfer->Origin = OriginOf(Transfer->Url);
		FOrigin& Origin = Origins[Transfer->Origin];
		if (Window > 0 && (Origin.InMulti >= Window || !Origin.Waiting.empty()))
		{
			Transfer->WaitingSince = std::chrono::steady_clock::now();
			Transfer->bWaited = true;
			Origin.Waiting.push_back(std::move(Transfer));
			continue;
		}
		Launch(Transfer, Origin);
		if (Origin.InMulti == 0 && Origin.Waiting.empty())
		{
			Origins.erase(Transfer->Origin);
		}
	}
}

void FHttpThread::CancelPending()
{
	std::vector<std::shared_ptr<FCurlTransfer>> Pending;
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		Pending.swap(ToCancel);
	}
	for (auto& Transfer : Pending)
	{
		// One still waiting has no handle; it is skipped when its turn comes.
		if (!Transfer->Easy)
		{
			continue;
		}
		auto It = Running.find(Transfer->Easy);
		const bool bWasRunning = It != Running.end();
		if (bWasRunning)
		{
			curl_multi_remove_handle(Multi, Transfer->Easy);
			Running.erase(It);
		}
		Release(*Transfer);
		if (bWasRunning)
		{
			OnLeftMulti(Transfer->Origin);
		}
	}
}

void FHttpThread::CollectFinished()
{
	int Left = 0;
	while (CURLMsg* Message = curl_multi_info_read(Multi, &Left))
	{
		if (Message->msg != CURLMSG_DONE)
		{
			continue;
		}
		CURL* Easy = Message->easy_handle;
		const CURLcode Code = Message->data.result;
		auto It = Running.find(Easy);
		if (It == Running.end())
		{
			curl_multi_remove_handle(Multi, Easy);
			continue;
		}
		std::shared_ptr<FCurlTransfer> Transfer = It->second;
		Running.erase(It);
		curl_multi_remove_handle(Multi, Easy);

		Transfer->Result = Code;
		curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &Transfer->ResponseCode);
		// Final counts, in case the last progress callback came before the last bytes.
		curl_off_t Uploaded = 0;
		curl_off_t Downloaded = 0;
		if (curl_easy_getinfo(Easy, CURLINFO_SIZE_UPLOAD_T, &Uploaded) == CURLE_OK)
		{
			Transfer->BytesSent = static_cast<int64_t>(Uploaded);
		}
		if (curl_easy_getinfo(Easy, CURLINFO_SIZE_DOWNLOAD_T, &Downloaded) == CURLE_OK)
		{
			Transfer->BytesReceived = static_cast<int64_t>(Downloaded);
		}
		if (Code != CURLE_OK)
		{
			Transfer->Error = Transfer->ErrorBuffer[0] ? Transfer->ErrorBuffer : curl_easy_strerror(Code);
		}
		Release(*Transfer);

		const std::string OriginKey = Transfer->Origin;
		if (!Transfer->bCancelled)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Finished.push_back(std::move(Transfer));
			bHasFinished.store(true, std::memory_order_release);
		}
		OnLeftMulti(OriginKey);
	}
}

bool FHttpThread::SetUpEasy(FCurlTransfer& Transfer)
{
	CURL* Easy = curl_easy_init();
	if (!Easy)
	{
		return false;
	}
	Transfer.Easy = Easy;

	curl_easy_setopt(Easy, CURLOPT_URL, Transfer.Url.c_str());
	curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
	curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYPEER, 1L);
	curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYHOST, 2L);
	if (!Transfer.CaFile.empty())
	{
		curl_easy_setopt(Easy, CURLOPT_CAINFO, Transfer.CaFile.c_str());
	}
	// Redirects are never followed: the caller gets the 3xx answer itself, and neither the
	// credentials nor the body travel to another host or from https down to plain http.
	curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 0L);
	curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, Transfer.ErrorBuffer);
	curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, Transfer.ConnectTimeoutMs);
	curl_easy_setopt(Easy, CURLOPT_TIMEOUT_MS, Transfer.TotalTimeoutMs);

	curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &FHttpThread::OnWrite);
	curl_easy_setopt(Easy, CURLOPT_WRITEDATA, &Transfer);
	curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &FHttpThread::OnHeader);
	curl_easy_setopt(Easy, CURLOPT_HEADERDATA, &Transfer);
	curl_easy_setopt(Easy, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(Easy, CURLOPT_XFERINFOFUNCTION, &FHttpThread::OnProgress);
	curl_easy_setopt(Easy, CURLOPT_XFERINFODATA, &Transfer);

	// Verbs: HEAD asks for no body; a body goes as POST data with the verb put over it, so
	// that PUT, PATCH and DELETE (which may carry one) send it with its length.
	const std::string& Verb = Transfer.Verb;
	const bool bVerbWantsBody = Verb == "POST" || Verb == "PUT" || Verb == "PATCH";
	if (Verb == "HEAD")
	{
		curl_easy_setopt(Easy, CURLOPT_NOBODY, 1L);
	}
	else if (!Transfer.Body.empty() || bVerbWantsBody)
	{
		curl_easy_setopt(Easy, CURLOPT_POST, 1L);
		curl_easy_setopt(Easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Transfer.Body.size()));
		curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, Transfer.Body.c_str());
		if (Verb != "POST")
		{
			curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, Verb.c_str());
		}
	}
	else if (Verb == "GET")
	{
		curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
	}
	else
	{
		curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, Verb.c_str());
	}

	// No "Expect: 100-continue" round trip for larger bodies, and no form content type that the
	// caller did not set (libcurl adds one to every body it sends as POST data).
	Transfer.Headers = curl_slist_append(Transfer.Headers, "Expect:");
	bool bHasContentType = false;
	for (const std::string& Line : Transfer.HeaderLines)
	{
		bHasContentType |= IsHeader(Line, "content-type");
		Transfer.Headers = curl_slist_append(Transfer.Headers, Line.c_str());
	}
	if (!bHasContentType)
	{
		Transfer.Headers = curl_slist_append(Transfer.Headers, "Content-Type:");
	}
	curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Transfer.Headers);
	return true;
}

void FHttpThread::Release(FCurlTransfer& Transfer)
{
	if (Transfer.Easy)
	{
		curl_easy_cleanup(Transfer.Easy);
		Transfer.Easy = nullptr;
	}
	if (Transfer.Headers)
	{
		curl_slist_free_all(Transfer.Headers);
		Transfer.Headers = nullptr;
	}
}

size_t FHttpThread::OnWrite(char* Data, size_t Size, size_t Count, void* UserData)
{
	auto& Transfer = *static_cast<FCurlTransfer*>(UserData);
	const size_t Bytes = Size * Count;
	Transfer.ResponseBody.insert(Transfer.ResponseBody.end(), reinterpret_cast<uint8*>(Data), reinterpret_cast<uint8*>(Data) + Bytes);
	return Bytes;
}

size_t FHttpThread::OnHeader(char* Data, size_t Size, size_t Count, void* UserData)
{
	auto& Transfer = *static_cast<FCurlTransfer*>(UserData);
	const size_t Bytes = Size * Count;
	const std::string Line(Data, Bytes);
	if (Line.rfind("HTTP/", 0) == 0)
	{
		// A new status line (after a 100 Continue, say): only the last response's headers count.
		Transfer.ResponseHeaders.clear();
		return Bytes;
	}
	const size_t Colon = Line.find(':');
	if (Colon == std::string::npos)
	{
		return Bytes; // the blank line that ends the headers
	}
	Transfer.ResponseHeaders.emplace_back(Trim(Line.substr(0, Colon)), Trim(Line.substr(Colon + 1)));
	return Bytes;
}

int FHttpThread::OnProgress(void* UserData, curl_off_t, curl_off_t DownloadNow, curl_off_t, curl_off_t UploadNow)
{
	auto& Transfer = *static_cast<FCurlTransfer*>(UserData);
	Transfer.BytesSent = static_cast<int64_t>(UploadNow);
	Transfer.BytesReceived = static_cast<int64_t>(DownloadNow);
	// A cancel ends the transfer at the next chance even before the thread drops it.
	return Transfer.bCancelled ? 1 : 0;
}
