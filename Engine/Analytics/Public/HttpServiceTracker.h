// Tracks the outcome of backend requests by endpoint name.
//
// This engine layer records what it is given and reports nowhere: the configuration's
// server and interval are kept for the owner to read, and the counts per endpoint can be
// queried (tests check which requests a service tracked, and how they ended).
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"

struct ANALYTICS_API FHttpServiceTrackerConfig
{
	FString AnalyticsKey;
	FString ServerUrl;
	// Extra text for the reporting server; may be empty.
	FString ApiVersion;
	// How often the aggregated counts would be reported, in seconds.
	double AggregationIntervalSeconds = 0.0;
};

// What was tracked under one endpoint name.
struct ANALYTICS_API FHttpServiceTrackerEndpoint
{
	FName EndpointName;
	int32 TrackedCount = 0;
	// Requests whose response code was 200 to 206.
	int32 SuccessCount = 0;
	// Requests with another code, or with no response at all.
	int32 FailureCount = 0;
	// The last tracked response code; 0 when the last request had no response.
	int32 LastResponseCode = 0;
};

class ANALYTICS_API FHttpServiceTracker
{
public:
	explicit FHttpServiceTracker(const FHttpServiceTrackerConfig& InConfig);

	// Records one finished request under EndpointName. A null request is ignored.
	void TrackRequest(const FHttpRequestPtr& Request, FName EndpointName);

	const FHttpServiceTrackerConfig& GetConfig() const { return Config; }

	// Endpoints in the order they were first tracked.
	TArray<FHttpServiceTrackerEndpoint> GetEndpoints() const;
	// 0 for a name never tracked.
	int32 GetTrackedCount(FName EndpointName) const;
	int32 GetSuccessCount(FName EndpointName) const;
	int32 GetFailureCount(FName EndpointName) const;
	int32 GetTotalTrackedCount() const;

private:
	const FHttpServiceTrackerEndpoint* Find(FName EndpointName) const;

	FHttpServiceTrackerConfig Config;
	mutable FCriticalSection Lock;
	TArray<FHttpServiceTrackerEndpoint> Endpoints;
};
