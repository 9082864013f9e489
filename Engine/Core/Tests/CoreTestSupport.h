// Small helpers shared by the Core tests.
#pragma once

#include "CoreMinimal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

// Readable failure output (internal linkage, so each test file has its own).
static void PrintTo(const FString& Str, std::ostream* Os)
{
	*Os << '"' << Str.ToUtf8() << '"';
}

namespace CoreTest
{
	// A fresh folder under the system's temporary folder, removed with its content at the end.
	class FTempDir
	{
	public:
		FTempDir()
		{
			std::string Pattern = (std::filesystem::temp_directory_path() / "kovo-core-XXXXXX").string();
			Path = ::mkdtemp(Pattern.data()) ? Pattern : std::string();
		}
		~FTempDir()
		{
			std::error_code Error;
			std::filesystem::remove_all(Path, Error);
		}
		FTempDir(const FTempDir&) = delete;
		FTempDir& operator=(const FTempDir&) = delete;

		FString Dir() const { return FString(Path); }
		FString File(const TCHAR* Name) const { return FPaths::Combine(Dir(), Name); }

	private:
		std::string Path;
	};

	// Runs the test on a manual clock starting at Start, and restores the system clock.
	class FManualClockScope
	{
	public:
		explicit FManualClockScope(const FDateTime& Start) { FClock::UseManualClock(Start); }
		~FManualClockScope() { FClock::UseSystemClock(); }
		FManualClockScope(const FManualClockScope&) = delete;
		FManualClockScope& operator=(const FManualClockScope&) = delete;
	};
}
