// Helpers shared by the Json tests. Texts are compared as UTF-8 std::strings so that failures
// print readably.
#pragma once

#include "CoreMinimal.h"
#include "Json.h"

#include <string>

namespace JsonTest
{
	struct FParsed
	{
		bool bOk = false;
		TSharedPtr<FJsonValue> Value;
		std::string Error;
		int64 ErrorOffset = -1;
	};

	// Parses UTF-8 bytes (the length counts, so embedded zero bytes stay).
	inline FParsed ParseBytes(const std::string& Bytes)
	{
		FParsed Result;
		TSharedRef<FJsonReader> Reader = TJsonReaderFactory<>::CreateFromUtf8(Bytes);
		Result.bOk = FJsonSerializer::Deserialize(Reader, Result.Value);
		Result.Error = Reader->GetErrorMessage().ToUtf8();
		Result.ErrorOffset = Reader->GetErrorOffset();
		return Result;
	}

	inline TSharedPtr<FJsonObject> ParseObject(const std::string& Bytes)
	{
		TSharedPtr<FJsonObject> Object;
		FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(FString::FromUtf8(Bytes)), Object);
		return Object;
	}

	inline std::string WriteCondensed(const TSharedPtr<FJsonValue>& Value)
	{
		FString Out;
		auto Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out);
		FJsonSerializer::Serialize(Value, FString(), Writer);
		return Out.ToUtf8();
	}

	inline std::string WritePretty(const TSharedPtr<FJsonValue>& Value)
	{
		FString Out;
		auto Writer = TJsonWriterFactory<>::Create(&Out);
		FJsonSerializer::Serialize(Value, FString(), Writer);
		return Out.ToUtf8();
	}
}
