/*
 * Implements FJsonObject, a map from field names to shared, reference-counted JSON values, plus
 * the free functions that count references to an object and destroy it. Reading goes from a typed
 * accessor through one map lookup to the value's own TryGet conversion; the Get forms wrap the
 * TryGet forms and supply a default. Writing wraps the argument in a new value node and ends in
 * SetField. An object is freed according to where it was made, heap or document arena, and its
 * destructor hands children to release helpers so that deep trees do not recurse.
 */
#include "Dom/JsonObject.h"

#include "JsonArena.h"
#include "JsonPrivate.h"

void InObjectAddReference(const FJsonObject* Object)
{
	// Relaxed is enough: whoever adds a reference already holds one, so the object cannot go away
	// meanwhile and nothing needs ordering.
	Object->ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

void InObjectReleaseReference(const FJsonObject* Object)
{
	if (!JsonDetail::ReleaseCountWord(Object->ReferenceCount, Object))
	{
		// Other holders remain and may destroy the object at once, so it must not be touched from
		// here on.
		return;
	}
	if (Object->Storage == JsonDetail::ENodeStorage::Arena)
	{
		// Arena memory did not come from new, so the destructor is run by hand. It must come
		// first, because this node keeps the arena alive while its children are released.
		Object->~FJsonObject();
		JsonDetail::FArena::ReleaseNodeAt(Object);
	}
	else
	{
		delete Object;
	}
}

uint32 InObjectReferenceCount(const FJsonObject* Object)
{
	// The count word also carries the watched flag of weak pointers; masked, a watched object with
	// two holders reads 2.
	return Object->ReferenceCount.load(std::memory_order_acquire) & ~SharedPointerInternals::WatchedFlag;
}

std::atomic<uint32>& InObjectCountWord(const FJsonObject* Object)
{
	return Object->ReferenceCount;
}

FJsonObject::~FJsonObject()
{
	// Declared before Plain and so destroyed after it: the plain children's count goes back to the
	// arena before the queued containers are released.
	JsonDetail::FReleaseQueue Queue;
	JsonDetail::FPlainChildRelease Plain(this, Storage);
	for (auto& Pair : Values)
	{
		// Take nulls the pointers it releases and Add moves out arrays and objects. What neither
		// takes, such as a number someone else also holds, stays in the map and is released with
		// it after this body.
		if (!Plain.Take(Pair.Value))
		{
			Queue.Add(Pair.Value);
		}
		Queue.ReleaseName(Pair.Key);
	}
}

bool FJsonObject::HasField(const FString& FieldName) const
{
	const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
	// A stored null pointer counts as missing, while a JSON null is a real value and counts as
	// present.
	return Field != nullptr && Field->IsValid();
}

TSharedPtr<FJsonValue> FJsonObject::TryGetField(const FString& FieldName) const
{
	const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
	return Field != nullptr ? *Field : TSharedPtr<FJsonValue>();
}

void FJsonObject::SetField(const FString& FieldName, const TSharedPtr<FJsonValue>& Value)
{
	Values.Add(FieldName, Value);
}

void FJsonObject::RemoveField(const FString& FieldName)
{
	Values.Remove(FieldName);
}

namespace
{
	// The field's value when present and not a null pointer.
	const FJsonValue* FindValue(const TMap<FString, TSharedPtr<FJsonValue>>& Values, const FString& FieldName)
	{
		const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
		// The raw pointer takes no reference, so it is good only while the map keeps the value.
		return Field != nullptr ? Field->Get() : nullptr;
	}
}

// Defined in this source only, so callers elsewhere reach it through the overloads below. A
// missing field leaves OutNumber untouched.
template <typename T>
bool FJsonObject::TryGetNumberFieldImpl(const FString& FieldName, T& OutNumber) const
{
	const FJsonValue* Field = FindValue(Values, FieldName);
	return Field != nullptr && Field->TryGetNumber(OutNumber);
}

double FJsonObject::GetNumberField(const FString& FieldName) const
{
	// Stays the result when the field is missing, which therefore looks the same as a stored zero.
	double Number = 0.0;
	TryGetNumberFieldImpl(FieldName, Number);
	return Number;
}

int32 FJsonObject::GetIntegerField(const FString& FieldName) const
{
	int32 Number = 0;
	TryGetNumberFieldImpl(FieldName, Number);
	return Number;
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, double& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }
bool FJsonObject::TryGetNumberField(const FString& FieldName, float& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }
bool FJsonObject::TryGetNumberField(const FString& FieldName, int8& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }
bool FJsonObject::TryGetNumberField(const FString& FieldName, int16& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }
bool FJsonObject::TryGetNumberField(const FString& FieldName, int32& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }
bool FJsonObject::TryGetNumberField(const FString& FieldName, int64& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }
bool FJsonObject::TryGetNumberField(const FString& FieldName, uint8& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }
bool FJsonObject::TryGetNumberField(const FString& FieldName, uint16& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }
bool FJsonObject::TryGetNumberField(const FString& FieldName, uint32& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }
bool FJsonObject::TryGetNumberField(const FString& FieldName, uint64& OutNumber) const { return TryGetNumberFieldImpl(FieldName, OutNumber); }

void FJsonObject::SetNumberField(const FString& FieldName, double Number)
{
	// The number arrives as a double, so integers beyond 2^53 may already be rounded:
	// 9007199254740993 is stored as 9007199254740992.
	SetField(FieldName, MakeShared<FJsonValueNumber>(Number));
}

FString FJsonObject::GetStringField(const FString& FieldName) const
{
	FString String;
	TryGetStringField(FieldName, String);
	return String;
}

bool FJsonObject::TryGetStringField(const FString& FieldName, FString& OutString) const
{
	const FJsonValue* Field = FindValue(Values, FieldName);
	return Field != nullptr && Field->TryGetString(OutString);
}

bool FJsonObject::TryGetStringArrayField(const FString& FieldName, TArray<FString>& OutArray) const
{
	const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
	if (!TryGetArrayField(FieldName, Array))
	{
		return false;
	}
	// Filled aside so that OutArray changes only when every element reads as a string; an empty
	// array succeeds and empties OutArray.
	TArray<FString> Strings;
	Strings.Reserve(Array->Num());
	for (const TSharedPtr<FJsonValue>& Element : *Array)
	{
		Strings.Emplace();
		if (!Element.IsValid() || !Element->TryGetString(Strings.Last()))
		{
			return false;
		}
	}
	OutArray = MoveTemp(Strings);
	return true;
}

void FJsonObject::SetStringField(const FString& FieldName, const FString& StringValue)
{
	SetField(FieldName, MakeShared<FJsonValueString>(StringValue));
}

bool FJsonObject::GetBoolField(const FString& FieldName) const
{
	bool bValue = false;
	TryGetBoolField(FieldName, bValue);
	return bValue;
}

bool FJsonObject::TryGetBoolField(const FString& FieldName, bool& OutBool) const
{
	const FJsonValue* Field = FindValue(Values, FieldName);
	return Field != nullptr && Field->TryGetBool(OutBool);
}

void FJsonObject::SetBoolField(const FString& FieldName, bool InValue)
{
	SetField(FieldName, MakeShared<FJsonValueBoolean>(InValue));
}

const TArray<TSharedPtr<FJsonValue>>& FJsonObject::GetArrayField(const FString& FieldName) const
{
	const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
	// Both branches are lvalues of one const type, so the reference binds to the array itself and
	// not to a temporary copy.
	return TryGetArrayField(FieldName, Array) ? *Array : JsonDetail::GetEmptyArray();
}

bool FJsonObject::TryGetArrayField(const FString& FieldName, const TArray<TSharedPtr<FJsonValue>>*& OutArray) const
{
	const FJsonValue* Field = FindValue(Values, FieldName);
	return Field != nullptr && Field->TryGetArray(OutArray);
}

void FJsonObject::SetArrayField(const FString& FieldName, const TArray<TSharedPtr<FJsonValue>>& Array)
{
	SetField(FieldName, MakeShared<FJsonValueArray>(Array));
}

void FJsonObject::SetArrayField(const FString& FieldName, TArray<TSharedPtr<FJsonValue>>&& Array)
{
	// Array is an lvalue by name here; without MoveTemp it would be passed on just as in the const
	// overload.
	SetField(FieldName, MakeShared<FJsonValueArray>(MoveTemp(Array)));
}

const TSharedPtr<FJsonObject>& FJsonObject::GetObjectField(const FString& FieldName) const
{
	const TSharedPtr<FJsonObject>* Object = nullptr;
	// A missing field gives a reference to a null pointer, so callers check it before use.
	return TryGetObjectField(FieldName, Object) ? *Object : JsonDetail::GetNullObject();
}

bool FJsonObject::TryGetObjectField(const FString& FieldName, const TSharedPtr<FJsonObject>*& OutObject) const
{
	const FJsonValue* Field = FindValue(Values, FieldName);
	return Field != nullptr && Field->TryGetObject(OutObject);
}

void FJsonObject::SetObjectField(const FString& FieldName, const TSharedPtr<FJsonObject>& JsonObject)
{
	if (JsonObject.IsValid())
	{
		SetField(FieldName, MakeShared<FJsonValueObject>(JsonObject));
	}
	else
	{
		// A null object is written as JSON null, so HasField is true for it afterwards; the shared
		// node saves an allocation.
		SetField(FieldName, JsonDetail::SharedNull());
	}
}
