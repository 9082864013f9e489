// A 64 MiB title file read back from the local cache and checked against its SHA-256, through the
// title-file service's own load-and-verify task on the thread pool. The reference does the same
// work with the bare system: read(2) into a fresh buffer and OpenSSL's SHA-256 over the bytes.
// The file is written just before, so both read it from the page cache. Each side's bytes are
// freed outside the timed part: handing 64 MiB back to the system is no part of a load (and ours
// were touched on a pool thread, theirs on the timing thread, which makes the two frees differ).
// Limit: 0.9 of the reference's speed. OpenSSL's hash alone, over bytes already in memory, is
// shown for scale.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkSubsystem.h"
#include "BenchmarkSummary.h"
#include "CoreMinimal.h"
#include "OnlineTitleFileKovo.h"

using namespace KovoBench;

namespace
{
constexpr size_t FileBytes = size_t{64} << 20;
constexpr double MinRatio = 0.9;

std::string FilePath;
std::string ExpectedHex;
std::vector<uint8_t> FileContents;

std::string ToHex(const uint8_t* Digest)
{
	static const char Digits[] = "0123456789abcdef";
	std::string Hex(SHA256_DIGEST_LENGTH * 2, '0');
	for (int Index = 0; Index < SHA256_DIGEST_LENGTH; ++Index)
	{
		Hex[Index * 2] = Digits[Digest[Index] >> 4];
		Hex[Index * 2 + 1] = Digits[Digest[Index] & 15];
	}
	return Hex;
}

// Bytes that do not compress or repeat, the same in every run.
bool WriteCacheFile()
{
	char Dir[] = "/tmp/kovo-title-cache-XXXXXX";
	if (::mkdtemp(Dir) == nullptr)
	{
		return false;
	}
	FilePath = std::string(Dir) + "/bench.bin";
	FileContents.resize(FileBytes);
	uint64_t State = UINT64_C(0x9E3779B97F4A7C15);
	for (size_t Index = 0; Index < FileBytes; Index += sizeof(uint64_t))
	{
		State ^= State << 13;
		State ^= State >> 7;
		State ^= State << 17;
		std::memcpy(FileContents.data() + Index, &State, sizeof(State));
	}
	uint8_t Digest[SHA256_DIGEST_LENGTH];
	SHA256(FileContents.data(), FileContents.size(), Digest);
	ExpectedHex = ToHex(Digest);

	FILE* File = std::fopen(FilePath.c_str(), "wb");
	if (File == nullptr)
	{
		return false;
	}
	const bool bWritten = std::fwrite(FileContents.data(), 1, FileContents.size(), File) == FileContents.size();
	return std::fclose(File) == 0 && bWritten;
}

void RemoveCacheFile()
{
	if (!FilePath.empty())
	{
		::unlink(FilePath.c_str());
		::rmdir(FilePath.substr(0, FilePath.rfind('/')).c_str());
	}
}

// One load as the service starts it: a task on the pool with its byte counter, waited for. The
// bytes it read move to Kept.
bool LoadAndVerifyOurs(TArray<uint8>& Kept)
{
	FThreadSafeCounter64 BytesRead;
	FAsyncTask<FTitleFileKovoAsyncLoadAndVerify> Task(FString(TEXT("bench.bin")), FString::FromUtf8(FilePath),
		FString::FromUtf8(ExpectedHex), FName(TEXT("SHA256")), &BytesRead);
	Task.StartBackgroundTask();
	Task.EnsureCompletion(false);
	FTitleFileKovoAsyncLoadAndVerify& Work = Task.GetTask();
	Kept = MoveTemp(Work.FileData);
	return Work.bHashMatches && Kept.Num() == static_cast<int32>(FileBytes) && BytesRead.GetValue() == static_cast<int64>(FileBytes);
}

bool LoadAndVerifyReference(std::unique_ptr<uint8_t[]>& Kept)
{
	const int Descriptor = ::open(FilePath.c_str(), O_RDONLY | O_CLOEXEC);
	if (Descriptor < 0)
	{
		return false;
	}
	struct stat Status;
	if (::fstat(Descriptor, &Status) != 0)
	{
		::close(Descriptor);
		return false;
	}
	const size_t Size = static_cast<size_t>(Status.st_size);
	Kept.reset(new uint8_t[Size]);
	uint8_t* const Bytes = Kept.get();
	size_t Offset = 0;
	while (Offset < Size)
	{
		const ssize_t Read = ::read(Descriptor, Bytes + Offset, Size - Offset);
		if (Read <= 0)
		{
			break;
		}
		Offset += static_cast<size_t>(Read);
	}
	::close(Descriptor);
	uint8_t Digest[SHA256_DIGEST_LENGTH];
	SHA256(Bytes, Size, Digest);
	return Offset == Size && ToHex(Digest) == ExpectedHex;
}

void BM_Ours(benchmark::State& State)
{
	TArray<uint8> Kept;
	for (auto _ : State)
	{
		if (!LoadAndVerifyOurs(Kept))
		{
			State.SkipWithError("the task did not load and verify the file");
			return;
		}
		State.PauseTiming();
		Kept.Empty();
		State.ResumeTiming();
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(FileBytes));
}

void BM_Reference(benchmark::State& State)
{
	std::unique_ptr<uint8_t[]> Kept;
	for (auto _ : State)
	{
		if (!LoadAndVerifyReference(Kept))
		{
			State.SkipWithError("the reference did not read and verify the file");
			return;
		}
		State.PauseTiming();
		Kept.reset();
		State.ResumeTiming();
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(FileBytes));
}

void BM_HashOnly(benchmark::State& State)
{
	uint8_t Digest[SHA256_DIGEST_LENGTH];
	for (auto _ : State)
	{
		SHA256(FileContents.data(), FileContents.size(), Digest);
		benchmark::DoNotOptimize(Digest);
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(FileBytes));
}
} // namespace

int main(int Argc, char** Argv)
{
	InitEngine();
	if (!WriteCacheFile())
	{
		Fail("could not write the cache file");
	}
	// A broken load must not pass as a fast one.
	else if (TArray<uint8> Ours; !LoadAndVerifyOurs(Ours))
	{
		Fail("the cache file did not load and verify through the task");
	}
	else if (std::unique_ptr<uint8_t[]> Theirs; !LoadAndVerifyReference(Theirs))
	{
		Fail("the cache file did not load and verify");
	}
	else
	{
		const auto Register = [](const char* Name, void (*Function)(benchmark::State&)) {
			benchmark::RegisterBenchmark(Name, Function)->Unit(benchmark::kMillisecond)->UseRealTime();
		};
		Register("TitleCache/LoadAndVerify/Ours", BM_Ours);
		Register("TitleCache/LoadAndVerify/ReadAndOpenSSL", BM_Reference);
		Register("TitleCache/OpenSSLHashOnly", BM_HashOnly);
		AddSpeedComparison("64 MiB cache file load + SHA-256 on the pool", "TitleCache/LoadAndVerify/Ours",
			"TitleCache/LoadAndVerify/ReadAndOpenSSL", MinRatio);
		AddSpeedComparison("the same against OpenSSL's hash alone (bytes in memory)", "TitleCache/LoadAndVerify/Ours",
			"TitleCache/OpenSSLHashOnly", 0.0);
	}
	const int Result = RunAndReport(Argc, Argv, "title cache");
	RemoveCacheFile();
	FModuleManager::Get().UnloadModulesAtShutdown();
	return Result;
}
