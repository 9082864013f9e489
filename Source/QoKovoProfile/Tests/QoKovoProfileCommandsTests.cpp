// Profile commands and queries over the online subsystem's request road to the loopback
// backend, and the profile manager's answers to the game.
#include <gtest/gtest.h>

#include "AnswerReadTestFixtures.h"
#include "EnginePump.h"
#include "KovoRequestTestFixtures.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "QoKovoDefinition.h"
#include "QoKovoItem.h"
#include "QoKovoProfileManager.h"
#include "Serialization/JsonSerializer.h"

// A profile of the profile system that makes item objects for its "Boost" items, counting them.
class UTestReadProfile : public UKovoProfile
{
	DECLARE_KOVO_REFLECTED_CLASS(UTestReadProfile, UKovoProfile, "QoKovoProfileTests")

public:
	// Only "Boost" items get a template object, and its GetItemInstanceClass names the boost item
	// class. Other items get null, so no object is made for them.
	virtual void ItemPostLoad(FKovoItem& Item) override { Item.TemplateObject = Item.TemplateType == TEXT("Boost") ? &Definition : nullptr; }
	virtual UObject* CreateItemInstance(UClass* ItemClass, const FString& ItemId) override
	{
		// Counted before the base class makes the object, so even an attempt that yields nothing
		// is seen.
		++InstancesMade;
		return Super::CreateItemInstance(ItemClass, ItemId);
	}

	// One definition serves the items of all test profiles. It is static because items keep a bare
	// pointer to it and must not outlive it.
	static UQoKovoBoostDefinition Definition;
	static int32 InstancesMade;
};
UQoKovoBoostDefinition UTestReadProfile::Definition;
int32 UTestReadProfile::InstancesMade = 0;
// The test profile adds no reflected properties of its own.
void UTestReadProfile::RegisterReflection(UClass&) {}

namespace
{
using KovoRequestTests::Utf8;
using namespace KovoAnswerReadTests;

constexpr const TCHAR* PlayerAccount = TEXT("a1b2c3");
// The player's and the server's tokens differ, so the Authorization header a test reads back shows
// on whose behalf a request was sent.
constexpr const TCHAR* PlayerToken = TEXT("player-access-token");
constexpr const TCHAR* ServerToken = TEXT("server-client-token");

// The path without its query: replies are queued under this, while the recorded target also ends
// in "?profileId=profile0".
const std::string ClientQueryPath = "/qo/api/game/profile/a1b2c3/client/QueryProfile";

struct FAnswer
{
	// Counted rather than flagged, so a callback that runs twice is noticed.
	int32 Calls = 0;
	bool bValid = false;
	FString Text;
};

struct FCommandResult
{
	int32 Calls = 0;
	bool bSucceeded = false;
	FString Error;
};

class FQoProfileBackendTest : public ::testing::Test
{
protected:
	// Read by SetUp, so a derived fixture can run the same setup as a dedicated server.
	virtual bool IsDedicated() const { return false; }

	void SetUp() override
	{
		// The settings point the service at the loopback backend's port and must be in place
		// before the subsystem's Init. XMPP is off, so profile requests are the traffic the
		// backend sees.
		Ini.Set(FString::Printf(TEXT("[OnlineSubsystemKovo]\nbEnabled=true\nbEnableXmpp=false\n")
			TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nProtocol=http\nDomain=127.0.0.1:%d\nServiceName=qo\nGameName=Vostrel\n")
			TEXT("ServicePermissions=(Name=Client,Id=c0ffee00c0ffee00c0ffee00c0ffee00,Key=5ec2e75ec2e75ec2e75ec2e75ec2e75e)\n"),
			Backend.GetPort()));
		Subsystem = MakeShared<FOnlineSubsystemKovo>(FName(TEXT("QoProfileTest")));
		// The role is set before Init, so the subsystem starts up as a client or a server from the
		// beginning.
		Subsystem->SetForceDedicated(IsDedicated());
		ASSERT_TRUE(Subsystem->Init());
		Identity = MakeShared<KovoRequestTests::FTestIdentityKovo>(Subsystem.Get());
		// Swapped in after Init, so the test identity takes the place of whatever the subsystem
		// had set up and the tests decide who is logged in.
		FOnlineSubsystemKovoTestAccess::Identity(*Subsystem) = Identity;
		Identity->AddLoggedInUser(0, PlayerAccount, PlayerToken);
		// Lets a dedicated server send requests with its own token, without a logged-in player.
		Identity->SetClientToken(Subsystem->GetClientId(), ServerToken, EAuthTokenState::Valid);
		Manager = MakeUnique<UQoKovoProfileManager>();
		Manager->SetKovoSubsystem(Subsystem);
		PlayerId = MakeShared<FUniqueNetIdString>(FString(PlayerAccount));
	}

	void TearDown() override
	{
		// Replies still held by a test would keep their queries in flight, and the wait on the
		// next line could not end.
		Backend.ReleaseAllHeld();
		Pump([this] { return Manager->GetProfileRequestsInFlight() == 0; });
		Manager.reset();
		// The identity was built from a bare pointer to the subsystem, so both references to it
		// are dropped before the subsystem goes away.
		FOnlineSubsystemKovoTestAccess::Identity(*Subsystem).Reset();
		Identity.Reset();
		Subsystem->Shutdown();
		Subsystem.Reset();
	}

	bool Pump(const std::function<bool()>& Condition)
	{
		// The subsystem is ticked on each round, since queued requests and their callbacks move on
		// only while it ticks. The result tells whether the condition came true, so callers assert
		// it.
		return KovoTesting::PumpUntil([this, &Condition] {
			Subsystem->Tick(0.0f);
			return Condition();
		});
	}

	FOnQoKovoProfileComplete Record(FAnswer& Answer)
	{
		// The answer is captured by reference, so it has to live until the callback has run or its
		// query has been dropped.
		return FOnQoKovoProfileComplete::CreateLambda([&Answer](bool bValid, const FText& Text) {
			++Answer.Calls;
			Answer.bValid = bValid;
			Answer.Text = Text.ToString();
		});
	}

	static FOnKovoQueryComplete Record(FCommandResult& Result)
	{
		// Same lifetime rule as above: the result must outlive the command that reports to it.
		return FOnKovoQueryComplete::CreateLambda([&Result](const FKovoQueryResult& QueryResult) {
			++Result.Calls;
			Result.bSucceeded = QueryResult.bSucceeded;
			Result.Error = QueryResult.GetErrorMessage().ToString();
		});
	}

	static std::string ProfileAnswer(const std::string& Stats)
	{
		// The revision is fixed at 3, which is what GetRevision gives once such an answer has been
		// applied.
		return "{\"profileId\":\"profile0\",\"rvn\":3,\"stats\":" + Stats + "}";
	}

	// Init for the player's own profile, answered with those stats.
	UQoKovoProfile* InitOwnProfile(const std::string& Stats = "{}")
	{
		// Queued before Init, because Init sends the query at once.
		Backend.QueueReply("POST", ClientQueryPath, FLoopbackReply::Json(200, ProfileAnswer(Stats)));
		FAnswer Answer;
		Manager->Init(PlayerId, PlayerId, TEXT("Given Name"), Record(Answer));
		EXPECT_TRUE(Pump([&Answer] { return Answer.Calls > 0; }));
		EXPECT_TRUE(Answer.bValid);
		// The profile belongs to the manager's group; the pointer is good only until that group is
		// destroyed or replaced.
		return Cast<UQoKovoProfile>(Manager->GetKovoProfile(EQoKovoProfile::Profile));
	}

	// Members are destroyed in reverse order, so the backend, declared first, outlives everything
	// that talks to it.
	FLoopbackBackend Backend;
	KovoRequestTests::FScopedIni Ini;
	FOnlineSubsystemKovoPtr Subsystem;
	TSharedPtr<KovoRequestTests::FTestIdentityKovo, ESPMode::ThreadSafe> Identity;
	TUniquePtr<UQoKovoProfileManager> Manager;
	TSharedPtr<const FUniqueNetId> PlayerId;
	KovoTesting::FLogCapture Log;
};

TEST_F(FQoProfileBackendTest, InitQueriesOwnProfileAndAnswersWithTheDisplayNameStat)
{
	Backend.QueueReply("POST", ClientQueryPath,
		FLoopbackReply::Json(200, ProfileAnswer("{\"displayName\":\"Stat Name\",\"XP\":1200,\"Avatar\":\"Qo.Avatar.7\",\"CountryFlag\":\"Velmar\"}")));
	FAnswer Answer;
	Manager->Init(PlayerId, PlayerId, TEXT("Given Name"), Record(Answer));
	// Init never answers from inside the call: the query is counted as in flight and the callback
	// waits for the pump.
	EXPECT_EQ(Answer.Calls, 0);
	EXPECT_EQ(Manager->GetProfileRequestsInFlight(), 1);
	ASSERT_TRUE(Pump([&Answer] { return Answer.Calls > 0; }));

	EXPECT_TRUE(Answer.bValid);
	// The displayName stat wins over the name given to Init.
	EXPECT_EQ(Answer.Text, TEXT("Stat Name"));
	EXPECT_FALSE(Manager->IsSharedAccount());
	EXPECT_EQ(Manager->GetAccountId(), PlayerAccount);
	ASSERT_EQ(Backend.GetRequestCount(), 1u);
	const FLoopbackRequest Request = Backend.GetRequests()[0];
	EXPECT_EQ(Request.Method, "POST");
	EXPECT_EQ(Request.Target, ClientQueryPath + "?profileId=profile0");
	// A query has no parameters, and its body is an empty object rather than no body.
	EXPECT_EQ(Request.Body, "{}");
	EXPECT_EQ(Request.GetHeader("Authorization"), std::string("bearer ") + Utf8(PlayerToken));

	UQoKovoProfile* Profile = Cast<UQoKovoProfile>(Manager->GetKovoProfile(EQoKovoProfile::Profile));
	ASSERT_NE(Profile, nullptr);
	EXPECT_EQ(Profile->GetProfileId(), TEXT("profile0"));
	EXPECT_EQ(Profile->GetProfileType(), EQoKovoProfile::Profile);
	EXPECT_EQ(&Profile->GetProfileManager(), Manager.get());
	EXPECT_EQ(Profile->GetXP(), 1200);
	EXPECT_EQ(Profile->GetAvatar(), FName(TEXT("Qo.Avatar.7")));
	EXPECT_EQ(Profile->GetCountryFlag(), FName(TEXT("Velmar")));
	EXPECT_EQ(Profile->GetRevision(), 3);
}

TEST_F(FQoProfileBackendTest, MissingActiveProfilesAreReportedAndNotKept)
{
	FAnswer Answer;
	// Before Init there is no active profile; asking for one gives null, and refreshing it answers
	// with a failure without sending anything.
	EXPECT_EQ(Manager->GetKovoProfile(EQoKovoProfile::Profile), nullptr);
	Manager->RefreshActiveProfile(EQoKovoProfile::Profile, Record(Answer));
	ASSERT_TRUE(Pump([&Answer] { return Answer.Calls > 0; }));
	EXPECT_FALSE(Answer.bValid);
	EXPECT_EQ(Manager->GetProfileRequestsInFlight(), 0);

	InitOwnProfile();
	EXPECT_EQ(Manager->GetKovoProfile(EQoKovoProfile::None), nullptr);
	EXPECT_TRUE(Log.HasLine(TEXT("UQoKovoProfileManager::GetKovoProfile - Profile None - If running game on Kovo, this should not happen, please report."),
		ELogVerbosity::Warning));
	// MAX is one past the last real type and has no profile either.
	EXPECT_EQ(Manager->GetKovoProfile(EQoKovoProfile::MAX), nullptr);
	// The single request is the one from InitOwnProfile, so neither the refresh before it nor the
	// failed lookups reached the backend.
	EXPECT_EQ(Backend.GetRequestCount(), 1u);
}

TEST_F(FQoProfileBackendTest, WithoutADisplayNameStatTheGivenNameIsUsed)
{
	// An empty stat counts as no name. The second answer leaves the stat out altogether, and both
	// paths lead to the name given to Init.
	InitOwnProfile("{\"displayName\":\"\"}");
	FAnswer Answer;
	Backend.QueueReply("POST", ClientQueryPath, FLoopbackReply::Json(200, ProfileAnswer("{\"XP\":1}")));
	Manager->RefreshActiveProfile(EQoKovoProfile::Profile, Record(Answer));
	ASSERT_TRUE(Pump([&Answer] { return Answer.Calls > 0; }));
	EXPECT_TRUE(Answer.bValid);
	EXPECT_EQ(Answer.Text, TEXT("Given Name"));
}

TEST_F(FQoProfileBackendTest, AnAnswerIsAppliedOnlyWhenItIsOneJsonObjectForThisProfile)
{
	// Starts at 10, so the first case's 20 must come from its own answer.
	UQoKovoProfile* Profile = InitOwnProfile("{\"XP\":10}");
	ASSERT_NE(Profile, nullptr);
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		int32 XP;
		// Empty when the answer is applied (or blank) and the game hears the profile is valid.
		const TCHAR* Failure;
	};
	// The cases build on each other: the first raises XP to 20, and each later one has to leave it
	// there. A blank body is still a success with nothing to apply, while an array is refused even
	// though it wraps a good answer.
	const FCase Cases[] = {
		{"an object declared as text", FLoopbackReply::Text(200, ProfileAnswer("{\"XP\":20}")), 20, TEXT("")},
		{"a blank body", FLoopbackReply::Text(200, " \r\n"), 20, TEXT("")},
		{"an array", FLoopbackReply::Json(200, "[" + ProfileAnswer("{\"XP\":30}") + "]"), 20, TEXT("the answer is not a JSON object")},
		{"text that is no JSON", FLoopbackReply::Text(200, "XP=40"), 20, TEXT("the answer is not a JSON object")},
		{"another profile's answer", FLoopbackReply::Json(200, "{\"profileId\":\"profile9\",\"stats\":{\"XP\":50}}"), 20,
			TEXT("the answer is for another profile")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Failure(Case.Failure);
		FAnswer Answer;
		Backend.QueueReply("POST", ClientQueryPath, Case.Reply);
		Manager->RefreshActiveProfile(EQoKovoProfile::Profile, Record(Answer));
		ASSERT_TRUE(Pump([&Answer] { return Answer.Calls > 0; }));
		EXPECT_EQ(Answer.bValid, Failure.IsEmpty());
		// The manager's flag follows the last completed query, so it turns false with each refused
		// answer.
		EXPECT_EQ(Manager->IsKovoProfileValid(), Failure.IsEmpty());
		EXPECT_EQ(Profile->GetXP(), Case.XP);
		if (!Failure.IsEmpty())
		{
			EXPECT_TRUE(Answer.Text.Contains(Failure)) << Answer.Text.ToUtf8();
		}
	}

	// A command's caller hears the same.
	FCommandResult Result;
	// The same unreadable answer given to a command reaches the command's own delegate, with the
	// command's name in the error text.
	Backend.QueueReply("POST", "/qo/api/game/profile/a1b2c3/client/CheckForStuff", FLoopbackReply::Text(200, "XP=40"));
	Profile->CheckForStuff(FClientUrlContext(Record(Result)));
	ASSERT_TRUE(Pump([&Result] { return Result.Calls > 0; }));
	EXPECT_FALSE(Result.bSucceeded);
	EXPECT_TRUE(Result.Error.Contains(TEXT("Profile command CheckForStuff: the answer is not a JSON object")));
}

TEST_F(FQoProfileBackendTest, SharedAccountIsQueriedThroughTheSharedRouteAsThePlayer)
{
	// The slash in the id would split the path if it were not encoded; it has to arrive as "%2F".
	TSharedPtr<const FUniqueNetId> Shared = MakeShared<FUniqueNetIdString>(FString(TEXT("shared/acct")));
	// A prefix reply answers whatever path is asked for, so a wrong route shows up in the target
	// check below and not as a missing reply.
	Backend.SetPrefixReply("POST", "/qo/api/game/profile/", FLoopbackReply::Json(200, ProfileAnswer("{}")));
	FAnswer Answer;
	Manager->Init(PlayerId, Shared, TEXT("Given Name"), Record(Answer));
	ASSERT_TRUE(Pump([&Answer] { return Answer.Calls > 0; }));

	EXPECT_TRUE(Answer.bValid);
	EXPECT_EQ(Answer.Text, TEXT("Given Name"));
	EXPECT_TRUE(Manager->IsSharedAccount());
	EXPECT_EQ(Manager->GetKovoProfileGroup()->SharedAccountId.ToString(), TEXT("shared/acct"));
	EXPECT_TRUE(Cast<UQoKovoProfileBase>(Manager->GetKovoProfile(EQoKovoProfile::Profile))->IsSharedProfile());
	ASSERT_EQ(Backend.GetRequestCount(), 1u);
	const FLoopbackRequest Request = Backend.GetRequests()[0];
	// The account id is one path segment, whatever it holds.
	EXPECT_EQ(Request.Target, "/qo/api/game/profile/shared%2Facct/shared/QueryProfile?profileId=profile0");
	// The shared account is named in the path, but the request is still authorised with the
	// player's own token.
	EXPECT_EQ(Request.GetHeader("Authorization"), std::string("bearer ") + Utf8(PlayerToken));
}

TEST_F(FQoProfileBackendTest, InitWithNeitherIdAnswersWithAFailureAndSendsNothing)
{
	FAnswer Answer;
	Manager->Init(nullptr, nullptr, TEXT("Nobody"), Record(Answer));
	// Even a failure known at once is delivered later, so the caller never hears back while Init
	// is still running.
	EXPECT_EQ(Answer.Calls, 0);
	// A group exists even without an id; what is missing is an active profile.
	EXPECT_NE(Manager->GetKovoProfileGroup(), nullptr);
	EXPECT_FALSE(Manager->IsKovoProfileValid());
	EXPECT_EQ(Manager->GetAccountId(), TEXT(""));
	ASSERT_TRUE(Pump([&Answer] { return Answer.Calls > 0; }));
	// A few more frames give a second callback the chance to show itself.
	KovoTesting::PumpFrames(3);
	EXPECT_EQ(Answer.Calls, 1);
	EXPECT_FALSE(Answer.bValid);
	EXPECT_FALSE(Answer.Text.IsEmpty());
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
	EXPECT_EQ(Manager->GetKovoProfile(EQoKovoProfile::Profile), nullptr);
}

TEST_F(FQoProfileBackendTest, EveryRefreshCallerIsAnsweredWithTheLastQuerysOutcome)
{
	InitOwnProfile();
	// Held replies stay at the backend until they are released, which lets the test choose the
	// moment each query completes.
	Backend.QueueReply("POST", ClientQueryPath, FLoopbackReply::Json(500, "{\"errorCode\":\"errors.profile.busy\",\"errorMessage\":\"busy\"}").Held());
	Backend.QueueReply("POST", ClientQueryPath, FLoopbackReply::Json(200, ProfileAnswer("{\"displayName\":\"Second\"}")).Held());
	FAnswer First;
	FAnswer Second;
	// The second query is sent once the first has reached the backend, so that each meets its
	// own queued reply whatever the order in which two connections would deliver them.
	Manager->RefreshActiveProfile(EQoKovoProfile::Profile, Record(First));
	ASSERT_TRUE(Pump([this] { return Backend.GetHeldPaths().size() == 1; }));
	Manager->RefreshActiveProfile(EQoKovoProfile::Profile, Record(Second));
	EXPECT_EQ(Manager->GetProfileRequestsInFlight(), 2);
	ASSERT_TRUE(Pump([this] { return Backend.GetHeldPaths().size() == 2; }));

	// The failed query completes first: nobody hears of it yet.
	ASSERT_TRUE(Backend.ReleaseHeld());
	ASSERT_TRUE(Pump([this] { return Manager->GetProfileRequestsInFlight() == 1; }));
	EXPECT_EQ(First.Calls + Second.Calls, 0);
	// The valid flag already reflects the failure, although no caller has been told.
	EXPECT_FALSE(Manager->IsKovoProfileValid());

	ASSERT_TRUE(Backend.ReleaseHeld());
	ASSERT_TRUE(Pump([&] { return First.Calls + Second.Calls == 2; }));
	for (const FAnswer* Answer : {&First, &Second})
	{
		EXPECT_EQ(Answer->Calls, 1);
		// The first caller's own query failed, yet it hears success: callers wait until nothing is
		// in flight and then share the last outcome.
		EXPECT_TRUE(Answer->bValid);
		EXPECT_EQ(Answer->Text, TEXT("Second"));
	}
}

TEST_F(FQoProfileBackendTest, ARefreshWhoseGroupIsDestroyedMeanwhileIsDroppedAndNothingDangles)
{
	struct FCase
	{
		const char* Name;
		std::function<void()> Destroy;
	};
	// Both ways of losing the group are covered: removing it, and creating another in its place.
	// The manager holds the group weakly, so in either case its pointer reads as null.
	const FCase Cases[] = {
		{"destroyed", [this] { Manager->DestroyProfileGroup(FUniqueNetIdRepl(PlayerId)); }},
		{"replaced, as at logout", [this] { Manager->CreateProfileGroup(FUniqueNetIdRepl(PlayerId), FUniqueNetIdRepl(PlayerId), false, true); }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		InitOwnProfile("{\"displayName\":\"Old\"}");
		Backend.QueueReply("POST", ClientQueryPath, FLoopbackReply::Json(200, ProfileAnswer("{\"displayName\":\"Late\"}")).Held());
		FAnswer Stale;
		Manager->RefreshActiveProfile(EQoKovoProfile::Profile, Record(Stale));
		ASSERT_TRUE(Pump([this] { return Backend.GetHeldPaths().size() == 1; }));

		Case.Destroy();
		EXPECT_EQ(Manager->GetKovoProfileGroup(), nullptr);
		EXPECT_EQ(Manager->GetKovoProfile(EQoKovoProfile::Profile), nullptr);

		ASSERT_TRUE(Backend.ReleaseHeld());
		// The late reply still lowers the count of queries in flight, although its caller is
		// dropped. Otherwise later callers would wait for ever.
		ASSERT_TRUE(Pump([this] { return Manager->GetProfileRequestsInFlight() == 0; }));
		KovoTesting::PumpFrames(3);
		EXPECT_EQ(Stale.Calls, 0);
	}

	// A stale answer arriving after a new Init's own answer does not keep that caller waiting.
	InitOwnProfile();
	Backend.QueueReply("POST", ClientQueryPath, FLoopbackReply::Json(200, ProfileAnswer("{}")).Held());
	FAnswer Stale;
	Manager->RefreshActiveProfile(EQoKovoProfile::Profile, Record(Stale));
	// Waits until the old query has taken its held reply, so the reply queued next goes to Init's
	// query.
	ASSERT_TRUE(Pump([this] { return Backend.GetHeldPaths().size() == 1; }));
	Backend.QueueReply("POST", ClientQueryPath, FLoopbackReply::Json(200, ProfileAnswer("{\"displayName\":\"Fresh\"}")));
	FAnswer Fresh;
	Manager->Init(PlayerId, PlayerId, TEXT("Given Name"), Record(Fresh));
	// Of the two queries, Init's has completed and the stale one is still held.
	ASSERT_TRUE(Pump([this] { return Manager->GetProfileRequestsInFlight() == 1; }));
	// The new caller's answer is ready but waits for the stale query; releasing that one ends the
	// wait, and the caller gets its own query's text.
	EXPECT_EQ(Fresh.Calls, 0);
	ASSERT_TRUE(Backend.ReleaseHeld());
	ASSERT_TRUE(Pump([&Fresh] { return Fresh.Calls > 0; }));
	EXPECT_TRUE(Fresh.bValid);
	EXPECT_EQ(Fresh.Text, TEXT("Fresh"));
	EXPECT_EQ(Stale.Calls, 0);
	EXPECT_EQ(Manager->GetKovoProfileGroup()->PlayerDisplayName, TEXT("Given Name"));
}

TEST_F(FQoProfileBackendTest, FailedQueryReportsInvalidWithTheErrorMessage)
{
	Backend.QueueReply("POST", ClientQueryPath, FLoopbackReply::Json(404, "{\"errorCode\":\"errors.profile.not_found\",\"errorMessage\":\"no such profile\"}"));
	FAnswer Answer;
	Manager->Init(PlayerId, PlayerId, TEXT("Given Name"), Record(Answer));
	ASSERT_TRUE(Pump([&Answer] { return Answer.Calls > 0; }));
	EXPECT_FALSE(Answer.bValid);
	EXPECT_FALSE(Manager->IsKovoProfileValid());
	EXPECT_FALSE(Answer.Text.IsEmpty());
	// The text carries the error here and must not fall back to the player's name.
	EXPECT_NE(Answer.Text, TEXT("Given Name"));
}

TEST_F(FQoProfileBackendTest, ClientCommandsSendTheirParametersWithoutTheContext)
{
	UQoKovoProfile* Profile = InitOwnProfile();
	ASSERT_NE(Profile, nullptr);
	Backend.ClearRequests();
	// One answer serves all the commands. Its blue stars are 4 while SetStars sends -4, so the
	// value read at the end comes from the answer and not from the parameters.
	Backend.SetPrefixReply("POST", "/qo/api/game/profile/a1b2c3/client/",
		FLoopbackReply::Json(200, ProfileAnswer("{\"GoldStars\":3,\"BlueStars\":4,\"Avatar\":\"Qo.Avatar.3\"}")));

	struct FCase
	{
		std::function<void(UQoKovoProfile&, const FClientUrlContext&)> Send;
		std::string Command;
		std::string Body;
	};
	// The bodies hold the parameters by name and nothing of the context. The quote checks
	// escaping, the -4 checks that a negative number passes through, and a command without
	// parameters sends an empty object.
	const FCase Cases[] = {
		{[](UQoKovoProfile& P, const FClientUrlContext& C) { P.CheckForStuff(C); }, "CheckForStuff", "{}"},
		{[](UQoKovoProfile& P, const FClientUrlContext& C) { P.SetAvatarAndFlag(TEXT("Qo.Avatar.3"), TEXT("Vel\"mar"), C); }, "SetAvatarAndFlag",
			"{\"newAvatar\":\"Qo.Avatar.3\",\"newFlag\":\"Vel\\\"mar\"}"},
		{[](UQoKovoProfile& P, const FClientUrlContext& C) { P.SetStars(3, -4, C); }, "SetStars", "{\"newGoldStars\":3,\"newBlueStars\":-4}"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Command);
		// Cleared for each case, so exactly one request belongs to the command under test.
		Backend.ClearRequests();
		FCommandResult Result;
		Case.Send(*Profile, FClientUrlContext(Record(Result)));
		EXPECT_EQ(Result.Calls, 0);
		ASSERT_TRUE(Pump([&Result] { return Result.Calls > 0; }));
		EXPECT_TRUE(Result.bSucceeded);
		ASSERT_EQ(Backend.GetRequestCount(), 1u);
		const FLoopbackRequest Request = Backend.GetRequests()[0];
		EXPECT_EQ(Request.Method, "POST");
		EXPECT_EQ(Request.Target, "/qo/api/game/profile/a1b2c3/client/" + Case.Command + "?profileId=profile0");
		EXPECT_EQ(Request.Body, Case.Body);
		EXPECT_EQ(Request.GetHeader("Content-Type"), "application/json");
		EXPECT_EQ(Request.GetHeader("Authorization"), std::string("bearer ") + Utf8(PlayerToken));
	}
	// The answers were read into the profile.
	EXPECT_EQ(Profile->GetChallengeStars(FName(TEXT("REWARD_BlueStars"))), 4);
	EXPECT_EQ(Profile->GetChallengeStars(FName(TEXT("REWARD_GoldStars"))), 3);
	EXPECT_EQ(Profile->GetAvatar(), FName(TEXT("Qo.Avatar.3")));
}

TEST_F(FQoProfileBackendTest, ServerOnlyCommandIsRefusedOnAGameClient)
{
	UQoKovoProfile* Profile = InitOwnProfile();
	ASSERT_NE(Profile, nullptr);
	Backend.ClearRequests();
	FCommandResult Result;
	// The fixture runs as a client, so the command is refused before anything is sent.
	Profile->GrantXP(50, FDedicatedServerUrlContext(Record(Result)));
	// The refusal is also delivered later and not from inside the call.
	EXPECT_EQ(Result.Calls, 0);
	ASSERT_TRUE(Pump([&Result] { return Result.Calls > 0; }));
	KovoTesting::PumpFrames(3);
	// Exactly one answer after the extra frames: a refused command must not report twice.
	EXPECT_EQ(Result.Calls, 1);
	EXPECT_FALSE(Result.bSucceeded);
	EXPECT_TRUE(Result.Error.Contains(TEXT("dedicated server")));
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FQoProfileBackendTest, RefusedRequestAnswersWithTheSubsystemsReason)
{
	UQoKovoProfile* Profile = InitOwnProfile();
	ASSERT_NE(Profile, nullptr);
	Backend.ClearRequests();
	// Logging the player out after the profile is ready makes the next request fail in the
	// subsystem, before it reaches the backend.
	Identity->RemoveUser(PlayerAccount);
	FCommandResult Result;
	Profile->CheckForStuff(FClientUrlContext(Record(Result)));
	ASSERT_TRUE(Pump([&Result] { return Result.Calls > 0; }));
	KovoTesting::PumpFrames(3);
	EXPECT_EQ(Result.Calls, 1);
	EXPECT_FALSE(Result.bSucceeded);
	// The caller gets the subsystem's own reason rather than a general failure text.
	EXPECT_TRUE(Result.Error.Contains(TEXT("Need to login first")));
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

// A profile answer of every kind of entry, good and bad, big enough to be read off the game thread.
std::string BigProfileAnswer(const std::string& ProfileId)
{
	std::string Items;
	for (int32 Index = 0; Index < 600; ++Index)
	{
		const std::string Id = "\"item" + std::to_string(Index) + "\":";
		Items += Index ? "," : "";
		// The index modulo 6 picks the kind of entry, which gives 100 of each. Cases 0 and 1 are
		// the 200 boosts; cases 2 and 5 name tokens.
		switch (Index % 6)
		{
		case 0:
			// Each of these has its own id and count, so a mix-up between two items would show in
			// the transcript.
			Items += Id + "{\"templateType\":\"Boost\",\"templateId\":\"Boost.B" + std::to_string(Index) + "\",\"attributes\":{\"TemplateId\":\"Boost.B" +
				std::to_string(Index) + "\",\"Count\":" + std::to_string(Index) + "}}";
			break;
		case 1:
			// Its object cannot take the attributes.
			Items += Id + "{\"templateType\":\"Boost\",\"templateId\":\"Boost.Bad\",\"attributes\":{\"TemplateId\":{\"not\":\"a string\"}}}";
			break;
		case 2:
			// Nested arrays, a fraction, a null and an escaped letter test that values of all
			// kinds survive the read unchanged.
			Items += Id + "{\"templateType\":\"Token\",\"templateId\":\"Token.T\",\"attributes\":{\"level\":" + std::to_string(Index) +
				",\"nested\":{\"a\":[1,2.5,{\"b\":null}],\"c\":\"\\u00e9\"}}}";
			break;
		case 3:
			// Four forms of a non-object take turns: index 3 gives a number, 9 a null, 15 a string
			// and 21 an array.
			Items += Id + (Index / 6 % 4 == 0 ? "7" : Index / 6 % 4 == 1 ? "null" : Index / 6 % 4 == 2 ? "\"text\"" : "[1]");
			break;
		case 4:
			// No template and attributes that are no object.
			Items += Id + "{\"attributes\":[1],\"templateId\":5}";
			break;
		default:
			// Every other one names a bad entry again in other letters: it replaces it in its place.
			Items += (Index % 12 == 5 ? "\"ITEM" + std::to_string(Index - 2) + "\":" : Id) + "{\"templateType\":\"Token\",\"templateId\":\"Token.Again\"}";
			// Index 5 writes "ITEM3", 17 writes "ITEM15" and so on, while 11 keeps its own id. So
			// 50 of the 100 bad entries are named again, and the 600 entries have 550 different
			// ids when case is ignored.
			break;
		}
	}
	// GoldStars is a fraction and BlueStars is absent, so the transcript covers both an odd number
	// and a missing stat.
	return "{\"profileId\":\"" + ProfileId + "\",\"rvn\":77,\"stats\":{\"XP\":1200,\"displayName\":\"Big\",\"nested\":{\"x\":[1,{}]},\"GoldStars\":3.5},"
		"\"items\":{" + Items + "}}";
}

FString Condensed(const TSharedPtr<FJsonValue>& Value)
{
	TSharedRef<FJsonObject> Wrapper = MakeShared<FJsonObject>();
	// The serializer is given an object, so a lone value is wrapped under "v"; this is why the
	// expected lines contain {"v":...}.
	Wrapper->SetField(TEXT("v"), Value);
	FString Text;
	FJsonSerializer::Serialize(Wrapper, TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Text));
	return Text;
}

// The profile as the game sees it: revision, stats, items by type with their objects.
TArray<FString> DumpProfile(const UKovoProfile& Profile)
{
	TArray<FString> Out;
	Out.Add(FString::Printf(TEXT("rvn %lld"), Profile.GetRevision()));
	for (const TCHAR* Stat : {TEXT("XP"), TEXT("displayName"), TEXT("nested"), TEXT("GoldStars"), TEXT("BlueStars")})
	{
		// A missing stat is written as "none", which keeps it apart from a stat whose value is
		// null.
		Out.Add(FString::Printf(TEXT("stat %s %s"), Stat, Profile.GetStat(Stat).IsValid() ? *Condensed(Profile.GetStat(Stat)) : TEXT("none")));
	}
	// The empty type asks for the items whose answer named no template type.
	for (const TCHAR* Type : {TEXT("Boost"), TEXT("Token"), TEXT("")})
	{
		const TSet<FString>* Ids = Profile.GetItemsByType(Type);
		// -1 means that the profile has no set for the type, 0 that the set is there but empty.
		Out.Add(FString::Printf(TEXT("type '%s' %d"), Type, Ids ? Ids->Num() : -1));
		for (const FString& Id : Ids ? *Ids : TSet<FString>())
		{
			const TSharedPtr<const FKovoItem> Item = Profile.GetItem(Id);
			// An id listed under a type without a record behind it goes into the transcript
			// instead of being skipped, so the two ways of reading cannot differ there unseen.
			if (!Item.IsValid())
			{
				Out.Add(FString::Printf(TEXT("%s missing"), *Id));
				continue;
			}
			TSharedRef<FJsonObject> Attributes = MakeShared<FJsonObject>();
			Attributes->Values = Item->Attributes;
			Out.Add(FString::Printf(TEXT("%s %s %s %d %s"), *Item->ItemId, *Item->TemplateType, *Item->TemplateId, Item->TemplateObject != nullptr,
				*Condensed(MakeShared<FJsonValueObject>(Attributes))));
			if (const UQoKovoItemAware* Object = Cast<UQoKovoItemAware>(Profile.GetItemInstance(Id)))
			{
				// Compares the pointers: the object has to hold the very record the profile holds,
				// not an equal copy.
				Out.Add(FString::Printf(TEXT("  object %s %s same record %d"), *Object->GetKovoId(), *Object->GetTemplateId(), Object->GetKovoItem() == Item));
			}
		}
	}
	return Out;
}

// Answers read on a worker are applied as the same answers read in place: same result, profile,
// item objects and log lines, in the same order.
TEST_F(FQoProfileBackendTest, AnswersReadOffTheGameThreadAreAppliedAsOnesReadInPlace)
{
	UKovoProfileGroup* Group = Manager->CreateProfileGroup(FUniqueNetIdRepl(PlayerId), FUniqueNetIdRepl(PlayerId), false, true);
	// Added to the group directly instead of through Init, so that the test class is used and no
	// query is sent yet.
	UTestReadProfile* Profile = Cast<UTestReadProfile>(Group->AddProfile(TEXT("profile0"), UTestReadProfile::StaticClass(), true));
	ASSERT_NE(Profile, nullptr);
	Profile->SetShouldCreateInstances(true);
	struct FCase
	{
		const char* Name;
		std::string Body;
		bool bSucceeds;
	};
	const FCase Cases[] = {
		{"a big profile with bad entries", BigProfileAnswer("profile0"), true},
		{"another profile's answer", BigProfileAnswer("profile9"), false},
		{"stats without items", ProfileAnswer("{\"XP\":5}"), true},
		{"an array", "[" + BigProfileAnswer("profile0") + "]", false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A standing reply and not a queued one, because each case sends its query several times.
		Backend.SetReply("POST", ClientQueryPath, FLoopbackReply::Json(200, Case.Body));
		FCommandResult Result;
		const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log,
			{[&] {
				 // Each run starts from an empty profile and a fresh result; otherwise a run could
				 // pass on what the one before left behind.
				 Profile->Reset();
				 Result = FCommandResult();
			 },
				[&] { Profile->ForceQueryProfile(FClientUrlContext(Record(Result))); }, [&] { return Result.Calls > 0; },
				[&] {
					// The result leads the transcript, so a difference in success or error text
					// fails the comparison just like a difference in the profile.
					TArray<FString> Out{FString::Printf(TEXT("result %d %d %s"), Result.Calls, Result.bSucceeded, *Result.Error)};
					Out.Append(DumpProfile(*Profile));
					return Out;
				}});
		ASSERT_FALSE(Transcript.IsEmpty());
		EXPECT_EQ(Result.bSucceeded, Case.bSucceeds);
		// Compared as a std::string, since comparing two char pointers would compare addresses.
		if (Case.Name == std::string("a big profile with bad entries"))
		{
			// What the answer holds, in each of the three runs: 200 objects made, 100 of them refusing
			// their attributes, and 50 entries that are no objects (50 more were named again).
			EXPECT_TRUE(Transcript.Contains(TEXT("type 'Boost' 200")));
			EXPECT_TRUE(Transcript.Contains(TEXT("  object item0 Boost.B0 same record 1")));
			// Index 3 was the number 7 until the entry "ITEM3" replaced it: the item keeps the
			// first spelling of its id, has no template object as a token, and no attributes.
			EXPECT_TRUE(Transcript.Contains(TEXT("item3 Token Token.Again 0 {\"v\":{}}")));
			EXPECT_TRUE(Transcript.Contains(TEXT("stat nested {\"v\":{\"x\":[1,{}]}}")));
			EXPECT_EQ(Log.CountLines(TEXT("is not an object")), 3 * 50);
			EXPECT_EQ(Log.CountLines(TEXT("has attributes its object cannot take")), 3 * 100);
		}
	}
}

// The answer of a profile that is gone, or whose player logged out, while it is read on a worker
// changes nothing and makes no item object.
TEST_F(FQoProfileBackendTest, AProfileGoneOrItsPlayerLoggedOutDuringTheReadTakesNothingFromTheAnswer)
{
	struct FCase
	{
		const char* Name;
		std::function<void()> During;
		// Whether the profile is still there to look at afterwards.
		bool bProfileStays;
	};
	// The first two cases take the profile away, the third leaves it but logs its player out; the
	// checks below split on that.
	const FCase Cases[] = {
		{"the group destroyed", [this] { Manager->DestroyProfileGroup(FUniqueNetIdRepl(PlayerId)); }, false},
		{"the group replaced, as at logout", [this] { Manager->CreateProfileGroup(FUniqueNetIdRepl(PlayerId), FUniqueNetIdRepl(PlayerId), false, true); },
			false},
		{"the player logged out", [this] { Identity->RemoveUser(PlayerAccount); }, true},
	};
	Backend.SetReply("POST", ClientQueryPath, FLoopbackReply::Json(200, BigProfileAnswer("profile0")));
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The last case logs the player out and earlier ones drop the group, so both are set up
		// anew for each case.
		Identity->AddLoggedInUser(0, PlayerAccount, PlayerToken);
		UKovoProfileGroup* Group = Manager->CreateProfileGroup(FUniqueNetIdRepl(PlayerId), FUniqueNetIdRepl(PlayerId), false, true);
		UTestReadProfile* Profile = Cast<UTestReadProfile>(Group->AddProfile(TEXT("profile0"), UTestReadProfile::StaticClass(), true));
		ASSERT_NE(Profile, nullptr);
		Profile->SetShouldCreateInstances(true);
		// The counter is static and shared by all test profiles, so it is cleared before each
		// case.
		UTestReadProfile::InstancesMade = 0;
		// The log runs on through the cases; remembering its length lets the checks look only at
		// what this case wrote.
		const int32 LogFrom = Log.GetText().Len();
		const int32 ReadsFrom = FKovoQueryResult::GetNumAnswersReadIntoRecords();

		FCommandResult Result;
		// Holds the pool from the start, so the worker's read cannot finish before the profile or
		// the login has been taken away.
		FScopedPoolHold Hold(true);
		{
			FScopedReadMode Mode(true);
			Profile->ForceQueryProfile(FClientUrlContext(Record(Result)));
		}
		// Waits until the response has arrived and is queued for reading. Acting any earlier would
		// test a lost request and not a lost read.
		ASSERT_TRUE(Pump([] { return FHttpManager::GetNumResponsesBeingRead() == 1; }));
		Case.During();
		Hold.Release();
		// The command's own delegate is still called when the profile is gone, unlike a caller of
		// the manager's refresh, who is dropped.
		ASSERT_TRUE(Pump([&Result] { return Result.Calls > 0; }));
		KovoTesting::PumpFrames(3);

		// Guards the test itself: if the answer had been read in place, the checks after it would
		// prove nothing about the worker.
		EXPECT_GT(FKovoQueryResult::GetNumAnswersReadIntoRecords(), ReadsFrom) << "the answer was read on the worker";
		EXPECT_EQ(Result.Calls, 1);
		EXPECT_EQ(UTestReadProfile::InstancesMade, 0);
		const FString Written = Log.GetText().Mid(LogFrom);
		// An answer that is dropped must not be examined either, so its bad entries leave no
		// warnings.
		EXPECT_FALSE(Written.Contains(TEXT("is not an object"))) << Written.ToUtf8();
		EXPECT_FALSE(Written.Contains(TEXT("its object cannot take"))) << Written.ToUtf8();
		if (Case.bProfileStays)
		{
			EXPECT_FALSE(Result.bSucceeded);
			EXPECT_TRUE(Result.Error.Contains(TEXT("Profile command QueryProfile: answer dropped, a1b2c3 is no longer logged in"))) << Result.Error.ToUtf8();
			EXPECT_TRUE(Written.Contains(TEXT("answer dropped, a1b2c3 is no longer logged in"))) << Written.ToUtf8();
			// Revision 0 and no stats show that nothing of the answer, which has revision 77, was
			// applied.
			EXPECT_EQ(Profile->GetRevision(), 0);
			EXPECT_FALSE(Profile->GetStat(TEXT("XP")).IsValid());
			EXPECT_EQ(Profile->GetItemsByType(TEXT("Boost")), nullptr);
		}
		else
		{
			// After a replacement there is a group for the player again, but it has no profile0,
			// so the late answer must not have brought the profile back.
			const UKovoProfileGroup* Now = Manager->FindProfileGroup(FUniqueNetIdRepl(PlayerId));
			EXPECT_TRUE(Now == nullptr || Now->FindProfile(TEXT("profile0")) == nullptr);
		}
	}
}

// A big profile costs the game thread milliseconds to free: the items and stats an answer read on
// a worker replaces are let go on the pool, not in the completion.
TEST_F(FQoProfileBackendTest, WhatAnAnswerReadOnAWorkerReplacedIsLetGoOnThePool)
{
	UKovoProfileGroup* Group = Manager->CreateProfileGroup(FUniqueNetIdRepl(PlayerId), FUniqueNetIdRepl(PlayerId), false, true);
	UTestReadProfile* Profile = Cast<UTestReadProfile>(Group->AddProfile(TEXT("profile0"), UTestReadProfile::StaticClass(), true));
	ASSERT_NE(Profile, nullptr);
	Profile->SetShouldCreateInstances(true);
	Backend.SetReply("POST", ClientQueryPath, FLoopbackReply::Json(200, BigProfileAnswer("profile0")));
	FCommandResult First;
	Profile->ForceQueryProfile(FClientUrlContext(Record(First)));
	ASSERT_TRUE(Pump([&First] { return First.Calls > 0; }));
	// The first answer only fills the profile, so that the second one has something to replace.
	ASSERT_TRUE(First.bSucceeded);
	// Weak pointers watch the old item and stat without keeping them alive.
	const TWeakPtr<const FKovoItem> OldItem = Profile->GetItem(TEXT("item0"));
	const TWeakPtr<FJsonValue> OldStat = Profile->GetStat(TEXT("nested"));
	ASSERT_TRUE(OldItem.IsValid() && OldStat.IsValid());

	// The pool is held from inside the completion on, so whatever it is handed waits there.
	FScopedPoolHold Hold(false);
	bool bItemAliveInCompletion = false;
	int32 Calls = 0;
	{
		FScopedReadMode Mode(true);
		Profile->ForceQueryProfile(FClientUrlContext(FOnKovoQueryComplete::CreateLambda([&](const FKovoQueryResult& Result) {
			++Calls;
			EXPECT_TRUE(Result.bSucceeded);
			// Paused only now, because the pool is needed to read the answer itself. What the
			// profile hands over for release after this has to wait.
			GThreadPool->SetPaused(true);
			// Tells the scope object that the pool is held, so that its Release lets the pool run
			// again.
			Hold.bHeld = true;
			bItemAliveInCompletion = OldItem.IsValid();
		})));
	}
	ASSERT_TRUE(Pump([&Calls] { return Calls > 0; }));
	KovoTesting::PumpFrames(3);
	// The new items are already in place while the old ones still exist, so the old ones are not
	// kept by the profile.
	EXPECT_NE(Profile->GetItem(TEXT("item0")), OldItem.Pin()) << "the answer's own items are in the profile";
	EXPECT_TRUE(bItemAliveInCompletion);
	EXPECT_TRUE(OldItem.IsValid()) << "the replaced items were let go on the game thread";
	EXPECT_TRUE(OldStat.IsValid()) << "the replaced stats were let go on the game thread";
	// Once the pool runs, the old item and stat must go; if they stayed, something else would
	// still be holding them.
	Hold.Release();
	EXPECT_TRUE(Pump([&] { return !OldItem.IsValid() && !OldStat.IsValid(); }));
}

class FQoProfileDedicatedServerTest : public FQoProfileBackendTest
{
protected:
	bool IsDedicated() const override { return true; }
};

TEST_F(FQoProfileDedicatedServerTest, ServerOnlyCommandIsSentByTheDedicatedServerWithItsClientToken)
{
	// The group is made directly with its third argument true, where the client tests pass false,
	// and no profile is queried first.
	UKovoProfileGroup* Group = Manager->CreateProfileGroup(FUniqueNetIdRepl(PlayerId), FUniqueNetIdRepl(PlayerId), true, true);
	UQoKovoProfile* Profile = Cast<UQoKovoProfile>(Group->AddProfile(TEXT("profile0"), UQoKovoProfile::StaticClass(), true));
	ASSERT_NE(Profile, nullptr);
	Backend.SetPrefixReply("POST", "/qo/api/game/profile/", FLoopbackReply::Json(200, ProfileAnswer("{\"XP\":150}")));
	FCommandResult Result;
	Profile->GrantXP(50, FDedicatedServerUrlContext(Record(Result)));
	ASSERT_TRUE(Pump([&Result] { return Result.Calls > 0; }));

	EXPECT_TRUE(Result.bSucceeded);
	ASSERT_EQ(Backend.GetRequestCount(), 1u);
	const FLoopbackRequest Request = Backend.GetRequests()[0];
	// The route names the dedicated server, while the account in the path is still the player's.
	EXPECT_EQ(Request.Target, "/qo/api/game/profile/a1b2c3/dedicated_server/GrantXP?profileId=profile0");
	EXPECT_EQ(Request.Body, "{\"xpAmount\":50}");
	// The server signs with its own client token, not with the player's, although the player is
	// logged in at this point.
	EXPECT_EQ(Request.GetHeader("Authorization"), std::string("bearer ") + Utf8(ServerToken));
	EXPECT_EQ(Profile->GetXP(), 150);

	// The server speaks for players it never logged in: their answers are applied all the same.
	Identity->RemoveUser(PlayerAccount);
	Backend.SetPrefixReply("POST", "/qo/api/game/profile/", FLoopbackReply::Json(200, ProfileAnswer("{\"XP\":200}")));
	// Both routes are tried, because on a server the player's missing login must not cause an
	// answer to be dropped, as it is on a client.
	for (const bool bServerRoute : {true, false})
	{
		FCommandResult Again;
		if (bServerRoute)
		{
			Profile->GrantXP(50, FDedicatedServerUrlContext(Record(Again)));
		}
		else
		{
			Profile->ForceQueryProfile(FClientUrlContext(Record(Again)));
		}
		ASSERT_TRUE(Pump([&Again] { return Again.Calls > 0; }));
		EXPECT_TRUE(Again.bSucceeded) << Again.Error.ToUtf8();
		EXPECT_EQ(Profile->GetXP(), 200);
		// Reset after each round, so the 200 seen in the second round has to come from that
		// round's own answer.
		Profile->Reset();
	}
}
} // namespace
