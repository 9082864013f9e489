// The outcome of one online operation, as the services report it.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"

struct FOnlineError
{
	bool bSucceeded = false;
	// The HTTP status of the answer; 0 when there was no answer (or no HTTP at all).
	int32 HttpResult = 0;
	// The raw text behind the error (often the answer's body). May be long: not for logs.
	FString ErrorRaw;
	FString ErrorCode;
	FText ErrorMessage;
	int32 NumericErrorCode = 0;

	FOnlineError() = default;
	explicit FOnlineError(bool bInSucceeded) : bSucceeded(bInSucceeded) {}

	// The setters record a failure: each clears the success flag.
	void SetFromErrorCode(const FString& InErrorCode);
	void SetFromErrorMessage(const FText& InErrorMessage);
	void SetFromErrorCode(const FString& InErrorCode, const FText& InErrorMessage);

	bool WasSuccessful() const { return bSucceeded; }
	const FString& GetErrorCode() const { return ErrorCode; }
	const FText& GetErrorMessage() const { return ErrorMessage; }
	const FString& GetErrorRaw() const { return ErrorRaw; }

	// One line for the log: "Succeeded", or the HTTP status, the codes and the message.
	// ErrorRaw is left out, since it may hold a whole response body.
	FString ToLogString() const;

	// The backend connection status that this outcome shows:
	// - success: Connected;
	// - no answer (HttpResult 0): ConnectionDropped;
	// - 401 or 403: NotAuthorized;
	// - 503: ServiceUnavailable;
	// - 429 and every other 5xx: ServersTooBusy;
	// - any other status (another 4xx, or a 2xx that failed to parse): Connected, since the
	//   service did answer.
	EOnlineServerConnectionStatus::Type GetConnectionStatusFromHttpResult() const;
};
