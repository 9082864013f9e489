// The friends service: friends lists, invitations, blocked and recent players over the
// backend's friends service, kept current by notifications over the user's XMPP connection.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineFriendsInterface.h"
#include "BaseServiceKovo.h"
#include "XmppConnection.h"

struct FXmppMessage;

/** What a friends request in flight was about. */
struct FPendingFriendsRequestKovo
{
	int32 LocalUserNum = 0;
	FString ListName;
	FStringNetId FriendId;
};

class FOnlineFriendsKovo
	: public IOnlineFriends
	, public FGameServiceKovo
	, public TSharedFromThis<FOnlineFriendsKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineFriendsKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineFriendsKovo() override;

	// IOnlineFriends
	virtual bool ReadFriendsList(int32 LocalUserNum, const FString& ListName, const FOnReadFriendsListComplete& Delegate = FOnReadFriendsListComplete()) override;
	virtual bool DeleteFriendsList(int32 LocalUserNum, const FString& ListName, const FOnDeleteFriendsListComplete& Delegate = FOnDeleteFriendsListComplete()) override;
	virtual bool SendInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName, const FOnSendInviteComplete& Delegate = FOnSendInviteComplete()) override;
	virtual bool AcceptInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName, const FOnAcceptInviteComplete& Delegate = FOnAcceptInviteComplete()) override;
	virtual bool RejectInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) override;
	virtual bool DeleteFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) override;
	/** The cached friends of the local user; false (with a warning) when there is no user or no list. */
	virtual bool GetFriendsList(int32 LocalUserNum, const FString& ListName, TArray<TSharedRef<FOnlineFriend>>& OutFriends) override;
	virtual TSharedPtr<FOnlineFriend> GetFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) override;
	virtual bool IsFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) override;
	virtual bool QueryRecentPlayers(const FUniqueNetId& UserId, const FString& Namespace) override;
	virtual bool GetRecentPlayers(const FUniqueNetId& UserId, const FString& Namespace, TArray<TSharedRef<FOnlineRecentPlayer>>& OutRecentPlayers) override;
	virtual bool BlockPlayer(int32 LocalUserNum, const FUniqueNetId& PlayerId) override;
	virtual bool UnblockPlayer(int32 LocalUserNum, const FUniqueNetId& PlayerId) override;
	virtual bool QueryBlockedPlayers(const FUniqueNetId& UserId) override;
	virtual bool GetBlockedPlayers(const FUniqueNetId& UserId, TArray<TSharedRef<FOnlineBlockedPlayer>>& OutBlockedPlayers) override;
	virtual void DumpBlockedPlayers() const override;

	/** True when the friend is cached for that user with invite status accepted; ids match exactly. */
	virtual bool IsFriendOfUser(const FUniqueNetId& LocalUserId, const FUniqueNetId& FriendId) const;

	// FBaseServiceKovo
	/** Cancels every request in flight and forgets them. */
	virtual void PreUnload() override;
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;
	/** A user who logs out loses the cached friends and recent players. */
	virtual void HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus) override;

protected:
	void OnXmppMessageReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppMessage>& Message);
	void OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState);

	FString QueryFriendsListUrl;
	FString SendInviteUrl;
	FString AcceptInviteUrl;
	FString RejectInviteUrl;
	FString DeleteFriendUrl;
	FString DeleteFriendsListUrl;
	FString QueryRecentPlayersUrl;
	FString QueryBlockedPlayersUrl;
	FString SendBlockUrl;

	/** Local user id text -> the user's friends, in the order they were added. */
	TMap<FString, TArray<TSharedRef<FOnlineFriend>>> CachedFriends;
	/** Local user id text -> the user's recent players. */
	TMap<FString, TArray<TSharedRef<FOnlineRecentPlayer>>> CachedRecentPlayers;

	TMap<FHttpRequestPtr, FPendingFriendsRequestKovo> PendingFriendsRequests;
	/** Request -> the querying user's id text. */
	TMap<FHttpRequestPtr, FString> PendingRecentPlayersQueries;
	TMap<FHttpRequestPtr, FString> PendingBlockedPlayersQueries;

	FDelegateHandle XmppMessageHandle;
	FDelegateHandle XmppLoginChangedHandle;
};

typedef TSharedPtr<FOnlineFriendsKovo, ESPMode::ThreadSafe> FOnlineFriendsKovoPtr;
