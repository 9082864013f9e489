// The STOMP client over libwebsockets: one lws context and one service thread per client.
//
// The service thread works on a state of its own (FStompServiceLws) that it shares with the
// client: a client released on the game thread tells the thread to stop and does not wait for it,
// since the thread may sit in a blocking name lookup. Released threads are joined once they have
// ended (the module's tick) and at the latest at module shut-down.
#pragma once

#include "CoreMinimal.h"
#include "IStompClient.h"
#include "StompFrame.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct lws;
struct lws_context;

// Game thread to service thread.
struct FStompCommandLws
{
	enum class EKind
	{
		Open,
		Send,
		Close,
	};
	EKind Kind;
	uint64 Attempt;
	std::string Data;
};

// Service thread to game thread.
struct FStompEventLws
{
	enum class EKind
	{
		Frame,
		// No STOMP session came about, or one ended: Text says why.
		Ended,
	};
	EKind Kind;
	uint64 Attempt;
	FStompFrame Frame;
	std::string Text;
};

// What the service thread owns, and the queues between it and the game thread.
class FStompServiceLws
{
public:
	FStompServiceLws(std::string InHost, int32 InPort, std::string InPath, bool bInTls)
		: Host(std::move(InHost)), Port(InPort), Path(std::move(InPath)), bTls(bInTls)
	{
	}

	// Service thread: works until asked to stop.
	void Run();
	// Any thread.
	void PostCommand(FStompCommandLws&& Command);
	void PushEvent(FStompEventLws&& Event);
	// Wakes the service thread (it looks at its commands and flow).
	void Wake();
	// The thread ends at its next chance (it may be inside a name lookup until then).
	void RequestStop();
	bool HasFinished() const { return bFinished.load(std::memory_order_acquire); }
	const std::string& GetHost() const { return Host; }
	static size_t EventBytes(const FStompEventLws& Event);

	std::mutex Mutex;
	std::deque<FStompEventLws> Events;
	// Set with Mutex held whenever Events gains one: a frame with nothing queued looks at this
	// alone and takes no lock.
	std::atomic<bool> bEventsQueued{false};
	// Events pushed and not yet handled (in Events or the client's ProcessingEvents), and their bytes.
	std::atomic<size_t> QueuedEvents{0};
	std::atomic<size_t> QueuedBytes{0};
	// The service thread stopped reading for the backlog; the game thread asks it to go on.
	std::atomic<bool> bReceivePaused{false};
	std::atomic<bool> bResumeAsked{false};

private:
	void RunService();
	void ProcessCommands();
	// Stops or resumes reading from Wsi as the game thread's backlog asks.
	void UpdateReceiveFlow();
	void PushEnded(uint64 Attempt, const std::string& Text);
	void CloseCurrent();
	// Ends the current connection for a fault of the broker's: reports Reason at once, takes
	// nothing more from the socket and closes it with Status from its next writable callback
	// (never from inside a receive, while the rest of a message may still be arriving).
	void FailCurrent(const std::string& Reason, int Status);
	static int Callback(lws* Wsi, int Reason, void* User, void* In, size_t Len);
	int HandleCallback(lws* Wsi, int Reason, void* In, size_t Len);

	// The endpoint.
	const std::string Host;
	const int32 Port;
	const std::string Path;
	const bool bTls;

	// Guarded by Mutex.
	std::deque<FStompCommandLws> Commands;
	lws_context* Context = nullptr;
	std::atomic<bool> bStop{false};
	std::atomic<bool> bFinished{false};

	// Service thread state.
	lws* Wsi = nullptr;
	uint64 WsiAttempt = 0;
	bool bWsiEnded = false;
	bool bWsEstablished = false;
	bool bStompConnected = false;
	bool bCloseAfterWrite = false;
	// FailCurrent ran for Wsi: what arrives is dropped and nothing but the close goes out.
	bool bFailing = false;
	int FailStatus = 0;
	int64_t FailingSinceUs = 0;
	std::string ConnectFrame;
	std::deque<std::string> Outgoing;
	std::string PendingEndReason;
	FStompFrameParser Parser;
	int64_t SendBeatUs = 0;
	int64_t ReceiveBeatUs = 0;
	int64_t LastReceiveUs = 0;
	int64_t LastSendUs = 0;
	int64_t AttemptStartUs = 0;
};

class FStompClientLws : public IStompClient
{
public:
	explicit FStompClientLws(const FString& InUrl);
	// Tells the service thread to stop and hands it to the released threads; never waits for it.
	virtual ~FStompClientLws() override;

	virtual void Connect(const FStompHeader& Header) override;
	virtual void Disconnect(const FStompHeader& Header) override;
	virtual bool IsConnected() override { return State == EState::Connected; }
	virtual FString Subscribe(const FString& Destination, const FStompSubscriptionEvent& EventCallback, const FStompRequestCompleted& CompletionCallback) override;
	virtual void Unsubscribe(const FString& Subscription, const FStompRequestCompleted& CompletionCallback) override;
	virtual void Emit(const FString& Destination, const TArray<uint8>& Body, const FStompRequestCompleted& CompletionCallback) override;
	virtual void Emit(const FString& Destination, const FString& Body, const FStompRequestCompleted& CompletionCallback) override;
	virtual void Send(const FString& Destination, const TArray<uint8>& Body, const FStompHeader& Header, const FStompRequestCompleted& CompletionCallback) override;
	virtual void Send(const FString& Destination, const FString& Body, const FStompHeader& Header, const FStompRequestCompleted& CompletionCallback) override;
	virtual FStompClientConnectedEvent& OnConnected() override { return ConnectedEvent; }
	virtual FStompClientConnectionErrorEvent& OnConnectionError() override { return ConnectionErrorEvent; }
	virtual FStompClientErrorEvent& OnError() override { return ErrorEvent; }
	virtual FStompClientClosedEvent& OnClosed() override { return ClosedEvent; }

	// Raises what the service thread reported; the module's tick calls it on the game thread.
	void ProcessEvents();

	// Released clients' threads. While kept (the module runs), a released client's thread is
	// kept and joined once it has ended; otherwise it is joined at once. Ending the keeping joins
	// every thread still kept (they were told to stop).
	static void KeepReleasedThreads(bool bKeep);
	// Joins the kept threads that have ended.
	static void JoinEndedThreads();
	// Kept threads not joined yet.
	static size_t GetReleasedThreadCount();

	// Heart-beat the client offers, in milliseconds (both directions).
	static constexpr int32 OfferedHeartbeatMs = 10000;
	// Seconds from the start of an attempt until CONNECTED must have arrived.
	static constexpr int32 ConnectTimeoutSeconds = 30;
	// Frames raised on the game thread per tick at most; the rest wait for the next ticks.
	static constexpr size_t MaxEventsPerTick = 256;
	// Received frames waiting for the game thread: at this many (or bytes), the service thread
	// stops reading from the socket until the game thread has taken half of them.
	static constexpr size_t MaxQueuedEvents = 1024;
	static constexpr size_t MaxQueuedBytes = 32 * 1024 * 1024;

	// Frames received and not yet raised (tests watch the bound).
	size_t GetQueuedEventCount() const { return Service->QueuedEvents.load(); }
	bool IsReceivePaused() const { return Service->bReceivePaused.load(); }

private:
	enum class EState
	{
		Idle,
		Connecting,
		Connected,
	};

	struct FSubscription
	{
		FString Destination;
		FStompSubscriptionEvent Callback;
	};

	void SendFrame(FStompFrame&& Frame, const FStompRequestCompleted& Completion);
	void CompleteLater(const FStompRequestCompleted& Completion, bool bSuccess, const FString& Error);
	// Ends the current attempt on the game thread: fails every outstanding completion.
	void EndSession(const FString& Reason);
	void HandleFrame(const FStompFrame& Frame);
	void HandleEnded(const std::string& Reason);
	void PostCommand(FStompCommandLws&& Command);
	void StartThread();

	// The endpoint.
	FString Url;
	bool bUrlValid = false;
	std::string UrlError;

	FStompClientConnectedEvent ConnectedEvent;
	FStompClientConnectionErrorEvent ConnectionErrorEvent;
	FStompClientErrorEvent ErrorEvent;
	FStompClientClosedEvent ClosedEvent;

	// Game thread state.
	EState State = EState::Idle;
	uint64 Attempt = 0;
	uint64 NextSubscriptionId = 0;
	uint64 NextReceiptId = 0;
	std::map<std::string, FSubscription> Subscriptions;
	std::map<std::string, FStompRequestCompleted> Receipts;
	struct FLaterCompletion
	{
		FStompRequestCompleted Completion;
		bool bSuccess;
		FString Error;
	};
	std::deque<FLaterCompletion> LaterCompletions;
	// What ProcessEvents is working through, swapped in from the queues and emptied after:
	// members, so that a frame with nothing to do allocates nothing.
	std::deque<FLaterCompletion> ProcessingCompletions;
	std::deque<FStompEventLws> ProcessingEvents;
	bool bProcessing = false;

	// Made when the endpoint is known; shared with the service thread.
	std::shared_ptr<FStompServiceLws> Service;
	std::thread Thread;
};
