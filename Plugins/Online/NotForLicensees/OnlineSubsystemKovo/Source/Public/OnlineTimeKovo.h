// The server time service: asks the game service for the backend's clock.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineTimeInterface.h"
#include "BaseServiceKovo.h"

class FOnlineTimeKovo : public IOnlineTime, public FGameServiceKovo
{
public:
	/**
	 * Reads its service configuration and its own keys here: the subsystem never initialises
	 * this service, and the URL would otherwise stay at the built-in defaults.
	 */
	explicit FOnlineTimeKovo(FOnlineSubsystemKovo* InSubsystem);
	/** A query still in flight is cancelled and its completion no longer reaches this service. */
	virtual ~FOnlineTimeKovo() override;

	// IOnlineTime
	/** One query at a time; the URL is formed from the configuration as it stands at each start. */
	virtual bool QueryServerTime() override;
	virtual FString GetLastServerTime() override;

protected:
	void QueryServerTime_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);

	FString TimeStampUrl;
	/** The service's one request, started again for every query; it bypasses the request queues. */
	TSharedRef<IHttpRequest> TimestampRequest;
	/** The body of the last answer that held a time. */
	FString LastServerTime;
};

typedef TSharedPtr<FOnlineTimeKovo, ESPMode::ThreadSafe> FOnlineTimeKovoPtr;
