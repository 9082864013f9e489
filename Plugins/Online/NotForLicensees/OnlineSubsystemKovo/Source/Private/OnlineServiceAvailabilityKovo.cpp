#include "OnlineServiceAvailabilityKovo.h"

FOnlineServiceAvailabilityKovo::FOnlineServiceAvailabilityKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineServiceAvailabilityKovo"))
{
	Init();
}

void FOnlineServiceAvailabilityKovo::Tick(float /*DeltaTime*/)
{
	// No availability check is scheduled yet, so there is nothing to count down.
}
