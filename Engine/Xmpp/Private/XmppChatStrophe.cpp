/*
 * Sends and receives one-to-one chat lines, crossing between the game thread and the connection
 * thread in both directions. SendChat checks the message on the game thread and queues a command
 * that builds the stanza on the connection thread. HandleStanza goes the other way: it turns a
 * stanza into a message object there and queues an event that broadcasts it on the game thread.
 */
#include "XmppChatStrophe.h"

#include "XmppAddress.h"
#include "XmppConnectionStrophe.h"
#include "XmppModule.h"
#include "XmppStanza.h"
#include "XmppTypedMessage.h"

#include <string>

namespace
{
const char* const DelayNamespace = "urn:xmpp:delay";
}

// True means only that the line was queued; a later failure to send is not reported here. The
// checks run from cheap to costly, and each refusal is logged with the id passed through Describe,
// since the id may hold control characters.
bool FXmppChatStrophe::SendChat(const FString& RecipientId, const FXmppChatMessage& Chat)
{
	if (Connection.GetLoginStatus() != EXmppLoginStatus::LoggedIn)
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot send a chat line to %s: not logged in"), *XmppAddress::Describe(RecipientId));
		return false;
	}
	if (RecipientId.IsEmpty() || Chat.Body.IsEmpty())
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot send a chat line to '%s': a recipient and a body are needed"), *XmppAddress::Describe(RecipientId));
		return false;
	}
	// Ids reach here from backend answers and other users' messages: one that cannot be written
	// would end the session.
	if (!XmppAddress::IsValidRecipient(RecipientId, Chat.ToJid.Domain, Chat.ToJid.Resource))
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot send a chat line to '%s': not an address"), *XmppAddress::Describe(RecipientId));
		return false;
	}
	// Without a domain the recipient is taken to be on the user's own server.
	const FString Domain = Chat.ToJid.Domain.IsEmpty() ? Connection.GetUserJid().Domain : Chat.ToJid.Domain;
	const FXmppUserJid To(RecipientId, Domain, Chat.ToJid.Resource);
	const std::string ToText = To.GetFullPath().ToUtf8();
	const std::string Body = XmppText::ForXml(Chat.Body.ToUtf8());
	LOG_LINE(LogXmpp, VeryVerbose, TEXT("Sending a chat line to %s"), *To.GetFullPath());
	// The command runs later on another thread, so it captures its own copies of the texts and
	// refers to neither Chat nor RecipientId.
	Connection.QueueCommand([ToText, Body](FXmppConnectionThread& Thread)
		{
			XmppStanza::FOwned Stanza(xmpp_message_new(Thread.GetContext(), "chat", ToText.c_str(), Thread.NewId("chat").c_str()));
			xmpp_message_set_body(Stanza.get(), Body.c_str());
			Thread.Send(MoveTemp(Stanza));
		});
	return true;
}

// Returns false only for a stanza of another type. A chat stanza without a body counts as handled,
// though no event is raised for it.
bool FXmppChatStrophe::HandleStanza(FXmppConnectionThread& Thread, xmpp_stanza_t* Stanza)
{
	if (XmppStanza::Attribute(Stanza, "type") != "chat")
	{
		return false;
	}
	// Chat states and receipts come without a body.
	xmpp_stanza_t* BodyElement = XmppStanza::Child(Stanza, "body");
	if (!BodyElement)
	{
		return true;
	}
	// The user's address is taken from the session on this thread; the connection's own UserJid is
	// changed on the game thread.
	const FXmppUserJid& Own = Thread.GetSessionJid();
	const std::string From = XmppStanza::Attribute(Stanza, "from");
	const std::string To = XmppStanza::Attribute(Stanza, "to");

	TSharedRef<FXmppChatMessage, ESPMode::ThreadSafe> Chat = MakeShared<FXmppChatMessage, ESPMode::ThreadSafe>();
	// A stanza without a sender is attributed to the server: an empty id at the user's domain.
	Chat->FromJid = From.empty() ? FXmppUserJid(FString(), Own.Domain) : FXmppUserJid::FromFullJid(FString::FromUtf8(From));
	Chat->ToJid = To.empty() ? Own : FXmppUserJid::FromFullJid(FString::FromUtf8(To));
	Chat->Body = FString::FromUtf8(XmppStanza::Text(BodyElement));
	const std::string Stamp = XmppStanza::Attribute(XmppStanza::Child(Stanza, "delay", DelayNamespace), "stamp");
	// A delay stamp gives the time of a line that was held back before delivery. Without one, or
	// with one that does not parse, the time of receipt is used.
	if (Stamp.empty() || !FDateTime::ParseIso8601(*FString::FromUtf8(Stamp), Chat->Timestamp))
	{
		Chat->Timestamp = FDateTime::UtcNow();
	}
	LOG_LINE(LogXmpp, VeryVerbose, TEXT("Received a chat line from %s"), *Chat->FromJid.GetFullPath());
	Connection.QueueEvent([this, Chat]() { ChatReceivedEvent.Broadcast(Connection.AsShared(), Chat->FromJid, Chat); });
	return true;
}
