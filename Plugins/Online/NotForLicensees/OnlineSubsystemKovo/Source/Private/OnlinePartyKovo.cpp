/*
 * Answers questions about parties, their members and invitations, converts join information to and
 * from JSON and tokens, elects a party leader and logs the whole state for debugging. Parties,
 * keyed by party id text, and PendingInvites, keyed by the local user's id text, are the shared
 * state behind it. Lookups by id go through FindParty and hand out shared pointers to the stored
 * objects, not copies. The member queries share one filter, IsListedMember, so that the list and
 * the lookup by id agree on who is visible.
 */
#include "OnlinePartyKovo.h"

#include "Interfaces/OnlineIdentityInterface.h"
#include "Interfaces/OnlinePresenceInterface.h"
#include "Misc/App.h"
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Parse.h"
#include "OnlinePresenceKovo.h"
#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"
#include "XmppMultiUserChat.h"

#include <algorithm>

FOnlinePartySystemKovo::FOnlinePartySystemKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePartyKovo"))
{
	const TCHAR* const Section = TEXT("OnlineSubsystem");
	// Pairs each ini key with the field it fills. GetFloat writes only when it finds the key, so a
	// missing one costs a warning and the field keeps its initial value.
	const TPair<const TCHAR*, float*> TimeoutKeys[] = {
		{TEXT("PartyPendingCreateResponseTimeout"), &PartyPendingCreateResponseTimeout},
		{TEXT("PartyPendingJoinResponseTimeout"), &PartyPendingJoinResponseTimeout},
		{TEXT("PartyPendingLeaveResponseTimeout"), &PartyPendingLeaveResponseTimeout},
		{TEXT("PartyPendingKickResponseTimeout"), &PartyPendingKickResponseTimeout},
		{TEXT("PartyPendingJoinRequestTimeout"), &PartyPendingJoinRequestTimeout},
	};
	for (const TPair<const TCHAR*, float*>& Key : TimeoutKeys)
	{
		if (!GConfig->GetFloat(Section, Key.Key, *Key.Value, GEngineIni))
		{
			KOVO_PARTY_LOG(Warning, TEXT("Missing %s key in OnlineSubsystem of DefaultEngine.ini"), Key.Key);
		}
	}

	// The token holds the party's key: it is kept, never logged.
	FString TokenValue;
	// The parsed join information waits in CommandLineJoinInfo until ConsumeCommandLineJoinInfo
	// hands it out.
	if (FParse::Value(FCommandLine::Get(), PARTY_JOININFO_TOKEN_SWITCH, TokenValue))
	{
		CommandLineJoinInfo = CreateJoinInfoFromToken(TokenValue);
	}
}

// Removes at most one invitation, matched by sender and party. A null PartyId, a user without a
// list or an invitation that is not found changes nothing and fires no delegate.
void FOnlinePartySystemKovo::ClearReceivedInvitation(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId, const FOnlinePartyId* PartyId)
{
	TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>* Invites = PendingInvites.Find(LocalUserId.ToString());
	if (Invites == nullptr || PartyId == nullptr)
	{
		return;
	}
	const FString PartyIdText = PartyId->ToString();
	for (int32 Index = 0; Index < Invites->Num(); ++Index)
	{
		const FOnlinePartyJoinInfoKovo& Invite = *(*Invites)[Index];
		if (*Invite.SourceUserId == SenderId && Invite.PartyId->ToString() == PartyIdText)
		{
			Invites->RemoveAt(Index);
			// Fired after the removal, so a listener that asks for the pending invitations sees
			// the shortened list. The immediate return matters too: a listener may change
			// PendingInvites, after which Invites must not be used.
			TriggerOnPartyInvitesChangedDelegates(LocalUserId);
			return;
		}
	}
}

// ---------------------------------------------------------------------------------------------
// Lookups

TSharedPtr<FOnlinePartyInfoKovo> FOnlinePartySystemKovo::FindParty(const FString& PartyId) const
{
	// Find returns a pointer into the map, which a later change to the map can invalidate. The
	// shared pointer made from it keeps the party alive even if it is removed from Parties
	// meanwhile.
	const TSharedRef<FOnlinePartyInfoKovo>* Party = Parties.Find(PartyId);
	return Party ? TSharedPtr<FOnlinePartyInfoKovo>(*Party) : nullptr;
}

// Null stands both for an unknown party and for a user who does not lead it; callers that need to
// tell these apart have to call FindParty first.
TSharedPtr<FOnlinePartyInfoKovo> FOnlinePartySystemKovo::FindPartyIfLeader(const FUniqueNetId& UserId, const FString& PartyId) const
{
	TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId);
	return Party.IsValid() && Party->IsLeader(UserId) ? Party : nullptr;
}

TSharedPtr<FOnlinePartyInfoKovo> FOnlinePartySystemKovo::FindPartyIfLeader(const FUniqueNetId& UserId, const FOnlinePartyId& PartyId) const
{
	return FindPartyIfLeader(UserId, PartyId.ToString());
}

TSharedPtr<FOnlinePartyInfoKovo> FOnlinePartySystemKovo::FindPartyWithMember(const FUniqueNetId& MemberId, const FString& PartyId) const
{
	TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId);
	return Party.IsValid() && Party->HasMember(MemberId.ToString(), false) ? Party : nullptr;
}

TSharedPtr<FOnlinePartyInfoKovo> FOnlinePartySystemKovo::FindPartyWithMember(const FUniqueNetId& MemberId, const FOnlinePartyId& PartyId) const
{
	return FindPartyWithMember(MemberId, PartyId.ToString());
}

// Writes the two outputs only when both party and member are found. On false they keep whatever
// the caller had in them.
bool FOnlinePartySystemKovo::FindPartyAndMember(const FString& MemberId, const FString& PartyId, bool bIncludeSanitizing,
	TSharedPtr<FOnlinePartyInfoKovo>& OutParty, TSharedPtr<FOnlinePartyMemberKovo>& OutMember) const
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId);
	if (!Party.IsValid())
	{
		return false;
	}
	const TSharedPtr<FOnlinePartyMemberKovo> Member = Party->FindMember(MemberId, bIncludeSanitizing);
	if (!Member.IsValid())
	{
		return false;
	}
	OutParty = Party;
	OutMember = Member;
	return true;
}

// Finds a party of the given type that the user belongs to or is still joining. Disconnected
// parties and those being cleaned up are passed over, so an old party on its way out does not hide
// a new one of the same type. If several match, the first in map order is returned.
TSharedPtr<FOnlinePartyInfoKovo> FOnlinePartySystemKovo::FindLivePartyOfTypeForUser(const FUniqueNetId& LocalUserId, const FOnlinePartyTypeId PartyTypeId) const
{
	const FString UserText = LocalUserId.ToString();
	for (const auto& Pair : Parties)
	{
		const FOnlinePartyInfoKovo& Party = *Pair.Value;
		if (Party.State == EPartyStateKovo::Disconnected || Party.State == EPartyStateKovo::CleanUp || !(Party.PartyTypeId == PartyTypeId))
		{
			continue;
		}
		// Join operations are looked up by the same party id text as Parties. This catches a user
		// whose join is pending and who is not yet among the members.
		const FPartyPendingJoinOpKovo* Joining = PendingJoinOps.Find(Pair.Key);
		if (Party.HasMember(UserText, true) || (Joining != nullptr && Joining->LocalUserId->ToString().Equals(UserText, ESearchCase::IgnoreCase)))
		{
			return Pair.Value;
		}
	}
	return nullptr;
}

TSharedPtr<FOnlinePartyJoinInfoKovo> FOnlinePartySystemKovo::FindPendingInvite(const TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& Invites,
	const FUniqueNetId& SenderId, const FString& PartyId)
{
	for (const TSharedRef<FOnlinePartyJoinInfoKovo>& Invite : Invites)
	{
		// The party ids are compared as FString, whose equality operator ignores case, while the
		// senders are compared as net ids.
		if (*Invite->SourceUserId == SenderId && Invite->PartyId->ToString() == PartyId)
		{
			return Invite;
		}
	}
	return nullptr;
}

// An empty string covers a null subsystem and a user without a connection alike.
FString FOnlinePartySystemKovo::GetXmppResourceForUser(const FOnlineSubsystemKovo* Subsystem, const FUniqueNetId& UserId)
{
	if (Subsystem == nullptr)
	{
		return FString();
	}
	const TSharedPtr<IXmppConnection> Connection = Subsystem->GetXmppConnection(UserId);
	return Connection.IsValid() ? Connection->GetUserJid().Resource : FString();
}

// ---------------------------------------------------------------------------------------------
// Queries

namespace
{
	/** What the member queries return: settled members in states Pending to Disconnected. */
	bool IsListedMember(const FOnlinePartyMemberKovo& Member)
	{
		// The range test depends on the order of the enum's values: a state inserted between
		// Pending and Disconnected becomes visible in every member query.
		const int32 State = static_cast<int32>(Member.State);
		return !Member.bSanitizingName && State >= static_cast<int32>(EPartyMemberStateKovo::Pending) &&
			State <= static_cast<int32>(EPartyMemberStateKovo::Disconnected);
	}

	// Applies the same filter as GetPartyMembers, so a member left out of that list cannot be
	// fetched by id either.
	TSharedPtr<FOnlinePartyMemberKovo> FindListedMember(const FOnlinePartyInfoKovo& Party, const FUniqueNetId& MemberId)
	{
		const TSharedPtr<FOnlinePartyMemberKovo> Member = Party.FindMember(MemberId, false);
		return Member.IsValid() && IsListedMember(*Member) ? Member : nullptr;
	}
}

bool FOnlinePartySystemKovo::IsMemberLeader(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId.ToString());
	return Party.IsValid() && Party->IsLeader(MemberId);
}

uint32 FOnlinePartySystemKovo::GetPartyMemberCount(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& PartyId) const
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId.ToString());
	return Party.IsValid() ? static_cast<uint32>(Party->GetMemberCount(false)) : 0u;
}

// Returns the first live party of the type in map order, whoever its members are.
// FindLivePartyOfTypeForUser is the lookup that also takes the user into account.
TSharedPtr<const FOnlineParty> FOnlinePartySystemKovo::GetParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyTypeId& PartyTypeId) const
{
	for (const auto& Pair : Parties)
	{
		const FOnlinePartyInfoKovo& Party = *Pair.Value;
		if (Party.State != EPartyStateKovo::Disconnected && Party.State != EPartyStateKovo::CleanUp && Party.PartyTypeId == PartyTypeId)
		{
			return Pair.Value;
		}
	}
	return nullptr;
}

// Unlike the lookup by type, this returns the party in whatever state it is, including
// disconnected or being cleaned up.
TSharedPtr<const FOnlineParty> FOnlinePartySystemKovo::GetParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& PartyId) const
{
	return FindParty(PartyId.ToString());
}

TSharedPtr<FOnlinePartyMember> FOnlinePartySystemKovo::GetPartyMember(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId.ToString());
	return Party.IsValid() ? FindListedMember(*Party, MemberId) : nullptr;
}

TSharedPtr<FOnlinePartyData> FOnlinePartySystemKovo::GetPartyData(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& PartyId) const
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId.ToString());
	return Party.IsValid() ? TSharedPtr<FOnlinePartyData>(Party->PartyData) : nullptr;
}

// Null can mean an unknown party, an unknown member or a member that the filter hides.
TSharedPtr<FOnlinePartyData> FOnlinePartySystemKovo::GetPartyMemberData(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId.ToString());
	const TSharedPtr<FOnlinePartyMemberKovo> Member = Party.IsValid() ? FindListedMember(*Party, MemberId) : nullptr;
	return Member.IsValid() ? TSharedPtr<FOnlinePartyData>(Member->MemberData) : nullptr;
}

// Reads what another user advertises from the cached presence, so a user whose presence for this
// app is not cached yields null.
TSharedPtr<IOnlinePartyJoinInfo> FOnlinePartySystemKovo::GetAdvertisedParty(const FUniqueNetId& LocalUserId, const FUniqueNetId& UserId, const FOnlinePartyTypeId PartyTypeId) const
{
	const IOnlinePresencePtr Presence = KovoSubsystem != nullptr ? KovoSubsystem->GetPresenceInterface() : nullptr;
	if (!Presence.IsValid())
	{
		return nullptr;
	}
	TSharedPtr<FOnlineUserPresence> UserPresence;
	if (Presence->GetCachedPresenceForApp(LocalUserId, UserId, KovoSubsystem->GetAppId(), UserPresence) != EOnlineCachedResult::Success ||
		!UserPresence.IsValid())
	{
		return nullptr;
	}
	// Each party type has its own presence property: type 7 is stored under the common key
	// followed by .7. Whatever publishes the property must build its name the same way.
	const FString Key = FString::Printf(TEXT("%s.%d"), PARTY_JOININFO_PRESENCE_KEY, static_cast<int32>(PartyTypeId.GetValue()));
	const FVariantData* Property = UserPresence->Status.Properties.Find(Key);
	if (Property == nullptr)
	{
		return nullptr;
	}
	FString Json;
	Property->GetValue(Json);
	const TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = MakeShared<FOnlinePartyJoinInfoKovo>();
	JoinInfo->FromJson(Json);
	return JoinInfo;
}

// Lists every party held in the map regardless of state and always returns true, so no parties
// shows as an empty array and not as a failure.
bool FOnlinePartySystemKovo::GetJoinedParties(const FUniqueNetId& /*LocalUserId*/, TArray<TSharedRef<const FOnlinePartyId>>& OutPartyIdArray) const
{
	OutPartyIdArray.Empty();
	for (const auto& Pair : Parties)
	{
		OutPartyIdArray.Add(Pair.Value->PartyId);
	}
	return true;
}

// False means the party is unknown; true with an empty array means it is known but has no listed
// members.
bool FOnlinePartySystemKovo::GetPartyMembers(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& PartyId, TArray<TSharedRef<FOnlinePartyMember>>& OutPartyMembersArray) const
{
	OutPartyMembersArray.Empty();
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId.ToString());
	if (!Party.IsValid())
	{
		return false;
	}
	for (const auto& Pair : Party->Members)
	{
		if (IsListedMember(*Pair.Value))
		{
			OutPartyMembersArray.Add(Pair.Value);
		}
	}
	return true;
}

// False means that no list exists for the user. Removing invitations by party or by sender creates
// an empty list if there was none, and from then on this returns true with an empty array.
bool FOnlinePartySystemKovo::GetPendingInvites(const FUniqueNetId& LocalUserId, TArray<TSharedRef<IOnlinePartyJoinInfo>>& OutPendingInvitesArray) const
{
	OutPendingInvitesArray.Empty();
	const TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>* Invites = PendingInvites.Find(LocalUserId.ToString());
	if (Invites == nullptr)
	{
		return false;
	}
	for (const TSharedRef<FOnlinePartyJoinInfoKovo>& Invite : *Invites)
	{
		OutPendingInvitesArray.Add(Invite);
	}
	return true;
}

// The array holds the party's own request objects by shared reference, and it is emptied even when
// the party is unknown.
bool FOnlinePartySystemKovo::GetPendingJoinRequests(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& PartyId, TArray<TSharedRef<IOnlinePartyPendingJoinRequestInfo>>& OutPendingJoinRequestArray) const
{
	OutPendingJoinRequestArray.Empty();
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId.ToString());
	if (!Party.IsValid())
	{
		return false;
	}
	for (const auto& Pair : Party->PendingJoinRequests)
	{
		OutPendingJoinRequestArray.Add(Pair.Value);
	}
	return true;
}

bool FOnlinePartySystemKovo::GetPendingInvitedUsers(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& PartyId, TArray<FUniqueNetIdRef>& OutPendingInvitedUserArray) const
{
	OutPendingInvitedUserArray.Empty();
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId.ToString());
	if (!Party.IsValid())
	{
		return false;
	}
	// Copies the list, so later changes to the party's invited users do not reach the caller's
	// array.
	OutPendingInvitedUserArray = Party->InvitedUsers;
	return true;
}

// ---------------------------------------------------------------------------------------------
// Join information

FString FOnlinePartySystemKovo::GetJoinInfoJson(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId)
{
	// Join information is given out only on behalf of a member of the party; anyone else gets an
	// empty string.
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyWithMember(LocalUserId, PartyId);
	if (!Party.IsValid())
	{
		return FString();
	}
	const FString BuildId = FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId());
	return FOnlinePartyJoinInfoKovo::FromParty(LocalUserId, KovoSubsystem->GetAppId(), BuildId, *Party)->ToJson(false);
}

TSharedPtr<IOnlinePartyJoinInfo> FOnlinePartySystemKovo::JoinInfoFromJson(const FString& JoinInfoJson)
{
	const TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = MakeShared<FOnlinePartyJoinInfoKovo>();
	JoinInfo->FromJson(JoinInfoJson);
	return JoinInfo;
}

FString FOnlinePartySystemKovo::JoinInfoToToken(const IOnlinePartyJoinInfo& JoinInfo) const
{
	// Casting a pointer makes another implementation of the interface give null, and so an empty
	// token; a cast to a reference would throw instead.
	const FOnlinePartyJoinInfoKovo* KovoJoinInfo = dynamic_cast<const FOnlinePartyJoinInfoKovo*>(&JoinInfo);
	return KovoJoinInfo != nullptr ? WriteJoinInfoToken(*KovoJoinInfo) : FString();
}

TSharedPtr<IOnlinePartyJoinInfo> FOnlinePartySystemKovo::JoinInfoFromToken(const FString& Token) const
{
	return CreateJoinInfoFromToken(Token);
}

// Hands out the command line's join information once, so that the same token does not lead to a
// second join. The flag is also set when no token was given, and in that case the first call
// returns null like the later ones.
TSharedPtr<IOnlinePartyJoinInfo> FOnlinePartySystemKovo::ConsumeCommandLineJoinInfo()
{
	if (bCommandLineJoinInfoHandedOut)
	{
		return nullptr;
	}
	bCommandLineJoinInfoHandedOut = true;
	return CommandLineJoinInfo;
}

// Keeps one invitation per sender for the same party, or for the same app and party type. If a
// sender invites to party P1 and then to P2 of the same type, P2 takes the place of P1, and P1 is
// returned so the caller can deal with it. Null means the invitation was appended. No delegate
// fires here, so announcing the change is up to the caller.
TSharedPtr<FOnlinePartyJoinInfoKovo> FOnlinePartySystemKovo::AddReceivedInvitation(TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& Invites,
	const TSharedRef<FOnlinePartyJoinInfoKovo>& JoinInfo)
{
	for (TSharedRef<FOnlinePartyJoinInfoKovo>& Invite : Invites)
	{
		if (*Invite->SourceUserId == *JoinInfo->SourceUserId &&
			(*Invite->PartyId == *JoinInfo->PartyId ||
				(Invite->AppId.Equals(JoinInfo->AppId, ESearchCase::IgnoreCase) && Invite->PartyTypeId == JoinInfo->PartyTypeId)))
		{
			TSharedPtr<FOnlinePartyJoinInfoKovo> Replaced = Invite;
			Invite = JoinInfo;
			return Replaced;
		}
	}
	Invites.Add(JoinInfo);
	// New entries go to the end, so the surplus is cut from the front: one entry over the limit
	// removes index 0. A replacement keeps the slot of the entry it replaced and is therefore
	// dropped as early as that one would have been.
	if (Invites.Num() > MaxReceivedInvitations)
	{
		Invites.RemoveAt(0, Invites.Num() - MaxReceivedInvitations);
	}
	return nullptr;
}

// Drops the invitations to this party from all senders. The delegate fires once however many were
// removed, and not at all for none.
void FOnlinePartySystemKovo::RemovePendingInvitesForParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId)
{
	TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& Invites = PendingInvites.FindOrAdd(LocalUserId.ToString());
	const int32 Removed = Invites.RemoveAll([&PartyId](const TSharedRef<FOnlinePartyJoinInfoKovo>& Invite) { return *Invite->PartyId == PartyId; });
	if (Removed > 0)
	{
		TriggerOnPartyInvitesChangedDelegates(LocalUserId);
	}
}

// Counterpart that matches the sender instead of the party and so covers every party this sender
// invited to.
void FOnlinePartySystemKovo::RemovePendingInvitesFromSender(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId)
{
	TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& Invites = PendingInvites.FindOrAdd(LocalUserId.ToString());
	const int32 Removed = Invites.RemoveAll([&SenderId](const TSharedRef<FOnlinePartyJoinInfoKovo>& Invite) { return *Invite->SourceUserId == SenderId; });
	if (Removed > 0)
	{
		TriggerOnPartyInvitesChangedDelegates(LocalUserId);
	}
}

// ---------------------------------------------------------------------------------------------
// Leader election

FUniqueNetIdPtr FOnlinePartySystemKovo::DetermineNextLeader(const FOnlinePartyInfoKovo& Party) const
{
	// Members can reach the same result without exchanging messages because the election uses only
	// the party id and the ids of active members. Hashing the party id into the seed lets the same
	// group rank differently in another party.
	const uint64 Seed = HashPartyLeaderKey(Party.PartyId->ToString(), 0);
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::DetermineNextLeader - Starting Calculation"));

	// Storage order differs between members; ascending id order does not, so ties agree.
	TArray<const FOnlinePartyMemberKovo*> Candidates;
	for (const auto& Pair : Party.Members)
	{
		// Only active members can win, so members with differing views of who is active may elect
		// different leaders.
		if (Pair.Value->State == EPartyMemberStateKovo::Active)
		{
			Candidates.Add(&*Pair.Value);
		}
	}
	// The comparison has to be case sensitive: std::sort gives no fixed order to elements that
	// compare equal, so ids differing only in case would end up in an order that depends on
	// storage.
	std::sort(Candidates.begin(), Candidates.end(), [](const FOnlinePartyMemberKovo* A, const FOnlinePartyMemberKovo* B) {
		return A->UserId->UniqueNetIdStr.Compare(B->UserId->UniqueNetIdStr, ESearchCase::CaseSensitive) < 0;
	});

	uint64 Best = 0;
	FUniqueNetIdPtr Winner;
	for (const FOnlinePartyMemberKovo* Member : Candidates)
	{
		const uint64 Value = HashPartyLeaderKey(Member->UserId->ToString(), Seed);
		KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::DetermineNextLeader - User %s generates %llu"), *Member->UserId->ToString(), Value);
		// The strict comparison gives a tie to the lower id: with values 5, 9 and 9 in id order,
		// the second member wins. Without an active member Winner stays null, which callers have
		// to expect.
		if (Value > Best)
		{
			Best = Value;
			Winner = Member->UserId;
		}
	}
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::DetermineNextLeader - Winner %s"),
		Winner.IsValid() ? *Winner->ToString() : TEXT("Invalid"));
	return Winner;
}

// ---------------------------------------------------------------------------------------------
// Texts

FString FOnlinePartySystemKovo::PartyInfoToDebugString(const FOnlinePartyInfoKovo& Party)
{
	return FString::Printf(TEXT("Party Info: Id=%s State=%s LeaderId=%s"), *Party.PartyId->ToString(), PartyStateToString(Party.State),
			   Party.LeaderId.IsValid() ? *Party.LeaderId->ToDebugString() : TEXT("Invalid")) +
		FString::Printf(TEXT(" RoomId=%s"), *Party.RoomId) +
		FString::Printf(TEXT(" Muc=%d MucState=%s"), Party.bHasMucRoom ? 1 : 0, MucStateToString(Party.MucState));
}

FString FOnlinePartySystemKovo::PartyConfigToDebugString(const FPartyConfiguration& Config)
{
	return FString::Printf(TEXT("JoinRequestAction(%s) RemoveOnDisconnect(%d) Publish(%s) Chat(%d) Invite(%s) Accepting(%d) Not Accepting Reason(%d) MaxMembers: %d Nickname: %s Description: %s"),
		JoinRequestActionToString(Config.JoinRequestAction), Config.bShouldRemoveOnDisconnection ? 1 : 0,
		PresencePermissionsToString(Config.PresencePermissions), Config.bChatEnabled ? 1 : 0, InvitePermissionToString(Config.InvitePermissions),
		Config.bIsAcceptingMembers ? 1 : 0, Config.NotAcceptingMembersReason, Config.MaxMembers, *Config.Nickname, *Config.Description);
}

FString FOnlinePartySystemKovo::PartyDataToDebugString(const FOnlinePartyData& Data)
{
	// Guards the averages against a division by zero before the first packet. They are integer
	// divisions, so 1000 bytes in 3 packets are shown as 333 B/pkt.
	const int32 Packets = Data.TotalPackets;
	FString Text = FString::Printf(TEXT("%dB [%d B/pkt], %dB [%d B/pkt], Rev: %d"), Data.TotalBytes, Packets != 0 ? Data.TotalBytes / Packets : 0,
		Data.TotalEffectiveBytes, Packets != 0 ? Data.TotalEffectiveBytes / Packets : 0, Data.RevisionCount);
	for (const auto& Pair : Data.GetKeyValAttrs())
	{
		Text += FString::Printf(TEXT(",[%s=%s]"), *Pair.Key, *Pair.Value.ToString());
	}
	return Text;
}

FString FOnlinePartySystemKovo::JoinInfoToDebugString(const IOnlinePartyJoinInfo& JoinInfo)
{
	const FUniqueNetIdRef LeaderId = JoinInfo.GetLeaderUserId();
	// The strings returned by these calls are temporaries that live until the end of this
	// statement, so their character pointers must not be stored in locals first. Key and password
	// appear only as 0 or 1, never as text.
	return FString::Printf(TEXT("SourceUserId(%s) SourceDisplayName(%s) PartyId(%s) LeaderUserId(%s) LeaderDisplayName(%s) HasKey(%d) HasPassword(%d) IsAcceptingMembers(%d) NotAcceptingReason(%d)"),
		*JoinInfo.GetSourceUserId()->ToDebugString(), *JoinInfo.GetSourceDisplayName(), *JoinInfo.GetPartyId()->ToString(),
		LeaderId->IsValid() ? *LeaderId->ToString() : TEXT("not set"),
		JoinInfo.GetLeaderDisplayName().IsEmpty() ? TEXT("not set") : *JoinInfo.GetLeaderDisplayName(), JoinInfo.HasKey() ? 1 : 0,
		JoinInfo.HasPassword() ? 1 : 0, JoinInfo.IsAcceptingMembers() ? 1 : 0, JoinInfo.GetNotAcceptingReason());
}

// A template because each kind of operation has its own map type. OpType must derive from
// FPartyPendingOpKovo, whose members are the only ones used here.
template <typename OpType>
void FOnlinePartySystemKovo::DumpPendingOps(const TMap<FString, OpType>& Ops) const
{
	for (const auto& Pair : Ops)
	{
		const FPartyPendingOpKovo& Op = Pair.Value;
		KOVO_PARTY_LOG(Display, TEXT("    UserId: %s PartyId: %s BoundDelegate: %d"), *Op.LocalUserId->ToString(), *Op.PartyId->ToString(),
			Op.IsDelegateBound() ? 1 : 0);
	}
}

void FOnlinePartySystemKovo::DumpPartyState()
{
	KOVO_PARTY_LOG(Display, TEXT("PARTY INFO:"));
	// Without an identity interface the dump ends after its heading, even if parties exist.
	const IOnlineIdentityPtr Identity = KovoSubsystem != nullptr ? KovoSubsystem->GetIdentityInterface() : nullptr;
	if (!Identity.IsValid())
	{
		return;
	}
	KOVO_PARTY_LOG(Display, TEXT("Known parties: %d"), Parties.Num());
	for (const auto& Pair : Parties)
	{
		KOVO_PARTY_LOG(Display, TEXT("   Party Id %s:"), *Pair.Key);
		KOVO_PARTY_LOG(Display, TEXT("       %s"), *PartyInfoToDebugString(*Pair.Value));
	}
	if (!PendingCreateOps.IsEmpty())
	{
		KOVO_PARTY_LOG(Display, TEXT("Pending Create Ops %d:"), PendingCreateOps.Num());
		DumpPendingOps(PendingCreateOps);
	}
	if (!PendingJoinOps.IsEmpty())
	{
		KOVO_PARTY_LOG(Display, TEXT("Pending Join Ops %d:"), PendingJoinOps.Num());
		DumpPendingOps(PendingJoinOps);
	}
	if (!PendingLeaveOps.IsEmpty())
	{
		KOVO_PARTY_LOG(Display, TEXT("Pending Leave Ops %d:"), PendingLeaveOps.Num());
		DumpPendingOps(PendingLeaveOps);
	}

	// Parties and pending operations above are logged without a signed-in user. Everything below
	// is seen from local user 0 and needs a valid id.
	const FUniqueNetIdPtr UserId = Identity->GetUniquePlayerId(0);
	if (!UserId.IsValid() || !UserId->IsValid())
	{
		return;
	}
	KOVO_PARTY_LOG(Display, TEXT("Player %s:"), *UserId->ToString());
	KOVO_PARTY_LOG(Display, TEXT("   Outstanding invites:"));
	TArray<TSharedRef<IOnlinePartyJoinInfo>> Invites;
	// The result can be ignored: a user without a list leaves the array empty, and the loop logs
	// nothing.
	GetPendingInvites(*UserId, Invites);
	for (const TSharedRef<IOnlinePartyJoinInfo>& Invite : Invites)
	{
		KOVO_PARTY_LOG(Display, TEXT("      From UserId: %s PartyId: %s"), *Invite->GetLeaderUserId()->ToDebugString(), *Invite->GetPartyId()->ToString());
	}
	KOVO_PARTY_LOG(Display, TEXT("   Joined Parties:"));
	TArray<TSharedRef<const FOnlinePartyId>> PartyIds;
	GetJoinedParties(*UserId, PartyIds);
	for (const TSharedRef<const FOnlinePartyId>& PartyId : PartyIds)
	{
		KOVO_PARTY_LOG(Display, TEXT("      Party: %s"), *PartyId->ToString());
		const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(PartyId->ToString());
		if (!Party.IsValid())
		{
			KOVO_PARTY_LOG(Display, TEXT("         Invalid Party Info!"));
		}
		else
		{
			KOVO_PARTY_LOG(Display, TEXT("         %s"), *PartyInfoToDebugString(*Party));
			KOVO_PARTY_LOG(Display, TEXT("         %s"), *PartyConfigToDebugString(*Party->Config));
		}
		// Data and members are fetched through the public queries, so the dump shows what their
		// callers would get; a member still having its name sanitized is missing here.
		const TSharedPtr<FOnlinePartyData> Data = GetPartyData(*UserId, *PartyId);
		if (!Data.IsValid())
		{
			KOVO_PARTY_LOG(Display, TEXT("         Invalid Party Data!"));
		}
		else
		{
			KOVO_PARTY_LOG(Display, TEXT("         Data:%s"), *PartyDataToDebugString(*Data));
		}
		TArray<TSharedRef<FOnlinePartyMember>> Members;
		GetPartyMembers(*UserId, *PartyId, Members);
		for (int32 Index = 0; Index < Members.Num(); ++Index)
		{
			const TSharedRef<FOnlinePartyMember>& Member = Members[Index];
			KOVO_PARTY_LOG(Display, TEXT("      [%d] %s(%s)"), Index, *Member->GetUserId()->ToString(), *Member->GetDisplayName());
			// The interface type is cast down to reach State. This holds because GetPartyMembers
			// fills the array from the party's own member map, whose values are of this type.
			KOVO_PARTY_LOG(Display, TEXT("      State: %s"), MemberStateToString(static_cast<const FOnlinePartyMemberKovo&>(*Member).State));
			const TSharedPtr<FOnlinePartyData> MemberData = GetPartyMemberData(*UserId, *PartyId, *Member->GetUserId());
			if (!MemberData.IsValid())
			{
				KOVO_PARTY_LOG(Display, TEXT("         Invalid Party Member Data!"));
			}
			else
			{
				KOVO_PARTY_LOG(Display, TEXT("         MemberData:%s"), *PartyDataToDebugString(*MemberData));
			}
		}
	}
	// This comes from the user's own cached presence and not from Parties, so it can differ from
	// the parties logged above.
	if (const TSharedPtr<IOnlinePartyJoinInfo> Advertised = GetAdvertisedParty(*UserId, *UserId, GetPrimaryPartyTypeId()))
	{
		KOVO_PARTY_LOG(Display, TEXT("   AdvertisedParty - %s"), *JoinInfoToDebugString(*Advertised));
	}
}
