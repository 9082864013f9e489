// The JSON-serialisable record base. A record lists its keys once, in Serialize, which both
// reads and writes:
//
//     struct FMyRecord : public FJsonSerializable
//     {
//         FString Name;
//         TArray<FString> Tags;
//         BEGIN_JSON_SERIALIZER
//             JSON_SERIALIZE("name", Name);
//             JSON_SERIALIZE_ARRAY("tags", Tags);
//         END_JSON_SERIALIZER
//     };
//
// Reading: a key that is absent or holds another JSON kind leaves the field as it was;
// numbers go into integer fields truncated toward zero, and a number that does not fit the
// field leaves it as it was; dates are ISO 8601 strings; arrays are appended to (entries
// already there stay), elements of another kind are skipped, except that an array of records
// adds a default record for an element that is not an object; a nested record or a map is
// read only from an object; unknown keys are ignored.
// Writing: keys in declared order, arrays and maps even when empty; with bFlatObject the keys
// go into the object that is already open.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

class JSON_API FJsonSerializerBase
{
public:
	virtual ~FJsonSerializerBase() = default;

	virtual bool IsLoading() const = 0;
	virtual bool IsSaving() const = 0;

	// Writing: open and close objects and arrays. Reading: StartObject(Name) steps into that
	// field when it is an object (into nothing otherwise, so the keys inside read as absent)
	// and EndObject steps back out; the unnamed StartObject stays on the current object, and
	// the array forms do nothing.
	virtual void StartObject() = 0;
	virtual void StartObject(const FString& Name) = 0;
	virtual void EndObject() = 0;
	virtual void StartArray() = 0;
	virtual void StartArray(const FString& Name) = 0;
	virtual void EndArray() = 0;

	// Reading: the object the keys are read from. Writing: null.
	virtual const TSharedPtr<FJsonObject>& GetObject() = 0;

	virtual void Serialize(const TCHAR* Name, FString& Value) = 0;
	virtual void Serialize(const TCHAR* Name, FText& Value) = 0;
	virtual void Serialize(const TCHAR* Name, FName& Value) = 0;
	virtual void Serialize(const TCHAR* Name, bool& Value) = 0;
	virtual void Serialize(const TCHAR* Name, int8& Value) = 0;
	virtual void Serialize(const TCHAR* Name, int16& Value) = 0;
	virtual void Serialize(const TCHAR* Name, int32& Value) = 0;
	virtual void Serialize(const TCHAR* Name, int64& Value) = 0;
	virtual void Serialize(const TCHAR* Name, uint8& Value) = 0;
	virtual void Serialize(const TCHAR* Name, uint16& Value) = 0;
	virtual void Serialize(const TCHAR* Name, uint32& Value) = 0;
	virtual void Serialize(const TCHAR* Name, uint64& Value) = 0;
	virtual void Serialize(const TCHAR* Name, float& Value) = 0;
	virtual void Serialize(const TCHAR* Name, double& Value) = 0;
	// As an ISO 8601 string.
	virtual void Serialize(const TCHAR* Name, FDateTime& Value) = 0;
	virtual void Serialize(const TCHAR* Name, TArray<FString>& Value) = 0;
	virtual void Serialize(const TCHAR* Name, TArray<bool>& Value) = 0;
	virtual void Serialize(const TCHAR* Name, TArray<int32>& Value) = 0;
	virtual void Serialize(const TCHAR* Name, TArray<int64>& Value) = 0;
	virtual void Serialize(const TCHAR* Name, TArray<uint32>& Value) = 0;
	virtual void Serialize(const TCHAR* Name, TArray<float>& Value) = 0;
	virtual void Serialize(const TCHAR* Name, TArray<double>& Value) = 0;
	// As a nested object with one string field per entry; read entries are added (an existing
	// name takes the new value).
	virtual void Serialize(const TCHAR* Name, TMap<FString, FString>& Value) = 0;
	// Raw JSON: reading takes the field's object (or any value) as it is; writing writes it,
	// a null pointer as null.
	virtual void Serialize(const TCHAR* Name, TSharedPtr<FJsonObject>& Value) = 0;
	virtual void Serialize(const TCHAR* Name, TSharedPtr<FJsonValue>& Value) = 0;

	// A nested record, read only from an object.
	template <typename RecordType>
	void SerializeObject(const TCHAR* Name, RecordType& Record)
	{
		StartObject(FString(Name));
		Record.Serialize(*this, true);
		EndObject();
	}

	// An array of records. Reading appends one record per element, a default one for an
	// element that is not an object.
	template <typename RecordType>
	void SerializeArray(const TCHAR* Name, TArray<RecordType>& Array)
	{
		if (IsLoading())
		{
			const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
			if (GetObject()->TryGetArrayField(FString(Name), Elements))
			{
				Array.Reserve(Array.Num() + Elements->Num());
				for (const TSharedPtr<FJsonValue>& Element : *Elements)
				{
					Array.Emplace();
					RecordType& Record = Array.Last();
					const TSharedPtr<FJsonObject>* Object = nullptr;
					if (Element.IsValid() && Element->TryGetObject(Object))
					{
						Record.FromJson(*Object);
					}
				}
			}
			return;
		}
		StartArray(FString(Name));
		for (RecordType& Record : Array)
		{
			Record.Serialize(*this, false);
		}
		EndArray();
	}

	// Records keyed by field name. Reading adds a fresh record per field (a default one for a
	// value that is not an object); an existing name takes the new record.
	template <typename RecordType>
	void SerializeMap(const TCHAR* Name, TMap<FString, RecordType>& Map)
	{
		if (IsLoading())
		{
			const TSharedPtr<FJsonObject>* Object = nullptr;
			if (GetObject()->TryGetObjectField(FString(Name), Object))
			{
				for (const auto& Pair : (*Object)->Values)
				{
					RecordType Record;
					const TSharedPtr<FJsonObject>* Fields = nullptr;
					if (Pair.Value.IsValid() && Pair.Value->TryGetObject(Fields))
					{
						Record.FromJson(*Fields);
					}
					Map.Add(Pair.Key, MoveTemp(Record));
				}
			}
			return;
		}
		StartObject(FString(Name));
		for (auto& Pair : Map)
		{
			StartObject(Pair.Key);
			Pair.Value.Serialize(*this, true);
			EndObject();
		}
		EndObject();
	}
};

// Reads a record's keys from an object.
class JSON_API FJsonSerializerReader : public FJsonSerializerBase
{
public:
	explicit FJsonSerializerReader(TSharedPtr<FJsonObject> InObject);

	virtual bool IsLoading() const override { return true; }
	virtual bool IsSaving() const override { return false; }
	virtual void StartObject() override;
	virtual void StartObject(const FString& Name) override;
	virtual void EndObject() override;
	virtual void StartArray() override {}
	virtual void StartArray(const FString&) override {}
	virtual void EndArray() override {}
	virtual const TSharedPtr<FJsonObject>& GetObject() override { return Objects.Last(); }

	virtual void Serialize(const TCHAR* Name, FString& Value) override;
	virtual void Serialize(const TCHAR* Name, FText& Value) override;
	virtual void Serialize(const TCHAR* Name, FName& Value) override;
	virtual void Serialize(const TCHAR* Name, bool& Value) override;
	virtual void Serialize(const TCHAR* Name, int8& Value) override;
	virtual void Serialize(const TCHAR* Name, int16& Value) override;
	virtual void Serialize(const TCHAR* Name, int32& Value) override;
	virtual void Serialize(const TCHAR* Name, int64& Value) override;
	virtual void Serialize(const TCHAR* Name, uint8& Value) override;
	virtual void Serialize(const TCHAR* Name, uint16& Value) override;
	virtual void Serialize(const TCHAR* Name, uint32& Value) override;
	virtual void Serialize(const TCHAR* Name, uint64& Value) override;
	virtual void Serialize(const TCHAR* Name, float& Value) override;
	virtual void Serialize(const TCHAR* Name, double& Value) override;
	virtual void Serialize(const TCHAR* Name, FDateTime& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<FString>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<bool>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<int32>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<int64>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<uint32>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<float>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<double>& Value) override;
	virtual void Serialize(const TCHAR* Name, TMap<FString, FString>& Value) override;
	virtual void Serialize(const TCHAR* Name, TSharedPtr<FJsonObject>& Value) override;
	virtual void Serialize(const TCHAR* Name, TSharedPtr<FJsonValue>& Value) override;

private:
	// The object read from, innermost last; the first is the record's own.
	TArray<TSharedPtr<FJsonObject>> Objects;
};

// Writes a record's keys to a writer.
class JSON_API FJsonSerializerWriterBase : public FJsonSerializerBase
{
public:
	explicit FJsonSerializerWriterBase(FJsonWriterBase& InWriter) : Writer(InWriter) {}

	virtual bool IsLoading() const override { return false; }
	virtual bool IsSaving() const override { return true; }
	virtual void StartObject() override { Writer.WriteObjectStart(); }
	virtual void StartObject(const FString& Name) override { Writer.WriteObjectStart(Name); }
	virtual void EndObject() override { Writer.WriteObjectEnd(); }
	virtual void StartArray() override { Writer.WriteArrayStart(); }
	virtual void StartArray(const FString& Name) override { Writer.WriteArrayStart(Name); }
	virtual void EndArray() override { Writer.WriteArrayEnd(); }
	virtual const TSharedPtr<FJsonObject>& GetObject() override;

	virtual void Serialize(const TCHAR* Name, FString& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, FText& Value) override { Writer.WriteValue(Name, Value.ToString()); }
	virtual void Serialize(const TCHAR* Name, FName& Value) override { Writer.WriteValue(Name, Value.ToString()); }
	virtual void Serialize(const TCHAR* Name, bool& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, int8& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, int16& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, int32& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, int64& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, uint8& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, uint16& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, uint32& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, uint64& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, float& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, double& Value) override { Writer.WriteValue(Name, Value); }
	virtual void Serialize(const TCHAR* Name, FDateTime& Value) override { Writer.WriteValue(Name, Value.ToIso8601()); }
	virtual void Serialize(const TCHAR* Name, TArray<FString>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<bool>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<int32>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<int64>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<uint32>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<float>& Value) override;
	virtual void Serialize(const TCHAR* Name, TArray<double>& Value) override;
	virtual void Serialize(const TCHAR* Name, TMap<FString, FString>& Value) override;
	virtual void Serialize(const TCHAR* Name, TSharedPtr<FJsonObject>& Value) override;
	virtual void Serialize(const TCHAR* Name, TSharedPtr<FJsonValue>& Value) override;

	FJsonWriterBase& GetWriter() { return Writer; }

private:
	FJsonWriterBase& Writer;
};

template <class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class FJsonSerializerWriter : public FJsonSerializerWriterBase
{
public:
	explicit FJsonSerializerWriter(TSharedRef<TJsonWriter<CharType, PrintPolicy>> InWriter)
		: FJsonSerializerWriterBase(*InWriter), Holder(MoveTemp(InWriter))
	{
	}

private:
	TSharedRef<TJsonWriter<CharType, PrintPolicy>> Holder;
};

// The base of every JSON record.
struct JSON_API FJsonSerializable
{
	virtual ~FJsonSerializable();

	// Writes the record (its own object, or only its keys when bFlatObject) without closing the writer.
	virtual void ToJson(const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>>& JsonWriter, bool bFlatObject) const;
	virtual void ToJson(const TSharedRef<TJsonWriter<>>& JsonWriter, bool bFlatObject) const;
	// The record as text, pretty (CR LF, tabs) or condensed.
	virtual FString ToJson(bool bPrettyPrint = true) const;
	// False when the text is not a JSON object; fields are read otherwise.
	virtual bool FromJson(const FString& Json);
	// False for a null object.
	virtual bool FromJson(TSharedPtr<FJsonObject> JsonObject);

	virtual void Serialize(FJsonSerializerBase& Serializer, bool bFlatObject) = 0;
};

#define BEGIN_JSON_SERIALIZER \
	virtual void Serialize(FJsonSerializerBase& Serializer, bool bFlatObject) override \
	{ \
		if (!bFlatObject) \
		{ \
			Serializer.StartObject(); \
		}

#define END_JSON_SERIALIZER \
		if (!bFlatObject) \
		{ \
			Serializer.EndObject(); \
		} \
	}

// A scalar, string, date, name, text, array of strings or numbers, string map or raw JSON field.
#define JSON_SERIALIZE(JsonName, JsonValue) Serializer.Serialize(TEXT(JsonName), JsonValue)
#define JSON_SERIALIZE_ARRAY(JsonName, JsonArray) Serializer.Serialize(TEXT(JsonName), JsonArray)
#define JSON_SERIALIZE_MAP(JsonName, JsonMap) Serializer.Serialize(TEXT(JsonName), JsonMap)
// A field that is read but never written.
#define JSON_SERIALIZE_READONLY(JsonName, JsonValue) \
	do \
	{ \
		if (Serializer.IsLoading()) \
		{ \
			Serializer.Serialize(TEXT(JsonName), JsonValue); \
		} \
	} while (false)
#define JSON_SERIALIZE_ARRAY_SERIALIZABLE(JsonName, JsonArray, ElementType) \
	Serializer.SerializeArray<ElementType>(TEXT(JsonName), JsonArray)
#define JSON_SERIALIZE_MAP_SERIALIZABLE(JsonName, JsonMap, ElementType) \
	Serializer.SerializeMap<ElementType>(TEXT(JsonName), JsonMap)
#define JSON_SERIALIZE_OBJECT_SERIALIZABLE(JsonName, JsonSerializableObject) \
	Serializer.SerializeObject(TEXT(JsonName), JsonSerializableObject)
