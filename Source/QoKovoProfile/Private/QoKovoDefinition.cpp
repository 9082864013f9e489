/*
 * Describes the game's item definitions to the reflection system and writes them out as JSON
 * template attributes. The enums and the composite struct are registered through file-scope
 * objects, while each class adds its own properties in RegisterReflection and its stacking rules
 * and item type in its constructor. For an export, LoadDependenciesForExport has to run before
 * WriteJsonTemplateAttributes, because the writer only finds referenced definitions that are
 * already in memory. Items refer to each other in the output by persistent name, normally the type
 * name, a dot and the asset name.
 */
#include "QoKovoDefinition.h"

#include "QoKovoItem.h"

namespace
{
// The function-local static is built on the first call and shared after that, so the registrant
// and the property that uses this enum get the same object whichever asks first. The numbers must
// agree with EQoItemType, since values are cast to integers and looked up here by number.
UEnum* MakeItemTypeEnum()
{
	static UEnum Enum(TEXT("EQoItemType"), TEXT("QoKovoProfile"), UEnum::ECppForm::EnumClass,
		{{TEXT("Card"), 0}, {TEXT("CardPack"), 1}, {TEXT("GiftBox"), 2}, {TEXT("Currency"), 3}, {TEXT("Taunt"), 4}, {TEXT("Skin"), 5},
			{TEXT("WeaponSkin"), 6}, {TEXT("Token"), 7}, {TEXT("CodeToken"), 8}, {TEXT("Item"), 9}, {TEXT("Boost"), 10}, {TEXT("Max_None"), 11}});
	return &Enum;
}
UEnum* MakeRarityEnum()
{
	static UEnum Enum(TEXT("EQoItemRarity"), TEXT("QoKovoProfile"), UEnum::ECppForm::EnumClass,
		{{TEXT("Basic"), 0}, {TEXT("Common"), 1}, {TEXT("Rare"), 2}, {TEXT("UltraRare"), 3}, {TEXT("DravikMegaRare"), 4}});
	return &Enum;
}
// These names reach the exported JSON: a boost of value 1 is written as "TimeCurrency". Renaming
// an entry changes the export.
UEnum* MakeBoostTypeEnum()
{
	static UEnum Enum(TEXT("EQoBoostType"), TEXT("QoKovoProfile"), UEnum::ECppForm::EnumClass,
		{{TEXT("XP"), 0}, {TEXT("TimeCurrency"), 1}, {TEXT("XPWinCount"), 2}, {TEXT("TimeCurrencyWinCount"), 3}});
	return &Enum;
}
UEnum* MakeCardPackTypeEnum()
{
	static UEnum Enum(TEXT("EQoCardPackType"), TEXT("QoKovoProfile"), UEnum::ECppForm::EnumClass,
		{{TEXT("CardPack"), 0}, {TEXT("LootCrate"), 1}, {TEXT("Chest"), 2}, {TEXT("Other"), 3}});
	return &Enum;
}
// Declared as Namespaced, unlike the other enums here, which are enum classes.
UEnum* MakeObjectLibraryEnum()
{
	static UEnum Enum(TEXT("EQoObjectLibrary"), TEXT("QoKovoProfile"), UEnum::ECppForm::Namespaced,
		{{TEXT("BoostData"), 0}, {TEXT("CardData"), 1}, {TEXT("CardPackData"), 2}, {TEXT("GiftBoxData"), 3}, {TEXT("SkinData"), 4},
			{TEXT("TokenData"), 5}, {TEXT("CodeTokenData"), 6}, {TEXT("ItemData"), 7}, {TEXT("Max_None"), 8}});
	return &Enum;
}
// Being objects at namespace scope, these build the enums and the struct during static
// initialization and not at their first use.
const KovoObjects::FTypeRegistrant ItemTypeRegistrant(MakeItemTypeEnum());
const KovoObjects::FTypeRegistrant RarityRegistrant(MakeRarityEnum());
const KovoObjects::FTypeRegistrant BoostTypeRegistrant(MakeBoostTypeEnum());
const KovoObjects::FTypeRegistrant CardPackTypeRegistrant(MakeCardPackTypeEnum());
const KovoObjects::FTypeRegistrant ObjectLibraryRegistrant(MakeObjectLibraryEnum());
const KovoObjects::FTypeRegistrant CompositeRegistrant(FCompositeSubtitution::StaticStruct());

// The persistent name of a reference that resolves (is loaded) to a definition of type T.
template <typename T, typename PtrType>
const T* Resolve(const PtrType& Reference)
{
	// ResolveObject finds an object that is already loaded and does not load one, and Cast rejects
	// other types. Null therefore stands for an unset reference, one not loaded yet and one of the
	// wrong class alike.
	return Cast<T>(Reference.ToSoftObjectPath().ResolveObject());
}

// Editable in the editor and readable from Blueprint, but not writable there.
constexpr uint64 EditedReadOnly = CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly;
constexpr uint32 PureGetter = FUNC_Native | FUNC_Public | FUNC_BlueprintCallable | FUNC_BlueprintPure | FUNC_Const;

// The parameter block of the reflected GetIconAsset call: the native thunk writes its result here,
// and AddParameter registers the field by its member pointer.
struct FGetIconAssetParms
{
	TSoftObjectPtr<UObject> ReturnValue;
};
struct FGetExplicitCardsParms
{
	TArray<UObject*> OutCards;
	bool ReturnValue = false;
};
} // namespace

// Gives the bare entry name, "CardPack" for EQoItemType::CardPack, or an empty string if the enum
// cannot be found.
FString EQoItemType_ToString(EQoItemType Type)
{
	UEnum* Enum = UQoKovoDefinition::GetEQoItemTypeEnum();
	return Enum != nullptr ? Enum->GetNameStringByValue(static_cast<int64>(Type)) : FString();
}

UEnum* UQoKovoDefinition::GetEQoItemTypeEnum()
{
	// The look-up runs once and its result is kept, null included, so the enum has to be
	// registered before the first call.
	static UEnum* Enum = FindEnumByPath(TEXT("QoKovoProfile.EQoItemType"));
	return Enum;
}

void UQoKovoDefinition::RegisterReflection(UClass& Class)
{
	using namespace KovoReflection;
	// This class is only a base: it is marked abstract and loses its factory, and the concrete
	// definitions below derive from it.
	Class.ClassFlags |= CLASS_Abstract;
	Class.Factory = nullptr;
	// The searchable flag puts the display name in the asset registry, where it can be queried
	// without loading the asset.
	AddProperty(Class, TEXT("ItemDisplayName"), &UQoKovoDefinition::ItemDisplayName, EditedReadOnly | CPF_AssetRegistrySearchable);
	AddProperty(Class, TEXT("ItemDisplayDescription"), &UQoKovoDefinition::ItemDisplayDescription, EditedReadOnly);
	AddProperty(Class, TEXT("DisplayNamePrefix"), &UQoKovoDefinition::DisplayNamePrefix);
	AddProperty(Class, TEXT("bAllowMultipleStacks"), &UQoKovoDefinition::bAllowMultipleStacks, EditedReadOnly);
	AddProperty(Class, TEXT("MaxStackSize"), &UQoKovoDefinition::MaxStackSize, EditedReadOnly);
	// Has no CPF_Edit: the type is fixed by the constructor of each concrete class and is not a
	// choice for the asset's editor.
	AddProperty(Class, TEXT("ItemType"), &UQoKovoDefinition::ItemType, CPF_BlueprintVisible | CPF_BlueprintReadOnly, MakeItemTypeEnum());
	AddProperty(Class, TEXT("ItemRarity"), &UQoKovoDefinition::ItemRarity, EditedReadOnly, MakeRarityEnum());
	AddProperty(Class, TEXT("TemplateId"), &UQoKovoDefinition::TemplateId, CPF_BlueprintVisible | CPF_BlueprintReadOnly);
	AddProperty(Class, TEXT("ItemDisplayAsset"), &UQoKovoDefinition::ItemDisplayAsset, CPF_Edit);

	// The leading plus turns the captureless lambda into a plain function pointer.
	UFunction* Function = AddFunction(Class, TEXT("GetIconAsset"), PureGetter,
		+[](UQoKovoDefinition& Definition, FGetIconAssetParms& Parms) { Parms.ReturnValue = Definition.GetIconAsset(); });
	AddParameter(*Function, TEXT("ReturnValue"), &FGetIconAssetParms::ReturnValue, CPF_OutParm | CPF_ReturnParm);
}

// Joins prefix and name through a localizable format, so a translation can change their order.
// With the prefix "Golden" and the name "Key" the result is "Golden Key"; without a prefix, or
// with bNoPrefix, it is just "Key".
FText UQoKovoDefinition::GetDisplayName(bool bNoPrefix) const
{
	if (bNoPrefix || DisplayNamePrefix.IsEmpty())
	{
		return ItemDisplayName;
	}
	return FText::Format(FText::FromLocalized(TEXT("DisplayNameFormat"), TEXT("DisplayNameFormat"), TEXT("{0} {1}")), DisplayNamePrefix, ItemDisplayName);
}

// A token asset named Gold gives "Token.Gold". A definition without a real type has no persistent
// name and gives an empty string.
FString UQoKovoDefinition::GetPersistentName() const
{
	if (ItemType == EQoItemType::Max_None)
	{
		return FString();
	}
	return EQoItemType_ToString(ItemType) + TEXT(".") + GetName();
}

// The reverse of GetPersistentName: "Token.Gold" gives Token and puts "Gold" in OutAssetName. Text
// without a dot is taken as a type name as a whole and leaves OutAssetName untouched. An unknown
// type gives Max_None.
EQoItemType UQoKovoDefinition::GetItemTypeFromPersistentName(const FString& PersistentName, FString* OutAssetName)
{
	FString TypeName = PersistentName;
	FString AssetName;
	// Split stands first in the condition so that TypeName is cut at the dot even when the caller
	// wants no asset name.
	if (PersistentName.Split(TEXT("."), &TypeName, &AssetName, ESearchCase::IgnoreCase) && OutAssetName != nullptr)
	{
		*OutAssetName = AssetName;
	}
	// Runs over the values 0 to 10. Max_None, 11, is left out because it is the answer for no
	// match. Adding a type after Boost means moving this upper bound.
	for (uint8 Value = static_cast<uint8>(EQoItemType::Card); Value <= static_cast<uint8>(EQoItemType::Boost); ++Value)
	{
		if (TypeName.Equals(EQoItemType_ToString(static_cast<EQoItemType>(Value)), ESearchCase::IgnoreCase))
		{
			return static_cast<EQoItemType>(Value);
		}
	}
	return EQoItemType::Max_None;
}

// Writes the stacking limits common to all items. Overrides call this first and then add their own
// keys to the same open object, so the order of keys is base before derived.
bool UQoKovoDefinition::WriteJsonTemplateAttributes(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const
{
	Writer->WriteValue(TEXT("static_max_stack_size"), GetMaxStackSize());
	// The flag becomes a number: -1 when several stacks are allowed, 1 when the item is held to a
	// single stack.
	Writer->WriteValue(TEXT("static_max_num_stacks"), DoesAllowMultipleStacks() ? -1 : 1);
	return true;
}

// Card data

void UQoCardData::RegisterReflection(UClass& Class)
{
	// Per-object config gives every card object its own section in the CardData config files,
	// instead of one section for the whole class.
	Class.ClassFlags |= CLASS_Config | CLASS_PerObjectConfig;
	Class.ClassConfigName = FName(TEXT("CardData"));
}

// The only constructor here that allows several stacks, so a card's static_max_num_stacks is
// exported as -1 unless the asset changes the flag.
UQoCardData::UQoCardData()
{
	bAllowMultipleStacks = true;
	MaxStackSize = -1;
	ItemType = EQoItemType::Card;
}

// Boosts

void UQoKovoBoostDefinition::RegisterReflection(UClass& Class)
{
	using namespace KovoReflection;
	constexpr uint64 Flags = EditedReadOnly | CPF_Protected;
	AddProperty(Class, TEXT("BoostType"), &UQoKovoBoostDefinition::BoostType, Flags, MakeBoostTypeEnum());
	AddProperty(Class, TEXT("DurationInHours"), &UQoKovoBoostDefinition::DurationInHours, Flags);
}

UQoKovoBoostDefinition::UQoKovoBoostDefinition()
{
	bAllowMultipleStacks = false;
	MaxStackSize = -1;
	ItemType = EQoItemType::Boost;
}

UClass* UQoKovoBoostDefinition::GetItemInstanceClass() const
{
	return UQoKovoBoostItem::StaticClass();
}

// Adds the boost's kind and duration to the base attributes.
bool UQoKovoBoostDefinition::WriteJsonTemplateAttributes(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const
{
	if (!Super::WriteJsonTemplateAttributes(Writer))
	{
		return false;
	}
	static UEnum* BoostTypeEnum = FindEnumByPath(TEXT("QoKovoProfile.EQoBoostType"));
	// Written by name and not by number, so the export does not depend on the enum's values; the
	// text is empty if the enum was not found.
	Writer->WriteValue(TEXT("static_type"), BoostTypeEnum != nullptr ? BoostTypeEnum->GetNameStringByValue(static_cast<int64>(BoostType)) : FString());
	Writer->WriteValue(TEXT("static_duration"), DurationInHours);
	// A constant for boosts, not taken from the asset.
	Writer->WriteValue(TEXT("static_direct_grant_enabled"), true);
	return true;
}

// Card packs

void UQoKovoCardPackDefinition::RegisterReflection(UClass& Class)
{
	using namespace KovoReflection;
	AddProperty(Class, TEXT("LootTierGroup"), &UQoKovoCardPackDefinition::LootTierGroup, EditedReadOnly);
	AddProperty(Class, TEXT("LootTier"), &UQoKovoCardPackDefinition::LootTier, EditedReadOnly);
	AddProperty(Class, TEXT("RequiredTokenToOpen"), &UQoKovoCardPackDefinition::RequiredTokenToOpen, EditedReadOnly);
	AddProperty(Class, TEXT("CardPackType"), &UQoKovoCardPackDefinition::CardPackType, EditedReadOnly, MakeCardPackTypeEnum());
	AddProperty(Class, TEXT("bAutoOpen"), &UQoKovoCardPackDefinition::bAutoOpen, EditedReadOnly);
	AddProperty(Class, TEXT("OptionalSubcategory"), &UQoKovoCardPackDefinition::OptionalSubcategory, EditedReadOnly);
	AddProperty(Class, TEXT("ExplicitItems"), &UQoKovoCardPackDefinition::ExplicitItems, EditedReadOnly);
	AddProperty(Class, TEXT("DisplayActor"), &UQoKovoCardPackDefinition::DisplayActor, EditedReadOnly);

	// The flags are those of PureGetter without FUNC_BlueprintPure, so Blueprint runs this as an
	// explicit step and not as a value node.
	UFunction* Function = AddFunction(Class, TEXT("GetExplicitCards"), FUNC_Native | FUNC_Public | FUNC_BlueprintCallable | FUNC_Const,
		+[](UQoKovoCardPackDefinition& Definition, FGetExplicitCardsParms& Parms) { Parms.ReturnValue = Definition.GetExplicitCards(Parms.OutCards); });
	// OutCards is an output only; the return value below needs the return flag in addition to the
	// output flag.
	AddParameter(*Function, TEXT("OutCards"), &FGetExplicitCardsParms::OutCards, CPF_OutParm);
	AddParameter(*Function, TEXT("ReturnValue"), &FGetExplicitCardsParms::ReturnValue, CPF_OutParm | CPF_ReturnParm);
}

UQoKovoCardPackDefinition::UQoKovoCardPackDefinition()
{
	bAllowMultipleStacks = false;
	MaxStackSize = -1;
	ItemType = EQoItemType::CardPack;
}

UClass* UQoKovoCardPackDefinition::GetItemInstanceClass() const
{
	return UQoKovoCardPackItem::StaticClass();
}

// Loads the required token so that the writer can resolve it. The references are soft, so loading
// the pack does not bring the token into memory by itself.
void UQoKovoCardPackDefinition::LoadDependenciesForExport() const
{
	if (!RequiredTokenToOpen.IsNull())
	{
		RequiredTokenToOpen.LoadSynchronous();
	}
}

// Returns false if an explicit item could not be resolved, but still writes the remaining
// attributes, so the JSON stays well formed.
bool UQoKovoCardPackDefinition::WriteJsonTemplateAttributes(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const
{
	if (!Super::WriteJsonTemplateAttributes(Writer))
	{
		return false;
	}
	Writer->WriteValue(TEXT("static_loot_tier_group"), LootTierGroup);
	Writer->WriteValue(TEXT("static_loot_tier"), LootTier);
	Writer->WriteValue(TEXT("static_direct_grant_enabled"), true);
	Writer->WriteValue(TEXT("static_auto_open"), bAutoOpen);
	Writer->WriteValue(TEXT("static_optionalSubcategory"), OptionalSubcategory);
	const UQoKovoTokenDefinition* Token = Resolve<UQoKovoTokenDefinition>(RequiredTokenToOpen);
	// GetPersistentName is virtual, so a token with an override is written under that name. No
	// token and a token that is not loaded both give an empty string, without an error.
	Writer->WriteValue(TEXT("static_required_token_to_open"), Token != nullptr ? Token->GetPersistentName() : FString());
	bool bResult = true;
	Writer->WriteArrayStart(TEXT("static_explicit_items"));
	// An item is written only if it is already in memory as a definition. A bad one is logged and
	// skipped, and the loop goes on so that one run reports all of them.
	for (const TSoftObjectPtr<UQoKovoDefinition>& Item : ExplicitItems)
	{
		if (const UQoKovoDefinition* Definition = Resolve<UQoKovoDefinition>(Item))
		{
			Writer->WriteValue(Definition->GetPersistentName());
		}
		else
		{
			LOG_LINE(LogQoProfile, Error, TEXT("%s cardpack contains invalid explicit items"), *GetName());
			bResult = false;
		}
	}
	Writer->WriteArrayEnd();
	return bResult;
}

// Adds the loaded items to whatever OutCards already holds and passes over unresolved ones without
// a log line. The result tests the whole array, so pass an empty one to learn whether this pack
// contributed anything.
bool UQoKovoCardPackDefinition::GetExplicitCards(TArray<UObject*>& OutCards) const
{
	for (const TSoftObjectPtr<UQoKovoDefinition>& Item : ExplicitItems)
	{
		if (const UQoKovoDefinition* Definition = Resolve<UQoKovoDefinition>(Item))
		{
			// The const is dropped because the reflected array holds plain UObject pointers.
			OutCards.Add(const_cast<UQoKovoDefinition*>(Definition));
		}
	}
	return OutCards.Num() > 0;
}

// Composite substitutions and tokens

UScriptStruct* FCompositeSubtitution::StaticStruct()
{
	// The lambda runs once, when the outer static is initialized, so the property is added a
	// single time however often StaticStruct is called.
	static UScriptStruct* Struct = [] {
		static UScriptStruct Object(TEXT("CompositeSubtitution"), nullptr, TEXT("QoKovoProfile"));
		KovoReflection::AddProperty(Object, TEXT("Substitutions"), &FCompositeSubtitution::Substitutions, CPF_Edit);
		return &Object;
	}();
	return Struct;
}

void UQoKovoTokenDefinition::RegisterReflection(UClass& Class)
{
	using namespace KovoReflection;
	constexpr uint64 Protected = CPF_Edit | CPF_Protected;
	AddProperty(Class, TEXT("LootCrateDisplayName"), &UQoKovoTokenDefinition::LootCrateDisplayName, CPF_Edit);
	AddProperty(Class, TEXT("LootCrateDisplayAsset"), &UQoKovoTokenDefinition::LootCrateDisplayAsset, CPF_Edit);
	AddProperty(Class, TEXT("bIsReward"), &UQoKovoTokenDefinition::bIsReward, Protected);
	AddProperty(Class, TEXT("Substitutions"), &UQoKovoTokenDefinition::Substitutions, Protected);
	AddProperty(Class, TEXT("CompositeSubstitutions"), &UQoKovoTokenDefinition::CompositeSubstitutions, Protected);
	AddProperty(Class, TEXT("EquivalencyType"), &UQoKovoTokenDefinition::EquivalencyType, Protected);
	AddProperty(Class, TEXT("EquivalencyQuantity"), &UQoKovoTokenDefinition::EquivalencyQuantity, Protected);
	AddProperty(Class, TEXT("PersistentNameOverride"), &UQoKovoTokenDefinition::PersistentNameOverride, Protected);
	AddProperty(Class, TEXT("bMakeNewItemNotification"), &UQoKovoTokenDefinition::bMakeNewItemNotification, Protected);
}

// A token is limited to one stack of one, so by default it exports 1 both as stack size and as
// number of stacks.
UQoKovoTokenDefinition::UQoKovoTokenDefinition()
{
	bAllowMultipleStacks = false;
	MaxStackSize = 1;
	ItemType = EQoItemType::Token;
}

UClass* UQoKovoTokenDefinition::GetItemInstanceClass() const
{
	return UQoKovoTokenItem::StaticClass();
}

// An override replaces the entire name, type prefix included. GetItemTypeFromPersistentName
// recognizes such a name only if it also starts with a type and a dot.
FString UQoKovoTokenDefinition::GetPersistentName() const
{
	return PersistentNameOverride.IsEmpty() ? Super::GetPersistentName() : PersistentNameOverride;
}

// Loads everything that the writer below will resolve: single substitutions, the members of the
// composites and the equivalent item. Unset references are passed over here, but an unset
// substitution still counts as an error when written.
void UQoKovoTokenDefinition::LoadDependenciesForExport() const
{
	for (const TSoftObjectPtr<UQoKovoDefinition>& Substitution : Substitutions)
	{
		if (!Substitution.IsNull())
		{
			Substitution.LoadSynchronous();
		}
	}
	for (const FCompositeSubtitution& Composite : CompositeSubstitutions)
	{
		for (const TSoftObjectPtr<UQoKovoDefinition>& Substitution : Composite.Substitutions)
		{
			if (!Substitution.IsNull())
			{
				Substitution.LoadSynchronous();
			}
		}
	}
	if (!EquivalencyType.IsNull())
	{
		EquivalencyType.LoadSynchronous();
	}
}

// Writes substitutions as a list of alternatives, each an array of its own. A single substitution
// Token.A and a composite of Token.B and Token.C give [["Token.A"],["Token.B","Token.C"]].
bool UQoKovoTokenDefinition::WriteJsonTemplateAttributes(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const
{
	if (!Super::WriteJsonTemplateAttributes(Writer))
	{
		return false;
	}
	bool bResult = true;
	Writer->WriteArrayStart(TEXT("static_substitutions"));
	for (const TSoftObjectPtr<UQoKovoDefinition>& Substitution : Substitutions)
	{
		// The inner array is opened before the reference is resolved and closed in both cases, so
		// an unresolved substitution leaves an empty array in its place.
		Writer->WriteArrayStart();
		if (const UQoKovoDefinition* Definition = Resolve<UQoKovoDefinition>(Substitution))
		{
			Writer->WriteValue(Definition->GetPersistentName());
		}
		else
		{
			LOG_LINE(LogQoProfile, Error, TEXT("%s token contains invalid substitutions"), *GetName());
			bResult = false;
		}
		Writer->WriteArrayEnd();
	}
	for (const FCompositeSubtitution& Composite : CompositeSubstitutions)
	{
		Writer->WriteArrayStart();
		for (const TSoftObjectPtr<UQoKovoDefinition>& Substitution : Composite.Substitutions)
		{
			if (const UQoKovoDefinition* Definition = Resolve<UQoKovoDefinition>(Substitution))
			{
				Writer->WriteValue(Definition->GetPersistentName());
			}
			else
			{
				LOG_LINE(LogQoProfile, Error, TEXT("%s token contains invalid compisite substitutions"), *GetName());
				// The other members of the composite are still written, so its array comes out
				// shorter; only the false result and the log tell of the gap.
				bResult = false;
			}
		}
		Writer->WriteArrayEnd();
	}
	Writer->WriteArrayEnd();

	// Three cases: a resolved type is written by name; an unresolved one with a quantity above 0
	// is written as empty text and fails the export; with no type and a quantity of 0 the key is
	// left out, as the token simply has no equivalent.
	if (const UQoKovoDefinition* Equivalency = Resolve<UQoKovoDefinition>(EquivalencyType))
	{
		Writer->WriteValue(TEXT("static_equivalence_type"), Equivalency->GetPersistentName());
	}
	else if (EquivalencyQuantity > 0)
	{
		Writer->WriteValue(TEXT("static_equivalence_type"), FString());
		LOG_LINE(LogQoProfile, Error, TEXT("%s token contains invalid equivalency"), *GetName());
		bResult = false;
	}
	// Written in all three cases, so the quantity can appear without a type beside it.
	Writer->WriteValue(TEXT("static_equivalence_quantity"), EquivalencyQuantity);
	Writer->WriteValue(TEXT("static_make_new_item_notification"), bMakeNewItemNotification);
	return bResult;
}

IMPLEMENT_KOVO_CLASS(UQoKovoDefinition)
IMPLEMENT_KOVO_CLASS(UQoCardData)
IMPLEMENT_KOVO_CLASS(UQoKovoBoostDefinition)
IMPLEMENT_KOVO_CLASS(UQoKovoCardPackDefinition)
IMPLEMENT_KOVO_CLASS(UQoKovoTokenDefinition)
