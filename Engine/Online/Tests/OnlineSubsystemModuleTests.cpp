/*
 * Checks how the module creates, finds, ticks and shuts down subsystem instances. A test registers
 * a factory under a service name and asks the module for instances; the factory and the subsystems
 * it makes count into a shared FTestSubsystemCounters, which the test reads afterwards. The ticker
 * and the engine configuration used here are global, so tests that touch them drive or restore
 * shared state. The last test goes through the module manager and the static lookup instead of a
 * module of its own.
 */
#include "OnlineSubsystemModule.h"
#include "OnlineTestSubsystem.h"

#include <gtest/gtest.h>

namespace
{
	// A module object of its own per test, so that tests do not share registrations.
	class OnlineSubsystemModuleTest : public ::testing::Test
	{
	protected:
		void SetUp() override { Module.StartupModule(); }
		// Runs while the fixture's factory and counters are still alive, as subsystems shut down
		// here write to those counters.
		void TearDown() override { Module.ShutdownModule(); }

		const FName Service{TEXT("TESTSERVICE")};
		FTestSubsystemCounters Counters;
		// Registered by address, so it has to live for as long as the registration does.
		FTestFactory Factory{Service, Counters};
		FOnlineSubsystemModule Module;
	};
}

TEST_F(OnlineSubsystemModuleTest, KeepsOneInstancePerServiceAndInstanceName)
{
	Module.RegisterPlatformService(Service, &Factory);

	IOnlineSubsystem* First = Module.GetOnlineSubsystem(Service);
	ASSERT_NE(First, nullptr);
	EXPECT_EQ(Module.GetOnlineSubsystem(Service), First);
	// Names compare ignoring case, as engine names do.
	EXPECT_EQ(Module.GetOnlineSubsystem(FName(TEXT("TestService"))), First);
	// Asking without an instance name is the same as asking for the default one, so this finds
	// First again.
	EXPECT_EQ(Module.GetOnlineSubsystem(Service, FOnlineSubsystemModule::GetDefaultInstanceName()), First);

	IOnlineSubsystem* Other = Module.GetOnlineSubsystem(Service, FName(TEXT("Other")));
	ASSERT_NE(Other, nullptr);
	EXPECT_NE(Other, First);
	EXPECT_EQ(Module.GetOnlineSubsystem(Service, FName(TEXT("Other"))), Other);

	// Six lookups made two instances: one for the default name and one for Other.
	EXPECT_EQ(Counters.Created, 2);
	// Asserted, not just expected, because the lines below index the array.
	ASSERT_EQ(Counters.InstanceNames.Num(), 2);
	EXPECT_EQ(Counters.InstanceNames[0], FOnlineSubsystemModule::GetDefaultInstanceName());
	EXPECT_EQ(Counters.InstanceNames[1], FName(TEXT("Other")));
	EXPECT_EQ(First->GetInstanceName(), FOnlineSubsystemModule::GetDefaultInstanceName());
	EXPECT_EQ(Other->GetInstanceName(), FName(TEXT("Other")));
}

TEST_F(OnlineSubsystemModuleTest, UnknownServiceGivesNothing)
{
	Module.RegisterPlatformService(Service, &Factory);

	EXPECT_EQ(Module.GetOnlineSubsystem(FName(TEXT("NOSUCHSERVICE"))), nullptr);
	// The factory notes a name as soon as it is asked, so an empty list shows that it was not
	// called for the unknown service.
	EXPECT_EQ(Counters.InstanceNames.Num(), 0);
}

TEST_F(OnlineSubsystemModuleTest, FactoryThatMakesNothingIsAskedAgain)
{
	Module.RegisterPlatformService(Service, &Factory);
	Factory.bFail = true;

	EXPECT_EQ(Module.GetOnlineSubsystem(Service), nullptr);
	EXPECT_EQ(Module.GetOnlineSubsystem(Service), nullptr);
	// Two lookups, two requests: a failed creation is not remembered as the answer for that name.
	EXPECT_EQ(Counters.InstanceNames.Num(), 2);

	Factory.bFail = false;
	EXPECT_NE(Module.GetOnlineSubsystem(Service), nullptr);
	// Counted in the subsystem's constructor, so the two failed requests do not show up here.
	EXPECT_EQ(Counters.Created, 1);
}

TEST_F(OnlineSubsystemModuleTest, UnregisterShutsDownAndDropsThatServicesInstances)
{
	const FName OtherService(TEXT("OTHERSERVICE"));
	FTestSubsystemCounters OtherCounters;
	FTestFactory OtherFactory(OtherService, OtherCounters);
	Module.RegisterPlatformService(Service, &Factory);
	Module.RegisterPlatformService(OtherService, &OtherFactory);

	ASSERT_NE(Module.GetOnlineSubsystem(Service), nullptr);
	ASSERT_NE(Module.GetOnlineSubsystem(Service, FName(TEXT("Second"))), nullptr);
	IOnlineSubsystem* Kept = Module.GetOnlineSubsystem(OtherService);
	ASSERT_NE(Kept, nullptr);

	Module.UnregisterPlatformService(Service);

	// Both the default instance and Second are gone, and the destroyed count shows that the module
	// held the last references to them.
	EXPECT_EQ(Counters.Shutdowns, 2);
	EXPECT_EQ(Counters.Destroyed, 2);
	// Without a factory the lookup cannot make a replacement, so it gives null.
	EXPECT_EQ(Module.GetOnlineSubsystem(Service), nullptr);
	EXPECT_EQ(Module.GetOnlineSubsystem(OtherService), Kept);
	EXPECT_EQ(OtherCounters.Shutdowns, 0);

	// Registered again, the service makes a fresh instance.
	Module.RegisterPlatformService(Service, &Factory);
	EXPECT_NE(Module.GetOnlineSubsystem(Service), nullptr);
	// Two instances from before the removal and one made just now.
	EXPECT_EQ(Counters.Created, 3);

	// Before OtherCounters goes out of scope.
	Module.UnregisterPlatformService(OtherService);
	EXPECT_EQ(OtherCounters.Destroyed, 1);
}

TEST_F(OnlineSubsystemModuleTest, DestroyShutsDownOneInstance)
{
	Module.RegisterPlatformService(Service, &Factory);
	ASSERT_NE(Module.GetOnlineSubsystem(Service), nullptr);
	IOnlineSubsystem* Second = Module.GetOnlineSubsystem(Service, FName(TEXT("Second")));

	// No instance name is given, so this destroys the default instance and leaves Second alone.
	Module.DestroyOnlineSubsystem(Service);

	EXPECT_EQ(Counters.Shutdowns, 1);
	EXPECT_EQ(Counters.Destroyed, 1);
	EXPECT_EQ(Module.GetOnlineSubsystem(Service, FName(TEXT("Second"))), Second);
	// The service is still registered, so the lookup makes a new default instance, the third
	// creation in this test.
	EXPECT_NE(Module.GetOnlineSubsystem(Service), nullptr);
	EXPECT_EQ(Counters.Created, 3);
}

TEST_F(OnlineSubsystemModuleTest, ShutdownModuleShutsDownEveryInstance)
{
	Module.RegisterPlatformService(Service, &Factory);
	ASSERT_NE(Module.GetOnlineSubsystem(Service), nullptr);
	ASSERT_NE(Module.GetOnlineSubsystem(Service, FName(TEXT("Second"))), nullptr);

	// TearDown calls this again, so shutting down twice has to be harmless.
	Module.ShutdownModule();

	EXPECT_EQ(Counters.Shutdowns, 2);
	EXPECT_EQ(Counters.Destroyed, 2);
	// The service was not unregistered by the test, yet no new instance is made after shutdown.
	EXPECT_EQ(Module.GetOnlineSubsystem(Service), nullptr);
}

TEST_F(OnlineSubsystemModuleTest, CoreTickerTicksHeldSubsystems)
{
	Module.RegisterPlatformService(Service, &Factory);
	ASSERT_NE(Module.GetOnlineSubsystem(Service), nullptr);
	ASSERT_NE(Module.GetOnlineSubsystem(Service, FName(TEXT("Second"))), nullptr);

	// One pass of the global ticker reaches both held subsystems, hence two ticks, each with the
	// full 0.25 seconds.
	FTicker::GetCoreTicker().Tick(0.25f);

	EXPECT_EQ(Counters.Ticks, 2);
	EXPECT_FLOAT_EQ(Counters.LastDeltaTime, 0.25f);

	Module.DestroyOnlineSubsystem(Service, FName(TEXT("Second")));
	FTicker::GetCoreTicker().Tick(0.5f);
	// Two ticks from the first pass and one from the second, as a destroyed subsystem is no longer
	// ticked.
	EXPECT_EQ(Counters.Ticks, 3);
}

TEST_F(OnlineSubsystemModuleTest, DefaultServiceComesFromTheEngineIni)
{
	Module.RegisterPlatformService(Service, &Factory);

	GConfig->RemoveKey(TEXT("OnlineSubsystem"), TEXT("DefaultPlatformService"), GEngineIni);
	// With no default service configured, the lookup without a name gives null although a service
	// is registered.
	EXPECT_EQ(Module.GetOnlineSubsystem(), nullptr);

	// Written in another case than the registered TESTSERVICE; the lookup still has to match.
	GConfig->SetString(TEXT("OnlineSubsystem"), TEXT("DefaultPlatformService"), TEXT("TestService"), GEngineIni);
	IOnlineSubsystem* Default = Module.GetOnlineSubsystem();
	// Removed before the assertion, which would leave the test on failure and let the key affect
	// later tests.
	GConfig->RemoveKey(TEXT("OnlineSubsystem"), TEXT("DefaultPlatformService"), GEngineIni);

	ASSERT_NE(Default, nullptr);
	EXPECT_EQ(Default, Module.GetOnlineSubsystem(Service));
}

// The real module, found by name through the module manager as the engine finds it.
TEST(OnlineSubsystemModuleRegistration, LoadsByNameAndServesTheStaticLookup)
{
	FOnlineSubsystemModule& Module = FModuleManager::LoadModuleChecked<FOnlineSubsystemModule>(TEXT("OnlineSubsystem"));
	EXPECT_EQ(&Module, FModuleManager::GetModulePtr<FOnlineSubsystemModule>(TEXT("OnlineSubsystem")));

	const FName Service(TEXT("REGISTEREDSERVICE"));
	FTestSubsystemCounters Counters;
	FTestFactory Factory(Service, Counters);
	Module.RegisterPlatformService(Service, &Factory);

	IOnlineSubsystem* Subsystem = IOnlineSubsystem::Get(Service);
	ASSERT_NE(Subsystem, nullptr);
	EXPECT_EQ(Subsystem, Module.GetOnlineSubsystem(Service));

	// This module outlives the test while Factory and Counters are locals, so the service must be
	// taken out before they go.
	Module.UnregisterPlatformService(Service);
	EXPECT_EQ(Counters.Destroyed, 1);
	EXPECT_EQ(IOnlineSubsystem::Get(Service), nullptr);
}
