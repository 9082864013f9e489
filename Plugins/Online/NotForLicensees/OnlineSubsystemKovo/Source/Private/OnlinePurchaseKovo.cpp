/*
 * Runs purchases through an outside UI flow, with one checkout per user in progress at a time.
 * Checkout stores a pending transaction under the user's id text and hands the flow a completion
 * delegate; OnPurchaseFlowComplete matches the result to that transaction, files a receipt and
 * calls the buyer's delegate. Refused checkouts go through RefuseCheckout instead and leave
 * nothing in the receipt table. ListReceipts joins the filed receipts with the pending one.
 */
#include "OnlinePurchaseKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

#define LOCTEXT_NAMESPACE "KovoPurchase"

TSharedRef<FPurchaseReceipt> FOnlinePurchasePendingTransactionKovo::GenerateReceipt() const
{
	TSharedRef<FPurchaseReceipt> Receipt = MakeShared<FPurchaseReceipt>();
	Receipt->TransactionId = TransactionId;
	Receipt->TransactionState = TransactionState;
	// A purchased or restored transaction lists the offers the flow delivered. In the other states
	// nothing was delivered, so the receipt names the offers that were asked for.
	if (TransactionState == EPurchaseTransactionState::Purchased || TransactionState == EPurchaseTransactionState::Restored)
	{
		Receipt->ReceiptOffers = ReceiptOffers;
	}
	else
	{
		for (const FPurchaseCheckoutRequest::FPurchaseOfferEntry& Offer : CheckoutRequest.PurchaseOffers)
		{
			Receipt->AddReceiptOffer(Offer.OfferNamespace, Offer.OfferId, Offer.Quantity);
		}
	}
	return Receipt;
}

FOnlinePurchaseKovo::FOnlinePurchaseKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePurchaseKovo"))
{
}

bool FOnlinePurchaseKovo::CanPurchase(const FUniqueNetId& /*UserId*/) const
{
	return true;
}

void FOnlinePurchaseKovo::RefuseCheckout(const TSharedRef<FOnlinePurchasePendingTransactionKovo>& Transaction, const FText& Error)
{
	// Set before the receipt is made, since GenerateReceipt copies the state and picks the offers
	// by it.
	Transaction->TransactionState = EPurchaseTransactionState::Failed;
	const TSharedRef<FPurchaseReceipt> Receipt = Transaction->GenerateReceipt();
	const FOnPurchaseCheckoutComplete Delegate = Transaction->CheckoutCompleteDelegate;
	// Reported on the next tick, never inside the call.
	if (KovoSubsystem)
	{
		KovoSubsystem->ExecuteNextTick([Delegate, Error, Receipt]() {
			FOnlineError Result(false);
			Result.SetFromErrorMessage(Error);
			Delegate.ExecuteIfBound(Result, Receipt);
		});
	}
}

void FOnlinePurchaseKovo::Checkout(const FUniqueNetId& UserId, const FPurchaseCheckoutRequest& CheckoutRequest, const FOnPurchaseCheckoutComplete& Delegate)
{
	const TSharedRef<FOnlinePurchasePendingTransactionKovo> Transaction =
		MakeShared<FOnlinePurchasePendingTransactionKovo>(CheckoutRequest, UserId, EPurchaseTransactionState::NotStarted, Delegate);
	if (!CanPurchase(UserId))
	{
		RefuseCheckout(Transaction, LOCTEXT("ErrorPurchaseNotAllowed", "Failed to checkout, user not allowed to purchase."));
		return;
	}
	const FString Key = UserId.ToString();
	if (PendingTransactions.Contains(Key))
	{
		RefuseCheckout(Transaction, LOCTEXT("ErrorTransactionInProgress", "Failed to checkout, user has in progress transaction."));
		return;
	}

	// Stored before the UI delegates run: a handler may finish the flow inside the trigger, and
	// OnPurchaseFlowComplete drops results for a user without an entry.
	PendingTransactions.Add(Key, Transaction);
	Transaction->TransactionState = EPurchaseTransactionState::Processing;

	// The flow may end long after this call, so the delegate carries its own copy of the id, not
	// the caller's reference. The transaction goes along as a weak pointer, which the completion
	// compares with the stored one.
	const TSharedRef<const FUniqueNetId> FlowUser = MakeShared<FUniqueNetIdString>(Key);
	const FOnPurchaseCheckoutComplete FlowComplete =
		FOnPurchaseCheckoutComplete::CreateThreadSafeSP(AsShared(), &FOnlinePurchaseKovo::OnPurchaseFlowComplete, FlowUser,
			TWeakPtr<FOnlinePurchasePendingTransactionKovo>(Transaction));
	bool bHandled = false;
	TriggerOnPurchaseFlowUIDelegates(UserId, Transaction, FlowComplete, bHandled);
	if (bHandled)
	{
		return;
	}
	// A handler may have finished the flow at once without claiming it: that result stands alone.
	const TSharedRef<FOnlinePurchasePendingTransactionKovo>* Stored = PendingTransactions.Find(Key);
	// Compared by identity as well as by key, because a handler may have finished this checkout
	// and begun another for the same user.
	if (Stored && *Stored == Transaction)
	{
		PendingTransactions.Remove(Key);
		RefuseCheckout(Transaction, LOCTEXT("ErrorNoUIHandler", "Failed to show purchase flow UI."));
	}
}

void FOnlinePurchaseKovo::OnPurchaseFlowComplete(const FOnlineError& Result, const TSharedRef<FPurchaseReceipt>& Receipt,
	TSharedRef<const FUniqueNetId> UserId, TWeakPtr<FOnlinePurchasePendingTransactionKovo> FlowTransaction)
{
	const FString Key = UserId->ToString();
	const TSharedRef<FOnlinePurchasePendingTransactionKovo>* Found = PendingTransactions.Find(Key);
	if (!Found)
	{
		return;
	}
	// The user's pending checkout may be a later one than the flow's: it is not this flow's to finish.
	if (FlowTransaction.Pin() != TSharedPtr<FOnlinePurchasePendingTransactionKovo>(*Found))
	{
		KOVO_LOG(Warning, TEXT("Ignoring a purchase flow completion for a checkout of user %s that is no longer pending."), *Key);
		return;
	}
	// Copies the reference out of the map: Found points into it and is invalid after the Remove
	// below, while the transaction's delegate is still needed.
	const TSharedRef<FOnlinePurchasePendingTransactionKovo> Transaction = *Found;
	Transaction->TransactionState = Receipt->TransactionState;
	Transaction->TransactionId = Receipt->TransactionId;
	Transaction->ReceiptOffers = Receipt->ReceiptOffers;

	const TSharedRef<FPurchaseReceipt> Finished = Transaction->GenerateReceipt();
	Receipts.FindOrAdd(Key).Add(Finished);
	PendingTransactions.Remove(Key);
	// Called last, when the receipt is filed and the pending entry is gone, so the listener can
	// start the next checkout from inside it.
	Transaction->CheckoutCompleteDelegate.ExecuteIfBound(Result, Finished);
}

void FOnlinePurchaseKovo::ConfirmReceipt(const FUniqueNetId& /*UserId*/, const FString& /*ReceiptId*/)
{
}

void FOnlinePurchaseKovo::ListReceipts(const FUniqueNetId& UserId, TArray<FPurchaseReceipt>& OutReceipts) const
{
	OutReceipts.Empty();
	const FString Key = UserId.ToString();
	if (const TArray<TSharedRef<FPurchaseReceipt>>* UserReceipts = Receipts.Find(Key))
	{
		for (const TSharedRef<FPurchaseReceipt>& Receipt : *UserReceipts)
		{
			OutReceipts.Add(*Receipt);
		}
	}
	// A checkout in progress comes last, as a receipt made for this call and not filed.
	if (const TSharedRef<FOnlinePurchasePendingTransactionKovo>* Pending = PendingTransactions.Find(Key))
	{
		OutReceipts.Add(*(*Pending)->GenerateReceipt());
	}
}

#undef LOCTEXT_NAMESPACE
