/*
 * Checks the module manager with plug-ins loaded from libraries and with modules registered by a
 * factory, and the registry of modular features. The manager and the registry are reached through
 * Get and keep their state between tests, so the load and registration tests undo what they set
 * up. Load order and teardown order are checked through an event list that the recording modules
 * write to.
 */
#include "CoreTestSupport.h"

#include "Fixtures/CoreTestModule.h"

#include <vector>

namespace
{
	// Shared by all recording modules. A test clears it before the steps it wants to compare,
	// since events stay from one step to the next.
	std::vector<FString> GEvents;

	// Writes a line to GEvents at each stage of its life, the destructor included, so a test can
	// compare the exact order across modules.
	class FRecordingModule : public IModuleInterface
	{
	public:
		// A null dependency is stored as empty text, which StartupModule takes to mean that there
		// is nothing to load.
		explicit FRecordingModule(const TCHAR* InName, const TCHAR* InDependency = nullptr)
			: Name(InName), Dependency(InDependency ? InDependency : TEXT(""))
		{
		}
		~FRecordingModule() override { GEvents.push_back(Name + TEXT(" deleted")); }
		void StartupModule() override
		{
			if (!Dependency.IsEmpty())
			{
				// Loads the dependency from inside this module's own startup, before its event is
				// recorded, so the dependency's startup event comes first. The manager must
				// therefore allow a load within a load.
				FModuleManager::Get().LoadModule(*Dependency);
			}
			GEvents.push_back(Name + TEXT(" startup"));
		}
		void PreUnloadCallback() override { GEvents.push_back(Name + TEXT(" preunload")); }
		void ShutdownModule() override { GEvents.push_back(Name + TEXT(" shutdown")); }

		FString Name;
		FString Dependency;
	};

	TEST(Modules, InterfaceDefaults)
	{
		FDefaultModuleImpl Module;
		EXPECT_FALSE(Module.SupportsDynamicReloading());
		EXPECT_FALSE(Module.SupportsAutomaticShutdown());
		EXPECT_FALSE(Module.IsGameModule());
	}

	TEST(Modules, PluginLoadedByNameFromItsLibrary)
	{
		FOutputDeviceCapture Capture;
		FModuleManager& Manager = FModuleManager::Get();
		// If the plug-in were loaded already, LoadModule would not start it again and the line
		// expected below would be missing from this capture.
		ASSERT_FALSE(Manager.IsModuleLoaded(TEXT("CoreTestModule")));

		IModuleInterface* Module = Manager.LoadModule(TEXT("CoreTestModule"));
		ASSERT_NE(Module, nullptr);
		EXPECT_TRUE(Capture.Contains(TEXT("CoreTestModule started")));
		EXPECT_EQ(Manager.LoadModule(TEXT("coretestmodule")), Module) << "loading again gives the same module";
		ICoreTestModule* Typed = FModuleManager::GetModulePtr<ICoreTestModule>(TEXT("CoreTestModule"));
		ASSERT_EQ(Typed, Module);
		EXPECT_TRUE(Typed->IsStarted());
		EXPECT_TRUE(FModuleManager::GetModuleChecked<ICoreTestModule>(TEXT("CoreTestModule")).IsStarted());

		// Module and Typed must not be used from here on. A second unload finds nothing to do and
		// returns false.
		EXPECT_TRUE(Manager.UnloadModule(TEXT("CoreTestModule")));
		EXPECT_TRUE(Capture.Contains(TEXT("CoreTestModule shut down")));
		EXPECT_FALSE(Manager.IsModuleLoaded(TEXT("CoreTestModule")));
		EXPECT_FALSE(Manager.UnloadModule(TEXT("CoreTestModule")));
	}

	// An engine module's library exports no entry point; opening it registers its factory, which
	// is what a host meets when the linker dropped the library it linked but never called.
	TEST(Modules, EngineModuleLoadedByNameFromItsLibrary)
	{
		FOutputDeviceCapture Capture;
		FModuleManager& Manager = FModuleManager::Get();
		// The cast is unchecked; it relies on the module of this name implementing
		// ICoreTestModule.
		ICoreTestModule* Module = static_cast<ICoreTestModule*>(Manager.LoadModule(TEXT("CoreTestEngineModule")));
		ASSERT_NE(Module, nullptr) << Capture.GetText().ToUtf8();
		EXPECT_TRUE(Module->IsStarted());
		EXPECT_FALSE(Capture.Contains(TEXT("CoreTestEngineModule"), ELogVerbosity::Error));
		EXPECT_TRUE(Manager.UnloadModule(TEXT("CoreTestEngineModule")));
		// Closing the library took its registration with it; opening it again registers it again,
		// and a module name finds its library whatever the letter case of either.
		ASSERT_NE(Manager.LoadModule(TEXT("COREtestEngineMODULE")), nullptr);
		EXPECT_TRUE(Manager.UnloadModule(TEXT("CoreTestEngineModule")));
	}

	TEST(Modules, FailuresAreLoggedAndGiveNull)
	{
		FOutputDeviceCapture Capture;
		// Starts as Success so that the checks below show the call has written the reason.
		EModuleLoadResult Reason = EModuleLoadResult::Success;
		EXPECT_EQ(FModuleManager::Get().LoadModuleWithFailureReason(TEXT("NoSuchModule"), Reason), nullptr);
		EXPECT_EQ(Reason, EModuleLoadResult::FileNotFound);
		EXPECT_TRUE(Capture.Contains(TEXT("libNoSuchModule.so not found"), ELogVerbosity::Error));

		CoreTest::FTempDir Temp;
		// Two bytes are too few for a library header. The file is found this time, so the reason
		// moves from FileNotFound to CouldNotBeLoadedByOS.
		TArray<uint8> Garbage;
		Garbage.Add(1);
		Garbage.Add(2);
		ASSERT_TRUE(FFileHelper::SaveArrayToFile(Garbage, *Temp.File(TEXT("libBrokenModule.so"))));
		FModuleManager::Get().AddModuleSearchPath(Temp.Dir());
		EXPECT_EQ(FModuleManager::Get().LoadModuleWithFailureReason(TEXT("BrokenModule"), Reason), nullptr);
		EXPECT_EQ(Reason, EModuleLoadResult::CouldNotBeLoadedByOS);
		// The loader's own reason is part of the line.
		EXPECT_TRUE(Capture.Contains(TEXT("file too short"), ELogVerbosity::Error));
		EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(TEXT("BrokenModule")));
	}

	TEST(Modules, LinkedModulesLoadWithoutALibraryAndUnloadInReverseOrder)
	{
		GEvents.clear();
		FModuleManager& Manager = FModuleManager::Get();
		Manager.RegisterStaticModule(TEXT("TestBase"), [] { return new FRecordingModule(TEXT("Base")); });
		// Modules are loaded by their registered name, here TestBase, while the events carry the
		// shorter name given to the constructor.
		Manager.RegisterStaticModule(TEXT("TestUser"), [] { return new FRecordingModule(TEXT("User"), TEXT("TestBase")); });
		Manager.RegisterStaticModule(TEXT("TestLate"), [] { return new FRecordingModule(TEXT("Late")); });

		// TestBase is never asked for here; it comes in through the startup of TestUser.
		ASSERT_NE(Manager.LoadModule(TEXT("TestUser")), nullptr);
		ASSERT_NE(Manager.LoadModule(TEXT("TestLate")), nullptr);
		EXPECT_TRUE(Manager.IsModuleLoaded(TEXT("TestBase")));
		const std::vector<FString> Started = {TEXT("Base startup"), TEXT("User startup"), TEXT("Late startup")};
		EXPECT_EQ(GEvents, Started);

		GEvents.clear();
		Manager.UnloadModulesAtShutdown();
		// Unloading makes two passes in reverse order of completed startup. First every module
		// gets its preunload call while all of them are still alive, then each one is shut down
		// and deleted before the next. Base goes last although the load of TestUser began first,
		// so User can still rely on it during its own shutdown.
		const std::vector<FString> Stopped = {TEXT("Late preunload"), TEXT("User preunload"), TEXT("Base preunload"),
			TEXT("Late shutdown"), TEXT("Late deleted"), TEXT("User shutdown"), TEXT("User deleted"), TEXT("Base shutdown"),
			TEXT("Base deleted")};
		EXPECT_EQ(GEvents, Stopped);
		EXPECT_FALSE(Manager.IsModuleLoaded(TEXT("TestBase")));

		// Unloading leaves the factories registered. Once they are removed the name leads nowhere
		// and loading gives null.
		Manager.UnregisterStaticModule(TEXT("TestBase"));
		Manager.UnregisterStaticModule(TEXT("TestUser"));
		Manager.UnregisterStaticModule(TEXT("TestLate"));
		EXPECT_EQ(Manager.LoadModule(TEXT("TestBase")), nullptr);
	}

	struct FFeature : IModularFeature
	{
		int32 Id = 0;
	};

	TEST(ModularFeatures, RegisterFindAndEvents)
	{
		IModularFeatures& Features = IModularFeatures::Get();
		const FName Type(TEXT("VoiceChat"));
		int32 Registered = 0;
		int32 Unregistered = 0;
		// Both handlers capture local counters by reference, so they have to be removed before the
		// test returns. The comparison adds 1 for this feature type and 0 for others.
		const FDelegateHandle OnAdd = Features.OnModularFeatureRegistered().AddLambda([&](const FName& Name, IModularFeature*) {
			Registered += Name == Type;
		});
		const FDelegateHandle OnRemove = Features.OnModularFeatureUnregistered().AddLambda([&](const FName& Name, IModularFeature*) {
			Unregistered += Name == Type;
		});

		// The features live on the stack and are registered by address, so they must be
		// unregistered before they go out of scope.
		FFeature First, Second;
		First.Id = 1;
		Second.Id = 2;
		EXPECT_FALSE(Features.IsModularFeatureAvailable(Type));
		Features.RegisterModularFeature(Type, &First);
		Features.RegisterModularFeature(Type, &Second);
		EXPECT_EQ(Features.GetModularFeatureImplementationCount(Type), 2);
		// With several implementations the one registered first is returned, and the full list
		// keeps the order of registration.
		EXPECT_EQ(Features.GetModularFeature<FFeature>(Type).Id, 1);
		const TArray<FFeature*> All = Features.GetModularFeatureImplementations<FFeature>(Type);
		ASSERT_EQ(All.Num(), 2);
		EXPECT_EQ(All[1]->Id, 2);

		Features.UnregisterModularFeature(Type, &First);
		// Repeating the call changes nothing and sends no event: three calls in all, yet
		// Unregistered ends at 2.
		Features.UnregisterModularFeature(Type, &First);
		EXPECT_EQ(Features.GetModularFeature<FFeature>(Type).Id, 2);
		Features.UnregisterModularFeature(Type, &Second);
		EXPECT_FALSE(Features.IsModularFeatureAvailable(Type));
		EXPECT_EQ(Registered, 2);
		EXPECT_EQ(Unregistered, 2);
		Features.OnModularFeatureRegistered().Remove(OnAdd);
		Features.OnModularFeatureUnregistered().Remove(OnRemove);
	}
}
