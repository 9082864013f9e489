// Chat: rooms (create, configure, join, exit), room and private messages.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineSubsystemTypes.h"

// An alias, not a type of its own: the compiler will accept a nickname or message body where a
// room id belongs, so check the order of arguments in calls such as CreateRoom.
typedef FString FChatRoomId;

// How a room is made or joined.
class FChatRoomConfig
{
public:
	// Join the room again after a reconnect.
	bool bRejoinOnDisconnect = false;
	// Nothing in this class ties the flag to Password; code that fills in one has to set the other
	// as well.
	bool bPasswordRequired = false;
	// A secret: never log it.
	FString Password;
	FString Description;
	// Defaults to a public room, so a caller who wants a private one must set this explicitly.
	bool bIsPrivate = false;
};

// Read-only view of a room, handed out by IOnlineChat::GetRoomInfo. Several getters return
// references, so keep the shared pointer for as long as their results are in use.
class FChatRoomInfo
{
public:
	virtual ~FChatRoomInfo() = default;
	virtual const FChatRoomId& GetRoomId() const = 0;
	virtual const FUniqueNetIdRef& GetOwnerId() const = 0;
	virtual const FString& GetSubject() const = 0;
	virtual bool IsPrivate() const = 0;
	virtual bool IsJoined() const = 0;
	// The returned configuration includes the room's password, so it must not be written to a log
	// as a whole.
	virtual const FChatRoomConfig& GetRoomConfig() const = 0;
	// Meant for logs, so an implementation has to leave the password out of this text.
	virtual FString ToDebugString() const = 0;
};

// One participant of a room, as returned by GetMember and GetMembers; the references it returns
// live no longer than the object.
class FChatRoomMember
{
public:
	virtual ~FChatRoomMember() = default;
	virtual const FUniqueNetIdRef& GetUserId() const = 0;
	virtual const FString& GetNickname() const = 0;
};

// A received message with its sender and time, used for room and private messages alike. It does
// not name the room; for room messages the event carries that.
class FChatMessage
{
public:
	virtual ~FChatMessage() = default;
	virtual const FUniqueNetIdRef& GetUserId() const = 0;
	virtual const FString& GetNickname() const = 0;
	virtual const FString& GetBody() const = 0;
	virtual const FDateTime& GetTimestamp() const = 0;
};

// Room results: (local user id, room id, bWasSuccessful, error).
DECLARE_MULTICAST_DELEGATE_FourParams(FOnChatRoomCreated, const FUniqueNetId& /*UserId*/, const FChatRoomId& /*RoomId*/,
	bool /*bWasSuccessful*/, const FString& /*Error*/);
// FDelegate is the single-listener type that a caller binds and then adds to the multicast event.
typedef FOnChatRoomCreated::FDelegate FOnChatRoomCreatedDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnChatRoomConfigured, const FUniqueNetId& /*UserId*/, const FChatRoomId& /*RoomId*/,
	bool /*bWasSuccessful*/, const FString& /*Error*/);
typedef FOnChatRoomConfigured::FDelegate FOnChatRoomConfiguredDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnChatRoomJoinPublic, const FUniqueNetId& /*UserId*/, const FChatRoomId& /*RoomId*/,
	bool /*bWasSuccessful*/, const FString& /*Error*/);
// Public and private joins report through separate events, so a caller that uses both kinds of
// join has to listen to both.
typedef FOnChatRoomJoinPublic::FDelegate FOnChatRoomJoinPublicDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnChatRoomJoinPrivate, const FUniqueNetId& /*UserId*/, const FChatRoomId& /*RoomId*/,
	bool /*bWasSuccessful*/, const FString& /*Error*/);
typedef FOnChatRoomJoinPrivate::FDelegate FOnChatRoomJoinPrivateDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnChatRoomExit, const FUniqueNetId& /*UserId*/, const FChatRoomId& /*RoomId*/,
	bool /*bWasSuccessful*/, const FString& /*Error*/);
typedef FOnChatRoomExit::FDelegate FOnChatRoomExitDelegate;
// Members: (local user id, room id, member's user id).
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnChatRoomMemberJoin, const FUniqueNetId& /*UserId*/, const FChatRoomId& /*RoomId*/,
	const FUniqueNetId& /*MemberId*/);
// The first and last parameters have the same type; swapping them compiles but confuses the local
// user with the member.
typedef FOnChatRoomMemberJoin::FDelegate FOnChatRoomMemberJoinDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnChatRoomMemberExit, const FUniqueNetId& /*UserId*/, const FChatRoomId& /*RoomId*/,
	const FUniqueNetId& /*MemberId*/);
typedef FOnChatRoomMemberExit::FDelegate FOnChatRoomMemberExitDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnChatRoomMemberUpdate, const FUniqueNetId& /*UserId*/, const FChatRoomId& /*RoomId*/,
	const FUniqueNetId& /*MemberId*/);
typedef FOnChatRoomMemberUpdate::FDelegate FOnChatRoomMemberUpdateDelegate;
// Messages.
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnChatRoomMessageReceived, const FUniqueNetId& /*UserId*/, const FChatRoomId& /*RoomId*/,
	const TSharedRef<FChatMessage>& /*ChatMessage*/);
// The message comes as a shared reference and can be kept after the callback, whereas the ids are
// plain references and should be copied if they are needed later.
typedef FOnChatRoomMessageReceived::FDelegate FOnChatRoomMessageReceivedDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnChatPrivateMessageReceived, const FUniqueNetId& /*UserId*/,
	const TSharedRef<FChatMessage>& /*ChatMessage*/);
// There is no room id here; the sender is found through the message's GetUserId, while UserId is
// the local user.
typedef FOnChatPrivateMessageReceived::FDelegate FOnChatPrivateMessageReceivedDelegate;

// Chat operations on behalf of a local user, who is named by UserId in each request, so one object
// can serve several users. Requests return at once and their outcomes come through the events at
// the end of the class; the getters answer directly.
class IOnlineChat
{
public:
	virtual ~IOnlineChat() = default;

	// The room operations return whether the request went out; the outcome arrives through
	// the room events.
	virtual bool CreateRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname,
		const FChatRoomConfig& ChatRoomConfig) = 0;
	// The outcome arrives through OnChatRoomConfigured, with the room id to match it to this
	// request.
	virtual bool ConfigureRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FChatRoomConfig& ChatRoomConfig) = 0;
	virtual bool JoinPublicRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname,
		const FChatRoomConfig& ChatRoomConfig) = 0;
	virtual bool JoinPrivateRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname,
		const FChatRoomConfig& ChatRoomConfig) = 0;
	virtual bool ExitRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId) = 0;
	// No event here reports the outcome of a send, so the return value is the only answer that
	// this interface gives for it.
	virtual bool SendRoomChat(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& MsgBody) = 0;
	virtual bool SendPrivateChat(const FUniqueNetId& UserId, const FUniqueNetId& RecipientId, const FString& MsgBody) = 0;
	virtual bool IsChatAllowed(const FUniqueNetId& UserId, const FUniqueNetId& RecipientId) const = 0;
	virtual void GetJoinedRooms(const FUniqueNetId& UserId, TArray<FChatRoomId>& OutRooms) = 0;
	// The result can be empty, so test it before use.
	virtual TSharedPtr<FChatRoomInfo> GetRoomInfo(const FUniqueNetId& UserId, const FChatRoomId& RoomId) = 0;
	// The return value lets a caller tell a failed lookup from a room with an empty member list.
	virtual bool GetMembers(const FUniqueNetId& UserId, const FChatRoomId& RoomId, TArray<TSharedRef<FChatRoomMember>>& OutMembers) = 0;
	// Like GetRoomInfo, this can return an empty pointer.
	virtual TSharedPtr<FChatRoomMember> GetMember(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FUniqueNetId& MemberId) = 0;
	virtual bool GetLastMessages(const FUniqueNetId& UserId, const FChatRoomId& RoomId, int32 NumMessages,
		TArray<TSharedRef<FChatMessage>>& OutMessages) = 0;
	virtual void DumpChatState() const = 0;

	// The types listed here must match the delegate's declaration above, in number and order;
	// change both together.
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnChatRoomCreated, const FUniqueNetId&, const FChatRoomId&, bool, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnChatRoomConfigured, const FUniqueNetId&, const FChatRoomId&, bool, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnChatRoomJoinPublic, const FUniqueNetId&, const FChatRoomId&, bool, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnChatRoomJoinPrivate, const FUniqueNetId&, const FChatRoomId&, bool, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnChatRoomExit, const FUniqueNetId&, const FChatRoomId&, bool, const FString&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnChatRoomMemberJoin, const FUniqueNetId&, const FChatRoomId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnChatRoomMemberExit, const FUniqueNetId&, const FChatRoomId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnChatRoomMemberUpdate, const FUniqueNetId&, const FChatRoomId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnChatRoomMessageReceived, const FUniqueNetId&, const FChatRoomId&, const TSharedRef<FChatMessage>&);
	// Takes two parameters where the room message event takes three, because a private message has
	// no room id.
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnChatPrivateMessageReceived, const FUniqueNetId&, const TSharedRef<FChatMessage>&);
};

// ThreadSafe covers the reference count only; it does not make calls on the chat object safe from
// several threads.
typedef TSharedPtr<IOnlineChat, ESPMode::ThreadSafe> IOnlineChatPtr;
