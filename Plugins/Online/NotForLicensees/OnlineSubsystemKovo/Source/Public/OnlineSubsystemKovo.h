// The backend's online subsystem: owns every service client, the HTTP retry manager, the
// asynchronous task thread, the per-client and per-user request queues and the XMPP set-up.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemImpl.h"
#include "OnlineSubsystemTypes.h"
#include "HttpRetrySystem.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"

class FBaseServiceKovo;
class FGameServiceKovo;
class FOnlineHttpRequest;
class FUserOnlineAccountKovo;
class FOnlineAsyncTask;
class FOnlineAsyncTaskManagerKovo;
class FOnlineVoiceImpl;
class FHttpServiceTracker;
class FRunnableThread;
class IXmppConnection;
class IStompClient;
struct FXmppServer;

class FOnlineTimeKovo;
class FOnlineIdentityKovo;
class FOnlineUserCloudKovo;
class FOnlineSessionKovo;
class FOnlineAccountMappingKovo;
class FOnlineBuildInfoServiceKovoV2;
class FOnlineCatalogServiceKovo;
class FOnlinePriceEngineServiceKovo;
class FOnlineEulaServiceKovo;
class FOnlineOrderServiceKovo;
class FOnlinePaymentServiceKovo;
class FOnlineStoreKovo;
class FOnlinePurchaseKovo;
class FOnlineConnectionStatusKovo;
class FOnlineServiceAvailabilityKovo;
class FOnlineAccessKovo;
class FOnlineTitleFileKovo;
class FOnlineFriendsKovo;
class FOnlinePartySystemKovo;
class FOnlineGroupsKovo;
class FOnlineUsersKovo;
class FOnlineMessagesKovo;
class FOnlinePresenceKovo;
class FOnlineChatKovo;
class FOnlinePersonaKovo;
class FOnlineImageServiceKovo;
class FOnlineWaitingRoomKovo;
class FOnlineStompConnectionManagerKovo;

typedef TSharedPtr<FBaseServiceKovo, ESPMode::ThreadSafe> FBaseServiceKovoPtr;
typedef TSharedPtr<FGameServiceKovo, ESPMode::ThreadSafe> FGameServiceKovoPtr;
typedef TSharedPtr<FOnlineTimeKovo, ESPMode::ThreadSafe> FOnlineTimeKovoPtr;
typedef TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> FOnlineIdentityKovoPtr;
typedef TSharedPtr<FOnlineUserCloudKovo, ESPMode::ThreadSafe> FOnlineUserCloudKovoPtr;
typedef TSharedPtr<FOnlineSessionKovo, ESPMode::ThreadSafe> FOnlineSessionKovoPtr;
typedef TSharedPtr<FOnlineAccountMappingKovo, ESPMode::ThreadSafe> FOnlineAccountMappingKovoPtr;
typedef TSharedPtr<FOnlineBuildInfoServiceKovoV2, ESPMode::ThreadSafe> FOnlineBuildInfoServiceKovoV2Ptr;
typedef TSharedPtr<FOnlineCatalogServiceKovo, ESPMode::ThreadSafe> FOnlineCatalogServiceKovoPtr;
typedef TSharedPtr<FOnlinePriceEngineServiceKovo, ESPMode::ThreadSafe> FOnlinePriceEngineServiceKovoPtr;
typedef TSharedPtr<FOnlineEulaServiceKovo, ESPMode::ThreadSafe> FOnlineEulaServiceKovoPtr;
typedef TSharedPtr<FOnlineOrderServiceKovo, ESPMode::ThreadSafe> FOnlineOrderServiceKovoPtr;
typedef TSharedPtr<FOnlinePaymentServiceKovo, ESPMode::ThreadSafe> FOnlinePaymentServiceKovoPtr;
typedef TSharedPtr<FOnlineStoreKovo, ESPMode::ThreadSafe> FOnlineStoreKovoPtr;
typedef TSharedPtr<FOnlinePurchaseKovo, ESPMode::ThreadSafe> FOnlinePurchaseKovoPtr;
typedef TSharedPtr<FOnlineConnectionStatusKovo, ESPMode::ThreadSafe> FOnlineConnectionStatusKovoPtr;
typedef TSharedPtr<FOnlineServiceAvailabilityKovo, ESPMode::ThreadSafe> FOnlineServiceAvailabilityKovoPtr;
typedef TSharedPtr<FOnlineAccessKovo, ESPMode::ThreadSafe> FOnlineAccessKovoPtr;
typedef TSharedPtr<FOnlineTitleFileKovo, ESPMode::ThreadSafe> FOnlineTitleFileKovoPtr;
typedef TSharedPtr<FOnlineFriendsKovo, ESPMode::ThreadSafe> FOnlineFriendsKovoPtr;
typedef TSharedPtr<FOnlinePartySystemKovo, ESPMode::ThreadSafe> FOnlinePartySystemKovoPtr;
typedef TSharedPtr<FOnlineGroupsKovo, ESPMode::ThreadSafe> FOnlineGroupsKovoPtr;
typedef TSharedPtr<FOnlineUsersKovo, ESPMode::ThreadSafe> FOnlineUsersKovoPtr;
typedef TSharedPtr<FOnlineMessagesKovo, ESPMode::ThreadSafe> FOnlineMessagesKovoPtr;
typedef TSharedPtr<FOnlinePresenceKovo, ESPMode::ThreadSafe> FOnlinePresenceKovoPtr;
typedef TSharedPtr<FOnlineChatKovo, ESPMode::ThreadSafe> FOnlineChatKovoPtr;
typedef TSharedPtr<FOnlinePersonaKovo, ESPMode::ThreadSafe> FOnlinePersonaKovoPtr;
typedef TSharedPtr<FOnlineImageServiceKovo, ESPMode::ThreadSafe> FOnlineImageServiceKovoPtr;
typedef TSharedPtr<FOnlineWaitingRoomKovo, ESPMode::ThreadSafe> FOnlineWaitingRoomKovoPtr;
typedef TSharedPtr<FOnlineStompConnectionManagerKovo, ESPMode::ThreadSafe> FOnlineStompConnectionManagerKovoPtr;
typedef TSharedPtr<FOnlineVoiceImpl, ESPMode::ThreadSafe> FOnlineVoiceImplPtr;

/** Supplies the service tracker in place of the default one; may return an empty pointer. */
DECLARE_DELEGATE_RetVal(TSharedPtr<FHttpServiceTracker>, FOnCreateHttpServiceTrackerKovo);
/** Fills the server settings of a new XMPP connection: (override name, settings). */
DECLARE_DELEGATE_TwoParams(FOnConfigureXmppKovo, const FString& /*OverrideName*/, FXmppServer& /*Settings*/);

class FOnlineSubsystemKovo : public FOnlineSubsystemImpl
{
public:
	FOnlineSubsystemKovo();
	explicit FOnlineSubsystemKovo(FName InInstanceName);
	/** Releases what Shutdown left (or everything when it never ran); calls no service. */
	virtual ~FOnlineSubsystemKovo() override;

	// IOnlineSubsystem
	virtual IOnlineSessionPtr GetSessionInterface() const override;
	virtual IOnlineFriendsPtr GetFriendsInterface() const override;
	virtual IOnlineGroupsPtr GetGroupsInterface() const override;
	virtual IOnlinePartyPtr GetPartyInterface() const override;
	virtual IOnlineSharedCloudPtr GetSharedCloudInterface() const override;
	virtual IOnlineUserCloudPtr GetUserCloudInterface() const override;
	virtual IOnlineLeaderboardsPtr GetLeaderboardsInterface() const override;
	virtual IOnlineVoicePtr GetVoiceInterface() const override;
	virtual IOnlineExternalUIPtr GetExternalUIInterface() const override;
	virtual IOnlineTimePtr GetTimeInterface() const override;
	virtual IOnlineIdentityPtr GetIdentityInterface() const override;
	virtual IOnlineTitleFilePtr GetTitleFileInterface() const override;
	virtual IOnlineStorePtr GetStoreInterface() const override;
	virtual IOnlineStoreV2Ptr GetStoreV2Interface() const override;
	virtual IOnlinePurchasePtr GetPurchaseInterface() const override;
	virtual IOnlineEventsPtr GetEventsInterface() const override;
	virtual IOnlineAchievementsPtr GetAchievementsInterface() const override;
	virtual IOnlineSharingPtr GetSharingInterface() const override;
	virtual IOnlineUserPtr GetUserInterface() const override;
	virtual IOnlineMessagePtr GetMessageInterface() const override;
	virtual IOnlinePresencePtr GetPresenceInterface() const override;
	virtual IOnlineChatPtr GetChatInterface() const override;
	virtual IOnlineTurnBasedPtr GetTurnBasedInterface() const override;

	/** Builds everything; only the task manager and thread checks can stop it. */
	virtual bool Init() override;
	/** Lets identity, friends and title files cancel their requests and cancels every queued one. */
	virtual void PreUnload() override;
	/**
	 * Stops the task thread, releases the services but user cloud, connection status and STOMP,
	 * then ends every request the subsystem made: none starts, completes, retries or has its
	 * answer read after it returns.
	 */
	virtual bool Shutdown() override;
	/** The game service's application name. */
	virtual FString GetAppId() const override;
	/** Adds the "XMPP" and "HTTP" command words to what the base handles. */
	virtual bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar) override;
	/** Production when the game service's backend environment is "prod", else development. */
	virtual EOnlineEnvironment::Type GetOnlineEnvironment() const override;
	/** Runs every step with the real time since the previous tick, not the engine's delta. */
	virtual bool Tick(float DeltaTime) override;
	/** Every service re-reads its configuration and restarts when it changed. */
	virtual void UpdateServiceConfig() override;

	/** bEnabled of [OnlineSubsystemKovo]; test builds also refuse on "NOKOVO". */
	static bool IsEnabled();
	/** Bound by whoever supplies the service tracker. */
	static FOnCreateHttpServiceTrackerKovo& GetHttpServiceTrackerFactory();
	/** Bound by the game's backend configuration at module load. */
	static FOnConfigureXmppKovo& GetXmppConfigurationDelegate();

	/** The fraction of requests the retry system fails at random; values outside 0..1 are ignored. */
	void ForceHttpFailRate(float Rate);

	// Concrete services
	FOnlineAccessKovoPtr GetKovoAccess() const;
	FOnlineAccountMappingKovoPtr GetKovoAccountMappingService() const;
	FOnlineBuildInfoServiceKovoV2Ptr GetKovoBuildInfoServiceV2() const;
	FOnlineCatalogServiceKovoPtr GetKovoCatalogService() const;
	FOnlineChatKovoPtr GetKovoChatService() const;
	FOnlineConnectionStatusKovoPtr GetKovoConnectionStatusService() const;
	FOnlineEulaServiceKovoPtr GetKovoEulaService() const;
	FOnlineFriendsKovoPtr GetKovoFriendsService() const;
	FGameServiceKovoPtr GetKovoGameService() const;
	FOnlineIdentityKovoPtr GetKovoIdentityService() const;
	FOnlineImageServiceKovoPtr GetKovoImageService() const;
	FOnlineOrderServiceKovoPtr GetKovoOrderService() const;
	FOnlinePartySystemKovoPtr GetKovoPartyService() const;
	FOnlinePaymentServiceKovoPtr GetKovoPaymentService() const;
	FOnlinePersonaKovoPtr GetKovoPersonaService() const;
	FOnlinePresenceKovoPtr GetKovoPresenceService() const;
	FOnlinePriceEngineServiceKovoPtr GetKovoPriceEngineService() const;
	FOnlinePurchaseKovoPtr GetKovoPurchase() const;
	FOnlineServiceAvailabilityKovoPtr GetKovoServiceAvailability() const;
	FOnlineStompConnectionManagerKovoPtr GetKovoStompConnectionManager() const;
	FOnlineWaitingRoomKovoPtr GetKovoWaitingRoom() const;

	/** Client id of client-credential requests: "DedicatedServer" on a server, else (or when empty) "Client". */
	FString GetClientId() const;
	bool UseServerPermissions() const;
	/** The friend of local user 0 whose cached display name matches, ignoring case. */
	TSharedPtr<const FUniqueNetId> GetFriendId(const FString& DisplayName);
	/** The user's STOMP client, made and connected on first use. */
	TSharedRef<IStompClient> GetKovoStompClient(const FUniqueNetId& UserId);
	bool IsXmppEnabled() const;
	bool IsNotificationTransportXmppEnabled() const;

	/** Takes ownership; the task thread runs it and the tick finishes it on the game thread. */
	void QueueAsyncTask(FOnlineAsyncTask* Task);

	// Requests and their queues
	TSharedRef<FOnlineHttpRequest> CreateRequest(
		const FHttpRetrySystem::FRetryLimitCountSetting& RetryLimit,
		const FHttpRetrySystem::FRetryTimeoutRelativeSecondsSetting& RetryTimeout,
		const FHttpRetrySystem::FRetryResponseCodes& RetryResponseCodes);
	/** A request without retries, for services that send their own; Shutdown ends it with the others. Any thread. */
	TSharedRef<IHttpRequest> CreatePlainRequest();
	/** As the server's client on a server, else as the user. */
	bool ProcessRequest(const FBaseServiceKovo& Service, const FUniqueNetId& UserId, const TSharedRef<IHttpRequest>& Request, FString& OutError);
	bool ProcessRequestAsClient(const FBaseServiceKovo& Service, const FString& ClientId, const TSharedRef<IHttpRequest>& Request, FString& OutError);
	bool ProcessRequestAsUser(const FBaseServiceKovo& Service, const FUniqueNetId& UserId, const TSharedRef<IHttpRequest>& Request, FString& OutError);
	/** Started at once with the user's purchase token; never queued. */
	bool ProcessUserPurchaseRequest(const FBaseServiceKovo& Service, const FUniqueNetId& UserId, const TSharedRef<IHttpRequest>& Request, FString& OutError);
	void TrackRequest(const TSharedPtr<IHttpRequest>& Request, FName RequestName);
	/** Keeps secrets out of logged bodies: the listed top-level string fields read "[REDACTED]". */
	static FString FilterResponseStr(const FString& ResponseStr, const TArray<FString>& FieldNames);

	/** One status for the whole backend connection; a change is logged and announced once. */
	void ServiceStatusUpdated(const FBaseServiceKovo& Service, EOnlineServerConnectionStatus::Type NewStatus);

	// XMPP connections, one per user, owned by the XMPP module
	TSharedPtr<IXmppConnection> CreateXmppConnection(const FUniqueNetId& UserId, bool bUseExisting);
	TSharedPtr<IXmppConnection> GetXmppConnection(const FUniqueNetId& UserId) const;
	void RemoveXmppConnection(const FUniqueNetId& UserId);
	void ConfigureXmppConnection(const TSharedRef<IXmppConnection>& Connection);

private:
	void InitService(const FBaseServiceKovoPtr& Service);
	void SetupServiceTracking();

	bool HandleXmppExecCommands(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar);
	bool HandleHttpExecCommands(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar);

	/**
	 * Where Tick starts: the real seconds since the previous tick (0 when the clock stepped
	 * back), logged when large; moves LastTickTime on. Defined with the request queues.
	 */
	float MeasureTickDelta();
	void TickClientRequests(float DeltaTime);
	void TickUserRequests(float DeltaTime);
	void LogServicesWithoutHost() const;
	/** Queues (or ends) the user requests that were queued off the game thread, in their order. Game thread. */
	void ResolveUnresolvedUserRequests();
	/** The account a user request goes out with: the user's own, else local user 0's. Game thread. */
	TSharedPtr<FUserOnlineAccountKovo> FindQueueAccount(const FUniqueNetId& UserId) const;
	/** Queues a user request for Account; the refusal's error text, empty when queued. Game thread. */
	FString QueueRequestForAccount(const FString& UserIdText, const TSharedPtr<FUserOnlineAccountKovo>& Account, const TSharedRef<IHttpRequest>& Request);
	void CleanupPendingRequests();
	/**
	 * Shutdown's last step: every queued request, every one the retry manager holds and every
	 * plain one in flight ends without its completion or progress; later starts are refused.
	 */
	void EndRequests();

	void InitXmpp();
	void OnLoginChanged(int32 LocalUserNum);

	FOnlineTimeKovoPtr KovoTime;
	FOnlineIdentityKovoPtr KovoIdentity;
	FOnlineUserCloudKovoPtr KovoUserCloud;
	FOnlineSessionKovoPtr KovoSessions;
	FOnlineAccountMappingKovoPtr KovoAccountMapping;
	FOnlineBuildInfoServiceKovoV2Ptr KovoBuildInfoServiceV2;
	FOnlineCatalogServiceKovoPtr KovoCatalogService;
	FOnlinePriceEngineServiceKovoPtr KovoPriceEngineService;
	FOnlineEulaServiceKovoPtr KovoEulaService;
	FOnlineOrderServiceKovoPtr KovoOrderService;
	FOnlinePaymentServiceKovoPtr KovoPaymentService;
	FOnlineStoreKovoPtr KovoStore;
	FOnlinePurchaseKovoPtr KovoPurchase;
	FOnlineConnectionStatusKovoPtr KovoConnectionStatus;
	FOnlineServiceAvailabilityKovoPtr KovoServiceAvailability;
	FOnlineAccessKovoPtr KovoAccess;
	FOnlineTitleFileKovoPtr KovoTitleFile;
	FOnlineFriendsKovoPtr KovoFriends;
	FOnlinePartySystemKovoPtr KovoParty;
	FOnlineGroupsKovoPtr KovoGroups;
	FOnlineUsersKovoPtr KovoUsers;
	FOnlineMessagesKovoPtr KovoMessages;
	FOnlinePresenceKovoPtr KovoPresence;
	FOnlineChatKovoPtr KovoChat;
	FOnlinePersonaKovoPtr KovoPersona;
	FOnlineVoiceImplPtr VoiceInterface;
	FGameServiceKovoPtr KovoGameService;
	FOnlineImageServiceKovoPtr KovoImageService;
	FOnlineWaitingRoomKovoPtr KovoWaitingRoom;
	FOnlineStompConnectionManagerKovoPtr KovoStompConnectionManager;

	/** Every service Init made but the time service, in creation order. */
	TArray<FBaseServiceKovoPtr> Services;

	TUniquePtr<FOnlineAsyncTaskManagerKovo> OnlineAsyncTaskThreadRunnable;
	/** Declared after the runnable so that it is destroyed (stopped and joined) first. */
	TUniquePtr<FRunnableThread> OnlineAsyncTaskThread;

	/** A user request queued off the game thread, waiting for the tick to find its account. */
	struct FUnresolvedUserRequest
	{
		FString UserId;
		TSharedRef<IHttpRequest> Request;
	};
	/** Guarded by UserRequestsLock. */
	TArray<FUnresolvedUserRequest> UnresolvedUserRequests;

	/** Account id text -> that user's queued requests, oldest first. */
	TMap<FString, TArray<TSharedRef<IHttpRequest>>> UserRequests;
	FCriticalSection UserRequestsLock;
	/** Client id -> the requests queued for it, oldest first. */
	TMap<FString, TArray<TSharedRef<IHttpRequest>>> ClientRequests;
	/** Guards ClientRequests and bNewClientRequests. */
	FCriticalSection ClientRequestsLock;
	/** The requests CreatePlainRequest made that may still be alive. Guarded by PlainRequestsLock. */
	TArray<TWeakPtr<IHttpRequest>> PlainRequests;
	FCriticalSection PlainRequestsLock;

	bool bXmppEnabled = false;
	bool bNotificationTransportXmppEnabled = false;

	EOnlineServerConnectionStatus::Type ConnectionStatus = EOnlineServerConnectionStatus::Normal;

	TSharedPtr<FHttpServiceTracker> ServiceTracker;
	TSharedPtr<FHttpRetrySystem::FManager> HttpRetryManager;

	FDelegateHandle OnLoginChangedDelegateHandle;
	FDateTime LastTickTime;

	/** A client request was queued since the client queue last asked for a client token. */
	bool bNewClientRequests = false;

	friend class FOnlineSubsystemKovoTestAccess;
};

typedef TSharedPtr<FOnlineSubsystemKovo, ESPMode::ThreadSafe> FOnlineSubsystemKovoPtr;
