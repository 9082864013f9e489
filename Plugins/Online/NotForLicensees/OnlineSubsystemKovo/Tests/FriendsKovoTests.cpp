// Friends: each REST call's request, the caches after each answer, the failures with the caches
// untouched, blocking with its roll-back, block-list and recent-players queries, and requests
// that outlive the service.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AnswerReadTestFixtures.h"
#include "IdentityKovoRestTestFixtures.h"
#include "ManualClock.h"
#include "OnlineFriendsKovo.h"

using namespace IdentityKovoRestTests;
using namespace KovoAnswerReadTests;

namespace
{
// LogInUser stores this token for "me", and the header test expects it back as "bearer " plus this
// text.
constexpr const TCHAR* UserToken = TEXT("FriendsUserTokenSecret");

FStringNetId Id(const TCHAR* Text)
{
	return FStringNetId(FString(Text));
}

// Logs "me" in as local user 0 and turns delegate calls into lines of text in Events, so a test
// compares which events came, in what order and with what arguments, as one array of strings.
class FFriendsKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		// A fatal assertion in the base SetUp returns from that function alone, so without this
		// check the next line would go on to use a subsystem that may not have been made.
		if (HasFatalFailure())
		{
			return;
		}
		Friends = Subsystem->GetKovoFriendsService();
		ASSERT_TRUE(Friends.IsValid());
		// The login comes before the delegates are bound, so whatever it fires while it runs
		// leaves no line in Events and tests start from an empty record.
		LogInUser(0, TEXT("me"), UserToken);
		Friends->AddOnFriendsChangeDelegate_Handle(0, FOnFriendsChangeDelegate::CreateLambda([this](int32 User) { Events.Add(FString::Printf(TEXT("FriendsChange %d"), User)); }));
		// Makes a recorder for the delegates that share this signature. The line reads name, user,
		// success, other id, list, error: a removal of bob from list L that worked gives "Delete 0
		// 1 bob L ", with a trailing space because the error is empty. The lambda keeps the
		// pointer Name and not a copy of the text, so pass string literals.
		auto Five = [this](const TCHAR* Name)
		{
			return [this, Name](int32 User, bool bOk, const FUniqueNetId& Other, const FString& List, const FString& Error)
			{ Events.Add(FString::Printf(TEXT("%s %d %d %s %s %s"), Name, User, bOk ? 1 : 0, *Other.ToString(), *List, *Error)); };
		};
		Friends->AddOnRejectInviteCompleteDelegate_Handle(0, FOnRejectInviteCompleteDelegate::CreateLambda(Five(TEXT("Reject"))));
		Friends->AddOnDeleteFriendCompleteDelegate_Handle(0, FOnDeleteFriendCompleteDelegate::CreateLambda(Five(TEXT("Delete"))));
		Friends->AddOnBlockedPlayerCompleteDelegate_Handle(0, FOnBlockedPlayerCompleteDelegate::CreateLambda(Five(TEXT("Blocked"))));
		Friends->AddOnUnblockedPlayerCompleteDelegate_Handle(0, FOnUnblockedPlayerCompleteDelegate::CreateLambda(Five(TEXT("Unblocked"))));
		// The two query delegates report the user by id instead of by local user number, so their
		// lines begin with "me" where the others have 0.
		Friends->AddOnQueryBlockedPlayersCompleteDelegate_Handle(FOnQueryBlockedPlayersCompleteDelegate::CreateLambda(
			[this](const FUniqueNetId& User, bool bOk, const FString& Error) { Events.Add(FString::Printf(TEXT("QueryBlocked %s %d %s"), *User.ToString(), bOk ? 1 : 0, *Error)); }));
		Friends->AddOnQueryRecentPlayersCompleteDelegate_Handle(FOnQueryRecentPlayersCompleteDelegate::CreateLambda(
			[this](const FUniqueNetId& User, const FString& Namespace, bool bOk, const FString& Error)
			{ Events.Add(FString::Printf(TEXT("QueryRecent %s %s %d %s"), *User.ToString(), *Namespace, bOk ? 1 : 0, *Error)); }));
	}

	void TearDown() override
	{
		// Lets go of the service before the base class tears down, so this pointer does not keep
		// it alive past the subsystem it came from.
		Friends.Reset();
		FIdentityRestTest::TearDown();
	}

	// Gives a per-call completion that records "Read", user, success, list and error. It fires in
	// addition to the FriendsChange event bound in SetUp, so a read that changes the cache leaves
	// two lines.
	FOnReadFriendsListComplete RecordRead()
	{
		return FOnReadFriendsListComplete::CreateLambda([this](int32 User, bool bOk, const FString& List, const FString& Error)
			{ Events.Add(FString::Printf(TEXT("Read %d %d %s %s"), User, bOk ? 1 : 0, *List, *Error)); });
	}

	// Serves both SendInvite and AcceptInvite, which take the same delegate type; Name tells their
	// lines apart. Name is kept as a pointer, so it has to outlive the request, as a literal does.
	FOnSendInviteComplete RecordInvite(const TCHAR* Name)
	{
		return FOnSendInviteComplete::CreateLambda([this, Name](int32 User, bool bOk, const FUniqueNetId& Other, const FString& List, const FString& Error)
			{ Events.Add(FString::Printf(TEXT("%s %d %d %s %s %s"), Name, User, bOk ? 1 : 0, *Other.ToString(), *List, *Error)); });
	}

	static std::string Dump(const TArray<FString>& List) { return Utf8(FString::Join(List, TEXT(" | "))); }

	/** Pumps until Count more events arrived; returns them. */
	TArray<FString> WaitForEvents(int32 Count)
	{
		const int32 Start = Events.Num() - Count;
		// Lines already in Events count towards Count. A test that looks at Events directly must
		// reset it before the next wait, or the wait ends early and the old lines come back with
		// the new ones.
		EXPECT_TRUE(Pump([this, Count] { return Events.Num() >= Count; })) << Utf8(FString::Join(Events, TEXT(" | ")));
		// Two more frames give a surplus event the chance to show up, so comparing the returned
		// array also catches an event that should not have fired.
		PumpFrames(2);
		TArray<FString> Out = Events;
		Events.Reset();
		(void)Start;
		return Out;
	}

	/** Reads the friends list from Body (answered 200). */
	void ReadList(const std::string& Body)
	{
		// The script is keyed by the path alone, while the request that goes out also carries the
		// query includePending=true.
		Backend.QueueReply("GET", "/qo/api/public/friends/me", FLoopbackReply::Json(200, Body));
		ASSERT_TRUE(Friends->ReadFriendsList(0, TEXT("default"), RecordRead()));
		// A good read leaves two lines, FriendsChange and Read. Both are thrown away here, so the
		// caller goes on with an empty Events. This helper is therefore not suited to answers that
		// fail, which give one line.
		WaitForEvents(2);
	}

	// Shows the cache of local user 0 as "id:status", the number being the EInviteStatus value: 0
	// unknown, 1 accepted, 2 pending inbound, 3 pending outbound. "<no list>" keeps a list that
	// was never read or was dropped apart from one that is empty.
	TArray<FString> CachedFriends()
	{
		TArray<TSharedRef<FOnlineFriend>> List;
		TArray<FString> Out;
		// The list name is left empty although reads pass "default" or "L"; the friends come back
		// either way.
		if (Friends->GetFriendsList(0, FString(), List))
		{
			for (const TSharedRef<FOnlineFriend>& Friend : List)
			{
				Out.Add(FString::Printf(TEXT("%s:%d"), *Friend->GetUserId()->ToString(), static_cast<int32>(Friend->GetInviteStatus())));
			}
		}
		else
		{
			Out.Add(TEXT("<no list>"));
		}
		return Out;
	}

	// Shows the block list cached for "me", whoever is logged in at the time. As in CachedFriends,
	// "<no list>" stands for a cache that does not exist, which an empty array could not tell.
	TArray<FString> Blocked()
	{
		TArray<TSharedRef<FOnlineBlockedPlayer>> List;
		TArray<FString> Out;
		if (!Friends->GetBlockedPlayers(Id(TEXT("me")), List))
		{
			Out.Add(TEXT("<no list>"));
		}
		for (const TSharedRef<FOnlineBlockedPlayer>& Player : List)
		{
			Out.Add(Player->GetUserId()->ToString());
		}
		return Out;
	}

	// The service under test, owned together with the subsystem; TearDown releases this share
	// first.
	FOnlineFriendsKovoPtr Friends;
	TArray<FString> Events;
};
} // namespace

TEST_F(FFriendsKovoTest, EveryCallSendsItsMethodUrlAndHeadersWithIdsAsOnePathSegment)
{
	// A friend cached under an id that must not leave its path segment.
	const FString Odd = TEXT("a b/../c?d#e");
	// The slashes become %2F, so "/../" cannot climb out of the path; the question mark and hash
	// become %3F and %23, so they cannot start a query or fragment. The dots stay as they are,
	// harmless once no slash stands beside them.
	const std::string OddPath = "a%20b%2F..%2Fc%3Fd%23e";
	// AcceptInvite refuses an id that is not cached, so the odd id is read in first as an inbound
	// invitation. The accepted "d/e" is there for the DeleteFriend case.
	ReadList("[{\"accountId\":\"a b/../c?d#e\",\"status\":\"PENDING\",\"direction\":\"INBOUND\"},{\"accountId\":\"d/e\",\"status\":\"ACCEPTED\"}]");
	Backend.ClearRequests();
	// One answer does for all the calls below. It is no valid list for the reads, which does not
	// matter here, since this test looks at the requests and not at the results.
	Backend.SetDefaultReply(FLoopbackReply::Json(200, "{}"));

	// One call with the request line it must produce. Start returns what the service returned, so
	// a refusal shows up before the test waits for a request that would not come.
	struct FCase
	{
		std::function<bool()> Start;
		std::string Method;
		std::string Target;
	};
	const FStringNetId OddId(Odd);
	// SendInvite refuses an id that is already cached, so the invited player has to be one that
	// the list above does not hold.
	const FStringNetId New(TEXT("new/one"));
	// The order counts: accepting must come before rejecting, because a successful reject takes
	// the friend out of the cache and the accept would then be refused. Deleting the whole list
	// comes last, as it drops the cache.
	const std::vector<FCase> Cases = {
		{[&] { return Friends->SendInvite(0, New, TEXT("default")); }, "POST", "/qo/api/public/friends/me/new%2Fone"},
		{[&] { return Friends->AcceptInvite(0, OddId, TEXT("default")); }, "POST", "/qo/api/public/friends/me/" + OddPath},
		{[&] { return Friends->RejectInvite(0, OddId, TEXT("default")); }, "DELETE", "/qo/api/public/friends/me/" + OddPath},
		{[&] { return Friends->DeleteFriend(0, Id(TEXT("d/e")), TEXT("default")); }, "DELETE", "/qo/api/public/friends/me/d%2Fe"},
		{[&] { return Friends->BlockPlayer(0, OddId); }, "POST", "/qo/api/public/blocklist/me/" + OddPath},
		{[&] { return Friends->UnblockPlayer(0, OddId); }, "DELETE", "/qo/api/public/blocklist/me/" + OddPath},
		{[&] { return Friends->QueryBlockedPlayers(Id(TEXT("me"))); }, "GET", "/qo/api/public/blocklist/me"},
		{[&] { return Friends->QueryRecentPlayers(Id(TEXT("me")), TEXT("ns/x y")); }, "GET", "/qo/api/public/list/ns%2Fx%20y/me/recentPlayers"},
		{[&] { return Friends->ReadFriendsList(0, TEXT("default")); }, "GET", "/qo/api/public/friends/me?includePending=true"},
		{[&] { return Friends->DeleteFriendsList(0, TEXT("default")); }, "DELETE", "/qo/api/public/friends/me"},
	};
	for (const FCase& Case : Cases)
	{
		// Counted before the call, so the wait below ends on the request of this case and back()
		// is that request.
		const size_t Before = Backend.GetRequestCount();
		ASSERT_TRUE(Case.Start()) << Case.Target;
		ASSERT_TRUE(Pump([&] { return Backend.GetRequestCount() > Before; })) << Case.Target;
		const FLoopbackRequest Request = Backend.GetRequests().back();
		EXPECT_EQ(Request.Method, Case.Method);
		EXPECT_EQ(Request.Target, Case.Target);
		EXPECT_EQ(Request.GetHeader("Content-Type"), "application/json") << Case.Target;
		EXPECT_EQ(Request.GetHeader("Authorization"), "bearer " + Utf8(UserToken)) << Case.Target;
		EXPECT_TRUE(Request.Body.empty()) << Case.Target;
		// Lets the answer be handled before the next case starts, because the cache changes when
		// the answer comes in and not when the request goes out.
		PumpFrames(3);
	}
	ExpectNoSecretsInLog();
}

TEST_F(FFriendsKovoTest, ReadingTheListCachesEveryFriendWithItsInviteStatus)
{
	// The second entry has no accountId, and "dee" has its status in lower case.
	ReadList(R"([{"accountId":"Ann","status":"ACCEPTED","direction":"OUTBOUND"},)"
			 R"({"status":"ACCEPTED"},)"
			 R"({"accountId":"bob","status":"PENDING","direction":"INBOUND"},)"
			 R"({"accountId":"cy","status":"PENDING","direction":"OUTBOUND"},)"
			 R"({"accountId":"dee","status":"accepted"}])");
	// The direction matters for PENDING alone: Ann is accepted although OUTBOUND, while bob and cy
	// differ by direction, 2 against 3. Statuses are matched by exact case, so "accepted" gives 0,
	// and the entry without an id is skipped.
	EXPECT_EQ(CachedFriends(), (TArray<FString>{TEXT("Ann:1"), TEXT("bob:2"), TEXT("cy:3"), TEXT("dee:0")}));
	// The log counts the entries of the answer and not the friends kept: five came in, four are
	// cached.
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: You have 5 friends.")));
	EXPECT_TRUE(Friends->IsFriend(0, Id(TEXT("ann")), FString())) << "ids ignore case in the cache";
	EXPECT_FALSE(Friends->IsFriend(0, Id(TEXT("cy")), FString())) << "pending is no friend";
	EXPECT_TRUE(Friends->IsFriendOfUser(Id(TEXT("me")), Id(TEXT("Ann"))));
	EXPECT_FALSE(Friends->IsFriendOfUser(Id(TEXT("me")), Id(TEXT("ann")))) << "exact ids";
	const TSharedPtr<FOnlineFriend> Ann = Friends->GetFriend(0, Id(TEXT("ANN")), FString());
	ASSERT_TRUE(Ann.IsValid());
	EXPECT_TRUE(Ann->GetDisplayName().IsEmpty());
	EXPECT_EQ(Ann->GetPresence().Status.State, EOnlinePresenceState::Offline);
	// Compares addresses and not contents: friends without a known presence refer to the same
	// object.
	EXPECT_EQ(&Ann->GetPresence(), &Friends->GetFriend(0, Id(TEXT("bob")), FString())->GetPresence()) << "one shared empty presence";

	// An empty answer empties the list; deleting the list drops it.
	ReadList("[]");
	// Empty and not "<no list>": an answer of [] leaves a list with nobody in it, which still
	// counts as read.
	EXPECT_TRUE(CachedFriends().IsEmpty());
	Backend.QueueReply("DELETE", "/qo/api/public/friends/me", FLoopbackReply::Empty(204));
	// The flag takes the success value and not merely the fact of the call, so a delete that
	// failed would let the wait below time out.
	bool bDeleted = false;
	ASSERT_TRUE(Friends->DeleteFriendsList(0, TEXT("default"), FOnDeleteFriendsListComplete::CreateLambda([&](int32, bool bOk, const FString&, const FString&) { bDeleted = bOk; })));
	ASSERT_TRUE(Pump([&] { return bDeleted; }));
	EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("<no list>")});
}

TEST_F(FFriendsKovoTest, AFailedReadLeavesTheCachedListAsItWas)
{
	ReadList(R"([{"accountId":"ann","status":"ACCEPTED"}])");
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const TCHAR* Error;
	};
	// Where the backend sends an error body, its message is what the caller gets. A 200 can fail
	// too, in two ways: text that does not parse, and JSON that parses but is an object where an
	// array is needed, which is quoted back in the error.
	const FCase Cases[] = {
		{"401", FLoopbackReply::Json(401, MakeErrorBody("errors.com.auth", "Token expired", 1014)), TEXT("Token expired")},
		{"404", FLoopbackReply::Json(404, MakeErrorBody("errors.com.nf", "No such user", 1004)), TEXT("No such user")},
		{"500", FLoopbackReply::Json(500, MakeErrorBody("errors.com.server", "Broken", 1000)), TEXT("Broken")},
		{"bad JSON", FLoopbackReply::Json(200, "[{\"accountId\":"), TEXT("Unable to parse server response")},
		{"not an array", FLoopbackReply::Json(200, "{\"accountId\":\"x\"}"), TEXT("Invalid response payload={\"accountId\":\"x\"}")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.QueueReply("GET", "/qo/api/public/friends/me", Case.Reply);
		ASSERT_TRUE(Friends->ReadFriendsList(0, TEXT("default"), RecordRead()));
		const TArray<FString> Got = WaitForEvents(1);
		// A good read would give two lines, so exactly one line proves that listeners were not
		// told of a change that did not happen. It also guards the index below.
		ASSERT_EQ(Got.Num(), 1) << "no friends-change event";
		EXPECT_TRUE(Got[0].StartsWith(TEXT("Read 0 0 default "), ESearchCase::CaseSensitive)) << Utf8(Got[0]);
		// The error is checked for the text it contains and not for equality, so wording around it
		// may change.
		EXPECT_TRUE(Got[0].Contains(Case.Error, ESearchCase::CaseSensitive)) << Utf8(Got[0]);
		EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("ann:1")});
	}

	// No response at all (the connection drops; retries run on the manual clock).
	{
		KovoTesting::FScopedManualClock Clock;
		// A standing reply and not a queued one, so that the retries are dropped too. ClearScripts
		// removes it again before anything else asks for this path.
		Backend.SetReply("GET", "/qo/api/public/friends/me", FLoopbackReply::Drop());
		ASSERT_TRUE(Friends->ReadFriendsList(0, TEXT("default"), RecordRead()));
		EXPECT_TRUE(KovoTesting::PumpUntil([this] { Subsystem->Tick(0.0f); return !Events.IsEmpty(); }, KovoTesting::DefaultPumpTimeoutSeconds, 1.0));
		Backend.ClearScripts();
		// However many attempts were made, the caller hears of the read once.
		ASSERT_EQ(Events.Num(), 1);
		EXPECT_TRUE(Events[0].StartsWith(TEXT("Read 0 0 default "), ESearchCase::CaseSensitive)) << Utf8(Events[0]);
		EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("ann:1")});
		Events.Reset();
	}

	// Refusals fire the delegate at once.
	EXPECT_FALSE(Friends->ReadFriendsList(1, TEXT("default"), RecordRead()));
	// Nobody is logged in at local user 1. The line is compared without pumping, which shows that
	// the delegate ran inside the call.
	EXPECT_EQ(Events, TArray<FString>{TEXT("Read 1 0 default Invalid LocalUserNum=1")});
}

TEST_F(FFriendsKovoTest, InvitationsAndRemovalChangeTheCacheOnlyAsTheBackendAnswers)
{
	// ann is an invitation waiting to be accepted and bob a settled friend, so accepting and
	// removing can be told apart by the numbers, 2 for ann and 1 for bob.
	ReadList(R"([{"accountId":"ann","status":"PENDING","direction":"INBOUND"},{"accountId":"bob","status":"ACCEPTED"}])");

	// Guards.
	EXPECT_FALSE(Friends->SendInvite(0, Id(TEXT("ANN")), TEXT("L"), RecordInvite(TEXT("Invite"))));
	EXPECT_FALSE(Friends->AcceptInvite(0, Id(TEXT("zed")), TEXT("L"), RecordInvite(TEXT("Accept"))));
	EXPECT_FALSE(Friends->SendInvite(0, Id(TEXT("")), TEXT("L"), RecordInvite(TEXT("Invite"))));
	// All three refusals fire inside their calls, hence no pumping. "ANN" is refused against the
	// cached "ann", so the check ignores case. The last line has two spaces in a row because the
	// id between them is empty.
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Invite 0 0 ANN L Already invited friend=ANN."), TEXT("Accept 0 0 zed L No cached friend=zed. Read friends list first"),
						  TEXT("Invite 0 0  L Invalid friend id")}));
	Events.Reset();

	Backend.SetDefaultReply(FLoopbackReply::Json(200, "{}"));
	ASSERT_TRUE(Friends->SendInvite(0, Id(TEXT("cy")), TEXT("L"), RecordInvite(TEXT("Invite"))));
	// FriendsChange comes before the completion, so listeners of either find the invitation
	// already in the cache.
	EXPECT_EQ(WaitForEvents(2), (TArray<FString>{TEXT("FriendsChange 0"), TEXT("Invite 0 1 cy L ")}));
	ASSERT_TRUE(Friends->AcceptInvite(0, Id(TEXT("Ann")), TEXT("L"), RecordInvite(TEXT("Accept"))));
	EXPECT_EQ(WaitForEvents(2), (TArray<FString>{TEXT("FriendsChange 0"), TEXT("Accept 0 1 Ann L ")}));
	// Accepting "Ann" moved the cached entry from 2 to 1 and kept its own spelling, "ann". The
	// invitation sent to cy was added as pending outbound, 3.
	EXPECT_EQ(CachedFriends(), (TArray<FString>{TEXT("ann:1"), TEXT("bob:1"), TEXT("cy:3")}));

	// A removal the backend refuses keeps the friend.
	Backend.QueueReply("DELETE", "/qo/api/public/friends/me/bob", FLoopbackReply::Json(500, MakeErrorBody("errors.com.server", "Try later", 1000)));
	ASSERT_TRUE(Friends->DeleteFriend(0, Id(TEXT("bob")), TEXT("L")));
	// The queued 500 is used up by this request, so the same call repeated below gets the default
	// 200 and succeeds.
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("Delete 0 0 bob L Try later")});
	EXPECT_EQ(CachedFriends(), (TArray<FString>{TEXT("ann:1"), TEXT("bob:1"), TEXT("cy:3")}));
	ASSERT_TRUE(Friends->DeleteFriend(0, Id(TEXT("bob")), TEXT("L")));
	// A removal that worked reports through its completion alone, while the reject below also
	// fires FriendsChange. Code that shows the list has to listen for both.
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("Delete 0 1 bob L ")});
	ASSERT_TRUE(Friends->RejectInvite(0, Id(TEXT("cy")), TEXT("L")));
	EXPECT_EQ(WaitForEvents(2), (TArray<FString>{TEXT("FriendsChange 0"), TEXT("Reject 0 1 cy L ")}));
	EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("ann:1")});
}

TEST_F(FFriendsKovoTest, BlockingTakesEffectAtOnceAndIsUndoneWhenTheBackendRefuses)
{
	ReadList(R"([{"accountId":"ann","status":"ACCEPTED"},{"accountId":"bob","status":"ACCEPTED"}])");
	const FStringNetId Me = Id(TEXT("me"));

	// Refused: blocked meanwhile, unblocked again, still a friend.
	Backend.QueueReply("POST", "/qo/api/public/blocklist/me/ann", FLoopbackReply::Json(500, MakeErrorBody("errors.com.server", "No", 1000)));
	ASSERT_TRUE(Friends->BlockPlayer(0, Id(TEXT("ann"))));
	// Checked without pumping in between, so the block can only come from the call itself. The
	// other spelling shows that the lookup ignores case.
	EXPECT_TRUE(Friends->IsPlayerBlocked(Me, Id(TEXT("ANN")))) << "blocked before the backend answers";
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("Blocked 0 0 ann BlockedPlayers No")});
	EXPECT_FALSE(Friends->IsPlayerBlocked(Me, Id(TEXT("ann"))));
	// The friend was not touched while the block was in doubt: he leaves the list on a successful
	// answer, so the roll-back has no friend to restore.
	EXPECT_EQ(CachedFriends(), (TArray<FString>{TEXT("ann:1"), TEXT("bob:1")}));

	// Accepted: blocked, and no friend any more.
	Backend.SetDefaultReply(FLoopbackReply::Empty(204));
	ASSERT_TRUE(Friends->BlockPlayer(0, Id(TEXT("ann"))));
	// One event, although the accepted block also takes ann off the friends list: no FriendsChange
	// goes with it.
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("Blocked 0 1 ann BlockedPlayers ")});
	EXPECT_TRUE(Friends->IsPlayerBlocked(Me, Id(TEXT("ann"))));
	EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("bob:1")});

	// Unblocking a player refused by the backend puts him back; an accepted one keeps friends.
	Backend.QueueReply("DELETE", "/qo/api/public/blocklist/me/Ann", FLoopbackReply::Json(500, MakeErrorBody("errors.com.server", "No", 1000)));
	// The path carries the id as the caller spelled it, "Ann", although the blocked entry is
	// "ann"; a script for the other spelling would not match this request.
	ASSERT_TRUE(Friends->UnblockPlayer(0, Id(TEXT("Ann"))));
	EXPECT_FALSE(Friends->IsPlayerBlocked(Me, Id(TEXT("ann"))));
	const TArray<FString> UnblockFailed = WaitForEvents(1);
	EXPECT_EQ(UnblockFailed, TArray<FString>{TEXT("Unblocked 0 0 Ann BlockedPlayers No")}) << Dump(UnblockFailed);
	EXPECT_TRUE(Friends->IsPlayerBlocked(Me, Id(TEXT("ann"))));
	Backend.QueueReply("POST", "/qo/api/public/blocklist/me/bob", FLoopbackReply::Empty(204));
	ASSERT_TRUE(Friends->BlockPlayer(0, Id(TEXT("bob"))));
	WaitForEvents(1);
	// Blocking bob took him off the friends list, so he is read back in while still blocked.
	// Without this step the last check on friends could not tell whether unblocking leaves them
	// alone.
	ReadList(R"([{"accountId":"bob","status":"ACCEPTED"}])");
	ASSERT_TRUE(Friends->UnblockPlayer(0, Id(TEXT("bob"))));
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("Unblocked 0 1 bob BlockedPlayers ")});
	EXPECT_FALSE(Friends->IsPlayerBlocked(Me, Id(TEXT("bob"))));
	EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("bob:1")}) << "an unblocked player stays a friend";

	// Refused before any request.
	const size_t Sent = Backend.GetRequestCount();
	EXPECT_FALSE(Friends->BlockPlayer(0, Id(TEXT(""))));
	EXPECT_FALSE(Friends->BlockPlayer(1, Id(TEXT("x"))));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Block Player request failed. Invalid player id")));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Block Player request failed. Invalid LocalUserNum=1")));
	// The return values alone do not prove that nothing was sent, so a few frames give a stray
	// request time to arrive before the count is compared.
	PumpFrames(2);
	EXPECT_EQ(Backend.GetRequestCount(), Sent);
	// ann is still here because her unblocking was refused and rolled back; bob's was accepted.
	EXPECT_EQ(Blocked(), TArray<FString>{TEXT("ann")});
}

TEST_F(FFriendsKovoTest, BlockListAndRecentPlayersQueries)
{
	const FStringNetId Me = Id(TEXT("me"));
	Backend.QueueReply("GET", "/qo/api/public/blocklist/me", FLoopbackReply::Json(200, R"({"blockedUsers":["A","","a","b"]})").Held());
	// The answer is held back by the backend, so this query is still pending when the next line
	// asks again.
	ASSERT_TRUE(Friends->QueryBlockedPlayers(Me));
	EXPECT_FALSE(Friends->QueryBlockedPlayers(Me));
	// The second query is turned down at once with an event of its own, and the first goes on
	// undisturbed. Callers see that failure on the same delegate that later brings the success.
	EXPECT_EQ(Events, TArray<FString>{TEXT("QueryBlocked me 0 Already pending for UserId=me")});
	Events.Reset();
	// The request has to have reached the backend before the release, which lets go of answers
	// that are held at that moment.
	ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
	Backend.ReleaseAllHeld();
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("QueryBlocked me 1 ")});
	// Four entries give two players: the empty id is skipped, and "a" is the same player as "A".
	EXPECT_EQ(Blocked().Num(), 2);
	EXPECT_TRUE(Friends->IsPlayerBlocked(Me, Id(TEXT("B"))));

	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const TCHAR* Event;
	};
	// The 404 case expects no error text although the backend sent "None", while the 500 passes
	// its message on. "[1]" is sound JSON, but not an object with a list in it.
	const FCase Failures[] = {
		{"404", FLoopbackReply::Json(404, MakeErrorBody("errors.com.nf", "None", 1004)), TEXT("QueryBlocked me 0 ")},
		{"500", FLoopbackReply::Json(500, MakeErrorBody("errors.com.server", "Broken", 1000)), TEXT("QueryBlocked me 0 Broken")},
		{"bad JSON", FLoopbackReply::Json(200, "[1]"), TEXT("QueryBlocked me 0 Invalid response payload=[1]")},
	};
	for (const FCase& Case : Failures)
	{
		SCOPED_TRACE(Case.Name);
		Backend.QueueReply("GET", "/qo/api/public/blocklist/me", Case.Reply);
		ASSERT_TRUE(Friends->QueryBlockedPlayers(Me));
		EXPECT_EQ(WaitForEvents(1), TArray<FString>{Case.Event});
		EXPECT_EQ(Blocked().Num(), 2) << "the cached list stays";
	}

	Backend.QueueReply("GET", "/qo/api/public/list/pve/me/recentPlayers",
		FLoopbackReply::Json(200, R"([{"accountId":"r1","lastSeen":"2029-03-04T05:06:07.000Z"},{"lastSeen":"2029-03-04T05:06:07.000Z"},7])"));
	ASSERT_TRUE(Friends->QueryRecentPlayers(Me, TEXT("pve")));
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("QueryRecent me pve 1 ")});
	TArray<TSharedRef<FOnlineRecentPlayer>> Recent;
	// The namespace was queried as "pve" and is looked up as "PVE", so its case does not matter.
	ASSERT_TRUE(Friends->GetRecentPlayers(Me, TEXT("PVE"), Recent));
	// Of the three entries, one has no accountId and one is a number; both are skipped without
	// failing the answer.
	ASSERT_EQ(Recent.Num(), 1);
	EXPECT_EQ(Recent[0]->GetUserId()->ToString(), TEXT("r1"));
	EXPECT_EQ(Recent[0]->GetLastSeen(), FDateTime(2029, 3, 4, 5, 6, 7));
	EXPECT_FALSE(Friends->GetRecentPlayers(Me, TEXT("pvp"), Recent));

	Backend.QueueReply("GET", "/qo/api/public/list/pve/me/recentPlayers", FLoopbackReply::Json(404, MakeErrorBody("errors.com.nf", "None", 1004)));
	ASSERT_TRUE(Friends->QueryRecentPlayers(Me, TEXT("pve")));
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("QueryRecent me pve 0 ")});
	// An empty namespace is allowed when reading the cache and finds what was stored under "pve".
	// The query itself refuses it, as checked further down.
	EXPECT_TRUE(Friends->GetRecentPlayers(Me, FString(), Recent));
	EXPECT_EQ(Recent.Num(), 1) << "kept after a 404";
	// JSON that is no list is a failure, never an empty list.
	Backend.QueueReply("GET", "/qo/api/public/list/pve/me/recentPlayers", FLoopbackReply::Json(200, R"({"value":[]})"));
	ASSERT_TRUE(Friends->QueryRecentPlayers(Me, TEXT("pve")));
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("QueryRecent me pve 0 Invalid response payload={\"value\":[]}")});
	EXPECT_TRUE(Friends->GetRecentPlayers(Me, FString(), Recent));
	EXPECT_EQ(Recent.Num(), 1) << "kept after an answer that is no list";
	EXPECT_FALSE(Friends->QueryRecentPlayers(Me, FString()));
	// The two spaces after "me" enclose the empty namespace. The event is there without pumping,
	// since the query was refused inside the call.
	EXPECT_EQ(Events, TArray<FString>{TEXT("QueryRecent me  0 No namespace specified")});

	// A logout drops friends and recent players, never the block list.
	Friends->HandleLoginChanged(Me, ELoginStatus::NotLoggedIn);
	// The login change is handed to the service directly, so its own handling is tested without a
	// real logout through the identity service.
	EXPECT_FALSE(Friends->GetRecentPlayers(Me, FString(), Recent));
	EXPECT_TRUE(Friends->IsPlayerBlocked(Me, Id(TEXT("a"))));
}

TEST_F(FFriendsKovoTest, RequestsInFlightNeverReachAServiceThatIsGone)
{
	// A second service beside the one the subsystem owns, because that one could not be destroyed
	// here. The fixture's delegates are not bound to it, so Calls is the one witness of a
	// completion.
	TSharedPtr<FOnlineFriendsKovo, ESPMode::ThreadSafe> Standalone = MakeShared<FOnlineFriendsKovo, ESPMode::ThreadSafe>(Subsystem.Get());
	Standalone->Init();
	Backend.SetReply("GET", "/qo/api/public/friends/me", FLoopbackReply::Json(200, "[]").Held());
	Backend.SetReply("GET", "/qo/api/public/blocklist/me", FLoopbackReply::Json(200, "{}").Held());
	int32 Calls = 0;
	ASSERT_TRUE(Standalone->ReadFriendsList(0, TEXT("default"), FOnReadFriendsListComplete::CreateLambda([&](int32, bool, const FString&, const FString&) { ++Calls; })));
	ASSERT_TRUE(Standalone->QueryBlockedPlayers(Id(TEXT("me"))));
	// Both requests must be under way before the service goes, or the test would show nothing
	// about answers that come late.
	ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 2; }));
	Standalone->PreUnload();
	// Drops the test's reference while the answers are still held. If a pending request kept the
	// service alive or held a bare pointer to it, the release below would bring that out as a call
	// or a crash.
	Standalone.Reset();
	Backend.ReleaseAllHeld();
	PumpFrames(5);
	EXPECT_EQ(Calls, 0) << "the completion went with the service";
}

TEST_F(FFriendsKovoTest, AFriendRecordKeptPastShutDownAnswersWithoutPresence)
{
	// A UI that still shows a friend while the game shuts its subsystem down and frees it.
	FOnlineSubsystemKovoPtr ShortLived = MakeShared<FOnlineSubsystemKovo>(FName(TEXT("KovoShortLived")));
	ASSERT_TRUE(ShortLived->Init());
	// The record is made with a plain pointer to the subsystem and outlives it, so whatever it
	// keeps for presence must be able to tell that its target is gone.
	const TSharedRef<FOnlineFriend> Ann = MakeShared<FOnlineFriendKovo>(ShortLived.Get(), TEXT("ann"), TEXT("ACCEPTED"), FString());
	EXPECT_EQ(Ann->GetPresence().Status.State, EOnlinePresenceState::Offline);
	ShortLived->Shutdown();
	ShortLived.Reset();
	// With the subsystem freed, the record still has to return a reference to something valid; it
	// answers with an offline presence.
	const FOnlineUserPresence& Presence = Ann->GetPresence();
	EXPECT_EQ(Presence.Status.State, EOnlinePresenceState::Offline);
	EXPECT_FALSE(Presence.bIsOnline);
}

TEST_F(FFriendsKovoTest, AnAnswerThatArrivesAfterAnAccountSwitchIsDropped)
{
	ReadList(R"([{"accountId":"friend-of-first","status":"ACCEPTED"}])");
	// Names the account that asked and not the one now logged in. The expected events below end in
	// a space so that this text can be appended to them.
	const TCHAR* Dropped = TEXT("Answer dropped: UserId=me is no longer logged in at LocalUserNum=0");
	struct FCase
	{
		const char* Name;
		std::string Method;
		std::string Path;
		std::string Body;
		std::function<bool()> Start;
		const TCHAR* Event;
	};
	// Each body would succeed if the account had stayed. A "0" for success in the event therefore
	// comes from the switch and not from a bad answer.
	const std::vector<FCase> Cases = {
		{"read", "GET", "/qo/api/public/friends/me", R"([{"accountId":"friend-of-first","status":"ACCEPTED"}])",
			[&] { return Friends->ReadFriendsList(0, TEXT("L"), RecordRead()); }, TEXT("Read 0 0 L ")},
		{"invite", "POST", "/qo/api/public/friends/me/newcomer", "{}",
			[&] { return Friends->SendInvite(0, Id(TEXT("newcomer")), TEXT("L"), RecordInvite(TEXT("Invite"))); }, TEXT("Invite 0 0 newcomer L ")},
		{"accept", "POST", "/qo/api/public/friends/me/friend-of-first", "{}",
			[&] { return Friends->AcceptInvite(0, Id(TEXT("friend-of-first")), TEXT("L"), RecordInvite(TEXT("Accept"))); }, TEXT("Accept 0 0 friend-of-first L ")},
		{"delete", "DELETE", "/qo/api/public/friends/me/friend-of-first", "{}",
			[&] { return Friends->DeleteFriend(0, Id(TEXT("friend-of-first")), TEXT("L")); }, TEXT("Delete 0 0 friend-of-first L ")},
		{"block", "POST", "/qo/api/public/blocklist/me/friend-of-first", "{}",
			[&] { return Friends->BlockPlayer(0, Id(TEXT("friend-of-first"))); }, TEXT("Blocked 0 0 friend-of-first BlockedPlayers ")},
		{"block list", "GET", "/qo/api/public/blocklist/me", R"({"blockedUsers":["intruder"]})",
			[&] { return Friends->QueryBlockedPlayers(Id(TEXT("me"))); }, TEXT("QueryBlocked me 0 ")},
		{"recent players", "GET", "/qo/api/public/list/pve/me/recentPlayers", R"([{"accountId":"intruder","lastSeen":"2029-03-04T05:06:07.000Z"}])",
			[&] { return Friends->QueryRecentPlayers(Id(TEXT("me")), TEXT("pve")); }, TEXT("QueryRecent me pve 0 ")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Puts "me" back after the previous case left "second" logged in. Going through the
		// identity service this way leaves the cached friends of "me" in place, which the accept
		// case relies on, since it needs friend-of-first to be cached.
		Identity->RemoveLocalUser(0);
		LogInUser(0, TEXT("me"), UserToken);
		Backend.QueueReply(Case.Method, Case.Path, FLoopbackReply::Json(200, Case.Body).Held());
		ASSERT_TRUE(Case.Start());
		// Makes sure the request went out for "me" before the account changes; a switch made
		// earlier would test another case.
		ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
		// "me" logs out and "second" logs in at the same local user number.
		Identity->RemoveLocalUser(0);
		LogInUser(0, TEXT("second"), TEXT("SecondUserTokenSecret"));
		Backend.ReleaseAllHeld();
		EXPECT_EQ(WaitForEvents(1), TArray<FString>{FString(Case.Event) + Dropped}) << "no friends-change event either";
		// CachedFriends asks by local user number, which now belongs to "second", so a result
		// filed by number instead of by account would show here.
		EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("<no list>")}) << "second has no friends of first's";
		EXPECT_FALSE(Friends->IsFriend(0, Id(TEXT("friend-of-first")), FString()));
		EXPECT_FALSE(Friends->IsPlayerBlocked(Id(TEXT("second")), Id(TEXT("friend-of-first"))));
	}
	// First's own block list keeps his block and nothing of the lists that came late; his friends are as they were.
	EXPECT_TRUE(Friends->IsPlayerBlocked(Id(TEXT("me")), Id(TEXT("friend-of-first"))));
	// "intruder" came in the late block list and recent players, so finding it would mean that a
	// dropped answer had been applied. The block of friend-of-first stays, although its own event
	// reported failure: a dropped answer does not roll it back.
	EXPECT_FALSE(Friends->IsPlayerBlocked(Id(TEXT("me")), Id(TEXT("intruder"))));
	TArray<TSharedRef<FOnlineRecentPlayer>> Recent;
	EXPECT_FALSE(Friends->GetRecentPlayers(Id(TEXT("me")), TEXT("pve"), Recent));
	Identity->RemoveLocalUser(0);
	LogInUser(0, TEXT("me"), UserToken);
	EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("friend-of-first:1")});
}

TEST_F(FFriendsKovoTest, OverlappingRequestsSettleByTheirOwnAnswers)
{
	const FStringNetId Me = Id(TEXT("me"));
	const FLoopbackReply Refused = FLoopbackReply::Json(500, MakeErrorBody("errors.com.server", "No", 1000));
	// Two requests for the same player, where the second is answered first and the first last.
	// When both are settled, the state must follow what the backend accepted and not the state
	// that the late request saw when it started.
	struct FCase
	{
		const char* Name;
		bool bBlockedBefore;
		bool bFirstBlocks;
		FLoopbackReply First;
		bool bSecondBlocks;
		FLoopbackReply Second;
		bool bBlockedAfter;
	};
	// In the last case the player starts blocked, a second block is held, and an unblock is
	// accepted meanwhile. When the held block is then refused, returning to the state from before
	// it would block the player again; the accepted unblock has to win, so the result is false.
	const FCase Cases[] = {
		{"a refused block after an accepted one", false, true, Refused, true, FLoopbackReply::Empty(204), true},
		{"a refused unblock after an accepted one", true, false, Refused, false, FLoopbackReply::Empty(204), false},
		{"two refused blocks", false, true, Refused, true, Refused, false},
		{"a block refused after an accepted unblock", true, true, Refused, false, FLoopbackReply::Empty(204), false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FStringNetId Player = Id(TEXT("ann"));
		// Brings the player to the state the case starts from. The cases feed one another: the
		// first leaves ann blocked as the second needs, the second and third leave her unblocked,
		// and so this runs for the fourth alone. Reordering them is fine, as this check adapts.
		if (Friends->IsPlayerBlocked(Me, Player) != Case.bBlockedBefore)
		{
			Backend.QueueReply(Case.bBlockedBefore ? "POST" : "DELETE", "/qo/api/public/blocklist/me/ann", FLoopbackReply::Empty(204));
			ASSERT_TRUE(Case.bBlockedBefore ? Friends->BlockPlayer(0, Player) : Friends->UnblockPlayer(0, Player));
			WaitForEvents(1);
		}
		ASSERT_EQ(Friends->IsPlayerBlocked(Me, Player), Case.bBlockedBefore);
		auto Start = [&](bool bBlock) { return bBlock ? Friends->BlockPlayer(0, Player) : Friends->UnblockPlayer(0, Player); };
		// The first is answered last.
		Backend.QueueReply(Case.bFirstBlocks ? "POST" : "DELETE", "/qo/api/public/blocklist/me/ann", FLoopbackReply(Case.First).Held());
		ASSERT_TRUE(Start(Case.bFirstBlocks));
		// Both requests may use the same method and path, so the first must have taken its held
		// reply before the second reply is queued. Otherwise the two could swap answers.
		ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
		Backend.QueueReply(Case.bSecondBlocks ? "POST" : "DELETE", "/qo/api/public/blocklist/me/ann", Case.Second);
		ASSERT_TRUE(Start(Case.bSecondBlocks));
		// This is the event of the second request; the one after the release belongs to the first.
		WaitForEvents(1);
		Backend.ReleaseAllHeld();
		WaitForEvents(1);
		EXPECT_EQ(Friends->IsPlayerBlocked(Me, Player), Case.bBlockedAfter);
	}

	// A block-list answer that lands while a block is in flight keeps the block showing.
	Backend.QueueReply("GET", "/qo/api/public/blocklist/me", FLoopbackReply::Json(200, R"({"blockedUsers":["x"]})").Held());
	ASSERT_TRUE(Friends->QueryBlockedPlayers(Me));
	ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
	Backend.QueueReply("POST", "/qo/api/public/blocklist/me/bob", FLoopbackReply::Empty(204).Held());
	ASSERT_TRUE(Friends->BlockPlayer(0, Id(TEXT("bob"))));
	// Two answers are held now, the list, which knows nothing of bob, and his block. They are
	// released one at a time to put the list first.
	ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 2; }));
	ASSERT_TRUE(Backend.ReleaseHeld("/qo/api/public/blocklist/me"));
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("QueryBlocked me 1 ")});
	// The answer replaced the old list with x, and bob was added after it because his block is
	// still waiting for an answer.
	EXPECT_EQ(Blocked(), (TArray<FString>{TEXT("x"), TEXT("bob")}));
	Backend.ReleaseAllHeld();
	WaitForEvents(1);
	// The confirmed block does not add bob a second time.
	EXPECT_EQ(Blocked(), (TArray<FString>{TEXT("x"), TEXT("bob")}));

	// Two reads in flight: the older answer, landing last, does not replace the newer list.
	Backend.QueueReply("GET", "/qo/api/public/friends/me", FLoopbackReply::Json(200, R"([{"accountId":"old","status":"ACCEPTED"}])").Held());
	ASSERT_TRUE(Friends->ReadFriendsList(0, TEXT("L"), RecordRead()));
	ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
	Backend.QueueReply("GET", "/qo/api/public/friends/me", FLoopbackReply::Json(200, R"([{"accountId":"new","status":"ACCEPTED"}])"));
	ASSERT_TRUE(Friends->ReadFriendsList(0, TEXT("L"), RecordRead()));
	EXPECT_EQ(WaitForEvents(2), (TArray<FString>{TEXT("FriendsChange 0"), TEXT("Read 0 1 L ")}));
	Backend.ReleaseAllHeld();
	// The older read still reports success to its caller, but without a FriendsChange, because it
	// did not alter the cache.
	EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("Read 0 1 L ")});
	EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("new:1")});
}

// A friends list read on the pool is the list read in place: same friends (each with the presence
// service), same events and log lines; a list that is not one fails alike.
TEST_F(FFriendsKovoTest, AListReadOffTheGameThreadIsAppliedAsOneReadInPlace)
{
	// Besides Ann this holds three entries that yield no friend: one without an id, a number and a
	// null. Both ways of reading have to skip them alike.
	std::string Big = R"([{"accountId":"Ann","status":"ACCEPTED","direction":"OUTBOUND"},{"status":"ACCEPTED"},7,null,)";
	for (int Index = 0; Index < 300; ++Index)
	{
		// Mixes the statuses and directions by index: f0 is pending outbound, f1 accepted inbound,
		// f3 pending inbound.
		Big += R"({"accountId":"f)" + std::to_string(Index) + R"(","status":")" + (Index % 3 ? "ACCEPTED" : "PENDING") + R"(","direction":")" +
			(Index % 2 ? "INBOUND" : "OUTBOUND") + R"("},)";
	}
	Big += R"({"accountId":"dee","status":"accepted"}])";
	const std::pair<const char*, std::string> Answers[] = {{"a list", Big}, {"an empty list", "[]"}, {"no list", R"({"accountId":"Ann"})"}};
	for (const auto& [Name, Body] : Answers)
	{
		SCOPED_TRACE(Name);
		// A standing reply, because the comparison below reads the same body more than once.
		Backend.SetReply("GET", "/qo/api/public/friends/me", FLoopbackReply::Json(200, Body));
		// The helper gets four steps: reset, start, a test for being done, and a snapshot. Done
		// means two events, or one that begins with "Read", since a failed read fires no
		// FriendsChange; a lone FriendsChange means the completion is still to come.
		const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log,
			{[this] { Events.Reset(); },
				[this] { ASSERT_TRUE(Friends->ReadFriendsList(0, TEXT("default"), RecordRead())); },
				[this] { return Events.Num() == 2 || (Events.Num() == 1 && Events[0].StartsWith(TEXT("Read"))); },
				[this] {
					TArray<FString> Out = Events;
					TArray<TSharedRef<FOnlineFriend>> List;
					Friends->GetFriendsList(0, FString(), List);
					for (const TSharedRef<FOnlineFriend>& Friend : List)
					{
						// Status, Direction and PresenceService belong to the concrete record and
						// not to the interface, so the cast is needed to compare them.
						const FOnlineFriendKovo& Record = static_cast<const FOnlineFriendKovo&>(*Friend);
						Out.Add(FString::Printf(TEXT("%s %s %s %d %d"), *Record.UserId->ToString(), *Record.Status, *Record.Direction,
							static_cast<int32>(Record.GetInviteStatus()), Record.PresenceService.IsValid() ? 1 : 0));
					}
					return Out;
				}});
		// Guards the index 2 used below: the first two entries are the events, and the third is
		// the first friend.
		ASSERT_GT(Transcript.Num(), 2);
		// This compares pointers and not text. It works because Name is bound to the pair stored
		// in Answers.
		if (Name == Answers[0].first)
		{
			EXPECT_EQ(Utf8(Transcript[2]), "Ann ACCEPTED OUTBOUND 1 1") << "with the presence service";
		}
		EXPECT_EQ(Utf8(Transcript[0]), Name == Answers[0].first || Name == Answers[1].first ? "FriendsChange 0" : "Read 0 0 default Invalid response payload={\"accountId\":\"Ann\"}");
	}
	// 300 generated entries, Ann, dee and the three without a friend make 305; the count is again
	// of entries and not of friends.
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: You have 305 friends.")));
}

// The account logs out, and another logs in or nobody does, while the list is read: the read is
// dropped, and the error names the account rather than quoting the list.
TEST_F(FFriendsKovoTest, AnAccountSwitchDuringTheReadDropsWhatWasRead)
{
	for (const bool bNextLogsIn : {true, false})
	{
		SCOPED_TRACE(bNextLogsIn ? "another account logs in" : "nobody logs in");
		Backend.SetReply("GET", "/qo/api/public/friends/me", FLoopbackReply::Json(200, R"([{"accountId":"friend-of-first","status":"ACCEPTED"}])"));
		// Keeps the pool from working, so the answer can arrive and then wait unread while the
		// account is changed.
		FScopedPoolHold Hold(true);
		{
			// The mode is needed just while the request starts, so its scope ends before the
			// logins below.
			FScopedReadMode Mode(true);
			ASSERT_TRUE(Friends->ReadFriendsList(0, TEXT("L"), RecordRead()));
		}
		// The answer is in and queued for reading. Removing the user before this point would test
		// a late answer and not a late read.
		ASSERT_TRUE(Pump([] { return FHttpManager::GetNumResponsesBeingRead() == 1; }));
		Identity->RemoveLocalUser(0);
		if (bNextLogsIn)
		{
			LogInUser(0, TEXT("second"), TEXT("SecondUserTokenSecret"));
		}
		// Only now may the body be read, after the account that asked for it has gone.
		Hold.Release();
		EXPECT_EQ(WaitForEvents(1), TArray<FString>{TEXT("Read 0 0 L Answer dropped: UserId=me is no longer logged in at LocalUserNum=0")});
		// The body parsed well and was dropped for another reason, so no warning may quote the
		// friend's id from it.
		EXPECT_EQ(Log.CountLines(TEXT("friend-of-first"), ELogVerbosity::Warning), 0) << Utf8(Log.GetText());
		EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("<no list>")});
		Identity->RemoveLocalUser(0);
		LogInUser(0, TEXT("me"), UserToken);
		// A dropped read is not saved up for the account that asked, so logging in again means
		// reading the list again.
		EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("<no list>")}) << "nor is it kept for the first account";
	}
}

// The account logs out while its block list or recent players are read: nothing of them is kept
// for it, read in place or on the pool.
TEST_F(FFriendsKovoTest, BlockAndRecentListsThatArriveAfterALogoutAreDropped)
{
	const FStringNetId Me = Id(TEXT("me"));
	const TCHAR* Dropped = TEXT("Answer dropped: UserId=me is no longer logged in at LocalUserNum=0");
	// The two passes log out at different moments. In place, the answers reach the client after
	// the logout; on the pool they arrive before it and are read after it.
	for (const bool bOffThread : {false, true})
	{
		SCOPED_TRACE(bOffThread ? "read on the pool" : "read in place");
		Backend.QueueReply("GET", "/qo/api/public/blocklist/me", FLoopbackReply::Json(200, R"({"blockedUsers":["late"]})").Held());
		Backend.QueueReply("GET", "/qo/api/public/list/pve/me/recentPlayers",
			FLoopbackReply::Json(200, R"([{"accountId":"late","lastSeen":"2029-03-04T05:06:07.000Z"}])").Held());
		{
			FScopedReadMode Mode(bOffThread);
			ASSERT_TRUE(Friends->QueryBlockedPlayers(Me));
			ASSERT_TRUE(Friends->QueryRecentPlayers(Me, TEXT("pve")));
		}
		ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 2; }));
		// Holds nothing when reading in place, so one sequence of steps serves both passes.
		FScopedPoolHold Hold(bOffThread);
		if (bOffThread)
		{
			// Both answers are in and wait to be read when the account logs out.
			Backend.ReleaseAllHeld();
			ASSERT_TRUE(Pump([] { return FHttpManager::GetNumResponsesBeingRead() == 2; }));
		}
		Identity->RemoveLocalUser(0);
		// Does its work when reading in place; on the pool the answers were released above, before
		// the logout.
		Backend.ReleaseAllHeld();
		Hold.Release();
		TArray<FString> Got = WaitForEvents(2);
		// The two answers may finish in either order, so they are sorted before the comparison.
		Got.Sort();
		EXPECT_EQ(Got, (TArray<FString>{FString(TEXT("QueryBlocked me 0 ")) + Dropped, FString(TEXT("QueryRecent me pve 0 ")) + Dropped}));
		// Needed for the checks and for the next pass, whose queries are made as "me" again.
		LogInUser(0, TEXT("me"), UserToken);
		EXPECT_EQ(Blocked(), TArray<FString>{TEXT("<no list>")});
		TArray<TSharedRef<FOnlineRecentPlayer>> Recent;
		EXPECT_FALSE(Friends->GetRecentPlayers(Me, TEXT("pve"), Recent));
	}
}

// Block lists and recent players read on the pool are the lists read in place, and answers that
// are no lists fail alike.
TEST_F(FFriendsKovoTest, BlockAndRecentListsReadOffTheGameThreadAreAppliedAsOnesReadInPlace)
{
	const FStringNetId Me = Id(TEXT("me"));
	// Starts with a player in two spellings and an empty id, and "b7" is repeated at the end, so
	// both ways of reading must skip and merge alike.
	std::string Blocks = R"({"blockedUsers":["A","","a",)";
	std::string Recent = R"([{"lastSeen":"2029-03-04T05:06:07.000Z"},7,)";
	for (int Index = 0; Index < 200; ++Index)
	{
		Blocks += "\"b" + std::to_string(Index) + "\",";
		// 10 + Index % 50 runs from 10 to 59, which keeps the seconds at two digits and within a
		// minute, so each time stamp is valid.
		Recent += R"({"accountId":"r)" + std::to_string(Index) + R"(","lastSeen":"2029-03-04T05:06:)" + std::to_string(10 + Index % 50) + R"(.000Z"},)";
	}
	Blocks += R"("b7"]})";
	// r7 comes twice with different times. The test does not say which one wins, but the snapshot
	// prints the time, so both ways must choose the same.
	Recent += R"({"accountId":"r7","lastSeen":"2030-01-01T00:00:00.000Z"}])";
	struct FCase
	{
		const char* Name;
		std::string Path;
		std::string Body;
		std::function<void()> Start;
		const char* Event;
	};
	// Each kind of answer that is no list follows a good one, so the snapshot after the failure
	// still shows the earlier list, and losing it would be noticed.
	const FCase Cases[] = {
		{"block list", "/qo/api/public/blocklist/me", Blocks, [&] { Friends->QueryBlockedPlayers(Me); }, "QueryBlocked me 1 "},
		{"no block list", "/qo/api/public/blocklist/me", "[1]", [&] { Friends->QueryBlockedPlayers(Me); }, "QueryBlocked me 0 Invalid response payload=[1]"},
		{"recent players", "/qo/api/public/list/pve/me/recentPlayers", Recent, [&] { Friends->QueryRecentPlayers(Me, TEXT("pve")); }, "QueryRecent me pve 1 "},
		{"no recent players", "/qo/api/public/list/pve/me/recentPlayers", R"({"value":[]})", [&] { Friends->QueryRecentPlayers(Me, TEXT("pve")); },
			"QueryRecent me pve 0 Invalid response payload={\"value\":[]}"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.SetReply("GET", Case.Path, FLoopbackReply::Json(200, Case.Body));
		const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log,
			{[this] { Events.Reset(); }, Case.Start, [this] { return Events.Num() == 1; },
				[&] {
					// Takes in both caches whichever query ran, so a block-list answer that
					// disturbed the recent players would show as well.
					TArray<FString> Out = Events;
					Out.Append(Blocked());
					TArray<TSharedRef<FOnlineRecentPlayer>> Players;
					Friends->GetRecentPlayers(Me, TEXT("pve"), Players);
					for (const TSharedRef<FOnlineRecentPlayer>& Player : Players)
					{
						Out.Add(Player->GetUserId()->ToString() + TEXT(" ") + Player->GetLastSeen().ToIso8601());
					}
					return Out;
				}});
		ASSERT_FALSE(Transcript.IsEmpty());
		EXPECT_EQ(Utf8(Transcript[0]), Case.Event);
	}
	// "A" and b0 to b199 make 201; the empty id, "a" and the second "b7" add nothing.
	EXPECT_EQ(Blocked().Num(), 201);
	// Counts entries: 200 generated, the one without an id, the number 7 and the repeated r7.
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: You have 203 recent players.")));
}
