// The party system's clock: every frame it times out operations that got no answer, ends the
// grace of disconnected members, sends changed data, opens and leaves party rooms and removes
// departed members and parties. It acts for local user 0. An idle frame allocates nothing.
#include "OnlinePartyKovo.h"

#include "Interfaces/OnlineChatInterface.h"
#include "Interfaces/OnlineIdentityInterface.h"
#include "OnlineSubsystemKovo.h"

namespace
{
	const FUniqueNetIdString& NoExcludedUser()
	{
		static const FUniqueNetIdString None;
		return None;
	}

	bool IsExitingState(EPartyMemberStateKovo State)
	{
		return State == EPartyMemberStateKovo::Left || State == EPartyMemberStateKovo::RemovedOnDisconnect ||
			State == EPartyMemberStateKovo::Kicked || State == EPartyMemberStateKovo::CleanUp;
	}

	/** The frame's step: at most 1 s (a stall must not expire everything at once), never negative. */
	double ClampDeltaTime(float DeltaTime)
	{
		const double Step = DeltaTime;
		if (!(Step <= 1.0))
		{
			return 1.0; // also NaN
		}
		return Step < 0.0 ? 0.0 : Step;
	}

	/**
	 * Moves the entries that ended out of the table: every entry when bEndAll, else those whose
	 * elapsed time reached the time-out. Their completions run after the walk, so that a
	 * completion may start a new operation of the same kind.
	 */
	template <typename OpType>
	void TakeEndedOps(TMap<FString, OpType>& Ops, double DeltaSeconds, float Timeout, bool bEndAll, TArray<TPair<FString, OpType>>& OutEnded)
	{
		if (Ops.IsEmpty() || (!bEndAll && Timeout <= 0.0f))
		{
			return;
		}
		for (auto It = Ops.CreateIterator(); It; ++It)
		{
			if (!bEndAll)
			{
				It->Value.ElapsedTime += DeltaSeconds;
				if (It->Value.ElapsedTime < Timeout)
				{
					continue;
				}
			}
			OutEnded.Emplace(It->Key, It->Value);
			It.RemoveCurrent();
		}
	}
}

void FOnlinePartySystemKovo::Tick(float DeltaTime)
{
	// The counts of held-back warnings are written once their interval has passed, even when
	// their sender went quiet.
	PeerWarnings.Flush();
	const bool bAnyPending = !PendingCreateOps.IsEmpty() || !PendingJoinOps.IsEmpty() || !PendingLeaveOps.IsEmpty() ||
		!PendingKickOps.IsEmpty() || !PendingPromoteOps.IsEmpty();
	if (!bAnyPending && Parties.IsEmpty())
	{
		return;
	}

	const IOnlineIdentityPtr Identity = KovoSubsystem != nullptr ? KovoSubsystem->GetIdentityInterface() : nullptr;
	const FUniqueNetIdPtr UserIdPtr = Identity.IsValid() ? Identity->GetUniquePlayerId(0) : nullptr;
	const FUniqueNetId* UserId = UserIdPtr.IsValid() && UserIdPtr->IsValid() ? UserIdPtr.Get() : nullptr;
	const bool bHasAccount = UserId != nullptr && Identity->GetUserAccount(*UserId).IsValid();
	const double DeltaSeconds = ClampDeltaTime(DeltaTime);

	if (bAnyPending)
	{
		TickPendingOperations(DeltaSeconds, bHasAccount);
	}

	// Member lookups by the id's own text: a copy of it would allocate every frame.
	FString UserIdCopy;
	const FUniqueNetIdString* UserIdString = UserId != nullptr ? dynamic_cast<const FUniqueNetIdString*>(UserId) : nullptr;
	if (UserId != nullptr && UserIdString == nullptr)
	{
		UserIdCopy = UserId->ToString();
	}
	const FString& UserIdText = UserIdString != nullptr ? UserIdString->UniqueNetIdStr : UserIdCopy;

	TickParties.Reset(Parties.Num());
	for (const auto& Pair : Parties)
	{
		TickParties.Add(Pair.Value);
	}
	TArray<TSharedRef<FOnlinePartyInfoKovo>> PartiesToRemove;
	for (const TSharedRef<FOnlinePartyInfoKovo>& PartyInfo : TickParties)
	{
		bool bPendingTimersAdvanced = false;
		bool bRemoving = false;
		switch (PartyInfo->State)
		{
		case EPartyStateKovo::Active:
			if (bHasAccount)
			{
				TickActiveParty(PartyInfo, *UserId, UserIdText, DeltaSeconds);
				bPendingTimersAdvanced = true;
			}
			break;
		case EPartyStateKovo::Disconnected:
		case EPartyStateKovo::CleanUp:
			if (PartyInfo->State == EPartyStateKovo::Disconnected && PartyInfo->Config->bShouldRemoveOnDisconnection)
			{
				PartyInfo->State = EPartyStateKovo::CleanUp;
				KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::Tick - Moved disconnected party to cleanup state. party=%s"), *PartyInfo->PartyId->ToString());
			}
			if (PartyInfo->State == EPartyStateKovo::CleanUp)
			{
				if (bHasAccount && PartyInfo->MucState != EPartyMucStateKovo::NotConnected)
				{
					ensure(PartyInfo->Config->bChatEnabled);
					const IOnlineChatPtr Chat = KovoSubsystem->GetChatInterface();
					if (Chat.IsValid() && Chat->ExitRoom(*UserId, PartyInfo->RoomId))
					{
						KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::Tick - Initiated exit from MUC room. party=%s user=%s"),
							*PartyInfo->PartyId->ToString(), *UserIdText);
					}
					else
					{
						KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::Tick - Failed to initiate exit from MUC room. party=%s user=%s"),
							*PartyInfo->PartyId->ToString(), *UserIdText);
					}
				}
				PartiesToRemove.Add(PartyInfo);
				bRemoving = true;
			}
			break;
		case EPartyStateKovo::Reconnecting:
			if (bHasAccount)
			{
				PartyInfo->bMembershipEstablished = true;
				FString Error;
				if (SendPartyConfigToMembers(*UserId, *PartyInfo, Error))
				{
					PartyInfo->State = EPartyStateKovo::Active;
				}
				else
				{
					KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::Tick - Failed to update reconnecting party. party=%s user=%s"),
						*PartyInfo->PartyId->ToString(), *UserIdText);
				}
			}
			break;
		default:
			break;
		}
		if (!bRemoving)
		{
			TickPartyMembers(PartyInfo, UserId, bHasAccount, bPendingTimersAdvanced, DeltaSeconds);
		}
	}
	TickParties.Reset(TickParties.Max());

	for (const TSharedRef<FOnlinePartyInfoKovo>& PartyInfo : PartiesToRemove)
	{
		const FString PartyIdText = PartyInfo->PartyId->ToString();
		// An event may have put a new party under the same id; only this one goes.
		const TSharedRef<FOnlinePartyInfoKovo>* Stored = Parties.Find(PartyIdText);
		const bool bReplaced = Stored != nullptr && &**Stored != &*PartyInfo;
		if (Stored != nullptr && !bReplaced)
		{
			Parties.Remove(PartyIdText);
		}
		if (bHasAccount)
		{
			if (!bReplaced)
			{
				// Friends would still see the player in it, key and all.
				RemovePartyFromPresence(*UserId, *PartyInfo);
			}
			TriggerOnPartyExitedDelegates(*UserId, *PartyInfo->PartyId);
		}
	}
}

void FOnlinePartySystemKovo::TickPendingOperations(double DeltaSeconds, bool bHasAccount)
{
	const bool bEndAll = !bHasAccount;

	TArray<TPair<FString, FPartyPendingCreateOpKovo>> Creates;
	TakeEndedOps(PendingCreateOps, DeltaSeconds, PartyPendingCreateResponseTimeout, bEndAll, Creates);
	for (TPair<FString, FPartyPendingCreateOpKovo>& Ended : Creates)
	{
		FPartyPendingCreateOpKovo& Op = Ended.Value;
		if (!bEndAll)
		{
			KOVO_PARTY_LOG(Log, TEXT("Party create response timeout. party=%s user=%s"), *Ended.Key, *Op.LocalUserId->ToString());
		}
		EndUnansweredCreate(Op);
	}

	TArray<TPair<FString, FPartyPendingJoinOpKovo>> Joins;
	TakeEndedOps(PendingJoinOps, DeltaSeconds, PartyPendingJoinResponseTimeout, bEndAll, Joins);
	for (TPair<FString, FPartyPendingJoinOpKovo>& Ended : Joins)
	{
		FPartyPendingJoinOpKovo& Op = Ended.Value;
		if (!bEndAll)
		{
			KOVO_PARTY_LOG(Log, TEXT("Party join response timeout. party=%s user=%s"), *Ended.Key, *Op.LocalUserId->ToString());
		}
		EndUnansweredJoin(Ended.Key, Op);
	}

	TArray<TPair<FString, FPartyPendingLeaveOpKovo>> Leaves;
	TakeEndedOps(PendingLeaveOps, DeltaSeconds, PartyPendingLeaveResponseTimeout, bEndAll, Leaves);
	for (TPair<FString, FPartyPendingLeaveOpKovo>& Ended : Leaves)
	{
		FPartyPendingLeaveOpKovo& Op = Ended.Value;
		if (!bEndAll)
		{
			KOVO_PARTY_LOG(Log, TEXT("Party leave response timeout. party=%s user=%s"), *Ended.Key, *Op.LocalUserId->ToString());
		}
		EndUnansweredLeave(Ended.Key, Op);
	}

	TArray<FEndedKick> Kicks;
	if (bEndAll || PartyPendingKickResponseTimeout > 0.0f)
	{
		for (auto Outer = PendingKickOps.CreateIterator(); Outer; ++Outer)
		{
			for (auto Inner = Outer->Value.CreateIterator(); Inner; ++Inner)
			{
				if (!bEndAll)
				{
					Inner->Value.ElapsedTime += DeltaSeconds;
					if (Inner->Value.ElapsedTime < PartyPendingKickResponseTimeout)
					{
						continue;
					}
				}
				Kicks.Add(FEndedKick{Outer->Key, Inner->Key, Inner->Value});
				Inner.RemoveCurrent();
			}
			if (Outer->Value.IsEmpty())
			{
				Outer.RemoveCurrent();
			}
		}
	}
	for (FEndedKick& Ended : Kicks)
	{
		if (!bEndAll)
		{
			KOVO_PARTY_LOG(Log, TEXT("Member kick response timeout. party=%s user=%s"), *Ended.PartyKey, *Ended.Op.LocalUserId->ToString());
		}
		EndUnansweredKick(Ended.PartyKey, Ended.MemberKey, Ended.Op);
	}

	// A promotion whose request never came back would block every later one in that party.
	TArray<TPair<FString, FPartyPendingPromoteOpKovo>> Promotions;
	TakeEndedOps(PendingPromoteOps, DeltaSeconds, PartyPendingKickResponseTimeout, bEndAll, Promotions);
	for (TPair<FString, FPartyPendingPromoteOpKovo>& Ended : Promotions)
	{
		FPartyPendingPromoteOpKovo& Op = Ended.Value;
		if (!bEndAll)
		{
			KOVO_PARTY_LOG(Log, TEXT("Member promote response timeout. party=%s user=%s"), *Ended.Key, *Op.LocalUserId->ToString());
		}
		EndUnansweredPromote(Op);
	}
}

// What an operation that got no answer leaves behind, whether the tick timed it out or the
// connection that would have carried the answer went: the same place either way.

void FOnlinePartySystemKovo::EndUnansweredCreate(const FPartyPendingCreateOpKovo& Op)
{
	Parties.Remove(Op.PartyId->ToString());
	Op.Delegate.ExecuteIfBound(*Op.LocalUserId, TSharedPtr<const FOnlinePartyId>(Op.PartyId), -95);
}

void FOnlinePartySystemKovo::EndUnansweredJoin(const FString& PartyKey, const FPartyPendingJoinOpKovo& Op)
{
	// Left Join pending, the record would count as a party of its type for ever.
	if (const TSharedRef<FOnlinePartyInfoKovo>* Party = Parties.Find(PartyKey))
	{
		(*Party)->State = EPartyStateKovo::CleanUp;
	}
	Op.Delegate.ExecuteIfBound(*Op.LocalUserId, *Op.PartyId, -87, 0);
}

void FOnlinePartySystemKovo::EndUnansweredLeave(const FString& PartyKey, const FPartyPendingLeaveOpKovo& Op)
{
	if (const TSharedRef<FOnlinePartyInfoKovo>* Party = Parties.Find(PartyKey))
	{
		(*Party)->State = EPartyStateKovo::Disconnected;
	}
	Op.Delegate.ExecuteIfBound(*Op.LocalUserId, *Op.PartyId, -94);
}

void FOnlinePartySystemKovo::EndUnansweredKick(const FString& PartyKey, const FString& MemberKey, const FPartyPendingKickOpKovo& Op)
{
	// Through Kicked, so that the member pass removes it and the game hears of it.
	if (const TSharedRef<FOnlinePartyInfoKovo>* Party = Parties.Find(PartyKey))
	{
		const TSharedPtr<FOnlinePartyMemberKovo> Target = (*Party)->FindMember(MemberKey, true);
		if (Target.IsValid() && !IsExitingState(Target->State))
		{
			Target->SetState(EPartyMemberStateKovo::Kicked);
		}
	}
	const FUniqueNetIdString MemberId(MemberKey);
	Op.Delegate.ExecuteIfBound(*Op.LocalUserId, *Op.PartyId, MemberId, -94);
}

void FOnlinePartySystemKovo::EndUnansweredPromote(const FPartyPendingPromoteOpKovo& Op)
{
	const FUniqueNetIdString NoTarget;
	Op.Delegate.ExecuteIfBound(*Op.LocalUserId, *Op.PartyId, Op.TargetMemberId.IsValid() ? *Op.TargetMemberId : NoTarget, -92);
}

void FOnlinePartySystemKovo::WritePartyDataPayload(const FOnlinePartyData& Data, FString& OutPayload)
{
	if (UseDirtyOptimization())
	{
		Data.ToJsonDirty(OutPayload);
	}
	else
	{
		Data.ToJsonFull(OutPayload);
	}
}

void FOnlinePartySystemKovo::TickActiveParty(const TSharedRef<FOnlinePartyInfoKovo>& Party, const FUniqueNetId& UserId, const FString& UserIdText, double DeltaSeconds)
{
	if (Party->bPartyDataDirty && Party->bMembershipEstablished)
	{
		FPartyDataMessageKovo Message(Party->PartyId->ToString());
		WritePartyDataPayload(*Party->PartyData, Message.Payload);
		Party->PartyData->OnPacketSent(Message.Payload.Len(), Party->GetMemberCount(true), true);
		if (SendXmppMessageToParty(UserId, *Party, Message, true, NoExcludedUser()))
		{
			Party->bPartyDataDirty = false;
			Party->PartyData->ClearDirty();
		}
		else
		{
			KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::Tick - Failed to send party data. party=%s user=%s"), *Party->PartyId->ToString(), *UserIdText);
		}
	}

	if (const TSharedPtr<FOnlinePartyMemberKovo> Member = Party->FindMember(UserIdText, false))
	{
		if (Member->DataRevision != Member->NotifiedDataRevision)
		{
			Member->NotifiedDataRevision = Member->DataRevision;
			TriggerOnPartyMemberDataReceivedDelegates(UserId, *Party->PartyId, UserId, *Member->MemberData);
		}
		if (Party->bMembershipEstablished && Member->DataRevision != Member->SentDataRevision)
		{
			FPartyMemberDataMessageKovo Message(Party->PartyId->ToString());
			WritePartyDataPayload(*Member->MemberData, Message.Payload);
			Member->MemberData->OnPacketSent(Message.Payload.Len(), Party->GetMemberCount(true), true);
			const uint64 SentRevision = Member->DataRevision;
			if (SendXmppMessageToParty(UserId, *Party, Message, true, NoExcludedUser()))
			{
				Member->SentDataRevision = SentRevision;
				Member->MemberData->ClearDirty();
			}
			else
			{
				KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::Tick - Failed to send member data. party=%s user=%s"), *Party->PartyId->ToString(), *UserIdText);
			}
		}
	}

	// A party of one never opens its room; members wait until the leader has made it. A failed
	// request is asked again after its delay, until the bound.
	const bool bRoomDue = Party->MucState == EPartyMucStateKovo::NotConnected ||
		(Party->MucState == EPartyMucStateKovo::Disconnected && Party->RoomFailures < MaxPartyRoomFailures);
	if (Party->Config->bChatEnabled && bRoomDue && CountActiveMembers(*Party, true) > 1)
	{
		if (Party->MucState == EPartyMucStateKovo::Disconnected)
		{
			Party->RoomRetryDelay -= DeltaSeconds;
		}
		const bool bLeader = Party->IsLeader(UserId);
		if ((bLeader || Party->bHasMucRoom) && (Party->MucState == EPartyMucStateKovo::NotConnected || Party->RoomRetryDelay <= 0.0))
		{
			const IOnlineChatPtr Chat = KovoSubsystem->GetChatInterface();
			const FString Nickname = GetLocalUserDisplayName(KovoSubsystem, UserId);
			bool bAsked = false;
			if (bLeader && !Party->bLeaderJoinsRoom)
			{
				KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::Tick - Creating Muc room. party=%s user=%s"), *Party->PartyId->ToString(), *UserIdText);
				bAsked = Chat.IsValid() && Chat->CreateRoom(UserId, Party->RoomId, Nickname, FChatRoomConfig());
			}
			else
			{
				KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::Tick - Joining Muc room. party=%s user=%s"), *Party->PartyId->ToString(), *UserIdText);
				bAsked = Chat.IsValid() && Chat->JoinPublicRoom(UserId, Party->RoomId, Nickname, FChatRoomConfig());
			}
			if (bAsked)
			{
				Party->MucState = EPartyMucStateKovo::Connecting;
			}
			else
			{
				// No answer would ever come: a room left Connecting would never be asked for again.
				KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::Tick - Muc room request not sent. party=%s user=%s"), *Party->PartyId->ToString(), *UserIdText);
				NoteRoomFailure(*Party, UserIdText, PartyRoomRetrySeconds);
			}
		}
	}

	// Admitted members that never acknowledged. The member pass leaves their timers alone.
	for (auto It = Party->Members.CreateIterator(); It; ++It)
	{
		FOnlinePartyMemberKovo& Member = *It->Value;
		if (Member.State != EPartyMemberStateKovo::Pending || *Member.UserId == UserId)
		{
			continue;
		}
		Member.StateTimer += DeltaSeconds;
		if (PartyPendingJoinRequestTimeout > 0.0f && Member.StateTimer >= PartyPendingJoinRequestTimeout)
		{
			KOVO_PARTY_LOG(Log, TEXT("FOnlinePartySystemKovo::Tick - Party join request timeout. party=%s user=%s"), *Party->PartyId->ToString(),
				*Member.UserId->ToString());
			// It may hold the party since our approval, its acknowledgement lost.
			TellAdmittedUserToLeave(UserId, *Member.UserId, Member.XmppResource, Party->PartyId->ToString());
			It.RemoveCurrent();
		}
	}

	// Join requests the game never answered: a retry would be refused while one is recorded.
	ExpirePendingJoinRequests(*Party);
}

void FOnlinePartySystemKovo::TickPartyMembers(const TSharedRef<FOnlinePartyInfoKovo>& Party, const FUniqueNetId* UserId, bool bHasAccount,
	bool bPendingTimersAdvanced, double DeltaSeconds)
{
	TArray<TSharedRef<const FUniqueNetIdString>> MembersToRemove;
	for (const auto& Pair : Party->Members)
	{
		FOnlinePartyMemberKovo& Member = *Pair.Value;
		const bool bTimerAdvanced = bPendingTimersAdvanced && Member.State == EPartyMemberStateKovo::Pending && (UserId == nullptr || *Member.UserId != *UserId);
		if (!bTimerAdvanced)
		{
			Member.StateTimer += DeltaSeconds;
		}
		if (Member.State == EPartyMemberStateKovo::Disconnecting)
		{
			if (Member.StateTimer < MemberDisconnectGraceTime)
			{
				FString Error;
				if (Party->State == EPartyStateKovo::Reconnecting && bHasAccount && SendPartyConfigToMembers(*UserId, *Party, Error))
				{
					Party->State = EPartyStateKovo::Active;
				}
			}
			else
			{
				Member.StateTimer = 0.0;
				Member.PreviousState = EPartyMemberStateKovo::Disconnecting;
				Member.State = Party->Config->bShouldRemoveOnDisconnection ? EPartyMemberStateKovo::RemovedOnDisconnect : EPartyMemberStateKovo::Disconnected;
			}
		}
		if (Member.State == EPartyMemberStateKovo::Left || Member.State == EPartyMemberStateKovo::RemovedOnDisconnect ||
			Member.State == EPartyMemberStateKovo::Kicked)
		{
			Member.SetState(EPartyMemberStateKovo::CleanUp);
		}
		if (Member.State == EPartyMemberStateKovo::CleanUp && UserId != nullptr)
		{
			MembersToRemove.Add(Member.UserId);
		}
	}
	// Departed members are removed only from an Active party; elsewhere they wait in CleanUp.
	if (Party->State != EPartyStateKovo::Active)
	{
		return;
	}
	for (const TSharedRef<const FUniqueNetIdString>& MemberId : MembersToRemove)
	{
		InternalCleanUpPartyMember(*UserId, Party, *MemberId);
	}
}
