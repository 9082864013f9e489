// Item definitions: display data, type and stacking of each kind of profile item, their
// persistent names (the template ids) and their JSON templates.
#pragma once

#include "Engine/Texture2D.h"
#include "GameFramework/GameStateBase.h"
#include "KovoItemDefinitionBase.h"
#include "QoKovoProfileTypes.h"

// Describes the kinds of profile items as definition objects and turns them into template ids and
// JSON attributes. The base class keeps the shared display, type and stacking data; boosts, card
// packs and tokens add their own fields and extend WriteJsonTemplateAttributes. An id is built
// from ItemType and the object's name, so ItemType has to be right before the id is read.
// References between definitions are soft, and an export shows only the ids of loaded ones, so
// LoadDependenciesForExport has to run before the template is written.
enum class EQoItemType : uint8
{
	Card,
	CardPack,
	GiftBox,
	Currency,
	Taunt,
	Skin,
	WeaponSkin,
	Token,
	CodeToken,
	Item,
	Boost,
	Max_None,
};

enum class EQoItemRarity : uint8
{
	Basic,
	Common,
	Rare,
	UltraRare,
	DravikMegaRare,
};

// The value's name goes into the boost's template as static_type, so renaming a value changes the
// exported text.
enum class EQoBoostType : uint8
{
	XP,
	TimeCurrency,
	XPWinCount,
	TimeCurrencyWinCount,
};

enum class EQoCardPackType : uint8
{
	CardPack,
	LootCrate,
	Chest,
	Other,
};

namespace EQoObjectLibrary
{
enum Type
{
	BoostData,
	CardData,
	CardPackData,
	GiftBoxData,
	SkinData,
	TokenData,
	CodeTokenData,
	ItemData,
	Max_None,
};
}

// The value's name without prefix ("Card", "Boost").
QOKOVOPROFILE_API FString EQoItemType_ToString(EQoItemType Type);

class QOKOVOPROFILE_API UQoKovoDefinition : public UKovoItemDefinitionBase
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoDefinition, UKovoItemDefinitionBase, "QoKovoProfile")

public:
	UQoKovoDefinition() = default;

	// No class below redefines this, so tokens, boosts, packs and cards all report "Definition";
	// the first part of the id tells them apart.
	static FString TemplateType() { return TEXT("Definition"); }

	// Goes through the virtual GetPersistentName, so a token's override reaches the template id
	// too.
	virtual FString GetTemplateId() const override { return GetPersistentName(); }
	// Passes false, so a prefix is included. A subclass that overrides just one of the two
	// overloads hides the other from callers using the subclass type.
	virtual FText GetDisplayName() const override { return GetDisplayName(false); }
	virtual bool WriteJsonTemplateAttributes(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const override;
	virtual UClass* GetItemInstanceClass() const override { return nullptr; }
	virtual EQoItemType GetItemType() const { return ItemType; }
	virtual EQoItemRarity GetItemRarity() const { return ItemRarity; }
	virtual FText GetDescription() const { return ItemDisplayDescription; }
	virtual FString GetTemplateType() const override { return TemplateType(); }
	// False exports static_max_num_stacks as 1, true as -1.
	virtual bool DoesAllowMultipleStacks() const { return bAllowMultipleStacks; }
	// With bNoPrefix or without a prefix, the display name; else "{prefix} {name}".
	virtual FText GetDisplayName(bool bNoPrefix) const;
	virtual void LoadDependenciesForExport() const override {}
	// The item type's name, '.', and the object name; empty for the type Max_None.
	virtual FString GetPersistentName() const;
	virtual int32 GetMaxStackSize() const { return MaxStackSize; }
	// When an override returns false, as a token's can, the export writes nothing and reports
	// failure.
	virtual bool IsExportAllowed() const override { return true; }

	// The pointer is soft: Get gives null until the asset is loaded.
	TSoftObjectPtr<UObject> GetIconAsset() const { return ItemDisplayAsset; }

	// The item type a persistent name starts with (Max_None for none); the part after the
	// first '.' goes to OutAssetName when there is one.
	static EQoItemType GetItemTypeFromPersistentName(const FString& PersistentName, FString* OutAssetName = nullptr);
	// The reflected EQoItemType, found once by path.
	static UEnum* GetEQoItemTypeEnum();

	FText ItemDisplayName;
	FText ItemDisplayDescription;
	FText DisplayNamePrefix;
	bool bAllowMultipleStacks = false;
	// -1 means unlimited.
	int32 MaxStackSize = 1;
	EQoItemType ItemType = EQoItemType::Card;
	EQoItemRarity ItemRarity = EQoItemRarity::Basic;
	FString TemplateId;
	TSoftObjectPtr<UObject> ItemDisplayAsset;
};

class QOKOVOPROFILE_API UQoCardData : public UQoKovoDefinition
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoCardData, UQoKovoDefinition, "QoKovoProfile")

public:
	// Leaves the type at Card and allows multiple stacks, so a plain card exports a stack count of
	// -1.
	UQoCardData();
};

class QOKOVOPROFILE_API UQoKovoBoostDefinition : public UQoKovoDefinition
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoBoostDefinition, UQoKovoDefinition, "QoKovoProfile")

public:
	UQoKovoBoostDefinition();

	virtual UClass* GetItemInstanceClass() const override;
	virtual bool WriteJsonTemplateAttributes(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const override;

	EQoBoostType BoostType = EQoBoostType::XP;
	int32 DurationInHours = 24;
};

class UQoKovoTokenDefinition;

class QOKOVOPROFILE_API UQoKovoCardPackDefinition : public UQoKovoDefinition
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoCardPackDefinition, UQoKovoDefinition, "QoKovoProfile")

public:
	UQoKovoCardPackDefinition();

	virtual UClass* GetItemInstanceClass() const override;
	virtual bool WriteJsonTemplateAttributes(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const override;
	// Loads soft references such as RequiredTokenToOpen, whose id would otherwise be exported as
	// an empty string.
	virtual void LoadDependenciesForExport() const override;

	// Appends the explicit items that resolve to definitions; true when the array is then not empty.
	bool GetExplicitCards(TArray<UObject*>& OutCards) const;

	FString LootTierGroup;
	int32 LootTier = 0;
	TSoftObjectPtr<UQoKovoTokenDefinition> RequiredTokenToOpen;
	EQoCardPackType CardPackType = EQoCardPackType::CardPack;
	bool bAutoOpen = false;
	FString OptionalSubcategory;
	// Order is kept and unresolved entries are skipped: a card, a missing asset and a boost export
	// as the card and the boost.
	TArray<TSoftObjectPtr<UQoKovoDefinition>> ExplicitItems;
	TSoftClassPtr<AActor> DisplayActor;
};

// One group of definitions that belong together. The token's template writes the group as one
// inner array, while each plain substitution gets an inner array of its own: [["Card.C1"],
// ["Card.C1", "Card.C2"]].
struct QOKOVOPROFILE_API FCompositeSubtitution
{
	static UScriptStruct* StaticStruct();

	FCompositeSubtitution() = default;
	FCompositeSubtitution(const FCompositeSubtitution& Other) : Substitutions(Other.Substitutions) {}
	FCompositeSubtitution(FCompositeSubtitution&& Other) : Substitutions(Other.Substitutions) {}
	FCompositeSubtitution& operator=(const FCompositeSubtitution& Other)
	{
		Substitutions = Other.Substitutions;
		return *this;
	}
	FCompositeSubtitution& operator=(FCompositeSubtitution&& Other)
	{
		Substitutions = Other.Substitutions;
		return *this;
	}

	TArray<TSoftObjectPtr<UQoKovoDefinition>> Substitutions;
};

class QOKOVOPROFILE_API UQoKovoTokenDefinition : public UQoKovoDefinition
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoTokenDefinition, UQoKovoDefinition, "QoKovoProfile")

public:
	UQoKovoTokenDefinition();

	virtual UClass* GetItemInstanceClass() const override;
	virtual bool WriteJsonTemplateAttributes(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const override;
	virtual void LoadDependenciesForExport() const override;
	// PersistentNameOverride when it is set.
	virtual FString GetPersistentName() const override;
	// Only while PersistentNameOverride is empty.
	virtual bool IsExportAllowed() const override { return PersistentNameOverride.IsEmpty(); }

	int32 GetEquivalencyQuantity() const { return EquivalencyQuantity; }
	TSoftObjectPtr<UQoKovoDefinition> GetEquivalencyType() const { return EquivalencyType; }
	bool IsRewardToken() const { return bIsReward; }

	FText LootCrateDisplayName;
	TSoftObjectPtr<UTexture2D> LootCrateDisplayAsset;

protected:
	bool bIsReward = true;
	TArray<TSoftObjectPtr<UQoKovoDefinition>> Substitutions;
	TArray<FCompositeSubtitution> CompositeSubstitutions;
	TSoftObjectPtr<UQoKovoDefinition> EquivalencyType;
	// With 0 the template leaves out static_equivalence_type; with 3 and an unresolved type it
	// writes an empty type and logs an error.
	int32 EquivalencyQuantity = 0;
	// Replaces the built id, such as "Currency.Gems" for "Token.T1", and turns the token's export
	// off.
	FString PersistentNameOverride;
	bool bMakeNewItemNotification = true;

	friend struct FQoKovoTokenDefinitionAccess;
};

// Lets designers' tools and tests set the token's protected properties.
struct FQoKovoTokenDefinitionAccess
{
	// The accessors return references, so an assignment changes the token itself; a reference is
	// valid only as long as its token.
	static bool& IsReward(UQoKovoTokenDefinition& T) { return T.bIsReward; }
	static TArray<TSoftObjectPtr<UQoKovoDefinition>>& Substitutions(UQoKovoTokenDefinition& T) { return T.Substitutions; }
	static TArray<FCompositeSubtitution>& CompositeSubstitutions(UQoKovoTokenDefinition& T) { return T.CompositeSubstitutions; }
	static TSoftObjectPtr<UQoKovoDefinition>& EquivalencyType(UQoKovoTokenDefinition& T) { return T.EquivalencyType; }
	static int32& EquivalencyQuantity(UQoKovoTokenDefinition& T) { return T.EquivalencyQuantity; }
	static FString& PersistentNameOverride(UQoKovoTokenDefinition& T) { return T.PersistentNameOverride; }
	static bool& MakeNewItemNotification(UQoKovoTokenDefinition& T) { return T.bMakeNewItemNotification; }
};
