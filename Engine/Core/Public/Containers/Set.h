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
#include <memory>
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

namespace SetDetail
{
	// The entry storage of a set: the few vector operations it needs in 16 bytes (a JSON
	// object's map is one of these, and documents hold many). The storage may be external:
	// memory someone else owns, which the array never frees (the top bit of Max says so).
	template <typename T>
	class TDenseArray
	{
		static constexpr uint32 ExternalFlag = 0x80000000u;

	public:
		TDenseArray() = default;
		TDenseArray(const TDenseArray& Other)
		{
			reserve(Other.Num);
			for (const T& Item : Other)
			{
				emplace_back(Item);
			}
		}
		TDenseArray(TDenseArray&& Other) noexcept : Data(Other.Data), Num(Other.Num), Max(Other.Max)
		{
			Other.Data = nullptr;
			Other.Num = 0;
			Other.Max = 0;
		}
		TDenseArray& operator=(const TDenseArray& Other)
		{
			if (this != &Other)
			{
				TDenseArray Copy(Other);
				swap(Copy);
			}
			return *this;
		}
		TDenseArray& operator=(TDenseArray&& Other) noexcept
		{
			if (this != &Other)
			{
				TDenseArray Taken(std::move(Other));
				swap(Taken);
			}
			return *this;
		}
		~TDenseArray()
		{
			clear();
			FreeData();
		}

		SIZE_T size() const { return Num; }
		SIZE_T capacity() const { return Max & ~ExternalFlag; }
		bool IsExternal() const { return (Max & ExternalFlag) != 0; }
		// Takes Count slots of external storage; the array must hold nothing.
		void AdoptExternal(T* Block, uint32 Count)
		{
			CORE_ASSERT(Num == 0 && Count < ExternalFlag);
			FreeData();
			Data = Block;
			Max = Count | ExternalFlag;
		}
		bool empty() const { return Num == 0; }
		T& operator[](SIZE_T Index) { return Data[Index]; }
		const T& operator[](SIZE_T Index) const { return Data[Index]; }
		T* begin() { return Data; }
		T* end() { return Data + Num; }
		const T* begin() const { return Data; }
		const T* end() const { return Data + Num; }

		void swap(TDenseArray& Other) noexcept
		{
			std::swap(Data, Other.Data);
			std::swap(Num, Other.Num);
			std::swap(Max, Other.Max);
		}
		void reserve(SIZE_T Count)
		{
			if (Count > capacity())
			{
				Reallocate(Count, nullptr);
			}
		}
		template <typename... ArgTypes>
		T& emplace_back(ArgTypes&&... Args)
		{
			if (Num == capacity()) [[unlikely]]
			{
				return GrowAndEmplace(std::forward<ArgTypes>(Args)...);
			}
			T* const Made = ::new (static_cast<void*>(Data + Num)) T(std::forward<ArgTypes>(Args)...);
			++Num;
			return *Made;
		}
		void clear()
		{
			std::destroy(Data, Data + Num);
			Num = 0;
		}
		void shrink_to_fit()
		{
			if (Num < capacity())
			{
				Reallocate(Num, nullptr);
			}
		}

	private:
		// The new element is made before the old ones move, so Args may refer to them.
		template <typename... ArgTypes>
		[[gnu::noinline]] T& GrowAndEmplace(ArgTypes&&... Args)
		{
			T* Made = nullptr;
			Reallocate(std::max<SIZE_T>(4, capacity() * 2), [&](T* Slot) { Made = ::new (static_cast<void*>(Slot)) T(std::forward<ArgTypes>(Args)...); });
			++Num;
			return *Made;
		}

		static void Free(T* Block, uint32 Count)
		{
			if (Block != nullptr)
			{
				std::allocator<T>().deallocate(Block, Count);
			}
		}
		void FreeData()
		{
			if (!IsExternal())
			{
				Free(Data, Max);
			}
		}

		// Moves the elements into a block of Count (>= Num); MakeLast, if given, first makes the
		// element that goes after them.
		template <typename MakeType>
		void Reallocate(SIZE_T Count, MakeType&& MakeLast)
		{
			CORE_ASSERT(Count >= Num && Count < ExternalFlag);
			T* const Block = Count != 0 ? std::allocator<T>().allocate(Count) : nullptr;
			if constexpr (!std::is_same_v<std::decay_t<MakeType>, std::nullptr_t>)
			{
				try
				{
					MakeLast(Block + Num);
				}
				catch (...)
				{
					Free(Block, static_cast<uint32>(Count));
					throw;
				}
			}
			std::uninitialized_move(Data, Data + Num, Block);
			std::destroy(Data, Data + Num);
			FreeData();
			Data = Block;
			Max = static_cast<uint32>(Count);
		}

		T* Data = nullptr;
		uint32 Num = 0;
		uint32 Max = 0;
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
	TSet(const TSet& Other) : Entries(Other.Entries), NumAlive(Other.NumAlive)
	{
		if (Other.NumBuckets != 0)
		{
			Buckets = new int32[Other.NumBuckets];
			NumBuckets = Other.NumBuckets;
			std::copy(Other.Buckets, Other.Buckets + NumBuckets, Buckets);
		}
	}
	TSet& operator=(const TSet& Other)
	{
		if (this != &Other)
		{
			TSet Copy(Other);
			Swap(Copy);
		}
		return *this;
	}
	// A set in external storage is copied to the heap when moved: only that can fail.
	TSet(TSet&& Other) noexcept { Swap(Other); }
	TSet& operator=(TSet&& Other) noexcept
	{
		if (this != &Other)
		{
			TSet Taken;
			Taken.Swap(Other);
			Swap(Taken);
		}
		return *this;
	}
	~TSet()
	{
		if (!Entries.IsExternal())
		{
			delete[] Buckets;
		}
	}

	// --- size ------------------------------------------------------------------------------

	int32 Num() const { return NumAlive; }
	bool IsEmpty() const { return NumAlive == 0; }
	int32 GetMaxIndex() const { return static_cast<int32>(Entries.size()); }

	void Empty(int32 ExpectedNumElements = 0)
	{
		TakeToHeap();
		SetDetail::TDenseArray<FEntry>().swap(Entries);
		ClearBuckets();
		NumAlive = 0;
		Reserve(ExpectedNumElements);
	}
	void Reset()
	{
		Entries.clear();
		std::fill(Buckets, Buckets + NumBuckets, INDEX_NONE);
		NumAlive = 0;
	}
	void Reserve(int32 Number)
	{
		if (Number <= 0)
		{
			return;
		}
		if (static_cast<SIZE_T>(Number) > Entries.capacity())
		{
			TakeToHeap();
		}
		Entries.reserve(static_cast<SIZE_T>(Number));
		if (NumBuckets < static_cast<SIZE_T>(Number) && (NumBuckets != 0 || static_cast<SIZE_T>(Number) > MaxLinearEntries))
		{
			Rebuild(BucketCountFor(Number));
		}
	}

	// Readies an empty set for exactly Number entries in storage from Allocate(Bytes,
	// Alignment), for containers built once from a known count (a parsed document's objects
	// take it from the document's own memory). The caller keeps that storage alive and in
	// place for as long as this set object lives; the set never frees it, and takes its
	// entries to the heap before it grows, shrinks, moves or swaps. Up to
	// MaxExternalLinearEntries entries are searched without buckets, as a small set is.
	template <typename AllocateType>
	void ReserveExternal(int32 Number, AllocateType&& Allocate)
	{
		CORE_ASSERT(NumAlive == 0 && Entries.size() == 0);
		if (Number <= 0)
		{
			return;
		}
		Empty();
		FEntry* const Block = static_cast<FEntry*>(Allocate(sizeof(FEntry) * static_cast<SIZE_T>(Number), alignof(FEntry)));
		if (static_cast<SIZE_T>(Number) > MaxExternalLinearEntries)
		{
			const SIZE_T Count = BucketCountFor(Number);
			Buckets = static_cast<int32*>(Allocate(sizeof(int32) * Count, alignof(int32)));
			NumBuckets = static_cast<uint32>(Count);
			std::fill(Buckets, Buckets + NumBuckets, INDEX_NONE);
		}
		Entries.AdoptExternal(Block, static_cast<uint32>(Number));
	}
	void Shrink() { Rebuild(BucketCountFor(std::max(NumAlive, 1) )); Entries.shrink_to_fit(); }
	void Compact() { Rebuild(std::max<SIZE_T>(NumBuckets, BucketCountFor(std::max(NumAlive, 1)))); }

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
	// Add, with the hash of the element's key already known (the one KeyFuncs gives for it).
	FSetElementId AddByHash(uint32 KeyHash, ElementType&& Element, bool* bIsAlreadyInSet = nullptr)
	{
		return AddImpl(std::move(Element), bIsAlreadyInSet, KeyHash);
	}
	// Add, for an element whose key the caller knows the set does not hold yet (no search is made).
	FSetElementId AddUniqueByHash(uint32 KeyHash, ElementType&& Element)
	{
		return FSetElementId::FromInteger(AppendEntry(std::move(Element), KeyHash));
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
	// Finds by a key held in another form: KeyHash as KeyFuncs would hash it, and
	// Matches(const KeyType&) to tell it apart from others of its hash.
	template <typename MatchType>
	const ElementType* FindByHash(uint32 KeyHash, MatchType&& Matches) const
	{
		if (NumAlive == 0)
		{
			return nullptr;
		}
		if (NumBuckets == 0)
		{
			for (int32 Index = static_cast<int32>(Entries.size()) - 1; Index >= 0; --Index)
			{
				const FEntry& Entry = Entries[static_cast<SIZE_T>(Index)];
				if (Entry.IsAlive() && Entry.Hash == KeyHash && Matches(KeyFuncs::GetSetKey(Entry.Value)))
				{
					return &Entry.Value;
				}
			}
			return nullptr;
		}
		for (int32 Index = Buckets[BucketOf(KeyHash)]; Index != INDEX_NONE; Index = Entries[static_cast<SIZE_T>(Index)].Next)
		{
			const FEntry& Entry = Entries[static_cast<SIZE_T>(Index)];
			if (Entry.Hash == KeyHash && Matches(KeyFuncs::GetSetKey(Entry.Value)))
			{
				return &Entry.Value;
			}
		}
		return nullptr;
	}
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
		Rebuild(std::max<SIZE_T>(NumBuckets, BucketCountFor(std::max(NumAlive, 1))),
				[&Pred](SetDetail::TDenseArray<FEntry>& Dense)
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
		if (NumBuckets == 0)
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
	SIZE_T BucketOf(uint32 Hash) const { return MixTypeHash(Hash) & (NumBuckets - 1); }

	// Moves and swaps take external storage to the heap first, so that it never leaves the
	// set object it was given to. Only an allocation failure there can throw.
	void Swap(TSet& Other)
	{
		TakeToHeap();
		Other.TakeToHeap();
		Entries.swap(Other.Entries);
		std::swap(Buckets, Other.Buckets);
		std::swap(NumBuckets, Other.NumBuckets);
		std::swap(NumAlive, Other.NumAlive);
	}
	void ClearBuckets()
	{
		TakeToHeap();
		delete[] Buckets;
		Buckets = nullptr;
		NumBuckets = 0;
	}

	// Entries (holes included) a set without buckets may hold.
	static constexpr SIZE_T MaxLinearEntries = 8;
	// The same for a set whose storage is external: it is built once and mostly read.
	static constexpr SIZE_T MaxExternalLinearEntries = 32;

	// Moves the entries and buckets of a set in external storage into blocks of its own.
	void TakeToHeap()
	{
		if (!Entries.IsExternal())
		{
			return;
		}
		std::unique_ptr<int32[]> Fresh;
		if (NumBuckets != 0)
		{
			Fresh.reset(new int32[NumBuckets]);
			std::copy(Buckets, Buckets + NumBuckets, Fresh.get());
		}
		SetDetail::TDenseArray<FEntry> Own;
		Own.reserve(Entries.capacity());
		for (FEntry& Entry : Entries)
		{
			Own.emplace_back(std::move(Entry));
		}
		Entries.clear();
		Entries.swap(Own);
		if (NumBuckets != 0)
		{
			Buckets = Fresh.release();
		}
	}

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
		if (NumBuckets == 0)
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
		const SIZE_T LinearLimit = Entries.IsExternal() ? MaxExternalLinearEntries : MaxLinearEntries;
		if (NumBuckets == 0 ? Entries.size() >= LinearLimit : Entries.size() >= NumBuckets)
		{
			Rebuild(BucketCountFor(2 * (NumAlive + 1)));
		}
		else if (Entries.size() == Entries.capacity())
		{
			TakeToHeap();
		}
		FEntry& Entry = Entries.emplace_back(std::in_place, Hash, std::move(Element));
		const int32 Index = static_cast<int32>(Entries.size() - 1);
		if (NumBuckets != 0)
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
		return AddImpl(std::move(Element), bIsAlreadyInSet, KeyFuncs::GetKeyHash(KeyFuncs::GetSetKey(Element)));
	}
	FSetElementId AddImpl(ElementType&& Element, bool* bIsAlreadyInSet, uint32 Hash)
	{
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
		if (NumBuckets != 0)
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
			std::fill(Buckets, Buckets + NumBuckets, INDEX_NONE);
		}
	}

	// Drops the holes (keeping order), lets Reorder permute the dense entries, and relinks.
	template <typename ReorderType>
	void Rebuild(SIZE_T NewBucketCount, ReorderType Reorder)
	{
		TakeToHeap();
		if (static_cast<SIZE_T>(NumAlive) != Entries.size())
		{
			SetDetail::TDenseArray<FEntry> Dense;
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
		if (NewBucketCount != NumBuckets)
		{
			int32* const Fresh = new int32[NewBucketCount];
			delete[] Buckets;
			Buckets = Fresh;
			NumBuckets = static_cast<uint32>(NewBucketCount);
		}
		std::fill(Buckets, Buckets + NumBuckets, INDEX_NONE);
		for (SIZE_T Index = 0; Index < Entries.size(); ++Index)
		{
			const SIZE_T Bucket = BucketOf(Entries[Index].Hash);
			Entries[Index].Next = Buckets[Bucket];
			Buckets[Bucket] = static_cast<int32>(Index);
		}
	}
	void Rebuild(SIZE_T NewBucketCount)
	{
		Rebuild(NewBucketCount, [](SetDetail::TDenseArray<FEntry>&) {});
	}

	SetDetail::TDenseArray<FEntry> Entries;
	// NumBuckets chain heads (a power of two), or none while the set is small.
	int32* Buckets = nullptr;
	uint32 NumBuckets = 0;
	int32 NumAlive = 0;
};
