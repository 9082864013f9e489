#include "OnlineTitleFileKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlineTitleFileKovo::FOnlineTitleFileKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineTitleFileKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("EnumerateFilesUrl"), EnumerateFilesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("FileUrl"), FileUrl);
	OnlineServiceKovo::ReadIniBool(IniSectionName, TEXT("bCacheFiles"), bCacheFiles);
}

bool FOnlineTitleFileKovo::GetFileContents(const FString& /*FileName*/, TArray<uint8>& /*FileContents*/)
{
	// No file has been read yet.
	return false;
}

bool FOnlineTitleFileKovo::ClearFiles()
{
	return true;
}

bool FOnlineTitleFileKovo::ClearFile(const FString& /*FileName*/)
{
	return true;
}

void FOnlineTitleFileKovo::DeleteCachedFiles(bool /*bSkipEnumerated*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineTitleFileKovo::DeleteCachedFiles"));
}

bool FOnlineTitleFileKovo::EnumerateFiles(const FPagedQuery& /*Page*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineTitleFileKovo::EnumerateFiles"));
	return false;
}

void FOnlineTitleFileKovo::GetFileList(TArray<FCloudFileHeaderEntry>& Files)
{
	Files.Empty();
}

bool FOnlineTitleFileKovo::ReadFile(const FString& /*FileName*/)
{
	OnlineServiceKovo::RefuseNotImplemented(TEXT("FOnlineTitleFileKovo::ReadFile"));
	return false;
}

void FOnlineTitleFileKovo::Tick(float /*DeltaTime*/)
{
	// No load-and-verify task is started yet, so none can finish.
}

void FOnlineTitleFileKovo::PreUnload()
{
	// Cancelling completes on a later tick; take the maps first so that nothing walks them twice.
	TMap<FHttpRequestPtr, FPagedQuery> Enumerations = MoveTemp(EnumerateFilesRequests);
	EnumerateFilesRequests.Empty();
	TMap<FHttpRequestPtr, FString> Reads = MoveTemp(ReadFileRequests);
	ReadFileRequests.Empty();
	for (const auto& Entry : Enumerations)
	{
		if (Entry.Key.IsValid())
		{
			Entry.Key->CancelRequest();
		}
	}
	for (const auto& Entry : Reads)
	{
		if (Entry.Key.IsValid())
		{
			Entry.Key->CancelRequest();
		}
	}
}
