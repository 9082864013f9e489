// User cloud: each user's own files in the cloud (list, read, write, delete, usage).
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineSubsystemTypes.h"

// Each operation names its user explicitly, and its outcome is broadcast on a list shared by all
// users and callers. Listeners must therefore match the UserId, and the FileName where there is
// one, before acting. The read and listing broadcasts carry no contents: GetFileContents and
// GetUserFileList fetch those afterwards. Writing has three lists, for progress, completion and
// cancellation.
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnEnumerateUserFilesComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/);
typedef FOnEnumerateUserFilesComplete::FDelegate FOnEnumerateUserFilesCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnReadUserFileComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/,
	const FString& /*FileName*/);
typedef FOnReadUserFileComplete::FDelegate FOnReadUserFileCompleteDelegate;
// (bytes sent so far, user, file)
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnWriteUserFileProgress, int32 /*BytesWritten*/, const FUniqueNetId& /*UserId*/,
	const FString& /*FileName*/);
typedef FOnWriteUserFileProgress::FDelegate FOnWriteUserFileProgressDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnWriteUserFileComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/,
	const FString& /*FileName*/);
typedef FOnWriteUserFileComplete::FDelegate FOnWriteUserFileCompleteDelegate;
// Has its own success flag, which tells how the cancellation went, not the write.
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnWriteUserFileCanceled, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/,
	const FString& /*FileName*/);
typedef FOnWriteUserFileCanceled::FDelegate FOnWriteUserFileCanceledDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnDeleteUserFileComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/,
	const FString& /*FileName*/);
typedef FOnDeleteUserFileComplete::FDelegate FOnDeleteUserFileCompleteDelegate;
// (bWasSuccessful, user, bytes used, total bytes when the service tells)
DECLARE_MULTICAST_DELEGATE_FourParams(FOnRequestUsageInfoComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/,
	int64 /*BytesUsed*/, const TOptional<int64>& /*TotalQuota*/);
typedef FOnRequestUsageInfoComplete::FDelegate FOnRequestUsageInfoCompleteDelegate;

class IOnlineUserCloud
{
public:
	virtual ~IOnlineUserCloud() = default;

	// The bool reports whether the contents were delivered, so a file of zero bytes can be told
	// from one that is not available.
	virtual bool GetFileContents(const FUniqueNetId& UserId, const FString& FileName, TArray<uint8>& FileContents) = 0;
	virtual bool ClearFiles(const FUniqueNetId& UserId) = 0;
	virtual bool ClearFile(const FUniqueNetId& UserId, const FString& FileName) = 0;
	// Unlike ReadUserFile it returns nothing, so a refusal can reach the caller only through
	// OnEnumerateUserFilesComplete.
	virtual void EnumerateUserFiles(const FUniqueNetId& UserId) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnEnumerateUserFilesComplete, bool, const FUniqueNetId&);
	virtual void GetUserFileList(const FUniqueNetId& UserId, TArray<FCloudFileHeaderEntry>& UserFiles) = 0;
	virtual bool ReadUserFile(const FUniqueNetId& UserId, const FString& FileName) = 0;
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnReadUserFileComplete, bool, const FUniqueNetId&, const FString&);
	// FileContents is a non-const reference, so an implementation may change or empty the array; a
	// caller that still needs the bytes should keep a copy.
	virtual bool WriteUserFile(const FUniqueNetId& UserId, const FString& FileName, TArray<uint8>& FileContents) = 0;
	// The byte count is an int32 and so ends at 2147483647, while the usage figures below are
	// int64.
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnWriteUserFileProgress, int32, const FUniqueNetId&, const FString&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnWriteUserFileComplete, bool, const FUniqueNetId&, const FString&);
	// Only asks for the cancellation; the result comes through OnWriteUserFileCanceled.
	virtual void CancelWriteUserFile(const FUniqueNetId& UserId, const FString& FileName) = 0;
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnWriteUserFileCanceled, bool, const FUniqueNetId&, const FString&);
	// The two flags are independent: false and true, in that order, ask for the local copy alone
	// to go, and true and false for the cloud copy alone.
	virtual bool DeleteUserFile(const FUniqueNetId& UserId, const FString& FileName, bool bShouldCloudDelete,
		bool bShouldLocallyDelete) = 0;
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnDeleteUserFileComplete, bool, const FUniqueNetId&, const FString&);
	virtual bool RequestUsageInfo(const FUniqueNetId& UserId) = 0;
	// The last parameter is optional: test IsSet before reading it, since an unset total is not a
	// total of 0.
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnRequestUsageInfoComplete, bool, const FUniqueNetId&, int64, const TOptional<int64>&);
	// Diagnostics: write the cached state of a user, or of one of the user's files, to the log.
	virtual void DumpCloudState(const FUniqueNetId& UserId) = 0;
	virtual void DumpCloudFileState(const FUniqueNetId& UserId, const FString& FileName) = 0;
};

// ThreadSafe covers the reference count only; it does not make calls on the interface itself safe
// from several threads.
typedef TSharedPtr<IOnlineUserCloud, ESPMode::ThreadSafe> IOnlineUserCloudPtr;
