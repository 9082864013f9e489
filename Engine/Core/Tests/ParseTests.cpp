/*
 * Checks how keyed values, switches, commands, tokens and lines are read out of text, and how the
 * process's command line is set, extended and rebuilt from an argument array. Several tests walk a
 * table of inputs and results, starting the output variable at a telltale value so that a failed
 * lookup shows whether it wrote anything. The CommandLine tests work on one global text: they save
 * it first, read it back through the FParse calls checked earlier, and restore it last. Heap
 * growth is measured only in an AddressSanitizer build.
 */
#include "CoreTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOVO_HAS_ALLOCATOR_STATS 1
// Declared by hand with C linkage so that the name matches the symbol in the sanitizer runtime; it
// returns the bytes currently allocated on the heap.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
// Defined as 0 rather than left out, so the macro has a value in both builds and can be tested
// with #if.
#define KOVO_HAS_ALLOCATOR_STATS 0
#endif

namespace
{
	struct FValueCase
	{
		const TCHAR* Stream;
		const TCHAR* Match;
		bool bStopOnSeparator;
		bool bFound;
		// Compared only when bFound is true; a failed lookup must leave the output at its starting
		// text instead.
		const TCHAR* Expected;
	};

	TEST(Parse, ValueTable)
	{
		// A blank ends an unquoted value even when bStopOnSeparator is false: "-K=a b" gives "a",
		// while "-K=a,b" gives the whole "a,b". An empty value still counts as found, so "-K=
		// -L=1" returns true with empty text.
		const FValueCase Cases[] = {
			{TEXT("-AUTH_LOGIN=bob -AUTH_TYPE=exchangecode"), TEXT("AUTH_LOGIN="), true, true, TEXT("bob")},
			{TEXT("-auth_login=bob"), TEXT("AUTH_LOGIN="), true, true, TEXT("bob")},
			{TEXT("AUTH_LOGIN=bob"), TEXT("AUTH_LOGIN="), true, true, TEXT("bob")},
			// A key that is the tail of another key is not that key.
			{TEXT("-AUTH_LOGIN=bob"), TEXT("LOGIN="), true, false, TEXT("")},
			{TEXT("-AUTH_LOGIN=bob -LOGIN=amy"), TEXT("LOGIN="), true, true, TEXT("amy")},
			{TEXT("-XDRAVIKENV=a -DRAVIKENV=b"), TEXT("DRAVIKENV="), true, true, TEXT("b")},
			// Separators end the value unless quoted.
			{TEXT("-K=a,b"), TEXT("K="), true, true, TEXT("a")},
			{TEXT("-K=a,b"), TEXT("K="), false, true, TEXT("a,b")},
			{TEXT("-K=a)b"), TEXT("K="), true, true, TEXT("a")},
			{TEXT("-K=a b"), TEXT("K="), false, true, TEXT("a")},
			{TEXT("-K=\"a b, c\" -L=1"), TEXT("K="), true, true, TEXT("a b, c")},
			{TEXT("-K=\"unclosed value"), TEXT("K="), true, true, TEXT("unclosed value")},
			{TEXT("-K= -L=1"), TEXT("K="), true, true, TEXT("")},
			// A match inside another key's quoted value is not a key.
			{TEXT("-A=\"-K=inner\" -K=outer"), TEXT("K="), true, true, TEXT("outer")},
			{TEXT("-A=\"-K=inner\""), TEXT("K="), true, false, TEXT("")},
			// The key-value form inside one value.
			{TEXT("Name=Client,Id=abc,Key=s3cr3t"), TEXT("Id="), true, true, TEXT("abc")},
			{TEXT("Name=Client,Id=abc,Key=s3cr3t"), TEXT("Key="), true, true, TEXT("s3cr3t")},
			{TEXT("Name=Client,Id=abc"), TEXT("Key="), true, false, TEXT("")},
			{TEXT(""), TEXT("K="), true, false, TEXT("")},
		};
		for (const FValueCase& Case : Cases)
		{
			// The marker tells "not found, left alone" apart from "found, but empty".
			FString Value = TEXT("untouched");
			const bool bFound = FParse::Value(Case.Stream, Case.Match, Value, Case.bStopOnSeparator);
			SCOPED_TRACE(FString(Case.Stream).ToUtf8() + " / " + FString(Case.Match).ToUtf8());
			EXPECT_EQ(bFound, Case.bFound);
			// Equals with CaseSensitive is needed because FString's == ignores case and would
			// accept "BOB" for "bob".
			EXPECT_TRUE(Value.Equals(Case.bFound ? Case.Expected : TEXT("untouched"), ESearchCase::CaseSensitive)) << Value.ToUtf8();
		}
	}

	TEST(Parse, FixedBufferValueIsCutAndReported)
	{
		FOutputDeviceCapture Capture;
		TCHAR Buffer[6];
		// No element is a NUL beforehand, so the terminator that FString reads up to must come
		// from FParse::Value.
		std::fill(std::begin(Buffer), std::end(Buffer), u'#');
		// The size counts the terminator: of the ten units "abcdefghij" five fit, plus the NUL. A
		// cut value still returns true, and the warning naming the key is what reports the loss.
		ASSERT_TRUE(FParse::Value(TEXT("-DRAVIKAPP=abcdefghij"), TEXT("DRAVIKAPP="), Buffer, 6));
		EXPECT_EQ(FString(Buffer), FString(TEXT("abcde")));
		EXPECT_TRUE(Capture.Contains(TEXT("DRAVIKAPP="), ELogVerbosity::Warning));

		// Drops the warning from the cut value, which would otherwise be counted against the value
		// that fits.
		Capture.Clear();
		ASSERT_TRUE(FParse::Value(TEXT("-DRAVIKAPP=abc"), TEXT("DRAVIKAPP="), Buffer, 6));
		EXPECT_EQ(FString(Buffer), FString(TEXT("abc")));
		EXPECT_EQ(Capture.CountVerbosity(ELogVerbosity::Warning), 0);
	}

	TEST(Parse, NumericValuesReadLeadingDigitsAndLeaveMissingAlone)
	{
		const TCHAR* Line = TEXT("-SortWeight=42 -rate=0.25 -big=9000000000 -neg=-7 -junk=abc -SLevel=3x");
		int32 Weight = -1;
		EXPECT_TRUE(FParse::Value(Line, TEXT("SortWeight="), Weight));
		EXPECT_EQ(Weight, 42);
		float Rate = 0.0f;
		EXPECT_TRUE(FParse::Value(Line, TEXT("rate="), Rate));
		EXPECT_FLOAT_EQ(Rate, 0.25f);
		// 9000000000 is beyond the int32 maximum of 2147483647, so this read needs the 64-bit
		// overload to arrive whole.
		int64 Big = 0;
		EXPECT_TRUE(FParse::Value(Line, TEXT("big="), Big));
		EXPECT_EQ(Big, 9000000000LL);
		int32 Negative = 0;
		EXPECT_TRUE(FParse::Value(Line, TEXT("neg="), Negative));
		EXPECT_EQ(Negative, -7);
		// The key exists, so the call returns true and overwrites 5 with 0 although "abc" has no
		// digits. Success means the key was found, not that a number was read; compare Missing
		// below, which keeps its 11.
		int32 Junk = 5;
		EXPECT_TRUE(FParse::Value(Line, TEXT("junk="), Junk));
		EXPECT_EQ(Junk, 0);
		int32 Level = 0;
		// The match text may include the dash itself. Reading stops at the first non-digit, so
		// "3x" gives 3.
		EXPECT_TRUE(FParse::Value(Line, TEXT("-SLevel="), Level));
		EXPECT_EQ(Level, 3);
		int32 Missing = 11;
		EXPECT_FALSE(FParse::Value(Line, TEXT("missing="), Missing));
		EXPECT_EQ(Missing, 11);
		FName Name;
		EXPECT_TRUE(FParse::Value(TEXT("-Instance=Main"), TEXT("Instance="), Name));
		// Names compare without regard to case, so "Main" equals "main".
		EXPECT_EQ(Name, FName(TEXT("main")));
	}

	TEST(Parse, BoolReadsSwitchWords)
	{
		struct FCase
		{
			const TCHAR* Text;
			bool bRead;
			bool bValue;
		} Cases[] = {
			{TEXT("-On=TRUE"), true, true}, {TEXT("-On=yes"), true, true}, {TEXT("-On=on"), true, true}, {TEXT("-On=1"), true, true},
			{TEXT("-On=False"), true, false}, {TEXT("-On=no"), true, false}, {TEXT("-On=off"), true, false}, {TEXT("-On=0"), true, false},
			{TEXT("-On=maybe"), false, true}, {TEXT("-Off=1"), false, true},
		};
		for (const auto& Case : Cases)
		{
			// Starts as true so that a "false" word has to write to it, while an unknown word or
			// an absent key must leave it as it was.
			bool bValue = true;
			EXPECT_EQ(FParse::Bool(Case.Text, TEXT("On="), bValue), Case.bRead) << FString(Case.Text).ToUtf8();
			EXPECT_EQ(bValue, Case.bValue) << FString(Case.Text).ToUtf8();
		}
	}

	TEST(Parse, ParamIsAWholeWord)
	{
		// NOKOVO stands here only as the start of longer words and inside a quoted value, and
		// neither counts as the switch. A word needs no dash or slash to be found, as nokovoish
		// shows, but Key is followed by '=' and so is not a switch.
		const TCHAR* Line = TEXT("game.exe -NOKOVOXMPP /UseLocalIPs nokovoish -Key=\"-NOKOVO\"");
		EXPECT_TRUE(FParse::Param(Line, TEXT("NOKOVOXMPP")));
		EXPECT_TRUE(FParse::Param(Line, TEXT("nokovoxmpp")));
		EXPECT_TRUE(FParse::Param(Line, TEXT("UseLocalIPs")));
		EXPECT_TRUE(FParse::Param(Line, TEXT("nokovoish")));
		EXPECT_FALSE(FParse::Param(Line, TEXT("NOKOVO")));
		EXPECT_FALSE(FParse::Param(Line, TEXT("Key")));
		EXPECT_TRUE(FParse::Param(TEXT("NOKOVO"), TEXT("NOKOVO")));
		EXPECT_FALSE(FParse::Param(TEXT(""), TEXT("NOKOVO")));
	}

	TEST(Parse, CommandMatchesWholeFirstWordAndMovesPastIt)
	{
		struct FCase
		{
			const TCHAR* Stream;
			bool bMatch;
			// Where the stream must point afterwards: past the command and the blanks behind it on
			// a match, unmoved otherwise.
			const TCHAR* Rest;
		} Cases[] = {
			{TEXT("XMPP"), true, TEXT("")},
			{TEXT("xmpp foo bar"), true, TEXT("foo bar")},
			{TEXT("  XMPP   foo"), true, TEXT("foo")},
			{TEXT("XMPPX foo"), false, TEXT("XMPPX foo")},
			{TEXT("XMPP_X foo"), false, TEXT("XMPP_X foo")},
			{TEXT("XMP"), false, TEXT("XMP")},
			{TEXT("foo XMPP"), false, TEXT("foo XMPP")},
		};
		for (const FCase& Case : Cases)
		{
			// Command advances the pointer it is given, so it gets a copy and the table entry
			// stays available for the failure message.
			const TCHAR* Stream = Case.Stream;
			EXPECT_EQ(FParse::Command(&Stream, TEXT("XMPP")), Case.bMatch) << FString(Case.Stream).ToUtf8();
			EXPECT_EQ(FString(Stream), FString(Case.Rest)) << FString(Case.Stream).ToUtf8();
		}
	}

	TEST(Parse, TokensAndLines)
	{
		const TCHAR* Stream = TEXT("  first \"second part\" \"with \\\"escape\\\"\"  ");
		FString Token;
		ASSERT_TRUE(FParse::Token(Stream, Token, true));
		EXPECT_EQ(Token, FString(TEXT("first")));
		ASSERT_TRUE(FParse::Token(Stream, Token, true));
		EXPECT_EQ(Token, FString(TEXT("second part")));
		ASSERT_TRUE(FParse::Token(Stream, Token, true));
		EXPECT_EQ(Token, FString(TEXT("with \"escape\"")));
		// Only blanks are left, which make no further token.
		EXPECT_FALSE(FParse::Token(Stream, Token, true));

		// "\r\n" counts as one break, and the two adjacent "\n" enclose an empty line, which gives
		// four lines in all.
		const TCHAR* Text = TEXT("one\r\ntwo\n\nthree");
		FString Line;
		TArray<FString> Lines;
		while (FParse::Line(&Text, Line))
		{
			Lines.Add(Line);
		}
		// A fatal check, because the lines below index the array up to 3.
		ASSERT_EQ(Lines.Num(), 4);
		EXPECT_EQ(Lines[0], FString(TEXT("one")));
		EXPECT_EQ(Lines[1], FString(TEXT("two")));
		EXPECT_TRUE(Lines[2].IsEmpty());
		EXPECT_EQ(Lines[3], FString(TEXT("three")));
	}

	TEST(CommandLine, SetAppendAndReadThroughParse)
	{
		// An FString copy, not the pointer from Get(): Set releases the old text, and the pointer
		// would dangle by the time it is restored.
		const FString Saved = FCommandLine::Get();
		FCommandLine::Set(TEXT("-AUTH_LOGIN=bob"));
		// Append adds no blank of its own; without the leading one the switch would run into
		// "bob".
		FCommandLine::Append(TEXT(" -NOKOVO"));
		EXPECT_EQ(FString(FCommandLine::Get()), FString(TEXT("-AUTH_LOGIN=bob -NOKOVO")));
		EXPECT_TRUE(FParse::Param(FCommandLine::Get(), TEXT("NOKOVO")));
		FString Login;
		EXPECT_TRUE(FParse::Value(FCommandLine::Get(), TEXT("AUTH_LOGIN="), Login));
		EXPECT_EQ(Login, FString(TEXT("bob")));

		char Program[] = "game";
		// The blank belongs to the value. Once the arguments are joined into one text, it must not
		// end the value at "a".
		char Spaced[] = "-AUTH_PASSWORD=a b";
		char Switch[] = "-NOKOVO";
		char* Args[] = {Program, Spaced, Switch};
		FCommandLine::SetFromArguments(3, Args);
		FString Password;
		EXPECT_TRUE(FParse::Value(FCommandLine::Get(), TEXT("AUTH_PASSWORD="), Password));
		EXPECT_EQ(Password, FString(TEXT("a b")));
		EXPECT_TRUE(FParse::Param(FCommandLine::Get(), TEXT("NOKOVO")));
		FCommandLine::Set(*Saved);
	}

	TEST(CommandLine, ArgumentsHoldingQuotesHideNothingAfterThem)
	{
		const FString Saved = FCommandLine::Get();
		char Program[] = "game";
		char Quoted[] = "-AUTH_PASSWORD=pa\"ss";
		// The blank calls for quoting, and the final backslash must then not be read as escaping
		// the closing quote.
		char Trailing[] = "-DIR=C:\\a b\\";
		// A lone quote in an argument without a key: left as it is, it could open a quoted stretch
		// that swallows the login and the switch behind it.
		char Bare[] = "say\"hi";
		char Login[] = "-AUTH_LOGIN=bob";
		char Switch[] = "-NOKOVO";
		char* Args[] = {Program, Quoted, Trailing, Bare, Login, Switch};
		FCommandLine::SetFromArguments(6, Args);
		FString Value;
		EXPECT_TRUE(FParse::Value(FCommandLine::Get(), TEXT("AUTH_PASSWORD="), Value));
		EXPECT_TRUE(Value.Equals(TEXT("pa\"ss"), ESearchCase::CaseSensitive)) << Value.ToUtf8();
		EXPECT_TRUE(FParse::Value(FCommandLine::Get(), TEXT("DIR="), Value));
		EXPECT_TRUE(Value.Equals(TEXT("C:\\a b\\"), ESearchCase::CaseSensitive)) << Value.ToUtf8();
		EXPECT_TRUE(FParse::Value(FCommandLine::Get(), TEXT("AUTH_LOGIN="), Value));
		EXPECT_EQ(Value, FString(TEXT("bob")));
		EXPECT_TRUE(FParse::Param(FCommandLine::Get(), TEXT("NOKOVO")));
		FCommandLine::Set(*Saved);
	}

	TEST(CommandLine, KeepsOnlyTheCurrentText)
	{
#if KOVO_HAS_ALLOCATOR_STATS
		// Appending many times must cost the length of the result, not the sum of every
		// earlier text: the old text is released when a new one replaces it.
		const FString Saved = FCommandLine::Get();
		FCommandLine::Set(TEXT("-A"));
		// One blank and 999 letters make 1000 units, so 200 appends to "-A" end at 200002 units.
		const FString Piece = TEXT(" ") + FString::ChrN(999, u'x');
		const SIZE_T Before = __sanitizer_get_current_allocated_bytes();
		for (int32 I = 0; I < 200; ++I)
		{
			FCommandLine::Append(*Piece);
		}
		const SIZE_T After = __sanitizer_get_current_allocated_bytes();
		EXPECT_EQ(FCString::Strlen(FCommandLine::Get()), 2 + 200 * 1000);
		// The final text takes about 0.4 MB at two bytes a unit. Keeping every intermediate text
		// would add up to about 40 MB, so the 4 MB limit separates the two with room for spare
		// capacity.
		EXPECT_LT(After - Before, SIZE_T(4) << 20) << "earlier texts are kept";
		FCommandLine::Set(*Saved);
#else
		GTEST_SKIP() << "needs the sanitizer's allocator statistics";
#endif
	}
}
