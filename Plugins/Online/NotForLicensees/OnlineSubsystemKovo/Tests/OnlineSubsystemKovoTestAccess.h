// The tests' way into the subsystem's private parts (the subsystem befriends this class).
// One definition for the whole test program: add accessors here rather than defining the class
// again in a test file.
#pragma once

#include "OnlineSubsystemKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineAsyncTaskManagerKovo.h"

class FOnlineSubsystemKovoTestAccess
{
public:
	static FOnlineIdentityKovoPtr& Identity(FOnlineSubsystemKovo& Subsystem) { return Subsystem.KovoIdentity; }
	static FGameServiceKovoPtr& GameService(FOnlineSubsystemKovo& Subsystem) { return Subsystem.KovoGameService; }
	static FOnlineConnectionStatusKovoPtr& ConnectionStatusService(FOnlineSubsystemKovo& Subsystem) { return Subsystem.KovoConnectionStatus; }
	static TArray<FBaseServiceKovoPtr>& Services(FOnlineSubsystemKovo& Subsystem) { return Subsystem.Services; }
	static TSharedPtr<FHttpRetrySystem::FManager>& HttpRetryManager(FOnlineSubsystemKovo& Subsystem) { return Subsystem.HttpRetryManager; }
	static TSharedPtr<FHttpServiceTracker>& ServiceTracker(FOnlineSubsystemKovo& Subsystem) { return Subsystem.ServiceTracker; }
	static FDateTime& LastTickTime(FOnlineSubsystemKovo& Subsystem) { return Subsystem.LastTickTime; }
	static EOnlineServerConnectionStatus::Type GetConnectionStatus(const FOnlineSubsystemKovo& Subsystem) { return Subsystem.ConnectionStatus; }

	static TMap<FString, TArray<TSharedRef<IHttpRequest>>>& UserRequests(FOnlineSubsystemKovo& Subsystem) { return Subsystem.UserRequests; }
	static TMap<FString, TArray<TSharedRef<IHttpRequest>>>& ClientRequests(FOnlineSubsystemKovo& Subsystem) { return Subsystem.ClientRequests; }
	static bool& NewClientRequests(FOnlineSubsystemKovo& Subsystem) { return Subsystem.bNewClientRequests; }

	static void TickClientRequests(FOnlineSubsystemKovo& Subsystem) { Subsystem.TickClientRequests(0.0f); }
	static void TickUserRequests(FOnlineSubsystemKovo& Subsystem) { Subsystem.TickUserRequests(0.0f); }
	static void CleanupPendingRequests(FOnlineSubsystemKovo& Subsystem) { Subsystem.CleanupPendingRequests(); }
	static float MeasureTickDelta(FOnlineSubsystemKovo& Subsystem) { return Subsystem.MeasureTickDelta(); }
	static TUniquePtr<FRunnableThread>& TaskThread(FOnlineSubsystemKovo& Subsystem) { return Subsystem.OnlineAsyncTaskThread; }
	static TUniquePtr<FOnlineAsyncTaskManagerKovo>& TaskManager(FOnlineSubsystemKovo& Subsystem) { return Subsystem.OnlineAsyncTaskThreadRunnable; }
	static FOnlineFriendsKovoPtr& Friends(FOnlineSubsystemKovo& Subsystem) { return Subsystem.KovoFriends; }
	static FOnlineUsersKovoPtr& Users(FOnlineSubsystemKovo& Subsystem) { return Subsystem.KovoUsers; }
	static FOnlinePresenceKovoPtr& Presence(FOnlineSubsystemKovo& Subsystem) { return Subsystem.KovoPresence; }
	static FOnlineCatalogServiceKovoPtr& CatalogService(FOnlineSubsystemKovo& Subsystem) { return Subsystem.KovoCatalogService; }
	static FOnlineStompConnectionManagerKovoPtr& StompConnectionManager(FOnlineSubsystemKovo& Subsystem) { return Subsystem.KovoStompConnectionManager; }
};
