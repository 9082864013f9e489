/*
 * Runs the demo's checks of the online services and turns each outcome into a pass or fail result
 * with a readable detail. A step typically registers a callback, starts an asynchronous request,
 * lets FStepRunner::Wait run until the callback has filled a shared answer, and then judges that
 * answer or what the service has cached. Steps also depend on one another through those caches:
 * BuyOffer needs the offer that BrowseCatalog queried and the wallet that BillingAndWallet
 * queried, so it must run after both. The voice and STOMP steps reach the game service through
 * PostAsPlayer, which sends a request in the player's name.
 */
#include "DemoServiceSteps.h"

#include "OnlineAccessKovo.h"
#include "OnlineCatalogServiceKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineOrderServiceKovo.h"
#include "OnlinePaymentServiceKovo.h"
#include "OnlineServiceAvailabilityKovo.h"
#include "OnlineStompConnectionManagerKovo.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineWaitingRoomKovo.h"
#include "QoKovoProfileManager.h"
#include "Vivox/VoiceChatFeature.h"
#include "IStompClient.h"

#include "Features/ModularFeatures.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "UserOnlineAccountKovo.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// The returned string owns its bytes, so c_str() on the temporary stays valid until the end of the
// full expression. That is what lets the Printf calls below take Utf8(...).c_str() directly as an
// argument; keeping the pointer beyond that statement would leave it dangling.
std::string Utf8(const FString& Text)
{
	return Text.ToUtf8();
}

// The separate declaration carries the format attribute, which makes the compiler check the
// arguments against the format: 1 is the position of the format string, 2 that of the first
// variable argument.
std::string Printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* Format, ...)
{
	// The text is limited to 1023 characters plus the terminator. vsnprintf cuts longer output and
	// still terminates it, so a long service message shortens the report but does not overrun the
	// buffer.
	char Buffer[1024];
	va_list Args;
	va_start(Args, Format);
	std::vsnprintf(Buffer, sizeof(Buffer), Format, Args);
	va_end(Args);
	return Buffer;
}

// What a completion reported. Shared with the completion, which may come after a timed-out wait.
struct FOutcome
{
	// bOk and Error mean something only once bDone is set. Until then bOk is false merely because
	// nothing has been reported, so the steps test bDone, or the result of the wait, first.
	bool bDone = false;
	bool bOk = false;
	FString Error;
};

// The game's own services on the status service.
const TCHAR* const GameServiceId = TEXT("vostrel");
const TCHAR* const StoreServiceId = TEXT("vostrel-store");
// The wallet query and the later GetWallet lookup must name the same currency, which is why both
// take this constant. The failure text "no wallet cached in USD" in BillingAndWallet spells the
// currency out and has to be changed along with it.
const TCHAR* const WalletCurrency = TEXT("USD");

// Prices and balances are held in hundredths of the currency: 1999 becomes "19.99" and 5 becomes
// "0.05". The double parameter accepts both the integer offer prices and the fractional type used
// for orders and wallets.
std::string Cents(double Amount)
{
	return Printf("%.2f", Amount / 100.0);
}
} // namespace

namespace DemoSteps
{
FStepResult ServiceStatus(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo)
{
	const FOnlineAccessKovoPtr Access = Kovo.GetKovoAccess();
	if (!Access.IsValid())
	{
		return FStepResult::Fail("the subsystem has no service-status service");
	}
	// Extends the common outcome with this query's own payload. The other steps that need more
	// than success and error text follow the same pattern.
	struct FAnswer : FOutcome
	{
		FOnlineServiceStatusMap Statuses;
	};
	// The answer lives on the heap and the callback holds its own reference. If the wait times out
	// and the step returns, a late callback still writes to a live object instead of a dead stack
	// frame.
	const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
	Access->QueryServices({GameServiceId, StoreServiceId}, FOnServiceStatusQueryComplete::CreateLambda(
		[Answer](bool bWasSuccessful, const FOnlineServiceStatusMap& Statuses, const FString& Error)
		{
			Answer->bDone = true;
			Answer->bOk = bWasSuccessful;
			Answer->Statuses = Statuses;
			Answer->Error = Error;
		}));
	if (Runner.Wait([&] { return Answer->bDone; }) == FStepRunner::EWait::TimedOut)
	{
		return Runner.FailWithReason("no status answer in time");
	}
	if (!Answer->bOk)
	{
		return Runner.FailWithReason("status query failed: " + Utf8(Answer->Error));
	}
	std::string Detail;
	// The verdict comes from the service's cache, looked up by the same two ids that were queried.
	// The first id that is missing or not Online ends the step, so a pass means both were Online.
	for (const TCHAR* Id : {GameServiceId, StoreServiceId})
	{
		FOnlineServiceStatus Status;
		if (!Access->GetCachedStatus(Id, Status))
		{
			return FStepResult::Fail("the answer held nothing of " + Utf8(Id));
		}
		if (Status.Status != EServiceStatus::Online)
		{
			return FStepResult::Fail(Utf8(Id) + " is " + Utf8(FOnlineAccessKovo::ToString(Status.Status)));
		}
		// AllowedActions is copied to an array and sorted because a set promises no useful order;
		// the same actions then give the same report text from run to run.
		TArray<FString> Actions = Status.AllowedActions.Array();
		Actions.Sort();
		// The separator depends on what has been gathered so far: Detail is empty for the first
		// service, so nothing is put before it, and the second one is preceded by "; ".
		Detail += Printf("%s%s %s (%s)", Detail.empty() ? "" : "; ", Utf8(Id).c_str(), Utf8(FOnlineAccessKovo::ToString(Status.Status)).c_str(),
			Utf8(FString::Join(Actions, TEXT(", "))).c_str());
	}
	return FStepResult::Pass(Detail);
}

FStepResult ServiceAvailability(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo)
{
	const FOnlineServiceAvailabilityKovoPtr Availability = Kovo.GetKovoServiceAvailability();
	if (!Availability.IsValid())
	{
		return FStepResult::Fail("the subsystem has no availability service");
	}
	struct FAnswer : FOutcome
	{
		FOnlineServiceAvailabilityResponse Response;
	};
	const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
	// Registered before the query starts, so an answer delivered from within the query call itself
	// is caught too. The handle is kept because the delegate sits in a list on the service and has
	// to be removed from it by hand.
	FDelegateHandle Handle = Availability->AddOnQueryServiceStatusDelegate_Handle(FOnQueryServiceStatusDelegate::CreateLambda(
		[Answer](bool bWasSuccessful, const FOnlineServiceAvailabilityResponse& Response, const FString& Error)
		{
			// The delegate list is not tied to this one query, so an answer about another service
			// may arrive here. It is ignored, and bDone stays false until the game's own id turns
			// up, compared without regard to case.
			if (!Response.ServiceInstanceId.Equals(GameServiceId, ESearchCase::IgnoreCase))
			{
				return;
			}
			Answer->bDone = true;
			Answer->bOk = bWasSuccessful;
			Answer->Response = Response;
			Answer->Error = Error;
		}));
	const bool bQueued = Availability->QueryStatusByServiceName(GameServiceId);
	// A refused query brings no answer, so waiting for one would only use up the time limit;
	// TimedOut is set directly instead. If the callback already ran inside the call, the answer
	// counts even when the call returned false.
	const FStepRunner::EWait Waited = bQueued || Answer->bDone ? Runner.Wait([&] { return Answer->bDone; }) : FStepRunner::EWait::TimedOut;
	// Removed before the outcome is examined, so that none of the returns below leaves the
	// delegate registered.
	Availability->ClearOnQueryServiceStatusDelegate_Handle(Handle);
	if (Waited == FStepRunner::EWait::TimedOut)
	{
		// Both ways of getting TimedOut arrive here, and bQueued tells them apart: true means that
		// the wait really ran out, false that the query was not accepted.
		return Runner.FailWithReason(bQueued ? "no availability answer in time" : "the availability query was refused");
	}
	if (!Answer->bOk)
	{
		return Runner.FailWithReason("availability query failed: " + Utf8(Answer->Error));
	}
	if (Answer->Response.Status != EServiceStatus::Online)
	{
		return FStepResult::Fail(Printf("%s is %s", Utf8(GameServiceId).c_str(), Utf8(FOnlineAccessKovo::ToString(Answer->Response.Status)).c_str()));
	}
	return FStepResult::Pass(Printf("%s is available: \"%s\"; no downtime announced", Utf8(GameServiceId).c_str(), Utf8(Answer->Response.Message).c_str()));
}

FStepResult WaitingRoom(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo)
{
	const FOnlineWaitingRoomKovoPtr Room = Kovo.GetKovoWaitingRoom();
	if (!Room.IsValid())
	{
		return FStepResult::Fail("the subsystem has no waiting room");
	}
	if (!Room->IsEnabled() || !Room->WaitingRoomExists(FString()))
	{
		return FStepResult::Fail("the game's waiting room is not configured ([OnlineSubsystemKovo.OnlineWaitingRoomKovo] bEnabled, Domain)");
	}
	// Collects the history of the wait rather than a single answer, since the status callback can
	// run several times before bFinished is true.
	struct FAnswer
	{
		bool bFinished = false;
		int32 Waiting = 0;
		double ExpectedWaitSeconds = 0.0;
		FWaitingRoomStatus::EStatus Last = FWaitingRoomStatus::EStatus::Unknown;
	};
	const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
	const uint64 Handle = Room->BeginWait(FOnWaitingRoomStatus::CreateLambda([Answer](const FWaitingRoomStatus& Status, bool bFinished)
		{
			Answer->Last = Status.GetStatus();
			Answer->bFinished = bFinished;
			// The increment is reached only for a Waiting status, and the old value 0 marks the
			// first of them, whose estimate is kept. The statuses Waiting, Waiting, Ready
			// therefore leave Waiting at 2, the estimate from the first answer, and Last at Ready.
			if (Status.GetStatus() == FWaitingRoomStatus::EStatus::Waiting && Answer->Waiting++ == 0)
			{
				Answer->ExpectedWaitSeconds = Status.GetEstimatedTimeLeft().GetTotalSeconds();
			}
		}),
		FString());
	// Handle 0 means that no wait was started. Any other value identifies the wait for DumpState
	// and CancelWait.
	if (Handle == 0)
	{
		return FStepResult::Fail("BeginWait refused the game's room");
	}
	// The wait's exported state holds its ticket and cookie: only its presence is reported.
	bool bStateKept = false;
	const FStepRunner::EWait Waited = Runner.Wait([&] {
		// Checked while the wait is running, each time the condition is tested. Once a state has
		// been seen the flag stays true and DumpState is no longer called, so it does not matter
		// if the state is empty again after admission.
		bStateKept = bStateKept || !Room->DumpState(Handle).IsEmpty();
		return Answer->bFinished;
	});
	if (Waited == FStepRunner::EWait::TimedOut)
	{
		// The wait belongs to the room, not to this function, so giving up here must also cancel
		// it there.
		Room->CancelWait(Handle);
		return FStepResult::Fail(Printf("still not admitted after %d answer(s) in line", Answer->Waiting));
	}
	// bFinished says only that the wait is over. Whether the player was let in is decided by the
	// last status, which has to be Ready.
	if (Answer->Last != FWaitingRoomStatus::EStatus::Ready)
	{
		return FStepResult::Fail("the wait ended without admission (see the log for the room's answers)");
	}
	// Immediate admission counts as a failure, because the step is meant to show the queue at
	// work. The backend must therefore answer Waiting at least once before Ready.
	if (Answer->Waiting == 0)
	{
		return FStepResult::Fail("admitted without ever being placed in line");
	}
	return FStepResult::Pass(Printf("placed in line (expected wait %.0f s)%s, then admitted", Answer->ExpectedWaitSeconds,
		bStateKept ? ", with a ticket the game could keep across a restart" : ""));
}

FStepResult BrowseCatalog(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FString& OfferId)
{
	const FOnlineCatalogServiceKovoPtr Catalog = Kovo.GetKovoCatalogService();
	if (!Catalog.IsValid())
	{
		return FStepResult::Fail("the subsystem has no catalog service");
	}
	struct FAnswer : FOutcome
	{
		TArray<FString> OfferIds;
	};
	const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
	Catalog->QueryOffersById({OfferId}, FRegionInfo(TEXT("US"), TEXT("en")), FOnQueryOffersCompleteKovoDelegate::CreateLambda(
		[Answer](bool bWasSuccessful, const TArray<FString>& OfferIds, const FString&, const FOnlineCatalogPagingKovo&, const FString& Error)
		{
			Answer->bDone = true;
			Answer->bOk = bWasSuccessful;
			Answer->OfferIds = OfferIds;
			Answer->Error = Error;
		}));
	if (Runner.Wait([&] { return Answer->bDone; }) == FStepRunner::EWait::TimedOut)
	{
		return Runner.FailWithReason("no catalog answer in time");
	}
	if (!Answer->bOk)
	{
		return Runner.FailWithReason("catalog query failed: " + Utf8(Answer->Error));
	}
	// The callback delivers ids, while the offer itself is read from the catalog's cache. The same
	// cached entry is what BuyOffer later looks up.
	const TSharedPtr<FOnlineCatalogOfferKovo> Offer = Catalog->GetOffer(OfferId);
	if (!Offer.IsValid())
	{
		return FStepResult::Fail("the catalog cached no offer " + Utf8(OfferId));
	}
	// The price engine's sale must have reached the cached offer.
	if (Offer->Price < 0 || Offer->BasePrice < 0 || Offer->Price >= Offer->BasePrice)
	{
		// An offer at full price ends here as well: 2000 of 2000 fails, while 1500 of 2000 passes.
		// The message prints the raw hundredths, not amounts formatted by Cents.
		return FStepResult::Fail(Printf("\"%s\" costs %d of %d: the price engine's price was not applied", Utf8(Offer->Description.Title.ToString()).c_str(),
			Offer->Price, Offer->BasePrice));
	}
	// An expiration date of FDateTime::MaxValue() is treated as no end date, so the note on a
	// limited time appears only for an earlier date.
	return FStepResult::Pass(Printf("\"%s\" (%s in %s) at %s %s instead of %s%s", Utf8(Offer->Description.Title.ToString()).c_str(), Utf8(Offer->Id).c_str(),
		Utf8(Offer->Namespace).c_str(), Cents(Offer->Price).c_str(), Utf8(Offer->CurrencyCode).c_str(), Cents(Offer->BasePrice).c_str(),
		Offer->ExpirationDate < FDateTime::MaxValue() ? ", on sale for a limited time" : ""));
}

FStepResult BillingAndWallet(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& Login,
	const FString& Password)
{
	const FOnlinePaymentServiceKovoPtr Payment = Kovo.GetKovoPaymentService();
	const FOnlineIdentityKovoPtr Identity = Kovo.GetKovoIdentityService();
	if (!Payment.IsValid() || !Identity.IsValid())
	{
		return FStepResult::Fail("the subsystem has no payment service");
	}
	// Checked before anything is sent, since the purchase login below cannot be built without the
	// password.
	if (Password.IsEmpty())
	{
		return FStepResult::Fail("the host's ini gives no password for the player ([KovoHost])");
	}

	// Checkouts and billing accounts take the purchase client's token: a fresh one, so that it
	// lasts through the purchase.
	const TSharedRef<FOutcome> Purchase = MakeShared<FOutcome>();
	// The delegate is added for local user 0, the same index that LoginPurchase and the later
	// clear call use; the three must agree. Adding it first also catches an answer given during
	// the LoginPurchase call.
	FDelegateHandle PurchaseHandle = Identity->AddOnLoginPurchaseCompleteDelegate_Handle(0, FOnLoginPurchaseCompleteDelegate::CreateLambda(
		[Purchase](int32, bool bWasSuccessful, const FUniqueNetId&, const FString& Error)
		{
			Purchase->bDone = true;
			Purchase->bOk = bWasSuccessful;
			Purchase->Error = Error;
		}));
	const bool bPurchaseStarted = Identity->LoginPurchase(0, FOnlineAccountCredentials(TEXT("dravik"), Login, Password));
	// As in ServiceAvailability, the wait is skipped when the login was not started and no answer
	// has come, and the result is treated as a timeout.
	const FStepRunner::EWait PurchaseWaited =
		bPurchaseStarted || Purchase->bDone ? Runner.Wait([&] { return Purchase->bDone; }) : FStepRunner::EWait::TimedOut;
	// Comes before the check of the result, so the failure return below does not leave the
	// delegate registered with the identity service.
	Identity->ClearOnLoginPurchaseCompleteDelegate_Handle(0, PurchaseHandle);
	if (PurchaseWaited == FStepRunner::EWait::TimedOut || !Purchase->bOk)
	{
		return Runner.FailWithReason("the purchase login failed: " + (Purchase->bDone ? Utf8(Purchase->Error) : std::string("no answer in time")));
	}

	// The billing and wallet queries run side by side, each with an outcome of its own, because
	// their answers may come in either order. Both delegates are registered before either query is
	// sent.
	const TSharedRef<FOutcome> Billing = MakeShared<FOutcome>();
	FDelegateHandle BillingHandle = Payment->AddQueryDefaultBillingAccountCompleteDelegate_Handle(FQueryDefaultBillingAccountCompleteDelegate::CreateLambda(
		[Billing](bool bWasSuccessful, const FUniqueNetId&, const FString& Error)
		{
			Billing->bDone = true;
			Billing->bOk = bWasSuccessful;
			Billing->Error = Error;
		}));
	const TSharedRef<FOutcome> Wallet = MakeShared<FOutcome>();
	FDelegateHandle WalletHandle = Payment->AddQueryWalletCompleteDelegate_Handle(FQueryWalletCompleteDelegate::CreateLambda(
		[Wallet](bool bWasSuccessful, const FUniqueNetId&, const FString&, const FString& Error)
		{
			Wallet->bDone = true;
			Wallet->bOk = bWasSuccessful;
			Wallet->Error = Error;
		}));
	Payment->QueryDefaultBillingAccount(UserId);
	Payment->QueryWallet(UserId, WalletCurrency);
	// Ends only when both answers are in, whether they succeeded or not. A failed billing query
	// thus still waits for the wallet, and success is judged afterwards.
	const FStepRunner::EWait Waited = Runner.Wait([&] { return Billing->bDone && Wallet->bDone; });
	Payment->ClearQueryDefaultBillingAccountCompleteDelegate_Handle(BillingHandle);
	Payment->ClearQueryWalletCompleteDelegate_Handle(WalletHandle);
	if (Waited == FStepRunner::EWait::TimedOut)
	{
		// At a timeout at least one answer is missing. If billing is done, it must be the wallet;
		// otherwise billing is named, even if the wallet is missing too.
		return Runner.FailWithReason(Billing->bDone ? "no wallet in time" : "no billing account in time");
	}
	if (!Billing->bOk || !Wallet->bOk)
	{
		// The service's errors carry no billing details (it filters them).
		return FStepResult::Fail(!Billing->bOk ? "billing account query failed: " + Utf8(Billing->Error) : "wallet query failed: " + Utf8(Wallet->Error));
	}
	// The delegates reported only success or failure; the account and the balance are read from
	// the payment service's cache, by user and, for the wallet, by currency.
	const TSharedPtr<FOnlineBillingAccountKovo> Account = Payment->GetDefaultBillingAccount(UserId);
	const TSharedPtr<FOnlineWalletKovo> Balance = Payment->GetWallet(UserId, WalletCurrency);
	if (!Account.IsValid() || Account->BillingAccountName.IsEmpty())
	{
		return FStepResult::Fail("no default billing account cached");
	}
	if (!Balance.IsValid())
	{
		return FStepResult::Fail("no wallet cached in USD");
	}
	// The billing account's name is a secret of the player: only its country and currency are shown.
	return FStepResult::Pass(Printf("purchase login done; a default billing account (%s, %s); the wallet holds %s %s", Utf8(Account->Country).c_str(),
		Utf8(Account->Currency).c_str(), Cents(Balance->TotalBalance).c_str(), Utf8(Balance->Currency).c_str()));
}

FStepResult BuyOffer(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& OfferId)
{
	const FOnlineOrderServiceKovoPtr Orders = Kovo.GetKovoOrderService();
	const FOnlinePaymentServiceKovoPtr Payment = Kovo.GetKovoPaymentService();
	const FOnlineCatalogServiceKovoPtr Catalog = Kovo.GetKovoCatalogService();
	if (!Orders.IsValid() || !Payment.IsValid() || !Catalog.IsValid())
	{
		return FStepResult::Fail("the subsystem has no order service");
	}
	// Nothing is queried here: both objects must already be cached by BrowseCatalog and
	// BillingAndWallet, or the step fails before it creates an order.
	const TSharedPtr<FOnlineCatalogOfferKovo> Offer = Catalog->GetOffer(OfferId);
	const TSharedPtr<FOnlineWalletKovo> Before = Payment->GetWallet(UserId, WalletCurrency);
	if (!Offer.IsValid() || !Before.IsValid())
	{
		return FStepResult::Fail("the offer or the wallet was not read before");
	}
	// Copied as a plain number, so the comparison at the end does not depend on what the second
	// wallet query does to the cached object.
	const double BalanceBefore = Before->TotalBalance;

	struct FAnswer : FOutcome
	{
		FString OrderId;
	};
	// One order operation: started by Start, answered through the service's delegate list.
	auto Run = [&Runner](auto Add, auto Clear, const std::function<bool()>& Start, const char* What, TSharedRef<FAnswer> Answer) -> std::string {
		// Add wraps this callback in the delegate type of the operation at hand and registers it.
		// One Run can serve create, checkout and fulfil because all three delegates pass the same
		// four parameters. An empty string returned by Run means success; other text is the reason
		// for the failure.
		FDelegateHandle Handle = Add([Answer](bool bWasSuccessful, const FUniqueNetId&, const FString& OrderId, const FString& Error)
			{
				Answer->bDone = true;
				Answer->bOk = bWasSuccessful;
				Answer->OrderId = OrderId;
				Answer->Error = Error;
			});
		// Start runs after the registration, so an answer given inside the call is not missed.
		const bool bStarted = Start();
		const FStepRunner::EWait Waited = bStarted || Answer->bDone ? Runner.Wait([&] { return Answer->bDone; }) : FStepRunner::EWait::TimedOut;
		Clear(Handle);
		if (Waited == FStepRunner::EWait::TimedOut)
		{
			return Printf("no answer to the %s in time", What);
		}
		return Answer->bOk ? std::string() : Printf("the %s failed: %s", What, Utf8(Answer->Error).c_str());
	};

	FOnlineOrderCreateKovo Create;
	// The quantity is 1, which is why the order's total can be compared directly with the offer's
	// unit price below. A different quantity would need that check changed too.
	Create.AddOffer(Offer->Id, Offer->Namespace, 1);
	const TSharedRef<FAnswer> Created = MakeShared<FAnswer>();
	std::string Error = Run(
		[&](auto Lambda) { return Orders->AddCreateOrderCompleteDelegate_Handle(FCreateOrderCompleteDelegate::CreateLambda(Lambda)); },
		[&](FDelegateHandle& Handle) { Orders->ClearCreateOrderCompleteDelegate_Handle(Handle); },
		[&] { return Orders->CreateOrder(UserId, Create, FRegionInfo(TEXT("US"), TEXT("en"))); }, "order", Created);
	if (!Error.empty())
	{
		return Runner.FailWithReason(Error);
	}
	const TSharedPtr<FOnlineOrderDetailsKovo> Order = Orders->GetOrderById(UserId, Created->OrderId);
	// Compared before checkout, so a price that differs from the catalog's stops the step while
	// the order is still unpaid. The offer's integer price is converted to double to match the
	// order's total.
	if (!Order.IsValid() || Order->GetTotalPrice() != static_cast<double>(Offer->Price))
	{
		return FStepResult::Fail(Order.IsValid() ? Printf("the order costs %s, the catalog said %s", Cents(Order->GetTotalPrice()).c_str(), Cents(Offer->Price).c_str())
												 : std::string("the created order is not cached"));
	}

	// Checkout and fulfilment both use the id from the create answer and must follow in this
	// order. Each has a fresh answer object, so the bDone of the operation before it cannot end
	// its wait early.
	const TSharedRef<FAnswer> Paid = MakeShared<FAnswer>();
	Error = Run([&](auto Lambda) { return Orders->AddCheckoutOrderCompleteDelegate_Handle(FCheckoutOrderCompleteDelegate::CreateLambda(Lambda)); },
		[&](FDelegateHandle& Handle) { Orders->ClearCheckoutOrderCompleteDelegate_Handle(Handle); },
		[&] { return Orders->CheckoutOrder(UserId, Created->OrderId); }, "checkout", Paid);
	if (!Error.empty())
	{
		return FStepResult::Fail(Error);
	}
	const TSharedRef<FAnswer> Fulfilled = MakeShared<FAnswer>();
	Error = Run([&](auto Lambda) { return Orders->AddFulfillOrderCompleteDelegate_Handle(FFulfillOrderCompleteDelegate::CreateLambda(Lambda)); },
		[&](FDelegateHandle& Handle) { Orders->ClearFulfillOrderCompleteDelegate_Handle(Handle); },
		[&] { return Orders->FulfillOrder(UserId, Created->OrderId); }, "fulfilment", Fulfilled);
	if (!Error.empty())
	{
		return FStepResult::Fail(Error);
	}
	const FString Status = Orders->GetOrderById(UserId, Created->OrderId)->OrderStatus;

	// The wallet paid for it.
	const TSharedRef<FOutcome> Wallet = MakeShared<FOutcome>();
	// A new query is needed because the cached wallet may still hold the balance from before the
	// purchase.
	FDelegateHandle WalletHandle = Payment->AddQueryWalletCompleteDelegate_Handle(FQueryWalletCompleteDelegate::CreateLambda(
		[Wallet](bool bWasSuccessful, const FUniqueNetId&, const FString&, const FString& WalletError)
		{
			Wallet->bDone = true;
			Wallet->bOk = bWasSuccessful;
			Wallet->Error = WalletError;
		}));
	Payment->QueryWallet(UserId, WalletCurrency);
	const FStepRunner::EWait Waited = Runner.Wait([&] { return Wallet->bDone; });
	Payment->ClearQueryWalletCompleteDelegate_Handle(WalletHandle);
	const TSharedPtr<FOnlineWalletKovo> After = Payment->GetWallet(UserId, WalletCurrency);
	if (Waited == FStepRunner::EWait::TimedOut || !Wallet->bOk || !After.IsValid())
	{
		return FStepResult::Fail("the wallet could not be read after the purchase");
	}
	// The difference must match the order exactly: 5000 before and 3001 after fits an order of
	// 1999. Any other movement in the wallet during the step, such as a top-up, makes it fail.
	// Exact comparison works for whole hundredths, which a double holds without rounding at
	// ordinary sizes.
	if (BalanceBefore - After->TotalBalance != Order->GetTotalPrice())
	{
		return FStepResult::Fail(Printf("the wallet went from %s to %s for an order of %s", Cents(BalanceBefore).c_str(), Cents(After->TotalBalance).c_str(),
			Cents(Order->GetTotalPrice()).c_str()));
	}
	return FStepResult::Pass(Printf("order %s for %s %s, paid from the wallet and %s; the wallet now holds %s", Utf8(Created->OrderId).c_str(),
		Cents(Order->GetTotalPrice()).c_str(), Utf8(Order->Currency).c_str(), Utf8(Status.ToLower()).c_str(), Cents(After->TotalBalance).c_str()));
}

FStepResult GameProfile(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& DisplayName)
{
	// The manager keeps a weak reference to the subsystem, which the engine's module owns: this
	// reference only lends it for the step.
	const TSharedPtr<FOnlineSubsystemKovo, ESPMode::ThreadSafe> Subsystem(MakeShareable(&Kovo, [](FOnlineSubsystemKovo*) {}));
	// Declared after Subsystem and before Drain on purpose. Locals are destroyed in reverse order,
	// so Drain waits first, then the manager goes, and last the lent reference, whose deleter does
	// nothing and leaves the subsystem alone.
	const TUniquePtr<UQoKovoProfileManager> Manager = MakeUnique<UQoKovoProfileManager>();
	Manager->SetKovoSubsystem(Subsystem);
	// Whatever happens below, the manager goes only once none of its requests is in flight.
	struct FDrain
	{
		FStepRunner& Runner;
		UQoKovoProfileManager& Manager;
		// Running in a destructor, the wait covers the early returns below as well as the normal
		// end.
		~FDrain() { Runner.Wait([this] { return Manager.GetProfileRequestsInFlight() == 0; }); }
	} Drain{Runner, *Manager};

	struct FLoaded
	{
		bool bDone = false;
		bool bValid = false;
		FString Text;
	};
	const TSharedRef<FLoaded> Loaded = MakeShared<FLoaded>();
	const TSharedPtr<const FUniqueNetId> PlayerId = MakeShared<FUniqueNetIdString>(UserId.ToString());
	Manager->Init(PlayerId, PlayerId, DisplayName, FOnQoKovoProfileComplete::CreateLambda([Loaded](bool bValid, const FText& Text)
		{
			Loaded->bDone = true;
			Loaded->bValid = bValid;
			Loaded->Text = Text.ToString();
		}));
	if (Runner.Wait([&] { return Loaded->bDone; }) == FStepRunner::EWait::TimedOut)
	{
		return Runner.FailWithReason("no profile in time");
	}
	// Cast gives null if the manager has no such profile or it is of another type; the next test
	// catches that together with a load that was reported as invalid.
	UQoKovoProfile* Profile = Cast<UQoKovoProfile>(Manager->GetKovoProfile(EQoKovoProfile::Profile));
	if (!Loaded->bValid || Profile == nullptr)
	{
		return Runner.FailWithReason("the profile did not load: " + Utf8(Loaded->Text));
	}
	// Revision and values are taken before the command, because the same Profile object is
	// expected to change in place and would no longer show the old state afterwards.
	const int64 RevisionBefore = Profile->GetRevision();
	const std::string Before = Printf("XP %d, avatar %s, flag %s", Profile->GetXP(), Utf8(Profile->GetAvatar().ToString()).c_str(),
		Utf8(Profile->GetCountryFlag().ToString()).c_str());

	const TCHAR* const NewAvatar = TEXT("Qo.Avatar.3");
	const TCHAR* const NewFlag = TEXT("Velmar");
	const TSharedRef<FOutcome> Command = MakeShared<FOutcome>();
	Profile->SetAvatarAndFlag(NewAvatar, NewFlag, FClientUrlContext(FOnKovoQueryComplete::CreateLambda([Command](const FKovoQueryResult& Result)
		{
			Command->bDone = true;
			Command->bOk = Result.bSucceeded;
			Command->Error = Result.GetErrorMessage().ToString();
		})));
	if (Runner.Wait([&] { return Command->bDone; }) == FStepRunner::EWait::TimedOut)
	{
		return Runner.FailWithReason("no answer to the profile command in time");
	}
	if (!Command->bOk)
	{
		return Runner.FailWithReason("the profile command failed: " + Utf8(Command->Error));
	}
	// The revision must have risen, not just the values match. If the player already had this
	// avatar and flag, as after an earlier run, the two name checks would pass without any change;
	// going from revision 7 to 8 shows that the command took effect.
	if (Profile->GetAvatar() != FName(NewAvatar) || Profile->GetCountryFlag() != FName(NewFlag) || Profile->GetRevision() <= RevisionBefore)
	{
		return FStepResult::Fail("the command's answer did not change the profile");
	}
	return FStepResult::Pass(Printf("\"%s\": %s; SetAvatarAndFlag made it avatar %s, flag %s (revision %lld)", Utf8(Loaded->Text).c_str(), Before.c_str(),
		Utf8(Profile->GetAvatar().ToString()).c_str(), Utf8(Profile->GetCountryFlag().ToString()).c_str(),
		static_cast<long long>(Profile->GetRevision())));
}
} // namespace DemoSteps

namespace
{
// One POST of JSON to the game service as the player, through the subsystem's request road (so
// that it carries the token current when it goes out). A 401 is tried once more: the token may
// have been refreshed while the request was on its way. The status (0 without an answer) and body.
struct FGameServiceAnswer
{
	// bDone tells an answer without a response from no answer at all. Callers of PostAsPlayer look
	// at Code instead, where 0 covers both.
	bool bDone = false;
	int32 Code = 0;
	FString Body;
};
FGameServiceAnswer PostAsPlayer(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& Path, const FString& Json)
{
	FGameServiceAnswer Last;
	// At most two attempts, the second only after a 401. So 401 then 204 returns 204, 401 twice
	// returns 401, and a 500 is returned after the first attempt.
	for (int32 Attempt = 0; Attempt < 2 && (Attempt == 0 || Last.Code == 401); ++Attempt)
	{
		// Answer and request are made anew for each attempt, so the second starts with bDone false
		// and cannot be ended by the first one's result.
		const TSharedRef<FGameServiceAnswer> Answer = MakeShared<FGameServiceAnswer>();
		const TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Kovo.GetKovoGameService()->GetBaseUrl() + Path);
		Request->SetVerb(TEXT("POST"));
		Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
		Request->SetContentAsString(Json);
		Request->OnProcessRequestComplete().BindLambda([Answer](FHttpRequestPtr, FHttpResponsePtr Response, bool)
			{
				Answer->bDone = true;
				// A request that fails without a response leaves Code at 0 and Body empty, which
				// callers treat as no answer.
				if (Response.IsValid())
				{
					Answer->Code = Response->GetResponseCode();
					Answer->Body = Response->GetContentAsString();
				}
			});
		FString Error;
		// A false return means that the request was not sent on, so there is nothing to wait for
		// and the default answer with Code 0 is returned.
		if (!Kovo.ProcessRequestAsUser(*Kovo.GetKovoGameService(), UserId, Request, Error))
		{
			return FGameServiceAnswer();
		}
		if (Runner.Wait([&] { return Answer->bDone; }) == FStepRunner::EWait::TimedOut)
		{
			// Without the cancel, the request could still reach the service after the step has
			// reported that it got no answer.
			Request->CancelRequest();
			return FGameServiceAnswer();
		}
		Last = *Answer;
	}
	return Last;
}

// A voice token for the player from the game service (a login token without a channel). Empty
// with OutError set on failure; the token itself is never shown.
FString FetchVoiceToken(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& Channel, std::string& OutError)
{
	// The player's id is URL-encoded because it becomes one segment of the path; a slash or
	// similar character in it would otherwise change the route.
	const FGameServiceAnswer Answer = PostAsPlayer(Runner, Kovo, UserId, TEXT("/api/game/voice/") + FGenericPlatformHttp::UrlEncode(UserId.ToString()) + TEXT("/token"),
		FString::Printf(TEXT("{\"channel\":\"%s\"}"), *Channel));
	TSharedPtr<FJsonObject> Root;
	FString Token;
	// The tests run from left to right and stop at the first failure, so the body is parsed only
	// for a 200 and the field is read only from a valid object. An empty token counts as a
	// failure, since callers recognise failure by the empty return value.
	if (Answer.Code != 200 || !FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Answer.Body), Root) || !Root.IsValid() ||
		!Root->TryGetStringField(TEXT("token"), Token) || Token.IsEmpty())
	{
		OutError = Answer.Code == 0 ? "the game service gave no voice token in time" : Printf("the game service refused a voice token (%d)", Answer.Code);
		return FString();
	}
	return Token;
}
} // namespace

namespace DemoSteps
{
FStepResult VoiceChannel(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId, const FString& Channel)
{
	// The module has to be loaded first, because the feature looked up below is registered by the
	// plug-in.
	if (FModuleManager::Get().LoadModule(FName(TEXT("VoiceChatPlugin"))) == nullptr)
	{
		return FStepResult::Fail("the module VoiceChatPlugin did not load");
	}
	const FName Feature = IVoiceChatFeature::GetModularFeatureName();
	// Must come before GetModularFeature, which returns a reference and expects an implementation
	// to be registered.
	if (!IModularFeatures::Get().IsModularFeatureAvailable(Feature))
	{
		return FStepResult::Fail("the voice plug-in registered no \"VoiceChat\" feature");
	}
	IVoiceChatFeature& Voice = IModularFeatures::Get().GetModularFeature<IVoiceChatFeature>(Feature);
	if (Runner.Wait([&] { return Voice.IsConnected(); }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail("the voice client did not connect to its service");
	}
	const FString PlayerName = UserId.ToString();
	std::string Error;
	// Login and join each need a token of their own: this one signs the player in, and the one for
	// the channel is fetched once the login is complete.
	const FString LoginToken = FetchVoiceToken(Runner, Kovo, UserId, FString(), Error);
	if (LoginToken.IsEmpty())
	{
		return FStepResult::Fail(Error);
	}
	Voice.Login(PlayerName, LoginToken);
	if (Runner.Wait([&] { return Voice.IsLoggedIn(); }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail("the voice login did not complete");
	}

	const FString JoinToken = FetchVoiceToken(Runner, Kovo, UserId, Channel, Error);
	if (JoinToken.IsEmpty())
	{
		return FStepResult::Fail(Error);
	}
	// Captured by reference in the delegate below, so that delegate must be removed before this
	// function returns.
	bool bJoinFailed = false;
	const FDelegateHandle FailedHandle = Voice.AddOnVoiceChannelJoinFailedDelegate(FOnVoiceChannelJoinFailedDelegate::CreateLambda([&bJoinFailed] { bJoinFailed = true; }));
	Voice.JoinChannelUsingToken(PlayerName, Channel, JoinToken);
	// A failed join is reported by the delegate, a successful one by a current channel that is no
	// longer empty. Testing both ends the wait at once in either case.
	const FStepRunner::EWait Joined = Runner.Wait([&] { return bJoinFailed || !Voice.GetCurrentChannel().IsEmpty(); });
	// Read now, because the current channel is empty after leaving and the later messages still
	// have to name it.
	const FString ChannelUri = Voice.GetCurrentChannel();
	Voice.ClearOnVoiceChannelJoinFailedDelegate(FailedHandle);
	if (Joined == FStepRunner::EWait::TimedOut || bJoinFailed)
	{
		// The player is already logged in at this point, so the session is ended before the
		// failure is reported; this return does not wait for the logout to finish.
		Voice.Logout(PlayerName);
		return FStepResult::Fail(bJoinFailed ? "the channel join failed" : "the channel join did not complete");
	}

	Voice.LeaveChannel(PlayerName, Channel);
	// Leaving is asynchronous as well. The step logs out only after the channel is gone, so that
	// the leave is checked on its own and not hidden by the logout.
	if (Runner.Wait([&] { return Voice.GetCurrentChannel().IsEmpty(); }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail("still in " + Utf8(ChannelUri) + " after leaving it");
	}
	Voice.Logout(PlayerName);
	if (Runner.Wait([&] { return !Voice.IsLoggedIn(); }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail("the voice logout did not complete");
	}
	return FStepResult::Pass("logged in to voice, joined " + Utf8(ChannelUri) + ", left it and logged out");
}

FStepResult StompNotification(FStepRunner& Runner, FOnlineSubsystemKovo& Kovo, const FUniqueNetId& UserId)
{
	if (!Kovo.GetKovoStompConnectionManager().IsValid())
	{
		return FStepResult::Fail("the subsystem has no STOMP connection manager");
	}
	// Shared by the message callback and the subscription callback. The two flags separate three
	// states: neither set means no reply yet, otherwise one of them says how the subscription
	// ended.
	struct FAnswer
	{
		bool bSubscribed = false;
		bool bSubscribeFailed = false;
		FString SubscribeError;
		int32 Messages = 0;
		FString Destination;
		FString Body;
	};
	const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
	const TSharedRef<IStompClient> Client = Kovo.GetKovoStompClient(UserId);
	const FString Destination = TEXT("/topic/user.") + UserId.ToString();
	const FString Subscription = Client->Subscribe(Destination,
		FStompSubscriptionEvent::CreateLambda([Answer](const IStompMessage& Message)
			{
				// Only the first message is stored, and it is the one compared with the pushed
				// text at the end. Later messages raise the count but do not overwrite it.
				if (Answer->Messages++ == 0)
				{
					Answer->Destination = Message.GetDestination();
					Answer->Body = Message.GetBodyAsString();
				}
			}),
		FStompRequestCompleted::CreateLambda([Answer](bool bSuccess, const FString& Error)
			{
				Answer->bSubscribed = bSuccess;
				Answer->bSubscribeFailed = !bSuccess;
				Answer->SubscribeError = Error;
			}));
	// Whatever happens below, the game's subscription goes with the step.
	struct FUnsubscribe
	{
		// Holds its own reference to the client, so the client still exists when the destructor
		// unsubscribes, whichever return ends the step.
		TSharedRef<IStompClient> Client;
		FString Subscription;
		~FUnsubscribe() { Client->Unsubscribe(Subscription); }
	} Unsubscribe{Client, Subscription};
	// The client connects, and reconnects, with the token of the moment.
	int32 ConnectionErrors = 0;
	// Connection errors are counted but do not end the wait, since the client may still get
	// through on a later attempt. The count appears in the timeout message.
	const FDelegateHandle ErrorHandle = Client->OnConnectionError().AddLambda([&ConnectionErrors](const FString&) { ++ConnectionErrors; });
	const FStepRunner::EWait Subscribed = Runner.Wait([&] { return Answer->bSubscribed || Answer->bSubscribeFailed; });
	// The handler refers to the local ConnectionErrors, so it has to be gone before any return;
	// the client can outlive this function.
	Client->OnConnectionError().Remove(ErrorHandle);
	if (Subscribed == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail(Printf("the broker did not confirm the subscription in time (%d failed connection(s); see the log)", ConnectionErrors));
	}
	if (Answer->bSubscribeFailed)
	{
		return FStepResult::Fail("the subscription failed: " + Utf8(Answer->SubscribeError));
	}

	// The game service pushes a notification for the player through the broker.
	const FString Text = TEXT("Your boost pack is ready");
	// Sent only after the broker has confirmed the subscription. A message published to the topic
	// earlier could pass before anyone was listening, and the wait below would then run out.
	const FGameServiceAnswer Push = PostAsPlayer(Runner, Kovo, UserId, TEXT("/api/game/notify/") + FGenericPlatformHttp::UrlEncode(UserId.ToString()),
		TEXT("{\"message\":\"") + Text + TEXT("\"}"));
	// The expected success is 204, a reply without a body. Code 0 is how PostAsPlayer reports that
	// no answer came, and it gets a message of its own.
	if (Push.Code != 204)
	{
		return FStepResult::Fail(Push.Code == 0 ? std::string("the game service did not answer the push in time")
												: Printf("the game service did not push the notification (%d; see its log)", Push.Code));
	}
	if (Runner.Wait([&] { return Answer->Messages > 0; }) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail("the pushed notification did not arrive");
	}
	TSharedPtr<FJsonObject> Root;
	FString Message;
	// Arrival alone is not enough: the body must be a JSON object whose "message" field equals the
	// pushed text. A different notification that arrived first therefore fails the step.
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Answer->Body), Root) || !Root.IsValid() ||
		!Root->TryGetStringField(TEXT("message"), Message) || Message != Text)
	{
		return FStepResult::Fail("a notification arrived, but not the one pushed");
	}
	return FStepResult::Pass(Printf("subscribed to %s; the game service pushed \"%s\" through the broker and it arrived", Utf8(Answer->Destination).c_str(),
		Utf8(Message).c_str()));
}
} // namespace DemoSteps
