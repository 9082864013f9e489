// Leaving, kicking, promoting and the party tick, with parties set up directly and local user 0
// logged in. No XMPP connection exists here, so every send fails: the paths that need one are
// covered against the real server in PartyKovoLifeXmppTests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CoreMinimal.h"
#include "ManualClock.h"
#include "PartyKovoTestFixture.h"

using namespace KovoPartyTests;

namespace
{
// Fixture for the tests below. It logs in user 0 as "leader" and writes completions and broadcast
// events down as strings, so one array comparison checks the codes, the order and that nothing
// fired twice. Tests put parties and pending operations straight into the system's tables, then
// drive it with Tick or a dispatched message.
class PartyKovoTick : public FPartyKovoFixture
{
protected:
	void SetUp() override
	{
		FPartyKovoFixture::SetUp();
		// A fatal assertion in the base SetUp returns from that function alone, so without this
		// check the set-up would go on and use Subsystem and System although they may not be
		// there.
		if (HasFatalFailure())
		{
			return;
		}
		// Several tests look for lines at Log and Verbose level, so the category has to let them
		// through.
		Log.SetCategoryVerbosity(LogOnlineParty, ELogVerbosity::VeryVerbose);
		Identity = MakeShared<KovoRequestTests::FTestIdentityKovo>(Subsystem.Get());
		// The subsystem and the fixture share this identity object, so a user added or removed
		// through Identity later in a test is what the party system sees on its next look-up.
		FOnlineSubsystemKovoTestAccess::Identity(*Subsystem) = Identity;
		LogIn(TEXT("leader"));

		// Reasons are written as plain numbers. For a member exit 1 is left, 2 is removed and 3 is
		// kicked, so "exited leader Pkick target 3" reads: local user leader, party Pkick, target
		// was kicked.
		System->AddOnPartyMemberExitedDelegate_Handle(FOnPartyMemberExitedDelegate::CreateLambda(
			[this](const FUniqueNetId& Local, const FOnlinePartyId& Party, const FUniqueNetId& Member, EMemberExitedReason::Type Reason)
			{ Events.Add(FString::Printf(TEXT("exited %s %s %s %d"), *Local.ToString(), *Party.ToString(), *Member.ToString(), static_cast<int32>(Reason))); }));
		// For a member change, reason 2 means promoted. The election test looks for it.
		System->AddOnPartyMemberChangedDelegate_Handle(FOnPartyMemberChangedDelegate::CreateLambda(
			[this](const FUniqueNetId& Local, const FOnlinePartyId& Party, const FUniqueNetId& Member, EMemberChangedReason::Type Reason)
			{ Events.Add(FString::Printf(TEXT("changed %s %s %s %d"), *Local.ToString(), *Party.ToString(), *Member.ToString(), static_cast<int32>(Reason))); }));
		System->AddOnPartyExitedDelegate_Handle(FOnPartyExitedDelegate::CreateLambda(
			[this](const FUniqueNetId& Local, const FOnlinePartyId& Party) { Events.Add(FString::Printf(TEXT("party-exited %s %s"), *Local.ToString(), *Party.ToString())); }));
	}

	void TearDown() override
	{
		Identity.Reset();
		FPartyKovoFixture::TearDown();
	}

	void LogIn(const FString& UserId)
	{
		// Slot 0 is emptied first, so a second LogIn replaces the user instead of adding to the
		// slot. The election test uses this to look at the same party as three different members.
		Identity->RemoveLocalUser(0);
		Identity->AddLoggedInUser(0, UserId, TEXT("token-") + UserId);
	}

	void Tick(float DeltaTime, int32 Count = 1)
	{
		// Runs Count separate frames instead of one long one. The system counts at most one second
		// per frame, so Tick(10.0f, 10) passes ten seconds, not a hundred, and a single
		// Tick(10.0f) passes one.
		for (int32 Index = 0; Index < Count; ++Index)
		{
			System->Tick(DeltaTime);
		}
	}

	// The ID is fixed to "leader" and does not follow LogIn, so a test that logs in somebody else
	// must not use it for that user.
	FUniqueNetIdRef Local() const { return MakeShared<const FUniqueNetIdString>(TEXT("leader")); }
	static TSharedRef<const FOnlinePartyIdKovo> PartyIdOf(const FString& Id) { return MakeShared<const FOnlinePartyIdKovo>(Id); }

	// The party pointer can be null in this callback, in which case "-" is written in place of the
	// ID.
	FOnCreatePartyComplete RecordCreate()
	{
		return FOnCreatePartyComplete::CreateLambda([this](const FUniqueNetId& User, const TSharedPtr<const FOnlinePartyId>& Party, int32 Result)
			{ Completions.Add(FString::Printf(TEXT("create %s %s %d"), *User.ToString(), Party.IsValid() ? *Party->ToString() : TEXT("-"), Result)); });
	}
	// A join reports two numbers, the result and then a reason, so its line ends in a pair such as
	// "-87 0".
	FOnJoinPartyComplete RecordJoin()
	{
		return FOnJoinPartyComplete::CreateLambda([this](const FUniqueNetId& User, const FOnlinePartyId& Party, int32 Result, int32 Reason)
			{ Completions.Add(FString::Printf(TEXT("join %s %s %d %d"), *User.ToString(), *Party.ToString(), Result, Reason)); });
	}
	FOnLeavePartyComplete RecordLeave()
	{
		return FOnLeavePartyComplete::CreateLambda([this](const FUniqueNetId& User, const FOnlinePartyId& Party, int32 Result)
			{ Completions.Add(FString::Printf(TEXT("leave %s %s %d"), *User.ToString(), *Party.ToString(), Result)); });
	}
	// Kick and promote lines also name the member concerned, in the form "kick <user> <party>
	// <member> <result>".
	FOnKickPartyMemberComplete RecordKick()
	{
		return FOnKickPartyMemberComplete::CreateLambda([this](const FUniqueNetId& User, const FOnlinePartyId& Party, const FUniqueNetId& Member, int32 Result)
			{ Completions.Add(FString::Printf(TEXT("kick %s %s %s %d"), *User.ToString(), *Party.ToString(), *Member.ToString(), Result)); });
	}
	FOnPromotePartyMemberComplete RecordPromote()
	{
		return FOnPromotePartyMemberComplete::CreateLambda([this](const FUniqueNetId& User, const FOnlinePartyId& Party, const FUniqueNetId& Member, int32 Result)
			{ Completions.Add(FString::Printf(TEXT("promote %s %s %s %d"), *User.ToString(), *Party.ToString(), *Member.ToString(), Result)); });
	}

	/** One operation of each kind waiting, each in its own party led by the local user. */
	void AddOnePendingOfEachKind()
	{
		AddParty(TEXT("Pcreate"), 1, TEXT("leader"), EPartyStateKovo::CreatePending);
		FOnlinePartySystemKovoTestAccess::PendingCreateOps(*System).Add(TEXT("Pcreate"), FPartyPendingCreateOpKovo(Local(), PartyIdOf(TEXT("Pcreate")), RecordCreate()));

		// The local user is not a member of this party yet: a join still waits for its answer, and
		// the party exists just as a JoinPending entry led by somebody else.
		AddParty(TEXT("Pjoin"), 1, TEXT("other"), EPartyStateKovo::JoinPending);
		FOnlinePartySystemKovoTestAccess::PendingJoinOps(*System).Add(TEXT("Pjoin"), FPartyPendingJoinOpKovo(Local(), PartyIdOf(TEXT("Pjoin")), RecordJoin()));

		AddMember(*AddParty(TEXT("Pleave"), 1, TEXT("leader"), EPartyStateKovo::LeavePending), TEXT("leader"));
		FOnlinePartySystemKovoTestAccess::PendingLeaveOps(*System).Add(TEXT("Pleave"), FPartyPendingLeaveOpKovo(Local(), PartyIdOf(TEXT("Pleave")), RecordLeave()));

		TSharedRef<FOnlinePartyInfoKovo> Kick = AddParty(TEXT("Pkick"), 1, TEXT("leader"));
		AddMember(*Kick, TEXT("leader"));
		AddMember(*Kick, TEXT("bystander"));
		// The member state and the pending operation belong together: while a kick is under way,
		// the target stays in the party as Kicking. Pending kicks are keyed by party and then by
		// target, so one party can hold several, while the other tables hold one operation per
		// party.
		AddMember(*Kick, TEXT("target"), EPartyMemberStateKovo::Kicking);
		FOnlinePartySystemKovoTestAccess::PendingKickOps(*System).FindOrAdd(TEXT("Pkick")).Add(TEXT("target"),
			FPartyPendingKickOpKovo(Local(), PartyIdOf(TEXT("Pkick")), RecordKick()));

		TSharedRef<FOnlinePartyInfoKovo> Promote = AddParty(TEXT("Ppromote"), 1, TEXT("leader"));
		AddMember(*Promote, TEXT("leader"));
		AddMember(*Promote, TEXT("heir"));
		FPartyPendingPromoteOpKovo PromoteOp(Local(), PartyIdOf(TEXT("Ppromote")), RecordPromote());
		// The constructor takes no target, so it is set by hand. It is the member that the
		// completion names, here "heir".
		PromoteOp.TargetMemberId = MakeShared<const FUniqueNetIdString>(TEXT("heir"));
		FOnlinePartySystemKovoTestAccess::PendingPromoteOps(*System).Add(TEXT("Ppromote"), PromoteOp);
	}

	bool AllPendingTablesEmpty()
	{
		// The kick table is a map of maps, so an inner map left behind with no kicks in it still
		// makes this false. That is intended, because the tick would keep walking such an entry.
		return FOnlinePartySystemKovoTestAccess::PendingCreateOps(*System).IsEmpty() && FOnlinePartySystemKovoTestAccess::PendingJoinOps(*System).IsEmpty() &&
			FOnlinePartySystemKovoTestAccess::PendingLeaveOps(*System).IsEmpty() && FOnlinePartySystemKovoTestAccess::PendingKickOps(*System).IsEmpty() &&
			FOnlinePartySystemKovoTestAccess::PendingPromoteOps(*System).IsEmpty();
	}

	TSharedPtr<KovoRequestTests::FTestIdentityKovo, ESPMode::ThreadSafe> Identity;
	// Completions holds the answers to the delegates passed with a request, Events the
	// notifications sent to every listener. As they are separate arrays, the order between a
	// completion and an event is not checked.
	TArray<FString> Completions;
	TArray<FString> Events;
};

// Elapsed time starts at zero and grows by one second per tick here. Nine ticks stay below the
// ten-second time-outs, and the tenth reaches them all at once.
TEST_F(PartyKovoTick, EveryTimeOutFiresItsCodeOnceAndEndsItsParty)
{
	AddOnePendingOfEachKind();
	// With this switched off the party stops at Disconnected after the leave times out, so that
	// state can be looked at. The next test covers the other setting, where the party is gone by
	// the end of the tick.
	Parties().FindChecked(TEXT("Pleave"))->GetConfig().bShouldRemoveOnDisconnection = false;

	Tick(1.0f, 9);
	EXPECT_TRUE(Completions.IsEmpty());
	// Elapsed time is now exactly 10.0, which already counts as timed out: the limit is inclusive.
	Tick(1.0f);

	// The order of the lines is the order in which the tick handles the operations: create, join,
	// leave, kick, promote. Kick and leave share the number -94, but each is a code of its own
	// operation.
	EXPECT_EQ(Completions, (TArray<FString>{TEXT("create leader Pcreate -95"), TEXT("join leader Pjoin -87 0"), TEXT("leave leader Pleave -94"),
							   TEXT("kick leader Pkick target -94"), TEXT("promote leader Ppromote heir -92")}));
	EXPECT_TRUE(AllPendingTablesEmpty());
	for (const TCHAR* Line : {TEXT("OSS::Party: Party create response timeout. party=Pcreate user=leader"),
			 TEXT("OSS::Party: Party join response timeout. party=Pjoin user=leader"), TEXT("OSS::Party: Party leave response timeout. party=Pleave user=leader"),
			 TEXT("OSS::Party: Member kick response timeout. party=Pkick user=leader"),
			 TEXT("OSS::Party: Member promote response timeout. party=Ppromote user=leader")})
	{
		EXPECT_EQ(Log.CountLines(Line, ELogVerbosity::Log), 1) << TCHAR_TO_UTF8(Line);
	}

	// The create is gone at once; the join went through CleanUp in the same tick; the leave
	// waits Disconnected; the kicked member went through Kicked, so the game heard of it.
	EXPECT_FALSE(Parties().Contains(TEXT("Pcreate")));
	EXPECT_FALSE(Parties().Contains(TEXT("Pjoin")));
	ASSERT_TRUE(Parties().Contains(TEXT("Pleave")));
	EXPECT_EQ(Parties().FindChecked(TEXT("Pleave"))->State, EPartyStateKovo::Disconnected);
	EXPECT_FALSE(Parties().FindChecked(TEXT("Pkick"))->Members.Contains(TEXT("target")));
	// The timed-out create ends without an event, and the leave has not ended its party yet, so
	// just the kicked member and the abandoned join are reported.
	EXPECT_EQ(Events, (TArray<FString>{TEXT("exited leader Pkick target 3"), TEXT("party-exited leader Pjoin")}));

	Completions.Empty();
	// Twenty more seconds are twice the time-out. An operation left in its table would complete a
	// second time here.
	Tick(1.0f, 20);
	EXPECT_TRUE(Completions.IsEmpty());
	EXPECT_EQ(Parties().FindChecked(TEXT("Pleave"))->State, EPartyStateKovo::Disconnected);
}

// One tick has to carry the party from LeavePending through Disconnected and CleanUp to removal.
// If a step waited for the next frame, the party would still be in the table when the checks run.
TEST_F(PartyKovoTick, ALeaveTimeOutOfAPartyThatRemovesOnDisconnectEndsItInTheSameTick)
{
	AddMember(*AddParty(TEXT("P"), 1, TEXT("leader"), EPartyStateKovo::LeavePending), TEXT("leader"));
	Parties().FindChecked(TEXT("P"))->GetConfig().bShouldRemoveOnDisconnection = true;
	FOnlinePartySystemKovoTestAccess::PendingLeaveOps(*System).Add(TEXT("P"), FPartyPendingLeaveOpKovo(Local(), PartyIdOf(TEXT("P")), RecordLeave()));

	// Each ten-second frame counts as one second, so the time-out falls on the last of the ten
	// ticks and the checks see the result of that tick alone.
	Tick(10.0f, 10);

	EXPECT_EQ(Completions, (TArray<FString>{TEXT("leave leader P -94")}));
	EXPECT_FALSE(Parties().Contains(TEXT("P")));
	EXPECT_EQ(Events, (TArray<FString>{TEXT("party-exited leader P")}));
	EXPECT_TRUE(Log.HasLine(TEXT("OSS::Party: FOnlinePartySystemKovo::Tick - Moved disconnected party to cleanup state. party=P"), ELogVerbosity::Verbose));
}

TEST_F(PartyKovoTick, TheFrameStepCountsAtMostOneSecondAndNeverRunsTimersBackwards)
{
	struct FCase
	{
		float DeltaTime;
		double Expected;
	};
	// A frame of 3.5 s counts as 1.0, so a long stall cannot use up a time-out in one go. NaN must
	// not reach a timer: a sum with NaN stays NaN and compares false with any limit, so the
	// operation would wait for ever. Negative steps count as zero.
	const FCase Cases[] = {{0.25f, 0.25}, {3.5f, 1.0}, {std::numeric_limits<float>::quiet_NaN(), 1.0},
		{std::numeric_limits<float>::infinity(), 1.0}, {-5.0f, 0.0}, {-std::numeric_limits<float>::infinity(), 0.0}};
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("leader"));
	AddMember(*Party, TEXT("leader"));
	// The Disconnected member shows the member timers and the pending leave shows the operation
	// timers. Both have to receive the same limited step.
	TSharedRef<FOnlinePartyMemberKovo> Away = AddMember(*Party, TEXT("away"), EPartyMemberStateKovo::Disconnected);
	TMap<FString, FPartyPendingLeaveOpKovo>& Leaves = FOnlinePartySystemKovoTestAccess::PendingLeaveOps(*System);
	for (const FCase& Case : Cases)
	{
		// Adding under an existing key replaces the value, so each case starts with an operation
		// at zero elapsed time. No case counts more than one second, so the operation does not
		// time out and FindChecked below finds it.
		Leaves.Add(TEXT("P"), FPartyPendingLeaveOpKovo(Local(), PartyIdOf(TEXT("P")), RecordLeave()));
		Away->StateTimer = 0.0;
		Tick(Case.DeltaTime);
		EXPECT_DOUBLE_EQ(Leaves.FindChecked(TEXT("P")).ElapsedTime, Case.Expected) << Case.DeltaTime;
		EXPECT_DOUBLE_EQ(Away->StateTimer, Case.Expected) << Case.DeltaTime;
	}
}

TEST_F(PartyKovoTick, ATimeOutOfZeroNeverFires)
{
	// Zero switches the time-out off. Compared like any other limit, it would be reached on the
	// first tick, and every create would fail at once.
	FOnlinePartySystemKovoTestAccess::PendingCreateResponseTimeout(*System) = 0.0f;
	AddParty(TEXT("P"), 1, TEXT("leader"), EPartyStateKovo::CreatePending);
	FOnlinePartySystemKovoTestAccess::PendingCreateOps(*System).Add(TEXT("P"), FPartyPendingCreateOpKovo(Local(), PartyIdOf(TEXT("P")), RecordCreate()));

	Tick(1.0f, 100);

	EXPECT_TRUE(Completions.IsEmpty());
	EXPECT_TRUE(FOnlinePartySystemKovoTestAccess::PendingCreateOps(*System).Contains(TEXT("P")));
	EXPECT_TRUE(Parties().Contains(TEXT("P")));
}

TEST_F(PartyKovoTick, WithoutAnAccountEveryPendingOperationEndsAtOnceWithItsNoAnswerCode)
{
	AddOnePendingOfEachKind();
	// Removing the user while the operations wait leaves the system with no account for which an
	// answer could still arrive.
	Identity->RemoveUser(TEXT("leader"));

	// A hundredth of a second is far from any time-out, so what completes here does so because the
	// account is gone. The missing "response timeout" lines below confirm it.
	Tick(0.01f);

	// These are the same codes in the same order as after a time-out, so a caller cannot tell the
	// two cases apart by the code.
	EXPECT_EQ(Completions, (TArray<FString>{TEXT("create leader Pcreate -95"), TEXT("join leader Pjoin -87 0"), TEXT("leave leader Pleave -94"),
							   TEXT("kick leader Pkick target -94"), TEXT("promote leader Ppromote heir -92")}));
	EXPECT_TRUE(AllPendingTablesEmpty());
	EXPECT_FALSE(Log.HasLine(TEXT("response timeout")));
	// The abandoned join is cleaned up, without the event: there is nobody to tell.
	EXPECT_FALSE(Parties().Contains(TEXT("Pjoin")));
	EXPECT_FALSE(Events.Contains(TEXT("party-exited leader Pjoin")));
}

TEST_F(PartyKovoTick, UnacknowledgedMembersAndUnansweredJoinRequestsExpireAfterTheFullTimeOut)
{
	// Two sources of time are at work. The admitted member's timer adds up the tick's DeltaTime,
	// while the age of a join request is measured from RequestedAt on the clock.
	KovoTesting::FScopedManualClock Clock;
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("leader"));
	AddMember(*Party, TEXT("leader"));
	AddMember(*Party, TEXT("admitted"), EPartyMemberStateKovo::Pending);
	TSharedRef<FPartyPendingJoinRequestKovo> Request = MakeShared<FPartyPendingJoinRequestKovo>(TEXT("asker"), TEXT("Asker"), TEXT("win"), TEXT("res"));
	// Stamped from the manual clock, so the request starts at age zero and ages only when the test
	// moves the clock.
	Request->RequestedAt = Clock.Seconds();
	Party->PendingJoinRequests.Add(TEXT("asker"), Request);
	// Moves both sources of time by the same amount. The clock goes first, so the tick already
	// sees the new time when it works out how old the request is.
	auto TickSeconds = [&](double Seconds)
	{
		Clock.Advance(Seconds);
		Tick(static_cast<float>(Seconds));
	};

	for (int32 Second = 0; Second < 9; ++Second)
	{
		TickSeconds(1.0);
	}
	ASSERT_TRUE(Party->Members.Contains(TEXT("admitted")));
	// Nine ticks of one second must give exactly 9.0. If two passes both counted this timer, it
	// would reach the limit after five ticks.
	EXPECT_DOUBLE_EQ(Party->Members.FindChecked(TEXT("admitted"))->StateTimer, 9.0);
	EXPECT_TRUE(Party->PendingJoinRequests.Contains(TEXT("asker")));

	// The member pass does not count the admitted member a second time: it goes at 10 s, not 5.
	TickSeconds(1.0);
	// The member goes at exactly 10.0 s. The request is not checked at this point, since it has to
	// be older than the limit, not equal to it; at 10.5 s it is.
	EXPECT_FALSE(Party->Members.Contains(TEXT("admitted")));
	EXPECT_EQ(Log.CountLines(TEXT("OSS::Party: FOnlinePartySystemKovo::Tick - Party join request timeout. party=P user=admitted"), ELogVerbosity::Log), 1);
	// A recorded request goes once it is older than the time-out, without a request to trigger it.
	TickSeconds(0.5);
	EXPECT_FALSE(Party->PendingJoinRequests.Contains(TEXT("asker")));
	// Neither expiry is announced: the member was still Pending, and the asker had never been
	// admitted.
	EXPECT_TRUE(Events.IsEmpty());
}

// The grace time is five seconds: after four the member is still Disconnecting, and the fifth
// decides by the party's bShouldRemoveOnDisconnection.
TEST_F(PartyKovoTick, ADisconnectingMemberIsRemovedOrKeptAfterTheGraceTime)
{
	for (const bool bRemoveOnDisconnect : {true, false})
	{
		Events.Empty();
		// Both rounds use the ID "P", so the party of the first round has to go before the second
		// is set up.
		Parties().Empty();
		TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("leader"));
		Party->GetConfig().bShouldRemoveOnDisconnection = bRemoveOnDisconnect;
		AddMember(*Party, TEXT("leader"));
		AddMember(*Party, TEXT("stays"));
		TSharedRef<FOnlinePartyMemberKovo> Gone = AddMember(*Party, TEXT("gone"), EPartyMemberStateKovo::Disconnecting);

		Tick(1.0f, 4);
		EXPECT_EQ(Gone->State, EPartyMemberStateKovo::Disconnecting);
		Tick(1.0f);

		if (bRemoveOnDisconnect)
		{
			EXPECT_FALSE(Party->Members.Contains(TEXT("gone")));
			// Reason 2 is removed, which keeps a lost connection apart from leaving (1) and from
			// being kicked (3).
			EXPECT_EQ(Events, (TArray<FString>{TEXT("exited leader P gone 2")}));
		}
		else
		{
			EXPECT_EQ(Gone->State, EPartyMemberStateKovo::Disconnected);
			EXPECT_EQ(Gone->PreviousState, EPartyMemberStateKovo::Disconnecting);
			// Disconnected is a resting state for a kept member: no further timer removes it, and
			// no exit is announced.
			Tick(1.0f, 20);
			EXPECT_EQ(Gone->State, EPartyMemberStateKovo::Disconnected);
			EXPECT_TRUE(Events.IsEmpty());
		}
	}
}

TEST_F(PartyKovoTick, DepartedMembersWaitQuietlyUntilThePartyIsActiveAgain)
{
	// The party itself is disconnected. In that state a departed member may move on to CleanUp but
	// is not yet taken out of the member table.
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("leader"), EPartyStateKovo::Disconnected);
	AddMember(*Party, TEXT("leader"));
	AddMember(*Party, TEXT("other"));
	AddMember(*Party, TEXT("left"), EPartyMemberStateKovo::Left);

	Tick(0.016f, 100);
	EXPECT_EQ(Party->Members.FindChecked(TEXT("left"))->State, EPartyMemberStateKovo::CleanUp);
	// The member waits in CleanUp for many frames. Trying the removal and failing with a warning
	// each time would flood the log, so the tick has to hold back without trying.
	EXPECT_EQ(Log.CountLines(FString(), ELogVerbosity::Warning), 0);
	EXPECT_FALSE(Log.HasLine(TEXT("InternalCleanUpPartyMember")));

	Party->State = EPartyStateKovo::Active;
	Tick(0.016f);
	EXPECT_FALSE(Party->Members.Contains(TEXT("left")));
	// The exit is reported once in all, however many frames the member spent waiting.
	EXPECT_EQ(Events, (TArray<FString>{TEXT("exited leader P left 1")}));
}

// No message settles the election. Each client works it out alone when it sees the leader gone, so
// the result must depend neither on who is looking nor on the order in which members are stored.
TEST_F(PartyKovoTick, WhenTheLeaderLeavesEveryMemberElectsTheSameLeaderAndOnlyItAnnouncesItself)
{
	const TCHAR* const Remaining[] = {TEXT("b0b0"), TEXT("c4r01"), TEXT("d4v3")};
	TArray<FString> Leaders;
	for (int32 Viewer = 0; Viewer < 3; ++Viewer)
	{
		Parties().Empty();
		Events.Empty();
		LogIn(Remaining[Viewer]);
		TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("Pelect"), 1, TEXT("a11ce"));
		// Each member stores the others in its own order.
		for (int32 Index = 0; Index < 3; ++Index)
		{
			// Rotates the list: viewer 1 stores c4r01, d4v3, b0b0. An election that simply took
			// the first stored member would give each viewer a different leader and fail the
			// comparison at the end.
			AddMember(*Party, Remaining[(Viewer + Index) % 3]);
		}
		// LeaderId still names a11ce at this point. The departed leader being processed in the
		// tick is what starts the election.
		AddMember(*Party, TEXT("a11ce"), EPartyMemberStateKovo::Left);

		Tick(0.016f);

		ASSERT_TRUE(Party->LeaderId.IsValid());
		Leaders.Add(Party->LeaderId->ToString());
		const bool bElected = Party->LeaderId->ToString() == Remaining[Viewer];
		const FString Changed = FString::Printf(TEXT("changed %s Pelect %s 2"), Remaining[Viewer], Remaining[Viewer]);
		// The comparison works both ways: the elected viewer must see its own promotion, and a
		// viewer that was not elected must not.
		EXPECT_EQ(Events.Contains(Changed), bElected) << Viewer;
		EXPECT_TRUE(Events.Contains(FString::Printf(TEXT("exited %s Pelect a11ce 1"), Remaining[Viewer]))) << Viewer;
		// The announcement needs a connection, which this test has not.
		EXPECT_EQ(Log.HasLine(TEXT("error=messaging failure"), ELogVerbosity::Warning), bElected) << Viewer;
		// Without this, the warning logged for an elected viewer would still be found when the
		// next viewer is checked.
		Log.Clear();
	}
	EXPECT_EQ(Leaders[0], Leaders[1]);
	EXPECT_EQ(Leaders[1], Leaders[2]);
}

TEST_F(PartyKovoTick, LeavingRefusesASecondLeaveAndStrangersAndLeavesAtOnceWhenOffline)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("leader"));
	AddMember(*Party, TEXT("leader"));
	AddMember(*Party, TEXT("other"));
	// The local user is not a member of Q, yet a leave is pending for it. The answer -99 instead
	// of -97 therefore shows which check comes first.
	AddParty(TEXT("Q"), 1, TEXT("other"));
	FOnlinePartySystemKovoTestAccess::PendingLeaveOps(*System).Add(TEXT("Q"), FPartyPendingLeaveOpKovo(Local(), PartyIdOf(TEXT("Q")), RecordLeave()));

	// A pending leave is reported first, even to a caller who is not a member.
	EXPECT_FALSE(System->LeaveParty(Id(TEXT("leader")), FOnlinePartyIdKovo(TEXT("q")), RecordLeave()));
	// A refused call returns false and still runs the completion before it returns, so a caller
	// that acts on both would handle the failure twice.
	EXPECT_FALSE(System->LeaveParty(Id(TEXT("leader")), FOnlinePartyIdKovo(TEXT("nope")), RecordLeave()));
	EXPECT_FALSE(System->LeaveParty(Id(TEXT("stranger")), FOnlinePartyIdKovo(TEXT("P")), RecordLeave()));
	// Party IDs are matched without regard to case, so "q" finds the leave pending for "Q", while
	// the completion repeats the caller's spelling. An unknown party and a caller who is not a
	// member share the code -97.
	EXPECT_EQ(Completions, (TArray<FString>{TEXT("leave leader q -99"), TEXT("leave leader nope -97"), TEXT("leave stranger P -97")}));
	EXPECT_TRUE(Log.HasLine(TEXT("OSS::Party: FOnlinePartySystemKovo::LeaveParty failure. userId=leader partyId=q error=Leave pending for party"), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("error=Unknown party(or not member of party)"), ELogVerbosity::Warning));

	// Without a logged-in connection nobody can be told: the leave is done at once.
	Completions.Empty();
	EXPECT_TRUE(System->LeaveParty(Id(TEXT("leader")), FOnlinePartyIdKovo(TEXT("P")), RecordLeave()));
	// The completion has run inside the call, before LeaveParty returned. Code 1 is success.
	EXPECT_EQ(Completions, (TArray<FString>{TEXT("leave leader P 1")}));
	// The party is only marked here. It stays in the table until the next tick, which removes it
	// and sends the party-exited event.
	EXPECT_EQ(Party->State, EPartyStateKovo::CleanUp);
	EXPECT_FALSE(FOnlinePartySystemKovoTestAccess::PendingLeaveOps(*System).Contains(TEXT("P")));
	Tick(0.016f);
	EXPECT_FALSE(Parties().Contains(TEXT("P")));
	EXPECT_EQ(Events, (TArray<FString>{TEXT("party-exited leader P")}));
}

TEST_F(PartyKovoTick, KickAndPromoteRefusalsCompleteAtOnceWithTheirCodes)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("leader"));
	AddMember(*Party, TEXT("leader"));
	AddMember(*Party, TEXT("active"));
	AddMember(*Party, TEXT("pending"), EPartyMemberStateKovo::Pending);
	AddMember(*Party, TEXT("kicking"), EPartyMemberStateKovo::Kicking);
	// This member is Active but created with the extra flag set. Promotion treats it as a
	// non-member (-93), while a kick accepts it and fails only at sending (-95).
	AddMember(*Party, TEXT("naming"), EPartyMemberStateKovo::Active, true);
	// The local user belongs to Q but does not lead it. A kick reports that as an unknown party
	// (-99), while a promotion names the real reason (-96).
	TSharedRef<FOnlinePartyInfoKovo> NotLed = AddParty(TEXT("Q"), 1, TEXT("active"));
	AddMember(*NotLed, TEXT("leader"));
	AddMember(*NotLed, TEXT("active"));

	struct FCase
	{
		const TCHAR* Party;
		const TCHAR* Target;
		// Holds the expected code, one space and then the expected error text, split apart in the
		// loop below. Promote has the same form.
		const TCHAR* Kick;
		const TCHAR* Promote;
	};
	// The cases follow the checks from the party to the member to the sending. A kick tells a
	// member who is absent (-96) from one who is present but already Pending or Kicking (0); a
	// promotion answers -93 to both.
	const FCase Cases[] = {
		{TEXT("Q"), TEXT("active"), TEXT("-99 Unknown party Q"), TEXT("-96 Non-leader attempted to promote user active to leader of party Q")},
		{TEXT("none"), TEXT("active"), TEXT("-99 Unknown party none"), TEXT("-98 Cannot find party info associated with party none")},
		{TEXT("P"), TEXT("ghost"), TEXT("-96 Unknown member ghost in party P"), TEXT("-93 Attempted to promote non-member user ghost to leader of party P")},
		{TEXT("P"), TEXT("pending"), TEXT("0 Unknown member pending in party P"), TEXT("-93 Attempted to promote non-member user pending to leader of party P")},
		{TEXT("P"), TEXT("kicking"), TEXT("0 Unknown member kicking in party P"), TEXT("-93 Attempted to promote non-member user kicking to leader of party P")},
		{TEXT("P"), TEXT("naming"), TEXT("-95 Failed to send kick message for user naming in party P"), TEXT("-93 Attempted to promote non-member user naming to leader of party P")},
		{TEXT("P"), TEXT("leader"), TEXT("-95 Failed to send kick message for user leader in party P"), TEXT("-94 Leader attempted to promote self to leader.")},
		// Nothing is connected here, so the request cannot go out.
		{TEXT("P"), TEXT("active"), TEXT("-95 Failed to send kick message for user active in party P"), TEXT("-92 failed to send a xmpp message promoting user active to leader of party P")},
	};
	for (const FCase& Case : Cases)
	{
		Completions.Empty();
		Log.Clear();
		EXPECT_FALSE(System->KickMember(Id(TEXT("leader")), FOnlinePartyIdKovo(Case.Party), Id(Case.Target), RecordKick()));
		EXPECT_FALSE(System->PromoteMember(Id(TEXT("leader")), FOnlinePartyIdKovo(Case.Party), Id(Case.Target), RecordPromote()));
		// For "-99 Unknown party Q" the first space is at index 3, so Left gives "-99" and Mid(4)
		// below gives "Unknown party Q". For a code of "0" the text starts at 2.
		const FString KickCode = FString(Case.Kick).Left(FString(Case.Kick).Find(TEXT(" ")));
		const FString PromoteCode = FString(Case.Promote).Left(FString(Case.Promote).Find(TEXT(" ")));
		EXPECT_EQ(Completions, (TArray<FString>{FString::Printf(TEXT("kick leader %s %s %s"), Case.Party, Case.Target, *KickCode),
								   FString::Printf(TEXT("promote leader %s %s %s"), Case.Party, Case.Target, *PromoteCode)}))
			<< TCHAR_TO_UTF8(Case.Target);
		EXPECT_TRUE(Log.HasLine(FString(TEXT("FOnlinePartySystemKovo::KickMember - Failed. user=leader error=")) + FString(Case.Kick).Mid(KickCode.Len() + 1), ELogVerbosity::Warning))
			<< TCHAR_TO_UTF8(Case.Kick);
		EXPECT_TRUE(Log.HasLine(FString(TEXT("OSS::Party: PromoteMember request failure. user=leader error=")) + FString(Case.Promote).Mid(PromoteCode.Len() + 1), ELogVerbosity::Warning))
			<< TCHAR_TO_UTF8(Case.Promote);
	}
	// The kick that could not be sent must not leave the member as Kicking. The last case relies
	// on this too: its promotion gets as far as sending (-92), where a Kicking target would have
	// been refused with -93.
	EXPECT_EQ(Party->Members.FindChecked(TEXT("active"))->State, EPartyMemberStateKovo::Active);
	// Refusals leave nothing behind for the tick to walk.
	EXPECT_TRUE(AllPendingTablesEmpty());

	// A promotion already on its way blocks another.
	FPartyPendingPromoteOpKovo Waiting(Local(), PartyIdOf(TEXT("P")), FOnPromotePartyMemberComplete());
	// The waiting promotion has an unbound delegate, so a line in Completions can only come from
	// the new request. Both name the same target, and the new one is refused all the same.
	Waiting.TargetMemberId = MakeShared<const FUniqueNetIdString>(TEXT("active"));
	FOnlinePartySystemKovoTestAccess::PendingPromoteOps(*System).Add(TEXT("P"), Waiting);
	Completions.Empty();
	EXPECT_FALSE(System->PromoteMember(Id(TEXT("leader")), FOnlinePartyIdKovo(TEXT("P")), Id(TEXT("active")), RecordPromote()));
	EXPECT_EQ(Completions, (TArray<FString>{TEXT("promote leader P active -95")}));
	EXPECT_TRUE(Log.HasLine(TEXT("error=Attempted to promote user active to leader of party P for which a promotion is pending")));
}

TEST_F(PartyKovoTick, HandlersRefuseWhatTheSenderMayNotSay)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("boss"));
	AddMember(*Party, TEXT("leader"));
	AddMember(*Party, TEXT("boss"));
	AddMember(*Party, TEXT("peer"));
	TSharedRef<FOnlinePartyInfoKovo> Led = AddParty(TEXT("L"), 1, TEXT("leader"));
	AddMember(*Led, TEXT("leader"));
	TSharedRef<FOnlinePartyMemberKovo> Target = AddMember(*Led, TEXT("target"), EPartyMemberStateKovo::Kicking);
	AddMember(*Led, TEXT("heir"));
	// The pending kick and leave are there to be hit: if a message below were wrongly accepted, it
	// would complete one of them and show up in Completions.
	FOnlinePartySystemKovoTestAccess::PendingKickOps(*System).FindOrAdd(TEXT("L")).Add(TEXT("target"),
		FPartyPendingKickOpKovo(Local(), PartyIdOf(TEXT("L")), RecordKick()));
	FOnlinePartySystemKovoTestAccess::PendingLeaveOps(*System).Add(TEXT("L"), FPartyPendingLeaveOpKovo(Local(), PartyIdOf(TEXT("L")), RecordLeave()));

	// Builds the notice that a member is out of the party. The reason matters for the sender
	// check: a member may speak for itself, and the leader may remove others.
	auto Exited = [](const TCHAR* PartyId, const TCHAR* MemberId, int32 Reason)
	{
		TSharedRef<FPartyMemberExitedMessageKovo> Message = MakeShared<FPartyMemberExitedMessageKovo>(PartyId);
		Message->MemberId = MemberId;
		Message->Reason = Reason;
		return Message;
	};
	TSharedRef<FPartyMemberKickRequestResponseMessageKovo> KickResponse = MakeShared<FPartyMemberKickRequestResponseMessageKovo>();
	KickResponse->ActionTargetUserId = TEXT("target");
	KickResponse->MemberActionRequestResult = 5;
	// P exists, but boss leads it. A kick response for it is refused with !bIsValidPartyInfo, the
	// same error as for a party that is not known at all.
	KickResponse->PartyId = TEXT("P");
	TSharedRef<FPartyMemberPromotedMessageKovo> Promoted = MakeShared<FPartyMemberPromotedMessageKovo>(TEXT("P"));
	Promoted->PromotedMemberUserId = TEXT("peer");

	struct FCase
	{
		const TCHAR* Sender;
		TSharedRef<FPartyMessageKovo> Message;
		const TCHAR* Line;
	};
	// Each case gets past the checks before the one it names: boss may remove members from P, so
	// only the unknown member "ghost" stops that message. The leave request in the third case is
	// reported under the response handler's name.
	const FCase Cases[] = {
		{TEXT("peer"), MakeShared<FPartyLeaveRequestResponseMessageKovo>(TEXT("X")),
			TEXT("OnPartyLeaveRequestResponseMessageReceived failure userId=leader senderId=peer partyId=X error=message for unknown party from user peer for party X")},
		{TEXT("peer"), MakeShared<FPartyLeaveRequestResponseMessageKovo>(TEXT("L")),
			TEXT("OnPartyLeaveRequestResponseMessageReceived failure userId=leader senderId=peer partyId=L error=message from someone than self from user peer for party L")},
		{TEXT("peer"), MakeShared<FPartyLeaveRequestMessageKovo>(TEXT("P")),
			TEXT("OnPartyLeaveRequestResponseMessageReceived failure userId=leader senderId=peer partyId=P error=message from someone than self from user peer for party P")},
		{TEXT("leader"), KickResponse, TEXT("OnPartyMemberKickRequestResponseMessageReceived unhandled.user = leader error = !bIsValidPartyInfo")},
		{TEXT("peer"), Exited(TEXT("P"), TEXT("boss"), 1), TEXT("OnPartyMemberExitedMessageReceived failure user=leader error=!bIsSenderValid")},
		{TEXT("peer"), Exited(TEXT("P"), TEXT("leader"), 3), TEXT("OnPartyMemberExitedMessageReceived failure user=leader error=!bIsSenderValid")},
		{TEXT("boss"), Exited(TEXT("P"), TEXT("ghost"), 3), TEXT("OnPartyMemberExitedMessageReceived failure user=leader error=!bIsMessageUserMember")},
		{TEXT("boss"), Exited(TEXT("X"), TEXT("peer"), 3), TEXT("OnPartyMemberExitedMessageReceived failure user=leader error=!bIsValidPartyInfo")},
		{TEXT("peer"), Promoted, TEXT("OnPartyMemberPromotedMessageReceived unhandled. user(leader) error(message from non leader member user peer for party P)")},
	};
	for (const FCase& Case : Cases)
	{
		Log.Clear();
		// The arguments are the local user who receives the message, then the sender, then the
		// message.
		FOnlinePartySystemKovoTestAccess::Dispatch(*System, TEXT("leader"), Case.Sender, Case.Message);
		EXPECT_TRUE(Log.HasLine(FString(TEXT("OSS::Party: FOnlinePartySystemKovo::")) + Case.Line, ELogVerbosity::Warning)) << TCHAR_TO_UTF8(Case.Line);
	}
	// The leader's own kick answered by someone else is not the leader's: nothing moved.
	Log.Clear();
	// The case table shares this message object, so the party may be changed only after the loop
	// has dispatched it for P.
	KickResponse->PartyId = TEXT("L");
	FOnlinePartySystemKovoTestAccess::Dispatch(*System, TEXT("leader"), TEXT("heir"), KickResponse);
	EXPECT_TRUE(Log.HasLine(TEXT("unhandled.user = leader error = !bAmITheSender"), ELogVerbosity::Warning));

	EXPECT_TRUE(Completions.IsEmpty());
	EXPECT_TRUE(Events.IsEmpty());
	EXPECT_EQ(Target->State, EPartyMemberStateKovo::Kicking);
	// A refused message must not use up the waiting operation, or the real answer would find
	// nothing to complete.
	EXPECT_TRUE(FOnlinePartySystemKovoTestAccess::PendingKickOps(*System).FindChecked(TEXT("L")).Contains(TEXT("target")));
	EXPECT_TRUE(FOnlinePartySystemKovoTestAccess::PendingLeaveOps(*System).Contains(TEXT("L")));
	EXPECT_EQ(Party->LeaderId->ToString(), TEXT("boss"));
	for (const TCHAR* Member : {TEXT("leader"), TEXT("boss"), TEXT("peer")})
	{
		EXPECT_EQ(Party->Members.FindChecked(Member)->State, EPartyMemberStateKovo::Active) << TCHAR_TO_UTF8(Member);
	}
	EXPECT_EQ(Party->State, EPartyStateKovo::Active);
}

TEST_F(PartyKovoTick, ResponsesFromSelfCompleteThePendingOperationByTheirResult)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("L"), 1, TEXT("leader"));
	AddMember(*Party, TEXT("leader"));
	TSharedRef<FOnlinePartyMemberKovo> Target = AddMember(*Party, TEXT("target"), EPartyMemberStateKovo::Kicking);
	AddMember(*Party, TEXT("heir"));
	FOnlinePartySystemKovoTestAccess::PendingKickOps(*System).FindOrAdd(TEXT("L")).Add(TEXT("target"),
		FPartyPendingKickOpKovo(Local(), PartyIdOf(TEXT("L")), RecordKick()));
	FPartyPendingPromoteOpKovo PromoteOp(Local(), PartyIdOf(TEXT("L")), RecordPromote());
	PromoteOp.TargetMemberId = MakeShared<const FUniqueNetIdString>(TEXT("heir"));
	FOnlinePartySystemKovoTestAccess::PendingPromoteOps(*System).Add(TEXT("L"), PromoteOp);
	FOnlinePartySystemKovoTestAccess::PendingLeaveOps(*System).Add(TEXT("L"), FPartyPendingLeaveOpKovo(Local(), PartyIdOf(TEXT("L")), RecordLeave()));

	// A kick whose members could not be told is still applied: the leader decided.
	TSharedRef<FPartyMemberKickRequestResponseMessageKovo> Kick = MakeShared<FPartyMemberKickRequestResponseMessageKovo>(TEXT("L"));
	Kick->ActionTargetUserId = TEXT("target");
	// A result of 0 makes the completion report -100, yet the target still goes from Kicking to
	// Kicked. The code tells the caller about the message, not whether the member stays.
	Kick->MemberActionRequestResult = 0;
	FOnlinePartySystemKovoTestAccess::Dispatch(*System, TEXT("leader"), TEXT("leader"), Kick);
	// A promotion refused with "not the leader" keeps the leader.
	TSharedRef<FPartyMemberPromoteRequestResponseMessageKovo> Promote = MakeShared<FPartyMemberPromoteRequestResponseMessageKovo>(TEXT("L"));
	Promote->ActionTargetUserId = TEXT("heir");
	// This result becomes -96, the code PromoteMember itself gives a caller who does not lead the
	// party.
	Promote->MemberActionRequestResult = 3;
	FOnlinePartySystemKovoTestAccess::Dispatch(*System, TEXT("leader"), TEXT("leader"), Promote);
	// The leave completes with 1 whatever its response says.
	FOnlinePartySystemKovoTestAccess::Dispatch(*System, TEXT("leader"), TEXT("leader"), MakeShared<FPartyLeaveRequestResponseMessageKovo>(TEXT("L")));

	EXPECT_EQ(Completions, (TArray<FString>{TEXT("kick leader L target -100"), TEXT("promote leader L heir -96"), TEXT("leave leader L 1")}));
	// No tick has run, so the target is still in the party as Kicked and the party waits in
	// CleanUp. The handlers only set states and complete operations; removal and events are left
	// to the tick.
	EXPECT_EQ(Target->State, EPartyMemberStateKovo::Kicked);
	EXPECT_EQ(Party->LeaderId->ToString(), TEXT("leader"));
	EXPECT_EQ(Party->State, EPartyStateKovo::CleanUp);
	EXPECT_TRUE(Log.HasLine(TEXT("OnPartyMemberPromoteRequestResponseMessageReceived failure userId(leader) error(!bResultIsSuccessful)"), ELogVerbosity::Warning));
	// The emptied kick table goes too, so that the tick has nothing to walk.
	EXPECT_TRUE(AllPendingTablesEmpty());
}

TEST_F(PartyKovoTick, TheLeaderRemovingTheLocalUserEndsItsParty)
{
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(TEXT("P"), 1, TEXT("boss"));
	AddMember(*Party, TEXT("leader"));
	AddMember(*Party, TEXT("boss"));
	TSharedRef<FPartyMemberExitedMessageKovo> Message = MakeShared<FPartyMemberExitedMessageKovo>(TEXT("P"));
	// Written in capitals on purpose: the handler has to recognise the local user without regard
	// to case. The events below carry the ID as "leader".
	Message->MemberId = TEXT("LEADER");
	// The message says 2, but the event below reports 3: being put out by the leader counts as a
	// kick for the local user.
	Message->Reason = 2;

	FOnlinePartySystemKovoTestAccess::Dispatch(*System, TEXT("leader"), TEXT("boss"), Message);
	EXPECT_EQ(Party->State, EPartyStateKovo::CleanUp);
	Tick(0.016f);

	// The member's exit is reported before the party's, so a listener still learns why before it
	// is told that the party is over.
	EXPECT_EQ(Events, (TArray<FString>{TEXT("exited leader P leader 3"), TEXT("party-exited leader P")}));
	EXPECT_FALSE(Parties().Contains(TEXT("P")));
}
} // namespace
