// Checks on the parts of an address that this module writes into a stanza. A server ends the
// stream of a client that sends a character XML cannot carry, or a stanza that is too big; so a
// part that comes from elsewhere (a backend's answer, another user's message) is checked before
// it is written, and refused on its own.
#pragma once

#include "CoreMinimal.h"

namespace XmppAddress
{
	// Longest local part, domain or resource that a server accepts, in bytes.
	constexpr int32 MaxPartBytes = 1023;

	// A user or room id (the part before '@'): not empty, within the bound, and free of control
	// characters, white space, '@', '/', the XML-special characters and the non-characters
	// U+FFFE and U+FFFF. Room ids also refuse ':' (bAllowColon false).
	bool IsValidLocalPart(const FString& Part, bool bAllowColon = true);
	// A domain: as a local part (':' refused).
	bool IsValidDomain(const FString& Domain);
	// A resource or room nickname: not empty, within the bound, no control characters and no
	// U+FFFE or U+FFFF.
	bool IsValidResource(const FString& Resource);
	// Id, domain (when given) and resource (when given) of an address to send to.
	bool IsValidRecipient(const FString& Id, const FString& Domain, const FString& Resource);

	// A part as a log may show it: control characters escaped, cut after a few dozen characters
	// with the full length noted.
	FString Describe(const FString& Part);
}
