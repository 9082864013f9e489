#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"

bool FOnlinePartySystemKovo::CreateParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyTypeId /*PartyTypeId*/, const FPartyConfiguration& /*PartyConfig*/, const FOnCreatePartyComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::CreateParty"));
}

bool FOnlinePartySystemKovo::AcceptInvitation(const FUniqueNetId& /*LocalUserId*/, const FUniqueNetId& /*SenderId*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::AcceptInvitation"));
}

bool FOnlinePartySystemKovo::ApproveJoinRequest(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*RecipientId*/, bool /*bIsApproved*/, int32 /*DeniedResultCode*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::ApproveJoinRequest"));
}
