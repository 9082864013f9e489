// The user cloud: the user's files stored on the backend, with a local copy per user.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineUserCloudInterface.h"
#include "BaseServiceKovo.h"

/** One user's file: the key of the read, write and delete requests in flight. */
struct FCloudRequestKey
{
	TSharedRef<const FStringNetId> UserId;
	FString FileName;
	/** Where UserId was logged in when asking (INDEX_NONE: no local user): the answer is for that login only. */
	int32 LocalUserNum = INDEX_NONE;

	FCloudRequestKey(const TSharedRef<const FStringNetId>& InUserId, const FString& InFileName, int32 InLocalUserNum = INDEX_NONE)
		: UserId(InUserId), FileName(InFileName), LocalUserNum(InLocalUserNum)
	{
	}

	/** The same user by value and the same file name ignoring case. */
	bool Matches(const FUniqueNetId& OtherUserId, const FString& OtherFileName) const
	{
		return *UserId == OtherUserId && FileName.Equals(OtherFileName, ESearchCase::IgnoreCase);
	}
	bool operator==(const FCloudRequestKey& Other) const { return Matches(*Other.UserId, Other.FileName); }
};

/** A write in flight, found by the progress handler and by a cancel. */
struct FPendingCloudWrite
{
	TSharedRef<const FStringNetId> UserId;
	FString FileName;
	FHttpRequestPtr HttpRequest;
	/** Where the file's contents stood before the write, for a write that is cancelled. */
	ECloudFileAsyncState::Type PreviousState = ECloudFileAsyncState::NotStarted;

	FPendingCloudWrite(const TSharedRef<const FStringNetId>& InUserId, const FString& InFileName, const FHttpRequestPtr& InRequest,
		ECloudFileAsyncState::Type InPreviousState)
		: UserId(InUserId), FileName(InFileName), HttpRequest(InRequest), PreviousState(InPreviousState)
	{
	}
};

class FOnlineUserCloudKovo : public IOnlineUserCloud, public FGameServiceKovo
{
public:
	explicit FOnlineUserCloudKovo(FOnlineSubsystemKovo* InSubsystem);
	/** Keeps requests in flight from reaching the dead service. */
	virtual ~FOnlineUserCloudKovo() override;

	// IOnlineUserCloud
	virtual bool GetFileContents(const FUniqueNetId& UserId, const FString& FileName, TArray<uint8>& FileContents) override;
	virtual bool ClearFiles(const FUniqueNetId& UserId) override;
	virtual bool ClearFile(const FUniqueNetId& UserId, const FString& FileName) override;
	virtual void EnumerateUserFiles(const FUniqueNetId& UserId) override;
	virtual void GetUserFileList(const FUniqueNetId& UserId, TArray<FCloudFileHeaderEntry>& UserFiles) override;
	virtual bool ReadUserFile(const FUniqueNetId& UserId, const FString& FileName) override;
	virtual bool WriteUserFile(const FUniqueNetId& UserId, const FString& FileName, TArray<uint8>& FileContents) override;
	virtual void CancelWriteUserFile(const FUniqueNetId& UserId, const FString& FileName) override;
	virtual bool DeleteUserFile(const FUniqueNetId& UserId, const FString& FileName, bool bShouldCloudDelete, bool bShouldLocallyDelete) override;
	virtual bool RequestUsageInfo(const FUniqueNetId& UserId) override;
	virtual void DumpCloudState(const FUniqueNetId& UserId) override;
	virtual void DumpCloudFileState(const FUniqueNetId& UserId, const FString& FileName) override;

	/**
	 * The cache copy of a user's file: the cloud folder, the user id and the file name, one "/"
	 * between each. False (and why in OutError) when the id or the name may not become a path.
	 */
	static bool GetLocalFilePath(const FUniqueNetId& UserId, const FString& FileName, FString& OutPath, FString& OutError);
	/** The user's cache folder, ending in "/"; false when the id may not become a path. */
	static bool GetLocalUserDir(const FUniqueNetId& UserId, FString& OutDir, FString& OutError);
	/** Lower-case hex of the SHA-1 of the bytes. */
	static FString ComputeSHA1String(const uint8* Data, int32 Size);
	/**
	 * The headers of a list answer read as JSON (an array of entries, or one entry), in its order;
	 * entries without a hash or a file name are left out, with warnings in OutWarnings for the
	 * caller to write (it may run off the game thread). False, with OutError, for an answer that is no list.
	 */
	static bool ReadFileList(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& Response, TArray<FCloudFileHeaderEntry>& OutHeaders,
		FString& OutError, TArray<FString>& OutWarnings);

protected:
	FCloudFileContents& FindOrAddCloudFile(const FUniqueNetId& UserId, const FString& FileName);
	FCloudFileHeaderEntry* FindCloudFileHeader(const FUniqueNetId& UserId, const FString& FileName);
	/** The spelling of the file's cache name: its header's when the list has one. */
	FString GetCacheFileName(const FUniqueNetId& UserId, const FString& FileName);
	bool IsFileRequestPending(const FUniqueNetId& UserId, const FString& FileName) const;
	/** Whether a request for the file may start: a valid user, a valid name, none pending; else OutError. */
	bool CanStartFileRequest(const FUniqueNetId& UserId, const FString& FileName, FString& OutError) const;
	/** Tracks an answer under TrackName and takes its pending entry; unset when nothing waits for it. */
	TOptional<FCloudRequestKey> TakeRequest(TMap<FHttpRequestPtr, FCloudRequestKey>& Pending, const FHttpRequestPtr& Request, const TCHAR* TrackName);
	/** The key of a request made now: the user's local user number is kept with it. */
	FCloudRequestKey MakeRequestKey(const FUniqueNetId& UserId, const FString& FileName) const;
	/** Tracks an answer under TrackName and takes its user out of Pending; null when nothing waits for it. */
	TSharedPtr<const FStringNetId> TakeUserRequest(TMap<FHttpRequestPtr, TSharedRef<const FStringNetId>>& Pending, const FHttpRequestPtr& Request,
		const TCHAR* TrackName);
	/**
	 * Checks an answer: true with "<Name> request complete. url=%s code=%d response=%s" logged and,
	 * when OutContent is given, the body read as JSON into it; else OutError.
	 */
	bool ReadCloudAnswer(const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
		TSharedPtr<FJsonValue>* OutContent, FString& OutError);
	/** Writes the cache copy and logs the outcome under the operation's name. */
	void SaveLocalCacheFile(const FUniqueNetId& UserId, const FString& FileName, const TArray<uint8>& Data, const TCHAR* Operation);
	/** Deletes the user's cached files that no header names. */
	void PruneLocalCache(const FUniqueNetId& UserId, const TArray<FCloudFileHeaderEntry>& Headers);
	/** The base URL and the template with the id and the file name, each percent-encoded as one path segment. */
	FString BuildUrl(const FString& Template, const FUniqueNetId& UserId, const FString& FileName) const;
	/** As the client on a server, else as the user. */
	bool SendRequest(const FUniqueNetId& UserId, const TSharedRef<FOnlineHttpRequest>& Request, FString& OutError);

	void EnumerateUserFiles_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void ReadUserFile_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void WriteUserFile_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void WriteUserFile_HttpRequestProgress(FHttpRequestPtr Request, int32 BytesSent, int32 BytesReceived);
	void DeleteUserFile_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void RequestUsageInfo_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);

	FString EnumerateUserFilesUrl;
	FString UserFileUrl;
	FString WriteUserFileUrl;
	FString RequestUsageInfoUrl;
	bool bCacheFiles = false;

	/** Each user's cloud file headers, in the order of the last list. Ids compare exactly. */
	TMap<FStringNetId, TArray<FCloudFileHeaderEntry>> UserFiles;
	/** The bytes of each user's files read or written. */
	TMap<FStringNetId, TArray<FCloudFileContents>> UserFileContents;

	/** File lists in flight, one per user (no file name). */
	TMap<FHttpRequestPtr, FCloudRequestKey> PendingEnumerateRequests;
	TMap<FHttpRequestPtr, TSharedRef<const FStringNetId>> PendingUsageInfoRequests;
	/** Reads, writes and deletes in flight: at most one per user and file. */
	TMap<FHttpRequestPtr, FCloudRequestKey> PendingFileRequests;
	TMap<const IHttpRequest*, FPendingCloudWrite> PendingWriteRequests;

	friend class FOnlineUserCloudKovoTestAccess;
};

typedef TSharedPtr<FOnlineUserCloudKovo, ESPMode::ThreadSafe> FOnlineUserCloudKovoPtr;
