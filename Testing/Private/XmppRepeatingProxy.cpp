/*
 * Sits between an XMPP client and its server and can deliver each server stanza twice. Relay hands
 * an accepted socket to Serve, which opens its own server connection and forwards both ways in one
 * loop. Client bytes pass through unparsed, while server bytes go through a splitter that cuts
 * them into stanzas and the text between them. The repeat switch and the counter are shared with
 * the rest of the proxy, but the splitter belongs to one connection.
 */
#include "XmppRepeatingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace
{
constexpr int PollStepMilliseconds = 20;

// One send may take part of the data: if 4 of 10 bytes go out, the next round sends the other 6
// from offset 4. MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end
// the test program.
bool SendAll(int Socket, const std::string& Bytes)
{
	size_t Sent = 0;
	while (Sent < Bytes.size())
	{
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
	return true;
}

// Takes a numeric IPv4 address, since inet_pton resolves no host names. The caller owns the
// returned socket; on failure it is closed here and the result is -1.
int ConnectTo(const std::string& Address, int Port)
{
	const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in Addr{};
	Addr.sin_family = AF_INET;
	Addr.sin_port = htons(static_cast<uint16_t>(Port));
	if (Socket < 0 || ::inet_pton(AF_INET, Address.c_str(), &Addr.sin_addr) != 1 ||
		::connect(Socket, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0)
	{
		if (Socket >= 0)
		{
			::close(Socket);
		}
		return -1;
	}
	return Socket;
}

// The element name of a tag's text ("<name ...>", "</name>"), without the markup.
std::string TagName(const std::string& Tag)
{
	size_t Start = Tag.size() > 1 && Tag[1] == '/' ? 2 : 1;
	size_t End = Start;
	while (End < Tag.size() && Tag[End] != ' ' && Tag[End] != '\t' && Tag[End] != '\r' && Tag[End] != '\n' && Tag[End] != '/' &&
		   Tag[End] != '>')
	{
		++End;
	}
	return Tag.substr(Start, End - Start);
}
} // namespace

// Depth is 0 outside a stream, 1 directly inside it and 2 or more within a stanza. For
// <message><body>hi</body></message> it goes 2, 3, 2, 1, and the return to 1 completes the stanza.
void FXmppRepeatingProxy::FStanzaSplitter::EndTag(std::string& Between, std::string& Done, bool& bStanzaDone)
{
	// Declarations, comments and the like have no closing tag, so they must not change the depth.
	const bool bOther = Tag.size() > 1 && (Tag[1] == '?' || Tag[1] == '!');
	const bool bClose = Tag.size() > 1 && Tag[1] == '/';
	const bool bEmpty = Tag.size() > 2 && Tag[Tag.size() - 2] == '/';
	const bool bStream = !bOther && TagName(Tag) == "stream:stream";
	if (bInStanza)
	{
		Stanza += Tag;
		Depth += bClose ? -1 : (bOther || bEmpty ? 0 : 1);
		if (Depth <= 1)
		{
			// The swap moves the text out without copying, but leaves the former content of Done
			// in Stanza, hence the clear.
			Done.swap(Stanza);
			Stanza.clear();
			bInStanza = false;
			bStanzaDone = true;
			Depth = 1;
		}
	}
	else if (bStream)
	{
		// A stream header, or its restart after authentication: depth starts afresh.
		Between += Tag;
		Depth = bClose ? 0 : 1;
	}
	else if (Depth == 1 && !bOther && !bClose)
	{
		// A self-closing tag such as <presence/> is a whole stanza by itself and never enters the
		// stanza state.
		if (bEmpty)
		{
			Done = Tag;
			bStanzaDone = true;
		}
		else
		{
			bInStanza = true;
			Stanza = Tag;
			Depth = 2;
		}
	}
	else
	{
		Between += Tag;
	}
	Tag.clear();
}

FXmppRepeatingProxy::FXmppRepeatingProxy(std::string InServerAddress, int InServerPort)
	: ServerAddress(std::move(InServerAddress))
	, ServerPort(InServerPort)
	, Relay([this](int Socket, const std::atomic<bool>& Stopping, std::chrono::milliseconds) { Serve(Socket, Stopping); },
		  std::chrono::seconds(15))
{
}

// Takes over ClientSocket and closes it on every path, also when the server cannot be reached and
// the loop never runs. The short poll step bounds how long an idle connection takes to notice
// Stopping.
void FXmppRepeatingProxy::Serve(int ClientSocket, const std::atomic<bool>& Stopping)
{
	const int ServerSocket = ConnectTo(ServerAddress, ServerPort);
	FStanzaSplitter Splitter;
	bool bOpen = ServerSocket >= 0;
	char Buffer[65536];
	while (bOpen && !Stopping.load())
	{
		pollfd Polls[2] = {{ClientSocket, POLLIN, 0}, {ServerSocket, POLLIN, 0}};
		const int Ready = ::poll(Polls, 2, PollStepMilliseconds);
		if (Ready < 0 && errno != EINTR)
		{
			break;
		}
		if (Ready <= 0)
		{
			continue;
		}
		// Tests for any event and not just POLLIN: on a hang-up or error recv returns 0 or -1,
		// which ends the loop.
		if (Polls[0].revents != 0)
		{
			const ssize_t Read = ::recv(ClientSocket, Buffer, sizeof(Buffer), 0);
			bOpen = Read > 0 && SendAll(ServerSocket, std::string(Buffer, static_cast<size_t>(Read)));
		}
		if (bOpen && Polls[1].revents != 0)
		{
			const ssize_t Read = ::recv(ServerSocket, Buffer, sizeof(Buffer), 0);
			bOpen = Read > 0;
			if (bOpen)
			{
				Splitter.Feed(Buffer, static_cast<size_t>(Read), [&](const std::string& Piece, bool bStanza) {
					// Read per stanza, so switching the repetition takes effect at the next
					// stanza, even within one received block. Text between stanzas is never
					// doubled, as a second stream header would break the XML.
					const bool bTwice = bStanza && bRepeating.load();
					// Once a send fails, bOpen stays false and the remaining pieces of this block
					// are skipped.
					bOpen = bOpen && SendAll(ClientSocket, Piece) && (!bTwice || SendAll(ClientSocket, Piece));
					RepeatedStanzas += bTwice ? 1 : 0;
				});
			}
		}
	}
	if (ServerSocket >= 0)
	{
		::close(ServerSocket);
	}
	::close(ClientSocket);
}
