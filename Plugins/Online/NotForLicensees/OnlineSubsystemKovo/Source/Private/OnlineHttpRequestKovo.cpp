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
	const FString Missing = FindMissingHost(GetURL(), ServiceSection);
	if (!Missing.IsEmpty())
	{
		KOVO_LOG(Error, TEXT("%s"), *Missing);
		SetRefusal(Missing);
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

FString FOnlineHttpRequest::UrlForLog(const FString& Url)
{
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
	const FOnlineHttpRequest* Online = dynamic_cast<const FOnlineHttpRequest*>(Request.Get());
	return Online != nullptr ? Online->GetRefusal() : FString();
}
