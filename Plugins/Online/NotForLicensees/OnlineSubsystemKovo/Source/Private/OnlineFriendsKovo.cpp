/*
 * Keeps a cached friends list for each account and runs the backend calls that read and change it.
 * An operation validates the local user, stores an entry in PendingFriendsRequests, binds a
 * completion and starts the request. The completion takes the entry out again, has
 * ProcessFriendsResponse check the answer, and only then changes the cache and tells the game.
 * Callers name a local user number but the caches are keyed by account id text, so the number is
 * resolved through the identity service at each use, and an answer meant for another account is
 * dropped.
 */
#include "OnlineFriendsKovo.h"

#include "GenericPlatform/GenericPlatformHttp.h"
#include "OnlineFriendsKovoPrivate.h"
#include "OnlineIdentityKovo.h"
#include "OnlinePresenceKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "XmppPresence.h"

const FString FOnlineFriendsKovo::BlockedPlayersListName(TEXT("BlockedPlayers"));

// ---- Records -------------------------------------------------------------------------------

namespace
{
// OutValue is left untouched when the attribute is missing; only the return value tells the two
// cases apart.
bool FindAttribute(const TMap<FString, FString>& Attributes, const FString& Name, FString& OutValue)
{
	if (const FString* Found = Attributes.Find(Name))
	{
		OutValue = *Found;
		return true;
	}
	return false;
}

// A missing attribute reads as an empty string. Callers that must tell missing from empty use
// GetUserAttribute.
FString AttributeOr(const TMap<FString, FString>& Attributes, const TCHAR* Name)
{
	const FString* Found = Attributes.Find(Name);
	return Found ? *Found : FString();
}

// One path for saving and loading: saving writes Text out, loading overwrites it. On loading, the
// id object is replaced and not modified, so others that share the old id keep it unchanged.
void SerializeIdText(FJsonSerializerBase& Serializer, TSharedRef<FStringNetId>& UserId)
{
	FString Text = UserId->ToString();
	Serializer.Serialize(TEXT("accountId"), Text);
	if (Serializer.IsLoading())
	{
		UserId = MakeShared<FStringNetId>(Text);
	}
}
} // namespace

// A null InSubsystem is allowed and gives a record without presence; ReadFriendsListRecords relies
// on this and the completion fills the service in later. The service is held weakly, so a record
// the game keeps does not keep it alive.
FOnlineFriendKovo::FOnlineFriendKovo(FOnlineSubsystemKovo* InSubsystem, const FString& InAccountId, const FString& InStatus, const FString& InDirection)
	: PresenceService(InSubsystem ? InSubsystem->GetKovoPresenceService() : nullptr)
	, UserId(MakeShared<FStringNetId>(InAccountId))
	, Status(InStatus)
	, Direction(InDirection)
{
}

// LastPresence is deliberately not among the copied members: it only keeps alive what GetPresence
// last returned from this object, so a reference handed out earlier survives the assignment.
FOnlineFriendKovo& FOnlineFriendKovo::operator=(const FOnlineFriendKovo& Other)
{
	PresenceService = Other.PresenceService;
	UserId = Other.UserId;
	Status = Other.Status;
	Direction = Other.Direction;
	Attributes = Other.Attributes;
	return *this;
}

FString FOnlineFriendKovo::GetRealName() const { return AttributeOr(Attributes, TEXT("realName")); }
FString FOnlineFriendKovo::GetDisplayName(const FString& /*Platform*/) const { return AttributeOr(Attributes, TEXT("displayName")); }
bool FOnlineFriendKovo::GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const { return FindAttribute(Attributes, AttrName, OutAttrValue); }
void FOnlineFriendKovo::SerializeAccountId(FJsonSerializerBase& Serializer) { SerializeIdText(Serializer, UserId); }

// Worked out from the two strings at each call, so completions only have to change Status or
// Direction.
EInviteStatus::Type FOnlineFriendKovo::GetInviteStatus() const
{
	return FOnlineFriendsKovo::ParseInviteStatus(Status, Direction);
}

// Returns a reference, so the object behind it has to outlive the call. Without a presence service
// or a cached entry, it is the one static empty presence shared by all records.
const FOnlineUserPresence& FOnlineFriendKovo::GetPresence() const
{
	static const FOnlineUserPresence EmptyPresence;
	if (const FOnlinePresenceKovoPtr Presence = PresenceService.Pin())
	{
		TSharedPtr<FOnlineUserPresence> Cached;
		if (Presence->GetCachedPresence(*UserId, Cached) == EOnlineCachedResult::Success && Cached.IsValid())
		{
			// Cached is a local pointer; holding the presence in LastPresence keeps the returned
			// reference valid even if the service drops its entry. It lasts until a later call on
			// this record stores another presence.
			LastPresence = Cached;
			return *LastPresence;
		}
	}
	return EmptyPresence;
}

FString FOnlineBlockedPlayerKovo::GetRealName() const { return AttributeOr(Attributes, TEXT("realName")); }
FString FOnlineBlockedPlayerKovo::GetDisplayName(const FString& /*Platform*/) const { return AttributeOr(Attributes, TEXT("displayName")); }
bool FOnlineBlockedPlayerKovo::GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const { return FindAttribute(Attributes, AttrName, OutAttrValue); }

FString FOnlineRecentPlayerKovo::GetRealName() const { return AttributeOr(Attributes, TEXT("realName")); }
FString FOnlineRecentPlayerKovo::GetDisplayName(const FString& /*Platform*/) const { return AttributeOr(Attributes, TEXT("displayName")); }
bool FOnlineRecentPlayerKovo::GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const { return FindAttribute(Attributes, AttrName, OutAttrValue); }
void FOnlineRecentPlayerKovo::SerializeAccountId(FJsonSerializerBase& Serializer) { SerializeIdText(Serializer, UserId); }

// ---- Service -------------------------------------------------------------------------------

FOnlineFriendsKovo::FOnlineFriendsKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineFriendsKovo"))
	, QueryFriendsListUrl(TEXT("/api/public/friends/`id?includePending=true"))
	, DeleteFriendsListUrl(TEXT("/api/public/friends/`id"))
	, SendInviteUrl(TEXT("/api/public/friends/`id/`friend"))
	, SendBlockUrl(TEXT("/api/public/blocklist/`id/`block"))
	, SendUnblockUrl(TEXT("/api/public/blocklist/`id/`block"))
	, AcceptInviteUrl(TEXT("/api/public/friends/`id/`friend"))
	, RejectInviteUrl(TEXT("/api/public/friends/`id/`friend"))
	, DeleteFriendUrl(TEXT("/api/public/friends/`id/`friend"))
	, QueryRecentPlayersUrl(TEXT("/api/public/list/`namespace/`id/recentPlayers"))
	, QueryBlockedPlayersUrl(TEXT("/api/public/blocklist/`id"))
{
	// Several operations share one default path and differ by verb: SendInvite and AcceptInvite
	// both POST to it, RejectInvite and DeleteFriend both send DELETE. Their separate settings let
	// the ini route them apart.
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryFriendsListUrl"), QueryFriendsListUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("DeleteFriendsListUrl"), DeleteFriendsListUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SendInviteUrl"), SendInviteUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SendBlockUrl"), SendBlockUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SendBlockUrl"), SendUnblockUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("AcceptInviteUrl"), AcceptInviteUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RejectInviteUrl"), RejectInviteUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("DeleteFriendUrl"), DeleteFriendUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryRecentPlayersUrl"), QueryRecentPlayersUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryBlockedPlayersUrl"), QueryBlockedPlayersUrl);
}

FOnlineFriendsKovo::~FOnlineFriendsKovo() = default;

// The comparison is exact, so "accepted" gives Unknown. "PENDING" needs a direction: with
// "INBOUND" it gives PendingInbound, with an empty one Unknown. "ACCEPTED" ignores the direction,
// which is why AcceptInvite_HttpRequestComplete sets only the status.
EInviteStatus::Type FOnlineFriendsKovo::ParseInviteStatus(const FString& Status, const FString& Direction)
{
	if (Status.Equals(TEXT("ACCEPTED"), ESearchCase::CaseSensitive))
	{
		return EInviteStatus::Accepted;
	}
	if (Status.Equals(TEXT("PENDING"), ESearchCase::CaseSensitive))
	{
		if (Direction.Equals(TEXT("OUTBOUND"), ESearchCase::CaseSensitive))
		{
			return EInviteStatus::PendingOutbound;
		}
		if (Direction.Equals(TEXT("INBOUND"), ESearchCase::CaseSensitive))
		{
			return EInviteStatus::PendingInbound;
		}
	}
	return EInviteStatus::Unknown;
}

// Shared check for operations that talk to the backend. Only local user 0 is accepted. On success
// OutUserId is set and valid; on failure it is null and OutError holds the reason.
bool FOnlineFriendsKovo::ValidateFriendsRequest(int32 LocalUserNum, FUniqueNetIdPtr& OutUserId, FString& OutError) const
{
	// The result is read from OutError being empty, so text left over from an earlier use would
	// turn a valid request into a failure.
	OutError.Empty();
	OutUserId.Reset();
	if (LocalUserNum != 0)
	{
		OutError = FString::Printf(TEXT("Invalid LocalUserNum=%d"), LocalUserNum);
		return false;
	}
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	OutUserId = Identity.IsValid() ? Identity->GetUniquePlayerId(LocalUserNum) : nullptr;
	// The identity service may hand out an id object that is itself invalid. It is dropped here,
	// so callers need to test only the return value.
	if (!OutUserId.IsValid() || !OutUserId->IsValid())
	{
		OutUserId.Reset();
		OutError = TEXT("Invalid userid");
	}
	return OutError.IsEmpty();
}

// Returns the cached record itself, not a copy, so changes made through it show in the list. With
// bAddIfMissing the result is null only when the user number has no account; a missing list or
// record is created, and a new record has an empty status, which reads as Unknown until the caller
// sets it.
TSharedPtr<FOnlineFriendKovo> FOnlineFriendsKovo::FindCachedFriend(int32 LocalUserNum, const FString& FriendId, bool bAddIfMissing)
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(LocalUserNum) : nullptr;
	if (!UserId.IsValid())
	{
		return nullptr;
	}
	FFriendsList* Friends = CachedFriends.Find(UserId->ToString());
	if (!Friends)
	{
		if (!bAddIfMissing)
		{
			return nullptr;
		}
		// Points into the map's own storage, so CachedFriends must not gain or lose entries while
		// Friends is in use.
		Friends = &CachedFriends.Add(UserId->ToString(), FFriendsList());
	}
	for (const TSharedRef<FOnlineFriendKovo>& Friend : *Friends)
	{
		// FString's == ignores letter case, so ids that differ only in case count as the same
		// friend.
		if (Friend->UserId->ToString() == FriendId)
		{
			return Friend;
		}
	}
	if (!bAddIfMissing)
	{
		return nullptr;
	}
	TSharedRef<FOnlineFriendKovo> Added = MakeShared<FOnlineFriendKovo>(KovoSubsystem, FriendId, FString(), FString());
	Friends->Add(Added);
	return Added;
}

// Removes the whole entry instead of emptying the list, so GetFriendsList fails until the next
// read rather than reporting an account without friends. True means the account was resolved, even
// if nothing was cached for it.
bool FOnlineFriendsKovo::ClearCachedFriends(int32 LocalUserNum)
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(LocalUserNum) : nullptr;
	if (!UserId.IsValid())
	{
		return false;
	}
	CachedFriends.Remove(UserId->ToString());
	return true;
}

// False covers three cases alike: no account at this number, no cached list, and no such friend in
// it.
bool FOnlineFriendsKovo::RemoveCachedFriend(int32 LocalUserNum, const FString& FriendId)
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(LocalUserNum) : nullptr;
	FFriendsList* Friends = UserId.IsValid() ? CachedFriends.Find(UserId->ToString()) : nullptr;
	if (!Friends)
	{
		return false;
	}
	for (int32 Index = 0; Index < Friends->Num(); ++Index)
	{
		if ((*Friends)[Index]->UserId->ToString() == FriendId)
		{
			// RemoveAt shifts the later elements down; returning at once keeps the loop from
			// stepping over one of them.
			Friends->RemoveAt(Index);
			return true;
		}
	}
	return false;
}

bool FOnlineFriendsKovo::UpdateCachedFriend(int32 LocalUserNum, const FOnlineFriendKovo& Friend, bool bAddIfMissing)
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(LocalUserNum) : nullptr;
	if (!UserId.IsValid())
	{
		return false;
	}
	FFriendsList& Friends = CachedFriends.FindOrAdd(UserId->ToString());
	for (const TSharedRef<FOnlineFriendKovo>& Cached : Friends)
	{
		// The values are assigned into the existing object instead of swapping the pointer, so
		// records the game already holds show the update.
		if (Cached->UserId->ToString() == Friend.UserId->ToString())
		{
			*Cached = Friend;
			return true;
		}
	}
	if (!bAddIfMissing)
	{
		return false;
	}
	// The list gets an object of its own; later changes to the caller's Friend do not reach the
	// cache.
	Friends.Add(MakeShared<FOnlineFriendKovo>(Friend));
	return true;
}

// Replaces the placeholders in the order given and puts the base URL in front. With `id "abc" and
// `friend "def", "/api/public/friends/`id/`friend" becomes "/api/public/friends/abc/def". The
// match is plain text, so a placeholder whose name begins with another's, such as `idx beside `id,
// would be cut into by the shorter one.
FString FOnlineFriendsKovo::MakeUrl(const FString& Template, const TArray<TPair<const TCHAR*, FString>>& Values) const
{
	FString Path = Template;
	for (const TPair<const TCHAR*, FString>& Value : Values)
	{
		// Ids come from outside: each stays one path segment.
		Path.ReplaceInline(Value.Key, *OnlineServiceKovo::EncodePathSegment(Value.Value), ESearchCase::IgnoreCase);
	}
	return GetBaseUrl() + Path;
}

// The pending entry and the completion must be in place before this is called, since the
// completion looks its entry up. On false the caller removes that entry and reports OutError.
bool FOnlineFriendsKovo::StartRequest(const TSharedRef<FOnlineHttpRequest>& Request, const FUniqueNetId& UserId, const FString& Url, const TCHAR* Verb, FString& OutError)
{
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(Verb);
	if (KovoSubsystem && KovoSubsystem->ProcessRequestAsUser(*this, UserId, Request, OutError))
	{
		return true;
	}
	// Reached without text when there is no subsystem, or when it refused without a reason.
	// Callers log and forward OutError, so it must say something.
	if (OutError.IsEmpty())
	{
		OutError = TEXT("No online subsystem");
	}
	// A refused request is reported here only; it must not complete into this service later.
	Request->OnProcessRequestComplete().Unbind();
	return false;
}

// Reads and removes in one step, so an entry serves one completion and the map holds only requests
// still waiting. A request that is not in the map yields a default entry.
FPendingFriendsRequestKovo FOnlineFriendsKovo::TakePendingRequest(const FHttpRequestPtr& Request)
{
	FPendingFriendsRequestKovo Pending;
	PendingFriendsRequests.RemoveAndCopyValue(Request, Pending);
	return Pending;
}

bool FOnlineFriendsKovo::ProcessFriendsResponse(const TCHAR* Name, const FPendingFriendsRequestKovo& Pending, const FHttpRequestPtr& Request,
	const FHttpResponsePtr& Response, bool bSucceeded, FString& OutError, ELogVerbosity::Type CompleteVerbosity, const TCHAR* LogName,
	TSharedPtr<FJsonValue>* OutContent, bool* bOutDropped)
{
	// Common gate for the completions: only after true may they touch the caches. Tracking comes
	// first so that failed requests are counted as well, then the connection result, then the
	// account check.
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(*(FString(TEXT("OnlineFriends.")) + Name)));
	}
	FKovoQueryResult Result(false);
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent))
	{
		// An empty message would read as success to the callers below.
		OutError = Result.ErrorMessage.ToString();
		if (OutError.IsEmpty())
		{
			OutError = TEXT("Request failed");
		}
		return false;
	}
	// LogName replaces Name in the log only; the tracking above uses Name in either case.
	OnlineServiceKovo::LogRequestComplete(CompleteVerbosity, LogName ? LogName : Name, Request, Response);
	// The caches answer for whoever is logged in at the number now: one account's answer must
	// not land in the next account's friends.
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	const FUniqueNetIdPtr Current = Identity.IsValid() ? Identity->GetUniquePlayerId(Pending.LocalUserNum) : nullptr;
	// If account A asked at number 0 and account B holds that number when the answer arrives, the
	// answer is dropped. With nobody logged in there is nothing to compare and the check passes,
	// so completions must still cope with a missing user.
	if (Current.IsValid() && Current->IsValid() && Current->ToString() != Pending.UserId)
	{
		OutError = AnswerDroppedError(Pending.UserId, Pending.LocalUserNum);
		// bOutDropped lets a caller tell an answer dropped for a changed account from a request
		// that failed.
		if (bOutDropped)
		{
			*bOutDropped = true;
		}
		return false;
	}
	return true;
}

// Asks for the presence of every cached record, pending invitations included. Without a cached
// list or a connection that offers presence it does nothing.
void FOnlineFriendsKovo::QueryFriendsPresence(const FString& UserIdText, const TSharedPtr<IXmppConnection>& Connection) const
{
	const FFriendsList* Friends = CachedFriends.Find(UserIdText);
	const IXmppPresencePtr Presence = Connection.IsValid() ? Connection->Presence() : nullptr;
	if (!Friends || !Presence.IsValid())
	{
		return;
	}
	for (const TSharedRef<FOnlineFriendKovo>& Friend : *Friends)
	{
		Presence->QueryPresence(Friend->UserId->ToString());
	}
}

void FOnlineFriendsKovo::RepublishPresence(const TSharedPtr<IXmppConnection>& Connection) const
{
	if (const IXmppPresencePtr Presence = Connection.IsValid() ? Connection->Presence() : nullptr)
	{
		// Copied first, so the argument of UpdatePresence does not refer into the object being
		// updated. The same presence goes out again unchanged.
		const FXmppUserPresence Current = Presence->GetPresence();
		Presence->UpdatePresence(Current);
	}
}

// ---- Friends list --------------------------------------------------------------------------

namespace
{
/** A friends list answer's records; the friends have no presence service yet (the completion's to give). */
struct FFriendsListRecords
{
	/** Only an array is a friends list. */
	bool bIsList = false;
	/** Every element of the list, friends or not, as the log counts them. */
	int32 NumElements = 0;
	// Can be shorter than NumElements: five elements of which one has no "accountId" give a count
	// of 5 and four friends.
	TArray<TSharedRef<FOnlineFriendKovo>> Friends;
};

// ReadFriendsList lets this run off the game thread, so it works only on the parsed content and
// Out and touches neither the subsystem nor the caches.
void ReadFriendsListRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FFriendsListRecords& Out)
{
	const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
	// Leaving bIsList false sets a wrong payload apart from an empty array, which is a valid
	// answer and replaces the cached list with an empty one.
	if (!Content.IsValid() || !Content->TryGetArray(Elements))
	{
		return;
	}
	Out.bIsList = true;
	Out.NumElements = Elements->Num();
	Out.Friends.Reserve(Elements->Num());
	for (const TSharedPtr<FJsonValue>& Element : *Elements)
	{
		const TSharedPtr<FJsonObject> Object = Element.IsValid() ? Element->AsObject() : nullptr;
		FString AccountId;
		// A record without an account id could not be found or matched later, so it is skipped and
		// the rest of the list is still used.
		if (!Object.IsValid() || !Object->TryGetStringField(TEXT("accountId"), AccountId))
		{
			continue;
		}
		FString Status;
		FString Direction;
		// Both fields are optional: a missing one stays empty, and ParseInviteStatus decides what
		// that means.
		Object->TryGetStringField(TEXT("status"), Status);
		Object->TryGetStringField(TEXT("direction"), Direction);
		Out.Friends.Add(MakeShared<FOnlineFriendKovo>(nullptr, AccountId, Status, Direction));
	}
}

using FFriendsListRead = TKovoRecordsRead<FFriendsListRecords, &ReadFriendsListRecords>;
} // namespace

// Replaces the cached list of the account with the backend's. True means Delegate will be called
// by the completion; false means it has been called already.
bool FOnlineFriendsKovo::ReadFriendsList(int32 LocalUserNum, const FString& ListName, const FOnReadFriendsListComplete& Delegate)
{
	FString Error;
	FUniqueNetIdPtr UserId;
	if (ValidateFriendsRequest(LocalUserNum, UserId, Error))
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		// Stored before the request starts, since the completion finds its context here. The
		// serial grows with each request, so the completion can tell which of two overlapping
		// reads was started later.
		PendingFriendsRequests.Add(Request, FPendingFriendsRequestKovo{LocalUserNum, ListName, FStringNetId(), UserId->ToString(), ++LastRequestSerial});
		Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::ReadFriendsList_HttpRequestComplete, Delegate);
		FFriendsListRead::ReadOffGameThread(*Request);
		KOVO_LOG(VeryVerbose, TEXT("Starting ReadFriendsList request."));
		if (StartRequest(Request, *UserId, MakeUrl(QueryFriendsListUrl, {{TEXT("`id"), UserId->ToString()}}), TEXT("GET"), Error))
		{
			return true;
		}
		// A refused request has its completion unbound, so nobody else would take this entry out.
		PendingFriendsRequests.Remove(Request);
	}
	KOVO_LOG(Warning, TEXT("ReadFriendsList request failed. %s"), *Error);
	Delegate.ExecuteIfBound(LocalUserNum, false, ListName, Error);
	return false;
}

void FOnlineFriendsKovo::ReadFriendsList_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnReadFriendsListComplete Delegate)
{
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	bool bSuccess = false;
	TSharedPtr<FJsonValue> Content;
	if (ProcessFriendsResponse(TEXT("ReadFriendsList"), Pending, Request, Response, bSucceeded, Error, ELogVerbosity::VeryVerbose, nullptr, &Content))
	{
		// Resolved again because ProcessFriendsResponse lets an answer pass when nobody is logged
		// in.
		const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
		const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(Pending.LocalUserNum) : nullptr;
		// Logged out while the list was on its way: dropped as after an account switch, unread
		// and unquoted (a big list would flood the log from the game thread).
		const bool bAskerGone = !UserId.IsValid() && !Pending.UserId.IsEmpty();
		FFriendsListRecords Records = bAskerGone ? FFriendsListRecords() : FFriendsListRead::Take(Response, Content);
		// Only an array is a friends list: anything else leaves the cached list as it was.
		uint64* Applied = UserId.IsValid() ? AppliedFriendsListRead.Find(UserId->ToString()) : nullptr;
		if (bAskerGone)
		{
			Error = AnswerDroppedError(Pending.UserId, Pending.LocalUserNum);
		}
		else if (!UserId.IsValid() || !Records.bIsList)
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
		}
		else if (Applied && *Applied > Pending.Serial)
		{
			// A newer read has answered already: this older list must not replace it.
			KOVO_LOG(Verbose, TEXT("ReadFriendsList answer superseded by a newer read; the cached list stays."));
			// If reads 7 and 8 overlap and 8 answers first, 8 is recorded; read 7 then finds 8 > 7
			// and stops here. It still counts as a success, because the cache holds a list at
			// least as new as the one asked for, and no change event fires since nothing changed.
			Delegate.ExecuteIfBound(Pending.LocalUserNum, true, Pending.ListName, Error);
			return;
		}
		else
		{
			AppliedFriendsListRead.Add(UserId->ToString(), Pending.Serial);
			const TWeakPtr<FOnlinePresenceKovo, ESPMode::ThreadSafe> Presence = KovoSubsystem->GetKovoPresenceService();
			for (const TSharedRef<FOnlineFriendKovo>& Friend : Records.Friends)
			{
				// The records were built without a service; until this is set, GetPresence returns
				// the empty presence.
				Friend->PresenceService = Presence;
			}
			// The whole list is replaced, not merged. Records the game kept from the old list stay
			// alive but are no longer in the cache and receive no further updates.
			CachedFriends.FindOrAdd(UserId->ToString()) = MoveTemp(Records.Friends);
			KOVO_LOG(Verbose, TEXT("You have %d friends."), Records.NumElements);
			// Must follow the assignment above, because QueryFriendsPresence walks the cached
			// list.
			QueryFriendsPresence(UserId->ToString(), KovoSubsystem->GetXmppConnection(*UserId));
			bSuccess = true;
		}
	}
	// Listeners hear of the change before the caller's own delegate runs, and by then the new list
	// is in place.
	if (Error.IsEmpty())
	{
		TriggerOnFriendsChangeDelegates(Pending.LocalUserNum);
	}
	else
	{
		KOVO_LOG(Warning, TEXT("ReadFriendsList request failed. %s"), *Error);
	}
	Delegate.ExecuteIfBound(Pending.LocalUserNum, bSuccess, Pending.ListName, Error);
}

// The cache is left alone until the backend confirms the deletion, so a failed request keeps the
// list.
bool FOnlineFriendsKovo::DeleteFriendsList(int32 LocalUserNum, const FString& ListName, const FOnDeleteFriendsListComplete& Delegate)
{
	FString Error;
	FUniqueNetIdPtr UserId;
	if (ValidateFriendsRequest(LocalUserNum, UserId, Error))
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		PendingFriendsRequests.Add(Request, FPendingFriendsRequestKovo{LocalUserNum, ListName, FStringNetId(), UserId->ToString(), ++LastRequestSerial});
		Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::DeleteFriendsList_HttpRequestComplete, Delegate);
		KOVO_LOG(Verbose, TEXT("Starting DeleteFriendsList request."));
		if (StartRequest(Request, *UserId, MakeUrl(DeleteFriendsListUrl, {{TEXT("`id"), UserId->ToString()}}), TEXT("DELETE"), Error))
		{
			return true;
		}
		PendingFriendsRequests.Remove(Request);
	}
	KOVO_LOG(Warning, TEXT("DeleteFriendsList request failed. %s"), *Error);
	Delegate.ExecuteIfBound(LocalUserNum, false, ListName, Error);
	return false;
}

void FOnlineFriendsKovo::DeleteFriendsList_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnDeleteFriendsListComplete Delegate)
{
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	bool bSuccess = false;
	if (ProcessFriendsResponse(TEXT("DeleteFriendsList"), Pending, Request, Response, bSucceeded, Error, ELogVerbosity::Verbose))
	{
		// Does nothing if the user has logged out meanwhile; the deletion on the backend still
		// counts as a success.
		ClearCachedFriends(Pending.LocalUserNum);
		bSuccess = true;
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("DeleteFriendsList request failed. %s"), *Error);
	}
	Delegate.ExecuteIfBound(Pending.LocalUserNum, bSuccess, Pending.ListName, Error);
}

// Reads only the cache and sends no request. False means there is no account or its list has not
// been read; true with an empty array means the list is known and has no entries. Pending
// invitations are included, so check GetInviteStatus for actual friends.
bool FOnlineFriendsKovo::GetFriendsList(int32 LocalUserNum, const FString& /*ListName*/, TArray<TSharedRef<FOnlineFriend>>& OutFriends)
{
	OutFriends.Empty();
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	if (!Identity.IsValid())
	{
		KOVO_LOG(Warning, TEXT("FOnlineFriendsKovo::GetFriendsList - OssIdentityKovo invalid"));
		return false;
	}
	const FUniqueNetIdPtr UserId = Identity->GetUniquePlayerId(LocalUserNum);
	if (!UserId.IsValid())
	{
		KOVO_LOG(Warning, TEXT("FOnlineFriendsKovo::GetFriendsList - UserId invalid"));
		return false;
	}
	const FFriendsList* Friends = CachedFriends.Find(UserId->ToString());
	if (!Friends)
	{
		KOVO_LOG(Verbose, TEXT("FOnlineFriendsKovo::GetFriendsList - Unable to find friends lists for %s"), *UserId->ToString());
		return false;
	}
	for (const TSharedRef<FOnlineFriendKovo>& Friend : *Friends)
	{
		// The cached objects are shared, not copied, so later status changes show in the records
		// the game holds.
		OutFriends.Add(Friend);
	}
	return true;
}

// Finds pending invitations as well as friends; IsFriend counts only accepted ones.
TSharedPtr<FOnlineFriend> FOnlineFriendsKovo::GetFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& /*ListName*/)
{
	return FindCachedFriend(LocalUserNum, FriendId.ToString(), false);
}

bool FOnlineFriendsKovo::IsFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& /*ListName*/)
{
	const TSharedPtr<FOnlineFriendKovo> Friend = FindCachedFriend(LocalUserNum, FriendId.ToString(), false);
	return Friend.IsValid() && Friend->GetInviteStatus() == EInviteStatus::Accepted;
}

// Takes the account id directly, so unlike IsFriend it needs no local user number. An account
// without a cached list has no friends here.
bool FOnlineFriendsKovo::IsFriendOfUser(const FUniqueNetId& LocalUserId, const FUniqueNetId& FriendId) const
{
	const FFriendsList* Friends = CachedFriends.Find(LocalUserId.ToString());
	if (!Friends)
	{
		return false;
	}
	for (const TSharedRef<FOnlineFriendKovo>& Friend : *Friends)
	{
		if (*Friend->UserId == FriendId)
		{
			return Friend->GetInviteStatus() == EInviteStatus::Accepted;
		}
	}
	return false;
}

// ---- Invitations and removal ---------------------------------------------------------------

bool FOnlineFriendsKovo::StartFriendOperation(const TCHAR* Name, int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName, const FString& Template,
	const TCHAR* Verb, bool bRequireCached, TFunction<void(const TSharedRef<FOnlineHttpRequest>&)> BindCompletion, FString& OutError)
{
	// Common start of the invitation and removal calls. On false OutError is set and no delegate
	// has run: each caller notifies its own. Accept, reject and delete pass bRequireCached as true
	// because they act on a known record; an invitation passes false and needs the record to be
	// absent.
	FUniqueNetIdPtr UserId;
	if (!ValidateFriendsRequest(LocalUserNum, UserId, OutError))
	{
		return false;
	}
	const FString FriendText = FriendId.ToString();
	if (FriendText.IsEmpty())
	{
		OutError = TEXT("Invalid friend id");
		return false;
	}
	// Whatever its status, a cached record blocks a new invitation, even one that came from the
	// other side; that one is answered with AcceptInvite.
	const bool bCached = FindCachedFriend(LocalUserNum, FriendText, false).IsValid();
	if (bRequireCached && !bCached)
	{
		OutError = FString::Printf(TEXT("No cached friend=%s. Read friends list first"), *FriendText);
		return false;
	}
	if (!bRequireCached && bCached)
	{
		OutError = FString::Printf(TEXT("Already invited friend=%s."), *FriendText);
		return false;
	}
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	// FriendId is only a reference of the caller's and may be gone when the answer comes, so the
	// entry keeps its own copy made from the text.
	PendingFriendsRequests.Add(Request, FPendingFriendsRequestKovo{LocalUserNum, ListName, FStringNetId(FriendText), UserId->ToString(), ++LastRequestSerial});
	// Has to run before StartRequest, which hands the request over and, if it is refused, unbinds
	// the completion again.
	BindCompletion(Request);
	KOVO_LOG(Verbose, TEXT("Starting %s request."), Name);
	if (StartRequest(Request, *UserId, MakeUrl(Template, {{TEXT("`id"), UserId->ToString()}, {TEXT("`friend"), FriendText}}), Verb, OutError))
	{
		return true;
	}
	PendingFriendsRequests.Remove(Request);
	return false;
}

bool FOnlineFriendsKovo::SendInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName, const FOnSendInviteComplete& Delegate)
{
	FString Error;
	// Delegate is captured by reference, which holds because the lambda runs before this call
	// returns; the binding stores its own copy for the completion.
	if (StartFriendOperation(TEXT("SendInvite"), LocalUserNum, FriendId, ListName, SendInviteUrl, TEXT("POST"), false,
			[this, &Delegate](const TSharedRef<FOnlineHttpRequest>& Request)
			{ Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::SendInvite_HttpRequestComplete, Delegate); },
			Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("SendInvite request failed. %s"), *Error);
	Delegate.ExecuteIfBound(LocalUserNum, false, FriendId, ListName, Error);
	return false;
}

void FOnlineFriendsKovo::SendInvite_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnSendInviteComplete Delegate)
{
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	const bool bSuccess = ProcessFriendsResponse(TEXT("SendInvite"), Pending, Request, Response, bSucceeded, Error, ELogVerbosity::Verbose);
	if (bSuccess)
	{
		// The record is created here, once the backend has accepted the invitation. The pointer is
		// null only if the user has logged out; the cache then stays as it is, yet the invitation
		// is still reported as sent.
		if (const TSharedPtr<FOnlineFriendKovo> Friend = FindCachedFriend(Pending.LocalUserNum, Pending.FriendId.ToString(), true))
		{
			// The two strings together read as PendingOutbound, so the new invitation shows
			// without reading the list again.
			Friend->Status = TEXT("PENDING");
			Friend->Direction = TEXT("OUTBOUND");
			TriggerOnFriendsChangeDelegates(Pending.LocalUserNum);
		}
	}
	else
	{
		KOVO_LOG(Warning, TEXT("SendInvite request failed. %s"), *Error);
	}
	Delegate.ExecuteIfBound(Pending.LocalUserNum, bSuccess, Pending.FriendId, Pending.ListName, Error);
}

// The invitation must already be cached, so a friends list has to be read before one can be
// accepted.
bool FOnlineFriendsKovo::AcceptInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName, const FOnAcceptInviteComplete& Delegate)
{
	FString Error;
	if (StartFriendOperation(TEXT("AcceptInvite"), LocalUserNum, FriendId, ListName, AcceptInviteUrl, TEXT("POST"), true,
			[this, &Delegate](const TSharedRef<FOnlineHttpRequest>& Request)
			{ Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::AcceptInvite_HttpRequestComplete, Delegate); },
			Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("AcceptInvite request failed. %s"), *Error);
	Delegate.ExecuteIfBound(LocalUserNum, false, FriendId, ListName, Error);
	return false;
}

void FOnlineFriendsKovo::AcceptInvite_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnAcceptInviteComplete Delegate)
{
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	const bool bSuccess = ProcessFriendsResponse(TEXT("AcceptInvite"), Pending, Request, Response, bSucceeded, Error, ELogVerbosity::Verbose);
	if (bSuccess)
	{
		// Found at the start, the record may have vanished since, for example through a newer list
		// read; it is then added again so that the accepted friend is not lost.
		if (const TSharedPtr<FOnlineFriendKovo> Friend = FindCachedFriend(Pending.LocalUserNum, Pending.FriendId.ToString(), true))
		{
			Friend->Status = TEXT("ACCEPTED");
			TriggerOnFriendsChangeDelegates(Pending.LocalUserNum);
			const FOnlineIdentityKovoPtr Identity = KovoSubsystem->GetKovoIdentityService();
			if (const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(Pending.LocalUserNum) : nullptr)
			{
				// Sends the user's own presence out once more now that the friendship is in place.
				RepublishPresence(KovoSubsystem->GetXmppConnection(*UserId));
			}
		}
	}
	else
	{
		KOVO_LOG(Warning, TEXT("AcceptInvite request failed. %s"), *Error);
	}
	Delegate.ExecuteIfBound(Pending.LocalUserNum, bSuccess, Pending.FriendId, Pending.ListName, Error);
}

// Takes no delegate: both an early failure and the later answer are reported through the
// reject-invite event, whose listeners tell requests apart by friend id and list name.
bool FOnlineFriendsKovo::RejectInvite(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName)
{
	FString Error;
	if (StartFriendOperation(TEXT("RejectInvite"), LocalUserNum, FriendId, ListName, RejectInviteUrl, TEXT("DELETE"), true,
			[this](const TSharedRef<FOnlineHttpRequest>& Request)
			{ Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::RejectInvite_HttpRequestComplete); },
			Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("RejectInvite request failed. %s"), *Error);
	TriggerOnRejectInviteCompleteDelegates(LocalUserNum, false, FriendId, ListName, Error);
	return false;
}

void FOnlineFriendsKovo::RejectInvite_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	const bool bSuccess = ProcessFriendsResponse(TEXT("RejectInvite"), Pending, Request, Response, bSucceeded, Error, ELogVerbosity::Verbose);
	if (bSuccess)
	{
		// Removed before the change event, so a listener that fetches the list no longer finds the
		// entry.
		RemoveCachedFriend(Pending.LocalUserNum, Pending.FriendId.ToString());
		TriggerOnFriendsChangeDelegates(Pending.LocalUserNum);
	}
	else
	{
		KOVO_LOG(Warning, TEXT("RejectInvite request failed. %s"), *Error);
	}
	TriggerOnRejectInviteCompleteDelegates(Pending.LocalUserNum, bSuccess, Pending.FriendId, Pending.ListName, Error);
}

// Needs the friend in the cache, like RejectInvite, and reports through its own event in the same
// way.
bool FOnlineFriendsKovo::DeleteFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName)
{
	FString Error;
	if (StartFriendOperation(TEXT("DeleteFriend"), LocalUserNum, FriendId, ListName, DeleteFriendUrl, TEXT("DELETE"), true,
			[this](const TSharedRef<FOnlineHttpRequest>& Request)
			{ Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::DeleteFriend_HttpRequestComplete); },
			Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("DeleteFriend request failed. %s"), *Error);
	TriggerOnDeleteFriendCompleteDelegates(LocalUserNum, false, FriendId, ListName, Error);
	return false;
}

void FOnlineFriendsKovo::DeleteFriend_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	const bool bSuccess = ProcessFriendsResponse(TEXT("DeleteFriend"), Pending, Request, Response, bSucceeded, Error, ELogVerbosity::Verbose);
	if (bSuccess)
	{
		// A removal the backend refused leaves the friend where he is.
		RemoveCachedFriend(Pending.LocalUserNum, Pending.FriendId.ToString());
	}
	else
	{
		KOVO_LOG(Warning, TEXT("DeleteFriend request failed. %s"), *Error);
	}
	TriggerOnDeleteFriendCompleteDelegates(Pending.LocalUserNum, bSuccess, Pending.FriendId, Pending.ListName, Error);
}

// ---- Life cycle ----------------------------------------------------------------------------

void FOnlineFriendsKovo::PreUnload()
{
	// These requests would otherwise complete into a service that is being unloaded. They must be
	// cancelled before BlockListChanges is emptied.
	FriendsKovo::CancelPendingRequests(PendingFriendsRequests);
	FriendsKovo::CancelPendingRequests(PendingRecentPlayersQueries);
	FriendsKovo::CancelPendingRequests(PendingBlockedPlayersQueries);
	// Nothing is in flight any more: the block lists keep what the starters set.
	BlockListChanges.Empty();
}

void FOnlineFriendsKovo::HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus)
{
	// Only a logout clears anything, and only for this account. AppliedFriendsListRead may keep
	// its entry: serials go on growing, so a read started after the next login has a higher one
	// and is not taken for outdated.
	if (LoginStatus == ELoginStatus::NotLoggedIn)
	{
		const FString UserIdStr = UserId.ToString();
		CachedRecentPlayers.Remove(UserIdStr);
		CachedFriends.Remove(UserIdStr);
	}
}
