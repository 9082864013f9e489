/*
 * Checks dates, time spans, their text forms and the clock that supplies the current time. Dates
 * and spans both count ticks of 100 ns, so one second is 10,000,000 ticks, and many expected
 * values are built directly from ticks. Tests that depend on the present moment install a manual
 * clock first. The last one follows clock changes through the engine loop to the core ticker.
 */
#include "CoreTestSupport.h"

namespace
{
	TEST(DateTime, FieldsTicksAndLimits)
	{
		const FDateTime Date(2026, 12, 31, 9, 5, 7, 250);
		EXPECT_EQ(Date.GetYear(), 2026);
		EXPECT_EQ(Date.GetMonth(), 12);
		EXPECT_EQ(Date.GetDay(), 31);
		EXPECT_EQ(Date.GetHour(), 9);
		EXPECT_EQ(Date.GetMinute(), 5);
		EXPECT_EQ(Date.GetSecond(), 7);
		EXPECT_EQ(Date.GetMillisecond(), 250);
		EXPECT_EQ(Date.GetDayOfWeek(), EDayOfWeek::Thursday);
		EXPECT_EQ(Date.GetDayOfYear(), 365);
		EXPECT_EQ(Date.GetDate(), FDateTime(2026, 12, 31));
		// The last argument of this constructor is in nanoseconds, while the date above takes
		// milliseconds: 250 ms = 250000000 ns.
		EXPECT_EQ(Date.GetTimeOfDay(), FTimespan(0, 9, 5, 7, 250000000));

		EXPECT_EQ(FDateTime::MaxValue().GetTicks(), 3155378975999999999LL);
		EXPECT_EQ(FDateTime::MaxValue().ToString(TEXT("%Y-%m-%d %H:%M:%S")), FString(TEXT("9999-12-31 23:59:59")));
		EXPECT_EQ(FDateTime(1, 1, 1).GetTicks(), 0);
		EXPECT_EQ(FDateTime(2024, 2, 29).GetDayOfYear(), 60);
		EXPECT_EQ(FDateTime(2023, 2, 29), FDateTime()) << "an invalid date gives the zero date";

		EXPECT_EQ(FDateTime::FromUnixTimestamp(0), FDateTime(1970, 1, 1));
		EXPECT_EQ(FDateTime(2001, 9, 9, 1, 46, 40).ToUnixTimestamp(), 1000000000);
		EXPECT_EQ(FDateTime::FromUnixTimestamp(-1).ToUnixTimestamp(), -1);
	}

	TEST(DateTime, TextForms)
	{
		const FDateTime Date(2026, 12, 31, 9, 5, 0);
		EXPECT_EQ(Date.ToIso8601(), FString(TEXT("2026-12-31T09:05:00.000Z")));
		EXPECT_EQ(Date.ToString(), FString(TEXT("2026.12.31-09.05.00")));
		EXPECT_EQ(Date.ToHttpDate(), FString(TEXT("Thu, 31 Dec 2026 09:05:00 GMT")));
		// Here %e and %l give the day and hour without padding, unlike the C strftime forms, which
		// pad with a space. %j is the day of the year: 304 days to the end of October plus 6 is
		// 310.
		EXPECT_EQ(FDateTime(1994, 11, 6, 8, 49, 37).ToString(TEXT("%A %B %e, %l:%M %p (%j) %%")),
			FString(TEXT("Sunday November 6, 8:49 AM (310) %")));
	}

	TEST(DateTime, Iso8601ParseTable)
	{
		// Expected values are in UTC, and text without a zone is read as UTC. An offset is
		// subtracted: 04:35 at -0430 becomes 09:05, and 01:00 at +05 on 1 January becomes 20:00
		// the day before. Fraction digits after the seventh are cut off, since a tick is 100 ns.
		// The last row is refused because its UTC time would fall before year 1.
		struct FCase
		{
			const TCHAR* Text;
			bool bValid;
			FDateTime Expected;
		} Cases[] = {
			{TEXT("2026-12-31T09:05:00.000Z"), true, FDateTime(2026, 12, 31, 9, 5, 0)},
			{TEXT("2026-12-31T09:05:00Z"), true, FDateTime(2026, 12, 31, 9, 5, 0)},
			{TEXT("2026-12-31T09:05:00"), true, FDateTime(2026, 12, 31, 9, 5, 0)},
			{TEXT("2026-12-31T09:05"), true, FDateTime(2026, 12, 31, 9, 5, 0)},
			{TEXT("2026-12-31"), true, FDateTime(2026, 12, 31)},
			{TEXT("2026-12-31T09:05:00.1234567Z"), true, FDateTime(FDateTime(2026, 12, 31, 9, 5, 0).GetTicks() + 1234567)},
			{TEXT("2026-12-31T09:05:00.123456789Z"), true, FDateTime(FDateTime(2026, 12, 31, 9, 5, 0).GetTicks() + 1234567)},
			{TEXT("2026-12-31T11:05:00+02:00"), true, FDateTime(2026, 12, 31, 9, 5, 0)},
			{TEXT("2026-12-31T04:35:00-0430"), true, FDateTime(2026, 12, 31, 9, 5, 0)},
			{TEXT("2027-01-01T01:00:00+05"), true, FDateTime(2026, 12, 31, 20, 0, 0)},
			{TEXT("2026-12-31 09:05:00Z"), true, FDateTime(2026, 12, 31, 9, 5, 0)},
			{TEXT("2026-13-01T00:00:00Z"), false, FDateTime()},
			{TEXT("2026-02-30"), false, FDateTime()},
			{TEXT("2026-12-31T24:00:00Z"), false, FDateTime()},
			{TEXT("2026-12-31T09:05:00.Z"), false, FDateTime()},
			{TEXT("2026-12-31T09:05:00Zjunk"), false, FDateTime()},
			{TEXT("26-12-31"), false, FDateTime()},
			{TEXT(""), false, FDateTime()},
			{TEXT("0001-01-01T00:00:00+01:00"), false, FDateTime()},
		};
		for (const FCase& Case : Cases)
		{
			// The starting value 12345 shows whether a failed parse leaves the output untouched.
			FDateTime Parsed(12345);
			EXPECT_EQ(FDateTime::ParseIso8601(Case.Text, Parsed), Case.bValid) << FString(Case.Text).ToUtf8();
			EXPECT_EQ(Parsed, Case.bValid ? Case.Expected : FDateTime(12345)) << FString(Case.Text).ToUtf8();
		}

		// 1230000 ticks are exactly 123 ms. ToIso8601 writes three decimals, so a finer fraction
		// would not survive the round trip.
		const FDateTime Original(FDateTime(2031, 7, 4, 23, 59, 58).GetTicks() + 1230000);
		FDateTime RoundTrip;
		ASSERT_TRUE(FDateTime::ParseIso8601(*Original.ToIso8601(), RoundTrip));
		EXPECT_EQ(RoundTrip, Original);
	}

	TEST(DateTime, HttpDateForms)
	{
		const FDateTime Expected(1994, 11, 6, 8, 49, 37);
		// The first three are the date forms HTTP knows: the fixed-length one, the older one with
		// hyphens and the C asctime one. The other two show that letter case, outer spaces and a
		// four-digit year in the hyphen form are tolerated.
		const TCHAR* Valid[] = {
			TEXT("Sun, 06 Nov 1994 08:49:37 GMT"),
			TEXT("Sunday, 06-Nov-94 08:49:37 GMT"),
			TEXT("Sun Nov  6 08:49:37 1994"),
			TEXT("  sun, 6 nov 1994 08:49:37 gmt  "),
			TEXT("Sunday, 06-Nov-1994 08:49:37 GMT"),
		};
		for (const TCHAR* Text : Valid)
		{
			FDateTime Parsed;
			EXPECT_TRUE(FDateTime::ParseHttpDate(FString(Text), Parsed)) << FString(Text).ToUtf8();
			EXPECT_EQ(Parsed, Expected) << FString(Text).ToUtf8();
		}
		const TCHAR* Invalid[] = {
			TEXT(""),
			TEXT("Sun, 06 Nov 1994 08:49:37"),
			TEXT("Sun, 06 Nov 1994 08:49:37 PST"),
			TEXT("Sun, 31 Feb 1994 08:49:37 GMT"),
			TEXT("Sun, 06 Foo 1994 08:49:37 GMT"),
			TEXT("Xyz, 06 Nov 1994 08:49:37 GMT"),
			TEXT("Sun Nov  6 08:49:37"),
			TEXT("1994-11-06T08:49:37Z"),
		};
		for (const TCHAR* Text : Invalid)
		{
			FDateTime Parsed(777);
			EXPECT_FALSE(FDateTime::ParseHttpDate(FString(Text), Parsed)) << FString(Text).ToUtf8();
			EXPECT_EQ(Parsed, FDateTime(777));
		}

		FDateTime RoundTrip;
		ASSERT_TRUE(FDateTime::ParseHttpDate(Expected.ToHttpDate(), RoundTrip));
		EXPECT_EQ(RoundTrip, Expected);
	}

	TEST(DateTime, TwoDigitYearsFollowTheClock)
	{
		// A two-digit year may lie at most 50 years ahead of the clock. From 2026, 76 becomes
		// 2076, but 77 would be 51 years ahead and so becomes 1977. The weekday must be a known
		// name but is not matched with the date: neither of these days is a Monday.
		CoreTest::FManualClockScope Clock(FDateTime(2026, 6, 1));
		FDateTime Parsed;
		ASSERT_TRUE(FDateTime::ParseHttpDate(TEXT("Monday, 01-Jan-76 00:00:00 GMT"), Parsed));
		EXPECT_EQ(Parsed.GetYear(), 2076);
		ASSERT_TRUE(FDateTime::ParseHttpDate(TEXT("Monday, 01-Jan-77 00:00:00 GMT"), Parsed));
		EXPECT_EQ(Parsed.GetYear(), 1977);
	}

	TEST(Timespan, UnitsArithmeticAndText)
	{
		EXPECT_EQ(FTimespan::FromSeconds(1.5).GetTicks(), 15000000);
		EXPECT_EQ(FTimespan::FromMilliseconds(2).GetTicks(), 20000);
		EXPECT_EQ(FTimespan::FromMinutes(1), FTimespan(0, 1, 0));
		EXPECT_EQ(FTimespan::FromHours(2), FTimespan(2, 0, 0));
		EXPECT_EQ(FTimespan::FromDays(1), FTimespan(24, 0, 0));
		EXPECT_DOUBLE_EQ(FTimespan(12345678).GetTotalSeconds(), 12345678 * 1e-7);
		EXPECT_DOUBLE_EQ(FTimespan(12345678).GetTotalMilliseconds(), 1234.5678);

		const FDateTime Start(2026, 1, 1, 23, 59, 0);
		const FDateTime End = Start + FTimespan::FromSeconds(90);
		EXPECT_EQ(End, FDateTime(2026, 1, 2, 0, 0, 30));
		EXPECT_DOUBLE_EQ((End - Start).GetTotalSeconds(), 90.0);
		EXPECT_DOUBLE_EQ((Start - End).GetTotalSeconds(), -90.0);
		EXPECT_LT(Start, End);
		EXPECT_EQ(End - FTimespan::FromSeconds(90), Start);
		EXPECT_TRUE(FTimespan::Zero().IsZero());
		EXPECT_GT(FTimespan::MaxValue(), FTimespan::FromDays(1e6));
		EXPECT_EQ(FTimespan::FromSeconds(1e300), FTimespan::MaxValue());

		EXPECT_EQ(FTimespan(1, 2, 3).ToString(), FString(TEXT("01:02:03.000")));
		// Days come first in this constructor and nanoseconds last, so 4000000 prints as .004.
		EXPECT_EQ(FTimespan(2, 1, 2, 3, 4000000).ToString(), FString(TEXT("2.01:02:03.004")));
		EXPECT_EQ((-FTimespan::FromSeconds(5.5)).ToString(), FString(TEXT("-00:00:05.500")));
		EXPECT_EQ(FTimespan::MinValue().ToString(TEXT("%n%d")), FString(TEXT("-10675199")));
	}

	TEST(Timespan, ArithmeticSaturatesAtTheEndsOfTheRange)
	{
		const FDateTime Now(2026, 1, 1);
		EXPECT_EQ((Now + FTimespan::MaxValue()).GetTicks(), MAX_int64);
		// Nothing is clamped here: the tick count of Now is positive, so subtracting MAX_int64
		// from it still fits.
		EXPECT_EQ((Now - FTimespan::MaxValue()).GetTicks(), Now.GetTicks() - MAX_int64);
		EXPECT_EQ((FDateTime(MIN_int64 + 5) - FTimespan::FromSeconds(1)).GetTicks(), MIN_int64);
		EXPECT_EQ((FDateTime(MIN_int64) - Now).GetTicks(), MIN_int64);
		EXPECT_EQ((Now - FDateTime(MIN_int64)).GetTicks(), MAX_int64);
		FDateTime Moving = Now;
		Moving += FTimespan::MaxValue();
		EXPECT_EQ(Moving.GetTicks(), MAX_int64);
		EXPECT_EQ(FTimespan::MaxValue() + FTimespan(1), FTimespan::MaxValue());
		EXPECT_EQ(FTimespan::MinValue() - FTimespan(1), FTimespan::MinValue());
		// The lowest int64 has no positive counterpart, so plain negation would overflow; the
		// result is held at the maximum.
		EXPECT_EQ(-FTimespan::MinValue(), FTimespan::MaxValue());
		EXPECT_EQ(FTimespan::MaxValue() * 2.0, FTimespan::MaxValue());
		EXPECT_EQ(FTimespan::FromSeconds(1) / 0.0, FTimespan::MaxValue());
	}

	TEST(Clock, ManualClockMovesBothReadingsTogether)
	{
		CoreTest::FManualClockScope Clock(FDateTime(2026, 3, 1, 12, 0, 0));
		EXPECT_TRUE(FClock::IsManual());
		EXPECT_EQ(FDateTime::UtcNow(), FDateTime(2026, 3, 1, 12, 0, 0));
		const double Seconds = FPlatformTime::Seconds();
		EXPECT_EQ(FPlatformTime::Seconds(), Seconds) << "a manual clock does not move by itself";

		FClock::Advance(30.5);
		EXPECT_EQ(FDateTime::UtcNow(), FDateTime(2026, 3, 1, 12, 0, 30, 500));
		// The readings are large (seconds since the process began), so their difference keeps
		// only about a microsecond's worth of exactness in the last bits.
		EXPECT_NEAR(FPlatformTime::Seconds() - Seconds, 30.5, 1e-6);

		FClock::SetUtcNow(FDateTime(2026, 3, 1, 11, 59, 0));
		EXPECT_EQ(FDateTime::UtcNow(), FDateTime(2026, 3, 1, 11, 59, 0));
		// The clock went from 12:00:30.5 back to 11:59:00, a step of -90.5 s. Added to the earlier
		// 30.5 s, that is -60 s from the first reading.
		EXPECT_NEAR(FPlatformTime::Seconds() - Seconds, -60.0, 1e-6);

		FClock::UseSystemClock();
		EXPECT_FALSE(FClock::IsManual());
		const double AfterSwitch = FPlatformTime::Seconds();
		EXPECT_GE(AfterSwitch, Seconds - 60.0) << "the system clock goes on from the manual reading";
		EXPECT_GE(FPlatformTime::Seconds(), AfterSwitch);
		EXPECT_GT(FDateTime::UtcNow().GetYear(), 2000);
	}

	TEST(Clock, AdvanceUnderTheSystemClockIsIgnoredWithAWarning)
	{
		FOutputDeviceCapture Capture;
		const FDateTime Before = FDateTime::UtcNow();
		// 1.0e6 seconds is over 11 days, so the one-day limit below would show it if the call took
		// effect.
		FClock::Advance(1.0e6);
		EXPECT_LT(FDateTime::UtcNow() - Before, FTimespan::FromDays(1));
		EXPECT_TRUE(Capture.Contains(TEXT("FClock::Advance ignored"), ELogVerbosity::Warning));
	}

	TEST(EngineLoop, DeltaTimeFollowsTheClockAndIsNeverNegative)
	{
		CoreTest::FManualClockScope Clock(FDateTime(2026, 1, 1));
		FEngineLoop Loop;
		Loop.Init();
		EXPECT_TRUE(IsInGameThread());

		TArray<float> Deltas;
		const FDelegateHandle Handle = FTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([&Deltas](float Delta)
		{
			Deltas.Add(Delta);
			return true;
		}));
		FClock::Advance(0.25);
		Loop.Tick();
		// The clock goes back by more than a day, and the loop reports 0 instead of a negative
		// delta. The next delta is measured from this new reading, so advancing by 0.5 gives 0.5.
		FClock::SetUtcNow(FDateTime(2025, 12, 31));
		Loop.Tick();
		FClock::Advance(0.5);
		Loop.Tick();
		// The core ticker outlives this test, and the delegate refers to the local Deltas. It is
		// removed before the ASSERT below, which would leave the function early on failure.
		FTicker::GetCoreTicker().RemoveTicker(Handle);

		ASSERT_EQ(Deltas.Num(), 3);
		EXPECT_FLOAT_EQ(Deltas[0], 0.25f);
		EXPECT_FLOAT_EQ(Deltas[1], 0.0f);
		EXPECT_FLOAT_EQ(Deltas[2], 0.5f);
	}
}
