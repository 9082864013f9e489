// JSON writers into an FString, in two layouts:
//   condensed: no whitespace at all            {"a":1,"b":[true,null]}
//   pretty:    CR LF line breaks, one tab per level, one blank after each colon
//              {\r\n\t"a": 1,\r\n\t"b": [\r\n\t\ttrue,\r\n\t\tnull\r\n\t]\r\n}
// Empty containers are "{}" and "[]" in both layouts.
//
// Text reaches the output string in blocks: a top-level value is there as soon as it is
// complete, and everything written is there after Close() or when the writer goes. Misuse (a
// value without a name inside an object, a second top-level value, an unbalanced end) is
// reported once per site with ensure and makes Close() return false.
#pragma once

#include "CoreMinimal.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Policies/PrettyJsonPrintPolicy.h"
#include "Serialization/JsonTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace JsonDetail
{
	template <typename T>
	concept WriterInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
							!std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
							!std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;
}

// A field name handed to a writer, taken from a string or a literal without a copy.
class FJsonIdentifierView
{
public:
	FJsonIdentifierView(const FString& Name) : View(Name.GetView()) {}
	FJsonIdentifierView(const TCHAR* Name) : View(Name ? std::u16string_view(Name) : std::u16string_view()) {}
	FJsonIdentifierView(std::u16string_view Name) : View(Name) {}
	std::u16string_view Get() const { return View; }

private:
	std::u16string_view View;
};

class JSON_API FJsonWriterBase
{
public:
	virtual ~FJsonWriterBase();

	FJsonWriterBase(const FJsonWriterBase&) = delete;
	FJsonWriterBase& operator=(const FJsonWriterBase&) = delete;

	void WriteObjectStart();
	void WriteObjectStart(FJsonIdentifierView Identifier);
	void WriteObjectEnd();
	void WriteArrayStart();
	void WriteArrayStart(FJsonIdentifierView Identifier);
	void WriteArrayEnd();

	// Values inside an array or at the top level (or after WriteIdentifierPrefix).
	void WriteValue(const FString& Value) { WriteStringValue(nullptr, Value.GetView()); }
	void WriteValue(const TCHAR* Value) { WriteStringValue(nullptr, Value ? std::u16string_view(Value) : std::u16string_view()); }
	void WriteValue(bool Value);
	void WriteValue(float Value);
	void WriteValue(double Value);
	template <JsonDetail::WriterInteger T>
	void WriteValue(T Value)
	{
		if constexpr (std::is_signed_v<T>)
		{
			WriteInt64(nullptr, static_cast<int64>(Value));
		}
		else
		{
			WriteUInt64(nullptr, static_cast<uint64>(Value));
		}
	}
	void WriteNull();
	// Text written as is, unchecked: the caller vouches that it is one JSON value.
	void WriteRawJSONValue(const FString& Value);

	// Fields inside an object.
	void WriteValue(FJsonIdentifierView Identifier, const FString& Value) { WriteStringValue(&Identifier, Value.GetView()); }
	void WriteValue(FJsonIdentifierView Identifier, const TCHAR* Value)
	{
		WriteStringValue(&Identifier, Value ? std::u16string_view(Value) : std::u16string_view());
	}
	void WriteValue(FJsonIdentifierView Identifier, bool Value);
	void WriteValue(FJsonIdentifierView Identifier, float Value);
	void WriteValue(FJsonIdentifierView Identifier, double Value);
	template <JsonDetail::WriterInteger T>
	void WriteValue(FJsonIdentifierView Identifier, T Value)
	{
		if constexpr (std::is_signed_v<T>)
		{
			WriteInt64(&Identifier, static_cast<int64>(Value));
		}
		else
		{
			WriteUInt64(&Identifier, static_cast<uint64>(Value));
		}
	}
	void WriteNull(FJsonIdentifierView Identifier);
	void WriteRawJSONValue(FJsonIdentifierView Identifier, const FString& Value);

	// Writes the name (and colon) of the next field; the next value, object or array written
	// without a name becomes that field's value.
	void WriteIdentifierPrefix(FJsonIdentifierView Identifier);

	// True when exactly one complete value was written and every container was closed.
	bool Close();

	// Used by the serializer for the reader's UTF-8 strings.
	void WriteUtf8StringValue(const FJsonIdentifierView* Identifier, std::string_view Utf8);
	void WriteInt64(const FJsonIdentifierView* Identifier, int64 Value);
	void WriteUInt64(const FJsonIdentifierView* Identifier, uint64 Value);
	void WriteDouble(const FJsonIdentifierView* Identifier, double Value);

protected:
	FJsonWriterBase(FString* InOut, bool bInPretty);

private:
	enum class EScope : uint8
	{
		Object,
		Array,
	};
	struct FScope
	{
		EScope Kind;
		bool bHasItems;
	};

	void WriteStringValue(const FJsonIdentifierView* Identifier, std::u16string_view Value);
	// Writes what goes before a value (separator, line break, indentation, name).
	void BeginValue(const FJsonIdentifierView* Identifier);
	void EndValue();
	void BeginContainer(const FJsonIdentifierView* Identifier, EScope Kind);
	void EndContainer(EScope Kind);
	void WriteNewLine(SIZE_T Depth);
	void WriteQuoted(std::u16string_view Text);
	void WriteQuotedUtf8(std::string_view Text);
	void WriteAscii(const char* Text, SIZE_T Len);
	void MarkError();

	// Many small writes go to this buffer and reach the string as one append.
	static constexpr SIZE_T BufferSize = 2048;
	void Flush();
	// Room for Count units (Count <= BufferSize) at the returned pointer; the caller moves Used.
	char16_t* Room(SIZE_T Count);
	void Put(char16_t C);
	void PutText(const char16_t* Text, SIZE_T Count);

	FString& Out;
	char16_t Buffer[BufferSize];
	SIZE_T Used = 0;
	std::vector<FScope> Stack;
	bool bPretty;
	bool bPendingIdentifier = false;
	bool bRootWritten = false;
	bool bError = false;
};

template <class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class TJsonWriter : public FJsonWriterBase
{
	static_assert(std::is_same_v<CharType, TCHAR>, "JSON writers write TCHAR text");

public:
	explicit TJsonWriter(FString* InOut) : FJsonWriterBase(InOut, PrintPolicy::bPretty) {}
};

template <class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class TJsonWriterFactory
{
public:
	// The text is appended to *Out, which must outlive the writer.
	static TSharedRef<TJsonWriter<CharType, PrintPolicy>> Create(FString* Out)
	{
		return MakeShared<TJsonWriter<CharType, PrintPolicy>>(Out);
	}
};
