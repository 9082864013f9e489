/*
 * Runs the joining side of a party join, from the game's request to the moment the local user
 * shares its data with the party. JoinParty checks the join information, then InternalJoinParty
 * sends the leader a request and stores a party record in Parties and a pending op in
 * PendingJoinOps, both under the party id text. The leader's answer arrives as a message: an
 * approval leads to an acknowledgement and to AdmitLocalUserToParty, a rejection to one redirect
 * or to failure. FinishPendingJoin ends a stored pending join and runs its delegate. The leader's
 * reply to the acknowledgement then makes the local user send its full member data to the party.
 */
#include "OnlinePartyKovo.h"

#include "Interfaces/OnlineIdentityInterface.h"
#include "Misc/App.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovo.h"

namespace
{
	// Used both for the outgoing request and for the check in JoinParty, so the two sides of the
	// comparison are formatted the same way.
	FString GetBuildIdText()
	{
		return FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId());
	}
}

// Tries the native platform's nickname first and falls back to the Kovo identity's own nickname
// when there is no native subsystem, no mapped platform user or an empty name. A null Subsystem
// gives an empty string.
FString FOnlinePartySystemKovo::GetLocalUserDisplayName(const FOnlineSubsystemKovo* Subsystem, const FUniqueNetId& LocalUserId)
{
	const IOnlineIdentityPtr Identity = Subsystem != nullptr ? Subsystem->GetIdentityInterface() : nullptr;
	if (!Identity.IsValid())
	{
		return FString();
	}
	// The platform's own name for the player, when the game runs on one.
	if (IOnlineSubsystem* Native = IOnlineSubsystem::GetByPlatform())
	{
		const FPlatformUserId PlatformUser = Identity->GetPlatformUserIdFromUniqueNetId(LocalUserId);
		const IOnlineIdentityPtr NativeIdentity = Native->GetIdentityInterface();
		if (PlatformUser != PLATFORMUSERID_NONE && NativeIdentity.IsValid())
		{
			const FString Name = NativeIdentity->GetPlayerNickname(PlatformUser);
			if (!Name.IsEmpty())
			{
				return Name;
			}
		}
	}
	return Identity->GetPlayerNickname(LocalUserId);
}

// The lower-cased auth type of the native subsystem, or an empty string when the game runs without
// one. It is sent in join requests and stored on the local member.
FString FOnlinePartySystemKovo::GetLocalUserPlatform()
{
	IOnlineSubsystem* Native = IOnlineSubsystem::GetByPlatform();
	const IOnlineIdentityPtr NativeIdentity = Native != nullptr ? Native->GetIdentityInterface() : nullptr;
	return NativeIdentity.IsValid() ? NativeIdentity->GetAuthType().ToLower() : FString();
}

// Returns null when the user has no local index, and OutAuthTypeToExclude is then left as the
// caller passed it. AdmitLocalUserToParty takes null to mean that names are shown as received.
IMessageSanitizerPtr FOnlinePartySystemKovo::GetMessageSanitizerForUser(const FUniqueNetId& LocalUserId, FString& OutAuthTypeToExclude) const
{
	// A null KovoSubsystem leaves Identity null too, so the check below also covers the
	// KovoSubsystem dereference in the last line.
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem != nullptr ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	int32 LocalUserNum = INDEX_NONE;
	if (!Identity.IsValid() || !Identity->GetLocalUserIdx(LocalUserId, LocalUserNum))
	{
		return nullptr;
	}
	return KovoSubsystem->GetMessageSanitizer(LocalUserNum, OutAuthTypeToExclude);
}

// Shared by the first attempt and by the redirect to a new leader, so both requests are filled in
// the same way and differ only in their recipient.
FPartyJoinRequestMessageKovo FOnlinePartySystemKovo::MakeJoinRequest(const FUniqueNetId& LocalUserId, const FString& PartyId, const FString& AccessKey) const
{
	FPartyJoinRequestMessageKovo Request(PartyId);
	Request.AppId = KovoSubsystem != nullptr ? KovoSubsystem->GetAppId() : FString();
	Request.BuildId = GetBuildIdText();
	Request.AccessKey = AccessKey;
	Request.DisplayName = GetLocalUserDisplayName(KovoSubsystem, LocalUserId);
	Request.Platform = GetLocalUserPlatform();
	return Request;
}

// Returns true once the request has been sent; the delegate then runs later, when the join
// finishes. On failure the delegate runs before this returns false, so a caller must be ready for
// it inside the call.
bool FOnlinePartySystemKovo::JoinParty(const FUniqueNetId& LocalUserId, const IOnlinePartyJoinInfo& OnlinePartyJoinInfo, const FOnJoinPartyComplete& Delegate)
{
	// Only join information this system made carries a key.
	const FOnlinePartyJoinInfoKovo* KovoJoinInfo = dynamic_cast<const FOnlinePartyJoinInfoKovo*>(&OnlinePartyJoinInfo);
	const FString AccessKey = KovoJoinInfo != nullptr ? KovoJoinInfo->GetAccessKey() : FString();
	int32 Result = 0;
	// Without a key (none, or presence hid it) the leader could only ignore the request: the
	// join would wait for its time-out to fail.
	if (!OnlinePartyJoinInfo.IsValid() || !FOnlinePartyJoinInfoKovo::IsShown(AccessKey))
	{
		Result = -98;
	}
	else
	{
		const FString AppId = KovoSubsystem != nullptr ? KovoSubsystem->GetAppId() : FString();
		// Catches a mismatch locally, without a round trip to the leader. With a local build id of
		// "120", join information that says "121" ends in -99, the same result that a leader's
		// BuildIdMismatch answer gives.
		if (!OnlinePartyJoinInfo.GetAppId().Equals(AppId, ESearchCase::IgnoreCase) ||
			!OnlinePartyJoinInfo.GetBuildId().Equals(GetBuildIdText(), ESearchCase::IgnoreCase))
		{
			Result = -99;
		}
		else
		{
			return InternalJoinParty(LocalUserId, OnlinePartyJoinInfo.GetPartyId()->ToString(), OnlinePartyJoinInfo.GetPartyTypeId(),
				*OnlinePartyJoinInfo.GetLeaderUserId(), AccessKey, Delegate);
		}
	}
	KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::JoinParty request failed. user=%s error=JoinInfo invalid for join"), *LocalUserId.ToString());
	Delegate.ExecuteIfBound(LocalUserId, FOnlinePartyIdKovo(), Result, 0);
	return false;
}

// Makes its checks first, then sends, and stores the new records only when the send succeeded, so
// a failure leaves no new party or pending op behind. Only one join per party id can be pending,
// whichever local user started it.
bool FOnlinePartySystemKovo::InternalJoinParty(const FUniqueNetId& LocalUserId, const FString& PartyIdText, const FOnlinePartyTypeId PartyTypeId, const FUniqueNetId& LeaderId, const FString& AccessKey, const FOnJoinPartyComplete& Delegate)
{
	const FOnlinePartyIdKovo PartyId(PartyIdText);
	ensure(PartyId.IsValid() && LeaderId.IsValid() && !AccessKey.IsEmpty());
	KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::InternalJoinParty - started - userId=%s partyId=%s"), *LocalUserId.ToString(), *PartyIdText);

	// Zero means that no check has failed so far; each failure below sets a negative code, and the
	// later steps run only while this is still 0.
	int32 Result = 0;
	FString ErrorText;
	if (PendingJoinOps.Contains(PartyIdText))
	{
		ErrorText = FString::Printf(TEXT("Attempting to join a party that already has a pending op for party %s"), *PartyIdText);
		Result = -96;
	}
	else
	{
		if (const TSharedPtr<FOnlinePartyInfoKovo> Existing = FindParty(PartyIdText))
		{
			if (Existing->HasMember(LocalUserId.ToString(), false))
			{
				ErrorText = FString::Printf(TEXT("You are already a member of party %s"), *PartyIdText);
				Result = -95;
			}
			else
			{
				// The record is left over, as this user is not in the party. It is dropped so that
				// the fresh JoinPending record added below starts clean.
				Parties.Remove(PartyIdText);
				KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::JoinParty user=%s warning= PartyInfo found for PartyId %s but user is not in party."),
					*LocalUserId.ToString(), *PartyIdText);
			}
		}
		if (Result == 0)
		{
			// A user who is already in a live party of this type is refused with -97 before any
			// message goes out.
			const TSharedPtr<const FOnlineParty> SameType = FindLivePartyOfTypeForUser(LocalUserId, PartyTypeId);
			if (SameType.IsValid())
			{
				Result = -97;
			}
		}
		if (Result == 0)
		{
			const FPartyJoinRequestMessageKovo Request = MakeJoinRequest(LocalUserId, PartyIdText, AccessKey);
			// The resource is left empty because none is known for the leader yet. The
			// acknowledgement later goes to the exact resource that the approval came from.
			if (!SendXmppMessage(LocalUserId, LeaderId, Request, FString()))
			{
				ErrorText = TEXT("Failed to send message");
				Result = -94;
			}
		}
	}

	if (Result != 0)
	{
		KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::InternalJoinParty request failed. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
		Delegate.ExecuteIfBound(LocalUserId, PartyId, Result, 0);
		return false;
	}

	// Invitations go only after the request is on its way, so a join that fails above leaves them
	// for another try.
	RemovePendingInvitesForParty(LocalUserId, PartyId);
	TriggerOnPartyInvitesChangedDelegates(LocalUserId);

	const TSharedRef<const FOnlinePartyIdKovo> PartyIdRef = MakeShared<const FOnlinePartyIdKovo>(PartyIdText);
	const TSharedRef<FOnlinePartyInfoKovo> Party = MakeShared<FOnlinePartyInfoKovo>(KovoSubsystem, PartyIdRef, PartyTypeId);
	Party->LeaderId = MakeShared<const FUniqueNetIdString>(LeaderId.ToString());
	// Both answer handlers depend on this state: an approval in any other state fails the join,
	// and a rejection is ignored.
	Party->State = EPartyStateKovo::JoinPending;
	Party->AccessKey = AccessKey;
	Parties.Add(PartyIdText, Party);

	FPartyPendingJoinOpKovo Op(MakeShared<const FUniqueNetIdString>(LocalUserId.ToString()), PartyIdRef, Delegate);
	// Answers are checked against this id while the join is pending. A redirect must therefore
	// change it together with the party's own LeaderId.
	Op.LeaderId = Party->LeaderId;
	Op.AccessKey = AccessKey;
	Op.RedirectCount = 0;
	PendingJoinOps.Add(PartyIdText, Op);

	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::InternalJoinParty success. userId=%s partyId=%s"), *LocalUserId.ToString(), *PartyIdText);
	return true;
}

// Ends a join with its result and, if bRemoveParty is set, drops the party record as well. Without
// a pending op there is no delegate to run, so only the record is handled. Success passes false to
// keep the party.
void FOnlinePartySystemKovo::FinishPendingJoin(const FUniqueNetIdString& LocalUserId, const FString& PartyIdText, int32 Result, int32 NotApprovedReason, bool bRemoveParty)
{
	// Taken out before the completion runs: the game may start another join from it.
	FPartyPendingJoinOpKovo* Found = PendingJoinOps.Find(PartyIdText);
	if (Found == nullptr)
	{
		if (bRemoveParty)
		{
			Parties.Remove(PartyIdText);
		}
		return;
	}
	// A copy, because removing the entry destroys what Found points to, while the delegate and
	// party id are still needed below.
	const FPartyPendingJoinOpKovo Op = *Found;
	PendingJoinOps.Remove(PartyIdText);
	if (bRemoveParty)
	{
		// Also has to come before the delegate: if the game retries the same party from there, a
		// later removal would delete the record of the new join.
		Parties.Remove(PartyIdText);
	}
	Op.Delegate.ExecuteIfBound(LocalUserId, *Op.PartyId, Result, NotApprovedReason);
}

// Accepts an approval only for a known party and from the expected leader. Messages that fail
// those checks, or that have no pending op, are logged and complete no join. Once the pending op
// is matched to its leader, each failure ends the join through FinishPendingJoin, so the game gets
// its answer.
void FOnlinePartySystemKovo::OnPartyJoinRequestApprovedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const FPartyJoinRequestApprovedMessageKovo& Message)
{
	KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestApprovedMessageReceived - entered - user=%s"), *LocalUserId.ToString());

	FString ErrorText;
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(Message.PartyId);
	const FPartyPendingJoinOpKovo* PendingJoin = PendingJoinOps.Find(Message.PartyId);
	if (!Party.IsValid())
	{
		ErrorText = FString::Printf(TEXT("received join responce to party i have no knowledge of from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	else
	{
		// While a join is pending, the leader it was sent to counts; after that, the leader on the
		// party record does.
		const FUniqueNetIdPtr Expected = PendingJoin != nullptr ? PendingJoin->LeaderId : Party->LeaderId;
		if (!Expected.IsValid() || !(*Expected == SenderId))
		{
			ErrorText = FString::Printf(TEXT("unexpected user for message from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
		}
		else if (PendingJoin == nullptr)
		{
			ErrorText = FString::Printf(TEXT("received message without pending join request from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
			// A repeated approval of a party we are in already changes nothing; only a record we
			// hold no membership of goes.
			if (!Party->HasMember(LocalUserId.ToString(), true))
			{
				Parties.Remove(Message.PartyId);
			}
		}
		else
		{
			// 1 is the success value, which FinishPendingJoin also reports after admission. Any
			// other value below ends the join and removes the party.
			int32 Result = 1;
			const int32 NumMembers = Message.MemberUserIds.Num();
			if (Party->State != EPartyStateKovo::JoinPending)
			{
				ErrorText = FString::Printf(TEXT("received join responce to party that is not in the pending state from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
				Result = 0;
			}
			else if (Message.MemberDisplayNames.Num() != NumMembers || Message.MemberPlatforms.Num() != NumMembers || Message.MemberXmppResources.Num() != NumMembers)
			{
				// The four member lists are parallel, and AdmitLocalUserToParty reads them all
				// with one index. Three user ids with two names would read past the end of the
				// names, so such a message fails the join with 0.
				ErrorText = FString::Printf(TEXT("received invalid parameters from leader (%s): UserIds %d, Names %d, Platforms %d, XmppResources %d"), *SenderId.ToString(),
					NumMembers, Message.MemberDisplayNames.Num(), Message.MemberPlatforms.Num(), Message.MemberXmppResources.Num());
				Result = 0;
			}
			else if (!SendXmppMessage(LocalUserId, SenderId, FPartyJoinAcknowledgedMessageKovo(Party->PartyId->ToString()), SenderJid.Resource))
			{
				// The acknowledgement is sent before the local state changes, so when it fails
				// there is no admission to undo, only the pending records to drop.
				ErrorText = FString::Printf(TEXT("failed to send FPartyJoinAcknowledgedMessageKovo message to leader(%s)"), *SenderId.ToString());
				Result = -94;
			}

			if (Result != 1)
			{
				FinishPendingJoin(LocalUserId, Message.PartyId, Result, 0, true);
			}
			else
			{
				AdmitLocalUserToParty(LocalUserId, Party.ToSharedRef(), Message);
				KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestApprovedMessageReceived successful. user=%s"), *LocalUserId.ToString());
				return;
			}
		}
	}
	KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestApprovedMessageReceived unhandled. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
}

// Turns the pending record into an active party. The party must be complete before
// FinishPendingJoin runs the game's delegate, since the game may look at it from there; the events
// and the presence update follow that.
void FOnlinePartySystemKovo::AdmitLocalUserToParty(const FUniqueNetIdString& LocalUserId, const TSharedRef<FOnlinePartyInfoKovo>& Party, const FPartyJoinRequestApprovedMessageKovo& Message)
{
	const FString PartyIdText = Party->PartyId->ToString();
	ApplyPartyConfigMessage(*Party, Message);
	Party->bMembershipEstablished = true;
	Party->RoomId = MakePartyRoomId(PartyIdText);
	const FString LocalName = GetLocalUserDisplayName(KovoSubsystem, LocalUserId);
	// The local user's entry is built with the same name for both name arguments and does not wait
	// for the sanitizer.
	Party->Members.Add(LocalUserId.ToString(), MakeShared<FOnlinePartyMemberKovo>(LocalUserId.ToString(), LocalName, LocalName, GetLocalUserPlatform(),
		GetXmppResourceForUser(KovoSubsystem, LocalUserId), EPartyMemberStateKovo::Active));
	Party->State = EPartyStateKovo::Active;

	FString AuthTypeToExclude;
	const IMessageSanitizerPtr Sanitizer = GetMessageSanitizerForUser(LocalUserId, AuthTypeToExclude);
	TArray<FString> NamesToSanitize;
	TArray<TSharedRef<FOnlinePartyMemberKovo>> MembersToSanitize;
	for (int32 Index = 0; Index < Message.MemberUserIds.Num(); ++Index)
	{
		const TSharedRef<FOnlinePartyMemberKovo> Member = MakeShared<FOnlinePartyMemberKovo>(Message.MemberUserIds[Index], Message.MemberDisplayNames[Index],
			FString(), Message.MemberPlatforms[Index], Message.MemberXmppResources[Index], EPartyMemberStateKovo::Active);
		// Names from the excluded platform are used as they are, and so is every name when there
		// is no sanitizer. The others are queued: of four listed members with one on the excluded
		// platform, three names go to the sanitizer.
		if (!Sanitizer.IsValid() || Member->Platform.Equals(AuthTypeToExclude, ESearchCase::IgnoreCase))
		{
			Member->SanitizedDisplayName = Member->DisplayName;
		}
		else
		{
			// Marks the name as unsettled, which keeps this member out of the joined events below
			// until the sanitizer has answered.
			Member->bSanitizingName = true;
			// Both arrays grow together, so the name at an index belongs to the member at the same
			// index.
			NamesToSanitize.Add(Member->DisplayName);
			MembersToSanitize.Add(Member);
		}
		Party->Members.Add(Message.MemberUserIds[Index], Member);
	}
	// Runs after all members are in the map and before the events, so names that are answered
	// inside this call already count as settled in the loop below.
	SanitizeMemberNames(LocalUserId, Party, Sanitizer, NamesToSanitize, MembersToSanitize);

	// The completion first, then the events, for the members settled by now.
	FinishPendingJoin(LocalUserId, PartyIdText, 1, 0, false);
	TriggerOnPartyJoinedDelegates(LocalUserId, *Party->PartyId);
	// The ids are collected first because a delegate may change the party, and Members must not
	// change while it is being iterated. The shared references also keep each id alive through its
	// event.
	TArray<FUniqueNetIdRef> Settled;
	for (const TPair<FString, TSharedRef<FOnlinePartyMemberKovo>>& Entry : Party->Members)
	{
		if (!Entry.Value->bSanitizingName && !(*Entry.Value->UserId == LocalUserId))
		{
			Settled.Add(Entry.Value->UserId);
		}
	}
	for (const FUniqueNetIdRef& MemberId : Settled)
	{
		TriggerOnPartyMemberJoinedDelegates(LocalUserId, *Party->PartyId, *MemberId);
	}
	// The leader is announced only if it is known and also found among the members.
	if (Party->LeaderId.IsValid() && Party->FindLeaderMember(false).IsValid())
	{
		TriggerOnPartyMemberChangedDelegates(LocalUserId, *Party->PartyId, *Party->LeaderId, EMemberChangedReason::Promoted);
	}
	PublishPartyInfoToPresence(LocalUserId, *Party);
}

// Sends the queued names in one batch. Names and Members must have the same order and length. With
// no names or no sanitizer it does nothing.
void FOnlinePartySystemKovo::SanitizeMemberNames(const FUniqueNetIdString& LocalUserId, const TSharedRef<FOnlinePartyInfoKovo>& Party, const IMessageSanitizerPtr& Sanitizer,
	const TArray<FString>& Names, const TArray<TSharedRef<FOnlinePartyMemberKovo>>& Members)
{
	if (Names.Num() == 0 || !Sanitizer.IsValid())
	{
		return;
	}
	// An answer given inside the call fires no events; the caller fires them for whoever is settled.
	const bool bWasSanitizing = bSanitizingInProgress;
	bSanitizingInProgress = true;
	// The delegate holds this object weakly, so a late answer does not reach a destroyed party
	// system. Party and Members are bound as shared references and stay alive until the answer
	// comes.
	Sanitizer->SanitizeDisplayNames(Names, FOnMessageArrayProcessed::CreateThreadSafeSP(this, &FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray,
		FUniqueNetIdRef(MakeShared<const FUniqueNetIdString>(LocalUserId)), Party, Members));
	// Put back to the earlier value instead of false, so a nested call does not clear the flag for
	// the outer call that is still running.
	bSanitizingInProgress = bWasSanitizing;
}

// A rejection counts only while the join is pending and only from the leader it was sent to;
// anything else is logged and changes nothing. A valid one either moves the join to a new leader
// or ends it.
void FOnlinePartySystemKovo::OnPartyJoinRequestRejectedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyJoinRequestRejectedMessageKovo& Message)
{
	KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestRejectedMessageReceived - entered - user=%s"), *LocalUserId.ToString());

	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(Message.PartyId);
	FPartyPendingJoinOpKovo* PendingJoin = PendingJoinOps.Find(Message.PartyId);
	FString ErrorText;
	if (!Party.IsValid() || Party->State != EPartyStateKovo::JoinPending || PendingJoin == nullptr)
	{
		ErrorText = FString::Printf(TEXT("received message without pending join request from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	else if (!PendingJoin->LeaderId.IsValid() || !(*PendingJoin->LeaderId == SenderId))
	{
		ErrorText = FString::Printf(TEXT("unexpected user for message from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	if (!ErrorText.IsEmpty())
	{
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestRejectedMessageReceived unhandled. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
		return;
	}

	// Stays 0 for a rejection type that the switch does not list. NotApprovedReason is set only
	// for a refusal by the leader.
	int32 Result = 0;
	int32 NotApprovedReason = 0;
	switch (static_cast<EPartyJoinRejectionKovo>(Message.RejectionType))
	{
	case EPartyJoinRejectionKovo::RefusedByLeader:
		Result = -90;
		// ResultParam depends on the rejection type: here it is a number in text form, and text
		// without a leading number gives 0. For NotLeader it is the id of the user to ask next.
		NotApprovedReason = FCString::Atoi(*Message.ResultParam);
		break;
	case EPartyJoinRejectionKovo::BadReservationKey: Result = -98; break;
	case EPartyJoinRejectionKovo::NoSpace: Result = -91; break;
	case EPartyJoinRejectionKovo::NotLeader: Result = -88; break;
	case EPartyJoinRejectionKovo::NotMember: Result = -89; break;
	case EPartyJoinRejectionKovo::AlreadyJoining: Result = -96; break;
	case EPartyJoinRejectionKovo::AlreadyInParty: Result = -95; break;
	case EPartyJoinRejectionKovo::BuildIdMismatch: Result = -99; break;
	case EPartyJoinRejectionKovo::AppIdMismatch: Result = -99; break;
	default: break;
	}
	const FString ReasonText = PartyJoinRejectionToString(Message.RejectionType);

	constexpr int32 MaxRedirects = 1;
	// A redirect needs a named leader who is neither the local user nor the sender that has just
	// declined. The first NotLeader answer passes with RedirectCount 0 and raises it to 1; a
	// second one fails 1 < 1 and ends the join with -88. This stops two clients from sending the
	// request back and forth.
	const bool bMayRedirect = Message.RejectionType == static_cast<int32>(EPartyJoinRejectionKovo::NotLeader) && !Message.ResultParam.IsEmpty() &&
		!Message.ResultParam.Equals(LocalUserId.ToString(), ESearchCase::IgnoreCase) && !Message.ResultParam.Equals(SenderId.ToString(), ESearchCase::IgnoreCase) &&
		PendingJoin->RedirectCount < MaxRedirects;
	bool bRedirected = false;
	if (bMayRedirect)
	{
		const FUniqueNetIdString NewLeader(Message.ResultParam);
		if (SendXmppMessage(LocalUserId, NewLeader, MakeJoinRequest(LocalUserId, Message.PartyId, PendingJoin->AccessKey), FString()))
		{
			// The op changes only after the send succeeded. The new leader id is what lets the
			// next answer pass the sender checks in both handlers.
			++PendingJoin->RedirectCount;
			PendingJoin->LeaderId = MakeShared<const FUniqueNetIdString>(NewLeader);
			// The approval names no leader: the one that answers is it.
			Party->LeaderId = PendingJoin->LeaderId;
			KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestRejectedMessageReceived NotLeader, re-attempting join to new leader %s, number of redirects attempts %d/%d. user=%s"),
				*NewLeader.ToString(), PendingJoin->RedirectCount, MaxRedirects, *LocalUserId.ToString());
			bRedirected = true;
		}
	}
	if (!bRedirected)
	{
		// Also reached when the redirected request could not be sent; the game then gets the
		// result of the original rejection.
		FinishPendingJoin(LocalUserId, Message.PartyId, Result, NotApprovedReason, true);
	}
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinRequestRejectedMessageReceived successful. user=%s reason=%s"), *LocalUserId.ToString(), *ReasonText);
}

// Last step of the join: after the leader's reply, the local user sends its full member data to
// the party. This needs an active party, so the approval must have been handled first.
void FOnlinePartySystemKovo::OnPartyJoinAcknowledgedResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyJoinAcknowledgedResponseMessageKovo& Message)
{
	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> AnyMember;
	FString ErrorText;
	// Party is filled in by the lookup, and its state is read only when the lookup succeeded.
	if (!FindPartyAndMember(LocalUserId.ToString(), Message.PartyId, true, Party, AnyMember) || Party->State != EPartyStateKovo::Active)
	{
		ErrorText = FString::Printf(TEXT("received join responce to party that is not in the pending state from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	else if (!Party->IsLeader(SenderId))
	{
		// Only the leader answers an acknowledgement; anyone else would make us flood the party.
		ErrorText = FString::Printf(TEXT("unexpected user for message from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	else
	{
		const TSharedPtr<FOnlinePartyMemberKovo> MyMember = Party->FindMember(LocalUserId, false);
		if (ensure(MyMember.IsValid()))
		{
			FPartyMemberDataMessageKovo Data(Party->PartyId->ToString());
			MyMember->MemberData->ToJsonFull(Data.Payload);
			// Needs the payload length, so it has to follow ToJsonFull.
			MyMember->MemberData->OnPacketSent(Data.Payload.Len(), Party->Members.Num(), false);
			if (!SendXmppMessageToParty(LocalUserId, *Party, Data, true, FUniqueNetIdString()))
			{
				ErrorText = FString::Printf(TEXT("received join responce to party that is not in the pending state from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
			}
		}
	}
	if (!ErrorText.IsEmpty())
	{
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyJoinAcknowledgedResponseMessageReceived unhandled. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
		return;
	}
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyJoinAcknowledgedResponseMessageReceived successful. user=%s error=%s"), *LocalUserId.ToString(), TEXT(""));
}
