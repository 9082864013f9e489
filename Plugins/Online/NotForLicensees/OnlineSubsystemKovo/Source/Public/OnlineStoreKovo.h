// The store: categories and offers of the catalog, as the engine's store interface.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineStoreInterfaceV2.h"
#include "BaseServiceKovo.h"

class FOnlineStoreKovo : public IOnlineStoreV2, public FBaseServiceKovo
{
public:
	explicit FOnlineStoreKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineStoreKovo() override = default;

	// IOnlineStoreV2
	virtual void QueryCategories(const FUniqueNetId& UserId, const FOnQueryOnlineStoreCategoriesComplete& Delegate = FOnQueryOnlineStoreCategoriesComplete()) override;
	virtual void GetCategories(TArray<FOnlineStoreCategory>& OutCategories) const override;
	virtual void QueryOffersByFilter(const FUniqueNetId& UserId, const FOnlineStoreFilter& Filter, const FOnQueryOnlineStoreOffersComplete& Delegate = FOnQueryOnlineStoreOffersComplete()) override;
	virtual void QueryOffersById(const FUniqueNetId& UserId, const TArray<FUniqueOfferId>& OfferIds, const FOnQueryOnlineStoreOffersComplete& Delegate = FOnQueryOnlineStoreOffersComplete()) override;
	virtual void GetOffers(TArray<FOnlineStoreOfferRef>& OutOffers) const override;
	virtual FOnlineStoreOfferPtr GetOffer(const FUniqueOfferId& OfferId) const override;

protected:
	void RefuseOffersQuery(const TCHAR* Operation, const FOnQueryOnlineStoreOffersComplete& Delegate);
};

typedef TSharedPtr<FOnlineStoreKovo, ESPMode::ThreadSafe> FOnlineStoreKovoPtr;
