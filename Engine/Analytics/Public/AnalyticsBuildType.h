// Which kind of build the analytics report for.
#pragma once

#include "CoreMinimal.h"

namespace EAnalyticsBuildType
{
	enum Type
	{
		Development,
		Debug,
		Test,
		Release,
	};
}

// Release in shipping builds, Development otherwise, unless a test has set another.
ANALYTICS_API EAnalyticsBuildType::Type GetAnalyticsBuildType();
// For tests: the build type that GetAnalyticsBuildType reports from now on.
ANALYTICS_API void SetAnalyticsBuildType(EAnalyticsBuildType::Type BuildType);
// Back to the build's own type.
ANALYTICS_API void ResetAnalyticsBuildType();
ANALYTICS_API const TCHAR* AnalyticsBuildTypeToString(EAnalyticsBuildType::Type BuildType);
