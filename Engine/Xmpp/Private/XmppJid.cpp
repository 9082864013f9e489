/*
 * Converts XMPP addresses between text and their Id, Domain and Resource parts, packs an app id
 * and platform into a resource, and gives the log names of the status enums. Text that cannot be
 * split cleanly yields an empty address, which callers detect by its empty parts.
 */
#include "XmppConnection.h"
#include "XmppPresence.h"

namespace
{
const TCHAR* const ResourcePrefix = TEXT("V2:");
}

FString FXmppUserJid::GetBareJid() const
{
	return Id.IsEmpty() ? Domain : Id + TEXT("@") + Domain;
}

FString FXmppUserJid::GetFullPath() const
{
	return Resource.IsEmpty() ? GetBareJid() : GetBareJid() + TEXT("/") + Resource;
}

FXmppUserJid FXmppUserJid::FromFullJid(const FString& JidText)
{
	FXmppUserJid Jid;
	FString Bare = JidText;
	int32 Slash = INDEX_NONE;
	// The first slash ends the bare address, so a resource may hold more of them: "room@host/a/b"
	// gives the resource "a/b".
	if (JidText.FindChar(TEXT('/'), Slash))
	{
		Bare = JidText.Left(Slash);
		Jid.Resource = JidText.Mid(Slash + 1);
	}
	int32 At = INDEX_NONE;
	if (Bare.FindChar(TEXT('@'), At))
	{
		Jid.Id = Bare.Left(At);
		Jid.Domain = Bare.Mid(At + 1);
		int32 SecondAt = INDEX_NONE;
		// "a@b@c" splits into "a" and "b@c" and is refused here. An @ in the resource does no
		// harm, as that part is already cut off.
		if (Jid.Id.IsEmpty() || Jid.Domain.IsEmpty() || Jid.Domain.FindChar(TEXT('@'), SecondAt))
		{
			// Such a text would not write back as itself, and could read as another address.
			return FXmppUserJid();
		}
	}
	else
	{
		// Without an @ the whole text is a domain, as in the address of a server.
		Jid.Domain = Bare;
	}
	return Jid;
}

FString FXmppUserJid::MakeResource(const FString& AppId, const FString& Platform, const FString& Unique)
{
	// ParseResource splits at the first two colons after the prefix, so AppId and Platform must
	// not contain one; Unique may.
	return FString(ResourcePrefix) + AppId + TEXT(":") + Platform + TEXT(":") + Unique;
}

bool FXmppUserJid::ParseResource(const FString& InResource, FString& OutAppId, FString& OutPlatform)
{
	// Cleared first, so that every failure below leaves both outputs empty.
	OutAppId.Empty();
	OutPlatform.Empty();
	if (!InResource.StartsWith(ResourcePrefix, ESearchCase::CaseSensitive))
	{
		return false;
	}
	// "V2:App:WIN:x:y" leaves "App:WIN:x:y" here, which gives "App" and "WIN"; what follows the
	// second colon is not returned.
	const FString Rest = InResource.Mid(FCString::Strlen(ResourcePrefix));
	int32 AppEnd = INDEX_NONE;
	if (!Rest.FindChar(TEXT(':'), AppEnd))
	{
		return false;
	}
	const FString AfterApp = Rest.Mid(AppEnd + 1);
	int32 PlatformEnd = INDEX_NONE;
	if (!AfterApp.FindChar(TEXT(':'), PlatformEnd))
	{
		return false;
	}
	OutAppId = Rest.Left(AppEnd);
	OutPlatform = AfterApp.Left(PlatformEnd);
	return true;
}

bool FXmppUserJid::operator==(const FXmppUserJid& Other) const
{
	// Resources that differ in case alone are different sessions or nicknames, hence the exact
	// comparison.
	return Id == Other.Id && Domain == Other.Domain && Resource.Equals(Other.Resource, ESearchCase::CaseSensitive);
}

const TCHAR* EXmppLoginStatus::ToString(Type Status)
{
	switch (Status)
	{
	case LoggedIn:
		return TEXT("LoggedIn");
	case LoggedOut:
		return TEXT("LoggedOut");
	case ProcessingLogin:
		return TEXT("ProcessingLogin");
	case ProcessingLogout:
		return TEXT("ProcessingLogout");
	}
	return TEXT("Unknown");
}

const TCHAR* EXmppLogoutReason::ToString(Type Reason)
{
	switch (Reason)
	{
	case None:
		return TEXT("None");
	case Requested:
		return TEXT("Requested");
	case ServerDisconnect:
		return TEXT("ServerDisconnect");
	case ConnectionError:
		return TEXT("ConnectionError");
	case PingTimeout:
		return TEXT("PingTimeout");
	}
	return TEXT("Unknown");
}

const TCHAR* EXmppPresenceStatus::ToString(Type Status)
{
	switch (Status)
	{
	case Online:
		return TEXT("Online");
	case Offline:
		return TEXT("Offline");
	case Away:
		return TEXT("Away");
	case ExtendedAway:
		return TEXT("ExtendedAway");
	case DoNotDisturb:
		return TEXT("DoNotDisturb");
	case Chat:
		return TEXT("Chat");
	}
	return TEXT("Unknown");
}
