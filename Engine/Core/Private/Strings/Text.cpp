/*
 * Builds immutable display texts, formats patterns with arguments and keeps the process's current
 * culture. Each FText points to a shared data block that is filled in before the text is handed
 * out and only read afterwards. Number, name and format functions all produce a string and pass it
 * to one of the basic factories, so their results carry no namespace or key. Format expands braces
 * through one pattern walker, with a lookup for ordered or named arguments. The culture is guarded
 * by a mutex, and its change event is raised after the lock is released.
 */
#include "Strings/Text.h"

#include <cmath>
#include <cstdio>
#include <mutex>

// A text never changes: its string is shared, so that taking a copy of it (ToString() into an
// error, a log line, a delegate's argument) costs no copy of what may be a backend's megabyte.
struct FText::FData
{
	FString Display;
	FString Namespace;
	FString Key;
	bool bLocalized = false;
	bool bCultureInvariant = false;
};

namespace
{
	// Default texts share this one block, so constructing them allocates nothing after the first
	// use. Being a function-local static, it is also ready for texts built during static
	// initialisation elsewhere.
	const std::shared_ptr<const FText::FData>& EmptyData()
	{
		static const std::shared_ptr<const FText::FData> Empty = std::make_shared<const FText::FData>();
		return Empty;
	}
}

FText::FText() : Data(EmptyData())
{
}

const FText& FText::GetEmpty()
{
	static const FText Empty;
	return Empty;
}

FText FText::FromString(const FString& String)
{
	auto NewData = std::make_shared<FData>();
	NewData->Display = String;
	NewData->Display.ShareStorage();
	return FText(std::move(NewData));
}

FText FText::FromString(FString&& String)
{
	auto NewData = std::make_shared<FData>();
	NewData->Display = std::move(String);
	NewData->Display.ShareStorage();
	return FText(std::move(NewData));
}

FText FText::FromName(const FName& Name)
{
	return FromString(Name.ToString());
}

FText FText::AsCultureInvariant(const FString& String)
{
	auto NewData = std::make_shared<FData>();
	NewData->Display = String;
	NewData->Display.ShareStorage();
	NewData->bCultureInvariant = true;
	return FText(std::move(NewData));
}

// Builds a new block from the display string alone, so the namespace and key of the source text
// are not carried over.
FText FText::AsCultureInvariant(const FText& Text)
{
	return AsCultureInvariant(Text.ToString());
}

FText FText::AsNumber(int64 Value)
{
	return AsCultureInvariant(FString::FromInt(Value));
}

FText FText::AsNumber(uint64 Value)
{
	return AsCultureInvariant(FString::Printf(TEXT("%llu"), Value));
}

// Gives at most three decimals and no digit grouping: 1.5 becomes "1.5", and 2.0 becomes "2".
FText FText::AsNumber(double Value)
{
	// Infinities and NaN have no fraction to trim, so they skip the code below.
	if (!std::isfinite(Value))
	{
		return AsCultureInvariant(FString::SanitizeFloat(Value, 0));
	}
	FString Text = FString::Printf(TEXT("%.3f"), Value);
	// Drop trailing zeros of the fraction, and the point when nothing is left after it.
	int32 End = Text.Len();
	// The format always prints a point, which stops this loop before it reaches the integer part:
	// "100.000" is cut to "100." here and to "100" below.
	while (End > 0 && Text[End - 1] == u'0')
	{
		--End;
	}
	if (End > 0 && Text[End - 1] == u'.')
	{
		--End;
	}
	Text = Text.Left(End);
	// Small negatives round to zero but keep their sign: -0.0001 prints as "-0.000" and is trimmed
	// to "-0".
	if (Text == TEXT("-0"))
	{
		Text = TEXT("0");
	}
	return AsCultureInvariant(Text);
}

FText FText::FromLocalized(const TCHAR* Namespace, const TCHAR* Key, const TCHAR* Source)
{
	auto NewData = std::make_shared<FData>();
	NewData->Display = Source;
	NewData->Namespace = Namespace;
	NewData->Key = Key;
	NewData->bLocalized = true;
	return FText(std::move(NewData));
}

const FString& FText::ToString() const
{
	return Data->Display;
}

// An empty text counts as whitespace too, since the loop finds nothing to object to.
bool FText::IsEmptyOrWhitespace() const
{
	for (const TCHAR C : Data->Display)
	{
		if (!FChar::IsWhitespace(C))
		{
			return false;
		}
	}
	return true;
}

bool FText::IsCultureInvariant() const
{
	return Data->bCultureInvariant;
}

FString FText::GetNamespace() const
{
	return Data->Namespace;
}

FString FText::GetKey() const
{
	return Data->Key;
}

TOptional<FString> FTextInspector::GetNamespace(const FText& Text)
{
	// A text made from a plain string has no identity; a localised one always has.
	if (Text.GetKey().IsEmpty() && Text.GetNamespace().IsEmpty())
	{
		return TOptional<FString>();
	}
	return Text.GetNamespace();
}

// Uses the same test as GetNamespace, so both return a value or both return nothing for a given
// text. One of the two values may still be an empty string.
TOptional<FString> FTextInspector::GetKey(const FText& Text)
{
	if (Text.GetKey().IsEmpty() && Text.GetNamespace().IsEmpty())
	{
		return TOptional<FString>();
	}
	return Text.GetKey();
}

// Numbers go through AsNumber, so a double inside a pattern is cut to three decimals as well.
FString FFormatArgumentValue::ToFormattedString() const
{
	switch (Type)
	{
	case EType::Int: return FText::AsNumber(IntValue).ToString();
	case EType::UInt: return FText::AsNumber(UIntValue).ToString();
	case EType::Double: return FText::AsNumber(DoubleValue).ToString();
	case EType::Text: return TextValue.ToString();
	}
	return FString();
}

namespace
{
	// Walks the pattern; Lookup gets the text between braces and returns the argument or null.
	template <typename LookupType>
	FString FormatPattern(const FString& Pattern, LookupType Lookup)
	{
		FString Out;
		Out.Reserve(Pattern.Len());
		const int32 Len = Pattern.Len();
		for (int32 I = 0; I < Len; ++I)
		{
			const TCHAR C = Pattern[I];
			// A backtick escapes a brace or another backtick; before any other character, or at
			// the end, it is ordinary text.
			if (C == u'`' && I + 1 < Len && (Pattern[I + 1] == u'{' || Pattern[I + 1] == u'}' || Pattern[I + 1] == u'`'))
			{
				Out.AppendChar(Pattern[I + 1]);
				++I;
				continue;
			}
			if (C == u'{')
			{
				int32 Close = I + 1;
				// Stopping at a second opening brace leaves the first one literal, so "{a{0}"
				// still has its {0} replaced.
				while (Close < Len && Pattern[Close] != u'}' && Pattern[Close] != u'{')
				{
					++Close;
				}
				if (Close < Len && Pattern[Close] == u'}')
				{
					const FString Name = Pattern.Mid(I + 1, Close - I - 1);
					if (const FFormatArgumentValue* Value = Lookup(Name))
					{
						// The inserted text is not scanned again, so braces inside an argument's
						// value stay as they are.
						Out += Value->ToFormattedString();
						I = Close;
						continue;
					}
				}
			}
			// Also reached for an unclosed brace or an unknown argument: the brace is copied, and
			// the walk goes on behind it, leaving the placeholder visible in the result.
			Out.AppendChar(C);
		}
		return Out;
	}

	bool ParseIndex(const FString& Name, int32& OutIndex)
	{
		// Nine digits at most keep Value within int32, as 999999999 is below 2147483647. Leading
		// zeros are accepted, so "007" is index 7.
		if (Name.IsEmpty() || Name.Len() > 9)
		{
			return false;
		}
		int32 Value = 0;
		for (const TCHAR C : Name)
		{
			if (!FChar::IsDigit(C))
			{
				return false;
			}
			Value = Value * 10 + (C - u'0');
		}
		OutIndex = Value;
		return true;
	}
}

FText FText::Format(const FText& Pattern, const FFormatOrderedArguments& Arguments)
{
	return FText::FromString(FormatPattern(Pattern.ToString(),
										   [&Arguments](const FString& Name) -> const FFormatArgumentValue*
										   {
											   int32 Index = 0;
											   // A name that is no number, or an index past the
											   // end, gives null, and the placeholder then stays in
											   // the output.
											   return ParseIndex(Name, Index) && Arguments.IsValidIndex(Index) ? &Arguments[Index] : nullptr;
										   }));
}

FText FText::Format(const FText& Pattern, const FFormatNamedArguments& Arguments)
{
	return FText::FromString(FormatPattern(Pattern.ToString(), [&Arguments](const FString& Name) { return Arguments.Find(Name); }));
}

// ---------------------------------------------------------------------------------------------

FString FCulture::GetTwoLetterISOLanguageName() const
{
	// Cuts at the first hyphen or underscore: "en-US" gives "en" and "PT_br" gives "pt". A name
	// without either is lowered whole.
	int32 Cut = Name.Len();
	for (int32 I = 0; I < Name.Len(); ++I)
	{
		if (Name[I] == u'-' || Name[I] == u'_')
		{
			Cut = I;
			break;
		}
	}
	return Name.Left(Cut).ToLower();
}

struct FInternationalization::FState
{
	mutable std::mutex Mutex;
	FCultureRef Current = MakeShared<const FCulture>(FString(TEXT("en")));
};

FInternationalization::FInternationalization() : State(std::make_unique<FState>())
{
}

FInternationalization& FInternationalization::Get()
{
	// Never destroyed, so late users during shutdown still find it.
	static FInternationalization* Instance = new FInternationalization();
	return *Instance;
}

// The reference is copied under the lock, so the caller's culture stays alive and unchanged when
// another thread sets a new one.
FCultureRef FInternationalization::GetCurrentCulture() const
{
	std::lock_guard Lock(State->Mutex);
	return State->Current;
}

bool FInternationalization::SetCurrentCulture(const FString& CultureName)
{
	{
		std::lock_guard Lock(State->Mutex);
		// The comparison is case-sensitive, so "EN" after "en" counts as a change. Setting the
		// same name again succeeds without raising the event.
		if (State->Current->GetName().Equals(CultureName, ESearchCase::CaseSensitive))
		{
			return true;
		}
		State->Current = MakeShared<const FCulture>(CultureName);
	}
	// Raised outside the lock because std::mutex is not recursive: a handler that calls
	// GetCurrentCulture would otherwise deadlock.
	CultureChangedEvent.Broadcast();
	return true;
}
