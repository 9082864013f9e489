// The main of test programs that use the shared test support: the main thread becomes the
// game thread, the log is captured per test, and the engine modules shut down before exit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "LogCapture.h"

namespace
{
class FClearTestLog : public ::testing::EmptyTestEventListener
{
	void OnTestStart(const ::testing::TestInfo&) override { KovoTesting::GetTestLog().Clear(); }
};
} // namespace

int main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);

	KovoTesting::InitEngineLoop();
	KovoTesting::GetTestLog();
	// Keep the test output readable unless asked for more.
	if (std::getenv("KOVO_STDERR_LOG_LEVEL") == nullptr)
	{
		FOutputDeviceStdErr::Get().SetVerbosity(ELogVerbosity::Warning);
	}
	::testing::UnitTest::GetInstance()->listeners().Append(new FClearTestLog());

	const int Result = RUN_ALL_TESTS();
	FModuleManager::Get().UnloadModulesAtShutdown();
	return Result;
}
