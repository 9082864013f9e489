#include "OnlineKeyValuePair.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

#include <cmath>

namespace
{
	const TCHAR* const TypeField = TEXT("type");
	const TCHAR* const ValueField = TEXT("value");
}

const TCHAR* EOnlineKeyValuePairDataType::ToString(EOnlineKeyValuePairDataType::Type EnumVal)
{
	switch (EnumVal)
	{
	case Empty:
		return TEXT("Empty");
	case Int32:
		return TEXT("Int32");
	case UInt32:
		return TEXT("UInt32");
	case Int64:
		return TEXT("Int64");
	case UInt64:
		return TEXT("UInt64");
	case Double:
		return TEXT("Double");
	case String:
		return TEXT("String");
	case Float:
		return TEXT("Float");
	case Blob:
		return TEXT("Blob");
	case Bool:
		return TEXT("Bool");
	case MAX:
		break;
	}
	return TEXT("");
}

EOnlineKeyValuePairDataType::Type EOnlineKeyValuePairDataType::FromString(const FString& EnumStr)
{
	for (uint8 Value = 0; Value < static_cast<uint8>(MAX); ++Value)
	{
		const Type Candidate = static_cast<Type>(Value);
		if (EnumStr.Equals(ToString(Candidate), ESearchCase::IgnoreCase))
		{
			return Candidate;
		}
	}
	return MAX;
}

void FVariantData::Empty()
{
	Type = EOnlineKeyValuePairDataType::Empty;
	Value.AsUInt64 = 0;
	StringValue.Empty();
	BlobValue.Empty();
}

void FVariantData::SetValue(const FString& InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::String;
	StringValue = InData;
}

void FVariantData::SetValue(const TCHAR* InData)
{
	SetValue(FString(InData ? InData : TEXT("")));
}

void FVariantData::SetValue(int32 InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::Int32;
	Value.AsInt = InData;
}

void FVariantData::SetValue(uint32 InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::UInt32;
	Value.AsUInt = InData;
}

void FVariantData::SetValue(int64 InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::Int64;
	Value.AsInt64 = InData;
}

void FVariantData::SetValue(uint64 InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::UInt64;
	Value.AsUInt64 = InData;
}

void FVariantData::SetValue(bool InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::Bool;
	Value.AsBool = InData;
}

void FVariantData::SetValue(double InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::Double;
	Value.AsDouble = InData;
}

void FVariantData::SetValue(float InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::Float;
	Value.AsFloat = InData;
}

void FVariantData::SetValue(const TArray<uint8>& InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::Blob;
	BlobValue = InData;
}

void FVariantData::SetValue(uint32 Size, const uint8* InData)
{
	Empty();
	Type = EOnlineKeyValuePairDataType::Blob;
	if (InData != nullptr)
	{
		for (uint32 Index = 0; Index < Size; ++Index)
		{
			BlobValue.Add(InData[Index]);
		}
	}
}

void FVariantData::GetValue(FString& OutData) const
{
	if (Type == EOnlineKeyValuePairDataType::String)
	{
		OutData = StringValue;
	}
}

void FVariantData::GetValue(int32& OutData) const
{
	if (Type == EOnlineKeyValuePairDataType::Int32)
	{
		OutData = Value.AsInt;
	}
}

void FVariantData::GetValue(uint32& OutData) const
{
	if (Type == EOnlineKeyValuePairDataType::UInt32)
	{
		OutData = Value.AsUInt;
	}
}

void FVariantData::GetValue(int64& OutData) const
{
	if (Type == EOnlineKeyValuePairDataType::Int64)
	{
		OutData = Value.AsInt64;
	}
}

void FVariantData::GetValue(uint64& OutData) const
{
	if (Type == EOnlineKeyValuePairDataType::UInt64)
	{
		OutData = Value.AsUInt64;
	}
}

void FVariantData::GetValue(bool& OutData) const
{
	if (Type == EOnlineKeyValuePairDataType::Bool)
	{
		OutData = Value.AsBool;
	}
}

void FVariantData::GetValue(double& OutData) const
{
	if (Type == EOnlineKeyValuePairDataType::Double)
	{
		OutData = Value.AsDouble;
	}
}

void FVariantData::GetValue(float& OutData) const
{
	if (Type == EOnlineKeyValuePairDataType::Float)
	{
		OutData = Value.AsFloat;
	}
}

void FVariantData::GetValue(TArray<uint8>& OutData) const
{
	if (Type == EOnlineKeyValuePairDataType::Blob)
	{
		OutData = BlobValue;
	}
}

FString FVariantData::ToString() const
{
	switch (Type)
	{
	case EOnlineKeyValuePairDataType::Int32:
		return FString::Printf(TEXT("%d"), Value.AsInt);
	case EOnlineKeyValuePairDataType::UInt32:
		return FString::Printf(TEXT("%u"), Value.AsUInt);
	case EOnlineKeyValuePairDataType::Int64:
		return FString::Printf(TEXT("%lld"), static_cast<long long>(Value.AsInt64));
	case EOnlineKeyValuePairDataType::UInt64:
		return FString::Printf(TEXT("%llu"), static_cast<unsigned long long>(Value.AsUInt64));
	case EOnlineKeyValuePairDataType::Double:
		return FString::Printf(TEXT("%f"), Value.AsDouble);
	case EOnlineKeyValuePairDataType::Float:
		return FString::Printf(TEXT("%f"), static_cast<double>(Value.AsFloat));
	case EOnlineKeyValuePairDataType::String:
		return StringValue;
	case EOnlineKeyValuePairDataType::Bool:
		return Value.AsBool ? TEXT("true") : TEXT("false");
	case EOnlineKeyValuePairDataType::Blob:
		return FString::Printf(TEXT("%d byte blob"), BlobValue.Num());
	case EOnlineKeyValuePairDataType::Empty:
	case EOnlineKeyValuePairDataType::MAX:
		break;
	}
	return TEXT("Empty");
}

TSharedRef<FJsonObject> FVariantData::ToJson() const
{
	TSharedRef<FJsonObject> JsonObject = MakeShared<FJsonObject>();
	JsonObject->SetStringField(TypeField, GetTypeString());
	switch (Type)
	{
	case EOnlineKeyValuePairDataType::Int32:
		JsonObject->SetNumberField(ValueField, Value.AsInt);
		break;
	case EOnlineKeyValuePairDataType::UInt32:
		JsonObject->SetNumberField(ValueField, Value.AsUInt);
		break;
	case EOnlineKeyValuePairDataType::Int64:
		JsonObject->SetStringField(ValueField, FString::Printf(TEXT("%lld"), static_cast<long long>(Value.AsInt64)));
		break;
	case EOnlineKeyValuePairDataType::UInt64:
		JsonObject->SetStringField(ValueField, FString::Printf(TEXT("%llu"), static_cast<unsigned long long>(Value.AsUInt64)));
		break;
	case EOnlineKeyValuePairDataType::Double:
		JsonObject->SetNumberField(ValueField, Value.AsDouble);
		break;
	case EOnlineKeyValuePairDataType::Float:
		JsonObject->SetNumberField(ValueField, static_cast<double>(Value.AsFloat));
		break;
	case EOnlineKeyValuePairDataType::String:
		JsonObject->SetStringField(ValueField, StringValue);
		break;
	case EOnlineKeyValuePairDataType::Bool:
		JsonObject->SetBoolField(ValueField, Value.AsBool);
		break;
	case EOnlineKeyValuePairDataType::Blob:
	{
		TArray<TSharedPtr<FJsonValue>> Bytes;
		Bytes.Reserve(BlobValue.Num());
		for (const uint8 Byte : BlobValue)
		{
			Bytes.Add(MakeShared<FJsonValueNumber>(static_cast<int32>(Byte)));
		}
		JsonObject->SetArrayField(ValueField, MoveTemp(Bytes));
		break;
	}
	case EOnlineKeyValuePairDataType::Empty:
	case EOnlineKeyValuePairDataType::MAX:
		break;
	}
	return JsonObject;
}

namespace
{
	// Decimal digits, with a leading '-' when bAllowNegative; nothing else.
	template <typename IntType>
	bool ParseDecimal(const FString& Text, bool bAllowNegative, IntType& Out)
	{
		const int32 Length = Text.Len();
		int32 Index = 0;
		bool bNegative = false;
		if (bAllowNegative && Length > 0 && Text[0] == TEXT('-'))
		{
			bNegative = true;
			Index = 1;
		}
		if (Index >= Length)
		{
			return false;
		}
		// Accumulate as the negative magnitude so that the most negative value fits.
		unsigned long long Magnitude = 0;
		const unsigned long long Limit = bNegative ? static_cast<unsigned long long>(MAX_int64) + 1ull
			: (bAllowNegative ? static_cast<unsigned long long>(MAX_int64) : MAX_uint64);
		for (; Index < Length; ++Index)
		{
			const TCHAR C = Text[Index];
			if (C < TEXT('0') || C > TEXT('9'))
			{
				return false;
			}
			const unsigned long long Digit = static_cast<unsigned long long>(C - TEXT('0'));
			if (Magnitude > (Limit - Digit) / 10ull)
			{
				return false;
			}
			Magnitude = Magnitude * 10ull + Digit;
		}
		if (bNegative)
		{
			Out = static_cast<IntType>(Magnitude == static_cast<unsigned long long>(MAX_int64) + 1ull
				? MIN_int64
				: -static_cast<int64>(Magnitude));
		}
		else
		{
			Out = static_cast<IntType>(Magnitude);
		}
		return true;
	}
}

bool FVariantData::FromJson(const TSharedRef<FJsonObject>& JsonObject)
{
	FString TypeName;
	if (!JsonObject->TryGetStringField(TypeField, TypeName))
	{
		return false;
	}
	const EOnlineKeyValuePairDataType::Type NewType = EOnlineKeyValuePairDataType::FromString(TypeName);
	if (NewType == EOnlineKeyValuePairDataType::MAX)
	{
		return false;
	}
	if (NewType == EOnlineKeyValuePairDataType::Empty)
	{
		Empty();
		return true;
	}

	const TSharedPtr<FJsonValue> JsonValue = JsonObject->TryGetField(ValueField);
	if (!JsonValue.IsValid())
	{
		return false;
	}

	switch (NewType)
	{
	case EOnlineKeyValuePairDataType::Int32:
	{
		double Number = 0.0;
		if (!JsonValue->TryGetNumber(Number) || Number < static_cast<double>(MIN_int32) ||
			Number > static_cast<double>(MAX_int32) || Number != std::trunc(Number))
		{
			return false;
		}
		SetValue(static_cast<int32>(Number));
		return true;
	}
	case EOnlineKeyValuePairDataType::UInt32:
	{
		double Number = 0.0;
		if (!JsonValue->TryGetNumber(Number) || Number < 0.0 || Number > static_cast<double>(MAX_uint32) ||
			Number != std::trunc(Number))
		{
			return false;
		}
		SetValue(static_cast<uint32>(Number));
		return true;
	}
	case EOnlineKeyValuePairDataType::Int64:
	{
		FString Text;
		int64 Parsed = 0;
		if (!JsonValue->TryGetString(Text) || !ParseDecimal(Text, true, Parsed))
		{
			return false;
		}
		SetValue(Parsed);
		return true;
	}
	case EOnlineKeyValuePairDataType::UInt64:
	{
		FString Text;
		uint64 Parsed = 0;
		if (!JsonValue->TryGetString(Text) || !ParseDecimal(Text, false, Parsed))
		{
			return false;
		}
		SetValue(Parsed);
		return true;
	}
	case EOnlineKeyValuePairDataType::Double:
	{
		double Number = 0.0;
		if (!JsonValue->TryGetNumber(Number))
		{
			return false;
		}
		SetValue(Number);
		return true;
	}
	case EOnlineKeyValuePairDataType::Float:
	{
		double Number = 0.0;
		if (!JsonValue->TryGetNumber(Number))
		{
			return false;
		}
		SetValue(static_cast<float>(Number));
		return true;
	}
	case EOnlineKeyValuePairDataType::String:
	{
		FString Text;
		if (!JsonValue->TryGetString(Text))
		{
			return false;
		}
		SetValue(Text);
		return true;
	}
	case EOnlineKeyValuePairDataType::Bool:
	{
		bool bFlag = false;
		if (!JsonValue->TryGetBool(bFlag))
		{
			return false;
		}
		SetValue(bFlag);
		return true;
	}
	case EOnlineKeyValuePairDataType::Blob:
	{
		const TArray<TSharedPtr<FJsonValue>>* Bytes = nullptr;
		if (!JsonValue->TryGetArray(Bytes) || Bytes == nullptr)
		{
			return false;
		}
		TArray<uint8> Blob;
		Blob.Reserve(Bytes->Num());
		for (const TSharedPtr<FJsonValue>& ByteValue : *Bytes)
		{
			double Number = 0.0;
			if (!ByteValue.IsValid() || !ByteValue->TryGetNumber(Number) || Number < 0.0 || Number > 255.0 ||
				Number != std::trunc(Number))
			{
				return false;
			}
			Blob.Add(static_cast<uint8>(Number));
		}
		SetValue(Blob);
		return true;
	}
	case EOnlineKeyValuePairDataType::Empty:
	case EOnlineKeyValuePairDataType::MAX:
		break;
	}
	return false;
}

bool FVariantData::operator==(const FVariantData& Other) const
{
	if (Type != Other.Type)
	{
		return false;
	}
	switch (Type)
	{
	case EOnlineKeyValuePairDataType::Int32:
		return Value.AsInt == Other.Value.AsInt;
	case EOnlineKeyValuePairDataType::UInt32:
		return Value.AsUInt == Other.Value.AsUInt;
	case EOnlineKeyValuePairDataType::Int64:
		return Value.AsInt64 == Other.Value.AsInt64;
	case EOnlineKeyValuePairDataType::UInt64:
		return Value.AsUInt64 == Other.Value.AsUInt64;
	case EOnlineKeyValuePairDataType::Double:
		return Value.AsDouble == Other.Value.AsDouble;
	case EOnlineKeyValuePairDataType::Float:
		return Value.AsFloat == Other.Value.AsFloat;
	case EOnlineKeyValuePairDataType::String:
		return StringValue.Equals(Other.StringValue, ESearchCase::CaseSensitive);
	case EOnlineKeyValuePairDataType::Bool:
		return Value.AsBool == Other.Value.AsBool;
	case EOnlineKeyValuePairDataType::Blob:
		return BlobValue == Other.BlobValue;
	case EOnlineKeyValuePairDataType::Empty:
	case EOnlineKeyValuePairDataType::MAX:
		break;
	}
	return true;
}
