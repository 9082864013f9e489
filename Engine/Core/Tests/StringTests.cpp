/*
 * Pins down the string layer: case rules, searching, substrings, number parsing, Printf, encoding
 * conversions, interned names and localised texts. Most of it rests on one rule, that FString
 * equality, ordering and hashing ignore case, so checks where the spelling matters go through
 * Equals with CaseSensitive or compare the raw units. Tables pair a result with the text wanted,
 * with extra weight on empty, null, clamped, overflowing and malformed input. The name and culture
 * tests touch state shared by the whole process, so the spelling used first and the restoring of
 * the culture matter there.
 */
#include "CoreTypes.h"
#include "Containers/Map.h"
#include "Strings/Name.h"
#include "Strings/String.h"
#include "Strings/StringConv.h"
#include "Strings/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// Readable failure output for FString.
void PrintTo(const FString& Str, std::ostream* Os)
{
	*Os << '"' << Str.ToUtf8() << '"';
}

namespace
{
	// --- case rules --------------------------------------------------------------------------

	TEST(StringCase, EqualityAndHashIgnoreCaseUnlessAskedNotTo)
	{
		// The accented letters swap case between the two strings, so the fold has to reach beyond
		// ASCII. It changes case only: "Ete" without accents stays a different text.
		const FString Mixed = TEXT("Hello \u00C9t\u00E9");
		const FString Lower = TEXT("hello \u00E9T\u00C9");
		EXPECT_TRUE(Mixed == Lower);
		EXPECT_TRUE(Mixed == TEXT("HELLO \u00C9T\u00C9"));
		EXPECT_FALSE(Mixed != Lower);
		EXPECT_TRUE(Mixed.Equals(Lower, ESearchCase::IgnoreCase));
		EXPECT_FALSE(Mixed.Equals(Lower, ESearchCase::CaseSensitive));
		EXPECT_EQ(GetTypeHash(Mixed), GetTypeHash(Lower));
		EXPECT_NE(Mixed, FString(TEXT("Hello Ete")));

		// Without regard to case the result is exactly -1, 0 or 1 here; for the case-sensitive
		// order the next check asks only for the sign, 'a' (0x61) being above 'A' (0x41).
		EXPECT_EQ(FString(TEXT("abc")).Compare(TEXT("ABD"), ESearchCase::IgnoreCase), -1);
		EXPECT_GT(FString(TEXT("abc")).Compare(TEXT("ABC"), ESearchCase::CaseSensitive), 0);
		// By raw units 'B' (0x42) would sort before 'a' (0x61); folding puts apple first.
		EXPECT_TRUE(FString(TEXT("apple")) < FString(TEXT("Banana")));
		// Strings that are equal apart from case must not be less than each other, or ordering
		// would contradict ==.
		EXPECT_FALSE(FString(TEXT("APPLE")) < FString(TEXT("apple")));
	}

	// Comparison and hashing go four code units at a time over plain ASCII: only letters fold,
	// the neighbours of 'A'..'Z' do not, and runs mixing ASCII and Latin-1 agree as well.
	TEST(StringCase, OnlyLettersFoldInLongAndMixedText)
	{
		// '@' and '`', like '[' and '{', differ by 0x20 just as 'A' and 'a' do. Folding by that
		// bit without checking for a letter would make these two strings equal.
		EXPECT_FALSE(FString(TEXT("@[AZ@[az")) == FString(TEXT("`{az`{AZ")));
		EXPECT_FALSE(FString(TEXT("abc@defg")) == FString(TEXT("abc`defg")));
		EXPECT_TRUE(FString(TEXT("@[AZ@[az")) == FString(TEXT("@[az@[AZ")));
		EXPECT_EQ(GetTypeHash(FString(TEXT("@[AZ@[az"))), GetTypeHash(FString(TEXT("@[az@[AZ"))));

		// The 15 ASCII letters leave the first accented one at index 15, the last place in the
		// fourth group of four, so that group mixes both kinds. The check against "...c" differs
		// only in the final unit and catches a comparison that stops early.
		const FString Upper = TEXT("PLAYERACCOUNTIDÉÀB");
		const FString Lower = TEXT("playerAccountIdéàb");
		EXPECT_TRUE(Upper == Lower);
		EXPECT_EQ(GetTypeHash(Upper), GetTypeHash(Lower));
		EXPECT_FALSE(Upper == FString(TEXT("playerAccountIdéàc")));
		EXPECT_FALSE(FString(TEXT("abcd×fgh")) == FString(TEXT("ABCD÷FGH"))); // no letters
	}

	TEST(StringCase, MapKeysIgnoreCase)
	{
		TMap<FString, int32> Map;
		Map.Add(TEXT("UserAccount"), 1);
		Map.Add(TEXT("Other"), 2);
		// Same key as the first Add apart from case, so it replaces the value 1 with 3 and the map
		// keeps two entries.
		Map.Add(TEXT("USERACCOUNT"), 3);
		EXPECT_EQ(Map.Num(), 2);
		// Fatal, because the next line dereferences the result of the same lookup.
		ASSERT_NE(Map.Find(TEXT("useraccount")), nullptr);
		EXPECT_EQ(*Map.Find(TEXT("useraccount")), 3);
		EXPECT_EQ(Map.Remove(TEXT("uSeRaCcOuNt")), 1);
		EXPECT_FALSE(Map.Contains(TEXT("UserAccount")));
	}

	TEST(StringCase, SearchFunctionsIgnoreCaseByDefault)
	{
		const FString Url = TEXT("https://host/api/`ID/items?ID=`id");
		EXPECT_EQ(Url.Find(TEXT("`id")), 17);
		EXPECT_EQ(Url.Find(TEXT("`id"), ESearchCase::CaseSensitive), 30);
		EXPECT_TRUE(Url.StartsWith(TEXT("HTTPS://")));
		EXPECT_FALSE(Url.StartsWith(TEXT("HTTPS://"), ESearchCase::CaseSensitive));
		EXPECT_TRUE(Url.EndsWith(TEXT("`ID")));
		EXPECT_FALSE(Url.EndsWith(TEXT("`ID"), ESearchCase::CaseSensitive));
		EXPECT_TRUE(Url.Contains(TEXT("API")));
		EXPECT_FALSE(Url.Contains(TEXT("API"), ESearchCase::CaseSensitive));

		EXPECT_EQ(Url.Replace(TEXT("`id"), TEXT("42")), FString(TEXT("https://host/api/42/items?ID=42")));
		// Only the second placeholder has this spelling, so the first one survives. The comparison
		// must respect case too, or a changed "`ID" would go unnoticed.
		EXPECT_TRUE(Url.Replace(TEXT("`id"), TEXT("42"), ESearchCase::CaseSensitive)
						.Equals(TEXT("https://host/api/`ID/items?ID=42"), ESearchCase::CaseSensitive));
	}

	TEST(StringCase, ComparisonsCountEveryCharacterIncludingNul)
	{
		// A NUL inside a string is a character: nothing may read the string as cut there.
		const FString WithNul(std::u16string(u"ab\0cd", 5));
		const FString Cut(TEXT("ab"));
		const FString NulTail(std::u16string(u"\0cd", 3));
		// A comparison that stopped at the needle's NUL would see "ab" on both sides and answer
		// true.
		EXPECT_FALSE(Cut.StartsWith(WithNul));
		EXPECT_FALSE(Cut.EndsWith(FString(std::u16string(u"b\0", 2))));
		EXPECT_FALSE(FString(TEXT("xab")).EndsWith(FString(std::u16string(u"ab\0", 3))));
		EXPECT_TRUE(WithNul.StartsWith(FString(std::u16string(u"AB\0", 3))));
		EXPECT_TRUE(WithNul.EndsWith(NulTail));
		EXPECT_FALSE(WithNul == Cut);
		// Plain text ends at its terminator and has 2 units here, while WithNul has 5, so the
		// lengths alone settle it.
		EXPECT_FALSE(WithNul == TEXT("ab"));
		EXPECT_NE(WithNul.Compare(Cut), 0);
		EXPECT_NE(WithNul.Compare(Cut, ESearchCase::IgnoreCase), 0);
		// A string that is a prefix of another sorts before it, and the NUL counts as the first
		// extra unit.
		EXPECT_TRUE(Cut < WithNul);
		EXPECT_FALSE(WithNul < Cut);
		EXPECT_EQ(FString(TEXT("ABC")).Compare(FString(TEXT("abd")), ESearchCase::IgnoreCase), -1);
		EXPECT_EQ(FString(TEXT("b")).Compare(FString(TEXT("a"))), 1);
	}

	TEST(StringSearch, ReplaceDoesNotRescanInsertedText)
	{
		FString Str = TEXT("aXa");
		// Both original letters are doubled and counted once. Searching again from the inserted
		// "aa" would keep finding matches without end.
		EXPECT_EQ(Str.ReplaceInline(TEXT("a"), TEXT("aa")), 2);
		EXPECT_TRUE(Str.Equals(TEXT("aaXaa"), ESearchCase::CaseSensitive));
		// An empty search text matches nothing; treating it as found at each position would not
		// advance.
		EXPECT_EQ(Str.ReplaceInline(TEXT(""), TEXT("z")), 0);
		// The replacement may alias the string itself.
		FString Self = TEXT("ab");
		Self.ReplaceInline(*Self, TEXT("x"));
		EXPECT_EQ(Self, FString(TEXT("x")));
	}

	// The first unit of the needle in each case form it can take, and units that only look near.
	TEST(StringSearch, FindWithoutRegardToCaseMatchesEveryFormOfTheFirstUnit)
	{
		struct FCase
		{
			const TCHAR* Text;
			const TCHAR* Needle;
			// FromStart and FromEnd are the index of the first and of the last match, equal when
			// there is just one.
			int32 FromStart;
			int32 FromEnd;
		};
		// "xxABcab" holds matches at 2 and 5, and both must be found whichever case the needle
		// has. Literals are split after \x01 because a following 'b' or 'B' is a hex digit and
		// would become part of the escape.
		const FCase Cases[] = {
			{TEXT("xxABcab"), TEXT("ab"), 2, 5},
			{TEXT("xxabcAB"), TEXT("AB"), 2, 5},
			{TEXT("caf\u00C9 caf\u00E9"), TEXT("\u00E9"), 3, 8},
			{TEXT("\u00D7 \u00F7"), TEXT("\u00F7"), 2, 2},     // the two signs are no case pair
			{TEXT("; [ { @"), TEXT("{"), 4, 4},                // 0x5B is not the upper case of 0x7B
			{TEXT("@ ` @"), TEXT("`"), 2, 2},
			{TEXT("a\x01" "b \x01" "B"), TEXT("\x01" "b"), 1, 4}, // below 0x20
			{TEXT("no match here"), TEXT("Z"), INDEX_NONE, INDEX_NONE},
		};
		for (const FCase& Case : Cases)
		{
			const FString Text(Case.Text);
			EXPECT_EQ(Text.Find(Case.Needle, ESearchCase::IgnoreCase), Case.FromStart) << Text.ToUtf8() << " / " << FString(Case.Needle).ToUtf8();
			EXPECT_EQ(Text.Find(Case.Needle, ESearchCase::IgnoreCase, ESearchDir::FromEnd), Case.FromEnd) << Text.ToUtf8();
		}
		// With case respected, the "AB" at 2 is passed over going forwards, and the "ab" at 5
		// going backwards.
		EXPECT_EQ(FString(TEXT("xxABcab")).Find(TEXT("ab"), ESearchCase::CaseSensitive), 5);
		EXPECT_EQ(FString(TEXT("xxABcab")).Find(TEXT("AB"), ESearchCase::CaseSensitive, ESearchDir::FromEnd), 2);
	}

	TEST(StringSearch, FindFromEndAndStartPositions)
	{
		const FString Str = TEXT("a/b/c");
		EXPECT_EQ(Str.Find(TEXT("/"), ESearchCase::IgnoreCase, ESearchDir::FromEnd), 3);
		// The slashes stand at 1 and 3. Searching backwards from 3 gives 1, so a match at the
		// start position itself is not taken; this lets a caller pass the last hit to get the one
		// before it.
		EXPECT_EQ(Str.Find(TEXT("/"), ESearchCase::IgnoreCase, ESearchDir::FromEnd, 3), 1);
		EXPECT_EQ(Str.Find(TEXT("/"), ESearchCase::IgnoreCase, ESearchDir::FromStart, 2), 3);
		EXPECT_EQ(Str.Find(TEXT("/"), ESearchCase::IgnoreCase, ESearchDir::FromStart, 99), INDEX_NONE);
		// A negative start is treated as the beginning, whereas a start past the end finds
		// nothing.
		EXPECT_EQ(Str.Find(TEXT("/"), ESearchCase::IgnoreCase, ESearchDir::FromStart, -5), 1);
		// An empty or null needle is reported as not found, not as a match at 0.
		EXPECT_EQ(Str.Find(TEXT("")), INDEX_NONE);
		EXPECT_EQ(Str.Find(static_cast<const TCHAR*>(nullptr)), INDEX_NONE);

		int32 Index = 0;
		EXPECT_TRUE(Str.FindLastChar(u'/', Index));
		EXPECT_EQ(Index, 3);
		// Failure overwrites Index with INDEX_NONE, so the 3 from the search before does not
		// linger. Split below behaves differently and leaves its outputs alone when it fails.
		EXPECT_FALSE(Str.FindChar(u'?', Index));
		EXPECT_EQ(Index, INDEX_NONE);
	}

	TEST(StringSearch, SplitAndParseIntoArray)
	{
		FString Left = TEXT("unchanged"), Right = TEXT("unchanged");
		EXPECT_FALSE(FString(TEXT("nocolon")).Split(TEXT(":"), &Left, &Right));
		EXPECT_EQ(Left, FString(TEXT("unchanged")));

		// Only the first separator splits, so the second ':' stays in the right part.
		EXPECT_TRUE(FString(TEXT("a:b:c")).Split(TEXT(":"), &Left, &Right));
		EXPECT_EQ(Left, FString(TEXT("a")));
		EXPECT_EQ(Right, FString(TEXT("b:c")));
		// The search runs from the end and ignores case: 'B' at index 2 is the separator and is
		// dropped from both halves.
		EXPECT_TRUE(FString(TEXT("a.B.c")).Split(TEXT("b"), &Left, &Right, ESearchCase::IgnoreCase, ESearchDir::FromEnd));
		EXPECT_EQ(Left, FString(TEXT("a.")));
		EXPECT_EQ(Right, FString(TEXT(".c")));

		TArray<FString> Parts;
		// Empty parts are dropped by default, so five separators around two letters still give two
		// parts.
		EXPECT_EQ(FString(TEXT("::a::b:")).ParseIntoArray(Parts, TEXT(":")), 2);
		EXPECT_EQ(Parts, (TArray<FString>{TEXT("a"), TEXT("b")}));
		// With false, empty parts are kept, including the one after the final ';'. The array is
		// replaced, not extended: the two parts from the previous call are gone.
		EXPECT_EQ(FString(TEXT("a;;b;")).ParseIntoArray(Parts, TEXT(";"), false), 4);
		EXPECT_EQ(Parts, (TArray<FString>{TEXT("a"), TEXT(""), TEXT("b"), TEXT("")}));
		EXPECT_EQ(FString(TEXT("")).ParseIntoArray(Parts, TEXT(":")), 0);
		EXPECT_EQ(FString(TEXT("x--y")).ParseIntoArray(Parts, TEXT("--")), 2);
		// Splits at blanks and tabs as well as at the given delimiter, and runs of them leave no
		// empty parts.
		EXPECT_EQ(FString(TEXT(" http\tlist  a,b ")).ParseIntoArrayWS(Parts, TEXT(",")), 4);
		EXPECT_EQ(Parts, (TArray<FString>{TEXT("http"), TEXT("list"), TEXT("a"), TEXT("b")}));
	}

	// --- substrings --------------------------------------------------------------------------

	TEST(StringSubstrings, CountsAreClamped)
	{
		const FString S = TEXT("abcdef");
		struct FCase
		{
			FString Got;
			const TCHAR* Want;
		};
		// Mid works on the range from start to start plus count, cut to the string: Mid(-2, 4)
		// covers -2 to 2 and gives "ab". Mid(1, MAX_int32) has an end that does not fit in 32
		// bits, so adding the two as int32 would overflow. Mid(MIN_int32, MAX_int32) ends at -1,
		// before the text begins, and is empty.
		const FCase Cases[] = {
			{S.Left(2), TEXT("ab")},       {S.Left(-1), TEXT("")},         {S.Left(99), TEXT("abcdef")},
			{S.Right(2), TEXT("ef")},      {S.Right(-3), TEXT("")},        {S.Right(99), TEXT("abcdef")},
			{S.LeftChop(2), TEXT("abcd")}, {S.LeftChop(-2), TEXT("abcdef")}, {S.LeftChop(99), TEXT("")},
			{S.RightChop(2), TEXT("cdef")}, {S.RightChop(-2), TEXT("abcdef")}, {S.RightChop(99), TEXT("")},
			{S.Mid(2), TEXT("cdef")},      {S.Mid(2, 2), TEXT("cd")},      {S.Mid(2, -1), TEXT("")},
			{S.Mid(-2, 4), TEXT("ab")},    {S.Mid(4, 99), TEXT("ef")},     {S.Mid(99, 2), TEXT("")},
			{S.Mid(1, MAX_int32), TEXT("bcdef")}, {S.Mid(MIN_int32, MAX_int32), TEXT("")},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_TRUE(Case.Got.Equals(Case.Want, ESearchCase::CaseSensitive)) << Case.Got.ToUtf8() << " vs " << FString(Case.Want).ToUtf8();
		}
		FString Inline = S;
		// The in-place form clamps the same way: from -1 for 3 units reaches index 2, which leaves
		// "ab".
		Inline.MidInline(-1, 3);
		EXPECT_EQ(Inline, FString(TEXT("ab")));
	}

	// An empty string iterates over nothing, const or not, emptied or never filled.
	TEST(StringSubstrings, EmptyStringsIterateOverNothing)
	{
		FString Emptied = TEXT("x");
		Emptied.Empty();
		const FString Never;
		// The cast gives both list elements the same pointer type, which the braced list needs to
		// deduce one.
		for (const FString* S : {&Never, static_cast<const FString*>(&Emptied)})
		{
			const FString& Const = *S;
			EXPECT_EQ(Const.begin(), Const.end());
			int32 Seen = 0;
			for (TCHAR C : Const)
			{
				(void)C;
				++Seen;
			}
			EXPECT_EQ(Seen, 0);
			EXPECT_EQ(std::distance(const_cast<FString&>(Const).begin(), const_cast<FString&>(Const).end()), 0);
		}
	}

	TEST(StringTransforms, TrimNumericAndPaths)
	{
		EXPECT_EQ(FString(TEXT(" \t a b \r\n")).TrimStartAndEnd(), FString(TEXT("a b")));
		EXPECT_EQ(FString(TEXT("  a ")).TrimStart(), FString(TEXT("a ")));
		EXPECT_EQ(FString(TEXT("  a ")).TrimEnd(), FString(TEXT("  a")));
		bool bRemoved = false;
		EXPECT_EQ(FString(TEXT("\"q\"")).TrimQuotes(&bRemoved), FString(TEXT("q")));
		EXPECT_TRUE(bRemoved);
		// A lone quote is removed although it has no partner.
		EXPECT_EQ(FString(TEXT("\"")).TrimQuotes(), FString(TEXT("")));

		struct FNumeric
		{
			const TCHAR* Text;
			bool bNumeric;
		};
		// A sign and a single point are allowed, but there must be a digit. Exponents, blanks and
		// trailing letters make a text non-numeric, so this is stricter than Atoi or Atod, which
		// read whatever prefix they can.
		const FNumeric Numbers[] = {{TEXT("12"), true},   {TEXT("-12.5"), true}, {TEXT("+.5"), true}, {TEXT("1.2.3"), false},
									{TEXT(""), false},     {TEXT("-"), false},    {TEXT("."), false},  {TEXT(" 1"), false},
									{TEXT("1e5"), false}, {TEXT("12a"), false}};
		for (const FNumeric& Case : Numbers)
		{
			EXPECT_EQ(FString(Case.Text).IsNumeric(), Case.bNumeric) << FString(Case.Text).ToUtf8();
		}

		// Exactly one separator ends up at the join, whether neither side or one side brings it.
		// An existing backslash counts as a separator, and an empty left side gets none, so no
		// path turns absolute by accident.
		EXPECT_EQ(FString(TEXT("http://h")) / TEXT("api"), FString(TEXT("http://h/api")));
		EXPECT_EQ(FString(TEXT("http://h/")) / TEXT("api"), FString(TEXT("http://h/api")));
		EXPECT_EQ(FString(TEXT("dir\\")) / TEXT("f"), FString(TEXT("dir\\f")));
		EXPECT_EQ(FString(TEXT("http://h")) / TEXT("/api"), FString(TEXT("http://h/api")));
		EXPECT_EQ(FString(TEXT("")) / TEXT("api"), FString(TEXT("api")));
		FString Twice = TEXT("seg");
		// The right operand is the string being extended, so its text must still be intact after
		// room for the slash is made.
		Twice /= Twice;
		EXPECT_EQ(Twice, FString(TEXT("seg/seg")));

		EXPECT_EQ(FString::SanitizeFloat(3.0), FString(TEXT("3.0")));
		EXPECT_EQ(FString::SanitizeFloat(1.25), FString(TEXT("1.25")));
		// The second argument is the least number of decimals kept; the 0 here lets a whole number
		// go without ".0", which the default keeps.
		EXPECT_EQ(FString::SanitizeFloat(-2.0, 0), FString(TEXT("-2")));
		// The emoji is two UTF-16 units. Reversing unit by unit would swap its surrogates and make
		// it malformed, so the pair has to keep its inner order.
		EXPECT_EQ(FString(TEXT("a\U0001F600b")).Reverse(), FString(TEXT("b\U0001F600a")));
	}

	TEST(CString, AtoiStyleParsing)
	{
		EXPECT_EQ(FCString::Atoi(TEXT("  -12abc")), -12);
		EXPECT_EQ(FCString::Atoi(TEXT("+7")), 7);
		EXPECT_EQ(FCString::Atoi(TEXT("12.9")), 12);
		EXPECT_EQ(FCString::Atoi(TEXT("abc")), 0);
		EXPECT_EQ(FCString::Atoi(TEXT("")), 0);
		EXPECT_EQ(FCString::Atoi(nullptr), 0);
		// The digits must follow the sign directly; a blank between them means there is no number.
		EXPECT_EQ(FCString::Atoi(TEXT("- 5")), 0);
		// 64-bit parse cut to 32 bits, as the C runtime does.
		EXPECT_EQ(FCString::Atoi(TEXT("4294967297")), 1);
		EXPECT_EQ(FCString::Atoi64(TEXT("9223372036854775807")), MAX_int64);
		// A 64-bit overflow stops at the limit, unlike the 32-bit case above, where the upper half
		// is cut away and 4294967297 becomes 1.
		EXPECT_EQ(FCString::Atoi64(TEXT("99999999999999999999")), MAX_int64);
		EXPECT_EQ(FCString::Atoi64(TEXT("-99999999999999999999")), MIN_int64);
		EXPECT_DOUBLE_EQ(FCString::Atod(TEXT(" 2.5e1x")), 25.0);

		TCHAR* End = nullptr;
		const TCHAR* Hex = TEXT("0x1Fz");
		EXPECT_EQ(FCString::Strtoi(Hex, &End, 16), 31);
		// Parsing stops at 'z', after the four units "0x1F"; the prefix is accepted when base 16
		// is given.
		EXPECT_EQ(End, Hex + 4);
		const TCHAR* None = TEXT("zz");
		EXPECT_EQ(FCString::Strtoui64(None, &End, 10), 0u);
		// With no digit read, End stays at the start. That is how a caller tells "no number" from
		// a real 0.
		EXPECT_EQ(End, None);
		// The text is 2^64, one more than fits, and the result stops at the maximum instead of
		// wrapping to 0.
		EXPECT_EQ(FCString::Strtoui64(TEXT("18446744073709551616"), nullptr, 10), MAX_uint64);
	}

	// --- Printf ------------------------------------------------------------------------------

	TEST(StringPrintf, FormatsLikeCWithTypedArguments)
	{
		const FString Name = TEXT("World");
		struct FCase
		{
			FString Got;
			const TCHAR* Want;
		};
		// Arguments carry their own type, which outranks the specifier: "%d" prints MAX_uint64 in
		// full, "%x" of an int8 -1 gives "ff" rather than eight digits, and "%s" accepts a 5. "%c"
		// with 0x1F600 writes a surrogate pair. A missing argument prints nothing, a surplus one
		// is ignored, an unknown specifier is copied as it stands, and a null format gives empty
		// text.
		const FCase Cases[] = {
			{FString::Printf(TEXT("%f"), 3.0), TEXT("3.000000")},
			{FString::Printf(TEXT("%f"), 3), TEXT("3.000000")},
			{FString::Printf(TEXT("%0.4f"), 3.14159), TEXT("3.1416")},
			{FString::Printf(TEXT("%.2f"), 2.5f), TEXT("2.50")},
			{FString::Printf(TEXT("%0.2f"), -0.004), TEXT("-0.00")},
			{FString::Printf(TEXT("%s!"), TEXT("\U0001F600")), TEXT("\U0001F600!")},
			{FString::Printf(TEXT("%s %s"), *Name, Name), TEXT("World World")},
			{FString::Printf(TEXT("[%S]"), "narrow"), TEXT("[narrow]")},
			{FString::Printf(TEXT("%llu"), MAX_uint64), TEXT("18446744073709551615")},
			{FString::Printf(TEXT("%lld"), MIN_int64), TEXT("-9223372036854775808")},
			{FString::Printf(TEXT("%d"), MAX_uint64), TEXT("18446744073709551615")},
			{FString::Printf(TEXT("%u"), -1), TEXT("4294967295")},
			{FString::Printf(TEXT("%x"), static_cast<int8>(-1)), TEXT("ff")},
			{FString::Printf(TEXT("%08X"), 0xBEEFu), TEXT("0000BEEF")},
			{FString::Printf(TEXT("%02x"), 10), TEXT("0a")},
			{FString::Printf(TEXT("%5d|%-5d|%05d"), 42, 42, -42), TEXT("   42|42   |-0042")},
			{FString::Printf(TEXT("%+d % d %i"), 5, 5, 6), TEXT("+5  5 6")},
			{FString::Printf(TEXT("%-4s|%4s|%.2s"), TEXT("ab"), TEXT("ab"), TEXT("abc")), TEXT("ab  |  ab|ab")},
			{FString::Printf(TEXT("%c%c"), u'A', 0x1F600), TEXT("A\U0001F600")},
			{FString::Printf(TEXT("%e"), 12345.678), TEXT("1.234568e+04")},
			{FString::Printf(TEXT("%g"), 0.0001), TEXT("0.0001")},
			{FString::Printf(TEXT("%*d"), 4, 7), TEXT("   7")},
			{FString::Printf(TEXT("100%%")), TEXT("100%")},
			{FString::Printf(TEXT("%d %d"), true, false), TEXT("1 0")},
			// Missing, surplus and mismatched arguments.
			{FString::Printf(TEXT("%d-%s-%f"), 1), TEXT("1--")},
			{FString::Printf(TEXT("%d"), 1, 2, 3), TEXT("1")},
			{FString::Printf(TEXT("%s|%d"), 5, TEXT("x")), TEXT("5|x")},
			{FString::Printf(TEXT("%d"), 2.9), TEXT("2")},
			{FString::Printf(TEXT("%s"), static_cast<const TCHAR*>(nullptr)), TEXT("(null)")},
			{FString::Printf(TEXT("%q %")), TEXT("%q %")},
			{FString::Printf(nullptr, 1), TEXT("")},
		};
		for (const FCase& Case : Cases)
		{
			// Case must count here, or "%x" and "%X" could be mixed up unnoticed.
			EXPECT_TRUE(Case.Got.Equals(Case.Want, ESearchCase::CaseSensitive)) << Case.Got.ToUtf8() << " vs " << FString(Case.Want).ToUtf8();
		}

		FString Appended = TEXT("n=");
		Appended.Appendf(TEXT("%d"), 3);
		EXPECT_EQ(Appended, FString(TEXT("n=3")));
		// Both arguments point into the buffer being appended to, so the new text has to be
		// formatted before that buffer is written or moved.
		Appended.Appendf(TEXT("|%s|%s"), *Appended, *Appended); // its own text as arguments
		EXPECT_EQ(Appended, FString(TEXT("n=3|n=3|n=3")));
	}

	// --- conversions -------------------------------------------------------------------------

	TEST(StringConversion, Utf8RoundTrip)
	{
		const FString Original = TEXT("a\u00E9\u20AC\U0001F600z");
		const std::string Utf8 = TCHAR_TO_UTF8(*Original);
		// The five characters take 1, 2, 3, 4 and 1 bytes in UTF-8, the 11 expected from the
		// converter below. In UTF-16 they take 6 units, since the emoji needs two.
		EXPECT_EQ(Utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
		EXPECT_TRUE(FString(UTF8_TO_TCHAR(Utf8.c_str())).Equals(Original, ESearchCase::CaseSensitive));
		EXPECT_TRUE(FString(Utf8).Equals(Original, ESearchCase::CaseSensitive));

		const FTCHARToUTF8 Converter(*Original);
		EXPECT_EQ(Converter.Length(), 11);
		const FUTF8ToTCHAR Back(Converter.Get(), Converter.Length());
		EXPECT_EQ(Back.Length(), Original.Len());
	}

	TEST(StringConversion, MalformedInputBecomesReplacementCharacter)
	{
		// A high surrogate followed by 'b' instead of a low one; it is replaced alone and the 'b'
		// survives.
		const TCHAR LoneHigh[] = {u'a', 0xD83D, u'b', 0};
		const TCHAR LoneLow[] = {0xDE00, 0};
		EXPECT_EQ(std::string(TCHAR_TO_UTF8(LoneHigh)), "a\xEF\xBF\xBD" "b");
		EXPECT_EQ(std::string(TCHAR_TO_UTF8(LoneLow)), "\xEF\xBF\xBD");

		struct FCase
		{
			const char* Utf8;
			std::u16string Want;
		};
		// One replacement stands for the longest start of a valid sequence, or for a single byte
		// that cannot begin or continue one. E2 82 is a valid start, so it gives one mark and the
		// 'x' after it is kept. ED may not be followed by A0, so ED, A0 and 80 give one each.
		const FCase Cases[] = {
			{"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong
			{"a\xE2\x82", u"a\uFFFD"},               // truncated
			{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
			{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
			{"\xFFx", u"\uFFFDx"},
			{"\xE2\x82x", u"\uFFFDx"},
		};
		for (const FCase& Case : Cases)
		{
			// Compares the units themselves, so the exact number of replacements is checked.
			EXPECT_EQ(FString(Case.Utf8).GetView(), Case.Want) << Case.Utf8;
		}
	}

	// ASCII runs of every length around the sixteen- and eight-byte steps, then what ends a run:
	// a two-, three- and four-byte sequence, invalid bytes, a NUL, or the end of the text.
	TEST(StringConversion, AsciiRunsOfAnyLengthJoinTheSequencesAfterThem)
	{
		struct FTail
		{
			std::string Utf8;
			std::u16string Want;
			// False means that the first byte of Utf8 is already invalid; the offset expected
			// below relies on that.
			bool bWellFormed;
		};
		// The tail with the NUL is given an explicit length of 3, because a plain literal would be
		// cut after "a".
		const FTail Tails[] = {
			{"", u"", true},
			{"\xC3\xA9z", u"\u00E9z", true},
			{"\xE2\x82\xAC", u"\u20AC", true},
			{"\xF0\x9F\x98\x80!", u"\U0001F600!", true},
			{"\xFF\xFE" "abcdefghij", u"\uFFFD\uFFFD" u"abcdefghij", false},
			{std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
		};
		// 40 is two sixteen-byte steps and one eight-byte step, so each mix of whole steps and
		// leftover bytes up to there occurs.
		for (int32 Run = 0; Run <= 40; ++Run)
		{
			for (const FTail& Tail : Tails)
			{
				// The run is repeated after the tail, so the ASCII path must also be picked up
				// again at a shifted offset. With Run = 3 and the two-byte tail, the second run
				// starts at byte 6.
				const std::string Utf8 = std::string(static_cast<size_t>(Run), 'q') + Tail.Utf8 + std::string(static_cast<size_t>(Run), 'r');
				const std::u16string Want = std::u16string(static_cast<size_t>(Run), u'q') + Tail.Want + std::u16string(static_cast<size_t>(Run), u'r');
				EXPECT_EQ(StringConv::Utf8ToUtf16(Utf8), Want) << Run << ": " << Tail.Utf8;
				// For valid text the result is the size, not a special value. Otherwise it is the
				// offset of the first bad byte, which is Run here because the ASCII before it is
				// valid.
				EXPECT_EQ(StringConv::FindInvalidUtf8(Utf8), Tail.bWellFormed ? Utf8.size() : static_cast<SIZE_T>(Run)) << Run << ": " << Tail.Utf8;
			}
		}
	}

	TEST(StringConversion, FindUnitFindsTheFirstWhereverItLies)
	{
		for (SIZE_T Length = 0; Length <= 40; ++Length)
		{
			const std::u16string Text(Length, u'e');
			EXPECT_EQ(StringConv::FindUnit(Text, u'='), std::u16string_view::npos) << Length;
			for (SIZE_T At = 0; At < Length; ++At)
			{
				std::u16string With = Text;
				With[At] = u'=';
				if (At + 3 < Length)
				{
					// A second match three units on checks that the lower index wins when several
					// units are compared together: for At = 4 the answer must be 4, not 7.
					With[At + 3] = u'=';
				}
				EXPECT_EQ(StringConv::FindUnit(With, u'='), At) << Length << " " << At;
				// Overwrites the first '=' only; the one at At + 3 remains but is not what is
				// sought now.
				With[At] = u'\0';
				EXPECT_EQ(StringConv::FindUnit(With, u'\0'), At) << "a NUL is a unit like any other";
			}
		}
		// Units that share a byte with the one sought are not it.
		EXPECT_EQ(StringConv::FindUnit(u"\u3D00\u003E\u013D=", u'='), 3u);
		// The '=' sits directly behind the three-unit view, where a search reading in larger steps
		// could pick it up.
		EXPECT_EQ(StringConv::FindUnit(std::u16string_view(u"abc=", 3), u'='), std::u16string_view::npos) << "nothing past the view";
	}

	TEST(StringConversion, NarrowTextReplacesWhatItCannotHold)
	{
		const FTCHARToANSI Narrow(TEXT("h\u00E9llo\U0001F600"));
		// One '?' stands for each character, not each unit: the emoji is two UTF-16 units but
		// leaves a single mark.
		EXPECT_STREQ(Narrow.Get(), "h?llo?");
		EXPECT_TRUE(Narrow.HadReplacements());
		const FTCHARToANSI Plain(TEXT("plain"));
		EXPECT_STREQ(Plain.Get(), "plain");
		EXPECT_FALSE(Plain.HadReplacements());

		// 0xE9 is a letter in some code pages, but bytes above ASCII are not interpreted here and
		// become '?', which HadReplacements reports.
		const FANSIToTCHAR Wide("caf\xE9");
		EXPECT_TRUE(FString(Wide.Get()).Equals(TEXT("caf?"), ESearchCase::CaseSensitive));
		EXPECT_TRUE(Wide.HadReplacements());
	}

	// --- names -------------------------------------------------------------------------------

	TEST(Name, CaseInsensitiveAndKeepsFirstSpelling)
	{
		// The stored spelling comes from whoever makes the name first, so no other code in the
		// process may use this name earlier in another spelling; the ToString check would then
		// fail.
		const FName First(TEXT("GamePort_NameTest"));
		const FName Second(TEXT("GAMEPORT_nametest"));
		EXPECT_EQ(First, Second);
		EXPECT_EQ(GetTypeHash(First), GetTypeHash(Second));
		EXPECT_TRUE(Second.ToString().Equals(TEXT("GamePort_NameTest"), ESearchCase::CaseSensitive));
		EXPECT_FALSE(First == FName(TEXT("BeaconPort")));

		EXPECT_TRUE(FName().IsNone());
		// Empty text, "none" in whatever case and a default FName are one and the same name,
		// printed as "None".
		EXPECT_TRUE(FName(TEXT("")).IsNone());
		EXPECT_TRUE(FName(TEXT("none")) == NAME_None);
		EXPECT_EQ(FName().ToString(), FString(TEXT("None")));

		TMap<FName, int32> Map;
		Map.Add(FName(TEXT("SHA1")), 1);
		EXPECT_EQ(Map.FindRef(FName(TEXT("sha1"))), 1);
		EXPECT_TRUE(FName(TEXT("Alpha")) < FName(TEXT("beta")));
	}

	TEST(Name, ConcurrentInterningAgrees)
	{
		constexpr int32 NumThreads = 8;
		// Sized before the threads start. Each thread appends only to its own inner vector, so the
		// outer one does not move and no lock is needed.
		std::vector<std::vector<FName>> Results(NumThreads);
		std::vector<std::thread> Threads;
		for (int32 T = 0; T < NumThreads; ++T)
		{
			// T is captured by value because the loop changes it while the threads run; a
			// reference would make threads write into each other's lists.
			Threads.emplace_back(
				[T, &Results]
				{
					for (int32 I = 0; I < 200; ++I)
					{
						// Odd and even threads spell the same name differently, so they compete to
						// intern it first. Whoever wins, equal numbers must yield equal names.
						const FString Text = FString::Printf(T % 2 ? TEXT("ConcurrentName%d") : TEXT("CONCURRENTNAME%d"), I);
						Results[T].push_back(FName(Text));
					}
				});
		}
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
		// Thread 0 is the yardstick; if each list equals the first, they all agree.
		for (int32 T = 1; T < NumThreads; ++T)
		{
			EXPECT_EQ(Results[T], Results[0]);
		}
	}

	// --- texts -------------------------------------------------------------------------------

#define LOCTEXT_NAMESPACE "KovoQueryResult"

	TEST(Text, LocalisedTextsKeepNamespaceKeyAndSource)
	{
		// LOCTEXT takes its namespace from the LOCTEXT_NAMESPACE macro in force at this point,
		// which is why only key and source are written here.
		const FText Text = LOCTEXT("HttpResponse", "HTTP {0} response from {1}");
		EXPECT_EQ(Text.GetNamespace(), FString(TEXT("KovoQueryResult")));
		EXPECT_EQ(Text.GetKey(), FString(TEXT("HttpResponse")));
		EXPECT_EQ(FTextInspector::GetKey(Text).Get(FString()), FString(TEXT("HttpResponse")));
		// Text made from a plain string has no namespace at all: the result is unset, not an empty
		// string.
		EXPECT_FALSE(FTextInspector::GetNamespace(FText::FromString(TEXT("plain"))).IsSet());

		EXPECT_EQ(FText::Format(Text, 404, FString(TEXT("http://h/x"))).ToString(), FString(TEXT("HTTP 404 response from http://h/x")));
		// NSLOCTEXT names its namespace itself and so does not depend on the macro.
		const FText Display = NSLOCTEXT("DisplayNameFormat", "DisplayNameFormat", "{0} {1}");
		EXPECT_EQ(FText::Format(Display, FText::FromString(TEXT("Gold")), TEXT("Sword")).ToString(), FString(TEXT("Gold Sword")));
	}

	// A text's string is shared by the copies taken of it; changing one changes nothing else.
	TEST(Text, CopiesOfATextsStringShareItAndChangeAlone)
	{
		FString Source = FString::ChrN(100000, TEXT('m'));
		// The source is passed once as a copy and once as a temporary it may take over, since the
		// two could store their text by different routes.
		const FText FromCopy = FText::FromString(Source);
		const FText FromMoved = FText::FromString(FString(Source));
		for (const FText* Text : {&FromCopy, &FromMoved})
		{
			FString Copy = Text->ToString();
			// Compares addresses, not characters: equal pointers show that no units were copied.
			EXPECT_EQ(*Copy, *Text->ToString()) << "the copy shares the text";
			EXPECT_EQ(GetTypeHash(Copy), GetTypeHash(Source));
			// The first write must give Copy a block of its own; otherwise the text itself would
			// change with it.
			Copy[0] = TEXT('x');
			Copy += TEXT("!");
			EXPECT_TRUE(Text->ToString().Equals(Source, ESearchCase::CaseSensitive));
			EXPECT_EQ(Copy.Len(), Source.Len() + 1);
		}
		// Changes the source after the text was made from it. Had both used one block, the text
		// would now show the 'y'.
		Source[1] = TEXT('y');
		EXPECT_EQ(FromCopy.ToString()[1], TEXT('m')) << "the text never shared the source's own block";
	}

	TEST(Text, FormatPlaceholders)
	{
		// A backtick makes the brace after it literal, so "`{0`}" comes out as "{0}". With two
		// arguments {2} has no value and is kept as written, and so is the unclosed "{x"; {1} and
		// {0} become "2.5" and "a".
		const FText Pattern = FText::FromString(TEXT("{1}-{0}-{2}-`{0`}-{x"));
		EXPECT_TRUE(FText::Format(Pattern, TEXT("a"), 2.5).ToString().Equals(TEXT("2.5-a-{2}-{0}-{x"), ESearchCase::CaseSensitive));

		FFormatNamedArguments Named;
		Named.Add(TEXT("Code"), FText::FromString(TEXT("E1")));
		Named.Add(TEXT("Count"), 3);
		// Names are matched without regard to case, so {code} finds "Code". An unknown name keeps
		// its braces, which makes the gap visible in the output.
		EXPECT_EQ(FText::Format(FText::FromString(TEXT("{code}/{Count}/{Missing}")), Named).ToString(), FString(TEXT("E1/3/{Missing}")));

		// At most three decimals are kept, and the last is rounded: 1.23456 becomes 1.235.
		EXPECT_EQ(FText::AsNumber(1.23456).ToString(), FString(TEXT("1.235")));
		EXPECT_EQ(FText::AsNumber(-7).ToString(), FString(TEXT("-7")));
		EXPECT_TRUE(FText::GetEmpty().IsEmpty());
		EXPECT_TRUE(FText().IsEmpty());
	}

#undef LOCTEXT_NAMESPACE

	TEST(Text, CultureCanBeSetAndAnnouncesChanges)
	{
		// One object for the whole process: the test expects "en" at the start and must set it
		// again at the end.
		FInternationalization& I18n = FInternationalization::Get();
		EXPECT_EQ(I18n.GetCurrentCulture()->GetName(), FString(TEXT("en")));
		EXPECT_EQ(I18n.GetCurrentCulture()->GetTwoLetterISOLanguageName(), FString(TEXT("en")));

		int32 Changes = 0;
		// The lambda refers to the local Changes, so it has to be removed before the test returns;
		// a later culture change would otherwise write to a dead variable.
		const FDelegateHandle Handle = I18n.OnCultureChanged().AddLambda([&Changes] { ++Changes; });
		I18n.SetCurrentCulture(TEXT("fr-FR"));
		EXPECT_EQ(I18n.GetCurrentCulture()->GetName(), FString(TEXT("fr-FR")));
		EXPECT_EQ(I18n.GetCurrentCulture()->GetTwoLetterISOLanguageName(), FString(TEXT("fr")));
		I18n.SetCurrentCulture(TEXT("fr-FR"));
		// Setting the culture already in use announces nothing, so two calls count as one change.
		EXPECT_EQ(Changes, 1);
		// An empty name is accepted as a culture and counts as the second change; going back to
		// "en" is the third.
		I18n.SetCurrentCulture(TEXT(""));
		EXPECT_TRUE(I18n.GetCurrentCulture()->GetName().IsEmpty());
		I18n.SetCurrentCulture(TEXT("en"));
		EXPECT_EQ(Changes, 3);
		I18n.OnCultureChanged().Remove(Handle);
	}
}
