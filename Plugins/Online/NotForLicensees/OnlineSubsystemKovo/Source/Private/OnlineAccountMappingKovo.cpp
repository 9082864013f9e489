/*
 * Links accounts with external accounts and looks up account ids by display name or external id,
 * over HTTP and with local caches. Each operation checks its input, files a pending record, binds
 * a completion and sends the request; the completion takes the record out, checks the answer,
 * updates a cache where there is one and reports through a delegate. External account operations
 * share one pending list that allows one request per user, while an external id query may be split
 * into several requests joined by a query id. The Get methods read only the caches, so they find
 * nothing until an earlier operation has filled them.
 */
#include "OnlineAccountMappingKovo.h"

#include "KovoQueryResult.h"
#include "OnlineIdentityKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace
{
	// Upper limit of ids in one look-up body; QueryExternalIdMappings cuts longer lists into
	// several requests.
	constexpr int32 MaxIdsPerMappingRequest = 100;

	/** Query ids of the external id mappings, shared by every instance of the module. */
	int32 NextExternalIdMappingQueryId = 1;

	// The op's integer value indexes the table without a range check, so a new EExternalAccountOp
	// value needs its name at the matching position.
	const TCHAR* OpName(int32 Op)
	{
		static const TCHAR* const Names[] = {TEXT("AddExternalAccount"), TEXT("RemoveExternalAccount"), TEXT("QueryExternalAccounts")};
		return Names[Op];
	}

	bool IsSameRequest(const TSharedRef<IHttpRequest>& Pending, const IHttpRequest* Request)
	{
		// Compares object identity, not URL or content, so two requests with the same URL stay
		// distinct.
		return &Pending.Get() == Request;
	}

	/**
	 * A mappings answer's records, read for both kinds of look-up (the completion knows which
	 * one it asked): by id each member is an object naming one account, by display name an
	 * array of them.
	 */
	struct FExternalIdMappingRecords
	{
		/** Only an object is an answer. */
		bool bIsObject = false;
		/** External id -> account id, in the answer's order. */
		TArray<TPair<FString, FString>> ById;
		/** Display name -> the account ids named for it, in the answer's order. */
		TArray<TPair<FString, TArray<FString>>> ByDisplayName;
	};

	// Works only on its arguments and touches no cache, so it does not depend on the thread it
	// runs on. The game-side completion stores the records afterwards.
	void ReadExternalIdMappingRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FExternalIdMappingRecords& Out)
	{
		const TSharedPtr<FJsonObject>* Answer = nullptr;
		if (!Content.IsValid() || !Content->TryGetObject(Answer))
		{
			return;
		}
		// Set before the members are read, so an empty object is a valid answer with no mappings
		// and not an error.
		Out.bIsObject = true;
		for (const auto& Member : (*Answer)->Values)
		{
			const TSharedPtr<FJsonObject>* AccountObject = nullptr;
			const TArray<TSharedPtr<FJsonValue>>* Accounts = nullptr;
			FString AccountId;
			if (!Member.Value.IsValid())
			{
				continue;
			}
			if (Member.Value->TryGetObject(AccountObject))
			{
				// An account without a usable accountId is dropped on its own; the other members
				// are still read.
				if ((*AccountObject)->TryGetStringField(TEXT("accountId"), AccountId) && !AccountId.IsEmpty())
				{
					Out.ById.Emplace(Member.Key, AccountId);
				}
			}
			else if (Member.Value->TryGetArray(Accounts))
			{
				// The name is recorded even if none of its accounts turns out usable. A name with
				// two entries, one holding accountId a1 and one holding nothing, ends up with just
				// a1. The reference stays good because the outer array does not grow inside the
				// inner loop.
				TArray<FString>& Named = Out.ByDisplayName.Emplace_GetRef(Member.Key, TArray<FString>()).Value;
				for (const TSharedPtr<FJsonValue>& Account : *Accounts)
				{
					if (Account.IsValid() && Account->TryGetObject(AccountObject) && (*AccountObject)->TryGetStringField(TEXT("accountId"), AccountId) && !AccountId.IsEmpty())
					{
						Named.Add(AccountId);
					}
				}
			}
		}
	}

	using FExternalIdMappingRead = TKovoRecordsRead<FExternalIdMappingRecords, &ReadExternalIdMappingRecords>;
}

FOnlineAccountMappingKovo::FOnlineAccountMappingKovo(FOnlineSubsystemKovo* InSubsystem)
	: FAccountServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineAccountMappingKovo"))
	, AddExternalAccountUrl(TEXT("/api/public/account/`id/externalAuths"))
	, RemoveExternalAccountUrl(TEXT("/api/public/account/`id/externalAuths/`type"))
	, QueryExternalAccountsUrl(TEXT("/api/public/account/`id/externalAuths"))
	, QueryExternalAccountsByTypeUrl(TEXT("/api/public/account/`id/externalAuths/`type"))
	, QueryDisplayNameUrl(TEXT("/api/public/account/displayName/`name"))
	, QueryExternalIdMappingsById(TEXT("/api/public/account/lookup/externalId"))
	, QueryExternalIdMappingsByDisplayName(TEXT("/api/public/account/lookup/externalDisplayName"))
	, LifetimeGuard(MakeShared<int32, ESPMode::ThreadSafe>(0))
{
	// The configured values are templates too. The request methods replace only the placeholders
	// they find, so an override that lacks the id placeholder would send the same path for each
	// user.
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("AddExternalAccountUrl"), AddExternalAccountUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RemoveExternalAccountUrl"), RemoveExternalAccountUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryExternalAccountsUrl"), QueryExternalAccountsUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryExternalAccountsByTypeUrl"), QueryExternalAccountsByTypeUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryDisplayNameUrl"), QueryDisplayNameUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryExternalIdMappingsById"), QueryExternalIdMappingsById);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryExternalIdMappingsByDisplayName"), QueryExternalIdMappingsByDisplayName);
}

FOnlineAccountMappingKovo::~FOnlineAccountMappingKovo() = default;

// ---------------------------------------------------------------------------------------------
// External accounts

FString FOnlineAccountMappingKovo::GetExternalAuthsBaseUrl() const
{
	// Used for adding and removing, which go to the identity service's address when that service
	// exists. QueryExternalAccounts uses this service's own base address.
	const TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Identity = KovoSubsystem->GetKovoIdentityService();
	return Identity.IsValid() ? Identity->GetBaseUrl() : GetBaseUrl();
}

// Common sending path of add, remove and query. On true the completion will report; on false
// nothing stays pending, and the caller has to report OutError itself.
bool FOnlineAccountMappingKovo::StartExternalAccountRequest(EExternalAccountOp Op, const FUniqueNetId& UserId, const FExternalOnlineAccount& Account,
	const FString& Url, const TCHAR* Verb, const FString& Body, FString& OutError)
{
	// The limit is per user and spans all three operations: a running query also blocks an add for
	// the same user, but not one for another user.
	for (const FPendingExternalAccountRequest& Pending : PendingExternalAccountRequests)
	{
		if (Pending.UserId == UserId)
		{
			OutError = FString::Printf(TEXT("Already pending for user=%s"), *UserId.ToDebugString());
			return false;
		}
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	// The id is copied as text because UserId is only a reference from the caller, and the account
	// is kept without its token. The local user number is taken now, so that the completion can
	// test whether the answer still has its owner.
	PendingExternalAccountRequests.Add({Request, FStringNetId(UserId.ToString()), Account.WithoutToken(), FindLocalUserNum(UserId)});
	switch (Op)
	{
	case EExternalAccountOp::Add: BindCompletion(Request, &FOnlineAccountMappingKovo::AddExternalAccount_HttpRequestComplete); break;
	case EExternalAccountOp::Remove: BindCompletion(Request, &FOnlineAccountMappingKovo::RemoveExternalAccount_HttpRequestComplete); break;
	case EExternalAccountOp::Query: BindCompletion(Request, &FOnlineAccountMappingKovo::QueryExternalAccounts_HttpRequestComplete); break;
	}
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(Verb);
	// Only adding sends a body; remove and query pass an empty string.
	if (!Body.IsEmpty())
	{
		Request->SetContentAsString(Body);
	}

	KOVO_LOG(Verbose, TEXT("Starting %s request."), OpName(static_cast<int32>(Op)));
	if (KovoSubsystem->ProcessRequest(*this, UserId, Request, OutError))
	{
		return true;
	}
	// The refused request is cancelled; its completion must not report a second time.
	Request->OnProcessRequestComplete().Unbind();
	// Leaving the record behind would make each later request of this user fail as already
	// pending.
	PendingExternalAccountRequests.RemoveAll([&Request](const FPendingExternalAccountRequest& Pending) { return IsSameRequest(Pending.Request, &Request.Get()); });
	return false;
}

// Each failure found here triggers the completion delegates and returns false, so a caller who
// listens hears of the outcome either way. Both the type and the token are required.
bool FOnlineAccountMappingKovo::AddExternalAccount(const FUniqueNetId& UserId, const FExternalOnlineAccount& Account)
{
	FString Error;
	if (!UserId.IsValid())
	{
		Error = TEXT("Invalid userid");
	}
	else if (Account.AuthType.IsEmpty() || Account.ExternalAuthToken.IsEmpty())
	{
		Error = TEXT("Invalid external account info specified");
	}
	else
	{
		const FString Url = GetExternalAuthsBaseUrl()
			+ AddExternalAccountUrl.Replace(TEXT("`id"), *OnlineServiceKovo::EncodePathSegment(UserId.ToString()), ESearchCase::IgnoreCase);
		// The body is the one place that carries the token onwards; the pending record and the
		// delegates get the account without it.
		FAddExternalAccountRequestKovo Body;
		Body.AuthType = Account.AuthType;
		Body.ExternalAuthToken = Account.ExternalAuthToken;
		if (StartExternalAccountRequest(EExternalAccountOp::Add, UserId, Account, Url, TEXT("POST"), Body.ToJson(), Error))
		{
			return true;
		}
	}
	KOVO_LOG(Warning, TEXT("AddExternalAccount request failed. %s"), *Error);
	TriggerOnAddExternalAccountCompleteDelegates(false, UserId, Account.WithoutToken(), Error);
	return false;
}

// Needs only the type, since the path names the account by user and type and no body is sent.
bool FOnlineAccountMappingKovo::RemoveExternalAccount(const FUniqueNetId& UserId, const FExternalOnlineAccount& Account)
{
	FString Error;
	if (!UserId.IsValid())
	{
		Error = TEXT("Invalid userid");
	}
	else if (Account.AuthType.IsEmpty())
	{
		Error = TEXT("Invalid external account info specified");
	}
	else
	{
		// Both values are encoded before they enter the path. User u1 and type abc end in
		// account/u1/externalAuths/abc with the default template.
		const FString Url = GetExternalAuthsBaseUrl() + RemoveExternalAccountUrl
			.Replace(TEXT("`id"), *OnlineServiceKovo::EncodePathSegment(UserId.ToString()), ESearchCase::IgnoreCase)
			.Replace(TEXT("`type"), *OnlineServiceKovo::EncodePathSegment(Account.AuthType), ESearchCase::IgnoreCase);
		if (StartExternalAccountRequest(EExternalAccountOp::Remove, UserId, Account, Url, TEXT("DELETE"), FString(), Error))
		{
			return true;
		}
	}
	KOVO_LOG(Warning, TEXT("RemoveExternalAccount request failed. %s"), *Error);
	TriggerOnRemoveExternalAccountCompleteDelegates(false, UserId, Account.WithoutToken(), Error);
	return false;
}

bool FOnlineAccountMappingKovo::QueryExternalAccounts(const FUniqueNetId& UserId, const FString& AuthType)
{
	FString Error;
	if (!UserId.IsValid())
	{
		Error = TEXT("Invalid userid");
	}
	else
	{
		// An empty type asks for all external accounts of the user through the path without a
		// type.
		FString Path = (AuthType.IsEmpty() ? QueryExternalAccountsUrl : QueryExternalAccountsByTypeUrl)
			.Replace(TEXT("`id"), *OnlineServiceKovo::EncodePathSegment(UserId.ToString()), ESearchCase::IgnoreCase);
		if (!AuthType.IsEmpty())
		{
			Path.ReplaceInline(TEXT("`type"), *OnlineServiceKovo::EncodePathSegment(AuthType), ESearchCase::IgnoreCase);
		}
		// The account passed is blank because the completion fills the cache from the answer alone
		// and never reads the record's account.
		if (StartExternalAccountRequest(EExternalAccountOp::Query, UserId, FExternalOnlineAccount(), GetBaseUrl() + Path, TEXT("GET"), FString(), Error))
		{
			return true;
		}
	}
	KOVO_LOG(Warning, TEXT("QueryExternalAccounts request failed. %s"), *Error);
	TriggerOnQueryExternalAccountsCompleteDelegates(false, UserId, Error);
	return false;
}

namespace
{
	/** Takes the pending record of Request out; false (and empty values) when there is none. */
	template <typename PendingType>
	bool TakePending(TArray<PendingType>& PendingList, const FHttpRequestPtr& Request, PendingType*& OutCopy, TOptional<PendingType>& Storage)
	{
		for (int32 Index = 0; Index < PendingList.Num(); ++Index)
		{
			// A null request matches nothing, so the caller then gets the no-record outcome.
			if (Request.IsValid() && &PendingList[Index].Request.Get() == Request.Get())
			{
				// The copy has to be made before the removal, which destroys the element. OutCopy
				// points into the caller's Storage and is good only as long as that lives.
				Storage.Emplace(PendingList[Index]);
				PendingList.RemoveAt(Index);
				OutCopy = &Storage.GetValue();
				return true;
			}
		}
		OutCopy = nullptr;
		return false;
	}
}

// First gate of the completions that take their record with TakePending. On true the connection
// check has passed and Response can be read. The callers see success in an empty error text, so
// any new way to fail here must also set one.
bool FOnlineAccountMappingKovo::CheckPendingAnswer(bool bPending, const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
	bool bSucceeded, FString& OutError, TSharedPtr<FJsonValue>* OutContent)
{
	FKovoQueryResult Result(false);
	if (!bPending)
	{
		OutError = TEXT("No pending Http request found.");
		return false;
	}
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent))
	{
		OutError = Result.ErrorMessage.ToString();
		return false;
	}
	KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *Request->GetURL(), Response->GetResponseCode(),
		*Response->GetContentAsString());
	return true;
}

void FOnlineAccountMappingKovo::AddExternalAccount_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineAccountMapping.AddExternalAccount")));
	TOptional<FPendingExternalAccountRequest> Storage;
	FPendingExternalAccountRequest* Pending = nullptr;
	// Taken out before the delegates run, so a listener can start the next request for the same
	// user from inside its callback.
	TakePending(PendingExternalAccountRequests, Request, Pending, Storage);
	// With no record the delegates still fire, as a failure with an empty user id and a blank
	// account.
	const FStringNetId UserId = Pending ? Pending->UserId : FStringNetId();
	const FExternalOnlineAccount Account = Pending ? Pending->Account : FExternalOnlineAccount();

	FString Error;
	// The order matters: Pending is dereferenced in the second condition, and only the first one
	// guarantees that it is not null.
	if (CheckPendingAnswer(Pending && !UserId.ToString().IsEmpty(), TEXT("AddExternalAccountMapping"), Request, Response, bSucceeded, Error) &&
		!IsAnswerOwnerGone(Pending->LocalUserNum, UserId.ToString(), Error))
	{
		// Creates the list if the user has none, so GetExternalAccounts can find the new account
		// even when no query was made before.
		TArray<FExternalOnlineAccount>& Cached = CachedExternalAccounts.FindOrAdd(UserId.ToString());
		if (!Cached.Contains(Account))
		{
			// Skipped when an equal account is cached, so adding the same one again does not
			// double the entry.
			Cached.Add(Account);
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("AddExternalAccount request failed. %s"), *Error);
	}
	TriggerOnAddExternalAccountCompleteDelegates(Error.IsEmpty(), UserId, Account, Error);
}

void FOnlineAccountMappingKovo::RemoveExternalAccount_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	TOptional<FPendingExternalAccountRequest> Storage;
	FPendingExternalAccountRequest* Pending = nullptr;
	TakePending(PendingExternalAccountRequests, Request, Pending, Storage);
	const FStringNetId UserId = Pending ? Pending->UserId : FStringNetId();
	const FExternalOnlineAccount Account = Pending ? Pending->Account : FExternalOnlineAccount();

	FString Error;
	if (CheckPendingAnswer(Pending && !UserId.ToString().IsEmpty(), TEXT("RemoveExternalAccount"), Request, Response, bSucceeded, Error) &&
		!IsAnswerOwnerGone(Pending->LocalUserNum, UserId.ToString(), Error))
	{
		// Only looks, and never creates a list: an empty one would make GetExternalAccounts report
		// the user as known.
		if (TArray<FExternalOnlineAccount>* Cached = CachedExternalAccounts.Find(UserId.ToString()))
		{
			// Matches by type alone, ignoring case, as the request did; the account's id plays no
			// part.
			Cached->RemoveAll([&Account](const FExternalOnlineAccount& Entry) { return Entry.AuthType.Equals(Account.AuthType, ESearchCase::IgnoreCase); });
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("RemoveExternalAccount request failed. %s"), *Error);
	}
	TriggerOnRemoveExternalAccountCompleteDelegates(Error.IsEmpty(), UserId, Account, Error);
}

void FOnlineAccountMappingKovo::QueryExternalAccounts_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineAccountMapping.QueryExternalAccounts")));
	TOptional<FPendingExternalAccountRequest> Storage;
	FPendingExternalAccountRequest* Pending = nullptr;
	TakePending(PendingExternalAccountRequests, Request, Pending, Storage);
	const FStringNetId UserId = Pending ? Pending->UserId : FStringNetId();

	FString Error;
	TSharedPtr<FJsonValue> Content;
	if (CheckPendingAnswer(Pending && !UserId.ToString().IsEmpty(), TEXT("QueryExternalAccounts"), Request, Response, bSucceeded, Error, &Content) &&
		!IsAnswerOwnerGone(Pending->LocalUserNum, UserId.ToString(), Error))
	{
		const TArray<TSharedPtr<FJsonValue>>* Infos = nullptr;
		// Only an array is accepted as an answer. Faulty entries inside it are skipped one by one
		// and do not fail the query.
		if (!Content.IsValid() || !Content->TryGetArray(Infos))
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
		}
		else
		{
			for (const TSharedPtr<FJsonValue>& Info : *Infos)
			{
				const TSharedPtr<FJsonObject>* InfoObject = nullptr;
				if (!Info.IsValid() || !Info->TryGetObject(InfoObject))
				{
					continue;
				}
				FString AccountId;
				(*InfoObject)->TryGetStringField(TEXT("dravikId"), AccountId);
				if (AccountId.IsEmpty())
				{
					continue;
				}
				// Stored under the id named in the entry, not under the id of the user who asked,
				// so one answer can fill the lists of several accounts.
				TArray<FExternalOnlineAccount>& Cached = CachedExternalAccounts.FindOrAdd(AccountId);
				// Emptied before externalAccounts is read, so an entry without that field leaves a
				// known but empty list.
				Cached.Empty();
				const TArray<TSharedPtr<FJsonValue>>* Externals = nullptr;
				if (!(*InfoObject)->TryGetArrayField(TEXT("externalAccounts"), Externals))
				{
					continue;
				}
				for (const TSharedPtr<FJsonValue>& External : *Externals)
				{
					const TSharedPtr<FJsonObject>* ExternalObject = nullptr;
					if (!External.IsValid() || !External->TryGetObject(ExternalObject))
					{
						continue;
					}
					FString ExternalId;
					FString Type;
					(*ExternalObject)->TryGetStringField(TEXT("externalId"), ExternalId);
					(*ExternalObject)->TryGetStringField(TEXT("type"), Type);
					// Both values are needed; a half-filled pair is left out.
					if (!ExternalId.IsEmpty() && !Type.IsEmpty())
					{
						Cached.Add(FExternalOnlineAccount(Type, ExternalId));
					}
				}
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryExternalAccountMappings request failed. %s"), *Error);
	}
	// The delegate carries no accounts; a listener fetches them with GetExternalAccounts.
	TriggerOnQueryExternalAccountsCompleteDelegates(Error.IsEmpty(), UserId, Error);
}

// Answers from the cache only. True with an empty list means the user is known to have no
// accounts, while false means nothing is known and OutAccounts is left untouched.
bool FOnlineAccountMappingKovo::GetExternalAccounts(const FUniqueNetId& UserId, TArray<FExternalOnlineAccount>& OutAccounts) const
{
	if (!UserId.IsValid())
	{
		KOVO_LOG(Warning, TEXT("Invalid userid"));
		return false;
	}
	if (const TArray<FExternalOnlineAccount>* Cached = CachedExternalAccounts.Find(UserId.ToString()))
	{
		OutAccounts = *Cached;
		return true;
	}
	KOVO_LOG(VeryVerbose, TEXT("No account info found for user=%s"), *UserId.ToDebugString());
	return false;
}

// ---------------------------------------------------------------------------------------------
// User id from display name

bool FOnlineAccountMappingKovo::QueryUserIdFromDisplayName(const FUniqueNetId& UserId, const FString& DisplayName)
{
	FString Error;
	if (!UserId.IsValid())
	{
		Error = TEXT("Invalid requesting userid");
	}
	else if (DisplayName.IsEmpty())
	{
		Error = TEXT("Empty identification string request");
	}
	else
	{
		// One look-up per requesting user, whatever the name. The list is separate from the
		// external account requests, so the two kinds do not block each other.
		for (const FPendingDisplayNameQuery& Pending : PendingDisplayNameQueries)
		{
			if (Pending.UserId == UserId)
			{
				Error = FString::Printf(TEXT("Already pending for requesting user=%s"), *UserId.ToDebugString());
				break;
			}
		}
	}
	// All checks above only set the error text, so bad input, a pending look-up and a refused
	// request share the one failure exit at the end.
	if (Error.IsEmpty())
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		// The name is kept because the answer need not repeat it and the delegate hands it back to
		// the listener.
		PendingDisplayNameQueries.Add({Request, FStringNetId(UserId.ToString()), DisplayName});
		BindCompletion(Request, &FOnlineAccountMappingKovo::QueryUserIdFromDisplayName_HttpRequestComplete);
		Request->SetURL(GetBaseUrl() + QueryDisplayNameUrl.Replace(TEXT("`name"), *OnlineServiceKovo::EncodePathSegment(DisplayName), ESearchCase::IgnoreCase));
		Request->SetHeader(TEXT("Content-Type"), TEXT("text/plain"));
		Request->SetVerb(TEXT("GET"));
		KOVO_LOG(Verbose, TEXT("Starting QueryUserIdFromDisplayName request."));
		if (KovoSubsystem->ProcessRequest(*this, UserId, Request, Error))
		{
			return true;
		}
		Request->OnProcessRequestComplete().Unbind();
		// Frees the user for another look-up after the refusal.
		PendingDisplayNameQueries.RemoveAll([&Request](const FPendingDisplayNameQuery& Pending) { return IsSameRequest(Pending.Request, &Request.Get()); });
	}
	KOVO_LOG(Warning, TEXT("QueryUserIdFromDisplayName request failed. %s"), *Error);
	TriggerOnQueryUserIdFromDisplayNameCompleteDelegates(false, UserId, DisplayName, FStringNetId(), Error);
	return false;
}

// Nothing is cached here: the found id goes to the delegate alone, and it stays empty on each kind
// of failure.
void FOnlineAccountMappingKovo::QueryUserIdFromDisplayName_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineAccountMapping.QueryUserIdFromDisplayName")));
	TOptional<FPendingDisplayNameQuery> Storage;
	FPendingDisplayNameQuery* Pending = nullptr;
	TakePending(PendingDisplayNameQueries, Request, Pending, Storage);
	const FStringNetId UserId = Pending ? Pending->UserId : FStringNetId();
	const FString DisplayName = Pending ? Pending->DisplayName : FString();

	FString Error;
	FStringNetId FoundId;
	TSharedPtr<FJsonValue> Content;
	if (CheckPendingAnswer(Pending && !UserId.ToString().IsEmpty(), TEXT("QueryUserIdFromDisplayName"), Request, Response, bSucceeded, Error, &Content))
	{
		const TSharedPtr<FJsonObject> Object = GetContentObject(Content);
		FString FoundText;
		// Tested first so that an empty body gets its own message and is not reported as an
		// invalid one.
		if (Response->GetContent().Num() == 0)
		{
			Error = TEXT("Empty response payload");
		}
		else if (!Object.IsValid() || !Object->HasField(TEXT("id")))
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
		}
		else if (!Object->TryGetStringField(TEXT("id"), FoundText) || FoundText.IsEmpty())
		{
			// The field exists but holds no usable text. An answer whose id is an empty string
			// ends here, while an object without an id field is reported as invalid above.
			Error = FString::Printf(TEXT("Empty user id in payload=%s"), *Response->GetContentAsString());
		}
		else
		{
			FoundId = FStringNetId(FoundText);
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryUserIdFromDisplayName request failed. %s"), *Error);
	}
	TriggerOnQueryUserIdFromDisplayNameCompleteDelegates(Error.IsEmpty(), UserId, DisplayName, FoundId, Error);
}

// ---------------------------------------------------------------------------------------------
// External id mappings

bool FOnlineAccountMappingKovo::QueryExternalIdMappings(const FUniqueNetId& UserId, const FExternalIdQueryOptions& QueryOptions,
	const TArray<FString>& ExternalIds, const FOnQueryExternalIdMappingsComplete& Delegate)
{
	FString Error;
	if (!UserId.IsValid())
	{
		Error = TEXT("Invalid requesting userid");
	}
	else if (ExternalIds.Num() == 0)
	{
		Error = TEXT("No external ids to query for");
	}
	else
	{
		// The reference is good only until the array changes, so it is used just to fill the
		// record. From here on the query is found by its id.
		FPendingExternalIdMappings& Query = PendingExternalIdMappingQueries.AddDefaulted_GetRef();
		Query.QueryId = NextExternalIdMappingQueryId++;
		Query.UserId = FStringNetId(UserId.ToString());
		Query.QueryOptions = QueryOptions;
		Query.ExternalIds = ExternalIds;
		Query.CompletionDelegate = Delegate;
		const int32 QueryId = Query.QueryId;

		// Gathered apart from the record, so that a refusal partway can take back exactly the
		// batches already queued.
		TArray<TSharedRef<IHttpRequest>> Accepted;
		bool bRefused = false;
		// 250 ids give batches starting at 0, 100 and 200, with 100, 100 and 50 ids. The loop ends
		// at the first refusal, as the whole query then fails.
		for (int32 First = 0; First < ExternalIds.Num() && !bRefused; First += MaxIdsPerMappingRequest)
		{
			TArray<FString> Batch;
			for (int32 Index = First; Index < FMath::Min(First + MaxIdsPerMappingRequest, ExternalIds.Num()); ++Index)
			{
				Batch.Add(ExternalIds[Index]);
			}
			TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
			// The query id travels with each batch, which lets the completion find the shared
			// record without a pointer into the array.
			BindCompletion(Request, &FOnlineAccountMappingKovo::QueryExternalIdMappings_HttpRequestComplete, QueryId);
			// Set up before the request is sent; the completion collects the parsed records with
			// Take.
			FExternalIdMappingRead::ReadOffGameThread(*Request);
			FString Body;
			if (QueryOptions.bLookupByDisplayName)
			{
				FExternalDisplayNameLookupRequestKovo Lookup;
				Lookup.AuthType = QueryOptions.AuthType;
				// Leaves Batch empty, which does no harm because each round builds a new one.
				Lookup.DisplayNames = MoveTemp(Batch);
				Body = Lookup.ToJson();
			}
			else
			{
				FExternalIdLookupRequestKovo Lookup;
				Lookup.AuthType = QueryOptions.AuthType;
				Lookup.Ids = MoveTemp(Batch);
				Body = Lookup.ToJson();
			}
			Request->SetURL(GetBaseUrl() + (QueryOptions.bLookupByDisplayName ? QueryExternalIdMappingsByDisplayName : QueryExternalIdMappingsById));
			Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
			Request->SetVerb(TEXT("POST"));
			Request->SetContentAsString(Body);
			KOVO_LOG(Verbose, TEXT("Starting QueryExternalIdMappings request."));
			FString RefusalError;
			if (KovoSubsystem->ProcessRequest(*this, UserId, Request, RefusalError))
			{
				Accepted.Add(Request);
			}
			else
			{
				// This request is not in Accepted, so the clean-up further down would not reach
				// it.
				Request->OnProcessRequestComplete().Unbind();
				bRefused = true;
			}
		}

		if (!bRefused)
		{
			// Looked up again: the array may have grown while the batches were handed over.
			for (FPendingExternalIdMappings& Pending : PendingExternalIdMappingQueries)
			{
				if (Pending.QueryId == QueryId)
				{
					// From now on the list holds the batches still to be answered; the completion
					// removes them one at a time.
					Pending.HttpRequests = Accepted;
				}
			}
			return true;
		}
		// The query is refused whole: the batches already queued go too, and report nothing.
		for (const TSharedRef<IHttpRequest>& Request : Accepted)
		{
			// Unbound before the cancel, because cancelling completes a request and would
			// otherwise run the bound completion.
			Request->OnProcessRequestComplete().Unbind();
			Request->CancelRequest();
		}
		PendingExternalIdMappingQueries.RemoveAll([QueryId](const FPendingExternalIdMappings& Pending) { return Pending.QueryId == QueryId; });
		Error = TEXT("Failed to process http request");
	}
	KOVO_LOG(Warning, TEXT("QueryExternalIdMappings request failed. %s"), *Error);
	Delegate.ExecuteIfBound(false, UserId, QueryOptions, ExternalIds, Error);
	return false;
}

// Runs once per batch. It stores what the batch brought, notes a failure, and calls the delegate
// only when no batch is left.
void FOnlineAccountMappingKovo::QueryExternalIdMappings_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, int32 QueryId)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineAccountMapping.QueryExternalIdMappings")));
	const int32 QueryIndex = PendingExternalIdMappingQueries.IndexOfByPredicate([QueryId](const FPendingExternalIdMappings& Pending) { return Pending.QueryId == QueryId; });
	FKovoQueryResult Result(false);
	TSharedPtr<FJsonValue> Content;
	const bool bQueryOk = ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content);
	// The query is no longer on record, so there is nobody to report to and the answer is dropped.
	if (QueryIndex == INDEX_NONE)
	{
		return;
	}
	FPendingExternalIdMappings* Query = &PendingExternalIdMappingQueries[QueryIndex];
	// Doubles as a membership test: a request that is not among the open batches changes nothing,
	// and the count of open batches stays right.
	const int32 Removed = Query->HttpRequests.RemoveAll([&Request](const TSharedRef<IHttpRequest>& Pending) { return IsSameRequest(Pending, Request.Get()); });
	if (Removed == 0)
	{
		return;
	}

	FString Error;
	if (!bQueryOk)
	{
		Error = Result.ErrorMessage.ToString();
	}
	else
	{
		KOVO_LOG(Verbose, TEXT("QueryExternalIdMappings request complete. url=%s code=%d response=%s"), *Request->GetURL(),
			Response->GetResponseCode(), *Response->GetContentAsString());
		const FExternalIdMappingRecords Read = FExternalIdMappingRead::Take(Response, Content);
		if (Response->GetContent().Num() == 0)
		{
			Error = TEXT("Empty response payload");
		}
		else if (!Read.bIsObject)
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
		}
		else if (Query->QueryOptions.bLookupByDisplayName)
		{
			// Several accounts can share a display name, so each name may hold more than one id.
			// New ids are added beside the old ones, never in their place.
			TMultiMap<FString, FUniqueNetIdPtr>& Names = ExternalIdMappingsByDisplayName.FindOrAdd(Query->QueryOptions.AuthType);
			for (const TPair<FString, TArray<FString>>& Named : Read.ByDisplayName)
			{
				for (const FString& AccountId : Named.Value)
				{
					TArray<FUniqueNetIdPtr> Known;
					Names.MultiFind(Named.Key, Known);
					// Without this test, repeating a query would add the same account to the name
					// again each time.
					const bool bKnown = Known.IndexOfByPredicate([&AccountId](const FUniqueNetIdPtr& Id) { return Id.IsValid() && Id->ToString().Equals(AccountId, ESearchCase::IgnoreCase); }) != INDEX_NONE;
					if (!bKnown)
					{
						Names.Add(Named.Key, MakeShared<FStringNetId>(AccountId));
					}
				}
			}
		}
		else
		{
			TMap<FString, FUniqueNetIdPtr>& Ids = ExternalIdMappingsById.FindOrAdd(Query->QueryOptions.AuthType);
			// An external id belongs to one account, so a newer answer replaces the older mapping.
			// Ids that the answer does not mention keep what they had.
			for (const TPair<FString, FString>& Mapped : Read.ById)
			{
				Ids.Remove(Mapped.Key);
				Ids.Add(Mapped.Key, MakeShared<FStringNetId>(Mapped.Value));
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryExternalIdMappings request failed. %s"), *Error);
		// Only the first failure is kept for the delegate. If the second of three batches fails,
		// the query reports that error, yet the mappings of the other two are in the cache and can
		// be read.
		if (Query->FirstError.IsEmpty())
		{
			Query->FirstError = Error;
		}
	}
	if (Query->HttpRequests.Num() == 0)
	{
		// The record goes before the delegate runs, so that a listener may query again at once.
		const FPendingExternalIdMappings Done = *Query;
		// Query points into this array and is dead after the removal, which is why the delegate
		// call works from the copy.
		PendingExternalIdMappingQueries.RemoveAt(QueryIndex);
		Done.CompletionDelegate.ExecuteIfBound(Done.FirstError.IsEmpty(), Done.UserId, Done.QueryOptions, Done.ExternalIds, Done.FirstError);
	}
}

// Results line up with ExternalIds by position, with null for an unknown id, provided OutIds comes
// in empty. For ids a, b and c of which only b is known, the result is null, the id for b, null.
void FOnlineAccountMappingKovo::GetExternalIdMappings(const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds, TArray<FUniqueNetIdPtr>& OutIds)
{
	const bool bKnownType = QueryOptions.bLookupByDisplayName ? ExternalIdMappingsByDisplayName.Contains(QueryOptions.AuthType)
															  : ExternalIdMappingsById.Contains(QueryOptions.AuthType);
	if (!bKnownType)
	{
		// No query has stored anything for this type yet, so the array is sized to match and its
		// new entries are null.
		OutIds.SetNum(ExternalIds.Num());
		return;
	}
	for (const FString& ExternalId : ExternalIds)
	{
		OutIds.Add(GetExternalIdMapping(QueryOptions, ExternalId));
	}
}

// Reads the caches only. Null covers both a type never stored and an id or name without a mapping.
FUniqueNetIdPtr FOnlineAccountMappingKovo::GetExternalIdMapping(const FExternalIdQueryOptions& QueryOptions, const FString& ExternalId)
{
	if (QueryOptions.bLookupByDisplayName)
	{
		const TMultiMap<FString, FUniqueNetIdPtr>* Names = ExternalIdMappingsByDisplayName.Find(QueryOptions.AuthType);
		if (!Names)
		{
			return nullptr;
		}
		TArray<FUniqueNetIdPtr> Found;
		// The last argument keeps the map's own order. As the completion only adds entries, the
		// last one found is the newest: a name stored with a1 and then a2 yields a2.
		Names->MultiFind(ExternalId, Found, true);
		return Found.Num() > 0 ? Found.Last() : nullptr;
	}
	const TMap<FString, FUniqueNetIdPtr>* Ids = ExternalIdMappingsById.Find(QueryOptions.AuthType);
	// Guards the step from type to id, so a type without a map gives null just as an unknown id
	// does.
	const FUniqueNetIdPtr* Found = Ids ? Ids->Find(ExternalId) : nullptr;
	return Found ? *Found : nullptr;
}
