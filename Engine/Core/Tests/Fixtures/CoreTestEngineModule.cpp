// An engine-style module in a library of its own: no InitializeModule, only the registration
// its static constructor makes when the library loads.
#include "Fixtures/CoreTestModule.h"

namespace
{
	class FCoreTestEngineModule final : public ICoreTestModule
	{
	public:
		void StartupModule() override { bStarted = true; }
		void ShutdownModule() override { bStarted = false; }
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

IMPLEMENT_ENGINE_MODULE(FCoreTestEngineModule, CoreTestEngineModule)
