/*
 * Runs connections through login, logout and loss of the session against a test server, and checks
 * the events, status and logout reason they end with. A test makes a user and a connection,
 * attaches an FEventLog, triggers something, then runs PumpUntil until the awaited event is
 * logged. The log records only what fires after it is attached, so tests about logout attach it
 * after LogIn. Most checks compare the whole event list, so a surplus, missing or misplaced event
 * fails them too. Timeouts run on a manual clock, and the log capture serves both to count pings
 * and to search for secrets.
 */
#include "XmppTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "LogCapture.h"
#include "ManualClock.h"
#include "Misc/Base64.h"

using namespace XmppTest;
using KovoTesting::PumpUntil;

namespace
{
// A loopback socket that listens (the kernel completes connections) but never answers, or
// that is closed again so that connecting is refused.
class FLoopbackSocket
{
public:
	// Binding with the port left at 0 lets the kernel choose a free one, which getsockname then
	// reads back. This happens in both modes, so a closed socket also has a port number to offer.
	explicit FLoopbackSocket(bool bListen)
	{
		Socket = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Addr{};
		Addr.sin_family = AF_INET;
		Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t Len = sizeof(Addr);
		::bind(Socket, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr));
		::getsockname(Socket, reinterpret_cast<sockaddr*>(&Addr), &Len);
		Port = ntohs(Addr.sin_port);
		if (bListen)
		{
			::listen(Socket, 8);
		}
		else
		{
			::close(Socket);
			// Keeps the destructor from closing the descriptor again, when its number may already
			// belong to another socket of the process.
			Socket = -1;
		}
	}
	~FLoopbackSocket()
	{
		if (Socket >= 0)
		{
			::close(Socket);
		}
	}
	// In host byte order, so that it can be assigned to FXmppServer::ServerPort as it is.
	int Port = 0;

private:
	// Owned while it is 0 or more; -1 means there is nothing to close.
	int Socket = -1;
};

class XmppConnectionTest : public FXmppServerTest
{
};

TEST_F(XmppConnectionTest, LoginGivesTheModulesResourceFormAndAnnouncesOnTheGameThread)
{
	const FUser User = NewUser();
	IXmppConnectionRef Connection = MakeConnection(User, MakeSettings());
	FEventLog Log(Connection);
	EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedOut);

	Connection->Login(User.Id, User.Password);
	EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::ProcessingLogin);
	EXPECT_TRUE(Log.Events.empty()) << "nothing fires inside Login";
	// Waits for the later of the two events, so that the list compared next is complete.
	ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginChanged"); }));

	EXPECT_EQ(Log.Events, (std::vector<std::string>{"LoginComplete ok", "LoginChanged LoggedIn"}));
	EXPECT_TRUE(Log.bAllOnGameThread);
	EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedIn);

	const FXmppUserJid& Jid = Connection->GetUserJid();
	// Id and domain are compared by case here because FXmppUserJid's own comparison ignores it.
	EXPECT_TRUE(Jid.Id.Equals(User.Id, ESearchCase::CaseSensitive));
	EXPECT_TRUE(Jid.Domain.Equals(FString(Server().GetDomain()), ESearchCase::CaseSensitive));
	// regex_match must match the whole text, so nothing may follow the 32 digits that stand in for
	// an empty ClientResource.
	EXPECT_TRUE(std::regex_match(Jid.Resource.ToUtf8(), std::regex("V2:KovoTestApp:TestPlatform:[0-9A-F]{32}"))) << Jid.Resource.ToUtf8();
	FString AppId, Platform;
	EXPECT_TRUE(FXmppUserJid::ParseResource(Jid.Resource, AppId, Platform));
	EXPECT_TRUE(AppId.Equals(TEXT("KovoTestApp"), ESearchCase::CaseSensitive));
}

TEST_F(XmppConnectionTest, ClientResourceAndEnginePlatformFillTheResource)
{
	const FUser User = NewUser();
	FXmppServer Settings = MakeSettings();
	// An empty Platform makes the resource carry the engine's platform name, while the fixed
	// ClientResource replaces the random digits, so the full resource can be predicted.
	Settings.Platform.Empty();
	Settings.ClientResource = TEXT("fixed-part");
	IXmppConnectionRef Connection = LogIn(User, Settings);
	const FString Expected = FString(TEXT("V2:KovoTestApp:")) + FPlatformProperties::IniPlatformName() + TEXT(":fixed-part");
	EXPECT_TRUE(Connection->GetUserJid().Resource.Equals(Expected, ESearchCase::CaseSensitive)) << Connection->GetUserJid().Resource.ToUtf8();
}

TEST_F(XmppConnectionTest, EventsWaitForTheModuleTick)
{
	const FUser User = NewUser();
	IXmppConnectionRef Connection = MakeConnection(User, MakeSettings());
	FEventLog Log(Connection);
	Connection->Login(User.Id, User.Password);

	// The connection thread has the result long before anything is delivered.
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(KovoTesting::DefaultPumpTimeoutSeconds);
	// Sleeps instead of pumping: PumpUntil would deliver the events, and the test must see them
	// queued but undelivered. The deadline keeps a login that never finishes from hanging the
	// test.
	while (!Impl(Connection).HasPendingEvents() && std::chrono::steady_clock::now() < Deadline)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_TRUE(Impl(Connection).HasPendingEvents());
	EXPECT_TRUE(Log.Events.empty());
	// The status follows delivery, not the thread's progress, so it still shows the login as under
	// way although its result is queued.
	EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::ProcessingLogin);

	// Under load the thread may still be queueing the second event when the first frame runs.
	EXPECT_TRUE(KovoTesting::PumpUntil([&] { return Log.Events.size() >= 2; }));
	EXPECT_EQ(Log.Events, (std::vector<std::string>{"LoginComplete ok", "LoginChanged LoggedIn"}));
	EXPECT_TRUE(Log.bAllOnGameThread);
}

TEST_F(XmppConnectionTest, FailedLoginsReportAnErrorInBoundedTime)
{
	const FUser User = NewUser();
	// Both sockets live until the end of the test, because the cases below capture them by
	// reference and read their ports only when Adjust runs.
	FLoopbackSocket Silent(true);
	FLoopbackSocket Closed(false);

	struct FCase
	{
		const char* Name;
		std::function<void(FXmppServer&, FUser&)> Adjust;
		// Only the start of the expected error, compared with StartsWith, so further detail after
		// it is accepted.
		const char* Error;
		// The silent server only fails through the login timeout, run on the manual clock.
		bool bManualClock = false;
	};
	const FCase Cases[] = {
		{"wrong password", [](FXmppServer&, FUser& U) { U.Password += TEXT("x"); }, "Authentication failed"},
		{"unknown user", [](FXmppServer&, FUser& U) { U.Id = TEXT("nobody") + U.Id; }, "Authentication failed"},
		{"refused", [&](FXmppServer& S, FUser&) { S.ServerPort = Closed.Port; }, "Connection failed: Connection refused"},
		{"server never answers", [&](FXmppServer& S, FUser&) { S.ServerPort = Silent.Port; S.LoginTimeout = 5.0f; }, "Login timed out after 5 seconds", true},
		{"certificate not trusted", [](FXmppServer& S, FUser&) { S.bUseSSL = true; }, "Connection failed: TLS certificate verification failed"},
		{"no server address", [](FXmppServer& S, FUser&) { S.ServerAddr.Empty(); }, "A user id, a domain and a server address are needed"},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FXmppServer Settings = MakeSettings();
		FUser LoginUser = User;
		Case.Adjust(Settings, LoginUser);
		// Several cases use the same user, so each connection gets its own name, from failing0 to
		// failing5.
		IXmppConnectionRef Connection = MakeConnection(LoginUser, Settings, FString::Printf(TEXT("failing%d"), Index++));
		FEventLog Log(Connection);

		std::unique_ptr<KovoTesting::FScopedManualClock> Clock;
		if (Case.bManualClock)
		{
			// Installed before Login, so that the login timeout is measured on this clock from its
			// start. It goes away at the end of the round, and the next case runs on real time
			// again.
			Clock = std::make_unique<KovoTesting::FScopedManualClock>();
		}
		Connection->Login(LoginUser.Id, LoginUser.Password);
		// On the manual clock each frame advances time by 1 second, so the 5 second login timeout
		// takes about five frames instead of five real seconds.
		ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginComplete"); }, KovoTesting::DefaultPumpTimeoutSeconds, Case.bManualClock ? 1.0 : 0.01));

		ASSERT_EQ(Log.Events.size(), 1u) << "a failed login announces no login change";
		EXPECT_TRUE(Log.LastLoginError.StartsWith(FString(Case.Error), ESearchCase::CaseSensitive)) << Log.LastLoginError.ToUtf8();
		EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedOut);
	}
}

TEST_F(XmppConnectionTest, TlsWithTheTrustedCertificate)
{
	const FUser User = NewUser();
	FXmppServer Settings = MakeSettings();
	Settings.bUseSSL = true;
	// The failing case "certificate not trusted" turns on TLS without this file; trusting it is
	// what lets the same server's certificate verify.
	Settings.CaFile = FString(Server().GetCaFile());
	IXmppConnectionRef Connection = LogIn(User, Settings);
	EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedIn);
}

TEST_F(XmppConnectionTest, RequestedLogout)
{
	const FUser User = NewUser();
	IXmppConnectionRef Connection = LogIn(User);
	FEventLog Log(Connection);

	Connection->Logout();
	EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::ProcessingLogout);
	EXPECT_TRUE(Log.Events.empty());
	// LoginChanged comes after LogoutComplete for a requested logout, so waiting for it collects
	// both.
	ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginChanged"); }));

	EXPECT_EQ(Log.Events, (std::vector<std::string>{"LogoutComplete ok", "LoginChanged LoggedOut"}));
	EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedOut);
	EXPECT_EQ(Connection->GetLogoutReason(), EXmppLogoutReason::Requested);

	// The connection logs in again, and a second logout on a logged-out connection fails.
	Connection->Logout();
	ASSERT_TRUE(PumpUntil([&] { return Log.Has("LogoutComplete fail"); }));
	// The first logout left a LoginChanged in the log, which would satisfy the next wait before
	// the login had finished.
	Log.Events.clear();
	Connection->Login(User.Id, User.Password);
	ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginChanged"); }));
	EXPECT_EQ(Log.Events, (std::vector<std::string>{"LoginComplete ok", "LoginChanged LoggedIn"}));
	// A successful login resets the reason that the earlier logout had set to Requested.
	EXPECT_EQ(Connection->GetLogoutReason(), EXmppLogoutReason::None);
}

TEST_F(XmppConnectionTest, LogoutDuringLoginCancelsIt)
{
	const FUser User = NewUser();
	IXmppConnectionRef Connection = MakeConnection(User, MakeSettings());
	FEventLog Log(Connection);
	Connection->Login(User.Id, User.Password);
	// No frame runs between the two calls, so the connection still counts as logging in, however
	// far its thread has come.
	Connection->Logout();
	ASSERT_TRUE(PumpUntil([&] { return Log.Has("LogoutComplete"); }));
	// Exactly two events: the session was never announced as logged in, so no LoginChanged
	// follows. The assert also protects the indexing below.
	ASSERT_EQ(Log.Events.size(), 2u);
	EXPECT_EQ(Log.Events[0], "LoginComplete fail: Login cancelled by logout");
	EXPECT_EQ(Log.Events[1], "LogoutComplete ok");
	EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedOut);
}

TEST_F(XmppConnectionTest, ServerSideEndsAreUnrequestedLogouts)
{
	struct FCase
	{
		const char* Name;
		std::function<void(const FUser&)> End;
		EXmppLogoutReason::Type Reason;
	};
	const FCase Cases[] = {
		{"kicked", [](const FUser& User) { EXPECT_EQ(Server().KickUser(User.Id.ToUtf8()), 1); }, EXmppLogoutReason::ServerDisconnect},
		{"kicked with a stream error", [](const FUser& User) { EXPECT_EQ(Server().KickUser(User.Id.ToUtf8(), "policy-violation"), 1); },
			EXmppLogoutReason::ServerDisconnect},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A new user for each case, so that a kick can only reach the session made in the same
		// round.
		const FUser User = NewUser();
		IXmppConnectionRef Connection = LogIn(User);
		FEventLog Log(Connection);

		Case.End(User);
		ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginChanged"); }));
		EXPECT_EQ(Log.Events, (std::vector<std::string>{"LoginChanged LoggedOut"})) << "no logout was asked for";
		EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedOut);
		EXPECT_EQ(Connection->GetLogoutReason(), Case.Reason);
		EXPECT_TRUE(Log.bAllOnGameThread);
	}
}

TEST_F(XmppConnectionTest, ANewSessionWithTheSameResourceEndsTheOldOne)
{
	const FUser User = NewUser();
	FXmppServer Settings = MakeSettings();
	// The same user, application, platform and client resource give both connections one full
	// address, which makes the second login displace the first session.
	Settings.ClientResource = TEXT("same");
	IXmppConnectionRef First = LogIn(User, Settings, TEXT("first"));
	FEventLog Log(First);

	IXmppConnectionRef Second = LogIn(User, Settings, TEXT("second"));
	ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginChanged"); }));
	EXPECT_EQ(Log.Events, (std::vector<std::string>{"LoginChanged LoggedOut"}));
	EXPECT_EQ(First->GetLogoutReason(), EXmppLogoutReason::ServerDisconnect);
	EXPECT_EQ(Second->GetLoginStatus(), EXmppLoginStatus::LoggedIn);
}

TEST_F(XmppConnectionTest, UnansweredPingsDropTheConnection)
{
	for (const int32 MaxPingRetries : {0, 2})
	{
		SCOPED_TRACE(MaxPingRetries);
		// Made anew in each round, so that the ping counts start from zero.
		KovoTesting::FLogCapture Capture;
		// Pings are counted from the logged stanza lines, which are only captured at this
		// verbosity.
		Capture.SetCategoryVerbosity(LogXmpp, ELogVerbosity::VeryVerbose);
		const auto CountPings = [&](const TCHAR* Direction)
		{
			int32 Count = 0;
			for (const FCapturedLogLine& Line : Capture.GetLines())
			{
				// Adds 1 when both tests hold. The id prefix keeps other iq stanzas, such as those
				// of the login, out of the count.
				Count += Line.Text.StartsWith(Direction, ESearchCase::CaseSensitive) && Line.Text.Contains(TEXT("id='ping-"), ESearchCase::CaseSensitive);
			}
			return Count;
		};
		const FUser User = NewUser();
		FXmppServer Settings = MakeSettings();
		Settings.PingInterval = 10.0f;
		Settings.PingTimeout = 5.0f;
		Settings.MaxPingRetries = MaxPingRetries;
		IXmppConnectionRef Connection = LogIn(User, Settings);
		FEventLog Log(Connection);

		// Answered pings keep the session: each interval passes with the server running, and
		// the next ping is only sent when the last one counted as answered.
		KovoTesting::FScopedManualClock Clock;
		for (int32 Ping = 1; Ping <= 2; ++Ping)
		{
			// Just over one PingInterval of 10 seconds, so one ping falls due. The pump below adds
			// no time, so the 5 second PingTimeout cannot expire while the real server is
			// answering.
			Clock.Advance(10.5);
			ASSERT_TRUE(PumpUntil([&] { return CountPings(TEXT("Received <iq type='result'")) == Ping; }, KovoTesting::DefaultPumpTimeoutSeconds, 0.0));
		}
		EXPECT_TRUE(Log.Events.empty());
		EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedIn);

		// A suspended server stays connected but silent, so the session must end through the ping
		// timeout and not through a closed socket.
		ASSERT_TRUE(Server().Suspend());
		struct FResume
		{
			// Resumes the server even when an assert leaves the test early, and before the next
			// round has to log in.
			~FResume() { Server().Resume(); }
		} Resume;
		// Time must move here, 1 second a frame, to reach the next ping and then its timeout and
		// those of the retries.
		ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginChanged"); }, KovoTesting::DefaultPumpTimeoutSeconds, 1.0));
		EXPECT_EQ(Log.Events, (std::vector<std::string>{"LoginChanged LoggedOut"}));
		EXPECT_EQ(Connection->GetLogoutReason(), EXmppLogoutReason::PingTimeout);
		// The two answered pings, the unanswered one and its retries.
		EXPECT_EQ(CountPings(TEXT("Sending <iq type='get'")), 3 + MaxPingRetries);
	}
}

TEST_F(XmppConnectionTest, LoginWhileLoggedInIsRefusedLater)
{
	const FUser User = NewUser();
	IXmppConnectionRef Connection = LogIn(User);
	FEventLog Log(Connection);
	Connection->Login(User.Id, User.Password);
	EXPECT_TRUE(Log.Events.empty());
	ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginComplete"); }));
	// The refusal arrives as a failed LoginComplete, while the existing session and its status
	// stay untouched.
	EXPECT_EQ(Log.Events, (std::vector<std::string>{"LoginComplete fail: Cannot log in while LoggedIn"}));
	EXPECT_EQ(Connection->GetLoginStatus(), EXmppLoginStatus::LoggedIn);
}

TEST_F(XmppConnectionTest, TheLogNeverShowsThePassword)
{
	KovoTesting::FLogCapture Capture;
	Capture.SetCategoryVerbosity(LogXmpp, ELogVerbosity::VeryVerbose);

	const FUser User = NewUser();
	IXmppConnectionRef Connection = LogIn(User);
	IXmppConnectionRef Wrong = MakeConnection(User, MakeSettings(), TEXT("wrong"));
	FEventLog WrongLog(Wrong);
	// The wrong password contains the right one, so a leak from this failed attempt is also found
	// by the search for User.Password.
	Wrong->Login(User.Id, User.Password + TEXT("0"));
	ASSERT_TRUE(PumpUntil([&] { return WrongLog.Has("LoginComplete"); }));
	FEventLog Log(Connection);
	Connection->Logout();
	ASSERT_TRUE(PumpUntil([&] { return Log.Has("LoginChanged"); }));

	const FString Text = Capture.GetText();
	// Without the library's lines in the capture, the searches below would find nothing and prove
	// nothing.
	ASSERT_TRUE(Text.Contains(TEXT("libstrophe"))) << "the library's own lines were captured";
	// SASL PLAIN sends base64("\0user\0password").
	const std::string Plain = std::string(1, '\0') + User.Id.ToUtf8() + std::string(1, '\0') + User.Password.ToUtf8();
	// The length is passed explicitly because the text holds zero bytes, the first at its very
	// start.
	const FString PlainBase64 = FBase64::Encode(reinterpret_cast<const uint8*>(Plain.data()), static_cast<uint32>(Plain.size()));
	// Looks for the password as plain text, inside the SASL PLAIN message and in base64 by itself.
	// The SASL namespace stands for the exchange as a whole: finding it would mean that
	// authentication stanzas were logged.
	for (const FString& Secret : {User.Password, PlainBase64, FBase64::Encode(User.Password), FString(TEXT("xmpp-sasl"))})
	{
		EXPECT_FALSE(Text.Contains(Secret, ESearchCase::CaseSensitive)) << Secret.ToUtf8();
	}
}
} // namespace
