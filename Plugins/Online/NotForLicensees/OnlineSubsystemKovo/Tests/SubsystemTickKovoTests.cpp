// The subsystem's tick under the manual clock: the measured delta and where the queues run.
#include <gtest/gtest.h>

#include "KovoRequestTestFixtures.h"
#include "ManualClock.h"

using namespace KovoRequestTests;

namespace
{
class FSubsystemTickTest : public FKovoSubsystemTest
{
protected:
	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::Verbose);
		// Measure from a known moment of the manual clock.
		FOnlineSubsystemKovoTestAccess::LastTickTime(*Subsystem) = Clock.UtcNow();
	}

	KovoTesting::FScopedManualClock Clock;
};
} // namespace

TEST_F(FSubsystemTickTest, StepsRunOnTheMeasuredDeltaAndLargeGapsAreLogged)
{
	Clock.Advance(3.5);
	// The engine's own delta plays no part.
	EXPECT_TRUE(Subsystem->Tick(0.016f));
	ASSERT_EQ(Identity->TickDeltas.Num(), 1);
	EXPECT_FLOAT_EQ(Identity->TickDeltas[0], 3.5f);
	EXPECT_EQ(Log.CountLines(TEXT("KOVO: Large tick time detected 3.5000"), ELogVerbosity::Verbose), 1);

	Clock.Advance(3.0);
	EXPECT_TRUE(Subsystem->Tick(100.0f));
	EXPECT_FLOAT_EQ(Identity->TickDeltas[1], 3.0f);
	EXPECT_EQ(Log.CountLines(TEXT("Large tick time detected")), 1);

	Clock.Advance(0.25);
	Subsystem->Tick(0.0f);
	EXPECT_FLOAT_EQ(Identity->TickDeltas[2], 0.25f);
}

TEST_F(FSubsystemTickTest, AClockThatStepsBackGivesAZeroDeltaNotANegativeOne)
{
	Clock.SetUtcNow(Clock.UtcNow() - FTimespan::FromSeconds(120.0));
	Subsystem->Tick(0.016f);
	ASSERT_EQ(Identity->TickDeltas.Num(), 1);
	EXPECT_FLOAT_EQ(Identity->TickDeltas[0], 0.0f);

	// Measuring goes on from the new reading.
	Clock.Advance(1.5);
	Subsystem->Tick(0.016f);
	EXPECT_FLOAT_EQ(Identity->TickDeltas[1], 1.5f);
}

TEST_F(FSubsystemTickTest, ARequestQueuedByIdentitysTickStartsInTheSameTick)
{
	TSharedRef<FUserOnlineAccountKovo> Account = Identity->AddLoggedInUser(0, TEXT("acct-tick"), TEXT("tick-token"));
	FRequestProbe* Probe = nullptr;
	TSharedRef<FOnlineHttpRequest> Request = MakeRequest(TEXT("/api/from-tick"), Probe);
	Identity->OnTick = [&] {
		if (Identity->TickDeltas.Num() == 1)
		{
			FString Error;
			EXPECT_TRUE(Subsystem->ProcessRequestAsUser(GameService(), *Account->UserId, Request, Error));
		}
	};

	Clock.Advance(0.1);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(QueuedForUser(TEXT("acct-tick")), 0);
	EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Processing);

	// The retry manager's update in the following ticks delivers the completion.
	ASSERT_TRUE(KovoTesting::PumpUntil([&] {
		Subsystem->Tick(0.0f);
		return Probe->bCompleted;
	}));
	EXPECT_TRUE(Probe->bSucceeded);
	ASSERT_EQ(Backend.GetRequestCount(), 1u);
	EXPECT_EQ(Backend.GetRequests()[0].GetHeader("Authorization"), "bearer tick-token");
}

TEST_F(FSubsystemTickTest, NothingRunsOnceTheBaseRefusesTheTickButTheClockIsStillRead)
{
	Identity->AddLoggedInUser(0, TEXT("acct-late"), TEXT("late-token"));
	FRequestProbe* Probe = nullptr;
	FString Error;
	ASSERT_TRUE(Subsystem->ProcessRequestAsUser(GameService(), FUniqueNetIdString(TEXT("acct-late")), MakeRequest(TEXT("/api/late"), Probe), Error));

	// The engine base refuses every tick once it has been shut down.
	Subsystem->FOnlineSubsystemImpl::Shutdown();
	Clock.Advance(5.0);
	EXPECT_FALSE(Subsystem->Tick(0.0f));
	EXPECT_EQ(Identity->TickDeltas.Num(), 0);
	EXPECT_EQ(QueuedForUser(TEXT("acct-late")), 1);
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::LastTickTime(*Subsystem), Clock.UtcNow());
	EXPECT_TRUE(Log.HasLine(TEXT("Large tick time detected 5.0000")));
	FOnlineSubsystemKovoTestAccess::CleanupPendingRequests(*Subsystem);
}
