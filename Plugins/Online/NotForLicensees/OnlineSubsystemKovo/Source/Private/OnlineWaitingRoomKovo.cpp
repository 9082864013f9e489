#include "OnlineWaitingRoomKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlineWaitingRoomKovo::FOnlineWaitingRoomKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineWaitingRoomKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("WaitingRoomQueryUrl"), WaitingRoomQueryUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("WaitingRoomRetryUrl"), WaitingRoomRetryUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RetryConfigUrl"), RetryConfigUrl);
	OnlineServiceKovo::ReadIniBool(IniSectionName, TEXT("bEnabled"), bEnabled);
}

void FOnlineWaitingRoomKovo::Tick(float /*DeltaTime*/)
{
	// Nothing can be pending: no entry into the queue is made yet.
}
