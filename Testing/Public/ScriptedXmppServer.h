// A scripted XMPP server on 127.0.0.1 for tests: each accepted connection runs the test's
// script, which plays the server's side of the stream byte by byte (well-formed or not) and
// can close, reset or stall the socket at any point. Plain c2s only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One accepted connection, as its script sees it. Every wait is bounded by the server's
// timeout (real time) and cut short when the server stops.
class FScriptedXmppPeer
{
public:
	FScriptedXmppPeer(int InSocket, const std::atomic<bool>& InStopping, std::chrono::milliseconds InTimeout, std::string InDomain);
	~FScriptedXmppPeer();

	// Waits until the client's bytes not yet consumed hold Needle and consumes them up to its
	// end. False when the client closed, the time ran out or the server stops.
	bool WaitFor(const std::string& Needle);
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

	// The usual steps of a login. OpenStream reads the client's stream header and answers with
	// the server's header and Features (the inner part of <stream:features/>).
	bool OpenStream(const std::string& Features);
	// The first stream, SASL PLAIN accepted, the restarted stream and the resource binding:
	// the session is up for the client when it returns true.
	bool PlayLogin();
	// Steps of PlayLogin: the first stream with PLAIN offered; reading <auth/>; <success/>.
	bool OfferPlain();
	bool ReadAuth();
	bool AcceptAuth();
	// The restarted stream with binding offered, and the answer to the client's bind request.
	bool Bind();

	const std::string& GetDomain() const { return Domain; }
	static std::string StreamHeader(const std::string& Domain);

private:
	// Reads what is there (waiting up to the poll step); false once the peer closed or failed.
	bool ReadSome();

	int Socket;
	const std::atomic<bool>& bStopping;
	std::chrono::milliseconds Timeout;
	std::string Domain;
	std::string Received;
	size_t Consumed = 0;
	std::string LastChunk;
	bool bPeerClosed = false;
};

class FScriptedXmppServer
{
public:
	using FScript = std::function<void(FScriptedXmppPeer&)>;

	// Listens on a free loopback port; every accepted connection runs Script on its own
	// thread and is closed when the script returns.
	explicit FScriptedXmppServer(FScript InScript, std::string InDomain = "kovo.test",
		std::chrono::milliseconds InTimeout = std::chrono::seconds(15));
	// Stops listening, cuts the scripts' waits short and joins them.
	~FScriptedXmppServer();

	FScriptedXmppServer(const FScriptedXmppServer&) = delete;
	FScriptedXmppServer& operator=(const FScriptedXmppServer&) = delete;

	int GetPort() const { return Port; }
	const std::string& GetDomain() const { return Domain; }
	// Waits (bounded, real time) until Count scripts have returned.
	bool WaitForScripts(int Count) const;
	int GetFinishedScripts() const;

private:
	void AcceptLoop();

	FScript Script;
	std::string Domain;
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
