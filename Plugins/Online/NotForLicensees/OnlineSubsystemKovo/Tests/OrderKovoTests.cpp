// Orders: the records, every request the order service sends (through the loopback backend),
// its one-at-a-time queue, its failures, and what of a purchase reaches the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnswerReadTestFixtures.h"
#include "IdentityKovoRestTestFixtures.h"
#include "OnlineOrderServiceKovo.h"

using namespace IdentityKovoRestTests;

class FOrderKovoTestAccess
{
public:
	static int32 Pending(const FOnlineOrderServiceKovo& Service) { return Service.PendingRequests.Num(); }
	static int32 Queued(const FOnlineOrderServiceKovo& Service) { return Service.RequestQueue.Num(); }
	static void CacheOrder(FOnlineOrderServiceKovo& Service, const FUniqueNetId& UserId, const FOnlineOrderDetailsKovo& Order)
	{
		Service.AddOrder(UserId, Order);
	}
};

namespace
{
std::string OrderJson(const std::string& Id, const std::string& Status, int TotalPrice, const std::string& Extra = std::string())
{
	return R"({"orderId":")" + Id + R"(","orderType":"PURCHASE","orderStatus":")" + Status + R"(","currency":"USD","totalPrice":)" +
		std::to_string(TotalPrice) + R"(,"totalTax":0,"vatIncluded":true,"creationDate":"2029-01-01T00:00:00.000Z",)"
		R"("lineOffers":[{"offerId":"offer-1","namespace":"ns","quantity":2,"totalPrice":1999,"unitPrice":999.5}])" + Extra + "}";
}

const std::string PaymentItems =
	R"(,"paymentItems":[{"billingAccountId":"BillIdSecret","billingAccountName":"BillNameSecret","billingAccountAliasType":"AliasSecret","amount":1999},)"
	R"({"billingAccountId":"","amount":5}])";

struct FOrderAnswer
{
	int32 Calls = 0;
	bool bWasSuccessful = false;
	FString UserId;
	FString OrderId;
	FString Error;
};

class FOrderKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Orders = Subsystem->GetKovoOrderService();
		ASSERT_TRUE(Orders.IsValid());
		auto Record = [](FOrderAnswer& Out) {
			return [&Out](bool bOk, const FUniqueNetId& UserId, const FString& OrderId, const FString& Error) {
				++Out.Calls;
				Out.bWasSuccessful = bOk;
				Out.UserId = UserId.ToString();
				Out.OrderId = OrderId;
				Out.Error = Error;
			};
		};
		Orders->AddQueryOrdersCompleteDelegate_Handle(FQueryOrdersCompleteDelegate::CreateLambda([this](bool bOk, const FUniqueNetId& UserId, const FString& Error) {
			++Query.Calls;
			Query.bWasSuccessful = bOk;
			Query.UserId = UserId.ToString();
			Query.Error = Error;
			Sequence.Add(TEXT("query ") + UserId.ToString());
		}));
		Orders->AddQueryOrderByIdCompleteDelegate_Handle(FQueryOrderByIdCompleteDelegate::CreateLambda(Record(ById)));
		Orders->AddPreviewOrderCompleteDelegate_Handle(FPreviewOrderCompleteDelegate::CreateLambda(Record(Preview)));
		Orders->AddCreateOrderCompleteDelegate_Handle(FCreateOrderCompleteDelegate::CreateLambda(Record(Create)));
		Orders->AddCheckoutOrderCompleteDelegate_Handle(FCheckoutOrderCompleteDelegate::CreateLambda(Record(Checkout)));
		Orders->AddFulfillOrderCompleteDelegate_Handle(FFulfillOrderCompleteDelegate::CreateLambda(Record(Fulfill)));
		Orders->AddCancelOrderCompleteDelegate_Handle(FCancelOrderCompleteDelegate::CreateLambda(Record(Cancel)));
	}

	void TearDown() override
	{
		Orders.Reset();
		FIdentityRestTest::TearDown();
	}

	/** A logged-in user who also holds a purchase token. */
	TSharedRef<FUserOnlineAccountKovo> LogInBuyer(int32 LocalUserNum, const FString& AccountId, bool bPurchaseToken = true)
	{
		TSharedRef<FUserOnlineAccountKovo> Account = LogInUser(LocalUserNum, AccountId, AccountId + TEXT("UserTokenSecret"));
		if (bPurchaseToken)
		{
			GivePurchaseToken(*Account, AccountId + TEXT("PurchaseTokenSecret"));
		}
		return Account;
	}

	FOnlineOrderServiceKovoPtr Orders;
	FOrderAnswer Query, ById, Preview, Create, Checkout, Fulfill, Cancel;
	TArray<FString> Sequence;
};
} // namespace

TEST(OrderKovoRecords, ReadWriteAndAddOffer)
{
	FOnlineOrderDetailsKovo Order;
	ASSERT_TRUE(Order.FromJson(FString(TEXT("{\"orderId\":\"o1\",\"orderStatus\":\"preview\",\"totalPrice\":1999,\"totalTax\":0,")
		TEXT("\"lineOffers\":[{\"offerId\":\"a\",\"quantity\":3,\"unitPrice\":1.5},7],\"paymentItems\":[{\"amount\":4}],")
		TEXT("\"lastModifiedDate\":\"2029-03-04T05:06:07.000Z\",\"currency\":5}"))));
	EXPECT_DOUBLE_EQ(Order.GetTotalPrice(), 1999.0);
	EXPECT_DOUBLE_EQ(Order.GetTotalTax(), 0.0);
	EXPECT_TRUE(Order.IsPreview());
	EXPECT_TRUE(Order.Currency.IsEmpty());
	EXPECT_EQ(Order.LastModifiedDate.GetYear(), 2029);
	ASSERT_EQ(Order.LineOffers.Num(), 2);
	EXPECT_EQ(Order.LineOffers[0].Quantity, 3);
	EXPECT_DOUBLE_EQ(Order.LineOffers[0].UnitPrice, 1.5);
	// A non-object element still adds an entry, with the defaults.
	EXPECT_TRUE(Order.LineOffers[1].OfferId.IsEmpty());
	EXPECT_EQ(Order.LineOffers[1].Quantity, 1);
	ASSERT_EQ(Order.PaymentItems.Num(), 1);
	EXPECT_TRUE(Order.PaymentItems[0].BillingAccountName.IsEmpty());
	EXPECT_EQ(Order.PaymentItems[0].Amount, 4);

	FOnlineOrderDetailsKovo Paid;
	Paid.FromJson(FString(TEXT("{\"orderStatus\":\"PAID\"}")));
	EXPECT_FALSE(Paid.IsPreview());
	EXPECT_EQ(Paid.LineOffers.Num(), 0);

	FOnlineOrderOfferEntryKovo Line(TEXT("a"), TEXT("ns"), 2);
	Line.TotalPrice = 3;
	FJsonBody Written(Utf8(Line.ToJson(false)));
	EXPECT_EQ(Written.Keys, (std::vector<std::string>{"offerId", "namespace", "quantity", "totalPrice", "taxPrice", "unitPrice", "discountedPrice"}));
	EXPECT_EQ(Written.Object->GetNumberField(TEXT("totalPrice")), 3.0);

	KovoTesting::FLogCapture Log;
	Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
	FOnlineOrderCreateKovo Create;
	Create.AddOffer(TEXT("Offer-A"), TEXT("ns"), 0);
	Create.AddOffer(TEXT("offer-b"), TEXT("ns"), -1);
	Create.AddOffer(TEXT("offer-c"), TEXT(""), 1);
	Create.AddOffer(TEXT("OFFER-a"), TEXT("other"), 5);
	ASSERT_EQ(Create.LineOffers.Num(), 1);
	EXPECT_EQ(Utf8(Create.LineOffers[0].OfferId), "Offer-A");
	EXPECT_EQ(Utf8(Create.LineOffers[0].Namespace), "ns");
	EXPECT_EQ(Create.LineOffers[0].Quantity, 5);
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Invalid quantity (-1) for OfferId=offer-b"), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Missing namespace for OfferId=offer-c"), ELogVerbosity::Warning));
}

TEST_F(FOrderKovoTest, APurchaseFromPreviewToFulfilmentSendsExactRequestsAndLogsNoBillingDetail)
{
	LogInBuyer(0, TEXT("buyer"));
	AddSecret(TEXT("BillIdSecret"));
	AddSecret(TEXT("BillNameSecret"));
	AddSecret(TEXT("AliasSecret"));
	FOnlineOrderCreateKovo Offers;
	Offers.bReturnSplitPaymentItems = true;
	Offers.AddOffer(TEXT("offer-1"), TEXT("ns"), 2);
	const FUniqueNetIdString User(TEXT("buyer"));
	const FRegionInfo Region(TEXT("US"), TEXT("en"));

	// The preview: the backend's id is replaced by one of the client's own.
	Backend.SetReply("POST", "/qo/api/shared/accounts/buyer/orders/preview", FLoopbackReply::Json(200, OrderJson("backend-preview", "PREVIEW", 1999, PaymentItems)));
	FLoopbackRequest Sent = Run([&] { return Orders->PreviewOrder(User, Offers, Region); }, Preview);
	EXPECT_TRUE(Preview.bWasSuccessful) << Utf8(Preview.Error);
	EXPECT_EQ(Sent.Target, "/qo/api/shared/accounts/buyer/orders/preview?country=US&locale=en");
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer buyerPurchaseTokenSecret");
	EXPECT_EQ(Sent.GetHeader("Content-Type"), "application/json");
	EXPECT_EQ(Sent.Body, R"({"salesChannel":"Default-purchase-client","returnSplitPaymentItems":true,"lineOffers":[{"offerId":"offer-1","quantity":2,"namespace":"ns"}]})");
	EXPECT_EQ(Preview.OrderId.Len(), 32);
	EXPECT_EQ(Preview.OrderId, Preview.OrderId.ToUpper());
	const TSharedPtr<FOnlineOrderDetailsKovo> Previewed = Orders->GetOrderById(User, Preview.OrderId.ToLower());
	ASSERT_TRUE(Previewed.IsValid());
	EXPECT_TRUE(Previewed->bReturnSplitPaymentItems);
	EXPECT_EQ(Previewed->PaymentItems.Num(), 2);

	// A preview is the client's own: it is never checked out, nor its id sent.
	EXPECT_FALSE(Orders->CheckoutOrder(User, Preview.OrderId));
	EXPECT_EQ(Utf8(Checkout.Error), "No order found for UserId=buyer OrderId=" + Utf8(Preview.OrderId));

	// The order, as the user.
	Backend.SetReply("POST", "/qo/api/shared/accounts/buyer/orders", FLoopbackReply::Json(200, OrderJson("Order-1", "CREATED", 1999, PaymentItems)));
	Orders->SetEntitlementSource(TEXT("store-entitlement"));
	Sent = Run([&] { return Orders->CreateOrder(User, Offers, Region); }, Create);
	EXPECT_TRUE(Create.bWasSuccessful);
	EXPECT_EQ(Utf8(Create.OrderId), "Order-1");
	EXPECT_EQ(Sent.Target, "/qo/api/shared/accounts/buyer/orders?country=US&locale=en");
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer buyerUserTokenSecret");
	EXPECT_EQ(Sent.Body, R"({"salesChannel":"Default-purchase-client","entitlementSource":"store-entitlement","returnSplitPaymentItems":true,)"
						 R"("lineOffers":[{"offerId":"offer-1","quantity":2,"namespace":"ns"}]})");

	// A paid checkout with the purchase token; empty billing fields are left out.
	Backend.SetReply("POST", "/qo/api/shared/accounts/buyer/orders/Order-1/checkout", FLoopbackReply::Json(200, OrderJson("Order-1", "PAID", 1999, PaymentItems)));
	Sent = Run([&] { return Orders->CheckoutOrder(User, TEXT("order-1")); }, Checkout);
	EXPECT_TRUE(Checkout.bWasSuccessful);
	EXPECT_EQ(Utf8(Checkout.OrderId), "order-1");
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer buyerPurchaseTokenSecret");
	EXPECT_EQ(Sent.Body, R"({"paymentItems":[{"billingAccountId":"BillIdSecret","billingAccountName":"BillNameSecret","billingAccountAliasType":"AliasSecret","amount":1999},{"amount":5}]})");

	// Fulfilment of the now PAID order; the cached record is updated in place.
	Backend.SetReply("POST", "/qo/api/shared/accounts/buyer/orders/Order-1/fulfill", FLoopbackReply::Json(200, OrderJson("Order-1", "FULFILLED", 1999)));
	const TSharedPtr<FOnlineOrderDetailsKovo> Held = Orders->GetOrderById(User, TEXT("Order-1"));
	Sent = Run([&] { return Orders->FulfillOrder(User, TEXT("Order-1")); }, Fulfill);
	EXPECT_TRUE(Fulfill.bWasSuccessful);
	EXPECT_TRUE(Sent.Body.empty());
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer buyerPurchaseTokenSecret");
	EXPECT_EQ(Utf8(Held->OrderStatus), "FULFILLED");

	// The orders: one known already, one new; no paging parameters.
	Backend.SetReply("GET", "/qo/api/shared/accounts/buyer/orders", FLoopbackReply::Json(200,
		R"({"paging":{"start":0,"count":3,"total":3},"elements":[)" + OrderJson("order-1", "FULFILLED", 1) + "," +
		OrderJson("Order-2", "CREATED", 0, PaymentItems) + R"(,4,{"orderStatus":"PAID"}]})"));
	Sent = Run([&] { return Orders->QueryOrders(User); }, Query);
	EXPECT_TRUE(Query.bWasSuccessful);
	EXPECT_EQ(Sent.Target, "/qo/api/shared/accounts/buyer/orders");
	TArray<TSharedRef<FOnlineOrderDetailsKovo>> Cached;
	EXPECT_TRUE(Orders->GetOrders(User, Cached));
	ASSERT_EQ(Cached.Num(), 3);
	EXPECT_EQ(Utf8(Cached[0]->OrderId), "order-1");
	EXPECT_EQ(Cached[0]->TotalPrice, 1);
	EXPECT_EQ(Utf8(Cached[1]->OrderId), "Order-2");
	EXPECT_TRUE(Cached[2]->IsPreview());

	// A free order goes to the free path as the user, without its payment items.
	Backend.SetReply("POST", "/qo/api/shared/accounts/buyer/orders/Order-2/freePurchase", FLoopbackReply::Json(200, OrderJson("Order-2", "PAID", 0)));
	Sent = Run([&] { return Orders->CheckoutOrder(User, TEXT("Order-2")); }, Checkout);
	EXPECT_TRUE(Checkout.bWasSuccessful);
	EXPECT_EQ(Sent.Body, "{ }");
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer buyerUserTokenSecret");

	// By id.
	Backend.SetReply("GET", "/qo/api/shared/accounts/buyer/orders/Order-2", FLoopbackReply::Json(200, OrderJson("Order-2", "FULFILLED", 0)));
	Run([&] { return Orders->QueryOrderById(User, TEXT("Order-2")); }, ById);
	EXPECT_TRUE(ById.bWasSuccessful);
	EXPECT_EQ(Utf8(Orders->GetOrderById(User, TEXT("Order-2"))->OrderStatus), "FULFILLED");

	// The whole purchase at VeryVerbose: the answers are there, billing details and tokens are not.
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: CheckoutOrder request complete. url="), ELogVerbosity::Verbose));
	EXPECT_TRUE(Log.HasLine(TEXT("\"billingAccountName\":\"[REDACTED]\"")));
	ExpectNoSecretsInLog();
	EXPECT_EQ(FOrderKovoTestAccess::Pending(*Orders), 0);
}

TEST_F(FOrderKovoTest, OutsideIdsStayInsideTheirPathSegment)
{
	LogInBuyer(0, TEXT("bu/y`orderId?er"));
	const FUniqueNetIdString User(TEXT("bu/y`orderId?er"));
	FOnlineOrderDetailsKovo Order;
	Order.OrderId = TEXT("o/../x?y#z");
	Order.OrderStatus = TEXT("PAID");
	Order.TotalPrice = 5;
	FOrderKovoTestAccess::CacheOrder(*Orders, User, Order);
	Backend.SetDefaultReply(FLoopbackReply::Json(200, OrderJson("o/../x?y#z", "PAID", 5)));
	EXPECT_EQ(Run([&] { return Orders->FulfillOrder(User, Order.OrderId); }, Fulfill).Target,
		"/qo/api/shared/accounts/bu%2Fy%60orderId%3Fer/orders/o%2F..%2Fx%3Fy%23z/fulfill");
	EXPECT_EQ(Run([&] { return Orders->QueryOrders(User); }, Query).Target, "/qo/api/shared/accounts/bu%2Fy%60orderId%3Fer/orders");
}

TEST_F(FOrderKovoTest, OneRequestAtATimeAcrossUsersAndRefusalsReportOnce)
{
	LogInBuyer(0, TEXT("first"));
	LogInBuyer(1, TEXT("second"));
	LogInBuyer(2, TEXT("nopurchase"), false);
	Backend.SetReply("GET", "/qo/api/shared/accounts/first/orders", FLoopbackReply::Json(200, R"({"paging":{},"elements":[]})").Held());
	Backend.SetReply("GET", "/qo/api/shared/accounts/second/orders", FLoopbackReply::Json(200, R"({"paging":{},"elements":[]})"));

	EXPECT_TRUE(Orders->QueryOrders(FUniqueNetIdString(TEXT("first"))));
	// Queued behind the first: a refused handover further back does not jump the queue.
	EXPECT_TRUE(Orders->QueryOrders(FUniqueNetIdString(TEXT("nopurchase"))));
	EXPECT_TRUE(Orders->QueryOrders(FUniqueNetIdString(TEXT("second"))));
	ASSERT_TRUE(Backend.WaitForHeldCount(1));
	PumpFrames(5);
	EXPECT_EQ(Backend.GetRequestCount(), 1u);
	EXPECT_EQ(Query.Calls, 0);

	Backend.ReleaseAllHeld();
	ASSERT_TRUE(Pump([&] { return Query.Calls == 3; }));
	PumpFrames(3);
	EXPECT_EQ(Sequence, (TArray<FString>{TEXT("query first"), TEXT("query nopurchase"), TEXT("query second")}));
	EXPECT_TRUE(Query.bWasSuccessful);
	EXPECT_EQ(Backend.GetRequestCount(), 2u);
	EXPECT_EQ(FOrderKovoTestAccess::Pending(*Orders), 0);
	EXPECT_EQ(FOrderKovoTestAccess::Queued(*Orders), 0);

	// On an idle queue a refused handover reports inside the call, once, and the starter still says true.
	Query = FOrderAnswer();
	EXPECT_TRUE(Orders->QueryOrders(FUniqueNetIdString(TEXT("nopurchase"))));
	EXPECT_EQ(Query.Calls, 1);
	EXPECT_EQ(Utf8(Query.Error), "Invalid user purchase auth for id=nopurchase. Need to login first");
	FOrderAnswer& CreateAnswer = Create;
	Identity->RemoveUser(TEXT("first"));
	Identity->RemoveUser(TEXT("second"));
	Identity->RemoveUser(TEXT("nopurchase"));
	EXPECT_TRUE(Orders->CreateOrder(FUniqueNetIdString(TEXT("ghost")), FOnlineOrderCreateKovo(), FRegionInfo()));
	EXPECT_EQ(CreateAnswer.Calls, 1);
	EXPECT_EQ(Utf8(CreateAnswer.Error), "Invalid user auth for id=ghost. Need to login first");
	PumpFrames(5);
	EXPECT_EQ(Query.Calls, 1);
	EXPECT_EQ(CreateAnswer.Calls, 1);
	EXPECT_EQ(FOrderKovoTestAccess::Pending(*Orders), 0);

	// The queue still works after the refusals.
	LogInBuyer(0, TEXT("second"));
	Backend.ClearRequests();
	EXPECT_TRUE(Orders->QueryOrders(FUniqueNetIdString(TEXT("second"))));
	ASSERT_TRUE(Pump([&] { return Query.Calls == 2; }));
	EXPECT_TRUE(Query.bWasSuccessful);
}

TEST_F(FOrderKovoTest, FailuresAreReportedWithTheirTexts)
{
	LogInBuyer(0, TEXT("buyer"));
	const FUniqueNetIdString User(TEXT("buyer"));
	const FUniqueNetIdString NoUser;
	FOnlineOrderDetailsKovo Lower;
	Lower.OrderId = TEXT("lower");
	Lower.OrderStatus = TEXT("paid");
	FOrderKovoTestAccess::CacheOrder(*Orders, User, Lower);

	// Refused at once, nothing sent.
	struct FRefusal
	{
		std::function<bool()> Start;
		const FOrderAnswer* Answer;
		const char* Error;
	};
	const std::vector<FRefusal> Refusals = {
		{[&] { return Orders->QueryOrders(NoUser); }, &Query, "Invalid userid"},
		{[&] { return Orders->CheckoutOrder(User, TEXT("missing")); }, &Checkout, "No order found for UserId=buyer OrderId=missing"},
		{[&] { return Orders->FulfillOrder(User, TEXT("missing")); }, &Fulfill, "No order found for UserId=buyer OrderId=missing"},
		{[&] { return Orders->FulfillOrder(User, TEXT("LOWER")); }, &Fulfill, "Order status [paid] != 'PAID' UserId=buyer OrderId=LOWER"},
		{[&] { return Orders->CancelOrder(User, TEXT("lower")); }, &Cancel, "not implemented!"},
	};
	for (const FRefusal& Case : Refusals)
	{
		const int32 Before = Case.Answer->Calls;
		EXPECT_FALSE(Case.Start());
		EXPECT_EQ(Case.Answer->Calls, Before + 1);
		EXPECT_FALSE(Case.Answer->bWasSuccessful);
		EXPECT_EQ(Utf8(Case.Answer->Error), Case.Error);
	}
	EXPECT_EQ(Backend.GetRequestCount(), 0u);

	// Answers that fail.
	struct FAnswerCase
	{
		const char* Path;
		FLoopbackReply Reply;
		std::function<bool()> Start;
		const FOrderAnswer* Answer;
		const char* Error;
	};
	const std::vector<FAnswerCase> Answers = {
		{"/qo/api/shared/accounts/buyer/orders", FLoopbackReply::Json(200, "[]"), [&] { return Orders->QueryOrders(User); }, &Query, "Invalid response payload"},
		{"/qo/api/shared/accounts/buyer/orders", FLoopbackReply::Json(200, R"({"elements":[]})"), [&] { return Orders->QueryOrders(User); }, &Query,
			"Invalid response payload"},
		{"/qo/api/shared/accounts/buyer/orders", FLoopbackReply::Json(200, R"({"orderStatus":"CREATED"})"),
			[&] { return Orders->CreateOrder(User, FOnlineOrderCreateKovo(), FRegionInfo()); }, &Create, ""},
		{"/qo/api/shared/accounts/buyer/orders/x", FLoopbackReply::Json(500, R"({"errorCode":"errors.boom","billingAccountId":"LeakedBillId"})"),
			[&] { return Orders->QueryOrderById(User, TEXT("x")); }, &ById, R"(error={"errorCode":"errors.boom","billingAccountId":"[REDACTED]"})"},
	};
	AddSecret(TEXT("LeakedBillId"));
	for (const FAnswerCase& Case : Answers)
	{
		SCOPED_TRACE(Case.Path);
		Backend.QueueReply(Case.Reply.Status == 500 ? "GET" : (Case.Answer == &Create ? "POST" : "GET"), Case.Path, Case.Reply);
		Run(Case.Start, *Case.Answer);
		EXPECT_FALSE(Case.Answer->bWasSuccessful);
		EXPECT_EQ(Utf8(Case.Answer->Error), Case.Error);
	}
	TArray<TSharedRef<FOnlineOrderDetailsKovo>> Cached;
	Orders->GetOrders(User, Cached);
	EXPECT_EQ(Cached.Num(), 1);
	EXPECT_FALSE(Log.HasLine(TEXT("CreateOrder request failed.")));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: QueryOrders request failed. Invalid response payload"), ELogVerbosity::Warning));
	ExpectNoSecretsInLog();
	EXPECT_EQ(FOrderKovoTestAccess::Pending(*Orders), 0);
}

// An orders page read on the pool is the page read in place: same cached orders (one known
// already updated in place), same event and log lines; an answer that is no page fails alike.
TEST_F(FOrderKovoTest, AnOrdersPageReadOffTheGameThreadIsAppliedAsOneReadInPlace)
{
	const FUniqueNetIdString User(TEXT("buyer"));
	LogInBuyer(0, TEXT("buyer"));
	std::string Page = R"({"paging":{"start":0,"count":200,"total":900},"elements":[4,{"orderStatus":"PAID"},)";
	for (int Index = 0; Index < 200; ++Index)
	{
		Page += OrderJson("order-" + std::to_string(Index), Index % 3 ? "PAID" : "CREATED", Index, Index % 5 ? std::string() : PaymentItems) + ",";
	}
	Page += OrderJson("ORDER-7", "FULFILLED", 7) + "]}";
	const std::pair<const char*, std::string> Answers[] = {{"a page", Page}, {"no page", R"({"elements":[]})"}};
	for (const auto& [Name, Body] : Answers)
	{
		SCOPED_TRACE(Name);
		Backend.SetReply("GET", "/qo/api/shared/accounts/buyer/orders", FLoopbackReply::Json(200, Body));
		int32 CallsFrom = 0;
		const TArray<FString> Transcript = KovoAnswerReadTests::ExpectReadBothWaysAlike(*Subsystem, Log,
			{[&] { CallsFrom = Query.Calls; }, [&] { ASSERT_TRUE(Orders->QueryOrders(User)); }, [&] { return Query.Calls == CallsFrom + 1; },
				[&] {
					TArray<FString> Out;
					Out.Add(FString::Printf(TEXT("%d %s %s"), Query.bWasSuccessful, *Query.UserId, *Query.Error));
					TArray<TSharedRef<FOnlineOrderDetailsKovo>> Cached;
					Orders->GetOrders(User, Cached);
					for (const TSharedRef<FOnlineOrderDetailsKovo>& Order : Cached)
					{
						Out.Add(Order->ToJson(false));
					}
					return Out;
				}});
		ASSERT_GT(Transcript.Num(), 1);
		EXPECT_EQ(Utf8(Transcript[0]), Name == Answers[0].first ? "1 buyer " : "0 buyer Invalid response payload");
	}
	TArray<TSharedRef<FOnlineOrderDetailsKovo>> Cached;
	ASSERT_TRUE(Orders->GetOrders(User, Cached));
	ASSERT_EQ(Cached.Num(), 200);
	EXPECT_EQ(Utf8(Cached[7]->OrderStatus), "FULFILLED") << "a repeated id updates the order in place";
}

// Orders that arrive after the buyer logged out, or after another account logged in at the same
// number, are kept for nobody.
TEST_F(FOrderKovoTest, AnswersThatArriveAfterTheBuyerLeftAreDropped)
{
	LogInBuyer(0, TEXT("buyer"));
	const FUniqueNetIdString Buyer(TEXT("buyer"));
	const FString Dropped = TEXT("Answer dropped: UserId=buyer is no longer logged in at LocalUserNum=0");
	FOnlineOrderCreateKovo Offers;
	Offers.AddOffer(TEXT("offer-1"), TEXT("ns"), 2);
	struct FCase
	{
		const char* Name;
		std::string Method;
		std::string Path;
		std::string Body;
		std::function<bool()> Start;
		FOrderAnswer* Answer;
	};
	const FCase Cases[] = {
		{"orders page", "GET", "/qo/api/shared/accounts/buyer/orders", R"({"paging":{"start":0,"count":1,"total":1},"elements":[)" + OrderJson("late-1", "PAID", 1999) + "]}",
			[&] { return Orders->QueryOrders(Buyer); }, &Query},
		{"one order", "GET", "/qo/api/shared/accounts/buyer/orders/late-2", OrderJson("late-2", "PAID", 1999),
			[&] { return Orders->QueryOrderById(Buyer, TEXT("late-2")); }, &ById},
		{"preview", "POST", "/qo/api/shared/accounts/buyer/orders/preview", OrderJson("", "PREVIEW", 1999),
			[&] { return Orders->PreviewOrder(Buyer, Offers, FRegionInfo(TEXT("US"), TEXT("en"))); }, &Preview},
		{"create", "POST", "/qo/api/shared/accounts/buyer/orders", OrderJson("late-3", "CREATED", 1999),
			[&] { return Orders->CreateOrder(Buyer, Offers, FRegionInfo(TEXT("US"), TEXT("en"))); }, &Create},
	};
	for (const bool bSwitch : {true, false})
	{
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Case.Name) + (bSwitch ? " after an account switch" : " after a logout"));
			Backend.QueueReply(Case.Method, Case.Path, FLoopbackReply::Json(200, Case.Body).Held());
			const int32 Before = Case.Answer->Calls;
			ASSERT_TRUE(Case.Start());
			ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
			Identity->RemoveLocalUser(0);
			if (bSwitch)
			{
				LogInBuyer(0, TEXT("second"));
			}
			Backend.ReleaseAllHeld();
			ASSERT_TRUE(Pump([&] { return Case.Answer->Calls > Before; }));
			EXPECT_FALSE(Case.Answer->bWasSuccessful);
			EXPECT_EQ(Case.Answer->Error, Dropped);
			TArray<TSharedRef<FOnlineOrderDetailsKovo>> Cached;
			Orders->GetOrders(Buyer, Cached);
			EXPECT_EQ(Cached.Num(), 0);
			Orders->GetOrders(FUniqueNetIdString(TEXT("second")), Cached);
			EXPECT_EQ(Cached.Num(), 0);
			Identity->RemoveLocalUser(0);
			LogInBuyer(0, TEXT("buyer"));
		}
	}
}
