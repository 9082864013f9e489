// The friends service's block lists and recent players.
#include "OnlineFriendsKovo.h"

#include "OnlineFriendsKovoPrivate.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovo.h"

namespace
{
	/** Adds the player unless listed already; true when added. */
	template <typename BlockListType>
	bool AddBlockedPlayer(BlockListType& List, const FString& PlayerText)
	{
		// A player already listed keeps the existing record, so references handed out earlier by
		// GetBlockedPlayers still point at the same object.
		if (List.Contains(PlayerText))
		{
			return false;
		}
		List.Add(PlayerText, MakeShared<FOnlineBlockedPlayerKovo>(PlayerText));
		return true;
	}

	/** A block list answer's records: the list it names, when it is one. */
	struct FBlockListRecords
	{
		// Tells an empty list from no list at all. An answer whose BlockedUsers is empty sets this
		// to true with no players, which clears the cache; an unreadable answer leaves it false
		// and the cache untouched.
		bool bList = false;
		TMap<FString, TSharedRef<FOnlineBlockedPlayerKovo>> Players;
	};

	// Works on its arguments alone and touches no service state, so it does not depend on the
	// thread it runs on. The completion handler moves the result into the cache.
	void ReadBlockListRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FBlockListRecords& Out)
	{
		FOnlineBlockedPlayerListUpdateKovo Answer;
		if (!Answer.FromJson(FBaseServiceKovo::GetContentObject(Content)))
		{
			return;
		}
		Out.bList = true;
		for (const FString& Blocked : Answer.BlockedUsers)
		{
			// Empty ids are dropped, because StartBlockListChange refuses an empty id and such an
			// entry could never be unblocked.
			if (!Blocked.IsEmpty())
			{
				// Add replaces an entry with the same key, so an id listed twice ends up as one
				// record.
				Out.Players.Add(Blocked, MakeShared<FOnlineBlockedPlayerKovo>(Blocked));
			}
		}
	}

	using FBlockListRead = TKovoRecordsRead<FBlockListRecords, &ReadBlockListRecords>;

	/** A recent players answer's records, when it is a list: its players and how many entries it had. */
	struct FRecentPlayersRecords
	{
		bool bList = false;
		// Counts the entries as received, including those skipped below, so it can be larger than
		// Players.Num().
		int32 NumElements = 0;
		TArray<TSharedRef<FOnlineRecentPlayerKovo>> Players;
	};

	void ReadRecentPlayersRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FRecentPlayersRecords& Out)
	{
		// Only an array is a list of players: anything else would empty the cache.
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		if (!Content.IsValid() || Content->Type != EJson::Array || !Content->TryGetArray(Elements) || !Elements)
		{
			return;
		}
		Out.bList = true;
		Out.NumElements = Elements->Num();
		for (const TSharedPtr<FJsonValue>& Element : *Elements)
		{
			// The type is checked before AsObject, so null entries, strings and numbers all end as
			// a null object and are skipped without failing the rest of the list.
			const TSharedPtr<FJsonObject> Object = Element.IsValid() && Element->Type == EJson::Object ? Element->AsObject() : nullptr;
			if (!Object.IsValid())
			{
				continue;
			}
			// The record starts with an empty id and FromJson fills it in; the IsValid check
			// afterwards drops entries that brought no usable id.
			TSharedRef<FOnlineRecentPlayerKovo> Player = MakeShared<FOnlineRecentPlayerKovo>(FString());
			if (Player->FromJson(Object) && Player->UserId->IsValid())
			{
				Out.Players.Add(Player);
			}
		}
	}

	using FRecentPlayersRead = TKovoRecordsRead<FRecentPlayersRecords, &ReadRecentPlayersRecords>;
}

FOnlineFriendsKovo::FBlockList& FOnlineFriendsKovo::FindOrAddBlockList(const FString& UserIdText)
{
	// Creates the user's entry and the named list when missing, so a mere lookup here leaves an
	// empty list behind. The returned reference holds only until one of the two maps gains or
	// loses an entry; fetch it again rather than keep it.
	return CachedBlockedPlayers.FindOrAdd(UserIdText).FindOrAdd(BlockedPlayersListName);
}

// Shared start of a block or unblock: records the wish, shows it in the cached list at once, then
// sends the request. When it returns false after recording the wish, the wish has been taken back
// again, and the completion delegate is not triggered from here.
bool FOnlineFriendsKovo::StartBlockListChange(const TCHAR* Name, int32 LocalUserNum, const FUniqueNetId& PlayerId, bool bBlock, FString& OutError)
{
	FUniqueNetIdPtr UserId;
	if (!ValidateFriendsRequest(LocalUserNum, UserId, OutError))
	{
		return false;
	}
	const FString PlayerText = PlayerId.ToString();
	if (PlayerText.IsEmpty())
	{
		OutError = TEXT("Invalid player id");
		return false;
	}
	const FString UserText = UserId->ToString();
	FBlockList& List = FindOrAddBlockList(UserText);
	TMap<FString, FBlockListChangesKovo>& UserChanges = BlockListChanges.FindOrAdd(UserText);
	// The baseline is taken only for the first open change of a player. By the second one the list
	// already shows the first wish, and reading it again would mistake that wish for the backend's
	// state.
	if (!UserChanges.Contains(PlayerText))
	{
		UserChanges.Add(PlayerText).bBlockedByBackend = List.Contains(PlayerText);
	}
	// Looked up after the Add above, since adding to a map can move its entries.
	FBlockListChangesKovo& Changes = UserChanges.FindChecked(PlayerText);
	// The serial ties the answer to this one change, as the same player can have several in
	// flight, for example a block with serial 7 followed by an unblock with serial 8.
	const FPendingFriendsRequestKovo Pending{LocalUserNum, BlockedPlayersListName, FStringNetId(PlayerText), UserText, ++LastRequestSerial};
	Changes.Changes.Add(FBlockListChangeKovo{Pending.Serial, bBlock, false});
	ApplyBlockListChanges(UserText, PlayerText, Changes);

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	// Registered before the request starts, because the completion handler finds its user, player
	// and serial through this map.
	PendingFriendsRequests.Add(Request, Pending);
	Request->OnProcessRequestComplete().BindThreadSafeSP(
		this, bBlock ? &FOnlineFriendsKovo::BlockPlayer_HttpRequestComplete : &FOnlineFriendsKovo::UnblockPlayer_HttpRequestComplete);
	KOVO_LOG(Verbose, TEXT("Starting %s request."), Name);
	const FString& Template = bBlock ? SendBlockUrl : SendUnblockUrl;
	if (StartRequest(Request, *UserId, MakeUrl(Template, {{TEXT("`id"), UserText}, {TEXT("`block"), PlayerText}}), bBlock ? TEXT("POST") : TEXT("DELETE"), OutError))
	{
		return true;
	}
	// The request never started, so its entry goes and the change is finished as refused, which
	// puts the list back to the previous wish or to the baseline.
	PendingFriendsRequests.Remove(Request);
	FinishBlockListChange(Pending, false);
	return false;
}

// Settles one change. A kept change stays in the sequence as answered, a refused one is taken out,
// and the list is then worked out again from what remains. Example: block (1) and unblock (2) are
// open and the player shows as unblocked; if 2 is refused, 1 becomes the last change and the
// player is blocked again.
void FOnlineFriendsKovo::FinishBlockListChange(const FPendingFriendsRequestKovo& Pending, bool bKept)
{
	TMap<FString, FBlockListChangesKovo>* UserChanges = BlockListChanges.Find(Pending.UserId);
	const FString PlayerText = Pending.FriendId.ToString();
	FBlockListChangesKovo* Changes = UserChanges ? UserChanges->Find(PlayerText) : nullptr;
	// Matched by serial and not by position, since answers can arrive in another order than the
	// requests were sent.
	const int32 Index = Changes ? Changes->Changes.IndexOfByPredicate([&](const FBlockListChangeKovo& Change) { return Change.Serial == Pending.Serial; }) : INDEX_NONE;
	if (Index == INDEX_NONE)
	{
		// Not a change this service still follows (the service pre-unloaded meanwhile).
		return;
	}
	if (bKept)
	{
		Changes->Changes[Index].bAnswered = true;
	}
	else
	{
		Changes->Changes.RemoveAt(Index);
	}
	ApplyBlockListChanges(Pending.UserId, PlayerText, *Changes);
	// Answered changes are held until no change of this player is open, because a later refusal
	// may have to fall back on them. After the removal below, Changes points to nothing and must
	// not be used.
	if (!Changes->Changes.ContainsByPredicate([](const FBlockListChangeKovo& Change) { return !Change.bAnswered; }))
	{
		UserChanges->Remove(PlayerText);
		if (UserChanges->Num() == 0)
		{
			BlockListChanges.Remove(Pending.UserId);
		}
	}
}

void FOnlineFriendsKovo::ApplyBlockListChanges(const FString& UserIdText, const FString& PlayerText, const FBlockListChangesKovo& Changes)
{
	// The latest wish decides, whatever order the answers come in. With no changes left, the
	// baseline applies, which is how a refused single block disappears from the list.
	const bool bBlocked = Changes.Changes.Num() > 0 ? Changes.Changes.Last().bBlock : Changes.bBlockedByBackend;
	FBlockList& List = FindOrAddBlockList(UserIdText);
	if (bBlocked)
	{
		AddBlockedPlayer(List, PlayerText);
	}
	else
	{
		List.Remove(PlayerText);
	}
}

// Must run right after the cached list was replaced by a backend answer: it takes that list as the
// new baseline. Run at another time, it would record open wishes as the backend's state.
void FOnlineFriendsKovo::ReapplyBlockListChanges(const FString& UserIdText)
{
	TMap<FString, FBlockListChangesKovo>* UserChanges = BlockListChanges.Find(UserIdText);
	if (!UserChanges)
	{
		return;
	}
	const FBlockList& List = FindOrAddBlockList(UserIdText);
	for (auto& Entry : *UserChanges)
	{
		// Example: a block of a player is open and the answer lacks that player. The baseline
		// becomes false, the second loop adds the player again, and a later refusal of the block
		// removes the player once more.
		Entry.Value.bBlockedByBackend = List.Contains(Entry.Key);
	}
	for (const auto& Entry : *UserChanges)
	{
		ApplyBlockListChanges(UserIdText, Entry.Key, Entry.Value);
	}
}

// The map is keyed by request, so finding a user takes a scan over the open queries. List name and
// namespace play no part in the match.
bool FOnlineFriendsKovo::IsQueryPending(const TMap<FHttpRequestPtr, FPendingFriendsQueryKovo>& Pending, const FUniqueNetId& UserId)
{
	for (const auto& Entry : Pending)
	{
		if (Entry.Value.UserId.ToString().Equals(UserId.ToString(), ESearchCase::CaseSensitive))
		{
			return true;
		}
	}
	return false;
}

// Returns true for a usable answer and also for a 404, so callers must look at bOutNotFound before
// they read the content. On false, OutError is never empty.
bool FOnlineFriendsKovo::ReadListAnswer(const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
	bool& bOutNotFound, FString& OutError, TSharedPtr<FJsonValue>& OutContent)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(*(FString(TEXT("OnlineFriends.")) + Name)));
	}
	FKovoQueryResult Result(false);
	const bool bOk = ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent);
	// Response can be null when the connection failed, hence the check before the code is read.
	bOutNotFound = Response.IsValid() && Response->GetResponseCode() == 404;
	if (!bOk && !bOutNotFound)
	{
		OutError = Result.ErrorMessage.ToString();
		// The query handlers log a warning only when the error has text, so a failure without a
		// message gets a general one.
		if (OutError.IsEmpty())
		{
			OutError = TEXT("Request failed");
		}
		return false;
	}
	OnlineServiceKovo::LogRequestComplete(ELogVerbosity::VeryVerbose, Name, Request, Response);
	return true;
}

// ---- Blocking and unblocking ---------------------------------------------------------------

bool FOnlineFriendsKovo::BlockPlayer(int32 LocalUserNum, const FUniqueNetId& PlayerId)
{
	// Blocked at once, so that chat and invitations stop now; undone when the backend refuses.
	FString Error;
	if (StartBlockListChange(TEXT("SendBlock"), LocalUserNum, PlayerId, true, Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("Block Player request failed. %s"), *Error);
	return false;
}

void FOnlineFriendsKovo::BlockPlayer_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	// Takes the entry out of the pending map first; everything below works from this copy.
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	bool bDropped = false;
	const bool bSuccess = ProcessFriendsResponse(TEXT("BlockPlayer"), Pending, Request, Response, bSucceeded, Error, ELogVerbosity::Verbose, TEXT("BlockedPlayer"),
		nullptr, &bDropped);
	if (bSuccess)
	{
		// A blocked player is no friend any more.
		RemoveCachedFriend(Pending.LocalUserNum, Pending.FriendId.ToString());
	}
	else
	{
		KOVO_LOG(Warning, TEXT("BlockPlayer request failed. %s"), *Error);
	}
	// A dropped answer says nothing about the change: its own user's list keeps the wish.
	FinishBlockListChange(Pending, bSuccess || bDropped);
	// Triggered after the change is settled, so a listener that reads the block list sees the
	// final state. A dropped answer is reported as not successful although the wish stays in the
	// list.
	TriggerOnBlockedPlayerCompleteDelegates(Pending.LocalUserNum, bSuccess, Pending.FriendId, Pending.ListName, Error);
}

bool FOnlineFriendsKovo::UnblockPlayer(int32 LocalUserNum, const FUniqueNetId& PlayerId)
{
	FString Error;
	if (StartBlockListChange(TEXT("SendUnblock"), LocalUserNum, PlayerId, false, Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("Unblock request failed. %s"), *Error);
	return false;
}

// Counterpart of the block handler, with the same settling order. It leaves the friends cache
// alone: unblocking does not bring back a friend removed by the block.
void FOnlineFriendsKovo::UnblockPlayer_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	bool bDropped = false;
	const bool bSuccess = ProcessFriendsResponse(TEXT("UnblockPlayer"), Pending, Request, Response, bSucceeded, Error, ELogVerbosity::Verbose, TEXT("UnlockedPlayer"),
		nullptr, &bDropped);
	if (!bSuccess)
	{
		KOVO_LOG(Warning, TEXT("UnblockPlayer request failed. %s"), *Error);
	}
	FinishBlockListChange(Pending, bSuccess || bDropped);
	TriggerOnUnblockedPlayerCompleteDelegates(Pending.LocalUserNum, bSuccess, Pending.FriendId, Pending.ListName, Error);
}

// ---- Block-list query ----------------------------------------------------------------------

bool FOnlineFriendsKovo::QueryBlockedPlayers(const FUniqueNetId& UserId)
{
	FString Error;
	if (!UserId.IsValid())
	{
		Error = TEXT("Invalid userid");
	}
	else
	{
		// One block list query per user at a time; a second is refused here while the first goes
		// on.
		if (IsQueryPending(PendingBlockedPlayersQueries, UserId))
		{
			Error = FString::Printf(TEXT("Already pending for UserId=%s"), *UserId.ToString());
		}
	}
	if (Error.IsEmpty())
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		// The list name and local user number are stored with the query, as the handler needs them
		// to file the answer and to check that its user is still there.
		PendingBlockedPlayersQueries.Add(Request, FPendingFriendsQueryKovo{FStringNetId(UserId.ToString()), BlockedPlayersListName, FindLocalUserNum(UserId)});
		Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::QueryBlockedPlayers_HttpRequestComplete);
		// Set up before the request starts; the handler collects the records with Take.
		FBlockListRead::ReadOffGameThread(*Request);
		KOVO_LOG(VeryVerbose, TEXT("Starting QueryBlockedPlayers request."));
		if (StartRequest(Request, UserId, MakeUrl(QueryBlockedPlayersUrl, {{TEXT("`id"), UserId.ToString()}}), TEXT("GET"), Error))
		{
			return true;
		}
		// Without this removal, every later query for this user would be refused as already
		// pending.
		PendingBlockedPlayersQueries.Remove(Request);
	}
	KOVO_LOG(Warning, TEXT("QueryBlockedPlayers request failed. %s"), *Error);
	// A query that could not start also reports through the delegate, including one refused as
	// already pending. A listener can therefore get a failure for a user whose first query is
	// still running.
	TriggerOnQueryBlockedPlayersCompleteDelegates(UserId, false, Error);
	return false;
}

void FOnlineFriendsKovo::QueryBlockedPlayers_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FPendingFriendsQueryKovo Pending;
	// Removed before the delegate fires, so that a listener may start the next query for the same
	// user from its callback.
	PendingBlockedPlayersQueries.RemoveAndCopyValue(Request, Pending);
	FString Error;
	bool bSuccess = false;
	bool bNotFound = false;
	TSharedPtr<FJsonValue> Content;
	// The owner check runs only after the answer was read without error, and can still reject it;
	// a rejected answer does not reach the cache.
	if (ReadListAnswer(TEXT("QueryBlockedPlayers"), Request, Response, bSucceeded, bNotFound, Error, Content) &&
		!IsAnswerOwnerGone(Pending.LocalUserNum, Pending.UserId.ToString(), Error))
	{
		// 404: the user has no block list yet; the cache stays as it is.
		if (!bNotFound)
		{
			FBlockListRecords Records = FBlockListRead::Take(Response, Content);
			if (!Records.bList)
			{
				Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
			}
			else
			{
				FBlockList& List = CachedBlockedPlayers.FindOrAdd(Pending.UserId.ToString()).FindOrAdd(Pending.Name);
				// Replaces the whole list instead of merging, so players missing from the answer
				// disappear. The count logged next is the backend's, before open changes are put
				// back on top.
				List = MoveTemp(Records.Players);
				KOVO_LOG(Verbose, TEXT("You have %d blocked players."), List.Num());
				// An answer that overtakes a block or unblock in flight must not undo it.
				ReapplyBlockListChanges(Pending.UserId.ToString());
				bSuccess = true;
			}
		}
	}
	// A 404 arrives here with no error text: no warning is logged, and the delegate gets false
	// with an empty error.
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryBlockedPlayers request failed. %s"), *Error);
	}
	TriggerOnQueryBlockedPlayersCompleteDelegates(Pending.UserId, bSuccess, Error);
}

// Reads the cache only and starts no query. False means that nothing is cached for the user, while
// a cached empty list gives true. A block or unblock also creates the list, so true does not prove
// that a query has completed.
bool FOnlineFriendsKovo::GetBlockedPlayers(const FUniqueNetId& UserId, TArray<TSharedRef<FOnlineBlockedPlayer>>& OutBlockedPlayers)
{
	OutBlockedPlayers.Empty();
	if (!UserId.IsValid())
	{
		KOVO_LOG(Warning, TEXT("FOnlineFriendsKovo::GetBlockedPlayers - UserId invalid"));
		return false;
	}
	const FBlockLists* Lists = CachedBlockedPlayers.Find(UserId.ToString());
	if (!Lists)
	{
		return false;
	}
	for (const auto& List : *Lists)
	{
		for (const auto& Entry : List.Value)
		{
			OutBlockedPlayers.Add(Entry.Value);
		}
	}
	return true;
}

// Answers from the cache, which includes blocks and unblocks still in flight. False also covers
// invalid ids and users without a cached list, so it does not prove that the backend has no block.
bool FOnlineFriendsKovo::IsPlayerBlocked(const FUniqueNetId& LocalUserId, const FUniqueNetId& PeerUserId) const
{
	if (!LocalUserId.IsValid() || !PeerUserId.IsValid())
	{
		KOVO_LOG(Warning, TEXT("FOnlineFriendsKovo::IsPlayerBlocked - LocalUserId %s, PeerUserId %s"), LocalUserId.IsValid() ? TEXT("valid") : TEXT("invalid"),
			PeerUserId.IsValid() ? TEXT("valid") : TEXT("invalid"));
		return false;
	}
	const FBlockLists* Lists = CachedBlockedPlayers.Find(LocalUserId.ToString());
	if (!Lists)
	{
		return false;
	}
	for (const auto& List : *Lists)
	{
		if (List.Value.Contains(PeerUserId.ToString()))
		{
			return true;
		}
	}
	return false;
}

void FOnlineFriendsKovo::DumpBlockedPlayers() const
{
	KOVO_LOG(Display, TEXT("Blocked Players"));
	for (const auto& User : CachedBlockedPlayers)
	{
		KOVO_LOG(Display, TEXT("User: %s"), *User.Key);
		for (const auto& List : User.Value)
		{
			KOVO_LOG(Display, TEXT("  Namespace: %s"), *List.Key);
			for (const auto& Entry : List.Value)
			{
				const FString& BlockedPlayerId = Entry.Key;
				const TSharedRef<FOnlineBlockedPlayerKovo>& BlockedPlayerIdData = Entry.Value;
				// The map key and the record's own id must agree, since lookups use the key while
				// callers of GetBlockedPlayers see the record. A mismatch is reported and the dump
				// goes on.
				ensure(BlockedPlayerId == *BlockedPlayerIdData->GetUserId()->ToString());
				KOVO_LOG(Display, TEXT("    %s"), *BlockedPlayerId);
			}
		}
	}
}

// ---- Recent players ------------------------------------------------------------------------

bool FOnlineFriendsKovo::QueryRecentPlayers(const FUniqueNetId& UserId, const FString& Namespace)
{
	FString Error;
	// The namespace is required here because it forms part of the URL and is the key the answer is
	// cached under.
	if (Namespace.IsEmpty())
	{
		Error = TEXT("No namespace specified");
	}
	else if (!UserId.IsValid())
	{
		Error = TEXT("Invalid userid");
	}
	else
	{
		// The check goes by user alone, so while one namespace is being queried, a query for
		// another namespace of the same user is refused too.
		if (IsQueryPending(PendingRecentPlayersQueries, UserId))
		{
			Error = FString::Printf(TEXT("Already pending for UserId=%s"), *UserId.ToString());
		}
	}
	if (Error.IsEmpty())
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		PendingRecentPlayersQueries.Add(Request, FPendingFriendsQueryKovo{FStringNetId(UserId.ToString()), Namespace, FindLocalUserNum(UserId)});
		Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::QueryRecentPlayers_HttpRequestComplete);
		FRecentPlayersRead::ReadOffGameThread(*Request);
		KOVO_LOG(VeryVerbose, TEXT("Starting QueryRecentPlayers request."));
		const FString Url = MakeUrl(QueryRecentPlayersUrl, {{TEXT("`namespace"), Namespace}, {TEXT("`id"), UserId.ToString()}});
		if (StartRequest(Request, UserId, Url, TEXT("GET"), Error))
		{
			return true;
		}
		PendingRecentPlayersQueries.Remove(Request);
	}
	KOVO_LOG(Warning, TEXT("QueryRecentPlayers request failed. %s"), *Error);
	TriggerOnQueryRecentPlayersCompleteDelegates(UserId, Namespace, false, Error);
	return false;
}

void FOnlineFriendsKovo::QueryRecentPlayers_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FPendingFriendsQueryKovo Pending;
	// Also frees the user for the next query before the delegate fires.
	PendingRecentPlayersQueries.RemoveAndCopyValue(Request, Pending);
	FString Error;
	bool bSuccess = false;
	bool bNotFound = false;
	TSharedPtr<FJsonValue> Content;
	if (ReadListAnswer(TEXT("QueryRecentPlayers"), Request, Response, bSucceeded, bNotFound, Error, Content) &&
		!IsAnswerOwnerGone(Pending.LocalUserNum, Pending.UserId.ToString(), Error))
	{
		if (!bNotFound)
		{
			FRecentPlayersRecords Records = FRecentPlayersRead::Take(Response, Content);
			const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
			// Anything but a list fails as it is read: the error quotes the answer.
			if (Records.bList || OnlineServiceKovo::ReadJsonArray(Content, Response, Elements, Error))
			{
				// Replaces the players of this namespace only; the user's other namespaces keep
				// theirs.
				CachedRecentPlayers.FindOrAdd(Pending.UserId.ToString()).FindOrAdd(Pending.Name) = MoveTemp(Records.Players);
				// Logs the entries received, not those cached: an answer of 5 entries with one
				// lacking a valid id logs 5 and caches 4.
				KOVO_LOG(Verbose, TEXT("You have %d recent players."), Records.NumElements);
				bSuccess = true;
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryRecentPlayers request failed. %s"), *Error);
	}
	TriggerOnQueryRecentPlayersCompleteDelegates(Pending.UserId, Pending.Name, bSuccess, Error);
}

// Copies shared references out of the cache and starts no query. The output is emptied first, so
// on false it holds nothing.
bool FOnlineFriendsKovo::GetRecentPlayers(const FUniqueNetId& UserId, const FString& Namespace, TArray<TSharedRef<FOnlineRecentPlayer>>& OutRecentPlayers)
{
	OutRecentPlayers.Empty();
	if (!UserId.IsValid())
	{
		KOVO_LOG(Warning, TEXT("FOnlineFriendsKovo::GetRecentPlayers - UserId invalid"));
		return false;
	}
	const FRecentPlayers* Namespaces = CachedRecentPlayers.Find(UserId.ToString());
	if (!Namespaces)
	{
		return false;
	}
	// An empty namespace means all of them together. A player cached under two namespaces appears
	// twice, as nothing here merges duplicates.
	if (Namespace.IsEmpty())
	{
		for (const auto& Entry : *Namespaces)
		{
			for (const TSharedRef<FOnlineRecentPlayerKovo>& Player : Entry.Value)
			{
				OutRecentPlayers.Add(Player);
			}
		}
		return true;
	}
	// False here means this namespace has not been cached for the user; one cached with no players
	// gives true and an empty output.
	const TArray<TSharedRef<FOnlineRecentPlayerKovo>>* Players = Namespaces->Find(Namespace);
	if (!Players)
	{
		return false;
	}
	for (const TSharedRef<FOnlineRecentPlayerKovo>& Player : *Players)
	{
		OutRecentPlayers.Add(Player);
	}
	return true;
}
