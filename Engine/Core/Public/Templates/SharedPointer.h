// Reference-counted pointers over the std::shared_ptr family. Both modes are thread-safe;
// the mode only names the type, and pointers convert freely between modes.
//
// Types opted in below keep their (atomic) count inside the object instead: their pointers
// are one machine word and carry no control block. Such a type supplies
// InObjectAddReference(const T*), InObjectReleaseReference(const T*) (which destroys the
// object with its last reference), InObjectReferenceCount(const T*) and InObjectCountWord
// (its count word, for weak pointers). Raw pointers to them may be wrapped again at any time
// (the count is in the object). Weak pointers to them are rare and cost a lock: a watched
// object carries SharedPointerInternals::WatchedFlag in its count word, and its last release
// calls SharedPointerInternals::ForgetWatched before it is destroyed.
#pragma once

#include "CoreTypes.h"
#include "Templates/UniquePtr.h"

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

enum class ESPMode : uint8
{
	NotThreadSafe = 0,
	ThreadSafe = 1,
	Fast = NotThreadSafe,
};

template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedRef;
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedPtr;
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TWeakPtr;
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedFromThis;

// The types counted in the object. The choice is made here, next to their declarations and
// before any pointer to them can be named, so that every source sees one representation
// whatever it includes and whether or not the type is complete there.
class FJsonValue;
class FJsonValueString;
class FJsonValueNumber;
class FJsonValueBoolean;
class FJsonValueNull;
class FJsonValueArray;
class FJsonValueObject;
class FJsonObject;

// Their counts, defined by the Json module; declared here so that a source that names the types
// only can still copy and drop pointers to them.
void InObjectAddReference(const FJsonValue* Value);
void InObjectReleaseReference(const FJsonValue* Value);
uint32 InObjectReferenceCount(const FJsonValue* Value);
void InObjectAddReference(const FJsonObject* Object);
void InObjectReleaseReference(const FJsonObject* Object);
uint32 InObjectReferenceCount(const FJsonObject* Object);
std::atomic<uint32>& InObjectCountWord(const FJsonValue* Value);
std::atomic<uint32>& InObjectCountWord(const FJsonObject* Object);

namespace SharedPointerInternals
{
	template <typename T>
	inline constexpr bool bCountedInObject = false;
	template <>
	inline constexpr bool bCountedInObject<FJsonValue> = true;
	template <>
	inline constexpr bool bCountedInObject<FJsonValueString> = true;
	template <>
	inline constexpr bool bCountedInObject<FJsonValueNumber> = true;
	template <>
	inline constexpr bool bCountedInObject<FJsonValueBoolean> = true;
	template <>
	inline constexpr bool bCountedInObject<FJsonValueNull> = true;
	template <>
	inline constexpr bool bCountedInObject<FJsonValueArray> = true;
	template <>
	inline constexpr bool bCountedInObject<FJsonValueObject> = true;
	template <>
	inline constexpr bool bCountedInObject<FJsonObject> = true;

	template <typename T>
	concept CCountedInObject = bCountedInObject<std::remove_cv_t<T>>;

	// Weak pointers to types counted in the object. A watched object has this bit set in its
	// count word (the count is the rest); its last release, seeing it, calls ForgetWatched.
	inline constexpr uint32 WatchedFlag = 0x80000000u;
	struct FWatch;
	// Marks the object watched and gives its watch (one per object while it lives).
	CORE_API std::shared_ptr<FWatch> Watch(const void* Object, std::atomic<uint32>& CountWord);
	// Adds a reference if the watched object still lives.
	CORE_API bool TryPinWatched(const FWatch& Watch, std::atomic<uint32>& CountWord);
	CORE_API bool IsWatchedAlive(const FWatch& Watch, const std::atomic<uint32>& CountWord);
	// The object's last reference went: its watch reads as gone from now on.
	CORE_API void ForgetWatched(const void* Object);

	// Pointers of the two representations do not convert into each other.
	template <typename From, typename To>
	concept CSameRepresentation = CCountedInObject<From> == CCountedInObject<To>;

	// What MakeShareable returns: ownership of a raw pointer, waiting for a shared pointer.
	template <typename ObjectType>
	struct TRawPtrProxy
	{
		ObjectType* Object;
		explicit TRawPtrProxy(ObjectType* InObject) : Object(InObject) {}
	};

	template <typename ObjectType, typename DeleterType>
	struct TRawPtrProxyWithDeleter
	{
		ObjectType* Object;
		DeleterType Deleter;
		TRawPtrProxyWithDeleter(ObjectType* InObject, DeleterType InDeleter) : Object(InObject), Deleter(std::move(InDeleter)) {}
	};

	template <typename T>
	concept CComplete = requires { sizeof(T); };

	// The address of the whole object, the same through every base-class pointer to it (where
	// the type is known here; otherwise the pointer itself, which is the same for the usual
	// single-inheritance hierarchies).
	template <typename T>
	const void* ObjectIdentity(T* Ptr)
	{
		if constexpr (CComplete<T> && std::is_polymorphic_v<T>)
		{
			return Ptr ? const_cast<const void*>(dynamic_cast<const volatile void*>(Ptr)) : nullptr;
		}
		else
		{
			return static_cast<const void*>(const_cast<const std::remove_cv_t<T>*>(Ptr));
		}
	}

}

// ---------------------------------------------------------------------------------------------

// A shared reference: never null.
template <typename ObjectType, ESPMode Mode>
class TSharedRef
{
	template <typename, ESPMode> friend class TSharedRef;
	template <typename, ESPMode> friend class TSharedPtr;
	template <typename, ESPMode> friend class TWeakPtr;

public:
	using ElementType = ObjectType;
	static constexpr ESPMode SPMode = Mode;

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	explicit TSharedRef(OtherType* Object) : Std(Object)
	{
		CORE_ASSERT(Object != nullptr);
	}
	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(SharedPointerInternals::TRawPtrProxy<OtherType> Proxy) : Std(Proxy.Object)
	{
		CORE_ASSERT(Proxy.Object != nullptr);
	}
	template <typename OtherType, typename DeleterType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(SharedPointerInternals::TRawPtrProxyWithDeleter<OtherType, DeleterType> Proxy) : Std(Proxy.Object, std::move(Proxy.Deleter))
	{
		CORE_ASSERT(Proxy.Object != nullptr);
	}

	TSharedRef(const TSharedRef&) = default;
	TSharedRef& operator=(const TSharedRef&) = default;
	// A moved-from reference still points at the object, so it is never null.
	TSharedRef(TSharedRef&& Other) noexcept : Std(Other.Std) {}
	TSharedRef& operator=(TSharedRef&& Other) noexcept
	{
		Std = Other.Std;
		return *this;
	}

	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CSameRepresentation<OtherType, ObjectType>
	TSharedRef(const TSharedRef<OtherType, OtherMode>& Other) : Std(Other.Std)
	{
	}

	// Wraps a standard pointer; it must not be null.
	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	explicit TSharedRef(std::shared_ptr<OtherType> InStd) : Std(std::move(InStd))
	{
		CORE_ASSERT(Std != nullptr);
	}

	ObjectType& Get() const { return *Std; }
	ObjectType* operator->() const { return Std.get(); }
	ObjectType& operator*() const { return *Std; }
	bool IsValid() const { return true; }
	bool IsUnique() const { return Std.use_count() == 1; }
	int32 GetSharedReferenceCount() const { return static_cast<int32>(Std.use_count()); }
	TSharedPtr<ObjectType, Mode> ToSharedPtr() const { return TSharedPtr<ObjectType, Mode>(*this); }
	TWeakPtr<ObjectType, Mode> ToWeakPtr() const { return TWeakPtr<ObjectType, Mode>(*this); }

	const std::shared_ptr<ObjectType>& GetStd() const { return Std; }

private:
	std::shared_ptr<ObjectType> Std;
};

// ---------------------------------------------------------------------------------------------

template <typename ObjectType, ESPMode Mode>
class TSharedPtr
{
	template <typename, ESPMode> friend class TSharedRef;
	template <typename, ESPMode> friend class TSharedPtr;
	template <typename, ESPMode> friend class TWeakPtr;

public:
	using ElementType = ObjectType;
	static constexpr ESPMode SPMode = Mode;

	TSharedPtr() = default;
	TSharedPtr(std::nullptr_t) {}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	explicit TSharedPtr(OtherType* Object) : Std(Object)
	{
	}
	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(SharedPointerInternals::TRawPtrProxy<OtherType> Proxy) : Std(Proxy.Object)
	{
	}
	template <typename OtherType, typename DeleterType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(SharedPointerInternals::TRawPtrProxyWithDeleter<OtherType, DeleterType> Proxy) : Std(Proxy.Object, std::move(Proxy.Deleter))
	{
	}

	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CSameRepresentation<OtherType, ObjectType>
	TSharedPtr(const TSharedPtr<OtherType, OtherMode>& Other) : Std(Other.Std)
	{
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CSameRepresentation<OtherType, ObjectType>
	TSharedPtr(TSharedPtr<OtherType, OtherMode>&& Other) : Std(std::move(Other.Std))
	{
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CSameRepresentation<OtherType, ObjectType>
	TSharedPtr(const TSharedRef<OtherType, OtherMode>& Other) : Std(Other.Std)
	{
	}
	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(std::shared_ptr<OtherType> InStd) : Std(std::move(InStd))
	{
	}

	TSharedPtr& operator=(std::nullptr_t)
	{
		Std.reset();
		return *this;
	}

	ObjectType* Get() const { return Std.get(); }
	ObjectType* operator->() const
	{
		CORE_ASSERT(Std != nullptr);
		return Std.get();
	}
	ObjectType& operator*() const
	{
		CORE_ASSERT(Std != nullptr);
		return *Std;
	}
	bool IsValid() const { return Std != nullptr; }
	explicit operator bool() const { return Std != nullptr; }
	void Reset() { Std.reset(); }
	bool IsUnique() const { return Std.use_count() == 1; }
	int32 GetSharedReferenceCount() const { return static_cast<int32>(Std.use_count()); }

	TSharedRef<ObjectType, Mode> ToSharedRef() const
	{
		CORE_ASSERT(Std != nullptr);
		return TSharedRef<ObjectType, Mode>(Std);
	}
	TWeakPtr<ObjectType, Mode> ToWeakPtr() const { return TWeakPtr<ObjectType, Mode>(*this); }

	const std::shared_ptr<ObjectType>& GetStd() const { return Std; }

private:
	std::shared_ptr<ObjectType> Std;
};


// ---------------------------------------------------------------------------------------------
// The forms for types counted in the object: a pointer to the object and nothing else.

namespace SharedPointerInternals
{
	// Takes over a reference its caller already holds (a new object made with a count of one),
	// instead of adding one.
	struct FAdoptReference
	{
	};

	template <typename ObjectType>
	void AddReference(ObjectType* Object)
	{
		if (Object != nullptr)
		{
			InObjectAddReference(Object);
		}
	}
	template <typename ObjectType>
	void ReleaseReference(ObjectType* Object)
	{
		if (Object != nullptr)
		{
			InObjectReleaseReference(Object);
		}
	}
}

template <typename ObjectType, ESPMode Mode>
	requires SharedPointerInternals::CCountedInObject<ObjectType>
class TSharedRef<ObjectType, Mode>
{
	template <typename, ESPMode> friend class TSharedRef;
	template <typename, ESPMode> friend class TSharedPtr;

public:
	using ElementType = ObjectType;
	static constexpr ESPMode SPMode = Mode;

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	explicit TSharedRef(OtherType* InObject) : Object(InObject)
	{
		CORE_ASSERT(InObject != nullptr);
		SharedPointerInternals::AddReference(Object);
	}
	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedRef(SharedPointerInternals::TRawPtrProxy<OtherType> Proxy) : TSharedRef(Proxy.Object)
	{
	}

	TSharedRef(const TSharedRef& Other) : Object(Other.Object) { SharedPointerInternals::AddReference(Object); }
	// A moved-from reference still points at the object, so it is never null.
	TSharedRef(TSharedRef&& Other) noexcept : TSharedRef(static_cast<const TSharedRef&>(Other)) {}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CCountedInObject<OtherType>
	TSharedRef(const TSharedRef<OtherType, OtherMode>& Other) : Object(Other.Object)
	{
		SharedPointerInternals::AddReference(Object);
	}
	~TSharedRef() { SharedPointerInternals::ReleaseReference(Object); }

	TSharedRef& operator=(const TSharedRef& Other)
	{
		ObjectType* const Previous = Object;
		Object = Other.Object;
		SharedPointerInternals::AddReference(Object);
		SharedPointerInternals::ReleaseReference(Previous);
		return *this;
	}
	TSharedRef& operator=(TSharedRef&& Other) noexcept { return *this = static_cast<const TSharedRef&>(Other); }

	ObjectType& Get() const { return *Object; }
	ObjectType* operator->() const { return Object; }
	ObjectType& operator*() const { return *Object; }
	bool IsValid() const { return true; }
	bool IsUnique() const { return InObjectReferenceCount(Object) == 1; }
	int32 GetSharedReferenceCount() const { return static_cast<int32>(InObjectReferenceCount(Object)); }
	TSharedPtr<ObjectType, Mode> ToSharedPtr() const { return TSharedPtr<ObjectType, Mode>(*this); }
	TWeakPtr<ObjectType, Mode> ToWeakPtr() const { return TWeakPtr<ObjectType, Mode>(*this); }

private:
	ObjectType* Object;
};

template <typename ObjectType, ESPMode Mode>
	requires SharedPointerInternals::CCountedInObject<ObjectType>
class TSharedPtr<ObjectType, Mode>
{
	template <typename, ESPMode> friend class TSharedRef;
	template <typename, ESPMode> friend class TSharedPtr;

public:
	using ElementType = ObjectType;
	static constexpr ESPMode SPMode = Mode;

	TSharedPtr() = default;
	TSharedPtr(std::nullptr_t) {}

	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	explicit TSharedPtr(OtherType* InObject) : Object(InObject)
	{
		SharedPointerInternals::AddReference(Object);
	}
	template <typename OtherType>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(SharedPointerInternals::TRawPtrProxy<OtherType> Proxy) : TSharedPtr(Proxy.Object)
	{
	}
	TSharedPtr(SharedPointerInternals::FAdoptReference, ObjectType* InObject) : Object(InObject) {}
	// The counterpart of adopting: the caller takes over the reference and this pointer is null.
	ObjectType* SurrenderReference()
	{
		ObjectType* const Held = Object;
		Object = nullptr;
		return Held;
	}

	TSharedPtr(const TSharedPtr& Other) : Object(Other.Object) { SharedPointerInternals::AddReference(Object); }
	TSharedPtr(TSharedPtr&& Other) noexcept : Object(Other.Object) { Other.Object = nullptr; }
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CCountedInObject<OtherType>
	TSharedPtr(const TSharedPtr<OtherType, OtherMode>& Other) : Object(Other.Object)
	{
		SharedPointerInternals::AddReference(Object);
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CCountedInObject<OtherType>
	TSharedPtr(TSharedPtr<OtherType, OtherMode>&& Other) noexcept : Object(Other.Object)
	{
		Other.Object = nullptr;
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CCountedInObject<OtherType>
	TSharedPtr(const TSharedRef<OtherType, OtherMode>& Other) : Object(Other.Object)
	{
		SharedPointerInternals::AddReference(Object);
	}
	~TSharedPtr() { SharedPointerInternals::ReleaseReference(Object); }

	TSharedPtr& operator=(const TSharedPtr& Other)
	{
		ObjectType* const Previous = Object;
		Object = Other.Object;
		SharedPointerInternals::AddReference(Object);
		SharedPointerInternals::ReleaseReference(Previous);
		return *this;
	}
	TSharedPtr& operator=(TSharedPtr&& Other) noexcept
	{
		if (this != &Other)
		{
			ObjectType* const Previous = Object;
			Object = Other.Object;
			Other.Object = nullptr;
			SharedPointerInternals::ReleaseReference(Previous);
		}
		return *this;
	}
	TSharedPtr& operator=(std::nullptr_t)
	{
		Reset();
		return *this;
	}

	ObjectType* Get() const { return Object; }
	ObjectType* operator->() const
	{
		CORE_ASSERT(Object != nullptr);
		return Object;
	}
	ObjectType& operator*() const
	{
		CORE_ASSERT(Object != nullptr);
		return *Object;
	}
	bool IsValid() const { return Object != nullptr; }
	explicit operator bool() const { return Object != nullptr; }
	void Reset()
	{
		ObjectType* const Previous = Object;
		Object = nullptr;
		SharedPointerInternals::ReleaseReference(Previous);
	}
	bool IsUnique() const { return Object != nullptr && InObjectReferenceCount(Object) == 1; }
	int32 GetSharedReferenceCount() const { return Object != nullptr ? static_cast<int32>(InObjectReferenceCount(Object)) : 0; }

	TSharedRef<ObjectType, Mode> ToSharedRef() const
	{
		CORE_ASSERT(Object != nullptr);
		return TSharedRef<ObjectType, Mode>(Object);
	}
	TWeakPtr<ObjectType, Mode> ToWeakPtr() const { return TWeakPtr<ObjectType, Mode>(*this); }

private:
	ObjectType* Object = nullptr;
};

// A weak pointer to a type counted in the object: the object's address and its watch.
template <typename ObjectType, ESPMode Mode>
	requires SharedPointerInternals::CCountedInObject<ObjectType>
class TWeakPtr<ObjectType, Mode>
{
	template <typename, ESPMode> friend class TWeakPtr;

public:
	using ElementType = ObjectType;

	TWeakPtr() = default;
	TWeakPtr(std::nullptr_t) {}

	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CCountedInObject<OtherType>
	TWeakPtr(const TSharedPtr<OtherType, OtherMode>& Shared) : TWeakPtr(static_cast<ObjectType*>(Shared.Get()))
	{
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CCountedInObject<OtherType>
	TWeakPtr(const TSharedRef<OtherType, OtherMode>& Shared) : TWeakPtr(static_cast<ObjectType*>(&Shared.Get()))
	{
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*> && SharedPointerInternals::CCountedInObject<OtherType>
	TWeakPtr(const TWeakPtr<OtherType, OtherMode>& Other) : Object(Other.Object), Watch(Other.Watch)
	{
	}

	TWeakPtr& operator=(std::nullptr_t)
	{
		Reset();
		return *this;
	}

	TSharedPtr<ObjectType, Mode> Pin() const
	{
		if (Watch != nullptr && SharedPointerInternals::TryPinWatched(*Watch, InObjectCountWord(Object)))
		{
			return TSharedPtr<ObjectType, Mode>(SharedPointerInternals::FAdoptReference(), Object);
		}
		return nullptr;
	}
	// Asks without taking a reference, so that asking never makes this thread the one that
	// destroys the object.
	bool IsValid() const { return Watch != nullptr && SharedPointerInternals::IsWatchedAlive(*Watch, InObjectCountWord(Object)); }
	void Reset()
	{
		Object = nullptr;
		Watch.reset();
	}
	bool HasSameObject(const void* Other) const { return IsValid() && static_cast<const void*>(Object) == Other; }
	template <typename OtherType, ESPMode OtherMode>
	bool IsSameOwner(const TWeakPtr<OtherType, OtherMode>& Other) const
	{
		return Watch == Other.Watch;
	}
	const void* GetIdentity() const { return Object; }

private:
	explicit TWeakPtr(ObjectType* InObject)
		: Object(InObject), Watch(InObject != nullptr ? SharedPointerInternals::Watch(InObject, InObjectCountWord(InObject)) : nullptr)
	{
	}

	ObjectType* Object = nullptr;
	std::shared_ptr<SharedPointerInternals::FWatch> Watch;
};

// ---------------------------------------------------------------------------------------------

// A weak pointer keeps its identity after the object dies: equality compares the owner (the
// control block) and the hash uses the object's address taken while it was alive, so weak
// pointers work as map keys for their whole life.
template <typename ObjectType, ESPMode Mode>
class TWeakPtr
{
	template <typename, ESPMode> friend class TWeakPtr;

public:
	using ElementType = ObjectType;

	TWeakPtr() = default;
	TWeakPtr(std::nullptr_t) {}

	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(const TSharedPtr<OtherType, OtherMode>& Shared)
		: Std(Shared.Std), Identity(SharedPointerInternals::ObjectIdentity(Shared.Get()))
	{
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(const TSharedRef<OtherType, OtherMode>& Shared)
		: Std(Shared.Std), Identity(SharedPointerInternals::ObjectIdentity(&Shared.Get()))
	{
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TWeakPtr(const TWeakPtr<OtherType, OtherMode>& Other) : Std(Other.Std), Identity(Other.Identity)
	{
	}

	TWeakPtr& operator=(std::nullptr_t)
	{
		Reset();
		return *this;
	}

	TSharedPtr<ObjectType, Mode> Pin() const { return TSharedPtr<ObjectType, Mode>(Std.lock()); }
	bool IsValid() const { return !Std.expired(); }
	void Reset()
	{
		Std.reset();
		Identity = nullptr;
	}
	// Whether this points at Other's object (while it is alive).
	bool HasSameObject(const void* Other) const
	{
		const std::shared_ptr<ObjectType> Locked = Std.lock();
		return Locked && static_cast<const void*>(Locked.get()) == Other;
	}

	// Same owner, alive or not. Two empty weak pointers are equal.
	template <typename OtherType, ESPMode OtherMode>
	bool IsSameOwner(const TWeakPtr<OtherType, OtherMode>& Other) const
	{
		return !Std.owner_before(Other.Std) && !Other.Std.owner_before(Std);
	}
	const void* GetIdentity() const { return Identity; }

	const std::weak_ptr<ObjectType>& GetStd() const { return Std; }

private:
	std::weak_ptr<ObjectType> Std;
	const void* Identity = nullptr;
};

template <typename A, ESPMode MA, typename B, ESPMode MB>
bool operator==(const TWeakPtr<A, MA>& X, const TWeakPtr<B, MB>& Y)
{
	return X.IsSameOwner(Y);
}
template <typename A, ESPMode MA, typename B, ESPMode MB>
bool operator==(const TWeakPtr<A, MA>& X, const TSharedPtr<B, MB>& Y)
{
	return X.IsSameOwner(TWeakPtr<B, MB>(Y));
}
template <typename A, ESPMode MA, typename B, ESPMode MB>
bool operator==(const TWeakPtr<A, MA>& X, const TSharedRef<B, MB>& Y)
{
	return X.IsSameOwner(TWeakPtr<B, MB>(Y));
}
// Compares as null once the object is gone.
template <typename A, ESPMode MA>
bool operator==(const TWeakPtr<A, MA>& X, std::nullptr_t)
{
	return !X.IsValid();
}
template <typename A, ESPMode MA>
uint32 GetTypeHash(const TWeakPtr<A, MA>& Weak)
{
	return GetTypeHash(Weak.GetIdentity());
}

// ---------------------------------------------------------------------------------------------
// Comparisons and hashing by object identity.

template <typename A, ESPMode MA, typename B, ESPMode MB>
bool operator==(const TSharedPtr<A, MA>& X, const TSharedPtr<B, MB>& Y)
{
	return X.Get() == Y.Get();
}
template <typename A, ESPMode MA, typename B, ESPMode MB>
bool operator==(const TSharedPtr<A, MA>& X, const TSharedRef<B, MB>& Y)
{
	return X.Get() == &Y.Get();
}
template <typename A, ESPMode MA, typename B, ESPMode MB>
bool operator==(const TSharedRef<A, MA>& X, const TSharedRef<B, MB>& Y)
{
	return &X.Get() == &Y.Get();
}
template <typename A, ESPMode MA>
bool operator==(const TSharedPtr<A, MA>& X, std::nullptr_t)
{
	return !X.IsValid();
}
template <typename A, ESPMode MA, typename B, ESPMode MB>
bool operator<(const TSharedPtr<A, MA>& X, const TSharedPtr<B, MB>& Y)
{
	return X.Get() < Y.Get();
}
template <typename A, ESPMode MA, typename B, ESPMode MB>
bool operator<(const TSharedRef<A, MA>& X, const TSharedRef<B, MB>& Y)
{
	return &X.Get() < &Y.Get();
}

template <typename A, ESPMode MA>
uint32 GetTypeHash(const TSharedPtr<A, MA>& Ptr)
{
	return GetTypeHash(static_cast<const void*>(Ptr.Get()));
}
template <typename A, ESPMode MA>
uint32 GetTypeHash(const TSharedRef<A, MA>& Ref)
{
	return GetTypeHash(static_cast<const void*>(&Ref.Get()));
}

// ---------------------------------------------------------------------------------------------

// Casts.

// (A type counted in the object takes another reference on the same count.)
template <typename To, typename From, ESPMode Mode>
TSharedPtr<To, Mode> StaticCastSharedPtr(const TSharedPtr<From, Mode>& Ptr)
{
	if constexpr (SharedPointerInternals::CCountedInObject<From>)
	{
		return TSharedPtr<To, Mode>(static_cast<To*>(Ptr.Get()));
	}
	else
	{
		return TSharedPtr<To, Mode>(std::static_pointer_cast<To>(Ptr.GetStd()));
	}
}
template <typename To, typename From, ESPMode Mode>
TSharedRef<To, Mode> StaticCastSharedRef(const TSharedRef<From, Mode>& Ref)
{
	if constexpr (SharedPointerInternals::CCountedInObject<From>)
	{
		return TSharedRef<To, Mode>(static_cast<To*>(&Ref.Get()));
	}
	else
	{
		return TSharedRef<To, Mode>(std::static_pointer_cast<To>(Ref.GetStd()));
	}
}
template <typename To, typename From, ESPMode Mode>
TSharedPtr<To, Mode> ConstCastSharedPtr(const TSharedPtr<From, Mode>& Ptr)
{
	if constexpr (SharedPointerInternals::CCountedInObject<From>)
	{
		return TSharedPtr<To, Mode>(const_cast<To*>(Ptr.Get()));
	}
	else
	{
		return TSharedPtr<To, Mode>(std::const_pointer_cast<To>(Ptr.GetStd()));
	}
}
template <typename To, typename From, ESPMode Mode>
TSharedRef<To, Mode> ConstCastSharedRef(const TSharedRef<From, Mode>& Ref)
{
	if constexpr (SharedPointerInternals::CCountedInObject<From>)
	{
		return TSharedRef<To, Mode>(const_cast<To*>(&Ref.Get()));
	}
	else
	{
		return TSharedRef<To, Mode>(std::const_pointer_cast<To>(Ref.GetStd()));
	}
}

// ---------------------------------------------------------------------------------------------

// Base for objects that hand out shared references to themselves once a shared pointer owns them.
template <typename ObjectType, ESPMode Mode>
class TSharedFromThis : public std::enable_shared_from_this<ObjectType>
{
public:
	TSharedRef<ObjectType, Mode> AsShared()
	{
		std::shared_ptr<ObjectType> Self = this->weak_from_this().lock();
		CORE_ASSERT(Self != nullptr); // not owned by a shared pointer (yet, or any more)
		return TSharedRef<ObjectType, Mode>(std::move(Self));
	}
	TSharedRef<const ObjectType, Mode> AsShared() const
	{
		std::shared_ptr<const ObjectType> Self = this->weak_from_this().lock();
		CORE_ASSERT(Self != nullptr);
		return TSharedRef<const ObjectType, Mode>(std::move(Self));
	}
	TWeakPtr<ObjectType, Mode> AsWeak() { return TWeakPtr<ObjectType, Mode>(TSharedPtr<ObjectType, Mode>(this->weak_from_this().lock())); }
	TWeakPtr<const ObjectType, Mode> AsWeak() const
	{
		return TWeakPtr<const ObjectType, Mode>(TSharedPtr<const ObjectType, Mode>(this->weak_from_this().lock()));
	}
	bool DoesSharedInstanceExist() const { return !this->weak_from_this().expired(); }

protected:
	TSharedFromThis() = default;
	TSharedFromThis(const TSharedFromThis&) noexcept : std::enable_shared_from_this<ObjectType>() {}
	TSharedFromThis& operator=(const TSharedFromThis&) noexcept { return *this; }
	~TSharedFromThis() = default;

	// A reference to this object with its derived type.
	template <typename OtherType>
	static TSharedRef<OtherType, Mode> SharedThis(OtherType* ThisPtr)
	{
		return StaticCastSharedRef<OtherType>(ThisPtr->AsShared());
	}
	template <typename OtherType>
	static TSharedRef<const OtherType, Mode> SharedThis(const OtherType* ThisPtr)
	{
		return StaticCastSharedRef<const OtherType>(ThisPtr->AsShared());
	}
};

// ---------------------------------------------------------------------------------------------
// Construction and casts.

template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe, typename... ArgTypes>
TSharedRef<ObjectType, Mode> MakeShared(ArgTypes&&... Args)
{
	if constexpr (SharedPointerInternals::CCountedInObject<ObjectType>)
	{
		return TSharedRef<ObjectType, Mode>(new ObjectType(std::forward<ArgTypes>(Args)...));
	}
	else
	{
		return TSharedRef<ObjectType, Mode>(std::make_shared<ObjectType>(std::forward<ArgTypes>(Args)...));
	}
}

template <typename ObjectType>
SharedPointerInternals::TRawPtrProxy<ObjectType> MakeShareable(ObjectType* Object)
{
	return SharedPointerInternals::TRawPtrProxy<ObjectType>(Object);
}

template <typename ObjectType, typename DeleterType>
SharedPointerInternals::TRawPtrProxyWithDeleter<ObjectType, DeleterType> MakeShareable(ObjectType* Object, DeleterType&& Deleter)
{
	return SharedPointerInternals::TRawPtrProxyWithDeleter<ObjectType, DeleterType>(Object, std::forward<DeleterType>(Deleter));
}

