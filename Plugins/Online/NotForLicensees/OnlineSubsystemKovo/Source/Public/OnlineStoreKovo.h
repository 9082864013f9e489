// The store: the catalog's categories and offers, as the engine's store interface.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineStoreInterfaceV2.h"
#include "BaseServiceKovo.h"
#include "OnlineCatalogRecordsKovo.h"

class FOnlineStoreKovo
	: public IOnlineStoreV2
	, public FBaseServiceKovo
	, public TSharedFromThis<FOnlineStoreKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineStoreKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineStoreKovo() override = default;

	/** Reads "StoreNamespace" of the store's section. */
	virtual void Init() override;

	// IOnlineStoreV2. One category query and one offer query (by filter or by id) may be pending
	// at a time; a refusal answers on the next tick.
	virtual void QueryCategories(const FUniqueNetId& UserId, const FOnQueryOnlineStoreCategoriesComplete& Delegate = FOnQueryOnlineStoreCategoriesComplete()) override;
	virtual void GetCategories(TArray<FOnlineStoreCategory>& OutCategories) const override;
	virtual void QueryOffersByFilter(const FUniqueNetId& UserId, const FOnlineStoreFilter& Filter, const FOnQueryOnlineStoreOffersComplete& Delegate = FOnQueryOnlineStoreOffersComplete()) override;
	virtual void QueryOffersById(const FUniqueNetId& UserId, const TArray<FUniqueOfferId>& OfferIds, const FOnQueryOnlineStoreOffersComplete& Delegate = FOnQueryOnlineStoreOffersComplete()) override;
	virtual void GetOffers(TArray<FOnlineStoreOfferRef>& OutOffers) const override;
	virtual FOnlineStoreOfferPtr GetOffer(const FUniqueOfferId& OfferId) const override;

	/** The user's account country (upper case; a test build's "TestPricingCountry=" wins) and the current culture. */
	FRegionInfo GetRegionInfo(const FUniqueNetId& UserId) const;

	static FOnlineStoreCategory ToStoreCategory(const FOnlineCatalogCategoryKovo& Category);
	static FOnlineStoreOfferRef ToStoreOffer(const FOnlineCatalogOfferKovo& Offer);

protected:
	void DeferCategoriesAnswer(const FOnQueryOnlineStoreCategoriesComplete& Delegate, bool bWasSuccessful, const FString& Error);
	void DeferOffersAnswer(const FOnQueryOnlineStoreOffersComplete& Delegate, bool bWasSuccessful, const TArray<FString>& OfferIds, const FString& Error);
	/** Refuses before any request when there is no catalog or a query of that kind is pending. */
	bool RefuseOffersQuery(const FOnQueryOnlineStoreOffersComplete& Delegate);
	void OnCategoriesComplete(bool bWasSuccessful, const FString& Error, FOnQueryOnlineStoreCategoriesComplete Delegate, TSharedRef<bool> bInsideCall);
	void OnOffersComplete(bool bWasSuccessful, const TArray<FString>& OfferIds, const FString& Namespace, const FOnlineCatalogPagingKovo& Paging,
		const FString& Error, FOnQueryOnlineStoreOffersComplete Delegate, TSharedRef<bool> bInsideCall);

	FString StoreNamespace;
	bool bCategoryQueryPending = false;
	/** Shared by the query by filter and the query by id. */
	bool bOfferQueryPending = false;
};

typedef TSharedPtr<FOnlineStoreKovo, ESPMode::ThreadSafe> FOnlineStoreKovoPtr;
