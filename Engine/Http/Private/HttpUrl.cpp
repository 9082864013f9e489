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
