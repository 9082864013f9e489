/*
 * Creates parties led by the local user and runs the message handshake through which others are
 * admitted to them. A join request is checked, held in the party's PendingJoinRequests and then
 * left to the game or answered through ApproveJoinRequest. A member in the Pending state who
 * acknowledges an approval is announced to the party and becomes Active. The announcement makes
 * existing members add the newcomer and send it their own data, while the leader also sends the
 * party data. The handlers share the party's Members map, and a member's state there decides which
 * messages are accepted from it, so the steps only work in that order.
 */
#include "OnlinePartyKovo.h"

#include "HAL/PlatformTime.h"
#include "Misc/App.h"
#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"

// Returns true only when the party was registered. The delegate, if bound, runs once on either
// path, before the return: with 1 and the party id on success, or with a null id and -97 (already
// a member of this party) or -99 (already in a live party of that type) on failure.
bool FOnlinePartySystemKovo::InternalCreateParty(const FUniqueNetId& LocalUserId, const FString& PartyId, const TSharedRef<FOnlinePartyInfoKovo>& Party, const FOnCreatePartyComplete& Delegate)
{
	KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::InternalCreateParty - entered - user=%s"), *LocalUserId.ToString());

	int32 Result = 0;
	FString ErrorText;
	if (const TSharedPtr<FOnlinePartyInfoKovo> Existing = FindParty(PartyId))
	{
		if (Existing->HasMember(LocalUserId.ToString(), false))
		{
			Result = -97;
			ErrorText = FString::Printf(TEXT("You are already a member of party %s"), *PartyId);
		}
		else
		{
			// An entry that does not hold the local user is dropped and Result stays 0, so
			// creation goes on and the new party takes over the same id.
			Parties.Remove(PartyId);
			KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::InternalCreateParty user=%s warning= PartyInfo found for PartyId %s but user is not in party."),
				*LocalUserId.ToString(), *PartyId);
		}
	}
	// Skipped after a -97, so that the first error found is the one reported. Party ids do not
	// matter here: a user in a live party of type 1 who creates a second party of type 1 under a
	// new id gets -99.
	if (Result == 0)
	{
		if (const TSharedPtr<const FOnlineParty> SameType = FindLivePartyOfTypeForUser(LocalUserId, Party->PartyTypeId))
		{
			Result = -99;
			ErrorText = FString::Printf(TEXT("You are already in a party of type %d (id %s)"), static_cast<int32>(Party->PartyTypeId.GetValue()),
				*SameType->PartyId->ToString());
		}
	}
	if (Result != 0)
	{
		KOVO_PARTY_LOG(Warning, TEXT("CreateParty request failed. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
		Delegate.ExecuteIfBound(LocalUserId, nullptr, Result);
		return false;
	}

	// The party is registered, given a leader and filled with its first member before presence is
	// published and the delegate runs, so a handler that inspects the party at once sees it
	// populated.
	Parties.Add(PartyId, Party);
	Party->State = EPartyStateKovo::Active;
	Party->LeaderId = MakeShared<const FUniqueNetIdString>(LocalUserId.ToString());
	const FString LocalName = GetLocalUserDisplayName(KovoSubsystem, LocalUserId);
	Party->Members.Add(LocalUserId.ToString(), MakeShared<FOnlinePartyMemberKovo>(LocalUserId.ToString(), LocalName, LocalName, GetLocalUserPlatform(),
		GetXmppResourceForUser(KovoSubsystem, LocalUserId), EPartyMemberStateKovo::Active));
	Party->RoomId = MakePartyRoomId(PartyId);
	PublishPartyInfoToPresence(LocalUserId, *Party);
	Delegate.ExecuteIfBound(LocalUserId, Party->PartyId, 1);

	const TSharedPtr<IXmppConnection> Connection = KovoSubsystem != nullptr ? KovoSubsystem->GetXmppConnection(LocalUserId) : nullptr;
	// A missing connection does not undo the creation: the party stays registered and the method
	// still returns true, only bMembershipEstablished is left as it was.
	if (Connection.IsValid() && Connection->Messages().IsValid())
	{
		Party->bMembershipEstablished = true;
	}
	KOVO_PARTY_LOG(Verbose, TEXT("CreateParty request success. user=%s party=%s"), *LocalUserId.ToString(), *PartyId);
	return true;
}

// Nothing here runs on a timer; the join request handler calls this before it looks for an earlier
// request of the sender. A timeout of zero or less turns expiry off, and requests then stay until
// something else removes them.
void FOnlinePartySystemKovo::ExpirePendingJoinRequests(FOnlinePartyInfoKovo& Party)
{
	// Without this a request the game never answers would refuse every retry of its sender.
	if (PartyPendingJoinRequestTimeout <= 0.0f || Party.PendingJoinRequests.Num() == 0)
	{
		return;
	}
	const double Now = FPlatformTime::Seconds();
	for (auto It = Party.PendingJoinRequests.CreateIterator(); It; ++It)
	{
		// The comparison is strict. With a timeout of 30, a request made at 100 is kept when Now
		// is 130 and dropped when Now is 130.5.
		if (Now - It->Value->RequestedAt > PartyPendingJoinRequestTimeout)
		{
			KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::ExpirePendingJoinRequests join request of user %s for party %s expired"),
				*It->Key, *Party.PartyId->ToString());
			// Removal goes through the iterator so the loop can carry on over the map. It comes
			// after the log line, which still reads the key of the entry.
			It.RemoveCurrent();
		}
	}
}

// Handles a request in up to two passes. The first pass may stop to have the display name
// sanitized; OnJoinRequestDisplayNameSanitized then calls this again with bSanitized true, which
// keeps the second pass from asking for the name again. Each pass ends in a rejection message, a
// wait for the sanitizer or a recorded request.
void FOnlinePartySystemKovo::OnPartyJoinRequestMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const FPartyJoinRequestMessageKovo& Message, bool bSanitized)
{
	KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestMessageReceived - entered - user(%s) sender(%s) sanitized(%d)"),
		*LocalUserId.ToString(), *SenderId.ToString(), bSanitized ? 1 : 0);
	// ensure only reports a bad message; execution continues, and the checks below decide the
	// answer.
	ensure(Message.IsValid());

	const FString AppId = KovoSubsystem != nullptr ? KovoSubsystem->GetAppId() : FString();
	const bool bAppMatch = Message.AppId.Equals(AppId, ESearchCase::IgnoreCase);
	const bool bBuildMatch = Message.BuildId.Equals(FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId()), ESearchCase::IgnoreCase);
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(Message.PartyId);
	const FString SenderText = SenderId.ToString();

	int32 RejectionType = 0;
	FString ResultParam;
	// The order decides which reason the sender gets, since the first failing check wins. The
	// party test must stay first because the later branches dereference Party. For example, a
	// request with a wrong build for an unknown party is answered with NotMember, not
	// BuildIdMismatch.
	if (!Party.IsValid())
	{
		RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::NotMember);
	}
	else if (!bAppMatch)
	{
		RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::AppIdMismatch);
	}
	else if (!bBuildMatch)
	{
		RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::BuildIdMismatch);
	}
	else
	{
		// Must run before the AlreadyJoining test below, otherwise an outdated entry would still
		// count against the sender.
		ExpirePendingJoinRequests(*Party);
		if (!Party->HasMember(LocalUserId.ToString(), false) || Party->State != EPartyStateKovo::Active)
		{
			RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::NotMember);
		}
		else if (!Party->IsLeader(LocalUserId))
		{
			RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::NotLeader);
			// The leader's id is sent along only if the leader is found among the members;
			// otherwise ResultParam stays empty.
			if (Party->FindLeaderMember(true).IsValid())
			{
				ResultParam = Party->LeaderId->ToString();
			}
		}
		else if (Party->PendingJoinRequests.Contains(SenderText))
		{
			RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::AlreadyJoining);
		}
		else if (Party->HasMember(SenderText, true))
		{
			RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::AlreadyInParty);
		}
		else
		{
			// An empty key never matches, not even a party without a password.
			const bool bKeyMatch = !Message.AccessKey.IsEmpty() && (Message.AccessKey.Equals(Party->AccessKey, ESearchCase::IgnoreCase) ||
				Message.AccessKey.Equals(Party->Config->Password, ESearchCase::IgnoreCase));
			// Either the party's access key or the configured password is enough, and case is
			// ignored. With access key "abc" and no password, "ABC" is accepted, while an empty
			// key is refused.
			if (!bKeyMatch)
			{
				RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::BadReservationKey);
			}
		}
	}

	if (RejectionType != 0)
	{
		FPartyJoinRequestRejectedMessageKovo Rejection(Message.PartyId);
		Rejection.RejectionType = RejectionType;
		Rejection.ResultParam = ResultParam;
		// The answer goes to the resource the request came from, so the client that asked gets it.
		// A rejected request is never recorded, so the sender can try again whether or not this
		// send works.
		if (!SendXmppMessage(LocalUserId, SenderId, Rejection, SenderJid.Resource))
		{
			const FString ErrorText = FString::Printf(TEXT("could not send JoinRequestRejected response to user %s for party %s"), *SenderText, *Message.PartyId);
			KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestMessageReceived failed to respond. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
			return;
		}
		KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestMessageReceived success. user=%s"), *LocalUserId.ToString());
		return;
	}

	const EJoinRequestAction::Type Action = Party->Config->JoinRequestAction;
	// With AutoReject the request is refused whatever the name is, so no sanitizing is started for
	// it.
	if (!bSanitized && Action != EJoinRequestAction::AutoReject)
	{
		FString AuthTypeToExclude;
		const IMessageSanitizerPtr Sanitizer = GetMessageSanitizerForUser(LocalUserId, AuthTypeToExclude);
		if (Sanitizer.IsValid() && !Message.Platform.Equals(AuthTypeToExclude, ESearchCase::IgnoreCase))
		{
			// Every check runs again when the name comes back: the party may change meanwhile.
			Sanitizer->SanitizeDisplayName(Message.DisplayName, FOnMessageProcessed::CreateThreadSafeSP(this, &FOnlinePartySystemKovo::OnJoinRequestDisplayNameSanitized,
				LocalUserId, SenderId, SenderJid, Message));
			// The request is not yet in PendingJoinRequests while the name is processed. If it
			// were, the second pass would find its own entry and reject the sender as
			// AlreadyJoining.
			return;
		}
	}

	// Recorded before the switch, so a delegate handler or ApproveJoinRequest that acts at once
	// finds the request in place.
	Party->PendingJoinRequests.Add(SenderText, MakeShared<FPartyPendingJoinRequestKovo>(SenderText, Message.DisplayName, Message.Platform, SenderJid.Resource));
	switch (Action)
	{
	// The request now waits for the game's decision. If no delegate is bound it simply stays
	// recorded, and a later join request can expire it.
	case EJoinRequestAction::Manual:
		if (OnPartyJoinRequestReceivedDelegates.IsBound())
		{
			TriggerOnPartyJoinRequestReceivedDelegates(LocalUserId, *Party->PartyId, SenderId);
		}
		break;
	case EJoinRequestAction::AutoApprove:
		ApproveJoinRequest(LocalUserId, *Party->PartyId, SenderId, true, 0);
		break;
	case EJoinRequestAction::AutoReject:
		ApproveJoinRequest(LocalUserId, *Party->PartyId, SenderId, false, 0);
		break;
	default:
		break;
	}

	// A request that passed the checks uses up the sender's invitation under every join action,
	// even AutoReject. RemoveAll returns how many entries it removed, so listeners are told only
	// when the list really changed.
	if (Party->InvitedUsers.RemoveAll([&SenderId](const FUniqueNetIdRef& Invited) { return *Invited == SenderId; }) > 0)
	{
		TriggerOnPartyInvitesChangedDelegates(LocalUserId);
	}
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestMessageReceived success. user=%s"), *LocalUserId.ToString());
}

// The ids, the JID and the message are taken by value because they are stored in the delegate
// until the sanitizer answers, after the original handler has returned. If sanitizing fails, the
// name from the message is kept and the request still goes on.
void FOnlinePartySystemKovo::OnJoinRequestDisplayNameSanitized(bool bSuccess, const FString& SanitizedName, FUniqueNetIdString LocalUserId, FUniqueNetIdString SenderId,
	FXmppUserJid SenderJid, FPartyJoinRequestMessageKovo Message)
{
	if (bSuccess)
	{
		Message.DisplayName = SanitizedName;
	}
	OnPartyJoinRequestMessageReceived(LocalUserId, SenderId, SenderJid, Message, true);
}

// Turns a Pending member into an Active one on the leader's side. Only a Pending entry in a party
// the local user leads qualifies.
void FOnlinePartySystemKovo::OnPartyJoinAcknowledgedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const FPartyJoinAcknowledgedMessageKovo& Message)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyWithMember(LocalUserId, Message.PartyId);
	const TSharedPtr<FOnlinePartyMemberKovo> Member = Party.IsValid() ? Party->FindMember(SenderId, true) : nullptr;
	FString ErrorText;
	if (!Party.IsValid() || !Party->IsLeader(LocalUserId) || !Member.IsValid() || Member->State != EPartyMemberStateKovo::Pending)
	{
		ErrorText = FString::Printf(TEXT("received message without pending join request from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
		// The joiner took our approval and holds the party: where we no longer admit it (its
		// admission expired, or we no longer lead or have the party) it must leave. A member
		// already settled only repeated itself.
		if (!Member.IsValid() || Member->State == EPartyMemberStateKovo::Pending)
		{
			if (Member.IsValid())
			{
				Party->Members.Remove(Member->UserId->ToString());
			}
			TellAdmittedUserToLeave(LocalUserId, SenderId, SenderJid.Resource, Message.PartyId);
		}
	}
	else
	{
		// The announcement is built from the entry stored in Members, not from the
		// acknowledgement, so others learn the name, platform and resource already held for this
		// member.
		FPartyMemberJoinedMessageKovo Joined(Party->PartyId->ToString());
		Joined.NewMemberId = Member->UserId->ToString();
		Joined.NewMemberDisplayName = Member->DisplayName;
		Joined.NewMemberPlatform = Member->Platform;
		Joined.NewMemberXmppResource = Member->XmppResource;
		const bool bAnnounced = SendXmppMessageToParty(LocalUserId, *Party, Joined, false, SenderId);
		// Those still Pending got an approval that did not list this member, and miss what the
		// party send skips: without this they would never know it.
		SendXmppMessageToPendingMembers(LocalUserId, *Party, Joined, SenderId);
		const bool bAnswered = SendXmppMessage(LocalUserId, SenderId, FPartyJoinAcknowledgedResponseMessageKovo(Party->PartyId->ToString()), SenderJid.Resource);
		// If either send fails the member remains Pending, so a repeated acknowledgement passes
		// the checks above and runs the whole step again. Members that already took the first
		// announcement refuse the second one as a duplicate.
		if (bAnnounced && bAnswered)
		{
			Member->SetState(EPartyMemberStateKovo::Active);
			// The room may have come up while this member was Pending, when the configuration sent
			// for it skipped Pending members: without this the member would never join the room.
			if (Member->bAdmittedBeforeRoom && Party->bHasMucRoom)
			{
				SendXmppMessage(LocalUserId, SenderId, FPartyUpdateInfoMessageKovo(*Party), SenderJid.Resource);
			}
			// Cleared even when no room is up yet: the member is Active now, so a configuration
			// sent later no longer skips it.
			Member->bAdmittedBeforeRoom = false;
			KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinAcknowledgedMessageReceived successful. user=%s error=%s"), *LocalUserId.ToString(), TEXT(""));
			return;
		}
		ErrorText = FString::Printf(TEXT("failed to send messages in response to user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyJoinAcknowledgedMessageReceived unhandled. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
}

// Takes the party id as text because the caller may have no party object left. The result of the
// send is ignored, so a failed send is not repeated here.
void FOnlinePartySystemKovo::TellAdmittedUserToLeave(const FUniqueNetId& LocalUserId, const FUniqueNetId& UserId, const FString& Resource, const FString& PartyIdText)
{
	// The removal a leader sends: the joiner takes it from the one that approved it.
	FPartyMemberExitedMessageKovo Exited(PartyIdText);
	Exited.MemberId = UserId.ToString();
	Exited.Reason = EMemberExitedReason::Kicked;
	SendXmppMessage(LocalUserId, UserId, Exited, Resource);
}

void FOnlinePartySystemKovo::SendXmppMessageToPendingMembers(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party, const FPartyMessageKovo& Message,
	const FUniqueNetId& ExcludedUserId)
{
	for (const TPair<FString, TSharedRef<FOnlinePartyMemberKovo>>& Entry : Party.Members)
	{
		const FOnlinePartyMemberKovo& Member = *Entry.Value;
		// Ids are compared by value, since the same user may be held in different id objects.
		if (Member.State == EPartyMemberStateKovo::Pending && !(*Member.UserId == LocalUserId) && !(*Member.UserId == ExcludedUserId))
		{
			SendXmppMessage(LocalUserId, *Member.UserId, Message, Member.XmppResource);
		}
	}
}

// Accepts announcements only from the party's leader and then acts by role. An ordinary member
// adds the newcomer and sends it its own member data; the leader already has the entry and sends
// the party data as well.
void FOnlinePartySystemKovo::OnPartyMemberJoinedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberJoinedMessageKovo& Message)
{
	const FString NonMemberError = FString::Printf(TEXT("message from non member user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	FString ErrorText;
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyWithMember(LocalUserId, Message.PartyId);
	if (!Party.IsValid())
	{
		ErrorText = NonMemberError;
	}
	else if (!Party->HasMember(SenderId.ToString(), true))
	{
		ErrorText = Party->IsLeader(SenderId)
			? FString::Printf(TEXT("message for known party that I am somehow not a member of from user %s for party %s"), *SenderId.ToString(), *Message.PartyId)
			: NonMemberError;
	}
	else if (!Party->IsLeader(SenderId))
	{
		ErrorText = NonMemberError;
	}
	else if (!Party->IsLeader(LocalUserId))
	{
		// A member already listed, Pending or Active, is not added again, so a repeated
		// announcement cannot replace the existing entry and the state kept in it.
		if (Party->HasMember(Message.NewMemberId, true))
		{
			ErrorText = NonMemberError;
		}
		else
		{
			const TSharedRef<FOnlinePartyMemberKovo> NewMember = MakeShared<FOnlinePartyMemberKovo>(Message.NewMemberId, Message.NewMemberDisplayName, FString(),
				Message.NewMemberPlatform, Message.NewMemberXmppResource, EPartyMemberStateKovo::Active);
			FString AuthTypeToExclude;
			const IMessageSanitizerPtr Sanitizer = GetMessageSanitizerForUser(LocalUserId, AuthTypeToExclude);
			const bool bSanitize = Sanitizer.IsValid() && !NewMember->Platform.Equals(AuthTypeToExclude, ESearchCase::IgnoreCase);
			if (bSanitize)
			{
				// Set before the member is added and sanitizing starts, because the flag is read
				// further down to hold back the joined notification while the name is still being
				// processed.
				NewMember->bSanitizingName = true;
			}
			else
			{
				NewMember->SanitizedDisplayName = NewMember->DisplayName;
			}
			Party->Members.Add(Message.NewMemberId, NewMember);
			if (bSanitize)
			{
				SanitizeMemberNames(LocalUserId, Party.ToSharedRef(), Sanitizer, {NewMember->DisplayName}, {NewMember});
			}

			const TSharedPtr<FOnlinePartyMemberKovo> MyMember = Party->FindMember(LocalUserId, false);
			// The test order matters: MyMember is dereferenced only after it has been found.
			if (!ensure(MyMember.IsValid()) || !SendMemberDataTo(LocalUserId, *Party, *MyMember, *NewMember))
			{
				ErrorText = NonMemberError;
			}
			else if (!NewMember->bSanitizingName)
			{
				TriggerOnPartyMemberJoinedDelegates(LocalUserId, *Party->PartyId, *NewMember->UserId);
			}
		}
	}
	else
	{
		// The leader's own copy of the announcement: the newcomer gets the party data and ours.
		const int32 ActiveCount = CountActiveMembers(*Party, true);
		const TSharedPtr<FOnlinePartyMemberKovo> NewMember = Party->FindMember(Message.NewMemberId, true);
		// OnPartyJoinAcknowledgedMessageReceived sets the Active state after sending the
		// announcement, so a newcomer still Pending here gets no data from this call.
		if (!NewMember.IsValid() || NewMember->State != EPartyMemberStateKovo::Active)
		{
			ErrorText = NonMemberError;
		}
		else
		{
			FPartyDataMessageKovo Data(Party->PartyId->ToString());
			Party->PartyData->ToJsonFull(Data.Payload);
			Party->PartyData->OnPacketSent(Data.Payload.Len(), 1, false);
			const TSharedPtr<FOnlinePartyMemberKovo> MyMember = Party->FindMember(LocalUserId, false);
			// Party data goes first, and a failed send stops the chain: the member data is then
			// not sent and the joined delegate does not fire.
			if (!SendXmppMessage(LocalUserId, *NewMember->UserId, Data, NewMember->XmppResource) || !ensure(MyMember.IsValid()) ||
				!SendMemberDataTo(LocalUserId, *Party, *MyMember, *NewMember))
			{
				ErrorText = NonMemberError;
			}
			else
			{
				if (ActiveCount == 1)
				{
					PublishPartyInfoToPresence(LocalUserId, *Party);
				}
				TriggerOnPartyMemberJoinedDelegates(LocalUserId, *Party->PartyId, *NewMember->UserId);
			}
		}
	}

	// ErrorText doubles as the failure flag. A branch that refuses or fails has to fill it, or the
	// message is logged as a success.
	if (!ErrorText.IsEmpty())
	{
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyMemberJoinedMessageReceived unhandled.user = %s error = %s"), *LocalUserId.ToString(), *ErrorText);
		return;
	}
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyMemberJoinedMessageReceived success.user = %s"), *LocalUserId.ToString());
}

// Sends the complete data of one member to a single recipient, at the resource stored for it. The
// packet is reported to MemberData with its payload length before the send, so a failed send is
// counted too; the return value reflects the send alone.
bool FOnlinePartySystemKovo::SendMemberDataTo(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party, const FOnlinePartyMemberKovo& From, const FOnlinePartyMemberKovo& To)
{
	FPartyMemberDataMessageKovo Data(Party.PartyId->ToString());
	From.MemberData->ToJsonFull(Data.Payload);
	From.MemberData->OnPacketSent(Data.Payload.Len(), 1, false);
	return SendXmppMessage(LocalUserId, *To.UserId, Data, To.XmppResource);
}
