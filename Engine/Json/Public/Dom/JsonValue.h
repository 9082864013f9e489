// JSON values. A value is immutable once made, except for the object a FJsonValueObject
// points to; the reader shares one instance of null, true and false across a document.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonTypes.h"

#include <atomic>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

class FJsonObject;

namespace JsonDetail
{
	// Integer types a JSON number may be built from or read into; characters and bool are not numbers.
	template <typename T>
	concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
					  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
					  !std::is_same_v<T, wchar_t>;

	struct FNumberAccess;
	struct FNodeAccess;

	// Where a value's or an object's memory came from, so its last reference gives it back there.
	enum class ENodeStorage : uint8
	{
		Heap,
		// A parsed document's memory (see JsonArena.h).
		Arena,
	};

	// Destroys a value whose last reference went.
	JSON_API void DestroyValue(const FJsonValue* Value);
}

// Values and objects keep their reference count in themselves (see SharedPointer.h, which
// declares the count functions JsonValue.cpp and JsonObject.cpp define): a pointer to one is
// a single word, which roughly halves the memory of a parsed document's handles.
class JSON_API FJsonValue
{
	friend void InObjectAddReference(const FJsonValue* Value);
	friend void InObjectReleaseReference(const FJsonValue* Value);
	friend uint32 InObjectReferenceCount(const FJsonValue* Value);
	friend std::atomic<uint32>& InObjectCountWord(const FJsonValue* Value);
	friend struct JsonDetail::FNodeAccess;
	friend void JsonDetail::DestroyValue(const FJsonValue* Value);

	// First, so that Type and the subclasses' small fields share its word.
	mutable std::atomic<uint32> ReferenceCount{0};

public:
	virtual ~FJsonValue() = default;

	FJsonValue(const FJsonValue&) = delete;
	FJsonValue& operator=(const FJsonValue&) = delete;

	// The As forms give the value when it has that kind, else a neutral one (0, "", false, an
	// empty array, a null object pointer).
	double AsNumber() const;
	FString AsString() const;
	bool AsBool() const;
	const TArray<TSharedPtr<FJsonValue>>& AsArray() const;
	const TSharedPtr<FJsonObject>& AsObject() const;

	// The TryGet forms succeed only on a value of that kind (no conversion between kinds) and
	// leave the output untouched otherwise. The integer forms truncate a fraction toward zero
	// and fail when the result does not fit the type.
	virtual bool TryGetString(FString& OutString) const;
	virtual bool TryGetNumber(double& OutNumber) const;
	virtual bool TryGetNumber(float& OutNumber) const;
	virtual bool TryGetNumber(int8& OutNumber) const;
	virtual bool TryGetNumber(int16& OutNumber) const;
	virtual bool TryGetNumber(int32& OutNumber) const;
	virtual bool TryGetNumber(int64& OutNumber) const;
	virtual bool TryGetNumber(uint8& OutNumber) const;
	virtual bool TryGetNumber(uint16& OutNumber) const;
	virtual bool TryGetNumber(uint32& OutNumber) const;
	virtual bool TryGetNumber(uint64& OutNumber) const;
	virtual bool TryGetBool(bool& OutBool) const;
	virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const;
	virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const;

	bool IsNull() const { return Type == EJson::Null || Type == EJson::None; }

	// Deep, exact comparison: strings compare case-sensitively, numbers by value (an integer
	// equals a double only when the double holds exactly that integer), objects field by field
	// whatever the order. Null pointers equal only each other.
	static bool CompareEqual(const FJsonValue& Lhs, const FJsonValue& Rhs);
	static bool CompareEqual(const TSharedPtr<FJsonValue>& Lhs, const TSharedPtr<FJsonValue>& Rhs);

	EJson Type = EJson::None;

protected:
	FJsonValue() = default;
	explicit FJsonValue(EJson InType) : Type(InType) {}

private:
	JsonDetail::ENodeStorage Storage = JsonDetail::ENodeStorage::Heap;
};


inline bool operator==(const FJsonValue& Lhs, const FJsonValue& Rhs) { return FJsonValue::CompareEqual(Lhs, Rhs); }

class JSON_API FJsonValueString : public FJsonValue
{
public:
	explicit FJsonValueString(const FString& InString);
	explicit FJsonValueString(const TCHAR* InString);
	// Text that is already UTF-8 (no check is made).
	struct FUtf8Tag
	{
	};
	FJsonValueString(FUtf8Tag, std::string_view InUtf8);
	// Text owned by whatever keeps this value's own memory alive (the reader's document).
	struct FBorrowedUtf8Tag
	{
	};
	FJsonValueString(FBorrowedUtf8Tag, const char* InData, uint32 InLength) noexcept
		: FJsonValue(EJson::String), Length(InLength), Data(InData)
	{
	}
	virtual ~FJsonValueString() override;

	virtual bool TryGetString(FString& OutString) const override;

	// The text as UTF-8 (lone surrogates of the source kept as three-byte forms, so that
	// AsString gives back exactly the string that went in).
	std::string_view GetUtf8() const { return std::string_view(Data, Length); }

private:
	friend struct JsonDetail::FNodeAccess;

	void Assign(std::string_view Utf8);
	void AssignUtf16(std::u16string_view Text);

	// UTF-8 halves the memory of typical text and lets the reader keep what it parsed as is.
	bool bOwned = false;
	uint32 Length = 0;
	const char* Data = "";
};

class JSON_API FJsonValueNumber : public FJsonValue
{
public:
	explicit FJsonValueNumber(double InNumber) noexcept : FJsonValue(EJson::Number), Form(EForm::Double) { D = InNumber; }
	explicit FJsonValueNumber(float InNumber) : FJsonValueNumber(static_cast<double>(InNumber)) {}
	// Integers keep their exact 64-bit value, so ids beyond 2^53 survive a round trip.
	template <JsonDetail::Integer T>
	explicit FJsonValueNumber(T InNumber) noexcept : FJsonValue(EJson::Number)
	{
		if constexpr (std::is_signed_v<T>)
		{
			SetInt64(static_cast<int64>(InNumber));
		}
		else
		{
			SetUInt64(static_cast<uint64>(InNumber));
		}
	}

	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetNumber(float& OutNumber) const override;
	virtual bool TryGetNumber(int8& OutNumber) const override;
	virtual bool TryGetNumber(int16& OutNumber) const override;
	virtual bool TryGetNumber(int32& OutNumber) const override;
	virtual bool TryGetNumber(int64& OutNumber) const override;
	virtual bool TryGetNumber(uint8& OutNumber) const override;
	virtual bool TryGetNumber(uint16& OutNumber) const override;
	virtual bool TryGetNumber(uint32& OutNumber) const override;
	virtual bool TryGetNumber(uint64& OutNumber) const override;

private:
	friend struct JsonDetail::FNumberAccess;

	// Int64 holds every integer that fits int64; UInt64 only those above it.
	enum class EForm : uint8
	{
		Double,
		Int64,
		UInt64,
	};

	void SetInt64(int64 V)
	{
		Form = EForm::Int64;
		I = V;
	}
	void SetUInt64(uint64 V)
	{
		if (V <= static_cast<uint64>(MAX_int64))
		{
			SetInt64(static_cast<int64>(V));
		}
		else
		{
			Form = EForm::UInt64;
			U = V;
		}
	}
	template <typename T>
	bool TryGetInteger(T& Out) const;

	EForm Form;
	union
	{
		double D;
		int64 I;
		uint64 U;
	};
};

class JSON_API FJsonValueBoolean : public FJsonValue
{
public:
	explicit FJsonValueBoolean(bool InBool) : FJsonValue(EJson::Boolean), Value(InBool) {}
	virtual bool TryGetBool(bool& OutBool) const override;

private:
	bool Value;
};

class JSON_API FJsonValueNull : public FJsonValue
{
public:
	FJsonValueNull() : FJsonValue(EJson::Null) {}
};

class JSON_API FJsonValueArray : public FJsonValue
{
public:
	explicit FJsonValueArray(const TArray<TSharedPtr<FJsonValue>>& InArray) : FJsonValue(EJson::Array), Value(InArray) {}
	explicit FJsonValueArray(TArray<TSharedPtr<FJsonValue>>&& InArray) noexcept : FJsonValue(EJson::Array), Value(MoveTemp(InArray)) {}
	// Releases nested containers without recursion, so a very deep tree cannot exhaust the stack.
	virtual ~FJsonValueArray() override;

	virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const override;

private:
	TArray<TSharedPtr<FJsonValue>> Value;
};

class JSON_API FJsonValueObject : public FJsonValue
{
public:
	explicit FJsonValueObject(TSharedPtr<FJsonObject> InObject) noexcept : FJsonValue(EJson::Object), Value(MoveTemp(InObject)) {}
	virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const override;

private:
	TSharedPtr<FJsonObject> Value;
};
