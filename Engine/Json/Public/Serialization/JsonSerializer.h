// Parsing text into JSON values and writing values out.
//
// Parsing is strict RFC 8259 JSON over UTF-8: exactly one value, no trailing commas, comments,
// NaN or Infinity, valid UTF-8 and escapes only (a lone surrogate escape is an error), no
// more than FJsonReader::MaxDepth nested containers. Integers keep their exact value within
// the 64-bit range (signed or unsigned); an integer literal beyond it is an error, as is a
// number whose magnitude does not fit a double (1e400); one too small for a double (1e-400)
// reads as zero. Other numbers are rounded exactly to the nearest double. A repeated field name
// (compared ignoring case, as FString map keys are) replaces the earlier field in its place.
// A failed parse leaves the output untouched and puts the reason, with its byte offset, in the
// reader's GetErrorMessage().
//
// Writing walks the values without recursion, so any depth can be written.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonWriter.h"

class JSON_API FJsonSerializer
{
public:
	// The top-level value must be an object.
	static bool Deserialize(const TSharedRef<FJsonReader>& Reader, TSharedPtr<FJsonObject>& OutObject);
	// The top-level value must be an array; its elements replace the output's content.
	static bool Deserialize(const TSharedRef<FJsonReader>& Reader, TArray<TSharedPtr<FJsonValue>>& OutArray);
	// Any top-level value.
	static bool Deserialize(const TSharedRef<FJsonReader>& Reader, TSharedPtr<FJsonValue>& OutValue);

	// Each returns false when the writer did not end with one complete value (only checked
	// when it closes the writer) or when the input is null.
	template <class CharType, class PrintPolicy>
	static bool Serialize(const TSharedRef<FJsonObject>& Object, const TSharedRef<TJsonWriter<CharType, PrintPolicy>>& Writer,
						  bool bCloseWriter = true)
	{
		return SerializeObject(&Object.Get(), *Writer, bCloseWriter);
	}
	template <class CharType, class PrintPolicy>
	static bool Serialize(const TSharedPtr<FJsonObject>& Object, const TSharedRef<TJsonWriter<CharType, PrintPolicy>>& Writer,
						  bool bCloseWriter = true)
	{
		return SerializeObject(Object.Get(), *Writer, bCloseWriter);
	}
	template <class CharType, class PrintPolicy>
	static bool Serialize(const TArray<TSharedPtr<FJsonValue>>& Array, const TSharedRef<TJsonWriter<CharType, PrintPolicy>>& Writer,
						  bool bCloseWriter = true)
	{
		return SerializeArray(Array, *Writer, bCloseWriter);
	}
	// With a non-empty identifier the value is written as a field of the open object.
	template <class CharType, class PrintPolicy>
	static bool Serialize(const TSharedPtr<FJsonValue>& Value, const FString& Identifier,
						  const TSharedRef<TJsonWriter<CharType, PrintPolicy>>& Writer, bool bCloseWriter = true)
	{
		return SerializeValue(Value.Get(), Identifier, *Writer, bCloseWriter);
	}

	// The same over any writer.
	static bool SerializeObject(const FJsonObject* Object, FJsonWriterBase& Writer, bool bCloseWriter);
	static bool SerializeArray(const TArray<TSharedPtr<FJsonValue>>& Array, FJsonWriterBase& Writer, bool bCloseWriter);
	static bool SerializeValue(const FJsonValue* Value, const FString& Identifier, FJsonWriterBase& Writer, bool bCloseWriter);
};
