/*
 * Runs session operations as asynchronous tasks, each sending at most one HTTP request. The
 * constructor captures the user, configuration and session id; Initialize sends,
 * OnHttpRequestComplete judges the answer and completes the task, then Finalize applies it to the
 * local session and TriggerDelegates tells listeners. FSessionRequestGate stands between transport
 * and task, so a completion neither overtakes the decision that the request was queued nor reaches
 * a destroyed task. Tasks queued behind a create take the new id from a shared PendingCreate.
 * Searches branch off with their own response check and fill a search object instead of a named
 * session.
 */
#include "OnlineSessionAsyncKovo.h"

#include "Interfaces/VoiceInterface.h"
#include "OnlineIdentityKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSessionJsonKovo.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "SocketSubsystem.h"

namespace
{
	TAutoConsoleVariable<int32> CVarVerboseSessionInPayloads(
		TEXT("OSS.VerboseSessionInPayloads"),
		0,
		TEXT("Enables verbose incoming payloads\n")
		TEXT("1 Enables logging. 0 disables logging."));

	TAutoConsoleVariable<int32> CVarVerboseSessionOutPayloads(
		TEXT("OSS.VerboseSessionOutPayloads"),
		0,
		TEXT("Enables verbose outgoing payloads\n")
		TEXT("1 Enables logging. 0 disables logging."));

	// A static string, so that the log helpers can return a reference to it or to the payload
	// without a copy.
	const FString& HiddenPayload()
	{
		static const FString Hidden(TEXT("<Payload>"));
		return Hidden;
	}

	TArray<FString> IdTexts(const FUniqueNetIdRefList& Players)
	{
		TArray<FString> Ids;
		for (const FUniqueNetIdRef& Player : Players)
		{
			Ids.Add(Player->ToString());
		}
		return Ids;
	}

	// 0 stands for no response at all.
	int32 ResponseCode(const FHttpResponsePtr& Response)
	{
		return Response.IsValid() ? Response->GetResponseCode() : 0;
	}

	FString ResponseText(const FHttpResponsePtr& Response)
	{
		return Response.IsValid() ? Response->GetContentAsString() : FString();
	}

	FString RequestUrl(const FHttpRequestPtr& Request)
	{
		return Request.IsValid() ? Request->GetURL() : FString();
	}
}

// Returns the caller's own string when payloads are shown, so the result must not be kept longer
// than the argument. The console variable is read with the any-thread getter because tasks also
// log away from the game thread.
const FString& GetOutgoingPayloadForLog(const FString& Payload)
{
	return CVarVerboseSessionOutPayloads.GetValueOnAnyThread() != 0 ? Payload : HiddenPayload();
}

const FString& GetIncomingPayloadForLog(const FString& Payload)
{
	return CVarVerboseSessionInPayloads.GetValueOnAnyThread() != 0 ? Payload : HiddenPayload();
}


// ---------------------------------------------------------------------------------------------
// Request gate

void FSessionRequestGate::Decide(bool bQueued)
{
	{
		// The state changes under the lock, so a thread in Complete cannot miss it between its
		// test and its sleep. The block ends before the notify, so the woken thread does not run
		// straight into a held mutex.
		std::lock_guard<std::recursive_mutex> Lock(Mutex);
		State = bQueued ? EState::Queued : EState::Refused;
	}
	Decided.notify_all();
}

// Waits for a completion that is running on another thread, because Complete holds the same mutex
// while it calls the delegate. Once this returns, the raw task pointer in the delegate is no
// longer used. The mutex is recursive, so a thread already inside Complete can come through here.
void FSessionRequestGate::Detach()
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	OnComplete.Unbind();
}

// Holds the transport's completion back until Decide has been called, so Decide must follow for
// each outcome of sending or this wait does not end. A refused request is dropped here:
// SendRequest has already completed the task as failed, and a second result would collide with
// that.
void FSessionRequestGate::Complete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	std::unique_lock<std::recursive_mutex> Lock(Mutex);
	Decided.wait(Lock, [this] { return State != EState::Undecided; });
	if (State == EState::Queued)
	{
		OnComplete.ExecuteIfBound(Request, Response, bSucceeded);
	}
}

// ---------------------------------------------------------------------------------------------
// Request

namespace
{
	/** The body as the log shows it; its text is made only when payloads are shown. */
	FString IncomingPayloadForLog(const FHttpResponsePtr& Response)
	{
		return CVarVerboseSessionInPayloads.GetValueOnAnyThread() != 0 ? ResponseText(Response) : HiddenPayload();
	}

	void LogRequestComplete(ELogVerbosity::Type Verbosity, const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response)
	{
		// Each log call names its verbosity in the code, hence one branch per level. Levels other
		// than Log and VeryVerbose are written as Verbose.
		switch (Verbosity)
		{
			case ELogVerbosity::Log:
				KOVO_LOG(Log, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *RequestUrl(Request), ResponseCode(Response),
					*IncomingPayloadForLog(Response));
				break;
			case ELogVerbosity::VeryVerbose:
				KOVO_LOG(VeryVerbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *RequestUrl(Request), ResponseCode(Response),
					*IncomingPayloadForLog(Response));
				break;
			default:
				KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *RequestUrl(Request), ResponseCode(Response),
					*IncomingPayloadForLog(Response));
				break;
		}
	}
}

FOnlineAsyncTaskKovoSessionRequest::FOnlineAsyncTaskKovoSessionRequest(FOnlineSubsystemKovo* InSubsystem, int32 InLocalUserNum)
	: FOnlineAsyncTaskBasic<FOnlineSubsystemKovo>(InSubsystem)
	, LocalUserNum(InLocalUserNum)
	, RequestGate(MakeShared<FSessionRequestGate>(FHttpRequestCompleteDelegate::CreateRaw(this, &FOnlineAsyncTaskKovoSessionRequest::OnHttpRequestComplete)))
{
	// The task thread must not read identity's tables: the user is looked up here.
	if (Subsystem && !Subsystem->IsDedicated())
	{
		// On a dedicated server no user is looked up, and RequestingUserId stays as it was
		// initialised.
		if (const IOnlineIdentityPtr Identity = Subsystem->GetIdentityInterface())
		{
			RequestingUserId = Identity->GetUniquePlayerId(LocalUserNum);
		}
	}
	// Nor the service's configuration, which the game thread may rebuild meanwhile.
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	// A private copy of the configuration. It is filled in both cases, so GetServiceConfig can
	// dereference it without a test.
	ServiceConfig = SessionInterface.IsValid() ? std::make_unique<const FGameServiceKovo>(*SessionInterface)
											   : std::make_unique<const FGameServiceKovo>(InSubsystem, FString());
}

FOnlineAsyncTaskKovoSessionRequest::~FOnlineAsyncTaskKovoSessionRequest()
{
	// The request can outlive the task, and the gate's delegate holds a raw pointer to it.
	// Detaching makes a late completion find nothing bound.
	RequestGate->Detach();
}

FOnlineSessionKovoPtr FOnlineAsyncTaskKovoSessionRequest::GetSessionInterface() const
{
	return Subsystem ? StaticCastSharedPtr<FOnlineSessionKovo>(Subsystem->GetSessionInterface()) : nullptr;
}

const FBaseServiceKovo& FOnlineAsyncTaskKovoSessionRequest::GetServiceConfig() const
{
	return *ServiceConfig;
}

// Hands the request to the session interface with the gate as its completion target. Callers log
// the sending only on true; on false the task is already finished.
bool FOnlineAsyncTaskKovoSessionRequest::SendRequest(const FString& Url, const FString& Verb, const FString& Content,
	const TFunction<void(IHttpRequest&)>& ReadOffGameThread)
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	check(SessionInterface.IsValid());
	const bool bStarted =
		SessionInterface->SendSessionRequest(*ServiceConfig, LocalUserNum, RequestingUserId, Url, Verb, Content, RequestGate, ReadOffGameThread);
	if (!bStarted)
	{
		// No completion will be passed on for a request that was not started, so the task is ended
		// here, with bWasSuccessful left as it was.
		bIsComplete = true;
	}
	return bStarted;
}

// The common end of a request, reached from CompleteRequest and CompleteLookup. Success needs an
// accepted response and, where the task gave a reader, the reader's consent to the content. A body
// the reader turns down becomes the error text.
void FOnlineAsyncTaskKovoSessionRequest::FinishRequest(bool bAnswered, FHttpRequestPtr Request, FHttpResponsePtr Response,
	const TSharedPtr<FJsonValue>& Content, FString Error, const FSessionRequestText& Text, const FSessionAnswerReader& Accept)
{
	if (bAnswered)
	{
		LogRequestComplete(Text.CompleteVerbosity, Text.Complete, Request, Response);
		// Tasks without a reader are content with the status alone. The second argument tells the
		// reader that the body is empty, and a missing response counts as empty too.
		if (!Accept || Accept(Content, !Response.IsValid() || Response->GetContent().Num() == 0))
		{
			bWasSuccessful = true;
		}
		else
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *ResponseText(Response));
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("%s request failed. %s"), Text.Failed, *Error);
	}
	// Set last: once it is true another thread may take the task on to Finalize, which reads the
	// success flag and the stored answer.
	bIsComplete = true;
}

// ---------------------------------------------------------------------------------------------
// Base

FOnlineAsyncTaskKovoSessionBase::FOnlineAsyncTaskKovoSessionBase(
	FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, bool bInOwnsSession, bool bInTrackPendingOperation)
	: FOnlineAsyncTaskKovoSessionRequest(InSubsystem, Session.HostingPlayerNum)
	, SessionName(Session.SessionName)
	, SessionId(Session.SessionInfo.IsValid() ? Session.SessionInfo->GetSessionId().ToString() : FString(TEXT("INVALID")))
	, PendingCreate(Session.SessionInfo.IsValid() ? nullptr : Session.PendingCreate)
	, bOwnsSession(bInOwnsSession)
	, bTrackPendingOperation(bInTrackPendingOperation)
{
	// Raised here and lowered in Finalize under the same flag, so the two must stay paired.
	if (bTrackPendingOperation)
	{
		Session.UpdatePendingOperationCount(true);
	}
}

// The id is encoded, so it stays one path segment: with the id a/b the placeholder becomes a%2Fb
// and not two segments. The placeholder is found ignoring case.
FString FOnlineAsyncTaskKovoSessionBase::MakeUrl(const FString& Template) const
{
	return GetServiceConfig().GetBaseUrl() + Template.Replace(TEXT("`id"), *OnlineServiceKovo::EncodePathSegment(SessionId), ESearchCase::IgnoreCase);
}

// For a task made while the session had no info yet, whose SessionId is still INVALID. It has to
// be called from Initialize, when the create ahead has finished; in the constructor the id would
// not be there. Without a pending create it returns true and changes nothing. When the create
// brought no id, it ends the task itself, so the caller just returns.
bool FOnlineAsyncTaskKovoSessionBase::TakeCreatedSessionId(const TCHAR* Operation)
{
	if (!PendingCreate.IsValid())
	{
		return true;
	}
	const FString Created = PendingCreate->GetSessionId();
	if (Created.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("%s request not sent: session %s was not created"), Operation, *SessionName.ToString());
		bIsComplete = true;
		return false;
	}
	SessionId = Created;
	return true;
}

void FOnlineAsyncTaskKovoSessionBase::CompleteRequest(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, const FSessionRequestText& Text,
	const FSessionAnswerReader& Accept)
{
	// Start, End, Join and Invite pass no Track name and are not tracked.
	if (Text.Track)
	{
		Subsystem->TrackRequest(Request, FName(Text.Track));
	}
	FString Error;
	TSharedPtr<FJsonValue> Content;
	// Only an answer that is read is parsed.
	const bool bAnswered = CheckResponse(Request, Response, bSucceeded, Error, Accept ? &Content : nullptr);
	FinishRequest(bAnswered, Request, Response, Content, Error, Text, Accept);
}

// The session is looked up by name, as it may have been removed while the request ran, and a
// pointer kept since the constructor could dangle. When it is gone the task turns into a failure,
// so the delegates report false.
FNamedOnlineSessionKovo* FOnlineAsyncTaskKovoSessionBase::FindSessionToFinalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	FNamedOnlineSessionKovo* Session = SessionInterface.IsValid() ? SessionInterface->GetNamedSessionKovo(SessionName) : nullptr;
	if (Session == nullptr)
	{
		KOVO_LOG(Warning, TEXT("Unable to find session = %s"), *SessionName.ToString());
		bWasSuccessful = false;
	}
	return Session;
}

// By default a 400 says nothing about the connection. RegisterPlayers overrides this to look at
// the error code.
EOnlineServerConnectionStatus::Type FOnlineAsyncTaskKovoSessionBase::GetStatusForBadRequest(const FKovoQueryResult& /*Result*/)
{
	return EOnlineServerConnectionStatus::Normal;
}

// Judges the response by its parsed query result. On success it hands out the content if wanted;
// on failure it builds the error text, notes the connection status for TriggerDelegates and, for a
// rejected token, informs the identity service.
bool FOnlineAsyncTaskKovoSessionBase::CheckResponse(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FString& OutError,
	TSharedPtr<FJsonValue>* OutContent)
{
	FKovoQueryResult Result(false);
	TSharedPtr<FJsonValue> Content = FKovoQueryResult::Parse(Result, Response);
	if (Result.bSucceeded)
	{
		// A body not declared JSON was not read above; it is read as JSON all the same.
		if (OutContent)
		{
			*OutContent = Content.IsValid() ? MoveTemp(Content) : FKovoQueryResult::ReadContent(Response);
		}
		return true;
	}
	if (Result.HttpResult == 400)
	{
		ConnectionStatus = GetStatusForBadRequest(Result);
	}
	else if (Result.HttpResult == 404)
	{
		// The service does not know this session. The status reaches the session interface in
		// TriggerDelegates.
		ConnectionStatus = EOnlineServerConnectionStatus::InvalidSession;
	}

	// The correlation id comes from the request if it has one, else from the response, else it is
	// 0, so the log line keeps its shape.
	FString CorrelationId = Request.IsValid() ? Request->GetHeader(TEXT("X-Dravik-Correlation-ID")) : FString();
	if (CorrelationId.IsEmpty() && Response.IsValid())
	{
		CorrelationId = Response->GetHeader(TEXT("X-Dravik-Correlation-ID"));
	}
	if (CorrelationId.IsEmpty())
	{
		CorrelationId = TEXT("0");
	}
	OutError = FString::Printf(TEXT("Invalid response. CorrId=%s code=%d errorcode=%s errormessage=%s errorraw=%s"), *CorrelationId, Result.HttpResult,
		*Result.ErrorCode, *Result.ErrorMessage.ToString(), *Result.ErrorRaw);

	// A 401 goes to identity when its code begins with this text, so longer codes that extend it
	// match too. Any other 401 merely fails this request.
	if (Result.HttpResult == 401 &&
		Result.ErrorCode.StartsWith(TEXT("errors.com.dravikgames.common.authentication.token_verification_failed"), ESearchCase::IgnoreCase))
	{
		if (const FOnlineIdentityKovoPtr Identity = Subsystem->GetKovoIdentityService())
		{
			Identity->HandleConnectionDenied(Request, Response, bSucceeded, Result);
		}
	}
	// The format above puts fixed text into OutError, so this is false for each failure that gets
	// here.
	return OutError.IsEmpty();
}

// Derived tasks call this at the end of their own Finalize, when bWasSuccessful is settled.
void FOnlineAsyncTaskKovoSessionBase::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	if (bTrackPendingOperation && ensure(SessionInterface.IsValid()))
	{
		// Looked up again, because the derived Finalize may just have removed the session, as a
		// failed create or a destroy does. Then there is no count left to lower.
		if (FNamedOnlineSessionKovo* Session = SessionInterface->GetNamedSessionKovo(SessionName))
		{
			Session->UpdatePendingOperationCount(false);
			if (bWasSuccessful)
			{
				// A request that went through restarts the heartbeat timer, as a heartbeat itself
				// would.
				Session->ResetHeartbeatTime(0.0);
			}
		}
	}
	FOnlineAsyncTaskBasic<FOnlineSubsystemKovo>::Finalize();
}

// Derived tasks fire their own delegates first and come here afterwards, so the connection status
// is set after the operation's result is known.
void FOnlineAsyncTaskKovoSessionBase::TriggerDelegates()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	check(SessionInterface.IsValid());
	SessionInterface->SetConnectionStatus(ConnectionStatus);
}

// ---------------------------------------------------------------------------------------------
// Create

FOnlineAsyncTaskKovoCreateSession::FOnlineAsyncTaskKovoCreateSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, const FString& InRequestJson)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, true, true)
	, RequestJson(InRequestJson)
{
}

FString FOnlineAsyncTaskKovoCreateSession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoCreateSession bWasSuccessful: %d Session: %s"), bWasSuccessful ? 1 : 0, *SessionName.ToString());
}

void FOnlineAsyncTaskKovoCreateSession::Initialize()
{
	// The URL has no id to fill in: the service assigns it, and it comes back in the answer.
	const FString Url = GetServiceConfig().GetBaseUrl() + GetSessionInterface()->CreateSessionUrl;
	if (SendRequest(Url, TEXT("POST"), RequestJson))
	{
		KOVO_LOG(Log, TEXT("Sending CreateInternetSession request. url=%s, json=%s"), *Url, *GetOutgoingPayloadForLog(RequestJson));
	}
}

void FOnlineAsyncTaskKovoCreateSession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteRequest(Request, Response, bSucceeded, {TEXT("OnlineSession.CreateInternetSession"), TEXT("CreateSessionUrl"), TEXT("CreateSession")},
		[this](const TSharedPtr<FJsonValue>& Content, bool /*bEmptyBody*/)
		{
			ResponseJson = FBaseServiceKovo::GetContentObject(Content);
			// The answer must be an object with an id field. The id is then shared when it reads
			// as a string, and tasks behind this one pick it up through TakeCreatedSessionId.
			if (!ResponseJson.IsValid() || !ResponseJson->HasField(TEXT("id")))
			{
				return false;
			}
			// Before the task completes: the tasks queued behind it start only then.
			FString Id;
			if (PendingCreate.IsValid() && ResponseJson->TryGetStringField(TEXT("id"), Id))
			{
				PendingCreate->SetSessionId(Id);
			}
			return true;
		});
}

void FOnlineAsyncTaskKovoCreateSession::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	if (FNamedOnlineSessionKovo* Session = FindSessionToFinalize())
	{
		// From here on new tasks take the id from SessionInfo. Tasks made earlier hold their own
		// reference to the pending create and still find the id there.
		Session->PendingCreate.Reset();
		// Destroyed while the create ran: the destroy task behind this one removes it, so it is
		// neither made joinable nor given its players.
		const bool bDestroying = Session->SessionState == EOnlineSessionState::Destroying;
		if (bWasSuccessful)
		{
			check(!Session->SessionInfo.IsValid());
			TSharedRef<FOnlineSessionInfoKovo> Info = MakeShared<FOnlineSessionInfoKovo>();
			if (ISocketSubsystem* Sockets = ISocketSubsystem::Get())
			{
				Info->HostAddr = Sockets->CreateInternetAddr(0, 0);
			}
			// Attached before reading, because the JSON reader gets the session and fills the info
			// through it; Info->IsValid is asked afterwards.
			Session->SessionInfo = Info;
			OnlineSessionJsonKovo::ReadNamedSessionFromJson(Subsystem->GetInstanceName(), ResponseJson, Session);
			if (Info->IsValid())
			{
				if (!bDestroying)
				{
					SessionInterface->RegisterLocalPlayers(Session);
					Session->SessionState = EOnlineSessionState::Pending;
				}
			}
			else
			{
				KOVO_LOG(Warning, TEXT("CreateSession failed to parse session %s"), *SessionName.ToString());
				// An answer can pass the id test above and still not give a usable session.
				// Turning the flag here sends it through the same clean-up as a refused create.
				bWasSuccessful = false;
			}
		}
		// A failed create leaves no local session behind, so the name is free again. Session must
		// not be used after this. A session being destroyed is left alone for its destroy task.
		if (!bWasSuccessful && !bDestroying)
		{
			SessionInterface->RemoveNamedSession(SessionName);
		}
	}
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}

void FOnlineAsyncTaskKovoCreateSession::TriggerDelegates()
{
	if (const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface())
	{
		SessionInterface->TriggerOnCreateSessionCompleteDelegates(SessionName, bWasSuccessful);
	}
	FOnlineAsyncTaskKovoSessionBase::TriggerDelegates();
}

// ---------------------------------------------------------------------------------------------
// Update

FOnlineAsyncTaskKovoUpdateSession::FOnlineAsyncTaskKovoUpdateSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session,
	bool bInOwnsSession, bool bInTrackPendingOperation, const FString& InRequestJson)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, bInOwnsSession, bInTrackPendingOperation)
	, RequestJson(InRequestJson)
{
}

FString FOnlineAsyncTaskKovoUpdateSession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoUpdateSession %s bWasSuccessful: %d Session: %s"), OwnerText(), bWasSuccessful ? 1 : 0,
		*SessionName.ToString());
}

void FOnlineAsyncTaskKovoUpdateSession::Initialize()
{
	if (!bOwnsSession)
	{
		// Only the host may change the service's record; a client's update did not reach it.
		KOVO_LOG(Warning, TEXT("UpdateSession request not sent: session %s is not hosted here"), *SessionName.ToString());
		// bWasSuccessful is left untouched, so the update is reported as not done, unlike the
		// player tasks, which count as successful on a client.
		bIsComplete = true;
		return;
	}
	// An update may be queued while the create is still running; here it takes the id that the
	// create received. On false the task is already complete.
	if (!TakeCreatedSessionId(TEXT("UpdateSession")))
	{
		return;
	}
	const FString Url = MakeUrl(GetSessionInterface()->ExistingSessionUrl);
	if (SendRequest(Url, TEXT("PUT"), RequestJson))
	{
		KOVO_LOG(Log, TEXT("Sending UpdateInternetSession request. url=%s, json=%s"), *Url, *GetOutgoingPayloadForLog(RequestJson));
	}
}

void FOnlineAsyncTaskKovoUpdateSession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteRequest(Request, Response, bSucceeded, {TEXT("OnlineSession.UpdateInternetSession"), TEXT("UpdateSessionUrl"), TEXT("UpdateSession")},
		[this](const TSharedPtr<FJsonValue>& Content, bool /*bEmptyBody*/)
		{
			ResponseJson = FBaseServiceKovo::GetContentObject(Content);
			// Any JSON object will do here; its fields are read in Finalize.
			return ResponseJson.IsValid();
		});
}

void FOnlineAsyncTaskKovoUpdateSession::Finalize()
{
	FNamedOnlineSessionKovo* Session = FindSessionToFinalize();
	// Success implies that ResponseJson is set, since the reader accepted nothing but an object.
	if (Session != nullptr && bWasSuccessful && bOwnsSession)
	{
		OnlineSessionJsonKovo::ReadNamedSessionUpdateFromJson(Subsystem->GetInstanceName(), ResponseJson, Session, bOwnsSession);
	}
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}

void FOnlineAsyncTaskKovoUpdateSession::TriggerDelegates()
{
	if (const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface())
	{
		SessionInterface->TriggerOnUpdateSessionCompleteDelegates(SessionName, bWasSuccessful);
	}
	FOnlineAsyncTaskKovoSessionBase::TriggerDelegates();
}

// ---------------------------------------------------------------------------------------------
// Start

FOnlineAsyncTaskKovoStartSession::FOnlineAsyncTaskKovoStartSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, bool bInOwnsSession)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, bInOwnsSession, true)
{
}

FString FOnlineAsyncTaskKovoStartSession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoStartSession %s bWasSuccessful: %d Session: %s"), OwnerText(), bWasSuccessful ? 1 : 0,
		*SessionName.ToString());
}

void FOnlineAsyncTaskKovoStartSession::Initialize()
{
	// Starting is the host's business. A client's task ends unsuccessfully without sending
	// anything, and its session state stays as it was.
	if (!bOwnsSession)
	{
		KOVO_LOG(Warning, TEXT("StartSession request not sent: session %s is not hosted here"), *SessionName.ToString());
		bIsComplete = true;
		return;
	}
	const FString Url = MakeUrl(GetSessionInterface()->StartSessionUrl);
	if (SendRequest(Url, TEXT("POST"), FString()))
	{
		KOVO_LOG(Log, TEXT("Sending StartInternetSession request. url=%s"), *Url);
	}
}

void FOnlineAsyncTaskKovoStartSession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	check(bOwnsSession);
	// Without a reader the body is not parsed: the status decides.
	CompleteRequest(Request, Response, bSucceeded, {nullptr, TEXT("StartSessionUrl"), TEXT("StartSession")});
}

void FOnlineAsyncTaskKovoStartSession::Finalize()
{
	FNamedOnlineSessionKovo* Session = FindSessionToFinalize();
	// The state moves on success alone, so after a refused start the session is still in its
	// former state.
	if (Session != nullptr && bWasSuccessful)
	{
		Session->SessionState = EOnlineSessionState::InProgress;
	}
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}

void FOnlineAsyncTaskKovoStartSession::TriggerDelegates()
{
	if (const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface())
	{
		SessionInterface->TriggerOnStartSessionCompleteDelegates(SessionName, bWasSuccessful);
	}
	FOnlineAsyncTaskKovoSessionBase::TriggerDelegates();
}

// ---------------------------------------------------------------------------------------------
// End

FOnlineAsyncTaskKovoEndSession::FOnlineAsyncTaskKovoEndSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, bool bInOwnsSession)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, bInOwnsSession, true)
{
}

FString FOnlineAsyncTaskKovoEndSession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoEndSession %s bWasSuccessful: %d Session: %s"), OwnerText(), bWasSuccessful ? 1 : 0,
		*SessionName.ToString());
}

void FOnlineAsyncTaskKovoEndSession::Initialize()
{
	// A client sends nothing and reports failure, yet Finalize still ends the session locally.
	if (!bOwnsSession)
	{
		KOVO_LOG(Warning, TEXT("EndSession request not sent: session %s is not hosted here"), *SessionName.ToString());
		bIsComplete = true;
		return;
	}
	const FString Url = MakeUrl(GetSessionInterface()->EndSessionUrl);
	if (SendRequest(Url, TEXT("POST"), FString()))
	{
		KOVO_LOG(Log, TEXT("Sending EndInternetSession request. url=%s"), *Url);
	}
}

void FOnlineAsyncTaskKovoEndSession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	check(bOwnsSession);
	CompleteRequest(Request, Response, bSucceeded, {nullptr, TEXT("EndSessionUrl"), TEXT("EndSession")});
}

void FOnlineAsyncTaskKovoEndSession::Finalize()
{
	FNamedOnlineSessionKovo* Session = FindSessionToFinalize();
	// Does not ask for success: the session ends locally even if the service refused or was not
	// asked. The comparison leans on the order of the enum, where Destroying comes after Ended, so
	// a destroy already under way is not set back to Ended.
	if (Session != nullptr && Session->SessionState < EOnlineSessionState::Destroying)
	{
		Session->SessionState = EOnlineSessionState::Ended;
	}
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}

void FOnlineAsyncTaskKovoEndSession::TriggerDelegates()
{
	if (const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface())
	{
		SessionInterface->TriggerOnEndSessionCompleteDelegates(SessionName, bWasSuccessful);
	}
	FOnlineAsyncTaskKovoSessionBase::TriggerDelegates();
}

// ---------------------------------------------------------------------------------------------
// Destroy

FOnlineAsyncTaskKovoDestroySession::FOnlineAsyncTaskKovoDestroySession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session,
	bool bInOwnsSession, const FOnDestroySessionCompleteDelegate& InCompletionDelegate)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, bInOwnsSession, true)
	, CompletionDelegate(InCompletionDelegate)
{
}

FString FOnlineAsyncTaskKovoDestroySession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoDestroySession %s bWasSuccessful: %d Session: %s"), OwnerText(), bWasSuccessful ? 1 : 0,
		*SessionName.ToString());
}

void FOnlineAsyncTaskKovoDestroySession::Initialize()
{
	// A create that received no id left nothing on the service; one that did, its id.
	const bool bNothingCreated = PendingCreate.IsValid() && PendingCreate->GetSessionId().IsEmpty();
	// The order matters. A create without an id is caught before TakeCreatedSessionId, which would
	// end the task as a failure. The INVALID test follows it because that call may replace the
	// placeholder: a task made during the create starts with INVALID, takes the id abc once the
	// create is done, and then sends its DELETE for abc.
	if (!bOwnsSession || bNothingCreated || !TakeCreatedSessionId(TEXT("DestroySession")) || SessionId.Equals(TEXT("INVALID"), ESearchCase::IgnoreCase))
	{
		// Nothing on the service to remove: the local record goes in Finalize.
		bWasSuccessful = true;
		bIsComplete = true;
		return;
	}
	const FString Url = MakeUrl(GetSessionInterface()->ExistingSessionUrl);
	if (SendRequest(Url, TEXT("DELETE"), FString()))
	{
		KOVO_LOG(Log, TEXT("Sending DestroyInternetSession request. url=%s, sessionid=%s"), *Url, *SessionId);
	}
}

void FOnlineAsyncTaskKovoDestroySession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	// Success rests on the status; a body, if there is one, is not read.
	CompleteRequest(Request, Response, bSucceeded, {TEXT("OnlineSession.DestroyInternetSession"), TEXT("DestroySessionUrl"), TEXT("DestroySession")});
}

void FOnlineAsyncTaskKovoDestroySession::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	// The local session goes whatever the service answered, and bWasSuccessful still carries that
	// answer to the delegates.
	if (FindSessionToFinalize() != nullptr)
	{
		SessionInterface->RemoveNamedSession(SessionName);
		const IOnlineVoicePtr Voice = Subsystem->GetVoiceInterface();
		// Counted after the removal, so zero means that this was the last session. Voice is shared
		// by the sessions, so talkers are cleared only then. A dedicated server skips the local
		// talkers.
		if (SessionInterface->GetNumSessions() == 0 && Voice.IsValid())
		{
			if (!Subsystem->IsDedicated())
			{
				Voice->UnregisterLocalTalkers();
			}
			Voice->RemoveAllRemoteTalkers();
		}
	}
	// The session is gone by now, so the base finds nothing whose pending count it could lower.
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}

void FOnlineAsyncTaskKovoDestroySession::TriggerDelegates()
{
	// The delegate given with this call runs before the shared ones, with the same result.
	CompletionDelegate.ExecuteIfBound(SessionName, bWasSuccessful);
	if (const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface())
	{
		SessionInterface->TriggerOnDestroySessionCompleteDelegates(SessionName, bWasSuccessful);
	}
	FOnlineAsyncTaskKovoSessionBase::TriggerDelegates();
}

// ---------------------------------------------------------------------------------------------
// Heartbeat

FOnlineAsyncTaskKovoUpdateSessionHeartbeat::FOnlineAsyncTaskKovoUpdateSessionHeartbeat(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, true, true)
{
}

FString FOnlineAsyncTaskKovoUpdateSessionHeartbeat::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoUpdateSessionHeartbeat bWasSuccessful: %d Session: %s"), bWasSuccessful ? 1 : 0,
		*SessionName.ToString());
}

void FOnlineAsyncTaskKovoUpdateSessionHeartbeat::Initialize()
{
	const FString Url = MakeUrl(GetSessionInterface()->ExistingSessionHeartbeatUrl);
	// When sending fails, SendRequest has already completed the task; Finalize then counts it as a
	// failed heartbeat.
	if (SendRequest(Url, TEXT("POST"), FString()))
	{
		KOVO_LOG(Verbose, TEXT("Sending UpdateInternetSession session heartbeat."));
	}
	else
	{
		KOVO_LOG(Warning, TEXT("UpdateSessionHeartbeatUrl request failed. url=%s error=%s"), *Url, TEXT("request not started"));
	}
}

// Goes to CheckResponse directly instead of through CompleteRequest: a heartbeat is not tracked
// and its body is not read, so the status is the whole answer. CheckResponse still notes a 404 as
// an invalid session.
void FOnlineAsyncTaskKovoUpdateSessionHeartbeat::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FString Error;
	if (CheckResponse(Request, Response, bSucceeded, Error))
	{
		bWasSuccessful = true;
	}
	if (!bWasSuccessful)
	{
		KOVO_LOG(Warning, TEXT("UpdateSessionHeartbeatUrl request failed. url=%s error=%s"), *RequestUrl(Request), *Error);
	}
	bIsComplete = true;
}

void FOnlineAsyncTaskKovoUpdateSessionHeartbeat::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	if (SessionInterface.IsValid())
	{
		FNamedOnlineSessionKovo* Session = SessionInterface->GetNamedSessionKovo(SessionName);
		if (Session == nullptr)
		{
			KOVO_LOG(Warning, TEXT("Unable to find session = %s"), *SessionName.ToString());
			bWasSuccessful = false;
		}
		else if (bWasSuccessful)
		{
			Session->HeartbeatFailureCount = 0;
			Session->ResetHeartbeatTime(0.0);
		}
		else
		{
			// Each failure in a row adds five seconds to the delay, up to 30: the first gives 5,
			// the second 10, the sixth and later ones 30. A success sets the count back to zero.
			++Session->HeartbeatFailureCount;
			const double Delay = FMath::Min(30.0, static_cast<double>(static_cast<int32>(Session->HeartbeatFailureCount * 5.0)));
			// Success passes 0.0; a failure passes the delay relative to the normal interval. With
			// an interval of 30 the first failure would pass -25.
			Session->ResetHeartbeatTime(Delay - HeartbeatInterval);
		}
	}
	// On failure the base leaves the heartbeat time alone, so the delay set above stands.
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}

// ---------------------------------------------------------------------------------------------
// Players

FString MakeRegisterPlayersJson(const TArray<FString>& PublicIds, const TArray<FString>& PrivateIds)
{
	// Both arrays are written even when empty: one public player a gives publicPlayers with a and
	// an empty privatePlayers.
	FString Body;
	const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Body);
	Writer->WriteObjectStart();
	Writer->WriteArrayStart(TEXT("publicPlayers"));
	for (const FString& Id : PublicIds)
	{
		Writer->WriteValue(Id);
	}
	Writer->WriteArrayEnd();
	Writer->WriteArrayStart(TEXT("privatePlayers"));
	for (const FString& Id : PrivateIds)
	{
		Writer->WriteValue(Id);
	}
	Writer->WriteArrayEnd();
	Writer->WriteObjectEnd();
	// The string writer hands its text to Body on Close, so this must come before the return.
	Writer->Close();
	return Body;
}

FString MakeUnregisterPlayersJson(const TArray<FString>& Ids)
{
	// Removal makes no difference between public and private players, so the body is a bare array
	// of ids.
	FString Body;
	const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Body);
	Writer->WriteArrayStart();
	for (const FString& Id : Ids)
	{
		Writer->WriteValue(Id);
	}
	Writer->WriteArrayEnd();
	Writer->Close();
	return Body;
}

FOnlineAsyncTaskKovoRegisterPlayers::FOnlineAsyncTaskKovoRegisterPlayers(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session,
	const FUniqueNetIdRefList& InPlayers, bool bInWasInvited, bool bInOwnsSession)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, bInOwnsSession, true)
	, Players(InPlayers)
	, bWasInvited(bInWasInvited)
{
}

FString FOnlineAsyncTaskKovoRegisterPlayers::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoRegisterPlayers %s bWasSuccessful: %d Session: %s"), OwnerText(), bWasSuccessful ? 1 : 0,
		*SessionName.ToString());
}

void FOnlineAsyncTaskKovoRegisterPlayers::Initialize()
{
	// Covers the early return for clients. It is taken back before sending.
	bIsComplete = true;
	if (!bOwnsSession)
	{
		// The host tells the service; here the local list alone counts.
		bWasSuccessful = true;
		return;
	}
	const TArray<FString> Ids = IdTexts(Players);
	// The whole batch goes into one list: invited players as private, the others as public.
	const FString Body = bWasInvited ? MakeRegisterPlayersJson(TArray<FString>(), Ids) : MakeRegisterPlayersJson(Ids, TArray<FString>());
	const FString Url = MakeUrl(GetSessionInterface()->RegisterPlayerUrl);
	// Must be cleared before SendRequest, as the completion may run on another thread before that
	// call returns; clearing it afterwards could wipe out a finished result.
	bIsComplete = false;
	if (SendRequest(Url, TEXT("POST"), Body))
	{
		KOVO_LOG(Log, TEXT("Sending RegisterPlayers request. url=%s, json=%s"), *Url, *GetOutgoingPayloadForLog(Body));
	}
}

// Too few players is a failed registration and no fault of the connection, so the status stays
// Normal for this code as for the others.
EOnlineServerConnectionStatus::Type FOnlineAsyncTaskKovoRegisterPlayers::GetStatusForBadRequest(const FKovoQueryResult& Result)
{
	if (Result.ErrorCode.Equals(TEXT("errors.com.dravikgames.modules.matchmaking.too_few_players"), ESearchCase::IgnoreCase))
	{
		bWasSuccessful = false;
	}
	return EOnlineServerConnectionStatus::Normal;
}

void FOnlineAsyncTaskKovoRegisterPlayers::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	check(bOwnsSession);
	CompleteRequest(Request, Response, bSucceeded, {TEXT("OnlineSession.RegisterPlayers"), TEXT("RegisterPlayers"), TEXT("RegisterPlayers")},
		[this](const TSharedPtr<FJsonValue>& Content, bool /*bEmptyBody*/)
		{
			ResponseJson = FBaseServiceKovo::GetContentObject(Content);
			// The answer must hold both player lists, or it counts as invalid and the players are
			// taken back in Finalize.
			return ResponseJson.IsValid() && ResponseJson->HasField(TEXT("publicPlayers")) && ResponseJson->HasField(TEXT("privatePlayers"));
		});
}

void FOnlineAsyncTaskKovoRegisterPlayers::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	FNamedOnlineSessionKovo* Session = FindSessionToFinalize();
	if (Session != nullptr && bWasSuccessful)
	{
		// Lowered by the size of the batch, here and in the failure branch, so the pending count
		// comes back down whatever the outcome.
		Session->PendingRegistrationCount -= Players.Num();
		if (bOwnsSession)
		{
			OnlineSessionJsonKovo::ReadNamedSessionUpdateFromJson(Subsystem->GetInstanceName(), ResponseJson, Session, bOwnsSession);
		}
	}
	else if (Session != nullptr)
	{
		// A failed registration takes its players back out of the local list and out of voice.
		// This happens on the host alone, because a client's task counts as successful from the
		// start.
		for (const FUniqueNetIdRef& Player : Players)
		{
			// Compares the ids themselves, not the pointers, since the same player may be held by
			// different objects. A player no longer in the list is passed over.
			const int32 Index = Session->RegisteredPlayers.IndexOfByPredicate([&Player](const FUniqueNetIdRef& Existing) { return *Existing == *Player; });
			if (Index != INDEX_NONE)
			{
				Session->RegisteredPlayers.RemoveAt(Index);
				SessionInterface->UnregisterVoice(*Player);
			}
		}
		Session->PendingRegistrationCount -= Players.Num();
	}
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}

void FOnlineAsyncTaskKovoRegisterPlayers::TriggerDelegates()
{
	if (const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface())
	{
		SessionInterface->TriggerOnRegisterPlayersCompleteDelegates(SessionName, Players, bWasSuccessful);
	}
	FOnlineAsyncTaskKovoSessionBase::TriggerDelegates();
}

FOnlineAsyncTaskKovoUnregisterPlayers::FOnlineAsyncTaskKovoUnregisterPlayers(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session,
	const FUniqueNetIdRefList& InPlayers, bool bInOwnsSession)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, bInOwnsSession, true)
	, Players(InPlayers)
{
}

FString FOnlineAsyncTaskKovoUnregisterPlayers::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoUnregisterPlayers %s bWasSuccessful: %d Session: %s"), OwnerText(), bWasSuccessful ? 1 : 0,
		*SessionName.ToString());
}

void FOnlineAsyncTaskKovoUnregisterPlayers::Initialize()
{
	if (!bOwnsSession)
	{
		// A client has nothing to tell the service, so the task is done and counts as successful.
		bWasSuccessful = true;
		bIsComplete = true;
		return;
	}
	const FString Body = MakeUnregisterPlayersJson(IdTexts(Players));
	// The same address as for registering; the DELETE verb makes it a removal.
	const FString Url = MakeUrl(GetSessionInterface()->RegisterPlayerUrl);
	if (SendRequest(Url, TEXT("DELETE"), Body))
	{
		KOVO_LOG(Log, TEXT("Sending UnregisterPlayers request. url=%s, json=%s"), *Url, *GetOutgoingPayloadForLog(Body));
	}
}

void FOnlineAsyncTaskKovoUnregisterPlayers::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	check(bOwnsSession);
	CompleteRequest(Request, Response, bSucceeded, {TEXT("OnlineSession.UnregisterPlayers"), TEXT("UnregisterPlayers"), TEXT("UnregisterPlayers")},
		[this](const TSharedPtr<FJsonValue>& Content, bool /*bEmptyBody*/)
		{
			ResponseJson = FBaseServiceKovo::GetContentObject(Content);
			return ResponseJson.IsValid();
		});
}

void FOnlineAsyncTaskKovoUnregisterPlayers::Finalize()
{
	if (FNamedOnlineSessionKovo* Session = FindSessionToFinalize())
	{
		// Lowered on failure too. A failed removal does not put the players back into the local
		// list.
		Session->PendingUnregistrationCount -= Players.Num();
		// On a client ResponseJson was not filled, since no request was sent, hence the ownership
		// test besides the success flag.
		if (bWasSuccessful && bOwnsSession)
		{
			OnlineSessionJsonKovo::ReadNamedSessionUpdateFromJson(Subsystem->GetInstanceName(), ResponseJson, Session, bOwnsSession);
		}
	}
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}

void FOnlineAsyncTaskKovoUnregisterPlayers::TriggerDelegates()
{
	if (const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface())
	{
		SessionInterface->TriggerOnUnregisterPlayersCompleteDelegates(SessionName, Players, bWasSuccessful);
	}
	FOnlineAsyncTaskKovoSessionBase::TriggerDelegates();
}

// ---------------------------------------------------------------------------------------------
// Searches and look-ups

namespace
{
	// One lasting empty result, so that the delegates can be given a reference when a search found
	// nothing.
	const FOnlineSessionSearchResult& NoSearchResult()
	{
		static const FOnlineSessionSearchResult Empty;
		return Empty;
	}

	bool IsJoinableSingle(const FOnlineSessionSearchResult& Result)
	{
		const FOnlineSessionSettings& Settings = Result.Session.SessionSettings;
		// The session must have its info and admit joins in progress or through presence.
		// Advertising alone is not enough here, unlike in IsJoinableFriend.
		return Result.Session.SessionInfo.IsValid() &&
			(Settings.bAllowJoinInProgress || Settings.bAllowJoinViaPresence || Settings.bAllowJoinViaPresenceFriendsOnly);
	}

	bool IsJoinableFriend(const FOnlineSessionSearchResult& Result)
	{
		const FOnlineSessionSettings& Settings = Result.Session.SessionSettings;
		return Result.Session.SessionInfo.IsValid() &&
			(Settings.bShouldAdvertise || Settings.bAllowJoinInProgress || Settings.bAllowJoinViaPresence || Settings.bAllowJoinViaPresenceFriendsOnly);
	}

	/** Lower-cased, character by character; a prefix is the smaller. */
	bool IsLaterText(const FString& Candidate, const FString& Best)
	{
		// Strictly greater, so of two equal texts the earlier entry stays the best. The lowered
		// copies live until the end of the expression, which the views need.
		return Candidate.ToLower().GetView() > Best.ToLower().GetView();
	}
}

namespace
{
	/** A list of session documents read into search results: pure, so that it runs on the worker that parsed the answer. */
	void ReadSearchRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, const FSessionSearchAnswerContext& Context,
		FSessionSearchRecords& Out)
	{
		// When the content is no array, Out keeps bIsList false and the tasks' readers reject the
		// answer.
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		if (!Content.IsValid() || Content->Type != EJson::Array || !Content->TryGetArray(Elements) || Elements == nullptr)
		{
			return;
		}
		Out.bIsList = true;
		// Counts all elements, including those that do not read, so the log can set it against the
		// results kept.
		Out.NumElements = Elements->Num();
		Out.Results.Reserve(Elements->Num());
		// Messages are collected into Out.Lines instead of being logged on the worker;
		// TakeResultsInto writes them later.
		const OnlineSessionJsonKovo::FReadLog Log(Out.Lines);
		for (const TSharedPtr<FJsonValue>& Value : *Elements)
		{
			const TSharedPtr<FJsonObject>* Object = nullptr;
			if (Value.IsValid() && Value->TryGetObject(Object) && Object)
			{
				FOnlineSessionSearchResult Result;
				if (OnlineSessionJsonKovo::ReadSearchResultFromJson(*Object, Context.Results, Result, Log))
				{
					Out.Results.Add(MoveTemp(Result));
				}
			}
		}
	}

	using FSearchRecordsRead = TKovoRecordsReadWith<FSessionSearchRecords, FSessionSearchAnswerContext, &ReadSearchRecords>;

	// Takes what the reader needs to know of the search when the task is made. The reader can then
	// run on a worker without touching the session interface, and the thread-safe pointer lets
	// both threads hold the context.
	TSharedRef<const FSessionSearchAnswerContext, ESPMode::ThreadSafe> MakeAnswerContext(const FOnlineSessionKovoPtr& SessionInterface,
		const FOnlineSessionSearch& Search)
	{
		TSharedRef<FSessionSearchAnswerContext, ESPMode::ThreadSafe> Context = MakeShared<FSessionSearchAnswerContext, ESPMode::ThreadSafe>();
		if (SessionInterface.IsValid())
		{
			Context->Results = SessionInterface->MakeSearchResultReadContext(Search);
		}
		return Context;
	}
}

FOnlineAsyncTaskKovoSessionSearchBase::FOnlineAsyncTaskKovoSessionSearchBase(FOnlineSubsystemKovo* InSubsystem, int32 InLocalUserNum,
	const FOnlineSessionSearch& Search)
	: FOnlineAsyncTaskKovoSessionRequest(InSubsystem, InLocalUserNum)
	, ReadContext(MakeAnswerContext(GetSessionInterface(), Search))
	, ReadMinBytes(FKovoQueryResult::GetOffThreadReadMinBytes())
{
}

bool FOnlineAsyncTaskKovoSessionSearchBase::SendListRequest(const FString& Url, const FString& Verb, const FString& Content)
{
	// The extra hook sets the request up so that its list can be read off the game thread;
	// TakeListRecords fetches the records in the completion.
	return SendRequest(Url, Verb, Content, [this](IHttpRequest& Request) { FSearchRecordsRead::ReadOffGameThread(Request, ReadContext, ReadMinBytes); });
}

FSessionSearchRecords FOnlineAsyncTaskKovoSessionSearchBase::TakeListRecords(const FHttpResponsePtr& Response, const TSharedPtr<FJsonValue>& Content) const
{
	// Passes the same context as the request did, so the records are read by the same settings
	// wherever the reading takes place.
	return FSearchRecordsRead::Take(Response, Content, *ReadContext);
}

// Called from Finalize, where the collected lines may be logged and the search object changed.
// NumElements is left in Records, because the callers log it afterwards.
void FOnlineAsyncTaskKovoSessionSearchBase::TakeResultsInto(FSessionSearchRecords& Records, FOnlineSessionSearch& Search)
{
	OnlineSessionJsonKovo::WriteLines(Records.Lines);
	Records.Lines.Empty();
	// An empty search takes the whole array over; otherwise the new results go behind those
	// already there.
	if (Search.SearchResults.IsEmpty())
	{
		Search.SearchResults = MoveTemp(Records.Results);
	}
	else
	{
		Search.SearchResults.Append(MoveTemp(Records.Results));
	}
	Records.Results.Empty();
}

bool FOnlineAsyncTaskKovoSessionSearchBase::CheckLookupResponse(FHttpResponsePtr Response, bool bSucceeded, FString& OutError) const
{
	if (!bSucceeded || !Response.IsValid())
	{
		OutError = TEXT("No response");
		return false;
	}
	const int32 Code = Response->GetResponseCode();
	// 200 to 206 counts as success; 207 or a redirect does not. Look-ups leave the connection
	// status alone, since they do not speak for a session the player is in.
	if (Code < 200 || Code > 206)
	{
		OutError = FString::Printf(TEXT("Invalid response. code=%d error=%s"), Code, *Response->GetContentAsString());
		return false;
	}
	return true;
}

// The search counterpart of CompleteRequest, with the plainer response check. Track is used
// without a test, so each look-up has to give a name.
void FOnlineAsyncTaskKovoSessionSearchBase::CompleteLookup(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded,
	const FSessionRequestText& Text, const FSessionAnswerReader& Accept)
{
	Subsystem->TrackRequest(Request, FName(Text.Track));
	FString Error;
	const bool bAnswered = CheckLookupResponse(Response, bSucceeded, Error);
	FinishRequest(bAnswered, Request, Response, bAnswered ? FKovoQueryResult::ReadContent(Response) : TSharedPtr<FJsonValue>(), Error, Text, Accept);
}

FOnlineAsyncTaskKovoFindSession::FOnlineAsyncTaskKovoFindSession(FOnlineSubsystemKovo* InSubsystem, int32 InSearchingPlayerNum, const FString& InPayload,
	uint32 InSearchId, const TSharedRef<FOnlineSessionSearch>& InSearchSettings)
	: FOnlineAsyncTaskKovoSessionSearchBase(InSubsystem, InSearchingPlayerNum, *InSearchSettings)
	, Payload(InPayload)
	, SearchId(InSearchId)
	, SearchSettings(InSearchSettings)
{
}

FString FOnlineAsyncTaskKovoFindSession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoFindSession bWasSuccessful: %d"), bWasSuccessful ? 1 : 0);
}

void FOnlineAsyncTaskKovoFindSession::Initialize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	check(SessionInterface.IsValid());
	const FString Url = GetServiceConfig().GetBaseUrl() + SessionInterface->FindSessionsUrl;
	// Sent as a list request, so the session documents can be read on the worker.
	if (SendListRequest(Url, TEXT("POST"), Payload))
	{
		KOVO_LOG(Log, TEXT("Sending FindInternetSession request. url=%s, json=%s"), *Url, *GetOutgoingPayloadForLog(Payload));
	}
}

void FOnlineAsyncTaskKovoFindSession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteLookup(Request, Response, bSucceeded,
		{TEXT("OnlineSession.FindInternetSession"), TEXT("FindSessionUrl"), TEXT("FindSession"), ELogVerbosity::Log},
		[this, &Response](const TSharedPtr<FJsonValue>& Content, bool /*bEmptyBody*/)
		{
			// Fetched while the response is at hand; Finalize works on the records alone.
			Records = TakeListRecords(Response, Content);
			return Records.bIsList;
		});
}

void FOnlineAsyncTaskKovoFindSession::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	const TSharedPtr<FOnlineSessionSearch> Current = SessionInterface.IsValid() ? SessionInterface->GetCurrentSessionSearch() : nullptr;
	// The result counts only while its own search is still the current one: present, in progress
	// and carrying the id this task was made with. Otherwise it returns without setting a state or
	// releasing the slot, as these may belong to a newer search by now. The delegates still run,
	// with false.
	if (!Current.IsValid() || Current->SearchState != EOnlineAsyncTaskState::InProgress || Current->PlatformHash != SearchId)
	{
		KOVO_LOG(Display, TEXT("Search cancelled, find session result ignored."));
		bWasSuccessful = false;
		return;
	}
	// The id matched, so the object has to be the same one; writing into SearchSettings would
	// otherwise miss the search that callers are watching.
	if (!ensure(Current.Get() == &SearchSettings.Get()))
	{
		bWasSuccessful = false;
		return;
	}
	if (bWasSuccessful)
	{
		TakeResultsInto(Records, *SearchSettings);
		KOVO_LOG(VeryVerbose, TEXT("Num Valid / Total Search Results %d / %d"), SearchSettings->SearchResults.Num(), Records.NumElements);
		if (SearchSettings->SearchResults.Num() > 0)
		{
			SearchSettings->SortSearchResults();
		}
	}
	// Settled before the delegates run, so listeners find the search either done or failed and its
	// slot released.
	SearchSettings->SearchState = bWasSuccessful ? EOnlineAsyncTaskState::Done : EOnlineAsyncTaskState::Failed;
	SessionInterface->ReleaseCurrentSessionSearch(&SearchSettings.Get());
}

void FOnlineAsyncTaskKovoFindSession::TriggerDelegates()
{
	if (const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface())
	{
		SessionInterface->TriggerOnFindSessionsCompleteDelegates(bWasSuccessful);
	}
}

FOnlineAsyncTaskKovoFindSingleSession::FOnlineAsyncTaskKovoFindSingleSession(FOnlineSubsystemKovo* InSubsystem, int32 InLocalUserNum,
	const FUniqueNetId& InSessionId, const TSharedRef<FOnlineSessionSearch>& InSearchSettings, const FOnSingleSessionResultCompleteDelegate& InCompletionDelegate)
	: FOnlineAsyncTaskKovoSessionSearchBase(InSubsystem, InLocalUserNum, *InSearchSettings)
	, SessionId(InSessionId)
	, SearchSettings(InSearchSettings)
	, CompletionDelegate(InCompletionDelegate)
{
}

FString FOnlineAsyncTaskKovoFindSingleSession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoFindSingleSession bWasSuccessful: %d"), bWasSuccessful ? 1 : 0);
}

void FOnlineAsyncTaskKovoFindSingleSession::Initialize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	check(SessionInterface.IsValid());
	// The same substitution as in MakeUrl, done here because a search has no named session to take
	// the id from.
	const FString Url = GetServiceConfig().GetBaseUrl() +
		SessionInterface->ExistingSessionUrl.Replace(TEXT("`id"), *OnlineServiceKovo::EncodePathSegment(SessionId.ToString()), ESearchCase::IgnoreCase);
	if (SendRequest(Url, TEXT("GET"), FString()))
	{
		KOVO_LOG(Log, TEXT("Sending Find Single Session request. url=%s, sessionid=%s"), *Url, *SessionId.ToString());
	}
}

void FOnlineAsyncTaskKovoFindSingleSession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteLookup(Request, Response, bSucceeded, {TEXT("OnlineSession.FindSingleSession"), TEXT("FindSingleSessionUrl"), TEXT("FindSingleSession")},
		[this](const TSharedPtr<FJsonValue>& Content, bool bEmptyBody)
		{
			// An empty body is a valid answer that names no session. ResponseJson stays unset, and
			// the delegate gets the shared empty result if the search holds no other.
			if (bEmptyBody)
			{
				return true;
			}
			ResponseJson = FBaseServiceKovo::GetContentObject(Content);
			return ResponseJson.IsValid();
		});
}

void FOnlineAsyncTaskKovoFindSingleSession::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	const TSharedPtr<FOnlineSessionSearch> Current = SessionInterface.IsValid() ? SessionInterface->GetCurrentSessionSearch() : nullptr;
	if (bWasSuccessful)
	{
		// Only into its own search: after a cancel the slot may hold someone else's.
		if (Current.Get() != &SearchSettings.Get() || Current->SearchState != EOnlineAsyncTaskState::InProgress)
		{
			KOVO_LOG(Display, TEXT("No search in progress, find single session request ignored."));
			bWasSuccessful = false;
		}
		else
		{
			// One session: read here, with what the task took when it was made, as a list's are.
			FOnlineSessionSearchResult Result;
			// A session that does not read adds no result and does not by itself fail the task.
			if (OnlineSessionJsonKovo::ReadSearchResultFromJson(ResponseJson, ReadContext->Results, Result, OnlineSessionJsonKovo::FReadLog()))
			{
				SearchSettings->SearchResults.Add(MoveTemp(Result));
			}
			// A session that cannot be joined fails the look-up, but it stays in the results, so
			// the delegate receives it together with false.
			if (SearchSettings->SearchResults.Num() > 0 && !IsJoinableSingle(SearchSettings->SearchResults[0]))
			{
				bWasSuccessful = false;
				KOVO_LOG(Verbose, TEXT("Single session result invalid or not joinable"));
			}
		}
	}
	// The task's own search is closed even when its result was ignored, so it does not stay in
	// progress.
	SearchSettings->SearchState = bWasSuccessful ? EOnlineAsyncTaskState::Done : EOnlineAsyncTaskState::Failed;
	if (SessionInterface.IsValid())
	{
		SessionInterface->ReleaseCurrentSessionSearch(&SearchSettings.Get());
	}
}

void FOnlineAsyncTaskKovoFindSingleSession::TriggerDelegates()
{
	// Nothing found is passed as the shared empty result, not as a null, so listeners have to look
	// at its contents.
	CompletionDelegate.ExecuteIfBound(LocalUserNum, bWasSuccessful,
		SearchSettings->SearchResults.Num() > 0 ? SearchSettings->SearchResults[0] : NoSearchResult());
}

FOnlineAsyncTaskKovoFindFriendSession::FOnlineAsyncTaskKovoFindFriendSession(FOnlineSubsystemKovo* InSubsystem, int32 InLocalUserNum,
	const FUniqueNetId& InFriendId, const TSharedRef<FOnlineSessionSearch>& InSearchSettings)
	: FOnlineAsyncTaskKovoSessionSearchBase(InSubsystem, InLocalUserNum, *InSearchSettings)
	, FriendId(InFriendId)
	, SearchSettings(InSearchSettings)
{
}

FString FOnlineAsyncTaskKovoFindFriendSession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoFindFriendSession bWasSuccessful: %d"), bWasSuccessful ? 1 : 0);
}

void FOnlineAsyncTaskKovoFindFriendSession::Initialize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	check(SessionInterface.IsValid());
	// Asks by the friend's id, not by a session id. The answer is a list, from which Finalize
	// picks one session.
	const FString Url = GetServiceConfig().GetBaseUrl() +
		SessionInterface->FindPlayerUrl.Replace(TEXT("`id"), *OnlineServiceKovo::EncodePathSegment(FriendId.ToString()), ESearchCase::IgnoreCase);
	if (SendListRequest(Url, TEXT("GET"), FString()))
	{
		KOVO_LOG(Log, TEXT("Sending FindFriendSession request. url=%s, friendid=%s"), *Url, *FriendId.ToString());
	}
}

void FOnlineAsyncTaskKovoFindFriendSession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteLookup(Request, Response, bSucceeded, {TEXT("OnlineSession.FindFriendSession"), TEXT("FindFriendSessionUrl"), TEXT("FindFriendSession")},
		[this, &Response](const TSharedPtr<FJsonValue>& Content, bool bEmptyBody)
		{
			// An empty body means no sessions for this friend and is accepted, while a body that
			// is not a list is an error.
			if (bEmptyBody)
			{
				return true;
			}
			Records = TakeListRecords(Response, Content);
			return Records.bIsList;
		});
}

void FOnlineAsyncTaskKovoFindFriendSession::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	const TSharedPtr<FOnlineSessionSearch> Current = SessionInterface.IsValid() ? SessionInterface->GetCurrentSessionSearch() : nullptr;
	if (bWasSuccessful)
	{
		if (Current.Get() != &SearchSettings.Get() || Current->SearchState != EOnlineAsyncTaskState::InProgress)
		{
			KOVO_LOG(Display, TEXT("No search in progress, find friend session request ignored."));
			bWasSuccessful = false;
		}
		else
		{
			TakeResultsInto(Records, *SearchSettings);
			KOVO_LOG(Verbose, TEXT("Num Valid / Total Search Results %d / %d"), SearchSettings->SearchResults.Num(), Records.NumElements);
			FString BestText;
			// Picks the joinable session with the latest LastUpdated text. With 10:00, 12:00 not
			// joinable and 11:00, index 0 is taken first, 1 is skipped and 2 replaces it. The
			// results are not sorted or thinned out, so the index still fits in TriggerDelegates.
			for (int32 Index = 0; Index < SearchSettings->SearchResults.Num(); ++Index)
			{
				const FOnlineSessionSearchResult& Result = SearchSettings->SearchResults[Index];
				if (!IsJoinableFriend(Result))
				{
					KOVO_LOG(Verbose, TEXT("Session %d invalid or not joinable"), Index);
					continue;
				}
				// IsJoinableFriend has made sure that SessionInfo is there. The cast relies on the
				// results coming from this service's own reader.
				const FString& LastUpdated = static_cast<const FOnlineSessionInfoKovo&>(*Result.Session.SessionInfo).LastUpdated;
				// The first joinable session is taken whatever its text, so one without an update
				// time can still win when it stands alone.
				if (BestSessionIdx == INDEX_NONE || IsLaterText(LastUpdated, BestText))
				{
					BestSessionIdx = Index;
					BestText = LastUpdated;
				}
			}
			KOVO_LOG(Verbose, TEXT("BestSessionIdx %d"), BestSessionIdx);
		}
	}
	SearchSettings->SearchState = bWasSuccessful ? EOnlineAsyncTaskState::Done : EOnlineAsyncTaskState::Failed;
	if (SessionInterface.IsValid())
	{
		SessionInterface->ReleaseCurrentSessionSearch(&SearchSettings.Get());
	}
}

void FOnlineAsyncTaskKovoFindFriendSession::TriggerDelegates()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	if (!SessionInterface.IsValid())
	{
		return;
	}
	// When no session was joinable the index is still INDEX_NONE and the listener gets the empty
	// result, though the search itself may count as successful.
	const bool bHasBest = BestSessionIdx >= 0 && BestSessionIdx < SearchSettings->SearchResults.Num();
	SessionInterface->TriggerOnFindFriendSessionCompleteDelegates(LocalUserNum, bWasSuccessful,
		bHasBest ? SearchSettings->SearchResults[BestSessionIdx] : NoSearchResult());
}

// ---------------------------------------------------------------------------------------------
// Join

FOnlineAsyncTaskKovoJoinSession::FOnlineAsyncTaskKovoJoinSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, const FString& InAccountId)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, false, false)
	, AccountId(InAccountId)
{
}

FString FOnlineAsyncTaskKovoJoinSession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoJoinSession %s bWasSuccessful: %d Session: %s"), OwnerText(), bWasSuccessful ? 1 : 0,
		*SessionName.ToString());
}

void FOnlineAsyncTaskKovoJoinSession::Initialize()
{
	// MakeUrl leaves the account placeholder alone, because it looks for the mark directly
	// followed by id. The account is then filled in as an encoded segment of its own.
	const FString Url = MakeUrl(GetSessionInterface()->JoinSessionUrl)
							.Replace(TEXT("`accountId"), *OnlineServiceKovo::EncodePathSegment(AccountId), ESearchCase::IgnoreCase);
	if (SendRequest(Url, TEXT("POST"), FString()))
	{
		KOVO_LOG(Log, TEXT("Sending JoinInternetSession request. url=%s"), *Url);
	}
}

void FOnlineAsyncTaskKovoJoinSession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	// Join tasks are made as not owning the session, so the host's operations and this one cannot
	// be mixed up.
	check(!bOwnsSession);
	CompleteRequest(Request, Response, bSucceeded, {nullptr, TEXT("JoinSessionUrl"), TEXT("JoinSession"), ELogVerbosity::Log});
}

void FOnlineAsyncTaskKovoJoinSession::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	FNamedOnlineSessionKovo* Session = FindSessionToFinalize();
	if (Session != nullptr && bWasSuccessful)
	{
		// The local players are registered once the service has let them in; the session then
		// waits in Pending until it is started.
		SessionInterface->RegisterLocalPlayers(Session);
		Session->SessionState = EOnlineSessionState::Pending;
	}
	else if (Session != nullptr)
	{
		// A refused join removes the local session, so the name can be used for another try.
		SessionInterface->RemoveNamedSession(SessionName);
	}
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}

void FOnlineAsyncTaskKovoJoinSession::TriggerDelegates()
{
	if (const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface())
	{
		// The reason for a failure is not passed on: whatever went wrong is reported as
		// UnknownError, with the details in the log.
		SessionInterface->TriggerOnJoinSessionCompleteDelegates(
			SessionName, bWasSuccessful ? EOnJoinSessionCompleteResult::Success : EOnJoinSessionCompleteResult::UnknownError);
	}
	FOnlineAsyncTaskKovoSessionBase::TriggerDelegates();
}

// ---------------------------------------------------------------------------------------------
// Invite

FOnlineAsyncTaskKovoInviteToSession::FOnlineAsyncTaskKovoInviteToSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session,
	const FString& InInviterId, const TArray<FString>& InFriendIds)
	: FOnlineAsyncTaskKovoSessionBase(InSubsystem, Session, false, false)
	, InviterId(InInviterId)
	, FriendIds(InFriendIds)
{
}

FString FOnlineAsyncTaskKovoInviteToSession::ToString() const
{
	return FString::Printf(TEXT("FOnlineAsyncTaskKovoInviteToSession %s bWasSuccessful: %d Session: %s"), OwnerText(), bWasSuccessful ? 1 : 0,
		*SessionName.ToString());
}

void FOnlineAsyncTaskKovoInviteToSession::Initialize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	// Tested because the invite URL is read from the interface. Without one the task ends unsent
	// and unsuccessful.
	if (!SessionInterface.IsValid())
	{
		bIsComplete = true;
		return;
	}
	FString Body;
	const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Body);
	// The body is a bare array of friend ids without extra white space; for no friends it is an
	// empty array.
	Writer->WriteArrayStart();
	for (const FString& Id : FriendIds)
	{
		Writer->WriteValue(Id);
	}
	Writer->WriteArrayEnd();
	// Closed before Body is sent, as the writer delivers its text on Close.
	Writer->Close();
	const FString Url = MakeUrl(SessionInterface->InviteSessionUrl);
	if (SendRequest(Url, TEXT("POST"), Body))
	{
		KOVO_LOG(Verbose, TEXT("Sending InviteToSession request. url=%s json=%s"), *Url, *GetOutgoingPayloadForLog(Body));
	}
}

void FOnlineAsyncTaskKovoInviteToSession::OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	check(!bOwnsSession);
	// The body is not read. Invites log their completion at VeryVerbose, below the level of most
	// other operations here.
	CompleteRequest(Request, Response, bSucceeded, {nullptr, TEXT("InviteSessionUrl"), TEXT("Send invite"), ELogVerbosity::VeryVerbose});
}

void FOnlineAsyncTaskKovoInviteToSession::Finalize()
{
	const FOnlineSessionKovoPtr SessionInterface = GetSessionInterface();
	// An invite changes nothing in the local session. The look-up only makes the task fail when
	// the session went away in the meantime.
	if (!SessionInterface.IsValid() || SessionInterface->GetNamedSession(SessionName) == nullptr)
	{
		KOVO_LOG(Warning, TEXT("Unable to find session = %s"), *SessionName.ToString());
		bWasSuccessful = false;
	}
	FOnlineAsyncTaskKovoSessionBase::Finalize();
}
