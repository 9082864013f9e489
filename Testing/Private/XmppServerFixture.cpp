/*
 * Runs a private prosody server on the loopback interface for XMPP tests. Start builds a temporary
 * folder with certificate, configuration and data, launches the server, waits until it answers and
 * registers an admin account on each of two domains. Later operations go through prosodyctl with
 * the same configuration file, or through signals to the server process. Folder, Port and Pid are
 * the shared state: Start fills them, and Stop ends the process before it deletes the folder and
 * resets the rest.
 */
#include "XmppServerFixture.h"

#include "TestProcess.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace
{
const char* const ProsodyPath = "/usr/bin/prosody";
const char* const ProsodyctlPath = "/usr/bin/prosodyctl";
const char* const OpensslPath = "/usr/bin/openssl";

using FClockType = std::chrono::steady_clock;
using namespace KovoTestProcess;

// Lua string literal of arbitrary text.
std::string LuaQuote(const std::string& Text)
{
	std::string Out = "\"";
	for (const char C : Text)
	{
		if (C == '"' || C == '\\')
		{
			Out += '\\';
		}
		Out += C;
	}
	return Out + "\"";
}

} // namespace

FXmppServerFixture::FXmppServerFixture(FXmppServerFixtureOptions InOptions)
	: Options(std::move(InOptions))
{
}

FXmppServerFixture::~FXmppServerFixture()
{
	Stop();
}

// The first call starts the server, and the static initialisation runs once even when threads race
// for it. A failed start is reported on stderr and not tried again; callers still get a fixture,
// but one that is not running. The static pointer destroys it at normal program exit, which stops
// the server.
FXmppServerFixture& FXmppServerFixture::Shared()
{
	static std::unique_ptr<FXmppServerFixture> Instance = []
	{
		auto Fixture = std::make_unique<FXmppServerFixture>();
		std::string Error;
		if (!Fixture->Start(&Error))
		{
			std::fprintf(stderr, "XMPP test server did not start: %s\n", Error.c_str());
		}
		return Fixture;
	}();
	return *Instance;
}

// Does nothing when the server already runs. Every failure ends in Stop or comes before anything
// needs cleaning up. OutError has meaning only when the result is false, because an attempt that
// failed before a successful one may have left its text there.
bool FXmppServerFixture::Start(std::string* OutError)
{
	if (IsRunning())
	{
		return true;
	}
	if (!MakeTempFolder("/tmp/kovo-xmpp-XXXXXX", Folder, OutError))
	{
		return false;
	}
	ConfigPath = Folder + "/prosody.cfg.lua";
	std::error_code Ignored;
	std::filesystem::create_directories(Folder + "/data", Ignored);
	std::filesystem::create_directories(Folder + "/certs", Ignored);

	if (!MakeCertificate(OutError))
	{
		Stop();
		return false;
	}

	// Another process may take the chosen port before prosody binds it: try a few.
	for (int Attempt = 0; Attempt < 3; ++Attempt)
	{
		Port = PickFreePort();
		if (Port == 0)
		{
			SetError(OutError, "no free loopback port");
			break;
		}
		// Written anew for each attempt, since the configuration contains the port.
		if (!WriteConfig(OutError))
		{
			break;
		}
		Pid = Spawn(ProsodyPath, {"--config", ConfigPath}, -1, Folder + "/console.log");
		if (Pid < 0)
		{
			SetError(OutError, std::string("cannot start prosody: ") + std::strerror(errno));
			break;
		}
		if (WaitUntilListening(OutError))
		{
			// Registration has to wait until here: RunProsodyctl refuses to work before the server
			// runs. The passwords are fresh for each start, 48 hex characters each.
			AdminPassword = RandomHex(24);
			SecondAdminPassword = RandomHex(24);
			if (!RegisterUser(GetAdminUser(), AdminPassword) || !RegisterUserOn(Options.SecondDomain, GetAdminUser(), SecondAdminPassword))
			{
				SetError(OutError, "cannot register the xmpp-admin accounts (see tools.log)");
				break;
			}
			return true;
		}
		// Does nothing if the server already exited, as WaitUntilListening has then reset Pid.
		// Otherwise it removes a server that hangs, so the next attempt can use the same folder.
		EndChild(Pid, SIGKILL, std::chrono::seconds(Options.TimeoutSeconds));
	}
	Stop();
	return false;
}

// Can be called at any time, also twice or after a start that got only halfway; the destructor
// relies on this.
void FXmppServerFixture::Stop()
{
	// A stopped process does not act on SIGTERM until it is continued. Without SIGCONT a suspended
	// server would sit out the whole wait and then be killed.
	if (Pid > 0 && bSuspended)
	{
		::kill(Pid, SIGCONT);
	}
	bSuspended = false;
	// Sends SIGKILL itself when the server overstays.
	EndChild(Pid, SIGTERM, std::chrono::seconds(5));
	// Must follow the end of the server, which keeps its data and logs in this folder.
	RemoveFolder(Folder);
	Port = 0;
	Groups.clear();
	AdminPassword.clear();
	SecondAdminPassword.clear();
}

// Makes a self-signed certificate whose alternative names cover both domains and the room service,
// so one file serves all three. The key is left without a passphrase because nobody is there to
// type one when the server starts.
bool FXmppServerFixture::MakeCertificate(std::string* OutError)
{
	const std::string Base = Folder + "/certs/" + Options.Domain;
	const std::vector<std::string> Args = {
		"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
		"-days", "2", "-subj", "/CN=" + Options.Domain,
		"-addext", "subjectAltName=DNS:" + Options.Domain + ",DNS:" + GetMucDomain() + ",DNS:" + Options.SecondDomain,
		"-keyout", Base + ".key", "-out", Base + ".crt"};
	const pid_t Child = Spawn(OpensslPath, Args, -1, Folder + "/tools.log");
	if (Child < 0 || WaitForExit(Child, std::chrono::seconds(Options.TimeoutSeconds)) != 0)
	{
		SetError(OutError, "openssl could not make the test certificate (see tools.log)");
		return false;
	}
	return true;
}

// Paths and names go through LuaQuote because the file is Lua code. Running in the foreground
// (daemonize = false) matters most: the pid from Spawn is then the server itself, which the
// signals and HasExited depend on. Port must be chosen before this call.
bool FXmppServerFixture::WriteConfig(std::string* OutError)
{
	std::ostringstream Cfg;
	Cfg << "-- Generated for one test program; deleted when it ends.\n"
		<< "run_as_root = true\n"
		<< "daemonize = false\n"
		<< "pidfile = " << LuaQuote(Folder + "/prosody.pid") << "\n"
		<< "data_path = " << LuaQuote(Folder + "/data") << "\n"
		<< "certificates = " << LuaQuote(Folder + "/certs") << "\n"
		<< "admin_socket = " << LuaQuote(Folder + "/data/prosody.sock") << "\n"
		<< "log = { { levels = { min = \"info\" }, to = \"file\", filename = "
		<< LuaQuote(Folder + "/prosody.log") << " } }\n"
		<< "interfaces = { " << LuaQuote(Address) << " }\n"
		<< "c2s_interfaces = { " << LuaQuote(Address) << " }\n"
		<< "c2s_ports = { " << Port << " }\n"
		<< "modules_enabled = { \"roster\", \"saslauth\", \"tls\", \"disco\", \"ping\", \"admin_shell\", \"groups\" }\n"
		<< "modules_disabled = { \"s2s\", \"offline\", \"carbons\", \"register\" }\n"
		<< "groups_file = " << LuaQuote(Folder + "/groups.txt") << "\n"
		<< "-- Tests send stanzas of several megabytes (prosody's default limit is 256 KiB).\n"
		<< "c2s_stanza_size_limit = " << Options.StanzaSizeLimit << "\n"
		<< "c2s_require_encryption = false\n"
		<< "allow_unencrypted_plain_auth = true\n"
		<< "disable_sasl_mechanisms = { \"DIGEST-MD5\", \"SCRAM-SHA-1\", \"SCRAM-SHA-256\" }\n"
		<< "allow_registration = false\n"
		<< "authentication = \"internal_hashed\"\n"
		<< "storage = \"internal\"\n"
		<< "\n"
		<< "VirtualHost " << LuaQuote(Options.Domain) << "\n"
		<< "\n"
		<< "VirtualHost " << LuaQuote(Options.SecondDomain) << "\n"
		<< "\n"
		<< "Component " << LuaQuote(GetMucDomain()) << " \"muc\"\n"
		<< "\tmuc_room_locking = false\n"
		<< "\tmax_history_messages = 100\n";
	// Opening in append mode creates the groups file if it is absent and changes nothing if it
	// exists, so the groups module finds a file at start-up.
	std::ofstream GroupsFile(Folder + "/groups.txt", std::ios::app);
	std::ofstream Out(ConfigPath, std::ios::trunc);
	Out << Cfg.str();
	if (!Out.good())
	{
		SetError(OutError, "cannot write " + ConfigPath);
		return false;
	}
	return true;
}

// Ready means that the port accepts connections and the admin socket exists. The port alone is not
// enough, as the shell commands used later go through that socket.
bool FXmppServerFixture::WaitUntilListening(std::string* OutError)
{
	const FClockType::time_point Deadline = FClockType::now() + std::chrono::seconds(Options.TimeoutSeconds);
	const std::string AdminSocket = Folder + "/data/prosody.sock";
	while (FClockType::now() < Deadline)
	{
		// Checked first, so a server that quits at once, for example over a port taken meanwhile,
		// is reported now and not after the full timeout.
		if (HasExited(Pid))
		{
			// HasExited has reaped the process, so its number may be reused and must not be
			// signalled any more.
			Pid = -1;
			// The log text is copied into the message because Stop deletes the log with the
			// folder.
			SetError(OutError, "prosody exited at start-up; its log:\n" + ReadServerLog());
			return false;
		}
		struct stat Info;
		if (CanConnect(Port) && ::stat(AdminSocket.c_str(), &Info) == 0)
		{
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	SetError(OutError, "prosody did not listen on port " + std::to_string(Port) + " in time; its log:\n" + ReadServerLog());
	return false;
}

// A missing log gives an empty string, so this also works before the server has written anything.
std::string FXmppServerFixture::ReadServerLog() const
{
	std::ifstream In(Folder + "/prosody.log");
	std::ostringstream Text;
	Text << In.rdbuf();
	return Text.str();
}

// Gives the tool's exit status, or -1 when the server is not running or the tool could not finish.
// The --config argument comes first and points the tool at this server's data instead of the
// system's own.
int FXmppServerFixture::RunProsodyctl(const std::vector<std::string>& Args, std::string* OutOutput)
{
	if (!IsRunning())
	{
		return -1;
	}
	std::vector<std::string> FullArgs = {"--config", ConfigPath};
	FullArgs.insert(FullArgs.end(), Args.begin(), Args.end());
	return RunTool(ProsodyctlPath, FullArgs, Folder + "/tools.log", std::chrono::seconds(Options.TimeoutSeconds), OutOutput);
}

bool FXmppServerFixture::RegisterUser(const std::string& User, const std::string& Password)
{
	return RegisterUserOn(Options.Domain, User, Password);
}

bool FXmppServerFixture::RegisterUserOn(const std::string& Domain, const std::string& User, const std::string& Password)
{
	// prosodyctl register creates the account or replaces its password; the running server
	// reads accounts from storage at each authentication.
	return RunProsodyctl({"register", User, Domain, Password}) == 0;
}

bool FXmppServerFixture::AddSharedRosterGroup(const std::string& Group, const std::vector<std::string>& Users)
{
	// Brackets or a line break in the name would corrupt the "[name]" header line of the groups
	// file.
	if (!IsRunning() || Group.empty() || Group.find_first_of("[]\n") != std::string::npos)
	{
		return false;
	}
	auto Found = std::find_if(Groups.begin(), Groups.end(), [&](const auto& Entry) { return Entry.first == Group; });
	if (Found == Groups.end())
	{
		Groups.emplace_back(Group, std::vector<std::string>());
		Found = Groups.end() - 1;
	}
	for (const std::string& User : Users)
	{
		const size_t At = User.find('@');
		const bool bOnSecond = At != std::string::npos && User.compare(At + 1, std::string::npos, Options.SecondDomain) == 0;
		const std::string Id = bOnSecond ? User.substr(0, At) : User;
		// Blanks, line breaks and "=" would change how a member line is read, since "=" separates
		// an address from a display name there.
		if (Id.empty() || Id.find_first_of(" \t\n=@") != std::string::npos)
		{
			return false;
		}
		Found->second.push_back(bOnSecond ? User : User + "@" + Options.Domain);
	}
	// The group module reads its file when it loads: write every group, then reload it on each
	// domain that has a member.
	std::ostringstream Text;
	const std::string SecondSuffix = "@" + Options.SecondDomain;
	bool bSecondDomainMember = false;
	for (const auto& [Name, Members] : Groups)
	{
		Text << "[" << Name << "]\n";
		for (const std::string& Member : Members)
		{
			Text << Member << "\n";
			// The size test demands a non-empty user part and also keeps the subtraction from
			// wrapping around for short members.
			bSecondDomainMember |= Member.size() > SecondSuffix.size() && Member.compare(Member.size() - SecondSuffix.size(), SecondSuffix.size(), SecondSuffix) == 0;
		}
	}
	{
		// The inner block closes the file, and so flushes it, before the reload below makes the
		// server read it.
		std::ofstream Out(Folder + "/groups.txt", std::ios::trunc);
		Out << Text.str();
		if (!Out.good())
		{
			return false;
		}
	}
	return RunProsodyctl({"shell", "module", "reload", "groups", Options.Domain}) == 0
		&& (!bSecondDomainMember || RunProsodyctl({"shell", "module", "reload", "groups", Options.SecondDomain}) == 0);
}

// Also creates the account when the user does not exist yet, so a mistyped name is not reported as
// an error.
bool FXmppServerFixture::SetPassword(const std::string& User, const std::string& Password)
{
	return RegisterUser(User, Password);
}

// Closes the sessions of a user on the first domain and returns how many there were, or -1 when
// the command failed or its answer had no total.
int FXmppServerFixture::KickUser(const std::string& User, const std::string& Condition)
{
	std::vector<std::string> Args = {"shell", "c2s", "close", User + "@" + Options.Domain};
	if (!Condition.empty())
	{
		// The shell command takes its arguments by position, so a text has to stand before the
		// condition.
		Args.push_back("closed by the test");
		Args.push_back(Condition);
	}
	std::string Output;
	if (RunProsodyctl(Args, &Output) != 0)
	{
		return -1;
	}
	// The shell answers "Total: N sessions closed".
	const size_t At = Output.find("Total: ");
	if (At == std::string::npos)
	{
		return -1;
	}
	// Skips the 7 characters of "Total: "; atoi then stops at the blank, so "Total: 2 sessions
	// closed" gives 2.
	return std::atoi(Output.c_str() + At + 7);
}

// Freezes the server without closing its connections: clients see silence, not a disconnect. Shell
// commands get no answer either until Resume.
bool FXmppServerFixture::Suspend()
{
	if (!IsRunning() || ::kill(Pid, SIGSTOP) != 0)
	{
		return false;
	}
	// Remembered for Stop, which has to continue the process before it can end it in an orderly
	// way.
	bSuspended = true;
	return true;
}

bool FXmppServerFixture::Resume()
{
	if (!IsRunning() || ::kill(Pid, SIGCONT) != 0)
	{
		return false;
	}
	bSuspended = false;
	return true;
}
