// The friends service: friends lists, invitations, blocked and recent players over the
// backend's friends service, kept current by notifications over the user's XMPP connection.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineFriendsInterface.h"
#include "Serialization/JsonSerializerMacros.h"
#include "BaseServiceKovo.h"
#include "XmppConnection.h"

struct FXmppMessage;
class FOnlineSubsystemKovo;
class FOnlinePresenceKovo;

/** A cached friend: the backend's friendship record {accountId, status, direction}. */
class FOnlineFriendKovo : public FOnlineFriend, public FJsonSerializable
{
public:
	FOnlineFriendKovo(FOnlineSubsystemKovo* InSubsystem, const FString& InAccountId, const FString& InStatus, const FString& InDirection);
	FOnlineFriendKovo(const FOnlineFriendKovo& Other) = default;
	/** Copies the friendship; the presence this record handed out stays alive. */
	FOnlineFriendKovo& operator=(const FOnlineFriendKovo& Other);

	// FOnlineUser
	virtual FUniqueNetIdRef GetUserId() const override { return UserId; }
	virtual FString GetRealName() const override;
	virtual FString GetDisplayName(const FString& Platform = FString()) const override;
	virtual bool GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const override;
	// FOnlineFriend
	virtual EInviteStatus::Type GetInviteStatus() const override;
	/** The presence service's cached presence of the friend, or one shared empty presence. */
	virtual const FOnlineUserPresence& GetPresence() const override;

	BEGIN_JSON_SERIALIZER
		SerializeAccountId(Serializer);
		JSON_SERIALIZE("status", Status);
		JSON_SERIALIZE("direction", Direction);
	END_JSON_SERIALIZER

	/** Reached without owning it: a record the game keeps may outlive the subsystem. */
	TWeakPtr<FOnlinePresenceKovo, ESPMode::ThreadSafe> PresenceService;
	TSharedRef<FStringNetId> UserId;
	FString Status;
	FString Direction;
	TMap<FString, FString> Attributes;

private:
	void SerializeAccountId(FJsonSerializerBase& Serializer);

	/** The presence last handed out, kept alive for as long as the caller may hold the reference. */
	mutable TSharedPtr<FOnlineUserPresence> LastPresence;
};

/** The backend's notice that a friendship ended: {accountId, reason}. */
struct FOnlineFriendRemovalKovo : public FJsonSerializable
{
	FString AccountId;
	FString Reason;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("accountId", AccountId);
		JSON_SERIALIZE("reason", Reason);
	END_JSON_SERIALIZER
};

/** A player on a block list. */
class FOnlineBlockedPlayerKovo : public FOnlineBlockedPlayer, public FJsonSerializable
{
public:
	explicit FOnlineBlockedPlayerKovo(const FString& InAccountId) : UserId(MakeShared<FStringNetId>(InAccountId)) {}

	virtual FUniqueNetIdRef GetUserId() const override { return UserId; }
	virtual FString GetRealName() const override;
	virtual FString GetDisplayName(const FString& Platform = FString()) const override;
	virtual bool GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const override;

	BEGIN_JSON_SERIALIZER
		FString Id = UserId->ToString();
		JSON_SERIALIZE("accountId", Id);
	END_JSON_SERIALIZER

	TSharedRef<FStringNetId> UserId;
	TMap<FString, FString> Attributes;
};

/** Block-list notifications and answers: {accountId} for one entry. */
struct FOnlineBlockedPlayerAddKovo : public FJsonSerializable
{
	FString AccountId;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("accountId", AccountId);
	END_JSON_SERIALIZER
};
struct FOnlineBlockedPlayerRemoveKovo : public FOnlineBlockedPlayerAddKovo
{
};

/** {"blockedUsers":[...]}: the whole block list. */
struct FOnlineBlockedPlayerListUpdateKovo : public FJsonSerializable
{
	TArray<FString> BlockedUsers;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("blockedUsers", BlockedUsers);
	END_JSON_SERIALIZER
};

/** {}: the block list emptied. */
struct FOnlineBlockedPlayerListResetKovo : public FJsonSerializable
{
	BEGIN_JSON_SERIALIZER
	END_JSON_SERIALIZER
};

/** A player recently played with: {accountId, lastSeen}. */
class FOnlineRecentPlayerKovo : public FOnlineRecentPlayer, public FJsonSerializable
{
public:
	explicit FOnlineRecentPlayerKovo(const FString& InAccountId) : UserId(MakeShared<FStringNetId>(InAccountId)) {}

	virtual FUniqueNetIdRef GetUserId() const override { return UserId; }
	virtual FString GetRealName() const override;
	virtual FString GetDisplayName(const FString& Platform = FString()) const override;
	virtual bool GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const override;
	virtual FDateTime GetLastSeen() const override { return LastSeen; }

	BEGIN_JSON_SERIALIZER
		SerializeAccountId(Serializer);
		JSON_SERIALIZE("lastSeen", LastSeen);
	END_JSON_SERIALIZER

	TSharedRef<FStringNetId> UserId;
	FDateTime LastSeen;
	TMap<FString, FString> Attributes;

private:
	void SerializeAccountId(FJsonSerializerBase& Serializer);
};

/** What a friends request in flight was about. */
struct FPendingFriendsRequestKovo
{
	int32 LocalUserNum = 0;
	FString ListName;
	FStringNetId FriendId;
	/** The id text of the user who made the request: its answer is his alone. */
	FString UserId;
	/** Orders the requests: which friends-list read is newer, which block-list change is which. */
	uint64 Serial = 0;
};

/** A block or unblock in flight (or answered while others for the same player are not). */
struct FBlockListChangeKovo
{
	uint64 Serial = 0;
	bool bBlock = false;
	bool bAnswered = false;
};

/**
 * The block-list changes of one player made by one user and not all answered yet. The player's
 * cached state is the wish of the newest change that has not failed, or, when every change
 * failed, the state the backend last gave.
 */
struct FBlockListChangesKovo
{
	bool bBlockedByBackend = false;
	TArray<FBlockListChangeKovo> Changes;
};

/** A block-list or recent-players query in flight. */
struct FPendingFriendsQueryKovo
{
	FStringNetId UserId;
	/** The list name of a block-list query; the namespace of a recent-players query. */
	FString Name;
	/** Where UserId was logged in when asking (INDEX_NONE: no local user): the answer is for that login only. */
	int32 LocalUserNum = INDEX_NONE;
};

class FOnlineFriendsKovo
	: public IOnlineFriends
	, public FGameServiceKovo
	, public TSharedFromThis<FOnlineFriendsKovo, ESPMode::ThreadSafe>
{
public:
	/** The one block list name of each user. */
	static const FString BlockedPlayersListName;

	explicit FOnlineFriendsKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineFriendsKovo() override;

	// IOnlineFriends
	virtual bool ReadFriendsList(int32 LocalUserNum, const FString& ListName, const FOnReadFriendsListComplete& Delegate = FOnReadFriendsListComplete()) override;
	virtual bool DeleteFriendsList(int32 LocalUserNum, const FString& ListName, const FOnDeleteFriendsListComplete& Delegate = FOnDeleteFriendsListComplete()) override;
	virtual bool SendInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName, const FOnSendInviteComplete& Delegate = FOnSendInviteComplete()) override;
	virtual bool AcceptInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName, const FOnAcceptInviteComplete& Delegate = FOnAcceptInviteComplete()) override;
	virtual bool RejectInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) override;
	virtual bool DeleteFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName) override;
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

	/** Whether FriendId is an accepted friend of LocalUserId in the cache; ids compared exactly. */
	virtual bool IsFriendOfUser(const FUniqueNetId& LocalUserId, const FUniqueNetId& FriendId) const;
	/** Whether the local user's cached block lists hold the peer (ids ignoring case). */
	bool IsPlayerBlocked(const FUniqueNetId& LocalUserId, const FUniqueNetId& PeerUserId) const;

	// FBaseServiceKovo
	/** Cancels every request in flight and forgets them. */
	virtual void PreUnload() override;
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;
	/** A user who logs out loses the cached friends and recent players. */
	virtual void HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus) override;

	/** The notification handler of the user's XMPP connection. */
	void OnXmppMessageReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppMessage>& Message);
	void OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState);

	static EInviteStatus::Type ParseInviteStatus(const FString& Status, const FString& Direction);

protected:
	typedef TArray<TSharedRef<FOnlineFriendKovo>> FFriendsList;
	/** Blocked player id text -> record. */
	typedef TMap<FString, TSharedRef<FOnlineBlockedPlayerKovo>> FBlockList;
	/** List name -> block list. */
	typedef TMap<FString, FBlockList> FBlockLists;
	/** Namespace -> recent players. */
	typedef TMap<FString, TArray<TSharedRef<FOnlineRecentPlayerKovo>>> FRecentPlayers;

	bool ValidateFriendsRequest(int32 LocalUserNum, FUniqueNetIdPtr& OutUserId, FString& OutError) const;
	TSharedPtr<FOnlineFriendKovo> FindCachedFriend(int32 LocalUserNum, const FString& FriendId, bool bAddIfMissing);
	bool ClearCachedFriends(int32 LocalUserNum);
	bool RemoveCachedFriend(int32 LocalUserNum, const FString& FriendId);
	bool UpdateCachedFriend(int32 LocalUserNum, const FOnlineFriendKovo& Friend, bool bAddIfMissing);
	FBlockList& FindOrAddBlockList(const FString& UserIdText);
	/** Starts a block (bBlock) or unblock of PlayerId; the user's list shows the wish at once. */
	bool StartBlockListChange(const TCHAR* Name, int32 LocalUserNum, const FUniqueNetId& PlayerId, bool bBlock, FString& OutError);
	/** Settles one change of a block-list request: kept when answered (or its answer dropped), undone when it failed. */
	void FinishBlockListChange(const FPendingFriendsRequestKovo& Pending, bool bKept);
	/** Puts one player's cached state to what his changes in flight (or the backend) say. */
	void ApplyBlockListChanges(const FString& UserIdText, const FString& PlayerText, const FBlockListChangesKovo& Changes);
	/** After the backend rewrote the user's list: its word is the new fallback, the changes in flight stay shown. */
	void ReapplyBlockListChanges(const FString& UserIdText);
	/** Whether a list query is pending for the user already. */
	static bool IsQueryPending(const TMap<FHttpRequestPtr, FPendingFriendsQueryKovo>& Pending, const FUniqueNetId& UserId);
	/**
	 * The common part of the block-list and recent-players answers: tracked as "OnlineFriends.<Name>"
	 * and checked, a 404 (no list yet) counting as read with bOutNotFound. True, with the completion
	 * line logged and the body read as JSON into OutContent, when the answer may be read; else OutError.
	 */
	bool ReadListAnswer(const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, bool& bOutNotFound,
		FString& OutError, TSharedPtr<FJsonValue>& OutContent);
	/** The template with each placeholder replaced (ignoring case) by its value, percent-encoded as one path segment, after the base URL. */
	FString MakeUrl(const FString& Template, const TArray<TPair<const TCHAR*, FString>>& Values) const;
	/** Creates, sets up and queues one friends request; false, with OutError filled, when it was refused. */
	bool StartRequest(const TSharedRef<FOnlineHttpRequest>& Request, const FUniqueNetId& UserId, const FString& Url, const TCHAR* Verb, FString& OutError);
	void QueryFriendsPresence(const FString& UserIdText, const TSharedPtr<IXmppConnection>& Connection) const;
	void RepublishPresence(const TSharedPtr<IXmppConnection>& Connection) const;

	void ReadFriendsList_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnReadFriendsListComplete Delegate);
	void DeleteFriendsList_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnDeleteFriendsListComplete Delegate);
	void SendInvite_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnSendInviteComplete Delegate);
	void AcceptInvite_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnAcceptInviteComplete Delegate);
	void RejectInvite_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void DeleteFriend_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void BlockPlayer_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void UnblockPlayer_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryBlockedPlayers_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryRecentPlayers_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);

	/** Takes the pending entry of Request out of the map (a default one when there is none). */
	FPendingFriendsRequestKovo TakePendingRequest(const FHttpRequestPtr& Request);
	/**
	 * TrackRequest and ProcessConnectionStatus; logs the completion line on success. OutContent,
	 * when given, receives the body read as JSON. An answer that arrives when another account is
	 * logged in at the request's local user number is dropped: false, with bOutDropped set.
	 */
	bool ProcessFriendsResponse(const TCHAR* Name, const FPendingFriendsRequestKovo& Pending, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
		bool bSucceeded, FString& OutError, ELogVerbosity::Type CompleteVerbosity, const TCHAR* LogName = nullptr, TSharedPtr<FJsonValue>* OutContent = nullptr,
		bool* bOutDropped = nullptr);
	/** Starts a friend operation of the pattern: guard, pending entry, URL, queue. */
	bool StartFriendOperation(const TCHAR* Name, int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName, const FString& Template, const TCHAR* Verb,
		bool bRequireCached, TFunction<void(const TSharedRef<FOnlineHttpRequest>&)> BindCompletion, FString& OutError);

	FString QueryFriendsListUrl;
	FString DeleteFriendsListUrl;
	FString SendInviteUrl;
	FString SendBlockUrl;
	FString SendUnblockUrl;
	FString AcceptInviteUrl;
	FString RejectInviteUrl;
	FString DeleteFriendUrl;
	FString QueryRecentPlayersUrl;
	FString QueryBlockedPlayersUrl;

	/** Local user id text -> the user's friends, in the order they were added. */
	TMap<FString, FFriendsList> CachedFriends;
	TMap<FString, FRecentPlayers> CachedRecentPlayers;
	TMap<FString, FBlockLists> CachedBlockedPlayers;

	TMap<FHttpRequestPtr, FPendingFriendsRequestKovo> PendingFriendsRequests;
	TMap<FHttpRequestPtr, FPendingFriendsQueryKovo> PendingRecentPlayersQueries;
	TMap<FHttpRequestPtr, FPendingFriendsQueryKovo> PendingBlockedPlayersQueries;

	uint64 LastRequestSerial = 0;
	/** User id text -> serial of the friends-list read whose answer the cache holds. */
	TMap<FString, uint64> AppliedFriendsListRead;
	/** User id text -> player id text -> that player's block-list changes not all answered. */
	TMap<FString, TMap<FString, FBlockListChangesKovo>> BlockListChanges;

	FDelegateHandle XmppMessageHandle;
	FDelegateHandle XmppLoginChangedHandle;
};

typedef TSharedPtr<FOnlineFriendsKovo, ESPMode::ThreadSafe> FOnlineFriendsKovoPtr;
