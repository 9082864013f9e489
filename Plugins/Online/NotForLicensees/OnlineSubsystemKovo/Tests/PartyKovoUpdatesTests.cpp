// Configuration, party data and member data between a leader and two members on a real XMPP
// server: what each side changes, what the others receive, and who may send what.
#include "PartyKovoXmppTestFixture.h"

#include "OnlinePresenceKovo.h"

using namespace KovoPartyXmppTests;

namespace
{
// Test fixture that builds three peers, each with its own in-memory record of party P1, so a
// change made on one side can reach another only as a message. Listeners on every peer turn the
// party callbacks into text lines in one shared Events list. Tests act through one peer, pump
// until the expected line turns up, then read the receiving peer's record. Since ticking is off,
// party and member data leave only when a test sends them itself.
class FPartyUpdatesTest : public FPartyXmppFixture
{
protected:
	void SetUp() override
	{
		FPartyXmppFixture::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so it has to be
		// checked here before any peers are built on a half-ready fixture.
		if (HasFatalFailure())
		{
			return;
		}
		// The handlers alone: the tick would send data and open rooms of its own.
		bTickPeers = false;
		// Random values cannot turn up in a log line by coincidence, so a match means the key or
		// password itself was written.
		Key = TEXT("KEY") + FGuid::NewGuid().ToString();
		Password = TEXT("PW") + FGuid::NewGuid().ToString();
		Secrets.Add(Key);
		Secrets.Add(Password);
		// Many checks match Verbose lines, and SendAndWait waits for a log line to detect arrival.
		// With a lower verbosity those lines would be suppressed and the waits would time out.
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		Log.SetCategoryVerbosity(LogXmpp, ELogVerbosity::VeryVerbose);
		// A braced list is evaluated left to right, so Ann is the first peer added. The addresses
		// are kept for the whole test, so adding a peer must not move the earlier ones.
		FPartyPeer* Three[] = {&AddPeer(), &AddPeer(), &AddPeer()};
		Ann = Three[0];
		Bob = Three[1];
		Cat = Three[2];
		for (FPartyPeer* Peer : Three)
		{
			// Each side's own record of one party led by Ann.
			TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(*Peer, TEXT("P1"), Ann->Id, {Ann, Bob, Cat});
			Party->AccessKey = Key;
			// The starting limit differs from the 3 and the 99 sent later, so a test can tell an
			// applied update from an ignored one.
			Party->GetConfig().MaxMembers = 4;
			Peer->Subsystem->GetKovoPresenceService()->SetPresence(Peer->UserId(), FOnlineUserPresenceStatus());
			// Copied by value into the listeners below, which outlive this loop iteration.
			const FString Who = Peer->Id;
			// Yields lines such as "<id> config P1 3". WaitFor compares whole lines, so this
			// format and the strings in the tests must change together.
			Peer->Party->AddOnPartyConfigChangedDelegate_Handle(FOnPartyConfigChangedDelegate::CreateLambda(
				[this, Who](const FUniqueNetId&, const FOnlinePartyId& PartyId, const FPartyConfiguration& Config)
				{ Events.Add(FString::Printf(TEXT("%s config %s %d"), *Who, *PartyId.ToString(), Config.MaxMembers)); }));
			// The trailing number is how many attributes the callback delivered, not their values.
			Peer->Party->AddOnPartyDataReceivedDelegate_Handle(FOnPartyDataReceivedDelegate::CreateLambda(
				[this, Who](const FUniqueNetId&, const FOnlinePartyId& PartyId, const FOnlinePartyData& Data)
				{ Events.Add(FString::Printf(TEXT("%s data %s %d"), *Who, *PartyId.ToString(), Data.GetKeyValAttrs().Num())); }));
			// The first id is the peer that was notified, the second the member whose data
			// arrived.
			Peer->Party->AddOnPartyMemberDataReceivedDelegate_Handle(FOnPartyMemberDataReceivedDelegate::CreateLambda(
				[this, Who](const FUniqueNetId&, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId, const FOnlinePartyData& Data)
				{ Events.Add(FString::Printf(TEXT("%s memberdata %s %s %d"), *Who, *PartyId.ToString(), *MemberId.ToString(), Data.GetKeyValAttrs().Num())); }));
		}
	}

	// Returns the peer's live record, so writing through it changes the party state directly. The
	// lookup asserts if the peer holds no party with that id.
	TSharedRef<FOnlinePartyInfoKovo> PartyOf(FPartyPeer& Peer, const TCHAR* PartyId = TEXT("P1"))
	{
		return FOnlinePartySystemKovoTestAccess::Parties(*Peer.Party).FindChecked(PartyId);
	}

	// Events are not consumed: a line recorded earlier satisfies the wait at once. A timeout is
	// reported as a non-fatal failure and the test carries on.
	bool WaitFor(const FString& Event)
	{
		const bool bSeen = Pump([&] { return Events.Contains(Event); });
		EXPECT_TRUE(bSeen) << "no " << Utf8(Event);
		return bSeen;
	}

	/** Sends, then waits until the receiver logged the message as received (accepted or refused by its handler). */
	void SendAndWait(FPartyPeer& From, FPartyPeer& To, const FPartyMessageKovo& Message)
	{
		// Without this, an earlier message of the same type to the same receiver would end the
		// wait too soon. Log checks for earlier steps must therefore come before the next call.
		Log.Clear();
		ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*From.Party, From.UserId(), To.UserId(), Message, To.Resource()));
		ASSERT_TRUE(Pump([&] {
			return Log.HasLine(FString::Printf(TEXT("OnReceived success type=%s user=%s"), *Message.GetType(), *To.Connection->GetUserJid().GetFullPath()));
		}));
	}

	FString Key;
	FString Password;
	FPartyPeer* Ann = nullptr;
	FPartyPeer* Bob = nullptr;
	FPartyPeer* Cat = nullptr;
	// Lines from all three peers in order of arrival; each starts with the id of the peer that was
	// notified.
	TArray<FString> Events;
};
} // namespace

TEST_F(FPartyUpdatesTest, TheLeadersConfigurationReachesEveryMemberAndItselfWithANewKey)
{
	FPartyConfiguration Config;
	Config.MaxMembers = 3;
	Config.Password = Password;
	Config.bIsAcceptingMembers = true;
	Config.InvitePermissions = EPartyInvitePermissions::Anyone;
	Config.PresencePermissions = static_cast<EPartyPresencePermissions>(0x22);
	TArray<int32> Results;
	EXPECT_TRUE(Ann->Party->UpdateParty(Ann->UserId(), *PartyOf(*Ann)->PartyId, Config, true,
		FOnUpdatePartyComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, int32 Result) { Results.Add(Result); })));
	// Checked without pumping, so the completion delegate has to run inside UpdateParty itself. 1
	// stands for success here, and 0 for the refusals below.
	EXPECT_EQ(Results, TArray<int32>{1});
	const FString NewKey = PartyOf(*Ann)->AccessKey;
	// The new key exists only after the update, so it joins the secrets here, ahead of the closing
	// log check.
	Secrets.Add(NewKey);
	EXPECT_NE(NewKey, Key);
	EXPECT_EQ(NewKey.Len(), 32);
	for (FPartyPeer* Peer : {Ann, Bob, Cat})
	{
		// The wait must come before the reads below, because Bob's and Cat's records change only
		// once the message has been handled.
		WaitFor(Peer->Id + TEXT(" config P1 3"));
		const TSharedRef<FOnlinePartyInfoKovo> Party = PartyOf(*Peer);
		EXPECT_EQ(Party->AccessKey, NewKey) << Utf8(Peer->Id);
		EXPECT_EQ(Party->GetConfig().Password, Password) << Utf8(Peer->Id);
		EXPECT_TRUE(Party->GetConfig().bIsAcceptingMembers) << Utf8(Peer->Id);
		EXPECT_EQ(Party->GetConfig().InvitePermissions, EPartyInvitePermissions::Anyone) << Utf8(Peer->Id);
		EXPECT_EQ(static_cast<int32>(Party->GetConfig().PresencePermissions), 0x22) << Utf8(Peer->Id);
	}
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("UpdateParty request success. user(%s)"), *Ann->Id), ELogVerbosity::Verbose));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::OnPartyUpdateInfoMessageReceived success userId=%s senderId=%s partyId=P1"), *Bob->Id, *Ann->Id), ELogVerbosity::Verbose));

	// The leader showed its key in presence (0x22); Bob, no friend of Ann's here, shows neither.
	TSharedPtr<FOnlineUserPresence> AnnPresence;
	ASSERT_EQ(Ann->Subsystem->GetKovoPresenceService()->GetCachedPresence(Ann->UserId(), AnnPresence), EOnlineCachedResult::Success);
	EXPECT_TRUE(AnnPresence->Status.Properties.FindChecked(TEXT("party.joininfodata.1")).ToString().Contains(NewKey));
	TSharedPtr<FOnlineUserPresence> BobPresence;
	ASSERT_EQ(Bob->Subsystem->GetKovoPresenceService()->GetCachedPresence(Bob->UserId(), BobPresence), EOnlineCachedResult::Success);
	const FString BobProperty = BobPresence->Status.Properties.FindChecked(TEXT("party.joininfodata.1")).ToString();
	EXPECT_TRUE(BobProperty.Contains(TEXT("\"leaderId\":\"<null>\""))) << Utf8(BobProperty);
	EXPECT_FALSE(BobProperty.Contains(NewKey));

	// Refused: fewer places than members, or not the leader. Nothing changes.
	struct FRefusal
	{
		FPartyPeer* Caller;
		int32 MaxMembers;
	};
	// Ann's 2 is below the three members, so size alone rules it out. Bob's 8 would be large
	// enough, which leaves his not being the leader as the reason.
	for (const FRefusal& Refusal : {FRefusal{Ann, 2}, FRefusal{Bob, 8}})
	{
		// Emptied for each case, so that the single 0 and the warning below belong to this
		// refusal.
		Results.Empty();
		Log.Clear();
		FPartyConfiguration Smaller = Config;
		Smaller.MaxMembers = Refusal.MaxMembers;
		EXPECT_FALSE(Refusal.Caller->Party->UpdateParty(Refusal.Caller->UserId(), *PartyOf(*Refusal.Caller)->PartyId, Smaller, true,
			FOnUpdatePartyComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, int32 Result) { Results.Add(Result); })));
		EXPECT_EQ(Results, TArray<int32>{0});
		EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("UpdateParty request failure. user(%s) error(Desired party size is less that current number of members P1)"), *Refusal.Caller->Id),
			ELogVerbosity::Warning));
		// 3 is the limit from the accepted update, not the 4 from SetUp. The key must also stay,
		// although the refused call asked for an update with the same true argument.
		EXPECT_EQ(PartyOf(*Refusal.Caller)->GetConfig().MaxMembers, 3);
		EXPECT_EQ(PartyOf(*Refusal.Caller)->AccessKey, NewKey);
	}
	ExpectNoSecretsInLog();
}

TEST_F(FPartyUpdatesTest, AConfigurationIsTakenOnlyFromTheLeaderOfAPartyTheReceiverIsIn)
{
	const TSharedRef<FOnlinePartyInfoKovo> BobParty = PartyOf(*Bob);
	auto AddBobParty = [&](const TCHAR* PartyId, const TArray<const FPartyPeer*>& Members, bool bLeader)
	{
		TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(*Bob, PartyId, Ann->Id, Members);
		if (!bLeader)
		{
			Party->LeaderId.Reset();
		}
		return Party;
	};
	// Each of these parties breaks one condition: Bob is missing from PN, the sender Ann is
	// missing from PS, and PL has both of them but no leader.
	AddBobParty(TEXT("PN"), {Ann}, true);
	AddBobParty(TEXT("PS"), {Bob}, true);
	AddBobParty(TEXT("PL"), {Ann, Bob}, false);
	struct FCase
	{
		FPartyPeer* Sender;
		const TCHAR* PartyId;
		const TCHAR* Error;
	};
	// PX is never added to Bob's side. In the last case Cat is a member of P1 but Ann leads it, so
	// only the sender's role is wrong. Each Error is a format string filled with the sender's id
	// and the party id.
	const FCase Cases[] = {
		{Ann, TEXT("PX"), TEXT("message for unknown party from user %s for party %s")},
		{Ann, TEXT("PN"), TEXT("message for known party that I am somehow not a member of from user %s for party %s")},
		{Ann, TEXT("PS"), TEXT("message from non member user %s for party %s")},
		{Ann, TEXT("PL"), TEXT("update message while LeaderId is nullptr from user %s for party %s")},
		{Cat, TEXT("P1"), TEXT("update message from non-leader from user %s for party %s")},
	};
	for (const FCase& Case : Cases)
	{
		// The message is built from a real record under a separate id, such as "P1-src", which
		// leaves the sender's own P1 untouched. The id is then overwritten with the one under
		// test.
		TSharedRef<FOnlinePartyInfoKovo> Source = AddParty(*Case.Sender, FString(Case.PartyId) + TEXT("-src"), Ann->Id, {Ann});
		FPartyUpdateInfoMessageKovo Message(*Source);
		Message.PartyId = Case.PartyId;
		Message.MaxMembers = 99;
		SendAndWait(*Case.Sender, *Bob, Message);
		EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::OnPartyUpdateInfoMessageReceived unhandled.user = %s error = %s"), *Bob->Id,
			*FString::Printf(Case.Error, *Case.Sender->Id, Case.PartyId)), ELogVerbosity::Warning)) << Utf8(Case.PartyId);
	}
	EXPECT_EQ(BobParty->GetConfig().MaxMembers, 4);
	// Covers every party and every peer, whereas the limit check above looks only at Bob's P1.
	EXPECT_FALSE(Events.ContainsByPredicate([](const FString& E) { return E.Contains(TEXT(" config ")); }));
}

TEST_F(FPartyUpdatesTest, PartyDataComesFromTheLeaderAndMemberDataOnlyIntoItsSendersRecord)
{
	// The leader merges: what is not named stays.
	PartyOf(*Ann)->PartyData->SetAttribute(TEXT("map"), FVariantData(FString(TEXT("harbour"))));
	FOnlinePartyData Change;
	Change.SetAttribute(TEXT("mode"), FVariantData(FString(TEXT("duo"))));
	EXPECT_TRUE(Ann->Party->UpdatePartyData(Ann->UserId(), *PartyOf(*Ann)->PartyId, Change));
	EXPECT_TRUE(PartyOf(*Ann)->bPartyDataDirty);
	// "map" was set directly and "mode" came through the update; replacing instead of merging
	// would leave 1.
	EXPECT_EQ(PartyOf(*Ann)->PartyData->GetKeyValAttrs().Num(), 2);
	EXPECT_FALSE(Bob->Party->UpdatePartyData(Bob->UserId(), *PartyOf(*Bob)->PartyId, Change));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("UpdatePartyData request failure. user=%s error=Unknown party or not leader"), *Bob->Id), ELogVerbosity::Warning));

	// What the tick sends, to every member but the leader.
	FPartyDataMessageKovo Data(TEXT("P1"));
	// Writes out the complete data rather than just the change, which is why the receivers below
	// report 2 attributes.
	PartyOf(*Ann)->PartyData->ToJsonFull(Data.Payload);
	ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::SendToParty(*Ann->Party, Ann->UserId(), *PartyOf(*Ann), Data, true, FUniqueNetIdString()));
	WaitFor(Bob->Id + TEXT(" data P1 2"));
	WaitFor(Cat->Id + TEXT(" data P1 2"));
	FVariantData Mode;
	EXPECT_TRUE(PartyOf(*Bob)->PartyData->GetAttribute(TEXT("mode"), Mode));
	EXPECT_EQ(Mode.ToString(), TEXT("duo"));

	// Data from a member who is not the leader is not applied; data for no party is reported.
	FPartyDataMessageKovo Forged(TEXT("P1"));
	FOnlinePartyData Wrong;
	Wrong.SetAttribute(TEXT("forged"), FVariantData(true));
	Wrong.ToJsonFull(Forged.Payload);
	// Cat belongs to P1 and the payload is well formed, so the refusal can rest only on Cat not
	// being the leader.
	SendAndWait(*Cat, *Bob, Forged);
	FVariantData Ignored;
	EXPECT_FALSE(PartyOf(*Bob)->PartyData->GetAttribute(TEXT("forged"), Ignored));
	FPartyDataMessageKovo Stray(TEXT("PX"));
	// Reuses a payload that was accepted for P1, leaving the party id as the only difference.
	Stray.Payload = Data.Payload;
	SendAndWait(*Ann, *Bob, Stray);
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartyKovo party data received for non existant party PX"), ELogVerbosity::Warning));

	// Member data: a local member's change counts a revision; a remote player's is refused.
	FOnlinePartyData Ready;
	Ready.SetAttribute(TEXT("ready"), FVariantData(true));
	// Read first so that the check below counts from whatever revision the member already had.
	const uint64 Revision = PartyOf(*Bob)->FindMember(Bob->Id, false)->DataRevision;
	EXPECT_TRUE(Bob->Party->UpdatePartyMemberData(Bob->UserId(), *PartyOf(*Bob)->PartyId, Ready));
	EXPECT_TRUE(Bob->Party->UpdatePartyMemberData(Bob->UserId(), *PartyOf(*Bob)->PartyId, Ready));
	// Both calls carried the same value, so the revision counts updates and not actual
	// differences.
	EXPECT_EQ(PartyOf(*Bob)->FindMember(Bob->Id, false)->DataRevision, Revision + 2);
	// Bob's party system is asked to write for Ann, who is not local to it. The warning names Ann,
	// the user passed in, not Bob.
	EXPECT_FALSE(Bob->Party->UpdatePartyMemberData(Ann->UserId(), *PartyOf(*Bob)->PartyId, Ready));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("UpdatePartyMemberData request failure. user=%s error=cannot update the data for a remote player"), *Ann->Id), ELogVerbosity::Warning));
	EXPECT_FALSE(Bob->Party->UpdatePartyMemberData(Bob->UserId(), FOnlinePartyIdKovo(TEXT("PX")), Ready));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("UpdatePartyMemberData request failure. user=%s error=Unknown party or not member"), *Bob->Id), ELogVerbosity::Warning));

	FPartyMemberDataMessageKovo MemberData(TEXT("P1"));
	PartyOf(*Bob)->FindMember(Bob->Id, false)->MemberData->ToJsonFull(MemberData.Payload);
	ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::SendToParty(*Bob->Party, Bob->UserId(), *PartyOf(*Bob), MemberData, true, FUniqueNetIdString()));
	WaitFor(FString::Printf(TEXT("%s memberdata P1 %s 1"), *Ann->Id, *Bob->Id));
	WaitFor(FString::Printf(TEXT("%s memberdata P1 %s 1"), *Cat->Id, *Bob->Id));
	EXPECT_TRUE(PartyOf(*Ann)->FindMember(Bob->Id, false)->bHasData);
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::OnPartyMemberDataMessageReceived - Success. user=%s party=P1 sender=%s"), *Ann->Id, *Bob->Id), ELogVerbosity::Verbose));

	// One's own record is never written by a message.
	SendAndWait(*Ann, *Ann, MemberData);
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::OnPartyMemberDataMessageReceived - Failure. user=%s, party=P1 sender=%s error = Sender is self"), *Ann->Id, *Ann->Id),
		ELogVerbosity::Warning));
	EXPECT_EQ(PartyOf(*Ann)->FindMember(Ann->Id, false)->MemberData->GetKeyValAttrs().Num(), 0);

	// A member still at the sanitiser: stored, announced later with the member.
	PartyOf(*Ann)->FindMember(Cat->Id, false)->bSanitizingName = true;
	// Drops the lines from the earlier steps, so that the empty check below speaks only for Cat's
	// message.
	Events.Empty();
	// The payload was made from Bob's data, yet it lands in Cat's record: the sender decides which
	// member is written.
	SendAndWait(*Cat, *Ann, MemberData);
	const TSharedPtr<FOnlinePartyMemberKovo> Sanitizing = PartyOf(*Ann)->FindMember(Cat->Id, true);
	EXPECT_TRUE(Sanitizing->bHasData);
	EXPECT_EQ(Sanitizing->MemberData->GetKeyValAttrs().Num(), 1);
	// Meaningful only after the two checks above, which show that the handler has already stored
	// the data.
	EXPECT_TRUE(Events.IsEmpty());
	ExpectNoSecretsInLog();
}
