// The LAN beacon: a host answers client queries broadcast over UDP; a client broadcasts a query
// and collects the answers until its search times out. Game thread: Tick drives both.
#pragma once

#include "CoreMinimal.h"
#include "NboSerializer.h"

class FSocket;

/** Largest LAN packet, header included. */
inline constexpr int32 LAN_BEACON_MAX_PACKET_SIZE = 1024;
/** Version byte, platform byte, build id, packet type (two bytes), nonce (eight bytes). */
inline constexpr int32 LAN_BEACON_PACKET_HEADER_SIZE = 16;
inline constexpr uint8 LAN_BEACON_PACKET_VERSION = 1;

namespace ELanBeaconState
{
	enum Type
	{
		NotUsingLanBeacon,
		Hosting,
		Searching,
	};
}

/** (the query's payload, its length, the client's nonce) */
DECLARE_DELEGATE_ThreeParams(FOnValidQueryPacketDelegate, uint8*, int32, uint64);
/** (the answer's session part, its length) */
DECLARE_DELEGATE_TwoParams(FOnValidResponsePacketDelegate, uint8*, int32);
DECLARE_DELEGATE(FOnSearchingTimeoutDelegate);

class FLANSession
{
public:
	/** Port, broadcast address and query time-out from the engine ini, section [LANSession]. */
	FLANSession();
	~FLANSession();
	FLANSession(const FLANSession&) = delete;
	FLANSession& operator=(const FLANSession&) = delete;

	/** Starts answering queries; false when the socket could not be opened. */
	bool Host(const FOnValidQueryPacketDelegate& QueryDelegate);
	/** Broadcasts the query and collects answers until the time-out. */
	bool Search(FNboSerializeToBuffer& Packet, const FOnValidResponsePacketDelegate& ResponseDelegate, const FOnSearchingTimeoutDelegate& TimeoutDelegate);
	/** Closes the socket; no more answers or queries. */
	void StopLANSession();
	/** Reads every waiting packet and counts the search time down. */
	void Tick(float DeltaTime);

	void CreateHostResponsePacket(FNboSerializeToBuffer& Packet, uint64 ClientNonce) const;
	void CreateClientQueryPacket(FNboSerializeToBuffer& Packet, uint64 ClientNonce) const;
	bool BroadcastPacket(uint8* Packet, int32 Length);

	ELanBeaconState::Type GetBeaconState() const { return LanBeaconState; }
	uint64 GetNonce() const;

	/** This client's nonce; an answer is taken only when it carries it. */
	uint8 LanNonce[8] = {};
	int32 LanAnnouncePort = 14001;
	FString BroadcastAddress = TEXT("255.255.255.255");
	float LanQueryTimeout = 5.0f;

private:
	bool OpenSocket();
	void WriteHeader(FNboSerializeToBuffer& Packet, uint8 Type1, uint8 Type2, uint64 Nonce) const;
	void ProcessPacket(uint8* Packet, int32 Length);

	ELanBeaconState::Type LanBeaconState = ELanBeaconState::NotUsingLanBeacon;
	FSocket* Socket = nullptr;
	double LanQueryTimeLeft = 0.0;
	FOnValidQueryPacketDelegate QueryPacketDelegate;
	FOnValidResponsePacketDelegate ResponsePacketDelegate;
	FOnSearchingTimeoutDelegate SearchingTimeoutDelegate;
};
