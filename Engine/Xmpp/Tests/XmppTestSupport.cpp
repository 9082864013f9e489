/*
 * Gives each server test its users, settings and connections, and records what a connection
 * announces. The suite loads the module and touches the shared server once, and SetUp then checks
 * both before each test. LogIn builds on MakeConnection, which notes every key it uses so that
 * TearDown can remove those connections. Waiting is done by pumping until a flag set in a delegate
 * handler turns true, so handlers are registered before the call that triggers them.
 */
#include "XmppTestSupport.h"

namespace XmppTest
{
FEventLog::FEventLog(const IXmppConnectionRef& InConnection)
	: Connection(InConnection)
{
	// The handlers capture this, so their handles are kept for the destructor to remove.
	LoginCompleteHandle = Connection->OnLoginComplete().AddLambda(
		[this](const FXmppUserJid&, bool bWasSuccess, const FString& Error)
		{
			// One call off the game thread turns the flag false for good; later good calls cannot
			// restore it.
			bAllOnGameThread &= IsInGameThread();
			Events.push_back(bWasSuccess ? std::string("LoginComplete ok") : "LoginComplete fail: " + Error.ToUtf8());
			LastLoginError = Error;
		});
	LogoutCompleteHandle = Connection->OnLogoutComplete().AddLambda(
		[this](const FXmppUserJid&, bool bWasSuccess, const FString& Error)
		{
			bAllOnGameThread &= IsInGameThread();
			Events.push_back(bWasSuccess ? std::string("LogoutComplete ok") : "LogoutComplete fail: " + Error.ToUtf8());
		});
	LoginChangedHandle = Connection->OnLoginChanged().AddLambda(
		[this](const FXmppUserJid&, EXmppLoginStatus::Type Status)
		{
			bAllOnGameThread &= IsInGameThread();
			Events.push_back(std::string("LoginChanged ") + FString(EXmppLoginStatus::ToString(Status)).ToUtf8());
		});
}

FEventLog::~FEventLog()
{
	// The connection is shared and may outlive the log; a handler left behind would write into a
	// destroyed object.
	Connection->OnLoginComplete().Remove(LoginCompleteHandle);
	Connection->OnLogoutComplete().Remove(LogoutCompleteHandle);
	Connection->OnLoginChanged().Remove(LoginChangedHandle);
}

bool FEventLog::Has(const std::string& Prefix) const
{
	for (const std::string& Event : Events)
	{
		// Searching back from position 0 matches only at the start: "LoginComplete" finds
		// "LoginComplete ok", while "ok" does not.
		if (Event.rfind(Prefix, 0) == 0)
		{
			return true;
		}
	}
	return false;
}

void FXmppServerTest::SetUpTestSuite()
{
	FModuleManager::Get().LoadModule(TEXT("XMPP"));
	Server();
}

void FXmppServerTest::SetUp()
{
	// A fatal failure here makes gtest skip the test body, but TearDown still runs.
	ASSERT_TRUE(FXmppModule::IsAvailable());
	ASSERT_TRUE(Server().IsRunning()) << "the XMPP test server did not start";
}

void FXmppServerTest::TearDown()
{
	for (const FString& Key : Keys)
	{
		Module().RemoveConnection(Key);
	}
	Module().ProcessPendingRemovals();
}

FUser FXmppServerTest::NewUser()
{
	static int32 Counter = 0;
	FUser User;
	// The counter separates users within one run, the GUID part those of different runs that meet
	// the same server data.
	User.Id = FString::Printf(TEXT("user%d%s"), ++Counter, *FGuid::NewGuid().ToString().Left(8).ToLower());
	User.Password = TEXT("tok~") + FGuid::NewGuid().ToString() + FGuid::NewGuid().ToString();
	EXPECT_TRUE(Server().RegisterUser(User.Id.ToUtf8(), User.Password.ToUtf8()));
	return User;
}

FUser FXmppServerTest::AdminUser(bool bSecondDomain)
{
	FUser User;
	// Both domains use the same id and differ in password, so the login settings must name the
	// matching domain.
	User.Id = FString(FXmppServerFixture::GetAdminUser());
	User.Password = FString(bSecondDomain ? Server().GetSecondAdminPassword() : Server().GetAdminPassword());
	return User;
}

FXmppServer FXmppServerTest::MakeSettings() const
{
	FXmppServer Settings;
	Settings.ServerAddr = FString(Server().GetAddress());
	Settings.ServerPort = Server().GetPort();
	Settings.Domain = FString(Server().GetDomain());
	Settings.bUseSSL = false;
	Settings.AppId = TEXT("KovoTestApp");
	Settings.Platform = TEXT("TestPlatform");
	Settings.PingInterval = 0.0f;
	return Settings;
}

IXmppConnectionRef FXmppServerTest::MakeConnection(const FUser& User, const FXmppServer& Settings, const FString& Key)
{
	const FString UsedKey = Key.IsEmpty() ? User.Id : Key;
	Keys.Add(UsedKey);
	IXmppConnectionRef Connection = Module().CreateConnection(UsedKey);
	Connection->SetServer(Settings);
	return Connection;
}

void FXmppServerTest::Barrier(const IXmppConnectionRef& Connection)
{
	static int32 Counter = 0;
	// A fresh marker for each call keeps a late message of an earlier barrier from ending this
	// wait.
	const FString Marker = FString::Printf(TEXT("barrier-%d"), ++Counter);
	bool bBack = false;
	const FDelegateHandle Handle = Connection->Messages()->OnMessageReceived().AddLambda(
		[&](const IXmppConnectionRef&, const FXmppUserJid&, const FXmppMessageRef& Message) { bBack |= Message->Payload == Marker; });
	FXmppMessage Message;
	Message.Type = TEXT("com.kovo.test.barrier");
	Message.Payload = Marker;
	Message.ToJid = Connection->GetUserJid();
	ASSERT_TRUE(Connection->Messages()->SendMessage(Connection->GetUserJid().Id, Message));
	EXPECT_TRUE(KovoTesting::PumpUntil([&] { return bBack; }));
	Connection->Messages()->OnMessageReceived().Remove(Handle);
}

IXmppConnectionRef FXmppServerTest::LogIn(const FUser& User, const FString& Key)
{
	return LogIn(User, MakeSettings(), Key);
}

IXmppConnectionRef FXmppServerTest::LogIn(const FUser& User, const FXmppServer& Settings, const FString& Key)
{
	IXmppConnectionRef Connection = MakeConnection(User, Settings, Key);
	bool bDone = false;
	bool bSuccess = false;
	FString Error;
	// Registered before Login, so that the result cannot be missed. A failed login also sets bDone
	// and ends the wait at once.
	const FDelegateHandle Handle = Connection->OnLoginComplete().AddLambda(
		[&](const FXmppUserJid&, bool bWasSuccess, const FString& InError)
		{
			bDone = true;
			bSuccess = bWasSuccess;
			Error = InError;
		});
	Connection->Login(User.Id, User.Password);
	EXPECT_TRUE(KovoTesting::PumpUntil([&] { return bDone; })) << "no login result for " << User.Id.ToUtf8();
	EXPECT_TRUE(bSuccess) << Error.ToUtf8();
	// The handler refers to locals of this call and must go before they do. The checks above are
	// EXPECTs, so this line is reached after a failure too.
	Connection->OnLoginComplete().Remove(Handle);
	return Connection;
}
} // namespace XmppTest
