// Fixtures of the title-file and user-cloud tests: a started subsystem talking to the loopback
// backend, with its folders under a fresh temporary root, a client token and a logged-in user.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CoreMinimal.h"
#include "Async/QueuedThreadPool.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/SecureHash.h"
#include "KovoRequestTestFixtures.h"
#include "OnlineTitleFileKovo.h"
#include "OnlineUserCloudKovo.h"

class FOnlineTitleFileKovoTestAccess
{
public:
	static TArray<FCloudFileHeaderEntry>& Headers(FOnlineTitleFileKovo& Service) { return Service.TitleFileHeaders; }
	static TArray<FCloudFileContents>& Contents(FOnlineTitleFileKovo& Service) { return Service.TitleFileContents; }
	static FServiceConfigKovo& Config(FOnlineTitleFileKovo& Service) { return Service.KovoConfig; }
	static bool& CacheFiles(FOnlineTitleFileKovo& Service) { return Service.bCacheFiles; }
	static int32 LoadsUnderWay(FOnlineTitleFileKovo& Service) { return Service.LocalReadTasks.Num(); }
	static int32 DownloadsUnderWay(FOnlineTitleFileKovo& Service) { return Service.ReadFileRequests.Num(); }
	static void SetSupportsSha256(FOnlineTitleFileKovo& Service, bool bSupports) { Service.bPlatformSupportsSHA256 = bSupports; }
};

class FOnlineUserCloudKovoTestAccess
{
public:
	static bool& CacheFiles(FOnlineUserCloudKovo& Service) { return Service.bCacheFiles; }
	static int32 PendingFiles(FOnlineUserCloudKovo& Service) { return Service.PendingFileRequests.Num(); }
	static int32 PendingWrites(FOnlineUserCloudKovo& Service) { return Service.PendingWriteRequests.Num(); }
};

namespace CloudFileKovoTests
{
using namespace KovoRequestTests;

inline std::string Sha1Of(const std::string& Bytes)
{
	uint8 Digest[FSHA1::DigestSize];
	FSHA1::HashBuffer(Bytes.data(), Bytes.size(), Digest);
	return Utf8(BytesToHexLower(Digest, FSHA1::DigestSize));
}

inline std::string Sha256Of(const std::string& Bytes)
{
	return Utf8(FSHA256::HashToHex(Bytes.data(), Bytes.size()));
}

inline TArray<uint8> ToArray(const std::string& Bytes)
{
	TArray<uint8> Out;
	Out.SetNumUninitialized(static_cast<int32>(Bytes.size()));
	if (!Bytes.empty())
	{
		std::memcpy(Out.GetData(), Bytes.data(), Bytes.size());
	}
	return Out;
}

inline std::string ToString(const TArray<uint8>& Bytes)
{
	return std::string(reinterpret_cast<const char*>(Bytes.GetData()), static_cast<size_t>(Bytes.Num()));
}

/** Bytes 0..255 repeated, with a seed so that two files differ. */
inline std::string BinaryBytes(size_t Size, uint8 Seed = 0)
{
	std::string Out(Size, '\0');
	for (size_t Index = 0; Index < Size; ++Index)
	{
		Out[Index] = static_cast<char>(static_cast<uint8>(Index * 7 + Seed));
	}
	return Out;
}

inline FLoopbackReply Binary(const std::string& Bytes)
{
	return FLoopbackReply::Text(200, Bytes, "application/octet-stream");
}

/** Every regular file under the folder, as paths relative to it. */
inline std::vector<std::string> FilesUnder(const std::string& Root)
{
	std::vector<std::string> Out;
	std::error_code Error;
	for (auto It = std::filesystem::recursive_directory_iterator(Root, Error); !Error && It != std::filesystem::recursive_directory_iterator(); It.increment(Error))
	{
		if (It->is_regular_file())
		{
			Out.push_back(std::filesystem::relative(It->path(), Root).generic_string());
		}
	}
	return Out;
}

/**
 * The subsystem of the request-road tests with its folders under a new temporary root, a valid
 * client token and user "acct1" logged in as local user 0. Every log line is captured.
 */
class FCloudFilesTest : public FKovoSubsystemTest
{
protected:
	static constexpr const TCHAR* ClientToken = TEXT("TitleClientTokenSecret");
	static constexpr const TCHAR* UserToken = TEXT("CloudUserTokenSecret");
	static constexpr const TCHAR* AccountId = TEXT("acct1");

	void SetUp() override
	{
		std::string Pattern = (std::filesystem::temp_directory_path() / "kovo-cloud-XXXXXX").string();
		ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
		TempRoot = Pattern;
		SavedRoot = FPaths::RootDir();
		FPaths::SetRootDir(FString::FromUtf8(TempRoot) + TEXT("/"));

		FKovoSubsystemTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		Identity->SetClientToken(ClientId, ClientToken, EAuthTokenState::Valid);
		Identity->AddLoggedInUser(0, AccountId, UserToken);
		TitleFile = StaticCastSharedPtr<FOnlineTitleFileKovo>(Subsystem->GetTitleFileInterface());
		UserCloud = StaticCastSharedPtr<FOnlineUserCloudKovo>(Subsystem->GetUserCloudInterface());
		ASSERT_TRUE(TitleFile.IsValid());
		ASSERT_TRUE(UserCloud.IsValid());
	}

	void TearDown() override
	{
		GThreadPool->SetPaused(false);
		if (Subsystem.IsValid())
		{
			PumpFrames(3);
		}
		TitleFile.Reset();
		UserCloud.Reset();
		FKovoSubsystemTest::TearDown();
		ExpectNoSecretsInLog();
		FPaths::SetRootDir(SavedRoot);
		std::error_code Error;
		std::filesystem::remove_all(TempRoot, Error);
	}

	/** Ticks the subsystem and the engine until Condition holds; bounded. */
	bool Pump(const std::function<bool()>& Condition)
	{
		return KovoTesting::PumpUntil([this, &Condition] {
			Subsystem->Tick(0.0f);
			return Condition();
		});
	}

	void PumpFrames(int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Subsystem->Tick(0.0f);
			KovoTesting::PumpFrame();
		}
	}

	std::vector<FLoopbackRequest> RequestsTo(const FLoopbackBackend& Server, const std::string& Method, const std::string& PathPrefix) const
	{
		std::vector<FLoopbackRequest> Result;
		for (const FLoopbackRequest& Request : Server.GetRequests())
		{
			if (Request.Method == Method && Request.Path.rfind(PathPrefix, 0) == 0)
			{
				Result.push_back(Request);
			}
		}
		return Result;
	}

	void ExpectNoSecretsInLog()
	{
		const FString Text = Log.GetText();
		for (const FString& Secret : Secrets)
		{
			EXPECT_FALSE(Text.Contains(Secret, ESearchCase::CaseSensitive)) << "secret in the log: " << Utf8(Secret);
		}
	}

	std::string TitleCacheDir() const { return Utf8(FOnlineTitleFileKovo::GetTitleFileCacheDir()); }
	std::string UserCacheDir(const FString& User = AccountId) const { return Utf8(FPaths::CloudDir()) + Utf8(User) + "/"; }

	static void WriteFile(const std::string& Path, const std::string& Bytes)
	{
		ASSERT_TRUE(FFileHelper::SaveArrayToFile(ToArray(Bytes), *FString::FromUtf8(Path)));
	}
	static std::string ReadFileBytes(const std::string& Path)
	{
		TArray<uint8> Bytes;
		return FFileHelper::LoadFileToArray(Bytes, *FString::FromUtf8(Path), FILEREAD_Silent) ? ToString(Bytes) : std::string("<missing>");
	}
	static bool Exists(const std::string& Path) { return std::filesystem::exists(Path); }

	std::string TempRoot;
	FString SavedRoot;
	TArray<FString> Secrets = {ClientToken, UserToken, ClientSecret};
	TSharedPtr<FOnlineTitleFileKovo, ESPMode::ThreadSafe> TitleFile;
	TSharedPtr<FOnlineUserCloudKovo, ESPMode::ThreadSafe> UserCloud;
};
} // namespace CloudFileKovoTests
