// Single-cast (TDelegate) and multicast (TMulticastDelegate) delegates.
//
// A binding is an immutable instance shared by the delegate's copies, so copying a delegate
// (also to another thread) is cheap and safe. Payload values given at bind time are passed
// after the call's own arguments. Shared-pointer bindings hold the object weakly and lapse
// when it is gone: IsBound() then reports false and ExecuteIfBound() does nothing.
#pragma once

#include "CoreTypes.h"
#include "Templates/SharedPointer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Implements delegates as a value type over shared binding objects. A Create function picks one of
// five instance classes, packs the target with its extra arguments and hands it to a TDelegate as
// a shared pointer; Execute and ExecuteIfBound reach the target through virtual calls. A multicast
// delegate keeps those same pointers in a list, so a delegate and its entry there share one
// handle. That handle is made with the instance and serves later to remove it. Creation comes
// before adding, and an entry must be safe to call at the moment it is added.
class CORE_API FDelegateHandle
{
public:
	// A tag type: asking for a new ID has to be spelled out at the call, while the default
	// constructor leaves the handle invalid and uses up no ID.
	enum EGenerateNewHandleType
	{
		GenerateNewHandle
	};

	FDelegateHandle() = default;
	explicit FDelegateHandle(EGenerateNewHandleType) : ID(GenerateNewID()) {}

	// Tells only that an ID was assigned. A handle stays valid after its binding has been removed
	// or has lapsed, so this does not show whether the binding is still in a list.
	bool IsValid() const { return ID != 0; }
	void Reset() { ID = 0; }

	// Compares IDs alone, so two default handles are equal to each other. Code that searches by
	// handle has to rule out the invalid one first, as Remove does.
	friend bool operator==(const FDelegateHandle& A, const FDelegateHandle& B) { return A.ID == B.ID; }
	friend uint32 GetTypeHash(const FDelegateHandle& Handle) { return GetTypeHash(Handle.ID); }

private:
	static uint64 GenerateNewID();

	uint64 ID = 0;
};

namespace DelegateDetail
{
	// The common interface of the binding kinds, seen through the call signature alone. The types
	// of target and payload are hidden behind it, which lets one list hold functions, methods and
	// lambdas side by side.
	template <typename Ret, typename... ParamTypes>
	class IInstance
	{
	public:
		// Each instance draws its handle once, when it is built. Copies of a delegate share the
		// instance and therefore the handle; binding again builds another instance with another
		// handle.
		IInstance() : Handle(FDelegateHandle::GenerateNewHandle) {}
		virtual ~IInstance() = default;

		// The answer holds for the moment of the call only. For a weakly held target another
		// thread may drop the last reference right after, so code that must not miss this uses
		// ExecuteIfSafe, which checks and pins in one step.
		virtual bool IsSafeToExecute() const = 0;
		// The object a raw or shared-pointer binding is for (null for static and lambda bindings).
		virtual const void* GetObject() const { return nullptr; }
		// Calls the target; the caller makes sure a binding that can lapse has not.
		virtual Ret Execute(ParamTypes... Params) const = 0;
		// Calls the target when it is still there; the return value, if any, is dropped.
		virtual bool ExecuteIfSafe(ParamTypes... Params) const = 0;

		const FDelegateHandle Handle;
	};

	// Calls Target with the call arguments followed by the stored payload.
	template <typename Ret, typename TargetType, typename PayloadTuple, typename... ParamTypes>
	Ret CallWithPayload(TargetType&& Target, const PayloadTuple& Payload, ParamTypes&&... Params)
	{
		// Unpacks the payload behind the call's arguments: a void(float) binding with payload 7,
		// called with 0.5, runs Target(0.5, 7). For methods the caller puts the object first in
		// Params, and std::invoke turns that into (Object->*Method)(0.5, 7). The payload is passed
		// as const because the instance is shared and may be called again, so a target cannot take
		// it by non-const reference.
		return std::apply(
			[&](const auto&... Vars) -> Ret
			{
				// A void delegate may be bound to a target that returns something. Returning that
				// value from a void lambda would not compile, so this branch calls the target and
				// drops the result.
				if constexpr (std::is_void_v<Ret>)
				{
					std::invoke(std::forward<TargetType>(Target), std::forward<ParamTypes>(Params)..., Vars...);
				}
				else
				{
					return std::invoke(std::forward<TargetType>(Target), std::forward<ParamTypes>(Params)..., Vars...);
				}
			},
			Payload);
	}

	// Base for the kinds of binding: adds the payload and ExecuteIfSafe over Execute.
	template <typename Ret, typename PayloadTuple, typename... ParamTypes>
	class TInstanceBase : public IInstance<Ret, ParamTypes...>
	{
	public:
		explicit TInstanceBase(PayloadTuple&& InPayload) : Payload(std::move(InPayload)) {}

	protected:
		// Derived classes reach this as this->Payload, because the base class depends on template
		// parameters and the plain name would not be looked up there.
		PayloadTuple Payload;
	};

	// Binds a plain function pointer. There is no object that could go away, so the binding never
	// lapses; a null pointer is turned away earlier, in CreateStatic.
	template <typename Ret, typename FuncType, typename PayloadTuple, typename... ParamTypes>
	class TStaticInstance final : public TInstanceBase<Ret, PayloadTuple, ParamTypes...>
	{
	public:
		TStaticInstance(FuncType InFunc, PayloadTuple&& InPayload)
			: TInstanceBase<Ret, PayloadTuple, ParamTypes...>(std::move(InPayload)), Func(InFunc)
		{
		}
		bool IsSafeToExecute() const override { return true; }
		Ret Execute(ParamTypes... Params) const override
		{
			// ParamTypes come from the delegate's signature and are not deduced here, so
			// std::forward moves an argument declared by value and hands on one declared as an
			// lvalue reference unchanged.
			return CallWithPayload<Ret>(Func, this->Payload, std::forward<ParamTypes>(Params)...);
		}
		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			CallWithPayload<Ret>(Func, this->Payload, std::forward<ParamTypes>(Params)...);
			return true;
		}

	private:
		FuncType Func;
	};

	// Binds a method to a plain pointer. The object's lifetime is not tracked: only null counts as
	// unsafe, so the owner has to unbind or remove the binding before the object is destroyed.
	template <typename Ret, typename UserClass, typename MethodType, typename PayloadTuple, typename... ParamTypes>
	class TRawInstance final : public TInstanceBase<Ret, PayloadTuple, ParamTypes...>
	{
	public:
		TRawInstance(UserClass* InObject, MethodType InMethod, PayloadTuple&& InPayload)
			: TInstanceBase<Ret, PayloadTuple, ParamTypes...>(std::move(InPayload)), Object(InObject), Method(InMethod)
		{
		}
		bool IsSafeToExecute() const override { return Object != nullptr; }
		const void* GetObject() const override { return Object; }
		Ret Execute(ParamTypes... Params) const override
		{
			CORE_ASSERT(Object != nullptr);
			return CallWithPayload<Ret>(Method, this->Payload, Object, std::forward<ParamTypes>(Params)...);
		}
		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			if (Object == nullptr)
			{
				return false;
			}
			CallWithPayload<Ret>(Method, this->Payload, Object, std::forward<ParamTypes>(Params)...);
			return true;
		}

	private:
		UserClass* Object;
		MethodType Method;
	};

	// Holds the object weakly; keeps it alive for the length of a call.
	template <typename Ret, typename UserClass, typename MethodType, typename PayloadTuple, typename... ParamTypes>
	class TSPInstance final : public TInstanceBase<Ret, PayloadTuple, ParamTypes...>
	{
	public:
		TSPInstance(std::shared_ptr<UserClass> InObject, MethodType InMethod, PayloadTuple&& InPayload)
			: TInstanceBase<Ret, PayloadTuple, ParamTypes...>(std::move(InPayload))
			, Object(InObject)
			, ObjectAddress(InObject.get())
			, Method(InMethod)
		{
		}
		bool IsSafeToExecute() const override { return !Object.expired(); }
		const void* GetObject() const override { return ObjectAddress; }
		Ret Execute(ParamTypes... Params) const override
		{
			// The strong reference lasts until the method has returned. If the method releases the
			// last other reference to its own object, destruction waits until Pinned leaves scope.
			const std::shared_ptr<UserClass> Pinned = Object.lock();
			// A lapsed target leaves nothing to call and no value to return, so Execute asserts
			// here, whereas ExecuteIfSafe reports false.
			CORE_ASSERT(Pinned != nullptr);
			return CallWithPayload<Ret>(Method, this->Payload, Pinned.get(), std::forward<ParamTypes>(Params)...);
		}
		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			const std::shared_ptr<UserClass> Pinned = Object.lock();
			if (!Pinned)
			{
				return false;
			}
			CallWithPayload<Ret>(Method, this->Payload, Pinned.get(), std::forward<ParamTypes>(Params)...);
			return true;
		}

	private:
		std::weak_ptr<UserClass> Object;
		// Kept beside the weak pointer because an expired one no longer yields an address. It
		// serves for comparison only and is never dereferenced, so RemoveAll still finds the
		// binding when called from the object's destructor.
		const void* ObjectAddress;
		MethodType Method;
	};

	// Owns the functor together with whatever it captured. Copies of the delegate share this one
	// functor: a mutable lambda that counts its calls reads 2 after one call through each of two
	// copies.
	template <typename Ret, typename FunctorType, typename PayloadTuple, typename... ParamTypes>
	class TLambdaInstance final : public TInstanceBase<Ret, PayloadTuple, ParamTypes...>
	{
	public:
		TLambdaInstance(FunctorType&& InFunctor, PayloadTuple&& InPayload)
			: TInstanceBase<Ret, PayloadTuple, ParamTypes...>(std::move(InPayload)), Functor(std::move(InFunctor))
		{
		}
		bool IsSafeToExecute() const override { return true; }
		Ret Execute(ParamTypes... Params) const override
		{
			return CallWithPayload<Ret>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
		}
		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			CallWithPayload<Ret>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
			return true;
		}

	private:
		// Mutable so that lambdas with their own state can run through a const delegate.
		mutable FunctorType Functor;
	};

	// A lambda tied to the life of an owner whose type is erased to const void. The owner is not
	// passed to the functor. If the functor itself captures a strong reference to the owner, it
	// keeps the owner alive and the binding cannot lapse.
	template <typename Ret, typename FunctorType, typename PayloadTuple, typename... ParamTypes>
	class TWeakLambdaInstance final : public TInstanceBase<Ret, PayloadTuple, ParamTypes...>
	{
	public:
		TWeakLambdaInstance(std::shared_ptr<const void> InOwner, FunctorType&& InFunctor, PayloadTuple&& InPayload)
			: TInstanceBase<Ret, PayloadTuple, ParamTypes...>(std::move(InPayload))
			, Owner(InOwner)
			, OwnerAddress(InOwner.get())
			, Functor(std::move(InFunctor))
		{
		}
		bool IsSafeToExecute() const override { return !Owner.expired(); }
		const void* GetObject() const override { return OwnerAddress; }
		Ret Execute(ParamTypes... Params) const override
		{
			// The functor never sees this pointer; it is held so that anything the lambda reaches
			// through the owner stays alive until the call ends.
			const std::shared_ptr<const void> Pinned = Owner.lock();
			CORE_ASSERT(Pinned != nullptr);
			return CallWithPayload<Ret>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
		}
		bool ExecuteIfSafe(ParamTypes... Params) const override
		{
			const std::shared_ptr<const void> Pinned = Owner.lock();
			if (!Pinned)
			{
				return false;
			}
			CallWithPayload<Ret>(Functor, this->Payload, std::forward<ParamTypes>(Params)...);
			return true;
		}

	private:
		std::weak_ptr<const void> Owner;
		const void* OwnerAddress;
		mutable FunctorType Functor;
	};

	// The owning shared pointer of an object that derives from TSharedFromThis.
	template <typename UserClass>
	std::shared_ptr<UserClass> SharedFromRaw(UserClass* Object)
	{
		CORE_ASSERT(Object != nullptr);
		// AsShared may be typed for a base class that derives from TSharedFromThis, so the result
		// is cast back to UserClass. The cast shares the same reference count.
		return std::static_pointer_cast<UserClass>(Object->AsShared().GetStd());
	}

	// Satisfied by any type on which AsShared() can be called. It restricts the overloads taking a
	// raw pointer, so other classes are rejected at compile time.
	template <typename T>
	concept CSharedFromThis = requires(T* Object) { Object->AsShared(); };
}

// ---------------------------------------------------------------------------------------------

template <typename FuncType>
class TDelegate;

template <typename FuncType>
class TMulticastDelegate;

template <typename Ret, typename... ParamTypes>
class TDelegate<Ret(ParamTypes...)>
{
	using InstanceType = DelegateDetail::IInstance<Ret, ParamTypes...>;
	// Payload types are decayed, so values are stored as copies: an int32& argument is kept as an
	// int32. A string literal decays to a pointer, and then only the pointer is stored, so the
	// text it points to must outlive the binding.
	template <typename... VarTypes>
	using PayloadOf = std::tuple<std::decay_t<VarTypes>...>;

	// Lets the multicast delegate take the Instance pointer out of a delegate when adding it.
	template <typename> friend class TMulticastDelegate;

public:
	using RetValType = Ret;
	using TFuncType = Ret(ParamTypes...);

	TDelegate() = default;
	// Not explicit, so nullptr can be passed or assigned where a delegate is expected and gives an
	// unbound one.
	TDelegate(std::nullptr_t) {}

	// --- creation --------------------------------------------------------------------------

	template <typename FuncPtrType, typename... VarTypes>
		requires(std::is_pointer_v<FuncPtrType> && std::is_function_v<std::remove_pointer_t<FuncPtrType>>)
	[[nodiscard]] static TDelegate CreateStatic(FuncPtrType Func, VarTypes&&... Vars)
	{
		// A null function gives an unbound delegate instead of an instance that would claim to be
		// safe to call.
		if (Func == nullptr)
		{
			return TDelegate();
		}
		using Instance = DelegateDetail::TStaticInstance<Ret, FuncPtrType, PayloadOf<VarTypes...>, ParamTypes...>;
		return TDelegate(std::make_shared<const Instance>(Func, PayloadOf<VarTypes...>(std::forward<VarTypes>(Vars)...)));
	}

	template <typename UserClass, typename MethodType, typename... VarTypes>
		requires std::is_member_function_pointer_v<MethodType>
	[[nodiscard]] static TDelegate CreateRaw(UserClass* Object, MethodType Method, VarTypes&&... Vars)
	{
		using Instance = DelegateDetail::TRawInstance<Ret, UserClass, MethodType, PayloadOf<VarTypes...>, ParamTypes...>;
		// A null Object still makes an instance with a handle. IsBound then reports false, Execute
		// asserts, and a multicast delegate refuses to add it.
		return TDelegate(std::make_shared<const Instance>(Object, Method, PayloadOf<VarTypes...>(std::forward<VarTypes>(Vars)...)));
	}

	template <typename UserClass, ESPMode Mode, typename MethodType, typename... VarTypes>
		requires std::is_member_function_pointer_v<MethodType>
	[[nodiscard]] static TDelegate CreateSP(const TSharedPtr<UserClass, Mode>& Object, MethodType Method, VarTypes&&... Vars)
	{
		return CreateSPImpl(Object.GetStd(), Method, std::forward<VarTypes>(Vars)...);
	}
	template <typename UserClass, ESPMode Mode, typename MethodType, typename... VarTypes>
		requires std::is_member_function_pointer_v<MethodType>
	[[nodiscard]] static TDelegate CreateSP(const TSharedRef<UserClass, Mode>& Object, MethodType Method, VarTypes&&... Vars)
	{
		return CreateSPImpl(Object.GetStd(), Method, std::forward<VarTypes>(Vars)...);
	}
	// For `this` inside an object owned by a shared pointer (it derives from TSharedFromThis).
	template <typename UserClass, typename MethodType, typename... VarTypes>
		requires(std::is_member_function_pointer_v<MethodType> && DelegateDetail::CSharedFromThis<UserClass>)
	[[nodiscard]] static TDelegate CreateSP(UserClass* Object, MethodType Method, VarTypes&&... Vars)
	{
		return CreateSPImpl(DelegateDetail::SharedFromRaw(Object), Method, std::forward<VarTypes>(Vars)...);
	}

	// Makes the same kind of binding as CreateSP, with the same weak hold and the same pinning
	// during a call.
	template <typename ObjectType, typename MethodType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateThreadSafeSP(ObjectType&& Object, MethodType Method, VarTypes&&... Vars)
	{
		return CreateSP(std::forward<ObjectType>(Object), Method, std::forward<VarTypes>(Vars)...);
	}

	// Pointers are excluded, so a function pointer has to go through CreateStatic, where null is
	// checked.
	template <typename FunctorType, typename... VarTypes>
		requires(!std::is_pointer_v<std::decay_t<FunctorType>>)
	[[nodiscard]] static TDelegate CreateLambda(FunctorType&& Functor, VarTypes&&... Vars)
	{
		using Instance = DelegateDetail::TLambdaInstance<Ret, std::decay_t<FunctorType>, PayloadOf<VarTypes...>, ParamTypes...>;
		// Builds a separate functor object first, copied from an lvalue or moved from a temporary,
		// because the instance's constructor takes it by rvalue. The caller's own lambda is left
		// intact when it was passed as an lvalue.
		return TDelegate(std::make_shared<const Instance>(std::decay_t<FunctorType>(std::forward<FunctorType>(Functor)),
														  PayloadOf<VarTypes...>(std::forward<VarTypes>(Vars)...)));
	}

	// A lambda that runs only while Owner lives (a shared pointer or reference, or a raw
	// pointer to an object that derives from TSharedFromThis).
	template <typename OwnerType, ESPMode Mode, typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateWeakLambda(const TSharedPtr<OwnerType, Mode>& Owner, FunctorType&& Functor, VarTypes&&... Vars)
	{
		return CreateWeakLambdaImpl(Owner.GetStd(), std::forward<FunctorType>(Functor), std::forward<VarTypes>(Vars)...);
	}
	template <typename OwnerType, ESPMode Mode, typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateWeakLambda(const TSharedRef<OwnerType, Mode>& Owner, FunctorType&& Functor, VarTypes&&... Vars)
	{
		return CreateWeakLambdaImpl(Owner.GetStd(), std::forward<FunctorType>(Functor), std::forward<VarTypes>(Vars)...);
	}
	template <typename OwnerType, typename FunctorType, typename... VarTypes>
		requires DelegateDetail::CSharedFromThis<OwnerType>
	[[nodiscard]] static TDelegate CreateWeakLambda(OwnerType* Owner, FunctorType&& Functor, VarTypes&&... Vars)
	{
		return CreateWeakLambdaImpl(DelegateDetail::SharedFromRaw(Owner), std::forward<FunctorType>(Functor), std::forward<VarTypes>(Vars)...);
	}
	template <typename OwnerType, typename FunctorType, typename... VarTypes>
	[[nodiscard]] static TDelegate CreateSPLambda(OwnerType&& Owner, FunctorType&& Functor, VarTypes&&... Vars)
	{
		return CreateWeakLambda(std::forward<OwnerType>(Owner), std::forward<FunctorType>(Functor), std::forward<VarTypes>(Vars)...);
	}

	// --- binding ---------------------------------------------------------------------------

	template <typename... ArgTypes>
	void BindStatic(ArgTypes&&... Args) { *this = CreateStatic(std::forward<ArgTypes>(Args)...); }
	// Like the other Bind functions, this replaces the delegate's instance with a new one. Copies
	// made earlier keep the old binding, and GetHandle returns a different handle from now on.
	template <typename... ArgTypes>
	void BindRaw(ArgTypes&&... Args) { *this = CreateRaw(std::forward<ArgTypes>(Args)...); }
	template <typename... ArgTypes>
	void BindSP(ArgTypes&&... Args) { *this = CreateSP(std::forward<ArgTypes>(Args)...); }
	template <typename... ArgTypes>
	void BindThreadSafeSP(ArgTypes&&... Args) { *this = CreateThreadSafeSP(std::forward<ArgTypes>(Args)...); }
	template <typename... ArgTypes>
	void BindLambda(ArgTypes&&... Args) { *this = CreateLambda(std::forward<ArgTypes>(Args)...); }
	template <typename... ArgTypes>
	void BindWeakLambda(ArgTypes&&... Args) { *this = CreateWeakLambda(std::forward<ArgTypes>(Args)...); }
	template <typename... ArgTypes>
	void BindSPLambda(ArgTypes&&... Args) { *this = CreateSPLambda(std::forward<ArgTypes>(Args)...); }

	// Releases this delegate's share only. Copies, and multicast lists it was added to, go on
	// holding the binding.
	void Unbind() { Instance.reset(); }

	// --- state and calls -------------------------------------------------------------------

	// Bound, and safe to call: false once a shared-pointer target has gone.
	bool IsBound() const { return Instance && Instance->IsSafeToExecute(); }
	// Compares addresses without asking whether the target still lives, so a lapsed binding still
	// matches. The null test matters because static and plain lambda bindings report a null
	// object.
	bool IsBoundToObject(const void* Object) const { return Instance && Object && Instance->GetObject() == Object; }
	FDelegateHandle GetHandle() const { return Instance ? Instance->Handle : FDelegateHandle(); }

	// Needs a bound delegate. For weakly held targets a prior IsBound() is enough only if no other
	// thread can release the object in between.
	Ret Execute(ParamTypes... Params) const
	{
		CORE_ASSERT(Instance != nullptr);
		return Instance->Execute(std::forward<ParamTypes>(Params)...);
	}

	// Offered for void signatures only, since the bool result says whether the target ran and
	// leaves no place for a return value. Checking and pinning happen together, so the target
	// cannot disappear between the two.
	bool ExecuteIfBound(ParamTypes... Params) const
		requires std::is_void_v<Ret>
	{
		return Instance && Instance->ExecuteIfSafe(std::forward<ParamTypes>(Params)...);
	}

	// Same binding (the copies of one delegate compare equal).
	friend bool operator==(const TDelegate& A, const TDelegate& B) { return A.Instance == B.Instance; }

private:
	explicit TDelegate(std::shared_ptr<const InstanceType> InInstance) : Instance(std::move(InInstance)) {}

	template <typename UserClass, typename MethodType, typename... VarTypes>
	static TDelegate CreateSPImpl(std::shared_ptr<UserClass> Object, MethodType Method, VarTypes&&... Vars)
	{
		// Null is refused at bind time; otherwise the binding would look like one whose object had
		// already gone.
		CORE_ASSERT(Object != nullptr);
		using Instance = DelegateDetail::TSPInstance<Ret, UserClass, MethodType, PayloadOf<VarTypes...>, ParamTypes...>;
		return TDelegate(std::make_shared<const Instance>(std::move(Object), Method, PayloadOf<VarTypes...>(std::forward<VarTypes>(Vars)...)));
	}

	template <typename OwnerType, typename FunctorType, typename... VarTypes>
	static TDelegate CreateWeakLambdaImpl(std::shared_ptr<OwnerType> Owner, FunctorType&& Functor, VarTypes&&... Vars)
	{
		CORE_ASSERT(Owner != nullptr);
		using Instance = DelegateDetail::TWeakLambdaInstance<Ret, std::decay_t<FunctorType>, PayloadOf<VarTypes...>, ParamTypes...>;
		// The conversion to shared_ptr<const void> keeps the owner's reference count, so the weak
		// pointer made from it expires together with the real owner.
		return TDelegate(std::make_shared<const Instance>(std::shared_ptr<const void>(std::move(Owner)),
														  std::decay_t<FunctorType>(std::forward<FunctorType>(Functor)),
														  PayloadOf<VarTypes...>(std::forward<VarTypes>(Vars)...)));
	}

	std::shared_ptr<const InstanceType> Instance;
};

// ---------------------------------------------------------------------------------------------

// Broadcast calls the handlers from the most recently added to the first, over a copy of the
// list: a handler may add or remove handlers (itself included) while it runs, and a handler
// removed during a broadcast before its turn is not called. Lapsed bindings are skipped.
template <typename... ParamTypes>
class TMulticastDelegate<void(ParamTypes...)>
{
	using InstanceType = DelegateDetail::IInstance<void, ParamTypes...>;
	using InstancePtr = std::shared_ptr<const InstanceType>;

	// Entries stand in the order they were added. The list lives on the heap behind a shared
	// pointer so that a broadcast can hold on to it apart from the delegate.
	struct FInvocationList
	{
		std::vector<InstancePtr> Items;
	};

public:
	using FDelegate = TDelegate<void(ParamTypes...)>;

	TMulticastDelegate() = default;
	TMulticastDelegate(const TMulticastDelegate& Other) { CopyFrom(Other); }
	TMulticastDelegate& operator=(const TMulticastDelegate& Other)
	{
		// Self-assignment must keep the list. A fresh copy would separate the delegate from a
		// broadcast under way, which checks for removals in the list it started with.
		if (this != &Other)
		{
			CopyFrom(Other);
		}
		return *this;
	}
	// Moving leaves the source without a list. The methods treat that as empty, and a later Add
	// creates a new one.
	TMulticastDelegate(TMulticastDelegate&&) noexcept = default;
	TMulticastDelegate& operator=(TMulticastDelegate&&) noexcept = default;

	// Adds a bound delegate and returns its handle; an unbound one is not added (invalid handle).
	FDelegateHandle Add(const FDelegate& Delegate)
	{
		if (!Delegate.IsBound())
		{
			return FDelegateHandle();
		}
		FInvocationList& List = GetList();
		// Broadcast only skips lapsed entries, so without this step they would pile up as
		// short-lived objects come and go. Lists are cleaned on adding, not on a timer or during a
		// broadcast.
		CompactLapsed(List);
		// Stores the delegate's own instance, not a copy. Adding one delegate twice therefore
		// gives two entries with the same handle, and one Remove takes out the earlier of them.
		List.Items.push_back(Delegate.Instance);
		return Delegate.GetHandle();
	}

	template <typename... ArgTypes>
	FDelegateHandle AddStatic(ArgTypes&&... Args) { return Add(FDelegate::CreateStatic(std::forward<ArgTypes>(Args)...)); }
	template <typename... ArgTypes>
	FDelegateHandle AddRaw(ArgTypes&&... Args) { return Add(FDelegate::CreateRaw(std::forward<ArgTypes>(Args)...)); }
	template <typename... ArgTypes>
	FDelegateHandle AddSP(ArgTypes&&... Args) { return Add(FDelegate::CreateSP(std::forward<ArgTypes>(Args)...)); }
	template <typename... ArgTypes>
	FDelegateHandle AddThreadSafeSP(ArgTypes&&... Args) { return Add(FDelegate::CreateThreadSafeSP(std::forward<ArgTypes>(Args)...)); }
	template <typename... ArgTypes>
	FDelegateHandle AddLambda(ArgTypes&&... Args) { return Add(FDelegate::CreateLambda(std::forward<ArgTypes>(Args)...)); }
	template <typename... ArgTypes>
	FDelegateHandle AddWeakLambda(ArgTypes&&... Args) { return Add(FDelegate::CreateWeakLambda(std::forward<ArgTypes>(Args)...)); }
	template <typename... ArgTypes>
	FDelegateHandle AddSPLambda(ArgTypes&&... Args) { return Add(FDelegate::CreateSPLambda(std::forward<ArgTypes>(Args)...)); }

	// Removes the binding with this handle; false when there was none.
	bool Remove(FDelegateHandle Handle)
	{
		if (!List || !Handle.IsValid())
		{
			return false;
		}
		auto& Items = List->Items;
		const auto It = std::find_if(Items.begin(), Items.end(), [&Handle](const InstancePtr& Item) { return Item->Handle == Handle; });
		if (It == Items.end())
		{
			return false;
		}
		Items.erase(It);
		return true;
	}

	// Removes every binding to Object; returns how many went.
	int32 RemoveAll(const void* Object)
	{
		// Without the null test, RemoveAll(nullptr) would match every static and plain lambda
		// binding, since their GetObject returns null.
		if (!List || Object == nullptr)
		{
			return 0;
		}
		auto& Items = List->Items;
		const SIZE_T Before = Items.size();
		// Matches by address, so lapsed bindings to Object go and are counted too. With 5 entries
		// of which 2 match, remove_if moves the other 3 to the front in their order, erase cuts
		// the tail, and the result is 5 - 3 = 2.
		Items.erase(std::remove_if(Items.begin(), Items.end(), [Object](const InstancePtr& Item) { return Item->GetObject() == Object; }),
					Items.end());
		return static_cast<int32>(Before - Items.size());
	}

	void Clear()
	{
		if (List)
		{
			// Empties the list in place instead of dropping it. A broadcast under way looks at
			// this same list and so skips its remaining handlers; with the pointer merely reset,
			// it would still find and call them.
			List->Items.clear();
		}
	}

	// Whether any binding is still safe to call.
	bool IsBound() const
	{
		return List && std::any_of(List->Items.begin(), List->Items.end(), [](const InstancePtr& Item) { return Item->IsSafeToExecute(); });
	}
	bool IsBoundToObject(const void* Object) const
	{
		// Unlike IsBound, this also counts entries whose object has gone, because it compares
		// stored addresses only.
		return List && Object &&
			   std::any_of(List->Items.begin(), List->Items.end(), [Object](const InstancePtr& Item) { return Item->GetObject() == Object; });
	}

	void Broadcast(ParamTypes... Params) const
	{
		if (!List || List->Items.empty())
		{
			return;
		}
		// The list stays alive even if a handler destroys this delegate.
		const std::shared_ptr<FInvocationList> Live = List;
		// Besides fixing the order, the copy owns a reference to each instance. A handler that
		// removes itself is thus not destroyed while its own functor is running.
		const std::vector<InstancePtr> Snapshot = Live->Items;
		// With A, B and C added in that order, the calls go C, B, A. If C removes A, the lookup
		// below no longer finds A and it is skipped; if C adds D, D is not in the snapshot and
		// waits for the next broadcast.
		for (auto It = Snapshot.rbegin(); It != Snapshot.rend(); ++It)
		{
			const auto& Items = Live->Items;
			// Looks up the instance pointer in the live list before each call, so the cost of a
			// broadcast grows with the square of the number of handlers.
			if (std::find(Items.begin(), Items.end(), *It) == Items.end())
			{
				continue; // removed by an earlier handler
			}
			(*It)->ExecuteIfSafe(Params...);
		}
	}

private:
	// Creates the list on first use; a delegate that nobody adds to allocates nothing.
	FInvocationList& GetList()
	{
		if (!List)
		{
			List = std::make_shared<FInvocationList>();
		}
		return *List;
	}

	// The new list holds the same instances, so a handle obtained from the original also removes
	// the entry from the copy, each independently of the other.
	void CopyFrom(const TMulticastDelegate& Other)
	{
		// Copies get their own list: removing from one never touches the other.
		List = Other.List ? std::make_shared<FInvocationList>(*Other.List) : nullptr;
	}

	static void CompactLapsed(FInvocationList& InList)
	{
		auto& Items = InList.Items;
		Items.erase(std::remove_if(Items.begin(), Items.end(), [](const InstancePtr& Item) { return !Item->IsSafeToExecute(); }), Items.end());
	}

	// Null until the first Add. No lock guards it, so calls on one multicast delegate from several
	// threads need synchronisation by the caller.
	std::shared_ptr<FInvocationList> List;
};

// ---------------------------------------------------------------------------------------------
// Declaration macros.

#define DECLARE_DELEGATE(DelegateName) using DelegateName = TDelegate<void()>
// The macros declare aliases, not new types: two names with the same signature are the same type
// and can be assigned to each other.
#define DECLARE_DELEGATE_OneParam(DelegateName, P1) using DelegateName = TDelegate<void(P1)>
#define DECLARE_DELEGATE_TwoParams(DelegateName, P1, P2) using DelegateName = TDelegate<void(P1, P2)>
// Parameters are split at commas by the preprocessor, so a type such as TPair<A, B> counts as two
// arguments and needs an alias of its own first.
#define DECLARE_DELEGATE_ThreeParams(DelegateName, P1, P2, P3) using DelegateName = TDelegate<void(P1, P2, P3)>
#define DECLARE_DELEGATE_FourParams(DelegateName, P1, P2, P3, P4) using DelegateName = TDelegate<void(P1, P2, P3, P4)>
#define DECLARE_DELEGATE_FiveParams(DelegateName, P1, P2, P3, P4, P5) using DelegateName = TDelegate<void(P1, P2, P3, P4, P5)>
#define DECLARE_DELEGATE_SixParams(DelegateName, P1, P2, P3, P4, P5, P6) using DelegateName = TDelegate<void(P1, P2, P3, P4, P5, P6)>
#define DECLARE_DELEGATE_SevenParams(DelegateName, P1, P2, P3, P4, P5, P6, P7) \
	using DelegateName = TDelegate<void(P1, P2, P3, P4, P5, P6, P7)>
#define DECLARE_DELEGATE_EightParams(DelegateName, P1, P2, P3, P4, P5, P6, P7, P8) \
	using DelegateName = TDelegate<void(P1, P2, P3, P4, P5, P6, P7, P8)>
#define DECLARE_DELEGATE_NineParams(DelegateName, P1, P2, P3, P4, P5, P6, P7, P8, P9) \
	using DelegateName = TDelegate<void(P1, P2, P3, P4, P5, P6, P7, P8, P9)>

#define DECLARE_DELEGATE_RetVal(RetValType, DelegateName) using DelegateName = TDelegate<RetValType()>
// The return type comes first, then the name: (bool, FTickerDelegate, float) declares
// FTickerDelegate as TDelegate<bool(float)>. Such delegates have no ExecuteIfBound, so callers
// test IsBound and then call Execute.
#define DECLARE_DELEGATE_RetVal_OneParam(RetValType, DelegateName, P1) using DelegateName = TDelegate<RetValType(P1)>
#define DECLARE_DELEGATE_RetVal_TwoParams(RetValType, DelegateName, P1, P2) using DelegateName = TDelegate<RetValType(P1, P2)>
#define DECLARE_DELEGATE_RetVal_ThreeParams(RetValType, DelegateName, P1, P2, P3) \
	using DelegateName = TDelegate<RetValType(P1, P2, P3)>
#define DECLARE_DELEGATE_RetVal_FourParams(RetValType, DelegateName, P1, P2, P3, P4) \
	using DelegateName = TDelegate<RetValType(P1, P2, P3, P4)>
#define DECLARE_DELEGATE_RetVal_FiveParams(RetValType, DelegateName, P1, P2, P3, P4, P5) \
	using DelegateName = TDelegate<RetValType(P1, P2, P3, P4, P5)>
#define DECLARE_DELEGATE_RetVal_SixParams(RetValType, DelegateName, P1, P2, P3, P4, P5, P6) \
	using DelegateName = TDelegate<RetValType(P1, P2, P3, P4, P5, P6)>

// Multicast delegates are defined for void signatures only, because several handlers would give no
// single result; the macros below therefore take no return type.
#define DECLARE_MULTICAST_DELEGATE(DelegateName) using DelegateName = TMulticastDelegate<void()>
#define DECLARE_MULTICAST_DELEGATE_OneParam(DelegateName, P1) using DelegateName = TMulticastDelegate<void(P1)>
#define DECLARE_MULTICAST_DELEGATE_TwoParams(DelegateName, P1, P2) using DelegateName = TMulticastDelegate<void(P1, P2)>
#define DECLARE_MULTICAST_DELEGATE_ThreeParams(DelegateName, P1, P2, P3) \
	using DelegateName = TMulticastDelegate<void(P1, P2, P3)>
#define DECLARE_MULTICAST_DELEGATE_FourParams(DelegateName, P1, P2, P3, P4) \
	using DelegateName = TMulticastDelegate<void(P1, P2, P3, P4)>
#define DECLARE_MULTICAST_DELEGATE_FiveParams(DelegateName, P1, P2, P3, P4, P5) \
	using DelegateName = TMulticastDelegate<void(P1, P2, P3, P4, P5)>
#define DECLARE_MULTICAST_DELEGATE_SixParams(DelegateName, P1, P2, P3, P4, P5, P6) \
	using DelegateName = TMulticastDelegate<void(P1, P2, P3, P4, P5, P6)>
#define DECLARE_MULTICAST_DELEGATE_SevenParams(DelegateName, P1, P2, P3, P4, P5, P6, P7) \
	using DelegateName = TMulticastDelegate<void(P1, P2, P3, P4, P5, P6, P7)>
#define DECLARE_MULTICAST_DELEGATE_EightParams(DelegateName, P1, P2, P3, P4, P5, P6, P7, P8) \
	using DelegateName = TMulticastDelegate<void(P1, P2, P3, P4, P5, P6, P7, P8)>
#define DECLARE_MULTICAST_DELEGATE_NineParams(DelegateName, P1, P2, P3, P4, P5, P6, P7, P8, P9) \
	using DelegateName = TMulticastDelegate<void(P1, P2, P3, P4, P5, P6, P7, P8, P9)>
