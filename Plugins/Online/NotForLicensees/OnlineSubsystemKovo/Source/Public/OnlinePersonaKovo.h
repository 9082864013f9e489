// The persona service: maps display names to backend users.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FOnlinePersonaKovo : public FBaseServiceKovo
{
public:
	explicit FOnlinePersonaKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePersonaKovo() override = default;

protected:
	FString QueryUserIdMappingUrl;
};

typedef TSharedPtr<FOnlinePersonaKovo, ESPMode::ThreadSafe> FOnlinePersonaKovoPtr;
