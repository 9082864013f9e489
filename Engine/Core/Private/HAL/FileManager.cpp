/*
 * Implements file access on POSIX calls and std::filesystem. Paths are normalised and turned into
 * UTF-8, and writes, moves, copies and deletes check existence and read-only rules before they
 * touch the target. Readers and writers come back as an archive that owns its descriptor, while
 * queries and folder operations signal failure through results such as false or -1. The platform
 * file interface is a thin layer that forwards to the file manager with fixed options.
 */
#include "HAL/FileManager.h"

#include "Logging/Log.h"
#include "Misc/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

DEFINE_LOG_CATEGORY_STATIC(LogFileManager, Log, All);

namespace fs = std::filesystem;

namespace
{
	// Offset between FDateTime ticks and Unix time. GetTimeStamp adds it and SetTimeStamp
	// subtracts it, so both must use the same value for times to survive a round trip.
	constexpr int64 UnixEpochTicks = 621355968000000000;

	std::string ToPath(const TCHAR* Path)
	{
		FString Text(Path ? Path : TEXT(""));
		FPaths::NormalizeFilename(Text);
		return Text.ToUtf8();
	}

	// Info is filled only when this returns true. Symbolic links are followed, so the result
	// describes the link's target.
	bool StatPath(const std::string& Path, struct stat& Info)
	{
		return !Path.empty() && ::stat(Path.c_str(), &Info) == 0;
	}

	// True only when owner, group and others all lack the write bit: mode 0444 is read-only, 0464
	// is not. It does not tell whether this process may write.
	bool IsReadOnly(const struct stat& Info)
	{
		return (Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
	}

	bool MakeParentFolders(const std::string& Path)
	{
		const fs::path Parent = fs::path(Path).parent_path();
		// A bare file name has no parent part and lives in the working directory, so there is
		// nothing to create.
		if (Parent.empty())
		{
			return true;
		}
		std::error_code Error;
		fs::create_directories(Parent, Error);
		// The final state decides, not the creation result, so folders that already exist count as
		// success.
		return fs::is_directory(Parent, Error);
	}

	// Wraps one open descriptor for either reading or writing, with the direction fixed at
	// construction. It owns the descriptor and closes it at the latest on destruction; a close
	// error can be seen only by calling Close explicitly.
	class FFileArchive final : public FArchive
	{
	public:
		FFileArchive(int InFd, bool bLoading, FString InName) : Fd(InFd), Name(std::move(InName))
		{
			bArIsLoading = bLoading;
			bArIsSaving = !bLoading;
		}
		~FFileArchive() override { Close(); }

		void Serialize(void* Data, int64 Length) override
		{
			// A zero length is a harmless no-op, even after Close. A negative length, or data
			// requested on a closed archive, sets the error state.
			if (Fd < 0 || Length <= 0)
			{
				if (Length < 0 || (Fd < 0 && Length > 0))
				{
					SetError();
				}
				return;
			}
			uint8* Bytes = static_cast<uint8*>(Data);
			int64 Done = 0;
			// One call may transfer less than asked, so the loop goes on from Done: a 10-byte read
			// that returns 4 asks for the remaining 6 next.
			while (Done < Length)
			{
				const ssize_t Result = bArIsLoading ? ::read(Fd, Bytes + Done, static_cast<size_t>(Length - Done))
													: ::write(Fd, Bytes + Done, static_cast<size_t>(Length - Done));
				// A signal interrupted the call before any data moved, so the same range is tried
				// again.
				if (Result < 0 && errno == EINTR)
				{
					continue;
				}
				if (Result <= 0)
				{
					// A read past the end leaves the rest of the buffer untouched and is an error.
					SetError();
					return;
				}
				Done += Result;
			}
		}

		int64 Tell() override { return Fd < 0 ? -1 : static_cast<int64>(::lseek(Fd, 0, SEEK_CUR)); }

		int64 TotalSize() override
		{
			struct stat Info;
			return (Fd >= 0 && ::fstat(Fd, &Info) == 0) ? static_cast<int64>(Info.st_size) : -1;
		}

		void Seek(int64 Position) override
		{
			if (Fd < 0 || ::lseek(Fd, static_cast<off_t>(Position), SEEK_SET) < 0)
			{
				SetError();
			}
		}

		bool Close() override
		{
			if (Fd >= 0)
			{
				if (::close(Fd) != 0)
				{
					SetError();
				}
				// Cleared even if close failed, so a second Close or the destructor cannot close a
				// descriptor number that has since been reused.
				Fd = -1;
			}
			// Reports earlier read, write and seek errors as well, so one check at the end covers
			// the whole archive.
			return !IsError();
		}

	private:
		int Fd;
		FString Name;
	};

	bool WildcardMatch(const FString& Pattern, const FString& Name)
	{
		// "*.*" means every entry, with or without a dot.
		if (Pattern.IsEmpty() || Pattern == TEXT("*") || Pattern == TEXT("*.*"))
		{
			return true;
		}
		// fnmatch returns 0 on a match. Case is ignored, so "*.txt" accepts "A.TXT", and a leading
		// dot gets no special treatment, so "*" patterns also find hidden names.
		return ::fnmatch(Pattern.ToUtf8().c_str(), Name.ToUtf8().c_str(), FNM_CASEFOLD) == 0;
	}

	class FFileManagerPosix final : public IFileManager
	{
	public:
		FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override
		{
			const std::string Path = ToPath(Filename);
			const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
			struct stat Info;
			// open succeeds on a folder in read-only mode, so the type must be checked separately.
			// Using the descriptor rather than the path makes sure the opened file is the one
			// examined.
			if (Fd < 0 || ::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode))
			{
				const int Error = errno;
				if (Fd >= 0)
				{
					::close(Fd);
				}
				if (!(ReadFlags & FILEREAD_Silent))
				{
					LOG_LINE(LogFileManager, Warning, TEXT("Cannot open %s for reading: %S"), Filename, std::strerror(Error));
				}
				return nullptr;
			}
			// The archive takes over Fd, and the caller owns the archive.
			return new FFileArchive(Fd, true, FString(Filename));
		}

		FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
		{
			const std::string Path = ToPath(Filename);
			struct stat Info;
			const bool bExists = StatPath(Path, Info);
			// These checks come before open because O_TRUNC empties an existing file at once.
			// NoReplaceExisting refuses even an append, and does so without a log message.
			if (bExists && (WriteFlags & FILEWRITE_NoReplaceExisting))
			{
				return nullptr;
			}
			if (bExists && IsReadOnly(Info))
			{
				if (!(WriteFlags & FILEWRITE_EvenIfReadOnly))
				{
					if (!(WriteFlags & FILEWRITE_Silent))
					{
						LOG_LINE(LogFileManager, Warning, TEXT("Cannot write %s: the file is read-only"), Filename);
					}
					return nullptr;
				}
				::chmod(Path.c_str(), Info.st_mode | S_IWUSR);
			}
			// The result can be ignored: if the folder is still absent, the open below fails and
			// reports it.
			MakeParentFolders(Path);
			// With O_APPEND the system moves to the end of the file before each write, so Seek on
			// such an archive does not change where data lands.
			const int Flags = O_WRONLY | O_CREAT | O_CLOEXEC | ((WriteFlags & FILEWRITE_Append) ? O_APPEND : O_TRUNC);
			const int Fd = ::open(Path.c_str(), Flags, 0644);
			if (Fd < 0)
			{
				if (!(WriteFlags & FILEWRITE_Silent))
				{
					LOG_LINE(LogFileManager, Warning, TEXT("Cannot open %s for writing: %S"), Filename, std::strerror(errno));
				}
				return nullptr;
			}
			return new FFileArchive(Fd, false, FString(Filename));
		}

		bool Delete(const TCHAR* Filename, bool RequireExists, bool EvenReadOnly, bool Quiet) override
		{
			const std::string Path = ToPath(Filename);
			struct stat Info;
			// A folder counts as no such file here and is never removed by this method. A missing
			// file is a success unless RequireExists is set.
			if (!StatPath(Path, Info) || !S_ISREG(Info.st_mode))
			{
				if (RequireExists && !Quiet)
				{
					LOG_LINE(LogFileManager, Warning, TEXT("Cannot delete %s: no such file"), Filename);
				}
				return !RequireExists;
			}
			// unlink depends on the permissions of the folder, not of the file, so read-only files
			// have to be refused explicitly.
			if (IsReadOnly(Info) && !EvenReadOnly)
			{
				if (!Quiet)
				{
					LOG_LINE(LogFileManager, Warning, TEXT("Cannot delete %s: the file is read-only"), Filename);
				}
				return false;
			}
			if (::unlink(Path.c_str()) != 0)
			{
				if (!Quiet)
				{
					LOG_LINE(LogFileManager, Warning, TEXT("Cannot delete %s: %S"), Filename, std::strerror(errno));
				}
				return false;
			}
			return true;
		}

		bool Move(const TCHAR* Dest, const TCHAR* Src, bool Replace, bool EvenIfReadOnly, bool, bool bDoNotRetryOrError) override
		{
			const std::string From = ToPath(Src);
			const std::string To = ToPath(Dest);
			struct stat Info;
			if (!StatPath(From, Info))
			{
				return false;
			}
			struct stat DestInfo;
			// Refusals come before the parent folders are made, so a rejected move leaves no new
			// folders behind.
			if (StatPath(To, DestInfo))
			{
				if (!Replace || (IsReadOnly(DestInfo) && !EvenIfReadOnly))
				{
					return false;
				}
			}
			MakeParentFolders(To);
			if (::rename(From.c_str(), To.c_str()) == 0)
			{
				return true;
			}
			// rename cannot cross file systems and reports EXDEV, in which case the file is copied
			// and the source deleted. The deletion ignores the read-only bit, just as a rename
			// would.
			if (errno == EXDEV && Copy(Dest, Src, Replace, EvenIfReadOnly, false) == COPY_OK)
			{
				return Delete(Src, false, true, true);
			}
			if (!bDoNotRetryOrError)
			{
				LOG_LINE(LogFileManager, Warning, TEXT("Cannot move %s to %s: %S"), Src, Dest, std::strerror(errno));
			}
			return false;
		}

		uint32 Copy(const TCHAR* Dest, const TCHAR* Src, bool Replace, bool EvenIfReadOnly, bool) override
		{
			const std::string From = ToPath(Src);
			const std::string To = ToPath(Dest);
			struct stat DestInfo;
			if (StatPath(To, DestInfo) && (!Replace || (IsReadOnly(DestInfo) && !EvenIfReadOnly)))
			{
				return COPY_Fail;
			}
			MakeParentFolders(To);
			std::error_code Error;
			// Past the check above, a read-only target means EvenIfReadOnly was given. The owner's
			// write bit is added so that the overwrite can open the file.
			if (StatPath(To, DestInfo) && IsReadOnly(DestInfo))
			{
				::chmod(To.c_str(), DestInfo.st_mode | S_IWUSR);
			}
			// Overwriting is unconditional because an unwanted replacement was refused earlier. A
			// missing source shows up here as Error and becomes COPY_Fail.
			fs::copy_file(From, To, fs::copy_options::overwrite_existing, Error);
			return Error ? COPY_Fail : COPY_OK;
		}

		bool MakeDirectory(const TCHAR* Path, bool Tree) override
		{
			const std::string Folder = ToPath(Path);
			std::error_code Error;
			if (Tree)
			{
				fs::create_directories(Folder, Error);
			}
			else
			{
				fs::create_directory(Folder, Error);
			}
			// A folder that already existed is a success. Without Tree the parent must exist:
			// "a/b" fails while "a" is missing.
			return fs::is_directory(Folder, Error);
		}

		bool DeleteDirectory(const TCHAR* Path, bool RequireExists, bool Tree) override
		{
			const std::string Folder = ToPath(Path);
			std::error_code Error;
			// A path that names a file is treated like a missing folder and left alone.
			if (!fs::is_directory(Folder, Error))
			{
				return !RequireExists;
			}
			if (Tree)
			{
				fs::remove_all(Folder, Error);
			}
			else
			{
				// Removes only an empty folder; with content it stays, and the existence test
				// below returns false.
				fs::remove(Folder, Error);
			}
			return !fs::exists(Folder, Error);
		}

		bool FileExists(const TCHAR* Filename) override { return FPaths::FileExists(FString(Filename)); }
		bool DirectoryExists(const TCHAR* InDirectory) override { return FPaths::DirectoryExists(FString(InDirectory)); }

		int64 FileSize(const TCHAR* Filename) override
		{
			struct stat Info;
			// Folders and other non-regular entries give -1, the same as a missing file.
			return StatPath(ToPath(Filename), Info) && S_ISREG(Info.st_mode) ? static_cast<int64>(Info.st_size) : -1;
		}

		FDateTime GetTimeStamp(const TCHAR* Filename) override
		{
			struct stat Info;
			if (!StatPath(ToPath(Filename), Info))
			{
				return FDateTime::MinValue();
			}
			// One tick is 100 ns, hence the division: a file changed 1.5 seconds after the epoch
			// gets 15,000,000 ticks on top of it.
			return FDateTime(UnixEpochTicks + static_cast<int64>(Info.st_mtim.tv_sec) * ETimespan::TicksPerSecond +
				static_cast<int64>(Info.st_mtim.tv_nsec) / 100);
		}

		bool SetTimeStamp(const TCHAR* Filename, FDateTime DateTime) override
		{
			const int64 SinceEpoch = DateTime.GetTicks() - UnixEpochTicks;
			struct timespec Times[2];
			Times[0].tv_sec = 0;
			// Leaves the access time as it is; only the modification time in Times[1] is set.
			Times[0].tv_nsec = UTIME_OMIT;
			Times[1].tv_sec = static_cast<time_t>(SinceEpoch / ETimespan::TicksPerSecond);
			Times[1].tv_nsec = static_cast<long>((SinceEpoch % ETimespan::TicksPerSecond) * 100);
			// utimensat wants nanoseconds from 0 to 999,999,999, but division rounds toward zero
			// for dates before 1970. Five ticks before the epoch give 0 seconds and -500 ns, which
			// becomes -1 second and 999,999,500 ns.
			if (Times[1].tv_nsec < 0)
			{
				Times[1].tv_sec -= 1;
				Times[1].tv_nsec += 1000000000L;
			}
			return ::utimensat(AT_FDCWD, ToPath(Filename).c_str(), Times, 0) == 0;
		}

		void FindFiles(TArray<FString>& FileNames, const TCHAR* Filename, bool Files, bool Directories) override
		{
			FString Wanted(Filename ? Filename : TEXT(""));
			FPaths::NormalizeFilename(Wanted);
			FString Folder;
			FString Pattern;
			if (FPaths::DirectoryExists(Wanted))
			{
				Folder = Wanted;
				Pattern = TEXT("*");
			}
			else
			{
				Folder = FPaths::GetPath(Wanted);
				Pattern = FPaths::GetCleanFilename(Wanted);
				// ListFolder reads an empty folder as the working directory, so a pattern directly
				// under the root needs "/" restored.
				if (Folder.IsEmpty() && Wanted.StartsWith(TEXT("/")))
				{
					Folder = TEXT("/");
				}
			}
			ListFolder(Folder, Pattern, Files, Directories, [&FileNames](const FString&, const FString& Name) { FileNames.Add(Name); });
		}

		void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension) override
		{
			FString Extension(FileExtension ? FileExtension : TEXT(""));
			// "txt" and ".txt" both become "*.txt"; an empty extension matches every file.
			if (Extension.StartsWith(TEXT(".")))
			{
				Extension.RightChopInline(1);
			}
			const FString Pattern = Extension.IsEmpty() ? FString(TEXT("*")) : FString(TEXT("*.")) + Extension;
			ListFolder(FString(Directory ? Directory : TEXT("")), Pattern, true, false,
				[&FoundFiles](const FString&, const FString& Name) { FoundFiles.Add(Name); });
		}

		void FindFilesRecursive(TArray<FString>& FileNames, const TCHAR* StartDirectory, const TCHAR* Filename, bool Files,
			bool Directories, bool bClearFileNames) override
		{
			// Clearing comes first, so a start folder that cannot be opened still leaves an empty
			// list.
			if (bClearFileNames)
			{
				FileNames.Empty();
			}
			const FString Pattern(Filename ? Filename : TEXT("*"));
			FString Start(StartDirectory ? StartDirectory : TEXT(""));
			FPaths::NormalizeDirectoryName(Start);
			std::error_code Error;
			fs::recursive_directory_iterator It(Start.ToUtf8(), fs::directory_options::skip_permission_denied, Error);
			if (Error)
			{
				return;
			}
			// increment with an error code is used because the ++ operator would throw. Folders
			// are entered whether or not their names match, and unreadable ones are skipped.
			for (; It != fs::recursive_directory_iterator(); It.increment(Error))
			{
				if (Error)
				{
					break;
				}
				std::error_code TypeError;
				const bool bIsDirectory = It->is_directory(TypeError);
				// The pattern sees only the last path component, while the result holds the path
				// including the start folder. If the type cannot be read, bIsDirectory is false
				// and the entry counts as a file.
				if ((bIsDirectory ? Directories : Files) &&
					WildcardMatch(Pattern, FString(It->path().filename().string())))
				{
					FileNames.Add(FString(It->path().string()));
				}
			}
		}

		bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitor& Visitor) override
		{
			return IterateDirectory(Directory, [&Visitor](const TCHAR* Path, bool bIsDirectory) { return Visitor.Visit(Path, bIsDirectory); });
		}

		bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitorFunc Visitor) override
		{
			std::error_code Error;
			fs::directory_iterator It(ToPath(Directory), Error);
			if (Error)
			{
				return false;
			}
			for (; It != fs::directory_iterator(); It.increment(Error))
			{
				if (Error)
				{
					return false;
				}
				std::error_code TypeError;
				const FString Path(It->path().string());
				// Path lives only for this pass, so a visitor must copy text it wants to keep. A
				// visitor that returns false stops the walk, and the caller cannot tell that from
				// a folder error.
				if (!Visitor(*Path, It->is_directory(TypeError)))
				{
					return false;
				}
			}
			return true;
		}

	private:
		template <typename FunctionType>
		void ListFolder(const FString& Folder, const FString& Pattern, bool Files, bool Directories, FunctionType&& Add)
		{
			std::error_code Error;
			// Lists one level only. An empty Folder means the working directory, since an empty
			// path could not be opened.
			fs::directory_iterator It(Folder.IsEmpty() ? std::string(".") : ToPath(*Folder), Error);
			if (Error)
			{
				return;
			}
			for (; It != fs::directory_iterator(); It.increment(Error))
			{
				if (Error)
				{
					return;
				}
				std::error_code TypeError;
				const bool bIsDirectory = It->is_directory(TypeError);
				const FString Name(It->path().filename().string());
				if ((bIsDirectory ? Directories : Files) && WildcardMatch(Pattern, Name))
				{
					Add(Folder, Name);
				}
			}
		}
	};

	class FPlatformFilePosix final : public IPlatformFile
	{
	public:
		bool FileExists(const TCHAR* Filename) override { return IFileManager::Get().FileExists(Filename); }
		bool DirectoryExists(const TCHAR* Directory) override { return IFileManager::Get().DirectoryExists(Directory); }
		bool CreateDirectory(const TCHAR* Directory) override { return IFileManager::Get().MakeDirectory(Directory, false); }
		bool CreateDirectoryTree(const TCHAR* Directory) override { return IFileManager::Get().MakeDirectory(Directory, true); }
		// Fixed policy: the file must exist, a read-only one is deleted too, and failures are not
		// logged.
		bool DeleteFile(const TCHAR* Filename) override { return IFileManager::Get().Delete(Filename, true, true, true); }
		// The folder must exist and be empty, because Tree is off.
		bool DeleteDirectory(const TCHAR* Directory) override { return IFileManager::Get().DeleteDirectory(Directory, true, false); }
		int64 FileSize(const TCHAR* Filename) override { return IFileManager::Get().FileSize(Filename); }
	};
}

IFileManager& IFileManager::Get()
{
	// Allocated once and never deleted, so it stays usable from static destructors.
	static FFileManagerPosix* Instance = new FFileManagerPosix();
	return *Instance;
}

FPlatformFileManager& FPlatformFileManager::Get()
{
	static FPlatformFileManager* Instance = new FPlatformFileManager();
	return *Instance;
}

IPlatformFile& FPlatformFileManager::GetPlatformFile()
{
	static FPlatformFilePosix* Instance = new FPlatformFilePosix();
	return *Instance;
}
