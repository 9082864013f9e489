// TOptional: a value that may be unset, over std::optional.
#pragma once

#include "CoreTypes.h"

#include <optional>
#include <type_traits>
#include <utility>

// Wraps std::optional so that absence is spelled NullOpt and value reads are asserted.
// Construction, assignment and Emplace fill the single member; Reset or NullOpt empties it. The
// operators * and -> go through GetValue and share its assertion, so code unsure of the state asks
// IsSet, Get or GetPtrOrNull.
struct FNullOpt
{
	// Being explicit and the only non-copying constructor, this stops empty braces from converting
	// to FNullOpt.
	explicit constexpr FNullOpt(int) {}
};
inline constexpr FNullOpt NullOpt{0};

template <typename OptionalType>
class TOptional
{
public:
	using ElementType = OptionalType;

	TOptional() = default;
	TOptional(FNullOpt) {}
	TOptional(const OptionalType& Value) : Value(Value) {}
	TOptional(OptionalType&& Value) : Value(std::move(Value)) {}

	TOptional& operator=(const OptionalType& InValue)
	{
		Value = InValue;
		return *this;
	}
	TOptional& operator=(OptionalType&& InValue)
	{
		Value = std::move(InValue);
		return *this;
	}
	TOptional& operator=(FNullOpt)
	{
		Value.reset();
		return *this;
	}

	template <typename... ArgTypes>
	OptionalType& Emplace(ArgTypes&&... Args)
	{
		// Destroys any held value before constructing the new one, so Args must not refer to it;
		// if construction throws, the optional is left unset.
		return Value.emplace(std::forward<ArgTypes>(Args)...);
	}
	void Reset() { Value.reset(); }

	bool IsSet() const { return Value.has_value(); }
	// Tests presence, not content: a TOptional<bool> holding false converts to true.
	explicit operator bool() const { return Value.has_value(); }

	const OptionalType& GetValue() const
	{
		CORE_ASSERT(IsSet());
		return *Value;
	}
	OptionalType& GetValue()
	{
		CORE_ASSERT(IsSet());
		return *Value;
	}
	// The value, or DefaultValue when unset.
	const OptionalType& Get(const OptionalType& DefaultValue) const { return IsSet() ? *Value : DefaultValue; }
	const OptionalType* GetPtrOrNull() const { return IsSet() ? &*Value : nullptr; }
	OptionalType* GetPtrOrNull() { return IsSet() ? &*Value : nullptr; }

	const OptionalType& operator*() const { return GetValue(); }
	OptionalType& operator*() { return GetValue(); }
	const OptionalType* operator->() const { return &GetValue(); }
	OptionalType* operator->() { return &GetValue(); }

	// Two unset optionals are equal; a set one equals only a set one with an equal value.
	friend bool operator==(const TOptional& A, const TOptional& B)
	{
		if (A.IsSet() != B.IsSet())
		{
			return false;
		}
		// Both sides share one state here, so testing A guards both dereferences.
		return !A.IsSet() || *A.Value == *B.Value;
	}

private:
	std::optional<OptionalType> Value;
};

// Decay strips references and const: a const int lvalue gives a TOptional<int> holding a copy.
template <typename T>
TOptional<std::decay_t<T>> MakeOptional(T&& Value)
{
	return TOptional<std::decay_t<T>>(std::forward<T>(Value));
}
