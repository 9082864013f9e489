/*
 * Turns party message records into XMPP messages for one peer or a whole party, and turns incoming
 * XMPP messages back into records for the party handlers. On the way out a record gives its type
 * and payload, the address is checked, and the connection of the local user does the sending. On
 * the way in a message passes the namespace, domain, application and validity checks in turn, then
 * the repeat check, and is then handed to the handler for its type. The repeat check keeps a
 * bounded memory of digests that lasts between calls, so asking it also changes it. Two console
 * variables are read at each call, on the game thread.
 */
#include "OnlinePartyKovo.h"

#include "HAL/ConsoleManager.h"
#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"

namespace
{
	TAutoConsoleVariable<int32> CVarUsePartyMemberJidResource(
		TEXT("OSS.UsePartyMemberJidResource"), 1,
		TEXT("Only send party messages to the jid that member used when joining party\n1 Enables. 0 disables."));

	TAutoConsoleVariable<int32> CVarUseDirtyOptimization(
		TEXT("OSS.UseDirtyOptimization"), 1,
		TEXT("Enables optimization that only sends dirty fields\n1 Enables. 0 disables."));

	/** Data and member data log their payload only at VeryVerbose: it can be large and frequent. */
	bool IsDataType(EPartyMessageTypeKovo Type)
	{
		return Type == EPartyMessageTypeKovo::Data || Type == EPartyMessageTypeKovo::MemberData;
	}

	// True for codes 0 to 31 and for 127. A tab (9) is caught here, while a space (32) is not, so
	// IsAddressableUserId tests for whitespace itself. Empty text gives false.
	bool HasControlCharacter(const FString& Text)
	{
		for (const TCHAR Char : Text)
		{
			if (Char < 0x20 || Char == 0x7F)
			{
				return true;
			}
		}
		return false;
	}

	/** The messages interface of the user's connection, or null. */
	IXmppMessagesPtr GetMessagesInterface(const FOnlineSubsystemKovo* Subsystem, const FUniqueNetId& LocalUserId)
	{
		// Null covers both a missing subsystem and a user without a connection, so the senders
		// need just one validity test before they build a message.
		const TSharedPtr<IXmppConnection> Connection = Subsystem ? Subsystem->GetXmppConnection(LocalUserId) : nullptr;
		return Connection.IsValid() ? Connection->Messages() : nullptr;
	}
}

// The value is read anew for each message, so a change at the console takes effect with the next
// send. Must be called on the game thread, and so must both send methods, which call it.
bool FOnlinePartySystemKovo::UsePartyMemberJidResource()
{
	return CVarUsePartyMemberJidResource.GetValueOnGameThread() != 0;
}

bool FOnlinePartySystemKovo::UseDirtyOptimization()
{
	return CVarUseDirtyOptimization.GetValueOnGameThread() != 0;
}

// The id becomes the first part of an address of the form id@domain/resource. With "bob/x" or
// "bob@other" a part of the id would be read as resource or domain, so either separator refuses
// the id, as do whitespace, control characters and empty text.
bool FOnlinePartySystemKovo::IsAddressableUserId(const FString& UserIdText)
{
	if (UserIdText.IsEmpty() || HasControlCharacter(UserIdText))
	{
		return false;
	}
	for (const TCHAR Char : UserIdText)
	{
		if (Char == TEXT('@') || Char == TEXT('/') || FChar::IsWhitespace(Char))
		{
			return false;
		}
	}
	return true;
}

// Looser than the check on ids. An empty resource passes, because it simply means that no
// particular client is addressed, and '@' or '/' may occur, since the resource is the last part of
// the address.
bool FOnlinePartySystemKovo::IsAddressableResource(const FString& Resource)
{
	return !HasControlCharacter(Resource);
}

// Returns true when the messages interface took the message, which does not say that the recipient
// received or accepted it. Nothing is queued or tried again here, so on false the caller decides
// what happens next.
bool FOnlinePartySystemKovo::SendXmppMessage(const FUniqueNetId& LocalUserId, const FUniqueNetId& RecipientId, const FPartyMessageKovo& Message, const FString& RecipientResource)
{
	// Declared outside the branch because the failure log at the end reads its type and payload.
	// Without a connection both are still empty there.
	FXmppMessage XmppMessage;
	const IXmppMessagesPtr Messages = GetMessagesInterface(KovoSubsystem, LocalUserId);
	if (Messages.IsValid())
	{
		XmppMessage.Type = Message.GetType();
		XmppMessage.Payload = Message.ToPayload();
		// With the console variable at 0 the resource is blank, whatever the caller passed. The
		// check below is made on this final value, not on the parameter.
		const FString Resource = UsePartyMemberJidResource() ? RecipientResource : FString();
		const FString RecipientText = RecipientId.ToString();
		XmppMessage.ToJid = FXmppUserJid(RecipientText, FString(), Resource);
		// Ids and resources can come from peers' payloads: they must not change the address.
		if (IsAddressableUserId(RecipientText) && IsAddressableResource(Resource) && Messages->SendMessage(RecipientText, XmppMessage))
		{
			if (IsDataType(Message.GetMessageType()))
			{
				KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::XmppMessage Send        success type=%s user=%s to=%s"),
					*XmppMessage.Type, *LocalUserId.ToDebugString(), *RecipientId.ToDebugString());
				KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::XmppMessage Send        success payload=%s"),
					*RedactPartyPayloadForLog(XmppMessage.Payload));
			}
			else
			{
				KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::XmppMessage Send        success type=%s user=%s to=%s payload=%s"),
					*XmppMessage.Type, *LocalUserId.ToDebugString(), *RecipientId.ToDebugString(), *RedactPartyPayloadForLog(XmppMessage.Payload));
			}
			return true;
		}
	}
	// Reached in three cases: no connection, an id or resource that may not be addressed, or a
	// refusal by SendMessage. The log line is the same for each of them.
	KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::XmppMessage Send        failure type=%s user=%s to=%s payload=%s"),
		*XmppMessage.Type, *LocalUserId.ToDebugString(), *RecipientId.ToDebugString(),
		XmppMessage.Payload.IsEmpty() ? TEXT("") : *RedactPartyPayloadForLog(XmppMessage.Payload));
	return false;
}

// Sends one copy to each addressed member and goes on after a failed one, so a single bad member
// does not keep the message from the others. False can therefore mean that some members have it
// already, and a caller that repeats the call reaches those again.
bool FOnlinePartySystemKovo::SendXmppMessageToParty(const FUniqueNetId& LocalUserId, const FOnlinePartyInfoKovo& Party, const FPartyMessageKovo& Message, bool bSkipLocalUser, const FUniqueNetId& ExcludedUserId)
{
	FXmppMessage XmppMessage;
	const IXmppMessagesPtr Messages = GetMessagesInterface(KovoSubsystem, LocalUserId);
	bool bAllSent = false;
	if (Messages.IsValid())
	{
		// Type and payload are built once, before the loop. Inside it just the address changes, so
		// the members get the same content.
		XmppMessage.Type = Message.GetType();
		XmppMessage.Payload = Message.ToPayload();
		const bool bUseResource = UsePartyMemberJidResource();
		int32 NumAddressed = 0;
		int32 NumSent = 0;
		for (const TPair<FString, TSharedRef<FOnlinePartyMemberKovo>>& Entry : Party.Members)
		{
			const FOnlinePartyMemberKovo& Member = *Entry.Value;
			// Members being removed or kicked are still addressed along with the active ones.
			// Members in other states are skipped and do not count towards the result.
			if (Member.State != EPartyMemberStateKovo::Active && Member.State != EPartyMemberStateKovo::Removing &&
				Member.State != EPartyMemberStateKovo::Kicking)
			{
				continue;
			}
			// For the local user bSkipLocalUser alone decides, and ExcludedUserId is compared for
			// the others only. Excluding the local user thus needs the flag, not the id. An
			// ExcludedUserId that is not valid excludes nobody.
			if (*Member.UserId == LocalUserId)
			{
				if (bSkipLocalUser)
				{
					continue;
				}
			}
			else if (ExcludedUserId.IsValid() && *Member.UserId == ExcludedUserId)
			{
				continue;
			}
			// Counted before the address is checked, so that a member whose id or resource is
			// refused makes the whole send a failure instead of vanishing from the count.
			++NumAddressed;
			const FString MemberText = Member.UserId->ToString();
			const FString Resource = bUseResource ? Member.XmppResource : FString();
			XmppMessage.ToJid = FXmppUserJid(MemberText, FString(), Resource);
			if (IsAddressableUserId(MemberText) && IsAddressableResource(Resource) && Messages->SendMessage(MemberText, XmppMessage))
			{
				++NumSent;
			}
		}
		// With 3 members addressed and 2 sent the result is false. With nobody addressed 0 equals
		// 0 and the send succeeds, as for a leader alone in the party with bSkipLocalUser set.
		bAllSent = NumAddressed == NumSent;
	}
	if (bAllSent)
	{
		if (IsDataType(Message.GetMessageType()))
		{
			KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::XmppMessage SendToParty success type=%s user=%s to all"),
				*XmppMessage.Type, *LocalUserId.ToDebugString());
			KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::XmppMessage SendToParty success payload=%s"),
				*RedactPartyPayloadForLog(XmppMessage.Payload));
		}
		else
		{
			KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::XmppMessage SendToParty success type=%s user=%s to=all payload=%s"),
				*XmppMessage.Type, *LocalUserId.ToDebugString(), *RedactPartyPayloadForLog(XmppMessage.Payload));
		}
		return true;
	}
	KOVO_PARTY_LOG(Warning, TEXT("FOnlinePartySystemKovo::XmppMessage SendToParty failure type=%s user=%s to=all payload=%s"),
		*XmppMessage.Type, *LocalUserId.ToDebugString(), XmppMessage.Payload.IsEmpty() ? TEXT("") : *RedactPartyPayloadForLog(XmppMessage.Payload));
	return false;
}

// Entry point for messages from the connection. Error doubles as the outcome: while it is empty
// the message goes on to the repeat check and the handlers, otherwise it ends in the rate-limited
// warning at the bottom. The sender is taken from the address the message came from, never from
// its payload, and the handlers rely on that for their rights checks.
void FOnlinePartySystemKovo::XmppMessage(const TSharedRef<IXmppConnection>& Connection, const FXmppUserJid& FromJid, const TSharedRef<FXmppMessage>& Message)
{
	const FString& Namespace = PartyMessageTypesKovo::Namespace();
	// Messages outside the party namespace are not an error here, so they are left without a log
	// line.
	if (!Message->Type.StartsWith(Namespace, ESearchCase::IgnoreCase))
	{
		return;
	}

	const FXmppUserJid& OwnJid = Connection->GetUserJid();
	const FUniqueNetIdString LocalUserId(OwnJid.Id);
	const FUniqueNetIdString SenderId(FromJid.Id);

	FString SenderAppId;
	FString SenderPlatform;
	// The application id is part of the sender's resource. An empty one never counts as the same
	// client, even if our own id is empty as well, so two missing values do not match.
	FXmppUserJid::ParseResource(FromJid.Resource, SenderAppId, SenderPlatform);
	const FString OwnAppId = KovoSubsystem ? KovoSubsystem->GetAppId() : FString();
	const bool bSameClient = !SenderAppId.IsEmpty() && SenderAppId.Equals(OwnAppId, ESearchCase::CaseSensitive);

	// Party peers are users of our own server: a sender of another domain is no member of anything.
	const FString OwnDomain = OwnJid.Domain.IsEmpty() ? Connection->GetServer().Domain : OwnJid.Domain;
	// An own address without a domain falls back to the domain of the server. A sender without a
	// domain gets no such help and is refused.
	const bool bOwnDomain = !FromJid.Domain.IsEmpty() && FromJid.Domain.Equals(OwnDomain, ESearchCase::IgnoreCase);

	// Stays null for a foreign domain, an empty sender id, another application sending anything
	// but an invitation or its answer, and a type for which no record is created. These are all
	// reported as "unknown" below, so that word does not prove that the type itself was unknown.
	TSharedPtr<FPartyMessageKovo> Record;
	const EPartyMessageTypeKovo Type = PartyMessageTypesKovo::FromString(Message->Type);
	if (bOwnDomain && !SenderId.ToString().IsEmpty())
	{
		// Invitations and their answers come from any application; the rest only from ours.
		if (Type == EPartyMessageTypeKovo::Invitation || Type == EPartyMessageTypeKovo::InvitationResponse || bSameClient)
		{
			Record = CreatePartyMessageRecord(Type);
		}
	}

	FString Error;
	// What the refusal is, in words of ours: the limiter's kinds stay few whatever peers send.
	const TCHAR* ErrorKind = TEXT("unknown");
	if (!Record.IsValid())
	{
		Error = FString::Printf(TEXT("unknown message of type %s from %s"), *Message->Type, *SenderId.ToString());
	}
	else
	{
		// A payload that is not a JSON object leaves the defaults, which fail validation below.
		Record->FromJson(Message->Payload);
		// Tested after parsing, since FromJson's own result is not looked at. PartyId in the error
		// text is whatever the payload held and may be empty.
		if (!Record->IsValid())
		{
			ErrorKind = TEXT("malformed");
			Error = FString::Printf(TEXT("malformed message of type %s from %s for party %s"), *Message->Type, *SenderId.ToString(), *Record->PartyId);
		}
	}

	if (Error.IsEmpty())
	{
		// Comes after validation, so refused messages take no place in the bounded memory and
		// cannot push out the digests of good ones. It comes before dispatch, so a repeat never
		// reaches a handler twice while its digest is remembered.
		if (IsRepeatedMessage(OwnJid, FromJid, *Message))
		{
			KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::XmppMessage OnReceived repeat ignored type=%s user=%s from=%s"),
				*Message->Type, *OwnJid.GetFullPath(), *FromJid.GetFullPath());
			return;
		}
		// Handlers return nothing. The success lines that follow mean that the message was handed
		// over, and a handler may still have turned it down.
		DispatchPartyMessage(LocalUserId, SenderId, FromJid, Record.ToSharedRef());
		if (IsDataType(Type))
		{
			KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::XmppMessage OnReceived success type=%s user=%s from=%s"),
				*Message->Type, *OwnJid.GetFullPath(), *FromJid.GetFullPath());
			KOVO_PARTY_LOG(VeryVerbose, TEXT("FOnlinePartySystemKovo::XmppMessage OnReceived success payload=%s"),
				*RedactPartyPayloadForLog(Message->Payload));
		}
		else
		{
			KOVO_PARTY_LOG(Verbose, TEXT("FOnlinePartySystemKovo::XmppMessage OnReceived success type=%s user=%s from=%s payload=%s"),
				*Message->Type, *OwnJid.GetFullPath(), *FromJid.GetFullPath(), *RedactPartyPayloadForLog(Message->Payload));
		}
		return;
	}
	// Built from our own words and the parsed type instead of the raw type text, which a peer
	// could vary without end. The peer is named by id and domain without the resource, so it stays
	// the same peer when its resource changes.
	const FString Kind = FString::Printf(TEXT("XmppMessage OnReceived failure, %s message of type %s"), ErrorKind,
		Type == EPartyMessageTypeKovo::Count ? TEXT("other") : *PartyMessageTypesKovo::ToString(Type));
	LOG_LINE_LIMITED(PeerWarnings, Kind, FromJid.Id + TEXT("@") + FromJid.Domain, LogOnlineParty, Warning,
		TEXT("%sFOnlinePartySystemKovo::XmppMessage OnReceived failure sameclient=%s error=%s type=%s user=%s from=%s payload=%s"), TEXT("OSS::Party: "),
		bSameClient ? TEXT("true") : TEXT("false"), *Error, *Message->Type, *OwnJid.GetFullPath(), *FromJid.GetFullPath(),
		*RedactPartyPayloadForLog(Message->Payload));
}

// Tells whether this message was seen recently and remembers it if not, so call it once per
// message: a second call with the same message returns true. RecentMessages keeps the digests in a
// ring by age, RecentMessageSet holds the same digests for quick lookup, and the two must change
// together.
bool FOnlinePartySystemKovo::IsRepeatedMessage(const FXmppUserJid& OwnJid, const FXmppUserJid& FromJid, const FXmppMessage& Message)
{
	// A digest, not the texts: payloads can be large. Each text goes in with its length, so
	// that no two different messages feed the same bytes.
	FSHA1 Digest;
	// The length keeps neighbouring texts apart: "ab" then "c" feeds 2, ab, 1, c, while "a" then
	// "bc" feeds 1, a, 2, bc. Without it both would feed abc.
	auto Add = [&Digest](const FString& Text)
	{
		const uint32 Len = static_cast<uint32>(Text.Len());
		Digest.Update(reinterpret_cast<const uint8*>(&Len), sizeof(Len));
		Digest.UpdateWithString(*Text, Len);
	};
	Add(OwnJid.GetFullPath());
	Add(FromJid.GetFullPath());
	Add(Message.Type);
	Add(Message.Payload);
	// With the timestamp in the digest, the same content sent again at another time is a new
	// message and not a repeat.
	const int64 Ticks = Message.Timestamp.GetTicks();
	Digest.Update(reinterpret_cast<const uint8*>(&Ticks), sizeof(Ticks));
	const FSHAHash Hash = Digest.Finalize();
	if (RecentMessageSet.Contains(Hash))
	{
		return true;
	}
	// The ring first grows to MaxRecentMessages and then overwrites its oldest entry. With a limit
	// of 3 holding A, B, C and the index at 0, D replaces A and the index becomes 1. After slot 2
	// it returns to 0, because (2 + 1) % 3 is 0.
	if (RecentMessages.Num() < MaxRecentMessages)
	{
		RecentMessages.Add(Hash);
	}
	else
	{
		// Must run before the slot is overwritten. Afterwards the old digest would be lost, would
		// stay in the set for good, and would mark its message as a repeat forever.
		RecentMessageSet.Remove(RecentMessages[NextRecentMessage]);
		RecentMessages[NextRecentMessage] = Hash;
		NextRecentMessage = (NextRecentMessage + 1) % MaxRecentMessages;
	}
	RecentMessageSet.Add(Hash);
	return false;
}

// Picks the handler by the record's own type. The casts are unchecked, so GetMessageType must
// match the class that CreatePartyMessageRecord made for that type; a new type needs both to
// agree. Handlers that take SenderJid also see the sender's resource, which SenderId lacks.
// Message refers to the caller's record, so a handler must copy what it wants to keep.
void FOnlinePartySystemKovo::DispatchPartyMessage(const FUniqueNetIdString& LocalUserId, const FUniqueNetIdString& SenderId, const FXmppUserJid& SenderJid, const TSharedRef<FPartyMessageKovo>& Record)
{
	const FPartyMessageKovo& Message = *Record;
	switch (Message.GetMessageType())
	{
	case EPartyMessageTypeKovo::Invitation:
		OnPartyInvitationMessageReceived(LocalUserId, SenderId, SenderJid, static_cast<const FPartyInvitationMessageKovo&>(Message), false);
		break;
	case EPartyMessageTypeKovo::InvitationResponse:
		OnPartyInvitationResponseMessageReceived(LocalUserId, SenderId, static_cast<const FPartyInvitationResponseMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::JoinRequest:
		OnPartyJoinRequestMessageReceived(LocalUserId, SenderId, SenderJid, static_cast<const FPartyJoinRequestMessageKovo&>(Message), false);
		break;
	case EPartyMessageTypeKovo::JoinRequestApproved:
		OnPartyJoinRequestApprovedMessageReceived(LocalUserId, SenderId, SenderJid, static_cast<const FPartyJoinRequestApprovedMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::JoinRequestRejected:
		OnPartyJoinRequestRejectedMessageReceived(LocalUserId, SenderId, static_cast<const FPartyJoinRequestRejectedMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::JoinAcknowledged:
		OnPartyJoinAcknowledgedMessageReceived(LocalUserId, SenderId, SenderJid, static_cast<const FPartyJoinAcknowledgedMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::JoinAcknowledgedResponse:
		OnPartyJoinAcknowledgedResponseMessageReceived(LocalUserId, SenderId, static_cast<const FPartyJoinAcknowledgedResponseMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::LeaveRequest:
		OnPartyLeaveRequestMessageReceived(LocalUserId, SenderId, static_cast<const FPartyLeaveRequestMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::LeaveRequestResponse:
		OnPartyLeaveRequestResponseMessageReceived(LocalUserId, SenderId, static_cast<const FPartyLeaveRequestResponseMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::MemberPromoteRequest:
		OnPartyMemberPromoteRequestMessageReceived(LocalUserId, SenderId, static_cast<const FPartyMemberPromoteRequestMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::MemberPromoteRequestResponse:
		OnPartyMemberPromoteRequestResponseMessageReceived(LocalUserId, SenderId, static_cast<const FPartyMemberPromoteRequestResponseMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::MemberKickRequest:
		OnPartyMemberKickRequestMessageReceived(LocalUserId, SenderId, static_cast<const FPartyMemberKickRequestMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::MemberKickRequestResponse:
		OnPartyMemberKickRequestResponseMessageReceived(LocalUserId, SenderId, static_cast<const FPartyMemberKickRequestResponseMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::MemberJoined:
		OnPartyMemberJoinedMessageReceived(LocalUserId, SenderId, static_cast<const FPartyMemberJoinedMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::MemberExited:
		OnPartyMemberExitedMessageReceived(LocalUserId, SenderId, static_cast<const FPartyMemberExitedMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::MemberPromoted:
		OnPartyMemberPromotedMessageReceived(LocalUserId, SenderId, static_cast<const FPartyMemberPromotedMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::UpdatePartyConfiguration:
		OnPartyUpdateInfoMessageReceived(LocalUserId, SenderId, static_cast<const FPartyUpdateInfoMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::Data:
		OnPartyDataMessageReceived(LocalUserId, SenderId, static_cast<const FPartyDataMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::MemberData:
		OnPartyMemberDataMessageReceived(LocalUserId, SenderId, static_cast<const FPartyMemberDataMessageKovo&>(Message));
		break;
	case EPartyMessageTypeKovo::CreateRequest:
	case EPartyMessageTypeKovo::CreateRequestApproved:
	case EPartyMessageTypeKovo::Count:
		// The receive path makes no record for these.
		break;
	}
}
