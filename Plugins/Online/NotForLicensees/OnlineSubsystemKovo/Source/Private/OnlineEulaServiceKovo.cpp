/*
 * Fetches agreements from the backend and sends a user's acceptance or refusal of them. A public
 * call checks its arguments, fills a URL template, binds a completion and hands the request to the
 * subsystem, which sends it as the user or, for the overload without one, as the client. A call
 * that cannot start answers its delegate before it returns; otherwise the HTTP completion answers
 * it later. The service keeps no agreements: a fetched record goes straight to the delegate.
 */
#include "OnlineEulaServiceKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace
{
	const TCHAR* ResponseName(bool bAccept)
	{
		return bAccept ? TEXT("AcceptAgreement") : TEXT("DeclineAgreement");
	}
}

// The templates mark their placeholders with a backtick, and BuildUrl fills them in. Only the
// lifetime of LifetimeGuard matters, not its value: the completions are bound weakly to it, so
// they stop firing once this service is destroyed.
FOnlineEulaServiceKovo::FOnlineEulaServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineEulaServiceKovo"))
	, QueryAgreementUrl(TEXT("/api/public/agreements/`key/account/`accountId"))
	, QueryAgreementOnlyUrl(TEXT("/api/shared/agreements/`key"))
	, AcceptAgreementUrl(TEXT("/api/public/agreements/`key/version/`version/account/`accountId/accept"))
	, DeclineAgreementUrl(TEXT("/api/public/agreements/`key/version/`version/account/`accountId/decline"))
	, LifetimeGuard(MakeShared<int32, ESPMode::ThreadSafe>(0))
{
	// A template set in the ini has to use the same placeholder names, since BuildUrl replaces
	// only `key, `version and `accountId and leaves other text as it stands.
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryAgreementUrl"), QueryAgreementUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryAgreementOnlyUrl"), QueryAgreementOnlyUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("AcceptAgreementUrl"), AcceptAgreementUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("DeclineAgreementUrl"), DeclineAgreementUrl);
}

FOnlineEulaServiceKovo::~FOnlineEulaServiceKovo() = default;

// Version and UserId are optional; a null one leaves its placeholder alone, so pass null only for
// templates without it. With key "eula", version "3" and account "abc", the default accept
// template becomes "/api/public/agreements/eula/version/3/account/abc/accept" behind the base URL.
FString FOnlineEulaServiceKovo::BuildUrl(const FString& Template, const FString& Key, const FString* Version, const FUniqueNetId* UserId) const
{
	FString Path = Template.Replace(TEXT("`key"), *OnlineServiceKovo::EncodePathSegment(Key), ESearchCase::IgnoreCase);
	if (Version)
	{
		Path.ReplaceInline(TEXT("`version"), *OnlineServiceKovo::EncodePathSegment(*Version), ESearchCase::IgnoreCase);
	}
	if (UserId)
	{
		Path.ReplaceInline(TEXT("`accountId"), *OnlineServiceKovo::EncodePathSegment(UserId->ToString()), ESearchCase::IgnoreCase);
	}
	return GetBaseUrl() + Path;
}

// Only prepares the request. The caller must bind the completion before handing it to the
// subsystem.
TSharedRef<FOnlineHttpRequest> FOnlineEulaServiceKovo::MakeRequest(const FString& Url, const TCHAR* Verb) const
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(Verb);
	return Request;
}

// True means the request was started and the completion will answer. False means Completion has
// already run, with a null agreement and the reason, so the caller must not report the failure
// again.
bool FOnlineEulaServiceKovo::GetAgreement(const FString& AgreementKey, const TSharedRef<const FUniqueNetId>& UserId, const FOnGetAgreementComplete& Completion)
{
	FString Error;
	if (!UserId->IsValid())
	{
		Error = TEXT("The specified AccountId is not valid.");
	}
	else if (AgreementKey.IsEmpty())
	{
		Error = TEXT("The specified agreement key must not be empty.");
	}
	else
	{
		FRegionInfo Region;
		// The locale comes from the engine's current culture, for example "en-US";
		// RespondToAgreement takes it from its caller instead.
		Region.Locale = FInternationalization::Get().GetCurrentCulture()->GetName();
		const FString Url = AppendRegionUrl(BuildUrl(QueryAgreementUrl, AgreementKey, nullptr, &*UserId), Region);
		TSharedRef<FOnlineHttpRequest> Request = MakeRequest(Url, TEXT("GET"));
		// The lambda captures a bare this, so it needs the weak binding to LifetimeGuard: an
		// answer that arrives after the service is gone must not call into it.
		Request->OnProcessRequestComplete().BindWeakLambda(LifetimeGuard, [this, Completion](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
			GetAgreement_HttpRequestComplete(Req, Response, bSucceeded, true, Completion);
		});
		KOVO_LOG(VeryVerbose, TEXT("Starting EulaService::GetAgreement request."));
		if (KovoSubsystem->ProcessRequestAsUser(*this, *UserId, Request, Error))
		{
			return true;
		}
		// The refused request is cancelled; its completion must not answer a second time.
		Request->OnProcessRequestComplete().Unbind();
	}
	// Rejected arguments and a refused request both end here, each with its own text in Error.
	KOVO_LOG(Warning, TEXT("EulaService::GetAgreement request failed. %s"), *Error);
	Completion.ExecuteIfBound(nullptr, Error);
	return false;
}

// Needs no logged-in user. It returns nothing, so the delegate is the caller's only way to learn
// of a failure, even one that happens before the request is sent.
void FOnlineEulaServiceKovo::GetAgreement(const FString& AgreementKey, const FOnGetAgreementComplete& Completion)
{
	FRegionInfo Region;
	Region.Locale = FInternationalization::Get().GetCurrentCulture()->GetName();
	FString Url = AppendRegionUrl(BuildUrl(QueryAgreementOnlyUrl, AgreementKey, nullptr, nullptr), Region);
	// AppendRegionUrl may have begun a query string already. A URL holding "?locale=en" gets
	// "&withLocaleFallback=true" added, while one without any "?" gets "?withLocaleFallback=true".
	Url += Url.Contains(TEXT("?")) ? TEXT("&withLocaleFallback=true") : TEXT("?withLocaleFallback=true");
	TSharedRef<FOnlineHttpRequest> Request = MakeRequest(Url, TEXT("GET"));
	Request->OnProcessRequestComplete().BindWeakLambda(LifetimeGuard, [this, Completion](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
		GetAgreement_HttpRequestComplete(Req, Response, bSucceeded, false, Completion);
	});
	KOVO_LOG(VeryVerbose, TEXT("Starting EulaService::GetAgreement request."));
	FString Error;
	if (KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, Error))
	{
		return;
	}
	// A refused request never completes: the caller is answered here, once.
	Request->OnProcessRequestComplete().Unbind();
	KOVO_LOG(Warning, TEXT("EulaService::GetAgreement request failed. %s"), *Error);
	Completion.ExecuteIfBound(nullptr, Error);
}

bool FOnlineEulaServiceKovo::AcceptAgreement(const FString& AgreementKey, int32 Version, const FString& Locale, const TSharedRef<const FUniqueNetId>& UserId,
	const FOnAgreementResponseComplete& Completion)
{
	return RespondToAgreement(true, AgreementKey, Version, Locale, UserId, Completion);
}

// Key, version and locale are taken from the record, so the response concerns exactly the version
// that was fetched.
bool FOnlineEulaServiceKovo::AcceptAgreement(const TSharedRef<FOnlineEulaKovo>& Eula, const TSharedRef<const FUniqueNetId>& UserId, const FOnAgreementResponseComplete& Completion)
{
	return AcceptAgreement(Eula->Key, Eula->Version, Eula->Locale, UserId, Completion);
}

bool FOnlineEulaServiceKovo::DeclineAgreement(const FString& AgreementKey, int32 Version, const FString& Locale, const TSharedRef<const FUniqueNetId>& UserId,
	const FOnAgreementResponseComplete& Completion)
{
	return RespondToAgreement(false, AgreementKey, Version, Locale, UserId, Completion);
}

bool FOnlineEulaServiceKovo::DeclineAgreement(const TSharedRef<FOnlineEulaKovo>& Eula, const TSharedRef<const FUniqueNetId>& UserId, const FOnAgreementResponseComplete& Completion)
{
	return DeclineAgreement(Eula->Key, Eula->Version, Eula->Locale, UserId, Completion);
}

// Shared by accepting and declining, which differ only in template, log name and tracking name.
// Version 0 is valid and -1 is refused. As with GetAgreement, false means Completion has already
// been called.
bool FOnlineEulaServiceKovo::RespondToAgreement(bool bAccept, const FString& AgreementKey, int32 Version, const FString& Locale,
	const TSharedRef<const FUniqueNetId>& UserId, const FOnAgreementResponseComplete& Completion)
{
	FString Error;
	if (!UserId->IsValid())
	{
		Error = TEXT("The specified AccountId is not valid.");
	}
	else if (Version < 0)
	{
		Error = TEXT("The specified agreement version must be valid.");
	}
	else if (AgreementKey.IsEmpty())
	{
		Error = TEXT("The specified product key must not be empty.");
	}
	else
	{
		const FString VersionText = FString::FromInt(Version);
		FRegionInfo Region;
		Region.Locale = Locale;
		const FString Url = AppendRegionUrl(BuildUrl(bAccept ? AcceptAgreementUrl : DeclineAgreementUrl, AgreementKey, &VersionText, &*UserId), Region);
		TSharedRef<FOnlineHttpRequest> Request = MakeRequest(Url, TEXT("POST"));
		Request->OnProcessRequestComplete().BindWeakLambda(LifetimeGuard,
			[this, bAccept, Completion](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
				RespondToAgreement_HttpRequestComplete(Req, Response, bSucceeded, bAccept, Completion);
			});
		KOVO_LOG(VeryVerbose, TEXT("Starting EulaService::%s request."), ResponseName(bAccept));
		if (KovoSubsystem->ProcessRequestAsUser(*this, *UserId, Request, Error))
		{
			return true;
		}
		// Without this, a cancelled request could run its completion and answer the caller a
		// second time after the failure reported below.
		Request->OnProcessRequestComplete().Unbind();
	}
	KOVO_LOG(Warning, TEXT("EulaService::%s request failed. %s"), ResponseName(bAccept), *Error);
	Completion.ExecuteIfBound(false, Error);
	return false;
}

// Turns the HTTP answer into one delegate call. bWithUser tells which overload asked, because the
// two read a 204 differently.
void FOnlineEulaServiceKovo::GetAgreement_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, bool bWithUser,
	FOnGetAgreementComplete Completion)
{
	// Tracked before the outcome is examined, so failed requests are recorded too.
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineEula.GetAgreement")));
	FString Error;
	TSharedPtr<FOnlineEulaKovo> Eula;
	FKovoQueryResult Result(false);
	TSharedPtr<FJsonValue> Content;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content))
	{
		Error = Result.ErrorMessage.ToString();
	}
	else
	{
		const int32 Code = Response->GetResponseCode();
		KOVO_LOG(VeryVerbose, TEXT("EulaService::GetAgreement request complete. url=%s code=%d response=%s"), *Request->GetURL(), Code,
			*Response->GetContentAsString());
		// A 200 carries the agreement. A 204 is an error only when no user was given; for a user
		// it leaves both the agreement null and the error empty. Receivers therefore have to check
		// the pointer even when there is no error text.
		if (Code == 200)
		{
			Eula = MakeShared<FOnlineEulaKovo>();
			// When the payload cannot be read, the delegate gets the error together with a
			// non-null record, so the error has to be looked at before the agreement is used.
			if (!Eula->FromJson(GetContentObject(Content)))
			{
				Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
			}
		}
		else if (Code == 204 && !bWithUser)
		{
			Error = TEXT("No EULA found");
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("EulaService::GetAgreement request failed. %s"), *Error);
	}
	Completion.ExecuteIfBound(Eula, Error);
}

// The body of the answer is only logged, not parsed; nothing beyond the outcome of the request is
// handed on.
void FOnlineEulaServiceKovo::RespondToAgreement_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, bool bAccept,
	FOnAgreementResponseComplete Completion)
{
	KovoSubsystem->TrackRequest(Request, FName(bAccept ? TEXT("OnlineEula.AcceptAgreement") : TEXT("OnlineEula.DeclineAgreement")));
	FString Error;
	FKovoQueryResult Result(false);
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result))
	{
		Error = Result.ErrorMessage.ToString();
	}
	else
	{
		KOVO_LOG(VeryVerbose, TEXT("EulaService::%s request complete. url=%s code=%d response=%s"), ResponseName(bAccept), *Request->GetURL(),
			Response->GetResponseCode(), *Response->GetContentAsString());
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("EulaService::%s request failed. %s"), ResponseName(bAccept), *Error);
	}
	Completion.ExecuteIfBound(Error.IsEmpty(), Error);
}
