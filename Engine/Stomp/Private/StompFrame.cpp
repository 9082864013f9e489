/*
 * Turns STOMP frames into wire bytes and reads them back from a stream that may be cut at any
 * byte. On the way in, FStompFrameParser::Feed appends to one buffer and calls ParseOne until it
 * wants more bytes or fails; the stage and offsets kept between calls let a half-received frame go
 * on where it stopped. Writing and parsing share one test for which commands leave headers
 * unescaped, so both directions agree. The UTF-8 validator stands apart from the parser and
 * likewise carries its state from one piece to the next.
 */
#include "StompFrame.h"

#include <algorithm>
#include <cstring>

namespace
{
bool IsUnescapedCommand(const std::string& Command)
{
	return Command == "CONNECT" || Command == "CONNECTED" || Command == "STOMP";
}

// Works byte by byte even on UTF-8, since the four escaped characters are ASCII and never occur
// inside a multi-byte sequence.
void AppendEscaped(std::string& Out, const std::string& Text)
{
	for (const char C : Text)
	{
		switch (C)
		{
		case '\\': Out += "\\\\"; break;
		case '\n': Out += "\\n"; break;
		case '\r': Out += "\\r"; break;
		case ':': Out += "\\c"; break;
		default: Out += C; break;
		}
	}
}

// On false, Out holds whatever was decoded before the bad escape. A lone backslash at the end
// fails too. The text a\cb gives a:b.
bool Unescape(const std::string& Text, std::string& Out)
{
	Out.clear();
	Out.reserve(Text.size());
	for (size_t Index = 0; Index < Text.size(); ++Index)
	{
		const char C = Text[Index];
		if (C != '\\')
		{
			Out += C;
			continue;
		}
		if (++Index >= Text.size())
		{
			return false;
		}
		switch (Text[Index])
		{
		case '\\': Out += '\\'; break;
		case 'n': Out += '\n'; break;
		case 'r': Out += '\r'; break;
		case 'c': Out += ':'; break;
		default: return false; // undefined escapes are fatal in 1.2
		}
	}
	return true;
}

bool ParseLength(const std::string& Text, size_t& OutLength)
{
	// Twelve digits stay far below the range of a 64-bit size_t, so the sum below needs no
	// overflow check; the caller applies the real size limit.
	if (Text.empty() || Text.size() > 12)
	{
		return false;
	}
	size_t Value = 0;
	for (const char C : Text)
	{
		if (C < '0' || C > '9')
		{
			return false;
		}
		Value = Value * 10 + static_cast<size_t>(C - '0');
	}
	OutLength = Value;
	return true;
}
} // namespace

const std::string* FStompFrame::FindHeader(const std::string& Name) const
{
	for (const auto& [Key, Value] : Headers)
	{
		if (Key == Name)
		{
			return &Value;
		}
	}
	return nullptr;
}

// A missing header and an empty one both give an empty string; FindHeader tells them apart.
std::string FStompFrame::GetHeader(const std::string& Name) const
{
	const std::string* Value = FindHeader(Name);
	return Value ? *Value : std::string();
}

namespace StompFrame
{
std::string Write(const FStompFrame& Frame)
{
	const bool bEscape = !IsUnescapedCommand(Frame.Command);
	std::string Out;
	Out.reserve(Frame.Command.size() + Frame.Body.size() + 64 * (Frame.Headers.size() + 1));
	Out += Frame.Command;
	Out += '\n';
	for (const auto& [Name, Value] : Frame.Headers)
	{
		// A caller's own length is dropped: lookup takes the first value, so a stale one would win
		// over the real body size written below.
		if (Name == "content-length")
		{
			continue;
		}
		// Unescaped values go out as they are, and a line break in one would start a new header
		// line. IsValidUnescapedValue is the test for that.
		if (bEscape)
		{
			AppendEscaped(Out, Name);
			Out += ':';
			AppendEscaped(Out, Value);
		}
		else
		{
			Out += Name;
			Out += ':';
			Out += Value;
		}
		Out += '\n';
	}
	if (!Frame.Body.empty())
	{
		Out += "content-length:";
		Out += std::to_string(Frame.Body.size());
		Out += '\n';
	}
	Out += '\n';
	Out += Frame.Body;
	Out += '\0';
	return Out;
}

bool IsValidUnescapedValue(const std::string& Value)
{
	// The explicit length 3 keeps the NUL in the search set; without it the string would end
	// before the NUL.
	return Value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool ParseHeartbeat(const std::string& Value, int64_t& OutFirstMs, int64_t& OutSecondMs)
{
	OutFirstMs = OutSecondMs = 0;
	int64_t Parts[2] = {0, 0};
	size_t Index = 0;
	for (int Part = 0; Part < 2; ++Part)
	{
		while (Index < Value.size() && Value[Index] == ' ')
		{
			++Index;
		}
		const size_t Start = Index;
		// Digits beyond the limit only keep the value at the limit: no overflow.
		for (; Index < Value.size() && Value[Index] >= '0' && Value[Index] <= '9'; ++Index)
		{
			Parts[Part] = std::min<int64_t>(Parts[Part] * 10 + (Value[Index] - '0'), MaxHeartbeatMs);
		}
		while (Index < Value.size() && Value[Index] == ' ')
		{
			++Index;
		}
		// Index equals Start only when no digit was read, as leading spaces are already skipped.
		// For the first number the test also steps over the comma, so "10000,0" goes on at the 0.
		if (Index == Start || (Part == 0 && (Index >= Value.size() || Value[Index++] != ',')))
		{
			return false;
		}
	}
	if (Index != Value.size())
	{
		return false;
	}
	OutFirstMs = Parts[0];
	OutSecondMs = Parts[1];
	return true;
}
} // namespace StompFrame

bool FUtf8Validator::Feed(const char* Data, size_t Size)
{
	for (size_t Index = 0; Index < Size && !bFailed; ++Index)
	{
		const unsigned char Byte = static_cast<unsigned char>(Data[Index]);
		if (Needed > 0)
		{
			if ((Byte & 0xC0) != 0x80)
			{
				bFailed = true;
				break;
			}
			Code = (Code << 6) | (Byte & 0x3F);
			// Only the whole code point shows overlong forms, surrogates and values past the
			// Unicode range. The bytes C0 AF give 0x2F, below the two-byte minimum 0x80, and fail.
			if (--Needed == 0 && (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)))
			{
				bFailed = true;
			}
			continue;
		}
		if (Byte < 0x80)
		{
			continue;
		}
		if ((Byte & 0xE0) == 0xC0)
		{
			Needed = 1;
			Code = Byte & 0x1F;
			Min = 0x80;
		}
		else if ((Byte & 0xF0) == 0xE0)
		{
			Needed = 2;
			Code = Byte & 0x0F;
			Min = 0x800;
		}
		else if ((Byte & 0xF8) == 0xF0)
		{
			Needed = 3;
			Code = Byte & 0x07;
			Min = 0x10000;
		}
		else
		{
			bFailed = true;
		}
	}
	return !bFailed;
}

bool FUtf8Validator::IsValid(const std::string& Text)
{
	FUtf8Validator Validator;
	return Validator.Feed(Text.data(), Text.size()) && Validator.IsComplete();
}

// The line and body offsets need no clearing: ParseOne sets them afresh as it enters the stages
// that use them.
void FStompFrameParser::Reset()
{
	Buffer.clear();
	FrameStart = 0;
	Heartbeats = 0;
	bFailed = false;
	Stage = EStage::Idle;
	Pending = FStompFrame();
}

// Frames completed before an error in the same call are still in OutFrames when this returns
// false.
bool FStompFrameParser::Feed(const char* Data, size_t Size, std::vector<FStompFrame>& OutFrames, std::string& OutError)
{
	if (bFailed)
	{
		OutError = "the stream already failed";
		return false;
	}
	Buffer.append(Data, Size);
	for (;;)
	{
		FStompFrame Frame;
		const int Result = ParseOne(Frame, OutError);
		if (Result < 0)
		{
			bFailed = true;
			Buffer.clear();
			FrameStart = 0;
			return false;
		}
		if (Result == 0)
		{
			break;
		}
		OutFrames.push_back(std::move(Frame));
	}
	// Consumed bytes go once per call, not once per frame.
	Buffer.erase(0, FrameStart);
	// The offsets of a half-read frame count from FrameStart, so they stay right after the erase.
	FrameStart = 0;
	// Only an unfinished frame is left here, so this bounds the memory taken by a line or body
	// that never ends.
	if (Buffer.size() > MaxFrameBytes)
	{
		OutError = TooLarge();
		bFailed = true;
		Buffer.clear();
		return false;
	}
	return true;
}

int FStompFrameParser::ParseOne(FStompFrame& OutFrame, std::string& OutError)
{
	if (Stage == EStage::Idle)
	{
		// End-of-line bytes between frames are heart-beats.
		while (FrameStart < Buffer.size() && (Buffer[FrameStart] == '\n' || Buffer[FrameStart] == '\r'))
		{
			// Only the line feed counts, so a CR LF pair is one heart-beat.
			if (Buffer[FrameStart] == '\n')
			{
				++Heartbeats;
			}
			++FrameStart;
		}
		if (FrameStart >= Buffer.size())
		{
			return 0;
		}
		Stage = EStage::Command;
		Pending = FStompFrame();
		LineStart = 0;
	}

	// Command and headers end at the first empty line. Lines already read are not read again.
	std::string Line;
	auto NextLine = [this, &Line]() -> bool
	{
		const size_t From = FrameStart + LineStart;
		const size_t End = Buffer.find('\n', From);
		if (End == std::string::npos)
		{
			return false;
		}
		size_t LineEnd = End;
		// The first test keeps an empty line from looking at a byte before its own start.
		if (LineEnd > From && Buffer[LineEnd - 1] == '\r')
		{
			--LineEnd;
		}
		Line.assign(Buffer, From, LineEnd - From);
		LineStart = End + 1 - FrameStart;
		return true;
	};
	while (Stage == EStage::Command || Stage == EStage::Headers)
	{
		if (!NextLine())
		{
			return 0;
		}
		if (Stage == EStage::Command)
		{
			if (Line.empty() || Line.find('\0') != std::string::npos)
			{
				OutError = "malformed command line";
				return -1;
			}
			Pending.Command = Line;
			bPendingEscaped = !IsUnescapedCommand(Pending.Command);
			Stage = EStage::Headers;
			continue;
		}
		if (Line.empty())
		{
			Stage = EStage::Body;
			BodyStart = LineStart;
			NulScanFrom = BodyStart;
			bHasLength = false;
			if (const std::string* Length = Pending.FindHeader("content-length"))
			{
				if (!ParseLength(*Length, BodyLength) || BodyLength > MaxFrameBytes)
				{
					OutError = "bad content-length";
					return -1;
				}
				// The declared length is enough to refuse an oversized frame before its body is
				// buffered; the extra 1 is the closing NUL.
				if (BodyStart + BodyLength + 1 > MaxFrameBytes)
				{
					OutError = TooLarge();
					return -1;
				}
				bHasLength = true;
			}
			break;
		}
		if (Pending.Headers.size() >= MaxHeaders)
		{
			OutError = "more than " + std::to_string(MaxHeaders) + " headers";
			return -1;
		}
		// The split comes before unescaping, so an escaped colon in a name is not taken for the
		// separator. Later plain colons stay in the value: a:b:c gives a and b:c.
		const size_t Colon = Line.find(':');
		if (Colon == std::string::npos || Colon == 0)
		{
			OutError = "malformed header line";
			return -1;
		}
		std::string Name;
		std::string Value;
		if (bPendingEscaped)
		{
			if (!Unescape(Line.substr(0, Colon), Name) || !Unescape(Line.substr(Colon + 1), Value))
			{
				OutError = "undefined escape sequence in a header";
				return -1;
			}
		}
		else
		{
			Name = Line.substr(0, Colon);
			Value = Line.substr(Colon + 1);
		}
		Pending.AddHeader(std::move(Name), std::move(Value));
	}

	size_t BodyEnd = 0;
	// With a length the body may hold NUL bytes, so the end is counted, not searched. BodyStart 30
	// and BodyLength 5 need 36 bytes, with the NUL at offset 35.
	if (bHasLength)
	{
		if (Buffer.size() - FrameStart < BodyStart + BodyLength + 1)
		{
			return 0;
		}
		if (Buffer[FrameStart + BodyStart + BodyLength] != '\0')
		{
			OutError = "frame does not end in NUL after content-length bytes";
			return -1;
		}
		BodyEnd = BodyStart + BodyLength;
	}
	else
	{
		const size_t Nul = Buffer.find('\0', FrameStart + NulScanFrom);
		if (Nul == std::string::npos)
		{
			// Everything up to here has been searched, so the next call looks at new bytes only.
			NulScanFrom = Buffer.size() - FrameStart;
			return 0;
		}
		BodyEnd = Nul - FrameStart;
		// The limit holds for a frame that arrives in one piece as for one that arrives in many.
		if (BodyEnd + 1 > MaxFrameBytes)
		{
			OutError = TooLarge();
			return -1;
		}
	}
	OutFrame = std::move(Pending);
	OutFrame.Body.assign(Buffer, FrameStart + BodyStart, BodyEnd - BodyStart);
	// Steps past the NUL as well; the bytes are erased later by Feed, which may first take more
	// frames from the same buffer.
	FrameStart += BodyEnd + 1;
	Stage = EStage::Idle;
	return 1;
}
