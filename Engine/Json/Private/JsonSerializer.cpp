/*
 * Turns JSON text into value trees and trees back into text. Reading is done by the reader's
 * ReadValue, and the object and array outputs are replaced only on success. Writing goes through
 * FTreeWriter, which opens the root and then loops over a stack of open containers, writing one
 * child per turn and closing a container once its children run out. Frames hold pointers and
 * iterators into the tree, so the tree must not change during a walk.
 */
#include "Serialization/JsonSerializer.h"

#include "JsonPrivate.h"

#include <optional>
#include <vector>

bool FJsonSerializer::Deserialize(const TSharedRef<FJsonReader>& Reader, TSharedPtr<FJsonObject>& OutObject)
{
	TSharedPtr<FJsonValue> Value;
	// AsObject gives a null pointer for a value of another kind, so the reader is told which kind
	// the root must have.
	if (!Reader->ReadValue(Value, EJson::Object))
	{
		return false;
	}
	OutObject = Value->AsObject();
	return true;
}

bool FJsonSerializer::Deserialize(const TSharedRef<FJsonReader>& Reader, TArray<TSharedPtr<FJsonValue>>& OutArray)
{
	TSharedPtr<FJsonValue> Value;
	if (!Reader->ReadValue(Value, EJson::Array))
	{
		return false;
	}
	// Copies the shared pointers, not the nodes, so the elements live on when the root value is
	// dropped at return.
	OutArray = Value->AsArray();
	return true;
}

bool FJsonSerializer::Deserialize(const TSharedRef<FJsonReader>& Reader, TSharedPtr<FJsonValue>& OutValue)
{
	return Reader->ReadValue(OutValue);
}

namespace
{
	using FObjectIterator = TMap<FString, TSharedPtr<FJsonValue>>::TConstIterator;

	// One open container of the walk.
	struct FFrame
	{
		// A set Array marks an array frame, with Index as the next element to write; otherwise the
		// frame is an object's, and It and End are set.
		const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
		int32 Index = 0;
		std::optional<FObjectIterator> It;
		std::optional<FObjectIterator> End;
	};

	// Writes trees with an explicit stack: programmatic trees may be deeper than any call stack.
	class FTreeWriter
	{
	public:
		explicit FTreeWriter(FJsonWriterBase& InWriter) : Writer(InWriter) {}

		void WriteObjectTree(const FJsonObject& Object, const FJsonIdentifierView* Identifier)
		{
			OpenObject(Object, Identifier);
			Run();
		}

		void WriteArrayTree(const TArray<TSharedPtr<FJsonValue>>& Array, const FJsonIdentifierView* Identifier)
		{
			OpenArray(Array, Identifier);
			Run();
		}

		// A scalar root is finished by WriteOne and leaves the stack empty, so Run returns at
		// once.
		void WriteValueTree(const FJsonValue* Value, const FJsonIdentifierView* Identifier)
		{
			WriteOne(Value, Identifier);
			Run();
		}

	private:
		void OpenObject(const FJsonObject& Object, const FJsonIdentifierView* Identifier)
		{
			Identifier ? Writer.WriteObjectStart(*Identifier) : Writer.WriteObjectStart();
			FFrame& Frame = Stack.emplace_back();
			Frame.It.emplace(Object.Values.begin());
			Frame.End.emplace(Object.Values.end());
		}

		void OpenArray(const TArray<TSharedPtr<FJsonValue>>& Array, const FJsonIdentifierView* Identifier)
		{
			Identifier ? Writer.WriteArrayStart(*Identifier) : Writer.WriteArrayStart();
			Stack.emplace_back().Array = &Array;
		}

		// Writes a scalar completely but only opens a container, leaving its children to Run; that
		// keeps the call depth constant however deep the tree is.
		void WriteOne(const FJsonValue* Value, const FJsonIdentifierView* Identifier)
		{
			const EJson Type = Value != nullptr ? Value->Type : EJson::Null;
			switch (Type)
			{
			case EJson::String:
				Writer.WriteUtf8StringValue(Identifier, static_cast<const FJsonValueString*>(Value)->GetUtf8());
				return;
			case EJson::Number:
			{
				using FNumberAccess = JsonDetail::FNumberAccess;
				const FJsonValueNumber& Number = *static_cast<const FJsonValueNumber*>(Value);
				// Written from the stored form, so integers never pass through a double, which
				// would turn 9007199254740993 into 9007199254740992.
				switch (FNumberAccess::GetForm(Number))
				{
				case FNumberAccess::EForm::Int64: Writer.WriteInt64(Identifier, FNumberAccess::GetInt64(Number)); return;
				case FNumberAccess::EForm::UInt64: Writer.WriteUInt64(Identifier, FNumberAccess::GetUInt64(Number)); return;
				case FNumberAccess::EForm::Double: Writer.WriteDouble(Identifier, FNumberAccess::GetDouble(Number)); return;
				}
				return;
			}
			case EJson::Boolean:
				Identifier ? Writer.WriteValue(*Identifier, Value->AsBool()) : Writer.WriteValue(Value->AsBool());
				return;
			case EJson::Array:
				OpenArray(Value->AsArray(), Identifier);
				return;
			case EJson::Object:
				if (const FJsonObject* Object = Value->AsObject().Get())
				{
					OpenObject(*Object, Identifier);
					return;
				}
				// An object value around a null pointer leaves the switch here and is written as
				// null.
				break;
			case EJson::Null:
			case EJson::None:
				break;
			}
			Identifier ? Writer.WriteNull(*Identifier) : Writer.WriteNull();
		}

		// For {"a":[1]} the turns are: the pair opens the array on top of the object, 1 is
		// written, the array is popped and closed, and then the object is.
		void Run()
		{
			while (!Stack.empty())
			{
				// WriteOne may push a frame, so nothing of the current one is held across it.
				FFrame& Frame = Stack.back();
				if (Frame.Array != nullptr)
				{
					if (Frame.Index < Frame.Array->Num())
					{
						// The index moves on before the call, since a push may reallocate Stack
						// and leave Frame dangling.
						const FJsonValue* Element = (*Frame.Array)[Frame.Index++].Get();
						WriteOne(Element, nullptr);
					}
					else
					{
						Stack.pop_back();
						Writer.WriteArrayEnd();
					}
					continue;
				}
				if (!(*Frame.It == *Frame.End))
				{
					const auto& Pair = **Frame.It;
					// Advanced before WriteOne for the same reason; Pair is still used afterwards
					// and so must refer into the map, not into the frame.
					++*Frame.It;
					const FJsonIdentifierView Key(Pair.Key);
					WriteOne(Pair.Value.Get(), &Key);
				}
				else
				{
					Stack.pop_back();
					Writer.WriteObjectEnd();
				}
			}
		}

		FJsonWriterBase& Writer;
		std::vector<FFrame> Stack;
	};
}

bool FJsonSerializer::SerializeObject(const FJsonObject* Object, FJsonWriterBase& Writer, bool bCloseWriter)
{
	// A null object writes nothing and leaves the writer open, even when bCloseWriter is set.
	if (Object == nullptr)
	{
		return false;
	}
	FTreeWriter(Writer).WriteObjectTree(*Object, nullptr);
	return !bCloseWriter || Writer.Close();
}

bool FJsonSerializer::SerializeArray(const TArray<TSharedPtr<FJsonValue>>& Array, FJsonWriterBase& Writer, bool bCloseWriter)
{
	FTreeWriter(Writer).WriteArrayTree(Array, nullptr);
	return !bCloseWriter || Writer.Close();
}

bool FJsonSerializer::SerializeValue(const FJsonValue* Value, const FString& Identifier, FJsonWriterBase& Writer, bool bCloseWriter)
{
	if (Value == nullptr)
	{
		return false;
	}
	const FJsonIdentifierView Key(Identifier);
	// An empty identifier means the value is written without a name. Key is built on Identifier,
	// which must therefore last through the walk.
	FTreeWriter(Writer).WriteValueTree(Value, Identifier.IsEmpty() ? nullptr : &Key);
	return !bCloseWriter || Writer.Close();
}
