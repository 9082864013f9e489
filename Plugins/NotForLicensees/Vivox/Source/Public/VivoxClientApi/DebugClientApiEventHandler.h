// Event handlers of the client layer: one that writes every event to the debugger output, and
// one that also brings the SDK's notifications onto the game thread through a hidden window.
#pragma once

#include "VivoxClientApi/IClientApiEventHandler.h"

#include "WindowsApi.h"

#include <string>

namespace VivoxClientApi
{
class ClientConnection;

// Whether a failed client-layer assertion ends the process (on at load time).
void SetAbortOnAssertion(bool abortOnAssertion);
bool GetAbortOnAssertion();

// While one exists on a thread, assertion reports made there never end the process: reports
// about what the SDK sent (unknown message types) are not programming faults.
class ScopedNonFatalAssertions
{
public:
	ScopedNonFatalAssertions();
	~ScopedNonFatalAssertions();
	ScopedNonFatalAssertions(const ScopedNonFatalAssertions&) = delete;
	ScopedNonFatalAssertions& operator=(const ScopedNonFatalAssertions&) = delete;
	static bool IsActive();
};

class DebugClientApiEventHandler : public IClientApiEventHandler
{
public:
	explicit DebugClientApiEventHandler(ClientConnection* connection = nullptr) : m_connection(connection) {}

	void onLogMessage(LogLevel level, long long fileTime, long threadId, const char* logMessage) override;
	void onAssertionFailed(const char* function, int line, const char* expression) override;

	void onConnectCompleted(const Uri& server) override;
	void onConnectFailed(const Uri& server, VCSStatus status) override;
	void onDisconnected(const Uri& server, VCSStatus status) override;

	void onLoginCompleted(const AccountName& accountName) override;
	void onInvalidLoginCredentials(const AccountName& accountName) override;
	void onLoginFailed(const AccountName& accountName, VCSStatus status) override;
	void onLogoutCompleted(const AccountName& accountName) override;
	void onLogoutFailed(const AccountName& accountName, VCSStatus status) override;

	void onChannelJoined(const AccountName& accountName, const Uri& channelUri) override;
	void onInvalidChannelCredentials(const AccountName& accountName, const Uri& channelUri) override;
	void onChannelJoinFailed(const AccountName& accountName, const Uri& channelUri, VCSStatus status) override;
	void onChannelExited(const AccountName& accountName, const Uri& channelUri, VCSStatus reasonCode) override;
	void onCallStatsUpdated(const AccountName& accountName, vx_call_stats_t& stats, bool isFinal) override;

	void onParticipantAdded(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri,
		bool isLoggedInUser) override;
	void onParticipantLeft(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri,
		bool isLoggedInUser, ParticipantLeftReason reason) override;
	void onParticipantUpdated(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri,
		bool isLoggedInUser, bool speaking, double energy, bool isMutedForAll) override;
	void onParticipantKickedCompleted(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri) override;
	void onParticipantKickFailed(const AccountName& accountName, const Uri& channelUri, const Uri& participantUri,
		VCSStatus status) override;

	void onStartPlayFileIntoChannels(const AccountName& accountName, const char* filename) override;
	void onStartPlayFileIntoChannelsFailed(const AccountName& accountName, const char* filename, VCSStatus status) override;
	void onPlayFileIntoChannelsStopped(const AccountName& accountName, const char* filename) override;

	void onAvailableAudioDevicesChanged() override;
	void onOperatingSystemChosenAudioInputDeviceChanged(const AudioDeviceId& deviceId) override;
	void onSetApplicationChosenAudioInputDeviceCompleted(const AudioDeviceId& deviceId) override;
	void onSetApplicationChosenAudioInputDeviceFailed(const AudioDeviceId& deviceId, VCSStatus status) override;
	void onOperatingSystemChosenAudioOutputDeviceChanged(const AudioDeviceId& deviceId) override;
	void onSetApplicationChosenAudioOutputDeviceCompleted(const AudioDeviceId& deviceId) override;
	void onSetApplicationChosenAudioOutputDeviceFailed(const AudioDeviceId& deviceId, VCSStatus status) override;

	void onSetChannelAudioOutputDeviceVolumeCompleted(const AccountName& accountName, const Uri& channelUri, int volume) override;
	void onSetChannelAudioOutputDeviceVolumeFailed(const AccountName& accountName, const Uri& channelUri, int volume,
		VCSStatus status) override;
	void onSetParticipantAudioOutputDeviceVolumeForMeCompleted(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, int volume) override;
	void onSetParticipantAudioOutputDeviceVolumeForMeFailed(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, int volume, VCSStatus status) override;
	void onSetParticipantMutedForAllCompleted(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, bool muted) override;
	void onSetParticipantMutedForAllFailed(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, bool muted, VCSStatus status) override;
	void onSetParticipantMutedForMeCompleted(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, bool muted) override;
	void onSetParticipantMutedForMeFailed(const AccountName& accountName, const Uri& participantUri,
		const Uri& channelUri, bool muted, VCSStatus status) override;

	void onSetChannelTransmissionToSpecificChannelCompleted(const AccountName& accountName, const Uri& channelUri) override;
	void onSetChannelTransmissionToSpecificChannelFailed(const AccountName& accountName, const Uri& channelUri,
		VCSStatus status) override;
	void onSetChannelTransmissionToAllCompleted(const AccountName& accountName) override;
	void onSetChannelTransmissionToAllFailed(const AccountName& accountName, VCSStatus status) override;
	void onSetChannelTransmissionToNoneCompleted(const AccountName& accountName) override;
	void onSetChannelTransmissionToNoneFailed(const AccountName& accountName, VCSStatus status) override;

	void onAudioInputDeviceTestPlaybackCompleted() override;

	~DebugClientApiEventHandler() override = default;

	virtual void WriteLine(const char* text);
	virtual const char* ParticipantLeftReasonString(ParticipantLeftReason reason);

	// Six characters: "None  ", "Error ", "Warn  ", "Info  ", "Debug ", "Trace ", "Other ".
	static const char* LogLevelString(LogLevel level);

	void SetConnection(ClientConnection* connection) { m_connection = connection; }

protected:
	// The connection whose device lists onAvailableAudioDevicesChanged prints; not owned.
	ClientConnection* m_connection;
};

// The record that one posted window message carries to the game thread.
struct MarshalledCall
{
	void (*pf_func)(void* arg);
	void* arg;
};

// Brings the SDK's notifications onto the thread that constructs it (the game thread).
class WindowsMarshaller : public DebugClientApiEventHandler
{
public:
	static constexpr UINT MarshalledCallMessage = WM_USER + 1;

	explicit WindowsMarshaller(HINSTANCE instance);
	~WindowsMarshaller() override;
	WindowsMarshaller(const WindowsMarshaller&) = delete;
	WindowsMarshaller& operator=(const WindowsMarshaller&) = delete;

	// From any thread: posts pf_func(arg) to the hidden window. A record that cannot be posted
	// is freed at once and the call is dropped.
	void InvokeOnMainThread(void (*pf_func)(void* arg), void* arg) override;

	HWND GetWindow() const { return m_hwnd; }

	static LRESULT MarshallerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
	const char* m_className;
	HWND m_hwnd;
	HINSTANCE m_instance;
};
} // namespace VivoxClientApi
