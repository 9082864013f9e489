/*
 * Accepts loopback TCP connections and runs a handler for each on its own thread, so that a test
 * can script the far end of a client's socket. Client bytes collect in Received, and Consumed
 * marks how far the waits have matched, so successive WaitFor and ReadBytes calls walk through the
 * stream in order. Waiting is cut into short polls between which the server's stop flag is read
 * again, and this lets the server's destructor join scripts that are still waiting.
 */
#include "ScriptedSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace
{
// How long one poll waits; the latency with which a stopping server is noticed.
constexpr int PollStepMilliseconds = 20;

using FClock = std::chrono::steady_clock;
} // namespace

// Takes ownership of the descriptor but only refers to the stop flag, so the flag's owner must
// outlive the peer.
FScriptedSocketPeer::FScriptedSocketPeer(int InSocket, const std::atomic<bool>& InStopping, std::chrono::milliseconds InTimeout)
	: Timeout(InTimeout)
	, bStopping(InStopping)
	, Socket(InSocket)
{
}

FScriptedSocketPeer::~FScriptedSocketPeer()
{
	if (Socket >= 0)
	{
		::close(Socket);
	}
}

// Makes one short attempt to read. True means "keep going", even if no byte came; false means the
// stream ended or failed. Callers therefore loop and check their own deadline.
bool FScriptedSocketPeer::ReadSome()
{
	if (Socket < 0 || bPeerClosed)
	{
		return false;
	}
	pollfd Poll{Socket, POLLIN, 0};
	const int Ready = ::poll(&Poll, 1, PollStepMilliseconds);
	if (Ready <= 0)
	{
		// A poll that timed out or was interrupted by a signal is no failure.
		return Ready == 0 || errno == EINTR;
	}
	char Buffer[65536];
	const ssize_t Read = ::recv(Socket, Buffer, sizeof(Buffer), 0);
	if (Read <= 0)
	{
		bPeerClosed = true;
		return false;
	}
	Received.append(Buffer, static_cast<size_t>(Read));
	return true;
}

// Searches from Consumed before reading more, so text that arrived along with an earlier match is
// still found. With "abXYcd" received and nothing consumed, waiting for "XY" sets LastChunk to
// "abXY" and Consumed to 4, leaving "cd" for the next call.
bool FScriptedSocketPeer::WaitFor(const std::string& Needle)
{
	const auto Deadline = FClock::now() + Timeout;
	while (!bStopping.load())
	{
		const size_t Found = Received.find(Needle, Consumed);
		if (Found != std::string::npos)
		{
			const size_t End = Found + Needle.size();
			LastChunk = Received.substr(Consumed, End - Consumed);
			Consumed = End;
			return true;
		}
		if (FClock::now() >= Deadline || !ReadSome())
		{
			return false;
		}
	}
	return false;
}

bool FScriptedSocketPeer::ReadBytes(size_t Count, std::string& Out)
{
	const auto Deadline = FClock::now() + Timeout;
	while (!bStopping.load())
	{
		if (Received.size() - Consumed >= Count)
		{
			Out.assign(Received, Consumed, Count);
			Consumed += Count;
			return true;
		}
		if (FClock::now() >= Deadline || !ReadSome())
		{
			return false;
		}
	}
	return false;
}

std::string FScriptedSocketPeer::GetReceived() const
{
	return Received;
}

bool FScriptedSocketPeer::Send(const std::string& Bytes)
{
	size_t Sent = 0;
	while (Socket >= 0 && Sent < Bytes.size() && !bStopping.load())
	{
		pollfd Poll{Socket, POLLOUT, 0};
		if (::poll(&Poll, 1, PollStepMilliseconds) <= 0)
		{
			continue;
		}
		if (Poll.revents & (POLLERR | POLLHUP))
		{
			return false;
		}
		// The socket may take fewer bytes than offered, so Sent advances by what was written.
		// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
		// that would end the test program.
		const ssize_t Written = ::send(Socket, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
		if (Written < 0)
		{
			if (errno == EINTR || errno == EAGAIN)
			{
				continue;
			}
			return false;
		}
		Sent += static_cast<size_t>(Written);
	}
	return Sent == Bytes.size();
}

void FScriptedSocketPeer::Close()
{
	if (Socket >= 0)
	{
		::shutdown(Socket, SHUT_WR);
		// Let the client read to the end before the socket goes.
		WaitForClientClose();
		::close(Socket);
		// Marks the descriptor as gone, so that neither a later call nor the destructor closes it
		// again.
		Socket = -1;
	}
}

void FScriptedSocketPeer::Reset()
{
	if (Socket >= 0)
	{
		// A zero linger time makes close send a reset instead of a FIN.
		linger Linger{1, 0};
		::setsockopt(Socket, SOL_SOCKET, SO_LINGER, &Linger, sizeof(Linger));
		::close(Socket);
		Socket = -1;
	}
}

bool FScriptedSocketPeer::WaitForClientClose()
{
	const auto Deadline = FClock::now() + Timeout;
	while (!bStopping.load() && FClock::now() < Deadline)
	{
		if (!ReadSome())
		{
			// ReadSome also fails when poll does, so only bPeerClosed tells that the stream ended.
			return bPeerClosed;
		}
	}
	return false;
}

void FScriptedSocketPeer::Stall()
{
	while (!bStopping.load() && ReadSome())
	{
	}
}

FScriptedSocketServer::FScriptedSocketServer(FHandler InHandler, std::chrono::milliseconds InTimeout)
	: Handler(std::move(InHandler))
	, Timeout(InTimeout)
{
	ListenSocket = ::socket(AF_INET, SOCK_STREAM, 0);
	// The port stays zero, which makes the system choose a free one; getsockname then reads it
	// back.
	sockaddr_in Addr{};
	Addr.sin_family = AF_INET;
	Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t Len = sizeof(Addr);
	if (ListenSocket < 0 || ::bind(ListenSocket, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0
		|| ::getsockname(ListenSocket, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0 || ::listen(ListenSocket, 16) != 0)
	{
		return;
	}
	Port = ntohs(Addr.sin_port);
	AcceptThread = std::thread([this] { AcceptLoop(); });
}

FScriptedSocketServer::~FScriptedSocketServer()
{
	bStopping.store(true);
	if (AcceptThread.joinable())
	{
		// Joined first, so that ScriptThreads can no longer grow while it is walked below. That
		// walk holds no lock, since a script needs Mutex to report its end.
		AcceptThread.join();
	}
	for (std::thread& Thread : ScriptThreads)
	{
		Thread.join();
	}
	if (ListenSocket >= 0)
	{
		::close(ListenSocket);
	}
}

void FScriptedSocketServer::AcceptLoop()
{
	while (!bStopping.load())
	{
		pollfd Poll{ListenSocket, POLLIN, 0};
		if (::poll(&Poll, 1, PollStepMilliseconds) <= 0)
		{
			continue;
		}
		const int Socket = ::accept(ListenSocket, nullptr, nullptr);
		if (Socket < 0)
		{
			continue;
		}
		std::lock_guard<std::mutex> Lock(Mutex);
		ScriptThreads.emplace_back(
			[this, Socket]
			{
				// Runs outside the lock, so scripts overlap. The handler must close Socket, as
				// nothing here does after it returns.
				Handler(Socket, bStopping, Timeout);
				std::lock_guard<std::mutex> Done(Mutex);
				++FinishedScripts;
				Finished.notify_all();
			});
	}
}

// Count is the total since the server started, not the number of scripts that finish during this
// call.
bool FScriptedSocketServer::WaitForScripts(int Count) const
{
	std::unique_lock<std::mutex> Lock(Mutex);
	return Finished.wait_for(Lock, Timeout, [&] { return FinishedScripts >= Count; });
}

int FScriptedSocketServer::GetFinishedScripts() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return FinishedScripts;
}

int FScriptedSocketServer::GetAcceptedConnections() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	// Finished threads stay in the list until destruction, so its size is the number of
	// connections accepted so far.
	return static_cast<int>(ScriptThreads.size());
}
