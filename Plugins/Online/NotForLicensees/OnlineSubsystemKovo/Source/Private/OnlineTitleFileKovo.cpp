#include "OnlineTitleFileKovo.h"

#include "CloudFileKovoHelpers.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "PlatformHttp.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace
{
	const TCHAR* const TitleFileSection = TEXT("OnlineSubsystemKovo.OnlineTitleFileKovo");
	const FName HashTypeSha1(TEXT("SHA1"));
	const FName HashTypeSha256(TEXT("SHA256"));

	bool LogsVerbose()
	{
		return !LogOnline.IsSuppressed(ELogVerbosity::Verbose);
	}
}

// ---------------------------------------------------------------------------------------------
// The thread-pool load

FTitleFileKovoAsyncLoadAndVerify::FTitleFileKovoAsyncLoadAndVerify(const FString& InFileName, const FString& InLocalFilePath,
	const FString& InExpectedHash, FName InHashType, FThreadSafeCounter64* InBytesReadCounter)
	: BytesReadCounter(InBytesReadCounter)
	, FileName(InFileName)
	, LocalFilePath(InLocalFilePath)
	, ExpectedHash(InExpectedHash)
	, HashType(InHashType)
{
}

void FTitleFileKovoAsyncLoadAndVerify::DoWork()
{
	bool bRead = false;
	if (FArchive* Reader = IFileManager::Get().CreateFileReader(*LocalFilePath, FILEREAD_Silent))
	{
		const int64 TotalSize = Reader->TotalSize();
		// A byte array counts with int32: a larger file cannot be held and counts as not cached.
		if (TotalSize >= 0 && TotalSize <= MAX_int32)
		{
			FileData.Empty();
			FileData.SetNumUninitialized(static_cast<int32>(TotalSize));
			int64 Offset = 0;
			while (Offset < TotalSize && !Reader->IsError())
			{
				const int64 Chunk = FMath::Min(ReadChunkSize, TotalSize - Offset);
				Reader->Serialize(FileData.GetData() + Offset, Chunk);
				if (Reader->IsError())
				{
					break;
				}
				Offset += Chunk;
				if (BytesReadCounter)
				{
					BytesReadCounter->Add(Chunk);
				}
			}
			ensure(Offset == TotalSize);
			bRead = Reader->Close();
		}
		else
		{
			Reader->Close();
		}
		delete Reader;
	}

	if (bRead)
	{
		KOVO_LOG(Verbose, TEXT("ReadFile request. Local file read from cache =%s"), *LocalFilePath);
		bHashMatches = VerifyHash(HashType, ExpectedHash, FileData);
		if (!bHashMatches)
		{
			FileData.Empty();
		}
	}
	else
	{
		KOVO_LOG(Verbose, TEXT("Local file (%s) not cached locally"), *LocalFilePath);
		FileData.Empty();
		bHashMatches = false;
	}
}

bool FTitleFileKovoAsyncLoadAndVerify::VerifySHA1Hash(const FString& InExpectedHash, const TArray<uint8>& Bytes)
{
	return CloudFileKovo::HashTextEquals(CloudFileKovo::Sha1Hex(Bytes.GetData(), Bytes.Num()), InExpectedHash);
}

bool FTitleFileKovoAsyncLoadAndVerify::VerifySHA256Hash(const FString& InExpectedHash, const TArray<uint8>& Bytes)
{
	FSHA256Signature Signature;
	if (!FGenericPlatformMisc::GetSHA256Signature(Bytes.GetData(), static_cast<uint32>(Bytes.Num()), Signature))
	{
		return false;
	}
	return CloudFileKovo::HashTextEquals(Signature.ToString(), InExpectedHash);
}

bool FTitleFileKovoAsyncLoadAndVerify::VerifyHash(FName InHashType, const FString& InExpectedHash, const TArray<uint8>& Bytes)
{
	if (InHashType == HashTypeSha1)
	{
		return VerifySHA1Hash(InExpectedHash, Bytes);
	}
	if (InHashType == HashTypeSha256)
	{
		return VerifySHA256Hash(InExpectedHash, Bytes);
	}
	return false;
}

// ---------------------------------------------------------------------------------------------
// The service

FOnlineTitleFileKovo::FOnlineTitleFileKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TitleFileSection)
	, EnumerateFilesUrl(TEXT("/api/cloudstorage/system"))
	, FileUrl(TEXT("/api/cloudstorage/system/`filename"))
	, bCacheFiles(InSubsystem ? !InSubsystem->IsDedicated() : true)
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("EnumerateFilesUrl"), EnumerateFilesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("FileUrl"), FileUrl);
	OnlineServiceKovo::ReadIniBool(IniSectionName, TEXT("bCacheFiles"), bCacheFiles);
	OnlineServiceKovo::ReadIniBool(IniSectionName, TEXT("bPlatformSupportsSHA256"), bPlatformSupportsSHA256);
}

FOnlineTitleFileKovo::~FOnlineTitleFileKovo()
{
	// Completions are bound to this object: nothing may reach it once it is gone. Only unbound,
	// not cancelled: a subsystem destroyed without Shutdown releases this service after the
	// retry manager that a cancel would go through.
	auto Forget = [](const FHttpRequestPtr& Request) {
		if (Request.IsValid())
		{
			Request->OnProcessRequestComplete().Unbind();
			Request->OnRequestProgress().Unbind();
		}
	};
	for (const auto& Entry : EnumerateFilesRequests)
	{
		Forget(Entry.Key);
	}
	for (const auto& Entry : ReadFileRequests)
	{
		Forget(Entry.Key);
	}
	// A running load writes into its record: wait for it before the record goes.
	for (TUniquePtr<FTitleFileLocalRead>& LocalRead : LocalReadTasks)
	{
		if (LocalRead->Task != nullptr)
		{
			LocalRead->Task->EnsureCompletion();
			LocalRead->Task.reset();
		}
	}
	LocalReadTasks.Empty();
}

FString FOnlineTitleFileKovo::GetTitleFileCacheDir()
{
	return FPaths::Combine(FPaths::GamePersistentDownloadDir(), TEXT("QXL/"));
}

bool FOnlineTitleFileKovo::GetTitleFileCachePath(const FString& FileName, FString& OutPath, FString& OutError)
{
	FString Reason;
	if (!CloudFileKovo::IsSafePathComponent(FileName, Reason))
	{
		OutError = FString::Printf(TEXT("File name (%s) cannot be cached: %s"), *FileName, *Reason);
		return false;
	}
	OutPath = GetTitleFileCacheDir() + FileName;
	return true;
}

namespace
{
using FHeaderPlaces = CloudFileKovo::TFirstPlaceByName<FCloudFileHeaderEntry, &FCloudFileHeaderEntry::DLName>;
using FContentsPlaces = CloudFileKovo::TFirstPlaceByName<FCloudFileContents, &FCloudFileContents::FileName>;
} // namespace

FCloudFileHeaderEntry* FOnlineTitleFileKovo::FindTitleFileHeader(const FString& FileName)
{
	for (FCloudFileHeaderEntry& Header : TitleFileHeaders)
	{
		if (Header.DLName.Equals(FileName, ESearchCase::IgnoreCase))
		{
			return &Header;
		}
	}
	return nullptr;
}

FCloudFileContents* FOnlineTitleFileKovo::FindOrAddTitleFileContents(const FString& FileName, bool bAddIfMissing)
{
	for (FCloudFileContents& Contents : TitleFileContents)
	{
		if (Contents.FileName.Equals(FileName, ESearchCase::IgnoreCase))
		{
			return &Contents;
		}
	}
	if (!bAddIfMissing)
	{
		return nullptr;
	}
	return &TitleFileContents.Add_GetRef(FCloudFileContents(FileName));
}

bool FOnlineTitleFileKovo::GetFileContents(const FString& FileName, TArray<uint8>& FileContents)
{
	if (const FCloudFileContents* Contents = FindOrAddTitleFileContents(FileName, false))
	{
		FileContents = Contents->Data;
		return true;
	}
	return false;
}

bool FOnlineTitleFileKovo::ClearFiles()
{
	for (const FCloudFileContents& Contents : TitleFileContents)
	{
		if (Contents.AsyncState == ECloudFileAsyncState::InProgress)
		{
			KOVO_LOG(Warning, TEXT("Cant clear files. Pending file op for %s"), *Contents.FileName);
			return false;
		}
	}
	TitleFileContents.Empty();
	return true;
}

bool FOnlineTitleFileKovo::ClearFile(const FString& FileName)
{
	for (int32 Index = 0; Index < TitleFileContents.Num(); ++Index)
	{
		const FCloudFileContents& Contents = TitleFileContents[Index];
		if (!Contents.FileName.Equals(FileName, ESearchCase::IgnoreCase))
		{
			continue;
		}
		if (Contents.AsyncState == ECloudFileAsyncState::InProgress)
		{
			KOVO_LOG(Warning, TEXT("Cant clear file. Pending file op for %s"), *Contents.FileName);
			return false;
		}
		TitleFileContents.RemoveAt(Index);
		return true;
	}
	return false;
}

void FOnlineTitleFileKovo::DeleteCachedFiles(bool bSkipEnumerated)
{
	TArray<FString> Names;
	IFileManager::Get().FindFiles(Names, *GetTitleFileCacheDir(), true, false);
	if (Names.IsEmpty())
	{
		return;
	}
	const TArray<FCloudFileHeaderEntry> NoHeaders;
	const FHeaderPlaces Enumerated(bSkipEnumerated ? TitleFileHeaders : NoHeaders);
	for (const FString& Name : Names)
	{
		if (Enumerated.Find(Name) != INDEX_NONE)
		{
			continue;
		}
		FString Path;
		FString Error;
		// A name that could not have been written by this service is left alone.
		if (GetTitleFileCachePath(Name, Path, Error))
		{
			IFileManager::Get().Delete(*Path, false, true, false);
		}
	}
}

void FOnlineTitleFileKovo::GetFileList(TArray<FCloudFileHeaderEntry>& Files)
{
	Files = TitleFileHeaders;
}

namespace
{
/** A title file list answer read: its headers, or why it is no list; the warnings to write either way. */
struct FTitleFileListRecords
{
	bool bList = false;
	TArray<FCloudFileHeaderEntry> Headers;
	FString Error;
	TArray<FString> Warnings;
};

/** One reader for each hash the platform checks: a reader is a plain function and holds no setting. */
template <bool bSupportsSHA256>
void ReadTitleFileListRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& Response, FTitleFileListRecords& Out)
{
	Out.bList = FOnlineTitleFileKovo::ReadFileList(Content, Response, bSupportsSHA256, Out.Headers, Out.Error, Out.Warnings);
}

template <bool bSupportsSHA256>
using TTitleFileListRead = TKovoRecordsRead<FTitleFileListRecords, &ReadTitleFileListRecords<bSupportsSHA256>>;
} // namespace

bool FOnlineTitleFileKovo::EnumerateFiles(const FPagedQuery& Page)
{
	FString ErrorStr;
	if (EnumerateFilesRequests.Num() > 0)
	{
		ErrorStr = TEXT("Request already in progress.");
	}
	else
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		EnumerateFilesRequests.Add(Request, Page);
		Request->OnProcessRequestComplete().BindRaw(this, &FOnlineTitleFileKovo::EnumerateFiles_HttpRequestComplete);
		if (bPlatformSupportsSHA256)
		{
			TTitleFileListRead<true>::ReadOffGameThread(*Request);
		}
		else
		{
			TTitleFileListRead<false>::ReadOffGameThread(*Request);
		}
		Request->SetURL(AppendPageUrl(GetBaseUrl() + EnumerateFilesUrl, Page));
		Request->SetVerb(TEXT("GET"));
		KOVO_LOG(Verbose, TEXT("Starting EnumerateFiles request."));
		if (KovoSubsystem && KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, ErrorStr))
		{
			return true;
		}
		EnumerateFilesRequests.Remove(Request);
		Request->OnProcessRequestComplete().Unbind();
		if (ErrorStr.IsEmpty())
		{
			ErrorStr = TEXT("The request could not be queued.");
		}
	}
	KOVO_LOG(Warning, TEXT("EnumerateFiles request failed. %s"), *ErrorStr);
	TriggerOnEnumerateFilesCompleteDelegates(false);
	return false;
}

void FOnlineTitleFileKovo::MarkContentsStale(FCloudFileContents& Contents)
{
	// A read under way checks the bytes against the header as it stands when it finishes.
	if (Contents.AsyncState != ECloudFileAsyncState::InProgress)
	{
		Contents.Data.Empty();
		Contents.AsyncState = ECloudFileAsyncState::NotStarted;
	}
}

bool FOnlineTitleFileKovo::ReadFileList(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& Response, bool bSupportsSHA256,
	TArray<FCloudFileHeaderEntry>& OutHeaders, FString& OutError, TArray<FString>& OutWarnings)
{
	OutHeaders.Reset();
	TArray<TSharedPtr<FJsonObject>> Files;
	FString Payload;
	bool bOneObject = false;
	if (!CloudFileKovo::ReadListEntries(Content, Response, Files, Payload, bOneObject))
	{
		OutError = FString::Printf(TEXT("Invalid response payload=%s"), *CloudFileKovo::RedactUrlQueries(Payload));
		return false;
	}
	OnlineServiceKovo::FEntryWarnings Warnings;
	for (const TSharedPtr<FJsonObject>& EntryObject : Files)
	{
		const FJsonObject& Entry = *EntryObject;
		FCloudFileHeaderEntry Header;
		if (Entry.TryGetStringField(TEXT("hash"), Header.Hash))
		{
			Header.HashType = Header.Hash.IsEmpty() ? FName() : HashTypeSha1;
		}
		FString Hash256;
		if (bSupportsSHA256 && Entry.TryGetStringField(TEXT("hash256"), Hash256) && !Hash256.IsEmpty())
		{
			Header.Hash = Hash256;
			Header.HashType = HashTypeSha256;
		}
		Entry.TryGetStringField(TEXT("uniqueFilename"), Header.DLName);
		Entry.TryGetStringField(TEXT("filename"), Header.FileName);
		if (Entry.HasField(TEXT("length")))
		{
			Header.FileSize = CloudFileKovo::ReadLength(Entry);
		}
		Entry.TryGetStringField(TEXT("URL"), Header.URL);
		if (Header.FileName.IsEmpty())
		{
			Header.FileName = Header.DLName;
		}
		if (Header.Hash.IsEmpty() || (Header.DLName.IsEmpty() && Header.URL.IsEmpty()) || Header.HashType.IsNone())
		{
			if (!Warnings.Next())
			{
				continue;
			}
			OutWarnings.Add(FString::Printf(TEXT("Invalid file entry hash=%s hashType=%s dlname=%s filename=%s URL=%s"), *Header.Hash,
				*Header.HashType.ToString(), *Header.DLName, *Header.FileName, *CloudFileKovo::RedactUrlQueries(Header.URL)));
			continue;
		}
		OutHeaders.Add(MoveTemp(Header));
	}
	Warnings.Finish(TEXT("EnumerateFiles"), OutWarnings);
	// One object is a list of one file only when it is a file: an error page that reads as an
	// object must not empty the list and the cache.
	if (bOneObject && OutHeaders.IsEmpty())
	{
		OutError = FString::Printf(TEXT("Invalid response payload=%s"),
			*CloudFileKovo::RedactUrlQueries(OnlineServiceKovo::ClipAnswerText(Response.GetContentAsString().TrimStartAndEnd())));
		return false;
	}
	return true;
}

void FOnlineTitleFileKovo::EnumerateFiles_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineTitleFile.EnumerateFiles")));
	}
	FPagedQuery Page;
	if (const FPagedQuery* Found = EnumerateFilesRequests.Find(Request))
	{
		Page = *Found;
	}
	EnumerateFilesRequests.Remove(Request);

	bool bResult = false;
	FString ErrorStr;
	FKovoQueryResult Result(false);
	TSharedPtr<FJsonValue> Content;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content))
	{
		ErrorStr = OnlineServiceKovo::QueryErrorText(Result);
	}
	else
	{
		if (LogsVerbose())
		{
			KOVO_LOG(Verbose, TEXT("EnumerateFiles request complete. url=%s code=%d response=%s"),
				*CloudFileKovo::RedactUrlQueries(Request->GetURL()), Response.IsValid() ? Response->GetResponseCode() : 0,
				*CloudFileKovo::RedactUrlQueries(Response.IsValid() ? Response->GetContentAsString() : FString()));
		}

		// An empty answer is more often a fault on the way than a list of nothing: it prunes nothing.
		const bool bEmptyBody = CloudFileKovo::IsBlankBody(Content, Response);
		FTitleFileListRecords Records =
			bPlatformSupportsSHA256 ? TTitleFileListRead<true>::Take(Response, Content) : TTitleFileListRead<false>::Take(Response, Content);
		for (const FString& Warning : Records.Warnings)
		{
			KOVO_LOG(Warning, TEXT("%s"), *Warning);
		}
		TArray<FCloudFileHeaderEntry>& ListedHeaders = Records.Headers;
		// For an answer that says nothing the list as it stood stays: nothing is emptied or pruned.
		if (!Records.bList)
		{
			ErrorStr = Records.Error;
		}
		else
		{
			TArray<FCloudFileHeaderEntry> PreviousHeaders;
			if (Page.Start == 0)
			{
				PreviousHeaders = MoveTemp(TitleFileHeaders);
				TitleFileHeaders.Empty();
			}
			// Each name is found through places indexed once: a name's first header, as
			// FindTitleFileHeader finds it, in the list as it grows, else in the previous one.
			TitleFileHeaders.Reserve(TitleFileHeaders.Num() + ListedHeaders.Num());
			FHeaderPlaces Listed(TitleFileHeaders, TitleFileHeaders.Num() + ListedHeaders.Num());
			const FHeaderPlaces Old(PreviousHeaders);
			const FContentsPlaces Held(TitleFileContents);
			for (FCloudFileHeaderEntry& Header : ListedHeaders)
			{
				const uint32 Hash = GetTypeHash(Header.DLName);
				const int32 Existing = Listed.Find(Header.DLName, Hash);
				const int32 OldPlace = Existing == INDEX_NONE ? Old.Find(Header.DLName, Hash) : INDEX_NONE;
				const FCloudFileHeaderEntry* Previous = Existing != INDEX_NONE ? &TitleFileHeaders[Existing]
					: OldPlace != INDEX_NONE								 ? &PreviousHeaders[OldPlace]
																			 : nullptr;
				if (Previous && (!CloudFileKovo::HashTextEquals(Previous->Hash, Header.Hash) || Previous->HashType != Header.HashType))
				{
					const int32 Place = Held.Find(Header.DLName, Hash);
					if (Place != INDEX_NONE)
					{
						MarkContentsStale(TitleFileContents[Place]);
					}
				}

				if (Existing != INDEX_NONE)
				{
					TitleFileHeaders[Existing] = MoveTemp(Header);
				}
				else
				{
					TitleFileHeaders.Add(MoveTemp(Header));
					Listed.Add(TitleFileHeaders.Num() - 1, Hash);
				}
			}
			bResult = true;
			// Only a whole list tells which cache files are no longer wanted.
			const bool bWholeList = Page.Start < 0 || Page.Count < 0;
			if (bWholeList && !bEmptyBody)
			{
				DeleteCachedFiles(true);
			}
		}
	}

	if (!ErrorStr.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("EnumerateFiles request failed. %s"), *ErrorStr);
	}
	TriggerOnEnumerateFilesCompleteDelegates(bResult);
}

bool FOnlineTitleFileKovo::ReadFile(const FString& FileName)
{
	if (FileName.IsEmpty() || FileName.Contains(TEXT(" "), ESearchCase::CaseSensitive))
	{
		KOVO_LOG(Warning, TEXT("Invalid filename filename=%s"), *FileName);
		TriggerOnReadFileCompleteDelegates(false, FileName);
		return false;
	}
	for (const auto& Entry : ReadFileRequests)
	{
		if (Entry.Value.Equals(FileName, ESearchCase::IgnoreCase))
		{
			KOVO_LOG(Verbose, TEXT("ReadFileRemote is already in progress for (%s)"), *FileName);
			return true;
		}
	}
	FCloudFileContents* Contents = FindOrAddTitleFileContents(FileName, true);
	if (Contents->AsyncState == ECloudFileAsyncState::InProgress)
	{
		KOVO_LOG(Verbose, TEXT("ReadFile is already in progress for (%s)"), *FileName);
		return true;
	}

	bool bStarted = false;
	if (bCacheFiles)
	{
		bStarted = StartReadFile(FileName);
	}
	if (!bStarted)
	{
		bStarted = ReadFileRemote(FileName);
		if (!bStarted)
		{
			KOVO_LOG(Warning, TEXT("ReadFile request failed for file (%s)"), *FileName);
			TriggerOnReadFileCompleteDelegates(false, FileName);
		}
	}
	return bStarted;
}

bool FOnlineTitleFileKovo::StartReadFile(const FString& FileName)
{
	KOVO_LOG(VeryVerbose, TEXT("StartReadFile %s"), *FileName);
	const FCloudFileHeaderEntry* Header = FindTitleFileHeader(FileName);
	if (!Header)
	{
		return false;
	}
	// The header's own spelling names the cache file, so every letter case meets one file.
	FString CachePath;
	FString PathError;
	if (!GetTitleFileCachePath(Header->DLName, CachePath, PathError))
	{
		KOVO_LOG(Verbose, TEXT("%s"), *PathError);
		return false;
	}
	FCloudFileContents* Contents = FindOrAddTitleFileContents(FileName, true);
	Contents->AsyncState = ECloudFileAsyncState::InProgress;

	FTitleFileLocalRead& LocalRead = *LocalReadTasks.Add_GetRef(MakeUnique<FTitleFileLocalRead>(FileName));
	LocalRead.Task = MakeUnique<FAsyncTask<FTitleFileKovoAsyncLoadAndVerify>>(FileName, CachePath, Header->Hash, Header->HashType, &LocalRead.BytesRead);
	LocalRead.Task->StartBackgroundTask(GThreadPool);
	return true;
}

void FOnlineTitleFileKovo::Tick(float /*DeltaTime*/)
{
	if (LocalReadTasks.Num() == 0)
	{
		return;
	}
	TArray<int32> Finished;
	for (int32 Index = 0; Index < LocalReadTasks.Num(); ++Index)
	{
		FTitleFileLocalRead& LocalRead = *LocalReadTasks[Index];
		if (LocalRead.Task == nullptr)
		{
			Finished.Add(Index);
			continue;
		}
		if (!LocalRead.Task->IsWorkDone())
		{
			const uint64 BytesRead = static_cast<uint64>(LocalRead.BytesRead.GetValue());
			if (BytesRead != LocalRead.LastReportedBytes)
			{
				LocalRead.LastReportedBytes = BytesRead;
				TriggerOnReadFileProgressDelegates(LocalRead.FileName, BytesRead);
			}
			continue;
		}
		LocalRead.Task->EnsureCompletion(false);
		Finished.Add(Index);
		// The finish may start a download or a listener may start another read: the task stays
		// alive in its record until the removal below, and the index stays valid because new
		// records only append.
		FinishReadFileLocal(LocalReadTasks[Index]->Task->GetTask());
		KOVO_LOG(VeryVerbose, TEXT("Title Task Complete: %s"), *LocalReadTasks[Index]->FileName);
	}
	for (int32 Which = Finished.Num() - 1; Which >= 0; --Which)
	{
		const int32 Index = Finished[Which];
		KOVO_LOG(VeryVerbose, TEXT("Title Task Removal: %s read: %d"), *LocalReadTasks[Index]->FileName,
			static_cast<int32>(LocalReadTasks[Index]->BytesRead.GetValue()));
		LocalReadTasks[Index]->Task.reset();
		LocalReadTasks.RemoveAt(Index);
	}
}

void FOnlineTitleFileKovo::FinishReadFileLocal(FTitleFileKovoAsyncLoadAndVerify& Work)
{
	KOVO_LOG(VeryVerbose, TEXT("FinishReadFileLocal %s"), *Work.FileName);
	const FString FileName = Work.FileName;
	const FCloudFileHeaderEntry* Header = FindTitleFileHeader(FileName);
	FCloudFileContents* Contents = FindOrAddTitleFileContents(FileName, true);
	if (!Header)
	{
		KOVO_LOG(Warning, TEXT("ReadFile request failed for file (%s)"), *FileName);
		Contents->AsyncState = ECloudFileAsyncState::Failed;
		TriggerOnReadFileCompleteDelegates(false, FileName);
		return;
	}
	// A list that arrived while the load ran may name other contents: the old hash no longer counts.
	const bool bHeaderUnchanged = CloudFileKovo::HashTextEquals(Header->Hash, Work.ExpectedHash) && Header->HashType == Work.HashType;
	if (!Work.bHashMatches || !bHeaderUnchanged)
	{
		if (!ReadFileRemote(FileName))
		{
			KOVO_LOG(Warning, TEXT("ReadFile request failed for file (%s)"), *FileName);
			Contents = FindOrAddTitleFileContents(FileName, true);
			Contents->AsyncState = ECloudFileAsyncState::Failed;
			TriggerOnReadFileCompleteDelegates(false, FileName);
		}
		return;
	}
	KOVO_LOG(Verbose, TEXT("Local file hash matches cloud header. No need to download for filename=%s"), *FileName);
	Contents->Data = MoveTemp(Work.FileData);
	Contents->AsyncState = ECloudFileAsyncState::Done;
	TriggerOnReadFileProgressDelegates(FileName, static_cast<uint64>(Work.BytesReadCounter ? Work.BytesReadCounter->GetValue() : Contents->Data.Num()));
	TriggerOnReadFileCompleteDelegates(true, FileName);
}

bool FOnlineTitleFileKovo::IsServiceOrigin(const FString& Url) const
{
	CloudFileKovo::FUrlOrigin ServiceOrigin;
	CloudFileKovo::FUrlOrigin UrlOrigin;
	return CloudFileKovo::ParseUrlOrigin(GetBaseUrl(), ServiceOrigin) && CloudFileKovo::ParseUrlOrigin(Url, UrlOrigin) && UrlOrigin == ServiceOrigin;
}

bool FOnlineTitleFileKovo::ReadFileRemote(const FString& FileName)
{
	KOVO_LOG(VeryVerbose, TEXT("ReadFileRemote %s"), *FileName);
	const FCloudFileHeaderEntry* Header = FindTitleFileHeader(FileName);
	if (!Header)
	{
		KOVO_LOG(Error, TEXT("No cloud file header entry for filename=%s."), *FileName);
		return false;
	}

	// Where the bytes come from, and whether the client's token may go with the request: only
	// to the service's own origin, and never over plain http unless the service itself is.
	FString Url;
	bool bSendAsClient = true;
	if (!Header->URL.IsEmpty())
	{
		CloudFileKovo::FUrlOrigin ServiceOrigin;
		CloudFileKovo::FUrlOrigin FileOrigin;
		const bool bServiceParsed = CloudFileKovo::ParseUrlOrigin(GetBaseUrl(), ServiceOrigin);
		if (!CloudFileKovo::ParseUrlOrigin(Header->URL, FileOrigin))
		{
			KOVO_LOG(Warning, TEXT("Refusing to download filename=%s: its URL is not an http or https address of one host without user information (%s)"), *FileName,
				*CloudFileKovo::RedactUrlQueries(Header->URL));
			return false;
		}
		if (FileOrigin.Scheme == TEXT("http") && !(bServiceParsed && ServiceOrigin.Scheme == TEXT("http")))
		{
			KOVO_LOG(Warning, TEXT("Refusing to download filename=%s over plain http (%s)"), *FileName, *CloudFileKovo::RedactUrlQueries(Header->URL));
			return false;
		}
		Url = Header->URL;
		bSendAsClient = IsServiceOrigin(Url);
	}
	else
	{
		Url = GetBaseUrl() + FileUrl.Replace(TEXT("`filename"), *CloudFileKovo::EncodePathSegment(FileName), ESearchCase::CaseSensitive);
	}

	FCloudFileContents* Contents = FindOrAddTitleFileContents(FileName, true);
	Contents->Data.Empty();
	Contents->AsyncState = ECloudFileAsyncState::InProgress;

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	ReadFileRequests.Add(Request, FileName);
	ReadFileProgressRequests.Add(Request, FileName);
	Request->OnProcessRequestComplete().BindRaw(this, &FOnlineTitleFileKovo::ReadFileRemote_HttpRequestComplete);
	Request->OnRequestProgress().BindRaw(this, &FOnlineTitleFileKovo::ReadFileRemote_HttpRequestProgress);
	Request->SetURL(Url);
	Request->SetVerb(TEXT("GET"));

	FString ErrorStr;
	bool bQueued = false;
	if (bSendAsClient)
	{
		bQueued = KovoSubsystem && KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, ErrorStr);
	}
	else
	{
		// Another host gets the file's own address and nothing of the client's credentials.
		Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
		bQueued = Request->ProcessRequest();
		if (!bQueued)
		{
			ErrorStr = TEXT("The download could not be started.");
		}
	}
	if (!bQueued)
	{
		ReadFileRequests.Remove(Request);
		ReadFileProgressRequests.Remove(Request);
		Request->OnProcessRequestComplete().Unbind();
		Request->OnRequestProgress().Unbind();
		Contents = FindOrAddTitleFileContents(FileName, true);
		Contents->AsyncState = ECloudFileAsyncState::Failed;
		KOVO_LOG(Warning, TEXT("ReadFile request failed. %s"), *ErrorStr);
		return false;
	}
	return true;
}

void FOnlineTitleFileKovo::ReadFileRemote_HttpRequestProgress(FHttpRequestPtr Request, int32 /*BytesSent*/, int32 BytesReceived)
{
	if (const FString* FileName = ReadFileProgressRequests.Find(Request))
	{
		const FString Name = *FileName;
		TriggerOnReadFileProgressDelegates(Name, static_cast<uint64>(static_cast<uint32>(FMath::Max(BytesReceived, 0))));
	}
}

void FOnlineTitleFileKovo::ReadFileRemote_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineTitleFile.ReadFile")));
	}
	const FString* Found = ReadFileRequests.Find(Request);
	if (!Found)
	{
		// Nothing waits for this answer any more.
		return;
	}
	const FString FileName = *Found;
	ReadFileRequests.Remove(Request);
	ReadFileProgressRequests.Remove(Request);
	if (Request.IsValid())
	{
		Request->OnRequestProgress().Unbind();
	}

	FCloudFileContents* Contents = FindOrAddTitleFileContents(FileName, true);
	Contents->AsyncState = ECloudFileAsyncState::Failed;
	Contents->Data.Empty();

	bool bResult = false;
	FString ErrorStr;
	FKovoQueryResult Result(false);
	// Another host's answer says nothing about this service's connection or the client's token.
	const bool bFromService = IsServiceOrigin(Request.IsValid() ? Request->GetURL() : FString());
	const bool bQuerySucceeded = bFromService ? ProcessConnectionStatus(Request, Response, bSucceeded, Result)
		: (FKovoQueryResult::Parse(Result, Response), Result.WasSuccessful());
	if (!bQuerySucceeded)
	{
		ErrorStr = OnlineServiceKovo::QueryErrorText(Result);
	}
	else
	{
		KOVO_LOG(Verbose, TEXT("ReadFile request complete. url=%s code=%d"), *CloudFileKovo::RedactUrlQueries(Request->GetURL()),
			Response->GetResponseCode());
		const TArray<uint8>& Bytes = Response->GetContent();
		// Nothing reaches the game or the cache before it matches the list's hash.
		const FCloudFileHeaderEntry* Header = FindTitleFileHeader(FileName);
		if (!Header)
		{
			// A list that came meanwhile no longer names the file: there is no hash to trust it by.
			ErrorStr = FString::Printf(TEXT("Downloaded file %s is no longer listed."), *FileName);
		}
		else if (!FTitleFileKovoAsyncLoadAndVerify::VerifyHash(Header->HashType, Header->Hash, Bytes))
		{
			ErrorStr = FString::Printf(TEXT("Downloaded file %s does not match its %s hash."), *FileName, *Header->HashType.ToString());
		}
		else
		{
			Contents->Data = Bytes;
			Contents->AsyncState = ECloudFileAsyncState::Done;
			if (bCacheFiles)
			{
				SaveTitleFileToCache(Header->DLName, Contents->Data);
			}
			bResult = true;
		}
	}

	if (!ErrorStr.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("ReadFile request failed. %s"), *ErrorStr);
	}
	TriggerOnReadFileCompleteDelegates(bResult, FileName);
}

void FOnlineTitleFileKovo::SaveTitleFileToCache(const FString& FileName, const TArray<uint8>& Data)
{
	FString CachePath;
	FString PathError;
	if (!GetTitleFileCachePath(FileName, CachePath, PathError))
	{
		KOVO_LOG(Verbose, TEXT("%s"), *PathError);
		return;
	}
	if (FFileHelper::SaveArrayToFile(Data, *CachePath, &IFileManager::Get(), 0))
	{
		KOVO_LOG(Verbose, TEXT("ReadFile request complete. Local file cache updated =%s"), *CachePath);
	}
	else
	{
		KOVO_LOG(Warning, TEXT("ReadFile request complete. Local file cache failed to update =%s"), *CachePath);
	}
}

void FOnlineTitleFileKovo::PreUnload()
{
	// Cancelled requests complete on a later tick and are handled there as failures.
	TArray<FHttpRequestPtr> ToCancel;
	for (const auto& Entry : EnumerateFilesRequests)
	{
		ToCancel.Add(Entry.Key);
	}
	for (const auto& Entry : ReadFileRequests)
	{
		ToCancel.Add(Entry.Key);
	}
	for (const FHttpRequestPtr& Request : ToCancel)
	{
		if (Request.IsValid())
		{
			Request->CancelRequest();
		}
	}
}
