// A 2D texture asset; only referenced by path here.
#pragma once

#include "UObject/Object.h"

class OBJECTS_API UTexture2D : public UObject
{
	DECLARE_KOVO_CLASS(UTexture2D, UObject)
};
