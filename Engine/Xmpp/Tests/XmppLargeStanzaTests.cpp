// Stanzas of megabytes through the real server (whose stanza limit the fixture raises): one
// within the connection's limit is read at once and what follows it is not held up; ones over it
// are dropped with a warning each, and the session goes on. The receivers keep their keep-alive
// on: a connection left deaf by a slow read would give up on its ping.
#include "XmppTestSupport.h"

#include "LogCapture.h"
#include "XmppTypedMessage.h"

using namespace XmppTest;
using KovoTesting::PumpUntil;

namespace
{
// Real seconds within which the keep-alive gives up on a connection that reads nothing: a ping
// at PingInterval after login, unanswered for PingTimeout.
constexpr float PingSeconds = 10.0f;
// Longer than the keep-alive takes to give up: the waits end on the probe or the logout.
constexpr double WaitSeconds = 60.0;

// A party's member list as JSON: every quote becomes an entity reference on the wire.
FString MemberList(int32 Members)
{
	std::string Json = "{\"members\":[";
	for (int32 Index = 0; Index < Members; ++Index)
	{
		Json += (Index ? ",{\"id\":\"" : "{\"id\":\"") + std::to_string(100000000 + Index) + "\",\"name\":\"Rook & <Co>\"}";
	}
	return FString::FromUtf8(Json + "]}");
}

// The bytes the payload takes in a message body: quoted as a JSON string, then escaped for XML.
size_t WireBytes(const FString& Payload)
{
	size_t Bytes = 0;
	for (const char C : XmppTypedMessage::QuoteJsonString(Payload.ToUtf8()))
	{
		Bytes += C == '&' ? 5 : C == '<' || C == '>' ? 4 : C == '"' || C == '\'' ? 6 : 1;
	}
	return Bytes;
}

class XmppLargeStanzaTest : public FXmppServerTest
{
protected:
	FXmppServer KeptAlive(int32 MaxStanzaSize) const
	{
		FXmppServer Settings = MakeSettings();
		Settings.PingInterval = PingSeconds;
		Settings.PingTimeout = PingSeconds;
		Settings.MaxStanzaSize = MaxStanzaSize;
		return Settings;
	}

	static bool Send(const IXmppConnectionRef& From, const IXmppConnectionRef& To, const TCHAR* Type, const FString& Payload)
	{
		FXmppMessage Message;
		Message.Type = Type;
		Message.Payload = Payload;
		Message.ToJid = To->GetUserJid();
		return From->Messages()->SendMessage(To->GetUserJid().Id, Message);
	}
};

TEST_F(XmppLargeStanzaTest, AStanzaOfThreeMegabytesOfEscapedTextIsReadWithoutHoldingUpWhatFollows)
{
	const FString Payload = MemberList(32000);
	ASSERT_GT(WireBytes(Payload), size_t(3000000));
	IXmppConnectionRef Receiver = LogIn(NewUser(), KeptAlive(8 * 1024 * 1024));
	IXmppConnectionRef Sender = LogIn(NewUser());
	TArray<FXmppMessageRef> Received;
	Receiver->Messages()->OnMessageReceived().AddLambda(
		[&](const IXmppConnectionRef&, const FXmppUserJid&, const FXmppMessageRef& Message) { Received.Add(Message); });

	ASSERT_TRUE(Send(Sender, Receiver, TEXT("com.kovo.test.large"), Payload));
	ASSERT_TRUE(Send(Sender, Receiver, TEXT("com.kovo.test.probe"), TEXT("probe")));
	ASSERT_TRUE(PumpUntil([&] { return Received.Num() == 2 || Receiver->GetLoginStatus() != EXmppLoginStatus::LoggedIn; }, WaitSeconds));

	ASSERT_EQ(Received.Num(), 2) << "the keep-alive gave up first: " << FString(EXmppLogoutReason::ToString(Receiver->GetLogoutReason())).ToUtf8();
	EXPECT_TRUE(Received[0]->Payload.Equals(Payload, ESearchCase::CaseSensitive));
	EXPECT_TRUE(Received[1]->Payload.Equals(TEXT("probe"), ESearchCase::CaseSensitive));
	EXPECT_EQ(Receiver->GetLoginStatus(), EXmppLoginStatus::LoggedIn);
}

TEST_F(XmppLargeStanzaTest, StanzasOverTheLimitAreDroppedWithAWarningEachAndTheSessionGoesOn)
{
	KovoTesting::FLogCapture Capture;
	const FString Payload = MemberList(16000);
	ASSERT_GT(WireBytes(Payload), size_t(1024 * 1024));
	IXmppConnectionRef Receiver = LogIn(NewUser(), KeptAlive(FXmppServer().MaxStanzaSize));
	IXmppConnectionRef Sender = LogIn(NewUser());
	TArray<FString> Received;
	Receiver->Messages()->OnMessageReceived().AddLambda(
		[&](const IXmppConnectionRef&, const FXmppUserJid&, const FXmppMessageRef& Message) { Received.Add(Message->Type); });

	for (int32 Round = 0; Round < 3; ++Round)
	{
		ASSERT_TRUE(Send(Sender, Receiver, TEXT("com.kovo.test.large"), Payload));
	}
	ASSERT_TRUE(Send(Sender, Receiver, TEXT("com.kovo.test.probe"), TEXT("probe")));
	// The connection thread writes a drop's warning after the read pass that dropped it, and the
	// probe read in that same pass can reach the game thread first: wait for both.
	const FString Line = TEXT(" bytes from ") + Sender->GetUserJid().GetFullPath() + TEXT(": over the limit of 1048576 bytes");
	ASSERT_TRUE(PumpUntil(
		[&] {
			return (Received.Num() > 0 && Capture.CountLines(Line, ELogVerbosity::Warning) >= 3) ||
				   Receiver->GetLoginStatus() != EXmppLoginStatus::LoggedIn;
		},
		WaitSeconds))
		<< Capture.GetText().ToUtf8();

	EXPECT_EQ(Received, TArray<FString>{TEXT("com.kovo.test.probe")});
	EXPECT_EQ(Receiver->GetLoginStatus(), EXmppLoginStatus::LoggedIn);
	EXPECT_EQ(Capture.CountLines(Line, ELogVerbosity::Warning), 3) << Capture.GetText().ToUtf8();
	EXPECT_EQ(Capture.CountLines(TEXT("Dropped a stanza of "), ELogVerbosity::Warning), 3);
	// The session still carries traffic both ways.
	Barrier(Receiver);
}
} // namespace
