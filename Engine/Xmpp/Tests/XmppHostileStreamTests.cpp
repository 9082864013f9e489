// Connections against a scripted server that breaks the stream one way at a time: every end
// is reported promptly with its own cause, and nothing the server sends can crash, hang or
// leak the connection thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "EnginePump.h"
#include "LogCapture.h"
#include "ScriptedXmppServer.h"
#include "XmppStreamGuard.h"
#include "XmppTestSupport.h"

using namespace XmppTest;
using KovoTesting::PumpUntil;

namespace
{
// SCRAM has a server challenge after the client's first message, so a script offering it can break
// off halfway through authentication, while the client still holds the state of the exchange.
const char* const Scram = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>SCRAM-SHA-1</mechanism><mechanism>PLAIN</mechanism></mechanisms>";
// A request the client has to answer. The scripts append it to other stanzas: a reply with the id
// "probe" shows that the client read past whatever came before it.
const char* const Ping = "<iq type='get' id='probe' from='kovo.test'><ping xmlns='urn:xmpp:ping'/></iq>";

// Depth counts the <a> elements and not the message around them: Nested(2) gives <message
// ...><a><a></a></a></message>. Every tag is closed, so the text is well-formed at any depth and
// only a depth limit can refuse it.
std::string Nested(int Depth)
{
	std::string Text = "<message from='friend@kovo.test/r' type='chat'>";
	for (int I = 0; I < Depth; ++I)
	{
		Text += "<a>";
	}
	for (int I = 0; I < Depth; ++I)
	{
		Text += "</a>";
	}
	return Text + "</message>";
}

// Entities that expand to 10^9 copies of a short text.
const char* const Laughs = "<!DOCTYPE lolz [<!ENTITY lol 'lol'>"
						   "<!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
						   "<!ENTITY lol2 '&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;'>"
						   "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>"
						   "<!ENTITY lol4 '&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;'>"
						   "<!ENTITY lol5 '&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;'>"
						   "<!ENTITY lol6 '&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;'>"
						   "<!ENTITY lol7 '&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;'>"
						   "<!ENTITY lol8 '&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;'>"
						   "<!ENTITY lol9 '&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;'>]>";

// Owns what the tests create: the keys of the connections, removed in TearDown, and the event
// logs, which live until the fixture itself is destroyed. The scripted servers are locals of the
// tests.
class XmppHostileStreamTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { FModuleManager::Get().LoadModule(TEXT("XMPP")); }

	// Runs after a failed ASSERT too, so a test that returns early still gives up its connections.
	// A key can arrive here after the test has already removed it, as the last one of the
	// authentication test does, so removing a key twice has to stay harmless.
	void TearDown() override
	{
		for (const FString& Key : Keys)
		{
			FXmppModule::Get().RemoveConnection(Key);
		}
		FXmppModule::Get().ProcessPendingRemovals();
	}

	// Only configures the connection; the caller logs in. SSL is off because the scripts speak
	// plain text. No ping period is set, since a keep-alive giving up on a stalled peer would end
	// the session with a cause of its own and hide the one under test.
	IXmppConnectionRef Connect(const FScriptedXmppServer& Server)
	{
		// The table tests make a connection per case and none is removed before TearDown, so each
		// needs its own key: hostile1, hostile2 and so on.
		const FString Key = FString::Printf(TEXT("hostile%d"), ++Counter);
		Keys.Add(Key);
		IXmppConnectionRef Connection = FXmppModule::Get().CreateConnection(Key);
		FXmppServer Settings;
		Settings.ServerAddr = TEXT("127.0.0.1");
		Settings.ServerPort = Server.GetPort();
		Settings.Domain = FString(Server.GetDomain());
		Settings.bUseSSL = false;
		Settings.AppId = TEXT("KovoTestApp");
		Settings.Platform = TEXT("TestPlatform");
		Settings.PingInterval = 0.0f;
		Connection->SetServer(Settings);
		return Connection;
	}

	// Logs in against Script and waits for the login's result.
	IXmppConnectionRef LogInTo(const FScriptedXmppServer& Server, FEventLog*& OutLog)
	{
		IXmppConnectionRef Connection = Connect(Server);
		// Created before Login so that no event is missed. The unique_ptr keeps the log at a fixed
		// address, so the pointer handed out stays valid when the vector grows.
		Logs.push_back(std::make_unique<FEventLog>(Connection));
		OutLog = Logs.back().get();
		Connection->Login(TEXT("user"), TEXT("secret"));
		FEventLog* Log = OutLog;
		// Matches the start of the event, so a success and a failure both end the wait. EXPECT is
		// used because ASSERT cannot return from a function with a result; after a timeout the
		// caller goes on with a log that lacks the event.
		EXPECT_TRUE(PumpUntil([&] { return Log->Has("LoginComplete"); }));
		return Connection;
	}

	int Counter = 0;
	// In order of creation and never shortened, so Last() is the key of the newest connection.
	TArray<FString> Keys;
	std::vector<std::unique_ptr<FEventLog>> Logs;
};

// Every case completes a login first and then breaks the session in its own way. The cause is
// checked twice: as the logout reason the game sees and as the text of the warning in the log.
TEST_F(XmppHostileStreamTest, EachEndOfASessionNamesItsCause)
{
	struct FCase
	{
		const char* Name;
		FScriptedXmppServer::FScript End;
		// The text expected right after "ended: ". Some entries stop at "column" or "(at byte",
		// which leaves the exact position out of the check.
		const char* Detail;
		EXmppLogoutReason::Type Reason;
	};
	// Ends that the server chooses, by closing or by a stream error, count as ServerDisconnect; a
	// reset and XML that the client refuses count as ConnectionError. The refused cases stall
	// instead of closing, so the logout can come only from the client's own decision.
	const FCase Cases[] = {
		{"stream closed", [](FScriptedXmppPeer& P) { P.Send("</stream:stream>"); P.Close(); }, "The server closed the stream",
			EXmppLogoutReason::ServerDisconnect},
		{"socket closed", [](FScriptedXmppPeer& P) { P.Close(); }, "The server closed the connection without closing the stream",
			EXmppLogoutReason::ServerDisconnect},
		{"reset", [](FScriptedXmppPeer& P) { P.Reset(); }, "The connection was reset", EXmppLogoutReason::ConnectionError},
		{"stream error", [](FScriptedXmppPeer& P) { P.Send("<stream:error><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>"); P.Close(); },
			"Stream error: policy-violation", EXmppLogoutReason::ServerDisconnect},
		{"garbage", [](FScriptedXmppPeer& P) { P.Send("<message>>&&<<"); P.Stall(); }, "The server's XML is malformed: not well-formed (invalid token) at line 1, column",
			EXmppLogoutReason::ConnectionError},
		{"crossed tags", [](FScriptedXmppPeer& P) { P.Send("<message><a></message></a>"); P.Stall(); }, "The server's XML is malformed: mismatched tag at line 1, column",
			EXmppLogoutReason::ConnectionError},
		{"invalid UTF-8", [](FScriptedXmppPeer& P) { P.Send("<message><body>\xff\xfe</body></message>"); P.Stall(); },
			"The server's XML is malformed: not well-formed (invalid token) at line 1, column", EXmppLogoutReason::ConnectionError},
		{"nested too deep", [](FScriptedXmppPeer& P) { P.Send(Nested(100000)); P.Stall(); },
			"The server sent a stanza nested deeper than 1000 levels (at byte", EXmppLogoutReason::ConnectionError},
		{"document type", [](FScriptedXmppPeer& P) { P.Send(Laughs); P.Stall(); },
			"The server's stream holds a document type declaration (<!DOCTYPE), which XMPP forbids (at byte", EXmppLogoutReason::ConnectionError},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A new capture for each case, so a warning from an earlier case cannot satisfy this one.
		KovoTesting::FLogCapture Capture;
		FScriptedXmppServer Server(
			[&Case](FScriptedXmppPeer& Peer)
			{
				// Waiting for the presence puts the break after the login. An earlier break would
				// be reported as a failed login, with no LoggedIn event to end.
				if (Peer.PlayLogin() && Peer.WaitFor("<presence"))
				{
					Case.End(Peer);
				}
			});
		FEventLog* Log = nullptr;
		IXmppConnectionRef Connection = LogInTo(Server, Log);
		ASSERT_TRUE(PumpUntil([&] { return Log->Has("LoginChanged LoggedOut"); })) << "the session ends at once";

		// The whole list is compared, so a second logout or a late login result fails the case as
		// well.
		EXPECT_EQ(Log->Events, (std::vector<std::string>{"LoginComplete ok", "LoginChanged LoggedIn", "LoginChanged LoggedOut"}));
		EXPECT_EQ(Connection->GetLogoutReason(), Case.Reason) << FString(EXmppLogoutReason::ToString(Connection->GetLogoutReason())).ToUtf8();
		EXPECT_TRUE(Capture.HasLine(TEXT("ended: ") + FString(Case.Detail), ELogVerbosity::Warning)) << Capture.GetText().ToUtf8();
		// The system's own wording for a reset must not reach the log; the reset case expects "The
		// connection was reset" instead.
		EXPECT_FALSE(Capture.GetText().Contains(TEXT("Connection reset by peer"), ESearchCase::CaseSensitive));
	}
}

// Here the scripts break off before the login is through, so the cause has to arrive as the error
// of LoginComplete and the connection never counts as logged in.
TEST_F(XmppHostileStreamTest, EachFailedLoginNamesItsCause)
{
	struct FCase
	{
		const char* Name;
		FScriptedXmppServer::FScript Script;
		const char* Error;
	};
	// Errors are compared by their beginning, so positions may be left out. The document type case
	// gives its position: <?xml version='1.0'?> takes 21 bytes, so the declaration after it starts
	// at offset 21, counted from zero. "Garbage after success" sends its bytes where the client
	// expects the header of the restarted stream.
	const FCase Cases[] = {
		{"credentials refused", [](FScriptedXmppPeer& P) { if (P.OfferPlain() && P.ReadAuth()) { P.Send("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>"); P.Close(); } },
			"Authentication failed"},
		{"closed after the features", [](FScriptedXmppPeer& P) { if (P.OfferPlain()) { P.Close(); } }, "The server closed the connection during login"},
		{"closed during authentication", [](FScriptedXmppPeer& P) { if (P.OpenStream(Scram) && P.ReadAuth()) { P.Close(); } },
			"The server closed the connection during login"},
		{"stream closed during authentication", [](FScriptedXmppPeer& P) { if (P.OfferPlain() && P.ReadAuth()) { P.Send("</stream:stream>"); P.Close(); } },
			"The server closed the stream during login"},
		{"garbage during authentication", [](FScriptedXmppPeer& P) { if (P.OpenStream(Scram) && P.ReadAuth()) { P.Send("<challenge><<"); P.Stall(); } },
			"The server's XML is malformed: not well-formed (invalid token) at line 1, column"},
		{"garbage after success", [](FScriptedXmppPeer& P) { if (P.OfferPlain() && P.ReadAuth() && P.AcceptAuth() && P.WaitFor("<stream:stream")) { P.Send("<<"); P.Stall(); } },
			"The server's XML is malformed"},
		{"document type before the stream", [](FScriptedXmppPeer& P) { if (P.WaitFor("<stream:stream")) { P.Send(std::string("<?xml version='1.0'?>") + Laughs + FScriptedXmppPeer::StreamHeader("kovo.test")); P.Stall(); } },
			"The server's stream holds a document type declaration (<!DOCTYPE), which XMPP forbids (at byte 21 of the stream)"},
		{"entity declaration", [](FScriptedXmppPeer& P) { if (P.WaitFor("<stream:stream")) { P.Send(FScriptedXmppPeer::StreamHeader("kovo.test") + "<!ENTITY x 'y'>"); P.Stall(); } },
			"The server's stream holds an entity declaration (<!ENTITY), which XMPP forbids"},
		{"no usable mechanism", [](FScriptedXmppPeer& P) { P.OpenStream("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>X-OTHER</mechanism></mechanisms>"); P.WaitForClientClose(); },
			"The server offers no authentication mechanism that this client supports"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FScriptedXmppServer Server(Case.Script);
		FEventLog* Log = nullptr;
		IXmppConnectionRef Connection = LogInTo(Server, Log);
		// One event means the failed LoginComplete and no LoginChanged. It also stops the test if
		// the wait timed out, before an error that was never set is read.
		ASSERT_EQ(Log->Events.size(), 1u);
		EXPECT_TRUE(Log->LastLoginError.StartsWith(FString(Case.Error), ESearchCase::CaseSensitive)) << Log->LastLoginError.ToUtf8();
		EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedOut);
	}
}

TEST_F(XmppHostileStreamTest, StanzasUpToTheDepthLimitArriveAndDeeperOnesEndTheStream)
{
	FScriptedXmppServer Server(
		[](FScriptedXmppPeer& Peer)
		{
			// The deepest stanza allowed is parsed and the session goes on: the ping after it
			// is answered.
			if (Peer.PlayLogin() && Peer.WaitFor("<presence") && Peer.Send(Nested(FXmppStreamGuard::MaxStanzaDepth) + Ping)
				&& Peer.WaitFor("id=\"probe\""))
			{
				// The ping travels in the same send as the refused stanza, so it may already be in
				// the client's buffer when the stream is refused. It must be discarded there too.
				Peer.Send(Nested(FXmppStreamGuard::MaxStanzaDepth + 1) + Ping);
				Peer.WaitForClientClose();
			}
		});
	KovoTesting::FLogCapture Capture;
	// The "Received" lines checked below are logged only at a detailed level, so the category is
	// opened up before the login.
	Capture.SetCategoryVerbosity(LogXmpp, ELogVerbosity::VeryVerbose);
	FEventLog* Log = nullptr;
	IXmppConnectionRef Connection = LogInTo(Server, Log);
	ASSERT_TRUE(PumpUntil([&] { return Log->Has("LoginChanged LoggedOut"); }));
	// The attributes stand in another order than in Nested, because the line shows the stanza as
	// the client writes it out after parsing. A match therefore proves that the stanza was parsed.
	EXPECT_TRUE(Capture.HasLine(TEXT("Received <message type='chat' from='friend@kovo.test/r'>")));
	// The script sends the ping twice, once behind each stanza; only the first may be read.
	EXPECT_EQ(Capture.CountLines(TEXT("Received <iq type='get' from='kovo.test' id='probe'")), 1) << "nothing after the refused stanza is read";
	EXPECT_TRUE(Capture.HasLine(TEXT("ended: The server sent a stanza nested deeper than 1000 levels"), ELogVerbosity::Warning));
	EXPECT_TRUE(Server.WaitForScripts(1)) << "the client closed the refused stream";
}

TEST_F(XmppHostileStreamTest, AStreamThatDiesDuringAuthenticationLeavesNothingBehind)
{
	// libstrophe keeps its SCRAM state until the server's challenge; streams that end before
	// it comes must not leave that state behind (LeakSanitizer checks the rest at exit).
	const FScriptedXmppServer::FScript Ends[] = {
		[](FScriptedXmppPeer& P) { P.Close(); },
		[](FScriptedXmppPeer& P) { P.Reset(); },
		[](FScriptedXmppPeer& P) { P.Send("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>partial"); P.Close(); },
		[](FScriptedXmppPeer& P) { P.Send("<challenge>&&"); P.Stall(); },
	};
	for (const FScriptedXmppServer::FScript& End : Ends)
	{
		KovoTesting::FLogCapture Capture;
		// The report of freed blocks awaited below needs this level.
		Capture.SetCategoryVerbosity(LogXmpp, ELogVerbosity::Verbose);
		FScriptedXmppServer Server(
			[&End](FScriptedXmppPeer& Peer)
			{
				if (Peer.OpenStream(Scram) && Peer.ReadAuth())
				{
					End(Peer);
				}
			});
		FEventLog* Log = nullptr;
		IXmppConnectionRef Connection = LogInTo(Server, Log);
		EXPECT_TRUE(Log->Has("LoginComplete fail"));
		// The connection thread frees what it held after it has reported the failed login.
		EXPECT_TRUE(PumpUntil([&] { return Capture.HasLine(TEXT("blocks that the released connection left behind")); }))
			<< Capture.GetText().ToUtf8();
	}

	// A stall during authentication that the connection's removal ends.
	std::atomic<bool> bAuthRead{false};
	FScriptedXmppServer Stalling(
		[&bAuthRead](FScriptedXmppPeer& Peer)
		{
			if (Peer.OpenStream(Scram) && Peer.ReadAuth())
			{
				// Set before Stall, which holds the script until the socket closes. The flag is
				// atomic because the script sets it while the test polls it.
				bAuthRead = true;
				Peer.Stall();
			}
		});
	// Connect and not LogInTo, which would wait for a login result that a stalled server does not
	// bring about.
	IXmppConnectionRef Connection = Connect(Stalling);
	Connection->Login(TEXT("user"), TEXT("secret"));
	// Removing the connection earlier could catch it before authentication began, which is not the
	// state this part is about.
	ASSERT_TRUE(PumpUntil([&] { return bAuthRead.load(); }));
	FXmppModule::Get().RemoveConnection(Keys.Last());
	FXmppModule::Get().ProcessPendingRemovals();
	EXPECT_TRUE(Stalling.WaitForScripts(1)) << "the removal closed the socket";
}

TEST_F(XmppHostileStreamTest, AnOversizedUserIdIsRefusedBeforeConnecting)
{
	int Connections = 0;
	FScriptedXmppServer Server([&Connections](FScriptedXmppPeer&) { ++Connections; });
	IXmppConnectionRef Connection = Connect(Server);
	FEventLog Log(Connection);
	// 1048576 bytes against a limit of 1023 for each part of the address.
	Connection->Login(FString(std::string(1024 * 1024, 'a')), TEXT("secret"));
	ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginComplete"); }));
	EXPECT_EQ(Log.Events, (std::vector<std::string>{"LoginComplete fail: The user id, domain or resource is longer than 1023 bytes"}));
	// The script counts connections, so zero shows that the id was refused before a socket reached
	// the server.
	EXPECT_EQ(Connections, 0);
}
} // namespace
