// The voice plug-in's module object: the engine module, the game's voice interface, the
// console commands and the client layer's event handler, in one object on the game thread.
#pragma once

#include "CoreMinimal.h"
#include "HAL/ConsoleManager.h"
#include "Modules/ModuleManager.h"
#include "Vivox/VoiceChatFeature.h"
#include "VivoxClientApi/ClientConnection.h"
#include "VivoxClientApi/DebugClientApiEventHandler.h"

DECLARE_LOG_CATEGORY_EXTERN(LogQoVoiceChat, Log, VeryVerbose);

class FVivox : public FSelfRegisteringExec,
			   public IVoiceChatFeature,
			   public IModuleInterface,
			   public VivoxClientApi::WindowsMarshaller
{
public:
	// The voice service's API address and the domain that ends every SIP URI.
	static const TCHAR* const VoiceServerUri;
	static const TCHAR* const VoiceSipDomain;

	FVivox();
	~FVivox() override;

	// IModuleInterface
	void StartupModule() override;
	void ShutdownModule() override;

	// FSelfRegisteringExec
	bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar) override;

	// IVoiceChatFeature
	void Connect() override;
	void Disconnect() override;
	void Login(const FString& PlayerName, const FString& Token) override;
	void Logout(const FString& PlayerName) override;
	void JoinChannelUsingToken(const FString& PlayerName, const FString& Channel, const FString& Token) override;
	void LeaveChannel(const FString& PlayerName, const FString& Channel) override;
	FDelegateHandle AddOnVoiceChatConnectedDelegate(const FOnVoiceChatConnectedDelegate& Delegate) override;
	void ClearOnVoiceChatConnectedDelegate(FDelegateHandle Handle) override;
	FDelegateHandle AddOnVoiceChannelJoinFailedDelegate(const FOnVoiceChannelJoinFailedDelegate& Delegate) override;
	void ClearOnVoiceChannelJoinFailedDelegate(FDelegateHandle Handle) override;
	void SetSpeakerVolume(float Volume) override;
	void SetMicrophoneVolume(float Volume) override;
	void SetMicrophoneMuted(bool bMuted) override;
	void MutePlayer(const FString& PlayerName) override;
	void UnMutePlayer(const FString& PlayerName) override;
	bool IsPlayerMuted(const FString& PlayerName) override;
	bool IsUsingChosenInputDevice() override;
	bool IsUsingChosenOutputDevice() override;
	void GetInputDeviceNames(TArray<FString>& OutNames) override;
	void GetOutputDeviceNames(TArray<FString>& OutNames) override;
	void SetInputDevice(const FString& DeviceName) override;
	void SetOutputDevice(const FString& DeviceName) override;
	bool IsConnected() override;
	bool IsLoggedIn() override;
	FString GetCurrentChannel() override;

	// Client-layer events that the module acts on.
	void onConnectCompleted(const VivoxClientApi::Uri& Server) override;
	void onConnectFailed(const VivoxClientApi::Uri& Server, VivoxClientApi::VCSStatus Status) override;
	void onDisconnected(const VivoxClientApi::Uri& Server, VivoxClientApi::VCSStatus Status) override;
	void onLoginCompleted(const VivoxClientApi::AccountName& AccountName) override;
	void onLoginFailed(const VivoxClientApi::AccountName& AccountName, VivoxClientApi::VCSStatus Status) override;
	void onLogoutCompleted(const VivoxClientApi::AccountName& AccountName) override;
	void onLogoutFailed(const VivoxClientApi::AccountName& AccountName, VivoxClientApi::VCSStatus Status) override;
	void onChannelJoined(const VivoxClientApi::AccountName& AccountName, const VivoxClientApi::Uri& ChannelUri) override;
	void onChannelJoinFailed(const VivoxClientApi::AccountName& AccountName, const VivoxClientApi::Uri& ChannelUri,
		VivoxClientApi::VCSStatus Status) override;
	void onChannelExited(const VivoxClientApi::AccountName& AccountName, const VivoxClientApi::Uri& ChannelUri,
		VivoxClientApi::VCSStatus ReasonCode) override;
	void onParticipantAdded(const VivoxClientApi::AccountName& AccountName, const VivoxClientApi::Uri& ChannelUri,
		const VivoxClientApi::Uri& ParticipantUri, bool bIsLoggedInUser) override;
	void onParticipantLeft(const VivoxClientApi::AccountName& AccountName, const VivoxClientApi::Uri& ChannelUri,
		const VivoxClientApi::Uri& ParticipantUri, bool bIsLoggedInUser, ParticipantLeftReason Reason) override;
	void onParticipantUpdated(const VivoxClientApi::AccountName& AccountName, const VivoxClientApi::Uri& ChannelUri,
		const VivoxClientApi::Uri& ParticipantUri, bool bIsLoggedInUser, bool bSpeaking, double Energy,
		bool bIsMutedForAll) override;
	void onOperatingSystemChosenAudioInputDeviceChanged(const VivoxClientApi::AudioDeviceId& Device) override;
	void onSetApplicationChosenAudioInputDeviceCompleted(const VivoxClientApi::AudioDeviceId& Device) override;
	void onSetApplicationChosenAudioInputDeviceFailed(const VivoxClientApi::AudioDeviceId& Device,
		VivoxClientApi::VCSStatus Status) override;
	void onSetChannelTransmissionToAllCompleted(const VivoxClientApi::AccountName& AccountName) override;

	// The player's name inside a participant URI ("sip:." name ".@" domain), taken by length;
	// empty when the URI is too short to hold one.
	static FString PlayerNameFromParticipantUri(const FString& ParticipantUri);

	// The player states are matched by their unique id's text, the name the player's voice
	// account is made from.
	void SetPlayerMutedFlag(const FString& PlayerName, bool bMuted);
	void SetPlayerTalkingFlag(const FString& PlayerName, bool bTalking);
	void ClearTalkingFlags();

	VivoxClientApi::ClientConnection& GetConnection() { return Connection; }

private:
	VivoxClientApi::AccountName MakeAccountName(const FString& PlayerName) const;
	VivoxClientApi::Uri MakeChannelUri(const FString& ChannelName) const;
	VivoxClientApi::Uri MakeParticipantUri(const FString& PlayerName) const;
	// Ends the join in progress: the flag, the URI, and a microphone mute held back meanwhile.
	void EndJoin();
	void IssuePendingJoin();
	void ApplyMicrophoneMute();

public:
	FOnVoiceChatConnected OnVoiceChatConnected;
	FOnVoiceChannelJoinFailed OnVoiceChannelJoinFailed;
	bool bConnected = false;
	bool bLoggedIn = false;
	bool bLoggingIn = false;
	bool bLoggingOut = false;
	bool bJoining = false;
	VivoxClientApi::Uri JoiningChannelUri;
	FString CurrentChannel;
	FString PendingLoginName;
	FString PendingLoginToken;
	FString PendingJoinPlayerName;
	FString PendingJoinChannel;
	FString PendingJoinToken;
	VivoxClientApi::ClientConnection Connection;
	TArray<FString> MutedPlayers;
	VivoxClientApi::Uri CurrentChannelUri;
	VivoxClientApi::AccountName JoinedAccountName;

private:
	// The account of the login last issued, so that a logout the client layer will not act on
	// leaves no flag waiting for an event that never comes.
	VivoxClientApi::AccountName LoginAccountName;
	// The microphone is muted while the user muted it or its volume is 0; a mute asked during
	// a join waits for the join to end.
	bool bMicrophoneMutedByUser = false;
	bool bMicrophoneMutedByVolume = false;
	TOptional<bool> PendingMicrophoneMuted;
};
