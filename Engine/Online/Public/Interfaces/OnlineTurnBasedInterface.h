// Turn-based matches. No subsystem of this project offers it: the interface has no operations, and the
// subsystems' getters return an empty pointer.
#pragma once

#include "CoreMinimal.h"

class IOnlineTurnBased
{
public:
	virtual ~IOnlineTurnBased() = default;
};

typedef TSharedPtr<IOnlineTurnBased, ESPMode::ThreadSafe> IOnlineTurnBasedPtr;
