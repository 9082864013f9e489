// Users: user info queries in batches, the records and their cache, display names through the
// message sanitizer (late, short, failing, inside the call), and the lookups forwarded to the
// persona and account mapping services.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AnswerReadTestFixtures.h"
#include "IdentityKovoRestTestFixtures.h"
#include "MessageSanitizerKovoDouble.h"
#include "Misc/Check.h"
#include "OnlineUsersKovo.h"

using namespace IdentityKovoRestTests;
using namespace KovoSanitizerTests;
using namespace KovoAnswerReadTests;

class FOnlineUsersKovoTestAccess
{
public:
	static void ForgetRecords(FOnlineUsersKovo& Users) { Users.UserInfoCache.Empty(); }
};

namespace
{
constexpr const TCHAR* UserToken = TEXT("UsersUserTokenSecret");

class FUsersKovoTest : public FIdentityRestTest
{
protected:
	FOnlineSubsystemKovoPtr MakeSubsystem() const override { return MakeShared<FSanitizingSubsystemKovo>(FName(TEXT("KovoUsersTest"))); }

	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Users = StaticCastSharedPtr<FOnlineUsersKovo>(Subsystem->GetUserInterface());
		ASSERT_TRUE(Users.IsValid());
		LogInUser(0, TEXT("me"), UserToken);
		Users->AddOnQueryUserInfoCompleteDelegate_Handle(0, FOnQueryUserInfoCompleteDelegate::CreateLambda(
			[this](int32 LocalUserNum, bool bOk, const FUniqueNetIdRefArray& Ids, const FString& Error) {
				FDone Done{LocalUserNum, bOk, {}, Error};
				for (const FUniqueNetIdRef& Id : Ids)
				{
					Done.Ids.push_back(Utf8(Id->ToString()));
				}
				Completions.push_back(Done);
			}));
		FEnsureReports::Reset();
	}

	void TearDown() override
	{
		Users.Reset();
		FIdentityRestTest::TearDown();
	}

	FSanitizingSubsystemKovo& Sanitizing() { return static_cast<FSanitizingSubsystemKovo&>(*Subsystem); }
	FTestMessageSanitizer& UseSanitizer()
	{
		Sanitizing().Sanitizer = MakeShared<FTestMessageSanitizer, ESPMode::ThreadSafe>();
		return *Sanitizing().Sanitizer;
	}

	static FUniqueNetIdRefArray Ids(std::initializer_list<const TCHAR*> Texts)
	{
		FUniqueNetIdRefArray Result;
		for (const TCHAR* Text : Texts)
		{
			Result.Add(MakeShared<FStringNetId>(FString(Text)));
		}
		return Result;
	}

	/** Queries Asked, answered with Answer, and waits until the backend has it. */
	void Query(const FUniqueNetIdRefArray& Asked, const char* Answer)
	{
		Backend.QueueReply("GET", "/qo/api/public/account", FLoopbackReply::Json(200, Answer));
		const int32 Before = Log.CountLines(TEXT("QueryUserInfo request complete."));
		ASSERT_TRUE(Users->QueryUserInfo(0, Asked));
		ASSERT_TRUE(Pump([this, Before] { return Log.CountLines(TEXT("QueryUserInfo request complete.")) > Before; }));
	}
	bool WaitForCompletions(size_t Count)
	{
		const bool bOk = Pump([this, Count] { return Completions.size() >= Count; });
		PumpFrames(2);
		return bOk && Completions.size() == Count;
	}
	/** Queries u1, answered with Reply; false when the query was refused or did not complete exactly once. */
	bool QueryAnsweredWith(FLoopbackReply Reply)
	{
		const size_t Before = Completions.size();
		Backend.QueueReply("GET", "/qo/api/public/account", std::move(Reply));
		return Users->QueryUserInfo(0, Ids({TEXT("u1")})) && WaitForCompletions(Before + 1);
	}
	std::string Attribute(const TCHAR* UserId, const TCHAR* Name)
	{
		const TSharedPtr<FOnlineUser> User = Users->GetUserInfo(0, FStringNetId(UserId));
		FString Value;
		return User.IsValid() && User->GetUserAttribute(Name, Value) ? Utf8(Value) : std::string("<absent>");
	}

	struct FDone
	{
		int32 LocalUserNum;
		bool bOk;
		std::vector<std::string> Ids;
		FString Error;
	};
	TSharedPtr<FOnlineUsersKovo, ESPMode::ThreadSafe> Users;
	std::vector<FDone> Completions;
};
} // namespace

TEST_F(FUsersKovoTest, ABigQueryGoesInBatchesOfAHundredAndReportsOnce)
{
	// The backend answers each id it is asked for (decoded) with a record.
	Backend.SetHandler("GET", "/qo/api/public/account", [](const FLoopbackRequest& Request) {
		std::string Body = "[";
		size_t Start = 0;
		while (Start < Request.Query.size())
		{
			size_t End = Request.Query.find('&', Start);
			End = End == std::string::npos ? Request.Query.size() : End;
			const std::string Pair = Request.Query.substr(Start, End - Start);
			const std::string Id = Utf8(FGenericPlatformHttp::UrlDecode(UTF8_TO_TCHAR(Pair.substr(Pair.find('=') + 1).c_str())));
			Body += (Body.size() > 1 ? "," : "") + std::string(R"({"id":")") + Id + R"(","displayName":"N)" + Id + R"("})";
			Start = End + 1;
		}
		return FLoopbackReply::Json(200, Body + "]");
	});
	FUniqueNetIdRefArray Asked;
	for (int32 Index = 0; Index < 250; ++Index)
	{
		Asked.Add(MakeShared<FStringNetId>(FString::Printf(TEXT("u%d"), Index)));
	}
	Asked[0] = MakeShared<FStringNetId>(FString(TEXT("a&b=c d")));
	ASSERT_TRUE(Users->QueryUserInfo(0, Asked));
	ASSERT_TRUE(WaitForCompletions(1));
	EXPECT_TRUE(Completions[0].bOk) << Utf8(Completions[0].Error);
	EXPECT_EQ(Completions[0].Ids.size(), 250u);

	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	ASSERT_EQ(Sent.size(), 3u);
	std::vector<size_t> Counts;
	for (const FLoopbackRequest& Request : Sent)
	{
		EXPECT_EQ(Request.Path, "/qo/api/public/account");
		EXPECT_EQ(Request.GetHeader("Authorization"), "bearer UsersUserTokenSecret");
		Counts.push_back(std::count(Request.Query.begin(), Request.Query.end(), '&') + 1);
	}
	std::sort(Counts.begin(), Counts.end());
	EXPECT_EQ(Counts, (std::vector<size_t>{50, 100, 100}));
	EXPECT_EQ(std::count_if(Sent.begin(), Sent.end(), [](const FLoopbackRequest& Request) {
		return Request.Query.rfind("accountId=a%26b%3Dc%20d&accountId=u1&accountId=u2&", 0) == 0;
	}), 1) << "ids are query values, encoded";
	EXPECT_EQ(Attribute(TEXT("a&b=c d"), TEXT("displayName")), "Na&b=c d");
	EXPECT_FALSE(Log.GetText().Contains(TEXT("Nu7"))) << "the records stay out of the log";
}

TEST_F(FUsersKovoTest, RecordsFromTheAnswerAndTheirCache)
{
	Query(Ids({TEXT("u1"), TEXT("u2")}),
		R"([{"id":"u1","displayName":"Bob","name":"Robert","age":7,"externalAuths":{"PartNer":{"externalAuthId":"p-1","externalDisplayName":"BobP"}}},)"
		R"({"id":"u2","displayName":"Eve","partner:displayname":"Posing","externalAuths":{"partner":{"externalAuthId":"p-2"}}},)"
		R"({"displayName":"no id"},{"id":""},"text"])");
	ASSERT_TRUE(WaitForCompletions(1));
	EXPECT_TRUE(Completions[0].bOk);
	EXPECT_EQ(Completions[0].Ids, (std::vector<std::string>{"u1", "u2"}));
	const TSharedPtr<FOnlineUser> Bob = Users->GetUserInfo(0, FStringNetId(TEXT("u1")));
	ASSERT_TRUE(Bob.IsValid());
	EXPECT_EQ(Bob->GetDisplayName(), FString(TEXT("Bob")));
	EXPECT_EQ(Bob->GetDisplayName(TEXT("PARTNER")), FString(TEXT("BobP")));
	EXPECT_EQ(Bob->GetRealName(), FString(TEXT("Robert")));
	EXPECT_EQ(Attribute(TEXT("u1"), TEXT("partner:id")), "p-1");
	EXPECT_EQ(Attribute(TEXT("u1"), TEXT("age")), "<absent>") << "only text fields";
	EXPECT_EQ(Attribute(TEXT("u2"), TEXT("partner:displayname")), "<absent>") << "a top-level field cannot pose as a platform name";

	// A record without any name leaves the cache and is not reported.
	Query(Ids({TEXT("u1")}), R"([{"id":"u1"}])");
	ASSERT_TRUE(WaitForCompletions(2));
	EXPECT_TRUE(Completions[1].Ids.empty());
	EXPECT_FALSE(Users->GetUserInfo(0, FStringNetId(TEXT("u1"))).IsValid());
	TArray<TSharedRef<FOnlineUser>> All;
	EXPECT_TRUE(Users->GetAllUserInfo(0, All));
	ASSERT_EQ(All.Num(), 1);
	EXPECT_FALSE(Users->GetAllUserInfo(1, All));
	EXPECT_EQ(All.Num(), 0);
}

TEST_F(FUsersKovoTest, StarterAndAnswerFailures)
{
	EXPECT_FALSE(Users->QueryUserInfo(0, {}));
	EXPECT_FALSE(Users->QueryUserInfo(1, Ids({TEXT("u1")})));
	ASSERT_EQ(Completions.size(), 1u) << "only local user 0 has listeners";
	EXPECT_EQ(Utf8(Completions[0].Error), "No users specified");
	EXPECT_TRUE(Log.HasLine(TEXT("QueryUserInfo request failed. Invalid LocalUserNum=1"), ELogVerbosity::Warning));

	Backend.SetDefaultReply(FLoopbackReply::Json(200, "[]"));
	ASSERT_TRUE(Users->QueryUserInfo(0, Ids({TEXT("u1")})));
	EXPECT_FALSE(Users->QueryUserInfo(0, Ids({TEXT("u2")})));
	ASSERT_EQ(Completions.size(), 2u);
	EXPECT_EQ(Utf8(Completions[1].Error), "Already pending for LocalUserNum=0");
	EXPECT_EQ(Completions[1].Ids, (std::vector<std::string>{"u2"}));
	ASSERT_TRUE(WaitForCompletions(3));
	EXPECT_TRUE(Completions[2].bOk) << "an empty array is an answer";
	EXPECT_TRUE(Completions[2].Ids.empty());

	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const char* Error;
	};
	const FCase Cases[] = {
		{"empty body", FLoopbackReply::Text(200, ""), "Invalid response payload="},
		{"not json", FLoopbackReply::Text(200, "nope"), "Invalid response payload=nope"},
		{"backend error", FLoopbackReply::Json(403, MakeErrorBody("errors.com.dravikgames.account.forbidden", "Not allowed", 4)), "Not allowed"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		ASSERT_TRUE(QueryAnsweredWith(Case.Reply));
		EXPECT_FALSE(Completions.back().bOk);
		EXPECT_EQ(Utf8(Completions.back().Error), Case.Error);
	}

	// Without a login the refusal reaches the caller once.
	Identity->RemoveUser(TEXT("me"));
	const size_t Before = Completions.size();
	EXPECT_FALSE(Users->QueryUserInfo(0, Ids({TEXT("u1")})));
	ASSERT_EQ(Completions.size(), Before + 1);
	EXPECT_EQ(Utf8(Completions.back().Error), "Invalid user auth for id=me. Need to login first");
	PumpFrames(5);
	EXPECT_EQ(Completions.size(), Before + 1);
}

TEST_F(FUsersKovoTest, TheAnswerIsReadAsOneJsonArray)
{
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const char* Error;
		const char* DisplayName;
	};
	const FCase Cases[] = {
		{"an array declared as text", FLoopbackReply::Text(200, R"([{"id":"u1","displayName":"Bob"}])"), "", "Bob"},
		{"invalid UTF-8 in a name", FLoopbackReply::Json(200, "[{\"id\":\"u1\",\"displayName\":\"B\xFFob\"}]"), "", "B\xEF\xBF\xBDob"},
		{"an object", FLoopbackReply::Json(200, R"({"id":"u1","displayName":"Bob"})"), R"(Invalid response payload={"id":"u1","displayName":"Bob"})",
			nullptr},
		{"an array with more text after it", FLoopbackReply::Text(200, R"([{"id":"u1","displayName":"Bob"}], "other": 1)"),
			R"(Invalid response payload=[{"id":"u1","displayName":"Bob"}], "other": 1)", nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		ASSERT_TRUE(QueryAnsweredWith(Case.Reply));
		EXPECT_EQ(Utf8(Completions.back().Error), Case.Error);
		EXPECT_EQ(Completions.back().bOk, Case.DisplayName != nullptr);
		if (Case.DisplayName)
		{
			EXPECT_EQ(Attribute(TEXT("u1"), TEXT("displayName")), Case.DisplayName);
		}
	}
}

TEST_F(FUsersKovoTest, AServerAsksWithItsClientTokenButNeedsALocalUser)
{
	Sanitizing().SetForceDedicated(true);
	Query(Ids({TEXT("u1")}), R"([{"id":"u1","displayName":"Bob"}])");
	ASSERT_TRUE(WaitForCompletions(1));
	EXPECT_EQ(Backend.GetRequests().back().GetHeader("Authorization"), "bearer ClientAccessTokenSecret");
	Identity->RemoveLocalUser(0);
	EXPECT_FALSE(Users->QueryUserInfo(0, Ids({TEXT("u1")})));
	EXPECT_EQ(Utf8(Completions.back().Error), "Invalid userid");
	Sanitizing().SetForceDedicated(false);
}

TEST_F(FUsersKovoTest, SanitizedNamesReplaceTheOnesOfOtherPlayers)
{
	FTestMessageSanitizer& Sanitizer = UseSanitizer();
	Sanitizing().ExcludedAuthType = TEXT("Console");
	Query(Ids({TEXT("u1"), TEXT("u2"), TEXT("u3"), TEXT("ME"), TEXT("u4")}),
		R"([{"id":"u1","displayName":"Bob"},{"id":"u2","displayName":"bob"},)"
		R"({"id":"u3","displayName":"Eve","externalAuths":{"partner":{"externalDisplayName":"EveP"}}},)"
		R"({"id":"ME","displayName":"Myself"},{"id":"u4","externalAuths":{"console":{"externalDisplayName":"Boxed"}}}])");
	// The local user's and the excluded type's records need no answer.
	EXPECT_EQ(Attribute(TEXT("ME"), TEXT("displayName")), "Myself");
	EXPECT_EQ(Attribute(TEXT("u4"), TEXT("console:displayname")), "Boxed");
	EXPECT_EQ(Attribute(TEXT("u1"), TEXT("displayName")), "<absent>") << "waits for the sanitizer";
	ASSERT_EQ(Sanitizer.Calls.Num(), 1);
	EXPECT_EQ(Sanitizer.Calls[0], (TArray<FString>{TEXT("Bob"), TEXT("EveP"), TEXT("Eve")}));
	PumpFrames(3);
	EXPECT_TRUE(Completions.empty());

	Sanitizer.AnswerAll();
	ASSERT_EQ(Completions.size(), 1u);
	EXPECT_TRUE(Completions[0].bOk);
	EXPECT_EQ(Completions[0].Ids.size(), 5u);
	EXPECT_EQ(Attribute(TEXT("u1"), TEXT("displayName")), "clean-Bob");
	EXPECT_EQ(Attribute(TEXT("u2"), TEXT("displayName")), "clean-Bob");
	EXPECT_EQ(Attribute(TEXT("u3"), TEXT("partner:displayname")), "clean-EveP");
	EXPECT_EQ(Attribute(TEXT("u3"), TEXT("displayName")), "clean-Eve");
	EXPECT_EQ(Attribute(TEXT("ME"), TEXT("displayName")), "Myself");
}

TEST_F(FUsersKovoTest, LateAnswersHoldTheCompletionUntilTheLastOne)
{
	FTestMessageSanitizer& Sanitizer = UseSanitizer();
	FUniqueNetIdRefArray Asked;
	for (int32 Index = 0; Index < 150; ++Index)
	{
		Asked.Add(MakeShared<FStringNetId>(FString::Printf(TEXT("u%d"), Index)));
	}
	Backend.QueueReply("GET", "/qo/api/public/account", FLoopbackReply::Json(200, R"([{"id":"u0","displayName":"A"}])"));
	Backend.QueueReply("GET", "/qo/api/public/account", FLoopbackReply::Json(200, R"([{"id":"u100","displayName":"B"}])"));
	ASSERT_TRUE(Users->QueryUserInfo(0, Asked));
	ASSERT_TRUE(Pump([&Sanitizer] { return Sanitizer.Calls.Num() == 2; }));
	PumpFrames(3);
	EXPECT_TRUE(Completions.empty());
	Sanitizer.AnswerAll();
	ASSERT_EQ(Completions.size(), 1u);
	EXPECT_TRUE(Completions[0].bOk);
	// The two batches may complete in either order.
	std::vector<std::string> Reported = Completions[0].Ids;
	std::sort(Reported.begin(), Reported.end());
	EXPECT_EQ(Reported, (std::vector<std::string>{"u0", "u100"}));
}

TEST_F(FUsersKovoTest, FailedShortAndInsideAnswers)
{
	FTestMessageSanitizer& Sanitizer = UseSanitizer();
	struct FCase
	{
		const char* Name;
		bool bFail;
		int32 Drop;
		bool bInside;
		bool bOk;
		const char* Bob;
	};
	const FCase Cases[] = {
		{"failed", true, 0, false, false, "Bob"},
		{"short", false, 1, false, false, "Bob"},
		{"inside the call", false, 0, true, true, "clean-Bob"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Sanitizer.bFail = Case.bFail;
		Sanitizer.DropFromAnswer = Case.Drop;
		Sanitizer.bAnswerInside = Case.bInside;
		Log.Clear();
		const size_t Before = Completions.size();
		Query(Ids({TEXT("u1"), TEXT("u2")}), R"([{"id":"u1","displayName":"Bob"},{"id":"u2","displayName":"Eve"}])");
		Sanitizer.AnswerAll();
		ASSERT_TRUE(WaitForCompletions(Before + 1)) << "exactly one completion";
		EXPECT_EQ(Completions.back().bOk, Case.bOk) << Utf8(Completions.back().Error);
		EXPECT_EQ(Completions.back().Ids.size(), 2u) << "the records are cached all the same";
		EXPECT_EQ(Attribute(TEXT("u1"), TEXT("displayName")), Case.Bob);
		if (!Case.bOk)
		{
			EXPECT_TRUE(Log.HasLine(TEXT("HandleSanitizedMessage failed to sanitize name 'Eve' for user 'u2'"), ELogVerbosity::Warning));
		}
	}
	EXPECT_EQ(FEnsureReports::Count(), 1);
	EXPECT_EQ(FEnsureReports::LastExpression(), FString(TEXT("(bSuccess == false) || (SanitizedMessages.Num() == SanitizingNames.Num())")));
}

TEST_F(FUsersKovoTest, AnAnswerAfterTheUserLeftDoesNotBlockLaterQueries)
{
	FTestMessageSanitizer& Sanitizer = UseSanitizer();
	Query(Ids({TEXT("u1")}), R"([{"id":"u1","displayName":"Bob"}])");
	Identity->RemoveLocalUser(0);
	Sanitizer.AnswerAll();
	ASSERT_EQ(Completions.size(), 1u);
	LogInUser(0, TEXT("me"), UserToken);
	Query(Ids({TEXT("u2")}), R"([{"id":"u2","displayName":"Eve"}])");
	Sanitizer.AnswerAll();
	ASSERT_EQ(Completions.size(), 2u);
	EXPECT_EQ(Completions[1].Ids, (std::vector<std::string>{"u2"}));
	EXPECT_EQ(Attribute(TEXT("u1"), TEXT("displayName")), "<absent>");
}

TEST_F(FUsersKovoTest, AnswersAfterTheServiceIsGoneReachNobody)
{
	FTestMessageSanitizer& Sanitizer = UseSanitizer();
	TSharedPtr<FOnlineUsersKovo, ESPMode::ThreadSafe> Own = MakeShared<FOnlineUsersKovo, ESPMode::ThreadSafe>(Subsystem.Get());
	Own->Init();
	int32 Calls = 0;
	Own->AddOnQueryUserInfoCompleteDelegate_Handle(0, FOnQueryUserInfoCompleteDelegate::CreateLambda(
		[&Calls](int32, bool, const FUniqueNetIdRefArray&, const FString&) { ++Calls; }));
	Backend.SetDefaultReply(FLoopbackReply::Json(200, R"([{"id":"u1","displayName":"Bob"}])"));
	ASSERT_TRUE(Own->QueryUserInfo(0, Ids({TEXT("u1")})));
	ASSERT_TRUE(Pump([&Sanitizer] { return Sanitizer.HeldAnswers() == 1; }));
	Own.Reset();
	Sanitizer.AnswerAll();
	EXPECT_EQ(Calls, 0);
}

TEST_F(FUsersKovoTest, LookupsAreForwarded)
{
	Backend.QueueReply("GET", "/qo/api/public/account/lookup", FLoopbackReply::Json(200, R"({"id":"u9","displayName":"Bob"})"));
	bool bDone = false;
	FString Found;
	ASSERT_TRUE(Users->QueryUserIdMapping(FStringNetId(TEXT("me")), TEXT("bob@example.com&x=1 #"),
		IOnlineUser::FOnQueryUserMappingComplete::CreateLambda([&](bool bOk, const FUniqueNetId&, const FString&, const FUniqueNetId& Id, const FString&) {
			bDone = true;
			Found = bOk ? Id.ToString() : FString(TEXT("failed"));
		})));
	ASSERT_TRUE(Pump([&bDone] { return bDone; }));
	EXPECT_EQ(Utf8(Found), "u9");
	EXPECT_EQ(Backend.GetRequests().back().Target, "/qo/api/public/account/lookup?q=bob%40example.com%26x%3D1%20%23");

	TArray<FUniqueNetIdPtr> Out;
	Users->GetExternalIdMappings(FExternalIdQueryOptions(TEXT("partner"), false), {TEXT("a")}, Out);
	EXPECT_EQ(Out.Num(), 1);
	EXPECT_FALSE(Users->GetExternalIdMapping(FExternalIdQueryOptions(TEXT("partner"), false), TEXT("a")).IsValid());
}

namespace
{
/** An answer of a hundred users with names of every kind, and entries that are no users among them. */
std::string ManyUsersAnswer()
{
	std::string Body = R"([7,"text",null,{"displayName":"no id"},{"id":""},{"id":5,"displayName":"n"},{"id":"nameless","age":"3"},)"
					   R"({"id":"me","displayName":"Myself","externalAuths":{"partner":{"externalDisplayName":"MyP"}}},)"
					   R"({"id":"posing","partner:displayname":"Posing","externalAuths":7},)";
	for (int Index = 0; Index < 100; ++Index)
	{
		const std::string N = std::to_string(Index);
		Body += R"({"id":"u)" + N + R"(","displayName":"Name )" + N + R"(","name":"Real )" + N + R"(","age":)" + N +
			R"(,"externalAuths":{"PartNer":{"externalAuthId":"p-)" + N + R"(","externalDisplayName":"P )" + N +
			R"("},"console":{"externalDisplayName":"C )" + N + R"("},"bad":7,"idOnly":{"externalAuthId":"i)" + N + R"("}}},)";
	}
	return Body + R"({"id":"u1","displayName":"Name 2"}])";
}
} // namespace

// User records read on the pool are the ones read in place: same completion, same names sent to
// the sanitizer, same cache; answers that are no lists fail alike.
TEST_F(FUsersKovoTest, AnAnswerReadOffTheGameThreadIsAppliedAsOneReadInPlace)
{
	const std::string Many = ManyUsersAnswer();
	struct FCase
	{
		const char* Name;
		std::string Body;
		bool bSanitize;
		const char* Completion;
	};
	const FCase Cases[] = {
		{"many users", Many, false, "1 102 "},
		{"many users with sanitized names", Many, true, "1 102 "},
		{"an object", R"({"id":"u1","displayName":"Bob"})", true, R"(0 0 Invalid response payload={"id":"u1","displayName":"Bob"})"},
		{"a number", "42", false, "0 0 Invalid response payload=42"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Sanitizing().Sanitizer.Reset();
		if (Case.bSanitize)
		{
			UseSanitizer().bAnswerInside = true;
			Sanitizing().ExcludedAuthType = TEXT("Console");
		}
		Backend.SetReply("GET", "/qo/api/public/account", FLoopbackReply::Json(200, Case.Body));
		const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log,
			{[this] {
				 Completions.clear();
				 FOnlineUsersKovoTestAccess::ForgetRecords(*Users);
				 if (Sanitizing().Sanitizer.IsValid())
				 {
					 Sanitizing().Sanitizer->Calls.Reset();
				 }
			 },
				[this] { Users->QueryUserInfo(0, Ids({TEXT("u1"), TEXT("u2")})); }, [this] { return Completions.size() == 1; },
				[this] {
					TArray<FString> Out;
					for (const FDone& Done : Completions)
					{
						Out.Add(FString::Printf(TEXT("%d %d %s"), Done.bOk ? 1 : 0, static_cast<int32>(Done.Ids.size()), *Done.Error));
						for (const std::string& Reported : Done.Ids)
						{
							Out.Add(UTF8_TO_TCHAR(Reported.c_str()));
						}
					}
					if (Sanitizing().Sanitizer.IsValid())
					{
						for (const TArray<FString>& Call : Sanitizing().Sanitizer->Calls)
						{
							Out.Add(TEXT("sanitize ") + FString::Join(Call, TEXT("|")));
						}
					}
					TArray<TSharedRef<FOnlineUser>> All;
					Users->GetAllUserInfo(0, All);
					for (const TSharedRef<FOnlineUser>& User : All)
					{
						FString Line = User->GetUserId()->ToString();
						for (const auto& Attribute : static_cast<const FOnlineUserInfoKovo&>(*User).Attributes)
						{
							Line += TEXT(" ") + Attribute.Key + TEXT("=") + Attribute.Value;
						}
						Out.Add(Line);
					}
					return Out;
				}});
		ASSERT_FALSE(Transcript.IsEmpty());
		EXPECT_EQ(Utf8(Transcript[0]), Case.Completion);
		if (Case.bSanitize && Case.Body == Many)
		{
			EXPECT_EQ(Attribute(TEXT("u7"), TEXT("partner:displayname")), "clean-P 7");
			EXPECT_EQ(Attribute(TEXT("u7"), TEXT("console:displayname")), "C 7") << "the excluded type is not sent";
			EXPECT_EQ(Attribute(TEXT("me"), TEXT("partner:displayname")), "MyP") << "nor are the local user's names";
			EXPECT_EQ(Attribute(TEXT("u1"), TEXT("displayName")), "clean-Name 2") << "the later record of a user replaces the earlier";
		}
	}
	EXPECT_EQ(Attribute(TEXT("posing"), TEXT("partner:displayname")), "<absent>");
	EXPECT_EQ(Attribute(TEXT("nameless"), TEXT("age")), "<absent>");
}

// Another account logs in at the number while the answer is read, or while its names are
// sanitized, or the account logs out during the read: the records are cached for no account,
// and the other players they name are not written to the log.
TEST_F(FUsersKovoTest, AnAccountSwitchDuringTheReadOrTheSanitizingDropsTheRecords)
{
	struct FCase
	{
		const char* Name;
		bool bSanitize;
		bool bNextLogsIn;
		const char* Completion;
	};
	const FCase Cases[] = {
		{"during the read", false, true, "0 Answer dropped: UserId=me is no longer logged in at LocalUserNum=0"},
		{"while names are sanitized", true, true, "1 "},
		{"logged out during the read", false, false, "0 Answer dropped: UserId=me is no longer logged in at LocalUserNum=0"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Sanitizing().Sanitizer.Reset();
		FTestMessageSanitizer* Sanitizer = Case.bSanitize ? &UseSanitizer() : nullptr;
		Completions.clear();
		Backend.SetReply("GET", "/qo/api/public/account", FLoopbackReply::Json(200, R"([{"id":"u1","displayName":"Bob"}])"));
		FScopedPoolHold Hold(!Case.bSanitize);
		{
			FScopedReadMode Mode(true);
			ASSERT_TRUE(Users->QueryUserInfo(0, Ids({TEXT("u1")})));
		}
		if (Sanitizer)
		{
			ASSERT_TRUE(Pump([Sanitizer] { return Sanitizer->HeldAnswers() == 1; }));
		}
		else
		{
			ASSERT_TRUE(Pump([] { return FHttpManager::GetNumResponsesBeingRead() == 1; }));
		}
		Identity->RemoveLocalUser(0);
		if (Case.bNextLogsIn)
		{
			LogInUser(0, TEXT("second"), TEXT("SecondUserTokenSecret"));
		}
		const int32 LogFrom = Log.GetText().Len();
		Hold.Release();
		if (Sanitizer)
		{
			Sanitizer->AnswerAll();
		}
		ASSERT_TRUE(WaitForCompletions(1));
		EXPECT_EQ(Utf8(FString::Printf(TEXT("%d %s"), Completions[0].bOk ? 1 : 0, *Completions[0].Error)), Case.Completion);
		EXPECT_TRUE(Completions[0].Ids.empty());
		EXPECT_FALSE(Log.GetText().Mid(LogFrom).Contains(TEXT("Bob"))) << Utf8(Log.GetText().Mid(LogFrom));
		EXPECT_EQ(Attribute(TEXT("u1"), TEXT("displayName")), "<absent>") << "not for the next account";
		Identity->RemoveLocalUser(0);
		LogInUser(0, TEXT("me"), UserToken);
		EXPECT_EQ(Attribute(TEXT("u1"), TEXT("displayName")), "<absent>") << "nor kept for the first";
	}
}
