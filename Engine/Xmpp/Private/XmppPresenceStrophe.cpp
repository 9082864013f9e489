/*
 * Publishes the local user's presence and keeps a list of the available resources of other users.
 * An outgoing presence starts on the game thread, which flattens it into plain strings and queues
 * a command; the connection thread then builds and sends the stanza. An incoming stanza is parsed
 * on the connection thread into a new record, which a queued event stores and broadcasts. Roster
 * and OwnPresence are touched only by game-thread code and queued events, so they need no lock.
 */
#include "XmppPresenceStrophe.h"

#include "XmppAddress.h"
#include "XmppConnectionStrophe.h"
#include "XmppModule.h"
#include "XmppStanza.h"

#include <string>

namespace
{
const char* const DelayNamespace = "urn:xmpp:delay";
const char* const MucUserNamespace = "http://jabber.org/protocol/muc#user";
const char* const RosterNamespace = "jabber:iq:roster";

// Null means that no show element is written. Online and Offline both end here: plain availability
// has no show value, and going offline is carried by the stanza's type.
const char* ShowOf(EXmppPresenceStatus::Type Status)
{
	switch (Status)
	{
	case EXmppPresenceStatus::Away:
		return "away";
	case EXmppPresenceStatus::ExtendedAway:
		return "xa";
	case EXmppPresenceStatus::DoNotDisturb:
		return "dnd";
	case EXmppPresenceStatus::Chat:
		return "chat";
	default:
		return nullptr;
	}
}

// The reverse of ShowOf. Missing or unknown text counts as Online, so a presence without a show
// element is simply available.
EXmppPresenceStatus::Type StatusOf(const std::string& Show)
{
	if (Show == "away")
	{
		return EXmppPresenceStatus::Away;
	}
	if (Show == "xa")
	{
		return EXmppPresenceStatus::ExtendedAway;
	}
	if (Show == "dnd")
	{
		return EXmppPresenceStatus::DoNotDisturb;
	}
	if (Show == "chat")
	{
		return EXmppPresenceStatus::Chat;
	}
	return EXmppPresenceStatus::Online;
}

// What a presence stanza needs, taken on the game thread.
struct FPresenceWire
{
	bool bAvailable = true;
	std::string Show;
	std::string Status;
	std::string Stamp;
};

FPresenceWire ToWire(const FXmppUserPresence& Presence)
{
	FPresenceWire Wire;
	// Either field alone takes the user offline: bIsAvailable set together with the status Offline
	// still gives false.
	Wire.bAvailable = Presence.bIsAvailable && Presence.Status != EXmppPresenceStatus::Offline;
	// The null test matters, as a std::string cannot be assigned from a null pointer.
	if (const char* Show = ShowOf(Presence.Status))
	{
		Wire.Show = Show;
	}
	Wire.Status = Presence.StatusStr.ToUtf8();
	Wire.Stamp = Presence.SentTime.ToIso8601().ToUtf8();
	return Wire;
}

void SendPresence(FXmppConnectionThread& Thread, const FPresenceWire& Wire)
{
	xmpp_ctx_t* Ctx = Thread.GetContext();
	XmppStanza::FOwned Stanza(xmpp_presence_new(Ctx));
	// Unavailable wins over show: with bIsAvailable false and the status Away, Wire.Show holds
	// "away" but only the type is written. The status text below goes out in both cases.
	if (!Wire.bAvailable)
	{
		xmpp_stanza_set_type(Stanza.get(), "unavailable");
	}
	else if (!Wire.Show.empty())
	{
		XmppStanza::AddTextChild(Ctx, Stanza.get(), "show", Wire.Show);
	}
	if (!Wire.Status.empty())
	{
		XmppStanza::AddTextChild(Ctx, Stanza.get(), "status", Wire.Status);
	}
	XmppStanza::FOwned Delay = XmppStanza::NewElement(Ctx, "delay", DelayNamespace);
	xmpp_stanza_set_attribute(Delay.get(), "stamp", Wire.Stamp.c_str());
	XmppStanza::AddChild(Stanza.get(), MoveTemp(Delay));
	Thread.Send(MoveTemp(Stanza));
}
} // namespace

// True means that the presence was queued, not that the server has received it.
bool FXmppPresenceStrophe::UpdatePresence(const FXmppUserPresence& Presence)
{
	if (Connection.GetLoginStatus() != EXmppLoginStatus::LoggedIn)
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot update the presence of %s: not logged in"), *Connection.GetUserJid().GetFullPath());
		return false;
	}
	Publish(Presence);
	return true;
}

void FXmppPresenceStrophe::Publish(const FXmppUserPresence& Presence)
{
	// Only the status, its text and the availability are taken from the caller. Address, time,
	// application and platform are overwritten from the session, so OwnPresence describes this
	// login whatever was passed in.
	OwnPresence = Presence;
	OwnPresence.bIsAvailable = Presence.bIsAvailable && Presence.Status != EXmppPresenceStatus::Offline;
	OwnPresence.UserJid = Connection.GetUserJid();
	OwnPresence.SentTime = FDateTime::UtcNow();
	FXmppUserJid::ParseResource(OwnPresence.UserJid.Resource, OwnPresence.AppId, OwnPresence.Platform);

	const FPresenceWire Wire = ToWire(OwnPresence);
	// The strings are captured by value because the command runs later on another thread, when
	// OwnPresence may already have changed.
	Connection.QueueCommand([Wire](FXmppConnectionThread& Thread) { SendPresence(Thread, Wire); });
}

// The answer is not returned here: it arrives as ordinary presence through HandleStanza and
// reaches the caller by OnPresenceReceived.
bool FXmppPresenceStrophe::QueryPresence(const FString& UserId)
{
	if (Connection.GetLoginStatus() != EXmppLoginStatus::LoggedIn)
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot query the presence of %s: not logged in"), *XmppAddress::Describe(UserId));
		return false;
	}
	// Ids reach here from backend answers: one that cannot be written would end the session.
	if (!XmppAddress::IsValidLocalPart(UserId))
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot query the presence of '%s': not a user id"), *XmppAddress::Describe(UserId));
		return false;
	}
	const std::string To = FXmppUserJid(UserId, Connection.GetUserJid().Domain).GetBareJid().ToUtf8();
	Connection.QueueCommand([To](FXmppConnectionThread& Thread)
		{
			XmppStanza::FOwned Probe(xmpp_presence_new(Thread.GetContext()));
			xmpp_stanza_set_type(Probe.get(), "probe");
			xmpp_stanza_set_to(Probe.get(), To.c_str());
			Thread.Send(MoveTemp(Probe));
		});
	return true;
}

void FXmppPresenceStrophe::GetRosterPresence(const FString& UserId, TArray<FXmppUserPresencePtr>& OutPresence)
{
	OutPresence.Reset();
	const FString& Domain = Connection.GetUserJid().Domain;
	for (const FUserEntry& Entry : Roster)
	{
		if (Entry.UserId == UserId && Entry.Domain.Equals(Domain, ESearchCase::IgnoreCase))
		{
			// The caller shares these records with the roster. Store replaces a record instead of
			// editing it, so a list handed out earlier keeps its old values.
			for (const TSharedRef<FXmppUserPresence, ESPMode::ThreadSafe>& Resource : Entry.Resources)
			{
				OutPresence.Add(Resource);
			}
			return;
		}
	}
}

void FXmppPresenceStrophe::OnLoggedOut()
{
	Roster.Reset();
	OwnPresence = FXmppUserPresence();
}

// Keeps two rules: a user has at most one entry, and an entry has at least one resource.
// GetRosterPresence relies on the first when it stops at the first match.
void FXmppPresenceStrophe::Store(const TSharedRef<FXmppUserPresence, ESPMode::ThreadSafe>& Presence)
{
	// Users are told apart by their bare address: the same id on another domain is someone else.
	const int32 EntryIndex = Roster.IndexOfByPredicate([&](const FUserEntry& Candidate)
		{ return Candidate.UserId == Presence->UserJid.Id && Candidate.Domain.Equals(Presence->UserJid.Domain, ESearchCase::IgnoreCase); });
	if (Presence->UserJid.Resource.IsEmpty())
	{
		// Unavailable from the bare address (the answer to a probe when no resource is online)
		// speaks for every resource: none is a resource of its own.
		if (EntryIndex != INDEX_NONE && !Presence->bIsAvailable)
		{
			Roster.RemoveAt(EntryIndex);
		}
		return;
	}
	if (!Presence->bIsAvailable)
	{
		// A resource that went offline is gone: every login brings a new one, so keeping them
		// would grow the list for ever and leave the user reachable where he is not.
		if (EntryIndex != INDEX_NONE)
		{
			TArray<TSharedRef<FXmppUserPresence, ESPMode::ThreadSafe>>& Resources = Roster[EntryIndex].Resources;
			Resources.RemoveAll([&](const TSharedRef<FXmppUserPresence, ESPMode::ThreadSafe>& Resource)
				{ return Resource->UserJid.Resource.Equals(Presence->UserJid.Resource, ESearchCase::CaseSensitive); });
			// With two resources online, the first to leave only shortens the list; the second
			// takes the whole entry with it.
			if (Resources.Num() == 0)
			{
				Roster.RemoveAt(EntryIndex);
			}
		}
		return;
	}
	if (EntryIndex == INDEX_NONE)
	{
		Roster.Add(FUserEntry{Presence->UserJid.Id, Presence->UserJid.Domain, {}});
	}
	// The reference is taken after the Add above, which may move the array's elements. EntryIndex
	// still says INDEX_NONE for a new user, whose entry is then the last one.
	FUserEntry& Entry = EntryIndex == INDEX_NONE ? Roster.Last() : Roster[EntryIndex];
	for (TSharedRef<FXmppUserPresence, ESPMode::ThreadSafe>& Resource : Entry.Resources)
	{
		if (Resource->UserJid.Resource.Equals(Presence->UserJid.Resource, ESearchCase::CaseSensitive))
		{
			Resource = Presence;
			return;
		}
	}
	Entry.Resources.Add(Presence);
}

// Already on the connection thread, so the stanza is sent directly. OwnPresence belongs to the
// game thread and is set by the queued event, from a copy of the session's address.
void FXmppPresenceStrophe::OnSessionStarted(FXmppConnectionThread& Thread)
{
	FXmppUserPresence Initial;
	Initial.Status = EXmppPresenceStatus::Online;
	Initial.bIsAvailable = true;
	Initial.SentTime = FDateTime::UtcNow();
	SendPresence(Thread, ToWire(Initial));

	const FXmppUserJid Jid = Thread.GetSessionJid();
	Connection.QueueEvent([this, Initial, Jid]() mutable
		{
			Initial.UserJid = Jid;
			FXmppUserJid::ParseResource(Jid.Resource, Initial.AppId, Initial.Platform);
			OwnPresence = Initial;
		});
}

// True means the stanza is dealt with; false leaves it to the caller.
bool FXmppPresenceStrophe::HandleStanza(FXmppConnectionThread& Thread, xmpp_stanza_t* Stanza)
{
	const std::string Type = XmppStanza::Attribute(Stanza, "type");
	const std::string From = XmppStanza::Attribute(Stanza, "from");
	if (std::string(xmpp_stanza_get_name(Stanza)) == "iq")
	{
		// A roster push comes from the server (no sender, or the own bare address) and is
		// acknowledged; from anyone else it is refused by the caller's default answer.
		const FXmppUserJid Own = Thread.GetSessionJid();
		if (Type != "set" || !XmppStanza::Child(Stanza, "query", RosterNamespace)
			|| (!From.empty() && FString::FromUtf8(From) != Own.GetBareJid()))
		{
			return false;
		}
		XmppStanza::FOwned Reply(xmpp_stanza_reply(Stanza));
		xmpp_stanza_set_type(Reply.get(), "result");
		Thread.Send(MoveTemp(Reply));
		return true;
	}
	if (Type == "subscribe")
	{
		LOG_LINE(LogXmpp, Verbose, TEXT("Leaving the subscription request of %s unanswered"), *FString::FromUtf8(From));
		return true;
	}
	// Subscriptions, probes and errors are roster work; occupants of rooms belong to
	// multi-user chat.
	if ((!Type.empty() && Type != "unavailable") || From.empty() || XmppStanza::Child(Stanza, "x", MucUserNamespace))
	{
		return false;
	}

	TSharedRef<FXmppUserPresence, ESPMode::ThreadSafe> Presence = MakeShared<FXmppUserPresence, ESPMode::ThreadSafe>();
	Presence->UserJid = FXmppUserJid::FromFullJid(FString::FromUtf8(From));
	// After the check above the type is either empty or "unavailable", so empty alone means
	// available.
	Presence->bIsAvailable = Type.empty();
	Presence->Status = Presence->bIsAvailable ? StatusOf(XmppStanza::ChildText(Stanza, "show")) : EXmppPresenceStatus::Offline;
	Presence->StatusStr = FString::FromUtf8(XmppStanza::ChildText(Stanza, "status"));
	const std::string Stamp = XmppStanza::Attribute(XmppStanza::Child(Stanza, "delay", DelayNamespace), "stamp");
	// Without a readable stamp, the time of arrival stands in for the time of sending.
	if (Stamp.empty() || !FDateTime::ParseIso8601(*FString::FromUtf8(Stamp), Presence->SentTime))
	{
		Presence->SentTime = FDateTime::UtcNow();
	}
	FXmppUserJid::ParseResource(Presence->UserJid.Resource, Presence->AppId, Presence->Platform);

	Connection.QueueEvent([this, Presence]()
		{
			// Stored before the broadcast, so a handler that calls GetRosterPresence already sees
			// the change. Unavailable presence is broadcast too, although Store keeps no record of
			// it.
			Store(Presence);
			PresenceReceivedEvent.Broadcast(Connection.AsShared(), Presence->UserJid, Presence);
		});
	return true;
}
