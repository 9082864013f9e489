// Platform helpers: environment, platform names and the platform's SHA-256 signatures.
#pragma once

#include "CoreTypes.h"
#include "Strings/String.h"

struct FSHA256Signature;

struct CORE_API FGenericPlatformMisc
{
	// Empty when the variable is not set.
	static FString GetEnvironmentVariable(const TCHAR* VariableName);
	// An empty or null value removes the variable.
	static void SetEnvironmentVar(const TCHAR* VariableName, const TCHAR* Value);

	// The SHA-256 signature of the bytes; false when the platform gives none.
	static bool GetSHA256Signature(const void* Data, uint32 ByteSize, FSHA256Signature& OutSignature);
	// Test hook: whether the platform gives SHA-256 signatures (it does by default).
	static void SetSHA256SignatureAvailableForTest(bool bAvailable);

	// Sets GIsRequestingExit; the host's loop ends when it sees it.
	static void RequestExit(bool bForce);
};

struct FPlatformMisc : public FGenericPlatformMisc
{
};

struct CORE_API FPlatformProperties
{
	// The platform whose ini files and services the products use: "Windows" unless a test
	// sets another.
	static const TCHAR* IniPlatformName();
	static const TCHAR* PlatformName() { return IniPlatformName(); }
	static void SetIniPlatformNameForTest(const TCHAR* Name);
};
