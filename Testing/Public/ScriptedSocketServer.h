// A scripted TCP server on 127.0.0.1 for tests: each accepted connection runs a handler on its
// own thread, which plays the server's side byte by byte (well-formed or not) and can close,
// reset or stall the socket at any point. The XMPP and STOMP scripted servers build on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One accepted connection. Every wait is bounded by the server's timeout (real time) and cut
// short when the server stops.
class FScriptedSocketPeer
{
public:
	FScriptedSocketPeer(int InSocket, const std::atomic<bool>& InStopping, std::chrono::milliseconds InTimeout);
	virtual ~FScriptedSocketPeer();

	FScriptedSocketPeer(const FScriptedSocketPeer&) = delete;
	FScriptedSocketPeer& operator=(const FScriptedSocketPeer&) = delete;

	// Waits until the client's bytes not yet consumed hold Needle and consumes them up to its
	// end. False when the client closed, the time ran out or the server stops.
	bool WaitFor(const std::string& Needle);
	// Waits until Count bytes not yet consumed are there and consumes them into Out.
	bool ReadBytes(size_t Count, std::string& Out);
	// The bytes consumed by the last WaitFor, Needle included.
	const std::string& GetLastChunk() const { return LastChunk; }
	// Everything the client sent so far.
	std::string GetReceived() const;
	bool Send(const std::string& Bytes);
	// Ends the connection with a FIN after what was sent, or with a TCP reset.
	void Close();
	void Reset();
	// Waits until the client closes its side; true when it did.
	bool WaitForClientClose();
	// Holds the connection open, reading what comes, until the client closes or the server
	// stops.
	void Stall();

protected:
	// Reads what is there (waiting up to the poll step); false once the peer closed or failed.
	bool ReadSome();

	std::chrono::milliseconds Timeout;
	const std::atomic<bool>& bStopping;

private:
	int Socket;
	std::string Received;
	size_t Consumed = 0;
	std::string LastChunk;
	bool bPeerClosed = false;
};

// The scripted servers' bound on each wait: only a net against a hang, generous because a
// loaded machine or a sanitizer build runs many times slower.
inline constexpr std::chrono::seconds DefaultScriptTimeout{60};

class FScriptedSocketServer
{
public:
	using FHandler = std::function<void(int Socket, const std::atomic<bool>& Stopping, std::chrono::milliseconds Timeout)>;

	// Listens on a free loopback port; every accepted connection runs Handler on its own
	// thread. The handler owns the socket.
	FScriptedSocketServer(FHandler InHandler, std::chrono::milliseconds InTimeout);
	// Stops listening, cuts the handlers' waits short and joins them.
	~FScriptedSocketServer();

	FScriptedSocketServer(const FScriptedSocketServer&) = delete;
	FScriptedSocketServer& operator=(const FScriptedSocketServer&) = delete;

	int GetPort() const { return Port; }
	// Waits (bounded, real time) until Count handlers have returned.
	bool WaitForScripts(int Count) const;
	int GetFinishedScripts() const;
	int GetAcceptedConnections() const;

private:
	void AcceptLoop();

	FHandler Handler;
	std::chrono::milliseconds Timeout;
	int ListenSocket = -1;
	int Port = 0;
	std::atomic<bool> bStopping{false};
	std::thread AcceptThread;

	mutable std::mutex Mutex;
	mutable std::condition_variable Finished;
	int FinishedScripts = 0;
	std::vector<std::thread> ScriptThreads;
};
