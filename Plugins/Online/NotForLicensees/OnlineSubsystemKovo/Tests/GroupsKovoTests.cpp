// Groups: every operation's request, the records read from the backend's answers, the per-user
// caches after each completion, the failures, and ids that try to leave their path segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AnswerReadTestFixtures.h"
#include "IdentityKovoRestTestFixtures.h"
#include "ManualClock.h"
#include "OnlineGroupsKovo.h"

using namespace IdentityKovoRestTests;
using namespace KovoAnswerReadTests;

namespace
{
constexpr const TCHAR* UserToken = TEXT("GroupsUserTokenSecret");

constexpr const char* TwoMembers =
	R"({"elements":[{"accountId":"m1","admin":true,"isOwner":true,"joinedAt":"2029-03-04T05:06:07.000Z"},)"
	R"({"accountId":"m2","admin":false,"isOwner":false,"joinedAt":12345}]})";
constexpr const char* TwoMembersBare =
	R"([{"accountId":"m1","admin":true,"isOwner":true,"joinedAt":"2029-03-04T05:06:07.000Z"},)"
	R"({"accountId":"m2","admin":false,"isOwner":false,"joinedAt":12345}])";
constexpr const char* GroupAnswer =
	R"({"id":"g1","namespace":"vostrel","name":"Night Owls","motto":"Hoot","lang":"en","description":"We fly late",)"
	R"("owner":"ctx","inviteOnly":true,"size":12,"createdAt":"2029-01-02T03:04:05.000Z","updatedAt":"2029-02-03T04:05:06.000Z"})";

FUniqueNetIdRef Id(const TCHAR* Text)
{
	return MakeShared<FStringNetId>(FString(Text));
}

class FGroupsKovoTest : public FIdentityRestTest
{
protected:
	FString ExtraIni() const override { return TEXT("[OnlineSubsystemKovo.OnlineGroupsKovo]\nNamespace=vostrel\n"); }

	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Groups = StaticCastSharedPtr<FOnlineGroupsKovo>(Subsystem->GetGroupsInterface());
		ASSERT_TRUE(Groups.IsValid());
		LogInUser(0, TEXT("ctx"), UserToken);
	}

	void TearDown() override
	{
		Groups.Reset();
		FIdentityRestTest::TearDown();
	}

	FOnGroupsRequestDone Record()
	{
		return FOnGroupsRequestDone::CreateLambda([this](const FGroupsRequestResult& Result) { Results.Add(Result); });
	}

	/** Starts an operation, answers it with Reply and waits for its one result. */
	FGroupsRequestResult Run(const std::string& Method, const std::string& Path, FLoopbackReply Reply,
		const std::function<void(const FOnGroupsRequestDone&)>& Start)
	{
		Backend.QueueReply(Method, Path, std::move(Reply));
		const int32 Before = Results.Num();
		Start(Record());
		EXPECT_EQ(Results.Num(), Before) << "answered inside the call";
		EXPECT_TRUE(Pump([this, Before] { return Results.Num() > Before; }));
		PumpFrames(2);
		EXPECT_EQ(Results.Num(), Before + 1) << "answered more than once";
		return Results.Num() > Before ? Results[Before] : FGroupsRequestResult(-1, nullptr, TEXT("no answer"));
	}

	/** A dropped connection is retried with back-off: the manual clock runs the waits. */
	FGroupsRequestResult RunDropped(const std::string& Path, const std::function<void(const FOnGroupsRequestDone&)>& Start)
	{
		KovoTesting::FScopedManualClock Clock;
		Backend.SetReply("GET", Path, FLoopbackReply::Drop());
		const int32 Before = Results.Num();
		Start(Record());
		EXPECT_TRUE(KovoTesting::PumpUntil([this, Before] {
			Subsystem->Tick(0.0f);
			return Results.Num() > Before;
		}, KovoTesting::DefaultPumpTimeoutSeconds, 1.0));
		Backend.ClearScripts();
		EXPECT_EQ(Results.Num(), Before + 1);
		return Results.Num() > Before ? Results[Before] : FGroupsRequestResult(-1, nullptr, TEXT("no answer"));
	}

	static std::string IdText(const FUniqueNetIdPtr& IdPtr) { return IdPtr.IsValid() ? Utf8(IdPtr->ToString()) : std::string("<none>"); }

	TSharedPtr<FOnlineGroupsKovo, ESPMode::ThreadSafe> Groups;
	TArray<FGroupsRequestResult> Results;
	const FUniqueNetIdRef Ctx = Id(TEXT("ctx"));
	const FUniqueNetIdRef Group = Id(TEXT("g1"));
	const FUniqueNetIdRef Other = Id(TEXT("u2"));
};
} // namespace

TEST_F(FGroupsKovoTest, EveryOperationSendsItsVerbUrlAndBody)
{
	FGroupDisplayFields Fields;
	Fields.Name = FText::FromString(TEXT("Night Owls"));
	Fields.Language = TEXT("en");
	struct FCase
	{
		const char* Name;
		std::function<void(const FOnGroupsRequestDone&)> Start;
		const char* Method;
		const char* Path;
		const char* TrackedAs;
	};
	FOnlineGroupsKovo& G = *Groups;
	const FUniqueNetId& C = *Ctx;
	const FUniqueNetId& Gr = *Group;
	const FUniqueNetId& U = *Other;
	const std::vector<FCase> Cases = {
		{"create", [&](auto D) { G.CreateGroup(C, Fields, D); }, "POST", "/qo/api/v1/groups/in/vostrel", "CreateGroup"},
		{"info", [&](auto D) { G.QueryGroupInfo(C, Gr, D); }, "GET", "/qo/api/v1/groups/g1", "QueryGroupInfo"},
		{"update", [&](auto D) { G.UpdateGroupInfo(C, Gr, Fields, D); }, "POST", "/qo/api/v1/groups/g1", "UpdateGroupInfo"},
		{"delete", [&](auto D) { G.DeleteGroup(C, Gr, D); }, "DELETE", "/qo/api/v1/groups/g1", "DeleteGroup"},
		{"transfer", [&](auto D) { G.TransferGroup(C, Gr, U, D); }, "PUT", "/qo/api/v1/groups/g1/owner/u2", "TransferGroup"},
		{"join", [&](auto D) { G.JoinGroup(C, Gr, D); }, "POST", "/qo/api/v1/groups/g1/applications/ctx", "JoinGroup"},
		{"cancel join", [&](auto D) { G.CancelJoinRequest(C, Gr, D); }, "DELETE", "/qo/api/v1/groups/g1/applications/ctx", "JoinGroup"},
		{"accept invite", [&](auto D) { G.AcceptInvite(C, Gr, D); }, "POST", "/qo/api/v1/groups/g1/invitations/ctx/accept", "AcceptInvite"},
		{"decline invite", [&](auto D) { G.DeclineInvite(C, Gr, D); }, "POST", "/qo/api/v1/groups/g1/invitations/ctx/reject", "DeclineInvite"},
		{"roster", [&](auto D) { G.QueryGroupRoster(C, Gr, D); }, "GET", "/qo/api/v1/groups/g1/members", "QueryGroupRoster"},
		{"membership", [&](auto D) { G.QueryUserMembership(C, U, D); }, "GET", "/qo/api/v1/user/in/vostrel/u2/membership", "QueryUserMembership"},
		{"out apps", [&](auto D) { G.QueryOutgoingApplications(C, U, D); }, "GET", "/qo/api/v1/user/in/vostrel/u2/applications/outgoing", "QueryOutgoingApplications"},
		{"in apps", [&](auto D) { G.QueryIncomingApplications(C, U, D); }, "GET", "/qo/api/v1/user/in/vostrel/u2/applications/incoming", "QueryIncomingApplications"},
		{"out invites", [&](auto D) { G.QueryOutgoingInvitations(C, U, D); }, "GET", "/qo/api/v1/user/in/vostrel/u2/invitations/outgoing", "QueryOutgoingInvitations"},
		{"in invites", [&](auto D) { G.QueryIncomingInvitations(C, U, D); }, "GET", "/qo/api/v1/user/in/vostrel/u2/invitations/incoming", "QueryIncomingInvitations"},
		{"accept user", [&](auto D) { G.AcceptUser(C, Gr, U, D); }, "POST", "/qo/api/v1/groups/g1/applications/u2/accept", "AcceptUser"},
		{"decline user", [&](auto D) { G.DeclineUser(C, Gr, U, D); }, "POST", "/qo/api/v1/groups/g1/applications/u2/reject", "DeclineUser"},
		{"invite", [&](auto D) { G.InviteUser(C, Gr, U, D); }, "POST", "/qo/api/v1/groups/g1/invitations/u2", "InviteUser"},
		{"invite flag", [&](auto D) { G.InviteUser(C, Gr, U, true, D); }, "POST", "/qo/api/v1/groups/g1/invitations/u2", "InviteUser"},
		{"cancel invite", [&](auto D) { G.CancelInvite(C, Gr, U, D); }, "DELETE", "/qo/api/v1/groups/g1/invitations/u2", "CancelInvite"},
		{"remove", [&](auto D) { G.RemoveUser(C, Gr, U, D); }, "DELETE", "/qo/api/v1/groups/g1/members/u2", "RemoveUser"},
		{"leave", [&](auto D) { G.LeaveGroup(C, Gr, D); }, "DELETE", "/qo/api/v1/groups/g1/members/ctx", "RemoveUser"},
		{"promote", [&](auto D) { G.PromoteUser(C, Gr, U, D); }, "PUT", "/qo/api/v1/groups/g1/admins/u2", "PromoteUser"},
		{"demote", [&](auto D) { G.DemoteUser(C, Gr, U, D); }, "DELETE", "/qo/api/v1/groups/g1/admins/u2", "DemoteUser"},
		{"block", [&](auto D) { G.BlockUser(C, Gr, U, D); }, "PUT", "/qo/api/v1/groups/g1/blacklist/u2", "BlockUser"},
		{"unblock", [&](auto D) { G.UnblockUser(C, Gr, U, D); }, "DELETE", "/qo/api/v1/groups/g1/blacklist/u2", "UnblockUser"},
		{"group invites", [&](auto D) { G.QueryGroupInvites(C, Gr, D); }, "GET", "/qo/api/v1/groups/g1/invitations", "QueryGroupInvites"},
		{"group requests", [&](auto D) { G.QueryGroupRequests(C, Gr, D); }, "GET", "/qo/api/v1/groups/g1/applications", "QueryGroupRequests"},
		{"blacklist", [&](auto D) { G.QueryGroupBlacklist(C, Gr, D); }, "GET", "/qo/api/v1/groups/g1/blacklist", "QueryGroupBlacklist"},
		{"headcount", [&](auto D) { G.QueryConfigHeadcount(C, D); }, "GET", "/qo/api/v1/config/vostrel/limits/headcount", "QueryConfigHeadcount"},
		{"membership limit", [&](auto D) { G.QueryConfigMembership(C, D); }, "GET", "/qo/api/v1/config/vostrel/limits/membership", "QueryConfigMembership"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.ClearRequests();
		Log.Clear();
		Run(Case.Method, Case.Path, FLoopbackReply::Json(200, GroupAnswer), Case.Start);
		const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
		ASSERT_EQ(Sent.size(), 1u);
		EXPECT_EQ(Sent[0].Method, Case.Method);
		EXPECT_EQ(Sent[0].Target, Case.Path);
		EXPECT_EQ(Sent[0].GetHeader("Content-Type"), "application/json");
		EXPECT_EQ(Sent[0].GetHeader("Authorization"), "bearer GroupsUserTokenSecret");
		const bool bHasBody = std::string(Case.Name) == "create" || std::string(Case.Name) == "update";
		EXPECT_EQ(Sent[0].Body.empty(), !bHasBody);
		EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("OnlineGroups.%s request complete."), UTF8_TO_TCHAR(Case.TrackedAs))));
	}
	ExpectNoSecretsInLog();
}

TEST_F(FGroupsKovoTest, CreateAndUpdateBodiesHoldSixKeysInOrder)
{
	FGroupDisplayFields Fields;
	Fields.Name = FText::FromString(TEXT("Night Owls"));
	Fields.Language = TEXT("en");
	Run("POST", "/qo/api/v1/groups/in/vostrel", FLoopbackReply::Json(200, GroupAnswer),
		[&](const FOnGroupsRequestDone& D) { Groups->CreateGroup(*Ctx, Fields, D); });
	Run("POST", "/qo/api/v1/groups/g1", FLoopbackReply::Json(200, GroupAnswer),
		[&](const FOnGroupsRequestDone& D) { Groups->UpdateGroupInfo(*Ctx, *Group, Fields, D); });
	const std::vector<FLoopbackRequest> Sent = Backend.GetRequests();
	ASSERT_EQ(Sent.size(), 2u);
	const std::vector<std::string> Keys = {"name", "namespace", "motto", "lang", "description", "inviteOnly"};
	const char* Namespaces[] = {"vostrel", ""};
	for (size_t Index = 0; Index < 2; ++Index)
	{
		const FJsonBody Body(Sent[Index].Body);
		ASSERT_TRUE(Body.bOk);
		EXPECT_EQ(Body.Keys, Keys);
		EXPECT_EQ(Body.String(TEXT("name")), "Night Owls");
		EXPECT_EQ(Body.String(TEXT("motto")), "");
		EXPECT_EQ(Body.String(TEXT("namespace")), Namespaces[Index]);
		bool bInviteOnly = true;
		EXPECT_TRUE(Body.Object->TryGetBoolField(TEXT("inviteOnly"), bInviteOnly));
		EXPECT_FALSE(bInviteOnly);
	}
}

TEST_F(FGroupsKovoTest, RostersReadFromObjectOrBareArrayAlike)
{
	for (const char* Answer : {TwoMembers, TwoMembersBare})
	{
		SCOPED_TRACE(Answer);
		const FGroupsRequestResult Result = Run("GET", "/qo/api/v1/groups/g1/members", FLoopbackReply::Json(200, Answer),
			[&](const FOnGroupsRequestDone& D) { Groups->QueryGroupRoster(*Ctx, *Group, D); });
		EXPECT_EQ(Result.Status, 200);
		EXPECT_EQ(IdText(Result.Id), "g1");
		EXPECT_TRUE(Result.ErrorText.IsEmpty());
		const TSharedPtr<const IGroupRoster> Roster = Groups->GetGroupRoster(*Ctx, *Group);
		ASSERT_TRUE(Roster.IsValid());
		EXPECT_EQ(Roster->GetListId()->ToString(), FString(TEXT("g1")));
		TArray<FGroupRosterEntry> Entries;
		Entries.AddDefaulted(5);
		Roster->CopyEntries(Entries);
		ASSERT_EQ(Entries.Num(), 2);
		EXPECT_EQ(IdText(Entries[0].AccountId), "m1");
		EXPECT_TRUE(Entries[0].bAdmin);
		EXPECT_TRUE(Entries[0].bIsOwner);
		EXPECT_EQ(Entries[0].JoinedAt, FDateTime(2029, 3, 4, 5, 6, 7));
		EXPECT_EQ(IdText(Entries[1].AccountId), "m2");
		EXPECT_EQ(Entries[1].JoinedAt, FDateTime()) << "a number is no date";
		ASSERT_NE(Roster->FindEntry(*Id(TEXT("m2"))), nullptr);
		EXPECT_FALSE(Roster->FindEntry(*Id(TEXT("m2")))->bAdmin);
		EXPECT_EQ(Roster->FindEntry(*Id(TEXT("M2"))), nullptr) << "ids compare exactly";
	}
}

TEST_F(FGroupsKovoTest, RecordsOfEveryListAndOfAGroupFromRealisticAnswers)
{
	Run("GET", "/qo/api/v1/user/in/vostrel/u2/membership",
		FLoopbackReply::Json(200, R"([{"accountId":"u2","admin":true,"isOwner":false,"joinedAt":"2029-01-01T00:00:00.000Z",)"
								  R"("namespace":"vostrel","groupId":"g1","name":"Night Owls","owner":"ctx"},{"name":"No id"}])"),
		[&](const FOnGroupsRequestDone& D) { Groups->QueryUserMembership(*Ctx, *Other, D); });
	TArray<FUserMembershipEntry> Memberships;
	Groups->GetUserMembership(*Ctx, *Other)->CopyEntries(Memberships);
	ASSERT_EQ(Memberships.Num(), 2);
	EXPECT_EQ(IdText(Memberships[0].GroupId), "g1");
	EXPECT_EQ(IdText(Memberships[0].Owner), "ctx");
	EXPECT_EQ(Memberships[0].Name.ToString(), FString(TEXT("Night Owls")));
	EXPECT_EQ(Memberships[0].Namespace, FString(TEXT("vostrel")));
	EXPECT_TRUE(Memberships[0].bAdmin);
	EXPECT_EQ(IdText(Memberships[1].AccountId), "") << "an entry without an account id gets an empty one";

	Run("GET", "/qo/api/v1/groups/g1/invitations",
		FLoopbackReply::Json(200, R"({"elements":[{"accountId":"u2","groupHost":"ctx","sentAt":"2029-05-06T07:08:09.000Z"}]})"),
		[&](const FOnGroupsRequestDone& D) { Groups->QueryGroupInvites(*Ctx, *Group, D); });
	TArray<FGroupInviteEntry> Invites;
	Groups->GetGroupInvites(*Ctx, *Group)->CopyEntries(Invites);
	ASSERT_EQ(Invites.Num(), 1);
	EXPECT_EQ(IdText(Invites[0].GroupHost), "ctx");
	EXPECT_EQ(Invites[0].SentAt, FDateTime(2029, 5, 6, 7, 8, 9));

	Run("GET", "/qo/api/v1/groups/g1/blacklist", FLoopbackReply::Json(200, R"([{"accountId":"u3","applicant":true}])"),
		[&](const FOnGroupsRequestDone& D) { Groups->QueryGroupBlacklist(*Ctx, *Group, D); });
	ASSERT_NE(Groups->GetGroupBlacklist(*Ctx, *Group)->FindEntry(*Id(TEXT("u3"))), nullptr);
	EXPECT_TRUE(Groups->GetGroupBlacklist(*Ctx, *Group)->FindEntry(*Id(TEXT("u3")))->bApplicant);

	Run("GET", "/qo/api/v1/user/in/vostrel/u2/invitations/incoming",
		FLoopbackReply::Json(200, R"([{"accountId":"u2","groupHost":"h","groupId":"g9","namespace":"vostrel","name":"Larks"}])"),
		[&](const FOnGroupsRequestDone& D) { Groups->QueryIncomingInvitations(*Ctx, *Other, D); });
	TArray<FUserInvitationEntry> Invitations;
	Groups->GetUserInvitations(*Ctx, *Other)->CopyEntries(Invitations);
	ASSERT_EQ(Invitations.Num(), 1);
	EXPECT_EQ(IdText(Invitations[0].GroupId), "g9");
	EXPECT_EQ(Invitations[0].Name.ToString(), FString(TEXT("Larks")));

	Run("GET", "/qo/api/v1/groups/g1", FLoopbackReply::Json(200, GroupAnswer),
		[&](const FOnGroupsRequestDone& D) { Groups->QueryGroupInfo(*Ctx, *Group, D); });
	const TSharedPtr<const IGroupInfoView> Info = Groups->GetGroupInfo(*Ctx, *Group);
	ASSERT_TRUE(Info.IsValid());
	EXPECT_EQ(Info->GetDisplayFields().Name.ToString(), FString(TEXT("Night Owls")));
	EXPECT_EQ(Info->GetDisplayFields().Motto.ToString(), FString(TEXT("Hoot")));
	EXPECT_EQ(Info->GetDisplayFields().Description.ToString(), FString(TEXT("We fly late")));
	EXPECT_EQ(Info->GetDisplayFields().Language, FString(TEXT("en")));
	EXPECT_TRUE(Info->GetDisplayFields().bInviteOnly);
	EXPECT_EQ(Info->GetOwner()->ToString(), FString(TEXT("ctx")));
	EXPECT_EQ(Info->GetSize(), 12u);
	EXPECT_EQ(Info->GetCreatedAt(), FDateTime(2029, 1, 2, 3, 4, 5));
	EXPECT_EQ(Info->GetUpdatedAt(), FDateTime(2029, 2, 3, 4, 5, 6));

	// A sparse answer keeps the asked id and the starting values.
	const FUniqueNetIdRef Sparse = Id(TEXT("g2"));
	Run("GET", "/qo/api/v1/groups/g2", FLoopbackReply::Json(200, R"({"name":"Sparse"})"),
		[&](const FOnGroupsRequestDone& D) { Groups->QueryGroupInfo(*Ctx, *Sparse, D); });
	const TSharedPtr<const IGroupInfoView> SparseInfo = Groups->GetGroupInfo(*Ctx, *Sparse);
	ASSERT_TRUE(SparseInfo.IsValid());
	EXPECT_EQ(SparseInfo->GetGroupId()->ToString(), FString(TEXT("g2")));
	EXPECT_EQ(SparseInfo->GetSize(), 0u);
	EXPECT_EQ(SparseInfo->GetCreatedAt(), FDateTime());
	EXPECT_EQ(SparseInfo->GetOwner()->ToString(), FString());
}

TEST_F(FGroupsKovoTest, CachesFollowEachCompletion)
{
	const std::string RosterPath = "/qo/api/v1/groups/g1/members";
	Run("GET", RosterPath, FLoopbackReply::Json(200, TwoMembers), [&](auto D) { Groups->QueryGroupRoster(*Ctx, *Group, D); });
	const TSharedPtr<const IGroupRoster> First = Groups->GetGroupRoster(*Ctx, *Group);
	Run("GET", RosterPath, FLoopbackReply::Json(200, R"([{"accountId":"m9"}])"), [&](auto D) { Groups->QueryGroupRoster(*Ctx, *Group, D); });
	TArray<FGroupRosterEntry> Entries;
	First->CopyEntries(Entries);
	EXPECT_EQ(Entries.Num(), 2) << "a view keeps its record after the cache replaced it";
	Groups->GetGroupRoster(*Ctx, *Group)->CopyEntries(Entries);
	ASSERT_EQ(Entries.Num(), 1);
	EXPECT_EQ(IdText(Entries[0].AccountId), "m9");

	// Another context user fills a cache of its own; an action clears only the acting user's entry.
	Run("GET", RosterPath, FLoopbackReply::Json(200, TwoMembers), [&](auto D) { Groups->QueryGroupRoster(*Other, *Group, D); });
	const FGroupsRequestResult Removed = Run("DELETE", "/qo/api/v1/groups/g1/members/u2", FLoopbackReply::Empty(204),
		[&](auto D) { Groups->RemoveUser(*Ctx, *Group, *Other, D); });
	EXPECT_EQ(Removed.Status, 204);
	EXPECT_EQ(IdText(Removed.Id), "g1");
	EXPECT_TRUE(Removed.ErrorText.IsEmpty());
	EXPECT_FALSE(Groups->GetGroupRoster(*Ctx, *Group).IsValid());
	EXPECT_TRUE(Groups->GetGroupRoster(*Other, *Group).IsValid());

	// Deleting a group drops its info only; its lists stay.
	Run("GET", "/qo/api/v1/groups/g1", FLoopbackReply::Json(200, GroupAnswer), [&](auto D) { Groups->QueryGroupInfo(*Ctx, *Group, D); });
	Run("GET", "/qo/api/v1/groups/g1/blacklist", FLoopbackReply::Json(200, "[]"), [&](auto D) { Groups->QueryGroupBlacklist(*Ctx, *Group, D); });
	Run("DELETE", "/qo/api/v1/groups/g1", FLoopbackReply::Empty(204), [&](auto D) { Groups->DeleteGroup(*Ctx, *Group, D); });
	EXPECT_FALSE(Groups->GetGroupInfo(*Ctx, *Group).IsValid());
	EXPECT_TRUE(Groups->GetGroupBlacklist(*Ctx, *Group).IsValid());

	// A failed action changes nothing.
	Run("GET", RosterPath, FLoopbackReply::Json(200, TwoMembers), [&](auto D) { Groups->QueryGroupRoster(*Ctx, *Group, D); });
	const FGroupsRequestResult Refused = Run("PUT", "/qo/api/v1/groups/g1/admins/u2",
		FLoopbackReply::Json(403, MakeErrorBody("errors.com.dravikgames.groups.forbidden", "Not an admin", 1040)),
		[&](auto D) { Groups->PromoteUser(*Ctx, *Group, *Other, D); });
	EXPECT_EQ(Refused.Status, 403);
	EXPECT_TRUE(Refused.ErrorText.Contains(TEXT("Not an admin")));
	EXPECT_TRUE(Groups->GetGroupRoster(*Ctx, *Group).IsValid());
}

TEST_F(FGroupsKovoTest, CreatedGroupIsCachedUnderItsOwnId)
{
	const FGroupsRequestResult Result = Run("POST", "/qo/api/v1/groups/in/vostrel", FLoopbackReply::Json(200, GroupAnswer),
		[&](auto D) { Groups->CreateGroup(*Ctx, FGroupDisplayFields(), D); });
	EXPECT_EQ(IdText(Result.Id), "g1");
	ASSERT_TRUE(Groups->GetGroupInfo(*Ctx, *Group).IsValid());
	EXPECT_EQ(Groups->GetGroupInfo(*Ctx, *Group)->GetOwner()->ToString(), FString(TEXT("ctx")));
	EXPECT_FALSE(Groups->GetGroupInfo(*Ctx, *Ctx).IsValid()) << "not under the owner's id";

	// An answer that names no group cannot be cached as one.
	const FGroupsRequestResult NoId = Run("POST", "/qo/api/v1/groups/in/vostrel", FLoopbackReply::Json(200, R"({"owner":"ctx"})"),
		[&](auto D) { Groups->CreateGroup(*Ctx, FGroupDisplayFields(), D); });
	EXPECT_FALSE(NoId.Id.IsValid());
	EXPECT_EQ(NoId.Status, 0);
	EXPECT_TRUE(NoId.ErrorText.StartsWith(TEXT("Invalid response payload=")));
	EXPECT_FALSE(Groups->GetGroupInfo(*Ctx, *Id(TEXT(""))).IsValid());

	// A group answered under another id is cached and reported under that id.
	Run("GET", "/qo/api/v1/groups/g7", FLoopbackReply::Json(200, GroupAnswer), [&](auto D) { Groups->QueryGroupInfo(*Ctx, *Id(TEXT("g7")), D); });
	EXPECT_EQ(IdText(Results.Last().Id), "g1");
	EXPECT_FALSE(Groups->GetGroupInfo(*Ctx, *Id(TEXT("g7"))).IsValid());
}

TEST_F(FGroupsKovoTest, OutgoingAndIncomingApplicationsAreKeptApart)
{
	Run("GET", "/qo/api/v1/user/in/vostrel/u2/applications/outgoing", FLoopbackReply::Json(200, R"([{"accountId":"u2","groupId":"gOut"}])"),
		[&](auto D) { Groups->QueryOutgoingApplications(*Ctx, *Other, D); });
	Run("GET", "/qo/api/v1/user/in/vostrel/u2/applications/incoming", FLoopbackReply::Json(200, R"([{"accountId":"u5","groupId":"gIn"}])"),
		[&](auto D) { Groups->QueryIncomingApplications(*Ctx, *Other, D); });
	TArray<FUserApplicationEntry> Sent;
	TArray<FUserApplicationEntry> Received;
	Groups->GetUserApplications(*Ctx, *Other)->CopyEntries(Sent);
	Groups->GetUserIncomingApplications(*Ctx, *Other)->CopyEntries(Received);
	ASSERT_EQ(Sent.Num(), 1);
	ASSERT_EQ(Received.Num(), 1);
	EXPECT_EQ(IdText(Sent[0].GroupId), "gOut");
	EXPECT_EQ(IdText(Received[0].GroupId), "gIn");

	// Invitations keep one list per user: the last query's.
	Run("GET", "/qo/api/v1/user/in/vostrel/u2/invitations/outgoing", FLoopbackReply::Json(200, R"([{"groupId":"a"}])"),
		[&](auto D) { Groups->QueryOutgoingInvitations(*Ctx, *Other, D); });
	Run("GET", "/qo/api/v1/user/in/vostrel/u2/invitations/incoming", FLoopbackReply::Json(200, R"([{"groupId":"b"}])"),
		[&](auto D) { Groups->QueryIncomingInvitations(*Ctx, *Other, D); });
	TArray<FUserInvitationEntry> Invitations;
	Groups->GetUserInvitations(*Ctx, *Other)->CopyEntries(Invitations);
	ASSERT_EQ(Invitations.Num(), 1);
	EXPECT_EQ(IdText(Invitations[0].GroupId), "b");
}

TEST_F(FGroupsKovoTest, GetterOfANewUserAnswersEmptyAndMakesItsCache)
{
	EXPECT_FALSE(Groups->GetGroupRoster(*Id(TEXT("fresh")), *Group).IsValid());
	EXPECT_FALSE(Groups->GetConfigValue(TEXT("Headcount")).IsValid());
	EXPECT_EQ(Groups->GetUserCache(*Id(TEXT("fresh")))->Rosters.Num(), 0);
}

TEST_F(FGroupsKovoTest, ListAndInfoFailures)
{
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		int32 Status;
		const TCHAR* ErrorStart;
	};
	const FCase Cases[] = {
		{"backend error", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.groups.not_found", "No such group", 1001)), 404, TEXT("{")},
		{"not json but declared text", FLoopbackReply::Text(200, "hello"), 0, TEXT("Invalid response payload=hello")},
		{"json array of another shape", FLoopbackReply::Json(200, "42"), 0, TEXT("Invalid response payload=42")},
		{"declared json that does not parse", FLoopbackReply::Json(200, "{oops"), 0, TEXT("{oops")},
	};
	// The group's cached roster must survive every one of them.
	Run("GET", "/qo/api/v1/groups/g1/members", FLoopbackReply::Json(200, TwoMembers), [&](auto D) { Groups->QueryGroupRoster(*Ctx, *Group, D); });
	const TSharedPtr<const IGroupRoster> Cached = Groups->GetGroupRoster(*Ctx, *Group);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FGroupsRequestResult Result = Run("GET", "/qo/api/v1/groups/g1/members", Case.Reply,
			[&](auto D) { Groups->QueryGroupRoster(*Ctx, *Group, D); });
		EXPECT_FALSE(Result.Id.IsValid());
		EXPECT_TRUE(Result.ErrorText.StartsWith(Case.ErrorStart, ESearchCase::CaseSensitive)) << Utf8(Result.ErrorText);
		EXPECT_EQ(Groups->GetGroupRoster(*Ctx, *Group), Cached);
		EXPECT_EQ(Result.Status, Case.Status);
	}
	const FGroupsRequestResult Dropped = RunDropped("/qo/api/v1/groups/g1/members", [&](auto D) { Groups->QueryGroupRoster(*Ctx, *Group, D); });
	EXPECT_EQ(Dropped.Status, 0);
	EXPECT_FALSE(Dropped.Id.IsValid());
	EXPECT_EQ(Dropped.ErrorText, FString(TEXT("No HttpResponse")));
	EXPECT_EQ(Groups->GetGroupRoster(*Ctx, *Group), Cached);
}

TEST_F(FGroupsKovoTest, ConfigQueriesKeepOnlyA200WithANumberThatFits)
{
	struct FCase
	{
		const char* Body;
		int Status;
		bool bStored;
		int32 Value;
	};
	const FCase Cases[] = {
		{"50", 200, true, 50},
		{"-3", 200, true, -3},
		{"50.9", 200, true, 50},
		{"abc", 200, false, 0},
		{"", 200, false, 0},
		{"50", 500, false, 0},
		{"99999999999", 200, false, 0},
		{"2147483647", 200, true, MAX_int32},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Body);
		const TSharedPtr<const FGroupConfigValue> Before = Groups->GetConfigValue(TEXT("Headcount"));
		const FGroupsRequestResult Result = Run("GET", "/qo/api/v1/config/vostrel/limits/headcount",
			FLoopbackReply::Text(Case.Status, Case.Body), [&](auto D) { Groups->QueryConfigHeadcount(*Ctx, D); });
		EXPECT_EQ(Result.Status, Case.Status);
		if (Case.bStored)
		{
			EXPECT_EQ(IdText(Result.Id), "Headcount");
			EXPECT_TRUE(Result.ErrorText.IsEmpty());
			ASSERT_TRUE(Groups->GetConfigValue(TEXT("headcount")).IsValid());
			EXPECT_EQ(Groups->GetConfigValue(TEXT("Headcount"))->Value, Case.Value);
			EXPECT_EQ(Groups->GetConfigValue(TEXT("Headcount"))->Key, FString(TEXT("Headcount")));
		}
		else
		{
			EXPECT_FALSE(Result.Id.IsValid());
			EXPECT_EQ(Utf8(Result.ErrorText), Case.Body);
			EXPECT_EQ(Groups->GetConfigValue(TEXT("Headcount")), Before);
		}
	}
	Run("GET", "/qo/api/v1/config/vostrel/limits/membership", FLoopbackReply::Text(200, "3"),
		[&](auto D) { Groups->QueryConfigMembership(*Ctx, D); });
	EXPECT_EQ(Groups->GetConfigValue(TEXT("Membership"))->Value, 3);
	const FGroupsRequestResult Dropped = RunDropped("/qo/api/v1/config/vostrel/limits/membership",
		[&](auto D) { Groups->QueryConfigMembership(*Ctx, D); });
	EXPECT_FALSE(Dropped.Id.IsValid());
	EXPECT_EQ(Dropped.ErrorText, FString(TEXT("No HttpResponse")));
}

TEST_F(FGroupsKovoTest, SearchReadsGroupsInOrderAndReportsUnreadableAnswersAsFailures)
{
	std::vector<FGroupSearchResult> Found;
	auto Search = [&](FLoopbackReply Reply, const TCHAR* Query) {
		Backend.QueueReply("GET", "/qo/api/v1/groups/in/vostrel", std::move(Reply));
		FGroupSearchOptions Options;
		Options.Query = Query;
		const size_t Before = Found.size();
		Groups->FindGroups(*Ctx, Options, FOnGroupSearchDone::CreateLambda([&Found](const FGroupSearchResult& Result) { Found.push_back(Result); }));
		EXPECT_TRUE(Pump([&] { return Found.size() > Before; }));
	};
	Search(FLoopbackReply::Json(200, R"([{"id":"g1","name":"A"},{"id":"g2","name":"B"}])"), TEXT("night owls & co"));
	ASSERT_EQ(Found.size(), 1u);
	EXPECT_EQ(Found[0].Status, 200);
	ASSERT_EQ(Found[0].Groups.Num(), 2);
	EXPECT_EQ(Found[0].Groups[0]->GetGroupId()->ToString(), FString(TEXT("g1")));
	EXPECT_EQ(Found[0].Groups[1]->GetDisplayFields().Name.ToString(), FString(TEXT("B")));
	EXPECT_EQ(Found[0].PageOffset, 0);
	EXPECT_EQ(Found[0].PageSize, -1);
	EXPECT_EQ(Backend.GetRequests().back().Query, "q=night%20owls%20%26%20co");
	EXPECT_FALSE(Groups->GetGroupInfo(*Ctx, *Group).IsValid()) << "a search caches nothing";

	Search(FLoopbackReply::Text(200, "not a list"), TEXT("x"));
	EXPECT_EQ(Found[1].Status, 0);
	EXPECT_EQ(Found[1].Groups.Num(), 0);
	Search(FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.common.server_error", "down", 1000)), TEXT("x"));
	EXPECT_EQ(Found[2].Status, 500);
}

TEST_F(FGroupsKovoTest, HostileIdsAndNamespaceStayInsideTheirPathSegment)
{
	struct FCase
	{
		const TCHAR* GroupId;
		const TCHAR* UserId;
		const TCHAR* Namespace;
		const char* MembersTarget;
		const char* MembershipTarget;
	};
	const FCase Cases[] = {
		{TEXT("a/b"), TEXT("../admin"), TEXT("ns/x"), "/qo/api/v1/groups/a%2Fb/members/..%2Fadmin", "/qo/api/v1/user/in/ns%2Fx/..%2Fadmin/membership"},
		{TEXT("g?admin=1#x"), TEXT("u&v=w"), TEXT("n s"), "/qo/api/v1/groups/g%3Fadmin%3D1%23x/members/u%26v%3Dw", "/qo/api/v1/user/in/n%20s/u%26v%3Dw/membership"},
		{TEXT("`accountId"), TEXT("`groupId"), TEXT("`ns"), "/qo/api/v1/groups/%60accountId/members/%60groupId", "/qo/api/v1/user/in/%60ns/%60groupId/membership"},
		// Dots alone would fold away: removing user ".." would delete the group itself.
		{TEXT("g1"), TEXT(".."), TEXT("."), "/qo/api/v1/groups/g1/members/%2E%2E", "/qo/api/v1/user/in/%2E/%2E%2E/membership"},
		{TEXT(".."), TEXT("."), TEXT(".."), "/qo/api/v1/groups/%2E%2E/members/%2E", "/qo/api/v1/user/in/%2E%2E/%2E/membership"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.GroupId));
		Backend.ClearRequests();
		Groups->SetNamespace(Case.Namespace);
		const FUniqueNetIdRef Hostile = Id(Case.GroupId);
		const FUniqueNetIdRef HostileUser = Id(Case.UserId);
		Backend.SetDefaultReply(FLoopbackReply::Json(200, "[]"));
		const int32 Before = Results.Num();
		Groups->RemoveUser(*Ctx, *Hostile, *HostileUser, Record());
		Groups->QueryUserMembership(*Ctx, *HostileUser, Record());
		ASSERT_TRUE(Pump([this, Before] { return Results.Num() == Before + 2; }));
		std::vector<std::string> Targets;
		for (const FLoopbackRequest& Request : Backend.GetRequests())
		{
			Targets.push_back(Request.Target);
		}
		std::vector<std::string> Expected{Case.MembersTarget, Case.MembershipTarget};
		std::sort(Targets.begin(), Targets.end());
		std::sort(Expected.begin(), Expected.end());
		EXPECT_EQ(Targets, Expected);
		// The list is cached under the id as the caller gave it.
		EXPECT_TRUE(Groups->GetUserMembership(*Ctx, *HostileUser).IsValid());
	}
}

TEST_F(FGroupsKovoTest, TemplatesFromTheIniAndTheNamespaceRules)
{
	// An empty namespace leaves two slashes; a template with a leading slash gets no second one;
	// a placeholder in other letter case is filled.
	Groups->SetNamespace(FString());
	Backend.SetDefaultReply(FLoopbackReply::Json(200, "[]"));
	Groups->QueryUserMembership(*Ctx, *Other, Record());
	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineGroupsKovo]\nGroupRosterUrl=/custom/`GROUPID/crew\n"));
	Groups->Init();
	Groups->QueryGroupRoster(*Ctx, *Group, Record());
	ASSERT_TRUE(Pump([this] { return Results.Num() == 2; }));
	std::vector<std::string> Targets;
	for (const FLoopbackRequest& Request : Backend.GetRequests())
	{
		Targets.push_back(Request.Target);
	}
	std::sort(Targets.begin(), Targets.end());
	EXPECT_EQ(Targets, (std::vector<std::string>{"/qo/api/v1/user/in//u2/membership", "/qo/custom/g1/crew"}));
	EXPECT_EQ(Groups->GetNamespace(), FString(TEXT("vostrel"))) << "a new Init reads the ini's namespace again";

	// With an override name only the override section is read.
	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineGroupsKovo Beta]\nNamespace=beta\n"));
	{
		FScopedCommandLine CommandLine(TEXT("-KOVOCONFIG=Beta"));
		Groups->Init();
	}
	EXPECT_EQ(Groups->GetNamespace(), FString(TEXT("beta")));
	EXPECT_EQ(Groups->GetKovoConfiguration().OverrideName, FString(TEXT("Beta")));
	Ini.Add(TEXT("[OnlineSubsystemKovo.OnlineGroupsKovo Beta]\nGroupRosterUrl=beta/`groupId\n"));
	Groups->Init();
	Groups->QueryGroupRoster(*Ctx, *Group, Record());
	ASSERT_TRUE(Pump([this] { return Results.Num() == 3; }));
	EXPECT_EQ(Backend.GetRequests().back().Target, "/qo/beta/g1") << "the plain section's template is not read";
}

TEST_F(FGroupsKovoTest, RefusedRequestAnswersItsCallerOnceOnTheNextTick)
{
	Identity->RemoveUser(TEXT("ctx"));
	Groups->QueryGroupRoster(*Ctx, *Group, Record());
	Groups->FindGroups(*Ctx, FGroupSearchOptions(), FOnGroupSearchDone::CreateLambda([this](const FGroupSearchResult& Result) {
		Results.Add(FGroupsRequestResult(Result.Status, nullptr, TEXT("search")));
	}));
	EXPECT_EQ(Results.Num(), 0);
	PumpFrames(5);
	ASSERT_EQ(Results.Num(), 2);
	EXPECT_EQ(Results[0].Status, 0);
	EXPECT_FALSE(Results[0].Id.IsValid());
	EXPECT_EQ(Results[0].ErrorText, FString(TEXT("Invalid user auth for id=ctx. Need to login first")));
	EXPECT_TRUE(Log.HasLine(TEXT("OnlineGroups.QueryGroupRoster request failed. Invalid user auth for id=ctx"), ELogVerbosity::Warning));
	EXPECT_EQ(Backend.GetRequestCount(), 0u);
}

TEST_F(FGroupsKovoTest, AnswerAfterTheServiceIsGoneReachesNobody)
{
	TSharedPtr<FOnlineGroupsKovo, ESPMode::ThreadSafe> Own = MakeShared<FOnlineGroupsKovo, ESPMode::ThreadSafe>(Subsystem.Get());
	Own->Init();
	Backend.SetDefaultReply(FLoopbackReply::Json(200, TwoMembers));
	Own->QueryGroupRoster(*Ctx, *Group, Record());
	const TArray<TSharedRef<IHttpRequest>> Queued = FOnlineSubsystemKovoTestAccess::UserRequests(*Subsystem).FindRef(TEXT("ctx"));
	ASSERT_EQ(Queued.Num(), 1);
	const TSharedRef<IHttpRequest> Request = Queued[0];
	Own.Reset();
	ASSERT_TRUE(PumpUntilEnded(Request));
	PumpFrames(3);
	EXPECT_EQ(Results.Num(), 0);
	EXPECT_EQ(Backend.GetRequestCount(), 1u);
}

namespace
{
/** A list answer of Count entries, with entries that name nobody or are no objects among them. */
std::string BigListAnswer(int Count, const std::string& Entry)
{
	std::string Body = R"([7,"text",null,{},{"accountId":5,"admin":"yes","joinedAt":12,"groupId":[]},)";
	for (int Index = 0; Index < Count; ++Index)
	{
		std::string Filled = Entry;
		for (size_t At = Filled.find('#'); At != std::string::npos; At = Filled.find('#'))
		{
			Filled.replace(At, 1, std::to_string(Index));
		}
		Body += Filled + ",";
	}
	return Body + Entry.substr(0, Entry.find('#')) + R"(dup"}])";
}
} // namespace

// Every list answer read on the pool is applied as the same answer read in place: same result,
// same cached record, same log lines; answers that are no lists fail alike and cache nothing.
TEST_F(FGroupsKovoTest, ListsReadOffTheGameThreadAreAppliedAsOnesReadInPlace)
{
	const std::string Member = R"({"accountId":"m#","admin":true,"isOwner":false,"joinedAt":"2029-03-04T05:06:07.000Z"})";
	const std::string UserEntry = R"({"accountId":"u#","groupHost":"h","groupId":"g#","namespace":"vostrel","name":"Group #","sentAt":"2029-05-06T07:08:09.000Z",)"
								  R"("admin":false,"isOwner":true,"owner":"o#","applicant":true})";
	const std::string Roster = BigListAnswer(300, Member);
	const std::string Entries = BigListAnswer(300, UserEntry);
	FOnlineGroupsKovo& G = *Groups;
	const FUniqueNetId& C = *Ctx;
	const FUniqueNetId& Gr = *Group;
	const FUniqueNetId& U = *Other;
	// The cached record of a list kind, as it would be sent back.
	auto ListOf = [this](auto FGroupsUserCacheKovo::*Map, const TCHAR* Key) {
		return [this, Map, Key] {
			const auto* Found = (Groups->GetUserCache(*Ctx).Get().*Map).Find(Key);
			return Found ? (*Found)->GetListId()->ToString() + TEXT(" ") + (*Found)->ToJson(false) : FString(TEXT("<none>"));
		};
	};
	struct FCase
	{
		const char* Name;
		std::string Path;
		std::string Body;
		std::function<void()> Start;
		std::function<FString()> Cached;
		const char* Event;
	};
	const FCase Cases[] = {
		{"roster", "/qo/api/v1/groups/g1/members", Roster, [&] { G.QueryGroupRoster(C, Gr, Record()); }, ListOf(&FGroupsUserCacheKovo::Rosters, TEXT("g1")), "200 g1 "},
		{"roster in an object", "/qo/api/v1/groups/g1/members", "{\"elements\":" + Roster + "}", [&] { G.QueryGroupRoster(C, Gr, Record()); },
			ListOf(&FGroupsUserCacheKovo::Rosters, TEXT("g1")), "200 g1 "},
		{"membership", "/qo/api/v1/user/in/vostrel/u2/membership", Entries, [&] { G.QueryUserMembership(C, U, Record()); },
			ListOf(&FGroupsUserCacheKovo::Memberships, TEXT("u2")), "200 u2 "},
		{"outgoing applications", "/qo/api/v1/user/in/vostrel/u2/applications/outgoing", Entries, [&] { G.QueryOutgoingApplications(C, U, Record()); },
			ListOf(&FGroupsUserCacheKovo::UserApplications, TEXT("u2")), "200 u2 "},
		{"incoming applications", "/qo/api/v1/user/in/vostrel/u2/applications/incoming", Entries, [&] { G.QueryIncomingApplications(C, U, Record()); },
			ListOf(&FGroupsUserCacheKovo::UserIncomingApplications, TEXT("u2")), "200 u2 "},
		{"outgoing invitations", "/qo/api/v1/user/in/vostrel/u2/invitations/outgoing", Entries, [&] { G.QueryOutgoingInvitations(C, U, Record()); },
			ListOf(&FGroupsUserCacheKovo::UserInvitations, TEXT("u2")), "200 u2 "},
		{"incoming invitations", "/qo/api/v1/user/in/vostrel/u2/invitations/incoming", Entries, [&] { G.QueryIncomingInvitations(C, U, Record()); },
			ListOf(&FGroupsUserCacheKovo::UserInvitations, TEXT("u2")), "200 u2 "},
		{"group invites", "/qo/api/v1/groups/g1/invitations", Entries, [&] { G.QueryGroupInvites(C, Gr, Record()); },
			ListOf(&FGroupsUserCacheKovo::GroupInvites, TEXT("g1")), "200 g1 "},
		{"join requests", "/qo/api/v1/groups/g1/applications", Entries, [&] { G.QueryGroupRequests(C, Gr, Record()); },
			ListOf(&FGroupsUserCacheKovo::GroupRequests, TEXT("g1")), "200 g1 "},
		{"blacklist", "/qo/api/v1/groups/g1/blacklist", Entries, [&] { G.QueryGroupBlacklist(C, Gr, Record()); },
			ListOf(&FGroupsUserCacheKovo::Blacklists, TEXT("g1")), "200 g1 "},
		{"a number", "/qo/api/v1/groups/g1/members", "42", [&] { G.QueryGroupRoster(C, Gr, Record()); }, ListOf(&FGroupsUserCacheKovo::Rosters, TEXT("g1")),
			"0 <none> Invalid response payload=42"},
		{"a text", "/qo/api/v1/user/in/vostrel/u2/membership", R"("members")", [&] { G.QueryUserMembership(C, U, Record()); },
			ListOf(&FGroupsUserCacheKovo::Memberships, TEXT("u2")), "0 <none> Invalid response payload=\"members\""},
		{"an object without a list", "/qo/api/v1/groups/g1/blacklist", R"({"paging":{}})", [&] { G.QueryGroupBlacklist(C, Gr, Record()); },
			ListOf(&FGroupsUserCacheKovo::Blacklists, TEXT("g1")), "200 g1 "},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.SetReply("GET", Case.Path, FLoopbackReply::Json(200, Case.Body));
		const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log,
			{[this] {
				 Results.Reset();
				 const FGroupsUserCacheKovoRef Cache = Groups->GetUserCache(*Ctx);
				 *Cache = FGroupsUserCacheKovo(Cache->ConfigValues);
			 },
				Case.Start, [this] { return Results.Num() == 1; },
				[&] {
					TArray<FString> Out;
					for (const FGroupsRequestResult& Result : Results)
					{
						Out.Add(FString::Printf(TEXT("%d %s %s"), Result.Status, UTF8_TO_TCHAR(IdText(Result.Id).c_str()), *Result.ErrorText));
					}
					Out.Add(Case.Cached());
					return Out;
				}});
		ASSERT_GE(Transcript.Num(), 2);
		EXPECT_EQ(Utf8(Transcript[0]), Case.Event);
		const bool bList = Case.Body.size() > 1000;
		EXPECT_EQ(Transcript[1].Contains(TEXT("dup")), bList) << Utf8(Transcript[1].Left(200));
		EXPECT_EQ(Transcript[1] == TEXT("<none>"), Utf8(Transcript[0]).rfind("0 ", 0) == 0);
	}
}

// A search read on the pool finds the groups one read in place finds, in their order.
TEST_F(FGroupsKovoTest, ASearchReadOffTheGameThreadFindsWhatOneReadInPlaceFinds)
{
	std::string Many = R"([7,{"id":5,"size":"big"},{"name":"no id"},)";
	for (int Index = 0; Index < 300; ++Index)
	{
		Many += R"({"id":"g)" + std::to_string(Index) + R"(","name":"Group )" + std::to_string(Index) + R"(","owner":"o","size":)" + std::to_string(Index) +
			R"(,"createdAt":"2029-01-02T03:04:05.000Z"},)";
	}
	Many += R"({"id":"g7","name":"again"}])";
	const std::pair<const char*, std::string> Answers[] = {
		{"many groups", Many},
		{"in an object", "{\"elements\":" + Many + "}"},
		{"a number", "42"},
		{"a text", R"("groups")"},
	};
	std::vector<FGroupSearchResult> Found;
	for (const auto& [Name, Body] : Answers)
	{
		SCOPED_TRACE(Name);
		Backend.SetReply("GET", "/qo/api/v1/groups/in/vostrel", FLoopbackReply::Json(200, Body));
		const TArray<FString> Transcript = ExpectReadBothWaysAlike(*Subsystem, Log,
			{[&Found] { Found.clear(); },
				[&] {
					FGroupSearchOptions Options;
					Options.Query = TEXT("owls");
					Groups->FindGroups(*Ctx, Options, FOnGroupSearchDone::CreateLambda([&Found](const FGroupSearchResult& Result) { Found.push_back(Result); }));
				},
				[&Found] { return Found.size() == 1; },
				[&Found] {
					TArray<FString> Out;
					for (const FGroupSearchResult& Result : Found)
					{
						Out.Add(FString::Printf(TEXT("%d %d"), Result.Status, Result.Groups.Num()));
						for (const TSharedRef<const IGroupInfoView>& View : Result.Groups)
						{
							Out.Add(static_cast<const FGroupInfoKovo&>(*View).ToJson(false));
						}
					}
					return Out;
				}});
		ASSERT_FALSE(Transcript.IsEmpty());
		EXPECT_EQ(Utf8(Transcript[0]), Body.size() > 1000 ? "200 303" : "0 0");
	}
}

// The lists are the context user's, whoever is logged in when they are read: an account switch
// during the read leaves the answer with the user who asked, never with the next account.
TEST_F(FGroupsKovoTest, AnAccountSwitchDuringTheReadKeepsTheListWithItsContextUser)
{
	Backend.SetReply("GET", "/qo/api/v1/groups/g1/members", FLoopbackReply::Json(200, TwoMembers));
	FScopedPoolHold Hold(true);
	{
		FScopedReadMode Mode(true);
		Groups->QueryGroupRoster(*Ctx, *Group, Record());
	}
	ASSERT_TRUE(Pump([] { return FHttpManager::GetNumResponsesBeingRead() == 1; }));
	Identity->RemoveLocalUser(0);
	LogInUser(0, TEXT("second"), TEXT("SecondUserTokenSecret"));
	Hold.Release();
	ASSERT_TRUE(Pump([this] { return Results.Num() == 1; }));
	EXPECT_EQ(Results[0].Status, 200);
	EXPECT_FALSE(Groups->GetGroupRoster(*Id(TEXT("second")), *Group).IsValid());
	ASSERT_TRUE(Groups->GetGroupRoster(*Ctx, *Group).IsValid());
	EXPECT_EQ(Groups->GetGroupRoster(*Ctx, *Group)->GetListId()->ToString(), FString(TEXT("g1")));
}
