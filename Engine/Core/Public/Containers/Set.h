// TSet: a hash set that iterates in insertion order.
//
// Elements live in a dense entry array in the order they were added; a removal leaves a hole
// (so iterators and element pointers stay valid across removals) and the holes are squeezed
// out when the array next has to grow. Buckets chain entry indices, newest first. A small set
// has no buckets at all and is searched from its newest entry back: most sets (a JSON object's
// fields) are small, and that saves a heap block and the bucket upkeep for each.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

// Allocator names accepted for source compatibility; the third parameter of TMap may be one.
struct FDefaultSetAllocator
{
	static constexpr bool bIsSetAllocator = true;
};
template <int32 NumInlineElements, typename SecondaryAllocator = FDefaultSetAllocator>
struct TInlineSetAllocator
{
	static constexpr bool bIsSetAllocator = true;
};

template <typename T>
concept CSetAllocator = requires { T::bIsSetAllocator; };

// Key functions: how a set finds the key of an element, compares and hashes keys.
template <typename ElementType, typename InKeyType, bool bInAllowDuplicateKeys = false>
struct BaseKeyFuncs
{
	using KeyType = InKeyType;
	using KeyInitType = const InKeyType&;
	using ElementInitType = const ElementType&;
	static constexpr bool bAllowDuplicateKeys = bInAllowDuplicateKeys;
};

// The element is its own key; equality through ==, hashing through GetTypeHash.
template <typename ElementType, bool bInAllowDuplicateKeys = false>
struct DefaultKeyFuncs : BaseKeyFuncs<ElementType, ElementType, bInAllowDuplicateKeys>
{
	using KeyInitType = const ElementType&;
	using ElementInitType = const ElementType&;

	static KeyInitType GetSetKey(ElementInitType Element) { return Element; }
	static bool Matches(KeyInitType A, KeyInitType B) { return A == B; }
	static uint32 GetKeyHash(KeyInitType Key) { return GetTypeHash(Key); }
};

// Identifies an element of a set until the set next grows.
struct FSetElementId
{
	FSetElementId() = default;
	bool IsValidId() const { return Index != INDEX_NONE; }
	int32 AsInteger() const { return Index; }
	static FSetElementId FromInteger(int32 Integer) { return FSetElementId(Integer); }
	friend bool operator==(FSetElementId A, FSetElementId B) { return A.Index == B.Index; }
	friend uint32 GetTypeHash(FSetElementId Id) { return GetTypeHash(Id.Index); }

private:
	explicit FSetElementId(int32 InIndex) : Index(InIndex) {}
	int32 Index = INDEX_NONE;
};

namespace SetDetail
{
	// Key functions need only the three static functions; the type names and the duplicate
	// flag come from BaseKeyFuncs when the key functions derive from it.
	template <typename ElementType, typename KeyFuncs>
	struct TKeyTraits
	{
		using KeyInitType = decltype(KeyFuncs::GetSetKey(std::declval<const ElementType&>()));
		static constexpr bool bAllowDuplicateKeys = false;
	};
	template <typename ElementType, typename KeyFuncs>
		requires requires { typename KeyFuncs::KeyInitType; KeyFuncs::bAllowDuplicateKeys; }
	struct TKeyTraits<ElementType, KeyFuncs>
	{
		using KeyInitType = typename KeyFuncs::KeyInitType;
		static constexpr bool bAllowDuplicateKeys = KeyFuncs::bAllowDuplicateKeys;
	};
}

template <typename InElementType, typename KeyFuncs = DefaultKeyFuncs<InElementType>, typename Allocator = FDefaultSetAllocator>
class TSet
{
	using KeyTraits = SetDetail::TKeyTraits<InElementType, KeyFuncs>;

public:
	using ElementType = InElementType;
	using KeyInitType = typename KeyTraits::KeyInitType;
	using ElementInitType = const InElementType&;

private:
	// Next chains an element's bucket (INDEX_NONE ends a chain and marks every element of a set
	// without buckets); RemovedNext marks a hole, whose Value is not constructed.
	static constexpr int32 RemovedNext = INDEX_NONE - 1;
	struct FEntry
	{
		union
		{
			ElementType Value;
		};
		uint32 Hash = 0;
		int32 Next = RemovedNext;

		FEntry() noexcept {}
		template <typename ArgType>
		FEntry(std::in_place_t, uint32 InHash, ArgType&& Arg) : Hash(InHash)
		{
			::new (static_cast<void*>(&Value)) ElementType(std::forward<ArgType>(Arg));
			Next = INDEX_NONE;
		}
		FEntry(const FEntry& Other) : Hash(Other.Hash)
		{
			if (Other.IsAlive())
			{
				::new (static_cast<void*>(&Value)) ElementType(Other.Value);
				Next = Other.Next;
			}
		}
		FEntry(FEntry&& Other) noexcept(std::is_nothrow_move_constructible_v<ElementType>) : Hash(Other.Hash)
		{
			if (Other.IsAlive())
			{
				::new (static_cast<void*>(&Value)) ElementType(std::move(Other.Value));
				Next = Other.Next;
			}
		}
		FEntry& operator=(const FEntry& Other)
		{
			if (this != &Other)
			{
				Destroy();
				Hash = Other.Hash;
				if (Other.IsAlive())
				{
					::new (static_cast<void*>(&Value)) ElementType(Other.Value);
					Next = Other.Next;
				}
			}
			return *this;
		}
		FEntry& operator=(FEntry&& Other) noexcept(std::is_nothrow_move_constructible_v<ElementType>)
		{
			if (this != &Other)
			{
				Destroy();
				Hash = Other.Hash;
				if (Other.IsAlive())
				{
					::new (static_cast<void*>(&Value)) ElementType(std::move(Other.Value));
					Next = Other.Next;
				}
			}
			return *this;
		}
		~FEntry() { Destroy(); }

		bool IsAlive() const { return Next != RemovedNext; }
		// Leaves a hole.
		void Destroy()
		{
			if (IsAlive())
			{
				Next = RemovedNext;
				Value.~ElementType();
			}
		}
	};

public:
	TSet() = default;
	TSet(std::initializer_list<ElementType> Init) { Append(Init); }
	explicit TSet(const TArray<ElementType>& Init) { Append(Init); }
	TSet(const TSet&) = default;
	TSet& operator=(const TSet&) = default;
	TSet(TSet&& Other) noexcept { *this = std::move(Other); }
	TSet& operator=(TSet&& Other) noexcept
	{
		if (this != &Other)
		{
			Entries = std::move(Other.Entries);
			Buckets = std::move(Other.Buckets);
			NumAlive = Other.NumAlive;
			Other.Entries.clear();
			Other.Buckets.clear();
			Other.NumAlive = 0;
		}
		return *this;
	}

	// --- size ------------------------------------------------------------------------------

	int32 Num() const { return NumAlive; }
	bool IsEmpty() const { return NumAlive == 0; }
	int32 GetMaxIndex() const { return static_cast<int32>(Entries.size()); }

	void Empty(int32 ExpectedNumElements = 0)
	{
		std::vector<FEntry>().swap(Entries);
		std::vector<int32>().swap(Buckets);
		NumAlive = 0;
		Reserve(ExpectedNumElements);
	}
	void Reset()
	{
		Entries.clear();
		std::fill(Buckets.begin(), Buckets.end(), INDEX_NONE);
		NumAlive = 0;
	}
	void Reserve(int32 Number)
	{
		if (Number <= 0)
		{
			return;
		}
		Entries.reserve(static_cast<SIZE_T>(Number));
		if (Buckets.size() < static_cast<SIZE_T>(Number) && (!Buckets.empty() || static_cast<SIZE_T>(Number) > MaxLinearEntries))
		{
			Rebuild(BucketCountFor(Number));
		}
	}
	void Shrink() { Rebuild(BucketCountFor(std::max(NumAlive, 1) )); Entries.shrink_to_fit(); }
	void Compact() { Rebuild(std::max<SIZE_T>(Buckets.size(), BucketCountFor(std::max(NumAlive, 1)))); }

	// --- adding ----------------------------------------------------------------------------

	// Adds Element; an element with an equal key is replaced in place (keeping its position).
	FSetElementId Add(const ElementType& Element, bool* bIsAlreadyInSet = nullptr)
	{
		return AddImpl(ElementType(Element), bIsAlreadyInSet);
	}
	FSetElementId Add(ElementType&& Element, bool* bIsAlreadyInSet = nullptr)
	{
		return AddImpl(ElementType(std::move(Element)), bIsAlreadyInSet);
	}
	template <typename... ArgTypes>
	FSetElementId Emplace(ArgTypes&&... Args)
	{
		return AddImpl(ElementType(std::forward<ArgTypes>(Args)...), nullptr);
	}
	ElementType& FindOrAdd(const ElementType& Element)
	{
		if (ElementType* Existing = Find(KeyFuncs::GetSetKey(Element)))
		{
			return *Existing;
		}
		return (*this)[Add(Element)];
	}

	template <typename OtherKeyFuncs, typename OtherAllocator>
	void Append(const TSet<ElementType, OtherKeyFuncs, OtherAllocator>& Other)
	{
		for (const ElementType& Element : Other)
		{
			Add(Element);
		}
	}
	void Append(const TArray<ElementType>& Items)
	{
		for (const ElementType& Element : Items)
		{
			Add(Element);
		}
	}
	void Append(std::initializer_list<ElementType> Items)
	{
		for (const ElementType& Element : Items)
		{
			Add(Element);
		}
	}

	// --- finding ---------------------------------------------------------------------------

	FSetElementId FindId(KeyInitType Key) const { return FSetElementId::FromInteger(FindIndex(Key)); }
	ElementType* Find(KeyInitType Key)
	{
		const int32 Index = FindIndex(Key);
		return Index == INDEX_NONE ? nullptr : &Entries[static_cast<SIZE_T>(Index)].Value;
	}
	const ElementType* Find(KeyInitType Key) const { return const_cast<TSet*>(this)->Find(Key); }
	bool Contains(KeyInitType Key) const { return FindIndex(Key) != INDEX_NONE; }

	bool IsValidId(FSetElementId Id) const
	{
		const int32 Index = Id.AsInteger();
		return Index >= 0 && static_cast<SIZE_T>(Index) < Entries.size() && Entries[static_cast<SIZE_T>(Index)].IsAlive();
	}
	ElementType& operator[](FSetElementId Id)
	{
		CORE_ASSERT(IsValidId(Id));
		return Entries[static_cast<SIZE_T>(Id.AsInteger())].Value;
	}
	const ElementType& operator[](FSetElementId Id) const { return (*const_cast<TSet*>(this))[Id]; }
	ElementType& Get(FSetElementId Id) { return (*this)[Id]; }
	const ElementType& Get(FSetElementId Id) const { return (*this)[Id]; }

	// --- removing --------------------------------------------------------------------------

	// Removes the elements with this key; returns how many went.
	int32 Remove(KeyInitType Key)
	{
		return RemoveMatching(Key, [](const ElementType&) { return true; }, MAX_int32);
	}
	void Remove(FSetElementId Id)
	{
		if (IsValidId(Id))
		{
			RemoveAtIndex(Id.AsInteger());
		}
	}

	// --- set algebra -----------------------------------------------------------------------

	TSet Union(const TSet& Other) const
	{
		TSet Result(*this);
		Result.Append(Other);
		return Result;
	}
	TSet Intersect(const TSet& Other) const
	{
		TSet Result;
		for (const ElementType& Element : *this)
		{
			if (Other.Contains(KeyFuncs::GetSetKey(Element)))
			{
				Result.Add(Element);
			}
		}
		return Result;
	}
	TSet Difference(const TSet& Other) const
	{
		TSet Result;
		for (const ElementType& Element : *this)
		{
			if (!Other.Contains(KeyFuncs::GetSetKey(Element)))
			{
				Result.Add(Element);
			}
		}
		return Result;
	}
	// Whether every element of Other is in this set.
	bool Includes(const TSet& Other) const
	{
		for (const ElementType& Element : Other)
		{
			if (!Contains(KeyFuncs::GetSetKey(Element)))
			{
				return false;
			}
		}
		return true;
	}

	TArray<ElementType> Array() const
	{
		TArray<ElementType> Result;
		Result.Reserve(NumAlive);
		for (const ElementType& Element : *this)
		{
			Result.Add(Element);
		}
		return Result;
	}

	// Reorders the elements (iteration order follows). Stable.
	template <typename PredicateType>
	void Sort(PredicateType Pred)
	{
		Rebuild(std::max<SIZE_T>(Buckets.size(), BucketCountFor(std::max(NumAlive, 1))),
				[&Pred](std::vector<FEntry>& Dense)
				{
					std::stable_sort(Dense.begin(), Dense.end(), [&Pred](const FEntry& A, const FEntry& B) { return static_cast<bool>(Pred(A.Value, B.Value)); });
				});
	}

	// --- iteration -------------------------------------------------------------------------

	template <bool bConst>
	class TBaseIterator
	{
	protected:
		using SetType = std::conditional_t<bConst, const TSet, TSet>;
		using RefType = std::conditional_t<bConst, const ElementType&, ElementType&>;
		using PtrType = std::conditional_t<bConst, const ElementType*, ElementType*>;

	public:
		TBaseIterator() = default;
		TBaseIterator(SetType& InSet, int32 InIndex) : Set(&InSet), Index(InIndex) { SkipHoles(); }

		TBaseIterator& operator++()
		{
			++Index;
			SkipHoles();
			return *this;
		}
		explicit operator bool() const { return Set && static_cast<SIZE_T>(Index) < Set->Entries.size(); }
		bool operator!() const { return !static_cast<bool>(*this); }
		RefType operator*() const { return Set->Entries[static_cast<SIZE_T>(Index)].Value; }
		PtrType operator->() const { return &Set->Entries[static_cast<SIZE_T>(Index)].Value; }
		friend bool operator==(const TBaseIterator& A, const TBaseIterator& B) { return A.Set == B.Set && A.Index == B.Index; }
		FSetElementId GetId() const { return FSetElementId::FromInteger(Index); }
		RefType ElementRef() const { return **this; }

		// Removes the current element; the iterator then moves on with ++ as usual.
		void RemoveCurrent()
			requires(!bConst)
		{
			Set->RemoveAtIndex(Index);
		}

	protected:
		void SkipHoles()
		{
			while (Set && static_cast<SIZE_T>(Index) < Set->Entries.size() && !Set->Entries[static_cast<SIZE_T>(Index)].IsAlive())
			{
				++Index;
			}
		}

		SetType* Set = nullptr;
		int32 Index = 0;
	};
	using TIterator = TBaseIterator<false>;
	using TConstIterator = TBaseIterator<true>;

	TIterator CreateIterator() { return TIterator(*this, 0); }
	TConstIterator CreateConstIterator() const { return TConstIterator(*this, 0); }
	TIterator begin() { return TIterator(*this, 0); }
	TIterator end() { return TIterator(*this, static_cast<int32>(Entries.size())); }
	TConstIterator begin() const { return TConstIterator(*this, 0); }
	TConstIterator end() const { return TConstIterator(*this, static_cast<int32>(Entries.size())); }

	// --- used by the maps built on sets --------------------------------------------------

	// Visits the entries with this key, newest first; the visitor returns false to stop.
	template <typename VisitorType>
	void ForEachWithKey(KeyInitType Key, VisitorType Visitor) const
	{
		if (NumAlive == 0)
		{
			return;
		}
		const uint32 Hash = KeyFuncs::GetKeyHash(Key);
		if (Buckets.empty())
		{
			for (int32 Index = static_cast<int32>(Entries.size()) - 1; Index >= 0; --Index)
			{
				const FEntry& Entry = Entries[static_cast<SIZE_T>(Index)];
				if (Entry.IsAlive() && Entry.Hash == Hash && KeyFuncs::Matches(KeyFuncs::GetSetKey(Entry.Value), Key))
				{
					if (!Visitor(Index))
					{
						return;
					}
				}
			}
			return;
		}
		for (int32 Index = Buckets[BucketOf(Hash)]; Index != INDEX_NONE;)
		{
			const FEntry& Entry = Entries[static_cast<SIZE_T>(Index)];
			const int32 Next = Entry.Next;
			if (Entry.Hash == Hash && KeyFuncs::Matches(KeyFuncs::GetSetKey(Entry.Value), Key))
			{
				if (!Visitor(Index))
				{
					return;
				}
			}
			Index = Next;
		}
	}

	template <typename PredicateType>
	int32 RemoveMatching(KeyInitType Key, PredicateType Pred, int32 MaxCount)
	{
		TArray<int32> ToRemove;
		ForEachWithKey(Key,
					   [&](int32 Index)
					   {
						   if (Pred(Entries[static_cast<SIZE_T>(Index)].Value))
						   {
							   ToRemove.Add(Index);
						   }
						   return ToRemove.Num() < MaxCount;
					   });
		for (const int32 Index : ToRemove)
		{
			RemoveAtIndex(Index);
		}
		return ToRemove.Num();
	}

	ElementType& EntryValue(int32 Index) { return Entries[static_cast<SIZE_T>(Index)].Value; }
	const ElementType& EntryValue(int32 Index) const { return Entries[static_cast<SIZE_T>(Index)].Value; }

protected:
	template <typename, typename, typename> friend class TSet;

	static SIZE_T BucketCountFor(int32 Count)
	{
		SIZE_T Buckets = 8;
		while (Buckets < static_cast<SIZE_T>(Count))
		{
			Buckets *= 2;
		}
		return Buckets;
	}
	SIZE_T BucketOf(uint32 Hash) const { return MixTypeHash(Hash) & (Buckets.size() - 1); }

	// Entries (holes included) a set without buckets may hold.
	static constexpr SIZE_T MaxLinearEntries = 8;

	int32 FindIndex(KeyInitType Key) const
	{
		if (NumAlive == 0)
		{
			return INDEX_NONE;
		}
		return FindIndexByHash(Key, KeyFuncs::GetKeyHash(Key));
	}
	int32 FindIndexByHash(KeyInitType Key, uint32 Hash) const
	{
		if (NumAlive == 0)
		{
			return INDEX_NONE;
		}
		if (Buckets.empty())
		{
			for (int32 Index = static_cast<int32>(Entries.size()) - 1; Index >= 0; --Index)
			{
				const FEntry& Entry = Entries[static_cast<SIZE_T>(Index)];
				if (Entry.IsAlive() && Entry.Hash == Hash && KeyFuncs::Matches(KeyFuncs::GetSetKey(Entry.Value), Key))
				{
					return Index;
				}
			}
			return INDEX_NONE;
		}
		for (int32 Index = Buckets[BucketOf(Hash)]; Index != INDEX_NONE; Index = Entries[static_cast<SIZE_T>(Index)].Next)
		{
			const FEntry& Entry = Entries[static_cast<SIZE_T>(Index)];
			if (Entry.Hash == Hash && KeyFuncs::Matches(KeyFuncs::GetSetKey(Entry.Value), Key))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	// Appends a new entry, never replacing (for containers that allow duplicate keys).
	int32 AppendEntry(ElementType&& Element, uint32 Hash)
	{
		if (Buckets.empty() ? Entries.size() >= MaxLinearEntries : Entries.size() >= Buckets.size())
		{
			Rebuild(BucketCountFor(2 * (NumAlive + 1)));
		}
		FEntry& Entry = Entries.emplace_back(std::in_place, Hash, std::move(Element));
		const int32 Index = static_cast<int32>(Entries.size() - 1);
		if (!Buckets.empty())
		{
			const SIZE_T Bucket = BucketOf(Hash);
			Entry.Next = Buckets[Bucket];
			Buckets[Bucket] = Index;
		}
		++NumAlive;
		return Index;
	}

	FSetElementId AddImpl(ElementType&& Element, bool* bIsAlreadyInSet)
	{
		const uint32 Hash = KeyFuncs::GetKeyHash(KeyFuncs::GetSetKey(Element));
		if constexpr (!KeyTraits::bAllowDuplicateKeys)
		{
			// The hash is the one just computed: hashing a string key costs more than the probe.
			const int32 Existing = FindIndexByHash(KeyFuncs::GetSetKey(Element), Hash);
			if (Existing != INDEX_NONE)
			{
				FEntry& Entry = Entries[static_cast<SIZE_T>(Existing)];
				// Same key, so same hash: the entry keeps its place in its bucket's chain.
				Entry.Value.~ElementType();
				::new (static_cast<void*>(&Entry.Value)) ElementType(std::move(Element));
				if (bIsAlreadyInSet)
				{
					*bIsAlreadyInSet = true;
				}
				return FSetElementId::FromInteger(Existing);
			}
		}
		if (bIsAlreadyInSet)
		{
			*bIsAlreadyInSet = false;
		}
		return FSetElementId::FromInteger(AppendEntry(std::move(Element), Hash));
	}

	void RemoveAtIndex(int32 Index)
	{
		FEntry& Entry = Entries[static_cast<SIZE_T>(Index)];
		if (!Entry.IsAlive())
		{
			return;
		}
		if (!Buckets.empty())
		{
			int32* Link = &Buckets[BucketOf(Entry.Hash)];
			while (*Link != Index)
			{
				CORE_ASSERT(*Link != INDEX_NONE);
				Link = &Entries[static_cast<SIZE_T>(*Link)].Next;
			}
			*Link = Entry.Next;
		}
		Entry.Destroy();
		--NumAlive;
		if (NumAlive == 0)
		{
			// Nothing left to keep in order: start the entry array afresh.
			Entries.clear();
			std::fill(Buckets.begin(), Buckets.end(), INDEX_NONE);
		}
	}

	// Drops the holes (keeping order), lets Reorder permute the dense entries, and relinks.
	template <typename ReorderType>
	void Rebuild(SIZE_T NewBucketCount, ReorderType Reorder)
	{
		if (static_cast<SIZE_T>(NumAlive) != Entries.size())
		{
			std::vector<FEntry> Dense;
			Dense.reserve(std::max(Entries.capacity(), static_cast<SIZE_T>(NumAlive)));
			for (FEntry& Entry : Entries)
			{
				if (Entry.IsAlive())
				{
					Dense.emplace_back(std::move(Entry));
				}
			}
			Entries = std::move(Dense);
		}
		Reorder(Entries);
		Buckets.assign(NewBucketCount, INDEX_NONE);
		for (SIZE_T Index = 0; Index < Entries.size(); ++Index)
		{
			const SIZE_T Bucket = BucketOf(Entries[Index].Hash);
			Entries[Index].Next = Buckets[Bucket];
			Buckets[Bucket] = static_cast<int32>(Index);
		}
	}
	void Rebuild(SIZE_T NewBucketCount)
	{
		Rebuild(NewBucketCount, [](std::vector<FEntry>&) {});
	}

	std::vector<FEntry> Entries;
	std::vector<int32> Buckets;
	int32 NumAlive = 0;
};
