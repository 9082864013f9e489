// The plug-in's log line: the online category with the subsystem's prefix.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"

#define KOVO_LOG_PREFIX TEXT("KOVO: ")

#ifndef KOVO_LOG
#define KOVO_LOG(Verbosity, Format, ...) LOG_LINE(LogOnline, Verbosity, TEXT("%s") Format, KOVO_LOG_PREFIX, ##__VA_ARGS__)
#endif
