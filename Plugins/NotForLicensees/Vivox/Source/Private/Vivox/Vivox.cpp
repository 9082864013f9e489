/*
 * Runs the game's voice chat: names become accounts and SIP URIs, requests go out through
 * Connection, and flags record which of them are under way. A status of 0 means only that a
 * request was accepted; its outcome comes later through the on... event handlers, which update the
 * same flags. A login asked for during a logout, and a join asked for before login or during
 * another join, wait in the Pending strings until an event sends them. Mutes are remembered by
 * player name, so they outlast a channel, and are mirrored in the player states.
 */
#include "Vivox/Vivox.h"

#include "Engine/World.h"
#include "QoGameState.h"

#include <cmath>
#include <new>

DEFINE_LOG_CATEGORY(LogQoVoiceChat);

using namespace VivoxClientApi;

const TCHAR* const FVivox::VoiceServerUri = TEXT("https://api.voice.vostrel.test/api2/");
const TCHAR* const FVivox::VoiceSipDomain = TEXT("voice.vostrel.test");

namespace
{
// Narrow text for the client layer: characters 0-127 are kept, any other becomes '?'. The text
// itself is never logged (it may be a token).
std::string ToAnsi(const FString& Text)
{
	FTCHARToANSI Converted(*Text);
	if (Converted.HadReplacements())
	{
		LOG_LINE(LogQoVoiceChat, Log, TEXT("Text passed to voice chat held characters outside 0-127; they were replaced with '?'"));
	}
	// Copies the text out, since the converter's buffer ends with this function.
	return std::string(Converted.Get(), static_cast<size_t>(Converted.Length()));
}

// The client layer's 8-bit text, widened byte by byte (a byte above 127 becomes '?').
FString FromAnsi(const char* Text) { return FString(FANSIToTCHAR(Text != nullptr ? Text : "").Get()); }
FString FromAnsi(const std::string& Text) { return FString(FANSIToTCHAR(Text.c_str(), static_cast<int32>(Text.size())).Get()); }

FString ErrorText(VCSStatus Status) { return FromAnsi(vx_get_error_string(Status)); }

// v x 20 + 40, truncated toward zero; a level too large for an int (an infinite volume, say)
// becomes the largest int, which the client layer refuses like any level above its range.
int VolumeLevel(float Volume)
{
	// A volume of 1 gives 60, 0.5 gives 50, and a volume just above 0 gives 40.
	const double Level = static_cast<double>(Volume) * 20.0 + 40.0;
	// The limit is tested before the cast because converting a double outside int's range is
	// undefined. Both callers pass only volumes above 1e-8, so NaN and negative values do not get
	// here.
	return Level >= 2147483647.0 ? 2147483647 : static_cast<int>(Level);
}

// Visits the player states of the first game world, as the game state lists them.
template <typename FVisitor>
void ForEachPlayerState(FVisitor&& Visit)
{
	if (GEngine == nullptr)
	{
		return;
	}
	UWorld* World = nullptr;
	for (const FWorldContext& Context : GEngine->GetWorldContexts())
	{
		// Only a world of type Game counts; editor and preview worlds are passed over.
		if (Context.World() != nullptr && Context.World()->WorldType == EWorldType::Game)
		{
			World = Context.World();
			break;
		}
	}
	if (World == nullptr)
	{
		return;
	}
	AQoGameState* GameState = World->GetGameState<AQoGameState>();
	if (GameState == nullptr || GameState->PlayerArray.Num() == 0)
	{
		return;
	}
	for (APlayerState* Entry : GameState->PlayerArray)
	{
		// Null entries and player states of another class fail the cast and are skipped.
		if (AQoPlayerState* PlayerState = Cast<AQoPlayerState>(Entry))
		{
			Visit(*PlayerState);
		}
	}
}
} // namespace

// Entry point with an unmangled, exported name, so that it can be looked up in the built library.
// The nothrow form returns null when memory runs out instead of throwing through a C interface.
extern "C" __attribute__((visibility("default"))) IModuleInterface* InitializeModule()
{
	FVivox* Module = new (std::nothrow) FVivox();
	return Module;
}

FVivox::FVivox() : WindowsMarshaller(GetModuleHandleW(nullptr))
{
	SetConnection(&Connection);
	SetAbortOnAssertion(false);
}

FVivox::~FVivox() = default;

void FVivox::StartupModule()
{
	// Initialize comes before Connect because it stores the handler that receives the events. The
	// two false values turn off multiple channels and multiple logins, which fits the single
	// channel and login tracked here.
	Connection.Initialize(static_cast<WindowsMarshaller*>(this), IClientApiEventHandler::LogLevelWarning, false, false);
	Connect();
	IModularFeatures::Get().RegisterModularFeature(IVoiceChatFeature::GetModularFeatureName(), static_cast<IVoiceChatFeature*>(this));
}

void FVivox::ShutdownModule()
{
	// The cast matches the one in StartupModule, so the pointer withdrawn is the pointer that was
	// registered.
	IModularFeatures::Get().UnregisterModularFeature(IVoiceChatFeature::GetModularFeatureName(), static_cast<IVoiceChatFeature*>(this));
}

AccountName FVivox::MakeAccountName(const FString& PlayerName) const { return AccountName(ToAnsi(PlayerName).c_str()); }

Uri FVivox::MakeChannelUri(const FString& ChannelName) const
{
	// A channel name that would change the URI's meaning gives no URI, so the join is refused.
	// Its length is bounded only by what a URI holds (the Uri refuses one too long).
	const std::string Name = ToAnsi(ChannelName);
	if (Name.empty() || !IsSipSafeText(Name.c_str()))
	{
		return Uri();
	}
	return Uri(ToAnsi(FString::Printf(TEXT("sip:confctl-g-%s@%s"), *ChannelName, VoiceSipDomain)).c_str());
}

Uri FVivox::MakeParticipantUri(const FString& PlayerName) const
{
	return Uri(ToAnsi(FString::Printf(TEXT("sip:.%s.@%s"), *PlayerName, VoiceSipDomain)).c_str());
}

FString FVivox::PlayerNameFromParticipantUri(const FString& ParticipantUri)
{
	const int32 Prefix = 5;
	const int32 Suffix = 2 + FCString::Strlen(VoiceSipDomain);
	const int32 Length = ParticipantUri.Len() - Prefix - Suffix;
	// A URI too short to hold a name gives an empty string, which the participant events take as
	// no player.
	if (Length <= 0)
	{
		return FString();
	}
	return ParticipantUri.Mid(Prefix, Length);
}

bool FVivox::Exec(UWorld*, const TCHAR* Cmd, FOutputDevice&)
{
	const TCHAR* Stream = Cmd;
	if (FParse::Command(&Stream, TEXT("VIVOXINFO")))
	{
		LOG_LINE(LogQoVoiceChat, Log, TEXT("Connected: %s"), IsConnected() ? TEXT("YES") : TEXT("NO"));
		LOG_LINE(LogQoVoiceChat, Log, TEXT("Logged in: %s"), IsLoggedIn() ? TEXT("YES") : TEXT("NO"));
		const FString Channel = GetCurrentChannel();
		LOG_LINE(LogQoVoiceChat, Log, TEXT("Channel: %s"), Channel.IsEmpty() ? TEXT("NO CHANNEL") : *Channel);
		return true;
	}
	// The build is tested first, so in other builds the command is not consumed and the function
	// returns false.
	if (FBuildFlavour::IsTestBuild() && FParse::Command(&Stream, TEXT("VIVOXDELAYJOINDEBUG")))
	{
		IssuePendingJoin();
		return true;
	}
	return false;
}

void FVivox::Connect()
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("Connect"));
	// bConnected is not set here: a status of 0 only starts the attempt, and onConnectCompleted
	// reports success.
	const VCSStatus Status = Connection.Connect(Uri(ToAnsi(VoiceServerUri).c_str()));
	if (!ensure(Status == 0))
	{
		LOG_LINE(LogQoVoiceChat, Warning, TEXT("Connect failed: %s"), *ErrorText(Status));
	}
}

void FVivox::Disconnect()
{
	// The logins end with the connection: a login or join held for later has nothing to go out
	// on. The client layer reports how each login, logout, join and channel ended.
	PendingLoginName.Empty();
	PendingLoginToken.Empty();
	PendingJoinPlayerName.Empty();
	PendingJoinChannel.Empty();
	PendingJoinToken.Empty();
	// The held requests had to be emptied first, because onLogoutCompleted logs in again whenever
	// it finds a held token.
	Connection.Disconnect(Uri(ToAnsi(VoiceServerUri).c_str()));
}

void FVivox::Login(const FString& PlayerName, const FString& Token)
{
	// Tested first because Logout clears bLoggedIn and bLoggingIn at once; only bLoggingOut shows
	// that the old session is still closing. A later login replaces the one held.
	if (bLoggingOut)
	{
		LOG_LINE(LogQoVoiceChat, Verbose, TEXT("Delaying login until logout is complete"));
		PendingLoginName = PlayerName;
		PendingLoginToken = Token;
		return;
	}
	// The name is not compared: changing to another player takes a Logout first.
	if (bLoggedIn)
	{
		LOG_LINE(LogQoVoiceChat, Verbose, TEXT("Already logged in"));
		return;
	}
	if (bLoggingIn)
	{
		LOG_LINE(LogQoVoiceChat, Verbose, TEXT("Already logging in"));
		return;
	}
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("Login %s"), *PlayerName);
	// Set before the request goes out, so that an event raised inside the call is not overwritten
	// afterwards.
	bLoggingIn = true;
	const AccountName Name = MakeAccountName(PlayerName);
	const VCSStatus Status = Connection.Login(Name, ToAnsi(Token).c_str());
	if (!ensure(Status == 0))
	{
		LOG_LINE(LogQoVoiceChat, Warning, TEXT("Login failed: %s"), *ErrorText(Status));
		// Refused at once: no event will come to clear the flag.
		bLoggingIn = false;
	}
	else
	{
		// Logout and onLogoutCompleted compare against this name to tell whether the current login
		// is meant.
		LoginAccountName = Name;
	}
	// Emptied after a refusal too, so a refused login is not repeated. A caller passing the held
	// strings themselves must pass copies.
	PendingLoginName.Empty();
	PendingLoginToken.Empty();
}

void FVivox::Logout(const FString& PlayerName)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("Logout %s"), *PlayerName);
	const AccountName Name = MakeAccountName(PlayerName);
	// The client layer sends a logout, and so reports its end, only for a login it made.
	const bool bWillBeAnswered = (bLoggedIn || bLoggingIn) && Name.IsValid() && Name == LoginAccountName;
	const VCSStatus Status = Connection.Logout(Name);
	if (!ensure(Status == 0))
	{
		LOG_LINE(LogQoVoiceChat, Warning, TEXT("Logout failed: %s"), *ErrorText(Status));
	}
	// The session counts as over at once, without waiting for the event; onLogoutFailed sets
	// bLoggedIn again.
	bLoggedIn = false;
	bLoggingIn = false;
	bJoining = false;
	// Set only when an event will come to clear it, or later logins would be held for good. The OR
	// matters for a second Logout: it finds both login flags false, yet the first answer is still
	// awaited.
	bLoggingOut = bLoggingOut || (Status == 0 && bWillBeAnswered);
	// With bJoining cleared, a microphone choice held for the join can take effect.
	ApplyMicrophoneMute();
}

void FVivox::JoinChannelUsingToken(const FString& PlayerName, const FString& Channel, const FString& Token)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("JoinChannelUsingToken %s %s"), *PlayerName, *Channel);
	if (bLoggedIn && !bJoining)
	{
		ensure(!PlayerName.IsEmpty());
		ensure(!Channel.IsEmpty());
		ensure(!Token.IsEmpty());
		const AccountName Name = MakeAccountName(PlayerName);
		const Uri ChannelUri = MakeChannelUri(Channel);
		// MutePlayer and UnMutePlayer send their requests under this account.
		JoinedAccountName = Name;
		bJoining = true;
		// Lets onChannelExited recognise that the channel being joined is the one that closed.
		JoiningChannelUri = ChannelUri;
		const VCSStatus Status = Connection.JoinChannel(Name, ChannelUri, ToAnsi(Token).c_str(), 1);
		if (!ensure(Status == 0))
		{
			LOG_LINE(LogQoVoiceChat, Warning, TEXT("JoinChannel failed: %s"), *ErrorText(Status));
			// Refused at once: no event will come to end the join.
			EndJoin();
		}
		// Emptied whether or not the join was accepted, so IssuePendingJoin does not send the same
		// one twice.
		PendingJoinPlayerName.Empty();
		PendingJoinChannel.Empty();
		PendingJoinToken.Empty();
		return;
	}
	if (bLoggedIn)
	{
		LOG_LINE(LogQoVoiceChat, Verbose, TEXT("Delaying join until previous join is complete"));
	}
	else if (bLoggingIn)
	{
		LOG_LINE(LogQoVoiceChat, Verbose, TEXT("Delaying join until login is successful"));
	}
	else
	{
		LOG_LINE(LogQoVoiceChat, Verbose, TEXT("Not logged in, cannot join a channel, delaying join anyway just in case login is super delayed"));
	}
	// There is one slot: while A is being joined, asking for B and then C keeps only C.
	PendingJoinPlayerName = PlayerName;
	PendingJoinChannel = Channel;
	PendingJoinToken = Token;
}

// Only sends the request; CurrentChannel stays set until onChannelExited reports the exit.
void FVivox::LeaveChannel(const FString& PlayerName, const FString& Channel)
{
	LOG_LINE(LogQoVoiceChat, Verbose, TEXT("LeaveChannel %s"), *Channel);
	const VCSStatus Status = Connection.LeaveChannel(MakeAccountName(PlayerName), MakeChannelUri(Channel));
	if (!ensure(Status == 0))
	{
		LOG_LINE(LogQoVoiceChat, Warning, TEXT("LeaveChannel failed: %s"), *ErrorText(Status));
	}
}

FDelegateHandle FVivox::AddOnVoiceChatConnectedDelegate(const FOnVoiceChatConnectedDelegate& Delegate)
{
	return OnVoiceChatConnected.Add(Delegate);
}

void FVivox::ClearOnVoiceChatConnectedDelegate(FDelegateHandle Handle) { OnVoiceChatConnected.Remove(Handle); }

FDelegateHandle FVivox::AddOnVoiceChannelJoinFailedDelegate(const FOnVoiceChannelJoinFailedDelegate& Delegate)
{
	return OnVoiceChannelJoinFailed.Add(Delegate);
}

void FVivox::ClearOnVoiceChannelJoinFailedDelegate(FDelegateHandle Handle) { OnVoiceChannelJoinFailed.Remove(Handle); }

void FVivox::SetSpeakerVolume(float Volume)
{
	// Anything up to 1e-8 counts as silence, and so do negative values and NaN. Silence mutes the
	// device and leaves its level as it was.
	if (Volume > 1e-8f)
	{
		Connection.SetAudioOutputDeviceMuted(false);
		Connection.SetMasterAudioOutputDeviceVolume(VolumeLevel(Volume));
	}
	else
	{
		Connection.SetAudioOutputDeviceMuted(true);
	}
}

void FVivox::SetMicrophoneVolume(float Volume)
{
	if (Volume > 1e-8f)
	{
		// A raised volume ends only the mute that a volume of 0 made, not the user's own.
		bMicrophoneMutedByVolume = false;
		ApplyMicrophoneMute();
		Connection.SetMasterAudioInputDeviceVolume(VolumeLevel(Volume));
	}
	else
	{
		// Kept apart from the user's own mute, so that raising the volume later cannot undo a
		// choice the user made.
		bMicrophoneMutedByVolume = true;
		ApplyMicrophoneMute();
	}
}

void FVivox::SetMicrophoneMuted(bool bMuted)
{
	if (bJoining)
	{
		// Applied when the join ends.
		PendingMicrophoneMuted = bMuted;
		return;
	}
	// Drops an older waiting choice, which ApplyMicrophoneMute would otherwise put over this one.
	PendingMicrophoneMuted.Reset();
	bMicrophoneMutedByUser = bMuted;
	ApplyMicrophoneMute();
}

void FVivox::ApplyMicrophoneMute()
{
	// Only the user's own mute waits for a join to end; a volume of 0 mutes at once.
	if (PendingMicrophoneMuted.IsSet() && !bJoining)
	{
		bMicrophoneMutedByUser = PendingMicrophoneMuted.GetValue();
		PendingMicrophoneMuted.Reset();
	}
	// Either reason is enough: if the user has muted and the volume goes from 0 to 1, the
	// microphone stays muted.
	Connection.SetAudioInputDeviceMuted(bMicrophoneMutedByUser || bMicrophoneMutedByVolume);
}

void FVivox::MutePlayer(const FString& PlayerName)
{
	// The test ignores case, so "Bob" and "bob" share one entry.
	if (!IsPlayerMuted(PlayerName))
	{
		MutedPlayers.Add(PlayerName);
	}
	// The list and the flag change whatever the request returns. A player who is not in the
	// channel yet is muted by onParticipantAdded on arrival.
	SetPlayerMutedFlag(PlayerName, true);
	const VCSStatus Status = Connection.SetParticipantMutedForMe(JoinedAccountName, MakeParticipantUri(PlayerName), CurrentChannelUri, true);
	if (Status != 0)
	{
		LOG_LINE(LogQoVoiceChat, Warning, TEXT("Vivox::MutePlayer returned status of %i (%s)"), Status, *ErrorText(Status));
	}
}

void FVivox::UnMutePlayer(const FString& PlayerName)
{
	// Ignores case as IsPlayerMuted does; otherwise a player muted under another spelling would
	// stay muted.
	MutedPlayers.RemoveAll([&PlayerName](const FString& Entry) { return Entry.Equals(PlayerName, ESearchCase::IgnoreCase); });
	SetPlayerMutedFlag(PlayerName, false);
	const VCSStatus Status = Connection.SetParticipantMutedForMe(JoinedAccountName, MakeParticipantUri(PlayerName), CurrentChannelUri, false);
	if (Status != 0)
	{
		LOG_LINE(LogQoVoiceChat, Warning, TEXT("Vivox::UnMutePlayer returned status of %i (%s)"), Status, *ErrorText(Status));
	}
}

bool FVivox::IsPlayerMuted(const FString& PlayerName)
{
	for (const FString& Entry : MutedPlayers)
	{
		if (Entry.Equals(PlayerName, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

bool FVivox::IsUsingChosenInputDevice() { return !Connection.IsUsingOperatingSystemChosenAudioInputDevice(); }

bool FVivox::IsUsingChosenOutputDevice() { return !Connection.IsUsingOperatingSystemChosenAudioOutputDevice(); }

// These names can be passed back to SetInputDevice, which widens device names in the same way
// before comparing.
void FVivox::GetInputDeviceNames(TArray<FString>& OutNames)
{
	OutNames.Empty();
	for (const AudioDeviceId& Device : Connection.GetAvailableAudioInputDevices())
	{
		OutNames.Add(FromAnsi(Device.GetAudioDeviceDisplayName()));
	}
}

void FVivox::GetOutputDeviceNames(TArray<FString>& OutNames)
{
	OutNames.Empty();
	for (const AudioDeviceId& Device : Connection.GetAvailableAudioOutputDevices())
	{
		OutNames.Add(FromAnsi(Device.GetAudioDeviceDisplayName()));
	}
}

// Picks a device by display name, ignoring case. Of several devices with the same name the first
// is taken; a name that matches none returns the choice to the operating system.
void FVivox::SetInputDevice(const FString& DeviceName)
{
	for (const AudioDeviceId& Device : Connection.GetAvailableAudioInputDevices())
	{
		if (FromAnsi(Device.GetAudioDeviceDisplayName()).ToLower().Equals(DeviceName.ToLower(), ESearchCase::CaseSensitive))
		{
			Connection.SetApplicationChosenAudioInputDevice(Device);
			return;
		}
	}
	Connection.UseOperatingSystemChosenAudioInputDevice();
}

// Follows the same matching and fallback as SetInputDevice.
void FVivox::SetOutputDevice(const FString& DeviceName)
{
	for (const AudioDeviceId& Device : Connection.GetAvailableAudioOutputDevices())
	{
		if (FromAnsi(Device.GetAudioDeviceDisplayName()).ToLower().Equals(DeviceName.ToLower(), ESearchCase::CaseSensitive))
		{
			Connection.SetApplicationChosenAudioOutputDevice(Device);
			return;
		}
	}
	Connection.UseOperatingSystemChosenAudioOutputDevice();
}

bool FVivox::IsConnected() { return bConnected; }

bool FVivox::IsLoggedIn() { return bLoggedIn; }

// This is the text of the channel's URI as onChannelJoined stored it, not the name given to
// JoinChannelUsingToken; empty means no channel.
FString FVivox::GetCurrentChannel() { return CurrentChannel; }

// The player name is matched against the text of UniqueId, ignoring case. Without a match nothing
// changes.
void FVivox::SetPlayerMutedFlag(const FString& PlayerName, bool bMuted)
{
	ForEachPlayerState([&](AQoPlayerState& PlayerState) {
		if (PlayerState.UniqueId.ToString().Equals(PlayerName, ESearchCase::IgnoreCase))
		{
			PlayerState.bIsVoiceMuted = bMuted ? 1 : 0;
		}
	});
}

void FVivox::SetPlayerTalkingFlag(const FString& PlayerName, bool bTalking)
{
	ForEachPlayerState([&](AQoPlayerState& PlayerState) {
		if (PlayerState.UniqueId.ToString().Equals(PlayerName, ESearchCase::IgnoreCase))
		{
			PlayerState.bIsTalking = bTalking ? 1 : 0;
		}
	});
}

void FVivox::ClearTalkingFlags()
{
	// During engine exit the world and its player states are left alone.
	if (GIsRequestingExit)
	{
		return;
	}
	ForEachPlayerState([](AQoPlayerState& PlayerState) { PlayerState.bIsTalking = 0; });
}

void FVivox::EndJoin()
{
	// Cleared before ApplyMicrophoneMute, which keeps the user's choice waiting as long as
	// bJoining is set.
	bJoining = false;
	JoiningChannelUri.Reset();
	ApplyMicrophoneMute();
}

void FVivox::IssuePendingJoin()
{
	if (!PendingJoinPlayerName.IsEmpty())
	{
		// Copies: the join empties the pending strings.
		const FString PlayerName = PendingJoinPlayerName;
		const FString Channel = PendingJoinChannel;
		const FString Token = PendingJoinToken;
		// If there is still no login, or another join is running, this puts the request back into
		// the held strings.
		JoinChannelUsingToken(PlayerName, Channel, Token);
	}
}
