// Placeholders for profiling scopes and stat ids. Nothing is measured; the names are kept
// so that call sites document what they would measure.
#pragma once

#include "CoreTypes.h"

struct FStatId
{
	const TCHAR* Name = nullptr;
	const TCHAR* Group = nullptr;
};

#define KOVO_STAT_ID(StatName, GroupName) (::FStatId{TEXT(#StatName), TEXT(#GroupName)})
#define KOVO_SCOPE_CYCLE_COUNTER(StatName) static_cast<void>(0)
