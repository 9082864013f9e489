#include "CoreTestSupport.h"

#include "Logging/LogLimiter.h"

DEFINE_LOG_CATEGORY_STATIC(LogTestLimited, Log, All);

namespace
{
	class LogLimiterTest : public ::testing::Test
	{
	protected:
		CoreTest::FManualClockScope Clock{FDateTime(2026, 1, 1)};
		FOutputDeviceCapture Capture;

		void Flood(FLogLimiter& Limiter, const TCHAR* Sender, int32 Lines)
		{
			for (int32 Index = 0; Index < Lines; ++Index)
			{
				LOG_LINE_LIMITED(Limiter, TEXT("unknown message"), FString(Sender), LogTestLimited, Warning, TEXT("unknown message %d from %s"), Index, Sender);
			}
		}
	};

	// A flood gives its first lines, then one summary per interval while it lasts; each sender
	// has its own count, and a sender quiet for an interval starts afresh.
	TEST_F(LogLimiterTest, AFloodGivesItsFirstLinesThenOneSummaryPerInterval)
	{
		FLogLimiter Limiter({3, 10.0, 32});
		Flood(Limiter, TEXT("a@x"), 100);
		Flood(Limiter, TEXT("b@x"), 2);
		EXPECT_EQ(Capture.Count(TEXT("from a@x")), 3);
		EXPECT_EQ(Capture.Count(TEXT("from b@x")), 2);
		EXPECT_EQ(Capture.Count(TEXT("Held back")), 0);

		for (int32 Second = 0; Second < 25; ++Second)
		{
			FClock::Advance(1.0);
			Flood(Limiter, TEXT("a@x"), 10);
		}
		// 97 at the start, then 10 a second: a summary at 10 seconds (the line that ends the interval
		// included) and at 20.
		EXPECT_EQ(Capture.Count(TEXT("Held back 188 more lines of \"unknown message\" from a@x in the last 10 seconds"), ELogVerbosity::Warning), 1)
			<< Capture.GetText().ToUtf8();
		EXPECT_EQ(Capture.Count(TEXT("Held back 100 more lines of \"unknown message\" from a@x in the last 10 seconds")), 1);
		EXPECT_EQ(Capture.Count(TEXT("unknown message 0 from a@x")), 1) << "no new burst while the flood lasts";

		// The rest of the flood is told by Flush once its interval has passed.
		FClock::Advance(10.0);
		Limiter.Flush();
		EXPECT_EQ(Capture.Count(TEXT("Held back 59 more lines")), 1) << Capture.GetText().ToUtf8();
		FClock::Advance(10.0);
		Flood(Limiter, TEXT("a@x"), 4);
		EXPECT_EQ(Capture.Count(TEXT("unknown message 0 from a@x")), 2) << "quiet for an interval: afresh";
	}

	// Made-up senders past the limit share one count; what is held back at the end is told.
	TEST_F(LogLimiterTest, SendersPastTheLimitShareOneCount)
	{
		{
			FLogLimiter Limiter({1, 10.0, 4});
			for (int32 Index = 0; Index < 100; ++Index)
			{
				Flood(Limiter, *FString::Printf(TEXT("s%d@x"), Index), 1);
			}
			EXPECT_EQ(Capture.Count(TEXT("unknown message 0 from")), 5) << "four senders and the shared count";
		}
		EXPECT_EQ(Capture.Count(TEXT("Held back 95 more lines of \"unknown message\" from other senders")), 1) << Capture.GetText().ToUtf8();
	}
} // namespace
