#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"

void FOnlinePartySystemKovo::PublishPartyInfoToPresence(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyInfoKovo& /*Party*/)
{
}
