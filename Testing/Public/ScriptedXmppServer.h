// A scripted XMPP server on 127.0.0.1 for tests: each accepted connection runs the test's
// script, which plays the server's side of the stream byte by byte (well-formed or not) and
// can close, reset or stall the socket at any point. Plain c2s only.
#pragma once

#include "ScriptedSocketServer.h"

#include <functional>
#include <string>

// One accepted connection, as its script sees it (the socket steps are the base's).
class FScriptedXmppPeer : public FScriptedSocketPeer
{
public:
	FScriptedXmppPeer(int InSocket, const std::atomic<bool>& InStopping, std::chrono::milliseconds InTimeout, std::string InDomain);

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
	std::string Domain;
};

class FScriptedXmppServer
{
public:
	using FScript = std::function<void(FScriptedXmppPeer&)>;

	// Listens on a free loopback port; every accepted connection runs Script on its own
	// thread and is closed when the script returns.
	explicit FScriptedXmppServer(FScript InScript, std::string InDomain = "kovo.test",
		std::chrono::milliseconds InTimeout = DefaultScriptTimeout);
	// Stops listening, cuts the scripts' waits short and joins them.
	~FScriptedXmppServer() = default;

	FScriptedXmppServer(const FScriptedXmppServer&) = delete;
	FScriptedXmppServer& operator=(const FScriptedXmppServer&) = delete;

	int GetPort() const { return Server.GetPort(); }
	const std::string& GetDomain() const { return Domain; }
	// Waits (bounded, real time) until Count scripts have returned.
	bool WaitForScripts(int Count) const { return Server.WaitForScripts(Count); }
	int GetFinishedScripts() const { return Server.GetFinishedScripts(); }

private:
	std::string Domain;
	FScriptedSocketServer Server;
};
