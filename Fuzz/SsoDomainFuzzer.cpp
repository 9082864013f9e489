// The single-sign-on check that decides which destinations receive an exchange code. The
// input's first line is the destination, each further line one entry of the domain list.
// Whatever the check accepts must lead to an allowed domain or one below it, both for libcurl's
// URL parser and for the way a browser reads the address after the backend's redirect.
#include "FuzzSupport.h"
#include "OnlineIdentityKovo.h"

#include <curl/curl.h>

#include <string>
#include <vector>

// The identity befriends this class; it reaches the private check and the list it uses.
class FOnlineIdentityKovoTestAccess
{
public:
	static TArray<FString>& Domains(FOnlineIdentityKovo& Identity) { return Identity.SSODomains; }
	static bool Check(const FOnlineIdentityKovo& Identity, const FString& Url) { return Identity.DoesURLContainSSODomain(Url); }
};

namespace
{
std::string Lower(std::string Text)
{
	for (char& C : Text)
	{
		if (C >= 'A' && C <= 'Z')
		{
			C = static_cast<char>(C - 'A' + 'a');
		}
	}
	return Text;
}

bool EndsWith(const std::string& Text, const std::string& Suffix)
{
	return Text.size() >= Suffix.size() && Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

// The host is an entry, or lies below it; an entry with a leading dot allows only what lies below.
bool IsAllowed(const std::string& Host, const std::vector<std::string>& Entries)
{
	for (const std::string& Entry : Entries)
	{
		std::string Bare = Entry;
		while (!Bare.empty() && Bare[0] == '.')
		{
			Bare.erase(0, 1);
		}
		if (Bare.empty())
		{
			continue;
		}
		if ((Host == Bare && Entry[0] != '.') || EndsWith(Host, "." + Bare))
		{
			return true;
		}
	}
	return false;
}

// libcurl's reading: false when it takes the text for no URL, so that nothing is fetched.
bool CurlHost(const std::string& Url, std::string& OutHost)
{
	CURLU* Handle = curl_url();
	bool bParsed = curl_url_set(Handle, CURLUPART_URL, Url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_DEFAULT_SCHEME) == CURLUE_OK;
	char* Host = nullptr;
	bParsed = bParsed && curl_url_get(Handle, CURLUPART_HOST, &Host, 0) == CURLUE_OK && Host != nullptr;
	if (bParsed)
	{
		OutHost = Lower(Host);
	}
	curl_free(Host);
	curl_url_cleanup(Handle);
	return bParsed;
}

bool IsSchemeChar(char C, bool bFirst)
{
	const bool bAlpha = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
	return bAlpha || (!bFirst && ((C >= '0' && C <= '9') || C == '+' || C == '-' || C == '.'));
}

int HexValue(char C)
{
	return C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10 : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
}

enum class EBrowserView
{
	WebHost,   // an http or https address with this host
	OtherKind, // a scheme a browser does not fetch over the web
	Unknown,   // a host a browser would rewrite (an IPv4 number): left to libcurl's view
};

// The host as a browser reads an absolute address (trimmed, tabs and line breaks dropped, "\"
// as "/", any run of slashes, user information up to the last "@", percent escapes decoded).
// A text without a scheme is taken as a host and path, as the check takes it.
EBrowserView BrowserHost(const std::string& Input, std::string& OutScheme, std::string& OutHost)
{
	size_t Begin = 0;
	size_t End = Input.size();
	while (Begin < End && static_cast<unsigned char>(Input[Begin]) <= 0x20)
	{
		++Begin;
	}
	while (End > Begin && static_cast<unsigned char>(Input[End - 1]) <= 0x20)
	{
		--End;
	}
	std::string Url;
	for (size_t Index = Begin; Index < End; ++Index)
	{
		if (Input[Index] != '\t' && Input[Index] != '\n' && Input[Index] != '\r')
		{
			Url += Input[Index];
		}
	}
	size_t Colon = 0;
	while (Colon < Url.size() && IsSchemeChar(Url[Colon], Colon == 0))
	{
		++Colon;
	}
	if (Colon == 0 || Colon >= Url.size() || Url[Colon] != ':')
	{
		Url = "https://" + Url;
		Colon = 5;
	}
	OutScheme = Lower(Url.substr(0, Colon));
	if (OutScheme != "http" && OutScheme != "https")
	{
		return EBrowserView::OtherKind;
	}
	size_t At = Colon + 1;
	while (At < Url.size() && (Url[At] == '/' || Url[At] == '\\'))
	{
		++At;
	}
	const size_t AuthorityEnd = Url.find_first_of("/\\?#", At);
	std::string Authority = Url.substr(At, AuthorityEnd == std::string::npos ? std::string::npos : AuthorityEnd - At);
	const size_t UserEnd = Authority.rfind('@');
	if (UserEnd != std::string::npos)
	{
		Authority.erase(0, UserEnd + 1);
	}
	std::string Host;
	if (!Authority.empty() && Authority[0] == '[')
	{
		Host = Authority.substr(0, Authority.find(']') + 1);
	}
	else
	{
		Host = Authority.substr(0, Authority.find(':'));
	}
	std::string Decoded;
	for (size_t Index = 0; Index < Host.size(); ++Index)
	{
		if (Host[Index] == '%' && Index + 2 < Host.size() && HexValue(Host[Index + 1]) >= 0 && HexValue(Host[Index + 2]) >= 0)
		{
			Decoded += static_cast<char>(HexValue(Host[Index + 1]) * 16 + HexValue(Host[Index + 2]));
			Index += 2;
		}
		else
		{
			Decoded += Host[Index];
		}
	}
	OutHost = Lower(Decoded);
	// A host whose last label is a number is read as an IPv4 address and rewritten.
	std::string Last = OutHost;
	if (!Last.empty() && Last.back() == '.')
	{
		Last.pop_back();
	}
	Last = Last.substr(Last.rfind('.') == std::string::npos ? 0 : Last.rfind('.') + 1);
	const bool bNumber = !Last.empty()
		&& (Last.find_first_not_of("0123456789") == std::string::npos
			|| (Last.size() >= 2 && Last[0] == '0' && (Last[1] == 'x') && Last.find_first_not_of("0123456789abcdef", 2) == std::string::npos));
	return bNumber ? EBrowserView::Unknown : EBrowserView::WebHost;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	static const TSharedRef<FOnlineIdentityKovo> Identity = MakeShared<FOnlineIdentityKovo>(nullptr);

	const std::string Text(reinterpret_cast<const char*>(Data), Size);
	std::vector<std::string> Lines;
	size_t Start = 0;
	for (;;)
	{
		const size_t End = Text.find('\n', Start);
		Lines.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
		if (End == std::string::npos)
		{
			break;
		}
		Start = End + 1;
	}
	const std::string Url = Lines[0];
	std::vector<std::string> Entries;
	TArray<FString>& Domains = FOnlineIdentityKovoTestAccess::Domains(*Identity);
	Domains.Reset();
	for (size_t Index = 1; Index < Lines.size(); ++Index)
	{
		Domains.Add(FString::FromUtf8(Lines[Index]));
		// The entries as the check meets them: converted text, compared without case.
		Entries.push_back(Lower(Domains.Last().ToUtf8()));
	}

	const FString UrlText = FString::FromUtf8(Url);
	if (!FOnlineIdentityKovoTestAccess::Check(*Identity, UrlText))
	{
		return 0;
	}
	// What the check saw: the converted text (invalid UTF-8 is replaced before it is read).
	const std::string Seen = UrlText.ToUtf8();
	std::string Host;
	if (CurlHost(Seen, Host))
	{
		if (!IsAllowed(Host, Entries))
		{
			fprintf(stderr, "accepted %s: libcurl goes to host %s\n", Seen.c_str(), Host.c_str());
		}
		KOVO_FUZZ_REQUIRE(IsAllowed(Host, Entries));
	}
	std::string Scheme;
	std::string BrowserSeen;
	const EBrowserView View = BrowserHost(Seen, Scheme, BrowserSeen);
	if (View == EBrowserView::OtherKind)
	{
		// An address a browser reads with another scheme goes nowhere on the web, unless that
		// scheme runs what follows it.
		if (Scheme == "javascript" || Scheme == "vbscript" || Scheme == "data" || Scheme == "file")
		{
			fprintf(stderr, "accepted %s: a browser reads scheme %s\n", Seen.c_str(), Scheme.c_str());
		}
		KOVO_FUZZ_REQUIRE(Scheme != "javascript" && Scheme != "vbscript" && Scheme != "data" && Scheme != "file");
	}
	else if (View == EBrowserView::WebHost)
	{
		if (!IsAllowed(BrowserSeen, Entries))
		{
			fprintf(stderr, "accepted %s: a browser goes to host %s\n", Seen.c_str(), BrowserSeen.c_str());
		}
		KOVO_FUZZ_REQUIRE(IsAllowed(BrowserSeen, Entries));
	}
	return 0;
}
