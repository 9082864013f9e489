#include "VivoxClientApi/DebugClientApiEventHandler.h"

#include "VivoxClientApi/ClientConnection.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>

namespace VivoxClientApi
{
namespace
{
std::atomic<bool> GAbortOnAssertion{true};
thread_local int GNonFatalDepth = 0;

constexpr const char* Qualified = ">>> VivoxClientApi::DebugClientApiEventHandler::";

// One debug line: ">>> <qualified name>(" then the arguments separated by "," then ")\r\n".
class Line
{
public:
	explicit Line(const char* operation) { m_text << Qualified << operation << "("; }

	Line& Arg(const char* text)
	{
		Separate();
		m_text << (text != nullptr ? text : "");
		return *this;
	}
	Line& Arg(const AccountName& name) { return Arg(name.ToString()); }
	Line& Arg(const Uri& uri) { return Arg(uri.ToString()); }
	Line& Arg(const AudioDeviceId& device) { return Arg(device.GetAudioDeviceId().c_str()); }
	Line& Arg(int number)
	{
		Separate();
		m_text << number;
		return *this;
	}
	Line& Energy(double energy)
	{
		Separate();
		m_text << energy;
		return *this;
	}
	// The SDK's text, " (" and the number; the line's final ")" closes it.
	Line& Status(VCSStatus status)
	{
		Separate();
		m_text << vx_get_error_string(status) << " (" << status;
		return *this;
	}
	// Brings its own comma, directly after the preceding argument.
	Line& Self(bool isLoggedInUser)
	{
		if (isLoggedInUser)
		{
			m_text << ",self";
		}
		return *this;
	}
	std::string Finish()
	{
		m_text << ")\r\n";
		return m_text.str();
	}

private:
	void Separate()
	{
		if (m_any)
		{
			m_text << ",";
		}
		m_any = true;
	}
	std::ostringstream m_text;
	bool m_any = false;
};
} // namespace

void SetAbortOnAssertion(bool abortOnAssertion) { GAbortOnAssertion.store(abortOnAssertion); }

bool GetAbortOnAssertion() { return GAbortOnAssertion.load(); }

ScopedNonFatalAssertions::ScopedNonFatalAssertions() { ++GNonFatalDepth; }

ScopedNonFatalAssertions::~ScopedNonFatalAssertions() { --GNonFatalDepth; }

bool ScopedNonFatalAssertions::IsActive() { return GNonFatalDepth > 0; }

void DebugClientApiEventHandler::WriteLine(const char* text) { OutputDebugStringA(text); }

const char* DebugClientApiEventHandler::ParticipantLeftReasonString(ParticipantLeftReason reason)
{
	switch (reason)
	{
	case ReasonLeft: return "Left";
	case ReasonNetwork: return "Network";
	case ReasonKicked: return "Kicked";
	case ReasonBanned: return "Banned";
	default: return "Unknown";
	}
}

const char* DebugClientApiEventHandler::LogLevelString(LogLevel level)
{
	switch (level)
	{
	case LogLevelNone: return "None  ";
	case LogLevelError: return "Error ";
	case LogLevelWarning: return "Warn  ";
	case LogLevelInfo: return "Info  ";
	case LogLevelDebug: return "Debug ";
	case LogLevelTrace: return "Trace ";
	default: return "Other ";
	}
}

void DebugClientApiEventHandler::onLogMessage(LogLevel level, long long fileTime, long threadId, const char* logMessage)
{
	FILETIME ft;
	ft.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(fileTime) & 0xFFFFFFFFu);
	ft.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(fileTime) >> 32);
	SYSTEMTIME st{};
	FileTimeToSystemTime(&ft, &st);
	char stamp[32];
	std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
	std::ostringstream line;
	line << stamp << " " << LogLevelString(level) << " " << threadId << " " << (logMessage != nullptr ? logMessage : "") << "\r\n";
	OutputDebugStringA(line.str().c_str());
}

void DebugClientApiEventHandler::onAssertionFailed(const char* function, int line, const char* expression)
{
	std::ostringstream text;
	text << (function != nullptr ? function : "") << "(" << line << "): " << (expression != nullptr ? expression : "") << "\r\n";
	OutputDebugStringA(text.str().c_str());
	if (GetAbortOnAssertion() && !ScopedNonFatalAssertions::IsActive())
	{
		std::abort();
	}
}

void DebugClientApiEventHandler::onConnectCompleted(const Uri& server) { WriteLine(Line("onConnectCompleted").Arg(server).Finish().c_str()); }

void DebugClientApiEventHandler::onConnectFailed(const Uri& server, VCSStatus status)
{
	WriteLine(Line("onConnectFailed").Arg(server).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onDisconnected(const Uri& server, VCSStatus status)
{
	WriteLine(Line("onDisconnected").Arg(server).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onLoginCompleted(const AccountName& accountName)
{
	WriteLine(Line("onLoginCompleted").Arg(accountName).Finish().c_str());
}

void DebugClientApiEventHandler::onInvalidLoginCredentials(const AccountName& accountName)
{
	WriteLine(Line("onInvalidLoginCredentials").Arg(accountName).Finish().c_str());
}

void DebugClientApiEventHandler::onLoginFailed(const AccountName& accountName, VCSStatus status)
{
	WriteLine(Line("onLoginFailed").Arg(accountName).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onLogoutCompleted(const AccountName& accountName)
{
	WriteLine(Line("onLogoutCompleted").Arg(accountName).Finish().c_str());
}

void DebugClientApiEventHandler::onLogoutFailed(const AccountName& accountName, VCSStatus status)
{
	WriteLine(Line("onLogoutFailed").Arg(accountName).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onChannelJoined(const AccountName& accountName, const Uri& channelUri)
{
	WriteLine(Line("onChannelJoined").Arg(accountName).Arg(channelUri).Finish().c_str());
}

void DebugClientApiEventHandler::onInvalidChannelCredentials(const AccountName& accountName, const Uri& channelUri)
{
	WriteLine(Line("onInvalidChannelCredentials").Arg(accountName).Arg(channelUri).Finish().c_str());
}

void DebugClientApiEventHandler::onChannelJoinFailed(const AccountName& accountName, const Uri& channelUri, VCSStatus status)
{
	WriteLine(Line("onChannelJoinFailed").Arg(accountName).Arg(channelUri).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onChannelExited(const AccountName& accountName, const Uri& channelUri, VCSStatus reasonCode)
{
	WriteLine(Line("onChannelExited").Arg(accountName).Arg(channelUri).Status(reasonCode).Finish().c_str());
}

void DebugClientApiEventHandler::onCallStatsUpdated(const AccountName& accountName, vx_call_stats_t& stats, bool isFinal)
{
	if (!isFinal)
	{
		return;
	}
	std::ostringstream text;
	text << Qualified << "onCallStatsUpdated(" << accountName.ToString() << ", expected " << stats.expected_packets
		 << ", received " << stats.received_packets << ", lost " << stats.lost_packets << ", discarded too late "
		 << stats.late_packets << ", discarded malformed " << stats.malformed_packets << "\r\n";
	WriteLine(text.str().c_str());
}

void DebugClientApiEventHandler::onParticipantAdded(const AccountName& accountName, const Uri& channelUri,
	const Uri& participantUri, bool isLoggedInUser)
{
	WriteLine(Line("onParticipantAdded").Arg(accountName).Arg(channelUri).Arg(participantUri).Self(isLoggedInUser).Finish().c_str());
}

void DebugClientApiEventHandler::onParticipantLeft(const AccountName& accountName, const Uri& channelUri,
	const Uri& participantUri, bool isLoggedInUser, ParticipantLeftReason reason)
{
	WriteLine(Line("onParticipantLeft")
				  .Arg(accountName)
				  .Arg(channelUri)
				  .Arg(participantUri)
				  .Self(isLoggedInUser)
				  .Arg(ParticipantLeftReasonString(reason))
				  .Finish()
				  .c_str());
}

void DebugClientApiEventHandler::onParticipantUpdated(const AccountName& accountName, const Uri& channelUri,
	const Uri& participantUri, bool isLoggedInUser, bool speaking, double energy, bool isMutedForAll)
{
	WriteLine(Line("onParticipantUpdated")
				  .Arg(accountName)
				  .Arg(channelUri)
				  .Arg(participantUri)
				  .Self(isLoggedInUser)
				  .Arg(speaking ? "speaking" : "silent")
				  .Energy(energy)
				  .Arg(isMutedForAll ? "muted for all" : "not muted for all")
				  .Finish()
				  .c_str());
}

void DebugClientApiEventHandler::onParticipantKickedCompleted(const AccountName& accountName, const Uri& channelUri,
	const Uri& participantUri)
{
	WriteLine(Line("onParticipantKickedCompleted").Arg(accountName).Arg(channelUri).Arg(participantUri).Finish().c_str());
}

void DebugClientApiEventHandler::onParticipantKickFailed(const AccountName& accountName, const Uri& channelUri,
	const Uri& participantUri, VCSStatus status)
{
	WriteLine(Line("onParticipantKickFailed").Arg(accountName).Arg(channelUri).Arg(participantUri).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onStartPlayFileIntoChannels(const AccountName& accountName, const char* filename)
{
	WriteLine(Line("onStartPlayFileIntoChannels").Arg(accountName).Arg(filename).Finish().c_str());
}

void DebugClientApiEventHandler::onStartPlayFileIntoChannelsFailed(const AccountName& accountName, const char* filename, VCSStatus status)
{
	WriteLine(Line("onStartPlayFileIntoChannelsFailed").Arg(accountName).Arg(filename).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onPlayFileIntoChannelsStopped(const AccountName& accountName, const char* filename)
{
	WriteLine(Line("onPlayFileIntoChannelsStopped").Arg(accountName).Arg(filename).Finish().c_str());
}

void DebugClientApiEventHandler::onAvailableAudioDevicesChanged()
{
	std::string text = std::string(Qualified) + "onAvailableAudioDevicesChanged\r\n";
	if (m_connection != nullptr)
	{
		for (const AudioDeviceId& device : m_connection->GetAvailableAudioInputDevices())
		{
			text += "  Input: " + device.GetAudioDeviceDisplayName() + " ";
		}
		for (const AudioDeviceId& device : m_connection->GetAvailableAudioOutputDevices())
		{
			text += "  Output: " + device.GetAudioDeviceDisplayName() + " ";
		}
	}
	WriteLine(text.c_str());
}

void DebugClientApiEventHandler::onOperatingSystemChosenAudioInputDeviceChanged(const AudioDeviceId& deviceId)
{
	WriteLine(Line("onOperatingSystemChosenAudioInputDeviceChanged").Arg(deviceId).Finish().c_str());
}

void DebugClientApiEventHandler::onSetApplicationChosenAudioInputDeviceCompleted(const AudioDeviceId& deviceId)
{
	WriteLine(Line("onSetApplicationChosenAudioInputDeviceCompleted").Arg(deviceId).Finish().c_str());
}

void DebugClientApiEventHandler::onSetApplicationChosenAudioInputDeviceFailed(const AudioDeviceId& deviceId, VCSStatus status)
{
	WriteLine(Line("onSetApplicationChosenAudioInputDeviceFailed").Arg(deviceId).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onOperatingSystemChosenAudioOutputDeviceChanged(const AudioDeviceId& deviceId)
{
	WriteLine(Line("onOperatingSystemChosenAudioOutputDeviceChanged").Arg(deviceId).Finish().c_str());
}

void DebugClientApiEventHandler::onSetApplicationChosenAudioOutputDeviceCompleted(const AudioDeviceId& deviceId)
{
	WriteLine(Line("onSetApplicationChosenAudioOutputDeviceCompleted").Arg(deviceId).Finish().c_str());
}

void DebugClientApiEventHandler::onSetApplicationChosenAudioOutputDeviceFailed(const AudioDeviceId& deviceId, VCSStatus status)
{
	WriteLine(Line("onSetApplicationChosenAudioOutputDeviceFailed").Arg(deviceId).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onSetChannelAudioOutputDeviceVolumeCompleted(const AccountName& accountName,
	const Uri& channelUri, int volume)
{
	WriteLine(Line("onSetChannelAudioOutputDeviceVolumeCompleted").Arg(accountName).Arg(channelUri).Arg(volume).Finish().c_str());
}

void DebugClientApiEventHandler::onSetChannelAudioOutputDeviceVolumeFailed(const AccountName& accountName,
	const Uri& channelUri, int volume, VCSStatus status)
{
	WriteLine(Line("onSetChannelAudioOutputDeviceVolumeFailed").Arg(accountName).Arg(channelUri).Arg(volume).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onSetParticipantAudioOutputDeviceVolumeForMeCompleted(const AccountName& accountName,
	const Uri& participantUri, const Uri& channelUri, int volume)
{
	WriteLine(Line("onSetParticipantAudioOutputDeviceVolumeForMeCompleted")
				  .Arg(accountName)
				  .Arg(participantUri)
				  .Arg(channelUri)
				  .Arg(volume)
				  .Finish()
				  .c_str());
}

void DebugClientApiEventHandler::onSetParticipantAudioOutputDeviceVolumeForMeFailed(const AccountName& accountName,
	const Uri& participantUri, const Uri& channelUri, int volume, VCSStatus status)
{
	WriteLine(Line("onSetParticipantAudioOutputDeviceVolumeForMeFailed")
				  .Arg(accountName)
				  .Arg(participantUri)
				  .Arg(channelUri)
				  .Arg(volume)
				  .Status(status)
				  .Finish()
				  .c_str());
}

void DebugClientApiEventHandler::onSetParticipantMutedForAllCompleted(const AccountName& accountName,
	const Uri& participantUri, const Uri& channelUri, bool muted)
{
	WriteLine(Line("onSetParticipantMutedForAllCompleted").Arg(accountName).Arg(participantUri).Arg(channelUri).Arg(muted ? 1 : 0).Finish().c_str());
}

void DebugClientApiEventHandler::onSetParticipantMutedForAllFailed(const AccountName& accountName, const Uri& participantUri,
	const Uri& channelUri, bool muted, VCSStatus status)
{
	WriteLine(Line("onSetParticipantMutedForAllFailed")
				  .Arg(accountName)
				  .Arg(participantUri)
				  .Arg(channelUri)
				  .Arg(muted ? 1 : 0)
				  .Status(status)
				  .Finish()
				  .c_str());
}

void DebugClientApiEventHandler::onSetParticipantMutedForMeCompleted(const AccountName& accountName,
	const Uri& participantUri, const Uri& channelUri, bool muted)
{
	WriteLine(Line("onSetParticipantMutedForMeCompleted").Arg(accountName).Arg(participantUri).Arg(channelUri).Arg(muted ? 1 : 0).Finish().c_str());
}

void DebugClientApiEventHandler::onSetParticipantMutedForMeFailed(const AccountName& accountName, const Uri& participantUri,
	const Uri& channelUri, bool muted, VCSStatus status)
{
	WriteLine(Line("onSetParticipantMutedForMeFailed")
				  .Arg(accountName)
				  .Arg(participantUri)
				  .Arg(channelUri)
				  .Arg(muted ? 1 : 0)
				  .Status(status)
				  .Finish()
				  .c_str());
}

void DebugClientApiEventHandler::onSetChannelTransmissionToSpecificChannelCompleted(const AccountName& accountName, const Uri& channelUri)
{
	WriteLine(Line("onSetChannelTransmissionToSpecificChannelCompleted").Arg(accountName).Arg(channelUri).Finish().c_str());
}

void DebugClientApiEventHandler::onSetChannelTransmissionToSpecificChannelFailed(const AccountName& accountName,
	const Uri& channelUri, VCSStatus status)
{
	WriteLine(Line("onSetChannelTransmissionToSpecificChannelFailed").Arg(accountName).Arg(channelUri).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onSetChannelTransmissionToAllCompleted(const AccountName& accountName)
{
	WriteLine(Line("onSetChannelTransmissionToAllCompleted").Arg(accountName).Finish().c_str());
}

void DebugClientApiEventHandler::onSetChannelTransmissionToAllFailed(const AccountName& accountName, VCSStatus status)
{
	WriteLine(Line("onSetChannelTransmissionToAllFailed").Arg(accountName).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onSetChannelTransmissionToNoneCompleted(const AccountName& accountName)
{
	WriteLine(Line("onSetChannelTransmissionToNoneCompleted").Arg(accountName).Finish().c_str());
}

void DebugClientApiEventHandler::onSetChannelTransmissionToNoneFailed(const AccountName& accountName, VCSStatus status)
{
	WriteLine(Line("onSetChannelTransmissionToNoneFailed").Arg(accountName).Status(status).Finish().c_str());
}

void DebugClientApiEventHandler::onAudioInputDeviceTestPlaybackCompleted()
{
	WriteLine((std::string(Qualified) + "onAudioInputDeviceTestPlaybackCompleted\r\n").c_str());
}

// ---------------------------------------------------------------------------------------------

WindowsMarshaller::WindowsMarshaller(HINSTANCE instance)
	: m_className("WindowsMarshaller"), m_hwnd(nullptr), m_instance(instance)
{
	WNDCLASSEXA wc{};
	wc.cbSize = sizeof(WNDCLASSEXA);
	wc.lpfnWndProc = &WindowsMarshaller::MarshallerWindowProc;
	wc.hInstance = instance;
	wc.lpszClassName = m_className;
	RegisterClassExA(&wc);
	m_hwnd = CreateWindowExA(0, m_className, m_className, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
		HWND_MESSAGE, nullptr, instance, nullptr);
}

WindowsMarshaller::~WindowsMarshaller()
{
	// Calls posted and not yet handled are not run, but their records are freed.
	MSG msg;
	while (m_hwnd != nullptr && PeekMessageA(&msg, m_hwnd, MarshalledCallMessage, MarshalledCallMessage, PM_REMOVE))
	{
		delete reinterpret_cast<MarshalledCall*>(msg.wParam);
	}
	DestroyWindow(m_hwnd);
	UnregisterClassA(m_className, m_instance);
}

void WindowsMarshaller::InvokeOnMainThread(void (*pf_func)(void* arg), void* arg)
{
	auto* call = new (std::nothrow) MarshalledCall{pf_func, arg};
	if (call == nullptr)
	{
		return;
	}
	if (!PostMessageA(m_hwnd, MarshalledCallMessage, reinterpret_cast<WPARAM>(call), 0))
	{
		delete call;
	}
}

LRESULT WindowsMarshaller::MarshallerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
	if (message == MarshalledCallMessage)
	{
		auto* call = reinterpret_cast<MarshalledCall*>(wParam);
		if (call != nullptr)
		{
			if (call->pf_func != nullptr)
			{
				call->pf_func(call->arg);
			}
			delete call;
		}
		return 0;
	}
	return DefWindowProcA(hwnd, message, wParam, lParam);
}
} // namespace VivoxClientApi
