// Private chat over libstrophe (the wire form is in XmppChat.h).
#pragma once

#include "XmppChat.h"
#include "XmppConnectionThread.h"

class FXmppConnectionStrophe;

class FXmppChatStrophe : public IXmppChat, public IXmppStanzaHandler
{
public:
	explicit FXmppChatStrophe(FXmppConnectionStrophe& InConnection) : Connection(InConnection) {}

	// IXmppChat, game thread.
	bool SendChat(const FString& RecipientId, const FXmppChatMessage& Chat) override;
	FOnXmppChatReceived& OnReceiveChat() override { return ChatReceivedEvent; }

	// Connection thread: message stanzas of type "chat" with a body.
	bool HandleStanza(FXmppConnectionThread& Thread, xmpp_stanza_t* Stanza) override;

private:
	FXmppConnectionStrophe& Connection;
	FOnXmppChatReceived ChatReceivedEvent;
};
