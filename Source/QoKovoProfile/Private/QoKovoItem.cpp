/*
 * Registers the item classes with the reflection system and turns profile item records into
 * objects that scripts can read. A record comes in through PopulateFromKovoItem, which keeps a
 * pointer to it and fills the object's properties from the JSON attributes. ParseAttributes of the
 * boost and card pack items lets the parent class run first and drops a definition of the wrong
 * type. GetStackSpace reads that same definition, so a dropped one means no room.
 */
#include "QoKovoItem.h"

#include "JsonObjectConverter.h"

namespace
{
constexpr uint32 PureGetter = FUNC_Native | FUNC_Public | FUNC_BlueprintCallable | FUNC_BlueprintPure | FUNC_Const;

// The lambda behind a getter writes ReturnValue and AddParameter registers the same member, so its
// type must match what the getter returns.
struct FIntReturnParms
{
	int32 ReturnValue = 0;
};
struct FStringReturnParms
{
	FString ReturnValue;
};
struct FObjectReturnParms
{
	UObject* ReturnValue = nullptr;
};

// GetInternalData of a concrete item, callable by scripts.
template <typename ItemType>
void AddGetInternalData(UClass& Class)
{
	UFunction* Function = KovoReflection::AddFunction(Class, TEXT("GetInternalData"), PureGetter | FUNC_Final,
		+[](ItemType& Item, FObjectReturnParms& Parms) { Parms.ReturnValue = Item.GetInternalData(); });
	KovoReflection::AddParameter(*Function, TEXT("ReturnValue"), &FObjectReturnParms::ReturnValue, CPF_OutParm | CPF_ReturnParm);
}
} // namespace

void UQoKovoItemAware::RegisterReflection(UClass& Class)
{
	using namespace KovoReflection;
	// The abstract flag and the empty factory mark this class as a base only; the boost, card pack
	// and token items set neither.
	Class.ClassFlags |= CLASS_Abstract;
	Class.Factory = nullptr;
	AddProperty(Class, TEXT("TemplateId"), &UQoKovoItemAware::TemplateId, CPF_BlueprintVisible | CPF_BlueprintReadOnly | CPF_Protected);

	UFunction* Function = AddFunction(Class, TEXT("GetCount"), PureGetter, +[](UQoKovoItemAware& Item, FIntReturnParms& Parms) { Parms.ReturnValue = Item.GetCount(); });
	AddParameter(*Function, TEXT("ReturnValue"), &FIntReturnParms::ReturnValue, CPF_OutParm | CPF_ReturnParm);
	Function = AddFunction(Class, TEXT("GetLevel"), PureGetter, +[](UQoKovoItemAware& Item, FIntReturnParms& Parms) { Parms.ReturnValue = Item.GetLevel(); });
	AddParameter(*Function, TEXT("ReturnValue"), &FIntReturnParms::ReturnValue, CPF_OutParm | CPF_ReturnParm);
	Function = AddFunction(Class, TEXT("GetKovoId"), PureGetter, +[](UQoKovoItemAware& Item, FStringReturnParms& Parms) { Parms.ReturnValue = Item.GetKovoId(); });
	AddParameter(*Function, TEXT("ReturnValue"), &FStringReturnParms::ReturnValue, CPF_OutParm | CPF_ReturnParm);
}

// The pointer and the id are stored before the conversion, so they are set even when this returns
// false over the attributes.
bool UQoKovoItemAware::PopulateFromKovoItem(const FKovoItem& Item)
{
	// Kept by the record's own shared pointer when it has one; a record that lives elsewhere is copied.
	KovoItem = Item.DoesSharedInstanceExist() ? TSharedPtr<const FKovoItem>(Item.AsShared()) : MakeShared<FKovoItem>(Item);
	KovoId = Item.ItemId;
	return FJsonObjectConverter::JsonAttributesToUStruct(Item.Attributes, GetStaticClass(), static_cast<UObject*>(this), 0, 0);
}

// KovoId and TemplateId stay set, so a destroyed item can still be named in a log line.
void UQoKovoItemAware::ProcessItemDestroy()
{
	KovoItem.Reset();
}

bool UQoKovoItemAware::ProcessAttributeChange(const FString& /*Name*/, const TSharedPtr<FJsonValue>& /*Value*/, int64 /*Revision*/)
{
	return false;
}

// Nothing is stored whatever the quantity: 1, 0 or a negative value passes silently, and 5 only
// leaves a warning.
void UQoKovoItemAware::UpdateQuantity(int32 Quantity)
{
	if (Quantity > 1)
	{
		LOG_LINE(LogQoProfile, Warning, TEXT("%s stands for one item; quantity %d refused"), *KovoId, Quantity);
	}
}

void UQoKovoItem::RegisterReflection(UClass& Class)
{
	using namespace KovoReflection;
	Class.ClassFlags |= CLASS_Abstract;
	Class.Factory = nullptr;
	AddProperty(Class, TEXT("Count"), &UQoKovoItem::Count);
	AddProperty(Class, TEXT("Level"), &UQoKovoItem::Level, CPF_BlueprintVisible | CPF_BlueprintReadOnly);
	AddProperty(Class, TEXT("ItemDefinition"), &UQoKovoItem::ItemDefinition, CPF_Protected);

	UFunction* Function = AddFunction(Class, TEXT("GetCount"), PureGetter, +[](UQoKovoItem& Item, FIntReturnParms& Parms) { Parms.ReturnValue = Item.GetCount(); });
	AddParameter(*Function, TEXT("ReturnValue"), &FIntReturnParms::ReturnValue, CPF_OutParm | CPF_ReturnParm);
	Function = AddFunction(Class, TEXT("GetLevel"), PureGetter, +[](UQoKovoItem& Item, FIntReturnParms& Parms) { Parms.ReturnValue = Item.GetLevel(); });
	AddParameter(*Function, TEXT("ReturnValue"), &FIntReturnParms::ReturnValue, CPF_OutParm | CPF_ReturnParm);
}

int32 UQoKovoItem::GetStackSpace() const
{
	if (ItemDefinition == nullptr)
	{
		return 0;
	}
	const int32 MaxStackSize = ItemDefinition->GetMaxStackSize();
	if (MaxStackSize == -1)
	{
		// The room is fixed here, whatever Count is. As 1073741823 it leaves space for two such
		// results to be added within an int32.
		return 0x3FFFFFFF;
	}
	// Subtracted in 64 bits because a negative Count could overflow an int32. A maximum of 100
	// with Count 30 gives 70; with Count 120 the difference is -20 and the result 0.
	const int64 Space = static_cast<int64>(MaxStackSize) - Count;
	return Space > 0 ? static_cast<int32>(FMath::Min<int64>(Space, MAX_int32)) : 0;
}

void UQoKovoBoostItem::RegisterReflection(UClass& Class)
{
	AddGetInternalData<UQoKovoBoostItem>(Class);
}

void UQoKovoBoostItem::ParseAttributes(int64 Revision)
{
	Super::ParseAttributes(Revision);
	// The cast fails for a null definition as well as for one of another class, so both are logged
	// and end as null. It has to follow the parent's parsing, whose result it checks.
	if (Cast<UQoKovoBoostDefinition>(ItemDefinition) == nullptr)
	{
		LOG_LINE(LogQoProfile, Warning, TEXT("Failed to find BoostItemDefinition for UQoKovoBoostItem with Template %s!"), *TemplateId);
		ItemDefinition = nullptr;
	}
}

void UQoKovoCardPackItem::RegisterReflection(UClass& Class)
{
	AddGetInternalData<UQoKovoCardPackItem>(Class);
}

void UQoKovoCardPackItem::ParseAttributes(int64 Revision)
{
	Super::ParseAttributes(Revision);
	if (Cast<UQoKovoCardPackDefinition>(ItemDefinition) == nullptr)
	{
		LOG_LINE(LogQoProfile, Warning, TEXT("Failed to find CardPackDefinition for CardPack with Template %s!"), *TemplateId);
		ItemDefinition = nullptr;
	}
}

void UQoKovoTokenItem::RegisterReflection(UClass& Class)
{
	AddGetInternalData<UQoKovoTokenItem>(Class);
}

IMPLEMENT_KOVO_CLASS(UQoKovoItemAware)
IMPLEMENT_KOVO_CLASS(UQoKovoItem)
IMPLEMENT_KOVO_CLASS(UQoKovoBoostItem)
IMPLEMENT_KOVO_CLASS(UQoKovoCardPackItem)
IMPLEMENT_KOVO_CLASS(UQoKovoTokenItem)
