/*
 * Reads values, switches, commands, words and lines out of null-terminated text. The Value
 * overloads and Bool look up a key with FindValueStart, copy the text behind it with ReadValue and
 * convert it; like Param, they leave the caller's pointer alone. Command, Token and Line instead
 * consume text by advancing the caller's pointer, so they can be called in sequence. Key searches
 * and Param follow the backslash rule of IsQuoteMark, while Token has its own, optional escape
 * handling.
 */
#include "Misc/Parse.h"

#include "Logging/Log.h"

#include <algorithm>
#include <string>
#include <type_traits>

namespace
{
	// Used for the character before a key: the '.' keeps "Net.Port=" from answering to "Port=".
	bool IsKeyChar(TCHAR C)
	{
		return FChar::IsAlnum(C) || C == u'_' || C == u'.';
	}

	// Used for the character after a command name, where a '.' does end the name.
	bool IsWordChar(TCHAR C)
	{
		return FChar::IsAlnum(C) || C == u'_';
	}

	// A '"' after an odd number of backslashes is a quote character, not a quote mark (the
	// platform's command-line rule, which FCommandLine::SetFromArguments writes).
	bool IsQuoteMark(const TCHAR* Begin, const TCHAR* P)
	{
		if (*P != u'"')
		{
			return false;
		}
		int32 Backslashes = 0;
		// The first test stops the count at Begin, so nothing before the stream is read.
		while (P - Backslashes > Begin && P[-1 - Backslashes] == u'\\')
		{
			++Backslashes;
		}
		return Backslashes % 2 == 0;
	}

	// The first place after Match's occurrence in Stream that begins a key (see FParse::Value);
	// text inside quotes is not searched. nullptr when there is none.
	const TCHAR* FindValueStart(const TCHAR* Stream, const TCHAR* Match)
	{
		if (Stream == nullptr || Match == nullptr || *Match == 0)
		{
			return nullptr;
		}
		const int32 MatchLen = FCString::Strlen(Match);
		bool bInQuotes = false;
		for (const TCHAR* P = Stream; *P; ++P)
		{
			if (IsQuoteMark(Stream, P))
			{
				bInQuotes = !bInQuotes;
				continue;
			}
			if (bInQuotes)
			{
				continue;
			}
			// A key must not continue a longer one: "Port=" is found in "-Port=7" but not in
			// "MyPort=7". Case is ignored and the first hit wins.
			if ((P == Stream || !IsKeyChar(P[-1])) && FCString::Strnicmp(P, Match, MatchLen) == 0)
			{
				return P + MatchLen;
			}
		}
		return nullptr;
	}

	// An unquoted value ends at whitespace and, if asked, at ',' or ')'. A quoted one may contain
	// all of these and runs to the end of the text when the closing quote is missing.
	std::u16string ReadValue(const TCHAR* Start, bool bShouldStopOnSeparator)
	{
		std::u16string Out;
		const TCHAR* P = Start;
		if (*P == u'"')
		{
			// Backslashes count only before a '"': 2n of them give n and end the quote, 2n+1
			// give n and a quote character.
			++P;
			while (*P)
			{
				int32 Backslashes = 0;
				while (P[Backslashes] == u'\\')
				{
					++Backslashes;
				}
				// Backslashes before anything but a quote stay as they are, so a quoted path such
				// as C:\Dir needs no doubling.
				if (P[Backslashes] != u'"')
				{
					Out.append(static_cast<SIZE_T>(Backslashes), u'\\');
					P += Backslashes;
					// The backslashes may have been the last characters; the terminator must not
					// be stepped over.
					if (*P)
					{
						Out += *P++;
					}
					continue;
				}
				Out.append(static_cast<SIZE_T>(Backslashes / 2), u'\\');
				P += Backslashes;
				// Three backslashes and a quote give one backslash here, then the quote itself
				// below, and reading goes on.
				if (Backslashes % 2 == 0)
				{
					break;
				}
				Out += *P++;
			}
			return Out;
		}
		while (*P)
		{
			const TCHAR C = *P;
			if (FChar::IsWhitespace(C))
			{
				break;
			}
			// Lets "(X=1,Y=2)" yield "1" for "X=" rather than "1,Y=2)".
			if (bShouldStopOnSeparator && (C == u',' || C == u')'))
			{
				break;
			}
			Out += C;
			++P;
		}
		return Out;
	}

	// True means the key was found; its text may still be empty, as for "Port=" in "Port= 5".
	bool ValueText(const TCHAR* Stream, const TCHAR* Match, std::u16string& Out)
	{
		const TCHAR* Start = FindValueStart(Stream, Match);
		if (!Start)
		{
			return false;
		}
		Out = ReadValue(Start, true);
		return true;
	}

	template <typename T>
	bool IntegerValue(const TCHAR* Stream, const TCHAR* Match, T& Value)
	{
		std::u16string Text;
		if (!ValueText(Stream, Match, Text))
		{
			return false;
		}
		// Unsigned types have their own conversion because the upper half of uint64 doesn't fit in
		// an int64.
		if constexpr (std::is_signed_v<T>)
		{
			Value = static_cast<T>(FCString::Atoi64(Text.c_str()));
		}
		else
		{
			Value = static_cast<T>(FCString::Strtoui64(Text.c_str(), nullptr, 10));
		}
		return true;
	}

	// True/Yes/On/False/No/Off ignoring case, or an integer.
	bool ReadSwitch(const std::u16string& Text, bool& Out)
	{
		const FString Value(Text);
		if (Value == TEXT("true") || Value == TEXT("yes") || Value == TEXT("on"))
		{
			Out = true;
			return true;
		}
		if (Value == TEXT("false") || Value == TEXT("no") || Value == TEXT("off"))
		{
			Out = false;
			return true;
		}
		// After one optional sign a digit must follow: "-1" turns the switch on, "0" turns it off,
		// and "maybe" fails with Out untouched.
		const TCHAR* P = Value.IsEmpty() ? nullptr : *Value;
		if (P && (*P == u'+' || *P == u'-'))
		{
			++P;
		}
		if (P && FChar::IsDigit(*P))
		{
			Out = FCString::Atoi64(*Value) != 0;
			return true;
		}
		return false;
	}
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator)
{
	const TCHAR* Start = FindValueStart(Stream, Match);
	if (!Start)
	{
		return false;
	}
	Value = FString(ReadValue(Start, bShouldStopOnSeparator));
	return true;
}

// Always terminates the buffer when it returns true. Text that doesn't fit is cut with a warning
// but still counts as found: MaxLen 4 stores "hello" as "hel".
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, TCHAR* Value, int32 MaxLen, bool bShouldStopOnSeparator)
{
	// Also keeps MaxLen - 1 below from going negative, which would turn into a huge size_t.
	if (Value == nullptr || MaxLen <= 0)
	{
		return false;
	}
	const TCHAR* Start = FindValueStart(Stream, Match);
	if (!Start)
	{
		return false;
	}
	const std::u16string Text = ReadValue(Start, bShouldStopOnSeparator);
	const size_t Count = std::min(Text.size(), static_cast<size_t>(MaxLen - 1));
	Text.copy(Value, Count);
	Value[Count] = 0;
	if (Count < Text.size())
	{
		LOG_LINE(LogCore, Warning, TEXT("FParse::Value: the value of %s is %d characters long and was cut to %d"), Match,
			static_cast<int32>(Text.size()), static_cast<int32>(Count));
	}
	return true;
}

// The integer overloads let the type of Value choose T in IntegerValue.
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int32& Value) { return IntegerValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, uint32& Value) { return IntegerValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int64& Value) { return IntegerValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, uint64& Value) { return IntegerValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int16& Value) { return IntegerValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, uint16& Value) { return IntegerValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int8& Value) { return IntegerValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, uint8& Value) { return IntegerValue(Stream, Match, Value); }

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, float& Value)
{
	std::u16string Text;
	if (!ValueText(Stream, Match, Text))
	{
		return false;
	}
	Value = FCString::Atof(Text.c_str());
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, double& Value)
{
	std::u16string Text;
	if (!ValueText(Stream, Match, Text))
	{
		return false;
	}
	Value = FCString::Atod(Text.c_str());
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, FName& Name)
{
	std::u16string Text;
	if (!ValueText(Stream, Match, Text))
	{
		return false;
	}
	Name = FName(Text.c_str());
	return true;
}

bool FParse::Bool(const TCHAR* Stream, const TCHAR* Match, bool& OnOff)
{
	std::u16string Text;
	// OnOff changes only if the key exists and its text reads as a switch.
	return ValueText(Stream, Match, Text) && ReadSwitch(Text, OnOff);
}

// Looks for a whole word with at most one leading '-' or '/': "log" matches "-log" and "/LOG", but
// neither "-logfile" nor "-log=1".
bool FParse::Param(const TCHAR* Stream, const TCHAR* Param)
{
	if (Stream == nullptr || Param == nullptr || *Param == 0)
	{
		return false;
	}
	const TCHAR* P = Stream;
	while (*P)
	{
		while (FChar::IsWhitespace(*P))
		{
			++P;
		}
		if (*P == 0)
		{
			break;
		}
		// One word, where quoted text (even in the middle of a word) belongs to the word.
		const TCHAR* WordStart = P;
		// Keeps -Title="a -log b" in one piece, so the quoted "-log" isn't taken for a parameter.
		bool bInQuotes = false;
		while (*P && (bInQuotes || !FChar::IsWhitespace(*P)))
		{
			if (IsQuoteMark(Stream, P))
			{
				bInQuotes = !bInQuotes;
			}
			++P;
		}
		const TCHAR* Word = WordStart;
		if (*Word == u'-' || *Word == u'/')
		{
			++Word;
		}
		const int32 WordLen = static_cast<int32>(P - Word);
		if (WordLen == FCString::Strlen(Param) && FCString::Strnicmp(Word, Param, WordLen) == 0)
		{
			return true;
		}
	}
	return false;
}

// On a match *Stream moves to the first argument, past any whitespace; otherwise it stays where it
// was.
bool FParse::Command(const TCHAR** Stream, const TCHAR* Match, bool /*bParseMightTriggerExecution*/)
{
	if (Stream == nullptr || *Stream == nullptr || Match == nullptr || *Match == 0)
	{
		return false;
	}
	const TCHAR* P = *Stream;
	while (FChar::IsWhitespace(*P))
	{
		++P;
	}
	const int32 MatchLen = FCString::Strlen(Match);
	// The order matters: only after the comparison has matched is P[MatchLen] known to lie within
	// the text or on its terminator. The second test keeps "open" from matching "opener".
	if (FCString::Strnicmp(P, Match, MatchLen) != 0 || IsWordChar(P[MatchLen]))
	{
		return false;
	}
	P += MatchLen;
	while (FChar::IsWhitespace(*P))
	{
		++P;
	}
	*Stream = P;
	return true;
}

// False means no token was left; an empty pair of quotes is a token and returns true with an empty
// Arg.
bool FParse::Token(const TCHAR*& Stream, FString& Arg, bool bUseEscape)
{
	Arg.Empty();
	if (Stream == nullptr)
	{
		return false;
	}
	while (FChar::IsWhitespace(*Stream))
	{
		++Stream;
	}
	if (*Stream == 0)
	{
		return false;
	}
	std::u16string Out;
	// Quotes group only at the start of a token: "a b" in quotes is one token, while a quote
	// inside an unquoted word is copied like any other character.
	if (*Stream == u'"')
	{
		++Stream;
		while (*Stream && *Stream != u'"')
		{
			// Drops the backslash and lets the next line copy the escaped character; before other
			// characters a backslash is kept.
			if (bUseEscape && *Stream == u'\\' && (Stream[1] == u'"' || Stream[1] == u'\\'))
			{
				++Stream;
			}
			Out += *Stream++;
		}
		if (*Stream == u'"')
		{
			++Stream;
		}
	}
	else
	{
		while (*Stream && !FChar::IsWhitespace(*Stream))
		{
			Out += *Stream++;
		}
	}
	Arg = FString(std::move(Out));
	return true;
}

bool FParse::Token(const TCHAR*& Stream, TCHAR* Result, int32 MaxLen, bool bUseEscape)
{
	FString Arg;
	// The buffer is tested first, so a bad one consumes nothing. An overlong token is cut, yet
	// Stream still moves past all of it.
	if (Result == nullptr || MaxLen <= 0 || !Token(Stream, Arg, bUseEscape))
	{
		return false;
	}
	const int32 Count = std::min(Arg.Len(), MaxLen - 1);
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Result[Index] = Arg[Index];
	}
	Result[Count] = 0;
	return true;
}

// An empty result can mean the end of the text or an empty quoted token; the bool overloads tell
// them apart.
FString FParse::Token(const TCHAR*& Stream, bool bUseEscape)
{
	FString Arg;
	Token(Stream, Arg, bUseEscape);
	return Arg;
}

// Consumes one line and its ending, so "a\n\nb" gives "a", "" and "b", and a final newline adds no
// extra line.
bool FParse::Line(const TCHAR** Stream, FString& Result, bool /*bExact*/)
{
	Result.Empty();
	if (Stream == nullptr || *Stream == nullptr || **Stream == 0)
	{
		return false;
	}
	const TCHAR* P = *Stream;
	std::u16string Out;
	while (*P && *P != u'\n' && *P != u'\r')
	{
		Out += *P++;
	}
	// Testing '\r' before '\n' makes "\r\n" a single ending, while either one alone also ends a
	// line.
	if (*P == u'\r')
	{
		++P;
	}
	if (*P == u'\n')
	{
		++P;
	}
	*Stream = P;
	Result = FString(std::move(Out));
	return true;
}
