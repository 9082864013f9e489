// The online subsystem interface, the factory through which services are made, and the
// pointer types of the online interfaces.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineSubsystemTypes.h"

class UObject;
class UWorld;
class FOutputDevice;

class IOnlineSubsystem;
class IOnlineSession;
class IOnlineFriends;
class IOnlineGroups;
class IOnlinePartySystem;
class IOnlineSharedCloud;
class IOnlineUserCloud;
class IOnlineLeaderboards;
class IOnlineVoice;
class IOnlineExternalUI;
class IOnlineTime;
class IOnlineIdentity;
class IOnlineTitleFile;
class IOnlineStore;
class IOnlineStoreV2;
class IOnlinePurchase;
class IOnlineEvents;
class IOnlineAchievements;
class IOnlineSharing;
class IOnlineUser;
class IOnlineMessage;
class IOnlinePresence;
class IOnlineChat;
class IOnlineTurnBased;
class IMessageSanitizer;
class FOnlineNotificationHandler;
class FOnlineNotificationTransportManager;

typedef TSharedPtr<IOnlineSubsystem, ESPMode::ThreadSafe> IOnlineSubsystemPtr;
typedef TSharedPtr<IOnlineSession, ESPMode::ThreadSafe> IOnlineSessionPtr;
typedef TSharedPtr<IOnlineFriends, ESPMode::ThreadSafe> IOnlineFriendsPtr;
typedef TSharedPtr<IOnlineGroups, ESPMode::ThreadSafe> IOnlineGroupsPtr;
typedef TSharedPtr<IOnlinePartySystem, ESPMode::ThreadSafe> IOnlinePartyPtr;
typedef TSharedPtr<IOnlineSharedCloud, ESPMode::ThreadSafe> IOnlineSharedCloudPtr;
typedef TSharedPtr<IOnlineUserCloud, ESPMode::ThreadSafe> IOnlineUserCloudPtr;
typedef TSharedPtr<IOnlineLeaderboards, ESPMode::ThreadSafe> IOnlineLeaderboardsPtr;
typedef TSharedPtr<IOnlineVoice, ESPMode::ThreadSafe> IOnlineVoicePtr;
typedef TSharedPtr<IOnlineExternalUI, ESPMode::ThreadSafe> IOnlineExternalUIPtr;
typedef TSharedPtr<IOnlineTime, ESPMode::ThreadSafe> IOnlineTimePtr;
typedef TSharedPtr<IOnlineIdentity, ESPMode::ThreadSafe> IOnlineIdentityPtr;
typedef TSharedPtr<IOnlineTitleFile, ESPMode::ThreadSafe> IOnlineTitleFilePtr;
typedef TSharedPtr<IOnlineStore, ESPMode::ThreadSafe> IOnlineStorePtr;
typedef TSharedPtr<IOnlineStoreV2, ESPMode::ThreadSafe> IOnlineStoreV2Ptr;
typedef TSharedPtr<IOnlinePurchase, ESPMode::ThreadSafe> IOnlinePurchasePtr;
typedef TSharedPtr<IOnlineEvents, ESPMode::ThreadSafe> IOnlineEventsPtr;
typedef TSharedPtr<IOnlineAchievements, ESPMode::ThreadSafe> IOnlineAchievementsPtr;
typedef TSharedPtr<IOnlineSharing, ESPMode::ThreadSafe> IOnlineSharingPtr;
typedef TSharedPtr<IOnlineUser, ESPMode::ThreadSafe> IOnlineUserPtr;
typedef TSharedPtr<IOnlineMessage, ESPMode::ThreadSafe> IOnlineMessagePtr;
typedef TSharedPtr<IOnlinePresence, ESPMode::ThreadSafe> IOnlinePresencePtr;
typedef TSharedPtr<IOnlineChat, ESPMode::ThreadSafe> IOnlineChatPtr;
typedef TSharedPtr<IOnlineTurnBased, ESPMode::ThreadSafe> IOnlineTurnBasedPtr;
typedef TSharedPtr<IMessageSanitizer, ESPMode::ThreadSafe> IMessageSanitizerPtr;
typedef TSharedPtr<FOnlineNotificationHandler, ESPMode::ThreadSafe> FOnlineNotificationHandlerPtr;
typedef TSharedPtr<FOnlineNotificationTransportManager, ESPMode::ThreadSafe> FOnlineNotificationTransportManagerPtr;

// Connection status changes: (old status, new status).
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnConnectionStatusChanged, EOnlineServerConnectionStatus::Type /*LastConnectionState*/,
	EOnlineServerConnectionStatus::Type /*ConnectionState*/);
typedef FOnConnectionStatusChanged::FDelegate FOnConnectionStatusChangedDelegate;

// Makes the subsystem instances of one platform service. Registered with the
// "OnlineSubsystem" module, which calls it for every instance name it does not hold yet and
// keeps what it returns; the registrant keeps ownership of the factory.
class IOnlineFactory
{
public:
	virtual ~IOnlineFactory() = default;
	// An initialised subsystem, or an empty pointer when none can be made.
	virtual IOnlineSubsystemPtr CreateSubsystem(FName InstanceName) = 0;
};

class IOnlineSubsystem
{
public:
	virtual ~IOnlineSubsystem() = default;

	// The held instance of a service: NAME_None asks for the configured default service
	// (key DefaultPlatformService of section [OnlineSubsystem] in the engine ini). Made through
	// the service's factory on the first ask; null when the service is not registered or its
	// factory made nothing. Game thread.
	static IOnlineSubsystem* Get(const FName& SubsystemName = NAME_None);
	// The platform's native subsystem (key NativePlatformService of section [OnlineSubsystem]),
	// null when the platform has none. Game thread.
	static IOnlineSubsystem* GetByPlatform(bool bAutoLoad = true);

	// The interfaces. A subsystem returns an empty pointer for what it does not offer.
	virtual IOnlineSessionPtr GetSessionInterface() const = 0;
	virtual IOnlineFriendsPtr GetFriendsInterface() const = 0;
	virtual IOnlineGroupsPtr GetGroupsInterface() const = 0;
	virtual IOnlinePartyPtr GetPartyInterface() const = 0;
	virtual IOnlineSharedCloudPtr GetSharedCloudInterface() const = 0;
	virtual IOnlineUserCloudPtr GetUserCloudInterface() const = 0;
	virtual IOnlineLeaderboardsPtr GetLeaderboardsInterface() const = 0;
	virtual IOnlineVoicePtr GetVoiceInterface() const = 0;
	virtual IOnlineExternalUIPtr GetExternalUIInterface() const = 0;
	virtual IOnlineTimePtr GetTimeInterface() const = 0;
	virtual IOnlineIdentityPtr GetIdentityInterface() const = 0;
	virtual IOnlineTitleFilePtr GetTitleFileInterface() const = 0;
	virtual IOnlineStorePtr GetStoreInterface() const = 0;
	virtual IOnlineStoreV2Ptr GetStoreV2Interface() const = 0;
	virtual IOnlinePurchasePtr GetPurchaseInterface() const = 0;
	virtual IOnlineEventsPtr GetEventsInterface() const = 0;
	virtual IOnlineAchievementsPtr GetAchievementsInterface() const = 0;
	virtual IOnlineSharingPtr GetSharingInterface() const = 0;
	virtual IOnlineUserPtr GetUserInterface() const = 0;
	virtual IOnlineMessagePtr GetMessageInterface() const = 0;
	virtual IOnlinePresencePtr GetPresenceInterface() const = 0;
	virtual IOnlineChatPtr GetChatInterface() const = 0;
	virtual IOnlineTurnBasedPtr GetTurnBasedInterface() const = 0;

	virtual bool Init() = 0;
	// Before the owning module unloads: stop what is in flight.
	virtual void PreUnload() = 0;
	virtual bool Shutdown() = 0;
	virtual FString GetAppId() const = 0;
	// A console command; true when handled.
	virtual bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar) = 0;
	virtual EOnlineEnvironment::Type GetOnlineEnvironment() const = 0;
	// Called every frame on the game thread; false when the subsystem did no work this frame.
	virtual bool Tick(float DeltaTime) = 0;
	// Re-reads the services' configuration. Offered to the game; the default does nothing.
	virtual void UpdateServiceConfig() {}

	virtual FName GetSubsystemName() const = 0;
	virtual FName GetInstanceName() const = 0;
	virtual FText GetOnlineServiceName() const = 0;

	// A sanitiser for texts shown to the local user, or an empty pointer. OutAuthTypeToExclude
	// names users whose texts need no sanitising.
	virtual IMessageSanitizerPtr GetMessageSanitizer(int32 LocalUserNum, FString& OutAuthTypeToExclude) const = 0;

	// Game objects registered under a name (not owned).
	virtual UObject* GetNamedInterface(FName InterfaceName) = 0;
	virtual void SetNamedInterface(FName InterfaceName, UObject* NewInterface) = 0;

	virtual bool IsDedicated() const = 0;
	virtual bool IsServer() const = 0;
	virtual bool IsLocalPlayer(const FUniqueNetId& UniqueId) const = 0;
	// Tells the platform that the user takes part in online play (or no longer does).
	virtual void SetUsingMultiplayerFeatures(const FUniqueNetId& UniqueId, bool bUsingMP) = 0;

	virtual FOnlineNotificationHandlerPtr GetOnlineNotificationHandler() const = 0;
	virtual FOnlineNotificationTransportManagerPtr GetOnlineNotificationTransportManager() const = 0;

	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnConnectionStatusChanged, EOnlineServerConnectionStatus::Type,
		EOnlineServerConnectionStatus::Type);
};
