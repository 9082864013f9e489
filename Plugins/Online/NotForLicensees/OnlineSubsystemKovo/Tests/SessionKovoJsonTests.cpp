// The session document: written from the session records and read back into them.
#include "SessionKovoTestFixture.h"

#include "OnlineSessionJsonKovo.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "SocketSubsystem.h"

using namespace KovoSessionTests;
using namespace OnlineSessionJsonKovo;

namespace
{
	// The outcome of Deserialize is dropped, so malformed text raises no error here; callers have
	// to pass a complete JSON document, outer braces included.
	TSharedPtr<FJsonObject> Parse(const FString& Text)
	{
		TSharedPtr<FJsonObject> Object;
		FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Object);
		return Object;
	}

	// Nothing here opens an object, so the outer braces in the returned text come from
	// WriteNamedSessionToJson itself.
	FString WriteCondensed(FName Instance, const FNamedOnlineSession& Session)
	{
		FString Text;
		// The condensed policy puts no spaces or line breaks between tokens, which lets the tests
		// compare whole documents and search for runs of neighbouring keys.
		const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Text);
		WriteNamedSessionToJson(Instance, *Writer, &Session);
		Writer->Close();
		return Text;
	}

	// Ip is a plain number with the first octet in the highest byte: 0x0A000005 is 10.0.0.5. A
	// null Id builds an info without a session id, for blank targets and validity checks.
	TSharedRef<FOnlineSessionInfoKovo> InfoAt(const TCHAR* Id, uint32 Ip, int32 Port)
	{
		TSharedRef<FOnlineSessionInfoKovo> Info = Id ? MakeShared<FOnlineSessionInfoKovo>(MakeShared<FUniqueNetIdString>(Id)) : MakeShared<FOnlineSessionInfoKovo>();
		Info->HostAddr = MakeShared<FInternetAddr>(Ip, Port);
		return Info;
	}

	// The settings part of a session document, complete but without outer braces, so the user has
	// to wrap it before parsing. The text "-12" appears once, which lets a test swap in another
	// build id by plain replacement.
	const char* const FullSettings = "\"maxPublicPlayers\":4,\"maxPrivatePlayers\":2,\"shouldAdvertise\":true,\"allowJoinInProgress\":false,"
									 "\"isDedicated\":true,\"usesStats\":false,\"allowInvites\":true,\"usesPresence\":false,\"allowJoinViaPresence\":true,"
									 "\"allowJoinViaPresenceFriendsOnly\":false,\"buildUniqueId\":\"-12\",\"attributes\":{}";
}

class FSessionJsonTest : public FSessionKovoTest
{
protected:
	// The JSON functions take an instance name rather than a subsystem; the sort weight and the
	// fallback port in a written document depend on that name being a known instance.
	FName Instance() const { return Subsystem->GetInstanceName(); }
};

// Round trip: a filled session is written, the text is compared key by key in its exact order, and
// the same text is then read into a blank session. Fields that the document does not carry must
// come back with their defaults.
TEST_F(FSessionJsonTest, ANamedSessionWritesEveryKeyInOrderAndReadsBack)
{
	FNamedOnlineSessionKovo Session(FName(TEXT("Game")), FOnlineSessionSettings());
	Session.OwningUserId = MakeShared<FUniqueNetIdString>(TEXT("owner-1"));
	Session.OwningUserName = TEXT("host1");
	FOnlineSessionSettings& Settings = Session.SessionSettings;
	Settings.NumPublicConnections = 8;
	Settings.NumPrivateConnections = 2;
	Settings.bShouldAdvertise = true;
	Settings.bIsDedicated = true;
	Settings.bUsesPresence = true;
	Settings.bAllowJoinViaPresenceFriendsOnly = true;
	// This flag and the anti-cheat one are switched on although the document has no key for them;
	// the reads below prove that both are lost on the way.
	Settings.bIsLANMatch = true;
	Settings.bAntiCheatProtected = true;
	Settings.BuildUniqueId = -7;
	Settings.Set(FName(TEXT("MapName")), FString(TEXT("DM-Deck")), EOnlineDataAdvertisementType::ViaOnlineService);
	// The largest int32 would turn into 2147483648 if it passed through a float. Its advertisement
	// type also differs from the others on purpose: a key holds just name and value type, so it
	// reads back as ViaOnlineService.
	Settings.Set(FName(TEXT("Score")), static_cast<int32>(2147483647), EOnlineDataAdvertisementType::ViaOnlineServiceAndPing);
	Settings.Set(FName(TEXT("Ratio")), 0.5f, EOnlineDataAdvertisementType::ViaOnlineService);
	Settings.Set(FName(TEXT("Ranked")), true, EOnlineDataAdvertisementType::ViaOnlineService);
	// The three settings from here on must not reach the document: one is advertised by ping
	// alone, one is an int64, for which no key suffix is written, and one is an empty string. The
	// last two each leave a warning.
	Settings.Set(FName(TEXT("PingOnly")), FString(TEXT("x")), EOnlineDataAdvertisementType::ViaPingOnly);
	Settings.Set(FName(TEXT("Big")), static_cast<int64>(5), EOnlineDataAdvertisementType::ViaOnlineService);
	Settings.Set(FName(TEXT("Blank")), FString(), EOnlineDataAdvertisementType::ViaOnlineService);
	// The address is written as a decimal number in a string: 10 * 16777216 + 5 = 167772165.
	Session.SessionInfo = InfoAt(TEXT("sess-rt"), 0x0A000005u, 7777);
	Session.NumOpenPrivateConnections = 1;
	Session.NumOpenPublicConnections = 6;
	Session.RegisteredPlayers.Add(MakeShared<FUniqueNetIdString>(TEXT("p1")));
	Session.RegisteredPlayers.Add(MakeShared<FUniqueNetIdString>(TEXT("p2")));

	const FString Written = WriteCondensed(Instance(), Session);
	// Besides the order, this pins some less obvious choices: the owner name is written twice, as
	// ownerName and serverName, the build id is a string, and setting names are upper-cased before
	// their type suffix.
	EXPECT_EQ(Utf8(Written),
		"{\"ownerId\":\"owner-1\",\"ownerName\":\"host1\",\"serverName\":\"host1\",\"maxPublicPlayers\":8,\"maxPrivatePlayers\":2,"
		"\"shouldAdvertise\":true,\"allowJoinInProgress\":false,\"isDedicated\":true,\"usesStats\":false,\"allowInvites\":false,"
		"\"usesPresence\":true,\"allowJoinViaPresence\":false,\"allowJoinViaPresenceFriendsOnly\":true,\"buildUniqueId\":\"-7\","
		"\"attributes\":{\"MAPNAME_s\":\"DM-Deck\",\"SCORE_i\":2147483647,\"RATIO_f\":0.5,\"RANKED_b\":true},\"id\":\"sess-rt\","
		"\"serverAddress\":\"167772165\",\"serverPort\":7777,\"openPrivatePlayers\":1,\"openPublicPlayers\":6,\"sortWeight\":0,"
		"\"publicPlayers\":[\"p1\",\"p2\"],\"privatePlayers\":[]}");
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Unable to write session setting Big: 5 :OnlineService"), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Unable to write session setting Blank:  :OnlineService"), ELogVerbosity::Warning));

	FOnlineSession Read;
	// The target starts with no id and a zero address, so the id and address checked further down
	// can come from nowhere but the document.
	Read.SessionInfo = InfoAt(nullptr, 0, 0);
	ReadSessionFromJson(Instance(), Parse(Written), &Read, false);
	EXPECT_EQ(Read.OwningUserId->ToString(), FString(TEXT("owner-1")));
	EXPECT_EQ(Read.OwningUserName, FString(TEXT("host1")));
	EXPECT_EQ(Read.SessionSettings.NumPublicConnections, 8);
	EXPECT_EQ(Read.SessionSettings.NumPrivateConnections, 2);
	EXPECT_TRUE(Read.SessionSettings.bShouldAdvertise);
	EXPECT_TRUE(Read.SessionSettings.bIsDedicated);
	EXPECT_TRUE(Read.SessionSettings.bUsesPresence);
	EXPECT_TRUE(Read.SessionSettings.bAllowJoinViaPresenceFriendsOnly);
	EXPECT_FALSE(Read.SessionSettings.bIsLANMatch) << "the LAN flag is not carried";
	EXPECT_FALSE(Read.SessionSettings.bAntiCheatProtected);
	EXPECT_EQ(Read.SessionSettings.BuildUniqueId, -7);
	EXPECT_EQ(Read.NumOpenPrivateConnections, 1);
	EXPECT_EQ(Read.NumOpenPublicConnections, 6);
	// The base session info has no HostAddr, hence the cast; it is valid because the info was
	// created as FOnlineSessionInfoKovo above.
	const FOnlineSessionInfoKovo& Info = static_cast<const FOnlineSessionInfoKovo&>(*Read.SessionInfo);
	EXPECT_EQ(Info.ToString(), FString(TEXT("sess-rt")));
	EXPECT_EQ(Info.HostAddr->ToString(true), FString(TEXT("10.0.0.5:7777")));

	struct FAttribute
	{
		const TCHAR* Name;
		FVariantData Value;
	};
	const FAttribute Attributes[] = {
		{TEXT("MAPNAME"), FVariantData(TEXT("DM-Deck"))},
		{TEXT("SCORE"), FVariantData(static_cast<int32>(2147483647))},
		{TEXT("RATIO"), FVariantData(0.5f)},
		{TEXT("RANKED"), FVariantData(true)},
	};
	// Seven settings were set and three were left out of the document, which leaves four.
	EXPECT_EQ(Read.SessionSettings.Settings.Num(), 4);
	for (const FAttribute& Attribute : Attributes)
	{
		const FOnlineSessionSetting* Setting = Read.SessionSettings.Settings.Find(FName(Attribute.Name));
		// An assertion rather than an expectation, because the lines below dereference the
		// pointer.
		ASSERT_NE(Setting, nullptr) << Utf8(Attribute.Name);
		EXPECT_EQ(Setting->AdvertisementType, EOnlineDataAdvertisementType::ViaOnlineService);
		// The type is compared as well as the text, since values of different types can print
		// alike.
		EXPECT_EQ(Setting->Data.GetType(), Attribute.Value.GetType()) << Utf8(Attribute.Name);
		EXPECT_EQ(Setting->Data.ToString(), Attribute.Value.ToString()) << Utf8(Attribute.Name);
	}
}

// The numbers are chosen to expose a detour through float: 16777217 is 2^24 + 1, the first
// positive integer a float cannot hold, and would come back as 16777216. Out-of-range and
// fractional attributes are covered too.
TEST_F(FSessionJsonTest, IntegersReadBackExactly)
{
	FOnlineSessionSettings Settings;
	ReadSessionSettingsFromJson(Parse(FString::Printf(TEXT("{\"maxPublicPlayers\":16777217,\"maxPrivatePlayers\":-2147483648,\"shouldAdvertise\":true,"
		"\"allowJoinInProgress\":true,\"isDedicated\":false,\"usesStats\":false,\"allowInvites\":false,\"usesPresence\":false,"
		"\"allowJoinViaPresence\":false,\"allowJoinViaPresenceFriendsOnly\":false,\"buildUniqueId\":\"2147483647\","
		"\"attributes\":{\"ODD_i\":16777217,\"MAX_i\":2147483647,\"HUGE_i\":1e20,\"FRACTION_i\":-2.9}}"))),
		Settings);
	EXPECT_EQ(Settings.NumPublicConnections, 16777217);
	// Written as a subtraction because the literal 2147483648 does not fit an int before the minus
	// sign is applied.
	EXPECT_EQ(Settings.NumPrivateConnections, -2147483647 - 1);
	EXPECT_EQ(Settings.BuildUniqueId, 2147483647);
	// 1e20 is clamped to the int32 maximum instead of wrapping, and -2.9 is cut towards zero to
	// -2, where rounding down would give -3.
	const std::pair<const TCHAR*, int32> Expected[] = {
		{TEXT("ODD"), 16777217}, {TEXT("MAX"), 2147483647}, {TEXT("HUGE"), 2147483647}, {TEXT("FRACTION"), -2}};
	for (const auto& [Name, Value] : Expected)
	{
		int32 Read = 0;
		EXPECT_TRUE(Settings.Get(FName(Name), Read)) << Utf8(Name);
		EXPECT_EQ(Read, Value) << Utf8(Name);
	}

	FOnlineSession Session;
	Session.SessionInfo = InfoAt(TEXT("s"), 1, 1);
	// No serverAddress is given, yet the port is still taken. 33554431 is 2^25 - 1, which a float
	// would round up to 33554432, and 65535 is the highest port number.
	ReadSessionFromJson(Instance(), Parse(TEXT("{\"openPublicPlayers\":16777217,\"openPrivatePlayers\":33554431,\"serverPort\":65535}")), &Session, false);
	EXPECT_EQ(Session.NumOpenPublicConnections, 16777217);
	EXPECT_EQ(Session.NumOpenPrivateConnections, 33554431);
	EXPECT_EQ(static_cast<const FOnlineSessionInfoKovo&>(*Session.SessionInfo).HostAddr->GetPort(), 65535);
}

TEST_F(FSessionJsonTest, ServerAddressesAcceptDottedDecimalAndTheIpv6Loopback)
{
	struct FCase
	{
		const TCHAR* Text;
		const TCHAR* Address;
		bool bError;
	};
	const FCase Cases[] = {
		{TEXT("167772165"), TEXT("10.0.0.5:7777"), false},
		{TEXT("10.0.0.5"), TEXT("10.0.0.5:7777"), false},
		{TEXT("0:0:0:0:0:0:0:1"), TEXT("127.0.0.1:7777"), false},
		{TEXT("10.0.5"), TEXT("1.1.1.1:7777"), true},
		{TEXT("host.example"), TEXT("1.1.1.1:7777"), true},
		{TEXT("99999999999"), TEXT("1.1.1.1:7777"), true},
		{TEXT("0"), TEXT("1.1.1.1:7777"), true},
		{TEXT("0.0.0.0"), TEXT("0.0.0.0:7777"), true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Text));
		// Without this, an error logged by an earlier case could answer for the present one.
		Log.Clear();
		FOnlineSessionInfoKovo Info;
		Info.HostAddr = MakeShared<FInternetAddr>(0x01010101u, 1);
		ReadSessionInfoFromJson(Instance(), Parse(FString::Printf(TEXT("{\"serverAddress\":\"%s\",\"serverPort\":7777}"), Case.Text)), &Info, false);
		EXPECT_EQ(Info.HostAddr->ToString(true), FString(Case.Address));
		EXPECT_EQ(Log.HasLine(FString(TEXT("KOVO: Failed to parse ip address ")) + Case.Text, ELogVerbosity::Error), Case.bError);
	}

	// No "serverPort": the port stays; a session info without address reads neither.
	FOnlineSessionInfoKovo Info;
	Info.HostAddr = MakeShared<FInternetAddr>(0x01010101u, 1234);
	ReadSessionInfoFromJson(Instance(), Parse(TEXT("{\"id\":\"x\",\"lastUpdated\":\"2030-01-01T00:00:00.000Z\"}")), &Info, true);
	EXPECT_EQ(Info.HostAddr->GetPort(), 1234);
	EXPECT_EQ(Info.ToString(), FString(TEXT("x")));
	// The time stamp is kept as the text it came in, milliseconds and trailing Z included.
	EXPECT_EQ(Info.LastUpdated, FString(TEXT("2030-01-01T00:00:00.000Z")));
}

// The part behind the last underscore selects the type and the rest is the name, so "A_B_i" gives
// an int32 setting named A_B. A key that cannot be split this way is refused with a warning and
// adds no setting.
TEST_F(FSessionJsonTest, AttributeKeysNameTheirTypeAfterTheLastUnderscore)
{
	struct FCase
	{
		const TCHAR* Key;
		const TCHAR* Value;
		// Null marks a key that must be refused; Type is then not looked at.
		const TCHAR* Name;
		EOnlineKeyValuePairDataType::Type Type;
	};
	// The refused keys cover three different causes: no underscore, an unknown suffix, and an
	// underscore with nothing behind it.
	const FCase Cases[] = {
		{TEXT("A_B_i"), TEXT("3"), TEXT("A_B"), EOnlineKeyValuePairDataType::Int32},
		{TEXT("Map_s"), TEXT("\"DM\""), TEXT("Map"), EOnlineKeyValuePairDataType::String},
		{TEXT("R_f"), TEXT("1.5"), TEXT("R"), EOnlineKeyValuePairDataType::Float},
		{TEXT("On_b"), TEXT("true"), TEXT("On"), EOnlineKeyValuePairDataType::Bool},
		{TEXT("NOKEY"), TEXT("1"), nullptr, EOnlineKeyValuePairDataType::Empty},
		{TEXT("X_x"), TEXT("1"), nullptr, EOnlineKeyValuePairDataType::Empty},
		{TEXT("Trailing_"), TEXT("1"), nullptr, EOnlineKeyValuePairDataType::Empty},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Key));
		Log.Clear();
		FOnlineSessionSettings Settings;
		// The value is pasted in as raw JSON, which is why the string case brings its own quotes.
		const TSharedPtr<FJsonObject> Attributes = Parse(FString::Printf(TEXT("{\"%s\":%s}"), Case.Key, Case.Value));
		EXPECT_EQ(ReadSessionSettingFromJson(Case.Key, Attributes, Settings), Case.Name != nullptr);
		if (Case.Name)
		{
			const FOnlineSessionSetting* Setting = Settings.Settings.Find(FName(Case.Name));
			ASSERT_NE(Setting, nullptr);
			EXPECT_EQ(Setting->Data.GetType(), Case.Type);
			EXPECT_EQ(Setting->AdvertisementType, EOnlineDataAdvertisementType::ViaOnlineService);
		}
		else
		{
			EXPECT_TRUE(Log.HasLine(FString(TEXT("KOVO: Failed to parse setting from key ")) + Case.Key, ELogVerbosity::Warning));
			EXPECT_EQ(Settings.Settings.Num(), 0);
		}
	}
}

// A settings block is taken as a whole or not at all, but the owner fields are read independently
// of it. With both names present, serverName wins over ownerName.
TEST_F(FSessionJsonTest, IncompleteSettingsChangeNothingAndOwnerNamesComeFromServerName)
{
	FOnlineSession Session;
	Session.SessionSettings.NumPublicConnections = 3;
	// Complete except for "attributes". The one missing key is enough to keep maxPublicPlayers 9
	// from replacing the 3 set above.
	const std::string WithoutAttributes = "{\"ownerId\":\"o\",\"ownerName\":\"a\",\"serverName\":\"b\",\"maxPublicPlayers\":9,\"maxPrivatePlayers\":0,"
		"\"shouldAdvertise\":true,\"allowJoinInProgress\":true,\"isDedicated\":false,\"usesStats\":false,\"allowInvites\":false,"
		"\"usesPresence\":false,\"allowJoinViaPresence\":false,\"allowJoinViaPresenceFriendsOnly\":false,\"buildUniqueId\":\"7\"}";
	ReadSessionFromJson(Instance(), Parse(FString::FromUtf8(WithoutAttributes)), &Session, false);
	EXPECT_EQ(Session.SessionSettings.NumPublicConnections, 3);
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Unable to read session settings!"), ELogVerbosity::Error));
	EXPECT_EQ(Session.OwningUserName, FString(TEXT("b")));
	EXPECT_EQ(Session.OwningUserId->ToString(), FString(TEXT("o")));

	// A build id that is not a number does not count as a missing key: it becomes 0 and the rest
	// of the block is applied, so the public count changes from 3 to 4.
	ReadSessionSettingsFromJson(Parse(FString::FromUtf8(std::string("{") + FullSettings + "}").Replace(TEXT("\"-12\""), TEXT("\"seven\""))),
		Session.SessionSettings);
	EXPECT_EQ(Session.SessionSettings.BuildUniqueId, 0);
	EXPECT_EQ(Session.SessionSettings.NumPublicConnections, 4);
}

// The port comes from the net driver when it has one and otherwise from the instance's fallback,
// 7777 here. The address is left out unless the command line asks for local IPs.
TEST_F(FSessionJsonTest, ASessionWithoutInfoWritesItsPortAndTheLocalAddressOnlyWhenAsked)
{
	FNamedOnlineSessionKovo Session(FName(TEXT("NoInfo")), FOnlineSessionSettings());
	Session.OwningUserId = MakeShared<FUniqueNetIdString>(TEXT("o"));
	// Searching for adjoining keys also proves an absence: with serverPort right behind
	// attributes, neither an id nor a serverAddress was written between them.
	EXPECT_NE(WriteCondensed(Instance(), Session).Find(TEXT("\"attributes\":{},\"serverPort\":7777,\"openPrivatePlayers\":0")), INDEX_NONE);

	SetNetDriverPort(Instance(), 7000);
	{
		// The block limits how long the switch is in force: the documents written before and after
		// it are made without it.
		KovoRequestTests::FScopedCommandLine CommandLine(TEXT("-UseLocalIPs"));
		FString Expected;
		bool bCanBindAll = false;
		// The local address differs from machine to machine, so the expected text is asked from
		// the socket subsystem instead of being fixed.
		Expected = ISocketSubsystem::Get()->GetLocalHostAddr(*GLog, bCanBindAll)->ToString(false);
		EXPECT_NE(WriteCondensed(Instance(), Session).Find(FString::Printf(TEXT("\"attributes\":{},\"serverAddress\":\"%s\",\"serverPort\":7000,"), *Expected)),
			INDEX_NONE);
	}
	SetNetDriverPort(Instance(), 0);

	// An instance without a session interface has no sort weight and no fallback port.
	const FString Bare = WriteCondensed(FName(TEXT("NoSuchInstance")), Session);
	EXPECT_NE(Bare.Find(TEXT("\"serverPort\":0,")), INDEX_NONE);
	EXPECT_EQ(Bare.Find(TEXT("sortWeight")), INDEX_NONE);
}

// An update carries the service's list of players, which is compared with the registered ones in
// both directions. Differences are reported as warnings.
TEST_F(FSessionJsonTest, UpdatesCompareTheServiceViewOfPlayersWithTheLocalOne)
{
	FNamedOnlineSessionKovo Session(FName(TEXT("Game")), FOnlineSessionSettings());
	Session.SessionSettings.NumPublicConnections = 4;
	Session.RegisteredPlayers.Add(MakeShared<FUniqueNetIdString>(TEXT("p1")));
	Session.RegisteredPlayers.Add(MakeShared<FUniqueNetIdString>(TEXT("p2")));

	// Four public slots less two registered players leave 2 open, exactly what this document says,
	// so it must pass in silence. This check has to come before the differing update, as the log
	// is not cleared in between.
	ReadNamedSessionUpdateFromJson(Instance(), Parse(TEXT("{\"openPublicPlayers\":2,\"openPrivatePlayers\":0,\"publicPlayers\":[\"P1\",\"p2\"],\"privatePlayers\":[]}")),
		&Session, false);
	EXPECT_EQ(Session.NumOpenPublicConnections, 2);
	EXPECT_FALSE(Log.HasLine(TEXT("mismatch"))) << "ids match ignoring case";

	// Here p2 is registered locally but absent from the service, while p3 and p4 are the reverse;
	// p1 alone matches, giving 3, 2 and 1 in the summary line. The one open slot also disagrees
	// with the 2 that the local players leave.
	ReadNamedSessionUpdateFromJson(Instance(), Parse(TEXT("{\"openPublicPlayers\":1,\"openPrivatePlayers\":0,\"publicPlayers\":[\"p1\",\"p3\",\"p4\"],\"privatePlayers\":[]}")),
		&Session, false);
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Local registration view mismatch"), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Remote registration view mismatch"), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Open slots count mismatch"), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT(" backend: 3 local: 2 nummatches: 1")));
}

// The text forms of an info and its validity rule: both a session id and a non-zero address are
// required.
TEST_F(FSessionJsonTest, SessionInfoTexts)
{
	FOnlineSessionInfoKovo Empty;
	EXPECT_EQ(Empty.ToString(), FString(TEXT("INVALID")));
	// The spelling differs from ToString above: the id object says "Invalid", the info says
	// "INVALID".
	EXPECT_EQ(Empty.GetSessionId().ToString(), FString(TEXT("Invalid")));
	EXPECT_EQ(Empty.ToDebugString(), FString(TEXT("HostIP: INVALID SessionId: INVALID")));
	EXPECT_EQ(Empty.GetBytes(), nullptr);
	EXPECT_FALSE(Empty.IsValid());
	EXPECT_FALSE(InfoAt(TEXT("s"), 0, 7777)->IsValid()) << "no address";
	EXPECT_FALSE(InfoAt(nullptr, 1, 7777)->IsValid()) << "no id";
	EXPECT_TRUE(InfoAt(TEXT("s"), 1, 7777)->IsValid());
	EXPECT_EQ(InfoAt(TEXT("s"), 0x7F000001u, 7777)->ToDebugString(), FString(TEXT("HostIP: 127.0.0.1:7777 SessionId: s")));
	// Equality looks at the session id and ignores the address: these two differ in both IP and
	// port.
	EXPECT_TRUE(*InfoAt(TEXT("s"), 1, 1) == *InfoAt(TEXT("s"), 2, 2));

	// A LAN host's info: the local address on the URL port and a GUID id.
	FOnlineSessionInfoKovo Lan;
	Lan.Init(*Sessions);
	EXPECT_TRUE(Lan.IsValid());
	EXPECT_EQ(Lan.HostAddr->GetPort(), 7777);
	// 32 characters is a GUID written as plain hex digits, without dashes or braces.
	EXPECT_EQ(Lan.ToString().Len(), 32);
}
