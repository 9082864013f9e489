/*
 * Checks log lines, verbosity levels, line cutting, fatal lines, assertions and ensure reports by
 * attaching a capturing device and reading back what arrived. A capture sees lines logged while it
 * exists, so each test creates it before it logs. Category levels and ensure reports are shared by
 * the tests in this process, so a test that changes them restores or resets them. Cases that abort
 * run in death tests, where a child process dies in place of the test program.
 */
#include "CoreTestSupport.h"

#include <thread>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogTestDefault, Log, All);
// The last argument is a ceiling that runtime changes can't pass, here below the default level in
// the second argument.
DEFINE_LOG_CATEGORY_STATIC(LogTestCeiling, Log, Warning);

namespace
{
	// Counts evaluations of the argument below, to show whether a suppressed line still does the
	// work of building its text.
	int32 GFormatCalls = 0;

	const TCHAR* CountedArgument()
	{
		++GFormatCalls;
		return TEXT("arg");
	}

	TEST(Log, LinesReachDevicesWithCategoryAndVerbosity)
	{
		FOutputDeviceCapture Capture;
		LOG_LINE(LogTestDefault, Warning, TEXT("Missing %s key in %s"), TEXT("Timeout"), TEXT("OnlineSubsystem"));
		LOG_LINE(LogTestDefault, Log, TEXT("plain line"));

		const TArray<FCapturedLogLine> Lines = Capture.Lines();
		ASSERT_EQ(Lines.Num(), 2);
		EXPECT_TRUE(Lines[0].Text.Equals(TEXT("Missing Timeout key in OnlineSubsystem"), ESearchCase::CaseSensitive));
		EXPECT_EQ(Lines[0].Verbosity, ELogVerbosity::Warning);
		EXPECT_EQ(Lines[0].Category, FName(TEXT("LogTestDefault")));
		EXPECT_EQ(Lines[1].Verbosity, ELogVerbosity::Log);
		EXPECT_EQ(Capture.Count(TEXT("plain")), 1);
		// The line was written as a Warning, so a search limited to Error misses it. The next
		// check shows that the search respects letter case.
		EXPECT_FALSE(Capture.Contains(TEXT("Missing"), ELogVerbosity::Error));
		EXPECT_FALSE(Capture.Contains(TEXT("missing timeout")));
	}

	TEST(Log, ALineOfMegabytesReachesTheDevicesCutWithWhatWasLeftOut)
	{
		FOutputDeviceCapture Capture;
		const FString Answer = FString::ChrN(1 << 20, TEXT('x'));
		LOG_LINE(LogTestDefault, Warning, TEXT("Invalid response: %s"), *Answer);
		LOG_LINE(LogTestDefault, Warning, TEXT("%s"), *FString::ChrN(16 * 1024, TEXT('y')));

		const TArray<FCapturedLogLine> Lines = Capture.Lines();
		ASSERT_EQ(Lines.Num(), 2);
		const int32 Kept = 16 * 1024;
		EXPECT_TRUE(Lines[0].Text.StartsWith(TEXT("Invalid response: xxx"), ESearchCase::CaseSensitive));
		// The prefix "Invalid response: " has 18 characters, so the full line has 18 + 1,048,576.
		// With 16,384 kept, the note must say 1,032,210 more characters.
		EXPECT_TRUE(Lines[0].Text.EndsWith(FString::Printf(TEXT("x [%d more characters]"), 18 + (1 << 20) - Kept), ESearchCase::CaseSensitive));
		// The note itself takes 26 characters here, so the allowance of 40 leaves some room.
		EXPECT_LT(Lines[0].Text.Len(), Kept + 40);
		// A line at the limit is written whole.
		EXPECT_EQ(Lines[1].Text.Len(), Kept);
	}

	TEST(Log, LongArgumentsAreCutBeforeFormattingAndTheLineReadsAsIfWholeThenCut)
	{
		// Each line is compared with the whole line formatted and cut by hand.
		const int32 Kept = KovoLog::MaxLineLength;
		const FString Big = FString::ChrN(1 << 20, TEXT('x'));
		const FString Other = FString::ChrN(1 << 20, TEXT('y'));
		// Shorter than the limit, so the cut falls inside the argument after it: with 16,384 kept,
		// 10,000 characters and the bar leave 6,383 for Big.
		const FString Short = FString::ChrN(10000, TEXT('s'));
		const FString AtLimit = FString::ChrN(Kept, TEXT('k'));
		// Holds the uncut text of each line. The two lists are matched by index, so every LOG_LINE
		// needs its Whole.Add in the same order.
		TArray<FString> Whole;
		FOutputDeviceCapture Capture;
		LOG_LINE(LogTestDefault, Warning, TEXT("%s|%s"), *Short, *Big);
		Whole.Add(FString::Printf(TEXT("%s|%s"), *Short, *Big));
		LOG_LINE(LogTestDefault, Warning, TEXT("%s %d %s"), *Big, 42, *Other);
		Whole.Add(FString::Printf(TEXT("%s %d %s"), *Big, 42, *Other));
		// Here the strings are passed as objects and not as pointers; both forms have to give the
		// same line.
		LOG_LINE(LogTestDefault, Warning, TEXT("[%s] [%s]"), Big, AtLimit);
		Whole.Add(FString::Printf(TEXT("[%s] [%s]"), Big, AtLimit));
		// The line is one character over the limit, the smallest case that needs a cut.
		LOG_LINE(LogTestDefault, Warning, TEXT("%s%s"), *AtLimit, TEXT("!"));
		Whole.Add(FString::Printf(TEXT("%s%s"), *AtLimit, TEXT("!")));
		LOG_LINE(LogTestDefault, Warning, TEXT("%s"), *AtLimit);
		Whole.Add(AtLimit);
		// A string's text ends at a NUL, before the limit or past it, as its pointer's does.
		for (const int32 NulAt : {100, Kept + 500})
		{
			// With the NUL at 100 the line has 100 + 1 + 10,000 characters and stays whole. With
			// it at Kept + 500 the first argument alone passes the limit, yet the count of
			// characters left out must stop at the NUL and then include the bar and Short.
			FString WithNul = Big;
			WithNul[NulAt] = 0;
			LOG_LINE(LogTestDefault, Warning, TEXT("%s|%s"), WithNul, Short);
			Whole.Add(FString::Printf(TEXT("%s|%s"), *WithNul, *Short));
		}

		const TArray<FCapturedLogLine> Lines = Capture.Lines();
		ASSERT_EQ(Lines.Num(), Whole.Num());
		for (int32 Index = 0; Index < Whole.Num(); ++Index)
		{
			SCOPED_TRACE(Index);
			const FString Expected = Whole[Index].Len() > Kept
				? Whole[Index].Left(Kept) + FString::Printf(TEXT(" [%d more characters]"), Whole[Index].Len() - Kept)
				: Whole[Index];
			// On failure only the last 60 characters are printed, since the note stands there and
			// the whole line would swamp the output.
			EXPECT_TRUE(Lines[Index].Text.Equals(Expected, ESearchCase::CaseSensitive)) << Lines[Index].Text.Right(60).ToUtf8();
		}
	}

	TEST(Log, SuppressedLinesAreNeitherFormattedNorWritten)
	{
		FOutputDeviceCapture Capture;
		GFormatCalls = 0;
		LOG_LINE(LogTestDefault, Verbose, TEXT("%s"), CountedArgument());
		EXPECT_FALSE(LOG_ACTIVE(LogTestDefault, Verbose));
		{
			// The raised level lasts to the end of this block; the check after it shows that the
			// category is back at Log.
			FScopedLogVerbosity Scope(LogTestDefault, ELogVerbosity::VeryVerbose);
			EXPECT_TRUE(LOG_ACTIVE(LogTestDefault, VeryVerbose));
			LOG_LINE(LogTestDefault, VeryVerbose, TEXT("%s"), CountedArgument());
		}
		EXPECT_EQ(LogTestDefault.GetVerbosity(), ELogVerbosity::Log);
		LOG_LINE(LogTestDefault, Verbose, TEXT("%s"), CountedArgument());
		// Of the three lines only the one inside the scope was active, so the argument was
		// evaluated once.
		EXPECT_EQ(GFormatCalls, 1);
		EXPECT_EQ(Capture.Count(TEXT("arg")), 1);
	}

	TEST(Log, CompileTimeCeilingCapsTheRuntimeLevel)
	{
		FOutputDeviceCapture Capture;
		// The request is accepted but capped: the level reads back as Warning.
		LogTestCeiling.SetVerbosity(ELogVerbosity::VeryVerbose);
		EXPECT_EQ(LogTestCeiling.GetVerbosity(), ELogVerbosity::Warning);
		EXPECT_FALSE(LOG_ACTIVE(LogTestCeiling, Log));
		LOG_LINE(LogTestCeiling, Log, TEXT("never"));
		LOG_LINE(LogTestCeiling, Warning, TEXT("shown"));
		EXPECT_EQ(Capture.Count(TEXT("")), 1);
		// NoLogging mutes even errors.
		LogTestCeiling.SetVerbosity(ELogVerbosity::NoLogging);
		LOG_LINE(LogTestCeiling, Error, TEXT("muted"));
		EXPECT_FALSE(Capture.Contains(TEXT("muted")));
		// The category is shared by the tests in this program, so the muted level must not stay
		// behind.
		LogTestCeiling.ResetVerbosity();
		EXPECT_EQ(FLogCategoryBase::Find(FName(TEXT("logtestceiling"))), &LogTestCeiling);
	}

	TEST(Log, VerbosityNames)
	{
		EXPECT_EQ(FString(ToString(ELogVerbosity::VeryVerbose)), FString(TEXT("VeryVerbose")));
		// Parsing ignores blanks around the name and its letter case, and "all" stands for the
		// most detailed level.
		EXPECT_EQ(ParseLogVerbosityFromString(TEXT(" warning ")), ELogVerbosity::Warning);
		EXPECT_EQ(ParseLogVerbosityFromString(TEXT("all")), ELogVerbosity::VeryVerbose);
	}

	TEST(Log, CaptureIsThreadSafeAndStopsWhenRemoved)
	{
		constexpr int32 Threads = 4;
		constexpr int32 LinesPerThread = 200;
		// Held by pointer so that the test can end the capture's life in the middle and look at
		// GLog afterwards.
		auto Capture = std::make_unique<FOutputDeviceCapture>();
		std::vector<std::thread> Workers;
		for (int32 Index = 0; Index < Threads; ++Index)
		{
			Workers.emplace_back([Index]()
			{
				for (int32 Line = 0; Line < LinesPerThread; ++Line)
				{
					LOG_LINE(LogTestDefault, Display, TEXT("worker %d line %d"), Index, Line);
				}
			});
		}
		for (std::thread& Worker : Workers)
		{
			// Joining first makes the count final, 4 * 200 = 800 lines, and ensures that no worker
			// is still logging when the capture is destroyed.
			Worker.join();
		}
		EXPECT_EQ(Capture->Count(TEXT("worker ")), Threads * LinesPerThread);
		EXPECT_TRUE(GLog->IsRedirectingTo(Capture.get()));
		// The address is kept only to be compared after the reset; it must not be dereferenced
		// then.
		FOutputDeviceCapture* Removed = Capture.get();
		Capture.reset();
		EXPECT_FALSE(GLog->IsRedirectingTo(Removed));
	}

	TEST(Log, OutputDeviceLogf)
	{
		FStringOutputDevice Out;
		Out.Logf(TEXT("%d items"), 3);
		Out.Log(TEXT("done"));
		EXPECT_EQ(Out.GetText(), FString(TEXT("3 items\ndone\n")));
	}

	TEST(LogDeathTest, FatalLineIsWrittenThenAborts)
	{
		// In this style the child starts the test program afresh and doesn't just fork, which
		// matters once a process has had several threads.
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		// The pattern is matched against the child's stderr, so the text has to be out before the
		// abort.
		EXPECT_DEATH(LOG_LINE(LogTestDefault, Fatal, TEXT("fatal %d"), 42), "LogTestDefault: Fatal: fatal 42");
	}

	TEST(CheckDeathTest, ChecksAbortWithTheExpressionText)
	{
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		const int32 Value = 3;
		// The expected text is a regular expression, hence the escaped brackets. The line number
		// is matched as digits so that edits above don't break the test.
		EXPECT_DEATH(check(Value == 4), "Assertion failed: Value == 4 \\[File:.*LogTests.cpp\\] \\[Line: [0-9]+\\]");
		EXPECT_DEATH(checkf(Value == 5, TEXT("value %d"), Value), "Assertion failed: Value == 5 .* value 3");
		EXPECT_DEATH(checkNoEntry(), "Assertion failed");
		int32 Calls = 0;
		// The expression has a side effect, and Calls shows that it ran exactly once.
		verify(++Calls == 1);
		EXPECT_EQ(Calls, 1);
		check(Value == 3);
	}

	// Ensure reports are global. Resetting them on both sides keeps earlier failures out of these
	// counts and these failures out of later tests.
	class EnsureTest : public ::testing::Test
	{
	protected:
		void SetUp() override { FEnsureReports::Reset(); }
		void TearDown() override { FEnsureReports::Reset(); }
	};

	// Keeps one ensure at one place in the source, so that repeated calls count as the same site.
	// An ensure written out in each test line would be a new site each time.
	bool FailAtOneSite(bool bCondition)
	{
		return ensure(bCondition);
	}

	TEST_F(EnsureTest, ReportedOncePerSiteAndCounted)
	{
		FOutputDeviceCapture Capture;
		EXPECT_TRUE(FailAtOneSite(true));
		EXPECT_FALSE(FailAtOneSite(false));
		EXPECT_FALSE(FailAtOneSite(false));
		// Two failures at one site give one report, while FailureCount still counts both.
		EXPECT_EQ(FEnsureReports::Count(), 1);
		EXPECT_EQ(FEnsureReports::FailureCount(), 2);
		EXPECT_EQ(Capture.Count(TEXT("Ensure condition failed: bCondition"), ELogVerbosity::Error), 1);
		EXPECT_TRUE(Capture.Contains(TEXT("LogTests.cpp] [Line: ")));

		const int32 NumRemoved = 2;
		// This is a second site, so it gets a report of its own. The macro returns the condition,
		// which lets it stand in an if.
		if (!ensureMsgf(NumRemoved == 1, TEXT("removed %d"), NumRemoved))
		{
			EXPECT_EQ(FEnsureReports::Count(), 2);
		}
		EXPECT_EQ(FEnsureReports::LastExpression(), FString(TEXT("NumRemoved == 1")));
		EXPECT_TRUE(Capture.Contains(TEXT("removed 2"), ELogVerbosity::Error));

		FEnsureReports::Reset();
		EXPECT_EQ(FEnsureReports::Count(), 0);
		EXPECT_FALSE(FailAtOneSite(false));
		EXPECT_EQ(FEnsureReports::Count(), 1) << "Reset clears the once-per-site state";
		// One line from before the reset and one from after it: Reset clears the reports, not what
		// the capture has stored.
		EXPECT_EQ(Capture.Count(TEXT("Ensure condition failed: bCondition")), 2);
	}

	TEST_F(EnsureTest, AlwaysFormReportsEveryFailure)
	{
		for (int32 Index = 0; Index < 3; ++Index)
		{
			// The same site fails three times and, unlike ensure, is reported each time.
			ensureAlways(Index < 0);
		}
		const TArray<FString> Texts = FEnsureReports::Expressions();
		ASSERT_EQ(Texts.Num(), 3);
		EXPECT_EQ(Texts[2], FString(TEXT("Index < 0")));
	}
}
