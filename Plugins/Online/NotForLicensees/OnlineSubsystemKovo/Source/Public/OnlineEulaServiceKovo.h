// The end-user agreement service: fetches agreements and records the user's answer.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FOnlineEulaServiceKovo : public FBaseServiceKovo
{
public:
	explicit FOnlineEulaServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineEulaServiceKovo() override = default;

protected:
	FString QueryAgreementUrl;
	FString QueryAgreementOnlyUrl;
	FString AcceptAgreementUrl;
	FString DeclineAgreementUrl;
};

typedef TSharedPtr<FOnlineEulaServiceKovo, ESPMode::ThreadSafe> FOnlineEulaServiceKovoPtr;
