#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"

void FOnlinePartySystemKovo::Tick(float /*DeltaTime*/)
{
	// No party can be created or joined yet, so nothing is pending and no data changes.
}
