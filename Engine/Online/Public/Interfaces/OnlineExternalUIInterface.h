// The platform's own user interface. No subsystem of this project offers it: the interface has no operations, and the
// subsystems' getters return an empty pointer.
#pragma once

#include "CoreMinimal.h"

class IOnlineExternalUI
{
public:
	virtual ~IOnlineExternalUI() = default;
};

typedef TSharedPtr<IOnlineExternalUI, ESPMode::ThreadSafe> IOnlineExternalUIPtr;
