/*
 * Checks when a ticker calls, keeps and releases its delegates. Each test gets its own ticker
 * under a manual clock, moves time with FClock::Advance and runs one pass per Tick call. A
 * delegate's return value decides whether it stays, and counters or captured pointers show what
 * the pass did.
 */
#include "CoreTestSupport.h"

#include <vector>

namespace
{
	class TickerTest : public ::testing::Test
	{
	protected:
		// Declared before Ticker, so the ticker is created after the clock becomes manual and
		// destroyed before the scope ends.
		CoreTest::FManualClockScope Clock{FDateTime(2026, 1, 1)};
		FTicker Ticker;
	};

	TEST_F(TickerTest, AddedDuringATickRunsOnTheNextPassNeverInsideAdd)
	{
		std::vector<FString> Calls;
		FDelegateHandle Inner;
		Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float)
		{
			Calls.push_back(TEXT("outer"));
			Inner = Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float)
			{
				Calls.push_back(TEXT("inner"));
				return false;
			}));
			return false;
		}));
		EXPECT_TRUE(Calls.empty()) << "AddTicker never calls the delegate";

		Ticker.Tick(0.0f);
		ASSERT_EQ(Calls.size(), 1u);
		EXPECT_TRUE(Inner.IsValid());
		Ticker.Tick(0.0f);
		ASSERT_EQ(Calls.size(), 2u);
		EXPECT_EQ(Calls[1], FString(TEXT("inner")));
		Ticker.Tick(0.0f);
		EXPECT_EQ(Calls.size(), 2u) << "a delegate returning false is removed";
		EXPECT_EQ(Ticker.GetNumTickers(), 0);
	}

	TEST_F(TickerTest, DelaysAreMeasuredOnTheProcessClock)
	{
		int32 OneShot = 0;
		int32 Repeating = 0;
		Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float) { ++OneShot; return false; }), 5.0f);
		const FDelegateHandle Handle = Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float) { ++Repeating; return true; }), 2.0f);

		Ticker.Tick(100.0f);
		EXPECT_EQ(OneShot + Repeating, 0) << "the delta passed to Tick does not count, the clock does";
		FClock::Advance(2.0);
		Ticker.Tick(0.0f);
		EXPECT_EQ(Repeating, 1);
		FClock::Advance(1.0);
		Ticker.Tick(0.0f);
		EXPECT_EQ(Repeating, 1);
		FClock::Advance(2.0);
		Ticker.Tick(0.0f);
		EXPECT_EQ(OneShot, 1);
		EXPECT_EQ(Repeating, 2);
		// Due times so far: at 2 s the repeating entry ran, at 3 s nothing was due, and at 5 s
		// both ran. This jump to 65 s covers many 2 s periods but gives one call, so missed
		// periods are not made up.
		FClock::Advance(60.0);
		Ticker.Tick(0.0f);
		EXPECT_EQ(OneShot, 1);
		EXPECT_EQ(Repeating, 3);

		Ticker.RemoveTicker(Handle);
		FClock::Advance(60.0);
		Ticker.Tick(0.0f);
		EXPECT_EQ(Repeating, 3);
	}

	TEST_F(TickerTest, RemovalInsideATickTakesEffectAtOnce)
	{
		int32 SecondCalls = 0;
		FDelegateHandle Second;
		// Second is captured by reference because its handle is assigned only after this lambda is
		// made. The first entry runs first and removes the second before the same pass reaches it.
		Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float) { Ticker.RemoveTicker(Second); return true; }));
		Second = Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float) { ++SecondCalls; return true; }));
		Ticker.Tick(0.016f);
		EXPECT_EQ(SecondCalls, 0);
		EXPECT_EQ(Ticker.GetNumTickers(), 1);
		EXPECT_FALSE(Ticker.AddTicker(FTickerDelegate()).IsValid()) << "an unbound delegate is not added";
	}

	TEST_F(TickerTest, AnEntryLetGoOfIsReleasedAtOnceWhateverThePassesKeep)
	{
		// What each delegate holds tells whether the ticker still holds the entry.
		const std::shared_ptr<int32> Kept = std::make_shared<int32>(0);
		const std::shared_ptr<int32> RemovedBetween = std::make_shared<int32>(0);
		const std::shared_ptr<int32> Finishing = std::make_shared<int32>(0);
		int32 Calls = 0;
		Ticker.AddTicker(FTickerDelegate::CreateLambda([Kept, &Calls](float) { ++Calls; return true; }));
		const FDelegateHandle Removed = Ticker.AddTicker(FTickerDelegate::CreateLambda([RemovedBetween, &Calls](float) { ++Calls; return true; }));
		// Calls goes 1, 2, 3 in the first pass, and 3 < 5 keeps this entry. The second pass makes
		// it 4, 5, 6, so the entry returns false. Its captured pointer is then destroyed, leaving
		// a use count of 1 for the local copy.
		Ticker.AddTicker(FTickerDelegate::CreateLambda([Finishing, &Calls](float) { ++Calls; return Calls < 5; }));
		Ticker.Tick(0.0f);
		Ticker.Tick(0.0f);
		EXPECT_EQ(Calls, 6) << "the third entry finished in the second pass";
		EXPECT_EQ(Finishing.use_count(), 1);
		Ticker.Tick(0.0f);
		EXPECT_EQ(Calls, 8) << "a pass that changed nothing";
		EXPECT_EQ(RemovedBetween.use_count(), 2);

		Ticker.RemoveTicker(Removed);
		EXPECT_EQ(RemovedBetween.use_count(), 1) << "removed between passes: gone before the next pass";
		Ticker.Tick(0.0f);
		EXPECT_EQ(Calls, 9);

		// An entry added after a pass that changed nothing still runs in the next one.
		int32 Late = 0;
		Ticker.AddTicker(FTickerDelegate::CreateLambda([&Late](float) { ++Late; return true; }));
		Ticker.Tick(0.0f);
		Ticker.Tick(0.0f);
		EXPECT_EQ(Late, 2);
		EXPECT_EQ(Calls, 11);
		EXPECT_EQ(Kept.use_count(), 2);
		EXPECT_EQ(Ticker.GetNumTickers(), 2);
	}

	TEST_F(TickerTest, DeltaTimeIsPassedOn)
	{
		float Seen = -1.0f;
		Ticker.AddTicker(TEXT("Named"), 0.0f, [&](float Delta) { Seen = Delta; return false; });
		Ticker.Tick(0.25f);
		EXPECT_FLOAT_EQ(Seen, 0.25f);
	}

	struct FTickedObject : FTickerObjectBase
	{
		explicit FTickedObject(FTicker& InTicker) : FTickerObjectBase(0.0f, InTicker) {}
		bool Tick(float) override
		{
			++Ticks;
			return true;
		}
		int32 Ticks = 0;
	};

	TEST_F(TickerTest, TickerObjectsTickWhileTheyLive)
	{
		{
			FTickedObject Object(Ticker);
			Ticker.Tick(0.0f);
			EXPECT_EQ(Object.Ticks, 1);
		}
		EXPECT_EQ(Ticker.GetNumTickers(), 0);
		// Object is gone, so a ticker that still held its entry would call into a dead object
		// here. The base class must therefore unregister when it is destroyed.
		Ticker.Tick(0.0f);
	}
}
