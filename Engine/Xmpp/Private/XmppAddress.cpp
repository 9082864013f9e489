/*
 * Decides by character and by UTF-8 length whether a part may go into an address, and renders
 * doubtful parts for logs. The checks change nothing and only answer yes or no, so a caller has to
 * run them before it builds an address.
 */
#include "XmppAddress.h"

namespace
{
constexpr int32 MaxDescribedChars = 48;

bool IsNonCharacter(TCHAR C)
{
	return C == 0xFFFE || C == 0xFFFF;
}

// With a bound of 1023 bytes, 341 units always fit (341 * 3 = 1023). From 342 units on, the real
// UTF-8 size decides, so 342 ASCII letters still pass.
bool FitsBound(const FString& Part)
{
	// UTF-8 takes at most three bytes per UTF-16 unit: most parts need no conversion to know.
	return Part.Len() * 3 <= XmppAddress::MaxPartBytes || static_cast<int32>(Part.ToUtf8().size()) <= XmppAddress::MaxPartBytes;
}
} // namespace

bool XmppAddress::IsValidLocalPart(const FString& Part, bool bAllowColon)
{
	if (Part.IsEmpty() || !FitsBound(Part))
	{
		return false;
	}
	for (const TCHAR C : Part)
	{
		// The space (0x20) is refused here but allowed in a resource, whose check starts below
		// 0x20.
		if (C <= 0x20 || C == 0x7F || IsNonCharacter(C) || C == TEXT('"') || C == TEXT('&') || C == TEXT('\'') || C == TEXT('/') || C == TEXT('<')
			|| C == TEXT('>') || C == TEXT('@') || (!bAllowColon && C == TEXT(':')))
		{
			return false;
		}
	}
	return true;
}

bool XmppAddress::IsValidDomain(const FString& Domain)
{
	return IsValidLocalPart(Domain, false);
}

bool XmppAddress::IsValidResource(const FString& Resource)
{
	if (Resource.IsEmpty() || !FitsBound(Resource))
	{
		return false;
	}
	for (const TCHAR C : Resource)
	{
		if (C < 0x20 || C == 0x7F || IsNonCharacter(C))
		{
			return false;
		}
	}
	return true;
}

bool XmppAddress::IsValidRecipient(const FString& Id, const FString& Domain, const FString& Resource)
{
	return IsValidLocalPart(Id) && (Domain.IsEmpty() || IsValidDomain(Domain)) && (Resource.IsEmpty() || IsValidResource(Resource));
}

FString XmppAddress::Describe(const FString& Part)
{
	FString Out;
	int32 Shown = 0;
	for (const TCHAR C : Part)
	{
		if (Shown++ == MaxDescribedChars)
		{
			Out += FString::Printf(TEXT("... (%d characters)"), Part.Len());
			break;
		}
		if (C < 0x20 || C == 0x7F || IsNonCharacter(C))
		{
			Out += FString::Printf(TEXT("\\u%04x"), static_cast<uint32>(C));
		}
		else
		{
			Out.AppendChar(C);
		}
	}
	return Out;
}
