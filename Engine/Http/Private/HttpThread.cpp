#include "HttpThread.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <string_view>

#include "Async/QueuedThreadPool.h"
#include "CurlHttp.h"
#include "CurlTransfer.h"
#include "HttpLog.h"

namespace
{
// Upper bound for one wait in curl_multi_poll; a wake-up call ends it earlier.
constexpr int PollTimeoutMs = 1000;
// Easy handles kept for reuse at most; past that, finished ones are freed.
constexpr size_t MaxIdleEasy = 64;
// Connections per origin beside the limit that only urgent transfers may take.
constexpr int32 UrgentConnectionsPerHost = 2;

std::atomic<int32> ResponsesBeingRead{0};

// The reads (and releases of read results) queued on the pool or running, so that a wait can
// take back those not started. Never destroyed: reads may end during static destruction.
struct FReadsInFlight
{
	std::mutex Mutex;
	std::condition_variable Changed;
	std::vector<IQueuedWork*> Works;

	void Add(IQueuedWork* Work)
	{
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Works.push_back(Work);
		}
		Changed.notify_all();
	}
	void Remove(IQueuedWork* Work)
	{
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Works.erase(std::find(Works.begin(), Works.end(), Work));
		}
		Changed.notify_all();
	}
};
FReadsInFlight& ReadsInFlight()
{
	static FReadsInFlight* const Reads = new FReadsInFlight();
	return *Reads;
}

// Reads one finished transfer's response on a pool worker. It holds nothing of the thread: the
// game side looks at the transfer again on each frame while the read lasts.
class FResponseReadWork final : public IQueuedWork
{
public:
	explicit FResponseReadWork(std::shared_ptr<FCurlTransfer> InTransfer)
		: Transfer(std::move(InTransfer))
	{
		// Registered before counted: whoever sees the count can find the read to wait for.
		ReadsInFlight().Add(this);
		ResponsesBeingRead.fetch_add(1, std::memory_order_release);
	}

	void DoThreadedWork() override
	{
		// A transfer cancelled while its read waited for a worker: nobody takes the result, and
		// the reader's owner may be shutting down.
		if (!Transfer->bCancelled.load(std::memory_order_acquire))
		{
			FCurlHttpResponse& Response = static_cast<FCurlHttpResponse&>(*Transfer->ReadResponse);
			Response.SetReadResult(Transfer->Reader(Response));
		}
		Done();
	}
	// The pool gave the work up: the completion reads the response itself.
	void Abandon() override { Done(); }

private:
	void Done()
	{
		Transfer->bReadPending.store(false, std::memory_order_release);
		ResponsesBeingRead.fetch_sub(1, std::memory_order_release);
		ReadsInFlight().Remove(this);
		delete this;
	}

	std::shared_ptr<FCurlTransfer> Transfer;
};

// Lets a read result go on a pool worker: a big answer's parsed tree costs the game thread
// milliseconds to free. Given up by the pool, it goes where it is given up.
class FReadResultReleaseWork final : public IQueuedWork
{
public:
	explicit FReadResultReleaseWork(FHttpResponseReadResultPtr&& InResult)
		: Result(MoveTemp(InResult))
	{
		ReadsInFlight().Add(this);
	}

	void DoThreadedWork() override { Done(); }
	void Abandon() override { Done(); }

private:
	void Done()
	{
		Result.Reset();
		ReadsInFlight().Remove(this);
		delete this;
	}

	FHttpResponseReadResultPtr Result;
};

// Hands a work of ReadsInFlight to the pool. It was counted before it reached the pool: a wait
// that looked in between found nothing to take back and sleeps. Taking the lock orders the
// wake-up after its look.
void QueueTracked(IQueuedWork* Work)
{
	GThreadPool->AddQueuedWork(Work);
	FReadsInFlight& Reads = ReadsInFlight();
	{
		std::lock_guard<std::mutex> Guard(Reads.Mutex);
	}
	Reads.Changed.notify_all();
}

std::string_view Trim(std::string_view Text)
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
	for (const std::shared_ptr<FCurlTransfer>& Transfer : Running)
	{
		curl_multi_remove_handle(Multi, Transfer->Easy);
		Release(*Transfer);
		Transfer->RunningIndex = -1;
	}
	Running.clear();
	for (CURL* Easy : IdleEasy)
	{
		curl_easy_cleanup(Easy);
	}
	IdleEasy.clear();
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

void FHttpThread::TakeFinished(std::vector<std::shared_ptr<FCurlTransfer>>& Out)
{
	Out.clear();
	if (!bHasFinished.load(std::memory_order_acquire))
	{
		return;
	}
	std::lock_guard<std::mutex> Guard(Mutex);
	// Transfers go back in the order they ended: one whose response is still being read holds
	// back those behind it.
	size_t Ready = 0;
	while (Ready < Finished.size() && !Finished[Ready]->bReadPending.load(std::memory_order_acquire))
	{
		++Ready;
	}
	if (Ready == Finished.size())
	{
		Out.swap(Finished);
		bHasFinished.store(false, std::memory_order_relaxed);
		return;
	}
	// The flag stays up while the rest waits, so each frame looks again.
	Out.assign(std::make_move_iterator(Finished.begin()), std::make_move_iterator(Finished.begin() + static_cast<std::ptrdiff_t>(Ready)));
	Finished.erase(Finished.begin(), Finished.begin() + static_cast<std::ptrdiff_t>(Ready));
}

int32 FHttpThread::GetNumResponsesBeingRead()
{
	return ResponsesBeingRead.load(std::memory_order_acquire);
}

void FHttpThread::ReleaseReadResult(FHttpResponseReadResultPtr&& Result)
{
	if (Result.IsValid() && IsInGameThread())
	{
		QueueTracked(new FReadResultReleaseWork(MoveTemp(Result)));
	}
	Result.Reset();
}

void FHttpThread::WaitForResponsesBeingRead()
{
	FReadsInFlight& Reads = ReadsInFlight();
	std::vector<IQueuedWork*> Retracted;
	std::unique_lock<std::mutex> Guard(Reads.Mutex);
	for (;;)
	{
		// Reads not started are taken back (their completions read in place); the pool never
		// calls into a work while it holds its own lock, so this order cannot deadlock.
		for (IQueuedWork* Work : Reads.Works)
		{
			if (GThreadPool->RetractQueuedWork(Work))
			{
				Retracted.push_back(Work);
			}
		}
		if (!Retracted.empty())
		{
			Guard.unlock();
			for (IQueuedWork* Work : Retracted)
			{
				Work->Abandon();
			}
			Retracted.clear();
			Guard.lock();
			continue;
		}
		if (Reads.Works.empty())
		{
			return;
		}
		// Running reads end by themselves; one queued meanwhile is taken back on the next pass.
		Reads.Changed.wait(Guard);
	}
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
		const std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::now();
		ExpireWaiting(Now);
		HandBackFinished();

		if (bStopping)
		{
			break;
		}
		curl_multi_poll(Multi, nullptr, 0, GetPollTimeoutMs(Now), nullptr);
	}
	return 0;
}

void FHttpThread::ApplySettings()
{
	const int32 Wanted = MaxConnectionsPerHost;
	if (Wanted != AppliedMaxConnectionsPerHost)
	{
		curl_multi_setopt(Multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(Wanted > 0 ? Wanted + UrgentConnectionsPerHost : 0));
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
	// One per connection: a transfer that libcurl itself holds back for a connection never
	// times out there, so every wait for a connection happens in this thread's queue.
	return AppliedMaxConnectionsPerHost > 0 ? AppliedMaxConnectionsPerHost : 0;
}

bool FHttpThread::HasRoom(const FOrigin& Origin, bool bUrgent) const
{
	const int32 Window = GetOriginWindow();
	if (Window <= 0)
	{
		return true;
	}
	// Urgent transfers may also take the free places of the others; the others never take the
	// urgent ones'.
	const int32 Total = Origin.InMulti + Origin.UrgentInMulti;
	return Total < Window + UrgentConnectionsPerHost && (bUrgent || Origin.InMulti < Window);
}

void FHttpThread::ExpireWaiting(std::chrono::steady_clock::time_point Now)
{
	if (Now < NextWaitDeadline)
	{
		return;
	}
	NextWaitDeadline = std::chrono::steady_clock::time_point::max();
	for (auto It = Origins.begin(); It != Origins.end();)
	{
		ExpireWaiting(It->second.UrgentWaiting, Now);
		ExpireWaiting(It->second.Waiting, Now);
		if (It->second.IsIdle())
		{
			It = Origins.erase(It);
		}
		else
		{
			++It;
		}
	}
}

void FHttpThread::ExpireWaiting(std::deque<std::shared_ptr<FCurlTransfer>>& Waiting, std::chrono::steady_clock::time_point Now)
{
	auto Kept = Waiting.begin();
	for (auto Each = Waiting.begin(); Each != Waiting.end(); ++Each)
	{
		FCurlTransfer& Transfer = **Each;
		if (Transfer.bCancelled)
		{
			continue;
		}
		if (Transfer.TotalTimeoutMs > 0)
		{
			if (Transfer.WaitDeadline <= Now)
			{
				Transfer.Result = CURLE_OPERATION_TIMEDOUT;
				Transfer.Error = "timed out while waiting for a connection";
				PushFinished(std::move(*Each));
				continue;
			}
			NextWaitDeadline = std::min(NextWaitDeadline, Transfer.WaitDeadline);
		}
		if (Kept != Each)
		{
			*Kept = std::move(*Each);
		}
		++Kept;
	}
	Waiting.erase(Kept, Waiting.end());
}

int FHttpThread::GetPollTimeoutMs(std::chrono::steady_clock::time_point Now) const
{
	if (NextWaitDeadline == std::chrono::steady_clock::time_point::max())
	{
		return PollTimeoutMs;
	}
	if (NextWaitDeadline <= Now)
	{
		return 0;
	}
	// Rounded up: a wake-up just before the deadline would only sleep again.
	const auto Left = std::chrono::ceil<std::chrono::milliseconds>(NextWaitDeadline - Now);
	return static_cast<int>(std::min<std::chrono::milliseconds::rep>(Left.count(), PollTimeoutMs));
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
			PushFinished(Transfer);
			return;
		}
	}
	if (!SetUpEasy(*Transfer) || curl_easy_setopt(Transfer->Easy, CURLOPT_TIMEOUT_MS, TotalTimeoutMs) != CURLE_OK ||
		curl_multi_add_handle(Multi, Transfer->Easy) != CURLM_OK)
	{
		Transfer->Result = CURLE_FAILED_INIT;
		Transfer->Error = "could not set up the transfer";
		Release(*Transfer);
		PushFinished(Transfer);
		return;
	}
	AddRunning(Transfer);
	++(Transfer->bUrgent ? Origin.UrgentInMulti : Origin.InMulti);
}

void FHttpThread::PushFinished(std::shared_ptr<FCurlTransfer> Transfer)
{
	FinishedNow.push_back(std::move(Transfer));
}

void FHttpThread::HandBackFinished()
{
	if (FinishedNow.empty())
	{
		return;
	}
	std::lock_guard<std::mutex> Guard(Mutex);
	if (Finished.empty())
	{
		Finished.swap(FinishedNow);
	}
	else
	{
		for (std::shared_ptr<FCurlTransfer>& Transfer : FinishedNow)
		{
			Finished.push_back(std::move(Transfer));
		}
		FinishedNow.clear();
	}
	bHasFinished.store(true, std::memory_order_release);
}

void FHttpThread::AddRunning(const std::shared_ptr<FCurlTransfer>& Transfer)
{
	Transfer->RunningIndex = static_cast<int32>(Running.size());
	Running.push_back(Transfer);
}

std::shared_ptr<FCurlTransfer> FHttpThread::TakeRunning(CURL* Easy)
{
	FCurlTransfer* Owner = nullptr;
	if (curl_easy_getinfo(Easy, CURLINFO_PRIVATE, &Owner) != CURLE_OK || Owner == nullptr)
	{
		return nullptr;
	}
	const int32 Index = Owner->RunningIndex;
	if (Index < 0 || static_cast<size_t>(Index) >= Running.size() || Running[static_cast<size_t>(Index)].get() != Owner)
	{
		return nullptr;
	}
	// The last one takes the freed place; the order of the list means nothing.
	std::shared_ptr<FCurlTransfer> Transfer = std::move(Running[static_cast<size_t>(Index)]);
	if (static_cast<size_t>(Index) + 1 != Running.size())
	{
		Running[static_cast<size_t>(Index)] = std::move(Running.back());
		Running[static_cast<size_t>(Index)]->RunningIndex = Index;
	}
	Running.pop_back();
	Transfer->RunningIndex = -1;
	return Transfer;
}

void FHttpThread::LaunchWaiting(const std::string& OriginKey)
{
	auto It = Origins.find(OriginKey);
	if (It == Origins.end())
	{
		return;
	}
	FOrigin& Origin = It->second;
	// Urgent ones first.
	for (const bool bUrgent : {true, false})
	{
		std::deque<std::shared_ptr<FCurlTransfer>>& Waiting = bUrgent ? Origin.UrgentWaiting : Origin.Waiting;
		while (!Waiting.empty() && HasRoom(Origin, bUrgent))
		{
			std::shared_ptr<FCurlTransfer> Transfer = std::move(Waiting.front());
			Waiting.pop_front();
			if (!Transfer->bCancelled)
			{
				Launch(Transfer, Origin);
			}
		}
	}
	if (Origin.IsIdle())
	{
		Origins.erase(It);
	}
}

void FHttpThread::OnLeftMulti(const FCurlTransfer& Transfer)
{
	auto It = Origins.find(Transfer.Origin);
	if (It != Origins.end())
	{
		--(Transfer.bUrgent ? It->second.UrgentInMulti : It->second.InMulti);
		LaunchWaiting(Transfer.Origin);
	}
}

void FHttpThread::StartPending()
{
	// The lists trade buffers, so that neither allocates once warm.
	std::vector<std::shared_ptr<FCurlTransfer>>& Pending = StartScratch;
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		if (ToStart.empty())
		{
			return;
		}
		Pending.swap(ToStart);
	}
	// One reading for the whole pass: they all arrived together.
	std::chrono::steady_clock::time_point Now;
	bool bHaveNow = false;
	for (auto& Transfer : Pending)
	{
		if (Transfer->bCancelled)
		{
			continue;
		}
		FOrigin& Origin = Origins[Transfer->Origin];
		std::deque<std::shared_ptr<FCurlTransfer>>& Waiting = Transfer->bUrgent ? Origin.UrgentWaiting : Origin.Waiting;
		if (!Waiting.empty() || !HasRoom(Origin, Transfer->bUrgent))
		{
			if (!bHaveNow)
			{
				Now = std::chrono::steady_clock::now();
				bHaveNow = true;
			}
			Transfer->WaitingSince = Now;
			Transfer->bWaited = true;
			if (Transfer->TotalTimeoutMs > 0)
			{
				Transfer->WaitDeadline = Now + std::chrono::milliseconds(Transfer->TotalTimeoutMs);
				NextWaitDeadline = std::min(NextWaitDeadline, Transfer->WaitDeadline);
			}
			Waiting.push_back(std::move(Transfer));
			continue;
		}
		Launch(Transfer, Origin);
		if (Origin.IsIdle())
		{
			Origins.erase(Transfer->Origin);
		}
	}
	Pending.clear();
}

void FHttpThread::CancelPending()
{
	std::vector<std::shared_ptr<FCurlTransfer>>& Pending = CancelScratch;
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		if (ToCancel.empty())
		{
			return;
		}
		Pending.swap(ToCancel);
	}
	for (auto& Transfer : Pending)
	{
		// One still waiting has no handle; it is skipped when its turn comes.
		if (!Transfer->Easy)
		{
			continue;
		}
		CURL* Easy = Transfer->Easy;
		const bool bWasRunning = TakeRunning(Easy) != nullptr;
		if (bWasRunning)
		{
			curl_multi_remove_handle(Multi, Easy);
		}
		Release(*Transfer);
		if (bWasRunning)
		{
			OnLeftMulti(*Transfer);
		}
	}
	Pending.clear();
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
		std::shared_ptr<FCurlTransfer> Transfer = TakeRunning(Easy);
		curl_multi_remove_handle(Multi, Easy);
		if (!Transfer)
		{
			continue;
		}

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

		// The next transfer of the origin goes in before this one is handed back (it stays
		// alive in this scope).
		if (!Transfer->bCancelled)
		{
			StartRead(Transfer);
			PushFinished(Transfer);
		}
		OnLeftMulti(*Transfer);
	}
}

void FHttpThread::StartRead(const std::shared_ptr<FCurlTransfer>& Transfer)
{
	if (!Transfer->Reader || Transfer->Result != CURLE_OK || static_cast<int64_t>(Transfer->ResponseBody.Num()) < Transfer->ReaderMinBytes)
	{
		return;
	}
	Transfer->ReadResponse = MakeShared<FCurlHttpResponse>(Transfer->ReaderUrl, *Transfer);
	Transfer->bReadPending.store(true, std::memory_order_relaxed);
	QueueTracked(new FResponseReadWork(Transfer));
}

bool FHttpThread::SetUpEasy(FCurlTransfer& Transfer)
{
	CURL* Easy = nullptr;
	if (!IdleEasy.empty())
	{
		Easy = IdleEasy.back();
		IdleEasy.pop_back();
	}
	else if (!(Easy = curl_easy_init()))
	{
		return false;
	}
	Transfer.Easy = Easy;
	curl_easy_setopt(Easy, CURLOPT_PRIVATE, &Transfer);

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

	curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Transfer.GetRequestHeaders());
	return true;
}

void FHttpThread::Release(FCurlTransfer& Transfer)
{
	if (!Transfer.Easy)
	{
		return;
	}
	if (IdleEasy.size() < MaxIdleEasy)
	{
		// Every option back to its default (this transfer's pointers included); the
		// connections stay with the multi handle.
		curl_easy_reset(Transfer.Easy);
		IdleEasy.push_back(Transfer.Easy);
	}
	else
	{
		curl_easy_cleanup(Transfer.Easy);
	}
	Transfer.Easy = nullptr;
}

size_t FHttpThread::OnWrite(char* Data, size_t Size, size_t Count, void* UserData)
{
	auto& Transfer = *static_cast<FCurlTransfer*>(UserData);
	const size_t Bytes = Size * Count;
	Transfer.ResponseBody.Append(reinterpret_cast<const uint8*>(Data), static_cast<int32>(Bytes));
	return Bytes;
}

size_t FHttpThread::OnHeader(char* Data, size_t Size, size_t Count, void* UserData)
{
	auto& Transfer = *static_cast<FCurlTransfer*>(UserData);
	const size_t Bytes = Size * Count;
	const std::string_view Line(Data, Bytes);
	if (Line.rfind("HTTP/", 0) == 0)
	{
		// A new status line (after a 100 Continue, say): only the last response's headers count.
		Transfer.ResponseHeaderText.clear();
		return Bytes;
	}
	const size_t Colon = Line.find(':');
	if (Colon == std::string_view::npos)
	{
		return Bytes; // the blank line that ends the headers
	}
	if (Transfer.ResponseHeaderText.capacity() == 0)
	{
		Transfer.ResponseHeaderText.reserve(512);
	}
	// Name and value trimmed, one line each; the game side splits them at the first colon.
	Transfer.ResponseHeaderText.append(Trim(Line.substr(0, Colon)));
	Transfer.ResponseHeaderText.push_back(':');
	Transfer.ResponseHeaderText.append(Trim(Line.substr(Colon + 1)));
	Transfer.ResponseHeaderText.push_back('\n');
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
