// The party in presence: who may show the leader and who may show the key, item by item, and
// what the published join information holds.
#include "PartyKovoTestFixture.h"

#include "Misc/App.h"

using namespace KovoPartyTests;

namespace
{
// Sets up one party of type 1 with three members in three roles: the leader, a friend of the
// leader and a member who is neither. The tests publish the party as one of them and read the
// result back from that user's own presence.
class FPartyPresenceTest : public FPartyKovoFixture
{
protected:
	void SetUp() override
	{
		FPartyKovoFixture::SetUp();
		// The tests look for lines logged at Verbose, which a stricter level would drop. The
		// highest level also gives the check that the key is not logged the most text to search.
		Log.SetCategoryVerbosity(LogOnlineParty, ELogVerbosity::VeryVerbose);
		Party = AddParty(TEXT("P1"), 1, TEXT("lead"));
		Party->AccessKey = Key;
		AddMember(*Party, TEXT("lead"), EPartyMemberStateKovo::Active, false, TEXT("Lea"));
		AddMember(*Party, TEXT("friend"), EPartyMemberStateKovo::Active, false, TEXT("Fritz"));
		AddMember(*Party, TEXT("other"), EPartyMemberStateKovo::Active, false, TEXT("Otto"));
		// Makes "friend" a friend of the leader. "other" gets no entry, which is what separates
		// the two roles.
		Friends->Friends.Add(TEXT("friend"), TArray<FString>{TEXT("lead")});
		for (const TCHAR* User : {TEXT("lead"), TEXT("friend"), TEXT("other")})
		{
			// Publishing needs the user's own presence to be cached. The last test uses a user
			// without it to show the failure.
			Presence->CacheOwnPresence(User);
		}
	}

	/** The join information the user published for type 1, read back; null when there is none. */
	TSharedPtr<FOnlinePartyJoinInfoKovo> Published(const FString& UserId, uint32 TypeId = 1) const
	{
		const TSharedPtr<FOnlineUserPresence> Own = Presence->OwnPresence(UserId);
		// The property name ends in the party type as a decimal number, so each type has a
		// property of its own: type 1 is found under "party.joininfodata.1".
		const FVariantData* Value = Own.IsValid() ? Own->Status.Properties.Find(FString::Printf(TEXT("party.joininfodata.%u"), TypeId)) : nullptr;
		if (Value == nullptr)
		{
			return nullptr;
		}
		TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = MakeShared<FOnlinePartyJoinInfoKovo>();
		// A value that cannot be read marks the test as failed but does not stop it, and the
		// caller still gets an object.
		EXPECT_TRUE(JoinInfo->FromJson(Value->ToString()));
		return JoinInfo;
	}

	void Publish(const FString& UserId, const FOnlinePartyInfoKovo& Which)
	{
		// Goes through the test access class and publishes as the given user, who need not be a
		// member of the party.
		FOnlinePartySystemKovoTestAccess::PublishToPresence(*System, Id(UserId), Which);
	}

	// Kept in the fixture so that tests can compare the published key with it and search the log
	// for it.
	const FString Key = TEXT("0123456789ABCDEF0123456789ABCDEF");
	TSharedPtr<FOnlinePartyInfoKovo> Party;
};
} // namespace

// The high four bits decide who shows the leader, the low four who shows the key. In each half, 1
// means the leader, 2 also friends of the leader, 4 everyone and 0 nobody. With 0x21 the leader
// publishes both, the friend publishes the leader without the key, and the other member publishes
// neither.
TEST_F(FPartyPresenceTest, ThePermissionNibblesDecideWhoShowsTheLeaderAndWhoShowsTheKey)
{
	struct FCase
	{
		uint8 Permissions;
		// For the leader, a friend of the leader and another member: leader shown, key shown.
		bool Shown[3][2];
	};
	const FCase Cases[] = {
		{0x10, {{true, false}, {false, false}, {false, false}}},
		{0x11, {{true, true}, {false, false}, {false, false}}},
		{0x20, {{true, false}, {true, false}, {false, false}}},
		{0x21, {{true, true}, {true, false}, {false, false}}},
		{0x22, {{true, true}, {true, true}, {false, false}}},
		{0x40, {{true, false}, {true, false}, {true, false}}},
		{0x41, {{true, true}, {true, false}, {true, false}}},
		{0x42, {{true, true}, {true, true}, {true, false}}},
		{0x44, {{true, true}, {true, true}, {true, true}}},
		// Unnamed values follow the same bits.
		{0x04, {{false, true}, {false, true}, {false, true}}},
	};
	// Users and Names are read with the same role index and must keep the same order as the rows
	// of Shown.
	const TCHAR* const Users[] = {TEXT("lead"), TEXT("friend"), TEXT("other")};
	const TCHAR* const Names[] = {TEXT("Lea"), TEXT("Fritz"), TEXT("Otto")};
	for (const FCase& Case : Cases)
	{
		Party->GetConfig().PresencePermissions = static_cast<EPartyPresencePermissions>(Case.Permissions);
		for (int32 Role = 0; Role < 3; ++Role)
		{
			// Cleared for each publication, so that a line from an earlier role or permission
			// value cannot satisfy the checks below.
			Log.Clear();
			Publish(Users[Role], *Party);
			// The same party type is published each time, so the property holds what the latest
			// call wrote.
			const TSharedPtr<FOnlinePartyJoinInfoKovo> JoinInfo = Published(Users[Role]);
			ASSERT_TRUE(JoinInfo.IsValid());
			const bool bLeader = Case.Shown[Role][0];
			const bool bKey = Case.Shown[Role][1];
			// Names the permission value and the role in a failure message, because one set of
			// expectations serves thirty combinations.
			const std::string Where = KovoRequestTests::Utf8(FString::Printf(TEXT("0x%02x as %s"), Case.Permissions, Users[Role]));
			// A leader who may not be shown reads back as the text "<null>" and not as an empty
			// one. The key below follows the same rule, while party and source are present
			// whatever the permissions are.
			EXPECT_EQ(JoinInfo->LeaderUserId->ToString(), bLeader ? TEXT("lead") : TEXT("<null>")) << Where;
			EXPECT_EQ(JoinInfo->LeaderDisplayName, bLeader ? TEXT("Lea") : TEXT("<null>")) << Where;
			EXPECT_EQ(JoinInfo->AccessKey, bKey ? Key : FString(TEXT("<null>"))) << Where;
			EXPECT_EQ(JoinInfo->PartyId->ToString(), TEXT("P1")) << Where;
			EXPECT_EQ(JoinInfo->SourceUserId->ToString(), Users[Role]) << Where;
			EXPECT_EQ(JoinInfo->SourceDisplayName, Names[Role]) << Where;
			EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("Publishing party to presence DisplayName(%s) PartyId(P1) LeaderId(%s) LeaderDisplayName(%s) HasPassword(0) IsAcceptingMembers(0) NotAcceptingReason(0)"),
				Names[Role], bLeader ? TEXT("lead") : TEXT("<null>"), bLeader ? TEXT("Lea") : TEXT("<null>")), ELogVerbosity::Display)) << Where;
			EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::PublishPartyInfoToPresence success to publish presence user %s party P1"), Users[Role]), ELogVerbosity::Verbose));
			// Holds for the rows that publish the key too: being allowed to show it in presence
			// does not put it in the log.
			EXPECT_FALSE(Log.GetText().Contains(Key)) << Where;
		}
	}
}

// Follows one user through three publications: the shared party, a second party of another type,
// and the shared party again with publishing switched off.
TEST_F(FPartyPresenceTest, ThePublishedJoinInformationCarriesTheApplicationBuildAndFlags)
{
	Party->GetConfig().bIsAcceptingMembers = true;
	Party->GetConfig().NotAcceptingMembersReason = 7;
	Publish(TEXT("lead"), *Party);
	TSharedPtr<FOnlinePartyJoinInfoKovo> JoinInfo = Published(TEXT("lead"));
	ASSERT_TRUE(JoinInfo.IsValid());
	EXPECT_EQ(JoinInfo->AppId, Subsystem->GetAppId());
	EXPECT_EQ(JoinInfo->BuildId, FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId()));
	EXPECT_EQ(JoinInfo->PartyTypeId, 1u);
	// The exact value matters: with three members and no password, neither of the other two flags
	// may be set.
	EXPECT_EQ(JoinInfo->PartyFlags, FOnlinePartyJoinInfoKovo::AcceptingMembersFlag);
	EXPECT_EQ(JoinInfo->NotAcceptingReason, 7);

	// A party of one with a password, of another type: a property of its own beside the first.
	TSharedRef<FOnlinePartyInfoKovo> Solo = AddParty(TEXT("P2"), 0x11111111, TEXT("lead"));
	AddMember(*Solo, TEXT("lead"), EPartyMemberStateKovo::Active, false, TEXT("Lea"));
	Solo->GetConfig().Password = TEXT("pw");
	Publish(TEXT("lead"), *Solo);
	JoinInfo = Published(TEXT("lead"), 0x11111111);
	ASSERT_TRUE(JoinInfo.IsValid());
	EXPECT_EQ(JoinInfo->PartyFlags, FOnlinePartyJoinInfoKovo::HasPasswordFlag | FOnlinePartyJoinInfoKovo::SingleMemberPartyFlag);
	EXPECT_TRUE(Presence->OwnPresence(TEXT("lead"))->Status.Properties.Contains(TEXT("party.joininfodata.1")));
	EXPECT_TRUE(Presence->OwnPresence(TEXT("lead"))->Status.Properties.Contains(TEXT("party.joininfodata.286331153")));

	// DoNotPublish writes nothing and leaves what is there.
	const int32 Sets = Presence->SetCalls.Num();
	Party->GetConfig().PresencePermissions = static_cast<EPartyPresencePermissions>(0);
	// Changes the reason from 7 to 9. If the party were written after all, the value read back
	// below would be 9.
	Party->GetConfig().NotAcceptingMembersReason = 9;
	Log.Clear();
	Publish(TEXT("lead"), *Party);
	EXPECT_EQ(Presence->SetCalls.Num(), Sets);
	EXPECT_EQ(Published(TEXT("lead"))->NotAcceptingReason, 7);
	// Having nothing to publish counts as success, so the usual success line appears although
	// presence was not touched.
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::PublishPartyInfoToPresence success to publish presence user lead party P1"), ELogVerbosity::Verbose));
}

// Covers three ways to fail: no cached presence, a user who is not a member, and a party whose
// leader has no member record. Each one ends in a warning and not in a partly filled property.
TEST_F(FPartyPresenceTest, NothingIsPublishedWithoutTheUsersPresenceOrItsMemberRecords)
{
	struct FCase
	{
		const TCHAR* User;
		const TCHAR* Expected;
	};
	// Gives the stranger a presence, so that this user gets past the presence check and fails on
	// the missing member record.
	Presence->CacheOwnPresence(TEXT("stranger"));
	// The leader id names "gone", who is not added as a member. "other" is a proper member here,
	// so only the leader lookup can fail.
	TSharedRef<FOnlinePartyInfoKovo> Leaderless = AddParty(TEXT("P3"), 1, TEXT("gone"));
	AddMember(*Leaderless, TEXT("other"));
	// Drops earlier reports, so that the expressions checked at the end come from the calls below.
	FEnsureReports::Reset();
	const FCase Cases[] = {
		{TEXT("uncached"), nullptr},
		{TEXT("stranger"), TEXT("LocalUser.IsValid=0 LeaderUser.IsValid=1 user stranger party P1")},
	};
	for (const FCase& Case : Cases)
	{
		Log.Clear();
		Publish(Case.User, *Party);
		EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::PublishPartyInfoToPresence failure to publish presence user %s party P1"), Case.User), ELogVerbosity::Warning));
		// The uncached user has no expected detail, since that failure comes from the missing
		// presence and not from the member lookup.
		if (Case.Expected)
		{
			EXPECT_TRUE(Log.HasLine(FString(TEXT("FOnlinePartySystemKovo::PublishPartyInfoToPresence local user or leader was invalid. ")) + Case.Expected, ELogVerbosity::Warning));
		}
		EXPECT_FALSE(Published(Case.User).IsValid());
	}
	Log.Clear();
	Publish(TEXT("other"), *Leaderless);
	// The mirror image of the stranger's case: the local user is found and the leader is not. Only
	// the end of the warning is given.
	EXPECT_TRUE(Log.HasLine(TEXT("LocalUser.IsValid=1 LeaderUser.IsValid=0 user other party P3"), ELogVerbosity::Warning));
	EXPECT_TRUE(FEnsureReports::Expressions().Contains(TEXT("LocalUser.IsValid()")));
	EXPECT_TRUE(FEnsureReports::Expressions().Contains(TEXT("LeaderUser.IsValid()")));
}
