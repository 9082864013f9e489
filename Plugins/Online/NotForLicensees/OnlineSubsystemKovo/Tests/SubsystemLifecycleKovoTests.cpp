// Start-up and shut-down of the subsystem: what Init makes from its switches, what Shutdown
// releases, the task thread's road, the service tracker and the login changes passed on.
#include <gtest/gtest.h>

#include <atomic>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "HttpServiceTracker.h"
#include "ManualClock.h"
#include "OnlineAsyncTaskManager.h"
#include "Interfaces/OnlineTimeInterface.h"
#include "Interfaces/VoiceInterface.h"
#include "OnlineFriendsKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineNotificationHandler.h"
#include "OnlineNotificationTransportManager.h"
#include "SubsystemKovoTestFixture.h"

using namespace KovoSubsystemTests;

namespace
{
using FSubsystemLifecycleTest = FKovoSubsystemFixture;

/** A service that records the login changes the subsystem passes on. */
class FLoginRecorderService : public FBaseServiceKovo
{
public:
	explicit FLoginRecorderService(FOnlineSubsystemKovo* InSubsystem) : FBaseServiceKovo(InSubsystem, TEXT("Test.LoginRecorder")) {}

	virtual void HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus) override
	{
		Calls.Add(FString::Printf(TEXT("%s=%s"), *UserId.ToString(), ELoginStatus::ToString(LoginStatus)));
	}

	TArray<FString> Calls;
};

class FThreadProbeTask : public FOnlineAsyncTask
{
public:
	// What the task saw, owned by the test: the task is deleted once it has reported.
	struct FProbe
	{
		std::atomic<bool> bTicked{false};
		std::atomic<bool> bTickedOnGameThread{true};
		bool bReportedOnGameThread = false;
	};

	explicit FThreadProbeTask(FProbe& InProbe) : Probe(InProbe) {}

	virtual FString ToString() const override { return TEXT("ThreadProbeTask"); }
	virtual bool IsDone() const override { return bDone; }
	virtual bool WasSuccessful() const override { return true; }
	virtual void Tick() override
	{
		Probe.bTickedOnGameThread = IsInGameThread();
		Probe.bTicked = true;
		bDone = true;
	}
	virtual void TriggerDelegates() override { Probe.bReportedOnGameThread = IsInGameThread(); }

private:
	std::atomic<bool> bDone{false};
	FProbe& Probe;
};
} // namespace

TEST_F(FSubsystemLifecycleTest, EnabledByIniAndNotSwitchedOffInATestBuild)
{
	struct FCase
	{
		const TCHAR* Ini;
		const TCHAR* CommandLine;
		bool bShipping;
		bool bExpected;
	};
	const FCase Cases[] = {
		{TEXT(""), TEXT(""), false, false},
		{TEXT("[OnlineSubsystemKovo]\nbEnabled=false\n"), TEXT(""), false, false},
		{TEXT("[OnlineSubsystemKovo]\nbEnabled=true\n"), TEXT(""), false, true},
		{TEXT("[OnlineSubsystemKovo]\nbEnabled=true\n"), TEXT("-NOKOVO"), false, false},
		// Shipping builds have no such switch: the ini alone decides.
		{TEXT("[OnlineSubsystemKovo]\nbEnabled=true\n"), TEXT("-NOKOVO"), true, true},
		{TEXT("[OnlineSubsystemKovo]\nbEnabled=false\n"), TEXT(""), true, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE((FString(Case.Ini) + Case.CommandLine + (Case.bShipping ? TEXT(" shipping") : TEXT(""))).ToUtf8());
		Ini.Set(Case.Ini);
		KovoRequestTests::FScopedCommandLine CommandLine(Case.CommandLine);
		FBuildFlavour::SetShippingForTest(Case.bShipping);
		EXPECT_EQ(FOnlineSubsystemKovo::IsEnabled(), Case.bExpected);
		FBuildFlavour::ResetForTest();
	}
}

TEST_F(FSubsystemLifecycleTest, ShutdownReportsTheOneServiceACallerStillHoldsAndReleasesTheRest)
{
	StartSubsystem();
	IOnlineFriendsPtr HeldFriends = Subsystem->GetFriendsInterface();
	TArray<TWeakPtr<FBaseServiceKovo>> Others;
	for (const FBaseServiceKovoPtr& Service : FOnlineSubsystemKovoTestAccess::Services(*Subsystem))
	{
		Others.Add(Service);
	}
	TWeakPtr<IOnlineTime> Time = Subsystem->GetTimeInterface();
	TWeakPtr<IOnlineVoice> Voice = Subsystem->GetVoiceInterface();

	EXPECT_TRUE(Subsystem->Shutdown());
	EXPECT_EQ(FEnsureReports::Expressions(), TArray<FString>({TEXT("KovoFriends.IsUnique()")}));
	EXPECT_EQ(FEnsureReports::Count(), 1);
	EXPECT_FALSE(Subsystem->GetFriendsInterface().IsValid()) << "dropped although someone else holds it";
	EXPECT_TRUE(HeldFriends.IsValid());

	int32 Alive = 0;
	for (const TWeakPtr<FBaseServiceKovo>& Service : Others)
	{
		Alive += Service.IsValid() ? 1 : 0;
	}
	// Friends (held here), user cloud and connection status.
	EXPECT_EQ(Alive, 3);
	EXPECT_FALSE(Time.IsValid());
	EXPECT_FALSE(Voice.IsValid());
	EXPECT_FALSE(FOnlineSubsystemKovoTestAccess::ServiceTracker(*Subsystem).IsValid());
}

TEST_F(FSubsystemLifecycleTest, NotificationObjectsFollowTheirSwitches)
{
	struct FCase
	{
		const TCHAR* Ini;
		bool bHandler;
		bool bManager;
	};
	const FCase Cases[] = {
		{TEXT(""), false, false},
		// The transport manager is never made without the handler it delivers to.
		{TEXT("bEnableNotificationTransportManager=true\n"), false, false},
		{TEXT("bEnableNotificationHandler=true\n"), true, false},
		{TEXT("bEnableNotificationHandler=true\nbEnableNotificationTransportManager=true\n"), true, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Ini));
		StartSubsystem(Case.Ini);
		EXPECT_EQ(Subsystem->GetOnlineNotificationHandler().IsValid(), Case.bHandler);
		EXPECT_EQ(Subsystem->GetOnlineNotificationTransportManager().IsValid(), Case.bManager);
		StopSubsystem();
	}
}

TEST_F(FSubsystemLifecycleTest, XmppIsUsedOnlyWhereTheSwitchesAllowIt)
{
	struct FCase
	{
		const TCHAR* Ini;
		const TCHAR* CommandLine;
		bool bShipping;
		bool bExpected;
	};
	const FCase Cases[] = {
		{TEXT(""), TEXT(""), false, false},
		{TEXT("bEnableXmpp=true\n"), TEXT(""), false, true},
		{TEXT("bEnableXmpp=true\n[OnlineSubsystemKovo KovoTest]\nbEnableXmpp=false\n"), TEXT(""), false, false},
		{TEXT("[OnlineSubsystemKovo KovoTest]\nbEnableXmpp=true\n"), TEXT(""), false, true},
		{TEXT("bEnableXmpp=true\n[OnlineSubsystemKovo OtherInstance]\nbEnableXmpp=false\n"), TEXT(""), false, true},
		{TEXT("bEnableXmpp=true\n"), TEXT("-NOKOVOXMPP"), false, false},
		{TEXT("bEnableXmpp=true\n"), TEXT("-NOKOVOXMPP"), true, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE((FString(Case.Ini) + TEXT(" | ") + Case.CommandLine + (Case.bShipping ? TEXT(" shipping") : TEXT(""))).ToUtf8());
		KovoRequestTests::FScopedCommandLine CommandLine(Case.CommandLine);
		FBuildFlavour::SetShippingForTest(Case.bShipping);
		StartSubsystem(Case.Ini);
		EXPECT_EQ(Subsystem->IsXmppEnabled(), Case.bExpected);
		StopSubsystem();
		FBuildFlavour::ResetForTest();
	}
}

TEST_F(FSubsystemLifecycleTest, XmppTransportIsAddedOnlyWithAManagerAndHandsMessagesToTheHandler)
{
	StartSubsystem(TEXT("bEnableXmpp=true\nbEnableNotificationTransportXmpp=true\n"));
	EXPECT_TRUE(Subsystem->IsNotificationTransportXmppEnabled());
	EXPECT_FALSE(Subsystem->GetOnlineNotificationTransportManager().IsValid());
	StopSubsystem();

	StartSubsystem(TEXT("bEnableXmpp=true\nbEnableNotificationTransportXmpp=true\n")
		TEXT("bEnableNotificationHandler=true\nbEnableNotificationTransportManager=true\n"));
	const IOnlineNotificationTransportPtr Transport = Subsystem->GetOnlineNotificationTransportManager()->GetNotificationTransport(TEXT("xmpp"));
	ASSERT_TRUE(Transport.IsValid());

	int32 Delivered = 0;
	Subsystem->GetOnlineNotificationHandler()->AddNotificationHandler(FString(),
		FOnOnlineNotificationDelegate::CreateLambda([&Delivered](const FOnlineNotification&) { ++Delivered; }));
	EXPECT_TRUE(Transport->ReceiveTransportMessage(FOnlineTransportMessage()));
	EXPECT_EQ(Delivered, 1);
	// Nothing goes out over this transport, so a send must not claim success.
	EXPECT_FALSE(Transport->SendNotification(FOnlineNotification()));
	StopSubsystem();

	// Without XMPP there is no transport, whatever its own switch says.
	StartSubsystem(TEXT("bEnableXmpp=false\nbEnableNotificationTransportXmpp=true\n")
		TEXT("bEnableNotificationHandler=true\nbEnableNotificationTransportManager=true\n"));
	EXPECT_FALSE(Subsystem->GetOnlineNotificationTransportManager()->GetNotificationTransport(TEXT("xmpp")).IsValid());
	EXPECT_FALSE(Subsystem->IsNotificationTransportXmppEnabled());
}

TEST_F(FSubsystemLifecycleTest, NoVoiceInterfaceWhenVoiceCannotStart)
{
	StartSubsystem(TEXT("[OnlineSubsystem]\nbHasVoiceEnabled=false\n"));
	EXPECT_FALSE(Subsystem->GetVoiceInterface().IsValid());
	EXPECT_TRUE(Subsystem->Shutdown());
	EXPECT_EQ(FEnsureReports::Count(), 0);
}

TEST_F(FSubsystemLifecycleTest, ForcedFailRateSwitchNeedsANumber)
{
	const struct
	{
		const TCHAR* CommandLine;
		bool bApplied;
		float Rate;
	} Cases[] = {{TEXT("-httpretryforcefailrate=abc"), false, 0.0f}, {TEXT("-httpretryforcefailrate= 1"), false, 0.0f},
		{TEXT("-httpretryforcefailrate=0.25"), true, 0.25f}};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(FString(Case.CommandLine).ToUtf8());
		KovoRequestTests::FScopedCommandLine CommandLine(Case.CommandLine);
		Log.Clear();
		StartSubsystem();
		EXPECT_EQ(Log.CountLines(TEXT("Setting HttpRetryForceFailRate to"), ELogVerbosity::Warning), Case.bApplied ? 1 : 0);
		EXPECT_FLOAT_EQ(FOnlineSubsystemKovoTestAccess::HttpRetryManager(*Subsystem)->GetRandomFailureRate(), Case.Rate);
		StopSubsystem();
	}
}

TEST_F(FSubsystemLifecycleTest, ForcedFailRateAcceptsTheWholeClosedRangeOnly)
{
	struct FCase
	{
		float Rate;
		bool bAccepted;
	};
	const FCase Cases[] = {{-0.01f, false}, {0.0f, true}, {0.5f, true}, {1.0f, true}, {1.01f, false}};
	StartSubsystem();
	FHttpRetrySystem::FManager& Manager = *FOnlineSubsystemKovoTestAccess::HttpRetryManager(*Subsystem);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Rate);
		Manager.SetRandomFailureRate(0.75f);
		Log.Clear();
		Subsystem->ForceHttpFailRate(Case.Rate);
		EXPECT_FLOAT_EQ(Manager.GetRandomFailureRate(), Case.bAccepted ? Case.Rate : 0.75f);
		EXPECT_EQ(Log.CountLines(TEXT("Setting HttpRetryForceFailRate to"), ELogVerbosity::Warning), Case.bAccepted ? 1 : 0);
		EXPECT_EQ(Log.CountLines(TEXT("Ignoring invalid value of HttpRetryForceFailRate"), ELogVerbosity::Warning), Case.bAccepted ? 0 : 1);
	}
	// The retry limit that every request gets unless its service says otherwise.
	ASSERT_TRUE(Manager.GetRetryLimitCountDefault().IsSet());
	EXPECT_EQ(Manager.GetRetryLimitCountDefault().GetValue(), 5u);
	EXPECT_FALSE(Manager.GetRetryTimeoutRelativeSecondsDefault().IsSet());
}

TEST_F(FSubsystemLifecycleTest, ServiceTrackerComesFromTheFactoryOrTheDefaultSettings)
{
	// A bound factory decides, even when it supplies nothing.
	FOnlineSubsystemKovo::GetHttpServiceTrackerFactory().BindLambda([] { return TSharedPtr<FHttpServiceTracker>(); });
	StartSubsystem(TEXT("bEnableDefaultServiceTracker=true\n"));
	EXPECT_FALSE(FOnlineSubsystemKovoTestAccess::ServiceTracker(*Subsystem).IsValid());
	StopSubsystem();

	const TSharedPtr<FHttpServiceTracker> Supplied = MakeShared<FHttpServiceTracker>(FHttpServiceTrackerConfig());
	FOnlineSubsystemKovo::GetHttpServiceTrackerFactory().BindLambda([Supplied] { return Supplied; });
	StartSubsystem();
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::ServiceTracker(*Subsystem), Supplied);
	StopSubsystem();
	FOnlineSubsystemKovo::GetHttpServiceTrackerFactory().Unbind();

	struct FCase
	{
		EAnalyticsBuildType::Type BuildType;
		const TCHAR* Ini;
		const TCHAR* ExpectedKey; // null: no tracker
		double ExpectedInterval;
		FString ExpectedUrl;
	};
	const FCase Cases[] = {
		{EAnalyticsBuildType::Release, TEXT("bEnableDefaultServiceTracker=true\n"), TEXT("KovoServiceTracker.Vostrel.Windows.Release"), 900.0,
			FString(KOVO_TEST_DEFAULT_SERVICE_TRACKING_URL)},
		{EAnalyticsBuildType::Development,
			TEXT("bEnableDefaultServiceTracker=true\nKovoServiceTrackingInterval=60.5\nKovoServiceTrackingURL=https://metrics.test/track\n"),
			TEXT("KovoServiceTracker.Vostrel.Windows.Dev"), 60.5, FString(TEXT("https://metrics.test/track"))},
		{EAnalyticsBuildType::Debug, TEXT("bEnableDefaultServiceTracker=true\n"), nullptr, 0.0, FString()},
		{EAnalyticsBuildType::Test, TEXT("bEnableDefaultServiceTracker=true\n"), nullptr, 0.0, FString()},
		{EAnalyticsBuildType::Release, TEXT(""), nullptr, 0.0, FString()},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(AnalyticsBuildTypeToString(Case.BuildType)));
		SetAnalyticsBuildType(Case.BuildType);
		StartSubsystem(Case.Ini);
		const TSharedPtr<FHttpServiceTracker>& Tracker = FOnlineSubsystemKovoTestAccess::ServiceTracker(*Subsystem);
		ASSERT_EQ(Tracker.IsValid(), Case.ExpectedKey != nullptr);
		if (Tracker.IsValid())
		{
			EXPECT_TRUE(Tracker->GetConfig().AnalyticsKey.Equals(Case.ExpectedKey, ESearchCase::CaseSensitive));
			EXPECT_DOUBLE_EQ(Tracker->GetConfig().AggregationIntervalSeconds, Case.ExpectedInterval);
			EXPECT_TRUE(Tracker->GetConfig().ServerUrl.Equals(Case.ExpectedUrl, ESearchCase::CaseSensitive));
			EXPECT_TRUE(Tracker->GetConfig().ApiVersion.IsEmpty());
		}
		StopSubsystem();
	}
}

TEST_F(FSubsystemLifecycleTest, QueuedTasksRunOnTheTaskThreadAndReportOnTheGameThread)
{
	StartSubsystem();
	FThreadProbeTask::FProbe Probe;
	Subsystem->QueueAsyncTask(new FThreadProbeTask(Probe));

	// Only the subsystem's own tick hands finished tasks back; the task is deleted after it reports.
	ASSERT_TRUE(KovoTesting::PumpUntil([&] {
		Subsystem->Tick(0.0f);
		return Probe.bReportedOnGameThread;
	}));
	EXPECT_TRUE(Probe.bTicked);
	EXPECT_FALSE(Probe.bTickedOnGameThread);
}

TEST_F(FSubsystemLifecycleTest, TickAfterShutdownIsRefusedButStillMeasures)
{
	KovoTesting::FScopedManualClock Clock;
	StartSubsystem();
	EXPECT_TRUE(Subsystem->Tick(0.0f));
	Subsystem->Shutdown();

	Clock.Advance(2.0);
	EXPECT_FALSE(Subsystem->Tick(0.0f));
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::LastTickTime(*Subsystem), Clock.UtcNow());
}

TEST_F(FSubsystemLifecycleTest, LoginChangesReachEveryServiceUntilShutdown)
{
	StartSubsystem();
	const TSharedRef<FLoginRecorderService> Recorder = MakeShared<FLoginRecorderService>(Subsystem.Get());
	FOnlineSubsystemKovoTestAccess::Services(*Subsystem).Add(Recorder);
	FOnlineIdentityKovoPtr Identity = Subsystem->GetKovoIdentityService();
	ASSERT_TRUE(Identity.IsValid());

	// Nothing for a local user without an id.
	Identity->TriggerOnLoginChangedDelegates(0);
	EXPECT_TRUE(Recorder->Calls.IsEmpty());

	Identity->AddUserAccount(0, TEXT("acct-login"), TEXT("login-token"));
	Identity->TriggerOnLoginChangedDelegates(0);
	EXPECT_EQ(Recorder->Calls, TArray<FString>({TEXT("acct-login=LoggedIn")}));

	// Shutdown unbinds from identity before releasing it.
	EXPECT_TRUE(Subsystem->Shutdown());
	Identity->TriggerOnLoginChangedDelegates(0);
	EXPECT_EQ(Recorder->Calls.Num(), 1);
}
