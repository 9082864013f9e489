// Party messages between users of a real XMPP server: sending to one user and to a party,
// the receive path's gates and refusals with their log lines, and the handler bindings of
// each local user's connection.
#include "PartyKovoXmppTestFixture.h"

#include "HAL/ConsoleManager.h"
#include "ManualClock.h"

using namespace KovoPartyXmppTests;

namespace
{
/** Sets an integer console variable for the scope. */
class FScopedCVar
{
public:
	FScopedCVar(const TCHAR* Name, int32 Value) : Variable(IConsoleManager::Get().FindConsoleVariable(Name))
	{
		check(Variable);
		Saved = Variable->GetString();
		Variable->Set(*FString::FromInt(Value));
	}
	~FScopedCVar() { Variable->Set(*Saved); }

private:
	IConsoleVariable* Variable;
	FString Saved;
};

class FPartyTransportTest : public FPartyXmppFixture
{
protected:
	void SetUp() override
	{
		FPartyXmppFixture::SetUp();
		Key = TEXT("KEY") + FGuid::NewGuid().ToString();
		Password = TEXT("PW") + FGuid::NewGuid().ToString();
		Secrets.Add(Key);
		Secrets.Add(Password);
	}

	/** A valid payload of every type that has a record, as a peer of this application writes it. */
	TArray<TPair<FString, FString>> ValidPayloads() const
	{
		const FString Config = FString::Printf(TEXT("\"presencePermissions\":68,\"invitePermissions\":0,\"partyFlags\":6,")
			TEXT("\"notAcceptingMembersReason\":0,\"maxMembers\":4,\"password\":\"%s\",\"accessKey\":\"%s\",\"clientData\":\"\""), *Password, *Key);
		return {
			{TEXT("invitation"), FString::Printf(TEXT("{\"partyId\":\"P1\",\"partyTypeId\":1,\"displayName\":\"Ann\",\"platform\":\"win\",")
				TEXT("\"leaderUserId\":\"lead\",\"leaderDisplayName\":\"Lea\",\"accessKey\":\"%s\",\"appId\":\"%s\",\"buildId\":\"7\",\"clientData\":\"\"}"), *Key, AppName)},
			{TEXT("invitationresponse"), TEXT("{\"partyId\":\"P1\",\"response\":3}")},
			{TEXT("joinrequest"), FString::Printf(TEXT("{\"partyId\":\"P1\",\"displayName\":\"Ann\",\"platform\":\"win\",\"accessKey\":\"%s\",\"appid\":\"%s\",\"buildid\":\"7\"}"), *Key, AppName)},
			{TEXT("joinrequest.approved"), TEXT("{\"partyId\":\"P1\",") + Config +
				TEXT(",\"memberUserIdArray\":[\"lead\"],\"memberDisplayNameArray\":[\"Lea\"],\"memberPlatformArray\":[\"win\"],\"memberXmppResourceArray\":[\"r\"]}")},
			{TEXT("joinrequest.rejected"), TEXT("{\"partyId\":\"P1\",\"rejectionType\":2,\"resultParam\":\"\"}")},
			{TEXT("joinacknowledged"), TEXT("{\"partyId\":\"P1\"}")},
			{TEXT("joinacknowledged.response"), TEXT("{\"partyId\":\"P1\"}")},
			{TEXT("leaverequest"), TEXT("{\"partyId\":\"P1\"}")},
			{TEXT("leaverequest.response"), TEXT("{\"partyId\":\"P1\",\"success\":true}")},
			{TEXT("memberpromoterequest"), TEXT("{\"partyId\":\"P1\",\"actionTargetUserId\":\"bob\"}")},
			{TEXT("memberpromoterequest.response"), TEXT("{\"partyId\":\"P1\",\"actionTargetUserId\":\"bob\",\"memberActionRequestResult\":1}")},
			{TEXT("memberkickrequest"), TEXT("{\"partyId\":\"P1\",\"actionTargetUserId\":\"bob\"}")},
			{TEXT("memberkickrequest.response"), TEXT("{\"partyId\":\"P1\",\"actionTargetUserId\":\"bob\",\"memberActionRequestResult\":1}")},
			{TEXT("memberjoined"), TEXT("{\"partyId\":\"P1\",\"newMemberId\":\"bob\",\"newMemberDisplayName\":\"Bob\",\"newMemberPlatform\":\"win\",\"newMemberXmppResource\":\"r\"}")},
			{TEXT("memberexited"), TEXT("{\"partyId\":\"P1\",\"memberId\":\"bob\",\"reason\":1}")},
			{TEXT("memberpromoted"), TEXT("{\"partyId\":\"P1\",\"promotedMemberUserId\":\"bob\"}")},
			{TEXT("updatepartyconfiguration"), TEXT("{\"partyId\":\"P1\",") + Config + TEXT("}")},
			{TEXT("data"), TEXT("{\"partyId\":\"P1\",\"payload\":\"{}\"}")},
			{TEXT("memberdata"), TEXT("{\"partyId\":\"P1\",\"payload\":\"{}\"}")},
		};
	}

	static FString ReceivedLine(const FString& Type, const FPartyPeer& To)
	{
		return FString::Printf(TEXT("FOnlinePartySystemKovo::XmppMessage OnReceived success type=%s user=%s from="), *Type, *To.Connection->GetUserJid().GetFullPath());
	}

	static FString FailureLine(bool bSameClient, const FString& Error, const FString& Type, const FPartyPeer& To, const FXmppUserJid& From)
	{
		return FString::Printf(TEXT("FOnlinePartySystemKovo::XmppMessage OnReceived failure sameclient=%s error=%s type=%s user=%s from=%s payload="),
			bSameClient ? TEXT("true") : TEXT("false"), *Error, *Type, *To.Connection->GetUserJid().GetFullPath(), *From.GetFullPath());
	}

	FString Key;
	FString Password;
};
} // namespace

TEST_F(FPartyTransportTest, EveryTypeTravelsBetweenTwoUsersAndComesBackWhenSelfAddressed)
{
	FPartyPeer& Ann = AddPeer();
	FPartyPeer& Bob = AddPeer();
	const TArray<TPair<FString, FString>> Payloads = ValidPayloads();
	ASSERT_EQ(Payloads.Num(), 19);
	for (const TPair<FString, FString>& Entry : Payloads)
	{
		const FString Type = PartyType(*Entry.Key);
		const TSharedPtr<FPartyMessageKovo> Record = CreatePartyMessageRecord(PartyMessageTypesKovo::FromString(Type));
		ASSERT_TRUE(Record.IsValid()) << Utf8(Type);
		ASSERT_TRUE(Record->FromJson(Entry.Value)) << Utf8(Type);
		ASSERT_TRUE(Record->IsValid()) << Utf8(Type);
		EXPECT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*Ann.Party, Ann.UserId(), Bob.UserId(), *Record, Bob.Resource())) << Utf8(Type);
		EXPECT_TRUE(Pump([&] { return Log.HasLine(ReceivedLine(Type, Bob)); })) << Utf8(Type);
		const bool bData = Entry.Key == TEXT("data") || Entry.Key == TEXT("memberdata");
		const FString SendLine = FString::Printf(TEXT("FOnlinePartySystemKovo::XmppMessage Send        success type=%s user=%s to=%s"), *Type, *Ann.Id, *Bob.Id);
		EXPECT_TRUE(Log.HasLine(SendLine + (bData ? TEXT("") : TEXT(" payload=")), ELogVerbosity::Verbose)) << Utf8(Type);
		if (bData)
		{
			// Data is frequent: its payload only at VeryVerbose, in a line of its own.
			EXPECT_TRUE(Log.HasLine(ReceivedLine(Type, Bob) + Ann.Connection->GetUserJid().GetFullPath(), ELogVerbosity::Verbose));
			EXPECT_FALSE(Log.HasLine(ReceivedLine(Type, Bob) + Ann.Connection->GetUserJid().GetFullPath() + TEXT(" payload")));
		}
	}
	EXPECT_TRUE(Log.HasLine(TEXT("OnReceived success payload={\"partyId\":\"P1\",\"payload\":\"{}\"}"), ELogVerbosity::VeryVerbose));
	EXPECT_TRUE(Log.HasLine(TEXT("\"password\":\"[REDACTED]\",\"accessKey\":\"[REDACTED]\"")));

	// Requests to oneself go round the server to one's own resource.
	FPartyLeaveRequestMessageKovo Leave(TEXT("P1"));
	EXPECT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*Ann.Party, Ann.UserId(), Ann.UserId(), Leave, Ann.Resource()));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(ReceivedLine(Leave.GetType(), Ann) + Ann.Connection->GetUserJid().GetFullPath()); }));
	ExpectNoSecretsInLog();
}

TEST_F(FPartyTransportTest, TheReceivePathGatesByApplicationAndDomainAndRefusesMalformedRecords)
{
	FPartyPeer& Bob = AddPeer();
	FRawUser& Same = AddRawUser(FString());
	FRawUser& Other = AddRawUser(TEXT("OtherGame"));

	TMap<FString, FString> Valid;
	for (const TPair<FString, FString>& Entry : ValidPayloads())
	{
		Valid.Add(Entry.Key, Entry.Value);
	}
	struct FCase
	{
		FRawUser* From;
		FString Type;
		FString Payload;
		// Empty: accepted and dispatched.
		FString Error;
	};
	const FString JoinRequest = PartyType(TEXT("joinrequest"));
	const FString Invitation = PartyType(TEXT("invitation"));
	const FString Rejected = PartyType(TEXT("joinrequest.rejected"));
	const FCase Cases[] = {
		{&Other, JoinRequest, Valid[TEXT("joinrequest")], FString::Printf(TEXT("unknown message of type %s from %s"), *JoinRequest, *Other.Id)},
		{&Other, Invitation, Valid[TEXT("invitation")], FString()},
		{&Other, PartyType(TEXT("invitationresponse")), Valid[TEXT("invitationresponse")], FString()},
		{&Same, JoinRequest.ToUpper(), Valid[TEXT("joinrequest")], FString::Printf(TEXT("unknown message of type %s from %s"), *JoinRequest.ToUpper(), *Same.Id)},
		{&Same, PartyType(TEXT("createrequest")), TEXT("{\"partyId\":\"P1\"}"), FString::Printf(TEXT("unknown message of type %s from %s"), *PartyType(TEXT("createrequest")), *Same.Id)},
		{&Same, PartyType(TEXT("createrequest.approved")), TEXT("{\"partyId\":\"P1\"}"), FString::Printf(TEXT("unknown message of type %s from %s"), *PartyType(TEXT("createrequest.approved")), *Same.Id)},
		{&Same, PartyType(TEXT("nosuchtype")), TEXT("{\"partyId\":\"P1\"}"), FString::Printf(TEXT("unknown message of type %s from %s"), *PartyType(TEXT("nosuchtype")), *Same.Id)},
		{&Same, JoinRequest, Valid[TEXT("joinrequest")].Replace(TEXT(",\"buildid\":\"7\""), TEXT("")), FString::Printf(TEXT("malformed message of type %s from %s for party P1"), *JoinRequest, *Same.Id)},
		{&Same, JoinRequest, Valid[TEXT("joinrequest")].Replace(TEXT("buildid"), TEXT("buildId")), FString::Printf(TEXT("malformed message of type %s from %s for party P1"), *JoinRequest, *Same.Id)},
		{&Same, Rejected, TEXT("{\"partyId\":\"P1\",\"rejectionType\":4,\"resultParam\":\"\"}"), FString::Printf(TEXT("malformed message of type %s from %s for party P1"), *Rejected, *Same.Id)},
		{&Same, Rejected, TEXT("{\"partyId\":\"P1\",\"rejectionType\":2,\"resultParam\":\"\"}"), FString()},
		{&Same, Invitation, Valid[TEXT("invitation")].Replace(TEXT("\"partyTypeId\":1"), TEXT("\"partyTypeId\":0")), FString::Printf(TEXT("malformed message of type %s from %s for party P1"), *Invitation, *Same.Id)},
		{&Same, PartyType(TEXT("data")), TEXT("not json at all"), FString::Printf(TEXT("malformed message of type %s from %s for party "), *PartyType(TEXT("data")), *Same.Id)},
	};
	for (const FCase& Case : Cases)
	{
		Log.Clear();
		ASSERT_TRUE(RawSend(*Case.From, Bob, Case.Type, Case.Payload));
		FString AppId;
		FString Platform;
		FXmppUserJid::ParseResource(Case.From->Connection->GetUserJid().Resource, AppId, Platform);
		const FString Expected = Case.Error.IsEmpty() ? ReceivedLine(Case.Type, Bob) + Case.From->Connection->GetUserJid().GetFullPath()
													  : FailureLine(AppId == AppName, Case.Error, Case.Type, Bob, Case.From->Connection->GetUserJid());
		EXPECT_TRUE(Pump([&] { return Log.HasLine(Expected, Case.Error.IsEmpty() ? ELogVerbosity::Verbose : ELogVerbosity::Warning); }))
			<< Utf8(Case.Type) << " from " << Utf8(Case.From->Id) << ": no line " << Utf8(Expected) << "\n" << Utf8(Log.GetText());
	}

	// A sender of another domain is nobody's party member, whatever its id and application.
	{
		Log.Clear();
		const FXmppUserJid Foreign(Same.Id, FString(FXmppServerFixture::Shared().GetSecondDomain()), Same.Connection->GetUserJid().Resource);
		const TSharedRef<FXmppMessage, ESPMode::ThreadSafe> Message = MakeShared<FXmppMessage, ESPMode::ThreadSafe>();
		Message->FromJid = Foreign;
		Message->Type = Invitation;
		Message->Payload = Valid[TEXT("invitation")];
		FOnlinePartySystemKovoTestAccess::Receive(*Bob.Party, Bob.Connection.ToSharedRef(), Foreign, Message);
		EXPECT_TRUE(Log.HasLine(FailureLine(true, FString::Printf(TEXT("unknown message of type %s from %s"), *Invitation, *Same.Id), Invitation, Bob, Foreign),
			ELogVerbosity::Warning));
	}

	// Outside the namespace: not the party's, nothing is written. The marker after it shows it arrived.
	Log.Clear();
	ASSERT_TRUE(RawSend(Same, Bob, TEXT("com.dravikgames.friends.core.apiobjects.Friend"), TEXT("{\"partyId\":\"P1\"}")));
	ASSERT_TRUE(RawSend(Same, Bob, PartyType(TEXT("joinacknowledged")), TEXT("{\"partyId\":\"P1\"}")));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(ReceivedLine(PartyType(TEXT("joinacknowledged")), Bob)); }));
	EXPECT_FALSE(Log.HasLine(TEXT("apiobjects.Friend")));
	ExpectNoSecretsInLog();
}

TEST_F(FPartyTransportTest, APeersFloodOfRefusedMessagesGivesAFewLinesPerKindAndThenASummary)
{
	KovoTesting::FScopedManualClock Clock;
	FPartyPeer& Bob = AddPeer();
	FRawUser& Same = AddRawUser(FString());
	FRawUser& Other = AddRawUser(FString());
	// Time stands still while the flood comes in: the limiter's interval passes only when told.
	PumpManualStep = 0.0;

	const FString Unknown = PartyType(TEXT("nosuchtype"));
	const FString JoinRequest = PartyType(TEXT("joinrequest"));
	const FString Promoted = PartyType(TEXT("memberpromoted"));
	const FString Marker = PartyType(TEXT("joinacknowledged"));
	auto Flood = [&](FRawUser& From, const FString& Type, const FString& Payload, int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			ASSERT_TRUE(RawSend(From, Bob, Type, Payload.Replace(TEXT("#"), *FString::FromInt(Index))));
		}
	};
	auto WaitForMarker = [&](FRawUser& From)
	{
		const int32 Before = Log.CountLines(ReceivedLine(Marker, Bob) + From.Connection->GetUserJid().GetFullPath());
		ASSERT_TRUE(RawSend(From, Bob, Marker, TEXT("{\"partyId\":\"P1\"}")));
		ASSERT_TRUE(Pump([&] { return Log.CountLines(ReceivedLine(Marker, Bob) + From.Connection->GetUserJid().GetFullPath()) > Before; }));
	};
	auto Lines = [&](const FString& Error) { return Log.CountLines(TEXT("XmppMessage OnReceived failure sameclient=true error=") + Error, ELogVerbosity::Warning); };

	Flood(Same, Unknown, TEXT("{\"partyId\":\"P#\"}"), 12);
	Flood(Same, JoinRequest, TEXT("{\"partyId\":\"P#\"}"), 3);
	Flood(Same, Promoted, TEXT("{\"partyId\":\"P#\",\"promotedMemberUserId\":\"bob\"}"), 9);
	Flood(Other, Unknown, TEXT("{\"partyId\":\"P#\"}"), 2);
	WaitForMarker(Same);
	WaitForMarker(Other);

	// Per kind and sender: the first five of a flood, every one of a kind or sender that stays below.
	const FString UnknownError = FString::Printf(TEXT("unknown message of type %s from "), *Unknown);
	EXPECT_EQ(Lines(UnknownError + Same.Id + TEXT(" type=")), 5);
	EXPECT_EQ(Lines(FString::Printf(TEXT("malformed message of type %s from %s for party P"), *JoinRequest, *Same.Id)), 3);
	EXPECT_EQ(Lines(UnknownError + Other.Id + TEXT(" type=")), 2);
	// A handler's refusal of a sender's flood, the same way.
	const FString PromotedRefusal = FString::Printf(TEXT("OnPartyMemberPromotedMessageReceived unhandled. user(%s)"), *Bob.Id);
	EXPECT_EQ(Log.CountLines(PromotedRefusal, ELogVerbosity::Warning), 5);
	EXPECT_FALSE(Log.HasLine(TEXT("Held back")));

	// Once the interval has passed, the tick writes what was held back, one line per kind and sender.
	Clock.Advance(10.0);
	Bob.Party->Tick(0.0f);
	const FString SameAddress = Same.Id + TEXT("@") + Same.Connection->GetUserJid().Domain;
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("Held back 7 more lines of \"XmppMessage OnReceived failure, unknown message of type other\" from %s"), *SameAddress),
		ELogVerbosity::Warning)) << Utf8(Log.GetText());
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("Held back 4 more lines of \"FOnlinePartySystemKovo::OnPartyMemberPromotedMessageReceived unhandled. user(%%s) error(%%s)\" from %s"), *Same.Id),
		ELogVerbosity::Warning));
	EXPECT_EQ(Log.CountLines(TEXT("Held back")), 2);

	// A sender quiet for the interval is heard afresh.
	Flood(Same, Unknown, TEXT("{\"partyId\":\"Q#\"}"), 1);
	WaitForMarker(Same);
	EXPECT_EQ(Lines(UnknownError + Same.Id + TEXT(" type=")), 6);
	ExpectNoSecretsInLog();
}

TEST_F(FPartyTransportTest, APartyWideSendAddressesTheMembersThatCanHearIt)
{
	FPartyPeer& Ann = AddPeer();
	FRawUser* Users[5];
	for (FRawUser*& User : Users)
	{
		User = &AddRawUser(FString());
	}
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(Ann, TEXT("P1"), Ann.Id, {&Ann});
	const EPartyMemberStateKovo States[] = {EPartyMemberStateKovo::Active, EPartyMemberStateKovo::Pending, EPartyMemberStateKovo::Disconnecting,
		EPartyMemberStateKovo::Kicking, EPartyMemberStateKovo::Removing};
	for (int32 Index = 0; Index < 5; ++Index)
	{
		AddMember(*Party, Users[Index]->Id, Users[Index]->Connection->GetUserJid().Resource, States[Index]);
	}

	struct FCase
	{
		bool bSkipSelf;
		int32 Excluded;
		bool bAnnHears;
		TArray<int32> Hearing;
	};
	const FCase Cases[] = {
		{false, -1, true, {0, 3, 4}},
		{true, -1, false, {0, 3, 4}},
		{false, 3, true, {0, 4}},
	};
	int32 Round = 0;
	for (const FCase& Case : Cases)
	{
		++Round;
		for (FRawUser* User : Users)
		{
			User->Received.Empty();
		}
		Log.Clear();
		FPartyMemberJoinedMessageKovo Message(FString::Printf(TEXT("P%d"), Round));
		Message.NewMemberId = TEXT("someone");
		Message.NewMemberDisplayName = TEXT("Someone");
		const FUniqueNetIdString Excluded(Case.Excluded >= 0 ? Users[Case.Excluded]->Id : FString());
		ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::SendToParty(*Ann.Party, Ann.UserId(), *Party, Message, Case.bSkipSelf, Excluded));
		EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::XmppMessage SendToParty success type=%s user=%s to=all payload="), *Message.GetType(), *Ann.Id), ELogVerbosity::Verbose));
		// A marker to everyone afterwards: whoever has it has had all that was sent before.
		FPartyJoinAcknowledgedMessageKovo Marker(TEXT("marker"));
		for (FRawUser* User : Users)
		{
			ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*Ann.Party, Ann.UserId(), FUniqueNetIdString(User->Id), Marker, User->Connection->GetUserJid().Resource));
		}
		ASSERT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*Ann.Party, Ann.UserId(), Ann.UserId(), Marker, Ann.Resource()));
		ASSERT_TRUE(Pump([&] {
			for (FRawUser* User : Users)
			{
				if (!User->Received.ContainsByPredicate([](const FXmppMessage& M) { return M.Payload.Contains(TEXT("marker")); }))
				{
					return false;
				}
			}
			return Log.HasLine(ReceivedLine(Marker.GetType(), Ann));
		}));
		for (int32 Index = 0; Index < 5; ++Index)
		{
			const bool bHeard = Users[Index]->Received.ContainsByPredicate([&](const FXmppMessage& M) { return M.Type == Message.GetType(); });
			EXPECT_EQ(bHeard, Case.Hearing.Contains(Index)) << "round " << Round << " user " << Index;
		}
		EXPECT_EQ(Log.HasLine(ReceivedLine(Message.GetType(), Ann)), Case.bAnnHears) << "round " << Round;
	}

	// Nobody to address is no failure.
	TSharedRef<FOnlinePartyInfoKovo> Alone = AddParty(Ann, TEXT("P9"), Ann.Id, {&Ann});
	EXPECT_TRUE(FOnlinePartySystemKovoTestAccess::SendToParty(*Ann.Party, Ann.UserId(), *Alone, FPartyJoinAcknowledgedMessageKovo(TEXT("P9")), true, FUniqueNetIdString()));
}

TEST_F(FPartyTransportTest, IdsThatWouldChangeTheAddressAreNotSentToAndOneFailureFailsThePartyWideSend)
{
	FPartyPeer& Ann = AddPeer();
	FRawUser& Cat = AddRawUser(FString());
	TSharedRef<FOnlinePartyInfoKovo> Party = AddParty(Ann, TEXT("P1"), Ann.Id, {&Ann});
	AddMember(*Party, TEXT("has space"), TEXT("r"));
	AddMember(*Party, Cat.Id, Cat.Connection->GetUserJid().Resource);
	AddMember(*Party, TEXT("victim@elsewhere.test"), TEXT("r"));

	FPartyUpdateInfoMessageKovo Update(*Party);
	Update.Password = Password;
	Update.AccessKey = Key;
	EXPECT_FALSE(FOnlinePartySystemKovoTestAccess::SendToParty(*Ann.Party, Ann.UserId(), *Party, Update, true, FUniqueNetIdString()));
	EXPECT_EQ(Log.CountLines(FString::Printf(TEXT("FOnlinePartySystemKovo::XmppMessage SendToParty failure type=%s user=%s to=all payload="), *Update.GetType(), *Ann.Id), ELogVerbosity::Warning), 1);
	EXPECT_TRUE(Log.HasLine(TEXT("\"password\":\"[REDACTED]\",\"accessKey\":\"[REDACTED]\"")));
	// The member between the two refused ones still got it, with the secrets the log did not show.
	// It comes first: the party's own configuration message once its room is up may follow.
	ASSERT_TRUE(Pump([&] { return Cat.Received.Num() >= 1; }));
	EXPECT_TRUE(Cat.Received[0].Type == Update.GetType()) << Cat.Received[0].Type.ToUtf8();
	EXPECT_TRUE(Cat.Received[0].Payload.Contains(Password));
	EXPECT_TRUE(Cat.Received[0].Payload.Contains(Key));

	struct FCase
	{
		const TCHAR* Id;
		const TCHAR* Resource;
		bool bSent;
	};
	const FCase Cases[] = {
		{TEXT(""), TEXT(""), false},
		{TEXT("a@b"), TEXT(""), false},
		{TEXT("a/b"), TEXT(""), false},
		{TEXT("a\tb"), TEXT(""), false},
		{TEXT("a\x01"), TEXT(""), false},
		{TEXT("0123456789abcdef0123456789abcdef"), TEXT("V2:App:win:x"), true},
		{TEXT("0123456789abcdef0123456789abcdef"), TEXT("r\x01"), false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FOnlinePartySystemKovoTestAccess::Send(*Ann.Party, Ann.UserId(), FUniqueNetIdString(Case.Id), FPartyJoinAcknowledgedMessageKovo(TEXT("P1")), Case.Resource), Case.bSent)
			<< Utf8(Case.Id) << " " << Utf8(Case.Resource);
	}

	// Without the member's resource the control character never reaches the address.
	{
		FScopedCVar Bare(TEXT("OSS.UsePartyMemberJidResource"), 0);
		Cat.Received.Empty();
		EXPECT_TRUE(FOnlinePartySystemKovoTestAccess::Send(*Ann.Party, Ann.UserId(), FUniqueNetIdString(Cat.Id), FPartyJoinAcknowledgedMessageKovo(TEXT("bare")), TEXT("r\x01")));
		EXPECT_TRUE(Pump([&] { return Cat.Received.ContainsByPredicate([](const FXmppMessage& M) { return M.Payload.Contains(TEXT("\"bare\"")); }); }));
	}

	// A user without a connection: nothing is set, nothing is sent.
	Log.Clear();
	EXPECT_FALSE(FOnlinePartySystemKovoTestAccess::Send(*Ann.Party, FUniqueNetIdString(TEXT("nobody")), Ann.UserId(), Update, FString()));
	EXPECT_TRUE(Log.HasLine(FString::Printf(TEXT("FOnlinePartySystemKovo::XmppMessage Send        failure type= user=nobody to=%s payload="), *Ann.Id), ELogVerbosity::Warning));
	EXPECT_FALSE(FOnlinePartySystemKovoTestAccess::SendToParty(*Ann.Party, FUniqueNetIdString(TEXT("nobody")), *Party, Update, true, FUniqueNetIdString()));
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::XmppMessage SendToParty failure type= user=nobody to=all payload="), ELogVerbosity::Warning));
	ExpectNoSecretsInLog();
}

TEST_F(FPartyTransportTest, EachLocalUsersConnectionIsHeardUntilItIsRemoved)
{
	FPartyPeer& Ann = AddPeer();
	FRawUser& Sender = AddRawUser(FString());
	// A second local user of Ann's subsystem, with a connection of its own.
	FString DanPassword;
	const FString DanId = NewAccount(DanPassword);
	Ann.Identity->AddLoggedInUser(1, DanId, DanPassword);
	const IXmppConnectionPtr Dan = Ann.Subsystem->CreateXmppConnection(FUniqueNetIdString(DanId), false);
	ASSERT_TRUE(Dan.IsValid());
	UnhookInitIdentity(Ann, Dan.ToSharedRef());
	ASSERT_TRUE(LogIn(Dan.ToSharedRef(), DanId, DanPassword));
	EXPECT_EQ(FOnlinePartySystemKovoTestAccess::NumBoundConnections(*Ann.Party), 2);
	// Told twice of one connection, it still hears each message once.
	Ann.Party->HandleXmppConnectionCreated(Dan.ToSharedRef());
	EXPECT_EQ(FOnlinePartySystemKovoTestAccess::NumBoundConnections(*Ann.Party), 2);

	FPartyPeer DanPeer;
	DanPeer.Id = DanId;
	DanPeer.Connection = Dan;
	const FString Type = PartyType(TEXT("joinacknowledged"));
	ASSERT_TRUE(RawSend(Sender, Ann, Type, TEXT("{\"partyId\":\"ToAnn\"}")));
	ASSERT_TRUE(RawSend(Sender, DanPeer, Type, TEXT("{\"partyId\":\"ToDan\"}")));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(ReceivedLine(Type, Ann)) && Log.HasLine(ReceivedLine(Type, DanPeer)); }));
	// One more to Dan, then a marker on the same stream: once the marker is in, so is the other.
	const FString MarkerType = PartyType(TEXT("joinacknowledged.response"));
	ASSERT_TRUE(RawSend(Sender, DanPeer, Type, TEXT("{\"partyId\":\"After\"}")));
	ASSERT_TRUE(RawSend(Sender, DanPeer, MarkerType, TEXT("{\"partyId\":\"Marker\"}")));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(ReceivedLine(MarkerType, DanPeer)); }));
	EXPECT_EQ(Log.CountLines(ReceivedLine(Type, DanPeer)), 2);

	// Pending operations of the user whose connection goes are answered with their no-answer
	// codes; the other user's stay.
	TArray<FString> Results;
	const TSharedRef<const FOnlinePartyIdKovo> PartyId = MakeShared<const FOnlinePartyIdKovo>(TEXT("P1"));
	const FUniqueNetIdRef DanRef = MakeShared<const FUniqueNetIdString>(DanId);
	const FUniqueNetIdRef AnnRef = MakeShared<const FUniqueNetIdString>(Ann.Id);
	FOnlinePartySystemKovo& System = *Ann.Party;
	FOnlinePartySystemKovoTestAccess::PendingLeaveOps(System).Add(TEXT("P1"), FPartyPendingLeaveOpKovo(DanRef, PartyId,
		FOnLeavePartyComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, int32 R) { Results.Add(FString::Printf(TEXT("leave %d"), R)); })));
	FOnlinePartySystemKovoTestAccess::PendingLeaveOps(System).Add(TEXT("P2"), FPartyPendingLeaveOpKovo(AnnRef, PartyId,
		FOnLeavePartyComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, int32 R) { Results.Add(FString::Printf(TEXT("ann leave %d"), R)); })));
	FOnlinePartySystemKovoTestAccess::PendingCreateOps(System).Add(TEXT("P1"), FPartyPendingCreateOpKovo(DanRef, PartyId,
		FOnCreatePartyComplete::CreateLambda([&](const FUniqueNetId&, const TSharedPtr<const FOnlinePartyId>&, int32 R) { Results.Add(FString::Printf(TEXT("create %d"), R)); })));
	FOnlinePartySystemKovoTestAccess::PendingJoinOps(System).Add(TEXT("P1"), FPartyPendingJoinOpKovo(DanRef, PartyId,
		FOnJoinPartyComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, int32 R, int32 Reason) { Results.Add(FString::Printf(TEXT("join %d %d"), R, Reason)); })));
	FOnlinePartySystemKovoTestAccess::PendingKickOps(System).FindOrAdd(TEXT("P1")).Add(TEXT("eve"), FPartyPendingKickOpKovo(DanRef, PartyId,
		FOnKickPartyMemberComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& M, int32 R) { Results.Add(FString::Printf(TEXT("kick %s %d"), *M.ToString(), R)); })));
	FPartyPendingPromoteOpKovo Promote(DanRef, PartyId,
		FOnPromotePartyMemberComplete::CreateLambda([&](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& M, int32 R) { Results.Add(FString::Printf(TEXT("promote %s %d"), *M.ToString(), R)); }));
	Promote.TargetMemberId = MakeShared<const FUniqueNetIdString>(TEXT("fay"));
	FOnlinePartySystemKovoTestAccess::PendingPromoteOps(System).Add(TEXT("P1"), Promote);

	Ann.Subsystem->RemoveXmppConnection(FUniqueNetIdString(DanId));
	EXPECT_EQ(FOnlinePartySystemKovoTestAccess::NumBoundConnections(System), 1);
	EXPECT_EQ(Results, (TArray<FString>{TEXT("leave -94"), TEXT("create -95"), TEXT("join -87 0"), TEXT("kick eve -94"), TEXT("promote fay -92")}));
	EXPECT_EQ(FOnlinePartySystemKovoTestAccess::PendingLeaveOps(System).Num(), 1);
	EXPECT_EQ(FOnlinePartySystemKovoTestAccess::PendingKickOps(System).Num(), 0);
	// Its completion refers to this test's locals.
	FOnlinePartySystemKovoTestAccess::PendingLeaveOps(System).Empty();

	// Ann's connection is still heard.
	Log.Clear();
	ASSERT_TRUE(RawSend(Sender, Ann, Type, TEXT("{\"partyId\":\"Again\"}")));
	EXPECT_TRUE(Pump([&] { return Log.HasLine(ReceivedLine(Type, Ann)); }));
}
