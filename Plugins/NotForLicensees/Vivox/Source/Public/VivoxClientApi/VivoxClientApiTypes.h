// Value types of the voice client layer: account names, URIs, handles and audio devices.
#pragma once

#include <cstddef>
#include <string>

namespace VivoxClientApi
{
// 0 success; otherwise a layer status below or the SDK's own.
typedef int VCSStatus;

enum : VCSStatus
{
	VCS_STATUS_SUCCESS = 0,
	VCS_STATUS_NO_EXIST = 1001,         // no such login, channel, participant or device
	VCS_STATUS_NO_SERVER = 1004,        // no server is wanted
	VCS_STATUS_INVALID_ARGUMENT = 1008,
	VCS_STATUS_TIMED_OUT = 1011,        // the SDK did not answer in time
	VCS_STATUS_ALREADY_INITIALIZED = 1085,
};

// Whether a text can stand inside a SIP URI's user part without changing the URI's meaning:
// none of '@', ':', ';', '<', '>', '"', '/', '\', '#', '%', white space or a control character.
// Any length; null is not.
bool IsSipSafeText(const char* text);

// A voice login's name: at most 63 characters in a 64-byte buffer. Equality and ordering
// ignore case.
//
// A text that does not fit, or that holds a character that would change the meaning of the
// SIP URI the name is put into ('@', ':', ';', '<', '>', '"', '/', '\', '#', '%', white space
// or a control character), gives an empty, invalid name: it is refused rather than cut or
// passed on.
class AccountName
{
public:
	static constexpr size_t Capacity = 64;

	AccountName() { m_name[0] = 0; }
	explicit AccountName(const char* name) { Assign(name); }
	AccountName& operator=(const char* name)
	{
		Assign(name);
		return *this;
	}

	bool IsValid() const { return m_name[0] != 0; }
	const char* ToString() const { return m_name; }

	bool operator==(const AccountName& other) const;
	bool operator!=(const AccountName& other) const { return !(*this == other); }
	bool operator<(const AccountName& other) const;

	// Whether a text can be a name.
	static bool IsAcceptable(const char* name);

private:
	void Assign(const char* name);
	char m_name[Capacity];
};

// A server, channel or participant URI. Valid when its text begins with "https://", "sip:"
// or "http://" (exactly; case matters) and is shorter than 255 characters. Equality and
// ordering compare the texts byte by byte.
class Uri
{
public:
	enum Scheme
	{
		SchemeInvalid = -1,
		SchemeHttp = 0,
		SchemeHttps = 1,
		SchemeSip = 2,
	};
	static constexpr size_t Capacity = 256;

	Uri() { Reset(); }
	explicit Uri(const char* text);

	bool IsValid() const { return m_scheme != SchemeInvalid; }
	int GetScheme() const { return m_scheme; }
	const char* ToString() const { return m_uri; }
	void Reset()
	{
		m_scheme = SchemeInvalid;
		m_uri[0] = 0;
	}

	bool operator==(const Uri& other) const;
	bool operator!=(const Uri& other) const { return !(*this == other); }
	bool operator<(const Uri& other) const;

private:
	int m_scheme;
	char m_uri[Capacity];
};

// A handle for a new SDK object: the prefix and the next value of one process-wide counter
// that every kind shares ("C0", "A1", "G2", "S3", ...).
std::string GenerateHandle(const char* prefix);

// Text in the system's ANSI code page to UTF-8 and back; empty when it cannot be converted.
std::string AnsiToUtf8(const char* text, size_t length);
std::string Utf8ToAnsi(const char* text, size_t length);

// An audio device: its id and display name, both UTF-8. Equality compares the ids only.
class AudioDeviceId
{
public:
	static constexpr const char* DefaultSystemDeviceText = "Default System Device";

	AudioDeviceId() = default;
	// From the SDK's device record: both texts in the ANSI code page.
	AudioDeviceId(const char* ansiDeviceId, const char* ansiDisplayName);
	static AudioDeviceId FromUtf8(const std::string& deviceId, const std::string& displayName);
	static AudioDeviceId DefaultSystemDevice() { return FromUtf8(DefaultSystemDeviceText, DefaultSystemDeviceText); }

	bool IsValid() const { return !m_deviceId.empty(); }
	const std::string& GetAudioDeviceId() const { return m_deviceId; }
	const std::string& GetAudioDeviceDisplayName() const { return m_displayName; }

	bool operator==(const AudioDeviceId& other) const { return m_deviceId == other.m_deviceId; }
	bool operator!=(const AudioDeviceId& other) const { return !(*this == other); }

private:
	std::string m_deviceId;
	std::string m_displayName;
};

// Which device the SDK is to use: the one the operating system chooses, or a given one.
class AudioDevicePolicy
{
public:
	enum Policy
	{
		vx_audio_device_policy_specific_device = 0,
		vx_audio_device_policy_default_system = 1,
	};

	AudioDevicePolicy() { SetUseDefaultSystemDevice(); }
	explicit AudioDevicePolicy(const AudioDeviceId& device) { SetSpecificAudioDevice(device); }

	int GetAudioDevicePolicy() const { return m_policy; }
	const AudioDeviceId& GetSpecificAudioDevice() const { return m_device; }
	void SetUseDefaultSystemDevice()
	{
		m_policy = vx_audio_device_policy_default_system;
		m_device = AudioDeviceId::DefaultSystemDevice();
	}
	void SetSpecificAudioDevice(const AudioDeviceId& device)
	{
		m_policy = vx_audio_device_policy_specific_device;
		m_device = device;
	}

	bool operator==(const AudioDevicePolicy& other) const
	{
		return m_policy == other.m_policy && m_device == other.m_device;
	}
	bool operator!=(const AudioDevicePolicy& other) const { return !(*this == other); }

private:
	AudioDeviceId m_device;
	int m_policy = vx_audio_device_policy_default_system;
};
} // namespace VivoxClientApi
