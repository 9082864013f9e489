// The order service: creating, checking out and fulfilling orders.
#pragma once

#include "CoreMinimal.h"
#include "CommerceServiceKovo.h"

class FOnlineOrderServiceKovo : public FCommerceServiceKovo
{
public:
	explicit FOnlineOrderServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineOrderServiceKovo() override = default;

protected:
	FString CreateOrderUrl;
	FString PreviewOrderUrl;
	FString CheckoutOrderUrl;
	FString CheckoutOrderFreeUrl;
	FString FulfillOrderUrl;
	FString QueryOrdersUrl;
	FString QueryOrdersByIdUrl;
};

typedef TSharedPtr<FOnlineOrderServiceKovo, ESPMode::ThreadSafe> FOnlineOrderServiceKovoPtr;
