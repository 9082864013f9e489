/*
 * Builds JSON text from a series of write calls, gathering UTF-16 units in a buffer that is
 * emptied into the caller's string when room runs short, when a top-level value ends, on Close and
 * on destruction. A value passes through BeginValue, which writes the separator, line break and
 * name its place calls for, then a formatter, then EndValue. The stack of open scopes decides what
 * a place calls for. Misuse sets a lasting error flag instead of stopping output, so callers learn
 * from Close whether they produced one complete document.
 */
#include "Serialization/JsonWriter.h"

#include "JsonUtf.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
	// 2^53: up to this magnitude every whole number has an exact double, so the cast to int64 in
	// FormatDouble loses nothing and cannot overflow.
	constexpr double Two53 = 9007199254740992.0;

	// The escape of a character that cannot stand in a JSON string as is, or null.
	const char* ShortEscape(uint32 C)
	{
		switch (C)
		{
		case '"': return "\\\"";
		case '\\': return "\\\\";
		case '\b': return "\\b";
		case '\f': return "\\f";
		case '\n': return "\\n";
		case '\r': return "\\r";
		case '\t': return "\\t";
		default: return nullptr;
		}
	}

	bool NeedsEscape(uint32 C) { return C < 0x20 || C == '"' || C == '\\'; }

	// Word-at-a-time tests (a borrow can only raise a false alarm, which the slow path sorts out).
	constexpr uint64 Lanes8 = 0x0101010101010101ull;
	constexpr uint64 High8 = 0x8080808080808080ull;
	constexpr uint64 Lanes16 = 0x0001000100010001ull;
	constexpr uint64 High16 = 0x8000800080008000ull;

	// Eight bytes of ASCII with nothing to escape.
	bool PlainAsciiOctet(const unsigned char* P)
	{
		uint64 W;
		std::memcpy(&W, P, 8);
		// A byte below 0x20 wraps and ends with its high bit set, while ~W drops bytes that had it
		// set before. 0x1F - 0x20 gives 0xFF and is caught; 0x20 gives 0x00 and passes.
		const uint64 Control = (W - Lanes8 * 0x20) & ~W;
		// XOR turns a matching byte into zero, and only a zero lane, or one hit by a borrow, gains
		// its high bit when one is subtracted.
		const uint64 Quote = ((W ^ (Lanes8 * '"')) - Lanes8) & ~(W ^ (Lanes8 * '"'));
		const uint64 Backslash = ((W ^ (Lanes8 * '\\')) - Lanes8) & ~(W ^ (Lanes8 * '\\'));
		// W itself joins in, so that a byte of 0x80 or more fails the test and is left to the
		// decoder.
		return ((W | Control | Quote | Backslash) & High8) == 0;
	}

	// Four UTF-16 units with nothing to escape.
	bool PlainUtf16Quad(const char16_t* P)
	{
		uint64 W;
		std::memcpy(&W, P, 8);
		const uint64 Control = (W - Lanes16 * 0x20) & ~W;
		const uint64 Quote = ((W ^ (Lanes16 * '"')) - Lanes16) & ~(W ^ (Lanes16 * '"'));
		const uint64 Backslash = ((W ^ (Lanes16 * '\\')) - Lanes16) & ~(W ^ (Lanes16 * '\\'));
		// W is left out here, unlike in the octet test: units beyond ASCII, surrogates included,
		// are copied as they stand.
		return ((Control | Quote | Backslash) & High16) == 0;
	}

	// Writes the escape of C at W (at most 6 units) and returns the end.
	char16_t* WriteEscape(char16_t* W, uint32 C)
	{
		if (const char* Short = ShortEscape(C))
		{
			W[0] = static_cast<char16_t>(Short[0]);
			W[1] = static_cast<char16_t>(Short[1]);
			return W + 2;
		}
		static constexpr char Hex[] = "0123456789abcdef";
		W[0] = u'\\';
		W[1] = u'u';
		W[2] = u'0';
		W[3] = u'0';
		W[4] = static_cast<char16_t>(Hex[(C >> 4) & 0xF]);
		W[5] = static_cast<char16_t>(Hex[C & 0xF]);
		return W + 6;
	}

	// Shortest text that reads back as the same double, never in a form the reader would take
	// for an integer beyond 64 bits.
	SIZE_T FormatDouble(char* Buffer, SIZE_T Capacity, double Value)
	{
		if (!std::isfinite(Value))
		{
			// JSON has no spelling for these.
			std::memcpy(Buffer, "null", 4);
			return 4;
		}
		if (Value == 0.0 && std::signbit(Value))
		{
			// Written as an integer it would read back as +0.
			std::memcpy(Buffer, "-0", 2);
			return 2;
		}
		// Whole numbers go out as plain digits, 3.0 as "3". The test for -0 has to come first,
		// because -0 would pass this one too.
		if (Value == std::trunc(Value) && std::fabs(Value) <= Two53)
		{
			return static_cast<SIZE_T>(std::to_chars(Buffer, Buffer + Capacity, static_cast<int64>(Value)).ptr - Buffer);
		}
		// The result needs no error check with the callers' 40 characters: the longest shortest
		// forms, such as -2.2250738585072014e-308, take 24.
		char* End = std::to_chars(Buffer, Buffer + Capacity, Value).ptr;
		for (const char* P = Buffer; P != End; ++P)
		{
			if (*P == '.' || *P == 'e')
			{
				return static_cast<SIZE_T>(End - Buffer);
			}
		}
		// Reached by whole values above 2^53 that came out as bare digits: 9007199254740994 is
		// rewritten as 9.007199254740994e+15, so the exponent marks it as floating point.
		return static_cast<SIZE_T>(std::to_chars(Buffer, Buffer + Capacity, Value, std::chars_format::scientific).ptr - Buffer);
	}

	SIZE_T FormatFloat(char* Buffer, SIZE_T Capacity, float Value)
	{
		const double AsDouble = static_cast<double>(Value);
		// Widening a float is exact, so these cases share the double's rules; -0.0f also takes
		// this path and keeps its sign.
		if (!std::isfinite(AsDouble) || (AsDouble == std::trunc(AsDouble) && std::fabs(AsDouble) <= Two53))
		{
			return FormatDouble(Buffer, Capacity, AsDouble);
		}
		// The float's own shortest form: 0.1f is written "0.1", not its double expansion.
		char* End = std::to_chars(Buffer, Buffer + Capacity, Value).ptr;
		for (const char* P = Buffer; P != End; ++P)
		{
			if (*P == '.' || *P == 'e')
			{
				return static_cast<SIZE_T>(End - Buffer);
			}
		}
		return static_cast<SIZE_T>(std::to_chars(Buffer, Buffer + Capacity, Value, std::chars_format::scientific).ptr - Buffer);
	}
}

// InOut must not be null and must outlive the writer, whose destructor may still append to it.
FJsonWriterBase::FJsonWriterBase(FString* InOut, bool bInPretty) : Out(*InOut), bPretty(bInPretty)
{
	Stack.reserve(16);
}

FJsonWriterBase::~FJsonWriterBase()
{
	Flush();
}

void FJsonWriterBase::MarkError()
{
	bError = true;
}

void FJsonWriterBase::Flush()
{
	if (Used != 0)
	{
		Out.AppendChars(Buffer, static_cast<int32>(Used));
		Used = 0;
	}
}

// Gives space for Count units but does not claim it: the caller writes there and then advances
// Used itself. Count must not exceed BufferSize, since a flush can free no more than that.
char16_t* FJsonWriterBase::Room(SIZE_T Count)
{
	if (BufferSize - Used < Count)
	{
		Flush();
	}
	return Buffer + Used;
}

void FJsonWriterBase::Put(char16_t C)
{
	if (Used == BufferSize)
	{
		Flush();
	}
	Buffer[Used++] = C;
}

void FJsonWriterBase::PutText(const char16_t* Text, SIZE_T Count)
{
	if (BufferSize - Used < Count)
	{
		Flush();
		// The flush comes before the direct append so that earlier units stay ahead of this text.
		// Text longer than the whole buffer skips it.
		if (Count > BufferSize)
		{
			Out.AppendChars(Text, static_cast<int32>(Count));
			return;
		}
	}
	std::memcpy(Buffer + Used, Text, Count * sizeof(char16_t));
	Used += Count;
}

void FJsonWriterBase::WriteAscii(const char* Text, SIZE_T Len)
{
	char16_t* W = Room(Len);
	for (SIZE_T Index = 0; Index < Len; ++Index)
	{
		W[Index] = static_cast<char16_t>(static_cast<unsigned char>(Text[Index]));
	}
	Used += Len;
}

void FJsonWriterBase::WriteNewLine(SIZE_T Depth)
{
	// Room cannot serve a line break this deep, so it goes out unit by unit, with Put flushing as
	// needed.
	if (Depth + 2 > BufferSize)
	{
		Put(u'\r');
		Put(u'\n');
		for (SIZE_T Index = 0; Index < Depth; ++Index)
		{
			Put(u'\t');
		}
		return;
	}
	char16_t* W = Room(Depth + 2);
	W[0] = u'\r';
	W[1] = u'\n';
	for (SIZE_T Index = 0; Index < Depth; ++Index)
	{
		W[2 + Index] = u'\t';
	}
	Used += Depth + 2;
}

void FJsonWriterBase::WriteQuoted(std::u16string_view Text)
{
	Put(u'"');
	// Run marks the start of the text not yet written, so plain stretches are copied in one piece.
	// For ab"c, ab is copied at the quote, then the escape is written, and c follows after the
	// loop.
	const char16_t* Run = Text.data();
	const char16_t* const End = Run + Text.size();
	const char16_t* P = Run;
	while (P != End)
	{
		if (End - P >= 4 && PlainUtf16Quad(P))
		{
			P += 4;
			continue;
		}
		if (NeedsEscape(*P))
		{
			PutText(Run, static_cast<SIZE_T>(P - Run));
			// Room may flush and reset Used, so the new count is taken from the end pointer rather
			// than added to the old one.
			Used = static_cast<SIZE_T>(WriteEscape(Room(6), *P) - Buffer);
			Run = P + 1;
		}
		++P;
	}
	PutText(Run, static_cast<SIZE_T>(End - Run));
	Put(u'"');
}

void FJsonWriterBase::WriteQuotedUtf8(std::string_view Text)
{
	Put(u'"');
	const unsigned char* P = reinterpret_cast<const unsigned char*>(Text.data());
	const unsigned char* const E = P + Text.size();
	while (P != E)
	{
		// Each step below writes at most eight units, so this much room lets a run go unchecked.
		constexpr SIZE_T StepRoom = 8;
		// At least half the buffer is free here, which must be no less than StepRoom or the inner
		// loop could not advance.
		char16_t* W = Room(BufferSize / 2);
		char16_t* const Limit = Buffer + BufferSize - StepRoom;
		while (P != E && W <= Limit)
		{
			if (E - P >= 8 && PlainAsciiOctet(P))
			{
				for (int32 Index = 0; Index < 8; ++Index)
				{
					W[Index] = P[Index];
				}
				P += 8;
				W += 8;
				continue;
			}
			if (*P < 0x80)
			{
				const uint32 C = *P++;
				// An escape takes two or six units and a plain character one, all within StepRoom.
				W = NeedsEscape(C) ? WriteEscape(W, C) : (*W = static_cast<char16_t>(C), W + 1);
				continue;
			}
			const uint32 Code = JsonUtf::DecodeOne(P, E);
			// Codes above the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600 after
			// the subtraction, giving 0xD83D and 0xDE00.
			if (Code >= 0x10000)
			{
				*W++ = static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10));
				*W++ = static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF));
			}
			else
			{
				*W++ = static_cast<char16_t>(Code);
			}
		}
		// W ran ahead of Used during the inner loop; Used must catch up before Room or Put is
		// called again.
		Used = static_cast<SIZE_T>(W - Buffer);
	}
	Put(u'"');
}

// Must run before any text of the value and before a container pushes its own scope, as it looks
// at the enclosing one. Misuse is flagged, yet the caller still writes its value.
void FJsonWriterBase::BeginValue(const FJsonIdentifierView* Identifier)
{
	if (Stack.empty())
	{
		// A name at the top level, or a second top-level value, is misuse; the text still goes out.
		if (!ensureMsgf(Identifier == nullptr && !bRootWritten, TEXT("JSON writer: a top-level value must be single and unnamed")))
		{
			MarkError();
		}
		return;
	}

	FScope& Scope = Stack.back();
	if (Scope.Kind == EScope::Object && bPendingIdentifier)
	{
		// WriteIdentifierPrefix already wrote the separator and the name.
		bPendingIdentifier = false;
		if (!ensureMsgf(Identifier == nullptr, TEXT("JSON writer: a field name was given twice")))
		{
			MarkError();
		}
		return;
	}

	// Only the first item goes without a comma. The flag is set before the name is checked, so an
	// item that lacks its name still counts.
	if (Scope.bHasItems)
	{
		Put(u',');
	}
	Scope.bHasItems = true;
	if (bPretty)
	{
		WriteNewLine(Stack.size());
	}

	if (Scope.Kind == EScope::Object)
	{
		if (!ensureMsgf(Identifier != nullptr, TEXT("JSON writer: a value inside an object needs a field name")))
		{
			MarkError();
			return;
		}
		WriteQuoted(Identifier->Get());
		Put(u':');
		if (bPretty)
		{
			Put(u' ');
		}
	}
	else if (!ensureMsgf(Identifier == nullptr, TEXT("JSON writer: an array element cannot have a field name")))
	{
		MarkError();
	}
}

void FJsonWriterBase::EndValue()
{
	if (Stack.empty())
	{
		// A complete top-level value is in the string at once, closed or not.
		bRootWritten = true;
		Flush();
	}
}

void FJsonWriterBase::BeginContainer(const FJsonIdentifierView* Identifier, EScope Kind)
{
	// The order matters: the comma, indentation and name belong to the parent scope, so the new
	// one is pushed afterwards.
	BeginValue(Identifier);
	Put(Kind == EScope::Object ? u'{' : u'[');
	Stack.push_back(FScope{Kind, false});
}

void FJsonWriterBase::EndContainer(EScope Kind)
{
	if (!ensureMsgf(!Stack.empty() && Stack.back().Kind == Kind && !bPendingIdentifier,
					TEXT("JSON writer: an end that does not match the open container")))
	{
		MarkError();
		// With no matching container open, nothing is written and the stack stays as it is. If
		// only a name was left without a value, the name is dropped as pending and the container
		// still closes.
		if (Stack.empty() || Stack.back().Kind != Kind)
		{
			return;
		}
		bPendingIdentifier = false;
	}
	const bool bHadItems = Stack.back().bHasItems;
	// Popping first puts the closing bracket at the parent's depth: items two levels deep have two
	// tabs, their bracket one. An empty container stays on one line, as {} or [].
	Stack.pop_back();
	if (bPretty && bHadItems)
	{
		WriteNewLine(Stack.size());
	}
	Put(Kind == EScope::Object ? u'}' : u']');
	EndValue();
}

void FJsonWriterBase::WriteObjectStart() { BeginContainer(nullptr, EScope::Object); }
void FJsonWriterBase::WriteObjectStart(FJsonIdentifierView Identifier) { BeginContainer(&Identifier, EScope::Object); }
void FJsonWriterBase::WriteObjectEnd() { EndContainer(EScope::Object); }
void FJsonWriterBase::WriteArrayStart() { BeginContainer(nullptr, EScope::Array); }
void FJsonWriterBase::WriteArrayStart(FJsonIdentifierView Identifier) { BeginContainer(&Identifier, EScope::Array); }
void FJsonWriterBase::WriteArrayEnd() { EndContainer(EScope::Array); }

void FJsonWriterBase::WriteStringValue(const FJsonIdentifierView* Identifier, std::u16string_view Value)
{
	BeginValue(Identifier);
	WriteQuoted(Value);
	EndValue();
}

void FJsonWriterBase::WriteUtf8StringValue(const FJsonIdentifierView* Identifier, std::string_view Utf8)
{
	BeginValue(Identifier);
	WriteQuotedUtf8(Utf8);
	EndValue();
}

void FJsonWriterBase::WriteInt64(const FJsonIdentifierView* Identifier, int64 Value)
{
	BeginValue(Identifier);
	// This local hides the member Buffer, which WriteAscii fills. The longest int64,
	// -9223372036854775808, takes 20 characters.
	char Buffer[24];
	WriteAscii(Buffer, static_cast<SIZE_T>(std::to_chars(Buffer, Buffer + sizeof(Buffer), Value).ptr - Buffer));
	EndValue();
}

void FJsonWriterBase::WriteUInt64(const FJsonIdentifierView* Identifier, uint64 Value)
{
	BeginValue(Identifier);
	char Buffer[24];
	WriteAscii(Buffer, static_cast<SIZE_T>(std::to_chars(Buffer, Buffer + sizeof(Buffer), Value).ptr - Buffer));
	EndValue();
}

void FJsonWriterBase::WriteDouble(const FJsonIdentifierView* Identifier, double Value)
{
	BeginValue(Identifier);
	char Buffer[40];
	WriteAscii(Buffer, FormatDouble(Buffer, sizeof(Buffer), Value));
	EndValue();
}

void FJsonWriterBase::WriteValue(bool Value)
{
	BeginValue(nullptr);
	if (Value)
	{
		PutText(u"true", 4);
	}
	else
	{
		PutText(u"false", 5);
	}
	EndValue();
}

void FJsonWriterBase::WriteValue(float Value)
{
	BeginValue(nullptr);
	char Buffer[40];
	WriteAscii(Buffer, FormatFloat(Buffer, sizeof(Buffer), Value));
	EndValue();
}

void FJsonWriterBase::WriteValue(double Value) { WriteDouble(nullptr, Value); }

void FJsonWriterBase::WriteNull()
{
	BeginValue(nullptr);
	PutText(u"null", 4);
	EndValue();
}

void FJsonWriterBase::WriteRawJSONValue(const FString& Value)
{
	// The text is copied without parsing, escaping or indenting and counts as one value, so the
	// caller must pass exactly one complete JSON value; Close cannot tell otherwise.
	BeginValue(nullptr);
	PutText(*Value, static_cast<SIZE_T>(Value.Len()));
	EndValue();
}

void FJsonWriterBase::WriteValue(FJsonIdentifierView Identifier, bool Value)
{
	BeginValue(&Identifier);
	if (Value)
	{
		PutText(u"true", 4);
	}
	else
	{
		PutText(u"false", 5);
	}
	EndValue();
}

void FJsonWriterBase::WriteValue(FJsonIdentifierView Identifier, float Value)
{
	BeginValue(&Identifier);
	char Buffer[40];
	WriteAscii(Buffer, FormatFloat(Buffer, sizeof(Buffer), Value));
	EndValue();
}

void FJsonWriterBase::WriteValue(FJsonIdentifierView Identifier, double Value) { WriteDouble(&Identifier, Value); }

void FJsonWriterBase::WriteNull(FJsonIdentifierView Identifier)
{
	BeginValue(&Identifier);
	PutText(u"null", 4);
	EndValue();
}

void FJsonWriterBase::WriteRawJSONValue(FJsonIdentifierView Identifier, const FString& Value)
{
	BeginValue(&Identifier);
	PutText(*Value, static_cast<SIZE_T>(Value.Len()));
	EndValue();
}

// Writes a name now and leaves its value to the next call, which must be one without a name. On
// misuse nothing is written.
void FJsonWriterBase::WriteIdentifierPrefix(FJsonIdentifierView Identifier)
{
	if (!ensureMsgf(!Stack.empty() && Stack.back().Kind == EScope::Object && !bPendingIdentifier,
					TEXT("JSON writer: a field name outside an object, or two in a row")))
	{
		MarkError();
		return;
	}
	// The flag is set only after this call; set earlier, BeginValue would take the name as already
	// written and report a duplicate.
	BeginValue(&Identifier);
	bPendingIdentifier = true;
}

bool FJsonWriterBase::Close()
{
	// The text reaches the string even when the result is false, as with an unclosed container or
	// no value at all.
	Flush();
	return !bError && Stack.empty() && bRootWritten && !bPendingIdentifier;
}
