// The catalog: its records, the URLs of every query form, answers read into the caches (in place
// and off the game thread), the price engine's answers applied to offers, and the failures;
// through the loopback backend.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "AnswerReadTestFixtures.h"
#include "Async/QueuedThreadPool.h"
#include "HttpManager.h"
#include "HttpModule.h"
#include "IdentityKovoRestTestFixtures.h"
#include "KovoQueryResult.h"
#include "OnlineCatalogServiceKovo.h"
#include "OnlinePriceEngineServiceKovo.h"

using namespace IdentityKovoRestTests;
using namespace KovoAnswerReadTests;

// Forwards to the service's pending query containers and to CacheOffer, so tests can look for
// contexts left behind and put an offer in the cache without a request.
class FCatalogKovoTestAccess
{
public:
	static int32 PendingQueries(const FOnlineCatalogServiceKovo& Catalog)
	{
		// Offer, item and category queries are summed; currency queries are not part of the count.
		return Catalog.PendingOfferQueries.Num() + Catalog.PendingItemQueries.Num() + Catalog.PendingCategoryQueries.Num();
	}
	static bool CacheOffer(FOnlineCatalogServiceKovo& Catalog, const FOnlineCatalogOfferKovo& Offer) { return Catalog.CacheOffer(Offer); }
};

namespace
{
FStringNetId Id(const TCHAR* Text)
{
	return FStringNetId(FString(Text));
}

// Builds one offer as raw JSON. Extra goes in just before the closing brace, so it must start with
// a comma. The fixed 150, 200 and USD are what the tests expect of an offer that the price engine
// did not change.
std::string OfferJson(const std::string& Id, const std::string& Namespace, const std::string& Extra = std::string())
{
	return R"({"id":")" + Id + R"(","namespace":")" + Namespace +
		R"(","title":"Title )" + Id + R"(","currencyCode":"USD","price":150,"basePrice":200,"lastModifiedDate":"2029-01-01T00:00:00.000Z")" + Extra + "}";
}

// Wraps elements in a page. A negative Total means the number of elements; a larger one shows that
// the total is read from the answer and not counted. Elements go in as they are, so "12" makes an
// element that is not an object.
std::string Paged(const std::vector<std::string>& Elements, int Total = -1)
{
	std::string Body = R"({"paging":{"start":0,"count":)" + std::to_string(Elements.size()) + R"(,"total":)" +
		std::to_string(Total < 0 ? static_cast<int>(Elements.size()) : Total) + R"(},"elements":[)";
	for (size_t Index = 0; Index < Elements.size(); ++Index)
	{
		Body += (Index ? "," : "") + Elements[Index];
	}
	return Body + "]}";
}

// The last offers completion. Calls is kept beside bCalled so that a second report of the same
// query can be noticed.
struct FOffersAnswer
{
	bool bCalled = false;
	bool bWasSuccessful = false;
	TArray<FString> Ids;
	FString Namespace;
	FOnlineCatalogPagingKovo Paging;
	FString Error;
	int32 Calls = 0;
};

// Adds the catalog and the price engine to the identity fixture. One delegate on Catalog copies
// each offers completion into Offers, which the helpers clear before they start a query.
class FCatalogKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Catalog = Subsystem->GetKovoCatalogService();
		PriceEngine = Subsystem->GetKovoPriceEngineService();
		ASSERT_TRUE(Catalog.IsValid() && PriceEngine.IsValid());
		Catalog->AddQueryOffersCompleteDelegate_Handle(FOnQueryOffersCompleteKovoDelegate::CreateLambda(
			[this](bool bOk, const TArray<FString>& Ids, const FString& Namespace, const FOnlineCatalogPagingKovo& Paging, const FString& Error) {
				Offers.bCalled = true;
				Offers.bWasSuccessful = bOk;
				Offers.Ids = Ids;
				Offers.Namespace = Namespace;
				Offers.Paging = Paging;
				Offers.Error = Error;
				++Offers.Calls;
			}));
	}

	void TearDown() override
	{
		// Both services are let go before the base class takes down the subsystem they came from.
		Catalog.Reset();
		PriceEngine.Reset();
		FIdentityRestTest::TearDown();
	}

	/** The raw target of the one request the call sends, after its answer came. */
	std::string TargetOf(const std::function<void()>& Start)
	{
		// Emptied first, so that the front request below belongs to this call and not to an
		// earlier case.
		Backend.ClearRequests();
		Offers = FOffersAnswer();
		Start();
		EXPECT_TRUE(Pump([this] { return Backend.GetRequestCount() >= 1; }));
		// The backend counts a request when it arrives, which is before its answer is handled;
		// these frames let the answer come in before the next case starts.
		PumpFrames(2);
		const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
		// front() on an empty vector is undefined, so a missing request becomes a text that fails
		// the comparison and can be read in its message.
		return Requests.empty() ? std::string("<none>") : Requests.front().Target;
	}

	FOffersAnswer RunOffers(const std::function<void()>& Start)
	{
		// Cleared before Start, not after, because a query may complete inside the call that
		// starts it.
		Offers = FOffersAnswer();
		Start();
		EXPECT_TRUE(Pump([this] { return Offers.bCalled; }));
		// Extra frames let a second completion arrive, so that the count of one below means
		// something.
		PumpFrames(2);
		EXPECT_EQ(Offers.Calls, 1);
		return Offers;
	}

	FOnlineCatalogServiceKovoPtr Catalog;
	FOnlinePriceEngineServiceKovoPtr PriceEngine;
	FOffersAnswer Offers;
};
} // namespace

TEST(CatalogKovoRecords, DefaultsAndFieldsOfOtherKindsStayAsTheyWere)
{
	FOnlineCatalogOfferKovo Offer;
	// Several fields have the wrong kind on purpose: freeDays is a string, effectiveDate a number,
	// categories an object, and one key image a string. The record must still be accepted as a
	// whole.
	ASSERT_TRUE(Offer.FromJson(FString(TEXT("{\"id\":\"o\",\"namespace\":\"ns\",\"title\":\"T\",\"freeDays\":\"3\",\"effectiveDate\":12345,")
		TEXT("\"keyImages\":[{\"type\":\"thumb\",\"width\":64},\"bad\"],\"categories\":{\"path\":\"x\"},")
		TEXT("\"customAttributes\":{\"rarity\":{\"type\":\"string\",\"value\":\"epic\"},\"count\":{\"type\":\"NUMBER\",\"value\":\"3\"},\"odd\":7}}"))));
	// A price missing from the JSON reads as -1, which keeps it apart from a price of 0.
	EXPECT_EQ(Offer.Price, -1);
	EXPECT_EQ(Offer.BasePrice, -1);
	EXPECT_EQ(Offer.RecurringPrice, -1);
	EXPECT_TRUE(Offer.bVatIncluded);
	// An offer without an end date lasts to the largest date, so any end date of a discount rule
	// counts as earlier when prices are applied.
	EXPECT_EQ(Offer.ExpirationDate, FDateTime::MaxValue());
	// The string "3" is not converted to a number; the field keeps its default.
	EXPECT_EQ(Offer.FreeDays, 0);
	EXPECT_EQ(Offer.EffectiveDate.GetTicks(), 0);
	EXPECT_STREQ(TCHAR_TO_UTF8(*Offer.Description.Title.ToString()), "T");
	// The string among the key images is not dropped: it becomes a default entry with an empty
	// Type, so positions match the JSON array.
	ASSERT_EQ(Offer.KeyImages.Num(), 2);
	EXPECT_EQ(Offer.KeyImages[0].Width, 64);
	EXPECT_TRUE(Offer.KeyImages[1].Type.IsEmpty());
	EXPECT_EQ(Offer.Categories.Num(), 0);

	FString Value;
	// The name matches without regard to case, and so does the attribute's type, written "string"
	// here and "STRING" in other answers.
	EXPECT_TRUE(Offer.GetCustomAttributeString(TEXT("RARITY"), Value));
	EXPECT_STREQ(TCHAR_TO_UTF8(*Value), "epic");
	// The value "3" is a string in the JSON, but the declared type NUMBER makes the string getter
	// refuse it.
	EXPECT_FALSE(Offer.GetCustomAttributeString(TEXT("count"), Value));
	EXPECT_TRUE(Offer.HasCustomAttribute(TEXT("odd")));
	EXPECT_TRUE(Offer.CustomAttributes.FindChecked(TEXT("odd")).Type.IsEmpty());

	FOnlineCatalogItemKovo Item;
	ASSERT_TRUE(Item.FromJson(FString(TEXT("{\"id\":\"i\",\"customAttributes\":[1],\"releaseInfo\":[{\"appId\":\"A\",\"platform\":[\"win\",3]}],")
		TEXT("\"lastModifiedDate\":\"2029-03-04T05:06:07.000Z\"}"))));
	EXPECT_EQ(Item.CustomAttributes.Num(), 0);
	ASSERT_EQ(Item.ReleaseInfo.Num(), 1);
	// Unlike key images, a platform that is not a string is left out: ["win",3] gives one entry.
	EXPECT_EQ(Item.ReleaseInfo[0].Platform, TArray<FString>{TEXT("win")});
	EXPECT_EQ(Item.LastModifiedDate.GetYear(), 2029);

	EXPECT_EQ(DiscountTypeFromString(TEXT("percentage")), EOnlineCatalogDiscountType::Percentage);
	EXPECT_EQ(DiscountTypeFromString(TEXT("DISCOUNTAMOUNT")), EOnlineCatalogDiscountType::DiscountAmount);
	EXPECT_EQ(DiscountTypeFromString(TEXT("PayAmount")), EOnlineCatalogDiscountType::PayAmount);
	// A name the function does not know gives None instead of an error.
	EXPECT_EQ(DiscountTypeFromString(TEXT("Free")), EOnlineCatalogDiscountType::None);
}

// Mutated answers for every record reader: none may crash or read past its input.
TEST(CatalogKovoRecords, ReadersSurviveMutatedAnswers)
{
	// One seed each in the form of an offer, an item and a promotion. A mutated text goes to all
	// four readers below, whichever seed it came from, so readers also meet JSON meant for another
	// record.
	const std::string Seeds[] = {
		OfferJson("o", "ns", R"(,"keyImages":[{"type":"t","width":1}],"customAttributes":{"a":{"type":"STRING","value":"v"}},"items":[{"id":"i"}])"),
		R"({"id":"i","releaseInfo":[{"appId":"A","platform":["win"],"dateAdded":"2029-01-01T00:00:00.000Z"}],"categories":[{"path":"p"}]})",
		R"({"offerId":"o","price":{"currencyCode":"EUR","unitPrice":5},"appliedRules":[{"endDate":"2030-01-01T00:00:00.000Z","discountSetting":{"discountType":"x"}}]})",
	};
	// Brackets, quotes, escape pieces and number characters: edits drawn from these often stay
	// close to JSON and get further into the parser than random bytes would.
	const char Alphabet[] = "{}[]\":,\\u0aZ-+.eE09 \x7f";
	// A fixed seed, and the standard defines this generator's output, so each run makes the same
	// 600 texts and a failure can be repeated.
	std::mt19937 Random(30);
	for (int Round = 0; Round < 600; ++Round)
	{
		std::string Text = Seeds[Random() % 3];
		// One to four edits. The loop stops once the text is empty, because the remainder by a
		// size of 0 is undefined.
		for (int Edit = 0, Edits = 1 + static_cast<int>(Random() % 4); Edit < Edits && !Text.empty(); ++Edit)
		{
			const size_t At = Random() % Text.size();
			switch (Random() % 3)
			{
			// The size less one leaves out the terminating zero of the literal.
			case 0: Text[At] = Alphabet[Random() % (sizeof(Alphabet) - 1)]; break;
			case 1: Text.erase(At, 1); break;
			// Cuts the text at a random point; a cut at 0 leaves an empty string, which the
			// readers are given as well.
			default: Text.resize(At); break;
			}
		}
		const FString Json = FString::FromUtf8(Text);
		FOnlineCatalogOfferKovo Offer;
		// The results are ignored: a mutated text may be accepted or refused, and what is tested
		// is that the readers return.
		Offer.FromJson(Json);
		FOnlineCatalogItemKovo Item;
		Item.FromJson(Json);
		FOnlineOfferPromotionKovo Promotion;
		Promotion.FromJson(Json);
		FOnlineCatalogPagingKovo Paging;
		Paging.FromJson(Json);
	}
}

TEST(CatalogKovoRecords, FilterParameters)
{
	auto Category = [](const TCHAR* Path) {
		FOnlineCatalogCategoryKovo Result;
		Result.Path = Path;
		return Result;
	};
	struct FCase
	{
		const TCHAR* Url;
		FOnlineCatalogFilterKovo Filter;
		const char* Expected;
	};
	FOnlineCatalogFilterKovo Excluded;
	Excluded.ExcludeCategories = {Category(TEXT("c1")), Category(TEXT("c2"))};
	FOnlineCatalogFilterKovo Included;
	Included.IncludeCategories = {Category(TEXT("a")), Category(TEXT("b"))};
	FOnlineCatalogFilterKovo Both = Included;
	Both.ExcludeCategories = {Category(TEXT("c"))};
	Both.Statuses = {TEXT("ACTIVE"), TEXT("SUNSET")};
	FOnlineCatalogFilterKovo Statuses;
	Statuses.Statuses = {TEXT("ACTIVE")};
	FOnlineCatalogFilterKovo Sort;
	Sort.SortBy = TEXT("price");
	Sort.SortDir = TEXT("DESC");
	FOnlineCatalogFilterKovo Hostile;
	// The ampersand and equals sign must be encoded as part of the sort value, or the text would
	// add an "admin" parameter to the request.
	Hostile.SortBy = TEXT("price&admin=1");
	Hostile.SortDir = TEXT("a b");
	FOnlineCatalogFilterKovo Keywords;
	Keywords.Keywords = {TEXT("sword")};
	// A direction without SortBy is not sent at all, as its expected URL shows.
	FOnlineCatalogFilterKovo SortDirOnly;
	SortDirOnly.SortDir = TEXT("ASC");
	// Decoded, the combined category value is "!(c)|a|b": the exclusion first, then the included
	// paths, joined by bars. The first parameter takes a question mark, or an ampersand when the
	// URL already has a query, as "/p?x=1" does.
	const FCase Cases[] = {
		{TEXT("/p"), FOnlineCatalogFilterKovo(), "/p"},
		{TEXT("/p"), Excluded, "/p?category=%21%28c1%7Cc2%29"},
		{TEXT("/p"), Included, "/p?category=a%7Cb"},
		{TEXT("/p"), Both, "/p?category=%21%28c%29%7Ca%7Cb&status=ACTIVE%7CSUNSET"},
		{TEXT("/p"), Statuses, "/p?status=ACTIVE"},
		{TEXT("/p?x=1"), Statuses, "/p?x=1&status=ACTIVE"},
		{TEXT("/p"), Sort, "/p?sortBy=price&sortDir=DESC"},
		{TEXT("/p"), Hostile, "/p?sortBy=price%26admin%3D1&sortDir=a%20b"},
		// Keywords are carried, not sent, and add no separator.
		{TEXT("/p"), Keywords, "/p"},
		{TEXT("/p"), SortDirOnly, "/p"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Utf8(FOnlineCatalogServiceKovo::AppendFilterUrl(Case.Url, Case.Filter)), Case.Expected);
	}
}

TEST_F(FCatalogKovoTest, EveryQueryFormSendsItsUrl)
{
	// One empty page serves each of the query forms below, so no case needs a reply of its own.
	Backend.SetDefaultReply(FLoopbackReply::Json(200, Paged({})));
	FOnlineCatalogFilterKovo Filter;
	Filter.IncludeCategories.AddDefaulted_GetRef().Path = TEXT("a");
	Filter.IncludeCategories.AddDefaulted_GetRef().Path = TEXT("b");
	Filter.ExcludeCategories.AddDefaulted_GetRef().Path = TEXT("c");
	FOnlineCatalogServiceKovo& C = *Catalog;
	const FRegionInfo Region(TEXT("US"), TEXT("en"));
	struct FCase
	{
		std::function<void()> Start;
		const char* Target;
	};
	// Paging is sent when both numbers are zero or more: (0, 0) gives "start=0&count=0", while
	// (-1, 10) and (0, -1) give neither parameter. An empty id list for offers still makes a
	// request, unlike the one for items.
	const std::vector<FCase> Cases = {
		{[&] { C.QueryOffersByFilter(TEXT("ns"), Filter, Region, FPagedQuery(0, 100)); },
			"/qo/api/shared/namespace/ns/offers?category=%21%28c%29%7Ca%7Cb&country=US&locale=en&start=0&count=100&returnItemDetails=false"},
		{[&] { C.QueryOffersByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(-1, 10)); },
			"/qo/api/shared/namespace/ns/offers?returnItemDetails=false"},
		{[&] { C.QueryItemsByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1)); }, "/qo/api/shared/namespace/ns/items"},
		{[&] { C.QueryItemsByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(FString(), TEXT("de")), FPagedQuery(0, 0)); },
			"/qo/api/shared/namespace/ns/items?locale=de&start=0&count=0"},
		// Outside values stay inside their own path segment or parameter.
		{[&] { C.QueryOffersByFilter(TEXT("n s/../x?y#"), FOnlineCatalogFilterKovo(), FRegionInfo(TEXT("U&S"), FString()), FPagedQuery(0, -1)); },
			"/qo/api/shared/namespace/n%20s%2F..%2Fx%3Fy%23/offers?country=U%26S&returnItemDetails=false"},
		{[&] { C.QueryOffersById({TEXT("o1"), TEXT("o&2")}, Region); },
			"/qo/api/shared/bulk/offers?id=o1&id=o%262&returnItemDetails=false&country=US&locale=en"},
		{[&] { C.QueryOffersById({}, FRegionInfo()); }, "/qo/api/shared/bulk/offers?returnItemDetails=false"},
		{[&] { C.QueryItemsById({TEXT("i1"), TEXT("i2")}, FRegionInfo()); }, "/qo/api/shared/bulk/items?id=i1&id=i2"},
		{[&] { C.QueryCategories(FPagedQuery(0, 10)); }, "/qo/api/shared/categories?start=0&count=10"},
		{[&] { C.QueryCurrencies(FPagedQuery(-1, -1)); }, "/qo/api/shared/currencies"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(TargetOf(Case.Start), Case.Target);
	}
	// TargetOf clears the backend before each case, so these are the requests of the last one, the
	// currencies query.
	const std::vector<FLoopbackRequest> Last = Backend.GetRequests();
	ASSERT_FALSE(Last.empty());
	EXPECT_EQ(Last.front().Method, "GET");
	EXPECT_EQ(Last.front().GetHeader("Content-Type"), "application/json");
	// No store name: the client's authorisation.
	EXPECT_EQ(Last.front().GetHeader("Authorization"), "bearer " + Utf8(ClientToken));
	EXPECT_FALSE(Last.front().HasHeader("X-Dravik-Env"));
}

TEST_F(FCatalogKovoTest, HundredsOfOffersAreCachedAndPricedPerNamespace)
{
	// The price query goes out as local user 0. With nobody logged in there the offers would be
	// reported without one, as the bulk test shows.
	LogInUser(0, TEXT("buyer"), TEXT("BuyerTokenSecret"));
	std::vector<std::string> Elements;
	for (int Index = 0; Index < 300; ++Index)
	{
		// Each offer carries parts that are not usable: a number among its key images, an item
		// with an empty id and a number among its items. Of the items, "item-N" alone should
		// remain.
		std::string Extra = R"(,"keyImages":[{"type":"thumb","url":"https://img/)" + std::to_string(Index) +
			R"(","width":64},7],"categories":[{"path":"weapons","name":"Weapons"}],"customAttributes":{"rarity":{"type":"STRING","value":"rare"}},)"
			R"("items":[{"id":"item-)" + std::to_string(Index) + R"("},{"id":""},5])";
		// Six offers, 0, 50 and so on up to 250, get an expiry of their own in 2031 to set against
		// the dates of the discount rules.
		if (Index % 50 == 0)
		{
			Extra += R"(,"vatIncluded":false,"expirationDate":"2031-01-01T00:00:00.000Z")";
		}
		Elements.push_back(OfferJson("offer-" + std::to_string(Index), "ns", Extra));
	}
	// A number and an offer without an id are in the answer but must not be cached. Of the 303
	// elements 301 are left: 300 in "ns" and one in "other".
	Elements.push_back("12");
	Elements.push_back(R"({"namespace":"ns","title":"no id"})");
	// The same id in another namespace keeps its own prices.
	Elements.push_back(OfferJson("offer-0", "other"));
	Backend.SetReply("GET", "/qo/api/shared/namespace/ns/offers", FLoopbackReply::Json(200, Paged(Elements, 1000)));

	std::string PriceBody;
	Backend.SetHandler("POST", "/qo/api/shared/offers/price", [&PriceBody](const FLoopbackRequest& Request) {
		PriceBody = Request.Body;
		std::string Answer = R"({"lineOffers":[)";
		for (int Index = 0; Index < 300; ++Index)
		{
			const std::string Id = "offer-" + std::to_string(Index);
			if (Index == 1)
			{
				// No price: the catalog's own prices stay.
				Answer += R"({"offerId":")" + Id + R"(","appliedRules":[]},)";
			}
			else if (Index == 2)
			{
				// A rule without an end date does not end the offer.
				Answer += R"({"offerId":")" + Id + R"(","price":{"currencyCode":"EUR","unitPrice":90,"originalUnitPrice":120},)"
					R"("appliedRules":[{"discountSetting":{"discountType":"PayAmount"}}]},)";
			}
			else
			{
				// Two rules with different ends. The checks below expect 2030 and Percentage, both
				// from the second rule, which ends first, although it is listed last.
				Answer += R"({"offerId":")" + Id + R"(","price":{"currencyCode":"EUR","unitPrice":75,"originalUnitPrice":150,"discount":75},)"
					R"("appliedRules":[{"endDate":"2032-06-01T00:00:00.000Z","discountSetting":{"discountType":"DiscountAmount"}},)"
					R"({"endDate":"2030-02-01T00:00:00.000Z","discountSetting":{"discountType":"percentage"}}]},)";
			}
		}
		// An offer nobody asked for, which must lead to a warning and not to a new cached offer.
		// It also closes the list, as each entry before it ends in a comma.
		Answer += R"({"offerId":"unknown-offer","price":{"unitPrice":1}}]})";
		return FLoopbackReply::Json(200, Answer);
	});

	const FOffersAnswer First = RunOffers([this] {
		Catalog->QueryOffersByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1));
	});
	EXPECT_TRUE(First.bWasSuccessful) << Utf8(First.Error);
	// The same id in two namespaces is reported for each.
	EXPECT_EQ(First.Ids.Num(), 301);
	// The query's own namespace is reported, although one offer of the answer belongs to "other".
	EXPECT_EQ(Utf8(First.Namespace), "ns");
	EXPECT_EQ(First.Paging.Total, 1000);

	// The price query: every new offer once, as the user, without tax.
	FJsonBody Body(PriceBody);
	ASSERT_TRUE(Body.bOk);
	EXPECT_EQ(Body.Keys, (std::vector<std::string>{"namespace", "accountId", "calculateTax", "lineOffers"}));
	EXPECT_EQ(Body.String(TEXT("namespace")), "ns");
	EXPECT_EQ(Body.String(TEXT("accountId")), "buyer");
	const TArray<TSharedPtr<FJsonValue>>* LineOffers = nullptr;
	ASSERT_TRUE(Body.Object->TryGetArrayField(TEXT("lineOffers"), LineOffers));
	// The "other" copy of offer-0 travels in the same request, which is why there are 301 lines
	// and not 300.
	ASSERT_EQ(LineOffers->Num(), 301);
	EXPECT_EQ(Utf8((*LineOffers)[7]->AsObject()->GetStringField(TEXT("offerId"))), "offer-7");
	EXPECT_EQ((*LineOffers)[7]->AsObject()->GetIntegerField(TEXT("quantity")), 1);
	EXPECT_NE(PriceBody.find("\"calculateTax\":false"), std::string::npos);
	const std::vector<FLoopbackRequest> PriceRequests = RequestsTo("POST", "/qo/api/shared/offers/price");
	ASSERT_EQ(PriceRequests.size(), 1u);
	EXPECT_EQ(PriceRequests[0].GetHeader("Authorization"), "bearer BuyerTokenSecret");

	TArray<TSharedRef<FOnlineCatalogOfferKovo>> Cached;
	Catalog->GetOffers(TEXT("NS"), Cached);
	// "NS" finds what was cached under "ns", and the copy of offer-0 in "other" is not counted.
	EXPECT_EQ(Cached.Num(), 300);

	const TSharedPtr<FOnlineCatalogOfferKovo> Priced = Catalog->GetOffer(TEXT("offer-7"));
	ASSERT_TRUE(Priced.IsValid());
	// The catalog gave 150 and 200 in USD. The price answer's unitPrice 75 replaces Price, its
	// originalUnitPrice 150 replaces BasePrice, and its currency replaces USD.
	EXPECT_EQ(Priced->Price, 75);
	EXPECT_EQ(Priced->BasePrice, 150);
	EXPECT_EQ(Utf8(Priced->CurrencyCode), "EUR");
	EXPECT_EQ(Priced->ExpirationDate.GetYear(), 2030);
	EXPECT_EQ(Priced->DiscountType, EOnlineCatalogDiscountType::Percentage);
	// The empty id and the number are dropped from the items, while the number among the key
	// images is kept as a default entry, hence two images.
	EXPECT_EQ(Priced->ItemIds, TArray<FString>{TEXT("item-7")});
	ASSERT_EQ(Priced->KeyImages.Num(), 2);
	FString Rarity;
	EXPECT_TRUE(Priced->GetCustomAttributeString(TEXT("rarity"), Rarity));

	// The answer lists this offer without a price, so the catalog's 150, 200 and USD must survive.
	const TSharedPtr<FOnlineCatalogOfferKovo> Unpriced = Catalog->GetOffer(TEXT("offer-1"));
	EXPECT_EQ(Unpriced->Price, 150);
	EXPECT_EQ(Unpriced->BasePrice, 200);
	EXPECT_EQ(Utf8(Unpriced->CurrencyCode), "USD");
	const TSharedPtr<FOnlineCatalogOfferKovo> Endless = Catalog->GetOffer(TEXT("offer-2"));
	// The rule has no end date, which must not be taken as a date already past; its discount type
	// is still applied.
	EXPECT_EQ(Endless->ExpirationDate, FDateTime::MaxValue());
	EXPECT_EQ(Endless->DiscountType, EOnlineCatalogDiscountType::PayAmount);
	EXPECT_EQ(Endless->Price, 90);
	// An earlier own expiry stays when the rules end later.
	const TSharedPtr<FOnlineCatalogOfferKovo> Sunset = Catalog->GetOffer(TEXT("offer-50"));
	// The rule that ends in February 2030 comes before the offer's own end in January 2031, so it
	// sets the date. The tax flag is not in the price answer and stays as the catalog gave it.
	EXPECT_EQ(Sunset->ExpirationDate.GetYear(), 2030);
	EXPECT_FALSE(Sunset->bVatIncluded);
	TArray<TSharedRef<FOnlineCatalogOfferKovo>> Other;
	Catalog->GetOffers(TEXT("other"), Other);
	ASSERT_EQ(Other.Num(), 1);
	// The price answer's offer-0 was applied in "ns" alone; the copy in "other" still has the
	// catalog's 150.
	EXPECT_EQ(Other[0]->Price, 150);
	EXPECT_TRUE(Log.HasLine(TEXT("OnQueryPromotionsComplete Found promotion without match Offer Id: unknown-offer"), ELogVerbosity::Warning));

	// The same answer again: nothing changed, nothing reported, no price query.
	const FOffersAnswer Second = RunOffers([this] {
		Catalog->QueryOffersByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1));
	});
	EXPECT_TRUE(Second.bWasSuccessful);
	// The dates in the second answer are no later than the cached ones, so no offer counts as new,
	// and with no new offers there is nothing to ask the price engine about.
	EXPECT_EQ(Second.Ids.Num(), 0);
	EXPECT_EQ(RequestsTo("POST", "/qo/api/shared/offers/price").size(), 1u);
	// Had the second answer been written over the cache, this would be the catalog's 150 again.
	EXPECT_EQ(Catalog->GetOffer(TEXT("offer-7"))->Price, 75);

	// A culture change drops offers and items, not categories.
	FInternationalization::Get().SetCurrentCulture(TEXT("fr"));
	EXPECT_FALSE(Catalog->GetOffer(TEXT("offer-7")).IsValid());
	// The culture belongs to the whole process, so it is put back for the tests that follow.
	FInternationalization::Get().SetCurrentCulture(TEXT("en"));
	ExpectNoSecretsInLog();
}

TEST_F(FCatalogKovoTest, BulkAnswersAndItems)
{
	// A bulk answer is an object and not a page: its members that are objects are read as offers
	// and the number under "count" is passed over.
	Backend.SetReply("GET", "/qo/api/shared/bulk/offers",
		FLoopbackReply::Json(200, "{\"a\":" + OfferJson("b1", "bulk") + ",\"count\":3,\"b\":" + OfferJson("b2", "bulk") + "}"));
	// No user at local user 0: no price query, the catalog's own result.
	const FOffersAnswer Bulk = RunOffers([this] { Catalog->QueryOffersById({TEXT("b1"), TEXT("b2")}, FRegionInfo()); });
	EXPECT_TRUE(Bulk.bWasSuccessful);
	EXPECT_EQ(Bulk.Ids, (TArray<FString>{TEXT("b1"), TEXT("b2")}));
	// A query by id reports the namespace of its first cached offer.
	EXPECT_EQ(Utf8(Bulk.Namespace), "bulk");
	// The missing price query is logged as an error, yet the offers query itself has succeeded.
	EXPECT_TRUE(Log.HasLine(TEXT("Unable to query Price Engine, offers will not have any sales/discounts applied"), ELogVerbosity::Error));

	Backend.SetReply("GET", "/qo/api/shared/bulk/offers", FLoopbackReply::Json(200, "{}"));
	const FOffersAnswer Empty = RunOffers([this] { Catalog->QueryOffersById({TEXT("x")}, FRegionInfo()); });
	EXPECT_TRUE(Empty.bWasSuccessful);
	EXPECT_EQ(Empty.Ids.Num(), 0);

	TArray<FString> ItemIds;
	bool bItemsDone = false;
	Catalog->AddQueryItemsCompleteDelegate_Handle(FOnQueryItemsCompleteKovoDelegate::CreateLambda(
		[&](bool bOk, const TArray<FString>& Ids, const FString&, const FOnlineCatalogPagingKovo&, const FString&) {
			// Takes the success flag and not just true, so a failed answer would leave the wait
			// below unfinished and the test would fail there.
			bItemsDone = bOk;
			ItemIds = Ids;
		}));
	Backend.SetReply("GET", "/qo/api/shared/namespace/ns/items",
		FLoopbackReply::Json(200, Paged({R"({"id":"i1","namespace":"ns","developer":"Dev"})", R"({"namespace":"ns"})"})));
	Catalog->QueryItemsByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1));
	ASSERT_TRUE(Pump([&] { return bItemsDone; }));
	EXPECT_EQ(ItemIds, TArray<FString>{TEXT("i1")});
	// Items, too, are found by id without regard to case: "I1" gives "i1".
	ASSERT_TRUE(Catalog->GetItem(TEXT("I1")).IsValid());
	EXPECT_EQ(Utf8(Catalog->GetItem(TEXT("i1"))->Developer.ToString()), "Dev");

	// An empty id list makes no request.
	bItemsDone = true;
	// For items an empty list is refused with a return of false, where the same list for offers is
	// sent as a request.
	EXPECT_FALSE(Catalog->QueryItemsById({}, FRegionInfo()));
	EXPECT_TRUE(Log.HasLine(TEXT("QueryItemsById request failed. No items"), ELogVerbosity::Warning));
}

TEST_F(FCatalogKovoTest, CategoriesAndCurrenciesReplaceTheirLists)
{
	// Done counts the answers, so each wait below is for the next number and cannot be met by an
	// earlier answer.
	int32 Done = 0;
	bool bLastOk = false;
	FString LastError;
	Catalog->AddQueryCategoriesCompleteDelegate_Handle(FOnQueryCategoriesCompleteKovoDelegate::CreateLambda([&](bool bOk, const FString& Error) {
		++Done;
		bLastOk = bOk;
		LastError = Error;
	}));
	// Queued replies are used up in order, one for each of the four queries below; adding a query
	// in between would shift the rest.
	Backend.QueueReply("GET", "/qo/api/shared/categories",
		FLoopbackReply::Json(200, Paged({R"({"name":"Weapons","path":"weapons"})", R"({"name":"Skins","path":"skins"})", "3"})));
	Backend.QueueReply("GET", "/qo/api/shared/categories", FLoopbackReply::Json(200, Paged({R"({"name":"Later","path":"later"})"})));
	// No paging in this answer, so it is refused as an invalid payload even though its elements
	// are a proper array.
	Backend.QueueReply("GET", "/qo/api/shared/categories", FLoopbackReply::Json(200, R"({"elements":[]})"));
	Backend.QueueReply("GET", "/qo/api/shared/categories", FLoopbackReply::Json(500, R"({"errorCode":"errors.x","errorMessage":"Catalog down"})"));

	TArray<TSharedRef<FOnlineCatalogCategoryKovo>> Categories;
	Catalog->QueryCategories(FPagedQuery(0, -1));
	ASSERT_TRUE(Pump([&] { return Done == 1; }));
	Catalog->GetCategories(Categories);
	// Three elements were sent, and the number among them is skipped.
	ASSERT_EQ(Categories.Num(), 2);
	EXPECT_EQ(Utf8(Categories[1]->Path), "skins");

	// A later page replaces the whole list.
	Catalog->QueryCategories(FPagedQuery(2, 2));
	ASSERT_TRUE(Pump([&] { return Done == 2; }));
	Catalog->GetCategories(Categories);
	// The same array is passed again, so this also shows that GetCategories replaces its content:
	// appending would give three.
	ASSERT_EQ(Categories.Num(), 1);

	Catalog->QueryCategories(FPagedQuery(0, -1));
	ASSERT_TRUE(Pump([&] { return Done == 3; }));
	EXPECT_FALSE(bLastOk);
	EXPECT_EQ(Utf8(LastError), "Invalid response payload");
	Catalog->QueryCategories(FPagedQuery(0, -1));
	ASSERT_TRUE(Pump([&] { return Done == 4; }));
	EXPECT_FALSE(bLastOk);
	EXPECT_EQ(Utf8(LastError), "Catalog down");
	Catalog->GetCategories(Categories);
	// Two failures in a row have left the list of the last good answer in place.
	EXPECT_EQ(Categories.Num(), 1);
	EXPECT_TRUE(Log.HasLine(TEXT("QueryCategories request failed. Catalog down"), ELogVerbosity::Warning));

	bool bCurrencies = false;
	Catalog->AddQueryCurrenciesCompleteDelegate_Handle(
		FOnQueryCurrenciesCompleteKovoDelegate::CreateLambda([&](bool bOk, const FString&) { bCurrencies = bOk; }));
	Backend.SetReply("GET", "/qo/api/shared/currencies",
		FLoopbackReply::Json(200, Paged({R"({"type":"REAL","code":"EUR","description":"Euro","decimals":2})"})));
	Catalog->QueryCurrencies(FPagedQuery(0, -1));
	ASSERT_TRUE(Pump([&] { return bCurrencies; }));
	TArray<TSharedRef<FOnlineCatalogCurrencyKovo>> Currencies;
	Catalog->GetCurrencies(Currencies);
	ASSERT_EQ(Currencies.Num(), 1);
	EXPECT_EQ(Currencies[0]->Decimals, 2);
}

TEST_F(FCatalogKovoTest, FailuresReportOnceAndLeaveNothingPending)
{
	// The failures come from different places: JSON of the wrong kind, text that is not JSON, and
	// an HTTP error whose own message must reach the delegate.
	struct FCase
	{
		FLoopbackReply Reply;
		const char* Error;
	};
	const std::vector<FCase> Cases = {
		{FLoopbackReply::Json(200, "[1,2]"), "Invalid response payload"},
		{FLoopbackReply::Text(200, "not json"), "Invalid response payload"},
		{FLoopbackReply::Json(404, R"({"errorCode":"errors.nf","errorMessage":"No such namespace"})"), "No such namespace"},
	};
	for (const FCase& Case : Cases)
	{
		Backend.QueueReply("GET", "/qo/api/shared/namespace/ns/offers", Case.Reply);
		const FOffersAnswer Answer = RunOffers([this] {
			Catalog->QueryOffersByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1));
		});
		EXPECT_FALSE(Answer.bWasSuccessful);
		if (*Case.Error)
		{
			EXPECT_EQ(Utf8(Answer.Error), Case.Error);
		}
		EXPECT_FALSE(Answer.Error.IsEmpty());
		// The namespace is reported for a failure as well, so a listener can tell which query it
		// belongs to.
		EXPECT_EQ(Utf8(Answer.Namespace), "ns");
	}
	// Checked after all three failures: a context that was not removed on one of these paths would
	// still be counted here.
	EXPECT_EQ(FCatalogKovoTestAccess::PendingQueries(*Catalog), 0);

	// With a store name the catalog sends as local user 0; an account the subsystem cannot
	// find is refused at once, reported once, and leaves no pending context.
	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineCatalogServiceKovo]\nDravikStore=live\n"));
	// A second service is made after the store setting was added, because the fixture's Catalog
	// was set up without one. The test runs its Init and Shutdown itself.
	TSharedRef<FOnlineCatalogServiceKovo, ESPMode::ThreadSafe> Stored = MakeShareable(new FOnlineCatalogServiceKovo(Subsystem.Get()));
	Stored->Init();
	LogInUser(0, TEXT("ghost"), TEXT("GhostTokenSecret"));
	// The account is removed after logging in, so local user 0 still leads to "ghost" while the
	// account behind it is gone, as the error text below shows.
	Identity->RemoveUser(TEXT("ghost"));
	int32 Calls = 0;
	FString Error;
	const size_t Before = Backend.GetRequestCount();
	EXPECT_FALSE(Stored->QueryOffersById({TEXT("o")}, FRegionInfo(),
		FOnQueryOffersCompleteKovoDelegate::CreateLambda([&](bool, const TArray<FString>&, const FString&, const FOnlineCatalogPagingKovo&,
			const FString& InError) {
			++Calls;
			Error = InError;
		})));
	// Checked before any frame is pumped: the refusal has to be reported inside the call, and the
	// frames after it show that no second report follows.
	EXPECT_EQ(Calls, 1);
	EXPECT_EQ(Utf8(Error), "Invalid user auth for id=ghost. Need to login first");
	PumpFrames(5);
	EXPECT_EQ(Calls, 1);
	EXPECT_EQ(FCatalogKovoTestAccess::PendingQueries(*Stored), 0);
	EXPECT_EQ(Backend.GetRequestCount(), Before);

	// A logged-in user: the store header and the user's authorisation.
	LogInUser(0, TEXT("buyer"), TEXT("BuyerTokenSecret"));
	Backend.SetReply("GET", "/qo/api/shared/categories", FLoopbackReply::Json(200, Paged({})));
	bool bDone = false;
	Stored->QueryCategories(FPagedQuery(0, -1), FOnQueryCategoriesCompleteKovoDelegate::CreateLambda([&](bool, const FString&) { bDone = true; }));
	ASSERT_TRUE(Pump([&] { return bDone; }));
	const std::vector<FLoopbackRequest> Sent = RequestsTo("GET", "/qo/api/shared/categories");
	ASSERT_FALSE(Sent.empty());
	// The header carries the configured store name, and the request now goes out as the user
	// instead of with the client's token.
	EXPECT_EQ(Sent.back().GetHeader("X-Dravik-Env"), "live");
	EXPECT_EQ(Sent.back().GetHeader("Authorization"), "bearer BuyerTokenSecret");
	Stored->Shutdown();
}

TEST_F(FCatalogKovoTest, PriceEngineAnswersAndFailures)
{
	LogInUser(0, TEXT("buyer"), TEXT("BuyerTokenSecret"));
	struct FResult
	{
		int32 Calls = 0;
		bool bOk = false;
		TArray<FString> Ids;
		FString Namespace;
		FString Error;
	} Result;
	// Runs one promotions query as "buyer" and leaves its outcome in Result, which is cleared
	// first so that nothing of the previous query can pass for an answer. It also checks that
	// there was exactly one completion.
	auto Query = [&](const TCHAR* Namespace, const TArray<FString>& Ids) {
		Result = FResult();
		PriceEngine->QueryOfferPromotions(Id(TEXT("buyer")), Ids, Namespace,
			FOnQueryOfferPromotionsComplete::CreateLambda([&](bool bOk, const TArray<FString>& OutIds, const FString& Ns, const FString& Error) {
				++Result.Calls;
				Result.bOk = bOk;
				Result.Ids = OutIds;
				Result.Namespace = Ns;
				Result.Error = Error;
			}));
		EXPECT_TRUE(Pump([&] { return Result.Calls > 0; }));
		PumpFrames(2);
		EXPECT_EQ(Result.Calls, 1);
	};
	const std::string Path = "/qo/api/shared/offers/price";
	TArray<TSharedPtr<FOnlineOfferPromotionKovo>> Cached;

	Backend.QueueReply("POST", Path, FLoopbackReply::Json(200,
		R"({"lineOffers":[{"offerId":"b","price":{"currencyCode":"EUR","unitPrice":5,"originalUnitPrice":9,"discount":4},)"
		R"("appliedRules":[{"startDate":"2029-01-01T00:00:00.000Z","endDate":12,"discountSetting":{"discountType":"Percentage"}},3]},{"offerId":"a"}]})"));
	Query(TEXT("B"), {TEXT("a"), TEXT("b")});
	EXPECT_TRUE(Result.bOk);
	// The order is that of the answer, b before a, and not that of the request.
	EXPECT_EQ(Result.Ids, (TArray<FString>{TEXT("b"), TEXT("a")}));
	EXPECT_EQ(Utf8(Result.Namespace), "B");
	PriceEngine->GetOfferPromotions(TEXT("b"), Cached);
	ASSERT_EQ(Cached.Num(), 2);
	EXPECT_EQ(Cached[0]->Price.Discount, 4);
	// The number among the rules becomes a default rule, as with key images, so there are two
	// entries.
	ASSERT_EQ(Cached[0]->AppliedRules.Num(), 2);
	// A number is not read as a date, so the end date stays at zero ticks while the start date of
	// the same rule is taken.
	EXPECT_EQ(Cached[0]->AppliedRules[0].EndDate.GetTicks(), 0);
	EXPECT_EQ(Cached[0]->AppliedRules[0].StartDate.GetYear(), 2029);
	EXPECT_EQ(Cached[1]->Price.UnitPrice, -1);
	EXPECT_TRUE(Cached[1]->Price.CurrencyCode.IsEmpty());
	const std::vector<FLoopbackRequest> Sent = RequestsTo("POST", Path);
	ASSERT_EQ(Sent.size(), 1u);
	// Compared as whole text, so the order of the members and the quantity of 1 are fixed too. The
	// offers stand in the order of the request.
	EXPECT_EQ(Sent[0].Body, R"({"namespace":"B","accountId":"buyer","calculateTax":false,"lineOffers":[{"offerId":"a","quantity":1},{"offerId":"b","quantity":1}]})");

	// A rejected element is skipped; the readable ones are still cached and reported.
	Backend.QueueReply("POST", Path, FLoopbackReply::Json(200, R"({"lineOffers":[{"offerId":"x"},3,{"offerId":"z"}]})"));
	Query(TEXT("A"), {TEXT("x"), TEXT("y"), TEXT("z")});
	EXPECT_FALSE(Result.bOk);
	// One bad element makes the query fail, but x and z on either side of it were read. The
	// asked-for y was not in the answer and is not reported.
	EXPECT_EQ(Result.Ids, (TArray<FString>{TEXT("x"), TEXT("z")}));
	EXPECT_EQ(Utf8(Result.Error), "Invalid lineOffer payload, not an object");

	// A failed answer empties only its own namespace.
	Backend.QueueReply("POST", Path, FLoopbackReply::Json(200, R"({"lineOffers":{}})"));
	// Lower case on purpose: a failure for "a" must empty what was cached under "A".
	Query(TEXT("a"), {TEXT("x")});
	EXPECT_FALSE(Result.bOk);
	EXPECT_EQ(Utf8(Result.Error), "Invalid response payload, missing array of lineOffers");
	PriceEngine->GetOfferPromotions(TEXT("A"), Cached);
	EXPECT_EQ(Cached.Num(), 0);
	PriceEngine->GetOfferPromotions(TEXT("B"), Cached);
	EXPECT_EQ(Cached.Num(), 2);
	EXPECT_TRUE(Log.HasLine(TEXT("QueryOfferPromotions request failed. Invalid response payload, missing array of lineOffers"), ELogVerbosity::Error));

	// Refused by the subsystem (nobody logged in): answered once, before the call returns, nothing cleared.
	Identity->RemoveUser(TEXT("buyer"));
	Result = FResult();
	// Called directly and not through Query, whose pumping would hide whether the answer came
	// before the call returned.
	PriceEngine->QueryOfferPromotions(Id(TEXT("stranger")), {TEXT("q")}, TEXT("B"),
		FOnQueryOfferPromotionsComplete::CreateLambda([&](bool bOk, const TArray<FString>& OutIds, const FString&, const FString& Error) {
			++Result.Calls;
			Result.bOk = bOk;
			Result.Ids = OutIds;
			Result.Error = Error;
		}));
	EXPECT_EQ(Result.Calls, 1);
	// With no answer to read, a refused query hands back the ids it was asked for.
	EXPECT_EQ(Result.Ids, TArray<FString>{TEXT("q")});
	EXPECT_EQ(Utf8(Result.Error), "Invalid user auth for id=stranger. Need to login first");
	PumpFrames(5);
	EXPECT_EQ(Result.Calls, 1);
	PriceEngine->GetOfferPromotions(TEXT("B"), Cached);
	// The refused query named "B", and the two promotions cached there are still present.
	EXPECT_EQ(Cached.Num(), 2);
	ExpectNoSecretsInLog();
}

// The same offers answer read in place and read on a worker leaves the same caches, reports the
// same offers in the same order to the same delegates, and writes the same log lines; read on a
// worker, the completion waits for that read.
TEST_F(FCatalogKovoTest, AnOffersAnswerReadOffTheGameThreadIsAppliedAsOneReadInPlace)
{
	std::vector<std::string> Elements;
	for (int Index = 0; Index < 200; ++Index)
	{
		// Offers whose number divides by 3 carry no items and those whose number divides by 7
		// belong to "other", so both ways of reading meet mixed shapes and namespaces.
		const std::string Items = R"(,"items":[{"id":"item-)" + std::to_string(Index) + R"(","namespace":"ns"},{"namespace":"ns"},7])";
		Elements.push_back(OfferJson("offer-" + std::to_string(Index), Index % 7 ? "ns" : "other", Index % 3 ? Items : std::string()));
	}
	// Cached already with the same date (not reported), changed, repeated within the answer, and no offers at all.
	Elements.push_back(OfferJson("offer-5", "ns", R"(,"title":"again")"));
	// Its date is a year later than that of the offer-6 before it, so within one answer this entry
	// is a change and the repeated offer-5 is not.
	Elements.push_back(R"({"id":"offer-6","namespace":"ns","title":"newer","lastModifiedDate":"2030-01-01T00:00:00.000Z"})");
	Elements.push_back("12");
	Elements.push_back(R"({"namespace":"ns","title":"no id"})");
	const std::string Answer = Paged(Elements, 5000);
	Backend.SetReply("GET", "/qo/api/shared/namespace/ns/offers", FLoopbackReply::Json(200, Answer));
	// The price engine names offer-1 alone, which is why that is the one id in the events compared
	// below.
	Backend.SetReply("POST", "/qo/api/shared/offers/price",
		FLoopbackReply::Json(200, R"({"lineOffers":[{"offerId":"offer-1","price":{"currencyCode":"EUR","unitPrice":75,"originalUnitPrice":150}}]})"));
	LogInUser(0, TEXT("buyer"), TEXT("BuyerTokenSecret"));
	TArray<FString> Events;
	Catalog->AddQueryOffersCompleteDelegate_Handle(FOnQueryOffersCompleteKovoDelegate::CreateLambda(
		[&Events](bool bOk, const TArray<FString>& Ids, const FString& Namespace, const FOnlineCatalogPagingKovo& Paging, const FString& Error) {
			Events.Add(FString::Printf(TEXT("all %d %s %s %d %s"), bOk, *FString::Join(Ids, TEXT(",")), *Namespace, Paging.Total, *Error));
		}));
	// The first offer completion of the process logs a line of its own: it is had before both runs.
	RunOffers([this] { Catalog->QueryOffersByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1)); });

	// One complete run in the given mode, from the same starting state. Its transcript holds the
	// two events, then the cached offers, then the log written meanwhile, so two runs can be
	// compared entry by entry.
	auto Run = [&](bool bOffThread, TArray<FString>& Transcript) {
		Catalog->ClearCache();
		FOnlineCatalogOfferKovo Cached;
		ASSERT_TRUE(Cached.FromJson(FString::FromUtf8(OfferJson("offer-5", "ns"))));
		// Cached with the same date as in the answer, so the run also covers an offer that is
		// already known.
		ASSERT_TRUE(FCatalogKovoTestAccess::CacheOffer(*Catalog, Cached));
		Events.Reset();
		// Marks where this run's log lines start; the earlier ones would differ between the runs.
		const int32 LogFrom = Log.GetText().Len();
		bool bCalled = false;
		{
			// The mode is in force just for the call that starts the query; its scope ends before
			// any pumping.
			FScopedReadMode Mode(bOffThread);
			if (bOffThread)
			{
				// With the pool paused the read stays queued, which gives the test a steady moment
				// to see that nothing has been applied yet.
				GThreadPool->SetPaused(true);
			}
			Catalog->QueryOffersByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1),
				FOnQueryOffersCompleteKovoDelegate::CreateLambda(
					[&](bool bOk, const TArray<FString>& Ids, const FString& Namespace, const FOnlineCatalogPagingKovo& Paging, const FString& Error) {
						bCalled = true;
						Events.Add(FString::Printf(TEXT("own %d %s %s %d %s"), bOk, *FString::Join(Ids, TEXT(",")), *Namespace, Paging.Total, *Error));
					}));
		}
		if (bOffThread)
		{
			// The answer waits for its read: nothing of it is applied until the pool runs it.
			const bool bQueued = Pump([] { return FHttpManager::GetNumResponsesBeingRead() == 1; });
			PumpFrames(5);
			EXPECT_FALSE(bCalled);
			EXPECT_TRUE(Catalog->GetOffer(TEXT("offer-0")) == nullptr);
			// The pool is started again before the assertion: leaving the function with it paused
			// would hold up later tests.
			GThreadPool->SetPaused(false);
			ASSERT_TRUE(bQueued);
		}
		// Two events per run: the delegate passed with the query and the one registered on the
		// service.
		ASSERT_TRUE(Pump([&] { return Events.Num() == 2; }));
		PumpFrames(2);
		Transcript = Events;
		for (const TCHAR* Namespace : {TEXT("ns"), TEXT("other")})
		{
			TArray<TSharedRef<FOnlineCatalogOfferKovo>> Cached;
			Catalog->GetOffers(Namespace, Cached);
			// Sorted by id so that the order inside the cache has no part in the comparison.
			Cached.Sort([](const TSharedRef<FOnlineCatalogOfferKovo>& A, const TSharedRef<FOnlineCatalogOfferKovo>& B) { return A->Id < B->Id; });
			for (const TSharedRef<FOnlineCatalogOfferKovo>& Offer : Cached)
			{
				// The item ids are added by hand, so they are compared whether or not ToJson
				// writes them.
				Transcript.Add(Offer->ToJson(false) + TEXT(" items=") + FString::Join(Offer->ItemIds, TEXT(",")));
			}
		}
		Transcript.Add(Log.GetText().Mid(LogFrom));
	};
	TArray<FString> InPlace;
	TArray<FString> OffThread;
	Run(false, InPlace);
	// An ASSERT inside the lambda leaves the lambda and not the test, so its failure has to be
	// looked for here.
	ASSERT_FALSE(HasFatalFailure());
	Run(true, OffThread);
	ASSERT_FALSE(HasFatalFailure());
	// Two empty transcripts would be equal as well. A full run gives 203 entries: two events, 200
	// offers and the log.
	ASSERT_GT(InPlace.Num(), 200);
	// The price engine's answer names the offers reported.
	EXPECT_EQ(Utf8(InPlace[0]), "own 1 offer-1 ns 5000 ");
	// The query's own delegate comes first and the registered one second. The trailing space is
	// where the empty error text stands.
	EXPECT_EQ(Utf8(InPlace[1]), "all 1 offer-1 ns 5000 ");
	ASSERT_EQ(InPlace.Num(), OffThread.Num());
	for (int32 Index = 0; Index < InPlace.Num(); ++Index)
	{
		EXPECT_EQ(Utf8(InPlace[Index]), Utf8(OffThread[Index])) << "line " << Index;
	}
}

// A service gone while its answer is read: the read is let go and nothing runs.
TEST_F(FCatalogKovoTest, AServiceGoneDuringTheReadDropsWhatWasRead)
{
	std::vector<std::string> Elements;
	for (int Index = 0; Index < 50; ++Index)
	{
		Elements.push_back(OfferJson("gone-" + std::to_string(Index), "ns"));
	}
	Backend.SetReply("GET", "/qo/api/shared/namespace/ns/offers", FLoopbackReply::Json(200, Paged(Elements)));
	// A service of the test's own, so that it can be destroyed while the fixture's Catalog and the
	// subsystem live on.
	TSharedPtr<FOnlineCatalogServiceKovo, ESPMode::ThreadSafe> Doomed = MakeShareable(new FOnlineCatalogServiceKovo(Subsystem.Get()));
	Doomed->Init();
	int32 Calls = 0;
	{
		FScopedReadMode Mode(true);
		GThreadPool->SetPaused(true);
		Doomed->QueryOffersByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1),
			FOnQueryOffersCompleteKovoDelegate::CreateLambda(
				[&Calls](bool, const TArray<FString>&, const FString&, const FOnlineCatalogPagingKovo&, const FString&) { ++Calls; }));
	}
	const bool bQueued = Pump([] { return FHttpManager::GetNumResponsesBeingRead() == 1; });
	// Shut down and released while the read is still held in the paused pool, so that the read
	// runs with its service already gone.
	Doomed->Shutdown();
	Doomed.Reset();
	GThreadPool->SetPaused(false);
	// Checked after the pool runs again, so that a failure here does not leave it paused.
	ASSERT_TRUE(bQueued);
	// Waits until the read and the request are both finished; looking at Calls earlier would prove
	// nothing, as the answer might still be on its way.
	ASSERT_TRUE(Pump([this] { return FHttpManager::GetNumResponsesBeingRead() == 0 && FHttpModule::Get().GetHttpManager().GetNumRequests() == 0; }));
	PumpFrames(3);
	EXPECT_EQ(Calls, 0);
	// What was read has not ended up in the cache of the subsystem's own catalog either.
	EXPECT_TRUE(Catalog->GetOffer(TEXT("gone-0")) == nullptr);
}

// An items answer read on the pool is the answer read in place: same items reported and cached.
TEST_F(FCatalogKovoTest, AnItemsAnswerReadOffTheGameThreadIsAppliedAsOneReadInPlace)
{
	// Two elements that cannot be cached come first, so an item's number and its position in the
	// answer differ by two.
	std::vector<std::string> Elements = {"7", R"({"namespace":"ns"})"};
	for (int Index = 0; Index < 200; ++Index)
	{
		Elements.push_back(R"({"id":"item-)" + std::to_string(Index) + R"(","namespace":")" + (Index % 7 ? "ns" : "other") +
			R"(","developer":"Dev )" + std::to_string(Index) + R"(","lastModifiedDate":"2029-01-01T00:00:00.000Z"})");
	}
	// A later date for an id already in the answer counts as a change, so item-5 is reported once
	// more at the end of the list.
	Elements.push_back(R"({"id":"item-5","namespace":"ns","developer":"again","lastModifiedDate":"2030-01-01T00:00:00.000Z"})");
	Backend.SetReply("GET", "/qo/api/shared/namespace/ns/items", FLoopbackReply::Json(200, Paged(Elements, 900)));
	TArray<FString> Events;
	Catalog->AddQueryItemsCompleteDelegate_Handle(FOnQueryItemsCompleteKovoDelegate::CreateLambda(
		[&Events](bool bOk, const TArray<FString>& Ids, const FString& Namespace, const FOnlineCatalogPagingKovo& Paging, const FString& Error) {
			Events.Add(FString::Printf(TEXT("%d %s %s %d %s"), bOk, *FString::Join(Ids, TEXT(",")), *Namespace, Paging.Total, *Error));
		}));
	// The helper is given four steps: clear the state, start the query, tell when it is done, and
	// collect what is to be compared.
	const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log,
		{[&] {
			 // Cleared for each run, or the items cached by the first would have the same dates
			 // and the second would not find them new.
			 Catalog->ClearCache();
			 Events.Reset();
		 },
			[&] { Catalog->QueryItemsByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1)); }, [&] { return Events.Num() == 1; },
			[&] {
				TArray<FString> Out = Events;
				for (const TCHAR* Namespace : {TEXT("ns"), TEXT("other")})
				{
					TArray<TSharedRef<FOnlineCatalogItemKovo>> Cached;
					Catalog->GetItems(Namespace, Cached);
					Cached.Sort([](const TSharedRef<FOnlineCatalogItemKovo>& A, const TSharedRef<FOnlineCatalogItemKovo>& B) { return A->Id < B->Id; });
					for (const TSharedRef<FOnlineCatalogItemKovo>& Item : Cached)
					{
						Out.Add(Item->ToJson(false));
					}
				}
				return Out;
			}});
	// The event and the 200 cached items alone make 201 entries, so a run that cached nothing
	// cannot pass.
	ASSERT_GT(Transcript.Num(), 200);
	EXPECT_TRUE(Transcript[0].StartsWith(TEXT("1 item-0,item-1,"))) << Utf8(Transcript[0]);
	// The 900 is the total given in the paging, not the 203 elements sent.
	EXPECT_TRUE(Transcript[0].EndsWith(TEXT(",item-199,item-5 ns 900 "))) << Utf8(Transcript[0]);
}
