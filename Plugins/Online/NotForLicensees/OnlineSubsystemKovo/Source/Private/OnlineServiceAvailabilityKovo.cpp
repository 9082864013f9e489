/*
 * Asks a bulk status endpoint about named services and reports the answers through delegates.
 * Queries are only queued by name; Tick sends the whole queue as one GET, after it has run the
 * periodic checks and the downtime countdowns. PendingQueries maps each request in flight to its
 * names, which blocks a second query for the same name and lets the completion report failure for
 * names the answer leaves out. A shutdown time in an answer starts a countdown in
 * UpcomingDowntimes, which later ticks turn into warnings.
 */
#include "OnlineServiceAvailabilityKovo.h"

#include "Interfaces/OnlineIdentityInterface.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "ServiceStatusKovoHelpers.h"
#include "Misc/App.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

FOnlineServiceAvailabilityKovo::FOnlineServiceAvailabilityKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineServiceAvailabilityKovo"))
	, QueryServiceStatusUrl(TEXT("/api/service/bulk/status"))
{
	Init();
}

FOnlineServiceAvailabilityKovo::~FOnlineServiceAvailabilityKovo()
{
	Shutdown();
}

void FOnlineServiceAvailabilityKovo::Init()
{
	FBaseServiceKovo::Init();
	// Both reads leave the member as it was when the ini has no such key, so the path set in the
	// constructor serves as the default.
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryServiceStatusUrl"), QueryServiceStatusUrl);
	GConfig->GetFloat(*IniSectionName, TEXT("PeriodicCheckFrequencyInSeconds"), PeriodicCheckFrequency, GEngineIni);
	FBaseServiceKovo::Init();
}

void FOnlineServiceAvailabilityKovo::Shutdown()
{
	bPeriodicChecksEnabled = false;
	// The requests are bound to a raw this pointer and may outlive the object, so each is unbound
	// before its entry is dropped. The destructor relies on this.
	for (const auto& Entry : PendingQueries)
	{
		if (Entry.Key.IsValid())
		{
			Entry.Key->OnProcessRequestComplete().Unbind();
		}
	}
	PendingQueries.Empty();
}

FString FOnlineServiceAvailabilityKovo::GetServiceName(const FString& GameName) const
{
	// A game without a mapping gives an empty string, which the game-name methods below read as no
	// service.
	if (const FString* Name = GameNameToServiceName.Find(GameName))
	{
		return *Name;
	}
	KOVO_LOG(Error, TEXT("No availabilty mapping found for gamename %s"), *GameName);
	return FString();
}

void FOnlineServiceAvailabilityKovo::ReportFailure(const FString& ServiceName, const FString& Error)
{
	TriggerOnQueryServiceStatusDelegates(false, FOnlineServiceAvailabilityResponse::Failure(ServiceName), Error);
}

// Looks at requests already sent, not at the queue; QueryStatusByServiceName filters names that
// are still queued.
bool FOnlineServiceAvailabilityKovo::ValidateRequest(const FString& ServiceName, FString& OutError) const
{
	OutError.Empty();
	for (const auto& Entry : PendingQueries)
	{
		if (Entry.Value.Contains(ServiceName))
		{
			OutError = FString::Printf(TEXT("Already pending for service=%s"), *ServiceName);
			break;
		}
	}
	return OutError.IsEmpty();
}

// True means the name is queued, not sent: the next QueryStatus_Internal sends it. A name already
// in the queue also returns true and is not added twice. On false the failure delegate has run
// before the return; for a name in flight that failure concerns this call alone, and the earlier
// request still reports its own result.
bool FOnlineServiceAvailabilityKovo::QueryStatusByServiceName(const FString& ServiceName)
{
	FString ErrorStr;
	if (ServiceName.IsEmpty())
	{
		ErrorStr = TEXT("Received request to query a service but ServiceName was empty.  Skipping availability checks.");
		KOVO_LOG(Error, TEXT("%s"), *ErrorStr);
	}
	else
	{
		FString ValidationError;
		if (ValidateRequest(ServiceName, ValidationError))
		{
			if (!QueuedServiceNames.Contains(ServiceName))
			{
				QueuedServiceNames.Add(ServiceName);
			}
			return true;
		}
		ErrorStr = TEXT("Service query already in progress.");
	}
	KOVO_LOG(Warning, TEXT("QueryServiceStatus request failed. %s"), *ErrorStr);
	ReportFailure(ServiceName, ErrorStr);
	return false;
}

void FOnlineServiceAvailabilityKovo::AddPeriodicCheckByServiceName(const FString& ServiceName)
{
	if (!ServiceName.IsEmpty() && !PeriodicCheckServiceNames.Contains(ServiceName))
	{
		PeriodicCheckServiceNames.Add(ServiceName);
	}
}

void FOnlineServiceAvailabilityKovo::AddPeriodicCheckByGameName(const FString& GameName)
{
	const FString ServiceName = GetServiceName(GameName);
	if (!ServiceName.IsEmpty())
	{
		AddPeriodicCheckByServiceName(ServiceName);
	}
}

// Takes a service name, despite the method's name: the text is compared with the list directly,
// ignoring case, with no lookup in GameNameToServiceName.
void FOnlineServiceAvailabilityKovo::RemovePeriodicCheckServiceGameName(const FString& ServiceName)
{
	PeriodicCheckServiceNames.RemoveAll([&ServiceName](const FString& Name) { return Name.Equals(ServiceName, ESearchCase::IgnoreCase); });
}

bool FOnlineServiceAvailabilityKovo::IsPeriodicCheckEnabledForGameName(const FString& GameName) const
{
	const FString ServiceName = GetServiceName(GameName);
	return !ServiceName.IsEmpty() && PeriodicCheckServiceNames.Contains(ServiceName);
}

void FOnlineServiceAvailabilityKovo::EnablePeriodicChecks()
{
	// The first check comes one full period after enabling. Calling this again restarts the wait.
	TimeUntilNextCheck = PeriodicCheckFrequency;
	bPeriodicChecksEnabled = true;
}

void FOnlineServiceAvailabilityKovo::SetPeriodicCheckFequency(const float& Seconds)
{
	// A new period can shorten the current wait but not lengthen it: with 100 seconds left, 30
	// cuts it to 30, while with 10 left it stays 10. Zero, a negative number or NaN falls through
	// to the ini value, and without one the present period stays.
	if (Seconds > 0.0f)
	{
		PeriodicCheckFrequency = Seconds;
		TimeUntilNextCheck = FMath::Min(TimeUntilNextCheck, Seconds);
		return;
	}
	KOVO_LOG(Verbose, TEXT("Checking config for periodic service check frequency value."));
	if (!GConfig->GetFloat(*IniSectionName, TEXT("PeriodicCheckFrequencyInSeconds"), PeriodicCheckFrequency, GEngineIni))
	{
		KOVO_LOG(Warning, TEXT("A %f second service check periodic frequency is not valid. Keeping %f second frequency."), Seconds, PeriodicCheckFrequency);
	}
}

void FOnlineServiceAvailabilityKovo::AddWarningMinutesUntilDowntime(uint32 Minutes)
{
	WarningMinutesUntilDowntime.Add(static_cast<float>(Minutes));
	WarningMinutesUntilDowntime.Sort();
}

void FOnlineServiceAvailabilityKovo::AddWarningSecondsUntilDowntime(uint32 Seconds)
{
	// Thresholds are kept in minutes, so 90 seconds is stored as 1.5. The list must stay sorted
	// ascending, because Tick walks it from the end and stops early.
	WarningMinutesUntilDowntime.Add(static_cast<float>(Seconds) * (1.0f / 60.0f));
	WarningMinutesUntilDowntime.Sort();
}

void FOnlineServiceAvailabilityKovo::Tick(float DeltaTime)
{
	// Countdowns advance only while periodic checks are on; queued queries go out either way.
	if (bPeriodicChecksEnabled)
	{
		TimeUntilNextCheck -= DeltaTime;
		if (!(TimeUntilNextCheck > 0.0f))
		{
			KOVO_LOG(Verbose, TEXT("Initiating periodic service availability check"));
			TimeUntilNextCheck = PeriodicCheckFrequency;
			// Walks a copy, because a refused query runs its failure delegate at once and a
			// listener may change the periodic list.
			const TArray<FString> Names = PeriodicCheckServiceNames;
			for (const FString& Name : Names)
			{
				QueryStatusByServiceName(Name);
			}
		}

		if (UpcomingDowntimes.Num() > 0)
		{
			// Expired names are gathered and removed after the loop, since removing from the map
			// during the walk would upset it. An entry that expires in this tick is still tested
			// against the thresholds first.
			TArray<FString> Expired;
			TArray<FOnlineServiceAvailabilityResponse> Warnings;
			for (auto& Entry : UpcomingDowntimes)
			{
				FUpcomingDowntime& Downtime = Entry.Value;
				const float Before = Downtime.SecondsUntilDowntime;
				const float After = Before - DeltaTime;
				Downtime.SecondsUntilDowntime = After;
				if (!(After > 0.0f))
				{
					Expired.Add(Entry.Key);
				}
				if (WarningMinutesUntilDowntime.Num() > 0 && OnUpcomingDowntimeDelegates.IsBound())
				{
					// A threshold fires in the tick where the time left passes it. Going from 601
					// to 599 seconds, 10 minutes is not below 9.98 but is below 10.02, so it
					// fires. A threshold below the new time ends the walk, as the rest are smaller
					// still. Each downtime gives at most one warning per tick, for the largest
					// threshold passed.
					for (int32 Index = WarningMinutesUntilDowntime.Num() - 1; Index >= 0; --Index)
					{
						const float Minutes = WarningMinutesUntilDowntime[Index];
						if (Minutes < After / 60.0f)
						{
							break;
						}
						if (Minutes < Before / 60.0f)
						{
							FOnlineServiceAvailabilityResponse Warning;
							Warning.ServiceInstanceId = Downtime.ServiceInstanceId;
							Warning.Status = Downtime.Status;
							Warning.Message = Downtime.Message;
							// Reports the threshold, not the exact time left: 10 minutes gives
							// 600000.
							Warning.TimeToShutdownInMs = static_cast<uint64>(Minutes * 60000.0f);
							Warnings.Add(Warning);
							break;
						}
					}
				}
			}
			for (const FString& Name : Expired)
			{
				UpcomingDowntimes.Remove(Name);
			}
			// Listeners run after the walk, so that they may add or remove downtimes freely.
			for (const FOnlineServiceAvailabilityResponse& Warning : Warnings)
			{
				TriggerOnUpcomingDowntimeDelegates(Warning);
			}
		}
	}
	// Runs last, so that names queued by the periodic check above go out in the same tick.
	QueryStatus_Internal();
}

void FOnlineServiceAvailabilityKovo::QueryStatus_Internal()
{
	if (QueuedServiceNames.Num() == 0)
	{
		return;
	}
	// The queue is taken over before any delegate runs, so names that listeners add meanwhile wait
	// for the next call.
	const TArray<FString> Names = MoveTemp(QueuedServiceNames);
	QueuedServiceNames.Empty();

	// With this switch a test build sends nothing and reports each name as online at once.
	if (FBuildFlavour::IsTestBuild() && FParse::Param(FCommandLine::Get(), TEXT("NoGlimmet")))
	{
		for (const FString& Name : Names)
		{
			FOnlineServiceAvailabilityResponse Response;
			Response.ServiceInstanceId = Name;
			Response.Status = EServiceStatus::Online;
			TriggerOnQueryServiceStatusDelegates(true, Response, FString());
		}
		return;
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	Request->OnProcessRequestComplete().BindRaw(this, &FOnlineServiceAvailabilityKovo::QueryServiceStatus_HttpRequestComplete);
	Request->SetURL(ServiceStatusKovo::BuildBulkStatusUrl(GetBaseUrl(), QueryServiceStatusUrl, Names));
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(TEXT("GET"));
	// Entered before sending, because the completion finds its names here; ProcessRequest takes
	// the entry out again on refusal.
	PendingQueries.Add(Request, Names);
	FString ErrorStr;
	if (!ProcessRequest(Request, ErrorStr))
	{
		if (ErrorStr.IsEmpty())
		{
			ErrorStr = TEXT("The request could not be queued.");
		}
		for (const FString& Name : Names)
		{
			KOVO_LOG(Warning, TEXT("QueryServiceStatus request failed for %s. %s"), *Name, *ErrorStr);
			ReportFailure(Name, ErrorStr);
		}
	}
}

bool FOnlineServiceAvailabilityKovo::ProcessRequest(const TSharedRef<FOnlineHttpRequest>& Request, FString& OutError)
{
	const bool bQueued = ServiceStatusKovo::SendStatusQuery(KovoSubsystem, *this, Request, OutError);
	if (!bQueued)
	{
		// Unbound so that a refused request cannot complete later and report its names a second
		// time.
		Request->OnProcessRequestComplete().Unbind();
		PendingQueries.Remove(Request);
	}
	return bQueued;
}

// Reads one element of the answer. False means the id or the status field is missing; a status
// text that is not recognised is logged, and the element still counts as read.
bool FOnlineServiceAvailabilityKovo::ExtractAvailabilityResponse(const FJsonObject& JsonObject, FOnlineServiceAvailabilityResponse& OutResponse)
{
	bool bResult = true;
	if (!JsonObject.TryGetStringField(TEXT("serviceInstanceId"), OutResponse.ServiceInstanceId))
	{
		KOVO_LOG(Error, TEXT("serviceInstanceId missing from service availability response"));
		bResult = false;
	}
	JsonObject.TryGetStringField(TEXT("message"), OutResponse.Message);
	uint64 Ms = 0;
	OutResponse.TimeToShutdownInMs = ServiceStatusKovo::ReadTimeToShutdownMs(JsonObject, false, Ms) ? Ms : 0;

	FString StatusText;
	if (!JsonObject.TryGetStringField(TEXT("status"), StatusText))
	{
		KOVO_LOG(Error, TEXT("status missing from service availability response"));
		bResult = false;
	}
	else if (!ServiceStatusKovo::ParseStatusText(StatusText, OutResponse.Status))
	{
		KOVO_LOG(Error, TEXT("Unexpected status in service availability response: %s"), *StatusText);
	}

	// A countdown needs the service it counts for: an element without one starts none.
	if (OutResponse.TimeToShutdownInMs != 0 && !OutResponse.ServiceInstanceId.IsEmpty())
	{
		// A newer answer overwrites the countdown already running for the service.
		FUpcomingDowntime& Downtime = UpcomingDowntimes.FindOrAdd(OutResponse.ServiceInstanceId);
		Downtime.ServiceInstanceId = OutResponse.ServiceInstanceId;
		Downtime.Status = OutResponse.Status;
		Downtime.Message = OutResponse.Message;
		Downtime.TimeToShutdownInMs = OutResponse.TimeToShutdownInMs;
		// Milliseconds to seconds, less one second: 600000 gives 599. The arithmetic is done in
		// double because a large count would lose precision as float.
		Downtime.SecondsUntilDowntime = static_cast<float>(static_cast<double>(OutResponse.TimeToShutdownInMs) * 0.001 - 1.0);
	}
	return bResult;
}

void FOnlineServiceAvailabilityKovo::QueryServiceStatus_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineServiceAvailability.QueryServiceStatus")));
	}
	TArray<FString> Asked;
	if (const TArray<FString>* Found = PendingQueries.Find(Request))
	{
		Asked = *Found;
	}
	// Removed before any delegate runs, so a listener may query the same service again from its
	// callback without being refused as already pending.
	PendingQueries.Remove(Request);

	TArray<FOnlineServiceAvailabilityResponse> Responses;
	FString ErrorStr;
	FKovoQueryResult Result(false);
	TSharedPtr<FJsonValue> Content;
	const bool bPassed = ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content);
	ServiceStatusKovo::ReadStatusAnswer(bPassed, Result, Request, Response, Content,
		[this, &Responses](const FJsonObject& Element)
		{
			FOnlineServiceAvailabilityResponse Parsed;
			if (ExtractAvailabilityResponse(Element, Parsed))
			{
				Responses.Add(Parsed);
			}
		},
		ErrorStr);
	for (const FOnlineServiceAvailabilityResponse& Parsed : Responses)
	{
		TriggerOnQueryServiceStatusDelegates(true, Parsed, ErrorStr);
	}
	// Names are matched ignoring case. Services in the answer that nobody asked about were already
	// reported above.
	for (const FString& Name : Asked)
	{
		const bool bAnswered = Responses.ContainsByPredicate(
			[&Name](const FOnlineServiceAvailabilityResponse& Parsed) { return Parsed.ServiceInstanceId.Equals(Name, ESearchCase::IgnoreCase); });
		if (!bAnswered)
		{
			// An answer that reads but leaves the name out is a failure too, and says so.
			ReportFailure(Name, ErrorStr.IsEmpty() ? FString::Printf(TEXT("The answer holds no status for service %s"), *Name) : ErrorStr);
		}
	}
}
