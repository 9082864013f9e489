/*
 * Creates parties, accepts invitations and lets the leader answer join requests. A new party gets
 * a random id and secret here and is then handed to InternalCreateParty with the caller's
 * delegate. Accepting an invitation sends a response to the leader it names and takes it off
 * PendingInvites. Answering a join request sends a rejection or an approval that lists the settled
 * members; once an approval is sent, the requester takes a place in the party as Pending.
 */
#include "OnlinePartyKovo.h"

#include "Misc/Guid.h"
#include "OnlineSubsystemKovo.h"

bool FOnlinePartySystemKovo::CreateParty(const FUniqueNetId& LocalUserId, const FOnlinePartyTypeId PartyTypeId, const FPartyConfiguration& PartyConfig, const FOnCreatePartyComplete& Delegate)
{
	// The Digits format gives 32 hex digits without dashes.
	const FString PartyIdText = FGuid::NewGuid().ToString(EGuidFormats::Digits);
	// One random value serves as both access key and room password, and SendInvitation puts the
	// access key into each invitation.
	const FString Secret = FGuid::NewGuid().ToString(EGuidFormats::Digits);

	const TSharedRef<FOnlinePartyInfoKovo> Party = MakeShared<FOnlinePartyInfoKovo>(KovoSubsystem, MakeShared<const FOnlinePartyIdKovo>(PartyIdText), PartyTypeId);
	// The party keeps its own copy, client configuration data included.
	Party->Config = MakeShared<FPartyConfigKovo>(PartyConfig);
	Party->AccessKey = Secret;
	Party->RoomPassword = Secret;
	return InternalCreateParty(LocalUserId, PartyIdText, Party, Delegate);
}

bool FOnlinePartySystemKovo::AcceptInvitation(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId)
{
	TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& Invites = PendingInvites.FindOrAdd(LocalUserId.ToString());
	// Matched by inviter, not by party: the first entry from that sender is the one accepted.
	const int32 Index = Invites.IndexOfByPredicate([&SenderId](const TSharedRef<FOnlinePartyJoinInfoKovo>& Invite) { return *Invite->SourceUserId == SenderId; });

	FString ErrorText;
	if (Index == INDEX_NONE)
	{
		ErrorText = FString::Printf(TEXT("Couldn't find valid invite item for invite from %s"), *SenderId.ToString());
	}
	else
	{
		// Takes its own reference, so the invitation outlives its removal from the list and can
		// still be named in the log text.
		const TSharedRef<FOnlinePartyJoinInfoKovo> Invite = Invites[Index];
		FPartyInvitationResponseMessageKovo Response(Invite->PartyId->ToString());
		Response.Response = EInvitationResponse::Accepted;
		// The leader the invitation names admits members; the inviter may be anyone in the party.
		if (SendXmppMessage(LocalUserId, *Invite->LeaderUserId, Response, FString()))
		{
			// The send may have run handlers that changed the list: remove this entry, wherever it is now.
			TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>* Current = PendingInvites.Find(LocalUserId.ToString());
			// A count of 0 means a handler has already removed the entry, and the change is not
			// announced again. If the send fails, the invitation stays and can be accepted later.
			if (Current != nullptr && Current->Remove(Invite) > 0)
			{
				TriggerOnPartyInvitesChangedDelegates(LocalUserId);
			}
			KOVO_PARTY_LOG(Warning, TEXT("AcceptInvitation request success. user(%s)"), *LocalUserId.ToString());
			return true;
		}
		ErrorText = FString::Printf(TEXT("Couldn't send invite response to %s for party %s"), *Invite->LeaderUserId->ToString(), *Invite->PartyId->ToString());
	}
	KOVO_PARTY_LOG(Warning, TEXT("AcceptInvitation request failed. user(%s) error(%s)"), *LocalUserId.ToString(), *ErrorText);
	return false;
}

bool FOnlinePartySystemKovo::ApproveJoinRequest(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& RecipientId, bool bIsApproved, int32 DeniedResultCode)
{
	KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::ApproveJoinRequest - entered - user(%s) party(%s) requester(%s)"),
		*LocalUserId.ToString(), *PartyId.ToString(), *RecipientId.ToString());

	FString ErrorText;
	// Only the current leader admits: a member that lost the lead keeps its old requests.
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyIfLeader(LocalUserId, PartyId);
	if (!Party.IsValid())
	{
		ErrorText = FString::Printf(TEXT("Failed to find PartyId %s"), *PartyId.ToString());
	}
	else
	{
		// Runs before the lookup, so that a request past its time can no longer be approved.
		ExpirePendingJoinRequests(*Party);
		// The copied reference keeps the request alive even if handlers run by the send change the
		// map.
		const TSharedPtr<FPartyPendingJoinRequestKovo> Request = [&]() -> TSharedPtr<FPartyPendingJoinRequestKovo> {
			const TSharedRef<FPartyPendingJoinRequestKovo>* Found = Party->PendingJoinRequests.Find(RecipientId.ToString());
			return Found ? TSharedPtr<FPartyPendingJoinRequestKovo>(*Found) : nullptr;
		}();
		if (!Request.IsValid())
		{
			ErrorText = FString::Printf(TEXT("no pending join request for user %s in PartyId %s"), *RecipientId.ToString(), *PartyId.ToString());
		}
		else
		{
			const FString RequesterText = Request->SenderId->ToString();
			const int32 MemberCount = Party->Members.Num();
			// Members still Pending count too, so approvals given in a row cannot overfill the
			// party. With MaxMembers 4, a requester is admitted at 3 members; at 4 the answer is
			// NoSpace even if the leader approved.
			const bool bHasSpace = MemberCount < Party->Config->MaxMembers;
			bool bSent = false;
			if (!bIsApproved || !bHasSpace)
			{
				FPartyJoinRequestRejectedMessageKovo Rejection(Party->PartyId->ToString());
				if (bHasSpace)
				{
					// The leader's code travels as text, so 7 is sent as "7". It goes out only
					// when there was space, as a full party takes precedence over the refusal.
					Rejection.RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::RefusedByLeader);
					Rejection.ResultParam = FString::Printf(TEXT("%d"), DeniedResultCode);
				}
				else
				{
					Rejection.RejectionType = static_cast<int32>(EPartyJoinRejectionKovo::NoSpace);
				}
				bSent = SendXmppMessage(LocalUserId, *Request->SenderId, Rejection, Request->XmppResource);
			}
			else
			{
				FPartyJoinRequestApprovedMessageKovo Approval(*Party);
				for (const TPair<FString, TSharedRef<FOnlinePartyMemberKovo>>& Entry : Party->Members)
				{
					const FOnlinePartyMemberKovo& Member = *Entry.Value;
					// Only members the others hold too: one still Pending may never arrive (the
					// joiner hears of it by "memberjoined" when it does), one leaving is gone soon.
					if (!IsSettledMemberState(Member.State))
					{
						continue;
					}
					// The four lists run in parallel: one index means one member, so they must
					// always be extended together.
					Approval.MemberUserIds.Add(Member.UserId->ToString());
					Approval.MemberDisplayNames.Add(Member.DisplayName);
					Approval.MemberPlatforms.Add(Member.Platform);
					Approval.MemberXmppResources.Add(Member.XmppResource);
				}
				bSent = SendXmppMessage(LocalUserId, *Request->SenderId, Approval, Request->XmppResource);
				// The place is taken only after the approval went out; otherwise a requester who
				// heard nothing would hold it.
				if (bSent)
				{
					RemovePendingInvitesFromSender(LocalUserId, *Request->SenderId);
					const TSharedRef<FOnlinePartyMemberKovo> Member = MakeShared<FOnlinePartyMemberKovo>(RequesterText, Request->DisplayName,
						Request->SanitizedDisplayName, Request->Platform, Request->XmppResource, EPartyMemberStateKovo::Pending);
					// Records whether the party had no room yet at the moment of admission.
					Member->bAdmittedBeforeRoom = !Party->bHasMucRoom;
					Party->Members.Add(RequesterText, Member);
				}
			}
			// Decided either way; a requester whose answer was lost gives up on its own clock.
			Party->PendingJoinRequests.Remove(RequesterText);
			if (!bSent)
			{
				ErrorText = FString::Printf(TEXT("Failed to send message for to user %s for PartyId %s"), *RecipientId.ToString(), *PartyId.ToString());
			}
		}
	}

	if (!ErrorText.IsEmpty())
	{
		KOVO_PARTY_LOG(Warning, TEXT("ApproveJoinRequest request failed. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
		return false;
	}
	KOVO_PARTY_LOG(Verbose, TEXT("ApproveJoinRequest request success. user=%s"), *LocalUserId.ToString());
	// True means that an answer was sent, and a rejection counts as well. It does not say that the
	// requester was admitted.
	return true;
}
