// The payment service: a user's billing accounts, default billing account and wallet balances.
#pragma once

#include "CoreMinimal.h"
#include "CommerceServiceKovo.h"
#include "Interfaces/IHttpRequest.h"
#include "OnlineDelegateMacros.h"
#include "OnlineSubsystemTypes.h"
#include "Serialization/JsonSerializerMacros.h"

struct FOnlineBillingAccountKovo : public FJsonSerializable
{
	FText BillingAccountName;
	FString Country;
	FString Currency = TEXT("USD");
	FString CountrySource;
	/** Not in the JSON: set on the account read from the default-billing-account answer. */
	bool bIsDefault = false;

	virtual ~FOnlineBillingAccountKovo() override = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("billingAccountName", BillingAccountName);
		JSON_SERIALIZE("country", Country);
		JSON_SERIALIZE("countrySource", CountrySource);
		JSON_SERIALIZE("currency", Currency);
	END_JSON_SERIALIZER
};

struct FOnlineWalletKovo : public FJsonSerializable
{
	FString Currency;
	/** 0 until an answer carries it. */
	double TotalBalance = 0.0;

	virtual ~FOnlineWalletKovo() override = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("currency", Currency);
		JSON_SERIALIZE("totalBalance", TotalBalance);
	END_JSON_SERIALIZER
};

DECLARE_MULTICAST_DELEGATE_ThreeParams(FQueryBillingAccountsComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FString& /*Error*/);
typedef FQueryBillingAccountsComplete::FDelegate FQueryBillingAccountsCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FQueryDefaultBillingAccountComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FString& /*Error*/);
typedef FQueryDefaultBillingAccountComplete::FDelegate FQueryDefaultBillingAccountCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FQueryWalletComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FString& /*Currency*/,
	const FString& /*Error*/);
typedef FQueryWalletComplete::FDelegate FQueryWalletCompleteDelegate;

class FOnlinePaymentServiceKovo
	: public FCommerceServiceKovo
	, public TSharedFromThis<FOnlinePaymentServiceKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlinePaymentServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlinePaymentServiceKovo() override;

	/** The user's cached accounts (the output is emptied first); false when the user was never answered. */
	virtual bool GetBillingAccounts(const FUniqueNetId& UserId, TArray<TSharedRef<FOnlineBillingAccountKovo>>& OutAccounts) const;
	virtual TSharedPtr<FOnlineBillingAccountKovo> GetDefaultBillingAccount(const FUniqueNetId& UserId) const;
	/** The cached wallet of exactly that currency (letter case counts). */
	virtual TSharedPtr<FOnlineWalletKovo> GetWallet(const FUniqueNetId& UserId, const FString& Currency) const;

	// Each starter returns true when its request was handed over; false when it or the subsystem
	// refused, and the delegate has then fired already.
	virtual bool QueryBillingAccounts(const FUniqueNetId& UserId);
	virtual bool QueryDefaultBillingAccount(const FUniqueNetId& UserId);
	virtual bool QueryWallet(const FUniqueNetId& UserId, const FString& Currency);

	DEFINE_ONLINE_DELEGATE_THREE_PARAM(QueryBillingAccountsComplete, bool, const FUniqueNetId&, const FString&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(QueryDefaultBillingAccountComplete, bool, const FUniqueNetId&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(QueryWalletComplete, bool, const FUniqueNetId&, const FString&, const FString&);

protected:
	struct FPendingPaymentRequest
	{
		FUniqueNetIdString UserId;
		FString Currency;
		/** Where UserId was logged in when asking (INDEX_NONE: no local user): the answer is for that login only. */
		int32 LocalUserNum = INDEX_NONE;
	};

	enum class EPaymentQuery
	{
		BillingAccounts,
		DefaultBillingAccount,
		Wallet,
	};

	FString QueryBillingAccountsUrl = TEXT("/api/public/payment/accounts/`id/billingaccounts");
	FString QueryDefaultBillingAccountUrl = TEXT("/api/public/payment/accounts/`id/billingaccounts/default");
	FString QueryWalletUrl = TEXT("/api/public/accounts/`id/wallet?currencyCode=`currency");

	TMap<FString, TArray<TSharedRef<FOnlineBillingAccountKovo>>> BillingAccounts;
	TMap<FString, TArray<TSharedRef<FOnlineWalletKovo>>> Wallets;
	TMap<FHttpRequestPtr, FPendingPaymentRequest> PendingRequests;

private:
	bool StartQuery(EPaymentQuery Query, const FUniqueNetId& UserId, const FString& Currency);
	void TriggerQuery(EPaymentQuery Query, bool bWasSuccessful, const FUniqueNetId& UserId, const FString& Currency, const FString& Error);
	void AddBillingAccount(const FUniqueNetId& UserId, const FOnlineBillingAccountKovo& Account);
	void AddWallet(const FUniqueNetId& UserId, const FOnlineWalletKovo& Wallet);
	void RemoveWallets(const FUniqueNetId& UserId, const FString& Currency);

	void QueryBillingAccounts_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryDefaultBillingAccount_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryWallet_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	/** Tracks the answer under Track (when given) and takes its pending request out; false when nothing waits for it. */
	bool TakePendingRequest(const FHttpRequestPtr& Request, const TCHAR* Track, FPendingPaymentRequest& OutPending);
	/**
	 * Whether an answer passed its check (with bAllowNoContent a 204 passes too); its completion line
	 * is then logged under Name with the billing details filtered out and the body read as JSON into
	 * OutContent when it is given, else OutError is set.
	 */
	bool CheckPaymentAnswer(const TCHAR* Name, bool bAllowNoContent, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
		FString& OutError, TSharedPtr<FJsonValue>* OutContent);
};

typedef TSharedPtr<FOnlinePaymentServiceKovo, ESPMode::ThreadSafe> FOnlinePaymentServiceKovoPtr;
