// Purchases: the checkout of store offers, as the engine's purchase interface.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlinePurchaseInterface.h"
#include "BaseServiceKovo.h"

class FOnlinePurchaseKovo : public IOnlinePurchase, public FBaseServiceKovo
{
public:
	explicit FOnlinePurchaseKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePurchaseKovo() override = default;

	// IOnlinePurchase
	virtual bool CanPurchase(const FUniqueNetId& UserId) const override;
	virtual void Checkout(const FUniqueNetId& UserId, const FPurchaseCheckoutRequest& CheckoutRequest, const FOnPurchaseCheckoutComplete& Delegate) override;
	virtual void ConfirmReceipt(const FUniqueNetId& UserId, const FString& ReceiptId) override;
	virtual void ListReceipts(const FUniqueNetId& UserId, TArray<FPurchaseReceipt>& OutReceipts) const override;
};

typedef TSharedPtr<FOnlinePurchaseKovo, ESPMode::ThreadSafe> FOnlinePurchaseKovoPtr;
