#include "OnlineEulaServiceKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlineEulaServiceKovo::FOnlineEulaServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineEulaServiceKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryAgreementUrl"), QueryAgreementUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryAgreementOnlyUrl"), QueryAgreementOnlyUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("AcceptAgreementUrl"), AcceptAgreementUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("DeclineAgreementUrl"), DeclineAgreementUrl);
}
