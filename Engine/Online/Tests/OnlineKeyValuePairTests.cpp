/*
 * Checks that typed values survive each form they are stored or sent in, and that malformed input
 * is refused. FVariantData is tested as JSON by itself, then inside party data, which sends full
 * or changed-only JSON, and inside message payloads, which use a binary form. OneOfEachType
 * supplies the values for the round trips, and ParseObject turns literal JSON into objects. The
 * last test covers session settings, where a value is handed out only as the type it was stored
 * with.
 */
#include "Dom/JsonObject.h"
#include "Interfaces/OnlineMessageInterface.h"
#include "Interfaces/OnlinePartyInterface.h"
#include "OnlineKeyValuePair.h"
#include "OnlineSessionSettings.h"
#include "OnlineTestPrinters.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

namespace
{
	TArray<FVariantData> OneOfEachType()
	{
		TArray<FVariantData> Values;
		Values.Add(FVariantData());
		Values.Add(FVariantData(static_cast<int32>(-7)));
		Values.Add(FVariantData(static_cast<uint32>(4294967295u)));
		// The integers sit at the ends of their ranges. The largest uint64 below has no exact
		// double, so passing it through a floating-point number would change it.
		Values.Add(FVariantData(static_cast<int64>(MIN_int64)));
		Values.Add(FVariantData(static_cast<uint64>(18446744073709551615ull)));
		Values.Add(FVariantData(0.1));
		Values.Add(FVariantData(TEXT("t\u00e9xt")));
		Values.Add(FVariantData(1.5f));
		Values.Add(FVariantData(TArray<uint8>{0, 255, 7}));
		Values.Add(FVariantData(true));
		return Values;
	}

	TSharedRef<FJsonObject> ParseObject(const TCHAR* Text)
	{
		TSharedPtr<FJsonObject> Object;
		const bool bParsed = FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Object);
		EXPECT_TRUE(bParsed) << FString(Text).ToUtf8();
		// A parse failure is recorded above without ending the test, so the caller gets an empty
		// object instead of a null one.
		return Object.IsValid() ? Object.ToSharedRef() : MakeShared<FJsonObject>();
	}
}

TEST(VariantData, JsonKeepsTypeAndValueExactly)
{
	for (const FVariantData& Value : OneOfEachType())
	{
		// Begins with another type and value, so a read that leaves either in place is noticed.
		FVariantData Read(TEXT("something else"));
		EXPECT_TRUE(Read.FromJson(Value.ToJson())) << FString(Value.GetTypeString()).ToUtf8();
		EXPECT_EQ(Read, Value) << FString(Value.GetTypeString()).ToUtf8();
	}
}

TEST(VariantData, FromJsonIgnoresOtherFieldsAndRefusesMalformedValues)
{
	FVariantData Named;
	EXPECT_TRUE(Named.FromJson(ParseObject(TEXT("{\"Name\":\"key\",\"type\":\"String\",\"value\":\"x\"}"))));
	EXPECT_EQ(Named, FVariantData(TEXT("x")));

	// Numbers must fit their type: 4294967296 is 2^32, and 9223372036854775808 is one above the
	// largest int64. The 64-bit integers are read from text, Int32 from a JSON number, and a blob
	// from an array of bytes, so 256 and the base64 text are both refused.
	const TCHAR* const Refused[] = {
		TEXT("{\"value\":1}"),
		TEXT("{\"type\":\"NoSuchType\",\"value\":1}"),
		TEXT("{\"type\":\"Int32\"}"),
		TEXT("{\"type\":\"Int32\",\"value\":\"1\"}"),
		TEXT("{\"type\":\"Int32\",\"value\":1.5}"),
		TEXT("{\"type\":\"Int32\",\"value\":4294967296}"),
		TEXT("{\"type\":\"UInt32\",\"value\":-1}"),
		TEXT("{\"type\":\"Int64\",\"value\":\"12x\"}"),
		TEXT("{\"type\":\"Int64\",\"value\":\"9223372036854775808\"}"),
		TEXT("{\"type\":\"UInt64\",\"value\":\"-1\"}"),
		TEXT("{\"type\":\"Bool\",\"value\":1}"),
		TEXT("{\"type\":\"Blob\",\"value\":[1,256]}"),
		TEXT("{\"type\":\"Blob\",\"value\":\"AQI=\"}"),
	};
	for (const TCHAR* Text : Refused)
	{
		// The 42 must still be there after each refusal: a failed read leaves the target as it
		// was.
		FVariantData Value(static_cast<int32>(42));
		EXPECT_FALSE(Value.FromJson(ParseObject(Text))) << FString(Text).ToUtf8();
		EXPECT_EQ(Value, FVariantData(static_cast<int32>(42))) << FString(Text).ToUtf8();
	}
}

TEST(OnlinePartyData, DirtyJsonCarriesOnlyWhatChangedSinceClearDirty)
{
	FOnlinePartyData Sender;
	Sender.SetAttribute(TEXT("Map"), FVariantData(TEXT("Harbour")));
	Sender.SetAttribute(TEXT("Slots"), FVariantData(static_cast<int32>(4)));

	FString Full;
	Sender.ToJsonFull(Full);
	FOnlinePartyData Receiver;
	ASSERT_TRUE(Receiver.FromJson(Full));
	EXPECT_EQ(Receiver.GetKeyValAttrs().Num(), 2);

	// Starts a new set of changes; what was set before this no longer counts as dirty.
	Sender.ClearDirty();
	// The same value again is no change.
	Sender.SetAttribute(TEXT("Map"), FVariantData(TEXT("Harbour")));
	EXPECT_FALSE(Sender.HasDirty());
	Sender.SetAttribute(TEXT("Slots"), FVariantData(static_cast<int32>(3)));

	FString Dirty;
	Sender.ToJsonDirty(Dirty);
	FOnlinePartyData OnlyDirty;
	ASSERT_TRUE(OnlyDirty.FromJson(Dirty));
	EXPECT_EQ(OnlyDirty.GetKeyValAttrs().Num(), 1);

	// The changed-only text is laid over what the receiver holds: Slots goes from 4 to 3, and Map,
	// which the text lacks, stays.
	ASSERT_TRUE(Receiver.FromJson(Dirty));
	FVariantData Slots;
	ASSERT_TRUE(Receiver.GetAttribute(TEXT("Slots"), Slots));
	EXPECT_EQ(Slots, FVariantData(static_cast<int32>(3)));
	FVariantData Map;
	ASSERT_TRUE(Receiver.GetAttribute(TEXT("Map"), Map));
	EXPECT_EQ(Map, FVariantData(TEXT("Harbour")));
	EXPECT_EQ(Receiver.RevisionCount, Sender.RevisionCount);
}

TEST(OnlinePartyData, BadTextChangesNothing)
{
	FOnlinePartyData Data;
	Data.SetAttribute(TEXT("Kept"), FVariantData(true));
	// The text with "New" and "Broken" has one good attribute before the bad one. It is refused as
	// a whole, so "New" must not be left behind.
	const TCHAR* const Bad[] = {
		TEXT(""),
		TEXT("not json"),
		TEXT("[]"),
		TEXT("{\"Rev\":3}"),
		TEXT("{\"Rev\":3,\"Attrs\":[]}"),
		TEXT("{\"Rev\":3,\"Attrs\":{\"New\":{\"type\":\"Int32\",\"value\":1},\"Broken\":{\"type\":\"Int32\"}}}"),
		TEXT("{\"Rev\":3,\"Attrs\":{\"Kept\":5}}"),
	};
	for (const TCHAR* Text : Bad)
	{
		EXPECT_FALSE(Data.FromJson(Text)) << FString(Text).ToUtf8();
		EXPECT_EQ(Data.GetKeyValAttrs().Num(), 1);
		// The texts that carry revision 3 must not pass it on when they are refused.
		EXPECT_EQ(Data.RevisionCount, 0);
	}
}

TEST(OnlineMessagePayload, BytesRoundTripAndEveryShortenedFormIsRefused)
{
	FOnlineMessagePayload Payload;
	int32 Index = 0;
	for (const FVariantData& Value : OneOfEachType())
	{
		Payload.SetAttribute(FString::Printf(TEXT("attr%d"), Index++), Value);
	}
	TArray<uint8> Bytes;
	Payload.ToBytes(Bytes);

	FOnlineMessagePayload Read;
	ASSERT_TRUE(Read.FromBytes(Bytes));
	ASSERT_EQ(Read.GetAttributes().Num(), Payload.GetAttributes().Num());
	for (const auto& Pair : Payload.GetAttributes())
	{
		FVariantData Value;
		ASSERT_TRUE(Read.GetAttribute(Pair.Key, Value)) << Pair.Key.ToUtf8();
		EXPECT_EQ(Value, Pair.Value) << Pair.Key.ToUtf8();
	}

	// Tries each cut from no bytes up to one byte short, so the data ends at least once inside
	// every count, name, type byte and value longer than one byte.
	for (int32 Length = 0; Length < Bytes.Num(); ++Length)
	{
		TArray<uint8> Short = Bytes;
		Short.SetNum(Length);
		FOnlineMessagePayload Truncated;
		// Unlike party data, a payload that fails to read ends up empty, and this old attribute
		// shows that it was cleared.
		Truncated.SetAttribute(TEXT("old"), FVariantData(true));
		EXPECT_FALSE(Truncated.FromBytes(Short)) << Length;
		EXPECT_EQ(Truncated.GetAttributes().Num(), 0) << Length;
	}

	TArray<uint8> Longer = Bytes;
	// Bytes left over after the last attribute are refused as well.
	Longer.Add(0);
	EXPECT_FALSE(Read.FromBytes(Longer));
}

TEST(OnlineMessagePayload, LengthsAndTypesFromRemoteDataAreChecked)
{
	struct FCase
	{
		const char* Name;
		TArray<uint8> Bytes;
	};
	// Counts and lengths are four bytes, least significant first. In "long string", 1 0 0 0
	// announces one attribute, the next 1 0 0 0 a name of one byte, then come 'a', type 6 and a
	// length of 9, with a single byte behind it.
	const FCase Cases[] = {
		// One attribute whose name claims 4 GB.
		{"huge name", {1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 'a'}},
		// Name "a", a string value that claims more bytes than follow.
		{"long string", {1, 0, 0, 0, 1, 0, 0, 0, 'a', 6, 9, 0, 0, 0, 'x'}},
		// Name "a", an unknown type byte.
		{"unknown type", {1, 0, 0, 0, 1, 0, 0, 0, 'a', 42}},
		// Name "a", a bool that is neither 0 nor 1.
		{"bad bool", {1, 0, 0, 0, 1, 0, 0, 0, 'a', 9, 2}},
		// Many attributes announced, none there.
		{"count", {0xff, 0xff, 0xff, 0xff}},
	};
	for (const FCase& Case : Cases)
	{
		FOnlineMessagePayload Payload;
		EXPECT_FALSE(Payload.FromBytes(Case.Bytes)) << Case.Name;
	}
}

TEST(OnlineSessionSettings, GetAnswersOnlyForTheStoredType)
{
	FOnlineSessionSettings Settings;
	Settings.Set(SETTING_KEY_BEACON_PORT, static_cast<int32>(15000), EOnlineDataAdvertisementType::ViaOnlineService);

	int32 Port = 0;
	EXPECT_TRUE(Settings.Get(SETTING_KEY_BEACON_PORT, Port));
	EXPECT_EQ(Port, 15000);

	// Get must leave its output alone when the stored type differs; an int32 is not converted to
	// text.
	FString AsText = TEXT("unchanged");
	EXPECT_FALSE(Settings.Get(SETTING_KEY_BEACON_PORT, AsText));
	EXPECT_EQ(AsText, TEXT("unchanged"));
	EXPECT_FALSE(Settings.Get(SEARCH_KEY_MAPNAME, Port));

	const FOnlineSessionSetting* Stored = Settings.Settings.Find(SETTING_KEY_BEACON_PORT);
	ASSERT_NE(Stored, nullptr);
	// The text form is the value followed by how the setting is advertised.
	EXPECT_EQ(Stored->ToString(), TEXT("15000 :OnlineService"));
}
