// Objects that stand for items of the player's profile: one item each, with its count, level
// and definition.
#pragma once

#include "KovoItemAware.h"
#include "QoKovoDefinition.h"

class QOKOVOPROFILE_API UQoKovoItemAware : public UObject, public IKovoItemAware
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoItemAware, UObject, "QoKovoProfile")

public:
	static FString TemplateType() { return TEXT("Definition"); }
	static FString SuperTemplateType() { return TEXT("None"); }

	virtual FString GetTemplateType() const { return TemplateType(); }
	// The reflected type whose properties item attributes fill.
	virtual UClass* GetStaticClass() const { return UQoKovoItemAware::StaticClass(); }
	virtual int32 GetCount() const { return 1; }
	virtual int32 GetStackSpace() const { return 0; }
	virtual bool IsValidKovoItem() const { return !KovoId.IsEmpty(); }
	virtual int32 GetLevel() const { return 1; }

	TSharedPtr<const FKovoItem> GetKovoItem() const { return KovoItem; }
	FString GetTemplateId() const { return TemplateId; }
	const FString& GetKovoId() const { return KovoId; }

	// IKovoItemAware
	virtual UObject* _getUObject() const override { return const_cast<UQoKovoItemAware*>(this); }
	virtual bool PopulateFromKovoItem(const FKovoItem& Item) override;
	virtual void PostAdd() override {}
	virtual void ProcessItemDestroy() override;
	virtual bool ProcessAttributeChange(const FString& Name, const TSharedPtr<FJsonValue>& Value, int64 Revision) override;
	// One object stands for one item: quantities above 1 are refused.
	virtual void UpdateQuantity(int32 Quantity) override;

protected:
	FString TemplateId;

private:
	FString KovoId;
	TSharedPtr<const FKovoItem> KovoItem;
};

class QOKOVOPROFILE_API UQoKovoItem : public UQoKovoItemAware
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoItem, UQoKovoItemAware, "QoKovoProfile")

public:
	virtual int32 GetCount() const override { return Count; }
	virtual int32 GetLevel() const override { return Level; }
	// Free places on the stack: 0 without a definition, 1073741823 for unlimited stacks.
	virtual int32 GetStackSpace() const override;
	virtual UQoKovoDefinition* GetItemDefinition() const { return ItemDefinition; }
	virtual void ParseAttributes(int64 /*Revision*/) {}

	// Set by the game module.
	int32 Count = 0;
	int32 Level = 0;

	void SetItemDefinition(UQoKovoDefinition* InDefinition) { ItemDefinition = InDefinition; }

protected:
	UQoKovoDefinition* ItemDefinition = nullptr;
};

class QOKOVOPROFILE_API UQoKovoBoostItem : public UQoKovoItem
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoBoostItem, UQoKovoItem, "QoKovoProfile")

public:
	UQoKovoBoostDefinition* GetInternalData() const { return Cast<UQoKovoBoostDefinition>(ItemDefinition); }
	// Clears a definition that is not a boost definition, with a warning.
	virtual void ParseAttributes(int64 Revision) override;
};

class QOKOVOPROFILE_API UQoKovoCardPackItem : public UQoKovoItem
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoCardPackItem, UQoKovoItem, "QoKovoProfile")

public:
	UQoKovoCardPackDefinition* GetInternalData() const { return Cast<UQoKovoCardPackDefinition>(ItemDefinition); }
	// Clears a definition that is not a card-pack definition, with a warning.
	virtual void ParseAttributes(int64 Revision) override;
};

class QOKOVOPROFILE_API UQoKovoTokenItem : public UQoKovoItem
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoTokenItem, UQoKovoItem, "QoKovoProfile")

public:
	UQoKovoTokenDefinition* GetInternalData() const { return Cast<UQoKovoTokenDefinition>(ItemDefinition); }
};
