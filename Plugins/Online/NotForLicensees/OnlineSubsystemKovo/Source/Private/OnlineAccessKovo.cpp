/*
 * Keeps a local cache of service statuses that are fetched in bulk over HTTP, and tells listeners
 * about changes and coming downtimes. A query files its ids and delegate under the request object;
 * the completion takes that record out, parses the answer, answers the caller and only then
 * compares the result with the cache and updates it. Tick repeats the query for the registered
 * services once the expiration time has run out, and works out downtime warnings from the cache
 * alone. Requests are bound to the raw object pointer, so Shutdown has to cut them loose before
 * the object goes.
 */
#include "OnlineAccessKovo.h"

#include "OnlineIdentityKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "ServiceStatusKovoHelpers.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

// Decides whether a fresh answer counts as a change for the listeners. Texts are compared without
// regard to case, and LastUpdated is left out because it differs with each answer.
bool FOnlineServiceStatus::IsSameAs(const FOnlineServiceStatus& Other) const
{
	if (!ServiceInstanceId.Equals(Other.ServiceInstanceId, ESearchCase::IgnoreCase) || !MaintenanceUri.Equals(Other.MaintenanceUri, ESearchCase::IgnoreCase) ||
		!Message.Equals(Other.Message, ESearchCase::IgnoreCase) || bDowntimeScheduled != Other.bDowntimeScheduled)
	{
		return false;
	}
	// The flags are known to be equal here, so testing one side is enough. Without a scheduled
	// downtime the time carries no meaning and is ignored.
	if (bDowntimeScheduled && DowntimeTime != Other.DowntimeTime)
	{
		return false;
	}
	if (AllowedActions.Num() != Other.AllowedActions.Num())
	{
		return false;
	}
	// With equal counts already checked, looking up each action is enough, and the order of the
	// actions does not matter.
	for (const FString& Action : AllowedActions)
	{
		if (!Other.AllowedActions.Contains(Action))
		{
			return false;
		}
	}
	return true;
}

FOnlineAccessKovo::FOnlineAccessKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineAccessKovo"))
	, QueryServiceStatusUrl(TEXT("/api/service/bulk/status"))
{
	Init();
}

FOnlineAccessKovo::~FOnlineAccessKovo()
{
	// Needed here because a request still in flight would otherwise call back into freed memory.
	Shutdown();
}

void FOnlineAccessKovo::Init()
{
	FBaseServiceKovo::Init();
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryServiceStatusUrl"), QueryServiceStatusUrl);
	// A missing key leaves StatusExpirationSeconds at the value it already had.
	GConfig->GetFloat(*IniSectionName, TEXT("ServiceStatusExpirationSeconds"), StatusExpirationSeconds, GEngineIni);
	FBaseServiceKovo::Init();
}

void FOnlineAccessKovo::Shutdown()
{
	bPeriodicChecksEnabled = false;
	// The requests are not cancelled, only unbound: they finish unheard, and the delegates of
	// their callers are never run.
	for (const auto& Entry : PendingQueries)
	{
		if (Entry.Key.IsValid())
		{
			Entry.Key->OnProcessRequestComplete().Unbind();
		}
	}
	PendingQueries.Empty();
	OnServiceStatusChangedDelegates.Clear();
	OnUpcomingDowntimeWarningDelegates.Clear();
}

FString FOnlineAccessKovo::ToString(EServiceStatus Status)
{
	switch (Status)
	{
	case EServiceStatus::Online: return TEXT("Online");
	case EServiceStatus::Restricted: return TEXT("Restricted");
	case EServiceStatus::Unknown: return TEXT("Unknown");
	case EServiceStatus::Offline: return TEXT("Offline");
	case EServiceStatus::Uninitialized: return TEXT("Uninitialized");
	}
	// Reached only by a value that is none of the listed enumerators.
	return TEXT("StatusStringTranslationMissing");
}

void FOnlineAccessKovo::AddService(const FString& ServiceId)
{
	// FString comparison ignores case, so an id that differs only in case from a registered one is
	// not added again. RemoveService matches the same way.
	if (!ServiceId.IsEmpty() && !Services.Contains(ServiceId))
	{
		Services.Add(ServiceId);
	}
}

bool FOnlineAccessKovo::RemoveService(const FString& ServiceId)
{
	// Only the list for later queries shrinks. A cached status and the warning intervals of the id
	// stay, so Tick can still warn about it.
	return Services.RemoveAll([&ServiceId](const FString& Id) { return Id.Equals(ServiceId, ESearchCase::IgnoreCase); }) > 0;
}

void FOnlineAccessKovo::QueryService(const FString& ServiceId, const FOnServiceStatusQueryComplete& Delegate)
{
	QueryServices(TArray<FString>{ServiceId}, Delegate);
}

void FOnlineAccessKovo::QueryAllServices(const FOnServiceStatusQueryComplete& Delegate)
{
	QueryServices(Services, Delegate);
}

// Failures known at once, an empty list or a refused request, run the delegate before this method
// returns. Otherwise the completion runs it later.
void FOnlineAccessKovo::QueryServices(const TArray<FString>& ServiceIds, const FOnServiceStatusQueryComplete& Delegate)
{
	FString ErrorStr;
	if (ServiceIds.Num() == 0)
	{
		ErrorStr = TEXT("Glimmet: Can't query empty service list");
	}
	else
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		Request->OnProcessRequestComplete().BindRaw(this, &FOnlineAccessKovo::QueryServiceStatus_HttpRequestComplete);
		Request->SetURL(ServiceStatusKovo::BuildBulkStatusUrl(GetBaseUrl(), QueryServiceStatusUrl, ServiceIds));
		Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
		Request->SetVerb(TEXT("GET"));
		// Filed before the request is handed over, so that the completion finds the ids and the
		// delegate whenever it comes.
		PendingQueries.Add(Request, FPendingStatusQuery{ServiceIds, Delegate});
		if (ProcessRequest(Request, ErrorStr))
		{
			return;
		}
		// The caller hears of every refusal, also one that came without a reason.
		if (ErrorStr.IsEmpty())
		{
			ErrorStr = TEXT("The request could not be queued.");
		}
	}
	Delegate.ExecuteIfBound(false, TMap<FString, FOnlineServiceStatus>(), ErrorStr);
}

bool FOnlineAccessKovo::ProcessRequest(const TSharedRef<FOnlineHttpRequest>& Request, FString& OutError)
{
	// On refusal the binding and the record are both dropped, since QueryServices reports that
	// failure itself and the completion must not do so again.
	const bool bQueued = ServiceStatusKovo::SendStatusQuery(KovoSubsystem, *this, Request, OutError);
	if (!bQueued)
	{
		Request->OnProcessRequestComplete().Unbind();
		PendingQueries.Remove(Request);
	}
	return bQueued;
}

// Returns false only when serviceInstanceId or status is missing; an unrecognised status text is
// logged but the record is still used. Actions are appended, so OutStatus has to come in fresh.
bool FOnlineAccessKovo::ExtractServiceStatus(const FJsonObject& JsonObject, FOnlineServiceStatus& OutStatus)
{
	bool bResult = true;
	const FDateTime Now = FDateTime::UtcNow();
	OutStatus.LastUpdated = Now;
	const TArray<TSharedPtr<FJsonValue>>* Actions = nullptr;
	if (JsonObject.TryGetArrayField(TEXT("allowedActions"), Actions))
	{
		for (const TSharedPtr<FJsonValue>& Action : *Actions)
		{
			FString Text;
			if (Action.IsValid() && Action->TryGetString(Text) && !Text.IsEmpty())
			{
				OutStatus.AllowedActions.Add(Text);
			}
		}
	}
	if (!JsonObject.TryGetStringField(TEXT("serviceInstanceId"), OutStatus.ServiceInstanceId))
	{
		KOVO_LOG(Error, TEXT("serviceInstanceId missing from service access response"));
		bResult = false;
	}
	JsonObject.TryGetStringField(TEXT("maintenanceURI"), OutStatus.MaintenanceUri);
	JsonObject.TryGetStringField(TEXT("message"), OutStatus.Message);

	uint64 Ms = 0;
	OutStatus.bDowntimeScheduled = ServiceStatusKovo::ReadTimeToShutdownMs(JsonObject, true, Ms);
	if (OutStatus.bDowntimeScheduled)
	{
		// A time too far ahead for the calendar stops at its end.
		const FTimespan Ahead = FTimespan::FromMilliseconds(static_cast<double>(Ms));
		// The answer gives a time span, which becomes a point in UTC: 90000 ms read at 12:00:00
		// gives 12:01:30. The test subtracts from the maximum so that the sum is only formed when
		// it fits.
		OutStatus.DowntimeTime = Ahead > FDateTime::MaxValue() - Now ? FDateTime::MaxValue() : Now + Ahead;
	}

	FString StatusText;
	if (!JsonObject.TryGetStringField(TEXT("status"), StatusText))
	{
		KOVO_LOG(Error, TEXT("status missing from service access response"));
		bResult = false;
	}
	else if (!ServiceStatusKovo::ParseStatusText(StatusText, OutStatus.Status))
	{
		KOVO_LOG(Error, TEXT("Unexpected status in service access response: %s"), *StatusText);
	}
	return bResult;
}

void FOnlineAccessKovo::QueryServiceStatus_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(TEXT("FOnlineAccessKovo.QueryServiceStatus")));
	}
	// Without a record the delegate stays unbound and nobody is called back, but the statuses
	// still reach the cache.
	FPendingStatusQuery Pending;
	if (const FPendingStatusQuery* Found = PendingQueries.Find(Request))
	{
		Pending = *Found;
	}
	PendingQueries.Remove(Request);

	TMap<FString, FOnlineServiceStatus> Statuses;
	FString ErrorStr;
	FKovoQueryResult Result(false);
	TSharedPtr<FJsonValue> Content;
	const bool bPassed = ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content);
	ServiceStatusKovo::ReadStatusAnswer(bPassed, Result, Request, Response, Content,
		[this, &Statuses](const FJsonObject& Element)
		{
			FOnlineServiceStatus Status;
			// An element that fails is left out without spoiling the others. If two share an id,
			// the later one wins.
			if (ExtractServiceStatus(Element, Status))
			{
				Statuses.Add(Status.ServiceInstanceId, Status);
			}
		},
		ErrorStr);
	// A rejected status code or body is a failed query, whatever the transfer did.
	Pending.Delegate.ExecuteIfBound(ErrorStr.IsEmpty(), Statuses, ErrorStr);

	for (const auto& Entry : Statuses)
	{
		// A service seen for the first time counts as changed. The comparison has to come before
		// the cache is written, or each status would be compared with itself.
		const FOnlineServiceStatus* Cached = CachedStatuses.Find(Entry.Key);
		if (!Cached || !Cached->IsSameAs(Entry.Value))
		{
			TriggerOnServiceStatusChangedDelegates(Entry.Value);
		}
		CachedStatuses.Add(Entry.Key, Entry.Value);
	}
}

// Reads the cache without sending a query or checking the age of the entry. When nothing is
// cached, OutStatus is left untouched.
bool FOnlineAccessKovo::GetCachedStatus(const FString& ServiceId, FOnlineServiceStatus& OutStatus) const
{
	if (const FOnlineServiceStatus* Cached = CachedStatuses.Find(ServiceId))
	{
		OutStatus = *Cached;
		return true;
	}
	return false;
}

bool FOnlineAccessKovo::IsDowntimeUpcoming(const FString& ServiceId) const
{
	const FOnlineServiceStatus* Cached = CachedStatuses.Find(ServiceId);
	return Cached && Cached->bDowntimeScheduled;
}

void FOnlineAccessKovo::EnablePeriodicChecks()
{
	// The first check comes one full period after enabling, not at once: with 300 seconds,
	// enabling at 12:00:00 puts it just after 12:05:00.
	NextCheckTime = FDateTime::UtcNow() + FTimespan::FromSeconds(StatusExpirationSeconds);
	bPeriodicChecksEnabled = true;
}

void FOnlineAccessKovo::SetStatusExpirationSeconds(const float& Seconds)
{
	// Written as a negated comparison so that NaN is refused along with zero and negative values.
	if (!(Seconds > 0.0f))
	{
		KOVO_LOG(Warning, TEXT("A %f second service status expiration is not valid. Keeping %f seconds until status expiration."), Seconds,
			StatusExpirationSeconds);
		return;
	}
	if (bPeriodicChecksEnabled && Seconds < StatusExpirationSeconds)
	{
		// A shorter period pulls the waiting check forward by the difference, from 300 to 60
		// seconds by 240. This needs the old value, so it comes before the assignment. A longer
		// period only takes effect after the waiting check.
		NextCheckTime -= FTimespan::FromSeconds(StatusExpirationSeconds - Seconds);
	}
	StatusExpirationSeconds = Seconds;
}

void FOnlineAccessKovo::AddWarningSecondsUntilDowntime(const FString& ServiceId, uint32 Seconds)
{
	TArray<uint32>& Intervals = DowntimeWarningIntervals.FindOrAdd(ServiceId);
	Intervals.Add(Seconds);
	// Tick walks the list from its end and stops early, which relies on this ascending order.
	Intervals.Sort();
}

void FOnlineAccessKovo::Tick(float DeltaTime)
{
	// Downtime warnings stop along with the periodic queries when the checks are off.
	if (!bPeriodicChecksEnabled)
	{
		return;
	}
	const FDateTime Now = FDateTime::UtcNow();
	if (Now > NextCheckTime)
	{
		KOVO_LOG(Verbose, TEXT("Initiating periodic service access check"));
		// Moved on before the query goes out, so a refused query is tried again only after a full
		// period and not on the next tick.
		NextCheckTime = Now + FTimespan::FromSeconds(StatusExpirationSeconds);
		QueryServices(Services, FOnServiceStatusQueryComplete());
	}

	TArray<FString> Ids;
	// The keys are copied because a listener may register further intervals while the loop runs;
	// for the same reason each id is looked up afresh.
	DowntimeWarningIntervals.GetKeys(Ids);
	for (const FString& Id : Ids)
	{
		const FOnlineServiceStatus* Cached = CachedStatuses.Find(Id);
		const TArray<uint32>* Intervals = DowntimeWarningIntervals.Find(Id);
		if (!Cached || !Cached->bDowntimeScheduled || !Intervals)
		{
			continue;
		}
		if (!OnUpcomingDowntimeWarningDelegates.IsBound())
		{
			KOVO_LOG(Error, TEXT("Downtime warning intervals registered for service %s but no delegates listening!"), *Id);
			continue;
		}
		// Copies: a listener may change the cache or the intervals.
		const FOnlineServiceStatus Status = *Cached;
		const TArray<uint32> Seconds = *Intervals;
		// A warning is due when its time lies after WindowStart and not after Now. For a downtime
		// at 12:10:00 and intervals 60, 300 and 600, a tick just past 12:05:00 skips 600
		// (12:00:00, long past), fires 300 and stops at 60 (12:09:00, still ahead).
		const FDateTime WindowStart = Now - FTimespan::FromSeconds(DeltaTime);
		for (int32 Index = Seconds.Num() - 1; Index >= 0; --Index)
		{
			const FDateTime WarningTime = Status.DowntimeTime - FTimespan::FromSeconds(Seconds[Index]);
			if (WarningTime > Now)
			{
				break;
			}
			if (WarningTime > WindowStart)
			{
				TriggerOnUpcomingDowntimeWarningDelegates(Status, Seconds[Index]);
			}
		}
	}
}
