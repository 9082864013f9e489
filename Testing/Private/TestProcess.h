// What the fixtures that run a real server need: loopback ports, random secrets, and child
// processes that cannot outlive the test program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace KovoTestProcess
{
// Sets *OutError when the caller asked for it.
void SetError(std::string* OutError, const std::string& Text);

// A loopback port that was free a moment ago; 0 when none could be had.
int PickFreePort();

// Whether something accepts connections on the loopback port.
bool CanConnect(int Port);

std::string RandomBytes(size_t Count);
// Hex text of Count random bytes, for passwords made at start.
std::string RandomHex(size_t Count);

// A fresh folder from Template ("/tmp/name-XXXXXX"), only the owner's.
bool MakeTempFolder(const char* Template, std::string& OutFolder, std::string* OutError);
// Removes the folder and all in it, and forgets it.
void RemoveFolder(std::string& Folder);

// Starts Path with Args, in Env when given (else in this process's environment). The child's
// stdout goes to StdoutFd (or to LogPath when -1) and its stderr to LogPath; it gets SIGKILL
// when the thread that started it ends, so a crashed test program leaves no server behind.
pid_t Spawn(const std::string& Path, const std::vector<std::string>& Args, int StdoutFd, const std::string& LogPath,
	const std::vector<std::string>* Env = nullptr);

// Waits for Child up to Timeout; kills it when it overstays. Returns its exit status, or -1.
int WaitForExit(pid_t Child, std::chrono::milliseconds Timeout);

// Whether Child has already exited (and is reaped).
bool HasExited(pid_t Child);

// Sends Signal to the child at Pid, if any, forgets it and waits for it up to Timeout.
void EndChild(pid_t& Pid, int Signal, std::chrono::milliseconds Timeout);

// Runs a tool to its end (up to Timeout) and returns its exit status, or -1; its stdout goes to
// *OutOutput when given.
int RunTool(const std::string& Path, const std::vector<std::string>& Args, const std::string& LogPath, std::chrono::milliseconds Timeout,
	std::string* OutOutput, const std::vector<std::string>* Env = nullptr);
} // namespace KovoTestProcess
