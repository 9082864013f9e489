// Delivers notifications to the handlers bound for their type.
#pragma once

#include "CoreMinimal.h"
#include "OnlineNotification.h"

DECLARE_MULTICAST_DELEGATE_OneParam(FOnOnlineNotification, const FOnlineNotification& /*Notification*/);
typedef FOnOnlineNotification::FDelegate FOnOnlineNotificationDelegate;

class FOnlineNotificationHandler
{
public:
	FOnlineNotificationHandler() = default;
	FOnlineNotificationHandler(const FOnlineNotificationHandler&) = delete;
	FOnlineNotificationHandler& operator=(const FOnlineNotificationHandler&) = delete;

	// Binds a handler for one notification type (compared exactly); an unbound delegate gives
	// an invalid handle.
	FDelegateHandle AddNotificationHandler(const FString& NotificationType, const FOnOnlineNotificationDelegate& Handler);
	// Removes that binding and resets the handle.
	void RemoveNotificationHandler(const FString& NotificationType, FDelegateHandle& Handle);
	void ResetNotificationHandlers();

	// Calls every handler bound for the notification's type (in the multicast delegate's order);
	// false when none is bound. A handler may add or remove handlers.
	bool DeliverNotification(const FOnlineNotification& Notification);

private:
	struct FTypeHandlers
	{
		FString NotificationType;
		FOnOnlineNotification Handlers;
	};

	FTypeHandlers* FindType(const FString& NotificationType);

	// Few types, compared exactly (a map of FString keys would ignore case).
	TArray<TSharedRef<FTypeHandlers>> HandlersByType;
};
