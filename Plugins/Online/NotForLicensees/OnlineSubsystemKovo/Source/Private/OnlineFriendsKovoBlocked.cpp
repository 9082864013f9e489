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
		if (List.Contains(PlayerText))
		{
			return false;
		}
		List.Add(PlayerText, MakeShared<FOnlineBlockedPlayerKovo>(PlayerText));
		return true;
	}
}

FOnlineFriendsKovo::FBlockList& FOnlineFriendsKovo::FindOrAddBlockList(const FString& UserIdText)
{
	return CachedBlockedPlayers.FindOrAdd(UserIdText).FindOrAdd(BlockedPlayersListName);
}

bool FOnlineFriendsKovo::StartBlockListChange(const TCHAR* Name, int32 LocalUserNum, const FUniqueNetId& PlayerId, const FString& Template, const TCHAR* Verb,
	void (FOnlineFriendsKovo::*OnComplete)(FHttpRequestPtr, FHttpResponsePtr, bool), const TFunction<bool(FBlockList&)>& Change,
	const TFunction<void(FBlockList&)>& Undo, FString& OutError)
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
	const bool bChanged = Change(FindOrAddBlockList(UserId->ToString()));
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	PendingFriendsRequests.Add(Request, FPendingFriendsRequestKovo{LocalUserNum, BlockedPlayersListName, FStringNetId(PlayerText), bChanged});
	Request->OnProcessRequestComplete().BindThreadSafeSP(this, OnComplete);
	KOVO_LOG(Verbose, TEXT("Starting %s request."), Name);
	if (StartRequest(Request, *UserId, MakeUrl(Template, {{TEXT("`id"), UserId->ToString()}, {TEXT("`block"), PlayerText}}), Verb, OutError))
	{
		return true;
	}
	PendingFriendsRequests.Remove(Request);
	if (bChanged)
	{
		Undo(FindOrAddBlockList(UserId->ToString()));
	}
	return false;
}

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

bool FOnlineFriendsKovo::ReadListAnswer(const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
	bool& bOutNotFound, FString& OutError, TSharedPtr<FJsonValue>& OutContent)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(*(FString(TEXT("OnlineFriends.")) + Name)));
	}
	FKovoQueryResult Result(false);
	const bool bOk = ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent);
	bOutNotFound = Response.IsValid() && Response->GetResponseCode() == 404;
	if (!bOk && !bOutNotFound)
	{
		OutError = Result.ErrorMessage.ToString();
		if (OutError.IsEmpty())
		{
			OutError = TEXT("Request failed");
		}
		return false;
	}
	OnlineServiceKovo::LogRequestComplete(ELogVerbosity::VeryVerbose, Name, Request, Response);
	return true;
}

FOnlineFriendsKovo::FBlockList* FOnlineFriendsKovo::FindChangedBlockList(const FPendingFriendsRequestKovo& Pending)
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(Pending.LocalUserNum) : nullptr;
	return Pending.bChangedBlockList && UserId.IsValid() ? &FindOrAddBlockList(UserId->ToString()) : nullptr;
}

// ---- Blocking and unblocking ---------------------------------------------------------------

bool FOnlineFriendsKovo::BlockPlayer(int32 LocalUserNum, const FUniqueNetId& PlayerId)
{
	// Blocked at once, so that chat and invitations stop now; undone when the backend refuses.
	const FString PlayerText = PlayerId.ToString();
	FString Error;
	if (StartBlockListChange(TEXT("SendBlock"), LocalUserNum, PlayerId, SendBlockUrl, TEXT("POST"), &FOnlineFriendsKovo::BlockPlayer_HttpRequestComplete,
			[&PlayerText](FBlockList& List) { return AddBlockedPlayer(List, PlayerText); }, [&PlayerText](FBlockList& List) { List.Remove(PlayerText); },
			Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("Block Player request failed. %s"), *Error);
	return false;
}

void FOnlineFriendsKovo::BlockPlayer_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	const bool bSuccess = ProcessFriendsResponse(TEXT("BlockPlayer"), Request, Response, bSucceeded, Error, ELogVerbosity::Verbose, TEXT("BlockedPlayer"));
	if (bSuccess)
	{
		// A blocked player is no friend any more.
		RemoveCachedFriend(Pending.LocalUserNum, Pending.FriendId.ToString());
	}
	else
	{
		KOVO_LOG(Warning, TEXT("BlockPlayer request failed. %s"), *Error);
		if (FBlockList* List = FindChangedBlockList(Pending))
		{
			List->Remove(Pending.FriendId.ToString());
		}
	}
	TriggerOnBlockedPlayerCompleteDelegates(Pending.LocalUserNum, bSuccess, Pending.FriendId, Pending.ListName, Error);
}

bool FOnlineFriendsKovo::UnblockPlayer(int32 LocalUserNum, const FUniqueNetId& PlayerId)
{
	const FString PlayerText = PlayerId.ToString();
	TSharedPtr<FOnlineBlockedPlayerKovo> Removed;
	FString Error;
	if (StartBlockListChange(TEXT("SendUnblock"), LocalUserNum, PlayerId, SendUnblockUrl, TEXT("DELETE"), &FOnlineFriendsKovo::UnblockPlayer_HttpRequestComplete,
			[&PlayerText, &Removed](FBlockList& List)
			{
				if (const TSharedRef<FOnlineBlockedPlayerKovo>* Found = List.Find(PlayerText))
				{
					Removed = *Found;
					List.Remove(PlayerText);
				}
				return Removed.IsValid();
			},
			[&Removed](FBlockList& List) { List.Add(Removed->UserId->ToString(), Removed.ToSharedRef()); }, Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("Unblock request failed. %s"), *Error);
	return false;
}

void FOnlineFriendsKovo::UnblockPlayer_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const FPendingFriendsRequestKovo Pending = TakePendingRequest(Request);
	FString Error;
	const bool bSuccess = ProcessFriendsResponse(TEXT("UnblockPlayer"), Request, Response, bSucceeded, Error, ELogVerbosity::Verbose, TEXT("UnlockedPlayer"));
	if (!bSuccess)
	{
		KOVO_LOG(Warning, TEXT("UnblockPlayer request failed. %s"), *Error);
		if (FBlockList* List = FindChangedBlockList(Pending))
		{
			AddBlockedPlayer(*List, Pending.FriendId.ToString());
		}
	}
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
		if (IsQueryPending(PendingBlockedPlayersQueries, UserId))
		{
			Error = FString::Printf(TEXT("Already pending for UserId=%s"), *UserId.ToString());
		}
	}
	if (Error.IsEmpty())
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		PendingBlockedPlayersQueries.Add(Request, FPendingFriendsQueryKovo{FStringNetId(UserId.ToString()), BlockedPlayersListName});
		Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::QueryBlockedPlayers_HttpRequestComplete);
		KOVO_LOG(VeryVerbose, TEXT("Starting QueryBlockedPlayers request."));
		if (StartRequest(Request, UserId, MakeUrl(QueryBlockedPlayersUrl, {{TEXT("`id"), UserId.ToString()}}), TEXT("GET"), Error))
		{
			return true;
		}
		PendingBlockedPlayersQueries.Remove(Request);
	}
	KOVO_LOG(Warning, TEXT("QueryBlockedPlayers request failed. %s"), *Error);
	TriggerOnQueryBlockedPlayersCompleteDelegates(UserId, false, Error);
	return false;
}

void FOnlineFriendsKovo::QueryBlockedPlayers_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FPendingFriendsQueryKovo Pending;
	PendingBlockedPlayersQueries.RemoveAndCopyValue(Request, Pending);
	FString Error;
	bool bSuccess = false;
	bool bNotFound = false;
	TSharedPtr<FJsonValue> Content;
	if (ReadListAnswer(TEXT("QueryBlockedPlayers"), Request, Response, bSucceeded, bNotFound, Error, Content))
	{
		// 404: the user has no block list yet; the cache stays as it is.
		if (!bNotFound)
		{
			FOnlineBlockedPlayerListUpdateKovo Answer;
			if (!Answer.FromJson(GetContentObject(Content)))
			{
				Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
			}
			else
			{
				FBlockList& List = CachedBlockedPlayers.FindOrAdd(Pending.UserId.ToString()).FindOrAdd(Pending.Name);
				List.Empty();
				for (const FString& Blocked : Answer.BlockedUsers)
				{
					if (!Blocked.IsEmpty())
					{
						List.Add(Blocked, MakeShared<FOnlineBlockedPlayerKovo>(Blocked));
					}
				}
				KOVO_LOG(Verbose, TEXT("You have %d blocked players."), List.Num());
				bSuccess = true;
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryBlockedPlayers request failed. %s"), *Error);
	}
	TriggerOnQueryBlockedPlayersCompleteDelegates(Pending.UserId, bSuccess, Error);
}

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
		if (IsQueryPending(PendingRecentPlayersQueries, UserId))
		{
			Error = FString::Printf(TEXT("Already pending for UserId=%s"), *UserId.ToString());
		}
	}
	if (Error.IsEmpty())
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		PendingRecentPlayersQueries.Add(Request, FPendingFriendsQueryKovo{FStringNetId(UserId.ToString()), Namespace});
		Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineFriendsKovo::QueryRecentPlayers_HttpRequestComplete);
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
	PendingRecentPlayersQueries.RemoveAndCopyValue(Request, Pending);
	FString Error;
	bool bSuccess = false;
	bool bNotFound = false;
	TSharedPtr<FJsonValue> Content;
	if (ReadListAnswer(TEXT("QueryRecentPlayers"), Request, Response, bSucceeded, bNotFound, Error, Content))
	{
		if (!bNotFound)
		{
			// Only an array is a list of players: anything else would empty the cache.
			const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
			if (OnlineServiceKovo::ReadJsonArray(Content, Response, Elements, Error))
			{
				TArray<TSharedRef<FOnlineRecentPlayerKovo>>& Players = CachedRecentPlayers.FindOrAdd(Pending.UserId.ToString()).FindOrAdd(Pending.Name);
				Players.Empty();
				const int32 Count = Elements->Num();
				for (const TSharedPtr<FJsonValue>& Element : *Elements)
				{
					const TSharedPtr<FJsonObject> Object = Element.IsValid() && Element->Type == EJson::Object ? Element->AsObject() : nullptr;
					if (!Object.IsValid())
					{
						continue;
					}
					TSharedRef<FOnlineRecentPlayerKovo> Player = MakeShared<FOnlineRecentPlayerKovo>(FString());
					if (Player->FromJson(Object) && Player->UserId->IsValid())
					{
						Players.Add(Player);
					}
				}
				KOVO_LOG(Verbose, TEXT("You have %d recent players."), Count);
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
