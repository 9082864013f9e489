// A real STOMP broker for tests: RabbitMQ with its Web-STOMP plugin on a free loopback port,
// run from a configuration generated in a temporary folder (its own port mapper, node and
// distribution ports too), stopped by pid.
//
// Clients reach it at GetUrl() ("ws://127.0.0.1:<port>/ws", subprotocol v12.stomp). The broker
// takes a CONNECT frame's "host" header as its virtual host, so besides "/" there is a virtual
// host named "127.0.0.1", the host clients name by default. Users are made at start with the
// passwords given (tests use access tokens as passwords), with every right on both virtual
// hosts.
//
// Two habits of the broker: after the ERROR for a bad passcode it keeps the WebSocket open, and
// it answers DISCONNECT by closing without a RECEIPT.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct FStompBrokerFixtureOptions
{
	// Login and password of each user.
	std::vector<std::pair<std::string, std::string>> Users;
	// Real-time bound on the start and on each tool run.
	int TimeoutSeconds = 90;
};

class FStompBrokerFixture
{
public:
	explicit FStompBrokerFixture(FStompBrokerFixtureOptions InOptions);
	~FStompBrokerFixture();

	FStompBrokerFixture(const FStompBrokerFixture&) = delete;
	FStompBrokerFixture& operator=(const FStompBrokerFixture&) = delete;

	// One broker per test program, started on first use and stopped at exit, with the users
	// of GetSharedUsers. When it does not come up, IsRunning is false and the reason went to stderr.
	static FStompBrokerFixture& Shared();
	// Logins of the shared broker's users; their passwords are made at start (GetPassword).
	static std::vector<std::string> GetSharedUsers();

	bool Start(std::string* OutError = nullptr);
	void Stop();
	bool IsRunning() const { return Pid > 0; }

	std::string GetUrl() const { return "ws://127.0.0.1:" + std::to_string(Port) + "/ws"; }
	// The same over TLS, with a self-signed certificate for "localhost" and 127.0.0.1 (GetCaFile);
	// empty when the certificate could not be made.
	std::string GetTlsUrl() const { return TlsPort > 0 ? "wss://127.0.0.1:" + std::to_string(TlsPort) + "/ws" : std::string(); }
	std::string GetCaFile() const { return Folder + "/broker.crt"; }
	int GetPort() const { return Port; }
	// The user's password; empty for an unknown user.
	std::string GetPassword(const std::string& User) const;
	const std::string& GetFolder() const { return Folder; }
	std::string ReadServerLog() const;

	// Closes every connection of User from the broker's side; the number closed, -1 when the
	// broker's tool failed.
	int CloseUserConnections(const std::string& User);
	// The same, tried again until the broker lists a connection of User (bounded by the
	// fixture's timeout): 0 when none was ever listed.
	int CloseUserConnectionsOnceListed(const std::string& User);

private:
	bool WriteConfig(std::string* OutError);
	bool MakeCertificate();
	bool WaitUntilListening(std::string* OutError);
	std::vector<std::string> MakeEnvironment() const;
	int RunCtl(const std::vector<std::string>& Args, std::string* OutOutput = nullptr);

	FStompBrokerFixtureOptions Options;
	std::string Folder;
	std::string NodeName;
	int Port = 0;
	int TlsPort = 0;
	int DistPort = 0;
	int EpmdPort = 0;
	pid_t Pid = -1;
	pid_t EpmdPid = -1;
};
