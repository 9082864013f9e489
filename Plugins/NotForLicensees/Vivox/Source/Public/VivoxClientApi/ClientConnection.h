// The application's one connection to the voice SDK: the server, the logins with their
// channels, the audio devices, the master volumes and the local mutes.
//
// Every operation records what the application wants and takes the one step towards it that
// the SDK's current state allows; answers and events take the next steps. Everything runs on
// the game thread.
#pragma once

#include "VivoxClientApi/IClientApiEventHandler.h"

#include <vector>

namespace VivoxClientApi
{
class ClientConnectionImpl;

class ClientConnection
{
public:
	ClientConnection();
	virtual ~ClientConnection();
	ClientConnection(const ClientConnection&) = delete;
	ClientConnection& operator=(const ClientConnection&) = delete;

	// Starts the SDK and returns once both audio device lists have arrived. A device list that
	// the SDK refuses ends the wait with the SDK's status, and one that does not come within
	// InitializeTimeoutMs ends it with VCS_STATUS_TIMED_OUT; the SDK stays running either way.
	VCSStatus Initialize(IClientApiEventHandler* handler, IClientApiEventHandler::LogLevel logLevel, bool multiChannel,
		bool multiLogin);
	// A connect asked while the previous connector is still shutting down is made once it is gone.
	VCSStatus Connect(const Uri& server);
	// Ends every login with the connection. Before returning, the handler hears how each one
	// ended, once: each channel's exit (or a join not yet started failing), then the login
	// failing (still logging in) or its logout completing. The handler may call back in.
	void Disconnect(const Uri& server);

	VCSStatus Login(const AccountName& accountName, const char* credentials);
	VCSStatus Logout(const AccountName& accountName);
	VCSStatus JoinChannel(const AccountName& accountName, const Uri& channelUri, const char* accessToken, int mediaMask);
	VCSStatus LeaveChannel(const AccountName& accountName, const Uri& channelUri);
	VCSStatus SetParticipantMutedForMe(const AccountName& accountName, const Uri& participantUri, const Uri& channelUri,
		bool muted);

	const std::vector<AudioDeviceId>& GetAvailableAudioInputDevices() const;
	const std::vector<AudioDeviceId>& GetAvailableAudioOutputDevices() const;
	VCSStatus SetApplicationChosenAudioInputDevice(const AudioDeviceId& deviceName);
	VCSStatus SetApplicationChosenAudioOutputDevice(const AudioDeviceId& deviceName);
	void UseOperatingSystemChosenAudioInputDevice();
	void UseOperatingSystemChosenAudioOutputDevice();
	// The input answer follows the policy last asked for, the output answer the one in effect.
	bool IsUsingOperatingSystemChosenAudioInputDevice() const;
	bool IsUsingOperatingSystemChosenAudioOutputDevice() const;

	void SetAudioInputDeviceMuted(bool muted);
	void SetAudioOutputDeviceMuted(bool muted);
	// 40 to 60.
	VCSStatus SetMasterAudioInputDeviceVolume(int volume);
	VCSStatus SetMasterAudioOutputDeviceVolume(int volume);

	// Fetches and dispatches every waiting SDK message.
	void PumpMessages();

	ClientConnectionImpl* GetImpl() const { return m_impl; }

	// Bounds of the waits at start-up (for the device lists) and at shut-down (for the
	// connector's shutdown answer).
	static constexpr int InitializeTimeoutMs = 10000;
	static constexpr int ShutdownTimeoutMs = 5000;

private:
	ClientConnectionImpl* m_impl;
};

// The callbacks given to the SDK, with the connection's state as their handle.
void OnSdkLogMessage(void* callbackHandle, int level, const char* source, const char* message);
void OnSdkMessageAvailable(void* callbackHandle);
// Runs on the game thread for OnSdkMessageAvailable.
void PumpMessagesOnMainThread(void* callbackHandle);
} // namespace VivoxClientApi
