/*
 * Turns a type, a payload and a timestamp into one JSON body and back, and makes text fit for XML.
 * Encode embeds a payload that is a whole JSON object or array as it stands and quotes any other
 * as a string. Decode runs RapidJSON's event parser over the body, while FBodyHandler collects the
 * root's members and notes where a non-string payload lies, so that its text can be cut out
 * unchanged. The quoting escapes the characters that ForXml would drop, so they survive the trip
 * through a stanza.
 */
#include "XmppTypedMessage.h"

// The parser's templates live in a namespace of this module's own, so that they never share a
// definition with the JSON module's, which reads 16 bytes at a time past the end of its text.
#define RAPIDJSON_NAMESPACE KovoXmppRapidJson
#define RAPIDJSON_NAMESPACE_BEGIN namespace KovoXmppRapidJson {
#define RAPIDJSON_NAMESPACE_END }
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
namespace rapidjson = KovoXmppRapidJson;

namespace
{
// The iterative parser keeps its nesting on a heap stack, so deeply nested input cannot exhaust
// the thread's. FBodyHandler's end positions also depend on it.
constexpr unsigned ParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

// U+FFFE and U+FFFF in UTF-8.
bool IsXmlNonCharacterAt(const std::string& Utf8, size_t Index)
{
	// The bytes are EF BF BE and EF BF BF. The bound comes first, so a sequence cut short by the
	// end of the text is no match.
	return Index + 2 < Utf8.size() && static_cast<unsigned char>(Utf8[Index]) == 0xEF && static_cast<unsigned char>(Utf8[Index + 1]) == 0xBF
		&& (static_cast<unsigned char>(Utf8[Index + 2]) == 0xBE || static_cast<unsigned char>(Utf8[Index + 2]) == 0xBF);
}

bool HasXmlNonCharacter(const std::string& Utf8)
{
	for (size_t Index = 0; Index < Utf8.size(); ++Index)
	{
		if (IsXmlNonCharacterAt(Utf8, Index))
		{
			return true;
		}
	}
	return false;
}

// A payload embedded as it is: a whole JSON object or array.
bool IsJsonContainer(const std::string& Utf8)
{
	// Scalars are turned away here: the payload 42 travels as the string "42", and Decode gives
	// back the same text.
	const size_t First = Utf8.find_first_not_of(" \t\r\n");
	if (First == std::string::npos || (Utf8[First] != '{' && Utf8[First] != '['))
	{
		return false;
	}
	rapidjson::BaseReaderHandler<> Ignore;
	rapidjson::StringStream Stream(Utf8.c_str());
	rapidjson::Reader Reader;
	// The text must be all JSON (a NUL inside would end the stream early) and well-formed UTF-8
	// before the parser sees it.
	return Utf8.find('\0') == std::string::npos && StringConv::FindInvalidUtf8(Utf8) == Utf8.size()
		&& !Reader.Parse<ParseFlags>(Stream, Ignore).IsError();
}

// Keeps positions exact: RapidJSON parses a plain StringStream through a private copy.
struct FTrackedStream : rapidjson::StringStream
{
	using rapidjson::StringStream::StringStream;
};

// Reads the members of the root object; the payload's text is cut from the body by position.
struct FBodyHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FBodyHandler>
{
	explicit FBodyHandler(const std::string& InBody, FTrackedStream& InStream) : Body(InBody), Stream(InStream) {}

	const std::string& Body;
	FTrackedStream& Stream;
	int Depth = 0;
	// Stays false for an array or scalar root and for text that fails before any value starts.
	bool bRootIsObject = false;
	std::string CurrentKey;
	// Offset in Body just past the closing quote of the latest root key.
	size_t KeyEnd = 0;

	bool bHasType = false;
	std::string Type;
	bool bHasTimestamp = false;
	std::string Timestamp;
	bool bHasPayload = false;
	bool bPayloadIsString = false;
	std::string PayloadString;
	size_t PayloadStart = 0;
	size_t PayloadEnd = 0;

	// Depth 1 means directly inside the root, so a nested "payload" key does not count. Once one
	// payload is complete, later duplicates are ignored.
	bool IsPayloadValue() const { return Depth == 1 && CurrentKey == "payload" && !bHasPayload; }

	// Scalar events arrive after the value has been read, when the stream stands at its end, so
	// the start is found from the key instead. In {"payload":42} KeyEnd is 10, the colon is
	// skipped to give 11, and Tell() gives 13 as the end.
	size_t ValueStart() const
	{
		size_t At = KeyEnd;
		while (At < Body.size() && (Body[At] == ' ' || Body[At] == '\t' || Body[At] == '\r' || Body[At] == '\n' || Body[At] == ':'))
		{
			++At;
		}
		return At;
	}

	bool Scalar()
	{
		if (Depth == 0)
		{
			// Returning false stops the parse, which then reports an error.
			return false;
		}
		if (IsPayloadValue())
		{
			bHasPayload = true;
			PayloadStart = ValueStart();
			PayloadEnd = Stream.Tell();
		}
		return true;
	}

	bool Default() { return Scalar(); }
	bool String(const char* Str, rapidjson::SizeType Length, bool)
	{
		if (Depth == 1)
		{
			if (CurrentKey == "type" && !bHasType)
			{
				bHasType = true;
				Type.assign(Str, Length);
				return true;
			}
			if (CurrentKey == "timestamp" && !bHasTimestamp)
			{
				bHasTimestamp = true;
				Timestamp.assign(Str, Length);
				return true;
			}
			if (IsPayloadValue())
			{
				bHasPayload = true;
				bPayloadIsString = true;
				// Str has its escapes resolved already, so a string payload is stored here rather
				// than cut from Body.
				PayloadString.assign(Str, Length);
				return true;
			}
		}
		return Scalar();
	}
	bool StartContainer()
	{
		if (Depth == 0)
		{
			bRootIsObject = true;
		}
		else if (IsPayloadValue())
		{
			PayloadStart = ValueStart();
		}
		++Depth;
		return true;
	}
	bool EndContainer()
	{
		// Back at depth 1, the container just closed was a direct value of the root. In
		// {"payload":[1,2]} the start is 11 and the closing bracket lies at 15, so the end is 16
		// and the cut text is [1,2].
		--Depth;
		if (Depth == 1 && CurrentKey == "payload" && !bHasPayload)
		{
			bHasPayload = true;
			// The iterative parser reports the end before it takes the closing bracket.
			PayloadEnd = Stream.Tell() + 1;
		}
		return true;
	}
	bool StartObject() { return StartContainer(); }
	bool EndObject(rapidjson::SizeType) { return EndContainer(); }
	bool StartArray()
	{
		// The root must be an object.
		return Depth == 0 ? false : StartContainer();
	}
	bool EndArray(rapidjson::SizeType) { return EndContainer(); }
	bool Key(const char* Str, rapidjson::SizeType Length, bool)
	{
		if (Depth == 1)
		{
			// Nested keys are not recorded, so CurrentKey still reads "payload" when a payload
			// container ends.
			CurrentKey.assign(Str, Length);
			KeyEnd = Stream.Tell();
		}
		return true;
	}
};
} // namespace

std::string XmppTypedMessage::QuoteJsonString(const std::string& Utf8)
{
	static const char Hex[] = "0123456789abcdef";
	std::string Out;
	Out.reserve(Utf8.size() + 2);
	Out += '"';
	for (size_t Index = 0; Index < Utf8.size(); ++Index)
	{
		const unsigned char C = static_cast<unsigned char>(Utf8[Index]);
		switch (C)
		{
		case '"':
			Out += "\\\"";
			break;
		case '\\':
			Out += "\\\\";
			break;
		case '\n':
			Out += "\\n";
			break;
		case '\r':
			Out += "\\r";
			break;
		case '\t':
			Out += "\\t";
			break;
		default:
			if (C < 0x20)
			{
				Out += "\\u00";
				Out += Hex[C >> 4];
				Out += Hex[C & 0xF];
			}
			else if (IsXmlNonCharacterAt(Utf8, Index))
			{
				Out += static_cast<unsigned char>(Utf8[Index + 2]) == 0xBE ? "\\ufffe" : "\\uffff";
				// The loop's own step takes the third byte.
				Index += 2;
			}
			else
			{
				Out += static_cast<char>(C);
			}
		}
	}
	Out += '"';
	return Out;
}

std::string XmppTypedMessage::Encode(const FString& Type, const FString& Payload, const FDateTime& Timestamp)
{
	const std::string PayloadUtf8 = Payload.ToUtf8();
	std::string Body = "{\"type\":" + QuoteJsonString(Type.ToUtf8()) + ",\"payload\":";
	// ForXml would strip a raw non-character from embedded JSON. Quoting the whole payload escapes
	// it, and Decode still returns the same text, though as a string payload.
	if (IsJsonContainer(PayloadUtf8) && !HasXmlNonCharacter(PayloadUtf8))
	{
		Body += PayloadUtf8;
	}
	else
	{
		Body += QuoteJsonString(PayloadUtf8);
	}
	Body += ",\"timestamp\":" + QuoteJsonString(Timestamp.ToIso8601().ToUtf8()) + "}";
	return Body;
}

// Out is written only after every check has passed, so a failure leaves it untouched and sets
// OutError.
bool XmppTypedMessage::Decode(const std::string& Body, FDecoded& Out, FString& OutError)
{
	// The string stream takes a NUL as the end of the text, so whatever followed it would go
	// unread.
	if (Body.find('\0') != std::string::npos)
	{
		OutError = TEXT("body holds a NUL character");
		return false;
	}
	// The parser's own check reads past the end of a sequence cut short by the end of the text.
	const SIZE_T Invalid = StringConv::FindInvalidUtf8(Body);
	if (Invalid != Body.size())
	{
		OutError = FString::Printf(TEXT("body is not valid UTF-8 at offset %d"), static_cast<int32>(Invalid));
		return false;
	}
	FTrackedStream Stream(Body.c_str());
	FBodyHandler Handler(Body, Stream);
	rapidjson::Reader Reader;
	const rapidjson::ParseResult Result = Reader.Parse<ParseFlags>(Stream, Handler);
	// Tested before the parse error because a refused root also shows up as one, and this message
	// says more. A body cut short after its opening brace passes here and gets the syntax error
	// with its offset.
	if (!Handler.bRootIsObject)
	{
		OutError = TEXT("body is not a JSON object");
		return false;
	}
	if (Result.IsError())
	{
		OutError = FString::Printf(TEXT("body is not valid JSON: %s at offset %d"), UTF8_TO_TCHAR(rapidjson::GetParseError_En(Result.Code())),
			static_cast<int32>(Result.Offset()));
		return false;
	}
	if (!Handler.bHasType || Handler.Type.empty())
	{
		OutError = TEXT("body has no \"type\"");
		return false;
	}
	Out.Type = FString::FromUtf8(Handler.Type);
	if (Handler.bPayloadIsString)
	{
		Out.Payload = FString::FromUtf8(Handler.PayloadString);
	}
	else if (Handler.bHasPayload)
	{
		Out.Payload = FString::FromUtf8(std::string_view(Body).substr(Handler.PayloadStart, Handler.PayloadEnd - Handler.PayloadStart));
	}
	else
	{
		Out.Payload.Empty();
	}
	// A missing or unreadable timestamp does not fail the message; bHasTimestamp tells whether
	// Out.Timestamp may be used.
	Out.bHasTimestamp = Handler.bHasTimestamp && FDateTime::ParseIso8601(*FString::FromUtf8(Handler.Timestamp), Out.Timestamp);
	return true;
}

// Drops what XML 1.0 cannot hold even when escaped: control characters other than tab, line feed
// and carriage return, and the two non-characters. The bytes 'a', 0x01, 'b' become "ab". Markup
// characters such as '&' pass through, since libstrophe escapes them when it renders the stanza.
std::string XmppText::ForXml(const std::string& Utf8)
{
	std::string Out;
	Out.reserve(Utf8.size());
	for (size_t Index = 0; Index < Utf8.size(); ++Index)
	{
		const unsigned char C = static_cast<unsigned char>(Utf8[Index]);
		if (C < 0x20 && C != '\t' && C != '\n' && C != '\r')
		{
			continue;
		}
		if (IsXmlNonCharacterAt(Utf8, Index))
		{
			Index += 2;
			continue;
		}
		Out += static_cast<char>(C);
	}
	return Out;
}
