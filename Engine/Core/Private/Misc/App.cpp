/*
 * Holds process-wide settings such as the build version, names, build flavour and exit flag, and
 * wraps environment variables and SHA-256. Most of the state sits in one object made on first use
 * and never destroyed; its texts change under a mutex, its numbers and switches are atomics. The
 * text getters return a pointer that is used after the lock is released, which works because
 * FStableText keeps the old values.
 */
#include "Misc/App.h"

#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "Misc/SecureHash.h"

#include <cstdlib>
#include <deque>
#include <mutex>

TCHAR GInternalGameName[64] = u"Vostrel";
std::atomic<bool> GIsRequestingExit{false};

namespace
{
	// A text whose earlier values stay alive, so a pointer handed out never dangles when a
	// test sets a new value.
	class FStableText
	{
	public:
		explicit FStableText(const TCHAR* Initial) { Values.emplace_back(Initial); }
		const TCHAR* Get() const { return *Values.back(); }
		void Set(const FString& Value)
		{
			if (!Values.back().Equals(Value, ESearchCase::CaseSensitive))
			{
				// A deque does not move its elements when one is added at the end, as a vector
				// might, so earlier pointers hold. Setting the latest value again stores nothing,
				// but each real change takes memory for good.
				Values.push_back(Value);
			}
		}

	private:
		std::deque<FString> Values;
	};

	struct FAppState
	{
		std::mutex Mutex;
		FStableText BuildVersion{TEXT("++Kovo+Main-CL-0")};
		FStableText ProjectName{TEXT("Vostrel")};
		FStableText IniPlatformName{TEXT("Windows")};
		std::atomic<int32> BuildUniqueId{0};
		// -1: the compile-time flavour; 0 or 1: a test's override.
		std::atomic<int32> ShippingOverride{-1};
		std::atomic<bool> bSHA256Available{true};
	};

	FAppState& AppState()
	{
		static FAppState* Instance = new FAppState();
		return *Instance;
	}
}

const TCHAR* FApp::GetBuildVersion()
{
	FAppState& S = AppState();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	return S.BuildVersion.Get();
}

void FApp::SetBuildVersion(const FString& Version)
{
	FAppState& S = AppState();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.BuildVersion.Set(Version);
}

int32 FApp::GetBuildUniqueId()
{
	return AppState().BuildUniqueId.load();
}

void FApp::SetBuildUniqueId(int32 Id)
{
	AppState().BuildUniqueId.store(Id);
}

const TCHAR* FApp::GetProjectName()
{
	FAppState& S = AppState();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	return S.ProjectName.Get();
}

void FApp::SetProjectName(const FString& Name)
{
	FAppState& S = AppState();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.ProjectName.Set(Name);
}

void FApp::SetInternalGameName(const TCHAR* Name)
{
	constexpr int32 Capacity = static_cast<int32>(sizeof(GInternalGameName) / sizeof(GInternalGameName[0]));
	int32 Index = 0;
	// Leaves room for the terminator: of the 64 units at most 63 are copied, and a longer name is
	// cut. Null gives an empty name.
	for (; Name && Name[Index] && Index < Capacity - 1; ++Index)
	{
		GInternalGameName[Index] = Name[Index];
	}
	GInternalGameName[Index] = 0;
}

bool FBuildFlavour::IsShipping()
{
	const int32 Override = AppState().ShippingOverride.load();
	// An override of 0 or 1 wins over KOVO_BUILD_SHIPPING until ResetForTest puts back -1.
	return Override < 0 ? KOVO_BUILD_SHIPPING != 0 : Override != 0;
}

void FBuildFlavour::SetShippingForTest(bool bShipping)
{
	AppState().ShippingOverride.store(bShipping ? 1 : 0);
}

void FBuildFlavour::ResetForTest()
{
	AppState().ShippingOverride.store(-1);
}

bool IsRunningDedicatedServer()
{
	return FParse::Param(FCommandLine::Get(), TEXT("server"));
}

// ---------------------------------------------------------------------------------------------
// Platform

FString FGenericPlatformMisc::GetEnvironmentVariable(const TCHAR* VariableName)
{
	if (VariableName == nullptr)
	{
		return FString();
	}
	const char* Value = std::getenv(FString(VariableName).ToUtf8().c_str());
	// An unset variable and one set to nothing look the same to the caller.
	return Value ? FString(Value) : FString();
}

void FGenericPlatformMisc::SetEnvironmentVar(const TCHAR* VariableName, const TCHAR* Value)
{
	if (VariableName == nullptr)
	{
		return;
	}
	const std::string Name = FString(VariableName).ToUtf8();
	// Empty is treated like null: both remove the variable instead of setting it to an empty
	// value.
	if (Value == nullptr || *Value == 0)
	{
		::unsetenv(Name.c_str());
	}
	else
	{
		::setenv(Name.c_str(), FString(Value).ToUtf8().c_str(), 1);
	}
}

bool FGenericPlatformMisc::GetSHA256Signature(const void* Data, uint32 ByteSize, FSHA256Signature& OutSignature)
{
	// When switched off, OutSignature is left untouched, so callers must check the result before
	// reading it.
	if (!AppState().bSHA256Available.load())
	{
		return false;
	}
	FSHA256::HashBuffer(Data, ByteSize, OutSignature.Signature);
	return true;
}

void FGenericPlatformMisc::SetSHA256SignatureAvailableForTest(bool bAvailable)
{
	AppState().bSHA256Available.store(bAvailable);
}

void FGenericPlatformMisc::RequestExit(bool)
{
	// Only raises the flag and returns; ending the process is up to the code that reads it.
	GIsRequestingExit.store(true);
}

const TCHAR* FPlatformProperties::IniPlatformName()
{
	FAppState& S = AppState();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	return S.IniPlatformName.Get();
}

void FPlatformProperties::SetIniPlatformNameForTest(const TCHAR* Name)
{
	FAppState& S = AppState();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	// Null is stored as an empty name.
	S.IniPlatformName.Set(Name ? FString(Name) : FString());
}
