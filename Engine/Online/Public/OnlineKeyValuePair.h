// A typed value of an online key-value setting (presence properties, party data, session
// settings).
#pragma once

#include "CoreMinimal.h"

class FJsonObject;

namespace EOnlineKeyValuePairDataType
{
	// The numbers are part of wire forms (LAN packets): do not renumber.
	enum Type : uint8
	{
		Empty = 0,
		Int32 = 1,
		UInt32 = 2,
		Int64 = 3,
		UInt64 = 4,
		Double = 5,
		String = 6,
		Float = 7,
		Blob = 8,
		Bool = 9,
		MAX,
	};

	// "Empty", "Int32", ... "Bool"; an empty text for any other value.
	const TCHAR* ToString(EOnlineKeyValuePairDataType::Type EnumVal);
	// The type of a name as ToString gives it (ignoring case); MAX for an unknown name.
	EOnlineKeyValuePairDataType::Type FromString(const FString& EnumStr);
}

class FVariantData
{
public:
	FVariantData() = default;
	FVariantData(const FVariantData& Other) = default;
	FVariantData(FVariantData&& Other) = default;
	FVariantData& operator=(const FVariantData& Other) = default;
	FVariantData& operator=(FVariantData&& Other) = default;

	explicit FVariantData(const FString& InData) { SetValue(InData); }
	explicit FVariantData(const TCHAR* InData) { SetValue(InData); }
	explicit FVariantData(int32 InData) { SetValue(InData); }
	explicit FVariantData(uint32 InData) { SetValue(InData); }
	explicit FVariantData(int64 InData) { SetValue(InData); }
	explicit FVariantData(uint64 InData) { SetValue(InData); }
	explicit FVariantData(bool InData) { SetValue(InData); }
	explicit FVariantData(double InData) { SetValue(InData); }
	explicit FVariantData(float InData) { SetValue(InData); }
	explicit FVariantData(const TArray<uint8>& InData) { SetValue(InData); }

	EOnlineKeyValuePairDataType::Type GetType() const { return Type; }
	const TCHAR* GetTypeString() const { return EOnlineKeyValuePairDataType::ToString(Type); }

	void SetValue(const FString& InData);
	void SetValue(const TCHAR* InData);
	void SetValue(int32 InData);
	void SetValue(uint32 InData);
	void SetValue(int64 InData);
	void SetValue(uint64 InData);
	void SetValue(bool InData);
	void SetValue(double InData);
	void SetValue(float InData);
	void SetValue(const TArray<uint8>& InData);
	void SetValue(uint32 Size, const uint8* InData);

	// Each writes OutData only when the value has that type.
	void GetValue(FString& OutData) const;
	void GetValue(int32& OutData) const;
	void GetValue(uint32& OutData) const;
	void GetValue(int64& OutData) const;
	void GetValue(uint64& OutData) const;
	void GetValue(bool& OutData) const;
	void GetValue(double& OutData) const;
	void GetValue(float& OutData) const;
	void GetValue(TArray<uint8>& OutData) const;

	// Back to Empty.
	void Empty();

	// The value as text: numbers in decimal, "true"/"false", the string itself, "%d byte blob",
	// "Empty".
	FString ToString() const;

	// {"type": <type name>, "value": <value>}. Int64 and UInt64 travel as decimal strings (a
	// JSON number would lose digits); a blob as an array of byte numbers; Empty has no value.
	TSharedRef<FJsonObject> ToJson() const;
	// Reads the form of ToJson; other fields (such as a "Name") are ignored. False, with the
	// value unchanged, when the type is unknown or the value is missing or malformed.
	bool FromJson(const TSharedRef<FJsonObject>& JsonObject);

	// Same type and same value.
	bool operator==(const FVariantData& Other) const;
	bool operator!=(const FVariantData& Other) const { return !(*this == Other); }

private:
	EOnlineKeyValuePairDataType::Type Type = EOnlineKeyValuePairDataType::Empty;
	union
	{
		int32 AsInt;
		uint32 AsUInt;
		int64 AsInt64;
		uint64 AsUInt64;
		bool AsBool;
		double AsDouble;
		float AsFloat;
	} Value = {.AsUInt64 = 0};
	FString StringValue;
	TArray<uint8> BlobValue;
};
