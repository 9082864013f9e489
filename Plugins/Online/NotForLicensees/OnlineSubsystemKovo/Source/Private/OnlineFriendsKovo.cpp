#include "OnlineFriendsKovo.h"

#include "OnlineIdentityKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"

namespace
{
	template <typename ValueType>
	void CancelPendingRequests(TMap<FHttpRequestPtr, ValueType>& Pending)
	{
		// Cancelling completes on a later tick; take the map first so that nothing walks it twice.
		TMap<FHttpRequestPtr, ValueType> Requests = MoveTemp(Pending);
		Pending.Empty();
		for (const auto& Entry : Requests)
		{
			if (Entry.Key.IsValid())
			{
				Entry.Key->CancelRequest();
			}
		}
	}
}

FOnlineFriendsKovo::FOnlineFriendsKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineFriendsKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryFriendsListUrl"), QueryFriendsListUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SendInviteUrl"), SendInviteUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("AcceptInviteUrl"), AcceptInviteUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RejectInviteUrl"), RejectInviteUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("DeleteFriendUrl"), DeleteFriendUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("DeleteFriendsListUrl"), DeleteFriendsListUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryRecentPlayersUrl"), QueryRecentPlayersUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryBlockedPlayersUrl"), QueryBlockedPlayersUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SendBlockUrl"), SendBlockUrl);
}

FOnlineFriendsKovo::~FOnlineFriendsKovo() = default;

bool FOnlineFriendsKovo::ReadFriendsList(int32 /*LocalUserNum*/, const FString& /*ListName*/, const FOnReadFriendsListComplete& /*Delegate*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::ReadFriendsList"));
	return false;
}

bool FOnlineFriendsKovo::DeleteFriendsList(int32 /*LocalUserNum*/, const FString& /*ListName*/, const FOnDeleteFriendsListComplete& /*Delegate*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::DeleteFriendsList"));
	return false;
}

bool FOnlineFriendsKovo::SendInvite(int32 /*LocalUserNum*/, const FUniqueNetId& /*FriendId*/, const FString& /*ListName*/, const FOnSendInviteComplete& /*Delegate*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::SendInvite"));
	return false;
}

bool FOnlineFriendsKovo::AcceptInvite(int32 /*LocalUserNum*/, const FUniqueNetId& /*FriendId*/, const FString& /*ListName*/, const FOnAcceptInviteComplete& /*Delegate*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::AcceptInvite"));
	return false;
}

bool FOnlineFriendsKovo::RejectInvite(int32 /*LocalUserNum*/, const FUniqueNetId& /*FriendId*/, const FString& /*ListName*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::RejectInvite"));
	return false;
}

bool FOnlineFriendsKovo::DeleteFriend(int32 /*LocalUserNum*/, const FUniqueNetId& /*FriendId*/, const FString& /*ListName*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::DeleteFriend"));
	return false;
}

bool FOnlineFriendsKovo::GetFriendsList(int32 LocalUserNum, const FString& /*ListName*/, TArray<TSharedRef<FOnlineFriend>>& OutFriends)
{
	OutFriends.Empty();

	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	if (!Identity.IsValid())
	{
		KOVO_LOG(Warning, TEXT("GetFriendsList: no identity service. LocalUserNum=%d"), LocalUserNum);
		return false;
	}
	const FUniqueNetIdPtr UserId = Identity->GetUniquePlayerId(LocalUserNum);
	if (!UserId.IsValid() || !UserId->IsValid())
	{
		KOVO_LOG(Warning, TEXT("GetFriendsList: no valid user. LocalUserNum=%d"), LocalUserNum);
		return false;
	}
	const TArray<TSharedRef<FOnlineFriend>>* Friends = CachedFriends.Find(UserId->ToString());
	if (Friends == nullptr)
	{
		KOVO_LOG(Warning, TEXT("GetFriendsList: no friends list cached. user=%s"), *UserId->ToString());
		return false;
	}
	OutFriends = *Friends;
	return true;
}

TSharedPtr<FOnlineFriend> FOnlineFriendsKovo::GetFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName)
{
	TArray<TSharedRef<FOnlineFriend>> Friends;
	if (GetFriendsList(LocalUserNum, ListName, Friends))
	{
		for (const TSharedRef<FOnlineFriend>& Friend : Friends)
		{
			if (*Friend->GetUserId() == FriendId)
			{
				return Friend;
			}
		}
	}
	return nullptr;
}

bool FOnlineFriendsKovo::IsFriend(int32 LocalUserNum, const FUniqueNetId& FriendId, const FString& ListName)
{
	const TSharedPtr<FOnlineFriend> Friend = GetFriend(LocalUserNum, FriendId, ListName);
	return Friend.IsValid() && Friend->GetInviteStatus() == EInviteStatus::Accepted;
}

bool FOnlineFriendsKovo::QueryRecentPlayers(const FUniqueNetId& /*UserId*/, const FString& /*Namespace*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::QueryRecentPlayers"));
	return false;
}

bool FOnlineFriendsKovo::GetRecentPlayers(const FUniqueNetId& UserId, const FString& /*Namespace*/, TArray<TSharedRef<FOnlineRecentPlayer>>& OutRecentPlayers)
{
	OutRecentPlayers.Empty();
	if (const TArray<TSharedRef<FOnlineRecentPlayer>>* RecentPlayers = CachedRecentPlayers.Find(UserId.ToString()))
	{
		OutRecentPlayers = *RecentPlayers;
		return true;
	}
	return false;
}

bool FOnlineFriendsKovo::BlockPlayer(int32 /*LocalUserNum*/, const FUniqueNetId& /*PlayerId*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::BlockPlayer"));
	return false;
}

bool FOnlineFriendsKovo::UnblockPlayer(int32 /*LocalUserNum*/, const FUniqueNetId& /*PlayerId*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::UnblockPlayer"));
	return false;
}

bool FOnlineFriendsKovo::QueryBlockedPlayers(const FUniqueNetId& /*UserId*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineFriendsKovo::QueryBlockedPlayers"));
	return false;
}

bool FOnlineFriendsKovo::GetBlockedPlayers(const FUniqueNetId& /*UserId*/, TArray<TSharedRef<FOnlineBlockedPlayer>>& OutBlockedPlayers)
{
	// No block list is cached until block lists are queried.
	OutBlockedPlayers.Empty();
	return false;
}

void FOnlineFriendsKovo::DumpBlockedPlayers() const
{
	KOVO_LOG(Log, TEXT("FOnlineFriendsKovo: no block lists cached"));
}

void FOnlineFriendsKovo::PreUnload()
{
	CancelPendingRequests(PendingFriendsRequests);
	CancelPendingRequests(PendingRecentPlayersQueries);
	CancelPendingRequests(PendingBlockedPlayersQueries);
}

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
	XmppMessageHandle.Reset();
	XmppLoginChangedHandle.Reset();
}

void FOnlineFriendsKovo::HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus)
{
	if (LoginStatus == ELoginStatus::NotLoggedIn)
	{
		const FString UserIdStr = UserId.ToString();
		CachedRecentPlayers.Remove(UserIdStr);
		CachedFriends.Remove(UserIdStr);
	}
}

void FOnlineFriendsKovo::OnXmppMessageReceived(const TSharedRef<IXmppConnection>& /*Connection*/, const FXmppUserJid& /*FromJid*/, const TSharedRef<FXmppMessage>& /*Message*/)
{
	// Friends and block-list notifications are not read yet.
}

void FOnlineFriendsKovo::OnXmppLoginChanged(const FXmppUserJid& /*UserJid*/, EXmppLoginStatus::Type /*LoginState*/)
{
}

bool FOnlineFriendsKovo::IsFriendOfUser(const FUniqueNetId& LocalUserId, const FUniqueNetId& FriendId) const
{
	const TArray<TSharedRef<FOnlineFriend>>* Friends = CachedFriends.Find(LocalUserId.ToString());
	if (Friends == nullptr)
	{
		return false;
	}
	for (const TSharedRef<FOnlineFriend>& Friend : *Friends)
	{
		if (*Friend->GetUserId() == FriendId)
		{
			return Friend->GetInviteStatus() == EInviteStatus::Accepted;
		}
	}
	return false;
}
