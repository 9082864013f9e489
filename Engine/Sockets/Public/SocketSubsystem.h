// The platform's socket subsystem: addresses, the local host, UDP sockets.
#pragma once

#include "CoreMinimal.h"
#include "IPAddress.h"

class FSocket;
class FOutputDevice;

class ISocketSubsystem
{
public:
	// The platform's subsystem for NAME_None, "PLATFORM" and "WINDOWS" (one subsystem serves
	// all three here); null for any other name.
	static ISocketSubsystem* Get(const FName& SubsystemName = NAME_None);

	virtual ~ISocketSubsystem() = default;

	virtual TSharedRef<FInternetAddr> CreateInternetAddr() = 0;
	// Address in host byte order.
	virtual TSharedRef<FInternetAddr> CreateInternetAddr(uint32 Address, uint32 Port) = 0;
	// The first IPv4 address of an interface that is up and not the loopback, else 127.0.0.1.
	// Out is told where the address came from; bCanBindAll is true (any address can be bound).
	virtual TSharedRef<FInternetAddr> GetLocalHostAddr(FOutputDevice& Out, bool& bCanBindAll) = 0;
	// False when the platform cannot name the host.
	virtual bool GetHostName(FString& HostName) = 0;

	// A non-blocking UDP socket, or null. The caller owns it (DestroySocket).
	virtual FSocket* CreateUdpSocket(const FString& Description) = 0;
	virtual void DestroySocket(FSocket* Socket) = 0;
};
