// The state behind ClientConnection.
#pragma once

#include "VivoxClientApi/ClientConnection.h"

#include "SingleLoginMultiChannelManager.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VivoxClientApi
{
class ClientConnectionImpl
{
public:
	enum ConnectionState
	{
		ConnectionStateDisconnected = 0,
		ConnectionStateConnecting = 1,
		ConnectionStateConnected = 2,
		ConnectionStateDisconnecting = 3,
	};

	static constexpr int VIVOX_MIN_VOL = 40;
	static constexpr int VIVOX_MAX_VOL = 60;

	ClientConnectionImpl();
	~ClientConnectionImpl();

	VCSStatus Initialize(IClientApiEventHandler* handler, IClientApiEventHandler::LogLevel logLevel, bool multiChannel,
		bool multiLogin);
	VCSStatus Connect(const Uri& server);
	void Disconnect(const Uri& server);
	VCSStatus Login(const AccountName& accountName, const char* credentials);
	VCSStatus Logout(const AccountName& accountName);
	VCSStatus JoinChannel(const AccountName& accountName, const Uri& channelUri, const char* accessToken, int mediaMask);
	VCSStatus LeaveChannel(const AccountName& accountName, const Uri& channelUri);
	VCSStatus SetParticipantMutedForMe(const AccountName& accountName, const Uri& participantUri, const Uri& channelUri,
		bool muted);

	const std::vector<AudioDeviceId>& GetAvailableAudioInputDevices() const { return m_inputDevices; }
	const std::vector<AudioDeviceId>& GetAvailableAudioOutputDevices() const { return m_outputDevices; }
	VCSStatus SetApplicationChosenAudioInputDevice(const AudioDeviceId& deviceName);
	VCSStatus SetApplicationChosenAudioOutputDevice(const AudioDeviceId& deviceName);
	void UseOperatingSystemChosenAudioInputDevice();
	void UseOperatingSystemChosenAudioOutputDevice();
	bool IsUsingOperatingSystemChosenAudioInputDevice() const;
	bool IsUsingOperatingSystemChosenAudioOutputDevice() const;
	void SetAudioInputDeviceMuted(bool muted);
	void SetAudioOutputDeviceMuted(bool muted);
	VCSStatus SetMasterAudioInputDeviceVolume(int volume);
	VCSStatus SetMasterAudioOutputDeviceVolume(int volume);

	void NextState();
	void PumpMessages();
	void DispatchResponse(vx_resp_base_t* resp);
	void DispatchEvent(vx_evt_base_t* evt);
	// On an SDK thread.
	void ForwardLogMessage(int level, const char* source, const char* message);

	SingleLoginMultiChannelManager* FindLoginByAccountName(const AccountName& accountName);
	SingleLoginMultiChannelManager* FindLoginByAccountHandle(const char* accountHandle);
	SingleLoginMultiChannelManager* FindLoginBySessionGroupHandle(const char* sessionGroupHandle);
	SingleLoginMultiChannelManager* FindLoginBySessionHandle(const char* sessionHandle);

	IClientApiEventHandler* GetHandler() const { return m_handler.load(); }
	int GetCurrentConnectionState() const { return m_currentConnectionState; }
	int GetDesiredConnectionState() const { return m_desiredConnectionState; }
	const std::string& GetConnectorHandle() const { return m_connectorHandle; }
	int GetCurrentMicVolume() const { return m_currentMicVolume; }
	int GetCurrentSpeakerVolume() const { return m_currentSpeakerVolume; }
	const AudioDevicePolicy& GetCurrentInputPolicy() const { return m_currentInputPolicy; }
	const AudioDevicePolicy& GetCurrentOutputPolicy() const { return m_currentOutputPolicy; }
	const AudioDeviceId& GetSystemInputDevice() const { return m_systemInputDevice; }
	const AudioDeviceId& GetSystemOutputDevice() const { return m_systemOutputDevice; }

private:
	// notify: whether the handler hears how each login and channel ended.
	void Disconnect(const Uri& server, bool notify);
	void Shutdown();
	void Reset();
	void RequestDeviceList(bool input);
	void HandleDeviceList(vx_resp_base_t* resp, bool input);
	void HandleDeviceSet(vx_resp_base_t* resp, bool input);
	void IssueDeviceSet(bool input);
	// The application's pick among the known devices; site names the caller in assertion reports.
	VCSStatus SetChosenDevice(const AudioDeviceId& deviceName, const std::vector<AudioDeviceId>& devices, AudioDevicePolicy& desired,
		const char* site);
	void UseSystemChosenDevice(AudioDevicePolicy& desired);
	void HandleUnissuedKindResponse(vx_resp_base_t* resp);

	// Read on the SDK's threads by the callbacks, so it is atomic.
	std::atomic<IClientApiEventHandler*> m_handler{nullptr};
	std::string m_applicationName = "SApi";
	Uri m_desiredServer;
	int m_desiredConnectionState = ConnectionStateDisconnected;
	Uri m_currentServer;
	int m_currentConnectionState = ConnectionStateDisconnected;
	std::string m_connectorHandle;
	std::map<AccountName, std::unique_ptr<SingleLoginMultiChannelManager>> m_logins;
	bool m_multiChannel = false;
	bool m_multiLogin = false;
	int m_logLevel = 0;
	std::vector<AudioDeviceId> m_outputDevices;
	std::vector<AudioDeviceId> m_inputDevices;
	bool m_inputDevicesReceived = false;
	bool m_outputDevicesReceived = false;
	AudioDeviceId m_systemInputDevice;
	AudioDeviceId m_systemOutputDevice;
	AudioDevicePolicy m_currentInputPolicy;
	AudioDevicePolicy m_currentOutputPolicy;
	AudioDevicePolicy m_desiredInputPolicy;
	AudioDevicePolicy m_desiredOutputPolicy;
	int m_currentMicVolume = 50;
	int m_currentSpeakerVolume = 50;
	int m_desiredMicVolume = 50;
	int m_desiredSpeakerVolume = 50;
	bool m_micVolumePending = false;
	bool m_speakerVolumePending = false;
	bool m_micMuted = false;
	bool m_speakerMuted = false;

	// What ends the bounded waits: a device list refused, and the shutdown's answer.
	VCSStatus m_deviceListFailure = VCS_STATUS_SUCCESS;
	bool m_inputDevicesFailed = false;
	bool m_outputDevicesFailed = false;
	bool m_shutdownAnswered = false;
	// The policy copies that device-set requests carry, until their answers take them back;
	// copies whose answers never come are freed with the connection.
	std::map<const void*, std::unique_ptr<AudioDevicePolicy>> m_policiesInFlight;
};
} // namespace VivoxClientApi
