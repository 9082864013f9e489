/*
 * Lets a single Serialize method of a record both load and save it as JSON. FromJson parses text
 * into an object tree and passes the record a reader, whose overloads look a field up in the
 * object on top of a stack and leave the variable alone when the field is missing or of the wrong
 * kind. ToJson passes the same method a writer, whose overloads emit the fields in the order they
 * are called. While reading, each StartObject needs its EndObject, or later fields are looked up
 * at the wrong level.
 */
#include "Serialization/JsonSerializerMacros.h"

#include "JsonPrivate.h"

namespace
{
	// The pointer is made once, on the first call, and never deleted, so the returned reference
	// stays good even while statics are being destroyed.
	const TSharedPtr<FJsonObject>& EmptyObject()
	{
		// What a reader steps into for a nested object that is not there; never written to.
		static const TSharedPtr<FJsonObject>* const Empty = new TSharedPtr<FJsonObject>(MakeShared<FJsonObject>());
		return *Empty;
	}

	// The field of this name, as FJsonObject's getters find it (null when absent or a null
	// pointer), looked up by the name's text: a record reads many fields, and an FString of
	// each name would take a heap block and a pass to hash it.
	const TSharedPtr<FJsonValue>* FindFieldPointer(const FJsonObject& Object, const TCHAR* Name)
	{
		// A string_view cannot be built from a null pointer, so a null name becomes an empty view.
		const std::u16string_view Text = Name != nullptr ? std::u16string_view(Name) : std::u16string_view();
		// The hash of the text must equal the hash the map keeps for an FString key of the same
		// text, or present fields would not be found. Lengths are compared first, so a key that
		// merely shares the hash is usually dismissed without reading its characters.
		return Object.Values.FindByHash(GetTypeHashOfText(Text),
			[Text](const FString& Key) { return Key.Len() == static_cast<int32>(Text.size()) && Key == Text.data(); });
	}
	// Gives nullptr both for a missing key and for a key whose shared pointer is empty. The node
	// is only borrowed: it lives as long as the object keeps the field.
	const FJsonValue* FindField(const FJsonObject& Object, const TCHAR* Name)
	{
		const TSharedPtr<FJsonValue>* const Field = FindFieldPointer(Object, Name);
		return Field != nullptr ? Field->Get() : nullptr;
	}

	bool TryGetStringField(const FJsonObject& Object, const TCHAR* Name, FString& Value)
	{
		const FJsonValue* const Field = FindField(Object, Name);
		return Field != nullptr && Field->TryGetString(Value);
	}

	// On success Value points at the shared pointer inside the node, not at a copy, so it must not
	// be used after the tree is gone.
	bool TryGetObjectField(const FJsonObject& Object, const TCHAR* Name, const TSharedPtr<FJsonObject>*& Value)
	{
		const FJsonValue* const Field = FindField(Object, Name);
		return Field != nullptr && Field->TryGetObject(Value);
	}

	// T selects the TryGetNumber overload, and with it the conversion: a stored 3.7 read into an
	// int32 is cut to 3, and read into a double stays 3.7.
	template <typename T>
	void ReadNumber(const FJsonObject& Object, const TCHAR* Name, T& Value)
	{
		// TryGetNumber writes only on success, so a misfit leaves the field as it was.
		if (const FJsonValue* const Field = FindField(Object, Name))
		{
			Field->TryGetNumber(Value);
		}
	}

	// Appends to Value without clearing it first. Elements that are null or do not fit T are
	// skipped, so positions can shift: [1, 3000000000, 3] read as int32 adds 1 and 3, because the
	// middle number is beyond int32.
	template <typename T>
	void ReadArray(const FJsonObject& Object, const TCHAR* Name, TArray<T>& Value)
	{
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		const FJsonValue* const Field = FindField(Object, Name);
		if (Field == nullptr || !Field->TryGetArray(Elements))
		{
			return;
		}
		// Room for every element at once, so the loop does not regrow the array; skipped elements
		// just leave some of it unused.
		Value.Reserve(Value.Num() + Elements->Num());
		for (const TSharedPtr<FJsonValue>& Element : *Elements)
		{
			T Item{};
			bool bRead = false;
			if (Element.IsValid())
			{
				// The choice is made at compile time because the getters take T by reference: a
				// branch calling TryGetNumber with an FString would not compile.
				if constexpr (std::is_same_v<T, FString>)
				{
					bRead = Element->TryGetString(Item);
				}
				else if constexpr (std::is_same_v<T, bool>)
				{
					bRead = Element->TryGetBool(Item);
				}
				else
				{
					bRead = Element->TryGetNumber(Item);
				}
			}
			if (bRead)
			{
				Value.Add(MoveTemp(Item));
			}
		}
	}

	// An empty array is still written, as a start and an end under its name, so the field does not
	// vanish from the output.
	template <typename T>
	void WriteArray(FJsonWriterBase& Writer, const TCHAR* Name, const TArray<T>& Value)
	{
		Writer.WriteArrayStart(Name);
		for (const T& Item : Value)
		{
			Writer.WriteValue(Item);
		}
		Writer.WriteArrayEnd();
	}

	void WriteTree(FJsonWriterBase& Writer, const TCHAR* Name, const FJsonValue* Value)
	{
		// SerializeValue writes nothing for a null pointer and returns false, so the null has to
		// be written here for the field to appear.
		if (Value == nullptr)
		{
			Writer.WriteNull(Name);
			return;
		}
		// The last argument keeps the writer open, since more fields of the record may follow this
		// one.
		FJsonSerializer::SerializeValue(Value, FString(Name), Writer, false);
	}
}

// --- reading -------------------------------------------------------------------------------------

FJsonSerializerReader::FJsonSerializerReader(TSharedPtr<FJsonObject> InObject)
{
	// Replacing an invalid object with the empty one means the stack always has a usable entry at
	// the bottom; the Serialize overloads dereference GetObject() without a check.
	Objects.Add(InObject.IsValid() ? MoveTemp(InObject) : EmptyObject());
}

// Without a name there is nothing to look up, so the current object is pushed a second time:
// fields go on being read from it, and the matching EndObject removes only the duplicate.
void FJsonSerializerReader::StartObject()
{
	// Copied out first, because Add may move the array's storage and a reference to its last
	// element would then dangle.
	TSharedPtr<FJsonObject> Current = Objects.Last();
	Objects.Add(MoveTemp(Current));
}

// When the field is absent or is not an object, the empty object is pushed. Reads inside it find
// nothing and leave their variables as they were, and EndObject still has an entry to pop.
void FJsonSerializerReader::StartObject(const FString& Name)
{
	const TSharedPtr<FJsonObject>* Nested = nullptr;
	Objects.Add(Objects.Last()->TryGetObjectField(Name, Nested) ? *Nested : EmptyObject());
}

void FJsonSerializerReader::EndObject()
{
	// The entry pushed by the constructor is never popped, so a surplus EndObject does nothing.
	if (Objects.Num() > 1)
	{
		Objects.Pop();
	}
}

void FJsonSerializerReader::Serialize(const TCHAR* Name, FString& Value)
{
	// The result can be dropped: on failure Value has not been written and keeps what the record
	// had.
	TryGetStringField(*GetObject(), Name, Value);
}

// The text is read into a local string and converted only on success, so a failed read does not
// blank Value.
void FJsonSerializerReader::Serialize(const TCHAR* Name, FText& Value)
{
	FString String;
	if (TryGetStringField(*GetObject(), Name, String))
	{
		Value = FText::FromString(MoveTemp(String));
	}
}

void FJsonSerializerReader::Serialize(const TCHAR* Name, FName& Value)
{
	FString String;
	if (TryGetStringField(*GetObject(), Name, String))
	{
		Value = FName(String);
	}
}

void FJsonSerializerReader::Serialize(const TCHAR* Name, bool& Value)
{
	if (const FJsonValue* const Field = FindField(*GetObject(), Name))
	{
		Field->TryGetBool(Value);
	}
}

// Each overload checks against the width of its own variable: 70000 leaves an int16 or uint16
// unchanged but is stored in an int32.
void FJsonSerializerReader::Serialize(const TCHAR* Name, int8& Value) { ReadNumber(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, int16& Value) { ReadNumber(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, int32& Value) { ReadNumber(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, int64& Value) { ReadNumber(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, uint8& Value) { ReadNumber(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, uint16& Value) { ReadNumber(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, uint32& Value) { ReadNumber(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, uint64& Value) { ReadNumber(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, float& Value) { ReadNumber(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, double& Value) { ReadNumber(*GetObject(), Name, Value); }

// Parsing goes into a local, so text that is not an ISO 8601 date leaves Value as it was, whatever
// the parser wrote before failing.
void FJsonSerializerReader::Serialize(const TCHAR* Name, FDateTime& Value)
{
	FString String;
	FDateTime Parsed;
	if (TryGetStringField(*GetObject(), Name, String) && FDateTime::ParseIso8601(*String, Parsed))
	{
		Value = Parsed;
	}
}

void FJsonSerializerReader::Serialize(const TCHAR* Name, TArray<FString>& Value) { ReadArray(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, TArray<bool>& Value) { ReadArray(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, TArray<int32>& Value) { ReadArray(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, TArray<int64>& Value) { ReadArray(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, TArray<uint32>& Value) { ReadArray(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, TArray<float>& Value) { ReadArray(*GetObject(), Name, Value); }
void FJsonSerializerReader::Serialize(const TCHAR* Name, TArray<double>& Value) { ReadArray(*GetObject(), Name, Value); }

// Merges into Value: keys absent from the JSON stay, a key present in both takes the JSON text,
// and entries that are not strings are skipped.
void FJsonSerializerReader::Serialize(const TCHAR* Name, TMap<FString, FString>& Value)
{
	const TSharedPtr<FJsonObject>* Object = nullptr;
	if (!TryGetObjectField(*GetObject(), Name, Object))
	{
		return;
	}
	for (const auto& Pair : (*Object)->Values)
	{
		FString String;
		if (Pair.Value.IsValid() && Pair.Value->TryGetString(String))
		{
			Value.Add(Pair.Key, MoveTemp(String));
		}
	}
}

// Value comes to share the object with the tree instead of getting a copy, so the object outlives
// the reader, and a change made through either is seen by both.
void FJsonSerializerReader::Serialize(const TCHAR* Name, TSharedPtr<FJsonObject>& Value)
{
	const TSharedPtr<FJsonObject>* Object = nullptr;
	if (TryGetObjectField(*GetObject(), Name, Object))
	{
		Value = *Object;
	}
}

void FJsonSerializerReader::Serialize(const TCHAR* Name, TSharedPtr<FJsonValue>& Value)
{
	// The shared pointer itself is needed here, not the bare node, because the record takes its
	// own reference. An empty pointer counts as a missing field.
	const TSharedPtr<FJsonValue>* const Found = FindFieldPointer(*GetObject(), Name);
	TSharedPtr<FJsonValue> Field = Found != nullptr ? *Found : TSharedPtr<FJsonValue>();
	if (Field.IsValid())
	{
		Value = MoveTemp(Field);
	}
}

// --- writing -------------------------------------------------------------------------------------

const TSharedPtr<FJsonObject>& FJsonSerializerWriterBase::GetObject()
{
	// A writer has no source object, so this is an empty pointer; a Serialize method that runs in
	// both directions must test it before use.
	return JsonDetail::GetNullObject();
}

// The arrays are non-const only to match the reader's signatures; WriteArray takes them as const
// and changes nothing.
void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TArray<FString>& Value) { WriteArray(Writer, Name, Value); }
void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TArray<bool>& Value) { WriteArray(Writer, Name, Value); }
void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TArray<int32>& Value) { WriteArray(Writer, Name, Value); }
void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TArray<int64>& Value) { WriteArray(Writer, Name, Value); }
void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TArray<uint32>& Value) { WriteArray(Writer, Name, Value); }
void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TArray<float>& Value) { WriteArray(Writer, Name, Value); }
void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TArray<double>& Value) { WriteArray(Writer, Name, Value); }

// Pairs come out in the map's own iteration order, and an empty map still gives an empty object.
void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TMap<FString, FString>& Value)
{
	Writer.WriteObjectStart(Name);
	for (const auto& Pair : Value)
	{
		Writer.WriteValue(Pair.Key, Pair.Value);
	}
	Writer.WriteObjectEnd();
}

void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TSharedPtr<FJsonObject>& Value)
{
	if (!Value.IsValid())
	{
		Writer.WriteNull(Name);
		return;
	}
	// The tree walk starts from a value node, so the object gets a temporary one on the stack. It
	// is passed as a raw pointer and the walk ends before this function returns, so nothing
	// outlives it.
	const FJsonValueObject Wrapped(Value);
	WriteTree(Writer, Name, &Wrapped);
}

void FJsonSerializerWriterBase::Serialize(const TCHAR* Name, TSharedPtr<FJsonValue>& Value)
{
	WriteTree(Writer, Name, Value.Get());
}

// --- the record base -----------------------------------------------------------------------------

FJsonSerializable::~FJsonSerializable() = default;

// The writer is not closed here; that is left to the caller, as the string version below does.
void FJsonSerializable::ToJson(const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>>& JsonWriter, bool bFlatObject) const
{
	FJsonSerializerWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>> Serializer(JsonWriter);
	// Serialize both reads and writes, so it cannot be const; writing does not change the record.
	const_cast<FJsonSerializable*>(this)->Serialize(Serializer, bFlatObject);
}

void FJsonSerializable::ToJson(const TSharedRef<TJsonWriter<>>& JsonWriter, bool bFlatObject) const
{
	FJsonSerializerWriter<> Serializer(JsonWriter);
	const_cast<FJsonSerializable*>(this)->Serialize(Serializer, bFlatObject);
}

// Json is filled through the pointer given to Create. Each writer is closed and goes out of scope
// within its branch, so the text is finished before it is returned.
FString FJsonSerializable::ToJson(bool bPrettyPrint) const
{
	FString Json;
	if (bPrettyPrint)
	{
		TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Json);
		ToJson(Writer, false);
		Writer->Close();
	}
	else
	{
		TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer =
			TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Json);
		ToJson(Writer, false);
		Writer->Close();
	}
	return Json;
}

// Text that cannot be read as an object returns false before any field of the record is touched.
bool FJsonSerializable::FromJson(const FString& Json)
{
	TSharedPtr<FJsonObject> Object;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Json), Object))
	{
		return false;
	}
	return FromJson(Object);
}

// True means only that there was an object to read, not that any field was found: an object
// without fields also gives true.
bool FJsonSerializable::FromJson(TSharedPtr<FJsonObject> JsonObject)
{
	if (!JsonObject.IsValid())
	{
		return false;
	}
	FJsonSerializerReader Serializer(MoveTemp(JsonObject));
	Serialize(Serializer, false);
	return true;
}
