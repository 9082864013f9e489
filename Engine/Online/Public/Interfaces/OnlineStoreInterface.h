// The first-generation store interface. No subsystem of this project offers it: the interface has no operations, and the
// subsystems' getters return an empty pointer.
#pragma once

#include "CoreMinimal.h"

class IOnlineStore
{
public:
	virtual ~IOnlineStore() = default;
};

typedef TSharedPtr<IOnlineStore, ESPMode::ThreadSafe> IOnlineStorePtr;
