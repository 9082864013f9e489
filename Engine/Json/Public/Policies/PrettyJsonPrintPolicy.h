// Layout policy of the pretty JSON writer: CR LF line breaks, tab indentation, a blank after
// each colon.
#pragma once

template <class CharType>
struct TPrettyJsonPrintPolicy
{
	static constexpr bool bPretty = true;
};
