// The price engine: offer promotions and prices.
#pragma once

#include "CoreMinimal.h"
#include "CommerceServiceKovo.h"

class FOnlinePriceEngineServiceKovo : public FCommerceServiceKovo
{
public:
	explicit FOnlinePriceEngineServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePriceEngineServiceKovo() override = default;

protected:
	FString QueryOfferPromotionsUrl;
};

typedef TSharedPtr<FOnlinePriceEngineServiceKovo, ESPMode::ThreadSafe> FOnlinePriceEngineServiceKovoPtr;
