// The chat service: chat rooms and private chat over the user's XMPP connection.
#pragma once

#include "CoreMinimal.h"
#include "Logging/LogLimiter.h"
#include "Interfaces/OnlineChatInterface.h"
#include "Interfaces/OnlineMessageSanitizerInterface.h"
#include "BaseServiceKovo.h"
#include "XmppConnection.h"
#include "XmppChat.h"
#include "XmppMultiUserChat.h"

#define KOVO_CHAT_LOG(Verbosity, Format, ...) LOG_LINE(LogOnlineChat, Verbosity, TEXT("%s") Format, TEXT("OSS::Chat: "), ##__VA_ARGS__)
/** A line that a peer can cause, limited per line and sender (Limiter is an FLogLimiter). */
#define KOVO_CHAT_PEER_LOG(Limiter, Sender, Verbosity, Format, ...) \
	LOG_LINE_LIMITED(Limiter, Format, Sender, LogOnlineChat, Verbosity, TEXT("%s") Format, TEXT("OSS::Chat: "), ##__VA_ARGS__)

/** One chat line, from a room or a private sender. */
class FChatMessageKovo : public FChatMessage
{
public:
	FChatMessageKovo(const FXmppChatMessage& XmppMessage, bool bInIsPrivate);
	/** A room line whose sender's account id was established apart from its member name. */
	FChatMessageKovo(const FXmppChatMessage& XmppMessage, const FString& InNickname, const FString& AccountId);

	virtual const FUniqueNetIdRef& GetUserId() const override { return UserId; }
	virtual const FString& GetNickname() const override { return Nickname; }
	virtual const FString& GetBody() const override { return Body; }
	virtual const FDateTime& GetTimestamp() const override { return Timestamp; }

	FXmppUserJid FromJid;
	FXmppUserJid ToJid;
	FString Body;
	FDateTime Timestamp;
	FUniqueNetIdRef UserId;
	FString Nickname = TEXT("unknown");
	bool bIsPrivate = false;
};

/** One member of a room as this service tracks it; shared with sanitizer completions. */
class FChatRoomMemberKovo : public FChatRoomMember
{
public:
	explicit FChatRoomMemberKovo(const FXmppChatMember& InXmppMember);

	virtual const FUniqueNetIdRef& GetUserId() const override { return UserId; }
	virtual const FString& GetNickname() const override { return SanitizedNickname.IsEmpty() ? Nickname : SanitizedNickname; }

	FXmppChatMember XmppMember;
	FUniqueNetIdRef UserId;
	FString Nickname = TEXT("unknown");
	FString SanitizedNickname;
	bool bSanitizingNickname = false;
	/** The name the outstanding sanitizer request is for. */
	FString SanitizingNickname;
	FString Resource;
	TArray<TSharedRef<FChatMessageKovo>> HeldMessages;
};

class FChatRoomInfoKovo : public FChatRoomInfo
{
public:
	FChatRoomInfoKovo();
	explicit FChatRoomInfoKovo(const FXmppRoomInfo& InXmppRoomInfo);

	virtual const FChatRoomId& GetRoomId() const override { return XmppRoomInfo.Id; }
	virtual const FUniqueNetIdRef& GetOwnerId() const override { return OwnerId; }
	virtual const FString& GetSubject() const override { return XmppRoomInfo.Subject; }
	virtual bool IsPrivate() const override { return XmppRoomInfo.bIsPrivate; }
	virtual bool IsJoined() const override { return bIsJoined; }
	virtual const FChatRoomConfig& GetRoomConfig() const override { return RoomConfig; }
	virtual FString ToDebugString() const override;

	FXmppRoomInfo XmppRoomInfo;
	FChatRoomConfig RoomConfig;
	FUniqueNetIdRef OwnerId;
	bool bIsJoined = false;
};

/** A room of one user whose XMPP state the service has taken over. */
struct FChatRoomKovo
{
	TSharedRef<FChatRoomInfoKovo> RoomInfo = MakeShared<FChatRoomInfoKovo>();
	TMap<FString, TSharedRef<FChatRoomMemberKovo>> Members;
	TArray<TSharedRef<FChatMessageKovo>> Messages;
};

/** A room the user asked to create or join, with what a rejoin needs. */
struct FCachedChatRoomKovo
{
	FChatRoomId RoomId;
	FString Nickname;
	FChatRoomConfig RoomConfig;
};

class FOnlineChatKovo
	: public IOnlineChat
	, public FBaseServiceKovo
	, public TSharedFromThis<FOnlineChatKovo, ESPMode::ThreadSafe>
{
public:
	/** A room keeps at most this many lines. */
	static constexpr int32 MaxRoomMessages = 50;
	/** Lines held per sender while its nickname is being sanitized. */
	static constexpr int32 MaxHeldMessages = 10;

	explicit FOnlineChatKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineChatKovo() override;

	// IOnlineChat
	virtual bool CreateRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname, const FChatRoomConfig& ChatRoomConfig) override;
	virtual bool ConfigureRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FChatRoomConfig& ChatRoomConfig) override;
	virtual bool JoinPublicRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname, const FChatRoomConfig& ChatRoomConfig) override;
	virtual bool JoinPrivateRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname, const FChatRoomConfig& ChatRoomConfig) override;
	virtual bool ExitRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId) override;
	virtual bool SendRoomChat(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& MsgBody) override;
	virtual bool SendPrivateChat(const FUniqueNetId& UserId, const FUniqueNetId& RecipientId, const FString& MsgBody) override;
	virtual bool IsChatAllowed(const FUniqueNetId& UserId, const FUniqueNetId& RecipientId) const override;
	virtual void GetJoinedRooms(const FUniqueNetId& UserId, TArray<FChatRoomId>& OutRooms) override;
	virtual TSharedPtr<FChatRoomInfo> GetRoomInfo(const FUniqueNetId& UserId, const FChatRoomId& RoomId) override;
	virtual bool GetMembers(const FUniqueNetId& UserId, const FChatRoomId& RoomId, TArray<TSharedRef<FChatRoomMember>>& OutMembers) override;
	virtual TSharedPtr<FChatRoomMember> GetMember(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FUniqueNetId& MemberId) override;
	virtual bool GetLastMessages(const FUniqueNetId& UserId, const FChatRoomId& RoomId, int32 NumMessages, TArray<TSharedRef<FChatMessage>>& OutMessages) override;
	virtual void DumpChatState() const override;

	// FBaseServiceKovo
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;

	/**
	 * Splits a room member's occupant address, whose resource is "nickname:accountId:resource".
	 * Without two ':' the whole resource is the nickname, the full address the account id, and
	 * OutResource keeps its value.
	 */
	static void ParseRoomMemberJid(FString& OutNickname, FString& OutAccountId, FString& OutResource, const FXmppUserJid& MemberJid);

	/** Adds the member or refreshes the stored one; bOutIsNew also when its nickname changed. OwnDomain:
	 *  the local user's XMPP domain, on which a member's real address must be the account it claims. */
	static TSharedRef<FChatRoomMemberKovo> AddOrUpdateRoomMember(FChatRoomKovo& Room, const FXmppChatMember& XmppMember, bool& bOutIsNew, const FString& OwnDomain);
	/** Appends a line to the room's history, which keeps the newest MaxRoomMessages. */
	static TSharedRef<FChatMessageKovo> AddRoomMessage(FChatRoomKovo& Room, const FXmppChatMessage& XmppMessage);
	static TSharedRef<FChatMessageKovo> AddRoomMessage(FChatRoomKovo& Room, const TSharedRef<FChatMessageKovo>& Message);

protected:
	void OnXmppRoomCreated(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppRoomConfigured(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppJoinPublicRoom(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppJoinPrivateRoom(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppExitRoom(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppRoomMemberJoin(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void OnXmppRoomMemberExit(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void OnXmppRoomMemberChanged(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void OnXmppRoomChatReceived(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& FromJid, const FXmppChatMessageRef& Chat);
	void OnXmppPrivateChatReceived(const IXmppConnectionRef& Connection, const FXmppUserJid& FromJid, const FXmppChatMessageRef& Chat);
	void OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState);

	void RefreshRoomFromXmpp(const IXmppConnectionRef& Connection, const FString& RoomId);
	void HandleRoomResult(const IXmppConnectionRef& Connection, bool bSuccess, const FString& RoomId, const FString& Error, const TCHAR* Handler,
		void (IOnlineChat::*Trigger)(const FUniqueNetId&, const FChatRoomId&, bool, const FString&));
	void HandleRoomMemberUpdate(const IXmppConnectionRef& Connection, const FString& RoomId, const FXmppUserJid& MemberJid, bool bJoin);

	/** The member name under which the user enters rooms: nickname:accountId:resource. */
	static FString MakeMemberName(const IXmppConnection& Connection, const FUniqueNetId& UserId, const FString& Nickname);
	/** The account id of an occupant: the one its name claims, unless the room shows another real address
	 *  (one on another domain than OwnDomain goes by its bare address). */
	static FString VerifiedAccountId(const FString& RoomId, const FString& ClaimedAccountId, const FXmppChatMember* XmppMember, const FString& OwnDomain);

	bool IsSenderAllowed(const FUniqueNetId& LocalUserId, const FXmppUserJid& FromJid, const FString& OwnDomain) const;
	FXmppUserJid GetRecipientJid(const FUniqueNetId& LocalUserId, const FUniqueNetId& RecipientId) const;
	bool IsPlayerBlocked(const FUniqueNetId& LocalUserId, const FUniqueNetId& PeerId) const;
	IMessageSanitizerPtr GetSanitizer(const FUniqueNetId& LocalUserId, FString& OutPlatformToExclude) const;
	static bool IsPlatformExcluded(const FString& Resource, const FString& PlatformToExclude);

	/** True when the message was delivered now (its nickname set), false when held. */
	bool HoldOrDeliverPrivateChat(const FUniqueNetId& LocalUserId, const FXmppUserJid& FromJid, const TSharedRef<FChatMessageKovo>& Message);
	void HandleSanitizedPrivateChatNickname(bool bSuccess, const FString& Sanitized, FString SenderKey, FString Nickname);
	/**
	 * Starts sanitizing the member's nickname. True when it did: the member's joined event is then
	 * the completion's to fire, also when the sanitizer answered within the call.
	 */
	bool SanitizeRoomMemberNickname(const IXmppConnectionRef& Connection, const FString& RoomId, const TSharedRef<FChatRoomMemberKovo>& Member);
	void HandleSanitizedRoomMemberNickname(bool bSuccess, const FString& Sanitized, FString LocalUserKey, FString RoomId, TSharedRef<FChatRoomMemberKovo> Member, FString Nickname);

	FChatRoomKovo* FindKnownRoom(const FString& UserKey, const FString& RoomId);
	const FCachedChatRoomKovo* FindCachedRoom(const FString& UserKey, const FString& RoomId) const;
	void CacheRoom(const FUniqueNetId& UserId, const FChatRoomId& RoomId, const FString& Nickname, const FChatRoomConfig& Config);
	IXmppMultiUserChatPtr GetMultiUserChat(const FUniqueNetId& UserId) const;

	bool bFirstLogin = false;
	/** Platforms whose users may not chat privately; no value twice, ignoring case. */
	TArray<FString> RestrictedPlatforms;
	/** Private chat only within the same application. */
	bool bRestrictedGameOnly = false;
	FString LocalPlatformName;
	bool bLocalPlatformRestricted = false;

	struct FXmppChatHandles
	{
		FDelegateHandle PrivateChatReceived;
		FDelegateHandle RoomCreated;
		FDelegateHandle RoomConfigured;
		FDelegateHandle RoomJoinPublic;
		FDelegateHandle RoomJoinPrivate;
		FDelegateHandle RoomExit;
		FDelegateHandle RoomMemberJoin;
		FDelegateHandle RoomMemberExit;
		FDelegateHandle RoomMemberChanged;
		FDelegateHandle RoomChatReceived;
		FDelegateHandle LoginChanged;
	};
	FXmppChatHandles XmppHandles;

	/** Per local user id: room id → room. */
	TMap<FString, TMap<FString, FChatRoomKovo>> KnownChatRooms;
	/** Bounds the warnings that other room members can cause (a flood of joins and leaves). */
	FLogLimiter PeerWarnings;
	/** Per local user id: room id → what was asked for. */
	TMap<FString, TMap<FString, FCachedChatRoomKovo>> CachedChatRooms;

	struct FPrivateNickname
	{
		FString Nickname;
		FString SanitizedNickname;
		/** Per local user id, oldest first. */
		TMap<FString, TArray<TSharedRef<FChatMessageKovo>>> HeldMessages;
	};
	/** Keyed by the sender's account id, so that each private sender is sanitized on its own. */
	TMap<FString, FPrivateNickname> PrivateNicknames;

	friend class FOnlineChatKovoTestAccess;
};

typedef TSharedPtr<FOnlineChatKovo, ESPMode::ThreadSafe> FOnlineChatKovoPtr;
