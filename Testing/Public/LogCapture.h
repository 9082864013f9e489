// Capturing log lines in tests.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "CoreMinimal.h"

namespace KovoTesting
{
// Collects every line written to the log while it exists; category levels set through it
// return to what they were when it ends.
class FLogCapture
{
public:
	FLogCapture() = default;
	~FLogCapture();
	FLogCapture(const FLogCapture&) = delete;
	FLogCapture& operator=(const FLogCapture&) = delete;

	// Case-sensitive substring searches of the line texts.
	bool HasLine(const FString& Text, ELogVerbosity::Type Verbosity = ELogVerbosity::All) const;
	int32 CountLines(const FString& Text, ELogVerbosity::Type Verbosity = ELogVerbosity::All) const;
	TArray<FCapturedLogLine> GetLines() const { return Device.Lines(); }
	// Every captured line joined with "\n".
	FString GetText() const { return Device.GetText(); }
	void Clear() { Device.Clear(); }

	// Until this capture ends. False when no category has that name.
	bool SetCategoryVerbosity(const FName& Category, ELogVerbosity::Type Verbosity);
	void SetCategoryVerbosity(FLogCategoryBase& Category, ELogVerbosity::Type Verbosity);

	FOutputDeviceCapture& GetDevice() { return Device; }

private:
	FOutputDeviceCapture Device;
	std::vector<std::pair<FLogCategoryBase*, ELogVerbosity::Type>> SavedVerbosities;
};

// A fixture with a capture named Log.
class FLogCaptureTest : public ::testing::Test
{
protected:
	FLogCapture Log;
};

// Every line of the running test; the test main clears it as each test starts.
FOutputDeviceCapture& GetTestLog();
} // namespace KovoTesting
