#include "OnlineSubsystemImpl.h"
#include "OnlineTestSubsystem.h"

#include "OnlineTestPrinters.h"

#include <gtest/gtest.h>

namespace
{
	class OnlineSubsystemImplTest : public ::testing::Test
	{
	protected:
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
