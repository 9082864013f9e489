#include "OnlineNotificationTransportManager.h"

void FOnlineNotificationTransportManager::AddNotificationTransport(IOnlineNotificationTransportPtr Transport)
{
	if (Transport.IsValid())
	{
		const FOnlineNotificationTransportType Type = Transport->GetNotificationTransportType();
		Transports.Add(Type, MoveTemp(Transport));
	}
}

void FOnlineNotificationTransportManager::RemoveNotificationTransport(const FOnlineNotificationTransportType& TransportType)
{
	Transports.Remove(TransportType);
}

IOnlineNotificationTransportPtr FOnlineNotificationTransportManager::GetNotificationTransport(
	const FOnlineNotificationTransportType& TransportType) const
{
	const IOnlineNotificationTransportPtr* Found = Transports.Find(TransportType);
	return Found ? *Found : IOnlineNotificationTransportPtr();
}

void FOnlineNotificationTransportManager::ResetNotificationTransports()
{
	Transports.Empty();
}
