/*
 * Loads and saves whole files, as raw bytes or as text. The text loaders build on LoadFileToArray,
 * and BufferToString picks the decoding from the leading bytes. Saving runs the other way: a
 * string is encoded into bytes and handed to SaveArrayToFile, which either appends in place or
 * replaces the target through a temporary file. Failures come back as false, so callers must look
 * at the result before using the output.
 */
#include "Misc/FileHelper.h"

#include "Logging/Log.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

#include <memory>
#include <string>

DEFINE_LOG_CATEGORY_STATIC(LogFileHelper, Log, All);

// Result keeps its old content when the file can't be opened or its size is refused, but is
// emptied when Close reports failure.
bool FFileHelper::LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32 Flags)
{
	std::unique_ptr<FArchive> Reader(IFileManager::Get().CreateFileReader(Filename, Flags));
	if (!Reader)
	{
		return false;
	}
	// The array counts in int32, so a larger size must be refused before the cast below.
	const int64 Size = Reader->TotalSize();
	if (Size < 0 || Size > MAX_int32)
	{
		LOG_LINE(LogFileHelper, Warning, TEXT("%s is too large to load whole"), Filename);
		return false;
	}
	Result.Empty();
	Result.SetNumUninitialized(static_cast<int32>(Size));
	Reader->Serialize(Result.GetData(), Size);
	// The array started out uninitialized, so its content counts only once Close succeeds.
	const bool bSuccess = Reader->Close();
	if (!bSuccess)
	{
		Result.Empty();
	}
	return bSuccess;
}

void FFileHelper::BufferToString(FString& Result, const uint8* Buffer, int32 Size)
{
	if (Buffer == nullptr || Size <= 0)
	{
		Result.Empty();
		return;
	}
	if (Size >= 2 && ((Buffer[0] == 0xFF && Buffer[1] == 0xFE) || (Buffer[0] == 0xFE && Buffer[1] == 0xFF)))
	{
		const bool bLittleEndian = Buffer[0] == 0xFF;
		std::u16string Text;
		Text.reserve(static_cast<size_t>(Size / 2));
		// Begins after the two-byte mark and needs a full pair each time: with Size 5 it reads
		// bytes 2 and 3, and drops byte 4.
		for (int32 Index = 2; Index + 1 < Size; Index += 2)
		{
			const uint16 Unit = bLittleEndian ? static_cast<uint16>(Buffer[Index] | (Buffer[Index + 1] << 8))
											  : static_cast<uint16>((Buffer[Index] << 8) | Buffer[Index + 1]);
			Text += static_cast<TCHAR>(Unit);
		}
		Result = FString(std::move(Text));
		return;
	}
	int32 Start = 0;
	if (Size >= 3 && Buffer[0] == 0xEF && Buffer[1] == 0xBB && Buffer[2] == 0xBF)
	{
		Start = 3;
	}
	Result = FString::FromUtf8(reinterpret_cast<const ANSICHAR*>(Buffer + Start), Size - Start);
}

bool FFileHelper::LoadFileToString(FString& Result, const TCHAR* Filename, uint32 Flags)
{
	TArray<uint8> Bytes;
	if (!LoadFileToArray(Bytes, Filename, Flags))
	{
		return false;
	}
	BufferToString(Result, Bytes.GetData(), Bytes.Num());
	return true;
}

bool FFileHelper::LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename)
{
	FString Text;
	if (!LoadFileToString(Text, Filename))
	{
		return false;
	}
	Result.Empty();
	// With carriage returns gone, "a\r\nb" and "a\nb" both split into "a" and "b".
	Text.Replace(TEXT("\r"), TEXT(""), ESearchCase::CaseSensitive).ParseIntoArray(Result, TEXT("\n"), true);
	return true;
}

bool FFileHelper::SaveArrayToFile(const TArray<uint8>& Array, const TCHAR* Filename, IFileManager* FileManager, uint32 WriteFlags)
{
	if (FileManager == nullptr)
	{
		FileManager = &IFileManager::Get();
	}
	// An append has to keep the existing content, so it writes to the target itself and skips the
	// rename.
	if (WriteFlags & FILEWRITE_Append)
	{
		std::unique_ptr<FArchive> Writer(FileManager->CreateFileWriter(Filename, WriteFlags));
		if (!Writer)
		{
			return false;
		}
		Writer->Serialize(const_cast<uint8*>(Array.GetData()), Array.Num());
		return Writer->Close();
	}

	if ((WriteFlags & FILEWRITE_NoReplaceExisting) && FileManager->FileExists(Filename))
	{
		return false;
	}
	// Write a temporary file beside the target and rename it over the target, so a reader
	// sees either the old or the new content, never a partial file.
	const FString Target(Filename);
	// The fresh guid keeps two saves of the same target from sharing a temporary file.
	const FString Temporary = Target + TEXT(".") + FGuid::NewGuid().ToString() + TEXT(".tmp");
	{
		std::unique_ptr<FArchive> Writer(FileManager->CreateFileWriter(*Temporary, WriteFlags & ~FILEWRITE_NoReplaceExisting));
		if (!Writer)
		{
			return false;
		}
		Writer->Serialize(const_cast<uint8*>(Array.GetData()), Array.Num());
		// Close must succeed before the move, or incomplete data could replace a good target.
		if (!Writer->Close())
		{
			FileManager->Delete(*Temporary, false, true, true);
			LOG_LINE(LogFileHelper, Warning, TEXT("Writing %s failed"), Filename);
			return false;
		}
	}
	if (!FileManager->Move(Filename, *Temporary, true, (WriteFlags & FILEWRITE_EvenIfReadOnly) != 0))
	{
		FileManager->Delete(*Temporary, false, true, true);
		LOG_LINE(LogFileHelper, Warning, TEXT("Replacing %s failed"), Filename);
		return false;
	}
	return true;
}

bool FFileHelper::SaveStringToFile(const FString& String, const TCHAR* Filename, EEncodingOptions EncodingOptions,
	IFileManager* FileManager, uint32 WriteFlags)
{
	if (EncodingOptions == EEncodingOptions::AutoDetect)
	{
		bool bAnsi = true;
		for (TCHAR C : String)
		{
			// One character of 128 or above switches the whole file to UTF-16; pure 7-bit text
			// needs no mark, as it is valid UTF-8 already.
			bAnsi &= C < 128;
		}
		EncodingOptions = bAnsi ? EEncodingOptions::ForceAnsi : EEncodingOptions::ForceUnicode;
	}

	TArray<uint8> Bytes;
	switch (EncodingOptions)
	{
	case EEncodingOptions::ForceAnsi:
		for (TCHAR C : String)
		{
			Bytes.Add(C < 256 ? static_cast<uint8>(C) : static_cast<uint8>('?'));
		}
		break;
	case EEncodingOptions::ForceUnicode:
		Bytes.Add(0xFF);
		Bytes.Add(0xFE);
		for (TCHAR C : String)
		{
			// Low byte first, to agree with the FF FE mark: U+20AC is written as AC 20.
			Bytes.Add(static_cast<uint8>(C & 0xFF));
			Bytes.Add(static_cast<uint8>(C >> 8));
		}
		break;
	case EEncodingOptions::ForceUTF8:
	case EEncodingOptions::ForceUTF8WithoutBOM:
	default:
	{
		if (EncodingOptions == EEncodingOptions::ForceUTF8)
		{
			Bytes.Add(0xEF);
			Bytes.Add(0xBB);
			Bytes.Add(0xBF);
		}
		const std::string Utf8 = String.ToUtf8();
		for (char C : Utf8)
		{
			Bytes.Add(static_cast<uint8>(C));
		}
		break;
	}
	}
	return SaveArrayToFile(Bytes, Filename, FileManager, WriteFlags);
}
