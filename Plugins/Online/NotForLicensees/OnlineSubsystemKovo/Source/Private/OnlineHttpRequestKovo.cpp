/*
 * Puts two checks in front of the retry system's send: the URL must name a host, and the URL with
 * its headers must fit the size limit. A request that fails either check never reaches the base
 * class; the reason is logged, stored as the refusal, and the request is cancelled. Code that
 * holds just a plain request pointer gets the reason through the static lookup, which is empty for
 * a request that was not refused. The stored text is written and read under one lock.
 */
#include "OnlineHttpRequestKovo.h"

#include "HttpModule.h"
#include "HttpUrl.h"
#include "OnlineSubsystemKovoLog.h"

FOnlineHttpRequest::FOnlineHttpRequest(
	FHttpRetrySystem::FManager& InManager,
	const FHttpRetrySystem::FRetryLimitCountSetting& InRetryLimitCountOverride,
	const FHttpRetrySystem::FRetryTimeoutRelativeSecondsSetting& InRetryTimeoutRelativeSecondsOverride,
	const FHttpRetrySystem::FRetryResponseCodes& InRetryResponseCodes)
	: FHttpRetrySystem::FRequest(InManager, FHttpModule::Get().CreateRequest(), InRetryLimitCountOverride,
		InRetryTimeoutRelativeSecondsOverride, InRetryResponseCodes)
{
}

FOnlineHttpRequest::~FOnlineHttpRequest() = default;

bool FOnlineHttpRequest::ProcessRequest()
{
	const FString Unsendable = FindUnsendable(*this, ServiceSection);
	if (!Unsendable.IsEmpty())
	{
		KOVO_LOG(Error, TEXT("%s"), *Unsendable);
		// Stored before CancelRequest, so that whatever the cancellation sets off can already read
		// the reason.
		SetRefusal(Unsendable);
		CancelRequest();
		return false;
	}
	return FHttpRetrySystem::FRequest::ProcessRequest();
}

void FOnlineHttpRequest::SetRefusal(const FString& Reason)
{
	FScopeLock Lock(&RefusalLock);
	Refusal = Reason;
}

FString FOnlineHttpRequest::GetRefusal() const
{
	FScopeLock Lock(&RefusalLock);
	return Refusal;
}

FString FOnlineHttpRequest::FindMissingHost(const FString& Url, const FString& ServiceSection)
{
	// An empty URL is the retry system's own refusal.
	if (Url.IsEmpty() || FHttpUrl::NamesHost(Url))
	{
		return FString();
	}
	return FString::Printf(TEXT("Request refused: the URL %s names no host. Set Protocol and Domain in [OnlineSubsystemKovo.BaseServiceKovo] or [%s]."),
		*UrlForLog(Url), ServiceSection.IsEmpty() ? TEXT("the service's section") : *ServiceSection);
}

FString FOnlineHttpRequest::FindUnsendable(const IHttpRequest& Request, const FString& ServiceSection)
{
	const FString Url = Request.GetURL();
	FString Missing = FindMissingHost(Url, ServiceSection);
	if (!Missing.IsEmpty())
	{
		return Missing;
	}
	const int64 HeadBytes = FHttpModule::GetRequestHeadBytes(Request);
	if (HeadBytes <= FHttpModule::MaxRequestHeadBytes)
	{
		return FString();
	}
	// The URL itself may be the megabyte: only its start is shown.
	constexpr int32 ShownChars = 120;
	// Cutting the query first keeps its values out of the shortened text as well.
	const FString Shown = UrlForLog(Url);
	return FString::Printf(TEXT("Request refused: %s%s takes %lld bytes of URL and headers, more than the %lld bytes a request can carry."),
		*Shown.Left(ShownChars), Shown.Len() > ShownChars ? TEXT("...") : TEXT(""), static_cast<long long>(HeadBytes),
		static_cast<long long>(FHttpModule::MaxRequestHeadBytes));
}

FString FOnlineHttpRequest::UrlForLog(const FString& Url)
{
	// Cuts at the first '?' or '#': "host/a?x=1" and "host/a#x" both become "host/a?...".
	for (int32 Index = 0; Index < Url.Len(); ++Index)
	{
		if (Url[Index] == TEXT('?') || Url[Index] == TEXT('#'))
		{
			return Url.Left(Index) + TEXT("?...");
		}
	}
	return Url;
}

FString FOnlineHttpRequest::GetRefusalOf(const FHttpRequestPtr& Request)
{
	// The cast gives null for an empty pointer and for a request of another type.
	const FOnlineHttpRequest* Online = dynamic_cast<const FOnlineHttpRequest*>(Request.Get());
	return Online != nullptr ? Online->GetRefusal() : FString();
}
