// Helpers shared by the friends service's source files.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "OnlineSubsystemKovoLog.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace FriendsKovo
{
	/** Cancels every request of the map and empties it; cancelling completes later, so the map is taken first. */
	template <typename ValueType>
	void CancelPendingRequests(TMap<FHttpRequestPtr, ValueType>& Pending)
	{
		TMap<FHttpRequestPtr, ValueType> Requests = MoveTemp(Pending);
		Pending.Empty();
		for (const auto& Entry : Requests)
		{
			if (Entry.Key.IsValid())
			{
				Entry.Key->CancelRequest();
			}
		}
	}

	/** "<Name> request complete. url=%s code=%d response=%s" at Verbosity; the body's text is made only when the line is written. */
	inline void LogComplete(ELogVerbosity::Type Verbosity, const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response)
	{
		const FString Url = Request.IsValid() ? Request->GetURL() : FString();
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
