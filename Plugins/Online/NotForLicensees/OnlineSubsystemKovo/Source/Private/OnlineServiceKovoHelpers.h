// Small helpers shared by the service clients.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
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

	/** Text of an answer quoted in an error or a log line: at most MaxLen characters, then the count left out. */
	inline FString ClipAnswerText(const FString& Text, int32 MaxLen = 512)
	{
		if (Text.Len() <= MaxLen)
		{
			return Text;
		}
		return Text.Left(MaxLen) + FString::Printf(TEXT("... (%d more characters)"), Text.Len() - MaxLen);
	}

	/**
	 * The elements of a list answer read as JSON (Content): only an array is a list. Anything
	 * else, a gateway's error page that happens to be JSON included, is no list: false, with
	 * "Invalid response payload=%s" (the body, clipped) in OutError, so that no caller empties
	 * its cache for it.
	 */
	inline bool ReadJsonArray(const TSharedPtr<FJsonValue>& Content, const FHttpResponsePtr& Response, const TArray<TSharedPtr<FJsonValue>>*& OutElements,
		FString& OutError)
	{
		OutElements = nullptr;
		if (Content.IsValid() && Content->Type == EJson::Array && Content->TryGetArray(OutElements) && OutElements)
		{
			return true;
		}
		OutElements = nullptr;
		OutError = FString::Printf(TEXT("Invalid response payload=%s"), *ClipAnswerText(Response.IsValid() ? Response->GetContentAsString() : FString()));
		return false;
	}

	/** Text with every copy of Url in it cut at the query ("?..."): queries may carry secrets. */
	inline FString RedactUrlQueryIn(const FString& Text, const FString& Url)
	{
		const int32 Query = Url.Find(TEXT("?"), ESearchCase::CaseSensitive);
		return Query == INDEX_NONE ? Text : Text.Replace(*Url, *(Url.Left(Query) + TEXT("?...")), ESearchCase::CaseSensitive);
	}

	/**
	 * Whether a value an answer gave may go into a header, a URL or a stanza: at most MaxLen
	 * characters and no control characters (a CR LF would start a header of its own). OutReason
	 * says why not, naming the value as What.
	 */
	inline bool IsSafeAnswerValue(const FString& Value, int32 MaxLen, const TCHAR* What, FString& OutReason)
	{
		if (Value.Len() > MaxLen)
		{
			OutReason = FString::Printf(TEXT("%s is longer than %d characters"), What, MaxLen);
			return false;
		}
		for (const TCHAR C : Value)
		{
			if (C < 0x20 || C == 0x7F)
			{
				OutReason = FString::Printf(TEXT("%s holds the control character 0x%02x"), What, static_cast<uint32>(C));
				return false;
			}
		}
		return true;
	}

	/**
	 * Warnings about the entries of one answer: the first few are written, the rest only counted,
	 * so that a list of a million bad entries costs a handful of lines.
	 */
	class FEntryWarnings
	{
	public:
		static constexpr int32 MaxLogged = 5;

		/** Counts one warning; true while it is still one to write. */
		bool Next()
		{
			return ++Count <= MaxLogged;
		}

		int32 Num() const
		{
			return Count;
		}

		/** One line for the warnings that were counted and not written. */
		void Finish(const TCHAR* Name) const
		{
			if (Count > MaxLogged)
			{
				KOVO_LOG(Warning, TEXT("%s: %d more entries did not read (%d in all)."), Name, Count - MaxLogged, Count);
			}
		}

		/** Finish's line added to Lines, for a reader off the game thread that writes no log. */
		void Finish(const TCHAR* Name, TArray<FString>& Lines) const
		{
			if (Count > MaxLogged)
			{
				Lines.Add(FString::Printf(TEXT("%s: %d more entries did not read (%d in all)."), Name, Count - MaxLogged, Count));
			}
		}

	private:
		int32 Count = 0;
	};

	/**
	 * Operations whose backend road is not built yet refuse: one warning per call, and the text
	 * that the refusal hands to a completion.
	 */
	inline FString RefuseNotImplemented(const TCHAR* Operation)
	{
		const FString Error = FString::Printf(TEXT("%s is not implemented"), Operation);
		KOVO_LOG(Warning, TEXT("%s"), *Error);
		return Error;
	}
}
