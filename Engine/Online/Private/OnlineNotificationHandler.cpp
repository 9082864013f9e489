#include "OnlineNotificationHandler.h"

FOnlineNotificationHandler::FTypeHandlers* FOnlineNotificationHandler::FindType(const FString& NotificationType)
{
	for (const TSharedRef<FTypeHandlers>& Entry : HandlersByType)
	{
		if (Entry->NotificationType.Equals(NotificationType, ESearchCase::CaseSensitive))
		{
			return &Entry.Get();
		}
	}
	return nullptr;
}

FDelegateHandle FOnlineNotificationHandler::AddNotificationHandler(const FString& NotificationType,
	const FOnOnlineNotificationDelegate& Handler)
{
	if (!Handler.IsBound())
	{
		return FDelegateHandle();
	}
	FTypeHandlers* Entry = FindType(NotificationType);
	if (Entry == nullptr)
	{
		TSharedRef<FTypeHandlers> NewEntry = MakeShared<FTypeHandlers>();
		NewEntry->NotificationType = NotificationType;
		HandlersByType.Add(NewEntry);
		Entry = &NewEntry.Get();
	}
	return Entry->Handlers.Add(Handler);
}

void FOnlineNotificationHandler::RemoveNotificationHandler(const FString& NotificationType, FDelegateHandle& Handle)
{
	if (FTypeHandlers* Entry = FindType(NotificationType))
	{
		Entry->Handlers.Remove(Handle);
	}
	Handle.Reset();
}

void FOnlineNotificationHandler::ResetNotificationHandlers()
{
	HandlersByType.Empty();
}

bool FOnlineNotificationHandler::DeliverNotification(const FOnlineNotification& Notification)
{
	TSharedPtr<FTypeHandlers> Entry;
	for (const TSharedRef<FTypeHandlers>& Candidate : HandlersByType)
	{
		if (Candidate->NotificationType.Equals(Notification.NotificationType, ESearchCase::CaseSensitive))
		{
			Entry = Candidate;
			break;
		}
	}
	if (!Entry.IsValid() || !Entry->Handlers.IsBound())
	{
		LOG_LINE(LogOnline, Verbose, TEXT("No handler for notification of type %s"), *Notification.NotificationType);
		return false;
	}
	// Entry is held, so a handler may reset the handlers while the broadcast runs.
	Entry->Handlers.Broadcast(Notification);
	return true;
}
