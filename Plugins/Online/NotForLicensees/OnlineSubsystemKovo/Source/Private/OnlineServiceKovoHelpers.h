// Small helpers shared by the service clients.
#pragma once

#include "CoreMinimal.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "KovoQueryResult.h"
#include "OnlineHttpRequestKovo.h"
#include "OnlineSubsystemKovoLog.h"

namespace OnlineServiceKovo
{
	/** Overwrites Value with the key of the engine ini section when the key is there. */
	inline void ReadIniString(const FString& Section, const TCHAR* Key, FString& Value)
	{
		GConfig->GetString(*Section, Key, Value, GEngineIni);
	}

	inline void ReadIniBool(const FString& Section, const TCHAR* Key, bool& Value)
	{
		GConfig->GetBool(*Section, Key, Value, GEngineIni);
	}

	/**
	 * A value put into a URL template: percent-encoded so that it stays one component, and a
	 * value of dots alone encoded as well, since the transport folds a "." or ".." segment into
	 * the path around it (a ".." id would reach the parent resource).
	 */
	inline FString EncodePathSegment(const FString& Value)
	{
		FString Encoded = FGenericPlatformHttp::UrlEncode(Value);
		if (Encoded == TEXT(".") || Encoded == TEXT(".."))
		{
			Encoded = Encoded.Replace(TEXT("."), TEXT("%2E"), ESearchCase::CaseSensitive);
		}
		return Encoded;
	}

	/** Every occurrence of Param in Template (ignoring case) replaced by Value as one encoded component. */
	inline FString ReplaceUrlParam(const FString& Template, const TCHAR* Param, const FString& Value)
	{
		return Template.Replace(Param, *EncodePathSegment(Value), ESearchCase::IgnoreCase);
	}

	/** A failed query's message; "Request failed." when it has none, so that it never reads as success. */
	inline FString QueryErrorText(const FKovoQueryResult& Result)
	{
		FString Error = Result.GetErrorMessage().ToString();
		return Error.IsEmpty() ? FString(TEXT("Request failed.")) : Error;
	}

	/**
	 * "<Name> request complete. url=%s code=%d response=%s" at VeryVerbose, else Verbose; the body's
	 * text is made only when the line is written.
	 */
	inline void LogRequestComplete(ELogVerbosity::Type Verbosity, const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response)
	{
		const FString Url = Request.IsValid() ? FOnlineHttpRequest::UrlForLog(Request->GetURL()) : FString();
		const int32 Code = Response.IsValid() ? Response->GetResponseCode() : 0;
		if (Verbosity == ELogVerbosity::VeryVerbose)
		{
			KOVO_LOG(VeryVerbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *Url, Code,
				Response.IsValid() ? *Response->GetContentAsString() : TEXT(""));
		}
		else
		{
			KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *Url, Code,
				Response.IsValid() ? *Response->GetContentAsString() : TEXT(""));
		}
	}
}
