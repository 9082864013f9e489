// The plug-in the module tests load by name. Built twice: as libCoreTestModule.so, a plug-in
// that exports InitializeModule, and with CORE_TEST_ENGINE_MODULE as libCoreTestEngineModule.so,
// an engine-style module with only the registration its static constructor makes at load.
#include "Fixtures/CoreTestModule.h"

#include "Logging/Log.h"

DEFINE_LOG_CATEGORY_STATIC(LogCoreTestModule, Log, All);

namespace
{
	class FCoreTestModule final : public ICoreTestModule
	{
	public:
		void StartupModule() override
		{
			bStarted = true;
#ifndef CORE_TEST_ENGINE_MODULE
			LOG_LINE(LogCoreTestModule, Log, TEXT("CoreTestModule started"));
#endif
		}
		void ShutdownModule() override
		{
			bStarted = false;
#ifndef CORE_TEST_ENGINE_MODULE
			LOG_LINE(LogCoreTestModule, Log, TEXT("CoreTestModule shut down"));
#endif
		}
		bool IsStarted() const override { return bStarted; }
		const void* GetLibraryMarker() const override
		{
			static const int Marker = 0;
			return &Marker;
		}

	private:
		bool bStarted = false;
	};
}

#ifdef CORE_TEST_ENGINE_MODULE
IMPLEMENT_ENGINE_MODULE(FCoreTestModule, CoreTestEngineModule)
#else
IMPLEMENT_MODULE(FCoreTestModule, CoreTestModule)
#endif
