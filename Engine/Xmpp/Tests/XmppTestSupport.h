// Shared by the tests that run connections against the real server.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "XmppConnectionStrophe.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

namespace XmppTest
{
struct FUser
{
	FString Id;
	// An access-token-like password, unique per user.
	FString Password;
};

// Everything a connection announced, in order, as "LoginComplete ok", "LoginComplete fail:
// <error>", "LoginChanged LoggedIn", "LogoutComplete ok" and so on.
class FEventLog
{
public:
	explicit FEventLog(const IXmppConnectionRef& InConnection);
	~FEventLog();

	std::vector<std::string> Events;
	// Every handler ran on the game thread.
	bool bAllOnGameThread = true;
	FString LastLoginError;

	bool Has(const std::string& Prefix) const;

private:
	IXmppConnectionRef Connection;
	FDelegateHandle LoginCompleteHandle;
	FDelegateHandle LogoutCompleteHandle;
	FDelegateHandle LoginChangedHandle;
};

class FXmppServerTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite();
	void SetUp() override;
	void TearDown() override;

	static FXmppServerFixture& Server() { return FXmppServerFixture::Shared(); }
	static FXmppModule& Module() { return FXmppModule::Get(); }

	// A user registered on the server with a fresh password.
	FUser NewUser();
	// The backend's account "xmpp-admin" of the test domain, or of the second one.
	static FUser AdminUser(bool bSecondDomain = false);
	// Plain c2s to the test server, no keep-alive pings.
	FXmppServer MakeSettings() const;
	// A new connection under Key (the user's id unless given), set up with Settings.
	IXmppConnectionRef MakeConnection(const FUser& User, const FXmppServer& Settings, const FString& Key = FString());
	// MakeConnection, then Login, pumped until the login completes; fails the test when it
	// does not succeed.
	IXmppConnectionRef LogIn(const FUser& User, const FString& Key = FString());
	IXmppConnectionRef LogIn(const FUser& User, const FXmppServer& Settings, const FString& Key = FString());

	// Waits until the server has handled everything Connection sent so far (its initial presence
	// among them): prosody answers a client's stanzas in order, so a typed message to the own full
	// address that came back means the earlier ones were dealt with.
	static void Barrier(const IXmppConnectionRef& Connection);

	static FXmppConnectionStrophe& Impl(const IXmppConnectionRef& Connection)
	{
		return static_cast<FXmppConnectionStrophe&>(Connection.Get());
	}

private:
	TArray<FString> Keys;
};
} // namespace XmppTest
