// The STOMP client over libwebsockets: one lws context and one service thread per client.
#pragma once

#include "CoreMinimal.h"
#include "IStompClient.h"
#include "StompFrame.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct lws;
struct lws_context;

class FStompClientLws : public IStompClient
{
public:
	explicit FStompClientLws(const FString& InUrl);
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
	size_t GetQueuedEventCount() const { return QueuedEvents.load(); }
	bool IsReceivePaused() const { return bReceivePaused.load(); }

private:
	enum class EState
	{
		Idle,
		Connecting,
		Connected,
	};

	// Game thread to service thread.
	struct FCommand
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
	struct FEvent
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

	struct FSubscription
	{
		FString Destination;
		FStompSubscriptionEvent Callback;
	};

	// Game thread.
	void SendFrame(FStompFrame&& Frame, const FStompRequestCompleted& Completion);
	void CompleteLater(const FStompRequestCompleted& Completion, bool bSuccess, const FString& Error);
	// Ends the current attempt on the game thread: fails every outstanding completion.
	void EndSession(const FString& Reason);
	void HandleFrame(const FStompFrame& Frame);
	void HandleEnded(const std::string& Reason);
	void PostCommand(FCommand&& Command);
	void StartThread();

	// Service thread.
	void Run();
	void ProcessCommands();
	void PushEvent(FEvent&& Event);
	// Stops or resumes reading from Wsi as the game thread's backlog asks.
	void UpdateReceiveFlow();
	static size_t EventBytes(const FEvent& Event);
	void PushEnded(uint64 Attempt, const std::string& Text);
	void CloseCurrent();
	// Ends the current connection for a fault of the broker's: reports Reason at once, takes
	// nothing more from the socket and closes it with Status from its next writable callback
	// (never from inside a receive, while the rest of a message may still be arriving).
	void FailCurrent(const std::string& Reason, int Status);
	static int Callback(lws* Wsi, int Reason, void* User, void* In, size_t Len);
	int HandleCallback(lws* Wsi, int Reason, void* In, size_t Len);

	// The endpoint.
	FString Url;
	bool bUrlValid = false;
	bool bTls = false;
	std::string Host;
	int32 Port = 0;
	std::string Path;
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
	std::deque<FEvent> ProcessingEvents;
	bool bProcessing = false;

	// Shared with the service thread.
	std::mutex Mutex;
	std::deque<FCommand> Commands;
	std::deque<FEvent> Events;
	// Set with Mutex held whenever Events gains one: a frame with nothing queued looks at this
	// alone and takes no lock.
	std::atomic<bool> bEventsQueued{false};
	// Events pushed and not yet handled (in Events or ProcessingEvents), and their bytes.
	std::atomic<size_t> QueuedEvents{0};
	std::atomic<size_t> QueuedBytes{0};
	// The service thread stopped reading for the backlog; the game thread asks it to go on.
	std::atomic<bool> bReceivePaused{false};
	std::atomic<bool> bResumeAsked{false};
	lws_context* Context = nullptr;
	std::atomic<bool> bStop{false};
	std::thread Thread;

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
