#include "OnlinePersonaKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlinePersonaKovo::FOnlinePersonaKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePersonaKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryUserIdMappingUrl"), QueryUserIdMappingUrl);
}
