// The chat service: chat rooms and private chat over the user's XMPP connection.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineChatInterface.h"
#include "BaseServiceKovo.h"
#include "XmppConnection.h"

struct FXmppChatMessage;

#define KOVO_CHAT_LOG(Verbosity, Format, ...) LOG_LINE(LogOnlineChat, Verbosity, TEXT("%s") Format, TEXT("OSS::Chat: "), ##__VA_ARGS__)

class FOnlineChatKovo
	: public IOnlineChat
	, public FBaseServiceKovo
	, public TSharedFromThis<FOnlineChatKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineChatKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineChatKovo() override = default;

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

protected:
	bool RefuseChat(const TCHAR* Operation) const;

	void OnXmppRoomCreated(const TSharedRef<IXmppConnection>& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppRoomConfigured(const TSharedRef<IXmppConnection>& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppRoomJoinPublic(const TSharedRef<IXmppConnection>& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppRoomJoinPrivate(const TSharedRef<IXmppConnection>& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppRoomExit(const TSharedRef<IXmppConnection>& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppRoomMemberJoin(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void OnXmppRoomMemberExit(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void OnXmppRoomMemberChanged(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void OnXmppRoomChatReceived(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& FromJid, const TSharedRef<FXmppChatMessage>& Chat);
	void OnXmppPrivateChatReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppChatMessage>& Chat);

	/** Private chat only within the same application. */
	bool bRestrictedGameOnly = false;
	/** Platforms whose users may not chat privately; no value twice, ignoring case. */
	TArray<FString> RestrictedPlatforms;

	struct FXmppChatHandles
	{
		FDelegateHandle RoomCreated;
		FDelegateHandle RoomConfigured;
		FDelegateHandle RoomJoinPublic;
		FDelegateHandle RoomJoinPrivate;
		FDelegateHandle RoomExit;
		FDelegateHandle RoomMemberJoin;
		FDelegateHandle RoomMemberExit;
		FDelegateHandle RoomMemberChanged;
		FDelegateHandle RoomChatReceived;
		FDelegateHandle PrivateChatReceived;
	};
	FXmppChatHandles XmppHandles;
};

typedef TSharedPtr<FOnlineChatKovo, ESPMode::ThreadSafe> FOnlineChatKovoPtr;
