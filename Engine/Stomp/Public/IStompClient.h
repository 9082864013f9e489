// A STOMP 1.2 client: one connection to one broker endpoint, made by FStompModule::CreateClient.
//
// Threads. Every operation is called on the game thread, and every event and callback is
// raised there, from the Stomp module's tick on the core ticker; nothing fires inside the call
// that caused it. The network work runs on the client's own service thread.
//
// Events. OnConnected is raised when the broker's CONNECTED frame arrives, with its "version",
// "session" and "server" headers. OnConnectionError is raised, once per Connect, only when no
// connection came about: the endpoint could not be reached, the WebSocket or TLS handshake
// failed, or the broker answered CONNECT with an ERROR (a refused login). Once CONNECTED has
// been seen, any loss, an ERROR frame included, is raised as OnClosed, never as a connection
// error; an ERROR frame on an established connection is first raised as OnError. Disconnect
// raises nothing.
//
// Completions. Each completion passed to Subscribe, Unsubscribe, Send and Emit runs exactly
// once: with true when the broker's RECEIPT for the frame arrives, with false and the text of
// the broker's ERROR frame, or with false when the connection ends first ("Connection closed",
// "Disconnected") or there is none ("Not connected"). A client released by its owner runs
// nothing more.
//
// Secrets. The CONNECT frame's "passcode" never reaches the log, and neither do message bodies.
#pragma once

#include "CoreMinimal.h"

#ifndef STOMP_API
#define STOMP_API
#endif

// Header name to value, as a caller gives them. Names are looked up without regard to case.
typedef TMap<FName, FString> FStompHeader;
// The headers of a received frame. Their names are plain strings (looked up without regard to
// case), not names: a broker's arbitrary header names must not fill the process's name table.
typedef TMap<FString, FString> FStompMessageHeader;

// A MESSAGE frame as received.
class IStompMessage
{
public:
	virtual ~IStompMessage() = default;

	virtual FString GetDestination() const = 0;
	// The id of the subscription it came through (what Subscribe returned).
	virtual FString GetSubscriptionId() const = 0;
	// Every header of the frame; a repeated header keeps its first value.
	virtual const FStompMessageHeader& GetHeader() const = 0;
	virtual const TArray<uint8>& GetRawBody() const = 0;
	// The body read as UTF-8.
	virtual FString GetBodyAsString() const = 0;
};

DECLARE_DELEGATE_OneParam(FStompSubscriptionEvent, const IStompMessage& /*Message*/);
DECLARE_DELEGATE_TwoParams(FStompRequestCompleted, bool /*bSuccess*/, const FString& /*Error*/);

DECLARE_MULTICAST_DELEGATE_ThreeParams(FStompClientConnectedEvent, const FString& /*ProtocolVersion*/, const FString& /*SessionId*/, const FString& /*ServerString*/);
DECLARE_MULTICAST_DELEGATE_OneParam(FStompClientConnectionErrorEvent, const FString& /*Error*/);
DECLARE_MULTICAST_DELEGATE_OneParam(FStompClientErrorEvent, const FString& /*Error*/);
DECLARE_MULTICAST_DELEGATE_OneParam(FStompClientClosedEvent, const FString& /*Reason*/);

class IStompClient : public TSharedFromThis<IStompClient>
{
public:
	virtual ~IStompClient() = default;

	// Opens the connection and sends CONNECT with these headers (typically "login" and
	// "passcode") after "accept-version", "host" (the URL's host unless given here) and
	// "heart-beat". A connection already open or opening is ended first.
	virtual void Connect(const FStompHeader& Header = FStompHeader()) = 0;
	// Sends DISCONNECT with these headers and closes the connection.
	virtual void Disconnect(const FStompHeader& Header = FStompHeader()) = 0;
	// True from OnConnected until the connection ends.
	virtual bool IsConnected() = 0;

	// SUBSCRIBE (ack auto) with a receipt; returns the subscription id, which the messages carry.
	virtual FString Subscribe(const FString& Destination, const FStompSubscriptionEvent& EventCallback,
		const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) = 0;
	// UNSUBSCRIBE; with a bound completion the frame asks for a receipt. No message reaches the
	// subscription's callback after this call.
	virtual void Unsubscribe(const FString& Subscription, const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) = 0;

	// SEND with no headers of the caller's.
	virtual void Emit(const FString& Destination, const TArray<uint8>& Body, const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) = 0;
	virtual void Emit(const FString& Destination, const FString& Body, const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) = 0;
	// SEND with the caller's headers; "destination", "content-length" and "receipt" are the
	// client's own. A text body goes as UTF-8 without a terminating zero.
	virtual void Send(const FString& Destination, const TArray<uint8>& Body, const FStompHeader& Header,
		const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) = 0;
	virtual void Send(const FString& Destination, const FString& Body, const FStompHeader& Header,
		const FStompRequestCompleted& CompletionCallback = FStompRequestCompleted()) = 0;

	virtual FStompClientConnectedEvent& OnConnected() = 0;
	virtual FStompClientConnectionErrorEvent& OnConnectionError() = 0;
	virtual FStompClientErrorEvent& OnError() = 0;
	virtual FStompClientClosedEvent& OnClosed() = 0;
};
