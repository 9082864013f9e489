/*
 * Sends party invitations and handles the ones received, together with the responses to both. An
 * invitation sent is recorded in the party's InvitedUsers, and a response is accepted only against
 * such a record. An invitation received is checked, may go out to have its display name sanitised,
 * comes back through the same method and then lands in PendingInvites. From there RejectInvitation
 * takes it out again once the refusal is sent. Changes to either list raise the invites-changed
 * delegate.
 */
#include "OnlinePartyKovo.h"

#include "Misc/App.h"
#include "OnlineFriendsKovo.h"
#include "OnlineSubsystemKovo.h"

// Gathers the facts first, then picks one result: 1 sent, 0 send failed, -96 not allowed, -97
// party full, -98 for oneself, a foreign party or an existing member, -99 already invited. The
// delegate runs on each path before the method returns.
bool FOnlinePartySystemKovo::SendInvitation(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FPartyInvitationRecipient& Recipient, const FOnlinePartyData& ClientData, const FOnSendPartyInvitationComplete& Delegate)
{
	const FUniqueNetId& RecipientId = *Recipient.Id;
	const bool bSelf = RecipientId == LocalUserId;
	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> LocalMember;
	const bool bFound = FindPartyAndMember(LocalUserId.ToString(), PartyId.ToString(), false, Party, LocalMember);

	bool bNotMember = false;
	bool bNotInvited = false;
	bool bMayInvite = false;
	bool bHasSpace = false;
	TSharedPtr<FOnlinePartyMemberKovo> LeaderMember;
	if (bFound)
	{
		bNotMember = !Party->Members.Contains(RecipientId.ToString());
		bNotInvited = !Party->IsUserInvited(RecipientId);
		const EPartyInvitePermissions::Type Permission = Party->Config->InvitePermissions;
		LeaderMember = Party->FindLeaderMember(true);
		// The invitation names the leader and its name: without a leader member nothing can be offered.
		if (Permission != EPartyInvitePermissions::Noone && LeaderMember.IsValid())
		{
			const bool bLeader = Party->IsLeader(LocalUserId);
			// Without a subsystem or friends service bFriend is false, so under the Friends
			// setting only the leader may invite.
			const FOnlineFriendsKovoPtr Friends = KovoSubsystem != nullptr ? KovoSubsystem->GetKovoFriendsService() : nullptr;
			const bool bFriend = Friends.IsValid() && Friends->IsFriendOfUser(LocalUserId, *Party->LeaderId);
			// Friends means friends of the leader: the inviter must be one, and the recipient is
			// not looked at. Under Noone this line is not reached, so not even the leader may
			// invite.
			bMayInvite = Permission == EPartyInvitePermissions::Anyone || (Permission == EPartyInvitePermissions::Friends && bFriend) || bLeader;
		}
		// Invitations still out are not counted; ApproveJoinRequest tests the space again when
		// someone asks to join.
		bHasSpace = Party->Members.Num() < Party->Config->MaxMembers;
	}

	int32 Result = 0;
	FString ErrorText;
	if (bSelf)
	{
		// Tested before bFound, so inviting oneself gives this text even for a party the user is
		// not in.
		Result = -98;
		ErrorText = FString::Printf(TEXT("Can't invite self to party %s"), *PartyId.ToString());
	}
	else if (!bFound)
	{
		Result = -98;
		ErrorText = FString::Printf(TEXT("Not a member of party id %s"), *PartyId.ToString());
	}
	else if (!bNotMember)
	{
		Result = -98;
		ErrorText = FString::Printf(TEXT("user %s is already a member in party %s"), *RecipientId.ToString(), *PartyId.ToString());
	}
	else if (bMayInvite && bHasSpace)
	{
		FPartyInvitationMessageKovo Invitation(PartyId.ToString());
		Invitation.PartyTypeId = Party->PartyTypeId.GetValue();
		Invitation.DisplayName = LocalMember->DisplayName;
		Invitation.Platform = LocalMember->Platform;
		Invitation.LeaderUserId = LeaderMember->UserId->ToString();
		Invitation.LeaderDisplayName = LeaderMember->GetDisplayName();
		Invitation.AccessKey = Party->AccessKey;
		Invitation.AppId = KovoSubsystem != nullptr ? KovoSubsystem->GetAppId() : FString();
		// Sent as decimal text because the receiver formats its own build id the same way and
		// compares the two strings.
		Invitation.BuildId = FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId());
		ClientData.ToJsonFull(Invitation.ClientData);
		if (SendXmppMessage(LocalUserId, RecipientId, Invitation, Recipient.PlatformData))
		{
			Result = 1;
			// Recorded only after a successful send. Without this entry
			// OnPartyInvitationResponseMessageReceived would turn the recipient's answer away.
			Party->InvitedUsers.Add(MakeShared<const FUniqueNetIdString>(RecipientId.ToString()));
			TriggerOnPartyInvitesChangedDelegates(LocalUserId);
		}
		else
		{
			ErrorText = FString::Printf(TEXT("failed sending party invite %s"), *PartyId.ToString());
		}
	}
	else if (!bNotInvited)
	{
		// Reached only when permission or space is lacking. In a full party, a user invited
		// earlier gives -99 and counts as success, while a new one gives -97 and fails.
		Result = -99;
		ErrorText = FString::Printf(TEXT("user %s is already a pending invite in party %s"), *RecipientId.ToString(), *PartyId.ToString());
	}
	else if (!bMayInvite)
	{
		Result = -96;
		ErrorText = FString::Printf(TEXT("Cannot invite to party id %s"), *PartyId.ToString());
	}
	else
	{
		Result = -97;
		ErrorText = FString::Printf(TEXT("no space in party %s"), *PartyId.ToString());
	}

	// An invitation already out counts as done.
	const bool bSuccess = Result == 1 || Result == -99;
	if (bSuccess)
	{
		KOVO_PARTY_LOG(Verbose, TEXT("SendInvite party request success. user(%s)"), *LocalUserId.ToString());
	}
	else
	{
		KOVO_PARTY_LOG(Warning, TEXT("SendInvite party request failure. user(%s) error(%s)"), *LocalUserId.ToString(), *ErrorText);
	}
	// The caller gets the bare code, so it can tell -99 from 1 although both return true.
	Delegate.ExecuteIfBound(LocalUserId, PartyId, RecipientId, Result);
	return bSuccess;
}

bool FOnlinePartySystemKovo::RejectInvitation(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId)
{
	TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& Invites = PendingInvites.FindOrAdd(LocalUserId.ToString());
	const int32 Index = Invites.IndexOfByPredicate([&SenderId](const TSharedRef<FOnlinePartyJoinInfoKovo>& Invite) { return *Invite->SourceUserId == SenderId; });
	if (Index == INDEX_NONE)
	{
		KOVO_PARTY_LOG(Warning, TEXT("RejectInvitation request failed. user(%s) error(%s)"), *LocalUserId.ToString(), TEXT(""));
		return false;
	}
	// Holds its own reference, as the entry may leave the list while the send runs.
	const TSharedRef<FOnlinePartyJoinInfoKovo> Invite = Invites[Index];
	FPartyInvitationResponseMessageKovo Response(Invite->PartyId->ToString());
	Response.Response = EInvitationResponse::Rejected;
	// The refusal goes to the inviter, whose party recorded the invitation. If it cannot be sent,
	// the entry stays in the list and can be refused again.
	if (!SendXmppMessage(LocalUserId, *Invite->SourceUserId, Response, FString()))
	{
		const FString ErrorText = FString::Printf(TEXT("Couldn't send invite response to %s for party %s"), *Invite->LeaderUserId->ToString(), *Invite->PartyId->ToString());
		KOVO_PARTY_LOG(Warning, TEXT("RejectInvitation request failed. user(%s) error(%s)"), *LocalUserId.ToString(), *ErrorText);
		return false;
	}
	// The list is looked up anew, since handlers run by the send may have changed the map and left
	// the earlier reference stale. Only a removal made here is announced.
	TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>* Current = PendingInvites.Find(LocalUserId.ToString());
	if (Current != nullptr && Current->Remove(Invite) > 0)
	{
		TriggerOnPartyInvitesChangedDelegates(LocalUserId);
	}
	KOVO_PARTY_LOG(Warning, TEXT("RejectInvitation request success. user(%s)"), *LocalUserId.ToString());
	return true;
}

// May run twice for one invitation: first with bSanitized false, then from
// OnInvitationDisplayNameSanitized with true. The checks run both times, as the user may have
// joined the party or blocked the sender in between.
void FOnlinePartySystemKovo::OnPartyInvitationMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const FPartyInvitationMessageKovo& Message, bool bSanitized)
{
	const bool bNotInParty = !FindPartyWithMember(LocalUserId, Message.PartyId).IsValid();
	const FString LocalAppId = KovoSubsystem != nullptr ? KovoSubsystem->GetAppId() : FString();
	const bool bSameApp = LocalAppId.Equals(Message.AppId, ESearchCase::IgnoreCase);
	// Another application's invitation is not held to our build.
	const bool bSameBuild = bSameApp && FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId()).Equals(Message.BuildId, ESearchCase::IgnoreCase);
	// From the same application, build 100 against 101 is refused with BadBuild; from a different
	// application the same pair passes.
	const bool bBuildOk = !bSameApp || bSameBuild;
	const FOnlineFriendsKovoPtr Friends = KovoSubsystem != nullptr ? KovoSubsystem->GetKovoFriendsService() : nullptr;
	// A block counts for the primary party type only; an invitation to another type from a blocked
	// player goes on.
	const bool bBlocked = Friends.IsValid() && Friends->IsPlayerBlocked(LocalUserId, SenderId) && Message.PartyTypeId == GetPrimaryPartyTypeId().GetValue();

	if (!bNotInParty || !bBuildOk || bBlocked)
	{
		// A blocked sender gets no response, even if another reason applies too.
		if (!bBlocked)
		{
			FPartyInvitationResponseMessageKovo Response(Message.PartyId);
			// Being in the party already takes precedence over a differing build when both are
			// true.
			Response.Response = !bNotInParty ? EInvitationResponse::AlreadyMember : EInvitationResponse::BadBuild;
			SendXmppMessage(LocalUserId, SenderId, Response, SenderJid.Resource);
		}
		const FString ErrorText = FString::Printf(TEXT("received invite from %s to party %s (%d): %s, %s (local %s - remote %s), %s, %s"), *SenderId.ToString(),
			*Message.PartyId, static_cast<int32>(Message.PartyTypeId), bBlocked ? TEXT("blocked") : TEXT("not blocked"), bSameApp ? TEXT("same app") : TEXT("different app"),
			*LocalAppId, *Message.AppId, bSameBuild ? TEXT("same build") : TEXT("different build"),
			!bNotInParty ? TEXT("in party already") : TEXT("not in party already"));
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyInvitationMessageReceived unhandled. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
		return;
	}

	if (!bSanitized)
	{
		FString AuthTypeToExclude;
		const IMessageSanitizerPtr Sanitizer = GetMessageSanitizerForUser(LocalUserId, AuthTypeToExclude);
		// Names from the excluded platform are stored as they came, and so are all names when
		// there is no sanitizer.
		if (Sanitizer.IsValid() && !Message.Platform.Equals(AuthTypeToExclude, ESearchCase::IgnoreCase))
		{
			// Stored when the name comes back, after the checks above ran again.
			Sanitizer->SanitizeDisplayName(Message.DisplayName, FOnMessageProcessed::CreateThreadSafeSP(this, &FOnlinePartySystemKovo::OnInvitationDisplayNameSanitized,
				LocalUserId, SenderId, SenderJid, Message));
			return;
		}
	}

	// A newer invitation of the same sender replaces the older one, so the list stays bounded.
	TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& Invites = PendingInvites.FindOrAdd(LocalUserId.ToString());
	const TSharedPtr<FOnlinePartyJoinInfoKovo> Replaced = AddReceivedInvitation(Invites, FOnlinePartyJoinInfoKovo::FromInvitation(SenderId, Message));
	// The entry pushed out counts as renewed only if both sender and party match. The invite is
	// then not reported as received again, but the list change still is, since the stored details
	// are new.
	const bool bRenewed = Replaced.IsValid() && *Replaced->SourceUserId == SenderId && Replaced->PartyId->ToString().Equals(Message.PartyId, ESearchCase::IgnoreCase);
	if (!bRenewed)
	{
		TriggerOnPartyInviteReceivedDelegates(LocalUserId, FOnlinePartyIdKovo(Message.PartyId), SenderId);
	}
	TriggerOnPartyInvitesChangedDelegates(LocalUserId);
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyInvitationMessageReceived success. user=%s party=%s"), *LocalUserId.ToString(), *Message.PartyId);
}

// The identifiers and the message are held by value, because the answer may come after the
// original message is gone.
void FOnlinePartySystemKovo::OnInvitationDisplayNameSanitized(bool bSuccess, const FString& SanitizedName, FUniqueNetIdString LocalUserId, FUniqueNetIdString SenderId,
	FXmppUserJid SenderJid, FPartyInvitationMessageKovo Invitation)
{
	// If sanitising failed, the name stays as received and the invitation still goes through.
	if (bSuccess)
	{
		Invitation.DisplayName = SanitizedName;
	}
	// Passing true ends the round trip; with false the name would be sent to the sanitizer again
	// and again.
	OnPartyInvitationMessageReceived(LocalUserId, SenderId, SenderJid, Invitation, true);
}

void FOnlinePartySystemKovo::OnPartyInvitationResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyInvitationResponseMessageKovo& Message)
{
	// The tests run from the party outward, and the first that fails gives the logged reason. A
	// response counts only for a known party the local user belongs to, from someone who is not
	// yet a member but was invited.
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(Message.PartyId);
	FString ErrorText;
	if (!Party.IsValid())
	{
		ErrorText = FString::Printf(TEXT("message for unknown party from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	else if (!Party->HasMember(LocalUserId.ToString(), false))
	{
		ErrorText = FString::Printf(TEXT("message for known party that I am somehow not a member of from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	else if (Party->HasMember(SenderId.ToString(), true))
	{
		ErrorText = FString::Printf(TEXT("message from current member user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	else if (!Party->IsUserInvited(SenderId))
	{
		ErrorText = FString::Printf(TEXT("message with no record of an invite issued from user %s for party %s"), *SenderId.ToString(), *Message.PartyId);
	}
	if (!ErrorText.IsEmpty())
	{
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyInvitationResponseMessageReceived failure. user=%s error=%s"), *LocalUserId.ToString(), *ErrorText);
		return;
	}

	// The index is used without a test of its own and relies on IsUserInvited having just found
	// this user. Anything placed between the two that changes InvitedUsers would break that.
	const int32 Index = Party->InvitedUsers.IndexOfByPredicate([&SenderId](const FUniqueNetIdRef& Invited) { return *Invited == SenderId; });
	Party->InvitedUsers.RemoveAt(Index);
	// The record is removed before the delegates run, so listeners see the list without the
	// answered invitation.
	TriggerOnPartyInviteResponseReceivedDelegates(LocalUserId, *Party->PartyId, SenderId, static_cast<EInvitationResponse::Type>(Message.Response));
	TriggerOnPartyInvitesChangedDelegates(LocalUserId);
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyInvitationResponseMessageReceived success. user=%s"), *LocalUserId.ToString());
}
