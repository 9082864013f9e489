#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"

bool FOnlinePartySystemKovo::LeaveParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FOnLeavePartyComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::LeaveParty"));
}

bool FOnlinePartySystemKovo::KickMember(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*TargetMemberId*/, const FOnKickPartyMemberComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::KickMember"));
}

bool FOnlinePartySystemKovo::PromoteMember(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*TargetMemberId*/, const FOnPromotePartyMemberComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::PromoteMember"));
}

bool FOnlinePartySystemKovo::InternalCleanUpPartyMember(const FUniqueNetId&, const TSharedRef<FOnlinePartyInfoKovo>&, const FUniqueNetId&)
{
	return false;
}

void FOnlinePartySystemKovo::OnPartyLeaveRequestMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyLeaveRequestMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyLeaveRequestResponseMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyLeaveRequestResponseMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyMemberPromoteRequestMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyMemberPromoteRequestMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyMemberPromoteRequestResponseMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyMemberPromoteRequestResponseMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyMemberKickRequestMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyMemberKickRequestMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyMemberKickRequestResponseMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyMemberKickRequestResponseMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyMemberExitedMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyMemberExitedMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyMemberPromotedMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyMemberPromotedMessageKovo&) {}
