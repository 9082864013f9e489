// A started subsystem whose party system the tests fill directly, with friends and presence
// services whose answers the test sets.
#pragma once

#include <gtest/gtest.h>

#include "CoreMinimal.h"
#include "Interfaces/OnlinePresenceInterface.h"
#include "OnlineFriendsKovo.h"
#include "OnlinePartyKovo.h"
#include "OnlinePresenceKovo.h"
#include "SubsystemKovoTestFixture.h"
#include "XmppMessages.h"

class FOnlinePartySystemKovoTestAccess
{
public:
	static TMap<FString, TSharedRef<FOnlinePartyInfoKovo>>& Parties(FOnlinePartySystemKovo& Party) { return Party.Parties; }
	static TMap<FString, TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>>& PendingInvites(FOnlinePartySystemKovo& Party) { return Party.PendingInvites; }
	static TArray<float> Timeouts(const FOnlinePartySystemKovo& Party)
	{
		return {Party.PartyPendingCreateResponseTimeout, Party.PartyPendingJoinResponseTimeout, Party.PartyPendingLeaveResponseTimeout,
			Party.PartyPendingKickResponseTimeout, Party.PartyPendingJoinRequestTimeout, Party.MemberDisconnectGraceTime};
	}
	static TMap<FString, FPartyPendingJoinOpKovo>& PendingJoinOps(FOnlinePartySystemKovo& Party) { return Party.PendingJoinOps; }
	static TMap<FString, FPartyPendingLeaveOpKovo>& PendingLeaveOps(FOnlinePartySystemKovo& Party) { return Party.PendingLeaveOps; }
	static TMap<FString, FPartyPendingCreateOpKovo>& PendingCreateOps(FOnlinePartySystemKovo& Party) { return Party.PendingCreateOps; }
	static TMap<FString, TMap<FString, FPartyPendingKickOpKovo>>& PendingKickOps(FOnlinePartySystemKovo& Party) { return Party.PendingKickOps; }
	static TMap<FString, FPartyPendingPromoteOpKovo>& PendingPromoteOps(FOnlinePartySystemKovo& Party) { return Party.PendingPromoteOps; }
	static int32 NumBoundConnections(const FOnlinePartySystemKovo& Party) { return Party.XmppHandles.Num(); }
	static bool& SanitizingInProgress(FOnlinePartySystemKovo& Party) { return Party.bSanitizingInProgress; }

	static bool Send(FOnlinePartySystemKovo& Party, const FUniqueNetId& LocalUserId, const FUniqueNetId& RecipientId,
		const FPartyMessageKovo& Message, const FString& Resource)
	{
		return Party.SendXmppMessage(LocalUserId, RecipientId, Message, Resource);
	}
	static bool SendToParty(FOnlinePartySystemKovo& Party, const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Info,
		const FPartyMessageKovo& Message, bool bSkipLocalUser, const FUniqueNetId& ExcludedUserId)
	{
		return Party.SendXmppMessageToParty(LocalUserId, Info, Message, bSkipLocalUser, ExcludedUserId);
	}
	static void Receive(FOnlinePartySystemKovo& Party, const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid,
		const TSharedRef<FXmppMessage>& Message)
	{
		Party.XmppMessage(Connection, FromJid, Message);
	}
	static void JoinRoomResult(FOnlinePartySystemKovo& Party, const TSharedRef<IXmppConnection>& Connection, bool bSuccess, const FString& RoomId,
		const FString& Error)
	{
		Party.OnXmppJoinRoom(Connection, bSuccess, RoomId, Error);
	}
	static void Sanitized(FOnlinePartySystemKovo& Party, bool bSuccess, const TArray<FString>& Names, const FUniqueNetIdRef& LocalUserId,
		const TSharedRef<FOnlinePartyInfoKovo>& Info, const TArray<TSharedRef<FOnlinePartyMemberKovo>>& Members)
	{
		Party.HandleSanitizedPartyMemberArray(bSuccess, Names, LocalUserId, Info, Members);
	}
	static void PublishToPresence(FOnlinePartySystemKovo& Party, const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Info)
	{
		Party.PublishPartyInfoToPresence(LocalUserId, Info);
	}
	static bool SendConfig(FOnlinePartySystemKovo& Party, const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Info, FString& OutError)
	{
		return Party.SendPartyConfigToMembers(LocalUserId, Info, OutError);
	}
	static float& PendingCreateResponseTimeout(FOnlinePartySystemKovo& Party) { return Party.PartyPendingCreateResponseTimeout; }
	static bool IsRepeated(FOnlinePartySystemKovo& Party, const FXmppUserJid& OwnJid, const FXmppUserJid& FromJid, const FXmppMessage& Message)
	{
		return Party.IsRepeatedMessage(OwnJid, FromJid, Message);
	}
	static int32 NumRememberedMessages(const FOnlinePartySystemKovo& Party) { return Party.RecentMessageSet.Num(); }
	static constexpr int32 MaxRememberedMessages = FOnlinePartySystemKovo::MaxRecentMessages;
	/** Hands a received record to its handler as the receive path does. */
	static void Dispatch(FOnlinePartySystemKovo& Party, const FString& LocalUserId, const FString& SenderId, const TSharedRef<FPartyMessageKovo>& Record)
	{
		Party.DispatchPartyMessage(FUniqueNetIdString(LocalUserId), FUniqueNetIdString(SenderId), FXmppUserJid(SenderId, TEXT("kovo.test"), TEXT("res")), Record);
	}
};

namespace KovoPartyTests
{
/** Friends as the test declares them: local user id text -> friend id texts (exact). */
class FTestFriendsKovo : public FOnlineFriendsKovo
{
public:
	using FOnlineFriendsKovo::FOnlineFriendsKovo;

	virtual bool IsFriendOfUser(const FUniqueNetId& LocalUserId, const FUniqueNetId& FriendId) const override
	{
		const TArray<FString>* List = Friends.Find(LocalUserId.ToString());
		return List != nullptr && List->ContainsByPredicate([&FriendId](const FString& Id) { return Id.Equals(FriendId.ToString(), ESearchCase::CaseSensitive); });
	}

	TMap<FString, TArray<FString>> Friends;
};

/** Cached presences as the test sets them, keyed by user id text. */
class FTestPresenceKovo : public FOnlinePresenceKovo
{
public:
	using FOnlinePresenceKovo::FOnlinePresenceKovo;

	virtual EOnlineCachedResult::Type GetCachedPresenceForApp(const FUniqueNetId& /*LocalUserId*/, const FUniqueNetId& User,
		const FString& AppId, TSharedPtr<FOnlineUserPresence>& OutPresence) override
	{
		AskedAppIds.Add(AppId);
		const TSharedRef<FOnlineUserPresence>* Found = Presences.Find(User.ToString());
		if (Found == nullptr)
		{
			return EOnlineCachedResult::NotFound;
		}
		OutPresence = *Found;
		return EOnlineCachedResult::Success;
	}

	TSharedRef<FOnlineUserPresence> SetProperty(const FString& UserId, const FString& Key, const FString& Value)
	{
		TSharedRef<FOnlineUserPresence>& Presence = Presences.FindOrAdd(UserId, MakeShared<FOnlineUserPresence>());
		Presence->Status.Properties.Add(Key, FVariantData(Value));
		return Presence;
	}

	/** The user's own presence as the presence service caches it once the game has set one. */
	void CacheOwnPresence(const FString& UserId)
	{
		CachedPresence.Add(UserId, MakeShared<FOnlineUserPresenceKovo>());
	}
	TSharedPtr<FOnlineUserPresence> OwnPresence(const FString& UserId) const
	{
		const TSharedRef<FOnlineUserPresenceKovo>* Found = CachedPresence.Find(UserId);
		return Found ? TSharedPtr<FOnlineUserPresence>(*Found) : nullptr;
	}

	/** Recorded and cached; nothing goes out. */
	virtual void SetPresence(const FUniqueNetId& User, const FOnlineUserPresenceStatus& Status, const FOnPresenceTaskCompleteDelegate& Delegate) override
	{
		SetCalls.Add(User.ToString());
		CachedPresence.FindOrAdd(User.ToString(), MakeShared<FOnlineUserPresenceKovo>())->Status.Properties = Status.Properties;
		Delegate.ExecuteIfBound(User, true);
	}

	TMap<FString, TSharedRef<FOnlineUserPresence>> Presences;
	TArray<FString> AskedAppIds;
	TArray<FString> SetCalls;
};

inline FStringNetId Id(const FString& Text)
{
	return FStringNetId(Text);
}

class FPartyKovoFixture : public KovoSubsystemTests::FKovoSubsystemFixture
{
protected:
	void SetUp() override
	{
		FKovoSubsystemFixture::SetUp();
		StartSubsystem(TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nAppName=PartyTestApp\n")
					   TEXT("[OnlineSubsystem]\nPartyPendingCreateResponseTimeout=10\nPartyPendingJoinResponseTimeout=10\n")
					   TEXT("PartyPendingLeaveResponseTimeout=10\nPartyPendingKickResponseTimeout=10\nPartyPendingJoinRequestTimeout=10\n"));
		System = Subsystem->GetKovoPartyService();
		ASSERT_TRUE(System.IsValid());

		SavedFriends = FOnlineSubsystemKovoTestAccess::Friends(*Subsystem);
		SavedPresence = FOnlineSubsystemKovoTestAccess::Presence(*Subsystem);
		Friends = MakeShareable(new FTestFriendsKovo(Subsystem.Get()));
		Presence = MakeShareable(new FTestPresenceKovo(Subsystem.Get()));
		FOnlineSubsystemKovoTestAccess::Friends(*Subsystem) = Friends;
		FOnlineSubsystemKovoTestAccess::Presence(*Subsystem) = Presence;
	}

	void TearDown() override
	{
		if (Subsystem.IsValid())
		{
			FOnlineSubsystemKovoTestAccess::Friends(*Subsystem) = SavedFriends;
			FOnlineSubsystemKovoTestAccess::Presence(*Subsystem) = SavedPresence;
		}
		SavedFriends.Reset();
		SavedPresence.Reset();
		Friends.Reset();
		Presence.Reset();
		System.Reset();
		FKovoSubsystemFixture::TearDown();
	}

	TMap<FString, TSharedRef<FOnlinePartyInfoKovo>>& Parties() { return FOnlinePartySystemKovoTestAccess::Parties(*System); }
	TMap<FString, TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>>& Invites() { return FOnlinePartySystemKovoTestAccess::PendingInvites(*System); }

	/** A party in the party table, Active, with that leader (none when empty). */
	TSharedRef<FOnlinePartyInfoKovo> AddParty(const FString& PartyId, uint32 TypeId = 1, const FString& LeaderId = FString(),
		EPartyStateKovo State = EPartyStateKovo::Active)
	{
		TSharedRef<FOnlinePartyInfoKovo> Party = MakeShared<FOnlinePartyInfoKovo>(Subsystem.Get(),
			MakeShared<const FOnlinePartyIdKovo>(PartyId), FOnlinePartyTypeId(TypeId));
		if (!LeaderId.IsEmpty())
		{
			Party->LeaderId = MakeShared<const FStringNetId>(LeaderId);
		}
		Party->State = State;
		Parties().Add(PartyId, Party);
		return Party;
	}

	static TSharedRef<FOnlinePartyMemberKovo> AddMember(FOnlinePartyInfoKovo& Party, const FString& UserId,
		EPartyMemberStateKovo State = EPartyMemberStateKovo::Active, bool bSanitizing = false, const FString& DisplayName = TEXT("name"))
	{
		TSharedRef<FOnlinePartyMemberKovo> Member =
			MakeShared<FOnlinePartyMemberKovo>(UserId, DisplayName, FString(), TEXT("win"), TEXT("res"), State);
		Member->bSanitizingName = bSanitizing;
		Party.Members.Add(UserId, Member);
		return Member;
	}

	FOnlinePartySystemKovoPtr System;
	TSharedPtr<FTestFriendsKovo, ESPMode::ThreadSafe> Friends;
	TSharedPtr<FTestPresenceKovo, ESPMode::ThreadSafe> Presence;
	FOnlineFriendsKovoPtr SavedFriends;
	FOnlinePresenceKovoPtr SavedPresence;
};
} // namespace KovoPartyTests
