// Service availability: whether a backend service is up, asked one service at a time, the
// periodic re-check and downtime countdowns.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "BaseServiceKovo.h"
#include "OnlineAccessKovo.h"

class FJsonObject;

/** One service's answer. */
struct FOnlineServiceAvailabilityResponse
{
	FString ServiceInstanceId;
	EServiceStatus Status = EServiceStatus::Unknown;
	FString Message;
	/** 0 when no shutdown is announced. */
	uint64 TimeToShutdownInMs = 0;

	/** What a failed query reports for a service. */
	static FOnlineServiceAvailabilityResponse Failure(const FString& ServiceName)
	{
		FOnlineServiceAvailabilityResponse Response;
		Response.ServiceInstanceId = ServiceName;
		return Response;
	}
};

/** An announced downtime being counted down. */
struct FUpcomingDowntime
{
	FString ServiceInstanceId;
	EServiceStatus Status = EServiceStatus::Unknown;
	FString Message;
	uint64 TimeToShutdownInMs = 0;
	float SecondsUntilDowntime = 0.0f;
};

DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnQueryServiceStatus, bool /*bWasSuccessful*/, const FOnlineServiceAvailabilityResponse& /*Response*/,
	const FString& /*Error*/);
typedef FOnQueryServiceStatus::FDelegate FOnQueryServiceStatusDelegate;
DECLARE_MULTICAST_DELEGATE_OneParam(FOnUpcomingDowntime, const FOnlineServiceAvailabilityResponse& /*Response*/);
typedef FOnUpcomingDowntime::FDelegate FOnUpcomingDowntimeDelegate;

class FOnlineServiceAvailabilityKovo : public FBaseServiceKovo
{
public:
	/** Initialises itself at once; the subsystem's InitService initialises it again. */
	explicit FOnlineServiceAvailabilityKovo(FOnlineSubsystemKovo* InSubsystem);
	FOnlineServiceAvailabilityKovo(const FOnlineServiceAvailabilityKovo&) = default;
	FOnlineServiceAvailabilityKovo& operator=(const FOnlineServiceAvailabilityKovo&) = default;
	virtual ~FOnlineServiceAvailabilityKovo() override;

	virtual void Init() override;
	/** Stops the checks and forgets the answers still in flight; listeners stay bound. */
	virtual void Shutdown() override;

	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnQueryServiceStatus, bool, const FOnlineServiceAvailabilityResponse&, const FString&);
	DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnUpcomingDowntime, const FOnlineServiceAvailabilityResponse&);

	void AddGameToServiceNameMapping(const FString& GameName, const FString& ServiceName) { GameNameToServiceName.Add(GameName, ServiceName); }
	FString GetServiceName(const FString& GameName) const;

	/** Queued for the next tick; false after a failure was reported. */
	bool QueryStatusByServiceName(const FString& ServiceName);
	bool QueryStatusByGameName(const FString& GameName) { return QueryStatusByServiceName(GetServiceName(GameName)); }

	void AddPeriodicCheckByServiceName(const FString& ServiceName);
	void AddPeriodicCheckByGameName(const FString& GameName);
	void RemovePeriodicCheckServiceGameName(const FString& ServiceName);
	void RemovePeriodicCheckByGameName(const FString& GameName) { RemovePeriodicCheckServiceGameName(GetServiceName(GameName)); }
	bool IsPeriodicCheckEnabledForGameName(const FString& GameName) const;
	void EnablePeriodicChecks();
	/** Also stops the downtime countdowns; names already queued still go out. */
	void DisablePeriodicChecks() { bPeriodicChecksEnabled = false; }
	float GetPeriodicCheckFequency() const { return PeriodicCheckFrequency; }
	void SetPeriodicCheckFequency(const float& Seconds);
	void AddWarningMinutesUntilDowntime(uint32 Minutes);
	void AddWarningSecondsUntilDowntime(uint32 Seconds);

	/** Game thread, every subsystem tick, with the subsystem's measured delta. */
	virtual void Tick(float DeltaTime);

	/** Reads one element of the answer and notes an announced downtime; false without "serviceInstanceId" or "status". */
	bool ExtractAvailabilityResponse(const FJsonObject& JsonObject, FOnlineServiceAvailabilityResponse& OutResponse);

protected:
	bool IsDowntimeUpcoming() const { return UpcomingDowntimes.Num() > 0; }
	bool ValidateRequest(const FString& ServiceName, FString& OutError) const;
	void QueryStatus_Internal();
	bool ProcessRequest(const TSharedRef<FOnlineHttpRequest>& Request, FString& OutError);
	void QueryServiceStatus_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void ReportFailure(const FString& ServiceName, const FString& Error);

	TMap<FString, FString> GameNameToServiceName;
	bool bPeriodicChecksEnabled = false;
	float PeriodicCheckFrequency = 300.0f;
	float TimeUntilNextCheck = 0.0f;
	TArray<FString> PeriodicCheckServiceNames;
	TMap<FString, FUpcomingDowntime> UpcomingDowntimes;
	/** Minutes before a downtime at which to warn, ascending. */
	TArray<float> WarningMinutesUntilDowntime;
	FString QueryServiceStatusUrl;
	TMap<FHttpRequestPtr, TArray<FString>> PendingQueries;
	TArray<FString> QueuedServiceNames;
};

typedef TSharedPtr<FOnlineServiceAvailabilityKovo, ESPMode::ThreadSafe> FOnlineServiceAvailabilityKovoPtr;
