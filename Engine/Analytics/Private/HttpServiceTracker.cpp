/*
 * Tallies finished HTTP requests in one entry per endpoint name. TrackRequest finds or adds the
 * entry and counts the outcome, and the getters read the same array. Each public method that
 * touches the array holds Lock throughout, while Find takes no lock itself and relies on its
 * caller for it.
 */
#include "HttpServiceTracker.h"

#include "Interfaces/IHttpResponse.h"

FHttpServiceTracker::FHttpServiceTracker(const FHttpServiceTrackerConfig& InConfig)
	: Config(InConfig)
{
}

void FHttpServiceTracker::TrackRequest(const FHttpRequestPtr& Request, FName EndpointName)
{
	if (!Request.IsValid())
	{
		return;
	}
	const FHttpResponsePtr Response = Request->GetResponse();
	// Without a response the code is 0, which IsOk rejects, so a dropped connection counts as a
	// failure.
	const int32 Code = Response.IsValid() ? Response->GetResponseCode() : 0;

	FScopeLock Guard(&Lock);
	// The pointer leads into the array, which a later add may reallocate, so it must not outlive
	// the lock.
	FHttpServiceTrackerEndpoint* Entry = const_cast<FHttpServiceTrackerEndpoint*>(Find(EndpointName));
	if (!Entry)
	{
		const int32 Index = Endpoints.AddDefaulted();
		Entry = &Endpoints[Index];
		Entry->EndpointName = EndpointName;
	}
	++Entry->TrackedCount;
	// One of the two counts rises with each tracked request, so success plus failure equals
	// TrackedCount.
	++(EHttpResponseCodes::IsOk(Code) ? Entry->SuccessCount : Entry->FailureCount);
	Entry->LastResponseCode = Code;
}

const FHttpServiceTrackerEndpoint* FHttpServiceTracker::Find(FName EndpointName) const
{
	for (const FHttpServiceTrackerEndpoint& Entry : Endpoints)
	{
		if (Entry.EndpointName == EndpointName)
		{
			return &Entry;
		}
	}
	return nullptr;
}

TArray<FHttpServiceTrackerEndpoint> FHttpServiceTracker::GetEndpoints() const
{
	FScopeLock Guard(&Lock);
	// The copy is made before Guard unlocks, so the caller's array is a snapshot that later
	// tracking leaves alone.
	return Endpoints;
}

int32 FHttpServiceTracker::GetTrackedCount(FName EndpointName) const
{
	FScopeLock Guard(&Lock);
	const FHttpServiceTrackerEndpoint* Entry = Find(EndpointName);
	return Entry ? Entry->TrackedCount : 0;
}

int32 FHttpServiceTracker::GetSuccessCount(FName EndpointName) const
{
	FScopeLock Guard(&Lock);
	const FHttpServiceTrackerEndpoint* Entry = Find(EndpointName);
	return Entry ? Entry->SuccessCount : 0;
}

int32 FHttpServiceTracker::GetFailureCount(FName EndpointName) const
{
	FScopeLock Guard(&Lock);
	const FHttpServiceTrackerEndpoint* Entry = Find(EndpointName);
	return Entry ? Entry->FailureCount : 0;
}

int32 FHttpServiceTracker::GetTotalTrackedCount() const
{
	FScopeLock Guard(&Lock);
	int32 Total = 0;
	for (const FHttpServiceTrackerEndpoint& Entry : Endpoints)
	{
		Total += Entry.TrackedCount;
	}
	return Total;
}
