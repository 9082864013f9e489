// Title files: the game's files on the backend, read through a verified local cache.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineTitleFileInterface.h"
#include "BaseServiceKovo.h"

class FOnlineTitleFileKovo : public IOnlineTitleFile, public FGameServiceKovo
{
public:
	explicit FOnlineTitleFileKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineTitleFileKovo() override = default;

	// IOnlineTitleFile
	virtual bool GetFileContents(const FString& FileName, TArray<uint8>& FileContents) override;
	virtual bool ClearFiles() override;
	virtual bool ClearFile(const FString& FileName) override;
	virtual void DeleteCachedFiles(bool bSkipEnumerated) override;
	virtual bool EnumerateFiles(const FPagedQuery& Page = FPagedQuery()) override;
	virtual void GetFileList(TArray<FCloudFileHeaderEntry>& Files) override;
	virtual bool ReadFile(const FString& FileName) override;
	/** Game thread, every subsystem tick; idle while no file task runs. */
	virtual void Tick(float DeltaTime) override;

	// FBaseServiceKovo
	/** Cancels the enumerations and downloads in flight and forgets them. */
	virtual void PreUnload() override;

protected:
	FString EnumerateFilesUrl;
	FString FileUrl;
	bool bCacheFiles = false;

	/** Enumerations in flight and the page each asked for. */
	TMap<FHttpRequestPtr, FPagedQuery> EnumerateFilesRequests;
	/** Downloads in flight and the file each fetches. */
	TMap<FHttpRequestPtr, FString> ReadFileRequests;
};

typedef TSharedPtr<FOnlineTitleFileKovo, ESPMode::ThreadSafe> FOnlineTitleFileKovoPtr;
