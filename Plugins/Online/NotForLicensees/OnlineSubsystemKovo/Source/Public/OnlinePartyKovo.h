// The party system: parties of players over XMPP, with join approval, invitations and
// leader election.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlinePartyInterface.h"
#include "BaseServiceKovo.h"
#include "XmppConnection.h"

struct FXmppMessage;

#define KOVO_PARTY_LOG(Verbosity, Format, ...) LOG_LINE(LogOnlineParty, Verbosity, TEXT("%s") Format, TEXT("OSS::Party: "), ##__VA_ARGS__)

class FOnlinePartySystemKovo
	: public IOnlinePartySystem
	, public FBaseServiceKovo
	, public TSharedFromThis<FOnlinePartySystemKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlinePartySystemKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePartySystemKovo() override = default;

	/** Game thread, every subsystem tick: time-outs, party rooms and changed party data. */
	void Tick(float DeltaTime);

	// IOnlinePartySystem
	virtual bool CreateParty(const FUniqueNetId& LocalUserId, const FOnlinePartyTypeId PartyTypeId, const FPartyConfiguration& PartyConfig, const FOnCreatePartyComplete& Delegate = FOnCreatePartyComplete()) override;
	virtual bool UpdateParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FPartyConfiguration& PartyConfig, bool bShouldRegenerateReservationKey = false, const FOnUpdatePartyComplete& Delegate = FOnUpdatePartyComplete()) override;
	virtual bool JoinParty(const FUniqueNetId& LocalUserId, const IOnlinePartyJoinInfo& OnlinePartyJoinInfo, const FOnJoinPartyComplete& Delegate = FOnJoinPartyComplete()) override;
	virtual bool LeaveParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FOnLeavePartyComplete& Delegate = FOnLeavePartyComplete()) override;
	virtual bool ApproveJoinRequest(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& RecipientId, bool bIsApproved, int32 DeniedResultCode = 0) override;
	virtual bool SendInvitation(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FPartyInvitationRecipient& Recipient, const FOnlinePartyData& ClientData = FOnlinePartyData(), const FOnSendPartyInvitationComplete& Delegate = FOnSendPartyInvitationComplete()) override;
	virtual bool AcceptInvitation(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId) override;
	virtual bool RejectInvitation(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId) override;
	virtual void ClearInvitations(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId, const FOnlinePartyId* PartyId = nullptr) override;
	virtual bool KickMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& TargetMemberId, const FOnKickPartyMemberComplete& Delegate = FOnKickPartyMemberComplete()) override;
	virtual bool PromoteMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& TargetMemberId, const FOnPromotePartyMemberComplete& Delegate = FOnPromotePartyMemberComplete()) override;
	virtual bool UpdatePartyData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FOnlinePartyData& PartyData) override;
	virtual bool UpdatePartyMemberData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FOnlinePartyData& PartyMemberData) override;
	virtual bool IsMemberLeader(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const override;
	virtual uint32 GetPartyMemberCount(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) const override;
	virtual TSharedPtr<const FOnlineParty> GetParty(const FUniqueNetId& LocalUserId, const FOnlinePartyTypeId& PartyTypeId) const override;
	virtual TSharedPtr<const FOnlineParty> GetParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) const override;
	virtual TSharedPtr<FOnlinePartyMember> GetPartyMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const override;
	virtual TSharedPtr<FOnlinePartyData> GetPartyData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) const override;
	virtual TSharedPtr<FOnlinePartyData> GetPartyMemberData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const override;
	virtual TSharedPtr<IOnlinePartyJoinInfo> GetAdvertisedParty(const FUniqueNetId& LocalUserId, const FUniqueNetId& UserId, const FOnlinePartyTypeId PartyTypeId) const override;
	virtual bool GetJoinedParties(const FUniqueNetId& LocalUserId, TArray<TSharedRef<const FOnlinePartyId>>& OutPartyIdArray) const override;
	virtual bool GetPartyMembers(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, TArray<TSharedRef<FOnlinePartyMember>>& OutPartyMembersArray) const override;
	virtual bool GetPendingInvites(const FUniqueNetId& LocalUserId, TArray<TSharedRef<IOnlinePartyJoinInfo>>& OutPendingInvitesArray) const override;
	virtual bool GetPendingJoinRequests(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, TArray<TSharedRef<IOnlinePartyPendingJoinRequestInfo>>& OutPendingJoinRequestArray) const override;
	virtual bool GetPendingInvitedUsers(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, TArray<FUniqueNetIdRef>& OutPendingInvitedUserArray) const override;
	virtual FString MakeJoinInfoJson(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) override;
	virtual TSharedPtr<IOnlinePartyJoinInfo> MakeJoinInfoFromJson(const FString& JoinInfoJson) override;
	virtual FString MakeTokenFromJoinInfo(const IOnlinePartyJoinInfo& JoinInfo) const override;
	virtual TSharedPtr<IOnlinePartyJoinInfo> MakeJoinInfoFromToken(const FString& Token) const override;
	virtual TSharedPtr<IOnlinePartyJoinInfo> ConsumePendingCommandLineJoinInfo() override;
	virtual void DumpPartyState() override;

	// FBaseServiceKovo
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;
	/** A user who logs in gets the per-user entries; one who logs out loses them. */
	virtual void HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus) override;

protected:
	bool RefuseParty(const TCHAR* Operation) const;

	void OnXmppMessageReceived(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppMessage>& Message);
	void OnXmppJoinRoom(const TSharedRef<IXmppConnection>& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppRoomMemberExit(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState);

	// Seconds; section [OnlineSubsystem] of the engine ini.
	float PartyPendingCreateResponseTimeout = 10.0f;
	float PartyPendingJoinRequestTimeout = 10.0f;
	float PartyPendingJoinResponseTimeout = 10.0f;
	float PartyPendingKickResponseTimeout = 10.0f;
	float PartyPendingLeaveResponseTimeout = 10.0f;

	/** Local user id text -> the invitations the user received and has not answered. */
	TMap<FString, TArray<TSharedRef<IOnlinePartyJoinInfo>>> PendingInvites;

	struct FXmppPartyHandles
	{
		FDelegateHandle MessageReceived;
		FDelegateHandle JoinPublicRoom;
		FDelegateHandle JoinPrivateRoom;
		FDelegateHandle RoomMemberExit;
		FDelegateHandle LoginChanged;
	};
	FXmppPartyHandles XmppHandles;
};

typedef TSharedPtr<FOnlinePartySystemKovo, ESPMode::ThreadSafe> FOnlinePartySystemKovoPtr;
