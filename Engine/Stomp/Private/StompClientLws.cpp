/*
 * Implements a STOMP 1.2 client over a libwebsockets WebSocket, split between a game thread side
 * and a service thread that owns the connection. The client turns calls into frames and posts them
 * as commands; the service thread writes them, parses what the broker sends and queues events,
 * which ProcessEvents takes back to the game thread to run callbacks. Both sides share one
 * FStompServiceLws, whose queues are guarded by its mutex and which may outlive the client.
 * Commands and events carry an attempt number, so that leftovers of a replaced connection are told
 * apart and dropped. ProcessEvents has to be called regularly, since callbacks and deferred
 * completions run from there.
 */
#include "StompClientLws.h"

#include "StompModule.h"

#include <libwebsockets.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Steady clock, so timeouts and heart-beat intervals do not jump when the system time is changed.
// Only differences between two values mean anything.
int64_t NowUs()
{
	return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Interval between the service thread's checks of heart-beats and of the CONNECTED deadline.
constexpr int64_t TimerPeriodUs = 250000;
// How long a failed connection waits for its close to be written before it is dropped.
constexpr int64_t FailCloseGraceUs = 2000000;

std::string ToUtf8(const FString& Text)
{
	return Text.ToUtf8();
}

FString FromUtf8(const std::string& Text)
{
	return FString::FromUtf8(std::string_view(Text));
}

// A received MESSAGE with its own copy of headers and body. HandleFrame builds it on the stack for
// one callback, so a subscriber must copy what it wants to keep beyond that call.
class FStompMessage : public IStompMessage
{
public:
	explicit FStompMessage(const FStompFrame& Frame)
		: Destination(FromUtf8(Frame.GetHeader("destination")))
		, SubscriptionId(FromUtf8(Frame.GetHeader("subscription")))
	{
		for (const auto& [Name, Value] : Frame.Headers)
		{
			FString Key = FromUtf8(Name);
			// When a header is repeated the first one counts: "foo:1" followed by "foo:2" leaves
			// foo as 1.
			if (!Header.Contains(Key))
			{
				Header.Add(MoveTemp(Key), FromUtf8(Value));
			}
		}
		// The body is kept as bytes and as a string because GetRawBody returns a reference to an
		// array, while GetBodyAsString decodes on demand.
		Body.Append(reinterpret_cast<const uint8*>(Frame.Body.data()), static_cast<int32>(Frame.Body.size()));
		BodyText = Frame.Body;
	}

	virtual FString GetDestination() const override { return Destination; }
	virtual FString GetSubscriptionId() const override { return SubscriptionId; }
	virtual const FStompMessageHeader& GetHeader() const override { return Header; }
	virtual const TArray<uint8>& GetRawBody() const override { return Body; }
	virtual FString GetBodyAsString() const override { return FromUtf8(BodyText); }

private:
	FString Destination;
	FString SubscriptionId;
	FStompMessageHeader Header;
	TArray<uint8> Body;
	std::string BodyText;
};

// A template only: the callback is null here, and RunService fills it in on its own copy. The
// second, empty entry ends the list for libwebsockets.
const lws_protocols Protocols[] = {
	{"v12.stomp", nullptr, 0, 64 * 1024, 0, nullptr, 0},
	{nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// Checks the command and headers but leaves out the body, which may hold arbitrary bytes.
bool IsUtf8Head(const FStompFrame& Frame)
{
	if (!FUtf8Validator::IsValid(Frame.Command))
	{
		return false;
	}
	for (const auto& [Name, Value] : Frame.Headers)
	{
		if (!FUtf8Validator::IsValid(Name) || !FUtf8Validator::IsValid(Value))
		{
			return false;
		}
	}
	return true;
}

// Text for an ERROR frame: its "message" header, else at most the first 512 bytes of the body,
// else a fixed sentence. The result is never empty.
std::string ErrorText(const FStompFrame& Frame)
{
	std::string Text = Frame.GetHeader("message");
	if (Text.empty())
	{
		Text = Frame.Body.substr(0, 512);
	}
	return Text.empty() ? std::string("ERROR frame from the broker") : Text;
}

// The parts of a broker URL. Port is replaced by the scheme's default, then by an explicit port if
// the URL has one.
struct FStompEndpoint
{
	std::string Host;
	int32 Port = 0;
	std::string Path;
	bool bTls = false;
};

// ws[s]://host[:port][/path]; false with Error set when the URL is none of that.
bool ParseStompUrl(const std::string& Text, FStompEndpoint& Out, std::string& Error)
{
	size_t Rest = 0;
	if (Text.rfind("ws://", 0) == 0 || Text.rfind("WS://", 0) == 0)
	{
		Rest = 5;
		Out.Port = 80;
	}
	else if (Text.rfind("wss://", 0) == 0 || Text.rfind("WSS://", 0) == 0)
	{
		Rest = 6;
		Out.Port = 443;
		Out.bTls = true;
	}
	else
	{
		Error = "Unsupported STOMP URL (ws:// or wss:// expected)";
		return false;
	}
	const size_t PathStart = Text.find_first_of("/?", Rest);
	std::string Authority = Text.substr(Rest, PathStart == std::string::npos ? std::string::npos : PathStart - Rest);
	Out.Path = PathStart == std::string::npos ? std::string("/") : Text.substr(PathStart);
	if (!Out.Path.empty() && Out.Path[0] == '?')
	{
		Out.Path = "/" + Out.Path;
	}
	if (Authority.find('@') != std::string::npos)
	{
		Error = "Credentials in a STOMP URL are not supported";
		return false;
	}
	// An IPv6 address holds colons itself, so it must stand in brackets; the port is looked for
	// only after the closing one. In both branches Authority is left empty or as ":port".
	if (!Authority.empty() && Authority[0] == '[')
	{
		const size_t Close = Authority.find(']');
		if (Close == std::string::npos)
		{
			Error = "Malformed STOMP URL";
			return false;
		}
		Out.Host = Authority.substr(1, Close - 1);
		Authority = Authority.substr(Close + 1);
		if (!Authority.empty() && Authority[0] != ':')
		{
			Error = "Malformed STOMP URL";
			return false;
		}
	}
	else
	{
		const size_t Colon = Authority.find(':');
		Out.Host = Authority.substr(0, Colon);
		Authority = Colon == std::string::npos ? std::string() : Authority.substr(Colon);
	}
	if (!Authority.empty())
	{
		const std::string PortText = Authority.substr(1);
		char* End = nullptr;
		// An empty port text leaves End null, so the test below checks for empty before it reads
		// *End. "80x" stops at the 'x' and is refused, and so is a number too large for a port.
		const long Value = PortText.empty() ? 0 : std::strtol(PortText.c_str(), &End, 10);
		if (PortText.empty() || *End != '\0' || Value <= 0 || Value > 65535)
		{
			Error = "Malformed port in STOMP URL";
			return false;
		}
		Out.Port = static_cast<int32>(Value);
	}
	// Blanks and line breaks are refused because host and path go into the HTTP upgrade request,
	// and the host also into the CONNECT frame's headers.
	if (Out.Host.empty() || Out.Host.find_first_of(" \t\r\n") != std::string::npos || Out.Path.find_first_of(" \t\r\n") != std::string::npos)
	{
		Error = "Malformed STOMP URL";
		return false;
	}
	return true;
}
} // namespace

// A malformed URL is only remembered here. Connect reports it as a connection error and starts no
// thread, so the partly filled endpoint is not used to connect.
FStompClientLws::FStompClientLws(const FString& InUrl)
	: Url(InUrl)
{
	FStompEndpoint Endpoint;
	bUrlValid = ParseStompUrl(ToUtf8(Url), Endpoint, UrlError);
	Service = std::make_shared<FStompServiceLws>(std::move(Endpoint.Host), Endpoint.Port, std::move(Endpoint.Path), Endpoint.bTls);
}

namespace
{
// The threads of released clients that have not been joined yet (see the header). Never
// destroyed: a thread still kept at exit must not be destroyed joinable.
struct FReleasedThreads
{
	// Holds the service next to its thread so that JoinEndedThreads can ask whether the thread has
	// finished.
	struct FEntry
	{
		std::thread Thread;
		std::shared_ptr<FStompServiceLws> Service;
	};
	std::mutex Mutex;
	std::vector<FEntry> Entries;
	bool bKeeping = false;
	// Entries.size(), read without the lock by the tick.
	std::atomic<size_t> Count{0};
};

FReleasedThreads& ReleasedThreads()
{
	static FReleasedThreads* const Threads = new FReleasedThreads;
	return *Threads;
}

// Blocks until each thread has exited. Callers move the entries out of the shared list first, so
// no lock is held during the wait.
void JoinEntries(std::vector<FReleasedThreads::FEntry>& Entries)
{
	for (FReleasedThreads::FEntry& Entry : Entries)
	{
		Entry.Thread.join();
	}
	Entries.clear();
}
} // namespace

// With keeping on, the thread is handed to the released list and the destructor returns at once;
// otherwise it waits for the thread, however long a name lookup takes. The thread has its own
// reference to the service, so the client's members may go before it ends.
FStompClientLws::~FStompClientLws()
{
	if (!Thread.joinable())
	{
		return;
	}
	// The thread may be inside a blocking name lookup: it stops when that returns, on its own.
	Service->RequestStop();
	FReleasedThreads& Released = ReleasedThreads();
	{
		std::lock_guard<std::mutex> Lock(Released.Mutex);
		if (Released.bKeeping)
		{
			Released.Entries.push_back(FReleasedThreads::FEntry{std::move(Thread), Service});
			Released.Count.store(Released.Entries.size());
			return;
		}
	}
	Thread.join();
}

// Turning keeping off also joins what was kept so far and can therefore block. The flag and the
// list change under one lock, so a client released at the same moment either lands in Leftover or
// joins its own thread.
void FStompClientLws::KeepReleasedThreads(bool bKeep)
{
	FReleasedThreads& Released = ReleasedThreads();
	std::vector<FReleasedThreads::FEntry> Leftover;
	{
		std::lock_guard<std::mutex> Lock(Released.Mutex);
		Released.bKeeping = bKeep;
		if (!bKeep)
		{
			Leftover.swap(Released.Entries);
			Released.Count.store(0);
		}
	}
	JoinEntries(Leftover);
}

// Cheap enough for every tick: without released threads it is one atomic read. A count that is
// read slightly late only delays the join to a later call.
void FStompClientLws::JoinEndedThreads()
{
	FReleasedThreads& Released = ReleasedThreads();
	if (Released.Count.load(std::memory_order_relaxed) == 0)
	{
		return;
	}
	std::vector<FReleasedThreads::FEntry> Ended;
	{
		std::lock_guard<std::mutex> Lock(Released.Mutex);
		for (size_t Index = 0; Index < Released.Entries.size();)
		{
			if (Released.Entries[Index].Service->HasFinished())
			{
				Ended.push_back(std::move(Released.Entries[Index]));
				// Erasing moves the next entry to this index, so the index advances only when an
				// entry stays.
				Released.Entries.erase(Released.Entries.begin() + static_cast<std::ptrdiff_t>(Index));
			}
			else
			{
				++Index;
			}
		}
		Released.Count.store(Released.Entries.size());
	}
	// Each has left its work: the join only waits for the thread's exit.
	JoinEntries(Ended);
}

size_t FStompClientLws::GetReleasedThreadCount()
{
	return ReleasedThreads().Count.load();
}
// ---------------------------------------------------------------------------------------------
// Game thread

void FStompClientLws::StartThread()
{
	if (!Thread.joinable())
	{
		// The thread holds the state it works on: it may outlive the client.
		Thread = std::thread([Shared = Service]() { Shared->Run(); });
	}
}

void FStompClientLws::PostCommand(FStompCommandLws&& Command)
{
	Service->PostCommand(std::move(Command));
}

// Starts a new attempt, first ending a running one. That old session raises no closed event: its
// subscriptions are dropped and its open receipts fail with "Disconnected". The outcome of the new
// attempt arrives later through ProcessEvents.
void FStompClientLws::Connect(const FStompHeader& Header)
{
	if (State != EState::Idle)
	{
		PostCommand(FStompCommandLws{FStompCommandLws::EKind::Close, Attempt, std::string()});
		State = EState::Idle;
		EndSession(TEXT("Disconnected"));
	}
	// Raised after the Close above, which must carry the old number. From here on, events of the
	// earlier attempt no longer match and are skipped.
	++Attempt;
	State = EState::Connecting;

	FStompFrame Frame;
	Frame.Command = "CONNECT";
	Frame.AddHeader("accept-version", "1.2");
	std::string HostHeader = Service->GetHost();
	bool bValid = true;
	std::vector<std::pair<std::string, std::string>> Extra;
	for (const auto& Pair : Header)
	{
		std::string Name = ToUtf8(Pair.Key.ToString());
		std::string Value = ToUtf8(Pair.Value);
		// CONNECT headers are sent unescaped, so a colon in a name or a line break in either part
		// would change how the frame is read.
		if (Name.empty() || Name.find(':') != std::string::npos || !StompFrame::IsValidUnescapedValue(Name) || !StompFrame::IsValidUnescapedValue(Value))
		{
			bValid = false;
			break;
		}
		// The caller may replace the host, which defaults to the one in the URL. The version and
		// heart-beat are fixed by this client, so a caller's values for them are dropped.
		if (Name == "host")
		{
			HostHeader = Value;
		}
		else if (Name != "accept-version" && Name != "heart-beat")
		{
			Extra.emplace_back(std::move(Name), std::move(Value));
		}
	}
	Frame.AddHeader("host", HostHeader);
	Frame.AddHeader("heart-beat", std::to_string(OfferedHeartbeatMs) + "," + std::to_string(OfferedHeartbeatMs));
	for (auto& Pair : Extra)
	{
		Frame.AddHeader(std::move(Pair.first), std::move(Pair.second));
	}

	std::string Failure;
	if (!bUrlValid)
	{
		Failure = UrlError;
	}
	else if (!bValid)
	{
		Failure = "A CONNECT header holds a line break";
	}
	// The failure goes through the event queue, so the error callback runs from ProcessEvents and
	// not inside Connect, just as with a network failure.
	if (!Failure.empty())
	{
		// Counted like every event, since ProcessEvents takes each off the backlog's count.
		Service->PushEvent(FStompEventLws{FStompEventLws::EKind::Ended, Attempt, FStompFrame(), Failure});
		return;
	}
	LOG_LINE(LogStomp, Verbose, TEXT("Connecting to %s"), *Url);
	StartThread();
	PostCommand(FStompCommandLws{FStompCommandLws::EKind::Open, Attempt, StompFrame::Write(Frame)});
}

// Ends the session from this side. The state is Idle at once, so later events of the attempt are
// skipped and no closed event follows; open receipts fail at the next ProcessEvents.
void FStompClientLws::Disconnect(const FStompHeader& Header)
{
	if (State == EState::Idle)
	{
		return;
	}
	if (State == EState::Connected)
	{
		FStompFrame Frame;
		Frame.Command = "DISCONNECT";
		for (const auto& Pair : Header)
		{
			Frame.AddHeader(ToUtf8(Pair.Key.ToString()), ToUtf8(Pair.Value));
		}
		// Posted before the Close: commands are handled in order, and the Close lets queued frames
		// go out first.
		PostCommand(FStompCommandLws{FStompCommandLws::EKind::Send, Attempt, StompFrame::Write(Frame)});
	}
	LOG_LINE(LogStomp, Verbose, TEXT("Disconnecting from %s"), *Url);
	PostCommand(FStompCommandLws{FStompCommandLws::EKind::Close, Attempt, std::string()});
	State = EState::Idle;
	EndSession(TEXT("Disconnected"));
}

// Asks the broker for a receipt only when somebody waits for the result. The completion stays in
// Receipts until a RECEIPT or ERROR names its id or the session ends.
void FStompClientLws::SendFrame(FStompFrame&& Frame, const FStompRequestCompleted& Completion)
{
	if (Completion.IsBound())
	{
		const std::string ReceiptId = "rcpt-" + std::to_string(NextReceiptId++);
		Frame.AddHeader("receipt", ReceiptId);
		Receipts.emplace(ReceiptId, Completion);
	}
	PostCommand(FStompCommandLws{FStompCommandLws::EKind::Send, Attempt, StompFrame::Write(Frame)});
}

// Defers a completion to the next ProcessEvents, so a caller's callback does not run inside its
// own call to Subscribe, Send or Disconnect.
void FStompClientLws::CompleteLater(const FStompRequestCompleted& Completion, bool bSuccess, const FString& Error)
{
	if (Completion.IsBound())
	{
		LaterCompletions.push_back(FLaterCompletion{Completion, bSuccess, Error});
	}
}

// Returns an id even when not connected, but nothing is stored for it then and the completion
// fails. Subscriptions do not survive a session: after a reconnect the owner must subscribe again.
// Ids keep counting up across sessions, so an old id cannot hit a new subscription.
FString FStompClientLws::Subscribe(const FString& Destination, const FStompSubscriptionEvent& EventCallback, const FStompRequestCompleted& CompletionCallback)
{
	const std::string Id = "sub-" + std::to_string(NextSubscriptionId++);
	if (State != EState::Connected)
	{
		CompleteLater(CompletionCallback, false, TEXT("Not connected"));
		return FromUtf8(Id);
	}
	Subscriptions[Id] = FSubscription{Destination, EventCallback};
	FStompFrame Frame;
	Frame.Command = "SUBSCRIBE";
	Frame.AddHeader("id", Id);
	Frame.AddHeader("destination", ToUtf8(Destination));
	Frame.AddHeader("ack", "auto");
	LOG_LINE(LogStomp, Verbose, TEXT("Subscribing to %s as %s"), *Destination, *FromUtf8(Id));
	SendFrame(std::move(Frame), CompletionCallback);
	return FromUtf8(Id);
}

void FStompClientLws::Unsubscribe(const FString& Subscription, const FStompRequestCompleted& CompletionCallback)
{
	const std::string Id = ToUtf8(Subscription);
	const auto Found = Subscriptions.find(Id);
	if (State != EState::Connected)
	{
		CompleteLater(CompletionCallback, false, TEXT("Not connected"));
		return;
	}
	if (Found == Subscriptions.end())
	{
		CompleteLater(CompletionCallback, false, TEXT("Invalid subscription"));
		return;
	}
	// Removed without waiting for the broker. Messages still on their way find no entry and are
	// dropped in HandleFrame.
	Subscriptions.erase(Found);
	FStompFrame Frame;
	Frame.Command = "UNSUBSCRIBE";
	Frame.AddHeader("id", Id);
	SendFrame(std::move(Frame), CompletionCallback);
}

void FStompClientLws::Emit(const FString& Destination, const TArray<uint8>& Body, const FStompRequestCompleted& CompletionCallback)
{
	Send(Destination, Body, FStompHeader(), CompletionCallback);
}

void FStompClientLws::Emit(const FString& Destination, const FString& Body, const FStompRequestCompleted& CompletionCallback)
{
	Send(Destination, Body, FStompHeader(), CompletionCallback);
}

void FStompClientLws::Send(const FString& Destination, const FString& Body, const FStompHeader& Header, const FStompRequestCompleted& CompletionCallback)
{
	const std::string Bytes = ToUtf8(Body);
	TArray<uint8> Data;
	// The length sent is that of the UTF-8 bytes, not of the characters: "é" counts as 2.
	Data.Append(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
	Send(Destination, Data, Header, CompletionCallback);
}

void FStompClientLws::Send(const FString& Destination, const TArray<uint8>& Body, const FStompHeader& Header, const FStompRequestCompleted& CompletionCallback)
{
	if (State != EState::Connected)
	{
		CompleteLater(CompletionCallback, false, TEXT("Not connected"));
		return;
	}
	FStompFrame Frame;
	Frame.Command = "SEND";
	Frame.AddHeader("destination", ToUtf8(Destination));
	for (const auto& Pair : Header)
	{
		std::string Name = ToUtf8(Pair.Key.ToString());
		// These headers belong to the client. A caller's own receipt id would have no entry in
		// Receipts, and a content-length could disagree with the body.
		if (Name.empty() || Name == "destination" || Name == "content-length" || Name == "receipt")
		{
			continue;
		}
		Frame.AddHeader(std::move(Name), ToUtf8(Pair.Value));
	}
	Frame.Body.assign(reinterpret_cast<const char*>(Body.GetData()), static_cast<size_t>(Body.Num()));
	LOG_LINE(LogStomp, VeryVerbose, TEXT("Sending %d bytes to %s"), Body.Num(), *Destination);
	SendFrame(std::move(Frame), CompletionCallback);
}

// Forgets the subscriptions and fails the requests still waiting for a receipt. The failures are
// only queued here and run at the next ProcessEvents.
void FStompClientLws::EndSession(const FString& Reason)
{
	Subscriptions.clear();
	std::map<std::string, FStompRequestCompleted> Failed;
	Failed.swap(Receipts);
	for (auto& [Id, Completion] : Failed)
	{
		CompleteLater(Completion, false, Reason);
	}
}

// The one place where events and completions reach the game's callbacks, at most MaxEventsPerTick
// events a call. Deferred completions go first.
void FStompClientLws::ProcessEvents()
{
	// A callback may call back into this method. The inner call returns at once, so the lists
	// being walked are not changed under the outer one.
	if (bProcessing)
	{
		return;
	}
	bProcessing = true;

	if (!LaterCompletions.empty())
	{
		// Swapped out before running: a completion that queues another one adds it to the emptied
		// list, and it runs on the next call instead of growing the list in this loop.
		ProcessingCompletions.swap(LaterCompletions);
		for (FLaterCompletion& Entry : ProcessingCompletions)
		{
			Entry.Completion.ExecuteIfBound(Entry.bSuccess, Entry.Error);
		}
		ProcessingCompletions.clear();
	}

	// What the last tick left is raised first; a flood is spread over ticks.
	FStompServiceLws& Shared = *Service;
	// New events are fetched only when the previous batch is used up, which keeps them in order.
	// The flag spares the lock on ticks when nothing came.
	if (ProcessingEvents.empty() && Shared.bEventsQueued.load(std::memory_order_acquire))
	{
		std::lock_guard<std::mutex> Lock(Shared.Mutex);
		ProcessingEvents.swap(Shared.Events);
		Shared.bEventsQueued.store(false, std::memory_order_relaxed);
	}
	for (size_t Handled = 0; Handled < MaxEventsPerTick && !ProcessingEvents.empty(); ++Handled)
	{
		const FStompEventLws Event = std::move(ProcessingEvents.front());
		ProcessingEvents.pop_front();
		// Taken off the counts even if the event turns out to be stale, otherwise the backlog
		// would never shrink to the level at which receiving resumes.
		Shared.QueuedEvents.fetch_sub(1);
		Shared.QueuedBytes.fetch_sub(FStompServiceLws::EventBytes(Event));
		// What an attempt that has since been replaced or ended reports is stale.
		if (Event.Attempt != Attempt || State == EState::Idle)
		{
			continue;
		}
		if (Event.Kind == FStompEventLws::EKind::Frame)
		{
			HandleFrame(Event.Frame);
		}
		else
		{
			HandleEnded(Event.Text);
		}
	}
	// Receiving pauses when either limit is reached and resumes only when both counts are down to
	// half, so it does not switch on and off with every event. The exchange makes sure that the
	// service thread is woken once per pause.
	if (Shared.bReceivePaused.load() && Shared.QueuedEvents.load() <= MaxQueuedEvents / 2 && Shared.QueuedBytes.load() <= MaxQueuedBytes / 2 &&
		!Shared.bResumeAsked.exchange(true))
	{
		Shared.Wake();
	}
	bProcessing = false;
}

// Acts on one frame of the current attempt. State and maps are updated before callbacks run, since
// a callback may call Subscribe, Unsubscribe or Connect.
void FStompClientLws::HandleFrame(const FStompFrame& Frame)
{
	if (Frame.Command == "CONNECTED")
	{
		if (State != EState::Connecting)
		{
			return;
		}
		// Set before the broadcast, so that handlers can subscribe and send right away.
		State = EState::Connected;
		LOG_LINE(LogStomp, Log, TEXT("Connected to %s (server %s, session %s)"), *Url, *FromUtf8(Frame.GetHeader("server")),
			*FromUtf8(Frame.GetHeader("session")));
		ConnectedEvent.Broadcast(FromUtf8(Frame.GetHeader("version")), FromUtf8(Frame.GetHeader("session")), FromUtf8(Frame.GetHeader("server")));
		return;
	}
	// Before CONNECTED only an ERROR matters: it is the broker's refusal of the attempt. Other
	// frames are ignored.
	if (State != EState::Connected)
	{
		if (Frame.Command == "ERROR" && State == EState::Connecting)
		{
			const FString Text = FromUtf8(ErrorText(Frame));
			LOG_LINE(LogStomp, Warning, TEXT("Connection to %s refused: %s"), *Url, *Text);
			State = EState::Idle;
			ConnectionErrorEvent.Broadcast(Text);
		}
		return;
	}
	if (Frame.Command == "MESSAGE")
	{
		const auto Found = Subscriptions.find(Frame.GetHeader("subscription"));
		if (Found == Subscriptions.end())
		{
			LOG_LINE(LogStomp, Verbose, TEXT("Dropping a message for unknown subscription %s"), *FromUtf8(Frame.GetHeader("subscription")));
			return;
		}
		// A copy, because the callback may unsubscribe and so erase the entry it was found in.
		const FStompSubscriptionEvent Callback = Found->second.Callback;
		const FStompMessage Message(Frame);
		Callback.ExecuteIfBound(Message);
	}
	else if (Frame.Command == "RECEIPT")
	{
		const auto Found = Receipts.find(Frame.GetHeader("receipt-id"));
		if (Found != Receipts.end())
		{
			const FStompRequestCompleted Completion = Found->second;
			Receipts.erase(Found);
			Completion.ExecuteIfBound(true, FString());
		}
	}
	else if (Frame.Command == "ERROR")
	{
		// The service thread queues an Ended event behind this frame. By then the state is Idle or
		// the attempt has changed, so the close is not reported twice.
		const FString Text = FromUtf8(ErrorText(Frame));
		LOG_LINE(LogStomp, Warning, TEXT("ERROR from %s: %s"), *Url, *Text);
		FStompRequestCompleted Failed;
		const auto Found = Receipts.find(Frame.GetHeader("receipt-id"));
		if (Found != Receipts.end())
		{
			Failed = Found->second;
			Receipts.erase(Found);
		}
		// The broker ends the session after an ERROR; the service thread closes the socket.
		State = EState::Idle;
		Failed.ExecuteIfBound(false, Text);
		ErrorEvent.Broadcast(Text);
		ClosedEvent.Broadcast(Text);
		EndSession(TEXT("Connection closed"));
	}
}

// Handles the end of a connection that the service thread reports: a connection error if CONNECTED
// never came, a closed event otherwise.
void FStompClientLws::HandleEnded(const std::string& Reason)
{
	const FString Text = FromUtf8(Reason);
	if (State == EState::Connecting)
	{
		LOG_LINE(LogStomp, Warning, TEXT("Cannot connect to %s: %s"), *Url, *Text);
		State = EState::Idle;
		ConnectionErrorEvent.Broadcast(Text);
	}
	else if (State == EState::Connected)
	{
		LOG_LINE(LogStomp, Log, TEXT("Connection to %s closed: %s"), *Url, *Text);
		State = EState::Idle;
		// Closed first, so that owners re-queue their work before its completions fail.
		ClosedEvent.Broadcast(Text);
		EndSession(TEXT("Connection closed"));
	}
}

// ---------------------------------------------------------------------------------------------
// Service thread

void FStompServiceLws::Run()
{
	// The flag is raised as the very last step, so a thread whose HasFinished is true can be
	// joined with practically no wait.
	RunService();
	bFinished.store(true, std::memory_order_release);
}

// Callable from the game thread at any time. Before the context exists the command just waits:
// RunService publishes Context under this mutex and then processes what is queued, so a command is
// either found there or wakes the loop.
void FStompServiceLws::PostCommand(FStompCommandLws&& Command)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	Commands.push_back(std::move(Command));
	if (Context)
	{
		lws_cancel_service(Context);
	}
}

void FStompServiceLws::Wake()
{
	std::lock_guard<std::mutex> Lock(Mutex);
	if (Context)
	{
		lws_cancel_service(Context);
	}
}

void FStompServiceLws::RequestStop()
{
	// Set before the wake, so that the loop sees it when lws_service returns.
	bStop = true;
	Wake();
}

// The service thread's whole life: create the context, run the loop until asked to stop or until
// it fails, then tear down. The connection's state is touched only on this thread.
void FStompServiceLws::RunService()
{
	lws_context_creation_info Info;
	std::memset(&Info, 0, sizeof(Info));
	Info.port = CONTEXT_PORT_NO_LISTEN;
	Info.gid = -1;
	Info.uid = -1;
	Info.user = this;
	// Plain endpoints need no TLS set-up (and no load of the system's authorities).
	Info.options = bTls ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0;
	// Libwebsockets keeps a pointer to this array, so it has to live until the context is
	// destroyed at the end of this method.
	lws_protocols OwnProtocols[2] = {Protocols[0], Protocols[1]};
	OwnProtocols[0].callback = [](lws* InWsi, lws_callback_reasons Reason, void* User, void* In, size_t Len)
	{ return FStompServiceLws::Callback(InWsi, static_cast<int>(Reason), User, In, Len); };
	Info.protocols = OwnProtocols;

	lws_context* NewContext = lws_create_context(&Info);
	if (!NewContext)
	{
		std::deque<FStompCommandLws> Pending;
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			Pending.swap(Commands);
		}
		for (const FStompCommandLws& Command : Pending)
		{
			// Only an Open has somebody waiting for an outcome, so each one is answered with an
			// Ended event.
			if (Command.Kind == FStompCommandLws::EKind::Open)
			{
				PushEvent(FStompEventLws{FStompEventLws::EKind::Ended, Command.Attempt, FStompFrame(), "Cannot create the WebSocket context"});
			}
		}
		return;
	}
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Context = NewContext;
	}
	ProcessCommands();
	while (!bStop)
	{
		if (lws_service(NewContext, 0) < 0)
		{
			break;
		}
	}
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		// Cleared under the lock before the context is destroyed, so PostCommand and Wake cannot
		// signal a context that is gone.
		Context = nullptr;
	}
	lws_context_destroy(NewContext);
	Wsi = nullptr;
}

// The size an event adds to the backlog. PushEvent adds it and ProcessEvents subtracts it, so the
// event must not change in between.
size_t FStompServiceLws::EventBytes(const FStompEventLws& Event)
{
	size_t Bytes = Event.Frame.Body.size() + Event.Text.size();
	for (const auto& [Name, Value] : Event.Frame.Headers)
	{
		Bytes += Name.size() + Value.size();
	}
	return Bytes;
}

void FStompServiceLws::PushEvent(FStompEventLws&& Event)
{
	// Counted before the event becomes visible in the queue; the other way round, ProcessEvents
	// could subtract it first and take the unsigned counts below zero.
	QueuedEvents.fetch_add(1);
	QueuedBytes.fetch_add(EventBytes(Event));
	std::lock_guard<std::mutex> Lock(Mutex);
	Events.push_back(std::move(Event));
	bEventsQueued.store(true, std::memory_order_release);
}

// Pauses or resumes reading from the broker. Runs on the service thread after data has arrived and
// after each wake.
void FStompServiceLws::UpdateReceiveFlow()
{
	if (!Wsi || bFailing)
	{
		return;
	}
	if (!bReceivePaused.load())
	{
		if (QueuedEvents.load() >= FStompClientLws::MaxQueuedEvents || QueuedBytes.load() >= FStompClientLws::MaxQueuedBytes)
		{
			// Cleared before the pause is announced. In the opposite order, a resume asked for in
			// between would be wiped out and reading would stay paused.
			bResumeAsked = false;
			bReceivePaused = true;
			lws_rx_flow_control(Wsi, 0);
		}
	}
	else if (bResumeAsked.load())
	{
		bReceivePaused = false;
		bResumeAsked = false;
		// The broker was not silent, it was not read: the heart-beat watch starts again.
		LastReceiveUs = NowUs();
		lws_rx_flow_control(Wsi, 1);
	}
}

// Reports the end of an attempt at most once, whichever of the several paths that notice it comes
// first.
void FStompServiceLws::PushEnded(uint64 EventAttempt, const std::string& Text)
{
	if (EventAttempt != WsiAttempt || bWsiEnded)
	{
		return;
	}
	bWsiEnded = true;
	PushEvent(FStompEventLws{FStompEventLws::EKind::Ended, EventAttempt, FStompFrame(), Text});
}

// Drops the connection without reporting an end, because the game thread has already moved on.
// With Wsi null, the late callbacks of the old connection no longer match it.
void FStompServiceLws::CloseCurrent()
{
	if (Wsi)
	{
		bWsiEnded = true;
		// Closes it from outside its own callbacks; what it reports afterwards is stale.
		lws_set_timeout(Wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
	}
	Wsi = nullptr;
	bFailing = false;
}

// Ends the session over a fault while keeping the socket just long enough to write a close frame.
// The game thread is told at once; frames still queued are discarded, and the writable or timer
// callback finishes the close.
void FStompServiceLws::FailCurrent(const std::string& Reason, int Status)
{
	if (bFailing || !Wsi)
	{
		return;
	}
	PendingEndReason = Reason;
	PushEnded(WsiAttempt, Reason);
	bFailing = true;
	FailStatus = Status;
	FailingSinceUs = NowUs();
	Outgoing.clear();
	bCloseAfterWrite = false;
	lws_callback_on_writable(Wsi);
}

void FStompServiceLws::ProcessCommands()
{
	std::deque<FStompCommandLws> Pending;
	lws_context* CurrentContext = nullptr;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Pending.swap(Commands);
		CurrentContext = Context;
	}
	for (FStompCommandLws& Command : Pending)
	{
		switch (Command.Kind)
		{
		// One connection at a time: the old one is dropped and the per-connection state reset
		// before connecting. Libwebsockets may call back from within the connect call, so the
		// attempt number has to be in place by then.
		case FStompCommandLws::EKind::Open:
		{
			CloseCurrent();
			WsiAttempt = Command.Attempt;
			bWsiEnded = false;
			bWsEstablished = false;
			bStompConnected = false;
			bCloseAfterWrite = false;
			ConnectFrame = std::move(Command.Data);
			Outgoing.clear();
			PendingEndReason.clear();
			Parser.Reset();
			bReceivePaused = false;
			SendBeatUs = 0;
			ReceiveBeatUs = 0;
			AttemptStartUs = NowUs();

			lws_client_connect_info Connect;
			std::memset(&Connect, 0, sizeof(Connect));
			Connect.context = CurrentContext;
			Connect.address = Host.c_str();
			Connect.port = Port;
			Connect.path = Path.c_str();
			Connect.host = Host.c_str();
			Connect.origin = Host.c_str();
			Connect.protocol = "v12.stomp";
			Connect.ssl_connection = bTls ? LCCSCF_USE_SSL : 0;
			// Tags the connection with its attempt, which HandleCallback reads back to recognise
			// callbacks of an older connection.
			Connect.opaque_user_data = reinterpret_cast<void*>(static_cast<uintptr_t>(WsiAttempt));
			// Wsi is filled in before the connect call returns, so callbacks made during that call
			// already see it.
			Connect.pwsi = &Wsi;
			lws* Made = lws_client_connect_via_info(&Connect);
			if (!Made)
			{
				Wsi = nullptr;
				// Adds nothing if the error callback has already reported this attempt during the
				// call.
				PushEnded(WsiAttempt, "Cannot connect to " + Host + ":" + std::to_string(Port));
			}
			break;
		}
		case FStompCommandLws::EKind::Send:
			// A frame meant for an earlier or ended connection is dropped, not sent on the new
			// one.
			if (Command.Attempt == WsiAttempt && Wsi && !bWsiEnded)
			{
				Outgoing.push_back(std::move(Command.Data));
				lws_callback_on_writable(Wsi);
			}
			break;
		case FStompCommandLws::EKind::Close:
			if (Command.Attempt == WsiAttempt && Wsi && !bWsiEnded)
			{
				if (bWsEstablished)
				{
					// What was queued (a DISCONNECT) goes out first.
					bCloseAfterWrite = true;
					lws_callback_on_writable(Wsi);
				}
				else
				{
					// Before the WebSocket is up nothing can be written, so there is nothing to
					// wait for.
					CloseCurrent();
				}
			}
			break;
		}
	}
}

// Libwebsockets takes a plain function; the object is found through the context's user pointer,
// which RunService set to this.
int FStompServiceLws::Callback(lws* InWsi, int Reason, void* /*User*/, void* In, size_t Len)
{
	lws_context* OwnContext = lws_get_context(InWsi);
	FStompServiceLws* Self = OwnContext ? static_cast<FStompServiceLws*>(lws_context_user(OwnContext)) : nullptr;
	return Self ? Self->HandleCallback(InWsi, Reason, In, Len) : 0;
}

int FStompServiceLws::HandleCallback(lws* InWsi, int Reason, void* In, size_t Len)
{
	// This is the wake from lws_cancel_service and concerns the context, not one connection, so it
	// is handled before the attempt is looked up.
	if (Reason == LWS_CALLBACK_EVENT_WAIT_CANCELLED)
	{
		ProcessCommands();
		UpdateReceiveFlow();
		return 0;
	}
	const uint64 WsiOwnAttempt = static_cast<uint64>(reinterpret_cast<uintptr_t>(lws_get_opaque_user_data(InWsi)));
	// After FailCurrent the connection is no longer current, as its end has been reported, but
	// bFailingThis still holds until its close is written.
	const bool bCurrent = WsiOwnAttempt != 0 && WsiOwnAttempt == WsiAttempt && !bWsiEnded;
	const bool bFailingThis = bFailing && InWsi == Wsi;

	switch (Reason)
	{
	case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
		if (bCurrent)
		{
			std::string Text = "Connection failed";
			if (In && Len > 0)
			{
				Text += ": " + std::string(static_cast<const char*>(In), strnlen(static_cast<const char*>(In), Len));
			}
			else if (In)
			{
				Text += ": " + std::string(static_cast<const char*>(In));
			}
			// Cleared first, so that a later destroy callback for this connection is ignored.
			Wsi = nullptr;
			PushEnded(WsiOwnAttempt, Text);
		}
		return 0;

	case LWS_CALLBACK_CLIENT_ESTABLISHED:
		if (!bCurrent)
		{
			return -1;
		}
		bWsEstablished = true;
		LastReceiveUs = NowUs();
		// CONNECT has to be the first frame on the connection, hence the front of the queue.
		Outgoing.push_front(ConnectFrame);
		ConnectFrame.clear();
		lws_callback_on_writable(InWsi);
		lws_set_timer_usecs(InWsi, TimerPeriodUs);
		return 0;

	case LWS_CALLBACK_CLIENT_RECEIVE:
	{
		// A connection that is stale or failing takes nothing more. It is never closed from in
		// here: the rest of a long message may still be on its way through this callback.
		if (!bCurrent)
		{
			if (!bFailingThis)
			{
				lws_set_timeout(InWsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
			}
			return 0;
		}
		LastReceiveUs = NowUs();
		std::vector<FStompFrame> Frames;
		std::string Error;
		// A chunk may complete several frames, or none, and then turn out malformed. The good
		// frames are handled first and the error is looked at after the loop.
		const bool bParsed = Parser.Feed(static_cast<const char*>(In), Len, Frames, Error);
		for (FStompFrame& Frame : Frames)
		{
			// Commands and headers are UTF-8. Bodies are bytes, even in a text message: brokers
			// put binary bodies in text messages.
			if (!IsUtf8Head(Frame))
			{
				FailCurrent("A frame from the broker has a command or header that is not valid UTF-8", LWS_CLOSE_STATUS_INVALID_PAYLOAD);
				return 0;
			}
			const bool bError = Frame.Command == "ERROR";
			if (Frame.Command == "CONNECTED" && !bStompConnected)
			{
				// Only the version offered is spoken; an older broker's frames would be misread.
				const std::string Version = Frame.GetHeader("version");
				if (Version != "1.2")
				{
					FailCurrent("The broker answered with STOMP version \"" + Version.substr(0, 32) + "\"; 1.2 was offered", LWS_CLOSE_STATUS_PROTOCOL_ERR);
					return 0;
				}
				bStompConnected = true;
				// heart-beat "sx,sy": the broker sends every sx ms and wants ours every sy ms.
				int64_t ServerSends = 0;
				int64_t ServerWants = 0;
				StompFrame::ParseHeartbeat(Frame.GetHeader("heart-beat"), ServerSends, ServerWants);
				// Each direction uses the slower of the two wishes, and 0 switches it off. With an
				// offer of, say, 10000 ms and "0,15000" from the broker, a beat goes out every 15
				// s and none is expected.
				SendBeatUs = ServerWants > 0 ? std::max<int64_t>(FStompClientLws::OfferedHeartbeatMs, ServerWants) * 1000 : 0;
				ReceiveBeatUs = ServerSends > 0 ? std::max<int64_t>(FStompClientLws::OfferedHeartbeatMs, ServerSends) * 1000 : 0;
				LastSendUs = NowUs();
			}
			// Read before the frame is moved into the event. The event goes ahead of the Ended
			// that FailCurrent queues, so the game thread sees the ERROR itself first.
			std::string Reason = bError ? ErrorText(Frame) : std::string();
			PushEvent(FStompEventLws{FStompEventLws::EKind::Frame, WsiOwnAttempt, std::move(Frame), std::string()});
			if (bError)
			{
				// Brokers may leave the socket open after an ERROR; the session is over anyway.
				FailCurrent(Reason, LWS_CLOSE_STATUS_NORMAL);
				return 0;
			}
		}
		if (!bParsed)
		{
			FailCurrent("Malformed frame from the broker: " + Error, LWS_CLOSE_STATUS_PROTOCOL_ERR);
		}
		UpdateReceiveFlow();
		return 0;
	}

	case LWS_CALLBACK_CLIENT_WRITEABLE:
	{
		if (bFailingThis)
		{
			lws_close_reason(InWsi, static_cast<lws_close_status>(FailStatus), nullptr, 0);
			return -1;
		}
		if (!bCurrent)
		{
			return -1;
		}
		// One frame per callback, as libwebsockets expects; another callback is requested while
		// more is queued or a close is due.
		if (!Outgoing.empty())
		{
			const std::string Data = std::move(Outgoing.front());
			Outgoing.pop_front();
			// lws_write puts the WebSocket header into the LWS_PRE bytes in front of the payload,
			// so they must belong to the buffer.
			std::vector<unsigned char> Buffer(LWS_PRE + Data.size());
			std::memcpy(Buffer.data() + LWS_PRE, Data.data(), Data.size());
			// A WebSocket text message must be valid UTF-8, so a frame with any other bytes goes
			// out as binary.
			const lws_write_protocol Kind = FUtf8Validator::IsValid(Data) ? LWS_WRITE_TEXT : LWS_WRITE_BINARY;
			if (lws_write(InWsi, Buffer.data() + LWS_PRE, Data.size(), Kind) < static_cast<int>(Data.size()))
			{
				// Returning -1 closes the connection; the closed callback then reports this
				// reason.
				PendingEndReason = "Cannot write to the connection";
				return -1;
			}
			LastSendUs = NowUs();
			if (!Outgoing.empty() || bCloseAfterWrite)
			{
				lws_callback_on_writable(InWsi);
			}
			return 0;
		}
		if (bCloseAfterWrite)
		{
			// This close was asked for by the game thread, so it is marked as ended and not
			// reported.
			bWsiEnded = true;
			lws_close_reason(InWsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
			return -1;
		}
		return 0;
	}

	// The timer fires once per setting, so each path that keeps the connection alive sets it
	// again.
	case LWS_CALLBACK_TIMER:
	{
		const int64_t Now = NowUs();
		if (bFailingThis)
		{
			// A broker that takes nothing never lets the close be written.
			if (Now - FailingSinceUs > FailCloseGraceUs)
			{
				return -1;
			}
			lws_set_timer_usecs(InWsi, TimerPeriodUs);
			return 0;
		}
		if (!bCurrent)
		{
			return 0;
		}
		if (!bStompConnected)
		{
			if (Now - AttemptStartUs > static_cast<int64_t>(FStompClientLws::ConnectTimeoutSeconds) * 1000000)
			{
				PendingEndReason = "Timed out waiting for CONNECTED";
				return -1;
			}
		}
		else
		{
			if (bReceivePaused.load())
			{
				// While reading is paused, beats may wait unread in the socket, so the silence is
				// not held against the broker.
				LastReceiveUs = Now;
			}
			// Allows twice the agreed interval for delays: with 10 s agreed, the connection ends
			// after more than 20 s of silence.
			if (ReceiveBeatUs > 0 && Now - LastReceiveUs > 2 * ReceiveBeatUs)
			{
				PendingEndReason = "No heart-beat from the broker";
				return -1;
			}
			// Any frame counts as a sign of life, so a bare line feed is sent only when nothing
			// else went out for the interval or is waiting to.
			if (SendBeatUs > 0 && Now - LastSendUs >= SendBeatUs && Outgoing.empty())
			{
				Outgoing.push_back("\n");
				lws_callback_on_writable(InWsi);
			}
		}
		lws_set_timer_usecs(InWsi, TimerPeriodUs);
		return 0;
	}

	case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
		// A reason noted earlier is kept, since it names the cause and this close is only its
		// result.
		if (bCurrent && PendingEndReason.empty())
		{
			int Code = 0;
			if (In && Len >= 2)
			{
				const unsigned char* Bytes = static_cast<const unsigned char*>(In);
				// The close code comes in network byte order: 0x03 0xE8 gives 1000. It stays 0
				// when the broker sent none.
				Code = (Bytes[0] << 8) | Bytes[1];
			}
			PendingEndReason = "Closed by the broker (code " + std::to_string(Code) + ")";
		}
		return 0;

	case LWS_CALLBACK_CLIENT_CLOSED:
	case LWS_CALLBACK_WSI_DESTROY:
		// Both callbacks can come for one connection. The first clears Wsi, so the second does
		// nothing; after FailCurrent or a requested close, PushEnded adds no second report.
		if (InWsi == Wsi)
		{
			Wsi = nullptr;
			bFailing = false;
			PushEnded(WsiOwnAttempt, PendingEndReason.empty() ? std::string("Connection lost") : PendingEndReason);
		}
		return 0;

	default:
		return 0;
	}
}
