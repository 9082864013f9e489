// The connection-status service: the settings and the request slot of a periodic ping.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

/** No ping request is made yet; the slot, its countdown and its settings are kept for one. */
class FOnlineConnectionStatusKovo : public FBaseServiceKovo
{
public:
	explicit FOnlineConnectionStatusKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineConnectionStatusKovo() override;

	/** Restarts the held ping once its countdown runs out while it is not in flight. */
	void Tick(float DeltaSeconds);
	/** Cancels and drops the held ping. */
	void StopPing();

	TSharedPtr<IHttpRequest> PingRequest;
	bool bEnablePing = true;
	float HttpPingInterval = 60.0f;
	float PingTimer = 0.0f;
};
