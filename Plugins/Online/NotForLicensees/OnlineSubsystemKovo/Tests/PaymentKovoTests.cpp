// The payment service through the loopback backend: billing accounts, the default account and
// wallets, their caches, their failures, and what of them reaches the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdentityKovoRestTestFixtures.h"
#include "OnlinePaymentServiceKovo.h"

using namespace IdentityKovoRestTests;

namespace
{
struct FPaymentAnswer
{
	int32 Calls = 0;
	bool bWasSuccessful = false;
	FString UserId;
	FString Currency;
	FString Error;
};

class FPaymentKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Payment = Subsystem->GetKovoPaymentService();
		ASSERT_TRUE(Payment.IsValid());
		auto Record = [](FPaymentAnswer& Out) {
			return [&Out](bool bOk, const FUniqueNetId& UserId, const FString& Error) {
				++Out.Calls;
				Out.bWasSuccessful = bOk;
				Out.UserId = UserId.ToString();
				Out.Error = Error;
			};
		};
		Payment->AddQueryBillingAccountsCompleteDelegate_Handle(FQueryBillingAccountsCompleteDelegate::CreateLambda(Record(Accounts)));
		Payment->AddQueryDefaultBillingAccountCompleteDelegate_Handle(FQueryDefaultBillingAccountCompleteDelegate::CreateLambda(Record(Default)));
		Payment->AddQueryWalletCompleteDelegate_Handle(FQueryWalletCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& UserId, const FString& Currency, const FString& Error) {
				++Wallet.Calls;
				Wallet.bWasSuccessful = bOk;
				Wallet.UserId = UserId.ToString();
				Wallet.Currency = Currency;
				Wallet.Error = Error;
			}));
		GivePurchaseToken(*LogInUser(0, TEXT("payer"), TEXT("PayerUserTokenSecret")), TEXT("PayerPurchaseTokenSecret"));
	}

	void TearDown() override
	{
		Payment.Reset();
		FIdentityRestTest::TearDown();
	}

	FOnlinePaymentServiceKovoPtr Payment;
	FPaymentAnswer Accounts, Default, Wallet;
	const FUniqueNetIdString User{TEXT("payer")};
};
} // namespace

TEST_F(FPaymentKovoTest, QueriesSendExactRequestsAndFillTheCaches)
{
	for (const TCHAR* Secret : {TEXT("CardNameSecret"), TEXT("NestedBillIdSecret"), TEXT("OtherCardSecret")})
	{
		AddSecret(Secret);
	}
	// Billing accounts: the purchase token; answered, not cached; nested billing details stay out of the log.
	Backend.SetReply("GET", "/qo/api/public/payment/accounts/payer/billingaccounts", FLoopbackReply::Json(200,
		R"({"billingAccountName":"CardNameSecret","accounts":[{"billingAccountId":"NestedBillIdSecret","billingDetails":{"last4":"4242"}}]})"));
	FLoopbackRequest Sent = Run([&] { return Payment->QueryBillingAccounts(User); }, Accounts);
	EXPECT_TRUE(Accounts.bWasSuccessful);
	EXPECT_EQ(Sent.Method, "GET");
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer PayerPurchaseTokenSecret");
	EXPECT_EQ(Sent.GetHeader("Content-Type"), "application/json");
	EXPECT_TRUE(Sent.Body.empty());
	TArray<TSharedRef<FOnlineBillingAccountKovo>> Cached;
	EXPECT_FALSE(Payment->GetBillingAccounts(User, Cached));
	EXPECT_FALSE(Log.GetText().Contains(TEXT("4242")));

	// The default account, as the user: the latest answer is the one default; a name in other case is the same account.
	Backend.QueueReply("GET", "/qo/api/public/payment/accounts/payer/billingaccounts/default",
		FLoopbackReply::Json(200, R"({"billingAccountName":"CardNameSecret","country":"US","countrySource":"IP"})"));
	Backend.QueueReply("GET", "/qo/api/public/payment/accounts/payer/billingaccounts/default",
		FLoopbackReply::Json(200, R"({"billingAccountName":"OtherCardSecret","currency":"EUR"})"));
	Backend.QueueReply("GET", "/qo/api/public/payment/accounts/payer/billingaccounts/default",
		FLoopbackReply::Json(200, R"({"billingAccountName":"cardnamesecret","currency":"GBP"})"));
	Sent = Run([&] { return Payment->QueryDefaultBillingAccount(User); }, Default);
	EXPECT_TRUE(Default.bWasSuccessful);
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer PayerUserTokenSecret");
	ASSERT_TRUE(Payment->GetDefaultBillingAccount(User).IsValid());
	EXPECT_EQ(Utf8(Payment->GetDefaultBillingAccount(User)->Currency), "USD");
	Run([&] { return Payment->QueryDefaultBillingAccount(User); }, Default);
	EXPECT_EQ(Utf8(Payment->GetDefaultBillingAccount(User)->BillingAccountName.ToString()), "OtherCardSecret");
	Run([&] { return Payment->QueryDefaultBillingAccount(User); }, Default);
	EXPECT_TRUE(Payment->GetBillingAccounts(User, Cached));
	ASSERT_EQ(Cached.Num(), 2);
	EXPECT_TRUE(Cached[0]->bIsDefault);
	EXPECT_FALSE(Cached[1]->bIsDefault);
	EXPECT_EQ(Utf8(Cached[0]->Currency), "GBP");

	// 204: no default account any more; the others stay.
	Backend.QueueReply("GET", "/qo/api/public/payment/accounts/payer/billingaccounts/default", FLoopbackReply::Empty(204));
	Run([&] { return Payment->QueryDefaultBillingAccount(User); }, Default);
	EXPECT_TRUE(Default.bWasSuccessful);
	EXPECT_FALSE(Payment->GetDefaultBillingAccount(User).IsValid());
	EXPECT_TRUE(Payment->GetBillingAccounts(User, Cached));
	EXPECT_EQ(Cached.Num(), 1);

	// Wallets: the currency is encoded into the query, and the completion names the one asked for.
	Backend.SetHandler("GET", "/qo/api/public/accounts/payer/wallet", [](const FLoopbackRequest& Request) {
		if (Request.Query == "currencyCode=GOLD")
		{
			return FLoopbackReply::Json(200, R"({"currency":"GOLD","totalBalance":12.5})");
		}
		if (Request.Query == "currencyCode=gold")
		{
			return FLoopbackReply::Json(200, R"({"currency":"SILVER","totalBalance":3})");
		}
		return FLoopbackReply::Empty(204);
	});
	Sent = Run([&] { return Payment->QueryWallet(User, TEXT("GOLD")); }, Wallet);
	EXPECT_TRUE(Wallet.bWasSuccessful);
	EXPECT_EQ(Utf8(Wallet.Currency), "GOLD");
	EXPECT_EQ(Sent.Target, "/qo/api/public/accounts/payer/wallet?currencyCode=GOLD");
	EXPECT_EQ(Sent.GetHeader("Authorization"), "bearer PayerUserTokenSecret");
	ASSERT_TRUE(Payment->GetWallet(User, TEXT("GOLD")).IsValid());
	EXPECT_DOUBLE_EQ(Payment->GetWallet(User, TEXT("GOLD"))->TotalBalance, 12.5);
	EXPECT_FALSE(Payment->GetWallet(User, TEXT("gold")).IsValid());
	Run([&] { return Payment->QueryWallet(User, TEXT("gold")); }, Wallet);
	EXPECT_EQ(Utf8(Wallet.Currency), "gold");
	EXPECT_TRUE(Payment->GetWallet(User, TEXT("SILVER")).IsValid());

	Sent = Run([&] { return Payment->QueryWallet(User, TEXT("GOLD&x=1 #")); }, Wallet);
	EXPECT_EQ(Sent.Target, "/qo/api/public/accounts/payer/wallet?currencyCode=GOLD%26x%3D1%20%23");
	EXPECT_TRUE(Wallet.bWasSuccessful);
	EXPECT_EQ(Utf8(Wallet.Currency), "GOLD&x=1 #");
	EXPECT_TRUE(Payment->GetWallet(User, TEXT("GOLD")).IsValid());
	// 204 for one currency removes that currency's wallet only.
	Backend.SetReply("GET", "/qo/api/public/accounts/payer/wallet", FLoopbackReply::Empty(204));
	Run([&] { return Payment->QueryWallet(User, TEXT("GOLD")); }, Wallet);
	EXPECT_TRUE(Wallet.bWasSuccessful);
	EXPECT_FALSE(Payment->GetWallet(User, TEXT("GOLD")).IsValid());
	EXPECT_TRUE(Payment->GetWallet(User, TEXT("SILVER")).IsValid());

	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: QueryBillingAccounts request complete. url="), ELogVerbosity::Verbose));
	ExpectNoSecretsInLog();
}

TEST_F(FPaymentKovoTest, FailuresReportOnceWithTheirTexts)
{
	const FUniqueNetIdString NoUser;
	EXPECT_FALSE(Payment->QueryWallet(NoUser, TEXT("GOLD")));
	EXPECT_EQ(Wallet.Calls, 1);
	EXPECT_EQ(Utf8(Wallet.Error), "Invalid userid");
	EXPECT_EQ(Utf8(Wallet.Currency), "GOLD");

	// Refused by the subsystem: reported inside the call, and never again.
	const FUniqueNetIdString Stranger(TEXT("stranger"));
	EXPECT_FALSE(Payment->QueryBillingAccounts(Stranger));
	EXPECT_EQ(Utf8(Accounts.Error), "Invalid user purchase auth for id=stranger. Need to login first");
	Identity->RemoveUser(TEXT("payer"));
	EXPECT_FALSE(Payment->QueryDefaultBillingAccount(User));
	EXPECT_EQ(Utf8(Default.Error), "Invalid user auth for id=payer. Need to login first");
	PumpFrames(5);
	EXPECT_EQ(Accounts.Calls, 1);
	EXPECT_EQ(Default.Calls, 1);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);

	LogInUser(0, TEXT("payer"), TEXT("PayerUserTokenSecret"));
	AddSecret(TEXT("ErrBillSecret"));
	struct FCase
	{
		FLoopbackReply Reply;
		const char* Error;
	};
	const std::vector<FCase> Cases = {
		{FLoopbackReply::Json(200, "[1]"), "Invalid response payload"},
		{FLoopbackReply::Text(200, "plain"), "Invalid response payload"},
		{FLoopbackReply::Json(403, R"({"errorCode":"errors.denied","billingAccountName":"ErrBillSecret"})"),
			// The game is handed the body as the log shows it: billing details never leave the plug-in.
			R"(error={"errorCode":"errors.denied","billingAccountName":"[REDACTED]"})"},
	};
	for (const FCase& Case : Cases)
	{
		Backend.QueueReply("GET", "/qo/api/public/payment/accounts/payer/billingaccounts/default", Case.Reply);
		Backend.QueueReply("GET", "/qo/api/public/accounts/payer/wallet", Case.Reply);
		Run([&] { return Payment->QueryDefaultBillingAccount(User); }, Default);
		EXPECT_FALSE(Default.bWasSuccessful);
		EXPECT_EQ(Utf8(Default.Error), Case.Error);
		Run([&] { return Payment->QueryWallet(User, TEXT("GOLD")); }, Wallet);
		EXPECT_FALSE(Wallet.bWasSuccessful);
		EXPECT_EQ(Utf8(Wallet.Error), Case.Error);
		EXPECT_EQ(Utf8(Wallet.Currency), "GOLD");
	}
	TArray<TSharedRef<FOnlineBillingAccountKovo>> Cached;
	EXPECT_FALSE(Payment->GetBillingAccounts(User, Cached));
	EXPECT_FALSE(Payment->GetWallet(User, TEXT("GOLD")).IsValid());
	ExpectNoSecretsInLog();
}

// The default account and the wallet that arrive after the payer logged out, or after another
// account logged in at the same number, are kept for nobody.
TEST_F(FPaymentKovoTest, AnswersThatArriveAfterThePayerLeftAreDropped)
{
	const FString Dropped = TEXT("Answer dropped: UserId=payer is no longer logged in at LocalUserNum=0");
	for (const bool bSwitch : {true, false})
	{
		SCOPED_TRACE(bSwitch ? "after an account switch" : "after a logout");
		Backend.QueueReply("GET", "/qo/api/public/payment/accounts/payer/billingaccounts/default",
			FLoopbackReply::Json(200, R"({"billingAccountName":"Late","currency":"USD"})").Held());
		Backend.QueueReply("GET", "/qo/api/public/accounts/payer/wallet", FLoopbackReply::Json(200, R"({"currency":"GOLD","totalBalance":12.5})").Held());
		const int32 DefaultCalls = Default.Calls;
		const int32 WalletCalls = Wallet.Calls;
		ASSERT_TRUE(Payment->QueryDefaultBillingAccount(User));
		ASSERT_TRUE(Payment->QueryWallet(User, TEXT("GOLD")));
		ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 2; }));
		Identity->RemoveLocalUser(0);
		if (bSwitch)
		{
			LogInUser(0, TEXT("second"), TEXT("SecondUserTokenSecret"));
		}
		Backend.ReleaseAllHeld();
		ASSERT_TRUE(Pump([&] { return Default.Calls > DefaultCalls && Wallet.Calls > WalletCalls; }));
		EXPECT_FALSE(Default.bWasSuccessful);
		EXPECT_EQ(Default.Error, Dropped);
		EXPECT_FALSE(Wallet.bWasSuccessful);
		EXPECT_EQ(Wallet.Error, Dropped);
		EXPECT_EQ(Utf8(Wallet.UserId), "payer");
		EXPECT_FALSE(Payment->GetDefaultBillingAccount(User).IsValid());
		EXPECT_FALSE(Payment->GetWallet(User, TEXT("GOLD")).IsValid());
		EXPECT_FALSE(Payment->GetWallet(FUniqueNetIdString(TEXT("second")), TEXT("GOLD")).IsValid());
		Identity->RemoveLocalUser(0);
		LogInUser(0, TEXT("payer"), TEXT("PayerUserTokenSecret"));
	}
}
