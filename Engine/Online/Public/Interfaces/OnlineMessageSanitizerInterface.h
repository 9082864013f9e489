// Cleans texts (display names) that a user is shown. The completion may run inside the call
// or on a later game-thread tick.
#pragma once

#include "CoreMinimal.h"

DECLARE_DELEGATE_TwoParams(FOnMessageProcessed, bool /*bSuccess*/, const FString& /*SanitizedMessage*/);
DECLARE_DELEGATE_TwoParams(FOnMessageArrayProcessed, bool /*bSuccess*/, const TArray<FString>& /*SanitizedMessages*/);

class IMessageSanitizer
{
public:
	virtual ~IMessageSanitizer() = default;

	virtual void SanitizeDisplayName(const FString& DisplayName, const FOnMessageProcessed& CompletionDelegate) = 0;
	// The answer lists the cleaned names in the order asked (a failed answer may hold fewer).
	virtual void SanitizeDisplayNames(const TArray<FString>& DisplayNames, const FOnMessageArrayProcessed& CompletionDelegate) = 0;
};

typedef TSharedPtr<IMessageSanitizer, ESPMode::ThreadSafe> IMessageSanitizerPtr;
