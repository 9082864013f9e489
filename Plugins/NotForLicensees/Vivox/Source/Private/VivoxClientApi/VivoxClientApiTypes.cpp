#include "VivoxClientApi/VivoxClientApiTypes.h"

#include "WindowsApi.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace VivoxClientApi
{
namespace
{
bool ChangesSipUri(unsigned char C)
{
	return C <= 0x20 || C == 0x7F || std::strchr("@:;<>\"/\\#%", C) != nullptr;
}

std::atomic<int> GHandleCounter{0};
} // namespace

bool IsSipSafeText(const char* text)
{
	if (text == nullptr)
	{
		return false;
	}
	for (; *text != 0; ++text)
	{
		if (ChangesSipUri(static_cast<unsigned char>(*text)))
		{
			return false;
		}
	}
	return true;
}

bool AccountName::IsAcceptable(const char* name) { return IsSipSafeText(name) && std::strlen(name) < Capacity; }

void AccountName::Assign(const char* name)
{
	if (!IsAcceptable(name))
	{
		m_name[0] = 0;
		return;
	}
	std::memcpy(m_name, name, std::strlen(name) + 1);
}

bool AccountName::operator==(const AccountName& other) const { return _stricmp(m_name, other.m_name) == 0; }

bool AccountName::operator<(const AccountName& other) const { return _stricmp(m_name, other.m_name) < 0; }

Uri::Uri(const char* text)
{
	Reset();
	if (text == nullptr)
	{
		return;
	}
	int Scheme = SchemeInvalid;
	if (std::strncmp(text, "https://", 8) == 0)
	{
		Scheme = SchemeHttps;
	}
	else if (std::strncmp(text, "sip:", 4) == 0)
	{
		Scheme = SchemeSip;
	}
	else if (std::strncmp(text, "http://", 7) == 0)
	{
		Scheme = SchemeHttp;
	}
	const size_t Length = strnlen(text, Capacity);
	if (Scheme == SchemeInvalid || Length >= Capacity - 1)
	{
		return;
	}
	m_scheme = Scheme;
	std::memcpy(m_uri, text, Length + 1);
}

bool Uri::operator==(const Uri& other) const { return std::strcmp(m_uri, other.m_uri) == 0; }

bool Uri::operator<(const Uri& other) const { return std::strcmp(m_uri, other.m_uri) < 0; }

std::string GenerateHandle(const char* prefix)
{
	const int Value = GHandleCounter.fetch_add(1);
	return std::string(prefix != nullptr ? prefix : "") + std::to_string(Value);
}

namespace
{
std::string Convert(UINT FromPage, UINT ToPage, const char* text, size_t length)
{
	if (text == nullptr || length == 0 || text[0] == 0 || length > 0x3FFFFFFF)
	{
		return std::string();
	}
	std::vector<WCHAR> Wide(length * 2);
	const int WideCount = MultiByteToWideChar(FromPage, FromPage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text,
		static_cast<int>(length), Wide.data(), static_cast<int>(Wide.size()));
	if (WideCount <= 0)
	{
		return std::string();
	}
	std::vector<char> Narrow(length * 4);
	const int NarrowCount = WideCharToMultiByte(ToPage, 0, Wide.data(), WideCount, Narrow.data(),
		static_cast<int>(Narrow.size()), nullptr, nullptr);
	if (NarrowCount <= 0)
	{
		return std::string();
	}
	return std::string(Narrow.data(), static_cast<size_t>(NarrowCount));
}
} // namespace

std::string AnsiToUtf8(const char* text, size_t length) { return Convert(GetACP(), CP_UTF8, text, length); }

std::string Utf8ToAnsi(const char* text, size_t length) { return Convert(CP_UTF8, GetACP(), text, length); }

AudioDeviceId::AudioDeviceId(const char* ansiDeviceId, const char* ansiDisplayName)
	: m_deviceId(AnsiToUtf8(ansiDeviceId, ansiDeviceId ? std::strlen(ansiDeviceId) : 0))
	, m_displayName(AnsiToUtf8(ansiDisplayName, ansiDisplayName ? std::strlen(ansiDisplayName) : 0))
{
}

AudioDeviceId AudioDeviceId::FromUtf8(const std::string& deviceId, const std::string& displayName)
{
	AudioDeviceId Device;
	Device.m_deviceId = deviceId;
	Device.m_displayName = displayName;
	return Device;
}
} // namespace VivoxClientApi
