// A scripted STOMP broker over WebSocket on 127.0.0.1 for tests: each accepted connection runs
// the test's script, which answers the WebSocket upgrade and then plays the broker's side
// message by message (well-formed or not, whole or in fragments), as no real broker would.
#pragma once

#include "ScriptedSocketServer.h"

#include <functional>
#include <string>
#include <vector>

class FScriptedStompPeer : public FScriptedSocketPeer
{
public:
	using FScriptedSocketPeer::FScriptedSocketPeer;

	enum EOpcode
	{
		Continuation = 0,
		Text = 1,
		Binary = 2,
		CloseFrame = 8,
		Ping = 9,
		Pong = 10,
	};

	// Reads the client's HTTP upgrade and accepts it with the subprotocol "v12.stomp".
	bool AcceptUpgrade();
	// The upgrade, the client's CONNECT (GetConnectFrame) and CONNECTED with these header lines
	// ("name:value\n" each).
	bool PlayConnect(const std::string& ConnectedHeaders = "version:1.2\nsession:scripted-1\nserver:scripted\nheart-beat:0,0\n");
	const std::string& GetConnectFrame() const { return ConnectFrame; }

	// The next data message of the client (fragments joined, pings answered). False at the
	// client's close frame (GetCloseCode), at the end of the stream or when the time runs out.
	bool ReadMessage(std::string& OutPayload);
	// The next STOMP frame of the client, heart-beats skipped: its text, up to its NUL.
	bool ReadFrame(std::string& OutFrame);
	// Reads frames until one with this command; its text in OutFrame.
	bool ReadFrameOf(const std::string& Command, std::string* OutFrame = nullptr);

	// One WebSocket frame from the server (never masked).
	bool SendWs(int Opcode, const std::string& Payload, bool bFinal = true);
	// One message in fragments of PieceBytes.
	bool SendFragmented(int Opcode, const std::string& Payload, size_t PieceBytes);
	// A STOMP frame as one text message.
	bool SendFrame(const std::string& Command, const std::string& HeaderLines, const std::string& Body = std::string());
	static std::string Frame(const std::string& Command, const std::string& HeaderLines, const std::string& Body = std::string());

	// Reads until the client's close frame or the end of the stream; true when either came.
	bool WaitForClientEnd();
	// The status code of the client's close frame; -1 before one came, 0 when it had none.
	int GetCloseCode() const { return CloseCode; }
	// Data messages that the client sent after its close frame (none may come).
	int GetMessagesAfterClose() const { return MessagesAfterClose; }

	// The value of a header in a frame's text; empty when it has none.
	static std::string HeaderOf(const std::string& FrameText, const std::string& Name);

private:
	// One frame of the client: false at the end of the stream or time out.
	bool ReadWsFrame(int& OutOpcode, bool& bOutFinal, std::string& OutPayload);

	std::string ConnectFrame;
	std::string PendingFrames;
	int CloseCode = -1;
	int MessagesAfterClose = 0;
};

class FScriptedStompServer
{
public:
	using FScript = std::function<void(FScriptedStompPeer&)>;

	// Listens on a free loopback port; every accepted connection runs Script on its own thread
	// and is closed when the script returns.
	explicit FScriptedStompServer(FScript InScript, std::chrono::milliseconds InTimeout = DefaultScriptTimeout);

	// "ws://127.0.0.1:<port>/ws"
	std::string GetUrl() const { return "ws://127.0.0.1:" + std::to_string(Server.GetPort()) + "/ws"; }
	bool WaitForScripts(int Count) const { return Server.WaitForScripts(Count); }
	int GetFinishedScripts() const { return Server.GetFinishedScripts(); }
	int GetAcceptedConnections() const { return Server.GetAcceptedConnections(); }

private:
	FScriptedSocketServer Server;
};
