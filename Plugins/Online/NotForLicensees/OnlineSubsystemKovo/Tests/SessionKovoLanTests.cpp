// LAN sessions: two hosts and a searcher on loopback UDP, the answer packet, hostile answers.
#include "SessionKovoTestFixture.h"

#include "LANBeacon.h"
#include "Misc/App.h"
#include "NboSerializerKovo.h"
#include "SocketSubsystem.h"
#include "Sockets.h"

using namespace KovoSessionTests;

class FOnlineSessionKovoTestAccess
{
public:
	// Null when the sessions object has no beacon, for instance after its last LAN session was
	// destroyed, so tests check the pointer where that can happen.
	static FLANSession* Beacon(FOnlineSessionKovo& Sessions) { return Sessions.LANSession; }
	static TSharedPtr<FOnlineSessionSearch>& CurrentSearch(FOnlineSessionKovo& Sessions) { return Sessions.CurrentSessionSearch; }
};

namespace
{
	/** A UDP port no one here uses now. */
	int32 FreeUdpPort()
	{
		ISocketSubsystem* Sockets = ISocketSubsystem::Get();
		FSocket* Probe = Sockets->CreateUdpSocket(TEXT("probe"));
		// Binding to port 0 lets the system pick an unused port, which GetPortNo then reports.
		Probe->Bind(FInternetAddr(0x7F000001u, 0));
		const int32 Port = Probe->GetPortNo();
		// The probe has to be closed before the number is handed out, or it would still occupy the
		// port that the beacons are to use.
		Sockets->DestroySocket(Probe);
		return Port;
	}

	// Settings shared by the LAN tests. Join in progress is off, so starting such a session
	// silences its beacon.
	FOnlineSessionSettings LanSettings()
	{
		FOnlineSessionSettings Settings;
		Settings.bIsLANMatch = true;
		Settings.bShouldAdvertise = true;
		Settings.NumPublicConnections = 4;
		Settings.bAllowJoinInProgress = false;
		Settings.Set(FName(TEXT("MapName")), FString(TEXT("DM-Deck")), EOnlineDataAdvertisementType::ViaOnlineService);
		// Must never show up at a searcher; the tests detect a leak by counting one setting per
		// result instead of two.
		Settings.Set(FName(TEXT("Secret")), FString(TEXT("local")), EOnlineDataAdvertisementType::DontAdvertise);
		return Settings;
	}

	/** A host process of its own: a subsystem with one logged-in user. */
	struct FLanHost
	{
		FOnlineSubsystemKovoPtr Subsystem;
		TSharedPtr<KovoRequestTests::FTestIdentityKovo, ESPMode::ThreadSafe> Identity;
		FOnlineSessionKovoPtr Sessions;

		FLanHost(const TCHAR* Instance, const TCHAR* Account)
		{
			// Each host needs an instance name of its own, since several subsystems live side by
			// side in this one process.
			Subsystem = MakeShared<FOnlineSubsystemKovo>(FName(Instance));
			// Google Test's fatal assertions return from the function and cannot be used in a
			// constructor, hence EXPECT_TRUE.
			EXPECT_TRUE(Subsystem->Init());
			Identity = MakeShared<KovoRequestTests::FTestIdentityKovo>(Subsystem.Get());
			// Installed before the login and before any session is created, so that the host acts
			// as the account given here.
			FOnlineSubsystemKovoTestAccess::Identity(*Subsystem) = Identity;
			Identity->AddLoggedInUser(0, Account, TEXT("lan-host-token"));
			Sessions = StaticCastSharedPtr<FOnlineSessionKovo>(Subsystem->GetSessionInterface());
			Subsystem->Tick(0.0f);
		}
		~FLanHost()
		{
			// The host gives up its own references to sessions and identity first, so it keeps
			// neither alive past the shutdown.
			Sessions.Reset();
			Identity.Reset();
			Subsystem->Shutdown();
		}
	};
}

class FSessionLanTest : public FSessionKovoTest
{
protected:
	FString ExtraIni() const override
	{
		return FString::Printf(TEXT("[LANSession]\nLanAnnouncePort=%d\nBroadcastAddress=127.255.255.255\nLanQueryTimeout=2.0\n"), LanPort);
	}

	void SetUp() override
	{
		// The base has to run first, because it provides the Sessions object used below.
		FSessionKovoTest::SetUp();
		// The build id belongs to the whole process: it marks the sessions made here and decides
		// which answers a search accepts. TearDown sets it back to 0 for the tests that follow.
		FApp::SetBuildUniqueId(77);
		Sessions->AddOnFindSessionsCompleteDelegate_Handle(
			FOnFindSessionsCompleteDelegate::CreateLambda([this](bool bOk) { Events.Add(FString::Printf(TEXT("Find %d"), bOk ? 1 : 0)); }));
	}

	void TearDown() override
	{
		FApp::SetBuildUniqueId(0);
		FSessionKovoTest::TearDown();
	}

	/** Starts a LAN search and returns it; the beacon then waits for answers. */
	TSharedRef<FOnlineSessionSearch> StartLanSearch()
	{
		TSharedRef<FOnlineSessionSearch> Search = MakeShared<FOnlineSessionSearch>();
		Search->bIsLanQuery = true;
		EXPECT_TRUE(Sessions->FindSessions(0, Search));
		return Search;
	}

	// Chosen while the fixture object is constructed, before SetUp runs, so the number is ready
	// for the ini text.
	int32 LanPort = FreeUdpPort();
};

// Host A offers one session and host B two over a single beacon, so a query should bring three
// results. The second half checks when a host's beacon falls silent, goes on or disappears.
TEST_F(FSessionLanTest, TwoHostsAnswerASearcherOnTheLoopback)
{
	FLanHost HostA(TEXT("LanHostA"), TEXT("host-a"));
	FLanHost HostB(TEXT("LanHostB"), TEXT("host-b"));
	ASSERT_TRUE(HostA.Sessions->CreateSession(0, FName(TEXT("Game")), LanSettings()));
	FOnlineSessionSettings Two = LanSettings();
	Two.bAllowJoinInProgress = true;
	ASSERT_TRUE(HostB.Sessions->CreateSession(0, FName(TEXT("Game")), Two));
	ASSERT_TRUE(HostB.Sessions->CreateSession(0, FName(TEXT("Second")), LanSettings()));

	TSharedRef<FOnlineSessionSearch> Search = StartLanSearch();
	// The hosts make progress only when ticked, so the condition itself drives them to read the
	// query and send their answers.
	ASSERT_TRUE(PumpUntil([&] {
		HostA.Subsystem->Tick(0.0f);
		HostB.Subsystem->Tick(0.0f);
		return Search->SearchResults.Num() >= 3;
	}));
	EXPECT_TRUE(Events.IsEmpty()) << "results are reported at the time-out";
	// Moves the clock past the two-second time-out; the tick after it lets the search notice and
	// finish.
	Clock.Advance(2.5);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Find 1")}));
	EXPECT_EQ(Search->SearchState, EOnlineAsyncTaskState::Done);
	ASSERT_EQ(Search->SearchResults.Num(), 3);

	TArray<FString> Owners;
	for (const FOnlineSessionSearchResult& Result : Search->SearchResults)
	{
		Owners.Add(Result.Session.OwningUserId->ToString());
		EXPECT_TRUE(Result.IsValid());
		EXPECT_TRUE(Result.Session.SessionSettings.bIsLANMatch);
		EXPECT_EQ(Result.Session.SessionSettings.BuildUniqueId, 77);
		// Only the advertised setting travels.
		EXPECT_EQ(Result.Session.SessionSettings.Settings.Num(), 1);
		FString Map;
		EXPECT_TRUE(Result.Session.SessionSettings.Get(FName(TEXT("MapName")), Map));
		EXPECT_EQ(Map, FString(TEXT("DM-Deck")));
		EXPECT_EQ(static_cast<const FOnlineSessionInfoKovo&>(*Result.Session.SessionInfo).HostAddr->GetPort(), 7777);
	}
	// UDP answers arrive in no fixed order, so the owners are sorted before they are compared.
	Owners.Sort();
	EXPECT_EQ(Owners, (TArray<FString>{TEXT("host-a"), TEXT("host-b"), TEXT("host-b")}));
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*Sessions)->GetBeaconState(), ELanBeaconState::NotUsingLanBeacon);

	// A host that started a game without join in progress stops answering.
	ASSERT_TRUE(HostA.Sessions->StartSession(FName(TEXT("Game"))));
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*HostA.Sessions)->GetBeaconState(), ELanBeaconState::NotUsingLanBeacon);
	// Destroying one of host B's two LAN sessions keeps its beacon; the last one takes it away.
	ASSERT_TRUE(HostB.Sessions->DestroySession(FName(TEXT("Second"))));
	// The beacon must still exist before its state can be read on the next line; it is shared by
	// both of host B's sessions.
	ASSERT_NE(FOnlineSessionKovoTestAccess::Beacon(*HostB.Sessions), nullptr);
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*HostB.Sessions)->GetBeaconState(), ELanBeaconState::Hosting);
	ASSERT_TRUE(HostB.Sessions->DestroySession(FName(TEXT("Game"))));
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*HostB.Sessions), nullptr);
}

// Finding nobody is still a successful search, reported once with an empty list. On a listen
// server, a search borrows the beacon and has to hand it back to hosting.
TEST_F(FSessionLanTest, ASearchWithoutHostsSucceedsEmptyAtTheTimeOutAndAServerHostsAgain)
{
	TSharedRef<FOnlineSessionSearch> Search = StartLanSearch();
	const FLANSession* Beacon = FOnlineSessionKovoTestAccess::Beacon(*Sessions);
	ASSERT_NE(Beacon, nullptr);
	uint64 Nonce = 0;
	// A running search must have picked a nonce other than zero.
	EXPECT_NE(Beacon->GetNonce(), Nonce);
	Clock.Advance(1.0);
	Subsystem->Tick(0.0f);
	EXPECT_TRUE(Events.IsEmpty());
	// Together with the first step this makes 2.5 seconds; after 1.0 alone the search had to be
	// still open.
	Clock.Advance(1.5);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Find 1")}));
	EXPECT_TRUE(Search->SearchResults.IsEmpty());

	// A server that hosts an advertised LAN session is hosting again after its search.
	Subsystem->SetListenServer(true);
	ASSERT_TRUE(Sessions->CreateSession(0, FName(TEXT("Hosted")), LanSettings()));
	StartLanSearch();
	Clock.Advance(2.5);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(Events, (TArray<FString>{TEXT("Find 1"), TEXT("Create Hosted 1"), TEXT("Find 1")}));
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*Sessions)->GetBeaconState(), ELanBeaconState::Hosting);
	Subsystem->SetListenServer(false);
}

// Starts from one valid packet and damages it in a single way per case. Such an answer must add no
// result, not even a partly filled one.
TEST_F(FSessionLanTest, HostileAnswersAreDroppedWhole)
{
	// A well-formed answer to start from.
	FNamedOnlineSessionKovo Session(FName(TEXT("Game")), LanSettings());
	Session.OwningUserId = MakeShared<FUniqueNetIdString>(TEXT("owner"));
	Session.OwningUserName = TEXT("Owner");
	Session.SessionSettings.BuildUniqueId = 77;
	TSharedRef<FOnlineSessionInfoKovo> Info = MakeShared<FOnlineSessionInfoKovo>(MakeShared<FUniqueNetIdString>(TEXT("0123456789abcdef0123456789abcdef")));
	Info->HostAddr = MakeShared<FInternetAddr>(0x7F000001u, 7777);
	Session.SessionInfo = Info;
	FNboSerializeToBuffer Good(LAN_BEACON_MAX_PACKET_SIZE);
	Sessions->AppendSessionToPacket(Good, &Session);
	ASSERT_FALSE(Good.HasOverflow());
	// The bytes are copied out, so each case can change its own version while the original packet
	// stays intact for the last check.
	const std::vector<uint8> Valid(Good.GetRawBuffer(0), Good.GetRawBuffer(0) + Good.GetByteCount());

	auto Cut = [&](size_t Length) { return std::vector<uint8>(Valid.begin(), Valid.begin() + static_cast<std::ptrdiff_t>(Length)); };
	auto WithTail = [&] {
		std::vector<uint8> Long = Valid;
		Long.push_back(0);
		return Long;
	};
	// Overwrites bytes in place and keeps the length; the offset plus the new bytes must lie
	// within the packet, as std::copy does not check this.
	auto Patched = [&](size_t Offset, std::vector<uint8> Bytes) {
		std::vector<uint8> Copy = Valid;
		std::copy(Bytes.begin(), Bytes.end(), Copy.begin() + static_cast<std::ptrdiff_t>(Offset));
		return Copy;
	};
	// Owner id "owner" (4 + 5), owner name "Owner" (4 + 5), two counts (8), then the session id's length.
	const size_t SessionIdLength = 26;
	struct FCase
	{
		const char* Name;
		std::vector<uint8> Packet;
		bool bKept;
	};
	// Cut(7) ends inside the owner id, after its length and three letters; cutting three bytes off
	// the end splits the last setting's value. The oversized length is 2147483647 and the negative
	// one is -1. The garbled type is found from the end: one byte of advertisement type, seven of
	// "DM-Deck", four of its length, then the type byte. That works because MapName is the one
	// advertised setting.
	const FCase Cases[] = {
		{"valid", Valid, true},
		{"empty", {}, false},
		{"cut in the header fields", Cut(7), false},
		{"cut in the settings", Cut(Valid.size() - 3), false},
		{"one byte too many", WithTail(), false},
		{"owner id longer than the packet", Patched(0, {0x7F, 0xFF, 0xFF, 0xFF}), false},
		{"negative session id length", Patched(SessionIdLength, {0xFF, 0xFF, 0xFF, 0xFF}), false},
		{"garbled setting type", Patched(Valid.size() - 1 - 7 - 4 - 1, {0xEE}), false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TSharedRef<FOnlineSessionSearch> Search = StartLanSearch();
		std::vector<uint8> Copy = Case.Packet;
		// The empty case passes a null pointer with length 0, which the reader has to cope with.
		Sessions->OnValidResponsePacketReceived(Copy.empty() ? nullptr : Copy.data(), static_cast<int32>(Copy.size()));
		EXPECT_EQ(Search->SearchResults.Num(), Case.bKept ? 1 : 0);
		// Each case begins a search of its own, so the running one has to be ended first, and
		// cancelling must succeed after a dropped answer too.
		EXPECT_TRUE(Sessions->CancelFindSessions());
	}
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Dropped a LAN answer of"), ELogVerbosity::Warning));

	// Another build's session, or one without a usable address, is not a result either.
	for (const std::pair<int32, uint32>& Bad : {std::pair<int32, uint32>{78, 0x7F000001u}, std::pair<int32, uint32>{77, 0u}})
	{
		Session.SessionSettings.BuildUniqueId = Bad.first;
		// Info is the same object that Session.SessionInfo points to, so this changes the address
		// in the next packet.
		Info->HostAddr->SetIp(Bad.second);
		FNboSerializeToBuffer Packet(LAN_BEACON_MAX_PACKET_SIZE);
		Sessions->AppendSessionToPacket(Packet, &Session);
		TSharedRef<FOnlineSessionSearch> Search = StartLanSearch();
		Sessions->OnValidResponsePacketReceived(Packet.GetRawBuffer(0), Packet.GetByteCount());
		EXPECT_TRUE(Search->SearchResults.IsEmpty());
		EXPECT_TRUE(Sessions->CancelFindSessions());
	}
	// Without a search an answer has nowhere to go.
	Sessions->OnValidResponsePacketReceived(Good.GetRawBuffer(0), Good.GetByteCount());
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Failed to create new online game settings object"), ELogVerbosity::Warning));
}

// Fixes the wire layout byte by byte, since hosts and searchers must agree on it. Integers take
// four bytes with the highest first, so 77 appears as 0, 0, 0, 77. The Local setting is absent and
// is not counted.
TEST_F(FSessionLanTest, TheAnswerPacketKeepsItsFieldOrder)
{
	FOnlineSessionSettings Settings;
	Settings.bShouldAdvertise = true;
	Settings.bIsLANMatch = true;
	Settings.NumPublicConnections = 2;
	Settings.BuildUniqueId = 77;
	Settings.Set(FName(TEXT("Mode")), static_cast<int32>(3), EOnlineDataAdvertisementType::ViaOnlineService);
	Settings.Set(FName(TEXT("Local")), static_cast<int32>(4), EOnlineDataAdvertisementType::DontAdvertise);
	FNboSerializeToBuffer Packet(LAN_BEACON_MAX_PACKET_SIZE);
	Sessions->AppendSessionSettingsToPacket(Packet, &Settings);
	const std::vector<uint8> Bytes(Packet.GetRawBuffer(0), Packet.GetRawBuffer(0) + Packet.GetByteCount());
	EXPECT_EQ(Bytes, (std::vector<uint8>{0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 77, 0, 0, 0, 1, 0, 0, 0, 4, 'M', 'o', 'd', 'e',
						  1, 0, 0, 0, 3, 2}));

	// Two entries of one name leave one setting, and the count says otherwise.
	std::vector<uint8> Twice = Bytes;
	// Byte 25 is the low byte of the settings count and the one entry starts at 26. Raising the
	// count to 2 and appending that entry again gives a packet whose length is consistent but
	// whose name repeats; the second entry lands on the first, leaving one setting and a warning.
	Twice[25] = 2;
	Twice.insert(Twice.end(), Bytes.begin() + 26, Bytes.end());
	FOnlineSessionSettings Read;
	FNboSerializeFromBuffer Reader(Twice.data(), static_cast<int32>(Twice.size()));
	Sessions->ReadGameSettingsFromPacket(Reader, &Read);
	EXPECT_EQ(Read.Settings.Num(), 1);
	EXPECT_TRUE(Read.bShouldAdvertise);
	EXPECT_TRUE(Read.bIsLANMatch);
	EXPECT_FALSE(Read.bAllowJoinInProgress);
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Number of advertised settings read mismatch ReadGameSettingsFromPacket()"), ELogVerbosity::Warning));
}

// On a listen server, ending an advertised LAN game opens it to queries again with a fresh session
// id. Without the server role it ends and the beacon remains silent.
TEST_F(FSessionLanTest, EndingAnAdvertisedLanGameOnAServerHostsItAgainUnderANewId)
{
	Subsystem->SetListenServer(true);
	const FName Name(TEXT("Lan"));
	ASSERT_TRUE(Sessions->CreateSession(0, Name, LanSettings()));
	FNamedOnlineSession* Session = Sessions->GetNamedSession(Name);
	// A copy of the text, taken now because ending the session gives it a new id.
	const FString FirstId = Session->SessionInfo->ToString();
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*Sessions)->GetBeaconState(), ELanBeaconState::Hosting);

	// Without join in progress a started game stops answering queries.
	ASSERT_TRUE(Sessions->StartSession(Name));
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*Sessions)->GetBeaconState(), ELanBeaconState::NotUsingLanBeacon);
	ASSERT_TRUE(Sessions->EndSession(Name));
	EXPECT_EQ(Session->SessionState, EOnlineSessionState::Ended);
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*Sessions)->GetBeaconState(), ELanBeaconState::Hosting);
	EXPECT_NE(Session->SessionInfo->ToString(), FirstId);
	EXPECT_EQ(Session->SessionInfo->ToString().Len(), 32);

	// Not a server: the ended game stays quiet.
	Subsystem->SetListenServer(false);
	// An ended session can be started again, which allows the same one to be used for the case
	// without a server.
	ASSERT_TRUE(Sessions->StartSession(Name));
	ASSERT_TRUE(Sessions->EndSession(Name));
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*Sessions)->GetBeaconState(), ELanBeaconState::NotUsingLanBeacon);
	// After this the Session pointer must not be used any more; as the last LAN session goes, the
	// beacon goes with it.
	ASSERT_TRUE(Sessions->DestroySession(Name));
	EXPECT_EQ(FOnlineSessionKovoTestAccess::Beacon(*Sessions), nullptr);
}
