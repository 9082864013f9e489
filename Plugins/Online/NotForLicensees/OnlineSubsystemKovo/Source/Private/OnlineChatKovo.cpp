#include "OnlineChatKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "XmppChat.h"
#include "XmppMultiUserChat.h"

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
}

bool FOnlineChatKovo::RefuseChat(const TCHAR* Operation) const
{
	KOVO_CHAT_LOG(Warning, TEXT("%s is not implemented"), Operation);
	return false;
}

bool FOnlineChatKovo::CreateRoom(const FUniqueNetId&, const FChatRoomId&, const FString&, const FChatRoomConfig&)
{
	return RefuseChat(TEXT("FOnlineChatKovo::CreateRoom"));
}

bool FOnlineChatKovo::ConfigureRoom(const FUniqueNetId&, const FChatRoomId&, const FChatRoomConfig&)
{
	return RefuseChat(TEXT("FOnlineChatKovo::ConfigureRoom"));
}

bool FOnlineChatKovo::JoinPublicRoom(const FUniqueNetId&, const FChatRoomId&, const FString&, const FChatRoomConfig&)
{
	return RefuseChat(TEXT("FOnlineChatKovo::JoinPublicRoom"));
}

bool FOnlineChatKovo::JoinPrivateRoom(const FUniqueNetId&, const FChatRoomId&, const FString&, const FChatRoomConfig&)
{
	return RefuseChat(TEXT("FOnlineChatKovo::JoinPrivateRoom"));
}

bool FOnlineChatKovo::ExitRoom(const FUniqueNetId&, const FChatRoomId&)
{
	return RefuseChat(TEXT("FOnlineChatKovo::ExitRoom"));
}

bool FOnlineChatKovo::SendRoomChat(const FUniqueNetId&, const FChatRoomId&, const FString&)
{
	return RefuseChat(TEXT("FOnlineChatKovo::SendRoomChat"));
}

bool FOnlineChatKovo::SendPrivateChat(const FUniqueNetId&, const FUniqueNetId&, const FString&)
{
	return RefuseChat(TEXT("FOnlineChatKovo::SendPrivateChat"));
}

bool FOnlineChatKovo::IsChatAllowed(const FUniqueNetId&, const FUniqueNetId&) const
{
	// Nothing can be sent yet, so nothing is allowed.
	return RefuseChat(TEXT("FOnlineChatKovo::IsChatAllowed"));
}

void FOnlineChatKovo::GetJoinedRooms(const FUniqueNetId&, TArray<FChatRoomId>& OutRooms)
{
	OutRooms.Empty();
}

TSharedPtr<FChatRoomInfo> FOnlineChatKovo::GetRoomInfo(const FUniqueNetId&, const FChatRoomId&)
{
	return nullptr;
}

bool FOnlineChatKovo::GetMembers(const FUniqueNetId&, const FChatRoomId&, TArray<TSharedRef<FChatRoomMember>>& OutMembers)
{
	OutMembers.Empty();
	return false;
}

TSharedPtr<FChatRoomMember> FOnlineChatKovo::GetMember(const FUniqueNetId&, const FChatRoomId&, const FUniqueNetId&)
{
	return nullptr;
}

bool FOnlineChatKovo::GetLastMessages(const FUniqueNetId&, const FChatRoomId&, int32, TArray<TSharedRef<FChatMessage>>& OutMessages)
{
	OutMessages.Empty();
	return false;
}

void FOnlineChatKovo::DumpChatState() const
{
	KOVO_CHAT_LOG(Log, TEXT("No chat rooms joined"));
}

void FOnlineChatKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::HandleXmppConnectionCreated"));
	if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
	{
		XmppHandles.RoomCreated = Muc->OnRoomCreated().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomCreated);
		XmppHandles.RoomConfigured = Muc->OnRoomConfigured().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomConfigured);
		XmppHandles.RoomJoinPublic = Muc->OnJoinPublicRoom().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomJoinPublic);
		XmppHandles.RoomJoinPrivate = Muc->OnJoinPrivateRoom().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomJoinPrivate);
		XmppHandles.RoomExit = Muc->OnExitRoom().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomExit);
		XmppHandles.RoomMemberJoin = Muc->OnRoomMemberJoin().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomMemberJoin);
		XmppHandles.RoomMemberExit = Muc->OnRoomMemberExit().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomMemberExit);
		XmppHandles.RoomMemberChanged = Muc->OnRoomMemberChanged().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomMemberChanged);
		XmppHandles.RoomChatReceived = Muc->OnRoomChatReceived().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppRoomChatReceived);
	}
	if (const IXmppChatPtr Chat = Connection->PrivateChat())
	{
		XmppHandles.PrivateChatReceived = Chat->OnReceiveChat().AddThreadSafeSP(this, &FOnlineChatKovo::OnXmppPrivateChatReceived);
	}
}

void FOnlineChatKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_CHAT_LOG(Verbose, TEXT("FOnlineChatKovo::HandleXmppConnectionRemoved"));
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
	if (const IXmppChatPtr Chat = Connection->PrivateChat())
	{
		Chat->OnReceiveChat().Remove(XmppHandles.PrivateChatReceived);
	}
	XmppHandles = FXmppChatHandles();
}

// Room and chat events are not turned into the engine's chat records yet.
void FOnlineChatKovo::OnXmppRoomCreated(const TSharedRef<IXmppConnection>&, bool, const FString&, const FString&) {}
void FOnlineChatKovo::OnXmppRoomConfigured(const TSharedRef<IXmppConnection>&, bool, const FString&, const FString&) {}
void FOnlineChatKovo::OnXmppRoomJoinPublic(const TSharedRef<IXmppConnection>&, bool, const FString&, const FString&) {}
void FOnlineChatKovo::OnXmppRoomJoinPrivate(const TSharedRef<IXmppConnection>&, bool, const FString&, const FString&) {}
void FOnlineChatKovo::OnXmppRoomExit(const TSharedRef<IXmppConnection>&, bool, const FString&, const FString&) {}
void FOnlineChatKovo::OnXmppRoomMemberJoin(const TSharedRef<IXmppConnection>&, const FString&, const FXmppUserJid&) {}
void FOnlineChatKovo::OnXmppRoomMemberExit(const TSharedRef<IXmppConnection>&, const FString&, const FXmppUserJid&) {}
void FOnlineChatKovo::OnXmppRoomMemberChanged(const TSharedRef<IXmppConnection>&, const FString&, const FXmppUserJid&) {}
void FOnlineChatKovo::OnXmppRoomChatReceived(const TSharedRef<IXmppConnection>&, const FString&, const FXmppUserJid&, const TSharedRef<FXmppChatMessage>&) {}
void FOnlineChatKovo::OnXmppPrivateChatReceived(const TSharedRef<IXmppConnection>&, const FXmppUserJid&, const TSharedRef<FXmppChatMessage>&) {}
