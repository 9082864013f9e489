// Helpers shared by the order and payment clients: what may appear of an answer in the log, and
// values put into their URLs.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace OnlineCommerceKovo
{
	inline const FString& RedactedText()
	{
		static const FString Text(TEXT("[REDACTED]"));
		return Text;
	}

	/** Billing fields: "billingAccountName", "billingAccountId", "billingAccountAliasType" and every other "billing..." key. */
	inline bool IsBillingField(const FString& Key)
	{
		return Key.StartsWith(TEXT("billing"), ESearchCase::IgnoreCase);
	}

	/** A copy of Value in which the value of every key that IsSecret names, at every depth, reads "[REDACTED]". */
	template <typename PredicateType>
	TSharedPtr<FJsonValue> RedactJsonFields(const TSharedPtr<FJsonValue>& Value, const PredicateType& IsSecret, int32 Depth = 0)
	{
		// Nesting this deep is no answer of ours; nothing of it is shown.
		constexpr int32 MaxDepth = 64;
		if (!Value.IsValid())
		{
			return Value;
		}
		if (Depth > MaxDepth && (Value->Type == EJson::Object || Value->Type == EJson::Array))
		{
			return MakeShared<FJsonValueString>(RedactedText());
		}
		const TSharedPtr<FJsonObject>* Object = nullptr;
		if (Value->TryGetObject(Object) && Object && Object->IsValid())
		{
			TSharedPtr<FJsonObject> Copy = MakeShared<FJsonObject>();
			for (const auto& Pair : (*Object)->Values)
			{
				Copy->SetField(Pair.Key, IsSecret(Pair.Key) ? TSharedPtr<FJsonValue>(MakeShared<FJsonValueString>(RedactedText()))
															: RedactJsonFields(Pair.Value, IsSecret, Depth + 1));
			}
			return MakeShared<FJsonValueObject>(Copy);
		}
		const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
		if (Value->TryGetArray(Array) && Array)
		{
			TArray<TSharedPtr<FJsonValue>> Copy;
			Copy.Reserve(Array->Num());
			for (const TSharedPtr<FJsonValue>& Element : *Array)
			{
				Copy.Add(RedactJsonFields(Element, IsSecret, Depth + 1));
			}
			return MakeShared<FJsonValueArray>(MoveTemp(Copy));
		}
		return Value;
	}

	/**
	 * Text that parses as a JSON object or array, written again (condensed) from what was parsed
	 * with every key that IsSecret names redacted: the keys are compared as the reader gives them,
	 * so neither another letter case nor an escaped spelling slips through. False when the text
	 * is not such JSON.
	 */
	template <typename PredicateType>
	bool TryRedactJsonFields(const FString& Text, const PredicateType& IsSecret, FString& OutText)
	{
		TSharedPtr<FJsonValue> Root;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Root) || !Root.IsValid() ||
			(Root->Type != EJson::Object && Root->Type != EJson::Array))
		{
			return false;
		}
		const TSharedPtr<FJsonValue> Redacted = RedactJsonFields(Root, IsSecret);
		OutText.Empty();
		TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer =
			TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&OutText);
		const TSharedPtr<FJsonObject>* Object = nullptr;
		const bool bWritten = Redacted->TryGetObject(Object) && Object ? FJsonSerializer::Serialize(*Object, Writer)
																	 : FJsonSerializer::Serialize(Redacted->AsArray(), Writer);
		if (!bWritten)
		{
			OutText = RedactedText();
		}
		return true;
	}

	/**
	 * The text of an answer as it may be logged: every billing field at every depth reads
	 * "[REDACTED]". Text that is not JSON is not shown at all, unless bKeepPlainText is set and it
	 * names nothing of billing (error texts that carry their own words).
	 */
	inline FString FilterBillingDetails(const FString& Text, bool bKeepPlainText = false)
	{
		FString Output;
		if (TryRedactJsonFields(Text, IsBillingField, Output))
		{
			return Output;
		}
		return bKeepPlainText && !Text.Contains(TEXT("billing"), ESearchCase::IgnoreCase) ? Text : RedactedText();
	}

	/** A failure text as it may be logged: the backend's body after "error=" is filtered like an answer. */
	inline FString FilterBillingError(const FString& Error)
	{
		static const FString Prefix(TEXT("error="));
		if (Error.StartsWith(Prefix, ESearchCase::CaseSensitive))
		{
			const FString Raw = Error.RightChop(Prefix.Len());
			return Raw.IsEmpty() ? Error : Prefix + FilterBillingDetails(Raw, true);
		}
		return FilterBillingDetails(Error, true);
	}

	/** The failure text handed to the game for a failed answer: "error=" and its body, filtered as for the log. */
	inline FString BillingErrorText(const FString& ErrorRaw)
	{
		return FilterBillingError(FString(TEXT("error=")) + ErrorRaw);
	}
}
