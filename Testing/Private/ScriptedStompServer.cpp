/*
 * Plays the broker's side of STOMP over WebSocket for a scripted test. Bytes from the socket peer
 * pass through ReadWsFrame, ReadMessage and ReadFrame, which undo WebSocket framing, join
 * fragments and cut out STOMP frames; SendFrame and SendWs go the other way. AcceptUpgrade has to
 * succeed before any frame is exchanged. CloseCode stays negative until the client's close frame
 * is read, and WaitForClientEnd relies on that.
 */
#include "ScriptedStompServer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <regex>

namespace
{
std::string WebSocketAccept(const std::string& Key)
{
	const std::string Text = Key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
	unsigned char Digest[EVP_MAX_MD_SIZE];
	unsigned int DigestSize = 0;
	EVP_Digest(Text.data(), Text.size(), Digest, &DigestSize, EVP_sha1(), nullptr);
	unsigned char Encoded[64];
	// A SHA-1 digest has 20 bytes, which become 28 Base64 characters, so the buffer has room for
	// them and the closing NUL.
	const int EncodedSize = EVP_EncodeBlock(Encoded, Digest, static_cast<int>(DigestSize));
	return std::string(reinterpret_cast<const char*>(Encoded), static_cast<size_t>(EncodedSize));
}
} // namespace

bool FScriptedStompPeer::AcceptUpgrade()
{
	if (!WaitFor("\r\n\r\n"))
	{
		return false;
	}
	std::smatch Key;
	// A named copy, because the match results hold iterators into the searched string.
	const std::string Request = GetLastChunk();
	if (!std::regex_search(Request, Key, std::regex("Sec-WebSocket-Key: *([^\r\n]*)", std::regex::icase)))
	{
		return false;
	}
	return Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + WebSocketAccept(Key[1].str())
		+ "\r\nSec-WebSocket-Protocol: v12.stomp\r\n\r\n");
}

bool FScriptedStompPeer::PlayConnect(const std::string& ConnectedHeaders)
{
	return AcceptUpgrade() && ReadFrame(ConnectFrame) && SendFrame("CONNECTED", ConnectedHeaders);
}

bool FScriptedStompPeer::ReadWsFrame(int& OutOpcode, bool& bOutFinal, std::string& OutPayload)
{
	std::string Head;
	if (!ReadBytes(2, Head))
	{
		return false;
	}
	bOutFinal = (Head[0] & 0x80) != 0;
	OutOpcode = Head[0] & 0x0F;
	const bool bMasked = (Head[1] & 0x80) != 0;
	uint64_t Length = static_cast<unsigned char>(Head[1]) & 0x7F;
	// Lengths up to 125 stand in the second byte itself; 126 announces two length bytes and 127
	// eight, highest byte first. The bytes 01 00 after a 126 give 256.
	if (Length >= 126)
	{
		std::string Extended;
		if (!ReadBytes(Length == 126 ? 2 : 8, Extended))
		{
			return false;
		}
		Length = 0;
		for (const char Byte : Extended)
		{
			Length = (Length << 8) | static_cast<unsigned char>(Byte);
		}
	}
	std::string Mask;
	if (bMasked && !ReadBytes(4, Mask))
	{
		return false;
	}
	if (!ReadBytes(static_cast<size_t>(Length), OutPayload))
	{
		return false;
	}
	for (size_t Index = 0; bMasked && Index < OutPayload.size(); ++Index)
	{
		// The four mask bytes repeat over the payload, so byte 5 is combined with mask byte 1.
		OutPayload[Index] = static_cast<char>(OutPayload[Index] ^ Mask[Index % 4]);
	}
	return true;
}

bool FScriptedStompPeer::ReadMessage(std::string& OutPayload)
{
	OutPayload.clear();
	int Opcode = 0;
	bool bFinal = false;
	std::string Payload;
	while (ReadWsFrame(Opcode, bFinal, Payload))
	{
		if (Opcode == CloseFrame)
		{
			// The first two payload bytes are the status, high byte first: 03 E8 gives 1000. A
			// close without a status is stored as 0, which still differs from "no close seen".
			CloseCode = Payload.size() >= 2 ? (static_cast<unsigned char>(Payload[0]) << 8) | static_cast<unsigned char>(Payload[1]) : 0;
			// Answered as a broker does, so that the client ends the stream.
			SendWs(CloseFrame, Payload.substr(0, 2));
			return false;
		}
		// Control frames may arrive between the fragments of a message, so they are handled
		// without touching OutPayload.
		if (Opcode == Ping)
		{
			SendWs(Pong, Payload);
			continue;
		}
		if (Opcode == Pong)
		{
			continue;
		}
		OutPayload += Payload;
		if (bFinal)
		{
			return true;
		}
	}
	return false;
}

// STOMP frames need not line up with WebSocket messages. What follows the NUL stays in
// PendingFrames for the next call, and an incomplete frame waits there for more messages.
bool FScriptedStompPeer::ReadFrame(std::string& OutFrame)
{
	for (;;)
	{
		// Heart-beats (end-of-line bytes) between frames are skipped.
		const size_t Start = PendingFrames.find_first_not_of("\r\n");
		const size_t Nul = Start == std::string::npos ? std::string::npos : PendingFrames.find('\0', Start);
		if (Nul != std::string::npos)
		{
			OutFrame = PendingFrames.substr(Start, Nul - Start);
			PendingFrames.erase(0, Nul + 1);
			return true;
		}
		std::string Message;
		if (!ReadMessage(Message))
		{
			return false;
		}
		PendingFrames += Message;
	}
}

bool FScriptedStompPeer::ReadFrameOf(const std::string& Command, std::string* OutFrame)
{
	std::string Frame;
	while (ReadFrame(Frame))
	{
		// The newline is part of the comparison, so "SEND" does not match a longer command that
		// begins with it. Frames with other commands are dropped.
		if (Frame.compare(0, Command.size() + 1, Command + "\n") == 0)
		{
			if (OutFrame)
			{
				*OutFrame = Frame;
			}
			return true;
		}
	}
	return false;
}

bool FScriptedStompPeer::SendWs(int Opcode, const std::string& Payload, bool bFinal)
{
	std::string Head;
	Head += static_cast<char>((bFinal ? 0x80 : 0) | (Opcode & 0x0F));
	const uint64_t Length = Payload.size();
	if (Length < 126)
	{
		Head += static_cast<char>(Length);
	}
	else if (Length <= 0xFFFF)
	{
		// A payload of 300 bytes is announced as 126, 01, 2C. Frames from a server carry no mask.
		Head += static_cast<char>(126);
		Head += static_cast<char>(Length >> 8);
		Head += static_cast<char>(Length & 0xFF);
	}
	else
	{
		Head += static_cast<char>(127);
		for (int Shift = 56; Shift >= 0; Shift -= 8)
		{
			Head += static_cast<char>((Length >> Shift) & 0xFF);
		}
	}
	return Send(Head) && Send(Payload);
}

// Ten bytes in pieces of four go out as 4, 4 and 2: the first with Opcode, the others as
// continuations, the last marked final. An empty payload still sends one final frame. PieceBytes
// must be at least 1, or Offset would not advance.
bool FScriptedStompPeer::SendFragmented(int Opcode, const std::string& Payload, size_t PieceBytes)
{
	size_t Offset = 0;
	do
	{
		const size_t Size = std::min(PieceBytes, Payload.size() - Offset);
		if (!SendWs(Offset == 0 ? Opcode : Continuation, Payload.substr(Offset, Size), Offset + Size >= Payload.size()))
		{
			return false;
		}
		Offset += Size;
	} while (Offset < Payload.size());
	return true;
}

// Each line in HeaderLines must bring its own newline; the one added after them forms the blank
// line before the body.
std::string FScriptedStompPeer::Frame(const std::string& Command, const std::string& HeaderLines, const std::string& Body)
{
	return Command + "\n" + HeaderLines + "\n" + Body + std::string(1, '\0');
}

bool FScriptedStompPeer::SendFrame(const std::string& Command, const std::string& HeaderLines, const std::string& Body)
{
	return SendWs(Text, Frame(Command, HeaderLines, Body));
}

bool FScriptedStompPeer::WaitForClientEnd()
{
	std::string Message;
	while (ReadMessage(Message))
	{
	}
	if (CloseCode < 0)
	{
		return WaitForClientClose();
	}
	// After its close frame the client may send nothing but the end of the stream.
	int Opcode = 0;
	bool bFinal = false;
	while (ReadWsFrame(Opcode, bFinal, Message))
	{
		if (Opcode != CloseFrame)
		{
			++MessagesAfterClose;
		}
	}
	return true;
}

std::string FScriptedStompPeer::HeaderOf(const std::string& FrameText, const std::string& Name)
{
	// The leading newline keeps "id" from matching inside "message-id:". A match after the blank
	// line belongs to the body and does not count.
	const std::string Needle = "\n" + Name + ":";
	const size_t HeadersEnd = FrameText.find("\n\n");
	const size_t Found = FrameText.find(Needle);
	if (Found == std::string::npos || (HeadersEnd != std::string::npos && Found > HeadersEnd))
	{
		return std::string();
	}
	const size_t Start = Found + Needle.size();
	return FrameText.substr(Start, FrameText.find('\n', Start) - Start);
}

FScriptedStompServer::FScriptedStompServer(FScript InScript, std::chrono::milliseconds InTimeout)
	: Server(
		  [Script = std::move(InScript)](int Socket, const std::atomic<bool>& Stopping, std::chrono::milliseconds Timeout)
		  {
			  // The peer lives as long as the script's run and closes the socket when it returns.
			  // One Script object serves all connections, each on its own thread.
			  FScriptedStompPeer Peer(Socket, Stopping, Timeout);
			  Script(Peer);
		  },
		  InTimeout)
{
}
