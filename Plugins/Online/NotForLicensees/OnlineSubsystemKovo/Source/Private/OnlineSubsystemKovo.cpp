#include "OnlineSubsystemKovo.h"

#include "AnalyticsBuildType.h"
#include "HttpModule.h"
#include "HttpServiceTracker.h"
#include "OnlineNotificationHandler.h"
#include "OnlineNotificationTransportManager.h"
#include "VoiceInterfaceImpl.h"
#include "XmppModule.h"

#include "BaseServiceKovo.h"
#include "OnlineAccessKovo.h"
#include "OnlineAccountMappingKovo.h"
#include "OnlineAsyncTaskManagerKovo.h"
#include "OnlineBuildInfoServiceKovoV2.h"
#include "OnlineCatalogServiceKovo.h"
#include "OnlineChatKovo.h"
#include "OnlineConnectionStatusKovo.h"
#include "OnlineEulaServiceKovo.h"
#include "OnlineFriendsKovo.h"
#include "OnlineGroupsKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineImageServiceKovo.h"
#include "OnlineMessageKovo.h"
#include "OnlineOrderServiceKovo.h"
#include "OnlinePartyKovo.h"
#include "OnlinePaymentServiceKovo.h"
#include "OnlinePersonaKovo.h"
#include "OnlinePresenceKovo.h"
#include "OnlinePriceEngineServiceKovo.h"
#include "OnlinePurchaseKovo.h"
#include "OnlineServiceAvailabilityKovo.h"
#include "OnlineSessionInterfaceKovo.h"
#include "OnlineStompClientKovo.h"
#include "OnlineStompConnectionManagerKovo.h"
#include "IStompClient.h"
#include "OnlineStoreKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "OnlineHttpRequestKovo.h"
#include "OnlineTimeKovo.h"
#include "OnlineTitleFileKovo.h"
#include "OnlineUserCloudKovo.h"
#include "OnlineUsersKovo.h"
#include "OnlineWaitingRoomKovo.h"

namespace
{
	const TCHAR* const KovoSubsystemName = TEXT("KOVO");
	const TCHAR* const KovoIniSection = TEXT("OnlineSubsystemKovo");

	// The task thread only runs the in-thread half of queued tasks; it needs little stack.
	constexpr uint32 OnlineAsyncTaskThreadStackSize = 128 * 1024;
	constexpr uint32 RequestsLockSpinCount = 4000;
	constexpr float LargeTickSeconds = 3.0f;
}

FOnlineSubsystemKovo::FOnlineSubsystemKovo()
	: FOnlineSubsystemImpl(KovoSubsystemName, NAME_None)
{
	UserRequestsLock.SetSpinCount(RequestsLockSpinCount);
	ClientRequestsLock.SetSpinCount(RequestsLockSpinCount);
}

FOnlineSubsystemKovo::FOnlineSubsystemKovo(FName InInstanceName)
	: FOnlineSubsystemImpl(KovoSubsystemName, InInstanceName)
{
	UserRequestsLock.SetSpinCount(RequestsLockSpinCount);
	ClientRequestsLock.SetSpinCount(RequestsLockSpinCount);
}

FOnlineSubsystemKovo::~FOnlineSubsystemKovo() = default;

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

bool FOnlineSubsystemKovo::Init()
{
	SetupServiceTracking();

	HttpRetryManager = MakeShared<FHttpRetrySystem::FManager, ESPMode::NotThreadSafe>(
		FHttpRetrySystem::FRetryLimitCountSetting(5), FHttpRetrySystem::FRetryTimeoutRelativeSecondsSetting());
	// Only a number counts: "abc" must not read as 0.
	FString ForcedFailRateText;
	if (FParse::Value(FCommandLine::Get(), TEXT("httpretryforcefailrate="), ForcedFailRateText) && ForcedFailRateText.IsNumeric())
	{
		ForceHttpFailRate(FCString::Atof(*ForcedFailRateText));
	}

	OnlineAsyncTaskThreadRunnable = MakeUnique<FOnlineAsyncTaskManagerKovo>(this);
	check(OnlineAsyncTaskThreadRunnable);
	OnlineAsyncTaskThread.reset(FRunnableThread::Create(OnlineAsyncTaskThreadRunnable.get(),
		*FString::Printf(TEXT("OnlineAsyncTaskThreadKovo %s"), *InstanceName.ToString()), OnlineAsyncTaskThreadStackSize, TPri_Normal,
		FPlatformAffinity::GetNoAffinityMask()));
	check(OnlineAsyncTaskThread);
	KOVO_LOG(Verbose, TEXT("Created thread (ID:%d)."), OnlineAsyncTaskThread->GetThreadID());

	// The order is fixed: the game service comes before identity, whose constructor asks for
	// the client id that the game service's configuration holds.
	KovoTime = MakeShareable(new FOnlineTimeKovo(this));
	KovoGameService = MakeShareable(new FGameServiceKovo(this, TEXT("OnlineSubsystemKovo.GameServiceKovo")));
	InitService(KovoGameService);
	KovoIdentity = MakeShareable(new FOnlineIdentityKovo(this));
	InitService(KovoIdentity);
	KovoUserCloud = MakeShareable(new FOnlineUserCloudKovo(this));
	InitService(KovoUserCloud);
	KovoSessions = MakeShareable(new FOnlineSessionKovo(this));
	InitService(KovoSessions);
	KovoBuildInfoServiceV2 = MakeShareable(new FOnlineBuildInfoServiceKovoV2(this));
	InitService(KovoBuildInfoServiceV2);
	KovoCatalogService = MakeShareable(new FOnlineCatalogServiceKovo(this));
	InitService(KovoCatalogService);
	KovoPriceEngineService = MakeShareable(new FOnlinePriceEngineServiceKovo(this));
	InitService(KovoPriceEngineService);
	KovoEulaService = MakeShareable(new FOnlineEulaServiceKovo(this));
	InitService(KovoEulaService);
	KovoOrderService = MakeShareable(new FOnlineOrderServiceKovo(this));
	InitService(KovoOrderService);
	KovoPaymentService = MakeShareable(new FOnlinePaymentServiceKovo(this));
	InitService(KovoPaymentService);
	KovoStore = MakeShareable(new FOnlineStoreKovo(this));
	InitService(KovoStore);
	KovoPurchase = MakeShareable(new FOnlinePurchaseKovo(this));
	InitService(KovoPurchase);
	KovoServiceAvailability = MakeShareable(new FOnlineServiceAvailabilityKovo(this));
	InitService(KovoServiceAvailability);
	KovoAccess = MakeShareable(new FOnlineAccessKovo(this));
	InitService(KovoAccess);
	KovoConnectionStatus = MakeShareable(new FOnlineConnectionStatusKovo(this));
	InitService(KovoConnectionStatus);
	KovoAccountMapping = MakeShareable(new FOnlineAccountMappingKovo(this));
	InitService(KovoAccountMapping);
	KovoTitleFile = MakeShareable(new FOnlineTitleFileKovo(this));
	InitService(KovoTitleFile);
	KovoFriends = MakeShareable(new FOnlineFriendsKovo(this));
	InitService(KovoFriends);
	KovoParty = MakeShareable(new FOnlinePartySystemKovo(this));
	InitService(KovoParty);
	KovoGroups = MakeShareable(new FOnlineGroupsKovo(this));
	InitService(KovoGroups);
	KovoUsers = MakeShareable(new FOnlineUsersKovo(this));
	InitService(KovoUsers);
	KovoMessages = MakeShareable(new FOnlineMessagesKovo(this));
	InitService(KovoMessages);
	KovoPresence = MakeShareable(new FOnlinePresenceKovo(this));
	InitService(KovoPresence);
	KovoChat = MakeShareable(new FOnlineChatKovo(this));
	InitService(KovoChat);
	KovoPersona = MakeShareable(new FOnlinePersonaKovo(this));
	InitService(KovoPersona);
	KovoImageService = MakeShareable(new FOnlineImageServiceKovo(this));
	InitService(KovoImageService);
	KovoWaitingRoom = MakeShareable(new FOnlineWaitingRoomKovo(this));
	InitService(KovoWaitingRoom);
	KovoStompConnectionManager = MakeShareable(new FOnlineStompConnectionManagerKovo(this));
	InitService(KovoStompConnectionManager);
	LogServicesWithoutHost();

	bool bEnableNotificationHandler = false;
	GConfig->GetBool(KovoIniSection, TEXT("bEnableNotificationHandler"), bEnableNotificationHandler, GEngineIni);
	if (bEnableNotificationHandler)
	{
		OnlineNotificationHandler = MakeShareable(new FOnlineNotificationHandler());

		// Transports deliver into the handler, so there is never a manager without one.
		bool bEnableNotificationTransportManager = false;
		GConfig->GetBool(KovoIniSection, TEXT("bEnableNotificationTransportManager"), bEnableNotificationTransportManager, GEngineIni);
		if (bEnableNotificationTransportManager)
		{
			OnlineNotificationTransportManager = MakeShareable(new FOnlineNotificationTransportManager());
		}
	}

	VoiceInterface = MakeShareable(new FOnlineVoiceImpl(this));
	if (!VoiceInterface->Init())
	{
		VoiceInterface.Reset();
	}

	InitXmpp();

	OnLoginChangedDelegateHandle = KovoIdentity->AddOnLoginChangedDelegate_Handle(
		FOnLoginChangedDelegate::CreateRaw(this, &FOnlineSubsystemKovo::OnLoginChanged));

	// The first tick measures from here.
	LastTickTime = FDateTime::UtcNow();
	return true;
}

void FOnlineSubsystemKovo::InitService(const FBaseServiceKovoPtr& Service)
{
	Services.Add(Service);
	Service->Init();
}

void FOnlineSubsystemKovo::PreUnload()
{
	KOVO_LOG(Verbose, TEXT("FOnlineSubsystemKovo::Preunload() Name: %s Dedicated: %s"), *InstanceName.ToString(),
		IsDedicated() ? TEXT("true") : TEXT("false"));

	if (KovoIdentity.IsValid())
	{
		KovoIdentity->PreUnload();
	}
	if (KovoFriends.IsValid())
	{
		KovoFriends->PreUnload();
	}
	if (KovoConnectionStatus.IsValid())
	{
		KovoConnectionStatus->StopPing();
	}
	if (KovoTitleFile.IsValid())
	{
		KovoTitleFile->PreUnload();
	}
	CleanupPendingRequests();
}

// The subsystem must hold the last reference: anyone else still holding a service would keep
// it alive past the subsystem it points back to. Reported once per member, released anyway.
#define KOVO_RELEASE_SERVICE(Member) \
	if (Member.IsValid()) \
	{ \
		ensure(Member.IsUnique()); \
		Member.Reset(); \
	}

bool FOnlineSubsystemKovo::Shutdown()
{
	KOVO_LOG(Verbose, TEXT("FOnlineSubsystemKovo::Shutdown() Name: %s Dedicated: %s"), *InstanceName.ToString(),
		IsDedicated() ? TEXT("true") : TEXT("false"));

	FOnlineSubsystemImpl::Shutdown();

	// Deleting the thread stops the manager's loop and joins it, before the manager goes.
	if (OnlineAsyncTaskThread)
	{
		OnlineAsyncTaskThread.reset();
	}
	if (OnlineAsyncTaskThreadRunnable)
	{
		OnlineAsyncTaskThreadRunnable.reset();
	}

	if (VoiceInterface.IsValid())
	{
		VoiceInterface->Shutdown();
	}

	if (KovoIdentity.IsValid())
	{
		KovoIdentity->ClearOnLoginChangedDelegate_Handle(OnLoginChangedDelegateHandle);
		KovoIdentity->Shutdown();
	}

	// Clients the game still holds must not stay connected, or reconnect with a stored token.
	if (KovoStompConnectionManager.IsValid())
	{
		KovoStompConnectionManager->DisconnectAll();
	}

	Services.Empty();

	KOVO_RELEASE_SERVICE(KovoIdentity);
	KOVO_RELEASE_SERVICE(KovoTime);
	KOVO_RELEASE_SERVICE(KovoSessions);
	KOVO_RELEASE_SERVICE(KovoBuildInfoServiceV2);
	KOVO_RELEASE_SERVICE(KovoCatalogService);
	KOVO_RELEASE_SERVICE(KovoPriceEngineService);
	KOVO_RELEASE_SERVICE(KovoEulaService);
	KOVO_RELEASE_SERVICE(KovoOrderService);
	KOVO_RELEASE_SERVICE(KovoPaymentService);
	KOVO_RELEASE_SERVICE(KovoStore);
	KOVO_RELEASE_SERVICE(KovoPurchase);
	KOVO_RELEASE_SERVICE(KovoAccountMapping);
	KOVO_RELEASE_SERVICE(KovoGameService);
	KOVO_RELEASE_SERVICE(KovoTitleFile);
	KOVO_RELEASE_SERVICE(KovoFriends);
	KOVO_RELEASE_SERVICE(KovoGroups);
	KOVO_RELEASE_SERVICE(KovoParty);
	KOVO_RELEASE_SERVICE(KovoUsers);
	KOVO_RELEASE_SERVICE(KovoMessages);
	KOVO_RELEASE_SERVICE(KovoPresence);
	KOVO_RELEASE_SERVICE(KovoChat);
	KOVO_RELEASE_SERVICE(KovoPersona);
	KOVO_RELEASE_SERVICE(KovoImageService);
	KOVO_RELEASE_SERVICE(KovoWaitingRoom);
	KOVO_RELEASE_SERVICE(KovoStompConnectionManager);
	KOVO_RELEASE_SERVICE(KovoAccess);
	KOVO_RELEASE_SERVICE(KovoServiceAvailability);
	KOVO_RELEASE_SERVICE(VoiceInterface);

	// Last, so that requests the steps above made end too. A service someone else still holds,
	// or a lambda that outlives the subsystem, must not be called back, and the readers'
	// code may be unloaded next. The held server is not waited for.
	EndRequests();

	ServiceTracker.Reset();
	return true;
}

#undef KOVO_RELEASE_SERVICE

void FOnlineSubsystemKovo::ForceHttpFailRate(float Rate)
{
	if (Rate < 0.0f || Rate > 1.0f)
	{
		KOVO_LOG(Warning, TEXT("Ignoring invalid value of HttpRetryForceFailRate"));
		return;
	}
	check(HttpRetryManager.IsValid());
	KOVO_LOG(Warning, TEXT("Setting HttpRetryForceFailRate to %f."), Rate);
	HttpRetryManager->SetRandomFailureRate(Rate);
}

FOnCreateHttpServiceTrackerKovo& FOnlineSubsystemKovo::GetHttpServiceTrackerFactory()
{
	static FOnCreateHttpServiceTrackerKovo Factory;
	return Factory;
}

void FOnlineSubsystemKovo::SetupServiceTracking()
{
	const FOnCreateHttpServiceTrackerKovo& Factory = GetHttpServiceTrackerFactory();
	if (Factory.IsBound())
	{
		ServiceTracker = Factory.Execute();
		return;
	}

	bool bEnableDefaultServiceTracker = false;
	GConfig->GetBool(KovoIniSection, TEXT("bEnableDefaultServiceTracker"), bEnableDefaultServiceTracker, GEngineIni);
	if (!bEnableDefaultServiceTracker)
	{
		return;
	}

	const EAnalyticsBuildType::Type BuildType = GetAnalyticsBuildType();
	if (BuildType != EAnalyticsBuildType::Development && BuildType != EAnalyticsBuildType::Release)
	{
		return;
	}

	FHttpServiceTrackerConfig Config;
	float Interval = 900.0f;
	GConfig->GetFloat(KovoIniSection, TEXT("KovoServiceTrackingInterval"), Interval, GEngineIni);
	Config.AggregationIntervalSeconds = Interval;
	Config.ServerUrl = FString(KOVO_DEFAULT_SERVICE_TRACKING_URL);
	GConfig->GetString(KovoIniSection, TEXT("KovoServiceTrackingURL"), Config.ServerUrl, GEngineIni);
	Config.AnalyticsKey = FString::Printf(TEXT("%s.%s.%s.%s"), TEXT("KovoServiceTracker"), GInternalGameName, TEXT("Windows"),
		BuildType == EAnalyticsBuildType::Release ? TEXT("Release") : TEXT("Dev"));
	ServiceTracker = MakeShared<FHttpServiceTracker, ESPMode::NotThreadSafe>(Config);
}

// ---------------------------------------------------------------------------------------------
// Tick and tasks

bool FOnlineSubsystemKovo::Tick(float /*DeltaTime*/)
{
	KOVO_SCOPE_CYCLE_COUNTER(STAT_FOnlineSubsystemKovo_Tick);

	// Every step runs on real elapsed time, whatever delta the engine passes (scaled or clamped).
	const float DeltaSeconds = MeasureTickDelta();

	if (!FOnlineSubsystemImpl::Tick(DeltaSeconds))
	{
		return false;
	}

	check(HttpRetryManager.IsValid());
	HttpRetryManager->Update();

	FXmppModule::Get().ProcessPendingRemovals();

	if (OnlineAsyncTaskThreadRunnable)
	{
		OnlineAsyncTaskThreadRunnable->GameTick();
	}

	if (KovoSessions.IsValid())
	{
		KovoSessions->Tick(DeltaSeconds);
	}
	if (KovoIdentity.IsValid())
	{
		KovoIdentity->Tick(DeltaSeconds);
	}
	if (KovoConnectionStatus.IsValid())
	{
		KovoConnectionStatus->Tick(DeltaSeconds);
	}
	if (KovoServiceAvailability.IsValid())
	{
		KovoServiceAvailability->Tick(DeltaSeconds);
	}
	if (KovoAccess.IsValid())
	{
		KovoAccess->Tick(DeltaSeconds);
	}
	if (VoiceInterface.IsValid())
	{
		VoiceInterface->Tick(DeltaSeconds);
	}
	if (KovoParty.IsValid())
	{
		KovoParty->Tick(DeltaSeconds);
	}
	if (KovoTitleFile.IsValid())
	{
		KovoTitleFile->Tick(DeltaSeconds);
	}
	if (KovoWaitingRoom.IsValid())
	{
		KovoWaitingRoom->Tick(DeltaSeconds);
	}

	// Last, so that a request that a service queued in this tick can start in it.
	TickClientRequests(DeltaSeconds);
	TickUserRequests(DeltaSeconds);
	return true;
}

void FOnlineSubsystemKovo::QueueAsyncTask(FOnlineAsyncTask* Task)
{
	check(OnlineAsyncTaskThreadRunnable);
	OnlineAsyncTaskThreadRunnable->AddToInQueue(Task);
}

// ---------------------------------------------------------------------------------------------
// Console commands

bool FOnlineSubsystemKovo::Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar)
{
	if (FOnlineSubsystemImpl::Exec(InWorld, Cmd, Ar))
	{
		return true;
	}
	if (FParse::Command(&Cmd, TEXT("XMPP")))
	{
		return HandleXmppExecCommands(InWorld, Cmd, Ar);
	}
	if (FParse::Command(&Cmd, TEXT("HTTP")))
	{
		return HandleHttpExecCommands(InWorld, Cmd, Ar);
	}
	return false;
}

bool FOnlineSubsystemKovo::HandleXmppExecCommands(UWorld* /*InWorld*/, const TCHAR* Cmd, FOutputDevice& Ar)
{
	// The module's own answer does not matter: the command word was ours.
	FXmppModule::Get().HandleXmppCommand(*FString::Printf(TEXT("xmpp %s"), Cmd), Ar);
	return true;
}

bool FOnlineSubsystemKovo::HandleHttpExecCommands(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar)
{
	FHttpModule::Get().Exec(InWorld, *FString::Printf(TEXT("http %s"), Cmd), Ar);
	return true;
}

// ---------------------------------------------------------------------------------------------
// Interface getters

IOnlineSessionPtr FOnlineSubsystemKovo::GetSessionInterface() const { return KovoSessions; }
IOnlineFriendsPtr FOnlineSubsystemKovo::GetFriendsInterface() const { return KovoFriends; }
IOnlineGroupsPtr FOnlineSubsystemKovo::GetGroupsInterface() const { return KovoGroups; }
IOnlinePartyPtr FOnlineSubsystemKovo::GetPartyInterface() const { return KovoParty; }
IOnlineSharedCloudPtr FOnlineSubsystemKovo::GetSharedCloudInterface() const { return nullptr; }
IOnlineUserCloudPtr FOnlineSubsystemKovo::GetUserCloudInterface() const { return KovoUserCloud; }
IOnlineLeaderboardsPtr FOnlineSubsystemKovo::GetLeaderboardsInterface() const { return nullptr; }
IOnlineVoicePtr FOnlineSubsystemKovo::GetVoiceInterface() const { return VoiceInterface; }
IOnlineExternalUIPtr FOnlineSubsystemKovo::GetExternalUIInterface() const { return nullptr; }
IOnlineTimePtr FOnlineSubsystemKovo::GetTimeInterface() const { return KovoTime; }
IOnlineIdentityPtr FOnlineSubsystemKovo::GetIdentityInterface() const { return KovoIdentity; }
IOnlineTitleFilePtr FOnlineSubsystemKovo::GetTitleFileInterface() const { return KovoTitleFile; }
IOnlineStorePtr FOnlineSubsystemKovo::GetStoreInterface() const { return nullptr; }
IOnlineStoreV2Ptr FOnlineSubsystemKovo::GetStoreV2Interface() const { return KovoStore; }
IOnlinePurchasePtr FOnlineSubsystemKovo::GetPurchaseInterface() const { return KovoPurchase; }
IOnlineEventsPtr FOnlineSubsystemKovo::GetEventsInterface() const { return nullptr; }
IOnlineAchievementsPtr FOnlineSubsystemKovo::GetAchievementsInterface() const { return nullptr; }
IOnlineSharingPtr FOnlineSubsystemKovo::GetSharingInterface() const { return nullptr; }
IOnlineUserPtr FOnlineSubsystemKovo::GetUserInterface() const { return KovoUsers; }
IOnlineMessagePtr FOnlineSubsystemKovo::GetMessageInterface() const { return KovoMessages; }
IOnlinePresencePtr FOnlineSubsystemKovo::GetPresenceInterface() const { return KovoPresence; }
IOnlineChatPtr FOnlineSubsystemKovo::GetChatInterface() const { return KovoChat; }
IOnlineTurnBasedPtr FOnlineSubsystemKovo::GetTurnBasedInterface() const { return nullptr; }

FOnlineAccessKovoPtr FOnlineSubsystemKovo::GetKovoAccess() const { return KovoAccess; }
FOnlineAccountMappingKovoPtr FOnlineSubsystemKovo::GetKovoAccountMappingService() const { return KovoAccountMapping; }
FOnlineBuildInfoServiceKovoV2Ptr FOnlineSubsystemKovo::GetKovoBuildInfoServiceV2() const { return KovoBuildInfoServiceV2; }
FOnlineCatalogServiceKovoPtr FOnlineSubsystemKovo::GetKovoCatalogService() const { return KovoCatalogService; }
FOnlineChatKovoPtr FOnlineSubsystemKovo::GetKovoChatService() const { return KovoChat; }
FOnlineConnectionStatusKovoPtr FOnlineSubsystemKovo::GetKovoConnectionStatusService() const { return KovoConnectionStatus; }
FOnlineEulaServiceKovoPtr FOnlineSubsystemKovo::GetKovoEulaService() const { return KovoEulaService; }
FOnlineFriendsKovoPtr FOnlineSubsystemKovo::GetKovoFriendsService() const { return KovoFriends; }
FGameServiceKovoPtr FOnlineSubsystemKovo::GetKovoGameService() const { return KovoGameService; }
FOnlineIdentityKovoPtr FOnlineSubsystemKovo::GetKovoIdentityService() const { return KovoIdentity; }
FOnlineImageServiceKovoPtr FOnlineSubsystemKovo::GetKovoImageService() const { return KovoImageService; }
FOnlineOrderServiceKovoPtr FOnlineSubsystemKovo::GetKovoOrderService() const { return KovoOrderService; }
FOnlinePartySystemKovoPtr FOnlineSubsystemKovo::GetKovoPartyService() const { return KovoParty; }
FOnlinePaymentServiceKovoPtr FOnlineSubsystemKovo::GetKovoPaymentService() const { return KovoPaymentService; }
FOnlinePersonaKovoPtr FOnlineSubsystemKovo::GetKovoPersonaService() const { return KovoPersona; }
FOnlinePresenceKovoPtr FOnlineSubsystemKovo::GetKovoPresenceService() const { return KovoPresence; }
FOnlinePriceEngineServiceKovoPtr FOnlineSubsystemKovo::GetKovoPriceEngineService() const { return KovoPriceEngineService; }
FOnlinePurchaseKovoPtr FOnlineSubsystemKovo::GetKovoPurchase() const { return KovoPurchase; }
FOnlineServiceAvailabilityKovoPtr FOnlineSubsystemKovo::GetKovoServiceAvailability() const { return KovoServiceAvailability; }
FOnlineStompConnectionManagerKovoPtr FOnlineSubsystemKovo::GetKovoStompConnectionManager() const { return KovoStompConnectionManager; }
FOnlineWaitingRoomKovoPtr FOnlineSubsystemKovo::GetKovoWaitingRoom() const { return KovoWaitingRoom; }

TSharedRef<IStompClient> FOnlineSubsystemKovo::GetKovoStompClient(const FUniqueNetId& UserId)
{
	// Held for the call. Before Init and after Shutdown there is no manager: the caller gets a
	// client that never connects (the reference cannot be null).
	const FOnlineStompConnectionManagerKovoPtr Manager = KovoStompConnectionManager;
	if (!Manager.IsValid())
	{
		KOVO_LOG(Warning, TEXT("STOMP: no connection manager (the subsystem is not running); the client given never connects"));
		return MakeShared<FOnlineStompClientKovo>();
	}
	return Manager->GetOrCreateClient(UserId);
}

// ---------------------------------------------------------------------------------------------
// Lookups

FString FOnlineSubsystemKovo::GetClientId() const
{
	FString ClientId;
	if (!KovoGameService.IsValid())
	{
		// Before Init and after Shutdown there is no configuration to read.
		return ClientId;
	}
	const FServiceConfigKovo& Config = KovoGameService->GetKovoConfiguration();
	if (IsServer())
	{
		if (const FServicePermissionsKovo* Server = Config.GetServicePermissionsByName(FServicePermissionsKovo::DefaultServer))
		{
			ClientId = Server->Id;
		}
	}
	if (ClientId.IsEmpty())
	{
		if (const FServicePermissionsKovo* Client = Config.GetServicePermissionsByName(FServicePermissionsKovo::DefaultClient))
		{
			ClientId = Client->Id;
		}
	}
	return ClientId;
}

bool FOnlineSubsystemKovo::UseServerPermissions() const
{
	return IsServer();
}

FString FOnlineSubsystemKovo::GetAppId() const
{
	if (!KovoGameService.IsValid())
	{
		return TEXT("MissingGameServiceForAppId");
	}
	return KovoGameService->GetAppName();
}

EOnlineEnvironment::Type FOnlineSubsystemKovo::GetOnlineEnvironment() const
{
	if (KovoGameService.IsValid() &&
		KovoGameService->GetKovoConfiguration().BackendEnvironment.Equals(TEXT("prod"), ESearchCase::IgnoreCase))
	{
		return EOnlineEnvironment::Production;
	}
	return EOnlineEnvironment::Development;
}

TSharedPtr<const FUniqueNetId> FOnlineSubsystemKovo::GetFriendId(const FString& DisplayName)
{
	TSharedPtr<const FUniqueNetId> FriendId;
	if (!KovoFriends.IsValid() || !KovoUsers.IsValid())
	{
		return FriendId;
	}

	TArray<TSharedRef<FOnlineFriend>> Friends;
	KovoFriends->GetFriendsList(0, FString(), Friends);
	for (const TSharedRef<FOnlineFriend>& Friend : Friends)
	{
		const TSharedPtr<FOnlineUser> UserInfo = KovoUsers->GetUserInfo(0, *Friend->GetUserId());
		if (UserInfo.IsValid() && UserInfo->GetDisplayName(FString()).Equals(DisplayName, ESearchCase::IgnoreCase))
		{
			FriendId = Friend->GetUserId();
			break;
		}
	}
	return FriendId;
}

bool FOnlineSubsystemKovo::IsXmppEnabled() const
{
	return bXmppEnabled && FXmppModule::IsAvailable();
}

bool FOnlineSubsystemKovo::IsNotificationTransportXmppEnabled() const
{
	return bNotificationTransportXmppEnabled;
}

void FOnlineSubsystemKovo::LogServicesWithoutHost() const
{
	// Their requests are refused one by one; say once at start-up which settings are missing.
	TArray<FString> Sections;
	for (const FBaseServiceKovoPtr& Service : Services)
	{
		if (Service.IsValid() && !FOnlineHttpRequest::FindMissingHost(Service->GetBaseUrl(), Service->GetIniSectionName()).IsEmpty())
		{
			Sections.AddUnique(Service->GetIniSectionName());
		}
	}
	if (Sections.Num() > 0)
	{
		KOVO_LOG(Error, TEXT("Services without a host (their requests are refused): %s. Set Protocol and Domain in [OnlineSubsystemKovo.BaseServiceKovo] or the service's section."),
			*FString::Join(Sections, TEXT(", ")));
	}
}
