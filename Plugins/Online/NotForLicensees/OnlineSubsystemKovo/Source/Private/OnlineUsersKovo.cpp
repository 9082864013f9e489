/*
 * Fetches account records by id over HTTP, turns the JSON array into user objects and caches them
 * under the id of the local account that asked. QueryUserInfo splits the ids into batches; the
 * completion of a batch reads the records and either caches them or parks them until the message
 * sanitizer has answered for their names. Requests still running and entries still parked are the
 * shared state that FireWhenDone checks, so one delegate call closes the whole query. The getters
 * read the cache without sending anything, and id mapping calls go to the persona and account
 * mapping services.
 */
#include "OnlineUsersKovo.h"

#include "OnlineAccountMappingKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlinePersonaKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Interfaces/OnlineMessageSanitizerInterface.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace
{
	constexpr int32 MaxIdsPerUserRequest = 100;

	/** One user of an answer, read without the local user and the sanitizer: the completion decides which names to sanitize. */
	struct FUserInfoReadKovo
	{
		// Still holds the names as the answer gave them, so it must not reach the cache before the
		// completion has decided about sanitizing.
		TSharedRef<FOnlineUserInfoKovo> Record;
		/** The external display names in the answer's order: auth type (lower case), name. */
		TArray<TPair<FString, FString>> ExternalNames;
		/** Whether the record has a display name or an external one. */
		bool bHasName = false;
	};

	struct FUserInfoRecordsKovo
	{
		/** Only an array is an answer. */
		bool bIsList = false;
		TArray<FUserInfoReadKovo> Users;
	};

	// Works from its arguments alone and touches no member of the service, so it does not depend
	// on who is logged in while it runs.
	void ReadUserInfoRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FUserInfoRecordsKovo& Out)
	{
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		if (!Content.IsValid() || !Content->TryGetArray(Elements))
		{
			return;
		}
		// Set before the elements are looked at: an empty array is a valid answer with no users,
		// while an object or a missing body leaves this false and fails the query.
		Out.bIsList = true;
		Out.Users.Reserve(Elements->Num());
		for (const TSharedPtr<FJsonValue>& Element : *Elements)
		{
			const TSharedPtr<FJsonObject>* Object = nullptr;
			FString Id;
			// An element that is no object or has no id is skipped by itself and the others still
			// count. The checks run left to right, so Object is set before it is dereferenced.
			if (!Element.IsValid() || !Element->TryGetObject(Object) || !(*Object)->TryGetStringField(TEXT("id"), Id) || Id.IsEmpty())
			{
				continue;
			}
			FUserInfoReadKovo User{MakeShared<FOnlineUserInfoKovo>(Id), {}, false};
			FOnlineUserInfoKovo& Record = *User.Record;
			for (const auto& Field : (*Object)->Values)
			{
				FString Text;
				const TSharedPtr<FJsonObject>* Auths = nullptr;
				// TryGetString also accepts JSON numbers and booleans, which are therefore stored
				// as text. Nulls, arrays and objects fall through to the branch below.
				if (Field.Value.IsValid() && Field.Value->TryGetString(Text))
				{
					// Names with ":" are the platform attributes written below: a field of
					// the answer must not stand in for a sanitized external name.
					if (!Field.Key.Contains(TEXT(":")))
					{
						Record.Attributes.Add(Field.Key, Text);
					}
				}
				else if (Field.Key.Equals(TEXT("externalAuths"), ESearchCase::IgnoreCase) && Field.Value.IsValid() && Field.Value->TryGetObject(Auths))
				{
					for (const auto& Auth : (*Auths)->Values)
					{
						const TSharedPtr<FJsonObject>* AuthObject = nullptr;
						if (!Auth.Value.IsValid() || !Auth.Value->TryGetObject(AuthObject))
						{
							continue;
						}
						// The lower-cased type is the prefix of both keys: an entry "AuthA" is
						// stored as "autha:id" and "autha:displayname".
						const FString AuthType = Auth.Key.ToLower();
						FString ExternalId;
						if ((*AuthObject)->TryGetStringField(TEXT("externalAuthId"), ExternalId))
						{
							Record.Attributes.Add(FString::Printf(TEXT("%s:id"), *AuthType), ExternalId);
						}
						FString ExternalName;
						if ((*AuthObject)->TryGetStringField(TEXT("externalDisplayName"), ExternalName))
						{
							// The name is kept twice: ExternalNames tells the completion what to
							// send to the sanitizer, and the attribute is what GetDisplayName
							// reads and the sanitized text later overwrites.
							User.ExternalNames.Emplace(AuthType, ExternalName);
							Record.Attributes.Add(FString::Printf(TEXT("%s:displayname"), *AuthType), ExternalName);
							User.bHasName = true;
						}
					}
				}
			}
			// An external name field counts as a name as soon as it is present, but the account's
			// own displayName has to be non-empty. The completion does not cache a record without
			// either.
			User.bHasName = User.bHasName || !Record.Attributes.FindRef(TEXT("displayName")).IsEmpty();
			Out.Users.Add(MoveTemp(User));
		}
	}

	using FUserInfoRead = TKovoRecordsRead<FUserInfoRecordsKovo, &ReadUserInfoRecords>;
}

FString FOnlineUserInfoKovo::GetRealName() const
{
	return Attributes.FindRef(TEXT("name"));
}

// An empty Platform selects the account's own name, anything else the "<type>:displayname"
// attribute that ReadUserInfoRecords writes. A missing name gives an empty string.
FString FOnlineUserInfoKovo::GetDisplayName(const FString& Platform) const
{
	if (Platform.IsEmpty())
	{
		return Attributes.FindRef(TEXT("displayName"));
	}
	return Attributes.FindRef(FString::Printf(TEXT("%s:displayname"), *Platform));
}

// Leaves OutAttrValue untouched when the attribute is missing, so the return value is what tells a
// missing attribute from an empty one.
bool FOnlineUserInfoKovo::GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const
{
	if (const FString* Value = Attributes.Find(AttrName))
	{
		OutAttrValue = *Value;
		return true;
	}
	return false;
}

FOnlineUsersKovo::FOnlineUsersKovo(FOnlineSubsystemKovo* InSubsystem)
	: FAccountServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineUsersKovo"))
	, QueryUserAccountsUrl(TEXT("/api/public/account"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryUserAccountsUrl"), QueryUserAccountsUrl);
}

// An empty string means that no account is available at this number, because the identity service
// or the player id is missing. Callers test for that before they touch the cache.
FString FOnlineUsersKovo::GetLocalUserIdStr(int32 LocalUserNum) const
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	const FUniqueNetIdPtr LocalUserId = Identity.IsValid() ? Identity->GetUniquePlayerId(LocalUserNum) : nullptr;
	return LocalUserId.IsValid() ? LocalUserId->ToString() : FString();
}

// Keeps the first error of a query and drops later ones. A non-empty QueryError makes FireWhenDone
// report failure, even when other batches succeeded.
void FOnlineUsersKovo::NoteFailure(const FString& Error)
{
	if (QueryError.IsEmpty())
	{
		QueryError = Error;
	}
}

// Returns true once at least one batch is under way; the delegate then fires from FireWhenDone.
// When nothing could be started, the delegate fires here, before the return, with false and the
// error.
bool FOnlineUsersKovo::QueryUserInfo(int32 LocalUserNum, const FUniqueNetIdRefArray& UserIds)
{
	FString Error;
	const FString LocalUserIdStr = GetLocalUserIdStr(LocalUserNum);
	if (UserIds.Num() == 0)
	{
		Error = TEXT("No users specified");
	}
	else if (LocalUserNum != 0)
	{
		Error = FString::Printf(TEXT("Invalid LocalUserNum=%d"), LocalUserNum);
	}
	else if (LocalUserIdStr.IsEmpty())
	{
		Error = TEXT("Invalid userid");
	}
	else
	{
		// One query at a time per local user: CompletedUserIds and QueryError are shared by all
		// batches, and a second query would mix its results into the first.
		for (const auto& Pending : PendingUserInfoRequests)
		{
			if (Pending.Value.LocalUserNum == LocalUserNum)
			{
				Error = FString::Printf(TEXT("Already pending for LocalUserNum=%d"), LocalUserNum);
				break;
			}
		}
	}

	if (Error.IsEmpty())
	{
		const FStringNetId LocalUserId(LocalUserIdStr);
		FString RefusalError;
		int32 Accepted = 0;
		// Walks the ids in steps of the batch size. With 250 ids, First is 0, 100 and 200, and the
		// Min ends the last batch at 250, giving requests of 100, 100 and 50 ids.
		for (int32 First = 0; First < UserIds.Num(); First += MaxIdsPerUserRequest)
		{
			FString Url = GetBaseUrl() + QueryUserAccountsUrl;
			for (int32 Index = First; Index < FMath::Min(First + MaxIdsPerUserRequest, UserIds.Num()); ++Index)
			{
				// The first id of a batch opens the query string and the others extend it, as in
				// "?accountId=a&accountId=b".
				Url += Index == First ? TEXT("?accountId=") : TEXT("&accountId=");
				Url += FGenericPlatformHttp::UrlEncode(UserIds[Index]->ToString());
			}
			TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
			FPendingUserInfoQueryKovo Pending;
			Pending.LocalUserNum = LocalUserNum;
			// Remembers who asked, so that the completion can tell when another account has taken
			// over this number in the meantime.
			Pending.LocalUserIdStr = LocalUserIdStr;
			Pending.UserIds = UserIds;
			// Registered before the request is handed over, because the completion finds its local
			// user through this entry and FireWhenDone counts it as outstanding.
			PendingUserInfoRequests.Emplace(Request, MoveTemp(Pending));
			Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineUsersKovo::QueryUserInfo_HttpRequestComplete);
			FUserInfoRead::ReadOffGameThread(*Request);
			Request->SetURL(Url);
			Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
			Request->SetVerb(TEXT("GET"));
			KOVO_LOG(Verbose, TEXT("Starting QueryUserInfo request."));
			FString BatchError;
			// A server has no player to act for and asks with its client id, while a game client
			// asks as the local user.
			const bool bHanded = KovoSubsystem->IsServer()
				? KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, BatchError)
				: KovoSubsystem->ProcessRequestAsUser(*this, LocalUserId, Request, BatchError);
			if (bHanded)
			{
				++Accepted;
				continue;
			}
			// The refused batch is cancelled: its completion must not run, and the query fails.
			Request->OnProcessRequestComplete().Unbind();
			// Matched by the address of the request object, which is also how the completion finds
			// its entry. Left in place, the entry would hold back FireWhenDone and block later
			// queries as already pending.
			PendingUserInfoRequests.RemoveAll([&Request](const TPair<TSharedRef<IHttpRequest>, FPendingUserInfoQueryKovo>& Entry) { return &Entry.Key.Get() == &Request.Get(); });
			if (RefusalError.IsEmpty())
			{
				RefusalError = BatchError;
			}
		}
		// A partly accepted query goes on: the accepted batches still fill the cache, but the
		// noted refusal makes the final delegate call report failure.
		if (Accepted > 0)
		{
			if (!RefusalError.IsEmpty())
			{
				KOVO_LOG(Warning, TEXT("QueryUserInfo request failed. %s"), *RefusalError);
				NoteFailure(RefusalError);
			}
			return true;
		}
		Error = RefusalError;
	}

	KOVO_LOG(Warning, TEXT("QueryUserInfo request failed. %s"), *Error);
	TriggerOnQueryUserInfoCompleteDelegates(LocalUserNum, false, UserIds, Error);
	return false;
}

// Keeps one record per user id: the old one is removed and the new one appended, so a refreshed
// user moves to the end of the list.
void FOnlineUsersKovo::ReplaceCachedUser(TArray<TSharedRef<FOnlineUser>>& Users, const TSharedRef<FOnlineUserInfoKovo>& Record)
{
	const int32 Index = Users.IndexOfByPredicate([&Record](const TSharedRef<FOnlineUser>& User) { return *User->GetUserId() == *Record->UserId; });
	if (Index != INDEX_NONE)
	{
		Users.RemoveAt(Index);
	}
	Users.Add(Record);
}

// Handles one batch. Whatever happens to it, control reaches FireWhenDone at the end, so a failed
// batch cannot leave the query open.
void FOnlineUsersKovo::QueryUserInfo_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineUsers.QueryUserInfo")));
	FPendingUserInfoQueryKovo Pending;
	// The entry is taken out before the answer is read, so this batch no longer counts as running
	// when FireWhenDone looks at the list.
	const int32 PendingIndex = PendingUserInfoRequests.IndexOfByPredicate(
		[&Request](const TPair<TSharedRef<IHttpRequest>, FPendingUserInfoQueryKovo>& Entry) { return Request.IsValid() && &Entry.Key.Get() == Request.Get(); });
	if (PendingIndex != INDEX_NONE)
	{
		Pending = PendingUserInfoRequests[PendingIndex].Value;
		PendingUserInfoRequests.RemoveAt(PendingIndex);
	}
	const int32 LocalUserNum = Pending.LocalUserNum;

	FString ExcludedAuthType;
	const IMessageSanitizerPtr Sanitizer = KovoSubsystem->GetMessageSanitizer(LocalUserNum, ExcludedAuthType);

	FString Error;
	TArray<FString> NamesToSanitize;
	FKovoQueryResult Result(false);
	TSharedPtr<FJsonValue> Content;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content))
	{
		Error = Result.ErrorMessage.ToString();
	}
	else
	{
		// The records name other players: the body stays out of the log.
		KOVO_LOG(Verbose, TEXT("QueryUserInfo request complete. url=%s code=%d response=<REDACTED>"), *Request->GetURL(), Response->GetResponseCode());
		const FString LocalUserIdStr = GetLocalUserIdStr(LocalUserNum);
		// Read only when the account that asked is still there: its records are cached for no
		// other account, and once it has logged out they are not quoted in the log either.
		const bool bAskerGone = !Pending.LocalUserIdStr.IsEmpty() && Pending.LocalUserIdStr != LocalUserIdStr;
		// For an asker who has gone, an empty result stands in and the body is not parsed. An
		// asker id that is empty does not count as gone and is caught by the login check below.
		FUserInfoRecordsKovo Read = bAskerGone ? FUserInfoRecordsKovo() : FUserInfoRead::Take(Response, Content);
		if (bAskerGone)
		{
			Error = AnswerDroppedError(Pending.LocalUserIdStr, LocalUserNum);
		}
		else if (LocalUserIdStr.IsEmpty() || !Read.bIsList)
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
		}
		else
		{
			TArray<TSharedRef<FOnlineUser>>& Users = UserInfoCache.FindOrAdd(LocalUserIdStr);
			for (FUserInfoReadKovo& User : Read.Users)
			{
				const TSharedRef<FOnlineUserInfoKovo>& Record = User.Record;
				// The local player's own record keeps its names as they came; sanitizing is for
				// the names of others.
				const bool bLocalUser = Record->UserId->ToString().Equals(LocalUserIdStr, ESearchCase::IgnoreCase);
				FUserInfoSanitizeEntryKovo Entry{Record, {}, LocalUserIdStr};
				if (Sanitizer.IsValid() && !bLocalUser)
				{
					for (const TPair<FString, FString>& Name : User.ExternalNames)
					{
						// Names of the excluded auth type are not sent and stay in the attributes
						// as read.
						if (!Name.Key.Equals(ExcludedAuthType, ESearchCase::IgnoreCase))
						{
							Entry.Names.Add(Name.Key, Name.Value);
						}
					}
					const FString DisplayName = Record->Attributes.FindRef(TEXT("displayName"));
					if (!DisplayName.IsEmpty())
					{
						// The empty key marks the account's own displayName.
						// HandleSanitizedMessage relies on it to pick the attribute to overwrite.
						Entry.Names.Add(FString(), DisplayName);
					}
				}
				if (Entry.Names.Num() > 0)
				{
					for (const auto& Name : Entry.Names)
					{
						// The same name is sent once, whatever its case: "Bob" and "bob" from two
						// users share one slot, and both find it again through the same
						// case-insensitive comparison.
						if (!NamesToSanitize.ContainsByPredicate([&Name](const FString& Known) { return Known.Equals(Name.Value, ESearchCase::IgnoreCase); }))
						{
							NamesToSanitize.Add(Name.Value);
						}
					}
					// Parked instead of cached: the record becomes visible to the getters when
					// HandleSanitizedMessage has dealt with it.
					PendingSanitizeEntries.Add(MoveTemp(Entry));
					continue;
				}
				// Nothing to sanitize, so the record replaces its cached predecessor at once. If
				// it came without a name, the old record is still removed and no new one is added.
				const int32 Existing = Users.IndexOfByPredicate([&Record](const TSharedRef<FOnlineUser>& Cached) { return *Cached->GetUserId() == *Record->UserId; });
				if (Existing != INDEX_NONE)
				{
					Users.RemoveAt(Existing);
				}
				if (User.bHasName)
				{
					Users.Add(Record);
					CompletedUserIds.Add(Record->UserId);
				}
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryUserInfo request failed. %s"), *Error);
		NoteFailure(Error);
	}
	if (NamesToSanitize.Num() > 0)
	{
		// Names are collected only when there is a sanitizer, so the pointer is valid here. The
		// flag covers a sanitizer that answers inside this call: its handler then leaves
		// FireWhenDone to the line below, and the delegate does not fire twice.
		bSendingToSanitizer = true;
		Sanitizer->SanitizeDisplayNames(NamesToSanitize,
			FOnMessageArrayProcessed::CreateThreadSafeSP(this, &FOnlineUsersKovo::HandleSanitizedMessage, LocalUserNum, NamesToSanitize));
		bSendingToSanitizer = false;
	}
	FireWhenDone(LocalUserNum);
}

// Matches the answer to the parked entries by position: SanitizedMessages[i] belongs to
// SanitizingNames[i], the list that was bound when the names were sent.
void FOnlineUsersKovo::HandleSanitizedMessage(bool bSuccess, const TArray<FString>& SanitizedMessages, int32 LocalUserNum, TArray<FString> SanitizingNames)
{
	if (!ensure((bSuccess == false) || (SanitizedMessages.Num() == SanitizingNames.Num())))
	{
		// A short or long answer cannot be matched name by name: treated as a failed one.
		bSuccess = false;
	}
	if (!bSuccess)
	{
		NoteFailure(TEXT("Display names could not be sanitized"));
	}

	const FString LocalUserIdStr = GetLocalUserIdStr(LocalUserNum);
	TArray<TSharedRef<FOnlineUser>>* Users = LocalUserIdStr.IsEmpty() ? nullptr : &UserInfoCache.FindOrAdd(LocalUserIdStr);
	for (int32 EntryIndex = 0; EntryIndex < PendingSanitizeEntries.Num();)
	{
		FUserInfoSanitizeEntryKovo& Entry = PendingSanitizeEntries[EntryIndex];
		// Null when the entry was asked for by an account other than the one now logged in. Its
		// names are still counted below, so that it can be dropped.
		TArray<TSharedRef<FOnlineUser>>* const EntryUsers = Users && Entry.LocalUserIdStr == LocalUserIdStr ? Users : nullptr;
		int32 Found = 0;
		for (const auto& Name : Entry.Names)
		{
			const int32 Position = SanitizingNames.IndexOfByPredicate([&Name](const FString& Sent) { return Sent.Equals(Name.Value, ESearchCase::IgnoreCase); });
			if (Position == INDEX_NONE)
			{
				continue;
			}
			++Found;
			if (!EntryUsers)
			{
				continue;
			}
			if (bSuccess)
			{
				const FString Attribute = Name.Key.IsEmpty() ? FString(TEXT("displayName")) : FString::Printf(TEXT("%s:displayname"), *Name.Key);
				Entry.User->Attributes.Add(Attribute, SanitizedMessages[Position]);
			}
			else
			{
				KOVO_LOG(Warning, TEXT("HandleSanitizedMessage failed to sanitize name '%s' for user '%s'"), *Name.Value, *Entry.User->UserId->ToString());
			}
		}
		// Some of the names were not part of this answer, so the entry belongs to another batch
		// and stays parked. The index moves on only here, because removing an entry below shifts
		// the next one into its place.
		if (Found < Entry.Names.Num())
		{
			++EntryIndex;
			continue;
		}
		// Without a local user, or with another account logged in at the number than the one that
		// asked, the entry has no cache to go to; dropped, it no longer holds back later queries.
		if (EntryUsers)
		{
			ReplaceCachedUser(*EntryUsers, Entry.User);
			CompletedUserIds.Add(Entry.User->UserId);
		}
		PendingSanitizeEntries.RemoveAt(EntryIndex);
	}
	if (!bSendingToSanitizer)
	{
		FireWhenDone(LocalUserNum);
	}
}

// Ends the query when no batch is running and no entry is parked; until then it does nothing. It
// is called after each batch and each sanitizer answer, and the last of these fires the delegate.
void FOnlineUsersKovo::FireWhenDone(int32 LocalUserNum)
{
	if (PendingSanitizeEntries.Num() > 0 || PendingUserInfoRequests.Num() > 0)
	{
		return;
	}
	// The results are moved out and the members cleared before the delegate runs, so a handler
	// that starts the next query begins with an empty list and no old error.
	const TArray<FUniqueNetIdRef> Ids = MoveTemp(CompletedUserIds);
	const FString Error = MoveTemp(QueryError);
	CompletedUserIds.Empty();
	QueryError.Empty();
	TriggerOnQueryUserInfoCompleteDelegates(LocalUserNum, Error.IsEmpty(), Ids, Error);
}

// Returns false when nobody is logged in or no answer has been cached for the account yet. The
// array is copied, but its shared references point to the same records as the cache.
bool FOnlineUsersKovo::GetAllUserInfo(int32 LocalUserNum, TArray<TSharedRef<FOnlineUser>>& OutUsers)
{
	OutUsers.Empty();
	const FString LocalUserIdStr = GetLocalUserIdStr(LocalUserNum);
	const TArray<TSharedRef<FOnlineUser>>* Users = LocalUserIdStr.IsEmpty() ? nullptr : UserInfoCache.Find(LocalUserIdStr);
	if (!Users)
	{
		return false;
	}
	OutUsers = *Users;
	return true;
}

// Searches only the cache of the account now logged in at LocalUserNum. Null means "not cached"
// and does not start a query.
TSharedPtr<FOnlineUser> FOnlineUsersKovo::GetUserInfo(int32 LocalUserNum, const FUniqueNetId& UserId)
{
	const FString LocalUserIdStr = GetLocalUserIdStr(LocalUserNum);
	if (LocalUserIdStr.IsEmpty())
	{
		return nullptr;
	}
	if (const TArray<TSharedRef<FOnlineUser>>* Users = UserInfoCache.Find(LocalUserIdStr))
	{
		for (const TSharedRef<FOnlineUser>& User : *Users)
		{
			if (*User->GetUserId() == UserId)
			{
				return User;
			}
		}
	}
	return nullptr;
}

// Without a persona service the delegate runs before this returns false; otherwise the persona
// service takes over the delegate and the result.
bool FOnlineUsersKovo::QueryUserIdMapping(const FUniqueNetId& UserId, const FString& DisplayNameOrEmail, const FOnQueryUserMappingComplete& Delegate)
{
	const FOnlinePersonaKovoPtr Persona = KovoSubsystem ? KovoSubsystem->GetKovoPersonaService() : nullptr;
	if (!Persona.IsValid())
	{
		const FString Error = TEXT("No persona service");
		KOVO_LOG(Warning, TEXT("QueryUserIdMapping request failed. %s"), *Error);
		Delegate.ExecuteIfBound(false, UserId, DisplayNameOrEmail, FStringNetId(), Error);
		return false;
	}
	return Persona->QueryUserIdMapping(UserId, DisplayNameOrEmail, Delegate);
}

bool FOnlineUsersKovo::QueryExternalIdMappings(const FUniqueNetId& UserId, const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds,
	const FOnQueryExternalIdMappingsComplete& Delegate)
{
	const FOnlineAccountMappingKovoPtr AccountMapping = KovoSubsystem ? KovoSubsystem->GetKovoAccountMappingService() : nullptr;
	if (!AccountMapping.IsValid())
	{
		const FString Error = TEXT("No account mapping service");
		KOVO_LOG(Warning, TEXT("QueryExternalIdMappings request failed. %s"), *Error);
		Delegate.ExecuteIfBound(false, UserId, QueryOptions, ExternalIds, Error);
		return false;
	}
	return AccountMapping->QueryExternalIdMappings(UserId, QueryOptions, ExternalIds, Delegate);
}

// Without a mapping service the output still gets one slot per external id, so that callers can go
// on pairing the two arrays by index. Slots added here are null ids.
void FOnlineUsersKovo::GetExternalIdMappings(const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds, TArray<FUniqueNetIdPtr>& OutIds)
{
	const FOnlineAccountMappingKovoPtr AccountMapping = KovoSubsystem ? KovoSubsystem->GetKovoAccountMappingService() : nullptr;
	if (AccountMapping.IsValid())
	{
		AccountMapping->GetExternalIdMappings(QueryOptions, ExternalIds, OutIds);
		return;
	}
	OutIds.SetNum(ExternalIds.Num());
}

FUniqueNetIdPtr FOnlineUsersKovo::GetExternalIdMapping(const FExternalIdQueryOptions& QueryOptions, const FString& ExternalId)
{
	const FOnlineAccountMappingKovoPtr AccountMapping = KovoSubsystem ? KovoSubsystem->GetKovoAccountMappingService() : nullptr;
	return AccountMapping.IsValid() ? AccountMapping->GetExternalIdMapping(QueryOptions, ExternalId) : nullptr;
}
