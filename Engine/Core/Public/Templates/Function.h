// Callable wrappers: TFunction (copyable, over std::function) and TUniqueFunction (move-only).
#pragma once

#include "CoreTypes.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Stores callables of different types behind one call signature. TFunction leaves storage and
// copying to std::function and asserts before the call. TUniqueFunction holds its functor on the
// heap behind a virtual interface, so a call goes from operator() through ICallable to the stored
// functor. Either wrapper may be empty and must be set before it is called.
template <typename FuncType>
class TFunction;

template <typename Ret, typename... ParamTypes>
class TFunction<Ret(ParamTypes...)> : public std::function<Ret(ParamTypes...)>
{
	using Super = std::function<Ret(ParamTypes...)>;

public:
	TFunction() = default;
	TFunction(std::nullptr_t) {}
	// Excluding TFunction itself keeps this template from winning over the copy constructor when
	// the source is a non-const TFunction.
	template <typename FunctorType>
		requires(!std::is_same_v<std::decay_t<FunctorType>, TFunction> && std::is_invocable_r_v<Ret, std::decay_t<FunctorType>&, ParamTypes...>)
	TFunction(FunctorType&& Functor) : Super(std::forward<FunctorType>(Functor))
	{
	}

	bool IsSet() const { return static_cast<bool>(*this); }
	void Reset() { Super::operator=(nullptr); }

	Ret operator()(ParamTypes... Params) const
	{
		CORE_ASSERT(static_cast<bool>(*this));
		return Super::operator()(std::forward<ParamTypes>(Params)...);
	}
};

template <typename FuncType>
class TUniqueFunction;

// A move-only callable, so that it can own move-only state (unique pointers, promises).
template <typename Ret, typename... ParamTypes>
class TUniqueFunction<Ret(ParamTypes...)>
{
	struct ICallable
	{
		// Virtual because the owner deletes a TCallable through an ICallable pointer.
		virtual ~ICallable() = default;
		virtual Ret Call(ParamTypes... Params) = 0;
	};
	template <typename FunctorType>
	struct TCallable final : ICallable
	{
		FunctorType Functor;
		explicit TCallable(FunctorType&& InFunctor) : Functor(std::move(InFunctor)) {}
		explicit TCallable(const FunctorType& InFunctor) : Functor(InFunctor) {}
		Ret Call(ParamTypes... Params) override
		{
			// With a void Ret the functor may still return something: an int-returning lambda fits
			// TUniqueFunction<void()>, and its result is dropped here.
			if constexpr (std::is_void_v<Ret>)
			{
				std::invoke(Functor, std::forward<ParamTypes>(Params)...);
			}
			else
			{
				return std::invoke(Functor, std::forward<ParamTypes>(Params)...);
			}
		}
	};

public:
	TUniqueFunction() = default;
	TUniqueFunction(std::nullptr_t) {}
	template <typename FunctorType>
		requires(!std::is_same_v<std::decay_t<FunctorType>, TUniqueFunction> && !std::is_same_v<std::decay_t<FunctorType>, std::nullptr_t> &&
				 std::is_invocable_r_v<Ret, std::decay_t<FunctorType>&, ParamTypes...>)
	TUniqueFunction(FunctorType&& Functor)
	{
		using Decayed = std::decay_t<FunctorType>;
		// A null function or member pointer leaves the wrapper empty, so IsSet() is false instead
		// of reporting a target that cannot be called.
		if constexpr (std::is_pointer_v<Decayed> || std::is_member_pointer_v<Decayed>)
		{
			if (Functor == nullptr)
			{
				return;
			}
		}
		Callable = std::make_unique<TCallable<Decayed>>(std::forward<FunctorType>(Functor));
	}
	TUniqueFunction(TFunction<Ret(ParamTypes...)>&& Function)
	{
		// Wrapping an empty TFunction would make Callable non-null and IsSet() true, so emptiness
		// is carried over instead.
		if (Function)
		{
			Callable = std::make_unique<TCallable<TFunction<Ret(ParamTypes...)>>>(std::move(Function));
		}
	}

	TUniqueFunction(TUniqueFunction&&) noexcept = default;
	TUniqueFunction& operator=(TUniqueFunction&&) noexcept = default;
	TUniqueFunction(const TUniqueFunction&) = delete;
	TUniqueFunction& operator=(const TUniqueFunction&) = delete;
	TUniqueFunction& operator=(std::nullptr_t)
	{
		Callable.reset();
		return *this;
	}

	explicit operator bool() const { return Callable != nullptr; }
	bool IsSet() const { return Callable != nullptr; }
	void Reset() { Callable.reset(); }

	// Const covers only the pointer, so a call may still change the functor's state. By-value
	// arguments are moved at each hop, which lets move-only ones through.
	Ret operator()(ParamTypes... Params) const
	{
		CORE_ASSERT(Callable != nullptr);
		return Callable->Call(std::forward<ParamTypes>(Params)...);
	}

private:
	std::unique_ptr<ICallable> Callable;
};
