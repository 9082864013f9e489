// Layout policy of the condensed JSON writer: no whitespace at all.
#pragma once

template <class CharType>
struct TCondensedJsonPrintPolicy
{
	static constexpr bool bPretty = false;
};
