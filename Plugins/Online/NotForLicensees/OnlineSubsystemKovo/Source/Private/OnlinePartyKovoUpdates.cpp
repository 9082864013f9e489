/*
 * Changes a party's configuration, its shared data and the members' own data, both on request of
 * the local user and on messages from peers. A configuration change is written to the party,
 * published to presence and sent to the members at once, the leader included, whose own copy of
 * the message then runs through the receiving handler. Data changes are merged into the local
 * records and marked as changed, and are not sent from here. The receiving handlers check the
 * sender against the party before they write, and tell listeners after.
 */
#include "OnlinePartyKovo.h"

#include "Misc/Guid.h"
#include "OnlineSubsystemKovo.h"

// For the leader only. The new limit must cover the members already counted: with 4 of them
// MaxMembers 4 is accepted and 3 is refused. The delegate runs before the method returns, on
// success as on failure, so a caller should not treat the return value as a second result.
bool FOnlinePartySystemKovo::UpdateParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FPartyConfiguration& PartyConfig,
	bool bShouldRegenerateReservationKey, const FOnUpdatePartyComplete& Delegate)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyIfLeader(LocalUserId, PartyId);
	FString Error;
	// One text for both refusals; peers and games already match it.
	if (!Party.IsValid() || PartyConfig.MaxMembers < Party->GetMemberCount(true))
	{
		Error = FString::Printf(TEXT("Desired party size is less that current number of members %s"), *PartyId.ToString());
	}
	else
	{
		// Assigns just the FPartyConfiguration part. Fields that a derived configuration type adds
		// keep their values.
		static_cast<FPartyConfiguration&>(Party->GetConfig()) = PartyConfig;
		if (bShouldRegenerateReservationKey)
		{
			// Has to happen before the send below, because the message is built from the party as
			// it stands then. The format gives 32 hexadecimal digits without hyphens.
			Party->AccessKey = FGuid::NewGuid().ToString(EGuidFormats::Digits);
		}
		if (SendPartyConfigToMembers(LocalUserId, *Party, Error))
		{
			Delegate.ExecuteIfBound(LocalUserId, *Party->PartyId, 1);
			KOVO_PARTY_LOG(Verbose, TEXT("UpdateParty request success. user(%s)"), *LocalUserId.ToDebugString());
			return true;
		}
	}
	KOVO_PARTY_LOG(Warning, TEXT("UpdateParty request failure. user(%s) error(%s)"), *LocalUserId.ToDebugString(), *Error);
	Delegate.ExecuteIfBound(LocalUserId, PartyId, 0);
	return false;
}

// Merges: given keys are added or overwritten, and keys that are not given stay as they are.
// Success means that the local copy was changed and marked dirty, not that a member has seen it.
bool FOnlinePartySystemKovo::UpdatePartyData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FOnlinePartyData& PartyData)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindPartyIfLeader(LocalUserId, PartyId);
	if (!Party.IsValid())
	{
		KOVO_PARTY_LOG(Warning, TEXT("UpdatePartyData request failure. user=%s error=%s"), *LocalUserId.ToDebugString(), TEXT("Unknown party or not leader"));
		return false;
	}
	for (const TPair<FString, FVariantData>& Attribute : PartyData.GetKeyValAttrs())
	{
		Party->PartyData->SetAttribute(Attribute.Key, Attribute.Value);
	}
	Party->bPartyDataDirty = true;
	KOVO_PARTY_LOG(Verbose, TEXT("UpdatePartyData request success. user=%s"), *LocalUserId.ToDebugString());
	return true;
}

// Any member may change its own data, so no leadership is asked for, but the user must be a player
// on this machine. Attributes are merged as in UpdatePartyData.
bool FOnlinePartySystemKovo::UpdatePartyMemberData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FOnlinePartyData& PartyMemberData)
{
	FString Error;
	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> Member;
	if (KovoSubsystem == nullptr || !KovoSubsystem->IsLocalPlayer(LocalUserId))
	{
		Error = TEXT("cannot update the data for a remote player");
	}
	else if (!FindPartyAndMember(LocalUserId.ToString(), PartyId.ToString(), false, Party, Member))
	{
		Error = TEXT("Unknown party or not member");
	}
	else
	{
		for (const TPair<FString, FVariantData>& Attribute : PartyMemberData.GetKeyValAttrs())
		{
			Member->MemberData->SetAttribute(Attribute.Key, Attribute.Value);
		}
		// Rises once per successful call, however many attributes it carried, even with none.
		++Member->DataRevision;
		KOVO_PARTY_LOG(Verbose, TEXT("UpdatePartyMemberData request success. user=%s"), *LocalUserId.ToDebugString());
		return true;
	}
	KOVO_PARTY_LOG(Warning, TEXT("UpdatePartyMemberData request failure. user=%s error=%s"), *LocalUserId.ToDebugString(), *Error);
	return false;
}

// OutErrorText is written on failure only. The ensures report a broken precondition and let the
// call go on, so they do not replace the checks made by UpdateParty.
bool FOnlinePartySystemKovo::SendPartyConfigToMembers(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& PartyInfo, FString& OutErrorText)
{
	// Callers check both; a report here means one of them did not.
	ensure(PartyInfo.IsLeader(LocalUserId));
	ensure(PartyInfo.Config->MaxMembers >= PartyInfo.GetMemberCount(true));
	// Published before the message goes out, so presence shows the new state even when a member
	// could not be reached.
	PublishPartyInfoToPresence(LocalUserId, PartyInfo);
	// The leader is addressed too: it applies its own configuration as every member does.
	const FPartyUpdateInfoMessageKovo Message(PartyInfo);
	if (!SendXmppMessageToParty(LocalUserId, PartyInfo, Message, false, FUniqueNetIdString()))
	{
		OutErrorText = TEXT("Failed to send message to party");
		return false;
	}
	return true;
}

// The checks build on each other: the party must exist before its members are looked up, and
// LeaderId must be valid before it is dereferenced. The leader's own update arrives here as well,
// so its config-changed delegates fire here and not in UpdateParty.
void FOnlinePartySystemKovo::OnPartyUpdateInfoMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyUpdateInfoMessageKovo& Message)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(Message.PartyId);
	// Each text assigned below is a format that takes the sender and then the party id. A new one
	// must keep exactly these two %s in this order.
	const TCHAR* Error = nullptr;
	if (!Party.IsValid())
	{
		Error = TEXT("message for unknown party from user %s for party %s");
	}
	else if (!Party->FindMember(LocalUserId, false).IsValid())
	{
		Error = TEXT("message for known party that I am somehow not a member of from user %s for party %s");
	}
	else if (!Party->FindMember(SenderId, true).IsValid())
	{
		Error = TEXT("message from non member user %s for party %s");
	}
	else if (!Party->LeaderId.IsValid())
	{
		Error = TEXT("update message while LeaderId is nullptr from user %s for party %s");
	}
	else if (*Party->LeaderId != SenderId)
	{
		Error = TEXT("update message from non-leader from user %s for party %s");
	}
	if (Error != nullptr)
	{
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyUpdateInfoMessageReceived unhandled.user = %s error = %s"),
			*LocalUserId.ToDebugString(), *FString::Printf(Error, *SenderId.ToString(), *Message.PartyId));
		return;
	}
	// Applied first, so that listeners and presence see the new configuration.
	ApplyPartyConfigMessage(*Party, Message);
	TriggerOnPartyConfigChangedDelegates(LocalUserId, *Party->PartyId, Party->GetConfig());
	PublishPartyInfoToPresence(LocalUserId, *Party);
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyUpdateInfoMessageReceived success userId=%s senderId=%s partyId=%s"),
		*LocalUserId.ToString(), *SenderId.ToString(), *Message.PartyId);
}

void FOnlinePartySystemKovo::OnPartyDataMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyDataMessageKovo& Message)
{
	const TSharedPtr<FOnlinePartyInfoKovo> Party = FindParty(Message.PartyId);
	if (!Party.IsValid())
	{
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartyKovo party data received for non existant party %s"), *Message.PartyId);
		return;
	}
	// The party data is the leader's alone.
	if (!Party->LeaderId.IsValid() || *Party->LeaderId != SenderId)
	{
		// Dropped without a log line, unlike a message for an unknown party.
		return;
	}
	Party->PartyData->FromJson(Message.Payload);
	TriggerOnPartyDataReceivedDelegates(LocalUserId, *Party->PartyId, *Party->PartyData);
}

// FindPartyAndMember looks up the sender, so "Unknown party" also covers a known party that the
// sender does not belong to. The local user's own data is refused, because UpdatePartyMemberData
// has already written it.
void FOnlinePartySystemKovo::OnPartyMemberDataMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberDataMessageKovo& Message)
{
	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> Sender;
	const TCHAR* Error = nullptr;
	if (!FindPartyAndMember(SenderId.ToString(), Message.PartyId, true, Party, Sender))
	{
		Error = TEXT("Unknown party");
	}
	else if (SenderId == LocalUserId)
	{
		Error = TEXT("Sender is self");
	}
	if (Error != nullptr)
	{
		KOVO_PARTY_PEER_LOG(SenderId.ToString(), Warning, TEXT("FOnlinePartySystemKovo::OnPartyMemberDataMessageReceived - Failure. user=%s, party=%s sender=%s error = %s"),
			*LocalUserId.ToString(), *Message.PartyId, *SenderId.ToString(), Error);
		return;
	}
	// Only into the sender's own record, whatever the payload claims.
	Sender->MemberData->FromJson(Message.Payload);
	Sender->bHasData = true;
	// While the name is being sanitized the data is stored and flagged but listeners are not told.
	// The success line below appears either way.
	if (!Sender->bSanitizingName)
	{
		TriggerOnPartyMemberDataReceivedDelegates(LocalUserId, *Party->PartyId, *Sender->UserId, *Sender->MemberData);
	}
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnPartyMemberDataMessageReceived - Success. user=%s party=%s sender=%s"),
		*LocalUserId.ToString(), *Message.PartyId, *SenderId.ToString());
}
