// Reference-counted pointers over the std::shared_ptr family. Both modes are thread-safe;
// the mode only names the type, and pointers convert freely between modes.
#pragma once

#include "CoreTypes.h"
#include "Templates/UniquePtr.h"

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

namespace SharedPointerInternals
{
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
		requires std::is_convertible_v<OtherType*, ObjectType*>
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
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(const TSharedPtr<OtherType, OtherMode>& Other) : Std(Other.Std)
	{
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*>
	TSharedPtr(TSharedPtr<OtherType, OtherMode>&& Other) : Std(std::move(Other.Std))
	{
	}
	template <typename OtherType, ESPMode OtherMode>
		requires std::is_convertible_v<OtherType*, ObjectType*>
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

template <typename To, typename From, ESPMode Mode>
TSharedPtr<To, Mode> StaticCastSharedPtr(const TSharedPtr<From, Mode>& Ptr)
{
	return TSharedPtr<To, Mode>(std::static_pointer_cast<To>(Ptr.GetStd()));
}
template <typename To, typename From, ESPMode Mode>
TSharedRef<To, Mode> StaticCastSharedRef(const TSharedRef<From, Mode>& Ref)
{
	return TSharedRef<To, Mode>(std::static_pointer_cast<To>(Ref.GetStd()));
}
template <typename To, typename From, ESPMode Mode>
TSharedPtr<To, Mode> ConstCastSharedPtr(const TSharedPtr<From, Mode>& Ptr)
{
	return TSharedPtr<To, Mode>(std::const_pointer_cast<To>(Ptr.GetStd()));
}
template <typename To, typename From, ESPMode Mode>
TSharedRef<To, Mode> ConstCastSharedRef(const TSharedRef<From, Mode>& Ref)
{
	return TSharedRef<To, Mode>(std::const_pointer_cast<To>(Ref.GetStd()));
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
	return TSharedRef<ObjectType, Mode>(std::make_shared<ObjectType>(std::forward<ArgTypes>(Args)...));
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

