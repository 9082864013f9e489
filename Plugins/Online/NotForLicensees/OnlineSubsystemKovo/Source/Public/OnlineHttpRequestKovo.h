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

	/** A request that cannot be sent is refused (see FindUnsendable): it is cancelled, so it completes failed with the refusal. */
	virtual bool ProcessRequest() override;

	/** The ini section of the service that made the request, named in refusals. */
	void SetServiceSection(const FString& InSection) { ServiceSection = InSection; }
	const FString& GetServiceSection() const { return ServiceSection; }

	/** Why the request road refused or ended the request; completions report it in place of a connection failure. */
	void SetRefusal(const FString& Reason);
	FString GetRefusal() const;

	/**
	 * Empty when Url names a host. Otherwise the error to report: the transport would read the
	 * path as a host name and send the request (credentials included) wherever that resolves.
	 */
	static FString FindMissingHost(const FString& Url, const FString& ServiceSection);

	/**
	 * Empty when Request can be sent as it stands. Otherwise the error to report: its URL names
	 * no host (FindMissingHost), or its URL and headers take more than the transport can carry
	 * (an id of a megabyte put into a path).
	 */
	static FString FindUnsendable(const IHttpRequest& Request, const FString& ServiceSection);

	/**
	 * Url as a log line may show it: a query or fragment (a signed address's signature, a
	 * token) is replaced by "?...".
	 */
	static FString UrlForLog(const FString& Url);

	/** The refusal recorded on Request, when it is one of these. */
	static FString GetRefusalOf(const FHttpRequestPtr& Request);

private:
	FString ServiceSection;
	mutable FCriticalSection RefusalLock;
	FString Refusal;
};
