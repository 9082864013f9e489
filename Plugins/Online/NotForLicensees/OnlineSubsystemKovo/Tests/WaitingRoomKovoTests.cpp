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

	/** Ticks until the wait reported Count times in all. */
	bool PumpReports(int32 Count)
	{
		return KovoTesting::PumpUntil([this, Count] {
			Subsystem->Tick(0.0f);
			return Reports.Num() >= Count;
		});
	}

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
	KovoTesting::PumpFrames(5);
	EXPECT_EQ(Polls(Backend).size(), 1u);
	Clock.Advance(30.0);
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
		KovoTesting::PumpFrames(3);
		EXPECT_EQ(Polls(Backend).size(), static_cast<size_t>(Index + 1));
		Clock.Advance(60.0);
	}
	KovoTesting::PumpFrames(3);
	EXPECT_EQ(Polls(Backend).size(), 4u);

	// A client error drops the ticket and retries at once the first time; no answer at all
	// retries at once every time.
	Reports.Empty();
	Backend.ClearRequests();
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T1-secret\",\"retryTime\":0}"));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.x", "no ticket", 1)));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Drop());
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Drop());
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Empty(204));
	ASSERT_NE(Begin(), 0u);
	ASSERT_TRUE(PumpReports(5));
	const std::vector<FLoopbackRequest> Sent = Polls(Backend);
	ASSERT_EQ(Sent.size(), 5u);
	EXPECT_EQ(Sent[1].Query, "ticket=T1-secret");
	EXPECT_TRUE(Sent[2].Query.empty());
	EXPECT_TRUE(Reports.Last().bFinished);
	EXPECT_EQ(Reports.Last().Status, FWaitingRoomStatus::EStatus::Ready);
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
	ASSERT_TRUE(KovoTesting::PumpUntil([this] { Subsystem->Tick(0.0f); return Backend.CountRequests("GET", "/cfg/retryconfig.json") == 1; }));
	EXPECT_EQ(Backend.CountRequests("GET", "/cfg/Vostrel/retryconfig.json"), 1u);
	KovoTesting::PumpFrames(3);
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

TEST_F(FWaitingRoomTest, DomainChangesAndRoomsNamedByTheHost)
{
	FLoopbackBackend Moved;
	Room->AddWaitingRoom(TEXT("alpha"), FString::Printf(TEXT("127.0.0.1:%d"), Backend.GetPort()));
	Room->AddWaitingRoom(TEXT("gamma"), FString::Printf(TEXT("127.0.0.1:%d"), Backend.GetPort()));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T1-secret\",\"retryTime\":0}"));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T2\",\"retryTime\":0}").WithDelay(std::chrono::milliseconds(300)));
	ASSERT_NE(Begin(TEXT("alpha")), 0u);
	ASSERT_TRUE(PumpReports(1));
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { Subsystem->Tick(0.0f); return Polls(Backend).size() == 2; }));

	// The same host in other letters changes nothing; a new host drops the answer in flight and
	// the next poll goes there without ticket or cookie.
	Room->AddWaitingRoom(TEXT("ALPHA"), FString::Printf(TEXT("127.0.0.1:%d"), Backend.GetPort()));
	Room->AddWaitingRoom(TEXT("alpha"), FString::Printf(TEXT("127.0.0.1:%d"), Moved.GetPort()));
	Moved.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T3\",\"roomName\":\"beta\"}"));
	Moved.QueueReply("GET", RoomPath, FLoopbackReply::Json(200, "{\"ticketId\":\"T4\",\"roomName\":\"gamma\",\"retryTime\":0}"));
	Backend.QueueReply("GET", RoomPath, FLoopbackReply::Empty(204));
	ASSERT_TRUE(PumpReports(2));
	ASSERT_EQ(Polls(Moved).size(), 1u);
	EXPECT_TRUE(Polls(Moved)[0].Query.empty());
	EXPECT_FALSE(Polls(Moved)[0].HasHeader("Cookie"));
	// A room the host names that this client does not know is an error, not a lookup.
	EXPECT_EQ(Reports[1].Status, FWaitingRoomStatus::EStatus::Error);
	EXPECT_FALSE(Reports[1].bFinished);
	EXPECT_TRUE(Log.HasLine(TEXT("answer names an unknown waiting room beta"), ELogVerbosity::Warning));
	// A known one is followed: the wait moves to gamma's host.
	Clock.Advance(60.0);
	ASSERT_TRUE(PumpReports(4));
	EXPECT_EQ(Reports[2].Status, FWaitingRoomStatus::EStatus::Waiting);
	EXPECT_EQ(Reports[3].Status, FWaitingRoomStatus::EStatus::Ready);
	EXPECT_EQ(Polls(Backend).back().Query, "ticket=T4");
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
