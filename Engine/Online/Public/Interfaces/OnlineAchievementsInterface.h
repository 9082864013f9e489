// Achievements. No subsystem of this project offers it: the interface has no operations, and the
// subsystems' getters return an empty pointer.
#pragma once

#include "CoreMinimal.h"

class IOnlineAchievements
{
public:
	virtual ~IOnlineAchievements() = default;
};

typedef TSharedPtr<IOnlineAchievements, ESPMode::ThreadSafe> IOnlineAchievementsPtr;
