#include "ScriptedXmppServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

namespace
{
// How long one poll waits; the latency with which a stopping server is noticed.
constexpr int PollStepMilliseconds = 20;

using FClock = std::chrono::steady_clock;
} // namespace

FScriptedXmppPeer::FScriptedXmppPeer(int InSocket, const std::atomic<bool>& InStopping, std::chrono::milliseconds InTimeout, std::string InDomain)
	: Socket(InSocket)
	, bStopping(InStopping)
	, Timeout(InTimeout)
	, Domain(std::move(InDomain))
{
}

FScriptedXmppPeer::~FScriptedXmppPeer()
{
	if (Socket >= 0)
	{
		::close(Socket);
	}
}

bool FScriptedXmppPeer::ReadSome()
{
	if (Socket < 0 || bPeerClosed)
	{
		return false;
	}
	pollfd Poll{Socket, POLLIN, 0};
	const int Ready = ::poll(&Poll, 1, PollStepMilliseconds);
	if (Ready <= 0)
	{
		return Ready == 0 || errno == EINTR;
	}
	char Buffer[16384];
	const ssize_t Read = ::recv(Socket, Buffer, sizeof(Buffer), 0);
	if (Read <= 0)
	{
		bPeerClosed = true;
		return false;
	}
	Received.append(Buffer, static_cast<size_t>(Read));
	return true;
}

bool FScriptedXmppPeer::WaitFor(const std::string& Needle)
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

std::string FScriptedXmppPeer::GetReceived() const
{
	return Received;
}

bool FScriptedXmppPeer::Send(const std::string& Bytes)
{
	size_t Sent = 0;
	while (Socket >= 0 && Sent < Bytes.size() && !bStopping.load())
	{
		pollfd Poll{Socket, POLLOUT, 0};
		if (::poll(&Poll, 1, PollStepMilliseconds) <= 0)
		{
			continue;
		}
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

void FScriptedXmppPeer::Close()
{
	if (Socket >= 0)
	{
		::shutdown(Socket, SHUT_WR);
		// Let the client read to the end before the socket goes.
		WaitForClientClose();
		::close(Socket);
		Socket = -1;
	}
}

void FScriptedXmppPeer::Reset()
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

bool FScriptedXmppPeer::WaitForClientClose()
{
	const auto Deadline = FClock::now() + Timeout;
	while (!bStopping.load() && FClock::now() < Deadline)
	{
		if (!ReadSome())
		{
			return bPeerClosed;
		}
	}
	return false;
}

void FScriptedXmppPeer::Stall()
{
	while (!bStopping.load() && ReadSome())
	{
	}
}

std::string FScriptedXmppPeer::StreamHeader(const std::string& InDomain)
{
	return "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='scripted' from='"
		+ InDomain + "' version='1.0' xml:lang='en'>";
}

bool FScriptedXmppPeer::OpenStream(const std::string& Features)
{
	return WaitFor("<stream:stream") && WaitFor(">") && Send(StreamHeader(Domain) + "<stream:features>" + Features + "</stream:features>");
}

bool FScriptedXmppPeer::OfferPlain()
{
	return OpenStream("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>");
}

bool FScriptedXmppPeer::ReadAuth()
{
	return WaitFor("<auth") && WaitFor("</auth>");
}

bool FScriptedXmppPeer::AcceptAuth()
{
	return Send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
}

bool FScriptedXmppPeer::Bind()
{
	if (!OpenStream("<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>") || !WaitFor("<iq") || !WaitFor("</iq>"))
	{
		return false;
	}
	std::smatch Id;
	const std::string Request = LastChunk;
	if (!std::regex_search(Request, Id, std::regex("id=[\"']([^\"']*)[\"']")))
	{
		return false;
	}
	std::smatch Resource;
	const std::string Bound = std::regex_search(Request, Resource, std::regex("<resource>([^<]*)</resource>")) ? Resource[1].str() : "scripted";
	return Send("<iq type='result' id='" + Id[1].str() + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>user@" + Domain + "/" + Bound
		+ "</jid></bind></iq>");
}

bool FScriptedXmppPeer::PlayLogin()
{
	return OfferPlain() && ReadAuth() && AcceptAuth() && Bind();
}

FScriptedXmppServer::FScriptedXmppServer(FScript InScript, std::string InDomain, std::chrono::milliseconds InTimeout)
	: Script(std::move(InScript))
	, Domain(std::move(InDomain))
	, Timeout(InTimeout)
{
	ListenSocket = ::socket(AF_INET, SOCK_STREAM, 0);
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

FScriptedXmppServer::~FScriptedXmppServer()
{
	bStopping.store(true);
	if (AcceptThread.joinable())
	{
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

void FScriptedXmppServer::AcceptLoop()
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
				{
					FScriptedXmppPeer Peer(Socket, bStopping, Timeout, Domain);
					Script(Peer);
				}
				std::lock_guard<std::mutex> Done(Mutex);
				++FinishedScripts;
				Finished.notify_all();
			});
	}
}

bool FScriptedXmppServer::WaitForScripts(int Count) const
{
	std::unique_lock<std::mutex> Lock(Mutex);
	return Finished.wait_for(Lock, Timeout, [&] { return FinishedScripts >= Count; });
}

int FScriptedXmppServer::GetFinishedScripts() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return FinishedScripts;
}
