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
			LOG_LINE(LogCoreTestModule, Log, TEXT("CoreTestModule started"));
		}
		void ShutdownModule() override
		{
			bStarted = false;
			LOG_LINE(LogCoreTestModule, Log, TEXT("CoreTestModule shut down"));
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

IMPLEMENT_MODULE(FCoreTestModule, CoreTestModule)
