/*
 * Checks path text handling, saving and loading files, the file manager and the application
 * settings. The file tests work on real files in a temporary folder of their own, so they can't
 * see each other's files. The root folder, build version, game name and build flavour are
 * process-wide, so a test that changes one has to put it back before it ends. Many checks depend
 * on earlier steps in the same test, which is why ASSERT guards the saves that later lines build
 * on.
 */
#include "CoreTestSupport.h"

#include <memory>
#include <set>

#include <sys/stat.h>

namespace
{
	TEST(Paths, TextHelpers)
	{
		// Both kinds of slash separate folders.
		EXPECT_EQ(FPaths::GetCleanFilename(TEXT("a/b\\c.txt")), FString(TEXT("c.txt")));
		// Only the last extension is cut off.
		EXPECT_EQ(FPaths::GetBaseFilename(TEXT("a/b/c.tar.gz")), FString(TEXT("c.tar")));
		EXPECT_EQ(FPaths::GetBaseFilename(TEXT("a/b/c.txt"), false), FString(TEXT("a/b/c")));
		// A dot in a folder name does not start an extension.
		EXPECT_EQ(FPaths::GetExtension(TEXT("a.dir/file")), FString());
		EXPECT_EQ(FPaths::GetExtension(TEXT("a/file.JSON"), true), FString(TEXT(".JSON")));
		EXPECT_EQ(FPaths::GetPath(TEXT("a/b/c.txt")), FString(TEXT("a/b")));
		EXPECT_EQ(FPaths::GetPath(TEXT("c.txt")), FString());

		EXPECT_EQ(FPaths::Combine(TEXT("a"), TEXT("b"), TEXT("c.txt")), FString(TEXT("a/b/c.txt")));
		// A separator is added only when the left part lacks one, and a leading slash on the right
		// part is kept, hence "a//b". Empty parts add nothing.
		EXPECT_EQ(FPaths::Combine(TEXT("a/"), TEXT("/b"), TEXT(""), FString(TEXT("c"))), FString(TEXT("a//b/c")));
		EXPECT_EQ(FPaths::Combine(TEXT(""), TEXT("b")), FString(TEXT("b")));

		EXPECT_TRUE(FPaths::IsRelative(TEXT("a/b")));
		EXPECT_FALSE(FPaths::IsRelative(TEXT("/a/b")));
		EXPECT_FALSE(FPaths::IsRelative(TEXT("C:/a")));

		// A path that would climb above its start can't be collapsed: "a/../../b" uses up "a" and
		// still has a ".." left. The call then returns false and leaves the text as it was, so Out
		// equals In for those rows.
		struct FCase
		{
			const TCHAR* In;
			bool bOk;
			const TCHAR* Out;
		} Collapse[] = {
			{TEXT("a/./b/../c"), true, TEXT("a/c")}, {TEXT("/x/y/../../z/"), true, TEXT("/z/")}, {TEXT("a\\b\\..\\c"), true, TEXT("a/c")},
			{TEXT("../a"), false, TEXT("../a")}, {TEXT("a/../../b"), false, TEXT("a/../../b")},
		};
		for (const FCase& Case : Collapse)
		{
			FString Path = Case.In;
			EXPECT_EQ(FPaths::CollapseRelativeDirectories(Path), Case.bOk) << FString(Case.In).ToUtf8();
			EXPECT_EQ(Path, FString(Case.Out)) << FString(Case.In).ToUtf8();
		}

		FString Dir = TEXT("a\\b\\");
		FPaths::NormalizeDirectoryName(Dir);
		EXPECT_EQ(Dir, FString(TEXT("a/b")));
		// The root is the exception to dropping the trailing slash, since an empty text would no
		// longer name it.
		FString Root = TEXT("/");
		FPaths::NormalizeDirectoryName(Root);
		EXPECT_EQ(Root, FString(TEXT("/")));
		// The result is joined and collapsed: "/base/x/../y.txt" becomes "/base/y.txt".
		EXPECT_EQ(FPaths::ConvertRelativePathToFull(TEXT("/base"), TEXT("x/../y.txt")), FString(TEXT("/base/y.txt")));
		EXPECT_FALSE(FPaths::IsRelative(FPaths::ConvertRelativePathToFull(TEXT("rel"))));
	}

	TEST(Paths, ProjectFoldersFollowTheRoot)
	{
		CoreTest::FTempDir Temp;
		const FString Saved = FPaths::RootDir();
		FPaths::SetRootDir(Temp.Dir());
		// SetRootDir got the folder without a trailing slash, yet RootDir returns it with one; the
		// other folders are built by appending to that.
		const FString Root = Temp.Dir() + TEXT("/");
		EXPECT_EQ(FPaths::RootDir(), Root);
		EXPECT_EQ(FPaths::ProjectDir(), Root + TEXT("Vostrel/"));
		EXPECT_EQ(FPaths::ProjectSavedDir(), Root + TEXT("Vostrel/Saved/"));
		EXPECT_EQ(FPaths::GamePersistentDownloadDir(), Root + TEXT("Vostrel/Saved/PersistentDownloadDir/"));
		EXPECT_TRUE(FPaths::CloudDir().StartsWith(Root));
		EXPECT_TRUE(FPaths::CloudDir().EndsWith(TEXT("/")));
		EXPECT_EQ(FPaths::EngineDir(), Root + TEXT("Engine/"));
		// The checks above use EXPECT rather than ASSERT, so this line is reached even when one of
		// them fails.
		FPaths::SetRootDir(Saved);
	}

	TEST(FileHelper, SaveCreatesFoldersReplacesAndReadsBack)
	{
		CoreTest::FTempDir Temp;
		const FString Path = Temp.File(TEXT("User/abc/cloud.bin"));
		TArray<uint8> Bytes;
		// 300 values wrap past 255, so index 256 stores 0 again and the data holds every byte
		// value, zero included.
		for (int32 Index = 0; Index < 300; ++Index)
		{
			Bytes.Add(static_cast<uint8>(Index));
		}
		ASSERT_TRUE(FFileHelper::SaveArrayToFile(Bytes, *Path, &IFileManager::Get(), 0));
		TArray<uint8> Loaded;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(Loaded, *Path, FILEREAD_Silent));
		EXPECT_EQ(Loaded, Bytes);

		// One byte over a file of 300: any old tail left in the file, or in Loaded, would make the
		// comparison fail.
		TArray<uint8> Shorter;
		Shorter.Add(7);
		ASSERT_TRUE(FFileHelper::SaveArrayToFile(Shorter, *Path));
		ASSERT_TRUE(FFileHelper::LoadFileToArray(Loaded, *Path));
		EXPECT_EQ(Loaded, Shorter);
		TArray<FString> Left;
		IFileManager::Get().FindFiles(Left, *(Temp.Dir() + TEXT("/User/abc/*")), true, false);
		EXPECT_EQ(Left.Num(), 1) << "no temporary file is left behind";

		TArray<uint8> Appended;
		Appended.Add(8);
		ASSERT_TRUE(FFileHelper::SaveArrayToFile(Appended, *Path, &IFileManager::Get(), FILEWRITE_Append));
		// The one byte from the previous save plus the appended one.
		EXPECT_EQ(IFileManager::Get().FileSize(*Path), 2);
	}

	TEST(FileHelper, MissingFilesAreReportedUnlessSilent)
	{
		CoreTest::FTempDir Temp;
		// Collects log output from here on. The silent load has to come first, because the count
		// of 0 would fail after the load that warns.
		FOutputDeviceCapture Capture;
		TArray<uint8> Loaded;
		Loaded.Add(1);
		EXPECT_FALSE(FFileHelper::LoadFileToArray(Loaded, *Temp.File(TEXT("missing.bin")), FILEREAD_Silent));
		EXPECT_EQ(Capture.Count(TEXT("missing.bin")), 0);
		EXPECT_FALSE(FFileHelper::LoadFileToArray(Loaded, *Temp.File(TEXT("missing.bin"))));
		EXPECT_EQ(Capture.Count(TEXT("missing.bin"), ELogVerbosity::Warning), 1);
		EXPECT_EQ(IFileManager::Get().CreateFileReader(*Temp.File(TEXT("missing.bin")), FILEREAD_Silent), nullptr);
	}

	TEST(FileHelper, TextEncodings)
	{
		CoreTest::FTempDir Temp;
		// 13 characters, two of them outside ASCII. UTF-16 takes 2 bytes each, 26 in all; UTF-8
		// takes 11 single bytes, 2 for the accented letter and 3 for the euro sign, 16 in all. The
		// marks at the start add 2 bytes for UTF-16 and 3 for UTF-8.
		const FString Text = TEXT("h\u00E9llo \u20AC\nline2");
		struct FCase
		{
			FFileHelper::EEncodingOptions Encoding;
			int64 Size;
		} Cases[] = {
			{FFileHelper::EEncodingOptions::AutoDetect, 2 + 2 * 13},
			{FFileHelper::EEncodingOptions::ForceUnicode, 2 + 2 * 13},
			{FFileHelper::EEncodingOptions::ForceUTF8, 3 + 16},
			{FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, 16},
		};
		for (const FCase& Case : Cases)
		{
			// Each case overwrites the same file, and the load is not told the encoding, so it has
			// to work it out from the content.
			const FString Path = Temp.File(TEXT("text.txt"));
			ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, *Path, Case.Encoding));
			EXPECT_EQ(IFileManager::Get().FileSize(*Path), Case.Size);
			FString Loaded;
			ASSERT_TRUE(FFileHelper::LoadFileToString(Loaded, *Path));
			EXPECT_TRUE(Loaded.Equals(Text, ESearchCase::CaseSensitive)) << Loaded.ToUtf8();
		}

		const FString Ascii = Temp.File(TEXT("ascii.txt"));
		ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("one\r\n\r\ntwo\n"), *Ascii));
		// 3 + 2 + 2 + 3 + 1 bytes: the line ends are saved as given.
		EXPECT_EQ(IFileManager::Get().FileSize(*Ascii), 11) << "plain ASCII text is written one byte per character";
		TArray<FString> Lines;
		ASSERT_TRUE(FFileHelper::LoadFileToStringArray(Lines, *Ascii));
		// The empty line in the middle is dropped, and the final line end adds no further entry.
		ASSERT_EQ(Lines.Num(), 2);
		EXPECT_EQ(Lines[1], FString(TEXT("two")));
	}

	TEST(FileManager, ReaderReadsInChunksAndReportsShortReads)
	{
		CoreTest::FTempDir Temp;
		const FString Path = Temp.File(TEXT("data.bin"));
		TArray<uint8> Bytes;
		for (int32 Index = 0; Index < 250; ++Index)
		{
			// Multiples of 3 wrap past 255 but don't repeat within 250 entries, so a chunk read to
			// the wrong place can't match by chance.
			Bytes.Add(static_cast<uint8>(Index * 3));
		}
		ASSERT_TRUE(FFileHelper::SaveArrayToFile(Bytes, *Path));

		// The caller owns the reader, so it goes straight into a unique_ptr.
		std::unique_ptr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path, FILEREAD_Silent));
		ASSERT_TRUE(Reader);
		ASSERT_EQ(Reader->TotalSize(), 250);
		TArray<uint8> Read;
		Read.SetNumUninitialized(250);
		for (int64 Offset = 0; Offset < 250; Offset += 100)
		{
			// Reads 100, 100 and then the remaining 50 bytes; asking for a full last chunk would
			// run past the end.
			Reader->Serialize(Read.GetData() + Offset, FMath::Min<int64>(100, 250 - Offset));
		}
		EXPECT_TRUE(Reader->AtEnd());
		EXPECT_TRUE(Reader->Close());
		EXPECT_EQ(Read, Bytes);

		std::unique_ptr<FArchive> Short(IFileManager::Get().CreateFileReader(*Path));
		uint8 Buffer[300];
		Short->Serialize(Buffer, 300);
		// Serialize returns nothing, so a short read, here 250 bytes of 300, becomes visible
		// through Close.
		EXPECT_FALSE(Short->Close()) << "reading past the end is an error";
	}

	TEST(FileManager, DeleteMoveCopyAndFolders)
	{
		CoreTest::FTempDir Temp;
		IFileManager& Files = IFileManager::Get();
		const FString A = Temp.File(TEXT("a.txt"));
		ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("a"), *A));

		// The first flag decides whether a missing file counts as a failure: without it the call
		// succeeds, with it the next one fails.
		EXPECT_TRUE(Files.Delete(*Temp.File(TEXT("none.txt")), false, true, false));
		EXPECT_FALSE(Files.Delete(*Temp.File(TEXT("none.txt")), true, false, true));

		const FString B = Temp.File(TEXT("sub/b.txt"));
		// The destination comes first, in Copy and Move alike. The folder "sub" does not exist yet
		// and is created on the way.
		EXPECT_EQ(Files.Copy(*B, *A), static_cast<uint32>(COPY_OK));
		// With replacing turned off, the copy made just above blocks this one.
		EXPECT_EQ(Files.Copy(*B, *A, false), static_cast<uint32>(COPY_Fail));
		const FString C = Temp.File(TEXT("c.txt"));
		EXPECT_TRUE(Files.Move(*C, *B));
		EXPECT_FALSE(Files.FileExists(*B));
		EXPECT_TRUE(Files.FileExists(*C));

		::chmod(C.ToUtf8().c_str(), 0444);
		// On POSIX systems the folder's permissions decide whether a file can be removed, so this
		// refusal comes from the file manager's own check.
		EXPECT_FALSE(Files.Delete(*C, false, false, true)) << "read-only files stay without EvenReadOnly";
		EXPECT_TRUE(Files.Delete(*C, false, true, true));
		EXPECT_FALSE(Files.FileExists(*C));
		EXPECT_EQ(Files.FileSize(*C), -1);

		const FString Tree = Temp.File(TEXT("x/y/z"));
		// Fails because the parents "x" and "x/y" don't exist; the second argument allows creating
		// them.
		EXPECT_FALSE(Files.MakeDirectory(*Tree, false));
		EXPECT_TRUE(Files.MakeDirectory(*Tree, true));
		EXPECT_TRUE(Files.DirectoryExists(*Tree));
		ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("z"), *(Tree + TEXT("/f.txt"))));
		// The tree now holds a folder and a file, and without the last flag only an empty folder
		// can go.
		EXPECT_FALSE(Files.DeleteDirectory(*Temp.File(TEXT("x")), true, false));
		EXPECT_TRUE(Files.DeleteDirectory(*Temp.File(TEXT("x")), true, true));
		EXPECT_FALSE(Files.DirectoryExists(*Temp.File(TEXT("x"))));
	}

	TEST(FileManager, FindFilesAndTimeStamps)
	{
		CoreTest::FTempDir Temp;
		IFileManager& Files = IFileManager::Get();
		for (const TCHAR* Name : {TEXT("one.json"), TEXT("two.JSON"), TEXT("three"), TEXT("deep/four.json")})
		{
			ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("x"), *Temp.File(Name)));
		}
		// Folders are listed in no fixed order, so names are compared as a set.
		const auto Sorted = [](const TArray<FString>& Names)
		{
			std::set<std::string> Result;
			for (const FString& Name : Names)
			{
				Result.insert(Name.ToUtf8());
			}
			return Result;
		};

		TArray<FString> Found;
		Files.FindFiles(Found, *(Temp.Dir() + TEXT("/*.*")), true, false);
		// "*.*" matches "three" as well, although it has no dot, but not the folder "deep".
		EXPECT_EQ(Sorted(Found), (std::set<std::string>{"one.json", "two.JSON", "three"}));
		// Emptied between searches so that each count covers one search only.
		Found.Empty();
		Files.FindFiles(Found, *Temp.Dir(), true, false);
		EXPECT_EQ(Found.Num(), 3);
		Found.Empty();
		Files.FindFiles(Found, *(Temp.Dir() + TEXT("/*.json")), true, false);
		// The pattern ignores case, so "two.JSON" counts.
		EXPECT_EQ(Found.Num(), 2);
		Found.Empty();
		Files.FindFiles(Found, *(Temp.Dir() + TEXT("/*")), false, true);
		EXPECT_EQ(Sorted(Found), (std::set<std::string>{"deep"}));
		Found.Empty();
		Files.FindFiles(Found, *Temp.Dir(), TEXT(".json"));
		EXPECT_EQ(Found.Num(), 2);
		Files.FindFilesRecursive(Found, *Temp.Dir(), TEXT("*.json"), true, false);
		// Found still held two names before this call; 3 rather than 5 shows that the recursive
		// search clears the array first.
		EXPECT_EQ(Found.Num(), 3);
		// The recursive search gives full paths, while FindFiles gives bare names.
		EXPECT_TRUE(Sorted(Found).count((Temp.Dir() + TEXT("/deep/four.json")).ToUtf8()));

		int32 Visited = 0;
		// Returning true continues the walk. It sees three files and the folder "deep", but not
		// the file inside it.
		EXPECT_TRUE(Files.IterateDirectory(*Temp.Dir(), [&Visited](const TCHAR*, bool) { ++Visited; return true; }));
		EXPECT_EQ(Visited, 4);
		EXPECT_FALSE(Files.IterateDirectory(*Temp.File(TEXT("nope")), [](const TCHAR*, bool) { return true; }));

		const FDateTime Stamp(2020, 5, 6, 7, 8, 9);
		EXPECT_TRUE(Files.SetTimeStamp(*Temp.File(TEXT("three")), Stamp));
		EXPECT_EQ(Files.GetTimeStamp(*Temp.File(TEXT("three"))), Stamp);
		// A missing file yields the smallest date instead of an error.
		EXPECT_EQ(Files.GetTimeStamp(*Temp.File(TEXT("nope"))), FDateTime::MinValue());
		EXPECT_TRUE(FPlatformFileManager::Get().GetPlatformFile().CreateDirectoryTree(*Temp.File(TEXT("p/q"))));
	}

	TEST(App, DefaultsAndTestOverrides)
	{
		EXPECT_EQ(FString(FApp::GetBuildVersion()), FString(TEXT("++Kovo+Main-CL-0")));
		EXPECT_EQ(FString(GInternalGameName), FString(TEXT("Vostrel")));
		EXPECT_EQ(FString(FPlatformProperties::IniPlatformName()), FString(TEXT("Windows")));
		EXPECT_EQ(FBuildFlavour::IsShipping(), KOVO_BUILD_SHIPPING != 0);

		// Keeps the pointer, not a copy, to check that a later SetBuildVersion neither frees nor
		// overwrites the text it points to.
		const TCHAR* Before = FApp::GetBuildVersion();
		FApp::SetBuildVersion(TEXT("1.2.3"));
		EXPECT_EQ(FString(FApp::GetBuildVersion()), FString(TEXT("1.2.3")));
		EXPECT_EQ(FString(Before), FString(TEXT("++Kovo+Main-CL-0"))) << "earlier texts stay valid";
		FApp::SetBuildVersion(TEXT("++Kovo+Main-CL-0"));

		FBuildFlavour::SetShippingForTest(true);
		EXPECT_TRUE(FBuildFlavour::IsShipping());
		// Goes back to the flavour set by the build macro, so the check holds in shipping builds
		// and others.
		FBuildFlavour::ResetForTest();
		EXPECT_EQ(FBuildFlavour::IsShipping(), KOVO_BUILD_SHIPPING != 0);

		FApp::SetInternalGameName(TEXT("AVeryLongGameNameThatIsLongerThanTheBufferOfSixtyFourCharactersForSure"));
		// The 70 characters are cut to 63, which leaves room for the terminator in a buffer of 64.
		EXPECT_EQ(FCString::Strlen(GInternalGameName), 63);
		FApp::SetInternalGameName(TEXT("Vostrel"));

		FPlatformMisc::SetEnvironmentVar(TEXT("KOVO_CORE_TEST_VAR"), TEXT("value"));
		EXPECT_EQ(FPlatformMisc::GetEnvironmentVariable(TEXT("KOVO_CORE_TEST_VAR")), FString(TEXT("value")));
		// A null value removes the variable, and reading it then gives an empty text.
		FPlatformMisc::SetEnvironmentVar(TEXT("KOVO_CORE_TEST_VAR"), nullptr);
		EXPECT_TRUE(FPlatformMisc::GetEnvironmentVariable(TEXT("KOVO_CORE_TEST_VAR")).IsEmpty());
	}
}
