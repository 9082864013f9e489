#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"

bool FOnlinePartySystemKovo::UpdateParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FPartyConfiguration& /*PartyConfig*/, bool /*bShouldRegenerateReservationKey*/, const FOnUpdatePartyComplete& /*Delegate*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::UpdateParty"));
}

bool FOnlinePartySystemKovo::UpdatePartyData(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FOnlinePartyData& /*PartyData*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::UpdatePartyData"));
}

bool FOnlinePartySystemKovo::UpdatePartyMemberData(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/, const FOnlinePartyData& /*PartyMemberData*/)
{
	return RefuseParty(TEXT("FOnlinePartySystemKovo::UpdatePartyMemberData"));
}

bool FOnlinePartySystemKovo::SendPartyConfigToMembers(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyInfoKovo& /*Party*/, FString& OutErrorText)
{
	OutErrorText = TEXT("not implemented");
	return false;
}

void FOnlinePartySystemKovo::OnPartyUpdateInfoMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyUpdateInfoMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyDataMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyDataMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyMemberDataMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyMemberDataMessageKovo&) {}
