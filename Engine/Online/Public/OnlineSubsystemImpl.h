// The base of every online subsystem: names, the dedicated flag, the notification objects, the
// run-on-next-tick queue, and defaults for the operations a subsystem need not change.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystem.h"

#include <atomic>

class FOnlineSubsystemImpl : public IOnlineSubsystem
{
public:
	virtual ~FOnlineSubsystemImpl() override;

	// Not offered by any subsystem of this project: empty.
	virtual IOnlineSharedCloudPtr GetSharedCloudInterface() const override { return nullptr; }
	virtual IOnlineLeaderboardsPtr GetLeaderboardsInterface() const override { return nullptr; }
	virtual IOnlineExternalUIPtr GetExternalUIInterface() const override { return nullptr; }
	virtual IOnlineStorePtr GetStoreInterface() const override { return nullptr; }
	virtual IOnlineEventsPtr GetEventsInterface() const override { return nullptr; }
	virtual IOnlineAchievementsPtr GetAchievementsInterface() const override { return nullptr; }
	virtual IOnlineSharingPtr GetSharingInterface() const override { return nullptr; }
	virtual IOnlineTurnBasedPtr GetTurnBasedInterface() const override { return nullptr; }

	virtual void PreUnload() override {}
	// Marks the subsystem as shut down and drops the next-tick queue. Subsystems call it first
	// from their own Shutdown.
	virtual bool Shutdown() override;
	// Handles no command.
	virtual bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar) override;
	virtual EOnlineEnvironment::Type GetOnlineEnvironment() const override { return EOnlineEnvironment::Unknown; }
	// Runs the functions queued by ExecuteNextTick. Refuses (returns false, running nothing)
	// once Shutdown has run, so that a subsystem's own tick stops touching what it released.
	virtual bool Tick(float DeltaTime) override;

	virtual FName GetSubsystemName() const override { return SubsystemName; }
	virtual FName GetInstanceName() const override { return InstanceName; }
	// The subsystem name as text.
	virtual FText GetOnlineServiceName() const override;

	// The sanitizer that the platform gives (SetMessageSanitizer); none unless one was set.
	virtual IMessageSanitizerPtr GetMessageSanitizer(int32 LocalUserNum, FString& OutAuthTypeToExclude) const override;
	void SetMessageSanitizer(const IMessageSanitizerPtr& InSanitizer) { MessageSanitizer = InSanitizer; }
	virtual UObject* GetNamedInterface(FName InterfaceName) override;
	virtual void SetNamedInterface(FName InterfaceName, UObject* NewInterface) override;
	// A dedicated server: forced by the host, or the process was started with "-server".
	virtual bool IsDedicated() const override { return bForceDedicated || IsRunningDedicatedServer(); }
	// A dedicated server, or a game process that hosts a listen server for this instance.
	virtual bool IsServer() const override { return IsDedicated() || bListenServer; }
	// True when the id is the unique id of one of the identity interface's local users.
	virtual bool IsLocalPlayer(const FUniqueNetId& UniqueId) const override;
	virtual void SetUsingMultiplayerFeatures(const FUniqueNetId& /*UniqueId*/, bool /*bUsingMP*/) override {}

	virtual FOnlineNotificationHandlerPtr GetOnlineNotificationHandler() const override { return OnlineNotificationHandler; }
	virtual FOnlineNotificationTransportManagerPtr GetOnlineNotificationTransportManager() const override
	{
		return OnlineNotificationTransportManager;
	}

	void SetForceDedicated(bool bForce) { bForceDedicated = bForce; }
	// Set by the game while its world for this instance runs as a listen server.
	void SetListenServer(bool bInListenServer) { bListenServer = bInListenServer; }
	bool IsShutDown() const { return bShutDown; }

	// Runs Callback on the game thread at the start of the next Tick (not within this call).
	// May be called from any thread. A function queued while the queue runs waits for the
	// tick after.
	void ExecuteNextTick(TUniqueFunction<void()> Callback);

protected:
	FOnlineSubsystemImpl();
	FOnlineSubsystemImpl(FName InSubsystemName, FName InInstanceName);

	FName SubsystemName;
	FName InstanceName;
	bool bForceDedicated = false;
	bool bListenServer = false;
	// Set by the subsystem when it makes them.
	FOnlineNotificationHandlerPtr OnlineNotificationHandler;
	FOnlineNotificationTransportManagerPtr OnlineNotificationTransportManager;

private:
	TMap<FName, UObject*> NamedInterfaces;
	FCriticalSection NextTickLock;
	TArray<TUniqueFunction<void()>> NextTickQueue;
	// Raised with the lock held when a function is queued, so that a tick with nothing queued
	// takes no lock.
	std::atomic<bool> bNextTickQueued{false};
	bool bShutDown = false;
	IMessageSanitizerPtr MessageSanitizer;
};
