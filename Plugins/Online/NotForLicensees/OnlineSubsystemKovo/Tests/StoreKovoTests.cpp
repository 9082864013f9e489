// The store interface over the catalog: queries, refusals on the next tick, answers that go
// only to the caller whose query it was, the buyer's region and the store records.
#include <gtest/gtest.h>

#include <string>

#include "IdentityKovoRestTestFixtures.h"
#include "OnlineCatalogServiceKovo.h"
#include "OnlineStoreKovo.h"

using namespace IdentityKovoRestTests;

namespace
{
constexpr const char* StoreOffers =
	R"({"paging":{"start":0,"count":2,"total":2},"elements":[)"
	R"({"id":"s1","namespace":"store","title":"Sword","description":"Sharp","longDescription":"Very sharp","currencyCode":"EUR",)"
	R"("price":100,"basePrice":150,"effectiveDate":"2029-05-01T00:00:00.000Z","expirationDate":"2031-01-01T00:00:00.000Z",)"
	R"("lastModifiedDate":"2029-01-01T00:00:00.000Z"},)"
	R"({"id":"s2","namespace":"store","title":"Shield","lastModifiedDate":"2029-01-01T00:00:00.000Z"}]})";
constexpr const char* OtherOffers =
	R"({"paging":{"start":0,"count":1,"total":1},"elements":[{"id":"o1","namespace":"other","lastModifiedDate":"2029-01-01T00:00:00.000Z"}]})";

struct FStoreAnswer
{
	int32 Calls = 0;
	bool bWasSuccessful = false;
	TArray<FString> OfferIds;
	FString Error;
};

class FStoreKovoTest : public FIdentityRestTest
{
protected:
	FString ExtraIni() const override
	{
		// The price engine is left out, so that answers are the catalog's own.
		return TEXT("[OnlineSubsystemKovo.OnlineStoreKovo]\nStoreNamespace=store\n")
			   TEXT("[OnlineSubsystemKovo.OnlinePriceEngineServiceKovo]\nServiceName=\n");
	}

	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Store = StaticCastSharedPtr<FOnlineStoreKovo>(Subsystem->GetStoreV2Interface());
		ASSERT_TRUE(Store.IsValid());
	}

	void TearDown() override
	{
		if (Subsystem.IsValid() && SavedCatalog.IsValid())
		{
			FOnlineSubsystemKovoTestAccess::CatalogService(*Subsystem) = SavedCatalog;
		}
		SavedCatalog.Reset();
		Store.Reset();
		FIdentityRestTest::TearDown();
	}

	FOnQueryOnlineStoreOffersComplete Record(FStoreAnswer& Answer)
	{
		return FOnQueryOnlineStoreOffersComplete::CreateLambda([&Answer](bool bOk, const TArray<FUniqueOfferId>& Ids, const FString& Error) {
			++Answer.Calls;
			Answer.bWasSuccessful = bOk;
			Answer.OfferIds = Ids;
			Answer.Error = Error;
		});
	}

	void ReplaceCatalog(const FOnlineCatalogServiceKovoPtr& Catalog)
	{
		if (!SavedCatalog.IsValid())
		{
			SavedCatalog = FOnlineSubsystemKovoTestAccess::CatalogService(*Subsystem);
		}
		FOnlineSubsystemKovoTestAccess::CatalogService(*Subsystem) = Catalog;
	}

	TSharedPtr<FOnlineStoreKovo, ESPMode::ThreadSafe> Store;
	FOnlineCatalogServiceKovoPtr SavedCatalog;
	const FStringNetId Buyer = FStringNetId(FString(TEXT("buyer")));
};
} // namespace

TEST_F(FStoreKovoTest, AnswersGoOnlyToTheCallerWhoseQueryItWas)
{
	Backend.QueueReply("GET", "/qo/api/shared/namespace/store/offers", FLoopbackReply::Json(200, StoreOffers).Held());
	Backend.SetReply("GET", "/qo/api/shared/namespace/other/offers", FLoopbackReply::Json(200, OtherOffers));

	FStoreAnswer Mine;
	Store->QueryOffersByFilter(Buyer, FOnlineStoreFilter(), Record(Mine));
	ASSERT_TRUE(Pump([this] { return Backend.GetHeldPaths().size() == 1; }));

	// Another caller's catalog query completes first: the store's caller hears nothing of it.
	bool bOtherDone = false;
	Subsystem->GetKovoCatalogService()->QueryOffersByFilter(TEXT("other"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1),
		FOnQueryOffersCompleteKovoDelegate::CreateLambda(
			[&](bool, const TArray<FString>&, const FString&, const FOnlineCatalogPagingKovo&, const FString&) { bOtherDone = true; }));
	ASSERT_TRUE(Pump([&] { return bOtherDone; }));
	PumpFrames(2);
	EXPECT_EQ(Mine.Calls, 0);

	// Still pending: a second offer query, by id this time, is refused on the next tick.
	FStoreAnswer Refused;
	Store->QueryOffersById(Buyer, {TEXT("s1")}, Record(Refused));
	EXPECT_EQ(Refused.Calls, 0);
	PumpFrames(1);
	EXPECT_EQ(Refused.Calls, 1);
	EXPECT_FALSE(Refused.bWasSuccessful);
	EXPECT_EQ(Utf8(Refused.Error), "Request already pending");

	ASSERT_TRUE(Backend.ReleaseHeld());
	ASSERT_TRUE(Pump([&] { return Mine.Calls > 0; }));
	PumpFrames(2);
	EXPECT_EQ(Mine.Calls, 1);
	EXPECT_TRUE(Mine.bWasSuccessful);
	EXPECT_EQ(Mine.OfferIds, (TArray<FString>{TEXT("s1"), TEXT("s2")}));

	// The store's offers are those of its namespace, appended to what the caller holds.
	TArray<FOnlineStoreOfferRef> Offers;
	Offers.Add(MakeShared<FOnlineStoreOffer>());
	Store->GetOffers(Offers);
	ASSERT_EQ(Offers.Num(), 3);
	const FOnlineStoreOffer& Sword = *Offers[1];
	EXPECT_EQ(Utf8(Sword.OfferId), "s1");
	EXPECT_EQ(Utf8(Sword.Title.ToString()), "Sword");
	EXPECT_EQ(Utf8(Sword.Description.ToString()), "Sharp");
	EXPECT_EQ(Utf8(Sword.LongDescription.ToString()), "Very sharp");
	EXPECT_EQ(Sword.NumericPrice, 100);
	EXPECT_EQ(Sword.RegularPrice, 150);
	EXPECT_EQ(Utf8(Sword.CurrencyCode), "EUR");
	EXPECT_EQ(Sword.ReleaseDate.GetYear(), 2029);
	EXPECT_EQ(Sword.ExpirationDate.GetYear(), 2031);
	EXPECT_EQ(Sword.DiscountType, 0);
	EXPECT_TRUE(Sword.PriceText.IsEmpty());
	EXPECT_EQ(Offers[2]->NumericPrice, -1);
	EXPECT_EQ(Offers[2]->ExpirationDate, FDateTime::MaxValue());

	// GetOffer looks in every namespace.
	EXPECT_TRUE(Store->GetOffer(TEXT("o1")).IsValid());
	EXPECT_FALSE(Store->GetOffer(TEXT("none")).IsValid());

	// Free again.
	Backend.SetReply("GET", "/qo/api/shared/bulk/offers", FLoopbackReply::Json(200, "{}"));
	FStoreAnswer ById;
	Store->QueryOffersById(Buyer, {TEXT("s1")}, Record(ById));
	ASSERT_TRUE(Pump([&] { return ById.Calls > 0; }));
	EXPECT_TRUE(ById.bWasSuccessful);
	const std::vector<FLoopbackRequest> ByIdRequests = RequestsTo("GET", "/qo/api/shared/bulk/offers");
	ASSERT_EQ(ByIdRequests.size(), 1u);
	EXPECT_EQ(ByIdRequests[0].Query, "id=s1&returnItemDetails=false&locale=en");
}

TEST_F(FStoreKovoTest, CategoriesOneAtATimeAndTheFilterBecomesCategoryPaths)
{
	Backend.SetReply("GET", "/qo/api/shared/categories",
		FLoopbackReply::Json(200, R"({"paging":{"start":0,"count":1,"total":1},"elements":[{"name":"Weapons","path":"weapons"}]})"));
	int32 First = 0;
	int32 Second = 0;
	FString SecondError;
	Store->QueryCategories(Buyer, FOnQueryOnlineStoreCategoriesComplete::CreateLambda([&](bool bOk, const FString&) { First += bOk ? 1 : 100; }));
	Store->QueryCategories(Buyer, FOnQueryOnlineStoreCategoriesComplete::CreateLambda([&](bool bOk, const FString& Error) {
		Second += bOk ? 100 : 1;
		SecondError = Error;
	}));
	EXPECT_EQ(Second, 0);
	ASSERT_TRUE(Pump([&] { return First > 0 && Second > 0; }));
	EXPECT_EQ(First, 1);
	EXPECT_EQ(Second, 1);
	EXPECT_EQ(Utf8(SecondError), "Request already pending");
	EXPECT_EQ(Backend.CountRequests("GET", "/qo/api/shared/categories"), 1u);

	TArray<FOnlineStoreCategory> Categories;
	Store->GetCategories(Categories);
	ASSERT_EQ(Categories.Num(), 1);
	EXPECT_EQ(Utf8(Categories[0].Id), "weapons");
	EXPECT_EQ(Utf8(Categories[0].Description.ToString()), "Weapons");

	// Accepted again once the first has answered.
	Store->QueryCategories(Buyer, FOnQueryOnlineStoreCategoriesComplete::CreateLambda([&](bool bOk, const FString&) { First += bOk ? 1 : 100; }));
	ASSERT_TRUE(Pump([&] { return First == 2; }));

	Backend.SetReply("GET", "/qo/api/shared/namespace/store/offers", FLoopbackReply::Json(200, StoreOffers));
	FOnlineStoreFilter Filter;
	Filter.Keywords = {TEXT("sharp")};
	Filter.IncludeCategories.AddDefaulted_GetRef().Id = TEXT("weapons");
	Filter.ExcludeCategories.AddDefaulted_GetRef().Id = TEXT("event sale");
	FStoreAnswer Answer;
	Store->QueryOffersByFilter(Buyer, Filter, Record(Answer));
	ASSERT_TRUE(Pump([&] { return Answer.Calls > 0; }));
	const std::vector<FLoopbackRequest> Sent = RequestsTo("GET", "/qo/api/shared/namespace/store/offers");
	ASSERT_EQ(Sent.size(), 1u);
	// Keywords are not sent; the whole-list page adds nothing.
	EXPECT_EQ(Sent[0].Query, "category=%21%28event%20sale%29%7Cweapons&locale=en&returnItemDetails=false");
}

TEST_F(FStoreKovoTest, RefusalsAnswerOnALaterTickOnce)
{
	// A catalog that sends as the user (store name set) and a user the subsystem cannot find.
	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineCatalogServiceKovo]\nDravikStore=live\n"));
	FOnlineCatalogServiceKovoPtr Stored = MakeShareable(new FOnlineCatalogServiceKovo(Subsystem.Get()));
	Stored->Init();
	ReplaceCatalog(Stored);
	LogInUser(0, TEXT("ghost"), TEXT("GhostTokenSecret"));
	Identity->RemoveUser(TEXT("ghost"));

	FStoreAnswer Answer;
	Store->QueryOffersByFilter(Buyer, FOnlineStoreFilter(), Record(Answer));
	EXPECT_EQ(Answer.Calls, 0) << "answered inside the call";
	PumpFrames(3);
	EXPECT_EQ(Answer.Calls, 1);
	EXPECT_FALSE(Answer.bWasSuccessful);
	EXPECT_EQ(Utf8(Answer.Error), "Invalid user auth for id=ghost. Need to login first");

	int32 CategoryCalls = 0;
	Store->QueryCategories(Buyer, FOnQueryOnlineStoreCategoriesComplete::CreateLambda([&](bool, const FString&) { ++CategoryCalls; }));
	EXPECT_EQ(CategoryCalls, 0);
	PumpFrames(3);
	EXPECT_EQ(CategoryCalls, 1);

	// The refused query is not pending any more: the next one is tried (and refused) again.
	FStoreAnswer Again;
	Store->QueryOffersById(Buyer, {TEXT("x")}, Record(Again));
	PumpFrames(3);
	EXPECT_EQ(Again.Calls, 1);
	EXPECT_EQ(Utf8(Again.Error), "Invalid user auth for id=ghost. Need to login first");

	// Without a catalog: "No CatalogService", on the next tick too; the getters add nothing.
	ReplaceCatalog(nullptr);
	FStoreAnswer NoCatalog;
	Store->QueryOffersById(Buyer, {TEXT("x")}, Record(NoCatalog));
	EXPECT_EQ(NoCatalog.Calls, 0);
	PumpFrames(1);
	EXPECT_EQ(NoCatalog.Calls, 1);
	EXPECT_EQ(Utf8(NoCatalog.Error), "No CatalogService");
	EXPECT_TRUE(NoCatalog.OfferIds.IsEmpty());
	TArray<FOnlineStoreOfferRef> Offers;
	Store->GetOffers(Offers);
	EXPECT_EQ(Offers.Num(), 0);
	EXPECT_FALSE(Store->GetOffer(TEXT("s1")).IsValid());
	Stored->Shutdown();
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FStoreKovoTest, RegionComesFromTheAccountAndTheCulture)
{
	TSharedRef<FUserOnlineAccountKovo> Account = LogInUser(0, TEXT("buyer"), TEXT("BuyerTokenSecret"));
	Account->SetUserAttribute(TEXT("country"), TEXT("us"));
	FRegionInfo Region = Store->GetRegionInfo(Buyer);
	EXPECT_EQ(Utf8(Region.Country), "US");
	EXPECT_EQ(Utf8(Region.Locale), "en");

	{
		KovoRequestTests::FScopedCommandLine CommandLine(TEXT("-TestPricingCountry=de"));
		FInternationalization::Get().SetCurrentCulture(TEXT("de-DE"));
		Region = Store->GetRegionInfo(Buyer);
		FInternationalization::Get().SetCurrentCulture(TEXT("en"));
		// A test build takes the switch as it stands.
		EXPECT_EQ(Utf8(Region.Country), FBuildFlavour::IsTestBuild() ? "de" : "US");
		EXPECT_EQ(Utf8(Region.Locale), "de-DE");
	}
	EXPECT_TRUE(Store->GetRegionInfo(FStringNetId(FString(TEXT("nobody")))).Country.IsEmpty());
}
