/*
 * Checks how records built with the serializer macros turn into JSON text and back. One serializer
 * body per record serves both directions, so the tests mostly fill a record, pass it text through
 * FromJson and look at the fields or at what ToJson then writes. FEveryKind is the broad fixture:
 * MakeFilled sets its fields and FilledJson is the exact text they must give, so the three have to
 * change together. The other tests cover what a good round trip cannot show: absent or unsuitable
 * keys, merging into filled containers, flat and nested objects, and input that is refused.
 */
#include "JsonTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace JsonTest;

namespace
{
	struct FPermission : public FJsonSerializable
	{
		FString Resource;
		// The non-zero default lets the tests tell a default-built record from one whose number
		// was merely zeroed.
		int32 Action = 1;

		BEGIN_JSON_SERIALIZER
			JSON_SERIALIZE("resource", Resource);
			JSON_SERIALIZE("action", Action);
		END_JSON_SERIALIZER
	};

	// Keys that sit in the owner's object rather than in one of their own.
	struct FTexts : public FJsonSerializable
	{
		FText Title;
		FString Note;

		BEGIN_JSON_SERIALIZER
			JSON_SERIALIZE("title", Title);
			JSON_SERIALIZE("note", Note);
		END_JSON_SERIALIZER
	};

	// The order of the lines in the serializer body decides the order of the keys written. A line
	// added there changes the text, so FilledJson needs the same key at the same place.
	struct FEveryKind : public FJsonSerializable
	{
		FString Str;
		FTexts Texts;
		FName Name;
		bool bFlag = false;
		int8 I8 = 0;
		int16 I16 = 0;
		int32 I32 = 0;
		int64 I64 = 0;
		uint8 U8 = 0;
		uint16 U16 = 0;
		uint32 U32 = 0;
		uint64 U64 = 0;
		float Float = 0.0f;
		double Double = 0.0;
		FDateTime When;
		TArray<FString> Strings;
		TArray<int32> Ints;
		TMap<FString, FString> Info;
		TArray<FPermission> Perms;
		TMap<FString, FPermission> ByName;
		FPermission Nested;
		TSharedPtr<FJsonObject> Raw;
		int32 ReadOnly = 0;

		BEGIN_JSON_SERIALIZER
			JSON_SERIALIZE("str", Str);
			// Passing true makes the group flat: "title" and "note" land between "str" and "name"
			// in the owner's object, without braces of their own.
			Texts.Serialize(Serializer, true);
			JSON_SERIALIZE("name", Name);
			JSON_SERIALIZE("flag", bFlag);
			JSON_SERIALIZE("i8", I8);
			JSON_SERIALIZE("i16", I16);
			JSON_SERIALIZE("i32", I32);
			JSON_SERIALIZE("i64", I64);
			JSON_SERIALIZE("u8", U8);
			JSON_SERIALIZE("u16", U16);
			JSON_SERIALIZE("u32", U32);
			JSON_SERIALIZE("u64", U64);
			JSON_SERIALIZE("float", Float);
			JSON_SERIALIZE("double", Double);
			JSON_SERIALIZE("when", When);
			JSON_SERIALIZE_ARRAY("strings", Strings);
			JSON_SERIALIZE_ARRAY("ints", Ints);
			JSON_SERIALIZE_MAP("info", Info);
			JSON_SERIALIZE_ARRAY_SERIALIZABLE("perms", Perms, FPermission);
			JSON_SERIALIZE_MAP_SERIALIZABLE("byName", ByName, FPermission);
			JSON_SERIALIZE_OBJECT_SERIALIZABLE("nested", Nested);
			JSON_SERIALIZE("raw", Raw);
			// Read from JSON but skipped on writing, so comparing written text says nothing about
			// this field; a test has to look at it directly.
			JSON_SERIALIZE_READONLY("readOnly", ReadOnly);
		END_JSON_SERIALIZER
	};

	FEveryKind MakeFilled()
	{
		FEveryKind Record;
		Record.Str = FString::FromUtf8("s\xC3\xA9");
		Record.Texts.Title = FText::FromString(TEXT("Title"));
		Record.Texts.Note = TEXT("n");
		Record.Name = FName(TEXT("Qo.Avatar.0"));
		Record.bFlag = true;
		// Signed fields take their minimum and unsigned ones their maximum, so a conversion
		// through a narrower or wrongly signed type would change the text.
		Record.I8 = -128;
		Record.I16 = -32768;
		Record.I32 = MIN_int32;
		Record.I64 = MIN_int64;
		Record.U8 = 255;
		Record.U16 = 65535;
		Record.U32 = MAX_uint32;
		Record.U64 = MAX_uint64;
		// Must print as 0.1 like the double below. Widening the float to double before printing
		// would expose its rounding error, about 0.100000001.
		Record.Float = 0.1f;
		Record.Double = 0.1;
		// The last argument is milliseconds: 250 gives the ".250" in the expected text.
		Record.When = FDateTime(2026, 12, 31, 9, 5, 0, 250);
		Record.Strings = {TEXT("a"), TEXT("b")};
		Record.Ints = {1, -2};
		Record.Info.Add(TEXT("k"), TEXT("v"));
		// Action is left at its default, hence "action":1 for this element and 3 for the map entry
		// below.
		Record.Perms.AddDefaulted();
		Record.Perms.Last().Resource = TEXT("r1");
		Record.ByName.Add(TEXT("x"), FPermission()).Action = 3;
		Record.Nested.Resource = TEXT("n1");
		Record.Raw = MakeShared<FJsonObject>();
		Record.Raw->SetNumberField(TEXT("deep"), 1);
		Record.ReadOnly = 7;
		return Record;
	}

	const char* const FilledJson =
		R"({"str":"sé","title":"Title","note":"n","name":"Qo.Avatar.0","flag":true,"i8":-128,"i16":-32768,)"
		R"("i32":-2147483648,"i64":-9223372036854775808,"u8":255,"u16":65535,"u32":4294967295,)"
		R"("u64":18446744073709551615,"float":0.1,"double":0.1,"when":"2026-12-31T09:05:00.250Z",)"
		R"("strings":["a","b"],"ints":[1,-2],"info":{"k":"v"},"perms":[{"resource":"r1","action":1}],)"
		R"("byName":{"x":{"resource":"","action":3}},"nested":{"resource":"n1","action":1},"raw":{"deep":1}})";

	TEST(JsonSerializable, WritesKeysInDeclaredOrderAndReadsThemBack)
	{
		const FEveryKind Written = MakeFilled();
		EXPECT_EQ(Written.ToJson(false).ToUtf8(), FilledJson) << "read-only keys are not written";

		FEveryKind Read;
		// Cuts the closing brace off the expected text and appends the read-only key with a new
		// brace, because written output does not contain that key.
		ASSERT_TRUE(Read.FromJson(FString::FromUtf8(std::string(FilledJson).substr(0, std::string(FilledJson).size() - 1) + R"(,"readOnly":7})")));
		// Writing the record again checks the written fields in one go. The direct checks below
		// also make sure that matching mistakes in reading and writing do not cancel out.
		EXPECT_EQ(Read.ToJson(false).ToUtf8(), FilledJson);
		EXPECT_EQ(Read.ReadOnly, 7);
		EXPECT_EQ(Read.U64, MAX_uint64);
		EXPECT_EQ(Read.I64, MIN_int64);
		EXPECT_EQ(Read.When, Written.When);
		EXPECT_EQ(Read.Texts.Title.ToString().ToUtf8(), "Title");
		EXPECT_EQ(Read.Name, Written.Name);
		EXPECT_EQ(Read.Raw->GetIntegerField(TEXT("deep")), 1);
	}

	TEST(JsonSerializable, DefaultRecordWritesEmptyContainers)
	{
		FPermission Inner;
		EXPECT_EQ(Inner.ToJson(true).ToUtf8(), "{\r\n\t\"resource\": \"\",\r\n\t\"action\": 1\r\n}");
		const std::string Condensed = FEveryKind().ToJson(false).ToUtf8();
		// Empty containers are written as [] or {} and a null object pointer as null, instead of
		// their keys being left out.
		EXPECT_NE(Condensed.find(R"("strings":[],"ints":[],"info":{},"perms":[],"byName":{},)"), std::string::npos) << Condensed;
		EXPECT_NE(Condensed.find(R"("raw":null)"), std::string::npos) << Condensed;
	}

	TEST(JsonSerializable, AbsentMistypedOrOutOfRangeKeysLeaveFieldsAlone)
	{
		const FEveryKind Before = MakeFilled();
		const std::string Original = Before.ToJson(false).ToUtf8();

		FEveryKind Absent = MakeFilled();
		// An empty object is valid input that changes nothing. If absent keys reset their fields
		// to defaults, the text would differ from the original.
		ASSERT_TRUE(Absent.FromJson(TEXT("{}")));
		EXPECT_EQ(Absent.ToJson(false).ToUtf8(), Original);

		FEveryKind Mistyped = MakeFilled();
		// FromJson still returns true, since the text is a valid object; unsuitable keys are
		// passed over. Some numbers fail on range: 300 is above the int8 limit of 127, 65536 is
		// one above the uint16 limit, and 1e300 is beyond float. Quoted numbers such as "0.5" are
		// not converted.
		ASSERT_TRUE(Mistyped.FromJson(FString::FromUtf8(
			R"({"str":1,"title":null,"note":[],"name":false,"flag":"true","i8":300,"i16":"1","i32":1e10,"i64":1e19,)"
			R"("u8":-1,"u16":65536,"u32":-1,"u64":-1,"float":1e300,"double":"0.5","when":"yesterday",)"
			R"("strings":"a","ints":{},"info":[],"perms":{},"byName":[],"nested":5,"raw":[1]})")));
		EXPECT_EQ(Mistyped.ToJson(false).ToUtf8(), Original);
	}

	TEST(JsonSerializable, NumbersTruncateTowardZero)
	{
		FEveryKind Record;
		// -2.9 gives -2 where rounding down would give -3, and 254.99 gives 254 where rounding to
		// nearest would give 255. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the
		// exact result shows that integers do not pass through one.
		ASSERT_TRUE(Record.FromJson(TEXT("{\"i32\":-2.9,\"u8\":254.99,\"i64\":9007199254740993,\"float\":2}")));
		EXPECT_EQ(Record.I32, -2);
		EXPECT_EQ(Record.U8, 254);
		EXPECT_EQ(Record.I64, 9007199254740993);
		EXPECT_EQ(Record.Float, 2.0f);
	}

	TEST(JsonSerializable, ArraysAndMapsAreAddedTo)
	{
		FEveryKind Record;
		// The containers start filled so that the counts below tell adding from replacing.
		Record.Strings = {TEXT("old")};
		Record.Perms.AddDefaulted();
		Record.Perms.Last().Resource = TEXT("old");
		Record.ByName.Add(TEXT("keep"), FPermission());
		Record.ByName.Add(TEXT("swap"), FPermission());
		Record.Info.Add(TEXT("keep"), TEXT("1"));

		ASSERT_TRUE(Record.FromJson(FString::FromUtf8(
			R"({"strings":["new",2,null,"last"],"perms":[{"resource":"r","action":5},7,{"action":"x"}],)"
			R"("byName":{"swap":{"resource":"s"},"add":"not an object"},"info":{"k":"v","n":1}})")));

		ASSERT_EQ(Record.Strings.Num(), 3) << "elements that are not strings are skipped";
		// The 2 and the null leave no gap: "old", "new" and "last" take indexes 0 to 2.
		EXPECT_EQ(Record.Strings[2].ToUtf8(), "last");

		// A non-object element still adds a default record at its place.
		ASSERT_EQ(Record.Perms.Num(), 4);
		// One old record plus three elements makes 4. The last element is an object whose "action"
		// is text, so its Action keeps the default 1.
		EXPECT_EQ(Record.Perms[0].Resource.ToUtf8(), "old");
		EXPECT_EQ(Record.Perms[1].Action, 5);
		EXPECT_EQ(Record.Perms[2].Resource.ToUtf8(), "");
		EXPECT_EQ(Record.Perms[2].Action, 1);
		EXPECT_EQ(Record.Perms[3].Action, 1);

		// A map field takes a fresh record; one whose value is not an object gets a default one.
		EXPECT_EQ(Record.ByName.Num(), 3);
		// "swap" existed and is replaced, "add" is new, and "keep" stays although the text does
		// not mention it, which makes three entries.
		EXPECT_EQ(Record.ByName.FindChecked(TEXT("swap")).Resource.ToUtf8(), "s");
		EXPECT_EQ(Record.ByName.FindChecked(TEXT("add")).Action, 1);
		EXPECT_TRUE(Record.ByName.Contains(TEXT("keep")));

		EXPECT_EQ(Record.Info.Num(), 2) << "only string members are taken";
		EXPECT_EQ(Record.Info.FindChecked(TEXT("k")).ToUtf8(), "v");
	}

	TEST(JsonSerializable, FlatObjectWritesIntoTheOpenObject)
	{
		FPermission Record;
		Record.Resource = TEXT("r");
		FString Out;
		TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer =
			TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out);
		Writer->WriteObjectStart();
		Writer->WriteValue(TEXT("type"), TEXT("config"));
		// With true the record writes just its keys, so the caller must already have an object
		// open; they follow "type" inside the same braces.
		Record.ToJson(Writer, true);
		Writer->WriteObjectEnd();
		ASSERT_TRUE(Writer->Close());
		EXPECT_EQ(Out.ToUtf8(), R"({"type":"config","resource":"r","action":1})");

		FString Pretty;
		TSharedRef<TJsonWriter<>> PrettyWriter = TJsonWriterFactory<>::Create(&Pretty);
		PrettyWriter->WriteArrayStart();
		// With false the record brings its own braces and can stand as an array element, indented
		// to the writer's current depth.
		Record.ToJson(PrettyWriter, false);
		PrettyWriter->WriteArrayEnd();
		ASSERT_TRUE(PrettyWriter->Close());
		EXPECT_EQ(Pretty.ToUtf8(), "[\r\n\t{\r\n\t\t\"resource\": \"r\",\r\n\t\t\"action\": 1\r\n\t}\r\n]");
	}

	// A record that opens a nested object by hand: reading steps into it symmetrically.
	struct FWithManualNesting : public FJsonSerializable
	{
		FString Name;
		FString AuthType;

		BEGIN_JSON_SERIALIZER
			JSON_SERIALIZE("name", Name);
			// Writing opens an object under this key; reading looks up the next keys inside it.
			// EndObject must match, or later keys would be handled at the wrong level.
			Serializer.StartObject(TEXT("externalAuth"));
			JSON_SERIALIZE("authType", AuthType);
			Serializer.EndObject();
		END_JSON_SERIALIZER
	};

	TEST(JsonSerializable, NestedObjectsAreReadOnlyFromObjects)
	{
		FWithManualNesting Record;
		ASSERT_TRUE(Record.FromJson(TEXT("{\"name\":\"n\",\"externalAuth\":{\"authType\":\"t\"}}")));
		EXPECT_EQ(Record.AuthType.ToUtf8(), "t");
		EXPECT_EQ(Record.ToJson(false).ToUtf8(), R"({"name":"n","externalAuth":{"authType":"t"}})");

		// "authType" beside a non-object "externalAuth" is not the nested key.
		FWithManualNesting Other;
		ASSERT_TRUE(Other.FromJson(TEXT("{\"externalAuth\":\"x\",\"authType\":\"top\"}")));
		EXPECT_EQ(Other.AuthType.ToUtf8(), "");

		FEveryKind Kinds;
		// The same key at two levels: Nested must take the inner "r", not the outer value.
		ASSERT_TRUE(Kinds.FromJson(TEXT("{\"nested\":{\"resource\":\"r\"},\"resource\":\"outer\"}")));
		EXPECT_EQ(Kinds.Nested.Resource.ToUtf8(), "r");
	}

	TEST(JsonSerializable, FromJsonFailsOnTextThatIsNotAnObject)
	{
		FPermission Record;
		Record.Resource = TEXT("kept");
		// The array holds an object with a usable key, yet only a top-level object is accepted.
		// Cut-off text, empty text and a null object pointer fail as well, and the field keeps its
		// value through all four attempts.
		EXPECT_FALSE(Record.FromJson(TEXT("[{\"resource\":\"x\"}]")));
		EXPECT_FALSE(Record.FromJson(TEXT("{\"resource\":")));
		EXPECT_FALSE(Record.FromJson(TEXT("")));
		EXPECT_FALSE(Record.FromJson(TSharedPtr<FJsonObject>()));
		EXPECT_EQ(Record.Resource.ToUtf8(), "kept");
	}
}
