// Service status: the periodic check whether the backend's services are up, and downtime warnings.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FOnlineAccessKovo : public FBaseServiceKovo
{
public:
	/** Initialises itself at once; the subsystem's InitService initialises it again. */
	explicit FOnlineAccessKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineAccessKovo() override = default;

	/** Game thread, every subsystem tick, with the subsystem's measured delta. */
	virtual void Tick(float DeltaTime);
};

typedef TSharedPtr<FOnlineAccessKovo, ESPMode::ThreadSafe> FOnlineAccessKovoPtr;
