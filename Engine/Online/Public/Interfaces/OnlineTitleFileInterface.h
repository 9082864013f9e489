// Title files: files that the title publishes for every user (list, read, local cache).
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "OnlineSubsystemTypes.h"

// Requests and results travel apart: EnumerateFiles and ReadFile hand back a bool at once, and the
// outcome is broadcast on lists shared by all callers. A listener must therefore compare the
// FileName it receives with the one it asked for. The broadcasts carry no data; GetFileList and
// GetFileContents fetch it into the caller's array.
DECLARE_MULTICAST_DELEGATE_OneParam(FOnEnumerateFilesComplete, bool /*bWasSuccessful*/);
typedef FOnEnumerateFilesComplete::FDelegate FOnEnumerateFilesCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnReadFileComplete, bool /*bWasSuccessful*/, const FString& /*FileName*/);
typedef FOnReadFileComplete::FDelegate FOnReadFileCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnReadFileProgress, const FString& /*FileName*/, uint64 /*NumBytes*/);
typedef FOnReadFileProgress::FDelegate FOnReadFileProgressDelegate;

class IOnlineTitleFile
{
public:
	virtual ~IOnlineTitleFile() = default;

	virtual bool GetFileContents(const FString& FileName, TArray<uint8>& FileContents) = 0;
	virtual bool ClearFiles() = 0;
	virtual bool ClearFile(const FString& FileName) = 0;
	virtual void DeleteCachedFiles(bool bSkipEnumerated) = 0;
	// Without an argument the query uses a default-constructed FPagedQuery.
	virtual bool EnumerateFiles(const FPagedQuery& Page = FPagedQuery()) = 0;
	DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnEnumerateFilesComplete, bool);
	// Returns no status, so an empty array alone cannot tell a failed listing from an empty one;
	// OnEnumerateFilesComplete carries that flag.
	virtual void GetFileList(TArray<FCloudFileHeaderEntry>& Files) = 0;
	virtual bool ReadFile(const FString& FileName) = 0;
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnReadFileComplete, bool, const FString&);
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(OnReadFileProgress, const FString&, uint64);
	// Game thread, every subsystem tick.
	virtual void Tick(float DeltaTime) = 0;
};

typedef TSharedPtr<IOnlineTitleFile, ESPMode::ThreadSafe> IOnlineTitleFilePtr;
