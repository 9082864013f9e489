#include "OnlinePartyKovo.h"

#include "XmppMessages.h"
#include "XmppMultiUserChat.h"

FOnlinePartySystemKovo::FOnlinePartySystemKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePartyKovo"))
{
	const TCHAR* const Section = TEXT("OnlineSubsystem");
	GConfig->GetFloat(Section, TEXT("PartyPendingCreateResponseTimeout"), PartyPendingCreateResponseTimeout, GEngineIni);
	GConfig->GetFloat(Section, TEXT("PartyPendingJoinRequestTimeout"), PartyPendingJoinRequestTimeout, GEngineIni);
	GConfig->GetFloat(Section, TEXT("PartyPendingJoinResponseTimeout"), PartyPendingJoinResponseTimeout, GEngineIni);
	GConfig->GetFloat(Section, TEXT("PartyPendingKickResponseTimeout"), PartyPendingKickResponseTimeout, GEngineIni);
	GConfig->GetFloat(Section, TEXT("PartyPendingLeaveResponseTimeout"), PartyPendingLeaveResponseTimeout, GEngineIni);
}

void FOnlinePartySystemKovo::Tick(float /*DeltaTime*/)
{
	// No party can be created or joined yet, so nothing is pending and no data changes.
}

bool FOnlinePartySystemKovo::RefuseParty(const TCHAR* Operation) const
{
	KOVO_PARTY_LOG(Warning, TEXT("%s is not implemented"), Operation);
	return false;
}

void FOnlinePartySystemKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::HandleXmppConnectionCreated"));
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		XmppHandles.MessageReceived = Messages->OnMessageReceived().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppMessageReceived);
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
	// The user's parties would be marked disconnected here; no party can exist yet.
}

void FOnlinePartySystemKovo::HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus)
{
	if (LoginStatus == ELoginStatus::LoggedIn)
	{
		PendingInvites.FindOrAdd(UserId.ToString());
	}
	else if (LoginStatus == ELoginStatus::NotLoggedIn)
	{
		PendingInvites.Remove(UserId.ToString());
	}
}

// Party messages and room events are not read yet.
void FOnlinePartySystemKovo::OnXmppMessageReceived(const TSharedRef<IXmppConnection>&, const FXmppUserJid&, const TSharedRef<FXmppMessage>&) {}
void FOnlinePartySystemKovo::OnXmppJoinRoom(const TSharedRef<IXmppConnection>&, bool, const FString&, const FString&) {}
void FOnlinePartySystemKovo::OnXmppRoomMemberExit(const TSharedRef<IXmppConnection>&, const FString&, const FXmppUserJid&) {}
void FOnlinePartySystemKovo::OnXmppLoginChanged(const FXmppUserJid&, EXmppLoginStatus::Type) {}

bool FOnlinePartySystemKovo::CreateParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyTypeId /*PartyTypeId*/, const FPartyConfiguration& /*PartyConfig*/, const FOnCreatePartyComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::CreateParty"));
}

bool FOnlinePartySystemKovo::UpdateParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FPartyConfiguration& /*PartyConfig*/, bool /*bShouldRegenerateReservationKey*/, const FOnUpdatePartyComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::UpdateParty"));
}

bool FOnlinePartySystemKovo::JoinParty(const FUniqueNetId& /*LocalUserId*/, const IOnlinePartyJoinInfo& /*OnlinePartyJoinInfo*/, const FOnJoinPartyComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::JoinParty"));
}

bool FOnlinePartySystemKovo::LeaveParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FOnLeavePartyComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::LeaveParty"));
}

bool FOnlinePartySystemKovo::ApproveJoinRequest(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*RecipientId*/, bool /*bIsApproved*/, int32 /*DeniedResultCode*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::ApproveJoinRequest"));
}

bool FOnlinePartySystemKovo::SendInvitation(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FPartyInvitationRecipient& /*Recipient*/, const FOnlinePartyData& /*ClientData*/, const FOnSendPartyInvitationComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::SendInvitation"));
}

bool FOnlinePartySystemKovo::AcceptInvitation(const FUniqueNetId& /*LocalUserId*/, const FUniqueNetId& /*SenderId*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::AcceptInvitation"));
}

bool FOnlinePartySystemKovo::RejectInvitation(const FUniqueNetId& /*LocalUserId*/, const FUniqueNetId& /*SenderId*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::RejectInvitation"));
}

void FOnlinePartySystemKovo::ClearInvitations(const FUniqueNetId& /*LocalUserId*/, const FUniqueNetId& /*SenderId*/, const FOnlinePartyId* /*PartyId*/)
{
	// No invitation is kept yet.
}

bool FOnlinePartySystemKovo::KickMember(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*TargetMemberId*/, const FOnKickPartyMemberComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::KickMember"));
}

bool FOnlinePartySystemKovo::PromoteMember(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*TargetMemberId*/, const FOnPromotePartyMemberComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::PromoteMember"));
}

bool FOnlinePartySystemKovo::UpdatePartyData(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FOnlinePartyData& /*PartyData*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::UpdatePartyData"));
}

bool FOnlinePartySystemKovo::UpdatePartyMemberData(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FOnlinePartyData& /*PartyMemberData*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::UpdatePartyMemberData"));
}

bool FOnlinePartySystemKovo::IsMemberLeader(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*MemberId*/) const
{
	return false;
}

uint32 FOnlinePartySystemKovo::GetPartyMemberCount(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/) const
{
	return 0;
}

TSharedPtr<const FOnlineParty> FOnlinePartySystemKovo::GetParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyTypeId& /*PartyTypeId*/) const
{
	return nullptr;
}

TSharedPtr<const FOnlineParty> FOnlinePartySystemKovo::GetParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/) const
{
	return nullptr;
}

TSharedPtr<FOnlinePartyMember> FOnlinePartySystemKovo::GetPartyMember(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*MemberId*/) const
{
	return nullptr;
}

TSharedPtr<FOnlinePartyData> FOnlinePartySystemKovo::GetPartyData(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/) const
{
	return nullptr;
}

TSharedPtr<FOnlinePartyData> FOnlinePartySystemKovo::GetPartyMemberData(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*MemberId*/) const
{
	return nullptr;
}

TSharedPtr<IOnlinePartyJoinInfo> FOnlinePartySystemKovo::GetAdvertisedParty(const FUniqueNetId& /*LocalUserId*/, const FUniqueNetId& /*UserId*/, const FOnlinePartyTypeId /*PartyTypeId*/) const
{
	return nullptr;
}

bool FOnlinePartySystemKovo::GetJoinedParties(const FUniqueNetId& /*LocalUserId*/, TArray<TSharedRef<const FOnlinePartyId>>& OutPartyIdArray) const
{
	OutPartyIdArray.Empty();
	return false;
}

bool FOnlinePartySystemKovo::GetPartyMembers(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, TArray<TSharedRef<FOnlinePartyMember>>& OutPartyMembersArray) const
{
	OutPartyMembersArray.Empty();
	return false;
}

bool FOnlinePartySystemKovo::GetPendingInvites(const FUniqueNetId& /*LocalUserId*/, TArray<TSharedRef<IOnlinePartyJoinInfo>>& OutPendingInvitesArray) const
{
	OutPendingInvitesArray.Empty();
	return false;
}

bool FOnlinePartySystemKovo::GetPendingJoinRequests(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, TArray<TSharedRef<IOnlinePartyPendingJoinRequestInfo>>& OutPendingJoinRequestArray) const
{
	OutPendingJoinRequestArray.Empty();
	return false;
}

bool FOnlinePartySystemKovo::GetPendingInvitedUsers(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, TArray<FUniqueNetIdRef>& OutPendingInvitedUserArray) const
{
	OutPendingInvitedUserArray.Empty();
	return false;
}

FString FOnlinePartySystemKovo::MakeJoinInfoJson(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/)
{
	return FString();
}

TSharedPtr<IOnlinePartyJoinInfo> FOnlinePartySystemKovo::MakeJoinInfoFromJson(const FString& /*JoinInfoJson*/)
{
	return nullptr;
}

FString FOnlinePartySystemKovo::MakeTokenFromJoinInfo(const IOnlinePartyJoinInfo& /*JoinInfo*/) const
{
	return FString();
}

TSharedPtr<IOnlinePartyJoinInfo> FOnlinePartySystemKovo::MakeJoinInfoFromToken(const FString& /*Token*/) const
{
	return nullptr;
}

TSharedPtr<IOnlinePartyJoinInfo> FOnlinePartySystemKovo::ConsumePendingCommandLineJoinInfo()
{
	return nullptr;
}

void FOnlinePartySystemKovo::DumpPartyState()
{
	KOVO_PARTY_LOG(Log, TEXT("No parties"));
}
