/*
 * Sends order requests to the backend one at a time and caches the returned orders per user. A
 * public call validates the user, builds URL and body, records the request in PendingRequests and
 * appends it to RequestQueue; ProcessNextRequest hands the head to the subsystem and keeps it in
 * OutstandingRequest. The completion handler takes it out of both, stores parsed orders in Orders
 * or OrderPreviews, fires the operation's delegate and then starts the next request. Checkout and
 * fulfilment look only in Orders, so the backend must have returned the order before they are
 * called.
 */
#include "OnlineOrderServiceKovo.h"

#include "Interfaces/IHttpResponse.h"
#include "KovoQueryResult.h"
#include "Misc/Guid.h"
#include "OnlineCatalogRecordsKovo.h"
#include "OnlineCommerceKovoHelpers.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

namespace
{
	// Returns string literals, so the pointer stays valid for callers that hold on to it, as
	// CompleteOrderRequest does. The text also ends up in the tracking name, for example
	// OnlineOrderService.CreateOrder.
	const TCHAR* OperationName(EOrderRequestType Type)
	{
		switch (Type)
		{
		case EOrderRequestType::QueryOrders: return TEXT("QueryOrders");
		case EOrderRequestType::QueryOrderById: return TEXT("QueryOrderById");
		case EOrderRequestType::PreviewOrder: return TEXT("PreviewOrder");
		case EOrderRequestType::CreateOrder: return TEXT("CreateOrder");
		case EOrderRequestType::FulfillOrder: return TEXT("FulfillOrder");
		case EOrderRequestType::CheckoutOrder: return TEXT("CheckoutOrder");
		default: return TEXT("None");
		}
	}

	using FCondensedWriter = TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>;
	using FCondensedWriterFactory = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>;

	/** An orders answer's orders (those with an id, in its order), when it is a page of them. */
	struct FOrdersPageRecords
	{
		// Separates a malformed answer from a page without orders: the completion reports an error
		// while this is false, but a page with zero elements still counts as success.
		bool bPage = false;
		TArray<FOnlineOrderDetailsKovo> Orders;
	};

	// Passed to FOrdersPageRead, whose reading StartRequest requests off the game thread. It
	// therefore works on its arguments alone and must not reach into the service's maps.
	void ReadOrdersPageRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FOrdersPageRecords& Out)
	{
		const TSharedPtr<FJsonObject> Root = FBaseServiceKovo::GetContentObject(Content);
		const TSharedPtr<FJsonObject>* PagingObject = nullptr;
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		if (!Root.IsValid() || !Root->TryGetObjectField(TEXT("paging"), PagingObject) || !Root->TryGetArrayField(TEXT("elements"), Elements))
		{
			return;
		}
		Out.bPage = true;
		for (const TSharedPtr<FJsonValue>& Element : *Elements)
		{
			const TSharedPtr<FJsonObject>* Object = nullptr;
			// A null or non-object element is skipped without failing the page: of an order, a
			// null and another order, both orders are still returned.
			if (!Element.IsValid() || !Element->TryGetObject(Object) || !Object)
			{
				continue;
			}
			FOnlineOrderDetailsKovo Order;
			Order.FromJson(*Object);
			// AddOrder matches records by id, so orders without one would all overwrite the same
			// cached entry.
			if (!Order.OrderId.IsEmpty())
			{
				Out.Orders.Add(MoveTemp(Order));
			}
		}
	}

	using FOrdersPageRead = TKovoRecordsRead<FOrdersPageRecords, &ReadOrdersPageRecords>;
}

FOnlineOrderServiceKovo::FOnlineOrderServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineOrderServiceKovo"))
{
	// Failed answers may name billing accounts: the base service logs them without their body.
	bRedactResponseBodies = true;
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOrdersUrl"), QueryOrdersUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOrdersByIdUrl"), QueryOrdersByIdUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("PreviewOrderUrl"), PreviewOrderUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("CreateOrderUrl"), CreateOrderUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("CheckoutOrderUrl"), CheckoutOrderUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("CheckoutOrderFreeUrl"), CheckoutOrderFreeUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("FulfillOrderUrl"), FulfillOrderUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SalesChannelId"), SalesChannelId);
	// Seeded with the sales channel before its own key is read, so SalesChannelId has to be read
	// first. Moving this assignment below the next read would overwrite a configured
	// EntitlementSource.
	EntitlementSource = SalesChannelId;
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("EntitlementSource"), EntitlementSource);
}

FOnlineOrderServiceKovo::~FOnlineOrderServiceKovo()
{
	// Nothing is cancelled; answers that still arrive find no service (weak binding).
	for (const auto& Pair : PendingRequests)
	{
		if (Pair.Key.IsValid())
		{
			Pair.Key->OnProcessRequestComplete().Unbind();
		}
	}
}

// Appends the backend orders first and the previews after them. The result says whether the user
// has an entry in either map. The elements share the cached records, so a later AddOrder for the
// same id changes what the caller holds.
bool FOnlineOrderServiceKovo::GetOrders(const FUniqueNetId& UserId, TArray<TSharedRef<FOnlineOrderDetailsKovo>>& OutOrders) const
{
	OutOrders.Empty();
	const FString Key = UserId.ToString();
	const TArray<TSharedRef<FOnlineOrderDetailsKovo>>* UserOrders = Orders.Find(Key);
	const TArray<TSharedRef<FOnlineOrderDetailsKovo>>* UserPreviews = OrderPreviews.Find(Key);
	if (UserOrders)
	{
		OutOrders.Append(*UserOrders);
	}
	if (UserPreviews)
	{
		OutOrders.Append(*UserPreviews);
	}
	return UserOrders != nullptr || UserPreviews != nullptr;
}

// Looks through the previews first and the backend orders second. Finding an id here does not mean
// it can be checked out or fulfilled, as those calls search the backend orders alone.
TSharedPtr<FOnlineOrderDetailsKovo> FOnlineOrderServiceKovo::GetOrderById(const FUniqueNetId& UserId, const FString& OrderId) const
{
	const FString Key = UserId.ToString();
	if (const TArray<TSharedRef<FOnlineOrderDetailsKovo>>* UserPreviews = OrderPreviews.Find(Key))
	{
		for (const TSharedRef<FOnlineOrderDetailsKovo>& Preview : *UserPreviews)
		{
			if (Preview->OrderId.Equals(OrderId, ESearchCase::IgnoreCase))
			{
				return Preview;
			}
		}
	}
	return FindBackendOrder(UserId, OrderId);
}

// Ids match without regard to case. Null covers both a user with no cached orders and an id that
// is not among them.
TSharedPtr<FOnlineOrderDetailsKovo> FOnlineOrderServiceKovo::FindBackendOrder(const FUniqueNetId& UserId, const FString& OrderId) const
{
	if (const TArray<TSharedRef<FOnlineOrderDetailsKovo>>* UserOrders = Orders.Find(UserId.ToString()))
	{
		for (const TSharedRef<FOnlineOrderDetailsKovo>& Order : *UserOrders)
		{
			if (Order->OrderId.Equals(OrderId, ESearchCase::IgnoreCase))
			{
				return Order;
			}
		}
	}
	return nullptr;
}

// The result is derived from OutError, which is cleared first, so true and an empty error always
// go together. CheckoutOrder and FulfillOrder depend on this when they go on to test only the
// error text.
bool FOnlineOrderServiceKovo::ValidateRequest(const FUniqueNetId& UserId, FString& OutError) const
{
	OutError.Empty();
	if (!UserId.IsValid())
	{
		OutError = TEXT("Invalid userid");
	}
	return OutError.IsEmpty();
}

// Fills the user and order tokens of a configured path and puts the base URL in front. User u1 and
// order o9 in a path such as /users/(id)/orders/(orderId) give /users/u1/orders/o9. Calls that
// have no order yet pass an empty OrderId.
FString FOnlineOrderServiceKovo::MakeUrl(const FString& Template, const FUniqueNetId& UserId, const FString& OrderId) const
{
	// Encoded values cannot hold the other token (its back-quote is encoded), nor leave their segment.
	FString Path = OnlineServiceKovo::ReplaceUrlParam(Template, TEXT("`id"), UserId.ToString());
	Path = OnlineServiceKovo::ReplaceUrlParam(Path, TEXT("`orderId"), OrderId);
	return GetBaseUrl() + Path;
}

// Creates the request and files its context in PendingRequests, where the completion handler looks
// it up again. User id and order data are copied because the caller's references need not live
// until the answer arrives. Each entry made here has to be removed later, by the completion
// handler or by ProcessNextRequest when the subsystem refuses the request.
TSharedRef<FOnlineHttpRequest> FOnlineOrderServiceKovo::StartRequest(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId,
	const FOnlineOrderCreateKovo& OrderCreate)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FOrderRequestInfo Info;
	Info.RequestType = Type;
	Info.UserId = FUniqueNetIdString(UserId.ToString());
	Info.OrderId = OrderId;
	Info.OrderCreate = OrderCreate;
	// Taken at the start so that the completion can pass it, together with the user id, to
	// IsAnswerOwnerGone before it caches anything.
	Info.LocalUserNum = FindLocalUserNum(UserId);
	PendingRequests.Add(FHttpRequestPtr(Request), MoveTemp(Info));

	// The handlers share one signature, so a single member pointer can pick among them. Checkout
	// is the default branch: a new request type needs its own case, or its answer will be reported
	// through the checkout delegate.
	void (FOnlineOrderServiceKovo::*Completion)(FHttpRequestPtr, FHttpResponsePtr, bool) = nullptr;
	switch (Type)
	{
	case EOrderRequestType::QueryOrders: Completion = &FOnlineOrderServiceKovo::QueryOrders_HttpRequestComplete; break;
	case EOrderRequestType::QueryOrderById: Completion = &FOnlineOrderServiceKovo::QueryOrderById_HttpRequestComplete; break;
	case EOrderRequestType::PreviewOrder: Completion = &FOnlineOrderServiceKovo::PreviewOrder_HttpRequestComplete; break;
	case EOrderRequestType::CreateOrder: Completion = &FOnlineOrderServiceKovo::CreateOrder_HttpRequestComplete; break;
	case EOrderRequestType::FulfillOrder: Completion = &FOnlineOrderServiceKovo::FulfillOrder_HttpRequestComplete; break;
	default: Completion = &FOnlineOrderServiceKovo::CheckoutOrder_HttpRequestComplete; break;
	}
	// AsShared needs the service to be owned by a shared pointer already, so no request can be
	// started from the constructor.
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), Completion);
	// Counterpart of FOrdersPageRead::Take in QueryOrders_HttpRequestComplete. The other types
	// carry a single order, which CompleteOrderRequest parses itself.
	if (Type == EOrderRequestType::QueryOrders)
	{
		FOrdersPageRead::ReadOffGameThread(*Request);
	}
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	return Request;
}

// Produces the JSON body for preview and create; only create passes true and so includes
// entitlementSource. Two of offer X in namespace N become a lineOffers array with one object:
// offerId X, quantity 2, namespace N. With no offers the array is written empty, not left out.
FString FOnlineOrderServiceKovo::CreateBody(const FOnlineOrderCreateKovo& OrderCreate, bool bWithEntitlementSource) const
{
	FString Body;
	TSharedRef<FCondensedWriter> Writer = FCondensedWriterFactory::Create(&Body);
	Writer->WriteObjectStart();
	Writer->WriteValue(TEXT("salesChannel"), SalesChannelId);
	if (bWithEntitlementSource)
	{
		Writer->WriteValue(TEXT("entitlementSource"), EntitlementSource);
	}
	Writer->WriteValue(TEXT("returnSplitPaymentItems"), OrderCreate.bReturnSplitPaymentItems);
	Writer->WriteArrayStart(TEXT("lineOffers"));
	for (const FOnlineOrderOfferEntryKovo& Offer : OrderCreate.LineOffers)
	{
		Writer->WriteObjectStart();
		Writer->WriteValue(TEXT("offerId"), Offer.OfferId);
		Writer->WriteValue(TEXT("quantity"), Offer.Quantity);
		Writer->WriteValue(TEXT("namespace"), Offer.Namespace);
		Writer->WriteObjectEnd();
	}
	Writer->WriteArrayEnd();
	Writer->WriteObjectEnd();
	// The string writer delivers its text to Body on Close, so Body must not be read before this
	// line.
	Writer->Close();
	return Body;
}

// Fires the same delegate that a completed request of this type would fire, with success set to
// false, so listeners need one handler for refused and failed requests. The QueryOrders delegate
// has no order id, so OrderId is dropped there.
void FOnlineOrderServiceKovo::TriggerFailure(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId, const FString& Error)
{
	switch (Type)
	{
	case EOrderRequestType::QueryOrders: TriggerQueryOrdersCompleteDelegates(false, UserId, Error); break;
	case EOrderRequestType::QueryOrderById: TriggerQueryOrderByIdCompleteDelegates(false, UserId, OrderId, Error); break;
	case EOrderRequestType::PreviewOrder: TriggerPreviewOrderCompleteDelegates(false, UserId, OrderId, Error); break;
	case EOrderRequestType::CreateOrder: TriggerCreateOrderCompleteDelegates(false, UserId, OrderId, Error); break;
	case EOrderRequestType::FulfillOrder: TriggerFulfillOrderCompleteDelegates(false, UserId, OrderId, Error); break;
	case EOrderRequestType::CheckoutOrder: TriggerCheckoutOrderCompleteDelegates(false, UserId, OrderId, Error); break;
	default: break;
	}
}

// Always returns false so that callers can return its result directly. The delegate fires before
// the public call has returned, so a listener may run while its own call to this service is still
// on the stack.
bool FOnlineOrderServiceKovo::RefuseRequest(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId, const FString& Error)
{
	KOVO_LOG(Warning, TEXT("%s request failed. %s"), OperationName(Type), *Error);
	TriggerFailure(Type, UserId, OrderId, Error);
	return false;
}

// Expects an already validated user; CheckoutOrder and FulfillOrder call it directly after their
// own checks.
void FOnlineOrderServiceKovo::QueueRequest(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId, const FOnlineOrderCreateKovo& OrderCreate,
	const FString& Url, const TCHAR* Verb, const FString& Body, bool bUsePurchaseAuth)
{
	TSharedRef<FOnlineHttpRequest> Request = StartRequest(Type, UserId, OrderId, OrderCreate);
	Request->SetURL(Url);
	Request->SetVerb(Verb);
	if (!Body.IsEmpty())
	{
		Request->SetContentAsString(Body);
	}
	KOVO_LOG(Verbose, TEXT("Starting %s request."), OperationName(Type));
	// An idle queue sends the request inside this call, so URL, verb, content and completion
	// binding must all be set by now.
	AddQueuedRequest(MakeShared<FOrderRequest>(Request, bUsePurchaseAuth));
}

// True means that the request was queued, not that it was sent or answered. If the queue is idle
// and the subsystem refuses the request at once, the failure delegate has already fired by the
// time this returns true.
bool FOnlineOrderServiceKovo::ValidateAndQueueRequest(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId,
	const FOnlineOrderCreateKovo& OrderCreate, const FString& Url, const TCHAR* Verb, const FString& Body, bool bUsePurchaseAuth)
{
	FString Error;
	if (!ValidateRequest(UserId, Error))
	{
		return RefuseRequest(Type, UserId, OrderId, Error);
	}
	QueueRequest(Type, UserId, OrderId, OrderCreate, Url, Verb, Body, bUsePurchaseAuth);
	return true;
}

bool FOnlineOrderServiceKovo::QueryOrders(const FUniqueNetId& UserId)
{
	// The URL is an argument, so MakeUrl runs before the user is checked; for a refused user its
	// result is simply dropped.
	return ValidateAndQueueRequest(EOrderRequestType::QueryOrders, UserId, FString(), FOnlineOrderCreateKovo(), MakeUrl(QueryOrdersUrl, UserId, FString()),
		TEXT("GET"), FString(), true);
}

bool FOnlineOrderServiceKovo::QueryOrderById(const FUniqueNetId& UserId, const FString& OrderId)
{
	return ValidateAndQueueRequest(EOrderRequestType::QueryOrderById, UserId, OrderId, FOnlineOrderCreateKovo(),
		MakeUrl(QueryOrdersByIdUrl, UserId, OrderId), TEXT("GET"), FString(), true);
}

bool FOnlineOrderServiceKovo::PreviewOrder(const FUniqueNetId& UserId, const FOnlineOrderCreateKovo& OrderCreate, const FRegionInfo& Region)
{
	// No order id exists yet, so a refusal reports an empty one. A successful preview reports the
	// id that CompleteOrderRequest generates.
	return ValidateAndQueueRequest(EOrderRequestType::PreviewOrder, UserId, FString(), OrderCreate,
		AppendRegionUrl(MakeUrl(PreviewOrderUrl, UserId, FString()), Region), TEXT("POST"), CreateBody(OrderCreate, false), true);
}

bool FOnlineOrderServiceKovo::CreateOrder(const FUniqueNetId& UserId, const FOnlineOrderCreateKovo& OrderCreate, const FRegionInfo& Region)
{
	return ValidateAndQueueRequest(EOrderRequestType::CreateOrder, UserId, FString(), OrderCreate,
		AppendRegionUrl(MakeUrl(CreateOrderUrl, UserId, FString()), Region), TEXT("POST"), CreateBody(OrderCreate, true), false);
}

bool FOnlineOrderServiceKovo::CheckoutOrder(const FUniqueNetId& UserId, const FString& OrderId)
{
	FString Error;
	// Only an order the backend returned is checked out: a preview's id is the client's own, and
	// its price was never the backend's word on this order.
	const TSharedPtr<FOnlineOrderDetailsKovo> Order = ValidateRequest(UserId, Error) ? FindBackendOrder(UserId, OrderId) : nullptr;
	// An empty Error here means the user was valid, so a missing order gets its own message and
	// does not replace the one about the user.
	if (Error.IsEmpty() && !Order.IsValid())
	{
		Error = FString::Printf(TEXT("No order found for UserId=%s OrderId=%s"), *UserId.ToString(), *OrderId);
	}
	if (!Error.IsEmpty())
	{
		return RefuseRequest(EOrderRequestType::CheckoutOrder, UserId, OrderId, Error);
	}

	// The cached order's own id goes out, as the backend wrote it.
	const bool bFree = Order->GetTotalPrice() == 0.0;
	FString Body;
	// The total decides three things together: a total of 0 goes to CheckoutOrderFreeUrl with an
	// empty object and without purchase authorisation, while any other total goes to
	// CheckoutOrderUrl with the payment items and with that authorisation.
	if (bFree)
	{
		Body = TEXT("{ }");
	}
	else
	{
		TSharedRef<FCondensedWriter> Writer = FCondensedWriterFactory::Create(&Body);
		Writer->WriteObjectStart();
		// The payments come from the cached order, not from the caller. Without any, the body is
		// an empty object and not an object with an empty array.
		if (Order->PaymentItems.Num() > 0)
		{
			Writer->WriteArrayStart(TEXT("paymentItems"));
			for (const FOnlineOrderPayment& Payment : Order->PaymentItems)
			{
				Writer->WriteObjectStart();
				// The account id, name and alias type are written only when they hold text; the
				// amount is written for every payment.
				if (!Payment.BillingAccountId.IsEmpty())
				{
					Writer->WriteValue(TEXT("billingAccountId"), Payment.BillingAccountId);
				}
				const FString Name = Payment.BillingAccountName.ToString();
				if (!Name.IsEmpty())
				{
					Writer->WriteValue(TEXT("billingAccountName"), Name);
				}
				if (!Payment.BillingAccountAliasType.IsEmpty())
				{
					Writer->WriteValue(TEXT("billingAccountAliasType"), Payment.BillingAccountAliasType);
				}
				Writer->WriteValue(TEXT("amount"), Payment.Amount);
				Writer->WriteObjectEnd();
			}
			Writer->WriteArrayEnd();
		}
		Writer->WriteObjectEnd();
		Writer->Close();
	}
	// The request record keeps the id as the caller spelled it, and the delegate returns that
	// spelling. Only the URL uses the cached one: for a caller's abc and a cached ABC, ABC is sent
	// and abc is reported.
	QueueRequest(EOrderRequestType::CheckoutOrder, UserId, OrderId, FOnlineOrderCreateKovo(),
		MakeUrl(bFree ? CheckoutOrderFreeUrl : CheckoutOrderUrl, UserId, Order->OrderId), TEXT("POST"), Body, !bFree);
	return true;
}

// Judges by the cached status, which changes only when a later answer replaces the record. An
// order paid elsewhere has to be queried again before it can pass. The comparison is case
// sensitive, so Paid is refused.
bool FOnlineOrderServiceKovo::FulfillOrder(const FUniqueNetId& UserId, const FString& OrderId)
{
	FString Error;
	const TSharedPtr<FOnlineOrderDetailsKovo> Order = ValidateRequest(UserId, Error) ? FindBackendOrder(UserId, OrderId) : nullptr;
	if (Error.IsEmpty() && !Order.IsValid())
	{
		Error = FString::Printf(TEXT("No order found for UserId=%s OrderId=%s"), *UserId.ToString(), *OrderId);
	}
	else if (Error.IsEmpty() && !Order->OrderStatus.Equals(TEXT("PAID"), ESearchCase::CaseSensitive))
	{
		Error = FString::Printf(TEXT("Order status [%s] != 'PAID' UserId=%s OrderId=%s"), *Order->OrderStatus, *UserId.ToString(), *OrderId);
	}
	// Order can be dereferenced below because a null order has set Error in the branches above.
	if (!Error.IsEmpty())
	{
		return RefuseRequest(EOrderRequestType::FulfillOrder, UserId, OrderId, Error);
	}
	QueueRequest(EOrderRequestType::FulfillOrder, UserId, OrderId, FOnlineOrderCreateKovo(), MakeUrl(FulfillOrderUrl, UserId, Order->OrderId), TEXT("POST"),
		FString(), true);
	return true;
}

bool FOnlineOrderServiceKovo::CancelOrder(const FUniqueNetId& UserId, const FString& OrderId)
{
	TriggerCancelOrderCompleteDelegates(false, UserId, OrderId, TEXT("not implemented!"));
	return false;
}

// Starts the request at once when nothing is out. Otherwise it waits until the running request's
// completion handler calls ProcessNextRequest.
void FOnlineOrderServiceKovo::AddQueuedRequest(const TSharedRef<FOrderRequest>& Request)
{
	RequestQueue.Add(Request);
	if (!OutstandingRequest.IsValid())
	{
		ProcessNextRequest();
	}
}

void FOnlineOrderServiceKovo::ProcessNextRequest()
{
	// One order request at a time: a stray call while one is out must not send a second.
	while (!OutstandingRequest.IsValid() && RequestQueue.Num() > 0)
	{
		// Held by its own shared reference, so removing the entry from the queue on the next line
		// does not end the request.
		const TSharedRef<FOrderRequest> Next = RequestQueue[0];
		RequestQueue.RemoveAt(0);
		const FHttpRequestPtr Key(Next->HttpRequest);
		const FOrderRequestInfo* Found = PendingRequests.Find(Key);
		// Without a record there is neither a user nor a type to report to, so the entry is
		// dropped and the loop goes on.
		if (!Found)
		{
			continue;
		}
		// Copied because the entry is removed below while user, type and order id are still needed
		// for the failure report.
		const FOrderRequestInfo Info = *Found;

		FString Error;
		// Set before the hand-over: a completion that ran inside it would otherwise not match
		// OutstandingRequest and would be ignored, leaving the request unreported.
		OutstandingRequest = Key;
		const bool bHandedOver = Next->bUsePurchaseAuth
			? KovoSubsystem->ProcessUserPurchaseRequest(*this, Info.UserId, Next->HttpRequest, Error)
			: KovoSubsystem->ProcessRequestAsUser(*this, Info.UserId, Next->HttpRequest, Error);
		// From here the completion handler keeps the queue moving. If A is refused and B waits
		// behind it, the loop reports A and tries B within the same call.
		if (bHandedOver)
		{
			return;
		}
		// The refused request is cancelled; its completion must not report a second time.
		Next->HttpRequest->OnProcessRequestComplete().Unbind();
		// Cleared before the failure delegate fires, so a listener that issues a new request can
		// have it started from within the delegate. The loop condition then sees that request and
		// ends this loop.
		OutstandingRequest.Reset();
		PendingRequests.Remove(Key);
		if (Error.IsEmpty())
		{
			Error = TEXT("Request could not be started");
		}
		TriggerFailure(Info.RequestType, Info.UserId, Info.OrderId, Error);
	}
}

// Replaces an existing record in place, so references handed out by GetOrders and GetOrderById see
// the new data and the order keeps its position. Unknown ids are appended.
void FOnlineOrderServiceKovo::AddOrder(const FUniqueNetId& UserId, const FOnlineOrderDetailsKovo& Order)
{
	TArray<TSharedRef<FOnlineOrderDetailsKovo>>& UserOrders = Orders.FindOrAdd(UserId.ToString());
	for (const TSharedRef<FOnlineOrderDetailsKovo>& Existing : UserOrders)
	{
		if (Existing->OrderId.Equals(Order.OrderId, ESearchCase::IgnoreCase))
		{
			*Existing = Order;
			return;
		}
	}
	UserOrders.Add(MakeShared<FOnlineOrderDetailsKovo>(Order));
}

// Follows the replace-or-append rule of AddOrder, but on a separate map. That separation is what
// keeps CheckoutOrder from ever finding a preview.
void FOnlineOrderServiceKovo::AddOrderPreview(const FUniqueNetId& UserId, const FOnlineOrderDetailsKovo& Order)
{
	TArray<TSharedRef<FOnlineOrderDetailsKovo>>& UserPreviews = OrderPreviews.FindOrAdd(UserId.ToString());
	for (const TSharedRef<FOnlineOrderDetailsKovo>& Existing : UserPreviews)
	{
		if (Existing->OrderId.Equals(Order.OrderId, ESearchCase::IgnoreCase))
		{
			*Existing = Order;
			return;
		}
	}
	UserPreviews.Add(MakeShared<FOnlineOrderDetailsKovo>(Order));
}

void FOnlineOrderServiceKovo::QueryOrders_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineOrderService.QueryOrders")));
	const FOrderRequestInfo* Found = PendingRequests.Find(Request);
	if (!Found || Request != OutstandingRequest)
	{
		// Not this service's outstanding request (a second completion): nothing to report.
		return;
	}
	// Copied before the removal below, which would leave Found pointing at a destroyed entry.
	const FOrderRequestInfo Info = *Found;
	PendingRequests.Remove(Request);
	// Released before the delegate fires; otherwise a request made by a listener would have to
	// wait for the call at the end of this handler.
	OutstandingRequest.Reset();

	FString Error;
	bool bWasSuccessful = false;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	const bool bAnswered = ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content);
	if (!bAnswered)
	{
		Error = OnlineCommerceKovo::BillingErrorText(Result.ErrorRaw);
	}
	else
	{
		KOVO_LOG(Verbose, TEXT("QueryOrders request complete. url=%s code=%d response=%s"), *Request->GetURL(), Response->GetResponseCode(),
			*OnlineCommerceKovo::FilterBillingDetails(Response->GetContentAsString()));
	}
	// When the owner is gone, nothing is cached and the query is reported as unsuccessful, even
	// though the backend answered.
	if (bAnswered && !IsAnswerOwnerGone(Info.LocalUserNum, Info.UserId.ToString(), Error))
	{
		const FOrdersPageRecords Records = FOrdersPageRead::Take(Response, Content);
		if (!Records.bPage)
		{
			Error = TEXT("Invalid response payload");
		}
		else
		{
			// Merges the page into the cache: orders cached earlier that are absent from this
			// answer stay where they are.
			for (const FOnlineOrderDetailsKovo& Order : Records.Orders)
			{
				AddOrder(Info.UserId, Order);
			}
			bWasSuccessful = true;
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryOrders request failed. %s"), *OnlineCommerceKovo::FilterBillingError(Error));
	}
	TriggerQueryOrdersCompleteDelegates(bWasSuccessful, Info.UserId, Error);
	// A listener may already have started the next request from the delegate. This call then finds
	// OutstandingRequest set and does nothing.
	ProcessNextRequest();
}

void FOnlineOrderServiceKovo::QueryOrderById_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteOrderRequest(EOrderRequestType::QueryOrderById, Request, Response, bSucceeded);
}

void FOnlineOrderServiceKovo::PreviewOrder_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteOrderRequest(EOrderRequestType::PreviewOrder, Request, Response, bSucceeded);
}

void FOnlineOrderServiceKovo::CreateOrder_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteOrderRequest(EOrderRequestType::CreateOrder, Request, Response, bSucceeded);
}

void FOnlineOrderServiceKovo::CheckoutOrder_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteOrderRequest(EOrderRequestType::CheckoutOrder, Request, Response, bSucceeded);
}

void FOnlineOrderServiceKovo::FulfillOrder_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	CompleteOrderRequest(EOrderRequestType::FulfillOrder, Request, Response, bSucceeded);
}

// Common completion for the request types that return a single order. It follows the steps of the
// QueryOrders handler, and Type selects how the id is obtained, which cache is used and which
// delegate fires.
void FOnlineOrderServiceKovo::CompleteOrderRequest(EOrderRequestType Type, FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	const TCHAR* Operation = OperationName(Type);
	KovoSubsystem->TrackRequest(Request, FName(*FString::Printf(TEXT("OnlineOrderService.%s"), Operation)));
	const FOrderRequestInfo* Found = PendingRequests.Find(Request);
	if (!Found || Request != OutstandingRequest)
	{
		return;
	}
	const FOrderRequestInfo Info = *Found;
	PendingRequests.Remove(Request);
	OutstandingRequest.Reset();

	// These two types are sent with a body made from OrderCreate, so the split payment flag of the
	// resulting record is taken from that request.
	const bool bSplitRecord = Type == EOrderRequestType::PreviewOrder || Type == EOrderRequestType::CreateOrder;
	FOnlineOrderDetailsKovo Order;
	if (bSplitRecord)
	{
		Order.bReturnSplitPaymentItems = Info.OrderCreate.bReturnSplitPaymentItems;
	}

	FString Error;
	bool bWasSuccessful = false;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	const bool bAnswered = ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content);
	if (!bAnswered)
	{
		Error = OnlineCommerceKovo::BillingErrorText(Result.ErrorRaw);
	}
	else
	{
		KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), Operation, *Request->GetURL(), Response->GetResponseCode(),
			*OnlineCommerceKovo::FilterBillingDetails(Response->GetContentAsString()));
	}
	if (bAnswered && !IsAnswerOwnerGone(Info.LocalUserNum, Info.UserId.ToString(), Error))
	{
		const TSharedPtr<FJsonObject> Root = GetContentObject(Content);
		if (!Root.IsValid())
		{
			Error = TEXT("Invalid response payload");
		}
		else
		{
			Order.FromJson(Root);
			if (Type == EOrderRequestType::PreviewOrder)
			{
				// Replaces whatever id the answer held with a fresh one of 32 hexadecimal digits.
				// Previewing the same offers twice therefore stores two records.
				Order.OrderId = FGuid::NewGuid().ToString(EGuidFormats::Digits);
				AddOrderPreview(Info.UserId, Order);
				bWasSuccessful = true;
			}
			else if (!Order.OrderId.IsEmpty())
			{
				// Create, checkout, fulfil and query-by-id answers all refresh the cache here. An
				// answer with status PAID is what lets a following FulfillOrder pass its check.
				AddOrder(Info.UserId, Order);
				bWasSuccessful = true;
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("%s request failed. %s"), Operation, *OnlineCommerceKovo::FilterBillingError(Error));
	}

	// Preview and create start without an id, so the one on the new record is reported, which is
	// empty if no answer was read. The other types report the id the caller passed in.
	const FString& ReportedId =
		(Type == EOrderRequestType::PreviewOrder || Type == EOrderRequestType::CreateOrder) ? Order.OrderId : Info.OrderId;
	switch (Type)
	{
	case EOrderRequestType::QueryOrderById: TriggerQueryOrderByIdCompleteDelegates(bWasSuccessful, Info.UserId, ReportedId, Error); break;
	case EOrderRequestType::PreviewOrder: TriggerPreviewOrderCompleteDelegates(bWasSuccessful, Info.UserId, ReportedId, Error); break;
	case EOrderRequestType::CreateOrder: TriggerCreateOrderCompleteDelegates(bWasSuccessful, Info.UserId, ReportedId, Error); break;
	case EOrderRequestType::FulfillOrder: TriggerFulfillOrderCompleteDelegates(bWasSuccessful, Info.UserId, ReportedId, Error); break;
	default: TriggerCheckoutOrderCompleteDelegates(bWasSuccessful, Info.UserId, ReportedId, Error); break;
	}
	ProcessNextRequest();
}
