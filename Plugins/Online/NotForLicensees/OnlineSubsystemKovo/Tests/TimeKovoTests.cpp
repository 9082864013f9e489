// Server time: the one plain request, its answers, one query at a time, and the configuration
// the service reads for itself.
#include <gtest/gtest.h>

#include <string>

#include "IdentityKovoRestTestFixtures.h"
#include "OnlineTimeKovo.h"

using namespace IdentityKovoRestTests;

namespace
{
// Collects each answer of the subsystem's time service in arrival order, so a test indexes Answers
// by the number of queries completed so far.
class FTimeKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so without this
		// check the code below would use a subsystem that may not exist.
		if (HasFatalFailure())
		{
			return;
		}
		Time = Subsystem->GetTimeInterface();
		ASSERT_TRUE(Time.IsValid());
		Handle = Time->AddOnQueryServerTimeCompleteDelegate_Handle(FOnQueryServerTimeCompleteDelegate::CreateLambda(
			[this](bool bOk, const FString& Text, const FString& Error) { Answers.Add({bOk, Text, Error}); }));
	}

	void TearDown() override
	{
		// Time is still null when SetUp stopped early.
		if (Time.IsValid())
		{
			// The bound lambda captures this fixture, so it is removed before the fixture goes
			// away.
			Time->ClearOnQueryServerTimeCompleteDelegate_Handle(Handle);
		}
		Time.Reset();
		FIdentityRestTest::TearDown();
	}

	// Count is the total since the test began, not the number of new answers. The two extra frames
	// give a surplus completion time to arrive, and the final equality then fails on it.
	bool WaitForAnswers(int32 Count)
	{
		const bool bOk = Pump([this, Count] { return Answers.Num() >= Count; });
		PumpFrames(2);
		return bOk && Answers.Num() == Count;
	}

	struct FAnswer
	{
		bool bOk;
		FString Text;
		FString Error;
	};
	IOnlineTimePtr Time;
	FDelegateHandle Handle;
	TArray<FAnswer> Answers;
};
} // namespace

TEST_F(FTimeKovoTest, AnswersWithATimeAreKeptOthersAreNot)
{
	EXPECT_TRUE(Time->GetLastServerTime().IsEmpty());
	Backend.QueueReply("GET", "/qo/api/3/timestamp", FLoopbackReply::Text(200, "2029-06-01T10:20:30.000Z"));
	ASSERT_TRUE(Time->QueryServerTime());
	EXPECT_FALSE(Time->QueryServerTime()) << "one query at a time";
	EXPECT_TRUE(Log.HasLine(TEXT("Still processing previous server time request."), ELogVerbosity::Warning));
	// Also shows that the refused query fired no delegate: a second answer would make the count 2
	// and fail the wait.
	ASSERT_TRUE(WaitForAnswers(1));
	EXPECT_TRUE(Answers[0].bOk);
	EXPECT_EQ(Utf8(Answers[0].Text), "2029-06-01T10:20:30.000Z");
	EXPECT_EQ(Utf8(Time->GetLastServerTime()), "2029-06-01T10:20:30.000Z");
	const FLoopbackRequest Sent = Backend.GetRequests().back();
	EXPECT_EQ(Sent.Method, "GET");
	EXPECT_FALSE(Sent.HasHeader("Authorization")) << "outside the queues";

	// A successful reply whose text is not accepted as a time: the delegate still gets the raw
	// text along with the error, and the last good time stays in place.
	Backend.QueueReply("GET", "/qo/api/3/timestamp", FLoopbackReply::Text(200, "1893456000"));
	ASSERT_TRUE(Time->QueryServerTime());
	ASSERT_TRUE(WaitForAnswers(2));
	EXPECT_FALSE(Answers[1].bOk);
	EXPECT_EQ(Utf8(Answers[1].Text), "1893456000");
	EXPECT_EQ(Utf8(Answers[1].Error), "Invalid response payload=1893456000");
	EXPECT_EQ(Utf8(Time->GetLastServerTime()), "2029-06-01T10:20:30.000Z");

	Backend.QueueReply("GET", "/qo/api/3/timestamp", FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "Clock broke", 5)));
	ASSERT_TRUE(Time->QueryServerTime());
	ASSERT_TRUE(WaitForAnswers(3));
	EXPECT_FALSE(Answers[2].bOk);
	EXPECT_TRUE(Answers[2].Text.IsEmpty());
	EXPECT_EQ(Utf8(Answers[2].Error), "Clock broke");
	EXPECT_TRUE(Log.HasLine(TEXT("Server time request failed. Clock broke"), ELogVerbosity::Warning));
	// No reply is queued for this query, so only its acceptance and its completion are checked,
	// not its result.
	EXPECT_TRUE(Time->QueryServerTime()) << "a new query is accepted after a failed one";
	ASSERT_TRUE(WaitForAnswers(4));
}

TEST_F(FTimeKovoTest, ReadsItsOverrideSectionWhenMade)
{
	// Must precede the construction below, since the service reads its section when it is made.
	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineTimeKovo Beta]\nTimeStampUrl=/beta/time\n"));
	TSharedPtr<FOnlineTimeKovo, ESPMode::ThreadSafe> Own;
	{
		// The switch is in force only while the service is constructed. The later query still uses
		// the Beta path, so the setting was taken then.
		FScopedCommandLine CommandLine(TEXT("-KOVOCONFIG=Beta"));
		Own = MakeShared<FOnlineTimeKovo, ESPMode::ThreadSafe>(Subsystem.Get());
	}
	bool bDone = false;
	Own->AddOnQueryServerTimeCompleteDelegate_Handle(
		FOnQueryServerTimeCompleteDelegate::CreateLambda([&bDone](bool, const FString&, const FString&) { bDone = true; }));
	Backend.QueueReply("GET", "/qo/beta/time", FLoopbackReply::Text(200, "10:00"));
	ASSERT_TRUE(Own->QueryServerTime());
	ASSERT_TRUE(Pump([&bDone] { return bDone; }));
	// The configured /beta/time is appended to the service's /qo base.
	EXPECT_EQ(Backend.GetRequests().back().Target, "/qo/beta/time");
	EXPECT_EQ(Utf8(Own->GetLastServerTime()), "10:00");

	// Gone while its query runs: nothing calls back into it.
	Backend.SetDefaultReply(FLoopbackReply::Text(200, "11:00"));
	// The first query left this true; cleared so that it can only be set again by the second.
	bDone = false;
	ASSERT_TRUE(Own->QueryServerTime());
	// Drops the test's reference with the query just started; the frames that follow give its
	// answer a chance to arrive.
	Own.Reset();
	PumpFrames(10);
	EXPECT_FALSE(bDone);
}
