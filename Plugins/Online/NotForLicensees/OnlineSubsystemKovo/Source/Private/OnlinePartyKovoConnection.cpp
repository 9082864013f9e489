#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"
#include "XmppMultiUserChat.h"

void FOnlinePartySystemKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::HandleXmppConnectionCreated"));
	FXmppPartyHandles& Handles = XmppHandles.FindOrAdd(&Connection.Get());
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		Handles.MessageReceived = Messages->OnMessageReceived().AddThreadSafeSP(this, &FOnlinePartySystemKovo::XmppMessage);
	}
	if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
	{
		Handles.RoomCreated = Muc->OnRoomCreated().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppJoinRoom);
		Handles.JoinPublicRoom = Muc->OnJoinPublicRoom().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppJoinRoom);
		Handles.JoinPrivateRoom = Muc->OnJoinPrivateRoom().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppJoinRoom);
		Handles.RoomMemberExit = Muc->OnRoomMemberExit().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppRoomMemberExit);
	}
	Handles.LoginChanged = Connection->OnLoginChanged().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppLoginChanged);
}

void FOnlinePartySystemKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::HandleXmppConnectionRemoved"));
	FXmppPartyHandles Handles;
	if (XmppHandles.RemoveAndCopyValue(&Connection.Get(), Handles))
	{
		if (const IXmppMessagesPtr Messages = Connection->Messages())
		{
			Messages->OnMessageReceived().Remove(Handles.MessageReceived);
		}
		if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
		{
			Muc->OnRoomCreated().Remove(Handles.RoomCreated);
			Muc->OnJoinPublicRoom().Remove(Handles.JoinPublicRoom);
			Muc->OnJoinPrivateRoom().Remove(Handles.JoinPrivateRoom);
			Muc->OnRoomMemberExit().Remove(Handles.RoomMemberExit);
		}
		Connection->OnLoginChanged().Remove(Handles.LoginChanged);
	}
	CompleteDroppedOperations(Connection->GetUserJid().Id);
}

namespace
{
	/** Takes out of Ops the entries of that local user, keeping the table order. */
	template <typename OpType>
	TArray<TPair<FString, OpType>> TakeOpsOfUser(TMap<FString, OpType>& Ops, const FString& LocalUserText)
	{
		TArray<TPair<FString, OpType>> Taken;
		for (auto It = Ops.CreateIterator(); It; ++It)
		{
			if (It->Value.LocalUserId->ToString().Equals(LocalUserText, ESearchCase::IgnoreCase))
			{
				Taken.Emplace(It->Key, It->Value);
				It.RemoveCurrent();
			}
		}
		return Taken;
	}
}

void FOnlinePartySystemKovo::CompleteDroppedOperations(const FString& LocalUserText)
{
	// Taken out first: a completion may start a new operation.
	const auto Leaves = TakeOpsOfUser(PendingLeaveOps, LocalUserText);
	const auto Creates = TakeOpsOfUser(PendingCreateOps, LocalUserText);
	const auto Joins = TakeOpsOfUser(PendingJoinOps, LocalUserText);
	const auto Promotes = TakeOpsOfUser(PendingPromoteOps, LocalUserText);
	TArray<TPair<FString, FPartyPendingKickOpKovo>> Kicks;
	for (auto It = PendingKickOps.CreateIterator(); It; ++It)
	{
		for (TPair<FString, FPartyPendingKickOpKovo>& Kick : TakeOpsOfUser(It->Value, LocalUserText))
		{
			Kicks.Add(MoveTemp(Kick));
		}
		if (It->Value.Num() == 0)
		{
			It.RemoveCurrent();
		}
	}

	// The connection that would have carried the answers is gone: each caller hears it now,
	// with the code its time-out would have given.
	for (const auto& Entry : Leaves)
	{
		Entry.Value.Delegate.ExecuteIfBound(*Entry.Value.LocalUserId, *Entry.Value.PartyId, -94);
	}
	for (const auto& Entry : Creates)
	{
		Entry.Value.Delegate.ExecuteIfBound(*Entry.Value.LocalUserId, Entry.Value.PartyId, -95);
	}
	for (const auto& Entry : Joins)
	{
		Entry.Value.Delegate.ExecuteIfBound(*Entry.Value.LocalUserId, *Entry.Value.PartyId, -87, 0);
	}
	for (const auto& Entry : Kicks)
	{
		Entry.Value.Delegate.ExecuteIfBound(*Entry.Value.LocalUserId, *Entry.Value.PartyId, FUniqueNetIdString(Entry.Key), -94);
	}
	for (const auto& Entry : Promotes)
	{
		const FUniqueNetIdString NoTarget{FString()};
		Entry.Value.Delegate.ExecuteIfBound(*Entry.Value.LocalUserId, *Entry.Value.PartyId,
			Entry.Value.TargetMemberId.IsValid() ? *Entry.Value.TargetMemberId : static_cast<const FUniqueNetId&>(NoTarget), -92);
	}
}

void FOnlinePartySystemKovo::HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus)
{
	if (LoginStatus != ELoginStatus::LoggedIn || !CommandLineJoinInfo.IsValid() || bCommandLineJoinInfoHandedOut)
	{
		return;
	}
	// Shares the handed-out flag with ConsumeCommandLineJoinInfo: whichever runs first takes it.
	bCommandLineJoinInfoHandedOut = true;
	PendingInvites.FindOrAdd(UserId.ToString()).Add(CommandLineJoinInfo.ToSharedRef());
}

// Room events are not read yet.
void FOnlinePartySystemKovo::OnXmppJoinRoom(const TSharedRef<IXmppConnection>&, bool, const FString&, const FString&) {}
void FOnlinePartySystemKovo::OnXmppRoomMemberExit(const TSharedRef<IXmppConnection>&, const FString&, const FXmppUserJid&) {}
void FOnlinePartySystemKovo::OnXmppLoginChanged(const FXmppUserJid&, EXmppLoginStatus::Type) {}

void FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray(bool bSuccess, const TArray<FString>& SanitizedNames, FUniqueNetIdRef LocalUserId,
	TSharedRef<FOnlinePartyInfoKovo> Party, TArray<TSharedRef<FOnlinePartyMemberKovo>> Members)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Current = FindPartyWithMember(*LocalUserId, *Party->PartyId);
	if (!Current.IsValid() || Current.Get() != &Party.Get())
	{
		KOVO_PARTY_LOG(Log, TEXT("FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray completed for party we are no longer in '%s'."), *Party->PartyId->ToString());
		return;
	}
	bool bAnyJoined = false;
	for (int32 Index = 0; Index < Members.Num(); ++Index)
	{
		FOnlinePartyMemberKovo& Member = *Members[Index];
		// A short answer cleans only the names it holds.
		if (bSuccess && SanitizedNames.IsValidIndex(Index))
		{
			Member.SanitizedDisplayName = SanitizedNames[Index];
		}
		else
		{
			KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray failed to sanitize name '%s'."), *Member.DisplayName);
			Member.SanitizedDisplayName = Member.DisplayName;
		}
		Member.bSanitizingName = false;
		if (bSanitizingInProgress)
		{
			continue;
		}
		const TSharedRef<FOnlinePartyMemberKovo>* Entry = Party->Members.Find(Member.UserId->ToString());
		if (Entry == nullptr || &Entry->Get() != &Member)
		{
			continue;
		}
		if (!(*Member.UserId == *LocalUserId))
		{
			bAnyJoined = true;
			TriggerOnPartyMemberJoinedDelegates(*LocalUserId, *Party->PartyId, *Member.UserId);
			if (Member.bHasData)
			{
				TriggerOnPartyMemberDataReceivedDelegates(*LocalUserId, *Party->PartyId, *Member.UserId, *Member.MemberData);
			}
		}
		if (Party->IsLeader(*Member.UserId))
		{
			TriggerOnPartyMemberChangedDelegates(*LocalUserId, *Party->PartyId, *Party->LeaderId, EMemberChangedReason::Promoted);
		}
	}
	if (bAnyJoined)
	{
		PublishPartyInfoToPresence(*LocalUserId, *Party);
	}
}
