// FText: display text. A localisable text carries a namespace, a key and its source string;
// there are no translation tables, so a text always shows its source. Also the current culture.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/Optional.h"
#include "Delegates/Delegate.h"
#include "Strings/Name.h"
#include "Strings/String.h"
#include "Templates/SharedPointer.h"

#include <memory>
#include <type_traits>

class FFormatArgumentValue;
using FFormatOrderedArguments = TArray<FFormatArgumentValue>;
using FFormatNamedArguments = TMap<FString, FFormatArgumentValue>;

class CORE_API FText
{
public:
	FText();

	static const FText& GetEmpty();
	static FText FromString(const FString& String);
	static FText FromString(FString&& String);
	static FText FromName(const FName& Name);
	static FText AsCultureInvariant(const FString& String);
	static FText AsCultureInvariant(const FText& Text);
	// Plain decimal digits; a double keeps up to three fractional digits.
	static FText AsNumber(int64 Value);
	static FText AsNumber(double Value);
	static FText AsNumber(int32 Value) { return AsNumber(static_cast<int64>(Value)); }
	static FText AsNumber(uint32 Value) { return AsNumber(static_cast<int64>(Value)); }
	static FText AsNumber(uint64 Value);
	static FText AsNumber(float Value) { return AsNumber(static_cast<double>(Value)); }

	// A localisable text (what NSLOCTEXT and LOCTEXT make).
	static FText FromLocalized(const TCHAR* Namespace, const TCHAR* Key, const TCHAR* Source);

	const FString& ToString() const;
	bool IsEmpty() const { return ToString().IsEmpty(); }
	bool IsEmptyOrWhitespace() const;
	bool IsCultureInvariant() const;
	bool IsFromStringTable() const { return false; }
	// Namespace and key of a localisable text; empty for any other text.
	FString GetNamespace() const;
	FString GetKey() const;

	// Same display string, compared exactly.
	bool EqualTo(const FText& Other) const { return ToString().Equals(Other.ToString(), ESearchCase::CaseSensitive); }
	bool EqualToCaseIgnored(const FText& Other) const { return ToString().Equals(Other.ToString(), ESearchCase::IgnoreCase); }
	bool IdenticalTo(const FText& Other) const { return Data == Other.Data; }

	// Replaces "{0}", "{1}" … with the arguments (texts, strings or numbers); "{Name}" with a
	// named argument. A backquote escapes the next brace. Unknown placeholders stay as written.
	static FText Format(const FText& Pattern, const FFormatOrderedArguments& Arguments);
	static FText Format(const FText& Pattern, const FFormatNamedArguments& Arguments);
	template <typename... ArgTypes>
		requires(sizeof...(ArgTypes) > 0 && (std::is_constructible_v<FFormatArgumentValue, ArgTypes&&> && ...) &&
				 !(sizeof...(ArgTypes) == 1 && (std::is_same_v<std::decay_t<ArgTypes>, FFormatOrderedArguments> || ...)) &&
				 !(sizeof...(ArgTypes) == 1 && (std::is_same_v<std::decay_t<ArgTypes>, FFormatNamedArguments> || ...)))
	static FText Format(const FText& Pattern, ArgTypes&&... Args);

	// Shared, immutable contents (opaque outside Core).
	struct FData;

private:
	explicit FText(std::shared_ptr<const FData> InData) : Data(std::move(InData)) {}

	std::shared_ptr<const FData> Data;
};

// The namespace and key of a text, when it has them.
struct CORE_API FTextInspector
{
	static TOptional<FString> GetNamespace(const FText& Text);
	static TOptional<FString> GetKey(const FText& Text);
	static const FString& GetSourceString(const FText& Text) { return Text.ToString(); }
};

class CORE_API FFormatArgumentValue
{
public:
	enum class EType : uint8
	{
		Int,
		UInt,
		Double,
		Text,
	};

	FFormatArgumentValue() : Type(EType::Text) {}
	FFormatArgumentValue(const FText& Value) : Type(EType::Text), TextValue(Value) {}
	FFormatArgumentValue(const FString& Value) : Type(EType::Text), TextValue(FText::FromString(Value)) {}
	FFormatArgumentValue(const TCHAR* Value) : Type(EType::Text), TextValue(FText::FromString(FString(Value))) {}
	template <typename T>
		requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>)
	FFormatArgumentValue(T Value) : Type(EType::Int), IntValue(Value)
	{
	}
	template <typename T>
		requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, TCHAR>)
	FFormatArgumentValue(T Value) : Type(EType::UInt), UIntValue(Value)
	{
	}
	FFormatArgumentValue(float Value) : Type(EType::Double), DoubleValue(Value) {}
	FFormatArgumentValue(double Value) : Type(EType::Double), DoubleValue(Value) {}

	EType GetType() const { return Type; }
	// The text the argument puts into a pattern.
	FString ToFormattedString() const;

private:
	EType Type;
	int64 IntValue = 0;
	uint64 UIntValue = 0;
	double DoubleValue = 0.0;
	FText TextValue;
};

template <typename... ArgTypes>
	requires(sizeof...(ArgTypes) > 0 && (std::is_constructible_v<FFormatArgumentValue, ArgTypes&&> && ...) &&
			 !(sizeof...(ArgTypes) == 1 && (std::is_same_v<std::decay_t<ArgTypes>, FFormatOrderedArguments> || ...)) &&
			 !(sizeof...(ArgTypes) == 1 && (std::is_same_v<std::decay_t<ArgTypes>, FFormatNamedArguments> || ...)))
FText FText::Format(const FText& Pattern, ArgTypes&&... Args)
{
	FFormatOrderedArguments Arguments;
	Arguments.Reserve(static_cast<int32>(sizeof...(ArgTypes)));
	(Arguments.Add(FFormatArgumentValue(std::forward<ArgTypes>(Args))), ...);
	return Format(Pattern, Arguments);
}

// Localisable text literals. LOCTEXT uses the LOCTEXT_NAMESPACE macro defined by the user.
#define NSLOCTEXT(InNamespace, InKey, InTextLiteral) FText::FromLocalized(TEXT(InNamespace), TEXT(InKey), TEXT(InTextLiteral))
#define LOCTEXT(InKey, InTextLiteral) NSLOCTEXT(LOCTEXT_NAMESPACE, InKey, InTextLiteral)

// ---------------------------------------------------------------------------------------------
// Culture

class CORE_API FCulture
{
public:
	explicit FCulture(const FString& InName) : Name(InName) {}

	// The culture's name as set, such as "en-US".
	const FString& GetName() const { return Name; }
	// The language part of the name ("en" for "en-US"), lower-cased.
	FString GetTwoLetterISOLanguageName() const;

private:
	FString Name;
};

using FCultureRef = TSharedRef<const FCulture, ESPMode::ThreadSafe>;
using FCulturePtr = TSharedPtr<const FCulture, ESPMode::ThreadSafe>;

class CORE_API FInternationalization
{
public:
	DECLARE_MULTICAST_DELEGATE(FCultureChangedEvent);

	static FInternationalization& Get();

	// "en" until set otherwise.
	FCultureRef GetCurrentCulture() const;
	// Any name is accepted (there are no culture tables); the event fires when it changes.
	bool SetCurrentCulture(const FString& CultureName);
	FCultureChangedEvent& OnCultureChanged() { return CultureChangedEvent; }

private:
	FInternationalization();
	struct FState;

	std::unique_ptr<FState> State;
	FCultureChangedEvent CultureChangedEvent;
};
