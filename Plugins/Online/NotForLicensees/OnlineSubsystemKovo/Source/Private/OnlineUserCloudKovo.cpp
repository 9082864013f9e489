/*
 * Lists, downloads, uploads and deletes a user's cloud files over HTTP, keeping the last list and
 * the bytes in memory and, when caching is on, on disk. An operation checks its input, puts the
 * request in a pending map, binds a completion and hands the request to SendRequest. The
 * completion takes the entry out again, checks the answer, updates the shared records and fires a
 * delegate. A completion without an entry does nothing, so the entry goes in before sending and
 * comes out when sending is refused. Listed hashes decide whether cached or downloaded bytes may
 * be used.
 */
#include "OnlineUserCloudKovo.h"

#include "CloudFileKovoHelpers.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "PlatformHttp.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace
{
	// Lets TFirstPlaceByName index a plain array of strings, where the element is itself the name.
	// It hands back the reference it was given, so no string is copied.
	const FString& OwnName(const FString& Name)
	{
		return Name;
	}

	// An empty name or one with a space is refused before any request: "save 1.sav" fails,
	// "save1.sav" passes. Whether a name can also be a file on disk is a separate question,
	// answered in GetLocalFilePath.
	bool IsInvalidFileName(const FString& FileName)
	{
		return FileName.IsEmpty() || FileName.Contains(TEXT(" "), ESearchCase::CaseSensitive);
	}

	// Detaches the completion and the progress callback but leaves the request itself running. A
	// null request is ignored.
	void UnbindRequest(const FHttpRequestPtr& Request)
	{
		if (Request.IsValid())
		{
			Request->OnProcessRequestComplete().Unbind();
			Request->OnRequestProgress().Unbind();
		}
	}
}

// BuildUrl fills the backquoted id and filename marks, so a URL set in the ini needs the same
// marks to carry those values. Caching starts off on a dedicated server and on elsewhere, also
// when there is no subsystem; the ini is read last and can change that.
FOnlineUserCloudKovo::FOnlineUserCloudKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineUserCloudKovo"))
	, EnumerateUserFilesUrl(TEXT("/api/cloudstorage/user/`id"))
	, UserFileUrl(TEXT("/api/cloudstorage/user/`id/`filename"))
	, WriteUserFileUrl(TEXT("/api/cloudstorage/user/`id/`filename"))
	, RequestUsageInfoUrl(TEXT("/api/cloudstorage/storage/`id/info"))
	, bCacheFiles(InSubsystem ? !InSubsystem->IsDedicated() : true)
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("EnumerateUserFilesUrl"), EnumerateUserFilesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("UserFileUrl"), UserFileUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("WriteUserFileUrl"), WriteUserFileUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("RequestUsageInfoUrl"), RequestUsageInfoUrl);
	OnlineServiceKovo::ReadIniBool(IniSectionName, TEXT("bCacheFiles"), bCacheFiles);
}

FOnlineUserCloudKovo::~FOnlineUserCloudKovo()
{
	// Completions are bound to this object: nothing may reach it once it is gone. Only unbound,
	// not cancelled: the subsystem's destructor releases this service after the retry manager
	// that a cancel would go through.
	for (const auto& Entry : PendingEnumerateRequests)
	{
		UnbindRequest(Entry.Key);
	}
	for (const auto& Entry : PendingUsageInfoRequests)
	{
		UnbindRequest(Entry.Key);
	}
	// Writes need no loop of their own: a request in PendingWriteRequests is also held here, and
	// UnbindRequest detaches its progress callback too.
	for (const auto& Entry : PendingFileRequests)
	{
		UnbindRequest(Entry.Key);
	}
}

// ---------------------------------------------------------------------------------------------
// Records, paths and hashes

FCloudFileContents& FOnlineUserCloudKovo::FindOrAddCloudFile(const FUniqueNetId& UserId, const FString& FileName)
{
	// Names match in any case, so "Save.dat" and "SAVE.DAT" share one record, which keeps the
	// spelling it was first added with. The reference points into the user's array and another add
	// for that user may move it, so callers look the record up again rather than hold it across
	// such work.
	TArray<FCloudFileContents>& Files = UserFileContents.FindOrAdd(FStringNetId(UserId));
	for (FCloudFileContents& Contents : Files)
	{
		if (Contents.FileName.Equals(FileName, ESearchCase::IgnoreCase))
		{
			return Contents;
		}
	}
	return Files.Add_GetRef(FCloudFileContents(FileName));
}

// Null means either that the user has no list yet or that the list lacks the name. The pointer
// leads into the stored list and is good only until that list is changed or replaced.
FCloudFileHeaderEntry* FOnlineUserCloudKovo::FindCloudFileHeader(const FUniqueNetId& UserId, const FString& FileName)
{
	TArray<FCloudFileHeaderEntry>* Headers = UserFiles.Find(FStringNetId(UserId));
	if (!Headers)
	{
		return nullptr;
	}
	for (FCloudFileHeaderEntry& Header : *Headers)
	{
		if (Header.DLName.Equals(FileName, ESearchCase::IgnoreCase))
		{
			return &Header;
		}
	}
	return nullptr;
}

// Reads, writes and deletes all wait in PendingFileRequests, so a pending one of any kind blocks
// the other two for the same file.
bool FOnlineUserCloudKovo::IsFileRequestPending(const FUniqueNetId& UserId, const FString& FileName) const
{
	for (const auto& Entry : PendingFileRequests)
	{
		if (Entry.Value.Matches(UserId, FileName))
		{
			return true;
		}
	}
	return false;
}

// Gatekeeper for ReadUserFile, WriteUserFile and DeleteUserFile. OutError is written only when the
// answer is false, and the user id is checked first because the later tests and messages use it.
bool FOnlineUserCloudKovo::CanStartFileRequest(const FUniqueNetId& UserId, const FString& FileName, FString& OutError) const
{
	if (!UserId.IsValid())
	{
		OutError = TEXT("Invalid userid");
	}
	else if (IsInvalidFileName(FileName))
	{
		OutError = FString::Printf(TEXT("Invalid filename user=%s filename=%s"), *UserId.ToDebugString(), *FileName);
	}
	else if (IsFileRequestPending(UserId, FileName))
	{
		OutError = FString::Printf(TEXT("File request already pending for user=%s"), *UserId.ToDebugString());
	}
	else
	{
		return true;
	}
	return false;
}

// Reports the request to the subsystem's tracking and then claims its entry. An unset result tells
// the completion that nobody is waiting, and it returns without firing a delegate.
TOptional<FCloudRequestKey> FOnlineUserCloudKovo::TakeRequest(TMap<FHttpRequestPtr, FCloudRequestKey>& Pending, const FHttpRequestPtr& Request, const TCHAR* TrackName)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(TrackName));
	}
	const FCloudRequestKey* Found = Pending.Find(Request);
	if (!Found)
	{
		return TOptional<FCloudRequestKey>();
	}
	// Copied out before the removal, since Found points into the map and would dangle after it.
	const FCloudRequestKey Key = *Found;
	Pending.Remove(Request);
	return Key;
}

// The local user number is looked up when the request is made, not when it is answered. The
// completion passes it to IsAnswerOwnerGone together with the user id before it accepts the
// answer.
FCloudRequestKey FOnlineUserCloudKovo::MakeRequestKey(const FUniqueNetId& UserId, const FString& FileName) const
{
	return FCloudRequestKey(MakeShared<const FStringNetId>(UserId), FileName, FindLocalUserNum(UserId));
}

// Does for the usage requests what TakeRequest does for the others; their entries hold just a user
// id. Null means that no entry was pending.
TSharedPtr<const FStringNetId> FOnlineUserCloudKovo::TakeUserRequest(TMap<FHttpRequestPtr, TSharedRef<const FStringNetId>>& Pending,
	const FHttpRequestPtr& Request, const TCHAR* TrackName)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(TrackName));
	}
	const TSharedRef<const FStringNetId>* Found = Pending.Find(Request);
	if (!Found)
	{
		return nullptr;
	}
	// This shared pointer keeps the id alive once the map entry that held it is removed.
	const TSharedPtr<const FStringNetId> UserId = *Found;
	Pending.Remove(Request);
	return UserId;
}

// Common first step of the listing, write, delete and usage completions. OutContent may be null
// when the body is of no interest, as it is for a write or a delete. On false, OutError holds the
// text of the query error.
bool FOnlineUserCloudKovo::ReadCloudAnswer(const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
	TSharedPtr<FJsonValue>* OutContent, FString& OutError)
{
	FKovoQueryResult Result(false);
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent))
	{
		OutError = OnlineServiceKovo::QueryErrorText(Result);
		return false;
	}
	OnlineServiceKovo::LogRequestComplete(ELogVerbosity::Verbose, Name, Request, Response);
	return true;
}

// The user id becomes one folder name, so an id that cannot be a single path component is refused
// rather than altered. On false OutDir is left as it was.
bool FOnlineUserCloudKovo::GetLocalUserDir(const FUniqueNetId& UserId, FString& OutDir, FString& OutError)
{
	const FString UserText = UserId.ToString();
	FString Reason;
	if (!CloudFileKovo::IsSafePathComponent(UserText, Reason))
	{
		OutError = FString::Printf(TEXT("User id (%s) cannot name a cache folder: %s"), *UserText, *Reason);
		return false;
	}
	FString Dir = FPaths::CloudDir();
	// The user's folder always lies inside the cloud folder, whatever the folder text ends in.
	if (!Dir.IsEmpty() && !Dir.EndsWith(TEXT("/")) && !Dir.EndsWith(TEXT("\\")))
	{
		Dir += TEXT("/");
	}
	// With the cloud folder "Saved/Cloud" or "Saved/Cloud/" and the id "abc", the result is
	// "Saved/Cloud/abc/" both times. The closing slash lets callers append a file name or a search
	// pattern directly.
	OutDir = Dir + UserText + TEXT("/");
	return true;
}

// Both the user id and the file name must pass the path check, and OutPath is written only on
// success. For reads, saves and pruning a false result just means that the disk cache is passed
// over for this file; the cloud request is not affected.
bool FOnlineUserCloudKovo::GetLocalFilePath(const FUniqueNetId& UserId, const FString& FileName, FString& OutPath, FString& OutError)
{
	FString Dir;
	if (!GetLocalUserDir(UserId, Dir, OutError))
	{
		return false;
	}
	FString Reason;
	if (!CloudFileKovo::IsSafePathComponent(FileName, Reason))
	{
		OutError = FString::Printf(TEXT("File name (%s) cannot be cached: %s"), *FileName, *Reason);
		return false;
	}
	OutPath = Dir + FileName;
	return true;
}

FString FOnlineUserCloudKovo::ComputeSHA1String(const uint8* Data, int32 Size)
{
	return CloudFileKovo::Sha1Hex(Data, Size);
}

// Uses the listed spelling on disk: if the list has "Save.dat" and the game asks for "save.DAT",
// the file used is "Save.dat". Without this, a file system that tells case apart could hold two
// copies of one cloud file. An unlisted file goes under the name asked for.
FString FOnlineUserCloudKovo::GetCacheFileName(const FUniqueNetId& UserId, const FString& FileName)
{
	const FCloudFileHeaderEntry* Header = FindCloudFileHeader(UserId, FileName);
	return Header ? Header->FileName : FileName;
}

// A failed save is only logged. The bytes in memory and the outcome reported to the game stay the
// same, and Operation serves the log text alone.
void FOnlineUserCloudKovo::SaveLocalCacheFile(const FUniqueNetId& UserId, const FString& FileName, const TArray<uint8>& Data, const TCHAR* Operation)
{
	FString Path;
	FString PathError;
	if (!GetLocalFilePath(UserId, GetCacheFileName(UserId, FileName), Path, PathError))
	{
		KOVO_LOG(Verbose, TEXT("%s request complete. %s"), Operation, *PathError);
		return;
	}
	if (FFileHelper::SaveArrayToFile(Data, *Path, &IFileManager::Get(), 0))
	{
		KOVO_LOG(Verbose, TEXT("%s request complete. Local file cache updated =%s"), Operation, *Path);
	}
	else
	{
		KOVO_LOG(Warning, TEXT("%s request complete. Local file cache failed to update =%s"), Operation, *Path);
	}
}

// Deletes the cached files that the given list does not account for. An empty list therefore
// clears every file found in the folder whose path GetLocalFilePath accepts, which is why the
// caller must be sure that the answer really was a list.
void FOnlineUserCloudKovo::PruneLocalCache(const FUniqueNetId& UserId, const TArray<FCloudFileHeaderEntry>& Headers)
{
	FString Dir;
	FString PathError;
	if (!GetLocalUserDir(UserId, Dir, PathError))
	{
		return;
	}
	TArray<FString> Names;
	// Asks for files and not folders, so a subfolder in the user's folder is left alone.
	IFileManager::Get().FindFiles(Names, *(Dir + TEXT("*.*")), true, false);
	// Each listed file keeps the first cached file of its name (in any case) in the folder's
	// order that no earlier listed file kept, the last file moving into each kept one's place;
	// the rest go. Followed through places rather than a search per listed file, which costs a
	// frame for thousands: Order holds the files left (as places in Names), At where each is.
	const int32 Count = Names.Num();
	// Find gives the lowest place of a name in Names, or INDEX_NONE. That first place stands for
	// the whole group of equal names in Next, Last and Head.
	const CloudFileKovo::TFirstPlaceByName<FString, &OwnName> FirstOfName(Names);
	TArray<int32> Order;
	TArray<int32> At;
	// The files of each name, in the folder's order: a list from the name's first place.
	TArray<int32> Next;
	TArray<int32> Last;
	Order.SetNumUninitialized(Count);
	At.SetNumUninitialized(Count);
	Next.Init(INDEX_NONE, Count);
	Last.Init(INDEX_NONE, Count);
	for (int32 Place = 0; Place < Count; ++Place)
	{
		Order[Place] = Place;
		At[Place] = Place;
		// For the names "A", "b", "a" the first places are 0, 1 and 0. Place 2 is then linked
		// behind place 0, so Next[0] is 2 and the group of "A" is the list 0, 2. A group's first
		// place comes before its other members, so Last[First] is set by the time it is needed.
		const int32 First = FirstOfName.Find(Names[Place]);
		if (First != Place)
		{
			Next[Last[First]] = Place;
		}
		Last[First] = Place;
	}
	// Head is read only at first places. It starts at the first place itself and moves on when
	// that file is kept, while First goes on serving as the key of the group.
	TArray<int32> Head;
	Head.SetNumUninitialized(Count);
	for (int32 Place = 0; Place < Count; ++Place)
	{
		Head[Place] = Place;
	}
	// The first Left cells of Order are the files still due to be deleted; cells beyond that are
	// stale.
	int32 Left = Count;
	for (const FCloudFileHeaderEntry& Header : Headers)
	{
		const int32 First = FirstOfName.Find(Header.FileName);
		// Either no cached file has this name, or earlier entries of the list have already kept
		// each one that did.
		if (First == INDEX_NONE || Head[First] == INDEX_NONE)
		{
			continue;
		}
		// The one of its name that stands first now.
		int32 Kept = Head[First];
		int32 BeforeKept = INDEX_NONE;
		// The whole group is walked because the moves below change the places: the list is in the
		// folder's original order, while At tells which member stands first now. BeforeKept
		// remembers the neighbour in front, which is needed to unlink from a singly linked list.
		for (int32 Prior = Kept, Member = Next[Kept]; Member != INDEX_NONE; Prior = Member, Member = Next[Member])
		{
			if (At[Member] < At[Kept])
			{
				Kept = Member;
				BeforeKept = Prior;
			}
		}
		// INDEX_NONE means that the kept file was the front of its group, so the head moves on;
		// otherwise its neighbour is linked past it. Once unlinked, the file cannot be kept a
		// second time.
		if (BeforeKept == INDEX_NONE)
		{
			Head[First] = Next[Kept];
		}
		else
		{
			Next[BeforeKept] = Next[Kept];
		}
		// With Order 0, 1, 2, 3 and file 1 kept, Left drops to 3, file 3 moves into place 1 and
		// the files left are 0, 3, 2. When the kept file is itself the last one it is written back
		// onto its own place, which now lies past Left.
		const int32 Moved = Order[--Left];
		Order[At[Kept]] = Moved;
		At[Moved] = At[Kept];
	}
	for (int32 Index = 0; Index < Left; ++Index)
	{
		FString Path;
		// A name that this service could not have written is left alone.
		if (GetLocalFilePath(UserId, Names[Order[Index]], Path, PathError))
		{
			// The second flag is off, so a read-only file is not forced out; DeleteUserFile does
			// force it.
			IFileManager::Get().Delete(*Path, false, false, false);
		}
	}
}

// The default file template with the id "abc" and the name "save1" becomes
// "/api/cloudstorage/user/abc/save1" behind the base URL. Both values are encoded as path segments
// before they go in. Callers without a file pass an empty name, which has no effect on a template
// without the filename mark.
FString FOnlineUserCloudKovo::BuildUrl(const FString& Template, const FUniqueNetId& UserId, const FString& FileName) const
{
	FString Path = Template.Replace(TEXT("`id"), *CloudFileKovo::EncodePathSegment(UserId.ToString()), ESearchCase::IgnoreCase);
	Path = Path.Replace(TEXT("`filename"), *CloudFileKovo::EncodePathSegment(FileName), ESearchCase::IgnoreCase);
	return GetBaseUrl() + Path;
}

// A server sends under its client id, so there the user shows only in the URL; elsewhere the
// request is sent as the user. On false the callbacks are detached and OutError is not empty, and
// the caller must remove its pending entry and report the failure itself.
bool FOnlineUserCloudKovo::SendRequest(const FUniqueNetId& UserId, const TSharedRef<FOnlineHttpRequest>& Request, FString& OutError)
{
	bool bQueued = false;
	if (!KovoSubsystem)
	{
		OutError = TEXT("No online subsystem.");
	}
	else if (KovoSubsystem->IsServer())
	{
		bQueued = KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, OutError);
	}
	else
	{
		bQueued = KovoSubsystem->ProcessRequestAsUser(*this, UserId, Request, OutError);
	}
	if (!bQueued)
	{
		// A refused request may still complete (cancelled): it must not reach a completion that
		// no longer has its entry.
		Request->OnProcessRequestComplete().Unbind();
		Request->OnRequestProgress().Unbind();
		if (OutError.IsEmpty())
		{
			OutError = TEXT("The request could not be queued.");
		}
	}
	return bQueued;
}

// ---------------------------------------------------------------------------------------------
// Getters and clearing

bool FOnlineUserCloudKovo::GetFileContents(const FUniqueNetId& UserId, const FString& FileName, TArray<uint8>& FileContents)
{
	// Copies the held bytes out. True means that a record exists for the name and says nothing of
	// its state: while a download is under way the record is there but its bytes are empty. On
	// false FileContents is left as it was.
	if (const TArray<FCloudFileContents>* Files = UserFileContents.Find(FStringNetId(UserId)))
	{
		for (const FCloudFileContents& Contents : *Files)
		{
			if (Contents.FileName.Equals(FileName, ESearchCase::IgnoreCase))
			{
				FileContents = Contents.Data;
				return true;
			}
		}
	}
	return false;
}

// The caller gets a copy, so later listings do not change it. A user who was never listed and a
// user with no files both give an empty array.
void FOnlineUserCloudKovo::GetUserFileList(const FUniqueNetId& UserId, TArray<FCloudFileHeaderEntry>& OutUserFiles)
{
	if (const TArray<FCloudFileHeaderEntry>* Headers = UserFiles.Find(FStringNetId(UserId)))
	{
		OutUserFiles = *Headers;
	}
	else
	{
		OutUserFiles.Empty();
	}
}

// All or nothing: each record is checked before the first is dropped, so one file in progress
// keeps them all. Only the bytes in memory go; the list and the disk cache stay.
bool FOnlineUserCloudKovo::ClearFiles(const FUniqueNetId& UserId)
{
	const FStringNetId Key(UserId);
	const TArray<FCloudFileContents>* Files = UserFileContents.Find(Key);
	if (!Files)
	{
		return false;
	}
	for (const FCloudFileContents& Contents : *Files)
	{
		if (Contents.AsyncState == ECloudFileAsyncState::InProgress)
		{
			KOVO_LOG(Warning, TEXT("Cant clear files. Pending file op for %s"), *Contents.FileName);
			return false;
		}
	}
	UserFileContents.Remove(Key);
	return true;
}

// False covers both a file with an operation in progress and a file with no record, so it need not
// mean that bytes are still held.
bool FOnlineUserCloudKovo::ClearFile(const FUniqueNetId& UserId, const FString& FileName)
{
	TArray<FCloudFileContents>* Files = UserFileContents.Find(FStringNetId(UserId));
	if (!Files)
	{
		return false;
	}
	for (int32 Index = 0; Index < Files->Num(); ++Index)
	{
		const FCloudFileContents& Contents = (*Files)[Index];
		if (!Contents.FileName.Equals(FileName, ESearchCase::IgnoreCase))
		{
			continue;
		}
		if (Contents.AsyncState == ECloudFileAsyncState::InProgress)
		{
			KOVO_LOG(Warning, TEXT("Cant clear file. Pending file op for %s"), *Contents.FileName);
			return false;
		}
		// The index and the Contents reference are stale after this removal, so the method returns
		// at once.
		Files->RemoveAt(Index);
		return true;
	}
	return false;
}

void FOnlineUserCloudKovo::DumpCloudState(const FUniqueNetId& /*UserId*/)
{
}

void FOnlineUserCloudKovo::DumpCloudFileState(const FUniqueNetId& /*UserId*/, const FString& /*FileName*/)
{
}

// ---------------------------------------------------------------------------------------------
// Listing

namespace
{
/** A user's file list answer read: its headers, or why it is no list; the warnings to write either way. */
struct FUserFileListRecords
{
	// True with no Headers is a list of no files, which differs from an answer that is no list:
	// the first replaces the stored list, the second leaves it alone.
	bool bList = false;
	TArray<FCloudFileHeaderEntry> Headers;
	FString Error;
	TArray<FString> Warnings;
};

// Gives ReadFileList the shape that TKovoRecordsRead calls. It is set to run off the game thread,
// so it works on its arguments alone and gathers warnings for the completion to log.
void ReadUserFileListRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& Response, FUserFileListRecords& Out)
{
	Out.bList = FOnlineUserCloudKovo::ReadFileList(Content, Response, Out.Headers, Out.Error, Out.Warnings);
}

using FUserFileListRead = TKovoRecordsRead<FUserFileListRecords, &ReadUserFileListRecords>;
} // namespace

// One listing per user at a time. A second call while the first is pending fires the delegate with
// false at once and leaves the first to finish.
void FOnlineUserCloudKovo::EnumerateUserFiles(const FUniqueNetId& UserId)
{
	FString ErrorStr;
	if (!UserId.IsValid())
	{
		ErrorStr = TEXT("Invalid userid");
	}
	else
	{
		for (const auto& Entry : PendingEnumerateRequests)
		{
			if (*Entry.Value.UserId == UserId)
			{
				ErrorStr = FString::Printf(TEXT("Already pending for user=%s"), *UserId.ToDebugString());
				break;
			}
		}
	}
	if (ErrorStr.IsEmpty())
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		// The file name is empty because the request concerns the whole list; only the user and
		// the local user number matter to the completion.
		PendingEnumerateRequests.Add(Request, MakeRequestKey(UserId, FString()));
		Request->OnProcessRequestComplete().BindRaw(this, &FOnlineUserCloudKovo::EnumerateUserFiles_HttpRequestComplete);
		FUserFileListRead::ReadOffGameThread(*Request);
		Request->SetURL(BuildUrl(EnumerateUserFilesUrl, UserId, FString()));
		Request->SetVerb(TEXT("GET"));
		KOVO_LOG(Verbose, TEXT("Starting EnumerateUserFiles request."));
		if (SendRequest(UserId, Request, ErrorStr))
		{
			return;
		}
		// SendRequest has already detached the callbacks, so the delegate below is the only report
		// of this failure.
		PendingEnumerateRequests.Remove(Request);
	}
	KOVO_LOG(Warning, TEXT("EnumerateUserFiles request failed. %s"), *ErrorStr);
	TriggerOnEnumerateUserFilesCompleteDelegates(false, UserId);
}

// Turns the entries of an answer into headers. An entry without a hash or a filename is skipped
// with a warning and does not fail the list: three entries, one of them without a hash, give two
// headers and true. The exception is an answer that is a single object, which must yield a header
// to count as a list.
bool FOnlineUserCloudKovo::ReadFileList(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& Response, TArray<FCloudFileHeaderEntry>& OutHeaders,
	FString& OutError, TArray<FString>& OutWarnings)
{
	OutHeaders.Reset();
	TArray<TSharedPtr<FJsonObject>> Files;
	FString Payload;
	bool bOneObject = false;
	if (!CloudFileKovo::ReadListEntries(Content, Response, Files, Payload, bOneObject))
	{
		OutError = FString::Printf(TEXT("Invalid response payload=%s"), *Payload);
		return false;
	}
	OnlineServiceKovo::FEntryWarnings Warnings;
	for (const TSharedPtr<FJsonObject>& EntryObject : Files)
	{
		const FJsonObject& Entry = *EntryObject;
		FCloudFileHeaderEntry Header;
		Entry.TryGetStringField(TEXT("hash"), Header.Hash);
		Entry.TryGetStringField(TEXT("filename"), Header.FileName);
		if (Entry.HasField(TEXT("length")))
		{
			Header.FileSize = CloudFileKovo::ReadLength(Entry);
		}
		// The one name in the entry serves twice: FindCloudFileHeader searches by DLName, while
		// the disk cache goes by FileName.
		Header.DLName = Header.FileName;
		if (Header.Hash.IsEmpty() || Header.DLName.IsEmpty())
		{
			if (Warnings.Next())
			{
				OutWarnings.Add(FString::Printf(TEXT("Invalid file entry hash=%s dlname=%s filename=%s"), *Header.Hash, *Header.DLName, *Header.FileName));
			}
			continue;
		}
		OutHeaders.Add(MoveTemp(Header));
	}
	Warnings.Finish(TEXT("EnumerateUserFiles"), OutWarnings);
	// One object is a list of one file only when it is a file: an error page that reads as an
	// object must not empty the list and prune the cache.
	if (bOneObject && OutHeaders.IsEmpty())
	{
		OutError = FString::Printf(TEXT("Invalid response payload=%s"), *OnlineServiceKovo::ClipAnswerText(Response.GetContentAsString().TrimStartAndEnd()));
		return false;
	}
	return true;
}

// Replaces the stored list with the answer, drops bytes that the new list has made out of date,
// and then prunes the disk cache.
void FOnlineUserCloudKovo::EnumerateUserFiles_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const TOptional<FCloudRequestKey> Taken = TakeRequest(PendingEnumerateRequests, Request, TEXT("OnlineUserCloud.EnumerateUserFiles"));
	if (!Taken.IsSet())
	{
		return;
	}
	// Refers into Taken, a local copy, so it stays good although the map entry is gone.
	const TSharedRef<const FStringNetId>& UserId = Taken->UserId;

	bool bResult = false;
	FString ErrorStr;
	TSharedPtr<FJsonValue> Content;
	// A failed answer leaves the list as it stood.
	if (ReadCloudAnswer(TEXT("EnumerateUserFiles"), Request, Response, bSucceeded, &Content, ErrorStr) &&
		!IsAnswerOwnerGone(Taken->LocalUserNum, UserId->ToString(), ErrorStr))
	{
		// An empty answer is more often a fault on the way than a list of nothing: it prunes nothing.
		const bool bEmptyBody = CloudFileKovo::IsBlankBody(Content, Response);
		FUserFileListRecords Records = FUserFileListRead::Take(Response, Content);
		for (const FString& Warning : Records.Warnings)
		{
			KOVO_LOG(Warning, TEXT("%s"), *Warning);
		}
		TArray<FCloudFileHeaderEntry>& Headers = Records.Headers;
		// An answer that says nothing leaves the list and the cache as they were.
		if (!Records.bList)
		{
			ErrorStr = Records.Error;
		}
		else
		{
			// Bytes held for a file whose listed hash changed are no longer its contents. (Only
			// when bytes are held; names are found through places indexed once.)
			const TArray<FCloudFileHeaderEntry>* OldHeaders = UserFiles.Find(*UserId);
			TArray<FCloudFileContents>* Contents = UserFileContents.Find(*UserId);
			if (OldHeaders && Contents && !Contents->IsEmpty())
			{
				// The comparison has to come before the new list is stored, because OldHeaders
				// points at the very array that is overwritten below.
				const CloudFileKovo::TFirstPlaceByName<FCloudFileHeaderEntry, &FCloudFileHeaderEntry::DLName> OldPlaces(*OldHeaders);
				// One record per file name (in any case): FindOrAddCloudFile adds no second.
				const CloudFileKovo::TFirstPlaceByName<FCloudFileContents, &FCloudFileContents::FileName> Held(*Contents);
				for (const FCloudFileHeaderEntry& Header : Headers)
				{
					const int32 OldPlace = OldPlaces.Find(Header.DLName);
					// Only a file in both lists with differing hashes goes further. A file new to
					// the list has no earlier hash to compare with, so bytes held for it stay.
					if (OldPlace == INDEX_NONE || CloudFileKovo::HashTextEquals((*OldHeaders)[OldPlace].Hash, Header.Hash))
					{
						continue;
					}
					const int32 Place = Held.Find(Header.FileName);
					// A read or write in progress sets the bytes and state itself when it
					// completes, so its record is not touched here. Otherwise the record goes back
					// to not started and the game has to read the file again.
					if (Place != INDEX_NONE && (*Contents)[Place].AsyncState != ECloudFileAsyncState::InProgress)
					{
						(*Contents)[Place].Data.Empty();
						(*Contents)[Place].AsyncState = ECloudFileAsyncState::NotStarted;
					}
				}
			}

			TArray<FCloudFileHeaderEntry>& UserHeaders = UserFiles.FindOrAdd(*UserId);
			UserHeaders = MoveTemp(Headers);
			bResult = true;
			if (!bEmptyBody)
			{
				// Headers was moved from above, so the stored list is the one passed on.
				PruneLocalCache(*UserId, UserHeaders);
			}
		}
	}

	if (!ErrorStr.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("EnumerateUserFiles request failed. %s"), *ErrorStr);
	}
	TriggerOnEnumerateUserFilesCompleteDelegates(bResult, *UserId);
}

// ---------------------------------------------------------------------------------------------
// Reading

bool FOnlineUserCloudKovo::ReadUserFile(const FUniqueNetId& UserId, const FString& FileName)
{
	// Tries the disk cache first and downloads only when the cached bytes do not match the listed
	// hash. The delegate fires in each case: within this call for a cache hit or an early failure,
	// and from the completion for a download. True means that the file was served or its download
	// is queued.
	FString ErrorStr;
	if (CanStartFileRequest(UserId, FileName, ErrorStr))
	{
		FCloudFileContents& Contents = FindOrAddCloudFile(UserId, FileName);
		// Kept so that a refused request can put the record back. In progress is also the state
		// that makes ClearFile and ClearFiles refuse, so it must not outlive the request.
		const ECloudFileAsyncState::Type PreviousState = Contents.AsyncState;
		Contents.AsyncState = ECloudFileAsyncState::InProgress;

		if (bCacheFiles)
		{
			FString Path;
			FString PathError;
			if (!GetLocalFilePath(UserId, GetCacheFileName(UserId, FileName), Path, PathError))
			{
				KOVO_LOG(Verbose, TEXT("ReadUserFile request. %s"), *PathError);
			}
			else
			{
				TArray<uint8> Cached;
				if (!FFileHelper::LoadFileToArray(Cached, *Path, FILEREAD_Silent))
				{
					KOVO_LOG(Verbose, TEXT("ReadUserFile request. Local file failed to read from cache =%s"), *Path);
				}
				else
				{
					KOVO_LOG(Verbose, TEXT("ReadUserFile request. Local file read from cache =%s"), *Path);
					const FCloudFileHeaderEntry* Header = FindCloudFileHeader(UserId, FileName);
					// Without a listed hash there is nothing to check the cached copy against, so
					// it is not used. A user whose files were not listed yet therefore downloads
					// even when a copy lies on disk.
					if (Header && !Header->Hash.IsEmpty() && CloudFileKovo::HashTextEquals(ComputeSHA1String(Cached.GetData(), Cached.Num()), Header->Hash))
					{
						KOVO_LOG(Verbose, TEXT("Local file hash matches cloud header. No need to download for user=%s filename=%s"), *UserId.ToDebugString(), *FileName);
						FCloudFileContents& Hit = FindOrAddCloudFile(UserId, FileName);
						Hit.Data = MoveTemp(Cached);
						Hit.AsyncState = ECloudFileAsyncState::Done;
						// Listeners run before ReadUserFile returns and may clear or change the
						// records, so Hit is not used after this call.
						TriggerOnReadUserFileCompleteDelegates(true, UserId, FileName);
						return true;
					}
				}
			}
		}

		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		PendingFileRequests.Add(Request, MakeRequestKey(UserId, FileName));
		Request->OnProcessRequestComplete().BindRaw(this, &FOnlineUserCloudKovo::ReadUserFile_HttpRequestComplete);
		Request->SetURL(BuildUrl(UserFileUrl, UserId, FileName));
		Request->SetVerb(TEXT("GET"));
		KOVO_LOG(Verbose, TEXT("Starting ReadUserFile request. filename=%s"), *FileName);
		if (SendRequest(UserId, Request, ErrorStr))
		{
			// The earlier bytes are dropped only once the download is queued. If sending is
			// refused, both the bytes and the state are as they were before the call.
			FindOrAddCloudFile(UserId, FileName).Data.Empty();
			return true;
		}
		PendingFileRequests.Remove(Request);
		// Nothing is under way for the file: it must not stay blocked as in progress.
		FindOrAddCloudFile(UserId, FileName).AsyncState = PreviousState;
	}
	KOVO_LOG(Warning, TEXT("ReadUserFile request failed. %s"), *ErrorStr);
	TriggerOnReadUserFileCompleteDelegates(false, UserId, FileName);
	return false;
}

void FOnlineUserCloudKovo::ReadUserFile_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const TOptional<FCloudRequestKey> Taken = TakeRequest(PendingFileRequests, Request, TEXT("OnlineUserCloud.ReadUserFile"));
	if (!Taken.IsSet())
	{
		return;
	}
	const FCloudRequestKey& Key = *Taken;

	FCloudFileContents& Contents = FindOrAddCloudFile(*Key.UserId, Key.FileName);
	// Set to failed and emptied up front, so each path that does not reach the success branch
	// leaves a failed record without bytes.
	Contents.AsyncState = ECloudFileAsyncState::Failed;
	Contents.Data.Empty();

	bool bResult = false;
	FString ErrorStr;
	FKovoQueryResult Result(false);
	// The body is the file itself and not JSON, so no parsed content is asked for here, unlike in
	// ReadCloudAnswer.
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result))
	{
		ErrorStr = OnlineServiceKovo::QueryErrorText(Result);
	}
	else if (!IsAnswerOwnerGone(Key.LocalUserNum, Key.UserId->ToString(), ErrorStr))
	{
		KOVO_LOG(Verbose, TEXT("ReadUserFile request complete. url=%s code=%d length=%d type=%s"), *Request->GetURL(), Response->GetResponseCode(),
			Response->GetContentLength(), *Response->GetContentType());
		const TArray<uint8>& Bytes = Response->GetContent();
		// Nothing reaches the game or the cache before it matches the list's hash.
		const FCloudFileHeaderEntry* Header = FindCloudFileHeader(*Key.UserId, Key.FileName);
		// The comparison needs a listed hash. For a file that is not in the list, or whose header
		// has an empty hash, the bytes are taken as they came.
		if (Header && !Header->Hash.IsEmpty() && !CloudFileKovo::HashTextEquals(ComputeSHA1String(Bytes.GetData(), Bytes.Num()), Header->Hash))
		{
			ErrorStr = FString::Printf(TEXT("Downloaded file %s does not match its listed hash."), *Key.FileName);
		}
		else
		{
			Contents.Data = Bytes;
			Contents.AsyncState = ECloudFileAsyncState::Done;
			if (bCacheFiles)
			{
				SaveLocalCacheFile(*Key.UserId, Key.FileName, Contents.Data, TEXT("ReadUserFile"));
			}
			bResult = true;
		}
	}

	if (!ErrorStr.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("ReadUserFile request failed. %s"), *ErrorStr);
	}
	// Fired last, when Contents is no longer needed, because a listener may clear the file or
	// start another request.
	TriggerOnReadUserFileCompleteDelegates(bResult, *Key.UserId, Key.FileName);
}

// ---------------------------------------------------------------------------------------------
// Writing

bool FOnlineUserCloudKovo::WriteUserFile(const FUniqueNetId& UserId, const FString& FileName, TArray<uint8>& FileContents)
{
	// Uploads the bytes and returns true once the request is queued. The record keeps its earlier
	// bytes until the server has accepted the new ones, so GetFileContents goes on giving the old
	// contents meanwhile.
	FString ErrorStr;
	if (CanStartFileRequest(UserId, FileName, ErrorStr))
	{
		FCloudFileContents& Contents = FindOrAddCloudFile(UserId, FileName);
		const ECloudFileAsyncState::Type PreviousState = Contents.AsyncState;
		Contents.AsyncState = ECloudFileAsyncState::InProgress;

		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		const TSharedRef<const FStringNetId> UserIdCopy = MakeShared<const FStringNetId>(UserId);
		// The write is entered in two maps that must change together. PendingFileRequests blocks
		// other operations on the file and gives the completion its key; PendingWriteRequests,
		// keyed by the bare request pointer, serves progress and cancelling and holds the state to
		// go back to.
		PendingFileRequests.Add(Request, FCloudRequestKey(UserIdCopy, FileName, FindLocalUserNum(UserId)));
		PendingWriteRequests.Add(&Request.Get(), FPendingCloudWrite(UserIdCopy, FileName, Request, PreviousState));
		Request->OnProcessRequestComplete().BindRaw(this, &FOnlineUserCloudKovo::WriteUserFile_HttpRequestComplete);
		Request->OnRequestProgress().BindRaw(this, &FOnlineUserCloudKovo::WriteUserFile_HttpRequestProgress);
		Request->SetURL(BuildUrl(WriteUserFileUrl, UserId, FileName));
		// The request carries the only copy that this service keeps of the new bytes; the
		// completion reads them back from it.
		Request->SetContent(FileContents);
		Request->SetVerb(TEXT("PUT"));
		KOVO_LOG(Verbose, TEXT("Starting WriteUserFile request. filename=%s"), *FileName);
		if (SendRequest(UserId, Request, ErrorStr))
		{
			return true;
		}
		PendingFileRequests.Remove(Request);
		PendingWriteRequests.Remove(&Request.Get());
		// Nothing is under way for the file: it must not stay blocked as in progress.
		FindOrAddCloudFile(UserId, FileName).AsyncState = PreviousState;
	}
	KOVO_LOG(Warning, TEXT("WriteUserFile request failed. %s"), *ErrorStr);
	TriggerOnWriteUserFileCompleteDelegates(false, UserId, FileName);
	return false;
}

void FOnlineUserCloudKovo::WriteUserFile_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	// Counted with the reads, as the service tracker has always done.
	const TOptional<FCloudRequestKey> Taken = TakeRequest(PendingFileRequests, Request, TEXT("OnlineUserCloud.ReadUserFile"));
	if (!Taken.IsSet())
	{
		return;
	}
	const FCloudRequestKey& Key = *Taken;
	// Removed along with the entry just taken, so that progress and cancelling no longer find this
	// write.
	PendingWriteRequests.Remove(Request.Get());

	FCloudFileContents& Contents = FindOrAddCloudFile(*Key.UserId, Key.FileName);
	// A failed write leaves the file's earlier contents as they were.
	Contents.AsyncState = ECloudFileAsyncState::Failed;

	bool bResult = false;
	FString ErrorStr;
	if (ReadCloudAnswer(TEXT("WriteUserFile"), Request, Response, bSucceeded, nullptr, ErrorStr) &&
		!IsAnswerOwnerGone(Key.LocalUserNum, Key.UserId->ToString(), ErrorStr))
	{
		Contents.Data = Request->GetContent();
		Contents.AsyncState = ECloudFileAsyncState::Done;
		// The size of what was written, not of whatever the cache holds after a failed save.
		const int32 FileSize = Contents.Data.Num();
		// Computed here from the bytes sent, so the list agrees with the new contents at once and
		// the next ReadUserFile can be served from the cache without a new listing.
		const FString Hash = ComputeSHA1String(Contents.Data.GetData(), Contents.Data.Num());

		TArray<FCloudFileHeaderEntry>& Headers = UserFiles.FindOrAdd(*Key.UserId);
		FCloudFileHeaderEntry* Header = Headers.FindByPredicate(
			[&Key](const FCloudFileHeaderEntry& Entry) { return Entry.DLName.Equals(Key.FileName, ESearchCase::IgnoreCase); });
		if (!Header)
		{
			// A file written for the first time has no header yet. The fields are filled in below,
			// and nothing is added to the array in between that could move this one.
			Header = &Headers.AddDefaulted_GetRef();
		}
		Header->Hash = Hash;
		Header->DLName = Key.FileName;
		Header->FileName = Key.FileName;
		Header->FileSize = FileSize;
		// Saved under the header's new spelling, which later reads look for.
		if (bCacheFiles)
		{
			SaveLocalCacheFile(*Key.UserId, Key.FileName, Contents.Data, TEXT("WriteUserFile"));
		}
		bResult = true;
	}

	if (!ErrorStr.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("WriteUserFile request failed. %s"), *ErrorStr);
	}
	TriggerOnWriteUserFileCompleteDelegates(bResult, *Key.UserId, Key.FileName);
}

void FOnlineUserCloudKovo::WriteUserFile_HttpRequestProgress(FHttpRequestPtr Request, int32 BytesSent, int32 /*BytesReceived*/)
{
	const FPendingCloudWrite* Write = PendingWriteRequests.Find(Request.Get());
	if (!Write)
	{
		return;
	}
	// Both values are copied before the delegate runs: a listener may cancel the write, which
	// removes the entry that Write points to.
	const TSharedRef<const FStringNetId> UserId = Write->UserId;
	const FString FileName = Write->FileName;
	TriggerOnWriteUserFileProgressDelegates(BytesSent, *UserId, FileName);
}

// Stops a pending upload and reports the outcome through the canceled delegate. The write's own
// completion delegate does not fire for a cancelled write.
void FOnlineUserCloudKovo::CancelWriteUserFile(const FUniqueNetId& UserId, const FString& FileName)
{
	FString ErrorStr;
	if (!UserId.IsValid())
	{
		ErrorStr = TEXT("Invalid userid");
	}
	else if (IsInvalidFileName(FileName))
	{
		ErrorStr = FString::Printf(TEXT("Invalid filename filename=%s"), *FileName);
	}
	else
	{
		const IHttpRequest* Found = nullptr;
		for (const auto& Entry : PendingWriteRequests)
		{
			// The name must be spelled as it was given to WriteUserFile, case included.
			if (*Entry.Value.UserId == UserId && Entry.Value.FileName.Equals(FileName, ESearchCase::CaseSensitive))
			{
				Found = Entry.Key;
				break;
			}
		}
		if (!Found)
		{
			ErrorStr = FString::Printf(TEXT("Cannot find pending request pending for user=%s filename=%s"), *UserId.ToDebugString(), *FileName);
		}
		else
		{
			// A copy, because the entry is removed below while its request, user id and previous
			// state are still in use. It also keeps the request alive until the method returns.
			const FPendingCloudWrite Write = *PendingWriteRequests.Find(Found);
			// Unbound first, so that neither callback runs for the cancelled request.
			UnbindRequest(Write.HttpRequest);
			Write.HttpRequest->CancelRequest();
			PendingFileRequests.Remove(Write.HttpRequest);
			PendingWriteRequests.Remove(Found);
			// The write is gone: the file's contents are as they were before it.
			FindOrAddCloudFile(*Write.UserId, Write.FileName).AsyncState = Write.PreviousState;
			KOVO_LOG(Verbose, TEXT("Canceled WriteUserFile request. filename=%s"), *FileName);
			TriggerOnWriteUserFileCanceledDelegates(true, UserId, FileName);
			return;
		}
	}
	KOVO_LOG(Warning, TEXT("Cancelation of WriteUserFile request failed. %s"), *ErrorStr);
	TriggerOnWriteUserFileCanceledDelegates(false, UserId, FileName);
}

// ---------------------------------------------------------------------------------------------
// Deleting and usage

bool FOnlineUserCloudKovo::DeleteUserFile(const FUniqueNetId& UserId, const FString& FileName, bool bShouldCloudDelete, bool bShouldLocallyDelete)
{
	// Deletes from the cloud, the disk cache or both; the bytes in memory go in each case. When
	// the cloud is included, its answer alone decides the reported result, and a failed local
	// delete is only logged.
	FString ErrorStr;
	if (!bShouldCloudDelete && !bShouldLocallyDelete)
	{
		ErrorStr = TEXT("Nothing to do. Use bShouldCloudDelete and/or bShouldLocallyDelete");
	}
	else if (CanStartFileRequest(UserId, FileName, ErrorStr))
	{
		// Done before the server answers, so the bytes in memory stay gone even if the cloud
		// delete then fails. No request is pending for the file at this point.
		ClearFile(UserId, FileName);

		if (bShouldLocallyDelete && bCacheFiles)
		{
			FString Path;
			FString PathError;
			bool bDeleted = false;
			if (!GetLocalFilePath(UserId, GetCacheFileName(UserId, FileName), Path, PathError))
			{
				KOVO_LOG(Verbose, TEXT("DeleteUserFile request. %s"), *PathError);
			}
			else
			{
				// The flags force out a read-only file and suppress the file manager's own
				// messages; the outcome is logged below instead.
				bDeleted = IFileManager::Get().Delete(*Path, false, true, true);
				if (bDeleted)
				{
					KOVO_LOG(Verbose, TEXT("DeleteUserFile request. Local file deleted from cache =%s"), *Path);
				}
				else
				{
					KOVO_LOG(Verbose, TEXT("DeleteUserFile request. Local file failed to delete from cache =%s"), *Path);
				}
			}
			if (!bShouldCloudDelete)
			{
				// With no cloud request to wait for, the outcome is reported within this call. The
				// listed header stays, since the file in the cloud was not touched.
				TriggerOnDeleteUserFileCompleteDelegates(bDeleted, UserId, FileName);
				return bDeleted;
			}
		}

		if (bShouldCloudDelete)
		{
			TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
			PendingFileRequests.Add(Request, MakeRequestKey(UserId, FileName));
			Request->OnProcessRequestComplete().BindRaw(this, &FOnlineUserCloudKovo::DeleteUserFile_HttpRequestComplete);
			Request->SetURL(BuildUrl(UserFileUrl, UserId, FileName));
			Request->SetVerb(TEXT("DELETE"));
			KOVO_LOG(Verbose, TEXT("Starting DeleteUserFile request. filename=%s"), *FileName);
			if (SendRequest(UserId, Request, ErrorStr))
			{
				return true;
			}
			PendingFileRequests.Remove(Request);
		}
	}
	KOVO_LOG(Warning, TEXT("DeleteUserFile request failed. %s"), *ErrorStr);
	TriggerOnDeleteUserFileCompleteDelegates(false, UserId, FileName);
	return false;
}

// Takes the file out of the stored list once the server has confirmed the delete. On failure the
// header stays, so the list goes on showing the file.
void FOnlineUserCloudKovo::DeleteUserFile_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const TOptional<FCloudRequestKey> Taken = TakeRequest(PendingFileRequests, Request, TEXT("OnlineUserCloud.DeleteUserFile"));
	if (!Taken.IsSet())
	{
		return;
	}
	const FCloudRequestKey& Key = *Taken;

	bool bResult = false;
	FString ErrorStr;
	if (ReadCloudAnswer(TEXT("DeleteUserFile"), Request, Response, bSucceeded, nullptr, ErrorStr) &&
		!IsAnswerOwnerGone(Key.LocalUserNum, Key.UserId->ToString(), ErrorStr))
	{
		// A user without a stored list, or a list without this file, needs no change here and the
		// delete still counts as done.
		if (TArray<FCloudFileHeaderEntry>* Headers = UserFiles.Find(*Key.UserId))
		{
			const int32 Index = Headers->IndexOfByPredicate(
				[&Key](const FCloudFileHeaderEntry& Entry) { return Entry.DLName.Equals(Key.FileName, ESearchCase::IgnoreCase); });
			if (Index != INDEX_NONE)
			{
				// The last header moves into the gap, so the order of the list is not kept:
				// removing the first of a, b, c leaves c, b.
				Headers->RemoveAtSwap(Index);
			}
		}
		bResult = true;
	}

	if (!ErrorStr.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("DeleteUserFile request failed. %s"), *ErrorStr);
	}
	TriggerOnDeleteUserFileCompleteDelegates(bResult, *Key.UserId, Key.FileName);
}

// Makes no check for a request already pending, so several for one user may run side by side; each
// has its own entry and its own delegate call.
bool FOnlineUserCloudKovo::RequestUsageInfo(const FUniqueNetId& UserId)
{
	FString ErrorStr;
	if (!UserId.IsValid())
	{
		ErrorStr = TEXT("Invalid userid");
	}
	else
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		PendingUsageInfoRequests.Add(Request, MakeShared<const FStringNetId>(UserId));
		Request->OnProcessRequestComplete().BindRaw(this, &FOnlineUserCloudKovo::RequestUsageInfo_HttpRequestComplete);
		Request->SetURL(BuildUrl(RequestUsageInfoUrl, UserId, FString()));
		Request->SetVerb(TEXT("GET"));
		KOVO_LOG(Verbose, TEXT("Starting RequestUsageInfo request."));
		if (SendRequest(UserId, Request, ErrorStr))
		{
			return true;
		}
		PendingUsageInfoRequests.Remove(Request);
	}
	KOVO_LOG(Warning, TEXT("RequestUsageInfo request failed. %s"), *ErrorStr);
	// A failure reports 0 bytes used and an unset total, so listeners must look at the first
	// argument before trusting the numbers.
	TriggerOnRequestUsageInfoCompleteDelegates(false, UserId, 0, TOptional<int64>());
	return false;
}

void FOnlineUserCloudKovo::RequestUsageInfo_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const TSharedPtr<const FStringNetId> UserId = TakeUserRequest(PendingUsageInfoRequests, Request, TEXT("OnlineUserCloud.RequestUsageInfo"));
	if (!UserId.IsValid())
	{
		return;
	}

	bool bResult = false;
	int64 Used = 0;
	TOptional<int64> Total;
	FString ErrorStr;
	TSharedPtr<FJsonValue> Content;
	if (ReadCloudAnswer(TEXT("RequestUsageInfo"), Request, Response, bSucceeded, &Content, ErrorStr))
	{
		if (const TSharedPtr<FJsonObject> JsonObject = GetContentObject(Content))
		{
			int64 Storage = 0;
			// The total is optional. An answer with only totalUsed 5 is a success with 5 used and
			// no total, while one with only totalStorage is a failure.
			if (JsonObject->TryGetNumberField(TEXT("totalStorage"), Storage))
			{
				Total = Storage;
			}
			if (JsonObject->TryGetNumberField(TEXT("totalUsed"), Used))
			{
				bResult = true;
			}
			else
			{
				// Makes sure that a failed read of the field reports 0, whatever it left in Used.
				Used = 0;
			}
		}
	}

	if (!ErrorStr.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("RequestUsageInfo request failed. %s"), *ErrorStr);
	}
	// The total is withheld on failure even if it was read, so a failed answer carries no half of
	// the figures.
	TriggerOnRequestUsageInfoCompleteDelegates(bResult, *UserId, Used, bResult ? Total : TOptional<int64>());
}
