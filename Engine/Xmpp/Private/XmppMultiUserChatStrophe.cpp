/*
 * Keeps a small state machine for each chat room the user enters. A request checks login and
 * state, records what is pending and queues a stanza for the connection thread. HandleStanza, on
 * that thread, leaves Rooms alone: it turns replies into plain records and queues them as events.
 * The Handle methods then carry a room from Creating or Joining to Joined, or drop it once the
 * server confirms the leave, and FireResult reports the outcome. State is updated before an event
 * is broadcast, since a handler may call straight back in.
 */
#include "XmppMultiUserChatStrophe.h"

#include "XmppAddress.h"
#include "XmppConnectionStrophe.h"
#include "XmppModule.h"
#include "XmppStanza.h"
#include "XmppTypedMessage.h"

#include <string>

namespace
{
const char* const MucNamespace = "http://jabber.org/protocol/muc";
const char* const MucUserNamespace = "http://jabber.org/protocol/muc#user";
const char* const MucOwnerNamespace = "http://jabber.org/protocol/muc#owner";
const char* const DataFormsNamespace = "jabber:x:data";
const char* const DelayNamespace = "urn:xmpp:delay";
// Marks the ids of owner forms, so that HandleStanza can tell their answers from other iq stanzas.
const char* const FormIdPrefix = "mucform-";
// Room lines kept per room, history included.
constexpr int32 MaxKeptMessages = 100;

bool IsValidRoomId(const FString& RoomId)
{
	return XmppAddress::IsValidLocalPart(RoomId, false);
}

bool IsValidNickname(const FString& Nickname)
{
	return XmppAddress::IsValidResource(Nickname);
}

// Empty or unknown text falls through to None.
EXmppChatMemberAffiliation::Type AffiliationOf(const FString& Text)
{
	if (Text == TEXT("owner"))
	{
		return EXmppChatMemberAffiliation::Owner;
	}
	if (Text == TEXT("admin"))
	{
		return EXmppChatMemberAffiliation::Admin;
	}
	if (Text == TEXT("member"))
	{
		return EXmppChatMemberAffiliation::Member;
	}
	if (Text == TEXT("outcast"))
	{
		return EXmppChatMemberAffiliation::Outcast;
	}
	return EXmppChatMemberAffiliation::None;
}

EXmppChatMemberRole::Type RoleOf(const FString& Text)
{
	if (Text == TEXT("moderator"))
	{
		return EXmppChatMemberRole::Moderator;
	}
	if (Text == TEXT("participant"))
	{
		return EXmppChatMemberRole::Participant;
	}
	if (Text == TEXT("visitor"))
	{
		return EXmppChatMemberRole::Visitor;
	}
	return EXmppChatMemberRole::None;
}

const TCHAR* AffiliationName(EXmppChatMemberAffiliation::Type Affiliation)
{
	switch (Affiliation)
	{
	case EXmppChatMemberAffiliation::Owner:
		return TEXT("Owner");
	case EXmppChatMemberAffiliation::Admin:
		return TEXT("Admin");
	case EXmppChatMemberAffiliation::Member:
		return TEXT("Member");
	case EXmppChatMemberAffiliation::Outcast:
		return TEXT("Outcast");
	default:
		return TEXT("None");
	}
}

const TCHAR* RoleName(EXmppChatMemberRole::Type Role)
{
	switch (Role)
	{
	case EXmppChatMemberRole::Moderator:
		return TEXT("Moderator");
	case EXmppChatMemberRole::Participant:
		return TEXT("Participant");
	case EXmppChatMemberRole::Visitor:
		return TEXT("Visitor");
	default:
		return TEXT("None");
	}
}

// One presence can carry several status elements, so all children are searched. A null X counts as
// having no status.
bool HasStatus(xmpp_stanza_t* X, const char* Code)
{
	for (xmpp_stanza_t* Child = X ? xmpp_stanza_get_children(X) : nullptr; Child; Child = xmpp_stanza_get_next(Child))
	{
		const char* Name = xmpp_stanza_is_tag(Child) ? xmpp_stanza_get_name(Child) : nullptr;
		if (Name && std::string(Name) == "status" && XmppStanza::Attribute(Child, "code") == Code)
		{
			return true;
		}
	}
	return false;
}

FString Utf8(const std::string& Text)
{
	return FString::FromUtf8(Text);
}

typedef std::vector<std::pair<std::string, std::string>> FFormFields;

FFormFields FormFieldsOf(const FXmppRoomConfig& Config)
{
	// A public room is sent an empty secret even when Config holds a password, and so is a private
	// room without one.
	const bool bPassword = Config.bIsPrivate && !Config.Password.IsEmpty();
	// History lengths below zero are sent as 0: -5 becomes "0", 20 becomes "20".
	return {
		{"FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig"},
		{"muc#roomconfig_roomname", Config.RoomName.ToUtf8()},
		{"muc#roomconfig_roomdesc", Config.RoomDesc.ToUtf8()},
		{"muc#roomconfig_persistentroom", Config.bIsPersistent ? "1" : "0"},
		{"muc#roomconfig_publicroom", Config.bIsPrivate ? "0" : "1"},
		{"muc#roomconfig_roomsecret", bPassword ? Config.Password.ToUtf8() : std::string()},
		{"muc#roomconfig_whois", "anyone"},
		{"muc#roomconfig_historylength", std::to_string(Config.MaxHistory > 0 ? Config.MaxHistory : 0)},
		{"muc#roomconfig_defaulthistorymessages", std::to_string(Config.MaxHistory > 0 ? Config.MaxHistory : 0)},
	};
}
} // namespace

// ---- Requests ------------------------------------------------------------------------------

bool FXmppMultiUserChatStrophe::CheckRequest(const TCHAR* What, const FString& RoomId, const FString& Nickname) const
{
	// The first failed check sets the reason, and an empty reason means the request may go on. An
	// empty nickname passes, because configuring, exiting and chatting have none to give;
	// CreateRoom and Join refuse it themselves.
	FString Refusal;
	if (Connection.GetLoginStatus() != EXmppLoginStatus::LoggedIn)
	{
		Refusal = TEXT("not logged in");
	}
	else if (!IsValidRoomId(RoomId))
	{
		Refusal = TEXT("the room id cannot be part of an address");
	}
	else if (!Nickname.IsEmpty() && !IsValidNickname(Nickname))
	{
		Refusal = TEXT("the nickname cannot be part of an address");
	}
	if (Refusal.IsEmpty())
	{
		return true;
	}
	LOG_LINE(LogXmpp, Warning, TEXT("Cannot %s room '%s': %s"), What, *RoomId, *Refusal);
	return false;
}

TSharedPtr<FXmppMultiUserChatStrophe::FRoom, ESPMode::ThreadSafe> FXmppMultiUserChatStrophe::FindRoom(const FString& RoomId) const
{
	const FRoomRef* Found = Rooms.Find(RoomId);
	return Found ? TSharedPtr<FRoom, ESPMode::ThreadSafe>(*Found) : nullptr;
}

TSharedPtr<FXmppMultiUserChatStrophe::FRoom, ESPMode::ThreadSafe> FXmppMultiUserChatStrophe::FindShownRoom(const FString& RoomId) const
{
	TSharedPtr<FRoom, ESPMode::ThreadSafe> Room = FindRoom(RoomId);
	// A room being left quietly stays in Rooms until the server confirms, but queries must not
	// show it: its request has already been reported as failed.
	return Room && !Room->bQuietExit ? Room : nullptr;
}

void FXmppMultiUserChatStrophe::RemoveRoom(const FString& RoomId)
{
	// Callers often pass the room's own RoomId, so they must hold a shared reference to the room
	// across this call.
	Rooms.Remove(RoomId);
}

void FXmppMultiUserChatStrophe::LeaveQuietly(FRoom& Room)
{
	// Used when a creation fails after the server has let the user in. The entry stays in Rooms so
	// that a new request for the same room can wait behind the leave, and no exit event follows,
	// since the caller never got the room.
	Room.State = EState::Exiting;
	Room.JoinOp = EOp::None;
	Room.bQuietExit = true;
	Room.Members.Reset();
	Room.Messages.Reset();
	SendLeavePresence(Room.RoomId, Room.Nickname);
}

bool FXmppMultiUserChatStrophe::QueueBehindQuietExit(const FString& RoomId, EOp Op, const FString& Nickname, const FString& Password,
	const FXmppRoomConfig& Config)
{
	TSharedPtr<FRoom, ESPMode::ThreadSafe> Room = FindRoom(RoomId);
	// One request can wait per room. False tells the caller to carry on, and a second request then
	// meets the ordinary "already in the room" refusal.
	if (!Room || !Room->bQuietExit || Room->Queued.Op != EOp::None)
	{
		return false;
	}
	Room->Queued = FRoom::FQueuedRequest{Op, Nickname, Password, Config};
	LOG_LINE(LogXmpp, Verbose, TEXT("Room %s: the request waits until the room has let the user go"), *RoomId);
	return true;
}

std::string FXmppMultiUserChatStrophe::RoomAddress(const FString& RoomId) const
{
	return (RoomId + TEXT("@") + Connection.GetServer().GetMucDomain()).ToUtf8();
}

FXmppUserJid FXmppMultiUserChatStrophe::OccupantJid(const FRoom& Room, const FString& Nick) const
{
	return FXmppUserJid(Room.RoomId, Connection.GetServer().GetMucDomain(), Nick);
}

// Enters a room, or changes the nickname when the user is in it already: XMPP uses the same
// presence for both. The command captures copies of the strings, as the room may be gone by the
// time it runs.
void FXmppMultiUserChatStrophe::SendJoinPresence(const FString& RoomId, const FString& Nick, const FString& Password, int32 MaxHistory)
{
	const std::string To = RoomAddress(RoomId) + "/" + XmppText::ForXml(Nick.ToUtf8());
	const std::string Secret = Password.ToUtf8();
	const std::string History = std::to_string(MaxHistory > 0 ? MaxHistory : 0);
	Connection.QueueCommand([To, Secret, History](FXmppConnectionThread& Thread)
		{
			xmpp_ctx_t* Ctx = Thread.GetContext();
			XmppStanza::FOwned Presence(xmpp_presence_new(Ctx));
			xmpp_stanza_set_to(Presence.get(), To.c_str());
			XmppStanza::FOwned X = XmppStanza::NewElement(Ctx, "x", MucNamespace);
			XmppStanza::FOwned HistoryElement = XmppStanza::NewElement(Ctx, "history");
			// "0" asks for no history, which is what a nickname change wants; the earlier lines
			// are kept already.
			xmpp_stanza_set_attribute(HistoryElement.get(), "maxstanzas", History.c_str());
			XmppStanza::AddChild(X.get(), MoveTemp(HistoryElement));
			// A room without a password gets no password element at all.
			if (!Secret.empty())
			{
				XmppStanza::AddTextChild(Ctx, X.get(), "password", Secret);
			}
			XmppStanza::AddChild(Presence.get(), MoveTemp(X));
			Thread.Send(MoveTemp(Presence));
		});
}

void FXmppMultiUserChatStrophe::SendLeavePresence(const FString& RoomId, const FString& Nick)
{
	const std::string To = RoomAddress(RoomId) + "/" + XmppText::ForXml(Nick.ToUtf8());
	Connection.QueueCommand([To](FXmppConnectionThread& Thread)
		{
			XmppStanza::FOwned Presence(xmpp_presence_new(Thread.GetContext()));
			xmpp_stanza_set_to(Presence.get(), To.c_str());
			// An unavailable presence sent to the occupant address is how a room is left.
			xmpp_stanza_set_type(Presence.get(), "unavailable");
			Thread.Send(MoveTemp(Presence));
		});
}

void FXmppMultiUserChatStrophe::SendOwnerForm(FRoom& Room, EOp Op, const FXmppRoomConfig& Config)
{
	// The id is recorded before the command is queued, because HandleIqResult finds the room by
	// it. A room has one such slot, so a second form must not start before the first is answered.
	Room.PendingIqId = FormIdPrefix + std::to_string(NextFormId++);
	Room.IqOp = Op;
	// Held apart from Room.Config until the server accepts it. On the create path Config is this
	// very member, so the assignment can be to itself.
	Room.PendingConfig = Config;
	const std::string To = RoomAddress(Room.RoomId);
	const std::string Id = Room.PendingIqId;
	const FFormFields Fields = FormFieldsOf(Config);
	Connection.QueueCommand([To, Id, Fields](FXmppConnectionThread& Thread)
		{
			xmpp_ctx_t* Ctx = Thread.GetContext();
			XmppStanza::FOwned Iq(xmpp_iq_new(Ctx, "set", Id.c_str()));
			xmpp_stanza_set_to(Iq.get(), To.c_str());
			XmppStanza::FOwned Query = XmppStanza::NewElement(Ctx, "query", MucOwnerNamespace);
			XmppStanza::FOwned Form = XmppStanza::NewElement(Ctx, "x", DataFormsNamespace);
			xmpp_stanza_set_type(Form.get(), "submit");
			for (const auto& [Var, Value] : Fields)
			{
				XmppStanza::FOwned Field = XmppStanza::NewElement(Ctx, "field");
				xmpp_stanza_set_attribute(Field.get(), "var", Var.c_str());
				XmppStanza::AddTextChild(Ctx, Field.get(), "value", Value);
				XmppStanza::AddChild(Form.get(), MoveTemp(Field));
			}
			// Ownership moves outwards, form into query into iq, so the inner elements must be
			// complete before this point.
			XmppStanza::AddChild(Query.get(), MoveTemp(Form));
			XmppStanza::AddChild(Iq.get(), MoveTemp(Query));
			Thread.Send(MoveTemp(Iq));
		});
}

bool FXmppMultiUserChatStrophe::CreateRoom(const FString& RoomId, const FString& Nickname, const FXmppRoomConfig& RoomConfig)
{
	if (!CheckRequest(TEXT("create"), RoomId, Nickname))
	{
		return false;
	}
	// An empty nickname skips the queue, so that it is refused below instead of failing later
	// through an event.
	if (!Nickname.IsEmpty() && QueueBehindQuietExit(RoomId, EOp::Create, Nickname, FString(), RoomConfig))
	{
		return true;
	}
	if (Nickname.IsEmpty() || FindRoom(RoomId))
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot create room '%s': %s"), *RoomId, Nickname.IsEmpty() ? TEXT("no nickname") : TEXT("already in the room"));
		return false;
	}
	FRoomRef Room = MakeShared<FRoom, ESPMode::ThreadSafe>();
	Room->RoomId = RoomId;
	Room->Nickname = Nickname;
	Room->State = EState::Creating;
	Room->JoinOp = EOp::Create;
	Room->PendingConfig = RoomConfig;
	Room->Info.Id = RoomId;
	// Added before the presence goes out, since HandlePresence ignores rooms it cannot find. The
	// creation goes on there, when the user's own presence arrives.
	Rooms.Add(RoomId, Room);
	LOG_LINE(LogXmpp, Verbose, TEXT("Creating room %s as %s"), *RoomId, *Nickname);
	SendJoinPresence(RoomId, Nickname, FString(), RoomConfig.MaxHistory);
	return true;
}

bool FXmppMultiUserChatStrophe::Join(EOp Op, const FString& RoomId, const FString& Nickname, const FString& Password)
{
	const TCHAR* What = Op == EOp::JoinPrivate ? TEXT("join private") : TEXT("join public");
	if (!CheckRequest(What, RoomId, Nickname))
	{
		return false;
	}
	if (Nickname.IsEmpty())
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot %s room '%s': no nickname"), What, *RoomId);
		return false;
	}
	// A join has no configuration, so a default one fills the slot.
	if (QueueBehindQuietExit(RoomId, Op, Nickname, Password, FXmppRoomConfig()))
	{
		return true;
	}
	if (TSharedPtr<FRoom, ESPMode::ThreadSafe> Existing = FindRoom(RoomId))
	{
		// In the room already: a new nickname is a nickname change, the same one is refused.
		if (Existing->State != EState::Joined || !Existing->PendingNickname.IsEmpty()
			|| Existing->Nickname.Equals(Nickname, ESearchCase::CaseSensitive))
		{
			LOG_LINE(LogXmpp, Warning, TEXT("Cannot %s room '%s': already in the room or on the way"), What, *RoomId);
			return false;
		}
		// Room.Nickname keeps the old name until the server sends the user's presence under the
		// new one; an error presence drops the change. NickChangeOp remembers which join event has
		// to report it.
		Existing->PendingNickname = Nickname;
		Existing->NickChangeOp = Op;
		LOG_LINE(LogXmpp, Verbose, TEXT("Changing the nickname in room %s to %s"), *RoomId, *Nickname);
		SendJoinPresence(RoomId, Nickname, Password, 0);
		return true;
	}
	FRoomRef Room = MakeShared<FRoom, ESPMode::ThreadSafe>();
	Room->RoomId = RoomId;
	Room->Nickname = Nickname;
	Room->State = EState::Joining;
	Room->JoinOp = Op;
	Room->Info.Id = RoomId;
	Room->Info.bIsPrivate = Op == EOp::JoinPrivate;
	Room->Config.bIsPrivate = Op == EOp::JoinPrivate;
	Rooms.Add(RoomId, Room);
	LOG_LINE(LogXmpp, Verbose, TEXT("Joining room %s as %s"), *RoomId, *Nickname);
	// Asks for as many old lines as the room keeps.
	SendJoinPresence(RoomId, Nickname, Password, MaxKeptMessages);
	return true;
}

bool FXmppMultiUserChatStrophe::JoinPublicRoom(const FString& RoomId, const FString& Nickname)
{
	return Join(EOp::JoinPublic, RoomId, Nickname, FString());
}

bool FXmppMultiUserChatStrophe::JoinPrivateRoom(const FString& RoomId, const FString& Nickname, const FString& Password)
{
	return Join(EOp::JoinPrivate, RoomId, Nickname, Password);
}

bool FXmppMultiUserChatStrophe::ConfigureRoom(const FString& RoomId, const FXmppRoomConfig& RoomConfig)
{
	if (!CheckRequest(TEXT("configure"), RoomId, FString()))
	{
		return false;
	}
	TSharedPtr<FRoom, ESPMode::ThreadSafe> Room = FindRoom(RoomId);
	// The single PendingIqId allows one form at a time. The form of a creation cannot be overtaken
	// either, as the room is still Creating while it is out.
	if (!Room || Room->State != EState::Joined || Room->IqOp != EOp::None)
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot configure room '%s': %s"), *RoomId,
			!Room ? TEXT("not in the room") : Room->State != EState::Joined ? TEXT("not joined yet") : TEXT("a configuration is under way"));
		return false;
	}
	LOG_LINE(LogXmpp, Verbose, TEXT("Configuring room %s"), *RoomId);
	SendOwnerForm(*Room, EOp::Configure, RoomConfig);
	return true;
}

bool FXmppMultiUserChatStrophe::ExitRoom(const FString& RoomId)
{
	if (!CheckRequest(TEXT("exit"), RoomId, FString()))
	{
		return false;
	}
	TSharedPtr<FRoom, ESPMode::ThreadSafe> Room = FindRoom(RoomId);
	if (Room && Room->bQuietExit && Room->Queued.Op != EOp::None)
	{
		// The request that waited is given up; the leave under way is now the caller's exit.
		const EOp Abandoned = Room->Queued.Op;
		// Cleared before the result is fired, so that a handler finds the room merely leaving.
		Room->Queued = FRoom::FQueuedRequest();
		// With the flag off, the server's confirmation raises ExitRoomEvent instead of passing
		// silently. The leave presence went out earlier and is not repeated.
		Room->bQuietExit = false;
		LOG_LINE(LogXmpp, Verbose, TEXT("Exiting room %s"), *RoomId);
		FireResult(Abandoned, false, RoomId, TEXT("Exited before the room was entered"));
		return true;
	}
	if (!Room || Room->State == EState::Exiting)
	{
		// A quiet exit reads as "not in the room", because the caller was told that entering it
		// failed.
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot exit room '%s': %s"), *RoomId, !Room || Room->bQuietExit ? TEXT("not in the room") : TEXT("already leaving"));
		return false;
	}
	// A create or join under way ends with the exit; the server answers the two in order.
	const EOp Abandoned = Room->State == EState::Joined ? EOp::None : Room->JoinOp;
	Room->State = EState::Exiting;
	Room->JoinOp = EOp::None;
	LOG_LINE(LogXmpp, Verbose, TEXT("Exiting room %s"), *RoomId);
	// The room stays in Rooms until the server answers; HandlePresence then removes it and raises
	// the exit event.
	SendLeavePresence(RoomId, Room->Nickname);
	// Reported last, when the state is Exiting and the leave is queued, so a handler cannot
	// disturb either step.
	if (Abandoned != EOp::None)
	{
		FireResult(Abandoned, false, Room->RoomId, TEXT("Exited before the room was entered"));
	}
	return true;
}

bool FXmppMultiUserChatStrophe::SendChat(const FString& RoomId, const FString& MsgBody)
{
	if (!CheckRequest(TEXT("chat in"), RoomId, FString()))
	{
		return false;
	}
	TSharedPtr<FRoom, ESPMode::ThreadSafe> Room = FindRoom(RoomId);
	if (!Room || Room->State != EState::Joined || MsgBody.IsEmpty())
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Cannot chat in room '%s': %s"), *RoomId, !Room || Room->State != EState::Joined ? TEXT("not joined") : TEXT("empty line"));
		return false;
	}
	const std::string To = RoomAddress(RoomId);
	const std::string Body = XmppText::ForXml(MsgBody.ToUtf8());
	// The line is not added to Messages here: the room sends each line back to its sender, and
	// HandleMessage stores that copy.
	Connection.QueueCommand([To, Body](FXmppConnectionThread& Thread)
		{
			XmppStanza::FOwned Stanza(xmpp_message_new(Thread.GetContext(), "groupchat", To.c_str(), Thread.NewId("muc").c_str()));
			xmpp_message_set_body(Stanza.get(), Body.c_str());
			Thread.Send(MoveTemp(Stanza));
		});
	return true;
}

// ---- Queries -------------------------------------------------------------------------------

bool FXmppMultiUserChatStrophe::GetRoomInfo(const FString& RoomId, FXmppRoomInfo& OutRoomInfo)
{
	TSharedPtr<FRoom, ESPMode::ThreadSafe> Room = FindShownRoom(RoomId);
	if (!Room)
	{
		return false;
	}
	OutRoomInfo = Room->Info;
	return true;
}

bool FXmppMultiUserChatStrophe::GetMembers(const FString& RoomId, TArray<FXmppChatMemberRef>& OutMembers)
{
	OutMembers.Reset();
	TSharedPtr<FRoom, ESPMode::ThreadSafe> Room = FindShownRoom(RoomId);
	if (!Room)
	{
		return false;
	}
	// The array is copied but its elements are shared: later joins do not show up in it, while
	// changes to a listed member do.
	OutMembers = Room->Members;
	return true;
}

FXmppChatMemberPtr FXmppMultiUserChatStrophe::GetMember(const FString& RoomId, const FXmppUserJid& MemberJid)
{
	TSharedPtr<FRoom, ESPMode::ThreadSafe> Room = FindShownRoom(RoomId);
	if (!Room)
	{
		return nullptr;
	}
	for (const FXmppChatMemberRef& Member : Room->Members)
	{
		// The nickname alone identifies an occupant inside a room, so the other parts of MemberJid
		// are ignored.
		if (Member->Nickname.Equals(MemberJid.Resource, ESearchCase::CaseSensitive))
		{
			return Member;
		}
	}
	return nullptr;
}

void FXmppMultiUserChatStrophe::GetLastMessages(const FString& RoomId, int32 NumMessages, TArray<FXmppChatMessageRef>& OutMessages)
{
	OutMessages.Reset();
	TSharedPtr<FRoom, ESPMode::ThreadSafe> Room = FindShownRoom(RoomId);
	if (!Room)
	{
		return;
	}
	// A negative number asks for every kept line. With 30 kept and 10 asked for, the loop starts
	// at index 20, so the result runs from oldest to newest.
	const int32 Count = NumMessages < 0 ? Room->Messages.Num() : FMath::Min(NumMessages, Room->Messages.Num());
	for (int32 Index = Room->Messages.Num() - Count; Index < Room->Messages.Num(); ++Index)
	{
		OutMessages.Add(Room->Messages[Index]);
	}
}

void FXmppMultiUserChatStrophe::DumpMultiUserChatState() const
{
	// Indexed by the numeric value of the state, so the names must stay in the order of EState.
	static const TCHAR* const StateNames[] = {TEXT("Creating"), TEXT("Joining"), TEXT("Joined"), TEXT("Exiting")};
	LOG_LINE(LogXmpp, Log, TEXT("MUC of %s: %d rooms"), *Connection.GetUserJid().GetFullPath(), Rooms.Num());
	for (const auto& Pair : Rooms)
	{
		const FRoom& Room = Pair.Value.Get();
		LOG_LINE(LogXmpp, Log, TEXT("  Room %s State=%s Nick=%s Owner=%s Subject=%s Private=%s Members=%d Messages=%d"), *Room.RoomId,
			StateNames[static_cast<int32>(Room.State)], *Room.Nickname, *Room.Info.OwnerId, *Room.Info.Subject,
			Room.Info.bIsPrivate ? TEXT("true") : TEXT("false"), Room.Members.Num(), Room.Messages.Num());
		for (const FXmppChatMemberRef& Member : Room.Members)
		{
			LOG_LINE(LogXmpp, Log, TEXT("    Member %s RealJid=%s Affiliation=%s Role=%s"), *Member->Nickname, *Member->RealJid.GetFullPath(),
				AffiliationName(Member->Affiliation), RoleName(Member->Role));
		}
	}
}

// ---- Results -------------------------------------------------------------------------------

void FXmppMultiUserChatStrophe::FireResult(EOp Op, bool bSuccess, const FString& RoomId, const FString& Error)
{
	if (bSuccess)
	{
		LOG_LINE(LogXmpp, Verbose, TEXT("Room %s: request done"), *RoomId);
	}
	else
	{
		LOG_LINE(LogXmpp, Warning, TEXT("Room %s: request failed: %s"), *RoomId, *Error);
	}
	const IXmppConnectionRef Self = Connection.AsShared();
	// The operation picks the event, so a nickname change is reported through the join event of
	// the call that asked for it.
	switch (Op)
	{
	case EOp::Create:
		RoomCreatedEvent.Broadcast(Self, bSuccess, RoomId, Error);
		break;
	case EOp::JoinPublic:
		JoinPublicEvent.Broadcast(Self, bSuccess, RoomId, Error);
		break;
	case EOp::JoinPrivate:
		JoinPrivateEvent.Broadcast(Self, bSuccess, RoomId, Error);
		break;
	case EOp::Configure:
		RoomConfiguredEvent.Broadcast(Self, bSuccess, RoomId, Error);
		break;
	case EOp::None:
		break;
	}
}

FXmppChatMemberRef FXmppMultiUserChatStrophe::UpdateMember(FRoom& Room, const FPresenceRecord& Record, bool& bOutIsNew)
{
	FXmppChatMemberPtr Member;
	for (const FXmppChatMemberRef& Candidate : Room.Members)
	{
		if (Candidate->Nickname.Equals(Record.Nick, ESearchCase::CaseSensitive))
		{
			Member = Candidate;
			break;
		}
	}
	// Lets the caller tell an arrival from a change to a known occupant.
	bOutIsNew = !Member.IsValid();
	if (!Member)
	{
		Member = MakeShared<FXmppChatMember, ESPMode::ThreadSafe>();
		Room.Members.Add(Member.ToSharedRef());
	}
	Member->Nickname = Record.Nick;
	Member->MemberJid = OccupantJid(Room, Record.Nick);
	Member->Affiliation = AffiliationOf(Record.Affiliation);
	Member->Role = RoleOf(Record.Role);
	// A presence without a real address leaves the one learnt earlier in place.
	if (!Record.RealJid.IsEmpty())
	{
		Member->RealJid = FXmppUserJid::FromFullJid(Record.RealJid);
	}
	// The first owner whose real address is visible is kept; later owners do not replace it. A
	// room the user creates has its OwnerId set by HandlePresence.
	if (Room.Info.OwnerId.IsEmpty() && Member->Affiliation == EXmppChatMemberAffiliation::Owner && !Member->RealJid.Id.IsEmpty())
	{
		// The same id on another domain is another account: that owner goes by its bare address.
		const bool bOwnDomain = Member->RealJid.Domain.Equals(Connection.GetUserJid().Domain, ESearchCase::IgnoreCase);
		Room.Info.OwnerId = bOwnDomain ? Member->RealJid.Id : Member->RealJid.GetBareJid();
	}
	return Member.ToSharedRef();
}

void FXmppMultiUserChatStrophe::HandlePresence(const FPresenceRecord& Record)
{
	// What a closing session still brings is dropped: its end forgets every room.
	if (Connection.GetLoginStatus() != EXmppLoginStatus::LoggedIn)
	{
		return;
	}
	// This reference keeps the room alive after RemoveRoom, and the code below still reads Room
	// then.
	TSharedPtr<FRoom, ESPMode::ThreadSafe> RoomPtr = FindRoom(Record.Room);
	if (!RoomPtr)
	{
		LOG_LINE(LogXmpp, VeryVerbose, TEXT("Presence from room %s, which the user is not in"), *Record.Room);
		return;
	}
	FRoom& Room = *RoomPtr;
	const IXmppConnectionRef Self = Connection.AsShared();

	if (Record.bError)
	{
		const FString Error = Record.ErrorCondition;
		// The refused nickname comes back in the error's address. The user stays in the room under
		// the old one.
		if (!Room.PendingNickname.IsEmpty() && Record.Nick.Equals(Room.PendingNickname, ESearchCase::CaseSensitive))
		{
			const EOp Op = Room.NickChangeOp;
			Room.PendingNickname.Empty();
			Room.NickChangeOp = EOp::None;
			FireResult(Op, false, Room.RoomId, Error);
			return;
		}
		if (Room.State == EState::Creating || Room.State == EState::Joining)
		{
			const EOp Op = Room.JoinOp;
			// Removed before the result is fired, so that a handler can try the same room again at
			// once.
			RemoveRoom(Room.RoomId);
			FireResult(Op, false, Room.RoomId, Error);
			return;
		}
		if (Room.State == EState::Exiting && !Room.bInRoom)
		{
			// The join that the exit abandoned was refused: the user is out.
			RemoveRoom(Room.RoomId);
			ExitRoomEvent.Broadcast(Self, true, Room.RoomId, FString());
			return;
		}
		LOG_LINE(LogXmpp, Verbose, TEXT("Room %s answered with an error: %s"), *Room.RoomId, *Error);
		return;
	}

	if (Record.bSelf)
	{
		if (Record.bUnavailable)
		{
			// On a nickname change the old name goes unavailable although the user stays. Just the
			// old member entry is dropped; a presence under the new name follows.
			if (Record.bNickChange)
			{
				Room.Members.RemoveAll([&](const FXmppChatMemberRef& Member) { return Member->Nickname.Equals(Record.Nick, ESearchCase::CaseSensitive); });
				return;
			}
			const EState State = Room.State;
			const EOp Op = Room.JoinOp;
			// Must come before a waiting request is started, or CreateRoom and Join would find the
			// old entry.
			RemoveRoom(Room.RoomId);
			if (Room.bQuietExit)
			{
				LOG_LINE(LogXmpp, Verbose, TEXT("Left room %s"), *Room.RoomId);
				const FRoom::FQueuedRequest Queued = Room.Queued;
				// True as well when nothing waited. Otherwise the request starts now, and a
				// refusal has to be reported by event, because its caller was already told true.
				const bool bStarted = Queued.Op == EOp::None ||
					(Queued.Op == EOp::Create ? CreateRoom(Room.RoomId, Queued.Nickname, Queued.Config) : Join(Queued.Op, Room.RoomId, Queued.Nickname, Queued.Password));
				if (!bStarted)
				{
					FireResult(Queued.Op, false, Room.RoomId, TEXT("The request could not be sent"));
				}
			}
			else if (State == EState::Exiting)
			{
				LOG_LINE(LogXmpp, Verbose, TEXT("Exited room %s"), *Room.RoomId);
				ExitRoomEvent.Broadcast(Self, true, Room.RoomId, FString());
			}
			else if (State == EState::Joined)
			{
				LOG_LINE(LogXmpp, Warning, TEXT("Removed from room %s"), *Room.RoomId);
				// False marks an exit the user did not ask for, such as a kick.
				ExitRoomEvent.Broadcast(Self, false, Room.RoomId, TEXT("Removed from the room"));
			}
			else
			{
				// Put out while still entering: the pending create or join fails, and no exit
				// event is raised.
				FireResult(Op, false, Room.RoomId, TEXT("Removed from the room"));
			}
			return;
		}

		bool bIsNew = false;
		const FXmppChatMemberRef Member = UpdateMember(Room, Record, bIsNew);
		// The user's first own presence shows that the server has let them in. A creation goes on
		// from here; a join stays in Joining until HandleMessage sees the subject.
		if (!Room.bInRoom)
		{
			Room.bInRoom = true;
			if (Room.State == EState::Creating)
			{
				// Owner affiliation is accepted as well as the "created" status, so creating a
				// room the user already owns configures it again instead of failing.
				if (Record.bCreated || Member->Affiliation == EXmppChatMemberAffiliation::Owner)
				{
					Room.Info.OwnerId = Connection.GetUserJid().Id;
					SendOwnerForm(Room, EOp::Create, Room.PendingConfig);
				}
				else
				{
					// Someone else's room was entered, not created, so the user has to leave it
					// again.
					LeaveQuietly(Room);
					FireResult(EOp::Create, false, Room.RoomId, TEXT("The room exists already"));
				}
			}
			return;
		}
		// The server has confirmed the new nickname, so it becomes the room's own.
		if (!Room.PendingNickname.IsEmpty() && Record.Nick.Equals(Room.PendingNickname, ESearchCase::CaseSensitive))
		{
			const EOp Op = Room.NickChangeOp;
			Room.Nickname = Record.Nick;
			Room.PendingNickname.Empty();
			Room.NickChangeOp = EOp::None;
			FireResult(Op, true, Room.RoomId, FString());
			return;
		}
		if (Room.State == EState::Joined && !bIsNew)
		{
			MemberChangedEvent.Broadcast(Self, Room.RoomId, Member->MemberJid);
		}
		return;
	}

	// Another occupant.
	if (Record.bUnavailable)
	{
		const FXmppUserJid Jid = OccupantJid(Room, Record.Nick);
		const int32 Removed = Room.Members.RemoveAll([&](const FXmppChatMemberRef& Member) { return Member->Nickname.Equals(Record.Nick, ESearchCase::CaseSensitive); });
		if (Record.bNickChange && !Record.NewNick.IsEmpty())
		{
			// Remembered so that the presence under the new name is reported as a change, not as a
			// new arrival.
			Room.RenamedTo.Add(Record.NewNick);
			return;
		}
		// Someone who was not listed, or who leaves while the user is still entering, raises no
		// event.
		if (Removed > 0 && Room.State == EState::Joined)
		{
			MemberExitEvent.Broadcast(Self, Room.RoomId, Jid);
		}
		return;
	}
	bool bIsNew = false;
	const FXmppChatMemberRef Member = UpdateMember(Room, Record, bIsNew);
	bool bRenamed = false;
	for (int32 Index = 0; Index < Room.RenamedTo.Num(); ++Index)
	{
		if (Room.RenamedTo[Index].Equals(Record.Nick, ESearchCase::CaseSensitive))
		{
			// Used up once, so that a later newcomer with the same name counts as a join. This
			// runs before the state check, so renames seen while entering do not linger.
			Room.RenamedTo.RemoveAt(Index);
			bRenamed = true;
			break;
		}
	}
	// Occupants reported while entering fill the list silently; GetMembers has them once the
	// result arrives.
	if (Room.State != EState::Joined)
	{
		return;
	}
	if (bIsNew && !bRenamed)
	{
		MemberJoinEvent.Broadcast(Self, Room.RoomId, Member->MemberJid);
	}
	else
	{
		MemberChangedEvent.Broadcast(Self, Room.RoomId, Member->MemberJid);
	}
}

void FXmppMultiUserChatStrophe::HandleMessage(const FMessageRecord& Record)
{
	// What a closing session still brings is dropped: its end forgets every room.
	if (Connection.GetLoginStatus() != EXmppLoginStatus::LoggedIn)
	{
		return;
	}
	TSharedPtr<FRoom, ESPMode::ThreadSafe> RoomPtr = FindRoom(Record.Room);
	if (!RoomPtr)
	{
		return;
	}
	FRoom& Room = *RoomPtr;
	if (Record.bError)
	{
		// SendChat has already returned true for this line, so a refusal is just logged.
		LOG_LINE(LogXmpp, Warning, TEXT("Room %s refused a line: %s"), *Room.RoomId, *Record.ErrorCondition);
		return;
	}
	// A subject without a body sets the room's subject, even to empty text. With a body as well,
	// the stanza is treated as a chat line.
	if (Record.bHasSubject && !Record.bHasBody)
	{
		Room.Info.Subject = Record.Subject;
		if (Room.State == EState::Joining && Room.bInRoom)
		{
			// The subject comes after the members and the history: the room is entered.
			const EOp Op = Room.JoinOp;
			Room.State = EState::Joined;
			Room.JoinOp = EOp::None;
			FireResult(Op, true, Room.RoomId, FString());
		}
		return;
	}
	// A line without a nickname comes from the room itself, not from an occupant.
	if (!Record.bHasBody || Record.Nick.IsEmpty())
	{
		return;
	}
	TSharedRef<FXmppChatMessage, ESPMode::ThreadSafe> Chat = MakeShared<FXmppChatMessage, ESPMode::ThreadSafe>();
	Chat->FromJid = OccupantJid(Room, Record.Nick);
	Chat->ToJid = Connection.GetUserJid();
	Chat->Body = Record.Body;
	// Lines from the history carry the time they were first sent; live ones take the time of
	// arrival.
	Chat->Timestamp = Record.bHasStamp ? Record.Stamp : FDateTime::UtcNow();
	Room.Messages.Add(Chat);
	if (Room.Messages.Num() > MaxKeptMessages)
	{
		// Drops the oldest lines: with 101 held, one goes.
		Room.Messages.RemoveAt(0, Room.Messages.Num() - MaxKeptMessages);
	}
	// History arrives before the room counts as joined, so it is stored without an event and read
	// through GetLastMessages.
	if (Room.State == EState::Joined)
	{
		RoomChatEvent.Broadcast(Connection.AsShared(), Room.RoomId, Chat->FromJid, Chat);
	}
}

void FXmppMultiUserChatStrophe::HandleIqResult(const std::string& Id, bool bSuccess, const FString& Error)
{
	// What a closing session still brings is dropped: its end forgets every room.
	if (Connection.GetLoginStatus() != EXmppLoginStatus::LoggedIn)
	{
		return;
	}
	TSharedPtr<FRoom, ESPMode::ThreadSafe> RoomPtr;
	for (const auto& Pair : Rooms)
	{
		// Rooms with no form out have an empty id and cannot match, since HandleStanza passes on
		// ids that begin with the form prefix.
		if (Pair.Value->PendingIqId == Id)
		{
			RoomPtr = Pair.Value;
			break;
		}
	}
	if (!RoomPtr)
	{
		return;
	}
	FRoom& Room = *RoomPtr;
	const EOp Op = Room.IqOp;
	// Cleared before any event, so that a handler may call ConfigureRoom again straight away.
	Room.PendingIqId.clear();
	Room.IqOp = EOp::None;
	if (Op == EOp::Create)
	{
		// The user left while the form was out; ExitRoom has already reported the creation as
		// failed.
		if (Room.State != EState::Creating)
		{
			return;
		}
		if (!bSuccess)
		{
			// The room exists on the server but refused its configuration, so the user leaves it
			// and the creation fails as a whole.
			LeaveQuietly(Room);
			FireResult(EOp::Create, false, Room.RoomId, Error);
			return;
		}
		// A created room counts as joined once its form is accepted, without waiting for the
		// subject.
		Room.State = EState::Joined;
		Room.JoinOp = EOp::None;
		Room.Config = Room.PendingConfig;
		Room.Info.bIsPrivate = Room.Config.bIsPrivate;
		FireResult(EOp::Create, true, Room.RoomId, FString());
		return;
	}
	if (Op == EOp::Configure)
	{
		// After a refusal Room.Config still holds the last accepted settings.
		if (bSuccess)
		{
			Room.Config = Room.PendingConfig;
			Room.Info.bIsPrivate = Room.Config.bIsPrivate;
		}
		FireResult(EOp::Configure, bSuccess, Room.RoomId, Error);
	}
}

void FXmppMultiUserChatStrophe::OnLoggedOut()
{
	TArray<FRoomRef> Current;
	Rooms.GenerateValueArray(Current);
	// Emptied before any event, so that handlers see no rooms; Current keeps the entries alive for
	// the loop.
	Rooms.Reset();
	for (const FRoomRef& Room : Current)
	{
		// The failed creation was reported when the quiet exit began, so a waiting request is all
		// that is left to answer.
		if (Room->bQuietExit)
		{
			if (Room->Queued.Op != EOp::None)
			{
				FireResult(Room->Queued.Op, false, Room->RoomId, TEXT("Logged out"));
			}
			continue;
		}
		if (Room->State == EState::Exiting)
		{
			// The logout completes the exit that was asked for, hence success.
			ExitRoomEvent.Broadcast(Connection.AsShared(), true, Room->RoomId, FString());
			continue;
		}
		// Requests still open fail here. A joined room with nothing pending is forgotten without
		// an event.
		if (Room->State != EState::Joined)
		{
			FireResult(Room->JoinOp, false, Room->RoomId, TEXT("Logged out"));
		}
		else if (Room->IqOp == EOp::Configure)
		{
			FireResult(EOp::Configure, false, Room->RoomId, TEXT("Logged out"));
		}
		if (!Room->PendingNickname.IsEmpty())
		{
			FireResult(Room->NickChangeOp, false, Room->RoomId, TEXT("Logged out"));
		}
	}
}

// ---- Connection thread ---------------------------------------------------------------------

bool FXmppMultiUserChatStrophe::HandleStanza(FXmppConnectionThread& Thread, xmpp_stanza_t* Stanza)
{
	const std::string Name = xmpp_stanza_get_name(Stanza);
	const std::string Type = XmppStanza::Attribute(Stanza, "type");

	if (Name == "iq")
	{
		const std::string Id = XmppStanza::Attribute(Stanza, "id");
		// rfind with position 0 tests for the prefix at the start. Other iq stanzas, requests
		// included, are left to other handlers.
		if ((Type != "result" && Type != "error") || Id.rfind(FormIdPrefix, 0) != 0)
		{
			return false;
		}
		const bool bSuccess = Type == "result";
		const FString Error = bSuccess ? FString() : Utf8(XmppStanza::ErrorCondition(Stanza));
		// The event runs later, so it carries copies and no pointer into the stanza.
		Connection.QueueEvent([this, Id, bSuccess, Error]() { HandleIqResult(Id, bSuccess, Error); });
		return true;
	}

	const FXmppUserJid From = FXmppUserJid::FromFullJid(Utf8(XmppStanza::Attribute(Stanza, "from")));
	// Everything but form answers must come from a room on the chat domain. The service's own
	// address has no Id and is not claimed.
	if (From.Id.IsEmpty() || From.Domain != Thread.GetServerSettings().GetMucDomain())
	{
		return false;
	}

	if (Name == "presence")
	{
		FPresenceRecord Record;
		Record.Room = From.Id;
		Record.Nick = From.Resource;
		Record.bError = Type == "error";
		Record.bUnavailable = Type == "unavailable";
		if (Record.bError)
		{
			Record.ErrorCondition = Utf8(XmppStanza::ErrorCondition(Stanza));
		}
		else if (!Type.empty() && !Record.bUnavailable)
		{
			// Other presence types, such as subscription requests, mean nothing from a room and
			// are dropped.
			return true;
		}
		if (xmpp_stanza_t* X = XmppStanza::Child(Stanza, "x", MucUserNamespace))
		{
			// In the multi-user chat protocol 110 marks the user's own presence, 201 a room just
			// created and 303 a nickname change.
			Record.bSelf = HasStatus(X, "110");
			Record.bCreated = HasStatus(X, "201");
			Record.bNickChange = HasStatus(X, "303");
			if (xmpp_stanza_t* Item = XmppStanza::Child(X, "item"))
			{
				Record.Affiliation = Utf8(XmppStanza::Attribute(Item, "affiliation"));
				Record.Role = Utf8(XmppStanza::Attribute(Item, "role"));
				Record.RealJid = Utf8(XmppStanza::Attribute(Item, "jid"));
				Record.NewNick = Utf8(XmppStanza::Attribute(Item, "nick"));
			}
		}
		// Without a nickname no occupant is meant. Errors pass, as they may come from the room's
		// bare address.
		if (Record.Nick.IsEmpty() && !Record.bError)
		{
			return true;
		}
		Connection.QueueEvent([this, Record = MoveTemp(Record)]() { HandlePresence(Record); });
		return true;
	}

	if (Name == "message")
	{
		// Private lines and invitations through the room service are not offered.
		if (Type != "groupchat" && Type != "error")
		{
			return true;
		}
		FMessageRecord Record;
		Record.Room = From.Id;
		Record.Nick = From.Resource;
		Record.bError = Type == "error";
		if (Record.bError)
		{
			Record.ErrorCondition = Utf8(XmppStanza::ErrorCondition(Stanza));
		}
		if (xmpp_stanza_t* Subject = XmppStanza::Child(Stanza, "subject"))
		{
			// The flag is kept apart from the text, because an empty subject still ends a join.
			Record.bHasSubject = true;
			Record.Subject = Utf8(XmppStanza::Text(Subject));
		}
		if (xmpp_stanza_t* Body = XmppStanza::Child(Stanza, "body"))
		{
			Record.bHasBody = true;
			Record.Body = Utf8(XmppStanza::Text(Body));
		}
		const std::string Stamp = XmppStanza::Attribute(XmppStanza::Child(Stanza, "delay", DelayNamespace), "stamp");
		// A missing or unreadable time leaves the flag off, and HandleMessage then uses the time
		// of arrival.
		Record.bHasStamp = !Stamp.empty() && FDateTime::ParseIso8601(*Utf8(Stamp), Record.Stamp);
		Connection.QueueEvent([this, Record = MoveTemp(Record)]() { HandleMessage(Record); });
		return true;
	}
	return false;
}
