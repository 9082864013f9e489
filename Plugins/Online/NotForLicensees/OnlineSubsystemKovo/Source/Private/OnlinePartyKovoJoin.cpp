#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"

bool FOnlinePartySystemKovo::JoinParty(const FUniqueNetId& /*LocalUserId*/, const IOnlinePartyJoinInfo& /*OnlinePartyJoinInfo*/, const FOnJoinPartyComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::JoinParty"));
}

bool FOnlinePartySystemKovo::InternalJoinParty(const FUniqueNetId&, const FString&, const FOnlinePartyTypeId, const FUniqueNetId&, const FString&, const FOnJoinPartyComplete&)
{
	return false;
}

FString FOnlinePartySystemKovo::GetLocalUserDisplayName(const FOnlineSubsystemKovo*, const FUniqueNetId&)
{
	return FString();
}

FString FOnlinePartySystemKovo::GetLocalUserPlatform()
{
	return FString();
}

void FOnlinePartySystemKovo::OnPartyJoinRequestApprovedMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FXmppUserJid&, const FPartyJoinRequestApprovedMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyJoinRequestRejectedMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyJoinRequestRejectedMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyJoinAcknowledgedResponseMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyJoinAcknowledgedResponseMessageKovo&) {}
