#include "HttpUrl.h"

#include <curl/curl.h>

#include <cctype>
#include <string_view>

namespace
{
	bool IsSchemeText(std::string_view Text)
	{
		if (Text.empty() || !std::isalpha(static_cast<unsigned char>(Text[0])))
		{
			return false;
		}
		for (const char Char : Text)
		{
			if (!(std::isalnum(static_cast<unsigned char>(Char)) || Char == '+' || Char == '-' || Char == '.'))
			{
				return false;
			}
		}
		return true;
	}

	FString TakePart(CURLU* Handle, CURLUPart Part)
	{
		char* Text = nullptr;
		FString Result;
		if (curl_url_get(Handle, Part, &Text, 0) == CURLUE_OK && Text != nullptr)
		{
			Result = FString::FromUtf8(Text);
		}
		curl_free(Text);
		return Result;
	}

	bool IsAsciiAlnum(char16_t Unit)
	{
		return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'0' && Unit <= u'9');
	}

	// Characters of a path, query or fragment that need no second look (RFC 3986's unreserved,
	// sub-delims, ':', '@', '/', '?', '%' and '#').
	bool IsPlainPathUnit(char16_t Unit)
	{
		if (IsAsciiAlnum(Unit))
		{
			return true;
		}
		switch (Unit)
		{
		case u'-': case u'.': case u'_': case u'~': case u'!': case u'$': case u'&': case u'\'':
		case u'(': case u')': case u'*': case u'+': case u',': case u';': case u'=': case u':':
		case u'@': case u'/': case u'?': case u'%': case u'#':
			return true;
		default:
			return false;
		}
	}

	// 1: Url is "http(s)://" + a host name or IPv4 address of letters, digits, '.' and '-' +
	// an optional port 1-65535 + nothing or a plain path/query; 0: not that form (the full
	// parse decides).
	bool IsPlainHostUrl(std::u16string_view Url)
	{
		size_t Index = 0;
		if (Url.substr(0, 7) == u"http://")
		{
			Index = 7;
		}
		else if (Url.substr(0, 8) == u"https://")
		{
			Index = 8;
		}
		else
		{
			return false;
		}
		// Far below any length limit of the parser.
		if (Url.size() > 4096)
		{
			return false;
		}
		const size_t HostStart = Index;
		if (Index >= Url.size() || !IsAsciiAlnum(Url[Index]))
		{
			return false;
		}
		while (Index < Url.size() && (IsAsciiAlnum(Url[Index]) || Url[Index] == u'.' || Url[Index] == u'-'))
		{
			++Index;
		}
		if (Index == HostStart)
		{
			return false;
		}
		if (Index < Url.size() && Url[Index] == u':')
		{
			++Index;
			const size_t PortStart = Index;
			uint32 Port = 0;
			while (Index < Url.size() && Url[Index] >= u'0' && Url[Index] <= u'9' && Index - PortStart < 5)
			{
				Port = Port * 10 + static_cast<uint32>(Url[Index] - u'0');
				++Index;
			}
			if (Index == PortStart || Port == 0 || Port > 65535 || Url[PortStart] == u'0')
			{
				return false;
			}
		}
		if (Index == Url.size())
		{
			return true;
		}
		if (Url[Index] != u'/' && Url[Index] != u'?')
		{
			return false;
		}
		for (; Index < Url.size(); ++Index)
		{
			if (!IsPlainPathUnit(Url[Index]))
			{
				return false;
			}
		}
		return true;
	}

	bool HasPart(CURLU* Handle, CURLUPart Part)
	{
		char* Text = nullptr;
		const bool bHas = curl_url_get(Handle, Part, &Text, 0) == CURLUE_OK && Text != nullptr;
		curl_free(Text);
		return bHas;
	}
}

bool FHttpUrl::Parse(const FString& Url, FHttpUrlParts& OutParts, bool bDefaultToHttps)
{
	OutParts = FHttpUrlParts();
	const std::string Utf8 = Url.ToUtf8();
	// The transport is handed C strings: text after a NUL would silently go.
	if (Utf8.find('\0') != std::string::npos)
	{
		return false;
	}
	// libcurl is lenient about the slashes after the scheme: it reads "http:///account" as
	// the host "account" and "https:/x" as the host "x". A URL that names a scheme must follow
	// it with exactly "//" and a host.
	const SIZE_T Colon = Utf8.find(':');
	if (Colon != std::string::npos && Colon > 0 && IsSchemeText(std::string_view(Utf8).substr(0, Colon)))
	{
		const std::string_view After = std::string_view(Utf8).substr(Colon + 1);
		if (!After.empty() && After[0] == '/')
		{
			if (After.size() < 3 || After[1] != '/' || After[2] == '/' || After[2] == '?' || After[2] == '#')
			{
				return false;
			}
		}
		else if (!bDefaultToHttps)
		{
			return false;
		}
	}
	CURLU* Handle = curl_url();
	if (Handle == nullptr)
	{
		return false;
	}
	unsigned int Flags = CURLU_NON_SUPPORT_SCHEME;
	if (bDefaultToHttps)
	{
		Flags |= CURLU_DEFAULT_SCHEME;
	}
	const bool bParsed = curl_url_set(Handle, CURLUPART_URL, Utf8.c_str(), Flags) == CURLUE_OK;
	if (bParsed)
	{
		OutParts.Scheme = TakePart(Handle, CURLUPART_SCHEME).ToLower();
		OutParts.Host = TakePart(Handle, CURLUPART_HOST);
		OutParts.Port = TakePart(Handle, CURLUPART_PORT);
		OutParts.bHasUserInfo = HasPart(Handle, CURLUPART_USER) || HasPart(Handle, CURLUPART_PASSWORD) || HasPart(Handle, CURLUPART_OPTIONS);
	}
	curl_url_cleanup(Handle);
	return bParsed;
}

bool FHttpUrl::NamesHost(const FString& Url)
{
	if (IsPlainHostUrl(Url.GetView()))
	{
		return true;
	}
	FHttpUrlParts Parts;
	return Parse(Url, Parts) && !Parts.Host.IsEmpty();
}
