// Title files: the game's files on the backend, read through a verified local cache.
#pragma once

#include "CoreMinimal.h"
#include "Async/AsyncWork.h"
#include "HAL/ThreadSafeCounter.h"
#include "Interfaces/OnlineTitleFileInterface.h"
#include "BaseServiceKovo.h"

/**
 * Loads one cache file and checks it against the hash of its header, on the thread pool. It
 * touches nothing outside itself but the byte counter it was given.
 */
class FTitleFileKovoAsyncLoadAndVerify : public FNonAbandonableTask
{
public:
	/** Cache files are read in pieces of this size so that progress can be reported. */
	static constexpr int64 ReadChunkSize = 102400;

	FTitleFileKovoAsyncLoadAndVerify(const FString& InFileName, const FString& InLocalFilePath, const FString& InExpectedHash,
		FName InHashType, FThreadSafeCounter64* InBytesReadCounter);

	void DoWork();
	FStatId GetStatId() const { return FStatId{TEXT("FTitleFileKovoAsyncLoadAndVerify"), TEXT("STATGROUP_ThreadPoolAsyncTasks")}; }

	static bool VerifySHA1Hash(const FString& ExpectedHash, const TArray<uint8>& Bytes);
	static bool VerifySHA256Hash(const FString& ExpectedHash, const TArray<uint8>& Bytes);
	/** By the hash type's name; false for any other type. */
	static bool VerifyHash(FName HashType, const FString& ExpectedHash, const TArray<uint8>& Bytes);

	/** Left empty unless the bytes match the hash. */
	TArray<uint8> FileData;
	FThreadSafeCounter64* BytesReadCounter = nullptr;
	FString FileName;
	FString LocalFilePath;
	FString ExpectedHash;
	FName HashType;
	bool bHashMatches = false;
};

/** One cache load under way; owned by the service so that its counter outlives the task. */
struct FTitleFileLocalRead
{
	FString FileName;
	FThreadSafeCounter64 BytesRead;
	uint64 LastReportedBytes = 0;
	TUniquePtr<FAsyncTask<FTitleFileKovoAsyncLoadAndVerify>> Task;

	explicit FTitleFileLocalRead(const FString& InFileName) : FileName(InFileName) {}
};

class FOnlineTitleFileKovo : public IOnlineTitleFile, public FGameServiceKovo
{
public:
	explicit FOnlineTitleFileKovo(FOnlineSubsystemKovo* InSubsystem);
	/** Keeps requests in flight from reaching the dead service and waits for the cache loads. */
	virtual ~FOnlineTitleFileKovo() override;

	// IOnlineTitleFile
	virtual bool GetFileContents(const FString& FileName, TArray<uint8>& FileContents) override;
	virtual bool ClearFiles() override;
	virtual bool ClearFile(const FString& FileName) override;
	virtual void DeleteCachedFiles(bool bSkipEnumerated) override;
	virtual bool EnumerateFiles(const FPagedQuery& Page = FPagedQuery()) override;
	virtual void GetFileList(TArray<FCloudFileHeaderEntry>& Files) override;
	virtual bool ReadFile(const FString& FileName) override;
	/** Game thread, every subsystem tick: reports load progress and finishes loads that are done. */
	virtual void Tick(float DeltaTime) override;

	// FBaseServiceKovo
	/** Cancels the enumerations and downloads in flight; their completions report the failure. */
	virtual void PreUnload() override;

	/**
	 * Where the cache copy of a title file lives: "QXL/" under the persistent download folder,
	 * then the name. False (and why in OutError) for a name that may not become a path.
	 */
	static bool GetTitleFileCachePath(const FString& FileName, FString& OutPath, FString& OutError);
	static FString GetTitleFileCacheDir();
	/**
	 * The headers of a list answer read as JSON (an array of entries, or one entry), in its order;
	 * entries without a hash or a name are left out, with warnings in OutWarnings for the caller
	 * to write (it may run off the game thread). False, with OutError, for an answer that is no list.
	 */
	static bool ReadFileList(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& Response, bool bSupportsSHA256,
		TArray<FCloudFileHeaderEntry>& OutHeaders, FString& OutError, TArray<FString>& OutWarnings);

protected:
	FCloudFileHeaderEntry* FindTitleFileHeader(const FString& FileName);
	FCloudFileContents* FindOrAddTitleFileContents(const FString& FileName, bool bAddIfMissing);

	void EnumerateFiles_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	bool StartReadFile(const FString& FileName);
	void FinishReadFileLocal(FTitleFileKovoAsyncLoadAndVerify& Work);
	bool ReadFileRemote(const FString& FileName);
	void ReadFileRemote_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void ReadFileRemote_HttpRequestProgress(FHttpRequestPtr Request, int32 BytesSent, int32 BytesReceived);
	/** Whether the URL has the scheme, host and port of this service's base URL. */
	bool IsServiceOrigin(const FString& Url) const;
	void SaveTitleFileToCache(const FString& FileName, const TArray<uint8>& Data);
	/** Drops the bytes of a file whose header now names other contents. */
	static void MarkContentsStale(FCloudFileContents& Contents);

	FString EnumerateFilesUrl;
	FString FileUrl;

	/** Enumerations in flight and the page each asked for. */
	TMap<FHttpRequestPtr, FPagedQuery> EnumerateFilesRequests;
	/** Downloads in flight and the file each fetches. */
	TMap<FHttpRequestPtr, FString> ReadFileRequests;
	/** The same downloads, for the progress handler. */
	TMap<FHttpRequestPtr, FString> ReadFileProgressRequests;

	TArray<FCloudFileHeaderEntry> TitleFileHeaders;
	TArray<FCloudFileContents> TitleFileContents;

	bool bCacheFiles = false;
	bool bPlatformSupportsSHA256 = false;

	/** Cache loads under way; each entry outlives its task. */
	TArray<TUniquePtr<FTitleFileLocalRead>> LocalReadTasks;

	friend class FOnlineTitleFileKovoTestAccess;
};

typedef TSharedPtr<FOnlineTitleFileKovo, ESPMode::ThreadSafe> FOnlineTitleFileKovoPtr;
