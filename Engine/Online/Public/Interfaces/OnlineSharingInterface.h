// Sharing to social networks. No subsystem of this project offers it: the interface has no operations, and the
// subsystems' getters return an empty pointer.
#pragma once

#include "CoreMinimal.h"

class IOnlineSharing
{
public:
	virtual ~IOnlineSharing() = default;
};

typedef TSharedPtr<IOnlineSharing, ESPMode::ThreadSafe> IOnlineSharingPtr;
