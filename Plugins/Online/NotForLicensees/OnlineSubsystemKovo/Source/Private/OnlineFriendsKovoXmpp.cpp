// The friends service's notifications over XMPP and its connection and login hooks.
#include "OnlineFriendsKovo.h"

#include "OnlineFriendsKovoPrivate.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"
#include "XmppPresence.h"

namespace
{
// These names are matched against the whole message type with case respected, while the log filter
// in OnXmppMessageReceived ignores case. A type spelled with other capitals is therefore logged
// but matches no branch.
const TCHAR* const FriendType = TEXT("com.dravikgames.friends.core.apiobjects.Friend");
const TCHAR* const FriendRemovalType = TEXT("com.dravikgames.friends.core.apiobjects.FriendRemoval");
const TCHAR* const BlockAddedType = TEXT("com.dravikgames.friends.core.apiobjects.BlockListEntryAdded");
const TCHAR* const BlockRemovedType = TEXT("com.dravikgames.friends.core.apiobjects.BlockListEntryRemoved");
const TCHAR* const BlockListType = TEXT("com.dravikgames.friends.core.apiobjects.BlockListDTO");
const TCHAR* const BlockResetType = TEXT("com.dravikgames.friends.core.apiobjects.BlockListReset");
}

// Keeps the two delegate handles in members, because HandleXmppConnectionRemoved needs them to
// unsubscribe. The bindings hold the service weakly, so a connection does not keep it alive.
void FOnlineFriendsKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlineFriendsKovo::HandleXmppConnectionCreated"));
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		XmppMessageHandle = Messages->OnMessageReceived().AddThreadSafeSP(this, &FOnlineFriendsKovo::OnXmppMessageReceived);
	}
	XmppLoginChangedHandle = Connection->OnLoginChanged().AddThreadSafeSP(this, &FOnlineFriendsKovo::OnXmppLoginChanged);
}

void FOnlineFriendsKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_LOG(Verbose, TEXT("FOnlineFriendsKovo::HandleXmppConnectionRemoved"));
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		Messages->OnMessageReceived().Remove(XmppMessageHandle);
	}
	Connection->OnLoginChanged().Remove(XmppLoginChangedHandle);
}

// Asks for the friends' presence once a user is logged in, but only when that user's friends list
// is already cached. Any other login state is ignored.
void FOnlineFriendsKovo::OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState)
{
	if (LoginState != EXmppLoginStatus::LoggedIn || !CachedFriends.Contains(UserJid.Id) || !KovoSubsystem)
	{
		return;
	}
	QueryFriendsPresence(UserJid.Id, KovoSubsystem->GetXmppConnection(FStringNetId(UserJid.Id)));
}

// Checks the sender, resolves the local user, then runs the one branch whose type matches. A
// payload that does not parse is logged and leaves the caches untouched.
void FOnlineFriendsKovo::OnXmppMessageReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppMessage>& Message)
{
	const FXmppUserJid& OwnJid = Connection->GetUserJid();
	if (Message->Type.StartsWith(TEXT("com.dravikgames.friends"), ESearchCase::IgnoreCase))
	{
		KOVO_LOG(Verbose, TEXT("FOnlineFriendsKovo::OnXmppMessageReceived user=%s from=%s [%s] [%s]"), *OwnJid.GetFullPath(), *FromJid.GetFullPath(),
			*Message->Type, *Message->Payload);
	}
	// Only the backend speaks for the friends service; anything else is another service's.
	if (!FromJid.Id.Equals(TEXT("xmpp-admin"), ESearchCase::IgnoreCase) || !FromJid.Domain.Equals(OwnJid.Domain, ESearchCase::IgnoreCase))
	{
		return;
	}
	const FStringNetId UserId(OwnJid.Id);
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	int32 LocalUserNum = 0;
	const bool bKnownUser = Identity.IsValid() && Identity->GetLocalUserIdx(UserId, LocalUserNum);
	if (!bKnownUser)
	{
		LocalUserNum = 0;
	}
	// Captures by reference, so it may only be called while this method runs. Record is a prefix
	// that brings its own trailing space; the friend branches pass an empty one.
	auto ParseError = [&](const TCHAR* Record)
	{
		KOVO_LOG(Warning, TEXT("FOnlineFriendsKovo::OnXmppMessageReceived %sError parsing payload user=%s from=%s [%s] [%s]"), Record, *OwnJid.GetFullPath(),
			*FromJid.GetFullPath(), *Message->Type, *Message->Payload);
	};
	const FString& Type = Message->Type;
	const IXmppPresencePtr Presence = Connection->Presence();

	if (Type.Equals(FriendType, ESearchCase::CaseSensitive))
	{
		FOnlineFriendKovo Friend(KovoSubsystem, FString(), FString(), FString());
		if (!Friend.FromJson(Message->Payload))
		{
			ParseError(TEXT(""));
			return;
		}
		const EInviteStatus::Type Status = Friend.GetInviteStatus();
		if (Status == EInviteStatus::Accepted)
		{
			// The invite delegates fire before UpdateCachedFriend, so a listener that reads the
			// cache here still finds the state from before this message. OnFriendsChange fires
			// after the update.
			TriggerOnInviteAcceptedDelegates(UserId, *Friend.UserId);
			RepublishPresence(Connection);
		}
		else if (Status == EInviteStatus::PendingInbound)
		{
			TriggerOnInviteReceivedDelegates(UserId, *Friend.UserId);
		}
		UpdateCachedFriend(LocalUserNum, Friend, true);
		TriggerOnFriendsChangeDelegates(LocalUserNum);
		// Only an accepted friend is asked for presence; a pending invite in either direction is
		// cached and announced without a query.
		if (Status == EInviteStatus::Accepted && Presence.IsValid())
		{
			Presence->QueryPresence(Friend.UserId->ToString());
		}
		return;
	}
	if (Type.Equals(FriendRemovalType, ESearchCase::CaseSensitive))
	{
		FOnlineFriendRemovalKovo Removal;
		if (!Removal.FromJson(Message->Payload))
		{
			ParseError(TEXT(""));
			return;
		}
		const FStringNetId FriendId(Removal.AccountId);
		// Another reason fires neither specific delegate, yet the friend still leaves the cache
		// and the general change is announced.
		if (Removal.Reason.Equals(TEXT("REJECTED"), ESearchCase::CaseSensitive))
		{
			TriggerOnInviteRejectedDelegates(UserId, FriendId);
		}
		else if (Removal.Reason.Equals(TEXT("DELETED"), ESearchCase::CaseSensitive))
		{
			TriggerOnFriendRemovedDelegates(UserId, FriendId);
		}
		RemoveCachedFriend(LocalUserNum, Removal.AccountId);
		TriggerOnFriendsChangeDelegates(LocalUserNum);
		return;
	}
	if (Type.Equals(BlockAddedType, ESearchCase::CaseSensitive))
	{
		FOnlineBlockedPlayerAddKovo Added;
		if (!Added.FromJson(Message->Payload))
		{
			ParseError(TEXT("FOnlineBlockedPlayerAddKovo "));
			return;
		}
		// An empty id names no player. Returning here also avoids creating a block list through
		// FindOrAddBlockList.
		if (Added.AccountId.IsEmpty())
		{
			return;
		}
		FBlockList& List = FindOrAddBlockList(UserId.ToString());
		// A repeated notification keeps the entry that is already there; the change is still
		// reapplied and announced.
		if (!List.Contains(Added.AccountId))
		{
			List.Add(Added.AccountId, MakeShared<FOnlineBlockedPlayerKovo>(Added.AccountId));
		}
		ReapplyBlockListChanges(UserId.ToString());
		// The list is keyed by account id and is updated even for a user without a local index.
		// Only the delegate needs the index, so only the delegate is skipped.
		if (bKnownUser)
		{
			TriggerOnBlockListChangeDelegates(LocalUserNum, BlockedPlayersListName);
		}
		return;
	}
	if (Type.Equals(BlockRemovedType, ESearchCase::CaseSensitive))
	{
		FOnlineBlockedPlayerRemoveKovo Removed;
		if (!Removed.FromJson(Message->Payload))
		{
			ParseError(TEXT("FOnlineBlockedPlayerRemoveKovo "));
			return;
		}
		// Looks up without adding: a removal for a user who has no cached list ends here, with
		// nothing reapplied and nobody notified.
		FBlockLists* Lists = Removed.AccountId.IsEmpty() ? nullptr : CachedBlockedPlayers.Find(UserId.ToString());
		FBlockList* List = Lists ? Lists->Find(BlockedPlayersListName) : nullptr;
		if (!List)
		{
			return;
		}
		List->Remove(Removed.AccountId);
		ReapplyBlockListChanges(UserId.ToString());
		if (bKnownUser)
		{
			TriggerOnBlockListChangeDelegates(LocalUserNum, BlockedPlayersListName);
		}
		return;
	}
	if (Type.Equals(BlockListType, ESearchCase::CaseSensitive))
	{
		FOnlineBlockedPlayerListUpdateKovo Update;
		if (!Update.FromJson(Message->Payload))
		{
			ParseError(TEXT("FOnlineBlockedPlayerListUpdateKovo "));
			return;
		}
		FBlockList& List = FindOrAddBlockList(UserId.ToString());
		// The message carries the full list, so it replaces the cached one instead of merging.
		// With "a", "" and "b" in the payload, two entries remain.
		List.Empty();
		for (const FString& Blocked : Update.BlockedUsers)
		{
			if (!Blocked.IsEmpty())
			{
				List.Add(Blocked, MakeShared<FOnlineBlockedPlayerKovo>(Blocked));
			}
		}
		KOVO_LOG(Verbose, TEXT("You have %d blocked players."), List.Num());
		ReapplyBlockListChanges(UserId.ToString());
		if (bKnownUser)
		{
			TriggerOnBlockListChangeDelegates(LocalUserNum, BlockedPlayersListName);
		}
		return;
	}
	if (Type.Equals(BlockResetType, ESearchCase::CaseSensitive))
	{
		// No field of the record is used; parsing only confirms that the payload is readable
		// before the list is emptied.
		FOnlineBlockedPlayerListResetKovo Reset;
		if (!Reset.FromJson(Message->Payload))
		{
			ParseError(TEXT("FOnlineBlockedPlayerListResetKovo "));
			return;
		}
		FindOrAddBlockList(UserId.ToString()).Empty();
		ReapplyBlockListChanges(UserId.ToString());
		KOVO_LOG(Verbose, TEXT("Block list cleared by XMPP notification"));
		if (bKnownUser)
		{
			TriggerOnBlockListChangeDelegates(LocalUserNum, BlockedPlayersListName);
		}
	}
}
