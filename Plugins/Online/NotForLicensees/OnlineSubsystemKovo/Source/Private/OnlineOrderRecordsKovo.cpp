/*
 * Collects the offers of an order to be created; a repeated offer id, compared without case, has
 * its quantity overwritten, not summed, so 2 then 3 leaves one entry of 3.
 */
#include "OnlineOrderRecordsKovo.h"

#include "OnlineSubsystemKovoLog.h"

void FOnlineOrderCreateKovo::AddOffer(const FString& OfferId, const FString& Namespace, int32 Quantity)
{
	if (Quantity < 0)
	{
		KOVO_LOG(Warning, TEXT("Invalid quantity (%d) for OfferId=%s"), Quantity, *OfferId);
		return;
	}
	if (Namespace.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("Missing namespace for OfferId=%s"), *OfferId);
		return;
	}
	for (FOnlineOrderOfferEntryKovo& Entry : LineOffers)
	{
		if (Entry.OfferId.Equals(OfferId, ESearchCase::IgnoreCase))
		{
			Entry.Quantity = Quantity;
			return;
		}
	}
	LineOffers.Emplace(OfferId, Namespace, Quantity);
}
