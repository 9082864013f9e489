// Join information: what another player needs to ask to join a party, carried in invitations,
// in presence (as JSON) and on the command line (as a token).
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlinePartyInterface.h"
#include "OnlinePartyKovoMessages.h"
#include "OnlinePartyKovoRecords.h"
#include "Serialization/JsonSerializerMacros.h"

class FPartyInvitationMessageKovo;

class FOnlinePartyJoinInfoKovo : public IOnlinePartyJoinInfo, public FJsonSerializable
{
public:
	enum EFlags : int32
	{
		HasPasswordFlag = 1,
		AcceptingMembersFlag = 2,
		SingleMemberPartyFlag = 4,
	};

	/** What presence shows in place of a leader or key its reader may not see. */
	static constexpr const TCHAR* HiddenText = TEXT("<null>");
	/** A leader or key is there when it is neither empty nor the hidden placeholder. */
	static bool IsShown(const FString& Text) { return !Text.IsEmpty() && !Text.Equals(HiddenText, ESearchCase::CaseSensitive); }

	/** Empty ids and texts, type 0, flags 0, reason 0. */
	FOnlinePartyJoinInfoKovo();

	/**
	 * From a party the source user belongs to: the party's id, type, leader and key, the
	 * source's and the leader's names from their member records, and the flags from the party.
	 */
	static TSharedRef<FOnlinePartyJoinInfoKovo> FromParty(const FUniqueNetId& SourceUserId, const FString& AppId,
		const FString& BuildId, const FOnlinePartyInfoKovo& Party);
	/** From a received invitation: accepting members, no password, reason 0. */
	static TSharedRef<FOnlinePartyJoinInfoKovo> FromInvitation(const FUniqueNetId& SenderId, const FPartyInvitationMessageKovo& Invitation);

	// Ids are written as their texts; on reading, a present key replaces the field.
	virtual void Serialize(FJsonSerializerBase& Serializer, bool bFlatObject) override;
	using FJsonSerializable::FromJson;
	virtual bool FromJson(TSharedPtr<FJsonObject> JsonObject) override { return ReadPartyRecordExactKeys(*this, JsonObject); }

	// IOnlinePartyJoinInfo
	virtual bool IsValid() const override;
	virtual TSharedRef<const FOnlinePartyId> GetPartyId() const override { return PartyId; }
	virtual FOnlinePartyTypeId GetPartyTypeId() const override { return FOnlinePartyTypeId(PartyTypeId); }
	// A hidden leader or key reads as absent: such a join information names nobody to ask.
	virtual FUniqueNetIdRef GetLeaderUserId() const override;
	virtual const FString& GetLeaderDisplayName() const override;
	virtual FUniqueNetIdRef GetSourceUserId() const override { return SourceUserId; }
	virtual const FString& GetSourceDisplayName() const override { return SourceDisplayName; }
	virtual bool HasKey() const override { return IsShown(AccessKey); }
	virtual bool HasPassword() const override { return (PartyFlags & HasPasswordFlag) != 0; }
	virtual bool IsAcceptingMembers() const override { return (PartyFlags & AcceptingMembersFlag) != 0; }
	virtual bool IsSingleMemberParty() const override { return (PartyFlags & SingleMemberPartyFlag) != 0; }
	virtual int32 GetNotAcceptingReason() const override { return NotAcceptingReason; }
	virtual const FString& GetAppId() const override { return AppId; }
	virtual const FString& GetBuildId() const override { return BuildId; }
	virtual const FOnlinePartyData& GetClientData() const override { return ClientData; }
	virtual bool CanJoinWithKey() const override { return IsAcceptingMembers() && HasLeader() && HasKey(); }
	virtual bool CanJoinWithPassword() const override { return IsAcceptingMembers() && HasLeader() && HasPassword(); }
	virtual bool HasJoinableLeader() const override { return IsAcceptingMembers() && HasLeader(); }
	bool HasLeader() const { return IsShown(LeaderUserId->ToString()); }

	/** The key, for building a join request. Never log it. */
	const FString& GetAccessKey() const { return AccessKey; }

	TSharedRef<const FUniqueNetIdString> SourceUserId;
	FString SourceDisplayName;
	TSharedRef<const FOnlinePartyIdKovo> PartyId;
	uint32 PartyTypeId = 0;
	TSharedRef<const FUniqueNetIdString> LeaderUserId;
	FString LeaderDisplayName;
	/** A secret: never logged. */
	FString AccessKey;
	FString AppId;
	FString BuildId;
	int32 PartyFlags = 0;
	int32 NotAcceptingReason = 0;
	FOnlinePartyData ClientData;
};

/** The switch that carries a join token on a command line. */
#define PARTY_JOININFO_TOKEN_SWITCH TEXT("party_joininfo_token=")

/**
 * "-party_joininfo_token=" and app id, build id, leader id, party id, type ("%d") and key
 * joined by ":". Nothing is escaped: launchers read this form. The token holds the party's key,
 * so it is never logged.
 */
FString WriteJoinInfoToken(const FOnlinePartyJoinInfoKovo& JoinInfo);
/** Fills the six fields from a token value (the text after the switch) that splits into exactly six non-empty pieces. */
void ReadJoinInfoToken(FOnlinePartyJoinInfoKovo& JoinInfo, const FString& TokenValue);
/** A fresh join information read from a token value, with accepting members set whatever it held. */
TSharedRef<FOnlinePartyJoinInfoKovo> CreateJoinInfoFromToken(const FString& TokenValue);
