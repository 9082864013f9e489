#include "OnlinePersonaKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "GenericPlatform/GenericPlatformHttp.h"

FOnlinePersonaKovo::FOnlinePersonaKovo()
	: LifetimeGuard(MakeShared<int32, ESPMode::ThreadSafe>(0))
{
}

FOnlinePersonaKovo::FOnlinePersonaKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePersonaKovo"))
	, QueryUserIdMappingUrl(TEXT("/api/public/account/lookup?q=`name"))
	, LifetimeGuard(MakeShared<int32, ESPMode::ThreadSafe>(0))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryUserIdMappingUrl"), QueryUserIdMappingUrl);
}

FOnlinePersonaKovo::FOnlinePersonaKovo(const FOnlinePersonaKovo& Other)
	: FBaseServiceKovo(Other)
	, QueryUserIdMappingUrl(Other.QueryUserIdMappingUrl)
	, PendingUserIdMappingQueries(Other.PendingUserIdMappingQueries)
	, LifetimeGuard(MakeShared<int32, ESPMode::ThreadSafe>(0))
{
}

FOnlinePersonaKovo& FOnlinePersonaKovo::operator=(const FOnlinePersonaKovo& Other)
{
	FBaseServiceKovo::operator=(Other);
	QueryUserIdMappingUrl = Other.QueryUserIdMappingUrl;
	PendingUserIdMappingQueries = Other.PendingUserIdMappingQueries;
	return *this;
}

FOnlinePersonaKovo::~FOnlinePersonaKovo() = default;

bool FOnlinePersonaKovo::QueryUserIdMapping(const FUniqueNetId& UserId, const FString& DisplayNameOrEmail, const FOnQueryUserMappingComplete& Delegate)
{
	FString Error;
	if (!UserId.IsValid())
	{
		Error = TEXT("Invalid requesting userid");
	}
	else if (DisplayNameOrEmail.IsEmpty())
	{
		Error = TEXT("Empty identification string request");
	}
	else
	{
		for (const FPendingUserIdMappingQuery& Pending : PendingUserIdMappingQueries)
		{
			if (Pending.UserId == UserId)
			{
				Error = FString::Printf(TEXT("Already pending for requesting user=%s"), *UserId.ToDebugString());
				break;
			}
		}
	}
	if (Error.IsEmpty())
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		PendingUserIdMappingQueries.Add({Request, FStringNetId(UserId.ToString()), DisplayNameOrEmail, Delegate});
		Request->OnProcessRequestComplete().BindWeakLambda(LifetimeGuard, [this](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
			QueryUserIdMapping_HttpRequestComplete(Req, Response, bSucceeded);
		});
		Request->SetURL(GetBaseUrl() + QueryUserIdMappingUrl.Replace(TEXT("`name"), *FGenericPlatformHttp::UrlEncode(DisplayNameOrEmail), ESearchCase::IgnoreCase));
		Request->SetHeader(TEXT("Content-Type"), TEXT("text/plain"));
		Request->SetVerb(TEXT("GET"));
		KOVO_LOG(Verbose, TEXT("Starting QueryUserIdMapping request."));
		if (KovoSubsystem->ProcessRequest(*this, UserId, Request, Error))
		{
			return true;
		}
		// The refused request is cancelled; its completion must not answer a second time.
		Request->OnProcessRequestComplete().Unbind();
		PendingUserIdMappingQueries.RemoveAll([&Request](const FPendingUserIdMappingQuery& Pending) { return &Pending.Request.Get() == &Request.Get(); });
	}
	KOVO_LOG(Warning, TEXT("QueryUserIdMapping request failed. %s"), *Error);
	Delegate.ExecuteIfBound(false, UserId, DisplayNameOrEmail, FStringNetId(), Error);
	return false;
}

void FOnlinePersonaKovo::QueryUserIdMapping_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlinePersona.QueryUserIdMapping")));
	FStringNetId UserId;
	FString LookupText;
	FOnQueryUserMappingComplete Delegate;
	const int32 Index = PendingUserIdMappingQueries.IndexOfByPredicate(
		[&Request](const FPendingUserIdMappingQuery& Pending) { return Request.IsValid() && &Pending.Request.Get() == Request.Get(); });
	if (Index != INDEX_NONE)
	{
		UserId = PendingUserIdMappingQueries[Index].UserId;
		LookupText = PendingUserIdMappingQueries[Index].DisplayNameOrEmail;
		Delegate = PendingUserIdMappingQueries[Index].Delegate;
		PendingUserIdMappingQueries.RemoveAt(Index);
	}

	FString Error;
	FUserIdMappingResponseKovo Answer;
	FKovoQueryResult Result(false);
	TSharedPtr<FJsonValue> Content;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content))
	{
		Error = Result.ErrorMessage.ToString();
	}
	else
	{
		KOVO_LOG(Verbose, TEXT("QueryUserIdMapping request complete. url=%s code=%d response=%s"), *Request->GetURL(), Response->GetResponseCode(),
			*Response->GetContentAsString());
		if (Response->GetContent().Num() == 0)
		{
			Error = TEXT("Empty response payload");
		}
		else if (!Answer.FromJson(GetContentObject(Content)) || Answer.Id.IsEmpty())
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryUserIdMapping request failed. %s"), *Error);
		Answer.Id.Empty();
	}
	Delegate.ExecuteIfBound(Error.IsEmpty(), UserId, LookupText, FStringNetId(Answer.Id), Error);
}
