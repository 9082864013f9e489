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
}
