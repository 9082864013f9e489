// Friends: the friends list, invitations, blocked players and recent players.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlinePresenceInterface.h"
#include "OnlineDelegateMacros.h"
#include "OnlineSubsystemTypes.h"

namespace EInviteStatus
{
	// Unknown is 0, so a zero-initialised status reads as unknown. The values are explicit; add
	// new ones at the end so that existing numbers keep their meaning.
	enum Type
	{
		Unknown = 0,
		Accepted = 1,
		PendingInbound = 2,
		PendingOutbound = 3,
	};
}

// A user from a friends list, extended with the state of the invitation and the presence.
// GetPresence returns a reference, so hold on to the friend object while using it.
class FOnlineFriend : public FOnlineUser
{
public:
	virtual EInviteStatus::Type GetInviteStatus() const = 0;
	virtual const FOnlineUserPresence& GetPresence() const = 0;
};

// Adds nothing to FOnlineUser, but as a separate type it keeps a list of blocked players from
// being passed where friends or recent players are expected.
class FOnlineBlockedPlayer : public FOnlineUser
{
};

class FOnlineRecentPlayer : public FOnlineUser
{
public:
	virtual FDateTime GetLastSeen() const = 0;
};

// Completions: (local user, bWasSuccessful, list name, error).
DECLARE_DELEGATE_FourParams(FOnReadFriendsListComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FString& /*ListName*/, const FString& /*ErrorStr*/);
// Declared without multicast: this delegate belongs to the one call it is passed to, unlike the
// events below, which can have many listeners.
DECLARE_DELEGATE_FourParams(FOnDeleteFriendsListComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FString& /*ListName*/, const FString& /*ErrorStr*/);
// Completions: (local user, bWasSuccessful, friend id, list name, error).
DECLARE_DELEGATE_FiveParams(FOnSendInviteComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueNetId& /*FriendId*/, const FString& /*ListName*/, const FString& /*ErrorStr*/);
// Carries the friend's id, so one handler can serve several invitations that are under way at
// once.
DECLARE_DELEGATE_FiveParams(FOnAcceptInviteComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueNetId& /*FriendId*/, const FString& /*ListName*/, const FString& /*ErrorStr*/);

// Per local user.
DECLARE_MULTICAST_DELEGATE_OneParam(FOnFriendsChange, int32 /*LocalUserNum*/);
// Says only whose friends changed, not what changed; a listener has to fetch the list again to
// find out.
typedef FOnFriendsChange::FDelegate FOnFriendsChangeDelegate;
DECLARE_MULTICAST_DELEGATE_FiveParams(FOnRejectInviteComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueNetId& /*FriendId*/, const FString& /*ListName*/, const FString& /*ErrorStr*/);
// RejectInvite takes no completion delegate, so its outcome is reported through this event.
// DeleteFriend works the same way with the next one.
typedef FOnRejectInviteComplete::FDelegate FOnRejectInviteCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FiveParams(FOnDeleteFriendComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueNetId& /*FriendId*/, const FString& /*ListName*/, const FString& /*ErrorStr*/);
typedef FOnDeleteFriendComplete::FDelegate FOnDeleteFriendCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FiveParams(FOnBlockedPlayerComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueNetId& /*PlayerId*/, const FString& /*ListName*/, const FString& /*ErrorStr*/);
// The event has a list name although BlockPlayer takes none, so a handler should not expect to
// match it to an argument of the call.
typedef FOnBlockedPlayerComplete::FDelegate FOnBlockedPlayerCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FiveParams(FOnUnblockedPlayerComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/,
	const FUniqueNetId& /*PlayerId*/, const FString& /*ListName*/, const FString& /*ErrorStr*/);
typedef FOnUnblockedPlayerComplete::FDelegate FOnUnblockedPlayerCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnBlockListChange, int32 /*LocalUserNum*/, const FString& /*ListName*/);
typedef FOnBlockListChange::FDelegate FOnBlockListChangeDelegate;

// Shared by all users: (local user id, the other user's id).
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnInviteReceived, const FUniqueNetId& /*UserId*/, const FUniqueNetId& /*FriendId*/);
// These events identify the local user by id and not by number, and both parameters have the same
// type, so a handler must keep their order.
typedef FOnInviteReceived::FDelegate FOnInviteReceivedDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnInviteAccepted, const FUniqueNetId& /*UserId*/, const FUniqueNetId& /*FriendId*/);
typedef FOnInviteAccepted::FDelegate FOnInviteAcceptedDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnInviteRejected, const FUniqueNetId& /*UserId*/, const FUniqueNetId& /*FriendId*/);
typedef FOnInviteRejected::FDelegate FOnInviteRejectedDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnFriendRemoved, const FUniqueNetId& /*UserId*/, const FUniqueNetId& /*FriendId*/);
typedef FOnFriendRemoved::FDelegate FOnFriendRemovedDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnQueryRecentPlayersComplete, const FUniqueNetId& /*UserId*/,
	const FString& /*Namespace*/, bool /*bWasSuccessful*/, const FString& /*Error*/);
// The namespace tells a listener which query has finished when several are under way for the same
// user.
typedef FOnQueryRecentPlayersComplete::FDelegate FOnQueryRecentPlayersCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnQueryBlockedPlayersComplete, const FUniqueNetId& /*UserId*/,
	bool /*bWasSuccessful*/, const FString& /*Error*/);
// Unlike the recent players event, this has no namespace: blocked players are queried per user
// only.
typedef FOnQueryBlockedPlayersComplete::FDelegate FOnQueryBlockedPlayersCompleteDelegate;

// Manages a local user's friends, invitations and blocked players. Calls that start a request
// report later, either through a delegate passed to the call or through an event; the Get methods
// and IsFriend answer directly. The usual order is to read or query a list, wait for success, and
// then get it.
class IOnlineFriends
{
public:
	virtual ~IOnlineFriends() = default;

	// The PLAYER macros take the local user number as an implied first parameter, so it is missing
	// from their lists.
	DEFINE_ONLINE_PLAYER_DELEGATE(OnFriendsChange);
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnInviteReceived, const FUniqueNetId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnInviteAccepted, const FUniqueNetId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnInviteRejected, const FUniqueNetId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnFriendRemoved, const FUniqueNetId&, const FUniqueNetId&);
	// FOnRejectInviteComplete has five parameters but only four are counted here, since the local
	// user number comes first and is implied.
	DEFINE_ONLINE_PLAYER_DELEGATE_FOUR_PARAM(OnRejectInviteComplete, bool, const FUniqueNetId&, const FString&, const FString&);
	DEFINE_ONLINE_PLAYER_DELEGATE_FOUR_PARAM(OnDeleteFriendComplete, bool, const FUniqueNetId&, const FString&, const FString&);
	DEFINE_ONLINE_PLAYER_DELEGATE_FOUR_PARAM(OnBlockedPlayerComplete, bool, const FUniqueNetId&, const FString&, const FString&);
	DEFINE_ONLINE_PLAYER_DELEGATE_FOUR_PARAM(OnUnblockedPlayerComplete, bool, const FUniqueNetId&, const FString&, const FString&);
	// The same rule applies: two parameters are declared and one is listed.
	DEFINE_ONLINE_PLAYER_DELEGATE_ONE_PARAM(OnBlockListChange, const FString&);
	// No player number is implied in this form, so all four declared parameters are listed.
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnQueryRecentPlayersComplete, const FUniqueNetId&, const FString&, bool, const FString&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnQueryBlockedPlayersComplete, const FUniqueNetId&, bool, const FString&);

	// Each starter returns true when its request went out; false when it was refused (its
	// completion or event has then already been fired with failure).
	virtual bool ReadFriendsList(int32 LocalUserNum, const FString& ListName,
		const FOnReadFriendsListComplete& Delegate = FOnReadFriendsListComplete()) = 0;
	// The default is an unbound delegate, so a caller that omits it learns only whether the
	// request went out. Default arguments of virtual methods follow the static type of the call,
	// so overrides should repeat the same one.
	virtual bool DeleteFriendsList(int32 LocalUserNum, const FString& ListName,
		const FOnDeleteFriendsListComplete& Delegate = FOnDeleteFriendsListComplete()) = 0;
	virtual bool SendInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName,
		const FOnSendInviteComplete& Delegate = FOnSendInviteComplete()) = 0;
	virtual bool AcceptInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName,
		const FOnAcceptInviteComplete& Delegate = FOnAcceptInviteComplete()) = 0;
	// Has no delegate parameter; listen to OnRejectInviteComplete for this local user before
	// calling, as a refusal fires the event before the call returns.
	virtual bool RejectInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) = 0;
	virtual bool DeleteFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) = 0;
	// The friends come as shared references, so an entry can outlive the array. Check the return
	// value before reading an empty array as having no friends.
	virtual bool GetFriendsList(int32 LocalUserNum, const FString& ListName, TArray<TSharedRef<FOnlineFriend>>& OutFriends) = 0;
	// The pointer can be empty, so test it before use.
	virtual TSharedPtr<FOnlineFriend> GetFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) = 0;
	virtual bool IsFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) = 0;
	// The result arrives through OnQueryRecentPlayersComplete; after success, call
	// GetRecentPlayers with the same user and namespace.
	virtual bool QueryRecentPlayers(const FUniqueNetId& UserId, const FString& Namespace) = 0;
	virtual bool GetRecentPlayers(const FUniqueNetId& UserId, const FString& Namespace,
		TArray<TSharedRef<FOnlineRecentPlayer>>& OutRecentPlayers) = 0;
	// Takes the player number, while QueryBlockedPlayers and GetBlockedPlayers take the user's id;
	// a caller that uses both has to keep the two in step.
	virtual bool BlockPlayer(int32 LocalUserNum, const FUniqueNetId& PlayerId) = 0;
	virtual bool UnblockPlayer(int32 LocalUserNum, const FUniqueNetId& PlayerId) = 0;
	// Reports through OnQueryBlockedPlayersComplete, after which GetBlockedPlayers can be called
	// for the same user.
	virtual bool QueryBlockedPlayers(const FUniqueNetId& UserId) = 0;
	virtual bool GetBlockedPlayers(const FUniqueNetId& UserId, TArray<TSharedRef<FOnlineBlockedPlayer>>& OutBlockedPlayers) = 0;
	// Writes the cached block lists to the log.
	virtual void DumpBlockedPlayers() const = 0;
};

// The reference count is thread-safe; access to the friends object itself gets no protection from
// it.
typedef TSharedPtr<IOnlineFriends, ESPMode::ThreadSafe> IOnlineFriendsPtr;
