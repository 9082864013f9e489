/*
 * Sends and receives typed messages as ordinary message stanzas whose body holds the encoded type,
 * payload and time. SendMessage checks and encodes on the game thread, then queues a command that
 * builds the stanza on the connection thread. HandleStanza goes the other way: it decodes on the
 * connection thread and queues an event that broadcasts the message.
 */
#include "XmppMessagesStrophe.h"

#include "XmppAddress.h"
#include "XmppConnectionStrophe.h"
#include "XmppModule.h"
#include "XmppStanza.h"
#include "XmppTypedMessage.h"

#include <string>

bool FXmppMessagesStrophe::SendMessage(const FString& RecipientId, const FXmppMessage& Message)
{
	if (Connection.GetLoginStatus() != EXmppLoginStatus::LoggedIn)
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot send a message of type %s to %s: not logged in"), *Message.Type, *XmppAddress::Describe(RecipientId));
		return false;
	}
	if (RecipientId.IsEmpty() || Message.Type.IsEmpty())
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot send a message of type '%s' to '%s': a recipient and a type are needed"), *Message.Type, *XmppAddress::Describe(RecipientId));
		return false;
	}
	// Ids reach here from backend answers and other users' messages: one that cannot be written
	// would end the session.
	if (!XmppAddress::IsValidRecipient(RecipientId, Message.ToJid.Domain, Message.ToJid.Resource))
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot send a message of type %s to '%s': not an address"), *Message.Type, *XmppAddress::Describe(RecipientId));
		return false;
	}
	// Without a domain in ToJid the recipient is taken to be on the user's own domain.
	const FString Domain = Message.ToJid.Domain.IsEmpty() ? Connection.GetUserJid().Domain : Message.ToJid.Domain;
	const FXmppUserJid To(RecipientId, Domain, Message.ToJid.Resource);
	const std::string ToText = To.GetFullPath().ToUtf8();
	const std::string Body = XmppTypedMessage::Encode(Message.Type, Message.Payload, FDateTime::UtcNow());

	// The payload may carry secrets of the services above (party access keys): only the type
	// and the recipient are logged.
	LOG_LINE(LogXmpp, VeryVerbose, TEXT("Sending a message of type %s to %s"), *Message.Type, *To.GetFullPath());
	// The command runs later on another thread, so it captures finished strings by value, and the
	// stanza is made there with that thread's context.
	Connection.QueueCommand([ToText, Body](FXmppConnectionThread& Thread)
		{
			XmppStanza::FOwned Stanza(xmpp_message_new(Thread.GetContext(), "normal", ToText.c_str(), Thread.NewId("msg").c_str()));
			xmpp_message_set_body(Stanza.get(), Body.c_str());
			Thread.Send(MoveTemp(Stanza));
		});
	// True means queued. A later delivery failure comes back as an error stanza, which
	// HandleStanza just logs.
	return true;
}

bool FXmppMessagesStrophe::HandleStanza(FXmppConnectionThread& Thread, xmpp_stanza_t* Stanza)
{
	const std::string Type = XmppStanza::Attribute(Stanza, "type");
	const FString From = FString::FromUtf8(XmppStanza::Attribute(Stanza, "from"));
	if (Type == "error")
	{
		xmpp_stanza_t* Error = XmppStanza::Child(Stanza, "error");
		// The condition is the element name of the first child of the error element.
		const char* Condition = Error && xmpp_stanza_get_children(Error) ? xmpp_stanza_get_name(xmpp_stanza_get_children(Error)) : nullptr;
		LOG_LINE(LogXmpp, Verbose, TEXT("A message to %s could not be delivered: %s"), *From, *FString::FromUtf8(Condition ? Condition : "unknown"));
		return true;
	}
	if (!Type.empty() && Type != "normal")
	{
		// Not claimed, so that another handler can take it: "groupchat", for one, belongs to the
		// room chat.
		return false;
	}
	const std::string Body = XmppStanza::ChildText(Stanza, "body");
	XmppTypedMessage::FDecoded Decoded;
	FString Reason;
	// An undecodable message is still claimed. An empty body skips Decode, so Reason stays empty
	// and the log says "no body".
	if (Body.empty() || !XmppTypedMessage::Decode(Body, Decoded, Reason))
	{
		LOG_LINE(LogXmpp, Verbose, TEXT("Ignoring a message from %s that is not a typed message: %s"), *From,
			Body.empty() ? TEXT("no body") : *Reason);
		return true;
	}

	const FXmppUserJid& Own = Thread.GetSessionJid();
	TSharedRef<FXmppMessage, ESPMode::ThreadSafe> Message = MakeShared<FXmppMessage, ESPMode::ThreadSafe>();
	// A stanza without a sender comes from the user's own server.
	Message->FromJid = From.IsEmpty() ? FXmppUserJid(FString(), Own.Domain) : FXmppUserJid::FromFullJid(From);
	const std::string To = XmppStanza::Attribute(Stanza, "to");
	Message->ToJid = To.empty() ? Own : FXmppUserJid::FromFullJid(FString::FromUtf8(To));
	Message->Type = MoveTemp(Decoded.Type);
	Message->Payload = MoveTemp(Decoded.Payload);
	// Without a time from the sender, the time of arrival stands in.
	Message->Timestamp = Decoded.bHasTimestamp ? Decoded.Timestamp : FDateTime::UtcNow();

	LOG_LINE(LogXmpp, VeryVerbose, TEXT("Received a message of type %s from %s"), *Message->Type, *Message->FromJid.GetFullPath());
	// The shared reference keeps the message alive until the queued event has run.
	Connection.QueueEvent([this, Message]() { MessageReceivedEvent.Broadcast(Connection.AsShared(), Message->FromJid, Message); });
	return true;
}
