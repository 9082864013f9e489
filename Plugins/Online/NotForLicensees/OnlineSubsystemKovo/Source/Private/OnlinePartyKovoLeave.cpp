// Leaving, kicking and promoting. Each operation sends its request to the local user's own
// address; the request handler does the work when it comes back and hands a locally built
// response to the response handler, which completes the pending operation. Departed members
// are removed later by the tick through InternalCleanUpPartyMember.
#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"
#include "XmppConnection.h"

namespace
{
	/** Member action results carried by the kick and promote responses. */
	enum EMemberActionRequestResult : int32
	{
		// These numbers travel in the int32 MemberActionRequestResult field. The promote response
		// handler turns each into its own delegate code, so MemberActionNotLeader (3) becomes -96,
		// while the kick response handler only tells MemberActionSucceeded from the rest.
		MemberActionFailed = 0,
		MemberActionUnknownParty = 1,
		MemberActionNotMember = 2,
		MemberActionNotLeader = 3,
		MemberActionTargetNotMember = 4,
		MemberActionSucceeded = 5,
	};

	// Passed as the last argument of the party sends here, so that no member is left out. The
	// static is built on first use, and the returned reference stays valid afterwards.
	const FUniqueNetIdString& NoExcludedUser()
	{
		static const FUniqueNetIdString None;
		return None;
	}
}

// The cast is unchecked, so the party's id must really be a FOnlinePartyIdKovo. The result shares
// ownership with the party record, which lets a pending operation keep the id alive even if the
// record goes away first.
TSharedRef<const FOnlinePartyIdKovo> FOnlinePartySystemKovo::KovoPartyId(const FOnlinePartyInfoKovo& Party)
{
	return StaticCastSharedRef<const FOnlinePartyIdKovo>(Party.PartyId);
}

// Sender and recipient are the same id, which is why the request handlers can insist that SenderId
// equals LocalUserId before they act on what comes back.
bool FOnlinePartySystemKovo::SendXmppMessageToSelf(const FUniqueNetId& LocalUserId, const FPartyMessageKovo& Message)
{
	return SendXmppMessage(LocalUserId, LocalUserId, Message, GetXmppResourceForUser(KovoSubsystem, LocalUserId));
}

// ---------------------------------------------------------------------------------------------
// Leaving

bool FOnlinePartySystemKovo::LeaveParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FOnLeavePartyComplete& Delegate)
{
	// This text is also the key into PendingLeaveOps, so a party has at most one leave in
	// progress.
	const FString PartyIdText = PartyId.ToString();
	KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::LeaveParty - started - userId=%s partyId=%s"), *LocalUserId.ToString(), *PartyIdText);

	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> Member;
	// Party is dereferenced below only in the branch where bFound is true.
	const bool bFound = FindPartyAndMember(LocalUserId.ToString(), PartyIdText, false, Party, Member);

	int32 Result = 0;
	FString Error;
	bool bPendingAdded = false;
	// Tested before the lookup result, so a repeated leave reports -99 and keeps the first
	// operation and its delegate instead of replacing them.
	if (PendingLeaveOps.Contains(PartyIdText))
	{
		Result = -99;
		Error = TEXT("Leave pending for party");
	}
	else if (!bFound)
	{
		Result = -97;
		Error = TEXT("Unknown party(or not member of party)");
	}
	else
	{
		const TSharedPtr<IXmppConnection> Connection = KovoSubsystem != nullptr ? KovoSubsystem->GetXmppConnection(LocalUserId) : nullptr;
		// Without a logged-in connection no request is sent, bPendingAdded stays false and the
		// party goes straight to CleanUp.
		if (Connection.IsValid() && Connection->GetLoginStatus() == EXmppLoginStatus::LoggedIn)
		{
			const FPartyLeaveRequestMessageKovo Request(Party->PartyId->ToString());
			if (SendXmppMessageToSelf(LocalUserId, Request))
			{
				// Recorded only after the send worked, so the table holds no leave whose request
				// never went out. From here on the delegate belongs to the response handler.
				PendingLeaveOps.Add(PartyIdText,
					FPartyPendingLeaveOpKovo(MakeShared<const FUniqueNetIdString>(LocalUserId.ToString()), KovoPartyId(*Party), Delegate));
				// The request handler announces the exit only while it sees this state, so leaving
				// it out would finish the leave without telling the members.
				Party->State = EPartyStateKovo::LeavePending;
				bPendingAdded = true;
			}
			else
			{
				KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::LeaveParty failed to send LeaveRequest message to xmpp. userId=%s partyId=%s"),
					*LocalUserId.ToString(), *PartyIdText);
			}
		}
		if (!bPendingAdded)
		{
			// Nobody can be told: leave at once; the others see the room exit.
			Party->State = EPartyStateKovo::CleanUp;
		}
		// Both ways through this branch count as success: 1 means the leave is under way or
		// already applied locally, not that a message was sent.
		Result = 1;
	}

	if (Result == 1)
	{
		KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::LeaveParty success. userId=%s partyId=%s"), *LocalUserId.ToString(), *PartyIdText);
	}
	else
	{
		KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::LeaveParty failure. userId=%s partyId=%s error=%s"), *LocalUserId.ToString(),
			*PartyIdText, *Error);
	}
	// Keeps the delegate to a single call. It runs here for the errors and for the immediate
	// leave; a pending leave gets its call from OnPartyLeaveRequestResponseMessageReceived.
	if (!bPendingAdded)
	{
		Delegate.ExecuteIfBound(LocalUserId, PartyId, Result);
	}
	return Result == 1;
}

// Second step of a leave: tells the party that this user has left, then calls the response handler
// directly. The response is not sent over the wire.
void FOnlinePartySystemKovo::OnPartyLeaveRequestMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyLeaveRequestMessageKovo& Message)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyWithMember(LocalUserId, Message.PartyId);
	const bool bFromSelf = SenderId == LocalUserId;
	const TSharedPtr<FOnlinePartyMemberKovo> Member = Party.IsValid() ? Party->FindMember(LocalUserId, false) : nullptr;

	FPartyLeaveRequestResponseMessageKovo Response(Message.PartyId);
	Response.bSuccess = false;
	// A request from another sender, or one that arrives when no leave was started, announces
	// nothing and leaves bSuccess false.
	if (Party.IsValid() && Member.IsValid() && bFromSelf && Party->State == EPartyStateKovo::LeavePending)
	{
		FPartyMemberExitedMessageKovo Exited(Party->PartyId->ToString());
		Exited.MemberId = Member->UserId->ToString();
		Exited.Reason = EMemberExitedReason::Left;
		Response.bSuccess = SendXmppMessageToParty(LocalUserId, *Party, Exited, true, NoExcludedUser());
	}
	// Called on failure as well, because the response handler makes its own checks and is the
	// place where the pending leave is completed.
	OnPartyLeaveRequestResponseMessageReceived(LocalUserId, SenderId, Response);
}

// Last step of a leave: takes the pending operation, marks the party for clean-up and reports 1 to
// the caller of LeaveParty.
void FOnlinePartySystemKovo::OnPartyLeaveRequestResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyLeaveRequestResponseMessageKovo& Message)
{
	KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::OnPartyLeaveRequestResponseMessageReceived - entered - userId=%s senderId=%s partyId=%s"),
		*LocalUserId.ToString(), *SenderId.ToString(), *Message.PartyId);

	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyWithMember(LocalUserId, Message.PartyId);
	const bool bFromSelf = SenderId == LocalUserId;
	// Stays null when the message is acceptable. Otherwise it holds the format for the first check
	// that failed.
	const TCHAR* ErrorFormat = nullptr;
	if (!Party.IsValid())
	{
		ErrorFormat = TEXT("message for unknown party from user %s for party %s");
	}
	else if (!bFromSelf)
	{
		ErrorFormat = TEXT("message from someone than self from user %s for party %s");
	}
	else if (!PendingLeaveOps.Contains(Message.PartyId))
	{
		ErrorFormat = TEXT("message for known party that I have no pending op for from user %s for party %s");
	}
	if (ErrorFormat != nullptr)
	{
		// Each of the three formats takes exactly two strings, the sender and then the party, so a
		// new one must keep that pair and order.
		const FString Error = FString::Printf(ErrorFormat, *SenderId.ToString(), *Message.PartyId);
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyLeaveRequestResponseMessageReceived failure userId=%s senderId=%s partyId=%s error=%s"),
			*LocalUserId.ToString(), *SenderId.ToString(), *Message.PartyId, *Error);
		// Returns before the pending table or the party state is touched, so a message from
		// someone else neither completes nor cancels the local leave.
		return;
	}

	// Whether every member was told is not looked at: the leave completes either way.
	FPartyPendingLeaveOpKovo Pending = PendingLeaveOps.FindAndRemoveChecked(Message.PartyId);
	// The operation is out of the table and the state is set before the delegate runs, so a
	// callback that looks at the party finds the leave finished.
	Party->State = EPartyStateKovo::CleanUp;
	Pending.Delegate.ExecuteIfBound(LocalUserId, *Party->PartyId, 1);
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyLeaveRequestResponseMessageReceived success userId=%s senderId=%s partyId=%s"),
		*LocalUserId.ToString(), *SenderId.ToString(), *Message.PartyId);
}

// ---------------------------------------------------------------------------------------------
// Kicking

bool FOnlinePartySystemKovo::KickMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& TargetMemberId, const FOnKickPartyMemberComplete& Delegate)
{
	// Validates the kick, sends the request to self and records the operation under party id and
	// then member id, so several members of one party can be kicked at the same time.
	const FString PartyIdText = PartyId.ToString();
	const FString TargetText = TargetMemberId.ToString();
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyIfLeader(LocalUserId, PartyIdText);
	const TSharedPtr<FOnlinePartyMemberKovo> Target = Party.IsValid() ? Party->FindMember(TargetMemberId, true) : nullptr;
	// Null when the party has no kick in progress. The pointer is last used before FindOrAdd
	// below, which may move the map's entries.
	const TMap<FString, FPartyPendingKickOpKovo>* PartyKicks = PendingKickOps.Find(PartyIdText);

	int32 Result = 0;
	FString Error;
	if (!Party.IsValid())
	{
		// Whatever made FindPartyIfLeader return nothing, the caller gets -99. PromoteMember is
		// finer here, with -98 for an unknown party and -96 for a non-leader.
		Result = -99;
		Error = FString::Printf(TEXT("Unknown party %s"), *PartyIdText);
	}
	else if (!Target.IsValid())
	{
		Result = -96;
		Error = FString::Printf(TEXT("Unknown member %s in party %s"), *TargetText, *PartyIdText);
	}
	else if (Target->State != EPartyMemberStateKovo::Active || (PartyKicks != nullptr && PartyKicks->Contains(Target->UserId->ToString())))
	{
		// The member exists but is no longer Active, or a kick for it is already recorded. The
		// code is 0, unlike the -96 of a member that was not found, although the text is the same.
		Result = 0;
		Error = FString::Printf(TEXT("Unknown member %s in party %s"), *TargetText, *PartyIdText);
	}
	else
	{
		FPartyMemberKickRequestMessageKovo Request(Party->PartyId->ToString());
		Request.ActionTargetUserId = TargetText;
		if (SendXmppMessageToSelf(LocalUserId, Request))
		{
			// The request handler announces the kick only for a target in this state, and the
			// Active test above then turns away a second kick of the same member.
			Target->SetState(EPartyMemberStateKovo::Kicking);
			// Outer entries are made only here and dropped once empty, so that an idle tick skips the table.
			PendingKickOps.FindOrAdd(PartyIdText).Add(Target->UserId->ToString(),
				FPartyPendingKickOpKovo(MakeShared<const FUniqueNetIdString>(LocalUserId.ToString()), KovoPartyId(*Party), Delegate));
			KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::KickMember - Success. user(%s)"), *LocalUserId.ToString());
			// The delegate has not run yet; the response handler calls it with the outcome.
			return true;
		}
		Result = -95;
		Error = FString::Printf(TEXT("Failed to send kick message for user %s in party %s"), *TargetText, *PartyIdText);
	}

	KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::KickMember - Failed. user=%s error=%s"), *LocalUserId.ToString(), *Error);
	// Each failure ends here with one delegate call. For example, a send that fails reports -95
	// and leaves the target Active with nothing recorded.
	Delegate.ExecuteIfBound(LocalUserId, PartyId, TargetMemberId, Result);
	return false;
}

// Second step of a kick: leadership and the target's state are checked again, since either may
// have changed between the send and the arrival of the request.
void FOnlinePartySystemKovo::OnPartyMemberKickRequestMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberKickRequestMessageKovo& Message)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyIfLeader(LocalUserId, Message.PartyId);
	const bool bFromSelf = SenderId == LocalUserId;
	const TSharedPtr<FOnlinePartyMemberKovo> Target = Party.IsValid() ? Party->FindMember(Message.ActionTargetUserId, true) : nullptr;

	FPartyMemberKickRequestResponseMessageKovo Response(Message.PartyId);
	Response.ActionTargetUserId = Message.ActionTargetUserId;
	// Failed is the starting value and gives way to Succeeded only when the exit message went out
	// to the party.
	Response.MemberActionRequestResult = MemberActionFailed;
	if (Party.IsValid() && bFromSelf && Target.IsValid() && Target->State == EPartyMemberStateKovo::Kicking)
	{
		// The target is told too: it is Kicking, which the party sends still reach.
		FPartyMemberExitedMessageKovo Exited(Party->PartyId->ToString());
		Exited.MemberId = Message.ActionTargetUserId;
		Exited.Reason = EMemberExitedReason::Kicked;
		if (SendXmppMessageToParty(LocalUserId, *Party, Exited, true, NoExcludedUser()))
		{
			Response.MemberActionRequestResult = MemberActionSucceeded;
		}
	}
	OnPartyMemberKickRequestResponseMessageReceived(LocalUserId, SenderId, Response);
}

// Last step of a kick. It first takes the pending operation out of the table and only then judges
// the message, so a kick that has become invalid still gets its delegate call.
void FOnlinePartySystemKovo::OnPartyMemberKickRequestResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberKickRequestResponseMessageKovo& Message)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyIfLeader(LocalUserId, Message.PartyId);
	const bool bFromSelf = SenderId == LocalUserId;
	const TSharedPtr<FOnlinePartyMemberKovo> TargetMember = Party.IsValid() ? Party->FindMember(Message.ActionTargetUserId, true) : nullptr;
	if (TargetMember.IsValid())
	{
		// FString comparison ignores case, so this reports only a record with a truly different
		// id. An ensure does not stop execution.
		ensure(TargetMember->UserId->ToString() == Message.ActionTargetUserId);
	}
	const bool bKicking = TargetMember.IsValid() && TargetMember->State == EPartyMemberStateKovo::Kicking;

	TMap<FString, FPartyPendingKickOpKovo>* MemberToPendingKickOpMapPtr = nullptr;
	// Set only when the party is valid and the message came from this user. The error path below
	// relies on that when it dereferences Party.
	TOptional<FPartyPendingKickOpKovo> Pending;
	if (Party.IsValid() && bFromSelf)
	{
		// Emptied entries are dropped, so a late answer finds none: that is not a fault.
		MemberToPendingKickOpMapPtr = PendingKickOps.Find(Message.PartyId);
		if (MemberToPendingKickOpMapPtr != nullptr)
		{
			if (FPartyPendingKickOpKovo* Found = MemberToPendingKickOpMapPtr->Find(Message.ActionTargetUserId))
			{
				// Moved out before the map entry is removed, because Found points into the map and
				// is invalid after Remove.
				Pending.Emplace(MoveTemp(*Found));
				MemberToPendingKickOpMapPtr->Remove(Message.ActionTargetUserId);
			}
			if (MemberToPendingKickOpMapPtr->IsEmpty())
			{
				// Destroys the inner map, so MemberToPendingKickOpMapPtr must not be used after
				// this line.
				PendingKickOps.Remove(Message.PartyId);
			}
		}
	}

	const TCHAR* Error = nullptr;
	// Stays 0 for a foreign sender and for a missing operation. In both cases Pending is unset, so
	// that 0 reaches no delegate.
	int32 Code = 0;
	if (!Party.IsValid())
	{
		Error = TEXT("!bIsValidPartyInfo");
		Code = -99;
	}
	else if (!bFromSelf)
	{
		Error = TEXT("!bAmITheSender");
	}
	else if (!TargetMember.IsValid())
	{
		Error = TEXT("!bIsTargetMember");
		Code = -96;
	}
	else if (!bKicking)
	{
		Error = TEXT("!bIsTargetBeingKicked");
		// The target changed state while the request was on its way, for example because it left
		// by itself first.
		Code = -100;
	}
	else if (!Pending.IsSet())
	{
		Error = TEXT("!bHasPendingOp");
	}

	if (Error == nullptr)
	{
		// Applied locally whatever the result: the leader has decided.
		TargetMember->SetState(EPartyMemberStateKovo::Kicked);
		// The delegate gets 1 when the party was told and -100 when the announcement failed; the
		// member counts as kicked in both cases.
		Pending->Delegate.ExecuteIfBound(LocalUserId, *Party->PartyId, *TargetMember->UserId,
			Message.MemberActionRequestResult == MemberActionSucceeded ? 1 : -100);
		KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyMemberKickRequestResponseMessageReceived success.user = %s"), *LocalUserId.ToString());
		return;
	}
	if (Pending.IsSet())
	{
		// The id is built from the message because there may be no member record left to take it
		// from, as with -96.
		Pending->Delegate.ExecuteIfBound(LocalUserId, *Party->PartyId, FUniqueNetIdString(Message.ActionTargetUserId), Code);
	}
	KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyMemberKickRequestResponseMessageReceived unhandled.user = %s error = %s"),
		*LocalUserId.ToString(), Error);
}

// ---------------------------------------------------------------------------------------------
// Promoting

bool FOnlinePartySystemKovo::PromoteMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& TargetMemberId, const FOnPromotePartyMemberComplete& Delegate)
{
	// Validates the promotion, sends the request to self and records who is to be promoted.
	// LeaderId is not touched until the response handler runs.
	const FString PartyIdText = PartyId.ToString();
	const FString TargetText = TargetMemberId.ToString();
	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> LocalMember;
	const bool bFound = FindPartyAndMember(LocalUserId.ToString(), PartyIdText, false, Party, LocalMember);
	const bool bLeader = bFound && Party->IsLeader(LocalUserId);
	// One promotion per party, whoever the target is. The flag is also false when the party was
	// not found or the user does not lead it, so the chain below must test those two first to
	// report -98 or -96 instead of -95.
	const bool bNotPending = bFound && bLeader && !PendingPromoteOps.Contains(Party->PartyId->ToString());
	const bool bNotSelf = TargetMemberId != LocalUserId;
	TSharedPtr<FOnlinePartyMemberKovo> Target;
	if (bNotPending && bNotSelf)
	{
		// Looked up only when the earlier checks passed; otherwise Target stays null and one of
		// the earlier branches reports the error.
		Target = Party->FindMember(TargetMemberId, false);
	}
	const bool bTargetActive = Target.IsValid() && Target->State == EPartyMemberStateKovo::Active;

	int32 Code = 0;
	FString Error;
	if (!bFound)
	{
		Code = -98;
		Error = FString::Printf(TEXT("Cannot find party info associated with party %s"), *PartyIdText);
	}
	else if (!bLeader)
	{
		Code = -96;
		Error = FString::Printf(TEXT("Non-leader attempted to promote user %s to leader of party %s"), *TargetText, *PartyIdText);
	}
	else if (!bNotPending)
	{
		Code = -95;
		Error = FString::Printf(TEXT("Attempted to promote user %s to leader of party %s for which a promotion is pending"), *TargetText, *PartyIdText);
	}
	else if (!bNotSelf)
	{
		Code = -94;
		Error = TEXT("Leader attempted to promote self to leader.");
	}
	else if (!bTargetActive)
	{
		// Covers a target that is not in the party as well as one that is there but not Active,
		// such as a member being kicked.
		Code = -93;
		Error = FString::Printf(TEXT("Attempted to promote non-member user %s to leader of party %s"), *TargetText, *PartyIdText);
	}
	else
	{
		FPartyMemberPromoteRequestMessageKovo Request(Party->PartyId->ToString());
		Request.ActionTargetUserId = TargetText;
		if (SendXmppMessageToSelf(LocalUserId, Request))
		{
			FPartyPendingPromoteOpKovo Pending(LocalMember->UserId, KovoPartyId(*Party), Delegate);
			// Remembered so that both handlers can compare it with the target named in the message
			// and refuse one that differs.
			Pending.TargetMemberId = Target->UserId;
			// Keyed by the party record's own id text, which is also what both handlers use to
			// find the operation.
			PendingPromoteOps.Add(Party->PartyId->ToString(), MoveTemp(Pending));
			KOVO_PARTY_LOG(Verbose, TEXT("PromoteMember request success. user=%s"), *LocalUserId.ToString());
			return true;
		}
		Code = -92;
		Error = FString::Printf(TEXT("failed to send a xmpp message promoting user %s to leader of party %s"), *TargetText, *PartyIdText);
	}

	KOVO_PARTY_LOG(Warning, TEXT("PromoteMember request failure. user=%s error=%s"), *LocalUserId.ToString(), *Error);
	Delegate.ExecuteIfBound(LocalUserId, PartyId, TargetMemberId, Code);
	return false;
}

// Second step of a promotion: announces the new leader to the party and passes the outcome on as a
// result value. The pending operation is only read here; the response handler removes it.
void FOnlinePartySystemKovo::OnPartyMemberPromoteRequestMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberPromoteRequestMessageKovo& Message)
{
	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> LocalMember;
	const bool bFound = FindPartyAndMember(LocalUserId.UniqueNetIdStr, Message.PartyId, false, Party, LocalMember);
	const bool bLeader = bFound && Party->IsLeader(LocalUserId);
	const bool bFromSelf = SenderId == LocalUserId;
	// Stays null unless the local user leads the party and sent the message, so the checks that
	// build on Pending cover those conditions too.
	const FPartyPendingPromoteOpKovo* Pending = bFound && bLeader && bFromSelf ? PendingPromoteOps.Find(Party->PartyId->ToString()) : nullptr;
	const TSharedPtr<FOnlinePartyMemberKovo> Target = Pending != nullptr ? Party->FindMember(Message.ActionTargetUserId, true) : nullptr;
	// Dereferencing Pending is sound because Target can only be valid when Pending was found.
	const bool bSameTarget = Target.IsValid() && Pending->TargetMemberId.IsValid() && *Pending->TargetMemberId == *Target->UserId;

	FPartyMemberPromoteRequestResponseMessageKovo Response(Message.PartyId);
	Response.ActionTargetUserId = Message.ActionTargetUserId;
	if (!bFound)
	{
		Response.MemberActionRequestResult = MemberActionUnknownParty;
	}
	else if (!bLeader)
	{
		Response.MemberActionRequestResult = MemberActionNotLeader;
	}
	else if (bFromSelf && Pending != nullptr && Target.IsValid() && bSameTarget)
	{
		FPartyMemberPromotedMessageKovo Promoted(Party->PartyId->ToString());
		Promoted.PromotedMemberUserId = Message.ActionTargetUserId;
		Response.MemberActionRequestResult =
			SendXmppMessageToParty(LocalUserId, *Party, Promoted, true, NoExcludedUser()) ? MemberActionSucceeded : MemberActionFailed;
	}
	else if (!bFromSelf || Pending == nullptr || Target.IsValid())
	{
		// A valid Target reaches this branch only when it is not the recorded one, since the
		// matching case was taken above.
		Response.MemberActionRequestResult = MemberActionFailed;
	}
	else
	{
		// What remains is an own request with a pending operation whose target is no longer in the
		// party.
		Response.MemberActionRequestResult = MemberActionTargetNotMember;
	}
	OnPartyMemberPromoteRequestResponseMessageReceived(LocalUserId, SenderId, Response);
}

// Last step of a promotion: on success the leader changes and the listeners are told; on failure a
// pending operation is dropped and its delegate gets the code.
void FOnlinePartySystemKovo::OnPartyMemberPromoteRequestResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberPromoteRequestResponseMessageKovo& Message)
{
	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> LocalMember;
	const bool bFound = FindPartyAndMember(LocalUserId.UniqueNetIdStr, Message.PartyId, false, Party, LocalMember);
	const bool bLeader = bFound && Party->IsLeader(LocalUserId);
	const bool bFromSelf = SenderId == LocalUserId;
	// The same key PromoteMember stored under. Without a party it is not used for a lookup.
	const FString PendingKey = bFound ? Party->PartyId->ToString() : FString();
	const FPartyPendingPromoteOpKovo* Pending = bFound && bLeader && bFromSelf ? PendingPromoteOps.Find(PendingKey) : nullptr;
	const TSharedPtr<FOnlinePartyMemberKovo> Target = Pending != nullptr ? Party->FindMember(Message.ActionTargetUserId, true) : nullptr;
	const bool bSameTarget = Target.IsValid() && Pending->TargetMemberId.IsValid() && *Pending->TargetMemberId == *Target->UserId;
	const int32 Result = Message.MemberActionRequestResult;

	const TCHAR* Error = nullptr;
	int32 Code = 0;
	if (!bFound)
	{
		Error = TEXT("!bIsPartyValid");
		Code = -98;
	}
	else if (!bLeader)
	{
		Error = TEXT("!bIsLocalUserLeader");
		Code = -96;
	}
	else if (!bFromSelf)
	{
		Error = TEXT("!bAmITheSender");
	}
	else if (Pending == nullptr)
	{
		Error = TEXT("!bHasPendingOp");
	}
	else if (!Target.IsValid())
	{
		Error = TEXT("!bIsTargetMember");
		Code = -93;
	}
	else if (!bSameTarget)
	{
		// Code stays 0 here, and because the operation exists its delegate does receive that 0.
		Error = TEXT("!bAreMessageAndPendingTargetTheSame");
	}
	else if (Result != MemberActionSucceeded)
	{
		Error = TEXT("!bResultIsSuccessful");
		// Maps the carried result to the codes PromoteMember uses, so -96 means not the leader
		// whether it is noticed before or after the send. A value not listed gives 0.
		switch (Result)
		{
		case MemberActionFailed: Code = -99; break;
		case MemberActionUnknownParty: Code = -98; break;
		case MemberActionNotMember: Code = -97; break;
		case MemberActionNotLeader: Code = -96; break;
		case MemberActionTargetNotMember: Code = -93; break;
		default: Code = 0; break;
		}
	}

	if (Error == nullptr)
	{
		// Removing the entry invalidates Pending, which points into the map. From here Taken owns
		// the operation.
		FPartyPendingPromoteOpKovo Taken = PendingPromoteOps.FindAndRemoveChecked(PendingKey);
		// Set before the delegate and the event run, so both report the new leader and a listener
		// that asks the party sees it too. Presence is published last, from the updated record.
		Party->LeaderId = Target->UserId;
		Taken.Delegate.ExecuteIfBound(LocalUserId, *Party->PartyId, *Party->LeaderId, 1);
		TriggerOnPartyMemberChangedDelegates(LocalUserId, *Party->PartyId, *Target->UserId, EMemberChangedReason::Promoted);
		PublishPartyInfoToPresence(LocalUserId, *Party);
		KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyMemberPromoteRequestResponseMessageReceived success userId(%s)"), *LocalUserId.ToString());
		return;
	}
	if (Pending != nullptr)
	{
		FPartyPendingPromoteOpKovo Taken = PendingPromoteOps.FindAndRemoveChecked(PendingKey);
		const FUniqueNetIdString NoTarget;
		// Failures name the target stored with the operation, not the one in the message, because
		// the two may differ.
		Taken.Delegate.ExecuteIfBound(LocalUserId, *Taken.PartyId, Taken.TargetMemberId.IsValid() ? *Taken.TargetMemberId : NoTarget, Code);
	}
	KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyMemberPromoteRequestResponseMessageReceived failure userId(%s) error(%s)"),
		*LocalUserId.ToString(), Error);
}

// ---------------------------------------------------------------------------------------------
// What the other members hear

void FOnlinePartySystemKovo::OnPartyMemberExitedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberExitedMessageKovo& Message)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyWithMember(LocalUserId, Message.PartyId);
	bool bSenderValid = false;
	if (Party.IsValid())
	{
		// A member announces only its own leaving; only the leader removes others.
		bSenderValid = Message.Reason == EMemberExitedReason::Left ? SenderId.UniqueNetIdStr.Equals(Message.MemberId, ESearchCase::IgnoreCase)
																	 : Party->IsLeader(SenderId);
	}
	// Found even if the sender was refused; the chain below decides which problem is reported
	// first.
	const TSharedPtr<FOnlinePartyMemberKovo> Exited = Party.IsValid() ? Party->FindMember(Message.MemberId, true) : nullptr;

	const TCHAR* Error = nullptr;
	if (!Party.IsValid())
	{
		Error = TEXT("!bIsValidPartyInfo");
	}
	else if (!bSenderValid)
	{
		Error = TEXT("!bIsSenderValid");
	}
	else if (!Exited.IsValid())
	{
		Error = TEXT("!bIsMessageUserMember");
	}
	if (Error != nullptr)
	{
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyMemberExitedMessageReceived failure user=%s error=%s"), *LocalUserId.ToString(), Error);
		return;
	}

	if (*Exited->UserId == LocalUserId)
	{
		// The leader removed us; said again, it changes nothing more.
		if (Party->State == EPartyStateKovo::CleanUp)
		{
			// A party already in CleanUp, from an earlier removal or a local leave that has
			// finished, stays as it is and no second exit event fires.
			return;
		}
		// Set before the event, so a repeated notice stops at the test above and listeners see a
		// party that is on its way out.
		Party->State = EPartyStateKovo::CleanUp;
		TriggerOnPartyMemberExitedDelegates(LocalUserId, *Party->PartyId, LocalUserId, EMemberExitedReason::Kicked);
		return;
	}
	// Only marks the member. The exit event and the removal from Members come later in
	// InternalCleanUpPartyMember, which derives its reason from the state set here. Other reasons
	// leave the member unchanged.
	switch (Message.Reason)
	{
	case EMemberExitedReason::Left: Exited->SetState(EPartyMemberStateKovo::Left); break;
	case EMemberExitedReason::Removed: Exited->SetState(EPartyMemberStateKovo::RemovedOnDisconnect); break;
	case EMemberExitedReason::Kicked: Exited->SetState(EPartyMemberStateKovo::Kicked); break;
	default: break;
	}
}

// Accepts a new leader only from the member this client currently holds as leader, and only if the
// promoted user is in the party.
void FOnlinePartySystemKovo::OnPartyMemberPromotedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberPromotedMessageKovo& Message)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyWithMember(LocalUserId, Message.PartyId);
	FString Error;
	if (!Party.IsValid())
	{
		Error = FString::Printf(TEXT("message from non member user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	else
	{
		const bool bFromLeader = Party->IsLeader(SenderId);
		const TSharedPtr<FOnlinePartyMemberKovo> NewLeader = Party->FindMember(Message.PromotedMemberUserId, true);
		if (!NewLeader.IsValid())
		{
			Error = FString::Printf(TEXT("message from non member user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
		}
		else if (!bFromLeader)
		{
			// A member whose own election has not run yet still holds the old leader; it
			// reaches the same one when it cleans that leader up.
			Error = FString::Printf(TEXT("message from non leader member user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
		}
		else
		{
			Party->LeaderId = NewLeader->UserId;
			// The event is held back while bSanitizingName is set, but the leader change and the
			// presence update still take effect.
			if (!NewLeader->bSanitizingName)
			{
				TriggerOnPartyMemberChangedDelegates(LocalUserId, *Party->PartyId, *NewLeader->UserId, EMemberChangedReason::Promoted);
			}
			PublishPartyInfoToPresence(LocalUserId, *Party);
			return;
		}
	}
	KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyMemberPromotedMessageReceived unhandled. user(%s) error(%s)"), *LocalUserId.ToString(), *Error);
}

// ---------------------------------------------------------------------------------------------
// Removal of a departed member

bool FOnlinePartySystemKovo::InternalCleanUpPartyMember(const FUniqueNetId& LocalUserId, const TSharedRef<FOnlinePartyInfoKovo>& Party, const FUniqueNetId& MemberId)
{
	// This shared pointer keeps the record alive after it is taken out of Members, which matters
	// because its id and states are read until the end.
	const TSharedPtr<FOnlinePartyMemberKovo> Member = Party->FindMember(MemberId, true);
	const TCHAR* Error = nullptr;
	// A party that is itself being left is not Active, so its members are not cleaned up one by
	// one and no election runs for it.
	if (Party->State != EPartyStateKovo::Active)
	{
		Error = TEXT("Party not in correct state");
	}
	else if (!Member.IsValid())
	{
		Error = TEXT("Invalid member to remove");
	}
	else if (Member->State != EPartyMemberStateKovo::CleanUp)
	{
		Error = TEXT("Member to remove is not in the right state");
	}
	if (Error != nullptr)
	{
		KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::InternalCleanUpPartyMember failure. userId=%s partyId=%s error=%s"),
			*LocalUserId.ToString(), *Party->PartyId->ToString(), Error);
		return false;
	}

	// Must come before the election, so that the departed member is no longer among the
	// candidates.
	Party->Members.Remove(Member->UserId->ToString());

	bool bBecameLeader = false;
	bool bAnnounced = false;
	if (Party->IsLeader(*Member->UserId))
	{
		// Every member runs the same election over the same members, so all reach the same leader.
		const FUniqueNetIdPtr NewLeader = DetermineNextLeader(*Party);
		// Stored even when the election yields nobody, which is why NewLeader is tested before it
		// is dereferenced.
		Party->LeaderId = NewLeader;
		if (NewLeader.IsValid() && *NewLeader == LocalUserId)
		{
			bBecameLeader = true;
			TriggerOnPartyMemberChangedDelegates(LocalUserId, *Party->PartyId, LocalUserId, EMemberChangedReason::Promoted);
			FPartyMemberPromotedMessageKovo Promoted(Party->PartyId->ToString());
			Promoted.PromotedMemberUserId = LocalUserId.ToString();
			// Remembered because a failed announcement makes the whole call return false, although
			// the local user already holds the lead.
			bAnnounced = SendXmppMessageToParty(LocalUserId, *Party, Promoted, true, NoExcludedUser());
		}
	}

	EMemberExitedReason::Type Reason = EMemberExitedReason::Unknown;
	// The current state is CleanUp, so the cause is in the state before it: a member that went
	// from Kicked to CleanUp is reported as Kicked.
	switch (Member->PreviousState)
	{
	case EPartyMemberStateKovo::Left: Reason = EMemberExitedReason::Left; break;
	case EPartyMemberStateKovo::RemovedOnDisconnect: Reason = EMemberExitedReason::Removed; break;
	case EPartyMemberStateKovo::Kicked: Reason = EMemberExitedReason::Kicked; break;
	default: break;
	}
	// Comes after the election, so a user who has just become leader takes over this duty at once.
	if (Party->IsLeader(LocalUserId))
	{
		// Members still Pending missed the departure (party sends skip them) and may hold the
		// member from their approval. A leader may not speak for a member's own leaving.
		FPartyMemberExitedMessageKovo Exited(Party->PartyId->ToString());
		Exited.MemberId = Member->UserId->ToString();
		// A Left departure goes out as Removed, since the exit handler accepts Left only from the
		// leaving member itself; Kicked stays Kicked.
		Exited.Reason = Reason == EMemberExitedReason::Kicked ? EMemberExitedReason::Kicked : EMemberExitedReason::Removed;
		SendXmppMessageToPendingMembers(LocalUserId, *Party, Exited, *Member->UserId);
	}
	if (!Member->bSanitizingName)
	{
		TriggerOnPartyMemberExitedDelegates(LocalUserId, *Party->PartyId, *Member->UserId, Reason);
	}

	// False only when the local user became leader and could not announce it. Cleaning up an
	// ordinary member succeeds without any announcement.
	const bool bSucceeded = !bBecameLeader || bAnnounced;
	// Presence is published by a new leader who was announced, or when one member is left. If one
	// of two members leaves and the leader stays, no election runs and the second condition
	// applies.
	if ((bBecameLeader && bAnnounced) || (bSucceeded && Party->Members.Num() == 1))
	{
		PublishPartyInfoToPresence(LocalUserId, *Party);
	}
	if (!bSucceeded)
	{
		KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::InternalCleanUpPartyMember failure. userId=%s partyId=%s error=%s"),
			*LocalUserId.ToString(), *Party->PartyId->ToString(), TEXT("messaging failure"));
		// By now the member is gone from Members and the events have fired, so calling again for
		// the same member would end in the invalid member error.
		return false;
	}
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::InternalCleanUpPartyMember success. userId=%s partyId=%s"), *LocalUserId.ToString(),
		*Party->PartyId->ToString());
	return true;
}
