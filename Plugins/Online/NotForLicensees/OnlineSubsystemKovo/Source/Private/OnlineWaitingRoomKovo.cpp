/*
 * Holds a client's place in server-side waiting rooms by polling them over HTTP until they let it
 * in. BeginWait registers a wait under a handle, Tick polls for waits that are due and have no
 * request in flight, and the completion stores the ticket, cookie and time for the next poll.
 * Failed polls go through RetryRoomRequest, whose limits may first be fetched from a
 * retryconfig.json. Later steps look the wait up again by its handle, because a delegate or
 * CancelWait may have removed it. Tick has to be called regularly, as BeginWait itself sends
 * nothing.
 */
#include "OnlineWaitingRoomKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "HttpModule.h"
#include "Misc/Paths.h"
#include "PlatformHttp.h"

namespace
{
	/** One counter for every instance, so that a handle never names two waits. 0 names none. */
	uint64 NextWaitHandle = 1;

	const TCHAR* const CorrelationHeader = TEXT("X-Dravik-Correlation-ID");

	/** A room answer as it may be logged: tickets and cookies are secrets of the wait. */
	FString RedactRoomAnswer(const FString& Body)
	{
		return FOnlineSubsystemKovo::FilterResponseStr(Body, {TEXT("ticketId"), TEXT("cookie")});
	}

	/** A URL as it may be logged: the ticket travels in the query. */
	FString RedactQuery(const FString& Url)
	{
		// Everything after the first question mark is replaced: "host/room?ticket=abc" is logged
		// as "host/room?...".
		const int32 Query = Url.Find(TEXT("?"), ESearchCase::CaseSensitive);
		return Query == INDEX_NONE ? Url : Url.Left(Query) + TEXT("?...");
	}

	/** Shortest pause between two polls of one wait, whatever an answer asks for. */
	const FTimespan MinPollInterval = FTimespan::FromSeconds(5.0);
	/** Longest time left a wait reports. */
	const double MaxTimeLeftSeconds = 365.0 * 24 * 3600;

	// Bounds of the values an answer hands to the next poll's headers and URL.
	constexpr int32 MaxCorrelationIdLen = 256;
	constexpr int32 MaxCookieLen = 4096;
	constexpr int32 MaxTicketLen = 4096;
	constexpr int32 MaxRoomNameLen = 256;

	/** Whether what an answer gave may go into the next poll; OutReason says why not. */
	bool IsSafeRoomState(const FRoomData& Room, FString& OutReason)
	{
		// Stops at the first value that is refused, so OutReason speaks of that one.
		return OnlineServiceKovo::IsSafeAnswerValue(Room.CorrelationId, MaxCorrelationIdLen, TEXT("correlationId"), OutReason) &&
			OnlineServiceKovo::IsSafeAnswerValue(Room.Cookie, MaxCookieLen, TEXT("cookie"), OutReason) &&
			OnlineServiceKovo::IsSafeAnswerValue(Room.TicketId, MaxTicketLen, TEXT("ticketId"), OutReason) &&
			OnlineServiceKovo::IsSafeAnswerValue(Room.RoomName, MaxRoomNameLen, TEXT("roomName"), OutReason);
	}
}

// The poll is bound to the service by raw pointer, so a room that goes away must unbind it. This
// is what makes removing an entry from PendingWaits enough to end a wait.
FRoomData::~FRoomData()
{
	if (PendingRequest.IsValid())
	{
		PendingRequest->OnProcessRequestComplete().Unbind();
	}
}

FOnlineWaitingRoomKovo::FOnlineWaitingRoomKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineWaitingRoomKovo"))
	, WaitingRoomQueryUrl(TEXT("api/waitingroom"))
	, WaitingRoomRetryUrl(TEXT("api/waitingroom?ticket=`ticketId"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("WaitingRoomQueryUrl"), WaitingRoomQueryUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("WaitingRoomRetryUrl"), WaitingRoomRetryUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RetryConfigUrl"), RetryConfigUrl);
	OnlineServiceKovo::ReadIniBool(IniSectionName, TEXT("bEnabled"), bEnabled);
	// A room's error answer may echo the wait's ticket or cookie.
	bRedactResponseBodies = true;
	// Its polls carry the ticket in their query.
	bRedactUrlQueries = true;
}

// Both kinds of request call back through a raw pointer to this object, so none may stay bound
// once it is gone.
FOnlineWaitingRoomKovo::~FOnlineWaitingRoomKovo()
{
	for (const FHttpRequestPtr& Request : RetryConfigRequests)
	{
		if (Request.IsValid())
		{
			Request->OnProcessRequestComplete().Unbind();
		}
	}
	// Each wait unbinds its poll as it goes.
	PendingWaits.Empty();
}

// An empty name stands for the game's own room. Names are resolved this way before they are used
// as keys of WaitingRoomDomains.
FString FOnlineWaitingRoomKovo::ResolveRoomName(const FString& RoomName) const
{
	return RoomName.IsEmpty() ? KovoConfig.GameName : RoomName;
}

bool FOnlineWaitingRoomKovo::WaitingRoomExists(const FString& RoomName) const
{
	return bEnabled && WaitingRoomDomains.Contains(ResolveRoomName(RoomName));
}

// Builds "<protocol>://<domain>" and adds "/<service>" when a service name is configured. RoomName
// must be resolved and known already: an unknown one would give a URL without a host, which is why
// IssueRoomRequest checks first.
FString FOnlineWaitingRoomKovo::GetRoomBaseUrl(const FString& RoomName) const
{
	const FString* Domain = WaitingRoomDomains.Find(RoomName);
	FString Url = KovoConfig.Protocol + TEXT("://") + (Domain ? *Domain : FString());
	if (!KovoConfig.ServiceName.IsEmpty())
	{
		Url += TEXT("/") + KovoConfig.ServiceName;
	}
	return Url;
}

// Returns 0 when the feature is off or the room has no domain; any other value names the new wait.
// SerializedState is the text DumpState gave earlier and lets a wait resume with its old ticket.
uint64 FOnlineWaitingRoomKovo::BeginWait(const FString& InRoomName, const FOnWaitingRoomStatus& Delegate, const FString& SerializedState)
{
	const FString RoomName = ResolveRoomName(InRoomName);
	if (!bEnabled || !WaitingRoomDomains.Contains(RoomName))
	{
		return 0;
	}
	TSharedPtr<FRoomData> Room = MakeShared<FRoomData>(RoomName, Delegate);
	if (!SerializedState.IsEmpty())
	{
		if (!Room->FromJson(SerializedState))
		{
			// The state holds the wait's ticket and cookie: it is not logged.
			KOVO_LOG(Warning, TEXT("FRoomData: Ignoring invalid serialized state (%s)"), TEXT("[REDACTED]"));
		}
		else if (!Room->RoomName.Equals(RoomName, ESearchCase::IgnoreCase))
		{
			KOVO_LOG(Warning, TEXT("FRoomData: Ignoring serialized state for a different room (%s != %s)"), *RoomName, *Room->RoomName);
			// A ticket and cookie belong to the room that issued them, so a state from another
			// room is emptied and the wait starts in line like a new one.
			Room->RoomName = RoomName;
			Room->CorrelationId.Empty();
			Room->Cookie.Empty();
			Room->TicketId.Empty();
		}
		// The room waited on is always the one asked for.
		Room->RoomName = RoomName;
	}
	const uint64 Handle = NextWaitHandle++;
	PendingWaits.Add(Handle, Room);
	return Handle;
}

// Returns false for a handle that is unknown or already finished. The status delegate is not told
// of the cancellation.
bool FOnlineWaitingRoomKovo::CancelWait(uint64 Handle)
{
	return PendingWaits.Remove(Handle) > 0;
}

// Gives the state that BeginWait accepts, or an empty string when the wait is gone or has no
// ticket yet and so has no place in line to keep. The text contains the ticket and cookie and must
// be kept out of logs.
FString FOnlineWaitingRoomKovo::DumpState(uint64 Handle) const
{
	const TSharedPtr<FRoomData>* Room = PendingWaits.Find(Handle);
	if (!Room || !Room->IsValid() || (*Room)->TicketId.IsEmpty())
	{
		return FString();
	}
	return (*Room)->ToJson(false);
}

// Adds a room or moves it to another host. The same domain again, in whatever case, changes
// nothing; a new domain sends the running waits of that room back to the start of the line.
void FOnlineWaitingRoomKovo::AddWaitingRoom(const FString& InRoomName, const FString& Domain)
{
	const FString RoomName = ResolveRoomName(InRoomName);
	const FString* Existing = WaitingRoomDomains.Find(RoomName);
	if (Existing && Existing->Equals(Domain, ESearchCase::IgnoreCase))
	{
		return;
	}
	const bool bChanged = Existing != nullptr;
	WaitingRoomDomains.Add(RoomName, Domain);
	if (!bChanged)
	{
		return;
	}
	for (auto& Entry : PendingWaits)
	{
		FRoomData& Room = *Entry.Value;
		if (!Room.RoomName.Equals(RoomName, ESearchCase::IgnoreCase))
		{
			continue;
		}
		// The old host's ticket and cookie mean nothing to the new one.
		Room.RetryCount = 0;
		Room.TicketId.Empty();
		Room.Cookie.Empty();
		if (Room.PendingRequest.IsValid())
		{
			// The poll in flight went to the old host. It is left to finish, and its completion
			// sees this flag, discards the answer and polls again.
			Room.bDomainChanged = 1;
		}
		else
		{
			// A default FDateTime lies before any current time, so the next Tick finds the wait
			// due.
			Room.RetryTime = FDateTime();
		}
	}
}

void FOnlineWaitingRoomKovo::UpdateServiceConfig(bool bInit)
{
	// Taken before the base class call, after which KovoConfig may hold another game name; the old
	// room has to be removed under its old name.
	const FString GameRoom = KovoConfig.GameName;
	if (WaitingRoomDomains.Remove(GameRoom) > 0)
	{
		// Handles are collected first, since the map must not change while it is iterated. The
		// waits dropped here end without a call to their delegates.
		TArray<uint64> Dropped;
		for (const auto& Entry : PendingWaits)
		{
			if (Entry.Value->RoomName.Equals(GameRoom, ESearchCase::IgnoreCase))
			{
				Dropped.Add(Entry.Key);
			}
		}
		for (uint64 Handle : Dropped)
		{
			PendingWaits.Remove(Handle);
		}
	}
	FBaseServiceKovo::UpdateServiceConfig(bInit);
	// Without a configured domain the game has no room of its own, and BeginWait returns 0 for it.
	if (!KovoConfig.Domain.IsEmpty())
	{
		WaitingRoomDomains.Add(KovoConfig.GameName, KovoConfig.Domain);
	}
}

void FOnlineWaitingRoomKovo::Tick(float /*DeltaTime*/)
{
	if (PendingWaits.Num() == 0)
	{
		return;
	}
	const FDateTime Now = FDateTime::UtcNow();
	// Handles instead of references: issuing a request can report an error, and the delegate may
	// then add or remove waits. IssueRoomRequest ignores a handle that has gone by the time its
	// turn comes.
	TArray<uint64> Due;
	for (const auto& Entry : PendingWaits)
	{
		if (!Entry.Value->PendingRequest.IsValid() && Entry.Value->RetryTime <= Now)
		{
			Due.Add(Entry.Key);
		}
	}
	for (uint64 Handle : Due)
	{
		IssueRoomRequest(Handle);
	}
}

// Sends one poll for the wait: with a ticket it asks for the state of its place in line, without
// one it joins the line. An unknown room ends the wait with an error.
void FOnlineWaitingRoomKovo::IssueRoomRequest(uint64 Handle)
{
	const TSharedPtr<FRoomData>* Found = PendingWaits.Find(Handle);
	if (!Found)
	{
		return;
	}
	// A copy of the shared pointer, not a reference into the map, so the room stays alive even if
	// the entry is removed.
	const TSharedPtr<FRoomData> Room = *Found;
	if (!WaitingRoomDomains.Contains(Room->RoomName))
	{
		KOVO_LOG(Warning, TEXT("IssueRoomRequest unknown waiting room %s"), *Room->RoomName);
		Report(Handle, FWaitingRoomStatus::EStatus::Error, true);
		return;
	}
	const FString BaseUrl = GetRoomBaseUrl(Room->RoomName);
	// Parks the wait: Tick leaves it alone until an answer or RetryRoomRequest sets a real time.
	// This matters most while a retry config is being fetched, when PendingRequest is already
	// empty.
	Room->RetryTime = FDateTime::MaxValue();

	TSharedRef<IHttpRequest> Request = CreatePlainHttpRequest();
	Room->PendingRequest = Request;
	Request->OnProcessRequestComplete().BindRaw(this, &FOnlineWaitingRoomKovo::IssueRoomRequest_HttpRequestComplete, Handle);
	if (!Room->TicketId.IsEmpty())
	{
		// The ticket is encoded before it replaces the placeholder: "a b" turns the default path
		// into "api/waitingroom?ticket=a%20b".
		Request->SetURL(FPaths::Combine(BaseUrl, WaitingRoomRetryUrl.Replace(TEXT("`ticketId"), *FPlatformHttp::UrlEncode(Room->TicketId), ESearchCase::IgnoreCase)));
	}
	else
	{
		Request->SetURL(FPaths::Combine(BaseUrl, WaitingRoomQueryUrl));
	}
	SetCommonRequestHeaders(Request);
	// The first poll adopts the id its request already carries and later polls send that id again,
	// so the whole wait can be followed under one correlation id.
	if (Room->CorrelationId.IsEmpty())
	{
		Room->CorrelationId = Request->GetHeader(CorrelationHeader);
	}
	else
	{
		Request->SetHeader(CorrelationHeader, Room->CorrelationId);
	}
	if (!Room->Cookie.IsEmpty())
	{
		Request->SetHeader(TEXT("Cookie"), Room->Cookie);
	}
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	Request->SetVerb(TEXT("GET"));
	if (!Request->ProcessRequest())
	{
		// Nothing is in flight: the refusal is a failed poll like any other, on a later tick.
		Request->CancelRequest();
	}
}

// Sorts the answer into three outcomes: Ready for 204, Waiting for a readable and accepted body,
// Error for the rest. The outcome starts as Error, so a branch that refuses an answer only has to
// log why.
void FOnlineWaitingRoomKovo::IssueRoomRequest_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, uint64 Handle)
{
	const TSharedPtr<FRoomData>* Found = PendingWaits.Find(Handle);
	// Skips an answer whose wait was removed or has moved on to another request, so that it cannot
	// overwrite newer state.
	if (!Found || (*Found)->PendingRequest != Request)
	{
		return;
	}
	const TSharedPtr<FRoomData> Room = *Found;
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineWaitingRoom.IssueRoomRequest")));
	}
	// Cleared before the outcome is known: while a request is set here, Tick would not poll again.
	Room->PendingRequest.Reset();

	if (Room->bDomainChanged)
	{
		KOVO_LOG(Verbose, TEXT("IssueRoomRequest Domain name was updated, ignoring ticket and rescheduling check"));
		Room->bDomainChanged = 0;
		Room->TicketId.Empty();
		Room->Cookie.Empty();
		Room->RetryTime = FDateTime();
		return;
	}

	FWaitingRoomStatus::EStatus Outcome = FWaitingRoomStatus::EStatus::Error;
	bool bFinished = false;
	const int32 ResponseCode = Response.IsValid() ? Response->GetResponseCode() : -1;
	FKovoQueryResult Result(false);
	TSharedPtr<FJsonValue> Content;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content))
	{
		KOVO_LOG(Warning, TEXT("IssueRoomRequest server error: %s response code: %d"), *OnlineServiceKovo::RedactUrlQueryIn(Result.GetErrorMessage().ToString(), Request->GetURL()),
			ResponseCode);
	}
	else
	{
		KOVO_LOG(Verbose, TEXT("IssueRoomRequest request complete. url=%s code=%d response=%s"), *RedactQuery(Request->GetURL()), ResponseCode,
			Response->GetContent().Num() == 0 ? TEXT("") : *RedactRoomAnswer(Response->GetContentAsString()));
		// Read into a copy: what the answer gives is taken only once all of it is fit to send.
		FRoomData Answer(*Room);
		// The FRoomData destructor unbinds the request it holds, so this temporary copy must not
		// hold one.
		Answer.PendingRequest.Reset();
		const FString SetCookie = Response->GetHeader(TEXT("Set-Cookie"));
		if (!SetCookie.IsEmpty())
		{
			const int32 Semicolon = SetCookie.Find(TEXT(";"), ESearchCase::CaseSensitive);
			// Keeps the name and value and drops the attributes: "q=1; Path=/" becomes "q=1", the
			// form a Cookie request header takes.
			Answer.Cookie = Semicolon == INDEX_NONE ? SetCookie : SetCookie.Left(Semicolon);
		}
		FString Refusal;
		if (ResponseCode == 204)
		{
			Room->Cookie = Answer.Cookie;
			KOVO_LOG(Verbose, TEXT("IssueRoomRequest empty result. Client has reached front of the line."));
			Room->ExpectedWait = FTimespan::Zero();
			Outcome = FWaitingRoomStatus::EStatus::Ready;
			bFinished = true;
		}
		else
		{
			// A room the answer names is taken only when this client knows it.
			const bool bRead = Answer.FromJson(GetContentObject(Content));
			if (!bRead)
			{
				KOVO_LOG(Warning, TEXT("IssueRoomRequest unreadable answer, response code: %d"), ResponseCode);
			}
			else if (!IsSafeRoomState(Answer, Refusal))
			{
				KOVO_LOG(Warning, TEXT("IssueRoomRequest answer refused: %s"), *Refusal);
			}
			else if (!Answer.RoomName.Equals(Room->RoomName, ESearchCase::IgnoreCase) && !WaitingRoomDomains.Contains(Answer.RoomName))
			{
				KOVO_LOG(Warning, TEXT("IssueRoomRequest answer names an unknown waiting room %s"), *Answer.RoomName);
			}
			else
			{
				const FString* OldHost = WaitingRoomDomains.Find(Room->RoomName);
				const FString* NewHost = WaitingRoomDomains.Find(Answer.RoomName);
				// Rooms are compared by host, not by name: a move to another room on the same host
				// keeps the ticket and cookie.
				if (!OldHost || !NewHost || !OldHost->Equals(*NewHost, ESearchCase::IgnoreCase))
				{
					// This host's ticket and cookie are no credentials for another: the wait starts
					// over in line there.
					KOVO_LOG(Verbose, TEXT("IssueRoomRequest moved to waiting room %s on another host, starting over in line"), *Answer.RoomName);
					Answer.TicketId.Empty();
					Answer.Cookie.Empty();
				}
				Room->TicketId = Answer.TicketId;
				Room->ExpectedWait = Answer.ExpectedWait;
				// However soon the answer asks for the next poll, a wait never hammers its room.
				Room->RetryTime = FMath::Max(Answer.RetryTime, FDateTime::UtcNow() + MinPollInterval);
				Room->Cookie = Answer.Cookie;
				Room->CorrelationId = Answer.CorrelationId;
				Room->RoomName = Answer.RoomName;
				KOVO_LOG(Verbose, TEXT("IssueRoomRequest Wait in line: ExpectedWait: %s, NextCheck: %s, TicketId: %s"), *Room->ExpectedWait.ToString(),
					*Room->RetryTime.ToString(), Room->TicketId.IsEmpty() ? TEXT("") : TEXT("[REDACTED]"));
				Outcome = FWaitingRoomStatus::EStatus::Waiting;
			}
		}
	}

	// Stored before the retry logic runs, because RetryRoomRequest reads the HTTP code from it.
	Room->LastResult = Result;
	if (Outcome != FWaitingRoomStatus::EStatus::Error)
	{
		// One good answer gives the wait its full number of retries again.
		Room->RetryCount = 0;
	}
	else
	{
		// The entry exists from here on, so the lookup of the same room in RetryRoomRequest adds
		// nothing to the map and this reference stays valid.
		FRetryConfig& Config = RetryConfigs.FindOrAdd(Room->RoomName);
		if (!Config.bLoaded && !RetryConfigUrl.IsEmpty())
		{
			// The first failure of a room fetches its retry config. The caller is told of an
			// unfinished error, and the next poll is scheduled when the config request has
			// completed.
			QueryRetryConfig(true, Handle);
		}
		else if (RetryRoomRequest(Handle))
		{
			bFinished = true;
			// With the retries used up, Continue lets the player in as if the room had answered
			// Ready; otherwise the wait ends as an error.
			if (Config.FailAction == FRetryConfig::EFailAction::Continue)
			{
				Outcome = FWaitingRoomStatus::EStatus::Ready;
			}
		}
	}
	Report(Handle, Outcome, bFinished);
}

void FOnlineWaitingRoomKovo::Report(uint64 Handle, FWaitingRoomStatus::EStatus Outcome, bool bFinished)
{
	const TSharedPtr<FRoomData>* Found = PendingWaits.Find(Handle);
	if (!Found)
	{
		return;
	}
	// Holds the room, and with it the delegate, through the call below even when the entry has
	// just been removed.
	const TSharedPtr<FRoomData> Room = *Found;
	// Removed first: the delegate may start the next wait, or cancel this one.
	if (bFinished)
	{
		PendingWaits.Remove(Handle);
	}
	Room->StatusDelegate.ExecuteIfBound(FWaitingRoomStatus(Handle, Outcome, Room->ExpectedWait), bFinished);
}

// Schedules the next poll after a failure and returns true when the wait should end, because it is
// gone or its retries are used up. With MaxRetryCount 3, the first three failures in a row return
// false and the fourth raises the count to 4 and returns true.
bool FOnlineWaitingRoomKovo::RetryRoomRequest(uint64 Handle)
{
	const TSharedPtr<FRoomData>* Found = PendingWaits.Find(Handle);
	if (!Found)
	{
		return true;
	}
	FRoomData& Room = **Found;
	const FRetryConfig& Config = RetryConfigs.FindOrAdd(Room.RoomName);
	const int32 Code = Room.LastResult.HttpResult;
	FTimespan Pause = Config.RetryInterval;
	// Covers 400 to 500 inclusive and 0; a 503 keeps its ticket and waits the full interval. A
	// first 404 sets the pause to zero, which the floor below raises to 5 seconds, while a second
	// one in a row waits the configured interval.
	if ((Code >= 400 && Code <= 500) || Code == 0)
	{
		// The host does not know this ticket (or could not be reached): start over in line.
		Room.TicketId.Empty();
		Room.Cookie.Empty();
		if (Code == 0 || Room.RetryCount == 0)
		{
			Pause = FTimespan::Zero();
		}
	}
	// Retries too keep the floor between polls: a failing room is not hammered either.
	Room.RetryTime = FDateTime::UtcNow() + FMath::Max(Pause, MinPollInterval);
	// In 64 bits and bounded: a huge retry count must not wrap the time left below zero.
	const int64 RetriesLeft = FMath::Max<int64>(static_cast<int64>(Config.MaxRetryCount) - Room.RetryCount, 0);
	// Estimates the wait from the retries left before this one is counted: with a maximum of 10, a
	// count of 4 and an interval of 30 seconds it is 6 * 30 = 180 seconds.
	const double Remaining = FMath::Min(static_cast<double>(RetriesLeft) * Config.RetryInterval.GetTotalSeconds(), MaxTimeLeftSeconds);
	Room.ExpectedWait = FTimespan::FromSeconds(FMath::Max(Remaining, 0.0));
	// Stops at the largest value instead of overflowing to a negative count, which would make the
	// retries look unused.
	if (Room.RetryCount < MAX_int32)
	{
		++Room.RetryCount;
	}
	return Room.RetryCount > Config.MaxRetryCount;
}

// Asks for the room's own file first, "<RetryConfigUrl>/<room>/retryconfig.json", and on the
// second call for the shared one directly under RetryConfigUrl.
void FOnlineWaitingRoomKovo::QueryRetryConfig(bool bRoomFolder, uint64 Handle)
{
	const TSharedPtr<FRoomData>* Found = PendingWaits.Find(Handle);
	if (!Found)
	{
		return;
	}
	const FString RoomName = (*Found)->RoomName;
	const bool bFromRoomFolder = bRoomFolder && !RoomName.IsEmpty();
	const FString Url = bFromRoomFolder ? FPaths::Combine(RetryConfigUrl, FPlatformHttp::UrlEncode(RoomName), TEXT("retryconfig.json"))
		: FPaths::Combine(RetryConfigUrl, TEXT("retryconfig.json"));
	TSharedRef<IHttpRequest> Request = CreatePlainHttpRequest();
	// Kept so that the destructor can unbind the request; the completion takes it out again.
	RetryConfigRequests.Add(Request);
	Request->OnProcessRequestComplete().BindRaw(this, &FOnlineWaitingRoomKovo::QueryRetryConfig_HttpRequestComplete, bFromRoomFolder, Handle);
	Request->SetURL(Url);
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	Request->SetVerb(TEXT("GET"));
	if (!Request->ProcessRequest())
	{
		Request->CancelRequest();
	}
}

void FOnlineWaitingRoomKovo::QueryRetryConfig_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, bool bRoomFolder, uint64 Handle)
{
	RetryConfigRequests.Remove(Request);
	const TSharedPtr<FRoomData>* Found = PendingWaits.Find(Handle);
	if (!Found)
	{
		// The wait ended meanwhile: nothing to schedule.
		return;
	}
	const FString RoomName = (*Found)->RoomName;
	// Read into a copy, so that a file that fails halfway does not leave a mix of old and new
	// values in the shared entry.
	FRetryConfig Read = RetryConfigs.FindOrAdd(RoomName);
	const int32 Code = Response.IsValid() ? Response->GetResponseCode() : 0;
	const bool bCounts = bSucceeded && Response.IsValid() && Code >= 200 && Code <= 206 &&
		Read.FromJson(GetContentObject(FKovoQueryResult::ReadContent(Response)));
	if (!bCounts && bRoomFolder)
	{
		// The room's own file gave nothing, so the shared one is tried. That call passes false, so
		// the fallback happens once and cannot loop.
		QueryRetryConfig(false, Handle);
		return;
	}
	FRetryConfig& Config = RetryConfigs.FindOrAdd(RoomName);
	if (bCounts)
	{
		Config = Read;
	}
	// Set even when neither file could be read: the room then keeps the values it has, and later
	// failures go straight to RetryRoomRequest without another fetch.
	Config.bLoaded = true;
	KOVO_LOG(Verbose, TEXT("QueryRetryConfig %s for room %s: maxRetryCount=%d retryInterval=%s failAction=%s"), bCounts ? TEXT("read") : TEXT("not found"),
		*RoomName, Config.MaxRetryCount, *Config.RetryInterval.ToString(), Config.FailAction == FRetryConfig::EFailAction::Continue ? TEXT("CONTINUE") : TEXT("ABORT"));
	// The failure that started the fetch is counted now. This also replaces the parked RetryTime;
	// without it Tick would not poll for this wait again.
	RetryRoomRequest(Handle);
}
