// The per-user and per-client request queues, through libcurl to the loopback backend.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "KovoRequestTestFixtures.h"
#include "HttpServiceTracker.h"

using namespace KovoRequestTests;

namespace
{
class FRequestQueueTest : public FKovoSubsystemTest
{
protected:
	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		Backend.SetDefaultReply(FLoopbackReply::Json(200, "{}"));
	}

	void TearDown() override
	{
		// Nothing the queues handle may put a token or secret into the log.
		const FString LogText = Log.GetText();
		for (const FString& Secret : Secrets)
		{
			EXPECT_FALSE(LogText.Contains(Secret)) << Utf8(Secret);
		}
		FKovoSubsystemTest::TearDown();
	}

	TSharedRef<FUserOnlineAccountKovo> LogIn(int32 LocalUserNum, const FString& AccountId, const FString& Token,
		EAuthTokenState::Type State = EAuthTokenState::Valid)
	{
		Secrets.Add(Token);
		return Identity->AddLoggedInUser(LocalUserNum, AccountId, Token, State);
	}

	TSharedRef<FClientOnlineAuth> ClientToken(const FString& Id, const FString& Token, EAuthTokenState::Type State)
	{
		Secrets.Add(Token);
		return Identity->SetClientToken(Id, Token, State);
	}

	bool QueueForUser(const FString& UserId, const TSharedRef<FOnlineHttpRequest>& Request, FString* OutError = nullptr)
	{
		FString Error;
		const bool bResult = Subsystem->ProcessRequestAsUser(GameService(), FUniqueNetIdString(UserId), Request, Error);
		if (OutError)
		{
			*OutError = Error;
		}
		return bResult;
	}

	void QueueForClient(const FString& Id, const TSharedRef<FOnlineHttpRequest>& Request)
	{
		FString Error;
		EXPECT_TRUE(Subsystem->ProcessRequestAsClient(GameService(), Id, Request, Error));
		EXPECT_TRUE(Error.IsEmpty());
	}

	void TickUsers() { FOnlineSubsystemKovoTestAccess::TickUserRequests(*Subsystem); }
	void TickClients() { FOnlineSubsystemKovoTestAccess::TickClientRequests(*Subsystem); }

	TArray<FString> Secrets{FString(ClientSecret)};
};

std::string ExpectedUserAgent()
{
	return "game=Vostrel, engine=Tarnel, build=" + Utf8(FApp::GetBuildVersion());
}
} // namespace

TEST_F(FRequestQueueTest, UserRequestCarriesUrlUserAgentCorrelationIdAndBearerOnTheWire)
{
	LogIn(0, TEXT("acct-one"), TEXT("user-token-one"));

	FRequestProbe* Plain = nullptr;
	FRequestProbe* Tagged = nullptr;
	TSharedRef<FOnlineHttpRequest> PlainRequest = MakeRequest(TEXT("/api/things?page=2&sort=name"), Plain);
	TSharedRef<FOnlineHttpRequest> TaggedRequest = MakeRequest(TEXT("/api/tagged"), Tagged);
	TaggedRequest->SetHeader(TEXT("X-Dravik-Correlation-ID"), TEXT("caller-set-id"));
	ASSERT_TRUE(QueueForUser(TEXT("acct-one"), PlainRequest));
	ASSERT_TRUE(QueueForUser(TEXT("acct-one"), TaggedRequest));

	// Queuing adds the common headers at once; the authorization waits for the tick.
	EXPECT_EQ(Utf8(PlainRequest->GetHeader(TEXT("User-Agent"))), ExpectedUserAgent());
	EXPECT_TRUE(PlainRequest->GetHeader(TEXT("Authorization")).IsEmpty());

	TickUsers();
	ASSERT_TRUE(WaitForCompletion(*Plain));
	TickUsers();
	ASSERT_TRUE(WaitForCompletion(*Tagged));

	const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
	ASSERT_EQ(Requests.size(), 2u);
	EXPECT_EQ(Requests[0].Method, "GET");
	EXPECT_EQ(Requests[0].Target, "/qo/api/things?page=2&sort=name");
	EXPECT_EQ(Requests[0].GetHeader("User-Agent"), ExpectedUserAgent());
	EXPECT_EQ(Requests[0].GetHeader("Authorization"), "bearer user-token-one");
	EXPECT_TRUE(std::regex_match(Requests[0].GetHeader("X-Dravik-Correlation-ID"), std::regex("Tarnel-[0-9A-F]{32}")))
		<< Requests[0].GetHeader("X-Dravik-Correlation-ID");
	EXPECT_EQ(Requests[1].Target, "/qo/api/tagged");
	EXPECT_EQ(Requests[1].GetHeader("X-Dravik-Correlation-ID"), "caller-set-id");
	EXPECT_TRUE(Plain->bSucceeded);
}

TEST_F(FRequestQueueTest, ClientRequestCarriesTheClientBearerOnTheWire)
{
	ClientToken(ClientId, TEXT("client-token-one"), EAuthTokenState::Valid);

	FRequestProbe* Probe = nullptr;
	TSharedRef<FOnlineHttpRequest> Request = MakeRequest(TEXT("/api/client-thing"), Probe);
	QueueForClient(ClientId, Request);
	TickClients();
	ASSERT_TRUE(WaitForCompletion(*Probe));

	const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
	ASSERT_EQ(Requests.size(), 1u);
	EXPECT_EQ(Requests[0].Target, "/qo/api/client-thing");
	EXPECT_EQ(Requests[0].GetHeader("Authorization"), "bearer client-token-one");
	EXPECT_EQ(Requests[0].GetHeader("User-Agent"), ExpectedUserAgent());
	EXPECT_TRUE(std::regex_match(Requests[0].GetHeader("X-Dravik-Correlation-ID"), std::regex("Tarnel-[0-9A-F]{32}")));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("Queuing Kovo request for client=%s url="), ClientId), ELogVerbosity::VeryVerbose));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("Running Kovo request for client=%s url="), ClientId), ELogVerbosity::VeryVerbose));
}

TEST_F(FRequestQueueTest, TwoRequestsForOneUserStartInTwoTicksWithTheTokenCurrentAtTheirStart)
{
	TSharedRef<FUserOnlineAccountKovo> Account = LogIn(0, TEXT("acct-two"), TEXT("first-token"));
	Secrets.Add(TEXT("second-token"));

	FRequestProbe* First = nullptr;
	FRequestProbe* Second = nullptr;
	ASSERT_TRUE(QueueForUser(TEXT("acct-two"), MakeRequest(TEXT("/api/first"), First)));
	ASSERT_TRUE(QueueForUser(TEXT("acct-two"), MakeRequest(TEXT("/api/second"), Second)));

	TickUsers();
	EXPECT_EQ(QueuedForUser(TEXT("acct-two")), 1);
	EXPECT_EQ(First->Request->GetStatus(), EHttpRequestStatus::Processing);
	EXPECT_EQ(Second->Request->GetStatus(), EHttpRequestStatus::NotStarted);
	// Finished before the next tick, so that the backend sees the two in order.
	ASSERT_TRUE(WaitForCompletion(*First));
	EXPECT_EQ(Second->Request->GetStatus(), EHttpRequestStatus::NotStarted);

	// The token changes between the two starts; each request takes the one current then.
	Account->UserToken.AccessToken = TEXT("second-token");
	TickUsers();
	EXPECT_EQ(QueuedForUser(TEXT("acct-two")), 0);
	ASSERT_TRUE(WaitForCompletion(*Second));

	const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
	ASSERT_EQ(Requests.size(), 2u);
	EXPECT_EQ(Requests[0].Target, "/qo/api/first");
	EXPECT_EQ(Requests[0].GetHeader("Authorization"), "bearer first-token");
	EXPECT_EQ(Requests[1].Target, "/qo/api/second");
	EXPECT_EQ(Requests[1].GetHeader("Authorization"), "bearer second-token");
}

TEST_F(FRequestQueueTest, RequestForAUserWithoutAccountGoesOutAsLocalUserZero)
{
	LogIn(0, TEXT("acct-zero"), TEXT("zero-token"));

	FRequestProbe* Probe = nullptr;
	ASSERT_TRUE(QueueForUser(TEXT("stranger"), MakeRequest(TEXT("/api/stranger"), Probe)));
	EXPECT_EQ(QueuedForUser(TEXT("acct-zero")), 1);
	EXPECT_EQ(QueuedForUser(TEXT("stranger")), 0);
	EXPECT_TRUE(Log.HasLine(TEXT("Queuing Kovo request for user=stranger url="), ELogVerbosity::VeryVerbose));

	TickUsers();
	ASSERT_TRUE(WaitForCompletion(*Probe));
	ASSERT_EQ(Backend.GetRequestCount(), 1u);
	EXPECT_EQ(Backend.GetRequests()[0].GetHeader("Authorization"), "bearer zero-token");
}

TEST_F(FRequestQueueTest, RequestForAUserWithoutAccountWhileNobodyIsLoggedInIsRefusedAndCancelled)
{
	FRequestProbe* Probe = nullptr;
	FString Error;
	EXPECT_FALSE(QueueForUser(TEXT("nobody"), MakeRequest(TEXT("/api/nobody"), Probe), &Error));
	EXPECT_EQ(Utf8(Error), "Invalid user auth for id=nobody. Need to login first");
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::UserRequests(*Subsystem).Num(), 0);
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::ClientRequests(*Subsystem).Num(), 0);

	// The request is cancelled, and only the caller reports the refusal: the completion is cut
	// first, so nothing completes later into a caller that may be gone.
	RetryManager().Update();
	EXPECT_NE(Probe->Request->GetStatus(), EHttpRequestStatus::NotStarted);
	EXPECT_FALSE(Probe->bCompleted);
	EXPECT_FALSE(Probe->Request->OnProcessRequestComplete().IsBound());
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// What each token state does to the two queues.

namespace
{
enum class EQueueOutcome
{
	Authenticate,
	Start,
	Wait,
	CancelAll,
};

struct FTokenStateCase
{
	const char* Name;
	bool bHasToken;
	EAuthTokenState::Type State;
	bool bNewClientRequest;
	EQueueOutcome Client;
	EQueueOutcome User;
};

const FTokenStateCase TokenStateCases[] = {
	{"NoToken", false, EAuthTokenState::NotStarted, false, EQueueOutcome::Authenticate, EQueueOutcome::CancelAll},
	// Nothing starts a user token that was never granted: its requests end rather than wait.
	{"NotStarted", true, EAuthTokenState::NotStarted, false, EQueueOutcome::Authenticate, EQueueOutcome::CancelAll},
	{"Valid", true, EAuthTokenState::Valid, false, EQueueOutcome::Start, EQueueOutcome::Start},
	{"InProgress", true, EAuthTokenState::InProgress, false, EQueueOutcome::Wait, EQueueOutcome::Wait},
	{"VerifyInProgress", true, EAuthTokenState::Verify_InProgress, false, EQueueOutcome::Start, EQueueOutcome::Start},
	{"RefreshInProgress", true, EAuthTokenState::Refresh_InProgress, false, EQueueOutcome::Wait, EQueueOutcome::Wait},
	{"FailedWithNewClientRequest", true, EAuthTokenState::Failed, true, EQueueOutcome::Authenticate, EQueueOutcome::CancelAll},
	{"Failed", true, EAuthTokenState::Failed, false, EQueueOutcome::CancelAll, EQueueOutcome::CancelAll},
};

class FTokenStateTest : public FRequestQueueTest, public ::testing::WithParamInterface<FTokenStateCase>
{
protected:
	// Two requests queued, one tick: checks what happened to them.
	void ExpectOutcome(EQueueOutcome Outcome, FRequestProbe* First, FRequestProbe* Second, int32 StillQueued, const TCHAR* CancelLine)
	{
		switch (Outcome)
		{
		case EQueueOutcome::Authenticate:
		case EQueueOutcome::Wait:
			EXPECT_EQ(StillQueued, 2);
			EXPECT_EQ(First->Request->GetStatus(), EHttpRequestStatus::NotStarted);
			EXPECT_EQ(Second->Request->GetStatus(), EHttpRequestStatus::NotStarted);
			break;
		case EQueueOutcome::Start:
			EXPECT_EQ(StillQueued, 1);
			EXPECT_EQ(Second->Request->GetStatus(), EHttpRequestStatus::NotStarted);
			ASSERT_TRUE(WaitForCompletion(*First));
			EXPECT_TRUE(First->bSucceeded);
			EXPECT_EQ(Backend.GetRequestCount(), 1u);
			break;
		case EQueueOutcome::CancelAll:
			EXPECT_EQ(StillQueued, 0);
			// The cancels complete both at the next update, neither having been sent.
			RetryManager().Update();
			EXPECT_TRUE(First->bCompleted && !First->bHadResponse);
			EXPECT_TRUE(Second->bCompleted && !Second->bHadResponse);
			EXPECT_EQ(Backend.GetRequestCount(), 0u);
			EXPECT_EQ(Log.CountLines(CancelLine, ELogVerbosity::VeryVerbose), 2);
			break;
		}
	}
};
} // namespace

TEST_P(FTokenStateTest, ClientQueue)
{
	const FTokenStateCase& Case = GetParam();
	if (Case.bHasToken)
	{
		ClientToken(ClientId, TEXT("state-client-token"), Case.State);
	}
	FRequestProbe* First = nullptr;
	FRequestProbe* Second = nullptr;
	QueueForClient(ClientId, MakeRequest(TEXT("/api/one"), First));
	QueueForClient(ClientId, MakeRequest(TEXT("/api/two"), Second));
	FOnlineSubsystemKovoTestAccess::NewClientRequests(*Subsystem) = Case.bNewClientRequest;

	TickClients();

	if (Case.Client == EQueueOutcome::Authenticate)
	{
		ASSERT_EQ(Identity->AuthClientCalls.Num(), 1);
		EXPECT_EQ(Utf8(Identity->AuthClientCalls[0]), Utf8(ClientId));
		EXPECT_FALSE(FOnlineSubsystemKovoTestAccess::NewClientRequests(*Subsystem));
	}
	else
	{
		EXPECT_EQ(Identity->AuthClientCalls.Num(), 0);
	}
	ExpectOutcome(Case.Client, First, Second, QueuedForClient(ClientId),
		*FString::Printf(TEXT("Canceling Kovo request for client=%s url="), ClientId));
}

TEST_P(FTokenStateTest, UserQueue)
{
	const FTokenStateCase& Case = GetParam();
	// Queued while the token is usable; the state changes before the queue runs.
	TSharedRef<FUserOnlineAccountKovo> Account = LogIn(0, TEXT("acct-state"), TEXT("state-user-token"));
	FRequestProbe* First = nullptr;
	FRequestProbe* Second = nullptr;
	ASSERT_TRUE(QueueForUser(TEXT("acct-state"), MakeRequest(TEXT("/api/one"), First)));
	ASSERT_TRUE(QueueForUser(TEXT("acct-state"), MakeRequest(TEXT("/api/two"), Second)));
	Account->UserToken.State = Case.State;
	if (!Case.bHasToken)
	{
		// The account is gone by the time the queue runs.
		Identity->RemoveUser(TEXT("acct-state"));
	}

	TickUsers();

	EXPECT_EQ(Identity->AuthClientCalls.Num(), 0);
	EXPECT_EQ(Identity->RefreshCalls, 0);
	ExpectOutcome(Case.User, First, Second, QueuedForUser(TEXT("acct-state")), TEXT("Canceling Kovo request for user=acct-state url="));
}

INSTANTIATE_TEST_SUITE_P(States, FTokenStateTest, ::testing::ValuesIn(TokenStateCases),
	[](const ::testing::TestParamInfo<FTokenStateCase>& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------

TEST_F(FRequestQueueTest, ClientAuthenticationRunsOncePerClientIdAndRequestsStartOncePerTickWhenValid)
{
	const FString OtherClient(TEXT("0ther0ther0ther0ther0ther0ther00"));
	FRequestProbe* A1 = nullptr;
	FRequestProbe* A2 = nullptr;
	FRequestProbe* B1 = nullptr;
	QueueForClient(ClientId, MakeRequest(TEXT("/api/a1"), A1));
	QueueForClient(ClientId, MakeRequest(TEXT("/api/a2"), A2));
	QueueForClient(OtherClient, MakeRequest(TEXT("/api/b1"), B1));

	TickClients();
	ASSERT_EQ(Identity->AuthClientCalls.Num(), 2);
	EXPECT_TRUE(Identity->AuthClientCalls.Contains(FString(ClientId)));
	EXPECT_TRUE(Identity->AuthClientCalls.Contains(OtherClient));

	// While the grant runs nothing starts and nobody asks again.
	TSharedRef<FClientOnlineAuth> Auth = ClientToken(ClientId, TEXT("granted-client-token"), EAuthTokenState::InProgress);
	ClientToken(OtherClient, TEXT("other-client-token"), EAuthTokenState::InProgress);
	TickClients();
	EXPECT_EQ(Identity->AuthClientCalls.Num(), 2);
	EXPECT_EQ(QueuedForClient(ClientId), 2);

	Auth->AuthToken.State = EAuthTokenState::Valid;
	TickClients();
	EXPECT_EQ(QueuedForClient(ClientId), 1);
	EXPECT_EQ(QueuedForClient(OtherClient), 1);
	ASSERT_TRUE(WaitForCompletion(*A1));
	TickClients();
	EXPECT_EQ(QueuedForClient(ClientId), 0);
	ASSERT_TRUE(WaitForCompletion(*A2));
	EXPECT_EQ(B1->Request->GetStatus(), EHttpRequestStatus::NotStarted);
	const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
	ASSERT_EQ(Requests.size(), 2u);
	EXPECT_EQ(Requests[0].Target, "/qo/api/a1");
	EXPECT_EQ(Requests[1].Target, "/qo/api/a2");
	EXPECT_EQ(Requests[1].GetHeader("Authorization"), "bearer granted-client-token");
}

TEST_F(FRequestQueueTest, ExpiredValidUserTokenIsRefreshedAndTheRequestWaitsForTheNewToken)
{
	TSharedRef<FUserOnlineAccountKovo> Account = LogIn(0, TEXT("acct-exp"), TEXT("old-token"));
	Account->UserToken.ExpiresIn = 0.0;
	Secrets.Add(TEXT("new-token"));

	FRequestProbe* Probe = nullptr;
	ASSERT_TRUE(QueueForUser(TEXT("acct-exp"), MakeRequest(TEXT("/api/after-refresh"), Probe)));
	EXPECT_EQ(Identity->RefreshCalls, 1);
	EXPECT_EQ(Account->UserToken.State, EAuthTokenState::Refresh_InProgress);

	TickUsers();
	EXPECT_EQ(QueuedForUser(TEXT("acct-exp")), 1);

	Account->UserToken.AccessToken = TEXT("new-token");
	Account->UserToken.ExpiresIn = 3600.0;
	Account->UserToken.State = EAuthTokenState::Valid;
	TickUsers();
	ASSERT_TRUE(WaitForCompletion(*Probe));
	ASSERT_EQ(Backend.GetRequestCount(), 1u);
	EXPECT_EQ(Backend.GetRequests()[0].GetHeader("Authorization"), "bearer new-token");
	EXPECT_EQ(Identity->RefreshCalls, 1);
}

TEST_F(FRequestQueueTest, CleanupCancelsEveryQueuedRequestAndEmptiesBothQueues)
{
	LogIn(0, TEXT("acct-clean"), TEXT("clean-token"), EAuthTokenState::InProgress);
	FRequestProbe* User1 = nullptr;
	FRequestProbe* User2 = nullptr;
	FRequestProbe* Client1 = nullptr;
	ASSERT_TRUE(QueueForUser(TEXT("acct-clean"), MakeRequest(TEXT("/api/u1"), User1)));
	ASSERT_TRUE(QueueForUser(TEXT("acct-clean"), MakeRequest(TEXT("/api/u2"), User2)));
	QueueForClient(ClientId, MakeRequest(TEXT("/api/c1"), Client1));

	FOnlineSubsystemKovoTestAccess::CleanupPendingRequests(*Subsystem);
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::UserRequests(*Subsystem).Num(), 0);
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::ClientRequests(*Subsystem).Num(), 0);

	RetryManager().Update();
	for (FRequestProbe* Probe : {User1, User2, Client1})
	{
		EXPECT_TRUE(Probe->bCompleted);
		EXPECT_FALSE(Probe->bHadResponse);
	}
	EXPECT_EQ(Log.CountLines(TEXT("Canceling Kovo request for user=acct-clean url="), ELogVerbosity::VeryVerbose), 2);
	EXPECT_EQ(Log.CountLines(TEXT("Canceling Kovo request for client="), ELogVerbosity::VeryVerbose), 1);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FRequestQueueTest, PurchaseRequestStartsAtOnceWithThePurchaseTokenOrIsRefused)
{
	TSharedRef<FUserOnlineAccountKovo> Account = LogIn(0, TEXT("acct-buy"), TEXT("plain-user-token"));

	FRequestProbe* Refused = nullptr;
	FString Error;
	EXPECT_FALSE(Subsystem->ProcessUserPurchaseRequest(GameService(), FUniqueNetIdString(TEXT("acct-buy")), MakeRequest(TEXT("/api/buy"), Refused), Error));
	EXPECT_EQ(Utf8(Error), "Invalid user purchase auth for id=acct-buy. Need to login first");

	Account->PurchaseToken.AccessToken = TEXT("purchase-token");
	Account->PurchaseToken.ExpiresIn = 600.0;
	Secrets.Add(TEXT("purchase-token"));
	FRequestProbe* Bought = nullptr;
	Error.Empty();
	EXPECT_TRUE(Subsystem->ProcessUserPurchaseRequest(GameService(), FUniqueNetIdString(TEXT("acct-buy")), MakeRequest(TEXT("/api/buy"), Bought), Error));
	EXPECT_EQ(QueuedForUser(TEXT("acct-buy")), 0);
	ASSERT_TRUE(WaitForCompletion(*Bought));
	ASSERT_EQ(Backend.GetRequestCount(), 1u);
	EXPECT_EQ(Backend.GetRequests()[0].GetHeader("Authorization"), "bearer purchase-token");
	EXPECT_EQ(Backend.GetRequests()[0].GetHeader("User-Agent"), ExpectedUserAgent());
}

TEST_F(FRequestQueueTest, OnADedicatedServerEveryRequestGoesToTheServerClientQueue)
{
	Ini.Add(TEXT("[OnlineSubsystemKovo.GameServiceKovo]\nServicePermissions=(Name=DedicatedServer,Id=5e4e45e4e45e4e45e4e45e4e45e4e45e,Key=k)\n"));
	GameService().UpdateServiceConfig(true);
	Subsystem->SetForceDedicated(true);

	FRequestProbe* Probe = nullptr;
	FString Error;
	EXPECT_TRUE(Subsystem->ProcessRequest(GameService(), FUniqueNetIdString(TEXT("anyone")), MakeRequest(TEXT("/api/server"), Probe), Error));
	EXPECT_EQ(QueuedForClient(TEXT("5e4e45e4e45e4e45e4e45e4e45e4e45e")), 1);
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::UserRequests(*Subsystem).Num(), 0);
	FOnlineSubsystemKovoTestAccess::CleanupPendingRequests(*Subsystem);
	Subsystem->SetForceDedicated(false);
}

TEST_F(FRequestQueueTest, TrackRequestRecordsOnlyWhenThereIsATracker)
{
	FRequestProbe* Probe = nullptr;
	TSharedRef<FOnlineHttpRequest> Request = MakeRequest(TEXT("/api/tracked"), Probe);
	FOnlineSubsystemKovoTestAccess::ServiceTracker(*Subsystem).Reset();
	Subsystem->TrackRequest(Request, FName(TEXT("OnlineTest.Untracked")));

	TSharedPtr<FHttpServiceTracker> Tracker = MakeShared<FHttpServiceTracker>(FHttpServiceTrackerConfig());
	FOnlineSubsystemKovoTestAccess::ServiceTracker(*Subsystem) = Tracker;
	Subsystem->TrackRequest(Request, FName(TEXT("OnlineTest.Tracked")));
	EXPECT_EQ(Tracker->GetTotalTrackedCount(), 1);
	EXPECT_EQ(Tracker->GetTrackedCount(FName(TEXT("OnlineTest.Tracked"))), 1);
	FOnlineSubsystemKovoTestAccess::ServiceTracker(*Subsystem).Reset();
}

// ---------------------------------------------------------------------------------------------
// FilterResponseStr

namespace
{
struct FFilterCase
{
	const char* Name;
	const TCHAR* Body;
	TArray<FString> Fields;
	const TCHAR* Expected;
};
} // namespace

TEST(FilterResponseStr, RedactsListedTopLevelStringsOnlyAndHidesEverythingElse)
{
	const TArray<FString> Billing{TEXT("billingAccountName")};
	const FFilterCase Cases[] = {
		{"StringFieldRedacted", TEXT("{\"id\":\"A1\",\"billingAccountName\":\"Jo Bloggs\",\"n\":3}"), Billing,
			TEXT("{\r\n\t\"id\": \"A1\",\r\n\t\"billingAccountName\": \"[REDACTED]\",\r\n\t\"n\": 3\r\n}")},
		{"NumberFieldKept", TEXT("{\"billingAccountName\":42}"), Billing, TEXT("{\r\n\t\"billingAccountName\": 42\r\n}")},
		{"NestedFieldKept", TEXT("{\"outer\":{\"billingAccountName\":\"Jo\"}}"), Billing,
			TEXT("{\r\n\t\"outer\":\r\n\t{\r\n\t\t\"billingAccountName\": \"Jo\"\r\n\t}\r\n}")},
		{"EmptyListHidesAll", TEXT("{\"access_token\":\"abc\"}"), {}, TEXT("[REDACTED]")},
		{"ArrayBody", TEXT("[{\"billingAccountName\":\"Jo\"}]"), Billing, TEXT("[REDACTED]")},
		{"PlainText", TEXT("billingAccountName=Jo"), Billing, TEXT("[REDACTED]")},
		{"EmptyBody", TEXT(""), Billing, TEXT("[REDACTED]")},
	};
	for (const FFilterCase& Case : Cases)
	{
		const FString Filtered = FOnlineSubsystemKovo::FilterResponseStr(Case.Body, Case.Fields);
		// Compare to the writer's own pretty form, so the layout is the engine writer's.
		FString Expected = Case.Expected;
		if (!Expected.Equals(TEXT("[REDACTED]"), ESearchCase::CaseSensitive))
		{
			TSharedPtr<FJsonObject> Object;
			ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Expected), Object)) << Case.Name;
			Expected.Empty();
			FJsonSerializer::Serialize(Object, TJsonWriterFactory<>::Create(&Expected));
		}
		EXPECT_TRUE(Filtered.Equals(Expected, ESearchCase::CaseSensitive)) << Case.Name << ": " << Utf8(Filtered);
		EXPECT_FALSE(Filtered.Contains(TEXT("Jo Bloggs"))) << Case.Name;
	}
}

// ---------------------------------------------------------------------------------------------
// Requests that end before they start, and requests queued off the game thread.

TEST_F(FRequestQueueTest, ARequestItsOwnerCancelledLeavesTheQueueAndCompletesOnce)
{
	LogIn(0, TEXT("acct-cancel"), TEXT("cancel-token"));
	for (const bool bUpdateFirst : {false, true})
	{
		SCOPED_TRACE(bUpdateFirst);
		int32 Completions = 0;
		FRequestProbe* Probe = nullptr;
		TSharedRef<FOnlineHttpRequest> Request = MakeRequest(TEXT("/api/cancelled"), Probe);
		Request->OnProcessRequestComplete().BindLambda([&Completions](FHttpRequestPtr, FHttpResponsePtr, bool) { ++Completions; });
		ASSERT_TRUE(QueueForUser(TEXT("acct-cancel"), Request));
		Request->CancelRequest();
		if (bUpdateFirst)
		{
			// The cancel has completed the request before the queue looks at it.
			RetryManager().Update();
		}
		TickUsers();
		EXPECT_EQ(QueuedForUser(TEXT("acct-cancel")), 0);
		ASSERT_TRUE(KovoTesting::PumpUntil([&] {
			RetryManager().Update();
			TickUsers();
			return Completions > 0;
		}));
		for (int32 Frame = 0; Frame < 5; ++Frame)
		{
			RetryManager().Update();
			TickUsers();
		}
		EXPECT_EQ(Completions, 1);
		EXPECT_EQ(Backend.GetRequestCount(), 0u);
	}
}

TEST_F(FRequestQueueTest, AUserTokenThatWasNeverGrantedRefusesRequestsWithAClearError)
{
	// An account added with a bare token: nothing will ever make its token valid.
	Identity->AddUserAccount(0, TEXT("acct-bare"), TEXT("bare-token"));
	Secrets.Add(TEXT("bare-token"));
	FRequestProbe* Probe = nullptr;
	FString Error;
	EXPECT_FALSE(QueueForUser(TEXT("acct-bare"), MakeRequest(TEXT("/api/bare"), Probe), &Error));
	EXPECT_EQ(Utf8(Error), "Invalid user auth for id=acct-bare. The user's token was never granted; need to login first");
	EXPECT_EQ(QueuedForUser(TEXT("acct-bare")), 0);
	// Only the caller reports a refusal: the request's completion never runs.
	for (int32 Frame = 0; Frame < 5; ++Frame)
	{
		RetryManager().Update();
		TickUsers();
	}
	EXPECT_FALSE(Probe->bCompleted);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FRequestQueueTest, RequestsQueuedFromAWorkerResolveTheirAccountOnTheGameThread)
{
	// The game thread adds and removes the account while a worker queues: every request ends
	// exactly once, sent when the account was there at the tick, refused with the reason when not.
	constexpr int32 Count = 60;
	std::atomic<int32> Queued{0};
	TArray<TSharedRef<FOnlineHttpRequest>> Requests;
	TArray<int32> Completions;
	Completions.SetNumZeroed(Count);
	for (int32 Index = 0; Index < Count; ++Index)
	{
		FRequestProbe* Probe = nullptr;
		TSharedRef<FOnlineHttpRequest> Request = MakeRequest(FString::Printf(TEXT("/api/worker/%d"), Index), Probe);
		int32* Slot = &Completions[Index];
		Request->OnProcessRequestComplete().BindLambda([Slot, Probe](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded) {
			++*Slot;
			Probe->bCompleted = true;
			Probe->bSucceeded = bSucceeded && Response.IsValid();
		});
		Requests.Add(Request);
	}
	std::thread Worker([&] {
		for (int32 Index = 0; Index < Count; ++Index)
		{
			FString Error;
			EXPECT_TRUE(Subsystem->ProcessRequestAsUser(GameService(), FUniqueNetIdString(TEXT("acct-worker")), Requests[Index], Error));
			EXPECT_TRUE(Error.IsEmpty());
			Queued.fetch_add(1);
		}
	});
	int32 Frame = 0;
	const bool bAllEnded = KovoTesting::PumpUntil([&] {
		if (Frame++ % 2 == 0)
		{
			LogIn(0, TEXT("acct-worker"), TEXT("worker-token"));
		}
		else if (Queued.load() < Count)
		{
			Identity->RemoveUser(TEXT("acct-worker"));
		}
		RetryManager().Update();
		TickUsers();
		for (const int32 Done : Completions)
		{
			if (Done == 0)
			{
				return false;
			}
		}
		return Queued.load() == Count;
	});
	Worker.join();
	ASSERT_TRUE(bAllEnded);
	int32 Sent = 0;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		EXPECT_EQ(Completions[Index], 1) << Index;
		const FString Refusal = FOnlineHttpRequest::GetRefusalOf(Requests[Index]);
		if (!Refusal.IsEmpty())
		{
			EXPECT_EQ(Utf8(Refusal), "Invalid user auth for id=acct-worker. Need to login first");
		}
		Sent += Probes[Index]->bSucceeded ? 1 : 0;
	}
	EXPECT_EQ(Backend.GetRequestCount(), static_cast<size_t>(Sent));
	EXPECT_EQ(Identity->RefreshCalls, 0);
}

TEST_F(FRequestQueueTest, ARequestWhoseUrlHasNoHostIsRefusedNamingTheSetting)
{
	LogIn(0, TEXT("acct-nohost"), TEXT("nohost-token"));
	FRequestProbe* UserProbe = nullptr;
	FRequestProbe* ClientProbe = nullptr;
	TSharedRef<FOnlineHttpRequest> UserRequest = MakeRequest(TEXT("/api/secret"), UserProbe);
	TSharedRef<FOnlineHttpRequest> ClientRequest = MakeRequest(TEXT("/api/secret"), ClientProbe);
	UserRequest->SetURL(TEXT("http:///account/api/oauth/token"));
	ClientRequest->SetURL(TEXT("http://"));
	FString UserError;
	FString ClientError;
	EXPECT_FALSE(QueueForUser(TEXT("acct-nohost"), UserRequest, &UserError));
	EXPECT_FALSE(Subsystem->ProcessRequestAsClient(GameService(), ClientId, ClientRequest, ClientError));
	for (const FString& Error : {UserError, ClientError})
	{
		EXPECT_TRUE(Error.Contains(TEXT("names no host. Set Protocol and Domain in [OnlineSubsystemKovo.BaseServiceKovo] or [OnlineSubsystemKovo.GameServiceKovo]"))) << Utf8(Error);
	}
	EXPECT_EQ(QueuedForUser(TEXT("acct-nohost")), 0);
	EXPECT_EQ(QueuedForClient(ClientId), 0);

	// A request started directly is refused as well, and completes failed with the reason.
	FRequestProbe* DirectProbe = nullptr;
	TSharedRef<FOnlineHttpRequest> Direct = MakeRequest(TEXT("/api/secret"), DirectProbe);
	Direct->SetURL(TEXT("http:///account/api/oauth/token"));
	EXPECT_FALSE(Direct->ProcessRequest());
	ASSERT_TRUE(WaitForCompletion(*DirectProbe));
	EXPECT_FALSE(DirectProbe->bSucceeded);
	FKovoQueryResult Result;
	EXPECT_FALSE(GameService().ProcessConnectionStatus(Direct, nullptr, false, Result));
	EXPECT_TRUE(Result.ErrorMessage.ToString().Contains(TEXT("names no host"))) << Utf8(Result.ErrorMessage.ToString());
	EXPECT_FALSE(UserProbe->bCompleted);
	EXPECT_FALSE(ClientProbe->bCompleted);
}

// An id of a megabyte put into a path makes a request the transport cannot carry: it is refused
// with its size, whichever way it starts, and the reason does not repeat the megabyte.
TEST_F(FRequestQueueTest, ARequestTooLargeToSendIsRefusedWithItsSize)
{
	LogIn(0, TEXT("acct-big"), TEXT("big-token"));
	const FString HugePath = FString(TEXT("/api/users/")) + FString::FromUtf8(std::string(1024 * 1024, 'i'));
	auto ExpectReason = [](const FString& Error) {
		EXPECT_TRUE(Error.StartsWith(TEXT("Request refused: http://127.0.0.1:"))) << Utf8(Error.Left(200));
		EXPECT_TRUE(Error.Contains(TEXT("bytes of URL and headers, more than the 1000000 bytes a request can carry."))) << Utf8(Error.Left(200));
		EXPECT_LT(Error.Len(), 400);
	};
	FRequestProbe* UserProbe = nullptr;
	FRequestProbe* ClientProbe = nullptr;
	TSharedRef<FOnlineHttpRequest> UserRequest = MakeRequest(*HugePath, UserProbe);
	TSharedRef<FOnlineHttpRequest> ClientRequest = MakeRequest(*HugePath, ClientProbe);
	FString UserError;
	FString ClientError;
	EXPECT_FALSE(QueueForUser(TEXT("acct-big"), UserRequest, &UserError));
	EXPECT_FALSE(Subsystem->ProcessRequestAsClient(GameService(), ClientId, ClientRequest, ClientError));
	ExpectReason(UserError);
	ExpectReason(ClientError);
	EXPECT_EQ(QueuedForUser(TEXT("acct-big")), 0);
	EXPECT_EQ(QueuedForClient(ClientId), 0);

	// Started directly, it completes failed and its completion reports the reason.
	FRequestProbe* DirectProbe = nullptr;
	TSharedRef<FOnlineHttpRequest> Direct = MakeRequest(*HugePath, DirectProbe);
	EXPECT_FALSE(Direct->ProcessRequest());
	ASSERT_TRUE(WaitForCompletion(*DirectProbe));
	EXPECT_FALSE(DirectProbe->bSucceeded);
	FKovoQueryResult Result;
	EXPECT_FALSE(GameService().ProcessConnectionStatus(Direct, nullptr, false, Result));
	ExpectReason(Result.ErrorMessage.ToString());
	EXPECT_FALSE(UserProbe->bCompleted);
	EXPECT_FALSE(ClientProbe->bCompleted);
	KovoTesting::PumpFrames(3);
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
	EXPECT_FALSE(Log.HasLine(TEXT("curl 27")));
}

TEST_F(FRequestQueueTest, StartUpNamesTheServicesWithoutAHostOnce)
{
	EXPECT_EQ(Log.CountLines(TEXT("Services without a host"), ELogVerbosity::Error), 0) << "the base section names a host";
	Ini.Set(TEXT("[OnlineSubsystemKovo]\nbEnabled=true\nbEnableXmpp=false\n[OnlineSubsystemKovo.BaseServiceKovo]\nProtocol=http\nDomain=\nServiceName=account\n"));
	FOnlineSubsystemKovoPtr Broken = MakeShared<FOnlineSubsystemKovo>(FName(TEXT("KovoNoHost")));
	ASSERT_TRUE(Broken->Init());
	EXPECT_EQ(Log.CountLines(TEXT("Services without a host (their requests are refused): OnlineSubsystemKovo.GameServiceKovo, OnlineSubsystemKovo.OnlineIdentityKovo, "),
				  ELogVerbosity::Error), 1);
	Broken->Shutdown();
}
