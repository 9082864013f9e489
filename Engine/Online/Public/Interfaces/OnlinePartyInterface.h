// Parties: small groups of users that play together, with a leader, members, invitations,
// join requests, party data and member data.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineKeyValuePair.h"
#include "OnlineSubsystemTypes.h"

// The id of a party. Two ids are equal when their bytes are equal.
class FOnlinePartyId
{
public:
	virtual ~FOnlinePartyId() = default;

	virtual const uint8* GetBytes() const = 0;
	virtual int32 GetSize() const = 0;
	virtual bool IsValid() const = 0;
	virtual FString ToString() const = 0;
	virtual FString ToDebugString() const = 0;

	bool operator==(const FOnlinePartyId& Other) const;
	bool operator!=(const FOnlinePartyId& Other) const { return !(*this == Other); }

protected:
	FOnlinePartyId() = default;
	FOnlinePartyId(const FOnlinePartyId&) = default;
	FOnlinePartyId& operator=(const FOnlinePartyId&) = default;
};

// The kind of a party, chosen by the game; 0 is none.
class FOnlinePartyTypeId
{
public:
	typedef uint32 TInternalType;

	explicit FOnlinePartyTypeId(TInternalType InValue = 0) : Value(InValue) {}
	TInternalType GetValue() const { return Value; }
	bool operator==(const FOnlinePartyTypeId& Other) const { return Value == Other.Value; }
	bool operator!=(const FOnlinePartyTypeId& Other) const { return Value != Other.Value; }

private:
	TInternalType Value;
};

// The game's key-value data of a party or of a member, with change tracking for sending only
// what changed.
class FOnlinePartyData
{
public:
	typedef TMap<FString, FVariantData> FOnlineKeyValuePairs;

	FOnlinePartyData() = default;
	FOnlinePartyData(const FOnlinePartyData&) = default;
	FOnlinePartyData& operator=(const FOnlinePartyData&) = default;
	virtual ~FOnlinePartyData() = default;

	// Marks the attribute changed when its value differs from the stored one.
	void SetAttribute(const FString& AttrName, const FVariantData& AttrValue);
	// False, leaving OutAttrValue, when there is no such attribute.
	bool GetAttribute(const FString& AttrName, FVariantData& OutAttrValue) const;
	const FOnlineKeyValuePairs& GetKeyValAttrs() const { return KeyValAttrs; }

	// JSON text: {"Rev": <revision>, "Attrs": {<name>: <FVariantData JSON>, ...}} with every
	// attribute (Full) or only the changed ones (Dirty).
	void ToJsonFull(FString& JsonString) const;
	void ToJsonDirty(FString& JsonString) const;
	// Applies the attributes of such a text over the current ones and takes its revision.
	// False, changing nothing, when the text is not that form.
	bool FromJson(const FString& JsonString);

	// Forgets which attributes changed and counts a new revision.
	void ClearDirty();
	bool HasDirty() const { return DirtyKeys.Num() > 0; }

	// Statistics of what was sent: PacketSize bytes to NumRecipients users.
	void OnPacketSent(int32 PacketSize, int32 NumRecipients, bool bIncrementalUpdate);

	// Bytes sent (counted once per recipient), the part of them sent as changes only, packets
	// sent (one per recipient), and the revision (counted up by ClearDirty, taken from FromJson).
	int32 TotalBytes = 0;
	int32 TotalEffectiveBytes = 0;
	int32 TotalPackets = 0;
	int32 RevisionCount = 0;

private:
	void ToJson(FString& JsonString, bool bDirtyOnly) const;

	FOnlineKeyValuePairs KeyValAttrs;
	TSet<FString> DirtyKeys;
};

namespace EJoinRequestAction
{
	enum Type
	{
		Manual = 0,
		AutoApprove = 1,
		AutoReject = 2,
	};
}

// High nibble: who may publish the leader; low nibble: who may publish the access key. Each a
// set of 1 the leader, 2 the leader's friends, 4 anyone.
enum class EPartyPresencePermissions : uint8
{
	DoNotPublish = 0x00,
	LeaderPublishIdNonePublishKey = 0x10,
	LeaderPublishIdLeaderPublishKey = 0x11,
	FriendPublishIdNonePublishKey = 0x20,
	FriendPublishIdLeaderPublishKey = 0x21,
	FriendPublishIdFriendPublishKey = 0x22,
	AnyonePublishIdNonePublishKey = 0x40,
	AnyonePublishIdLeaderPublishKey = 0x41,
	AnyonePublishIdFriendPublishKey = 0x42,
	AnyonePublishIdAnyonePublishKey = 0x44,
};

namespace EPartyInvitePermissions
{
	enum Type
	{
		Leader = 0,
		Friends = 1,
		Anyone = 2,
		Noone = 3,
	};
}

// How a party is made or changed.
class FPartyConfiguration : public TSharedFromThis<FPartyConfiguration>
{
public:
	EJoinRequestAction::Type JoinRequestAction = EJoinRequestAction::Manual;
	EPartyPresencePermissions PresencePermissions = EPartyPresencePermissions::AnyonePublishIdAnyonePublishKey;
	EPartyInvitePermissions::Type InvitePermissions = EPartyInvitePermissions::Leader;
	bool bChatEnabled = true;
	bool bShouldRemoveOnDisconnection = false;
	bool bIsAcceptingMembers = false;
	// The game's own code.
	int32 NotAcceptingMembersReason = 0;
	int32 MaxMembers = 0;
	FString Nickname;
	FString Description;
	// A secret: never log it.
	FString Password;
	FOnlinePartyData ClientConfigData;

	FPartyConfiguration() = default;
	FPartyConfiguration(const FPartyConfiguration&) = default;
	FPartyConfiguration& operator=(const FPartyConfiguration&) = default;
	virtual ~FPartyConfiguration() = default;
};

// What another user needs to ask to join a party (from an invitation, a presence or a token).
class IOnlinePartyJoinInfo
{
public:
	virtual ~IOnlinePartyJoinInfo() = default;

	virtual bool IsValid() const = 0;
	virtual TSharedRef<const FOnlinePartyId> GetPartyId() const = 0;
	virtual FOnlinePartyTypeId GetPartyTypeId() const = 0;
	virtual FUniqueNetIdRef GetLeaderUserId() const = 0;
	virtual const FString& GetLeaderDisplayName() const = 0;
	virtual FUniqueNetIdRef GetSourceUserId() const = 0;
	virtual const FString& GetSourceDisplayName() const = 0;
	virtual bool HasKey() const = 0;
	virtual bool HasPassword() const = 0;
	virtual bool IsAcceptingMembers() const = 0;
	virtual bool IsSingleMemberParty() const = 0;
	virtual int32 GetNotAcceptingReason() const = 0;
	virtual const FString& GetAppId() const = 0;
	virtual const FString& GetBuildId() const = 0;
	virtual const FOnlinePartyData& GetClientData() const = 0;
	virtual bool CanJoinWithKey() const = 0;
	virtual bool CanJoinWithPassword() const = 0;
	virtual bool HasJoinableLeader() const = 0;
};

// A join request waiting for the leader's answer.
class IOnlinePartyPendingJoinRequestInfo
{
public:
	virtual ~IOnlinePartyPendingJoinRequestInfo() = default;
	virtual const FUniqueNetIdPtr GetSenderId() const = 0;
	virtual const FString& GetSenderDisplayName() const = 0;
};

class FOnlinePartyMember : public FOnlineUser
{
};

// A user to invite, and the platform data (the XMPP resource) to reach the user by.
struct FPartyInvitationRecipient
{
	FUniqueNetIdRef Id;
	FString PlatformData;

	explicit FPartyInvitationRecipient(const FUniqueNetIdRef& InId, const FString& InPlatformData = FString())
		: Id(InId), PlatformData(InPlatformData)
	{
	}
};

// A party as the game reads it.
class FOnlineParty : public TSharedFromThis<FOnlineParty>
{
public:
	TSharedRef<const FOnlinePartyId> PartyId;
	FOnlinePartyTypeId PartyTypeId;
	FUniqueNetIdPtr LeaderId;
	TSharedRef<FPartyConfiguration> Config;

	FOnlineParty(const TSharedRef<const FOnlinePartyId>& InPartyId, const FOnlinePartyTypeId InPartyTypeId,
		const TSharedRef<FPartyConfiguration>& InConfig)
		: PartyId(InPartyId), PartyTypeId(InPartyTypeId), Config(InConfig)
	{
	}
	virtual ~FOnlineParty() = default;
};

namespace EMemberExitedReason
{
	enum Type
	{
		Unknown = 0,
		Left = 1,
		Removed = 2,
		Kicked = 3,
	};
}

namespace EMemberChangedReason
{
	enum Type
	{
		Unknown = 0,
		Promoted = 2,
	};
}

namespace EInvitationResponse
{
	enum Type
	{
		BadBuild = 0,
		AlreadyMember = 1,
		Rejected = 2,
		Accepted = 3,
	};
}

// Completions; Result is the party system's code (1 success, other values failures).
DECLARE_DELEGATE_ThreeParams(FOnCreatePartyComplete, const FUniqueNetId& /*LocalUserId*/,
	const TSharedPtr<const FOnlinePartyId>& /*PartyId*/, int32 /*Result*/);
DECLARE_DELEGATE_FourParams(FOnJoinPartyComplete, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	int32 /*Result*/, int32 /*NotApprovedReason*/);
DECLARE_DELEGATE_ThreeParams(FOnLeavePartyComplete, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	int32 /*Result*/);
DECLARE_DELEGATE_ThreeParams(FOnUpdatePartyComplete, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	int32 /*Result*/);
DECLARE_DELEGATE_FourParams(FOnSendPartyInvitationComplete, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FUniqueNetId& /*RecipientId*/, int32 /*Result*/);
DECLARE_DELEGATE_FourParams(FOnKickPartyMemberComplete, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FUniqueNetId& /*MemberId*/, int32 /*Result*/);
DECLARE_DELEGATE_FourParams(FOnPromotePartyMemberComplete, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FUniqueNetId& /*MemberId*/, int32 /*Result*/);

// Events.
DECLARE_MULTICAST_DELEGATE_FourParams(FOnPartyMemberExited, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FUniqueNetId& /*MemberId*/, EMemberExitedReason::Type /*Reason*/);
typedef FOnPartyMemberExited::FDelegate FOnPartyMemberExitedDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnPartyMemberChanged, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FUniqueNetId& /*MemberId*/, EMemberChangedReason::Type /*Reason*/);
typedef FOnPartyMemberChanged::FDelegate FOnPartyMemberChangedDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnPartyMemberJoined, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FUniqueNetId& /*MemberId*/);
typedef FOnPartyMemberJoined::FDelegate FOnPartyMemberJoinedDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnPartyExited, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/);
typedef FOnPartyExited::FDelegate FOnPartyExitedDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnPartyJoined, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/);
typedef FOnPartyJoined::FDelegate FOnPartyJoinedDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnPartyJoinRequestReceived, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FUniqueNetId& /*SenderId*/);
typedef FOnPartyJoinRequestReceived::FDelegate FOnPartyJoinRequestReceivedDelegate;
DECLARE_MULTICAST_DELEGATE_OneParam(FOnPartyInvitesChanged, const FUniqueNetId& /*LocalUserId*/);
typedef FOnPartyInvitesChanged::FDelegate FOnPartyInvitesChangedDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnPartyInviteReceived, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FUniqueNetId& /*SenderId*/);
typedef FOnPartyInviteReceived::FDelegate FOnPartyInviteReceivedDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnPartyInviteResponseReceived, const FUniqueNetId& /*LocalUserId*/,
	const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*SenderId*/, EInvitationResponse::Type /*Response*/);
typedef FOnPartyInviteResponseReceived::FDelegate FOnPartyInviteResponseReceivedDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnPartyConfigChanged, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FPartyConfiguration& /*PartyConfig*/);
typedef FOnPartyConfigChanged::FDelegate FOnPartyConfigChangedDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnPartyDataReceived, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FOnlinePartyData& /*PartyData*/);
typedef FOnPartyDataReceived::FDelegate FOnPartyDataReceivedDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnPartyMemberDataReceived, const FUniqueNetId& /*LocalUserId*/,
	const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*MemberId*/, const FOnlinePartyData& /*PartyMemberData*/);
typedef FOnPartyMemberDataReceived::FDelegate FOnPartyMemberDataReceivedDelegate;

// Events this system declares for games but does not raise itself: a party's state changed,
// a received invitation was withdrawn, a join request was given up by its sender.
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnPartyStateChanged, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	int32 /*State*/);
typedef FOnPartyStateChanged::FDelegate FOnPartyStateChangedDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnPartyInviteRemoved, const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyId& /*PartyId*/,
	const FUniqueNetId& /*SenderId*/);
typedef FOnPartyInviteRemoved::FDelegate FOnPartyInviteRemovedDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnPartyJoinRequestCancelled, const FUniqueNetId& /*LocalUserId*/,
	const FOnlinePartyId& /*PartyId*/, const FUniqueNetId& /*SenderId*/);
typedef FOnPartyJoinRequestCancelled::FDelegate FOnPartyJoinRequestCancelledDelegate;

class IOnlinePartySystem
{
public:
	// The type id of the player's main party.
	static FOnlinePartyTypeId GetPrimaryPartyTypeId() { return FOnlinePartyTypeId(0x11111111); }

	virtual ~IOnlinePartySystem() = default;

	virtual bool CreateParty(const FUniqueNetId& LocalUserId, const FOnlinePartyTypeId PartyTypeId,
		const FPartyConfiguration& PartyConfig, const FOnCreatePartyComplete& Delegate = FOnCreatePartyComplete()) = 0;
	virtual bool UpdateParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FPartyConfiguration& PartyConfig,
		bool bShouldRegenerateReservationKey = false, const FOnUpdatePartyComplete& Delegate = FOnUpdatePartyComplete()) = 0;
	virtual bool JoinParty(const FUniqueNetId& LocalUserId, const IOnlinePartyJoinInfo& OnlinePartyJoinInfo,
		const FOnJoinPartyComplete& Delegate = FOnJoinPartyComplete()) = 0;
	virtual bool LeaveParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId,
		const FOnLeavePartyComplete& Delegate = FOnLeavePartyComplete()) = 0;
	virtual bool ApproveJoinRequest(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& RecipientId,
		bool bIsApproved, int32 DeniedResultCode = 0) = 0;
	virtual bool SendInvitation(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FPartyInvitationRecipient& Recipient,
		const FOnlinePartyData& ClientData = FOnlinePartyData(),
		const FOnSendPartyInvitationComplete& Delegate = FOnSendPartyInvitationComplete()) = 0;
	virtual bool AcceptInvitation(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId) = 0;
	virtual bool RejectInvitation(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId) = 0;
	// Forgets the received invitation of the sender to that party; nothing without a party id.
	virtual void ClearReceivedInvitation(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId, const FOnlinePartyId* PartyId = nullptr) = 0;
	virtual bool KickMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& TargetMemberId,
		const FOnKickPartyMemberComplete& Delegate = FOnKickPartyMemberComplete()) = 0;
	virtual bool PromoteMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& TargetMemberId,
		const FOnPromotePartyMemberComplete& Delegate = FOnPromotePartyMemberComplete()) = 0;
	virtual bool UpdatePartyData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FOnlinePartyData& PartyData) = 0;
	virtual bool UpdatePartyMemberData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId,
		const FOnlinePartyData& PartyMemberData) = 0;

	virtual bool IsMemberLeader(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const = 0;
	virtual uint32 GetPartyMemberCount(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) const = 0;
	virtual TSharedPtr<const FOnlineParty> GetParty(const FUniqueNetId& LocalUserId, const FOnlinePartyTypeId& PartyTypeId) const = 0;
	virtual TSharedPtr<const FOnlineParty> GetParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) const = 0;
	virtual TSharedPtr<FOnlinePartyMember> GetPartyMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId,
		const FUniqueNetId& MemberId) const = 0;
	virtual TSharedPtr<FOnlinePartyData> GetPartyData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) const = 0;
	virtual TSharedPtr<FOnlinePartyData> GetPartyMemberData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId,
		const FUniqueNetId& MemberId) const = 0;
	virtual TSharedPtr<IOnlinePartyJoinInfo> GetAdvertisedParty(const FUniqueNetId& LocalUserId, const FUniqueNetId& UserId,
		const FOnlinePartyTypeId PartyTypeId) const = 0;
	virtual bool GetJoinedParties(const FUniqueNetId& LocalUserId, TArray<TSharedRef<const FOnlinePartyId>>& OutPartyIdArray) const = 0;
	virtual bool GetPartyMembers(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId,
		TArray<TSharedRef<FOnlinePartyMember>>& OutPartyMembersArray) const = 0;
	virtual bool GetPendingInvites(const FUniqueNetId& LocalUserId, TArray<TSharedRef<IOnlinePartyJoinInfo>>& OutPendingInvitesArray) const = 0;
	virtual bool GetPendingJoinRequests(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId,
		TArray<TSharedRef<IOnlinePartyPendingJoinRequestInfo>>& OutPendingJoinRequestArray) const = 0;
	virtual bool GetPendingInvitedUsers(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId,
		TArray<FUniqueNetIdRef>& OutPendingInvitedUserArray) const = 0;

	// Join information as JSON text ("" when there is no such party), and back; as a command-line
	// token, and back.
	virtual FString GetJoinInfoJson(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) = 0;
	virtual TSharedPtr<IOnlinePartyJoinInfo> JoinInfoFromJson(const FString& JoinInfoJson) = 0;
	virtual FString JoinInfoToToken(const IOnlinePartyJoinInfo& JoinInfo) const = 0;
	virtual TSharedPtr<IOnlinePartyJoinInfo> JoinInfoFromToken(const FString& Token) const = 0;
	// The join information given on the command line, once; null when there is none.
	virtual TSharedPtr<IOnlinePartyJoinInfo> ConsumeCommandLineJoinInfo() = 0;

	// Fifteen events; invitations-changed is the tenth.
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnPartyJoined, const FUniqueNetId&, const FOnlinePartyId&);
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnPartyExited, const FUniqueNetId&, const FOnlinePartyId&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnPartyStateChanged, const FUniqueNetId&, const FOnlinePartyId&, int32);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnPartyConfigChanged, const FUniqueNetId&, const FOnlinePartyId&, const FPartyConfiguration&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnPartyDataReceived, const FUniqueNetId&, const FOnlinePartyId&, const FOnlinePartyData&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnPartyMemberJoined, const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnPartyMemberExited, const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&,
		EMemberExitedReason::Type);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnPartyMemberChanged, const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&,
		EMemberChangedReason::Type);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnPartyMemberDataReceived, const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&,
		const FOnlinePartyData&);
	DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnPartyInvitesChanged, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnPartyInviteReceived, const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnPartyInviteRemoved, const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnPartyInviteResponseReceived, const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&,
		EInvitationResponse::Type);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnPartyJoinRequestReceived, const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnPartyJoinRequestCancelled, const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId&);

	// Writes the party system's state to the log.
	virtual void DumpPartyState() = 0;
};

typedef TSharedPtr<IOnlinePartySystem, ESPMode::ThreadSafe> IOnlinePartyPtr;
