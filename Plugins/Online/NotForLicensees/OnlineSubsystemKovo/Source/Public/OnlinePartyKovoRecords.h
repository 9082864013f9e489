// The party system's records: party ids, the party configuration, parties as a local user
// knows them, their members, join requests waiting at the leader, and operations waiting for
// an answer; the state enumerations with their texts; the leader-election hash.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlinePartyInterface.h"

class FOnlineSubsystemKovo;

/** A party id over one text. Equality (the base's) compares bytes, so letter case counts. */
class FOnlinePartyIdKovo : public FOnlinePartyId
{
public:
	FOnlinePartyIdKovo() = default;
	explicit FOnlinePartyIdKovo(const FString& InId) : Id(InId) {}

	/** The text's UTF-16 code units, the terminating zero included. */
	virtual const uint8* GetBytes() const override;
	/** Two bytes per code unit counting the terminating zero; 0 for an empty id. */
	virtual int32 GetSize() const override;
	virtual bool IsValid() const override { return !Id.IsEmpty(); }
	virtual FString ToString() const override { return Id; }
	virtual FString ToDebugString() const override { return Id; }

private:
	FString Id;
};

enum class EPartyStateKovo : int32
{
	None = 0,
	CreatePending = 1,
	JoinPending = 2,
	LeavePending = 3,
	Active = 4,
	Disconnected = 5,
	Reconnecting = 6,
	CleanUp = 7,
};

enum class EPartyMucStateKovo : int32
{
	NotConnected = 0,
	Connecting = 1,
	Connected = 2,
	Disconnecting = 3,
	Disconnected = 4,
};

enum class EPartyMemberStateKovo : int32
{
	Unknown = 0,
	Pending = 1,
	Active = 2,
	Disconnecting = 3,
	Removing = 4,
	Kicking = 5,
	Disconnected = 6,
	Left = 7,
	RemovedOnDisconnect = 8,
	Kicked = 9,
	CleanUp = 10,
};

using EJoinRequestActionKovo = EJoinRequestAction::Type;
using EPartyInvitePermissionKovo = EPartyInvitePermissions::Type;
/** High nibble: who may see the party id in presence; low nibble: who may see the key. */
using EPartyPresencePermissionKovo = EPartyPresencePermissions;

/** Texts of the dumps and debug lines; empty for a value without one. */
const TCHAR* PartyStateToString(EPartyStateKovo State);
const TCHAR* MemberStateToString(EPartyMemberStateKovo State);
const TCHAR* MucStateToString(EPartyMucStateKovo State);
const TCHAR* PresencePermissionsToString(EPartyPresencePermissionKovo Permission);
const TCHAR* JoinRequestActionToString(EJoinRequestActionKovo Action);
const TCHAR* InvitePermissionToString(EPartyInvitePermissionKovo Permission);

/**
 * The leader-election hash. Every member must compute the same value for the same text, so
 * this is fixed bit for bit: per UTF-16 code unit, v = ((v << 8) | 1) * (unit & 0xFF), in
 * 64-bit arithmetic. A unit whose low byte is 0 makes v 0 (and is reported once per process).
 */
uint64 HashPartyLeaderKey(const FString& Text, uint64 Seed);

/** The party configuration; a party keeps its own copy. */
class FPartyConfigKovo : public FPartyConfiguration
{
public:
	FPartyConfigKovo() = default;
	/** Member by member, the client configuration data included, with a fresh self reference. */
	explicit FPartyConfigKovo(const FPartyConfiguration& Other) : FPartyConfiguration(Other) {}
};

/** One member of a party. */
class FOnlinePartyMemberKovo : public FOnlinePartyMember
{
public:
	FOnlinePartyMemberKovo(const FString& InUserId, const FString& InDisplayName, const FString& InSanitizedDisplayName,
		const FString& InPlatform, const FString& InXmppResource, EPartyMemberStateKovo InState);

	// FOnlineUser
	virtual FUniqueNetIdRef GetUserId() const override { return UserId; }
	virtual FString GetRealName() const override { return FString(); }
	/** The sanitised name when there is one, else the name the member gave. */
	virtual FString GetDisplayName(const FString& Platform = FString()) const override;
	virtual bool GetUserAttribute(const FString& /*AttrName*/, FString& /*OutAttrValue*/) const override { return false; }

	/** Records the previous state and restarts the state timer. */
	void SetState(EPartyMemberStateKovo NewState);

	TSharedRef<const FUniqueNetIdString> UserId;
	FString DisplayName;
	FString SanitizedDisplayName;
	/** While set the member is hidden from lookups and member queries. */
	bool bSanitizingName = false;
	FString Platform;
	FString XmppResource;
	TSharedRef<FOnlinePartyData> MemberData;
	double JoinedAt = 0.0;
	EPartyMemberStateKovo State = EPartyMemberStateKovo::Unknown;
	EPartyMemberStateKovo PreviousState = EPartyMemberStateKovo::Unknown;
	double StateTimer = 0.0;
	bool bHasData = false;
	uint64 DataRevision = 0;
	uint64 NotifiedDataRevision = 0;
	uint64 SentDataRevision = 0;
	/** Admitted before the leader's room existed: its approval carried no room, so the leader tells it once it is Active. */
	bool bAdmittedBeforeRoom = false;
};

/** A join request that reached the leader and waits for the game's answer. */
class FPartyPendingJoinRequestKovo : public IOnlinePartyPendingJoinRequestInfo
{
public:
	FPartyPendingJoinRequestKovo(const FString& InSenderId, const FString& InDisplayName, const FString& InPlatform,
		const FString& InXmppResource);

	virtual const FUniqueNetIdPtr GetSenderId() const override { return SenderId; }
	/** The sanitised name when there is one, else the name as sent. */
	virtual const FString& GetSenderDisplayName() const override;

	TSharedRef<const FUniqueNetIdString> SenderId;
	FString DisplayName;
	FString SanitizedDisplayName;
	FString Platform;
	/** Replies go to this resource of the requester. */
	FString XmppResource;
	/** When it arrived (platform seconds): a new request from its sender finds it expired even between ticks. */
	double RequestedAt = 0.0;
};

/** An operation waiting for an answer; the tick times it out. */
class FPartyPendingOpKovo
{
public:
	FPartyPendingOpKovo(const FUniqueNetIdRef& InLocalUserId, const TSharedRef<const FOnlinePartyIdKovo>& InPartyId);
	virtual ~FPartyPendingOpKovo() = default;

	/** The completion is bound and safe to run. */
	virtual bool IsDelegateBound() const = 0;

	double StartTime = 0.0;
	double ElapsedTime = 0.0;
	FUniqueNetIdRef LocalUserId;
	TSharedRef<const FOnlinePartyIdKovo> PartyId;
};

/** A pending operation with its kind's completion. */
template <typename DelegateType>
class TPartyPendingOpKovo : public FPartyPendingOpKovo
{
public:
	TPartyPendingOpKovo(const FUniqueNetIdRef& InLocalUserId, const TSharedRef<const FOnlinePartyIdKovo>& InPartyId,
		const DelegateType& InDelegate)
		: FPartyPendingOpKovo(InLocalUserId, InPartyId), Delegate(InDelegate)
	{
	}

	virtual bool IsDelegateBound() const override { return Delegate.IsBound(); }

	DelegateType Delegate;
};

using FPartyPendingCreateOpKovo = TPartyPendingOpKovo<FOnCreatePartyComplete>;
using FPartyPendingLeaveOpKovo = TPartyPendingOpKovo<FOnLeavePartyComplete>;
using FPartyPendingKickOpKovo = TPartyPendingOpKovo<FOnKickPartyMemberComplete>;

/** A join: where the request went last, with which key, and how often it was redirected. */
class FPartyPendingJoinOpKovo : public TPartyPendingOpKovo<FOnJoinPartyComplete>
{
public:
	using TPartyPendingOpKovo<FOnJoinPartyComplete>::TPartyPendingOpKovo;

	FUniqueNetIdPtr LeaderId;
	FString AccessKey;
	int32 RedirectCount = 0;
};

/** A promotion and the member it promotes. */
class FPartyPendingPromoteOpKovo : public TPartyPendingOpKovo<FOnPromotePartyMemberComplete>
{
public:
	using TPartyPendingOpKovo<FOnPromotePartyMemberComplete>::TPartyPendingOpKovo;

	FUniqueNetIdPtr TargetMemberId;
};

/** One party as one local user knows it. PartyId, PartyTypeId, LeaderId and Config are the base's. */
class FOnlinePartyInfoKovo : public FOnlineParty
{
public:
	/** No leader, state None, a default configuration, room id "Party-" and the id. */
	FOnlinePartyInfoKovo(FOnlineSubsystemKovo* InSubsystem, const TSharedRef<const FOnlinePartyIdKovo>& InPartyId,
		FOnlinePartyTypeId InPartyTypeId);
	virtual ~FOnlinePartyInfoKovo() override = default;

	/** Whether the local user may invite: by the invite permission, and only below MaxMembers. */
	virtual bool CanLocalUserInvite(const FUniqueNetId& LocalUserId) const;
	/** Accepting members and below MaxMembers, counting every member. */
	virtual bool IsJoinable() const;

	/** Config always holds an FPartyConfigKovo: whoever replaces it must keep that so. */
	FPartyConfigKovo& GetConfig() const { return static_cast<FPartyConfigKovo&>(*Config); }

	// Lookups. Members keyed by id text (case ignored); ids compared as values match exactly.
	// A member whose name is being sanitised is found only when bIncludeSanitizing is set.
	TSharedPtr<FOnlinePartyMemberKovo> FindMember(const FString& UserId, bool bIncludeSanitizing) const;
	TSharedPtr<FOnlinePartyMemberKovo> FindMember(const FUniqueNetId& UserId, bool bIncludeSanitizing) const;
	TSharedPtr<FOnlinePartyMemberKovo> FindLeaderMember(bool bIncludeSanitizing) const;
	bool HasMember(const FString& UserId, bool bIncludeSanitizing) const;
	bool IsUserInvited(const FUniqueNetId& UserId) const;
	/** Every member with true; those not being sanitised with false. */
	int32 GetMemberCount(bool bIncludeAll) const;
	bool IsLeader(const FUniqueNetId& UserId) const;

	EPartyStateKovo State = EPartyStateKovo::None;
	FString RoomId;
	FOnlineSubsystemKovo* Subsystem = nullptr;
	/** Joiners must present it. A secret: never logged. */
	FString AccessKey;
	/** Never logged. */
	FString RoomPassword;
	bool bMembershipEstablished = false;
	bool bHasMucRoom = false;
	/** Disconnected after a failed or refused room request; the tick asks again, within a bound. */
	EPartyMucStateKovo MucState = EPartyMucStateKovo::NotConnected;
	/** Room requests that failed, or found a room unfit for the party, since the room was last entered. */
	int32 RoomFailures = 0;
	/** Seconds before the tick asks for the room again. */
	double RoomRetryDelay = 0.0;
	/** The leader asks to join rather than create: its create found the room made by someone else. */
	bool bLeaderJoinsRoom = false;
	TMap<FString, TSharedRef<FOnlinePartyMemberKovo>> Members;
	TMap<FString, TSharedRef<FPartyPendingJoinRequestKovo>> PendingJoinRequests;
	TArray<FUniqueNetIdRef> InvitedUsers;
	bool bPartyDataDirty = false;
	TSharedRef<FOnlinePartyData> PartyData;
};

/** Active to Disconnected: a member every other member holds too (neither admitted and unacknowledged, nor leaving). */
inline bool IsSettledMemberState(EPartyMemberStateKovo State)
{
	return State >= EPartyMemberStateKovo::Active && State <= EPartyMemberStateKovo::Disconnected;
}

/** "Party-" followed by the party id text. */
FString MakePartyRoomId(const FString& PartyIdText);

/** The members in state Active; those being sanitised count only when bIncludeSanitizing. */
int32 CountActiveMembers(const FOnlinePartyInfoKovo& Party, bool bIncludeSanitizing);
