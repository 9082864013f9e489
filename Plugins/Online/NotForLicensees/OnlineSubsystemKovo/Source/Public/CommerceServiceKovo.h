// Base of the commerce service clients: tags every request with the configured store.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FCommerceServiceKovo : public FBaseServiceKovo
{
public:
	/** Reads the store name once: "DravikStore" of the service's section, overridden by "DRAVIKSTORE=". */
	FCommerceServiceKovo(FOnlineSubsystemKovo* InKovoSubsystem, const FString& InIniSectionName);
	FCommerceServiceKovo(const FCommerceServiceKovo&) = default;
	FCommerceServiceKovo& operator=(const FCommerceServiceKovo&) = default;
	virtual ~FCommerceServiceKovo();

	virtual void UpdateServiceConfigFromDefaultIni() override;
	virtual FString GetBaseUrl() const override;
	/** Adds "X-Dravik-Env" with the store name when there is one. */
	virtual TSharedRef<FOnlineHttpRequest> CreateOnlineHttpRequest() const override;

	const FString& GetDravikStore() const { return DravikStore; }

protected:
	FCommerceServiceKovo() = default;

	FString DravikStore;
};
