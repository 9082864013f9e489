// FString: UTF-16 text with the engine's interface. Comparisons, hashing and the search
// functions ignore letter case unless told otherwise (ASCII and Latin-1 letters).
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Strings/StringConv.h"

#include <string>
#include <string_view>
#include <type_traits>

class FString;

namespace StringFormat
{
	// One Printf argument, captured with its type so the formatter never reads the wrong thing.
	struct FArg
	{
		enum class EKind : uint8
		{
			Signed,
			Unsigned,
			Double,
			WideString,
			NarrowString,
			Pointer,
		};
		EKind Kind = EKind::Signed;
		uint8 Size = 4; // byte size of an integer argument
		union
		{
			int64 I;
			uint64 U;
			double D;
			const TCHAR* W;
			const ANSICHAR* N;
			const void* P;
		};
		FArg() : I(0) {}
	};

	CORE_API void Format(std::u16string& Out, const TCHAR* Fmt, const FArg* Args, int32 NumArgs);
}

class CORE_API FString
{
public:
	using ElementType = TCHAR;

	FString() = default;
	FString(const TCHAR* Str) : Data(Str ? Str : u"") {}
	FString(int32 Count, const TCHAR* Str) : Data(Str && Count > 0 ? std::u16string(Str, static_cast<SIZE_T>(Count)) : std::u16string()) {}
	// Narrow text is taken as UTF-8.
	FString(const ANSICHAR* Str) : Data(StringConv::Utf8ToUtf16(Str ? std::string_view(Str) : std::string_view())) {}
	FString(int32 Count, const ANSICHAR* Str) : Data(StringConv::Utf8ToUtf16(StringConv::ViewOf(Str, Count > 0 ? Count : 0))) {}
	FString(const UTF8CHAR* Str) : FString(reinterpret_cast<const ANSICHAR*>(Str)) {}
	FString(const std::string& Str) : Data(StringConv::Utf8ToUtf16(Str)) {}
	FString(std::u16string Str) : Data(std::move(Str)) {}
	explicit FString(std::u16string_view Str) : Data(Str) {}
	explicit FString(std::string_view Str) : Data(StringConv::Utf8ToUtf16(Str)) {}

	static FString FromUtf8(const ANSICHAR* Str, int32 Len = -1) { return FString(StringConv::Utf8ToUtf16(StringConv::ViewOf(Str, Len))); }
	static FString FromUtf8(std::string_view Str) { return FString(StringConv::Utf8ToUtf16(Str)); }
	std::string ToUtf8() const { return StringConv::Utf16ToUtf8(Data); }

	// --- access ----------------------------------------------------------------------------

	const TCHAR* operator*() const { return Data.c_str(); }
	int32 Len() const { return static_cast<int32>(Data.size()); }
	bool IsEmpty() const { return Data.empty(); }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Len(); }

	TCHAR& operator[](int32 Index)
	{
		CORE_ASSERT(IsValidIndex(Index));
		return Data[static_cast<SIZE_T>(Index)];
	}
	// Index Len() reads the terminating zero.
	const TCHAR& operator[](int32 Index) const
	{
		CORE_ASSERT(Index >= 0 && Index <= Len());
		return Data[static_cast<SIZE_T>(Index)];
	}

	// The characters plus the terminating zero (empty for an empty string), as a copy.
	TArray<TCHAR> GetCharArray() const;
	std::u16string& GetStdString() { return Data; }
	const std::u16string& GetStdString() const { return Data; }

	void Empty(int32 Slack = 0)
	{
		std::u16string().swap(Data);
		Reserve(Slack);
	}
	void Reset(int32 NewReservedSize = 0)
	{
		Data.clear();
		Reserve(NewReservedSize);
	}
	void Reserve(int32 CharacterCount)
	{
		if (CharacterCount > 0)
		{
			Data.reserve(static_cast<SIZE_T>(CharacterCount));
		}
	}
	void Shrink() { Data.shrink_to_fit(); }

	// --- comparison ------------------------------------------------------------------------

	bool Equals(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;
	int32 Compare(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;

	friend bool operator==(const FString& A, const FString& B) { return A.Equals(B, ESearchCase::IgnoreCase); }
	friend bool operator==(const FString& A, const TCHAR* B) { return A.EqualsImpl(B ? std::u16string_view(B) : std::u16string_view(), ESearchCase::IgnoreCase); }
	friend bool operator<(const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; }
	friend bool operator>(const FString& A, const FString& B) { return B < A; }
	friend bool operator<=(const FString& A, const FString& B) { return !(B < A); }
	friend bool operator>=(const FString& A, const FString& B) { return !(A < B); }

	// --- building --------------------------------------------------------------------------

	FString& operator+=(const FString& Str) { Data += Str.Data; return *this; }
	FString& operator+=(const TCHAR* Str) { if (Str) Data += Str; return *this; }
	FString& operator+=(TCHAR Char) { Data += Char; return *this; }
	FString& Append(const FString& Str) { return *this += Str; }
	FString& Append(const TCHAR* Str) { return *this += Str; }
	FString& Append(const TCHAR* Str, int32 Count)
	{
		if (Str && Count > 0)
		{
			Data.append(Str, static_cast<SIZE_T>(Count));
		}
		return *this;
	}
	FString& AppendChar(TCHAR Char) { Data += Char; return *this; }
	FString& AppendChars(const TCHAR* Str, int32 Count) { return Append(Str, Count); }
	void AppendInt(int64 Value);

	friend FString operator+(const FString& A, const FString& B) { return FString(A.Data + B.Data); }
	friend FString operator+(FString&& A, const FString& B) { A.Data += B.Data; return std::move(A); }
	friend FString operator+(const FString& A, const TCHAR* B) { FString R(A); R += B; return R; }
	friend FString operator+(FString&& A, const TCHAR* B) { A += B; return std::move(A); }
	friend FString operator+(const TCHAR* A, const FString& B) { FString R(A); R += B; return R; }
	friend FString operator+(const FString& A, TCHAR B) { FString R(A); R += B; return R; }

	// Path join: one '/' goes between the parts unless this is empty, already ends in '/'
	// or '\', or the appended part begins with '/'.
	void PathAppend(const TCHAR* Str, int32 StrLength);
	FString& operator/=(const FString& Str) { PathAppend(*Str, Str.Len()); return *this; }
	FString& operator/=(const TCHAR* Str) { PathAppend(Str, FCString::Strlen(Str)); return *this; }
	friend FString operator/(const FString& A, const FString& B) { FString R(A); R /= B; return R; }
	friend FString operator/(const FString& A, const TCHAR* B) { FString R(A); R /= B; return R; }

	// --- substrings (counts are clamped: a negative or too long count never fails) ----------

	FString Left(int32 Count) const;
	FString LeftChop(int32 Count) const;
	FString Right(int32 Count) const;
	FString RightChop(int32 Count) const;
	FString Mid(int32 Start, int32 Count = MAX_int32) const;
	void LeftInline(int32 Count) { *this = Left(Count); }
	void LeftChopInline(int32 Count) { *this = LeftChop(Count); }
	void RightInline(int32 Count) { *this = Right(Count); }
	void RightChopInline(int32 Count) { *this = RightChop(Count); }
	void MidInline(int32 Start, int32 Count = MAX_int32) { *this = Mid(Start, Count); }

	// --- searching -------------------------------------------------------------------------

	// FromStart looks for the first match at or after StartPosition; FromEnd looks for the
	// last match that ends at or before StartPosition (the end when INDEX_NONE). An empty
	// SubStr is never found.
	int32 Find(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
			   ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
	int32 Find(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
			   ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const
	{
		return FindImpl(SubStr.Data, SearchCase, SearchDir, StartPosition);
	}
	bool Contains(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
				  ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}
	bool Contains(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
				  ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}
	// Case-sensitive, as characters are.
	bool FindChar(TCHAR Char, int32& Index) const;
	bool FindLastChar(TCHAR Char, int32& Index) const;
	template <typename PredicateType>
	int32 FindLastCharByPredicate(PredicateType Pred, int32 Count = MAX_int32) const
	{
		for (int32 Index = std::min(Count, Len()) - 1; Index >= 0; --Index)
		{
			if (Pred(Data[static_cast<SIZE_T>(Index)]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	// An empty prefix or suffix does not match.
	// An FString argument counts with its whole length, NUL characters included.
	bool StartsWith(const TCHAR* Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool StartsWith(const FString& Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const { return StartsWithImpl(Prefix.Data, SearchCase); }
	bool EndsWith(const TCHAR* Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool EndsWith(const FString& Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const { return EndsWithImpl(Suffix.Data, SearchCase); }

	// Replaces every non-overlapping occurrence, left to right; the inserted text is not searched again.
	FString Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	int32 ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);

	// Splits at the first (or last) occurrence of InS; the outputs are untouched when absent.
	bool Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
			   ESearchDir::Type SearchDir = ESearchDir::FromStart) const;

	// The fields between occurrences of Delim (matched exactly); returns how many there are.
	int32 ParseIntoArray(TArray<FString>& OutArray, const TCHAR* Delim, bool bCullEmpty = true) const;
	int32 ParseIntoArrayWS(TArray<FString>& OutArray, const TCHAR* ExtraDelim = nullptr, bool bCullEmpty = true) const;

	// --- transforms ------------------------------------------------------------------------

	FString TrimStart() const;
	FString TrimEnd() const;
	FString TrimStartAndEnd() const;
	void TrimStartInline();
	void TrimEndInline();
	void TrimStartAndEndInline();
	// Removes one leading and one trailing double quote where present.
	FString TrimQuotes(bool* bQuotesRemoved = nullptr) const;
	void TrimQuotesInline(bool* bQuotesRemoved = nullptr) { *this = TrimQuotes(bQuotesRemoved); }
	FString TrimChar(TCHAR Char, bool* bCharRemoved = nullptr) const;

	FString ToLower() const;
	FString ToUpper() const;
	void ToLowerInline();
	void ToUpperInline();

	// Reverses characters; a surrogate pair stays in order.
	FString Reverse() const;
	void ReverseString() { *this = Reverse(); }

	// An optional sign, then digits with at most one '.'; at least one digit.
	bool IsNumeric() const;

	// --- factories -------------------------------------------------------------------------

	static FString FromInt(int64 Value);
	// Shortest fixed text of Value with at least MinFractionalDigits digits after the point.
	static FString SanitizeFloat(double Value, int32 MinFractionalDigits = 1);
	static FString Chr(TCHAR Char) { return FString(std::u16string(1, Char)); }
	static FString ChrN(int32 Count, TCHAR Char) { return FString(std::u16string(static_cast<SIZE_T>(std::max(Count, 0)), Char)); }
	static FString Join(const TArray<FString>& Items, const TCHAR* Separator);

	// printf over TCHAR formats. %s takes TCHAR text (const TCHAR* or FString), %S narrow
	// text; %d %i %u %x %X %o %c %f %e %g %p %% with flags, width and precision, as in C.
	// The arguments are captured with their types: a missing argument prints nothing, a
	// mismatched one is converted sensibly, never read as something it is not.
	template <typename... ArgTypes>
	static FString Printf(const TCHAR* Fmt, const ArgTypes&... Args)
	{
		FString Result;
		Result.AppendfImpl(Fmt, Args...);
		return Result;
	}
	template <typename... ArgTypes>
	FString& Appendf(const TCHAR* Fmt, const ArgTypes&... Args)
	{
		AppendfImpl(Fmt, Args...);
		return *this;
	}

	// --- iteration over characters ---------------------------------------------------------

	TCHAR* begin() { return Data.data(); }
	TCHAR* end() { return Data.data() + Data.size(); }
	const TCHAR* begin() const { return Data.data(); }
	const TCHAR* end() const { return Data.data() + Data.size(); }

private:
	bool EqualsImpl(std::u16string_view Other, ESearchCase::Type SearchCase) const;
	bool StartsWithImpl(std::u16string_view Prefix, ESearchCase::Type SearchCase) const;
	bool EndsWithImpl(std::u16string_view Suffix, ESearchCase::Type SearchCase) const;
	int32 FindImpl(std::u16string_view SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const;

	template <typename T>
	static StringFormat::FArg MakeArg(const T& Value)
	{
		using D = std::decay_t<T>;
		StringFormat::FArg Arg;
		if constexpr (std::is_same_v<D, FString>)
		{
			Arg.Kind = StringFormat::FArg::EKind::WideString;
			Arg.W = *Value;
		}
		else if constexpr (std::is_same_v<D, const TCHAR*> || std::is_same_v<D, TCHAR*>)
		{
			Arg.Kind = StringFormat::FArg::EKind::WideString;
			Arg.W = Value;
		}
		else if constexpr (std::is_same_v<D, const ANSICHAR*> || std::is_same_v<D, ANSICHAR*>)
		{
			Arg.Kind = StringFormat::FArg::EKind::NarrowString;
			Arg.N = Value;
		}
		else if constexpr (std::is_same_v<D, const UTF8CHAR*> || std::is_same_v<D, UTF8CHAR*>)
		{
			Arg.Kind = StringFormat::FArg::EKind::NarrowString;
			Arg.N = reinterpret_cast<const ANSICHAR*>(Value);
		}
		else if constexpr (std::is_same_v<D, std::u16string>)
		{
			Arg.Kind = StringFormat::FArg::EKind::WideString;
			Arg.W = Value.c_str();
		}
		else if constexpr (std::is_same_v<D, std::string>)
		{
			Arg.Kind = StringFormat::FArg::EKind::NarrowString;
			Arg.N = Value.c_str();
		}
		else if constexpr (std::is_same_v<D, bool>)
		{
			Arg.Kind = StringFormat::FArg::EKind::Signed;
			Arg.I = Value ? 1 : 0;
		}
		else if constexpr (std::is_enum_v<D>)
		{
			return MakeArg(static_cast<std::underlying_type_t<D>>(Value));
		}
		else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
		{
			Arg.Kind = StringFormat::FArg::EKind::Signed;
			Arg.Size = sizeof(D);
			Arg.I = static_cast<int64>(Value);
		}
		else if constexpr (std::is_integral_v<D>)
		{
			Arg.Kind = StringFormat::FArg::EKind::Unsigned;
			Arg.Size = sizeof(D);
			Arg.U = static_cast<uint64>(Value);
		}
		else if constexpr (std::is_floating_point_v<D>)
		{
			Arg.Kind = StringFormat::FArg::EKind::Double;
			Arg.D = static_cast<double>(Value);
		}
		else if constexpr (std::is_null_pointer_v<D>)
		{
			Arg.Kind = StringFormat::FArg::EKind::Pointer;
			Arg.P = nullptr;
		}
		else if constexpr (std::is_pointer_v<D>)
		{
			Arg.Kind = StringFormat::FArg::EKind::Pointer;
			Arg.P = reinterpret_cast<const void*>(Value);
		}
		else
		{
			static_assert(sizeof(D) == 0, "FString::Printf: unsupported argument type (pass *Str for strings)");
		}
		return Arg;
	}

	// Formats into a separate buffer: the format or an argument may be this string's own text.
	template <typename... ArgTypes>
	void AppendfImpl(const TCHAR* Fmt, const ArgTypes&... Args)
	{
		std::u16string Formatted;
		if constexpr (sizeof...(ArgTypes) == 0)
		{
			StringFormat::Format(Formatted, Fmt, nullptr, 0);
		}
		else
		{
			const StringFormat::FArg Captured[] = {MakeArg(Args)...};
			StringFormat::Format(Formatted, Fmt, Captured, static_cast<int32>(sizeof...(ArgTypes)));
		}
		if (Data.empty())
		{
			Data = std::move(Formatted);
		}
		else
		{
			Data += Formatted;
		}
	}

	std::u16string Data;
};

// Case-insensitive, consistent with operator==: hashes the lower-cased UTF-16 code units.
CORE_API uint32 GetTypeHash(const FString& Str);

inline FString LexToString(const FString& Value) { return Value; }
inline FString LexToString(const TCHAR* Value) { return FString(Value); }
inline FString LexToString(bool Value) { return Value ? FString(TEXT("true")) : FString(TEXT("false")); }
template <typename T>
	requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
inline FString LexToString(T Value)
{
	return FString::Printf(TEXT("%lld"), Value);
}
inline FString LexToString(float Value) { return FString::SanitizeFloat(Value); }
inline FString LexToString(double Value) { return FString::SanitizeFloat(Value); }
