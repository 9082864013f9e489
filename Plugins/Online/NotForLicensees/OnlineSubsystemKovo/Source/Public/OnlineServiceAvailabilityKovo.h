// Service availability: the periodic availability check of the game's backend services.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FOnlineServiceAvailabilityKovo : public FBaseServiceKovo
{
public:
	/** Initialises itself at once; the subsystem's InitService initialises it again. */
	explicit FOnlineServiceAvailabilityKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineServiceAvailabilityKovo() override = default;

	/** Game thread, every subsystem tick, with the subsystem's measured delta. */
	virtual void Tick(float DeltaTime);
};

typedef TSharedPtr<FOnlineServiceAvailabilityKovo, ESPMode::ThreadSafe> FOnlineServiceAvailabilityKovoPtr;
