// Exchange codes, the redirect URL of the backend's web exchange page, and the single-sign-on
// domains that decide which destinations may receive one.
#include "OnlineIdentityKovo.h"

#include "OnlineIdentityKovoRequestHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "HttpUrl.h"
#include "Dom/JsonValue.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

using namespace IdentityKovoRequests;

namespace
{
	bool IsAsciiLetter(TCHAR Char)
	{
		return (Char >= TEXT('a') && Char <= TEXT('z')) || (Char >= TEXT('A') && Char <= TEXT('Z'));
	}

	bool IsAsciiDigit(TCHAR Char)
	{
		return Char >= TEXT('0') && Char <= TEXT('9');
	}

	bool IsHostChar(TCHAR Char)
	{
		return IsAsciiLetter(Char) || IsAsciiDigit(Char) || Char == TEXT('-') || Char == TEXT('.') || Char == TEXT('_');
	}

	/** A backslash, a control character or a NUL: parsers disagree on what these mean in a URL. */
	bool HasAmbiguousChar(const FString& Text)
	{
		for (const TCHAR Char : Text)
		{
			if (Char == TEXT('\\') || Char < 0x20 || Char == 0x7f)
			{
				return true;
			}
		}
		return false;
	}

	/**
	 * The host that the HTTP transport (and any RFC 3986 reader) would go to for Url, lower
	 * case; false when it cannot be told safely. Only http and https; without a scheme the
	 * text is taken as host and path. A URL with user information, a backslash, a control
	 * character or a NUL is refused, and so is a host of anything but letters, digits, '-',
	 * '.' and '_' (percent escapes, IPv6, non-ASCII).
	 */
	bool ParseUrlHost(const FString& Url, FString& OutHost)
	{
		if (Url.IsEmpty() || HasAmbiguousChar(Url))
		{
			return false;
		}
		// A browser takes the text before a first ":" for the scheme whenever it can be one, so
		// "javascript:1//host.example" or "host.example:443/" is no host with a port to it: only
		// http and https may be named, and a text without a scheme has no ":" before its path.
		int32 SchemeEnd = 0;
		while (SchemeEnd < Url.Len() && (IsAsciiLetter(Url[SchemeEnd]) ||
			(SchemeEnd > 0 && (IsAsciiDigit(Url[SchemeEnd]) || Url[SchemeEnd] == TEXT('+') || Url[SchemeEnd] == TEXT('-') || Url[SchemeEnd] == TEXT('.')))))
		{
			++SchemeEnd;
		}
		if (SchemeEnd > 0 && SchemeEnd < Url.Len() && Url[SchemeEnd] == TEXT(':'))
		{
			const FString Scheme = Url.Left(SchemeEnd).ToLower();
			if (Scheme != TEXT("http") && Scheme != TEXT("https"))
			{
				return false;
			}
		}
		FHttpUrlParts Parts;
		if (!FHttpUrl::Parse(Url, Parts, /*bDefaultToHttps*/ true) || Parts.bHasUserInfo ||
			!(Parts.Scheme == TEXT("http") || Parts.Scheme == TEXT("https")) || Parts.Host.IsEmpty())
		{
			return false;
		}
		for (const TCHAR Char : Parts.Host)
		{
			if (!IsHostChar(Char))
			{
				return false;
			}
		}
		OutHost = Parts.Host.ToLower();
		return true;
	}
}

bool FOnlineIdentityKovo::GenerateExchangeCode(const FUniqueNetId& UserId)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FPendingExchangeCodeKovo& Pending = PendingExchangeCodeRequests.Add(FHttpRequestPtr(Request), FPendingExchangeCodeKovo());
	Pending.UserId = FUniqueNetIdString(UserId.ToString());
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::GenerateExchangeCode_HttpRequestComplete);
	Request->SetURL(GetBaseUrl() + ExchangeTokenUrl);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(TEXT("GET"));

	KOVO_LOG(Verbose, TEXT("Starting GenerateExchangeCode request."));

	FString Error;
	if (!KovoSubsystem->ProcessRequest(*this, UserId, Request, Error))
	{
		PendingExchangeCodeRequests.Remove(FHttpRequestPtr(Request));
		KOVO_LOG(Warning, TEXT("GenerateExchangeCode request failed. %s"), *Error);
		TriggerOnGenerateExchangeCodeCompleteDelegates(false, UserId, FAuthTokenExchangeCodeKovo(), Error);
		return false;
	}
	return true;
}

bool FOnlineIdentityKovo::GenerateAuthRedirectUrl(const FUniqueNetId& UserId, const FString& DestUrl,
	const FOnGenerateAuthRedirectUrlComplete& Delegate, bool bSkipSSOCheck)
{
	FString Error;
	if (GetRedirectUrl().IsEmpty())
	{
		Error = TEXT("No redirect URL is configured");
	}
	else if (!bSkipSSOCheck && !DoesURLContainSSODomain(DestUrl))
	{
		Error = TEXT("URL does not require single sign-on");
	}
	else
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		FPendingExchangeCodeKovo& Pending = PendingExchangeCodeRequests.Add(FHttpRequestPtr(Request), FPendingExchangeCodeKovo());
		Pending.UserId = FUniqueNetIdString(UserId.ToString());
		Pending.DestUrl = DestUrl;
		Pending.Delegate = Delegate;
		Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::GenerateExchangeCode_HttpRequestComplete);
		Request->SetURL(GetBaseUrl() + ExchangeTokenUrl);
		Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
		Request->SetVerb(TEXT("GET"));

		KOVO_LOG(Verbose, TEXT("Starting GenerateAuthRedirectUrl request."));

		if (KovoSubsystem->ProcessRequest(*this, UserId, Request, Error))
		{
			return true;
		}
		PendingExchangeCodeRequests.Remove(FHttpRequestPtr(Request));
	}

	KOVO_LOG(Warning, TEXT("GenerateAuthRedirectUrl request failed. %s"), *Error);
	Delegate.ExecuteIfBound(false, UserId, DestUrl);
	return false;
}

void FOnlineIdentityKovo::GenerateExchangeCode_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.GenerateExchangeCode")));

	FPendingExchangeCodeKovo Pending;
	TakePending(PendingExchangeCodeRequests, Request, Pending);

	bool bWasSuccessful = false;
	FString Error;
	FAuthTokenExchangeCodeKovo ExchangeCode;

	FKovoQueryResult Result;
	FString Body;
	// The body is the code itself: the line shows it redacted.
	if (ProcessIdentityResponse(TEXT("Generate exchange code"), Request, Response, bSucceeded, Result, Body, Error))
	{
		if (ExchangeCode.FromJson(Body))
		{
			bWasSuccessful = true;
		}
		else
		{
			Error = TEXT("Invalid response payload");
		}
	}

	LogIdentityRequestFailed(TEXT("Generate exchange code"), Error);

	if (Pending.DestUrl.IsEmpty())
	{
		TriggerOnGenerateExchangeCodeCompleteDelegates(bWasSuccessful, Pending.UserId, ExchangeCode, Error);
		return;
	}
	if (!bWasSuccessful)
	{
		Pending.Delegate.ExecuteIfBound(false, Pending.UserId, Pending.DestUrl);
		return;
	}
	const FString RedirectBase = GetRedirectUrl();
	if (RedirectBase.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("Unable to get RedirectUrl"));
		Pending.Delegate.ExecuteIfBound(false, Pending.UserId, Pending.DestUrl);
		return;
	}
	// Both encoded: neither the backend's code nor the destination may add parameters of its own.
	const FString Path = ReplaceUrlParam(ReplaceUrlParam(ExchangeRedirectUrl, TEXT("`code"), ExchangeCode.Code), TEXT("`desturl"), Pending.DestUrl);
	Pending.Delegate.ExecuteIfBound(true, Pending.UserId, RedirectBase + Path);
}

bool FOnlineIdentityKovo::QuerySSODomains(const FUniqueNetId& UserId)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	PendingSSODomainRequests.Add(TWeakPtr<IHttpRequest>(Request), FUniqueNetIdString(UserId.ToString()));
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::QuerySSODomains_HttpRequestComplete);
	Request->SetURL(GetBaseUrl() + QuerySSODomainsUrl);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	Request->SetVerb(TEXT("GET"));

	KOVO_LOG(Verbose, TEXT("Starting QuerySSODomains request."));
	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::QuerySSODomains_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.QuerySSODomains")));

	FUniqueNetIdString UserId;
	TakePending(PendingSSODomainRequests, Request, UserId);

	FString Error;
	TArray<TSharedPtr<FJsonValue>> Domains;
	bool bValid = false;

	FKovoQueryResult Result;
	FString Body;
	if (ProcessIdentityResponse(TEXT("QuerySSODomains"), Request, Response, bSucceeded, Result, Body, Error))
	{
		TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Body);
		bValid = FJsonSerializer::Deserialize(Reader, Domains);
		if (!bValid)
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *Body);
		}
	}

	SSODomains.Empty();
	if (bValid)
	{
		for (const TSharedPtr<FJsonValue>& Domain : Domains)
		{
			SSODomains.Add(Domain.IsValid() ? Domain->AsString() : FString());
		}
	}

	LogIdentityRequestFailed(TEXT("QuerySSODomains"), Error);
}

bool FOnlineIdentityKovo::DoesURLContainSSODomain(const FString& Url) const
{
	FString Host;
	if (!ParseUrlHost(Url, Host))
	{
		return false;
	}
	for (const FString& Entry : SSODomains)
	{
		if (HasAmbiguousChar(Entry))
		{
			continue;
		}
		const FString Domain = Entry.ToLower();
		FString BareDomain = Domain;
		while (BareDomain.StartsWith(TEXT(".")))
		{
			BareDomain.RightChopInline(1);
		}
		// An entry of dots alone would match every host that ends in one.
		if (BareDomain.IsEmpty())
		{
			continue;
		}
		// An entry with a leading dot names the subdomains only.
		const bool bMatches = Domain.StartsWith(TEXT("."))
			? Host.EndsWith(FString(TEXT(".")) + BareDomain, ESearchCase::CaseSensitive)
			: Host.Equals(BareDomain, ESearchCase::CaseSensitive) || Host.EndsWith(FString(TEXT(".")) + BareDomain, ESearchCase::CaseSensitive);
		if (bMatches)
		{
			return true;
		}
	}
	return false;
}
