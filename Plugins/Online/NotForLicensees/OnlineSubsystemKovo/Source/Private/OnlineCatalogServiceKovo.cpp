#include "OnlineCatalogServiceKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlineCatalogServiceKovo::FOnlineCatalogServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineCatalogServiceKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryCategoriesUrl"), QueryCategoriesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryCurrenciesUrl"), QueryCurrenciesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOffersUrl"), QueryOffersUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOffersBulkUrl"), QueryOffersBulkUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryItemsUrl"), QueryItemsUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryItemsBulkUrl"), QueryItemsBulkUrl);
}
