// The server time service: asks the game service for the backend's clock.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineTimeInterface.h"
#include "BaseServiceKovo.h"

class FOnlineTimeKovo : public IOnlineTime, public FGameServiceKovo
{
public:
	/** Reads its own configuration; the subsystem never initialises this service. */
	explicit FOnlineTimeKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineTimeKovo() override = default;

	// IOnlineTime
	virtual bool QueryServerTime() override;
	virtual FString GetLastServerTime() override;

protected:
	FString TimeStampUrl;
	/** The service's one request, started again for every query; it bypasses the request queues. */
	TSharedRef<IHttpRequest> TimestampRequest;
};

typedef TSharedPtr<FOnlineTimeKovo, ESPMode::ThreadSafe> FOnlineTimeKovoPtr;
