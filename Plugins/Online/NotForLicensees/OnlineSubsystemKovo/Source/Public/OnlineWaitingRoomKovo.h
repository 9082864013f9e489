// The waiting room: holds a player in the backend's queue until the backend lets them in.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FOnlineWaitingRoomKovo : public FBaseServiceKovo
{
public:
	explicit FOnlineWaitingRoomKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineWaitingRoomKovo() override = default;

	/** Game thread, every subsystem tick; idle while no waiting-room entry is pending. */
	virtual void Tick(float DeltaTime);

protected:
	FString WaitingRoomQueryUrl;
	FString WaitingRoomRetryUrl;
	FString RetryConfigUrl;
	bool bEnabled = false;
};

typedef TSharedPtr<FOnlineWaitingRoomKovo, ESPMode::ThreadSafe> FOnlineWaitingRoomKovoPtr;
