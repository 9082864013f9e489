#include "OnlineStoreKovo.h"

#include "Interfaces/OnlineIdentityInterface.h"
#include "Misc/App.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "OnlineCatalogServiceKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

FOnlineStoreKovo::FOnlineStoreKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineStoreKovo"))
{
}

void FOnlineStoreKovo::Init()
{
	FBaseServiceKovo::Init();
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("StoreNamespace"), StoreNamespace);
}

FRegionInfo FOnlineStoreKovo::GetRegionInfo(const FUniqueNetId& UserId) const
{
	FRegionInfo Region;
	const IOnlineIdentityPtr Identity = KovoSubsystem ? KovoSubsystem->GetIdentityInterface() : nullptr;
	if (UserId.IsValid() && Identity.IsValid())
	{
		if (const TSharedPtr<FUserOnlineAccount> Account = Identity->GetUserAccount(UserId))
		{
			FString Country;
			if (Account->GetUserAttribute(TEXT("country"), Country))
			{
				Region.Country = Country.ToUpper();
			}
		}
	}
	// A pricing test switch: shipping builds price by the account's country only.
	FString TestCountry;
	if (FBuildFlavour::IsTestBuild() && FParse::Value(FCommandLine::Get(), TEXT("TestPricingCountry="), TestCountry))
	{
		Region.Country = TestCountry;
	}
	Region.Locale = FInternationalization::Get().GetCurrentCulture()->GetName();
	return Region;
}

void FOnlineStoreKovo::DeferCategoriesAnswer(const FOnQueryOnlineStoreCategoriesComplete& Delegate, bool bWasSuccessful, const FString& Error)
{
	if (KovoSubsystem != nullptr)
	{
		KovoSubsystem->ExecuteNextTick([Delegate, bWasSuccessful, Error]() { Delegate.ExecuteIfBound(bWasSuccessful, Error); });
	}
}

void FOnlineStoreKovo::DeferOffersAnswer(const FOnQueryOnlineStoreOffersComplete& Delegate, bool bWasSuccessful, const TArray<FString>& OfferIds,
	const FString& Error)
{
	if (KovoSubsystem != nullptr)
	{
		KovoSubsystem->ExecuteNextTick(
			[Delegate, bWasSuccessful, OfferIds, Error]() { Delegate.ExecuteIfBound(bWasSuccessful, OfferIds, Error); });
	}
}

void FOnlineStoreKovo::QueryCategories(const FUniqueNetId& /*UserId*/, const FOnQueryOnlineStoreCategoriesComplete& Delegate)
{
	const FOnlineCatalogServiceKovoPtr Catalog = KovoSubsystem ? KovoSubsystem->GetKovoCatalogService() : nullptr;
	if (!Catalog.IsValid())
	{
		DeferCategoriesAnswer(Delegate, false, TEXT("No CatalogService"));
		return;
	}
	if (bCategoryQueryPending)
	{
		DeferCategoriesAnswer(Delegate, false, TEXT("Request already pending"));
		return;
	}
	bCategoryQueryPending = true;
	// Answers only to this caller's own catalog query; one refused inside the call answers on the next tick.
	const TSharedRef<bool> bInsideCall = MakeShared<bool>(true);
	Catalog->QueryCategories(FPagedQuery(0, -1),
		FOnQueryCategoriesCompleteKovoDelegate::CreateThreadSafeSP(AsShared(), &FOnlineStoreKovo::OnCategoriesComplete, Delegate, bInsideCall));
	*bInsideCall = false;
}

void FOnlineStoreKovo::OnCategoriesComplete(bool bWasSuccessful, const FString& Error, FOnQueryOnlineStoreCategoriesComplete Delegate,
	TSharedRef<bool> bInsideCall)
{
	bCategoryQueryPending = false;
	if (*bInsideCall)
	{
		DeferCategoriesAnswer(Delegate, bWasSuccessful, Error);
		return;
	}
	Delegate.ExecuteIfBound(bWasSuccessful, Error);
}

bool FOnlineStoreKovo::RefuseOffersQuery(const FOnQueryOnlineStoreOffersComplete& Delegate)
{
	if (!KovoSubsystem || !KovoSubsystem->GetKovoCatalogService().IsValid())
	{
		DeferOffersAnswer(Delegate, false, TArray<FString>(), TEXT("No CatalogService"));
		return true;
	}
	if (bOfferQueryPending)
	{
		DeferOffersAnswer(Delegate, false, TArray<FString>(), TEXT("Request already pending"));
		return true;
	}
	return false;
}

void FOnlineStoreKovo::QueryOffersByFilter(const FUniqueNetId& UserId, const FOnlineStoreFilter& Filter, const FOnQueryOnlineStoreOffersComplete& Delegate)
{
	if (RefuseOffersQuery(Delegate))
	{
		return;
	}
	FOnlineCatalogFilterKovo CatalogFilter;
	CatalogFilter.Keywords = Filter.Keywords;
	for (const FOnlineStoreCategory& Category : Filter.IncludeCategories)
	{
		FOnlineCatalogCategoryKovo& Included = CatalogFilter.IncludeCategories.AddDefaulted_GetRef();
		Included.Name = Category.Description;
		Included.Path = Category.Id;
	}
	for (const FOnlineStoreCategory& Category : Filter.ExcludeCategories)
	{
		FOnlineCatalogCategoryKovo& Excluded = CatalogFilter.ExcludeCategories.AddDefaulted_GetRef();
		Excluded.Name = Category.Description;
		Excluded.Path = Category.Id;
	}
	bOfferQueryPending = true;
	const TSharedRef<bool> bInsideCall = MakeShared<bool>(true);
	KovoSubsystem->GetKovoCatalogService()->QueryOffersByFilter(StoreNamespace, CatalogFilter, GetRegionInfo(UserId), FPagedQuery(0, -1),
		FOnQueryOffersCompleteKovoDelegate::CreateThreadSafeSP(AsShared(), &FOnlineStoreKovo::OnOffersComplete, Delegate, bInsideCall));
	*bInsideCall = false;
}

void FOnlineStoreKovo::QueryOffersById(const FUniqueNetId& UserId, const TArray<FUniqueOfferId>& OfferIds, const FOnQueryOnlineStoreOffersComplete& Delegate)
{
	if (RefuseOffersQuery(Delegate))
	{
		return;
	}
	bOfferQueryPending = true;
	const TSharedRef<bool> bInsideCall = MakeShared<bool>(true);
	KovoSubsystem->GetKovoCatalogService()->QueryOffersById(OfferIds, GetRegionInfo(UserId),
		FOnQueryOffersCompleteKovoDelegate::CreateThreadSafeSP(AsShared(), &FOnlineStoreKovo::OnOffersComplete, Delegate, bInsideCall));
	*bInsideCall = false;
}

void FOnlineStoreKovo::OnOffersComplete(bool bWasSuccessful, const TArray<FString>& OfferIds, const FString& /*Namespace*/,
	const FOnlineCatalogPagingKovo& /*Paging*/, const FString& Error, FOnQueryOnlineStoreOffersComplete Delegate, TSharedRef<bool> bInsideCall)
{
	bOfferQueryPending = false;
	if (*bInsideCall)
	{
		DeferOffersAnswer(Delegate, bWasSuccessful, OfferIds, Error);
		return;
	}
	Delegate.ExecuteIfBound(bWasSuccessful, OfferIds, Error);
}

FOnlineStoreCategory FOnlineStoreKovo::ToStoreCategory(const FOnlineCatalogCategoryKovo& Category)
{
	FOnlineStoreCategory StoreCategory;
	StoreCategory.Id = Category.Path;
	StoreCategory.Description = Category.Name;
	return StoreCategory;
}

FOnlineStoreOfferRef FOnlineStoreKovo::ToStoreOffer(const FOnlineCatalogOfferKovo& Offer)
{
	FOnlineStoreOfferRef StoreOffer = MakeShared<FOnlineStoreOffer>();
	StoreOffer->OfferId = Offer.Id;
	StoreOffer->Title = Offer.Description.Title;
	StoreOffer->Description = Offer.Description.Description;
	StoreOffer->LongDescription = Offer.Description.LongDescription;
	StoreOffer->NumericPrice = Offer.Price;
	StoreOffer->RegularPrice = Offer.BasePrice;
	StoreOffer->CurrencyCode = Offer.CurrencyCode;
	StoreOffer->ReleaseDate = Offer.EffectiveDate;
	StoreOffer->ExpirationDate = Offer.ExpirationDate;
	StoreOffer->DiscountType = static_cast<int32>(Offer.DiscountType);
	return StoreOffer;
}

void FOnlineStoreKovo::GetCategories(TArray<FOnlineStoreCategory>& OutCategories) const
{
	const FOnlineCatalogServiceKovoPtr Catalog = KovoSubsystem ? KovoSubsystem->GetKovoCatalogService() : nullptr;
	if (!Catalog.IsValid())
	{
		return;
	}
	TArray<TSharedRef<FOnlineCatalogCategoryKovo>> Categories;
	Catalog->GetCategories(Categories);
	for (const TSharedRef<FOnlineCatalogCategoryKovo>& Category : Categories)
	{
		OutCategories.Add(ToStoreCategory(*Category));
	}
}

void FOnlineStoreKovo::GetOffers(TArray<FOnlineStoreOfferRef>& OutOffers) const
{
	const FOnlineCatalogServiceKovoPtr Catalog = KovoSubsystem ? KovoSubsystem->GetKovoCatalogService() : nullptr;
	if (!Catalog.IsValid())
	{
		return;
	}
	TArray<TSharedRef<FOnlineCatalogOfferKovo>> Offers;
	Catalog->GetOffers(StoreNamespace, Offers);
	for (const TSharedRef<FOnlineCatalogOfferKovo>& Offer : Offers)
	{
		OutOffers.Add(ToStoreOffer(*Offer));
	}
}

FOnlineStoreOfferPtr FOnlineStoreKovo::GetOffer(const FUniqueOfferId& OfferId) const
{
	const FOnlineCatalogServiceKovoPtr Catalog = KovoSubsystem ? KovoSubsystem->GetKovoCatalogService() : nullptr;
	const TSharedPtr<FOnlineCatalogOfferKovo> Offer = Catalog.IsValid() ? Catalog->GetOffer(OfferId) : nullptr;
	return Offer.IsValid() ? FOnlineStoreOfferPtr(ToStoreOffer(*Offer)) : nullptr;
}
