// Whole-file reads and writes.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "HAL/FileManager.h"
#include "Strings/String.h"

struct CORE_API FFileHelper
{
	enum class EEncodingOptions
	{
		// ANSI when every character is below 128, otherwise UTF-16LE with a byte-order mark.
		AutoDetect,
		// One byte per character; characters above 255 become "?".
		ForceAnsi,
		// UTF-16LE with a byte-order mark.
		ForceUnicode,
		// UTF-8 with a byte-order mark.
		ForceUTF8,
		ForceUTF8WithoutBOM,
	};

	// Reads the file whole. Text is decoded by its byte-order mark (UTF-8, UTF-16LE or
	// UTF-16BE), else as UTF-8. A missing file is reported unless Flags has FILEREAD_Silent.
	static bool LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32 Flags = 0);
	static bool LoadFileToString(FString& Result, const TCHAR* Filename, uint32 Flags = 0);
	// The file's lines without line breaks; empty lines are dropped.
	static bool LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename);

	// Writes the whole file, creating missing parent folders. An existing file is replaced
	// atomically (a temporary file in the same folder is renamed over it), unless
	// FILEWRITE_Append adds to its end.
	static bool SaveArrayToFile(const TArray<uint8>& Array, const TCHAR* Filename,
		IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);
	static bool SaveStringToFile(const FString& String, const TCHAR* Filename,
		EEncodingOptions EncodingOptions = EEncodingOptions::AutoDetect,
		IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);
	// Decodes file bytes as LoadFileToString does.
	static void BufferToString(FString& Result, const uint8* Buffer, int32 Size);
};
