// The services as the subsystem meets them: their XMPP hooks, their configuration reads, and
// operations that are not available yet refusing without firing inside the call.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "CoreMinimal.h"
#include "Interfaces/OnlineGroupsInterface.h"
#include "Interfaces/OnlinePresenceInterface.h"
#include "Interfaces/OnlinePurchaseInterface.h"
#include "Interfaces/OnlineSessionInterface.h"
#include "Interfaces/OnlineStoreInterfaceV2.h"
#include "Interfaces/OnlineUserCloudInterface.h"
#include "OnlineChatKovo.h"
#include "OnlinePartyKovo.h"
#include "OnlineTimeKovo.h"
#include "SubsystemKovoTestFixture.h"
#include "XmppModule.h"

using namespace KovoSubsystemTests;

namespace
{
using FServiceHooksTest = FKovoSubsystemFixture;

/** Whether anything is bound to each event a service may follow on a connection. */
struct FXmppBindings
{
	bool bMessages = false;
	bool bPresence = false;
	bool bPrivateChat = false;
	bool bRoomChat = false;
	bool bRoomJoin = false;
	bool bRoomMemberExit = false;
	bool bLoginChanged = false;

	/** A part that the connection does not offer counts as not bound. */
	explicit FXmppBindings(IXmppConnection& Connection)
	{
		if (const IXmppMessagesPtr Messages = Connection.Messages())
		{
			bMessages = Messages->OnMessageReceived().IsBound();
		}
		if (const IXmppPresencePtr Presence = Connection.Presence())
		{
			bPresence = Presence->OnPresenceReceived().IsBound();
		}
		if (const IXmppChatPtr Chat = Connection.PrivateChat())
		{
			bPrivateChat = Chat->OnReceiveChat().IsBound();
		}
		if (const IXmppMultiUserChatPtr Muc = Connection.MultiUserChat())
		{
			bRoomChat = Muc->OnRoomChatReceived().IsBound();
			bRoomJoin = Muc->OnJoinPublicRoom().IsBound() && Muc->OnJoinPrivateRoom().IsBound();
			bRoomMemberExit = Muc->OnRoomMemberExit().IsBound();
		}
		bLoginChanged = Connection.OnLoginChanged().IsBound();
	}
	bool Any() const { return bMessages || bPresence || bPrivateChat || bRoomChat || bRoomJoin || bRoomMemberExit || bLoginChanged; }
};

class FTimeUrlProbe : public FOnlineTimeKovo
{
public:
	using FOnlineTimeKovo::FOnlineTimeKovo;
	FString GetRequestUrl() const { return TimestampRequest->GetURL(); }
	FString GetRequestVerb() const { return TimestampRequest->GetVerb(); }
};
} // namespace

TEST_F(FServiceHooksTest, ServicesBindToANewConnectionAndLetGoWhenItIsRemoved)
{
	StartSubsystem(TEXT("bEnableXmpp=true\n"));
	Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::Verbose);
	Log.SetCategoryVerbosity(LogOnlineChat, ELogVerbosity::Verbose);
	Log.SetCategoryVerbosity(LogOnlineParty, ELogVerbosity::Verbose);
	const IXmppConnectionRef Connection = FXmppModule::Get().CreateConnection(TEXT("hooks-user"));
	ASSERT_FALSE(FXmppBindings(*Connection).Any());

	const TArray<FBaseServiceKovoPtr> Services = FOnlineSubsystemKovoTestAccess::Services(*Subsystem);
	for (const FBaseServiceKovoPtr& Service : Services)
	{
		Service->HandleXmppConnectionCreated(Connection);
	}
	const FXmppBindings Bound(*Connection);
	EXPECT_TRUE(Bound.bMessages);
	EXPECT_TRUE(Bound.bPresence);
	EXPECT_TRUE(Bound.bLoginChanged);
	EXPECT_EQ(Bound.bPrivateChat, Connection->PrivateChat().IsValid());
	EXPECT_EQ(Bound.bRoomChat, Connection->MultiUserChat().IsValid());
	EXPECT_EQ(Bound.bRoomJoin, Connection->MultiUserChat().IsValid());
	EXPECT_EQ(Bound.bRoomMemberExit, Connection->MultiUserChat().IsValid());
	for (const TCHAR* Line : {TEXT("KOVO: FOnlineFriendsKovo::HandleXmppConnectionCreated"), TEXT("KOVO: FOnlinePresenceKovo::HandleXmppConnectionCreated"),
			 TEXT("KOVO: FOnlineSessionKovo::HandleXmppConnectionCreated"), TEXT("OSS::Chat: FOnlineChatKovo::HandleXmppConnectionCreated"),
			 TEXT("OSS::Party: FOnlinePartySystemKovo::HandleXmppConnectionCreated")})
	{
		EXPECT_EQ(Log.CountLines(Line, ELogVerbosity::Verbose), 1) << TCHAR_TO_UTF8(Line);
	}

	for (const FBaseServiceKovoPtr& Service : Services)
	{
		Service->HandleXmppConnectionRemoved(Connection);
	}
	EXPECT_FALSE(FXmppBindings(*Connection).Any()) << "a service left a binding on a removed connection";
	EXPECT_EQ(Log.CountLines(TEXT("HandleXmppConnectionRemoved"), ELogVerbosity::Verbose), 5);

	FXmppModule::Get().RemoveConnection(Connection);
	FXmppModule::Get().ProcessPendingRemovals();
}

TEST_F(FServiceHooksTest, BindingsLapseWithTheServiceWhileTheConnectionLives)
{
	StartSubsystem(TEXT("bEnableXmpp=true\n"));
	const IXmppConnectionRef Connection = FXmppModule::Get().CreateConnection(TEXT("lapse-user"));
	for (const FBaseServiceKovoPtr& Service : FOnlineSubsystemKovoTestAccess::Services(*Subsystem))
	{
		Service->HandleXmppConnectionCreated(Connection);
	}
	// Shut-down releases the services without a removal hook: nothing may call into them later.
	StopSubsystem();
	EXPECT_FALSE(FXmppBindings(*Connection).Any());

	FXmppModule::Get().RemoveConnection(Connection);
	FXmppModule::Get().ProcessPendingRemovals();
}

TEST_F(FServiceHooksTest, OperationsWithoutAResultReportTheirRefusalOnTheNextTick)
{
	StartSubsystem();
	const FUniqueNetIdString User(TEXT("refused-user"));
	TArray<FString> Reports;

	struct FCase
	{
		const TCHAR* Name;
		std::function<void(TArray<FString>&)> Start;
	};
	FOnlineSubsystemKovo& Kovo = *Subsystem;
	const FCase Cases[] = {
		{TEXT("checkout"), [&](TArray<FString>& Out) {
			 Kovo.GetPurchaseInterface()->Checkout(User, FPurchaseCheckoutRequest(),
				 FOnPurchaseCheckoutComplete::CreateLambda([&Out](const FOnlineError& Result, const TSharedRef<FPurchaseReceipt>& Receipt) {
					 Out.Add(FString::Printf(TEXT("%d %s state=%d"), Result.WasSuccessful() ? 1 : 0, *Result.GetErrorMessage().ToString(),
						 static_cast<int32>(Receipt->TransactionState)));
				 }));
		 }},
		{TEXT("groups"), [&](TArray<FString>& Out) {
			 Kovo.GetGroupsInterface()->CreateGroup(User, FGroupDisplayFields(), FOnGroupsRequestDone::CreateLambda([&Out](const FGroupsRequestResult& Result) {
				 Out.Add(FString::Printf(TEXT("status=%d %s"), Result.Status, *Result.ErrorText));
			 }));
		 }},
	};
	const TCHAR* const Expected[] = {
		TEXT("0 Failed to show purchase flow UI. state=3"),
		TEXT("status=0 Invalid user auth for id=refused-user. Need to login first"),
	};
	for (int32 Index = 0; Index < static_cast<int32>(std::size(Cases)); ++Index)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Cases[Index].Name));
		Reports.Empty();
		Cases[Index].Start(Reports);
		EXPECT_TRUE(Reports.IsEmpty()) << "reported inside the call";
		Subsystem->Tick(0.0f);
		ASSERT_EQ(Reports.Num(), 1);
		EXPECT_TRUE(Reports[0].Equals(Expected[Index], ESearchCase::CaseSensitive)) << TCHAR_TO_UTF8(*Reports[0]);
	}
}

TEST_F(FServiceHooksTest, TimeServiceFormsItsRequestFromItsConfiguration)
{
	struct FCase
	{
		const TCHAR* Ini;
		const TCHAR* ExpectedUrl;
	};
	// The subsystem never initialises the time service: it reads its configuration itself.
	const FCase Cases[] = {
		{TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nDomain=backend.test\n"), TEXT("http://backend.test/api/3/timestamp")},
		{TEXT("[OnlineSubsystemKovo.OnlineTimeKovo]\nTimeStampUrl=/api/custom/time\n"), TEXT("http://localhost:8080/api/custom/time")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Ini));
		StartSubsystem(Case.Ini);
		FTimeUrlProbe Time(Subsystem.Get());
		EXPECT_EQ(Time.GetRequestUrl(), FString(Case.ExpectedUrl));
		EXPECT_EQ(Time.GetRequestVerb(), FString(TEXT("GET")));
		StopSubsystem();
	}
}
