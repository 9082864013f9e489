// Application-wide facts: build version and id, project name, build flavour, exit request.
#pragma once

#include "CoreTypes.h"
#include "HAL/PlatformMisc.h"
#include "Strings/String.h"

#include <atomic>

#ifndef KOVO_BUILD_SHIPPING
#define KOVO_BUILD_SHIPPING 0
#endif

class CORE_API FApp
{
public:
	// "++Kovo+Main-CL-0" unless set.
	static const TCHAR* GetBuildVersion();
	static void SetBuildVersion(const FString& Version);

	// The build's unique id, compared between builds that want to play together; 0 unless set.
	static int32 GetBuildUniqueId();
	static void SetBuildUniqueId(int32 Id);

	// "Vostrel" unless set.
	static const TCHAR* GetProjectName();
	static void SetProjectName(const FString& Name);

	// Copies Name into GInternalGameName, cut to fit.
	static void SetInternalGameName(const TCHAR* Name);
};

// Whether this is a shipping build: KOVO_BUILD_SHIPPING unless a test overrides it.
struct CORE_API FBuildFlavour
{
	static bool IsShipping();
	static bool IsTestBuild() { return !IsShipping(); }
	static void SetShippingForTest(bool bShipping);
	// Back to the compile-time flavour.
	static void ResetForTest();
};

// Whether this process runs as a dedicated server: the switch "-server" on the command line, as
// the engine's launcher passes it. Read at every call, so it is known before any module starts.
CORE_API bool IsRunningDedicatedServer();

// The game's internal name, "Vostrel" unless set.
extern CORE_API TCHAR GInternalGameName[64];
// Set when the application should end; hosts end their loop when they see it.
extern CORE_API std::atomic<bool> GIsRequestingExit;
