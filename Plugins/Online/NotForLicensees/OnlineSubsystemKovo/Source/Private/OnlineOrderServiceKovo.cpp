#include "OnlineOrderServiceKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlineOrderServiceKovo::FOnlineOrderServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineOrderServiceKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("CreateOrderUrl"), CreateOrderUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("PreviewOrderUrl"), PreviewOrderUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("CheckoutOrderUrl"), CheckoutOrderUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("CheckoutOrderFreeUrl"), CheckoutOrderFreeUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("FulfillOrderUrl"), FulfillOrderUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOrdersUrl"), QueryOrdersUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOrdersByIdUrl"), QueryOrdersByIdUrl);
}
