// Purchases: the checkout of store offers, as the engine's purchase interface. A checkout is
// carried out by the game's purchase-flow UI, which reports back with a receipt.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlinePurchaseInterface.h"
#include "BaseServiceKovo.h"
#include "OnlineDelegateMacros.h"

/** One user's checkout from its start to the end of its flow. */
struct FOnlinePurchasePendingTransactionKovo
{
	FPurchaseCheckoutRequest CheckoutRequest;
	FUniqueNetIdString UserId;
	FOnPurchaseCheckoutComplete CheckoutCompleteDelegate;
	FString TransactionId;
	EPurchaseTransactionState TransactionState = EPurchaseTransactionState::NotStarted;
	TArray<FPurchaseReceipt::FReceiptOfferEntry> ReceiptOffers;

	FOnlinePurchasePendingTransactionKovo(const FPurchaseCheckoutRequest& InCheckoutRequest, const FUniqueNetId& InUserId,
		EPurchaseTransactionState InState, const FOnPurchaseCheckoutComplete& InDelegate)
		: CheckoutRequest(InCheckoutRequest)
		, UserId(InUserId.ToString())
		, CheckoutCompleteDelegate(InDelegate)
		, TransactionState(InState)
	{
	}
	FOnlinePurchasePendingTransactionKovo(const FOnlinePurchasePendingTransactionKovo&) = default;
	FOnlinePurchasePendingTransactionKovo(FOnlinePurchasePendingTransactionKovo&&) = default;
	FOnlinePurchasePendingTransactionKovo& operator=(const FOnlinePurchasePendingTransactionKovo&) = default;
	FOnlinePurchasePendingTransactionKovo& operator=(FOnlinePurchasePendingTransactionKovo&&) = default;

	/** The receipt of the transaction as it stands: the flow's offers once purchased or restored, else those requested. */
	TSharedRef<FPurchaseReceipt> GenerateReceipt() const;
};

DECLARE_MULTICAST_DELEGATE_FourParams(FOnPurchaseFlowUI, const FUniqueNetId& /*UserId*/,
	const TSharedRef<FOnlinePurchasePendingTransactionKovo>& /*Transaction*/, const FOnPurchaseCheckoutComplete& /*FlowComplete*/,
	bool& /*bHandled*/);
typedef FOnPurchaseFlowUI::FDelegate FOnPurchaseFlowUIDelegate;

class FOnlinePurchaseKovo
	: public IOnlinePurchase
	, public FBaseServiceKovo
	, public TSharedFromThis<FOnlinePurchaseKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlinePurchaseKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePurchaseKovo() override = default;

	// IOnlinePurchase
	virtual bool CanPurchase(const FUniqueNetId& UserId) const override;
	virtual void Checkout(const FUniqueNetId& UserId, const FPurchaseCheckoutRequest& CheckoutRequest, const FOnPurchaseCheckoutComplete& Delegate) override;
	virtual void ConfirmReceipt(const FUniqueNetId& UserId, const FString& ReceiptId) override;
	virtual void ListReceipts(const FUniqueNetId& UserId, TArray<FPurchaseReceipt>& OutReceipts) const override;

	/** Raised for every accepted checkout; the handler that takes it sets bHandled and later calls FlowComplete once. */
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnPurchaseFlowUI, const FUniqueNetId&, const TSharedRef<FOnlinePurchasePendingTransactionKovo>&,
		const FOnPurchaseCheckoutComplete&, bool&);

protected:
	/** Transaction is the checkout the flow was given: a completion of an earlier one finishes nothing. */
	void OnPurchaseFlowComplete(const FOnlineError& Result, const TSharedRef<FPurchaseReceipt>& Receipt, TSharedRef<const FUniqueNetId> UserId,
		TWeakPtr<FOnlinePurchasePendingTransactionKovo> Transaction);
	void RefuseCheckout(const TSharedRef<FOnlinePurchasePendingTransactionKovo>& Transaction, const FText& Error);

	TMap<FString, TSharedRef<FOnlinePurchasePendingTransactionKovo>> PendingTransactions;
	TMap<FString, TArray<TSharedRef<FPurchaseReceipt>>> Receipts;
};

typedef TSharedPtr<FOnlinePurchaseKovo, ESPMode::ThreadSafe> FOnlinePurchaseKovoPtr;
