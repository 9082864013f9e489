// Finding sessions: the matchmaking search, the single-session and friend look-ups, joining and
// connect strings, through libcurl against the loopback backend.
#include "SessionKovoTestFixture.h"

#include "AnswerReadTestFixtures.h"
#include "HttpManager.h"
#include "Misc/App.h"
#include "OnlineSessionAsyncKovo.h"
#include "SocketSubsystem.h"

using namespace KovoSessionTests;
using namespace KovoAnswerReadTests;

namespace
{
	// Built from SessionPath, an inline variable defined earlier in this translation unit, so
	// SessionPath is already initialised when this line runs at start-up.
	const std::string SearchPath = SessionPath + "/matchMakingRequest";

	// Joins the parts with CRLF and puts none at the end, to match the pretty-printed request body
	// byte for byte: {"{", "}"} gives "{", CRLF, "}". The separator depends on Result being
	// non-empty, so an empty first part would add no line break.
	std::string Lines(std::initializer_list<const char*> Parts)
	{
		std::string Result;
		for (const char* Part : Parts)
		{
			Result += Result.empty() ? "" : "\r\n";
			Result += Part;
		}
		return Result;
	}

	/** A session document as the service lists it. */
	std::string Listed(const std::string& Id, int BuildId, const std::string& Address = "2130706433", const std::string& LastUpdated = "",
		bool bJoinInProgress = true)
	{
		// Starts from the stored document and edits its text. The needles must match
		// CreatedSessionJson character for character: if one is missing, find gives npos and
		// replace throws std::out_of_range. The counts 19, 26 and 22 are the lengths of the
		// needles, so a changed needle needs a changed count.
		std::string Json = CreatedSessionJson(Id, "owner-" + Id, Address);
		Json.replace(Json.find("\"buildUniqueId\":\"0\""), 19, "\"buildUniqueId\":\"" + std::to_string(BuildId) + "\"");
		if (!bJoinInProgress)
		{
			// A closed session loses both flags together, which is how the tests get a result that
			// is valid but not joinable.
			Json.replace(Json.find("\"allowJoinInProgress\":true"), 26, "\"allowJoinInProgress\":false");
			Json.replace(Json.find("\"shouldAdvertise\":true"), 22, "\"shouldAdvertise\":false");
		}
		if (!LastUpdated.empty())
		{
			// Position 1 is just after the opening brace, so the new field goes first and brings
			// its own trailing comma. Without a date the field is left out altogether rather than
			// sent empty.
			Json.insert(1, "\"lastUpdated\":\"" + LastUpdated + "\",");
		}
		return Json;
	}

	// Text is taken by value, so the caller's string stays as it was. The first match alone is
	// replaced, and a From that does not occur makes replace throw.
	std::string Replaced(std::string Text, const std::string& From, const std::string& To)
	{
		Text.replace(Text.find(From), From.size(), To);
		return Text;
	}

	/**
	 * A list of Count entries of every kind: usable sessions (with attributes of each type and a
	 * few that do not read), others rejected for each reason, documents without settings, entries
	 * that are no session, and one session listed again and again.
	 */
	std::string MixedSessionList(int32 Count)
	{
		std::string Out = "[";
		for (int32 Index = 0; Index < Count; ++Index)
		{
			const std::string Id = "s" + std::to_string(Index);
			std::string Entry;
			// The kinds repeat every eight entries, so a Count divisible by eight holds the same
			// number of each. With 240 entries there are 30 of each kind; kinds 0 and 6 are the
			// usable ones, which gives the 60 valid results expected below.
			switch (Index % 8)
			{
			case 0:
				// The day is 1 + Index % 9: s0 gets 2030-01-01, s8 gets 2030-01-09 and s16 gets
				// 2030-01-08. The 9th is the latest date, and s80, s152 and s224 share it with s8,
				// so a friend look-up that delivers s8 also shows that the first of equal dates is
				// kept. The last two attributes lack a known type suffix and should each log a
				// parse failure.
				Entry = Replaced(Listed(Id, 4242, "2130706433", "2030-01-0" + std::to_string(1 + Index % 9) + "T10:00:00Z"), "\"attributes\":{}",
					"\"attributes\":{\"MAPNAME_s\":\"DM-" + Id + "\",\"LEVEL_i\":" + std::to_string(Index) +
						",\"RATE_f\":1.5,\"RANKED_b\":true,\"plain\":1,\"odd_q\":2}");
				break;
			case 1:
				Entry = Listed(Id, 7);
				break;
			case 2:
				Entry = Listed(Id, 4242, "not-an-address");
				break;
			case 3:
				// Both the presence flag and build 1 would rule this entry out. The log line
				// expected for s3 names presence, so this also pins which reason is reported when
				// two apply.
				Entry = Replaced(Listed(Id, 1), "\"usesPresence\":false", "\"usesPresence\":true");
				break;
			case 4:
				// None of the settings fields are present here. The entry then counts as build 0
				// and is rejected for that, after a line saying that the settings could not be
				// read.
				Entry = "{\"id\":\"" + Id + "\",\"ownerId\":\"o\",\"serverAddress\":\"10.0.0.1\",\"serverPort\":7777,\"openPublicPlayers\":2}";
				break;
			case 5:
				// Index 5 gives a number and index 13 gives null, alternating from there on, so
				// both sorts of non-object appear in the list.
				Entry = Index % 16 == 5 ? "17" : "null";
				break;
			case 6:
				// The same id comes back in every group of eight. Repeats are not merged: each one
				// is expected as a result of its own. 167772165 is 0x0A000005, or 10.0.0.5.
				Entry = Listed("again", 4242, "167772165");
				break;
			default:
				// Without its id the entry is rejected under the name InvalidSession, the text
				// that an empty result's id gives.
				Entry = Replaced(Listed(Id, 4242), "\"id\":\"" + Id + "\",", "");
				break;
			}
			Out += (Index ? "," : "") + Entry;
		}
		return Out + "]";
	}

	/** A search whose results start from settings of its own. */
	class FSearchWithDefaults : public FOnlineSessionSearch
	{
	public:
		// The values are picked to show what reading a document does to defaults. 99 connections
		// must give way to the document's 4, while the LAN flag and REGION, which the document
		// does not mention, must survive. LEVEL is replaced, together with its advertisement type,
		// only where an entry has a LEVEL_i attribute.
		TSharedPtr<FOnlineSessionSettings> GetDefaultSessionSettings() const override
		{
			TSharedPtr<FOnlineSessionSettings> Defaults = MakeShared<FOnlineSessionSettings>();
			Defaults->NumPublicConnections = 99;
			Defaults->bIsLANMatch = true;
			Defaults->Set(FName(TEXT("REGION")), FString(TEXT("default-region")), EOnlineDataAdvertisementType::ViaOnlineService);
			Defaults->Set(FName(TEXT("LEVEL")), static_cast<int32>(-1), EOnlineDataAdvertisementType::DontAdvertise);
			return Defaults;
		}
	};

	/** Everything a search result holds, on one line. */
	FString ResultText(const FOnlineSessionSearchResult& Result)
	{
		const FOnlineSession& Session = Result.Session;
		const FOnlineSessionSettings& Settings = Session.SessionSettings;
		// The cast relies on the session info having been made by this subsystem. Missing info or
		// a missing address prints as "-", so rejected and empty results can be printed too.
		const FOnlineSessionInfoKovo* Info = static_cast<const FOnlineSessionInfoKovo*>(Session.SessionInfo.Get());
		FString Text = FString::Printf(TEXT("%s host=%s updated=%s owner=%s/%s ping=%d open=%d/%d max=%d/%d build=%d flags="), *Result.GetSessionIdStr(),
			Info && Info->HostAddr.IsValid() ? *Info->HostAddr->ToString(true) : TEXT("-"), Info ? *Info->LastUpdated : TEXT("-"),
			Session.OwningUserId.IsValid() ? *Session.OwningUserId->ToString() : TEXT("-"), *Session.OwningUserName, Result.PingInMs,
			Session.NumOpenPublicConnections, Session.NumOpenPrivateConnections, Settings.NumPublicConnections, Settings.NumPrivateConnections,
			Settings.BuildUniqueId);
		// The order of this list is the order of the digits in the expected texts. For example
		// 111001000 means advertised, join in progress, LAN and invites are on, and the other five
		// are off.
		for (const bool bFlag : {Settings.bShouldAdvertise, Settings.bAllowJoinInProgress, Settings.bIsLANMatch, Settings.bIsDedicated, Settings.bUsesStats,
				 Settings.bAllowInvites, Settings.bUsesPresence, Settings.bAllowJoinViaPresence, Settings.bAllowJoinViaPresenceFriendsOnly})
		{
			Text += bFlag ? TEXT("1") : TEXT("0");
		}
		for (const auto& Pair : Settings.Settings)
		{
			// A name is spelt as the process first met it: upper case for every spelling.
			Text += FString::Printf(TEXT(" %s=%s(%s)"), *Pair.Key.ToString().ToUpper(), *Pair.Value.Data.ToString(),
				EOnlineDataAdvertisementType::ToString(Pair.Value.AdvertisementType));
		}
		return Text;
	}

	/** Not compared: the task thread logs its requests in its own time, and a task's run time counts the frames it waited. */
	bool IsComparedLine(const FString& Line)
	{
		return !Line.Contains(TEXT("KOVO: Sending ")) && !Line.Contains(TEXT("' completed in "));
	}
}

class FSessionSearchTest : public FSessionKovoTest
{
protected:
	// The base SetUp has to come first because it fetches Sessions, to which the delegates are
	// added. Build 4242 is both what a search sends as its build id and what results are checked
	// against, so documents listed with another build are rejected.
	void SetUp() override
	{
		FSessionKovoTest::SetUp();
		FApp::SetBuildUniqueId(4242);
		Sessions->AddOnFindSessionsCompleteDelegate_Handle(
			FOnFindSessionsCompleteDelegate::CreateLambda([this](bool bOk) { Events.Add(FString::Printf(TEXT("Find %d"), bOk ? 1 : 0)); }));
		Sessions->AddOnCancelFindSessionsCompleteDelegate_Handle(
			FOnCancelFindSessionsCompleteDelegate::CreateLambda([this](bool bOk) { Events.Add(FString::Printf(TEXT("Cancel %d"), bOk ? 1 : 0)); }));
		Sessions->AddOnJoinSessionCompleteDelegate_Handle(FOnJoinSessionCompleteDelegate::CreateLambda([this](FName Name, EOnJoinSessionCompleteResult::Type Result) {
			Events.Add(FString::Printf(TEXT("Join %s %s"), *Name.ToString(), EOnJoinSessionCompleteResult::ToString(Result)));
		}));
		// This delegate is registered for local user 0, the one the base fixture logs in. The
		// recorded text holds the user number, the success flag and the session id, which is
		// InvalidSession for an empty result.
		Sessions->AddOnFindFriendSessionCompleteDelegate_Handle(0, FOnFindFriendSessionCompleteDelegate::CreateLambda(
			[this](int32 LocalUserNum, bool bOk, const FOnlineSessionSearchResult& Result) {
				Events.Add(FString::Printf(TEXT("Friend %d %d %s"), LocalUserNum, bOk ? 1 : 0, *Result.GetSessionIdStr()));
			}));
	}

	void TearDown() override
	{
		// The build id is process-wide, so it is put back to 0 here; otherwise tests of other
		// fixtures in the same run would see 4242.
		FApp::SetBuildUniqueId(0);
		FSessionKovoTest::TearDown();
	}

	// Makes a fresh delegate for every call, as single look-ups take theirs as an argument instead
	// of using a registered one. It captures this, so the look-up has to finish before the fixture
	// goes away.
	FOnSingleSessionResultCompleteDelegate SingleDelegate()
	{
		return FOnSingleSessionResultCompleteDelegate::CreateLambda([this](int32 LocalUserNum, bool bOk, const FOnlineSessionSearchResult& Result) {
			Events.Add(FString::Printf(TEXT("Single %d %d %s"), LocalUserNum, bOk ? 1 : 0, *Result.GetSessionIdStr()));
		});
	}

	// Dereferences both the session info and its address, so pass it only results that were
	// accepted with a valid host.
	static FString HostOf(const FOnlineSessionSearchResult& Result)
	{
		return static_cast<const FOnlineSessionInfoKovo&>(*Result.Session.SessionInfo).HostAddr->ToString(true);
	}
};

TEST_F(FSessionSearchTest, ASearchPostsItsCriteriaAndKeepsOnlyUsableResults)
{
	// Six entries, one of them usable. Build 0 is no wildcard: it is rejected just like build 7.
	// The number and the string are no sessions, yet they still count towards the total of 6 in
	// the log.
	Backend.QueueReply("POST", SearchPath,
		FLoopbackReply::Json(200, "[" + Listed("good", 4242) + "," + Listed("build-zero", 0) + "," + Listed("other-build", 7) + "," +
									  Listed("no-address", 4242, "0.0.0.0") + ",17,\"text\"]"));
	TSharedRef<FOnlineSessionSearch> Search = MakeShared<FOnlineSessionSearch>();
	Search->MaxSearchResults = 20;
	// The special keys from here to the excluded ids become top-level fields of the request
	// instead of entries in its criteria list.
	Search->QuerySettings.Set(SEARCH_KEY_DEDICATED_ONLY, true, EOnlineComparisonOp::Equals);
	// Empty-only and non-empty-only contradict each other. The empty one wins and is sent as
	// maxCurrentPlayers 0; the other is dropped with a warning.
	Search->QuerySettings.Set(SEARCH_KEY_EMPTY_SERVERS_ONLY, true, EOnlineComparisonOp::Equals);
	Search->QuerySettings.Set(SEARCH_KEY_NONEMPTY_SERVERS_ONLY, true, EOnlineComparisonOp::Equals);
	Search->QuerySettings.Set(SEARCH_KEY_MIN_SLOTS_AVAILABLE, static_cast<int32>(2), EOnlineComparisonOp::Equals);
	// The list is split at semicolons and empty pieces are dropped, so "a;;b" is sent as "a" and
	// "b".
	Search->QuerySettings.Set(SEARCH_KEY_EXCLUDE_UNIQUE_IDS, FString(TEXT("a;;b")), EOnlineComparisonOp::Equals);
	// Neither the map name nor the presence key may show up in the request: the exact body
	// comparison below has no place for them.
	Search->QuerySettings.Set(SEARCH_KEY_MAPNAME, FString(TEXT("DM-Deck")), EOnlineComparisonOp::Equals);
	Search->QuerySettings.Set(SEARCH_KEY_PRESENCE, true, EOnlineComparisonOp::Equals);
	// Other keys turn into criteria, with the name in upper case and a suffix for the value's
	// type: the string GameMode becomes GAMEMODE_s and the integer Level becomes LEVEL_i. An In
	// comparison splits its string into an array.
	Search->QuerySettings.Set(FName(TEXT("GameMode")), FString(TEXT("CTF")), EOnlineComparisonOp::Equals);
	Search->QuerySettings.Set(FName(TEXT("Modes")), FString(TEXT("CTF;DM")), EOnlineComparisonOp::In);
	Search->QuerySettings.Set(FName(TEXT("Level")), static_cast<int32>(5), EOnlineComparisonOp::GreaterThanEquals);
	// NotIn with an integer cannot be written as a token list, so this one is left out with a
	// warning while the rest of the search still goes ahead.
	Search->QuerySettings.Set(FName(TEXT("Bad")), static_cast<int32>(1), EOnlineComparisonOp::NotIn);

	EXPECT_TRUE(Sessions->FindSessions(0, Search));
	// Checked before any pumping: the state changes inside the call, not when the answer comes.
	EXPECT_EQ(Search->SearchState, EOnlineAsyncTaskState::InProgress);
	ASSERT_TRUE(WaitForEvent(TEXT("Find 1")));

	const std::vector<FLoopbackRequest> Requests = RequestsTo("POST", SearchPath);
	ASSERT_EQ(Requests.size(), 1u);
	// The request must carry the user's token. The fixture also sets up a server token with a
	// different text, so a mix-up would show here.
	EXPECT_EQ(Requests[0].GetHeader("Authorization"), "bearer " + Utf8(HostToken));
	// Compares the whole text, so field order, tabs and CRLF line ends are part of what is tested.
	EXPECT_EQ(Requests[0].Body,
		Lines({"{", "\t\"criteria\": [", "\t\t{", "\t\t\t\"type\": \"EQUAL\",", "\t\t\t\"key\": \"GAMEMODE_s\",", "\t\t\t\"value\": \"CTF\"", "\t\t},",
			"\t\t{", "\t\t\t\"type\": \"IN\",", "\t\t\t\"key\": \"MODES_s\",", "\t\t\t\"value\": [", "\t\t\t\t\"CTF\",", "\t\t\t\t\"DM\"", "\t\t\t]", "\t\t},",
			"\t\t{", "\t\t\t\"type\": \"GREATER_THAN_OR_EQUAL\",", "\t\t\t\"key\": \"LEVEL_i\",", "\t\t\t\"value\": 5", "\t\t}", "\t],",
			"\t\"requireDedicated\": true,", "\t\"maxCurrentPlayers\": 0,", "\t\"openPlayersRequired\": 2,", "\t\"excludePlayers\": [", "\t\t\"a\",",
			"\t\t\"b\"", "\t],", "\t\"buildUniqueId\": \"4242\",", "\t\"maxResults\": 20", "}"}));
	EXPECT_TRUE(Log.HasLine(TEXT("Can't have empty and non-empty search criteria at the same time!  Ignoring non-empty."), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Unable to write tokenized search parameter Value=1 : NotIn"), ELogVerbosity::Warning));
	// The caller's query is left as it was.
	EXPECT_EQ(Search->QuerySettings.SearchParams.Num(), 11);

	EXPECT_EQ(Search->SearchState, EOnlineAsyncTaskState::Done);
	ASSERT_EQ(Search->SearchResults.Num(), 1);
	EXPECT_EQ(Search->SearchResults[0].GetSessionIdStr(), FString(TEXT("good")));
	EXPECT_EQ(HostOf(Search->SearchResults[0]), FString(TEXT("127.0.0.1:7777")));
	// No ping is measured for these results; 9999 is the value they are expected to carry.
	EXPECT_EQ(Search->SearchResults[0].PingInMs, 9999);
	EXPECT_TRUE(Log.HasLine(TEXT("Rejecting search result [build-zero]: invalid build id 4242 != 0")));
	EXPECT_TRUE(Log.HasLine(TEXT("Rejecting search result [other-build]: invalid build id 4242 != 7")));
	EXPECT_TRUE(Log.HasLine(TEXT("Rejecting search result [no-address]: invalid host addr")));
	EXPECT_TRUE(Log.HasLine(TEXT("Num Valid / Total Search Results 1 / 6")));
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Find 1")}));
}

TEST_F(FSessionSearchTest, OneSearchAtATimeAndCancelledAnswersAreIgnored)
{
	// The delay keeps the first search outstanding while the second one is refused and the cancel
	// is made.
	Backend.QueueReply("POST", SearchPath, FLoopbackReply::Json(200, "[" + Listed("late", 4242) + "]").WithDelay(std::chrono::milliseconds(100)));
	TSharedRef<FOnlineSessionSearch> First = MakeShared<FOnlineSessionSearch>();
	TSharedRef<FOnlineSessionSearch> Second = MakeShared<FOnlineSessionSearch>();
	EXPECT_TRUE(Sessions->FindSessions(0, First));
	EXPECT_FALSE(Sessions->FindSessions(0, Second)) << "a second search while one is pending is refused";
	// A refused search object is left untouched, which is why Second can be used for a real search
	// further down.
	EXPECT_EQ(Second->SearchState, EOnlineAsyncTaskState::NotStarted);
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Ignoring game search request while another search is pending"), ELogVerbosity::Warning));

	EXPECT_TRUE(Sessions->CancelFindSessions());
	// Cancelling marks the search as failed at once, but its Find event follows later, when the
	// request is finished and its result is ignored. Hence the order Cancel 1, Find 0 in the event
	// list.
	EXPECT_EQ(First->SearchState, EOnlineAsyncTaskState::Failed);
	ASSERT_TRUE(WaitForEvent(TEXT("Find 0")));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Search cancelled, find session result ignored."), ELogVerbosity::Display));
	EXPECT_TRUE(First->SearchResults.IsEmpty());

	// Nothing to cancel: false, and the cancel delegates say so.
	EXPECT_FALSE(Sessions->CancelFindSessions());
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Cancel 1"), TEXT("Find 0"), TEXT("Cancel 0")}));

	// A JSON object is not a list of sessions.
	Backend.QueueReply("POST", SearchPath, FLoopbackReply::Json(200, Listed("object", 4242)));
	EXPECT_TRUE(Sessions->FindSessions(0, Second));
	// Waits for a fourth event instead of for "Find 0", because that text is already recorded from
	// the cancelled search and WaitForEvent would return at once.
	ASSERT_TRUE(PumpUntil([&] { return Events.Num() == 4; }));
	EXPECT_EQ(Events.Last(), FString(TEXT("Find 0")));
	EXPECT_EQ(Second->SearchState, EOnlineAsyncTaskState::Failed);
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: FindSession request failed. Invalid response payload={"), ELogVerbosity::Warning));
}

TEST_F(FSessionSearchTest, ASingleSessionIsReadByItsIdAndJudgedJoinable)
{
	// The success flag and the result are separate answers. A 204 or a rejected document is a
	// success with an empty result, a session that is not joinable is a failure that still names
	// the session, and a service or parse error is a failure with an empty result.
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const TCHAR* Event;
	};
	const FCase Cases[] = {
		{"joinable", FLoopbackReply::Json(200, Listed("s/1", 4242)), TEXT("Single 0 1 s/1")},
		{"no content", FLoopbackReply::Empty(204), TEXT("Single 0 1 InvalidSession")},
		{"not joinable", FLoopbackReply::Json(200, Listed("s/1", 4242, "2130706433", "", false)), TEXT("Single 0 0 s/1")},
		{"rejected result", FLoopbackReply::Json(200, Listed("s/1", 1)), TEXT("Single 0 1 InvalidSession")},
		{"service error", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.common.not_found", "no", 1004)), TEXT("Single 0 0 InvalidSession")},
		{"not json", FLoopbackReply::Text(200, "nope"), TEXT("Single 0 0 InvalidSession")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Emptied for each case, so that one event means this case's answer and not an earlier
		// one.
		Events.Empty();
		// The slash in the id "s/1" must be escaped to %2F, or the request would go to a different
		// path and miss the queued reply.
		Backend.QueueReply("GET", SessionPath + "/s%2F1", Case.Reply);
		EXPECT_TRUE(Sessions->FindSessionById(FUniqueNetIdString(HostAccount), FUniqueNetIdString(TEXT("s/1")), FUniqueNetIdString(), SingleDelegate()));
		ASSERT_TRUE(PumpUntil([&] { return Events.Num() == 1; }));
		EXPECT_EQ(Events[0], FString(Case.Event));
	}
	// One request per case shows that none was answered without asking the service and that the
	// 404 was not retried. The status check after it matters because of that same 404: a join that
	// gets one does change the connection status.
	EXPECT_EQ(RequestsTo("GET", SessionPath + "/s%2F1").size(), std::size(Cases));
	// No connection status is taken from a look-up.
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::GetConnectionStatus(*Subsystem), EOnlineServerConnectionStatus::Normal);
}

TEST_F(FSessionSearchTest, ALookUpAnswerAfterACancelNeverLandsInTheNextSearch)
{
	// The delays of 100 and 300 ms make the cancelled look-up's answer arrive while the next
	// search is still waiting for its own. That is the moment when a stale answer could be put
	// into the wrong search.
	Backend.QueueReply("GET", SessionPath + "/stale", FLoopbackReply::Json(200, Listed("stale", 4242)).WithDelay(std::chrono::milliseconds(100)));
	Backend.QueueReply("POST", SearchPath, FLoopbackReply::Json(200, "[" + Listed("fresh", 4242) + "]").WithDelay(std::chrono::milliseconds(300)));
	EXPECT_TRUE(Sessions->FindSessionById(FUniqueNetIdString(HostAccount), FUniqueNetIdString(TEXT("stale")), FUniqueNetIdString(), SingleDelegate()));
	// Refused because the first look-up is pending. The delegate fires inside the call, so its
	// event can be checked without pumping.
	EXPECT_FALSE(Sessions->FindSessionById(FUniqueNetIdString(HostAccount), FUniqueNetIdString(TEXT("other")), FUniqueNetIdString(), SingleDelegate()));
	EXPECT_EQ(Events.Last(), FString(TEXT("Single 0 0 InvalidSession"))) << "refused at once";
	EXPECT_TRUE(Sessions->CancelFindSessions());
	TSharedRef<FOnlineSessionSearch> Next = MakeShared<FOnlineSessionSearch>();
	EXPECT_TRUE(Sessions->FindSessions(0, Next));

	// Two Single events are due, the refusal and the cancelled look-up, plus the search's own
	// event. They are waited for together, since the test should not rest on which comes last.
	ASSERT_TRUE(PumpUntil([&] {
		return Events.FilterByPredicate([](const FString& Event) { return Event.StartsWith(TEXT("Single")); }).Num() == 2 && Events.Contains(TEXT("Find 1"));
	}));
	// Both look-ups must end as failures with an empty result; the session "stale" may not be
	// handed to its delegate after the cancel.
	EXPECT_EQ(Events.FilterByPredicate([](const FString& Event) { return Event == TEXT("Single 0 0 InvalidSession"); }).Num(), 2);
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: No search in progress, find single session request ignored."), ELogVerbosity::Display));
	ASSERT_EQ(Next->SearchResults.Num(), 1);
	EXPECT_EQ(Next->SearchResults[0].GetSessionIdStr(), FString(TEXT("fresh")));
}

TEST_F(FSessionSearchTest, AFriendsNewestJoinableSessionIsDelivered)
{
	// The latest date, 12:00, belongs to a session that is not joinable, so the one from 11:00
	// wins. The session without a date comes last in the list and must not replace a dated one.
	Backend.QueueReply("GET", SessionPath + "/findPlayer/friend-1",
		FLoopbackReply::Json(200, "[" + Listed("older", 4242, "2130706433", "2030-01-01T10:00:00Z") + ",42," +
									  Listed("newer", 4242, "2130706433", "2030-01-01T11:00:00Z") + "," +
									  Listed("closed", 4242, "2130706433", "2030-01-01T12:00:00Z", false) + "," + Listed("undated", 4242) + "]"));
	EXPECT_TRUE(Sessions->FindFriendSession(FUniqueNetIdString(HostAccount), FUniqueNetIdString(TEXT("friend-1"))));
	ASSERT_TRUE(PumpUntil([&] { return Events.Num() == 1; }));
	EXPECT_EQ(Events[0], FString(TEXT("Friend 0 1 newer")));
	// The number is a zero-based index among the results that were kept, not a position in the
	// answer: 42 is dropped, so "closed" is kept result 2 although it is entry 3. It still counts
	// as valid, hence 4 of 5.
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Session 2 invalid or not joinable")));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Num Valid / Total Search Results 4 / 5")));

	// Nothing joinable: success with an empty result; another search pending: refused at once.
	Backend.QueueReply("GET", SessionPath + "/findPlayer/friend-2", FLoopbackReply::Json(200, "[]"));
	EXPECT_TRUE(Sessions->FindFriendSession(0, FUniqueNetIdString(TEXT("friend-2"))));
	// The look-up for friend-2 has not been answered yet, so this one fails inside the call and
	// its event is recorded before friend-2's.
	EXPECT_FALSE(Sessions->FindFriendSession(0, FUniqueNetIdString(TEXT("friend-3"))));
	EXPECT_EQ(Events.Last(), FString(TEXT("Friend 0 0 InvalidSession")));
	ASSERT_TRUE(PumpUntil([&] { return Events.Num() == 3; }));
	EXPECT_EQ(Events.Last(), FString(TEXT("Friend 0 1 InvalidSession")));
}

TEST_F(FSessionSearchTest, JoiningASearchResultAsksTheServiceAndGivesTheConnectString)
{
	Backend.QueueReply("POST", SearchPath, FLoopbackReply::Json(200, "[" + Listed("sess/j", 4242, "167772165") + "]"));
	TSharedRef<FOnlineSessionSearch> Search = MakeShared<FOnlineSessionSearch>();
	ASSERT_TRUE(Sessions->FindSessions(0, Search));
	ASSERT_TRUE(WaitForEvent(TEXT("Find 1")));
	ASSERT_EQ(Search->SearchResults.Num(), 1);
	// A reference into the search's own array: the beacon port set on it below is also part of the
	// result passed to JoinSession.
	FOnlineSessionSearchResult& Result = Search->SearchResults[0];

	// Connect strings of the result: the game port, the beacon port, another port type.
	FString Connect;
	EXPECT_TRUE(Sessions->GetResolvedConnectString(Result, SESSION_PORT_GAME, Connect));
	EXPECT_EQ(Connect, FString(TEXT("10.0.0.5:7777")));
	// The document has no beacon port, so the default 15000 is used with the session's host
	// address.
	EXPECT_TRUE(Sessions->GetResolvedConnectString(Result, SESSION_PORT_BEACON, Connect));
	EXPECT_EQ(Connect, FString(TEXT("10.0.0.5:15000")));
	// A beacon port of 0 counts as not set and gives 15000 again, while 7787 below is taken as it
	// is.
	Result.Session.SessionSettings.Set(SETTING_KEY_BEACON_PORT, static_cast<int32>(0), EOnlineDataAdvertisementType::ViaOnlineService);
	EXPECT_TRUE(Sessions->GetResolvedConnectString(Result, SESSION_PORT_BEACON, Connect));
	EXPECT_EQ(Connect, FString(TEXT("10.0.0.5:15000")));
	Result.Session.SessionSettings.Set(SETTING_KEY_BEACON_PORT, static_cast<int32>(7787), EOnlineDataAdvertisementType::ViaOnlineService);
	EXPECT_TRUE(Sessions->GetResolvedConnectString(Result, SESSION_PORT_BEACON, Connect));
	EXPECT_EQ(Connect, FString(TEXT("10.0.0.5:7787")));
	// A marker text shows that a failed call leaves the output string alone, both for an unknown
	// port type and for an unknown session name.
	Connect = TEXT("untouched");
	EXPECT_FALSE(Sessions->GetResolvedConnectString(Result, FName(TEXT("VoicePort")), Connect));
	EXPECT_EQ(Connect, FString(TEXT("untouched")));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Invalid session info in search result to GetResolvedConnectString()"), ELogVerbosity::Warning));
	EXPECT_FALSE(Sessions->GetResolvedConnectString(FName(TEXT("Nope")), Connect));
	EXPECT_EQ(Connect, FString(TEXT("untouched")));

	const FName Game(TEXT("Game"));
	Backend.QueueReply("POST", SessionPath + "/sess%2Fj/join", FLoopbackReply::Empty(204));
	EXPECT_TRUE(Sessions->JoinSession(0, Game, Result));
	// The named session exists as soon as JoinSession returns, in the pending state, before the
	// service has agreed.
	EXPECT_EQ(Sessions->GetSessionState(Game), EOnlineSessionState::Pending);
	EXPECT_TRUE(Sessions->GetResolvedConnectString(Game, Connect)) << "known as soon as the join is pending";
	EXPECT_EQ(Connect, FString(TEXT("10.0.0.5:7777")));
	ASSERT_TRUE(WaitForEvent(TEXT("Join Game Success")));
	const std::vector<FLoopbackRequest> Joins = RequestsTo("POST", SessionPath + "/sess%2Fj/join");
	ASSERT_EQ(Joins.size(), 1u);
	// The joining account travels in the query string and the body stays empty. The path has the
	// id's slash escaped, as in the single look-up.
	EXPECT_EQ(Joins[0].Query, "accountId=host-account");
	EXPECT_EQ(Joins[0].Body, "");
	// The join event can come before the local player's registration is finished, so wait for the
	// pending operations to run out before counting players.
	ASSERT_TRUE(WaitForSessionIdle(Game));
	FNamedOnlineSession* Joined = Sessions->GetNamedSession(Game);
	ASSERT_NE(Joined, nullptr);
	ASSERT_EQ(Joined->RegisteredPlayers.Num(), 1);
	EXPECT_EQ(Joined->RegisteredPlayers[0]->ToString(), FString(HostAccount));
	EXPECT_EQ(RequestsTo("POST", SessionPath + "/sess%2Fj/players").size(), 0u) << "a client registers locally only";

	// The name is taken now.
	EXPECT_FALSE(Sessions->JoinSession(0, Game, Result));
	EXPECT_EQ(Events.Last(), FString(TEXT("Join Game UnknownError")));
	EXPECT_NE(Sessions->GetNamedSession(Game), nullptr);
}

TEST_F(FSessionSearchTest, JoinsThatCannotWorkFailCleanly)
{
	FOnlineSessionSearchResult Backend404;
	Backend404.Session.SessionInfo = MakeShared<FOnlineSessionInfoKovo>(MakeShared<FUniqueNetIdString>(TEXT("gone")));
	static_cast<FOnlineSessionInfoKovo&>(*Backend404.Session.SessionInfo).HostAddr = MakeShared<FInternetAddr>(0x0A000005u, 7777);
	Backend.QueueReply("POST", SessionPath + "/gone/join", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.common.not_found", "no", 1004)));
	EXPECT_TRUE(Sessions->JoinSession(0, FName(TEXT("A")), Backend404));
	ASSERT_TRUE(WaitForEvent(TEXT("Join A UnknownError")));
	// The session was added when the join began, so a refusal by the service has to take it out
	// again.
	EXPECT_EQ(Sessions->GetNamedSession(FName(TEXT("A"))), nullptr);
	EXPECT_EQ(FOnlineSubsystemKovoTestAccess::GetConnectionStatus(*Subsystem), EOnlineServerConnectionStatus::InvalidSession);

	// Not logged in at that player number; no session info; a LAN result without address.
	EXPECT_FALSE(Sessions->JoinSession(1, FName(TEXT("B")), Backend404));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Session (B) invalid user id (1)"), ELogVerbosity::Warning));
	EXPECT_FALSE(Sessions->JoinSession(0, FName(TEXT("C")), FOnlineSessionSearchResult()));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Invalid session info on search result"), ELogVerbosity::Warning));
	FOnlineSessionSearchResult LanWithoutInfo;
	LanWithoutInfo.Session.SessionSettings.bIsLANMatch = true;
	EXPECT_FALSE(Sessions->JoinSession(0, FName(TEXT("D")), LanWithoutInfo));
	EXPECT_EQ(Sessions->GetNumSessions(), 0);
	// Every failed join reports exactly once and in call order, also those that are refused before
	// a request is made.
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Join A UnknownError"), TEXT("Join B UnknownError"), TEXT("Join C UnknownError"), TEXT("Join D UnknownError")}));

	// A LAN result with an address joins at once, on a copy of the address.
	FOnlineSessionSearchResult Lan;
	Lan.Session.SessionSettings.bIsLANMatch = true;
	Lan.Session.SessionInfo = MakeShared<FOnlineSessionInfoKovo>(MakeShared<FUniqueNetIdString>(TEXT("lan-1")));
	const TSharedPtr<FInternetAddr> LanAddr = MakeShared<FInternetAddr>(0xC0A80002u, 7777);
	static_cast<FOnlineSessionInfoKovo&>(*Lan.Session.SessionInfo).HostAddr = LanAddr;
	// No service is involved, so success is reported inside the call and can be checked without
	// pumping.
	EXPECT_TRUE(Sessions->JoinSession(0, FName(TEXT("E")), Lan));
	EXPECT_EQ(Events.Last(), FString(TEXT("Join E Success")));
	const FOnlineSessionInfoKovo& Info = static_cast<const FOnlineSessionInfoKovo&>(*Sessions->GetNamedSession(FName(TEXT("E")))->SessionInfo);
	// Different pointers with the same address: the joined session owns its copy, so later changes
	// to the search result's address do not reach it. 0xC0A80002 is 192.168.0.2.
	EXPECT_NE(Info.HostAddr.Get(), LanAddr.Get());
	EXPECT_EQ(Info.HostAddr->ToString(true), FString(TEXT("192.168.0.2:7777")));
}

// A search's or a friend look-up's answer read into results on the pool gives the results, events
// and log lines (in their places) of one read in the completion.
TEST_F(FSessionSearchTest, ListsReadOffTheGameThreadAreTakenInAsOnesReadInPlace)
{
	// Held in a pointer that the lambdas capture by reference, so every run can swap in a fresh
	// search and the start lambdas pick up the current one.
	TSharedPtr<FOnlineSessionSearch> Search;
	TArray<FString> FriendResults;
	// Comes on top of the fixture's own friend delegate, which records just the id. This one keeps
	// the full text of the result, so a difference in any setting would show.
	FDelegateHandle FriendHandle = Sessions->AddOnFindFriendSessionCompleteDelegate_Handle(0, FOnFindFriendSessionCompleteDelegate::CreateLambda(
		[&FriendResults](int32, bool, const FOnlineSessionSearchResult& Result) { FriendResults.Add(ResultText(Result)); }));
	const std::string Mixed = MixedSessionList(240);
	struct FCase
	{
		const char* Name;
		std::string Method;
		std::string Path;
		std::string Body;
		std::function<void()> Start;
		const TCHAR* Event;
	};
	const FCase Cases[] = {
		{"a long mixed list", "POST", SearchPath, Mixed, [&] { ASSERT_TRUE(Sessions->FindSessions(0, Search.ToSharedRef())); }, TEXT("Find 1")},
		{"an empty list", "POST", SearchPath, "[]", [&] { ASSERT_TRUE(Sessions->FindSessions(0, Search.ToSharedRef())); }, TEXT("Find 1")},
		{"no list", "POST", SearchPath, Listed("object", 4242), [&] { ASSERT_TRUE(Sessions->FindSessions(0, Search.ToSharedRef())); }, TEXT("Find 0")},
		{"a friend's long mixed list", "GET", SessionPath + "/findPlayer/friend-1", Mixed,
			[&] { ASSERT_TRUE(Sessions->FindFriendSession(0, FUniqueNetIdString(TEXT("friend-1")))); }, TEXT("Friend 0 1 s8")},
		{"a friend's no list", "GET", SessionPath + "/findPlayer/friend-1", "{\"sessions\":[]}",
			[&] { ASSERT_TRUE(Sessions->FindFriendSession(0, FUniqueNetIdString(TEXT("friend-1")))); }, TEXT("Friend 0 0 InvalidSession")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.SetReply(Case.Method, Case.Path, FLoopbackReply::Json(200, Case.Body));
		// The parts are, in order: reset the state, start the request, tell when it is done,
		// collect what came out, and choose the log lines to compare. Resetting Events matters
		// because the third part waits for exactly one event.
		FReadExchange Exchange{[&] {
								   Events.Reset();
								   FriendResults.Reset();
								   Search = MakeShared<FSearchWithDefaults>();
							   },
			Case.Start, [this] { return Events.Num() == 1; },
			[&] {
				// Events go in first because the check after the exchange takes Transcript[0] to
				// be the completion event.
				TArray<FString> Out = Events;
				Out.Add(FString::Printf(TEXT("state %s"), EOnlineAsyncTaskState::ToString(Search->SearchState)));
				for (const FOnlineSessionSearchResult& Result : Search->SearchResults)
				{
					Out.Add(ResultText(Result));
				}
				Out.Append(FriendResults);
				return Out;
			},
			&IsComparedLine};
		const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log, Exchange);
		ASSERT_FALSE(Transcript.IsEmpty());
		EXPECT_EQ(Utf8(Transcript[0]), Utf8(Case.Event));
	}
	// The delegate refers to a local array, so it has to be removed before the test returns.
	Sessions->ClearOnFindFriendSessionCompleteDelegate_Handle(0, FriendHandle);

	// What the long list reads to, as it read before it was read off the game thread.
	Backend.SetReply("POST", SearchPath, FLoopbackReply::Json(200, Mixed));
	// The comparison above shows that both ways agree, but not that they agree on the right thing.
	// This run checks against fixed texts instead.
	Events.Reset();
	Search = MakeShared<FSearchWithDefaults>();
	ASSERT_TRUE(Sessions->FindSessions(0, Search.ToSharedRef()));
	ASSERT_TRUE(WaitForEvent(TEXT("Find 1")));
	// 240 entries hold 30 of kind 0 and 30 of "again", which makes 60.
	ASSERT_EQ(Search->SearchResults.Num(), 60) << "every usable session, the one listed again each time";
	// Compare with FSearchWithDefaults: max has gone from 99 to 4 and LEVEL from -1 to 0 with a
	// new advertisement type, while the LAN flag (the third digit) and REGION are kept. The two
	// attributes that do not parse are missing.
	EXPECT_EQ(Utf8(ResultText(Search->SearchResults[0])),
		"s0 host=127.0.0.1:7777 updated=2030-01-01T10:00:00Z owner=owner-s0/Host ping=9999 open=4/0 max=4/0 build=4242 flags=111001000 "
		"REGION=default-region(OnlineService) LEVEL=0(OnlineService) MAPNAME=DM-s0(OnlineService) RATE=1.500000(OnlineService) "
		"RANKED=true(OnlineService)");
	// This entry has no attributes and no date, so LEVEL keeps its default of -1 and "updated" is
	// empty.
	EXPECT_EQ(Utf8(ResultText(Search->SearchResults[1])),
		"again host=10.0.0.5:7777 updated= owner=owner-again/Host ping=9999 open=4/0 max=4/0 build=4242 flags=111001000 "
		"REGION=default-region(OnlineService) LEVEL=-1(DontAdvertise)");
	for (const TCHAR* Line : {TEXT("KOVO: Failed to parse setting from key plain"), TEXT("KOVO: Failed to parse setting from key odd_q"),
			 TEXT("KOVO: Failed to parse ip address not-an-address"), TEXT("KOVO: Unable to read session settings!"),
			 TEXT("KOVO: Rejecting search result [s1]: invalid build id 4242 != 7"), TEXT("KOVO: Rejecting search result [s2]: invalid host addr"),
			 TEXT("KOVO: Rejecting search result [s3]: cant join presence session"), TEXT("KOVO: Rejecting search result [s4]: invalid build id 4242 != 0"),
			 TEXT("KOVO: Rejecting search result [InvalidSession]: invalid session id"), TEXT("KOVO: Num Valid / Total Search Results 60 / 240")})
	{
		EXPECT_TRUE(Log.HasLine(Line)) << Utf8(Line);
	}
}

// A search cancelled while its answer is read on the pool: what was read is dropped, and nothing
// of it reaches the search, the next search or the log.
TEST_F(FSessionSearchTest, ASearchCancelledWhileItsAnswerIsReadLeavesNothingBehind)
{
	Backend.QueueReply("POST", SearchPath, FLoopbackReply::Json(200, MixedSessionList(40)));
	TSharedRef<FOnlineSessionSearch> Cancelled = MakeShared<FOnlineSessionSearch>();
	// The counter runs for the whole process, so the test compares against its value from before
	// the search.
	const int32 ReadsFrom = FKovoQueryResult::GetNumAnswersReadIntoRecords();
	// The hold is taken before the search starts, so that the read cannot finish before the cancel
	// is made.
	FScopedPoolHold Hold(true);
	{
		FScopedReadMode Mode(true);
		ASSERT_TRUE(Sessions->FindSessions(0, Cancelled));
	}
	// Waits until the answer has arrived and is queued for reading; a cancel made earlier would
	// test an ordinary pending request instead.
	ASSERT_TRUE(PumpUntil([] { return FHttpManager::GetNumResponsesBeingRead() == 1; }));
	EXPECT_TRUE(Sessions->CancelFindSessions());
	// Remembers where the log stands, so that the checks below look only at what is written once
	// the read may go on.
	const int32 LogFrom = Log.GetText().Len();
	Hold.Release();
	ASSERT_TRUE(WaitForEvent(TEXT("Find 0")));
	// Without this check the empty results would prove nothing, as they would also be empty if no
	// read had taken place.
	EXPECT_GT(FKovoQueryResult::GetNumAnswersReadIntoRecords(), ReadsFrom) << "the answer was read into results, on the pool";
	EXPECT_TRUE(Cancelled->SearchResults.IsEmpty());
	EXPECT_EQ(Cancelled->SearchState, EOnlineAsyncTaskState::Failed);
	const FString Since = Log.GetText().Mid(LogFrom);
	EXPECT_TRUE(Since.Contains(TEXT("KOVO: Search cancelled, find session result ignored.")));
	// Reading this list would normally write all four kinds of line, since 40 entries include
	// every kind of entry. Their absence shows that lines collected during the read were dropped
	// with it.
	for (const TCHAR* Read : {TEXT("Rejecting search result"), TEXT("Failed to parse"), TEXT("Unable to read"), TEXT("Num Valid")})
	{
		EXPECT_FALSE(Since.Contains(Read)) << Utf8(Read);
	}
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Cancel 1"), TEXT("Find 0")}));

	// A following search in the same read mode must deliver just its own session and leave the
	// cancelled search empty.
	Backend.QueueReply("POST", SearchPath, FLoopbackReply::Json(200, "[" + Listed("next", 4242) + "]"));
	TSharedRef<FOnlineSessionSearch> Next = MakeShared<FOnlineSessionSearch>();
	{
		FScopedReadMode Mode(true);
		ASSERT_TRUE(Sessions->FindSessions(0, Next));
	}
	ASSERT_TRUE(WaitForEvent(TEXT("Find 1")));
	ASSERT_EQ(Next->SearchResults.Num(), 1);
	EXPECT_EQ(Next->SearchResults[0].GetSessionIdStr(), FString(TEXT("next")));
	EXPECT_TRUE(Cancelled->SearchResults.IsEmpty());
}
