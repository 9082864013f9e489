// The STOMP client against a scripted broker that sends what no real broker would: the client
// ends the connection with its own cause, never crashes, and can connect again.
#include <gtest/gtest.h>

#include "EnginePump.h"
#include "ScriptedStompServer.h"
#include "StompClientLws.h"
#include "StompModule.h"

#include <thread>

using namespace KovoTesting;

namespace
{
// Upper limit for each wait; a script that goes wrong fails the test and does not stall it.
constexpr double WaitSeconds = 30.0;

struct FEvents
{
	int32 Connected = 0;
	int32 ConnectionErrors = 0;
	int32 Closed = 0;
	// Not touched by Bind: the tests' own subscription callbacks count here.
	int32 Messages = 0;
	FString Version;
	// Shared by OnConnectionError and OnClosed; the counters tell which of the two wrote it.
	FString Reason;

	// The lambdas hold a bare pointer to this object, so it has to outlive the client's events.
	void Bind(IStompClient& Client)
	{
		Client.OnConnected().AddLambda([this](const FString& InVersion, const FString&, const FString&)
		{
			++Connected;
			Version = InVersion;
		});
		Client.OnConnectionError().AddLambda([this](const FString& Error)
		{
			++ConnectionErrors;
			Reason = Error;
		});
		Client.OnClosed().AddLambda([this](const FString& InReason)
		{
			++Closed;
			Reason = InReason;
		});
	}
};

FString Utf8(const std::string& Text)
{
	return FString::FromUtf8(std::string_view(Text));
}

// A client of Server that counts its events in Events, asked to connect.
TSharedRef<IStompClient> ConnectClient(const FScriptedStompServer& Server, FEvents& Events)
{
	TSharedRef<IStompClient> Client = FStompModule::Get().CreateClient(Utf8(Server.GetUrl()));
	Events.Bind(*Client);
	Client->Connect();
	return Client;
}

// One way for the broker to misbehave, with the ending it must lead to.
struct FHostileCase
{
	const char* Name;
	// What the broker sends once the client has subscribed (as sub-0).
	std::function<bool(FScriptedStompPeer&)> Send;
	// A part of the reason given to OnClosed, not the whole text.
	const char* ReasonHas;
	// The WebSocket close status the broker has to receive from the client; 1002 stands for a
	// protocol error.
	int CloseCode;
};

// A MESSAGE for sub-0, the client's first subscription. ExtraHeaders are whole header lines, each
// ending in a newline; a missing one would join the last header to what follows.
std::string Message(const std::string& ExtraHeaders, const std::string& Body)
{
	return FScriptedStompPeer::Frame("MESSAGE", "destination:/topic/t\nsubscription:sub-0\nmessage-id:1\n" + ExtraHeaders, Body);
}
} // namespace

TEST(StompHostilePeer, AFatalFrameEndsTheConnectionFromOutsideTheReceiveAndTheClientConnectsAgain)
{
	// 17 MiB, which has to be more than the parser accepts in one frame.
	const std::string Big(17 * 1024 * 1024, 'x');
	// Put behind a bad header, this leaves most of the message still to come when the fault is
	// found, so the client has to end a connection that is in the middle of receiving.
	const std::string Mib(1024 * 1024, 'y');
	const FHostileCase Cases[] = {
		{"content-length over the limit, body still arriving",
			[&](FScriptedStompPeer& Peer) { return Peer.SendWs(FScriptedStompPeer::Text, Message("content-length:" + std::to_string(Big.size()) + "\n", Big)); },
			"Malformed frame", 1002},
		{"undefined escape in a 1 MiB message",
			[&](FScriptedStompPeer& Peer) { return Peer.SendWs(FScriptedStompPeer::Text, Message("x-bad:a\\qb\n", Mib)); }, "Malformed frame", 1002},
		{"undefined escape in a message sent in 4 KiB fragments",
			[&](FScriptedStompPeer& Peer) { return Peer.SendFragmented(FScriptedStompPeer::Binary, Message("x-bad:a\\qb\n", Mib), 4096); },
			"Malformed frame", 1002},
		{"a frame too large without content-length",
			[&](FScriptedStompPeer& Peer) { return Peer.SendFragmented(FScriptedStompPeer::Binary, Message("", Big), 65536); }, "Malformed frame",
			1002},
	};
	for (const FHostileCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Atomic because the script runs beside the game thread that pumps and checks. The -1
		// below means "not recorded", which no expected value equals.
		std::atomic<int> Sessions{0};
		std::atomic<int> CloseCode{-1};
		std::atomic<int> AfterClose{-1};
		// The script uses the locals above by reference. They are declared before the server, so
		// they are destroyed after it.
		FScriptedStompServer Server([&](FScriptedStompPeer& Peer)
		{
			if (!Peer.PlayConnect())
			{
				return;
			}
			// Only the first session misbehaves; the one after it shows that the client can
			// connect again.
			if (++Sessions == 1)
			{
				if (Peer.ReadFrameOf("SUBSCRIBE"))
				{
					// The result is ignored, since the client may hang up before everything is
					// sent.
					Case.Send(Peer);
				}
				Peer.WaitForClientEnd();
				// Read only after the client has ended the connection, when its close has had the
				// chance to arrive.
				CloseCode = Peer.GetCloseCode();
				AfterClose = Peer.GetMessagesAfterClose();
				return;
			}
			// Keeps the second session open, so that the script does not end it while the test is
			// still looking.
			Peer.Stall();
		});

		FEvents Events;
		TSharedRef<IStompClient> Client = ConnectClient(Server, Events);
		ASSERT_TRUE(PumpUntil([&] { return Events.Connected == 1; }, WaitSeconds));
		// The SUBSCRIBE is the script's cue to send. The callback must never run, as the only
		// message is malformed.
		Client->Subscribe(TEXT("/topic/t"), FStompSubscriptionEvent::CreateLambda([&](const IStompMessage&) { ++Events.Messages; }));
		ASSERT_TRUE(PumpUntil([&] { return Events.Closed == 1; }, WaitSeconds));
		EXPECT_TRUE(Events.Reason.Contains(UTF8_TO_TCHAR(Case.ReasonHas))) << TCHAR_TO_UTF8(*Events.Reason);
		EXPECT_EQ(Events.Messages, 0);
		EXPECT_EQ(Events.ConnectionErrors, 0);
		EXPECT_FALSE(Client->IsConnected());
		// OnClosed can come before the script has stored its findings, so they are read only once
		// it has finished.
		ASSERT_TRUE(Server.WaitForScripts(1));
		EXPECT_EQ(CloseCode.load(), Case.CloseCode);
		EXPECT_EQ(AfterClose.load(), 0) << "nothing may leave after the client's own close";

		Client->Connect();
		EXPECT_TRUE(PumpUntil([&] { return Events.Connected == 2; }, WaitSeconds));
		// Still the one from the first session: connecting again raises no further OnClosed.
		EXPECT_EQ(Events.Closed, 1);
		Client->Disconnect();
	}
}

TEST(StompHostilePeer, OnlyVersion12IsAcceptedInConnected)
{
	// The empty string leaves the version header out altogether. "1.2.0" shows that the value is
	// compared whole and not by its beginning.
	for (const char* Version : {"", "version:1.0\n", "version:1.1\n", "version:2.0\n", "version:1.2.0\n"})
	{
		SCOPED_TRACE(Version);
		std::atomic<int> CloseCode{-1};
		FScriptedStompServer Server([&](FScriptedStompPeer& Peer)
		{
			// These lines stand in for the usual CONNECTED headers. "0,0" turns heart-beats off in
			// both directions, so silence cannot be what ends the connection.
			if (Peer.PlayConnect(std::string(Version) + "session:s\nheart-beat:0,0\n"))
			{
				Peer.WaitForClientEnd();
				CloseCode = Peer.GetCloseCode();
			}
		});
		FEvents Events;
		TSharedRef<IStompClient> Client = ConnectClient(Server, Events);
		// The refused CONNECTED never counts as a connection, so the failure comes as
		// OnConnectionError and not as OnClosed.
		ASSERT_TRUE(PumpUntil([&] { return Events.ConnectionErrors == 1; }, WaitSeconds));
		EXPECT_TRUE(Events.Reason.Contains(TEXT("version"))) << TCHAR_TO_UTF8(*Events.Reason);
		ASSERT_TRUE(Server.WaitForScripts(1));
		EXPECT_EQ(CloseCode.load(), 1002);
		// Gives a wrong OnConnected or OnClosed a few more frames to show itself.
		PumpFrames(5);
		EXPECT_EQ(Events.Connected, 0);
		EXPECT_EQ(Events.Closed, 0);
		EXPECT_FALSE(Client->IsConnected());
	}
}

TEST(StompHostilePeer, ACommandOrHeaderThatIsNotUtf8FailsTheConnectionWith1007)
{
	// Bodies are bytes even in a text message (brokers send binary bodies so); a sequence split
	// between fragments is whole again. A stray continuation byte, a truncated sequence or an
	// encoded surrogate in a header is not UTF-8, in a text message or a binary one.
	struct FCase
	{
		const char* Name;
		int Opcode;
		std::string Header;
		std::string Body;
		// Whether the message must be delivered; otherwise the connection has to end with 1007,
		// the WebSocket status for data that does not fit its type.
		bool bValid;
	};
	// E2 82 is a three-byte sequence without its last byte, and ED A0 80 would be U+D800, a
	// surrogate, which UTF-8 does not allow. FF FE is no UTF-8 either, but it stands in a body and
	// must pass.
	const FCase Cases[] = {
		{"binary body in a text message", FScriptedStompPeer::Text, "", "\xFF\xFE", true},
		{"sequence split between fragments", FScriptedStompPeer::Text, "x-h:caf\xC3\xA9\n", "b", true},
		{"stray continuation byte", FScriptedStompPeer::Text, "x-h:a\x80z\n", "b", false},
		{"truncated sequence", FScriptedStompPeer::Text, "x-h:\xE2\x82\n", "b", false},
		{"encoded surrogate in a binary message", FScriptedStompPeer::Binary, "x-h:\xED\xA0\x80\n", "b", false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::atomic<int> CloseCode{-1};
		FScriptedStompServer Server([&](FScriptedStompPeer& Peer)
		{
			if (!Peer.PlayConnect() || !Peer.ReadFrameOf("SUBSCRIBE"))
			{
				return;
			}
			const std::string Frame = Message(Case.Header, Case.Body);
			// Split inside the first multi-byte sequence, when there is one.
			const size_t Split = Frame.find('\xC3');
			// With a fragment size of Split + 1 the first fragment ends right after C3, and A9
			// opens the next one. A check made fragment by fragment would wrongly refuse it.
			Split == std::string::npos ? Peer.SendWs(Case.Opcode, Frame) : Peer.SendFragmented(Case.Opcode, Frame, Split + 1);
			Peer.WaitForClientEnd();
			CloseCode = Peer.GetCloseCode();
		});
		FEvents Events;
		TSharedRef<IStompClient> Client = ConnectClient(Server, Events);
		ASSERT_TRUE(PumpUntil([&] { return Events.Connected == 1; }, WaitSeconds));
		TArray<uint8> Received;
		FString HeaderValue;
		Client->Subscribe(TEXT("/topic/t"), FStompSubscriptionEvent::CreateLambda([&](const IStompMessage& In)
		{
			++Events.Messages;
			// The raw bytes are kept, since FF FE would not survive a conversion to a string.
			Received = In.GetRawBody();
			if (const FString* Value = In.GetHeader().Find(TEXT("x-h")))
			{
				HeaderValue = *Value;
			}
		}));
		if (Case.bValid)
		{
			ASSERT_TRUE(PumpUntil([&] { return Events.Messages == 1; }, WaitSeconds));
			EXPECT_EQ(std::string(reinterpret_cast<const char*>(Received.GetData()), Received.Num()), Case.Body);
			// Of the valid cases only the split sequence has a header, so one expected value is
			// enough.
			if (!Case.Header.empty())
			{
				EXPECT_EQ(HeaderValue, FString(TEXT("caf\u00e9")));
			}
			// A valid message leaves the connection up, so the test ends it itself, and there is
			// no close code to check.
			Client->Disconnect();
			continue;
		}
		ASSERT_TRUE(PumpUntil([&] { return Events.Closed == 1; }, WaitSeconds));
		EXPECT_TRUE(Events.Reason.Contains(TEXT("UTF-8"))) << TCHAR_TO_UTF8(*Events.Reason);
		EXPECT_EQ(Events.Messages, 0);
		ASSERT_TRUE(Server.WaitForScripts(1));
		EXPECT_EQ(CloseCode.load(), 1007);
	}
}

TEST(StompHostilePeer, AbsurdHeartbeatsAreClampedAndTheConnectionStays)
{
	// The first would overflow a 64-bit microsecond count; the second wraps to 384 µs when
	// multiplied unchecked.
	for (const char* Beat : {"99999999999999999999999,9223372036854775807", "18446744073709552,18446744073709552"})
	{
		SCOPED_TRACE(Beat);
		std::atomic<bool> bSawSend{false};
		FScriptedStompServer Server([&](FScriptedStompPeer& Peer)
		{
			std::string Subscribe;
			// The client's SUBSCRIBE is kept because the receipt has to repeat the id found in it.
			if (!Peer.PlayConnect(std::string("version:1.2\nheart-beat:") + Beat + "\n") || !Peer.ReadFrameOf("SUBSCRIBE", &Subscribe))
			{
				return;
			}
			Peer.SendFrame("RECEIPT", "receipt-id:" + FScriptedStompPeer::HeaderOf(Subscribe, "receipt") + "\n");
			std::string Send;
			if (Peer.ReadFrameOf("SEND", &Send))
			{
				bSawSend = true;
				Peer.SendFrame("RECEIPT", "receipt-id:" + FScriptedStompPeer::HeaderOf(Send, "receipt") + "\n");
			}
			Peer.Stall();
		});
		FEvents Events;
		TSharedRef<IStompClient> Client = ConnectClient(Server, Events);
		ASSERT_TRUE(PumpUntil([&] { return Events.Connected == 1; }, WaitSeconds));
		int32 Receipts = 0;
		// A success adds 1 and a failure 100, so one sum tells them apart: two successes give 2,
		// one of each gives 101.
		const FStompRequestCompleted Count = FStompRequestCompleted::CreateLambda([&](bool bSuccess, const FString&) { Receipts += bSuccess ? 1 : 100; });
		Client->Subscribe(TEXT("/topic/t"), FStompSubscriptionEvent(), Count);
		// Stops on a close as well, so that a dropped connection is reported at once and not after
		// the timeout.
		ASSERT_TRUE(PumpUntil([&] { return Receipts > 0 || Events.Closed > 0; }, WaitSeconds));
		Client->Emit(TEXT("/topic/t"), FString(TEXT("x")), Count);
		ASSERT_TRUE(PumpUntil([&] { return Receipts > 1 || Events.Closed > 0; }, WaitSeconds));
		EXPECT_EQ(Receipts, 2);
		EXPECT_TRUE(bSawSend.load());
		// An interval wrapped to 384 µs would have the client drop the connection after 768 µs of
		// silence, so getting through both exchanges shows that the values were clamped.
		EXPECT_EQ(Events.Closed, 0) << TCHAR_TO_UTF8(*Events.Reason);
		EXPECT_TRUE(Client->IsConnected());
		Client->Disconnect();
	}
}

TEST(StompHostilePeer, AConnectRefusedBeforeItStartsLeavesTheBacklogCountRight)
{
	// The refusal is reported like any event and must be counted like one: taken off the count
	// uncounted, it wrapped the backlog's byte count, and the next small frame stopped reading.
	FScriptedStompServer Server([&](FScriptedStompPeer& Peer)
	{
		std::string Subscribe;
		if (!Peer.PlayConnect() || !Peer.ReadFrameOf("SUBSCRIBE", &Subscribe))
		{
			return;
		}
		Peer.SendFrame("RECEIPT", "receipt-id:" + FScriptedStompPeer::HeaderOf(Subscribe, "receipt") + "\n");
		// Follows the receipt directly: if handling the receipt paused reading because of a wrong
		// count, this message would not arrive.
		Peer.SendWs(FScriptedStompPeer::Text, Message("", "after the receipt"));
		Peer.WaitForClientEnd();
	});
	FEvents Events;
	TSharedRef<IStompClient> Client = FStompModule::Get().CreateClient(Utf8(Server.GetUrl()));
	Events.Bind(*Client);
	FStompHeader Bad;
	// CONNECT values are not escaped, so a newline cannot be sent, and the attempt has to fail
	// before it starts.
	Bad.Add(TEXT("x-bad"), TEXT("a\nb"));
	Client->Connect(Bad);
	ASSERT_TRUE(PumpUntil([&] { return Events.ConnectionErrors == 1; }, WaitSeconds));

	// It must be the same client, since the count under test has to carry over from the refused
	// attempt.
	Client->Connect();
	ASSERT_TRUE(PumpUntil([&] { return Events.Connected == 1; }, WaitSeconds));
	int32 Receipts = 0;
	FString Body;
	Client->Subscribe(TEXT("/topic/t"), FStompSubscriptionEvent::CreateLambda([&](const IStompMessage& Received) { Body = Received.GetBodyAsString(); }),
		FStompRequestCompleted::CreateLambda([&](bool bSuccess, const FString&) { Receipts += bSuccess ? 1 : 100; }));
	EXPECT_TRUE(PumpUntil([&] { return !Body.IsEmpty() || Events.Closed > 0; }, WaitSeconds));
	EXPECT_EQ(Body, TEXT("after the receipt"));
	// The receipt was sent ahead of the message, so it has been handled by the time the body is
	// here.
	EXPECT_EQ(Receipts, 1);
	// The cast relies on CreateClient making an FStompClientLws; the interface is not used for
	// this question.
	EXPECT_FALSE(static_cast<const FStompClientLws&>(Client.Get()).IsReceivePaused());
	Client->Disconnect();
}

TEST(StompHostilePeer, ReceivedHeaderNamesStayOutOfTheNameTableAndTheirNumberIsBounded)
{
	std::atomic<int> Session{0};
	FScriptedStompServer Server([&](FScriptedStompPeer& Peer)
	{
		if (!Peer.PlayConnect() || !Peer.ReadFrameOf("SUBSCRIBE"))
		{
			return;
		}
		// The first session stays under the limit on headers, the second goes over it.
		const int Count = ++Session == 1 ? 900 : 1001;
		std::string Headers;
		for (int Index = 0; Index < Count; ++Index)
		{
			// Number and session make each name new: the last one of the first session is
			// x-unique-899-1-hdr, with the value v899.
			Headers += "x-unique-" + std::to_string(Index) + "-" + std::to_string(Session.load()) + "-hdr:v" + std::to_string(Index) + "\n";
		}
		Peer.SendWs(FScriptedStompPeer::Text, Message(Headers, "body"));
		Peer.WaitForClientEnd();
	});
	FEvents Events;
	TSharedRef<IStompClient> Client = ConnectClient(Server, Events);
	FString Seen;
	int32 HeaderCount = 0;
	const FStompSubscriptionEvent OnMessage = FStompSubscriptionEvent::CreateLambda([&](const IStompMessage& In)
	{
		++Events.Messages;
		HeaderCount = In.GetHeader().Num();
		// Asked for in capitals though it was sent in small letters, so the lookup has to ignore
		// case.
		if (const FString* Value = In.GetHeader().Find(TEXT("X-UNIQUE-899-1-HDR")))
		{
			Seen = *Value;
		}
	});
	ASSERT_TRUE(PumpUntil([&] { return Events.Connected == 1; }, WaitSeconds));
	// Taken after the connect, so that names registered while connecting are already in the count.
	const int32 NamesBefore = FName::GetNumNames();
	Client->Subscribe(TEXT("/topic/t"), OnMessage);
	ASSERT_TRUE(PumpUntil([&] { return Events.Messages == 1; }, WaitSeconds));
	EXPECT_EQ(Seen, TEXT("v899"));
	// The 900 made-up headers and the three that Message writes: destination, subscription and
	// message-id.
	EXPECT_EQ(HeaderCount, 903);
	// Had the received names been kept as FName, up to 900 entries would have been added here.
	EXPECT_EQ(FName::GetNumNames(), NamesBefore);

	// One header more than a frame may carry ends the connection.
	Client->Disconnect();
	Client->Connect();
	ASSERT_TRUE(PumpUntil([&] { return Events.Connected == 2; }, WaitSeconds));
	Client->Subscribe(TEXT("/topic/t"), OnMessage);
	// The Disconnect above raises no OnClosed, so this one can only belong to the second session.
	ASSERT_TRUE(PumpUntil([&] { return Events.Closed == 1; }, WaitSeconds));
	EXPECT_TRUE(Events.Reason.Contains(TEXT("headers"))) << TCHAR_TO_UTF8(*Events.Reason);
	// Still 1: the message with too many headers never reached the callback.
	EXPECT_EQ(Events.Messages, 1);
}

TEST(StompHostilePeer, AFloodIsSpreadOverTicksAndTheBacklogIsBounded)
{
	// Must be more than the backlog and one read buffer hold together; otherwise reading would
	// never pause.
	constexpr int Total = 3000;
	const std::string Padding(2000, 'p');
	std::atomic<bool> bAllSent{false};
	FScriptedStompServer Server([&](FScriptedStompPeer& Peer)
	{
		if (!Peer.PlayConnect() || !Peer.ReadFrameOf("SUBSCRIBE"))
		{
			return;
		}
		for (int Index = 0; Index < Total; ++Index)
		{
			// The body begins with the message's number, as in "17:ppp", which is how the order is
			// checked later. The padding gives the whole flood about 6 MB.
			if (!Peer.SendWs(FScriptedStompPeer::Text, Message("", std::to_string(Index) + ":" + Padding)))
			{
				return;
			}
		}
		bAllSent = true;
		Peer.Stall();
	}, std::chrono::seconds(60));
	FEvents Events;
	TSharedRef<IStompClient> Client = ConnectClient(Server, Events);
	const FStompClientLws& Lws = static_cast<const FStompClientLws&>(Client.Get());
	ASSERT_TRUE(PumpUntil([&] { return Events.Connected == 1; }, WaitSeconds));
	TArray<int32> Order;
	// No frame is pumped from here until reading has paused, so the SUBSCRIBE has to go out
	// without a tick.
	Client->Subscribe(TEXT("/topic/t"), FStompSubscriptionEvent::CreateLambda([&](const IStompMessage& In)
	{
		// Atoi stops at the colon, so "17:ppp" gives 17.
		Order.Add(FCString::Atoi(*In.GetBodyAsString()));
	}));

	// Without ticks the client stops reading once the backlog is full.
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	// Sleeps and does not pump: a tick would take events off the queue, and the backlog might
	// never fill.
	while (!Lws.IsReceivePaused() && std::chrono::steady_clock::now() < Deadline)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_TRUE(Lws.IsReceivePaused());
	// What libwebsockets had read already may still arrive: one read buffer's worth.
	EXPECT_LE(Lws.GetQueuedEventCount(), FStompClientLws::MaxQueuedEvents + 64);
	// Even if the broker got rid of every message, they must not all be sitting in the client's
	// queue.
	EXPECT_FALSE(bAllSent.load() && Lws.GetQueuedEventCount() == static_cast<size_t>(Total));

	// One tick raises a bounded share; every message arrives in the end, in order.
	PumpFrame();
	// Exactly the share of one tick, as the paused queue holds more than that, and nothing but
	// messages is waiting in it.
	EXPECT_EQ(Order.Num(), static_cast<int32>(FStompClientLws::MaxEventsPerTick));
	// Can only be reached if reading starts again once the ticks have made room.
	ASSERT_TRUE(PumpUntil([&] { return Order.Num() == Total; }, WaitSeconds));
	for (int32 Index = 0; Index < Total; ++Index)
	{
		// Stops at the first mismatch. A lost, repeated or swapped message would shift the
		// numbers, so this covers all three.
		ASSERT_EQ(Order[Index], Index);
	}
	EXPECT_EQ(Events.Closed, 0);
	Client->Disconnect();
}
