/*
 * Checks how the module creates, finds, removes and lists connections. Removal has two stages that
 * the tests keep apart: look-ups stop finding the connection at once, while its shutdown is seen
 * only after pending removals are processed or a frame is pumped. Between the two, a new
 * connection for the same user can already exist, and it must not be touched.
 */
#include "XmppTestSupport.h"

using namespace XmppTest;
using KovoTesting::PumpUntil;

namespace
{
class FLinesDevice : public FOutputDevice
{
public:
	void Serialize(const TCHAR* Text, ELogVerbosity::Type, const FName&) override { Lines.Add(FString(Text)); }
	// Joins the lines into one text, so that a check need not know which line holds the value.
	FString Joined() const { return FString::Join(Lines, TEXT("\n")); }
	TArray<FString> Lines;
};

class XmppModuleTest : public FXmppServerTest
{
};

TEST_F(XmppModuleTest, LoadsByNameAndKeepsOneConnectionPerUser)
{
	EXPECT_EQ(FModuleManager::Get().LoadModule(TEXT("XMPP")), static_cast<IModuleInterface*>(&FXmppModule::Get()));

	IXmppConnectionRef First = Module().CreateConnection(TEXT("PlayerOne"));
	EXPECT_EQ(&Module().CreateConnection(TEXT("playerone")).Get(), &First.Get()) << "user ids ignore case";
	EXPECT_EQ(Module().GetConnection(TEXT("PlayerOne")).Get(), &First.Get());
	EXPECT_FALSE(Module().GetConnection(TEXT("PlayerTwo")).IsValid()) << "a look-up creates nothing";
	EXPECT_FALSE(Module().GetConnection(TEXT("PlayerTwo")).IsValid());
	// Both calls are needed to finish here: the first only takes the connection out of the
	// look-up, and the second completes the removal inside this test.
	Module().RemoveConnection(TEXT("PlayerOne"));
	Module().ProcessPendingRemovals();
}

TEST_F(XmppModuleTest, RemovalTakesTheConnectionOfTheMomentOnly)
{
	const FUser User = NewUser();
	IXmppConnectionRef Old = LogIn(User);
	FEventLog OldLog(Old);

	// The subsystem's pattern in one frame: remove the user's connection, make a new one.
	Module().RemoveConnection(User.Id);
	EXPECT_FALSE(Module().GetConnection(User.Id).IsValid());
	IXmppConnectionRef New = MakeConnection(User, MakeSettings());
	EXPECT_NE(&New.Get(), &Old.Get());
	// A stale reference removes nothing that is current.
	Module().RemoveConnection(Old);

	// One frame is enough for the old connection to be shut down, and the new one must come
	// through the same frame unharmed.
	KovoTesting::PumpFrame();
	EXPECT_TRUE(Impl(Old).IsShutDown());
	EXPECT_EQ(Old->GetLoginStatus(), EXmppLoginStatus::LoggedOut);
	EXPECT_TRUE(OldLog.Events.empty()) << "a removed connection is silent";
	ASSERT_EQ(Module().GetConnection(User.Id).Get(), &New.Get());
	EXPECT_FALSE(Impl(New).IsShutDown());

	FEventLog NewLog(New);
	New->Login(User.Id, User.Password);
	ASSERT_TRUE(PumpUntil([&] { return NewLog.Has("LoginChanged"); }));
	EXPECT_EQ(NewLog.Events, (std::vector<std::string>{"LoginComplete ok", "LoginChanged LoggedIn"}));
}

TEST_F(XmppModuleTest, AHandlerMayRemoveItsOwnConnection)
{
	const FUser User = NewUser();
	IXmppConnectionRef Connection = LogIn(User);
	int32 Calls = 0;
	Connection->OnLoginChanged().AddLambda(
		[&](const FXmppUserJid& Jid, EXmppLoginStatus::Type Status)
		{
			++Calls;
			if (Status == EXmppLoginStatus::LoggedOut)
			{
				Module().RemoveConnection(Jid.Id);
			}
		});
	ASSERT_EQ(Server().KickUser(User.Id.ToUtf8()), 1);
	ASSERT_TRUE(PumpUntil([&] { return Calls > 0; }));
	// The removal was asked for inside the connection's own broadcast. The extra frames let it
	// complete and would expose a second LoggedOut call caused by the shutdown.
	KovoTesting::PumpFrames(3);
	EXPECT_EQ(Calls, 1);
	EXPECT_TRUE(Impl(Connection).IsShutDown());
	EXPECT_FALSE(Module().GetConnection(User.Id).IsValid());
}

TEST_F(XmppModuleTest, DumpListsConnectionsWithTheirStatus)
{
	const FUser User = NewUser();
	IXmppConnectionRef Connection = LogIn(User);

	FLinesDevice Out;
	EXPECT_TRUE(Module().HandleXmppCommand(TEXT("xmpp dump"), Out));
	const FString Text = Out.Joined();
	EXPECT_TRUE(Text.Contains(User.Id)) << Text.ToUtf8();
	EXPECT_TRUE(Text.Contains(Connection->GetUserJid().GetFullPath())) << Text.ToUtf8();
	EXPECT_TRUE(Text.Contains(TEXT("Status=LoggedIn"))) << Text.ToUtf8();

	// Three near misses: an unknown subcommand, a command without the separating space, and
	// another command's prefix.
	EXPECT_FALSE(Module().HandleXmppCommand(TEXT("xmpp nothing"), Out));
	EXPECT_FALSE(Module().HandleXmppCommand(TEXT("xmppdump"), Out));
	EXPECT_FALSE(Module().HandleXmppCommand(TEXT("http dump"), Out));
}
} // namespace
