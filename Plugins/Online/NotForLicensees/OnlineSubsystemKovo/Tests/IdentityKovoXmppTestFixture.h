// A subsystem with XMPP on, against the shared test XMPP server, plus connections of the XMPP
// module alone that play other users or the backend.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "IdentityKovoRestTestFixtures.h"
#include "Misc/Guid.h"
#include "OnlineSubsystemKovoTestAccess.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

namespace IdentityKovoRestTests
{
class FIdentityXmppTest : public FIdentityRestTest
{
protected:
	FString ExtraIni() const override
	{
		const FXmppServerFixture& Server = FXmppServerFixture::Shared();
		return FString::Printf(TEXT("[OnlineSubsystemKovo KovoRequestTest]\nbEnableXmpp=true\n")
			TEXT("[OnlineSubsystemKovo.XMPP]\nbUseSSL=false\nServerAddr=%s\nServerPort=%d\nDomain=%s\nPingInterval=600\nPingTimeout=600\n"),
			*FString(Server.GetAddress()), Server.GetPort(), *FString(Server.GetDomain()));
	}

	void SetUp() override
	{
		ASSERT_TRUE(FXmppServerFixture::Shared().IsRunning()) << "the XMPP test server did not start";
		FIdentityRestTest::SetUp();
	}

	// Removes the module's own connections and the subsystem's connections of these users.
	void ReleaseXmpp(std::initializer_list<FString> SubsystemUsers)
	{
		for (const FString& Key : ModuleKeys)
		{
			FXmppModule::Get().RemoveConnection(Key);
		}
		if (Subsystem.IsValid())
		{
			for (const FString& User : SubsystemUsers)
			{
				Subsystem->RemoveXmppConnection(FStringNetId(User));
			}
		}
		FXmppModule::Get().ProcessPendingRemovals();
	}

	// An account on the XMPP server, named Prefix + a fresh suffix; its password is kept out of logs.
	FString NewXmppAccount(const TCHAR* Prefix, const FString& Password)
	{
		const FString Id = FString::Printf(TEXT("%s%s"), Prefix, *FGuid::NewGuid().ToString().Left(12).ToLower());
		EXPECT_TRUE(FXmppServerFixture::Shared().RegisterUser(Utf8(Id), Utf8(Password)));
		AddSecret(Password);
		return Id;
	}

	bool LogInXmpp(const IXmppConnectionRef& Connection, const FString& Id, const FString& Password)
	{
		FString Error;
		bool bDone = false;
		const FDelegateHandle Handle = Connection->OnLoginComplete().AddLambda([&](const FXmppUserJid&, bool, const FString& InError) { Error = InError; bDone = true; });
		Connection->Login(Id, Password);
		const bool bLoggedIn = Pump([&] { return bDone; }) && Connection->GetLoginStatus() == EXmppLoginStatus::LoggedIn;
		Connection->OnLoginComplete().Remove(Handle);
		EXPECT_TRUE(bLoggedIn) << Utf8(Error) << " status=" << static_cast<int>(Connection->GetLoginStatus()) << " " << Utf8(Connection->GetServer().ServerAddr) << ":" << Connection->GetServer().ServerPort;
		return bLoggedIn;
	}

	// A connection of the module alone (not the subsystem's) under Key, logged in on Domain with
	// AppId; its rooms are on MucDomain ("muc.<Domain>" when empty).
	IXmppConnectionRef ModuleConnection(const FString& Key, const FString& Id, const FString& Password, const std::string& Domain, const TCHAR* AppId,
		const FString& MucDomain = FString())
	{
		const FXmppServerFixture& Server = FXmppServerFixture::Shared();
		ModuleKeys.Add(Key);
		IXmppConnectionRef Connection = FXmppModule::Get().CreateConnection(Key);
		FXmppServer Settings;
		Settings.ServerAddr = FString(Server.GetAddress());
		Settings.ServerPort = Server.GetPort();
		Settings.Domain = FString(Domain);
		Settings.bUseSSL = false;
		Settings.PingInterval = 0.0f;
		Settings.AppId = AppId;
		Settings.MucDomain = MucDomain;
		Connection->SetServer(Settings);
		EXPECT_TRUE(LogInXmpp(Connection, Id, Password));
		return Connection;
	}

	// The subsystem's connection of the user, not logged in yet. The identity that Init made is
	// replaced by the test one and knows no account: it would close the session of an account it
	// does not know, so it is told to let go of the connection.
	TSharedPtr<IXmppConnection> SubsystemConnection(const FString& User)
	{
		TSharedPtr<IXmppConnection> Connection = Subsystem->CreateXmppConnection(FStringNetId(User), false);
		EXPECT_TRUE(Connection.IsValid());
		if (!Connection.IsValid())
		{
			return nullptr;
		}
		for (const FBaseServiceKovoPtr& Service : FOnlineSubsystemKovoTestAccess::Services(*Subsystem))
		{
			if (Service.IsValid() && Service.Get() != static_cast<FBaseServiceKovo*>(Identity.Get()) && Service->GetIniSectionName() == Identity->GetIniSectionName())
			{
				Service->HandleXmppConnectionRemoved(Connection.ToSharedRef());
			}
		}
		return Connection;
	}

	// The subsystem's connection of Id, logged in over XMPP; null after a failed expectation.
	TSharedPtr<IXmppConnection> LogInSubsystemConnection(const FString& Id, const FString& Password)
	{
		TSharedPtr<IXmppConnection> Connection = SubsystemConnection(Id);
		return Connection.IsValid() && LogInXmpp(Connection.ToSharedRef(), Id, Password) ? Connection : nullptr;
	}

	TArray<FString> ModuleKeys;
};

/**
 * One user, new on the XMPP server and logged in as local user 0 (UserId), whose subsystem
 * connection is logged in over XMPP (UserConnection), and who receives what connections of the
 * module alone send as the backend or as others.
 */
class FXmppUserTest : public FIdentityXmppTest
{
protected:
	// What the fixture's account names begin with.
	virtual const TCHAR* AccountPrefix() const = 0;
	// The fixture's own listeners, in place before the user's connection logs in.
	virtual void ListenBeforeLogin() {}

	void SetUp() override
	{
		FIdentityXmppTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		UserId = NewAccount(UserPassword);
		LogInUser(0, UserId, UserPassword);
		AddSecret(FString(FXmppServerFixture::Shared().GetAdminPassword()));
		ListenBeforeLogin();
		UserConnection = SubsystemConnection(UserId);
		ASSERT_TRUE(UserConnection.IsValid());
		UserConnection->Messages()->OnMessageReceived().AddLambda(
			[this](const IXmppConnectionRef&, const FXmppUserJid&, const FXmppMessageRef& Message) { Markers.Add(Message->Payload); });
		ASSERT_TRUE(LogInXmpp(UserConnection.ToSharedRef(), UserId, UserPassword));
	}

	void TearDown() override
	{
		ReleaseXmpp({UserId});
		FIdentityXmppTest::TearDown();
	}

	FString NewAccount(const FString& Password)
	{
		return NewXmppAccount(AccountPrefix(), Password);
	}

	/** A connection of the module alone (not the subsystem's), logged in on Domain. */
	IXmppConnectionRef Sender(const FString& Key, const FString& Id, const FString& Password, const std::string& Domain)
	{
		return ModuleConnection(Key, Id, Password, Domain, TEXT("Backend"));
	}

	/** The backend's service of the user's own domain; the one sender whose notifications count. */
	IXmppConnectionRef AdminSender()
	{
		const FXmppServerFixture& Server = FXmppServerFixture::Shared();
		return Sender(TEXT("xmpp-admin"), TEXT("xmpp-admin"), FString(Server.GetAdminPassword()), Server.GetDomain());
	}

	/** Another user of the user's domain, on an account of its own. */
	IXmppConnectionRef MallorySender()
	{
		const FString MalloryPassword = TEXT("mallory-") + FGuid::NewGuid().ToString();
		const FString MalloryId = NewAccount(MalloryPassword);
		return Sender(MalloryId, MalloryId, MalloryPassword, FXmppServerFixture::Shared().GetDomain());
	}

	/** The service of another domain, under the same name as the user's own. */
	IXmppConnectionRef OtherAdminSender()
	{
		const FXmppServerFixture& Server = FXmppServerFixture::Shared();
		return Sender(TEXT("xmpp-admin-second"), TEXT("xmpp-admin"), FString(Server.GetSecondAdminPassword()), Server.GetSecondDomain());
	}

	/** Sends Type + Payload to the user, then a marker; returns once the marker arrived (so the first was handled). */
	void Send(const IXmppConnectionRef& From, const FString& Type, const FString& Payload)
	{
		static int32 Counter = 0;
		const FString Marker = FString::Printf(TEXT("marker-%d"), ++Counter);
		FXmppMessage Message;
		Message.ToJid.Domain = FString(FXmppServerFixture::Shared().GetDomain());
		Message.Type = Type;
		Message.Payload = Payload;
		ASSERT_TRUE(From->Messages()->SendMessage(UserId, Message));
		Message.Type = TEXT("com.kovo.test.marker");
		Message.Payload = Marker;
		ASSERT_TRUE(From->Messages()->SendMessage(UserId, Message));
		ASSERT_TRUE(Pump([&] { return Markers.Contains(Marker); }));
	}

	const FString UserPassword = TEXT("xmpp-user-") + FGuid::NewGuid().ToString();
	FString UserId;
	TSharedPtr<IXmppConnection> UserConnection;
	TArray<FString> Markers;
};
} // namespace IdentityKovoRestTests
