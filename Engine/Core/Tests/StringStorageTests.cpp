// How FString keeps its text: one pointer, no block for empty text, and blocks that
// ShareStorage() lets copies share until one of them changes.
#include "CoreTypes.h"
#include "Containers/Map.h"
#include "Strings/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{
	static_assert(sizeof(FString) == sizeof(void*));

	// Every empty string reads the same static text: it holds no block of its own.
	bool HoldsNoBlock(const FString& Str) { return *Str == *FString(); }

	TEST(StringStorage, EmptyStringsHoldNoBlockAndMovesKeepTheBlock)
	{
		FString Emptied(TEXT("some text longer than seven units"));
		Emptied.Empty();
		FString Reserved;
		Reserved.Reserve(100);
		FString ResetKeepsRoom(TEXT("text"));
		ResetKeepsRoom.Reset();
		FString SharedEmpty;
		SharedEmpty.ShareStorage();
		FString CutToNothing(TEXT("abc"));
		CutToNothing.LeftInline(0);
		const FString Cases[] = {
			FString(), FString(TEXT("")), FString(""), FString(0, TEXT("abc")), FString(-3, TEXT("abc")),
			FString(static_cast<const TCHAR*>(nullptr)), FString(std::u16string()), Emptied,
			FString(Reserved), FString(ResetKeepsRoom), SharedEmpty, CutToNothing,
			FString(TEXT("abc")).Mid(5), FString(TEXT("abc")).Left(0), FString::ChrN(0, u'x'),
		};
		for (int32 Index = 0; Index < static_cast<int32>(std::size(Cases)); ++Index)
		{
			EXPECT_TRUE(HoldsNoBlock(Cases[Index])) << Index;
			EXPECT_EQ(Cases[Index].Len(), 0) << Index;
		}
		// Reserve and Reset keep a block for the text to come; copies of them need none.
		EXPECT_FALSE(HoldsNoBlock(Reserved));
		EXPECT_FALSE(HoldsNoBlock(ResetKeepsRoom));
		EXPECT_EQ((*Reserved)[0], u'\0');

		FString Source(TEXT("a text of some length"));
		const TCHAR* const Block = *Source;
		FString Moved(MoveTemp(Source));
		EXPECT_EQ(*Moved, Block);
		EXPECT_TRUE(HoldsNoBlock(Source));
		Source = MoveTemp(Moved);
		EXPECT_EQ(*Source, Block);
		EXPECT_TRUE(HoldsNoBlock(Moved));

		// Appends within what was reserved stay in the same block.
		FString Room;
		Room.Reserve(1000);
		const TCHAR* const RoomBlock = *Room;
		for (int32 Index = 0; Index < 1000; ++Index)
		{
			Room.AppendChar(static_cast<TCHAR>(u'a' + Index % 26));
		}
		EXPECT_EQ(*Room, RoomBlock);
		EXPECT_EQ(Room.Len(), 1000);
		EXPECT_EQ(Room[999], u'a' + 999 % 26);
	}

	struct FMutation
	{
		const char* Name;
		const TCHAR* Source;
		std::function<void(FString&)> Change;
		const TCHAR* Expected;
	};

	// Each change is made once to a copy of a shared string and once to the string that was
	// shared: the other one must not see it, and the changed one must hold the expected text.
	TEST(StringStorage, EveryChangeDetachesFromSharedStorage)
	{
		const FMutation Mutations[] = {
			{"+= string", TEXT("displayName"), [](FString& S) { S += FString(TEXT("Suffix")); }, TEXT("displayNameSuffix")},
			{"+= text", TEXT("displayName"), [](FString& S) { S += TEXT("!"); }, TEXT("displayName!")},
			{"+= char", TEXT("displayName"), [](FString& S) { S += u'?'; }, TEXT("displayName?")},
			{"AppendChar", TEXT("displayName"), [](FString& S) { S.AppendChar(u'x'); }, TEXT("displayNamex")},
			{"Append own text", TEXT("displayName"), [](FString& S) { S.Append(*S + 7, 4); }, TEXT("displayNameName")},
			{"+= itself", TEXT("ab"), [](FString& S) { S += S; }, TEXT("abab")},
			{"AppendInt", TEXT("id"), [](FString& S) { S.AppendInt(-42); }, TEXT("id-42")},
			{"Appendf", TEXT("id"), [](FString& S) { S.Appendf(TEXT("=%d"), 7); }, TEXT("id=7")},
			{"AppendUninitialized", TEXT("ab"), [](FString& S) { TCHAR* P = S.AppendUninitialized(2); P[0] = u'c'; P[1] = u'd'; }, TEXT("abcd")},
			{"/=", TEXT("dir"), [](FString& S) { S /= TEXT("file"); }, TEXT("dir/file")},
			{"operator[]", TEXT("displayName"), [](FString& S) { S[0] = u'D'; }, TEXT("DisplayName")},
			{"begin()", TEXT("displayName"), [](FString& S) { *S.begin() = u'X'; }, TEXT("XisplayName")},
			{"range for", TEXT("abc"), [](FString& S) { for (TCHAR& C : S) { C = u'z'; } }, TEXT("zzz")},
			{"end()", TEXT("abc"), [](FString& S) { *(S.end() - 1) = u'!'; }, TEXT("ab!")},
			{"ToLowerInline", TEXT("DisplayName"), [](FString& S) { S.ToLowerInline(); }, TEXT("displayname")},
			{"ToUpperInline", TEXT("DisplayName"), [](FString& S) { S.ToUpperInline(); }, TEXT("DISPLAYNAME")},
			{"ReplaceInline", TEXT("a-b-c"), [](FString& S) { S.ReplaceInline(TEXT("-"), TEXT("+")); }, TEXT("a+b+c")},
			{"TrimStartAndEndInline", TEXT("  padded  "), [](FString& S) { S.TrimStartAndEndInline(); }, TEXT("padded")},
			{"TrimQuotesInline", TEXT("\"quoted\""), [](FString& S) { S.TrimQuotesInline(); }, TEXT("quoted")},
			{"LeftInline", TEXT("displayName"), [](FString& S) { S.LeftInline(7); }, TEXT("display")},
			{"LeftChopInline", TEXT("displayName"), [](FString& S) { S.LeftChopInline(4); }, TEXT("display")},
			{"RightInline", TEXT("displayName"), [](FString& S) { S.RightInline(4); }, TEXT("Name")},
			{"RightChopInline", TEXT("displayName"), [](FString& S) { S.RightChopInline(7); }, TEXT("Name")},
			{"MidInline", TEXT("displayName"), [](FString& S) { S.MidInline(2, 3); }, TEXT("spl")},
			{"ReverseString", TEXT("abc"), [](FString& S) { S.ReverseString(); }, TEXT("cba")},
			{"Reset", TEXT("displayName"), [](FString& S) { S.Reset(8); S += TEXT("new"); }, TEXT("new")},
			{"Empty", TEXT("displayName"), [](FString& S) { S.Empty(); }, TEXT("")},
			{"Reserve then write", TEXT("abc"), [](FString& S) { S.Reserve(64); S[1] = u'-'; }, TEXT("a-c")},
			{"Shrink then write", TEXT("abc"), [](FString& S) { S.Shrink(); S[1] = u'-'; }, TEXT("a-c")},
			{"assign", TEXT("displayName"), [](FString& S) { S = FString(TEXT("other")); }, TEXT("other")},
			{"assign text", TEXT("displayName"), [](FString& S) { S = TEXT("other"); }, TEXT("other")},
			{"share again, then write", TEXT("abc"), [](FString& S) { S.ShareStorage(); S[0] = u'-'; }, TEXT("-bc")},
		};
		for (const FMutation& M : Mutations)
		{
			SCOPED_TRACE(M.Name);
			FString Shared(M.Source);
			Shared.ShareStorage();
			const TCHAR* const Block = *Shared;

			FString Copy = Shared;
			EXPECT_EQ(*Copy, Block) << "a copy of a shared string shares its block";
			const FString Witness = Shared;
			M.Change(Copy);
			EXPECT_TRUE(Copy.Equals(M.Expected, ESearchCase::CaseSensitive)) << Copy.ToUtf8();
			EXPECT_TRUE(Shared.Equals(M.Source, ESearchCase::CaseSensitive)) << Shared.ToUtf8();
			EXPECT_EQ(*Shared, Block);
			EXPECT_EQ(*Witness, Block);

			M.Change(Shared);
			EXPECT_TRUE(Shared.Equals(M.Expected, ESearchCase::CaseSensitive)) << Shared.ToUtf8();
			EXPECT_TRUE(Witness.Equals(M.Source, ESearchCase::CaseSensitive)) << Witness.ToUtf8();
			EXPECT_EQ(*Witness, Block);
		}
	}

	TEST(StringStorage, SharedHashIsTheComputedOneAndFollowsAChange)
	{
		const TCHAR* const Texts[] = {
			TEXT("a"), TEXT("id"), TEXT("abcd"), TEXT("abcde"), TEXT("DisplayName"), TEXT("playerAccountIdentifier"),
			TEXT("Stra\u00DFe \u00C9t\u00E9"), TEXT("\u4E2D\u6587\u540D\u5B57"), TEXT("emoji \U0001F600 in a key"),
		};
		for (const TCHAR* Text : Texts)
		{
			SCOPED_TRACE(FString(Text).ToUtf8());
			const uint32 Computed = GetTypeHash(FString(Text));
			EXPECT_EQ(GetTypeHashOfText(Text), Computed) << "a key looked up by its text";
			FString Shared(Text);
			Shared.ShareStorage();
			EXPECT_EQ(GetTypeHash(Shared), Computed);
			EXPECT_EQ(GetTypeHash(Shared), GetTypeHash(FString(Text).ToUpper())) << "still without regard to case";
			FString Copy = Shared;
			EXPECT_EQ(GetTypeHash(Copy), Computed);

			Copy += u'z';
			EXPECT_EQ(GetTypeHash(Copy), GetTypeHash(FString(*Copy)));
			EXPECT_NE(GetTypeHash(Copy), Computed);
			EXPECT_EQ(GetTypeHash(Shared), Computed);

			// Once the other strings are gone the last one changes its block in place: the old
			// hash must not stay with it.
			FString Alone(Text);
			Alone.ShareStorage();
			Alone[0] = u'#';
			EXPECT_EQ(GetTypeHash(Alone), GetTypeHash(FString(*Alone)));
			Alone.ShareStorage();
			EXPECT_EQ(GetTypeHash(Alone), GetTypeHash(FString(*Alone)));
		}

		// Shared keys find and are found by unshared ones, whatever the case.
		FString Key(TEXT("accountId"));
		Key.ShareStorage();
		TMap<FString, int32> Map;
		Map.Add(Key, 1);
		Map.Add(FString(TEXT("displayName")), 2);
		EXPECT_EQ(Map.FindRef(FString(TEXT("ACCOUNTID"))), 1);
		FString Other(TEXT("DisplayName"));
		Other.ShareStorage();
		EXPECT_EQ(Map.FindRef(Other), 2);
		EXPECT_EQ(Map.Num(), 2);
	}

	// Strings that share one block are copied, changed and dropped on two threads at once; the
	// counts must agree (the sanitizer build sees a block freed early or never).
	TEST(StringStorage, CopiesOnTwoThreadsAtOnce)
	{
		FString Shared(TEXT("a field name shared by every copy"));
		Shared.ShareStorage();
		const TCHAR* const Block = *Shared;
		constexpr int32 Rounds = 20000;
		std::atomic<int32> Ready{0};
		std::atomic<int32> Wrong{0};
		const auto Work = [&](int32 Seed)
		{
			Ready.fetch_add(1);
			while (Ready.load() < 2)
			{
				std::this_thread::yield();
			}
			std::vector<FString> Kept;
			for (int32 Round = 0; Round < Rounds; ++Round)
			{
				FString Copy = Shared;
				if (*Copy != Block)
				{
					Wrong.fetch_add(1);
				}
				if ((Round + Seed) % 7 == 0)
				{
					Copy += u'!';
					if (!Copy.EndsWith(TEXT("copy!")) || *Copy == Block)
					{
						Wrong.fetch_add(1);
					}
				}
				if (Round % 3 == 0)
				{
					Kept.push_back(MoveTemp(Copy));
				}
				if (Kept.size() > 64)
				{
					Kept.erase(Kept.begin(), Kept.begin() + 32);
				}
			}
		};
		std::thread First(Work, 0);
		std::thread Second(Work, 3);
		First.join();
		Second.join();
		EXPECT_EQ(Wrong.load(), 0);
		EXPECT_EQ(*Shared, Block);
		EXPECT_TRUE(Shared.Equals(TEXT("a field name shared by every copy"), ESearchCase::CaseSensitive));
		// Every other owner is gone: the change happens in this string alone.
		Shared += TEXT(" at last");
		EXPECT_TRUE(Shared.EndsWith(TEXT("copy at last")));
	}
}
