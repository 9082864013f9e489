// The party system's lookups and the interface's read operations over its tables.
#include <gtest/gtest.h>

#include "CoreMinimal.h"
#include "PartyKovoTestFixture.h"

using namespace KovoPartyTests;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class PartyKovoQueries : public FPartyKovoFixture
{
};

// Two rules meet here. Looking up a party or a member by its text key ignores case, while
// comparing two user ids does not. "ABC" therefore finds party "AbC", but "leader" is not its
// leader "Leader".
TEST_F(PartyKovoQueries, TableKeysIgnoreCaseButIdsCompareExactly)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("AbC"), 1, TEXT("Leader"));
	AddMember(*Party, TEXT("Leader"));
	const FStringNetId Local(TEXT("Leader"));

	// Compares addresses: the lookup must return the stored party itself, not a copy.
	EXPECT_EQ(System->GetParty(Local, FOnlinePartyIdKovo(TEXT("abc"))).Get(), &*Party);
	EXPECT_TRUE(System->IsMemberLeader(Local, FOnlinePartyIdKovo(TEXT("ABC")), Id(TEXT("Leader"))));
	EXPECT_FALSE(System->IsMemberLeader(Local, FOnlinePartyIdKovo(TEXT("ABC")), Id(TEXT("leader"))));
	EXPECT_FALSE(System->IsMemberLeader(Local, FOnlinePartyIdKovo(TEXT("other")), Id(TEXT("Leader"))));

	// The party is found under "abc" in both calls. The second one fails because the user id
	// differs in case from the leader id.
	EXPECT_TRUE(System->FindPartyIfLeader(Id(TEXT("Leader")), TEXT("abc")).IsValid());
	EXPECT_FALSE(System->FindPartyIfLeader(Id(TEXT("LEADER")), TEXT("abc")).IsValid());
	// Member keys ignore case.
	EXPECT_TRUE(System->FindPartyWithMember(Id(TEXT("leader")), FOnlinePartyIdKovo(TEXT("abc"))).IsValid());
	EXPECT_TRUE(Party->FindLeaderMember(false).IsValid());
	// An empty leader id and, below, a missing one must both mean "no leader", although the member
	// is still in the party.
	Party->LeaderId = MakeShared<const FStringNetId>(FString());
	EXPECT_FALSE(Party->FindLeaderMember(true).IsValid());
	Party->LeaderId.Reset();
	EXPECT_FALSE(Party->FindLeaderMember(true).IsValid());
	// With the leader id missing, the question must be answered with false and not by
	// dereferencing it.
	EXPECT_FALSE(System->IsMemberLeader(Local, FOnlinePartyIdKovo(TEXT("abc")), Id(TEXT("Leader"))));
}

// Adds one member per state and one who is active but still being sanitised, then asks each read
// operation who is visible. The list, the single lookups and the count do not follow the same
// rule.
TEST_F(PartyKovoQueries, MembersBeingSanitisedOrOutsideStatesOneToSixAreHidden)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"));
	const TPair<const TCHAR*, EPartyMemberStateKovo> States[] = {
		{TEXT("unknown"), EPartyMemberStateKovo::Unknown}, {TEXT("pending"), EPartyMemberStateKovo::Pending},
		{TEXT("active"), EPartyMemberStateKovo::Active}, {TEXT("disconnecting"), EPartyMemberStateKovo::Disconnecting},
		{TEXT("removing"), EPartyMemberStateKovo::Removing}, {TEXT("kicking"), EPartyMemberStateKovo::Kicking},
		{TEXT("disconnected"), EPartyMemberStateKovo::Disconnected}, {TEXT("left"), EPartyMemberStateKovo::Left},
		{TEXT("removedondisconnect"), EPartyMemberStateKovo::RemovedOnDisconnect}, {TEXT("kicked"), EPartyMemberStateKovo::Kicked},
		{TEXT("cleanup"), EPartyMemberStateKovo::CleanUp}};
	for (const auto& State : States)
	{
		AddMember(*Party, State.Key, State.Value);
	}
	AddMember(*Party, TEXT("sanitising"), EPartyMemberStateKovo::Active, true);
	// A user who is not in the party. The calls succeed all the same, so the asking user does not
	// limit what can be read.
	const FStringNetId Local(TEXT("nobody"));
	const FOnlinePartyIdKovo PartyId(TEXT("P"));

	TArray<TSharedRef<FOnlinePartyMember>> Members;
	ASSERT_TRUE(System->GetPartyMembers(Local, PartyId, Members));
	TArray<FString> Listed;
	for (const TSharedRef<FOnlinePartyMember>& Member : Members)
	{
		Listed.Add(Member->GetUserId()->ToString());
	}
	// Six of the twelve members remain, in the order they were added. The parentheses around the
	// expected array keep the macro from splitting it at its commas.
	EXPECT_EQ(Listed, (TArray<FString>{TEXT("pending"), TEXT("active"), TEXT("disconnecting"), TEXT("removing"), TEXT("kicking"),
						  TEXT("disconnected")}));
	for (const auto& State : States)
	{
		// The single lookups must agree with the list for each state, so the list result serves as
		// the expected value.
		const bool bListed = Listed.Contains(State.Key);
		EXPECT_EQ(System->GetPartyMember(Local, PartyId, Id(State.Key)).IsValid(), bListed) << TCHAR_TO_UTF8(State.Key);
		EXPECT_EQ(System->GetPartyMemberData(Local, PartyId, Id(State.Key)).IsValid(), bListed) << TCHAR_TO_UTF8(State.Key);
	}
	EXPECT_FALSE(System->GetPartyMember(Local, PartyId, Id(TEXT("sanitising"))).IsValid());
	EXPECT_FALSE(System->GetPartyMemberData(Local, PartyId, Id(TEXT("sanitising"))).IsValid());

	// The member count leaves out only the sanitising member.
	EXPECT_EQ(System->GetPartyMemberCount(Local, PartyId), 11u);
	EXPECT_EQ(Party->GetMemberCount(true), 12);
	EXPECT_EQ(System->GetPartyMemberCount(Local, FOnlinePartyIdKovo(TEXT("none"))), 0u);

	TSharedPtr<FOnlinePartyInfoKovo> FoundParty;
	TSharedPtr<FOnlinePartyMemberKovo> FoundMember;
	// The flag says whether a sanitising member may be found. When the search fails, the party
	// must stay unset too, even though a party "P" exists.
	EXPECT_FALSE(System->FindPartyAndMember(TEXT("sanitising"), TEXT("P"), false, FoundParty, FoundMember));
	EXPECT_FALSE(FoundParty.IsValid());
	EXPECT_TRUE(System->FindPartyAndMember(TEXT("sanitising"), TEXT("p"), true, FoundParty, FoundMember));
	EXPECT_EQ(FoundParty.Get(), &*Party);
	EXPECT_STREQ(TCHAR_TO_UTF8(*FoundMember->GetUserId()->ToString()), "sanitising");
	EXPECT_FALSE(System->FindPartyWithMember(Id(TEXT("sanitising")), TEXT("P")).IsValid());
	// HasMember takes the same kind of flag, and its key lookup ignores case as well.
	EXPECT_TRUE(Party->HasMember(TEXT("SANITISING"), true));
	EXPECT_FALSE(Party->HasMember(TEXT("sanitising"), false));
}

// The parties are added in a deliberate order: two of type 5 that must be passed over, one of
// another type, then two that qualify.
TEST_F(PartyKovoQueries, PartyByTypeSkipsDisconnectedAndCleanUpAndAnyUserAsks)
{
	AddParty(TEXT("gone"), 5, FString(), EPartyStateKovo::Disconnected);
	AddParty(TEXT("leaving"), 5, FString(), EPartyStateKovo::CleanUp);
	AddParty(TEXT("other"), 6);
	TSharedRef<FOnlinePartyInfoKovo> Joining = AddParty(TEXT("joining"), 5, FString(), EPartyStateKovo::JoinPending);
	AddParty(TEXT("active"), 5);

	// "joining" wins over "active" because it comes first in the table; a pending join is no
	// reason to skip a party.
	EXPECT_EQ(System->GetParty(Id(TEXT("anyone")), FOnlinePartyTypeId(5)).Get(), &*Joining);
	EXPECT_FALSE(System->GetParty(Id(TEXT("anyone")), FOnlinePartyTypeId(7)).IsValid());
	// By id, a party is found in any state.
	EXPECT_TRUE(System->GetParty(Id(TEXT("anyone")), FOnlinePartyIdKovo(TEXT("gone"))).IsValid());

	TArray<TSharedRef<const FOnlinePartyId>> Joined;
	// A leftover entry that must be gone afterwards, which shows that the call empties the list
	// before filling it.
	Joined.Add(MakeShared<const FOnlinePartyIdKovo>(TEXT("stale")));
	EXPECT_TRUE(System->GetJoinedParties(Id(TEXT("anyone")), Joined));
	TArray<FString> JoinedIds;
	for (const TSharedRef<const FOnlinePartyId>& PartyId : Joined)
	{
		JoinedIds.Add(PartyId->ToString());
	}
	// Unlike the lookup by type, this list includes the disconnected party and the one being
	// cleaned up.
	EXPECT_EQ(JoinedIds, (TArray<FString>{TEXT("gone"), TEXT("leaving"), TEXT("other"), TEXT("joining"), TEXT("active")}));

	Parties().Empty();
	// Having no parties is still a successful answer; the list is simply empty.
	EXPECT_TRUE(System->GetJoinedParties(Id(TEXT("anyone")), Joined));
	EXPECT_EQ(Joined.Num(), 0);
}

// Each list is handed in with entries already in it before a failing call. A caller who ignores
// the false result must not be left with old data.
TEST_F(PartyKovoQueries, ListsAreEmptiedAndMissingPartiesOrUsersGiveFalse)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"));
	Party->PendingJoinRequests.Add(TEXT("r"), MakeShared<FPartyPendingJoinRequestKovo>(TEXT("r"), TEXT("Ree"), TEXT("win"), TEXT("res")));
	Party->InvitedUsers.Add(MakeShared<const FStringNetId>(TEXT("i1")));
	Party->InvitedUsers.Add(MakeShared<const FStringNetId>(TEXT("i2")));
	const FStringNetId Local(TEXT("U"));

	TArray<TSharedRef<IOnlinePartyPendingJoinRequestInfo>> Requests;
	ASSERT_TRUE(System->GetPendingJoinRequests(Local, FOnlinePartyIdKovo(TEXT("p")), Requests));
	ASSERT_EQ(Requests.Num(), 1);
	EXPECT_STREQ(TCHAR_TO_UTF8(*Requests[0]->GetSenderDisplayName()), "Ree");
	// Requests still holds the entry from the call above, so a count of 0 proves that the failing
	// call cleared it.
	EXPECT_FALSE(System->GetPendingJoinRequests(Local, FOnlinePartyIdKovo(TEXT("Q")), Requests));
	EXPECT_EQ(Requests.Num(), 0);

	TArray<FUniqueNetIdRef> Invited;
	ASSERT_TRUE(System->GetPendingInvitedUsers(Local, FOnlinePartyIdKovo(TEXT("P")), Invited));
	ASSERT_EQ(Invited.Num(), 2);
	EXPECT_STREQ(TCHAR_TO_UTF8(*Invited[1]->ToString()), "i2");
	EXPECT_TRUE(Party->IsUserInvited(Id(TEXT("i1"))));
	// Invited users are compared as ids, so "I1" does not match "i1", unlike the party and member
	// keys.
	EXPECT_FALSE(Party->IsUserInvited(Id(TEXT("I1"))));
	EXPECT_FALSE(System->GetPendingInvitedUsers(Local, FOnlinePartyIdKovo(TEXT("Q")), Invited));
	EXPECT_EQ(Invited.Num(), 0);

	TArray<TSharedRef<FOnlinePartyMember>> Members;
	// Placed here by hand because no successful call has filled this list before.
	Members.Add(MakeShared<FOnlinePartyMemberKovo>(TEXT("x"), TEXT("x"), FString(), FString(), FString(), EPartyMemberStateKovo::Active));
	EXPECT_FALSE(System->GetPartyMembers(Local, FOnlinePartyIdKovo(TEXT("Q")), Members));
	EXPECT_EQ(Members.Num(), 0);

	TArray<TSharedRef<IOnlinePartyJoinInfo>> Pending;
	Pending.Add(CreateJoinInfoFromToken(TEXT("")));
	// The user has no entry in the invitation table yet, and that gives false and an emptied list.
	EXPECT_FALSE(System->GetPendingInvites(Local, Pending));
	EXPECT_EQ(Pending.Num(), 0);
	// Stored under "u" and asked for as "U": the invitation table ignores case in its keys as
	// well.
	Invites().FindOrAdd(TEXT("u")).Add(CreateJoinInfoFromToken(TEXT("A:B:L:P:7:K")));
	EXPECT_TRUE(System->GetPendingInvites(Local, Pending));
	EXPECT_EQ(Pending.Num(), 1);

	// Again a comparison of addresses, so the caller sees the party's own data.
	EXPECT_TRUE(System->GetPartyData(Local, FOnlinePartyIdKovo(TEXT("P"))).Get() == &*Party->PartyData);
	EXPECT_FALSE(System->GetPartyData(Local, FOnlinePartyIdKovo(TEXT("Q"))).IsValid());
}

// Puts join information into a friend's presence and reads it through the party system. The type
// asked for picks the property by its number, and the property's text is parsed into the returned
// object.
TEST_F(PartyKovoQueries, AdvertisedPartyComesFromThePropertyOfItsType)
{
	const FString Json = TEXT("{\"partyId\":\"P\",\"partyTypeId\":3,\"leaderId\":\"L\",\"appId\":\"A\",\"buildId\":\"B\",\"key\":\"K\",\"partyFlags\":2}");
	Presence->SetProperty(TEXT("friend"), TEXT("party.joininfodata.3"), Json);
	Presence->SetProperty(TEXT("friend"), TEXT("party.joininfodata.4"), TEXT("{\"partyId\":\"Other\"}"));

	const TSharedPtr<IOnlinePartyJoinInfo> Advertised = System->GetAdvertisedParty(Id(TEXT("me")), Id(TEXT("friend")), FOnlinePartyTypeId(3));
	ASSERT_TRUE(Advertised.IsValid());
	EXPECT_TRUE(Advertised->IsValid());
	EXPECT_STREQ(TCHAR_TO_UTF8(*Advertised->GetPartyId()->ToString()), "P");
	// Checked right after the first lookup, so the count of 1 means that a single request was made
	// for it, with the subsystem's own application id.
	ASSERT_EQ(Presence->AskedAppIds.Num(), 1);
	EXPECT_STREQ(TCHAR_TO_UTF8(*Presence->AskedAppIds[0]), TCHAR_TO_UTF8(*Subsystem->GetAppId()));

	// Another type reads only its own key.
	const TSharedPtr<IOnlinePartyJoinInfo> OtherType = System->GetAdvertisedParty(Id(TEXT("me")), Id(TEXT("friend")), FOnlinePartyTypeId(4));
	ASSERT_TRUE(OtherType.IsValid());
	EXPECT_STREQ(TCHAR_TO_UTF8(*OtherType->GetPartyId()->ToString()), "Other");
	// There is no property for type 33. Its name begins like that of type 3, so the name must be
	// matched as a whole.
	EXPECT_FALSE(System->GetAdvertisedParty(Id(TEXT("me")), Id(TEXT("friend")), FOnlinePartyTypeId(33)).IsValid());
	EXPECT_FALSE(System->GetAdvertisedParty(Id(TEXT("me")), Id(TEXT("stranger")), FOnlinePartyTypeId(3)).IsValid());

	// A value that does not parse still comes back, and fails its own check.
	Presence->SetProperty(TEXT("friend"), TEXT("party.joininfodata.286331153"), TEXT("not json"));
	const TSharedPtr<IOnlinePartyJoinInfo> Unparsed =
		System->GetAdvertisedParty(Id(TEXT("me")), Id(TEXT("friend")), IOnlinePartySystem::GetPrimaryPartyTypeId());
	ASSERT_TRUE(Unparsed.IsValid());
	EXPECT_FALSE(Unparsed->IsValid());

	// Without a presence service there is nothing to read.
	FOnlineSubsystemKovoTestAccess::Presence(*Subsystem).Reset();
	EXPECT_FALSE(System->GetAdvertisedParty(Id(TEXT("me")), Id(TEXT("friend")), FOnlinePartyTypeId(3)).IsValid());
}
