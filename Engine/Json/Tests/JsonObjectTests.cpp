/*
 * Checks the JSON object and value types by what callers can observe: typed field access, integer
 * range checks, field order, equality, and shared and weak pointer counts. Most tests parse a
 * small literal document through the shared helpers, query or change the resulting tree, then
 * compare output variables, condensed text or reference counts. The single-threaded tests pin down
 * exact results and untouched outputs. The threaded ones hold workers at a start counter so that
 * copies, releases and pins overlap, and join them before looking at counts or expiry.
 */
#include "JsonTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace JsonTest;

namespace
{
	TEST(JsonObject, TypedAccessIsStrict)
	{
		// One field of each kind. "s" holds the text "12" and "n" the number 12, so a getter that
		// converted between text and number would succeed where failure is expected.
		const TSharedPtr<FJsonObject> Object =
			ParseObject(R"({"s":"12","n":12,"b":true,"a":["x",1],"o":{"k":"v"},"z":null})");
		ASSERT_TRUE(Object.IsValid());

		FString String = TEXT("unchanged");
		double Number = -1.0;
		bool bBool = false;
		const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
		const TSharedPtr<FJsonObject>* Nested = nullptr;

		// A field of another kind is "not present": no conversion between kinds.
		EXPECT_FALSE(Object->TryGetStringField(TEXT("n"), String));
		EXPECT_FALSE(Object->TryGetNumberField(TEXT("s"), Number));
		EXPECT_FALSE(Object->TryGetBoolField(TEXT("s"), bBool));
		EXPECT_FALSE(Object->TryGetArrayField(TEXT("o"), Array));
		EXPECT_FALSE(Object->TryGetObjectField(TEXT("a"), Nested));
		EXPECT_FALSE(Object->TryGetStringField(TEXT("z"), String));
		EXPECT_FALSE(Object->TryGetStringField(TEXT("missing"), String));
		// The outputs still hold their starting values after the failed reads above, so a caller
		// may preload a default and ignore the result.
		EXPECT_EQ(String.ToUtf8(), "unchanged");
		EXPECT_EQ(Number, -1.0);

		EXPECT_TRUE(Object->TryGetStringField(TEXT("s"), String));
		EXPECT_EQ(String.ToUtf8(), "12");
		EXPECT_TRUE(Object->TryGetNumberField(TEXT("n"), Number));
		EXPECT_EQ(Number, 12.0);
		EXPECT_TRUE(Object->HasTypedField<EJson::Object>(TEXT("o")));
		EXPECT_FALSE(Object->HasTypedField<EJson::String>(TEXT("o")));
		EXPECT_TRUE(Object->HasField(TEXT("z")));
		// An explicit null is a stored value: the field exists and can be fetched as Null,
		// although reading "z" as a string failed above. A missing field has no value at all.
		EXPECT_TRUE(Object->GetField<EJson::Null>(TEXT("z")).IsValid());
		EXPECT_FALSE(Object->GetField<EJson::Number>(TEXT("s")).IsValid());

		// The Get forms give neutral values.
		EXPECT_EQ(Object->GetStringField(TEXT("n")).ToUtf8(), "");
		EXPECT_EQ(Object->GetNumberField(TEXT("s")), 0.0);
		EXPECT_FALSE(Object->GetBoolField(TEXT("missing")));
		EXPECT_TRUE(Object->GetArrayField(TEXT("s")).IsEmpty());
		EXPECT_FALSE(Object->GetObjectField(TEXT("s")).IsValid());
		EXPECT_EQ(Object->GetObjectField(TEXT("o"))->GetStringField(TEXT("k")).ToUtf8(), "v");

		TArray<FString> Strings = {TEXT("keep")};
		// "a" is ["x",1]. The "x" converts before the number is met, yet it must not reach the
		// output: the array still holds its one old entry.
		EXPECT_FALSE(Object->TryGetStringArrayField(TEXT("a"), Strings)) << "a number among the strings";
		EXPECT_EQ(Strings.Num(), 1);
	}

	// A number is cut toward zero and must then fit the target type: 2.9 reads as 2 and -2.9 as
	// -2. A value out of range fails; it is neither wrapped nor clamped.
	TEST(JsonObject, IntegerFormsTruncateAndCheckRange)
	{
		const TSharedPtr<FJsonObject> Object = ParseObject(
			R"({"u32max":4294967295,"neg":-1,"frac":2.9,"negfrac":-2.9,"big":1e19,"huge":1e300,"two63":9223372036854775808,"i8":-128})");
		ASSERT_TRUE(Object.IsValid());

		int32 I32 = 99;
		uint32 U32 = 99;
		int64 I64 = 99;
		uint64 U64 = 99;
		int8 I8 = 99;
		uint8 U8 = 99;
		float Float = 99.0f;

		// 4294967295 is 2^32-1: past the int32 maximum of 2147483647, but exactly the uint32
		// maximum, so only the target type decides the outcome.
		EXPECT_FALSE(Object->TryGetNumberField(TEXT("u32max"), I32));
		EXPECT_TRUE(Object->TryGetNumberField(TEXT("u32max"), U32));
		EXPECT_EQ(U32, MAX_uint32);
		EXPECT_FALSE(Object->TryGetNumberField(TEXT("neg"), U32));
		EXPECT_FALSE(Object->TryGetNumberField(TEXT("neg"), U64));
		EXPECT_TRUE(Object->TryGetNumberField(TEXT("frac"), I32));
		EXPECT_EQ(I32, 2);
		EXPECT_TRUE(Object->TryGetNumberField(TEXT("negfrac"), I32));
		EXPECT_EQ(I32, -2);
		// -2.9 truncates to -2, which is still below zero, so an unsigned target refuses it.
		EXPECT_FALSE(Object->TryGetNumberField(TEXT("negfrac"), U8));
		// 1e19 lies between the int64 maximum (about 9.22e18) and the uint64 maximum (about
		// 1.84e19), so it fits only the unsigned type.
		EXPECT_FALSE(Object->TryGetNumberField(TEXT("big"), I64));
		EXPECT_TRUE(Object->TryGetNumberField(TEXT("big"), U64));
		EXPECT_EQ(U64, 10000000000000000000ull);
		EXPECT_FALSE(Object->TryGetNumberField(TEXT("huge"), U64));
		// 1e300 is a valid double but far above the float maximum of about 3.4e38. The read must
		// fail instead of handing back infinity.
		EXPECT_FALSE(Object->TryGetNumberField(TEXT("huge"), Float));
		// 2^63 is one more than MAX_int64. MAX_int64 converted to double rounds up to 2^63, so a
		// range check done with "<=" in doubles would let this value through and overflow the
		// cast.
		EXPECT_FALSE(Object->TryGetNumberField(TEXT("two63"), I64));
		EXPECT_TRUE(Object->TryGetNumberField(TEXT("i8"), I8));
		EXPECT_EQ(I8, -128);
		EXPECT_EQ(I64, 99) << "failed reads leave the output alone";
		EXPECT_EQ(U8, 99);
		EXPECT_EQ(Float, 99.0f);
	}

	TEST(JsonObject, KeepsInsertionOrderThroughChanges)
	{
		const TSharedPtr<FJsonObject> Object = ParseObject(R"({"z":1,"a":2,"m":3})");
		ASSERT_TRUE(Object.IsValid());
		std::string Keys;
		for (const auto& Pair : Object->Values)
		{
			Keys += Pair.Key.ToUtf8();
		}
		// Document order, which differs from the sorted order "amz".
		EXPECT_EQ(Keys, "zam");

		// Replacing keeps the place, removing closes the gap, adding goes last.
		Object->SetStringField(TEXT("a"), TEXT("two"));
		Object->RemoveField(TEXT("z"));
		// MAX_uint64 has no exact double: passing through one would give 18446744073709551616. The
		// text expected below therefore also proves that the setter keeps integers whole.
		Object->SetNumberField(TEXT("id"), MAX_uint64);
		Object->SetBoolField(TEXT("b"), false);
		EXPECT_EQ(WriteCondensed(MakeShared<FJsonValueObject>(Object)), R"({"a":"two","m":3,"id":18446744073709551615,"b":false})");
		EXPECT_TRUE(Object->HasField(TEXT("ID"))) << "names compare as FString map keys do";
	}

	TEST(JsonValue, CompareEqualIsExact)
	{
		// Parses both texts and compares the root values, so each case below covers the reader's
		// number forms as well as the comparison.
		auto Equal = [](const char* A, const char* B) {
			return FJsonValue::CompareEqual(ParseBytes(A).Value, ParseBytes(B).Value);
		};
		EXPECT_TRUE(Equal(R"({"a":[1,{"b":null}],"c":"x"})", R"({"c":"x","a":[1,{"b":null}]})")) << "field order does not matter";
		EXPECT_FALSE(Equal(R"({"a":"x"})", R"({"a":"X"})")) << "strings compare case-sensitively";
		EXPECT_FALSE(Equal("[1,2]", "[2,1]"));
		EXPECT_FALSE(Equal(R"({"a":1})", R"({"a":1,"b":1})"));
		EXPECT_TRUE(Equal("[2]", "[2.0]"));
		// 9007199254740993 is 2^53+1, which rounds to 2^53 as a double. Comparing both sides as
		// doubles would wrongly call them equal.
		EXPECT_FALSE(Equal("[9007199254740993]", "[9007199254740992.0]")) << "an integer equals only the exact double";
		EXPECT_TRUE(Equal("[18446744073709551615]", "[18446744073709551615]"));
		EXPECT_FALSE(Equal("[true]", "[1]"));
		// A JSON null is a value, while an empty pointer is the lack of one, so the two are not
		// equal.
		EXPECT_FALSE(FJsonValue::CompareEqual(ParseBytes("null").Value, TSharedPtr<FJsonValue>()));
	}

	TEST(JsonValue, AsFormsGiveNeutralValuesForOtherKinds)
	{
		const TSharedPtr<FJsonValue> Number = MakeShared<FJsonValueNumber>(5);
		EXPECT_EQ(Number->AsString().ToUtf8(), "");
		// A non-zero number does not count as true; only a boolean value can give true here.
		EXPECT_FALSE(Number->AsBool());
		EXPECT_TRUE(Number->AsArray().IsEmpty());
		EXPECT_FALSE(Number->AsObject().IsValid());
		EXPECT_EQ(MakeShared<FJsonValueString>(TEXT("5"))->AsNumber(), 0.0);
		EXPECT_TRUE(MakeShared<FJsonValueNull>()->IsNull());

		// A string goes in and comes back exactly, lone surrogates included.
		FString Odd = TEXT("a");
		// A low surrogate with no high one before it, followed by a proper non-BMP character. The
		// value is built directly from the FString, so no UTF-8 step gets a chance to reject or
		// replace the lone unit.
		Odd += static_cast<TCHAR>(0xDC00);
		Odd += FString::FromUtf8("\xF0\x9F\x98\x80");
		EXPECT_TRUE(MakeShared<FJsonValueString>(Odd)->AsString().Equals(Odd, ESearchCase::CaseSensitive));
	}

	TEST(JsonValue, CountsHoldAcrossThreads)
	{
		// Values are shared between threads (read on a worker, used on the game thread): copies
		// made and dropped on several threads at once leave every count as it was, and the tree
		// goes with its last holder on whichever thread that is (the sanitizers see a slip).
		std::string Doc = "[";
		for (int32 Item = 0; Item < 64; ++Item)
		{
			Doc += std::string(Item ? "," : "") + "{\"s\":\"text " + std::to_string(Item % 4) + "\",\"n\":" + std::to_string(Item % 3) + ",\"o\":{\"k\":[null]}}";
		}
		Doc += "]";
		TSharedPtr<FJsonValue> Root = ParseBytes(Doc).Value;
		ASSERT_TRUE(Root.IsValid());
		// A copy of the array, not a reference: its own holders keep the elements alive after the
		// root is released at the end.
		const TArray<TSharedPtr<FJsonValue>> Items = Root->AsArray();
		// Takes four counts per item: the element, its object, its "s" value and its inner object.
		// Temporaries made while reading weigh the same on every call, so two snapshots can be
		// compared directly.
		auto Counts = [&Items]
		{
			std::vector<int32> Result;
			for (const TSharedPtr<FJsonValue>& Item : Items)
			{
				const TSharedPtr<FJsonObject>& Object = Item->AsObject();
				Result.push_back(Item.GetSharedReferenceCount());
				Result.push_back(Object.GetSharedReferenceCount());
				Result.push_back(Object->TryGetField(TEXT("s")).GetSharedReferenceCount());
				Result.push_back(Object->GetObjectField(TEXT("o")).GetSharedReferenceCount());
			}
			return Result;
		};
		const std::vector<int32> Before = Counts();

		constexpr int32 NumThreads = 4;
		std::atomic<int32> Started{0};
		// One holder of the root per thread. Once Root lets go, these are the only ones left, so
		// the root's count is exactly NumThreads.
		std::vector<TSharedPtr<FJsonValue>> LastHolders(NumThreads, Root);
		Root.Reset();
		std::vector<std::thread> Threads;
		for (int32 Thread = 0; Thread < NumThreads; ++Thread)
		{
			Threads.emplace_back([&, Thread]
			{
				// All start together, so that their steps overlap.
				Started.fetch_add(1);
				while (Started.load() < NumThreads)
				{
					std::this_thread::yield();
				}
				for (int32 Round = 0; Round < 200; ++Round)
				{
					for (const TSharedPtr<FJsonValue>& Item : Items)
					{
						TSharedPtr<FJsonValue> Copy = Item;
						const TSharedPtr<FJsonObject> Object = Copy->AsObject();
						TSharedRef<FJsonValue> Text = Object->TryGetField(TEXT("s")).ToSharedRef();
						TSharedPtr<FJsonValueString> AsString = StaticCastSharedPtr<FJsonValueString>(Text.ToSharedPtr());
						const TSharedPtr<FJsonObject> Inner = Object->GetObjectField(TEXT("o"));
						Copy.Reset();
					}
				}
			});
		}
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
		EXPECT_EQ(Counts(), Before);
		EXPECT_EQ(LastHolders[0].GetSharedReferenceCount(), NumThreads);

		// The threads drop the last holders of the whole tree at once.
		Threads.clear();
		// The start counter must go back to zero before new threads exist; left at 4, it would let
		// them through without waiting for each other.
		Started = 0;
		for (int32 Thread = 0; Thread < NumThreads; ++Thread)
		{
			// Thread is captured by value because the loop counter moves on while the worker runs.
			// Each worker thus resets its own slot, and no two threads touch the same pointer
			// variable.
			Threads.emplace_back([&, Thread]
			{
				Started.fetch_add(1);
				while (Started.load() < NumThreads)
				{
					std::this_thread::yield();
				}
				LastHolders[Thread].Reset();
			});
		}
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
		// Items still holds the elements; the root array itself is gone.
		EXPECT_EQ(Items[0].GetSharedReferenceCount(), 1);
		EXPECT_EQ(WriteCondensed(Items[63]), "{\"s\":\"text 3\",\"n\":0,\"o\":{\"k\":[null]}}");
	}

	TEST(JsonValue, PointersConvertAndShareOneCount)
	{
		// Pointers to values and objects are one word, the count being in the object: every way
		// of making, converting and casting them shares that one count, and a raw pointer may be
		// wrapped again.
		TSharedRef<FJsonValueString> Text = MakeShared<FJsonValueString>(TEXT("t"));
		TSharedPtr<FJsonValue> Base = Text;
		TSharedPtr<const FJsonValue> Const = Base;
		TSharedRef<FJsonValueString> Back = StaticCastSharedRef<FJsonValueString>(Base.ToSharedRef());
		// The four holders are Text, Base, Const and Back.
		EXPECT_EQ(Text.GetSharedReferenceCount(), 4);
		TSharedPtr<FJsonValue> Again(Const.Get() == Base.Get() ? ConstCastSharedPtr<FJsonValue>(Const) : nullptr);
		// Wrapping the raw pointer joins the existing count, making six with Again. A separate
		// count here would free the object twice.
		TSharedPtr<FJsonValue> Wrapped(static_cast<FJsonValue*>(&Text.Get()));
		EXPECT_EQ(Text.GetSharedReferenceCount(), 6);
		// A move hands over the holder without changing the count and leaves the source empty.
		TSharedPtr<FJsonValue> Moved = MoveTemp(Wrapped);
		EXPECT_FALSE(Wrapped.IsValid());
		// Moved drops one holder and takes another on the same object, so the count stays at six.
		// Clearing Base and Again then leaves four: Text, Const, Back and Moved.
		Moved = Base;
		Base = nullptr;
		Again.Reset();
		EXPECT_EQ(Text.GetSharedReferenceCount(), 4);
		EXPECT_EQ(Moved->AsString(), TEXT("t"));

		TSharedPtr<FJsonObject> Object = MakeShareable(new FJsonObject());
		Object->SetStringField(TEXT("a"), TEXT("b"));
		// Copying the object makes a second one with a fresh count of its own; the source's count
		// is not carried over, so both are unique.
		TSharedRef<FJsonObject> Copy = MakeShared<FJsonObject>(*Object);
		EXPECT_TRUE(Object.IsUnique());
		EXPECT_TRUE(Copy.IsUnique());
		const TSharedRef<FJsonValueObject> Holder = MakeShared<FJsonValueObject>(Object);
		EXPECT_EQ(Object.GetSharedReferenceCount(), 2);
		EXPECT_TRUE(Holder->AsObject() == Object);
		Object.Reset();
		EXPECT_EQ(Holder->AsObject()->GetStringField(TEXT("a")), TEXT("b"));
		EXPECT_EQ(Copy->GetStringField(TEXT("a")), TEXT("b"));
	}

	TEST(JsonValue, WeakPointersSeeTheLastHolderGo)
	{
		// A weak pointer to a value or an object reads as alive exactly while a holder is left,
		// pins the same object, and compares and hashes by that object; pins racing with the
		// last holder's release on other threads either get the object whole or nothing.
		TSharedPtr<FJsonValue> Root = ParseBytes(R"({"a":{"b":"text"},"n":[1,2]})").Value;
		ASSERT_TRUE(Root.IsValid());
		TSharedPtr<FJsonObject> Inner = Root->AsObject()->GetObjectField(TEXT("a"));
		const TWeakPtr<FJsonValue> WeakRoot = Root;
		const TWeakPtr<FJsonObject> WeakInner = Inner;
		const TWeakPtr<FJsonValue> WeakText = StaticCastSharedPtr<FJsonValueString>(Inner->TryGetField(TEXT("b")));
		EXPECT_TRUE(WeakRoot.IsValid() && WeakInner.IsValid() && WeakText.IsValid());
		EXPECT_TRUE(WeakRoot.Pin() == Root);
		EXPECT_TRUE(WeakRoot == TWeakPtr<FJsonValue>(Root));
		EXPECT_EQ(GetTypeHash(WeakRoot), GetTypeHash(Root.ToWeakPtr()));
		// Weak pointers do not add to the shared count, and the pin made above has already been
		// dropped.
		EXPECT_EQ(Root.GetSharedReferenceCount(), 1);

		// Inner holds the nested object independently, so that object and its text outlive the
		// root. The text goes only when Inner is reset.
		Root.Reset();
		EXPECT_FALSE(WeakRoot.IsValid());
		EXPECT_FALSE(WeakRoot.Pin().IsValid());
		EXPECT_TRUE(WeakInner.IsValid() && WeakText.IsValid());
		Inner.Reset();
		EXPECT_FALSE(WeakInner.IsValid());
		EXPECT_FALSE(WeakText.IsValid());

		for (int32 Round = 0; Round < 50; ++Round)
		{
			TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
			Object->SetStringField(TEXT("k"), TEXT("v"));
			const TWeakPtr<FJsonObject> Weak = Object;
			std::atomic<int32> Started{0};
			std::vector<std::thread> Pinners;
			for (int32 Thread = 0; Thread < 3; ++Thread)
			{
				Pinners.emplace_back([&]
				{
					Started.fetch_add(1);
					// Until the object is gone (or for a bounded while, as pins overlapping may
					// keep it alive); a pin that wins may be the one that frees it.
					for (int32 Pin = 0; Pin < 2000; ++Pin)
					{
						const TSharedPtr<FJsonObject> Pinned = Weak.Pin();
						if (!Pinned.IsValid())
						{
							break;
						}
						EXPECT_EQ(Pinned->GetStringField(TEXT("k")), TEXT("v"));
					}
				});
			}
			// Waits until all the pinners are running, so that the release below competes with
			// their pins.
			while (Started.load() < 3)
			{
				std::this_thread::yield();
			}
			Object.Reset();
			for (std::thread& Thread : Pinners)
			{
				Thread.join();
			}
			// By now each pinner has dropped its last pin, so the object must be gone whichever
			// thread released it last.
			EXPECT_FALSE(Weak.IsValid());
		}
	}
}
