// The STOMP connection manager: one STOMP client per user (one for a dedicated server).
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FOnlineStompConnectionManagerKovo : public FBaseServiceKovo
{
public:
	explicit FOnlineStompConnectionManagerKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineStompConnectionManagerKovo() override = default;
};

typedef TSharedPtr<FOnlineStompConnectionManagerKovo, ESPMode::ThreadSafe> FOnlineStompConnectionManagerKovoPtr;
