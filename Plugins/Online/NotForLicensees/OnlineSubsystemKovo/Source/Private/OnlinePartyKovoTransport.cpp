#include "OnlinePartyKovo.h"

#include "OnlineSubsystemKovo.h"
#include "XmppMessages.h"

bool FOnlinePartySystemKovo::SendXmppMessage(const FUniqueNetId& /*LocalUserId*/, const FUniqueNetId& /*RecipientId*/, const FPartyMessageKovo& /*Message*/, const FString& /*RecipientResource*/)
{
	return false;
}

bool FOnlinePartySystemKovo::SendXmppMessageToParty(const FUniqueNetId& /*LocalUserId*/, const FOnlinePartyInfoKovo& /*Party*/, const FPartyMessageKovo& /*Message*/, bool /*bSkipLocalUser*/, const FUniqueNetId& /*ExcludedUserId*/)
{
	return false;
}

// Party messages are not read yet.
void FOnlinePartySystemKovo::XmppMessage(const TSharedRef<IXmppConnection>& /*Connection*/, const FXmppUserJid& /*FromJid*/, const TSharedRef<FXmppMessage>& /*Message*/)
{
}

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
