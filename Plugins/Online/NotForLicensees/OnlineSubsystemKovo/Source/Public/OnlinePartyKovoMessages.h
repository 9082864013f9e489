// Party messages: the 21 type strings under "com.dravikgames.party" and the JSON records that
// travel as their payloads. Peers running other builds read these bytes, so keys, their order
// and their JSON types are fixed. Also the one redactor every party log line writes payloads
// through.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonSerializerMacros.h"

class FOnlinePartyInfoKovo;

/**
 * Reads a record's keys from an object matching key names exactly, letter case counting:
 * peers tell "buildid" from "buildId". False for a null object.
 */
bool ReadPartyRecordExactKeys(FJsonSerializable& Record, const TSharedPtr<FJsonObject>& JsonObject);

/** The message types, in the order of the type table. */
enum class EPartyMessageTypeKovo : uint8
{
	Invitation,
	InvitationResponse,
	JoinRequest,
	JoinRequestApproved,
	JoinRequestRejected,
	JoinAcknowledged,
	JoinAcknowledgedResponse,
	LeaveRequest,
	LeaveRequestResponse,
	MemberPromoteRequest,
	MemberPromoteRequestResponse,
	MemberKickRequest,
	MemberKickRequestResponse,
	MemberJoined,
	MemberExited,
	MemberPromoted,
	UpdatePartyConfiguration,
	Data,
	MemberData,
	// Defined only: no record, never sent, never accepted.
	CreateRequest,
	CreateRequestApproved,
	Count,
};

namespace PartyMessageTypesKovo
{
	/** "com.dravikgames.party" */
	const FString& Namespace();
	/** The full type string, one process-wide object per type. */
	const FString& ToString(EPartyMessageTypeKovo Type);
	/** The type whose string is exactly this one (case counts); Count when there is none. */
	EPartyMessageTypeKovo FromString(const FString& TypeString);
}

/** The common base: the party the message concerns, always the payload's first key. */
class FPartyMessageKovo : public FJsonSerializable
{
public:
	explicit FPartyMessageKovo(const FString& InPartyId = FString()) : PartyId(InPartyId) {}
	FPartyMessageKovo(const FPartyMessageKovo&) = default;
	FPartyMessageKovo& operator=(const FPartyMessageKovo&) = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("partyId", PartyId);
	END_JSON_SERIALIZER

	using FJsonSerializable::FromJson;
	virtual bool FromJson(TSharedPtr<FJsonObject> JsonObject) override { return ReadPartyRecordExactKeys(*this, JsonObject); }

	virtual bool IsValid() const { return !PartyId.IsEmpty(); }
	virtual EPartyMessageTypeKovo GetMessageType() const = 0;
	/** The type's process-wide string. */
	const FString& GetType() const { return PartyMessageTypesKovo::ToString(GetMessageType()); }
	/** The payload: condensed JSON, keys in order. */
	FString ToPayload() const { return ToJson(false); }

	FString PartyId;
};

/** A party configuration as carried by the approval and the configuration update. */
class FPartyConfigMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyConfigMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}
	/** From the party and its configuration; "clientData" stays empty. */
	explicit FPartyConfigMessageKovo(const FOnlinePartyInfoKovo& Party);

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("presencePermissions", PresencePermissions);
		JSON_SERIALIZE("invitePermissions", InvitePermissions);
		JSON_SERIALIZE("partyFlags", PartyFlags);
		JSON_SERIALIZE("notAcceptingMembersReason", NotAcceptingMembersReason);
		JSON_SERIALIZE("maxMembers", MaxMembers);
		JSON_SERIALIZE("password", Password);
		JSON_SERIALIZE("accessKey", AccessKey);
		JSON_SERIALIZE("clientData", ClientData);
	END_JSON_SERIALIZER

	enum EFlags : uint32
	{
		RemoveOnDisconnect = 1,
		AcceptingMembers = 2,
		ChatEnabled = 4,
		HasMucRoom = 8,
	};

	int32 PresencePermissions = 0;
	int32 InvitePermissions = 0;
	uint32 PartyFlags = 0;
	int32 NotAcceptingMembersReason = 0;
	uint32 MaxMembers = 0;
	FString Password;
	FString AccessKey;
	FString ClientData;
};

/** Applies a received configuration to a party (the receiver of updates and approvals). */
void ApplyPartyConfigMessage(FOnlinePartyInfoKovo& Party, const FPartyConfigMessageKovo& Message);

class FPartyInvitationMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyInvitationMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}
	FPartyInvitationMessageKovo(const FPartyInvitationMessageKovo&) = default;

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("partyTypeId", PartyTypeId);
		JSON_SERIALIZE("displayName", DisplayName);
		JSON_SERIALIZE("platform", Platform);
		JSON_SERIALIZE("leaderUserId", LeaderUserId);
		JSON_SERIALIZE("leaderDisplayName", LeaderDisplayName);
		JSON_SERIALIZE("accessKey", AccessKey);
		JSON_SERIALIZE("appId", AppId);
		JSON_SERIALIZE("buildId", BuildId);
		JSON_SERIALIZE("clientData", ClientData);
	END_JSON_SERIALIZER

	virtual bool IsValid() const override;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::Invitation; }

	uint32 PartyTypeId = 0;
	FString DisplayName;
	FString Platform;
	FString LeaderUserId;
	FString LeaderDisplayName;
	FString AccessKey;
	FString AppId;
	FString BuildId;
	FString ClientData;
};

class FPartyInvitationResponseMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyInvitationResponseMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("response", Response);
	END_JSON_SERIALIZER

	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::InvitationResponse; }

	uint32 Response = 0;
};

class FPartyJoinRequestMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyJoinRequestMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}
	FPartyJoinRequestMessageKovo(const FPartyJoinRequestMessageKovo&) = default;

	// "appid" and "buildid" are lower case here, unlike the invitation's keys.
	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("displayName", DisplayName);
		JSON_SERIALIZE("platform", Platform);
		JSON_SERIALIZE("accessKey", AccessKey);
		JSON_SERIALIZE("appid", AppId);
		JSON_SERIALIZE("buildid", BuildId);
	END_JSON_SERIALIZER

	virtual bool IsValid() const override;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::JoinRequest; }

	FString DisplayName;
	FString Platform;
	FString AccessKey;
	FString AppId;
	FString BuildId;
};

class FPartyJoinRequestApprovedMessageKovo : public FPartyConfigMessageKovo
{
public:
	explicit FPartyJoinRequestApprovedMessageKovo(const FString& InPartyId = FString()) : FPartyConfigMessageKovo(InPartyId) {}
	explicit FPartyJoinRequestApprovedMessageKovo(const FOnlinePartyInfoKovo& Party) : FPartyConfigMessageKovo(Party) {}

	// One object: the configuration keys, then four parallel lists (entry i is one member).
	BEGIN_JSON_SERIALIZER
		FPartyConfigMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE_ARRAY("memberUserIdArray", MemberUserIds);
		JSON_SERIALIZE_ARRAY("memberDisplayNameArray", MemberDisplayNames);
		JSON_SERIALIZE_ARRAY("memberPlatformArray", MemberPlatforms);
		JSON_SERIALIZE_ARRAY("memberXmppResourceArray", MemberXmppResources);
	END_JSON_SERIALIZER

	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::JoinRequestApproved; }

	TArray<FString> MemberUserIds;
	TArray<FString> MemberDisplayNames;
	TArray<FString> MemberPlatforms;
	TArray<FString> MemberXmppResources;
};

/** Why a leader refused a join request. */
enum class EPartyJoinRejectionKovo : int32
{
	RefusedByLeader = 1,
	BadReservationKey = 2,
	NoSpace = 3,
	NotLeader = 4,
	NotMember = 5,
	AlreadyJoining = 6,
	AlreadyInParty = 7,
	BuildIdMismatch = 8,
	AppIdMismatch = 9,
};

/** "Refused by leader" ... "app id doesn't match"; empty for another value. */
const TCHAR* PartyJoinRejectionToString(int32 RejectionType);

class FPartyJoinRequestRejectedMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyJoinRequestRejectedMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("rejectionType", RejectionType);
		JSON_SERIALIZE("resultParam", ResultParam);
	END_JSON_SERIALIZER

	/** Types 1 (the leader's code) and 4 (the current leader) need their parameter. */
	virtual bool IsValid() const override;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::JoinRequestRejected; }

	int32 RejectionType = 0;
	FString ResultParam;
};

class FPartyJoinAcknowledgedMessageKovo : public FPartyMessageKovo
{
public:
	using FPartyMessageKovo::FPartyMessageKovo;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::JoinAcknowledged; }
};

class FPartyJoinAcknowledgedResponseMessageKovo : public FPartyMessageKovo
{
public:
	using FPartyMessageKovo::FPartyMessageKovo;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::JoinAcknowledgedResponse; }
};

class FPartyLeaveRequestMessageKovo : public FPartyMessageKovo
{
public:
	using FPartyMessageKovo::FPartyMessageKovo;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::LeaveRequest; }
};

class FPartyLeaveRequestResponseMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyLeaveRequestResponseMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("success", bSuccess);
	END_JSON_SERIALIZER

	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::LeaveRequestResponse; }

	bool bSuccess = false;
};

/** A request about one member (promote or kick), sent to oneself. */
class FPartyMemberActionRequestMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyMemberActionRequestMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("actionTargetUserId", ActionTargetUserId);
	END_JSON_SERIALIZER

	FString ActionTargetUserId;
};

/** The answer to a member request, built and handled in one process. */
class FPartyMemberActionResponseMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyMemberActionResponseMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("actionTargetUserId", ActionTargetUserId);
		JSON_SERIALIZE("memberActionRequestResult", MemberActionRequestResult);
	END_JSON_SERIALIZER

	FString ActionTargetUserId;
	int32 MemberActionRequestResult = 0;
};

class FPartyMemberPromoteRequestMessageKovo : public FPartyMemberActionRequestMessageKovo
{
public:
	using FPartyMemberActionRequestMessageKovo::FPartyMemberActionRequestMessageKovo;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::MemberPromoteRequest; }
};

class FPartyMemberPromoteRequestResponseMessageKovo : public FPartyMemberActionResponseMessageKovo
{
public:
	using FPartyMemberActionResponseMessageKovo::FPartyMemberActionResponseMessageKovo;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::MemberPromoteRequestResponse; }
};

class FPartyMemberKickRequestMessageKovo : public FPartyMemberActionRequestMessageKovo
{
public:
	using FPartyMemberActionRequestMessageKovo::FPartyMemberActionRequestMessageKovo;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::MemberKickRequest; }
};

class FPartyMemberKickRequestResponseMessageKovo : public FPartyMemberActionResponseMessageKovo
{
public:
	using FPartyMemberActionResponseMessageKovo::FPartyMemberActionResponseMessageKovo;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::MemberKickRequestResponse; }
};

class FPartyMemberJoinedMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyMemberJoinedMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("newMemberId", NewMemberId);
		JSON_SERIALIZE("newMemberDisplayName", NewMemberDisplayName);
		JSON_SERIALIZE("newMemberPlatform", NewMemberPlatform);
		JSON_SERIALIZE("newMemberXmppResource", NewMemberXmppResource);
	END_JSON_SERIALIZER

	virtual bool IsValid() const override;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::MemberJoined; }

	FString NewMemberId;
	FString NewMemberDisplayName;
	FString NewMemberPlatform;
	FString NewMemberXmppResource;
};

class FPartyMemberExitedMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyMemberExitedMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("memberId", MemberId);
		JSON_SERIALIZE("reason", Reason);
	END_JSON_SERIALIZER

	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::MemberExited; }

	FString MemberId;
	int32 Reason = 0;
};

class FPartyMemberPromotedMessageKovo : public FPartyMessageKovo
{
public:
	explicit FPartyMemberPromotedMessageKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("promotedMemberUserId", PromotedMemberUserId);
	END_JSON_SERIALIZER

	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::MemberPromoted; }

	FString PromotedMemberUserId;
};

class FPartyUpdateInfoMessageKovo : public FPartyConfigMessageKovo
{
public:
	explicit FPartyUpdateInfoMessageKovo(const FString& InPartyId = FString()) : FPartyConfigMessageKovo(InPartyId) {}
	explicit FPartyUpdateInfoMessageKovo(const FOnlinePartyInfoKovo& Party) : FPartyConfigMessageKovo(Party) {}

	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::UpdatePartyConfiguration; }
};

/** Party or member data: the data record's JSON text carried as one string. */
class FPartyDataMessageBaseKovo : public FPartyMessageKovo
{
public:
	explicit FPartyDataMessageBaseKovo(const FString& InPartyId = FString()) : FPartyMessageKovo(InPartyId) {}

	BEGIN_JSON_SERIALIZER
		FPartyMessageKovo::Serialize(Serializer, true);
		JSON_SERIALIZE("payload", Payload);
	END_JSON_SERIALIZER

	virtual bool IsValid() const override { return FPartyMessageKovo::IsValid() && !Payload.IsEmpty(); }

	FString Payload;
};

class FPartyDataMessageKovo : public FPartyDataMessageBaseKovo
{
public:
	using FPartyDataMessageBaseKovo::FPartyDataMessageBaseKovo;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::Data; }
};

class FPartyMemberDataMessageKovo : public FPartyDataMessageBaseKovo
{
public:
	using FPartyDataMessageBaseKovo::FPartyDataMessageBaseKovo;
	virtual EPartyMessageTypeKovo GetMessageType() const override { return EPartyMessageTypeKovo::MemberData; }
};

/**
 * A new empty record of the type's class; null for the two types without one. The receiver
 * reads a payload into it.
 */
TSharedPtr<FPartyMessageKovo> CreatePartyMessageRecord(EPartyMessageTypeKovo Type);

/**
 * The payload as it may be written to a log: the top-level values of "password", "accessKey"
 * and "key" become "[REDACTED]". Text that is not a JSON object becomes "<N chars, not JSON>",
 * since it may still hold a secret that no pattern would find.
 */
FString RedactPartyPayloadForLog(const FString& Payload);
