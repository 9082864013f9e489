/*
 * Fetches a user's billing accounts, default billing account and wallets over HTTP, and keeps
 * accounts and wallets in memory per user id for the getters. The three queries share one starter,
 * which notes the user and currency under the request before handing it over. When the answer
 * comes, the completion method takes that note back, checks the answer and triggers the delegates.
 * Answers to the default account and wallet queries also update the memory. A note is taken once,
 * so a request without one is not reported.
 */
#include "OnlinePaymentServiceKovo.h"

#include "Interfaces/IHttpResponse.h"
#include "KovoQueryResult.h"
#include "OnlineCommerceKovoHelpers.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"

namespace
{
	// A failure only when there is no answer or the answer is not 204 (no account, no wallet).
	bool IsFailure(bool bConnectionOk, const FHttpResponsePtr& Response)
	{
		// A 204 that came with bConnectionOk false is no failure, a 404 with it false is one, and
		// so is a missing response. With bConnectionOk true the response is not looked at.
		return !bConnectionOk && (!Response.IsValid() || Response->GetResponseCode() != 204);
	}
}

FOnlinePaymentServiceKovo::FOnlinePaymentServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePaymentServiceKovo"))
{
	// Failed answers may name billing accounts: the base service logs them without their body.
	bRedactResponseBodies = true;
	// These are path templates. StartQuery puts the user id and the currency in place of their
	// tokens and sets the base URL in front.
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryBillingAccountsUrl"), QueryBillingAccountsUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryDefaultBillingAccountUrl"), QueryDefaultBillingAccountUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryWalletUrl"), QueryWalletUrl);
}

// Unbinds the completions of requests still under way, so none of them calls into the service once
// it is gone. The requests themselves are not cancelled here.
FOnlinePaymentServiceKovo::~FOnlinePaymentServiceKovo()
{
	for (const auto& Pair : PendingRequests)
	{
		if (Pair.Key.IsValid())
		{
			Pair.Key->OnProcessRequestComplete().Unbind();
		}
	}
}

// False means that nothing is held for this user. True with an empty list is possible too, for
// instance after a 204 to the default account query. The list is a copy but its entries are
// shared, so a later update of an account shows through them.
bool FOnlinePaymentServiceKovo::GetBillingAccounts(const FUniqueNetId& UserId, TArray<TSharedRef<FOnlineBillingAccountKovo>>& OutAccounts) const
{
	OutAccounts.Empty();
	const TArray<TSharedRef<FOnlineBillingAccountKovo>>* Accounts = BillingAccounts.Find(UserId.ToString());
	if (!Accounts)
	{
		return false;
	}
	OutAccounts.Append(*Accounts);
	return true;
}

// Null when no held account is marked as default. Accounts stored through AddBillingAccount have
// at most one such mark, so the first match is the match.
TSharedPtr<FOnlineBillingAccountKovo> FOnlinePaymentServiceKovo::GetDefaultBillingAccount(const FUniqueNetId& UserId) const
{
	if (const TArray<TSharedRef<FOnlineBillingAccountKovo>>* Accounts = BillingAccounts.Find(UserId.ToString()))
	{
		for (const TSharedRef<FOnlineBillingAccountKovo>& Account : *Accounts)
		{
			if (Account->bIsDefault)
			{
				return Account;
			}
		}
	}
	return nullptr;
}

// Currency codes are compared by case: "usd" does not find a wallet stored as "USD". AddWallet and
// RemoveWallets compare the same way and must stay in step.
TSharedPtr<FOnlineWalletKovo> FOnlinePaymentServiceKovo::GetWallet(const FUniqueNetId& UserId, const FString& Currency) const
{
	if (const TArray<TSharedRef<FOnlineWalletKovo>>* UserWallets = Wallets.Find(UserId.ToString()))
	{
		for (const TSharedRef<FOnlineWalletKovo>& Wallet : *UserWallets)
		{
			if (Wallet->Currency.Equals(Currency, ESearchCase::CaseSensitive))
			{
				return Wallet;
			}
		}
	}
	return nullptr;
}

// True means that the request was handed over and that the result comes through the delegates. On
// false the delegates have already been triggered with the failure. The same holds for the other
// two queries.
bool FOnlinePaymentServiceKovo::QueryBillingAccounts(const FUniqueNetId& UserId)
{
	return StartQuery(EPaymentQuery::BillingAccounts, UserId, FString());
}

bool FOnlinePaymentServiceKovo::QueryDefaultBillingAccount(const FUniqueNetId& UserId)
{
	return StartQuery(EPaymentQuery::DefaultBillingAccount, UserId, FString());
}

bool FOnlinePaymentServiceKovo::QueryWallet(const FUniqueNetId& UserId, const FString& Currency)
{
	return StartQuery(EPaymentQuery::Wallet, UserId, Currency);
}

// The wallet query takes the default branch. Its delegates are the only ones that also get the
// currency.
void FOnlinePaymentServiceKovo::TriggerQuery(EPaymentQuery Query, bool bWasSuccessful, const FUniqueNetId& UserId, const FString& Currency,
	const FString& Error)
{
	switch (Query)
	{
	case EPaymentQuery::BillingAccounts: TriggerQueryBillingAccountsCompleteDelegates(bWasSuccessful, UserId, Error); break;
	case EPaymentQuery::DefaultBillingAccount: TriggerQueryDefaultBillingAccountCompleteDelegates(bWasSuccessful, UserId, Error); break;
	default: TriggerQueryWalletCompleteDelegates(bWasSuccessful, UserId, Currency, Error); break;
	}
}

// Shared start of the three queries. Each way out that returns false first triggers the failure
// delegates, and the way that returns true leaves the report to the completion method.
bool FOnlinePaymentServiceKovo::StartQuery(EPaymentQuery Query, const FUniqueNetId& UserId, const FString& Currency)
{
	const TCHAR* Operation = Query == EPaymentQuery::BillingAccounts ? TEXT("QueryBillingAccounts")
		: Query == EPaymentQuery::DefaultBillingAccount				  ? TEXT("QueryDefaultBillingAccount")
																	  : TEXT("QueryWallet");
	FString Error;
	if (!UserId.IsValid())
	{
		Error = TEXT("Invalid userid");
	}
	else
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		const FHttpRequestPtr Key(Request);
		// Stored before the request is handed over, because a completion that finds no entry is
		// ignored. Pending refers into the map, so it is filled right here, before another entry
		// can be added or removed.
		FPendingPaymentRequest& Pending = PendingRequests.Add(Key);
		// An own copy, since the caller's id is a reference that need not live as long as the
		// request.
		Pending.UserId = FUniqueNetIdString(UserId.ToString());
		Pending.Currency = Currency;
		Pending.LocalUserNum = FindLocalUserNum(UserId);

		FString Path;
		switch (Query)
		{
		case EPaymentQuery::BillingAccounts:
			// The binding holds the service weakly, so a pending request does not keep it alive.
			// AsShared needs a service already owned by a shared pointer, so no query can start
			// from the constructor.
			Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlinePaymentServiceKovo::QueryBillingAccounts_HttpRequestComplete);
			Path = QueryBillingAccountsUrl;
			break;
		case EPaymentQuery::DefaultBillingAccount:
			Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlinePaymentServiceKovo::QueryDefaultBillingAccount_HttpRequestComplete);
			Path = QueryDefaultBillingAccountUrl;
			break;
		default:
			Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlinePaymentServiceKovo::QueryWallet_HttpRequestComplete);
			Path = QueryWalletUrl;
			break;
		}
		// Encoded values stay inside their segment or parameter, and cannot hold the other token.
		Path = OnlineServiceKovo::ReplaceUrlParam(Path, TEXT("`id"), UserId.ToString());
		if (Query == EPaymentQuery::Wallet)
		{
			Path = OnlineServiceKovo::ReplaceUrlParam(Path, TEXT("`currency"), Currency);
		}
		Request->SetURL(GetBaseUrl() + Path);
		Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
		Request->SetVerb(TEXT("GET"));
		KOVO_LOG(Verbose, TEXT("Starting %s request."), Operation);

		// The account list goes through the purchase request path, the other two through the plain
		// user request. Either may put its reason for a refusal into Error.
		const bool bHandedOver = Query == EPaymentQuery::BillingAccounts
			? KovoSubsystem->ProcessUserPurchaseRequest(*this, UserId, Request, Error)
			: KovoSubsystem->ProcessRequestAsUser(*this, UserId, Request, Error);
		if (bHandedOver)
		{
			return true;
		}
		// The refused request is cancelled; its completion must not report a second time.
		Request->OnProcessRequestComplete().Unbind();
		// Without this the entry of a request that never completes would stay in the map.
		PendingRequests.Remove(Key);
		// A refusal without a reason still gets a text, so that the log and the listeners have
		// something to show.
		if (Error.IsEmpty())
		{
			Error = TEXT("Request could not be started");
		}
	}
	KOVO_LOG(Warning, TEXT("%s request failed. %s"), Operation, *Error);
	TriggerQuery(Query, false, UserId, Currency, Error);
	return false;
}

// Keeps one entry per account name, ignoring case, and at most one default. If A is the default
// and B arrives as default, A loses its mark and B is added with it. If A then comes again
// unmarked, it is overwritten and B stays the default.
void FOnlinePaymentServiceKovo::AddBillingAccount(const FUniqueNetId& UserId, const FOnlineBillingAccountKovo& Account)
{
	TArray<TSharedRef<FOnlineBillingAccountKovo>>& Accounts = BillingAccounts.FindOrAdd(UserId.ToString());
	if (Account.bIsDefault)
	{
		// Runs before the account is stored. The other way round it would clear the mark just
		// written.
		for (const TSharedRef<FOnlineBillingAccountKovo>& Existing : Accounts)
		{
			Existing->bIsDefault = false;
		}
	}
	const FString Name = Account.BillingAccountName.ToString();
	for (const TSharedRef<FOnlineBillingAccountKovo>& Existing : Accounts)
	{
		// The match is overwritten in place, not replaced by a new object, so references handed
		// out by the getters see the new values.
		if (Existing->BillingAccountName.ToString().Equals(Name, ESearchCase::IgnoreCase))
		{
			*Existing = Account;
			return;
		}
	}
	Accounts.Add(MakeShared<FOnlineBillingAccountKovo>(Account));
}

// Keeps one wallet per currency code, so "USD" arriving twice leaves a single, updated wallet.
void FOnlinePaymentServiceKovo::AddWallet(const FUniqueNetId& UserId, const FOnlineWalletKovo& Wallet)
{
	TArray<TSharedRef<FOnlineWalletKovo>>& UserWallets = Wallets.FindOrAdd(UserId.ToString());
	for (const TSharedRef<FOnlineWalletKovo>& Existing : UserWallets)
	{
		if (Existing->Currency.Equals(Wallet.Currency, ESearchCase::CaseSensitive))
		{
			*Existing = Wallet;
			return;
		}
	}
	UserWallets.Add(MakeShared<FOnlineWalletKovo>(Wallet));
}

// An empty currency removes every wallet of the user, any other just the wallets with exactly that
// code. The user's entry itself stays, possibly empty.
void FOnlinePaymentServiceKovo::RemoveWallets(const FUniqueNetId& UserId, const FString& Currency)
{
	TArray<TSharedRef<FOnlineWalletKovo>>& UserWallets = Wallets.FindOrAdd(UserId.ToString());
	if (Currency.IsEmpty())
	{
		UserWallets.Empty();
		return;
	}
	UserWallets.RemoveAll([&Currency](const TSharedRef<FOnlineWalletKovo>& Wallet) {
		return Wallet->Currency.Equals(Currency, ESearchCase::CaseSensitive);
	});
}

// Gives each request's note out once. On false the completion method must return without
// triggering anything. Tracking comes before the lookup, so with a Track name a request without a
// note is tracked too.
bool FOnlinePaymentServiceKovo::TakePendingRequest(const FHttpRequestPtr& Request, const TCHAR* Track, FPendingPaymentRequest& OutPending)
{
	if (Track)
	{
		KovoSubsystem->TrackRequest(Request, FName(Track));
	}
	const FPendingPaymentRequest* Found = PendingRequests.Find(Request);
	if (!Found)
	{
		return false;
	}
	// Copied before the removal, because Found points into the map and is invalid after it.
	OutPending = *Found;
	PendingRequests.Remove(Request);
	return true;
}

// With bAllowNoContent a 204 passes as a good answer, and the caller then has to test for it
// before it reads any content. OutError is written only on failure, and the completion methods
// take an empty text as success.
bool FOnlinePaymentServiceKovo::CheckPaymentAnswer(const TCHAR* Name, bool bAllowNoContent, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
	bool bSucceeded, FString& OutError, TSharedPtr<FJsonValue>* OutContent)
{
	FKovoQueryResult Result;
	const bool bConnectionOk = ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent);
	if (bAllowNoContent ? IsFailure(bConnectionOk, Response) : !bConnectionOk)
	{
		OutError = OnlineCommerceKovo::BillingErrorText(Result.ErrorRaw);
		return false;
	}
	KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *Request->GetURL(), Response->GetResponseCode(),
		*OnlineCommerceKovo::FilterBillingDetails(Response->GetContentAsString()));
	return true;
}

void FOnlinePaymentServiceKovo::QueryBillingAccounts_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FPendingPaymentRequest Pending;
	if (!TakePendingRequest(Request, TEXT("OnlinePaymentService.QueryBillingAccounts"), Pending))
	{
		return;
	}
	FString Error;
	CheckPaymentAnswer(TEXT("QueryBillingAccounts"), false, Request, Response, bSucceeded, Error, nullptr);
	if (!Error.IsEmpty())
	{
		// The log gets the filtered text, while the listeners get Error as it is. The other two
		// completions do the same.
		KOVO_LOG(Warning, TEXT("QueryBillingAccounts request failed. %s"), *OnlineCommerceKovo::FilterBillingError(Error));
	}
	TriggerQueryBillingAccountsCompleteDelegates(Error.IsEmpty(), Pending.UserId, Error);
}

void FOnlinePaymentServiceKovo::QueryDefaultBillingAccount_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FPendingPaymentRequest Pending;
	if (!TakePendingRequest(Request, TEXT("OnlinePaymentService.QueryDefaultBillingAccount"), Pending))
	{
		return;
	}
	FString Error;
	TSharedPtr<FJsonValue> Content;
	if (CheckPaymentAnswer(TEXT("QueryDefaultBillingAccount"), true, Request, Response, bSucceeded, Error, &Content) &&
		!IsAnswerOwnerGone(Pending.LocalUserNum, Pending.UserId.ToString(), Error))
	{
		// Tested before the content is read, since a 204 carries none. It means that there is no
		// default account, so the marked entry is removed and the user's other accounts stay.
		if (Response->GetResponseCode() == 204)
		{
			BillingAccounts.FindOrAdd(Pending.UserId.ToString()).RemoveAll([](const TSharedRef<FOnlineBillingAccountKovo>& Account) {
				return Account->bIsDefault;
			});
		}
		else
		{
			const TSharedPtr<FJsonObject> Root = GetContentObject(Content);
			FOnlineBillingAccountKovo Account;
			if (!Root.IsValid())
			{
				Error = TEXT("Invalid response payload");
			}
			else
			{
				Account.FromJson(Root);
				// Set after FromJson, so it holds whatever the JSON said. AddBillingAccount then
				// takes the mark from the account that had it before.
				Account.bIsDefault = true;
				AddBillingAccount(Pending.UserId, Account);
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryDefaultBillingAccount request failed. %s"), *OnlineCommerceKovo::FilterBillingError(Error));
	}
	TriggerQueryDefaultBillingAccountCompleteDelegates(Error.IsEmpty(), Pending.UserId, Error);
}

void FOnlinePaymentServiceKovo::QueryWallet_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FPendingPaymentRequest Pending;
	// No track name is passed, so this request is not tracked, unlike those of the other two
	// queries.
	if (!TakePendingRequest(Request, nullptr, Pending))
	{
		return;
	}
	FString Error;
	TSharedPtr<FJsonValue> Content;
	if (CheckPaymentAnswer(TEXT("QueryWallet"), true, Request, Response, bSucceeded, Error, &Content) &&
		!IsAnswerOwnerGone(Pending.LocalUserNum, Pending.UserId.ToString(), Error))
	{
		if (Response->GetResponseCode() == 204)
		{
			// Uses the currency that was asked for, as the answer names none. If the query was
			// made with an empty currency, this drops all the user's wallets.
			RemoveWallets(Pending.UserId, Pending.Currency);
		}
		else
		{
			const TSharedPtr<FJsonObject> Root = GetContentObject(Content);
			if (!Root.IsValid())
			{
				// The wallets already held stay as they were, and just the failure is reported.
				Error = TEXT("Invalid response payload");
			}
			else
			{
				FOnlineWalletKovo Wallet;
				Wallet.FromJson(Root);
				// Filed under the currency in the answer, which need not be the one that was asked
				// for.
				AddWallet(Pending.UserId, Wallet);
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryWallet request failed. %s"), *OnlineCommerceKovo::FilterBillingError(Error));
	}
	// The completion names the currency that was asked for, whatever the answer held.
	TriggerQueryWalletCompleteDelegates(Error.IsEmpty(), Pending.UserId, Pending.Currency, Error);
}
