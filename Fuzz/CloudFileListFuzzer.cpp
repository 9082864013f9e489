// The backend's file lists: title files and a user's cloud files, read from any answer. The
// first byte picks the list and whether SHA-256 hashes are taken; the rest is the body.
// What the reader keeps is complete, reads back the same when written out again, and names
// cache files that stay inside their folder.
#include "FuzzResponse.h"
#include "FuzzSupport.h"
#include "KovoQueryResult.h"
#include "Dom/JsonObject.h"
#include "Misc/Paths.h"
#include "OnlineSubsystemTypes.h"
#include "OnlineTitleFileKovo.h"
#include "OnlineUserCloudKovo.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace
{
const FName Sha1(TEXT("SHA1"));
const FName Sha256(TEXT("SHA256"));

bool SameHeaders(const TArray<FCloudFileHeaderEntry>& A, const TArray<FCloudFileHeaderEntry>& B)
{
	if (A.Num() != B.Num())
	{
		return false;
	}
	for (int32 Index = 0; Index < A.Num(); ++Index)
	{
		const FCloudFileHeaderEntry& X = A[Index];
		const FCloudFileHeaderEntry& Y = B[Index];
		if (!X.Hash.Equals(Y.Hash, ESearchCase::CaseSensitive) || X.HashType != Y.HashType || !X.DLName.Equals(Y.DLName, ESearchCase::CaseSensitive)
			|| !X.FileName.Equals(Y.FileName, ESearchCase::CaseSensitive) || X.FileSize != Y.FileSize || !X.URL.Equals(Y.URL, ESearchCase::CaseSensitive))
		{
			return false;
		}
	}
	return true;
}

// A list answer as the completions read it: the response and the JSON parsed from its body.
struct FListAnswer
{
	TSharedPtr<KovoFuzz::FFuzzResponse> Response = MakeShared<KovoFuzz::FFuzzResponse>();
	TSharedPtr<FJsonValue> Content;

	explicit FListAnswer(std::string_view Utf8)
	{
		Response->ContentType = TEXT("application/json");
		Response->Body.Append(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int32>(Utf8.size()));
		Content = FKovoQueryResult::ReadContent(Response);
	}
};

// The headers as the backend would list them.
FString WriteList(const TArray<FCloudFileHeaderEntry>& Headers, bool bTitle)
{
	TArray<TSharedPtr<FJsonValue>> Entries;
	for (const FCloudFileHeaderEntry& Header : Headers)
	{
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(Header.HashType == Sha256 ? TEXT("hash256") : TEXT("hash"), Header.Hash);
		Entry->SetStringField(TEXT("filename"), Header.FileName);
		Entry->SetNumberField(TEXT("length"), Header.FileSize);
		if (bTitle)
		{
			Entry->SetStringField(TEXT("uniqueFilename"), Header.DLName);
			Entry->SetStringField(TEXT("URL"), Header.URL);
		}
		Entries.Add(MakeShared<FJsonValueObject>(Entry));
	}
	FString Out;
	KOVO_FUZZ_REQUIRE(FJsonSerializer::Serialize(Entries, TJsonWriterFactory<>::Create(&Out)));
	return Out;
}

// A cache path made from a listed name is one file directly inside the cache folder.
void CheckInside(const FString& Dir, bool bMade, const FString& Path)
{
	if (!bMade)
	{
		return;
	}
	const FString FullDir = FPaths::ConvertRelativePathToFull(Dir);
	const FString Full = FPaths::ConvertRelativePathToFull(Path);
	KOVO_FUZZ_REQUIRE(FullDir.EndsWith(TEXT("/")));
	KOVO_FUZZ_REQUIRE(Full.StartsWith(FullDir, ESearchCase::CaseSensitive));
	const FString Rest = Full.Mid(FullDir.Len());
	KOVO_FUZZ_REQUIRE(!Rest.IsEmpty());
	int32 Slash = INDEX_NONE;
	KOVO_FUZZ_REQUIRE(!Rest.FindChar(TEXT('/'), Slash));
}

void CheckTitleFiles(std::string_view Body, bool bSha256)
{
	TArray<FCloudFileHeaderEntry> Headers;
	FString Error;
	TArray<FString> Warnings;
	const FListAnswer Answer(Body);
	if (!FOnlineTitleFileKovo::ReadFileList(Answer.Content, Answer.Response, bSha256, Headers, Error, Warnings))
	{
		KOVO_FUZZ_REQUIRE(!Error.IsEmpty() && Headers.IsEmpty());
		return;
	}
	for (const FCloudFileHeaderEntry& Header : Headers)
	{
		KOVO_FUZZ_REQUIRE(!Header.Hash.IsEmpty());
		KOVO_FUZZ_REQUIRE(Header.HashType == Sha1 || (bSha256 && Header.HashType == Sha256));
		KOVO_FUZZ_REQUIRE(!Header.DLName.IsEmpty() || !Header.URL.IsEmpty());
		for (const FString* Name : {&Header.DLName, &Header.FileName})
		{
			FString Path;
			const bool bMade = FOnlineTitleFileKovo::GetTitleFileCachePath(*Name, Path, Error);
			CheckInside(FOnlineTitleFileKovo::GetTitleFileCacheDir(), bMade, Path);
		}
	}
	TArray<FCloudFileHeaderEntry> Again;
	const FListAnswer Written(WriteList(Headers, true).ToUtf8());
	KOVO_FUZZ_REQUIRE(FOnlineTitleFileKovo::ReadFileList(Written.Content, Written.Response, bSha256, Again, Error, Warnings));
	KOVO_FUZZ_REQUIRE(SameHeaders(Headers, Again));
}

void CheckUserFiles(std::string_view Body)
{
	TArray<FCloudFileHeaderEntry> Headers;
	FString Error;
	TArray<FString> Warnings;
	const FListAnswer Answer(Body);
	if (!FOnlineUserCloudKovo::ReadFileList(Answer.Content, Answer.Response, Headers, Error, Warnings))
	{
		KOVO_FUZZ_REQUIRE(!Error.IsEmpty() && Headers.IsEmpty());
		return;
	}
	for (const FCloudFileHeaderEntry& Header : Headers)
	{
		KOVO_FUZZ_REQUIRE(!Header.Hash.IsEmpty() && !Header.FileName.IsEmpty());
		KOVO_FUZZ_REQUIRE(Header.DLName.Equals(Header.FileName, ESearchCase::CaseSensitive));
		// User ids come from the backend too: any listed text is tried as one.
		for (const FString* UserText : {&Header.Hash, &Header.FileName})
		{
			const FUniqueNetIdString User(*UserText);
			FString Dir;
			FString Path;
			if (FOnlineUserCloudKovo::GetLocalUserDir(User, Dir, Error))
			{
				CheckInside(FPaths::CloudDir(), true, Dir.LeftChop(1));
				CheckInside(Dir, FOnlineUserCloudKovo::GetLocalFilePath(User, Header.FileName, Path, Error), Path);
			}
		}
	}
	TArray<FCloudFileHeaderEntry> Again;
	const FListAnswer Written(WriteList(Headers, false).ToUtf8());
	KOVO_FUZZ_REQUIRE(FOnlineUserCloudKovo::ReadFileList(Written.Content, Written.Response, Again, Error, Warnings));
	KOVO_FUZZ_REQUIRE(SameHeaders(Headers, Again));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	if (Size < 1)
	{
		return 0;
	}
	const std::string_view Body = KovoFuzz::Bytes(Data + 1, Size - 1);
	if (Data[0] & 1)
	{
		CheckUserFiles(Body);
	}
	else
	{
		CheckTitleFiles(Body, (Data[0] & 2) != 0);
	}
	return 0;
}
