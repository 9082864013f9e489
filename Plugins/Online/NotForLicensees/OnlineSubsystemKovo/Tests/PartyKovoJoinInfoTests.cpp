// Join information: its JSON, the command-line token, building it from a party or an
// invitation, and the received-invitation list.
#include <gtest/gtest.h>

#include "CoreMinimal.h"
#include "Misc/App.h"
#include "PartyKovoTestFixture.h"

using namespace KovoPartyTests;

namespace
{
// The exact text expected from ToJson(false), so key order is pinned along with the values. The
// type id is the largest uint32 and the reason is negative, which would show a wrong sign or width
// in either direction.
const TCHAR* const FullJson = TEXT("{\"sourceId\":\"S\",\"sourceDisplayName\":\"Sue\",\"partyId\":\"P\",\"partyTypeId\":4294967295,")
	TEXT("\"leaderId\":\"L\",\"leaderDisplayName\":\"Lee\",\"key\":\"K\",\"appId\":\"A\",\"buildId\":\"B\",\"partyFlags\":3,\"notAcceptingReason\":-2}");
} // namespace

// Compares whole JSON strings, not single fields: one object is filled by hand and written,
// another is read from shuffled text and written again. Both must give FullJson, so changing the
// key order in ToJson breaks this test even if reading still works.
TEST(PartyKovoJoinInfo, JsonKeepsKeyOrderAndReadsAnyOrder)
{
	FOnlinePartyJoinInfoKovo Written;
	Written.SourceUserId = MakeShared<const FStringNetId>(TEXT("S"));
	Written.SourceDisplayName = TEXT("Sue");
	Written.PartyId = MakeShared<const FOnlinePartyIdKovo>(TEXT("P"));
	// Passed through a signed 32-bit value, this would be written as -1 instead of 4294967295.
	Written.PartyTypeId = 4294967295u;
	Written.LeaderUserId = MakeShared<const FStringNetId>(TEXT("L"));
	Written.LeaderDisplayName = TEXT("Lee");
	Written.AccessKey = TEXT("K");
	Written.AppId = TEXT("A");
	Written.BuildId = TEXT("B");
	Written.PartyFlags = 3;
	Written.NotAcceptingReason = -2;
	EXPECT_STREQ(TCHAR_TO_UTF8(*Written.ToJson(false)), TCHAR_TO_UTF8(FullJson));

	FOnlinePartyJoinInfoKovo Read;
	// The same eleven fields in reverse order, preceded by an unknown key, which must neither fail
	// the read nor disturb the fields after it.
	ASSERT_TRUE(Read.FromJson(FString(TEXT("{\"extra\":1,\"notAcceptingReason\":-2,\"partyFlags\":3,\"buildId\":\"B\",\"appId\":\"A\",\"key\":\"K\",")
		TEXT("\"leaderDisplayName\":\"Lee\",\"leaderId\":\"L\",\"partyTypeId\":4294967295,\"partyId\":\"P\",\"sourceDisplayName\":\"Sue\",\"sourceId\":\"S\"}"))));
	// Writing the object back checks all eleven fields at once and shows that "extra" was not
	// carried along.
	EXPECT_STREQ(TCHAR_TO_UTF8(*Read.ToJson(false)), TCHAR_TO_UTF8(FullJson));
	EXPECT_TRUE(Read.IsValid());
	// The answers follow from partyFlags 3, which is 1 (has a password) plus 2 (accepting
	// members). The single-member bit, 4, is clear, so IsSingleMemberParty is false.
	EXPECT_TRUE(Read.CanJoinWithKey());
	EXPECT_TRUE(Read.CanJoinWithPassword());
	EXPECT_FALSE(Read.IsSingleMemberParty());
}

// Validity and the three ways of joining are separate answers. The third row has no party type, so
// it is invalid, yet with leader, key and flag 2 it still reports that a key join is possible;
// callers must check IsValid as well.
TEST(PartyKovoJoinInfo, ValidityAndJoinabilityTable)
{
	struct FCase
	{
		const TCHAR* Json;
		bool bValid;
		// Needs a leader, a key and the accepting bit (2). A missing party id or type does not
		// turn it off, as the third and sixth rows show.
		bool bWithKey;
		// Needs a leader and the password bit (1) beside the accepting bit, but no key: flags 3
		// without a key gives true, flags 2 with a key gives false.
		bool bWithPassword;
		// The value expected from HasJoinableLeader: a leader and the accepting bit are enough,
		// with neither key nor password. Flags 0 makes it false even when a leader is named.
		bool bOnRequest;
	};
	const FCase Cases[] = {
		{TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"leaderId\":\"L\",\"appId\":\"A\",\"buildId\":\"B\",\"key\":\"K\",\"partyFlags\":2}"), true, true, false, true},
		// The key is not part of validity.
		{TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"leaderId\":\"L\",\"appId\":\"A\",\"buildId\":\"B\",\"partyFlags\":3}"), true, false, true, true},
		{TEXT("{\"partyId\":\"P\",\"leaderId\":\"L\",\"appId\":\"A\",\"buildId\":\"B\",\"key\":\"K\",\"partyFlags\":2}"), false, true, false, true},
		{TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"appId\":\"A\",\"buildId\":\"B\",\"key\":\"K\",\"partyFlags\":2}"), false, false, false, false},
		{TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"leaderId\":\"L\",\"buildId\":\"B\",\"key\":\"K\",\"partyFlags\":0}"), false, false, false, false},
		{TEXT("{\"partyTypeId\":1,\"leaderId\":\"L\",\"appId\":\"A\",\"buildId\":\"B\",\"key\":\"K\",\"partyFlags\":2}"), false, true, false, true},
		{TEXT("not json"), false, false, false, false},
		// What presence shows in place of a leader or key the reader may not see is no leader or key.
		{TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"leaderId\":\"<null>\",\"appId\":\"A\",\"buildId\":\"B\",\"key\":\"K\",\"partyFlags\":3}"), false, false, false, false},
		{TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"leaderId\":\"L\",\"appId\":\"A\",\"buildId\":\"B\",\"key\":\"<null>\",\"partyFlags\":3}"), true, false, true, true},
		// Only that exact text.
		{TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"leaderId\":\"<NULL>\",\"appId\":\"A\",\"buildId\":\"B\",\"key\":\"<null> \",\"partyFlags\":2}"), true, true, false, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Json));
		FOnlinePartyJoinInfoKovo JoinInfo;
		// The result is ignored on purpose, because one row is not JSON at all. After such a read
		// the object must still be usable and answer false to all four questions.
		JoinInfo.FromJson(FString(Case.Json));
		EXPECT_EQ(JoinInfo.IsValid(), Case.bValid);
		EXPECT_EQ(JoinInfo.CanJoinWithKey(), Case.bWithKey);
		EXPECT_EQ(JoinInfo.CanJoinWithPassword(), Case.bWithPassword);
		EXPECT_EQ(JoinInfo.HasJoinableLeader(), Case.bOnRequest);
	}

	FOnlinePartyJoinInfoKovo Hidden;
	Hidden.FromJson(FString(TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"leaderId\":\"<null>\",\"leaderDisplayName\":\"<null>\",\"key\":\"<null>\",\"partyFlags\":2}")));
	// The id is dereferenced without a null check, so a hidden leader has to come back as an id
	// object that is not valid, not as a null pointer.
	EXPECT_FALSE(Hidden.GetLeaderUserId()->IsValid());
	EXPECT_TRUE(Hidden.GetLeaderDisplayName().IsEmpty());
	EXPECT_FALSE(Hidden.HasKey());
	// The getters hide the "<null>" marker but the stored text keeps it, so passing the
	// information on does not turn "hidden" into "empty". Fields absent from the input are written
	// as empty strings or 0.
	EXPECT_STREQ(TCHAR_TO_UTF8(*Hidden.ToJson(false)), TCHAR_TO_UTF8(TEXT("{\"sourceId\":\"\",\"sourceDisplayName\":\"\",\"partyId\":\"P\",\"partyTypeId\":1,")
		TEXT("\"leaderId\":\"<null>\",\"leaderDisplayName\":\"<null>\",\"key\":\"<null>\",\"appId\":\"\",\"buildId\":\"\",\"partyFlags\":2,\"notAcceptingReason\":0}")))
		<< "written back as it was read";
}

// A token is six fields joined by ":", in the order application, build, leader, party, type, key.
// The number of non-empty pieces is checked first; with any other count nothing is taken over,
// which is why those rows expect type 0 and an empty key.
TEST(PartyKovoJoinInfo, TokenReadingTable)
{
	struct FCase
	{
		const TCHAR* Value;
		bool bValid;
		// The number is read leniently and cut to 32 bits: 4294967297 is 2^32 + 1 and becomes 1,
		// -1 becomes 4294967295, and "12ab" stops at 12. "x7" gives 0, which makes the information
		// invalid although the key was still read.
		uint32 PartyTypeId;
		const char* AccessKey;
	};
	const FCase Cases[] = {
		{TEXT("A:B:L:P:7:K"), true, 7, "K"},
		// Empty pieces are dropped, so an empty field leaves five.
		{TEXT("A:B::P:7:K"), false, 0, ""},
		{TEXT("A:B:L:P:7:"), false, 0, ""},
		{TEXT(":A:B:L:P:7:K:"), true, 7, "K"},
		// A ":" inside a field makes seven.
		{TEXT("A:B:L:P:7:K:2"), false, 0, ""},
		{TEXT("A:B:L:P:4294967297:K"), true, 1, "K"},
		{TEXT("A:B:L:P:0:K"), false, 0, "K"},
		{TEXT("A:B:L:P:x7:K"), false, 0, "K"},
		{TEXT("A:B:L:P:12ab:K"), true, 12, "K"},
		{TEXT("A:B:L:P:-1:K"), true, 4294967295u, "K"},
		{TEXT(""), false, 0, ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Value));
		// An object comes back even for an empty or malformed token, so IsValid is the way to tell
		// failure.
		const TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = CreateJoinInfoFromToken(Case.Value);
		EXPECT_EQ(JoinInfo->IsValid(), Case.bValid);
		EXPECT_EQ(JoinInfo->PartyTypeId, Case.PartyTypeId);
		EXPECT_STREQ(TCHAR_TO_UTF8(*JoinInfo->AccessKey), Case.AccessKey);
		// Whatever the token held.
		EXPECT_TRUE(JoinInfo->IsAcceptingMembers());
		// The token has no place for a password, a sender or a reason, so these stay at their
		// defaults.
		EXPECT_FALSE(JoinInfo->HasPassword());
		EXPECT_FALSE(JoinInfo->GetSourceUserId()->IsValid());
		EXPECT_EQ(JoinInfo->GetNotAcceptingReason(), 0);
	}
	// Each field has a different letter, so two fields read in the wrong order would show here.
	const TSharedRef<FOnlinePartyJoinInfoKovo> Full = CreateJoinInfoFromToken(TEXT("A:B:L:P:7:K"));
	EXPECT_STREQ(TCHAR_TO_UTF8(*Full->AppId), "A");
	EXPECT_STREQ(TCHAR_TO_UTF8(*Full->BuildId), "B");
	EXPECT_STREQ(TCHAR_TO_UTF8(*Full->LeaderUserId->ToString()), "L");
	EXPECT_STREQ(TCHAR_TO_UTF8(*Full->PartyId->ToString()), "P");
}

// 0x80000000 is the first id that is negative as a signed 32-bit number, and 0xFFFFFFFF would be
// -1. Since the reader also accepts "-1", the round trip alone does not fix how a number is
// written; the exact text compared after the loop does, for a small id.
TEST(PartyKovoJoinInfo, TokenRoundTripsEveryTypeId)
{
	for (const uint32 TypeId : {1u, 0x11111111u, 0x80000000u, 0xFFFFFFFFu})
	{
		FOnlinePartyJoinInfoKovo JoinInfo;
		JoinInfo.AppId = TEXT("App");
		// Build ids can be negative, so the minus sign must survive as part of its field.
		JoinInfo.BuildId = TEXT("-12");
		JoinInfo.LeaderUserId = MakeShared<const FStringNetId>(TEXT("abc123"));
		JoinInfo.PartyId = MakeShared<const FOnlinePartyIdKovo>(TEXT("0123456789ABCDEF0123456789ABCDEF"));
		JoinInfo.PartyTypeId = TypeId;
		JoinInfo.AccessKey = TEXT("FEDCBA9876543210FEDCBA9876543210");
		const FString Token = WriteJoinInfoToken(JoinInfo);
		ASSERT_TRUE(Token.StartsWith(TEXT("-party_joininfo_token="), ESearchCase::CaseSensitive));
		// 22 is the length of "-party_joininfo_token=". The reader expects only what follows the
		// "=".
		const TSharedRef<FOnlinePartyJoinInfoKovo> Read = CreateJoinInfoFromToken(Token.Mid(22));
		EXPECT_EQ(Read->PartyTypeId, TypeId);
		// Compares the ids themselves; the pointers differ, since reading creates new objects.
		EXPECT_TRUE(*Read->PartyId == *JoinInfo.PartyId);
		EXPECT_TRUE(*Read->LeaderUserId == *JoinInfo.LeaderUserId);
		EXPECT_STREQ(TCHAR_TO_UTF8(*Read->AccessKey), TCHAR_TO_UTF8(*JoinInfo.AccessKey));
		EXPECT_STREQ(TCHAR_TO_UTF8(*Read->BuildId), "-12");
		EXPECT_STREQ(TCHAR_TO_UTF8(*Read->AppId), "App");
	}
	FOnlinePartyJoinInfoKovo Small;
	Small.AppId = TEXT("A");
	Small.BuildId = TEXT("B");
	Small.LeaderUserId = MakeShared<const FStringNetId>(TEXT("L"));
	Small.PartyId = MakeShared<const FOnlinePartyIdKovo>(TEXT("P"));
	Small.PartyTypeId = 7;
	Small.AccessKey = TEXT("K");
	EXPECT_STREQ(TCHAR_TO_UTF8(*WriteJoinInfoToken(Small)), "-party_joininfo_token=A:B:L:P:7:K");
}

// Needs its own name: googletest does not allow TEST and TEST_F cases to share a suite name, and
// PartyKovoJoinInfo is already used with plain TEST.
class PartyKovoJoinInfoSystem : public FPartyKovoFixture
{
};

TEST_F(PartyKovoJoinInfoSystem, CommandLineTokenIsHandedOutOnce)
{
	{
		// Declared before the party system, so the replaced command line is in place both while
		// the system is built and while it is asked for the token.
		KovoRequestTests::FScopedCommandLine CommandLine(TEXT("Game -party_joininfo_token=A:B:L:P:7:K -log"));
		FOnlinePartySystemKovo Fresh(Subsystem.Get());
		const TSharedPtr<IOnlinePartyJoinInfo> First = Fresh.ConsumeCommandLineJoinInfo();
		ASSERT_TRUE(First.IsValid());
		EXPECT_TRUE(First->IsValid());
		EXPECT_EQ(First->GetPartyTypeId().GetValue(), 7u);
		EXPECT_TRUE(First->IsAcceptingMembers());
		// The system remembers that it gave the token away: the command line still holds it, but
		// the second call returns null.
		EXPECT_FALSE(Fresh.ConsumeCommandLineJoinInfo().IsValid());
	}
	{
		KovoRequestTests::FScopedCommandLine CommandLine(TEXT("Game -party_joininfo_token=A:B::P:7:K"));
		FOnlinePartySystemKovo Fresh(Subsystem.Get());
		// A token that is present but malformed gives a non-null, invalid object, while no token
		// at all gives null. Callers therefore have to check both the pointer and IsValid.
		const TSharedPtr<IOnlinePartyJoinInfo> Broken = Fresh.ConsumeCommandLineJoinInfo();
		ASSERT_TRUE(Broken.IsValid());
		EXPECT_FALSE(Broken->IsValid());
		EXPECT_TRUE(Broken->IsAcceptingMembers());
	}
	{
		KovoRequestTests::FScopedCommandLine CommandLine(TEXT("Game -log"));
		FOnlinePartySystemKovo Fresh(Subsystem.Get());
		EXPECT_FALSE(Fresh.ConsumeCommandLineJoinInfo().IsValid());
	}
	// The token holds the key: it is never logged.
	EXPECT_FALSE(Log.GetText().Contains(TEXT("A:B:L:P:7:K")));
}

TEST_F(PartyKovoJoinInfoSystem, FirstLoginTakesTheCommandLineJoinInfoSilently)
{
	KovoRequestTests::FScopedCommandLine CommandLine(TEXT("-party_joininfo_token=A:B:L:P:7:K"));
	TSharedRef<FOnlinePartySystemKovo, ESPMode::ThreadSafe> Fresh = MakeShareable(new FOnlinePartySystemKovo(Subsystem.Get()));
	int32 Changes = 0;
	Fresh->AddOnPartyInvitesChangedDelegate_Handle(FOnPartyInvitesChangedDelegate::CreateLambda([&Changes](const FUniqueNetId&) { ++Changes; }));

	TArray<TSharedRef<IOnlinePartyJoinInfo>> Pending;
	EXPECT_FALSE(Fresh->GetPendingInvites(Id(TEXT("U")), Pending));
	// A change to any status but logged in must not use up the token; it has to be there still for
	// the real login below.
	Fresh->HandleLoginChanged(Id(TEXT("U")), ELoginStatus::NotLoggedIn);
	EXPECT_FALSE(Fresh->GetPendingInvites(Id(TEXT("U")), Pending));
	// Logging in moves the token's join information into this user's pending invitations, where
	// GetPendingInvites finds it.
	Fresh->HandleLoginChanged(Id(TEXT("U")), ELoginStatus::LoggedIn);
	ASSERT_TRUE(Fresh->GetPendingInvites(Id(TEXT("U")), Pending));
	ASSERT_EQ(Pending.Num(), 1);
	EXPECT_STREQ(TCHAR_TO_UTF8(*Pending[0]->GetPartyId()->ToString()), "P");
	// No change event is raised for this entry, so a listener waiting for one would miss it; the
	// list has to be asked after login.
	EXPECT_EQ(Changes, 0);
	// Handed out: neither a second login nor the interface gets it again.
	Fresh->HandleLoginChanged(Id(TEXT("V")), ELoginStatus::LoggedIn);
	EXPECT_FALSE(Fresh->GetPendingInvites(Id(TEXT("V")), Pending));
	EXPECT_FALSE(Fresh->ConsumeCommandLineJoinInfo().IsValid());
}

TEST_F(PartyKovoJoinInfoSystem, JoinInfoOfAPartyForASettledMember)
{
	// Fixed so that the JSON and token below can be compared as exact text. The value is global to
	// the process, hence the reset at the end.
	FApp::SetBuildUniqueId(-42);
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 3, TEXT("L"));
	Party->AccessKey = TEXT("KEY");
	Party->Config->Password = TEXT("pw");
	Party->Config->bIsAcceptingMembers = true;
	Party->Config->NotAcceptingMembersReason = 5;
	TSharedRef<FOnlinePartyMemberKovo> Leader = AddMember(*Party, TEXT("L"), EPartyMemberStateKovo::Active, false, TEXT("Lee"));
	// Differs from the raw name to show which is used where: the source name in the JSON is the
	// raw "Lee", the leader name the sanitised "L**".
	Leader->SanitizedDisplayName = TEXT("L**");

	const FString AppId = Subsystem->GetAppId();
	// Asked for as "p" but stored as "P": the lookup ignores case, and the JSON carries the
	// party's own spelling. The flags come to 7: password 1, accepting 2, single member 4.
	const FString Single = System->GetJoinInfoJson(Id(TEXT("L")), FOnlinePartyIdKovo(TEXT("p")));
	EXPECT_STREQ(TCHAR_TO_UTF8(*Single), TCHAR_TO_UTF8(*FString::Printf(
		TEXT("{\"sourceId\":\"L\",\"sourceDisplayName\":\"Lee\",\"partyId\":\"P\",\"partyTypeId\":3,\"leaderId\":\"L\",\"leaderDisplayName\":\"L**\",")
		TEXT("\"key\":\"KEY\",\"appId\":\"%s\",\"buildId\":\"-42\",\"partyFlags\":7,\"notAcceptingReason\":5}"), *AppId)));

	// A second member clears the single-member bit, and emptying the password clears bit 1, so 7
	// becomes 2. The source is now M while the leader stays L.
	AddMember(*Party, TEXT("M"), EPartyMemberStateKovo::Active, false, TEXT("Em"));
	Party->Config->Password.Empty();
	const TSharedPtr<IOnlinePartyJoinInfo> Read = System->JoinInfoFromJson(System->GetJoinInfoJson(Id(TEXT("M")), FOnlinePartyIdKovo(TEXT("P"))));
	ASSERT_TRUE(Read.IsValid());
	EXPECT_TRUE(Read->IsValid());
	EXPECT_STREQ(TCHAR_TO_UTF8(*Read->GetSourceDisplayName()), "Em");
	EXPECT_FALSE(Read->HasPassword());
	EXPECT_FALSE(Read->IsSingleMemberParty());
	EXPECT_TRUE(Read->CanJoinWithKey());

	// Not settled, not a member, no such party.
	AddMember(*Party, TEXT("S"), EPartyMemberStateKovo::Active, true);
	// Failure is an empty string. S is in the Active state like the others, so the state alone
	// does not make a member settled; the last argument of AddMember does the rest.
	EXPECT_TRUE(System->GetJoinInfoJson(Id(TEXT("S")), FOnlinePartyIdKovo(TEXT("P"))).IsEmpty());
	EXPECT_TRUE(System->GetJoinInfoJson(Id(TEXT("X")), FOnlinePartyIdKovo(TEXT("P"))).IsEmpty());
	EXPECT_TRUE(System->GetJoinInfoJson(Id(TEXT("L")), FOnlinePartyIdKovo(TEXT("Q"))).IsEmpty());
	// Unreadable JSON gives a non-null but invalid object, just as a malformed token does.
	const TSharedPtr<IOnlinePartyJoinInfo> Unparsed = System->JoinInfoFromJson(TEXT("{"));
	ASSERT_TRUE(Unparsed.IsValid());
	EXPECT_FALSE(Unparsed->IsValid());

	// Through the interface: the token of a join info of this system, nothing for another's.
	EXPECT_STREQ(TCHAR_TO_UTF8(*System->JoinInfoToToken(*Read)),
		TCHAR_TO_UTF8(*FString::Printf(TEXT("-party_joininfo_token=%s:-42:L:P:3:KEY"), *AppId)));
	// Takes the value without its "-party_joininfo_token=" prefix, although JoinInfoToToken writes
	// the prefix; feeding one straight into the other needs it cut off first.
	EXPECT_TRUE(System->JoinInfoFromToken(FString::Printf(TEXT("%s:-42:L:P:3:KEY"), *AppId))->IsValid());
	FApp::SetBuildUniqueId(0);
}

TEST_F(PartyKovoJoinInfoSystem, JoinInfoFromAnInvitation)
{
	FPartyInvitationMessageKovo Invitation(TEXT("P"));
	Invitation.PartyTypeId = 9;
	Invitation.DisplayName = TEXT("Inviter");
	Invitation.LeaderUserId = TEXT("L");
	Invitation.LeaderDisplayName = TEXT("Lee");
	Invitation.AccessKey = TEXT("K");
	Invitation.AppId = TEXT("A");
	Invitation.BuildId = TEXT("1");
	FOnlinePartyData ClientData;
	ClientData.SetAttribute(TEXT("mode"), FVariantData(TEXT("duo")));
	ClientData.ToJsonFull(Invitation.ClientData);

	// The sender's id comes from the first argument, not from the message; only the display name
	// is taken from the message. An invitation has no flags of its own here, so the result is
	// marked as accepting without a password, flags 2.
	const TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = FOnlinePartyJoinInfoKovo::FromInvitation(Id(TEXT("S")), Invitation);
	EXPECT_STREQ(TCHAR_TO_UTF8(*JoinInfo->ToJson(false)),
		"{\"sourceId\":\"S\",\"sourceDisplayName\":\"Inviter\",\"partyId\":\"P\",\"partyTypeId\":9,\"leaderId\":\"L\",\"leaderDisplayName\":\"Lee\","
		"\"key\":\"K\",\"appId\":\"A\",\"buildId\":\"1\",\"partyFlags\":2,\"notAcceptingReason\":0}");
	// The client data travels beside the fields and is absent from the JSON above, so it has to be
	// read from the object.
	FVariantData Mode;
	ASSERT_TRUE(JoinInfo->GetClientData().GetAttribute(TEXT("mode"), Mode));
	EXPECT_STREQ(TCHAR_TO_UTF8(*Mode.ToString()), "duo");
}

namespace
{
// Fills only what the list functions compare. Without leader, build or key the result is not
// valid, so those functions must work without checking validity.
TSharedRef<FOnlinePartyJoinInfoKovo> Invite(const TCHAR* Sender, const TCHAR* PartyId, const TCHAR* AppId = TEXT("App"), uint32 TypeId = 1)
{
	TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = MakeShared<FOnlinePartyJoinInfoKovo>();
	JoinInfo->SourceUserId = MakeShared<const FStringNetId>(Sender);
	JoinInfo->PartyId = MakeShared<const FOnlinePartyIdKovo>(PartyId);
	JoinInfo->AppId = AppId;
	JoinInfo->PartyTypeId = TypeId;
	return JoinInfo;
}
} // namespace

TEST(PartyKovoJoinInfo, ReceivedInvitationsReplaceOrAppend)
{
	TArray<TSharedRef<FOnlinePartyJoinInfoKovo>> List;
	const TSharedRef<FOnlinePartyJoinInfoKovo> First = Invite(TEXT("S"), TEXT("P1"));
	// Returns the entry that was replaced, or null when the new one was appended.
	EXPECT_FALSE(FOnlinePartySystemKovo::AddReceivedInvitation(List, First).IsValid());
	EXPECT_FALSE(FOnlinePartySystemKovo::AddReceivedInvitation(List, Invite(TEXT("T"), TEXT("P1"))).IsValid());

	// Same sender, same party: replaced in its place.
	const TSharedRef<FOnlinePartyJoinInfoKovo> Again = Invite(TEXT("S"), TEXT("P1"));
	// Compares addresses, since both invitations hold equal values and only identity shows which
	// one came out and which one stayed.
	EXPECT_EQ(FOnlinePartySystemKovo::AddReceivedInvitation(List, Again).Get(), &*First);
	ASSERT_EQ(List.Num(), 2);
	EXPECT_EQ(&*List[0], &*Again);

	// Same sender, another party of the same application (case ignored) and type: replaced too.
	const TSharedRef<FOnlinePartyJoinInfoKovo> Moved = Invite(TEXT("S"), TEXT("P2"), TEXT("APP"));
	EXPECT_TRUE(FOnlinePartySystemKovo::AddReceivedInvitation(List, Moved).IsValid());
	ASSERT_EQ(List.Num(), 2);
	EXPECT_EQ(&*List[0], &*Moved);

	// Another type, another sender spelled in another case, a party id in another case: appended.
	FOnlinePartySystemKovo::AddReceivedInvitation(List, Invite(TEXT("S"), TEXT("P3"), TEXT("App"), 2));
	// Entry 0 is from "S" for P2 in the same application and type, so this would replace it if
	// sender ids ignored case.
	FOnlinePartySystemKovo::AddReceivedInvitation(List, Invite(TEXT("s"), TEXT("P2"), TEXT("App")));
	// The other application rules out a match by application and type, leaving only the party id:
	// "p1" must not match T's entry for "P1". That makes 2 + 3 = 5 entries.
	FOnlinePartySystemKovo::AddReceivedInvitation(List, Invite(TEXT("T"), TEXT("p1"), TEXT("Other")));
	EXPECT_EQ(List.Num(), 5);

	// Anyone may invite: the list keeps the newest ones only.
	for (int32 Index = 0; Index < 100; ++Index)
	{
		// Each sender is new, so every call appends and none replaces.
		FOnlinePartySystemKovo::AddReceivedInvitation(List, Invite(*FString::Printf(TEXT("flood%d"), Index), TEXT("X")));
	}
	ASSERT_EQ(List.Num(), FOnlinePartySystemKovo::MaxReceivedInvitations);
	EXPECT_STREQ(TCHAR_TO_UTF8(*List.Last()->SourceUserId->ToString()), "flood99");
	// 5 + 100 = 105 entries were added and flood36 to flood99 remain, which is 64. The 41 dropped
	// are the first five and flood0 to flood35, so the oldest go first.
	EXPECT_STREQ(TCHAR_TO_UTF8(*List[0]->SourceUserId->ToString()), "flood36");
}

TEST_F(PartyKovoJoinInfoSystem, ClearingAndRemovingInvitations)
{
	int32 Changes = 0;
	System->AddOnPartyInvitesChangedDelegate_Handle(FOnPartyInvitesChangedDelegate::CreateLambda([&Changes](const FUniqueNetId& User) {
		EXPECT_STREQ(TCHAR_TO_UTF8(*User.ToString()), "U");
		++Changes;
	}));
	// This reference points into the map, so the calls below must not add or remove map entries
	// while it is used: not for the unknown user W, and not for U once the list is empty.
	TArray<TSharedRef<FOnlinePartyJoinInfoKovo>>& List = Invites().FindOrAdd(TEXT("U"));
	// Set directly, because AddReceivedInvitation would let S's later invitations replace the
	// earlier ones: they share application and type.
	List = {Invite(TEXT("S"), TEXT("P1")), Invite(TEXT("S"), TEXT("P2")), Invite(TEXT("T"), TEXT("P1")), Invite(TEXT("S"), TEXT("P3"))};

	// No party id, a sender differing in case, or no list: nothing happens.
	const FOnlinePartyIdKovo P1(TEXT("P1"));
	System->ClearReceivedInvitation(Id(TEXT("U")), Id(TEXT("S")), nullptr);
	System->ClearReceivedInvitation(Id(TEXT("U")), Id(TEXT("s")), &P1);
	System->ClearReceivedInvitation(Id(TEXT("W")), Id(TEXT("S")), &P1);
	EXPECT_EQ(List.Num(), 4);
	EXPECT_EQ(Changes, 0);

	// The party id text ignores case.
	const FOnlinePartyIdKovo LowerP2(TEXT("p2"));
	System->ClearReceivedInvitation(Id(TEXT("U")), Id(TEXT("S")), &LowerP2);
	ASSERT_EQ(List.Num(), 3);
	EXPECT_EQ(Changes, 1);
	// The lookup ignores case in the party id but not in the sender: T with "p1" is found, t with
	// "P1" is not.
	EXPECT_TRUE(FOnlinePartySystemKovo::FindPendingInvite(List, Id(TEXT("T")), TEXT("p1")).IsValid());
	EXPECT_FALSE(FOnlinePartySystemKovo::FindPendingInvite(List, Id(TEXT("t")), TEXT("P1")).IsValid());

	// Removing for a party compares ids exactly; order of the rest is kept.
	System->RemovePendingInvitesForParty(Id(TEXT("U")), FOnlinePartyIdKovo(TEXT("p1")));
	// "p1" matched nothing, and a call that removes nothing raises no event.
	EXPECT_EQ(Changes, 1);
	// Removes two entries, S's and T's for P1, but raises a single event: one per call, not one
	// per entry.
	System->RemovePendingInvitesForParty(Id(TEXT("U")), FOnlinePartyIdKovo(TEXT("P1")));
	EXPECT_EQ(Changes, 2);
	ASSERT_EQ(List.Num(), 1);
	EXPECT_STREQ(TCHAR_TO_UTF8(*List[0]->PartyId->ToString()), "P3");

	// T's only invitation went with P1, so there is nothing left to remove and the count stays at
	// 2.
	System->RemovePendingInvitesFromSender(Id(TEXT("U")), Id(TEXT("T")));
	EXPECT_EQ(Changes, 2);
	System->RemovePendingInvitesFromSender(Id(TEXT("U")), Id(TEXT("S")));
	EXPECT_EQ(Changes, 3);
	EXPECT_EQ(List.Num(), 0);
}
