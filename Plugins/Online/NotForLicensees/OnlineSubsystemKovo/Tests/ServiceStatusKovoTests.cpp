// The two clients of the bulk service-status endpoint against the loopback backend, with the
// manual clock driving periodic checks and downtime warnings.
#include "KovoRequestTestFixtures.h"

#include "ManualClock.h"
#include "OnlineAccessKovo.h"
#include "OnlineServiceAvailabilityKovo.h"

namespace ServiceStatusKovoTests
{
using namespace KovoRequestTests;

namespace
{
const std::string StatusPath = "/qo/api/service/bulk/status";

class FServiceStatusTest : public FKovoSubsystemTest
{
protected:
	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		Identity->SetClientToken(ClientId, TEXT("StatusClientToken"), EAuthTokenState::Valid);
		Access = Subsystem->GetKovoAccess();
		Availability = Subsystem->GetKovoServiceAvailability();
		ASSERT_TRUE(Access.IsValid() && Availability.IsValid());
	}

	void TearDown() override
	{
		Access.Reset();
		Availability.Reset();
		FKovoSubsystemTest::TearDown();
	}

	bool Pump(const std::function<bool()>& Condition)
	{
		return KovoTesting::PumpUntil([this, &Condition] {
			Subsystem->Tick(0.0f);
			return Condition();
		});
	}

	/** Runs one status query answered with Reply; the delegate's arguments. */
	struct FQueryOutcome
	{
		bool bDone = false;
		bool bOk = false;
		FOnlineServiceStatusMap Statuses;
		FString Error;
	};
	FQueryOutcome Query(const TArray<FString>& Ids, FLoopbackReply Reply)
	{
		Backend.QueueReply("GET", StatusPath, std::move(Reply));
		auto Outcome = std::make_shared<FQueryOutcome>();
		Access->QueryServices(Ids, FOnServiceStatusQueryComplete::CreateLambda([Outcome](bool bOk, const FOnlineServiceStatusMap& Statuses, const FString& Error) {
			Outcome->bDone = true;
			Outcome->bOk = bOk;
			Outcome->Statuses = Statuses;
			Outcome->Error = Error;
		}));
		EXPECT_TRUE(Pump([&] { return Outcome->bDone; }));
		return *Outcome;
	}

	KovoTesting::FScopedManualClock Clock;
	FOnlineAccessKovoPtr Access;
	FOnlineServiceAvailabilityKovoPtr Availability;
};

class FServiceStatusTemplateTest : public FServiceStatusTest
{
	FString ExtraIni() const override
	{
		return TEXT("[OnlineSubsystemKovo.OnlineAccessKovo]\nQueryServiceStatusUrl=/api/service/bulk/status?v=2\n");
	}
};
} // namespace

TEST_F(FServiceStatusTest, StatusQueryFillsTheCacheAndReportsChanges)
{
	TArray<FString> Changed;
	Access->AddOnServiceStatusChangedDelegate_Handle(FOnServiceStatusChangedDelegate::CreateLambda([&](const FOnlineServiceStatus& Status) {
		FOnlineServiceStatus Cached;
		const bool bHadOld = Access->GetCachedStatus(Status.ServiceInstanceId, Cached);
		Changed.Add(Status.ServiceInstanceId + TEXT(":") + Status.Message + TEXT(":") + (bHadOld ? Cached.Message : FString(TEXT("-"))));
	}));
	const std::string Body = "[{\"serviceInstanceId\":\"A\",\"status\":\"up\",\"message\":\"m1\",\"allowedActions\":[\"PLAY\",\"\",\"Chat\"]},"
							 "{\"serviceInstanceId\":\"B/x\"},{\"serviceInstanceId\":\"C\",\"status\":\"sideways\"},7]";
	const FQueryOutcome First = Query({TEXT("A"), TEXT("B/x")}, FLoopbackReply::Json(200, Body));
	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].Target, StatusPath + "?serviceId=A&serviceId=B%2Fx");
	EXPECT_EQ(Sent[0].GetHeader("Content-Type"), "application/json");
	EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer StatusClientToken");
	EXPECT_TRUE(First.bOk);
	ASSERT_EQ(First.Statuses.Num(), 2);
	const FOnlineServiceStatus& A = First.Statuses.FindChecked(TEXT("A"));
	EXPECT_EQ(A.Status, EServiceStatus::Online);
	EXPECT_EQ(A.AllowedActions.Num(), 2);
	EXPECT_TRUE(A.AllowedActions.Contains(TEXT("play")));
	EXPECT_FALSE(A.bDowntimeScheduled);
	EXPECT_EQ(First.Statuses.FindChecked(TEXT("C")).Status, EServiceStatus::Unknown);
	EXPECT_TRUE(Log.HasLine(TEXT("status missing from service access response"), ELogVerbosity::Error));
	EXPECT_EQ(Changed, (TArray<FString>{TEXT("A:m1:-"), TEXT("C::-")}));

	// The same answer changes nothing; another message is a change, seen before the cache takes it.
	Changed.Empty();
	Query({TEXT("A")}, FLoopbackReply::Json(200, "[{\"serviceInstanceId\":\"A\",\"status\":\"DOWN\",\"message\":\"m1\",\"allowedActions\":[\"chat\",\"play\"]}]"));
	EXPECT_TRUE(Changed.IsEmpty());
	Query({TEXT("A")}, FLoopbackReply::Json(200, "[{\"serviceInstanceId\":\"A\",\"status\":\"DOWN\",\"message\":\"m2\"}]"));
	EXPECT_EQ(Changed, (TArray<FString>{TEXT("A:m2:m1")}));
	FOnlineServiceStatus Cached;
	ASSERT_TRUE(Access->GetCachedStatus(TEXT("a"), Cached));
	EXPECT_EQ(Cached.Status, EServiceStatus::Offline);
	EXPECT_FALSE(Cached.bDowntimeScheduled);

	// A logged-in local user sends as that user.
	Identity->AddLoggedInUser(0, TEXT("acct9"), TEXT("StatusUserToken"));
	Query({TEXT("A")}, FLoopbackReply::Json(200, "[]"));
	EXPECT_EQ(Backend.GetRequests().back().GetHeader("Authorization"), "bearer StatusUserToken");
}

TEST_F(FServiceStatusTest, StatusFailuresReportFailure)
{
	struct FCase
	{
		const char* What;
		FLoopbackReply Reply;
		const TCHAR* Error;
	};
	const FCase Cases[] = {
		{"backend error", FLoopbackReply::Json(503, MakeErrorBody("errors.com.dravikgames.common.server_error", "maintenance", 1)), TEXT("maintenance")},
		{"object body", FLoopbackReply::Json(200, "{\"serviceInstanceId\":\"A\"}"), TEXT("Invalid response payload={\"serviceInstanceId\":\"A\"}")},
		{"not json", FLoopbackReply::Json(200, "nope"), TEXT("Unable to parse server response")},
	};
	for (const FCase& Case : Cases)
	{
		const FQueryOutcome Outcome = Query({TEXT("A")}, Case.Reply);
		EXPECT_FALSE(Outcome.bOk) << Case.What;
		EXPECT_EQ(Outcome.Statuses.Num(), 0) << Case.What;
		EXPECT_TRUE(Outcome.Error.Contains(Case.Error)) << Case.What << ": " << Utf8(Outcome.Error);
	}
	EXPECT_EQ(Access->GetAllCachedStatuses().Num(), 0);

	bool bCalled = false;
	Access->QueryServices({}, FOnServiceStatusQueryComplete::CreateLambda([&](bool bOk, const FOnlineServiceStatusMap&, const FString& Error) {
		bCalled = true;
		EXPECT_FALSE(bOk);
		EXPECT_EQ(Utf8(Error), "Glimmet: Can't query empty service list");
	}));
	EXPECT_TRUE(bCalled);

	// Ids and their order; an empty id and a duplicate in another case are not added.
	Access->AddService(TEXT("A"));
	Access->AddService(TEXT(""));
	Access->AddService(TEXT("a"));
	Access->AddService(TEXT("B"));
	EXPECT_EQ(Access->GetServices(), (TArray<FString>{TEXT("A"), TEXT("B")}));
	EXPECT_TRUE(Access->RemoveService(TEXT("b")));
	EXPECT_FALSE(Access->RemoveService(TEXT("b")));
	EXPECT_EQ(Utf8(FOnlineAccessKovo::ToString(static_cast<EServiceStatus>(7))), "StatusStringTranslationMissing");
}

TEST_F(FServiceStatusTemplateTest, TemplateWithAQueryGetsAnAmpersand)
{
	Query({TEXT("A"), TEXT("B")}, FLoopbackReply::Json(200, "[]"));
	EXPECT_EQ(Backend.GetRequests().back().Target, StatusPath + "?v=2&serviceId=A&serviceId=B");
}

TEST_F(FServiceStatusTest, DowntimeWarningsFireOnceEachAtTheirMark)
{
	Access->SetStatusExpirationSeconds(0.0f);
	EXPECT_TRUE(Log.HasLine(TEXT("second service status expiration is not valid"), ELogVerbosity::Warning));
	EXPECT_FLOAT_EQ(Access->GetStatusExpirationSeconds(), 300.0f);
	// No periodic query during the test.
	Access->SetStatusExpirationSeconds(100000.0f);

	// Texts and values that announce nothing.
	for (const char* Value : {"\"-5000\"", "-5000", "\"soon\"", "null"})
	{
		const FQueryOutcome Outcome = Query({TEXT("A")},
			FLoopbackReply::Json(200, std::string("[{\"serviceInstanceId\":\"A\",\"status\":\"UP\",\"timeToShutdownInMs\":") + Value + "}]"));
		ASSERT_EQ(Outcome.Statuses.Num(), 1);
		EXPECT_FALSE(Outcome.Statuses.FindChecked(TEXT("A")).bDowntimeScheduled) << Value;
	}

	const FQueryOutcome Announced =
		Query({TEXT("A")}, FLoopbackReply::Json(200, "[{\"serviceInstanceId\":\"A\",\"status\":\"UP\",\"message\":\"x\",\"timeToShutdownInMs\":\"600000\"}]"));
	ASSERT_EQ(Announced.Statuses.Num(), 1);
	const FOnlineServiceStatus& A = Announced.Statuses.FindChecked(TEXT("A"));
	EXPECT_TRUE(A.bDowntimeScheduled);
	EXPECT_EQ(A.DowntimeTime, A.LastUpdated + FTimespan::FromMinutes(10));
	TArray<uint32> Fired;
	Access->AddWarningSecondsUntilDowntime(TEXT("A"), 300);
	Access->AddWarningMinutesUntilDowntime(TEXT("A"), 1);
	Access->AddOnUpcomingDowntimeWarningDelegate_Handle(
		FOnUpcomingDowntimeWarningDelegate::CreateLambda([&](const FOnlineServiceStatus&, uint32 Seconds) { Fired.Add(Seconds); }));
	// Disabled checks warn of nothing.
	Access->Tick(400.0f);
	EXPECT_TRUE(Fired.IsEmpty());

	Access->EnablePeriodicChecks();
	for (int32 Step = 0; Step < 6100; ++Step)
	{
		Clock.Advance(0.1);
		Access->Tick(0.1f);
	}
	EXPECT_EQ(Fired, (TArray<uint32>{300, 60}));

	// A downtime first heard of 30 seconds ahead passes both marks unannounced. (The subsystem's
	// next tick measures the whole loop above; let it pass first.)
	Subsystem->Tick(0.0f);
	Fired.Empty();
	Query({TEXT("A")}, FLoopbackReply::Json(200, "[{\"serviceInstanceId\":\"A\",\"status\":\"UP\",\"message\":\"y\",\"timeToShutdownInMs\":30000}]"));
	for (int32 Step = 0; Step < 400; ++Step)
	{
		Clock.Advance(0.1);
		Access->Tick(0.1f);
	}
	EXPECT_TRUE(Fired.IsEmpty());
}

TEST_F(FServiceStatusTest, AvailabilityGathersNamesAndAnswersEachOnce)
{
	TArray<FString> Answers;
	Availability->AddOnQueryServiceStatusDelegate_Handle(
		FOnQueryServiceStatusDelegate::CreateLambda([&](bool bOk, const FOnlineServiceAvailabilityResponse& Response, const FString& Error) {
			Answers.Add(FString::Printf(TEXT("%d %s %s"), bOk ? 1 : 0, *Response.ServiceInstanceId, *Error));
		}));
	Backend.QueueReply("GET", StatusPath,
		FLoopbackReply::Json(200, "[{\"serviceInstanceId\":\"B\",\"status\":\"UP\"},{\"status\":\"UP\",\"timeToShutdownInMs\":60000}]")
			.WithDelay(std::chrono::milliseconds(100)));
	EXPECT_TRUE(Availability->QueryStatusByServiceName(TEXT("A")));
	EXPECT_TRUE(Availability->QueryStatusByServiceName(TEXT("B")));
	EXPECT_TRUE(Availability->QueryStatusByServiceName(TEXT("a")));
	ASSERT_TRUE(Pump([&] { return Backend.GetRequestCount() == 1; }));
	EXPECT_EQ(Backend.GetRequests()[0].Target, StatusPath + "?serviceId=A&serviceId=B");
	// A name in flight is refused at once.
	EXPECT_FALSE(Availability->QueryStatusByServiceName(TEXT("A")));
	ASSERT_TRUE(Pump([&] { return Answers.Num() == 3; }));
	EXPECT_EQ(Answers, (TArray<FString>{TEXT("0 A Service query already in progress."), TEXT("1 B "), TEXT("0 A The answer holds no status for service A")}));

	// An element without a service id starts no countdown.
	int32 Warnings = 0;
	Availability->AddWarningMinutesUntilDowntime(0);
	Availability->AddOnUpcomingDowntimeDelegate_Handle(FOnUpcomingDowntimeDelegate::CreateLambda([&](const FOnlineServiceAvailabilityResponse&) { ++Warnings; }));
	Availability->EnablePeriodicChecks();
	Availability->Tick(120.0f);
	EXPECT_EQ(Warnings, 0);
	Availability->DisablePeriodicChecks();

	// Failures answer every asked name.
	Answers.Empty();
	Backend.QueueReply("GET", StatusPath, FLoopbackReply::Json(200, "{\"serviceInstanceId\":\"A\"}"));
	Availability->QueryStatusByServiceName(TEXT("A"));
	Availability->QueryStatusByServiceName(TEXT(""));
	ASSERT_TRUE(Pump([&] { return Answers.Num() == 2; }));
	EXPECT_TRUE(Answers[0].StartsWith(TEXT("0  Received request to query a service but ServiceName was empty.")));
	EXPECT_EQ(Answers[1], TEXT("0 A Invalid response payload={\"serviceInstanceId\":\"A\"}"));
	EXPECT_TRUE(Availability->GetServiceName(TEXT("nogame")).IsEmpty());
	EXPECT_TRUE(Log.HasLine(TEXT("No availabilty mapping found for gamename nogame"), ELogVerbosity::Error));
	{
		FScopedCommandLine CommandLine(TEXT("-NoGlimmet"));
		Answers.Empty();
		const size_t Sent = Backend.GetRequestCount();
		Availability->AddGameToServiceNameMapping(TEXT("Vostrel"), TEXT("vostrel-svc"));
		EXPECT_TRUE(Availability->QueryStatusByGameName(TEXT("vostrel")));
		Subsystem->Tick(0.0f);
		EXPECT_EQ(Answers, (TArray<FString>{TEXT("1 vostrel-svc ")}));
		EXPECT_EQ(Backend.GetRequestCount(), Sent);
	}
}

TEST_F(FServiceStatusTest, AvailabilityCountdownWarnsAtTheLargestMarkPassed)
{
	TArray<uint64> Warnings;
	Availability->AddWarningMinutesUntilDowntime(5);
	Availability->AddWarningMinutesUntilDowntime(1);
	Availability->AddOnUpcomingDowntimeDelegate_Handle(
		FOnUpcomingDowntimeDelegate::CreateLambda([&](const FOnlineServiceAvailabilityResponse& Response) { Warnings.Add(Response.TimeToShutdownInMs); }));
	FOnlineServiceAvailabilityResponse Parsed;
	auto Announce = [&](const TCHAR* Json) {
		TSharedPtr<FJsonObject> Object;
		TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Json);
		ASSERT_TRUE(FJsonSerializer::Deserialize(Reader, Object));
		Availability->ExtractAvailabilityResponse(*Object, Parsed);
	};
	Announce(TEXT("{\"serviceInstanceId\":\"A\",\"status\":\"UP\",\"timeToShutdownInMs\":\"600000\"}"));
	EXPECT_EQ(Parsed.TimeToShutdownInMs, 600000u);
	// Stands still while periodic checks are off.
	Availability->Tick(500.0f);
	EXPECT_TRUE(Warnings.IsEmpty());
	Availability->SetPeriodicCheckFequency(100000.0f);
	Availability->EnablePeriodicChecks();
	for (int32 Step = 0; Step < 6000; ++Step)
	{
		Availability->Tick(0.1f);
	}
	EXPECT_EQ(Warnings, (TArray<uint64>{300000, 60000}));

	// One long tick past both marks warns once, for the larger.
	Warnings.Empty();
	Announce(TEXT("{\"serviceInstanceId\":\"B\",\"status\":\"UP\",\"timeToShutdownInMs\":600000}"));
	Availability->Tick(550.0f);
	EXPECT_EQ(Warnings, (TArray<uint64>{300000}));
	Availability->Tick(100.0f);
	Availability->Tick(100.0f);
	EXPECT_EQ(Warnings.Num(), 1);
}
} // namespace ServiceStatusKovoTests
