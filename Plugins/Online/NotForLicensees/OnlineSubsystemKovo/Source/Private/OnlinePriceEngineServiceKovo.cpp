#include "OnlinePriceEngineServiceKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlinePriceEngineServiceKovo::FOnlinePriceEngineServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePriceEngineServiceKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOfferPromotionsUrl"), QueryOfferPromotionsUrl);
}
