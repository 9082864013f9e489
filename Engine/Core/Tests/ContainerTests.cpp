/*
 * Tests what callers can observe of the containers: order, element lifetime, use of storage and
 * key matching. Map tests often pass a map through KeysOf, which lists keys in iteration order,
 * and compare the result with an expected array. FCounted tracks live elements in one shared
 * static, so each test using it must bring the count back to 0. FExternalPool supplies storage
 * that can be overwritten to expose a map still reading from it. FString equality ignores case, so
 * text checks do too unless they ask for ESearchCase::CaseSensitive.
 */
#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/Optional.h"
#include "Containers/Set.h"
#include "Strings/String.h"
#include "Templates/SharedPointer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

namespace
{
	template <typename MapType>
	TArray<typename MapType::KeyType> KeysOf(const MapType& Map)
	{
		TArray<typename MapType::KeyType> Keys;
		for (const auto& Pair : Map)
		{
			Keys.Add(Pair.Key);
		}
		return Keys;
	}

	// --- TArray ------------------------------------------------------------------------------

	TEST(Array, BoolElementsAreRealBools)
	{
		TArray<bool> Flags = {true, false};
		// std::vector<bool> would give a proxy here; a real bool& is what lets callers bind
		// references and write through GetData().
		static_assert(std::is_same_v<decltype(Flags[0]), bool&>);
		bool& First = Flags[0];
		First = false;
		Flags.GetData()[1] = true;
		EXPECT_EQ(Flags, (TArray<bool>{false, true}));
		for (bool& Flag : Flags)
		{
			Flag = !Flag;
		}
		EXPECT_EQ(Flags, (TArray<bool>{true, false}));
		EXPECT_EQ(Flags.Find(false), 1);
	}

	TEST(Array, RemovalKeepsOrderOrSwapsAsAsked)
	{
		TArray<int32> Values = {1, 2, 1, 3, 1};
		// The argument refers into the array itself.
		EXPECT_EQ(Values.Remove(Values[0]), 3);
		// A Remove that reread its argument while shifting would find 2 in slot 0 and stop
		// matching the 1s.
		EXPECT_EQ(Values, (TArray<int32>{2, 3}));

		TArray<int32> Swapped = {10, 11, 12, 13, 14};
		// The last element, 14, fills index 1, so the others don't shift but the order changes.
		Swapped.RemoveAtSwap(1);
		EXPECT_EQ(Swapped, (TArray<int32>{10, 14, 12, 13}));
		Swapped.RemoveAtSwap(0, 3);
		EXPECT_EQ(Swapped, (TArray<int32>{13}));

		TArray<int32> Ordered = {1, 2, 3, 4, 5};
		Ordered.RemoveAt(1, 2);
		EXPECT_EQ(Ordered, (TArray<int32>{1, 4, 5}));
		EXPECT_EQ(Ordered.RemoveAll([](int32 V) { return V > 3; }), 2);
		EXPECT_EQ(Ordered.RemoveSingle(7), 0);
		EXPECT_EQ(Ordered.Pop(), 1);
		EXPECT_TRUE(Ordered.IsEmpty());

		TArray<int32> Walk = {1, 2, 3, 4};
		for (auto It = Walk.CreateIterator(); It; ++It)
		{
			if (*It % 2 == 0)
			{
				// Removing 2 shifts 3 and 4 left under the iterator, yet the loop still goes on to
				// find and remove 4.
				It.RemoveCurrent();
			}
		}
		EXPECT_EQ(Walk, (TArray<int32>{1, 3}));
	}

	TEST(Array, AddingSearchingAndSizing)
	{
		TArray<FString> Names;
		EXPECT_EQ(Names.Add(TEXT("a")), 0);
		EXPECT_EQ(Names.Emplace(TEXT("b")), 1);
		EXPECT_EQ(Names.AddUnique(TEXT("A")), 0); // FString equality ignores case
		EXPECT_EQ(Names.Insert(TEXT("first"), 0), 0);
		Names.Append({TEXT("c"), TEXT("b")});
		Names.Append(Names); // appending to itself doubles it
		EXPECT_EQ(Names.Num(), 10);

		// The array is now first, a, b, c, b twice over: b sits at 2, 4, 7 and 9, and Last(1)
		// counts back from the end.
		int32 Index = 0;
		EXPECT_TRUE(Names.Find(TEXT("B"), Index));
		EXPECT_EQ(Index, 2);
		EXPECT_EQ(Names.FindLast(TEXT("b")), 9);
		EXPECT_EQ(Names.IndexOfByPredicate([](const FString& S) { return S.Len() > 1; }), 0);
		EXPECT_EQ(Names.FindByKey(TEXT("zz")), nullptr);
		EXPECT_EQ(*Names.FindByPredicate([](const FString& S) { return S == TEXT("C"); }), FString(TEXT("c")));
		EXPECT_EQ(Names.FilterByPredicate([](const FString& S) { return S == TEXT("b"); }).Num(), 4);
		EXPECT_EQ(Names.Last(), FString(TEXT("b")));
		EXPECT_EQ(Names.Last(1), FString(TEXT("c")));

		TArray<int32> Numbers;
		EXPECT_EQ(Numbers.AddZeroed(3), 0);
		EXPECT_EQ(Numbers, (TArray<int32>{0, 0, 0}));
		Numbers.SetNum(1);
		Numbers.SetNumZeroed(2);
		EXPECT_EQ(Numbers, (TArray<int32>{0, 0}));
		// Empty(16) drops the elements but asks for room for 16, so Max is at least 16 while no
		// index is valid.
		Numbers.Empty(16);
		EXPECT_TRUE(Numbers.IsEmpty());
		EXPECT_GE(Numbers.Max(), 16);
		EXPECT_FALSE(Numbers.IsValidIndex(0));

		TArray<uint8> Bytes;
		const uint8 Raw[] = {1, 2, 3};
		Bytes.Append(Raw, 3);
		// A null source adds nothing, whatever count is given.
		Bytes.Append(nullptr, 5);
		EXPECT_EQ(Bytes.Num(), 3);
		Bytes.Append(Bytes.GetData() + 1, 2); // from itself, while growing
		EXPECT_EQ(Bytes, (TArray<uint8>{1, 2, 3, 2, 3}));
	}

	// The memory an array regrows into held other bytes before: every growth path but the
	// uninitialised ones must zero what it adds, within the old capacity and past it.
	TEST(Array, GrowthZeroesNewElementsExceptWhenAskedNotTo)
	{
		struct FCase
		{
			const char* Name;
			void (*Grow)(TArray<uint32>&, int32 NewNum);
		};
		// Each entry reaches the same size by a different call. The Add and Insert forms take the
		// number of elements to add, not the final size, hence N - A.Num().
		const FCase Cases[] = {
			{"SetNum", [](TArray<uint32>& A, int32 N) { A.SetNum(N); }},
			{"SetNumZeroed", [](TArray<uint32>& A, int32 N) { A.SetNumZeroed(N); }},
			{"AddZeroed", [](TArray<uint32>& A, int32 N) { A.AddZeroed(N - A.Num()); }},
			{"AddDefaulted", [](TArray<uint32>& A, int32 N) { A.AddDefaulted(N - A.Num()); }},
			{"InsertZeroed", [](TArray<uint32>& A, int32 N) { A.InsertZeroed(A.Num(), N - A.Num()); }},
			{"InsertDefaulted", [](TArray<uint32>& A, int32 N) { A.InsertDefaulted(A.Num(), N - A.Num()); }},
			{"AddDefaulted_GetRef", [](TArray<uint32>& A, int32 N) { while (A.Num() < N) A.AddDefaulted_GetRef(); }},
		};
		for (const FCase& Case : Cases)
		{
			for (const int32 NewNum : {48, 5000})
			{
				SCOPED_TRACE(testing::Message() << Case.Name << " to " << NewNum);
				TArray<uint32> Array;
				// Fills 64 slots with a nonzero pattern, then shrinks to 2 so that old bytes stay
				// behind in the buffer. Growing to 48 is meant to reuse that memory, and growing
				// to 5000 to need a new buffer.
				Array.Init(0xABABABABu, 64);
				Array.SetNum(2);
				Case.Grow(Array, NewNum);
				ASSERT_EQ(Array.Num(), NewNum);
				EXPECT_EQ(Array[0], 0xABABABABu);
				EXPECT_EQ(Array[1], 0xABABABABu);
				// Counting the nonzero elements gives one failure per case instead of thousands.
				int32 NonZero = 0;
				for (int32 Index = 2; Index < NewNum; ++Index)
				{
					NonZero += Array[Index] != 0 ? 1 : 0;
				}
				EXPECT_EQ(NonZero, 0);
			}
		}
	}

	TEST(Array, UninitialisedGrowthKeepsWhatIsThereAndConstructsWhatMustBe)
	{
		TArray<uint8> Bytes{1, 2, 3};
		Bytes.SetNumUninitialized(100000); // past the capacity: the old bytes move
		ASSERT_EQ(Bytes.Num(), 100000);
		EXPECT_EQ(Bytes[0], 1);
		EXPECT_EQ(Bytes[2], 3);
		Bytes[99999] = 9;
		// Returns the index of the first new element, which is the old size, 100000.
		EXPECT_EQ(Bytes.AddUninitialized(4), 100000);
		EXPECT_EQ(Bytes.Num(), 100004);
		EXPECT_EQ(Bytes[99999], 9);
		Bytes.SetNumUninitialized(2);
		EXPECT_EQ(Bytes, (TArray<uint8>{1, 2}));

		// Elements with a constructor get it.
		TArray<FString> Names{TEXT("a")};
		Names.SetNumUninitialized(3);
		EXPECT_EQ(Names.AddUninitialized(2), 3);
		ASSERT_EQ(Names.Num(), 5);
		EXPECT_EQ(Names[0], FString(TEXT("a")));
		for (int32 Index = 1; Index < Names.Num(); ++Index)
		{
			EXPECT_TRUE(Names[Index].IsEmpty());
		}
		// Flags come up false even from the uninitialised call, so bool is treated like a type
		// with a constructor and not like the raw bytes above.
		TArray<bool> Flags;
		Flags.SetNumUninitialized(4);
		EXPECT_EQ(Flags, (TArray<bool>{false, false, false, false}));
	}

	TEST(Array, GetRefFormsReferToTheNewElementAfterGrowing)
	{
		TArray<FString> Items; // starts with no buffer, so the first adds reallocate
		for (int32 I = 0; I < 20; ++I)
		{
			// Each change goes through the returned reference, so a reference into a buffer that
			// growing had freed would lose it or corrupt memory. Four adds in each of 20 rounds
			// make 80 elements, with the last round at 76 to 79.
			Items.Add_GetRef(TEXT("a")) += TEXT("1");
			Items.Emplace_GetRef(TEXT("b")) += TEXT("2");
			Items.AddDefaulted_GetRef() = TEXT("c");
			Items.AddZeroed_GetRef() = TEXT("d");
		}
		ASSERT_EQ(Items.Num(), 80);
		EXPECT_EQ(Items[76], FString(TEXT("a1")));
		EXPECT_EQ(Items[77], FString(TEXT("b2")));
		EXPECT_EQ(Items[78], FString(TEXT("c")));
		EXPECT_EQ(Items[79], FString(TEXT("d")));
	}

	TEST(Array, SortingWithAndWithoutPredicate)
	{
		TArray<int32> Values = {3, 1, 2};
		Values.Sort();
		EXPECT_EQ(Values, (TArray<int32>{1, 2, 3}));
		Values.Sort([](int32 A, int32 B) { return A > B; });
		EXPECT_EQ(Values, (TArray<int32>{3, 2, 1}));

		struct FItem
		{
			int32 Key;
			int32 Order;
		};
		// Two items share each key and Order records where each one began. A stable sort must keep
		// that order within a key: 1, 3 and then 0, 2.
		TArray<FItem> Items = {{1, 0}, {0, 1}, {1, 2}, {0, 3}};
		Items.StableSort([](const FItem& A, const FItem& B) { return A.Key < B.Key; });
		EXPECT_EQ(Items[0].Order, 1);
		EXPECT_EQ(Items[1].Order, 3);
		EXPECT_EQ(Items[2].Order, 0);
		EXPECT_EQ(Items[3].Order, 2);
	}

	// --- TMap --------------------------------------------------------------------------------

	TEST(Map, IteratesInInsertionOrderThroughRemovalsAndReAdds)
	{
		TMap<int32, int32> Map;
		for (int32 I = 0; I < 100; ++I)
		{
			Map.Add(I, I * 10);
		}
		for (int32 I = 0; I < 100; I += 2)
		{
			EXPECT_EQ(Map.Remove(I), 1);
		}
		Map.Add(0, 1);      // re-added: goes to the end
		Map.Add(51, 5100);  // replaced: keeps its place
		for (int32 I = 100; I < 300; ++I)
		{
			Map.Add(I, I); // grows, squeezing out the holes
		}

		// The expected order is the 50 surviving odd keys, then the re-added 0, then 100 to 299:
		// 50 + 1 + 200 = 251 pairs.
		TArray<int32> Expected;
		for (int32 I = 1; I < 100; I += 2)
		{
			Expected.Add(I);
		}
		Expected.Add(0);
		for (int32 I = 100; I < 300; ++I)
		{
			Expected.Add(I);
		}
		EXPECT_EQ(KeysOf(Map), Expected);
		EXPECT_EQ(Map.Num(), Expected.Num());
		EXPECT_EQ(Map.FindRef(51), 5100);
		// For a missing key FindRef gives a default value, here 0, while Find gives null.
		EXPECT_EQ(Map.FindRef(2), 0);
		EXPECT_EQ(Map.Find(2), nullptr);
		for (int32 Key : Expected)
		{
			EXPECT_TRUE(Map.Contains(Key)) << Key;
		}
	}

	// Counts living instances: each constructor adds one and the destructor takes one away, while
	// assignment leaves the count alone because it creates nothing. A moved-from instance still
	// counts until it is destroyed. Payload lets a test check that the right value survived.
	struct FCounted
	{
		static inline int32 Alive = 0; // elements alive
		TSharedPtr<FString> Payload;
		explicit FCounted(int32 V) : Payload(MakeShared<FString>(FString::Printf(TEXT("value %d"), V))) { ++Alive; }
		FCounted(const FCounted& O) : Payload(O.Payload) { ++Alive; }
		FCounted(FCounted&& O) noexcept : Payload(MoveTemp(O.Payload)) { ++Alive; }
		FCounted& operator=(const FCounted&) = default;
		FCounted& operator=(FCounted&&) = default;
		~FCounted() { --Alive; }
	};

	// Each element is constructed and destroyed exactly once through removals, replacements,
	// holes squeezed out, copies, moves and sorting; a hole holds no element, and pointers to
	// elements stay valid across removals of others.
	TEST(Map, ElementsLiveExactlyAsLongAsTheyAreInTheMap)
	{
		{
			TMap<FString, FCounted> Map;
			for (int32 I = 0; I < 40; ++I)
			{
				Map.Add(FString::Printf(TEXT("a long key number %d"), I), FCounted(I));
			}
			// Key 39 is never removed, so the removals below must not move its element. Kept is
			// last read before the adds and Compact() that follow, which may move elements.
			const FCounted* const Kept = Map.Find(TEXT("A LONG KEY NUMBER 39"));
			// Removes 0, 3, up to 36, which is 13 of 40 and leaves 27. Key 39 is a multiple of 3
			// too, but the bound spares it.
			for (int32 I = 0; I < 39; I += 3)
			{
				EXPECT_EQ(Map.Remove(FString::Printf(TEXT("a long key number %d"), I)), 1);
			}
			EXPECT_EQ(FCounted::Alive, 27);
			ASSERT_EQ(Map.Find(TEXT("a long key number 39")), Kept);
			EXPECT_EQ(*Kept->Payload, TEXT("value 39"));

			Map.Add(TEXT("a long key number 1"), FCounted(100)); // replaced in place
			Map.Add(TEXT("a long key number 0"), FCounted(200)); // re-added at the end
			// Replacing key 1 keeps the count at 27; adding key 0 back makes it 28.
			EXPECT_EQ(FCounted::Alive, 28);
			Map.Compact();
			EXPECT_EQ(FCounted::Alive, 28);
			EXPECT_EQ(*Map.FindChecked(TEXT("a long key number 1")).Payload, TEXT("value 100"));

			TMap<FString, FCounted> Copy = Map;
			EXPECT_EQ(FCounted::Alive, 56);
			Copy.Remove(TEXT("a long key number 2"));
			Copy.KeySort([](const FString& A, const FString& B) { return A > B; });
			EXPECT_EQ(FCounted::Alive, 55);
			EXPECT_EQ(Copy.Num(), 27);
			EXPECT_EQ(Map.Num(), 28);
			// A move hands the elements over without adding any: 28 in Map and 27 in Moved still
			// make 55.
			TMap<FString, FCounted> Moved = MoveTemp(Copy);
			EXPECT_EQ(FCounted::Alive, 55);

			TArray<FString> Keys = KeysOf(Map);
			EXPECT_EQ(Keys[0], TEXT("a long key number 1"));
			EXPECT_EQ(Keys.Last(), TEXT("a long key number 0"));
			for (int32 I = 0; I < 40; ++I)
			{
				const FString Key = FString::Printf(TEXT("a long key number %d"), I);
				// Multiples of 3 were removed, except 39, which the loop never reached, and 0,
				// which came back.
				EXPECT_EQ(Map.Contains(Key), I % 3 != 0 || I == 0 || I == 39) << I;
			}
			// Reset destroys the 28 elements of Map; the 27 left belong to Moved.
			Map.Reset();
			EXPECT_EQ(FCounted::Alive, 27);
			Map.Add(TEXT("again"), FCounted(1));
			EXPECT_EQ(*Map.FindChecked(TEXT("AGAIN")).Payload, TEXT("value 1"));
		}
		EXPECT_EQ(FCounted::Alive, 0);
	}

	// Storage handed to a map from outside: carved from one block that outlives the maps,
	// so that a free of any part of it shows under the sanitizers, and filled with garbage
	// once a map should have left it.
	class FExternalPool
	{
	public:
		FExternalPool() : Block(static_cast<char*>(std::malloc(Capacity))) {}
		~FExternalPool() { std::free(Block); }
		FExternalPool(const FExternalPool&) = delete;
		FExternalPool& operator=(const FExternalPool&) = delete;

		void* Allocate(SIZE_T Bytes, SIZE_T Align)
		{
			// Rounds Used up to a multiple of Align, then skips 16 more bytes. With Used at 100
			// and Align at 8, 107 / 8 * 8 = 104, and the result starts at 120. Align must divide
			// 16 for the skip to keep the alignment.
			Used = (Used + Align - 1) / Align * Align + 16; // never the start of the block
			void* const At = Block + Used;
			Used += Bytes;
			EXPECT_LE(Used, Capacity);
			return At;
		}
		// Overwrites everything handed out so far, so it may be called only once no live map uses
		// the block; otherwise it would wreck elements still to be read and destroyed.
		void Poison() { std::memset(Block, 0xA5, Used); }

	private:
		static constexpr SIZE_T Capacity = 64 << 10;
		char* const Block;
		SIZE_T Used = 0;
	};

	// A map built once in external storage reads like any other (linear up to the larger
	// limit, with buckets beyond), never frees that storage, and leaves it before anything that
	// changes the storage or moves the map: after each change, the storage is overwritten
	// with garbage and the map must still hold exactly its elements.
	TEST(Map, ExternalStorageIsNeverFreedAndIsLeftBeforeItCouldBeOutgrown)
	{
		using FMap = TMap<FString, FCounted>;
		struct FChange
		{
			const char* Name;
			// Changes the map and gives back the map that holds the result.
			std::function<FMap*(FMap& Map, TOptional<FMap>& Other, int32 Count)> Apply;
			// Keys expected afterwards, in order, from the Count it was built with.
			std::function<TArray<int32>(int32 Count)> Expected;
			// Changes in place (replacing, removing) keep using the storage.
			bool bKeepsStorage = false;
		};
		auto Range = [](int32 Count) {
			TArray<int32> Keys;
			for (int32 I = 0; I < Count; ++I)
			{
				Keys.Add(I);
			}
			return Keys;
		};
		auto Key = [](int32 I) { return FString::Printf(TEXT("key number %d"), I); };
		// In-place changes return &Map, while moves and copies build the result in Other and
		// return a pointer to that. The copy row also resets its source, so the result can't lean
		// on it. The lambdas capture Range and Key by reference, so the table must not outlive
		// either.
		const FChange Changes[] = {
			{"add", [&](FMap& Map, TOptional<FMap>&, int32) { Map.Add(Key(1000), FCounted(1000)); return &Map; },
				[&](int32 Count) { TArray<int32> K = Range(Count); K.Add(1000); return K; }},
			{"add many", [&](FMap& Map, TOptional<FMap>&, int32) { for (int32 I = 1000; I < 1050; ++I) { Map.Add(Key(I), FCounted(I)); } return &Map; },
				[&](int32 Count) { TArray<int32> K = Range(Count); for (int32 I = 1000; I < 1050; ++I) { K.Add(I); } return K; }},
			{"replace and remove", [&](FMap& Map, TOptional<FMap>&, int32) { Map.Add(Key(0), FCounted(0)); Map.Remove(Key(1)); return &Map; },
				[&](int32 Count) { TArray<int32> K = Range(Count); K.RemoveAt(1); return K; }, true},
			{"move", [&](FMap& Map, TOptional<FMap>& Other, int32) { Other.Emplace(MoveTemp(Map)); return &Other.GetValue(); }, Range},
			{"move assign", [&](FMap& Map, TOptional<FMap>& Other, int32) { Other.Emplace(); Other.GetValue() = MoveTemp(Map); return &Other.GetValue(); }, Range},
			{"copy", [&](FMap& Map, TOptional<FMap>& Other, int32) { Other.Emplace(Map); Map.Reset(); return &Other.GetValue(); }, Range},
			{"compact", [&](FMap& Map, TOptional<FMap>&, int32) { Map.Remove(Key(0)); Map.Compact(); return &Map; },
				[&](int32 Count) { TArray<int32> K = Range(Count); K.RemoveAt(0); return K; }},
			{"shrink", [&](FMap& Map, TOptional<FMap>&, int32) { Map.Shrink(); return &Map; }, Range},
			{"sort", [&](FMap& Map, TOptional<FMap>&, int32) { Map.KeySort([](const FString& A, const FString& B) { return A.Len() < B.Len(); }); return &Map; },
				Range},
			{"reserve", [&](FMap& Map, TOptional<FMap>&, int32 Count) { Map.Reserve(Count + 100); return &Map; }, Range},
			{"empty and refill", [&](FMap& Map, TOptional<FMap>&, int32) { Map.Empty(); Map.Add(Key(7), FCounted(7)); return &Map; },
				[](int32) { return TArray<int32>{7}; }},
		};
		// Several sizes, so that both the straight search through the entries and the search by
		// buckets are exercised.
		for (const int32 Count : {3, 20, 40})
		{
			for (const FChange& Change : Changes)
			{
				SCOPED_TRACE(testing::Message() << Change.Name << ", " << Count << " entries");
				FExternalPool Pool;
				{
					// Both maps are declared after Pool and in an inner scope, so they are
					// destroyed before the storage they may point into.
					TOptional<FMap> Other;
					FMap Map;
					// Done while the map is still empty, and with the exact Count, so the adds
					// below fill the pool's storage without outgrowing it.
					Map.ReserveExternal(Count, [&Pool](SIZE_T Bytes, SIZE_T Align) { return Pool.Allocate(Bytes, Align); });
					for (int32 I = 0; I < Count; ++I)
					{
						Map.Add(Key(I), FCounted(I));
					}
					for (int32 I = 0; I < Count; ++I)
					{
						// Looked up in capitals, which needs the hash as well as the comparison to
						// ignore case.
						ASSERT_EQ(*Map.FindChecked(Key(I).ToUpper()).Payload, FString::Printf(TEXT("value %d"), I));
					}
					EXPECT_EQ(FCounted::Alive, Count);

					FMap* const Result = Change.Apply(Map, Other, Count);
					// The replace-and-remove row still reads the pool, so poisoning there would
					// destroy live elements. After each other change the map must have moved out,
					// and garbage left in the pool can't affect it.
					if (!Change.bKeepsStorage)
					{
						Pool.Poison();
					}
					const TArray<int32> Expected = Change.Expected(Count);
					TArray<FString> Keys = KeysOf(*Result);
					TArray<FString> ExpectedKeys;
					for (const int32 I : Expected)
					{
						ExpectedKeys.Add(Key(I));
					}
					// The sort row orders by text length alone, so keys of equal length have no
					// fixed order to check. Sorting both sides compares the contents only.
					if (std::string(Change.Name) == "sort")
					{
						Keys.Sort();
						ExpectedKeys.Sort();
					}
					EXPECT_EQ(Keys, ExpectedKeys);
					for (const int32 I : Expected)
					{
						const FCounted* const Found = Result->Find(Key(I));
						ASSERT_NE(Found, nullptr) << I;
						EXPECT_EQ(*Found->Payload, FString::Printf(TEXT("value %d"), I));
					}
					// When the result is another map, whatever the source still holds is alive too
					// and has to be counted.
					EXPECT_EQ(FCounted::Alive, Expected.Num() + (Result != &Map ? Map.Num() : 0));
					// Shows that the result can still grow, including the map that stayed in the
					// pool until now.
					Result->Add(Key(5000), FCounted(5000));
					EXPECT_TRUE(Result->Contains(Key(5000)));
				}
				EXPECT_EQ(FCounted::Alive, 0);
			}
		}
	}

	// Looking a key up by its hash and a test of its text finds what Find finds, in maps with
	// and without buckets, in external storage or not, through removals.
	TEST(Map, FindByHashFindsWhatFindFinds)
	{
		for (const int32 Count : {3, 20, 40})
		{
			for (const bool bExternal : {false, true})
			{
				SCOPED_TRACE(testing::Message() << Count << (bExternal ? " external" : ""));
				FExternalPool Pool;
				TMap<FString, int32> Map;
				if (bExternal)
				{
					Map.ReserveExternal(Count, [&Pool](SIZE_T Bytes, SIZE_T Align) { return Pool.Allocate(Bytes, Align); });
				}
				for (int32 I = 0; I < Count; ++I)
				{
					Map.Add(FString::Printf(TEXT("Field%d"), I), I);
				}
				Map.Remove(TEXT("field1"));
				// -1 and Count were never added and 1 was removed, so misses are tested beside the
				// hits.
				for (int32 I = -1; I <= Count; ++I)
				{
					const FString Upper = FString::Printf(TEXT("FIELD%d"), I);
					// The lambda ignores case, so the hash of the capital text must equal that of
					// the stored "Field" spelling, or the lookup would miss.
					const int32* const Found = Map.FindByHash(GetTypeHashOfText(Upper.GetView()), [&Upper](const FString& Key) { return Key == Upper; });
					// Comparing pointers instead of values shows that both lookups reach the same
					// element.
					EXPECT_EQ(Found, Map.Find(Upper)) << I;
					EXPECT_EQ(Found != nullptr, I >= 0 && I < Count && I != 1) << I;
				}
			}
		}
	}

	// A small map searches its entries without buckets; it keeps order and finds every key
	// through removals, replacements and the growth that gives it buckets.
	TEST(Map, SmallMapsKeepOrderWhileGrowingPastTheirFirstEntries)
	{
		TMap<FString, int32> Map;
		Map.Reserve(4);
		for (int32 I = 0; I < 6; ++I)
		{
			Map.Add(FString::Printf(TEXT("Key%d"), I), I);
		}
		EXPECT_EQ(Map.Remove(TEXT("KEY1")), 1);
		EXPECT_EQ(Map.Remove(TEXT("key4")), 1);
		Map.Add(TEXT("KEY2"), 20); // replaced: keeps its place
		EXPECT_EQ(Map.Find(TEXT("Key1")), nullptr);
		EXPECT_EQ(Map.FindRef(TEXT("key2")), 20);
		for (int32 I = 6; I < 12; ++I)
		{
			Map.Add(FString::Printf(TEXT("Key%d"), I), I);
		}
		TArray<int32> Values;
		for (const auto& Pair : Map)
		{
			Values.Add(Pair.Value);
		}
		// That is 0 to 5 without 1 and 4, with 20 in the old place of Key2, followed by 6 to 11.
		EXPECT_EQ(Values, (TArray<int32>{0, 20, 3, 5, 6, 7, 8, 9, 10, 11}));
		for (int32 I : {0, 3, 5, 6, 7, 8, 9, 10, 11})
		{
			EXPECT_EQ(Map.FindRef(FString::Printf(TEXT("KEY%d"), I)), I) << I;
		}
		EXPECT_EQ(Map.Find(TEXT("Key4")), nullptr);

		TMultiMap<FString, int32> Multi;
		for (int32 I = 0; I < 12; ++I)
		{
			Multi.Add(I % 2 ? TEXT("odd") : TEXT("EVEN"), I);
			// Checks after 6 and after 12 adds that the newest value still comes first as the map
			// grows.
			if (I == 5 || I == 11)
			{
				TArray<int32> Newest;
				Multi.MultiFind(TEXT("Odd"), Newest);
				EXPECT_EQ(Newest, I == 5 ? (TArray<int32>{5, 3, 1}) : (TArray<int32>{11, 9, 7, 5, 3, 1}));
			}
		}
		EXPECT_EQ(Multi.RemoveSingle(TEXT("even"), 4), 1);
		EXPECT_EQ(Multi.Num(TEXT("EVEN")), 5);
	}

	TEST(Map, CaseInsensitiveStringKeysKeepTheirPlace)
	{
		TMap<FString, int32> Map;
		Map.Add(TEXT("Alpha"), 1);
		Map.Add(TEXT("Beta"), 2);
		// ALPHA matches Alpha, so this replaces the value 1 with 3 and changes neither the
		// position nor the count.
		Map.Add(TEXT("ALPHA"), 3);
		EXPECT_EQ(KeysOf(Map), (TArray<FString>{TEXT("alpha"), TEXT("beta")}));
		EXPECT_EQ(Map[TEXT("alpha")], 3);
		// An existing key keeps its value, while a new key gets a default one that can be assigned
		// through the returned reference.
		EXPECT_EQ(Map.FindOrAdd(TEXT("BETA")), 2);
		Map.FindOrAdd(TEXT("gamma")) = 4;
		EXPECT_EQ(Map.Num(), 3);

		int32 Removed = 0;
		EXPECT_TRUE(Map.RemoveAndCopyValue(TEXT("Beta"), Removed));
		EXPECT_EQ(Removed, 2);
		EXPECT_FALSE(Map.RemoveAndCopyValue(TEXT("Beta"), Removed));
		const FString* Key = Map.FindKey(4);
		ASSERT_NE(Key, nullptr);
		EXPECT_EQ(*Key, FString(TEXT("gamma")));

		TArray<int32> Values;
		Map.GenerateValueArray(Values);
		EXPECT_EQ(Values, (TArray<int32>{3, 4}));

		// B < A sorts the keys in descending order: gamma, alpha. Sorting by value afterwards puts
		// alpha, with 3, before gamma, with 4.
		Map.KeySort([](const FString& A, const FString& B) { return B < A; });
		EXPECT_EQ(KeysOf(Map), (TArray<FString>{TEXT("gamma"), TEXT("alpha")}));
		Map.ValueSort([](int32 A, int32 B) { return A < B; });
		EXPECT_EQ(KeysOf(Map), (TArray<FString>{TEXT("alpha"), TEXT("gamma")}));
	}

	// Tells a TMap how to take the key from a pair, when two keys match and how to hash one. Keys
	// that match must hash alike; equal text has equal length, so hashing Len() meets this.
	// Different keys of the same length collide and are told apart by Matches.
	struct FCaseSensitiveKeyFuncs : BaseKeyFuncs<TPair<FString, int32>, FString, false>
	{
		static const FString& GetSetKey(const TPair<FString, int32>& Element) { return Element.Key; }
		static bool Matches(const FString& A, const FString& B) { return A.Equals(B, ESearchCase::CaseSensitive); }
		static uint32 GetKeyHash(const FString& Key) { return GetTypeHash(Key.Len()); }
	};

	// Only the three functions, without the base's type names.
	struct FBareCaseSensitiveKeyFuncs
	{
		static const FString& GetSetKey(const TPair<FString, int32>& Element) { return Element.Key; }
		static bool Matches(const FString& A, const FString& B) { return A.Equals(B, ESearchCase::CaseSensitive); }
		static uint32 GetKeyHash(const FString& Key) { return GetTypeHash(Key.Len()); }
	};

	// The map must recognise key functions given in the allocator's place as the third parameter,
	// and also take them as the fourth after an explicit allocator.
	TEST(Map, UserKeyFuncsInEitherParameterPosition)
	{
		TMap<FString, int32, FCaseSensitiveKeyFuncs> Third;
		TMap<FString, int32, FDefaultSetAllocator, FBareCaseSensitiveKeyFuncs> Fourth;
		// id and ID hash alike by length but don't match, so both stay.
		Third.Add(TEXT("id"), 1);
		Third.Add(TEXT("ID"), 2);
		Fourth.Add(TEXT("id"), 1);
		Fourth.Add(TEXT("ID"), 2);
		EXPECT_EQ(Third.Num(), 2);
		EXPECT_EQ(Fourth.Num(), 2);
		EXPECT_EQ(Third.FindRef(TEXT("ID")), 2);
		EXPECT_EQ(Fourth.FindRef(TEXT("iD")), 0);
	}

	TEST(Map, IteratorRemoveCurrentVisitsEveryPair)
	{
		TMap<int32, int32> Map;
		for (int32 I = 0; I < 10; ++I)
		{
			Map.Add(I, I);
		}
		TArray<int32> Visited;
		for (auto It = Map.CreateIterator(); It; ++It)
		{
			Visited.Add(It.Key());
			// Keeps 1, 4 and 7, whose remainder is 1. The Visited count of 10 shows that removing
			// the current pair doesn't cut the walk short.
			if (It.Key() % 3 != 1)
			{
				It.RemoveCurrent();
			}
		}
		EXPECT_EQ(Visited.Num(), 10);
		EXPECT_EQ(KeysOf(Map), (TArray<int32>{1, 4, 7}));

		// Removing everything through the iterator leaves a usable map.
		for (auto It = Map.CreateIterator(); It; ++It)
		{
			It.RemoveCurrent();
		}
		EXPECT_TRUE(Map.IsEmpty());
		Map.Add(5, 5);
		EXPECT_EQ(KeysOf(Map), (TArray<int32>{5}));

		// Value is a reference into the map, so the write changes the stored pair from 5 to 10.
		for (auto& [Key, Value] : Map)
		{
			Value = Key * 2;
		}
		EXPECT_EQ(Map.FindRef(5), 10);
	}

	struct FRequest
	{
		virtual ~FRequest() = default;
		int32 Id = 0;
	};
	struct FHttpRequest : FRequest
	{
	};

	TEST(Map, PointerKeysCompareByIdentityAndWeakKeysOutliveTheirObject)
	{
		TSharedPtr<FRequest> Live = MakeShared<FHttpRequest>();
		TSharedPtr<FRequest> Dying = MakeShared<FHttpRequest>();
		const TWeakPtr<FRequest> DyingKey = Dying;

		TMap<TWeakPtr<FRequest>, int32> Weak;
		TMap<TSharedPtr<FRequest>, int32> Strong;
		Weak.Add(Live, 1);
		// A weak key doesn't own its object, so Dying.Reset() below can destroy it. Adding Dying
		// to Strong as well would keep the object alive and defeat the test.
		Weak.Add(Dying, 2);
		Strong.Add(Live, 1);
		EXPECT_TRUE(Strong.Contains(TSharedPtr<FRequest>(Live)));
		// A new object with the same Id isn't found: identity decides, not contents.
		EXPECT_FALSE(Strong.Contains(MakeShared<FRequest>()));

		Dying.Reset();
		ASSERT_FALSE(DyingKey.IsValid());
		// A new object may take the old address; it must not find the dead one's entry.
		TSharedPtr<FRequest> Newcomer = MakeShared<FHttpRequest>();
		EXPECT_FALSE(Weak.Contains(Newcomer));
		// The expired key still matches its own entry, so the pair of a dead object can be found
		// and removed.
		EXPECT_TRUE(Weak.Contains(DyingKey));
		EXPECT_EQ(Weak.FindRef(DyingKey), 2);
		EXPECT_TRUE(Weak.Contains(Live));
		EXPECT_EQ(Weak.Remove(DyingKey), 1);
		EXPECT_EQ(Weak.Num(), 1);

		// A weak key made through a derived-class pointer finds the same entry.
		TSharedPtr<FHttpRequest> Derived = StaticCastSharedPtr<FHttpRequest>(Live);
		EXPECT_TRUE(Weak.Contains(TWeakPtr<FRequest>(Derived)));
	}

	TEST(MultiMap, ValuesPerKeyInBothOrders)
	{
		TMultiMap<FString, int32> Map;
		Map.Add(TEXT("name"), 1);
		Map.Add(TEXT("other"), 9);
		Map.Add(TEXT("NAME"), 2);
		Map.Add(TEXT("Name"), 3);
		Map.Add(TEXT("name"), 2);
		EXPECT_EQ(Map.Num(), 5);
		EXPECT_EQ(Map.Num(TEXT("name")), 4);
		EXPECT_EQ(*Map.Find(TEXT("name")), 2); // the one added last

		TArray<int32> Newest;
		Map.MultiFind(TEXT("name"), Newest);
		// The newest value comes first by default: adding 1, 2, 3, 2 reads back as 2, 3, 2, 1.
		// Passing true gives the order of adding.
		EXPECT_EQ(Newest, (TArray<int32>{2, 3, 2, 1}));
		TArray<int32> Ordered;
		Map.MultiFind(TEXT("name"), Ordered, true);
		EXPECT_EQ(Ordered, (TArray<int32>{1, 2, 3, 2}));

		// RemoveSingle drops one of the two pairs with value 2; Remove with a value then drops the
		// one that is left.
		EXPECT_EQ(Map.RemoveSingle(TEXT("name"), 2), 1);
		EXPECT_EQ(Map.Num(TEXT("name")), 3);
		EXPECT_EQ(Map.Remove(TEXT("name"), 2), 1);
		EXPECT_NE(Map.FindPair(TEXT("name"), 3), nullptr);
		EXPECT_EQ(Map.FindPair(TEXT("name"), 2), nullptr);
		// Left are name with 1, other with 9 and Name with 3, in the order added. Removing by key
		// alone then takes both name pairs.
		EXPECT_EQ(KeysOf(Map), (TArray<FString>{TEXT("name"), TEXT("other"), TEXT("Name")}));
		EXPECT_EQ(Map.Remove(TEXT("NAME")), 2);
		EXPECT_EQ(Map.Num(), 1);
	}

	// --- TSet --------------------------------------------------------------------------------

	TEST(Set, AlgebraAndOrder)
	{
		TSet<int32> Codes = {500, 502, 503, 504};
		const TSet<int32> Others = {503, 600};
		EXPECT_TRUE(Codes.Contains(503));
		// Union keeps the left set's order and appends only what is new, so 503 isn't repeated.
		EXPECT_EQ(Codes.Union(Others).Array(), (TArray<int32>{500, 502, 503, 504, 600}));
		EXPECT_EQ(Codes.Intersect(Others).Array(), (TArray<int32>{503}));
		EXPECT_EQ(Codes.Difference(Others).Array(), (TArray<int32>{500, 502, 504}));
		EXPECT_TRUE(Codes.Includes(TSet<int32>{502, 504}));
		EXPECT_FALSE(Codes.Includes(Others));

		bool bAlreadyThere = false;
		Codes.Add(502, &bAlreadyThere);
		EXPECT_TRUE(bAlreadyThere);
		EXPECT_EQ(Codes.Remove(500), 1);
		EXPECT_EQ(Codes.Remove(500), 0);
		// 500 used to be first, but after its removal it returns at the end.
		Codes.Add(500);
		EXPECT_EQ(Codes.Array(), (TArray<int32>{502, 503, 504, 500}));

		TSet<FString> Actions = {TEXT("Read")};
		EXPECT_TRUE(Actions.Contains(TEXT("READ")));
		Actions.Add(TEXT("read"));
		EXPECT_EQ(Actions.Num(), 1);
	}

	TEST(Optional, SetResetAndCompare)
	{
		TOptional<int64> Total;
		EXPECT_FALSE(Total.IsSet());
		EXPECT_EQ(Total.Get(-1), -1);
		Total = 5;
		EXPECT_TRUE(Total);
		EXPECT_EQ(Total.GetValue(), 5);
		EXPECT_TRUE(Total == TOptional<int64>(5));
		// A set optional never equals an unset one, while two unset ones are equal.
		EXPECT_FALSE(Total == TOptional<int64>());
		Total.Reset();
		EXPECT_TRUE(Total == TOptional<int64>());
		EXPECT_EQ(Total.Emplace(7), 7);
	}
}

namespace
{
	TEST(Tuple, PairsAndTuplesDecompose)
	{
		auto Tuple = MakeTuple(1, FString(TEXT("two")), 3.0);
		// auto& binds the names to the tuple's own elements, so writing 4.0 through Get<2>() shows
		// in Three.
		auto& [One, Two, Three] = Tuple;
		EXPECT_EQ(One, 1);
		EXPECT_EQ(Two, FString(TEXT("two")));
		Tuple.Get<2>() = 4.0;
		EXPECT_EQ(Three, 4.0);

		TPair<FString, int32> Pair(TEXT("k"), 1);
		// Plain auto copies the pair, and TPair's public members bind directly, without
		// tuple_size.
		auto [Key, Value] = Pair;
		EXPECT_EQ(Key, FString(TEXT("k")));
		EXPECT_EQ(Value, 1);
		// Equal although k and K differ in case, because the pair compares its FString keys with
		// their own ==.
		EXPECT_TRUE(Pair == MakePair(FString(TEXT("K")), 1));
	}
}
