/*
 * Forwards the public calls to a ClientConnectionImpl that each connection owns, and links the
 * SDK's callbacks to it. A message notice goes from OnSdkMessageAvailable through the handler's
 * InvokeOnMainThread to PumpMessagesOnMainThread, which does the pumping. Such a posted call can
 * run after its connection has been destroyed, so existing implementations are listed in a set
 * guarded by a mutex and looked up before use.
 */
#include "VivoxClientApi/ClientConnection.h"

#include "ClientConnectionImpl.h"

#include <mutex>
#include <set>

namespace VivoxClientApi
{
namespace
{
// Connections that exist: a pump posted for one that has been destroyed since finds it gone.
std::mutex GLiveMutex;
// The set is built on first use, so it is ready even for a connection created during static
// initialisation. Callers hold GLiveMutex while they use it.
std::set<const void*>& LiveConnections()
{
	static std::set<const void*> Live;
	return Live;
}

// Compares the address only and never follows it, so a pointer to a destroyed object may be
// passed. The lock ends on return, so no other thread may destroy the connection between this
// check and the use that follows.
bool IsLive(const void* impl)
{
	std::lock_guard<std::mutex> lock(GLiveMutex);
	return LiveConnections().count(impl) != 0;
}
} // namespace

ClientConnection::ClientConnection() : m_impl(new ClientConnectionImpl())
{
	std::lock_guard<std::mutex> lock(GLiveMutex);
	LiveConnections().insert(m_impl);
}

ClientConnection::~ClientConnection()
{
	{
		std::lock_guard<std::mutex> lock(GLiveMutex);
		// Removed before the delete, so a pump that runs later is turned away. The inner block
		// releases the mutex first; it is not recursive, and code reached from the
		// implementation's destructor could need it.
		LiveConnections().erase(m_impl);
	}
	delete m_impl;
}

VCSStatus ClientConnection::Initialize(IClientApiEventHandler* handler, IClientApiEventHandler::LogLevel logLevel,
	bool multiChannel, bool multiLogin)
{
	return m_impl->Initialize(handler, logLevel, multiChannel, multiLogin);
}

VCSStatus ClientConnection::Connect(const Uri& server) { return m_impl->Connect(server); }

void ClientConnection::Disconnect(const Uri& server) { m_impl->Disconnect(server); }

VCSStatus ClientConnection::Login(const AccountName& accountName, const char* credentials)
{
	return m_impl->Login(accountName, credentials);
}

VCSStatus ClientConnection::Logout(const AccountName& accountName) { return m_impl->Logout(accountName); }

VCSStatus ClientConnection::JoinChannel(const AccountName& accountName, const Uri& channelUri, const char* accessToken, int mediaMask)
{
	return m_impl->JoinChannel(accountName, channelUri, accessToken, mediaMask);
}

VCSStatus ClientConnection::LeaveChannel(const AccountName& accountName, const Uri& channelUri)
{
	return m_impl->LeaveChannel(accountName, channelUri);
}

VCSStatus ClientConnection::SetParticipantMutedForMe(const AccountName& accountName, const Uri& participantUri,
	const Uri& channelUri, bool muted)
{
	return m_impl->SetParticipantMutedForMe(accountName, participantUri, channelUri, muted);
}

const std::vector<AudioDeviceId>& ClientConnection::GetAvailableAudioInputDevices() const
{
	return m_impl->GetAvailableAudioInputDevices();
}

const std::vector<AudioDeviceId>& ClientConnection::GetAvailableAudioOutputDevices() const
{
	return m_impl->GetAvailableAudioOutputDevices();
}

VCSStatus ClientConnection::SetApplicationChosenAudioInputDevice(const AudioDeviceId& deviceName)
{
	return m_impl->SetApplicationChosenAudioInputDevice(deviceName);
}

VCSStatus ClientConnection::SetApplicationChosenAudioOutputDevice(const AudioDeviceId& deviceName)
{
	return m_impl->SetApplicationChosenAudioOutputDevice(deviceName);
}

void ClientConnection::UseOperatingSystemChosenAudioInputDevice() { m_impl->UseOperatingSystemChosenAudioInputDevice(); }

void ClientConnection::UseOperatingSystemChosenAudioOutputDevice() { m_impl->UseOperatingSystemChosenAudioOutputDevice(); }

bool ClientConnection::IsUsingOperatingSystemChosenAudioInputDevice() const
{
	return m_impl->IsUsingOperatingSystemChosenAudioInputDevice();
}

bool ClientConnection::IsUsingOperatingSystemChosenAudioOutputDevice() const
{
	return m_impl->IsUsingOperatingSystemChosenAudioOutputDevice();
}

void ClientConnection::SetAudioInputDeviceMuted(bool muted) { m_impl->SetAudioInputDeviceMuted(muted); }

void ClientConnection::SetAudioOutputDeviceMuted(bool muted) { m_impl->SetAudioOutputDeviceMuted(muted); }

VCSStatus ClientConnection::SetMasterAudioInputDeviceVolume(int volume) { return m_impl->SetMasterAudioInputDeviceVolume(volume); }

VCSStatus ClientConnection::SetMasterAudioOutputDeviceVolume(int volume) { return m_impl->SetMasterAudioOutputDeviceVolume(volume); }

void ClientConnection::PumpMessages() { m_impl->PumpMessages(); }

// The handle must be the ClientConnectionImpl pointer itself, since the cast back from void* is
// unchecked.
void OnSdkLogMessage(void* callbackHandle, int level, const char* source, const char* message)
{
	if (callbackHandle != nullptr)
	{
		static_cast<ClientConnectionImpl*>(callbackHandle)->ForwardLogMessage(level, source, message);
	}
}

// Does not pump here, on whichever thread the SDK calls from, but asks the handler to run the pump
// on the main thread.
void OnSdkMessageAvailable(void* callbackHandle)
{
	auto* impl = static_cast<ClientConnectionImpl*>(callbackHandle);
	// Before Initialize has stored the handler the notification is dropped; the start-up's
	// waiting loop fetches the messages itself.
	IClientApiEventHandler* handler = impl != nullptr ? impl->GetHandler() : nullptr;
	if (handler != nullptr)
	{
		// Only the bare pointer is posted; it does not keep the connection alive, which is why the
		// receiving function checks it.
		handler->InvokeOnMainThread(&PumpMessagesOnMainThread, callbackHandle);
	}
}

void PumpMessagesOnMainThread(void* callbackHandle)
{
	// A notice for a connection that has since been destroyed is dropped.
	if (callbackHandle != nullptr && IsLive(callbackHandle))
	{
		static_cast<ClientConnectionImpl*>(callbackHandle)->PumpMessages();
	}
}
} // namespace VivoxClientApi
