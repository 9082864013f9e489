// The order service: previewing, creating, checking out and fulfilling orders, and the cache of
// the orders the backend returned. Every request of every user passes through one queue, and at
// most one is outstanding at a time.
#pragma once

#include "CoreMinimal.h"
#include "CommerceServiceKovo.h"
#include "Interfaces/IHttpRequest.h"
#include "OnlineDelegateMacros.h"
#include "OnlineOrderRecordsKovo.h"
#include "OnlineSubsystemTypes.h"

DECLARE_MULTICAST_DELEGATE_ThreeParams(FQueryOrdersComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FString& /*Error*/);
typedef FQueryOrdersComplete::FDelegate FQueryOrdersCompleteDelegate;

#define KOVO_ORDER_DELEGATE(Name) \
	DECLARE_MULTICAST_DELEGATE_FourParams(F##Name##Complete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, \
		const FString& /*OrderId*/, const FString& /*Error*/); \
	typedef F##Name##Complete::FDelegate F##Name##CompleteDelegate;
KOVO_ORDER_DELEGATE(QueryOrderById)
KOVO_ORDER_DELEGATE(PreviewOrder)
KOVO_ORDER_DELEGATE(CreateOrder)
KOVO_ORDER_DELEGATE(CheckoutOrder)
KOVO_ORDER_DELEGATE(FulfillOrder)
KOVO_ORDER_DELEGATE(CancelOrder)
#undef KOVO_ORDER_DELEGATE

enum class EOrderRequestType : int32
{
	None = 0,
	QueryOrders = 1,
	QueryOrderById = 2,
	PreviewOrder = 3,
	CreateOrder = 4,
	FulfillOrder = 5,
	CheckoutOrder = 6,
};

class FOnlineOrderServiceKovo
	: public FCommerceServiceKovo
	, public TSharedFromThis<FOnlineOrderServiceKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineOrderServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineOrderServiceKovo() override;

	/** The user's cached orders, then previews (the output is emptied first); false when the user has neither. */
	virtual bool GetOrders(const FUniqueNetId& UserId, TArray<TSharedRef<FOnlineOrderDetailsKovo>>& OutOrders) const;
	/** A cached order or preview by id (any case); a preview wins. */
	virtual TSharedPtr<FOnlineOrderDetailsKovo> GetOrderById(const FUniqueNetId& UserId, const FString& OrderId) const;
	virtual void SetSalesChannelId(const FString& InSalesChannelId) { SalesChannelId = InSalesChannelId; }
	virtual const FString& GetSalesChannelId() const { return SalesChannelId; }
	virtual void SetEntitlementSource(const FString& InEntitlementSource) { EntitlementSource = InEntitlementSource; }
	virtual const FString& GetEntitlementSource() const { return EntitlementSource; }

	// Each starter returns true when its request is queued; false when it refused the call, whose
	// delegate has then fired already.
	virtual bool QueryOrders(const FUniqueNetId& UserId);
	virtual bool QueryOrderById(const FUniqueNetId& UserId, const FString& OrderId);
	virtual bool PreviewOrder(const FUniqueNetId& UserId, const FOnlineOrderCreateKovo& OrderCreate, const FRegionInfo& Region);
	virtual bool CreateOrder(const FUniqueNetId& UserId, const FOnlineOrderCreateKovo& OrderCreate, const FRegionInfo& Region);
	virtual bool CheckoutOrder(const FUniqueNetId& UserId, const FString& OrderId);
	virtual bool FulfillOrder(const FUniqueNetId& UserId, const FString& OrderId);
	virtual bool CancelOrder(const FUniqueNetId& UserId, const FString& OrderId);

	DEFINE_ONLINE_DELEGATE_THREE_PARAM(QueryOrdersComplete, bool, const FUniqueNetId&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(QueryOrderByIdComplete, bool, const FUniqueNetId&, const FString&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(PreviewOrderComplete, bool, const FUniqueNetId&, const FString&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(CreateOrderComplete, bool, const FUniqueNetId&, const FString&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(CheckoutOrderComplete, bool, const FUniqueNetId&, const FString&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(FulfillOrderComplete, bool, const FUniqueNetId&, const FString&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(CancelOrderComplete, bool, const FUniqueNetId&, const FString&, const FString&);

protected:
	struct FOrderRequest
	{
		FOrderRequest(const TSharedRef<IHttpRequest>& InHttpRequest, bool bInUsePurchaseAuth)
			: HttpRequest(InHttpRequest), bUsePurchaseAuth(bInUsePurchaseAuth)
		{
		}
		TSharedRef<IHttpRequest> HttpRequest;
		bool bUsePurchaseAuth;
	};

	struct FOrderRequestInfo
	{
		EOrderRequestType RequestType = EOrderRequestType::None;
		FUniqueNetIdString UserId;
		FString OrderId;
		FOnlineOrderCreateKovo OrderCreate;
		/** Where UserId was logged in when asking (INDEX_NONE: no local user): the answer is for that login only. */
		int32 LocalUserNum = INDEX_NONE;
	};

	FString QueryOrdersUrl = TEXT("/api/shared/accounts/`id/orders");
	FString QueryOrdersByIdUrl = TEXT("/api/shared/accounts/`id/orders/`orderId");
	FString PreviewOrderUrl = TEXT("/api/shared/accounts/`id/orders/preview");
	FString CreateOrderUrl = TEXT("/api/shared/accounts/`id/orders");
	FString CheckoutOrderUrl = TEXT("/api/shared/accounts/`id/orders/`orderId/checkout");
	FString CheckoutOrderFreeUrl = TEXT("/api/shared/accounts/`id/orders/`orderId/freePurchase");
	FString FulfillOrderUrl = TEXT("/api/shared/accounts/`id/orders/`orderId/fulfill");
	FString SalesChannelId = TEXT("Default-purchase-client");
	FString EntitlementSource;

	TMap<FString, TArray<TSharedRef<FOnlineOrderDetailsKovo>>> Orders;
	TMap<FString, TArray<TSharedRef<FOnlineOrderDetailsKovo>>> OrderPreviews;
	TMap<FHttpRequestPtr, FOrderRequestInfo> PendingRequests;
	TArray<TSharedRef<FOrderRequest>> RequestQueue;
	/** The one request that has been handed over and not completed; null while none is. */
	FHttpRequestPtr OutstandingRequest;

private:
	FOnlineOrderServiceKovo() = default;

	bool ValidateRequest(const FUniqueNetId& UserId, FString& OutError) const;
	void AddQueuedRequest(const TSharedRef<FOrderRequest>& Request);
	void ProcessNextRequest();
	void AddOrder(const FUniqueNetId& UserId, const FOnlineOrderDetailsKovo& Order);
	void AddOrderPreview(const FUniqueNetId& UserId, const FOnlineOrderDetailsKovo& Order);
	/** A cached order that the backend returned (never a preview). */
	TSharedPtr<FOnlineOrderDetailsKovo> FindBackendOrder(const FUniqueNetId& UserId, const FString& OrderId) const;
	FString MakeUrl(const FString& Template, const FUniqueNetId& UserId, const FString& OrderId) const;
	TSharedRef<FOnlineHttpRequest> StartRequest(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId,
		const FOnlineOrderCreateKovo& OrderCreate);
	void TriggerFailure(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId, const FString& Error);
	/** A request refused before it started: "<Operation> request failed. <Error>" logged and the failure reported. False. */
	bool RefuseRequest(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId, const FString& Error);
	/**
	 * Starts (StartRequest) and queues a request with its URL, verb and body (none when empty);
	 * "Starting <Operation> request." is logged.
	 */
	void QueueRequest(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId, const FOnlineOrderCreateKovo& OrderCreate,
		const FString& Url, const TCHAR* Verb, const FString& Body, bool bUsePurchaseAuth);
	/** QueueRequest for a user that may send order requests (ValidateRequest); else RefuseRequest. Whether it was queued. */
	bool ValidateAndQueueRequest(EOrderRequestType Type, const FUniqueNetId& UserId, const FString& OrderId, const FOnlineOrderCreateKovo& OrderCreate,
		const FString& Url, const TCHAR* Verb, const FString& Body, bool bUsePurchaseAuth);
	FString CreateBody(const FOnlineOrderCreateKovo& OrderCreate, bool bWithEntitlementSource) const;

	void QueryOrders_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryOrderById_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void PreviewOrder_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void CreateOrder_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void CheckoutOrder_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void FulfillOrder_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	/** The shared part of the one-order completions. */
	void CompleteOrderRequest(EOrderRequestType Type, FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);

	friend class FOrderKovoTestAccess;
};

typedef TSharedPtr<FOnlineOrderServiceKovo, ESPMode::ThreadSafe> FOnlineOrderServiceKovoPtr;
