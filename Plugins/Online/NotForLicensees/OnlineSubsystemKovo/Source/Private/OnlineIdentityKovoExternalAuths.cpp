// External auths: the links between the user's backend account and accounts of other identity
// providers, listed, added and removed on the backend and cached in the account record.
#include "OnlineIdentityKovo.h"

#include "OnlineIdentityKovoRequestHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

using namespace IdentityKovoRequests;

// Keeps the external auths in an account record in step with the backend. Querying, adding and
// removing each need the user's authorization, file what the answer will need in
// PendingExternalAuthRequests under the request, and leave the rest to a completion handler. That
// handler takes the filed entry back, updates the account's ExternalAuths on success and fires the
// matching delegates. The two getters at the end read only that cached list and send nothing, so
// their answer is as fresh as the last completed query, add or remove.
bool FOnlineIdentityKovo::QueryExternalAuths(const FUniqueNetId& UserId, bool bLoginStep)
{
	FString Authorization;
	if (!GetUserAuth(UserId, Authorization))
	{
		const FString Error(TEXT("QueryExternalAuths request failed. No auth for user"));
		TriggerOnQueryExternalAuthsCompleteDelegates(false, UserId, Error);
		// No request goes out on this path, so no completion handler will report the login step;
		// it has to be failed here.
		if (bLoginStep)
		{
			SetAsyncLoginStep(UserId, FAsyncLoginSteps::ExternalAuths, false, Error);
		}
		return false;
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	// The entry is filed before the request starts, because the handler finds its user through it.
	// Pending points into the map, so it must be filled before anything else is added there. The
	// weak key does not keep the request alive.
	FPendingExternalAuthKovo& Pending = PendingExternalAuthRequests.Add(TWeakPtr<IHttpRequest>(Request), FPendingExternalAuthKovo());
	Pending.UserId = FUniqueNetIdString(UserId.ToString());
	Pending.bLoginStep = bLoginStep;
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::QueryExternalAuths_HttpRequestComplete);

	SetUserRequestHeaders(*Request, GetBaseUrl() + ReplaceUrlParam(QueryExternalAuthsUrl, TEXT("`id"), UserId.ToString()), Authorization);
	Request->SetVerb(TEXT("GET"));

	KOVO_LOG(Verbose, TEXT("Starting QueryExternalAuths request."));
	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::QueryExternalAuths_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.QueryExternalAuths")));

	FPendingExternalAuthKovo Pending;
	TakePending(PendingExternalAuthRequests, Request, Pending);

	bool bWasSuccessful = false;
	FString Error;
	FString LoggedError;

	FKovoQueryResult Result;
	FString Body;
	if (ProcessIdentityResponse(TEXT("QueryExternalAuths"), Request, Response, bSucceeded, Result, Body, Error))
	{
		// The backend answers with a bare array; wrapped, it reads as one object.
		const FString Wrapped = FString(TEXT("{\"externalauths\":")) + Body + TEXT("}");
		// An answer of [] becomes {"externalauths":[]}, which reads as an object holding an empty
		// array and so clears the cached list below.
		TSharedPtr<FJsonObject> JsonObject;
		if (!ReadJsonObject(Wrapped, JsonObject))
		{
			// Error goes to the delegates, while LoggedError is handed only to the log call at the
			// end.
			SetInvalidPayloadError(Body, Error, LoggedError);
		}
		else
		{
			// Reading the payload settles success. An entry skipped further down sets Error but
			// does not turn the query into a failure.
			bWasSuccessful = true;
			const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
			if (JsonObject->TryGetArrayField(TEXT("externalauths"), Elements))
			{
				// The account is looked up again by id rather than held since the request began,
				// since its record may be gone by the time the answer arrives.
				const TSharedRef<FUserOnlineAccountKovo>* Account = UserAccounts.Find(Pending.UserId.ToString());
				if (!Account)
				{
					Error = FString::Printf(TEXT("No logged in user %s"), *Pending.UserId.ToString());
				}
				else
				{
					TArray<FAuthExternalKovo>& ExternalAuths = (*Account)->ExternalAuths;
					// The answer replaces the cached list instead of being merged into it, so
					// links that the backend no longer names disappear. With two cached entries
					// and an answer of three, one of them without a type, the list ends with two
					// entries, both from the answer.
					ExternalAuths.Empty(Elements->Num());
					for (const TSharedPtr<FJsonValue>& Element : *Elements)
					{
						const TSharedPtr<FJsonObject>* ElementObject = nullptr;
						// An element that is null or not an object is passed over without setting
						// Error.
						if (!Element.IsValid() || !Element->TryGetObject(ElementObject))
						{
							continue;
						}
						FAuthExternalKovo ExternalAuth;
						ExternalAuth.FromJson(*ElementObject);
						// An entry is cached only with both an id and a type, since the type is
						// the key by which entries are later found, replaced and removed. If
						// several are rejected, Error holds the reason for the last one.
						if (ExternalAuth.ExternalAuthId.IsEmpty())
						{
							Error = TEXT("No user id");
						}
						else if (ExternalAuth.Type.IsEmpty())
						{
							Error = TEXT("No type");
						}
						else
						{
							ExternalAuths.Add(ExternalAuth);
						}
					}
				}
			}
		}
	}

	LogIdentityRequestFailed(TEXT("QueryExternalAuths"), Error, LoggedError);
	// The cache is already updated here, so listeners can read the new list. They run before the
	// login step is reported.
	TriggerOnQueryExternalAuthsCompleteDelegates(bWasSuccessful, Pending.UserId, Error);
	if (Pending.bLoginStep)
	{
		SetAsyncLoginStep(Pending.UserId, FAsyncLoginSteps::ExternalAuths, bWasSuccessful, Error);
	}
}

// Links another provider's account to the user. A missing authorization, type or token is refused
// through the delegates before any request exists; otherwise the outcome arrives through
// AddExternalAuth_HttpRequestComplete.
bool FOnlineIdentityKovo::AddExternalAuth(const FUniqueNetId& UserId, const FOnlineAccountCredentials& Credentials)
{
	FString Authorization;
	FString Error;
	if (!GetUserAuth(UserId, Authorization))
	{
		Error = TEXT("No auth for user");
	}
	else if (Credentials.Type.IsEmpty() || Credentials.Token.IsEmpty())
	{
		Error = TEXT("No valid credentials for external account");
	}
	if (!Error.IsEmpty())
	{
		TriggerOnAddExternalAuthCompleteDelegates(false, UserId, FAuthExternalKovo(), Error);
		return false;
	}

	const FAuthExternalCredentialsKovo ExternalCredentials(Credentials.Type, Credentials.Token);

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FPendingExternalAuthKovo& Pending = PendingExternalAuthRequests.Add(TWeakPtr<IHttpRequest>(Request), FPendingExternalAuthKovo());
	Pending.UserId = FUniqueNetIdString(UserId.ToString());
	Pending.Credentials = ExternalCredentials;
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::AddExternalAuth_HttpRequestComplete);

	SetUserRequestHeaders(*Request, GetBaseUrl() + ReplaceUrlParam(AddExternalAuthsUrl, TEXT("`id"), UserId.ToString()), Authorization);
	Request->SetVerb(TEXT("POST"));
	// The body carries the other provider's token: it is never logged.
	Request->SetContentAsString(ExternalCredentials.ToJson());

	KOVO_LOG(Verbose, TEXT("Starting AddExternalAuth request."));
	return Request->ProcessRequest();
}

// Reads the single link the backend returns and puts it in the cached list. If the account record
// is gone by then, the add still counts as successful, because the backend has accepted it, and
// only the caching is left out.
void FOnlineIdentityKovo::AddExternalAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.AddExternalAuth")));

	FPendingExternalAuthKovo Pending;
	TakePending(PendingExternalAuthRequests, Request, Pending);

	bool bWasSuccessful = false;
	FString Error;
	FString LoggedError;
	FAuthExternalKovo ExternalAuth;

	FKovoQueryResult Result;
	FString Body;
	if (ProcessIdentityResponse(TEXT("AddExternalAuth"), Request, Response, bSucceeded, Result, Body, Error))
	{
		if (!ExternalAuth.FromJson(Body))
		{
			SetInvalidPayloadError(Body, Error, LoggedError);
		}
		else
		{
			bWasSuccessful = true;
			if (const TSharedRef<FUserOnlineAccountKovo>* Account = UserAccounts.Find(Pending.UserId.ToString()))
			{
				// One entry per type: a type added again replaces its entry.
				TArray<FAuthExternalKovo>& ExternalAuths = (*Account)->ExternalAuths;
				// FString's == ignores case, so "Alpha" and "alpha" are one type. With "alpha" and
				// "beta" cached, adding "Beta" overwrites the second entry and the list still
				// holds two. Existing points into the array and is valid only until the array
				// changes.
				FAuthExternalKovo* Existing = ExternalAuths.FindByPredicate(
					[&ExternalAuth](const FAuthExternalKovo& Entry) { return Entry.Type == ExternalAuth.Type; });
				if (Existing)
				{
					*Existing = ExternalAuth;
				}
				else
				{
					ExternalAuths.Add(ExternalAuth);
				}
			}
		}
	}

	LogIdentityRequestFailed(TEXT("AddExternalAuth"), Error, LoggedError);
	TriggerOnAddExternalAuthCompleteDelegates(bWasSuccessful, Pending.UserId, ExternalAuth, Error);
}

// Unlinks the account of the given type. Unlike adding, this needs no token from the other
// provider: the user's own authorization and the type are enough, and the type goes into the path.
bool FOnlineIdentityKovo::RemoveExternalAuth(const FUniqueNetId& UserId, const FOnlineAccountCredentials& Credentials)
{
	FString Authorization;
	FString Error;
	if (!GetUserAuth(UserId, Authorization))
	{
		Error = TEXT("No auth for user");
	}
	else if (Credentials.Type.IsEmpty())
	{
		Error = TEXT("No valid credentials for external account");
	}
	if (!Error.IsEmpty())
	{
		TriggerOnRemoveExternalAuthCompleteDelegates(false, UserId, FAuthExternalKovo(), Error);
		return false;
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FPendingExternalAuthKovo& Pending = PendingExternalAuthRequests.Add(TWeakPtr<IHttpRequest>(Request), FPendingExternalAuthKovo());
	Pending.UserId = FUniqueNetIdString(UserId.ToString());
	// Only the type is kept for the handler; the token is left empty even if the caller passed
	// one.
	Pending.Credentials = FAuthExternalCredentialsKovo(Credentials.Type, FString());
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::RemoveExternalAuth_HttpRequestComplete);

	// The id goes in first so that a "`type" inside it cannot be taken for the placeholder;
	// encoded, neither value can reach another path segment or the query.
	const FString Path = ReplaceUrlParam(ReplaceUrlParam(RemoveExternalAuthsUrl, TEXT("`id"), UserId.ToString()), TEXT("`type"), Credentials.Type);
	Request->SetURL(GetBaseUrl() + Path);
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	Request->SetHeader(TEXT("Authorization"), Authorization);
	Request->SetVerb(TEXT("DELETE"));

	KOVO_LOG(Verbose, TEXT("Starting RemoveExternalAuth request."));
	return Request->ProcessRequest();
}

// Drops the cached entry once the backend has confirmed the removal. The body is not read, so a
// successful response is all it takes.
void FOnlineIdentityKovo::RemoveExternalAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.RemoveExternalAuth")));

	FPendingExternalAuthKovo Pending;
	TakePending(PendingExternalAuthRequests, Request, Pending);

	bool bWasSuccessful = false;
	FString Error;
	FAuthExternalKovo ExternalAuth;
	// Filled in ahead of the response, so the delegates can tell which type was meant even when
	// the request fails or no such entry is cached.
	ExternalAuth.Type = Pending.Credentials.AuthType;

	FKovoQueryResult Result;
	FString Body;
	if (ProcessIdentityResponse(TEXT("RemoveExternalAuth"), Request, Response, bSucceeded, Result, Body, Error))
	{
		bWasSuccessful = true;
		if (const TSharedRef<FUserOnlineAccountKovo>* Account = UserAccounts.Find(Pending.UserId.ToString()))
		{
			TArray<FAuthExternalKovo>& ExternalAuths = (*Account)->ExternalAuths;
			const int32 Index = ExternalAuths.IndexOfByPredicate(
				[&ExternalAuth](const FAuthExternalKovo& Entry) { return Entry.Type == ExternalAuth.Type; });
			if (Index != INDEX_NONE)
			{
				// The full entry is copied out for the delegates before it is removed; after
				// RemoveAt the index would name the next entry or none.
				ExternalAuth = ExternalAuths[Index];
				ExternalAuths.RemoveAt(Index);
			}
		}
	}

	LogIdentityRequestFailed(TEXT("RemoveExternalAuth"), Error);
	TriggerOnRemoveExternalAuthCompleteDelegates(bWasSuccessful, Pending.UserId, ExternalAuth, Error);
}

// Appends the matching entries to OutExternalAuths without emptying it first, so the caller passes
// an empty array to get only this user's. For an unknown user the array is left as it was.
void FOnlineIdentityKovo::GetExternalAuths(const FUniqueNetId& UserId, const FString& AuthType, TArray<FAuthExternalKovo>& OutExternalAuths) const
{
	const TSharedRef<FUserOnlineAccountKovo>* Account = UserAccounts.Find(UserId.ToString());
	if (!Account)
	{
		return;
	}
	for (const FAuthExternalKovo& ExternalAuth : (*Account)->ExternalAuths)
	{
		// An empty AuthType selects every entry; otherwise types are compared without regard to
		// case.
		if (AuthType.IsEmpty() || ExternalAuth.Type == AuthType)
		{
			OutExternalAuths.Add(ExternalAuth);
		}
	}
}

bool FOnlineIdentityKovo::HasExternalAuth(const FUniqueNetId& UserId, const FString& AuthType) const
{
	const TSharedRef<FUserOnlineAccountKovo>* Account = UserAccounts.Find(UserId.ToString());
	if (!Account)
	{
		return false;
	}
	const TArray<FAuthExternalKovo>& ExternalAuths = (*Account)->ExternalAuths;
	// An empty type asks whether the user has a link of any kind.
	if (AuthType.IsEmpty())
	{
		return ExternalAuths.Num() > 0;
	}
	return ExternalAuths.ContainsByPredicate([&AuthType](const FAuthExternalKovo& Entry) { return Entry.Type == AuthType; });
}
