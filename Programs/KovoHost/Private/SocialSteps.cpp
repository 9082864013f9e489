/*
 * Each step here takes the online services of one or two logged-in players, starts asynchronous
 * operations on them and turns what comes back into one FStepResult. Callbacks write only into
 * shared state such as FCall or a small event struct; the step polls that state through
 * Runner.Wait and returns a failure at the first check that does not hold. Delegates are bound
 * before the operation that fires them, and an FOnExit guard unbinds them on whichever return is
 * taken. Success of a request is not taken as proof: the steps also look at what the other player
 * received, or at what a fresh read from the backend lists.
 */
#include "SocialSteps.h"

#include "Interfaces/OnlineChatInterface.h"
#include "Interfaces/OnlineFriendsInterface.h"
#include "Interfaces/OnlineMessageInterface.h"
#include "Interfaces/OnlinePresenceInterface.h"
#include "Interfaces/OnlineUserInterface.h"
#include "OnlineChatKovo.h"
#include "OnlineFriendsKovo.h"
#include "OnlinePresenceKovo.h"
#include "OnlineSubsystemKovo.h"

#include "SocialStepHelpers.h"

using namespace SocialStepHelpers;

namespace
{
// Refreshes the "default" list of local user 0 and waits for the answer. The list itself stays in
// the friends service, where the later GetFriend and IsFriend look-ups find it, so only success or
// failure is returned.
bool ReadFriends(FStepRunner& Runner, IOnlineFriends& Friends, FStepResult& OutFailure)
{
	const FCallRef Call = MakeShared<FCall>();
	// The lambda holds its own reference to Call, so a completion that arrives after the wait
	// timed out still writes to live memory.
	const bool bStarted = Friends.ReadFriendsList(0, TEXT("default"), FOnReadFriendsListComplete::CreateLambda(
		[Call](int32, bool bWasSuccessful, const FString&, const FString& Error)
		{
			Call->bDone = true;
			Call->bOk = bWasSuccessful;
			Call->Error = Error;
		}));
	return WaitCall(Runner, bStarted, *Call, "ReadFriendsList", OutFailure);
}

// Looks the other player up in the list the service already holds. A player who is not in it gives
// Unknown, which the caller treats like any other status than the expected one.
EInviteStatus::Type InviteStatusOf(IOnlineFriends& Friends, const FDemoUser& Other)
{
	const TSharedPtr<FOnlineFriend> Friend = Friends.GetFriend(0, *Other.UserId, TEXT("default"));
	return Friend.IsValid() ? Friend->GetInviteStatus() : EInviteStatus::Unknown;
}
} // namespace

namespace SocialSteps
{
// Runs in a fixed order: bind both notifications, read both lists, invite, wait for the invitee's
// notification, accept, wait for the inviter's notification, then read both lists again. Each
// request has two waits, one for its own completion and one for the notification on the other
// side, because the one does not imply the other.
FStepResult BecomeFriends(FStepRunner& Runner, const FDemoUser& Inviter, const FDemoUser& Invitee)
{
	const FOnlineFriendsKovoPtr Sender = Inviter.Kovo->GetKovoFriendsService();
	const FOnlineFriendsKovoPtr Receiver = Invitee.Kovo->GetKovoFriendsService();
	if (!Sender.IsValid() || !Receiver.IsValid())
	{
		return FStepResult::Fail("the subsystem has no friends service");
	}
	// One flag per notification. They are only ever raised, so a later notification from someone
	// else cannot undo a match.
	struct FSeen
	{
		bool bInvited = false;
		bool bAccepted = false;
	};
	const TSharedRef<FSeen> Seen = MakeShared<FSeen>();
	const FString InviterId = IdText(Inviter);
	const FString InviteeId = IdText(Invitee);
	// Bound before the invitation goes out, since its notification may arrive before the sender's
	// own completion. Comparing the id keeps invitations from other accounts from ending the wait.
	FDelegateHandle Received = Receiver->AddOnInviteReceivedDelegate_Handle(FOnInviteReceivedDelegate::CreateLambda(
		[Seen, InviterId](const FUniqueNetId&, const FUniqueNetId& FriendId) { Seen->bInvited |= FriendId.ToString() == InviterId; }));
	FDelegateHandle Accepted = Sender->AddOnInviteAcceptedDelegate_Handle(FOnInviteAcceptedDelegate::CreateLambda(
		[Seen, InviteeId](const FUniqueNetId&, const FUniqueNetId& FriendId) { Seen->bAccepted |= FriendId.ToString() == InviteeId; }));
	// Declared after the services and the handles that it captures by reference. Locals are
	// destroyed in reverse order, so the guard runs while those are still alive.
	FOnExit Unbind([&] {
		Receiver->ClearOnInviteReceivedDelegate_Handle(Received);
		Sender->ClearOnInviteAcceptedDelegate_Handle(Accepted);
	});

	FStepResult Failure;
	// Invitations are answered from the cached lists: both players read theirs first.
	if (!ReadFriends(Runner, *Sender, Failure) || !ReadFriends(Runner, *Receiver, Failure))
	{
		return Failure;
	}

	const FCallRef Invite = MakeShared<FCall>();
	const bool bInviteStarted = Sender->SendInvite(0, *Invitee.UserId, TEXT("default"), FOnSendInviteComplete::CreateLambda(
		[Invite](int32, bool bWasSuccessful, const FUniqueNetId&, const FString&, const FString& Error)
		{
			Invite->bDone = true;
			Invite->bOk = bWasSuccessful;
			Invite->Error = Error;
		}));
	if (!WaitCall(Runner, bInviteStarted, *Invite, "SendInvite", Failure))
	{
		return Failure;
	}
	// The notification may have come already while SendInvite was being waited for; the flag
	// remembers it.
	if (Runner.Wait([&] { return Seen->bInvited; }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail("the invitation was sent but its notification never reached " + Utf8(Invitee.DisplayName) + " over XMPP");
	}
	// The notification is only an event. AcceptInvite works from the cached entry, so the entry
	// has to be there with the right direction before the step goes on.
	if (InviteStatusOf(*Receiver, Inviter) != EInviteStatus::PendingInbound)
	{
		return FStepResult::Fail("the notified invitation is not cached as pending inbound");
	}

	const FCallRef Accept = MakeShared<FCall>();
	const bool bAcceptStarted = Receiver->AcceptInvite(0, *Inviter.UserId, TEXT("default"), FOnAcceptInviteComplete::CreateLambda(
		[Accept](int32, bool bWasSuccessful, const FUniqueNetId&, const FString&, const FString& Error)
		{
			Accept->bDone = true;
			Accept->bOk = bWasSuccessful;
			Accept->Error = Error;
		}));
	if (!WaitCall(Runner, bAcceptStarted, *Accept, "AcceptInvite", Failure))
	{
		return Failure;
	}
	if (Runner.Wait([&] { return Seen->bAccepted; }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail("the acceptance never reached " + Utf8(Inviter.DisplayName) + " over XMPP");
	}

	// What the backend keeps: each list, read again, names the other as an accepted friend.
	if (!ReadFriends(Runner, *Sender, Failure) || !ReadFriends(Runner, *Receiver, Failure))
	{
		return Failure;
	}
	// Both directions are asked, because the friendship could be recorded in one list and be
	// absent from the other.
	if (!Sender->IsFriend(0, *Invitee.UserId, TEXT("default")) || !Receiver->IsFriend(0, *Inviter.UserId, TEXT("default")))
	{
		return FStepResult::Fail("after the acceptance the backend's lists do not name both as friends");
	}
	// Printf formats into 1024 bytes and cuts longer text. The strings behind c_str() are
	// temporaries that live until the end of this whole expression, so they must not be moved into
	// pointers beforehand.
	return FStepResult::Pass(Printf("%s invited %s, the invitation and the acceptance arrived over XMPP; both lists say ACCEPTED",
		Utf8(Inviter.DisplayName).c_str(), Utf8(Invitee.DisplayName).c_str()));
}

// Runs the same exchange twice, one direction after the other: a player publishes a status and the
// step waits until the other player's presence cache shows it. The second direction starts only
// when the first has passed.
FStepResult SeePresence(FStepRunner& Runner, const FDemoUser& A, const FDemoUser& B)
{
	const FOnlinePresenceKovoPtr PresenceA = A.Kovo->GetKovoPresenceService();
	const FOnlinePresenceKovoPtr PresenceB = B.Kovo->GetKovoPresenceService();
	if (!PresenceA.IsValid() || !PresenceB.IsValid())
	{
		return FStepResult::Fail("the subsystem has no presence service");
	}
	std::string Detail;
	struct FDirection
	{
		const FDemoUser* From;
		const FDemoUser* To;
		FString Text;
	};
	// In the first round A publishes "Looking for a match" and B watches; in the second B
	// publishes "In the lobby" and A watches. The texts differ, so one round's status cannot
	// satisfy the other.
	for (const FDirection& Direction : {FDirection{&A, &B, TEXT("Looking for a match")}, FDirection{&B, &A, TEXT("In the lobby")}})
	{
		const FDemoUser* From = Direction.From;
		const FDemoUser* To = Direction.To;
		const FString& Text = Direction.Text;
		// The round is told by the address of the user: From points at A itself in the first
		// round, so Publisher and Watcher swap in the second.
		const FOnlinePresenceKovoPtr Publisher = From == &A ? PresenceA : PresenceB;
		const FOnlinePresenceKovoPtr Watcher = From == &A ? PresenceB : PresenceA;
		FOnlineUserPresenceStatus Status;
		Status.State = EOnlinePresenceState::Online;
		Status.StatusStr = Text;
		const FCallRef Call = MakeShared<FCall>();
		// This completion brings no error text, so Call->Error stays empty and WaitCall falls back
		// on the reason that the runner can find for "SetPresence".
		Publisher->SetPresence(*From->UserId, Status, IOnlinePresence::FOnPresenceTaskCompleteDelegate::CreateLambda(
			[Call](const FUniqueNetId&, const bool bWasSuccessful)
			{
				Call->bDone = true;
				Call->bOk = bWasSuccessful;
			}));
		FStepResult Failure;
		// SetPresence gives no started flag that is used here, so true is passed; the completion
		// or the timeout alone decides.
		if (!WaitCall(Runner, true, *Call, "SetPresence", Failure))
		{
			return Failure;
		}
		// Polls the watcher's cache instead of binding a delegate. The user has to be cached,
		// online and carry exactly this text; the text check keeps an older cached status from
		// counting as the new one. Capturing by reference is fine because the wait ends within
		// this loop round.
		auto Arrived = [&] {
			TSharedPtr<FOnlineUserPresence> Seen;
			return Watcher->GetCachedPresence(*From->UserId, Seen) == EOnlineCachedResult::Success && Seen.IsValid() && Seen->bIsOnline &&
				Seen->Status.StatusStr.Equals(Text, ESearchCase::CaseSensitive);
		};
		if (Runner.Wait(Arrived) == FStepRunner::EWait::TimedOut)
		{
			return FStepResult::Fail(Utf8(To->DisplayName) + " never saw the presence \"" + Utf8(Text) + "\" of " + Utf8(From->DisplayName));
		}
		// The separator is empty in the first round, so two rounds give: Bo sees Al online,
		// "Looking for a match"; Al sees Bo online, "In the lobby".
		Detail += (Detail.empty() ? "" : "; ") + Utf8(To->DisplayName) + " sees " + Utf8(From->DisplayName) + " online, \"" + Utf8(Text) + "\"";
	}
	return FStepResult::Pass(Detail);
}

// A creates the room, B joins, A sees B arrive, and only then does A send the line that B must
// receive. An empty Password makes an open room; otherwise the same password closes the room and
// lets B in.
FStepResult RoomChat(FStepRunner& Runner, const FDemoUser& A, const FDemoUser& B, const FString& RoomId, const FString& Password)
{
	const FOnlineChatKovoPtr ChatA = A.Kovo->GetKovoChatService();
	const FOnlineChatKovoPtr ChatB = B.Kovo->GetKovoChatService();
	if (!ChatA.IsValid() || !ChatB.IsValid())
	{
		return FStepResult::Fail("the subsystem has no chat service");
	}
	// Shared by all room callbacks. An empty Line means that nothing has been received yet, which
	// works because the line sent below is not empty.
	struct FRoomEvents
	{
		FCall Created;
		FCall Joined;
		bool bMemberSeen = false;
		FString Line;
		FString LineFrom;
	};
	const TSharedRef<FRoomEvents> Events = MakeShared<FRoomEvents>();
	const FString BId = IdText(B);
	// The events belong to the chat service and not to one call, so each handler filters by room.
	// The comparison ignores case: "Lobby" and "lobby" count as the same room.
	FDelegateHandle Created = ChatA->AddOnChatRoomCreatedDelegate_Handle(FOnChatRoomCreatedDelegate::CreateLambda(
		[Events, RoomId](const FUniqueNetId&, const FChatRoomId& Room, bool bWasSuccessful, const FString& Error)
		{
			if (Room.Equals(RoomId, ESearchCase::IgnoreCase))
			{
				Events->Created = FCall{true, bWasSuccessful, Error};
			}
		}));
	// One handler serves both the public and the private join delegate. Only one of the two joins
	// is started below, so both can write to the same Joined entry.
	auto OnJoined = [Events, RoomId](const FUniqueNetId&, const FChatRoomId& Room, bool bWasSuccessful, const FString& Error)
	{
		if (Room.Equals(RoomId, ESearchCase::IgnoreCase))
		{
			Events->Joined = FCall{true, bWasSuccessful, Error};
		}
	};
	FDelegateHandle Joined = ChatB->AddOnChatRoomJoinPublicDelegate_Handle(FOnChatRoomJoinPublicDelegate::CreateLambda(OnJoined));
	FDelegateHandle JoinedPrivate = ChatB->AddOnChatRoomJoinPrivateDelegate_Handle(FOnChatRoomJoinPrivateDelegate::CreateLambda(OnJoined));
	// Bound on A's service, because the question is whether A notices B. Other members who join
	// leave the flag alone.
	FDelegateHandle Member = ChatA->AddOnChatRoomMemberJoinDelegate_Handle(FOnChatRoomMemberJoinDelegate::CreateLambda(
		[Events, RoomId, BId](const FUniqueNetId&, const FChatRoomId& Room, const FUniqueNetId& MemberId) { Events->bMemberSeen |= Room.Equals(RoomId, ESearchCase::IgnoreCase) && MemberId.ToString() == BId; }));
	// Takes a line from any sender in the room and keeps the last one; who wrote it is judged
	// after the wait.
	FDelegateHandle Message = ChatB->AddOnChatRoomMessageReceivedDelegate_Handle(FOnChatRoomMessageReceivedDelegate::CreateLambda(
		[Events, RoomId](const FUniqueNetId&, const FChatRoomId& Room, const TSharedRef<FChatMessage>& Line)
		{
			if (Room.Equals(RoomId, ESearchCase::IgnoreCase))
			{
				Events->Line = Line->GetBody();
				Events->LineFrom = Line->GetUserId()->ToString();
			}
		}));
	// Each handle goes back to the service that issued it: created and member events to ChatA, the
	// two joins and the message to ChatB.
	FOnExit Unbind([&] {
		ChatA->ClearOnChatRoomCreatedDelegate_Handle(Created);
		ChatB->ClearOnChatRoomJoinPublicDelegate_Handle(Joined);
		ChatB->ClearOnChatRoomJoinPrivateDelegate_Handle(JoinedPrivate);
		ChatA->ClearOnChatRoomMemberJoinDelegate_Handle(Member);
		ChatB->ClearOnChatRoomMessageReceivedDelegate_Handle(Message);
	});

	// Makes the same three checks as WaitCall, but reports a failed completion with the error text
	// from the event itself. An operation that returned false yet already delivered its completion
	// passes the first check, so that its own error is reported instead of "refused to start".
	auto WaitRoom = [&](bool bStarted, FCall& Call, const std::string& What, FStepResult& OutFailure) {
		if (!bStarted && !Call.bDone)
		{
			OutFailure = Runner.FailWithReason(What + " refused to start");
			return false;
		}
		if (Runner.Wait([&] { return Call.bDone; }) == FStepRunner::EWait::TimedOut)
		{
			OutFailure = Runner.FailWithReason("no answer to " + What + " in time");
			return false;
		}
		if (!Call.bOk)
		{
			OutFailure = FStepResult::Fail(What + " failed: " + Utf8(Call.Error));
			return false;
		}
		return true;
	};
	FStepResult Failure;
	// The password is a secret: it is passed on, never shown.
	FChatRoomConfig Config;
	// This flag is derived from the password once and then picks both the join call and the name
	// used in its failure text.
	Config.bPasswordRequired = !Password.IsEmpty();
	Config.Password = Password;
	// CreateRoom runs while the arguments are evaluated, before WaitRoom's body. A completion
	// fired inside the call is therefore already in Events->Created when WaitRoom looks at it.
	if (!WaitRoom(ChatA->CreateRoom(*A.UserId, RoomId, A.DisplayName, Config), Events->Created, "CreateRoom", Failure))
	{
		return Failure;
	}
	const bool bJoinStarted = Config.bPasswordRequired ? ChatB->JoinPrivateRoom(*B.UserId, RoomId, B.DisplayName, Config)
													   : ChatB->JoinPublicRoom(*B.UserId, RoomId, B.DisplayName, Config);
	if (!WaitRoom(bJoinStarted, Events->Joined, Config.bPasswordRequired ? "JoinPrivateRoom" : "JoinPublicRoom", Failure))
	{
		return Failure;
	}
	// B's join completion says that B got in; this wait says that A knows it. The line is sent
	// only after both.
	if (Runner.Wait([&] { return Events->bMemberSeen; }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail(Utf8(A.DisplayName) + " never saw " + Utf8(B.DisplayName) + " join the room");
	}
	const FString Line = TEXT("Anyone up for a round?");
	if (!ChatA->SendRoomChat(*A.UserId, RoomId, Line))
	{
		return Runner.FailWithReason("SendRoomChat refused");
	}
	// A true result from SendRoomChat covers the sending side only; delivery is shown by the line
	// that B's delegate stored.
	if (Runner.Wait([&] { return !Events->Line.IsEmpty(); }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail("the room line never reached " + Utf8(B.DisplayName));
	}
	// The text must match to the letter and the sender must be A, so another member's line that
	// arrives here fails the step.
	if (!Events->Line.Equals(Line, ESearchCase::CaseSensitive) || Events->LineFrom != IdText(A))
	{
		return FStepResult::Fail("the room line arrived changed or from another sender");
	}
	// The member list is read from B's side and only feeds the count in the transcript; it does
	// not decide the outcome.
	TArray<TSharedRef<FChatRoomMember>> Members;
	ChatB->GetMembers(*B.UserId, RoomId, Members);
	// The transcript tells whether a password was used, never which one.
	return FStepResult::Pass(Printf("%s room %s with %d members; %s said \"%s\" and %s read it", Password.IsEmpty() ? "open" : "password-protected",
		Utf8(RoomId).c_str(), Members.Num(), Utf8(A.DisplayName).c_str(), Utf8(Line).c_str(), Utf8(B.DisplayName).c_str()));
}

// Sends one line directly from one player to the other and compares text and sender on arrival. It
// needs no room, but it does need the sender's chat service to allow the pair.
FStepResult PrivateChat(FStepRunner& Runner, const FDemoUser& From, const FDemoUser& To)
{
	const FOnlineChatKovoPtr ChatFrom = From.Kovo->GetKovoChatService();
	const FOnlineChatKovoPtr ChatTo = To.Kovo->GetKovoChatService();
	if (!ChatFrom.IsValid() || !ChatTo.IsValid())
	{
		return FStepResult::Fail("the subsystem has no chat service");
	}
	struct FReceived
	{
		FString Body;
		FString Sender;
	};
	const TSharedRef<FReceived> Received = MakeShared<FReceived>();
	// Bound before the line is sent so that a quick delivery is not missed. Any private line to
	// the receiver is stored here; the sender is compared after the wait.
	FDelegateHandle Handle = ChatTo->AddOnChatPrivateMessageReceivedDelegate_Handle(FOnChatPrivateMessageReceivedDelegate::CreateLambda(
		[Received](const FUniqueNetId&, const TSharedRef<FChatMessage>& Line)
		{
			Received->Body = Line->GetBody();
			Received->Sender = Line->GetUserId()->ToString();
		}));
	FOnExit Unbind([&] { ChatTo->ClearOnChatPrivateMessageReceivedDelegate_Handle(Handle); });

	// Asked first so that a forbidden pair is reported as such and not as a refused or lost
	// message.
	if (!ChatFrom->IsChatAllowed(*From.UserId, *To.UserId))
	{
		return FStepResult::Fail("the chat service does not allow a private line to " + Utf8(To.DisplayName));
	}
	const FString Line = TEXT("Good game! Same time tomorrow?");
	if (!ChatFrom->SendPrivateChat(*From.UserId, *To.UserId, Line))
	{
		return Runner.FailWithReason("SendPrivateChat refused");
	}
	// An empty Body means that nothing has arrived, so the text sent must never be empty.
	if (Runner.Wait([&] { return !Received->Body.IsEmpty(); }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail("the private line never reached " + Utf8(To.DisplayName));
	}
	if (!Received->Body.Equals(Line, ESearchCase::CaseSensitive) || Received->Sender != IdText(From))
	{
		return FStepResult::Fail("the private line arrived changed or from another sender");
	}
	return FStepResult::Pass(Utf8(From.DisplayName) + " wrote \"" + Utf8(Line) + "\" and " + Utf8(To.DisplayName) + " read it");
}

// Turns the name into an account id, blocks that account, checks the block list, unblocks the
// account and checks the list again. The blocked account takes no part, so one logged-in player is
// enough.
FStepResult BlockAndUnblock(FStepRunner& Runner, const FDemoUser& Player, const FString& OtherName)
{
	const FOnlineFriendsKovoPtr Friends = Player.Kovo->GetKovoFriendsService();
	const IOnlineUserPtr Users = Player.Kovo->GetUserInterface();
	if (!Friends.IsValid() || !Users.IsValid())
	{
		return FStepResult::Fail("the subsystem has no friends or users service");
	}
	if (OtherName.IsEmpty())
	{
		return FStepResult::Fail("the host's ini names no one to block ([KovoHost] Player3DisplayName)");
	}
	// Derives from FCall so that WaitCall can take it directly, with the id found added to the
	// usual outcome.
	struct FFound : FCall
	{
		FString Id;
	};
	const TSharedRef<FFound> Found = MakeShared<FFound>();
	const bool bLookupStarted = Users->QueryUserIdMapping(*Player.UserId, OtherName, IOnlineUser::FOnQueryUserMappingComplete::CreateLambda(
		[Found](bool bWasSuccessful, const FUniqueNetId&, const FString&, const FUniqueNetId& FoundId, const FString& Error)
		{
			Found->bDone = true;
			Found->bOk = bWasSuccessful;
			// Kept as text, because the id reference belongs to the callback while the step needs
			// the id long after it.
			Found->Id = FoundId.ToString();
			Found->Error = Error;
		}));
	FStepResult Failure;
	if (!WaitCall(Runner, bLookupStarted, *Found, "QueryUserIdMapping", Failure))
	{
		return Failure;
	}
	const FStringNetId Other(Found->Id);

	struct FBlockEvents
	{
		FCall Blocked;
		FCall Unblocked;
		FCall Queried;
	};
	const TSharedRef<FBlockEvents> Events = MakeShared<FBlockEvents>();
	// Builds a handler for one of the entries in Events. The handler refers to the FCall itself
	// and not to Completion's parameter, so it stays valid after Completion returns, but it does
	// not keep Events alive as the query handler below does.
	auto Completion = [](FCall& Call) {
		return [&Call](int32, bool bWasSuccessful, const FUniqueNetId&, const FString&, const FString& Error) { Call = FCall{true, bWasSuccessful, Error}; };
	};
	FDelegateHandle BlockedHandle = Friends->AddOnBlockedPlayerCompleteDelegate_Handle(0, FOnBlockedPlayerCompleteDelegate::CreateLambda(Completion(Events->Blocked)));
	FDelegateHandle UnblockedHandle =
		Friends->AddOnUnblockedPlayerCompleteDelegate_Handle(0, FOnUnblockedPlayerCompleteDelegate::CreateLambda(Completion(Events->Unblocked)));
	FDelegateHandle QueriedHandle = Friends->AddOnQueryBlockedPlayersCompleteDelegate_Handle(FOnQueryBlockedPlayersCompleteDelegate::CreateLambda(
		[Events](const FUniqueNetId&, bool bWasSuccessful, const FString& Error) { Events->Queried = FCall{true, bWasSuccessful, Error}; }));
	// The completions write to Events by reference: they are unbound before it goes.
	FOnExit Unbind([&] {
		// The two block delegates are cleared with the same local user number, 0, that they were
		// bound with; the query delegate takes none.
		Friends->ClearOnBlockedPlayerCompleteDelegate_Handle(0, BlockedHandle);
		Friends->ClearOnUnblockedPlayerCompleteDelegate_Handle(0, UnblockedHandle);
		Friends->ClearOnQueryBlockedPlayersCompleteDelegate_Handle(QueriedHandle);
	});
	// Leaves its outcome in the step's shared Failure, so every caller below can simply return
	// Failure when it gets false.
	auto Wait = [&](bool bStarted, FCall& Call, const std::string& What) {
		if (!bStarted && !Call.bDone)
		{
			Failure = Runner.FailWithReason(What + " refused to start");
			return false;
		}
		if (Runner.Wait([&] { return Call.bDone; }) == FStepRunner::EWait::TimedOut)
		{
			Failure = Runner.FailWithReason("no answer to " + What + " in time");
			return false;
		}
		if (!Call.bOk)
		{
			Failure = FStepResult::Fail(What + " failed: " + Utf8(Call.Error));
			return false;
		}
		return true;
	};
	// Asks the backend for the block list and sets bOutListed to whether the account is on it. The
	// return value only says whether the query worked; on false, bOutListed is left as it was.
	auto BlockedOnBackend = [&](bool& bOutListed) {
		// The query runs twice in this step. Without the reset the second wait would find bDone
		// still true from the first answer and read the list too early.
		Events->Queried = FCall();
		if (!Wait(Friends->QueryBlockedPlayers(*Player.UserId), Events->Queried, "QueryBlockedPlayers"))
		{
			return false;
		}
		TArray<TSharedRef<FOnlineBlockedPlayer>> Blocked;
		Friends->GetBlockedPlayers(*Player.UserId, Blocked);
		bOutListed = Blocked.ContainsByPredicate([&](const TSharedRef<FOnlineBlockedPlayer>& Entry) { return Entry->GetUserId()->ToString() == Found->Id; });
		return true;
	};

	bool bListed = false;
	// The query is made only if the block succeeded, and Failure then describes whichever of the
	// two went wrong.
	if (!Wait(Friends->BlockPlayer(0, Other), Events->Blocked, "BlockPlayer") || !BlockedOnBackend(bListed))
	{
		return Failure;
	}
	// Two views must agree: the list just read and the service's own IsPlayerBlocked.
	if (!bListed || !Friends->IsPlayerBlocked(*Player.UserId, Other))
	{
		return FStepResult::Fail("the backend's block list does not hold " + Utf8(OtherName) + " after the block");
	}
	// bListed is still true from the first check; the second query overwrites it.
	if (!Wait(Friends->UnblockPlayer(0, Other), Events->Unblocked, "UnblockPlayer") || !BlockedOnBackend(bListed))
	{
		return Failure;
	}
	// The mirror of the check after the block: either view still naming the account fails the
	// step.
	if (bListed || Friends->IsPlayerBlocked(*Player.UserId, Other))
	{
		return FStepResult::Fail("the block list still holds " + Utf8(OtherName) + " after the unblock");
	}
	return FStepResult::Pass(Printf("\"%s\" is account %s: blocked, on the backend's block list, unblocked, off it again", Utf8(OtherName).c_str(),
		Utf8(Found->Id).c_str()));
}
// Follows one message through its life: send, list, read, compare, delete, list again. The
// sender's service is used only for sending; everything after that happens on the receiver's side.
FStepResult InboxMessage(FStepRunner& Runner, const FDemoUser& From, const FDemoUser& To)
{
	const IOnlineMessagePtr Sender = From.Kovo->GetMessageInterface();
	const IOnlineMessagePtr Receiver = To.Kovo->GetMessageInterface();
	if (!Sender.IsValid() || !Receiver.IsValid())
	{
		return FStepResult::Fail("the subsystem has no message service");
	}
	// One entry per operation. Every completion replaces its entry as a whole, so no field of an
	// earlier outcome is left over.
	struct FMessageEvents
	{
		FCall Sent;
		FCall Listed;
		FCall Read;
		FCall Deleted;
	};
	const TSharedRef<FMessageEvents> Events = MakeShared<FMessageEvents>();
	FDelegateHandle Sent = Sender->AddOnSendMessageCompleteDelegate_Handle(0, FOnSendMessageCompleteDelegate::CreateLambda(
		[Events](int32, bool bWasSuccessful, const FString& Error) { Events->Sent = FCall{true, bWasSuccessful, Error}; }));
	FDelegateHandle Listed = Receiver->AddOnEnumerateMessagesCompleteDelegate_Handle(0, FOnEnumerateMessagesCompleteDelegate::CreateLambda(
		[Events](int32, bool bWasSuccessful, const FString& Error) { Events->Listed = FCall{true, bWasSuccessful, Error}; }));
	FDelegateHandle Read = Receiver->AddOnReadMessageCompleteDelegate_Handle(0, FOnReadMessageCompleteDelegate::CreateLambda(
		[Events](int32, bool bWasSuccessful, const FUniqueMessageId&, const FString& Error) { Events->Read = FCall{true, bWasSuccessful, Error}; }));
	FDelegateHandle Deleted = Receiver->AddOnDeleteMessageCompleteDelegate_Handle(0, FOnDeleteMessageCompleteDelegate::CreateLambda(
		[Events](int32, bool bWasSuccessful, const FUniqueMessageId&, const FString& Error) { Events->Deleted = FCall{true, bWasSuccessful, Error}; }));
	// The bindings go with the step.
	FOnExit Unbind([&] {
		Sender->ClearOnSendMessageCompleteDelegate_Handle(0, Sent);
		Receiver->ClearOnEnumerateMessagesCompleteDelegate_Handle(0, Listed);
		Receiver->ClearOnReadMessageCompleteDelegate_Handle(0, Read);
		Receiver->ClearOnDeleteMessageCompleteDelegate_Handle(0, Deleted);
	});

	const FString Note = TEXT("Thanks for the match - rematch at nine?");
	FOnlineMessagePayload Payload;
	// The note is the attribute compared after reading. The number travels along as a second value
	// type and is not checked.
	Payload.SetAttribute(TEXT("note"), FVariantData(Note));
	Payload.SetAttribute(TEXT("stars"), FVariantData(static_cast<int32>(5)));
	FStepResult Failure;
	if (!WaitCall(Runner, Sender->SendMessage(0, {To.UserId.ToSharedRef()}, TEXT("gg"), Payload), Events->Sent, "SendMessage", Failure))
	{
		return Failure;
	}
	// Lists the inbox afresh and hands out the cached headers. It is called before the read and
	// after the deletion, so Listed is reset first; otherwise the second call would accept the
	// first answer.
	auto Inbox = [&](TArray<TSharedRef<FOnlineMessageHeader>>& OutHeaders) {
		Events->Listed = FCall();
		if (!WaitCall(Runner, Receiver->EnumerateMessages(0), Events->Listed, "EnumerateMessages", Failure))
		{
			return false;
		}
		Receiver->GetCachedMessageHeaders(0, OutHeaders);
		return true;
	};
	TArray<TSharedRef<FOnlineMessageHeader>> Headers;
	if (!Inbox(Headers))
	{
		return Failure;
	}
	const FString FromId = IdText(From);
	// The inbox may hold other messages, so sender and type must both match; the first match is
	// taken. The result points into Headers, or is null when none fits.
	const TSharedRef<FOnlineMessageHeader>* Header =
		Headers.FindByPredicate([&](const TSharedRef<FOnlineMessageHeader>& Entry) { return Entry->FromUserId->ToString() == FromId && Entry->Type == TEXT("gg"); });
	if (!Header)
	{
		return FStepResult::Fail(Printf("%s's inbox holds %d message(s), none of type gg from %s", Utf8(To.DisplayName).c_str(), Headers.Num(),
			Utf8(From.DisplayName).c_str()));
	}
	// Holds its own reference to the id, because Header points into the array that the second
	// Inbox call is given to fill.
	const TSharedRef<const FUniqueMessageId> MessageId = (*Header)->MessageId;
	if (!WaitCall(Runner, Receiver->ReadMessage(0, *MessageId), Events->Read, "ReadMessage", Failure))
	{
		return Failure;
	}
	const TSharedPtr<FOnlineMessage> Message = Receiver->GetCachedMessage(0, *MessageId);
	FVariantData Got;
	FString GotNote;
	// GotNote stays empty if the message is not cached or has no such attribute, so the one
	// comparison below catches those cases as well as a changed text.
	if (Message.IsValid() && Message->Payload.GetAttribute(TEXT("note"), Got))
	{
		Got.GetValue(GotNote);
	}
	if (!GotNote.Equals(Note, ESearchCase::CaseSensitive))
	{
		return FStepResult::Fail("the message read back does not carry the note that was sent");
	}
	// The list is read again only after the deletion succeeded, so the check below sees the inbox
	// as it is afterwards.
	if (!WaitCall(Runner, Receiver->DeleteMessage(0, *MessageId), Events->Deleted, "DeleteMessage", Failure) || !Inbox(Headers))
	{
		return Failure;
	}
	// Compares ids and not sender and type: an older "gg" message from the same player may rightly
	// still be there.
	if (Headers.ContainsByPredicate([&](const TSharedRef<FOnlineMessageHeader>& Entry) { return Entry->MessageId->ToString() == MessageId->ToString(); }))
	{
		return FStepResult::Fail("the message is still in the inbox after its deletion");
	}
	return FStepResult::Pass(Printf("%s sent \"%s\"; %s found it in the inbox, read it and deleted it", Utf8(From.DisplayName).c_str(), Utf8(Note).c_str(),
		Utf8(To.DisplayName).c_str()));
}
} // namespace SocialSteps
