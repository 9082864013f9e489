// External account mappings of a user and lookups of users by external id or display name.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FOnlineAccountMappingKovo : public FAccountServiceKovo
{
public:
	explicit FOnlineAccountMappingKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineAccountMappingKovo() override = default;

protected:
	FString QueryExternalAccountsUrl;
	FString QueryExternalAccountsByTypeUrl;
	FString AddExternalAccountUrl;
	FString RemoveExternalAccountUrl;
	FString QueryDisplayNameUrl;
};

typedef TSharedPtr<FOnlineAccountMappingKovo, ESPMode::ThreadSafe> FOnlineAccountMappingKovoPtr;
