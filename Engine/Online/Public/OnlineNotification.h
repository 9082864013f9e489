// A notification that a backend pushes to a user (or to the whole process), as the
// notification handler delivers it.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"

class FJsonObject;

struct FOnlineNotification
{
	// What the notification is about; handlers are bound per type (compared exactly).
	FString NotificationType;
	TSharedPtr<FJsonObject> Payload;
	// The user it is for; empty for the whole process.
	FUniqueNetIdPtr ToUserId;
	// Who sent it; may be empty.
	FUniqueNetIdPtr FromUserId;

	FOnlineNotification() = default;
	FOnlineNotification(const FString& InNotificationType, const TSharedPtr<FJsonObject>& InPayload,
		FUniqueNetIdPtr InToUserId = nullptr, FUniqueNetIdPtr InFromUserId = nullptr)
		: NotificationType(InNotificationType)
		, Payload(InPayload)
		, ToUserId(MoveTemp(InToUserId))
		, FromUserId(MoveTemp(InFromUserId))
	{
	}
};
