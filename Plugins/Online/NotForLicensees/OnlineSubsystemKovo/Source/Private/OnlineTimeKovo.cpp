#include "OnlineTimeKovo.h"

#include "HttpModule.h"
#include "OnlineServiceKovoHelpers.h"

FOnlineTimeKovo::FOnlineTimeKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineTimeKovo"))
	, TimeStampUrl(TEXT("/api/3/timestamp"))
	, TimestampRequest(FHttpModule::Get().CreateRequest())
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("TimeStampUrl"), TimeStampUrl);
	TimestampRequest->SetVerb(TEXT("GET"));
	// The configuration is still at its built-in defaults here: the subsystem never
	// initialises this service, so the URL is formed once from those.
	TimestampRequest->SetURL(GetBaseUrl() + TimeStampUrl);
}

bool FOnlineTimeKovo::QueryServerTime()
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineTimeKovo::QueryServerTime"));
	return false;
}

FString FOnlineTimeKovo::GetLastServerTime()
{
	return FString();
}
