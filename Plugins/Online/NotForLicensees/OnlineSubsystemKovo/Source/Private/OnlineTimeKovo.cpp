#include "OnlineTimeKovo.h"

#include "HttpModule.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"

FOnlineTimeKovo::FOnlineTimeKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineTimeKovo"))
	, TimeStampUrl(TEXT("/api/3/timestamp"))
	, TimestampRequest(CreatePlainHttpRequest())
{
	UpdateServiceConfig(true);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("TimeStampUrl"), TimeStampUrl);
	if (!KovoConfig.OverrideName.IsEmpty())
	{
		OnlineServiceKovo::ReadIniString(IniSectionName + TEXT(" ") + KovoConfig.OverrideName, TEXT("TimeStampUrl"), TimeStampUrl);
	}
	TimestampRequest->OnProcessRequestComplete().BindRaw(this, &FOnlineTimeKovo::QueryServerTime_HttpRequestComplete);
	TimestampRequest->SetVerb(TEXT("GET"));
	TimestampRequest->SetURL(GetBaseUrl() + TimeStampUrl);
}

FOnlineTimeKovo::~FOnlineTimeKovo()
{
	// The HTTP module may hold the request beyond this service: it must not call back into it.
	TimestampRequest->OnProcessRequestComplete().Unbind();
	if (TimestampRequest->GetStatus() == EHttpRequestStatus::Processing)
	{
		TimestampRequest->CancelRequest();
	}
}

bool FOnlineTimeKovo::QueryServerTime()
{
	if (TimestampRequest->GetStatus() == EHttpRequestStatus::Processing)
	{
		KOVO_LOG(Warning, TEXT("Still processing previous server time request."));
		return false;
	}
	TimestampRequest->SetURL(GetBaseUrl() + TimeStampUrl);
	return TimestampRequest->ProcessRequest();
}

void FOnlineTimeKovo::QueryServerTime_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineTime.QueryTimestamp")));
	}
	FString ServerTime;
	FString Error;
	bool bResult = false;
	FKovoQueryResult Result(false);
	if (ProcessConnectionStatus(Request, Response, bSucceeded, Result))
	{
		ServerTime = Response->GetContentAsString();
		if (ServerTime.Contains(TEXT(":")))
		{
			LastServerTime = ServerTime;
			bResult = true;
		}
		else
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *ServerTime);
		}
	}
	else
	{
		Error = Result.ErrorMessage.ToString();
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("Server time request failed. %s"), *Error);
	}
	TriggerOnQueryServerTimeCompleteDelegates(bResult, ServerTime, Error);
}

FString FOnlineTimeKovo::GetLastServerTime()
{
	return LastServerTime;
}
