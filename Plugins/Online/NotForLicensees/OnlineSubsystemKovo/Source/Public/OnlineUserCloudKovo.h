// The user cloud: the user's files stored on the backend.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineUserCloudInterface.h"
#include "BaseServiceKovo.h"

class FOnlineUserCloudKovo : public IOnlineUserCloud, public FGameServiceKovo
{
public:
	explicit FOnlineUserCloudKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineUserCloudKovo() override = default;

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

protected:
	FString EnumerateUserFilesUrl;
	FString UserFileUrl;
	FString WriteUserFileUrl;
	FString RequestUsageInfoUrl;
	bool bCacheFiles = false;
};

typedef TSharedPtr<FOnlineUserCloudKovo, ESPMode::ThreadSafe> FOnlineUserCloudKovoPtr;
