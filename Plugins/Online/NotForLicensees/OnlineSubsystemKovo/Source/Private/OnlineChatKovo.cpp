/*
 * Carries room and private chat between the game and an XMPP connection. CachedChatRooms holds the
 * rooms a user asked to be in and drives the rejoin after a reconnect, while KnownChatRooms holds
 * the rooms that answered with success, with their members and history. A request such as
 * CreateRoom reports whether the module took it; the matching OnXmpp handler then updates the
 * known room and fires the game's delegate. Incoming senders are checked against their real
 * account and the block list, and their lines may wait in HeldMessages while a nickname is
 * sanitized. HandleXmppConnectionCreated must have bound the handlers before events can arrive.
 */
#include "OnlineChatKovo.h"

#include "Interfaces/OnlineMessageSanitizerInterface.h"
#include "Misc/Guid.h"
#include "OnlineFriendsKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "XmppPresence.h"

namespace
{
FUniqueNetIdRef MakeStringId(const FString& Text)
{
	return MakeShared<FStringNetId>(Text);
}

// The password is a secret: only whether one is required is shown.
FString ConfigText(const FChatRoomConfig& Config)
{
	return FString::Printf(TEXT("bPassReqd: %d"), Config.bPasswordRequired ? 1 : 0);
}

// A value outside the four cases prints as None. DumpChatState prints the affiliation's number as
// well, so such a value can still be told from a real None there.
const TCHAR* AffiliationName(int32 Affiliation)
{
	switch (Affiliation)
	{
	case EXmppChatMemberAffiliation::Owner: return TEXT("Owner");
	case EXmppChatMemberAffiliation::Admin: return TEXT("Admin");
	case EXmppChatMemberAffiliation::Member: return TEXT("Member");
	case EXmppChatMemberAffiliation::Outcast: return TEXT("Outcast");
	default: return TEXT("None");
	}
}

const TCHAR* RoleName(int32 Role)
{
	switch (Role)
	{
	case EXmppChatMemberRole::Moderator: return TEXT("Moderator");
	case EXmppChatMemberRole::Participant: return TEXT("Participant");
	case EXmppChatMemberRole::Visitor: return TEXT("Visitor");
	default: return TEXT("None");
	}
}

// Appends at the end and drops from the front, so the list stays oldest first. With Max 3, adding
// D to A, B, C leaves B, C, D. Max must not be negative: the loop would then try to remove from an
// empty list.
void AddBounded(TArray<TSharedRef<FChatMessageKovo>>& List, const TSharedRef<FChatMessageKovo>& Message, int32 Max)
{
	List.Add(Message);
	while (List.Num() > Max)
	{
		List.RemoveAt(0);
	}
}
} // namespace

// Records -------------------------------------------------------------------------------------

FChatMessageKovo::FChatMessageKovo(const FXmppChatMessage& XmppMessage, bool bInIsPrivate)
	: FromJid(XmppMessage.FromJid)
	, ToJid(XmppMessage.ToJid)
	, Body(XmppMessage.Body)
	, Timestamp(XmppMessage.Timestamp)
	, UserId(MakeStringId(XmppMessage.FromJid.Id))
	, bIsPrivate(bInIsPrivate)
{
	// A room line comes from an occupant address, whose Id names the room and not the player. The
	// player's nickname and account are packed into its resource, so the UserId set above is
	// replaced; a private line keeps the sender's own Id.
	if (!bIsPrivate)
	{
		FString AccountId;
		FString Resource;
		FOnlineChatKovo::ParseRoomMemberJid(Nickname, AccountId, Resource, XmppMessage.FromJid);
		UserId = MakeStringId(AccountId);
	}
}

// For room lines whose sender the caller has already worked out. RefreshRoomFromXmpp and
// OnXmppRoomChatReceived pass the account that VerifiedAccountId returned, which can differ from
// the one written in FromJid, so nothing is parsed here.
FChatMessageKovo::FChatMessageKovo(const FXmppChatMessage& XmppMessage, const FString& InNickname, const FString& AccountId)
	: FromJid(XmppMessage.FromJid)
	, ToJid(XmppMessage.ToJid)
	, Body(XmppMessage.Body)
	, Timestamp(XmppMessage.Timestamp)
	, UserId(MakeStringId(AccountId))
	, Nickname(InNickname)
	, bIsPrivate(false)
{
}

// UserId is a shared reference and cannot be null, so it starts on an empty id and is replaced
// once the address is parsed. The result is still the account the name claims;
// AddOrUpdateRoomMember puts the verified one in its place.
FChatRoomMemberKovo::FChatRoomMemberKovo(const FXmppChatMember& InXmppMember)
	: XmppMember(InXmppMember)
	, UserId(MakeStringId(FString()))
{
	FString AccountId;
	FOnlineChatKovo::ParseRoomMemberJid(Nickname, AccountId, Resource, XmppMember.MemberJid);
	UserId = MakeStringId(AccountId);
}

FChatRoomInfoKovo::FChatRoomInfoKovo()
	: OwnerId(MakeStringId(FString()))
{
}

// The owner is held twice, as text inside XmppRoomInfo and as a net id in OwnerId. Code that
// changes one must change the other, or the ensure in ToDebugString reports it.
FChatRoomInfoKovo::FChatRoomInfoKovo(const FXmppRoomInfo& InXmppRoomInfo)
	: XmppRoomInfo(InXmppRoomInfo)
	, OwnerId(MakeStringId(InXmppRoomInfo.OwnerId))
{
}

FString FChatRoomInfoKovo::ToDebugString() const
{
	ensure(XmppRoomInfo.OwnerId == OwnerId->ToString());
	const FString Xmpp = FString::Printf(TEXT("%s Owner: %s Subj: %s Priv: %d"), *XmppRoomInfo.Id, *XmppRoomInfo.OwnerId, *XmppRoomInfo.Subject,
		XmppRoomInfo.bIsPrivate ? 1 : 0);
	return FString::Printf(TEXT("Room:[%s] Config: %s Joined: %d"), *Xmpp, *ConfigText(RoomConfig), bIsJoined ? 1 : 0);
}

// Service -------------------------------------------------------------------------------------

FOnlineChatKovo::FOnlineChatKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineChatKovo"))
{
	OnlineServiceKovo::ReadIniBool(IniSectionName, TEXT("bRestrictedGameOnly"), bRestrictedGameOnly);
	TArray<FString> Platforms;
	GConfig->GetArray(*IniSectionName, TEXT("RestrictedPlatforms"), Platforms, GEngineIni);
	for (const FString& Platform : Platforms)
	{
		// FString compares ignoring case, so a platform is kept once whatever its case.
		RestrictedPlatforms.AddUnique(Platform);
	}
	// Must come after the list is filled. IsChatAllowed and IsSenderAllowed read this stored
	// answer instead of searching the list for the local platform again.
	bLocalPlatformRestricted = RestrictedPlatforms.Contains(LocalPlatformName);
}

FOnlineChatKovo::~FOnlineChatKovo()
{
	PrivateNicknames.Empty();
	CachedChatRooms.Empty();
	KnownChatRooms.Empty();
}

// Undoes MakeMemberName by cutting the occupant's name at its first two colons. "Ann:1234:App:P1"
// gives nickname "Ann", account "1234" and resource "App:P1": colons after the second stay in the
// resource, which FXmppUserJid::ParseResource takes apart later.
void FOnlineChatKovo::ParseRoomMemberJid(FString& OutNickname, FString& OutAccountId, FString& OutResource, const FXmppUserJid& MemberJid)
{
	const FString& Name = MemberJid.Resource;
	const int32 First = Name.Find(TEXT(":"), ESearchCase::CaseSensitive);
	if (First != INDEX_NONE)
	{
		const FString Rest = Name.Mid(First + 1);
		const int32 Second = Rest.Find(TEXT(":"), ESearchCase::CaseSensitive);
		if (Second != INDEX_NONE)
		{
			OutNickname = Name.Left(First);
			OutAccountId = Rest.Left(Second);
			OutResource = Rest.Mid(Second + 1);
			return;
		}
	}
	// A name with fewer than two colons, such as "Ann" or "Ann:1234", was not built by
	// MakeMemberName. The whole name becomes the nickname and the full address stands in for the
	// account, so occupants with such names still get distinct keys. OutResource stays as the
	// caller passed it.
	OutAccountId = MemberJid.GetFullPath();
	OutNickname = Name;
}

// Returns the account that an occupant's records and block checks go by. With own domain D and a
// claim of "12", a real address 12@D gives "12", 34@D gives "34", and 12@E gives the bare address
// 12@E.
FString FOnlineChatKovo::VerifiedAccountId(const FString& RoomId, const FString& ClaimedAccountId, const FXmppChatMember* XmppMember, const FString& OwnDomain)
{
	// Where the room reveals who an occupant really is, its name may not claim someone else. An
	// account is its id on the own domain: the same id on another domain is someone else, and
	// goes by its bare address, which no account id can be.
	if (!XmppMember || XmppMember->RealJid.Id.IsEmpty())
	{
		// Without a member record, or with a room that hides real addresses, there is nothing to
		// compare with, so the claim stands. Callers may therefore pass a null member.
		return ClaimedAccountId;
	}
	const FXmppUserJid& Real = XmppMember->RealJid;
	const bool bOwnDomain = Real.Domain.Equals(OwnDomain, ESearchCase::IgnoreCase);
	// Ids that differ only in case count as the same account, and the claimed spelling is what is
	// returned.
	if (bOwnDomain && Real.Id.Equals(ClaimedAccountId, ESearchCase::IgnoreCase))
	{
		return ClaimedAccountId;
	}
	const FString RealAccount = bOwnDomain ? Real.Id : Real.GetBareJid();
	KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo - room(%s) member(%s) claims account(%s); using its real account"), *RoomId, *RealAccount, *ClaimedAccountId);
	return RealAccount;
}

// Finds or creates the member under its verified account. bOutIsNew tells the caller that the
// nickname still has to go through sanitizing, so it is true for a first appearance and also for a
// known member whose nickname changed.
TSharedRef<FChatRoomMemberKovo> FOnlineChatKovo::AddOrUpdateRoomMember(FChatRoomKovo& Room, const FXmppChatMember& XmppMember, bool& bOutIsNew, const FString& OwnDomain)
{
	TSharedRef<FChatRoomMemberKovo> Fresh = MakeShared<FChatRoomMemberKovo>(XmppMember);
	const FString Verified = VerifiedAccountId(XmppMember.MemberJid.Id, Fresh->UserId->ToString(), &XmppMember, OwnDomain);
	// The comparison respects case so that UserId ends up with exactly the text that becomes the
	// map key below; DumpChatState checks that the two agree.
	if (!Verified.Equals(Fresh->UserId->ToString(), ESearchCase::CaseSensitive))
	{
		Fresh->UserId = MakeStringId(Verified);
	}
	const FString Key = Fresh->UserId->ToString();
	if (TSharedRef<FChatRoomMemberKovo>* Existing = Room.Members.Find(Key))
	{
		// The stored object is updated in place and not replaced. GetMember and GetMembers hand
		// out references to it, and a sanitizing request under way is bound to it;
		// HandleSanitizedRoomMemberNickname ignores an answer for an object that is no longer the
		// stored one.
		TSharedRef<FChatRoomMemberKovo> Member = *Existing;
		// Must be worked out before the nickname is overwritten below. "Ann" to "ann" is not new
		// and keeps its sanitized name; "Ann" to "Anna" is new.
		bOutIsNew = !Fresh->Nickname.Equals(Member->Nickname, ESearchCase::IgnoreCase);
		Member->XmppMember = Fresh->XmppMember;
		Member->UserId = Fresh->UserId;
		Member->Nickname = Fresh->Nickname;
		if (bOutIsNew)
		{
			// The earlier result belongs to the old nickname. Both fields have to be cleared,
			// because callers start a request only when neither is set and
			// SanitizeRoomMemberNickname ensures the same. HeldMessages is kept, so waiting lines
			// can go out with the answer for the new name.
			Member->bSanitizingNickname = false;
			Member->SanitizedNickname.Empty();
		}
		return Member;
	}
	bOutIsNew = true;
	Room.Members.Add(Key, Fresh);
	return Fresh;
}

// Takes nickname and account from the message's own FromJid, without asking VerifiedAccountId. A
// caller that has the verified account builds the message itself and uses the overload below.
TSharedRef<FChatMessageKovo> FOnlineChatKovo::AddRoomMessage(FChatRoomKovo& Room, const FXmppChatMessage& XmppMessage)
{
	return AddRoomMessage(Room, MakeShared<FChatMessageKovo>(XmppMessage, false));
}

// Once the room holds MaxRoomMessages lines, the oldest drops out of the list for each one added.
// The message object lives on for whoever else shares it, such as a member's HeldMessages.
TSharedRef<FChatMessageKovo> FOnlineChatKovo::AddRoomMessage(FChatRoomKovo& Room, const TSharedRef<FChatMessageKovo>& Message)
{
	AddBounded(Room.Messages, Message, MaxRoomMessages);
	return Message;
}

// Builds the name under which the user enters a room, in the form ParseRoomMemberJid reads back.
// Nickname "Ann", user 1234 and connection resource "App:P1" give "Ann:1234:App:P1". The order of
// the parts must stay the same in both methods.
FString FOnlineChatKovo::MakeMemberName(const IXmppConnection& Connection, const FUniqueNetId& UserId, const FString& Nickname)
{
	return FString::Printf(TEXT("%s:%s:%s"), *Nickname, *UserId.ToString(), *Connection.GetUserJid().Resource);
}

// Gives null when the subsystem, the user's connection or its multi-user chat is absent. The
// getters use this as their test for whether the user is connected, even where they read only
// stored records.
IXmppMultiUserChatPtr FOnlineChatKovo::GetMultiUserChat(const FUniqueNetId& UserId) const
{
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(UserId) : nullptr;
	return Connection.IsValid() ? Connection->MultiUserChat() : nullptr;
}

// The pointer leads into the map's own storage, so it holds only until rooms or users are added or
// removed. Look the room up again after anything that can run game code, as RefreshRoomFromXmpp
// does.
FChatRoomKovo* FOnlineChatKovo::FindKnownRoom(const FString& UserKey, const FString& RoomId)
{
	TMap<FString, FChatRoomKovo>* Rooms = KnownChatRooms.Find(UserKey);
	return Rooms ? Rooms->Find(RoomId) : nullptr;
}

// A room found here but not by FindKnownRoom is one the user asked for whose successful result has
// not been handled yet. The member join and room chat handlers rely on that difference to drop
// early events.
const FCachedChatRoomKovo* FOnlineChatKovo::FindCachedRoom(const FString& UserKey, const FString& RoomId) const
{
	const TMap<FString, FCachedChatRoomKovo>* Rooms = CachedChatRooms.Find(UserKey);
	return Rooms ? Rooms->Find(RoomId) : nullptr;
}

// Called as soon as the module takes a create or join request, without waiting for the room's
// answer. An existing entry is overwritten, so the newest nickname and config are the ones used
// for a rejoin.
void FOnlineChatKovo::CacheRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname, const FChatRoomConfig& Config)
{
	FCachedChatRoomKovo& Entry = CachedChatRooms.FindOrAdd(UserId.ToString()).FindOrAdd(RoomId);
	Entry.RoomId = RoomId;
	Entry.Nickname = Nickname;
	Entry.RoomConfig = Config;
}

// Room operations -----------------------------------------------------------------------------

bool FOnlineChatKovo::CreateRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname, const FChatRoomConfig& ChatRoomConfig)
{
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::CreateRoom - entered - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(UserId) : nullptr;
	const IXmppMultiUserChatPtr Muc = Connection.IsValid() ? Connection->MultiUserChat() : nullptr;
	if (Muc.IsValid())
	{
		// This branch falls through to the failure log below and returns false, with no request
		// sent and nothing cached.
		if (ChatRoomConfig.bPasswordRequired && ChatRoomConfig.Password.IsEmpty())
		{
			// A room meant to be private would be made open to anyone: refuse it.
			KOVO_CHAT_LOG(Error, TEXT("FOnlineChatKovo::CreateRoom - privacy configuration is broken - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
		}
		else
		{
			FXmppRoomConfig XmppConfig;
			XmppConfig.RoomName = RoomId;
			XmppConfig.RoomDesc = TEXT("Default OnlineChatKovo createroom description");
			XmppConfig.bIsPrivate = ChatRoomConfig.bPasswordRequired;
			XmppConfig.Password = ChatRoomConfig.Password;
			// True here means that the module took the request. Whether the room was really made
			// arrives through OnXmppRoomCreated, which fills KnownChatRooms and tells the game.
			if (Muc->CreateRoom(RoomId, MakeMemberName(*Connection, UserId, Nickname), XmppConfig))
			{
				CacheRoom(UserId, RoomId, Nickname, ChatRoomConfig);
				KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::CreateRoom - success - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
				return true;
			}
		}
	}
	KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::CreateRoom - failure - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	return false;
}

bool FOnlineChatKovo::ConfigureRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FChatRoomConfig& ChatRoomConfig)
{
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::ConfigureRoom - entered - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	const IXmppMultiUserChatPtr Muc = GetMultiUserChat(UserId);
	if (Muc.IsValid())
	{
		FXmppRoomConfig XmppConfig;
		XmppConfig.RoomName = RoomId;
		XmppConfig.RoomDesc = TEXT("Default OnlineChatKovo configureroom description");
		XmppConfig.bIsPrivate = ChatRoomConfig.bPasswordRequired;
		// Where CreateRoom refuses a missing password, this one makes up a random one. A config
		// with bPasswordRequired set and no password thus gives a private room with a fresh GUID
		// as its password, and the cache update below is what keeps that value for a rejoin.
		XmppConfig.Password = ChatRoomConfig.Password.IsEmpty() ? FGuid::NewGuid().ToString() : ChatRoomConfig.Password;
		if (Muc->ConfigureRoom(RoomId, XmppConfig))
		{
			// A rejoin after a reconnect must present the password the room now has.
			if (TMap<FString, FCachedChatRoomKovo>* Rooms = CachedChatRooms.Find(UserId.ToString()))
			{
				// Just the password and the flag are changed, so the nickname and
				// bRejoinOnDisconnect given at create or join time survive. A room without a
				// cached entry gets none here, since configuring it is not a request to be in it.
				if (FCachedChatRoomKovo* Cached = Rooms->Find(RoomId))
				{
					Cached->RoomConfig.Password = XmppConfig.Password;
					Cached->RoomConfig.bPasswordRequired = XmppConfig.bIsPrivate;
				}
			}
			KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::ConfigureRoom - success - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
			return true;
		}
	}
	KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::ConfigureRoom - failure - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	return false;
}

bool FOnlineChatKovo::JoinPublicRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname, const FChatRoomConfig& ChatRoomConfig)
{
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::JoinPublicRoom  - entered - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(UserId) : nullptr;
	const IXmppMultiUserChatPtr Muc = Connection.IsValid() ? Connection->MultiUserChat() : nullptr;
	if (Muc.IsValid() && Muc->JoinPublicRoom(RoomId, MakeMemberName(*Connection, UserId, Nickname)))
	{
		// The caller's config is copied for its other settings, such as bRejoinOnDisconnect. The
		// password is cleared and the flag set to false so that OnXmppLoginChanged sends the
		// rejoin back through this method and not through JoinPrivateRoom.
		FChatRoomConfig Cached = ChatRoomConfig;
		Cached.bPasswordRequired = false;
		Cached.Password.Empty();
		CacheRoom(UserId, RoomId, Nickname, Cached);
		KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::JoinPublicRoom - success - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
		return true;
	}
	KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::JoinPublicRoom - failure - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	return false;
}

bool FOnlineChatKovo::JoinPrivateRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname, const FChatRoomConfig& ChatRoomConfig)
{
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::JoinPrivateRoom - entered - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(UserId) : nullptr;
	const IXmppMultiUserChatPtr Muc = Connection.IsValid() ? Connection->MultiUserChat() : nullptr;
	if (Muc.IsValid() && Muc->JoinPrivateRoom(RoomId, MakeMemberName(*Connection, UserId, Nickname), ChatRoomConfig.Password))
	{
		FChatRoomConfig Cached = ChatRoomConfig;
		// Set even if the caller left it false, because OnXmppLoginChanged chooses the kind of
		// rejoin by this flag alone. The password stays in the cached copy, as the rejoin has to
		// present it again.
		Cached.bPasswordRequired = true;
		CacheRoom(UserId, RoomId, Nickname, Cached);
		KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::JoinPrivateRoom - success - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
		return true;
	}
	KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::JoinPrivateRoom - failure - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	return false;
}

bool FOnlineChatKovo::ExitRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId)
{
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::ExitRoom - entered - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	const IXmppMultiUserChatPtr Muc = GetMultiUserChat(UserId);
	if (Muc.IsValid())
	{
		// Dropped before the request and whatever its result, so that a user who asked to leave is
		// not put back by the next reconnect. The known room stays until OnXmppExitRoom removes
		// it.
		if (TMap<FString, FCachedChatRoomKovo>* Rooms = CachedChatRooms.Find(UserId.ToString()))
		{
			Rooms->Remove(RoomId);
		}
		if (Muc->ExitRoom(RoomId))
		{
			KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::ExitRoom - success - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
			return true;
		}
	}
	KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::ExitRoom - failure - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	return false;
}

// Getters -------------------------------------------------------------------------------------

void FOnlineChatKovo::GetJoinedRooms(const FUniqueNetId& UserId, TArray<FChatRoomId>& OutRooms)
{
	// Emptied first, so a user without a connection or without known rooms gets an empty list and
	// not the caller's old contents.
	OutRooms.Empty();
	if (!GetMultiUserChat(UserId).IsValid())
	{
		return;
	}
	if (const TMap<FString, FChatRoomKovo>* Rooms = KnownChatRooms.Find(UserId.ToString()))
	{
		for (const auto& Room : *Rooms)
		{
			OutRooms.Add(Room.Key);
		}
	}
}

// Returns the live record, not a copy. RefreshRoomFromXmpp writes new values into that same
// object, so a pointer the game keeps follows later refreshes for as long as the room stays known.
TSharedPtr<FChatRoomInfo> FOnlineChatKovo::GetRoomInfo(const FUniqueNetId& UserId, const FChatRoomId& RoomId)
{
	if (!GetMultiUserChat(UserId).IsValid())
	{
		return nullptr;
	}
	const FChatRoomKovo* Room = FindKnownRoom(UserId.ToString(), RoomId);
	return Room ? TSharedPtr<FChatRoomInfo>(Room->RoomInfo) : nullptr;
}

// The result tells an unknown room from an empty one: false means that the user is not connected
// or the room is not known, while true with no members means a known room with nobody listed.
bool FOnlineChatKovo::GetMembers(const FUniqueNetId& UserId, const FChatRoomId& RoomId, TArray<TSharedRef<FChatRoomMember>>& OutMembers)
{
	OutMembers.Empty();
	const FChatRoomKovo* Room = GetMultiUserChat(UserId).IsValid() ? FindKnownRoom(UserId.ToString(), RoomId) : nullptr;
	if (!Room)
	{
		return false;
	}
	for (const auto& Member : Room->Members)
	{
		OutMembers.Add(Member.Value);
	}
	return true;
}

// Members are keyed by verified account, so MemberId must be the id the events and message records
// carry. For an occupant from another domain that is its bare address.
TSharedPtr<FChatRoomMember> FOnlineChatKovo::GetMember(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FUniqueNetId& MemberId)
{
	const FChatRoomKovo* Room = GetMultiUserChat(UserId).IsValid() ? FindKnownRoom(UserId.ToString(), RoomId) : nullptr;
	const TSharedRef<FChatRoomMemberKovo>* Member = Room ? Room->Members.Find(MemberId.ToString()) : nullptr;
	return Member ? TSharedPtr<FChatRoomMember>(*Member) : nullptr;
}

bool FOnlineChatKovo::GetLastMessages(const FUniqueNetId& UserId, const FChatRoomId& RoomId, int32 NumMessages, TArray<TSharedRef<FChatMessage>>& OutMessages)
{
	OutMessages.Empty();
	const FChatRoomKovo* Room = GetMultiUserChat(UserId).IsValid() ? FindKnownRoom(UserId.ToString(), RoomId) : nullptr;
	if (!Room)
	{
		return false;
	}
	// The newest NumMessages, oldest first; a negative count asks for all.
	const int32 First = NumMessages < 0 ? 0 : FMath::Max(0, Room->Messages.Num() - NumMessages);
	// With 5 messages, a count of 2 starts at index 3 and returns the last two; 9 starts at 0 and
	// returns all five; 0 starts at 5 and returns none. The result is still true in that last
	// case, since the room is known.
	for (int32 Index = First; Index < Room->Messages.Num(); ++Index)
	{
		OutMessages.Add(Room->Messages[Index]);
	}
	return true;
}

void FOnlineChatKovo::DumpChatState() const
{
	for (const auto& User : KnownChatRooms)
	{
		// Room configs go through ConfigText, so this pass shows whether a password is required
		// and not the password itself. Keep to that when adding fields to the dump.
		KOVO_CHAT_LOG(Display, TEXT("UserId: %s"), *User.Key);
		KOVO_CHAT_LOG(Display, TEXT(" Known Chatrooms: %d"), User.Value.Num());
		for (const auto& RoomPair : User.Value)
		{
			const FChatRoomKovo& Room = RoomPair.Value;
			const FXmppRoomInfo& Info = Room.RoomInfo->XmppRoomInfo;
			KOVO_CHAT_LOG(Display, TEXT("  Room: %s"), *RoomPair.Key);
			KOVO_CHAT_LOG(Display, TEXT("  Xmpp: Owner: %s Subject: %s Private: %s"), *Info.OwnerId, *Info.Subject, Info.bIsPrivate ? TEXT("true") : TEXT("false"));
			KOVO_CHAT_LOG(Display, TEXT("  Config: %s"), *ConfigText(Room.RoomInfo->RoomConfig));
			KOVO_CHAT_LOG(Display, TEXT("  Joined: %d"), Room.RoomInfo->bIsJoined ? 1 : 0);
			KOVO_CHAT_LOG(Display, TEXT("  NumMsgs: %d"), Room.Messages.Num());
			KOVO_CHAT_LOG(Display, TEXT("  NumMembers: %d"), Room.Members.Num());
			for (const auto& MemberPair : Room.Members)
			{
				const FString& MemberId = MemberPair.Key;
				const TSharedRef<FChatRoomMemberKovo>& RoomMember = MemberPair.Value;
				// AddOrUpdateRoomMember stores each member under the text of its UserId. A
				// mismatch means that one was changed without the other, and GetMember would then
				// miss the member or return it for the wrong id.
				ensure(MemberId == RoomMember->UserId->ToString());
				const FXmppChatMember& Xmpp = RoomMember->XmppMember;
				KOVO_CHAT_LOG(Display, TEXT("   UserId: %s"), *MemberId);
				KOVO_CHAT_LOG(Display, TEXT("    Jid: %s Affil: %d"), *Xmpp.MemberJid.ToDebugString(), static_cast<int32>(Xmpp.Affiliation));
				KOVO_CHAT_LOG(Display, TEXT("    Affil: %s Role: %s"), AffiliationName(Xmpp.Affiliation), RoleName(Xmpp.Role));
				KOVO_CHAT_LOG(Display, TEXT("    Nick: %s Sanitized: %s"), *RoomMember->Nickname, *RoomMember->SanitizedNickname);
				KOVO_CHAT_LOG(Display, TEXT("    Resource: %s"), *RoomMember->Resource);
				KOVO_CHAT_LOG(Display, TEXT("    PendingMessages: %d"), RoomMember->HeldMessages.Num());
			}
		}
	}
	for (const auto& User : CachedChatRooms)
	{
		KOVO_CHAT_LOG(Display, TEXT("UserId: %s"), *User.Key);
		KOVO_CHAT_LOG(Display, TEXT(" Cached Chatrooms: %d"), User.Value.Num());
		for (const auto& Room : User.Value)
		{
			KOVO_CHAT_LOG(Display, TEXT("  Room: %s"), *Room.Key);
			const FString Cache = FString::Printf(TEXT("Id: %s Name: %s bPriv: %d"), *Room.Value.RoomId, *Room.Value.Nickname,
				Room.Value.RoomConfig.bPasswordRequired ? 1 : 0);
			KOVO_CHAT_LOG(Display, TEXT("  Cache: [%s]"), *Cache);
		}
	}
	for (const auto& User : KnownChatRooms)
	{
		KOVO_CHAT_LOG(Display, TEXT("UserId: %s"), *User.Key);
		KOVO_CHAT_LOG(Display, TEXT(" MUC State:"));
		// A user can have known rooms while the connection is already gone; the null result then
		// just skips the module's own dump.
		if (const IXmppMultiUserChatPtr Muc = GetMultiUserChat(FStringNetId(User.Key)))
		{
			Muc->DumpMultiUserChatState();
		}
	}
}

// XMPP bindings -------------------------------------------------------------------------------

void FOnlineChatKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::HandleXmppConnectionCreated"));
	if (const IXmppChatPtr Chat = Connection->PrivateChat())
	{
		// These bindings hold the service weakly, so it must itself be owned by a thread-safe
		// shared pointer, and a bound delegate does not keep it alive. The handles are stored
		// because HandleXmppConnectionRemoved needs them to unbind.
		XmppHandles.PrivateChatReceived = Chat->OnReceiveChat().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppPrivateChatReceived);
	}
	if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
	{
		XmppHandles.RoomCreated = Muc->OnRoomCreated().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomCreated);
		XmppHandles.RoomConfigured = Muc->OnRoomConfigured().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomConfigured);
		XmppHandles.RoomJoinPublic = Muc->OnJoinPublicRoom().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppJoinPublicRoom);
		XmppHandles.RoomJoinPrivate = Muc->OnJoinPrivateRoom().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppJoinPrivateRoom);
		XmppHandles.RoomExit = Muc->OnExitRoom().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppExitRoom);
		XmppHandles.RoomMemberJoin = Muc->OnRoomMemberJoin().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomMemberJoin);
		XmppHandles.RoomMemberExit = Muc->OnRoomMemberExit().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomMemberExit);
		XmppHandles.RoomMemberChanged = Muc->OnRoomMemberChanged().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomMemberChanged);
		XmppHandles.RoomChatReceived = Muc->OnRoomChatReceived().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomChatReceived);
	}
	XmppHandles.LoginChanged = Connection->OnLoginChanged().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppLoginChanged);
}

void FOnlineChatKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::HandleXmppConnectionRemoved"));
	// Mirrors HandleXmppConnectionCreated binding for binding. An event added there needs its
	// Remove here, or the connection would go on calling this service after it was taken away.
	if (const IXmppChatPtr Chat = Connection->PrivateChat())
	{
		Chat->OnReceiveChat().Remove(XmppHandles.PrivateChatReceived);
	}
	if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
	{
		Muc->OnRoomCreated().Remove(XmppHandles.RoomCreated);
		Muc->OnRoomConfigured().Remove(XmppHandles.RoomConfigured);
		Muc->OnJoinPublicRoom().Remove(XmppHandles.RoomJoinPublic);
		Muc->OnJoinPrivateRoom().Remove(XmppHandles.RoomJoinPrivate);
		Muc->OnExitRoom().Remove(XmppHandles.RoomExit);
		Muc->OnRoomMemberJoin().Remove(XmppHandles.RoomMemberJoin);
		Muc->OnRoomMemberExit().Remove(XmppHandles.RoomMemberExit);
		Muc->OnRoomMemberChanged().Remove(XmppHandles.RoomMemberChanged);
		Muc->OnRoomChatReceived().Remove(XmppHandles.RoomChatReceived);
	}
	Connection->OnLoginChanged().Remove(XmppHandles.LoginChanged);
}

// Room events ---------------------------------------------------------------------------------

void FOnlineChatKovo::HandleRoomResult(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error, const TCHAR* Handler,
	void (IOnlineChat::*Trigger)(const FUniqueNetId&, const FChatRoomId&, bool, const FString&))
{
	const FStringNetId UserId(Connection->GetUserJid().Id);
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::%s - entered - user(%s) room(%s)"), Handler, *UserId.ToDebugString(), *RoomId);
	// The refresh comes before the delegate so that a listener that reacts by calling GetRoomInfo
	// or GetMembers finds the room filled in. On failure no room is added or changed, but the game
	// is still told, with the error text.
	if (bSuccess)
	{
		RefreshRoomFromXmpp(Connection, RoomId);
	}
	(this->*Trigger)(UserId, RoomId, bSuccess, Error);
	if (bSuccess)
	{
		KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::%s - success - user(%s) room(%s)"), Handler, *UserId.ToDebugString(), *RoomId);
	}
	else
	{
		KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::%s - failure - user(%s) room(%s)"), Handler, *UserId.ToDebugString(), *RoomId);
	}
}

// This handler and the three after it differ only in the name they log and the delegate they fire.
// Leaving a room has its own handler, because it removes the known room where these refresh it.
void FOnlineChatKovo::OnXmppRoomCreated(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error)
{
	HandleRoomResult(Connection, bSuccess, RoomId, Error, TEXT("OnXmppRoomCreated"), &IOnlineChat::TriggerOnChatRoomCreatedDelegates);
}

void FOnlineChatKovo::OnXmppRoomConfigured(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error)
{
	HandleRoomResult(Connection, bSuccess, RoomId, Error, TEXT("OnXmppRoomConfigured"), &IOnlineChat::TriggerOnChatRoomConfiguredDelegates);
}

void FOnlineChatKovo::OnXmppJoinPublicRoom(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error)
{
	HandleRoomResult(Connection, bSuccess, RoomId, Error, TEXT("OnXmppJoinPublicRoom"), &IOnlineChat::TriggerOnChatRoomJoinPublicDelegates);
}

void FOnlineChatKovo::OnXmppJoinPrivateRoom(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error)
{
	HandleRoomResult(Connection, bSuccess, RoomId, Error, TEXT("OnXmppJoinPrivateRoom"), &IOnlineChat::TriggerOnChatRoomJoinPrivateDelegates);
}

void FOnlineChatKovo::RefreshRoomFromXmpp(const IXmppConnectionRef& Connection, const FString& RoomId)
{
	const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat();
	// Creates the entry on the first success. From this point the member and chat handlers find
	// the room and stop treating their events as early.
	FChatRoomKovo& Room = KnownChatRooms.FindOrAdd(Connection->GetUserJid().Id).FindOrAdd(RoomId);
	FXmppRoomInfo XmppInfo;
	if (Muc.IsValid())
	{
		Muc->GetRoomInfo(RoomId, XmppInfo);
	}
	// Copied into the record handed out before, so that the game's pointers see the new values.
	*Room.RoomInfo = FChatRoomInfoKovo(XmppInfo);
	// The assignment above replaced the whole record, so the flag has to be set after it and not
	// before.
	Room.RoomInfo->bIsJoined = true;
	if (!Muc.IsValid())
	{
		return;
	}

	TArray<FXmppChatMemberRef> Members;
	Muc->GetMembers(RoomId, Members);
	for (const FXmppChatMemberRef& XmppMember : Members)
	{
		// Reset for each member, since AddOrUpdateRoomMember reports through it whether this one's
		// nickname has to be sanitized.
		bool bIsNew = false;
		TSharedRef<FChatRoomMemberKovo> Member = AddOrUpdateRoomMember(Room, *XmppMember, bIsNew, Connection->GetUserJid().Domain);
		// On a second refresh an unchanged member is not new, so its name is not sent out again.
		// The return value is not needed: members found here get no join event from this method,
		// and those sent to the sanitizer are announced by its completion.
		if (bIsNew && !Member->bSanitizingNickname && Member->SanitizedNickname.IsEmpty())
		{
			SanitizeRoomMemberNickname(Connection, RoomId, Member);
		}
	}

	// The module holds the room's whole recent history, so it replaces what was held: a second
	// refresh (configured after created) must not repeat every line.
	TArray<FXmppChatMessageRef> Messages;
	Muc->GetLastMessages(RoomId, -1, Messages);
	// Looked up again and not taken from Room above. A sanitizer may answer at once, which fires a
	// join event into game code, and that code may change KnownChatRooms and leave the old
	// reference dangling.
	FChatRoomKovo* Live = FindKnownRoom(Connection->GetUserJid().Id, RoomId);
	if (!Live)
	{
		return;
	}
	Live->Messages.Reset();
	for (const FXmppChatMessageRef& XmppMessage : Messages)
	{
		FString Nickname;
		FString AccountId;
		FString Resource;
		ParseRoomMemberJid(Nickname, AccountId, Resource, XmppMessage->FromJid);
		// Finds the sender's member record by occupant address, to learn its real account. If the
		// module has no record of the sender, the pointer is null and VerifiedAccountId lets the
		// claimed account stand.
		const FXmppChatMemberPtr Sender = Muc->GetMember(RoomId, XmppMessage->FromJid);
		AccountId = VerifiedAccountId(RoomId, AccountId, Sender.Get(), Connection->GetUserJid().Domain);
		// A blocked player's lines stay out of the history, as they do when they arrive live.
		if (IsPlayerBlocked(FStringNetId(Connection->GetUserJid().Id), FStringNetId(AccountId)))
		{
			continue;
		}
		// No delegate is fired for these lines; the game reads them with GetLastMessages.
		// AddRoomMessage keeps the newest MaxRoomMessages of them if the module returns more.
		AddRoomMessage(*Live, MakeShared<FChatMessageKovo>(*XmppMessage, Nickname, AccountId));
	}
}

void FOnlineChatKovo::OnXmppExitRoom(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error)
{
	const FStringNetId UserId(Connection->GetUserJid().Id);
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppExitRoom - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	// Fired while the room is still known, so a listener can read its members and messages one
	// last time. The map is searched after this call, since the listener may have changed it.
	TriggerOnChatRoomExitDelegates(UserId, RoomId, bSuccess, Error);
	if (TMap<FString, FChatRoomKovo>* Rooms = KnownChatRooms.Find(UserId.ToString()))
	{
		// Done even when bSuccess is false. It also ends pending sanitizing for the room:
		// HandleSanitizedRoomMemberNickname no longer finds the room and returns without an event.
		Rooms->Remove(RoomId);
	}
	else
	{
		KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppExitRoom - user doesn't exist"));
	}
	if (bSuccess)
	{
		KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::OnXmppExitRoom - success - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	}
	else
	{
		KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::OnXmppExitRoom - failure - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	}
}

// Shared by member join and member change. Both bring the stored record up to date; bJoin decides
// which delegate fires, whether an early event is dropped quietly, and whether a failure names its
// cause in the log.
void FOnlineChatKovo::HandleRoomMemberUpdate(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& MemberJid, bool bJoin)
{
	const TCHAR* Handler = bJoin ? TEXT("OnXmppRoomMemberJoin") : TEXT("OnXmppRoomMemberChanged");
	const FString UserKey = Connection->GetUserJid().Id;
	const FStringNetId UserId(UserKey);
	FString Nickname;
	FString AccountId;
	FString Resource;
	ParseRoomMemberJid(Nickname, AccountId, Resource, MemberJid);
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::%s - entered - user(%s) room(%s)"), Handler, *UserId.ToDebugString(), *RoomId);

	TMap<FString, FChatRoomKovo>* Rooms = KnownChatRooms.Find(UserKey);
	FChatRoomKovo* Room = Rooms ? Rooms->Find(RoomId) : nullptr;
	if (bJoin && FindCachedRoom(UserKey, RoomId) && !Room)
	{
		// The join result has not arrived; its refresh takes the members over.
		return;
	}
	const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat();
	// MemberJid is only the occupant address. The module's record adds the real address that
	// VerifiedAccountId needs, and the affiliation and role that the dump shows.
	const FXmppChatMemberPtr XmppMember = Muc.IsValid() ? Muc->GetMember(RoomId, MemberJid) : nullptr;
	if (!Rooms)
	{
		if (bJoin)
		{
			KOVO_CHAT_PEER_LOG(PeerWarnings, MemberJid.GetFullPath(), Warning, TEXT("FOnlineChatKovo::OnXmppRoomMemberJoin - user doesn't exist"));
		}
	}
	else if (!XmppMember.IsValid())
	{
		if (bJoin)
		{
			KOVO_CHAT_PEER_LOG(PeerWarnings, MemberJid.GetFullPath(), Warning, TEXT("FOnlineChatKovo::OnXmppRoomMemberJoin - member doesn't exist"));
		}
	}
	else if (!Room)
	{
		if (bJoin)
		{
			KOVO_CHAT_PEER_LOG(PeerWarnings, MemberJid.GetFullPath(), Warning, TEXT("FOnlineChatKovo::OnXmppRoomMemberJoin - room doesn't exist"));
		}
	}
	else
	{
		// The account comes from the checked member record, so the events below name
		// Member->UserId and not the account id parsed from the address.
		bool bIsNew = false;
		TSharedRef<FChatRoomMemberKovo> Member = AddOrUpdateRoomMember(*Room, *XmppMember, bIsNew, Connection->GetUserJid().Domain);
		// A sanitizing started here announces the member from its completion, which may already
		// have run: this handler then announces nothing, or the event would come twice.
		bool bLeftToSanitizing = false;
		if (bIsNew && !Member->bSanitizingNickname && Member->SanitizedNickname.IsEmpty())
		{
			bLeftToSanitizing = SanitizeRoomMemberNickname(Connection, RoomId, Member);
		}
		// Two cases stay silent here: a request started just now, and one still out from an
		// earlier event. In both the completion announces the member, as a join even when this
		// call came from a change.
		if (!bLeftToSanitizing && !Member->bSanitizingNickname)
		{
			if (bJoin)
			{
				TriggerOnChatRoomMemberJoinDelegates(UserId, RoomId, *Member->UserId);
			}
			else
			{
				TriggerOnChatRoomMemberUpdateDelegates(UserId, RoomId, *Member->UserId);
			}
		}
		KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::%s - success - user(%s) room(%s) member(%s)"), Handler, *UserId.ToDebugString(), *RoomId,
			*Member->UserId->ToString());
		return;
	}
	KOVO_CHAT_PEER_LOG(PeerWarnings, MemberJid.GetFullPath(), Warning, TEXT("FOnlineChatKovo::%s - failure - user(%s) room(%s)"), Handler, *UserId.ToDebugString(), *RoomId);
}

void FOnlineChatKovo::OnXmppRoomMemberJoin(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& MemberJid)
{
	HandleRoomMemberUpdate(Connection, RoomId, MemberJid, true);
}

void FOnlineChatKovo::OnXmppRoomMemberChanged(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& MemberJid)
{
	HandleRoomMemberUpdate(Connection, RoomId, MemberJid, false);
}

void FOnlineChatKovo::OnXmppRoomMemberExit(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& MemberJid)
{
	const FString UserKey = Connection->GetUserJid().Id;
	const FStringNetId UserId(UserKey);
	FString Nickname;
	FString AccountId;
	FString Resource;
	ParseRoomMemberJid(Nickname, AccountId, Resource, MemberJid);
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppRoomMemberExit - entered - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	TMap<FString, FChatRoomKovo>* Rooms = KnownChatRooms.Find(UserKey);
	FChatRoomKovo* Room = Rooms ? Rooms->Find(RoomId) : nullptr;
	if (!Rooms)
	{
		KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppRoomMemberExit - user doesn't exist"));
	}
	else if (!Room)
	{
		KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppRoomMemberExit - room doesn't exist"));
	}
	else
	{
		// The occupant has left, so the room no longer tells its real address: find the member
		// by the occupant address it was stored with, whatever account id its name claimed.
		FString Key = AccountId;
		// Falls back to the claimed account id when no stored address matches. The walk is needed
		// because the stored key may be the real account, for example "34" for an occupant whose
		// name says "12".
		for (const auto& Pair : Room->Members)
		{
			if (Pair.Value->XmppMember.MemberJid == MemberJid)
			{
				Key = Pair.Key;
				break;
			}
		}
		if (const TSharedRef<FChatRoomMemberKovo>* Member = Room->Members.Find(Key))
		{
			// A newcomer whose nickname is still being sanitized has not been announced, so its
			// leaving is not announced either; once it is removed, the completion finds no stored
			// member and stays silent too. For others the event goes out before the removal, so a
			// listener can still look the member up.
			if (!(*Member)->bSanitizingNickname)
			{
				TriggerOnChatRoomMemberExitDelegates(UserId, RoomId, FStringNetId(Key));
			}
		}
		Room->Members.Remove(Key);
		KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::OnXmppRoomMemberExit - success - user(%s) room(%s) member(%s)"), *UserId.ToDebugString(), *RoomId, *Key);
		return;
	}
	KOVO_CHAT_PEER_LOG(PeerWarnings, MemberJid.GetFullPath(), Warning, TEXT("FOnlineChatKovo::OnXmppRoomMemberExit - failure - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
}

void FOnlineChatKovo::OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState)
{
	const FString UserKey = UserJid.Id;
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppLoginChanged user(%s) state(%s)"), *UserKey,
		LoginState == EXmppLoginStatus::LoggedIn ? TEXT("LoggedIn") : TEXT("LoggedOut"));
	if (LoginState == EXmppLoginStatus::LoggedIn)
	{
		// The first login finds no earlier session to restore, so it just sets the flag. Logins
		// after it count as reconnects and rejoin the cached rooms.
		if (!bFirstLogin)
		{
			bFirstLogin = true;
			return;
		}
		if (const TMap<FString, FCachedChatRoomKovo>* Rooms = CachedChatRooms.Find(UserKey))
		{
			const FStringNetId UserId(UserKey);
			// The joins rewrite the entries, so walk a copy.
			const TArray<FCachedChatRoomKovo> ToJoin = [Rooms] {
				TArray<FCachedChatRoomKovo> List;
				for (const auto& Room : *Rooms)
				{
					List.Add(Room.Value);
				}
				return List;
			}();
			for (const FCachedChatRoomKovo& Room : ToJoin)
			{
				// The flag was normalised when the room was joined: JoinPublicRoom stores false
				// and JoinPrivateRoom stores true. The rejoin thus goes out the way the room was
				// entered.
				if (Room.RoomConfig.bPasswordRequired)
				{
					JoinPrivateRoom(UserId, Room.RoomId, Room.Nickname, Room.RoomConfig);
				}
				else
				{
					JoinPublicRoom(UserId, Room.RoomId, Room.Nickname, Room.RoomConfig);
				}
			}
		}
	}
	else if (LoginState == EXmppLoginStatus::LoggedOut)
	{
		const FStringNetId UserId(UserKey);
		if (TMap<FString, FCachedChatRoomKovo>* Rooms = CachedChatRooms.Find(UserKey))
		{
			for (auto It = Rooms->CreateIterator(); It; ++It)
			{
				// The choice is made at logout, so whatever is left in the cache is what the next
				// login rejoins. Removing through the iterator lets the walk go on over the same
				// map.
				if (!It.Value().RoomConfig.bRejoinOnDisconnect)
				{
					KOVO_CHAT_LOG(Verbose, TEXT("Removing room id:%s"), *It.Key());
					It.RemoveCurrent();
				}
			}
		}
		if (TMap<FString, FChatRoomKovo>* Known = KnownChatRooms.Find(UserKey))
		{
			// The ids are copied first because the exit delegate runs game code, which may change
			// the map while its rooms are being reported.
			TArray<FString> RoomIds;
			Known->GetKeys(RoomIds);
			for (const FString& RoomId : RoomIds)
			{
				KOVO_CHAT_LOG(Verbose, TEXT("Removing cached room id:%s"), *RoomId);
				TriggerOnChatRoomExitDelegates(UserId, RoomId, true, TEXT("OnXmppLoginChanged: Room left"));
			}
			// Removed after the events, so listeners could still read the rooms. The cached
			// entries kept above now have no known room beside them, which makes early events
			// during the rejoin wait for its refresh.
			KnownChatRooms.Remove(UserKey);
		}
	}
}

// Messages and filters ------------------------------------------------------------------------

bool FOnlineChatKovo::IsPlayerBlocked(const FUniqueNetId& LocalUserId, const FUniqueNetId& PeerId) const
{
	// Without a friends service nobody counts as blocked, so chat goes on working when that
	// service is absent.
	const FOnlineFriendsKovoPtr Friends = KovoSubsystem ? KovoSubsystem->GetKovoFriendsService() : nullptr;
	return Friends.IsValid() && Friends->IsPlayerBlocked(LocalUserId, PeerId);
}

bool FOnlineChatKovo::SendRoomChat(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& MsgBody)
{
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::SendRoomChat - entered - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	if (const IXmppMultiUserChatPtr Muc = GetMultiUserChat(UserId))
	{
		// The line is not added to the room's history here. The history fills from what arrives
		// from the room, through OnXmppRoomChatReceived or a refresh.
		const bool bSent = Muc->SendChat(RoomId, MsgBody);
		// Chat lines are the players' own: only their length is logged.
		KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::SendRoomChat - sent - user(%s) room(%s) body(%d chars)"), *UserId.ToDebugString(), *RoomId, MsgBody.Len());
		if (bSent)
		{
			KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::SendRoomChat - success - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
			return true;
		}
	}
	KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::SendRoomChat - failure - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
	return false;
}

// With no game-only limit the bare address is enough. With it, the message is aimed at the first
// available session of the recipient that runs this same application; for sessions "other app",
// "this app, offline" and "this app, online" that is the third. If none fits, the bare address is
// returned.
FXmppUserJid FOnlineChatKovo::GetRecipientJid(const FUniqueNetId& LocalUserId, const FUniqueNetId& RecipientId) const
{
	const FXmppUserJid Bare(RecipientId.ToString());
	if (!bRestrictedGameOnly)
	{
		return Bare;
	}
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(LocalUserId) : nullptr;
	const IXmppPresencePtr Presence = Connection.IsValid() ? Connection->Presence() : nullptr;
	if (Presence.IsValid())
	{
		TArray<FXmppUserPresencePtr> Records;
		Presence->GetRosterPresence(RecipientId.ToString(), Records);
		const FString AppId = KovoSubsystem->GetAppId();
		for (const FXmppUserPresencePtr& Record : Records)
		{
			// A resource that went offline cannot be written to.
			if (Record.IsValid() && Record->bIsAvailable && Record->AppId.Equals(AppId, ESearchCase::IgnoreCase))
			{
				return Record->UserJid;
			}
		}
	}
	return Bare;
}

// Checks the recipient's sessions one by one; a single fitting session is enough. With P1
// restricted and the local platform P2, a friend in another application is reachable on P2 or P3
// but not on P1. With the local platform P1, a friend in another application is reachable on P1
// alone.
bool FOnlineChatKovo::IsChatAllowed(const FUniqueNetId& UserId, const FUniqueNetId& RecipientId) const
{
	if (IsPlayerBlocked(UserId, RecipientId))
	{
		return false;
	}
	// With no limits set, presence is not consulted, so a message to a friend who is offline is
	// allowed too.
	if (!bRestrictedGameOnly && RestrictedPlatforms.Num() == 0)
	{
		return true;
	}
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(UserId) : nullptr;
	const IXmppPresencePtr Presence = Connection.IsValid() ? Connection->Presence() : nullptr;
	// Limits are set but the friend's application and platform cannot be learned, so the answer is
	// no.
	if (!Presence.IsValid())
	{
		return false;
	}
	TArray<FXmppUserPresencePtr> Records;
	Presence->GetRosterPresence(RecipientId.ToString(), Records);
	// KovoSubsystem needs no test of its own here: a valid Presence can only have come through it.
	const FString AppId = KovoSubsystem->GetAppId();
	for (const FXmppUserPresencePtr& Record : Records)
	{
		// A friend offline in the application (or everywhere) is not reachable there.
		if (!Record.IsValid() || !Record->bIsAvailable)
		{
			continue;
		}
		// The same application passes whatever the platform, so this test has to stand before the
		// game-only and platform limits.
		if (Record->AppId.Equals(AppId, ESearchCase::IgnoreCase))
		{
			return true;
		}
		if (bRestrictedGameOnly)
		{
			continue;
		}
		// The local platform passes even when it is on the restricted list. For a different one,
		// neither side may be restricted.
		if (Record->Platform.Equals(LocalPlatformName, ESearchCase::IgnoreCase)
			|| (!bLocalPlatformRestricted && !RestrictedPlatforms.Contains(Record->Platform)))
		{
			return true;
		}
	}
	return false;
}

bool FOnlineChatKovo::SendPrivateChat(const FUniqueNetId& UserId, const FUniqueNetId& RecipientId, const FString& MsgBody)
{
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::SendPrivateChat - entered - user(%s) recipient(%s)"), *UserId.ToDebugString(), *RecipientId.ToDebugString());
	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(UserId) : nullptr;
	const IXmppChatPtr Chat = Connection.IsValid() ? Connection->PrivateChat() : nullptr;
	if (Chat.IsValid())
	{
		if (!IsChatAllowed(UserId, RecipientId))
		{
			KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::SendPrivateChat - failure - user(%s) recipient(%s). Not allowed to chat with user"), *UserId.ToDebugString(),
				*RecipientId.ToDebugString());
		}
		else
		{
			FXmppChatMessage Message;
			Message.FromJid = FXmppUserJid(UserId.ToString());
			// The target address may name one session of the recipient, while SendChat also gets
			// the plain recipient id. IsChatAllowed has already passed at this point, so a blocked
			// or unreachable recipient does not get this far.
			Message.ToJid = GetRecipientJid(UserId, RecipientId);
			Message.Body = MsgBody;
			const bool bSent = Chat->SendChat(RecipientId.ToString(), Message);
			KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::SendPrivateChat - sent - user(%s) recipient(%s) body(%d chars)"), *UserId.ToDebugString(),
				*RecipientId.ToDebugString(), MsgBody.Len());
			if (bSent)
			{
				KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::SendPrivateChat - success - user(%s) recipient(%s)"), *UserId.ToDebugString(), *RecipientId.ToDebugString());
				return true;
			}
		}
	}
	KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::SendPrivateChat - failure - user(%s) recipient(%s)"), *UserId.ToDebugString(), *RecipientId.ToDebugString());
	return false;
}

// Decides on an incoming private message from the sender's address alone: application and platform
// are read from its resource, so no presence record is needed. Domain and block list come first,
// so running the same application does not get a blocked player through.
bool FOnlineChatKovo::IsSenderAllowed(const FUniqueNetId& LocalUserId, const FXmppUserJid& FromJid, const FString& OwnDomain) const
{
	// Accounts live on the own domain: the same id on another one would pose as that account.
	if (!FromJid.Domain.Equals(OwnDomain, ESearchCase::IgnoreCase) || IsPlayerBlocked(LocalUserId, FStringNetId(FromJid.Id)))
	{
		return false;
	}
	FString AppId;
	FString Platform;
	FXmppUserJid::ParseResource(FromJid.Resource, AppId, Platform);
	if (KovoSubsystem && AppId.Equals(KovoSubsystem->GetAppId(), ESearchCase::IgnoreCase))
	{
		return true;
	}
	if (bRestrictedGameOnly || RestrictedPlatforms.Contains(Platform))
	{
		return false;
	}
	if (bLocalPlatformRestricted)
	{
		return Platform.Equals(LocalPlatformName, ESearchCase::IgnoreCase);
	}
	return true;
}

void FOnlineChatKovo::OnXmppPrivateChatReceived(const IXmppConnectionRef& Connection, const FXmppUserJid& FromJid, const FXmppChatMessageRef& Chat)
{
	const FStringNetId UserId(Connection->GetUserJid().Id);
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppPrivateChatReceived - entered - user(%s) sender(%s)"), *UserId.ToDebugString(), *FromJid.Id);
	if (!IsSenderAllowed(UserId, FromJid, Connection->GetUserJid().Domain))
	{
		KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::OnXmppPrivateChatReceived - user(%s) sender(%s). Ignoring message for filtered user"), *UserId.ToDebugString(),
			*FromJid.Id);
		return;
	}
	TSharedRef<FChatMessageKovo> Message = MakeShared<FChatMessageKovo>(*Chat, true);
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppPrivateChatReceived - user(%s) sender(%s) body(%d chars)"), *UserId.ToDebugString(), *FromJid.Id,
		Message->Body.Len());
	// True means that the message can be shown now, with its nickname settled. On false it sits in
	// the sender's HeldMessages, and HandleSanitizedPrivateChatNickname fires this delegate later.
	if (HoldOrDeliverPrivateChat(UserId, FromJid, Message))
	{
		TriggerOnChatPrivateMessageReceivedDelegates(UserId, Message);
	}
	KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::OnXmppPrivateChatReceived - success - user(%s) sender(%s)"), *UserId.ToDebugString(), *FromJid.Id);
}

void FOnlineChatKovo::OnXmppRoomChatReceived(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& FromJid, const FXmppChatMessageRef& Chat)
{
	const FString UserKey = Connection->GetUserJid().Id;
	const FStringNetId UserId(UserKey);
	FString Nickname;
	FString AccountId;
	FString Resource;
	ParseRoomMemberJid(Nickname, AccountId, Resource, FromJid);
	KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppRoomChatReceived - user(%s) room(%s) - %d chars"), *UserId.ToDebugString(), *RoomId, Chat->Body.Len());

	TMap<FString, FChatRoomKovo>* Rooms = KnownChatRooms.Find(UserKey);
	FChatRoomKovo* Room = Rooms ? Rooms->Find(RoomId) : nullptr;
	// The join was asked for but its result has not been handled. The line is left out without a
	// warning, since RefreshRoomFromXmpp then loads the history from the module.
	if (FindCachedRoom(UserKey, RoomId) && !Room)
	{
		return;
	}
	if (!Rooms)
	{
		KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::OnXmppRoomChatReceived - user doesn't exist"));
	}
	else if (!Room || FromJid.Resource.IsEmpty())
	{
		// Also reached for a known room when the address has no resource. Such a message comes
		// from the room itself and not from an occupant, so there is no sender to show.
		KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::OnXmppRoomChatReceived - room doesn't exist"));
	}
	else
	{
		const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat();
		const FXmppChatMemberPtr XmppMember = Muc.IsValid() ? Muc->GetMember(RoomId, FromJid) : nullptr;
		// A sender may not pose as another account, neither to be shown as it nor to slip past a block.
		AccountId = VerifiedAccountId(RoomId, AccountId, XmppMember.Get(), Connection->GetUserJid().Domain);
		if (IsPlayerBlocked(UserId, FStringNetId(AccountId)))
		{
			KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::OnXmppRoomChatReceived - user(%s) sender(%s). Ignoring message for blocked user"), *UserId.ToDebugString(),
				*FromJid.Id);
		}
		else
		{
			// Goes into the history even if it is held back below. History and HeldMessages share
			// the one object, so the sanitized nickname set on it later shows in GetLastMessages
			// as well.
			TSharedRef<FChatMessageKovo> Message = AddRoomMessage(*Room, MakeShared<FChatMessageKovo>(*Chat, Nickname, AccountId));
			// Searched by the verified account, the same key that AddOrUpdateRoomMember used. If
			// the sender is not found, the line is delivered at once under the nickname from its
			// address.
			const TSharedRef<FChatRoomMemberKovo>* Member = XmppMember.IsValid() ? Room->Members.Find(AccountId) : nullptr;
			bool bHeld = false;
			if (Member)
			{
				if ((*Member)->bSanitizingNickname)
				{
					// Held until the nickname is settled, so that the raw one is not shown. Beyond
					// MaxHeldMessages the oldest held line is dropped from this list and gets no
					// event.
					AddBounded((*Member)->HeldMessages, Message, MaxHeldMessages);
					bHeld = true;
				}
				else if (!(*Member)->SanitizedNickname.IsEmpty())
				{
					Message->Nickname = (*Member)->SanitizedNickname;
				}
			}
			if (!bHeld)
			{
				TriggerOnChatRoomMessageReceivedDelegates(UserId, RoomId, Message);
			}
			KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppRoomChatReceived - user(%s) room(%s) sender(%s) body(%d chars)"), *UserId.ToDebugString(), *RoomId,
				*AccountId, Chat->Body.Len());
			KOVO_CHAT_LOG(VeryVerbose, TEXT("FOnlineChatKovo::OnXmppRoomChatReceived - success - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
			return;
		}
	}
	KOVO_CHAT_LOG(Warning, TEXT("FOnlineChatKovo::OnXmppRoomChatReceived - failure - user(%s) room(%s)"), *UserId.ToDebugString(), *RoomId);
}

// Nickname sanitizing -------------------------------------------------------------------------

IMessageSanitizerPtr FOnlineChatKovo::GetSanitizer(const FUniqueNetId& LocalUserId, FString& OutPlatformToExclude) const
{
	// Sanitizers are asked for by local user number, so an account that is not a local user gets
	// none. Callers take null to mean that names are shown as they are.
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	int32 LocalUserNum = INDEX_NONE;
	if (!Identity.IsValid() || !Identity->GetLocalUserIdx(LocalUserId, LocalUserNum))
	{
		return nullptr;
	}
	return KovoSubsystem->GetMessageSanitizer(LocalUserNum, OutPlatformToExclude);
}

bool FOnlineChatKovo::IsPlatformExcluded(const FString& Resource, const FString& PlatformToExclude)
{
	// No excluded platform means every sender is sanitized, even one whose resource names none.
	if (PlatformToExclude.IsEmpty())
	{
		return false;
	}
	FString AppId;
	FString Platform;
	FXmppUserJid::ParseResource(Resource, AppId, Platform);
	return Platform.ToLower().Equals(PlatformToExclude, ESearchCase::IgnoreCase);
}

// Returns true when the caller should deliver the message now and false when it was held. The
// first message from a sender starts one request, and later ones use its answer or wait for it.
bool FOnlineChatKovo::HoldOrDeliverPrivateChat(const FUniqueNetId& LocalUserId, const FXmppUserJid& FromJid, const TSharedRef<FChatMessageKovo>& Message)
{
	FString PlatformToExclude;
	const IMessageSanitizerPtr Sanitizer = GetSanitizer(LocalUserId, PlatformToExclude);
	if (!Sanitizer.IsValid() || IsPlatformExcluded(FromJid.Resource, PlatformToExclude))
	{
		return true;
	}
	// Each sender has its own entry: one shared name would show every sender under the first
	// answer.
	const FString SenderKey = FromJid.Id;
	if (!PrivateNicknames.Contains(SenderKey))
	{
		// The entry must exist before the sanitizer is called. The answer may come within that
		// call, and HandleSanitizedPrivateChatNickname gives up if it finds no entry.
		FPrivateNickname& Entry = PrivateNicknames.Add(SenderKey);
		Entry.Nickname = Message->Nickname;
		Sanitizer->SanitizeDisplayName(Message->Nickname,
			FOnMessageProcessed::CreateSP(this, &FOnlineChatKovo::HandleSanitizedPrivateChatNickname, SenderKey, Message->Nickname));
	}
	// Fetched anew and not kept from above, because an answer that came at once may have run game
	// code that changed the map. In that case the sanitized name is already there and the message
	// goes straight through.
	FPrivateNickname& Entry = PrivateNicknames.FindChecked(SenderKey);
	if (Entry.SanitizedNickname.IsEmpty())
	{
		// The sender's name is shared by all local users, but the waiting lines are kept per local
		// user, so each is delivered to the user it was sent to.
		AddBounded(Entry.HeldMessages.FindOrAdd(LocalUserId.ToString()), Message, MaxHeldMessages);
		return false;
	}
	Message->Nickname = Entry.SanitizedNickname;
	return true;
}

void FOnlineChatKovo::HandleSanitizedPrivateChatNickname(bool bSuccess, const FString& Sanitized, FString SenderKey, FString Nickname)
{
	FPrivateNickname* Entry = PrivateNicknames.Find(SenderKey);
	if (!Entry)
	{
		return;
	}
	Entry->SanitizedNickname = bSuccess ? Sanitized : Nickname;
	if (Entry->SanitizedNickname.IsEmpty())
	{
		// An empty answer would leave the entry waiting for ever.
		Entry->SanitizedNickname = Nickname;
	}
	// Name and waiting lines are taken out of the entry before any delegate fires. A listener may
	// bring about changes to PrivateNicknames, after which Entry could point to freed storage.
	const FString Name = Entry->SanitizedNickname;
	TMap<FString, TArray<TSharedRef<FChatMessageKovo>>> Held = MoveTemp(Entry->HeldMessages);
	Entry->HeldMessages.Reset();
	for (const auto& User : Held)
	{
		const FStringNetId UserId(User.Key);
		// A user who has lost the connection since then gets no event, and the lines held for that
		// user are dropped with the local map.
		if (!KovoSubsystem || !KovoSubsystem->GetXmppConnection(UserId).IsValid())
		{
			continue;
		}
		for (const TSharedRef<FChatMessageKovo>& Message : User.Value)
		{
			Message->Nickname = Name;
			TriggerOnChatPrivateMessageReceivedDelegates(UserId, Message);
		}
	}
}

// True means that a request was started and its completion takes over announcing the member,
// possibly before this method has returned. False means that there is nothing to wait for and the
// caller announces the member itself.
bool FOnlineChatKovo::SanitizeRoomMemberNickname(const IXmppConnectionRef& Connection, const FString& RoomId, const TSharedRef<FChatRoomMemberKovo>& Member)
{
	const FString UserKey = Connection->GetUserJid().Id;
	// The local user's own nickname is not sent to the sanitizer.
	if (Member->UserId->ToString() == UserKey)
	{
		return false;
	}
	FString PlatformToExclude;
	const IMessageSanitizerPtr Sanitizer = GetSanitizer(FStringNetId(UserKey), PlatformToExclude);
	if (!Sanitizer.IsValid() || IsPlatformExcluded(Member->Resource, PlatformToExclude))
	{
		return false;
	}
	ensure(!Member->bSanitizingNickname);
	ensure(Member->SanitizedNickname.IsEmpty());
	// Both fields are set before the call because the answer may come within it, and the
	// completion returns at once if the flag is not set.
	Member->bSanitizingNickname = true;
	Member->SanitizingNickname = Member->Nickname;
	// The request holds a shared reference, so the member object lives until the answer even if it
	// leaves the room. The nickname is bound as a copy, which lets the completion see whether it
	// changed meanwhile.
	Sanitizer->SanitizeDisplayName(Member->Nickname,
		FOnMessageProcessed::CreateSP(this, &FOnlineChatKovo::HandleSanitizedRoomMemberNickname, UserKey, RoomId, Member, Member->Nickname));
	return true;
}

void FOnlineChatKovo::HandleSanitizedRoomMemberNickname(bool bSuccess, const FString& Sanitized, FString LocalUserKey, FString RoomId,
	TSharedRef<FChatRoomMemberKovo> Member, FString Nickname)
{
	// Nothing is waiting any more: another answer has finished the member, or a nickname change
	// cleared the flag without a new request.
	if (!Member->bSanitizingNickname)
	{
		return;
	}
	FChatRoomKovo* Room = FindKnownRoom(LocalUserKey, RoomId);
	const TSharedRef<FChatRoomMemberKovo>* Stored = Room ? Room->Members.Find(Member->UserId->ToString()) : nullptr;
	// The member may have left, or left and come back as a new object under the same account.
	// Comparing addresses keeps an old answer from announcing someone who is gone or finishing the
	// new object's request.
	if (!Stored || &Stored->Get() != &Member.Get())
	{
		return;
	}
	// Example: the request for "Ann" is out when the member becomes "Bob" and a second request
	// starts, setting SanitizingNickname to "Bob". The answer for "Ann" does not fit and is
	// ignored by the test below; the one for "Bob" fits and finishes the member.
	const bool bAnswerFits = Member->Nickname.Equals(Nickname, ESearchCase::IgnoreCase);
	if (!bAnswerFits && Member->SanitizingNickname.Equals(Member->Nickname, ESearchCase::IgnoreCase))
	{
		// The request for the current name is still out; its answer finishes the member.
		return;
	}
	if (!bAnswerFits)
	{
		// The answer is for a name the member no longer has: ask again for the current one, so
		// that the member does not stay sanitizing with its lines held for ever.
		Member->bSanitizingNickname = false;
		const TSharedPtr<IXmppConnection> Connection = KovoSubsystem ? KovoSubsystem->GetXmppConnection(FStringNetId(LocalUserKey)) : nullptr;
		if (Connection.IsValid())
		{
			// The flag had to be cleared first, since this method ensures that no request is under
			// way. On true the new completion does the rest, so this one must not announce the
			// member.
			if (SanitizeRoomMemberNickname(Connection.ToSharedRef(), RoomId, Member))
			{
				return;
			}
		}
		// No sanitizer to ask any more: the member is shown under its own name.
	}
	Member->bSanitizingNickname = false;
	// The answer is used if it succeeded, belongs to the current nickname and is not empty;
	// otherwise the member's own nickname is stored. An empty value would read as not sanitized
	// yet to the code that tests this field.
	Member->SanitizedNickname = bSuccess && bAnswerFits && !Sanitized.IsEmpty() ? Sanitized : Member->Nickname;

	const FStringNetId UserId(LocalUserKey);
	// The join goes out before the held lines, so that a listener knows the member when its first
	// message arrives.
	TriggerOnChatRoomMemberJoinDelegates(UserId, RoomId, *Member->UserId);
	// Moved to a local list before the delegates run, so the loop does not walk a member's list
	// that a listener's actions might change. New lines are no longer held at this point, because
	// the flag is already cleared.
	TArray<TSharedRef<FChatMessageKovo>> Held = MoveTemp(Member->HeldMessages);
	Member->HeldMessages.Reset();
	for (const TSharedRef<FChatMessageKovo>& Message : Held)
	{
		Message->Nickname = Member->SanitizedNickname;
		TriggerOnChatRoomMessageReceivedDelegates(UserId, RoomId, Message);
	}
}
