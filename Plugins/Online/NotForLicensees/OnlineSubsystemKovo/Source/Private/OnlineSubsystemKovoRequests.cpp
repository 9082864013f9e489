// The request road of the subsystem: making requests, queuing them per client id and per user,
// authorising and starting them from the tick, tracking and filtering their results.
#include "OnlineSubsystemKovo.h"

#include "BaseServiceKovo.h"
#include "OnlineHttpRequestKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineIdentityKovoRequestHelpers.h"
#include "OnlineSubsystemKovoLog.h"
#include "HttpModule.h"
#include "HttpServiceTracker.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace
{
	/**
	 * A start that is refused (no URL, say) would drop the request without its completion, and
	 * the caller would wait for ever: cancel it instead, so that it completes failed.
	 */
	void StartQueuedRequest(const TSharedRef<IHttpRequest>& Request)
	{
		if (!Request->ProcessRequest() && Request->GetStatus() == EHttpRequestStatus::NotStarted)
		{
			Request->CancelRequest();
		}
	}

	/**
	 * A request the road refuses is reported by its caller alone: its completion and progress
	 * are cut before the cancel, so nothing completes later into a caller that may be gone.
	 */
	void RefuseRequest(const TSharedRef<IHttpRequest>& Request)
	{
		Request->OnProcessRequestComplete().Unbind();
		Request->OnRequestProgress().Unbind();
		Request->CancelRequest();
	}

	/** Ends a queued request that will never start, with the reason its completion reports. */
	void EndQueuedRequest(const TSharedRef<IHttpRequest>& Request, const FString& Reason)
	{
		if (FOnlineHttpRequest* Online = dynamic_cast<FOnlineHttpRequest*>(&Request.Get()))
		{
			Online->SetRefusal(Reason);
		}
		Request->CancelRequest();
	}

	/** Header names every request carries, shared: setting one takes no copy of the name. */
	FString MakeSharedName(const TCHAR* Text)
	{
		FString Name(Text);
		Name.ShareStorage();
		return Name;
	}

	const FString& UserAgentHeader()
	{
		static const FString Name = MakeSharedName(TEXT("User-Agent"));
		return Name;
	}

	const FString& AuthorizationHeader()
	{
		static const FString Name = MakeSharedName(TEXT("Authorization"));
		return Name;
	}

	/** The URL the road's lines show: without its query, where signatures and tokens go. */
	FString LoggedUrl(const TSharedRef<IHttpRequest>& Request)
	{
		return FOnlineHttpRequest::UrlForLog(Request->GetURL());
	}

	FString UnsendableOf(const FBaseServiceKovo& Service, const TSharedRef<IHttpRequest>& Request)
	{
		return FOnlineHttpRequest::FindUnsendable(*Request, Service.GetIniSectionName());
	}

	/**
	 * Only a request that nobody has started or cancelled may start: one its owner cancelled
	 * while it waited has completed (or will) already, and must neither reach the backend nor
	 * complete a second time.
	 */
	void DropEndedRequests(TArray<TSharedRef<IHttpRequest>>& Requests)
	{
		Requests.RemoveAll([](const TSharedRef<IHttpRequest>& Request) { return Request->GetStatus() != EHttpRequestStatus::NotStarted; });
	}
}

float FOnlineSubsystemKovo::MeasureTickDelta()
{
	const FDateTime Now = FDateTime::UtcNow();
	double DeltaSeconds = static_cast<double>((Now - LastTickTime).GetTicks()) * 1e-7;
	// A clock that steps back must not run every timer backwards.
	if (DeltaSeconds < 0.0)
	{
		DeltaSeconds = 0.0;
	}
	const float Delta = static_cast<float>(DeltaSeconds);
	if (Delta > 3.0f)
	{
		KOVO_LOG(Verbose, TEXT("Large tick time detected %0.4f"), Delta);
	}
	LastTickTime = Now;
	return Delta;
}

TSharedRef<FOnlineHttpRequest> FOnlineSubsystemKovo::CreateRequest(
	const FHttpRetrySystem::FRetryLimitCountSetting& RetryLimit,
	const FHttpRetrySystem::FRetryTimeoutRelativeSecondsSetting& RetryTimeout,
	const FHttpRetrySystem::FRetryResponseCodes& RetryResponseCodes)
{
	check(HttpRetryManager.IsValid());
	return MakeShared<FOnlineHttpRequest>(*HttpRetryManager, RetryLimit, RetryTimeout, RetryResponseCodes);
}

TSharedRef<IHttpRequest> FOnlineSubsystemKovo::CreatePlainRequest()
{
	TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
	FScopeLock Lock(&PlainRequestsLock);
	PlainRequests.RemoveAll([](const TWeakPtr<IHttpRequest>& Made) { return !Made.IsValid(); });
	PlainRequests.Add(Request);
	return Request;
}

bool FOnlineSubsystemKovo::ProcessRequest(const FBaseServiceKovo& Service, const FUniqueNetId& UserId, const TSharedRef<IHttpRequest>& Request, FString& OutError)
{
	if (IsServer())
	{
		return ProcessRequestAsClient(Service, GetClientId(), Request, OutError);
	}
	return ProcessRequestAsUser(Service, UserId, Request, OutError);
}

bool FOnlineSubsystemKovo::ProcessRequestAsClient(const FBaseServiceKovo& Service, const FString& ClientId, const TSharedRef<IHttpRequest>& Request, FString& OutError)
{
	OutError = UnsendableOf(Service, Request);
	if (!OutError.IsEmpty())
	{
		KOVO_LOG(Error, TEXT("%s"), *OutError);
		RefuseRequest(Request);
		return false;
	}

	KOVO_LOG(VeryVerbose, TEXT("Queuing Kovo request for client=%s url=%s"), *ClientId, *LoggedUrl(Request));
	Request->SetHeader(UserAgentHeader(), Service.GetUserAgent());
	Service.SetCommonRequestHeaders(Request);

	FScopeLock Lock(&ClientRequestsLock);
	bNewClientRequests = true;
	ClientRequests.FindOrAdd(ClientId).Add(Request);
	return true;
}

TSharedPtr<FUserOnlineAccountKovo> FOnlineSubsystemKovo::FindQueueAccount(const FUniqueNetId& UserId) const
{
	// A request for someone without an account goes out as local user 0.
	TSharedPtr<FUserOnlineAccountKovo> Account = KovoIdentity->GetUserAccountKovo(UserId);
	if (!Account.IsValid())
	{
		const FUniqueNetIdPtr LocalUserId = KovoIdentity->GetUniquePlayerId(0);
		if (LocalUserId.IsValid())
		{
			Account = KovoIdentity->GetUserAccountKovo(*LocalUserId);
		}
	}
	return Account;
}

FString FOnlineSubsystemKovo::QueueRequestForAccount(const FString& UserIdText, const TSharedPtr<FUserOnlineAccountKovo>& Account, const TSharedRef<IHttpRequest>& Request)
{
	// Game thread only: the identity's records are read and a refresh may start.
	if (!Account.IsValid())
	{
		return FString::Printf(TEXT("Invalid user auth for id=%s. Need to login first"), *UserIdText);
	}
	// A token that was never granted (an account added with a bare token) has nobody to start
	// it: a request would wait for ever.
	if (Account->UserToken.State == EAuthTokenState::NotStarted)
	{
		return FString::Printf(TEXT("Invalid user auth for id=%s. The user's token was never granted; need to login first"), *UserIdText);
	}

	// An expired token is refreshed first; the queue then waits for the new one.
	// (A refresh token past its own expiry is not tried: the identity's tick ends that login.)
	if (Account->UserToken.State == EAuthTokenState::Valid && Account->UserToken.ExpiresIn <= 0.0 && Account->UserToken.CanUpkeepRefresh() &&
		!IdentityKovoRequests::IsRefreshTokenExpired(Account->UserToken))
	{
		KovoIdentity->RefreshAuth(Account->UserToken);
	}

	FScopeLock Lock(&UserRequestsLock);
	UserRequests.FindOrAdd(Account->UserId->ToString()).Add(Request);
	return FString();
}

bool FOnlineSubsystemKovo::ProcessRequestAsUser(const FBaseServiceKovo& Service, const FUniqueNetId& UserId, const TSharedRef<IHttpRequest>& Request, FString& OutError)
{
	check(KovoIdentity.IsValid());

	OutError = UnsendableOf(Service, Request);
	if (!OutError.IsEmpty())
	{
		KOVO_LOG(Error, TEXT("%s"), *OutError);
		RefuseRequest(Request);
		return false;
	}

	KOVO_LOG(VeryVerbose, TEXT("Queuing Kovo request for user=%s url=%s"), *UserId.ToString(), *LoggedUrl(Request));
	Request->SetHeader(UserAgentHeader(), Service.GetUserAgent());
	Service.SetCommonRequestHeaders(Request);

	if (!IsInGameThread())
	{
		// Nothing of identity runs off the game thread: the next tick finds the account (and
		// refreshes its token when due), and a request without one completes failed there.
		FScopeLock Lock(&UserRequestsLock);
		UnresolvedUserRequests.Add(FUnresolvedUserRequest{UserId.ToString(), Request});
		return true;
	}

	// Requests queued earlier from other threads go first: each user's queue keeps the order of the calls.
	ResolveUnresolvedUserRequests();
	OutError = QueueRequestForAccount(UserId.ToString(), FindQueueAccount(UserId), Request);
	if (!OutError.IsEmpty())
	{
		RefuseRequest(Request);
		return false;
	}
	return true;
}

bool FOnlineSubsystemKovo::ProcessUserPurchaseRequest(const FBaseServiceKovo& Service, const FUniqueNetId& UserId, const TSharedRef<IHttpRequest>& Request, FString& OutError)
{
	FString PurchaseAuth;
	if (!Service.GetUserPurchaseAuth(UserId, PurchaseAuth))
	{
		OutError = FString::Printf(TEXT("Invalid user purchase auth for id=%s. Need to login first"), *UserId.ToString());
		RefuseRequest(Request);
		return false;
	}

	KOVO_LOG(VeryVerbose, TEXT("Queuing Kovo purchase request for user=%s url=%s"), *UserId.ToString(), *LoggedUrl(Request));
	Request->SetHeader(UserAgentHeader(), Service.GetUserAgent());
	Request->SetHeader(AuthorizationHeader(), PurchaseAuth);
	Service.SetCommonRequestHeaders(Request);
	if (!Request->ProcessRequest())
	{
		OutError = FOnlineHttpRequest::GetRefusalOf(Request);
		if (OutError.IsEmpty())
		{
			OutError = FString::Printf(TEXT("Request refused: %s could not be started."), *LoggedUrl(Request));
		}
		// Refused at the start: the caller answers, so the cancelled request must not as well.
		RefuseRequest(Request);
		return false;
	}
	return true;
}

void FOnlineSubsystemKovo::TickClientRequests(float /*DeltaTime*/)
{
	if (!KovoIdentity.IsValid())
	{
		return;
	}

	FScopeLock Lock(&ClientRequestsLock);
	TArray<FString> ClientIdsToAuth;

	for (auto& Entry : ClientRequests)
	{
		const FString& ClientId = Entry.Key;
		TArray<TSharedRef<IHttpRequest>>& Requests = Entry.Value;
		if (Requests.Num() == 0)
		{
			continue;
		}
		DropEndedRequests(Requests);
		if (Requests.Num() == 0)
		{
			continue;
		}

		const TSharedPtr<FClientOnlineAuth> ClientAuth = KovoIdentity->GetClientAuthTokenKovo(ClientId);
		const EAuthTokenState::Type State = ClientAuth.IsValid() ? ClientAuth->AuthToken.State : EAuthTokenState::NotStarted;

		// A failed token is tried once more when new requests came in since the last attempt.
		if (!ClientAuth.IsValid() || State == EAuthTokenState::NotStarted || (State == EAuthTokenState::Failed && bNewClientRequests))
		{
			bNewClientRequests = false;
			ClientIdsToAuth.AddUnique(ClientId);
			continue;
		}

		switch (State)
		{
		case EAuthTokenState::Failed:
			while (Requests.Num() > 0)
			{
				TSharedRef<IHttpRequest> Request = Requests[0];
				Requests.RemoveAt(0);
				KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for client=%s url=%s"), *ClientId, *LoggedUrl(Request));
				Request->CancelRequest();
			}
			break;

		case EAuthTokenState::Valid:
		case EAuthTokenState::Verify_InProgress:
		{
			// One request per client id and tick, oldest first.
			TSharedRef<IHttpRequest> Request = Requests[0];
			Requests.RemoveAt(0);
			KOVO_LOG(VeryVerbose, TEXT("Running Kovo request for client=%s url=%s"), *ClientId, *LoggedUrl(Request));
			FString Authorization;
			if (KovoGameService.IsValid())
			{
				KovoGameService->GetClientAuth(ClientId, Authorization);
			}
			Request->SetHeader(AuthorizationHeader(), Authorization);
			StartQueuedRequest(Request);
			break;
		}

		default:
			// InProgress, Refresh_InProgress: wait for the token.
			break;
		}
	}

	for (const FString& ClientId : ClientIdsToAuth)
	{
		KovoIdentity->AuthClient(ClientId);
	}
}

void FOnlineSubsystemKovo::ResolveUnresolvedUserRequests()
{
	FScopeLock Lock(&UserRequestsLock);
	if (UnresolvedUserRequests.Num() > 0)
	{
		// Requests queued off the game thread find their account here, in the order queued.
		TArray<FUnresolvedUserRequest> Unresolved = MoveTemp(UnresolvedUserRequests);
		UnresolvedUserRequests.Reset();
		for (const FUnresolvedUserRequest& Entry : Unresolved)
		{
			if (Entry.Request->GetStatus() != EHttpRequestStatus::NotStarted)
			{
				continue;
			}
			const FUniqueNetIdString UserId(Entry.UserId);
			const FString Error = QueueRequestForAccount(Entry.UserId, FindQueueAccount(UserId), Entry.Request);
			if (!Error.IsEmpty())
			{
				KOVO_LOG(Warning, TEXT("Canceling Kovo request for user=%s url=%s: %s"), *Entry.UserId, *LoggedUrl(Entry.Request), *Error);
				EndQueuedRequest(Entry.Request, Error);
			}
		}
	}
}

void FOnlineSubsystemKovo::TickUserRequests(float /*DeltaTime*/)
{
	if (!KovoIdentity.IsValid())
	{
		return;
	}

	FScopeLock Lock(&UserRequestsLock);
	ResolveUnresolvedUserRequests();
	for (auto& Entry : UserRequests)
	{
		const FString& Key = Entry.Key;
		TArray<TSharedRef<IHttpRequest>>& Requests = Entry.Value;
		if (Requests.Num() == 0)
		{
			// Nothing to start or cancel; skipping keeps an idle frame free of allocations.
			continue;
		}
		DropEndedRequests(Requests);
		if (Requests.Num() == 0)
		{
			continue;
		}
		const FUniqueNetIdString UserId(Key);
		const TSharedPtr<FUserOnlineAccountKovo> Account = KovoIdentity->GetUserAccountKovo(UserId);

		if (!Account.IsValid() || Account->UserToken.State == EAuthTokenState::Failed)
		{
			while (Requests.Num() > 0)
			{
				TSharedRef<IHttpRequest> Request = Requests[0];
				Requests.RemoveAt(0);
				KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for user=%s url=%s"), *Key, *LoggedUrl(Request));
				Request->CancelRequest();
			}
			continue;
		}
		if (Account->UserToken.State == EAuthTokenState::NotStarted)
		{
			// Nothing will start this token: end the wait with the reason.
			const FString Reason = FString::Printf(TEXT("Invalid user auth for id=%s. The user's token was never granted; need to login first"), *Key);
			KOVO_LOG(Warning, TEXT("%s"), *Reason);
			while (Requests.Num() > 0)
			{
				TSharedRef<IHttpRequest> Request = Requests[0];
				Requests.RemoveAt(0);
				KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for user=%s url=%s"), *Key, *LoggedUrl(Request));
				EndQueuedRequest(Request, Reason);
			}
			continue;
		}

		const EAuthTokenState::Type State = Account->UserToken.State;
		if ((State == EAuthTokenState::Valid || State == EAuthTokenState::Verify_InProgress) && Requests.Num() > 0)
		{
			// One request per user and tick, oldest first.
			TSharedRef<IHttpRequest> Request = Requests[0];
			Requests.RemoveAt(0);
			KOVO_LOG(VeryVerbose, TEXT("Running Kovo request for user=%s url=%s"), *Key, *LoggedUrl(Request));
			FString Authorization;
			if (KovoGameService.IsValid())
			{
				KovoGameService->GetUserAuth(UserId, Authorization);
			}
			Request->SetHeader(AuthorizationHeader(), Authorization);
			StartQueuedRequest(Request);
		}
	}
}

void FOnlineSubsystemKovo::CleanupPendingRequests()
{
	{
		FScopeLock Lock(&UserRequestsLock);
		for (const FUnresolvedUserRequest& Entry : UnresolvedUserRequests)
		{
			KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for user=%s url=%s"), *Entry.UserId, *LoggedUrl(Entry.Request));
			Entry.Request->CancelRequest();
		}
		UnresolvedUserRequests.Empty();
		for (auto& Entry : UserRequests)
		{
			for (const TSharedRef<IHttpRequest>& Request : Entry.Value)
			{
				KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for user=%s url=%s"), *Entry.Key, *LoggedUrl(Request));
				Request->CancelRequest();
			}
		}
		UserRequests.Empty();
	}
	{
		FScopeLock Lock(&ClientRequestsLock);
		for (auto& Entry : ClientRequests)
		{
			for (const TSharedRef<IHttpRequest>& Request : Entry.Value)
			{
				KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for client=%s url=%s"), *Entry.Key, *LoggedUrl(Request));
				Request->CancelRequest();
			}
		}
		ClientRequests.Empty();
	}
}

void FOnlineSubsystemKovo::EndRequests()
{
	TArray<TSharedRef<IHttpRequest>> Queued;
	{
		FScopeLock Lock(&UserRequestsLock);
		for (const FUnresolvedUserRequest& Entry : UnresolvedUserRequests)
		{
			Queued.Add(Entry.Request);
		}
		UnresolvedUserRequests.Empty();
		for (auto& Entry : UserRequests)
		{
			Queued.Append(Entry.Value);
		}
		UserRequests.Empty();
	}
	{
		FScopeLock Lock(&ClientRequestsLock);
		for (auto& Entry : ClientRequests)
		{
			Queued.Append(Entry.Value);
		}
		ClientRequests.Empty();
	}
	for (const TSharedRef<IHttpRequest>& Request : Queued)
	{
		RefuseRequest(Request);
	}
	if (HttpRetryManager.IsValid())
	{
		HttpRetryManager->Shutdown();
	}

	TArray<TSharedPtr<IHttpRequest>> Plain;
	{
		FScopeLock Lock(&PlainRequestsLock);
		for (const TWeakPtr<IHttpRequest>& Made : PlainRequests)
		{
			if (TSharedPtr<IHttpRequest> Request = Made.Pin())
			{
				Plain.Add(Request);
			}
		}
		PlainRequests.Empty();
	}
	for (const TSharedPtr<IHttpRequest>& Request : Plain)
	{
		Request->OnProcessRequestComplete().Unbind();
		Request->OnRequestProgress().Unbind();
		if (Request->GetStatus() == EHttpRequestStatus::Processing)
		{
			Request->CancelRequest();
		}
	}
}

void FOnlineSubsystemKovo::TrackRequest(const TSharedPtr<IHttpRequest>& Request, FName RequestName)
{
	if (ServiceTracker.IsValid())
	{
		ServiceTracker->TrackRequest(Request, RequestName);
	}
}

FString FOnlineSubsystemKovo::FilterResponseStr(const FString& ResponseStr, const TArray<FString>& FieldNames)
{
	const FString Redacted(TEXT("[REDACTED]"));
	if (FieldNames.Num() == 0)
	{
		return Redacted;
	}

	TSharedPtr<FJsonValue> JsonValue;
	TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(ResponseStr);
	if (!FJsonSerializer::Deserialize(Reader, JsonValue) || !JsonValue.IsValid() || JsonValue->Type != EJson::Object)
	{
		return Redacted;
	}
	const TSharedPtr<FJsonObject> JsonObject = JsonValue->AsObject();
	if (!JsonObject.IsValid())
	{
		return Redacted;
	}

	for (const FString& FieldName : FieldNames)
	{
		const TSharedPtr<FJsonValue> Field = JsonObject->TryGetField(FieldName);
		if (Field.IsValid() && Field->Type == EJson::String)
		{
			JsonObject->SetStringField(FieldName, Redacted);
		}
	}

	FString Output;
	TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Output);
	if (!FJsonSerializer::Serialize(JsonObject, Writer))
	{
		return Redacted;
	}
	return Output;
}

void FOnlineSubsystemKovo::UpdateServiceConfig()
{
	for (const FBaseServiceKovoPtr& Service : Services)
	{
		if (Service.IsValid())
		{
			Service->UpdateServiceConfig(false);
		}
	}
}
