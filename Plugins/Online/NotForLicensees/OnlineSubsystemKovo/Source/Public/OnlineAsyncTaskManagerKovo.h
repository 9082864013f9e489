// The subsystem's asynchronous task manager: the engine's serial task queue on its own thread.
#pragma once

#include "CoreMinimal.h"
#include "OnlineAsyncTaskManager.h"

class FOnlineSubsystemKovo;

class FOnlineAsyncTaskManagerKovo : public FOnlineAsyncTaskManager
{
public:
	explicit FOnlineAsyncTaskManagerKovo(FOnlineSubsystemKovo* InOnlineSubsystem);
	virtual ~FOnlineAsyncTaskManagerKovo() override = default;

	/** Task thread. All work of the thread is the engine manager's; this only guards where it runs. */
	virtual void OnlineTick() override;

protected:
	/** Not owned. */
	FOnlineSubsystemKovo* KovoSubsystem;
};
