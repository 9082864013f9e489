// Messages: the inbox listing, reading (Base64 bodies), sending and deleting, with their exact
// requests, the caches after each answer and the failures with the caches as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnswerReadTestFixtures.h"
#include "IdentityKovoRestTestFixtures.h"
#include "ManualClock.h"
#include "OnlineMessageKovo.h"

using namespace IdentityKovoRestTests;
using namespace KovoAnswerReadTests;

namespace
{
// The bearer token of user "me" in these tests; the first test expects it in the Authorization
// header of all four requests.
constexpr const TCHAR* UserToken = TEXT("MessagesUserTokenSecret");

// Drives the message service of the started subsystem against the scripted loopback backend.
// Delegates for local user 0 turn each result into one line of text in Events, and WaitForEvent
// takes that line out again, so a test compares results as strings. Headers and TextOf do the same
// for the caches. The usual order in a test is: script the reply, start the call, wait for the
// event, then look at the cache.
class FMessagesKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		// An ASSERT that fails in the base SetUp leaves that function alone, not this one, so
		// without this check the lines below would run on a subsystem that may not exist.
		if (HasFatalFailure())
		{
			return;
		}
		Messages = StaticCastSharedPtr<FOnlineMessagesKovo>(Subsystem->GetMessageInterface());
		ASSERT_TRUE(Messages.IsValid());
		// Listeners are added for local user 0 alone, so a result reported for another user number
		// leaves no line in Events.
		LogInUser(0, TEXT("me"), UserToken);
		// The line is the call, the user, 1 or 0 for success, then the error. A success with an
		// empty error therefore ends in a space, as in "Enumerate 0 1 ", and the expected strings
		// must keep it.
		Messages->AddOnEnumerateMessagesCompleteDelegate_Handle(0, FOnEnumerateMessagesCompleteDelegate::CreateLambda(
			[this](int32 User, bool bOk, const FString& Error) { Events.Add(FString::Printf(TEXT("Enumerate %d %d %s"), User, bOk ? 1 : 0, *Error)); }));
		Messages->AddOnReadMessageCompleteDelegate_Handle(0, FOnReadMessageCompleteDelegate::CreateLambda(
			[this](int32 User, bool bOk, const FUniqueMessageId& Id, const FString& Error) { Events.Add(FString::Printf(TEXT("Read %d %d %s %s"), User, bOk ? 1 : 0, *Id.ToString(), *Error)); }));
		Messages->AddOnSendMessageCompleteDelegate_Handle(0, FOnSendMessageCompleteDelegate::CreateLambda(
			[this](int32 User, bool bOk, const FString& Error) { Events.Add(FString::Printf(TEXT("Send %d %d %s"), User, bOk ? 1 : 0, *Error)); }));
		Messages->AddOnDeleteMessageCompleteDelegate_Handle(0, FOnDeleteMessageCompleteDelegate::CreateLambda(
			[this](int32 User, bool bOk, const FUniqueMessageId& Id, const FString& Error) { Events.Add(FString::Printf(TEXT("Delete %d %d %s %s"), User, bOk ? 1 : 0, *Id.ToString(), *Error)); }));
	}

	void TearDown() override
	{
		// Gives up the fixture's reference to the service before the base fixture tears down what
		// the service was taken from.
		Messages.Reset();
		FIdentityRestTest::TearDown();
	}

	/** Pumps until one result arrived and returns it. */
	FString WaitForEvent()
	{
		EXPECT_TRUE(Pump([this] { return !Events.IsEmpty(); }));
		// Two more frames give a second result for the same call the chance to show up, so the
		// count below catches a delegate that fires twice.
		PumpFrames(2);
		EXPECT_EQ(Events.Num(), 1) << Utf8(FString::Join(Events, TEXT(" | ")));
		const FString Event = Events.IsEmpty() ? FString(TEXT("<none>")) : Events[0];
		// The next wait must start from an empty list, or it would end at once on this old result.
		Events.Reset();
		return Event;
	}

	TArray<FString> Headers()
	{
		TArray<TSharedRef<FOnlineMessageHeader>> List;
		TArray<FString> Out;
		if (!Messages->GetCachedMessageHeaders(0, List))
		{
			Out.Add(TEXT("<none>"));
		}
		for (const TSharedRef<FOnlineMessageHeader>& Header : List)
		{
			Out.Add(FString::Printf(TEXT("%s %s %s %s %s"), *Header->MessageId->ToString(), *Header->FromUserId->ToString(), *Header->FromName, *Header->Type, *Header->TimeStamp));
		}
		return Out;
	}

	// Builds a message body as the service is expected to read it: a payload with one attribute,
	// "text", turned into bytes and then into Base64.
	static FString PayloadBody(const FString& Text)
	{
		FOnlineMessagePayload Payload;
		Payload.SetAttribute(TEXT("text"), FVariantData(Text));
		TArray<uint8> Bytes;
		Payload.ToBytes(Bytes);
		return FBase64::Encode(Bytes);
	}

	// Gives an empty string for a null message and for one without the "text" attribute, so check
	// validity first where the two must be told apart.
	static FString TextOf(const TSharedPtr<FOnlineMessage>& Message)
	{
		FVariantData Value;
		FString Text;
		if (Message.IsValid() && Message->Payload.GetAttribute(TEXT("text"), Value))
		{
			Value.GetValue(Text);
		}
		return Text;
	}

	TSharedPtr<FOnlineMessagesKovo, ESPMode::ThreadSafe> Messages;
	TArray<FString> Events;
};

// Two good entries with a bare string between them, which the reader has to skip without failing
// the list. The slash in "m/1" makes the id need escaping in a URL, and "yesterday 5pm" shows that
// a timestamp is kept as text and not parsed.
const char* const TwoHeaders = R"([{"fromDravikId":"a1","fromName":"Ann","messageId":"m/1","messageType":"gift","timestamp":"yesterday 5pm"},)"
							   R"("junk",{"fromDravikId":"b2","fromName":"Bob","messageId":"m2","messageType":"note","timestamp":"2029-01-02T03:04:05Z"}])";
} // namespace

TEST_F(FMessagesKovoTest, TheFourCallsWithTheirRequestsAndCaches)
{
	Backend.QueueReply("GET", "/qo/api/messaging/me/inbox", FLoopbackReply::Json(200, TwoHeaders));
	ASSERT_TRUE(Messages->EnumerateMessages(0));
	EXPECT_EQ(WaitForEvent(), TEXT("Enumerate 0 1 "));
	EXPECT_EQ(Headers(), (TArray<FString>{TEXT("m/1 a1 Ann gift yesterday 5pm"), TEXT("m2 b2 Bob note 2029-01-02T03:04:05Z")}));

	// Read: the body is the payload's bytes in Base64; an answer naming another id is kept under the asked one.
	const std::string Body = "{\"messageId\":\"other\",\"body\":\"" + Utf8(PayloadBody(TEXT("hello ✓"))) + "\"}";
	// The id is asked for as "M/1" though the inbox listed "m/1". The path keeps the asked case
	// and escapes the slash, giving M%2F1.
	Backend.QueueReply("GET", "/qo/api/messaging/me/inbox/M%2F1", FLoopbackReply::Json(200, Body));
	ASSERT_TRUE(Messages->ReadMessage(0, FStringNetId(TEXT("M/1"))));
	EXPECT_EQ(WaitForEvent(), TEXT("Read 0 1 M/1 "));
	// Looking up "m/1" finds the message read as "M/1", so the cache ignores case, while the
	// message itself keeps the id in the spelling that was asked for.
	const TSharedPtr<FOnlineMessage> Read = Messages->GetCachedMessage(0, FStringNetId(TEXT("m/1")));
	ASSERT_TRUE(Read.IsValid());
	EXPECT_EQ(Read->MessageId->ToString(), TEXT("M/1"));
	EXPECT_EQ(TextOf(Read), FString(u"hello ✓"));
	EXPECT_FALSE(Messages->GetCachedMessage(0, FStringNetId(TEXT("other"))).IsValid());

	// Send: the pretty body with the keys in order; invalid recipients are left out.
	Backend.QueueReply("POST", "/qo/api/messaging/me/outbox", FLoopbackReply::Empty(204));
	FOnlineMessagePayload Payload;
	Payload.SetAttribute(TEXT("text"), FVariantData(FString(TEXT("hi"))));
	// The middle recipient has an empty id. It costs a warning, not the whole send: the body
	// checked below lists r1 and r2.
	ASSERT_TRUE(Messages->SendMessage(0, {MakeShared<FStringNetId>(TEXT("r1")), MakeShared<FStringNetId>(FString()), MakeShared<FStringNetId>(TEXT("r2"))}, TEXT("gift"), Payload));
	EXPECT_EQ(WaitForEvent(), TEXT("Send 0 1 "));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Skipping invalid recipient. "), ELogVerbosity::Warning));

	Backend.QueueReply("DELETE", "/qo/api/messaging/me/inbox/m%2F1", FLoopbackReply::Empty(204));
	ASSERT_TRUE(Messages->DeleteMessage(0, FStringNetId(TEXT("m/1"))));
	EXPECT_EQ(WaitForEvent(), TEXT("Delete 0 1 m/1 "));
	// A successful delete takes out the header and the cached message together; the message is
	// gone under its other spelling too.
	EXPECT_EQ(Headers(), TArray<FString>{TEXT("m2 b2 Bob note 2029-01-02T03:04:05Z")});
	EXPECT_FALSE(Messages->GetCachedMessage(0, FStringNetId(TEXT("M/1"))).IsValid());

	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	// An ASSERT, because the loop indexes Expected by the position in Sent, and Sent[2] is read
	// after it.
	ASSERT_EQ(Sent.size(), 4u);
	const std::vector<std::pair<std::string, std::string>> Expected = {{"GET", "/qo/api/messaging/me/inbox"}, {"GET", "/qo/api/messaging/me/inbox/M%2F1"},
		{"POST", "/qo/api/messaging/me/outbox"}, {"DELETE", "/qo/api/messaging/me/inbox/m%2F1"}};
	for (size_t Index = 0; Index < Sent.size(); ++Index)
	{
		EXPECT_EQ(Sent[Index].Method, Expected[Index].first);
		EXPECT_EQ(Sent[Index].Target, Expected[Index].second);
		EXPECT_EQ(Sent[Index].GetHeader("Content-Type"), "application/json");
		EXPECT_EQ(Sent[Index].GetHeader("Authorization"), "bearer " + Utf8(UserToken));
	}
	const FJsonBody SendBody(Sent[2].Body);
	ASSERT_TRUE(SendBody.bOk) << Sent[2].Body;
	// Comparing vectors checks the order of the keys as well as their presence.
	EXPECT_EQ(SendBody.Keys, (std::vector<std::string>{"type", "toAccountIds", "fromName", "validUntil", "pushMessage", "body"}));
	EXPECT_EQ(SendBody.String(TEXT("type")), "gift");
	EXPECT_EQ(SendBody.String(TEXT("validUntil")), "");
	EXPECT_EQ(SendBody.String(TEXT("pushMessage")), "None");
	TArray<FString> To;
	SendBody.Object->TryGetStringArrayField(TEXT("toAccountIds"), To);
	EXPECT_EQ(To, (TArray<FString>{TEXT("r1"), TEXT("r2")}));
	TArray<uint8> Bytes;
	ASSERT_TRUE(FBase64::Decode(FString(SendBody.String(TEXT("body"))), Bytes));
	FOnlineMessagePayload Decoded;
	ASSERT_TRUE(Decoded.FromBytes(Bytes));
	// A raw line break followed by a tab cannot stand inside a JSON string, so finding one shows
	// that the body was written with indentation.
	EXPECT_NE(Sent[2].Body.find("\r\n\t"), std::string::npos) << "the pretty form";
	ExpectNoSecretsInLog();
}

// Fills the inbox once, then makes calls fail in many ways and compares the cache with that first
// state after each. The last block ends with a success, which does replace the cache.
TEST_F(FMessagesKovoTest, FailuresLeaveTheCachesAsTheyWere)
{
	Backend.QueueReply("GET", "/qo/api/messaging/me/inbox", FLoopbackReply::Json(200, TwoHeaders));
	ASSERT_TRUE(Messages->EnumerateMessages(0));
	// Waits for the good listing and clears its event, so that Before holds both headers and the
	// first case starts with no result pending.
	WaitForEvent();
	const TArray<FString> Before = Headers();

	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const TCHAR* Error;
	};
	// The first three rows fail by status and expect the backend's own message. The others answer
	// 200 and fail on the body: text that does not parse, an empty body, or valid JSON that is not
	// an array.
	const FCase Listing[] = {
		{"401", FLoopbackReply::Json(401, MakeErrorBody("errors.com.auth", "Token expired", 1014)), TEXT("Token expired")},
		{"404", FLoopbackReply::Json(404, MakeErrorBody("errors.com.nf", "No inbox", 1004)), TEXT("No inbox")},
		{"500", FLoopbackReply::Json(500, MakeErrorBody("errors.com.server", "Broken", 1000)), TEXT("Broken")},
		{"bad JSON", FLoopbackReply::Json(200, "[{"), TEXT("Unable to parse server response")},
		{"empty body", FLoopbackReply::Text(200, "", "text/plain"), TEXT("Invalid response payload=")},
		// JSON that is no list is no inbox: never an empty one.
		{"a string", FLoopbackReply::Json(200, "\"chaos\""), TEXT("Invalid response payload=\"chaos\"")},
		{"an object", FLoopbackReply::Json(200, R"({"value":[]})"), TEXT("Invalid response payload={\"value\":[]}")},
		{"null", FLoopbackReply::Json(200, "null"), TEXT("Invalid response payload=null")},
	};
	for (const FCase& Case : Listing)
	{
		SCOPED_TRACE(Case.Name);
		Backend.QueueReply("GET", "/qo/api/messaging/me/inbox", Case.Reply);
		ASSERT_TRUE(Messages->EnumerateMessages(0));
		const FString Event = WaitForEvent();
		EXPECT_TRUE(Event.StartsWith(TEXT("Enumerate 0 0 "), ESearchCase::CaseSensitive)) << Utf8(Event);
		// Error is looked for inside the event, so a row may give just the telling part of the
		// message.
		EXPECT_TRUE(Event.Contains(Case.Error, ESearchCase::CaseSensitive)) << Utf8(Event);
		EXPECT_EQ(Headers(), Before);
	}
	{
		KovoTesting::FScopedManualClock Clock;
		// This reply is set, not queued, so it stays until ClearScripts takes it away; the inbox
		// is listed again further down.
		Backend.SetReply("GET", "/qo/api/messaging/me/inbox", FLoopbackReply::Drop());
		ASSERT_TRUE(Messages->EnumerateMessages(0));
		// WaitForEvent is not used here: this loop ticks the subsystem itself and looks at Events
		// directly while the manual clock is in place.
		EXPECT_TRUE(KovoTesting::PumpUntil([this] { Subsystem->Tick(0.0f); return !Events.IsEmpty(); }, KovoTesting::DefaultPumpTimeoutSeconds, 1.0));
		Backend.ClearScripts();
		ASSERT_EQ(Events.Num(), 1);
		EXPECT_TRUE(Events[0].StartsWith(TEXT("Enumerate 0 0 "), ESearchCase::CaseSensitive)) << Utf8(Events[0]);
		Events.Reset();
		EXPECT_EQ(Headers(), Before);
	}

	// A body that is not Base64 leaves no half message behind.
	Backend.QueueReply("GET", "/qo/api/messaging/me/inbox/m2", FLoopbackReply::Json(200, R"({"messageId":"m2","body":"not*base64"})"));
	ASSERT_TRUE(Messages->ReadMessage(0, FStringNetId(TEXT("m2"))));
	const FString BadRead = WaitForEvent();
	// Status 200 does not make the read a success: the body must also decode, and the error names
	// the code along with the reason.
	EXPECT_TRUE(BadRead.StartsWith(TEXT("Read 0 0 m2 Invalid Json response. code=200 error="), ESearchCase::CaseSensitive)) << Utf8(BadRead);
	EXPECT_FALSE(Messages->GetCachedMessage(0, FStringNetId(TEXT("m2"))).IsValid());

	// A delete the backend refuses keeps the header.
	Backend.QueueReply("DELETE", "/qo/api/messaging/me/inbox/m2", FLoopbackReply::Json(500, MakeErrorBody("errors.com.server", "Later", 1000)));
	ASSERT_TRUE(Messages->DeleteMessage(0, FStringNetId(TEXT("m2"))));
	EXPECT_EQ(WaitForEvent(), TEXT("Delete 0 0 m2 Later"));
	EXPECT_EQ(Headers(), Before);

	// One request per user at a time; other users are refused at once.
	Backend.QueueReply("GET", "/qo/api/messaging/me/inbox", FLoopbackReply::Json(200, "[]").Held());
	// The held reply keeps this listing pending while the next calls are tried.
	ASSERT_TRUE(Messages->EnumerateMessages(0));
	EXPECT_FALSE(Messages->ReadMessage(0, FStringNetId(TEXT("m2"))));
	// Nothing is pumped before this check, so the refusal was reported inside the call. The two
	// spaces after "0 0" surround an empty message id. A pending listing blocks a read too, so the
	// limit covers different kinds of call.
	EXPECT_EQ(Events, TArray<FString>{TEXT("Read 0 0  Already pending for LocalUserNum=0")});
	Events.Reset();
	EXPECT_FALSE(Messages->EnumerateMessages(1));
	EXPECT_TRUE(Events.IsEmpty()) << "user 1 has no listeners";
	// The request must have reached the backend before the release, or there would be no held
	// answer to let go.
	ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
	Backend.ReleaseAllHeld();
	EXPECT_EQ(WaitForEvent(), TEXT("Enumerate 0 1 "));
	EXPECT_TRUE(Headers().IsEmpty());
}

TEST_F(FMessagesKovoTest, AReadThatOutlivesItsUserOrItsServiceIsHarmless)
{
	// Set, not queued, because the same held answer serves both reads of this test: first through
	// Messages, then through Standalone.
	Backend.SetReply("GET", "/qo/api/messaging/me/inbox/m1", FLoopbackReply::Json(200, "{\"messageId\":\"m1\",\"body\":\"" + Utf8(PayloadBody(TEXT("x"))) + "\"}").Held());
	ASSERT_TRUE(Messages->ReadMessage(0, FStringNetId(TEXT("m1"))));
	ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
	// Both the account and its local user number go while the answer is held. The listener still
	// gets its one result, a failure that names the asked id.
	Identity->RemoveUser(TEXT("me"));
	Identity->RemoveLocalUser(0);
	Backend.ReleaseAllHeld();
	const FString Event = WaitForEvent();
	EXPECT_TRUE(Event.StartsWith(TEXT("Read 0 0 m1 "), ESearchCase::CaseSensitive)) << Utf8(Event);

	// Logs the user in again, so that in the second half the service is the one thing that goes
	// away.
	LogInUser(0, TEXT("me"), UserToken);
	TSharedPtr<FOnlineMessagesKovo, ESPMode::ThreadSafe> Standalone = MakeShared<FOnlineMessagesKovo, ESPMode::ThreadSafe>(Subsystem.Get());
	Standalone->Init();
	int32 Calls = 0;
	Standalone->AddOnReadMessageCompleteDelegate_Handle(0, FOnReadMessageCompleteDelegate::CreateLambda([&](int32, bool, const FUniqueMessageId&, const FString&) { ++Calls; }));
	ASSERT_TRUE(Standalone->ReadMessage(0, FStringNetId(TEXT("m1"))));
	ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
	// Drops the test's reference to the service while its request is still held at the backend.
	Standalone.Reset();
	Backend.ReleaseAllHeld();
	// Gives the released answer time to arrive. Calls staying at 0 shows that it reached no
	// listener of the service that was let go.
	PumpFrames(5);
	EXPECT_EQ(Calls, 0);
}

// The same local user number passes from "me" to "second" while a request of "me" is held. The
// late answer must be reported as dropped and must leave nothing in the caches that "second" can
// see.
TEST_F(FMessagesKovoTest, AnAnswerForAnAccountThatLoggedOutIsNotTheNextAccounts)
{
	const TCHAR* Dropped = TEXT("Answer dropped: UserId=me is no longer logged in at LocalUserNum=0");
	struct FCase
	{
		const char* Name;
		std::string Path;
		std::string Body;
		std::function<bool()> Start;
		FString Event;
	};
	const std::vector<FCase> Cases = {
		{"list", "/qo/api/messaging/me/inbox", TwoHeaders, [&] { return Messages->EnumerateMessages(0); }, FString(TEXT("Enumerate 0 0 ")) + Dropped},
		{"read", "/qo/api/messaging/me/inbox/m2", "{\"messageId\":\"m2\",\"body\":\"" + Utf8(PayloadBody(TEXT("first's secret"))) + "\"}",
			[&] { return Messages->ReadMessage(0, FStringNetId(TEXT("m2"))); }, FString(TEXT("Read 0 0 m2 ")) + Dropped},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Undoes the login of "second" from the case before, so each case starts with "me" at
		// local user number 0.
		Identity->RemoveLocalUser(0);
		LogInUser(0, TEXT("me"), UserToken);
		Backend.QueueReply("GET", Case.Path, FLoopbackReply::Json(200, Case.Body).Held());
		ASSERT_TRUE(Case.Start());
		ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
		// "me" logs out and "second" logs in at the same local user number: the request still
		// pending for "me" does not refuse him.
		Identity->RemoveLocalUser(0);
		LogInUser(0, TEXT("second"), TEXT("SecondUserTokenSecret"));
		Backend.QueueReply("POST", "/qo/api/messaging/second/outbox", FLoopbackReply::Empty(204));
		// This send completes while the request of "me" is still held, so the limit of one request
		// at a time follows the account and not the local user number.
		ASSERT_TRUE(Messages->SendMessage(0, {MakeShared<FStringNetId>(FString(TEXT("friend")))}, TEXT("note"), FOnlineMessagePayload()));
		EXPECT_EQ(WaitForEvent(), TEXT("Send 0 1 "));
		Backend.ReleaseAllHeld();
		EXPECT_EQ(WaitForEvent(), Case.Event);
		EXPECT_EQ(Headers(), TArray<FString>{TEXT("<none>")}) << "no header of first's inbox shows for second";
		EXPECT_FALSE(Messages->GetCachedMessage(0, FStringNetId(TEXT("m2"))).IsValid());
	}
}

// An inbox read on the pool is the inbox read in place; an answer that is no list fails alike.
TEST_F(FMessagesKovoTest, AnInboxReadOffTheGameThreadIsAppliedAsOneReadInPlace)
{
	std::string Big = R"(["junk",7,)";
	// Senders repeat every nine entries while names and ids do not: entry 10 is from f1, is named
	// N10 and has the id m10. The string and the number in front are no headers, and the entry
	// added after the loop has an id and nothing else.
	for (int Index = 0; Index < 200; ++Index)
	{
		Big += R"({"fromDravikId":"f)" + std::to_string(Index % 9) + R"(","fromName":"N)" + std::to_string(Index) + R"(","messageId":"m)" +
			std::to_string(Index) + R"(","messageType":"gift","timestamp":"2029-01-02T03:04:05Z"},)";
	}
	Big += R"({"messageId":"no sender"}])";
	const std::pair<const char*, std::string> Answers[] = {{"an inbox", Big}, {"no inbox", R"({"messages":[]})"}};
	for (const auto& [Name, Body] : Answers)
	{
		SCOPED_TRACE(Name);
		// Set, not queued, so that every listing made by the steps below gets the same body.
		Backend.SetReply("GET", "/qo/api/messaging/me/inbox", FLoopbackReply::Json(200, Body));
		// The four steps are: clear the old result, start the listing, tell whether its result has
		// come, and write down the outcome as text.
		const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log,
			{[this] { Events.Reset(); }, [this] { ASSERT_TRUE(Messages->EnumerateMessages(0)); }, [this] { return Events.Num() == 1; },
				[this] {
					TArray<FString> Out = Events;
					// The event comes first and the headers after it, so Transcript[0] is the
					// result and Transcript[1] the first header line.
					Out.Append(Headers());
					return Out;
				}});
		ASSERT_GT(Transcript.Num(), 1);
		// This compares pointers, not text. It works because Name refers to the member of the very
		// array element that Answers[0] names.
		EXPECT_EQ(Utf8(Transcript[0]), Name == Answers[0].first ? "Enumerate 0 1 " : "Enumerate 0 0 Invalid response payload={\"messages\":[]}");
		if (Name == Answers[0].first)
		{
			// The first header is m0, so the string and the number at the head of the list left no
			// header behind.
			EXPECT_EQ(Utf8(Transcript[1]), "m0 f0 N0 gift 2029-01-02T03:04:05Z");
		}
	}
}
