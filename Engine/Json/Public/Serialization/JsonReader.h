// The JSON reader: holds the text to parse (as UTF-8) and, after a failed parse, the error.
// FJsonSerializer::Deserialize does the parsing.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonTypes.h"

#include <string>

class FJsonValue;
namespace JsonDetail
{
	struct FReaderAccess;
}

class JSON_API FJsonReader
{
public:
	// Containers nested deeper than this are an error, not a crash.
	static constexpr int32 MaxDepth = 512;
	// Spare bytes the parser may read past the end of the text (it scans 16 bytes at a time).
	static constexpr SIZE_T Slack = 16;

	// The text is converted to UTF-8 once; a lone surrogate in it fails the parse.
	explicit FJsonReader(const FString& JsonText);
	// UTF-8 bytes, taken as they are (they are validated when parsed). A string without
	// Slack bytes of spare capacity is copied once.
	explicit FJsonReader(std::string Utf8Text);

	// Empty until a parse fails; then a description that ends with " at offset N", N being the
	// byte offset in the UTF-8 text.
	const FString& GetErrorMessage() const { return ErrorMessage; }
	// The byte offset of the error, or -1.
	int64 GetErrorOffset() const { return ErrorOffset; }

	// Parses the whole text as exactly one JSON value, of the given kind unless None. Used by
	// FJsonSerializer.
	bool ReadValue(TSharedPtr<FJsonValue>& OutValue, EJson RequiredType = EJson::None) { return Read(OutValue, RequiredType, true); }

private:
	friend struct JsonDetail::FReaderAccess;

	// bDirect: a well-formed document is read in one pass; what that pass does not take (and
	// every document without it) is read by the parser, which tells any error.
	bool Read(TSharedPtr<FJsonValue>& OutValue, EJson RequiredType, bool bDirect);
	void SetError(const FString& Description, int64 Offset);

	std::string Utf8;
	bool bFromText = false;
	FString ErrorMessage;
	int64 ErrorOffset = -1;
};

// The engine-style names: one reader type serves every source.
template <class CharType = TCHAR>
using TJsonReader = FJsonReader;

template <class CharType = TCHAR>
class TJsonReaderFactory
{
public:
	static TSharedRef<FJsonReader> Create(const FString& JsonText) { return MakeShared<FJsonReader>(JsonText); }
	static TSharedRef<FJsonReader> CreateFromUtf8(std::string Utf8Text) { return MakeShared<FJsonReader>(MoveTemp(Utf8Text)); }
	static TSharedRef<FJsonReader> CreateFromUtf8(const ANSICHAR* Bytes, int64 NumBytes)
	{
		std::string Text;
		const SIZE_T Size = NumBytes > 0 ? static_cast<SIZE_T>(NumBytes) : 0;
		Text.reserve(Size + FJsonReader::Slack);
		Text.append(Bytes, Size);
		return MakeShared<FJsonReader>(MoveTemp(Text));
	}
	static TSharedRef<FJsonReader> CreateFromUtf8(const TArray<uint8>& Bytes)
	{
		return CreateFromUtf8(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Bytes.Num());
	}
};
