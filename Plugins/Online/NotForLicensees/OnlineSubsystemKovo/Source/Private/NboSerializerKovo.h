// The session information part of a LAN answer, in network byte order.
#pragma once

#include "CoreMinimal.h"
#include "NboSerializer.h"
#include "OnlineSessionInterfaceKovo.h"

/** Session id text, IPv4 value, port. The info must have both an id and a host address. */
inline void WriteSessionInfoToPacket(FNboSerializeToBuffer& Packet, const FOnlineSessionInfoKovo& SessionInfo)
{
	uint32 Ip = 0;
	SessionInfo.HostAddr->GetIp(Ip);
	Packet << SessionInfo.SessionId->ToString() << Ip << SessionInfo.HostAddr->GetPort();
}

/** The same fields; a packet that ran short leaves the port at 0. */
inline void ReadSessionInfoFromPacket(FNboSerializeFromBuffer& Packet, FOnlineSessionInfoKovo* SessionInfo)
{
	FString Id;
	uint32 Ip = 0;
	int32 Port = 0;
	Packet >> Id >> Ip >> Port;
	SessionInfo->SessionId = MakeShared<FUniqueNetIdString>(Id);
	if (SessionInfo->HostAddr.IsValid())
	{
		SessionInfo->HostAddr->SetIp(Ip);
		SessionInfo->HostAddr->SetPort(Packet.HasOverflow() ? 0 : Port);
	}
}
