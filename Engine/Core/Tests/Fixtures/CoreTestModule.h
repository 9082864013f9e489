// The interface of the plug-in that the module tests load from libCoreTestModule.so.
#pragma once

#include "Modules/ModuleManager.h"

class ICoreTestModule : public IModuleInterface
{
public:
	virtual bool IsStarted() const = 0;
	// Address of a function-local static inside the plug-in, to tell the plug-in's copy of
	// code apart from any other.
	virtual const void* GetLibraryMarker() const = 0;
};
