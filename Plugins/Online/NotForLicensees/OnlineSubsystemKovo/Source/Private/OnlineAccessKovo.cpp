#include "OnlineAccessKovo.h"

FOnlineAccessKovo::FOnlineAccessKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineAccessKovo"))
{
	Init();
}

void FOnlineAccessKovo::Tick(float /*DeltaTime*/)
{
	// No status check and no downtime warning is scheduled yet.
}
