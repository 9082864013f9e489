// TMap and TMultiMap: hash maps of TPair<Key, Value> that iterate in insertion order.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Set.h"
#include "Templates/Tuple.h"

#include <type_traits>
#include <utility>

// Key functions for maps: the key of a pair is its Key.
template <typename KeyType, typename ValueType, bool bInAllowDuplicateKeys>
struct TDefaultMapKeyFuncs : BaseKeyFuncs<TPair<KeyType, ValueType>, KeyType, bInAllowDuplicateKeys>
{
	using KeyInitType = const KeyType&;
	using ElementInitType = const TPair<KeyType, ValueType>&;

	// Returns a reference into the pair itself, so reading the key copies nothing and the result
	// lives only as long as the pair.
	static KeyInitType GetSetKey(ElementInitType Element) { return Element.Key; }
	static bool Matches(KeyInitType A, KeyInitType B) { return A == B; }
	// Must agree with Matches: two keys that compare equal have to hash alike, or a lookup by one
	// would miss a pair stored under the other. A key type therefore needs both operator== and a
	// GetTypeHash overload.
	static uint32 GetKeyHash(KeyInitType Key) { return GetTypeHash(Key); }
};

// Adds nothing to its base; it is the name both maps use for their default key functions, with the
// flag false for TMap and true for TMultiMap.
template <typename KeyType, typename ValueType, bool bInAllowDuplicateKeys>
struct TDefaultMapHashableKeyFuncs : TDefaultMapKeyFuncs<KeyType, ValueType, bInAllowDuplicateKeys>
{
};

namespace MapDetail
{
	// TMap<K, V, KeyFuncs> and TMap<K, V, Allocator, KeyFuncs> are both accepted.
	template <typename Third, typename Fourth>
	using TSelectKeyFuncs = std::conditional_t<CSetAllocator<Third>, Fourth, Third>;
}

// The part both maps share: lookups, key and value listings, sorting and iteration over one set of
// pairs. Adding and removing are left to the derived classes, since they differ once a key may
// repeat. KeyFuncs arrives already selected; an allocator given to TMap or TMultiMap only steers
// that selection and is not passed on to this class.
template <typename InKeyType, typename InValueType, typename KeyFuncs>
class TMapBase
{
public:
	using KeyType = InKeyType;
	using ValueType = InValueType;
	using ElementType = TPair<KeyType, ValueType>;
	using KeyConstPointerType = const KeyType*;

protected:
	using PairSetType = TSet<ElementType, KeyFuncs>;

public:
	TMapBase() = default;
	// Pairs go in one by one in list order, so a repeated key follows KeyFuncs: {{1, A}, {1, B}}
	// leaves a single pair 1 to B in a TMap, but both pairs in a TMultiMap.
	TMapBase(std::initializer_list<ElementType> Init)
	{
		for (const ElementType& Pair : Init)
		{
			Pairs.Add(Pair);
		}
	}

	int32 Num() const { return Pairs.Num(); }
	bool IsEmpty() const { return Pairs.IsEmpty(); }
	void Empty(int32 ExpectedNumElements = 0) { Pairs.Empty(ExpectedNumElements); }
	void Reset() { Pairs.Reset(); }
	void Reserve(int32 Number) { Pairs.Reserve(Number); }
	// See TSet::ReserveExternal.
	template <typename AllocateType>
	void ReserveExternal(int32 Number, AllocateType&& Allocate)
	{
		Pairs.ReserveExternal(Number, std::forward<AllocateType>(Allocate));
	}
	void Shrink() { Pairs.Shrink(); }
	void Compact() { Pairs.Compact(); }

	// Gives a pointer into the stored pair, or null when the key is absent. The value may be
	// changed through it, because only the key takes part in hashing; the pointer must not be used
	// once the pair is gone.
	ValueType* Find(const KeyType& Key)
	{
		ElementType* Pair = Pairs.Find(Key);
		return Pair ? &Pair->Value : nullptr;
	}
	const ValueType* Find(const KeyType& Key) const
	{
		const ElementType* Pair = Pairs.Find(Key);
		return Pair ? &Pair->Value : nullptr;
	}
	// See TSet::FindByHash.
	template <typename MatchType>
	const ValueType* FindByHash(uint32 KeyHash, MatchType&& Matches) const
	{
		const ElementType* Pair = Pairs.FindByHash(KeyHash, std::forward<MatchType>(Matches));
		return Pair ? &Pair->Value : nullptr;
	}
	// A copy of the value, or a default-constructed one when the key is absent.
	ValueType FindRef(const KeyType& Key) const
	{
		const ValueType* Value = Find(Key);
		return Value ? *Value : ValueType();
	}
	ValueType& FindChecked(const KeyType& Key)
	{
		ValueType* Value = Find(Key);
		// Presence of the key is the caller's duty: the line after this dereferences the pointer
		// with no fallback. Use Find or FindRef when the key may be missing.
		CORE_ASSERT(Value != nullptr);
		return *Value;
	}
	const ValueType& FindChecked(const KeyType& Key) const
	{
		const ValueType* Value = Find(Key);
		CORE_ASSERT(Value != nullptr);
		return *Value;
	}
	bool Contains(const KeyType& Key) const { return Pairs.Contains(Key); }

	// The first key (in iteration order) whose value equals Value.
	const KeyType* FindKey(const ValueType& Value) const
	{
		// Only keys are hashed, so finding a value means walking the pairs, and the cost grows
		// with the size of the map. ValueType needs operator== only if this method is used.
		for (const ElementType& Pair : Pairs)
		{
			if (Pair.Value == Value)
			{
				return &Pair.Key;
			}
		}
		return nullptr;
	}

	// Lists each distinct key once, in order of first appearance, and returns how many there are.
	// Earlier content of OutKeys is dropped.
	int32 GetKeys(TArray<KeyType>& OutKeys) const
	{
		OutKeys.Reset();
		TSet<KeyType> Seen;
		for (const ElementType& Pair : Pairs)
		{
			bool bSeen = false;
			// Seen reports whether the key was met before, which matters for a multimap: pairs (A,
			// 1), (B, 2), (A, 3) give A, B and a result of 2.
			Seen.Add(Pair.Key, &bSeen);
			if (!bSeen)
			{
				OutKeys.Add(Pair.Key);
			}
		}
		return OutKeys.Num();
	}
	int32 GetKeys(TSet<KeyType>& OutKeys) const
	{
		OutKeys.Reset();
		for (const ElementType& Pair : Pairs)
		{
			OutKeys.Add(Pair.Key);
		}
		// Counts distinct keys, not pairs, as the set keeps one of each; it can be lower than
		// Num() for a multimap.
		return OutKeys.Num();
	}
	// Every key in iteration order (a multimap repeats a key once per value).
	int32 GenerateKeyArray(TArray<KeyType>& OutKeys) const
	{
		OutKeys.Reset(Pairs.Num());
		for (const ElementType& Pair : Pairs)
		{
			OutKeys.Add(Pair.Key);
		}
		return OutKeys.Num();
	}
	// Walks the pairs in the same order as GenerateKeyArray, so with no change to the map in
	// between, entry i of one array belongs to entry i of the other.
	int32 GenerateValueArray(TArray<ValueType>& OutValues) const
	{
		OutValues.Reset(Pairs.Num());
		for (const ElementType& Pair : Pairs)
		{
			OutValues.Add(Pair.Value);
		}
		return OutValues.Num();
	}

	// Reorders the stored pairs themselves, so later iteration follows the new order: keys 3, 1, 2
	// sorted with less-than iterate as 1, 2, 3. Pred sees bare keys, never the pairs.
	template <typename PredicateType>
	void KeySort(PredicateType Pred)
	{
		Pairs.Sort([&Pred](const ElementType& A, const ElementType& B) { return Pred(A.Key, B.Key); });
	}
	template <typename PredicateType>
	void ValueSort(PredicateType Pred)
	{
		Pairs.Sort([&Pred](const ElementType& A, const ElementType& B) { return Pred(A.Value, B.Value); });
	}

	// Returns copies of the matching pairs in iteration order; changing them leaves the map as it
	// was.
	template <typename PredicateType>
	TArray<ElementType> FilterByPredicate(PredicateType Pred) const
	{
		TArray<ElementType> Result;
		for (const ElementType& Pair : Pairs)
		{
			if (Pred(Pair))
			{
				Result.Add(Pair);
			}
		}
		return Result;
	}

	// --- iteration -------------------------------------------------------------------------

	template <bool bConst>
	class TBaseIterator
	{
		using SetIterator = std::conditional_t<bConst, typename PairSetType::TConstIterator, typename PairSetType::TIterator>;
		using PairRef = std::conditional_t<bConst, const ElementType&, ElementType&>;
		using ValueRef = std::conditional_t<bConst, const ValueType&, ValueType&>;

	public:
		// Wraps an iterator of the underlying set and forwards each step to it. bConst picks both
		// the set iterator and whether pairs and values come out const.
		explicit TBaseIterator(SetIterator InIt) : It(InIt) {}

		TBaseIterator& operator++()
		{
			++It;
			return *this;
		}
		explicit operator bool() const { return static_cast<bool>(It); }
		bool operator!() const { return !It; }
		friend bool operator==(const TBaseIterator& A, const TBaseIterator& B) { return A.It == B.It; }

		// The non-const form exposes the whole pair as mutable, but only Value may be changed
		// while the pair stays in the map: it is found by the hash of its Key.
		PairRef operator*() const { return *It; }
		auto* operator->() const { return &*It; }
		// Const even for the mutable iterator, since a changed key would no longer fit the hash
		// the pair was stored under.
		const KeyType& Key() const { return It->Key; }
		ValueRef Value() const { return It->Value; }
		FSetElementId GetId() const { return It.GetId(); }

		// Removes the current pair; ++ then moves to the next one as usual.
		void RemoveCurrent()
			requires(!bConst)
		{
			It.RemoveCurrent();
		}

	private:
		SetIterator It;
	};
	using TIterator = TBaseIterator<false>;
	using TConstIterator = TBaseIterator<true>;

	// Meant for loops that test the iterator itself, as in for (auto It = Map.CreateIterator();
	// It; ++It), which is the form to use with RemoveCurrent. Range-based for goes through begin
	// and end.
	TIterator CreateIterator() { return TIterator(Pairs.CreateIterator()); }
	TConstIterator CreateConstIterator() const { return TConstIterator(Pairs.CreateConstIterator()); }
	TIterator begin() { return TIterator(Pairs.begin()); }
	TIterator end() { return TIterator(Pairs.end()); }
	TConstIterator begin() const { return TConstIterator(Pairs.begin()); }
	TConstIterator end() const { return TConstIterator(Pairs.end()); }

protected:
	template <typename KeyArg, typename... ValueArgs>
	static ElementType MakePairFrom(KeyArg&& Key, ValueArgs&&... Args)
	{
		// Key and value are constructed explicitly, so explicit constructors work too. With no
		// Args the value is ValueType(), which for an int32 is 0 rather than an indeterminate
		// number.
		return ElementType(KeyType(std::forward<KeyArg>(Key)), ValueType(std::forward<ValueArgs>(Args)...));
	}

	// The only state of the map. Pairs are hashed and matched by key alone, through KeyFuncs.
	PairSetType Pairs;
};

// ---------------------------------------------------------------------------------------------

template <typename InKeyType, typename InValueType, typename ThirdParam = FDefaultSetAllocator,
		  typename FourthParam = TDefaultMapHashableKeyFuncs<InKeyType, InValueType, false>>
class TMap : public TMapBase<InKeyType, InValueType, MapDetail::TSelectKeyFuncs<ThirdParam, FourthParam>>
{
	using Super = TMapBase<InKeyType, InValueType, MapDetail::TSelectKeyFuncs<ThirdParam, FourthParam>>;
	using Super::Pairs;

public:
	using typename Super::ElementType;
	using typename Super::KeyType;
	using typename Super::ValueType;

	TMap() = default;
	TMap(std::initializer_list<ElementType> Init) : Super(Init) {}

	// Adds or replaces; a replaced pair keeps its place in the iteration order.
	template <typename KeyArg, typename ValueArg>
	ValueType& Add(KeyArg&& Key, ValueArg&& Value)
	{
		// The pair is made straight from the arguments: one move of it fewer.
		return Pairs[Pairs.Emplace(std::forward<KeyArg>(Key), std::forward<ValueArg>(Value))].Value;
	}
	// Add, with the hash of Key already known (the one the key functions give for it).
	template <typename KeyArg, typename ValueArg>
	ValueType& AddByHash(uint32 KeyHash, KeyArg&& Key, ValueArg&& Value)
	{
		// KeyHash is passed on as given and not compared with Key here.
		return Pairs[Pairs.AddByHash(KeyHash, ElementType(std::forward<KeyArg>(Key), std::forward<ValueArg>(Value)))].Value;
	}
	// Add, for a key the caller knows the map does not hold yet (no search is made).
	template <typename KeyArg, typename ValueArg>
	void AddUniqueByHash(uint32 KeyHash, KeyArg&& Key, ValueArg&& Value)
	{
		// Returns no reference, unlike the other ways of adding. Nothing here checks that the key
		// is new.
		Pairs.AddUniqueByHash(KeyHash, ElementType(std::forward<KeyArg>(Key), std::forward<ValueArg>(Value)));
	}
	// Resets the value if the key is already there: with 7 mapped to 5, Add(7) leaves 7 mapped to
	// 0. FindOrAdd is the one that keeps an existing value.
	ValueType& Add(const KeyType& Key) { return Pairs[Pairs.Add(Super::MakePairFrom(Key))].Value; }
	ValueType& Add(KeyType&& Key) { return Pairs[Pairs.Add(Super::MakePairFrom(std::move(Key)))].Value; }
	ValueType& Add(const ElementType& Pair) { return Pairs[Pairs.Add(Pair)].Value; }
	ValueType& Add(ElementType&& Pair) { return Pairs[Pairs.Add(std::move(Pair))].Value; }

	// Args go to a single ValueType constructor. The pair is built before the set is searched, so
	// an existing key still costs a construction and gets its value replaced.
	template <typename KeyArg, typename... ValueArgs>
	ValueType& Emplace(KeyArg&& Key, ValueArgs&&... Args)
	{
		return Pairs[Pairs.Add(Super::MakePairFrom(std::forward<KeyArg>(Key), std::forward<ValueArgs>(Args)...))].Value;
	}

	// An existing value is returned untouched; a missing key gets a default-constructed one. A
	// miss searches twice, once in Find and again in Add.
	ValueType& FindOrAdd(const KeyType& Key)
	{
		if (ValueType* Existing = Super::Find(Key))
		{
			return *Existing;
		}
		return Add(Key);
	}
	ValueType& FindOrAdd(KeyType&& Key)
	{
		if (ValueType* Existing = Super::Find(Key))
		{
			return *Existing;
		}
		// The key is moved from only here, after Find has missed, so a caller's key stays intact
		// when it was already in the map.
		return Add(std::move(Key));
	}
	// Value is forwarded only on a miss. With 7 mapped to 5, FindOrAdd(7, 9) returns the stored 5
	// and does not move from the argument.
	template <typename ValueArg>
	ValueType& FindOrAdd(const KeyType& Key, ValueArg&& Value)
	{
		if (ValueType* Existing = Super::Find(Key))
		{
			return *Existing;
		}
		return Add(Key, std::forward<ValueArg>(Value));
	}

	int32 Remove(const KeyType& Key) { return Pairs.Remove(Key); }

	// Returns false and leaves OutRemovedValue alone when the key is absent.
	bool RemoveAndCopyValue(const KeyType& Key, ValueType& OutRemovedValue)
	{
		ValueType* Value = Super::Find(Key);
		if (!Value)
		{
			return false;
		}
		// Has to come before Remove, which ends the life of the pair that Value points into.
		OutRemovedValue = std::move(*Value);
		Pairs.Remove(Key);
		return true;
	}
	ValueType FindAndRemoveChecked(const KeyType& Key)
	{
		ValueType* Value = Super::Find(Key);
		CORE_ASSERT(Value != nullptr);
		// Moved to a local first, because the pointer is no use after the removal.
		ValueType Result = std::move(*Value);
		Pairs.Remove(Key);
		return Result;
	}

	// The value of a key that must be present.
	ValueType& operator[](const KeyType& Key) { return this->FindChecked(Key); }
	// Unlike std::map, neither overload inserts a missing key.
	const ValueType& operator[](const KeyType& Key) const { return this->FindChecked(Key); }

	// Accepts maps with other key functions, and leaves Other unchanged. On a shared key the
	// incoming value wins: {1: a, 2: b} with {2: c, 3: d} appended becomes {1: a, 2: c, 3: d}.
	template <typename OtherThird, typename OtherFourth>
	void Append(const TMap<KeyType, ValueType, OtherThird, OtherFourth>& Other)
	{
		for (const ElementType& Pair : Other)
		{
			Add(Pair);
		}
	}
	void Append(TMap&& Other)
	{
		for (ElementType& Pair : Other)
		{
			Add(std::move(Pair));
		}
		// The pairs still in Other have been moved from, so their keys may no longer match their
		// hashes; they are dropped before Other can be searched again.
		Other.Reset();
	}
};

// ---------------------------------------------------------------------------------------------

// Several values per key. Lookups of a single value give the one added last.
template <typename InKeyType, typename InValueType, typename ThirdParam = FDefaultSetAllocator,
		  typename FourthParam = TDefaultMapHashableKeyFuncs<InKeyType, InValueType, true>>
class TMultiMap : public TMapBase<InKeyType, InValueType, MapDetail::TSelectKeyFuncs<ThirdParam, FourthParam>>
{
	using Super = TMapBase<InKeyType, InValueType, MapDetail::TSelectKeyFuncs<ThirdParam, FourthParam>>;
	using Super::Pairs;

public:
	using typename Super::ElementType;
	using typename Super::KeyType;
	using typename Super::ValueType;

	TMultiMap() = default;
	TMultiMap(std::initializer_list<ElementType> Init) : Super(Init) {}

	// With the default key functions this never replaces: adding (1, 5) twice leaves two equal
	// pairs under key 1. AddUnique avoids that.
	template <typename KeyArg, typename ValueArg>
	ValueType& Add(KeyArg&& Key, ValueArg&& Value)
	{
		return Pairs[Pairs.Add(Super::MakePairFrom(std::forward<KeyArg>(Key), std::forward<ValueArg>(Value)))].Value;
	}
	ValueType& Add(const ElementType& Pair) { return Pairs[Pairs.Add(Pair)].Value; }
	template <typename KeyArg, typename... ValueArgs>
	ValueType& Emplace(KeyArg&& Key, ValueArgs&&... Args)
	{
		return Pairs[Pairs.Add(Super::MakePairFrom(std::forward<KeyArg>(Key), std::forward<ValueArgs>(Args)...))].Value;
	}
	// Adds the pair unless the same key already has an equal value.
	template <typename KeyArg, typename ValueArg>
	ValueType& AddUnique(KeyArg&& Key, ValueArg&& Value)
	{
		// Built before the search so that key and value are compared in their final types.
		// Arguments passed as rvalues may thus be consumed even if an equal pair exists and
		// nothing is added.
		ElementType Pair = Super::MakePairFrom(std::forward<KeyArg>(Key), std::forward<ValueArg>(Value));
		if (ValueType* Existing = FindPair(Pair.Key, Pair.Value))
		{
			return *Existing;
		}
		return Pairs[Pairs.Add(std::move(Pair))].Value;
	}

	// Appends the key's values; newest first unless bMaintainOrder asks for the order of adding.
	void MultiFind(const KeyType& Key, TArray<ValueType>& OutValues, bool bMaintainOrder = false) const
	{
		// Marks where this call's values start, so that the reversal spares what the caller
		// already had. If OutValues holds 9 and the key got 1, 2, 3, the walk gives 9, 3, 2, 1 and
		// reversing from index 1 gives 9, 1, 2, 3.
		const int32 First = OutValues.Num();
		Pairs.ForEachWithKey(Key, [&](int32 Index) { OutValues.Add(Pairs.EntryValue(Index).Value); return true; });
		if (bMaintainOrder)
		{
			std::reverse(OutValues.begin() + First, OutValues.end());
		}
	}
	// Like MultiFind, but hands out pointers to the stored values instead of copies, so they are
	// valid only while those pairs stay in place.
	void MultiFindPointer(const KeyType& Key, TArray<const ValueType*>& OutValues, bool bMaintainOrder = false) const
	{
		const int32 First = OutValues.Num();
		Pairs.ForEachWithKey(Key, [&](int32 Index) { OutValues.Add(&Pairs.EntryValue(Index).Value); return true; });
		if (bMaintainOrder)
		{
			std::reverse(OutValues.begin() + First, OutValues.end());
		}
	}
	void MultiFindPointer(const KeyType& Key, TArray<ValueType*>& OutValues, bool bMaintainOrder = false)
	{
		const int32 First = OutValues.Num();
		Pairs.ForEachWithKey(Key, [&](int32 Index) { OutValues.Add(&Pairs.EntryValue(Index).Value); return true; });
		if (bMaintainOrder)
		{
			std::reverse(OutValues.begin() + First, OutValues.end());
		}
	}

	// Finds a value equal to Value under Key, or null. Only pairs with that key are compared, not
	// the whole map.
	ValueType* FindPair(const KeyType& Key, const ValueType& Value)
	{
		ValueType* Found = nullptr;
		Pairs.ForEachWithKey(Key,
							 [&](int32 Index)
							 {
								 ValueType& Candidate = Pairs.EntryValue(Index).Value;
								 if (Candidate == Value)
								 {
									 Found = &Candidate;
									 // Returning false ends the walk at the first match; true
									 // moves on to the key's next pair.
									 return false;
								 }
								 return true;
							 });
		return Found;
	}
	const ValueType* FindPair(const KeyType& Key, const ValueType& Value) const
	{
		// The non-const overload only reads the map, so the cast merely spares a second copy of
		// the walk, and the result turns const again on return.
		return const_cast<TMultiMap*>(this)->FindPair(Key, Value);
	}

	using Super::Num;
	// Counts by walking the key's pairs, so the cost grows with their number; an absent key gives
	// 0. The using line keeps the Num() without arguments visible, which this overload would
	// otherwise hide.
	int32 Num(const KeyType& Key) const
	{
		int32 Count = 0;
		Pairs.ForEachWithKey(Key, [&](int32) { ++Count; return true; });
		return Count;
	}

	int32 Remove(const KeyType& Key) { return Pairs.Remove(Key); }
	int32 Remove(const KeyType& Key, const ValueType& Value)
	{
		const ValueType Copy(Value); // Value may be one of the stored values
		// MAX_int32 lifts the limit on removals: with 5, 5, 7 under a key, removing 5 takes out
		// both.
		return Pairs.RemoveMatching(Key, [&Copy](const ElementType& Pair) { return Pair.Value == Copy; }, MAX_int32);
	}
	int32 RemoveSingle(const KeyType& Key, const ValueType& Value)
	{
		// Copied for the same reason as in Remove: a reference into the map could die with the
		// removed pair.
		const ValueType Copy(Value);
		// The limit of 1 leaves other equal values in place: from 5, 5, 7 one 5 remains.
		return Pairs.RemoveMatching(Key, [&Copy](const ElementType& Pair) { return Pair.Value == Copy; }, 1);
	}

	// Adds each pair of Other without looking for equal ones, so a pair held by both maps ends up
	// stored twice.
	void Append(const TMultiMap& Other)
	{
		for (const ElementType& Pair : Other)
		{
			Add(Pair);
		}
	}
};
