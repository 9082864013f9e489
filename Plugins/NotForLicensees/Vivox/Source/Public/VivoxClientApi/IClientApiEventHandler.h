// What the voice client layer tells the application. Every operation except onLogMessage and
// InvokeOnMainThread is called on the game thread.
#pragma once

#include "VivoxClientApi/VivoxClientApiTypes.h"

#include "VoiceSdk.h"

namespace VivoxClientApi
{
class IClientApiEventHandler
{
public:
	enum LogLevel
	{
		LogLevelNone = -1,
		LogLevelError = 0,
		LogLevelWarning = 1,
		LogLevelInfo = 2,
		LogLevelDebug = 3,
		LogLevelTrace = 4,
	};

	enum ParticipantLeftReason
	{
		ReasonLeft = 0,
		ReasonNetwork = 1,
		ReasonKicked = 2,
		ReasonBanned = 3,
	};

	// Runs pf_func(arg) on the game thread; called from an SDK thread.
	virtual void InvokeOnMainThread(void (*pf_func)(void* arg), void* arg) = 0;
	// On an SDK thread. The time is a Windows file time (100 ns since 1601).
	virtual void onLogMessage(LogLevel level, long long fileTime, long threadId, const char* logMessage) = 0;
	virtual void onAssertionFailed(const char* function, int line, const char* expression) = 0;

	virtual void onConnectCompleted(const Uri& server) = 0;
	virtual void onConnectFailed(const Uri& server, VCSStatus status) = 0;
	virtual void onDisconnected(const Uri& server, VCSStatus status) = 0;

	virtual void onLoginCompleted(const AccountName& accountName) = 0;
	virtual void onInvalidLoginCredentials(const AccountName& accountName) = 0;
	virtual void onLoginFailed(const AccountName& accountName, VCSStatus status) = 0;
	virtual void onLogoutCompleted(const AccountName& accountName) = 0;
	virtual void onLogoutFailed(const AccountName& accountName, VCSStatus status) = 0;

	virtual void onChannelJoined(const AccountName& accountName, const Uri& channelUri) = 0;
	virtual void onInvalidChannelCredentials(const AccountName& accountName, const Uri& channelUri) = 0;
	virtual void onChannelJoinFailed(const AccountName& accountName, const Uri& channelUri, VCSStatus status) = 0;
	virtual void onChannelExited(const AccountName& accountName, const Uri& channelUri, VCSStatus reasonCode) = 0;
	virtual void onCallStatsUpdated(const AccountName& accountName, vx_call_stats_t& stats, bool isFinal) = 0;

	virtual void onParticipantAdded(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri,
		bool isLoggedInUser) = 0;
	virtual void onParticipantLeft(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri,
		bool isLoggedInUser, ParticipantLeftReason reason) = 0;
	virtual void onParticipantUpdated(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri,
		bool isLoggedInUser, bool speaking, double energy, bool isMutedForAll) = 0;
	virtual void onParticipantKickedCompleted(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri) = 0;
	virtual void onParticipantKickFailed(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri,
		VCSStatus status) = 0;

	virtual void onStartPlayFileIntoChannels(const AccountName& accountName, const char* filename) = 0;
	virtual void onStartPlayFileIntoChannelsFailed(const AccountName& accountName, const char* filename, VCSStatus status) = 0;
	virtual void onPlayFileIntoChannelsStopped(const AccountName& accountName, const char* filename) = 0;

	virtual void onAvailableAudioDevicesChanged() = 0;
	virtual void onOperatingSystemChosenAudioInputDeviceChanged(const AudioDeviceId& deviceId) = 0;
	virtual void onSetApplicationChosenAudioInputDeviceCompleted(const AudioDeviceId& deviceId) = 0;
	virtual void onSetApplicationChosenAudioInputDeviceFailed(const AudioDeviceId& deviceId, VCSStatus status) = 0;
	virtual void onOperatingSystemChosenAudioOutputDeviceChanged(const AudioDeviceId& deviceId) = 0;
	virtual void onSetApplicationChosenAudioOutputDeviceCompleted(const AudioDeviceId& deviceId) = 0;
	virtual void onSetApplicationChosenAudioOutputDeviceFailed(const AudioDeviceId& deviceId, VCSStatus status) = 0;

	virtual void onSetChannelAudioOutputDeviceVolumeCompleted(const AccountName& accountName, const Uri& channelUri, int volume) = 0;
	virtual void onSetChannelAudioOutputDeviceVolumeFailed(const AccountName& accountName, const Uri& channelUri, int volume,
		VCSStatus status) = 0;
	virtual void onSetParticipantAudioOutputDeviceVolumeForMeCompleted(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, int volume) = 0;
	virtual void onSetParticipantAudioOutputDeviceVolumeForMeFailed(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, int volume, VCSStatus status) = 0;
	virtual void onSetParticipantMutedForAllCompleted(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, bool muted) = 0;
	virtual void onSetParticipantMutedForAllFailed(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, bool muted, VCSStatus status) = 0;
	virtual void onSetParticipantMutedForMeCompleted(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, bool muted) = 0;
	virtual void onSetParticipantMutedForMeFailed(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, bool muted, VCSStatus status) = 0;

	virtual void onSetChannelTransmissionToSpecificChannelCompleted(const AccountName& accountName, const Uri& channelUri) = 0;
	virtual void onSetChannelTransmissionToSpecificChannelFailed(const AccountName& accountName, const Uri& channelUri,
		VCSStatus status) = 0;
	virtual void onSetChannelTransmissionToAllCompleted(const AccountName& accountName) = 0;
	virtual void onSetChannelTransmissionToAllFailed(const AccountName& accountName, VCSStatus status) = 0;
	virtual void onSetChannelTransmissionToNoneCompleted(const AccountName& accountName) = 0;
	virtual void onSetChannelTransmissionToNoneFailed(const AccountName& accountName, VCSStatus status) = 0;

	virtual void onAudioInputDeviceTestPlaybackCompleted() = 0;

	virtual ~IClientApiEventHandler() = default;
};
} // namespace VivoxClientApi
