/*
 * Runs a private RabbitMQ broker with Web STOMP for tests, with its own folder, ports, port mapper
 * and node name. Start writes the configuration, spawns the port mapper and the broker, and
 * returns true once a real STOMP login succeeds, or once the port opens if no users are
 * configured. MakeEnvironment gives the server and rabbitmqctl the same settings, which is how
 * RunCtl reaches this node and no other. Stop undoes all this and also runs from the destructor
 * and after a failed Start.
 */
#include "StompBrokerFixture.h"

#include "TestProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace
{
const char* const ServerPath = "/usr/lib/rabbitmq/bin/rabbitmq-server";
const char* const CtlPath = "/usr/lib/rabbitmq/bin/rabbitmqctl";
const char* const EpmdPath = "/usr/bin/epmd";
const char* const OpensslPath = "/usr/bin/openssl";

using FClockType = std::chrono::steady_clock;
using namespace KovoTestProcess;

// One STOMP CONNECT over a hand-made WebSocket: true when the broker answers CONNECTED. The port
// opens before the broker's virtual hosts run, and connections made then are refused.
bool ProbeStomp(int Port, const std::string& User, const std::string& Password)
{
	const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
	if (Socket < 0)
	{
		return false;
	}
	// Limits each single send and receive to two seconds, so a broker that accepts but stays
	// silent cannot hold up the start-up loop.
	timeval Timeout{2, 0};
	::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
	::setsockopt(Socket, SOL_SOCKET, SO_SNDTIMEO, &Timeout, sizeof(Timeout));
	sockaddr_in Addr{};
	Addr.sin_family = AF_INET;
	Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	Addr.sin_port = htons(static_cast<uint16_t>(Port));
	bool bConnected = false;
	if (::connect(Socket, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0)
	{
		const std::string Upgrade = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
			"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: v12.stomp\r\n\r\n";
		const std::string Payload = "CONNECT\naccept-version:1.2\nhost:127.0.0.1\nlogin:" + User + "\npasscode:" + Password + "\n\n" + std::string(1, '\0');
		std::string Frame;
		// A final text frame.
		Frame += static_cast<char>(0x81);
		// The high bit of the length byte says that a mask follows, which WebSocket demands from
		// clients. A payload of 200 bytes is announced as FE 00 C8. Only the 16-bit form is built,
		// so the payload must stay below 65536 bytes.
		if (Payload.size() < 126)
		{
			Frame += static_cast<char>(0x80 | Payload.size());
		}
		else
		{
			Frame += static_cast<char>(0x80 | 126);
			Frame += static_cast<char>((Payload.size() >> 8) & 0xFF);
			Frame += static_cast<char>(Payload.size() & 0xFF);
		}
		Frame += std::string(4, '\0'); // a zero mask leaves the payload as it is
		Frame += Payload;
		// The upgrade is answered before the frame may follow: the server refuses bytes after it.
		std::string Reply;
		char Buffer[2048];
		bool bUpgraded = false;
		if (::send(Socket, Upgrade.data(), Upgrade.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Upgrade.size()))
		{
			// The reply can arrive in several parts. The bound on reads ends the probe even if the
			// peer keeps sending without finishing its header.
			for (int Reads = 0; Reads < 20 && Reply.find("\r\n\r\n") == std::string::npos; ++Reads)
			{
				const ssize_t Read = ::recv(Socket, Buffer, sizeof(Buffer), 0);
				if (Read <= 0)
				{
					break;
				}
				Reply.append(Buffer, static_cast<size_t>(Read));
			}
			bUpgraded = Reply.rfind("HTTP/1.1 101", 0) == 0 && Reply.find("\r\n\r\n") != std::string::npos;
		}
		if (bUpgraded && ::send(Socket, Frame.data(), Frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Frame.size()))
		{
			// Searching starts behind the HTTP header, so that its text is not taken for a STOMP
			// answer. Frame bytes that came along with the header are still seen.
			const size_t BodyStart = Reply.find("\r\n\r\n") + 4;
			for (int Reads = 0; Reads < 20 && Reply.find("CONNECTED", BodyStart) == std::string::npos && Reply.find("ERROR", BodyStart) == std::string::npos;
				 ++Reads)
			{
				const ssize_t Read = ::recv(Socket, Buffer, sizeof(Buffer), 0);
				if (Read <= 0)
				{
					break;
				}
				Reply.append(Buffer, static_cast<size_t>(Read));
			}
			bConnected = Reply.find("CONNECTED", BodyStart) != std::string::npos;
		}
	}
	::close(Socket);
	return bConnected;
}

// The broker's stored form of a password: Base64 of a 4-byte salt and SHA-256(salt + password).
std::string HashPassword(const std::string& Password)
{
	const std::string Salt = RandomBytes(4);
	const std::string Input = Salt + Password;
	unsigned char Digest[EVP_MAX_MD_SIZE];
	unsigned int DigestLen = 0;
	EVP_Digest(Input.data(), Input.size(), Digest, &DigestLen, EVP_sha256(), nullptr);
	const std::string Raw = Salt + std::string(reinterpret_cast<const char*>(Digest), DigestLen);
	// Salt and digest make 36 bytes, so 4 * ((36 + 2) / 3) + 1 is 49: 48 Base64 characters and the
	// NUL that EVP_EncodeBlock appends. The resize below cuts off the NUL.
	std::string Out(4 * ((Raw.size() + 2) / 3) + 1, '\0');
	const int Written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Out.data()), reinterpret_cast<const unsigned char*>(Raw.data()),
		static_cast<int>(Raw.size()));
	Out.resize(static_cast<size_t>(std::max(Written, 0)));
	return Out;
}

std::string JsonQuote(const std::string& Text)
{
	std::string Out = "\"";
	for (const char C : Text)
	{
		// Where char is signed, bytes from 0x80 up would be negative and count as control
		// characters. As unsigned values they pass through unchanged, which keeps UTF-8 text
		// whole.
		const unsigned char Byte = static_cast<unsigned char>(C);
		if (C == '"' || C == '\\')
		{
			Out += '\\';
			Out += C;
		}
		else if (Byte < 0x20)
		{
			char Escape[8];
			std::snprintf(Escape, sizeof(Escape), "\\u%04x", Byte);
			Out += Escape;
		}
		else
		{
			Out += C;
		}
	}
	return Out + "\"";
}

} // namespace

FStompBrokerFixture::FStompBrokerFixture(FStompBrokerFixtureOptions InOptions)
	: Options(std::move(InOptions))
{
}

FStompBrokerFixture::~FStompBrokerFixture()
{
	Stop();
}

std::vector<std::string> FStompBrokerFixture::GetSharedUsers()
{
	return {"stomp-user-a", "stomp-user-b", "stomp-user-c", "dedicated-server"};
}

// The broker is started on the first call and shared by later ones, then stopped when static
// objects are destroyed. The fixture is returned even if the start failed, so a caller has to
// check that it runs.
FStompBrokerFixture& FStompBrokerFixture::Shared()
{
	static std::unique_ptr<FStompBrokerFixture> Instance = []
	{
		FStompBrokerFixtureOptions SharedOptions;
		for (const std::string& User : GetSharedUsers())
		{
			// Passwords are new in each run; tests get them through GetPassword.
			SharedOptions.Users.emplace_back(User, "token-" + RandomHex(16));
		}
		auto Fixture = std::make_unique<FStompBrokerFixture>(std::move(SharedOptions));
		std::string Error;
		if (!Fixture->Start(&Error))
		{
			std::fprintf(stderr, "STOMP test broker did not start: %s\n", Error.c_str());
		}
		return Fixture;
	}();
	return *Instance;
}

// An unknown user yields an empty string.
std::string FStompBrokerFixture::GetPassword(const std::string& User) const
{
	for (const auto& [Login, Password] : Options.Users)
	{
		if (Login == User)
		{
			return Password;
		}
	}
	return std::string();
}

// Must be called after Folder, NodeName and the ports are set, since their values are copied into
// the result.
std::vector<std::string> FStompBrokerFixture::MakeEnvironment() const
{
	std::vector<std::string> Env;
	for (char** Entry = environ; Entry && *Entry; ++Entry)
	{
		const std::string Text = *Entry;
		// The broker's own variables come from here only.
		if (Text.rfind("RABBITMQ_", 0) == 0 || Text.rfind("ERL_", 0) == 0 || Text.rfind("HOME=", 0) == 0 || Text.rfind("NOTIFY_SOCKET=", 0) == 0)
		{
			continue;
		}
		Env.push_back(Text);
	}
	// Erlang keeps its cookie file under HOME, so server and rabbitmqctl must see the same folder
	// to be able to talk to each other.
	Env.push_back("HOME=" + Folder);
	Env.push_back("RABBITMQ_NODENAME=" + NodeName);
	Env.push_back("RABBITMQ_NODE_IP_ADDRESS=127.0.0.1");
	// A DistPort of 45000 gives 25000 here, keeping the usual distance of 20000 between the two.
	// WriteConfig turns the plain AMQP listener off.
	Env.push_back("RABBITMQ_NODE_PORT=" + std::to_string(DistPort > 20000 ? DistPort - 20000 : 5672));
	Env.push_back("RABBITMQ_DIST_PORT=" + std::to_string(DistPort));
	Env.push_back("ERL_EPMD_PORT=" + std::to_string(EpmdPort));
	Env.push_back("ERL_EPMD_ADDRESS=127.0.0.1");
	Env.push_back("RABBITMQ_CONFIG_FILE=" + Folder + "/rabbitmq.conf");
	Env.push_back("RABBITMQ_ADVANCED_CONFIG_FILE=" + Folder + "/advanced.config");
	Env.push_back("RABBITMQ_CONF_ENV_FILE=" + Folder + "/rabbitmq-env.conf");
	Env.push_back("RABBITMQ_ENABLED_PLUGINS_FILE=" + Folder + "/enabled_plugins");
	Env.push_back("RABBITMQ_MNESIA_BASE=" + Folder + "/mnesia");
	Env.push_back("RABBITMQ_LOG_BASE=" + Folder + "/log");
	Env.push_back("RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS=-kernel inet_dist_use_interface {127,0,0,1}");
	// The server script then runs the VM in its own process, so the pid is the broker's.
	Env.push_back("RUNNING_UNDER_SYSTEMD=true");
	return Env;
}

// Tries up to three times, with new ports each time, because a port found free can be taken before
// the broker binds it. A configuration that cannot be written or a broker that cannot be spawned
// ends the attempts at once, as other ports would not help.
bool FStompBrokerFixture::Start(std::string* OutError)
{
	if (IsRunning())
	{
		return true;
	}
	if (!MakeTempFolder("/tmp/kovo-stomp-XXXXXX", Folder, OutError))
	{
		return false;
	}
	// The process id keeps the nodes of test programs that run at the same time apart.
	NodeName = "kovo" + std::to_string(::getpid()) + "@localhost";
	// A missing certificate does not fail the start: TlsPort becomes 0 and WriteConfig leaves out
	// the TLS listener.
	const bool bHaveCertificate = MakeCertificate();

	for (int Attempt = 0; Attempt < 3; ++Attempt)
	{
		Port = PickFreePort();
		TlsPort = bHaveCertificate ? PickFreePort() : 0;
		DistPort = PickFreePort();
		EpmdPort = PickFreePort();
		// Each port was free when picked, but nothing reserves it, so two picks can return the
		// same number.
		const std::vector<int> Ports = {Port, TlsPort, DistPort, EpmdPort};
		bool bDistinct = true;
		for (size_t A = 0; A < Ports.size(); ++A)
		{
			for (size_t B = A + 1; B < Ports.size(); ++B)
			{
				bDistinct = bDistinct && Ports[A] != Ports[B];
			}
		}
		if (Port == 0 || DistPort == 0 || EpmdPort == 0 || !bDistinct)
		{
			continue;
		}
		if (!WriteConfig(OutError))
		{
			break;
		}
		const std::vector<std::string> Env = MakeEnvironment();
		// Its own port mapper, in the foreground so that it is ours to stop.
		EpmdPid = Spawn(EpmdPath, {"-port", std::to_string(EpmdPort), "-address", "127.0.0.1"}, -1, Folder + "/epmd.log", &Env);
		// The broker registers with the port mapper as it starts, so the mapper should answer
		// first. If it does not within ten seconds, the broker is started anyway and
		// WaitUntilListening decides.
		const FClockType::time_point EpmdDeadline = FClockType::now() + std::chrono::seconds(10);
		while (!CanConnect(EpmdPort) && FClockType::now() < EpmdDeadline)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		Pid = Spawn(ServerPath, {}, -1, Folder + "/console.log", &Env);
		if (Pid < 0)
		{
			SetError(OutError, std::string("cannot start the broker: ") + std::strerror(errno));
			break;
		}
		if (WaitUntilListening(OutError))
		{
			return true;
		}
		// Both processes are ended before the next attempt, which reuses the folder and the node
		// name.
		EndChild(Pid, SIGKILL, std::chrono::seconds(10));
		EndChild(EpmdPid, SIGKILL, std::chrono::seconds(5));
	}
	Stop();
	return false;
}

// The broker goes before its port mapper, and the folder last, because both processes write their
// logs into it.
void FStompBrokerFixture::Stop()
{
	EndChild(Pid, SIGTERM, std::chrono::seconds(15));
	EndChild(EpmdPid, SIGTERM, std::chrono::seconds(5));
	RemoveFolder(Folder);
	Port = 0;
	TlsPort = 0;
}

bool FStompBrokerFixture::MakeCertificate()
{
	const std::vector<std::string> Args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
		"-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", Folder + "/broker.key", "-out", GetCaFile()};
	const pid_t Child = Spawn(OpensslPath, Args, -1, Folder + "/tools.log");
	return Child > 0 && WaitForExit(Child, std::chrono::seconds(Options.TimeoutSeconds)) == 0;
}

// Opens listeners for Web STOMP only, bound to loopback. Users, virtual hosts and permissions come
// from a definitions file that the broker loads at start-up, so no control commands are needed
// before the first login.
bool FStompBrokerFixture::WriteConfig(std::string* OutError)
{
	std::ostringstream Conf;
	Conf << "# Generated for one test program; deleted when it ends.\n"
		 << "listeners.tcp = none\n"
		 << "stomp.listeners.tcp = none\n"
		 << "web_stomp.tcp.port = " << Port << "\n"
		 << "web_stomp.tcp.ip = 127.0.0.1\n"
		 << (TlsPort > 0 ? "web_stomp.ssl.port = " + std::to_string(TlsPort) + "\nweb_stomp.ssl.ip = 127.0.0.1\nweb_stomp.ssl.certfile = " + GetCaFile()
					+ "\nweb_stomp.ssl.keyfile = " + Folder + "/broker.key\nweb_stomp.ssl.cacertfile = " + GetCaFile() + "\n"
							: std::string())
		 << "loopback_users = none\n"
		 << "load_definitions = " << Folder << "/definitions.json\n"
		 << "log.console = false\n"
		 << "log.file.level = info\n";

	std::ostringstream Defs;
	Defs << "{\"vhosts\":[{\"name\":\"/\"},{\"name\":\"127.0.0.1\"}],\"users\":[";
	for (size_t Index = 0; Index < Options.Users.size(); ++Index)
	{
		Defs << (Index ? "," : "") << "{\"name\":" << JsonQuote(Options.Users[Index].first) << ",\"password_hash\":"
			 << JsonQuote(HashPassword(Options.Users[Index].second)) << ",\"hashing_algorithm\":\"rabbit_password_hashing_sha256\",\"tags\":[]}";
	}
	Defs << "],\"permissions\":[";
	bool bFirst = true;
	for (const auto& User : Options.Users)
	{
		// Each user gets one entry per virtual host. Two users make four entries, so the comma
		// depends on bFirst and not on the user's index.
		for (const char* VirtualHost : {"/", "127.0.0.1"})
		{
			Defs << (bFirst ? "" : ",") << "{\"user\":" << JsonQuote(User.first) << ",\"vhost\":" << JsonQuote(VirtualHost)
				 << ",\"configure\":\".*\",\"write\":\".*\",\"read\":\".*\"}";
			bFirst = false;
		}
	}
	Defs << "]}";

	const std::vector<std::pair<std::string, std::string>> Files = {
		{"rabbitmq.conf", Conf.str()},
		{"definitions.json", Defs.str()},
		{"enabled_plugins", "[rabbitmq_web_stomp].\n"},
		{"rabbitmq-env.conf", ""},
	};
	for (const auto& [Name, Text] : Files)
	{
		std::ofstream Out(Folder + "/" + Name, std::ios::trunc);
		Out << Text;
		if (!Out.good())
		{
			SetError(OutError, "cannot write " + Folder + "/" + Name);
			return false;
		}
	}
	return true;
}

// An open port is not enough while users are configured: the first of them must also be able to
// log in.
bool FStompBrokerFixture::WaitUntilListening(std::string* OutError)
{
	const FClockType::time_point Deadline = FClockType::now() + std::chrono::seconds(Options.TimeoutSeconds);
	while (FClockType::now() < Deadline)
	{
		if (HasExited(Pid))
		{
			// The process is gone, so its number is dropped before anything can signal it.
			Pid = -1;
			SetError(OutError, "the broker exited at start-up; its log:\n" + ReadServerLog());
			return false;
		}
		if (CanConnect(Port) && (Options.Users.empty() || ProbeStomp(Port, Options.Users[0].first, Options.Users[0].second)))
		{
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	SetError(OutError, "the broker did not listen on port " + std::to_string(Port) + " in time; its log:\n" + ReadServerLog());
	return false;
}

std::string FStompBrokerFixture::ReadServerLog() const
{
	std::ostringstream Text;
	for (const std::string& Name : {Folder + "/console.log", Folder + "/log/" + NodeName + ".log"})
	{
		std::ifstream In(Name);
		Text << In.rdbuf();
	}
	return Text.str();
}

// Returns -1 without running anything when the broker is down, otherwise what RunTool returns.
int FStompBrokerFixture::RunCtl(const std::vector<std::string>& Args, std::string* OutOutput)
{
	if (!IsRunning())
	{
		return -1;
	}
	std::vector<std::string> FullArgs = {"-n", NodeName};
	FullArgs.insert(FullArgs.end(), Args.begin(), Args.end());
	const std::vector<std::string> Env = MakeEnvironment();
	return RunTool(CtlPath, FullArgs, Folder + "/tools.log", std::chrono::seconds(Options.TimeoutSeconds), OutOutput, &Env);
}

int FStompBrokerFixture::CloseUserConnections(const std::string& User)
{
	// The broker's own "close_all_user_connections" leaves Web-STOMP sockets open; ending the
	// connection processes drops them as a broker crash would. The list keeps a killed
	// connection, so only live ones are counted.
	std::string Binary = "<<\"";
	for (const char C : User)
	{
		// The name becomes an Erlang string literal, so a quote or backslash has to be escaped:
		// a"b is written as <<"a\"b">>.
		if (C == '"' || C == '\\')
		{
			Binary += '\\';
		}
		Binary += C;
	}
	Binary += "\">>";
	// Element 11 of a tracked connection is compared with the user name, and element 6 is the
	// process to end. An Erlang process cannot trap the reason "kill". The printed count is read
	// back below.
	const std::string Code = "Live = [P || C <- rabbit_connection_tracking:list(), element(11, C) =:= " + Binary
		+ ", P <- [element(6, C)], is_process_alive(P)], [exit(P, kill) || P <- Live], io:format(\"closed=~p~n\", [length(Live)]).";
	std::string Output;
	if (RunCtl({"eval", Code}, &Output) != 0)
	{
		return -1;
	}
	const size_t At = Output.find("closed=");
	// Skips the seven characters of "closed=", so "closed=2" gives 2. Output without that marker
	// counts as a failure.
	return At == std::string::npos ? -1 : std::atoi(Output.c_str() + At + 7);
}

int FStompBrokerFixture::CloseUserConnectionsOnceListed(const std::string& User)
{
	// The broker lists a connection a moment after its CONNECTED went out, later still under load.
	const FClockType::time_point Deadline = FClockType::now() + std::chrono::seconds(Options.TimeoutSeconds);
	for (;;)
	{
		const int Closed = CloseUserConnections(User);
		// Zero means that nothing is listed yet and is tried again until the deadline. A positive
		// count and the error value -1 are both returned at once.
		if (Closed != 0 || FClockType::now() >= Deadline)
		{
			return Closed;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
}
