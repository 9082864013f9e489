// The request road of the subsystem: making requests, queuing them per client id and per user,
// authorising and starting them from the tick, tracking and filtering their results.
#include "OnlineSubsystemKovo.h"

#include "BaseServiceKovo.h"
#include "OnlineHttpRequestKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovoLog.h"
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

bool FOnlineSubsystemKovo::ProcessRequest(const FBaseServiceKovo& Service, const FUniqueNetId& UserId, const TSharedRef<IHttpRequest>& Request, FString& OutError)
{
	if (IsServer())
	{
		return ProcessRequestAsClient(Service, GetClientId(), Request, OutError);
	}
	return ProcessRequestAsUser(Service, UserId, Request, OutError);
}

bool FOnlineSubsystemKovo::ProcessRequestAsClient(const FBaseServiceKovo& Service, const FString& ClientId, const TSharedRef<IHttpRequest>& Request, FString& /*OutError*/)
{
	KOVO_LOG(VeryVerbose, TEXT("Queuing Kovo request for client=%s url=%s"), *ClientId, *Request->GetURL());
	Request->SetHeader(TEXT("User-Agent"), Service.GetUserAgent());
	Service.SetCommonRequestHeaders(Request);

	FScopeLock Lock(&ClientRequestsLock);
	bNewClientRequests = true;
	ClientRequests.FindOrAdd(ClientId).Add(Request);
	return true;
}

bool FOnlineSubsystemKovo::ProcessRequestAsUser(const FBaseServiceKovo& Service, const FUniqueNetId& UserId, const TSharedRef<IHttpRequest>& Request, FString& OutError)
{
	check(KovoIdentity.IsValid());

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
	if (!Account.IsValid())
	{
		OutError = FString::Printf(TEXT("Invalid user auth for id=%s. Need to login first"), *UserId.ToString());
		Request->CancelRequest();
		return false;
	}

	// An expired token is refreshed first; the queue then waits for the new one.
	if (Account->UserToken.State == EAuthTokenState::Valid && Account->UserToken.ExpiresIn <= 0.0)
	{
		KovoIdentity->RefreshAuth(Account->UserToken);
	}

	KOVO_LOG(VeryVerbose, TEXT("Queuing Kovo request for user=%s url=%s"), *UserId.ToString(), *Request->GetURL());
	Request->SetHeader(TEXT("User-Agent"), Service.GetUserAgent());
	Service.SetCommonRequestHeaders(Request);

	{
		FScopeLock Lock(&UserRequestsLock);
		UserRequests.FindOrAdd(Account->UserId->ToString()).Add(Request);
	}
	return OutError.IsEmpty();
}

bool FOnlineSubsystemKovo::ProcessUserPurchaseRequest(const FBaseServiceKovo& Service, const FUniqueNetId& UserId, const TSharedRef<IHttpRequest>& Request, FString& OutError)
{
	FString PurchaseAuth;
	if (!Service.GetUserPurchaseAuth(UserId, PurchaseAuth))
	{
		OutError = FString::Printf(TEXT("Invalid user purchase auth for id=%s. Need to login first"), *UserId.ToString());
		Request->CancelRequest();
		return false;
	}

	KOVO_LOG(VeryVerbose, TEXT("Queuing Kovo purchase request for user=%s url=%s"), *UserId.ToString(), *Request->GetURL());
	Request->SetHeader(TEXT("User-Agent"), Service.GetUserAgent());
	Request->SetHeader(TEXT("Authorization"), PurchaseAuth);
	Service.SetCommonRequestHeaders(Request);
	return Request->ProcessRequest();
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
				KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for client=%s url=%s"), *ClientId, *Request->GetURL());
				Request->CancelRequest();
			}
			break;

		case EAuthTokenState::Valid:
		case EAuthTokenState::Verify_InProgress:
		{
			// One request per client id and tick, oldest first.
			TSharedRef<IHttpRequest> Request = Requests[0];
			Requests.RemoveAt(0);
			KOVO_LOG(VeryVerbose, TEXT("Running Kovo request for client=%s url=%s"), *ClientId, *Request->GetURL());
			FString Authorization;
			if (KovoGameService.IsValid())
			{
				KovoGameService->GetClientAuth(ClientId, Authorization);
			}
			Request->SetHeader(TEXT("Authorization"), Authorization);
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

void FOnlineSubsystemKovo::TickUserRequests(float /*DeltaTime*/)
{
	if (!KovoIdentity.IsValid())
	{
		return;
	}

	FScopeLock Lock(&UserRequestsLock);
	for (auto& Entry : UserRequests)
	{
		const FString& Key = Entry.Key;
		TArray<TSharedRef<IHttpRequest>>& Requests = Entry.Value;
		if (Requests.Num() == 0)
		{
			// Nothing to start or cancel; skipping keeps an idle frame free of allocations.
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
				KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for user=%s url=%s"), *Key, *Request->GetURL());
				Request->CancelRequest();
			}
			continue;
		}

		const EAuthTokenState::Type State = Account->UserToken.State;
		if ((State == EAuthTokenState::Valid || State == EAuthTokenState::Verify_InProgress) && Requests.Num() > 0)
		{
			// One request per user and tick, oldest first.
			TSharedRef<IHttpRequest> Request = Requests[0];
			Requests.RemoveAt(0);
			KOVO_LOG(VeryVerbose, TEXT("Running Kovo request for user=%s url=%s"), *Key, *Request->GetURL());
			FString Authorization;
			if (KovoGameService.IsValid())
			{
				KovoGameService->GetUserAuth(UserId, Authorization);
			}
			Request->SetHeader(TEXT("Authorization"), Authorization);
			StartQueuedRequest(Request);
		}
	}
}

void FOnlineSubsystemKovo::CleanupPendingRequests()
{
	{
		FScopeLock Lock(&UserRequestsLock);
		for (auto& Entry : UserRequests)
		{
			for (const TSharedRef<IHttpRequest>& Request : Entry.Value)
			{
				KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for user=%s url=%s"), *Entry.Key, *Request->GetURL());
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
				KOVO_LOG(VeryVerbose, TEXT("Canceling Kovo request for client=%s url=%s"), *Entry.Key, *Request->GetURL());
				Request->CancelRequest();
			}
		}
		ClientRequests.Empty();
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
