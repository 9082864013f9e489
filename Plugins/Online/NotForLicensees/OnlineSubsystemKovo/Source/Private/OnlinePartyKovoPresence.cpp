/*
 * Puts a party's join information into the local user's online presence as one JSON property, and
 * takes it out again when the party goes. Publishing reads the configured permission bits, works
 * out whether this user may show the leader and the access key, and replaces what may not be shown
 * with a fixed hidden text. Both directions edit the status of the cached presence and then send
 * that whole status, so without a cached presence neither can act. They meet through a property
 * key built from the party type, and removal therefore checks that the stored party is still its
 * own.
 */
#include "OnlinePartyKovo.h"

#include "Interfaces/OnlinePresenceInterface.h"
#include "Misc/App.h"
#include "OnlineFriendsKovo.h"
#include "OnlinePresenceKovo.h"
#include "OnlineSubsystemKovo.h"

namespace
{
	FString PresenceKeyOf(const FOnlinePartyInfoKovo& Party)
	{
		// One property for each party type: type id 3 gives the constant followed by ".3". Two
		// parties of one type share the slot, so the later publication replaces the earlier.
		return FString::Printf(TEXT("%s.%d"), PARTY_JOININFO_PRESENCE_KEY, static_cast<int32>(Party.PartyTypeId.GetValue()));
	}
}

void FOnlinePartySystemKovo::PublishPartyInfoToPresence(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party)
{
	const FString PartyIdText = Party.PartyId->ToString();
	const uint8 Permissions = static_cast<uint8>(Party.Config->PresencePermissions);
	// Permissions of 0 mean nothing is to be shown; that skips the block below and counts as
	// success.
	bool bPublished = true;
	if (Permissions != 0)
	{
		bPublished = false;
		const FOnlinePresenceKovoPtr Presence = KovoSubsystem ? KovoSubsystem->GetKovoPresenceService() : nullptr;
		TSharedPtr<FOnlineUserPresence> Cached;
		if (Presence.IsValid() && Presence->GetCachedPresence(LocalUserId, Cached) == EOnlineCachedResult::Success && Cached.IsValid())
		{
			// High nibble: who may show the leader; low nibble: who may show the key. Bits: 1 the
			// leader, 2 its friends, 4 anyone. The leader counts as its own friend.
			const bool bIsLeader = Party.IsLeader(LocalUserId);
			const FOnlineFriendsKovoPtr Friends = KovoSubsystem->GetKovoFriendsService();
			// Without a leader id or a friends service the user is no friend, which leaves the
			// anyone bits alone to decide.
			const bool bIsFriend = bIsLeader || (Party.LeaderId.IsValid() && Friends.IsValid() && Friends->IsFriendOfUser(LocalUserId, *Party.LeaderId));
			// With 0x21 a friend who is not the leader passes on 0x20 and shows the leader, but
			// has no key bit (0x21 & 0x06 is 0) and hides the key. The leader passes both tests,
			// the key on 0x01.
			const bool bPublishLeader = (Permissions & 0x40) != 0 || (bIsFriend && (Permissions & 0x60) != 0) || (bIsLeader && (Permissions & 0x70) != 0);
			const bool bPublishKey = (Permissions & 0x04) != 0 || (bIsFriend && (Permissions & 0x06) != 0) || (bIsLeader && (Permissions & 0x07) != 0);

			// A local user whose name is still being sanitised is not found here, and the
			// publication fails with a warning; a leader in that condition is accepted.
			const TSharedPtr<FOnlinePartyMemberKovo> LocalUser = Party.FindMember(LocalUserId, false);
			const TSharedPtr<FOnlinePartyMemberKovo> LeaderUser = Party.FindLeaderMember(true);
			ensure(LocalUser.IsValid());
			ensure(LeaderUser.IsValid());
			if (!LocalUser.IsValid() || !LeaderUser.IsValid())
			{
				KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::PublishPartyInfoToPresence local user or leader was invalid. LocalUser.IsValid=%d LeaderUser.IsValid=%d user %s party %s"),
					LocalUser.IsValid() ? 1 : 0, LeaderUser.IsValid() ? 1 : 0, *LocalUserId.ToString(), *PartyIdText);
			}
			else
			{
				const FString LeaderText = bPublishLeader ? LeaderUser->UserId->ToString() : FString(FOnlinePartyJoinInfoKovo::HiddenText);
				const FString LeaderNameText = bPublishLeader ? LeaderUser->DisplayName : FString(FOnlinePartyJoinInfoKovo::HiddenText);
				const FString KeyText = bPublishKey ? Party.AccessKey : FString(FOnlinePartyJoinInfoKovo::HiddenText);
				const FPartyConfiguration& Config = *Party.Config;
				KOVO_PARTY_LOG(Display, TEXT("Publishing party to presence DisplayName(%s) PartyId(%s) LeaderId(%s) LeaderDisplayName(%s) HasPassword(%d) IsAcceptingMembers(%d) NotAcceptingReason(%d)"),
					*LocalUser->DisplayName, *PartyIdText, *LeaderText, *LeaderNameText, Config.Password.IsEmpty() ? 0 : 1,
					Config.bIsAcceptingMembers ? 1 : 0, Config.NotAcceptingMembersReason);

				const TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo =
					FOnlinePartyJoinInfoKovo::FromParty(LocalUserId, KovoSubsystem->GetAppId(), FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId()), Party);
				// These four fields are set after FromParty and before ToJson, so that the JSON
				// carries the filtered texts whatever FromParty filled in.
				JoinInfo->SourceDisplayName = LocalUser->DisplayName;
				JoinInfo->LeaderUserId = MakeShared<const FUniqueNetIdString>(LeaderText);
				JoinInfo->LeaderDisplayName = LeaderNameText;
				JoinInfo->AccessKey = KeyText;

				Cached->Status.Properties.Add(PresenceKeyOf(Party), FVariantData(JoinInfo->ToJson(false)));
				// The delegate is unbound, so success below means that the status was handed over,
				// not that the service accepted it.
				Presence->SetPresence(LocalUserId, Cached->Status, IOnlinePresence::FOnPresenceTaskCompleteDelegate());
				bPublished = true;
			}
		}
	}
	if (bPublished)
	{
		KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::PublishPartyInfoToPresence success to publish presence user %s party %s"), *LocalUserId.ToString(), *PartyIdText);
	}
	else
	{
		KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::PublishPartyInfoToPresence failure to publish presence user %s party %s"), *LocalUserId.ToString(), *PartyIdText);
	}
}

void FOnlinePartySystemKovo::RemovePartyFromPresence(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party)
{
	const FOnlinePresenceKovoPtr Presence = KovoSubsystem ? KovoSubsystem->GetKovoPresenceService() : nullptr;
	TSharedPtr<FOnlineUserPresence> Cached;
	// With no cached presence there is no status to edit, and the call ends silently.
	if (!Presence.IsValid() || Presence->GetCachedPresence(LocalUserId, Cached) != EOnlineCachedResult::Success || !Cached.IsValid())
	{
		return;
	}
	const FString PropertyKey = PresenceKeyOf(Party);
	const FVariantData* Published = Cached->Status.Properties.Find(PropertyKey);
	if (Published == nullptr)
	{
		return;
	}
	// A later party of the same type may have taken the property over.
	FOnlinePartyJoinInfoKovo JoinInfo;
	// Reads back the JSON that PublishPartyInfoToPresence stored, to learn which party owns the
	// property now.
	JoinInfo.FromJson(Published->ToString());
	if (JoinInfo.PartyId->ToString() != Party.PartyId->ToString())
	{
		return;
	}
	// Published points into this map and must not be used after the removal.
	Cached->Status.Properties.Remove(PropertyKey);
	Presence->SetPresence(LocalUserId, Cached->Status, IOnlinePresence::FOnPresenceTaskCompleteDelegate());
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::RemovePartyFromPresence removed party from presence user %s party %s"),
		*LocalUserId.ToString(), *Party.PartyId->ToString());
}
