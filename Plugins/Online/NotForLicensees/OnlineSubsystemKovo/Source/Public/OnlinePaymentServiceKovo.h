// The payment service: billing accounts and the wallet.
#pragma once

#include "CoreMinimal.h"
#include "CommerceServiceKovo.h"

class FOnlinePaymentServiceKovo : public FCommerceServiceKovo
{
public:
	explicit FOnlinePaymentServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePaymentServiceKovo() override = default;

protected:
	FString QueryBillingAccountsUrl;
	FString QueryDefaultBillingAccountUrl;
	FString QueryWalletUrl;
};

typedef TSharedPtr<FOnlinePaymentServiceKovo, ESPMode::ThreadSafe> FOnlinePaymentServiceKovoPtr;
