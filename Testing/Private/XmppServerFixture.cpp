#include "XmppServerFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

void SetError(std::string* OutError, const std::string& Text)
{
	if (OutError)
	{
		*OutError = Text;
	}
}

// A port that was free a moment ago; prosody binds it right after.
int PickFreePort()
{
	const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
	if (Socket < 0)
	{
		return 0;
	}
	sockaddr_in Addr{};
	Addr.sin_family = AF_INET;
	Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	Addr.sin_port = 0;
	int Port = 0;
	socklen_t Len = sizeof(Addr);
	if (::bind(Socket, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0
		&& ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Addr), &Len) == 0)
	{
		Port = ntohs(Addr.sin_port);
	}
	::close(Socket);
	return Port;
}

bool CanConnect(int Port)
{
	const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
	if (Socket < 0)
	{
		return false;
	}
	sockaddr_in Addr{};
	Addr.sin_family = AF_INET;
	Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	Addr.sin_port = htons(static_cast<uint16_t>(Port));
	const bool bConnected = ::connect(Socket, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0;
	::close(Socket);
	return bConnected;
}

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

// Hex text of random bytes, for passwords made at start.
std::string RandomHex(size_t Bytes)
{
	std::string Text;
	std::ifstream Random("/dev/urandom", std::ios::binary);
	static const char* const Digits = "0123456789abcdef";
	for (size_t Index = 0; Index < Bytes; ++Index)
	{
		const unsigned char Byte = static_cast<unsigned char>(Random.get());
		Text += Digits[Byte >> 4];
		Text += Digits[Byte & 15];
	}
	return Text;
}

// Starts Path with Args. The child's stdout goes to StdoutFd (or /dev/null when -1) and its
// stderr to StderrPath; it gets SIGKILL when the thread that started it ends, so a crashed
// test program leaves no server behind.
pid_t Spawn(const std::string& Path, const std::vector<std::string>& Args, int StdoutFd, const std::string& StderrPath)
{
	std::vector<char*> Argv;
	Argv.push_back(const_cast<char*>(Path.c_str()));
	for (const std::string& Arg : Args)
	{
		Argv.push_back(const_cast<char*>(Arg.c_str()));
	}
	Argv.push_back(nullptr);
	const pid_t Parent = ::getpid();

	const pid_t Child = ::fork();
	if (Child != 0)
	{
		return Child;
	}
	// Only async-signal-safe calls from here on.
	::prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (::getppid() != Parent)
	{
		::_exit(127);
	}
	const int Null = ::open("/dev/null", O_RDWR);
	const int Err = ::open(StderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
	::dup2(Null, STDIN_FILENO);
	::dup2(StdoutFd >= 0 ? StdoutFd : (Err >= 0 ? Err : Null), STDOUT_FILENO);
	::dup2(Err >= 0 ? Err : Null, STDERR_FILENO);
	::execv(Path.c_str(), Argv.data());
	::_exit(127);
}

// Waits for Child up to Timeout; kills it when it overstays. Returns its exit status, or -1.
int WaitForExit(pid_t Child, std::chrono::milliseconds Timeout)
{
	const FClockType::time_point Deadline = FClockType::now() + Timeout;
	for (;;)
	{
		int Status = 0;
		const pid_t Result = ::waitpid(Child, &Status, WNOHANG);
		if (Result == Child)
		{
			return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
		}
		if (Result < 0 && errno != EINTR)
		{
			return -1;
		}
		if (FClockType::now() >= Deadline)
		{
			::kill(Child, SIGKILL);
			::waitpid(Child, &Status, 0);
			return -1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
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

bool FXmppServerFixture::Start(std::string* OutError)
{
	if (IsRunning())
	{
		return true;
	}
	char Template[] = "/tmp/kovo-xmpp-XXXXXX";
	if (::mkdtemp(Template) == nullptr)
	{
		SetError(OutError, std::string("cannot create a temporary folder: ") + std::strerror(errno));
		return false;
	}
	Folder = Template;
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
			AdminPassword = RandomHex(24);
			SecondAdminPassword = RandomHex(24);
			if (!RegisterUser(GetAdminUser(), AdminPassword) || !RegisterUserOn(Options.SecondDomain, GetAdminUser(), SecondAdminPassword))
			{
				SetError(OutError, "cannot register the xmpp-admin accounts (see tools.log)");
				break;
			}
			return true;
		}
		const pid_t Failed = Pid;
		Pid = -1;
		::kill(Failed, SIGKILL);
		WaitForExit(Failed, std::chrono::seconds(Options.TimeoutSeconds));
	}
	Stop();
	return false;
}

void FXmppServerFixture::Stop()
{
	if (Pid > 0)
	{
		const pid_t Server = Pid;
		Pid = -1;
		if (bSuspended)
		{
			::kill(Server, SIGCONT);
			bSuspended = false;
		}
		::kill(Server, SIGTERM);
		// Sends SIGKILL itself when the server overstays.
		WaitForExit(Server, std::chrono::seconds(5));
	}
	if (!Folder.empty())
	{
		std::error_code Ignored;
		std::filesystem::remove_all(Folder, Ignored);
		Folder.clear();
	}
	Port = 0;
	Groups.clear();
	AdminPassword.clear();
	SecondAdminPassword.clear();
}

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

bool FXmppServerFixture::WaitUntilListening(std::string* OutError)
{
	const FClockType::time_point Deadline = FClockType::now() + std::chrono::seconds(Options.TimeoutSeconds);
	const std::string AdminSocket = Folder + "/data/prosody.sock";
	while (FClockType::now() < Deadline)
	{
		int Status = 0;
		if (::waitpid(Pid, &Status, WNOHANG) == Pid)
		{
			Pid = -1;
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

std::string FXmppServerFixture::ReadServerLog() const
{
	std::ifstream In(Folder + "/prosody.log");
	std::ostringstream Text;
	Text << In.rdbuf();
	return Text.str();
}

int FXmppServerFixture::RunProsodyctl(const std::vector<std::string>& Args, std::string* OutOutput)
{
	if (!IsRunning())
	{
		return -1;
	}
	std::vector<std::string> FullArgs = {"--config", ConfigPath};
	FullArgs.insert(FullArgs.end(), Args.begin(), Args.end());

	int Pipe[2];
	if (::pipe2(Pipe, O_CLOEXEC) != 0)
	{
		return -1;
	}
	const pid_t Child = Spawn(ProsodyctlPath, FullArgs, Pipe[1], Folder + "/tools.log");
	::close(Pipe[1]);
	if (Child < 0)
	{
		::close(Pipe[0]);
		return -1;
	}
	std::string Output;
	const FClockType::time_point Deadline = FClockType::now() + std::chrono::seconds(Options.TimeoutSeconds);
	for (;;)
	{
		const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - FClockType::now()).count();
		if (Left <= 0)
		{
			break;
		}
		pollfd Poll{Pipe[0], POLLIN, 0};
		if (::poll(&Poll, 1, static_cast<int>(Left)) <= 0)
		{
			break;
		}
		char Buffer[1024];
		const ssize_t Read = ::read(Pipe[0], Buffer, sizeof(Buffer));
		if (Read <= 0)
		{
			break;
		}
		Output.append(Buffer, static_cast<size_t>(Read));
	}
	::close(Pipe[0]);
	const int Status = WaitForExit(Child, std::chrono::seconds(Options.TimeoutSeconds));
	if (OutOutput)
	{
		*OutOutput = Output;
	}
	return Status;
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
		if (User.empty() || User.find_first_of(" \t\n=@") != std::string::npos)
		{
			return false;
		}
		Found->second.push_back(User);
	}
	// The group module reads its file when it loads: write every group, then reload it.
	std::ostringstream Text;
	for (const auto& [Name, Members] : Groups)
	{
		Text << "[" << Name << "]\n";
		for (const std::string& Member : Members)
		{
			Text << Member << "@" << Options.Domain << "\n";
		}
	}
	{
		std::ofstream Out(Folder + "/groups.txt", std::ios::trunc);
		Out << Text.str();
		if (!Out.good())
		{
			return false;
		}
	}
	return RunProsodyctl({"shell", "module", "reload", "groups", Options.Domain}) == 0;
}

bool FXmppServerFixture::SetPassword(const std::string& User, const std::string& Password)
{
	return RegisterUser(User, Password);
}

int FXmppServerFixture::KickUser(const std::string& User, const std::string& Condition)
{
	std::vector<std::string> Args = {"shell", "c2s", "close", User + "@" + Options.Domain};
	if (!Condition.empty())
	{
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
	return std::atoi(Output.c_str() + At + 7);
}

bool FXmppServerFixture::Suspend()
{
	if (!IsRunning() || ::kill(Pid, SIGSTOP) != 0)
	{
		return false;
	}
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
