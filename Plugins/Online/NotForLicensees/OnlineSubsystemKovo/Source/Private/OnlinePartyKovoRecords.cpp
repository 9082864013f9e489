/*
 * Holds the records the party system works on: party ids, members, join requests, pending
 * operations and the party itself, with the text names of their states for the log. A party keeps
 * its members in a map keyed by user id text, and its lookups, counts and permission checks all
 * read that map. Members whose name is still being sanitised stay in the map but are hidden from
 * callers that do not ask for them. The tick advances the timers and states kept here and removes
 * members, so a pointer into the map does not outlive a change to it.
 */
#include "OnlinePartyKovoRecords.h"

#include "HAL/PlatformTime.h"
#include "OnlineFriendsKovo.h"
#include "OnlineSubsystemKovo.h"

const uint8* FOnlinePartyIdKovo::GetBytes() const
{
	// Points into Id's own characters, so it is valid only while this id lives and Id is
	// unchanged.
	return reinterpret_cast<const uint8*>(*Id);
}

int32 FOnlinePartyIdKovo::GetSize() const
{
	// Counts the terminator too: three characters of two bytes each give (3 + 1) * 2 = 8. An empty
	// id has size 0, although GetBytes still returns a pointer.
	return Id.IsEmpty() ? 0 : (Id.Len() + 1) * static_cast<int32>(sizeof(TCHAR));
}

const TCHAR* PartyStateToString(EPartyStateKovo State)
{
	switch (State)
	{
	case EPartyStateKovo::None: return TEXT("None");
	case EPartyStateKovo::CreatePending: return TEXT("Create pending");
	case EPartyStateKovo::JoinPending: return TEXT("Join pending");
	case EPartyStateKovo::LeavePending: return TEXT("Leave pending");
	case EPartyStateKovo::Active: return TEXT("Active");
	case EPartyStateKovo::Disconnected: return TEXT("Disconnected");
	// A value without a case gives empty text, never null, so the result can go straight to a %s.
	default: return TEXT("");
	}
}

const TCHAR* MemberStateToString(EPartyMemberStateKovo State)
{
	switch (State)
	{
	case EPartyMemberStateKovo::Unknown: return TEXT("Unknown");
	case EPartyMemberStateKovo::Pending: return TEXT("Pending");
	case EPartyMemberStateKovo::Active: return TEXT("Active");
	case EPartyMemberStateKovo::Disconnecting: return TEXT("Disconnecting");
	case EPartyMemberStateKovo::Removing: return TEXT("Removing");
	case EPartyMemberStateKovo::Kicking: return TEXT("Kicking");
	case EPartyMemberStateKovo::Left: return TEXT("Removing");
	case EPartyMemberStateKovo::CleanUp: return TEXT("CleanUp");
	default: return TEXT("");
	}
}

const TCHAR* MucStateToString(EPartyMucStateKovo State)
{
	switch (State)
	{
	case EPartyMucStateKovo::NotConnected: return TEXT("NotConnected");
	case EPartyMucStateKovo::Connecting: return TEXT("Connecting");
	case EPartyMucStateKovo::Connected: return TEXT("Connected");
	case EPartyMucStateKovo::Disconnecting: return TEXT("Disconnecting");
	case EPartyMucStateKovo::Disconnected: return TEXT("Disconnected");
	default: return TEXT("");
	}
}

const TCHAR* PresencePermissionsToString(EPartyPresencePermissionKovo Permission)
{
	// The high nibble is the audience of the leader's id, the low nibble that of the key: 0x42
	// shows the leader to anyone and the key to friends. In the listed pairs the key never has the
	// wider audience; a pair such as 0x12 gives empty text.
	switch (static_cast<uint8>(Permission))
	{
	case 0x00: return TEXT("DoNotPublish");
	case 0x10: return TEXT("LeaderPublishIdNonePublishKey");
	case 0x11: return TEXT("LeaderPublishIdLeaderPublishKey");
	case 0x20: return TEXT("FriendPublishIdNonePublishKey");
	case 0x21: return TEXT("FriendPublishIdLeaderPublishKey");
	case 0x22: return TEXT("FriendPublishIdFriendPublishKey");
	case 0x40: return TEXT("AnyonePublishIdNonePublishKey");
	case 0x41: return TEXT("AnyonePublishIdLeaderPublishKey");
	case 0x42: return TEXT("AnyonePublishIdFriendPublishKey");
	case 0x44: return TEXT("AnyonePublishIdAnyonePublishKey");
	default: return TEXT("");
	}
}

const TCHAR* JoinRequestActionToString(EJoinRequestActionKovo Action)
{
	switch (Action)
	{
	case EJoinRequestAction::Manual: return TEXT("Manual");
	case EJoinRequestAction::AutoApprove: return TEXT("AutoApprove");
	case EJoinRequestAction::AutoReject: return TEXT("AutoReject");
	default: return TEXT("");
	}
}

const TCHAR* InvitePermissionToString(EPartyInvitePermissionKovo Permission)
{
	switch (Permission)
	{
	case EPartyInvitePermissions::Leader: return TEXT("Leader");
	case EPartyInvitePermissions::Friends: return TEXT("Friends");
	case EPartyInvitePermissions::Anyone: return TEXT("Anyone");
	default: return TEXT("");
	}
}

// Folds the text into the seed one character at a time, so order matters: from seed 0, "AB" gives
// 65, then (65 * 256 + 1) * 66 = 1098306, while "BA" gives 1098305. Empty text returns the seed.
// Only the low byte of a character takes part, and the product wraps at 64 bits.
uint64 HashPartyLeaderKey(const FString& Text, uint64 Seed)
{
	uint64 Value = Seed;
	for (int32 Index = 0; Index < Text.Len(); ++Index)
	{
		const uint64 LowByte = static_cast<uint64>(static_cast<uint16>(Text[Index]) & 0xFFu);
		// The low bit set here keeps the multiplier from being 0, so that the first character
		// counts even with a seed of 0.
		const uint64 ConvertedValue = ((Value << 8) | 1u) * LowByte;
		ensure(ConvertedValue > 0);
		Value = ConvertedValue;
	}
	return Value;
}

// JoinedAt comes from the platform's running clock, not the calendar, so it only makes sense
// against other readings in this process.
FOnlinePartyMemberKovo::FOnlinePartyMemberKovo(const FString& InUserId, const FString& InDisplayName,
	const FString& InSanitizedDisplayName, const FString& InPlatform, const FString& InXmppResource, EPartyMemberStateKovo InState)
	: UserId(MakeShared<const FUniqueNetIdString>(InUserId))
	, DisplayName(InDisplayName)
	, SanitizedDisplayName(InSanitizedDisplayName)
	, Platform(InPlatform)
	, XmppResource(InXmppResource)
	, MemberData(MakeShared<FOnlinePartyData>())
	, JoinedAt(FPlatformTime::Seconds())
	, State(InState)
{
}

FString FOnlinePartyMemberKovo::GetDisplayName(const FString& /*Platform*/) const
{
	// Until a sanitised name is set, the name as received is shown. The platform argument has no
	// effect.
	return SanitizedDisplayName.IsEmpty() ? DisplayName : SanitizedDisplayName;
}

void FOnlinePartyMemberKovo::SetState(EPartyMemberStateKovo NewState)
{
	// Must come before State is overwritten. Restarting the timer matters as well: the tick
	// measures the disconnect grace and the acknowledgement time-out by it, and time left from the
	// old state would end them early.
	PreviousState = State;
	State = NewState;
	StateTimer = 0.0;
}

FPartyPendingJoinRequestKovo::FPartyPendingJoinRequestKovo(const FString& InSenderId, const FString& InDisplayName,
	const FString& InPlatform, const FString& InXmppResource)
	: SenderId(MakeShared<const FUniqueNetIdString>(InSenderId))
	, DisplayName(InDisplayName)
	, Platform(InPlatform)
	, XmppResource(InXmppResource)
	, RequestedAt(FPlatformTime::Seconds())
{
}

const FString& FPartyPendingJoinRequestKovo::GetSenderDisplayName() const
{
	// The record's only creator leaves the sanitised name empty, and the game must still be
	// shown a name: fall back to the one sent, as a member does.
	return SanitizedDisplayName.IsEmpty() ? DisplayName : SanitizedDisplayName;
}

// The tick's time-outs add up ElapsedTime and do not read StartTime, so a stall of 5 s brings an
// operation only 1 s closer to its end.
FPartyPendingOpKovo::FPartyPendingOpKovo(const FUniqueNetIdRef& InLocalUserId, const TSharedRef<const FOnlinePartyIdKovo>& InPartyId)
	: StartTime(FPlatformTime::Seconds()), LocalUserId(InLocalUserId), PartyId(InPartyId)
{
}

FString MakePartyRoomId(const FString& PartyIdText)
{
	// Derived from the party id alone, so the leader who creates the room and the members who join
	// it arrive at the same id: "abc" gives "Party-abc".
	return FString(TEXT("Party-")) + PartyIdText;
}

// Each record gets its own configuration and data objects. The subsystem is held as a plain
// pointer and may be null; the friends check in CanLocalUserInvite allows for that.
FOnlinePartyInfoKovo::FOnlinePartyInfoKovo(FOnlineSubsystemKovo* InSubsystem, const TSharedRef<const FOnlinePartyIdKovo>& InPartyId,
	FOnlinePartyTypeId InPartyTypeId)
	: FOnlineParty(InPartyId, InPartyTypeId, MakeShared<FPartyConfigKovo>())
	, RoomId(MakePartyRoomId(InPartyId->ToString()))
	, Subsystem(InSubsystem)
	, PartyData(MakeShared<FOnlinePartyData>())
{
}

bool FOnlinePartyInfoKovo::CanLocalUserInvite(const FUniqueNetId& LocalUserId) const
{
	bool bPermitted = false;
	switch (Config->InvitePermissions)
	{
	case EPartyInvitePermissions::Anyone:
		bPermitted = true;
		break;
	case EPartyInvitePermissions::Leader:
		bPermitted = IsLeader(LocalUserId);
		break;
	case EPartyInvitePermissions::Friends:
		// The leader counts as its own friend, as the invitation and presence checks have it.
		if (IsLeader(LocalUserId))
		{
			bPermitted = true;
		}
		else if (LeaderId.IsValid() && Subsystem != nullptr)
		{
			// Without a friends service nobody but the leader may invite under this setting.
			const FOnlineFriendsKovoPtr Friends = Subsystem->GetKovoFriendsService();
			bPermitted = Friends.IsValid() && Friends->IsFriendOfUser(LocalUserId, *LeaderId);
		}
		break;
	default:
		break;
	}
	// Permission alone is not enough, a place must be free: with MaxMembers 4, three members allow
	// an invitation and four do not. Members still being sanitised take up a place.
	return bPermitted && GetMemberCount(true) < Config->MaxMembers;
}

bool FOnlinePartyInfoKovo::IsJoinable() const
{
	// Every record in the map counts, whatever its state, so a departed member waiting for
	// clean-up holds its place until the tick removes it.
	return Config->bIsAcceptingMembers && GetMemberCount(true) < Config->MaxMembers;
}

TSharedPtr<FOnlinePartyMemberKovo> FOnlinePartyInfoKovo::FindMember(const FString& UserId, bool bIncludeSanitizing) const
{
	const TSharedRef<FOnlinePartyMemberKovo>* Member = Members.Find(UserId);
	// An unknown user and one still being sanitised both come back as null; a caller that must
	// tell them apart has to pass true.
	if (Member == nullptr || ((*Member)->bSanitizingName && !bIncludeSanitizing))
	{
		return nullptr;
	}
	// The shared pointer keeps the record alive for the caller even if the member then leaves the
	// map.
	return *Member;
}

TSharedPtr<FOnlinePartyMemberKovo> FOnlinePartyInfoKovo::FindMember(const FUniqueNetId& UserId, bool bIncludeSanitizing) const
{
	return FindMember(UserId.ToString(), bIncludeSanitizing);
}

TSharedPtr<FOnlinePartyMemberKovo> FOnlinePartyInfoKovo::FindLeaderMember(bool bIncludeSanitizing) const
{
	// The pointer may be unset, or set to an id that is itself invalid. A valid leader id can
	// still yield null when that user is not in the map, so callers must check the result.
	if (!LeaderId.IsValid() || !LeaderId->IsValid())
	{
		return nullptr;
	}
	return FindMember(LeaderId->ToString(), bIncludeSanitizing);
}

bool FOnlinePartyInfoKovo::HasMember(const FString& UserId, bool bIncludeSanitizing) const
{
	return FindMember(UserId, bIncludeSanitizing).IsValid();
}

bool FOnlinePartyInfoKovo::IsUserInvited(const FUniqueNetId& UserId) const
{
	for (const FUniqueNetIdRef& Invited : InvitedUsers)
	{
		// Compares the ids by value, as the caller's id is usually another object.
		if (*Invited == UserId)
		{
			return true;
		}
	}
	return false;
}

// Counts records in any state, unlike CountActiveMembers. With one Pending member, one Active, and
// one Active still being sanitised, this gives 3 for true and 2 for false; CountActiveMembers
// gives 2 and 1.
int32 FOnlinePartyInfoKovo::GetMemberCount(bool bIncludeAll) const
{
	if (bIncludeAll)
	{
		return Members.Num();
	}
	int32 Count = 0;
	for (const auto& Pair : Members)
	{
		if (!Pair.Value->bSanitizingName)
		{
			++Count;
		}
	}
	return Count;
}

bool FOnlinePartyInfoKovo::IsLeader(const FUniqueNetId& UserId) const
{
	// While no leader is known, this is false for everyone.
	return LeaderId.IsValid() && *LeaderId == UserId;
}

// The tick opens a chat room only when this exceeds 1, so a member who was admitted but has not
// become Active does not cause one to be made.
int32 CountActiveMembers(const FOnlinePartyInfoKovo& Party, bool bIncludeSanitizing)
{
	int32 Count = 0;
	for (const auto& Pair : Party.Members)
	{
		const FOnlinePartyMemberKovo& Member = *Pair.Value;
		if (Member.State == EPartyMemberStateKovo::Active && (bIncludeSanitizing || !Member.bSanitizingName))
		{
			++Count;
		}
	}
	return Count;
}
