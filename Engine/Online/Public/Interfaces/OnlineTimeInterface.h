// Server time.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"

// (bWasSuccessful, the server's time as text, error)
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnQueryServerTimeComplete, bool /*bWasSuccessful*/, const FString& /*DateTimeStr*/,
	const FString& /*Error*/);
typedef FOnQueryServerTimeComplete::FDelegate FOnQueryServerTimeCompleteDelegate;

class IOnlineTime
{
public:
	virtual ~IOnlineTime() = default;

	// True when the query went out; the answer arrives through OnQueryServerTimeComplete.
	virtual bool QueryServerTime() = 0;
	// The time of the last answer, as text.
	virtual FString GetLastServerTime() = 0;

	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnQueryServerTimeComplete, bool, const FString&, const FString&);
};

typedef TSharedPtr<IOnlineTime, ESPMode::ThreadSafe> IOnlineTimePtr;
