#include "OnlineAccountMappingKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlineAccountMappingKovo::FOnlineAccountMappingKovo(FOnlineSubsystemKovo* InSubsystem)
	: FAccountServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineAccountMappingKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryExternalAccountsUrl"), QueryExternalAccountsUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryExternalAccountsByTypeUrl"), QueryExternalAccountsByTypeUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("AddExternalAccountUrl"), AddExternalAccountUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RemoveExternalAccountUrl"), RemoveExternalAccountUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryDisplayNameUrl"), QueryDisplayNameUrl);
}
