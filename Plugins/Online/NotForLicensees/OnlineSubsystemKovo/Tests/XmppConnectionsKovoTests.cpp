// The subsystem's XMPP connection of each user: lookups that make nothing, a new connection
// replacing the old one with the services told in order, the settings a new connection gets,
// and such a connection logging in to a real server.
#include <gtest/gtest.h>

#include <string>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "SubsystemKovoTestFixture.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

using namespace KovoSubsystemTests;

namespace
{
/** One connection hook as a service received it. */
struct FHookCall
{
	FString Service;
	FString Hook;
	// Kept for its address alone and never dereferenced, so a recorded call does not keep the
	// connection alive. Addresses tell connections apart only while a test holds a shared pointer
	// to each of them.
	const IXmppConnection* Connection = nullptr;

	// Lets EXPECT_EQ compare whole call lists. The strings are compared case-sensitively because
	// FString's own == ignores case.
	bool operator==(const FHookCall& Other) const
	{
		return Service.Equals(Other.Service, ESearchCase::CaseSensitive) && Hook.Equals(Other.Hook, ESearchCase::CaseSensitive) &&
			Connection == Other.Connection;
	}
};

/** A service that writes the connection hooks it receives into a list shared with other recorders. */
class FHookRecorder : public FBaseServiceKovo
{
public:
	// InCalls is kept by reference and must outlive the recorder. Recorders given the same list
	// interleave their entries, which is what makes the order across services visible.
	FHookRecorder(FOnlineSubsystemKovo* InSubsystem, const TCHAR* InName, TArray<FHookCall>& InCalls)
		: FBaseServiceKovo(InSubsystem, TEXT("Test.HookRecorder")), Name(InName), Calls(InCalls)
	{
	}

	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override
	{
		Calls.Add({Name, TEXT("created"), &Connection.Get()});
	}
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override
	{
		Calls.Add({Name, TEXT("removed"), &Connection.Get()});
	}

private:
	FString Name;
	TArray<FHookCall>& Calls;
};

// The XMPP module and the configuration delegate are reached through statics and outlive a test,
// so this fixture notes the keys it uses and the delegate it found, and puts both right in
// TearDown.
class FXmppConnectionsTest : public FKovoSubsystemFixture
{
protected:
	void SetUp() override
	{
		FKovoSubsystemFixture::SetUp();
		// The game's XMPP configuration stays out unless a test binds its own.
		SavedXmppDelegate = FOnlineSubsystemKovo::GetXmppConfigurationDelegate();
		// The delegate is static, so a binding left in place would change the settings expected by
		// cases that run without a game delegate.
		FOnlineSubsystemKovo::GetXmppConfigurationDelegate().Unbind();
	}

	void TearDown() override
	{
		// The subsystem stops before the module drops the connections, so they are not pulled from
		// under a running subsystem.
		StopSubsystem();
		if (FXmppModule::IsAvailable())
		{
			// A key may be listed more than once, or have no connection left: the settings test
			// adds the same key for each of its cases and removes the connection itself.
			for (const FString& Key : UsedKeys)
			{
				FXmppModule::Get().RemoveConnection(Key);
			}
			// RemoveConnection only queues the removal. Without this step a connection could
			// linger under its key into the next test.
			FXmppModule::Get().ProcessPendingRemovals();
		}
		FOnlineSubsystemKovo::GetXmppConfigurationDelegate() = SavedXmppDelegate;
		FKovoSubsystemFixture::TearDown();
	}

	/** A started subsystem with a recorder first and last in its service list. */
	FOnlineSubsystemKovo& StartWithRecorders(const FString& ExtraIni)
	{
		StartSubsystem(ExtraIni);
		TArray<FBaseServiceKovoPtr>& Services = FOnlineSubsystemKovoTestAccess::Services(*Subsystem);
		// The recorders join after the start, so hooks sent during StartSubsystem are not
		// recorded. Sitting at both ends of the list, they show whether a hook travels the whole
		// list and in which direction.
		Services.Insert(MakeShared<FHookRecorder>(Subsystem.Get(), TEXT("first"), Calls), 0);
		Services.Add(MakeShared<FHookRecorder>(Subsystem.Get(), TEXT("last"), Calls));
		return *Subsystem;
	}

	/** What both recorders receive for one hook, in list order. */
	static TArray<FHookCall> Both(const TCHAR* Hook, const TSharedPtr<IXmppConnection>& Connection)
	{
		// An expected list for a replacement is built from two of these: first and last hear
		// "removed", then first and last hear "created".
		return {{TEXT("first"), Hook, Connection.Get()}, {TEXT("last"), Hook, Connection.Get()}};
	}

	// The id doubles as the connection's key in the module. Noting it here, before anything is
	// created, means TearDown cleans up even when the test stops at a failed assertion.
	FUniqueNetIdString User(const TCHAR* Id)
	{
		UsedKeys.Add(Id);
		return FUniqueNetIdString(Id);
	}

	TArray<FHookCall> Calls;
	TArray<FString> UsedKeys;
	FOnConfigureXmppKovo SavedXmppDelegate;
};
} // namespace

TEST_F(FXmppConnectionsTest, ALookupNeverMakesAConnection)
{
	// XMPP is switched on, so the empty results below come from the lookup itself and not from the
	// switch.
	FOnlineSubsystemKovo& Kovo = StartWithRecorders(TEXT("bEnableXmpp=true\n"));
	const FUniqueNetIdString Nobody = User(TEXT("lookup-user"));
	EXPECT_FALSE(Kovo.GetXmppConnection(Nobody).IsValid());
	// Asks the module directly, which would reveal a connection that the lookup had made but not
	// returned.
	EXPECT_FALSE(FXmppModule::Get().GetConnection(TEXT("lookup-user")).IsValid());
	Kovo.RemoveXmppConnection(Nobody);
	EXPECT_TRUE(Calls.IsEmpty());
}

TEST_F(FXmppConnectionsTest, ANewConnectionReplacesTheOldOneAndTheServicesHearOfBothInOrder)
{
	// bEnableXmpp has to stay ahead of the XMPP header, or it would be read as a key of that
	// section.
	FOnlineSubsystemKovo& Kovo = StartWithRecorders(TEXT("bEnableXmpp=true\n[OnlineSubsystemKovo.XMPP]\nServerAddr=first.host\n"));
	const FUniqueNetIdString Id = User(TEXT("replace-user"));

	// Reuse asked for, but there is nothing to reuse: a new, configured connection.
	const TSharedPtr<IXmppConnection> First = Kovo.CreateXmppConnection(Id, true);
	ASSERT_TRUE(First.IsValid());
	EXPECT_EQ(Calls, Both(TEXT("created"), First));
	EXPECT_EQ(First->GetServer().ServerAddr, FString(TEXT("first.host")));
	EXPECT_EQ(Kovo.GetXmppConnection(Id), First);

	// Reuse: the same connection, neither configured again nor announced.
	Calls.Empty();
	// Changing the ini while the subsystem runs makes any later configuration visible: a
	// connection configured from here on shows second.host, one left alone still shows first.host.
	Ini.Add(TEXT("[OnlineSubsystemKovo.XMPP]\nServerAddr=second.host\n"));
	EXPECT_EQ(Kovo.CreateXmppConnection(Id, true), First);
	EXPECT_TRUE(Calls.IsEmpty());
	EXPECT_EQ(First->GetServer().ServerAddr, FString(TEXT("first.host")));

	// No reuse: every service lets go of the old one before any hears of the new one.
	const TSharedPtr<IXmppConnection> Second = Kovo.CreateXmppConnection(Id, false);
	ASSERT_TRUE(Second.IsValid());
	// First is still held by this test, so its address cannot be reused and the two pointers
	// really mean two connections.
	EXPECT_NE(Second, First);
	// Four calls in a fixed order: removed to first and last with the old connection, then created
	// to first and last with the new one. A service told of both in one go would give a different
	// list.
	TArray<FHookCall> Expected = Both(TEXT("removed"), First);
	Expected.Append(Both(TEXT("created"), Second));
	EXPECT_EQ(Calls, Expected);
	EXPECT_EQ(Second->GetServer().ServerAddr, FString(TEXT("second.host")));

	// The old connection's removal is deferred to the tick and must not take the new one along.
	EXPECT_EQ(Kovo.GetXmppConnection(Id), Second);
	Kovo.Tick(0.0f);
	// Both connections were made under the same key, so a deferred removal that went by key
	// instead of by instance would drop Second in this tick.
	EXPECT_EQ(Kovo.GetXmppConnection(Id), Second);
	EXPECT_EQ(FXmppModule::Get().GetConnection(TEXT("replace-user")), Second);

	Calls.Empty();
	Kovo.RemoveXmppConnection(Id);
	EXPECT_EQ(Calls, Both(TEXT("removed"), Second));
	// The user has no connection at once, with no tick in between, although the module finishes
	// the removal later.
	EXPECT_FALSE(Kovo.GetXmppConnection(Id).IsValid());
	Calls.Empty();
	Kovo.RemoveXmppConnection(Id);
	EXPECT_TRUE(Calls.IsEmpty());
}

TEST_F(FXmppConnectionsTest, WithXmppOffTheSubsystemNeitherMakesNorFindsNorRemovesConnections)
{
	FOnlineSubsystemKovo& Kovo = StartWithRecorders(TEXT("bEnableXmpp=false\n"));
	const FUniqueNetIdString Id = User(TEXT("off-user"));
	// A connection that someone else made under the user's key.
	const IXmppConnectionRef Foreign = FXmppModule::Get().CreateConnection(TEXT("off-user"));

	EXPECT_FALSE(Kovo.CreateXmppConnection(Id, false).IsValid());
	// Asking for reuse is the telling case: the module does hold a connection under this key, and
	// it must not be handed out.
	EXPECT_FALSE(Kovo.CreateXmppConnection(Id, true).IsValid());
	EXPECT_FALSE(Kovo.GetXmppConnection(Id).IsValid());
	Kovo.RemoveXmppConnection(Id);
	EXPECT_TRUE(Calls.IsEmpty());
	// Foreign has survived the RemoveXmppConnection call above. TearDown removes it through the
	// key that User noted.
	EXPECT_EQ(FXmppModule::Get().GetConnection(TEXT("off-user")), Foreign.ToSharedPtr());
}

TEST_F(FXmppConnectionsTest, NewConnectionSettingsComeFromTheConnectionTheGameThenTheIni)
{
	// Name labels the case, the next fields set up its sources, and the fields from ServerAddr on
	// are the settings expected afterwards.
	struct FCase
	{
		const TCHAR* Name;
		const TCHAR* Ini;
		// Selects the override section. The cases fix the precedence: DRAVIKAPP wins over
		// DRAVIKENV, and KOVOCONFIG counts when neither is given.
		const TCHAR* CommandLine;
		bool bGameDelegate;
		// What the game delegate is given as the override name.
		const TCHAR* DelegateOverride;
		const TCHAR* ServerAddr;
		int32 ServerPort;
		const TCHAR* Domain;
		bool bUseSSL;
		float PingInterval;
		float PingTimeout;
		bool bPrivateChatFriendsOnly;
	};
	// The connection starts with preset.host:1234 preset.domain, no SSL, pings 60 / 90; the game
	// delegate gives game.host:5222 game.domain with SSL.
	const FCase Cases[] = {
		{TEXT("nothing applies"), TEXT(""), TEXT(""), false, nullptr,
			TEXT("preset.host"), 1234, TEXT("preset.domain"), false, 60.0f, 90.0f, false},
		{TEXT("the game"), TEXT(""), TEXT(""), true, TEXT(""),
			TEXT("game.host"), 5222, TEXT("game.domain"), true, 60.0f, 90.0f, false},
		{TEXT("ini over the game"), TEXT("[OnlineSubsystemKovo.XMPP]\nServerAddr=ini.host\nServerPort=5290\nbUseSSL=false\nbPrivateChatFriendsOnly=true\n"), TEXT(""), true, TEXT(""),
			TEXT("ini.host"), 5290, TEXT("game.domain"), false, 60.0f, 90.0f, true},
		{TEXT("override section over the base one"),
			TEXT("[OnlineSubsystemKovo.XMPP]\nServerAddr=ini.host\nDomain=ini.domain\n[OnlineSubsystemKovo.XMPP Stage]\nServerAddr=stage.host\n"),
			TEXT("-DRAVIKENV=Stage"), true, TEXT("Stage"),
			TEXT("stage.host"), 5222, TEXT("ini.domain"), true, 60.0f, 90.0f, false},
		{TEXT("DRAVIKAPP before DRAVIKENV"),
			TEXT("[OnlineSubsystemKovo.XMPP Stage]\nServerAddr=stage.host\n[OnlineSubsystemKovo.XMPP Live]\nServerAddr=live.host\n"),
			TEXT("-DRAVIKENV=Stage -DRAVIKAPP=Live"), true, TEXT("Live"),
			TEXT("live.host"), 5222, TEXT("game.domain"), true, 60.0f, 90.0f, false},
		{TEXT("KOVOCONFIG when the others are absent"), TEXT("[OnlineSubsystemKovo.XMPP Cfg]\nServerPort=5999\n"),
			TEXT("-KOVOCONFIG=Cfg"), false, nullptr,
			TEXT("preset.host"), 5999, TEXT("preset.domain"), false, 60.0f, 90.0f, false},
		{TEXT("pings raised to one second"), TEXT("[OnlineSubsystemKovo.XMPP]\nPingInterval=0.5\nPingTimeout=0.2\n"), TEXT(""), false, nullptr,
			TEXT("preset.host"), 1234, TEXT("preset.domain"), false, 1.0f, 1.0f, false},
		{TEXT("timeout capped at the interval"), TEXT("[OnlineSubsystemKovo.XMPP]\nPingInterval=10\nPingTimeout=20\n"), TEXT(""), false, nullptr,
			TEXT("preset.host"), 1234, TEXT("preset.domain"), false, 10.0f, 10.0f, false},
		{TEXT("an absent timeout is not capped"), TEXT("[OnlineSubsystemKovo.XMPP]\nPingInterval=10\n"), TEXT(""), false, nullptr,
			TEXT("preset.host"), 1234, TEXT("preset.domain"), false, 10.0f, 90.0f, false},
		{TEXT("the cap only in the pass that read the timeout"),
			TEXT("[OnlineSubsystemKovo.XMPP]\nPingInterval=30\nPingTimeout=20\n[OnlineSubsystemKovo.XMPP Live]\nPingInterval=10\n"),
			TEXT("-DRAVIKAPP=Live"), false, nullptr,
			TEXT("preset.host"), 1234, TEXT("preset.domain"), false, 10.0f, 20.0f, false},
	};

	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Name));
		// Lives until the end of the iteration, so it covers the subsystem's start as well as
		// ConfigureXmppConnection.
		KovoRequestTests::FScopedCommandLine CommandLine(Case.CommandLine);
		FOnlineSubsystemKovo& Kovo = StartWithRecorders(FString(TEXT("bEnableXmpp=true\n"))
			+ TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nAppName=VostrelXmppTest\n") + Case.Ini);
		// The marker separates a delegate that never ran from one that ran with an empty override
		// name, which is what the case "the game" expects.
		FString GivenOverride(TEXT("<not called>"));
		if (Case.bGameDelegate)
		{
			// The lambda refers to a local of this iteration, so it must be unbound before the
			// iteration ends. It leaves the pings alone, which is why they stay 60 / 90 unless the
			// ini sets them.
			FOnlineSubsystemKovo::GetXmppConfigurationDelegate().BindLambda([&GivenOverride](const FString& OverrideName, FXmppServer& Settings) {
				GivenOverride = OverrideName;
				Settings.ServerAddr = TEXT("game.host");
				Settings.ServerPort = 5222;
				Settings.Domain = TEXT("game.domain");
				Settings.bUseSSL = true;
			});
		}

		// Made through the module and not through CreateXmppConnection, which would configure the
		// connection before the preset could be put in place.
		const IXmppConnectionRef Connection = FXmppModule::Get().CreateConnection(TEXT("settings-user"));
		UsedKeys.Add(TEXT("settings-user"));
		FXmppServer Preset;
		Preset.ServerAddr = TEXT("preset.host");
		Preset.ServerPort = 1234;
		Preset.Domain = TEXT("preset.domain");
		Preset.bUseSSL = false;
		Preset.PingInterval = 60.0f;
		Preset.PingTimeout = 90.0f;
		// Differs from the AppName in the ini, so the check below proves that the value was
		// overwritten.
		Preset.AppId = TEXT("preset-app");
		Preset.ClientResource = TEXT("kept");
		Connection->SetServer(Preset);

		// Each source overwrites only the fields it sets: preset, game delegate, base section,
		// override section. In "override section over the base one" the address goes preset.host,
		// game.host, ini.host, stage.host; the domain ends at ini.domain, and port 5222 and SSL
		// remain from the game.
		Kovo.ConfigureXmppConnection(Connection);
		const FXmppServer& Settings = Connection->GetServer();
		EXPECT_EQ(Settings.ServerAddr, FString(Case.ServerAddr));
		EXPECT_EQ(Settings.ServerPort, Case.ServerPort);
		EXPECT_EQ(Settings.Domain, FString(Case.Domain));
		EXPECT_EQ(Settings.bUseSSL, Case.bUseSSL);
		EXPECT_FLOAT_EQ(Settings.PingInterval, Case.PingInterval);
		// The cap is applied per section read. With 30 / 20 in the base section and only an
		// interval of 10 in Live, the first pass keeps 20 because it is below 30, and the second
		// reads no timeout, so 20 stays although it now exceeds the interval. Values under one
		// second are raised first: 0.5 / 0.2 becomes 1 / 1.
		EXPECT_FLOAT_EQ(Settings.PingTimeout, Case.PingTimeout);
		EXPECT_EQ(Settings.bPrivateChatFriendsOnly, Case.bPrivateChatFriendsOnly);
		EXPECT_TRUE(Settings.AppId.Equals(TEXT("VostrelXmppTest"), ESearchCase::CaseSensitive)) << Settings.AppId.ToUtf8();
		// Fields that are not the subsystem's keep the connection's values.
		EXPECT_EQ(Settings.ClientResource, FString(TEXT("kept")));
		if (Case.bGameDelegate)
		{
			EXPECT_TRUE(GivenOverride.Equals(Case.DelegateOverride, ESearchCase::CaseSensitive)) << GivenOverride.ToUtf8();
		}

		// The checks above are all EXPECTs, so a failing case still gets here. The removal is
		// completed at once because the next case creates a connection under the same key, and the
		// subsystem stops so that the next one starts with its own ini.
		FOnlineSubsystemKovo::GetXmppConfigurationDelegate().Unbind();
		FXmppModule::Get().RemoveConnection(Connection);
		FXmppModule::Get().ProcessPendingRemovals();
		StopSubsystem();
	}
}

TEST_F(FXmppConnectionsTest, TheServiceConfigurationsOverrideDelegateDoesNotChooseTheXmppSection)
{
	FGetKovoConfigOverrideDelegate& OverrideDelegate = FServiceConfigKovo::GetKovoConfigOverrideDelegate();
	const FGetKovoConfigOverrideDelegate SavedOverride = OverrideDelegate;
	// Names a section that exists in the ini below, so following this delegate by mistake would
	// show as live.host.
	OverrideDelegate.BindLambda([] { return FString(TEXT("Live")); });

	FOnlineSubsystemKovo& Kovo = StartWithRecorders(TEXT("bEnableXmpp=true\n[OnlineSubsystemKovo.XMPP]\nServerAddr=base.host\n")
		TEXT("[OnlineSubsystemKovo.XMPP Live]\nServerAddr=live.host\n"));
	FString GivenOverride(TEXT("<not called>"));
	FOnlineSubsystemKovo::GetXmppConfigurationDelegate().BindLambda(
		[&GivenOverride](const FString& OverrideName, FXmppServer&) { GivenOverride = OverrideName; });
	const TSharedPtr<IXmppConnection> Connection = Kovo.CreateXmppConnection(User(TEXT("override-user")), false);
	// Restored before the first ASSERT, which returns from the test on failure and would otherwise
	// leave the static delegate bound for later tests.
	OverrideDelegate = SavedOverride;

	ASSERT_TRUE(Connection.IsValid());
	EXPECT_EQ(Connection->GetServer().ServerAddr, FString(TEXT("base.host")));
	// Also proves that the game's delegate ran, since the marker it replaces is not empty.
	EXPECT_TRUE(GivenOverride.IsEmpty()) << GivenOverride.ToUtf8();
}

TEST_F(FXmppConnectionsTest, TheReplacingConnectionLogsInToTheIniServerAfterTheOldOneIsDropped)
{
	FXmppServerFixture& Server = FXmppServerFixture::Shared();
	ASSERT_TRUE(Server.IsRunning()) << "the XMPP test server did not start";
	// A random name keeps accounts on the shared server from colliding. It is lowered because XMPP
	// folds the user part of an address to lower case, and the id must match it.
	const FString AccountId = FString::Printf(TEXT("conn%s"), *FGuid::NewGuid().ToString().Left(12).ToLower());
	const FString Password = TEXT("tok-") + FGuid::NewGuid().ToString();
	ASSERT_TRUE(Server.RegisterUser(AccountId.ToUtf8(), Password.ToUtf8()));

	FOnlineSubsystemKovo& Kovo = StartWithRecorders(FString::Printf(TEXT("bEnableXmpp=true\n")
		TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nAppName=VostrelXmppTest\n")
		TEXT("[OnlineSubsystemKovo.XMPP]\nbUseSSL=false\nServerAddr=%s\nServerPort=%d\nDomain=%s\nPingInterval=60\n"),
		*FString(Server.GetAddress()), Server.GetPort(), *FString(Server.GetDomain())));
	const FUniqueNetIdString Id = User(*AccountId);
	// The identity follows every connection and keeps none for a user who is not logged in.
	Kovo.GetKovoIdentityService()->AddUserAccount(0, AccountId, Password);

	const TSharedPtr<IXmppConnection> Old = Kovo.CreateXmppConnection(Id, false);
	const TSharedPtr<IXmppConnection> New = Kovo.CreateXmppConnection(Id, false);
	ASSERT_TRUE(Old.IsValid() && New.IsValid());
	// Carries out the deferred removal of Old before the login starts. The next check stops the
	// test if New went with it.
	Kovo.Tick(0.0f);
	ASSERT_EQ(Kovo.GetXmppConnection(Id), New);

	bool bDone = false;
	bool bSuccess = false;
	FString Error;
	// Added before Login so that no completion is missed. bDone is set on failure too, so a
	// refused login ends the wait at once and its error text reaches the output.
	New->OnLoginComplete().AddLambda([&](const FXmppUserJid&, bool bWasSuccess, const FString& InError) {
		bDone = true;
		bSuccess = bWasSuccess;
		Error = InError;
	});
	New->Login(AccountId, Password);
	ASSERT_TRUE(KovoTesting::PumpUntil([&] {
		Kovo.Tick(0.0f);
		return bDone;
	}));
	EXPECT_TRUE(bSuccess) << Error.ToUtf8();
	EXPECT_EQ(New->GetLoginStatus(), EXmppLoginStatus::LoggedIn);
	// Logging in must neither replace nor drop the user's connection.
	EXPECT_EQ(Kovo.GetXmppConnection(Id), New);
	// The resource that other users see names the subsystem's application.
	FString AppId;
	FString Platform;
	EXPECT_TRUE(FXmppUserJid::ParseResource(New->GetUserJid().Resource, AppId, Platform)) << New->GetUserJid().GetFullPath().ToUtf8();
	// Follows the name all the way: AppName in the ini becomes the connection's AppId, which
	// becomes part of the resource in the logged-in address.
	EXPECT_EQ(AppId, FString(TEXT("VostrelXmppTest")));
	// Old can still be asked because the test holds it. It was never told to log in, and the login
	// on New must not have reached it.
	EXPECT_EQ(Old->GetLoginStatus(), EXmppLoginStatus::LoggedOut);
}
