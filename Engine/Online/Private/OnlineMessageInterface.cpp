#include "Interfaces/OnlineMessageInterface.h"

#include <cstring>

namespace
{
	void WriteBytes(TArray<uint8>& Out, const void* Data, SIZE_T Size)
	{
		const uint8* Bytes = static_cast<const uint8*>(Data);
		for (SIZE_T Index = 0; Index < Size; ++Index)
		{
			Out.Add(Bytes[Index]);
		}
	}

	template <typename T>
	void WriteLittleEndian(TArray<uint8>& Out, T Value)
	{
		uint64 Bits = 0;
		std::memcpy(&Bits, &Value, sizeof(T));
		for (SIZE_T Index = 0; Index < sizeof(T); ++Index)
		{
			Out.Add(static_cast<uint8>(Bits >> (8 * Index)));
		}
	}

	void WriteSized(TArray<uint8>& Out, const uint8* Data, int32 Size)
	{
		WriteLittleEndian<uint32>(Out, static_cast<uint32>(Size));
		WriteBytes(Out, Data, static_cast<SIZE_T>(Size));
	}

	// Reads from remote bytes; every read checks what is left.
	class FPayloadReader
	{
	public:
		explicit FPayloadReader(const TArray<uint8>& InBytes) : Bytes(InBytes) {}

		template <typename T>
		bool ReadLittleEndian(T& OutValue)
		{
			if (Remaining() < sizeof(T))
			{
				return false;
			}
			uint64 Bits = 0;
			for (SIZE_T Index = 0; Index < sizeof(T); ++Index)
			{
				Bits |= static_cast<uint64>(Bytes[Offset + static_cast<int32>(Index)]) << (8 * Index);
			}
			Offset += static_cast<int32>(sizeof(T));
			std::memcpy(&OutValue, &Bits, sizeof(T));
			return true;
		}

		bool ReadSized(TArray<uint8>& OutData)
		{
			uint32 Size = 0;
			if (!ReadLittleEndian(Size) || Remaining() < Size)
			{
				return false;
			}
			OutData.Reset();
			OutData.Reserve(static_cast<int32>(Size));
			for (uint32 Index = 0; Index < Size; ++Index)
			{
				OutData.Add(Bytes[Offset + static_cast<int32>(Index)]);
			}
			Offset += static_cast<int32>(Size);
			return true;
		}

		bool ReadString(FString& OutString)
		{
			TArray<uint8> Utf8;
			if (!ReadSized(Utf8))
			{
				return false;
			}
			OutString = FString::FromUtf8(reinterpret_cast<const ANSICHAR*>(Utf8.GetData()), Utf8.Num());
			return true;
		}

		bool IsAtEnd() const { return Remaining() == 0; }

	private:
		SIZE_T Remaining() const { return static_cast<SIZE_T>(Bytes.Num() - Offset); }

		const TArray<uint8>& Bytes;
		int32 Offset = 0;
	};

	void WriteString(TArray<uint8>& Out, const FString& Text)
	{
		const std::string Utf8 = Text.ToUtf8();
		WriteSized(Out, reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int32>(Utf8.size()));
	}

	void WriteValue(TArray<uint8>& Out, const FVariantData& Value)
	{
		Out.Add(static_cast<uint8>(Value.GetType()));
		switch (Value.GetType())
		{
		case EOnlineKeyValuePairDataType::Int32:
		{
			int32 V = 0;
			Value.GetValue(V);
			WriteLittleEndian(Out, V);
			break;
		}
		case EOnlineKeyValuePairDataType::UInt32:
		{
			uint32 V = 0;
			Value.GetValue(V);
			WriteLittleEndian(Out, V);
			break;
		}
		case EOnlineKeyValuePairDataType::Int64:
		{
			int64 V = 0;
			Value.GetValue(V);
			WriteLittleEndian(Out, V);
			break;
		}
		case EOnlineKeyValuePairDataType::UInt64:
		{
			uint64 V = 0;
			Value.GetValue(V);
			WriteLittleEndian(Out, V);
			break;
		}
		case EOnlineKeyValuePairDataType::Double:
		{
			double V = 0.0;
			Value.GetValue(V);
			WriteLittleEndian(Out, V);
			break;
		}
		case EOnlineKeyValuePairDataType::Float:
		{
			float V = 0.0f;
			Value.GetValue(V);
			WriteLittleEndian(Out, V);
			break;
		}
		case EOnlineKeyValuePairDataType::Bool:
		{
			bool V = false;
			Value.GetValue(V);
			Out.Add(V ? 1 : 0);
			break;
		}
		case EOnlineKeyValuePairDataType::String:
		{
			FString V;
			Value.GetValue(V);
			WriteString(Out, V);
			break;
		}
		case EOnlineKeyValuePairDataType::Blob:
		{
			TArray<uint8> V;
			Value.GetValue(V);
			WriteSized(Out, V.GetData(), V.Num());
			break;
		}
		case EOnlineKeyValuePairDataType::Empty:
		case EOnlineKeyValuePairDataType::MAX:
			break;
		}
	}

	template <typename T>
	bool ReadNumber(FPayloadReader& Reader, FVariantData& OutValue)
	{
		T V{};
		if (!Reader.ReadLittleEndian(V))
		{
			return false;
		}
		OutValue.SetValue(V);
		return true;
	}

	bool ReadValue(FPayloadReader& Reader, FVariantData& OutValue)
	{
		uint8 TypeByte = 0;
		if (!Reader.ReadLittleEndian(TypeByte))
		{
			return false;
		}
		switch (static_cast<EOnlineKeyValuePairDataType::Type>(TypeByte))
		{
		case EOnlineKeyValuePairDataType::Empty:
			OutValue.Empty();
			return true;
		case EOnlineKeyValuePairDataType::Int32:
			return ReadNumber<int32>(Reader, OutValue);
		case EOnlineKeyValuePairDataType::UInt32:
			return ReadNumber<uint32>(Reader, OutValue);
		case EOnlineKeyValuePairDataType::Int64:
			return ReadNumber<int64>(Reader, OutValue);
		case EOnlineKeyValuePairDataType::UInt64:
			return ReadNumber<uint64>(Reader, OutValue);
		case EOnlineKeyValuePairDataType::Double:
			return ReadNumber<double>(Reader, OutValue);
		case EOnlineKeyValuePairDataType::Float:
			return ReadNumber<float>(Reader, OutValue);
		case EOnlineKeyValuePairDataType::Bool:
		{
			uint8 Flag = 0;
			if (!Reader.ReadLittleEndian(Flag) || Flag > 1)
			{
				return false;
			}
			OutValue.SetValue(Flag == 1);
			return true;
		}
		case EOnlineKeyValuePairDataType::String:
		{
			FString Text;
			if (!Reader.ReadString(Text))
			{
				return false;
			}
			OutValue.SetValue(Text);
			return true;
		}
		case EOnlineKeyValuePairDataType::Blob:
		{
			TArray<uint8> Blob;
			if (!Reader.ReadSized(Blob))
			{
				return false;
			}
			OutValue.SetValue(Blob);
			return true;
		}
		case EOnlineKeyValuePairDataType::MAX:
			break;
		}
		return false;
	}
}

void FOnlineMessagePayload::SetAttribute(const FString& AttrName, const FVariantData& AttrValue)
{
	KeyValData.Add(AttrName, AttrValue);
}

bool FOnlineMessagePayload::GetAttribute(const FString& AttrName, FVariantData& OutAttrValue) const
{
	const FVariantData* Found = KeyValData.Find(AttrName);
	if (Found == nullptr)
	{
		return false;
	}
	OutAttrValue = *Found;
	return true;
}

void FOnlineMessagePayload::ToBytes(TArray<uint8>& OutBytes) const
{
	OutBytes.Reset();
	WriteLittleEndian<uint32>(OutBytes, static_cast<uint32>(KeyValData.Num()));
	for (const auto& Pair : KeyValData)
	{
		WriteString(OutBytes, Pair.Key);
		WriteValue(OutBytes, Pair.Value);
	}
}

bool FOnlineMessagePayload::FromBytes(const TArray<uint8>& InBytes)
{
	KeyValData.Empty();
	FPayloadReader Reader(InBytes);
	uint32 Count = 0;
	if (!Reader.ReadLittleEndian(Count))
	{
		return false;
	}
	TMap<FString, FVariantData> Read;
	for (uint32 Index = 0; Index < Count; ++Index)
	{
		FString Name;
		FVariantData Value;
		if (!Reader.ReadString(Name) || !ReadValue(Reader, Value))
		{
			return false;
		}
		Read.Add(Name, Value);
	}
	if (!Reader.IsAtEnd())
	{
		return false;
	}
	KeyValData = MoveTemp(Read);
	return true;
}
