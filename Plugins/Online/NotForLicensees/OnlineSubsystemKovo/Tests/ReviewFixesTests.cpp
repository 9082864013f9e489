// Faults of the request road that a caller would only notice as an answer that never comes.
#include <gtest/gtest.h>

#include "KovoRequestTestFixtures.h"

using namespace KovoRequestTests;

namespace
{
class FLostRequestTest : public FKovoSubsystemTest
{
protected:
	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		Backend.SetDefaultReply(FLoopbackReply::Json(200, "{\"version\":\"5\"}"));
		Identity->SetClientToken(ClientId, TEXT("review-client-token"), EAuthTokenState::Valid);
		Identity->AddLoggedInUser(0, TEXT("acct-review"), TEXT("review-user-token"));
	}
};
} // namespace

TEST_F(FLostRequestTest, AQueuedRequestWhoseStartIsRefusedStillCompletesFailed)
{
	struct FCase
	{
		const char* Name;
		bool bAsClient;
	};
	const FCase Cases[] = {{"ClientQueue", true}, {"UserQueue", false}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FRequestProbe* Probe = nullptr;
		TSharedRef<FOnlineHttpRequest> Request = MakeRequest(TEXT("/api/unused"), Probe);
		// Without a URL the start is refused; the queue has already let go of the request.
		Request->SetURL(FString());
		FString Error;
		if (Case.bAsClient)
		{
			ASSERT_TRUE(Subsystem->ProcessRequestAsClient(GameService(), ClientId, Request, Error));
			FOnlineSubsystemKovoTestAccess::TickClientRequests(*Subsystem);
		}
		else
		{
			ASSERT_TRUE(Subsystem->ProcessRequestAsUser(GameService(), FUniqueNetIdString(TEXT("acct-review")), Request, Error));
			FOnlineSubsystemKovoTestAccess::TickUserRequests(*Subsystem);
		}
		EXPECT_EQ(QueuedForClient(ClientId) + QueuedForUser(TEXT("acct-review")), 0);

		RetryManager().Update();
		EXPECT_TRUE(Probe->bCompleted) << "the completion never ran";
		EXPECT_FALSE(Probe->bSucceeded);
		EXPECT_FALSE(Probe->bHadResponse);
	}
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FLostRequestTest, ACopyOfAServiceLeavesTheOriginalsVersionQueryBound)
{
	int32 Calls = 0;
	bool bSuccess = false;
	GameService().QueryBackendVersion(FOnQueryBackendVersionComplete::CreateLambda(
		[&](bool bInSuccess, const FBackendVersion&, const FString&) {
			++Calls;
			bSuccess = bInSuccess;
		}));
	TArray<TSharedRef<IHttpRequest>>* Queued = FOnlineSubsystemKovoTestAccess::ClientRequests(*Subsystem).Find(ClientId);
	ASSERT_TRUE(Queued && Queued->Num() == 1);
	const TSharedRef<IHttpRequest> Request = (*Queued)[0];
	{
		const FGameServiceKovo Copy(GameService());
	}
	EXPECT_TRUE(Request->OnProcessRequestComplete().IsBound());

	ASSERT_TRUE(KovoTesting::PumpUntil([&] {
		FOnlineSubsystemKovoTestAccess::TickClientRequests(*Subsystem);
		RetryManager().Update();
		return Calls > 0;
	}));
	EXPECT_EQ(Calls, 1);
	EXPECT_TRUE(bSuccess);
}
