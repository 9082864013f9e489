/*
 * Ties the party system to XMPP connections: it binds handlers to each new connection and turns
 * room, occupant and login events into changes of party and member state. XmppHandles keeps the
 * delegate handles per connection, so that UnbindConnection can later remove the same ones.
 * RoomOccupants maps a room nickname to the real account behind it; joins and member changes fill
 * it, and an exit takes its entry out to check the nickname. A room request goes from Connecting
 * to Connected, or through NoteRoomFailure to Disconnected with a delay. When a connection is
 * removed, the pending operations of its user are ended as unanswered.
 */
#include "OnlinePartyKovo.h"

#include "Interfaces/OnlineChatInterface.h"
#include "OnlineChatKovo.h"
#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"
#include "XmppMultiUserChat.h"

void FOnlinePartySystemKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::HandleXmppConnectionCreated"));
	// Told twice of one connection, it is still heard once.
	UnbindConnection(Connection);
	// The key is the connection's bare address, which keeps nothing alive. The reference points
	// into the map, so nothing may add to XmppHandles before the last handle below is stored.
	FXmppPartyHandles& Handles = XmppHandles.Add(&Connection.Get());
	// Either chat service may be null. Its handles then stay unset, and UnbindConnection tests the
	// service again before it uses them.
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		Handles.MessageReceived = Messages->OnMessageReceived().AddThreadSafeSP(this, &FOnlinePartySystemKovo::XmppMessage);
	}
	if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
	{
		// Created, public and private joins share one handler, because a leader may create the
		// room or join it and both must end in the same state change.
		Handles.RoomCreated = Muc->OnRoomCreated().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppJoinRoom);
		Handles.JoinPublicRoom = Muc->OnJoinPublicRoom().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppJoinRoom);
		Handles.JoinPrivateRoom = Muc->OnJoinPrivateRoom().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppJoinRoom);
		Handles.RoomMemberExit = Muc->OnRoomMemberExit().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppRoomMemberExit);
		// Only to learn which account each occupant really is (see OnXmppRoomMemberExit).
		Handles.RoomMemberJoin = Muc->OnRoomMemberJoin().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppRoomMemberJoin);
		// An occupant whose real account was not yet visible on joining can still be recorded when
		// its entry changes.
		Handles.RoomMemberChanged = Muc->OnRoomMemberChanged().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppRoomMemberJoin);
	}
	Handles.LoginChanged = Connection->OnLoginChanged().AddThreadSafeSP(this, &FOnlinePartySystemKovo::OnXmppLoginChanged);
}

void FOnlinePartySystemKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection)
{
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::HandleXmppConnectionRemoved"));
	// The handlers come off first, so that no event of this connection can refill RoomOccupants
	// after it is emptied. The operations end last, because their completions may run other code,
	// which then finds the handlers and occupants already gone.
	UnbindConnection(Connection);
	ForgetRoomOccupantsOfUser(Connection->GetUserJid().Id);
	CompleteDroppedOperations(Connection->GetUserJid().Id);
}

void FOnlinePartySystemKovo::UnbindConnection(const TSharedRef<IXmppConnection>& Connection)
{
	FXmppPartyHandles Handles;
	// Does nothing for a connection that was never bound or is already unbound, which is why
	// HandleXmppConnectionCreated can call this without asking first.
	if (!XmppHandles.RemoveAndCopyValue(&Connection.Get(), Handles))
	{
		return;
	}
	if (const IXmppMessagesPtr Messages = Connection->Messages())
	{
		Messages->OnMessageReceived().Remove(Handles.MessageReceived);
	}
	if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
	{
		Muc->OnRoomCreated().Remove(Handles.RoomCreated);
		Muc->OnJoinPublicRoom().Remove(Handles.JoinPublicRoom);
		Muc->OnJoinPrivateRoom().Remove(Handles.JoinPrivateRoom);
		Muc->OnRoomMemberExit().Remove(Handles.RoomMemberExit);
		Muc->OnRoomMemberJoin().Remove(Handles.RoomMemberJoin);
		Muc->OnRoomMemberChanged().Remove(Handles.RoomMemberChanged);
	}
	Connection->OnLoginChanged().Remove(Handles.LoginChanged);
}

namespace
{
	/** Takes out of Ops the entries of that local user, keeping the table order. */
	template <typename OpType>
	TArray<TPair<FString, OpType>> TakeOpsOfUser(TMap<FString, OpType>& Ops, const FString& LocalUserText)
	{
		TArray<TPair<FString, OpType>> Taken;
		for (auto It = Ops.CreateIterator(); It; ++It)
		{
			if (It->Value.LocalUserId->ToString().Equals(LocalUserText, ESearchCase::IgnoreCase))
			{
				Taken.Emplace(It->Key, It->Value);
				// Removal goes through the iterator, which stays valid for the rest of the walk;
				// removing by key inside the loop would not keep to that.
				It.RemoveCurrent();
			}
		}
		return Taken;
	}
}

// Works in two passes: first the user's operations move from the pending maps into local arrays,
// then each is ended from there. An operation started by a completion lands in the live maps and
// is not ended along with the old ones.
void FOnlinePartySystemKovo::CompleteDroppedOperations(const FString& LocalUserText)
{
	// Taken out first: a completion may start a new operation.
	const auto Leaves = TakeOpsOfUser(PendingLeaveOps, LocalUserText);
	const auto Creates = TakeOpsOfUser(PendingCreateOps, LocalUserText);
	const auto Joins = TakeOpsOfUser(PendingJoinOps, LocalUserText);
	const auto Promotes = TakeOpsOfUser(PendingPromoteOps, LocalUserText);
	// Kicks are nested, by party and then by member, so both keys are copied into one flat list
	// for the second pass.
	TArray<FEndedKick> Kicks;
	for (auto It = PendingKickOps.CreateIterator(); It; ++It)
	{
		for (TPair<FString, FPartyPendingKickOpKovo>& Kick : TakeOpsOfUser(It->Value, LocalUserText))
		{
			Kicks.Add(FEndedKick{It->Key, Kick.Key, MoveTemp(Kick.Value)});
		}
		// A party without kicks left loses its inner map too, so empty maps do not pile up.
		if (It->Value.Num() == 0)
		{
			It.RemoveCurrent();
		}
	}

	// The connection that would have carried the answers is gone: each ends now as its time-out
	// would have ended it.
	for (const auto& Entry : Leaves)
	{
		EndUnansweredLeave(Entry.Key, Entry.Value);
	}
	for (const auto& Entry : Creates)
	{
		EndUnansweredCreate(Entry.Value);
	}
	for (const auto& Entry : Joins)
	{
		EndUnansweredJoin(Entry.Key, Entry.Value);
	}
	for (const auto& Entry : Kicks)
	{
		EndUnansweredKick(Entry.PartyKey, Entry.MemberKey, Entry.Op);
	}
	for (const auto& Entry : Promotes)
	{
		EndUnansweredPromote(Entry.Value);
	}
}

void FOnlinePartySystemKovo::HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus)
{
	// The join info from the command line goes to one user only. Once the flag is set, a later
	// login, of this user or another, leaves here.
	if (LoginStatus != ELoginStatus::LoggedIn || !CommandLineJoinInfo.IsValid() || bCommandLineJoinInfoHandedOut)
	{
		return;
	}
	// Shares the handed-out flag with ConsumeCommandLineJoinInfo: whichever runs first takes it.
	bCommandLineJoinInfoHandedOut = true;
	PendingInvites.FindOrAdd(UserId.ToString()).Add(CommandLineJoinInfo.ToSharedRef());
}

namespace
{
	/** The party id of a party room id: what follows the first "Party-" (case ignored); empty without one. */
	FString PartyIdFromRoomId(const FString& RoomId, bool& bOutIsPartyRoom)
	{
		// Built with an empty id, so the prefix cannot drift from the format MakePartyRoomId uses
		// for real room ids.
		static const FString Prefix = MakePartyRoomId(FString());
		// The prefix may stand anywhere in the id. In "room_party-AB12" it is found at 5 and is 6
		// long, so the party id is what starts at 11, "AB12". The flag is needed beside the
		// result, because a bare "Party-" also gives an empty id.
		const int32 At = RoomId.Find(Prefix, ESearchCase::IgnoreCase);
		bOutIsPartyRoom = At != INDEX_NONE;
		return bOutIsPartyRoom ? RoomId.Mid(At + Prefix.Len()) : FString();
	}
}

// Builds the key of RoomOccupants. The local user has to come first, since
// ForgetRoomOccupantsOfUser finds its entries by that prefix; the room keeps equal nicknames in
// different rooms apart.
FString FOnlinePartySystemKovo::MakeOccupantKey(const FString& LocalUserText, const FString& RoomId, const FString& Nickname)
{
	return LocalUserText.ToLower() + TEXT("\n") + RoomId.ToLower() + TEXT("\n") + Nickname;
}

void FOnlinePartySystemKovo::RecordRoomOccupant(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid)
{
	bool bIsPartyRoom = false;
	PartyIdFromRoomId(RoomId, bIsPartyRoom);
	const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat();
	if (!bIsPartyRoom || !Muc.IsValid())
	{
		return;
	}
	const FXmppChatMemberPtr Member = Muc->GetMember(RoomId, MemberJid);
	// A room may withhold real accounts. Nothing is recorded then, and OnXmppRoomMemberExit has
	// only the nickname to go by.
	if (Member.IsValid() && Member->RealJid.IsValid())
	{
		RoomOccupants.Add(MakeOccupantKey(Connection->GetUserJid().Id, RoomId, MemberJid.Resource), Member->RealJid);
	}
}

void FOnlinePartySystemKovo::ForgetRoomOccupantsOfUser(const FString& LocalUserText)
{
	// The line break belongs to the prefix: for user "AB" it is "ab" plus the break, which does
	// not match the entries of user "abc". The exact comparison works because MakeOccupantKey
	// lowers the user text as well.
	const FString Prefix = LocalUserText.ToLower() + TEXT("\n");
	for (auto It = RoomOccupants.CreateIterator(); It; ++It)
	{
		if (It->Key.StartsWith(Prefix, ESearchCase::CaseSensitive))
		{
			It.RemoveCurrent();
		}
	}
}

void FOnlinePartySystemKovo::OnXmppRoomMemberJoin(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid)
{
	RecordRoomOccupant(Connection, RoomId, MemberJid);
}

void FOnlinePartySystemKovo::OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginState)
{
	const FString LocalUserText = UserJid.Id;
	// Only this user's parties: other local users keep their own connections.
	auto IsOwnParty = [&LocalUserText](const FOnlinePartyInfoKovo& Party) { return Party.HasMember(LocalUserText, true); };
	if (LoginState == EXmppLoginStatus::LoggedOut)
	{
		KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnXmppLoginChanged - logged out user %s"), *LocalUserText);
		ForgetRoomOccupantsOfUser(LocalUserText);
		for (const TPair<FString, TSharedRef<FOnlinePartyInfoKovo>>& Entry : Parties)
		{
			FOnlinePartyInfoKovo& Party = *Entry.Value;
			if (IsOwnParty(Party))
			{
				// The party stays in Parties through a logout and only its state is reset, so the
				// next login can find it and move it to Reconnecting.
				Party.bMembershipEstablished = false;
				Party.State = EPartyStateKovo::Disconnected;
				Party.MucState = EPartyMucStateKovo::NotConnected;
				// A new session asks for the room afresh, with the whole bound.
				Party.RoomFailures = 0;
				Party.RoomRetryDelay = 0.0;
				Party.bLeaderJoinsRoom = false;
			}
		}
	}
	else if (LoginState == EXmppLoginStatus::LoggedIn)
	{
		KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnXmppLoginChanged - logged in user %s"), *LocalUserText);
		// The resource is read anew at each login, and the local member's entry must follow it:
		// ApproveJoinRequest passes the stored value on to joiners.
		const FString Resource = GetXmppResourceForUser(KovoSubsystem, FUniqueNetIdString(LocalUserText));
		for (const TPair<FString, TSharedRef<FOnlinePartyInfoKovo>>& Entry : Parties)
		{
			FOnlinePartyInfoKovo& Party = *Entry.Value;
			if (!IsOwnParty(Party))
			{
				continue;
			}
			if (const TSharedPtr<FOnlinePartyMemberKovo> LocalMember = Party.FindMember(LocalUserText, false))
			{
				LocalMember->XmppResource = Resource;
			}
			// Only the party state moves here. No room is requested, and MucState stays as it was.
			Party.State = EPartyStateKovo::Reconnecting;
		}
	}
}

void FOnlinePartySystemKovo::OnXmppJoinRoom(const TSharedRef<IXmppConnection>& Connection, bool bSuccess, const FString& RoomId, const FString& Error)
{
	bool bIsPartyRoom = false;
	const FString PartyIdText = PartyIdFromRoomId(RoomId, bIsPartyRoom);
	const FString LocalUserText = Connection->GetUserJid().Id;
	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> LocalMember;
	// On success both Party and LocalMember are set, and the code below uses them without further
	// tests. Rooms of other kinds and parties the user has left are passed over without a log
	// entry.
	if (!bIsPartyRoom || !FindPartyAndMember(LocalUserText, PartyIdText, false, Party, LocalMember))
	{
		return;
	}
	// Only an outstanding request may be answered. Each outcome below leaves Connecting, so a
	// second event for the same request, or a late one, ends here and cannot count a failure
	// twice.
	if (Party->MucState != EPartyMucStateKovo::Connecting)
	{
		KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom unhandled message. error: %s"), TEXT(""));
		return;
	}
	const bool bLeader = Party->LeaderId.IsValid() && *Party->LeaderId == *LocalMember->UserId;
	if (!bSuccess)
	{
		// Not in the room: neither connected nor announced to the members.
		KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom unhandled message. error: %s"), *Error);
		// A leader whose create failed (most often: the room is there, made by a former leader)
		// joins it at once; anything else waits before it is asked again.
		const bool bCreateFailed = bLeader && !Party->bLeaderJoinsRoom;
		Party->bLeaderJoinsRoom = bCreateFailed;
		NoteRoomFailure(*Party, LocalUserText, bCreateFailed ? 0.0 : PartyRoomRetrySeconds);
		return;
	}
	if (bLeader)
	{
		// The room's name is public: whoever made it first holds it. The party does not talk
		// where strangers listen, and nobody is asked into such a room.
		const FString Cause = FindUnfitRoomCause(Connection, *Party, RoomId);
		// This runs before the room is stored, marked Connected or announced, so a refused room
		// leaves none of that to undo.
		if (!Cause.IsEmpty())
		{
			KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom party room refused. party=%s user=%s cause: %s"), *PartyIdText,
				*LocalUserText, *Cause);
			if (const IOnlineChatPtr Chat = KovoSubsystem->GetChatInterface())
			{
				Chat->ExitRoom(*LocalMember->UserId, RoomId);
			}
			// The next try starts with a create again, as the room that was joined has just proved
			// unfit.
			Party->bLeaderJoinsRoom = false;
			NoteRoomFailure(*Party, LocalUserText, PartyRoomRetrySeconds);
			// Members need word only if an earlier config told them of a room. The result of this
			// send is ignored, since the room is given up in either case.
			if (Party->bHasMucRoom)
			{
				Party->bHasMucRoom = false;
				FString SendError;
				SendPartyConfigToMembers(*LocalMember->UserId, *Party, SendError);
			}
			return;
		}
	}
	// Who is in the room already, as the room tells it.
	if (const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat())
	{
		TArray<FXmppChatMemberRef> Occupants;
		// Records those who were present before us, so that their exit can be checked against a
		// real account just like that of later arrivals.
		Muc->GetMembers(RoomId, Occupants);
		for (const FXmppChatMemberRef& Occupant : Occupants)
		{
			if (Occupant->RealJid.IsValid())
			{
				RoomOccupants.Add(MakeOccupantKey(LocalUserText, RoomId, Occupant->MemberJid.Resource), Occupant->RealJid);
			}
		}
	}
	Party->RoomId = RoomId;
	Party->MucState = EPartyMucStateKovo::Connected;
	// A success restores the full number of attempts for a later loss of the room.
	Party->RoomFailures = 0;
	Party->bLeaderJoinsRoom = false;
	if (bLeader)
	{
		// Set before the send, so that the config going out already announces the room.
		Party->bHasMucRoom = true;
		FString SendError;
		// A failed send is logged but rolls nothing back: the room stays Connected and bHasMucRoom
		// stays set.
		if (!SendPartyConfigToMembers(*LocalMember->UserId, *Party, SendError))
		{
			KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom unhandled message. error: %s"), *SendError);
			return;
		}
	}
	KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnXmppJoinRoom success."));
}

// Returns an empty string for a fit room, otherwise the first cause found. Each occupant must show
// its real account, belong to our domain and be a party member. Without a chat service the list is
// empty, so a created room passes and a joined one is refused.
FString FOnlinePartySystemKovo::FindUnfitRoomCause(const IXmppConnectionRef& Connection, const FOnlinePartyInfoKovo& Party, const FString& RoomId) const
{
	const IXmppMultiUserChatPtr Muc = Connection->MultiUserChat();
	TArray<FXmppChatMemberRef> Occupants;
	if (Muc.IsValid())
	{
		Muc->GetMembers(RoomId, Occupants);
	}
	const FXmppUserJid& Own = Connection->GetUserJid();
	bool bOtherMemberInRoom = false;
	for (const FXmppChatMemberRef& Occupant : Occupants)
	{
		if (!Occupant->RealJid.IsValid())
		{
			return TEXT("the room hides who its occupants are");
		}
		const FString& AccountId = Occupant->RealJid.Id;
		// The party knows its members by account id alone, so the domain is compared as well: the
		// same id on another domain is a different account.
		if (!Occupant->RealJid.Domain.Equals(Own.Domain, ESearchCase::IgnoreCase) || !Party.HasMember(AccountId, true))
		{
			return FString::Printf(TEXT("occupant %s is not a party member"), *Occupant->RealJid.GetBareJid());
		}
		// Our own entry does not count, since it says nothing about who made the room.
		bOtherMemberInRoom |= !AccountId.Equals(Own.Id, ESearchCase::IgnoreCase);
	}
	// A leader alone in a room it has just created is fine. Alone in a room it had to join after a
	// failed create, it has no sign that the room belongs to the party.
	if (Party.bLeaderJoinsRoom && !bOtherMemberInRoom)
	{
		return TEXT("someone else made the room and no party member is in it");
	}
	return FString();
}

void FOnlinePartySystemKovo::NoteRoomFailure(FOnlinePartyInfoKovo& Party, const FString& UserIdText, double RetryDelay)
{
	Party.MucState = EPartyMucStateKovo::Disconnected;
	Party.RoomRetryDelay = RetryDelay;
	// Equality makes the warning appear once, at the failure that reaches the bound; later
	// failures still count but stay quiet. Success and logout set the counter back to 0.
	if (++Party.RoomFailures == MaxPartyRoomFailures)
	{
		KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo - Giving up on the party room after %d failed requests; the party goes on without it until the next login. party=%s user=%s"),
			Party.RoomFailures, *Party.PartyId->ToString(), *UserIdText);
	}
}

// Leaving the room does not remove a member from the party. It only moves an Active one to
// Disconnecting, once the nickname has been matched to the account behind it.
void FOnlinePartySystemKovo::OnXmppRoomMemberExit(const TSharedRef<IXmppConnection>& Connection, const FString& RoomId, const FXmppUserJid& MemberJid)
{
	const FString LocalUserText = Connection->GetUserJid().Id;
	FString Nickname;
	FString MemberIdText;
	FString MemberResource;
	FOnlineChatKovo::ParseRoomMemberJid(Nickname, MemberIdText, MemberResource, MemberJid);

	bool bIsPartyRoom = false;
	const FString PartyIdText = PartyIdFromRoomId(RoomId, bIsPartyRoom);
	if (!bIsPartyRoom)
	{
		KOVO_PARTY_LOG(VeryVerbose, TEXT("OnlinePartyKovo::OnXmppRoomMemberExit room id %s warning:%s"), *RoomId, TEXT("Not from party muc room"));
		return;
	}

	// The nickname is the occupant's own choice: where the room told us who it really is, that
	// account must be the one the nickname names.
	FXmppUserJid RealJid;
	// The entry goes whatever the checks below decide, because the occupant has left; coming back
	// records it afresh.
	const bool bKnownOccupant = RoomOccupants.RemoveAndCopyValue(MakeOccupantKey(LocalUserText, RoomId, MemberJid.Resource), RealJid);
	const FString OwnDomain = Connection->GetUserJid().Domain;

	FString Error;
	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> LocalMember;
	if (!FindPartyAndMember(LocalUserText, PartyIdText, false, Party, LocalMember))
	{
		Error = TEXT("Unknown party");
	}
	else if (bKnownOccupant && (!RealJid.Id.Equals(MemberIdText, ESearchCase::IgnoreCase) || !RealJid.Domain.Equals(OwnDomain, ESearchCase::IgnoreCase)))
	{
		Error = TEXT("Leaving occupant is not that member");
	}
	else
	{
		const TSharedPtr<FOnlinePartyMemberKovo> Member = Party->FindMember(MemberIdText, true);
		if (!Member.IsValid())
		{
			Error = TEXT("Leaving member not in party");
		}
		else
		{
			// A member in another state keeps it along with its timer, so a repeated exit does not
			// restart the Disconnecting period.
			if (Member->State == EPartyMemberStateKovo::Active)
			{
				Member->PreviousState = EPartyMemberStateKovo::Active;
				Member->State = EPartyMemberStateKovo::Disconnecting;
				Member->StateTimer = 0.0;
			}
			KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::OnXmppRoomMemberExit success userId=%s senderId=%s partyId=%s"),
				*LocalUserText, *MemberIdText, *PartyIdText);
			// Leaves before the log line below, which reports the failed cases only.
			return;
		}
	}
	KOVO_PARTY_LOG(Verbose, TEXT("OnlinePartyKovo::OnXmppRoomMemberExit room id %s error:%s"), *RoomId, *Error);
}

void FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray(bool bSuccess, const TArray<FString>& SanitizedNames, FUniqueNetIdRef LocalUserId,
	TSharedRef<FOnlinePartyInfoKovo> Party, TArray<TSharedRef<FOnlinePartyMemberKovo>> Members)
{
	// The answer arrives later, when the user may have left the party or hold a new object under
	// the same id. Comparing addresses catches both; comparing ids would miss the second.
	const TSharedPtr<FOnlinePartyInfoKovo> Current = FindPartyWithMember(*LocalUserId, Party->PartyId->ToString());
	if (!Current.IsValid() || Current.Get() != &Party.Get())
	{
		KOVO_PARTY_LOG(Log, TEXT("FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray completed for party we are no longer in '%s'."), *Party->PartyId->ToString());
		return;
	}
	bool bAnyJoined = false;
	for (int32 Index = 0; Index < Members.Num(); ++Index)
	{
		FOnlinePartyMemberKovo& Member = *Members[Index];
		// A short answer leaves the names it lacks unsanitised rather than shifting the others.
		if (bSuccess && SanitizedNames.IsValidIndex(Index))
		{
			Member.SanitizedDisplayName = SanitizedNames[Index];
		}
		else
		{
			KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray failed to sanitize name '%s'."), *Member.DisplayName);
			Member.SanitizedDisplayName = Member.DisplayName;
		}
		// Cleared after a failure too, so the member does not stay marked as waiting for a name.
		Member.bSanitizingName = false;
		// While this flag is set only the names are stored, and the events below are not raised.
		if (bSanitizingInProgress)
		{
			continue;
		}
		// Looked up for each member, because a delegate raised earlier in this loop may have
		// changed the list. A member who left and came back is a new object, and the old one must
		// not be announced.
		const TSharedRef<FOnlinePartyMemberKovo>* Entry = Party->Members.Find(Member.UserId->ToString());
		if (Entry == nullptr || &Entry->Get() != &Member)
		{
			continue;
		}
		if (*Member.UserId != *LocalUserId)
		{
			bAnyJoined = true;
			TriggerOnPartyMemberJoinedDelegates(*LocalUserId, *Party->PartyId, *Member.UserId);
			// Data that arrived before the name was ready is reported now, after the join, so
			// listeners know the member before they get its data.
			if (Member.bHasData)
			{
				TriggerOnPartyMemberDataReceivedDelegates(*LocalUserId, *Party->PartyId, *Member.UserId, *Member.MemberData);
			}
		}
		// This also applies to the local user, who gets no join event from this loop but is still
		// reported as leader.
		if (Party->LeaderId.IsValid() && *Party->LeaderId == *Member.UserId)
		{
			TriggerOnPartyMemberChangedDelegates(*LocalUserId, *Party->PartyId, *Member.UserId, EMemberChangedReason::Promoted);
		}
	}
	// Published once after the loop, not once per member.
	if (bAnyJoined)
	{
		PublishPartyInfoToPresence(*LocalUserId, *Party);
	}
}
