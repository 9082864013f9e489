// The ini configuration cache GConfig.
//
// Each file key (such as GEngineIni) holds sections of ordered key-value lines. Several files
// or texts may be loaded into the same key; each later layer applies on top of the earlier
// ones:
//   [Section Name]     starts a section (names may contain blanks: "Section Override")
//   Key=Value          sets Key: the first such line of a layer replaces the values that
//                      earlier layers gave Key; further lines in the same layer add values
//   +Key=Value         adds the value unless Key already has it
//   .Key=Value         adds the value even when it is there already
//   -Key=Value         removes that value of Key
//   !Key=              removes every value of Key
//   ; or # comment     whole-line comments
// Values may be quoted ("a \"quoted\" value"; escapes \" \\ \n \t). Lines end in LF or CR LF;
// text is UTF-8 with or without a byte-order mark. A malformed line is reported as a Warning
// with its file and line, and skipped. Section and key names match ignoring case. All
// operations are thread-safe.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Strings/String.h"
#include "Strings/Text.h"

#include <memory>
#include <shared_mutex>

class CORE_API FConfigCacheIni
{
public:
	FConfigCacheIni();
	~FConfigCacheIni();
	FConfigCacheIni(const FConfigCacheIni&) = delete;
	FConfigCacheIni& operator=(const FConfigCacheIni&) = delete;

	// Reads a file from disk as a layer of the key IniKey (Filename itself when IniKey is
	// empty). False (with a Warning) when the file cannot be read.
	bool LoadFile(const FString& Filename, const FString& IniKey = FString());
	// Applies Text as a layer of the key Filename.
	void LoadFromString(const FString& Filename, const FString& Text);
	// Removes every key (Filename empty) or one key.
	void Clear(const FString& Filename = FString());
	bool HasFile(const FString& Filename) const;

	// Typed reads of the first value of Key. When the section, the key or a readable value is
	// missing they return false and leave Value unchanged.
	bool GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename) const;
	bool GetText(const TCHAR* Section, const TCHAR* Key, FText& Value, const FString& Filename) const;
	// True/False, Yes/No, On/Off ignoring case, or an integer (non-zero is true).
	bool GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename) const;
	// Leading blanks and a sign, then digits up to the first other character.
	bool GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename) const;
	bool GetInt64(const TCHAR* Section, const TCHAR* Key, int64& Value, const FString& Filename) const;
	bool GetFloat(const TCHAR* Section, const TCHAR* Key, float& Value, const FString& Filename) const;
	bool GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value, const FString& Filename) const;
	// Every value of Key in order; Out is emptied first. Returns the count.
	int32 GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& Out, const FString& Filename) const;
	// Every line of the section as "Key=Value" in order; false when the section is missing.
	bool GetSection(const TCHAR* Section, TArray<FString>& Result, const FString& Filename) const;
	bool DoesSectionExist(const TCHAR* Section, const FString& Filename) const;
	bool GetSectionNames(const FString& Filename, TArray<FString>& OutSectionNames) const;

	// Each Set replaces every value of Key with the one given; the section is created when missing.
	void SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value, const FString& Filename);
	void SetText(const TCHAR* Section, const TCHAR* Key, const FText& Value, const FString& Filename);
	void SetBool(const TCHAR* Section, const TCHAR* Key, bool Value, const FString& Filename);
	void SetInt(const TCHAR* Section, const TCHAR* Key, int32 Value, const FString& Filename);
	void SetInt64(const TCHAR* Section, const TCHAR* Key, int64 Value, const FString& Filename);
	void SetFloat(const TCHAR* Section, const TCHAR* Key, float Value, const FString& Filename);
	void SetDouble(const TCHAR* Section, const TCHAR* Key, double Value, const FString& Filename);
	void SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Values, const FString& Filename);
	// True when the key was there.
	bool RemoveKey(const TCHAR* Section, const TCHAR* Key, const FString& Filename);
	// Removes the section's lines (the section stays); true when the section was there.
	bool EmptySection(const TCHAR* Section, const FString& Filename);

private:
	struct FImpl;
	std::unique_ptr<FImpl> Impl;
};

// Always valid.
extern CORE_API FConfigCacheIni* GConfig;
// The engine ini's file key.
extern CORE_API FString GEngineIni;
