// Gameplay events. No subsystem of this project offers it: the interface has no operations, and the
// subsystems' getters return an empty pointer.
#pragma once

#include "CoreMinimal.h"

class IOnlineEvents
{
public:
	virtual ~IOnlineEvents() = default;
};

typedef TSharedPtr<IOnlineEvents, ESPMode::ThreadSafe> IOnlineEventsPtr;
