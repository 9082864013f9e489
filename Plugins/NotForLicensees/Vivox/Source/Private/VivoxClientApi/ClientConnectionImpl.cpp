/*
 * Drives a Vivox SDK connection by keeping a desired and a current value for the server, the
 * connection state, the device policies and the volumes. The public calls mostly just change a
 * desired value and then run NextState, which compares the pairs and issues the requests needed to
 * close the gap. Answers and events come back only when PumpMessages drains the SDK queue; they
 * update the current values, tell the handler, and usually run NextState again for the next step.
 * Logins live in m_logins, each with its own session group, and are stepped only while the wanted
 * server is connected. Initialize has to come first and Shutdown last, with regular pumping in
 * between, or nothing moves forward.
 */
#include "ClientConnectionImpl.h"

#include "ClientApiCommon.h"
#include "VivoxClientApi/DebugClientApiEventHandler.h"

#include "WindowsApi.h"

#include <cstring>
#include <functional>

namespace VivoxClientApi
{
namespace
{
// These strings name the reporting site in VCS_ASSERT_REPORT. They are plain text, so renaming a
// method means changing its string by hand.
constexpr const char* ImplConnect = "VivoxClientApi::ClientConnectionImpl::Connect";
constexpr const char* ImplDisconnect = "VivoxClientApi::ClientConnectionImpl::Disconnect";
constexpr const char* ImplNextState = "VivoxClientApi::ClientConnectionImpl::NextState";
constexpr const char* ImplLogin = "VivoxClientApi::ClientConnectionImpl::Login";
constexpr const char* ImplSetInputDevice = "VivoxClientApi::ClientConnectionImpl::SetApplicationChosenAudioInputDevice";
constexpr const char* ImplSetOutputDevice = "VivoxClientApi::ClientConnectionImpl::SetApplicationChosenAudioOutputDevice";
constexpr const char* ImplSetInputVolume = "VivoxClientApi::ClientConnectionImpl::SetMasterAudioInputDeviceVolume";
constexpr const char* ImplSetOutputVolume = "VivoxClientApi::ClientConnectionImpl::SetMasterAudioOutputDeviceVolume";
constexpr const char* ImplHandleResponse = "VivoxClientApi::ClientConnectionImpl::HandleResponse";
constexpr const char* ImplDispatchResponse = "VivoxClientApi::ClientConnectionImpl::DispatchResponse";
constexpr const char* ImplDispatchEvent = "VivoxClientApi::ClientConnectionImpl::DispatchEvent";

// Both waits count only the time slept, in steps of these sizes, so time spent handling messages
// is not charged against their limits.
constexpr int InitializePollMs = 100;
constexpr int ShutdownPollMs = 30;

bool SamePolicy(const AudioDevicePolicy& a, const AudioDevicePolicy& b)
{
	// Both the policy kind and the device id must match: moving from one specific device to
	// another keeps the kind, and only the id shows the change.
	return a.GetAudioDevicePolicy() == b.GetAudioDevicePolicy() &&
		   a.GetSpecificAudioDevice().GetAudioDeviceId() == b.GetSpecificAudioDevice().GetAudioDeviceId();
}

bool IsDefaultSystem(const AudioDevicePolicy& p)
{
	return p.GetAudioDevicePolicy() == AudioDevicePolicy::vx_audio_device_policy_default_system;
}
} // namespace

ClientConnectionImpl::ClientConnectionImpl() = default;

// Shutdown can run twice: after an explicit call the handler is null, so the second run only
// resets fields and does not uninitialize the SDK again.
ClientConnectionImpl::~ClientConnectionImpl() { Shutdown(); }

// Starts the SDK and blocks until both device lists have been answered, one way or the other, or
// the time limit passes. A timeout or a list failure returns an error but leaves the handler set,
// so a second Initialize gets VCS_STATUS_ALREADY_INITIALIZED until Shutdown has run.
VCSStatus ClientConnectionImpl::Initialize(IClientApiEventHandler* handler, IClientApiEventHandler::LogLevel logLevel,
	bool multiChannel, bool multiLogin)
{
	if (handler == nullptr)
	{
		return VCS_STATUS_INVALID_ARGUMENT;
	}
	if (m_handler.load() != nullptr)
	{
		return VCS_STATUS_ALREADY_INITIALIZED;
	}
	m_multiChannel = multiChannel;
	m_multiLogin = multiLogin;

	vx_sdk_config_t config;
	VCSStatus status = vx_get_default_config3(&config, sizeof(config));
	if (status != 0)
	{
		return status;
	}
	// The SDK level is one above the handler's enum value, so a value of 2 is sent as 3. It is
	// kept in a member because the connector request in NextState sends it too.
	m_logLevel = static_cast<int>(logLevel) + 1;
	// The SDK holds this raw pointer for its callbacks, so the object must stay at its address
	// until vx_uninitialize, which Shutdown calls.
	config.callback_handle = this;
	config.pf_logging_callback = &OnSdkLogMessage;
	config.pf_sdk_message_callback = &OnSdkMessageAvailable;
	config.initial_log_level = m_logLevel;
	config.disable_device_polling = 1;
	config.force_capture_silence = 1;
	status = vx_initialize3(&config, sizeof(config));
	if (status != 0)
	{
		return status;
	}
	// Stored only once the SDK is up, because a non-null handler is what marks this object as
	// initialized. After a failed vx_initialize3 it is still null, so Initialize can be tried
	// again and Shutdown skips vx_uninitialize.
	m_handler.store(handler);

	// Cleared before the requests go out, so that a failure seen below belongs to this run. The
	// received flags are cleared in Reset.
	m_inputDevicesFailed = m_outputDevicesFailed = false;
	m_deviceListFailure = VCS_STATUS_SUCCESS;
	RequestDeviceList(true);
	RequestDeviceList(false);

	// Bounded: a refused or missing device list must not hold the game thread for ever.
	for (int waited = 0;; waited += InitializePollMs)
	{
		// Pumps before testing the limit, so messages are handled at least once. With a limit of
		// 300, it pumps at 0, 100, 200 and 300 and sleeps three times.
		PumpMessages();
		const bool inputDone = m_inputDevicesReceived || m_inputDevicesFailed;
		const bool outputDone = m_outputDevicesReceived || m_outputDevicesFailed;
		if (inputDone && outputDone)
		{
			// Still VCS_STATUS_SUCCESS when both lists arrived; otherwise the code stored by the
			// last list that failed.
			return m_deviceListFailure;
		}
		if (waited >= ClientConnection::InitializeTimeoutMs)
		{
			return VCS_STATUS_TIMED_OUT;
		}
		Sleep(InitializePollMs);
	}
}

// Only sends the request. The list arrives later through PumpMessages and HandleDeviceList, so a
// caller that needs it has to keep pumping, as Initialize does.
void ClientConnectionImpl::RequestDeviceList(bool input)
{
	if (input)
	{
		IssueRequest(reinterpret_cast<vx_req_base_t*>(NewRequest(vx_req_aux_get_capture_devices_create)));
	}
	else
	{
		IssueRequest(reinterpret_cast<vx_req_base_t*>(NewRequest(vx_req_aux_get_render_devices_create)));
	}
}

// Success means only that the wish was recorded. The outcome reaches the handler later, as
// onConnectCompleted or onConnectFailed, when the answer is pumped.
VCSStatus ClientConnectionImpl::Connect(const Uri& server)
{
	if (!server.IsValid())
	{
		VCS_ASSERT_REPORT(GetHandler(), ImplConnect, "server.IsValid()");
		return VCS_STATUS_INVALID_ARGUMENT;
	}
	m_desiredServer = server;
	m_desiredConnectionState = ConnectionStateConnected;
	NextState();
	return VCS_STATUS_SUCCESS;
}

void ClientConnectionImpl::Disconnect(const Uri& server) { Disconnect(server, true); }

// Drops all logins and asks for the connector to be shut down. With notify false, the operations
// the logins had under way end without the handler hearing of them; Shutdown uses it that way.
void ClientConnectionImpl::Disconnect(const Uri& server, bool notify)
{
	if (m_desiredConnectionState == ConnectionStateDisconnected)
	{
		return;
	}
	// The caller must name the server it last asked for; a call meant for a different server is
	// reported and changes nothing.
	if (server != m_desiredServer)
	{
		VCS_ASSERT_REPORT(GetHandler(), ImplDisconnect, "m_desiredServer == server");
		return;
	}
	// The logins end with the connection, and whatever each had under way ends with them: the
	// handler hears each pending login, logout, join and channel end once, after the state is
	// settled, since it may call straight back in (connect again, log in).
	std::vector<std::function<void(IClientApiEventHandler&)>> endings;
	if (notify)
	{
		// Has to run before m_logins is cleared, since the logins are what know their unfinished
		// operations.
		for (auto& [name, login] : m_logins)
		{
			login->CollectEndings(endings);
		}
	}
	m_logins.clear();
	m_desiredServer.Reset();
	m_desiredConnectionState = ConnectionStateDisconnected;
	NextState();
	if (IClientApiEventHandler* handler = GetHandler())
	{
		for (const auto& ending : endings)
		{
			ending(*handler);
		}
	}
}

// Moves the current state one step towards the desired one. It can be called at any time: a state
// waiting for an answer issues nothing, and the answer's handler calls this again. Each section
// stands alone, so devices and volumes are handled even without a connection, except that the
// early returns for broken invariants skip the rest.
void ClientConnectionImpl::NextState()
{
	IClientApiEventHandler* handler = GetHandler();
	if (std::strcmp(m_desiredServer.ToString(), m_currentServer.ToString()) != 0 ||
		m_desiredConnectionState != m_currentConnectionState)
	{
		if (m_desiredConnectionState == ConnectionStateConnected)
		{
			if (!m_desiredServer.IsValid())
			{
				VCS_ASSERT_REPORT(handler, ImplNextState, "m_desiredServer.IsValid()");
				return;
			}
			// A connector is created only from Disconnected. A connect asked for while the old
			// connector is shutting down waits here until the shutdown answer sets Disconnected
			// and steps again.
			if (m_currentConnectionState == ConnectionStateDisconnected)
			{
				if (!m_connectorHandle.empty())
				{
					VCS_ASSERT_REPORT(handler, ImplNextState, "m_connectorHandle.empty()");
					return;
				}
				if (m_currentServer.IsValid())
				{
					VCS_ASSERT_REPORT(handler, ImplNextState, "!m_currentServer.IsValid()");
					return;
				}
				// The handle is chosen on this side, so m_connectorHandle is known before the
				// answer arrives and a login added while still connecting can already be given it.
				const std::string h = GenerateHandle("C");
				auto* req = NewRequest(vx_req_connector_create_create);
				if (req != nullptr)
				{
					req->server_address = SdkCopy(m_desiredServer.ToString());
					req->application_name = SdkCopy(m_applicationName);
					req->base.cookie = SdkCopy(h);
					req->connector_handle = SdkCopy(h);
					req->log_level = m_logLevel;
					m_connectorHandle = h;
					// Moving to Connecting before the request is sent keeps a further NextState
					// from sending a second create request for the same connect. If no request
					// could be made, nothing here changes and a later step tries again.
					m_currentConnectionState = ConnectionStateConnecting;
					m_currentServer = m_desiredServer;
					IssueRequest(&req->base);
				}
			}
		}
		else
		{
			if (m_desiredServer.IsValid())
			{
				VCS_ASSERT_REPORT(handler, ImplNextState, "!m_desiredServer.IsValid()");
				return;
			}
			// A disconnect asked for while still Connecting sends nothing yet. When the create
			// answer succeeds, the state becomes Connected, DispatchResponse steps again, and the
			// shutdown request goes out from here.
			if (m_currentConnectionState == ConnectionStateConnected)
			{
				if (!m_currentServer.IsValid())
				{
					VCS_ASSERT_REPORT(handler, ImplNextState, "m_currentServer.IsValid()");
					return;
				}
				if (m_connectorHandle.empty())
				{
					VCS_ASSERT_REPORT(handler, ImplNextState, "!m_connectorHandle.empty()");
					return;
				}
				auto* req = NewRequest(vx_req_connector_initiate_shutdown_create);
				if (req != nullptr)
				{
					req->connector_handle = SdkCopy(m_connectorHandle);
					m_currentConnectionState = ConnectionStateDisconnecting;
					// Cleared before the request goes out, because Shutdown waits for this flag
					// and a value left from an earlier connector would end that wait at once.
					m_shutdownAnswered = false;
					IssueRequest(&req->base);
				}
			}
		}
	}

	// Logins are stepped only on the connector that is actually wanted, so while a connect or a
	// server change is pending they stay as they are.
	if (m_currentConnectionState == ConnectionStateConnected && m_desiredConnectionState == ConnectionStateConnected &&
		m_currentServer == m_desiredServer)
	{
		// A login's step may call back into the application, which may add or drop logins.
		std::vector<AccountName> names;
		for (auto& [name, login] : m_logins)
		{
			names.push_back(name);
		}
		for (const AccountName& name : names)
		{
			// Looked up again by name because the step of an earlier login may have removed this
			// one; a name that is gone is skipped.
			if (SingleLoginMultiChannelManager* login = FindLoginByAccountName(name))
			{
				// A login made before this connector existed (a connect that failed, then a new
				// one) is sent on the live connector.
				login->SetConnectorHandle(m_connectorHandle);
				login->NextState();
			}
		}
	}

	// The current policy is overwritten when the request is sent, not when it is answered, so
	// repeated steps do not send the same change again.
	if (!SamePolicy(m_currentInputPolicy, m_desiredInputPolicy))
	{
		IssueDeviceSet(true);
	}
	if (!SamePolicy(m_currentOutputPolicy, m_desiredOutputPolicy))
	{
		IssueDeviceSet(false);
	}

	// One volume request is in flight at a time, and changes made meanwhile collapse into the
	// latest. Going from 50 to 60 sends 60; setting 70 and then 80 before the answer sends
	// nothing, and the answer then clears the flag and one request for 80 follows.
	if (m_currentMicVolume != m_desiredMicVolume && !m_micVolumePending)
	{
		auto* req = NewRequest(vx_req_connector_set_local_mic_volume_create);
		if (req != nullptr)
		{
			req->volume = m_desiredMicVolume;
			m_micVolumePending = true;
			m_currentMicVolume = m_desiredMicVolume;
			IssueRequest(&req->base);
		}
	}
	if (m_currentSpeakerVolume != m_desiredSpeakerVolume && !m_speakerVolumePending)
	{
		auto* req = NewRequest(vx_req_connector_set_local_speaker_volume_create);
		if (req != nullptr)
		{
			req->volume = m_desiredSpeakerVolume;
			m_speakerVolumePending = true;
			m_currentSpeakerVolume = m_desiredSpeakerVolume;
			IssueRequest(&req->base);
		}
	}
}

// Sends the desired device for one direction. If the request cannot be made it returns before
// touching the current policy, so the two still differ and the next NextState tries again. There
// is no pending flag as for volumes: each change goes out with its own copy of the policy, and
// several may be unanswered at once.
void ClientConnectionImpl::IssueDeviceSet(bool input)
{
	const AudioDevicePolicy& desired = input ? m_desiredInputPolicy : m_desiredOutputPolicy;
	const std::string& id = desired.GetSpecificAudioDevice().GetAudioDeviceId();
	const std::string ansiId = Utf8ToAnsi(id.c_str(), id.size());
	vx_req_base_t* base = nullptr;
	if (input)
	{
		auto* req = NewRequest(vx_req_aux_set_capture_device_create);
		if (req == nullptr)
		{
			return;
		}
		req->capture_device_id = SdkCopy(ansiId);
		base = &req->base;
	}
	else
	{
		auto* req = NewRequest(vx_req_aux_set_render_device_create);
		if (req == nullptr)
		{
			return;
		}
		req->render_device_id = SdkCopy(ansiId);
		base = &req->base;
	}
	// The answer reads this copy back and frees it.
	auto copy = std::make_unique<AudioDevicePolicy>(desired);
	// The copy's address is both the cookie and the map key, which is how HandleDeviceSet finds it
	// again. It must be read before the next line moves ownership into m_policiesInFlight, as copy
	// is null after that.
	base->vcookie = copy.get();
	// Reading copy.get() in the same call as std::move(copy) works in either evaluation order,
	// because std::move only casts and the pointer is really moved inside emplace.
	m_policiesInFlight.emplace(copy.get(), std::move(copy));
	(input ? m_currentInputPolicy : m_currentOutputPolicy) = desired;
	IssueRequest(base);
}

// Finds or creates the login, marks it as wanted and steps. It needs a wanted server but not a
// finished connection: while connecting, the login waits in m_logins until NextState finds the
// connector up.
VCSStatus ClientConnectionImpl::Login(const AccountName& accountName, const char* credentials)
{
	if (!accountName.IsValid())
	{
		VCS_ASSERT_REPORT(GetHandler(), ImplLogin, "accountName.IsValid()");
		return VCS_STATUS_INVALID_ARGUMENT;
	}
	if (!m_desiredServer.IsValid())
	{
		VCS_ASSERT_REPORT(GetHandler(), ImplLogin, "m_desiredServer.IsValid()");
		return VCS_STATUS_NO_SERVER;
	}
	SingleLoginMultiChannelManager* login = FindLoginByAccountName(accountName);
	if (login == nullptr)
	{
		auto created = std::make_unique<SingleLoginMultiChannelManager>(GetHandler(), m_connectorHandle, accountName, m_multiChannel);
		login = created.get();
		// The entry outlives a logout, so a later login with the same account reuses it.
		// Disconnect and Reset are what empty the map.
		m_logins.emplace(accountName, std::move(created));
	}
	// With a single login allowed, the other accounts are told to log out before this one is
	// marked as wanted. They stay in the map, and their logout proceeds through their own steps.
	if (!m_multiLogin)
	{
		for (auto& [name, other] : m_logins)
		{
			if (other.get() != login && other->GetDesiredLoginState() != SingleLoginMultiChannelManager::LoginStateLoggedOut)
			{
				other->SetDesiredLoginState(SingleLoginMultiChannelManager::LoginStateLoggedOut);
			}
		}
	}
	login->SetDesiredLoginState(SingleLoginMultiChannelManager::LoginStateLoggedIn);
	// Set before NextState, since that may start the login at once.
	login->SetCredentials(credentials);
	NextState();
	return VCS_STATUS_SUCCESS;
}

VCSStatus ClientConnectionImpl::Logout(const AccountName& accountName)
{
	SingleLoginMultiChannelManager* login = FindLoginByAccountName(accountName);
	if (login == nullptr)
	{
		// An unknown account counts as already logged out, so this succeeds, whereas the channel
		// calls below answer VCS_STATUS_NO_EXIST for it.
		return VCS_STATUS_SUCCESS;
	}
	login->SetDesiredLoginState(SingleLoginMultiChannelManager::LoginStateLoggedOut);
	NextState();
	return VCS_STATUS_SUCCESS;
}

VCSStatus ClientConnectionImpl::JoinChannel(const AccountName& accountName, const Uri& channelUri, const char* accessToken,
	int mediaMask)
{
	SingleLoginMultiChannelManager* login = FindLoginByAccountName(accountName);
	if (login == nullptr)
	{
		return VCS_STATUS_NO_EXIST;
	}
	// Only the session group's wanted state is asked to change here; the step below runs whatever
	// the status, and the caller gets that status.
	const VCSStatus status = login->GetSessionGroup().JoinChannel(channelUri, accessToken, login->IsMultiChannel(), mediaMask);
	NextState();
	return status;
}

VCSStatus ClientConnectionImpl::LeaveChannel(const AccountName& accountName, const Uri& channelUri)
{
	SingleLoginMultiChannelManager* login = FindLoginByAccountName(accountName);
	if (login == nullptr)
	{
		return VCS_STATUS_NO_EXIST;
	}
	// Tested after the account, so an unknown account with an invalid channel gets
	// VCS_STATUS_NO_EXIST rather than VCS_STATUS_INVALID_ARGUMENT.
	if (!channelUri.IsValid())
	{
		NextState();
		return VCS_STATUS_INVALID_ARGUMENT;
	}
	const VCSStatus status = login->GetSessionGroup().LeaveChannel(channelUri);
	NextState();
	return status;
}

VCSStatus ClientConnectionImpl::SetParticipantMutedForMe(const AccountName& accountName, const Uri& participantUri,
	const Uri& channelUri, bool muted)
{
	SingleLoginMultiChannelManager* login = FindLoginByAccountName(accountName);
	if (login == nullptr)
	{
		return VCS_STATUS_NO_EXIST;
	}
	const VCSStatus status = login->GetSessionGroup().SetParticipantMutedForMe(participantUri, channelUri, muted);
	NextState();
	return status;
}

// Shared by input and output. The desired argument refers to the member policy itself, so changing
// it is what lets NextState see a difference and send the request.
VCSStatus ClientConnectionImpl::SetChosenDevice(const AudioDeviceId& deviceName, const std::vector<AudioDeviceId>& devices,
	AudioDevicePolicy& desired, const char* site)
{
	if (!deviceName.IsValid())
	{
		VCS_ASSERT_REPORT(GetHandler(), site, "deviceName.IsValid()");
		return VCS_STATUS_INVALID_ARGUMENT;
	}
	// The device must be in the list last received. One plugged in since then is refused until a
	// newer list has been pumped.
	bool known = false;
	for (const AudioDeviceId& device : devices)
	{
		known = known || device == deviceName;
	}
	if (!known)
	{
		VCS_ASSERT_REPORT(GetHandler(), site, "validDevice.IsValid()");
		return VCS_STATUS_NO_EXIST;
	}
	// Asking for the device already chosen sends nothing, and the handler hears no completion for
	// it. Under the default system policy the same device still counts as a change, because the
	// policy itself switches.
	if (!IsDefaultSystem(desired) && desired.GetSpecificAudioDevice() == deviceName)
	{
		return VCS_STATUS_SUCCESS;
	}
	desired.SetSpecificAudioDevice(deviceName);
	NextState();
	return VCS_STATUS_SUCCESS;
}

void ClientConnectionImpl::UseSystemChosenDevice(AudioDevicePolicy& desired)
{
	if (IsDefaultSystem(desired))
	{
		return;
	}
	desired.SetUseDefaultSystemDevice();
	NextState();
}

VCSStatus ClientConnectionImpl::SetApplicationChosenAudioInputDevice(const AudioDeviceId& deviceName)
{
	return SetChosenDevice(deviceName, m_inputDevices, m_desiredInputPolicy, ImplSetInputDevice);
}

VCSStatus ClientConnectionImpl::SetApplicationChosenAudioOutputDevice(const AudioDeviceId& deviceName)
{
	return SetChosenDevice(deviceName, m_outputDevices, m_desiredOutputPolicy, ImplSetOutputDevice);
}

void ClientConnectionImpl::UseOperatingSystemChosenAudioInputDevice() { UseSystemChosenDevice(m_desiredInputPolicy); }

void ClientConnectionImpl::UseOperatingSystemChosenAudioOutputDevice() { UseSystemChosenDevice(m_desiredOutputPolicy); }

bool ClientConnectionImpl::IsUsingOperatingSystemChosenAudioInputDevice() const { return IsDefaultSystem(m_desiredInputPolicy); }

bool ClientConnectionImpl::IsUsingOperatingSystemChosenAudioOutputDevice() const { return IsDefaultSystem(m_currentOutputPolicy); }

namespace
{
// Asks for a mute change when it is one; state keeps what was asked last.
template <typename RequestType>
void IssueMute(bool muted, bool& state, int (*create)(RequestType**))
{
	// Compares with the last value asked for, which starts as false after Reset, so a first call
	// with false sends nothing.
	if (muted == state)
	{
		return;
	}
	state = muted;
	// The request type is deduced from the create function, so one template serves microphone and
	// speaker. The request goes out at once, without NextState or a connection check, and the
	// state above stays changed even when no request could be made.
	if (RequestType* req = NewRequest(create))
	{
		req->mute = muted ? 1 : 0;
		vx_issue_request(&req->base);
	}
}
} // namespace

void ClientConnectionImpl::SetAudioInputDeviceMuted(bool muted) { IssueMute(muted, m_micMuted, vx_req_connector_mute_local_mic_create); }

void ClientConnectionImpl::SetAudioOutputDeviceMuted(bool muted) { IssueMute(muted, m_speakerMuted, vx_req_connector_mute_local_speaker_create); }

VCSStatus ClientConnectionImpl::SetMasterAudioInputDeviceVolume(int volume)
{
	if (volume == m_desiredMicVolume)
	{
		return VCS_STATUS_SUCCESS;
	}
	// Both limits are accepted values. An out-of-range volume leaves the desired value as it was,
	// so NextState has nothing new to send.
	if (volume < VIVOX_MIN_VOL || volume > VIVOX_MAX_VOL)
	{
		VCS_ASSERT_REPORT(GetHandler(), ImplSetInputVolume, "volume >= VIVOX_MIN_VOL && volume <= VIVOX_MAX_VOL");
		return VCS_STATUS_INVALID_ARGUMENT;
	}
	m_desiredMicVolume = volume;
	NextState();
	return VCS_STATUS_SUCCESS;
}

VCSStatus ClientConnectionImpl::SetMasterAudioOutputDeviceVolume(int volume)
{
	if (volume < VIVOX_MIN_VOL || volume > VIVOX_MAX_VOL)
	{
		VCS_ASSERT_REPORT(GetHandler(), ImplSetOutputVolume, "volume >= VIVOX_MIN_VOL && volume <= VIVOX_MAX_VOL");
		return VCS_STATUS_INVALID_ARGUMENT;
	}
	if (volume == m_desiredSpeakerVolume)
	{
		return VCS_STATUS_SUCCESS;
	}
	m_desiredSpeakerVolume = volume;
	NextState();
	return VCS_STATUS_SUCCESS;
}

// Drains the queue completely on the calling thread. Handler callbacks caused by answers and
// events run inside this call, which is why the code below expects the application to call back
// in.
void ClientConnectionImpl::PumpMessages()
{
	for (;;)
	{
		vx_message_base_t* msg = nullptr;
		// An error and an empty queue end the loop alike; neither is reported to the caller.
		if (vx_get_message(&msg) != 0 || msg == nullptr)
		{
			return;
		}
		if (msg->type == msg_response)
		{
			DispatchResponse(reinterpret_cast<vx_resp_base_t*>(msg));
		}
		else
		{
			DispatchEvent(reinterpret_cast<vx_evt_base_t*>(msg));
		}
		// The message is destroyed right after dispatch, along with the strings in it, so dispatch
		// code must copy whatever it wants to keep.
		vx_destroy_message(msg);
	}
}

void ClientConnectionImpl::ForwardLogMessage(int level, const char* source, const char* message)
{
	// Read once, so the null test and the call use the same pointer even if another thread clears
	// the handler in between. Text that arrives while no handler is set is dropped.
	IClientApiEventHandler* handler = GetHandler();
	if (handler == nullptr)
	{
		return;
	}
	const std::string text = TextOf(source) + " - " + TextOf(message);
	FILETIME now;
	GetSystemTimeAsFileTime(&now);
	// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
	// High 1 and low 5 give 4294967301. The result counts 100-nanosecond units since 1601, in UTC.
	const long long fileTime = static_cast<long long>((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
	handler->onLogMessage(static_cast<IClientApiEventHandler::LogLevel>(level), fileTime, static_cast<long>(GetCurrentThreadId()),
		text.c_str());
}

// Returns a pointer that m_logins still owns. Disconnect and Reset destroy it, so code that has
// called the handler must look it up again before using it.
SingleLoginMultiChannelManager* ClientConnectionImpl::FindLoginByAccountName(const AccountName& accountName)
{
	auto It = m_logins.find(accountName);
	return It == m_logins.end() ? nullptr : It->second.get();
}

SingleLoginMultiChannelManager* ClientConnectionImpl::FindLoginByAccountHandle(const char* accountHandle)
{
	if (accountHandle == nullptr)
	{
		return nullptr;
	}
	for (auto& [name, login] : m_logins)
	{
		if (login->GetAccountHandle() == accountHandle)
		{
			return login.get();
		}
	}
	return nullptr;
}

SingleLoginMultiChannelManager* ClientConnectionImpl::FindLoginBySessionGroupHandle(const char* sessionGroupHandle)
{
	if (sessionGroupHandle == nullptr)
	{
		return nullptr;
	}
	for (auto& [name, login] : m_logins)
	{
		// Logins that have no session group yet hold an empty handle; skipping them keeps an empty
		// handle from the SDK from matching one of them.
		if (!login->GetSessionGroup().GetSessionGroupHandle().empty() && login->GetSessionGroup().GetSessionGroupHandle() == sessionGroupHandle)
		{
			return login.get();
		}
	}
	return nullptr;
}

SingleLoginMultiChannelManager* ClientConnectionImpl::FindLoginBySessionHandle(const char* sessionHandle)
{
	if (sessionHandle == nullptr || sessionHandle[0] == 0)
	{
		return nullptr;
	}
	// Session handles belong to channels, so this walks the channels of every login. An empty
	// handle was refused above, because a channel without a session could match it.
	for (auto& [name, login] : m_logins)
	{
		for (auto& [uri, channel] : login->GetSessionGroup().GetChannels())
		{
			if (channel->m_sessionHandle == sessionHandle)
			{
				return login.get();
			}
		}
	}
	return nullptr;
}

// Stores the new device list and system device for one direction, then tells the handler what
// changed. A failure keeps the previous list and only records the error, which is what lets
// Initialize stop waiting.
void ClientConnectionImpl::HandleDeviceList(vx_resp_base_t* resp, bool input)
{
	IClientApiEventHandler* handler = GetHandler();
	if (resp->status_code != 0 || resp->return_code != 0)
	{
		(input ? m_inputDevicesFailed : m_outputDevicesFailed) = true;
		// Keeps an error code even when only return_code signals the failure, so Initialize cannot
		// return success for a list that was refused.
		m_deviceListFailure = resp->status_code != 0 ? resp->status_code : VCS_STATUS_NO_EXIST;
		return;
	}
	// The render answer is read through the capture type as well, which relies on both structures
	// having the same layout.
	auto* list = reinterpret_cast<vx_resp_aux_get_capture_devices_t*>(resp);
	std::vector<AudioDeviceId> devices;
	for (int i = 0; list->devices != nullptr && i < list->count; ++i)
	{
		const vx_device_t* d = list->devices[i];
		// Null entries and those with a device_type other than 0 are left out, so the stored list
		// can be shorter than the SDK's count.
		if (d != nullptr && d->device_type == 0)
		{
			devices.emplace_back(d->device_id, d->display_name);
		}
	}
	std::vector<AudioDeviceId>& current = input ? m_inputDevices : m_outputDevices;
	// Order matters in this comparison: a list going from A, B to B, A counts as changed. Sizes
	// are compared first, which keeps the index within both lists.
	bool changed = devices.size() != current.size();
	for (size_t i = 0; !changed && i < devices.size(); ++i)
	{
		changed = devices[i] != current[i];
	}
	current = std::move(devices);

	AudioDeviceId system;
	// Without a current device, system stays default constructed, so losing the system device is
	// reported as a change too.
	if (list->current_device != nullptr)
	{
		system = AudioDeviceId(list->current_device->device_id, list->current_device->display_name);
	}
	AudioDeviceId& systemDevice = input ? m_systemInputDevice : m_systemOutputDevice;
	const bool systemChanged = system != systemDevice;
	if (systemChanged)
	{
		systemDevice = system;
	}
	(input ? m_inputDevicesReceived : m_outputDevicesReceived) = true;
	(input ? m_inputDevicesFailed : m_outputDevicesFailed) = false;
	// The handler is called only after the lists, the system device and the flags are stored, so a
	// callback that queries this object sees the new values.
	if (handler != nullptr)
	{
		if (changed)
		{
			handler->onAvailableAudioDevicesChanged();
		}
		if (systemChanged)
		{
			if (input)
			{
				handler->onOperatingSystemChosenAudioInputDeviceChanged(system);
			}
			else
			{
				handler->onOperatingSystemChosenAudioOutputDeviceChanged(system);
			}
		}
	}
}

void ClientConnectionImpl::HandleDeviceSet(vx_resp_base_t* resp, bool input)
{
	IClientApiEventHandler* handler = GetHandler();
	std::unique_ptr<AudioDevicePolicy> requested;
	auto inFlight = m_policiesInFlight.find(resp->request->vcookie);
	// Taking the copy out of the map gives it to this function, which frees it on return. The
	// handler calls below still read it, so it has to live that long.
	if (inFlight != m_policiesInFlight.end())
	{
		requested = std::move(inFlight->second);
		m_policiesInFlight.erase(inFlight);
	}
	// The copy is freed when this function returns, so the cookie is cleared to leave no dangling
	// pointer in the request.
	resp->request->vcookie = nullptr;
	if (requested == nullptr)
	{
		NextState();
		return;
	}
	if (resp->return_code != 0)
	{
		if (IsDefaultSystem(*requested))
		{
			VCS_ASSERT_REPORT(handler, ImplHandleResponse,
				"requestedDevicePolicy->GetAudioDevicePolicy() != AudioDevicePolicy::vx_audio_device_policy_default_system");
			return;
		}
		if (input)
		{
			m_desiredInputPolicy = m_currentInputPolicy;
			handler->onSetApplicationChosenAudioInputDeviceFailed(requested->GetSpecificAudioDevice(), resp->status_code);
		}
		else
		{
			m_desiredOutputPolicy = m_currentOutputPolicy;
			handler->onSetApplicationChosenAudioOutputDeviceFailed(requested->GetSpecificAudioDevice(), resp->status_code);
		}
	}
	else
	{
		(input ? m_currentInputPolicy : m_currentOutputPolicy) = *requested;
		// Only a specific device is reported as completed; a switch back to the system device
		// succeeds without a callback.
		if (!IsDefaultSystem(*requested))
		{
			if (input)
			{
				handler->onSetApplicationChosenAudioInputDeviceCompleted(requested->GetSpecificAudioDevice());
			}
			else
			{
				handler->onSetApplicationChosenAudioOutputDeviceCompleted(requested->GetSpecificAudioDevice());
			}
		}
	}
	NextState();
}

// Routes an answer by its type. Answers carry the original request, whose handles or address tell
// which login or connect they belong to. Most cases end in NextState, because an answer is often
// what the next step was waiting for.
void ClientConnectionImpl::DispatchResponse(vx_resp_base_t* resp)
{
	IClientApiEventHandler* handler = GetHandler();
	vx_req_base_t* request = resp->request;
	switch (resp->type)
	{
	case resp_connector_create:
	{
		const Uri u(reinterpret_cast<vx_req_connector_create_t*>(request)->server_address);
		// An answer changes the connection state only if it names the current server and that
		// connect is still pending.
		const bool forCurrent = u == m_currentServer && m_currentConnectionState == ConnectionStateConnecting;
		// A success is recorded even when it is no longer wanted. If a disconnect was asked for
		// meanwhile, the state becomes Connected, no completion is reported, and NextState then
		// sends the shutdown for this connector.
		if (forCurrent && resp->return_code == 0)
		{
			m_currentConnectionState = ConnectionStateConnected;
		}
		// Worked out before the failure branch resets m_currentServer, which this comparison
		// reads.
		const bool wanted = m_desiredConnectionState == ConnectionStateConnected && m_desiredServer == m_currentServer;
		if (forCurrent && resp->return_code == 1)
		{
			// The connector was never made, whatever is wanted now (a disconnect asked meanwhile,
			// or another server): nothing is left connecting, so the next connect starts afresh.
			m_currentConnectionState = ConnectionStateDisconnected;
			m_connectorHandle.clear();
			m_currentServer.Reset();
			// The wish is dropped only if it was for the server that failed, which stops NextState
			// from retrying it endlessly. If A fails after the application has moved on to B, the
			// wish for B stays and the step below connects to B.
			if (wanted)
			{
				m_desiredConnectionState = ConnectionStateDisconnected;
				m_desiredServer.Reset();
			}
			handler->onConnectFailed(u, resp->status_code);
		}
		else if (wanted && resp->return_code != 1)
		{
			handler->onConnectCompleted(u);
		}
		NextState();
		return;
	}
	case resp_connector_initiate_shutdown:
		// Set before the result is examined, so a refused shutdown also ends the wait in Shutdown.
		m_shutdownAnswered = true;
		if (resp->return_code != 0)
		{
			VCS_ASSERT_REPORT(handler, ImplHandleResponse, "resp->base.return_code == 0");
			return;
		}
		// The connector is gone. A connect asked while it was shutting down is made by the
		// step below, on a new connector.
		if (m_desiredConnectionState == ConnectionStateDisconnected || m_currentConnectionState == ConnectionStateDisconnecting)
		{
			m_currentConnectionState = ConnectionStateDisconnected;
			m_connectorHandle.clear();
			m_currentServer.Reset();
			if (m_desiredConnectionState == ConnectionStateDisconnected)
			{
				m_desiredServer.Reset();
			}
			handler->onDisconnected(m_currentServer, 0);
		}
		NextState();
		return;
	case resp_account_anonymous_login:
	{
		// The login may already be gone, as Disconnect clears the map while answers are still on
		// their way; such an answer is ignored without a report.
		if (SingleLoginMultiChannelManager* login =
				FindLoginByAccountHandle(reinterpret_cast<vx_req_account_anonymous_login_t*>(request)->account_handle))
		{
			login->HandleResponse(resp);
		}
		NextState();
		return;
	}
	case resp_account_logout:
	{
		if (SingleLoginMultiChannelManager* login =
				FindLoginByAccountHandle(reinterpret_cast<vx_req_account_logout_t*>(request)->account_handle))
		{
			login->HandleResponse(resp);
		}
		NextState();
		return;
	}
	case resp_sessiongroup_create:
	{
		SingleLoginMultiChannelManager* login =
			FindLoginByAccountHandle(reinterpret_cast<vx_req_sessiongroup_create_t*>(request)->account_handle);
		if (login == nullptr)
		{
			VCS_ASSERT_REPORT(handler, ImplHandleResponse, "login != NULL");
			return;
		}
		login->HandleResponse(resp);
		NextState();
		return;
	}
	case resp_sessiongroup_add_session:
	case resp_sessiongroup_set_tx_all_sessions:
	{
		// Both requests begin with the session-group handle.
		const char* group = resp->type == resp_sessiongroup_add_session
								? reinterpret_cast<vx_req_sessiongroup_add_session_t*>(request)->sessiongroup_handle
								: reinterpret_cast<vx_req_sessiongroup_set_tx_all_sessions_t*>(request)->sessiongroup_handle;
		SingleLoginMultiChannelManager* login = FindLoginBySessionGroupHandle(group);
		if (login == nullptr)
		{
			VCS_ASSERT_REPORT(handler, ImplHandleResponse, "login != NULL");
			return;
		}
		login->GetSessionGroup().HandleResponse(resp);
		NextState();
		return;
	}
	case resp_sessiongroup_remove_session:
	{
		// The answer itself is not passed to the session group; a success only triggers another
		// step, and a failure does nothing.
		if (resp->return_code != 0)
		{
			return;
		}
		if (FindLoginBySessionGroupHandle(reinterpret_cast<vx_req_sessiongroup_remove_session_t*>(request)->sessiongroup_handle) == nullptr)
		{
			VCS_ASSERT_REPORT(handler, ImplHandleResponse, "login != NULL");
			return;
		}
		NextState();
		return;
	}
	case resp_session_set_participant_mute_for_me:
	{
		// This request carries a session handle rather than a group handle, so the login is found
		// through its channels.
		SingleLoginMultiChannelManager* login =
			FindLoginBySessionHandle(reinterpret_cast<vx_req_session_set_participant_mute_for_me_t*>(request)->session_handle);
		if (login == nullptr)
		{
			VCS_ASSERT_REPORT(handler, ImplHandleResponse, "login != NULL");
			return;
		}
		login->GetSessionGroup().HandleResponse(resp);
		NextState();
		return;
	}
	case resp_connector_set_local_mic_volume:
	case resp_connector_set_local_speaker_volume:
		// The pending flag is cleared on failure too, since otherwise no later volume change would
		// ever be sent. The refused value is not sent again by itself, because current and desired
		// already agree.
		if (resp->return_code != 0)
		{
			VCS_ASSERT_REPORT(handler, ImplHandleResponse, "resp->base.return_code == 0");
		}
		(resp->type == resp_connector_set_local_mic_volume ? m_micVolumePending : m_speakerVolumePending) = false;
		NextState();
		return;
	case resp_aux_get_capture_devices:
		HandleDeviceList(resp, true);
		return;
	case resp_aux_get_render_devices:
		HandleDeviceList(resp, false);
		return;
	case resp_aux_set_capture_device:
		HandleDeviceSet(resp, true);
		return;
	case resp_aux_set_render_device:
		HandleDeviceSet(resp, false);
		return;
	case resp_connector_mute_local_mic:
	case resp_connector_mute_local_speaker:
		if (resp->return_code == 1)
		{
			VCS_ASSERT_REPORT(handler, ImplHandleResponse, "resp->base.return_code != 1");
		}
		return;
	default:
		break;
	}

	// The remaining kinds are sorted by number. Those in the first list go to
	// HandleUnissuedKindResponse, which is reached only from here, so a case added there also
	// needs its number in that list. The second list is dropped silently, and any number not named
	// is reported.
	const int type = static_cast<int>(resp->type);
	if (type == 133)
	{
		if (resp->return_code != 0)
		{
			VCS_ASSERT_REPORT(handler, ImplHandleResponse, "resp->base.return_code == 0");
		}
		return;
	}
	if (type == 13 || type == 15 || type == 23 || type == 26 || type == 56 || type == 59 || type == 124 || type == 136)
	{
		HandleUnissuedKindResponse(resp);
		return;
	}
	if (type == 18 || type == 19 || type == 61 || type == 62 || type == 98 || type == 109 || type == 110 || type == 114 ||
		type == 115 || type == 135)
	{
		return;
	}
	// What the SDK sent is not a fault of this program: reported, never fatal.
	ScopedNonFatalAssertions nonFatal;
	VCS_ASSERT_REPORT(handler, ImplDispatchResponse, "resp == NULL");
}

// Each case pairs a completed and a failed callback, chosen by return_code, with the arguments
// taken from the request. If the login is gone, nothing is reported, but the step at the end still
// runs.
void ClientConnectionImpl::HandleUnissuedKindResponse(vx_resp_base_t* resp)
{
	// Answers to kinds this layer never issues itself: the login the request names reports them
	// through the handler operation of that kind.
	IClientApiEventHandler* handler = GetHandler();
	const bool ok = resp->return_code == 0;
	const VCSStatus status = resp->status_code;
	vx_req_base_t* request = resp->request;
	// Turns a session handle into its channel address. An unknown or missing handle gives a
	// default Uri, so the callback is still made, just without a channel.
	auto channelOf = [](SingleLoginMultiChannelManager* login, const char* sessionHandle) {
		Channel* c = sessionHandle != nullptr && sessionHandle[0] != 0
						 ? login->GetSessionGroup().FindChannelBySessionHandle(sessionHandle)
						 : nullptr;
		return c != nullptr ? c->m_channelUri : Uri();
	};
	switch (resp->type)
	{
	case resp_sessiongroup_set_tx_session:
	{
		auto* req = reinterpret_cast<vx_req_sessiongroup_set_tx_session_t*>(request);
		if (SingleLoginMultiChannelManager* login = FindLoginBySessionGroupHandle(req->sessiongroup_handle))
		{
			const Uri channel = channelOf(login, req->session_handle);
			if (ok)
			{
				handler->onSetChannelTransmissionToSpecificChannelCompleted(login->GetAccountName(), channel);
			}
			else
			{
				handler->onSetChannelTransmissionToSpecificChannelFailed(login->GetAccountName(), channel, status);
			}
		}
		break;
	}
	case resp_sessiongroup_set_tx_no_session:
	{
		auto* req = reinterpret_cast<vx_req_sessiongroup_set_tx_no_session_t*>(request);
		if (SingleLoginMultiChannelManager* login = FindLoginBySessionGroupHandle(req->sessiongroup_handle))
		{
			if (ok)
			{
				handler->onSetChannelTransmissionToNoneCompleted(login->GetAccountName());
			}
			else
			{
				handler->onSetChannelTransmissionToNoneFailed(login->GetAccountName(), status);
			}
		}
		break;
	}
	case resp_session_set_local_speaker_volume:
	{
		// A session that no longer exists has no volume left to set, so this failure is not
		// reported, and no step follows.
		if (!ok && status == VCS_STATUS_NO_EXIST)
		{
			return;
		}
		auto* req = reinterpret_cast<vx_req_session_set_local_speaker_volume_t*>(request);
		if (SingleLoginMultiChannelManager* login = FindLoginBySessionHandle(req->session_handle))
		{
			const Uri channel = channelOf(login, req->session_handle);
			if (ok)
			{
				handler->onSetChannelAudioOutputDeviceVolumeCompleted(login->GetAccountName(), channel, req->volume);
			}
			else
			{
				handler->onSetChannelAudioOutputDeviceVolumeFailed(login->GetAccountName(), channel, req->volume, status);
			}
		}
		break;
	}
	case resp_session_set_participant_volume_for_me:
	{
		auto* req = reinterpret_cast<vx_req_session_set_participant_volume_for_me_t*>(request);
		if (SingleLoginMultiChannelManager* login = FindLoginBySessionHandle(req->session_handle))
		{
			const Uri channel = channelOf(login, req->session_handle);
			const Uri participant(req->participant_uri);
			if (ok)
			{
				handler->onSetParticipantAudioOutputDeviceVolumeForMeCompleted(login->GetAccountName(), participant, channel, req->volume);
			}
			else
			{
				handler->onSetParticipantAudioOutputDeviceVolumeForMeFailed(login->GetAccountName(), participant, channel,
					req->volume, status);
			}
		}
		break;
	}
	case resp_session_set_participant_mute_for_all:
	{
		auto* req = reinterpret_cast<vx_req_session_set_participant_mute_for_all_t*>(request);
		if (SingleLoginMultiChannelManager* login = FindLoginBySessionHandle(req->session_handle))
		{
			const Uri channel = channelOf(login, req->session_handle);
			const Uri participant(req->participant_uri);
			if (ok)
			{
				handler->onSetParticipantMutedForAllCompleted(login->GetAccountName(), participant, channel, req->mute != 0);
			}
			else
			{
				handler->onSetParticipantMutedForAllFailed(login->GetAccountName(), participant, channel, req->mute != 0, status);
			}
		}
		break;
	}
	case resp_channel_kick:
	{
		auto* req = reinterpret_cast<vx_req_channel_kick_t*>(request);
		if (SingleLoginMultiChannelManager* login = FindLoginByAccountHandle(req->account_handle))
		{
			const Uri channel(req->channel_uri);
			const Uri participant(req->participant_uri);
			if (ok)
			{
				handler->onParticipantKickedCompleted(login->GetAccountName(), channel, participant);
			}
			else
			{
				handler->onParticipantKickFailed(login->GetAccountName(), channel, participant, status);
			}
		}
		break;
	}
	case resp_sessiongroup_play_file:
	{
		auto* req = reinterpret_cast<vx_req_sessiongroup_play_file_t*>(request);
		if (SingleLoginMultiChannelManager* login = FindLoginBySessionGroupHandle(req->sessiongroup_handle))
		{
			// The handler is given an empty string instead of a null pointer when the request has
			// no file name.
			const char* file = req->file_name != nullptr ? req->file_name : "";
			if (ok)
			{
				handler->onStartPlayFileIntoChannels(login->GetAccountName(), file);
			}
			else
			{
				handler->onStartPlayFileIntoChannelsFailed(login->GetAccountName(), file, status);
			}
		}
		break;
	}
	default:
		// Communications control reports nothing.
		break;
	}
	NextState();
}

// Routes an event to the login that owns its session group, or refreshes the device lists. Events
// carry no request, so the login is found by the session-group handle in the event itself.
void ClientConnectionImpl::DispatchEvent(vx_evt_base_t* evt)
{
	IClientApiEventHandler* handler = GetHandler();
	switch (evt->type)
	{
	case evt_media_stream_updated:
	{
		auto* e = reinterpret_cast<vx_evt_media_stream_updated_t*>(evt);
		SingleLoginMultiChannelManager* login = FindLoginBySessionGroupHandle(e->sessiongroup_handle);
		if (login != nullptr)
		{
			login->GetSessionGroup().HandleEvent(evt);
			// HandleEvent may call the application, which may disconnect and so destroy the login.
			// It is looked up again instead of reusing the pointer; the handle is still readable,
			// as the message is destroyed only after dispatch.
			if (SingleLoginMultiChannelManager* still = FindLoginBySessionGroupHandle(e->sessiongroup_handle))
			{
				still->NextState();
			}
		}
		else if (e->state == session_media_connected)
		{
			VCS_ASSERT_REPORT(handler, ImplDispatchEvent, "evt->state != session_media_connected");
		}
		return;
	}
	case evt_text_stream_updated:
	case evt_participant_added:
	case evt_participant_removed:
	case evt_participant_updated:
	{
		// These events begin with the session-group handle.
		const char* group = evt->type == evt_text_stream_updated
								? reinterpret_cast<vx_evt_text_stream_updated_t*>(evt)->sessiongroup_handle
								: reinterpret_cast<vx_evt_participant_added_t*>(evt)->sessiongroup_handle;
		SingleLoginMultiChannelManager* login = FindLoginBySessionGroupHandle(group);
		if (login == nullptr)
		{
			// A removal can trail behind the end of its group, so it is dropped quietly, while the
			// other three kinds are reported when no login matches.
			if (evt->type != evt_participant_removed)
			{
				VCS_ASSERT_REPORT(handler, ImplDispatchEvent, "login != NULL");
			}
			return;
		}
		login->GetSessionGroup().HandleEvent(evt);
		if (SingleLoginMultiChannelManager* still = FindLoginBySessionGroupHandle(group))
		{
			still->NextState();
		}
		return;
	}
	case evt_sessiongroup_playback_updated:
	{
		auto* e = reinterpret_cast<vx_evt_sessiongroup_playback_updated_t*>(evt);
		if (e->sessiongroup_handle == nullptr || e->sessiongroup_handle[0] == 0)
		{
			return;
		}
		SingleLoginMultiChannelManager* login = FindLoginBySessionGroupHandle(e->sessiongroup_handle);
		if (login == nullptr)
		{
			VCS_ASSERT_REPORT(handler, ImplDispatchEvent, "login != NULL");
			return;
		}
		// Only the stop is passed on from here; the start of playback is reported by the answer to
		// the play request.
		if (e->state == sessiongroup_playback_stopped)
		{
			handler->onPlayFileIntoChannelsStopped(login->GetAccountName(), "");
			if (SingleLoginMultiChannelManager* still = FindLoginBySessionGroupHandle(e->sessiongroup_handle))
			{
				still->NextState();
			}
		}
		return;
	}
	case evt_audio_device_hot_swap:
	{
		const int state = reinterpret_cast<vx_evt_audio_device_hot_swap_t*>(evt)->state;
		// States 0, 3 and 4 refresh both lists, 1 only the output list and 2 only the input list;
		// any other state does nothing. The handler hears of changes later, when HandleDeviceList
		// compares the new lists with the stored ones.
		if (state == 0 || state == 3 || state == 4)
		{
			RequestDeviceList(true);
			RequestDeviceList(false);
		}
		else if (state == 1)
		{
			RequestDeviceList(false);
		}
		else if (state == 2)
		{
			RequestDeviceList(true);
		}
		return;
	}
	default:
		break;
	}
	// These kinds are known and need no action; any other number is reported without being fatal.
	const int type = static_cast<int>(evt->type);
	if (type == 2 || type == 11 || type == 22 || type == 23 || type == 24 || type == 25 || type == 31 || type == 32)
	{
		return;
	}
	ScopedNonFatalAssertions nonFatal;
	VCS_ASSERT_REPORT(handler, ImplDispatchEvent, "evt == NULL");
}

// Disconnects, waits a limited time for the connector to go, then closes the SDK and resets the
// fields. If no handler is set the SDK is not up, so only the reset runs.
void ClientConnectionImpl::Shutdown()
{
	if (m_handler.load() == nullptr)
	{
		Reset();
		return;
	}
	if (m_currentConnectionState == ConnectionStateConnecting || m_currentConnectionState == ConnectionStateConnected)
	{
		// The handler is not told: the application is going away with the connection.
		const Uri server = m_currentServer;
		Disconnect(server, false);
	}
	// Bounded: a shutdown answer that never comes, or fails, must not hold the game thread.
	for (int waited = 0; m_currentConnectionState == ConnectionStateDisconnecting && !m_shutdownAnswered &&
						 waited < ClientConnection::ShutdownTimeoutMs;
		 waited += ShutdownPollMs)
	{
		for (;;)
		{
			vx_message_base_t* msg = nullptr;
			if (vx_get_message(&msg) != 0 || msg == nullptr)
			{
				break;
			}
			// Only the shutdown answer is dispatched. Everything else is destroyed unread, so late
			// events do not start new work or callbacks while closing.
			if (msg->type == msg_response && reinterpret_cast<vx_resp_base_t*>(msg)->type == resp_connector_initiate_shutdown)
			{
				DispatchResponse(reinterpret_cast<vx_resp_base_t*>(msg));
			}
			vx_destroy_message(msg);
		}
		// Tested again after draining, so that no further sleep is spent once the answer has come.
		if (m_currentConnectionState != ConnectionStateDisconnecting || m_shutdownAnswered)
		{
			break;
		}
		// An alertable sleep, so asynchronous procedure calls queued to this thread can still run
		// during the wait; it may return early, yet a full step is counted.
		SleepEx(ShutdownPollMs, TRUE);
	}
	// Anything still waiting goes with the SDK; the policy copies it held go in Reset.
	vx_uninitialize();
	Reset();
}

void ClientConnectionImpl::Reset()
{
	// A null handler is what allows Initialize to run again.
	m_handler.store(nullptr);
	m_logins.clear();
	m_currentConnectionState = m_desiredConnectionState = ConnectionStateDisconnected;
	m_multiChannel = m_multiLogin = false;
	m_inputDevicesReceived = m_outputDevicesReceived = false;
	// Current and desired get the same value, so no volume request is sent until the application
	// asks for something other than 50.
	m_currentMicVolume = m_currentSpeakerVolume = m_desiredMicVolume = m_desiredSpeakerVolume = 50;
	m_micVolumePending = m_speakerVolumePending = false;
	m_micMuted = m_speakerMuted = false;
	m_applicationName = "SApi";
	m_policiesInFlight.clear();
}
} // namespace VivoxClientApi
