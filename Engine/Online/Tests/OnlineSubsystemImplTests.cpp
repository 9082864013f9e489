/*
 * Checks how the subsystem base treats queued functions, shutdown and the server flags. The
 * fixture builds a new FTestSubsystem and its counters for every test, and the tests drive it by
 * calling Tick and Shutdown directly.
 */
#include "OnlineSubsystemImpl.h"
#include "OnlineTestSubsystem.h"

#include "OnlineTestPrinters.h"

#include <gtest/gtest.h>

namespace
{
	class OnlineSubsystemImplTest : public ::testing::Test
	{
	protected:
		// Must stay declared before Subsystem, which keeps a reference to it and still counts in
		// its destructor; members are destroyed in reverse order.
		FTestSubsystemCounters Counters;
		FTestSubsystem Subsystem{FName(TEXT("TEST")), FName(TEXT("Instance")), Counters};
	};
}

TEST_F(OnlineSubsystemImplTest, NextTickFunctionsRunOnTheNextTickOnlyAndInOrder)
{
	TArray<int32> Ran;
	Subsystem.ExecuteNextTick([&Ran]() { Ran.Add(1); });
	Subsystem.ExecuteNextTick([&Ran, this]()
	{
		Ran.Add(2);
		// Queued while the queue runs: waits for the tick after.
		Subsystem.ExecuteNextTick([&Ran]() { Ran.Add(3); });
	});
	EXPECT_EQ(Ran.Num(), 0);

	// Runs 1 and 2 and leaves 3 queued. If the tick also ran what was added meanwhile, a function
	// that queues itself again would never let it end.
	EXPECT_TRUE(Subsystem.Tick(0.0f));
	EXPECT_EQ(Ran, (TArray<int32>{1, 2}));

	EXPECT_TRUE(Subsystem.Tick(0.0f));
	EXPECT_EQ(Ran, (TArray<int32>{1, 2, 3}));
}

TEST_F(OnlineSubsystemImplTest, TickIsRefusedAfterShutdownAndQueuedFunctionsAreDropped)
{
	bool bRan = false;
	Subsystem.ExecuteNextTick([&bRan]() { bRan = true; });

	EXPECT_TRUE(Subsystem.Shutdown());

	EXPECT_FALSE(Subsystem.Tick(0.0f));
	EXPECT_FALSE(bRan);
	EXPECT_EQ(Counters.Ticks, 0);
}

TEST_F(OnlineSubsystemImplTest, ServerAndDedicatedFlagsComeFromTheCommandLineTheHostAndTheListenFlag)
{
	// The command line is shared by the whole process, so it is copied here and put back after the
	// loop.
	const FString Saved = FCommandLine::Get();
	struct FCase
	{
		const TCHAR* CommandLine;
		bool bForce;
		bool bListen;
		bool bDedicated;
		bool bServer;
	};
	const FCase Cases[] = {
		{TEXT("Map -game"), false, false, false, false},
		{TEXT("Map -server -log"), false, false, true, true},
		{TEXT("Map /SERVER"), false, false, true, true},
		// Another switch that only begins with the word is not the switch.
		{TEXT("Map -serverport=7777 -servername=x"), false, false, false, false},
		{TEXT("Map"), true, false, true, true},
		{TEXT("Map"), false, true, false, true},
	};
	for (const FCase& Case : Cases)
	{
		FCommandLine::Set(Case.CommandLine);
		Subsystem.SetForceDedicated(Case.bForce);
		Subsystem.SetListenServer(Case.bListen);
		// The free function follows the command line alone. With plain "Map" and bForce set it
		// gives false while the subsystem's IsDedicated gives true.
		EXPECT_EQ(IsRunningDedicatedServer(), FParse::Param(Case.CommandLine, TEXT("server")));
		EXPECT_EQ(Subsystem.IsDedicated(), Case.bDedicated) << FString(Case.CommandLine).ToUtf8();
		EXPECT_EQ(Subsystem.IsServer(), Case.bServer) << FString(Case.CommandLine).ToUtf8();
	}
	FCommandLine::Set(*Saved);
	Subsystem.SetForceDedicated(false);
	Subsystem.SetListenServer(false);
}
