// The party system: parties of players over XMPP, with join approval, invitations and
// leader election. Members message each other directly; there is no party server.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineMessageSanitizerInterface.h"
#include "Interfaces/OnlinePartyInterface.h"
#include "BaseServiceKovo.h"
#include "Logging/LogLimiter.h"
#include "Misc/SecureHash.h"
#include "OnlinePartyKovoJoinInfo.h"
#include "OnlinePartyKovoMessages.h"
#include "OnlinePartyKovoRecords.h"
#include "XmppConnection.h"

struct FXmppMessage;

#define KOVO_PARTY_LOG(Verbosity, Format, ...) LOG_LINE(LogOnlineParty, Verbosity, TEXT("%s") Format, TEXT("OSS::Party: "), ##__VA_ARGS__)
/** A line a peer's message can cause, limited per line and sender in the party system's PeerWarnings. */
#define KOVO_PARTY_PEER_LOG(Sender, Verbosity, Format, ...) \
	LOG_LINE_LIMITED(PeerWarnings, Format, Sender, LogOnlineParty, Verbosity, TEXT("%s") Format, TEXT("OSS::Party: "), ##__VA_ARGS__)

/** Stem of the presence property that carries a party's join information ("%s.%d" with the type). */
#define PARTY_JOININFO_PRESENCE_KEY TEXT("party.joininfodata")

class FOnlinePartySystemKovo
	: public IOnlinePartySystem
	, public FBaseServiceKovo
	, public TSharedFromThis<FOnlinePartySystemKovo, ESPMode::ThreadSafe>
{
public:
	/** Reads the time-outs and the command-line join token. */
	explicit FOnlinePartySystemKovo(FOnlineSubsystemKovo* InSubsystem);
	/** Parties, members and pending operations go without firing any delegate. */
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
	/** Drops the first invitation of that sender (exact id) to that party (id text, case ignored). */
	virtual void ClearReceivedInvitation(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId, const FOnlinePartyId* PartyId = nullptr) override;
	virtual bool KickMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& TargetMemberId, const FOnKickPartyMemberComplete& Delegate = FOnKickPartyMemberComplete()) override;
	virtual bool PromoteMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& TargetMemberId, const FOnPromotePartyMemberComplete& Delegate = FOnPromotePartyMemberComplete()) override;
	virtual bool UpdatePartyData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FOnlinePartyData& PartyData) override;
	virtual bool UpdatePartyMemberData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FOnlinePartyData& PartyMemberData) override;

	// Queries. The party table is keyed by party id alone: the local user is not looked at.
	// Member queries skip members being sanitised and members outside states 1 to 6.
	virtual bool IsMemberLeader(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const override;
	virtual uint32 GetPartyMemberCount(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) const override;
	/** The first party of that type that is neither disconnected nor being cleaned up. */
	virtual TSharedPtr<const FOnlineParty> GetParty(const FUniqueNetId& LocalUserId, const FOnlinePartyTypeId& PartyTypeId) const override;
	virtual TSharedPtr<const FOnlineParty> GetParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) const override;
	virtual TSharedPtr<FOnlinePartyMember> GetPartyMember(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const override;
	virtual TSharedPtr<FOnlinePartyData> GetPartyData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) const override;
	virtual TSharedPtr<FOnlinePartyData> GetPartyMemberData(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId) const override;
	/** The join information in the user's cached presence for this application, as read (the caller checks IsValid). */
	virtual TSharedPtr<IOnlinePartyJoinInfo> GetAdvertisedParty(const FUniqueNetId& LocalUserId, const FUniqueNetId& UserId, const FOnlinePartyTypeId PartyTypeId) const override;
	virtual bool GetJoinedParties(const FUniqueNetId& LocalUserId, TArray<TSharedRef<const FOnlinePartyId>>& OutPartyIdArray) const override;
	virtual bool GetPartyMembers(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, TArray<TSharedRef<FOnlinePartyMember>>& OutPartyMembersArray) const override;
	virtual bool GetPendingInvites(const FUniqueNetId& LocalUserId, TArray<TSharedRef<IOnlinePartyJoinInfo>>& OutPendingInvitesArray) const override;
	virtual bool GetPendingJoinRequests(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, TArray<TSharedRef<IOnlinePartyPendingJoinRequestInfo>>& OutPendingJoinRequestArray) const override;
	virtual bool GetPendingInvitedUsers(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId, TArray<FUniqueNetIdRef>& OutPendingInvitedUserArray) const override;

	/** Empty unless the local user is a settled member of the party. */
	virtual FString GetJoinInfoJson(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId) override;
	/** A fresh join information whether or not the text parsed. */
	virtual TSharedPtr<IOnlinePartyJoinInfo> JoinInfoFromJson(const FString& JoinInfoJson) override;
	/** Empty for join information this system did not make (it cannot reach their key). */
	virtual FString JoinInfoToToken(const IOnlinePartyJoinInfo& JoinInfo) const override;
	virtual TSharedPtr<IOnlinePartyJoinInfo> JoinInfoFromToken(const FString& Token) const override;
	/** The command-line join information on the first call (null without one), null after. */
	virtual TSharedPtr<IOnlinePartyJoinInfo> ConsumeCommandLineJoinInfo() override;
	virtual void DumpPartyState() override;

	// FBaseServiceKovo
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;
	/** The first login takes the command-line join information as a received invitation. */
	virtual void HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus) override;

	/**
	 * The Active member with the greatest hash of its id, seeded with the hash of the party id.
	 * Candidates are visited in ascending id order (code units) so that every member breaks a
	 * tie the same way; a hash of 0 never wins. Null when there is no candidate.
	 */
	FUniqueNetIdPtr DetermineNextLeader(const FOnlinePartyInfoKovo& Party) const;

	// Lookups. Party table keys ignore case; ids compared as values match exactly.
	TSharedPtr<FOnlinePartyInfoKovo> FindParty(const FString& PartyId) const;
	TSharedPtr<FOnlinePartyInfoKovo> FindPartyIfLeader(const FUniqueNetId& UserId, const FString& PartyId) const;
	TSharedPtr<FOnlinePartyInfoKovo> FindPartyIfLeader(const FUniqueNetId& UserId, const FOnlinePartyId& PartyId) const;
	TSharedPtr<FOnlinePartyInfoKovo> FindPartyWithMember(const FUniqueNetId& MemberId, const FString& PartyId) const;
	TSharedPtr<FOnlinePartyInfoKovo> FindPartyWithMember(const FUniqueNetId& MemberId, const FOnlinePartyId& PartyId) const;
	/** True with both outputs set when the party exists and holds the member; the outputs are untouched otherwise. */
	bool FindPartyAndMember(const FString& MemberId, const FString& PartyId, bool bIncludeSanitizing,
		TSharedPtr<FOnlinePartyInfoKovo>& OutParty, TSharedPtr<FOnlinePartyMemberKovo>& OutMember) const;
	/**
	 * The user's own live party of that type (neither disconnected nor being cleaned up): one it
	 * is a member of or is joining. Another local user's record never counts.
	 */
	TSharedPtr<FOnlinePartyInfoKovo> FindLivePartyOfTypeForUser(const FUniqueNetId& LocalUserId, const FOnlinePartyTypeId PartyTypeId) const;
	/** The first invitation from the sender (exact id) to the party (id text, case ignored). */
	static TSharedPtr<FOnlinePartyJoinInfoKovo> FindPendingInvite(const TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& Invites,
		const FUniqueNetId& SenderId, const FString& PartyId);
	/** The resource of the user's XMPP address; empty without a connection. */
	static FString GetXmppResourceForUser(const FOnlineSubsystemKovo* Subsystem, const FUniqueNetId& UserId);

	/**
	 * Records a received invitation: it replaces, in place, the first one from the same sender
	 * for the same party, or for the same application (case ignored) and party type; otherwise
	 * it is appended, dropping the oldest beyond MaxReceivedInvitations. Returns the replaced one.
	 */
	static TSharedPtr<FOnlinePartyJoinInfoKovo> AddReceivedInvitation(TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& Invites,
		const TSharedRef<FOnlinePartyJoinInfoKovo>& JoinInfo);
	/** Anyone may send invitations, so a local user keeps at most this many. */
	static constexpr int32 MaxReceivedInvitations = 64;
	/** Failed room requests a party makes before it does without its room until the next login. */
	static constexpr int32 MaxPartyRoomFailures = 6;
	/** Seconds between a failed room request and the next, except a join straight after a create found the room made. */
	static constexpr double PartyRoomRetrySeconds = 5.0;
	/** These fire invitations-changed when they removed something. */
	void RemovePendingInvitesForParty(const FUniqueNetId& LocalUserId, const FOnlinePartyId& PartyId);
	void RemovePendingInvitesFromSender(const FUniqueNetId& LocalUserId, const FUniqueNetId& SenderId);

	// Debug texts: never an access key or a password.
	static FString PartyInfoToDebugString(const FOnlinePartyInfoKovo& Party);
	static FString PartyConfigToDebugString(const FPartyConfiguration& Config);
	static FString PartyDataToDebugString(const FOnlinePartyData& Data);
	static FString JoinInfoToDebugString(const IOnlinePartyJoinInfo& JoinInfo);

protected:
	friend class FOnlinePartySystemKovoTestAccess;

	/** One Display line per pending operation: its user, its party, whether its completion can run. */
	template <typename OpType>
	void DumpPendingOps(const TMap<FString, OpType>& Ops) const;

	// ---- Transport: OnlinePartyKovoTransport.cpp ----
	/** True when the XMPP layer accepted the message; an empty resource addresses the bare JID. */
	bool SendXmppMessage(const FUniqueNetId& LocalUserId, const FUniqueNetId& RecipientId, const FPartyMessageKovo& Message, const FString& RecipientResource);
	/** One direct message per addressable member; true when every one was sent, also when none was addressed. */
	bool SendXmppMessageToParty(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party, const FPartyMessageKovo& Message, bool bSkipLocalUser, const FUniqueNetId& ExcludedUserId);
	/** Bound to each connection's message-received event. */
	void XmppMessage(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppMessage>& Message);
	/**
	 * Whether this message (same recipient, sender address, type, payload and sender's stamp) was
	 * handed to its handler lately; remembers it when not. A stream that delivers a stanza twice
	 * must have the effect of once.
	 */
	bool IsRepeatedMessage(const FXmppUserJid& OwnJid, const FXmppUserJid& FromJid, const FXmppMessage& Message);
	/** Warnings peers can cause at will: a few per line and sender, then a summary per interval. */
	FLogLimiter PeerWarnings;
	/** How many messages IsRepeatedMessage remembers: the oldest make room. */
	static constexpr int32 MaxRecentMessages = 256;
	TArray<FSHAHash> RecentMessages;
	TSet<FSHAHash> RecentMessageSet;
	int32 NextRecentMessage = 0;
	/** Runs the handler of the record's type; the handler's own outcome is not looked at. */
	void DispatchPartyMessage(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const TSharedRef<FPartyMessageKovo>& Record);
public:
	/** "OSS.UsePartyMemberJidResource": members are addressed at the resource they joined with. */
	static bool UsePartyMemberJidResource();
	/** "OSS.UseDirtyOptimization": the tick sends only changed data attributes. */
	static bool UseDirtyOptimization();
	/**
	 * Whether an id (often read from a peer's payload) may become the node of an address: not
	 * empty, no '@', '/', white space or control character. Account ids pass unchanged.
	 */
	static bool IsAddressableUserId(const FString& UserIdText);
	/** A resource may be empty; it may not hold control characters. */
	static bool IsAddressableResource(const FString& Resource);
protected:

	// ---- Connection and room events: OnlinePartyKovoConnection.cpp ----
	void OnXmppJoinRoom(const TSharedRef<IXmppConnection>& Connection, bool bSuccess, const FString& RoomId, const FString& Error);
	void OnXmppRoomMemberExit(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState);
	/** Removes the bindings made for this connection, if any. */
	void UnbindConnection(const TSharedRef<IXmppConnection>& Connection);
	/** Fires, with their no-answer codes, and drops the pending operations of a user whose connection went. */
	void CompleteDroppedOperations(const FString& LocalUserText);
	/** Occupants of party rooms come and change: remembers which account each really is. */
	void OnXmppRoomMemberJoin(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void RecordRoomOccupant(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid);
	void ForgetRoomOccupantsOfUser(const FString& LocalUserText);
	static FString MakeOccupantKey(const FString& LocalUserText, const FString& RoomId, const FString& Nickname);
	/**
	 * Why the leader may not use the party room it has just entered; empty when it may. Every
	 * occupant must show its real address and be a member; a room the leader joined, rather
	 * than made, must hold another member (only members keep a party's room alive).
	 */
	FString FindUnfitRoomCause(const IXmppConnectionRef& Connection, const FOnlinePartyInfoKovo& Party, const FString& RoomId) const;
	/** The party's room request failed or was refused: Disconnected, and retried after RetryDelay within the bound. */
	void NoteRoomFailure(FOnlinePartyInfoKovo& Party, const FString& UserIdText, double RetryDelay);
	/** Completion of a sanitising request for the display names of Members, in their order. */
	void HandleSanitizedPartyMemberArray(bool bSuccess, const TArray<FString>& SanitizedNames, FUniqueNetIdRef LocalUserId,
		TSharedRef<FOnlinePartyInfoKovo> Party, TArray<TSharedRef<FOnlinePartyMemberKovo>> Members);

	// ---- Presence: OnlinePartyKovoPresence.cpp ----
	void PublishPartyInfoToPresence(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party);
	/** Takes the party's property out of the user's presence, when it still names this party, and republishes. */
	void RemovePartyFromPresence(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party);

	// ---- Configuration and data updates: OnlinePartyKovoUpdates.cpp ----
	/** Republishes the party to presence and sends its configuration to every member. */
	bool SendPartyConfigToMembers(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party, FString& OutErrorText);
	void OnPartyUpdateInfoMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyUpdateInfoMessageKovo& Message);
	void OnPartyDataMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyDataMessageKovo& Message);
	void OnPartyMemberDataMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberDataMessageKovo& Message);

	// ---- Joining, the requester's half: OnlinePartyKovoJoin.cpp ----
	bool InternalJoinParty(const FUniqueNetId& LocalUserId, const FString& PartyId, const FOnlinePartyTypeId PartyTypeId, const FUniqueNetId& LeaderId, const FString& AccessKey, const FOnJoinPartyComplete& Delegate);
	static FString GetLocalUserDisplayName(const FOnlineSubsystemKovo* Subsystem, const FUniqueNetId& LocalUserId);
	static FString GetLocalUserPlatform();
	void OnPartyJoinRequestApprovedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const FPartyJoinRequestApprovedMessageKovo& Message);
	void OnPartyJoinRequestRejectedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyJoinRequestRejectedMessageKovo& Message);
	void OnPartyJoinAcknowledgedResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyJoinAcknowledgedResponseMessageKovo& Message);
	/** The engine's sanitiser for the local user's number, with the auth type whose names need none; null without one. */
	IMessageSanitizerPtr GetMessageSanitizerForUser(const FUniqueNetId& LocalUserId, FString& OutAuthTypeToExclude) const;
	FPartyJoinRequestMessageKovo MakeJoinRequest(const FUniqueNetId& LocalUserId, const FString& PartyId, const FString& AccessKey) const;
	/** Ends the party's pending join (if any) with its completion; the party record goes too when asked. */
	void FinishPendingJoin(const FUniqueNetIdString& LocalUserId, const FString& PartyIdText, int32 Result, int32 NotApprovedReason, bool bRemoveParty);
	/** The usable approval: the configuration, the members, then the completion and the events. */
	void AdmitLocalUserToParty(const FUniqueNetIdString& LocalUserId, const TSharedRef<FOnlinePartyInfoKovo>& Party, const FPartyJoinRequestApprovedMessageKovo& Message);
	/** Hands the names of members marked as sanitising to the sanitiser; events wait while the call runs. */
	void SanitizeMemberNames(const FUniqueNetIdString& LocalUserId, const TSharedRef<FOnlinePartyInfoKovo>& Party, const IMessageSanitizerPtr& Sanitizer,
		const TArray<FString>& Names, const TArray<TSharedRef<FOnlinePartyMemberKovo>>& Members);

	// ---- Admitting members at the leader: OnlinePartyKovoAdmit.cpp ----
	bool InternalCreateParty(const FUniqueNetId& LocalUserId, const FString& PartyId, const TSharedRef<FOnlinePartyInfoKovo>& Party, const FOnCreatePartyComplete& Delegate);
	void OnPartyJoinRequestMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const FPartyJoinRequestMessageKovo& Message, bool bSanitized);
	void OnPartyJoinAcknowledgedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const FPartyJoinAcknowledgedMessageKovo& Message);
	void OnPartyMemberJoinedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberJoinedMessageKovo& Message);
	void OnJoinRequestDisplayNameSanitized(bool bSuccess, const FString& SanitizedName, FUniqueNetIdString LocalUserId, FUniqueNetIdString SenderId,
		FXmppUserJid SenderJid, FPartyJoinRequestMessageKovo Message);
	/** Drops the party's join requests older than PartyPendingJoinRequestTimeout (none when it is 0 or less). */
	void ExpirePendingJoinRequests(FOnlinePartyInfoKovo& Party);
	/** A "memberexited" naming the user, to it alone: a joiner we approved but no longer admit leaves on it. */
	void TellAdmittedUserToLeave(const FUniqueNetId& LocalUserId, const FUniqueNetId& UserId, const FString& Resource, const FString& PartyIdText);
	/** One message to each Pending member (approved, not yet acknowledged) but ExcludedUserId; failures only logged. */
	void SendXmppMessageToPendingMembers(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party, const FPartyMessageKovo& Message,
		const FUniqueNetId& ExcludedUserId);
	/** From's full member data, one to one, at To's resource. */
	bool SendMemberDataTo(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party, const FOnlinePartyMemberKovo& From, const FOnlinePartyMemberKovo& To);

	// ---- Invitations: OnlinePartyKovoInvites.cpp ----
	void OnPartyInvitationMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const FPartyInvitationMessageKovo& Message, bool bSanitized);
	void OnPartyInvitationResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyInvitationResponseMessageKovo& Message);
	void OnInvitationDisplayNameSanitized(bool bSuccess, const FString& SanitizedName, FUniqueNetIdString LocalUserId, FUniqueNetIdString SenderId,
		FXmppUserJid SenderJid, FPartyInvitationMessageKovo Invitation);

	// ---- Leaving, kicking and promoting: OnlinePartyKovoLeave.cpp ----
	/** Removes a member the tick moved to CleanUp. */
	bool InternalCleanUpPartyMember(const FUniqueNetId& LocalUserId, const TSharedRef<FOnlinePartyInfoKovo>& Party, const FUniqueNetId& MemberId);
	void OnPartyLeaveRequestMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyLeaveRequestMessageKovo& Message);
	void OnPartyLeaveRequestResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyLeaveRequestResponseMessageKovo& Message);
	void OnPartyMemberPromoteRequestMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberPromoteRequestMessageKovo& Message);
	void OnPartyMemberPromoteRequestResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberPromoteRequestResponseMessageKovo& Message);
	void OnPartyMemberKickRequestMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberKickRequestMessageKovo& Message);
	void OnPartyMemberKickRequestResponseMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberKickRequestResponseMessageKovo& Message);
	void OnPartyMemberExitedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberExitedMessageKovo& Message);
	void OnPartyMemberPromotedMessageReceived(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FPartyMemberPromotedMessageKovo& Message);
	/** Requests go to the local user's own address, at its own resource. */
	bool SendXmppMessageToSelf(const FUniqueNetId& LocalUserId, const FPartyMessageKovo& Message);
	static TSharedRef<const FOnlinePartyIdKovo> KovoPartyId(const FOnlinePartyInfoKovo& Party);

	// ---- The tick: OnlinePartyKovoTick.cpp ----
	/** Times out pending operations; without an account every one ends now, with its no-answer code. */
	void TickPendingOperations(double DeltaSeconds, bool bHasAccount);
	// An operation that got no answer (timed out, or its connection went) leaves its party and
	// members where its time-out would, then its completion runs with the no-answer code.
	void EndUnansweredCreate(const FPartyPendingCreateOpKovo& Op);
	void EndUnansweredJoin(const FString& PartyKey, const FPartyPendingJoinOpKovo& Op);
	void EndUnansweredLeave(const FString& PartyKey, const FPartyPendingLeaveOpKovo& Op);
	void EndUnansweredKick(const FString& PartyKey, const FString& MemberKey, const FPartyPendingKickOpKovo& Op);
	void EndUnansweredPromote(const FPartyPendingPromoteOpKovo& Op);
	/** A kick taken out of PendingKickOps, with its two keys. */
	struct FEndedKick
	{
		FString PartyKey;
		FString MemberKey;
		FPartyPendingKickOpKovo Op;
	};
	/** Data sends, the room and the unacknowledged members of an Active party, for the local user. */
	void TickActiveParty(const TSharedRef<FOnlinePartyInfoKovo>& Party, const FUniqueNetId& UserId, const FString& UserIdText, double DeltaSeconds);
	/** Timers, disconnect grace and clean-up states of one party's members. */
	void TickPartyMembers(const TSharedRef<FOnlinePartyInfoKovo>& Party, const FUniqueNetId* UserId, bool bHasAccount,
		bool bPendingTimersAdvanced, double DeltaSeconds);
	/** The data's JSON: the changed fields only, unless the dirty optimisation is off. */
	static void WritePartyDataPayload(const FOnlinePartyData& Data, FString& OutPayload);
	/** The parties one tick visits: a table that events may change is not walked directly. Kept to spare an allocation per frame. */
	TArray<TSharedRef<FOnlinePartyInfoKovo>> TickParties;

	struct FXmppPartyHandles
	{
		FDelegateHandle MessageReceived;
		FDelegateHandle RoomCreated;
		FDelegateHandle JoinPublicRoom;
		FDelegateHandle JoinPrivateRoom;
		FDelegateHandle RoomMemberExit;
		FDelegateHandle RoomMemberJoin;
		FDelegateHandle RoomMemberChanged;
		FDelegateHandle LoginChanged;
	};
	/** One set per connection: every local user's connection is listened to. */
	TMap<const IXmppConnection*, FXmppPartyHandles> XmppHandles;
	/** Local user, party room and occupant nickname -> the occupant's real address, where the room shows it. */
	TMap<FString, FXmppUserJid> RoomOccupants;

	/** Party id text -> every party any local user knows. */
	TMap<FString, TSharedRef<FOnlinePartyInfoKovo>> Parties;
	/** Local user id text -> invitations received and not yet answered or cleared, oldest first. */
	TMap<FString, TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>> PendingInvites;

	// Seconds; section [OnlineSubsystem] of the engine ini. 0 or less switches a time-out off.
	float PartyPendingCreateResponseTimeout = 10.0f;
	float PartyPendingJoinResponseTimeout = 10.0f;
	float PartyPendingLeaveResponseTimeout = 10.0f;
	float PartyPendingKickResponseTimeout = 10.0f;
	/** How long an admitted member may stay Pending. */
	float PartyPendingJoinRequestTimeout = 10.0f;
	/** How long a member stays Disconnecting before the tick gives up on it. */
	float MemberDisconnectGraceTime = 5.0f;

	/** Set while a display-name sanitising call has not returned; member events wait for it. */
	bool bSanitizingInProgress = false;

	// Party id text -> the operation waiting for an answer.
	TMap<FString, FPartyPendingCreateOpKovo> PendingCreateOps;
	TMap<FString, FPartyPendingJoinOpKovo> PendingJoinOps;
	TMap<FString, FPartyPendingLeaveOpKovo> PendingLeaveOps;
	/** Party id text -> kicked member id text -> the kick. */
	TMap<FString, TMap<FString, FPartyPendingKickOpKovo>> PendingKickOps;
	TMap<FString, FPartyPendingPromoteOpKovo> PendingPromoteOps;

	bool bCommandLineJoinInfoHandedOut = false;
	TSharedPtr<FOnlinePartyJoinInfoKovo> CommandLineJoinInfo;
};

typedef TSharedPtr<FOnlinePartySystemKovo, ESPMode::ThreadSafe> FOnlinePartySystemKovoPtr;
