#include "StompFrame.h"

#include <cstring>

namespace
{
bool IsUnescapedCommand(const std::string& Command)
{
	return Command == "CONNECT" || Command == "CONNECTED" || Command == "STOMP";
}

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
		if (Name == "content-length")
		{
			continue;
		}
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
	return Value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}
} // namespace StompFrame

void FStompFrameParser::Reset()
{
	Buffer.clear();
	Heartbeats = 0;
	bFailed = false;
}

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
			return false;
		}
		if (Result == 0)
		{
			break;
		}
		OutFrames.push_back(std::move(Frame));
	}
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
	// End-of-line bytes between frames are heart-beats.
	size_t Start = 0;
	while (Start < Buffer.size() && (Buffer[Start] == '\n' || Buffer[Start] == '\r'))
	{
		if (Buffer[Start] == '\n')
		{
			++Heartbeats;
		}
		++Start;
	}
	if (Start > 0)
	{
		Buffer.erase(0, Start);
	}
	if (Buffer.empty())
	{
		return 0;
	}

	// Command and headers end at the first empty line.
	size_t Pos = 0;
	auto NextLine = [this, &Pos](std::string& OutLine) -> bool
	{
		const size_t End = Buffer.find('\n', Pos);
		if (End == std::string::npos)
		{
			return false;
		}
		size_t LineEnd = End;
		if (LineEnd > Pos && Buffer[LineEnd - 1] == '\r')
		{
			--LineEnd;
		}
		OutLine.assign(Buffer, Pos, LineEnd - Pos);
		Pos = End + 1;
		return true;
	};

	std::string Line;
	if (!NextLine(Line))
	{
		return 0;
	}
	if (Line.empty() || Line.find('\0') != std::string::npos)
	{
		OutError = "malformed command line";
		return -1;
	}
	OutFrame.Command = Line;
	const bool bEscaped = !IsUnescapedCommand(OutFrame.Command);
	for (;;)
	{
		if (!NextLine(Line))
		{
			return 0;
		}
		if (Line.empty())
		{
			break;
		}
		const size_t Colon = Line.find(':');
		if (Colon == std::string::npos || Colon == 0)
		{
			OutError = "malformed header line";
			return -1;
		}
		std::string Name;
		std::string Value;
		if (bEscaped)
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
		OutFrame.AddHeader(std::move(Name), std::move(Value));
	}

	const size_t BodyStart = Pos;
	size_t BodyEnd = std::string::npos;
	if (const std::string* Length = OutFrame.FindHeader("content-length"))
	{
		size_t BodyLength = 0;
		if (!ParseLength(*Length, BodyLength) || BodyLength > MaxFrameBytes)
		{
			OutError = "bad content-length";
			return -1;
		}
		if (BodyStart + BodyLength + 1 > MaxFrameBytes)
		{
			OutError = TooLarge();
			return -1;
		}
		if (Buffer.size() < BodyStart + BodyLength + 1)
		{
			return 0;
		}
		if (Buffer[BodyStart + BodyLength] != '\0')
		{
			OutError = "frame does not end in NUL after content-length bytes";
			return -1;
		}
		BodyEnd = BodyStart + BodyLength;
	}
	else
	{
		BodyEnd = Buffer.find('\0', BodyStart);
		if (BodyEnd == std::string::npos)
		{
			return 0;
		}
		// The limit holds for a frame that arrives in one piece as for one that arrives in many.
		if (BodyEnd + 1 > MaxFrameBytes)
		{
			OutError = TooLarge();
			return -1;
		}
	}
	OutFrame.Body.assign(Buffer, BodyStart, BodyEnd - BodyStart);
	Buffer.erase(0, BodyEnd + 1);
	return 1;
}
