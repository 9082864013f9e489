/*
 * Finds and announces sessions on the local network over one UDP socket, either as a host that
 * receives queries or as a client that broadcasts one query and waits for responses. Host and
 * Search open the socket and set the state. Tick then drains the socket, and ProcessPacket checks
 * each header against that state before passing the payload to the bound delegate. A search also
 * counts down in Tick. StopLANSession closes the socket and makes the beacon idle, after which
 * Host or Search can open it again.
 */
#include "LANBeacon.h"

#include "Misc/App.h"
#include "OnlineSubsystemTypes.h"
#include "Misc/ConfigCacheIni.h"
#include "SocketSubsystem.h"
#include "Sockets.h"

namespace
{
	constexpr uint8 LanServerQuery1 = 'S';
	constexpr uint8 LanServerQuery2 = 'Q';
	constexpr uint8 LanServerResponse1 = 'S';
	constexpr uint8 LanServerResponse2 = 'R';
	constexpr uint8 LanPlatform = 'L';
}

// Without a config the members keep the values they were declared with.
FLANSession::FLANSession()
{
	if (GConfig)
	{
		GConfig->GetInt(TEXT("LANSession"), TEXT("LanAnnouncePort"), LanAnnouncePort, GEngineIni);
		GConfig->GetString(TEXT("LANSession"), TEXT("BroadcastAddress"), BroadcastAddress, GEngineIni);
		GConfig->GetFloat(TEXT("LANSession"), TEXT("LanQueryTimeout"), LanQueryTimeout, GEngineIni);
	}
}

FLANSession::~FLANSession()
{
	StopLANSession();
}

// An open socket is reused, so a beacon can turn from hosting to searching without binding again.
bool FLANSession::OpenSocket()
{
	if (Socket)
	{
		return true;
	}
	ISocketSubsystem* Sockets = ISocketSubsystem::Get();
	if (Sockets == nullptr)
	{
		return false;
	}
	Socket = Sockets->CreateUdpSocket(TEXT("LAN beacon"));
	if (Socket == nullptr)
	{
		return false;
	}
	// Every beacon of the machine shares the port: broadcasts reach all of them.
	if (!Socket->SetReuseAddr(true) || !Socket->SetBroadcast(true) || !Socket->Bind(FInternetAddr(0, LanAnnouncePort)))
	{
		LOG_LINE(LogOnline, Warning, TEXT("LAN beacon could not open port %d"), LanAnnouncePort);
		Sockets->DestroySocket(Socket);
		// A socket left non-null would pass for an open one at the top of the next call.
		Socket = nullptr;
		return false;
	}
	// Tick runs every frame: with a watcher it reads the socket only when a datagram waits.
	// Without one (it could not start) Tick reads every frame, as before.
	Socket->WatchForData();
	return true;
}

bool FLANSession::Host(const FOnValidQueryPacketDelegate& QueryDelegate)
{
	if (!OpenSocket())
	{
		return false;
	}
	// Assigned only once the socket is open, so a failed call leaves the earlier delegate and
	// state alone.
	QueryPacketDelegate = QueryDelegate;
	LanBeaconState = ELanBeaconState::Hosting;
	return true;
}

bool FLANSession::Search(FNboSerializeToBuffer& Packet, const FOnValidResponsePacketDelegate& ResponseDelegate, const FOnSearchingTimeoutDelegate& TimeoutDelegate)
{
	if (!OpenSocket())
	{
		return false;
	}
	ResponsePacketDelegate = ResponseDelegate;
	SearchingTimeoutDelegate = TimeoutDelegate;
	// Packet must be complete by now, header and payload. The state changes only after the send
	// succeeded, so a failed broadcast starts no countdown.
	if (!BroadcastPacket(Packet.GetRawBuffer(0), Packet.GetByteCount()))
	{
		return false;
	}
	LanQueryTimeLeft = LanQueryTimeout;
	LanBeaconState = ELanBeaconState::Searching;
	return true;
}

// Can be called in any state and more than once. The delegates stay bound but are not run: in the
// idle state Tick returns at once.
void FLANSession::StopLANSession()
{
	if (Socket)
	{
		if (ISocketSubsystem* Sockets = ISocketSubsystem::Get())
		{
			Sockets->DestroySocket(Socket);
		}
		Socket = nullptr;
	}
	LanBeaconState = ELanBeaconState::NotUsingLanBeacon;
}

// The first byte ends up highest, so bytes 01 02 give 0x0102.
uint64 FLANSession::GetNonce() const
{
	uint64 Nonce = 0;
	for (const uint8 Byte : LanNonce)
	{
		Nonce = (Nonce << 8) | Byte;
	}
	return Nonce;
}

// The order must match the reads in ProcessPacket, which take 1 + 1 + 4 + 1 + 1 + 8 = 16 bytes.
// The cast fixes the build id at four bytes.
void FLANSession::WriteHeader(FNboSerializeToBuffer& Packet, uint8 Type1, uint8 Type2, uint64 Nonce) const
{
	Packet << LAN_BEACON_PACKET_VERSION << LanPlatform << static_cast<int32>(FApp::GetBuildUniqueId()) << Type1 << Type2 << Nonce;
}

// ClientNonce is the nonce received with the query; sending it back lets the searcher recognise
// its answer.
void FLANSession::CreateHostResponsePacket(FNboSerializeToBuffer& Packet, uint64 ClientNonce) const
{
	WriteHeader(Packet, LanServerResponse1, LanServerResponse2, ClientNonce);
}

void FLANSession::CreateClientQueryPacket(FNboSerializeToBuffer& Packet, uint64 ClientNonce) const
{
	WriteHeader(Packet, LanServerQuery1, LanServerQuery2, ClientNonce);
}

bool FLANSession::BroadcastPacket(uint8* Packet, int32 Length)
{
	if (Socket == nullptr || Packet == nullptr || Length <= 0)
	{
		return false;
	}
	FInternetAddr Destination(0, LanAnnouncePort);
	bool bValid = false;
	Destination.SetIp(*BroadcastAddress, bValid);
	if (!bValid)
	{
		LOG_LINE(LogOnline, Warning, TEXT("LAN beacon broadcast address %s is not an IPv4 address"), *BroadcastAddress);
		return false;
	}
	int32 Sent = 0;
	return Socket->SendTo(Packet, Length, Sent, Destination);
}

void FLANSession::ProcessPacket(uint8* Packet, int32 Length)
{
	FNboSerializeFromBuffer Reader(Packet, Length);
	uint8 Version = 0;
	uint8 Platform = 0;
	int32 BuildId = 0;
	uint8 Type1 = 0;
	uint8 Type2 = 0;
	uint64 Nonce = 0;
	Reader >> Version >> Platform >> BuildId >> Type1 >> Type2 >> Nonce;
	// Reads past the end only set a flag, so one test after the last field covers a packet cut
	// anywhere in the header.
	if (Reader.HasOverflow() || Version != LAN_BEACON_PACKET_VERSION)
	{
		LOG_LINE(LogOnline, Verbose, TEXT("LAN beacon dropped a packet of %d bytes without a valid header"), Length);
		return;
	}
	if (BuildId != FApp::GetBuildUniqueId())
	{
		LOG_LINE(LogOnline, Verbose, TEXT("LAN beacon dropped a packet of build %d"), BuildId);
		return;
	}
	// The payload points into the buffer of Tick, so a handler must copy what it wants to keep.
	// Its length can be 0.
	uint8* Payload = Packet + LAN_BEACON_PACKET_HEADER_SIZE;
	const int32 PayloadLength = Length - LAN_BEACON_PACKET_HEADER_SIZE;
	// With a shared port a host can also hear responses and a searcher queries, so state and type
	// must agree.
	if (LanBeaconState == ELanBeaconState::Hosting && Type1 == LanServerQuery1 && Type2 == LanServerQuery2)
	{
		QueryPacketDelegate.ExecuteIfBound(Payload, PayloadLength, Nonce);
	}
	else if (LanBeaconState == ELanBeaconState::Searching && Type1 == LanServerResponse1 && Type2 == LanServerResponse2)
	{
		// Drops answers meant for another client's search.
		if (Nonce == GetNonce())
		{
			ResponsePacketDelegate.ExecuteIfBound(Payload, PayloadLength);
		}
	}
}

void FLANSession::Tick(float DeltaTime)
{
	if (LanBeaconState == ELanBeaconState::NotUsingLanBeacon)
	{
		return;
	}
	// One byte more than a packet may have, to see packets that are too long.
	uint8 Packet[LAN_BEACON_MAX_PACKET_SIZE + 1];
	int32 Read = 0;
	FInternetAddr From;
	if (Socket && Socket->MayHaveData())
	{
		// A handler may stop the beacon (and close the socket) while packets are still waiting,
		// or host again on a new socket: whichever socket is left is told it was drained, which
		// only sends its watcher to look again.
		while (Socket && Socket->RecvFrom(Packet, sizeof(Packet), Read, From))
		{
			if (Read > LAN_BEACON_MAX_PACKET_SIZE)
			{
				LOG_LINE(LogOnline, Verbose, TEXT("LAN beacon dropped a packet longer than %d bytes"), LAN_BEACON_MAX_PACKET_SIZE);
				continue;
			}
			ProcessPacket(Packet, Read);
		}
		if (Socket)
		{
			Socket->DataDrained();
		}
	}
	// Comes after the reads, so a response already waiting is delivered before the search can time
	// out. The state is tested afresh because a handler may have changed it.
	if (LanBeaconState == ELanBeaconState::Searching)
	{
		LanQueryTimeLeft -= DeltaTime;
		if (LanQueryTimeLeft <= 0.0)
		{
			SearchingTimeoutDelegate.ExecuteIfBound();
			// Whoever handled the time-out hosts or stops; a search never times out twice.
			if (LanBeaconState == ELanBeaconState::Searching)
			{
				StopLANSession();
			}
		}
	}
}
