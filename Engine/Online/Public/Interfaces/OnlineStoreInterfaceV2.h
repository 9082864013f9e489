// The store: categories and offers of the title's catalog.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"

// Catalog lookups come in two halves: the Query calls report through a delegate passed with the
// call, and the const getters then hand out what is held. The offers delegate carries ids rather
// than offers, so a caller passes each id to GetOffer, or takes the whole list from GetOffers.
typedef FString FUniqueOfferId;
typedef FString FUniqueCategoryId;

struct FOnlineStoreCategory
{
	FUniqueCategoryId Id;
	FText Description;
	// Children are held by value, so a category is a whole tree and copying one copies everything
	// below it.
	TArray<FOnlineStoreCategory> SubCategories;
};

struct FOnlineStoreFilter
{
	TArray<FString> Keywords;
	TArray<FOnlineStoreCategory> IncludeCategories;
	TArray<FOnlineStoreCategory> ExcludeCategories;
};

class FOnlineStoreOffer
{
public:
	FUniqueOfferId OfferId;
	FText Title;
	FText Description;
	FText LongDescription;
	FText RegularPriceText;
	// In the currency's smallest unit; -1 when unknown.
	int64 RegularPrice = -1;
	FText PriceText;
	// Starts at -1, so a price of 0 stays distinct from one never filled in.
	int64 NumericPrice = -1;
	FString CurrencyCode;
	// Until both dates are filled in, the defaults span from tick 0 to the largest date, so any
	// current time falls inside.
	FDateTime ReleaseDate = FDateTime(0);
	FDateTime ExpirationDate = FDateTime::MaxValue();
	// The catalog's discount kind, as a number.
	int32 DiscountType = 0;

	virtual ~FOnlineStoreOffer() = default;
};

typedef TSharedRef<FOnlineStoreOffer> FOnlineStoreOfferRef;
// The nullable form, which lets GetOffer return nothing; GetOffers uses the reference form, whose
// entries are never null.
typedef TSharedPtr<FOnlineStoreOffer> FOnlineStoreOfferPtr;

DECLARE_DELEGATE_TwoParams(FOnQueryOnlineStoreCategoriesComplete, bool /*bWasSuccessful*/, const FString& /*Error*/);
DECLARE_DELEGATE_ThreeParams(FOnQueryOnlineStoreOffersComplete, bool /*bWasSuccessful*/,
	const TArray<FUniqueOfferId>& /*OfferIds*/, const FString& /*Error*/);

class IOnlineStoreV2
{
public:
	virtual ~IOnlineStoreV2() = default;

	// Returns nothing, so a failure can show only through the delegate. The default delegate is
	// unbound: an implementation needs ExecuteIfBound.
	virtual void QueryCategories(const FUniqueNetId& UserId,
		const FOnQueryOnlineStoreCategoriesComplete& Delegate = FOnQueryOnlineStoreCategoriesComplete()) = 0;
	virtual void GetCategories(TArray<FOnlineStoreCategory>& OutCategories) const = 0;
	virtual void QueryOffersByFilter(const FUniqueNetId& UserId, const FOnlineStoreFilter& Filter,
		const FOnQueryOnlineStoreOffersComplete& Delegate = FOnQueryOnlineStoreOffersComplete()) = 0;
	virtual void QueryOffersById(const FUniqueNetId& UserId, const TArray<FUniqueOfferId>& OfferIds,
		const FOnQueryOnlineStoreOffersComplete& Delegate = FOnQueryOnlineStoreOffersComplete()) = 0;
	virtual void GetOffers(TArray<FOnlineStoreOfferRef>& OutOffers) const = 0;
	virtual FOnlineStoreOfferPtr GetOffer(const FUniqueOfferId& OfferId) const = 0;
};

typedef TSharedPtr<IOnlineStoreV2, ESPMode::ThreadSafe> IOnlineStoreV2Ptr;
