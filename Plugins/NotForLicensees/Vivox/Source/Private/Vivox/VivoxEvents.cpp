// The client layer's events as the game sees them: flags, held requests and player states.
#include "Vivox/Vivox.h"

using namespace VivoxClientApi;

namespace
{
// Null becomes an empty string, so the log calls can dereference the result.
FString Widen(const char* Text) { return FString(FANSIToTCHAR(Text != nullptr ? Text : "").Get()); }
FString Widen(const std::string& Text) { return FString(FANSIToTCHAR(Text.c_str(), static_cast<int32>(Text.size())).Get()); }
} // namespace

void FVivox::onConnectCompleted(const Uri&)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onConnectCompleted"));
	bConnected = true;
	// Broadcast after the flag is set, so a listener that asks IsConnected gets true.
	OnVoiceChatConnected.Broadcast();
}

void FVivox::onConnectFailed(const Uri&, VCSStatus)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onConnectFailed"));
	bConnected = false;
}

void FVivox::onDisconnected(const Uri&, VCSStatus)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onDisconnected"));
	bConnected = false;
	// No participant updates follow a lost connection, so a player shown as talking would stay
	// that way.
	ClearTalkingFlags();
}

void FVivox::onLoginCompleted(const AccountName&)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onLoginCompleted"));
	bLoggedIn = true;
	bLoggingIn = false;
	// Must follow the flags: JoinChannelUsingToken sends a join only when bLoggedIn is set, and
	// would hold it again otherwise.
	IssuePendingJoin();
}

void FVivox::onLoginFailed(const AccountName& Name, VCSStatus Status)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onLoginFailed %s %s"), *Widen(Name.ToString()), *Widen(vx_get_error_string(Status)));
	// A held join is kept, and goes out if a later login succeeds.
	bLoggedIn = false;
	bLoggingIn = false;
}

void FVivox::onLogoutCompleted(const AccountName& Name)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onLogoutCompleted"));
	// Cleared before the held login is sent, or Login would only hold it again.
	bLoggingOut = false;
	// The end of some other account's login leaves the current session's flags alone.
	if (Name == LoginAccountName)
	{
		// Also the end of a session that the connection took down with it.
		bLoggedIn = false;
		bLoggingIn = false;
		if (bJoining)
		{
			// The join ended with its session; this also applies a microphone choice that was
			// waiting for it.
			EndJoin();
		}
	}
	if (!PendingLoginToken.IsEmpty())
	{
		// Copies, because Login empties the held strings while its parameters would still refer to
		// them.
		const FString Name = PendingLoginName;
		const FString Token = PendingLoginToken;
		Login(Name, Token);
	}
}

void FVivox::onLogoutFailed(const AccountName&, VCSStatus)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onLogoutFailed"));
	// The client layer keeps the login up after a failed logout; so does the module, and a
	// login held meanwhile waits for the next completed logout.
	bLoggingOut = false;
	// Logout had cleared this flag in advance; without restoring it, joins would be held although
	// the session is up.
	bLoggedIn = true;
}

void FVivox::onChannelJoined(const AccountName&, const Uri& ChannelUri)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onChannelJoined %s"), *Widen(ChannelUri.ToString()));
	CurrentChannel = Widen(ChannelUri.ToString());
	// The URI is kept beside its text, for the mute requests and for the comparison in
	// onChannelExited.
	CurrentChannelUri = ChannelUri;
	// Ends this join before the held one is sent; with bJoining still set, the held one would just
	// be stored again.
	EndJoin();
	IssuePendingJoin();
}

void FVivox::onChannelJoinFailed(const AccountName&, const Uri& ChannelUri, VCSStatus)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onChannelJoinFailed %s"), *Widen(ChannelUri.ToString()));
	CurrentChannel.Empty();
	EndJoin();
	// A failed join does not block the next: the one held meanwhile is tried now.
	IssuePendingJoin();
}

void FVivox::onChannelExited(const AccountName& Name, const Uri& ChannelUri, VCSStatus ReasonCode)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onChannelExited %s %s %d"), *Widen(Name.ToString()), *Widen(ChannelUri.ToString()), ReasonCode);
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("%s"), *Widen(vx_get_error_string(ReasonCode)));
	// An exit from another channel leaves the name in place. After a move from A to B, with B
	// already reported as joined, the late exit of A does not clear B.
	if (ChannelUri == CurrentChannelUri)
	{
		CurrentChannel.Empty();
	}
	// A 500 exit, or the exit of the channel being joined, is a failed join: told to the game
	// once, and last, since its handler may call straight back (leave, join, disconnect).
	const bool bJoinFailed = ReasonCode == 500 || (bJoining && ChannelUri == JoiningChannelUri);
	if (bJoinFailed)
	{
		LOG_LINE(LogQoVoiceChat, Warning, TEXT("Channel join failed %s %s"), *Widen(Name.ToString()), *Widen(ChannelUri.ToString()));
		// JoiningChannelUri is kept: only the flag ends here.
		bJoining = false;
		// The join is over, so a microphone choice made during it is applied now.
		ApplyMicrophoneMute();
	}
	// Runs for every exit, failed join or not, and before the broadcast, so listeners find the
	// flags already cleared.
	ClearTalkingFlags();
	if (bJoinFailed)
	{
		OnVoiceChannelJoinFailed.Broadcast();
	}
}

void FVivox::onParticipantAdded(const AccountName& Name, const Uri& ChannelUri, const Uri& ParticipantUri, bool)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onParticipantAdded %s"), *Widen(ParticipantUri.ToString()));
	const FString PlayerName = PlayerNameFromParticipantUri(Widen(ParticipantUri.ToString()));
	// Only remembered mutes need work here; an empty name means the URI held no player.
	if (PlayerName.IsEmpty() || !IsPlayerMuted(PlayerName))
	{
		return;
	}
	// Sends the remembered mute for this channel. Account and channel come from the event, so this
	// does not depend on CurrentChannelUri being set yet.
	const VCSStatus Status = Connection.SetParticipantMutedForMe(Name, ParticipantUri, ChannelUri, true);
	ensure(Status == 0);
	// A player state created after MutePlayer ran has not been marked yet.
	SetPlayerMutedFlag(PlayerName, true);
}

void FVivox::onParticipantLeft(const AccountName&, const Uri&, const Uri& ParticipantUri, bool, ParticipantLeftReason)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onParticipantLeft %s"), *Widen(ParticipantUri.ToString()));
	const FString PlayerName = PlayerNameFromParticipantUri(Widen(ParticipantUri.ToString()));
	if (!PlayerName.IsEmpty())
	{
		// No further update will come for someone who has left, so the talking mark is removed
		// here.
		SetPlayerTalkingFlag(PlayerName, false);
	}
}

void FVivox::onParticipantUpdated(const AccountName&, const Uri&, const Uri& ParticipantUri, bool, bool bSpeaking, double, bool)
{
	LOG_LINE(LogQoVoiceChat, VeryVerbose, TEXT("onParticipantUpdated %s speaking:%d"), *Widen(ParticipantUri.ToString()), bSpeaking ? 1 : 0);
	const FString PlayerName = PlayerNameFromParticipantUri(Widen(ParticipantUri.ToString()));
	if (!PlayerName.IsEmpty())
	{
		// Follows the speaking state both ways, so the mark goes out when the player falls silent.
		SetPlayerTalkingFlag(PlayerName, bSpeaking);
	}
}

// This and the next two device events only log; IsUsingChosenInputDevice asks Connection instead
// of relying on them.
void FVivox::onOperatingSystemChosenAudioInputDeviceChanged(const AudioDeviceId& Device)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onOperatingSystemChosenAudioInputDeviceChanged %s"), *Widen(Device.GetAudioDeviceDisplayName()));
}

void FVivox::onSetApplicationChosenAudioInputDeviceCompleted(const AudioDeviceId& Device)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onSetApplicationChosenAudioInputDeviceCompleted %s"), *Widen(Device.GetAudioDeviceDisplayName()));
}

void FVivox::onSetApplicationChosenAudioInputDeviceFailed(const AudioDeviceId& Device, VCSStatus)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("onSetApplicationChosenAudioInputDeviceFailed %s"), *Widen(Device.GetAudioDeviceDisplayName()));
}

// Nothing in this module depends on this event.
void FVivox::onSetChannelTransmissionToAllCompleted(const AccountName&) {}
