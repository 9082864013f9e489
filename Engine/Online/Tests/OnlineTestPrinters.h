// Readable failure messages for engine strings.
#pragma once

#include "CoreMinimal.h"

#include <ostream>

static inline void PrintTo(const FString& Str, std::ostream* Os)
{
	*Os << '"' << Str.ToUtf8() << '"';
}
