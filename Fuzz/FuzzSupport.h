// Shared set-up of the fuzz targets: the engine's process-wide state, quiet, made once.
#pragma once

#include "CoreMinimal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace KovoFuzz
{
inline void InitEngineOnce()
{
	static const bool bDone = []
	{
		// Parsers report bad input on the log; thousands of lines a second would drown
		// libFuzzer's own output.
		FOutputDeviceStdErr::Get().SetVerbosity(ELogVerbosity::Fatal);
		return true;
	}();
	(void)bDone;
}

inline std::string_view Bytes(const uint8_t* Data, size_t Size)
{
	return std::string_view(reinterpret_cast<const char*>(Data), Size);
}

// A property the parsers promise; a violation is a finding like a crash.
#define KOVO_FUZZ_REQUIRE(Cond)                                                   \
	do                                                                            \
	{                                                                             \
		if (!(Cond))                                                              \
		{                                                                         \
			fprintf(stderr, "property failed: %s (%s:%d)\n", #Cond, __FILE__, __LINE__); \
			std::abort();                                                         \
		}                                                                         \
	} while (0)
} // namespace KovoFuzz
