// TPair (Key/Value) and TTuple.
#pragma once

#include "CoreTypes.h"

#include <tuple>
#include <type_traits>
#include <utility>

// A key-value pair and a subclass of std::tuple, both read through Get<I>(). The Make functions
// store decayed copies of their arguments, while Tie stores references, so the tied variables must
// outlive the tuple it returns. Pairs compare by key and then by value, and their hash mixes both
// parts.
template <typename KeyType, typename ValueType>
struct TPair
{
	KeyType Key;
	ValueType Value;

	TPair() = default;

	template <typename K, typename V>
		requires(std::is_constructible_v<KeyType, K &&> && std::is_constructible_v<ValueType, V &&>)
	TPair(K&& InKey, V&& InValue) : Key(std::forward<K>(InKey)), Value(std::forward<V>(InValue))
	{
	}

	template <typename K, typename V>
		requires(std::is_constructible_v<KeyType, const K&> && std::is_constructible_v<ValueType, const V&>)
	TPair(const TPair<K, V>& Other) : Key(Other.Key), Value(Other.Value)
	{
	}

	friend bool operator==(const TPair& A, const TPair& B) { return A.Key == B.Key && A.Value == B.Value; }
	friend bool operator<(const TPair& A, const TPair& B)
	{
		// Needs only operator<: the values decide when neither key is less, so (1, 5) < (1, 7).
		return A.Key < B.Key || (!(B.Key < A.Key) && A.Value < B.Value);
	}

	template <std::size_t I>
	auto& Get()
	{
		static_assert(I < 2);
		// if constexpr drops the other return; with both kept, differing key and value types would
		// break the auto deduction.
		if constexpr (I == 0) return Key; else return Value;
	}
	template <std::size_t I>
	const auto& Get() const
	{
		static_assert(I < 2);
		if constexpr (I == 0) return Key; else return Value;
	}
};

template <typename K, typename V>
inline uint32 GetTypeHash(const TPair<K, V>& Pair)
{
	return HashCombine(GetTypeHash(Pair.Key), GetTypeHash(Pair.Value));
}

// Array arguments decay to pointers, so a literal key is stored by address and its characters
// aren't copied.
template <typename K, typename V>
TPair<std::decay_t<K>, std::decay_t<V>> MakePair(K&& Key, V&& Value)
{
	return TPair<std::decay_t<K>, std::decay_t<V>>(std::forward<K>(Key), std::forward<V>(Value));
}

// A std::tuple with the engine's member accessors; structured bindings work on it.
template <typename... Types>
struct TTuple : std::tuple<Types...>
{
	using std::tuple<Types...>::tuple;

	TTuple() = default;

	template <std::size_t I>
	auto& Get() { return std::get<I>(static_cast<std::tuple<Types...>&>(*this)); }
	template <std::size_t I>
	const auto& Get() const { return std::get<I>(static_cast<const std::tuple<Types...>&>(*this)); }

	static constexpr int32 Num() { return static_cast<int32>(sizeof...(Types)); }

};

// Structured bindings look up tuple_size for the exact type, so the std::tuple base alone wouldn't
// supply it.
template <typename... Types>
struct std::tuple_size<TTuple<Types...>> : std::integral_constant<std::size_t, sizeof...(Types)>
{
};

template <std::size_t I, typename... Types>
struct std::tuple_element<I, TTuple<Types...>> : std::tuple_element<I, std::tuple<Types...>>
{
};

template <typename... Types>
TTuple<std::decay_t<Types>...> MakeTuple(Types&&... Args)
{
	return TTuple<std::decay_t<Types>...>(std::forward<Types>(Args)...);
}

template <typename... Types>
TTuple<Types&...> Tie(Types&... Args)
{
	return TTuple<Types&...>(Args...);
}
