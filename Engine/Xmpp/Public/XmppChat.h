// Private chat: plain text lines between two users, as message stanzas of type "chat" with
// the text as the body (characters that XML forbids are dropped). The receipt's Timestamp is
// the sender's delay stamp when there is one, else the time of arrival. Private messages from
// room occupants (the room service's domain) are not delivered here. Bodies are never logged.
#pragma once

#include "XmppConnection.h"

struct FXmppChatMessage
{
	FXmppUserJid FromJid;
	// An empty domain means the connection's; an empty resource the bare address.
	FXmppUserJid ToJid;
	FString Body;
	FDateTime Timestamp;
};

typedef TSharedRef<FXmppChatMessage, ESPMode::ThreadSafe> FXmppChatMessageRef;

DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnXmppChatReceived, const IXmppConnectionRef& /*Connection*/, const FXmppUserJid& /*FromJid*/,
	const FXmppChatMessageRef& /*Chat*/);

class XMPP_API IXmppChat
{
public:
	virtual ~IXmppChat() = default;

	// Sends Chat.Body to RecipientId at the domain and resource of Chat.ToJid (the connection's
	// domain when that is empty; the bare address when the resource is). True when the
	// connection is logged in, the recipient and the body are not empty, and the line was
	// queued for sending.
	virtual bool SendChat(const FString& RecipientId, const FXmppChatMessage& Chat) = 0;
	virtual FOnXmppChatReceived& OnReceiveChat() = 0;
};

typedef TSharedPtr<IXmppChat, ESPMode::ThreadSafe> IXmppChatPtr;
