// Hosting a game session on the matchmaking service: create, heartbeats, update, start, end,
// destroy and player registration, through libcurl against the loopback backend.
#include "SessionKovoTestFixture.h"

#include "OnlineSessionAsyncKovo.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "SocketSubsystem.h"

using namespace KovoSessionTests;

namespace
{
	const FName Game(TEXT("Game"));

	std::string Lines(std::initializer_list<const char*> Parts)
	{
		std::string Result;
		for (const char* Part : Parts)
		{
			if (!Result.empty())
			{
				Result += "\r\n";
			}
			Result += Part;
		}
		return Result;
	}

	std::string HostIdOf(const FNamedOnlineSession& Session)
	{
		return Session.OwningUserId.IsValid() ? Utf8(Session.OwningUserId->ToString()) : std::string();
	}

	std::string JsonStringField(const std::string& Body, const char* Key)
	{
		TSharedPtr<FJsonObject> Object;
		FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(FString::FromUtf8(Body)), Object);
		return Object.IsValid() ? Utf8(Object->GetStringField(FString(Key))) : std::string();
	}
}

class FSessionHostingTest : public FSessionKovoTest
{
protected:
	EOnlineServerConnectionStatus::Type SubsystemStatus() const { return FOnlineSubsystemKovoTestAccess::GetConnectionStatus(*Subsystem); }

	FOnlineVoiceImpl& Voice() { return static_cast<FOnlineVoiceImpl&>(*Subsystem->GetVoiceInterface()); }
};

TEST_F(FSessionHostingTest, CreateSendsTheSessionDocumentAndReadsTheServiceAnswerBack)
{
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-1");
	ASSERT_NE(Session, nullptr);

	const std::vector<FLoopbackRequest> Creates = RequestsTo("POST", SessionPath);
	ASSERT_EQ(Creates.size(), 1u);
	const FLoopbackRequest& Create = Creates[0];
	EXPECT_EQ(Create.Query, "");
	EXPECT_EQ(Create.GetHeader("Content-Type"), "application/json");
	EXPECT_EQ(Create.GetHeader("Authorization"), "bearer " + Utf8(HostToken));
	EXPECT_EQ(Create.GetHeader("User-Agent"), "game=Vostrel, engine=Tarnel, build=++Kovo+Main-CL-0");
	EXPECT_EQ(Create.GetHeader("X-Dravik-Correlation-ID").rfind("Tarnel-", 0), 0u);
	EXPECT_EQ(Create.Body, Lines({"{", "\t\"ownerId\": \"host-account\",", "\t\"ownerName\": \"InvalidKOVOUser\",", "\t\"serverName\": \"InvalidKOVOUser\",",
							   "\t\"maxPublicPlayers\": 4,", "\t\"maxPrivatePlayers\": 0,", "\t\"shouldAdvertise\": true,", "\t\"allowJoinInProgress\": true,",
							   "\t\"isDedicated\": false,", "\t\"usesStats\": false,", "\t\"allowInvites\": true,", "\t\"usesPresence\": false,",
							   "\t\"allowJoinViaPresence\": false,", "\t\"allowJoinViaPresenceFriendsOnly\": false,", "\t\"buildUniqueId\": \"0\",",
							   "\t\"attributes\": {},", "\t\"serverPort\": 7777,", "\t\"openPrivatePlayers\": 0,", "\t\"openPublicPlayers\": 4,",
							   "\t\"sortWeight\": 0,", "\t\"publicPlayers\": [],", "\t\"privatePlayers\": []", "}"}));

	// The answer's id and address become the session info; the owner is read back too.
	EXPECT_EQ(Session->SessionState, EOnlineSessionState::Pending);
	ASSERT_TRUE(Session->SessionInfo.IsValid());
	EXPECT_EQ(Session->SessionInfo->ToString(), FString(TEXT("sess-1")));
	EXPECT_EQ(static_cast<FOnlineSessionInfoKovo&>(*Session->SessionInfo).HostAddr->ToString(true), FString(TEXT("127.0.0.1:7777")));
	EXPECT_EQ(HostIdOf(*Session), "host-account");

	// Local user 0 is then registered, as a public player, and becomes the local talker.
	const std::vector<FLoopbackRequest> Registers = RequestsTo("POST", SessionPath + "/sess-1/players");
	ASSERT_EQ(Registers.size(), 1u);
	EXPECT_EQ(Registers[0].Body, Lines({"{", "\t\"publicPlayers\": [", "\t\t\"host-account\"", "\t],", "\t\"privatePlayers\": []", "}"}));
	EXPECT_EQ(Registers[0].GetHeader("Content-Type"), "application/json");
	ASSERT_EQ(Session->RegisteredPlayers.Num(), 1);
	EXPECT_EQ(Session->PendingRegistrationCount, 0);
	EXPECT_EQ(Session->NumOpenPublicConnections, 3);
	EXPECT_TRUE(Voice().IsLocalTalkerRegistered(0));
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Create Game 1"), TEXT("Register Game [host-account] 1")}));
	EXPECT_FALSE(Log.HasLine(TEXT("mismatch")));
	// Payloads stay out of the log unless asked for.
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Sending CreateInternetSession request. url=") + Backend.Url(FString(TEXT("/qo/api/matchmaking/session"))) +
		TEXT(", json=<Payload>")));
}

TEST_F(FSessionHostingTest, CreateAnswersThatGiveNoUsableSessionRemoveIt)
{
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const TCHAR* Line;
	};
	const FCase Cases[] = {
		{"no id", FLoopbackReply::Json(200, "{\"serverAddress\":\"2130706433\",\"serverPort\":7777}"), TEXT("CreateSession request failed. Invalid response payload=")},
		{"not json", FLoopbackReply::Text(200, "created"), TEXT("CreateSession request failed. Invalid response")},
		{"no address", FLoopbackReply::Json(200, CreatedSessionJson("sess-2", "host-account", "0.0.0.0")), TEXT("CreateSession failed to parse session Game")},
		{"unknown", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.common.not_found", "gone", 1004)), TEXT("CreateSession request failed. Invalid response. CorrId=Tarnel-")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Events.Empty();
		Log.Clear();
		Backend.QueueReply("POST", SessionPath, Case.Reply);
		EXPECT_TRUE(Sessions->CreateSession(0, Game, MatchSettings()));
		EXPECT_EQ(Sessions->GetSessionState(Game), EOnlineSessionState::Creating);
		ASSERT_TRUE(WaitForEvent(TEXT("Create Game 0")));
		EXPECT_EQ(Sessions->GetNamedSession(Game), nullptr);
		EXPECT_TRUE(Log.HasLine(Case.Line)) << Utf8(Log.GetText());
	}
	EXPECT_EQ(SubsystemStatus(), EOnlineServerConnectionStatus::InvalidSession);
}

TEST_F(FSessionHostingTest, TheAdvertisedPortMustMatchTheNetDriver)
{
	SetNetDriverPort(Subsystem->GetInstanceName(), 7777);
	Backend.QueueReply("POST", SessionPath, FLoopbackReply::Json(200, CreatedSessionJson("sess-3", "host-account", "10.0.0.5", 7778)));
	ASSERT_TRUE(Sessions->CreateSession(0, Game, MatchSettings()));
	ASSERT_TRUE(WaitForEvent(TEXT("Create Game 1")));
	SetNetDriverPort(Subsystem->GetInstanceName(), 0);

	const FOnlineSessionInfoKovo& Info = static_cast<FOnlineSessionInfoKovo&>(*Sessions->GetNamedSession(Game)->SessionInfo);
	EXPECT_EQ(Info.HostAddr->ToString(true), FString(TEXT("10.0.0.5:7777")));
	EXPECT_TRUE(Log.HasLine(TEXT("Port advertised [7778] does not match net driver port [7777], ignoring backend, but matchmaking will be broken."),
		ELogVerbosity::Error));
}

TEST_F(FSessionHostingTest, HeartbeatsComeEveryThirtySecondsAndBackOffAfterFailures)
{
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-hb");
	ASSERT_NE(Session, nullptr);
	const std::string HeartbeatPath = SessionPath + "/sess-hb/heartbeat";
	// The last successful task (the registration) counts as a heartbeat.
	const double LastBeat = Session->LastHeartbeatTime;
	EXPECT_DOUBLE_EQ(LastBeat, Clock.Seconds());

	size_t Beats = 0;
	auto ExpectBeatAfter = [&](double Delay, const FLoopbackReply& Reply) {
		Backend.QueueReply("POST", HeartbeatPath, Reply);
		Clock.Advance(Delay - 0.05);
		Subsystem->Tick(0.0f);
		EXPECT_EQ(Session->PendingOperationCount, 0) << "a heartbeat before " << Delay << " s";
		Clock.Advance(0.1);
		Subsystem->Tick(0.0f);
		EXPECT_EQ(Session->PendingOperationCount, 1) << "no heartbeat after " << Delay << " s";
		++Beats;
		ASSERT_TRUE(WaitForSessionIdle(Game));
		EXPECT_EQ(RequestsTo("POST", HeartbeatPath).size(), Beats);
	};

	ExpectBeatAfter(30.0, FLoopbackReply::Empty(204));
	EXPECT_EQ(Session->HeartbeatFailureCount, 0);
	const double Delays[] = {5.0, 10.0, 15.0, 20.0, 25.0, 30.0, 30.0};
	ExpectBeatAfter(30.0, FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "down", 1000)));
	for (int32 Index = 0; Index < static_cast<int32>(std::size(Delays)); ++Index)
	{
		SCOPED_TRACE(Index);
		EXPECT_EQ(Session->HeartbeatFailureCount, Index + 1);
		const bool bLast = Index + 1 == static_cast<int32>(std::size(Delays));
		ExpectBeatAfter(Delays[Index], bLast ? FLoopbackReply::Empty(204)
											 : FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "down", 1000)));
	}
	// One success brings the interval back to 30 s.
	EXPECT_EQ(Session->HeartbeatFailureCount, 0);
	ExpectBeatAfter(30.0, FLoopbackReply::Empty(204));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: UpdateSessionHeartbeatUrl request failed. url=") + Backend.Url(FString::FromUtf8(HeartbeatPath)), ELogVerbosity::Warning));
	EXPECT_EQ(Events.Num(), 2) << "heartbeats fire no session delegate";
}

TEST_F(FSessionHostingTest, SessionsThatAreNotHostedHereOrBusyGetNoHeartbeat)
{
	FNamedOnlineSessionKovo* Hosted = CreateHostedSession(Game, "sess-busy");
	ASSERT_NE(Hosted, nullptr);
	// Not owned: another player's session with a session info.
	FNamedOnlineSessionKovo* Joined = static_cast<FNamedOnlineSessionKovo*>(Sessions->AddNamedSession(FName(TEXT("Joined")), MatchSettings()));
	Joined->OwningUserId = MakeShared<FUniqueNetIdString>(TEXT("someone-else"));
	Joined->HostingPlayerNum = 0;
	Joined->SessionState = EOnlineSessionState::Pending;
	Joined->SessionInfo = MakeShared<FOnlineSessionInfoKovo>(MakeShared<FUniqueNetIdString>(TEXT("sess-other")));
	// Hosted but without session info, and hosted but LAN.
	FNamedOnlineSessionKovo* NoInfo = static_cast<FNamedOnlineSessionKovo*>(Sessions->AddNamedSession(FName(TEXT("NoInfo")), MatchSettings()));
	NoInfo->OwningUserId = MakeShared<FUniqueNetIdString>(HostAccount);
	NoInfo->HostingPlayerNum = 0;
	NoInfo->SessionState = EOnlineSessionState::Pending;
	// Busy: a tracked task is in flight.
	Hosted->UpdatePendingOperationCount(true);

	Clock.Advance(120.0);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(Joined->PendingOperationCount, 0);
	EXPECT_EQ(NoInfo->PendingOperationCount, 0);
	EXPECT_EQ(Hosted->PendingOperationCount, 1);
	Hosted->UpdatePendingOperationCount(false);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(Hosted->PendingOperationCount, 1) << "the hosted session beats once it is free";
	ASSERT_TRUE(WaitForSessionIdle(Game));
	EXPECT_EQ(RequestsTo("POST", SessionPath + "/sess-other/heartbeat").size(), 0u);
}

TEST_F(FSessionHostingTest, ServersSendClientCredentialsAndAClientHostItsUserToken)
{
	// A listen server hosts with the server's client credentials and its user as owner.
	Subsystem->SetListenServer(true);
	CreateHostedSession(FName(TEXT("Listen")), "sess-listen");
	Subsystem->SetListenServer(false);
	const std::vector<FLoopbackRequest> ListenCreate = RequestsTo("POST", SessionPath);
	ASSERT_EQ(ListenCreate.size(), 1u);
	EXPECT_EQ(ListenCreate[0].GetHeader("Authorization"), "bearer " + Utf8(ServerToken));
	EXPECT_EQ(JsonStringField(ListenCreate[0].Body, "ownerId"), "host-account");

	// A dedicated server owns every session under one made-up id and its host name.
	Subsystem->SetForceDedicated(true);
	for (const TCHAR* Name : {TEXT("A"), TEXT("B")})
	{
		Backend.QueueReply("POST", SessionPath, FLoopbackReply::Json(200, CreatedSessionJson(Utf8(FString(TEXT("sess-")) + Name), "ds")));
		EXPECT_TRUE(Sessions->CreateSession(0, FName(Name), MatchSettings()));
		ASSERT_TRUE(WaitForEvent(FString::Printf(TEXT("Create %s 1"), Name)));
	}
	const std::vector<FLoopbackRequest> Creates = RequestsTo("POST", SessionPath);
	ASSERT_EQ(Creates.size(), 3u);
	FString HostName;
	ASSERT_TRUE(ISocketSubsystem::Get()->GetHostName(HostName));
	const std::string OwnerName = Utf8(FString::Printf(TEXT("[DS]%s-%d"), *HostName, static_cast<int32>(FPlatformProcess::GetCurrentProcessId())));
	for (size_t Index = 1; Index < 3; ++Index)
	{
		EXPECT_EQ(Creates[Index].GetHeader("Authorization"), "bearer " + Utf8(ServerToken));
		EXPECT_EQ(JsonStringField(Creates[Index].Body, "ownerName"), OwnerName);
		EXPECT_EQ(JsonStringField(Creates[Index].Body, "ownerId").size(), 32u);
		EXPECT_NE(Creates[Index].Body.find("\"isDedicated\": true"), std::string::npos);
	}
	EXPECT_EQ(JsonStringField(Creates[1].Body, "ownerId"), JsonStringField(Creates[2].Body, "ownerId"));
	// A dedicated server registers nobody of its own.
	EXPECT_EQ(RequestsTo("POST", SessionPath + "/sess-A/players").size(), 0u);
	EXPECT_TRUE(Sessions->GetNamedSession(FName(TEXT("A")))->RegisteredPlayers.IsEmpty());
	Subsystem->SetForceDedicated(false);
}

TEST_F(FSessionHostingTest, UpdateSendsTheDocumentAndAppliesTheOpenSlots)
{
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-up");
	ASSERT_NE(Session, nullptr);
	Backend.SetReply("PUT", SessionPath + "/sess-up",
		FLoopbackReply::Json(200, "{\"openPublicPlayers\":6,\"openPrivatePlayers\":0,\"publicPlayers\":[\"host-account\"],\"privatePlayers\":[]}"));
	FOnlineSessionSettings Settings = MatchSettings();
	Settings.NumPublicConnections = 7;
	Settings.Set(FName(TEXT("MapName")), FString(TEXT("DM-Deck")), EOnlineDataAdvertisementType::ViaOnlineService);
	EXPECT_TRUE(Sessions->UpdateSession(Game, Settings, true));
	ASSERT_TRUE(WaitForEvent(TEXT("Update Game 1")));

	const std::vector<FLoopbackRequest> Puts = RequestsTo("PUT", SessionPath + "/sess-up");
	ASSERT_EQ(Puts.size(), 1u);
	EXPECT_EQ(Puts[0].Body.rfind("{\"ownerId\":\"host-account\",", 0), 0u) << Puts[0].Body;
	EXPECT_NE(Puts[0].Body.find("\"maxPublicPlayers\":7,"), std::string::npos);
	EXPECT_NE(Puts[0].Body.find("\"attributes\":{\"MAPNAME_s\":\"DM-Deck\"},\"id\":\"sess-up\",\"serverAddress\":\"2130706433\",\"serverPort\":7777,"),
		std::string::npos)
		<< Puts[0].Body;
	EXPECT_NE(Puts[0].Body.find("\"publicPlayers\":[\"host-account\"],\"privatePlayers\":[]}"), std::string::npos);
	EXPECT_EQ(Session->NumOpenPublicConnections, 6);
	EXPECT_FALSE(Log.HasLine(TEXT("mismatch")));

	// Without a refresh nothing is sent and the answer comes at once.
	EXPECT_TRUE(Sessions->UpdateSession(Game, Settings, false));
	EXPECT_EQ(Events.Last(), FString(TEXT("Update Game 1")));
	EXPECT_EQ(Events.Num(), 4);
	EXPECT_EQ(RequestsTo("PUT", SessionPath + "/sess-up").size(), 1u);
}

TEST_F(FSessionHostingTest, PlayersRegisterWithBothKeysAndUnregisterWithABareArray)
{
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-reg");
	ASSERT_NE(Session, nullptr);
	const std::string PlayersPath = SessionPath + "/sess-reg/players";
	Backend.ClearRequests();
	Events.Empty();

	// Invited players are private; one already registered is skipped, and so is a repeat.
	Backend.QueueReply("POST", PlayersPath,
		FLoopbackReply::Json(200, "{\"publicPlayers\":[\"host-account\"],\"privatePlayers\":[\"p2\"],\"openPublicPlayers\":3,\"openPrivatePlayers\":-1}"));
	EXPECT_TRUE(Sessions->RegisterPlayers(Game, Ids({TEXT("p2"), TEXT("host-account"), TEXT("p2")}), true));
	EXPECT_EQ(Session->PendingRegistrationCount, 1);
	EXPECT_TRUE(Voice().IsRemoteTalkerRegistered(FUniqueNetIdString(TEXT("p2"))));
	ASSERT_TRUE(WaitForEvent(TEXT("Register Game [p2] 1")));
	EXPECT_EQ(Session->PendingRegistrationCount, 0);

	Backend.QueueReply("DELETE", PlayersPath, FLoopbackReply::Json(200, "{\"openPublicPlayers\":3,\"openPrivatePlayers\":0}"));
	EXPECT_TRUE(Sessions->UnregisterPlayers(Game, Ids({TEXT("p2"), TEXT("nobody")})));
	EXPECT_FALSE(Voice().IsRemoteTalkerRegistered(FUniqueNetIdString(TEXT("p2"))));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Player nobody is not part of session (Game)"), ELogVerbosity::Warning));
	ASSERT_TRUE(WaitForEvent(TEXT("Unregister Game [p2] 1")));
	EXPECT_EQ(Session->PendingUnregistrationCount, 0);

	const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
	ASSERT_EQ(Requests.size(), 2u);
	EXPECT_EQ(Requests[0].Body, Lines({"{", "\t\"publicPlayers\": [],", "\t\"privatePlayers\": [", "\t\t\"p2\"", "\t]", "}"}));
	EXPECT_EQ(Requests[1].Method, "DELETE");
	EXPECT_EQ(Requests[1].Path, PlayersPath);
	EXPECT_EQ(Requests[1].GetHeader("Content-Type"), "application/json");
	EXPECT_EQ(Requests[1].Body, Lines({"[", "\t\"p2\"", "]"}));

	// Everyone registered already, or an empty list: no request, success at once.
	EXPECT_TRUE(Sessions->RegisterPlayers(Game, Ids({TEXT("host-account")})));
	EXPECT_TRUE(Sessions->RegisterPlayers(Game, FUniqueNetIdRefList()));
	EXPECT_EQ(Events.Last(), FString(TEXT("Register Game [] 1")));
	EXPECT_EQ(Backend.GetRequestCount(), 2u);
	// No such session, or one without session info.
	EXPECT_FALSE(Sessions->RegisterPlayers(FName(TEXT("Nope")), Ids({TEXT("p9")})));
	EXPECT_EQ(Events.Last(), FString(TEXT("Register Nope [p9] 0")));
}

TEST_F(FSessionHostingTest, AFailedRegistrationTakesThePlayersOutAgain)
{
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-fail");
	ASSERT_NE(Session, nullptr);
	const std::string PlayersPath = SessionPath + "/sess-fail/players";
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
	};
	const FCase Cases[] = {
		{"too few players", FLoopbackReply::Json(400, MakeErrorBody("errors.com.dravikgames.modules.matchmaking.TOO_FEW_PLAYERS", "few", 12001))},
		{"answer without private players", FLoopbackReply::Json(200, "{\"publicPlayers\":[\"p4\"]}")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Events.Empty();
		Backend.QueueReply("POST", PlayersPath, Case.Reply);
		EXPECT_TRUE(Sessions->RegisterPlayers(Game, Ids({TEXT("p4")})));
		EXPECT_EQ(Session->RegisteredPlayers.Num(), 2);
		ASSERT_TRUE(WaitForEvent(TEXT("Register Game [p4] 0")));
		ASSERT_EQ(Session->RegisteredPlayers.Num(), 1);
		EXPECT_EQ(Session->RegisteredPlayers[0]->ToString(), FString(HostAccount));
		EXPECT_EQ(Session->PendingRegistrationCount, 0);
		EXPECT_FALSE(Voice().IsRemoteTalkerRegistered(FUniqueNetIdString(TEXT("p4"))));
		EXPECT_EQ(SubsystemStatus(), EOnlineServerConnectionStatus::Normal);
	}
}

TEST_F(FSessionHostingTest, ServiceErrorsReachTheConnectionStatusAndIdentity)
{
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-err");
	ASSERT_NE(Session, nullptr);
	const std::string StartPath = SessionPath + "/sess-err/start";

	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		EOnlineServerConnectionStatus::Type Status;
		int32 Denials;
	};
	const FCase Cases[] = {
		{"unknown session", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.common.not_found", "gone", 1004)),
			EOnlineServerConnectionStatus::InvalidSession, 0},
		{"token refused", FLoopbackReply::Json(401, MakeErrorBody("Errors.Com.DravikGames.Common.Authentication.Token_Verification_Failed", "bad", 1014)),
			EOnlineServerConnectionStatus::Normal, 1},
		{"other 401", FLoopbackReply::Json(401, MakeErrorBody("errors.com.dravikgames.common.missing_permission", "no", 1023)),
			EOnlineServerConnectionStatus::Normal, 1},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Events.Empty();
		Session->SessionState = EOnlineSessionState::Pending;
		Backend.QueueReply("POST", StartPath, Case.Reply);
		EXPECT_TRUE(Sessions->StartSession(Game));
		EXPECT_EQ(Session->SessionState, EOnlineSessionState::Starting);
		ASSERT_TRUE(WaitForEvent(TEXT("Start Game 0")));
		// A failed start leaves the session in Starting.
		EXPECT_EQ(Session->SessionState, EOnlineSessionState::Starting);
		EXPECT_EQ(SubsystemStatus(), Case.Status);
		EXPECT_EQ(Identity->DeniedCalls, Case.Denials);
	}
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: StartSession request failed. Invalid response. CorrId=Tarnel-"), ELogVerbosity::Warning));

	Session->SessionState = EOnlineSessionState::Pending;
	Backend.QueueReply("POST", StartPath, FLoopbackReply::Empty(204));
	EXPECT_TRUE(Sessions->StartSession(Game));
	ASSERT_TRUE(WaitForEvent(TEXT("Start Game 1")));
	EXPECT_EQ(Session->SessionState, EOnlineSessionState::InProgress);
}

TEST_F(FSessionHostingTest, ARequestTheQueueRefusesEndsItsTaskOnceAndNeverCompletesIntoIt)
{
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-refused");
	ASSERT_NE(Session, nullptr);
	Backend.ClearRequests();
	Identity->RemoveUser(HostAccount);

	EXPECT_TRUE(Sessions->StartSession(Game));
	ASSERT_TRUE(WaitForEvent(TEXT("Start Game 0")));
	// Queued from the task thread, the request finds its account on the game thread's next
	// tick (nothing of identity runs off it), which ends it with the refusal's reason.
	EXPECT_TRUE(Log.HasLine(TEXT("Invalid user auth for id=host-account. Need to login first"), ELogVerbosity::Warning));
	// The cancelled request completes on a later frame; its task is gone by then.
	KovoTesting::PumpFrames(10, 0.0);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(Events.FilterByPredicate([](const FString& Event) { return Event.StartsWith(TEXT("Start")); }).Num(), 1);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
	EXPECT_EQ(Session->PendingOperationCount, 0);
}

// Shut down while the create's answer is held and an update waits behind it for the task thread:
// both tasks go without reporting, the create's answer reaches nothing and nothing more is sent.
TEST_F(FSessionHostingTest, TasksUnderWayOrQueuedAtShutdownNeitherReportNorSend)
{
	Backend.QueueReply("POST", SessionPath, FLoopbackReply::Json(200, CreatedSessionJson("sess-gone", Utf8(HostAccount))).Held());
	ASSERT_TRUE(Sessions->CreateSession(0, Game, MatchSettings()));
	ASSERT_TRUE(PumpUntil([this] { return Backend.GetHeldPaths().size() == 1; }));
	FOnlineSessionSettings Settings = MatchSettings();
	Settings.NumPublicConnections = 6;
	EXPECT_TRUE(Sessions->UpdateSession(Game, Settings, true));

	Sessions.Reset();
	Identity.Reset();
	ASSERT_TRUE(Subsystem->Shutdown());
	ASSERT_TRUE(Backend.ReleaseHeld());
	ASSERT_TRUE(PumpUntil([this] { return !KovoRequestTests::HttpHoldsRequestsTo(Backend); }));
	KovoTesting::PumpFrames(5, 0.0);
	EXPECT_EQ(EventLog(), "");
	EXPECT_EQ(Backend.GetRequestCount(), 1u);
}

TEST_F(FSessionHostingTest, WrongStatesAndSessionsHostedElsewhereAreRefused)
{
	// Start while the create is still under way.
	Backend.QueueReply("POST", SessionPath, FLoopbackReply::Json(200, CreatedSessionJson("sess-st", "host-account")).WithDelay(std::chrono::milliseconds(50)));
	ASSERT_TRUE(Sessions->CreateSession(0, Game, MatchSettings()));
	EXPECT_FALSE(Sessions->StartSession(Game));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Can't start an online session (Game) in state Creating"), ELogVerbosity::Warning));
	ASSERT_TRUE(WaitForEvent(TEXT("Create Game 1")));
	ASSERT_TRUE(WaitForSessionIdle(Game));

	// End of a session that is not in progress fails and keeps its state.
	EXPECT_FALSE(Sessions->EndSession(Game));
	EXPECT_EQ(Sessions->GetSessionState(Game), EOnlineSessionState::Pending);
	EXPECT_EQ(Events.Last(), FString(TEXT("End Game 0")));
	EXPECT_FALSE(Sessions->EndSession(FName(TEXT("Nope"))));
	EXPECT_FALSE(Sessions->CreateSession(0, Game, MatchSettings()));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Cannot create session 'Game': session already exists."), ELogVerbosity::Warning));
	EXPECT_EQ(Sessions->GetSessionState(Game), EOnlineSessionState::Pending);
	EXPECT_FALSE(Sessions->CreateSession(1, FName(TEXT("Other")), MatchSettings()));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Cannot create session 'Other': user not logged in (1)."), ELogVerbosity::Warning));
	EXPECT_EQ(Sessions->GetNumSessions(), 1);

	// Update, start and end of a session hosted by someone else send nothing and fail.
	FNamedOnlineSessionKovo* Joined = Sessions->GetNamedSessionKovo(Game);
	Joined->OwningUserId = MakeShared<FUniqueNetIdString>(TEXT("someone-else"));
	Backend.ClearRequests();
	Events.Empty();
	FOnlineSessionSettings Settings = MatchSettings();
	EXPECT_TRUE(Sessions->UpdateSession(Game, Settings, true));
	ASSERT_TRUE(WaitForEvent(TEXT("Update Game 0")));
	EXPECT_TRUE(Sessions->StartSession(Game));
	ASSERT_TRUE(WaitForEvent(TEXT("Start Game 0")));
	Joined->SessionState = EOnlineSessionState::InProgress;
	EXPECT_TRUE(Sessions->EndSession(Game));
	ASSERT_TRUE(WaitForEvent(TEXT("End Game 0")));
	EXPECT_EQ(Joined->SessionState, EOnlineSessionState::Ended);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);

	// A destroy sends nothing for a session hosted elsewhere, and removes it.
	EXPECT_TRUE(Sessions->DestroySession(Game));
	ASSERT_TRUE(WaitForEvent(TEXT("Destroy Game 1")));
	EXPECT_EQ(Sessions->GetNumSessions(), 0);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FSessionHostingTest, DestroyingASessionInProgressEndsItFirst)
{
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-end");
	ASSERT_NE(Session, nullptr);
	Session->SessionState = EOnlineSessionState::InProgress;
	ASSERT_TRUE(Sessions->RegisterPlayers(Game, Ids({TEXT("p7")})));
	ASSERT_TRUE(WaitForSessionIdle(Game));
	EXPECT_TRUE(Voice().IsRemoteTalkerRegistered(FUniqueNetIdString(TEXT("p7"))));
	Backend.ClearRequests();
	Events.Empty();
	Backend.QueueReply("POST", SessionPath + "/sess-end/stop", FLoopbackReply::Empty(204));
	Backend.QueueReply("DELETE", SessionPath + "/sess-end", FLoopbackReply::Empty(204));

	EXPECT_TRUE(Sessions->DestroySession(Game, FOnDestroySessionCompleteDelegate::CreateLambda([this](FName Name, bool bOk) {
		Events.Add(FString::Printf(TEXT("Caller %s %d"), *Name.ToString(), bOk ? 1 : 0));
	})));
	EXPECT_EQ(Session->SessionState, EOnlineSessionState::Destroying);
	EXPECT_FALSE(Sessions->DestroySession(Game)) << "a second destroy while the first runs";
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Already in process of destroying session (Game)"), ELogVerbosity::Warning));
	ASSERT_TRUE(WaitForEvent(TEXT("Destroy Game 1")));

	EXPECT_EQ(Events, (TArray<FString>{TEXT("End Game 1"), TEXT("Caller Game 1"), TEXT("Destroy Game 1")}));
	const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
	ASSERT_EQ(Requests.size(), 2u);
	EXPECT_EQ(Requests[0].Method + " " + Requests[0].Path, "POST " + SessionPath + "/sess-end/stop");
	EXPECT_EQ(Requests[1].Method + " " + Requests[1].Path, "DELETE " + SessionPath + "/sess-end");
	EXPECT_EQ(Requests[1].Body, "");
	EXPECT_EQ(Requests[1].GetHeader("Content-Type"), "application/json");
	EXPECT_EQ(Sessions->GetNamedSession(Game), nullptr);
	// The last session gone: voice forgets its talkers.
	EXPECT_FALSE(Voice().IsRemoteTalkerRegistered(FUniqueNetIdString(TEXT("p7"))));
	EXPECT_FALSE(Voice().IsLocalTalkerRegistered(0));
}

TEST_F(FSessionHostingTest, UpdateAndDestroyAskedWhileTheCreateRunsReachTheCreatedSession)
{
	struct FCase
	{
		const char* Name;
		FLoopbackReply CreateReply;
		bool bCreated;
	};
	const FCase Cases[] = {
		{"created", FLoopbackReply::Json(200, CreatedSessionJson("sess-late", Utf8(HostAccount))), true},
		{"refused", FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "down", 1000)), false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.ClearRequests();
		Events.Empty();
		FLoopbackReply Held = Case.CreateReply;
		Backend.QueueReply("POST", SessionPath, Held.Held());
		Backend.SetReply("PUT", SessionPath + "/sess-late", FLoopbackReply::Json(200, "{\"openPublicPlayers\":5,\"openPrivatePlayers\":0}"));
		Backend.SetReply("DELETE", SessionPath + "/sess-late", FLoopbackReply::Empty(204));
		ASSERT_TRUE(Sessions->CreateSession(0, Game, MatchSettings()));
		ASSERT_TRUE(PumpUntil([this] { return Backend.GetHeldPaths().size() == 1; }));

		FOnlineSessionSettings Settings = MatchSettings();
		Settings.NumPublicConnections = 6;
		EXPECT_TRUE(Sessions->UpdateSession(Game, Settings, true));
		EXPECT_TRUE(Sessions->DestroySession(Game));
		ASSERT_TRUE(Backend.ReleaseHeld());
		ASSERT_TRUE(WaitForEvent(TEXT("Destroy Game 1")));
		PumpUntil([this] { return RequestsInRetryManager() == 0; });

		std::vector<std::string> Sent;
		for (const FLoopbackRequest& Request : Backend.GetRequests())
		{
			Sent.push_back(Request.Method + " " + Request.Path);
		}
		// Nothing reaches a session the create did not make, and what it made is removed again
		// without being given players.
		const std::vector<std::string> Expected = Case.bCreated
			? std::vector<std::string>{"POST " + SessionPath, "PUT " + SessionPath + "/sess-late", "DELETE " + SessionPath + "/sess-late"}
			: std::vector<std::string>{"POST " + SessionPath};
		EXPECT_EQ(Sent, Expected);
		const TCHAR* Update = Case.bCreated ? TEXT("Update Game 1") : TEXT("Update Game 0");
		const TCHAR* Create = Case.bCreated ? TEXT("Create Game 1") : TEXT("Create Game 0");
		EXPECT_EQ(Events, (TArray<FString>{Create, Update, TEXT("Destroy Game 1")})) << EventLog();
		EXPECT_EQ(Sessions->GetNamedSession(Game), nullptr);
	}
}

TEST_F(FSessionHostingTest, ARequestIsMadeWithTheConfigurationOfTheMomentItWasAsked)
{
	// The update waits behind the create while the game thread moves the service to another host
	// and game name; the task thread must not build it from the configuration being rebuilt.
	FLoopbackBackend Other;
	Other.SetDefaultReply(FLoopbackReply::Json(200, "{}"));
	Other.SetReply("DELETE", SessionPath + "/sess-cfg", FLoopbackReply::Empty(204));
	Backend.QueueReply("POST", SessionPath, FLoopbackReply::Json(200, CreatedSessionJson("sess-cfg", Utf8(HostAccount))).Held());
	Backend.SetReply("PUT", SessionPath + "/sess-cfg", FLoopbackReply::Json(200, "{\"openPublicPlayers\":5,\"openPrivatePlayers\":0}"));
	ASSERT_TRUE(Sessions->CreateSession(0, Game, MatchSettings()));
	ASSERT_TRUE(PumpUntil([this] { return Backend.GetHeldPaths().size() == 1; }));
	FOnlineSessionSettings Settings = MatchSettings();
	Settings.NumPublicConnections = 6;
	EXPECT_TRUE(Sessions->UpdateSession(Game, Settings, true));

	Ini.Add(FString::Printf(TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nDomain=127.0.0.1:%d\nGameName=Sedmer\n"), Other.GetPort()));
	Sessions->UpdateServiceConfig(false);
	ASSERT_EQ(Utf8(Sessions->GetBaseUrl()), Other.GetBaseUrlUtf8() + "/qo");
	EXPECT_TRUE(Sessions->DestroySession(Game));
	ASSERT_TRUE(Backend.ReleaseHeld());
	ASSERT_TRUE(WaitForEvent(TEXT("Destroy Game 1")));
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Create Game 1"), TEXT("Update Game 1"), TEXT("Destroy Game 1")})) << EventLog();

	auto Sent = [](const FLoopbackBackend& Server) {
		std::vector<std::string> Lines;
		for (const FLoopbackRequest& Request : Server.GetRequests())
		{
			const std::string Agent = Request.GetHeader("User-Agent");
			Lines.push_back(Request.Method + " " + Request.Path + " " + Agent.substr(0, Agent.find(',')));
		}
		return Lines;
	};
	// Asked before the change: the old host and game name; asked after it: the new ones.
	EXPECT_EQ(Sent(Backend), (std::vector<std::string>{"POST " + SessionPath + " game=Vostrel", "PUT " + SessionPath + "/sess-cfg game=Vostrel"}));
	EXPECT_EQ(Sent(Other), (std::vector<std::string>{"DELETE " + SessionPath + "/sess-cfg game=Sedmer"}));
}

TEST_F(FSessionHostingTest, IdsInMatchmakingUrlsArePercentEncoded)
{
	struct FCase
	{
		std::string Id;
		std::string Segment;
	};
	const FCase Cases[] = {
		{"a/../b?x#`accountId", "a%2F..%2Fb%3Fx%23%60accountId"},
		{"..", "%2E%2E"},
		{"sp ace&=%", "sp%20ace%26%3D%25"},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Id);
		const FName Name(*FString::Printf(TEXT("Enc%d"), Index++));
		std::string Answer = CreatedSessionJson("placeholder", "host-account");
		Answer.replace(Answer.find("placeholder"), 11, Case.Id);
		Backend.ClearScripts();
		Backend.SetDefaultReply(FLoopbackReply::Json(200, "{\"publicPlayers\":[],\"privatePlayers\":[]}"));
		Backend.QueueReply("POST", SessionPath, FLoopbackReply::Json(200, Answer));
		Backend.ClearRequests();
		ASSERT_TRUE(Sessions->CreateSession(0, Name, MatchSettings()));
		ASSERT_TRUE(WaitForEvent(FString::Printf(TEXT("Create %s 1"), *Name.ToString())));
		ASSERT_TRUE(WaitForSessionIdle(Name));
		EXPECT_TRUE(Sessions->StartSession(Name));
		ASSERT_TRUE(WaitForEvent(FString::Printf(TEXT("Start %s 1"), *Name.ToString())));
		const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
		ASSERT_EQ(Requests.size(), 3u);
		EXPECT_EQ(Requests[1].Target, SessionPath + "/" + Case.Segment + "/players");
		EXPECT_EQ(Requests[2].Target, SessionPath + "/" + Case.Segment + "/start");
	}
}

TEST_F(FSessionHostingTest, NamedSessionsStayWhereTheyAreUntilRemoved)
{
	FNamedOnlineSession* First = Sessions->AddNamedSession(FName(TEXT("S0")), MatchSettings());
	Sessions->AddNamedSession(FName(TEXT("S1")), MatchSettings());
	Sessions->AddNamedSession(FName(TEXT("S2")), MatchSettings());
	const double Now = Clock.Seconds();
	const FNamedOnlineSessionKovo* Kovo = static_cast<FNamedOnlineSessionKovo*>(First);
	EXPECT_GE(Kovo->LastHeartbeatTime, Now);
	EXPECT_LE(Kovo->LastHeartbeatTime, Now + HeartbeatInterval);
	EXPECT_EQ(First->HostingPlayerNum, INDEX_NONE);

	for (int32 Index = 3; Index < 200; ++Index)
	{
		Sessions->AddNamedSession(FName(*FString::Printf(TEXT("S%d"), Index)), MatchSettings());
	}
	for (int32 Index = 1; Index < 150; ++Index)
	{
		Sessions->RemoveNamedSession(FName(*FString::Printf(TEXT("S%d"), Index)));
	}
	// The pointer handed out first still names its record.
	EXPECT_EQ(First->SessionName, FName(TEXT("S0")));
	EXPECT_EQ(Sessions->GetNamedSession(FName(TEXT("S0"))), First);
	EXPECT_EQ(Sessions->GetNumSessions(), 51);

	// Removal moves the last record into the hole.
	Sessions->RemoveNamedSession(FName(TEXT("S0")));
	EXPECT_EQ(Sessions->GetSessionState(FName(TEXT("S0"))), EOnlineSessionState::NoSession);
	Sessions->DumpSessionState();
	EXPECT_TRUE(Log.HasLine(TEXT("	SessionName: S199")));
	EXPECT_EQ(Sessions->GetSessionSettings(FName(TEXT("S1"))), nullptr);
	EXPECT_NE(Sessions->GetSessionSettings(FName(TEXT("S150"))), nullptr);
}

TEST_F(FSessionHostingTest, MatchmakingAndPingingAreRefused)
{
	TSharedRef<FOnlineSessionSearch> Search = MakeShared<FOnlineSessionSearch>();
	Sessions->AddOnMatchmakingCompleteDelegate_Handle(FOnMatchmakingCompleteDelegate::CreateLambda(
		[this](FName Name, bool bOk) { Events.Add(FString::Printf(TEXT("Matchmaking %s %d"), *Name.ToString(), bOk ? 1 : 0)); }));
	Sessions->AddOnCancelMatchmakingCompleteDelegate_Handle(FOnCancelMatchmakingCompleteDelegate::CreateLambda(
		[this](FName Name, bool bOk) { Events.Add(FString::Printf(TEXT("CancelMatchmaking %s %d"), *Name.ToString(), bOk ? 1 : 0)); }));
	EXPECT_FALSE(Sessions->StartMatchmaking(FUniqueNetIdRefList(), Game, MatchSettings(), Search));
	EXPECT_FALSE(Sessions->CancelMatchmaking(0, Game));
	EXPECT_FALSE(Sessions->PingSearchResults(FOnlineSessionSearchResult()));
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Matchmaking Game 0"), TEXT("CancelMatchmaking Game 0")}));
	EXPECT_TRUE(Log.HasLine(TEXT("StartMatchmaking is not supported on this platform. Use FindSessions or FindSessionById."), ELogVerbosity::Warning));
	EXPECT_FALSE(Log.HasLine(TEXT("KOVO: StartMatchmaking")));
}

TEST_F(FSessionHostingTest, ALanSessionThatIsNotAdvertisedLivesLocally)
{
	FOnlineSessionSettings Settings = MatchSettings();
	Settings.bIsLANMatch = true;
	Settings.bShouldAdvertise = false;
	const FName Lan(TEXT("Lan"));
	EXPECT_TRUE(Sessions->CreateSession(0, Lan, Settings));
	EXPECT_EQ(Events.Num(), 1);
	EXPECT_EQ(Events[0], FString(TEXT("Create Lan 1")));
	FNamedOnlineSessionKovo* Session = Sessions->GetNamedSessionKovo(Lan);
	ASSERT_NE(Session, nullptr);
	EXPECT_EQ(Session->SessionState, EOnlineSessionState::Pending);
	ASSERT_TRUE(Session->SessionInfo.IsValid());
	EXPECT_TRUE(Session->SessionInfo->IsValid());
	EXPECT_EQ(RequestsTo("POST", SessionPath).size(), 0u);
	ASSERT_TRUE(WaitForSessionIdle(Lan));

	EXPECT_TRUE(Sessions->StartSession(Lan));
	EXPECT_EQ(Session->SessionState, EOnlineSessionState::InProgress);
	Clock.Advance(120.0);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(Session->PendingOperationCount, 0) << "LAN sessions get no heartbeat";
	EXPECT_TRUE(Sessions->EndSession(Lan));
	EXPECT_EQ(Session->SessionState, EOnlineSessionState::Ended);
	EXPECT_TRUE(Sessions->DestroySession(Lan));
	EXPECT_EQ(Sessions->GetNumSessions(), 0);
	EXPECT_EQ(Events.Last(), FString(TEXT("Destroy Lan 1")));
	EXPECT_TRUE(Events.Contains(TEXT("Start Lan 1")));
	EXPECT_TRUE(Events.Contains(TEXT("End Lan 1")));
}

TEST_F(FSessionHostingTest, PayloadsReachTheLogOnlyWhenTheConsoleVariablesAskForThem)
{
	IConsoleVariable* Out = IConsoleManager::Get().FindConsoleVariable(TEXT("OSS.VerboseSessionOutPayloads"));
	IConsoleVariable* In = IConsoleManager::Get().FindConsoleVariable(TEXT("OSS.VerboseSessionInPayloads"));
	ASSERT_NE(Out, nullptr);
	ASSERT_NE(In, nullptr);
	Out->Set(TEXT("1"));
	In->Set(TEXT("1"));
	CreateHostedSession(Game, "sess-log");
	Out->Set(TEXT("0"));
	In->Set(TEXT("0"));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Sending RegisterPlayers request. url=") + Backend.Url(TEXT("/qo/api/matchmaking/session/sess-log/players")) +
		TEXT(", json={")));
	EXPECT_TRUE(Log.HasLine(TEXT("\"id\":\"sess-log\""), ELogVerbosity::Verbose));
	EXPECT_FALSE(Log.HasLine(TEXT("<Payload>")));
}
