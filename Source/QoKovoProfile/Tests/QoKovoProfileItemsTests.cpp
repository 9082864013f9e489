// Profiles read from answers without a backend: stats, profile types, item templates found in
// the asset registry, the reflected enums and commands, and the item objects.
#include <gtest/gtest.h>

#include "KovoProfileGroup.h"
#include "LogCapture.h"
#include "Modules/ModuleManager.h"
#include "QoKovoItem.h"
#include "QoKovoProfileManager.h"
#include "QoProfileItem.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

// A game subclass of the profile item class, and an unrelated class standing for the profile
// item class under an earlier name.
class UTestQoProfileItemSub : public UQoProfileItem
{
	DECLARE_KOVO_REFLECTED_CLASS(UTestQoProfileItemSub, UQoProfileItem, "QoKovoProfileTests")
};
void UTestQoProfileItemSub::RegisterReflection(UClass&) {}

class UTestOldProfileItem : public UObject
{
	DECLARE_KOVO_REFLECTED_CLASS(UTestOldProfileItem, UObject, "QoKovoProfileTests")
};
void UTestOldProfileItem::RegisterReflection(UClass&) {}

class UTestItemAware : public UQoKovoItemAware
{
	DECLARE_KOVO_REFLECTED_CLASS(UTestItemAware, UQoKovoItemAware, "QoKovoProfileTests")
};
void UTestItemAware::RegisterReflection(UClass&) {}

namespace
{
TSharedPtr<FJsonObject> ParseObject(const FString& Text)
{
	TSharedPtr<FJsonObject> Object;
	EXPECT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Object));
	return Object;
}

class FQoProfileObjectsTest : public KovoTesting::FLogCaptureTest
{
protected:
	void SetUp() override
	{
		Group = MakeUnique<UKovoProfileGroup>();
		Profile = Cast<UQoKovoProfile>(Group->AddProfile(TEXT("profile0"), UQoKovoProfile::StaticClass(), true));
		ASSERT_NE(Profile, nullptr);
	}

	void TearDown() override
	{
		Group.reset();
		FAssetStore::Get().Empty();
	}

	void Apply(const FString& Json) { ASSERT_TRUE(Profile->ApplyProfileJson(*ParseObject(Json))); }

	TUniquePtr<UKovoProfileGroup> Group;
	UQoKovoProfile* Profile = nullptr;
};

TEST_F(FQoProfileObjectsTest, StatsReadWithTheirDefaultsAndClamps)
{
	struct FCase
	{
		const TCHAR* Stats;
		int32 XP;
		int32 Blue;
		int32 Gold;
	};
	const FCase Cases[] = {
		{TEXT("{}"), 0, 0, 0},
		{TEXT("{\"XP\":3e9,\"BlueStars\":-3e9,\"GoldStars\":1e300}"), MAX_int32, MIN_int32, MAX_int32},
		{TEXT("{\"XP\":12.9,\"BlueStars\":-12.9,\"GoldStars\":7}"), 12, -12, 7},
		{TEXT("{\"XP\":-5,\"BlueStars\":\"9\",\"GoldStars\":null}"), -5, 0, 0},
		{TEXT("{\"XP\":2147483647.5}"), MAX_int32, 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(TCHAR_TO_UTF8(Case.Stats)));
		Apply(FString::Printf(TEXT("{\"stats\":%s}"), Case.Stats));
		EXPECT_EQ(Profile->GetXP(), Case.XP);
		EXPECT_EQ(Profile->GetChallengeStars(FName(TEXT("REWARD_BlueStars"))), Case.Blue);
		EXPECT_EQ(Profile->GetChallengeStars(FName(TEXT("REWARD_Other"))), Case.Gold);
		EXPECT_EQ(Profile->GetChallengeStars(FName()), Case.Gold);
	}
}

TEST_F(FQoProfileObjectsTest, AvatarAndFlagHaveDefaultsOnlyWhenAbsent)
{
	EXPECT_EQ(Profile->GetAvatar().ToString(), TEXT("Qo.Avatar.0"));
	EXPECT_EQ(Profile->GetCountryFlag().ToString(), TEXT("Sorvane"));
	Apply(TEXT("{\"stats\":{\"Avatar\":\"\",\"CountryFlag\":\"Velmar\"}}"));
	EXPECT_TRUE(Profile->GetAvatar().IsNone());
	EXPECT_EQ(Profile->GetCountryFlag().ToString(), TEXT("Velmar"));
}

TEST_F(FQoProfileObjectsTest, AnswerForAnotherProfileChangesNothing)
{
	Apply(TEXT("{\"stats\":{\"XP\":5}}"));
	EXPECT_FALSE(Profile->ApplyProfileJson(*ParseObject(TEXT("{\"profileId\":\"other1\",\"stats\":{\"XP\":9}}"))));
	EXPECT_EQ(Profile->GetXP(), 5);
}

TEST_F(FQoProfileObjectsTest, ProfileTypeComesFromTheProfileIdsStart)
{
	struct FCase
	{
		const TCHAR* Id;
		EQoKovoProfile::Type Type;
	};
	for (const FCase& Case : {FCase{TEXT("profile0"), EQoKovoProfile::Profile}, FCase{TEXT("PROFILE7"), EQoKovoProfile::Profile},
			 FCase{TEXT("none1"), EQoKovoProfile::None}, FCase{TEXT("zed"), EQoKovoProfile::None}, FCase{TEXT("prof"), EQoKovoProfile::None}})
	{
		SCOPED_TRACE(std::string(TCHAR_TO_UTF8(Case.Id)));
		UQoKovoProfile* Other = Cast<UQoKovoProfile>(Group->AddProfile(Case.Id, UQoKovoProfile::StaticClass(), false));
		ASSERT_NE(Other, nullptr);
		EXPECT_EQ(Other->GetProfileType(), Case.Type);
		// Made outside a manager: an empty manager, not shared.
		EXPECT_FALSE(Other->IsSharedProfile());
		EXPECT_EQ(Other->GetProfileManager().GetKovoProfileGroup(), nullptr);
	}
}

TEST_F(FQoProfileObjectsTest, ItemTemplatesAreFoundByAssetNameAmongTheTemplateClassAndItsSubclasses)
{
	FAssetStore& Store = FAssetStore::Get();
	UObject* Sword = Store.AddAsset(new UQoProfileItem(), TEXT("/Game/Items/Sword"));
	UObject* Shield = Store.AddAsset(new UTestQoProfileItemSub(), TEXT("/Game/Items/Sub/Shield.Shield"));
	Store.AddAsset(new UQoProfileItem(), TEXT("/Game/Items/Ghost"), /*bOnDisk*/ false);
	UObject* Helm = Store.AddAsset(new UTestOldProfileItem(), TEXT("/Game/Old/Helm"));
	Store.AddAsset(new UTestItemAware(), TEXT("/Game/Other/Boots"));
	TArray<FName>& PreviousNames = UQoProfileItem::StaticClass()->PreviousNames;
	PreviousNames.Add(FName(TEXT("TestOldProfileItem")));

	Apply(TEXT("{\"items\":{")
		TEXT("\"i1\":{\"templateType\":\"Item\",\"templateId\":\"Item.Sword\"},")
		TEXT("\"i2\":{\"templateType\":\"Item\",\"templateId\":\"Item.Shield\"},")
		TEXT("\"i3\":{\"templateType\":\"Item\",\"templateId\":\"Sword\"},")
		TEXT("\"i4\":{\"templateType\":\"Item\",\"templateId\":\"Item.Ghost\"},")
		TEXT("\"i5\":{\"templateType\":\"item\",\"templateId\":\"ITEM.helm\"},")
		TEXT("\"i6\":{\"templateType\":\"Item\",\"templateId\":\"Item.Boots\"},")
		TEXT("\"i7\":{\"templateType\":\"Other\",\"templateId\":\"Item.Sword\"},")
		TEXT("\"i8\":\"not an item\"}}"));
	PreviousNames.Empty();

	struct FCase
	{
		const TCHAR* ItemId;
		UObject* Template;
	};
	for (const FCase& Case : {FCase{TEXT("i1"), Sword}, FCase{TEXT("i2"), Shield}, FCase{TEXT("i3"), nullptr}, FCase{TEXT("i4"), nullptr},
			 FCase{TEXT("i5"), Helm}, FCase{TEXT("i6"), nullptr}, FCase{TEXT("i7"), nullptr}})
	{
		SCOPED_TRACE(std::string(TCHAR_TO_UTF8(Case.ItemId)));
		TSharedPtr<const FKovoItem> Item = Profile->GetItem(Case.ItemId);
		ASSERT_TRUE(Item.IsValid());
		EXPECT_EQ(Item->TemplateObject, Case.Template);
	}
	EXPECT_FALSE(Profile->GetItem(TEXT("i8")).IsValid());
	// Finding the template loaded it.
	EXPECT_EQ(FindObject<UQoProfileItem>(TEXT("/Game/Items/Sword")), Sword);
	EXPECT_TRUE(Profile->IsItemOwned(TEXT("Item.Shield")));
	EXPECT_FALSE(Profile->IsItemOwned(TEXT("Item.Spear")));

	TArray<TSharedRef<const FKovoItem>> Items;
	Profile->GetItemsByTemplateType(Items, TEXT("Item"));
	Profile->GetItemsByTemplateType(Items, TEXT("Item"));
	EXPECT_EQ(Items.Num(), 12);
	TArray<UObject*> Templates;
	Templates.Add(nullptr);
	Profile->GetItemsByTemplateType(Templates, TEXT("Item"));
	EXPECT_EQ(Templates.Num(), 4);
	EXPECT_EQ(Profile->GetItemsByType(TEXT("Nothing")), nullptr);
}

TEST(QoProfileReflection, EnumsAndTypesAreFoundByEitherPathForm)
{
	EXPECT_EQ(EQoKovoProfile::ToString(EQoKovoProfile::Profile), TEXT("Profile"));
	EXPECT_EQ(EQoKovoProfile::ToString(EQoKovoProfile::None), TEXT("None"));
	EXPECT_EQ(EQoKovoProfile::ToProfileId(EQoKovoProfile::Profile, 0), TEXT("profile0"));
	EXPECT_EQ(EQoKovoProfile::ToProfileId(EQoKovoProfile::None, 12), TEXT("none12"));

	UEnum* ItemType = FindEnumByPath(TEXT("QoKovoProfile.EQoItemType"));
	ASSERT_NE(ItemType, nullptr);
	EXPECT_EQ(FindEnumByPath(TEXT("/Script/QoKovoProfile.EQoItemType")), ItemType);
	EXPECT_EQ(UQoKovoDefinition::GetEQoItemTypeEnum(), ItemType);
	EXPECT_EQ(EQoItemType_ToString(EQoItemType::Card), TEXT("Card"));
	EXPECT_EQ(EQoItemType_ToString(EQoItemType::Boost), TEXT("Boost"));
	EXPECT_EQ(ItemType->GetNameByValue(static_cast<int64>(EQoItemType::Token)).ToString(), TEXT("EQoItemType::Token"));
	EXPECT_EQ(ItemType->GetNameStringByValue(12), TEXT("EQoItemType_MAX"));
	ASSERT_NE(FindEnumByPath(TEXT("QoKovoProfile.EQoBoostType")), nullptr);
	EXPECT_EQ(FindEnumByPath(TEXT("QoKovoProfile.EQoBoostType"))->GetNameStringByValue(3), TEXT("TimeCurrencyWinCount"));
	EXPECT_EQ(FindEnumByPath(TEXT("QoKovoProfile.ENoSuchEnum")), nullptr);

	EXPECT_EQ(LoadClass<UObject>(TEXT("/Script/Vostrel.QoProfileItem")), UQoProfileItem::StaticClass());
	EXPECT_EQ(LoadClass<UQoKovoProfileBase>(TEXT("/Script/Vostrel.QoProfileItem")), nullptr);
	EXPECT_EQ(FindTypeByPath(TEXT("/Script/QoKovoProfile.QoSharedUrlContext")), FQoSharedUrlContext::StaticStruct());
	EXPECT_EQ(FQoSharedUrlContext().CommandUrlKey, TEXT("KovoSharedCommandUrl"));
	EXPECT_EQ(FQoSharedUrlContext().RouteAuth, 0);
	EXPECT_EQ(UQoKovoProfileBase::StaticClass()->ClassConfigName, FName(TEXT("Game")));
}

TEST(QoProfileReflection, CommandsAreReliableNetRequestsWithTheContextSkipped)
{
	struct FCase
	{
		const TCHAR* Name;
		std::vector<const TCHAR*> Parameters;
	};
	const FCase Cases[] = {
		{TEXT("CheckForStuff"), {TEXT("Context")}},
		{TEXT("GrantXP"), {TEXT("xpAmount"), TEXT("Context")}},
		{TEXT("SetAvatarAndFlag"), {TEXT("newAvatar"), TEXT("newFlag"), TEXT("Context")}},
		{TEXT("SetStars"), {TEXT("newGoldStars"), TEXT("newBlueStars"), TEXT("Context")}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(TCHAR_TO_UTF8(Case.Name)));
		UFunction* Function = UQoKovoProfile::StaticClass()->FindFunctionByName(FName(Case.Name));
		ASSERT_NE(Function, nullptr);
		EXPECT_TRUE(Function->HasAllFunctionFlags(FUNC_Net | FUNC_NetReliable | FUNC_NetRequest | FUNC_Native | FUNC_Public));
		ASSERT_EQ(Function->GetParameters().Num(), static_cast<int32>(Case.Parameters.size()));
		for (int32 Index = 0; Index < Function->GetParameters().Num(); ++Index)
		{
			const FProperty* Parameter = Function->GetParameters()[Index];
			EXPECT_EQ(Parameter->GetName(), Case.Parameters[Index]);
			const bool bIsContext = Index == Function->GetParameters().Num() - 1;
			EXPECT_EQ(Parameter->HasAnyPropertyFlags(CPF_RepSkip), bIsContext);
			EXPECT_EQ(Parameter->GetStruct() != nullptr && Parameter->GetStruct()->IsChildOf(FBaseUrlContext::StaticStruct()), bIsContext);
		}
	}
	EXPECT_EQ(UQoKovoProfile::StaticClass()->FindFunctionByName(FName(TEXT("GrantXP")))->GetParameters().Last()->GetStruct(),
		FDedicatedServerUrlContext::StaticStruct());
}

// Item objects

TEST(QoKovoItems, StackSpaceFollowsTheDefinitionsMaximum)
{
	UQoKovoBoostDefinition Definition;
	UQoKovoBoostItem Item;
	EXPECT_EQ(Item.GetStackSpace(), 0);
	Item.SetItemDefinition(&Definition);
	struct FCase
	{
		int32 MaxStackSize;
		int32 Count;
		int32 Space;
	};
	for (const FCase& Case : {FCase{10, 3, 7}, FCase{10, 10, 0}, FCase{10, 12, 0}, FCase{-1, 5, 0x3FFFFFFF}, FCase{-1, MAX_int32, 1073741823},
			 FCase{5, MIN_int32, MAX_int32}})
	{
		Definition.MaxStackSize = Case.MaxStackSize;
		Item.Count = Case.Count;
		EXPECT_EQ(Item.GetStackSpace(), Case.Space) << Case.MaxStackSize << " " << Case.Count;
	}

	UTestItemAware Aware;
	EXPECT_EQ(Aware.GetCount(), 1);
	EXPECT_EQ(Aware.GetLevel(), 1);
	EXPECT_EQ(Aware.GetStackSpace(), 0);
	EXPECT_EQ(Aware.GetTemplateType(), TEXT("Definition"));
	EXPECT_EQ(UQoKovoItemAware::SuperTemplateType(), TEXT("None"));
	EXPECT_EQ(Aware.GetStaticClass(), UQoKovoItemAware::StaticClass());
	EXPECT_EQ(Aware._getUObject(), &Aware);
}

TEST(QoKovoItems, PopulatingFillsTheItemAwarePropertiesFromAttributes)
{
	UQoKovoTokenItem Item;
	EXPECT_FALSE(Item.IsValidKovoItem());
	TSharedRef<FKovoItem> Record = MakeShared<FKovoItem>();
	Record->ItemId = TEXT("item-1");
	Record->Attributes = ParseObject(TEXT("{\"templateid\":\"Token.T1\",\"Count\":5,\"Unknown\":1}"))->Values;
	EXPECT_TRUE(Item.PopulateFromKovoItem(*Record));
	EXPECT_TRUE(Item.IsValidKovoItem());
	EXPECT_EQ(Item.GetKovoId(), TEXT("item-1"));
	EXPECT_EQ(Item.GetTemplateId(), TEXT("Token.T1"));
	EXPECT_EQ(Item.GetKovoItem().Get(), &Record.Get());
	// Only the item-aware class's properties take attributes.
	EXPECT_EQ(Item.Count, 0);

	// The same call runs through reflection.
	int32 Parms[1] = {0};
	Item.ProcessEvent(Item.FindFunctionChecked(FName(TEXT("GetLevel"))), Parms);
	EXPECT_EQ(Parms[0], 0);

	Item.ProcessItemDestroy();
	EXPECT_FALSE(Item.GetKovoItem().IsValid());
	EXPECT_FALSE(Item.ProcessAttributeChange(TEXT("Count"), MakeShared<FJsonValueNumber>(2), 1));

	UQoKovoTokenItem Bad;
	FKovoItem Loose;
	Loose.ItemId = TEXT("item-2");
	Loose.Attributes = ParseObject(TEXT("{\"TemplateId\":{\"not\":\"a string\"}}"))->Values;
	EXPECT_FALSE(Bad.PopulateFromKovoItem(Loose));
	EXPECT_EQ(Bad.GetKovoId(), TEXT("item-2"));
	EXPECT_TRUE(Bad.GetKovoItem().IsValid());
	EXPECT_EQ(Bad.GetTemplateId(), TEXT(""));
}

TEST(QoKovoItems, ItemsDropADefinitionOfTheWrongKindWithAWarning)
{
	KovoTesting::FLogCapture Log;
	UQoKovoBoostDefinition Boost;
	UQoKovoCardPackDefinition CardPack;
	UQoKovoTokenDefinition Token;

	UQoKovoBoostItem BoostItem;
	FKovoItem Record;
	Record.ItemId = TEXT("b1");
	Record.Attributes = ParseObject(TEXT("{\"TemplateId\":\"Boost.B1\"}"))->Values;
	BoostItem.PopulateFromKovoItem(Record);
	BoostItem.SetItemDefinition(&CardPack);
	BoostItem.ParseAttributes(0);
	EXPECT_TRUE(Log.HasLine(TEXT("Failed to find BoostItemDefinition for UQoKovoBoostItem with Template Boost.B1!"), ELogVerbosity::Warning));
	EXPECT_EQ(BoostItem.GetInternalData(), nullptr);
	EXPECT_EQ(BoostItem.GetStackSpace(), 0);
	BoostItem.SetItemDefinition(&Boost);
	BoostItem.ParseAttributes(0);
	EXPECT_EQ(BoostItem.GetInternalData(), &Boost);
	UObject* Parms[1] = {nullptr};
	BoostItem.ProcessEvent(BoostItem.FindFunctionChecked(FName(TEXT("GetInternalData"))), Parms);
	EXPECT_EQ(Parms[0], &Boost);

	UQoKovoCardPackItem PackItem;
	PackItem.SetItemDefinition(&Token);
	PackItem.ParseAttributes(0);
	EXPECT_TRUE(Log.HasLine(TEXT("Failed to find CardPackDefinition for CardPack with Template !"), ELogVerbosity::Warning));
	EXPECT_EQ(PackItem.GetItemDefinition(), nullptr);

	UQoKovoTokenItem TokenItem;
	TokenItem.SetItemDefinition(&Boost);
	TokenItem.ParseAttributes(0);
	EXPECT_EQ(TokenItem.GetItemDefinition(), &Boost);
	EXPECT_EQ(TokenItem.GetInternalData(), nullptr);
}
} // namespace

// A profile of the profile system that gives every item the boost definition as template.
class UTestBoostProfile : public UKovoProfile
{
	DECLARE_KOVO_REFLECTED_CLASS(UTestBoostProfile, UKovoProfile, "QoKovoProfileTests")

public:
	virtual void ItemPostLoad(FKovoItem& Item) override { Item.TemplateObject = Definition; }
	UQoKovoBoostDefinition* Definition = nullptr;
};
void UTestBoostProfile::RegisterReflection(UClass&) {}

namespace
{
TEST(QoKovoItems, TheProfileSystemMakesItemObjectsOfTheDefinitionsClassWhenAsked)
{
	UQoKovoBoostDefinition Definition;
	UKovoProfileGroup Group;
	UTestBoostProfile* Profile = Cast<UTestBoostProfile>(Group.AddProfile(TEXT("profile0"), UTestBoostProfile::StaticClass(), true));
	ASSERT_NE(Profile, nullptr);
	Profile->Definition = &Definition;
	const FString Answer = TEXT("{\"items\":{\"b1\":{\"templateType\":\"Definition\",\"templateId\":\"Boost.B1\",\"attributes\":{\"TemplateId\":\"Boost.B1\"}}}}");
	ASSERT_TRUE(Profile->ApplyProfileJson(*ParseObject(Answer)));
	EXPECT_EQ(Profile->GetItemInstance(TEXT("b1")), nullptr);

	Profile->SetShouldCreateInstances(true);
	ASSERT_TRUE(Profile->ApplyProfileJson(*ParseObject(Answer)));
	UQoKovoBoostItem* Item = Cast<UQoKovoBoostItem>(Profile->GetItemInstance(TEXT("b1")));
	ASSERT_NE(Item, nullptr);
	EXPECT_EQ(Item->GetKovoId(), TEXT("b1"));
	EXPECT_EQ(Item->GetTemplateId(), TEXT("Boost.B1"));
	EXPECT_EQ(Item->GetKovoItem(), Profile->GetItem(TEXT("b1")));

	// The game's profile never makes item objects.
	UQoKovoProfile* GameProfile = Cast<UQoKovoProfile>(Group.AddProfile(TEXT("profile1"), UQoKovoProfile::StaticClass(), true));
	GameProfile->SetShouldCreateInstances(true);
	EXPECT_EQ(GameProfile->CreateItemInstance(UQoKovoBoostItem::StaticClass(), TEXT("b1")), nullptr);
}

TEST(QoProfileModule, TheGameLoadsTheModuleByName)
{
	EXPECT_NE(FModuleManager::Get().LoadModule(FName(TEXT("QoKovoProfile"))), nullptr);
	EXPECT_NE(FModuleManager::Get().LoadModule(FName(TEXT("AssetRegistry"))), nullptr);
}
} // namespace
