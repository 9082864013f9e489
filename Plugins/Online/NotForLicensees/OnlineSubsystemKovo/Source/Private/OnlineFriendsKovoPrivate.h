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

	/** "<Name> request complete. url=%s code=%d response=%s" at Verbosity. */
	inline void LogComplete(ELogVerbosity::Type Verbosity, const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response)
	{
		const FString Url = Request.IsValid() ? Request->GetURL() : FString();
		const int32 Code = Response.IsValid() ? Response->GetResponseCode() : 0;
		const FString Body = Response.IsValid() ? Response->GetContentAsString() : FString();
		if (Verbosity == ELogVerbosity::VeryVerbose)
		{
			KOVO_LOG(VeryVerbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *Url, Code, *Body);
		}
		else
		{
			KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *Url, Code, *Body);
		}
	}

	/** Text that is one JSON array; false for anything else. */
	inline bool ReadJsonArray(const FString& Text, TArray<TSharedPtr<FJsonValue>>& OutElements)
	{
		TSharedPtr<FJsonValue> Value;
		TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Text);
		if (!FJsonSerializer::Deserialize(Reader, Value) || !Value.IsValid() || Value->Type != EJson::Array)
		{
			return false;
		}
		OutElements = Value->AsArray();
		return true;
	}

	/** Text that is one JSON object; false for anything else. */
	inline bool ReadJsonObject(const FString& Text, TSharedPtr<FJsonObject>& OutObject)
	{
		TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Text);
		return FJsonSerializer::Deserialize(Reader, OutObject) && OutObject.IsValid();
	}
}
