// A JSON object: fields in document (insertion) order, names compared as FString map keys are
// (ignoring letter case). Setting a field that exists replaces its value in place.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonValue.h"

class JSON_API FJsonObject
{
public:
	FJsonObject() = default;
	// A copy is a new object: it takes the fields, not the count or where the memory came from.
	FJsonObject(const FJsonObject& Other) : Values(Other.Values) {}
	FJsonObject(FJsonObject&& Other) noexcept : Values(MoveTemp(Other.Values)) {}
	FJsonObject& operator=(const FJsonObject& Other)
	{
		Values = Other.Values;
		return *this;
	}
	FJsonObject& operator=(FJsonObject&& Other) noexcept
	{
		Values = MoveTemp(Other.Values);
		return *this;
	}
	// Releases nested containers without recursion, so a very deep tree cannot exhaust the stack.
	~FJsonObject();

	TMap<FString, TSharedPtr<FJsonValue>> Values;

	// --- any field ---------------------------------------------------------------------------

	bool HasField(const FString& FieldName) const;
	// True when the field exists with that kind.
	template <EJson JsonType>
	bool HasTypedField(const FString& FieldName) const
	{
		const TSharedPtr<FJsonValue> Field = TryGetField(FieldName);
		return Field.IsValid() && Field->Type == JsonType;
	}
	// The field, or null when there is none.
	TSharedPtr<FJsonValue> TryGetField(const FString& FieldName) const;
	TSharedPtr<FJsonValue> GetField(const FString& FieldName) const { return TryGetField(FieldName); }
	// The field when it has that kind, else null.
	template <EJson JsonType>
	TSharedPtr<FJsonValue> GetField(const FString& FieldName) const
	{
		TSharedPtr<FJsonValue> Field = TryGetField(FieldName);
		return Field.IsValid() && Field->Type == JsonType ? Field : TSharedPtr<FJsonValue>();
	}
	void SetField(const FString& FieldName, const TSharedPtr<FJsonValue>& Value);
	void RemoveField(const FString& FieldName);

	// --- typed fields --------------------------------------------------------------------------
	// TryGet succeeds only when the field exists with that kind (the integer forms: a number
	// that fits the type after truncation toward zero) and leaves the output untouched
	// otherwise. Get gives the neutral value (0, "", false, empty, null) in those cases.

	double GetNumberField(const FString& FieldName) const;
	int32 GetIntegerField(const FString& FieldName) const;
	bool TryGetNumberField(const FString& FieldName, double& OutNumber) const;
	bool TryGetNumberField(const FString& FieldName, float& OutNumber) const;
	bool TryGetNumberField(const FString& FieldName, int8& OutNumber) const;
	bool TryGetNumberField(const FString& FieldName, int16& OutNumber) const;
	bool TryGetNumberField(const FString& FieldName, int32& OutNumber) const;
	bool TryGetNumberField(const FString& FieldName, int64& OutNumber) const;
	bool TryGetNumberField(const FString& FieldName, uint8& OutNumber) const;
	bool TryGetNumberField(const FString& FieldName, uint16& OutNumber) const;
	bool TryGetNumberField(const FString& FieldName, uint32& OutNumber) const;
	bool TryGetNumberField(const FString& FieldName, uint64& OutNumber) const;
	void SetNumberField(const FString& FieldName, double Number);
	// Integers are stored exactly (64-bit ids included).
	template <JsonDetail::Integer T>
	void SetNumberField(const FString& FieldName, T Number)
	{
		SetField(FieldName, MakeShared<FJsonValueNumber>(Number));
	}

	FString GetStringField(const FString& FieldName) const;
	bool TryGetStringField(const FString& FieldName, FString& OutString) const;
	// Succeeds when the field is an array of strings only; the output is replaced then.
	bool TryGetStringArrayField(const FString& FieldName, TArray<FString>& OutArray) const;
	void SetStringField(const FString& FieldName, const FString& StringValue);

	bool GetBoolField(const FString& FieldName) const;
	bool TryGetBoolField(const FString& FieldName, bool& OutBool) const;
	void SetBoolField(const FString& FieldName, bool InValue);

	const TArray<TSharedPtr<FJsonValue>>& GetArrayField(const FString& FieldName) const;
	bool TryGetArrayField(const FString& FieldName, const TArray<TSharedPtr<FJsonValue>>*& OutArray) const;
	void SetArrayField(const FString& FieldName, const TArray<TSharedPtr<FJsonValue>>& Array);
	void SetArrayField(const FString& FieldName, TArray<TSharedPtr<FJsonValue>>&& Array);

	const TSharedPtr<FJsonObject>& GetObjectField(const FString& FieldName) const;
	bool TryGetObjectField(const FString& FieldName, const TSharedPtr<FJsonObject>*& OutObject) const;
	void SetObjectField(const FString& FieldName, const TSharedPtr<FJsonObject>& JsonObject);

private:
	friend void InObjectAddReference(const FJsonObject* Object);
	friend void InObjectReleaseReference(const FJsonObject* Object);
	friend uint32 InObjectReferenceCount(const FJsonObject* Object);
	friend std::atomic<uint32>& InObjectCountWord(const FJsonObject* Object);
	friend struct JsonDetail::FNodeAccess;

	template <typename T>
	bool TryGetNumberFieldImpl(const FString& FieldName, T& OutNumber) const;

	mutable std::atomic<uint32> ReferenceCount{0};
	JsonDetail::ENodeStorage Storage = JsonDetail::ENodeStorage::Heap;
};
