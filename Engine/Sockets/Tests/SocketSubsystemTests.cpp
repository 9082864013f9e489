#include "SocketSubsystem.h"
#include "Sockets.h"

#include "EnginePump.h"
#include "Logging/Log.h"

#include <gtest/gtest.h>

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
	ISocketSubsystem* Platform = ISocketSubsystem::Get();
	FSocket* Receiver = Platform->CreateUdpSocket(TEXT("receiver"));
	FSocket* Sender = Platform->CreateUdpSocket(TEXT("sender"));
	ASSERT_NE(Receiver, nullptr);
	ASSERT_NE(Sender, nullptr);
	ASSERT_TRUE(Receiver->Bind(FInternetAddr(0x7F000001u, 0)));
	const int32 Port = Receiver->GetPortNo();
	ASSERT_GT(Port, 0);

	uint8 Buffer[16] = {};
	int32 Read = 0;
	FInternetAddr From;
	EXPECT_FALSE(Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, From)) << "nothing sent yet";

	const uint8 Payload[] = {1, 2, 3, 4, 5};
	int32 Sent = 0;
	ASSERT_TRUE(Sender->SendTo(Payload, sizeof(Payload), Sent, FInternetAddr(0x7F000001u, Port)));
	EXPECT_EQ(Sent, 5);
	bool bGot = false;
	for (int32 Attempt = 0; Attempt < 2000 && !bGot; ++Attempt)
	{
		bGot = Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, From);
		if (!bGot)
		{
			FPlatformProcess::Sleep(0.001f);
		}
	}
	ASSERT_TRUE(bGot);
	EXPECT_EQ(Read, 5);
	EXPECT_EQ(Buffer[4], 5);
	EXPECT_EQ(From.ToString(false), FString(TEXT("127.0.0.1")));
	Platform->DestroySocket(Sender);
	Platform->DestroySocket(Receiver);
}
