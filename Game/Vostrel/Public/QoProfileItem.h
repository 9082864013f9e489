// The game's profile item class: its assets are the template objects of profile items, found
// by asset name.
#pragma once

#include "UObject/Reflection.h"

#define VOSTREL_API

class VOSTREL_API UQoProfileItem : public UObject
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoProfileItem, UObject, "Vostrel")

public:
	FText DisplayName;
};
