// The identity's XMPP login against a real server: the login's XMPP step with the access token
// as the password, a failed XMPP login, a session the server drops and the reconnect countdown,
// a requested logout, and sessions that must not outlive their user.
#include <gtest/gtest.h>

#include <string>

#include "CoreMinimal.h"
#include "IdentityKovoTestFixture.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

using namespace KovoIdentityTests;

namespace
{
class FIdentityXmppTest : public FIdentityKovoTest
{
protected:
	virtual bool ShouldReconnect() const { return true; }

	FString ExtraIni() const override
	{
		const FXmppServerFixture& Server = FXmppServerFixture::Shared();
		// XMPP on for this instance only; pings far apart so that moving the clock sends none.
		return FString::Printf(TEXT("[OnlineSubsystemKovo IdentityTest]\nbEnableXmpp=true\n")
			TEXT("[OnlineSubsystemKovo.XMPP]\nbUseSSL=false\nServerAddr=%s\nServerPort=%d\nDomain=%s\nPingInterval=600\nPingTimeout=600\n")
			TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\nbShouldReconnectXmpp=%s\nReconnectXmppRetryTime=2\n"),
			*FString(Server.GetAddress()), Server.GetPort(), *FString(Server.GetDomain()), ShouldReconnect() ? TEXT("true") : TEXT("false"));
	}

	void SetUp() override
	{
		ASSERT_TRUE(FXmppServerFixture::Shared().IsRunning()) << "the XMPP test server did not start";
		FIdentityKovoTest::SetUp();
		Log.SetCategoryVerbosity(FName(TEXT("LogXmpp")), ELogVerbosity::VeryVerbose);
	}

	void TearDown() override
	{
		FXmppServerFixture& Server = FXmppServerFixture::Shared();
		Server.Resume();
		FIdentityKovoTest::TearDown();
		// The module outlives the subsystem: drop what the test left there.
		for (const FString& Id : AccountIds)
		{
			FXmppModule::Get().RemoveConnection(Id);
		}
		FXmppModule::Get().ProcessPendingRemovals();
		const FString ServerLog(Server.ReadServerLog());
		for (const FString& Value : Secrets)
		{
			EXPECT_FALSE(ServerLog.Contains(Value, ESearchCase::CaseSensitive)) << "secret in the server's log: " << Utf8(Value);
		}
	}

	/** A new account id whose XMPP password on the server is Password (a secret of the test). */
	FString NewAccount(const FString& Password)
	{
		const FString Id = FString::Printf(TEXT("acct%s"), *FGuid::NewGuid().ToString().Left(12).ToLower());
		AccountIds.Add(Id);
		EXPECT_TRUE(FXmppServerFixture::Shared().RegisterUser(Utf8(Id), Utf8(Secret(Password))));
		return Id;
	}

	static FString NewToken() { return TEXT("eg1~xmpp-token-") + FGuid::NewGuid().ToString(); }

	TSharedPtr<IXmppConnection> Connection(const FString& Id) const { return Subsystem->GetXmppConnection(FUniqueNetIdString(Id)); }

	EXmppLoginStatus::Type StatusOf(const FString& Id) const
	{
		const TSharedPtr<IXmppConnection> Found = Connection(Id);
		return Found.IsValid() ? Found->GetLoginStatus() : EXmppLoginStatus::LoggedOut;
	}

	bool WaitForXmppLogin(const FString& Id)
	{
		return PumpUntil([&] { return StatusOf(Id) == EXmppLoginStatus::LoggedIn; });
	}

	/** Moves the clock a little at a time for Seconds, ticking the subsystem each step. */
	void RunFor(double Seconds)
	{
		for (double Done = 0.0; Done < Seconds; Done += 0.25)
		{
			Clock.Advance(0.25);
			PumpFrame();
		}
	}

	TArray<FString> AccountIds;
};

class FIdentityXmppNoReconnectTest : public FIdentityXmppTest
{
protected:
	bool ShouldReconnect() const override { return false; }
};
} // namespace

TEST_F(FIdentityXmppTest, TheLoginEndsOnceTheConnectionHasLoggedInWithTheAccessToken)
{
	const FString Token = NewToken();
	const FString Id = NewAccount(Token);
	EXmppLoginStatus::Type StatusAtLoginComplete = EXmppLoginStatus::ProcessingLogin;
	Identity->AddOnLoginCompleteDelegate_Handle(0, FOnLoginCompleteDelegate::CreateLambda([&](int32, bool, const FUniqueNetId&, const FString&) {
		StatusAtLoginComplete = StatusOf(Id);
	}));

	ASSERT_TRUE(LogIn(UserToken(Id, Token)).IsValid());
	EXPECT_EQ(EventsOf(TEXT("LoginComplete")), TArray<FString>({FString::Printf(TEXT("LoginComplete 0 1 %s "), *Id)})) << EventLog();
	// The login waited for its XMPP step.
	EXPECT_EQ(StatusAtLoginComplete, EXmppLoginStatus::LoggedIn);
	const TSharedPtr<IXmppConnection> Session = Connection(Id);
	ASSERT_TRUE(Session.IsValid());
	EXPECT_TRUE(Session->GetUserJid().Id.Equals(Id, ESearchCase::IgnoreCase));
	EXPECT_EQ(Log.CountLines(TEXT("KOVO: FOnlineIdentityKovo::HandleXmppConnectionCreated"), ELogVerbosity::Log), 1);
	EXPECT_EQ(Log.CountLines(TEXT("KOVO: FOnlineIdentityKovo::OnXmppLoginChanged ") + Session->GetUserJid().GetFullPath() + TEXT(" loggedin")), 1);
}

TEST_F(FIdentityXmppTest, AWrongPasswordFailsTheXmppStepWithTheConnectionsErrorAndTheLoginStillEnds)
{
	const FString Token = NewToken();
	const FString Id = NewAccount(TEXT("not-the-token-") + FGuid::NewGuid().ToString());
	// The user info answers late, so that the XMPP step's report can be read before the login ends.
	ScriptLogin(UserToken(Id, Token));
	Backend.SetReply("GET", Path(*(TEXT("/api/public/account/") + Id)),
		FLoopbackReply::Json(200, Utf8(FString::Printf(TEXT("{\"id\":\"%s\"}"), *Id))).WithDelay(std::chrono::milliseconds(1500)));
	ASSERT_TRUE(Identity->Login(0, FOnlineAccountCredentials(TEXT("dravik"), TEXT("player@example.test"), Secret(TEXT("pa55-xmpp-wrong")))));

	FAsyncLoginStep XmppStep;
	ASSERT_TRUE(PumpUntil([&] {
		const FAsyncLoginSteps* Steps = FOnlineIdentityKovoTestAccess::AsyncLoginTasks(*Identity).Find(Id);
		if (Steps && Steps->Elements[FAsyncLoginSteps::XmppLogin].bComplete)
		{
			XmppStep = Steps->Elements[FAsyncLoginSteps::XmppLogin];
			return true;
		}
		return CountEvents(TEXT("LoginComplete")) > 0;
	})) << "the XMPP step never reported";
	EXPECT_TRUE(XmppStep.bComplete) << EventLog();
	EXPECT_FALSE(XmppStep.bWasSuccessful);
	// The step carries the connection's own reason.
	EXPECT_FALSE(XmppStep.Error.IsEmpty());
	EXPECT_TRUE(Log.HasLine(TEXT("failed: ") + XmppStep.Error, ELogVerbosity::Warning)) << Utf8(XmppStep.Error);
	EXPECT_NE(StatusOf(Id), EXmppLoginStatus::LoggedIn);

	// Only the user info decides the login.
	ASSERT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) > 0; }));
	EXPECT_EQ(EventsOf(TEXT("LoginComplete")), TArray<FString>({FString::Printf(TEXT("LoginComplete 0 1 %s "), *Id)})) << EventLog();

	// A failed login is no drop: nothing tries again.
	const TSharedPtr<IXmppConnection> Failed = Connection(Id);
	RunFor(5.0);
	EXPECT_EQ(Connection(Id), Failed);
}

TEST_F(FIdentityXmppTest, ASessionTheServerEndsIsDroppedAndTheCountdownLogsInAgain)
{
	const FString Token = NewToken();
	const FString Id = NewAccount(Token);
	ASSERT_TRUE(LogIn(UserToken(Id, Token)).IsValid());
	const TSharedPtr<IXmppConnection> First = Connection(Id);
	ASSERT_TRUE(First.IsValid());
	ASSERT_EQ(First->GetLoginStatus(), EXmppLoginStatus::LoggedIn);

	ASSERT_EQ(FXmppServerFixture::Shared().KickUser(Utf8(Id)), 1);
	// The identity removes the connection on its logged-out event; the countdown is armed at 0,
	// so nothing happens until time passes.
	ASSERT_TRUE(PumpUntil([&] { return !Connection(Id).IsValid(); }));
	EXPECT_NE(First->GetLogoutReason(), EXmppLogoutReason::Requested);

	AdvanceAndTick(0.01);
	const TSharedPtr<IXmppConnection> Second = Connection(Id);
	ASSERT_TRUE(Second.IsValid()) << "the countdown did not log the user in again";
	EXPECT_NE(Second, First);
	ASSERT_TRUE(WaitForXmppLogin(Id));

	// Logged in again: the countdown is off, the connection stays.
	RunFor(5.0);
	EXPECT_EQ(Connection(Id), Second);
	EXPECT_EQ(Second->GetLoginStatus(), EXmppLoginStatus::LoggedIn);
}

TEST_F(FIdentityXmppTest, AFailedReconnectIsRetriedAndTryPendingBringsTheRetryForward)
{
	const FString Token = NewToken();
	const FString Id = NewAccount(Token);
	FXmppServerFixture& Server = FXmppServerFixture::Shared();
	ASSERT_TRUE(LogIn(UserToken(Id, Token)).IsValid());

	// The server stops taking the token: the first reconnect attempt fails.
	ASSERT_TRUE(Server.SetPassword(Utf8(Id), Utf8(Secret(TEXT("rotated-") + FGuid::NewGuid().ToString()))));
	ASSERT_EQ(Server.KickUser(Utf8(Id)), 1);
	ASSERT_TRUE(PumpUntil([&] { return !Connection(Id).IsValid(); }));
	AdvanceAndTick(0.01);
	const TSharedPtr<IXmppConnection> Attempt = Connection(Id);
	ASSERT_TRUE(Attempt.IsValid());
	FString Error;
	bool bFailed = false;
	Attempt->OnLoginComplete().AddLambda([&](const FXmppUserJid&, bool bOk, const FString& InError) {
		bFailed = !bOk;
		Error = InError;
	});
	ASSERT_TRUE(PumpUntil([&] { return bFailed; }));

	// The next attempt is 1 to 3 seconds away; the token being valid again brings it forward.
	ASSERT_TRUE(Server.SetPassword(Utf8(Id), Utf8(Token)));
	Identity->TryPendingXmppConnectionNow();
	AdvanceAndTick(0.01);
	const TSharedPtr<IXmppConnection> Retry = Connection(Id);
	ASSERT_TRUE(Retry.IsValid());
	EXPECT_NE(Retry, Attempt);
	EXPECT_TRUE(WaitForXmppLogin(Id));
}

TEST_F(FIdentityXmppNoReconnectTest, WithoutReconnectADroppedSessionIsRemovedAndNothingMore)
{
	const FString Token = NewToken();
	const FString Id = NewAccount(Token);
	ASSERT_TRUE(LogIn(UserToken(Id, Token)).IsValid());
	ASSERT_EQ(FXmppServerFixture::Shared().KickUser(Utf8(Id)), 1);
	ASSERT_TRUE(PumpUntil([&] { return !Connection(Id).IsValid(); }));
	RunFor(5.0);
	EXPECT_FALSE(Connection(Id).IsValid());
	// A later login of the user (here the presence service's way in) makes a new session.
	Identity->LoginXmpp(FUniqueNetIdString(Id));
	EXPECT_TRUE(WaitForXmppLogin(Id));
}

TEST_F(FIdentityXmppTest, ARequestedLogoutEndsTheSessionWithoutAReconnect)
{
	const FString Token = NewToken();
	const FString Id = NewAccount(Token);
	ASSERT_TRUE(LogIn(UserToken(Id, Token)).IsValid());
	const FUniqueNetIdString UserId(Id);

	// The XMPP session alone, the user staying logged in (as the presence service does it): a
	// reconnect would find the account and make a new connection.
	const TSharedPtr<IXmppConnection> First = Connection(Id);
	ASSERT_TRUE(First.IsValid());
	Identity->LogoutXmpp(UserId);
	ASSERT_TRUE(PumpUntil([&] { return !Connection(Id).IsValid(); }));
	EXPECT_EQ(First->GetLogoutReason(), EXmppLogoutReason::Requested);
	RunFor(5.0);
	EXPECT_FALSE(Connection(Id).IsValid()) << "a requested logout was followed by a reconnect";

	// The whole logout, after the session is back.
	Identity->LoginXmpp(UserId);
	ASSERT_TRUE(WaitForXmppLogin(Id));
	const TSharedPtr<IXmppConnection> Second = Connection(Id);
	ASSERT_TRUE(Identity->Logout(0));
	ASSERT_TRUE(PumpUntil([&] { return !Connection(Id).IsValid(); }));
	EXPECT_EQ(Second->GetLogoutReason(), EXmppLogoutReason::Requested);
	RunFor(5.0);
	EXPECT_FALSE(Connection(Id).IsValid());
	EXPECT_EQ(FXmppServerFixture::Shared().KickUser(Utf8(Id)), 0) << "a session is left on the server";
}

TEST_F(FIdentityXmppTest, ALogoutWhileTheSessionIsStillComingUpClosesItOnceItIsUp)
{
	const FString Token = NewToken();
	const FString Id = NewAccount(Token);
	FXmppServerFixture& Server = FXmppServerFixture::Shared();
	ScriptLogin(UserToken(Id, Token));
	// A frozen server keeps the XMPP login waiting while the backend's part goes on.
	ASSERT_TRUE(Server.Suspend());
	ASSERT_TRUE(Identity->Login(0, FOnlineAccountCredentials(TEXT("dravik"), TEXT("player@example.test"), Secret(TEXT("pa55-xmpp-early")))));
	ASSERT_TRUE(PumpUntil([&] { return Connection(Id).IsValid(); }));
	const TSharedPtr<IXmppConnection> Session = Connection(Id);
	ASSERT_EQ(Session->GetLoginStatus(), EXmppLoginStatus::ProcessingLogin);

	// Nothing to log out yet: LogoutXmpp leaves a connection that is logging in alone.
	ASSERT_TRUE(Identity->Logout(0));
	EXPECT_EQ(Session->GetLoginStatus(), EXmppLoginStatus::ProcessingLogin);

	ASSERT_TRUE(Server.Resume());
	ASSERT_TRUE(PumpUntil([&] { return !Connection(Id).IsValid(); })) << "the session of a logged-out user stayed";
	EXPECT_EQ(Session->GetLoginStatus(), EXmppLoginStatus::LoggedOut);
	RunFor(5.0);
	EXPECT_FALSE(Connection(Id).IsValid());
	EXPECT_EQ(Server.KickUser(Utf8(Id)), 0) << "a session is left on the server";
}

TEST_F(FIdentityXmppTest, AUserOtherThanLocalUserZeroLogsInWithItsOwnToken)
{
	const FString Token = NewToken();
	const FString Id = NewAccount(Token);
	Identity->AddUserAccount(1, Id, Secret(Token));
	Identity->LoginXmpp(FUniqueNetIdString(Id));
	EXPECT_TRUE(WaitForXmppLogin(Id));
}
