// FString: UTF-16 text with the engine's interface. Comparisons, hashing and the search
// functions ignore letter case unless told otherwise (ASCII and Latin-1 letters).
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Strings/StringConv.h"

#include <atomic>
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

// The text lives in one heap block: a small header, then the UTF-16 units and a terminating
// zero; an empty string holds no block. A block is owned by one string, and a copy copies it,
// until ShareStorage() makes it shared: from then on it is read-only, copies take a reference
// to it, and whichever string is changed first gets a block of its own.
class CORE_API FString
{
public:
	using ElementType = TCHAR;

	FString() = default;
	FString(const TCHAR* Str) { AssignUnits(Str, Str ? std::char_traits<TCHAR>::length(Str) : 0); }
	FString(int32 Count, const TCHAR* Str) { AssignUnits(Str, Str && Count > 0 ? static_cast<SIZE_T>(Count) : 0); }
	// Narrow text is taken as UTF-8.
	FString(const ANSICHAR* Str) { AssignUtf8(Str ? std::string_view(Str) : std::string_view()); }
	FString(int32 Count, const ANSICHAR* Str) { AssignUtf8(StringConv::ViewOf(Str, Count > 0 ? Count : 0)); }
	FString(const UTF8CHAR* Str) : FString(reinterpret_cast<const ANSICHAR*>(Str)) {}
	FString(const std::string& Str) { AssignUtf8(Str); }
	FString(std::u16string Str) { AssignUnits(Str.data(), Str.size()); }
	explicit FString(std::u16string_view Str) { AssignUnits(Str.data(), Str.size()); }
	explicit FString(std::string_view Str) { AssignUtf8(Str); }

	FString(const FString& Other) : Rep(Other.Rep)
	{
		if (Rep)
		{
			if (Rep->Refs.load(std::memory_order_relaxed) != 0)
			{
				Rep->Refs.fetch_add(1, std::memory_order_relaxed);
			}
			else
			{
				Rep = nullptr;
				CopyFrom(Other);
			}
		}
	}
	FString(FString&& Other) noexcept : Rep(Other.Rep) { Other.Rep = nullptr; }
	FString& operator=(const FString& Other);
	FString& operator=(FString&& Other) noexcept
	{
		if (this != &Other)
		{
			FRep* const Old = Rep;
			Rep = Other.Rep;
			Other.Rep = nullptr;
			if (Old)
			{
				Release(Old);
			}
		}
		return *this;
	}
	~FString()
	{
		if (Rep)
		{
			Release(Rep);
		}
	}

	static FString FromUtf8(const ANSICHAR* Str, int32 Len = -1) { return FString(StringConv::ViewOf(Str, Len)); }
	static FString FromUtf8(std::string_view Str) { return FString(Str); }
	std::string ToUtf8() const { return StringConv::Utf16ToUtf8(GetView()); }

	// --- access ----------------------------------------------------------------------------

	const TCHAR* operator*() const { return Rep ? Rep->Chars() : u""; }
	int32 Len() const { return Rep ? Rep->Len : 0; }
	bool IsEmpty() const { return Len() == 0; }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Len(); }

	TCHAR& operator[](int32 Index)
	{
		CORE_ASSERT(IsValidIndex(Index));
		return MutableChars()[Index];
	}
	// Index Len() reads the terminating zero.
	const TCHAR& operator[](int32 Index) const
	{
		CORE_ASSERT(Index >= 0 && Index <= Len());
		return (**this)[Index];
	}

	// The characters plus the terminating zero (empty for an empty string), as a copy.
	TArray<TCHAR> GetCharArray() const;
	// The characters, valid until this string next changes or goes (never a null pointer).
	std::u16string_view GetView() const { return Rep ? std::u16string_view(Rep->Chars(), static_cast<SIZE_T>(Rep->Len)) : std::u16string_view(u"", 0); }

	void Empty(int32 Slack = 0);
	void Reset(int32 NewReservedSize = 0);
	void Reserve(int32 CharacterCount);
	void Shrink();

	// Makes this string's storage shared and read-only: copies of it then share the block (and
	// its case-insensitive hash, computed once when first asked for) instead of copying it. Any
	// change through any of them first gives that string a block of its own, so no string ever
	// sees another change.
	void ShareStorage();

	// For a string whose storage is shared: counts Count more holders of its block in one step,
	// for a maker of many copies (a parser's field names) that would otherwise take an atomic
	// step per copy. Each FString(FPrecountedCopy(), *this) then takes one of those without
	// touching the count; the ones not taken are given back with ReturnCopies.
	struct FPrecountedCopy
	{
	};
	FString(FPrecountedCopy, const FString& Shared) noexcept : Rep(Shared.Rep) {}
	void CountCopies(uint32 Count) const
	{
		if (Rep)
		{
			CORE_ASSERT(Rep->Refs.load(std::memory_order_relaxed) != 0);
			Rep->Refs.fetch_add(Count, std::memory_order_relaxed);
		}
	}
	// This string still holds its own share, so the block stays.
	void ReturnCopies(uint32 Count) const
	{
		if (Rep && Count != 0)
		{
			Rep->Refs.fetch_sub(Count, std::memory_order_release);
		}
	}
	// The other way round, for a releaser of many such copies: gives up this string's share of
	// a shared block without the count step, leaving the string empty, and returns the block,
	// which the caller gives back with others of it in one step (ReleaseShares). Null, and the
	// string unchanged, when its storage is not shared.
	const void* SurrenderShare()
	{
		if (Rep == nullptr || Rep->Refs.load(std::memory_order_relaxed) == 0)
		{
			return nullptr;
		}
		const FRep* const Block = Rep;
		Rep = nullptr;
		return Block;
	}
	static void ReleaseShares(const void* Block, uint32 Count);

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

	FString& operator+=(const FString& Str) { return Append(*Str, Str.Len()); }
	FString& operator+=(const TCHAR* Str) { return Str ? AppendUnits(Str, std::char_traits<TCHAR>::length(Str)) : *this; }
	FString& operator+=(TCHAR Char) { return AppendChar(Char); }
	FString& Append(const FString& Str) { return *this += Str; }
	FString& Append(const TCHAR* Str) { return *this += Str; }
	FString& Append(const TCHAR* Str, int32 Count)
	{
		if (Str && Count > 0)
		{
			AppendUnits(Str, static_cast<SIZE_T>(Count));
		}
		return *this;
	}
	FString& AppendChar(TCHAR Char)
	{
		if (Rep && Rep->Len < Rep->Capacity && Rep->Refs.load(std::memory_order_relaxed) == 0)
		{
			TCHAR* const Chars = Rep->Chars();
			Chars[Rep->Len] = Char;
			Chars[++Rep->Len] = 0;
			return *this;
		}
		return AppendUnits(&Char, 1);
	}
	FString& AppendChars(const TCHAR* Str, int32 Count) { return Append(Str, Count); }
	void AppendInt(int64 Value);
	// Makes room for Count more units after the text and returns where they go, for a caller
	// that writes them in place (a decoder); they count in Len() from now on, and the caller
	// must write all of them (or cut back with LeftInline) before the string is read.
	TCHAR* AppendUninitialized(int32 Count);

	friend FString operator+(const FString& A, const FString& B) { return Concat(A.GetView(), B.GetView()); }
	friend FString operator+(FString&& A, const FString& B) { A += B; return std::move(A); }
	friend FString operator+(const FString& A, const TCHAR* B) { return Concat(A.GetView(), B ? std::u16string_view(B) : std::u16string_view()); }
	friend FString operator+(FString&& A, const TCHAR* B) { A += B; return std::move(A); }
	friend FString operator+(const TCHAR* A, const FString& B) { return Concat(A ? std::u16string_view(A) : std::u16string_view(), B.GetView()); }
	friend FString operator+(const FString& A, TCHAR B) { return Concat(A.GetView(), std::u16string_view(&B, 1)); }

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
	void LeftInline(int32 Count);
	void LeftChopInline(int32 Count);
	void RightInline(int32 Count);
	void RightChopInline(int32 Count);
	void MidInline(int32 Start, int32 Count = MAX_int32);

	// --- searching -------------------------------------------------------------------------

	// FromStart looks for the first match at or after StartPosition; FromEnd looks for the
	// last match that ends at or before StartPosition (the end when INDEX_NONE). An empty
	// SubStr is never found.
	int32 Find(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
			   ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
	int32 Find(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
			   ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const
	{
		return FindImpl(SubStr.GetView(), SearchCase, SearchDir, StartPosition);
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
		const TCHAR* const Chars = **this;
		for (int32 Index = std::min(Count, Len()) - 1; Index >= 0; --Index)
		{
			if (Pred(Chars[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	// An empty prefix or suffix does not match.
	// An FString argument counts with its whole length, NUL characters included.
	bool StartsWith(const TCHAR* Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool StartsWith(const FString& Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const { return StartsWithImpl(Prefix.GetView(), SearchCase); }
	bool EndsWith(const TCHAR* Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool EndsWith(const FString& Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const { return EndsWithImpl(Suffix.GetView(), SearchCase); }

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
	static FString Chr(TCHAR Char) { return FString(1, &Char); }
	static FString ChrN(int32 Count, TCHAR Char);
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

	TCHAR* begin() { return Rep ? MutableChars() : EmptyUnits; }
	TCHAR* end() { return Rep ? MutableChars() + Rep->Len : EmptyUnits; }
	// An empty string's range is one object's: literals of different translation units need
	// not be one (sanitizer builds keep them apart).
	const TCHAR* begin() const { return Rep ? Rep->Chars() : EmptyUnits; }
	const TCHAR* end() const { return Rep ? Rep->Chars() + Rep->Len : EmptyUnits; }

private:
	// The block's header; the units follow it.
	struct FRep
	{
		// 0 while one string owns the block; otherwise how many strings share it.
		std::atomic<uint32> Refs;
		// The case-insensitive hash of the text while the block is shared, 0 until first asked
		// for (sharing a megabyte costs no pass over it); any thread may fill it in, all with
		// the one value of the read-only text.
		mutable std::atomic<uint32> Hash;
		int32 Len;
		// Room in units, not counting the terminating zero.
		int32 Capacity;

		TCHAR* Chars() { return reinterpret_cast<TCHAR*>(this + 1); }
		const TCHAR* Chars() const { return reinterpret_cast<const TCHAR*>(this + 1); }
	};
	static_assert(sizeof(FRep) % alignof(TCHAR) == 0);

	friend CORE_API uint32 GetTypeHash(const FString& Str);

	// Where a writable begin() of an empty string points (never written: the range is empty).
	static TCHAR EmptyUnits[1];

	static void Release(FRep* Block);
	void CopyFrom(const FString& Other);
	void AssignUnits(const TCHAR* Str, SIZE_T Count);
	void AssignUtf8(std::string_view Str);
	FString& AppendUnits(const TCHAR* Str, SIZE_T Count);
	static FString Concat(std::u16string_view A, std::u16string_view B);
	// Makes the block this string's own, with room for at least MinCapacity units (more when
	// bGrow, so that repeated appends stay linear), and returns its units.
	TCHAR* MakeRoom(int32 MinCapacity, bool bGrow);
	TCHAR* MutableChars()
	{
		if (Rep->Refs.load(std::memory_order_relaxed) == 0)
		{
			return Rep->Chars();
		}
		return MakeRoom(Rep->Len, false);
	}
	// Keeps the units [From, To) of the text.
	void KeepRange(int32 From, int32 To);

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

	template <typename... ArgTypes>
	void AppendfImpl(const TCHAR* Fmt, const ArgTypes&... Args)
	{
		if constexpr (sizeof...(ArgTypes) == 0)
		{
			AppendFormatted(Fmt, nullptr, 0);
		}
		else
		{
			const StringFormat::FArg Captured[] = {MakeArg(Args)...};
			AppendFormatted(Fmt, Captured, static_cast<int32>(sizeof...(ArgTypes)));
		}
	}
	void AppendFormatted(const TCHAR* Fmt, const StringFormat::FArg* Args, int32 NumArgs);

	FRep* Rep = nullptr;
};

// Case-insensitive, consistent with operator==: hashes the lower-cased UTF-16 code units.
CORE_API uint32 GetTypeHash(const FString& Str);
// What GetTypeHash gives an FString holding this text, for looking keys up by text.
CORE_API uint32 GetTypeHashOfText(std::u16string_view Text);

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
