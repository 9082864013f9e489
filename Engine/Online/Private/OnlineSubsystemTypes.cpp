/*
 * Implements the id types and enum texts used across the online code, along with its log
 * categories. Ids are compared and hashed by their raw bytes; FUniqueNetIdString supplies those
 * bytes straight from its string, so its text alone decides them.
 */
#include "OnlineSubsystemTypes.h"

#include "OnlineIdBytes.h"

DEFINE_LOG_CATEGORY(LogOnline);
DEFINE_LOG_CATEGORY(LogOnlineChat);
DEFINE_LOG_CATEGORY(LogOnlineParty);

bool FUniqueNetId::operator==(const FUniqueNetId& Other) const
{
	return OnlineIdBytes::AreEqual(*this, Other);
}

uint32 GetTypeHash(const FUniqueNetId& Id)
{
	// FNV-1a over the bytes, so that equal ids (equal bytes) hash alike.
	uint32 Hash = 2166136261u;
	const uint8* Bytes = Id.GetBytes();
	// An id without bytes is treated as size 0 and hashes to the starting value.
	const int32 Size = Bytes ? Id.GetSize() : 0;
	for (int32 Index = 0; Index < Size; ++Index)
	{
		Hash = (Hash ^ Bytes[Index]) * 16777619u;
	}
	return Hash;
}

FName FUniqueNetIdString::GetDefaultType()
{
	static const FName DefaultType(TEXT("String"));
	return DefaultType;
}

FUniqueNetIdString::FUniqueNetIdString() : Type(GetDefaultType())
{
}

FUniqueNetIdString::FUniqueNetIdString(const FString& InUniqueNetId)
	: UniqueNetIdStr(InUniqueNetId), Type(GetDefaultType())
{
}

FUniqueNetIdString::FUniqueNetIdString(FString&& InUniqueNetId)
	: UniqueNetIdStr(MoveTemp(InUniqueNetId)), Type(GetDefaultType())
{
}

FUniqueNetIdString::FUniqueNetIdString(const FString& InUniqueNetId, const FName InType)
	: UniqueNetIdStr(InUniqueNetId), Type(InType)
{
}

// Only the text of the source id is kept; the type becomes "String" whatever the source's type
// was.
FUniqueNetIdString::FUniqueNetIdString(const FUniqueNetId& Src)
	: UniqueNetIdStr(Src.ToString()), Type(GetDefaultType())
{
}

const uint8* FUniqueNetIdString::GetBytes() const
{
	// Points into the string's own storage, so the bytes are valid only while this id lives and
	// its string is unchanged. Type is not part of them: ids that differ only in type hash alike.
	return reinterpret_cast<const uint8*>(*UniqueNetIdStr);
}

int32 FUniqueNetIdString::GetSize() const
{
	// Counts bytes and leaves out the terminator: with a two-byte TCHAR, "abc" gives 6.
	return UniqueNetIdStr.Len() * static_cast<int32>(sizeof(TCHAR));
}

const TCHAR* ELoginStatus::ToString(ELoginStatus::Type EnumVal)
{
	switch (EnumVal)
	{
	case NotLoggedIn:
		return TEXT("NotLoggedIn");
	case UsingLocalProfile:
		return TEXT("UsingLocalProfile");
	case LoggedIn:
		return TEXT("LoggedIn");
	}
	return TEXT("");
}

const TCHAR* EOnlineServerConnectionStatus::ToString(EOnlineServerConnectionStatus::Type EnumVal)
{
	switch (EnumVal)
	{
	case Normal:
		return TEXT("Normal");
	case NotConnected:
		return TEXT("NotConnected");
	case Connected:
		return TEXT("Connected");
	case ConnectionDropped:
		return TEXT("ConnectionDropped");
	case NoNetworkConnection:
		return TEXT("NoNetworkConnection");
	case ServiceUnavailable:
		return TEXT("ServiceUnavailable");
	case UpdateRequired:
		return TEXT("UpdateRequired");
	case ServersTooBusy:
		return TEXT("ServersTooBusy");
	case DuplicateLoginDetected:
		return TEXT("DuplicateLoginDetected");
	case InvalidUser:
		return TEXT("InvalidUser");
	case NotAuthorized:
		// This text and the one for InvalidSession contain a space, unlike their enumerators, so
		// code that matches on them must include it.
		return TEXT("Not Authorized");
	case InvalidSession:
		return TEXT("Invalid Session");
	}
	return TEXT("");
}

const TCHAR* EOnlineEnvironment::ToString(EOnlineEnvironment::Type EnumVal)
{
	switch (EnumVal)
	{
	case Development:
		return TEXT("Development");
	case Certification:
		return TEXT("Certification");
	case Production:
		return TEXT("Production");
	case Unknown:
		return TEXT("Unknown");
	}
	// An unlisted value reads as Unknown here, where the other converters in this file return an
	// empty string.
	return TEXT("Unknown");
}

const TCHAR* EOnlineAsyncTaskState::ToString(EOnlineAsyncTaskState::Type EnumVal)
{
	switch (EnumVal)
	{
	case NotStarted:
		return TEXT("NotStarted");
	case InProgress:
		return TEXT("InProgress");
	case Done:
		return TEXT("Done");
	case Failed:
		return TEXT("Failed");
	}
	return TEXT("");
}
