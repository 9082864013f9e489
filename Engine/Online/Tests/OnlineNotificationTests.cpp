/*
 * Checks that notifications reach the handlers registered for their type and that a manager keeps
 * one transport for a type. The handler tests register lambdas that record their calls, deliver
 * notifications, then compare the returned flag with the record. The transport test puts stub
 * transports in a manager and looks them up by type text. Handlers and managers are locals of
 * their test, so no registration carries over.
 */
#include "OnlineNotificationHandler.h"
#include "OnlineNotificationTransportManager.h"

#include "OnlineTestPrinters.h"

#include <gtest/gtest.h>

TEST(OnlineNotificationHandler, DeliversToTheHandlersOfTheExactTypeOnly)
{
	FOnlineNotificationHandler Handler;
	TArray<FString> Calls;
	FDelegateHandle First = Handler.AddNotificationHandler(TEXT("com.example.Friend"),
		FOnOnlineNotificationDelegate::CreateLambda([&Calls](const FOnlineNotification& N) { Calls.Add(TEXT("first ") + N.NotificationType); }));
	Handler.AddNotificationHandler(TEXT("com.example.Friend"),
		FOnOnlineNotificationDelegate::CreateLambda([&Calls](const FOnlineNotification&) { Calls.Add(TEXT("second")); }));

	// One lower-case letter is enough to miss: notification types match by case, unlike the
	// transport types further down.
	EXPECT_FALSE(Handler.DeliverNotification(FOnlineNotification(TEXT("com.example.friend"), nullptr)));
	EXPECT_FALSE(Handler.DeliverNotification(FOnlineNotification(TEXT("com.example.Other"), nullptr)));
	EXPECT_EQ(Calls.Num(), 0);

	EXPECT_TRUE(Handler.DeliverNotification(FOnlineNotification(TEXT("com.example.Friend"), nullptr)));
	EXPECT_EQ(Calls.Num(), 2);
	EXPECT_TRUE(Calls.Contains(TEXT("first com.example.Friend")));
	EXPECT_TRUE(Calls.Contains(TEXT("second")));

	// Removal also clears the handle passed in, so First no longer names a registration. The
	// second handler of the same type has to stay.
	Handler.RemoveNotificationHandler(TEXT("com.example.Friend"), First);
	EXPECT_FALSE(First.IsValid());
	Calls.Empty();
	EXPECT_TRUE(Handler.DeliverNotification(FOnlineNotification(TEXT("com.example.Friend"), nullptr)));
	EXPECT_EQ(Calls, (TArray<FString>{TEXT("second")}));
}

TEST(OnlineNotificationHandler, AHandlerMayResetTheHandlersWhileBeingCalled)
{
	FOnlineNotificationHandler Handler;
	int32 Calls = 0;
	Handler.AddNotificationHandler(TEXT("t"), FOnOnlineNotificationDelegate::CreateLambda([&](const FOnlineNotification&)
	{
		++Calls;
		// Drops the registration of the very lambda that is running, so delivery must cope with
		// its handlers changing under it and still report true.
		Handler.ResetNotificationHandlers();
	}));

	EXPECT_TRUE(Handler.DeliverNotification(FOnlineNotification(TEXT("t"), nullptr)));
	EXPECT_FALSE(Handler.DeliverNotification(FOnlineNotification(TEXT("t"), nullptr)));
	EXPECT_EQ(Calls, 1);
}

namespace
{
	// Carries a type and nothing else of use: the overrides ignore their input and return fixed
	// results, as the manager test looks at identity only.
	class FTestTransport : public IOnlineNotificationTransport
	{
	public:
		explicit FTestTransport(const FOnlineNotificationTransportType& Type) : IOnlineNotificationTransport(nullptr, Type) {}
		TSharedPtr<FOnlineNotification> ConvertTransportMessageToNotification(const FOnlineTransportMessage&) override
		{
			return MakeShared<FOnlineNotification>();
		}
		TSharedPtr<FOnlineTransportMessage> ConvertNotificationToTransportMessage(const FOnlineNotification&) override
		{
			return MakeShared<FOnlineTransportMessage>();
		}
		bool SendNotification(const FOnlineNotification&) override { return true; }
		bool ReceiveTransportMessage(const FOnlineTransportMessage&) override { return true; }
	};
}

TEST(OnlineNotificationTransportManager, KeepsOneTransportPerType)
{
	FOnlineNotificationTransportManager Manager;
	IOnlineNotificationTransportPtr First = MakeShared<FTestTransport, ESPMode::ThreadSafe>(TEXT("xmpp"));
	IOnlineNotificationTransportPtr Second = MakeShared<FTestTransport, ESPMode::ThreadSafe>(TEXT("xmpp"));

	Manager.AddNotificationTransport(First);
	// Added as xmpp and found as XMPP, so the lookup ignores case.
	EXPECT_EQ(Manager.GetNotificationTransport(TEXT("XMPP")), First);
	// The newcomer takes the place of the transport already held for that type; it is not refused.
	Manager.AddNotificationTransport(Second);
	EXPECT_EQ(Manager.GetNotificationTransport(TEXT("xmpp")), Second);
	EXPECT_FALSE(Manager.GetNotificationTransport(TEXT("stomp")).IsValid());

	Manager.RemoveNotificationTransport(TEXT("xmpp"));
	EXPECT_FALSE(Manager.GetNotificationTransport(TEXT("xmpp")).IsValid());
}
