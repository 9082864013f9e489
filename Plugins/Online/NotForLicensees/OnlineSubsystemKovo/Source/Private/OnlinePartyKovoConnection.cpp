#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"
#include "XmppMultiUserChat.h"

void FOnlinePartySystemKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::HandleXmppConnectionCreated"));
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		XmppHandles.MessageReceived = Messages->OnMessageReceived().AddThreadSafeSP(this, &FOnlinePartySystemKovo::XmppMessage);
	}
	if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
	{
		XmppHandles.JoinPublicRoom = Muc->OnJoinPublicRoom().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppJoinRoom);
		XmppHandles.JoinPrivateRoom = Muc->OnJoinPrivateRoom().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppJoinRoom);
		XmppHandles.RoomMemberExit = Muc->OnRoomMemberExit().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppRoomMemberExit);
	}
	XmppHandles.LoginChanged = Connection->OnLoginChanged().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppLoginChanged);
}

void FOnlinePartySystemKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::HandleXmppConnectionRemoved"));
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		Messages->OnMessageReceived().Remove(XmppHandles.MessageReceived);
	}
	if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
	{
		Muc->OnJoinPublicRoom().Remove(XmppHandles.JoinPublicRoom);
		Muc->OnJoinPrivateRoom().Remove(XmppHandles.JoinPrivateRoom);
		Muc->OnRoomMemberExit().Remove(XmppHandles.RoomMemberExit);
	}
	Connection->OnLoginChanged().Remove(XmppHandles.LoginChanged);
	XmppHandles = FXmppPartyHandles();
}


void FOnlinePartySystemKovo::HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus)
{
	if (LoginStatus != ELoginStatus::LoggedIn || !CommandLineJoinInfo.IsValid() || bCommandLineJoinInfoHandedOut)
	{
		return;
	}
	// Shares the handed-out flag with ConsumeCommandLineJoinInfo: whichever runs first takes it.
	bCommandLineJoinInfoHandedOut = true;
	PendingInvites.FindOrAdd(UserId.ToString()).Add(CommandLineJoinInfo.ToSharedRef());
}

// Room events are not read yet.
void FOnlinePartySystemKovo::OnXmppJoinRoom(const TSharedRef<IXmppConnection>&, bool, const FString&, const FString&) {}
void FOnlinePartySystemKovo::OnXmppRoomMemberExit(const TSharedRef<IXmppConnection>&, const FString&, const FXmppUserJid&) {}
void FOnlinePartySystemKovo::OnXmppLoginChanged(const FXmppUserJid&, EXmppLoginStatus::Type) {}
