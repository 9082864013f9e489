// Shared cloud files. No subsystem of this project offers it: the interface has no operations, and the
// subsystems' getters return an empty pointer.
#pragma once

#include "CoreMinimal.h"

class IOnlineSharedCloud
{
public:
	virtual ~IOnlineSharedCloud() = default;
};

typedef TSharedPtr<IOnlineSharedCloud, ESPMode::ThreadSafe> IOnlineSharedCloudPtr;
