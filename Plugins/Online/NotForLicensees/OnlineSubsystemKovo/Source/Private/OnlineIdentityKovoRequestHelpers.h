// Small helpers shared by the identity's request operations.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovo.h"

namespace IdentityKovoRequests
{
	inline FString GetRequestUrl(const FHttpRequestPtr& Request)
	{
		return Request.IsValid() ? Request->GetURL() : FString();
	}

	inline int32 GetResponseCode(const FHttpResponsePtr& Response)
	{
		return Response.IsValid() ? Response->GetResponseCode() : 0;
	}

	inline FString GetResponseBody(const FHttpResponsePtr& Response)
	{
		return Response.IsValid() ? Response->GetContentAsString() : FString();
	}

	/** What a "request complete" line shows of an identity answer: never its content. */
	inline FString GetLoggableResponse(const FString& Body)
	{
		return FOnlineSubsystemKovo::FilterResponseStr(FOnlineIdentityKovo::GetLoggableIdentityPayload(Body), TArray<FString>());
	}

	/**
	 * Every occurrence of Param in Template (ignoring case) replaced by Value, percent-encoded so
	 * that an id or a type cannot add path segments or query parameters of its own.
	 */
	inline FString ReplaceUrlParam(const FString& Template, const TCHAR* Param, const FString& Value)
	{
		return Template.Replace(Param, *FGenericPlatformHttp::UrlEncode(Value), ESearchCase::IgnoreCase);
	}

	/** Takes the entry of Request out of a map that holds its requests weakly. */
	template <typename ValueType>
	bool TakePending(TMap<TWeakPtr<IHttpRequest>, ValueType>& Map, const FHttpRequestPtr& Request, ValueType& OutValue)
	{
		return Request.IsValid() && Map.RemoveAndCopyValue(TWeakPtr<IHttpRequest>(Request), OutValue);
	}

	/** Takes the entry of Request out of a map that holds its requests strongly. */
	template <typename ValueType>
	bool TakePending(TMap<FHttpRequestPtr, ValueType>& Map, const FHttpRequestPtr& Request, ValueType& OutValue)
	{
		return Request.IsValid() && Map.RemoveAndCopyValue(Request, OutValue);
	}
}
