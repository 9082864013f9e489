// A road by which notifications travel (for example a chat connection): it turns its own
// messages into notifications and back.
#pragma once

#include "CoreMinimal.h"
#include "OnlineNotification.h"

class IOnlineSubsystem;

// Names a transport ("xmpp", ...); compared ignoring case.
typedef FString FOnlineNotificationTransportType;

// A message in a transport's own form; each transport derives its own.
struct FOnlineTransportMessage
{
	virtual ~FOnlineTransportMessage() = default;
};

class IOnlineNotificationTransport
{
public:
	IOnlineNotificationTransport(IOnlineSubsystem* InOnlineSubsystemInstance, const FOnlineNotificationTransportType& InTransportType)
		: OnlineSubsystemInstance(InOnlineSubsystemInstance), NotificationTransportType(InTransportType)
	{
	}
	virtual ~IOnlineNotificationTransport() = default;

	IOnlineNotificationTransport(const IOnlineNotificationTransport&) = delete;
	IOnlineNotificationTransport& operator=(const IOnlineNotificationTransport&) = delete;

	const FOnlineNotificationTransportType& GetNotificationTransportType() const { return NotificationTransportType; }

	virtual TSharedPtr<FOnlineNotification> ConvertTransportMessageToNotification(const FOnlineTransportMessage& TransportMessage) = 0;
	virtual TSharedPtr<FOnlineTransportMessage> ConvertNotificationToTransportMessage(const FOnlineNotification& Notification) = 0;
	// True when the notification was sent.
	virtual bool SendNotification(const FOnlineNotification& Notification) = 0;
	// True when the message was taken (typically: converted and handed to the subsystem's
	// notification handler).
	virtual bool ReceiveTransportMessage(const FOnlineTransportMessage& TransportMessage) = 0;

protected:
	// Not owned.
	IOnlineSubsystem* OnlineSubsystemInstance;
	FOnlineNotificationTransportType NotificationTransportType;
};

typedef TSharedPtr<IOnlineNotificationTransport, ESPMode::ThreadSafe> IOnlineNotificationTransportPtr;
