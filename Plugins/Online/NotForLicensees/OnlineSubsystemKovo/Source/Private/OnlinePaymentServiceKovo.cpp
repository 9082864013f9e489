#include "OnlinePaymentServiceKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlinePaymentServiceKovo::FOnlinePaymentServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePaymentServiceKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryBillingAccountsUrl"), QueryBillingAccountsUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryDefaultBillingAccountUrl"), QueryDefaultBillingAccountUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryWalletUrl"), QueryWalletUrl);
}
