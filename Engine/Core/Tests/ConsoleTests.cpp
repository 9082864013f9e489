/*
 * Tests console variables, commands and exec handlers against registries shared by the whole
 * process. Objects register when constructed and can't be found after their scope ends, unless
 * another object shares the name, so the inner braces matter. User input is matched by its first
 * word, ignoring case, and runs a command, sets a variable or prints one.
 */
#include "CoreTestSupport.h"

namespace
{
	TEST(Console, AutoVariableLivesWithItsObject)
	{
		IConsoleManager& Manager = IConsoleManager::Get();
		{
			TAutoConsoleVariable<int32> Variable(TEXT("OSS.VerboseIdentityPayloads"), 1,
				TEXT("Enables verbose payloads\n1 Enables logging. 0 disables logging."));
			IConsoleVariable* Found = Manager.FindConsoleVariable(TEXT("oss.verboseidentitypayloads"));
			ASSERT_EQ(Found, Variable.AsVariable());
			EXPECT_EQ(FString(Found->GetHelp()), FString(TEXT("Enables verbose payloads\n1 Enables logging. 0 disables logging.")));
			EXPECT_EQ(Variable.GetValueOnGameThread(), 1);

			Found->Set(TEXT("0"));
			EXPECT_EQ(Variable.GetValueOnGameThread(), 0);
			EXPECT_EQ(Variable.GetValueOnAnyThread(), 0);
			// An int variable isn't limited to 0 and 1; 7 also reads as true.
			Found->Set(7);
			EXPECT_EQ(Found->GetInt(), 7);
			EXPECT_TRUE(Found->GetBool());
			EXPECT_EQ(Found->GetString(), FString(TEXT("7")));
		}
		EXPECT_EQ(Manager.FindConsoleVariable(TEXT("OSS.VerboseIdentityPayloads")), nullptr);
	}

	TEST(Console, TypedVariablesAndSharedRegistration)
	{
		TAutoConsoleVariable<float> Rate(TEXT("Test.Rate"), 0.5f, TEXT("rate"));
		TAutoConsoleVariable<bool> Flag(TEXT("Test.Flag"), false, TEXT("flag"));
		TAutoConsoleVariable<FString> Name(TEXT("Test.Name"), TEXT("abc"), TEXT("name"));
		Rate->Set(TEXT("1.25"));
		EXPECT_FLOAT_EQ(Rate.GetValueOnGameThread(), 1.25f);
		Flag->Set(TEXT("true"));
		EXPECT_TRUE(Flag.GetValueOnGameThread());
		EXPECT_EQ(Name.GetValueOnGameThread(), FString(TEXT("abc")));
		Name->Set(TEXT("xyz"));
		EXPECT_EQ(Name.GetValueOnGameThread(), FString(TEXT("xyz")));

		{
			// A second registration of the same name and type shares the variable.
			TAutoConsoleVariable<float> Again(TEXT("test.rate"), 9.0f, TEXT("again"));
			EXPECT_FLOAT_EQ(Again.GetValueOnGameThread(), 1.25f);
		}
		// Again leaving its scope must not unregister the variable while Rate still uses it.
		EXPECT_NE(IConsoleManager::Get().FindConsoleVariable(TEXT("Test.Rate")), nullptr);

		// Same name, different type: Clash can't share the variable, so it warns but still works
		// with its own value 3. Capture is made first so that it sees the warning.
		FOutputDeviceCapture Capture;
		TAutoConsoleVariable<int32> Clash(TEXT("Test.Rate"), 3, TEXT("other type"));
		EXPECT_EQ(Clash.GetValueOnGameThread(), 3);
		EXPECT_TRUE(Capture.Contains(TEXT("Test.Rate"), ELogVerbosity::Warning));
	}

	TEST(Console, CommandsAndUserInput)
	{
		TArray<FString> Received;
		// The lambda writes to Received by reference, so Received is declared first and outlives
		// the command.
		FAutoConsoleCommand Command(TEXT("Test.Echo"), TEXT("echo"),
			FConsoleCommandWithArgsDelegate::CreateLambda([&Received](const TArray<FString>& Args) { Received = Args; }));
		TAutoConsoleVariable<int32> Level(TEXT("Test.Level"), 2, TEXT("level"));

		FStringOutputDevice Out;
		IConsoleManager& Manager = IConsoleManager::Get();
		// Quoted text counts as one argument and loses its quotes, and the command name isn't
		// passed on, which makes two arguments.
		EXPECT_TRUE(Manager.ProcessUserConsoleInput(TEXT("test.echo one \"two words\""), Out, nullptr));
		ASSERT_EQ(Received.Num(), 2);
		EXPECT_EQ(Received[1], FString(TEXT("two words")));
		EXPECT_TRUE(Manager.ProcessUserConsoleInput(TEXT("Test.Level 5"), Out, nullptr));
		EXPECT_EQ(Level.GetValueOnGameThread(), 5);
		// Emptied so the next check sees only the output of the query.
		Out.Empty();
		EXPECT_TRUE(Manager.ProcessUserConsoleInput(TEXT("Test.Level"), Out, nullptr));
		EXPECT_TRUE(Out.Contains(TEXT("Test.Level = \"5\"")));
		EXPECT_FALSE(Manager.ProcessUserConsoleInput(TEXT("Test.Unknown 1"), Out, nullptr));
	}

	class FTestExec : public FSelfRegisteringExec
	{
	public:
		explicit FTestExec(const TCHAR* InWord) : Word(InWord) {}
		bool Exec(UWorld*, const TCHAR* Cmd, FOutputDevice& Ar) override
		{
			// FParse::Command moves Cmd past the matched word, so "xmpp dump all" is logged as
			// "dump all".
			if (FParse::Command(&Cmd, *Word))
			{
				Ar.Logf(TEXT("%s handled [%s]"), *Word, Cmd);
				return true;
			}
			return false;
		}
		FString Word;
	};

	TEST(Console, SelfRegisteringExecWhileAlive)
	{
		FStringOutputDevice Out;
		{
			FTestExec Http(TEXT("HTTP"));
			FTestExec Xmpp(TEXT("XMPP"));
			EXPECT_TRUE(FSelfRegisteringExec::StaticExec(nullptr, TEXT("xmpp dump all"), Out));
			EXPECT_EQ(Out.GetText(), FString(TEXT("XMPP handled [dump all]\n")));
			// A longer word that merely starts with XMPP must not match.
			EXPECT_FALSE(FSelfRegisteringExec::StaticExec(nullptr, TEXT("XMPPX"), Out));
		}
		EXPECT_FALSE(FSelfRegisteringExec::StaticExec(nullptr, TEXT("XMPP dump"), Out));
	}
}
