// Helpers shared by the Json tests. Texts are compared as UTF-8 std::strings so that failures
// print readably.
#pragma once

#include "CoreMinimal.h"
#include "Json.h"
#include "JsonPrivate.h"

#include <cstring>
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

	// Whether two values are the same throughout: kinds, string bytes, numbers in form and bits,
	// fields in order with their names as written.
	inline bool SameValue(const FJsonValue* A, const FJsonValue* B)
	{
		if (A == nullptr || B == nullptr || A->Type != B->Type)
		{
			return A == B;
		}
		switch (A->Type)
		{
		case EJson::String: return static_cast<const FJsonValueString*>(A)->GetUtf8() == static_cast<const FJsonValueString*>(B)->GetUtf8();
		case EJson::Number:
		{
			using FAccess = JsonDetail::FNumberAccess;
			const FJsonValueNumber& NA = *static_cast<const FJsonValueNumber*>(A);
			const FJsonValueNumber& NB = *static_cast<const FJsonValueNumber*>(B);
			const double DA = FAccess::GetDouble(NA);
			const double DB = FAccess::GetDouble(NB);
			return FAccess::GetForm(NA) == FAccess::GetForm(NB) && std::memcmp(&DA, &DB, sizeof(double)) == 0;
		}
		case EJson::Boolean: return A->AsBool() == B->AsBool();
		case EJson::Array:
		{
			const TArray<TSharedPtr<FJsonValue>>& EA = A->AsArray();
			const TArray<TSharedPtr<FJsonValue>>& EB = B->AsArray();
			if (EA.Num() != EB.Num())
			{
				return false;
			}
			for (int32 Index = 0; Index < EA.Num(); ++Index)
			{
				if (!SameValue(EA[Index].Get(), EB[Index].Get()))
				{
					return false;
				}
			}
			return true;
		}
		case EJson::Object:
		{
			const TMap<FString, TSharedPtr<FJsonValue>>& FA = A->AsObject()->Values;
			const TMap<FString, TSharedPtr<FJsonValue>>& FB = B->AsObject()->Values;
			if (FA.Num() != FB.Num())
			{
				return false;
			}
			auto IB = FB.begin();
			for (const auto& Field : FA)
			{
				if (!Field.Key.Equals(IB->Key, ESearchCase::CaseSensitive) || !SameValue(Field.Value.Get(), IB->Value.Get()))
				{
					return false;
				}
				++IB;
			}
			return true;
		}
		default: return true;
		}
	}

	// Reads the bytes as the reader does and with its parser alone: empty when both readings
	// agree (the same value, or the same error), else what differs.
	inline std::string CompareReadings(const std::string& Bytes)
	{
		const FParsed Usual = ParseBytes(Bytes);
		TSharedRef<FJsonReader> Reader = TJsonReaderFactory<>::CreateFromUtf8(Bytes);
		TSharedPtr<FJsonValue> Value;
		const bool bOk = JsonDetail::FReaderAccess::ReadWithParserOnly(*Reader, Value);
		const std::string Error = Reader->GetErrorMessage().ToUtf8();
		if (Usual.bOk != bOk)
		{
			return Usual.bOk ? "taken, the parser alone says: " + Error : "refused (" + Usual.Error + "), the parser alone takes it";
		}
		if (!bOk)
		{
			return Usual.Error == Error ? std::string() : "errors differ: " + Usual.Error + " / " + Error;
		}
		return SameValue(Usual.Value.Get(), Value.Get()) ? std::string() : "values differ";
	}

	inline std::string WritePretty(const TSharedPtr<FJsonValue>& Value)
	{
		FString Out;
		auto Writer = TJsonWriterFactory<>::Create(&Out);
		FJsonSerializer::Serialize(Value, FString(), Writer);
		return Out.ToUtf8();
	}
}
