// Multi-user chat rooms on the server's room service (FXmppServer::GetMucDomain).
//
// A room id is the local part of the room's address, <RoomId>@<room service>; it may not hold
// white space, control characters or any of " & ' / : < > @. A member enters a room under a
// nickname, which becomes the resource of the member's occupant address
// <RoomId>@<room service>/<nickname>; the module's occupant addresses carry the room id as
// the caller gave it.
//
// Rooms made by CreateRoom are configured with the room's owner form: name, description,
// password (bIsPrivate with a Password), not listed publicly when private, not persistent,
// history of MaxHistory lines, and real addresses visible to every member (non-anonymous), so
// that FXmppChatMember::RealJid tells who each occupant is. In rooms that hide them RealJid
// stays empty.
//
// Results. A join succeeds once the room has sent its members, its history and its subject
// (so GetMembers and GetLastMessages hold them when the event fires); a create once the owner
// form was accepted. Joining a room that is joined already under another nickname changes
// the nickname; its result arrives in the same join event. A create that finds the room made
// by someone else fails with "The room exists already" and leaves the room again; a create or
// join of that room asked before the room has let the user go waits for it, then goes out.
// ExitRoom completes when the room confirms that the user left. A room that drops the user
// (kicked, destroyed) fires the exit event with false and "Removed from the room". At logout
// every room is forgotten; requests
// still under way fail with "Logged out" (an exit under way succeeds). Member and chat events
// fire only for rooms whose join or create has completed; what arrives before is in the
// state the result event reports.
//
// Passwords are never logged, nor are the lines of a room.
#pragma once

#include "XmppChat.h"

struct FXmppRoomConfig
{
	FString RoomName;
	FString RoomDesc;
	// Entering needs Password.
	bool bIsPrivate = false;
	FString Password;
	// Room lines the room keeps and sends to members who join.
	int32 MaxHistory = 50;
	bool bIsPersistent = false;
};

struct FXmppRoomInfo
{
	FString Id;
	// The owner's id when the room shows it, its bare address when it is on another domain.
	FString OwnerId;
	FString Subject;
	bool bIsPrivate = false;
};

namespace EXmppChatMemberAffiliation
{
	enum Type
	{
		Owner = 0,
		Admin = 1,
		Member = 2,
		Outcast = 3,
		None = 4,
	};
}

namespace EXmppChatMemberRole
{
	enum Type
	{
		Moderator = 0,
		Participant = 1,
		Visitor = 2,
		None = 3,
	};
}

struct FXmppChatMember
{
	FString Nickname;
	// The occupant address; its resource is the nickname.
	FXmppUserJid MemberJid;
	// The member's own full address as the room reveals it; empty where the room hides it.
	FXmppUserJid RealJid;
	EXmppChatMemberAffiliation::Type Affiliation = EXmppChatMemberAffiliation::None;
	EXmppChatMemberRole::Type Role = EXmppChatMemberRole::None;
};

typedef TSharedPtr<FXmppChatMember, ESPMode::ThreadSafe> FXmppChatMemberPtr;
typedef TSharedRef<FXmppChatMember, ESPMode::ThreadSafe> FXmppChatMemberRef;

// Room results: (connection, bSuccess, room id, error).
DECLARE_MULTICAST_DELEGATE_FourParams(FOnXmppRoomCreated, const IXmppConnectionRef&, bool, const FString&, const FString&);
DECLARE_MULTICAST_DELEGATE_FourParams(FOnXmppRoomConfigured, const IXmppConnectionRef&, bool, const FString&, const FString&);
DECLARE_MULTICAST_DELEGATE_FourParams(FOnXmppRoomJoinPublic, const IXmppConnectionRef&, bool, const FString&, const FString&);
DECLARE_MULTICAST_DELEGATE_FourParams(FOnXmppRoomJoinPrivate, const IXmppConnectionRef&, bool, const FString&, const FString&);
DECLARE_MULTICAST_DELEGATE_FourParams(FOnXmppRoomExit, const IXmppConnectionRef&, bool, const FString&, const FString&);
// Member changes: (connection, room id, member's occupant address).
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnXmppRoomMemberJoin, const IXmppConnectionRef&, const FString&, const FXmppUserJid&);
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnXmppRoomMemberExit, const IXmppConnectionRef&, const FString&, const FXmppUserJid&);
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnXmppRoomMemberChanged, const IXmppConnectionRef&, const FString&, const FXmppUserJid&);
// A room line: (connection, room id, sender's occupant address, line).
DECLARE_MULTICAST_DELEGATE_FourParams(FOnXmppRoomChatReceived, const IXmppConnectionRef&, const FString&, const FXmppUserJid&, const FXmppChatMessageRef&);

class XMPP_API IXmppMultiUserChat
{
public:
	virtual ~IXmppMultiUserChat() = default;

	// Requests; true when accepted, the result arrives in the matching event.
	virtual bool CreateRoom(const FString& RoomId, const FString& Nickname, const FXmppRoomConfig& RoomConfig) = 0;
	virtual bool ConfigureRoom(const FString& RoomId, const FXmppRoomConfig& RoomConfig) = 0;
	virtual bool JoinPublicRoom(const FString& RoomId, const FString& Nickname) = 0;
	virtual bool JoinPrivateRoom(const FString& RoomId, const FString& Nickname, const FString& Password) = 0;
	virtual bool ExitRoom(const FString& RoomId) = 0;
	virtual bool SendChat(const FString& RoomId, const FString& MsgBody) = 0;

	// What the connection knows of its rooms.
	virtual bool GetRoomInfo(const FString& RoomId, FXmppRoomInfo& OutRoomInfo) = 0;
	virtual bool GetMembers(const FString& RoomId, TArray<FXmppChatMemberRef>& OutMembers) = 0;
	virtual FXmppChatMemberPtr GetMember(const FString& RoomId, const FXmppUserJid& MemberJid) = 0;
	// The room's latest lines, oldest first (the module keeps up to 100 per room, history on
	// join included); NumMessages -1 gives all that are kept.
	virtual void GetLastMessages(const FString& RoomId, int32 NumMessages, TArray<FXmppChatMessageRef>& OutMessages) = 0;
	virtual void DumpMultiUserChatState() const = 0;

	virtual FOnXmppRoomCreated& OnRoomCreated() = 0;
	virtual FOnXmppRoomConfigured& OnRoomConfigured() = 0;
	virtual FOnXmppRoomJoinPublic& OnJoinPublicRoom() = 0;
	virtual FOnXmppRoomJoinPrivate& OnJoinPrivateRoom() = 0;
	virtual FOnXmppRoomExit& OnExitRoom() = 0;
	virtual FOnXmppRoomMemberJoin& OnRoomMemberJoin() = 0;
	virtual FOnXmppRoomMemberExit& OnRoomMemberExit() = 0;
	virtual FOnXmppRoomMemberChanged& OnRoomMemberChanged() = 0;
	virtual FOnXmppRoomChatReceived& OnRoomChatReceived() = 0;
};

typedef TSharedPtr<IXmppMultiUserChat, ESPMode::ThreadSafe> IXmppMultiUserChatPtr;
