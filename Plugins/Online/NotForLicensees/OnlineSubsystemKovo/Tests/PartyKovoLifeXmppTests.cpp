// Leaving, kicking, promoting, leader succession, time-outs and data sends between party
// members on a real XMPP server, each member a subsystem of its own.
#include "PartyKovoXmppTestFixture.h"

#include "HAL/ConsoleManager.h"
#include "ManualClock.h"
#include "OnlinePresenceKovo.h"

using namespace KovoPartyXmppTests;

namespace
{
/** Sets an integer console variable for the scope. */
class FScopedIntCVar
{
public:
	FScopedIntCVar(const TCHAR* Name, int32 Value) : Variable(IConsoleManager::Get().FindConsoleVariable(Name))
	{
		// FindConsoleVariable returns null for a name that is not registered, so a misspelt
		// variable stops here and not at the first use of the pointer.
		check(Variable);
		// The old value is read before the new one is written, and kept as text so that the
		// destructor can give it back through the same string Set.
		Saved = Variable->GetString();
		Variable->Set(*FString::FromInt(Value));
	}
	// Runs on an early return from a failed ASSERT as well, so a changed setting does not leak
	// into later tests.
	~FScopedIntCVar() { Variable->Set(*Saved); }

private:
	IConsoleVariable* Variable;
	FString Saved;
};

/** Freezes the server for the scope: what is sent then gets no answer until it ends. */
class FScopedFrozenServer
{
public:
	// If Suspend fails, bFrozen stays false and the destructor does not resume a server that was
	// not stopped here.
	FScopedFrozenServer() { bFrozen = FXmppServerFixture::Shared().Suspend(); }
	~FScopedFrozenServer() { Thaw(); }
	// May be called before the scope ends: the flag is cleared after the resume, so the
	// destructor's second call does nothing.
	void Thaw()
	{
		if (bFrozen)
		{
			FXmppServerFixture::Shared().Resume();
			bFrozen = false;
		}
	}
	// Public so that a test can assert the freeze took hold; otherwise real answers could arrive
	// while it expects silence.
	bool bFrozen = false;
};

// Gives peers added through AddWatchedPeer a text record of what their game is told, so a test can
// compare whole lists, including order and duplicates, with one EXPECT_EQ.
class FPartyLifeTest : public FPartyXmppFixture
{
protected:
	/** What one peer's game heard: events and completions, as text. */
	struct FHeard
	{
		// Entries are in order of arrival: "exited <id> <reason>", "changed <id> <reason>",
		// "party-exited <party>" or "member-data <id>", with reasons as the enum's number.
		TArray<FString> Events;
		// Filled by the OnLeave, OnKick and OnPromote delegates, for example "leave 1" or "kick
		// <id> -94".
		TArray<FString> Completions;
	};

	// Pass false for bConnect when something, such as a roster, must be set up on the server
	// before the peer logs in.
	FPartyPeer& AddWatchedPeer(bool bConnect = true)
	{
		FPartyPeer& Peer = AddPeer(FString(), bConnect);
		// The delegates below hold their own shared reference to this record and not the fixture,
		// so a callback that comes late still writes to live memory.
		TSharedRef<FHeard> Heard = MakeShared<FHeard>();
		HeardBy.Add(Peer.Id, Heard);
		FOnlinePartySystemKovo& System = *Peer.Party;
		System.AddOnPartyMemberExitedDelegate_Handle(FOnPartyMemberExitedDelegate::CreateLambda(
			[Heard](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& Member, EMemberExitedReason::Type Reason)
			{ Heard->Events.Add(FString::Printf(TEXT("exited %s %d"), *Member.ToString(), static_cast<int32>(Reason))); }));
		System.AddOnPartyMemberChangedDelegate_Handle(FOnPartyMemberChangedDelegate::CreateLambda(
			[Heard](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& Member, EMemberChangedReason::Type Reason)
			{ Heard->Events.Add(FString::Printf(TEXT("changed %s %d"), *Member.ToString(), static_cast<int32>(Reason))); }));
		System.AddOnPartyExitedDelegate_Handle(FOnPartyExitedDelegate::CreateLambda(
			[Heard](const FUniqueNetId&, const FOnlinePartyId& Party) { Heard->Events.Add(TEXT("party-exited ") + Party.ToString()); }));
		System.AddOnPartyMemberDataReceivedDelegate_Handle(FOnPartyMemberDataReceivedDelegate::CreateLambda(
			[Heard](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& Member, const FOnlinePartyData&)
			{ Heard->Events.Add(TEXT("member-data ") + Member.ToString()); }));
		return Peer;
	}

	// Valid for watched peers only: a peer added with plain AddPeer has no record, and FindChecked
	// stops on it.
	FHeard& Heard(const FPartyPeer& Peer) { return *HeardBy.FindChecked(Peer.Id); }

	/** A party of these peers led by Leader, known to each of them, without a room. */
	void FormParty(const FPartyPeer& Leader, const TArray<FPartyPeer*>& Members)
	{
		// "P" and the first 12 hex digits of a new GUID make 13 characters, different on each run,
		// so log searches and messages cannot match another test's party.
		PartyId = TEXT("P") + FGuid::NewGuid().ToString().Left(12);
		// The list is completed before the first AddParty call, so all peers start with the same
		// members, themselves included.
		TArray<const FPartyPeer*> All;
		for (const FPartyPeer* Member : Members)
		{
			All.Add(Member);
		}
		for (FPartyPeer* Member : Members)
		{
			// The party is written straight into each peer's local state with no join between
			// them. Config belongs to that peer's copy, so chat is switched off in each one.
			AddParty(*Member, PartyId, Leader.Id, All)->GetConfig().bChatEnabled = false;
		}
	}

	// Null once the peer has dropped the party; tests dereference it only where the party must
	// still be there.
	TSharedPtr<FOnlinePartyInfoKovo> PartyAt(const FPartyPeer& Peer) const { return Peer.Party->FindParty(PartyId); }
	// False both when the member is gone and when the peer has lost the whole party, so a test
	// that needs the difference must also check something that still holds, such as the leader.
	bool Knows(const FPartyPeer& Peer, const FPartyPeer& Member) const
	{
		const TSharedPtr<FOnlinePartyInfoKovo> Party = PartyAt(Peer);
		return Party.IsValid() && Party->Members.Contains(Member.Id);
	}
	// Empty for a missing party as well as for a party without a leader, which lets a wait loop
	// poll it during succession.
	FString LeaderAt(const FPartyPeer& Peer) const
	{
		const TSharedPtr<FOnlinePartyInfoKovo> Party = PartyAt(Peer);
		return Party.IsValid() && Party->LeaderId.IsValid() ? Party->LeaderId->ToString() : FString();
	}

	// The delegate keeps the record, not the peer. The number is the result handed to the game: 1
	// for success, negative codes for failures.
	FOnLeavePartyComplete OnLeave(const FPartyPeer& Peer)
	{
		TSharedRef<FHeard> Into = HeardBy.FindChecked(Peer.Id);
		return FOnLeavePartyComplete::CreateLambda([Into](const FUniqueNetId&, const FOnlinePartyId&, int32 Result)
			{ Into->Completions.Add(FString::Printf(TEXT("leave %d"), Result)); });
	}
	FOnKickPartyMemberComplete OnKick(const FPartyPeer& Peer)
	{
		TSharedRef<FHeard> Into = HeardBy.FindChecked(Peer.Id);
		return FOnKickPartyMemberComplete::CreateLambda([Into](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& Member, int32 Result)
			{ Into->Completions.Add(FString::Printf(TEXT("kick %s %d"), *Member.ToString(), Result)); });
	}
	FOnPromotePartyMemberComplete OnPromote(const FPartyPeer& Peer)
	{
		TSharedRef<FHeard> Into = HeardBy.FindChecked(Peer.Id);
		return FOnPromotePartyMemberComplete::CreateLambda([Into](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& Member, int32 Result)
			{ Into->Completions.Add(FString::Printf(TEXT("promote %s %d"), *Member.ToString(), Result)); });
	}

	// Counts over everything Raw has received so far, so successive checks in a test expect
	// running totals (1, 2, 3) and not fresh counts.
	static int32 CountReceived(const FRawUser& Raw, const TCHAR* Suffix)
	{
		const FString Type = PartyType(Suffix);
		int32 Count = 0;
		for (const FXmppMessage& Message : Raw.Received)
		{
			Count += Message.Type == Type ? 1 : 0;
		}
		return Count;
	}

	// The helpers above look up this party. FormParty sets it; a test that builds its party by
	// hand must set it itself.
	FString PartyId;
	TMap<FString, TSharedRef<FHeard>> HeardBy;
};

TEST_F(FPartyLifeTest, AMemberLeavesThroughItsOwnAddressAndTheOthersRemoveIt)
{
	FPartyPeer& Ann = AddWatchedPeer();
	FPartyPeer& Bob = AddWatchedPeer();
	FPartyPeer& Cat = AddWatchedPeer();
	FormParty(Ann, {&Ann, &Bob, &Cat});

	ASSERT_TRUE(Bob.Party->LeaveParty(Bob.UserId(), FOnlinePartyIdKovo(PartyId), OnLeave(Bob)));
	// The party stays in place while the request is out; removal and the completion come with the
	// answer, which needs pumping.
	EXPECT_EQ(PartyAt(Bob)->State, EPartyStateKovo::LeavePending);
	EXPECT_TRUE(Heard(Bob).Completions.IsEmpty());

	ASSERT_TRUE(Pump([&] { return !PartyAt(Bob).IsValid() && !Knows(Ann, Bob) && !Knows(Cat, Bob); }));
	EXPECT_EQ(Heard(Bob).Completions, (TArray<FString>{TEXT("leave 1")}));
	// The leaver hears of its own exit as a single party event, with no member event about itself,
	// unlike a kicked member.
	EXPECT_EQ(Heard(Bob).Events, (TArray<FString>{TEXT("party-exited ") + PartyId}));
	for (const FPartyPeer* Other : {&Ann, &Cat})
	{
		// Exit reason 1 is a member leaving by itself; the kick test expects 3.
		EXPECT_EQ(Heard(*Other).Events, (TArray<FString>{TEXT("exited ") + Bob.Id + TEXT(" 1")})) << Utf8(Other->Id);
		EXPECT_EQ(LeaderAt(*Other), Ann.Id);
	}
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::OnPartyLeaveRequestResponseMessageReceived success userId=") + Bob.Id, ELogVerbosity::Verbose));
}

TEST_F(FPartyLifeTest, APartyLeftKickedOrEndedIsTakenOutOfPresenceAndFriendsSeeItGo)
{
	FPartyPeer& Ann = AddWatchedPeer();
	FPartyPeer& Bob = AddWatchedPeer(false);
	FPartyPeer& Cat = AddWatchedPeer();
	// Dan sees Bob's presence, as a friend does.
	FPartyPeer& Dan = AddPeer(FString(), false);
	// The roster group has to exist before Bob and Dan connect below, which is why both were added
	// unconnected.
	ASSERT_TRUE(FXmppServerFixture::Shared().AddSharedRosterGroup(Utf8(Bob.Id), {Utf8(Bob.Id), Utf8(Dan.Id)}));
	ConnectPeer(Bob);
	ConnectPeer(Dan);
	FormParty(Ann, {&Ann, &Bob, &Cat});
	for (FPartyPeer* Peer : {&Ann, &Bob, &Cat})
	{
		// A presence status is put in place first, and the party is then published into it.
		// FormParty touches party state only, so this is done by hand.
		Peer->Subsystem->GetKovoPresenceService()->SetPresence(Peer->UserId(), FOnlineUserPresenceStatus());
		FOnlinePartySystemKovoTestAccess::PublishToPresence(*Peer->Party, Peer->UserId(), *PartyAt(*Peer));
	}
	// The trailing 1 is the party type, the same one DanSeesBobIn asks for below.
	const FString Property = TEXT("party.joininfodata.1");
	// The party the peer's own presence names for type 1 ("" for none).
	auto PublishedBy = [&](const FPartyPeer& Peer) -> std::string
	{
		TSharedPtr<FOnlineUserPresence> Own;
		// Reads the peer's own cached presence, so this shows what was published locally, whereas
		// DanSeesBobIn shows what reached a friend through the server.
		Peer.Subsystem->GetKovoPresenceService()->GetCachedPresence(Peer.UserId(), Own);
		const FVariantData* Value = Own.IsValid() ? Own->Status.Properties.Find(Property) : nullptr;
		if (Value == nullptr)
		{
			return std::string();
		}
		FOnlinePartyJoinInfoKovo JoinInfo;
		JoinInfo.FromJson(Value->ToString());
		return Utf8(JoinInfo.PartyId->ToString());
	};
	auto DanSeesBobIn = [&]() -> FString
	{
		const TSharedPtr<IOnlinePartyJoinInfo> Advertised = Dan.Party->GetAdvertisedParty(Dan.UserId(), Bob.UserId(), FOnlinePartyTypeId(1));
		return Advertised.IsValid() ? Advertised->GetPartyId()->ToString() : FString();
	};
	// Establishes the starting point: without it, the later wait for an empty answer would succeed
	// even if Dan had never seen the party.
	ASSERT_TRUE(Pump([&] { return DanSeesBobIn() == PartyId; })) << "Bob's presence never carried the party";

	// Leaving: Bob's presence goes out without the party.
	ASSERT_TRUE(Bob.Party->LeaveParty(Bob.UserId(), FOnlinePartyIdKovo(PartyId), OnLeave(Bob)));
	ASSERT_TRUE(Pump([&] { return !PartyAt(Bob).IsValid(); }));
	// Checked without another wait: by the time the party is gone locally, the property must be
	// gone too.
	EXPECT_EQ(PublishedBy(Bob), "");
	EXPECT_TRUE(Pump([&] { return DanSeesBobIn().IsEmpty(); })) << "Dan still sees Bob in " << Utf8(DanSeesBobIn());
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("RemovePartyFromPresence removed party from presence user %s party %s"), *Bob.Id, *PartyId), ELogVerbosity::Verbose));

	// Kicked: the same for Cat.
	ASSERT_TRUE(Ann.Party->KickMember(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Cat.UserId(), OnKick(Ann)));
	ASSERT_TRUE(Pump([&] { return !PartyAt(Cat).IsValid(); }));
	EXPECT_EQ(PublishedBy(Cat), "");

	// The party's end at Ann, after another party of the type took the property over: that one stays.
	const FString OldPartyId = PartyId;
	// "Q" before the old id gives a second, distinct party of Ann's. Both use the one property for
	// type 1, so publishing this one replaces the first.
	const TSharedRef<FOnlinePartyInfoKovo> Later = AddParty(Ann, TEXT("Q") + OldPartyId, Ann.Id, {&Ann});
	FOnlinePartySystemKovoTestAccess::PublishToPresence(*Ann.Party, Ann.UserId(), *Later);
	const TSharedPtr<FOnlinePartyInfoKovo> Ended = PartyAt(Ann);
	Ended->GetConfig().bShouldRemoveOnDisconnection = true;
	// The end is staged by setting the flag and state by hand; the party system acts on them while
	// Pump runs.
	Ended->State = EPartyStateKovo::Disconnected;
	ASSERT_TRUE(Pump([&] { return !PartyAt(Ann).IsValid(); }));
	// Removal must compare ids before clearing: the property now names the "Q" party, so ending
	// the "P" party leaves it untouched.
	EXPECT_EQ(PublishedBy(Ann), Utf8(Later->PartyId->ToString()));
	// CleanUp is a second way to a party's removal. This time the property names the party that
	// ends, so it is cleared.
	Later->State = EPartyStateKovo::CleanUp;
	ASSERT_TRUE(Pump([&] { return !Ann.Party->FindParty(Later->PartyId->ToString()).IsValid(); }));
	EXPECT_EQ(PublishedBy(Ann), "");
}

TEST_F(FPartyLifeTest, WhenTheLeaderLeavesEveryMemberElectsTheSameLeader)
{
	FPartyPeer& Ann = AddWatchedPeer();
	FPartyPeer& Bob = AddWatchedPeer();
	FPartyPeer& Cat = AddWatchedPeer();
	FPartyPeer& Dan = AddWatchedPeer();
	FormParty(Ann, {&Ann, &Bob, &Cat, &Dan});
	const TArray<FPartyPeer*> Rest = {&Bob, &Cat, &Dan};

	ASSERT_TRUE(Ann.Party->LeaveParty(Ann.UserId(), FOnlinePartyIdKovo(PartyId), OnLeave(Ann)));
	ASSERT_TRUE(Pump([&] {
		for (const FPartyPeer* Peer : Rest)
		{
			// Ann being gone is not enough, since a peer may have removed her and not yet have a
			// successor; the wait needs both.
			if (Knows(*Peer, Ann) || LeaderAt(*Peer).IsEmpty())
			{
				return false;
			}
		}
		return !PartyAt(Ann).IsValid();
	}));

	const FString Leader = LeaderAt(Bob);
	const FPartyPeer* Elected = nullptr;
	for (const FPartyPeer* Peer : Rest)
	{
		EXPECT_EQ(LeaderAt(*Peer), Leader) << Utf8(Peer->Id);
		EXPECT_TRUE(Heard(*Peer).Events.Contains(TEXT("exited ") + Ann.Id + TEXT(" 1"))) << Utf8(Peer->Id);
		// Stays null if the agreed leader is none of the remaining peers, which the assertion
		// below catches before the pointer is used. The test does not fix who wins.
		Elected = Peer->Id == Leader ? Peer : Elected;
	}
	ASSERT_NE(Elected, nullptr);
	// The new leader tells the others; only the current leader's word counts, and it agrees.
	EXPECT_TRUE(Heard(*Elected).Events.Contains(TEXT("changed ") + Leader + TEXT(" 2")));
	ASSERT_TRUE(Pump([&] { return Log.HasLine(TEXT("XmppMessage SendToParty success type=") + PartyType(TEXT("memberpromoted")) + TEXT(" user=") + Leader); }));
	EXPECT_FALSE(Log.HasLine(TEXT("InternalCleanUpPartyMember failure")));
	for (const FPartyPeer* Peer : Rest)
	{
		// A second peer announcing its own promotion would mean two members had each elected
		// themselves, even if the views agreed later.
		if (Peer != Elected)
		{
			EXPECT_FALSE(Heard(*Peer).Events.Contains(TEXT("changed ") + Peer->Id + TEXT(" 2"))) << Utf8(Peer->Id);
		}
	}
	// Compared again after the announcement was sent, since a memberpromoted message can change a
	// leader that was already agreed.
	for (const FPartyPeer* Peer : Rest)
	{
		EXPECT_EQ(LeaderAt(*Peer), Leader) << Utf8(Peer->Id);
	}
	EXPECT_EQ(Heard(Ann).Completions, (TArray<FString>{TEXT("leave 1")}));
}

TEST_F(FPartyLifeTest, TheLeaderKicksAMemberAndEveryoneHearsIt)
{
	FPartyPeer& Ann = AddWatchedPeer();
	FPartyPeer& Bob = AddWatchedPeer();
	FPartyPeer& Cat = AddWatchedPeer();
	FormParty(Ann, {&Ann, &Bob, &Cat});

	ASSERT_TRUE(Ann.Party->KickMember(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Bob.UserId(), OnKick(Ann)));
	// A kick in progress only marks the member; it stays in the leader's list until the answer or
	// the time-out.
	EXPECT_EQ(PartyAt(Ann)->Members.FindChecked(Bob.Id)->State, EPartyMemberStateKovo::Kicking);

	ASSERT_TRUE(Pump([&] { return !Knows(Ann, Bob) && !Knows(Cat, Bob) && !PartyAt(Bob).IsValid(); }));
	EXPECT_EQ(Heard(Ann).Completions, (TArray<FString>{TEXT("kick ") + Bob.Id + TEXT(" 1")}));
	EXPECT_EQ(Heard(Ann).Events, (TArray<FString>{TEXT("exited ") + Bob.Id + TEXT(" 3")}));
	EXPECT_EQ(Heard(Cat).Events, (TArray<FString>{TEXT("exited ") + Bob.Id + TEXT(" 3")}));
	// The kicked member hears that it was removed, then leaves its party.
	EXPECT_EQ(Heard(Bob).Events, (TArray<FString>{TEXT("exited ") + Bob.Id + TEXT(" 3"), TEXT("party-exited ") + PartyId}));
	// Shows that Cat lost Bob and not the whole party, which would have satisfied the wait above
	// just as well.
	EXPECT_TRUE(Knows(Cat, Ann));
}

TEST_F(FPartyLifeTest, TheLeaderPromotesAMemberAndEveryoneFollows)
{
	FPartyPeer& Ann = AddWatchedPeer();
	FPartyPeer& Bob = AddWatchedPeer();
	FPartyPeer& Cat = AddWatchedPeer();
	FormParty(Ann, {&Ann, &Bob, &Cat});

	ASSERT_TRUE(Ann.Party->PromoteMember(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Cat.UserId(), OnPromote(Ann)));
	ASSERT_TRUE(Pump([&] { return LeaderAt(Ann) == Cat.Id && LeaderAt(Bob) == Cat.Id && LeaderAt(Cat) == Cat.Id; }));

	EXPECT_EQ(Heard(Ann).Completions, (TArray<FString>{TEXT("promote ") + Cat.Id + TEXT(" 1")}));
	for (const FPartyPeer* Peer : {&Ann, &Bob, &Cat})
	{
		// Exactly one event, so the change is not reported twice and the old leader's loss of the
		// role brings no event of its own.
		EXPECT_EQ(Heard(*Peer).Events, (TArray<FString>{TEXT("changed ") + Cat.Id + TEXT(" 2")})) << Utf8(Peer->Id);
	}
	// The old leader may no longer promote; the new one may.
	EXPECT_FALSE(Ann.Party->PromoteMember(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Bob.UserId(), OnPromote(Ann)));
	// The refusal is immediate: the call returns false and the delegate has already run with -96,
	// without any pumping.
	EXPECT_EQ(Heard(Ann).Completions.Last(), TEXT("promote ") + Bob.Id + TEXT(" -96"));
}

TEST_F(FPartyLifeTest, RequestsThatGetNoAnswerTimeOutWithTheirCodesAndLateAnswersFindNothing)
{
	FPartyPeer& Ann = AddWatchedPeer();
	FPartyPeer& Bob = AddWatchedPeer();
	FPartyPeer& Cat = AddWatchedPeer();
	FormParty(Ann, {&Ann, &Bob, &Cat});
	// Time now moves only by TickAll as far as this clock is used, so the limits below are exact
	// and the test need not wait for them.
	KovoTesting::FScopedManualClock Clock;
	auto TickAll = [&](double Seconds)
	{
		// Clock and tick length advance by the same amount, so both ways of measuring time agree.
		Clock.Advance(Seconds);
		for (FPartyPeer* Peer : {&Ann, &Bob, &Cat})
		{
			Peer->Party->Tick(static_cast<float>(Seconds));
		}
	};

	{
		FScopedFrozenServer Frozen;
		ASSERT_TRUE(Frozen.bFrozen);
		ASSERT_TRUE(Ann.Party->KickMember(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Bob.UserId(), OnKick(Ann)));
		// Bob is being kicked and Cat promoted, so Ann has two operations pending at once, on
		// different members.
		ASSERT_TRUE(Ann.Party->PromoteMember(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Cat.UserId(), OnPromote(Ann)));
		ASSERT_TRUE(Cat.Party->LeaveParty(Cat.UserId(), FOnlinePartyIdKovo(PartyId), OnLeave(Cat)));

		// Nine ticks of one second stay below the limit; the single tick after the loop makes ten
		// and all three requests expire.
		for (int32 Second = 0; Second < 9; ++Second)
		{
			TickAll(1.0);
		}
		EXPECT_TRUE(Heard(Ann).Completions.IsEmpty());
		EXPECT_TRUE(Heard(Cat).Completions.IsEmpty());
		TickAll(1.0);

		// Kick and promote have different time-out codes, -94 and -92. The leave below also ends
		// with -94.
		EXPECT_EQ(Heard(Ann).Completions, (TArray<FString>{TEXT("kick ") + Bob.Id + TEXT(" -94"), TEXT("promote ") + Cat.Id + TEXT(" -92")}));
		// The kick went through Kicked: the leader's game heard of the removal.
		EXPECT_FALSE(Knows(Ann, Bob));
		EXPECT_EQ(Heard(Ann).Events, (TArray<FString>{TEXT("exited ") + Bob.Id + TEXT(" 3")}));
		// A promotion that times out changes nothing: Ann remains leader in her own view.
		EXPECT_EQ(LeaderAt(Ann), Ann.Id);
		EXPECT_EQ(Heard(Cat).Completions, (TArray<FString>{TEXT("leave -94")}));
		// After a leave that timed out, the party is still held, marked Disconnected, and not
		// removed at once.
		EXPECT_EQ(PartyAt(Cat)->State, EPartyStateKovo::Disconnected);
	}

	// The requests arrive after all: nothing is pending for them any more.
	ASSERT_TRUE(Pump([&] {
		return Log.HasLine(TEXT("OnPartyMemberKickRequestResponseMessageReceived unhandled.user = ") + Ann.Id + TEXT(" error = !bIsTargetMember")) &&
			Log.HasLine(TEXT("OnPartyMemberPromoteRequestResponseMessageReceived failure userId(") + Ann.Id + TEXT(") error(!bHasPendingOp)")) &&
			Log.HasLine(TEXT("OnPartyLeaveRequestResponseMessageReceived failure userId=") + Cat.Id);
	}));
	// Still the kick and the promotion from before: a late answer must not complete the same
	// request a second time.
	EXPECT_EQ(Heard(Ann).Completions.Num(), 2);
	EXPECT_EQ(Heard(Cat).Completions.Num(), 1);
	// Bob still holds the party with Ann as leader, so neither the late kick nor the late
	// promotion took effect on him.
	EXPECT_EQ(LeaderAt(Bob), Ann.Id);
}

TEST_F(FPartyLifeTest, ChangedDataIsSentOncePerChange)
{
	FPartyPeer& Ann = AddWatchedPeer();
	FRawUser& Raw = AddRawUser(FString());
	PartyId = TEXT("P") + FGuid::NewGuid().ToString().Left(12);
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(Ann, PartyId, Ann.Id, {&Ann});
	Party->GetConfig().bChatEnabled = false;
	// Raw is a bare connection without a party system. It is listed with its resource so that
	// Ann's messages reach it, and what it received can be read as sent.
	AddMember(*Party, Raw.Id, Raw.Connection->GetUserJid().Resource);
	FOnlinePartyData& Data = *Party->PartyData;
	FOnlinePartyMemberKovo& Own = *Party->Members.FindChecked(Ann.Id);

	// Searches from the newest message back. An empty result means none of that type came, so
	// callers wait for the count first.
	auto LastPayload = [&Raw](const TCHAR* Suffix)
	{
		for (int32 Index = Raw.Received.Num() - 1; Index >= 0; --Index)
		{
			if (Raw.Received[Index].Type == PartyType(Suffix))
			{
				return Raw.Received[Index].Payload;
			}
		}
		return FString();
	};

	Data.SetAttribute(TEXT("map"), FVariantData(FString(TEXT("harbour"))));
	Party->bPartyDataDirty = true;
	ASSERT_TRUE(Pump([&] { return CountReceived(Raw, TEXT("data")) == 1; }));
	EXPECT_TRUE(LastPayload(TEXT("data")).Contains(TEXT("harbour")));
	// Sending clears the flag; left set, it would ask for the same data to be sent again.
	EXPECT_FALSE(Party->bPartyDataDirty);

	// A second change is the next data message: nothing was sent twice in between, and only
	// the changed attribute travels.
	Data.SetAttribute(TEXT("mode"), FVariantData(FString(TEXT("duel"))));
	Party->bPartyDataDirty = true;
	// Had the first change gone out twice, the count would reach 2 with a "harbour" payload and
	// the next two checks would fail.
	ASSERT_TRUE(Pump([&] { return CountReceived(Raw, TEXT("data")) == 2; }));
	EXPECT_TRUE(LastPayload(TEXT("data")).Contains(TEXT("duel")));
	EXPECT_FALSE(LastPayload(TEXT("data")).Contains(TEXT("harbour")));

	// Member data: announced to the own game once, and sent once.
	Own.MemberData->SetAttribute(TEXT("ready"), FVariantData(true));
	// Member data has a revision number in place of a dirty flag: it is due while DataRevision
	// differs from SentDataRevision, and sending makes them equal.
	++Own.DataRevision;
	ASSERT_TRUE(Pump([&] { return CountReceived(Raw, TEXT("memberdata")) == 1; }));
	EXPECT_EQ(Heard(Ann).Events, (TArray<FString>{TEXT("member-data ") + Ann.Id}));
	EXPECT_EQ(Own.SentDataRevision, Own.DataRevision);

	// With the optimisation off, every attribute goes out on a change.
	{
		FScopedIntCVar Full(TEXT("OSS.UseDirtyOptimization"), 0);
		Data.SetAttribute(TEXT("mode"), FVariantData(FString(TEXT("squad"))));
		Party->bPartyDataDirty = true;
		// The wait stays inside the scope because the message is built during Pump; after the
		// scope ends the old setting is back.
		ASSERT_TRUE(Pump([&] { return CountReceived(Raw, TEXT("data")) == 3; }));
	}
	// Only "mode" was changed, so "harbour" can be here only because the full set was sent.
	EXPECT_TRUE(LastPayload(TEXT("data")).Contains(TEXT("harbour")));
	EXPECT_TRUE(LastPayload(TEXT("data")).Contains(TEXT("squad")));
	// Sending party data, even in full, must not send or announce member data again.
	EXPECT_EQ(CountReceived(Raw, TEXT("memberdata")), 1);
	EXPECT_EQ(Heard(Ann).Events.Num(), 1);
}
} // namespace
