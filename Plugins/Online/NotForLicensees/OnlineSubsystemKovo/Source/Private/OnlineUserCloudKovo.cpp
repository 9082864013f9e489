#include "OnlineUserCloudKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

FOnlineUserCloudKovo::FOnlineUserCloudKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineUserCloudKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("EnumerateUserFilesUrl"), EnumerateUserFilesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("UserFileUrl"), UserFileUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("WriteUserFileUrl"), WriteUserFileUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RequestUsageInfoUrl"), RequestUsageInfoUrl);
	OnlineServiceKovo::ReadIniBool(IniSectionName, TEXT("bCacheFiles"), bCacheFiles);
}

bool FOnlineUserCloudKovo::GetFileContents(const FUniqueNetId& /*UserId*/, const FString& /*FileName*/, TArray<uint8>& /*FileContents*/)
{
	// No file has been read yet.
	return false;
}

bool FOnlineUserCloudKovo::ClearFiles(const FUniqueNetId& /*UserId*/)
{
	return true;
}

bool FOnlineUserCloudKovo::ClearFile(const FUniqueNetId& /*UserId*/, const FString& /*FileName*/)
{
	return true;
}

void FOnlineUserCloudKovo::EnumerateUserFiles(const FUniqueNetId& UserId)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineUserCloudKovo::EnumerateUserFiles"));
	// The enumeration answers only through its event: report the refusal there, on the next
	// tick. The subsystem drops its next-tick queue before it releases any service.
	if (KovoSubsystem)
	{
		KovoSubsystem->ExecuteNextTick([this, Id = FUniqueNetIdString(UserId)]() { TriggerOnEnumerateUserFilesCompleteDelegates(false, Id); });
	}
}

void FOnlineUserCloudKovo::GetUserFileList(const FUniqueNetId& /*UserId*/, TArray<FCloudFileHeaderEntry>& UserFiles)
{
	UserFiles.Empty();
}

bool FOnlineUserCloudKovo::ReadUserFile(const FUniqueNetId& /*UserId*/, const FString& /*FileName*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineUserCloudKovo::ReadUserFile"));
	return false;
}

bool FOnlineUserCloudKovo::WriteUserFile(const FUniqueNetId& /*UserId*/, const FString& /*FileName*/, TArray<uint8>& /*FileContents*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineUserCloudKovo::WriteUserFile"));
	return false;
}

void FOnlineUserCloudKovo::CancelWriteUserFile(const FUniqueNetId& /*UserId*/, const FString& /*FileName*/)
{
	// No write can be in flight.
}

bool FOnlineUserCloudKovo::DeleteUserFile(const FUniqueNetId& /*UserId*/, const FString& /*FileName*/, bool /*bShouldCloudDelete*/, bool /*bShouldLocallyDelete*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineUserCloudKovo::DeleteUserFile"));
	return false;
}

bool FOnlineUserCloudKovo::RequestUsageInfo(const FUniqueNetId& /*UserId*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineUserCloudKovo::RequestUsageInfo"));
	return false;
}

void FOnlineUserCloudKovo::DumpCloudState(const FUniqueNetId& UserId)
{
	KOVO_LOG(Log, TEXT("User cloud of user=%s: no files cached"), *UserId.ToString());
}

void FOnlineUserCloudKovo::DumpCloudFileState(const FUniqueNetId& UserId, const FString& FileName)
{
	KOVO_LOG(Log, TEXT("User cloud of user=%s: file %s not cached"), *UserId.ToString(), *FileName);
}
