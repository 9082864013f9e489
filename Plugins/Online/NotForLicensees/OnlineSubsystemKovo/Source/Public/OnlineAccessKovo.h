// Service status: which backend services are up, the periodic check, and downtime warnings.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "BaseServiceKovo.h"

class FJsonObject;

enum class EServiceStatus : int32
{
	Online = 0,
	Restricted = 1,
	Unknown = 2,
	Offline = 3,
	Uninitialized = 4,
};

/** The status of one backend service as the status service last described it. */
struct FOnlineServiceStatus
{
	/** Compared ignoring case. */
	TSet<FString> AllowedActions;
	FString ServiceInstanceId;
	FString MaintenanceUri;
	FString Message;
	bool bDowntimeScheduled = false;
	/** UTC; meaningful only while bDowntimeScheduled. */
	FDateTime DowntimeTime;
	EServiceStatus Status = EServiceStatus::Unknown;
	FDateTime LastUpdated;

	/** The same description: Status and LastUpdated take no part. */
	bool IsSameAs(const FOnlineServiceStatus& Other) const;
};

typedef TMap<FString, FOnlineServiceStatus> FOnlineServiceStatusMap;

/** (bWasSuccessful, statuses by service id, error text) */
DECLARE_DELEGATE_ThreeParams(FOnServiceStatusQueryComplete, bool /*bWasSuccessful*/, const FOnlineServiceStatusMap& /*Statuses*/,
	const FString& /*Error*/);
DECLARE_MULTICAST_DELEGATE_OneParam(FOnServiceStatusChanged, const FOnlineServiceStatus& /*Status*/);
typedef FOnServiceStatusChanged::FDelegate FOnServiceStatusChangedDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnUpcomingDowntimeWarning, const FOnlineServiceStatus& /*Status*/, uint32 /*SecondsBeforeDowntime*/);
typedef FOnUpcomingDowntimeWarning::FDelegate FOnUpcomingDowntimeWarningDelegate;

class FOnlineAccessKovo : public FBaseServiceKovo
{
public:
	/** Initialises itself at once; the subsystem's InitService initialises it again. */
	explicit FOnlineAccessKovo(FOnlineSubsystemKovo* InSubsystem);
	FOnlineAccessKovo(const FOnlineAccessKovo&) = default;
	FOnlineAccessKovo& operator=(const FOnlineAccessKovo&) = default;
	virtual ~FOnlineAccessKovo() override;

	virtual void Init() override;
	/** Stops the checks, forgets the answers still in flight and clears both listener lists. */
	virtual void Shutdown() override;

	DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnServiceStatusChanged, const FOnlineServiceStatus&);
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnUpcomingDowntimeWarning, const FOnlineServiceStatus&, uint32);

	void AddService(const FString& ServiceId);
	bool RemoveService(const FString& ServiceId);
	TArray<FString> GetServices() const { return Services; }

	/** One bulk query; the delegate always hears of it, at once when refused. */
	void QueryServices(const TArray<FString>& ServiceIds, const FOnServiceStatusQueryComplete& Delegate);
	void QueryService(const FString& ServiceId, const FOnServiceStatusQueryComplete& Delegate);
	void QueryAllServices(const FOnServiceStatusQueryComplete& Delegate);
	bool GetCachedStatus(const FString& ServiceId, FOnlineServiceStatus& OutStatus) const;
	const TMap<FString, FOnlineServiceStatus>& GetAllCachedStatuses() const { return CachedStatuses; }

	/** The first periodic query comes one period after enabling. */
	void EnablePeriodicChecks();
	/** Also stops the downtime warnings. */
	void DisablePeriodicChecks() { bPeriodicChecksEnabled = false; }
	float GetStatusExpirationSeconds() const { return StatusExpirationSeconds; }
	void SetStatusExpirationSeconds(const float& Seconds);
	void AddWarningSecondsUntilDowntime(const FString& ServiceId, uint32 Seconds);
	void AddWarningMinutesUntilDowntime(const FString& ServiceId, uint32 Minutes) { AddWarningSecondsUntilDowntime(ServiceId, Minutes * 60); }

	/** Game thread, every subsystem tick, with the subsystem's measured delta. */
	virtual void Tick(float DeltaTime);

	static FString ToString(EServiceStatus Status);
	/** Reads one element of the status answer; false without "serviceInstanceId" or "status". */
	static bool ExtractServiceStatus(const FJsonObject& JsonObject, FOnlineServiceStatus& OutStatus);

protected:
	struct FPendingStatusQuery
	{
		TArray<FString> ServiceIds;
		FOnServiceStatusQueryComplete Delegate;
	};

	bool IsDowntimeUpcoming(const FString& ServiceId) const;
	bool ProcessRequest(const TSharedRef<FOnlineHttpRequest>& Request, FString& OutError);
	void QueryServiceStatus_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);

	TArray<FString> Services;
	TMap<FString, FOnlineServiceStatus> CachedStatuses;
	bool bPeriodicChecksEnabled = false;
	float StatusExpirationSeconds = 300.0f;
	FDateTime NextCheckTime;
	/** Seconds before each service's downtime at which to warn, ascending. */
	TMap<FString, TArray<uint32>> DowntimeWarningIntervals;
	FString QueryServiceStatusUrl;
	TMap<FHttpRequestPtr, FPendingStatusQuery> PendingQueries;
};

typedef TSharedPtr<FOnlineAccessKovo, ESPMode::ThreadSafe> FOnlineAccessKovoPtr;
