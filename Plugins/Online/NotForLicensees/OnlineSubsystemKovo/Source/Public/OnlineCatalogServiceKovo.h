// The catalog service: categories, currencies, and the offers and items of catalog namespaces,
// cached as read; offers get their current prices from the price engine.
#pragma once

#include "CoreMinimal.h"
#include "CommerceServiceKovo.h"
#include "Interfaces/IHttpRequest.h"
#include "OnlineCatalogRecordsKovo.h"

DECLARE_MULTICAST_DELEGATE_TwoParams(FOnQueryCategoriesCompleteKovo, bool /*bWasSuccessful*/, const FString& /*Error*/);
typedef FOnQueryCategoriesCompleteKovo::FDelegate FOnQueryCategoriesCompleteKovoDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnQueryCurrenciesCompleteKovo, bool /*bWasSuccessful*/, const FString& /*Error*/);
typedef FOnQueryCurrenciesCompleteKovo::FDelegate FOnQueryCurrenciesCompleteKovoDelegate;
DECLARE_MULTICAST_DELEGATE_FiveParams(FOnQueryOffersCompleteKovo, bool /*bWasSuccessful*/, const TArray<FString>& /*OfferIds*/,
	const FString& /*Namespace*/, const FOnlineCatalogPagingKovo& /*Paging*/, const FString& /*Error*/);
typedef FOnQueryOffersCompleteKovo::FDelegate FOnQueryOffersCompleteKovoDelegate;
DECLARE_MULTICAST_DELEGATE_FiveParams(FOnQueryItemsCompleteKovo, bool /*bWasSuccessful*/, const TArray<FString>& /*ItemIds*/,
	const FString& /*Namespace*/, const FOnlineCatalogPagingKovo& /*Paging*/, const FString& /*Error*/);
typedef FOnQueryItemsCompleteKovo::FDelegate FOnQueryItemsCompleteKovoDelegate;

/** What the service keeps with an outstanding offer or item request. */
struct FOnlineCatalogPendingQueryKovo
{
	/** Empty for the queries by id. */
	FOnlineCatalogFilterKovo Filter;
	/** The ids asked for; empty for the queries by filter. */
	TArray<FString> Ids;
	/** The namespace of a query by filter; empty for the queries by id. */
	FString Namespace;
	/** Answers only this query's caller (offer queries), beside the service-wide event. */
	FOnQueryOffersCompleteKovoDelegate OnOffersComplete;
};

class FOnlineCatalogServiceKovo
	: public FCommerceServiceKovo
	, public TSharedFromThis<FOnlineCatalogServiceKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineCatalogServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	/** Also drops the culture-changed binding, in case Shutdown never ran. */
	virtual ~FOnlineCatalogServiceKovo() override;

	/** Binds ClearCache to the engine's culture changes. */
	virtual void Init() override;
	virtual void Shutdown() override;

	// Each query returns true when its request was handed to the subsystem. A refusal fires the
	// query's delegates before the call returns. OnComplete, when bound, hears only this query.
	virtual bool QueryCategories(const FPagedQuery& Page, const FOnQueryCategoriesCompleteKovoDelegate& OnComplete = FOnQueryCategoriesCompleteKovoDelegate());
	virtual void GetCategories(TArray<TSharedRef<FOnlineCatalogCategoryKovo>>& OutCategories) const;
	virtual bool QueryCurrencies(const FPagedQuery& Page);
	virtual void GetCurrencies(TArray<TSharedRef<FOnlineCatalogCurrencyKovo>>& OutCurrencies) const;
	virtual bool QueryOffersByFilter(const FString& Namespace, const FOnlineCatalogFilterKovo& Filter, const FRegionInfo& Region,
		const FPagedQuery& Page, const FOnQueryOffersCompleteKovoDelegate& OnComplete = FOnQueryOffersCompleteKovoDelegate());
	virtual bool QueryOffersById(const TArray<FString>& OfferIds, const FRegionInfo& Region,
		const FOnQueryOffersCompleteKovoDelegate& OnComplete = FOnQueryOffersCompleteKovoDelegate());
	/** The first cached namespace that holds the id wins. */
	virtual TSharedPtr<FOnlineCatalogOfferKovo> GetOffer(const FString& OfferId) const;
	/** Leaves the output as it was when the namespace is not cached. */
	virtual void GetOffers(const FString& Namespace, TArray<TSharedRef<FOnlineCatalogOfferKovo>>& OutOffers) const;
	virtual bool RemoveCachedOffers(const FString& Namespace);
	virtual bool QueryItemsByFilter(const FString& Namespace, const FOnlineCatalogFilterKovo& Filter, const FRegionInfo& Region, const FPagedQuery& Page);
	virtual bool QueryItemsById(const TArray<FString>& ItemIds, const FRegionInfo& Region);
	virtual TSharedPtr<FOnlineCatalogItemKovo> GetItem(const FString& ItemId) const;
	virtual void GetItems(const FString& Namespace, TArray<TSharedRef<FOnlineCatalogItemKovo>>& OutItems) const;
	virtual bool RemoveCachedItems(const FString& Namespace);

	virtual FDelegateHandle AddQueryCategoriesCompleteDelegate_Handle(const FOnQueryCategoriesCompleteKovoDelegate& Delegate);
	virtual void ClearQueryCategoriesCompleteDelegate_Handle(FDelegateHandle& Handle);
	virtual void TriggerQueryCategoriesCompleteDelegates(bool bWasSuccessful, const FString& Error);
	virtual FDelegateHandle AddQueryCurrenciesCompleteDelegate_Handle(const FOnQueryCurrenciesCompleteKovoDelegate& Delegate);
	virtual void ClearQueryCurrenciesCompleteDelegate_Handle(FDelegateHandle& Handle);
	virtual void TriggerQueryCurrenciesCompleteDelegates(bool bWasSuccessful, const FString& Error);
	virtual FDelegateHandle AddQueryOffersCompleteDelegate_Handle(const FOnQueryOffersCompleteKovoDelegate& Delegate);
	virtual void ClearQueryOffersCompleteDelegate_Handle(FDelegateHandle& Handle);
	virtual void TriggerQueryOffersCompleteDelegates(bool bWasSuccessful, const TArray<FString>& OfferIds, const FString& Namespace,
		const FOnlineCatalogPagingKovo& Paging, const FString& Error);
	virtual FDelegateHandle AddQueryItemsCompleteDelegate_Handle(const FOnQueryItemsCompleteKovoDelegate& Delegate);
	virtual void ClearQueryItemsCompleteDelegate_Handle(FDelegateHandle& Handle);
	virtual void TriggerQueryItemsCompleteDelegates(bool bWasSuccessful, const TArray<FString>& ItemIds, const FString& Namespace,
		const FOnlineCatalogPagingKovo& Paging, const FString& Error);

	/** Drops every cached offer and item (the culture changed); categories and currencies stay. */
	void ClearCache();

	/** Url followed by the filter's category, status and sort parameters. */
	static FString AppendFilterUrl(const FString& Url, const FOnlineCatalogFilterKovo& Filter);

protected:
	friend class FCatalogKovoTestAccess;

	void QueryCategories_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryCurrencies_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryOffers_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryItems_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void OnQueryPromotionsComplete(bool bWasSuccessful, const TArray<FString>& OfferIds, const FString& Namespace, const FString& Error,
		FOnlineCatalogPagingKovo Paging, FOnQueryOffersCompleteKovoDelegate OnComplete);

	/** As a user when a store name is set and local user 0 is logged in, else as the client. */
	bool ProcessCatalogRequest(const TSharedRef<IHttpRequest>& Request, FString& OutError);
	/** Starts a request: the URL, the header, the verb, the dispatch; false with OutError when refused. */
	bool StartQuery(const TSharedRef<FOnlineHttpRequest>& Request, const FString& Url, const FString& StartLine, FString& OutError);
	void FireOffersComplete(const FOnQueryOffersCompleteKovoDelegate& OnComplete, bool bWasSuccessful, const TArray<FString>& OfferIds,
		const FString& Namespace, const FOnlineCatalogPagingKovo& Paging, const FString& Error);
	/** How an answer's "request complete" line is written. */
	enum class ECompleteLog : uint8
	{
		WithBody,
		WithoutBody,
		/** Without the body, and only for the first such answer of the process. */
		FirstWithoutBody,
	};
	/**
	 * What every query's answer goes through: tracked as "OnlineCatalogService.<Name>", checked, logged,
	 * then its JSON object handed to Read. True when Read took it; else OutError is set and logged.
	 */
	bool ReadAnswer(const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, ECompleteLog Log,
		const TFunction<bool(const TSharedPtr<FJsonObject>& Root)>& Read, FString& OutError);
	/** Reads one offer object into the cache; true when the cache took a new or changed record. */
	bool ProcessOfferJson(const TSharedPtr<FJsonObject>& Object, FString& OutOfferId);
	bool CacheOffer(const FOnlineCatalogOfferKovo& Offer);
	bool CacheItem(const FOnlineCatalogItemKovo& Item);

	FOnQueryCategoriesCompleteKovo QueryCategoriesComplete;
	FOnQueryCurrenciesCompleteKovo QueryCurrenciesComplete;
	FOnQueryOffersCompleteKovo QueryOffersComplete;
	FOnQueryItemsCompleteKovo QueryItemsComplete;

	TArray<TSharedRef<FOnlineCatalogCategoryKovo>> Categories;
	TArray<TSharedRef<FOnlineCatalogCurrencyKovo>> Currencies;
	/** Namespace -> item id -> item; keys ignore case. */
	TMap<FString, TMap<FString, TSharedRef<FOnlineCatalogItemKovo>>> CachedItems;
	/** Namespace -> offer id -> offer; keys ignore case. */
	TMap<FString, TMap<FString, TSharedRef<FOnlineCatalogOfferKovo>>> CachedOffers;

	FString QueryCategoriesUrl = TEXT("/api/shared/categories");
	FString QueryCurrenciesUrl = TEXT("/api/shared/currencies");
	FString QueryOffersUrl = TEXT("/api/shared/namespace/`namespace/offers");
	FString QueryItemsUrl = TEXT("/api/shared/namespace/`namespace/items");
	FString QueryItemsBulkUrl = TEXT("/api/shared/bulk/items");
	FString QueryOffersBulkUrl = TEXT("/api/shared/bulk/offers");

	FDelegateHandle CultureChangedHandle;
	TMap<FHttpRequestPtr, FOnlineCatalogPendingQueryKovo> PendingItemQueries;
	TMap<FHttpRequestPtr, FOnlineCatalogPendingQueryKovo> PendingOfferQueries;
	/** The callers' own completions of outstanding category queries. */
	TMap<FHttpRequestPtr, FOnQueryCategoriesCompleteKovoDelegate> PendingCategoryQueries;
};

typedef TSharedPtr<FOnlineCatalogServiceKovo, ESPMode::ThreadSafe> FOnlineCatalogServiceKovoPtr;
