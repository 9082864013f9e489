#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"

bool FOnlinePartySystemKovo::SendInvitation(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FPartyInvitationRecipient& /*Recipient*/, const FOnlinePartyData& /*ClientData*/, const FOnSendPartyInvitationComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::SendInvitation"));
}

bool FOnlinePartySystemKovo::RejectInvitation(const FUniqueNetId& /*LocalUserId*/, const FUniqueNetId& /*SenderId*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::RejectInvitation"));
}

void FOnlinePartySystemKovo::OnPartyInvitationMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FXmppUserJid&, const FPartyInvitationMessageKovo&, bool) {}
void FOnlinePartySystemKovo::OnPartyInvitationResponseMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyInvitationResponseMessageKovo&) {}
