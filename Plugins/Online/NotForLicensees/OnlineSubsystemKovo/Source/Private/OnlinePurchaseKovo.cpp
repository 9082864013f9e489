#include "OnlinePurchaseKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

FOnlinePurchaseKovo::FOnlinePurchaseKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePurchaseKovo"))
{
}

bool FOnlinePurchaseKovo::CanPurchase(const FUniqueNetId& /*UserId*/) const
{
	// Checkout is not available, so nothing can be bought.
	return false;
}

void FOnlinePurchaseKovo::Checkout(const FUniqueNetId& /*UserId*/, const FPurchaseCheckoutRequest& /*CheckoutRequest*/, const FOnPurchaseCheckoutComplete& Delegate)
{
	const FString Error = OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlinePurchaseKovo::Checkout"));
	// Reported on the next tick, never inside the call.
	if (KovoSubsystem && Delegate.IsBound())
	{
		KovoSubsystem->ExecuteNextTick([Delegate, Error]()
			{
				FOnlineError Result(false);
				Result.SetFromErrorMessage(FText::FromString(Error));
				const TSharedRef<FPurchaseReceipt> Receipt = MakeShared<FPurchaseReceipt>();
				Receipt->TransactionState = EPurchaseTransactionState::Failed;
				Delegate.ExecuteIfBound(Result, Receipt);
			});
	}
}

void FOnlinePurchaseKovo::ConfirmReceipt(const FUniqueNetId& /*UserId*/, const FString& /*ReceiptId*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlinePurchaseKovo::ConfirmReceipt"));
}

void FOnlinePurchaseKovo::ListReceipts(const FUniqueNetId& /*UserId*/, TArray<FPurchaseReceipt>& OutReceipts) const
{
	OutReceipts.Empty();
}
