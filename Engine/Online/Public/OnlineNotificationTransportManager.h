// The notification transports of a subsystem, one per transport type.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineNotificationTransportInterface.h"

class FOnlineNotificationTransportManager
{
public:
	FOnlineNotificationTransportManager() = default;
	FOnlineNotificationTransportManager(const FOnlineNotificationTransportManager&) = delete;
	FOnlineNotificationTransportManager& operator=(const FOnlineNotificationTransportManager&) = delete;

	// Replaces a transport of the same type; an empty pointer is ignored.
	void AddNotificationTransport(IOnlineNotificationTransportPtr Transport);
	void RemoveNotificationTransport(const FOnlineNotificationTransportType& TransportType);
	// The transport of that type, or an empty pointer.
	IOnlineNotificationTransportPtr GetNotificationTransport(const FOnlineNotificationTransportType& TransportType) const;
	void ResetNotificationTransports();

private:
	TMap<FOnlineNotificationTransportType, IOnlineNotificationTransportPtr> Transports;
};
