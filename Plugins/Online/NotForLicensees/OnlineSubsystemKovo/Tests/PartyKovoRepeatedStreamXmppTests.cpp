// Every stanza the server sends delivered twice, as a proxy that repeats the stream does: a join
// decided by the game, the admission that follows, data and a leave each have the effect of one
// copy at every player. And what the repeat filter tells apart, within its bounded memory.
#include "PartyKovoJoinXmppFixture.h"
#include "XmppRepeatingProxy.h"

using namespace KovoPartyJoinTests;

namespace
{
class FPartyRepeatedStreamTest : public FPartyJoinXmppTest
{
protected:
	void SetUp() override
	{
		FPartyJoinXmppTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		const FXmppServerFixture& Server = FXmppServerFixture::Shared();
		Proxy = MakeUnique<FXmppRepeatingProxy>(Server.GetAddress(), Server.GetPort());
		ASSERT_NE(Proxy->GetPort(), 0);
		// Every player connects through the proxy.
		Ini.Add(FString::Printf(TEXT("[OnlineSubsystemKovo.XMPP]\nServerPort=%d\n"), Proxy->GetPort()));
	}

	void TearDown() override
	{
		FPartyJoinXmppTest::TearDown();
		Proxy.reset();
	}

	/** Copies of messages of this type that reached the peer's party system, handled or dropped as repeats. */
	int32 Arrived(const FPartyPeer& To, EPartyMessageTypeKovo Type) const
	{
		const FString Tail = FString::Printf(TEXT(" type=%s user=%s from="), *PartyMessageTypesKovo::ToString(Type), *To.Connection->GetUserJid().GetFullPath());
		return Log.CountLines(TEXT("XmppMessage OnReceived success") + Tail) + Log.CountLines(TEXT("XmppMessage OnReceived repeat ignored") + Tail);
	}

	TUniquePtr<FXmppRepeatingProxy> Proxy;
};

class FPartyRepeatFilterTest : public KovoPartyTests::FPartyKovoFixture
{
};
} // namespace

TEST_F(FPartyRepeatFilterTest, OnlyTheSameMessageFromTheSameAddressAtTheSameStampIsARepeatAndMemoryIsBounded)
{
	const FXmppUserJid Own(TEXT("me"), TEXT("kovo.test"), TEXT("PartyTestApp:win:1"));
	const FXmppUserJid From(TEXT("ann"), TEXT("kovo.test"), TEXT("PartyTestApp:win:2"));
	const FDateTime Stamp(2030, 1, 1, 12, 0, 0, 250);
	auto Message = [&Stamp](int32 Index) {
		FXmppMessage Made;
		Made.Type = PartyMessageTypesKovo::ToString(EPartyMessageTypeKovo::Data);
		Made.Payload = FString::Printf(TEXT("{\"partyId\":\"P\",\"payload\":\"%d\"}"), Index);
		Made.Timestamp = Stamp;
		return Made;
	};
	auto IsRepeated = [this](const FXmppUserJid& To, const FXmppUserJid& Sender, const FXmppMessage& Made) {
		return FOnlinePartySystemKovoTestAccess::IsRepeated(*System, To, Sender, Made);
	};

	EXPECT_FALSE(IsRepeated(Own, From, Message(0)));
	EXPECT_TRUE(IsRepeated(Own, From, Message(0)));
	// A retry (a later stamp) or anything else that differs is a message of its own.
	FXmppMessage Later = Message(0);
	Later.Timestamp = Stamp + FTimespan::FromMilliseconds(1);
	FXmppMessage OtherType = Message(0);
	OtherType.Type = PartyMessageTypesKovo::ToString(EPartyMessageTypeKovo::MemberData);
	EXPECT_FALSE(IsRepeated(Own, From, Later));
	EXPECT_FALSE(IsRepeated(Own, From, OtherType));
	EXPECT_FALSE(IsRepeated(Own, FXmppUserJid(TEXT("ann"), TEXT("kovo.test"), TEXT("PartyTestApp:win:3")), Message(0)));
	EXPECT_FALSE(IsRepeated(FXmppUserJid(TEXT("you"), TEXT("kovo.test"), TEXT("r")), From, Message(0)));

	// A flood of distinct messages: the oldest are forgotten, the recent ones still caught.
	const int32 Flood = FOnlinePartySystemKovoTestAccess::MaxRememberedMessages + 44;
	for (int32 Index = 1; Index <= Flood; ++Index)
	{
		EXPECT_FALSE(IsRepeated(Own, From, Message(Index)));
	}
	EXPECT_EQ(FOnlinePartySystemKovoTestAccess::NumRememberedMessages(*System), FOnlinePartySystemKovoTestAccess::MaxRememberedMessages);
	EXPECT_TRUE(IsRepeated(Own, From, Message(Flood)));
	EXPECT_TRUE(IsRepeated(Own, From, Message(Flood - FOnlinePartySystemKovoTestAccess::MaxRememberedMessages + 1)));
	EXPECT_FALSE(IsRepeated(Own, From, Message(1)));
	EXPECT_EQ(FOnlinePartySystemKovoTestAccess::NumRememberedMessages(*System), FOnlinePartySystemKovoTestAccess::MaxRememberedMessages);
}

TEST_F(FPartyRepeatedStreamTest, EveryStanzaDeliveredTwiceHasTheEffectOfOnce)
{
	FPartyPeer& Ann = AddPlayer(TEXT("Ann"));
	FPartyPeer& Bo = AddPlayer(TEXT("Bo"));
	Proxy->SetRepeating(true);
	// Without a room: its configuration send could race the leave at the end.
	FPartyConfiguration Config = OpenConfig(EJoinRequestAction::Manual);
	Config.bChatEnabled = false;
	const FString PartyId = CreateParty(Ann, Config);
	ASSERT_FALSE(PartyId.IsEmpty());
	const TSharedPtr<FOnlinePartyInfoKovo> AnnsParty = Ann.Party->FindParty(PartyId);

	TArray<int32> JoinResults;
	ASSERT_TRUE(Bo.Party->JoinParty(Bo.UserId(), *JoinInfoOf(Ann, PartyId), FOnJoinPartyComplete::CreateLambda(
		[&JoinResults](const FUniqueNetId&, const FOnlinePartyId&, int32 Result, int32) { JoinResults.Add(Result); })));

	// The game hears of the request once; the copy is not refused as "already joining".
	ASSERT_TRUE(Pump([&] { return Arrived(Ann, EPartyMessageTypeKovo::JoinRequest) >= 2; }));
	EXPECT_EQ(CountEvents(Ann, TEXT("joinrequest ")), 1);
	ASSERT_TRUE(Ann.Party->ApproveJoinRequest(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Bo.UserId(), true));
	ASSERT_TRUE(Pump([&] {
		const TSharedPtr<FOnlinePartyMemberKovo> Member = AnnsParty->FindMember(Bo.Id, true);
		return !JoinResults.IsEmpty() && Member.IsValid() && Member->State == EPartyMemberStateKovo::Active &&
			Arrived(Bo, EPartyMessageTypeKovo::JoinRequestApproved) >= 2 && Arrived(Ann, EPartyMessageTypeKovo::JoinAcknowledged) >= 2 &&
			Arrived(Bo, EPartyMessageTypeKovo::JoinAcknowledgedResponse) >= 2 && Arrived(Ann, EPartyMessageTypeKovo::MemberData) >= 2 &&
			Arrived(Bo, EPartyMessageTypeKovo::Data) >= 2 && Arrived(Bo, EPartyMessageTypeKovo::MemberData) >= 2;
	}));
	EXPECT_EQ(JoinResults, TArray<int32>{1});
	const TArray<FString> Both = {FMath::Min(Ann.Id, Bo.Id), FMath::Max(Ann.Id, Bo.Id)};
	EXPECT_EQ(MemberIds(Ann, PartyId), Both);
	EXPECT_EQ(MemberIds(Bo, PartyId), Both);
	EXPECT_EQ(CountEvents(Bo, TEXT("joined ")), 1);
	EXPECT_EQ(CountEvents(Bo, FString::Printf(TEXT("memberjoined %s %s"), *PartyId, *Ann.Id)), 1);
	EXPECT_EQ(CountEvents(Ann, FString::Printf(TEXT("memberjoined %s %s"), *PartyId, *Bo.Id)), 1);

	// Data from the leader arrives twice and is taken once.
	int32 DataEvents = 0;
	Bo.Party->AddOnPartyDataReceivedDelegate_Handle(
		FOnPartyDataReceivedDelegate::CreateLambda([&DataEvents](const FUniqueNetId&, const FOnlinePartyId&, const FOnlinePartyData&) { ++DataEvents; }));
	FOnlinePartyData Data;
	Data.SetAttribute(TEXT("map"), FVariantData(FString(TEXT("harbour"))));
	const int32 DataBefore = Arrived(Bo, EPartyMessageTypeKovo::Data);
	ASSERT_TRUE(Ann.Party->UpdatePartyData(Ann.UserId(), FOnlinePartyIdKovo(PartyId), Data));
	ASSERT_TRUE(Pump([&] { return Arrived(Bo, EPartyMessageTypeKovo::Data) >= DataBefore + 2; }));
	EXPECT_EQ(DataEvents, 1);

	// Leaving: the request to oneself and the others' removal come back twice, and end once.
	TArray<int32> LeaveResults;
	ASSERT_TRUE(Bo.Party->LeaveParty(Bo.UserId(), FOnlinePartyIdKovo(PartyId), FOnLeavePartyComplete::CreateLambda(
		[&LeaveResults](const FUniqueNetId&, const FOnlinePartyId&, int32 Result) { LeaveResults.Add(Result); })));
	ASSERT_TRUE(Pump([&] {
		return !Bo.Party->FindParty(PartyId).IsValid() && !AnnsParty->Members.Contains(Bo.Id) && Arrived(Bo, EPartyMessageTypeKovo::LeaveRequest) >= 2 &&
			Arrived(Ann, EPartyMessageTypeKovo::MemberExited) >= 2;
	}));
	EXPECT_EQ(LeaveResults, TArray<int32>{1});
	EXPECT_EQ(MemberIds(Ann, PartyId), TArray<FString>{Ann.Id});

	EXPECT_GT(Proxy->GetRepeatedStanzas(), 0);
	// No copy was taken for a message of its own and refused.
	for (const FCapturedLogLine& Line : Log.GetLines())
	{
		EXPECT_FALSE(Line.Category == LogOnlineParty.GetCategoryName() && Line.Verbosity == ELogVerbosity::Warning) << Utf8(Line.Text);
	}
	ExpectNoSecretsInLog();
}
