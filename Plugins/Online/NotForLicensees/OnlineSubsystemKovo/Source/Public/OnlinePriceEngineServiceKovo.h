// The price engine: current prices, discounts and applied promotion rules of catalog offers.
#pragma once

#include "CoreMinimal.h"
#include "CommerceServiceKovo.h"
#include "Interfaces/IHttpRequest.h"
#include "Serialization/JsonSerializerMacros.h"

/** One requested line offer. */
struct FOnlinePriceEngineLineOfferKovo : public FJsonSerializable
{
	FString OfferId;
	int32 Quantity = 1;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("offerId", OfferId);
		JSON_SERIALIZE("quantity", Quantity);
	END_JSON_SERIALIZER
};

/** The price query's body. */
struct FOnlinePriceEngineQueryKovo : public FJsonSerializable
{
	FString Namespace;
	FString AccountId;
	bool bCalculateTax = false;
	TArray<FOnlinePriceEngineLineOfferKovo> LineOffers;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("namespace", Namespace);
		JSON_SERIALIZE("accountId", AccountId);
		JSON_SERIALIZE("calculateTax", bCalculateTax);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("lineOffers", LineOffers, FOnlinePriceEngineLineOfferKovo);
	END_JSON_SERIALIZER
};

struct FOnlineOfferPromotionPriceKovo : public FJsonSerializable
{
	FString CurrencyCode;
	// As the backend sends them; -1 when the answer did not carry the amount.
	int32 UnitPrice = -1;
	int32 OriginalUnitPrice = -1;
	int32 Discount = -1;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("currencyCode", CurrencyCode);
		JSON_SERIALIZE("unitPrice", UnitPrice);
		JSON_SERIALIZE("originalUnitPrice", OriginalUnitPrice);
		JSON_SERIALIZE("discount", Discount);
	END_JSON_SERIALIZER
};

struct FOnlineOfferPromotionDiscountKovo : public FJsonSerializable
{
	FString DiscountType;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("discountType", DiscountType);
	END_JSON_SERIALIZER
};

struct FOnlineOfferPromotionRuleKovo : public FJsonSerializable
{
	// Zero ticks when the answer had none.
	FDateTime StartDate = FDateTime(0);
	FDateTime EndDate = FDateTime(0);
	FOnlineOfferPromotionDiscountKovo DiscountSetting;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("startDate", StartDate);
		JSON_SERIALIZE("endDate", EndDate);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("discountSetting", DiscountSetting);
	END_JSON_SERIALIZER
};

/** One priced line offer of an answer. */
struct FOnlineOfferPromotionKovo : public FJsonSerializable
{
	FString OfferId;
	FOnlineOfferPromotionPriceKovo Price;
	TArray<FOnlineOfferPromotionRuleKovo> AppliedRules;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("offerId", OfferId);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("price", Price);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("appliedRules", AppliedRules, FOnlineOfferPromotionRuleKovo);
	END_JSON_SERIALIZER
};

DECLARE_DELEGATE_FourParams(FOnQueryOfferPromotionsComplete, bool /*bWasSuccessful*/, const TArray<FString>& /*OfferIds*/,
	const FString& /*Namespace*/, const FString& /*Error*/);

class FOnlinePriceEngineServiceKovo
	: public FCommerceServiceKovo
	, public TSharedFromThis<FOnlinePriceEngineServiceKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlinePriceEngineServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePriceEngineServiceKovo() override = default;

	/**
	 * Asks for the prices of the offers as that user. The delegate fires exactly once: before
	 * this returns when the request cannot be handed over, else when the answer arrives.
	 */
	virtual void QueryOfferPromotions(const FUniqueNetId& UserId, const TArray<FString>& OfferIds, const FString& Namespace,
		const FOnQueryOfferPromotionsComplete& Delegate);
	/** The namespace's records of its last answer (the output is emptied first). */
	virtual void GetOfferPromotions(const FString& Namespace, TArray<TSharedPtr<FOnlineOfferPromotionKovo>>& OutPromotions) const;

protected:
	void OnQueryOfferPromotionsComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FString Namespace,
		FOnQueryOfferPromotionsComplete Delegate);

	/** Namespace -> offer id -> the priced line offer of the namespace's last answer. */
	TMap<FString, TMap<FString, TSharedPtr<FOnlineOfferPromotionKovo>>> OfferPromotions;
	FString QueryOfferPromotionsUrl = TEXT("/api/shared/offers/price");
};

typedef TSharedPtr<FOnlinePriceEngineServiceKovo, ESPMode::ThreadSafe> FOnlinePriceEngineServiceKovoPtr;
