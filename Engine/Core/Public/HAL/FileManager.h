// The file manager: whole-file operations, folders, listing and file streams. Paths are
// UTF-8 on disk; "/" and "\" both separate folders.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Misc/DateTime.h"
#include "Serialization/Archive.h"
#include "Strings/String.h"
#include "Templates/Function.h"

enum EFileRead
{
	FILEREAD_None = 0x00,
	FILEREAD_NoFail = 0x01,
	// A missing file is not reported.
	FILEREAD_Silent = 0x02,
	FILEREAD_AllowWrite = 0x04,
};

enum EFileWrite
{
	FILEWRITE_None = 0x00,
	FILEWRITE_NoFail = 0x01,
	FILEWRITE_NoReplaceExisting = 0x02,
	FILEWRITE_EvenIfReadOnly = 0x04,
	FILEWRITE_Append = 0x08,
	FILEWRITE_AllowRead = 0x10,
	FILEWRITE_Silent = 0x20,
};

enum ECopyResult
{
	COPY_OK = 0,
	COPY_Fail = 1,
	COPY_Canceled = 2,
};

class FDirectoryVisitor
{
public:
	virtual ~FDirectoryVisitor() = default;
	// Return false to stop the iteration.
	virtual bool Visit(const TCHAR* FilenameOrDirectory, bool bIsDirectory) = 0;
};

using FDirectoryVisitorFunc = TFunction<bool(const TCHAR*, bool)>;

class CORE_API IFileManager
{
public:
	static IFileManager& Get();
	virtual ~IFileManager() = default;

	// nullptr when the file cannot be opened (reported unless FILEREAD_Silent).
	virtual FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags = 0) = 0;
	// Creates missing parent folders. nullptr when the file cannot be opened.
	virtual FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags = 0) = 0;

	// True when the file is gone afterwards (a missing file counts unless RequireExists). A
	// read-only file is deleted only with EvenReadOnly.
	virtual bool Delete(const TCHAR* Filename, bool RequireExists = false, bool EvenReadOnly = false, bool Quiet = false) = 0;
	virtual bool Move(const TCHAR* Dest, const TCHAR* Src, bool Replace = true, bool EvenIfReadOnly = false,
		bool Attributes = false, bool bDoNotRetryOrError = false) = 0;
	virtual uint32 Copy(const TCHAR* Dest, const TCHAR* Src, bool Replace = true, bool EvenIfReadOnly = false,
		bool Attributes = false) = 0;
	// True when the folder exists afterwards. Tree creates missing parents.
	virtual bool MakeDirectory(const TCHAR* Path, bool Tree = false) = 0;
	// True when the folder is gone afterwards. Without Tree only an empty folder is removed.
	virtual bool DeleteDirectory(const TCHAR* Path, bool RequireExists = false, bool Tree = false) = 0;

	virtual bool FileExists(const TCHAR* Filename) = 0;
	virtual bool DirectoryExists(const TCHAR* InDirectory) = 0;
	// -1 when the file does not exist.
	virtual int64 FileSize(const TCHAR* Filename) = 0;
	// Modification time in UTC; MinValue when the file does not exist.
	virtual FDateTime GetTimeStamp(const TCHAR* Filename) = 0;
	virtual bool SetTimeStamp(const TCHAR* Filename, FDateTime DateTime) = 0;

	// Appends the bare names of the entries matching the last part of Filename, a wildcard
	// with "*" and "?" ("dir/*", "dir/*.*", "dir/*.json"), or of every entry when Filename is
	// a folder. Not recursive.
	virtual void FindFiles(TArray<FString>& FileNames, const TCHAR* Filename, bool Files, bool Directories) = 0;
	// The bare names of the files in Directory with the extension ("json" or ".json"; every
	// file when null or empty).
	virtual void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension) = 0;
	// Full paths of the entries under StartDirectory whose names match the wildcard.
	virtual void FindFilesRecursive(TArray<FString>& FileNames, const TCHAR* StartDirectory, const TCHAR* Filename,
		bool Files, bool Directories, bool bClearFileNames = true) = 0;
	// Visits each entry of the folder (full paths); false when the folder cannot be read or
	// the visitor stopped.
	virtual bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitor& Visitor) = 0;
	virtual bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitorFunc Visitor) = 0;
};

// The physical file layer under the file manager.
class CORE_API IPlatformFile
{
public:
	virtual ~IPlatformFile() = default;
	virtual bool FileExists(const TCHAR* Filename) = 0;
	virtual bool DirectoryExists(const TCHAR* Directory) = 0;
	virtual bool CreateDirectory(const TCHAR* Directory) = 0;
	virtual bool CreateDirectoryTree(const TCHAR* Directory) = 0;
	virtual bool DeleteFile(const TCHAR* Filename) = 0;
	virtual bool DeleteDirectory(const TCHAR* Directory) = 0;
	virtual int64 FileSize(const TCHAR* Filename) = 0;
};

class CORE_API FPlatformFileManager
{
public:
	static FPlatformFileManager& Get();
	IPlatformFile& GetPlatformFile();
};
