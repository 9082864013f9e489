#include "SocketSubsystem.h"
#include "Sockets.h"

#include "EnginePump.h"
#include "Logging/Log.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A UDP receiver bound to a loopback port and a sender, both destroyed with the pair. */
struct FLoopbackPair
{
	explicit FLoopbackPair(const TCHAR* ReceiverName)
		: Platform(ISocketSubsystem::Get())
		, Receiver(Platform->CreateUdpSocket(ReceiverName))
		, Sender(Platform->CreateUdpSocket(TEXT("sender")))
	{
	}
	~FLoopbackPair()
	{
		for (FSocket* Socket : {Sender, Receiver})
		{
			if (Socket)
			{
				Platform->DestroySocket(Socket);
			}
		}
	}
	FLoopbackPair(const FLoopbackPair&) = delete;
	FLoopbackPair& operator=(const FLoopbackPair&) = delete;

	/** Binds the receiver to a loopback port of its own; false when a socket is missing or the bind failed. */
	bool BindReceiver() { return Receiver && Sender && Receiver->Bind(FInternetAddr(0x7F000001u, 0)) && Receiver->GetPortNo() > 0; }
	FInternetAddr ReceiverAddress() const { return FInternetAddr(0x7F000001u, Receiver->GetPortNo()); }

	ISocketSubsystem* Platform;
	FSocket* Receiver;
	FSocket* Sender;
};
} // namespace

TEST(SocketSubsystemTest, AddressesParseDottedTextOnlyAndZeroIsNotValid)
{
	struct FCase
	{
		const TCHAR* Text;
		bool bParses;
		uint32 Ip;
	};
	const FCase Cases[] = {
		{TEXT("10.0.0.5"), true, 0x0A000005u},
		{TEXT("127.0.0.1"), true, 0x7F000001u},
		{TEXT("0.0.0.0"), true, 0u},
		// The decimal form and partial or out-of-range texts are not dotted addresses.
		{TEXT("167772165"), false, 0x01020304u},
		{TEXT("10.0.5"), false, 0x01020304u},
		{TEXT("256.1.1.1"), false, 0x01020304u},
		{TEXT("10.0.0.5:7777"), false, 0x01020304u},
		{TEXT(""), false, 0x01020304u},
	};
	for (const FCase& Case : Cases)
	{
		FInternetAddr Addr(0x01020304u, 7);
		bool bValid = true;
		Addr.SetIp(Case.Text, bValid);
		uint32 Ip = 0;
		Addr.GetIp(Ip);
		EXPECT_EQ(bValid, Case.bParses) << FString(Case.Text).ToUtf8();
		EXPECT_EQ(Ip, Case.Ip) << FString(Case.Text).ToUtf8();
	}

	FInternetAddr Host(0x0A000005u, 7777);
	EXPECT_EQ(Host.ToString(true), FString(TEXT("10.0.0.5:7777")));
	EXPECT_EQ(Host.ToString(false), FString(TEXT("10.0.0.5")));
	EXPECT_TRUE(Host.IsValid());
	EXPECT_FALSE(FInternetAddr(0u, 7777).IsValid());
}

TEST(SocketSubsystemTest, ThePlatformSubsystemAnswersToItsNamesAndKnowsTheLocalHost)
{
	ISocketSubsystem* Platform = ISocketSubsystem::Get();
	ASSERT_NE(Platform, nullptr);
	EXPECT_EQ(ISocketSubsystem::Get(FName(TEXT("WINDOWS"))), Platform);
	EXPECT_EQ(ISocketSubsystem::Get(FName(TEXT("NoSuchSockets"))), nullptr);

	bool bCanBindAll = false;
	const TSharedRef<FInternetAddr> Local = Platform->GetLocalHostAddr(*GLog, bCanBindAll);
	EXPECT_TRUE(Local->IsValid());
	EXPECT_TRUE(bCanBindAll);
	FString HostName;
	EXPECT_TRUE(Platform->GetHostName(HostName));
	EXPECT_FALSE(HostName.IsEmpty());
}

TEST(SocketSubsystemTest, UdpDatagramsTravelOverTheLoopback)
{
	FLoopbackPair Pair(TEXT("receiver"));
	ASSERT_TRUE(Pair.BindReceiver());
	FSocket* const Receiver = Pair.Receiver;
	FSocket* const Sender = Pair.Sender;

	uint8 Buffer[16] = {};
	int32 Read = 0;
	FInternetAddr From;
	EXPECT_FALSE(Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, From)) << "nothing sent yet";

	const uint8 Payload[] = {1, 2, 3, 4, 5};
	int32 Sent = 0;
	ASSERT_TRUE(Sender->SendTo(Payload, sizeof(Payload), Sent, Pair.ReceiverAddress()));
	EXPECT_EQ(Sent, 5);
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { return Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, From); }));
	EXPECT_EQ(Read, 5);
	EXPECT_EQ(Buffer[4], 5);
	EXPECT_EQ(From.ToString(false), FString(TEXT("127.0.0.1")));
}

TEST(SocketSubsystemTest, AWatchedSocketSaysWhenDatagramsWaitAndLosesNone)
{
	FLoopbackPair Pair(TEXT("watched"));
	ASSERT_TRUE(Pair.BindReceiver());
	FSocket* const Receiver = Pair.Receiver;
	FSocket* const Sender = Pair.Sender;
	const FInternetAddr To = Pair.ReceiverAddress();
	EXPECT_TRUE(Receiver->MayHaveData()) << "unwatched, a socket must always be read";
	ASSERT_TRUE(Receiver->WatchForData());
	EXPECT_TRUE(Receiver->WatchForData()) << "a second call keeps the one watcher";
	EXPECT_FALSE(Receiver->MayHaveData()) << "nothing sent yet";

	auto Send = [&](uint8 Byte) {
		int32 Sent = 0;
		ASSERT_TRUE(Sender->SendTo(&Byte, 1, Sent, To));
	};
	auto ReadAll = [&] {
		std::vector<uint8> Got;
		uint8 Buffer[4] = {};
		int32 Read = 0;
		FInternetAddr From;
		while (Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, From))
		{
			Got.push_back(Buffer[0]);
		}
		return Got;
	};
	auto WaitForData = [&] { return KovoTesting::PumpUntil([&] { return Receiver->MayHaveData(); }); };

	Send(1);
	Send(2);
	ASSERT_TRUE(WaitForData());
	std::vector<uint8> Got = ReadAll();
	Receiver->DataDrained();
	// A datagram still on its way when the flag rose is seen by the watcher's next look.
	if (Got.size() < 2)
	{
		ASSERT_TRUE(WaitForData());
		for (const uint8 Byte : ReadAll())
		{
			Got.push_back(Byte);
		}
		Receiver->DataDrained();
	}
	EXPECT_EQ(Got, (std::vector<uint8>{1, 2}));

	// Told "drained" while a datagram still waits (it came after the last read): the watcher
	// raises the flag again instead of losing it.
	Send(3);
	ASSERT_TRUE(WaitForData());
	Receiver->DataDrained();
	ASSERT_TRUE(WaitForData());
	EXPECT_EQ(ReadAll(), (std::vector<uint8>{3}));
	Receiver->DataDrained();

	// Closing stops the waiting watcher; the closed socket is read as before (and has nothing).
	Receiver->Close();
	EXPECT_TRUE(Receiver->MayHaveData());
	EXPECT_TRUE(ReadAll().empty());
}
