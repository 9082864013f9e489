// The catalog service: categories, currencies, offers and items.
#pragma once

#include "CoreMinimal.h"
#include "CommerceServiceKovo.h"

class FOnlineCatalogServiceKovo : public FCommerceServiceKovo
{
public:
	explicit FOnlineCatalogServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineCatalogServiceKovo() override = default;

protected:
	FString QueryCategoriesUrl;
	FString QueryCurrenciesUrl;
	FString QueryOffersUrl;
	FString QueryOffersBulkUrl;
	FString QueryItemsUrl;
	FString QueryItemsBulkUrl;
};

typedef TSharedPtr<FOnlineCatalogServiceKovo, ESPMode::ThreadSafe> FOnlineCatalogServiceKovoPtr;
