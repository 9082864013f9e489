/*
 * Answers which build type analytics report for: an override shared by the whole process, if one
 * is set, otherwise the type that KOVO_BUILD_SHIPPING fixes at compile time.
 */
#include "AnalyticsBuildType.h"

#include <atomic>

IMPLEMENT_ENGINE_MODULE(FDefaultModuleImpl, Analytics);

namespace
{
// Outside the enumerators, which run from 0 (Development) to 3 (Release), so no build type reads
// as unset.
constexpr int32 NoOverride = -1;
std::atomic<int32> BuildTypeOverride{NoOverride};
}

EAnalyticsBuildType::Type GetAnalyticsBuildType()
{
	// Loaded once, so a reset on another thread cannot slip in between the test and the cast.
	const int32 Override = BuildTypeOverride.load();
	if (Override != NoOverride)
	{
		return static_cast<EAnalyticsBuildType::Type>(Override);
	}
	return KOVO_BUILD_SHIPPING ? EAnalyticsBuildType::Release : EAnalyticsBuildType::Development;
}

void SetAnalyticsBuildType(EAnalyticsBuildType::Type BuildType)
{
	BuildTypeOverride = static_cast<int32>(BuildType);
}

void ResetAnalyticsBuildType()
{
	BuildTypeOverride = NoOverride;
}

const TCHAR* AnalyticsBuildTypeToString(EAnalyticsBuildType::Type BuildType)
{
	switch (BuildType)
	{
	case EAnalyticsBuildType::Development: return TEXT("Development");
	case EAnalyticsBuildType::Debug: return TEXT("Debug");
	case EAnalyticsBuildType::Test: return TEXT("Test");
	case EAnalyticsBuildType::Release: return TEXT("Release");
	}
	return TEXT("Unknown");
}
