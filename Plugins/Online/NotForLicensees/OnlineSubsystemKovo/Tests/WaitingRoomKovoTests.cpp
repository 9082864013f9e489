// The waiting room against loopback hosts with the manual clock: from ticket to admission,
// retries and the retry configuration, domain changes and rooms named by the host.
#include "KovoRequestTestFixtures.h"

#include "ManualClock.h"
#include "OnlineWaitingRoomKovo.h"

namespace WaitingRoomKovoTests
{
using namespace KovoRequestTests;

namespace
{
const std::string RoomPath = "/qo/api/waitingroom";

struct FReport
{
	FWaitingRoomStatus::EStatus Status;
	double SecondsLeft;
	bool bFinished;
};

class FWaitingRoomTest : public FKovoSubsystemTest
{
protected:
	FString ExtraIni() const override
	{
		return FString::Printf(TEXT("[OnlineSubsystemKovo.OnlineWaitingRoomKovo]\nbEnabled=true\n%s"), *RoomIni());
	}
	virtual FString RoomIni() const { return FString(); }

	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		Room = Subsystem->GetKovoWaitingRoom();
		ASSERT_TRUE(Room.IsValid());
	}

	void TearDown() override
	{
		Room.Reset();
		FKovoSubsystemTest::TearDown();
		for (const char* Secret : {"T1-secret", "sess=CookieSecret"})
		{
			EXPECT_FALSE(Log.GetText().Contains(FString::FromUtf8(Secret), ESearchCase::CaseSensitive)) << Secret;
		}
	}

	uint64 Begin(const FString& RoomName = FString(), const FString& State = FString())
	{
		return Room->BeginWait(RoomName, FOnWaitingRoomStatus::CreateLambda([this](const FWaitingRoomStatus& Status, bool bFinished) {
			Reports.Add({Status.GetStatus(), Status.GetEstimatedTimeLeft().GetTotalSeconds(), bFinished});
		}), State);
	}

	/** Ticks until the wait reported Count times in all; the manual clock stands still meanwhile. */
	bool PumpReports(int32 Count)
	{
		return KovoTesting::PumpUntil(
			[this, Count] {
				Subsystem->Tick(0.0f);
				return Reports.Num() >= Count;
			},
			KovoTesting::DefaultPumpTimeoutSeconds, 0.0);
	}

	/** Ticks until Host has seen Count polls in all, the manual clock standing still. */
	bool PumpPolls(const FLoopbackBackend& Host, size_t Count)
	{
		return KovoTesting::PumpUntil(
			[this, &Host, Count] {
				Subsystem->Tick(0.0f);
				return Polls(Host).size() >= Count;
			},
			KovoTesting::DefaultPumpTimeoutSeconds, 0.0);
	}

	/** Ticks until the log holds a line with Text, the manual clock standing still. */
	bool PumpLogLine(const TCHAR* Text)
	{
		return KovoTesting::PumpUntil(
			[this, Text] {
				Subsystem->Tick(0.0f);
				return Log.HasLine(Text);
			},
			KovoTesting::DefaultPumpTimeoutSeconds, 0.0);
	}

	/** A few ticks at the same manual time: no poll is due, so none may go out. */
	void TickFrames()
	{
		for (int32 Frame = 0; Frame < 3; ++Frame)
		{
			Subsystem->Tick(0.0f);
			KovoTesting::PumpFrame(0.0);
		}
	}

	/** The shortest pause between two polls, whatever an answer asks for. */
	static constexpr double MinPollSeconds = 5.0;

	std::vector<FLoopbackRequest> Polls(const FLoopbackBackend& Host) const
	{
		std::vector<FLoopbackRequest> Out;
		for (const FLoopbackRequest& Request : Host.GetRequests())
		{
			if (Request.Path == RoomPath)
			{
				Out.push_back(Request);
			}
		}
		return Out;
	}

	KovoTesting::FScopedManualClock Clock;
	FOnlineWaitingRoomKovoPtr Room;
	TArray<FReport> Reports;
};
} // namespace

TEST_F(FWaitingRoomTest, FromTicketToAdmission)
{
	EXPECT_EQ(Begin(TEXT("unknown-room")), 0u);
	Room->SetEnabled(false);
	EXPECT_EQ(Begin(), 0u);
	Room->SetEnabled(true);
	EXPECT_TRUE(Room->WaitingRoomExists(TEXT("")));

	Backend.QueueReply("GET", RoomPath,
		FLoopbackReply::Json(200, "{\"ticketId\":\"T1-secret &x\",\"expectedWait\":120,\"retryTime\":30}").WithHeader("Set-Cookie", "sess=CookieSecret; Path=/"));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Empty(204));
	const uint64 Handle = Begin();
	ASSERT_NE(Handle, 0u);
	EXPECT_TRUE(Room->DumpState(Handle).IsEmpty()) << "no ticket yet";
	ASSERT_TRUE(PumpReports(1));
	EXPECT_EQ(Reports[0].Status, FWaitingRoomStatus::EStatus::Waiting);
	EXPECT_DOUBLE_EQ(Reports[0].SecondsLeft, 120.0);
	EXPECT_FALSE(Reports[0].bFinished);
	const FString State = Room->DumpState(Handle);
	EXPECT_TRUE(State.Contains(TEXT("\"ticketId\":\"T1-secret &x\""), ESearchCase::CaseSensitive)) << Utf8(State);

	// The next poll waits for the host's retry time, then carries the ticket, the cookie and
	// the same correlation id.
	Clock.Advance(29.9);
	TickFrames();
	EXPECT_EQ(Polls(Backend).size(), 1u);
	Clock.Advance(0.1);
	ASSERT_TRUE(PumpReports(2));
	const std::vector<FLoopbackRequest> Sent = Polls(Backend);
	ASSERT_EQ(Sent.size(), 2u);
	EXPECT_TRUE(Sent[0].Query.empty());
	EXPECT_EQ(Sent[1].Query, "ticket=T1-secret%20%26x");
	EXPECT_EQ(Sent[1].GetHeader("Cookie"), "sess=CookieSecret");
	EXPECT_FALSE(Sent[1].HasHeader("Authorization"));
	EXPECT_FALSE(Sent[0].GetHeader("X-Dravik-Correlation-ID").empty());
	EXPECT_EQ(Sent[1].GetHeader("X-Dravik-Correlation-ID"), Sent[0].GetHeader("X-Dravik-Correlation-ID"));
	EXPECT_EQ(Reports[1].Status, FWaitingRoomStatus::EStatus::Ready);
	EXPECT_DOUBLE_EQ(Reports[1].SecondsLeft, 0.0);
	EXPECT_TRUE(Reports[1].bFinished);
	EXPECT_TRUE(Room->DumpState(Handle).IsEmpty());
	EXPECT_FALSE(Room->CancelWait(Handle));

	// A restarted client keeps its place: the dumped state's ticket, cookie and correlation id.
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Empty(204));
	ASSERT_NE(Begin(FString(), State), 0u);
	ASSERT_TRUE(PumpReports(3));
	const FLoopbackRequest Resumed = Polls(Backend).back();
	EXPECT_EQ(Resumed.Query, "ticket=T1-secret%20%26x");
	EXPECT_EQ(Resumed.GetHeader("Cookie"), "sess=CookieSecret");
	EXPECT_EQ(Resumed.GetHeader("X-Dravik-Correlation-ID"), Sent[0].GetHeader("X-Dravik-Correlation-ID"));

	// A state for another room is ignored, apart from its warning.
	Room->AddWaitingRoom(TEXT("other"), Backend.GetBaseUrl().Mid(7));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Empty(204));
	ASSERT_NE(Begin(TEXT("other"), State), 0u);
	ASSERT_TRUE(PumpReports(4));
	EXPECT_TRUE(Polls(Backend).back().Query.empty());
	EXPECT_TRUE(Log.HasLine(TEXT("FRoomData: Ignoring serialized state for a different room"), ELogVerbosity::Warning));
	Begin(FString(), TEXT("not json"));
	EXPECT_TRUE(Log.HasLine(TEXT("FRoomData: Ignoring invalid serialized state ([REDACTED])"), ELogVerbosity::Warning));
}

TEST_F(FWaitingRoomTest, FailedPollsRetryUntilTheBudgetIsSpent)
{
	Backend.SetReply("GET", RoomPath, FLoopbackReply::Json(503, MakeErrorBody("errors.com.dravikgames.common.server_error", "busy", 1)));
	ASSERT_NE(Begin(), 0u);
	const double Expected[] = {180.0, 120.0, 60.0, 0.0};
	for (int32 Index = 0; Index < 4; ++Index)
	{
		ASSERT_TRUE(PumpReports(Index + 1));
		EXPECT_EQ(Reports[Index].Status, FWaitingRoomStatus::EStatus::Error);
		EXPECT_DOUBLE_EQ(Reports[Index].SecondsLeft, Expected[Index]) << Index;
		EXPECT_EQ(Reports[Index].bFinished, Index == 3);
		// Each retry waits the interval.
		Clock.Advance(59.9);
		TickFrames();
		EXPECT_EQ(Polls(Backend).size(), static_cast<size_t>(Index + 1));
		Clock.Advance(0.1);
		if (Index < 3)
		{
			ASSERT_TRUE(PumpPolls(Backend, Index + 2));
		}
	}
	TickFrames();
	EXPECT_EQ(Polls(Backend).size(), 4u);

	// A client error drops the ticket and retries without the interval the first time; no
	// answer at all does so every time. Even those wait the floor between two polls.
	Reports.Empty();
	Backend.ClearRequests();
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T1-secret\",\"retryTime\":0}"));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.x", "no ticket", 1)));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Drop());
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Drop());
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Empty(204));
	ASSERT_NE(Begin(), 0u);
	for (int32 Poll = 1; Poll <= 5; ++Poll)
	{
		ASSERT_TRUE(PumpReports(Poll));
		if (Poll < 5)
		{
			Clock.Advance(MinPollSeconds - 0.1);
			TickFrames();
			EXPECT_EQ(Polls(Backend).size(), static_cast<size_t>(Poll));
			Clock.Advance(0.1);
		}
	}
	const std::vector<FLoopbackRequest> Sent = Polls(Backend);
	ASSERT_EQ(Sent.size(), 5u);
	EXPECT_EQ(Sent[1].Query, "ticket=T1-secret");
	EXPECT_TRUE(Sent[2].Query.empty());
	EXPECT_TRUE(Reports.Last().bFinished);
	EXPECT_EQ(Reports.Last().Status, FWaitingRoomStatus::EStatus::Ready);
}

TEST_F(FWaitingRoomTest, AnswersWithoutAUsableRetryTimeWaitTheFloor)
{
	const char* const Answers[] = {
		R"({"ticketId":"T1-secret"})",
		R"({"ticketId":"T1-secret","retryTime":null})",
		R"({"ticketId":"T1-secret","retryTime":"soon"})",
		R"({"ticketId":"T1-secret","retryTime":0})",
		R"({"ticketId":"T1-secret","retryTime":-30})",
	};
	for (const char* Answer : Answers)
	{
		SCOPED_TRACE(Answer);
		Backend.ClearRequests();
		Backend.SetReply("GET", RoomPath, FLoopbackReply::Json(200, Answer));
		// Counted before each poll goes out: its answer may be reported by the frame that sees it sent.
		int32 ReportsAfterPoll = Reports.Num() + 1;
		const uint64 Handle = Begin();
		ASSERT_NE(Handle, 0u);
		ASSERT_TRUE(PumpPolls(Backend, 1));
		// However many frames pass at one time, the room is asked once; then once per floor.
		for (size_t Poll = 1; Poll <= 3; ++Poll)
		{
			ASSERT_TRUE(PumpReports(ReportsAfterPoll));
			EXPECT_EQ(Reports.Last().Status, FWaitingRoomStatus::EStatus::Waiting);
			Clock.Advance(MinPollSeconds - 0.1);
			TickFrames();
			EXPECT_EQ(Polls(Backend).size(), Poll);
			ReportsAfterPoll = Reports.Num() + 1;
			Clock.Advance(0.1);
			ASSERT_TRUE(PumpPolls(Backend, Poll + 1));
		}
		ASSERT_TRUE(PumpReports(ReportsAfterPoll));
		EXPECT_EQ(Reports.Num(), ReportsAfterPoll);
		EXPECT_TRUE(Room->CancelWait(Handle));
	}
}

TEST_F(FWaitingRoomTest, AnswerValuesThatCannotGoIntoAPollAreRefused)
{
	struct FCase
	{
		const char* Name;
		std::string Body;
		const TCHAR* Reason;
	};
	const FCase Cases[] = {
		{"CR LF in the correlation id", R"({"ticketId":"T2","correlationId":"c\r\nX-Injected: 1"})", TEXT("correlationId holds the control character 0x0d")},
		{"CR LF in the cookie", R"({"ticketId":"T2","cookie":"a=b\r\nX-Injected: 1"})", TEXT("cookie holds the control character 0x0d")},
		{"a NUL in the ticket", R"({"ticketId":"T2\u0000x"})", TEXT("ticketId holds the control character 0x00")},
		{"a huge correlation id", "{\"ticketId\":\"T2\",\"correlationId\":\"" + std::string(300, 'c') + "\"}", TEXT("correlationId is longer than 256 characters")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.ClearRequests();
		Reports.Empty();
		Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, Case.Body));
		Backend.QueueReply("GET", RoomPath, FLoopbackReply::Empty(204));
		ASSERT_NE(Begin(), 0u);
		ASSERT_TRUE(PumpReports(1));
		EXPECT_EQ(Reports[0].Status, FWaitingRoomStatus::EStatus::Error);
		EXPECT_FALSE(Reports[0].bFinished);
		EXPECT_TRUE(Log.HasLine(FString(TEXT("IssueRoomRequest answer refused: ")) + Case.Reason, ELogVerbosity::Warning));
		Clock.Advance(60.0);
		ASSERT_TRUE(PumpReports(2));
		// Nothing of the refused answer reached the next poll.
		const std::vector<FLoopbackRequest> Sent = Polls(Backend);
		ASSERT_EQ(Sent.size(), 2u);
		EXPECT_FALSE(Sent[1].HasHeader("X-Injected"));
		EXPECT_TRUE(Sent[1].Query.empty());
		EXPECT_FALSE(Sent[1].HasHeader("Cookie"));
		EXPECT_EQ(Sent[1].GetHeader("X-Dravik-Correlation-ID"), Sent[0].GetHeader("X-Dravik-Correlation-ID"));
	}
}

TEST_F(FWaitingRoomTest, ErrorLinesKeepTheTicketOut)
{
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, R"({"ticketId":"T1-secret","retryTime":30})"));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Text(502, "<html>Bad gateway</html>", "text/html"));
	ASSERT_NE(Begin(), 0u);
	ASSERT_TRUE(PumpReports(1));
	Clock.Advance(30.0);
	ASSERT_TRUE(PumpReports(2));
	EXPECT_EQ(Polls(Backend).back().Query, "ticket=T1-secret");
	// The line names the host and the path; the ticket in the query is the wait's secret.
	EXPECT_TRUE(Log.HasLine(TEXT("IssueRoomRequest server error: HTTP 502 response from ") + Backend.GetBaseUrl() + TEXT("/qo/api/waitingroom?..."),
		ELogVerbosity::Warning));
}

class FWaitingRoomConfigTest : public FWaitingRoomTest
{
	FString RoomIni() const override { return FString::Printf(TEXT("RetryConfigUrl=http://127.0.0.1:%d/cfg\n"), Backend.GetPort()); }
};

TEST_F(FWaitingRoomConfigTest, RetryConfigurationFromTheSharedFile)
{
	Backend.SetReply("GET", RoomPath, FLoopbackReply::Json(503, MakeErrorBody("errors.com.dravikgames.x", "down", 1)));
	Backend.SetReply("GET", "/cfg/Vostrel/retryconfig.json", FLoopbackReply::Json(404, "{}"));
	Backend.SetReply("GET", "/cfg/retryconfig.json", FLoopbackReply::Json(200, "{\"maxRetryCount\":1,\"retryInterval\":5,\"failAction\":\"continue\"}"));
	ASSERT_NE(Begin(), 0u);
	ASSERT_TRUE(PumpReports(1));
	EXPECT_FALSE(Reports[0].bFinished);
	// The room's folder first, then the shared file; the retry follows the fetched interval.
	ASSERT_TRUE(PumpLogLine(TEXT("QueryRetryConfig read for room Vostrel")));
	EXPECT_EQ(Backend.CountRequests("GET", "/cfg/retryconfig.json"), 1u);
	EXPECT_EQ(Backend.CountRequests("GET", "/cfg/Vostrel/retryconfig.json"), 1u);
	TickFrames();
	EXPECT_EQ(Polls(Backend).size(), 1u);
	Clock.Advance(5.0);
	ASSERT_TRUE(PumpReports(2));
	// The budget of one retry is spent; "continue" lets the player in.
	EXPECT_EQ(Reports[1].Status, FWaitingRoomStatus::EStatus::Ready);
	EXPECT_TRUE(Reports[1].bFinished);

	// The configuration is fetched once per room.
	ASSERT_NE(Begin(), 0u);
	ASSERT_TRUE(PumpReports(3));
	EXPECT_EQ(Backend.CountRequests("GET", "/cfg/retryconfig.json"), 1u);
}

TEST_F(FWaitingRoomConfigTest, TimeLeftIsBoundedWhateverTheConfigurationSays)
{
	Backend.SetReply("GET", RoomPath, FLoopbackReply::Json(503, MakeErrorBody("errors.com.dravikgames.x", "down", 1)));
	Backend.SetReply("GET", "/cfg/Vostrel/retryconfig.json", FLoopbackReply::Json(200, R"({"maxRetryCount":2147483647,"retryInterval":3600})"));
	ASSERT_NE(Begin(), 0u);
	ASSERT_TRUE(PumpReports(1));
	ASSERT_TRUE(PumpLogLine(TEXT("QueryRetryConfig read for room Vostrel")));
	// The fetched configuration schedules the retry an hour on; its report gives the time left.
	Clock.Advance(3600.0);
	ASSERT_TRUE(PumpReports(2));
	EXPECT_EQ(Reports[1].Status, FWaitingRoomStatus::EStatus::Error);
	EXPECT_FALSE(Reports[1].bFinished);
	EXPECT_DOUBLE_EQ(Reports[1].SecondsLeft, 365.0 * 24 * 3600);
	// A negative count is no budget at all: no time is left, never less than none.
	Backend.SetReply("GET", "/cfg/Other/retryconfig.json", FLoopbackReply::Json(200, R"({"maxRetryCount":-5,"retryInterval":60})"));
	Room->AddWaitingRoom(TEXT("Other"), FString::Printf(TEXT("127.0.0.1:%d"), Backend.GetPort()));
	ASSERT_NE(Begin(TEXT("Other")), 0u);
	ASSERT_TRUE(PumpReports(3));
	ASSERT_TRUE(PumpLogLine(TEXT("QueryRetryConfig read for room Other")));
	Clock.Advance(60.0);
	ASSERT_TRUE(PumpReports(4));
	EXPECT_GE(Reports[3].SecondsLeft, 0.0);
	EXPECT_TRUE(Reports[3].bFinished);
}

TEST_F(FWaitingRoomTest, DomainChangesAndRoomsNamedByTheHost)
{
	FLoopbackBackend Moved;
	Room->AddWaitingRoom(TEXT("alpha"), FString::Printf(TEXT("127.0.0.1:%d"), Backend.GetPort()));
	Room->AddWaitingRoom(TEXT("gamma"), FString::Printf(TEXT("127.0.0.1:%d"), Backend.GetPort()));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T1-secret\",\"retryTime\":0}"));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T2\",\"retryTime\":0}").WithDelay(std::chrono::milliseconds(300)));
	ASSERT_NE(Begin(TEXT("alpha")), 0u);
	ASSERT_TRUE(PumpReports(1));
	Clock.Advance(MinPollSeconds);
	ASSERT_TRUE(PumpPolls(Backend, 2));

	// The same host in other letters changes nothing; a new host drops the answer in flight and
	// the next poll goes there without ticket or cookie.
	Room->AddWaitingRoom(TEXT("ALPHA"), FString::Printf(TEXT("127.0.0.1:%d"), Backend.GetPort()));
	Room->AddWaitingRoom(TEXT("alpha"), FString::Printf(TEXT("127.0.0.1:%d"), Moved.GetPort()));
	Moved.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T3\",\"roomName\":\"beta\"}"));
	Moved.QueueReply("GET", RoomPath,
		FLoopbackReply::Json(200, "{\"ticketId\":\"T4\",\"roomName\":\"gamma\",\"cookie\":\"moved=CookieSecret\",\"retryTime\":0}")
			.WithHeader("Set-Cookie", "moved=CookieSecret"));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Empty(204));
	ASSERT_TRUE(PumpReports(2));
	ASSERT_EQ(Polls(Moved).size(), 1u);
	EXPECT_TRUE(Polls(Moved)[0].Query.empty());
	EXPECT_FALSE(Polls(Moved)[0].HasHeader("Cookie"));
	// A room the host names that this client does not know is an error, not a lookup.
	EXPECT_EQ(Reports[1].Status, FWaitingRoomStatus::EStatus::Error);
	EXPECT_FALSE(Reports[1].bFinished);
	EXPECT_TRUE(Log.HasLine(TEXT("answer names an unknown waiting room beta"), ELogVerbosity::Warning));
	// A known one is followed: the wait moves to gamma's host, and starts over in line there:
	// one host's ticket and cookie are never sent to another.
	Clock.Advance(60.0);
	ASSERT_TRUE(PumpReports(3));
	EXPECT_EQ(Reports[2].Status, FWaitingRoomStatus::EStatus::Waiting);
	Clock.Advance(MinPollSeconds);
	ASSERT_TRUE(PumpReports(4));
	EXPECT_EQ(Reports[3].Status, FWaitingRoomStatus::EStatus::Ready);
	EXPECT_TRUE(Polls(Backend).back().Query.empty());
	EXPECT_FALSE(Polls(Backend).back().HasHeader("Cookie"));
}

TEST_F(FWaitingRoomTest, CancelAndConfigurationRefresh)
{
	Backend.SetReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T1-secret\",\"retryTime\":1000}").WithDelay(std::chrono::milliseconds(100)));
	const uint64 First = Begin();
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { Subsystem->Tick(0.0f); return Polls(Backend).size() == 1; }));
	EXPECT_TRUE(Room->CancelWait(First));

	// The next wait's answer comes after the cancelled one's: only it is reported. A refresh of
	// the configuration then drops the waits on the game's room without a word.
	Backend.SetReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T1-secret\",\"retryTime\":1000}").WithDelay(std::chrono::milliseconds(300)));
	const uint64 Second = Begin();
	ASSERT_TRUE(PumpReports(1));
	EXPECT_EQ(Reports.Num(), 1);
	Room->UpdateServiceConfig(false);
	EXPECT_TRUE(Room->DumpState(Second).IsEmpty());
	EXPECT_FALSE(Room->CancelWait(Second));
	EXPECT_TRUE(Room->WaitingRoomExists(FString()));
}
} // namespace WaitingRoomKovoTests
