// A real XMPP server for tests: prosody on a free loopback port, run from a configuration
// generated in a temporary folder, with users registered on demand and sessions that the test
// can close from the server side.
//
// The server allows plain c2s (c2s_require_encryption = false) and also offers STARTTLS with a
// self-signed certificate for the domain (GetCaFile trusts it). It authenticates with SASL
// PLAIN only, as a server that checks access tokens must, so the password crosses the wire.
// s2s, in-band registration, offline storage and message carbons are off; "muc.<domain>" is a
// multi-user chat component with room locking off that keeps 100 lines of history.
//
// Besides the test domain the server has a second one (SecondDomain) with the same setup, and
// each domain has the account "xmpp-admin" with a password made at start, through which tests
// send what the backend sends. Shared roster groups (AddSharedRosterGroup) make users see each
// other's presence, as friends do.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct FXmppServerFixtureOptions
{
	std::string Domain = "kovo.test";
	std::string SecondDomain = "elsewhere.test";
	// Real-time bound on each wait for the server or one of its tools (a net against a hang).
	int TimeoutSeconds = 60;
	// Bytes of the largest stanza the server takes from a client.
	int StanzaSizeLimit = 8 * 1024 * 1024;
};

class FXmppServerFixture
{
public:
	explicit FXmppServerFixture(FXmppServerFixtureOptions InOptions = {});
	// Stops the server (SIGTERM, then SIGKILL) and deletes the temporary folder.
	~FXmppServerFixture();

	FXmppServerFixture(const FXmppServerFixture&) = delete;
	FXmppServerFixture& operator=(const FXmppServerFixture&) = delete;

	// One server per test program, started on first use and stopped at exit. When it does not
	// come up, IsRunning is false and the reason went to stderr.
	static FXmppServerFixture& Shared();

	// Generates the folder, certificate and configuration, starts prosody and waits (bounded)
	// until its c2s port accepts connections. False with OutError filled when it does not.
	bool Start(std::string* OutError = nullptr);
	void Stop();
	bool IsRunning() const { return Pid > 0; }

	const std::string& GetAddress() const { return Address; }
	int GetPort() const { return Port; }
	const std::string& GetDomain() const { return Options.Domain; }
	std::string GetMucDomain() const { return "muc." + Options.Domain; }
	const std::string& GetSecondDomain() const { return Options.SecondDomain; }
	// The backend's account on each domain.
	static const char* GetAdminUser() { return "xmpp-admin"; }
	const std::string& GetAdminPassword() const { return AdminPassword; }
	const std::string& GetSecondAdminPassword() const { return SecondAdminPassword; }
	// The self-signed certificate the server presents for its domain (PEM): a CA file to trust.
	std::string GetCaFile() const { return Folder + "/certs/" + Options.Domain + ".crt"; }
	const std::string& GetFolder() const { return Folder; }
	// What the server wrote to its log file so far (info level and above).
	std::string ReadServerLog() const;

	// Creates User@Domain with Password, or sets the password of an existing user.
	bool RegisterUser(const std::string& User, const std::string& Password);
	// The same on another of the server's domains.
	bool RegisterUserOn(const std::string& Domain, const std::string& User, const std::string& Password);

	// Puts the users of the test domain (their ids) into one shared roster group: each then has
	// the others as contacts with a mutual subscription, and sees their presence. A user of the
	// second domain is given as "id@<SecondDomain>". Takes effect for sessions that log in
	// afterwards. Groups add up; a name used again gets the members
	// added.
	bool AddSharedRosterGroup(const std::string& Group, const std::vector<std::string>& Users);
	bool SetPassword(const std::string& User, const std::string& Password);

	// Closes every c2s session of User@Domain from the server side: a plain stream close, or a
	// stream error with Condition (e.g. "policy-violation") when one is given. Returns the
	// number of sessions closed, -1 when the server's admin shell could not be run.
	int KickUser(const std::string& User, const std::string& Condition = std::string());

	// Freezes the server process (SIGSTOP): connections stay open but nothing is answered.
	// Resume (SIGCONT) lets it go on; the destructor resumes a frozen server before stopping it.
	bool Suspend();
	bool Resume();

private:
	bool WriteConfig(std::string* OutError);
	bool MakeCertificate(std::string* OutError);
	bool WaitUntilListening(std::string* OutError);
	// Runs prosodyctl with the generated configuration; its output goes to the folder's
	// tools.log. OutOutput, when given, receives what it printed on stdout.
	int RunProsodyctl(const std::vector<std::string>& Args, std::string* OutOutput = nullptr);

	FXmppServerFixtureOptions Options;
	std::string Address = "127.0.0.1";
	std::string Folder;
	std::string ConfigPath;
	int Port = 0;
	pid_t Pid = -1;
	std::string AdminPassword;
	std::string SecondAdminPassword;
	std::vector<std::pair<std::string, std::vector<std::string>>> Groups;
	bool bSuspended = false;
};
