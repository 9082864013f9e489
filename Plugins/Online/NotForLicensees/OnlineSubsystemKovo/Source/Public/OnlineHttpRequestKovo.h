// The subsystem's HTTP request: the engine's retrying request over a plain one.
#pragma once

#include "CoreMinimal.h"
#include "HttpRetrySystem.h"

/**
 * Starting, cancelling and the completion and progress delegates belong to the retrying request,
 * so a bound completion fires once, after the last attempt; everything else reaches the plain
 * request underneath.
 */
class FOnlineHttpRequest : public FHttpRetrySystem::FRequest
{
public:
	FOnlineHttpRequest(
		FHttpRetrySystem::FManager& InManager,
		const FHttpRetrySystem::FRetryLimitCountSetting& InRetryLimitCountOverride,
		const FHttpRetrySystem::FRetryTimeoutRelativeSecondsSetting& InRetryTimeoutRelativeSecondsOverride,
		const FHttpRetrySystem::FRetryResponseCodes& InRetryResponseCodes);
	virtual ~FOnlineHttpRequest();
};
