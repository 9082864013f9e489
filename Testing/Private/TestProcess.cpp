/*
 * Runs child processes for the test fixtures and supplies them with loopback ports, random text
 * and private folders. Spawn forks and execs, then hands the caller a pid that must be reaped
 * exactly once, through WaitForExit, HasExited or EndChild. RunTool joins these steps for a
 * short-lived tool: it makes a pipe, spawns, drains stdout, then waits. The functions share no
 * state; failures come back as 0, false or -1, with a text where the caller passes OutError.
 */
#include "TestProcess.h"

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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace KovoTestProcess
{
namespace
{
using FClockType = std::chrono::steady_clock;
}

void SetError(std::string* OutError, const std::string& Text)
{
	if (OutError)
	{
		*OutError = Text;
	}
}

// Binding to port 0 makes the kernel choose a port, which getsockname then reads back. Closing the
// socket gives the port up again, so another process can take it before the caller's server binds
// it.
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

std::string RandomBytes(size_t Count)
{
	std::string Bytes(Count, '\0');
	std::ifstream Random("/dev/urandom", std::ios::binary);
	Random.read(Bytes.data(), static_cast<std::streamsize>(Count));
	return Bytes;
}

// Each byte becomes two digits, high half first: 0xA7 gives "a7", so Count 24 yields 48
// characters. The cast to unsigned char matters because a signed char of 0xA7 is negative and
// would index before the digits.
std::string RandomHex(size_t Count)
{
	static const char* const Digits = "0123456789abcdef";
	std::string Text;
	for (const char Byte : RandomBytes(Count))
	{
		Text += Digits[static_cast<unsigned char>(Byte) >> 4];
		Text += Digits[static_cast<unsigned char>(Byte) & 15];
	}
	return Text;
}

bool MakeTempFolder(const char* Template, std::string& OutFolder, std::string* OutError)
{
	// mkdtemp replaces the X characters in place, so it works on a copy and not on the caller's
	// literal. OutFolder stays untouched on failure.
	std::string Name = Template;
	if (::mkdtemp(Name.data()) == nullptr)
	{
		SetError(OutError, std::string("cannot create a temporary folder: ") + std::strerror(errno));
		return false;
	}
	OutFolder = Name;
	::chmod(OutFolder.c_str(), 0700);
	return true;
}

void RemoveFolder(std::string& Folder)
{
	// An empty name means there is nothing to remove, and clearing the name below makes a second
	// call do nothing.
	if (!Folder.empty())
	{
		std::error_code Ignored;
		std::filesystem::remove_all(Folder, Ignored);
		Folder.clear();
	}
}

pid_t Spawn(const std::string& Path, const std::vector<std::string>& Args, int StdoutFd, const std::string& LogPath,
	const std::vector<std::string>* Env)
{
	// Everything the child needs is made before the fork.
	std::vector<char*> Argv;
	Argv.push_back(const_cast<char*>(Path.c_str()));
	for (const std::string& Arg : Args)
	{
		Argv.push_back(const_cast<char*>(Arg.c_str()));
	}
	// The exec calls find the end of the argument list by this null pointer; the environment list
	// needs one too.
	Argv.push_back(nullptr);
	std::vector<char*> Envp;
	if (Env)
	{
		for (const std::string& Entry : *Env)
		{
			Envp.push_back(const_cast<char*>(Entry.c_str()));
		}
		Envp.push_back(nullptr);
	}
	// Taken before the fork so that the child can tell whether its parent is still the same
	// process. If the parent died before prctl took effect, no death signal would ever come, so
	// the child then exits by itself.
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
	// Append mode lets several children share one log, as successive tools do with tools.log. When
	// the log cannot be opened, output falls back to /dev/null.
	const int Log = ::open(LogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
	::dup2(Null, STDIN_FILENO);
	::dup2(StdoutFd >= 0 ? StdoutFd : (Log >= 0 ? Log : Null), STDOUT_FILENO);
	::dup2(Log >= 0 ? Log : Null, STDERR_FILENO);
	if (Env)
	{
		::execve(Path.c_str(), Argv.data(), Envp.data());
	}
	else
	{
		::execv(Path.c_str(), Argv.data());
	}
	::_exit(127);
}

// Polls every 10 ms, because waitpid has no timeout of its own. A child ended by a signal gives
// -1, as do a failed wait and an overstay; a program that could not be executed gives 127 from
// Spawn. The child is reaped on return unless waitpid itself failed, so its pid must not be used
// again.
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

// A true result consumes the exit status, so the caller must drop the pid and not wait for it
// again. A waitpid error reads as false.
bool HasExited(pid_t Child)
{
	int Status = 0;
	return ::waitpid(Child, &Status, WNOHANG) == Child;
}

void EndChild(pid_t& Pid, int Signal, std::chrono::milliseconds Timeout)
{
	if (Pid > 0)
	{
		const pid_t Child = Pid;
		// Forgotten before the signal, so that a repeated call cannot hit an unrelated process
		// that was given the same number. The check above also keeps 0 and -1 away from kill,
		// where they address whole groups of processes.
		Pid = -1;
		::kill(Child, Signal);
		WaitForExit(Child, Timeout);
	}
}

int RunTool(const std::string& Path, const std::vector<std::string>& Args, const std::string& LogPath, std::chrono::milliseconds Timeout,
	std::string* OutOutput, const std::vector<std::string>* Env)
{
	int Pipe[2];
	// Close-on-exec keeps the pipe ends themselves out of the tool. The copy that dup2 makes as
	// its stdout does not inherit the flag and stays open. The parent must close its own write end
	// after the spawn, or read would never report end of file.
	if (::pipe2(Pipe, O_CLOEXEC) != 0)
	{
		return -1;
	}
	const pid_t Child = Spawn(Path, Args, Pipe[1], LogPath, Env);
	::close(Pipe[1]);
	if (Child < 0)
	{
		::close(Pipe[0]);
		return -1;
	}
	std::string Output;
	const FClockType::time_point Deadline = FClockType::now() + Timeout;
	for (;;)
	{
		// Recomputed on each round, so a tool that keeps printing cannot extend the reading time:
		// with 5000 ms allowed and 1200 ms gone, poll waits at most 3800 ms.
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
	const int Status = WaitForExit(Child, Timeout);
	if (OutOutput)
	{
		*OutOutput = Output;
	}
	return Status;
}
} // namespace KovoTestProcess
