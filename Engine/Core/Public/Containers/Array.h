// TArray: a dynamic array over std::vector with the engine's interface and int32 indices.
#pragma once

#include "CoreTypes.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Allocator names are accepted for source compatibility; every array uses the heap.
struct FDefaultAllocator
{
};
template <int32 NumInlineElements, typename SecondaryAllocator = FDefaultAllocator>
struct TInlineAllocator
{
};
// NumElements is not a limit here; an array declared with it grows past that count like any other.
template <int32 NumElements>
struct TFixedAllocator
{
};

namespace ArrayDetail
{
	// std::vector<bool> packs bits and hands out proxies; a one-byte slot keeps bool& real.
	struct FBoolSlot
	{
		bool Value = false;
		FBoolSlot() = default;
		// Left implicit so that a plain bool converts to a slot wherever the vector constructs one
		// from a value or a range.
		FBoolSlot(bool InValue) : Value(InValue) {}
	};
	// TArray reinterprets slots as bool, so both must agree in size and alignment, or indexing
	// through GetData() would land on wrong bytes.
	static_assert(sizeof(FBoolSlot) == sizeof(bool) && alignof(FBoolSlot) == alignof(bool));

	template <typename T>
	using TStorage = std::conditional_t<std::is_same_v<T, bool>, FBoolSlot, T>;

	// What a slot is constructed from when it is to be left as the heap gave it. It converts to
	// a value-initialised T only so that vector::insert compiles its mid-array branch, which an
	// insert at the end never takes.
	template <typename T>
	struct TNoInit
	{
		operator T() const { return T(); }
	};

	// The heap's memory through std::allocator, and one extra way to construct: from TNoInit,
	// which default-initialises (a no-op for scalars). The uninitialised growth paths construct
	// that way, so a buffer about to be overwritten (a file read, a copy) is not zero-filled
	// first; every other construction goes through std::allocator_traits as before, so the other
	// growth paths still value-initialise.
	template <typename T>
	struct TStorageAllocator
	{
		using value_type = T;

		TStorageAllocator() noexcept = default;
		// The standard requires allocators to convert between element types, as the vector may
		// rebind them. There is no state to carry over.
		template <typename U>
		TStorageAllocator(const TStorageAllocator<U>&) noexcept
		{
		}

		T* allocate(SIZE_T Count) { return std::allocator<T>().allocate(Count); }
		void deallocate(T* Ptr, SIZE_T Count) noexcept { std::allocator<T>().deallocate(Ptr, Count); }

		// Chosen when the vector constructs from a TNoInit. The missing parentheses after U
		// matter: "U()" would zero a scalar, while "U" leaves its memory alone.
		template <typename U>
		void construct(U* Ptr, TNoInit<U>) noexcept(std::is_nothrow_default_constructible_v<U>)
		{
			::new (static_cast<void*>(Ptr)) U;
		}

		// All instances are equal because memory from one can be freed by another. This lets a
		// vector move take over the buffer instead of moving elements one by one.
		friend bool operator==(const TStorageAllocator&, const TStorageAllocator&) noexcept { return true; }
	};

	// A run of TNoInit values as a random-access range, so that vector::insert makes room once.
	template <typename T>
	class TNoInitRange
	{
	public:
		using iterator_category = std::random_access_iterator_tag;
		using value_type = TNoInit<T>;
		using difference_type = std::ptrdiff_t;
		using pointer = const TNoInit<T>*;
		using reference = TNoInit<T>;

		TNoInitRange() = default;
		explicit TNoInitRange(difference_type InIndex) : Index(InIndex) {}
		// Returns a fresh marker by value, as there is no memory behind the range. The position
		// serves only for counting.
		reference operator*() const { return reference(); }
		reference operator[](difference_type) const { return reference(); }
		TNoInitRange& operator++() { ++Index; return *this; }
		TNoInitRange operator++(int) { TNoInitRange Old = *this; ++Index; return Old; }
		TNoInitRange& operator--() { --Index; return *this; }
		TNoInitRange operator--(int) { TNoInitRange Old = *this; --Index; return Old; }
		TNoInitRange& operator+=(difference_type N) { Index += N; return *this; }
		TNoInitRange& operator-=(difference_type N) { Index -= N; return *this; }
		friend TNoInitRange operator+(TNoInitRange It, difference_type N) { return It += N; }
		friend TNoInitRange operator+(difference_type N, TNoInitRange It) { return It += N; }
		friend TNoInitRange operator-(TNoInitRange It, difference_type N) { return It -= N; }
		// Gives the length in constant time, which is how the vector learns the full count before
		// it allocates.
		friend difference_type operator-(const TNoInitRange& A, const TNoInitRange& B) { return A.Index - B.Index; }
		friend auto operator<=>(const TNoInitRange&, const TNoInitRange&) = default;

	private:
		difference_type Index = 0;
	};
}

// Wraps one std::vector and shows its slots as ElementType, so that bool behaves like other types.
// Indices and counts are int32, and positions are checked with CORE_ASSERT. Whatever grows the
// array may move its elements, which invalidates earlier pointers, references and range-for loops.
// Functions that take a whole array or a pointer range check whether the source is this array and
// copy it first.
template <typename InElementType, typename InAllocator = FDefaultAllocator>
class TArray
{
	using StorageType = ArrayDetail::TStorage<InElementType>;

public:
	using ElementType = InElementType;
	using SizeType = int32;
	using AllocatorType = InAllocator;

	TArray() = default;
	TArray(std::initializer_list<ElementType> Init) { Append(Init); }
	// A null pointer or a count of zero or less gives an empty array.
	TArray(const ElementType* Ptr, int32 Count) { Append(Ptr, Count); }
	// Arrays with different allocator names are different types, so copying between them needs
	// this constructor. The constraint leaves the same-type case to the ordinary copy constructor.
	template <typename OtherAllocator>
		requires(!std::is_same_v<OtherAllocator, InAllocator>)
	TArray(const TArray<ElementType, OtherAllocator>& Other)
	{
		Append(Other.GetData(), Other.Num());
	}
	TArray(const TArray&) = default;
	// A moved-from vector is only promised to be valid, so the clear makes the source empty for
	// certain.
	TArray(TArray&& Other) noexcept : Storage(std::move(Other.Storage)) { Other.Storage.clear(); }
	TArray& operator=(const TArray&) = default;
	TArray& operator=(TArray&& Other) noexcept
	{
		// Without this test, assigning an array to itself would clear its own elements.
		if (this != &Other)
		{
			Storage = std::move(Other.Storage);
			Other.Storage.clear();
		}
		return *this;
	}
	TArray& operator=(std::initializer_list<ElementType> Init)
	{
		// Clearing keeps the capacity, so refilling with no more elements than before does not
		// allocate.
		Storage.clear();
		Append(Init);
		return *this;
	}

	// --- size and access -------------------------------------------------------------------

	int32 Num() const { return static_cast<int32>(Storage.size()); }
	int32 Max() const { return static_cast<int32>(Storage.capacity()); }
	bool IsEmpty() const { return Storage.empty(); }
	static constexpr SIZE_T GetTypeSize() { return sizeof(ElementType); }
	SIZE_T GetAllocatedSize() const { return Storage.capacity() * sizeof(ElementType); }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }

	// For bool this turns FBoolSlot pointers into bool pointers, relying on the layout asserted
	// above. The pointer holds until the array next reallocates.
	ElementType* GetData() { return reinterpret_cast<ElementType*>(Storage.data()); }
	const ElementType* GetData() const { return reinterpret_cast<const ElementType*>(Storage.data()); }

	ElementType& operator[](int32 Index)
	{
		CORE_ASSERT(IsValidIndex(Index));
		return GetData()[Index];
	}
	const ElementType& operator[](int32 Index) const
	{
		CORE_ASSERT(IsValidIndex(Index));
		return GetData()[Index];
	}

	// Counts back from the end, so 0 is the last element and 1 the one before. On an empty array
	// the index is -1, which the subscript operator's assertion rejects.
	ElementType& Last(int32 IndexFromEnd = 0) { return (*this)[Num() - 1 - IndexFromEnd]; }
	const ElementType& Last(int32 IndexFromEnd = 0) const { return (*this)[Num() - 1 - IndexFromEnd]; }
	ElementType& Top() { return Last(); }
	const ElementType& Top() const { return Last(); }

	// --- adding ----------------------------------------------------------------------------

	int32 Add(const ElementType& Item) { return Emplace(Item); }
	int32 Add(ElementType&& Item) { return Emplace(std::move(Item)); }
	// The index is taken first: the add may move the elements.
	ElementType& Add_GetRef(const ElementType& Item) { return ElementAt(Emplace(Item)); }
	ElementType& Add_GetRef(ElementType&& Item) { return ElementAt(Emplace(std::move(Item))); }

	// Constructs the element in place at the end and returns its index. The other single-element
	// adds go through here.
	template <typename... ArgTypes>
	int32 Emplace(ArgTypes&&... Args)
	{
		Storage.emplace_back(std::forward<ArgTypes>(Args)...);
		return Num() - 1;
	}
	// The reference is valid only until the next operation that moves elements.
	template <typename... ArgTypes>
	ElementType& Emplace_GetRef(ArgTypes&&... Args)
	{
		return ElementAt(Emplace(std::forward<ArgTypes>(Args)...));
	}
	template <typename... ArgTypes>
	void EmplaceAt(int32 Index, ArgTypes&&... Args)
	{
		// Index may equal Num(), which appends; the insert functions below accept the same range.
		CORE_ASSERT(Index >= 0 && Index <= Num());
		Storage.emplace(Storage.begin() + Index, std::forward<ArgTypes>(Args)...);
	}

	void Push(const ElementType& Item) { Add(Item); }
	void Push(ElementType&& Item) { Add(std::move(Item)); }

	// Returns the index of the existing equal element, or of the one added.
	int32 AddUnique(const ElementType& Item)
	{
		// A linear search with operator==, so filling an array this way takes quadratic time.
		const int32 Existing = Find(Item);
		return Existing != INDEX_NONE ? Existing : Add(Item);
	}
	// Item is moved from only when it is really added; if an equal element exists, the caller's
	// object is left as it was.
	int32 AddUnique(ElementType&& Item)
	{
		const int32 Existing = Find(Item);
		return Existing != INDEX_NONE ? Existing : Add(std::move(Item));
	}

	// All three value-initialise the new elements (zero for scalars).
	int32 AddDefaulted(int32 Count = 1) { return AddValueInitialized(Count); }
	ElementType& AddDefaulted_GetRef() { return ElementAt(AddValueInitialized(1)); }
	int32 AddZeroed(int32 Count = 1) { return AddValueInitialized(Count); }
	ElementType& AddZeroed_GetRef() { return ElementAt(AddValueInitialized(1)); }
	// Scalars and other trivially constructible elements are left as the heap gave them (the
	// caller writes them next); other elements are value-initialised.
	int32 AddUninitialized(int32 Count = 1)
	{
		CORE_ASSERT(Count >= 0);
		// The old count is the index of the first new element: adding 3 to an array of 5 returns 5
		// and leaves 8.
		const int32 First = Num();
		GrowUninitialized(Storage.size() + static_cast<SIZE_T>(Count));
		return First;
	}

	int32 Insert(const ElementType& Item, int32 Index)
	{
		CORE_ASSERT(Index >= 0 && Index <= Num());
		Storage.insert(Storage.begin() + Index, Item);
		return Index;
	}
	int32 Insert(ElementType&& Item, int32 Index)
	{
		CORE_ASSERT(Index >= 0 && Index <= Num());
		Storage.insert(Storage.begin() + Index, std::move(Item));
		return Index;
	}
	int32 Insert(const TArray& Items, int32 Index)
	{
		CORE_ASSERT(Index >= 0 && Index <= Num());
		// A vector cannot insert a range of its own iterators. The copy has another address, so
		// the inner call takes the normal path.
		if (&Items == this)
		{
			const TArray Copy(Items);
			return Insert(Copy, Index);
		}
		Storage.insert(Storage.begin() + Index, Items.Storage.begin(), Items.Storage.end());
		return Index;
	}
	int32 Insert(std::initializer_list<ElementType> Items, int32 Index)
	{
		CORE_ASSERT(Index >= 0 && Index <= Num());
		Storage.insert(Storage.begin() + Index, Items.begin(), Items.end());
		return Index;
	}
	int32 InsertDefaulted(int32 Index, int32 Count = 1)
	{
		CORE_ASSERT(Index >= 0 && Index <= Num() && Count >= 0);
		// Inserts copies of one default-made slot, so the element type must be both
		// default-constructible and copyable.
		Storage.insert(Storage.begin() + Index, static_cast<SIZE_T>(Count), StorageType());
		return Index;
	}
	int32 InsertZeroed(int32 Index, int32 Count = 1) { return InsertDefaulted(Index, Count); }

	template <typename OtherAllocator>
	void Append(const TArray<ElementType, OtherAllocator>& Other)
	{
		// Compared as void pointers because the two arrays may be of different types. Appending an
		// array to itself doubles it, by way of a copy.
		if (static_cast<const void*>(&Other) == static_cast<const void*>(this))
		{
			const TArray Copy(*this);
			Append(Copy);
			return;
		}
		Append(Other.GetData(), Other.Num());
	}
	void Append(TArray&& Other)
	{
		if (&Other == this)
		{
			const TArray Copy(*this);
			Append(Copy);
			return;
		}
		// An empty destination takes over the source's buffer without touching the elements.
		// Capacity reserved here beforehand is given up in exchange.
		if (Storage.empty())
		{
			Storage = std::move(Other.Storage);
		}
		else
		{
			// One reservation covers the whole batch, so the pushes below do not reallocate.
			Storage.reserve(Storage.size() + Other.Storage.size());
			for (StorageType& Item : Other.Storage)
			{
				Storage.push_back(std::move(Item));
			}
		}
		// The source ends up empty on either path, where the loop alone would leave moved-from
		// elements in it.
		Other.Storage.clear();
	}
	void Append(std::initializer_list<ElementType> Items)
	{
		Storage.reserve(Storage.size() + Items.size());
		for (const ElementType& Item : Items)
		{
			Storage.emplace_back(Item);
		}
	}
	void Append(const ElementType* Ptr, int32 Count)
	{
		if (Ptr == nullptr || Count <= 0)
		{
			return;
		}
		// std::less and std::less_equal give a total order even for pointers into unrelated
		// objects, which the built-in operators do not promise.
		if (!Storage.empty() && std::less_equal<const ElementType*>()(GetData(), Ptr) && std::less<const ElementType*>()(Ptr, GetData() + Num()))
		{
			// The source lies in this array and would move when it grows.
			const TArray Copy(Ptr, Count);
			Append(Copy.GetData(), Count);
			return;
		}
		// One range insert: a single growth and a copy the compiler can vectorise (a response
		// body of a megabyte is copied this way).
		Storage.insert(Storage.end(), Ptr, Ptr + Count);
	}
	TArray& operator+=(const TArray& Other)
	{
		Append(Other);
		return *this;
	}
	TArray& operator+=(TArray&& Other)
	{
		Append(std::move(Other));
		return *this;
	}
	TArray& operator+=(std::initializer_list<ElementType> Items)
	{
		Append(Items);
		return *this;
	}

	// Replaces the whole contents. The value is copied into a temporary slot first, so it may
	// refer to an element of this array, and a negative count is treated as zero.
	void Init(const ElementType& Value, int32 Count)
	{
		Storage.assign(static_cast<SIZE_T>(std::max(Count, 0)), StorageType(Value));
	}

	// --- removing --------------------------------------------------------------------------

	// Removes every element equal to Item, keeping the order; returns how many went.
	int32 Remove(const ElementType& Item)
	{
		const ElementType Copy(Item); // Item may live inside this array
		return RemoveAll([&Copy](const ElementType& Elem) { return Elem == Copy; });
	}
	// Removes just the first equal element and keeps the order of the rest. Returns 1 if one was
	// found, otherwise 0.
	int32 RemoveSingle(const ElementType& Item)
	{
		const int32 Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAt(Index);
		return 1;
	}
	// Like Remove, but holes are filled from the end, so the order changes. The copy is needed
	// because Item may be an element that gets overwritten during the walk.
	int32 RemoveSwap(const ElementType& Item)
	{
		const ElementType Copy(Item);
		return RemoveAllSwap([&Copy](const ElementType& Elem) { return Elem == Copy; });
	}
	int32 RemoveSingleSwap(const ElementType& Item)
	{
		const int32 Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAtSwap(Index);
		return 1;
	}

	void RemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
	{
		(void)bAllowShrinking;
		// The sum is widened to int64 so that a large Index plus Count cannot overflow and slip
		// past the check.
		CORE_ASSERT(Count >= 0 && Index >= 0 && Index + static_cast<int64>(Count) <= Num());
		// Later elements move down by Count. The capacity stays the same whatever bAllowShrinking
		// says; Shrink() or Empty() gives memory back.
		Storage.erase(Storage.begin() + Index, Storage.begin() + Index + Count);
	}

	// Fills the hole with elements from the end: O(Count), order not kept.
	void RemoveAtSwap(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
	{
		(void)bAllowShrinking;
		CORE_ASSERT(Count >= 0 && Index >= 0 && Index + static_cast<int64>(Count) <= Num());
		const int32 OldNum = Num();
		const int32 NumAfterHole = OldNum - (Index + Count);
		// Moves no more than the hole needs or the tail has. With 10 elements, removing 3 at index
		// 2 moves 7, 8 and 9 into 2, 3 and 4. Removing 3 at index 6 moves just element 9, into
		// slot 6.
		const int32 NumToMove = std::min(Count, NumAfterHole);
		for (int32 I = 0; I < NumToMove; ++I)
		{
			Storage[static_cast<SIZE_T>(Index + I)] = std::move(Storage[static_cast<SIZE_T>(OldNum - NumToMove + I)]);
		}
		// erase, not resize: elements need not be default-constructible (shared references).
		Storage.erase(Storage.begin() + static_cast<std::ptrdiff_t>(OldNum - Count), Storage.end());
	}

	// One pass that keeps the order and moves each kept element at most once, which is cheaper
	// than repeated RemoveAt calls. The lambda hands Pred an ElementType, so a predicate on bool
	// does not see the slot type.
	template <typename PredicateType>
	int32 RemoveAll(PredicateType Pred)
	{
		const SIZE_T OldNum = Storage.size();
		auto NewEnd = std::remove_if(Storage.begin(), Storage.end(),
									 [&Pred](StorageType& Slot) { return static_cast<bool>(Pred(AsElement(Slot))); });
		Storage.erase(NewEnd, Storage.end());
		return static_cast<int32>(OldNum - Storage.size());
	}
	template <typename PredicateType>
	int32 RemoveAllSwap(PredicateType Pred, bool bAllowShrinking = true)
	{
		(void)bAllowShrinking;
		int32 Removed = 0;
		for (int32 Index = 0; Index < Num();)
		{
			if (Pred(GetData()[Index]))
			{
				// Index is not advanced, because the element just brought in from the end has not
				// been tested yet.
				RemoveAtSwap(Index);
				++Removed;
			}
			else
			{
				++Index;
			}
		}
		return Removed;
	}

	ElementType Pop(bool bAllowShrinking = true)
	{
		(void)bAllowShrinking;
		CORE_ASSERT(!Storage.empty());
		// The value is moved out before pop_back destroys the slot, so move-only types can be
		// popped too.
		ElementType Result = std::move(AsElement(Storage.back()));
		Storage.pop_back();
		return Result;
	}

	void Empty(int32 Slack = 0)
	{
		// Swapping with a temporary frees the old buffer, which clear() would keep. Slack then
		// reserves room without adding elements.
		StdVectorType().swap(Storage);
		if (Slack > 0)
		{
			Storage.reserve(static_cast<SIZE_T>(Slack));
		}
	}
	// Destroys the elements but keeps the buffer for reuse. NewSize is a capacity to have ready,
	// and Num() is 0 afterwards.
	void Reset(int32 NewSize = 0)
	{
		Storage.clear();
		if (NewSize > 0)
		{
			Storage.reserve(static_cast<SIZE_T>(NewSize));
		}
	}
	void Reserve(int32 Number)
	{
		// Skips negative numbers, which would turn into huge unsigned sizes in the cast.
		if (Number > 0)
		{
			Storage.reserve(static_cast<SIZE_T>(Number));
		}
	}
	// The standard treats this as a request, so the capacity may stay above Num().
	void Shrink() { Storage.shrink_to_fit(); }

	void SetNum(int32 NewNum, bool bAllowShrinking = true)
	{
		(void)bAllowShrinking;
		CORE_ASSERT(NewNum >= 0);
		// New elements are value-initialised, which zeroes scalars. Shrinking destroys the tail
		// and leaves the capacity alone.
		Storage.resize(static_cast<SIZE_T>(NewNum));
	}
	void SetNumZeroed(int32 NewNum, bool bAllowShrinking = true) { SetNum(NewNum, bAllowShrinking); }
	// Growth as AddUninitialized: new trivially constructible elements hold whatever the memory held.
	void SetNumUninitialized(int32 NewNum, bool bAllowShrinking = true)
	{
		(void)bAllowShrinking;
		CORE_ASSERT(NewNum >= 0);
		// GrowUninitialized works out the count to add by an unsigned subtraction, so it must not
		// be called with a smaller size; shrinking goes through resize instead.
		if (static_cast<SIZE_T>(NewNum) > Storage.size())
		{
			GrowUninitialized(static_cast<SIZE_T>(NewNum));
		}
		else
		{
			Storage.resize(static_cast<SIZE_T>(NewNum));
		}
	}

	// --- searching -------------------------------------------------------------------------

	int32 Find(const ElementType& Item) const
	{
		const ElementType* Data = GetData();
		for (int32 Index = 0, Count = Num(); Index < Count; ++Index)
		{
			if (Data[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	// Index is written in either case, and becomes INDEX_NONE when nothing matches.
	bool Find(const ElementType& Item, int32& Index) const
	{
		Index = Find(Item);
		return Index != INDEX_NONE;
	}
	// Walks from the end, so among equal elements the highest index is returned.
	int32 FindLast(const ElementType& Item) const
	{
		const ElementType* Data = GetData();
		for (int32 Index = Num() - 1; Index >= 0; --Index)
		{
			if (Data[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	bool FindLast(const ElementType& Item, int32& Index) const
	{
		Index = FindLast(Item);
		return Index != INDEX_NONE;
	}
	template <typename PredicateType>
	int32 FindLastByPredicate(PredicateType Pred) const
	{
		const ElementType* Data = GetData();
		for (int32 Index = Num() - 1; Index >= 0; --Index)
		{
			if (Pred(Data[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	// Needs only an operator== between element and key, so a struct can be looked up by one of its
	// fields without building a whole element.
	template <typename KeyType>
	int32 IndexOfByKey(const KeyType& Key) const
	{
		const ElementType* Data = GetData();
		for (int32 Index = 0, Count = Num(); Index < Count; ++Index)
		{
			if (Data[Index] == Key)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	template <typename PredicateType>
	int32 IndexOfByPredicate(PredicateType Pred) const
	{
		const ElementType* Data = GetData();
		for (int32 Index = 0, Count = Num(); Index < Count; ++Index)
		{
			if (Pred(Data[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	// Returns a pointer into the array, or null when nothing matches. The pointer does not survive
	// growth or removal; keep the index if the array may change.
	template <typename KeyType>
	ElementType* FindByKey(const KeyType& Key)
	{
		const int32 Index = IndexOfByKey(Key);
		return Index != INDEX_NONE ? GetData() + Index : nullptr;
	}
	template <typename KeyType>
	const ElementType* FindByKey(const KeyType& Key) const
	{
		const int32 Index = IndexOfByKey(Key);
		return Index != INDEX_NONE ? GetData() + Index : nullptr;
	}
	template <typename PredicateType>
	ElementType* FindByPredicate(PredicateType Pred)
	{
		const int32 Index = IndexOfByPredicate(std::move(Pred));
		return Index != INDEX_NONE ? GetData() + Index : nullptr;
	}
	template <typename PredicateType>
	const ElementType* FindByPredicate(PredicateType Pred) const
	{
		const int32 Index = IndexOfByPredicate(std::move(Pred));
		return Index != INDEX_NONE ? GetData() + Index : nullptr;
	}

	template <typename KeyType>
	bool Contains(const KeyType& Key) const
	{
		return IndexOfByKey(Key) != INDEX_NONE;
	}
	template <typename PredicateType>
	bool ContainsByPredicate(PredicateType Pred) const
	{
		return IndexOfByPredicate(std::move(Pred)) != INDEX_NONE;
	}

	// Copies the matching elements into a new array in their present order; this array is left
	// unchanged.
	template <typename PredicateType>
	TArray FilterByPredicate(PredicateType Pred) const
	{
		TArray Result;
		for (const ElementType& Item : *this)
		{
			if (Pred(Item))
			{
				Result.Add(Item);
			}
		}
		return Result;
	}

	// --- ordering --------------------------------------------------------------------------

	void Sort() { std::sort(begin(), end()); }
	// Pred must be a strict ordering that is false for equal elements, as std::sort demands. Equal
	// elements may end up in any order; use StableSort to keep theirs.
	template <typename PredicateType>
	void Sort(PredicateType Pred)
	{
		// Pred is captured by reference because the algorithm copies its comparator freely, and
		// this way the caller's functor itself is not copied again.
		std::sort(begin(), end(), [&Pred](const ElementType& A, const ElementType& B) { return static_cast<bool>(Pred(A, B)); });
	}
	void StableSort() { std::stable_sort(begin(), end()); }
	template <typename PredicateType>
	void StableSort(PredicateType Pred)
	{
		std::stable_sort(begin(), end(), [&Pred](const ElementType& A, const ElementType& B) { return static_cast<bool>(Pred(A, B)); });
	}

	void Swap(int32 A, int32 B)
	{
		CORE_ASSERT(IsValidIndex(A) && IsValidIndex(B));
		std::swap(GetData()[A], GetData()[B]);
	}
	// Despite the name this is an ordinary swap through the element type's move operations, not an
	// exchange of raw bytes.
	void SwapMemory(int32 A, int32 B) { Swap(A, B); }

	friend bool operator==(const TArray& A, const TArray& B)
	{
		// The counts must match first, because std::equal takes its length from A alone and would
		// read past a shorter B.
		if (A.Num() != B.Num())
		{
			return false;
		}
		return std::equal(A.begin(), A.end(), B.begin());
	}

	// --- iteration -------------------------------------------------------------------------

	ElementType* begin() { return GetData(); }
	// Plain pointers, so adding or removing elements inside a range-for loop invalidates the walk;
	// TIndexedIterator exists for that case.
	ElementType* end() { return GetData() + Num(); }
	const ElementType* begin() const { return GetData(); }
	const ElementType* end() const { return GetData() + Num(); }

	// Index iterator that allows removing the current element while walking.
	template <bool bConst>
	class TIndexedIterator
	{
		using ArrayType = std::conditional_t<bConst, const TArray, TArray>;
		using RefType = std::conditional_t<bConst, const ElementType&, ElementType&>;

	public:
		explicit TIndexedIterator(ArrayType& InArray, int32 StartIndex = 0) : Array(&InArray), Index(StartIndex) {}

		TIndexedIterator& operator++()
		{
			++Index;
			return *this;
		}
		TIndexedIterator& operator--()
		{
			--Index;
			return *this;
		}
		// False at both ends, since index -1 is as invalid as Num(). Loops can therefore run
		// forwards or backwards with the same test.
		explicit operator bool() const { return Array->IsValidIndex(Index); }
		RefType operator*() const { return (*Array)[Index]; }
		auto* operator->() const { return &(*Array)[Index]; }
		int32 GetIndex() const { return Index; }
		void Reset() { Index = 0; }
		// Sets the index one past the last element, so step back once before dereferencing.
		void SetToEnd() { Index = Array->Num(); }

		void RemoveCurrent()
			requires(!bConst)
		{
			Array->RemoveAt(Index);
			// Stepping back lets the loop's increment land on the element that slid into the hole:
			// removing at 2 leaves Index at 1, and ++ returns to 2. Until that increment the
			// iterator does not stand on an unvisited element, and after removing at 0 it tests
			// false.
			--Index;
		}
		void RemoveCurrentSwap()
			requires(!bConst)
		{
			Array->RemoveAtSwap(Index);
			// The element brought in from the end now sits at the old index, so the next increment
			// visits it instead of skipping it.
			--Index;
		}

	private:
		// The iterator does not own the array, which must outlive it. Holding an index instead of
		// a pointer is what lets it survive reallocation.
		ArrayType* Array;
		int32 Index;
	};
	using TIterator = TIndexedIterator<false>;
	using TConstIterator = TIndexedIterator<true>;

	TIterator CreateIterator() { return TIterator(*this); }
	TConstIterator CreateConstIterator() const { return TConstIterator(*this); }

	// Access to the underlying vector for code that talks to standard algorithms.
	using StdVectorType = std::vector<StorageType, ArrayDetail::TStorageAllocator<StorageType>>;
	// For TArray<bool> the vector holds FBoolSlot values rather than bool.
	StdVectorType& GetStdVector() { return Storage; }
	const StdVectorType& GetStdVector() const { return Storage; }

private:
	// No bounds check: the callers pass an index that an add has just returned.
	ElementType& ElementAt(int32 Index) { return GetData()[Index]; }

	static ElementType& AsElement(StorageType& Slot) { return reinterpret_cast<ElementType&>(Slot); }

	int32 AddValueInitialized(int32 Count)
	{
		CORE_ASSERT(Count >= 0);
		const int32 First = Num();
		// resize value-initialises the new slots, in contrast to GrowUninitialized below.
		Storage.resize(Storage.size() + static_cast<SIZE_T>(Count));
		return First;
	}

	void GrowUninitialized(SIZE_T NewNum)
	{
		// The test is on the slot type. FBoolSlot has a default member value and so is not
		// trivial, which sends bool arrays down the resize branch, where new slots are false.
		if constexpr (std::is_trivially_default_constructible_v<StorageType>)
		{
			using FRange = ArrayDetail::TNoInitRange<StorageType>;
			// The range's length is the number of slots to add: going from 5 to 8 inserts 3
			// markers, each constructed without writing to the memory.
			Storage.insert(Storage.end(), FRange(0), FRange(static_cast<std::ptrdiff_t>(NewNum - Storage.size())));
		}
		else
		{
			Storage.resize(NewNum);
		}
	}

	// The array's whole state, which is why the defaulted copy operations are enough.
	StdVectorType Storage;
};
