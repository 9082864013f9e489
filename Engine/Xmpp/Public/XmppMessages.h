// Typed messages: a type text and a JSON payload sent from one user to another. Backend
// notifications (from "xmpp-admin"), party messages and session invites travel this way.
//
// On the wire a typed message is a message stanza of type "normal" whose body is one JSON
// object with the members "type", "payload" and "timestamp", in this order:
//
//     <message type="normal" to="..." id="..."><body>{"type":"com.example.Kind",
//         "payload":{"partyId":"..."},"timestamp":"2026-12-31T09:05:00.000Z"}</body></message>
//
// - "type": a JSON string, the message's Type.
// - "payload": a payload that is a JSON object or array is embedded as it is (its text kept
//   byte for byte); any other payload text is embedded as a JSON string. On receipt an object,
//   array, number, boolean or null gives its JSON text, a string gives the decoded string.
// - "timestamp": the sender's UTC time in ISO 8601; on receipt a missing or unreadable stamp
//   gives the time of arrival.
//
// A message stanza of type "chat" (private chat) or "groupchat" (rooms) is never a typed
// message; a "normal" one whose body is not such an object is not delivered here.
#pragma once

#include "XmppConnection.h"

struct FXmppMessage
{
	// Filled by the module on receipt; ignored when sending.
	FXmppUserJid FromJid;
	// The recipient's resource is used when sending; an empty domain means the connection's.
	FXmppUserJid ToJid;
	FString Type;
	FString Payload;
	// Filled by the module (sending: the time of the call; receipt: the sender's stamp).
	FDateTime Timestamp;
};

typedef TSharedRef<FXmppMessage, ESPMode::ThreadSafe> FXmppMessageRef;

DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnXmppMessageReceived, const IXmppConnectionRef& /*Connection*/, const FXmppUserJid& /*FromJid*/,
	const FXmppMessageRef& /*Message*/);

class XMPP_API IXmppMessages
{
public:
	virtual ~IXmppMessages() = default;

	// Sends Message to RecipientId at the domain and resource of Message.ToJid (the
	// connection's domain when that is empty; the bare address when the resource is). True
	// when the connection is logged in and the message was queued for sending.
	virtual bool SendMessage(const FString& RecipientId, const FXmppMessage& Message) = 0;

	// Typed messages received, on the game thread.
	virtual FOnXmppMessageReceived& OnMessageReceived() = 0;
};

typedef TSharedPtr<IXmppMessages, ESPMode::ThreadSafe> IXmppMessagesPtr;
