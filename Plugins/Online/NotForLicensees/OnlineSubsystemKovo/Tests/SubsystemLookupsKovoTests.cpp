// The subsystem's interface getters, its lookups and its console commands.
#include <gtest/gtest.h>

#include <functional>

#include "CoreMinimal.h"
#include "Interfaces/OnlineChatInterface.h"
#include "Interfaces/OnlineFriendsInterface.h"
#include "Interfaces/OnlineGroupsInterface.h"
#include "Interfaces/OnlineIdentityInterface.h"
#include "Interfaces/OnlineMessageInterface.h"
#include "Interfaces/OnlinePartyInterface.h"
#include "Interfaces/OnlinePresenceInterface.h"
#include "Interfaces/OnlinePurchaseInterface.h"
#include "Interfaces/OnlineSessionInterface.h"
#include "Interfaces/OnlineStoreInterfaceV2.h"
#include "Interfaces/OnlineTimeInterface.h"
#include "Interfaces/OnlineTitleFileInterface.h"
#include "Interfaces/OnlineUserCloudInterface.h"
#include "Interfaces/OnlineUserInterface.h"
#include "OnlineAccessKovo.h"
#include "OnlineAccountMappingKovo.h"
#include "OnlineBuildInfoServiceKovoV2.h"
#include "OnlineCatalogServiceKovo.h"
#include "OnlineChatKovo.h"
#include "OnlineConnectionStatusKovo.h"
#include "OnlineEulaServiceKovo.h"
#include "OnlineFriendsKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineImageServiceKovo.h"
#include "OnlineOrderServiceKovo.h"
#include "OnlinePartyKovo.h"
#include "OnlinePaymentServiceKovo.h"
#include "OnlinePersonaKovo.h"
#include "OnlinePresenceKovo.h"
#include "OnlinePriceEngineServiceKovo.h"
#include "OnlinePurchaseKovo.h"
#include "OnlineServiceAvailabilityKovo.h"
#include "OnlineStompConnectionManagerKovo.h"
#include "OnlineUsersKovo.h"
#include "OnlineWaitingRoomKovo.h"
#include "SubsystemKovoTestFixture.h"
#include "Interfaces/VoiceInterface.h"

using namespace KovoSubsystemTests;

namespace
{
using FSubsystemLookupsTest = FKovoSubsystemFixture;

/** The service object behind an engine interface pointer, or null. */
template <typename InterfaceType>
const FBaseServiceKovo* ServiceOf(const TSharedPtr<InterfaceType, ESPMode::ThreadSafe>& Interface)
{
	return dynamic_cast<const FBaseServiceKovo*>(Interface.Get());
}

class FTestUserInfo : public FOnlineUser
{
public:
	FTestUserInfo(const FString& Id, const FString& InDisplayName) : UserId(MakeShared<FUniqueNetIdString>(Id)), DisplayName(InDisplayName) {}
	virtual FUniqueNetIdRef GetUserId() const override { return UserId; }
	virtual FString GetRealName() const override { return FString(); }
	virtual FString GetDisplayName(const FString& Platform) const override { return Platform.IsEmpty() ? DisplayName : FString(); }
	virtual bool GetUserAttribute(const FString&, FString&) const override { return false; }

private:
	FUniqueNetIdRef UserId;
	FString DisplayName;
};

class FSeededFriendsKovo : public FOnlineFriendsKovo
{
public:
	using FOnlineFriendsKovo::FOnlineFriendsKovo;
	void SetFriends(const FString& LocalUserId, const TArray<FString>& FriendIds)
	{
		TArray<TSharedRef<FOnlineFriendKovo>>& Friends = CachedFriends.FindOrAdd(LocalUserId);
		for (const FString& Id : FriendIds)
		{
			Friends.Add(MakeShared<FOnlineFriendKovo>(nullptr, Id, TEXT("ACCEPTED"), FString()));
		}
	}
};

class FSeededUsersKovo : public FOnlineUsersKovo
{
public:
	using FOnlineUsersKovo::FOnlineUsersKovo;
	void AddUser(const FString& LocalUserId, const FString& Id, const FString& DisplayName)
	{
		UserInfoCache.FindOrAdd(LocalUserId).Add(MakeShared<FTestUserInfo>(Id, DisplayName));
	}
};
} // namespace

TEST_F(FSubsystemLookupsTest, EngineGettersGiveTheirServicesAndTheRestAreEmpty)
{
	StartSubsystem();
	struct FRow
	{
		const TCHAR* Section;
		std::function<const FBaseServiceKovo*()> Get;
	};
	const FOnlineSubsystemKovo& Kovo = *Subsystem;
	const FRow Rows[] = {
		{TEXT("OnlineSubsystemKovo.OnlineSessionKovo"), [&] { return ServiceOf(Kovo.GetSessionInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineFriendsKovo"), [&] { return ServiceOf(Kovo.GetFriendsInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineGroupsKovo"), [&] { return ServiceOf(Kovo.GetGroupsInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlinePartyKovo"), [&] { return ServiceOf(Kovo.GetPartyInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineUserCloudKovo"), [&] { return ServiceOf(Kovo.GetUserCloudInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineTimeKovo"), [&] { return ServiceOf(Kovo.GetTimeInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineIdentityKovo"), [&] { return ServiceOf(Kovo.GetIdentityInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineTitleFileKovo"), [&] { return ServiceOf(Kovo.GetTitleFileInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineStoreKovo"), [&] { return ServiceOf(Kovo.GetStoreV2Interface()); }},
		{TEXT("OnlineSubsystemKovo.OnlinePurchaseKovo"), [&] { return ServiceOf(Kovo.GetPurchaseInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineUsersKovo"), [&] { return ServiceOf(Kovo.GetUserInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineMessagesKovo"), [&] { return ServiceOf(Kovo.GetMessageInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlinePresenceKovo"), [&] { return ServiceOf(Kovo.GetPresenceInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineChatKovo"), [&] { return ServiceOf(Kovo.GetChatInterface()); }},
		{TEXT("OnlineSubsystemKovo.OnlineAccessKovo"), [&] { return Kovo.GetKovoAccess().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineAccountMappingKovo"), [&] { return Kovo.GetKovoAccountMappingService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineBuildInfoKovoV2"), [&] { return Kovo.GetKovoBuildInfoServiceV2().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineCatalogServiceKovo"), [&] { return Kovo.GetKovoCatalogService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineChatKovo"), [&] { return Kovo.GetKovoChatService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineConnectionStatusKovo"), [&] { return Kovo.GetKovoConnectionStatusService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineEulaServiceKovo"), [&] { return Kovo.GetKovoEulaService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineFriendsKovo"), [&] { return Kovo.GetKovoFriendsService().Get(); }},
		{TEXT("OnlineSubsystemKovo.GameServiceKovo"), [&] { return Kovo.GetKovoGameService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineIdentityKovo"), [&] { return Kovo.GetKovoIdentityService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineImageServiceKovo"), [&] { return Kovo.GetKovoImageService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineOrderServiceKovo"), [&] { return Kovo.GetKovoOrderService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlinePartyKovo"), [&] { return Kovo.GetKovoPartyService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlinePaymentServiceKovo"), [&] { return Kovo.GetKovoPaymentService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlinePersonaKovo"), [&] { return Kovo.GetKovoPersonaService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlinePresenceKovo"), [&] { return Kovo.GetKovoPresenceService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlinePriceEngineServiceKovo"), [&] { return Kovo.GetKovoPriceEngineService().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlinePurchaseKovo"), [&] { return Kovo.GetKovoPurchase().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineServiceAvailabilityKovo"), [&] { return Kovo.GetKovoServiceAvailability().Get(); }},
		{TEXT("OnlineSubsystemKovo.StompServiceKovo"), [&] { return Kovo.GetKovoStompConnectionManager().Get(); }},
		{TEXT("OnlineSubsystemKovo.OnlineWaitingRoomKovo"), [&] { return Kovo.GetKovoWaitingRoom().Get(); }},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Row.Section));
		const FBaseServiceKovo* Service = Row.Get();
		ASSERT_NE(Service, nullptr);
		EXPECT_TRUE(Service->GetIniSectionName().Equals(Row.Section, ESearchCase::CaseSensitive));
	}
	EXPECT_TRUE(Kovo.GetVoiceInterface().IsValid());

	EXPECT_FALSE(Kovo.GetSharedCloudInterface().IsValid());
	EXPECT_FALSE(Kovo.GetLeaderboardsInterface().IsValid());
	EXPECT_FALSE(Kovo.GetExternalUIInterface().IsValid());
	EXPECT_FALSE(Kovo.GetStoreInterface().IsValid());
	EXPECT_FALSE(Kovo.GetEventsInterface().IsValid());
	EXPECT_FALSE(Kovo.GetAchievementsInterface().IsValid());
	EXPECT_FALSE(Kovo.GetSharingInterface().IsValid());
	EXPECT_FALSE(Kovo.GetTurnBasedInterface().IsValid());

	// After shut-down only the services that stay until destruction are still there.
	Subsystem->Shutdown();
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Row.Section));
		const FString Section = Row.Section;
		const bool bStays = Section == TEXT("OnlineSubsystemKovo.OnlineUserCloudKovo") || Section == TEXT("OnlineSubsystemKovo.OnlineConnectionStatusKovo");
		EXPECT_EQ(Row.Get() != nullptr, bStays);
	}
	EXPECT_FALSE(Kovo.GetVoiceInterface().IsValid());
	EXPECT_EQ(Kovo.GetAppId(), FString(TEXT("MissingGameServiceForAppId")));
}

TEST_F(FSubsystemLookupsTest, ClientIdPrefersTheServerCredentialOnAServer)
{
	struct FCase
	{
		const TCHAR* Permissions;
		bool bServer;
		const TCHAR* Expected;
	};
	const TCHAR* const Both = TEXT("ServicePermissions=(Name=Client,Id=client-id,Key=k1)\nServicePermissions=(Name=DedicatedServer,Id=server-id,Key=k2)\n");
	const FCase Cases[] = {
		{Both, false, TEXT("client-id")},
		{Both, true, TEXT("server-id")},
		{TEXT("ServicePermissions=(Name=Client,Id=client-id,Key=k1)\n"), true, TEXT("client-id")},
		// A server entry without an id falls back to the client entry.
		{TEXT("ServicePermissions=(Name=Client,Id=client-id,Key=k1)\nServicePermissions=(Name=DedicatedServer,Id=,Key=k2)\n"), true, TEXT("client-id")},
		{TEXT("ServicePermissions=(Name=PurchaseClient,Id=purchase-id,Key=k3)\n"), false, TEXT("")},
		{TEXT("ServicePermissions=(Name=PurchaseClient,Id=purchase-id,Key=k3)\n"), true, TEXT("")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(FString::Printf(TEXT("%s server=%d"), Case.Permissions, Case.bServer ? 1 : 0).Replace(TEXT("\n"), TEXT(" ")).ToUtf8());
		StartSubsystem(FString(TEXT("[OnlineSubsystemKovo.GameServiceKovo]\n")) + Case.Permissions, TEXT("KovoTest"), Case.bServer);
		EXPECT_TRUE(Subsystem->GetClientId().Equals(Case.Expected, ESearchCase::CaseSensitive)) << TCHAR_TO_UTF8(*Subsystem->GetClientId());
		EXPECT_EQ(Subsystem->UseServerPermissions(), Case.bServer);
		StopSubsystem();
	}
}

TEST_F(FSubsystemLookupsTest, OnlyTheProdEnvironmentIsProduction)
{
	struct FCase
	{
		const TCHAR* Environment;
		EOnlineEnvironment::Type Expected;
	};
	const FCase Cases[] = {
		{TEXT("prod"), EOnlineEnvironment::Production},
		{TEXT("PROD"), EOnlineEnvironment::Production},
		{TEXT("Prod"), EOnlineEnvironment::Production},
		{TEXT("Production"), EOnlineEnvironment::Development},
		{TEXT("GameDev"), EOnlineEnvironment::Development},
		{TEXT(""), EOnlineEnvironment::Development},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Environment));
		StartSubsystem(FString::Printf(TEXT("[OnlineSubsystemKovo.GameServiceKovo]\nBackendEnvironment=%s\nAppName=VostrelTest\n"), Case.Environment));
		EXPECT_EQ(Subsystem->GetOnlineEnvironment(), Case.Expected);
		EXPECT_EQ(Subsystem->GetAppId(), FString(TEXT("VostrelTest")));
		StopSubsystem();
	}
}

TEST_F(FSubsystemLookupsTest, FriendIdIsTheFirstFriendWhoseCachedNameMatches)
{
	StartSubsystem();
	Subsystem->GetKovoIdentityService()->AddUserAccount(0, TEXT("me"), TEXT("my-token"));
	const TSharedRef<FSeededFriendsKovo> Friends = MakeShared<FSeededFriendsKovo>(Subsystem.Get());
	const TSharedRef<FSeededUsersKovo> Users = MakeShared<FSeededUsersKovo>(Subsystem.Get());
	FOnlineSubsystemKovoTestAccess::Friends(*Subsystem) = Friends;
	FOnlineSubsystemKovoTestAccess::Users(*Subsystem) = Users;

	Friends->SetFriends(TEXT("me"), {TEXT("f-unknown"), TEXT("f-first"), TEXT("f-second")});
	// "f-unknown" shares the name but was never queried; "f-second" repeats the name of "f-first".
	Users->AddUser(TEXT("me"), TEXT("f-second"), TEXT("Kestrel"));
	Users->AddUser(TEXT("me"), TEXT("f-first"), TEXT("Kestrel"));
	Users->AddUser(TEXT("someone-else"), TEXT("f-unknown"), TEXT("Kestrel"));

	const TSharedPtr<const FUniqueNetId> Found = Subsystem->GetFriendId(TEXT("kESTREL"));
	ASSERT_TRUE(Found.IsValid());
	EXPECT_EQ(Found->ToString(), FString(TEXT("f-first")));
	EXPECT_FALSE(Subsystem->GetFriendId(TEXT("Kestrel2")).IsValid());

	// A logout drops the user's cached friends.
	Friends->HandleLoginChanged(FUniqueNetIdString(TEXT("me")), ELoginStatus::LoggedIn);
	EXPECT_TRUE(Subsystem->GetFriendId(TEXT("Kestrel")).IsValid());
	Friends->HandleLoginChanged(FUniqueNetIdString(TEXT("me")), ELoginStatus::NotLoggedIn);
	Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::Verbose);
	Log.Clear();
	EXPECT_FALSE(Subsystem->GetFriendId(TEXT("Kestrel")).IsValid());
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlineFriendsKovo::GetFriendsList - Unable to find friends lists for me")));
}

TEST_F(FSubsystemLookupsTest, ExecForwardsXmppAndHttpCommandsOnly)
{
	StartSubsystem();
	struct FCase
	{
		const TCHAR* Command;
		bool bHandled;
		const TCHAR* Output; // null: the device receives nothing
	};
	const FCase Cases[] = {
		{TEXT("XMPP"), true, nullptr},
		{TEXT("xmpp DUMP"), true, TEXT("XMPP connections: 0")},
		{TEXT("HtTp test"), true, TEXT("Usage: HTTP TEST <count> <url>")},
		// Handled even when the HTTP module does not understand the rest.
		{TEXT("http NoSuchCommand"), true, nullptr},
		{TEXT("XMPPDUMP"), false, nullptr},
		{TEXT("HTTPS test"), false, nullptr},
		{TEXT("HTTPTEST"), false, nullptr},
		{TEXT("VOICE dump"), false, nullptr},
		{TEXT(""), false, nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Command));
		FTestOutputDevice Device;
		EXPECT_EQ(Subsystem->Exec(nullptr, Case.Command, Device), Case.bHandled);
		if (Case.Output)
		{
			EXPECT_TRUE(Device.HasLine(Case.Output));
		}
		else
		{
			EXPECT_TRUE(Device.Lines.IsEmpty());
		}
	}
}
