/*
 * Builds, reads and writes the information that a user needs to join a party. It can be filled
 * from a party the user knows, from an invitation, from JSON or from a colon-separated
 * command-line style token. The ids are shared references to constant objects, so changing one
 * means replacing the whole reference, and an unset id is an empty object instead of null. IsValid
 * tells whether enough was filled in to attempt a join.
 */
#include "OnlinePartyKovoJoinInfo.h"

#include "OnlinePartyKovoMessages.h"

namespace
{
	/** Serialises an id held as its text; reading replaces it when the key is present. */
	template <typename IdType>
	void SerializeId(FJsonSerializerBase& Serializer, const TCHAR* Name, TSharedRef<const IdType>& Id)
	{
		// Starts from the current id, so when loading finds no such key the id is rebuilt with the
		// same text.
		FString Text = Id->ToString();
		Serializer.Serialize(Name, Text);
		if (Serializer.IsLoading())
		{
			Id = MakeShared<const IdType>(Text);
		}
	}
}

// Shared references cannot be null, so the ids start as empty objects and the other methods can
// dereference them without a check.
FOnlinePartyJoinInfoKovo::FOnlinePartyJoinInfoKovo()
	: SourceUserId(MakeShared<const FUniqueNetIdString>())
	, PartyId(MakeShared<const FOnlinePartyIdKovo>())
	, LeaderUserId(MakeShared<const FUniqueNetIdString>())
{
}

// Takes a snapshot: later changes to the party do not show up here. The source's name and the
// leader fields keep their defaults when the party has no such member or leader.
TSharedRef<FOnlinePartyJoinInfoKovo> FOnlinePartyJoinInfoKovo::FromParty(const FUniqueNetId& InSourceUserId, const FString& InAppId,
	const FString& InBuildId, const FOnlinePartyInfoKovo& Party)
{
	TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = MakeShared<FOnlinePartyJoinInfoKovo>();
	JoinInfo->SourceUserId = MakeShared<const FUniqueNetIdString>(InSourceUserId.ToString());
	if (const TSharedPtr<FOnlinePartyMemberKovo> Source = Party.FindMember(InSourceUserId, true))
	{
		JoinInfo->SourceDisplayName = Source->DisplayName;
	}
	JoinInfo->PartyId = MakeShared<const FOnlinePartyIdKovo>(Party.PartyId->ToString());
	JoinInfo->PartyTypeId = Party.PartyTypeId.GetValue();
	if (Party.LeaderId.IsValid())
	{
		JoinInfo->LeaderUserId = MakeShared<const FUniqueNetIdString>(Party.LeaderId->ToString());
	}
	if (const TSharedPtr<FOnlinePartyMemberKovo> Leader = Party.FindLeaderMember(true))
	{
		JoinInfo->LeaderDisplayName = Leader->GetDisplayName();
	}
	JoinInfo->AccessKey = Party.AccessKey;
	JoinInfo->AppId = InAppId;
	JoinInfo->BuildId = InBuildId;
	const FPartyConfiguration& Config = *Party.Config;
	// The flags are combined bit by bit. An open party without a password and with one member gets
	// AcceptingMembersFlag and SingleMemberPartyFlag; a closed one with three members and no
	// password gets 0.
	JoinInfo->PartyFlags = (Config.Password.IsEmpty() ? 0 : HasPasswordFlag) | (Config.bIsAcceptingMembers ? AcceptingMembersFlag : 0) |
		(Party.Members.Num() == 1 ? SingleMemberPartyFlag : 0);
	JoinInfo->NotAcceptingReason = Config.NotAcceptingMembersReason;
	return JoinInfo;
}

TSharedRef<FOnlinePartyJoinInfoKovo> FOnlinePartyJoinInfoKovo::FromInvitation(const FUniqueNetId& SenderId,
	const FPartyInvitationMessageKovo& Invitation)
{
	TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = MakeShared<FOnlinePartyJoinInfoKovo>();
	JoinInfo->SourceUserId = MakeShared<const FUniqueNetIdString>(SenderId.ToString());
	JoinInfo->SourceDisplayName = Invitation.DisplayName;
	JoinInfo->PartyId = MakeShared<const FOnlinePartyIdKovo>(Invitation.PartyId);
	JoinInfo->PartyTypeId = Invitation.PartyTypeId;
	JoinInfo->LeaderUserId = MakeShared<const FUniqueNetIdString>(Invitation.LeaderUserId);
	JoinInfo->LeaderDisplayName = Invitation.LeaderDisplayName;
	JoinInfo->AccessKey = Invitation.AccessKey;
	JoinInfo->AppId = Invitation.AppId;
	JoinInfo->BuildId = Invitation.BuildId;
	// No flags are taken from the invitation; it is treated as an offer to join, so only the
	// accepting flag is set.
	JoinInfo->PartyFlags = AcceptingMembersFlag;
	JoinInfo->NotAcceptingReason = 0;
	JoinInfo->ClientData.FromJson(Invitation.ClientData);
	return JoinInfo;
}

// Reading and writing share this one list of keys, so the two cannot drift apart. With bFlatObject
// the fields go into an object that the caller has already opened.
void FOnlinePartyJoinInfoKovo::Serialize(FJsonSerializerBase& Serializer, bool bFlatObject)
{
	if (!bFlatObject)
	{
		Serializer.StartObject();
	}
	SerializeId(Serializer, TEXT("sourceId"), SourceUserId);
	Serializer.Serialize(TEXT("sourceDisplayName"), SourceDisplayName);
	SerializeId(Serializer, TEXT("partyId"), PartyId);
	Serializer.Serialize(TEXT("partyTypeId"), PartyTypeId);
	SerializeId(Serializer, TEXT("leaderId"), LeaderUserId);
	Serializer.Serialize(TEXT("leaderDisplayName"), LeaderDisplayName);
	Serializer.Serialize(TEXT("key"), AccessKey);
	Serializer.Serialize(TEXT("appId"), AppId);
	Serializer.Serialize(TEXT("buildId"), BuildId);
	Serializer.Serialize(TEXT("partyFlags"), PartyFlags);
	Serializer.Serialize(TEXT("notAcceptingReason"), NotAcceptingReason);
	if (!bFlatObject)
	{
		Serializer.EndObject();
	}
}

// The access key is not part of this test; JoinParty checks it separately. A party type id of 0
// counts as unset.
bool FOnlinePartyJoinInfoKovo::IsValid() const
{
	return PartyId->IsValid() && PartyTypeId != 0 && HasLeader() && !BuildId.IsEmpty() && !AppId.IsEmpty();
}

FUniqueNetIdRef FOnlinePartyJoinInfoKovo::GetLeaderUserId() const
{
	if (HasLeader())
	{
		return LeaderUserId;
	}
	// An empty id instead of null, so callers can dereference the result directly.
	return MakeShared<const FUniqueNetIdString>();
}

const FString& FOnlinePartyJoinInfoKovo::GetLeaderDisplayName() const
{
	// Static because the method returns a reference, which must outlive the call.
	static const FString None;
	return HasLeader() ? LeaderDisplayName : None;
}

// Joins six fields with colons in the order ReadJoinInfoToken expects. App "A", build "7", leader
// "L", party "P", type 5 and key "K" give "A:7:L:P:5:K" after the switch.
FString WriteJoinInfoToken(const FOnlinePartyJoinInfoKovo& JoinInfo)
{
	return FString::Printf(TEXT("-%s%s:%s:%s:%s:%d:%s"), PARTY_JOININFO_TOKEN_SWITCH, *JoinInfo.AppId, *JoinInfo.BuildId,
		*JoinInfo.LeaderUserId->ToString(), *JoinInfo.PartyId->ToString(), static_cast<int32>(JoinInfo.PartyTypeId),
		*JoinInfo.AccessKey);
}

void ReadJoinInfoToken(FOnlinePartyJoinInfoKovo& JoinInfo, const FString& TokenValue)
{
	TArray<FString> Pieces;
	// Empty pieces are dropped, so the count is six only if every field has text. With any other
	// count, JoinInfo is left unchanged.
	TokenValue.ParseIntoArray(Pieces, TEXT(":"), true);
	if (Pieces.Num() != 6)
	{
		return;
	}
	JoinInfo.AppId = Pieces[0];
	JoinInfo.BuildId = Pieces[1];
	JoinInfo.LeaderUserId = MakeShared<const FUniqueNetIdString>(Pieces[2]);
	JoinInfo.PartyId = MakeShared<const FOnlinePartyIdKovo>(Pieces[3]);
	// The type id is written as a signed number, so large values come back negative: 4294967295 is
	// written as -1, and narrowing -1 to 32 unsigned bits restores 4294967295.
	JoinInfo.PartyTypeId = static_cast<uint32>(static_cast<uint64>(FCString::Atoi64(*Pieces[4])));
	JoinInfo.AccessKey = Pieces[5];
}

// Expects the text after the switch. A token that cannot be split gives an object with default
// fields, not null, so callers should test IsValid.
TSharedRef<FOnlinePartyJoinInfoKovo> CreateJoinInfoFromToken(const FString& TokenValue)
{
	TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = MakeShared<FOnlinePartyJoinInfoKovo>();
	ReadJoinInfoToken(*JoinInfo, TokenValue);
	JoinInfo->PartyFlags |= FOnlinePartyJoinInfoKovo::AcceptingMembersFlag;
	return JoinInfo;
}
