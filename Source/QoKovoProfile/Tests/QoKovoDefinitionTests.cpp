// Item definitions: persistent names, display names and their JSON templates as exact text.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "QoKovoDefinition.h"
#include "QoKovoItem.h"

namespace
{
// Checks definitions by putting them into the shared asset store, exporting them and comparing the
// whole JSON text. AddDefinition registers an asset as loaded or still on disk, Template exports
// it with normalised whitespace, and Framed builds the expected text around the attributes.
// Because the comparison is exact, a new, renamed or reordered attribute fails these tests. The
// unloaded and missing assets show which references an export names, which it leaves blank and
// which it logs.
class FQoDefinitionTest : public KovoTesting::FLogCaptureTest
{
protected:
	// The store is shared by the whole process and the tests reuse names such as C1 and T1, so it
	// is emptied after each test.
	void TearDown() override { FAssetStore::Get().Empty(); }

	// A definition asset of that kind; bLoaded false leaves it on disk until something loads it.
	template <typename T>
	T* AddDefinition(const TCHAR* Name, bool bLoaded = true)
	{
		// The asset's path is the folder plus the name, so "C2" can be referred to as
		// /Game/Defs/C2. The cast is sound because the object handed in was just made as a T.
		return static_cast<T*>(FAssetStore::Get().AddAsset(new T(), FString(TEXT("/Game/Defs/")) + Name, true, bLoaded));
	}

	static std::string Template(const UQoKovoDefinition& Definition, bool* bOutResult = nullptr)
	{
		FString Text;
		TSharedRef<FKovoPrettyJsonWriter> Writer = TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Text);
		const bool bResult = Definition.WriteJsonTemplate(Writer);
		// The writer is closed before Text is read, so the document is complete.
		Writer->Close();
		if (bOutResult != nullptr)
		{
			*bOutResult = bResult;
		}
		// Pretty printing may use Windows line ends and indents with tabs; both are replaced so
		// that the expected strings can use a plain newline and two spaces.
		return std::string(TCHAR_TO_UTF8(*Text.Replace(TEXT("\r\n"), TEXT("\n")).Replace(TEXT("\t"), TEXT("  "))));
	}

	static std::string Framed(const TCHAR* TemplateId, const FString& Attributes)
	{
		// The attributes come without a final newline, since the frame adds the line break before
		// the closing brace.
		return std::string(TCHAR_TO_UTF8(*FString::Printf(TEXT("{\n  \"templateId\": \"%s\",\n  \"templateType\": \"Definition\",\n  \"attributes\": {\n%s\n  }\n}"), TemplateId, *Attributes)));
	}
};

TEST_F(FQoDefinitionTest, PersistentNamesAreTheTypeAndTheAssetName)
{
	UQoKovoTokenDefinition* Token = AddDefinition<UQoKovoTokenDefinition>(TEXT("T1"));
	UQoKovoBoostDefinition* Boost = AddDefinition<UQoKovoBoostDefinition>(TEXT("B1"));
	UQoCardData* Card = AddDefinition<UQoCardData>(TEXT("C1"));
	EXPECT_EQ(Token->GetPersistentName(), TEXT("Token.T1"));
	EXPECT_EQ(Token->GetTemplateId(), TEXT("Token.T1"));
	EXPECT_EQ(Boost->GetPersistentName(), TEXT("Boost.B1"));
	EXPECT_EQ(Card->GetPersistentName(), TEXT("Card.C1"));
	EXPECT_EQ(Card->GetTemplateType(), TEXT("Definition"));
	EXPECT_EQ(Boost->GetItemInstanceClass(), UQoKovoBoostItem::StaticClass());
	// The card class keeps the base's null instance class, so no item object is made for cards.
	EXPECT_EQ(Card->GetItemInstanceClass(), nullptr);

	// Max_None stands for no type, so the id becomes empty and not "Max_None.B1".
	Boost->ItemType = EQoItemType::Max_None;
	EXPECT_EQ(Boost->GetPersistentName(), TEXT(""));
	EXPECT_EQ(Boost->GetTemplateId(), TEXT(""));

	FQoKovoTokenDefinitionAccess::PersistentNameOverride(*Token) = TEXT("Currency.Gems");
	EXPECT_EQ(Token->GetTemplateId(), TEXT("Currency.Gems"));
	EXPECT_FALSE(Token->IsExportAllowed());
	// Starts as true so that the false below must come from the refused export.
	bool bResult = true;
	EXPECT_EQ(Template(*Token, &bResult), "");
	EXPECT_FALSE(bResult);
}

TEST_F(FQoDefinitionTest, ItemTypeFromPersistentName)
{
	struct FCase
	{
		const TCHAR* Name;
		EQoItemType Type;
		const TCHAR* AssetName;
	};
	// The type is matched without regard to case and the name is split at the first dot only, so
	// "CARDPACK.P.2" gives CardPack and "P.2". An unknown type still hands out its asset name, as
	// "Nope.x" gives "x".
	const FCase Cases[] = {
		{TEXT("token.abc"), EQoItemType::Token, TEXT("abc")},
		{TEXT("Boost"), EQoItemType::Boost, TEXT("untouched")},
		{TEXT("CARDPACK.P.2"), EQoItemType::CardPack, TEXT("P.2")},
		{TEXT("Max_None"), EQoItemType::Max_None, TEXT("untouched")},
		{TEXT("Nope.x"), EQoItemType::Max_None, TEXT("x")},
		{TEXT(""), EQoItemType::Max_None, TEXT("untouched")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(TCHAR_TO_UTF8(Case.Name)));
		// A marker value: names without a dot must leave the caller's string as it was.
		FString AssetName = TEXT("untouched");
		EXPECT_EQ(UQoKovoDefinition::GetItemTypeFromPersistentName(Case.Name, &AssetName), Case.Type);
		EXPECT_EQ(AssetName, Case.AssetName);
		// The output argument is optional; leaving it out must not change the type found.
		EXPECT_EQ(UQoKovoDefinition::GetItemTypeFromPersistentName(Case.Name), Case.Type);
	}
}

TEST_F(FQoDefinitionTest, DisplayNameTakesThePrefixUnlessAskedNotTo)
{
	UQoCardData* Card = AddDefinition<UQoCardData>(TEXT("C1"));
	Card->ItemDisplayName = FText::FromString(TEXT("Card"));
	// An empty prefix adds no leading space.
	EXPECT_EQ(Card->GetDisplayName().ToString(), TEXT("Card"));
	Card->DisplayNamePrefix = FText::FromString(TEXT("Golden"));
	EXPECT_EQ(Card->GetDisplayName().ToString(), TEXT("Golden Card"));
	EXPECT_EQ(Card->GetDisplayName(false).ToString(), TEXT("Golden Card"));
	EXPECT_EQ(Card->GetDisplayName(true).ToString(), TEXT("Card"));
}

TEST_F(FQoDefinitionTest, BaseAttributesFollowTheStacking)
{
	UQoCardData* Card = AddDefinition<UQoCardData>(TEXT("C1"));
	Card->MaxStackSize = 5;
	EXPECT_EQ(Template(*Card), Framed(TEXT("Card.C1"), TEXT("    \"static_max_stack_size\": 5,\n    \"static_max_num_stacks\": -1")));
	// Cards start with multiple stacks allowed (-1); switching that off limits them to 1 stack
	// while the stack size stays 5.
	Card->bAllowMultipleStacks = false;
	EXPECT_EQ(Template(*Card), Framed(TEXT("Card.C1"), TEXT("    \"static_max_stack_size\": 5,\n    \"static_max_num_stacks\": 1")));
}

TEST_F(FQoDefinitionTest, BoostTemplate)
{
	UQoKovoBoostDefinition* Boost = AddDefinition<UQoKovoBoostDefinition>(TEXT("B1"));
	// Not the default XP, so the expected text proves that the field is read; the same holds for
	// 48 hours against the default 24.
	Boost->BoostType = EQoBoostType::TimeCurrency;
	Boost->DurationInHours = 48;
	bool bResult = false;
	EXPECT_EQ(Template(*Boost, &bResult), Framed(TEXT("Boost.B1"),
		TEXT("    \"static_max_stack_size\": -1,\n    \"static_max_num_stacks\": 1,\n    \"static_type\": \"TimeCurrency\",\n")
		TEXT("    \"static_duration\": 48,\n    \"static_direct_grant_enabled\": true")));
	EXPECT_TRUE(bResult);
}

TEST_F(FQoDefinitionTest, CardPackTemplateNamesResolvedReferencesAndReportsTheOthers)
{
	UQoKovoCardPackDefinition* Pack = AddDefinition<UQoKovoCardPackDefinition>(TEXT("P1"));
	bool bResult = false;
	EXPECT_EQ(Template(*Pack, &bResult), Framed(TEXT("CardPack.P1"),
		TEXT("    \"static_max_stack_size\": -1,\n    \"static_max_num_stacks\": 1,\n    \"static_loot_tier_group\": \"\",\n")
		TEXT("    \"static_loot_tier\": 0,\n    \"static_direct_grant_enabled\": true,\n    \"static_auto_open\": false,\n")
		TEXT("    \"static_optionalSubcategory\": \"\",\n    \"static_required_token_to_open\": \"\",\n    \"static_explicit_items\": []")));
	EXPECT_TRUE(bResult);

	// Registered but not loaded, so the soft pointer to it gives null until
	// LoadDependenciesForExport runs.
	UQoKovoTokenDefinition* Key = AddDefinition<UQoKovoTokenDefinition>(TEXT("Key"), /*bLoaded*/ false);
	UQoCardData* Card = AddDefinition<UQoCardData>(TEXT("C1"));
	UQoKovoBoostDefinition* Boost = AddDefinition<UQoKovoBoostDefinition>(TEXT("B1"));
	// The quote has to come out escaped in the JSON.
	Pack->LootTierGroup = TEXT("Tier\"Group");
	Pack->LootTier = 3;
	Pack->bAutoOpen = true;
	Pack->OptionalSubcategory = TEXT("Sub");
	Pack->RequiredTokenToOpen = TSoftObjectPtr<UQoKovoTokenDefinition>(FSoftObjectPath(TEXT("/Game/Defs/Key.Key")));
	// The missing asset stands between two good ones, which shows that skipping it keeps the order
	// of the rest.
	Pack->ExplicitItems = {TSoftObjectPtr<UQoKovoDefinition>(Card), TSoftObjectPtr<UQoKovoDefinition>(FSoftObjectPath(TEXT("/Game/Defs/Missing"))),
		TSoftObjectPtr<UQoKovoDefinition>(Boost)};

	// Exports never load: the key is still on disk.
	const FString ExpectedAttributes = FString(
		TEXT("    \"static_max_stack_size\": -1,\n    \"static_max_num_stacks\": 1,\n    \"static_loot_tier_group\": \"Tier\\\"Group\",\n")
		TEXT("    \"static_loot_tier\": 3,\n    \"static_direct_grant_enabled\": true,\n    \"static_auto_open\": true,\n")
		TEXT("    \"static_optionalSubcategory\": \"Sub\",\n    \"static_required_token_to_open\": \"%s\",\n    \"static_explicit_items\": [\n")
		TEXT("      \"Card.C1\",\n      \"Boost.B1\"\n    ]"));
	// The "%s" is a marker filled by Replace, not by a format call, so the same text serves with
	// and without the key's id.
	auto Expected = [&ExpectedAttributes](const TCHAR* Key) { return Framed(TEXT("CardPack.P1"), ExpectedAttributes.Replace(TEXT("%s"), Key)); };
	EXPECT_EQ(Template(*Pack, &bResult), Expected(TEXT("")));
	EXPECT_FALSE(bResult);
	EXPECT_EQ(Log.CountLines(TEXT("P1 cardpack contains invalid explicit items"), ELogVerbosity::Error), 1);

	Pack->LoadDependenciesForExport();
	// Get never loads by itself, so a non-null result proves that the call above loaded the key.
	EXPECT_EQ(Pack->RequiredTokenToOpen.Get(), Key);
	// The result is not checked here, because the missing explicit item is still in the list.
	EXPECT_EQ(Template(*Pack), Expected(TEXT("Token.Key")));

	TArray<UObject*> Cards;
	// Filled beforehand to show that the cards are appended after what the array holds.
	Cards.Add(Key);
	EXPECT_TRUE(Pack->GetExplicitCards(Cards));
	EXPECT_EQ(Cards, (TArray<UObject*>{Key, Card, Boost}));
	TArray<UObject*> None;
	// With no items and an empty array the answer is false.
	Pack->ExplicitItems.Empty();
	EXPECT_FALSE(Pack->GetExplicitCards(None));
}

TEST_F(FQoDefinitionTest, TokenTemplateWritesSubstitutionsAndEquivalency)
{
	UQoKovoTokenDefinition* Token = AddDefinition<UQoKovoTokenDefinition>(TEXT("T1"));
	UQoCardData* Card = AddDefinition<UQoCardData>(TEXT("C1"));
	UQoCardData* Other = AddDefinition<UQoCardData>(TEXT("C2"), /*bLoaded*/ false);
	const TSoftObjectPtr<UQoKovoDefinition> Missing(FSoftObjectPath(TEXT("/Game/Defs/Missing")));
	const TSoftObjectPtr<UQoKovoDefinition> OtherRef(FSoftObjectPath(TEXT("/Game/Defs/C2")));

	bool bResult = false;
	// With quantity 0 there is no static_equivalence_type line at all.
	EXPECT_EQ(Template(*Token, &bResult), Framed(TEXT("Token.T1"),
		TEXT("    \"static_max_stack_size\": 1,\n    \"static_max_num_stacks\": 1,\n    \"static_substitutions\": [],\n")
		TEXT("    \"static_equivalence_quantity\": 0,\n    \"static_make_new_item_notification\": true")));
	EXPECT_TRUE(bResult);

	// An unresolved plain substitution keeps its place as an empty inner array, while an
	// unresolved member of a composite is dropped from its group. So [Card, Missing] and [Card, C2
	// unloaded] give ["Card.C1"], [] and ["Card.C1"].
	FQoKovoTokenDefinitionAccess::Substitutions(*Token) = {TSoftObjectPtr<UQoKovoDefinition>(Card), Missing};
	FCompositeSubtitution Composite;
	Composite.Substitutions = {TSoftObjectPtr<UQoKovoDefinition>(Card), OtherRef};
	FQoKovoTokenDefinitionAccess::CompositeSubstitutions(*Token) = {Composite};
	// A quantity above 0 without a type is the invalid equivalency logged below.
	FQoKovoTokenDefinitionAccess::EquivalencyQuantity(*Token) = 3;
	FQoKovoTokenDefinitionAccess::MakeNewItemNotification(*Token) = false;

	EXPECT_EQ(Template(*Token, &bResult), Framed(TEXT("Token.T1"),
		TEXT("    \"static_max_stack_size\": 1,\n    \"static_max_num_stacks\": 1,\n    \"static_substitutions\": [\n")
		TEXT("      [\n        \"Card.C1\"\n      ],\n      [],\n      [\n        \"Card.C1\"\n      ]\n    ],\n")
		TEXT("    \"static_equivalence_type\": \"\",\n    \"static_equivalence_quantity\": 3,\n    \"static_make_new_item_notification\": false")));
	EXPECT_FALSE(bResult);
	// The three messages are matched as they are logged, spelling included.
	EXPECT_TRUE(Log.HasLine(TEXT("T1 token contains invalid substitutions"), ELogVerbosity::Error));
	EXPECT_TRUE(Log.HasLine(TEXT("T1 token contains invalid compisite substitutions"), ELogVerbosity::Error));
	EXPECT_TRUE(Log.HasLine(TEXT("T1 token contains invalid equivalency"), ELogVerbosity::Error));

	FQoKovoTokenDefinitionAccess::Substitutions(*Token) = {TSoftObjectPtr<UQoKovoDefinition>(Card)};
	FQoKovoTokenDefinitionAccess::EquivalencyType(*Token) = OtherRef;
	Token->LoadDependenciesForExport();
	// OtherRef itself was not loaded through; it resolves because it names the path of the asset
	// that is now in memory.
	EXPECT_EQ(OtherRef.Get(), Other);
	EXPECT_EQ(Template(*Token, &bResult), Framed(TEXT("Token.T1"),
		TEXT("    \"static_max_stack_size\": 1,\n    \"static_max_num_stacks\": 1,\n    \"static_substitutions\": [\n")
		TEXT("      [\n        \"Card.C1\"\n      ],\n      [\n        \"Card.C1\",\n        \"Card.C2\"\n      ]\n    ],\n")
		TEXT("    \"static_equivalence_type\": \"Card.C2\",\n    \"static_equivalence_quantity\": 3,\n    \"static_make_new_item_notification\": false")));
	EXPECT_TRUE(bResult);
	// The reference keeps the path text it was made with, even after it has resolved.
	EXPECT_EQ(Token->GetEquivalencyType().ToString(), TEXT("/Game/Defs/C2"));
	EXPECT_EQ(Token->GetEquivalencyQuantity(), 3);
	EXPECT_TRUE(Token->IsRewardToken());
}
} // namespace
