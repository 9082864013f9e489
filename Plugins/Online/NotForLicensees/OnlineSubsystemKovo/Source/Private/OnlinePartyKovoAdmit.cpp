#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"

bool FOnlinePartySystemKovo::InternalCreateParty(const FUniqueNetId&, const FString&, const TSharedRef<FOnlinePartyInfoKovo>&, const FOnCreatePartyComplete&)
{
	return false;
}

void FOnlinePartySystemKovo::OnPartyJoinRequestMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FXmppUserJid&, const FPartyJoinRequestMessageKovo&, bool) {}
void FOnlinePartySystemKovo::OnPartyJoinAcknowledgedMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FXmppUserJid&, const FPartyJoinAcknowledgedMessageKovo&) {}
void FOnlinePartySystemKovo::OnPartyMemberJoinedMessageReceived(const FUniqueNetIdString&, const FUniqueNetIdString&, const FPartyMemberJoinedMessageKovo&) {}
