// Path text helpers and the folders of the project. Every folder lies under a root that
// tests can point at a temporary folder; folder texts end in "/".
#pragma once

#include "CoreTypes.h"
#include "Strings/String.h"

#include <utility>

class CORE_API FPaths
{
public:
	// The root of the folders below: the current working directory at first use unless set.
	static FString RootDir();
	static void SetRootDir(const FString& Root);

	static FString EngineDir();                    // <root>/Engine/
	static FString ProjectDir();                   // <root>/<project name>/
	static FString ProjectConfigDir();             // <project>/Config/
	static FString ProjectContentDir();            // <project>/Content/
	static FString ProjectSavedDir();              // <project>/Saved/
	static FString ProjectPersistentDownloadDir(); // <project>/Saved/PersistentDownloadDir/
	static FString ProjectLogDir();                // <project>/Saved/Logs/
	static FString CloudDir();                     // <project>/Saved/Cloud/
	static FString GameDir() { return ProjectDir(); }
	static FString GameSavedDir() { return ProjectSavedDir(); }
	static FString GameContentDir() { return ProjectContentDir(); }
	static FString GamePersistentDownloadDir() { return ProjectPersistentDownloadDir(); }

	// Joins the parts with one "/" between them unless a part already ends or the next
	// begins with a separator; empty parts are skipped.
	template <typename... PathTypes>
	static FString Combine(PathTypes&&... InPaths)
	{
		FString Out;
		(AppendPath(Out, FString(std::forward<PathTypes>(InPaths))), ...);
		return Out;
	}

	// "a/b/c.txt" -> "c.txt"
	static FString GetCleanFilename(const FString& InPath);
	// "a/b/c.txt" -> "c" ("a/b/c" when !bRemovePath)
	static FString GetBaseFilename(const FString& InPath, bool bRemovePath = true);
	// "a/b/c.txt" -> "txt" (".txt" with bIncludeDot); empty when the file name has no dot.
	static FString GetExtension(const FString& InPath, bool bIncludeDot = false);
	// "a/b/c.txt" -> "a/b"
	static FString GetPath(const FString& InPath);

	static bool FileExists(const FString& InPath);
	static bool DirectoryExists(const FString& InPath);
	// Neither "/..." nor a drive ("C:...").
	static bool IsRelative(const FString& InPath);

	// Back slashes become "/".
	static void NormalizeFilename(FString& InPath);
	// As NormalizeFilename, and a trailing "/" is removed (but not from "/" or "C:/").
	static void NormalizeDirectoryName(FString& InPath);
	// Removes "." parts and folds "name/.." parts; false (path left as it was) when ".." would
	// climb above the start of the path.
	static bool CollapseRelativeDirectories(FString& InPath);
	// A relative path is taken from the current working directory; the result is normalized
	// and collapsed.
	static FString ConvertRelativePathToFull(const FString& InPath);
	static FString ConvertRelativePathToFull(const FString& BasePath, const FString& InPath);
	// The full, normalized and collapsed form of the path.
	static void MakeStandardFilename(FString& InPath);

private:
	static void AppendPath(FString& Out, const FString& Part);
};
