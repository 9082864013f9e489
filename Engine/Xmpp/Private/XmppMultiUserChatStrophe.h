// Multi-user chat over libstrophe (the behaviour is in XmppMultiUserChat.h). The connection
// thread turns the room service's stanzas into plain records; the room state lives on the game
// thread, which answers every query from it.
#pragma once

#include "XmppConnectionThread.h"
#include "XmppMultiUserChat.h"

#include <string>
#include <utility>
#include <vector>

class FXmppConnectionStrophe;

class FXmppMultiUserChatStrophe : public IXmppMultiUserChat, public IXmppStanzaHandler
{
public:
	explicit FXmppMultiUserChatStrophe(FXmppConnectionStrophe& InConnection) : Connection(InConnection) {}

	// IXmppMultiUserChat, game thread.
	bool CreateRoom(const FString& RoomId, const FString& Nickname, const FXmppRoomConfig& RoomConfig) override;
	bool ConfigureRoom(const FString& RoomId, const FXmppRoomConfig& RoomConfig) override;
	bool JoinPublicRoom(const FString& RoomId, const FString& Nickname) override;
	bool JoinPrivateRoom(const FString& RoomId, const FString& Nickname, const FString& Password) override;
	bool ExitRoom(const FString& RoomId) override;
	bool SendChat(const FString& RoomId, const FString& MsgBody) override;
	bool GetRoomInfo(const FString& RoomId, FXmppRoomInfo& OutRoomInfo) override;
	bool GetMembers(const FString& RoomId, TArray<FXmppChatMemberRef>& OutMembers) override;
	FXmppChatMemberPtr GetMember(const FString& RoomId, const FXmppUserJid& MemberJid) override;
	void GetLastMessages(const FString& RoomId, int32 NumMessages, TArray<FXmppChatMessageRef>& OutMessages) override;
	void DumpMultiUserChatState() const override;

	FOnXmppRoomCreated& OnRoomCreated() override { return RoomCreatedEvent; }
	FOnXmppRoomConfigured& OnRoomConfigured() override { return RoomConfiguredEvent; }
	FOnXmppRoomJoinPublic& OnJoinPublicRoom() override { return JoinPublicEvent; }
	FOnXmppRoomJoinPrivate& OnJoinPrivateRoom() override { return JoinPrivateEvent; }
	FOnXmppRoomExit& OnExitRoom() override { return ExitRoomEvent; }
	FOnXmppRoomMemberJoin& OnRoomMemberJoin() override { return MemberJoinEvent; }
	FOnXmppRoomMemberExit& OnRoomMemberExit() override { return MemberExitEvent; }
	FOnXmppRoomMemberChanged& OnRoomMemberChanged() override { return MemberChangedEvent; }
	FOnXmppRoomChatReceived& OnRoomChatReceived() override { return RoomChatEvent; }

	// Game thread: the session has ended; rooms are forgotten, requests under way end.
	void OnLoggedOut();

	// Connection thread: every stanza from the room service's domain, and the answers to the
	// owner forms sent.
	bool HandleStanza(FXmppConnectionThread& Thread, xmpp_stanza_t* Stanza) override;

	// What the connection thread reads from the room service.
	struct FPresenceRecord
	{
		FString Room;
		FString Nick;
		bool bUnavailable = false;
		bool bError = false;
		FString ErrorCondition;
		bool bSelf = false;
		bool bCreated = false;
		bool bNickChange = false;
		FString NewNick;
		FString Affiliation;
		FString Role;
		FString RealJid;
	};
	struct FMessageRecord
	{
		FString Room;
		FString Nick;
		bool bError = false;
		FString ErrorCondition;
		bool bHasSubject = false;
		FString Subject;
		bool bHasBody = false;
		FString Body;
		bool bHasStamp = false;
		FDateTime Stamp;
	};

private:
	enum class EOp
	{
		None,
		Create,
		JoinPublic,
		JoinPrivate,
		Configure,
	};
	enum class EState
	{
		Creating,
		Joining,
		Joined,
		Exiting,
	};
	struct FRoom
	{
		FString RoomId;
		FString Nickname;
		// A nickname change under way, and the join event it answers in.
		FString PendingNickname;
		EOp NickChangeOp = EOp::None;
		EState State = EState::Joining;
		// The create or join whose result is outstanding.
		EOp JoinOp = EOp::None;
		bool bInRoom = false;
		// Left again by the module itself (a create that found the room made, or whose owner form
		// was refused): the caller was told already, so the room is not shown and its leave fires
		// no exit event. A create or join of the room asked meanwhile waits here for the leave,
		// whose answer would otherwise end it.
		bool bQuietExit = false;
		struct FQueuedRequest
		{
			EOp Op = EOp::None;
			FString Nickname;
			FString Password;
			FXmppRoomConfig Config;
		} Queued;
		// The owner form sent, and for which request.
		std::string PendingIqId;
		EOp IqOp = EOp::None;
		FXmppRoomConfig Config;
		FXmppRoomConfig PendingConfig;
		FXmppRoomInfo Info;
		TArray<FXmppChatMemberRef> Members;
		// Members whose nickname change was announced; their next presence is a change.
		TArray<FString> RenamedTo;
		TArray<FXmppChatMessageRef> Messages;
	};
	typedef TSharedRef<FRoom, ESPMode::ThreadSafe> FRoomRef;

	// Game thread.
	bool CheckRequest(const TCHAR* What, const FString& RoomId, const FString& Nickname) const;
	bool Join(EOp Op, const FString& RoomId, const FString& Nickname, const FString& Password);
	// Shared so that a handler that exits or leaves the room meanwhile cannot pull it away.
	TSharedPtr<FRoom, ESPMode::ThreadSafe> FindRoom(const FString& RoomId) const;
	void RemoveRoom(const FString& RoomId);
	FXmppUserJid OccupantJid(const FRoom& Room, const FString& Nick) const;
	std::string RoomAddress(const FString& RoomId) const;
	void SendJoinPresence(const FString& RoomId, const FString& Nick, const FString& Password, int32 MaxHistory);
	void SendLeavePresence(const FString& RoomId, const FString& Nick);
	void SendOwnerForm(FRoom& Room, EOp Op, const FXmppRoomConfig& Config);
	void FireResult(EOp Op, bool bSuccess, const FString& RoomId, const FString& Error);
	// The room as the caller knows it: none while the module leaves it on its own.
	TSharedPtr<FRoom, ESPMode::ThreadSafe> FindShownRoom(const FString& RoomId) const;
	// Leaves a room the caller was told it did not get into (see FRoom::bQuietExit).
	void LeaveQuietly(FRoom& Room);
	// Queues the request behind a quiet leave; false when the room is not being left so.
	bool QueueBehindQuietExit(const FString& RoomId, EOp Op, const FString& Nickname, const FString& Password, const FXmppRoomConfig& Config);
	void HandlePresence(const FPresenceRecord& Record);
	void HandleMessage(const FMessageRecord& Record);
	void HandleIqResult(const std::string& Id, bool bSuccess, const FString& Error);
	FXmppChatMemberRef UpdateMember(FRoom& Room, const FPresenceRecord& Record, bool& bOutIsNew);

	FXmppConnectionStrophe& Connection;
	TMap<FString, FRoomRef> Rooms;
	uint64 NextFormId = 1;

	FOnXmppRoomCreated RoomCreatedEvent;
	FOnXmppRoomConfigured RoomConfiguredEvent;
	FOnXmppRoomJoinPublic JoinPublicEvent;
	FOnXmppRoomJoinPrivate JoinPrivateEvent;
	FOnXmppRoomExit ExitRoomEvent;
	FOnXmppRoomMemberJoin MemberJoinEvent;
	FOnXmppRoomMemberExit MemberExitEvent;
	FOnXmppRoomMemberChanged MemberChangedEvent;
	FOnXmppRoomChatReceived RoomChatEvent;
};
