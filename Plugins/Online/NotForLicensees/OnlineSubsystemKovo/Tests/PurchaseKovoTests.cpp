// The purchase interface: checkouts handed to the game's purchase-flow UI, refusals on the next
// tick, and the receipts that finished and pending checkouts give.
#include <gtest/gtest.h>

#include "KovoRequestTestFixtures.h"
#include "OnlinePurchaseKovo.h"

using namespace KovoRequestTests;

namespace
{
struct FCheckoutAnswer
{
	int32 Calls = 0;
	bool bWasSuccessful = false;
	FString Error;
	TSharedPtr<FPurchaseReceipt> Receipt;
};

class FPurchaseKovoTest : public FKovoSubsystemTest
{
protected:
	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Purchase = Subsystem->GetKovoPurchase();
		ASSERT_TRUE(Purchase.IsValid());
		Request.AddPurchaseOffer(TEXT("ns"), TEXT("offer-1"), 2);
		Request.AddPurchaseOffer(TEXT("ns"), TEXT("offer-2"), 1);
	}

	void TearDown() override
	{
		Purchase.Reset();
		FKovoSubsystemTest::TearDown();
	}

	FOnPurchaseCheckoutComplete Recorder(FCheckoutAnswer& Out)
	{
		return FOnPurchaseCheckoutComplete::CreateLambda([&Out](const FOnlineError& Result, const TSharedRef<FPurchaseReceipt>& Receipt) {
			++Out.Calls;
			Out.bWasSuccessful = Result.WasSuccessful();
			Out.Error = Result.GetErrorMessage().ToString();
			Out.Receipt = Receipt;
		});
	}

	/** A flow handler that takes every checkout and keeps its completion for the test. */
	void TakeCheckouts()
	{
		Purchase->AddOnPurchaseFlowUIDelegate_Handle(FOnPurchaseFlowUIDelegate::CreateLambda(
			[this](const FUniqueNetId&, const TSharedRef<FOnlinePurchasePendingTransactionKovo>& Transaction, const FOnPurchaseCheckoutComplete& Complete,
				bool& bHandled) {
				Flows.Add(Complete);
				Transactions.Add(Transaction);
				bHandled = true;
			}));
	}

	static TSharedRef<FPurchaseReceipt> FlowReceipt(EPurchaseTransactionState State)
	{
		TSharedRef<FPurchaseReceipt> Receipt = MakeShared<FPurchaseReceipt>();
		Receipt->TransactionId = TEXT("tx-1");
		Receipt->TransactionState = State;
		Receipt->AddReceiptOffer(TEXT("ns"), TEXT("granted"), 7);
		return Receipt;
	}

	FOnlinePurchaseKovoPtr Purchase;
	FPurchaseCheckoutRequest Request;
	TArray<FOnPurchaseCheckoutComplete> Flows;
	TArray<TSharedRef<FOnlinePurchasePendingTransactionKovo>> Transactions;
	const FUniqueNetIdString User{TEXT("shopper")};
};
} // namespace

TEST_F(FPurchaseKovoTest, ACheckoutNobodyTakesIsRefusedOnTheNextTick)
{
	EXPECT_TRUE(Purchase->CanPurchase(User));
	// A handler that looks and declines, and none at all.
	bool bSeen = false;
	FDelegateHandle Handle = Purchase->AddOnPurchaseFlowUIDelegate_Handle(FOnPurchaseFlowUIDelegate::CreateLambda(
		[&bSeen](const FUniqueNetId&, const TSharedRef<FOnlinePurchasePendingTransactionKovo>& Transaction, const FOnPurchaseCheckoutComplete&, bool&) {
			bSeen = Transaction->TransactionState == EPurchaseTransactionState::Processing;
		}));
	for (int32 Round = 0; Round < 2; ++Round)
	{
		FCheckoutAnswer Answer;
		Purchase->Checkout(User, Request, Recorder(Answer));
		EXPECT_EQ(Answer.Calls, 0);
		Subsystem->Tick(0.0f);
		ASSERT_EQ(Answer.Calls, 1);
		EXPECT_FALSE(Answer.bWasSuccessful);
		EXPECT_EQ(Utf8(Answer.Error), "Failed to show purchase flow UI.");
		EXPECT_EQ(Answer.Receipt->TransactionState, EPurchaseTransactionState::Failed);
		ASSERT_EQ(Answer.Receipt->ReceiptOffers.Num(), 2);
		EXPECT_EQ(Utf8(Answer.Receipt->ReceiptOffers[0].OfferId), "offer-1");
		EXPECT_EQ(Answer.Receipt->ReceiptOffers[0].Quantity, 2);
		TArray<FPurchaseReceipt> Receipts;
		Purchase->ListReceipts(User, Receipts);
		EXPECT_EQ(Receipts.Num(), 0);
		Purchase->ClearOnPurchaseFlowUIDelegate_Handle(Handle);
	}
	EXPECT_TRUE(bSeen);
}

TEST_F(FPurchaseKovoTest, TheFlowFinishesTheCheckoutAndKeepsItsReceipt)
{
	TakeCheckouts();
	FCheckoutAnswer First;
	Purchase->Checkout(User, Request, Recorder(First));
	ASSERT_EQ(Flows.Num(), 1);
	EXPECT_EQ(Transactions[0]->TransactionState, EPurchaseTransactionState::Processing);

	// A second checkout while the first is in progress is refused; the first carries on.
	FCheckoutAnswer Second;
	Purchase->Checkout(FUniqueNetIdString(TEXT("SHOPPER")), FPurchaseCheckoutRequest(), Recorder(Second));
	Subsystem->Tick(0.0f);
	ASSERT_EQ(Second.Calls, 1);
	EXPECT_EQ(Utf8(Second.Error), "Failed to checkout, user has in progress transaction.");
	EXPECT_EQ(Second.Receipt->TransactionState, EPurchaseTransactionState::Failed);
	EXPECT_EQ(First.Calls, 0);

	TArray<FPurchaseReceipt> Receipts;
	Purchase->ListReceipts(User, Receipts);
	ASSERT_EQ(Receipts.Num(), 1);
	EXPECT_EQ(Receipts[0].TransactionState, EPurchaseTransactionState::Processing);
	EXPECT_EQ(Receipts[0].ReceiptOffers.Num(), 2);

	// Purchased: the flow's own offers; the flow's error reaches the caller unchanged.
	FOnlineError Ok(true);
	Flows[0].ExecuteIfBound(Ok, FlowReceipt(EPurchaseTransactionState::Purchased));
	ASSERT_EQ(First.Calls, 1);
	EXPECT_TRUE(First.bWasSuccessful);
	EXPECT_EQ(Utf8(First.Receipt->TransactionId), "tx-1");
	ASSERT_EQ(First.Receipt->ReceiptOffers.Num(), 1);
	EXPECT_EQ(Utf8(First.Receipt->ReceiptOffers[0].OfferId), "granted");
	// A flow that reports twice finishes once.
	Flows[0].ExecuteIfBound(Ok, FlowReceipt(EPurchaseTransactionState::Purchased));
	EXPECT_EQ(First.Calls, 1);

	// Failed: the requested offers; the pending one is listed after the finished one.
	FCheckoutAnswer Third;
	Purchase->Checkout(User, Request, Recorder(Third));
	ASSERT_EQ(Flows.Num(), 2);
	Purchase->ListReceipts(User, Receipts);
	ASSERT_EQ(Receipts.Num(), 2);
	EXPECT_EQ(Receipts[0].TransactionState, EPurchaseTransactionState::Purchased);
	EXPECT_EQ(Receipts[1].TransactionState, EPurchaseTransactionState::Processing);
	FOnlineError Failed(false);
	Failed.SetFromErrorMessage(FText::FromString(TEXT("declined")));
	Flows[1].ExecuteIfBound(Failed, FlowReceipt(EPurchaseTransactionState::Failed));
	ASSERT_EQ(Third.Calls, 1);
	EXPECT_EQ(Utf8(Third.Error), "declined");
	ASSERT_EQ(Third.Receipt->ReceiptOffers.Num(), 2);
	EXPECT_EQ(Utf8(Third.Receipt->ReceiptOffers[1].OfferId), "offer-2");
	Purchase->ListReceipts(User, Receipts);
	EXPECT_EQ(Receipts.Num(), 2);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(Third.Calls, 1);
}

TEST_F(FPurchaseKovoTest, AFlowThatFinishesAtOnceWithoutClaimingReportsOnce)
{
	Purchase->AddOnPurchaseFlowUIDelegate_Handle(FOnPurchaseFlowUIDelegate::CreateLambda(
		[](const FUniqueNetId&, const TSharedRef<FOnlinePurchasePendingTransactionKovo>&, const FOnPurchaseCheckoutComplete& Complete, bool&) {
			Complete.ExecuteIfBound(FOnlineError(true), FlowReceipt(EPurchaseTransactionState::Restored));
		}));
	FCheckoutAnswer Answer;
	Purchase->Checkout(User, Request, Recorder(Answer));
	Subsystem->Tick(0.0f);
	Subsystem->Tick(0.0f);
	ASSERT_EQ(Answer.Calls, 1);
	EXPECT_TRUE(Answer.bWasSuccessful);
	EXPECT_EQ(Answer.Receipt->TransactionState, EPurchaseTransactionState::Restored);
	TArray<FPurchaseReceipt> Receipts;
	Purchase->ListReceipts(User, Receipts);
	EXPECT_EQ(Receipts.Num(), 1);
}

TEST_F(FPurchaseKovoTest, ALateCompletionOfAnEarlierCheckoutLeavesTheNextOneAlone)
{
	TakeCheckouts();
	FCheckoutAnswer First;
	Purchase->Checkout(User, Request, Recorder(First));
	ASSERT_EQ(Flows.Num(), 1);
	Flows[0].ExecuteIfBound(FOnlineError(true), FlowReceipt(EPurchaseTransactionState::Purchased));
	ASSERT_EQ(First.Calls, 1);

	FCheckoutAnswer Next;
	Purchase->Checkout(User, Request, Recorder(Next));
	ASSERT_EQ(Flows.Num(), 2);
	// The first flow reports again, late: the second checkout neither finishes nor takes its receipt.
	Flows[0].ExecuteIfBound(FOnlineError(true), FlowReceipt(EPurchaseTransactionState::Purchased));
	EXPECT_EQ(Next.Calls, 0);
	EXPECT_EQ(First.Calls, 1);
	EXPECT_EQ(Transactions[1]->TransactionState, EPurchaseTransactionState::Processing);
	TArray<FPurchaseReceipt> Receipts;
	Purchase->ListReceipts(User, Receipts);
	ASSERT_EQ(Receipts.Num(), 2);
	EXPECT_EQ(Receipts[1].TransactionState, EPurchaseTransactionState::Processing);

	TSharedRef<FPurchaseReceipt> Own = FlowReceipt(EPurchaseTransactionState::Purchased);
	Own->TransactionId = TEXT("tx-2");
	Flows[1].ExecuteIfBound(FOnlineError(true), Own);
	ASSERT_EQ(Next.Calls, 1);
	EXPECT_EQ(Utf8(Next.Receipt->TransactionId), "tx-2");
}
