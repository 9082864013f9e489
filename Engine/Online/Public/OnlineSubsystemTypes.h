// Ids, status enumerations and small records shared by the online subsystem and its interfaces.
#pragma once

#include "CoreMinimal.h"

// The online subsystem's log categories. Services write "%s%s" with their own prefix.
DECLARE_LOG_CATEGORY_EXTERN(LogOnline, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogOnlineChat, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogOnlineParty, Log, All);

// Per-local-user delegate lists and tables hold this many users; other numbers reach nobody.
inline constexpr int32 MAX_LOCAL_PLAYERS = 1;

// The platform's number for a local user; PLATFORMUSERID_NONE when there is none.
using FPlatformUserId = int32;
inline constexpr FPlatformUserId PLATFORMUSERID_NONE = INDEX_NONE;

// ---------------------------------------------------------------------------------------------
// User ids

// An opaque id of a user (or of anything else an online service names by id). Two ids are
// equal when their bytes are equal; the type name plays no part in equality.
class FUniqueNetId
{
public:
	virtual ~FUniqueNetId() = default;

	virtual const uint8* GetBytes() const = 0;
	virtual int32 GetSize() const = 0;
	virtual bool IsValid() const = 0;
	virtual FString ToString() const = 0;
	virtual FString ToDebugString() const = 0;
	virtual FName GetType() const = 0;

	bool operator==(const FUniqueNetId& Other) const;
	bool operator!=(const FUniqueNetId& Other) const { return !(*this == Other); }

protected:
	FUniqueNetId() = default;
	FUniqueNetId(const FUniqueNetId&) = default;
	FUniqueNetId& operator=(const FUniqueNetId&) = default;
};

// Hash of the id's bytes, consistent with operator==.
uint32 GetTypeHash(const FUniqueNetId& Id);

using FUniqueNetIdPtr = TSharedPtr<const FUniqueNetId>;
using FUniqueNetIdRef = TSharedRef<const FUniqueNetId>;

// An id that is a text. Its bytes are the text's UTF-16 code units, so equality is exact
// (letter case counts). Valid when the text is not empty; the text is also its debug form.
class FUniqueNetIdString : public FUniqueNetId
{
public:
	FString UniqueNetIdStr;
	FName Type;

	// The type name of ids made without one.
	static FName GetDefaultType();

	FUniqueNetIdString();
	explicit FUniqueNetIdString(const FString& InUniqueNetId);
	explicit FUniqueNetIdString(FString&& InUniqueNetId);
	FUniqueNetIdString(const FString& InUniqueNetId, const FName InType);
	FUniqueNetIdString(const FUniqueNetIdString&) = default;
	FUniqueNetIdString& operator=(const FUniqueNetIdString&) = default;

	// Copies the text of any id.
	explicit FUniqueNetIdString(const FUniqueNetId& Src);

	virtual const uint8* GetBytes() const override;
	virtual int32 GetSize() const override;
	virtual bool IsValid() const override { return !UniqueNetIdStr.IsEmpty(); }
	virtual FString ToString() const override { return UniqueNetIdStr; }
	virtual FString ToDebugString() const override { return UniqueNetIdStr; }
	virtual FName GetType() const override { return Type; }
};

// The name the services use for the text id.
using FStringNetId = FUniqueNetIdString;

// ---------------------------------------------------------------------------------------------
// Status enumerations

namespace ELoginStatus
{
	enum Type
	{
		NotLoggedIn = 0,
		UsingLocalProfile = 1,
		LoggedIn = 2,
	};

	// The enumerator's name; an empty text for any other value.
	const TCHAR* ToString(ELoginStatus::Type EnumVal);
}

namespace EOnlineServerConnectionStatus
{
	enum Type : uint8
	{
		Normal = 0,
		NotConnected,
		Connected,
		ConnectionDropped,
		NoNetworkConnection,
		ServiceUnavailable,
		UpdateRequired,
		ServersTooBusy,
		DuplicateLoginDetected,
		InvalidUser,
		NotAuthorized,
		InvalidSession,
	};

	// The status log's text ("Normal" ... "Not Authorized", "Invalid Session"); an empty text for
	// any other value.
	const TCHAR* ToString(EOnlineServerConnectionStatus::Type EnumVal);
}

namespace EOnlineEnvironment
{
	enum Type
	{
		Development = 0,
		Certification = 1,
		Production = 2,
		Unknown,
	};

	const TCHAR* ToString(EOnlineEnvironment::Type EnumVal);
}

namespace EOnlineCachedResult
{
	enum Type
	{
		Success = 0,
		NotFound = 1,
	};
}

namespace EOnlineAsyncTaskState
{
	enum Type
	{
		NotStarted = 0,
		InProgress = 1,
		Done = 2,
		Failed = 3,
	};

	const TCHAR* ToString(EOnlineAsyncTaskState::Type EnumVal);
}

// The state of a cloud file's contents uses the task states.
namespace ECloudFileAsyncState = EOnlineAsyncTaskState;

// ---------------------------------------------------------------------------------------------
// Users and accounts

// What a service knows about a user.
class FOnlineUser
{
public:
	virtual ~FOnlineUser() = default;

	virtual FUniqueNetIdRef GetUserId() const = 0;
	virtual FString GetRealName() const = 0;
	virtual FString GetDisplayName(const FString& Platform = FString()) const = 0;
	virtual bool GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const = 0;
};

// The account of a logged-in local user.
class FUserOnlineAccount : public FOnlineUser
{
public:
	virtual FString GetAccessToken() const = 0;
	virtual bool GetAuthAttribute(const FString& AttrName, FString& OutAttrValue) const = 0;
	virtual bool SetUserAttribute(const FString& AttrName, const FString& AttrValue) = 0;
};

// What a login is given. Token is a secret (a password or an access token): never log it.
struct FOnlineAccountCredentials
{
	FString Type;
	FString Id;
	FString Token;

	FOnlineAccountCredentials() = default;
	FOnlineAccountCredentials(const FString& InType, const FString& InId, const FString& InToken)
		: Type(InType), Id(InId), Token(InToken)
	{
	}
};

// ---------------------------------------------------------------------------------------------
// Queries

// A page of a list query; a negative value means "not given".
struct FPagedQuery
{
	int32 Start = 0;
	int32 Count = -1;

	FPagedQuery() = default;
	FPagedQuery(int32 InStart, int32 InCount) : Start(InStart), Count(InCount) {}
};

struct FRegionInfo
{
	FString Country;
	FString Locale;

	FRegionInfo() = default;
	FRegionInfo(const FString& InCountry, const FString& InLocale) : Country(InCountry), Locale(InLocale) {}
};

// ---------------------------------------------------------------------------------------------
// Cloud files (title files and user cloud)

struct FCloudFileHeaderEntry
{
	// The hash as hexadecimal text, of the kind HashType names.
	FString Hash;
	FName HashType;
	// The name under which the file is downloaded.
	FString DLName;
	FString FileName;
	int32 FileSize = 0;
	FString URL;
};

struct FCloudFileContents
{
	FString FileName;
	ECloudFileAsyncState::Type AsyncState = ECloudFileAsyncState::NotStarted;
	TArray<uint8> Data;

	FCloudFileContents() = default;
	explicit FCloudFileContents(const FString& InFileName) : FileName(InFileName) {}
	virtual ~FCloudFileContents() = default;
	FCloudFileContents(const FCloudFileContents&) = default;
	FCloudFileContents& operator=(const FCloudFileContents&) = default;
	FCloudFileContents(FCloudFileContents&&) = default;
	FCloudFileContents& operator=(FCloudFileContents&&) = default;
};
