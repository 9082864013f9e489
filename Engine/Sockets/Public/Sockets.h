// A non-blocking UDP socket over IPv4.
#pragma once

#include "CoreMinimal.h"
#include "IPAddress.h"

class FSocket
{
public:
	FSocket(int InHandle, const FString& InDescription) : Handle(InHandle), Description(InDescription) {}
	~FSocket();
	FSocket(const FSocket&) = delete;
	FSocket& operator=(const FSocket&) = delete;

	bool SetBroadcast(bool bAllowBroadcast = true);
	bool SetReuseAddr(bool bAllowReuse = true);
	// Binds to the address and port (0.0.0.0 for any local address).
	bool Bind(const FInternetAddr& Addr);
	// The port the socket is bound to; 0 when unbound.
	int32 GetPortNo() const;
	bool SendTo(const uint8* Data, int32 Count, int32& BytesSent, const FInternetAddr& Destination);
	// One datagram into Data, at most BufferSize bytes (a longer datagram is cut). False when
	// none is waiting.
	bool RecvFrom(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr& Source);
	// Stops the watcher, then closes the socket.
	void Close();
	const FString& GetDescription() const { return Description; }

	// A thread that waits for datagrams, so that a reader polled every frame needs no system
	// call to learn that nothing came: after WatchForData, MayHaveData is a flag that the
	// watcher raises when a datagram waits, and DataDrained (to be called once RecvFrom has
	// found nothing more) lowers it and sends the watcher back to waiting. Without a watcher
	// (never started, or it could not start or wait) MayHaveData is always true.
	bool WatchForData();
	bool MayHaveData() const;
	void DataDrained();

private:
	struct FDataWatcher;
	void StopWatching();

	int Handle = -1;
	FString Description;
	FDataWatcher* Watcher = nullptr;
};
