// Private chat: plain text lines between two users, as message stanzas of type "chat" with
// the text as the body. Declared for the chat service; connections do not offer it yet
// (IXmppConnection::PrivateChat is empty).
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

	// True when the line was queued for sending.
	virtual bool SendChat(const FString& RecipientId, const FXmppChatMessage& Chat) = 0;
	virtual FOnXmppChatReceived& OnReceiveChat() = 0;
};

typedef TSharedPtr<IXmppChat, ESPMode::ThreadSafe> IXmppChatPtr;
