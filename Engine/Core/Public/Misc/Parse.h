// Parsing of command lines and console commands.
#pragma once

#include "CoreTypes.h"
#include "Strings/Name.h"
#include "Strings/String.h"

struct CORE_API FParse
{
	// Finds Match (such as "KEY=") in Stream ignoring case, where it begins the stream or
	// follows a character that cannot be part of a key (not a letter, digit, "_" or "."), and
	// not inside quotes. A value that starts with a quote runs to the closing quote (the quotes
	// are dropped). Otherwise it ends at a blank, "," or ")" when bShouldStopOnSeparator, or at
	// whitespace only when not.
	static bool Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator = true);
	// Writes at most MaxLen - 1 characters and a terminating zero; a longer value is cut and a
	// Warning is written.
	static bool Value(const TCHAR* Stream, const TCHAR* Match, TCHAR* Value, int32 MaxLen, bool bShouldStopOnSeparator = true);
	// The numeric forms read like atoi/atof: leading digits, 0 when there are none. They leave
	// Value unchanged when Match is not found.
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int32& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, uint32& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int64& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, uint64& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int16& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, uint16& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int8& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, uint8& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, float& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, double& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, bool& Value) { return Bool(Stream, Match, Value); }
	static bool Value(const TCHAR* Stream, const TCHAR* Match, FName& Name);

	// The value of Match read as a switch: True/Yes/On/1 or False/No/Off/0 ignoring case, or
	// an integer (non-zero is true). False, with OnOff unchanged, when missing or unreadable.
	static bool Bool(const TCHAR* Stream, const TCHAR* Match, bool& OnOff);

	// A whole word of Stream equal to Param ignoring case, with or without a leading "-" or
	// "/" (quoted text is skipped).
	static bool Param(const TCHAR* Stream, const TCHAR* Param);

	// Whether Stream (after leading blanks) begins with the whole word Match, ignoring case. On
	// success Stream moves past the word and the blanks after it.
	static bool Command(const TCHAR** Stream, const TCHAR* Match, bool bParseMightTriggerExecution = true);

	// The next blank-separated token; a token starting with a quote runs to the closing quote
	// (with bUseEscape, \" and \\ inside quotes stand for " and \). Stream moves past it.
	// False when there is no token.
	static bool Token(const TCHAR*& Stream, FString& Arg, bool bUseEscape);
	static bool Token(const TCHAR*& Stream, TCHAR* Result, int32 MaxLen, bool bUseEscape);
	static FString Token(const TCHAR*& Stream, bool bUseEscape);

	// The next line (without its line break); Stream moves past the line break. False at the
	// end of the stream.
	static bool Line(const TCHAR** Stream, FString& Result, bool bExact = false);
};
