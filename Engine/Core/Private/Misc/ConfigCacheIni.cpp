/*
 * Keeps ini settings in memory as files, sections and ordered key lines, where a key may have
 * several lines. Loading parses text as a layer over what the named file already holds, so files
 * loaded later under one key override or extend earlier ones. Getters copy values out under a
 * shared lock; loads and setters change them under an exclusive one. The typed getters and setters
 * convert to and from the stored strings, and nothing here writes back to disk.
 */
#include "Misc/ConfigCacheIni.h"

#include "Logging/Log.h"
#include "Misc/FileHelper.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogConfig, Log, All);

FString GEngineIni = TEXT("Engine");

namespace
{
	struct FConfigLine
	{
		FString Key;
		FString Value;
	};

	// Order of Lines matters: single-value lookups take the first line of a key, and array lookups
	// return its lines in this order.
	struct FConfigSection
	{
		FString Name;
		std::vector<FConfigLine> Lines;

		bool HasKey(const TCHAR* Key) const
		{
			return std::any_of(Lines.begin(), Lines.end(), [Key](const FConfigLine& Line) { return Line.Key == Key; });
		}
		void RemoveKey(const FString& Key)
		{
			Lines.erase(std::remove_if(Lines.begin(), Lines.end(), [&Key](const FConfigLine& Line) { return Line.Key == Key; }),
				Lines.end());
		}
		// Replaces the first line of Key and removes the others; adds a line when there is none.
		void SetSingle(const FString& Key, const FString& Value)
		{
			auto First = std::find_if(Lines.begin(), Lines.end(), [&Key](const FConfigLine& Line) { return Line.Key == Key; });
			if (First == Lines.end())
			{
				Lines.push_back({Key, Value});
				return;
			}
			First->Value = Value;
			const size_t Keep = static_cast<size_t>(First - Lines.begin());
			size_t Write = Keep + 1;
			// Compacts in place: later lines of other keys move down over the removed ones. The
			// Write != Read test avoids moving a line onto itself.
			for (size_t Read = Keep + 1; Read < Lines.size(); ++Read)
			{
				if (!(Lines[Read].Key == Key))
				{
					if (Write != Read)
					{
						Lines[Write] = std::move(Lines[Read]);
					}
					++Write;
				}
			}
			Lines.resize(Write);
		}
	};

	struct FConfigFile
	{
		FString Name;
		std::vector<FConfigSection> Sections;

		FConfigSection* FindSection(const FString& SectionName)
		{
			for (FConfigSection& Section : Sections)
			{
				if (Section.Name == SectionName)
				{
					return &Section;
				}
			}
			return nullptr;
		}
		// The reference points into Sections, so adding another section can invalidate it.
		FConfigSection& FindOrAddSection(const FString& SectionName)
		{
			if (FConfigSection* Found = FindSection(SectionName))
			{
				return *Found;
			}
			Sections.push_back({SectionName, {}});
			return Sections.back();
		}
	};

	// A quoted value with its escapes resolved; bClosed tells whether the closing quote was found.
	FString Unquote(const FString& Raw, bool& bClosed)
	{
		std::u16string Out;
		bClosed = false;
		const std::u16string_view S = Raw.GetView();
		// Starts at 1 because the caller has seen the opening quote at 0. Whatever follows the
		// closing quote is dropped.
		for (size_t Index = 1; Index < S.size(); ++Index)
		{
			const TCHAR C = S[Index];
			// A backslash that is the very last character has nothing to escape and is kept as
			// text.
			if (C == u'\\' && Index + 1 < S.size())
			{
				const TCHAR Next = S[++Index];
				switch (Next)
				{
				case u'n': Out += u'\n'; break;
				case u't': Out += u'\t'; break;
				case u'"': Out += u'"'; break;
				case u'\\': Out += u'\\'; break;
				default:
					// An unknown escape keeps its backslash, so "C:\Maps" comes out unchanged,
					// while the \t in "C:\temp" becomes a tab.
					Out += u'\\';
					Out += Next;
					break;
				}
			}
			else if (C == u'"')
			{
				bClosed = true;
				break;
			}
			else
			{
				Out += C;
			}
		}
		return FString(std::move(Out));
	}

	// Out is written only on success, so a caller's default survives text that is not a boolean.
	bool ParseBoolText(const FString& Text, bool& Out)
	{
		const FString Value = Text.TrimStartAndEnd();
		if (Value == TEXT("true") || Value == TEXT("yes") || Value == TEXT("on"))
		{
			Out = true;
			return true;
		}
		if (Value == TEXT("false") || Value == TEXT("no") || Value == TEXT("off"))
		{
			Out = false;
			return true;
		}
		// A whole integer: non-zero is true.
		const std::u16string_view S = Value.GetView();
		// Skips one sign. A sign alone, or empty text, has no digits and is refused just below.
		size_t Index = (!S.empty() && (S[0] == u'+' || S[0] == u'-')) ? 1 : 0;
		if (Index >= S.size())
		{
			return false;
		}
		bool bNonZero = false;
		for (; Index < S.size(); ++Index)
		{
			if (!FChar::IsDigit(S[Index]))
			{
				return false;
			}
			// Only asks whether some digit is not 0, so a number of any length works without
			// overflow: "-0" is false, "10" is true, and "1.5" was refused at the dot.
			bNonZero |= S[Index] != u'0';
		}
		Out = bNonZero;
		return true;
	}

	// atoi-style text: optional blanks and sign, then at least one digit.
	bool HasLeadingInteger(const FString& Text)
	{
		// The walk needs no length check because the terminating zero is neither blank, sign nor
		// digit. Text after the first digit is not looked at, so "12abc" passes.
		const TCHAR* P = *Text;
		while (FChar::IsWhitespace(*P))
		{
			++P;
		}
		if (*P == u'+' || *P == u'-')
		{
			++P;
		}
		return FChar::IsDigit(*P);
	}

	bool HasLeadingNumber(const FString& Text)
	{
		const TCHAR* P = *Text;
		while (FChar::IsWhitespace(*P))
		{
			++P;
		}
		if (*P == u'+' || *P == u'-')
		{
			++P;
		}
		// Accepts ".5" as well as "5". P[1] is read only after a '.', so at worst it is the
		// terminator.
		return FChar::IsDigit(*P) || (*P == u'.' && FChar::IsDigit(P[1]));
	}
}

// The lookups and ApplyLayer do not lock; the public methods take Mutex before calling them.
// Pointers and references they return point into the vectors and hold only while the lock is held
// and nothing is added or removed.
struct FConfigCacheIni::FImpl
{
	mutable std::shared_mutex Mutex;
	std::vector<FConfigFile> Files;

	FConfigFile* FindFile(const FString& Filename)
	{
		for (FConfigFile& File : Files)
		{
			if (File.Name == Filename)
			{
				return &File;
			}
		}
		return nullptr;
	}
	const FConfigFile* FindFile(const FString& Filename) const { return const_cast<FImpl*>(this)->FindFile(Filename); }
	FConfigFile& FindOrAddFile(const FString& Filename)
	{
		if (FConfigFile* Found = FindFile(Filename))
		{
			return *Found;
		}
		Files.push_back({Filename, {}});
		return Files.back();
	}
	const FConfigSection* FindSection(const TCHAR* Section, const FString& Filename) const
	{
		const FConfigFile* File = FindFile(Filename);
		// FindSection has only a non-const form but changes nothing, and the result becomes const
		// again on return.
		return File ? const_cast<FConfigFile*>(File)->FindSection(FString(Section)) : nullptr;
	}
	const FString* FindValue(const TCHAR* Section, const TCHAR* Key, const FString& Filename) const
	{
		const FConfigSection* Found = FindSection(Section, Filename);
		if (!Found)
		{
			return nullptr;
		}
		// The first line wins when a key has several; GetArray is the way to read them all.
		for (const FConfigLine& Line : Found->Lines)
		{
			if (Line.Key == Key)
			{
				return &Line.Value;
			}
		}
		return nullptr;
	}

	// Applies one layer; the warnings are returned so they are written outside the lock.
	void ApplyLayer(FConfigFile& File, const FString& Text, const FString& Source, std::vector<FString>& Warnings)
	{
		std::u16string Body(Text.GetView());
		// A leading byte order mark would otherwise stick to the first line and hide its '[' or
		// key.
		if (!Body.empty() && Body[0] == 0xFEFF)
		{
			Body.erase(0, 1);
		}

		// Points into File.Sections. Adding a section may move the vector, but the only place that
		// adds one also assigns Current again.
		FConfigSection* Current = nullptr;
		bool bSkippingBadSection = false;
		// Keys given a plain "Key=" line in this layer: later plain lines add to them.
		std::set<std::pair<std::u16string, std::u16string>> KeysSetInLayer;

		size_t Start = 0;
		int32 LineNumber = 0;
		// With <= a text that ends in a newline gets one more, empty pass, which is skipped. A
		// last line without a newline sets Start to size + 1 and ends the loop.
		while (Start <= Body.size())
		{
			size_t End = Body.find(u'\n', Start);
			if (End == std::u16string::npos)
			{
				End = Body.size();
			}
			++LineNumber;
			FString Line = FString(std::u16string_view(Body).substr(Start, End - Start)).TrimStartAndEnd();
			Start = End + 1;
			// Comments are recognised only at the start of a line; a ';' or '#' further on belongs
			// to the value.
			if (Line.IsEmpty() || Line[0] == u';' || Line[0] == u'#')
			{
				continue;
			}

			if (Line[0] == u'[')
			{
				int32 Close = INDEX_NONE;
				if (!Line.FindChar(u']', Close))
				{
					Warnings.push_back(FString::Printf(
						TEXT("%s(%d): section header without a closing ']': \"%s\"; its lines are skipped"), *Source, LineNumber, *Line));
					// Without this reset, the lines below a broken header would land in the
					// section before it.
					Current = nullptr;
					bSkippingBadSection = true;
					continue;
				}
				// For "[Audio]" Close is 6, so Mid takes 5 characters from index 1. Text after the
				// first ']' is ignored.
				const FString Name = Line.Mid(1, Close - 1).TrimStartAndEnd();
				if (Name.IsEmpty())
				{
					Warnings.push_back(FString::Printf(TEXT("%s(%d): empty section name; its lines are skipped"), *Source, LineNumber));
					Current = nullptr;
					bSkippingBadSection = true;
					continue;
				}
				Current = &File.FindOrAddSection(Name);
				bSkippingBadSection = false;
				continue;
			}

			TCHAR Op = 0;
			// The leading mark chooses how the line merges with what is stored: '+' adds a value
			// not yet there, '.' adds even a duplicate, '-' removes an exact key and value, and
			// '!' removes the key whatever its value.
			if (Line[0] == u'+' || Line[0] == u'-' || Line[0] == u'.' || Line[0] == u'!')
			{
				Op = Line[0];
			}
			int32 Equals = INDEX_NONE;
			// This applies to the '!' form too, although its value is not used.
			if (!Line.FindChar(u'=', Equals))
			{
				Warnings.push_back(FString::Printf(TEXT("%s(%d): no '=' in \"%s\"; line skipped"), *Source, LineNumber, *Line));
				continue;
			}
			// For "+Paths=A" Equals is 6 and the mark takes index 0, so the key is the 5
			// characters from index 1.
			const FString Key = Line.Mid(Op ? 1 : 0, Equals - (Op ? 1 : 0)).TrimStartAndEnd();
			if (Key.IsEmpty())
			{
				Warnings.push_back(FString::Printf(TEXT("%s(%d): no key before '=' in \"%s\"; line skipped"), *Source, LineNumber, *Line));
				continue;
			}
			if (!Current)
			{
				// Lines under a broken header were already covered by the header's warning, so
				// they are dropped quietly.
				if (!bSkippingBadSection)
				{
					Warnings.push_back(FString::Printf(TEXT("%s(%d): \"%s\" is outside any section; line skipped"), *Source, LineNumber, *Line));
				}
				continue;
			}

			FString Value = Line.Mid(Equals + 1).TrimStartAndEnd();
			if (!Value.IsEmpty() && Value[0] == u'"')
			{
				bool bClosed = false;
				Value = Unquote(Value, bClosed);
				// An unclosed value is still used, with all the text up to the end of the line.
				if (!bClosed)
				{
					Warnings.push_back(FString::Printf(TEXT("%s(%d): quoted value of %s has no closing quote"), *Source, LineNumber, *Key));
				}
			}

			switch (Op)
			{
			case u'+':
				// Values are compared with case, so "+Paths=a" is added beside an existing
				// "Paths=A".
				if (std::none_of(Current->Lines.begin(), Current->Lines.end(), [&](const FConfigLine& L)
						{ return L.Key == Key && L.Value.Equals(Value, ESearchCase::CaseSensitive); }))
				{
					Current->Lines.push_back({Key, Value});
				}
				break;
			case u'.':
				Current->Lines.push_back({Key, Value});
				break;
			case u'-':
				Current->Lines.erase(std::remove_if(Current->Lines.begin(), Current->Lines.end(), [&](const FConfigLine& L)
										 { return L.Key == Key && L.Value.Equals(Value, ESearchCase::CaseSensitive); }),
					Current->Lines.end());
				break;
			case u'!':
				Current->RemoveKey(Key);
				break;
			default:
			{
				// Lower case makes "Key=" and "KEY=" one entry. The section name is part of the
				// entry, so a section opened twice in a layer still counts as one.
				const auto Id = std::make_pair(std::u16string(Current->Name.ToLower().GetView()), std::u16string(Key.ToLower().GetView()));
				// The first plain line replaces what earlier layers left, and further ones append.
				// Over a stored Paths=A, a layer with Paths=B and then Paths=C leaves B and C. The
				// replacement also drops lines that '+' or '.' added for this key earlier in the
				// same layer.
				if (KeysSetInLayer.insert(Id).second)
				{
					Current->SetSingle(Key, Value);
				}
				else
				{
					Current->Lines.push_back({Key, Value});
				}
				break;
			}
			}
		}
	}
};

FConfigCacheIni::FConfigCacheIni() : Impl(std::make_unique<FImpl>())
{
}

FConfigCacheIni::~FConfigCacheIni() = default;

namespace
{
	FConfigCacheIni& ConfigSingleton()
	{
		// Never destroyed: modules read settings from their static destructors.
		static FConfigCacheIni* Instance = new FConfigCacheIni();
		return *Instance;
	}

	// Called after the exclusive lock is released, so logging does not hold up other users of the
	// cache.
	void WriteWarnings(const std::vector<FString>& Warnings)
	{
		for (const FString& Warning : Warnings)
		{
			LOG_LINE(LogConfig, Warning, TEXT("%s"), *Warning);
		}
	}
}

FConfigCacheIni* GConfig = &ConfigSingleton();

// Several files loaded under one IniKey stack up in call order. An unreadable file returns false
// and leaves the cache untouched; malformed lines only cause warnings, and the result is still
// true.
bool FConfigCacheIni::LoadFile(const FString& Filename, const FString& IniKey)
{
	FString Text;
	if (!FFileHelper::LoadFileToString(Text, *Filename, FILEREAD_Silent))
	{
		LOG_LINE(LogConfig, Warning, TEXT("Cannot read ini file %s"), *Filename);
		return false;
	}
	std::vector<FString> Warnings;
	{
		std::unique_lock<std::shared_mutex> Lock(Impl->Mutex);
		// The entry is created even when the text holds no settings, so HasFile is true
		// afterwards. Warnings name the real file, not IniKey.
		Impl->ApplyLayer(Impl->FindOrAddFile(IniKey.IsEmpty() ? Filename : IniKey), Text, Filename, Warnings);
	}
	WriteWarnings(Warnings);
	return true;
}

// Adds a layer to what Filename already holds; call Clear first to replace it.
void FConfigCacheIni::LoadFromString(const FString& Filename, const FString& Text)
{
	std::vector<FString> Warnings;
	{
		std::unique_lock<std::shared_mutex> Lock(Impl->Mutex);
		Impl->ApplyLayer(Impl->FindOrAddFile(Filename), Text, Filename, Warnings);
	}
	WriteWarnings(Warnings);
}

void FConfigCacheIni::Clear(const FString& Filename)
{
	std::unique_lock<std::shared_mutex> Lock(Impl->Mutex);
	// An empty name means every file, not a file stored under an empty name.
	if (Filename.IsEmpty())
	{
		Impl->Files.clear();
		return;
	}
	Impl->Files.erase(std::remove_if(Impl->Files.begin(), Impl->Files.end(),
						  [&Filename](const FConfigFile& File) { return File.Name == Filename; }),
		Impl->Files.end());
}

bool FConfigCacheIni::HasFile(const FString& Filename) const
{
	std::shared_lock<std::shared_mutex> Lock(Impl->Mutex);
	return Impl->FindFile(Filename) != nullptr;
}

bool FConfigCacheIni::GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename) const
{
	std::shared_lock<std::shared_mutex> Lock(Impl->Mutex);
	if (const FString* Found = Impl->FindValue(Section, Key, Filename))
	{
		// Copied while the lock is held, because Found points into the cache. Value is left alone
		// when the key is missing, so callers can preset a default.
		Value = *Found;
		return true;
	}
	return false;
}

bool FConfigCacheIni::GetText(const TCHAR* Section, const TCHAR* Key, FText& Value, const FString& Filename) const
{
	FString Text;
	// GetString takes the lock itself. Locking here as well would take a std::shared_mutex twice
	// on one thread, which is undefined; the other typed getters rely on this too.
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FText::FromString(Text);
	return true;
}

bool FConfigCacheIni::GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename) const
{
	FString Text;
	return GetString(Section, Key, Text, Filename) && ParseBoolText(Text, Value);
}

bool FConfigCacheIni::GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename) const
{
	FString Text;
	// The digit test separates "abc", which returns false and keeps the caller's Value, from a
	// real "0".
	if (!GetString(Section, Key, Text, Filename) || !HasLeadingInteger(Text))
	{
		return false;
	}
	Value = FCString::Atoi(*Text);
	return true;
}

bool FConfigCacheIni::GetInt64(const TCHAR* Section, const TCHAR* Key, int64& Value, const FString& Filename) const
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename) || !HasLeadingInteger(Text))
	{
		return false;
	}
	Value = FCString::Atoi64(*Text);
	return true;
}

bool FConfigCacheIni::GetFloat(const TCHAR* Section, const TCHAR* Key, float& Value, const FString& Filename) const
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename) || !HasLeadingNumber(Text))
	{
		return false;
	}
	Value = FCString::Atof(*Text);
	return true;
}

bool FConfigCacheIni::GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value, const FString& Filename) const
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename) || !HasLeadingNumber(Text))
	{
		return false;
	}
	Value = FCString::Atod(*Text);
	return true;
}

int32 FConfigCacheIni::GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& Out, const FString& Filename) const
{
	// Unlike the single-value getters, this clears Out first, so a missing file, section or key
	// gives an empty array and 0.
	Out.Empty();
	std::shared_lock<std::shared_mutex> Lock(Impl->Mutex);
	if (const FConfigSection* Found = Impl->FindSection(Section, Filename))
	{
		for (const FConfigLine& Line : Found->Lines)
		{
			if (Line.Key == Key)
			{
				Out.Add(Line.Value);
			}
		}
	}
	return Out.Num();
}

bool FConfigCacheIni::GetSection(const TCHAR* Section, TArray<FString>& Result, const FString& Filename) const
{
	Result.Empty();
	std::shared_lock<std::shared_mutex> Lock(Impl->Mutex);
	const FConfigSection* Found = Impl->FindSection(Section, Filename);
	if (!Found)
	{
		return false;
	}
	for (const FConfigLine& Line : Found->Lines)
	{
		// The value is the stored text, with quotes and escapes already resolved and not put back.
		Result.Add(Line.Key + TEXT("=") + Line.Value);
	}
	return true;
}

bool FConfigCacheIni::DoesSectionExist(const TCHAR* Section, const FString& Filename) const
{
	std::shared_lock<std::shared_mutex> Lock(Impl->Mutex);
	return Impl->FindSection(Section, Filename) != nullptr;
}

bool FConfigCacheIni::GetSectionNames(const FString& Filename, TArray<FString>& OutSectionNames) const
{
	OutSectionNames.Empty();
	std::shared_lock<std::shared_mutex> Lock(Impl->Mutex);
	const FConfigFile* File = Impl->FindFile(Filename);
	if (!File)
	{
		return false;
	}
	for (const FConfigSection& Section : File->Sections)
	{
		OutSectionNames.Add(Section.Name);
	}
	return true;
}

// Creates the file and section when needed and leaves the key with exactly one line, whatever
// number it had. The other scalar setters turn their value into text and come through here, so
// they must not hold the lock.
void FConfigCacheIni::SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value, const FString& Filename)
{
	std::unique_lock<std::shared_mutex> Lock(Impl->Mutex);
	Impl->FindOrAddFile(Filename).FindOrAddSection(FString(Section)).SetSingle(FString(Key), FString(Value));
}

void FConfigCacheIni::SetText(const TCHAR* Section, const TCHAR* Key, const FText& Value, const FString& Filename)
{
	SetString(Section, Key, *Value.ToString(), Filename);
}

void FConfigCacheIni::SetBool(const TCHAR* Section, const TCHAR* Key, bool Value, const FString& Filename)
{
	SetString(Section, Key, Value ? TEXT("True") : TEXT("False"), Filename);
}

void FConfigCacheIni::SetInt(const TCHAR* Section, const TCHAR* Key, int32 Value, const FString& Filename)
{
	SetString(Section, Key, *FString::Printf(TEXT("%d"), Value), Filename);
}

void FConfigCacheIni::SetInt64(const TCHAR* Section, const TCHAR* Key, int64 Value, const FString& Filename)
{
	SetString(Section, Key, *FString::Printf(TEXT("%lld"), Value), Filename);
}

void FConfigCacheIni::SetFloat(const TCHAR* Section, const TCHAR* Key, float Value, const FString& Filename)
{
	SetString(Section, Key, *FString::SanitizeFloat(Value), Filename);
}

void FConfigCacheIni::SetDouble(const TCHAR* Section, const TCHAR* Key, double Value, const FString& Filename)
{
	SetString(Section, Key, *FString::SanitizeFloat(Value), Filename);
}

void FConfigCacheIni::SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Values, const FString& Filename)
{
	std::unique_lock<std::shared_mutex> Lock(Impl->Mutex);
	FConfigSection& Target = Impl->FindOrAddFile(Filename).FindOrAddSection(FString(Section));
	const FString KeyText(Key);
	// The old lines go first, so the new ones end up together at the end of the section. An empty
	// Values removes the key but still creates the section.
	Target.RemoveKey(KeyText);
	for (const FString& Value : Values)
	{
		Target.Lines.push_back({KeyText, Value});
	}
}

bool FConfigCacheIni::RemoveKey(const TCHAR* Section, const TCHAR* Key, const FString& Filename)
{
	std::unique_lock<std::shared_mutex> Lock(Impl->Mutex);
	FConfigFile* File = Impl->FindFile(Filename);
	FConfigSection* Found = File ? File->FindSection(FString(Section)) : nullptr;
	// Checked first because removal itself does not tell whether a line was there.
	if (!Found || !Found->HasKey(Key))
	{
		return false;
	}
	Found->RemoveKey(FString(Key));
	return true;
}

bool FConfigCacheIni::EmptySection(const TCHAR* Section, const FString& Filename)
{
	std::unique_lock<std::shared_mutex> Lock(Impl->Mutex);
	FConfigFile* File = Impl->FindFile(Filename);
	FConfigSection* Found = File ? File->FindSection(FString(Section)) : nullptr;
	if (!Found)
	{
		return false;
	}
	// The section itself stays, so DoesSectionExist still returns true for it.
	Found->Lines.clear();
	return true;
}
