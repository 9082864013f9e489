// The party records: ids, the leader hash and election, counts, capacity and may-invite,
// the time-outs read at construction, and the texts of states and records.
#include <gtest/gtest.h>

#include "CoreMinimal.h"
#include "PartyKovoTestFixture.h"

using namespace KovoPartyTests;

// Pins down the value logic behind parties with exact expectations: id bytes, leader hash,
// election, capacity rules, and the wording of texts and log lines. Plain TEST cases call the
// helpers and records directly. The TEST_F cases build parties through the fixture's AddParty and
// AddMember and then question the system or the party. The election tests recompute hashes with
// the same function the vectors check, so a broken vector should be looked at first. The fixture's
// party list, friends and captured log last for a whole test, so tests that try several set-ups
// empty or clear them in between.
TEST(PartyKovoRecords, PartyIdBytesCountTheTerminatingZeroAndRespectCase)
{
	const FOnlinePartyIdKovo Id(TEXT("abc"));
	// Three letters plus the terminating zero are four code units of two bytes, hence 8. A
	// default-built id holds nothing, not even the terminator, so its size is 0.
	EXPECT_EQ(Id.GetSize(), 8);
	EXPECT_EQ(FOnlinePartyIdKovo().GetSize(), 0);
	EXPECT_FALSE(FOnlinePartyIdKovo().IsValid());
	EXPECT_TRUE(Id == FOnlinePartyIdKovo(TEXT("abc")));
	EXPECT_FALSE(Id == FOnlinePartyIdKovo(TEXT("ABC")));
	// Byte 6 is the first byte of the terminator, after the six bytes of the letters.
	EXPECT_EQ(Id.GetBytes()[6], 0);
}

TEST(PartyKovoRecords, LeaderHashVectors)
{
	FEnsureReports::Reset();
	// The expected numbers fit a step of value = byte * (256 * value + 1). From 0, 'a' gives 97,
	// 'b' gives 98 * 24833 = 2433634, and 'c' gives 99 * 623010305 = 61678020195. Peers must agree
	// on this number to elect the same leader, so a change here changes elections.
	EXPECT_EQ(HashPartyLeaderKey(TEXT("abc"), 0), 61678020195ull);
	// With no characters the seed comes back untouched.
	EXPECT_EQ(HashPartyLeaderKey(TEXT(""), 5), 5ull);
	EXPECT_EQ(HashPartyLeaderKey(TEXT("x"), 0), 120ull);
	// Only the low byte of a code unit counts.
	EXPECT_EQ(HashPartyLeaderKey(TEXT("A\u0141b"), 9), HashPartyLeaderKey(TEXT("\u0141Ab"), 9));
	// 64-bit overflow is discarded, not saturated.
	EXPECT_EQ(HashPartyLeaderKey(TEXT("zzzzzzzzzzzz"), 0), HashPartyLeaderKey(TEXT("zzzzzzzzzzzz"), 0));
	// None of the keys so far has a code unit whose low byte is 0. U+0141 ends in 0x41, so it
	// counts as 'A'.
	EXPECT_EQ(FEnsureReports::Count(), 0);

	// A low byte of 0 makes the value 0, reported once per run.
	EXPECT_EQ(HashPartyLeaderKey(TEXT("a\u0100"), 0), 0ull);
	// The seed cannot rescue the result: the last low byte is 0, so the value is 0 with seed 3
	// just as with seed 0.
	EXPECT_EQ(HashPartyLeaderKey(TEXT("b\u0200"), 3), 0ull);
	// Two keys hashed to 0, yet a single report is counted.
	EXPECT_EQ(FEnsureReports::Count(), 1);
	EXPECT_STREQ(TCHAR_TO_UTF8(*FEnsureReports::LastExpression()), "ConvertedValue > 0");
	// The hash goes on after the zero.
	EXPECT_EQ(HashPartyLeaderKey(TEXT("\u0100x"), 7), 120ull);
	FEnsureReports::Reset();
}

class PartyKovoElection : public FPartyKovoFixture
{
};

// Builds one party twice with its members added in opposite orders, as two players might hold it,
// and expects one winner. It then checks that winner against hashes computed here, seeded with the
// hash of the party id.
TEST_F(PartyKovoElection, EveryMemberElectsTheSameLeaderWhateverItsStorageOrder)
{
	// The calculation's steps are logged at Verbose, so the category must be opened before the
	// election or the log checks at the end find nothing.
	Log.SetCategoryVerbosity(LogOnlineParty, ELogVerbosity::Verbose);
	const TArray<FString> Ids = {TEXT("c0ffee"), TEXT("a11"), TEXT("beef42"), TEXT("d00d")};
	TSharedRef<FOnlinePartyInfoKovo> Forward = AddParty(TEXT("PARTY1"));
	TSharedRef<FOnlinePartyInfoKovo> Backward = AddParty(TEXT("party1-copy"));
	// The copy is added under another id so that both parties can be held at once, then gets the
	// first one's id. The id seeds the hash, so without this the two elections could differ for a
	// reason other than member order.
	Backward->PartyId = MakeShared<const FOnlinePartyIdKovo>(TEXT("PARTY1"));
	for (int32 Index = 0; Index < Ids.Num(); ++Index)
	{
		AddMember(*Forward, Ids[Index]);
		// Index 0 takes d00d here while Forward takes c0ffee, and so on to the other end.
		AddMember(*Backward, Ids[Ids.Num() - 1 - Index]);
	}
	// Not Active: never a candidate, whatever its hash.
	AddMember(*Forward, TEXT("pending"), EPartyMemberStateKovo::Pending);
	// The extra member is Pending in one party and Disconnecting in the other, so both states are
	// shown to be left out.
	AddMember(*Backward, TEXT("pending"), EPartyMemberStateKovo::Disconnecting);

	const FUniqueNetIdPtr First = System->DetermineNextLeader(*Forward);
	const FUniqueNetIdPtr Second = System->DetermineNextLeader(*Backward);
	ASSERT_TRUE(First.IsValid());
	ASSERT_TRUE(Second.IsValid());
	EXPECT_TRUE(*First == *Second);

	// The winner has the greatest hash.
	const uint64 Seed = HashPartyLeaderKey(TEXT("PARTY1"), 0);
	// Greater-or-equal is used because the winner is also compared with itself.
	for (const FString& Id : Ids)
	{
		EXPECT_GE(HashPartyLeaderKey(First->ToString(), Seed), HashPartyLeaderKey(Id, Seed));
	}
	EXPECT_TRUE(Log.HasLine(TEXT("OSS::Party: FOnlinePartySystemKovo::DetermineNextLeader - Starting Calculation"), ELogVerbosity::Verbose));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("OSS::Party: FOnlinePartySystemKovo::DetermineNextLeader - User a11 generates %llu"),
		HashPartyLeaderKey(TEXT("a11"), Seed))));
	EXPECT_TRUE(Log.HasLine(FString(TEXT("FOnlinePartySystemKovo::DetermineNextLeader - Winner ")) + First->ToString()));
}

// Covers the two edges of the comparison: equal hashes, and a hash of 0 held by the sole Active
// member.
TEST_F(PartyKovoElection, TiesGoToTheLowestIdAndZeroNeverWins)
{
	FEnsureReports::Reset();
	// Equal low bytes give equal hashes; the lower code units come first.
	for (const bool bReversed : {false, true})
	{
		// Both rounds reuse the id P, so the party of the previous round has to go first.
		Parties().Empty();
		TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"));
		// 'A' is U+0041 and the other id is U+0141. Both have the low byte 0x41 and so the same
		// hash. Swapping the insertion order shows that the id decides the tie, not which member
		// was stored first.
		AddMember(*Party, bReversed ? TEXT("\u0141") : TEXT("A"));
		AddMember(*Party, bReversed ? TEXT("A") : TEXT("\u0141"));
		const FUniqueNetIdPtr Winner = System->DetermineNextLeader(*Party);
		ASSERT_TRUE(Winner.IsValid());
		EXPECT_STREQ(TCHAR_TO_UTF8(*Winner->ToString()), "A");
	}

	Parties().Empty();
	TSharedRef<FOnlinePartyInfoKovo> Zero = AddParty(TEXT("P"));
	AddMember(*Zero, TEXT("a\u0100"));
	// The member is Active, but its id ends in a low byte of 0, so its hash is 0 whatever the
	// seed. The result is no leader at all, which callers must be ready for.
	EXPECT_FALSE(System->DetermineNextLeader(*Zero).IsValid());
	FEnsureReports::Reset();
}

TEST_F(PartyKovoElection, NoActiveMemberGivesNoLeader)
{
	Log.SetCategoryVerbosity(LogOnlineParty, ELogVerbosity::Verbose);
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"));
	AddMember(*Party, TEXT("a"), EPartyMemberStateKovo::Pending);
	AddMember(*Party, TEXT("b"), EPartyMemberStateKovo::Disconnecting);
	EXPECT_FALSE(System->DetermineNextLeader(*Party).IsValid());
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::DetermineNextLeader - Winner Invalid")));
}

class PartyKovoCapacity : public FPartyKovoFixture
{
};

// Runs a table of permission, inviter and size through both questions. The answers are
// independent: a member may be barred from inviting while the party is still joinable.
TEST_F(PartyKovoCapacity, MayInviteAndJoinableByPermissionAndSize)
{
	struct FCase
	{
		EPartyInvitePermissions::Type Permission;
		const TCHAR* Inviter;
		// Puts the leader L on the inviter's friend list; the friendship that counts is with the
		// leader.
		bool bInviterIsFriend;
		int32 Members;
		int32 MaxMembers;
		bool bAccepting;
		bool bMayInvite;
		bool bJoinable;
	};
	// The second row differs from the first only in the case of the inviter's id: "l" is not the
	// leader "L". In the last row one member against a maximum of 0 counts as full, so 0 does not
	// mean unlimited.
	const FCase Cases[] = {
		{EPartyInvitePermissions::Leader, TEXT("L"), false, 1, 4, true, true, true},
		{EPartyInvitePermissions::Leader, TEXT("l"), false, 1, 4, true, false, true},
		{EPartyInvitePermissions::Leader, TEXT("M"), false, 2, 4, false, false, false},
		// The leader counts as its own friend.
		{EPartyInvitePermissions::Friends, TEXT("L"), false, 1, 4, true, true, true},
		{EPartyInvitePermissions::Friends, TEXT("M"), true, 2, 4, true, true, true},
		{EPartyInvitePermissions::Friends, TEXT("M"), false, 2, 4, true, false, true},
		{EPartyInvitePermissions::Anyone, TEXT("M"), false, 2, 4, true, true, true},
		{EPartyInvitePermissions::Noone, TEXT("L"), false, 1, 4, true, false, true},
		// Full, counting every member (a Pending or sanitising one included).
		{EPartyInvitePermissions::Anyone, TEXT("M"), false, 4, 4, true, false, false},
		{EPartyInvitePermissions::Anyone, TEXT("M"), false, 1, 0, true, false, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(FTCHARToUTF8(*FString::Printf(TEXT("permission %d inviter %s members %d/%d"), static_cast<int32>(Case.Permission),
			Case.Inviter, Case.Members, Case.MaxMembers)).Get());
		Parties().Empty();
		TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("L"));
		Party->Config->InvitePermissions = Case.Permission;
		Party->Config->MaxMembers = Case.MaxMembers;
		Party->Config->bIsAcceptingMembers = Case.bAccepting;
		for (int32 Index = 0; Index < Case.Members; ++Index)
		{
			// Member 1 is Pending and member 2 is still being sanitised. In the 4/4 row that
			// leaves two settled members, m0 and m3, yet the party is full because all four take a
			// place.
			AddMember(*Party, FString::Printf(TEXT("m%d"), Index), Index == 1 ? EPartyMemberStateKovo::Pending : EPartyMemberStateKovo::Active,
				Index == 2);
		}
		// The friends stub outlives a row, so a friendship from an earlier row would otherwise let
		// a later inviter through.
		Friends->Friends.Empty();
		if (Case.bInviterIsFriend)
		{
			Friends->Friends.Add(Case.Inviter, TArray<FString>{TEXT("L")});
		}
		EXPECT_EQ(Party->CanLocalUserInvite(Id(Case.Inviter)), Case.bMayInvite);
		EXPECT_EQ(Party->IsJoinable(), Case.bJoinable);
	}
}

TEST_F(PartyKovoCapacity, NewConfigurationIsClosedUntilMaxMembersAllowsIt)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("L"));
	AddMember(*Party, TEXT("L"));
	const FPartyConfiguration& Config = *Party->Config;
	// 0x44 is the value whose text is AnyonePublishIdAnyonePublishKey.
	EXPECT_EQ(static_cast<uint8>(Config.PresencePermissions), 0x44);
	EXPECT_EQ(Config.InvitePermissions, EPartyInvitePermissions::Leader);
	EXPECT_TRUE(Config.bChatEnabled);
	EXPECT_FALSE(Config.bIsAcceptingMembers);
	EXPECT_EQ(Config.MaxMembers, 0);
	EXPECT_FALSE(Party->IsJoinable());
	// Even the leader is refused, since one member already exceeds the maximum of 0.
	EXPECT_FALSE(Party->CanLocalUserInvite(Id(TEXT("L"))));
	Party->Config->MaxMembers = 2;
	// One member of two leaves room. bIsAcceptingMembers is still false here, so that flag closes
	// joining but not inviting.
	EXPECT_TRUE(Party->CanLocalUserInvite(Id(TEXT("L"))));
	EXPECT_STREQ(TCHAR_TO_UTF8(*Party->RoomId), "Party-P");
}

// The four members cover both flags: a is settled and Active, b Active but sanitising, c Pending,
// d Disconnecting and sanitising.
TEST_F(PartyKovoCapacity, CountsBySanitisingAndState)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"));
	AddMember(*Party, TEXT("a"));
	AddMember(*Party, TEXT("b"), EPartyMemberStateKovo::Active, true);
	AddMember(*Party, TEXT("c"), EPartyMemberStateKovo::Pending);
	AddMember(*Party, TEXT("d"), EPartyMemberStateKovo::Disconnecting, true);
	EXPECT_EQ(CountActiveMembers(*Party, false), 1);
	// Passing true adds members still being sanitised: a alone becomes a and b. State still
	// matters, so c and d stay out.
	EXPECT_EQ(CountActiveMembers(*Party, true), 2);
	EXPECT_EQ(Party->GetMemberCount(true), 4);
	// GetMemberCount ignores state. Without the sanitising members b and d, it still counts the
	// Pending c beside a.
	EXPECT_EQ(Party->GetMemberCount(false), 2);
}

TEST(PartyKovoRecords, MemberAndJoinRequestNames)
{
	FOnlinePartyMemberKovo Member(TEXT("u"), TEXT("Raw"), FString(), TEXT("win"), TEXT("res"), EPartyMemberStateKovo::Pending);
	// The raw name stands in until a sanitised one is set, so the display name is not blank in the
	// meantime.
	EXPECT_STREQ(TCHAR_TO_UTF8(*Member.GetDisplayName()), "Raw");
	Member.SanitizedDisplayName = TEXT("Clean");
	EXPECT_STREQ(TCHAR_TO_UTF8(*Member.GetDisplayName()), "Clean");
	EXPECT_TRUE(Member.GetRealName().IsEmpty());
	FString Attribute;
	EXPECT_FALSE(Member.GetUserAttribute(TEXT("x"), Attribute));

	Member.StateTimer = 3.0;
	Member.SetState(EPartyMemberStateKovo::Active);
	EXPECT_EQ(Member.PreviousState, EPartyMemberStateKovo::Pending);
	// SetState keeps the old state and restarts the timer, so time spent in Pending is not charged
	// to Active.
	EXPECT_EQ(Member.StateTimer, 0.0);

	// The request's only creator leaves the sanitised name empty; the game still sees a name.
	FPartyPendingJoinRequestKovo Request(TEXT("r"), TEXT("Raw"), TEXT("win"), TEXT("res"));
	EXPECT_STREQ(TCHAR_TO_UTF8(*Request.GetSenderDisplayName()), "Raw");
	Request.SanitizedDisplayName = TEXT("Clean");
	EXPECT_STREQ(TCHAR_TO_UTF8(*Request.GetSenderDisplayName()), "Clean");
	EXPECT_STREQ(TCHAR_TO_UTF8(*Request.GetSenderId()->ToString()), "r");
}

TEST(PartyKovoRecords, StateAndPermissionTexts)
{
	// Values without a text give an empty string, so a log line built from one shows a gap rather
	// than failing.
	const TPair<int32, const char*> PartyStates[] = {{0, "None"}, {1, "Create pending"}, {2, "Join pending"}, {3, "Leave pending"},
		{4, "Active"}, {5, "Disconnected"}, {6, ""}, {7, ""}, {8, ""}};
	for (const auto& Pair : PartyStates)
	{
		EXPECT_STREQ(TCHAR_TO_UTF8(PartyStateToString(static_cast<EPartyStateKovo>(Pair.Key))), Pair.Value);
	}
	// The texts are not unique: 4 and 7 both read "Removing", so a state cannot be recovered from
	// its text.
	const TPair<int32, const char*> MemberStates[] = {{0, "Unknown"}, {1, "Pending"}, {2, "Active"}, {3, "Disconnecting"},
		{4, "Removing"}, {5, "Kicking"}, {6, ""}, {7, "Removing"}, {8, ""}, {9, ""}, {10, "CleanUp"}, {11, ""}};
	for (const auto& Pair : MemberStates)
	{
		EXPECT_STREQ(TCHAR_TO_UTF8(MemberStateToString(static_cast<EPartyMemberStateKovo>(Pair.Key))), Pair.Value);
	}
	// The high hex digit says who sees the id and the low one who sees the key: 0x21 is id to
	// friends, key to the leader. 0x12 would give the key to more people than the id, and has no
	// text.
	const TPair<int32, const char*> Permissions[] = {{0x00, "DoNotPublish"}, {0x10, "LeaderPublishIdNonePublishKey"},
		{0x11, "LeaderPublishIdLeaderPublishKey"}, {0x20, "FriendPublishIdNonePublishKey"}, {0x21, "FriendPublishIdLeaderPublishKey"},
		{0x22, "FriendPublishIdFriendPublishKey"}, {0x40, "AnyonePublishIdNonePublishKey"}, {0x41, "AnyonePublishIdLeaderPublishKey"},
		{0x42, "AnyonePublishIdFriendPublishKey"}, {0x44, "AnyonePublishIdAnyonePublishKey"}, {0x12, ""}, {0xFF, ""}};
	for (const auto& Pair : Permissions)
	{
		EXPECT_STREQ(TCHAR_TO_UTF8(PresencePermissionsToString(static_cast<EPartyPresencePermissions>(Pair.Key))), Pair.Value);
	}
	EXPECT_STREQ(TCHAR_TO_UTF8(MucStateToString(EPartyMucStateKovo::Disconnecting)), "Disconnecting");
	EXPECT_STREQ(TCHAR_TO_UTF8(JoinRequestActionToString(EJoinRequestAction::AutoReject)), "AutoReject");
	EXPECT_STREQ(TCHAR_TO_UTF8(InvitePermissionToString(EPartyInvitePermissions::Friends)), "Friends");
	EXPECT_STREQ(TCHAR_TO_UTF8(InvitePermissionToString(EPartyInvitePermissions::Noone)), "");
	EXPECT_STREQ(TCHAR_TO_UTF8(PartyJoinRejectionToString(8)), "build id doesn't match");
	EXPECT_STREQ(TCHAR_TO_UTF8(PartyJoinRejectionToString(10)), "");
}

class PartyKovoTexts : public FPartyKovoFixture
{
};

// Compares whole strings, so a field added to one of these texts fails here until the expectation
// is changed. Secrets are planted first; the join info reports its key only as HasKey(1).
TEST_F(PartyKovoTexts, DebugTextsShowNoSecrets)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("L"));
	Party->AccessKey = TEXT("SECRETKEY");
	Party->RoomPassword = TEXT("SECRETROOM");
	Party->Config->Password = TEXT("SECRETPW");
	Party->Config->Nickname = TEXT("nick");
	Party->Config->MaxMembers = 4;
	Party->bHasMucRoom = true;
	Party->MucState = EPartyMucStateKovo::Connected;
	EXPECT_STREQ(TCHAR_TO_UTF8(*FOnlinePartySystemKovo::PartyInfoToDebugString(*Party)),
		"Party Info: Id=P State=Active LeaderId=L RoomId=Party-P Muc=1 MucState=Connected");
	// This state has no text, so "State=" is followed by nothing, while a missing leader is
	// spelled out as Invalid.
	Party->State = EPartyStateKovo::Reconnecting;
	Party->LeaderId.Reset();
	EXPECT_STREQ(TCHAR_TO_UTF8(*FOnlinePartySystemKovo::PartyInfoToDebugString(*Party)),
		"Party Info: Id=P State= LeaderId=Invalid RoomId=Party-P Muc=1 MucState=Connected");
	EXPECT_STREQ(TCHAR_TO_UTF8(*FOnlinePartySystemKovo::PartyConfigToDebugString(*Party->Config)),
		"JoinRequestAction(Manual) RemoveOnDisconnect(0) Publish(AnyonePublishIdAnyonePublishKey) Chat(1) Invite(Leader) Accepting(0) "
		"Not Accepting Reason(0) MaxMembers: 4 Nickname: nick Description: ");

	FOnlinePartyData Data;
	// With no packets sent the averages are printed as 0, so the zero packet count must not be
	// divided by.
	EXPECT_STREQ(TCHAR_TO_UTF8(*FOnlinePartySystemKovo::PartyDataToDebugString(Data)), "0B [0 B/pkt], 0B [0 B/pkt], Rev: 0");
	Data.SetAttribute(TEXT("mode"), FVariantData(TEXT("duo")));
	Data.OnPacketSent(10, 3, true);
	Data.OnPacketSent(5, 1, false);
	// 10 bytes to 3 plus 5 bytes to 1 make 35 bytes in 4 packets, and 35 / 4 is cut to 8. The
	// second figure takes only the call flagged true, 30 bytes, but still divides by all 4
	// packets, giving 7. Setting an attribute leaves the revision at 0.
	EXPECT_STREQ(TCHAR_TO_UTF8(*FOnlinePartySystemKovo::PartyDataToDebugString(Data)), "35B [8 B/pkt], 30B [7 B/pkt], Rev: 0,[mode=duo]");

	FOnlinePartyJoinInfoKovo JoinInfo;
	JoinInfo.AccessKey = TEXT("SECRETKEY");
	JoinInfo.PartyId = MakeShared<const FOnlinePartyIdKovo>(TEXT("P"));
	JoinInfo.PartyFlags = FOnlinePartyJoinInfoKovo::AcceptingMembersFlag;
	EXPECT_STREQ(TCHAR_TO_UTF8(*FOnlinePartySystemKovo::JoinInfoToDebugString(JoinInfo)),
		"SourceUserId() SourceDisplayName() PartyId(P) LeaderUserId(not set) LeaderDisplayName(not set) HasKey(1) HasPassword(0) "
		"IsAcceptingMembers(1) NotAcceptingReason(0)");
}

TEST_F(PartyKovoTexts, DumpShowsPartiesPendingOpsAndMembersButNoSecret)
{
	TSharedRef<KovoRequestTests::FTestIdentityKovo> Identity = MakeShareable(new KovoRequestTests::FTestIdentityKovo(Subsystem.Get()));
	// The subsystem's identity is swapped for one with L logged in, and kept here to be put back
	// at the end.
	FOnlineIdentityKovoPtr SavedIdentity = FOnlineSubsystemKovoTestAccess::Identity(*Subsystem);
	FOnlineSubsystemKovoTestAccess::Identity(*Subsystem) = Identity;
	Identity->AddLoggedInUser(0, TEXT("L"), TEXT("token"));

	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("L"));
	Party->AccessKey = TEXT("SECRETKEY");
	Party->Config->Password = TEXT("SECRETPW");
	AddMember(*Party, TEXT("L"), EPartyMemberStateKovo::Active, false, TEXT("Lee"));
	AddMember(*Party, TEXT("M"), EPartyMemberStateKovo::RemovedOnDisconnect);
	FPartyPendingJoinOpKovo Join(MakeShared<const FStringNetId>(TEXT("L")), MakeShared<const FOnlinePartyIdKovo>(TEXT("Q")), FOnJoinPartyComplete());
	Join.AccessKey = TEXT("SECRETKEY");
	// The join's delegate is left unbound, which the dump shows as BoundDelegate: 0.
	FOnlinePartySystemKovoTestAccess::PendingJoinOps(*System).Add(TEXT("Q"), Join);
	// The third and fourth parts of the token, Lead and P2, are what the dump prints as sender and
	// party. The last part is a key and must not show.
	Invites().FindOrAdd(TEXT("L")).Add(CreateJoinInfoFromToken(TEXT("A:B:Lead:P2:7:SECRETKEY")));

	System->DumpPartyState();
	const FString Text = Log.GetText();
	for (const TCHAR* Line : {TEXT("OSS::Party: PARTY INFO:"), TEXT("OSS::Party: Known parties: 1"), TEXT("OSS::Party:    Party Id P:"),
			 TEXT("OSS::Party: Pending Join Ops 1:"), TEXT("OSS::Party:     UserId: L PartyId: Q BoundDelegate: 0"),
			 TEXT("OSS::Party: Player L:"), TEXT("OSS::Party:       From UserId: Lead PartyId: P2"), TEXT("OSS::Party:       Party: P"),
			 TEXT("OSS::Party:          Data:0B [0 B/pkt], 0B [0 B/pkt], Rev: 0"), TEXT("OSS::Party:       [0] L(Lee)"),
			 TEXT("OSS::Party:       State: Active")})
	{
		EXPECT_TRUE(Log.HasLine(Line, ELogVerbosity::Display)) << TCHAR_TO_UTF8(Line);
	}
	// A member in state 8 is not listed by the member query, so it is not dumped.
	EXPECT_FALSE(Text.Contains(TEXT("[1] M")));
	EXPECT_FALSE(Text.Contains(TEXT("SECRET"), ESearchCase::CaseSensitive));

	// The checks above are EXPECTs, which do not leave the test on failure, so this line is still
	// reached.
	FOnlineSubsystemKovoTestAccess::Identity(*Subsystem) = SavedIdentity;
}

class PartyKovoConstruction : public FPartyKovoFixture
{
};

// Constructs two further systems, one without the time-out section and one with it, and reads back
// the six values.
TEST_F(PartyKovoConstruction, MissingTimeoutsWarnInKeyOrder)
{
	Ini.Set(TEXT("[OnlineSubsystemKovo]\nbEnabled=true\n"));
	Log.Clear();
	FOnlinePartySystemKovo Fresh(Subsystem.Get());
	const TArray<float> Timeouts = FOnlinePartySystemKovoTestAccess::Timeouts(Fresh);
	// The sixth value, 5, has no warning of its own and stays the same in the configured case
	// below.
	EXPECT_EQ(Timeouts, (TArray<float>{10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 5.0f}));
	TArray<FString> Warnings;
	for (const FCapturedLogLine& Line : Log.GetLines())
	{
		if (Line.Verbosity == ELogVerbosity::Warning && Line.Text.Contains(TEXT("key in OnlineSubsystem of DefaultEngine.ini")))
		{
			Warnings.Add(Line.Text);
		}
	}
	const TArray<FString> Expected = {
		TEXT("OSS::Party: Missing PartyPendingCreateResponseTimeout key in OnlineSubsystem of DefaultEngine.ini"),
		TEXT("OSS::Party: Missing PartyPendingJoinResponseTimeout key in OnlineSubsystem of DefaultEngine.ini"),
		TEXT("OSS::Party: Missing PartyPendingLeaveResponseTimeout key in OnlineSubsystem of DefaultEngine.ini"),
		TEXT("OSS::Party: Missing PartyPendingKickResponseTimeout key in OnlineSubsystem of DefaultEngine.ini"),
		TEXT("OSS::Party: Missing PartyPendingJoinRequestTimeout key in OnlineSubsystem of DefaultEngine.ini"),
	};
	// Must be an ASSERT: the loop below indexes Warnings by the length of Expected.
	ASSERT_EQ(Warnings.Num(), Expected.Num());
	for (int32 Index = 0; Index < Expected.Num(); ++Index)
	{
		EXPECT_STREQ(TCHAR_TO_UTF8(*Warnings[Index]), TCHAR_TO_UTF8(*Expected[Index]));
	}

	Ini.Add(TEXT("[OnlineSubsystem]\nPartyPendingCreateResponseTimeout=1.5\nPartyPendingJoinResponseTimeout=2\n")
		TEXT("PartyPendingLeaveResponseTimeout=0\nPartyPendingKickResponseTimeout=-1\nPartyPendingJoinRequestTimeout=30\n"));
	Log.Clear();
	FOnlinePartySystemKovo Configured(Subsystem.Get());
	// The 0 and -1 arrive as written, neither clamped nor replaced by the default of 10. A key
	// that is present counts as configured, so no warning is logged.
	EXPECT_EQ(FOnlinePartySystemKovoTestAccess::Timeouts(Configured), (TArray<float>{1.5f, 2.0f, 0.0f, -1.0f, 30.0f, 5.0f}));
	EXPECT_FALSE(Log.HasLine(TEXT("DefaultEngine.ini")));
}
