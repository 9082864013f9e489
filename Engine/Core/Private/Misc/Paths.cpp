#include "Misc/Paths.h"

#include "Misc/App.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
	struct FRootState
	{
		std::mutex Mutex;
		FString Root;
	};

	FRootState& RootState()
	{
		static FRootState* Instance = new FRootState();
		return *Instance;
	}

	FString WithTrailingSlash(FString Path)
	{
		FPaths::NormalizeFilename(Path);
		if (!Path.IsEmpty() && !Path.EndsWith(TEXT("/")))
		{
			Path += TEXT("/");
		}
		return Path;
	}

	FString CurrentDirectory()
	{
		std::error_code Error;
		const std::filesystem::path Current = std::filesystem::current_path(Error);
		return Error ? FString(TEXT("./")) : FString(Current.string());
	}

	bool IsSeparator(TCHAR C)
	{
		return C == u'/' || C == u'\\';
	}

	int32 LastSeparator(const FString& Path)
	{
		return Path.FindLastCharByPredicate(IsSeparator);
	}
}

FString FPaths::RootDir()
{
	FRootState& S = RootState();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	if (S.Root.IsEmpty())
	{
		S.Root = WithTrailingSlash(CurrentDirectory());
	}
	return S.Root;
}

void FPaths::SetRootDir(const FString& Root)
{
	FRootState& S = RootState();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.Root = WithTrailingSlash(Root);
}

FString FPaths::EngineDir() { return RootDir() + TEXT("Engine/"); }
FString FPaths::ProjectDir() { return RootDir() + FApp::GetProjectName() + TEXT("/"); }
FString FPaths::ProjectConfigDir() { return ProjectDir() + TEXT("Config/"); }
FString FPaths::ProjectContentDir() { return ProjectDir() + TEXT("Content/"); }
FString FPaths::ProjectSavedDir() { return ProjectDir() + TEXT("Saved/"); }
FString FPaths::ProjectPersistentDownloadDir() { return ProjectSavedDir() + TEXT("PersistentDownloadDir/"); }
FString FPaths::ProjectLogDir() { return ProjectSavedDir() + TEXT("Logs/"); }
FString FPaths::CloudDir() { return ProjectSavedDir() + TEXT("Cloud/"); }

void FPaths::AppendPath(FString& Out, const FString& Part)
{
	if (Part.IsEmpty())
	{
		return;
	}
	if (!Out.IsEmpty() && !IsSeparator(Out[Out.Len() - 1]) && !IsSeparator(Part[0]))
	{
		Out += TEXT("/");
	}
	Out += Part;
}

FString FPaths::GetCleanFilename(const FString& InPath)
{
	const int32 Slash = LastSeparator(InPath);
	return Slash == INDEX_NONE ? InPath : InPath.Mid(Slash + 1);
}

FString FPaths::GetBaseFilename(const FString& InPath, bool bRemovePath)
{
	const FString Clean = GetCleanFilename(InPath);
	int32 Dot = INDEX_NONE;
	const FString WithoutExtension = Clean.FindLastChar(u'.', Dot) ? Clean.Left(Dot) : Clean;
	if (bRemovePath)
	{
		return WithoutExtension;
	}
	const int32 Slash = LastSeparator(InPath);
	return Slash == INDEX_NONE ? WithoutExtension : InPath.Left(Slash + 1) + WithoutExtension;
}

FString FPaths::GetExtension(const FString& InPath, bool bIncludeDot)
{
	const FString Clean = GetCleanFilename(InPath);
	int32 Dot = INDEX_NONE;
	if (!Clean.FindLastChar(u'.', Dot))
	{
		return FString();
	}
	return Clean.Mid(bIncludeDot ? Dot : Dot + 1);
}

FString FPaths::GetPath(const FString& InPath)
{
	const int32 Slash = LastSeparator(InPath);
	return Slash == INDEX_NONE ? FString() : InPath.Left(Slash);
}

bool FPaths::FileExists(const FString& InPath)
{
	struct stat Info;
	return !InPath.IsEmpty() && ::stat(InPath.ToUtf8().c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

bool FPaths::DirectoryExists(const FString& InPath)
{
	struct stat Info;
	return !InPath.IsEmpty() && ::stat(InPath.ToUtf8().c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool FPaths::IsRelative(const FString& InPath)
{
	if (InPath.IsEmpty())
	{
		return true;
	}
	if (IsSeparator(InPath[0]))
	{
		return false;
	}
	return !(InPath.Len() >= 2 && FChar::IsAlpha(InPath[0]) && InPath[1] == u':');
}

void FPaths::NormalizeFilename(FString& InPath)
{
	for (TCHAR& C : InPath)
	{
		if (C == u'\\')
		{
			C = u'/';
		}
	}
}

void FPaths::NormalizeDirectoryName(FString& InPath)
{
	NormalizeFilename(InPath);
	while (InPath.Len() > 1 && InPath.EndsWith(TEXT("/")) && !(InPath.Len() == 3 && InPath[1] == u':'))
	{
		InPath.LeftChopInline(1);
	}
}

bool FPaths::CollapseRelativeDirectories(FString& InPath)
{
	FString Path = InPath;
	NormalizeFilename(Path);
	const bool bAbsolute = Path.StartsWith(TEXT("/"));
	const bool bTrailing = Path.Len() > 1 && Path.EndsWith(TEXT("/"));

	TArray<FString> Parts;
	Path.ParseIntoArray(Parts, TEXT("/"), true);
	std::vector<FString> Kept;
	for (const FString& Part : Parts)
	{
		if (Part.Equals(TEXT("."), ESearchCase::CaseSensitive))
		{
			continue;
		}
		if (Part.Equals(TEXT(".."), ESearchCase::CaseSensitive))
		{
			if (Kept.empty() || Kept.back().Equals(TEXT(".."), ESearchCase::CaseSensitive))
			{
				return false;
			}
			Kept.pop_back();
			continue;
		}
		Kept.push_back(Part);
	}
	FString Out = bAbsolute ? FString(TEXT("/")) : FString();
	for (size_t Index = 0; Index < Kept.size(); ++Index)
	{
		if (Index > 0)
		{
			Out += TEXT("/");
		}
		Out += Kept[Index];
	}
	if (bTrailing && !Kept.empty())
	{
		Out += TEXT("/");
	}
	InPath = Out;
	return true;
}

FString FPaths::ConvertRelativePathToFull(const FString& InPath)
{
	return ConvertRelativePathToFull(CurrentDirectory(), InPath);
}

FString FPaths::ConvertRelativePathToFull(const FString& BasePath, const FString& InPath)
{
	FString Full = IsRelative(InPath) ? Combine(BasePath, InPath) : InPath;
	NormalizeFilename(Full);
	CollapseRelativeDirectories(Full);
	return Full;
}

void FPaths::MakeStandardFilename(FString& InPath)
{
	InPath = ConvertRelativePathToFull(InPath);
}
