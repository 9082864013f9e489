// Purchases: checkout of store offers and the receipts of finished checkouts.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineStoreInterfaceV2.h"
#include "OnlineError.h"
#include "OnlineSubsystemTypes.h"

// One byte; the numbers are stable.
enum class EPurchaseTransactionState : uint8
{
	NotStarted = 0,
	Processing = 1,
	Purchased = 2,
	Failed = 3,
	Canceled = 4,
	Restored = 5,
	Deferred = 6,
	Invalid = 7,
};

struct FPurchaseCheckoutRequest
{
	struct FPurchaseOfferEntry
	{
		FString OfferNamespace;
		FUniqueOfferId OfferId;
		int32 Quantity = 1;

		FPurchaseOfferEntry() = default;
		FPurchaseOfferEntry(const FString& InOfferNamespace, const FUniqueOfferId& InOfferId, int32 InQuantity)
			: OfferNamespace(InOfferNamespace), OfferId(InOfferId), Quantity(InQuantity)
		{
		}
	};

	void AddPurchaseOffer(const FString& InNamespace, const FUniqueOfferId& InOfferId, int32 InQuantity)
	{
		PurchaseOffers.Add(FPurchaseOfferEntry(InNamespace, InOfferId, InQuantity));
	}

	TArray<FPurchaseOfferEntry> PurchaseOffers;
};

class FPurchaseReceipt
{
public:
	struct FLineItemInfo
	{
		FString ItemName;
		FString UniqueId;
		FString ValidationInfo;
	};

	struct FReceiptOfferEntry
	{
		FString Namespace;
		FUniqueOfferId OfferId;
		int32 Quantity = 0;
		TArray<FLineItemInfo> LineItems;

		FReceiptOfferEntry() = default;
		FReceiptOfferEntry(const FString& InNamespace, const FUniqueOfferId& InOfferId, int32 InQuantity)
			: Namespace(InNamespace), OfferId(InOfferId), Quantity(InQuantity)
		{
		}
	};

	void AddReceiptOffer(const FString& InNamespace, const FUniqueOfferId& InOfferId, int32 InQuantity)
	{
		ReceiptOffers.Add(FReceiptOfferEntry(InNamespace, InOfferId, InQuantity));
	}

	FString TransactionId;
	EPurchaseTransactionState TransactionState = EPurchaseTransactionState::NotStarted;
	TArray<FReceiptOfferEntry> ReceiptOffers;

	virtual ~FPurchaseReceipt() = default;
};

DECLARE_DELEGATE_TwoParams(FOnPurchaseCheckoutComplete, const FOnlineError& /*Result*/,
	const TSharedRef<FPurchaseReceipt>& /*Receipt*/);

class IOnlinePurchase
{
public:
	virtual ~IOnlinePurchase() = default;

	virtual bool CanPurchase(const FUniqueNetId& UserId) const = 0;
	virtual void Checkout(const FUniqueNetId& UserId, const FPurchaseCheckoutRequest& CheckoutRequest,
		const FOnPurchaseCheckoutComplete& Delegate) = 0;
	virtual void ConfirmReceipt(const FUniqueNetId& UserId, const FString& ReceiptId) = 0;
	virtual void ListReceipts(const FUniqueNetId& UserId, TArray<FPurchaseReceipt>& OutReceipts) const = 0;
};

typedef TSharedPtr<IOnlinePurchase, ESPMode::ThreadSafe> IOnlinePurchasePtr;
