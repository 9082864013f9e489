#include "OnlineError.h"

void FOnlineError::SetFromErrorCode(const FString& InErrorCode)
{
	bSucceeded = false;
	ErrorCode = InErrorCode;
	ErrorRaw = InErrorCode;
}

void FOnlineError::SetFromErrorMessage(const FText& InErrorMessage)
{
	bSucceeded = false;
	ErrorMessage = InErrorMessage;
}

void FOnlineError::SetFromErrorCode(const FString& InErrorCode, const FText& InErrorMessage)
{
	SetFromErrorCode(InErrorCode);
	ErrorMessage = InErrorMessage;
}

FString FOnlineError::ToLogString() const
{
	if (bSucceeded)
	{
		return TEXT("Succeeded");
	}
	return FString::Printf(TEXT("Failed HttpResult=%d ErrorCode=%s NumericErrorCode=%d ErrorMessage=%s"), HttpResult, *ErrorCode,
		NumericErrorCode, *ErrorMessage.ToString());
}

EOnlineServerConnectionStatus::Type FOnlineError::GetConnectionStatusFromHttpResult() const
{
	if (bSucceeded)
	{
		return EOnlineServerConnectionStatus::Connected;
	}
	if (HttpResult == 0)
	{
		return EOnlineServerConnectionStatus::ConnectionDropped;
	}
	if (HttpResult == 401 || HttpResult == 403)
	{
		return EOnlineServerConnectionStatus::NotAuthorized;
	}
	if (HttpResult == 503)
	{
		return EOnlineServerConnectionStatus::ServiceUnavailable;
	}
	if (HttpResult == 429 || (HttpResult >= 500 && HttpResult <= 599))
	{
		return EOnlineServerConnectionStatus::ServersTooBusy;
	}
	return EOnlineServerConnectionStatus::Connected;
}
