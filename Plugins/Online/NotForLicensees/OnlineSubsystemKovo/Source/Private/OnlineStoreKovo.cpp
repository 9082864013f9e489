#include "OnlineStoreKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

FOnlineStoreKovo::FOnlineStoreKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineStoreKovo"))
{
}

// A refused query reports its failure on the next tick, never inside the call.

void FOnlineStoreKovo::QueryCategories(const FUniqueNetId& /*UserId*/, const FOnQueryOnlineStoreCategoriesComplete& Delegate)
{
	const FString Error = OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineStoreKovo::QueryCategories"));
	if (KovoSubsystem && Delegate.IsBound())
	{
		KovoSubsystem->ExecuteNextTick([Delegate, Error]() { Delegate.ExecuteIfBound(false, Error); });
	}
}

void FOnlineStoreKovo::GetCategories(TArray<FOnlineStoreCategory>& OutCategories) const
{
	OutCategories.Empty();
}

void FOnlineStoreKovo::QueryOffersByFilter(const FUniqueNetId& /*UserId*/, const FOnlineStoreFilter& /*Filter*/, const FOnQueryOnlineStoreOffersComplete& Delegate)
{
	RefuseOffersQuery(TEXT("FOnlineStoreKovo::QueryOffersByFilter"), Delegate);
}

void FOnlineStoreKovo::QueryOffersById(const FUniqueNetId& /*UserId*/, const TArray<FUniqueOfferId>& /*OfferIds*/, const FOnQueryOnlineStoreOffersComplete& Delegate)
{
	RefuseOffersQuery(TEXT("FOnlineStoreKovo::QueryOffersById"), Delegate);
}

void FOnlineStoreKovo::GetOffers(TArray<FOnlineStoreOfferRef>& OutOffers) const
{
	OutOffers.Empty();
}

FOnlineStoreOfferPtr FOnlineStoreKovo::GetOffer(const FUniqueOfferId& /*OfferId*/) const
{
	return nullptr;
}

void FOnlineStoreKovo::RefuseOffersQuery(const TCHAR* Operation, const FOnQueryOnlineStoreOffersComplete& Delegate)
{
	const FString Error = OnlineServiceKovo::RefuseNotImplemented(Operation);
	if (KovoSubsystem && Delegate.IsBound())
	{
		KovoSubsystem->ExecuteNextTick([Delegate, Error]() { Delegate.ExecuteIfBound(false, TArray<FUniqueOfferId>(), Error); });
	}
}
