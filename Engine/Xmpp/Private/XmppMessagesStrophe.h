// Typed messages over libstrophe (the wire form is in XmppMessages.h).
#pragma once

#include "XmppConnectionThread.h"
#include "XmppMessages.h"

class FXmppConnectionStrophe;

class FXmppMessagesStrophe : public IXmppMessages, public IXmppStanzaHandler
{
public:
	explicit FXmppMessagesStrophe(FXmppConnectionStrophe& InConnection) : Connection(InConnection) {}

	// IXmppMessages, game thread.
	bool SendMessage(const FString& RecipientId, const FXmppMessage& Message) override;
	FOnXmppMessageReceived& OnMessageReceived() override { return MessageReceivedEvent; }

	// Connection thread: takes message stanzas of type "normal" (or none) that carry a typed
	// message, and error replies to messages.
	bool HandleStanza(FXmppConnectionThread& Thread, xmpp_stanza_t* Stanza) override;

private:
	FXmppConnectionStrophe& Connection;
	FOnXmppMessageReceived MessageReceivedEvent;
};
