// The STOMP client against a scripted broker that sends what no real broker would: the client
// ends the connection with its own cause, never crashes, and can connect again.
#include <gtest/gtest.h>

#include "EnginePump.h"
#include "ScriptedStompServer.h"
#include "StompModule.h"

using namespace KovoTesting;

namespace
{
constexpr double WaitSeconds = 30.0;

struct FEvents
{
	int32 Connected = 0;
	int32 ConnectionErrors = 0;
	int32 Closed = 0;
	int32 Messages = 0;
	FString Version;
	FString Reason;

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

struct FHostileCase
{
	const char* Name;
	// What the broker sends once the client has subscribed (as sub-0).
	std::function<bool(FScriptedStompPeer&)> Send;
	const char* ReasonHas;
	int CloseCode;
};

std::string Message(const std::string& ExtraHeaders, const std::string& Body)
{
	return FScriptedStompPeer::Frame("MESSAGE", "destination:/topic/t\nsubscription:sub-0\nmessage-id:1\n" + ExtraHeaders, Body);
}
} // namespace

TEST(StompHostilePeer, AFatalFrameEndsTheConnectionFromOutsideTheReceiveAndTheClientConnectsAgain)
{
	const std::string Big(17 * 1024 * 1024, 'x');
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
		std::atomic<int> Sessions{0};
		std::atomic<int> CloseCode{-1};
		std::atomic<int> AfterClose{-1};
		FScriptedStompServer Server([&](FScriptedStompPeer& Peer)
		{
			if (!Peer.PlayConnect())
			{
				return;
			}
			if (++Sessions == 1)
			{
				if (Peer.ReadFrameOf("SUBSCRIBE"))
				{
					Case.Send(Peer);
				}
				Peer.WaitForClientEnd();
				CloseCode = Peer.GetCloseCode();
				AfterClose = Peer.GetMessagesAfterClose();
				return;
			}
			Peer.Stall();
		});

		FEvents Events;
		TSharedRef<IStompClient> Client = FStompModule::Get().CreateClient(Utf8(Server.GetUrl()));
		Events.Bind(*Client);
		Client->Connect();
		ASSERT_TRUE(PumpUntil([&] { return Events.Connected == 1; }, WaitSeconds));
		Client->Subscribe(TEXT("/topic/t"), FStompSubscriptionEvent::CreateLambda([&](const IStompMessage&) { ++Events.Messages; }));
		ASSERT_TRUE(PumpUntil([&] { return Events.Closed == 1; }, WaitSeconds));
		EXPECT_TRUE(Events.Reason.Contains(UTF8_TO_TCHAR(Case.ReasonHas))) << TCHAR_TO_UTF8(*Events.Reason);
		EXPECT_EQ(Events.Messages, 0);
		EXPECT_EQ(Events.ConnectionErrors, 0);
		EXPECT_FALSE(Client->IsConnected());
		ASSERT_TRUE(Server.WaitForScripts(1));
		EXPECT_EQ(CloseCode.load(), Case.CloseCode);
		EXPECT_EQ(AfterClose.load(), 0) << "nothing may leave after the client's own close";

		Client->Connect();
		EXPECT_TRUE(PumpUntil([&] { return Events.Connected == 2; }, WaitSeconds));
		EXPECT_EQ(Events.Closed, 1);
		Client->Disconnect();
	}
}
