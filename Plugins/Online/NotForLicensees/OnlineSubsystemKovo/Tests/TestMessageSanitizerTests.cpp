// The sanitizer double that the chat and party tests drive: its answer modes.
#include <gtest/gtest.h>

#include "EnginePump.h"
#include "TestMessageSanitizer.h"

namespace
{
// Drives one double through its three modes in turn, collecting answers in one list, so each count
// check also shows when an answer arrived: within the call, after one pumped frame, or only on
// Flush.
TEST(TestMessageSanitizer, AnswersInsideTheCallOnTheNextFrameOrWhenFlushed)
{
	FTestMessageSanitizer Sanitizer;
	Sanitizer.Replacements.Add(TPair<FString, FString>(TEXT("badword"), TEXT("*******")));
	TArray<FString> Answers;
	const FOnMessageProcessed Record = FOnMessageProcessed::CreateLambda(
		[&](bool bSuccess, const FString& Clean) { Answers.Add((bSuccess ? TEXT("ok ") : TEXT("fail ")) + Clean); });

	Sanitizer.SanitizeDisplayName(TEXT("badword"), Record);
	ASSERT_EQ(Answers.Num(), 1) << "synchronous";
	EXPECT_EQ(Answers[0], TEXT("ok *******"));

	Sanitizer.Mode = FTestMessageSanitizer::EMode::NextTick;
	Sanitizer.bFail = true;
	Sanitizer.SanitizeDisplayName(TEXT("name"), Record);
	// Still 1: the answer is deferred until the frame pumped next.
	EXPECT_EQ(Answers.Num(), 1);
	KovoTesting::PumpFrame();
	ASSERT_EQ(Answers.Num(), 2);
	EXPECT_EQ(Answers[1], TEXT("fail name"));

	Sanitizer.Mode = FTestMessageSanitizer::EMode::Manual;
	Sanitizer.bFail = false;
	// Two names with ShortBy at 1 give a single answer, "a", which lets callers be tested against
	// a list shorter than they asked for.
	Sanitizer.ShortBy = 1;
	TArray<FString> Listed;
	Sanitizer.SanitizeDisplayNames({TEXT("a"), TEXT("badword")},
		FOnMessageArrayProcessed::CreateLambda([&](bool, const TArray<FString>& Clean) { Listed = Clean; }));
	KovoTesting::PumpFrame();
	// The pumped frame delivered nothing, and the two-name call counts as one pending entry.
	EXPECT_EQ(Sanitizer.NumPending(), 1);
	Sanitizer.Flush();
	EXPECT_EQ(Listed, (TArray<FString>{TEXT("a")})) << "answered one short";
	EXPECT_EQ(Sanitizer.Requests, (TArray<FString>{TEXT("badword"), TEXT("name"), TEXT("a"), TEXT("badword")}));
}
} // namespace
