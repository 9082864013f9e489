#include "OnlineHttpRequestKovo.h"

#include "HttpModule.h"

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
