// The plug-in as the engine meets it: opened by name through the module manager (this program
// does not link it), asked for instances through the "OnlineSubsystem" module, shut down.
#include <gtest/gtest.h>

#include <atomic>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "LogCapture.h"
#include "OnlineSubsystemModule.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoTestAccess.h"
#include "BaseServiceKovo.h"

namespace
{
const TCHAR* const KovoModuleName = TEXT("OnlineSubsystemKovo");
const TCHAR* const KovoServiceName = TEXT("KOVO");

class FScopedEngineIni
{
public:
	explicit FScopedEngineIni(const FString& Text)
	{
		GConfig->Clear(GEngineIni);
		GConfig->LoadFromString(GEngineIni, Text);
	}
	~FScopedEngineIni() { GConfig->Clear(GEngineIni); }
};

class FScopedCommandLineText
{
public:
	explicit FScopedCommandLineText(const FString& Text) : Saved(FCommandLine::Get()) { FCommandLine::Set(*Text); }
	~FScopedCommandLineText() { FCommandLine::Set(*Saved); }

private:
	FString Saved;
};

FOnlineSubsystemModule& OnlineSubsystemModule()
{
	return FModuleManager::LoadModuleChecked<FOnlineSubsystemModule>(TEXT("OnlineSubsystem"));
}

void EnsureKovoLoaded()
{
	OnlineSubsystemModule();
	ASSERT_NE(FModuleManager::Get().LoadModule(KovoModuleName), nullptr);
}

FOnlineSubsystemKovo* GetKovo(const TCHAR* InstanceName)
{
	return static_cast<FOnlineSubsystemKovo*>(OnlineSubsystemModule().GetOnlineSubsystem(KovoServiceName, InstanceName));
}

const TCHAR* const EnabledIni = TEXT("[OnlineSubsystemKovo]\nbEnabled=true\n");

/** Records where the task manager ran it and whether the game thread finished it. */
class FProbeTask : public FOnlineAsyncTask
{
public:
	explicit FProbeTask(std::atomic<uint32>* InRanOnThread, bool* InFinalizedOnGameThread)
		: RanOnThread(InRanOnThread), FinalizedOnGameThread(InFinalizedOnGameThread)
	{
	}

	virtual FString ToString() const override { return TEXT("ProbeTask"); }
	virtual bool IsDone() const override { return bDone; }
	virtual bool WasSuccessful() const override { return true; }
	virtual void Tick() override
	{
		RanOnThread->store(FPlatformTLS::GetCurrentThreadId());
		bDone = true;
	}
	virtual void Finalize() override { *FinalizedOnGameThread = IsInGameThread(); }

private:
	std::atomic<uint32>* RanOnThread;
	bool* FinalizedOnGameThread;
	std::atomic<bool> bDone{false};
};

class FKovoModuleTest : public KovoTesting::FLogCaptureTest
{
protected:
	void SetUp() override { EnsureKovoLoaded(); }
	void TearDown() override { FEnsureReports::Reset(); }
};
} // namespace

// The disabled line is written once per process, so this holds for the first run in a process.
TEST_F(FKovoModuleTest, DisabledSubsystemIsRefusedAndReportedOnce)
{
	{
		// bEnabled missing counts as false.
		FScopedEngineIni Ini(TEXT("[OnlineSubsystemKovo]\nbEnableXmpp=false\n"));
		EXPECT_EQ(GetKovo(TEXT("DisabledA")), nullptr);
	}
	{
		FScopedEngineIni Ini(TEXT("[OnlineSubsystemKovo]\nbEnabled=false\n"));
		EXPECT_EQ(GetKovo(TEXT("DisabledB")), nullptr);
	}
	EXPECT_EQ(Log.CountLines(TEXT("KOVO: Kovo API disabled."), ELogVerbosity::Log), 1);

	// A test build also refuses on the switch, as if bEnabled were false.
	FScopedEngineIni Ini(EnabledIni);
	FScopedCommandLineText CommandLine(TEXT("-NOKOVO"));
	EXPECT_EQ(GetKovo(TEXT("DisabledC")), nullptr);
	EXPECT_EQ(Log.CountLines(TEXT("Kovo API disabled.")), 1);
}

TEST_F(FKovoModuleTest, EachInstanceHoldsEveryServiceInCreationOrder)
{
	FScopedEngineIni Ini(EnabledIni);
	FOnlineSubsystemKovo* First = GetKovo(TEXT("First"));
	FOnlineSubsystemKovo* Second = GetKovo(TEXT("Second"));
	ASSERT_NE(First, nullptr);
	ASSERT_NE(Second, nullptr);
	EXPECT_NE(First, Second);
	EXPECT_EQ(GetKovo(TEXT("First")), First) << "the engine keeps one object per instance name";

	static const TCHAR* const ExpectedSections[] = {
		TEXT("OnlineSubsystemKovo.GameServiceKovo"),
		TEXT("OnlineSubsystemKovo.OnlineIdentityKovo"),
		TEXT("OnlineSubsystemKovo.OnlineUserCloudKovo"),
		TEXT("OnlineSubsystemKovo.OnlineSessionKovo"),
		TEXT("OnlineSubsystemKovo.OnlineBuildInfoKovoV2"),
		TEXT("OnlineSubsystemKovo.OnlineCatalogServiceKovo"),
		TEXT("OnlineSubsystemKovo.OnlinePriceEngineServiceKovo"),
		TEXT("OnlineSubsystemKovo.OnlineEulaServiceKovo"),
		TEXT("OnlineSubsystemKovo.OnlineOrderServiceKovo"),
		TEXT("OnlineSubsystemKovo.OnlinePaymentServiceKovo"),
		TEXT("OnlineSubsystemKovo.OnlineStoreKovo"),
		TEXT("OnlineSubsystemKovo.OnlinePurchaseKovo"),
		TEXT("OnlineSubsystemKovo.OnlineServiceAvailabilityKovo"),
		TEXT("OnlineSubsystemKovo.OnlineAccessKovo"),
		TEXT("OnlineSubsystemKovo.OnlineConnectionStatusKovo"),
		TEXT("OnlineSubsystemKovo.OnlineAccountMappingKovo"),
		TEXT("OnlineSubsystemKovo.OnlineTitleFileKovo"),
		TEXT("OnlineSubsystemKovo.OnlineFriendsKovo"),
		TEXT("OnlineSubsystemKovo.OnlinePartyKovo"),
		TEXT("OnlineSubsystemKovo.OnlineGroupsKovo"),
		TEXT("OnlineSubsystemKovo.OnlineUsersKovo"),
		TEXT("OnlineSubsystemKovo.OnlineMessagesKovo"),
		TEXT("OnlineSubsystemKovo.OnlinePresenceKovo"),
		TEXT("OnlineSubsystemKovo.OnlineChatKovo"),
		TEXT("OnlineSubsystemKovo.OnlinePersonaKovo"),
		TEXT("OnlineSubsystemKovo.OnlineImageServiceKovo"),
		TEXT("OnlineSubsystemKovo.OnlineWaitingRoomKovo"),
		TEXT("OnlineSubsystemKovo.StompServiceKovo"),
	};
	const TArray<FBaseServiceKovoPtr>& Services = FOnlineSubsystemKovoTestAccess::Services(*First);
	ASSERT_EQ(Services.Num(), 28);
	for (int32 Index = 0; Index < Services.Num(); ++Index)
	{
		ASSERT_TRUE(Services[Index].IsValid());
		EXPECT_TRUE(Services[Index]->GetIniSectionName().Equals(ExpectedSections[Index], ESearchCase::CaseSensitive))
			<< "service " << Index << " is " << TCHAR_TO_UTF8(*Services[Index]->GetIniSectionName());
	}

	// The time service is made, but kept out of the list (and so never initialised by it).
	EXPECT_TRUE(First->GetTimeInterface().IsValid());
	for (const FBaseServiceKovoPtr& Service : Services)
	{
		EXPECT_FALSE(Service->GetIniSectionName().Equals(TEXT("OnlineSubsystemKovo.OnlineTimeKovo")));
	}

	// Each instance has services of its own.
	EXPECT_NE(FOnlineSubsystemKovoTestAccess::Services(*Second)[0], Services[0]);

	OnlineSubsystemModule().DestroyOnlineSubsystem(KovoServiceName, TEXT("First"));
	OnlineSubsystemModule().DestroyOnlineSubsystem(KovoServiceName, TEXT("Second"));
}

TEST_F(FKovoModuleTest, TaskThreadRunsUnderTheInstanceNameAndHandsTasksBack)
{
	FScopedEngineIni Ini(EnabledIni);
	Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::Verbose);
	FOnlineSubsystemKovo* Kovo = GetKovo(TEXT("Tasks"));
	ASSERT_NE(Kovo, nullptr);

	const TUniquePtr<FRunnableThread>& Thread = FOnlineSubsystemKovoTestAccess::TaskThread(*Kovo);
	ASSERT_TRUE(Thread);
	EXPECT_EQ(Thread->GetThreadName(), FString(TEXT("OnlineAsyncTaskThreadKovo Tasks")));
	EXPECT_EQ(Thread->GetThreadPriority(), TPri_Normal);
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("KOVO: Created thread (ID:%d)."), Thread->GetThreadID()), ELogVerbosity::Verbose));

	std::atomic<uint32> RanOnThread{0};
	bool bFinalizedOnGameThread = false;
	FOnlineSubsystemKovoTestAccess::TaskManager(*Kovo)->AddToInQueue(new FProbeTask(&RanOnThread, &bFinalizedOnGameThread));
	// The engine loop ticks the instance, whose tick finishes the task on the game thread.
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { return bFinalizedOnGameThread; }));
	EXPECT_EQ(RanOnThread.load(), Thread->GetThreadID());
	EXPECT_NE(RanOnThread.load(), FPlatformTLS::GetCurrentThreadId());

	OnlineSubsystemModule().DestroyOnlineSubsystem(KovoServiceName, TEXT("Tasks"));
}

TEST_F(FKovoModuleTest, ShutdownReleasesInFixedOrderAndReportsServicesStillHeld)
{
	FScopedEngineIni Ini(EnabledIni);
	FOnlineSubsystemKovo* Kovo = GetKovo(TEXT("Held"));
	ASSERT_NE(Kovo, nullptr);

	// A caller that still holds every service: each release check then fails, in release order.
	TArray<FBaseServiceKovoPtr> HeldServices = FOnlineSubsystemKovoTestAccess::Services(*Kovo);
	IOnlineTimePtr HeldTime = Kovo->GetTimeInterface();
	IOnlineVoicePtr HeldVoice = Kovo->GetVoiceInterface();
	ASSERT_TRUE(HeldVoice.IsValid());
	TArray<TWeakPtr<FBaseServiceKovo>> Weak;
	for (const FBaseServiceKovoPtr& Service : HeldServices)
	{
		Weak.Add(Service);
	}

	FEnsureReports::Reset();
	EXPECT_TRUE(Kovo->Shutdown());

	const TArray<FString> Expected = {
		TEXT("KovoIdentity.IsUnique()"), TEXT("KovoTime.IsUnique()"), TEXT("KovoSessions.IsUnique()"),
		TEXT("KovoBuildInfoServiceV2.IsUnique()"), TEXT("KovoCatalogService.IsUnique()"), TEXT("KovoPriceEngineService.IsUnique()"),
		TEXT("KovoEulaService.IsUnique()"), TEXT("KovoOrderService.IsUnique()"), TEXT("KovoPaymentService.IsUnique()"),
		TEXT("KovoStore.IsUnique()"), TEXT("KovoPurchase.IsUnique()"), TEXT("KovoAccountMapping.IsUnique()"),
		TEXT("KovoGameService.IsUnique()"), TEXT("KovoTitleFile.IsUnique()"), TEXT("KovoFriends.IsUnique()"),
		TEXT("KovoGroups.IsUnique()"), TEXT("KovoParty.IsUnique()"), TEXT("KovoUsers.IsUnique()"),
		TEXT("KovoMessages.IsUnique()"), TEXT("KovoPresence.IsUnique()"), TEXT("KovoChat.IsUnique()"),
		TEXT("KovoPersona.IsUnique()"), TEXT("KovoImageService.IsUnique()"), TEXT("KovoWaitingRoom.IsUnique()"),
		TEXT("KovoStompConnectionManager.IsUnique()"), TEXT("KovoAccess.IsUnique()"), TEXT("KovoServiceAvailability.IsUnique()"), TEXT("VoiceInterface.IsUnique()"),
	};
	const TArray<FString> Reported = FEnsureReports::Expressions();
	ASSERT_EQ(Reported.Num(), Expected.Num());
	for (int32 Index = 0; Index < Expected.Num(); ++Index)
	{
		EXPECT_TRUE(Reported[Index].Equals(Expected[Index], ESearchCase::CaseSensitive)) << TCHAR_TO_UTF8(*Reported[Index]);
	}
	EXPECT_FALSE(FOnlineSubsystemKovoTestAccess::TaskThread(*Kovo));
	EXPECT_FALSE(FOnlineSubsystemKovoTestAccess::TaskManager(*Kovo));

	// Once the caller lets go, only user cloud and connection status are still owned.
	HeldServices.Empty();
	HeldTime.Reset();
	HeldVoice.Reset();
	TArray<FString> StillAlive;
	for (const TWeakPtr<FBaseServiceKovo>& Service : Weak)
	{
		if (const FBaseServiceKovoPtr Pinned = Service.Pin())
		{
			StillAlive.Add(Pinned->GetIniSectionName());
		}
	}
	const TArray<FString> ExpectedAlive = {
		TEXT("OnlineSubsystemKovo.OnlineUserCloudKovo"),
		TEXT("OnlineSubsystemKovo.OnlineConnectionStatusKovo"),
	};
	EXPECT_EQ(StillAlive, ExpectedAlive);
	EXPECT_TRUE(Kovo->GetUserCloudInterface().IsValid());
	EXPECT_TRUE(FOnlineSubsystemKovoTestAccess::HttpRetryManager(*Kovo).IsValid());

	// The destructor lets the last two go.
	OnlineSubsystemModule().DestroyOnlineSubsystem(KovoServiceName, TEXT("Held"));
	for (const TWeakPtr<FBaseServiceKovo>& Service : Weak)
	{
		EXPECT_FALSE(Service.IsValid());
	}
}

TEST_F(FKovoModuleTest, ForcedHttpFailureRateComesFromTheCommandLine)
{
	struct FCase
	{
		const TCHAR* Instance;
		const TCHAR* Switch;
		float ExpectedRate;
		bool bAccepted;
	};
	const FCase Cases[] = {
		{TEXT("RateQuarter"), TEXT("-httpretryforcefailrate=0.25"), 0.25f, true},
		{TEXT("RateTwo"), TEXT("-httpretryforcefailrate=2"), 0.0f, false},
	};
	FScopedEngineIni Ini(EnabledIni);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Switch));
		Log.Clear();
		FScopedCommandLineText CommandLine(Case.Switch);
		FOnlineSubsystemKovo* Kovo = GetKovo(Case.Instance);
		ASSERT_NE(Kovo, nullptr);
		EXPECT_FLOAT_EQ(FOnlineSubsystemKovoTestAccess::HttpRetryManager(*Kovo)->GetRandomFailureRate(), Case.ExpectedRate);
		EXPECT_EQ(Log.CountLines(TEXT("KOVO: Setting HttpRetryForceFailRate to 0.250000."), ELogVerbosity::Warning), Case.bAccepted ? 1 : 0);
		EXPECT_EQ(Log.CountLines(TEXT("KOVO: Ignoring invalid value of HttpRetryForceFailRate"), ELogVerbosity::Warning), Case.bAccepted ? 0 : 1);
		OnlineSubsystemModule().DestroyOnlineSubsystem(KovoServiceName, Case.Instance);
	}
}

// Last: it unloads the plug-in (a later test loads it again).
TEST_F(FKovoModuleTest, StartupRegistersTheFactoryAndShutdownRemovesIt)
{
	FScopedEngineIni Ini(EnabledIni);
	Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::Verbose);
	ASSERT_TRUE(FModuleManager::Get().UnloadModule(KovoModuleName));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Kovo Shutdown!"), ELogVerbosity::Log));
	EXPECT_EQ(GetKovo(TEXT("Unregistered")), nullptr) << "no factory is registered after shut-down";

	Log.Clear();
	ASSERT_NE(FModuleManager::Get().LoadModule(KovoModuleName), nullptr);
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Kovo Startup!"), ELogVerbosity::Log));
	FOnlineSubsystemKovo* Kovo = GetKovo(TEXT("Registered"));
	ASSERT_NE(Kovo, nullptr);
	EXPECT_EQ(Kovo->GetSubsystemName(), FName(TEXT("KOVO")));
	EXPECT_EQ(Kovo->GetInstanceName(), FName(TEXT("Registered")));

	// Unloading shuts the held instances down first.
	ASSERT_TRUE(FModuleManager::Get().UnloadModule(KovoModuleName));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: FOnlineSubsystemKovo::Shutdown() Name: Registered Dedicated: false"), ELogVerbosity::Verbose));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Kovo Shutdown!")));
}
