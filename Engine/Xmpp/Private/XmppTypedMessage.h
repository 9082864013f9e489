// The body of a typed message (see XmppMessages.h): {"type":...,"payload":...,"timestamp":...}.
#pragma once

#include "CoreMinimal.h"

#include <string>

namespace XmppTypedMessage
{
	// The body as UTF-8.
	std::string Encode(const FString& Type, const FString& Payload, const FDateTime& Timestamp);

	struct FDecoded
	{
		FString Type;
		FString Payload;
		bool bHasTimestamp = false;
		FDateTime Timestamp;
	};
	// False (OutError says why) when Body is not a JSON object with a non-empty string "type".
	bool Decode(const std::string& Body, FDecoded& Out, FString& OutError);

	// Text as a JSON string literal, quotes included. Also escapes U+FFFE and U+FFFF, which may
	// not appear in XML.
	std::string QuoteJsonString(const std::string& Utf8);
}

namespace XmppText
{
	// Drops the characters that XML 1.0 does not allow in text (control characters other than
	// tab, line feed and carriage return; U+FFFE, U+FFFF): a server ends the stream of a client
	// that sends one.
	std::string ForXml(const std::string& Utf8);
}
