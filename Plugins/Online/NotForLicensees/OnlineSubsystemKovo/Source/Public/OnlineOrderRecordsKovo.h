// The records of the order service: an order as the backend describes it, its line offers and
// payment items, and what the game asks to order.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonSerializerMacros.h"

/** One line offer of an order. */
struct FOnlineOrderOfferEntryKovo : public FJsonSerializable
{
	FString OfferId;
	FString Namespace;
	int32 Quantity = 1;
	double TotalPrice = 0.0;
	double TaxPrice = 0.0;
	double UnitPrice = 0.0;
	double DiscountedPrice = 0.0;

	explicit FOnlineOrderOfferEntryKovo(const FString& InOfferId = FString(), const FString& InNamespace = FString(), int32 InQuantity = 1)
		: OfferId(InOfferId), Namespace(InNamespace), Quantity(InQuantity)
	{
	}
	virtual ~FOnlineOrderOfferEntryKovo() override = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("offerId", OfferId);
		JSON_SERIALIZE("namespace", Namespace);
		JSON_SERIALIZE("quantity", Quantity);
		JSON_SERIALIZE("totalPrice", TotalPrice);
		JSON_SERIALIZE("taxPrice", TaxPrice);
		JSON_SERIALIZE("unitPrice", UnitPrice);
		JSON_SERIALIZE("discountedPrice", DiscountedPrice);
	END_JSON_SERIALIZER
};

/** One payment item of an order. */
struct FOnlineOrderPayment : public FJsonSerializable
{
	FString BillingAccountId;
	FText BillingAccountName;
	FString BillingAccountAliasType;
	int32 Amount = 0;

	virtual ~FOnlineOrderPayment() override = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("billingAccountId", BillingAccountId);
		JSON_SERIALIZE("billingAccountName", BillingAccountName);
		JSON_SERIALIZE("billingAccountAliasType", BillingAccountAliasType);
		JSON_SERIALIZE("amount", Amount);
	END_JSON_SERIALIZER
};

/** One order as the backend returns it. */
struct FOnlineOrderDetailsKovo : public FJsonSerializable
{
	FString OrderId;
	FString OrderType;
	FString OrderStatus;
	FString Currency;
	int32 TotalPrice = 0;
	int32 TotalTax = 0;
	bool bVatIncluded = false;
	/** Not in the JSON: the value of the create record that produced the order. */
	bool bReturnSplitPaymentItems = false;
	FDateTime CreationDate;
	FDateTime LastModifiedDate;
	TArray<FOnlineOrderOfferEntryKovo> LineOffers;
	TArray<FOnlineOrderPayment> PaymentItems;

	virtual ~FOnlineOrderDetailsKovo() override = default;

	double GetTotalPrice() const { return static_cast<double>(TotalPrice); }
	double GetTotalTax() const { return static_cast<double>(TotalTax); }
	bool IsPreview() const { return OrderStatus.Equals(TEXT("PREVIEW"), ESearchCase::IgnoreCase); }

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("orderId", OrderId);
		JSON_SERIALIZE("orderType", OrderType);
		JSON_SERIALIZE("orderStatus", OrderStatus);
		JSON_SERIALIZE("currency", Currency);
		JSON_SERIALIZE("totalPrice", TotalPrice);
		JSON_SERIALIZE("totalTax", TotalTax);
		JSON_SERIALIZE("vatIncluded", bVatIncluded);
		JSON_SERIALIZE("creationDate", CreationDate);
		JSON_SERIALIZE("lastModifiedDate", LastModifiedDate);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("lineOffers", LineOffers, FOnlineOrderOfferEntryKovo);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("paymentItems", PaymentItems, FOnlineOrderPayment);
	END_JSON_SERIALIZER
};

/** What the game wants to preview or order. */
struct FOnlineOrderCreateKovo
{
	bool bReturnSplitPaymentItems = false;
	TArray<FOnlineOrderOfferEntryKovo> LineOffers;

	/** Adds the offer, or sets the quantity of the entry that has its id (any case). */
	void AddOffer(const FString& OfferId, const FString& Namespace, int32 Quantity);
};

/** Tax information of an order; it carries nothing yet. */
struct FOnlineOrderTaxInfoKovo
{
	FOnlineOrderTaxInfoKovo() = default;
	FOnlineOrderTaxInfoKovo(const FOnlineOrderTaxInfoKovo&) = default;
	FOnlineOrderTaxInfoKovo(FOnlineOrderTaxInfoKovo&&) = default;
	FOnlineOrderTaxInfoKovo& operator=(const FOnlineOrderTaxInfoKovo&) { return *this; }
	FOnlineOrderTaxInfoKovo& operator=(FOnlineOrderTaxInfoKovo&&) { return *this; }
};
