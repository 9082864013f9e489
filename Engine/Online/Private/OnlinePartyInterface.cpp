#include "Interfaces/OnlinePartyInterface.h"

#include "Dom/JsonObject.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

#include "OnlineIdBytes.h"

namespace
{
	const TCHAR* const RevisionField = TEXT("Rev");
	const TCHAR* const AttributesField = TEXT("Attrs");
}

bool FOnlinePartyId::operator==(const FOnlinePartyId& Other) const
{
	return OnlineIdBytes::AreEqual(*this, Other);
}

void FOnlinePartyData::SetAttribute(const FString& AttrName, const FVariantData& AttrValue)
{
	FVariantData* Existing = KeyValAttrs.Find(AttrName);
	if (Existing != nullptr && *Existing == AttrValue)
	{
		return;
	}
	KeyValAttrs.Add(AttrName, AttrValue);
	DirtyKeys.Add(AttrName);
}

bool FOnlinePartyData::GetAttribute(const FString& AttrName, FVariantData& OutAttrValue) const
{
	const FVariantData* Found = KeyValAttrs.Find(AttrName);
	if (Found == nullptr)
	{
		return false;
	}
	OutAttrValue = *Found;
	return true;
}

void FOnlinePartyData::ToJson(FString& JsonString, bool bDirtyOnly) const
{
	TSharedRef<FJsonObject> Attributes = MakeShared<FJsonObject>();
	for (const auto& Pair : KeyValAttrs)
	{
		if (!bDirtyOnly || DirtyKeys.Contains(Pair.Key))
		{
			Attributes->SetObjectField(Pair.Key, Pair.Value.ToJson());
		}
	}
	TSharedRef<FJsonObject> Root = MakeShared<FJsonObject>();
	Root->SetNumberField(RevisionField, RevisionCount);
	Root->SetObjectField(AttributesField, Attributes);

	JsonString.Empty();
	TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer =
		TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&JsonString);
	FJsonSerializer::Serialize(Root, Writer);
}

void FOnlinePartyData::ToJsonFull(FString& JsonString) const
{
	ToJson(JsonString, false);
}

void FOnlinePartyData::ToJsonDirty(FString& JsonString) const
{
	ToJson(JsonString, true);
}

bool FOnlinePartyData::FromJson(const FString& JsonString)
{
	TSharedPtr<FJsonObject> Root;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(JsonString), Root) || !Root.IsValid())
	{
		return false;
	}
	const TSharedPtr<FJsonObject>* Attributes = nullptr;
	if (!Root->TryGetObjectField(AttributesField, Attributes) || Attributes == nullptr || !Attributes->IsValid())
	{
		return false;
	}

	// Read everything first, so that a bad attribute changes nothing.
	FOnlineKeyValuePairs Received;
	for (const auto& Pair : (*Attributes)->Values)
	{
		const TSharedPtr<FJsonObject>* AttributeObject = nullptr;
		FVariantData Value;
		if (!Pair.Value.IsValid() || !Pair.Value->TryGetObject(AttributeObject) || AttributeObject == nullptr ||
			!AttributeObject->IsValid() || !Value.FromJson(AttributeObject->ToSharedRef()))
		{
			return false;
		}
		Received.Add(Pair.Key, Value);
	}

	int32 Revision = RevisionCount;
	Root->TryGetNumberField(RevisionField, Revision);
	for (const auto& Pair : Received)
	{
		KeyValAttrs.Add(Pair.Key, Pair.Value);
	}
	RevisionCount = Revision;
	return true;
}

void FOnlinePartyData::ClearDirty()
{
	DirtyKeys.Empty();
	++RevisionCount;
}

void FOnlinePartyData::OnPacketSent(int32 PacketSize, int32 NumRecipients, bool bIncrementalUpdate)
{
	const int32 Bytes = PacketSize * NumRecipients;
	TotalBytes += Bytes;
	if (bIncrementalUpdate)
	{
		TotalEffectiveBytes += Bytes;
	}
	TotalPackets += NumRecipients;
}
